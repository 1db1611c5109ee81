/*
 * Builds the dialogs for labelling a disk, naming it by an alias and deciding about one already
 * catalogued, suggests the next label in a numbered series, and carries a changed label into the
 * catalog. The label dialog remembers the label it read from the drive; after a successful write
 * it hands the old and the new one to UpdateCatalogForNewLabel, which asks the user and then
 * renames the volume in two tables. The other two dialogs touch neither disk nor catalog and
 * answer through their modal result. LastCatalogedLabel links the parts: a write stores it, and
 * SuggestNextLabel refreshes it from the catalog's record and counts up from it.
 */
#include "cataloging/volume/VolumeForms.h"

#include <cctype>
#include <cstdint>

#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/TextHelpers.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Memo.h"
#include "platform/Beep.h"
#include "platform/Volume.h"
#include "sysutil/UtSystem.h"

namespace cataloging {

using namespace framework;

namespace {

// The limit of both edit fields and the width handed to LeftJustify, so text typed into them is
// never longer than the label that is written.
constexpr size_t kLabelLength = 11;

void Box(uint32_t Beep, const std::string& Text) {
    platform::MessageBeep(Beep);
    MessageDlg(Text, mtError, {mbOK}, 0);
}

// The hourglass for the life of a scope.
class THourglass {
public:
    THourglass() { Screen->SetCursor(crHourGlass); }
    // Sets the default cursor rather than the one found at the start, so a nested scope would also
    // end the hourglass of the scope around it.
    ~THourglass() { Screen->SetCursor(crDefault); }
    // A copy would reset the cursor a second time, at the end of its own life.
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;
};

// Where there is no NUL, find gives npos and substr returns the whole text.
std::string CutAtNul(const std::string& S) {
    return S.substr(0, S.find('\0'));
}

TLabel* NewCaption(TForm& Form, TWinControl& Parent, const char* Name, int X, int Y, int W,
                   const std::string& Text) {
    return catalog::NewLabel(Form, Parent, Name, X, Y, W, Text);
}

}  // namespace

// ---- Label dialog ----

TDiskLabelForm::TDiskLabelForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("DiskLabelForm");
    SetCaption("Label A Disk");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(380, 196);
    auto* panel = catalog::NewPanel(*this, *this, "LabelPanel", 8, 8, 364, 134, bvLowered);
    NewCaption(*this, *panel, "DriveLabel", 12, 14, 150, "Read Volume Label of");
    DriveComboBox = NewComponent<TDriveComboBox>(this);
    DriveComboBox->SetName("DriveComboBox");
    DriveComboBox->SetParent(panel);
    DriveComboBox->SetBounds(170, 10, 180, 21);
    DriveComboBox->OnChange = [this](TObject*) {
        // A change that arrives while the constructor still runs is ignored, because the panel and
        // the edit that ReadCurrentLabel fills are created further down.
        if (FCreating) return;
        THourglass hourglass;
        ReadCurrentLabel();
    };
    // A drive chosen in the open list takes the focus to the new label only once the list has
    // closed: moving it earlier would close the list and hand the Return that picks the drive to
    // the default button, which would write the label just read.
    DriveComboBox->OnCloseUp = [this](TObject*) {
        if (!FFocusLabelAfterList) return;
        FFocusLabelAfterList = false;
        if (Showing() && NewLabel->CanFocus()) NewLabel->SetFocus();
    };
    NewCaption(*this, *panel, "CurrentLabel", 12, 54, 150, "Current Volume Label");
    VolumeLabelPanel = catalog::NewPanel(*this, *panel, "VolumeLabelPanel", 170, 50, 180, 22, bvLowered);
    VolumeLabelPanel->SetAlignment(taLeftJustify);
    NewCaption(*this, *panel, "NewLabelCaption", 12, 96, 150, "New Volume Label");
    NewLabel = NewComponent<TEdit>(this);
    NewLabel->SetName("NewLabel");
    NewLabel->SetParent(panel);
    NewLabel->SetBounds(170, 92, 180, 21);
    NewLabel->SetCharCase(ecUpperCase);
    NewLabel->SetMaxLength(int(kLabelLength));
    NewLabel->SetText("");
    WriteBtn = catalog::NewDialogButton(*this, *this, "WriteBtn", bkCustom, 8, 154);
    WriteBtn->SetCaption("Write Label To Disk");
    WriteBtn->SetWidth(130);
    // Return in the dialog presses this button, which is why the focus moves around the open drive
    // list are timed with care.
    WriteBtn->SetDefault(true);
    WriteBtn->OnClick = [this](TObject*) { WriteBtnClick(); };
    CancelBtn = catalog::NewDialogButton(*this, *this, "CancelBtn", bkCancel, 146, 154);
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 234, 154, &HelpContext);
    // Starts hidden on the spot of the write button; DoShow gives it a place of its own when the
    // dialog serves a cataloguing.
    CatalogUnderAliasBtn = catalog::NewDialogButton(*this, *this, "CatalogUnderAliasBtn", bkCustom, 8, 154);
    CatalogUnderAliasBtn->SetCaption("Catalog Under Alias");
    // The button has no click handler: its modal result alone ends the dialog, and no label is
    // written.
    CatalogUnderAliasBtn->ModalResult = mrIgnore;
    CatalogUnderAliasBtn->SetVisible(false);
    // From here on all controls exist, so a change of drive may read the label.
    FCreating = false;
}

// FromCataloguing is looked at here and not in the constructor, so it has to be set between
// creating the form and showing it.
void TDiskLabelForm::DoShow() {
    if (FromCataloguing) {
        // The alias button takes the place beside Help; the window grows to hold it.
        SetClientWidth(472);
        // The right edge lies at 322 + 142 = 464, which leaves a margin of 8 in the width of 472.
        CatalogUnderAliasBtn->SetBounds(322, 154, 142, HelpBtn->Height());
    }
    CatalogUnderAliasBtn->SetVisible(FromCataloguing);
    TForm::DoShow();
    // The constructor reads nothing, so this is the first read, for whichever drive is selected by
    // the time the dialog appears.
    ReadCurrentLabel();
}

void TDiskLabelForm::ReadCurrentLabel() {
    // Cleared first, so after an error or on a disk without a label it stays empty and a later
    // write does not offer to rename anything in the catalog.
    OldDriveLabel.clear();
    std::string label;
    const int32_t error = sysutil::FetchVolumeLabel(label, DriveComboBox->Drive());
    if (error != 0) {
        VolumeLabelPanel->SetCaption(" <Error " + IntToStr(error) + ">");
        NewLabel->SetText("");
    } else if (!Trim(label).empty()) {
        // The old label is cut at a NUL because it serves as a search key in the catalog, where
        // bytes after the NUL would spoil the match.
        OldDriveLabel = CutAtNul(label);
        VolumeLabelPanel->SetCaption(" " + UpperCase(label));
        NewLabel->SetText(label);
    } else {
        VolumeLabelPanel->SetCaption(" <No Label>");
        NewLabel->SetText("");
    }
    // While the list is open the move of the focus is only noted; OnCloseUp carries it out.
    // Otherwise the move happens at once, provided the window can take it.
    if (DriveComboBox->DroppedDown())
        FFocusLabelAfterList = true;
    else if (Showing() && NewLabel->CanFocus())
        NewLabel->SetFocus();
}

// Writes the typed label, or offers to erase the present one when the field is blank. A successful
// write closes the dialog with mrOk; an error, a refusal and an erased label all leave it open.
void TDiskLabelForm::WriteBtnClick() {
    const std::string typed = NewLabel->Text();
    const char drive = DriveComboBox->Drive();
    if (!Trim(typed).empty()) {
        // The edit's text is checked for blanks only; the justified form is what goes to the disk,
        // and the trimmed form is what the program remembers.
        const std::string label = catalog::LeftJustify(typed, uint8_t(kLabelLength));
        const int32_t error = sysutil::WriteDriveLabel(label, drive);
        if (error != 0) {
            // The reason in words: the system's error number tells a user nothing.
            Box(platform::MB_ICONEXCLAMATION,
                "An Error Occurred While Attempting To Write The Volume Label: " +
                    platform::VolumeErrorReason(drive, uint32_t(error)));
            return;
        }
        const std::string written = Trim(label);
        VolumeLabelPanel->SetCaption(" " + UpperCase(label));
        NewLabel->SetText(written);
        catalog::LastCatalogedLabel = written;
        // Runs only after the disk has taken the label, so a failed write never changes the
        // catalog. OldDriveLabel still holds the label from before the write, as the drive is not
        // read again.
        UpdateCatalogForNewLabel(OldDriveLabel, written);
        SetModalResult(mrOk);
        return;
    }
    // Where the drive cannot be chosen, a blank field is refused outright; erasing is offered only
    // while the drive list is enabled.
    if (!DriveComboBox->Enabled()) {
        Box(platform::MB_ICONEXCLAMATION, "Volume Label Cannot Be Blank");
        return;
    }
    if (MessageDlg("Erase Current Volume Label?", mtConfirmation, {mbYes, mbNo}, 0) != mrYes) return;
    const int32_t error = sysutil::ClearVolumeLabel(drive);
    if (error != 0) {
        Box(platform::MB_ICONEXCLAMATION, "An Error Occurred While Attempting To Delete The Volume Label: " +
                                              platform::VolumeErrorReason(drive, uint32_t(error)));
        return;
    }
    VolumeLabelPanel->SetCaption(" <No Label>");
    // OldDriveLabel is left as it was, so a label written next in the same dialog is still matched
    // to the catalog by the label the disk had before the erasing.
    NewLabel->SetText("");
}

// ---- Alias dialog ----

TDiskAliasForm::TDiskAliasForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("DiskAliasForm");
    SetCaption("Volume Label \"Alias\" For Cataloging");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(420, 330);
    auto* panel = catalog::NewPanel(*this, *this, "AliasPanel", 8, 8, 404, 96, bvLowered);
    VlabelLine = NewCaption(*this, *panel, "VlabelLine", 10, 10, 384, "");
    VlabelLine->SetAlignment(taCenter);
    NewCaption(*this, *panel, "AliasPrompt", 10, 34, 384,
               "Enter Label Name (Alias) For Cataloging Purposes Only:");
    AliasLine = NewComponent<TEdit>(this);
    AliasLine->SetName("AliasLine");
    AliasLine->SetParent(panel);
    AliasLine->SetBounds(140, 60, 124, 21);
    AliasLine->SetCharCase(ecUpperCase);
    AliasLine->SetMaxLength(int(kLabelLength));
    AliasLine->SetText("");
    ExplanationMemo = NewComponent<TMemo>(this);
    ExplanationMemo->SetName("ExplanationMemo");
    ExplanationMemo->SetParent(this);
    ExplanationMemo->SetBounds(8, 112, 404, 164);
    ExplanationMemo->SetReadOnly(true);
    ExplanationMemo->SetText(
        "This disk either has no volume label, or it is to be cataloged under a name that differs from "
        "its label.\r\n\r\n"
        "The name you enter here is not written to the disk: it is kept in the catalog only. When you "
        "catalog this disk again, give it the same name, or the catalog will hold the disk twice.\r\n\r\n"
        "Such names suit distribution disks whose meaningless labels must stay as they are and whose "
        "contents rarely change.");
    OKBtn = catalog::NewDialogButton(*this, *this, "OKBtn", bkOK, 120, 288);
    // Takes away the result an OK button would close with, so that OKBtnClick decides and a blank
    // alias keeps the dialog open.
    OKBtn->ModalResult = mrNone;
    OKBtn->OnClick = [this](TObject*) { OKBtnClick(); };
    CancelBtn = catalog::NewDialogButton(*this, *this, "CancelBtn", bkCancel, 225, 288);
    SetActiveControl(AliasLine);
}

// The blank test uses the trimmed text, but AliasLine keeps what was typed, with any blanks around
// it.
void TDiskAliasForm::OKBtnClick() {
    if (Trim(AliasLine->Text()).empty()) {
        Box(platform::MB_ICONHAND, "The Alias Name Cannot Be Blank");
        if (AliasLine->CanFocus()) AliasLine->SetFocus();
        return;
    }
    SetModalResult(mrOk);
}

// ---- Already-catalogued question ----

TDiskAlreadyCatalogedForm::TDiskAlreadyCatalogedForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("DiskAlreadyCatalogedForm");
    SetCaption("What Should I Do?");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(420, 196);
    auto* panel = catalog::NewPanel(*this, *this, "MessagePanel", 8, 8, 404, 64, bvLowered);
    MessageLine = NewCaption(*this, *panel, "MessageLine", 8, 12, 388, "");
    MessageLine->SetAlignment(taCenter);
    NewCaption(*this, *panel, "OptionLine", 8, 36, 388, "Please Select An Option Below.")
        ->SetAlignment(taCenter);
    // Each entry holds the address of a member pointer, so the loop can create the button and
    // store it in the form, along with the modal result by which the caller learns the choice.
    struct Choice {
        TBitBtn** Button;
        const char* Name;
        const char* Text;
        TModalResult Result;
    } choices[] = {{&AliasBtn, "AliasBtn", "&Catalog Under Different Name (Alias)", mrRetry},
                   {&ReplaceBtn, "ReplaceBtn", "&Replace Existing Catalog Entry", mrIgnore},
                   {&StopBtn, "StopBtn", "&Don't Catalog (Stop)", mrAbort}};
    // The steps of 36 put the three buttons at 82, 118 and 154.
    int y = 82;
    for (const Choice& c : choices) {
        *c.Button = catalog::NewDialogButton(*this, *this, c.Name, bkCustom, 90, y);
        (*c.Button)->SetCaption(c.Text);
        (*c.Button)->SetWidth(240);
        (*c.Button)->ModalResult = c.Result;
        y += 36;
    }
    // Has to follow the loop, which is what creates AliasBtn.
    SetActiveControl(AliasBtn);
}

// ---- Suggestion ----

std::string SuggestNextLabel() {
    // Gives the next free label after the last one catalogued, or an empty text when there is no
    // current catalog, the series is used up or the volumes cannot be read.
    if (Trim(catalog::CurrentCatalogName).empty()) return {};
    dbsql::TDbTable table(nullptr);
    table.SetDatabaseName(catalog::ProgramFolder);
    table.SetTableName(catalog::CatalogConfigsSchema().TableName);
    // A record that cannot be read is no obstacle: LastCatalogedLabel then keeps its earlier value
    // and the count starts from that.
    try {
        table.Open();
        if (table.FindKey({Variant(catalog::CurrentCatalogName)}))
            catalog::LastCatalogedLabel = Trim(table.FieldByName("LastVolumeLabel")->AsString());
    } catch (const std::exception&) {
    }
    // Closed before the same table object is pointed at another database and table below.
    table.Close();
    std::string s = catalog::TrimTrailing(catalog::LastCatalogedLabel.Text());
    size_t start = s.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(s[start - 1]))) --start;
    // A label that does not end in a digit has no number to raise, so it is returned as it is,
    // without a look at the volumes.
    if (start == s.size()) return s;
    // At most the last nine digits count as the number, which keeps the conversion and the limit
    // well inside 64 bits. Of 1234567890 the leading 1 stays as fixed text and 234567890 is
    // raised.
    start = std::max(start, s.size() - std::min<size_t>(9, s.size() - start));
    const size_t n = s.size() - start;
    int64_t v = std::stoll(s.substr(start));
    // Becomes ten to the power of n, one more than the largest number the digits can hold: 100 for
    // two digits.
    int64_t limit = 1;
    for (size_t i = 0; i < n; ++i) limit *= 10;
    // Every candidate counts as taken when the volumes cannot be read; that is the empty answer,
    // given at once rather than after counting through every number.
    table.SetDatabaseName(catalog::CatalogDataFolder);
    table.SetTableName(catalog::CurrentCatalogName + "_SUM");
    try {
        table.Open();
    } catch (const std::exception&) {
        return {};
    }
    bool taken = true;
    try {
        // Raises the number until a label is not among the volumes. From DISK09 v becomes 10 and
        // DISK10 is looked up; if that is taken, DISK11 follows.
        while (taken && v <= limit - 1) {
            ++v;
            std::string digits = std::to_string(v);
            // Happens only on the step past the limit, where 99 becomes 100. Dropping a digit
            // keeps the length at n, so the padding count in the next line cannot go below zero.
            if (digits.size() > n) digits.erase(0, 1);
            // Zeros keep the width of the series: after DISK007 the number 8 is written as 008.
            digits.insert(0, n - digits.size(), '0');
            s = s.substr(0, start) + digits;
            taken = table.FindKey({Variant(s)});
        }
    } catch (const std::exception&) {
        // A lookup that fails midway leaves it unknown whether the candidate is free, so it counts
        // as taken and the answer is empty.
        taken = true;
    }
    table.Close();
    // The first test catches the step past the limit: after DISK99 the loop tries DISK00 with v at
    // 100, and that is turned down even when it is free.
    return v > limit - 1 || taken ? std::string() : s;
}

// ---- Catalog update after a label was written ----

void UpdateCatalogForNewLabel(const std::string& OldLabel, const std::string& NewLabel) {
    // Renames the catalogued volume that carries OldLabel, after asking the user. It returns
    // silently when there is no old label, no current catalog, no single match, or the new name is
    // in use. An error during the lookup ends it quietly, while one during the update is passed
    // on.
    const std::string catalogName = catalog::CurrentCatalogName;
    if (Trim(OldLabel).empty() || Trim(catalogName).empty()) return;
    // The volume is renamed by its catalogued name, which need not be its actual label (an alias).
    std::string volumeName;
    {
        // The inner scope destroys the table before the question is asked and the transaction
        // begins.
        dbsql::TDbTable table(nullptr);
        table.SetDatabaseName(catalog::CatalogDataFolder);
        table.SetTableName(catalogName + "_SUM");
        try {
            table.Open();
            table.SetIndexName("ByActualVolumeLabel");
            // FindNearest may stop at a later key when there is no exact one: a search for
            // BACKUP01 can land on BACKUP02. The comparison that follows turns such a row down.
            table.FindNearest({Variant(OldLabel)});
            if (table.Eof() || !AnsiSameText(table.FieldByName("ActualVolumeLabel")->AsString(), OldLabel))
                return;
            volumeName = table.FieldByName("CatalogVolumeLabel")->AsString();
            table.Next();
            // A second volume with the same actual label makes it unclear which disk was
            // relabelled, so nothing is changed.
            if (!table.Eof() && table.FieldByName("ActualVolumeLabel")->AsString() == OldLabel) return;
            table.SetIndexName("");
            // The new label already names a volume here, and renaming would give two volumes the
            // same name.
            if (table.FindKey({Variant(NewLabel)})) return;
        } catch (const std::exception&) {
            return;
        }
    }
    if (MessageDlg("A Disk With The Old Volume Label Exists In Your Catalog\r\n\r\n"
                   "Would You Like Up Update The Catalog To Reflect The New Volume Label Just Written?",
                   mtConfirmation, {mbYes, mbNo}, 0) != mrYes)
        return;
    // Every value is a parameter: a quoted constant that names a column would be read as the column.
    const std::string table = "\"" + catalog::QuoteForSql(catalogName);
    // The opening quote is already in the table text and the closing one follows the suffix, so
    // the catalog Games gives "Games_SUM" and "Games_CAT". Both tables hold the volume's name and
    // have to change together.
    const std::string statements[] = {
        "Update " + table + "_SUM\" Set CatalogVolumelabel = :NewName, ActualVolumeLabel = :NewActual" +
            " Where CatalogVolumeLabel = :OldName",
        "Update " + table + "_CAT\" Set Volumelabel = :NewName Where VolumeLabel = :OldName",
    };
    // Opened ahead of the try block, so every path from there on has a database to close.
    dbsql::TDbDatabase* database = dbsql::DefaultSession().OpenDatabase(catalog::CatalogDataFolder);
    dbsql::TDbQuery query(nullptr);
    query.SetDatabaseName(catalog::CatalogDataFolder);
    try {
        // One transaction covers both statements; without it a failure in the second would leave
        // the two tables with different names for the volume.
        database->StartTransaction();
        for (const std::string& sql : statements) {
            THourglass hourglass;
            query.SetSQL(sql);
            for (int i = 0; i < query.Params().Count(); ++i) {
                TParam* p = query.Params()[i];
                // Any parameter not called OldName receives the new label. For a disk labelled
                // DISK7 but catalogued as GAMES1 and now relabelled DISK8, OldName is GAMES1 and
                // both new values are DISK8, so the alias is replaced as well.
                p->SetAsString(p->Name == "OldName" ? volumeName : NewLabel);
            }
            query.ExecuteStatement();
            query.Close();
        }
        database->Commit();
    } catch (...) {
        query.Close();
        // The check covers a failure in starting the transaction, when there is nothing to roll
        // back.
        if (database->InTransaction()) database->Rollback();
        dbsql::DefaultSession().CloseDatabase(database);
        // The error goes on to the caller once the database is closed; the label on the disk stays
        // written.
        throw;
    }
    dbsql::DefaultSession().CloseDatabase(database);
}

}  // namespace cataloging
