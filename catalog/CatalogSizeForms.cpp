/*
 * Two dialogs that change the widths of the three name columns of a catalog's table by
 * restructuring it. In the first, DetermineMinimumSizes scans the stored names to set lower
 * bounds, and the user then picks sizes; in the second, the sizes come from numbers the caller has
 * put in panel captions, and the catalog's configuration record is updated too. Both go through
 * ResizeCatalogTable, which shows the shared progress window while the engine reports percentages
 * back to the form's handler. The caller must point Table at the catalog's table first, and must
 * run DetermineMinimumSizes before the user relies on the first dialog's bounds.
 */
#include "catalog/CatalogSizeForms.h"

#include <algorithm>
#include <exception>

#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "controls/entry/CtlController.h"
#include "controls/entry/CtlPictureField.h"
#include "controls/kit/CoolGauge.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"

namespace catalog {

using namespace framework;

namespace {

const char* const kRestructureError =
    "Error Restructuring Catalog File - You May Need To Restore A Backup Copy";

// The shared progress window for the time of a restructure (no Cancel button).
class TShownProgress {
public:
    // ProgressForm may be null; the restructure then runs without a window.
    TShownProgress() {
        if (ProgressForm)
            ProgressForm->ShowForm("Adjusting Catalog Table To Accommodate New Settings", false);
    }
    // Runs during unwinding as well, so when the restructure raises, the window is gone before the
    // caller's handler puts up its error box.
    ~TShownProgress() {
        if (ProgressForm) ProgressForm->HideForm();
    }
    // A copy would hide the window a second time, while the first object still needs it.
    TShownProgress(const TShownProgress&) = delete;
    TShownProgress& operator=(const TShownProgress&) = delete;
};

// Restructures the catalog's file-entry table (closed first) to the three name sizes, with the
// arguments it was made with; raises what the engine raises.
void ResizeCatalogTable(dbsql::TDbTable& Table, int FileName, int FolderName, int ArchiveID) {
    Table.Close();
    // The lists are emptied so that Update loads the definitions of this table as it stands; the
    // sizes below are then the sole change made to them.
    Table.RestructureFieldDefs.Clear();
    Table.RestructureFieldDefs.Update();
    Table.RestructureIndexDefs.Clear();
    Table.RestructureIndexDefs.Update();
    // Positions follow the field order of CatalogTableSchema: 0 is FileName, 2 FolderName, 3
    // ArchiveID. Position 1 is VolumeLabel, which keeps its fixed width, so a field inserted or
    // moved in the schema means changing these numbers.
    Table.RestructureFieldDefs.GetItem(0)->Size = uint16_t(FileName);
    Table.RestructureFieldDefs.GetItem(2)->Size = uint16_t(FolderName);
    Table.RestructureFieldDefs.GetItem(3)->Size = uint16_t(ArchiveID);
    // Declared after the definitions are read, so the window covers just the restructure; it
    // closes when the function is left.
    TShownProgress shown;
    Table.AlterTable(0, 0, 0, 0, false, "", "", 512, -1, true);
}

// Called from the tables' progress events, which arrive while AlterTable is still running.
void MoveProgress(int PercentDone) {
    if (ProgressForm) ProgressForm->ProgressBar->SetProgress(PercentDone);
}

// The caption doubles as storage: callers overwrite the "0" with a length and
// TResizeWarningForm::BitBtn1Click parses it back.
TPanel* NewNumberPanel(TComponent& Owner, TWinControl& Parent, const char* Name, int Left, int Top) {
    TPanel* panel = NewPanel(Owner, Parent, Name, Left, Top, 90, 25, bvLowered);
    panel->SetCaption("0");
    return panel;
}

}  // namespace

// ---- Adjust Sizes ----

TCatalogFSizeForm::TCatalogFSizeForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("CatalogFSizeForm");
    SetCaption("Adjust Sizes");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(470, 306);
    Controller = NewComponent<entry::TCtlController>(this);
    Table = NewComponent<dbsql::TDbTable>(this);
    // The restructure runs inside AlterTable, so this event is what moves the progress bar
    // meanwhile.
    Table->OnRestructureProgress = [this](TObject*, int PercentDone) {
        TableRestructureProgress(PercentDone);
    };
    StatPanel = NewPanel(*this, *this, "StatPanel", 8, 8, 454, 28, bvLowered);
    NoteLabel = NewLabel(*this, *this, "NoteLabel", 16, 46, 440,
                         "The lowest settings allowed below are the smallest safe settings: the\n"
                         "longest names stored in this catalog.  Larger settings make the catalog\n"
                         "bigger, so adjust the sizes only as far as needed.");
    // One row per size: the last three members hold the addresses of the form's own pointers,
    // which the loop fills. High is the upper limit of the entry field; DetermineMinimumSizes
    // repeats 200, 200 and 90 in its range captions, so the two places must change together.
    struct Row {
        const char* LabelName;
        const char* Caption;
        const char* FieldName;
        const char* RangeName;
        int High;
        TLabel** Label;
        entry::TCtlPictureField** Field;
        TLabel** Range;
    } rows[] = {
        {"FileNameLengthLabel", "Maximum Filename Length (Currently", "FileNameLength", "FileNameRangeLabel",
         200, &FileNameLengthLabel, &FileNameLength, &FileNameRangeLabel},
        {"FolderNameLengthLabel", "Maximum Foldername Length (Currently", "FolderNameLength",
         "FolderNameRangeLabel", 200, &FolderNameLengthLabel, &FolderNameLength, &FolderNameRangeLabel},
        {"ArcIDLengthLabel", "Maximum Archive ID Length (Currently", "ArchiveIDLength", "ArchiveIDRangeLabel",
         90, &ArcIDLengthLabel, &ArchiveIDLength, &ArchiveIDRangeLabel}};
    int top = 112;
    // Rows land at 112, 148 and 184. The 16 in the range text is the floor for a catalog with
    // short names and is replaced once the real minimums are known. The captions stop at
    // "(Currently" because no current size is known here.
    for (const Row& r : rows) {
        *r.Label = NewLabel(*this, *this, r.LabelName, 16, top + 3, 270, r.Caption);
        *r.Field = NewLengthField(*this, *this, r.FieldName, 296, top, r.High);
        *r.Range =
            NewLabel(*this, *this, r.RangeName, 364, top + 3, 90, "(16 to " + std::to_string(r.High) + ")");
        top += 36;
    }
    BitBtn4 = NewDialogButton(*this, *this, "BitBtn4", bkCustom, 16, 262);
    BitBtn4->SetCaption("&Use Minimums");
    BitBtn4->SetWidth(110);
    BitBtn4->OnClick = [this](TObject*) { BitBtn4Click(); };
    BitBtn1 = NewDialogButton(*this, *this, "BitBtn1", bkOK, 162, 262);
    BitBtn1->SetCaption("&Adjust");
    // The click must not close the dialog by itself: the handler may find an invalid size or a
    // failed restructure, and the user then stays here.
    BitBtn1->ModalResult = mrNone;
    BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
    CancelBtn = NewDialogButton(*this, *this, "CancelBtn", bkCancel, 264, 262);
    HelpBtn = NewDialogButton(*this, *this, "HelpBtn", bkHelp, 366, 262, &HelpContext);
    // Neither of these two buttons needs what is typed in the fields: Cancel discards it and Use
    // Minimums overwrites it. Adjust is left out, since it does depend on valid entries.
    Controller->OnIsSpecialControl = [this](TObject*, TWinControl* Control, bool& Special) {
        Special = Control == CancelBtn || Control == BitBtn4;
    };
}

// Reads the whole table record by record, so it takes longer as the catalog grows. The table is
// closed again on success and on failure, as the restructure needs it closed.
bool TCatalogFSizeForm::DetermineMinimumSizes() {
    // Restarting from 16 keeps a second call from inheriting the results of an earlier one. An
    // empty catalog keeps these values.
    MinFileName = MinFolderName = MinArchiveID = 16;
    bool messageShown = false;
    // Takes away just the message this call put up, and does nothing the second time, so the error
    // path can call it whether or not the scan got that far.
    const auto removeMessage = [&] {
        if (messageShown && Msg) Msg->remove_msg();
        messageShown = false;
    };
    try {
        Table->Open();
        if (Table->RecordCount() > 0) {
            Screen->SetCursor(crHourGlass);
            if (Msg) {
                Msg->show_msg("Determining Minimum Settings");
                messageShown = true;
            }
            // Looked up once before the loop; the same field objects give the values of whichever
            // record is current.
            TField* fileName = Table->FieldByName("FileName");
            TField* folderName = Table->FieldByName("FolderName");
            TField* archiveID = Table->FieldByName("ArchiveID");
            for (Table->First(); !Table->Eof(); Table->Next()) {
                MinFileName = std::max(MinFileName, int(fileName->AsString().size()));
                MinFolderName = std::max(MinFolderName, int(folderName->AsString().size()));
                MinArchiveID = std::max(MinArchiveID, int(archiveID->AsString().size()));
            }
            Table->Close();
            removeMessage();
            // Raised before the lower bounds are set below, so a field does not sit under its own
            // bound. With a longest filename of 35, an entry of 20 becomes 35, while an entry of
            // 50 stays.
            for (auto [field, minimum] :
                 {std::pair{FileNameLength, MinFileName}, std::pair{FolderNameLength, MinFolderName},
                  std::pair{ArchiveIDLength, MinArchiveID}})
                if (field->GetAsInteger() < minimum) field->SetAsInteger(minimum);
        }
        Table->Close();
        // Done for an empty catalog too, which then shows "(16 to 200)" and "(16 to 90)". A
        // longest filename of 35 gives "(35 to 200)".
        FileNameLength->SetRangeLo(std::to_string(MinFileName));
        FolderNameLength->SetRangeLo(std::to_string(MinFolderName));
        ArchiveIDLength->SetRangeLo(std::to_string(MinArchiveID));
        FileNameRangeLabel->SetCaption("(" + std::to_string(MinFileName) + " to 200)");
        FolderNameRangeLabel->SetCaption("(" + std::to_string(MinFolderName) + " to 200)");
        ArchiveIDRangeLabel->SetCaption("(" + std::to_string(MinArchiveID) + " to 90)");
        Screen->SetCursor(crDefault);
        return true;
    } catch (const std::exception& e) {
        // The message and the hourglass go before the error box appears, as the box waits for the
        // user.
        removeMessage();
        Screen->SetCursor(crDefault);
        Table->Close();
        ErrorBox(WithReason("Error Determining Minimum Settings", e, CatalogDataFolder));
        return false;
    }
}

// Copies the results of the last scan into the fields; before a scan they are 16 each. The table
// is untouched until Adjust is pressed.
void TCatalogFSizeForm::BitBtn4Click() {
    FileNameLength->SetAsInteger(MinFileName);
    FolderNameLength->SetAsInteger(MinFolderName);
    ArchiveIDLength->SetAsInteger(MinArchiveID);
}

void TCatalogFSizeForm::BitBtn1Click() {
    // Stops at the first field that fails, before the table is touched. This check is what keeps a
    // size below the longest stored name from reaching the restructure.
    for (entry::TCtlPictureField* field : {FileNameLength, FolderNameLength, ArchiveIDLength})
        if (field->ValidateContents(true) != 0) return;
    // Changes the table alone. The lengths in the configuration record are not written here;
    // TCatalogStore::OpenCatalogTable copies them from the table when it opens the catalog and may
    // write.
    try {
        ResizeCatalogTable(*Table, FileNameLength->GetAsInteger(), FolderNameLength->GetAsInteger(),
                           ArchiveIDLength->GetAsInteger());
    } catch (const std::exception& e) {
        ErrorBox(WithReason(kRestructureError, e, CatalogDataFolder));
        // The dialog stays open after a failure, so other sizes can be tried or the change
        // cancelled.
        return;
    }
    SetModalResult(mrOk);
}

void TCatalogFSizeForm::TableRestructureProgress(int PercentDone) {
    MoveProgress(PercentDone);
}

// ---- Resize warning ----

TResizeWarningForm::TResizeWarningForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("ResizeWarningForm");
    SetCaption("Catalog Item Size Re-Adjustment(s) Required");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(452, 272);
    Table = NewComponent<dbsql::TDbTable>(this);
    Table->OnRestructureProgress = [this](TObject*, int PercentDone) {
        TableRestructureProgress(PercentDone);
    };
    ConfigTable = NewComponent<dbsql::TDbTable>(this);
    NoteLabelPanel = NewPanel(*this, *this, "NoteLabelPanel", 8, 8, 436, 64, bvLowered);
    NoteLabelPanel->SetCaption("");
    NewLabel(*this, *NoteLabelPanel, "NoteLabel", 10, 6, 410,
             "Some items on this disk do not fit the current lengths of your\n"
             "catalog.  The details are shown below.  Your catalog can be\n"
             "re-adjusted to accommodate them.");
    // The band over the three columns and the column heads, centred over their panels.
    for (TLabel* head : {NewLabel(*this, *this, "LongestLabel", 136, 84, 282, "Longest"),
                         NewLabel(*this, *this, "FileNameHead", 136, 104, 90, "Filename"),
                         NewLabel(*this, *this, "FolderNameHead", 232, 104, 90, "Folder Name"),
                         NewLabel(*this, *this, "ArchiveIDHead", 328, 104, 90, "Archive ID")})
        head->SetAlignment(taCenter);
    NewLabel(*this, *this, "YourCatalogLabel", 16, 132, 110, "Your Catalog");
    NewLabel(*this, *this, "ToBeCatalogedLabel", 16, 166, 110, "To Be Cataloged");
    // The upper row holds the catalog's sizes and the lower row the lengths found, with each pair
    // in one column. The caller fills in the captions before showing the form.
    CatalogFileNameLengthPanel = NewNumberPanel(*this, *this, "CatalogFileNameLengthPanel", 136, 128);
    CatalogFolderNameLengthPanel = NewNumberPanel(*this, *this, "CatalogFolderNameLengthPanel", 232, 128);
    CatalogArchiveIDLengthPanel = NewNumberPanel(*this, *this, "CatalogArchiveIDLengthPanel", 328, 128);
    FoundFileNameLengthPanel = NewNumberPanel(*this, *this, "FoundFileNameLengthPanel", 136, 162);
    FoundFolderNameLengthPanel = NewNumberPanel(*this, *this, "FoundFolderNameLengthPanel", 232, 162);
    FoundArchiveIDLengthPanel = NewNumberPanel(*this, *this, "FoundArchiveIDLengthPanel", 328, 162);
    BitBtn1 = NewDialogButton(*this, *this, "BitBtn1", bkOK, 72, 224);
    BitBtn1->SetCaption("&Adjust Settings");
    BitBtn1->SetWidth(120);
    BitBtn1->ModalResult = mrNone;
    BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
    CancelBtn = NewDialogButton(*this, *this, "CancelBtn", bkCancel, 202, 224);
    HelpBtn = NewDialogButton(*this, *this, "HelpBtn", bkHelp, 301, 224, &HelpContext);
}

// Works in a fixed order: find the configuration record, restructure the table, then store the new
// sizes. Each failure closes the dialog with mrCancel, so mrOk tells the caller that both table
// and record have the new sizes.
void TResizeWarningForm::BitBtn1Click() {
    // The table must be closed before its database and name can be changed.
    ConfigTable->Close();
    ConfigTable->SetDatabaseName(ProgramFolder);
    ConfigTable->SetTableName(CatalogConfigsSchema().TableName);
    try {
        ConfigTable->Open();
        // After SetKey the assignment fills the search key and not a record; GotoKey then needs an
        // exact match. A catalog without a record is turned away here, before its table has been
        // altered.
        ConfigTable->SetKey();
        ConfigTable->FieldByName("CatalogName")->SetAsString(CurrentCatalogName);
        if (!ConfigTable->GotoKey()) {
            ConfigTable->Close();
            ErrorBox("Cannot Find This Catalog's Configuration Record To Modify");
            SetModalResult(mrCancel);
            return;
        }
    } catch (const std::exception& e) {
        ConfigTable->Close();
        ErrorBox(WithReason("Error Retrieving Catalog Configuration", e, ProgramFolder));
        SetModalResult(mrCancel);
        return;
    }
    // A column is not narrowed below the size shown for the catalog: 30 present and 42 found gives
    // 42, 20 present and 16 found gives 20. A caption that is not a number counts as 0.
    const auto larger = [](TPanel* Catalog, TPanel* Found) {
        return std::max(StrToIntDef(Catalog->Caption(), 0), StrToIntDef(Found->Caption(), 0));
    };
    const int fileName = larger(CatalogFileNameLengthPanel, FoundFileNameLengthPanel);
    const int folderName = larger(CatalogFolderNameLengthPanel, FoundFolderNameLengthPanel);
    const int archiveID = larger(CatalogArchiveIDLengthPanel, FoundArchiveIDLengthPanel);
    try {
        // Edit comes before the restructure, so a record that cannot be edited stops the work
        // while the table is still unchanged.
        ConfigTable->Edit();
        ResizeCatalogTable(*Table, fileName, folderName, archiveID);
    } catch (const std::exception& e) {
        // The record's edit is dropped with the table; the record cannot be updated then either.
        ConfigTable->Close();
        ErrorBox(WithReason(kRestructureError, e, CatalogDataFolder));
        ErrorBox("Error Updating Catalog Configuration");
        SetModalResult(mrCancel);
        return;
    }
    // Written after the restructure has succeeded, so the record does not announce sizes the table
    // lacks.
    try {
        ConfigTable->FieldByName("FileNameFieldLength")->SetAsInteger(fileName);
        ConfigTable->FieldByName("FolderNameFieldLength")->SetAsInteger(folderName);
        ConfigTable->FieldByName("ArchiveIDFieldLength")->SetAsInteger(archiveID);
        ConfigTable->Post();
    } catch (const std::exception& e) {
        // The table is already enlarged by now and stays so; just the record keeps its old
        // lengths. OpenCatalogTable treats the table's sizes as the authority and corrects the
        // record at an opening that is not read-only.
        ConfigTable->Cancel();
        ConfigTable->Close();
        ErrorBox(WithReason("Error Updating Catalog Configuration", e, ProgramFolder));
        SetModalResult(mrCancel);
        return;
    }
    ConfigTable->Close();
    SetModalResult(mrOk);
}

void TResizeWarningForm::TableRestructureProgress(int PercentDone) {
    MoveProgress(PercentDone);
}

}  // namespace catalog
