/*
 * Lets the user pick, create, rename, delete and configure catalogs. A catalog is a record in the
 * configuration table in ProgramFolder plus tables named after it in CatalogDataFolder. The select
 * dialog keeps the configuration table open behind its grid, and its buttons act on the record the
 * cursor stands on. The dialogs for a new name only check the input; the select dialog does the
 * work once they end with mrOk. Deleting and renaming move the tables first, change the record
 * next, and put the tables back when a step fails. CurrentCatalogName, its hold and Store are
 * shared with the rest of the program.
 */
#include "catalog/SelectCatalogForm.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/CatalogHolds.h"
#include "catalog/CatalogOperations.h"
#include "catalog/CatalogOptionsForm.h"
#include "catalog/CatalogSizeForms.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "controls/entry/CtlController.h"
#include "controls/entry/CtlPictureField.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Volume.h"

namespace catalog {

using namespace framework;

namespace {

const char* const kNoCatalogs = "No Catalogs Have Been Defined Yet";

// Leaves the table closed, so the caller opens it and deals with a failure in its own words.
void PointAtConfigs(dbsql::TDbTable& Table) {
    Table.Close();
    Table.SetDatabaseName(ProgramFolder);
    Table.SetTableName(CatalogConfigsSchema().TableName);
}

// Positions the open configuration table on the catalog of that name (letter case aside).
bool FindCatalog(dbsql::TDbTable& Table, const std::string& Name) {
    // SetKey begins a search key, so the assignment after it fills that key and does not change
    // the record.
    Table.SetKey();
    Table.FieldByName("CatalogName")->SetAsString(Name);
    return Table.GotoKey();
}

// The three tables of a catalog with the message of a failure to delete or rename each.
struct TCatalogPart {
    // Goes straight behind the catalog's name: GAMES and "_CAT" give the table GAMES_CAT.
    const char* Suffix;
    const char* DeleteError;
    const char* RenameError;
};
// Deleting and renaming both walk the tables in this order and skip one that does not exist.
constexpr TCatalogPart kCatalogParts[] = {
    {"_SUM", "Error Deleting Summary File.", "Error Renaming Summary File."},
    {"_CAT", "Error Deleting Catalog File.", "Error Renaming Catalog File."},
    {"_LOG", "Error Deleting Log File.", "Error Renaming Log File."},
};

// Why a catalog's table or record could not be deleted, in the program's words where it can say
// it (a refused access, a full disk, a lock another program kept), else the engine's own text.
std::string CatalogChangeReason(const std::exception& Error) {
    // The cast gives null for an exception that is not the engine's, and such an error goes on to
    // FailureText.
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    // A refused access can show in the engine's own code or only in the system's code, so either
    // one is enough.
    if (engine != nullptr && (engine->ErrorCode == dbengine::DBE_OSEACCES ||
                              engine->OSErrorCode == int32_t(platform::ERROR_ACCESS_DENIED)))
        return "Access Was Denied: The Folder Of The Catalogs (" + CatalogDataFolder +
               ") Is Read-Only, Or You Have No Right To Change Its Files.";
    return FailureText(Error, CatalogDataFolder);
}

// Closes the table first because the callers pass Store.DataTable, which may still be open on the
// table it was last used for.
void PointTableAt(dbsql::TDbTable& Table, const std::string& Name) {
    Table.Close();
    Table.SetDatabaseName(CatalogDataFolder);
    Table.SetTableName(Name);
}

// A table another program has open: the system refused to move or delete its files for that.
bool OpenElsewhere(const std::exception& Error) {
    // A lock conflict and a file operation the system refused are told apart by different codes.
    // Both mean the same to the user, so both lead to the message that the catalog is open
    // elsewhere.
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    return IsLockConflict(Error) ||
           (engine != nullptr && (engine->OSErrorCode == int32_t(platform::ERROR_SHARING_VIOLATION) ||
                                  engine->OSErrorCode == int32_t(platform::ERROR_LOCK_VIOLATION)));
}

// The checks both name dialogs make before they look the name up: an error box (after the beep)
// for an empty name or one that cannot become part of file names; true when the name may go on.
bool NameMayBeTaken(const std::string& Name, const char* EmptyMessage, TWinControl& Edit) {
    // The empty name is tested first, so that it gets the dialog's own request for a name and not
    // the text on invalid names.
    const char* message = Name.empty()                ? EmptyMessage
                          : !IsValidCatalogName(Name) ? InvalidCatalogNameText
                                                      : nullptr;
    if (message == nullptr) return true;
    ErrorBox(message);
    // The focus goes back to the edit once the box is closed, so the user can type at once.
    Edit.SetFocus();
    return false;
}

// Both name dialogs use this edit, so the limit of 20 characters is the same for a new catalog and
// a renamed one.
TEdit* NewNameEdit(TComponent& Owner, TWinControl& Parent, const char* Name, int Left, int Top) {
    auto* edit = NewComponent<TEdit>(&Owner);
    edit->SetName(Name);
    edit->SetParent(&Parent);
    edit->SetBounds(Left, Top, 180, 23);
    edit->SetMaxLength(20);
    edit->SetText("");
    return edit;
}

// A button that runs Click and leaves the ending of the dialog to it.
TBitBtn* NewActionButton(TCustomForm& Form, const char* Name, TBitBtnKind Kind, const char* Caption, int Left,
                         int Top, std::function<void()> Click) {
    TBitBtn* button = NewDialogButton(Form, Form, Name, Kind, Left, Top);
    // Replaces the result the button got from its kind. Otherwise a bkOK button would end the
    // dialog by itself, also when the checks in Click turned the input down.
    button->ModalResult = mrNone;
    // A null caption keeps the one that comes with the kind, as for the OK button of the rename
    // dialog.
    if (Caption) button->SetCaption(Caption);
    button->OnClick = [Click = std::move(Click)](TObject*) { Click(); };
    return button;
}

}  // namespace

// ---- New Catalog ----

TNewCatalogForm::TNewCatalogForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("NewCatalogForm");
    SetCaption("New Catalog");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(400, 256);
    Controller = NewComponent<entry::TCtlController>(this);
    Table = NewComponent<dbsql::TDbTable>(this);
    NewLabel(*this, *this, "NameLabel", 16, 19, 170, "Catalog Name:");
    CatalogName = NewNameEdit(*this, *this, "CatalogName", 196, 16);
    struct Row {
        const char* Label;
        const char* Field;
        int High;
        // The address of the form's own member, through which the loop below stores the field it
        // makes.
        entry::TCtlPictureField** Into;
    } rows[] = {{"Maximum Filename Length (16 to 200):", "FileNameLength", 200, &FileNameLength},
                {"Maximum Foldername Length (16 to 200):", "FolderNameLength", 200, &FolderNameLength},
                {"Maximum Archive ID Length (16 to 90):", "ArchiveIDLength", 90, &ArchiveIDLength}};
    // The three rows stand at 56, 88 and 120, which leaves the note at 156 clear of them; a fourth
    // row would run into it.
    int top = 56;
    for (const Row& r : rows) {
        NewLabel(*this, *this, (std::string(r.Field) + "Label").c_str(), 16, top + 3, 250, r.Label);
        *r.Into = NewLengthField(*this, *this, r.Field, 276, top, r.High);
        top += 32;
    }
    NoteLabel = NewLabel(*this, *this, "NoteLabel", 16, 156, 370,
                         "Larger lengths make the catalog bigger.  Items that do not fit\n"
                         "are reported while cataloging, and the catalog can then be\n"
                         "adjusted to hold them, so it is best to start small.");
    CreateBtn = NewActionButton(*this, "BitBtn1", bkOK, "&Create", 100, 210, [this] { BitBtn1Click(); });
    CancelBtn = NewDialogButton(*this, *this, "CancelBtn", bkCancel, 210, 210);
    // Only Cancel is reported as special. The Create button is not, and BitBtn1Click checks the
    // length fields itself.
    Controller->OnIsSpecialControl = [this](TObject*, TWinControl* Control, bool& Special) {
        Special = Control == CancelBtn;
    };
    SetActiveControl(CatalogName);
}

// Used for the check and again by NewBtnClick after the dialog has ended, so the name that was
// checked is the name that is created.
std::string TNewCatalogForm::TrimmedName() const {
    return Trim(CatalogName->Text());
}

TNameLengths TNewCatalogForm::Lengths() const {
    return {FileNameLength->GetAsInteger(), FolderNameLength->GetAsInteger(),
            ArchiveIDLength->GetAsInteger()};
}

// Creates nothing: it only decides whether the dialog may end. Each early return keeps the dialog
// open with the input as it was, so the user can correct it.
void TNewCatalogForm::BitBtn1Click() {
    const std::string name = TrimmedName();
    if (!NameMayBeTaken(name, "Please Specify A Catalog Name", *CatalogName)) return;
    // A result other than 0 is an error, and the loop stops at the first field that has one.
    for (entry::TCtlPictureField* field : {FileNameLength, FolderNameLength, ArchiveIDLength})
        if (field->ValidateContents(true) != 0) return;
    try {
        PointAtConfigs(*Table);
        Table->Open();
    } catch (const std::exception& e) {
        ErrorBox(
            WithReason("Cannot Open Catalog Configuration Table To Determine If This Catalog Already Exists",
                       e, ProgramFolder));
        return;
    }
    // The lookup has a try block of its own because the table is open by now and has to be closed
    // before the box is shown.
    bool found = false;
    try {
        found = FindCatalog(*Table, name);
    } catch (const std::exception& e) {
        Table->Close();
        ErrorBox(
            WithReason("Cannot Open Catalog Configuration Table To Determine If This Catalog Already Exists",
                       e, ProgramFolder));
        return;
    }
    // Closed before the answer is judged, so the table does not stay open while the dialog waits
    // for another name.
    Table->Close();
    if (found) {
        ErrorBox("A Catalog By This Name Already Exists");
        return;
    }
    SetModalResult(mrOk);
}

// ---- Rename Catalog ----

TRenameCatalogForm::TRenameCatalogForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("RenameCatalogForm");
    SetCaption("Rename Catalog");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(332, 140);
    NewLabel(*this, *this, "OldLabel", 16, 20, 116, "Old Catalog Name:");
    // The caption is also data: BitBtn1Click compares the new name with it, so the caller has to
    // set it before showing the dialog.
    OldCatalogName = NewPanel(*this, *this, "OldCatalogName", 136, 16, 180, 23, bvLowered);
    OldCatalogName->SetAlignment(taLeftJustify);
    NewLabel(*this, *this, "NewLabel", 16, 56, 116, "New Catalog Name:");
    NewCatalogName = NewNameEdit(*this, *this, "NewCatalogName", 136, 52);
    OKBtn = NewActionButton(*this, "BitBtn1", bkOK, nullptr, 66, 94, [this] { BitBtn1Click(); });
    CancelBtn = NewDialogButton(*this, *this, "CancelBtn", bkCancel, 176, 94);
    SetActiveControl(NewCatalogName);
}

std::string TRenameCatalogForm::TrimmedName() const {
    return Trim(NewCatalogName->Text());
}

void TRenameCatalogForm::BitBtn1Click() {
    const std::string name = TrimmedName();
    if (!NameMayBeTaken(name, "Please Specify A New Catalog Name.", *NewCatalogName)) return;
    // Asked before the table is searched: the old name is in there itself and would get the answer
    // that the name already exists.
    if (name == OldCatalogName->Caption()) {
        ErrorBox("New Catalog Name Cannot Be The Same As The Old Catalog Name.");
        NewCatalogName->SetFocus();
        return;
    }
    // A table of its own, so that the search does not move the cursor of the select dialog, which
    // marks the catalog to be renamed.
    dbsql::TDbTable table;
    bool found = false;
    try {
        PointAtConfigs(table);
        table.Open();
        found = FindCatalog(table, name);
    } catch (const std::exception& e) {
        table.Close();
        ErrorBox(WithReason("Cannot Open Catalog Configuration File.", e, ProgramFolder));
        return;
    }
    table.Close();
    if (found) {
        ErrorBox("New Catalog Name Already Exists.");
        return;
    }
    // The renaming itself is done by RenameBtnClick once it sees mrOk.
    SetModalResult(mrOk);
}

// ---- Select / Create / Configure Catalog ----

TSelectCatalogForm::TSelectCatalogForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("SelectCatalogForm");
    SetCaption("Select / Create / Configure Catalog");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(665, 330);
    // Grid and navigator both follow the cursor of this table through CfgSource. It is open from
    // DoShow until the destructor, and its current record is the picked catalog.
    CfgTable2 = NewComponent<dbsql::TDbTable>(this);
    CfgSource = NewComponent<TDataSource>(this);
    CfgSource->SetDataSet(CfgTable2);
    // The grid cannot put a record into edit mode by itself; changes go through the explicit Edit
    // and Post of the methods below.
    CfgSource->AutoEdit = false;

    GridHeader = NewPanel(*this, *this, "GridHeader", 8, 12, 505, 24, bvRaised);
    GridHeader->SetCaption("Catalogs Currently Defined");
    DBGrid1 = NewComponent<TDBGrid>(this);
    DBGrid1->SetName("DBGrid1");
    DBGrid1->SetParent(this);
    DBGrid1->SetBounds(8, 36, 505, 228);
    // The last option keeps the picked row marked while a button has the focus, so the user sees
    // what the button will act on.
    DBGrid1->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgRowSelect |
                        dgAlwaysShowSelection);
    DBGrid1->SetReadOnly(true);
    DBGrid1->SetDataSource(CfgSource);
    const std::pair<const char*, const char*> columns[] = {{"CatalogName", "Catalog Name"},
                                                           {"FileNameFieldLength", "FileName Length"},
                                                           {"FolderNameFieldLength", "FolderName Length"},
                                                           {"ArchiveIDFieldLength", "ArchiveID Length"}};
    for (const auto& [field, title] : columns) {
        TColumn* column = DBGrid1->Columns().Add();
        column->SetFieldName(field);
        column->Title().SetCaption(title);
        // Compares pointers and not texts, which works because field is taken from this very
        // array. The first column gets 140 and the others 110, together 470 of the grid's 505.
        column->SetWidth(field == columns[0].first ? 140 : 110);
    }
    DBGrid1->OnDblClick = [this](TObject*) { DBGrid1DblClick(); };
    // A double click brings no coordinates, so the last mouse position is kept for
    // DBGrid1DblClick.
    DBGrid1->OnMouseMove = [this](TObject*, TShiftState, int X, int Y) { DBGrid1MouseMove(X, Y); };
    Navigator = NewComponent<TDBNavigator>(this);
    Navigator->SetName("Navigator");
    Navigator->SetParent(this);
    // Only the four moving buttons are shown. Adding and deleting a record involves the catalog's
    // tables too and is left to the dialog's own buttons.
    Navigator->SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast}));
    Navigator->SetBounds(8, 272, 160, 25);
    Navigator->SetDataSource(CfgSource);

    // Delete and Rename stand right above New, so that the picker can close the gap by moving New
    // into Rename's place.
    ItemLengthBtn = NewActionButton(*this, "ItemLengthBtn", bkCustom, "&Adjust Sizes", 525, 20,
                                    [this] { ItemLengthBtnClick(); });
    OptionsBtn = NewActionButton(*this, "OptionsBtn", bkCustom, "&Catalog &Options", 525, 60,
                                 [this] { OptionsBtnClick(); });
    RenameBtn = NewActionButton(*this, "RenameBtn", bkCustom, "&Rename Catalog", 525, 100,
                                [this] { RenameBtnClick(); });
    DeleteBtn = NewActionButton(*this, "DeleteBtn", bkCustom, "&Delete Catalog", 525, 140,
                                [this] { DeleteBtnClick(); });
    NewBtn = NewActionButton(*this, "NewBtn", bkCustom, "&New Catalog", 525, 180, [this] { NewBtnClick(); });
    for (TBitBtn* b : {ItemLengthBtn, OptionsBtn, RenameBtn, DeleteBtn, NewBtn}) b->SetWidth(132);
    SelectBtn = NewActionButton(*this, "SelectBtn", bkCustom, "&Select Catalog", 327, 284,
                                [this] { SelectBtnClick(); });
    SelectBtn->SetWidth(132);
    // Return selects the marked catalog.
    SelectBtn->SetDefault(true);
    // The font is copied and set again as a whole, so that only its style changes.
    TFont bold = SelectBtn->Font();
    bold.Style = fsBold;
    SelectBtn->SetFont(bold);
    CloseBtn = NewDialogButton(*this, *this, "CloseBtn", bkClose, 471, 284);
    CloseBtn->SetCaption("&Close");
    // Closing counts as a cancel, so a caller that waits for mrOk does not take it for a
    // selection.
    CloseBtn->ModalResult = mrCancel;
    // Escape closes the dialog, also when it is offered after a change of the catalog folder.
    CloseBtn->Cancel = true;
    HelpBtn = NewDialogButton(*this, *this, "HelpBtn", bkHelp, 568, 284, &HelpContext);
    SetActiveControl(DBGrid1);
}

TSelectCatalogForm::~TSelectCatalogForm() {
    CfgTable2->Close();
}

void TSelectCatalogForm::DoShow() {
    // Without MakeCurrent the dialog is a mere picker: renaming and deleting are hidden, and New
    // moves from 180 up to 100, where Rename stood. The flag is read here, so it must be set
    // before the dialog is shown.
    if (!MakeCurrent) {
        DeleteBtn->SetVisible(false);
        RenameBtn->SetVisible(false);
        NewBtn->SetTop(100);
    }
    // The table is opened before the inherited call, so the grid already has its records by then.
    PointAtConfigs(*CfgTable2);
    CfgTable2->Open();
    TForm::DoShow();
}

std::string TSelectCatalogForm::PickedCatalogName() const {
    // A closed table gives an empty name as well. Selecting, deleting, renaming and the options
    // all answer an empty name with kNoCatalogs.
    if (!CfgTable2->Active()) return "";
    return Trim(CfgTable2->FieldByName("CatalogName")->AsString());
}

void TSelectCatalogForm::Reposition(const std::string& Name) {
    // Refreshed first because the record was written through another table object; without that
    // the search might run over old data.
    CfgTable2->Refresh();
    FindCatalog(*CfgTable2, Name);
}

void TSelectCatalogForm::NewBtnClick() {
    // A folder that may not be written is said before anything is asked, whether a catalog is
    // open read-only, none is open, or the last one failed to open.
    if (RefusedReadOnlyFolders()) return;
    // The store works on CurrentCatalogName, so the new name has to go in there for a while. Both
    // values are copied beforehand and put back below.
    const std::string current = CurrentCatalogName;
    const TShortText<11> lastLabel = LastCatalogedLabel;
    auto* dialog = TCustomForm::Create<TNewCatalogForm>(Application);
    if (dialog->ShowModal() == mrOk) {
        const std::string name = dialog->TrimmedName();
        CurrentCatalogName = name;
        Store.CreateCatalogConfig(false, dialog->Lengths());
        // An empty name at this point means that the configuration was not created, so there is
        // nothing to open.
        if (!CurrentCatalogName.empty()) Store.OpenCatalog(true);
        Reposition(name);
        // Making a catalog changes neither which catalog is current nor its last label.
        CurrentCatalogName = current;
        LastCatalogedLabel = lastLabel;
        // The hold goes back together with the name, so that it again covers the catalog that is
        // current.
        CurrentCatalogHold().Hold(current);
    }
    dialog->Free();
    OptionsBtnClick();
}

bool CatalogTablesIn(const std::string& Folder, const std::string& Name) {
    // Keeps an empty or unusable name from being turned into file names.
    if (!IsValidCatalogName(Name)) return false;
    // One of the two tables is enough for a yes; a log on its own does not count as a catalog.
    for (const char* suffix : {"_SUM", "_CAT"}) {
        dbsql::TDbTable table;
        table.SetDatabaseName(Folder);
        table.SetTableName(Name + suffix);
        if (table.Exists()) return true;
    }
    return false;
}

namespace {

// "D:\APPS" becomes "D:\APPS\". An empty folder stays empty, as a lone backslash would mean the
// root of the current drive.
std::string WithBackslash(std::string Folder) {
    if (!Folder.empty() && Folder.back() != '\\') Folder += '\\';
    return Folder;
}

// Adds the folders directly inside Folder ("D:\KORVANE\") to Places, a bounded number of them.
void AddSubFolders(const std::string& Folder, std::vector<std::string>& Places) {
    constexpr int kMostFolders = 200;
    platform::WIN32_FIND_DATA data;
    // The pattern is simply put behind Folder, so Folder must end in a backslash.
    platform::HANDLE find = platform::FindFirstFile(Folder + "*", data, platform::FILE_ATTRIBUTE_DIRECTORY);
    if (find == platform::INVALID_HANDLE_VALUE) return;
    int seen = 0;
    do {
        // The entries "." and ".." lead back to the folder itself and to the one above it, so they
        // are left out.
        if ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0 && data.cFileName != "." &&
            data.cFileName != "..")
            Places.push_back(Folder + data.cFileName + "\\");
    } while (++seen < kMostFolders && platform::FindNextFile(find, data));
    platform::FindClose(find);
}

// Where the tables of a catalog lie when not in the catalog folder, among the places a user keeps
// them: the program's folder, the folder above the catalog folder and the folders beside it, then
// the root of each drive and the folders in it (a bounded number of each; a CD-ROM drive is not
// read, as it may wait for its disc); empty when none holds them.
std::string FolderHoldingCatalog(const std::string& Name) {
    const std::string current = WithBackslash(CatalogDataFolder);
    std::vector<std::string> places{WithBackslash(ProgramFolder)};
    // The search starts in front of the closing backslash. For "D:\APPS\DATA\" it starts at 11 and
    // finds the backslash at 7, so the parent is "D:\APPS\". For "D:\" it starts at 1 and finds
    // none, as a root has no folder above it.
    const size_t cut = current.find_last_of('\\', current.size() >= 2 ? current.size() - 2 : 0);
    if (cut != std::string::npos && cut + 1 < current.size()) {
        const std::string parent = current.substr(0, cut + 1);
        places.push_back(parent);
        AddSubFolders(parent, places);
    }
    // The current folder is passed over, as it also turns up among the subfolders of its parent
    // and the caller has already looked there. The first place that fits wins, so the order of
    // places is the order of preference.
    for (const std::string& place : places)
        if (!SameText(place, current) && CatalogTablesIn(place, Name)) return place;
    const uint32_t drives = platform::GetLogicalDrives();
    for (int d = 0; d < 26; ++d) {
        // Bit 0 stands for A:, bit 3 for D:, and so on; a clear bit means there is no such drive.
        if ((drives & (1u << d)) == 0) continue;
        const std::string root = std::string(1, char('A' + d)) + ":\\";
        const uint32_t type = platform::GetDriveType(root);
        if (type == platform::DRIVE_NO_ROOT_DIR || type == platform::DRIVE_CDROM) continue;
        // The list is made for one drive at a time, so the folders of later drives are not read
        // once a place is found.
        std::vector<std::string> onDrive{root};
        AddSubFolders(root, onDrive);
        for (const std::string& place : onDrive)
            if (!SameText(place, current) && CatalogTablesIn(place, Name)) return place;
    }
    return {};
}

}  // namespace

void TSelectCatalogForm::ShowOnlyCatalogsIn(const std::string& Folder) {
    // Folder is captured by value because the filter runs for the records long after this call has
    // returned.
    CfgTable2->SetOnFilterRecordValue([Folder](TDataSet* Set, bool& Accept) {
        Accept = CatalogTablesIn(Folder, Trim(Set->FieldByName("CatalogName")->AsString()));
    });
    CfgTable2->SetFilteredValue(true);
    GridHeader->SetCaption("Catalogs Found In " + Folder);
    // The cursor may stand on a record the filter now hides; this moves it to the first one that
    // is left.
    if (CfgTable2->Active()) CfgTable2->First();
}

void TSelectCatalogForm::SelectBtnClick() {
    const std::string name = PickedCatalogName();
    if (name.empty()) {
        ErrorBox(kNoCatalogs);
        return;
    }
    // A catalog whose tables lie elsewhere would be made anew, empty, in this folder.
    if (!CatalogTablesIn(CatalogDataFolder, name)) {
        ShowOnlyCatalogsIn(CatalogDataFolder);
        // Asked after the filter is on, so an empty table means that no defined catalog has its
        // tables in this folder. The answer picks the last sentence of the message.
        const bool others = CfgTable2->Active() && !CfgTable2->IsEmpty();
        // Where they are, where that is known, and how to reach them.
        const std::string holder = FolderHoldingCatalog(name);
        const std::string reach =
            holder.empty()
                ? "To Reach Them, Choose The Folder That Holds Them With \"Folder For Catalogs\" In "
                  "The \"Settings\" Menu."
                : "They Are In " + holder +
                      ": Choose That Folder With \"Folder For Catalogs\" In The "
                      "\"Settings\" Menu To Reach Them.";
        ErrorBox("The Tables Of The Catalog \"" + name +
                 "\" Are Not In The Folder Set For Your Catalog Data\r\n\r\n(" + CatalogDataFolder +
                 ")\r\n\r\n" + reach + "\r\n\r\n" +
                 (others ? "The Catalogs Found There Are Listed Now: Select One Of Them, Or Make A New One "
                           "With \"New Catalog\"."
                         : "No Catalog Was Found There: Make A New One With \"New Catalog\"."));
        // The dialog stays open on the shortened list, and the user can choose again.
        return;
    }
    // The name has to be set before OpenCatalog, which gets no name of its own. The last label is
    // read here while the cursor still stands on the picked record. A mere picker skips all this
    // and leaves the three untouched.
    if (MakeCurrent) {
        CurrentCatalogName = name;
        LastCatalogedLabel = Trim(CfgTable2->FieldByName("LastVolumeLabel")->AsString());
        Store.OpenCatalog(false);
    }
    // Says that a catalog was picked. Whether it also opened shows in CurrentCatalogName, which a
    // failed opening leaves empty.
    SetModalResult(mrOk);
}

void TSelectCatalogForm::DeleteBtnClick() {
    const std::string name = PickedCatalogName();
    if (name.empty()) {
        ErrorBox(kNoCatalogs);
        return;
    }
    if (RefusedReadOnly()) return;
    const std::string question =
        "Warning:  This Operation Cannot Be Undone.\rAre You Sure You Want To Delete The "
        "Catalog Named \"" +
        name + "\"?";
    // Every disk of the catalog goes on this answer: a stray Return keeps them.
    if (MessageDlg(question, mtConfirmation, {mbYes, mbNo}, 0, mbNo) != mrYes) return;
    // Held while it goes: another Korvane opening it meanwhile makes none of its tables anew.
    TCatalogHold hold(name);
    // Asked only after this program has its own hold, so that no other one can slip in between the
    // question and the work. The hold ends with the method, on each way out.
    if (CatalogHeldElsewhere(name)) {
        ErrorBox(CatalogOpenElsewhereText(name), false);
        return;
    }
    // The catalog goes whole or not at all: its tables move aside under names of the deletion's
    // own (a table another program has open will not move, and those moved before it come back),
    // then the record goes, then the tables. A deletion cut short is finished, or undone while the
    // record is there, by the clean-up of left-over work tables.
    const std::string aside = DeletedCatalogTable(name);
    // Lives until the method returns, so it covers the moves, the putting back and the final
    // deletion.
    TWorkTableMark mark(aside);
    dbsql::TDbTable& table = Store.DataTable;
    // Lists only the tables that really moved, so putBack touches nothing else. The pointers are
    // to the literals in kCatalogParts and stay valid.
    std::vector<const char*> moved;
    const auto putBack = [&] {
        for (const char* suffix : moved) {
            // Each table has its own try block, so that one that will not come back does not keep
            // the others from it.
            try {
                table.Close();
                PointTableAt(table, aside + suffix);
                table.RenameTable(name + suffix);
            } catch (const std::exception&) {
            }
        }
    };
    for (const TCatalogPart& part : kCatalogParts) {
        try {
            table.Close();
            PointTableAt(table, name + part.Suffix);
            // A catalog may lack one of the tables, for instance its log, and that does not stop
            // the deletion.
            if (!table.Exists()) continue;
            table.RenameTable(aside + part.Suffix);
            // Reached only after the renaming worked, so a table that failed to move is not among
            // those to be put back.
            moved.push_back(part.Suffix);
        } catch (const std::exception& e) {
            // Put back before the box is shown, as the box waits for the user and the catalog
            // should be whole again by then.
            putBack();
            ErrorBox(OpenElsewhere(e) ? CatalogOpenElsewhereText(name)
                                      : std::string(part.DeleteError) + "\r\n\r\n" + CatalogChangeReason(e),
                     false);
            return;
        }
    }
    try {
        // The turning point: until the record is gone each step is undone by putBack, and
        // afterwards only the moved tables remain to be cleared away.
        CfgTable2->Delete();
    } catch (const std::exception& e) {
        putBack();
        ErrorBox("Error Deleting Catalog Configuration Record.\r\n\r\n" + CatalogChangeReason(e), false);
        return;
    }
    // Without this the program would go on with a current catalog that no longer exists, and would
    // keep its hold on it.
    if (name == CurrentCatalogName) {
        CurrentCatalogName.clear();
        CurrentCatalogHold().Release();
    }
    // Tables that will not go now are the clean-up's (the catalog is gone whatever stays of them).
    for (const char* suffix : moved) {
        try {
            table.Close();
            PointTableAt(table, aside + suffix);
            table.DeleteTable();
        } catch (const std::exception&) {
        }
    }
}

void TSelectCatalogForm::RenameBtnClick() {
    const std::string oldName = PickedCatalogName();
    if (oldName.empty()) {
        ErrorBox(kNoCatalogs);
        return;
    }
    if (RefusedReadOnly()) return;
    auto* dialog = TCustomForm::Create<TRenameCatalogForm>(Application);
    dialog->OldCatalogName->SetCaption(oldName);
    if (dialog->ShowModal() != mrOk) {
        dialog->Free();
        return;
    }
    // The name is copied out before the dialog that holds it is freed.
    const std::string newName = dialog->TrimmedName();
    dialog->Free();
    // Both names held while the tables move: another Korvane opens neither half-way.
    TCatalogHold holdOld(oldName), holdNew(newName);
    // The new name is asked for as well, since another program may be at work under that name
    // without its record being there yet.
    for (const std::string& held : {oldName, newName})
        if (CatalogHeldElsewhere(held)) {
            ErrorBox(CatalogOpenElsewhereText(held), false);
            return;
        }
    // RenameTable is given the full path here, so the folder needs its closing backslash:
    // "D:\CATS" and NEW give "D:\CATS\NEW_SUM".
    std::string folder = CatalogDataFolder;
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    dbsql::TDbTable& table = Store.DataTable;
    // The renaming stops at the first failing step and puts back what it renamed, so that the
    // catalog stays whole under its old name.
    std::vector<const char*> renamed;
    // Runs over the tables renamed so far and swallows a failure for each on its own, so that the
    // rest still get their old names back.
    const auto renameBack = [&] {
        for (const char* suffix : renamed) {
            try {
                table.Close();
                table.SetDatabaseName(CatalogDataFolder);
                table.SetTableName(newName + suffix);
                table.RenameTable(folder + oldName + suffix);
            } catch (const std::exception&) {
            }
        }
    };
    for (const TCatalogPart& part : kCatalogParts) {
        try {
            table.Close();
            table.SetDatabaseName(CatalogDataFolder);
            table.SetTableName(oldName + part.Suffix);
            if (!table.Exists()) continue;
            table.RenameTable(folder + newName + part.Suffix);
            renamed.push_back(part.Suffix);
        } catch (const std::exception& e) {
            renameBack();
            ErrorBox(OpenElsewhere(e) ? CatalogOpenElsewhereText(oldName) : std::string(part.RenameError),
                     false);
            return;
        }
    }
    try {
        // The record comes last, when the tables already bear the new name; a record changed
        // earlier would point at tables that may fail to follow.
        CfgTable2->Edit();
        CfgTable2->FieldByName("CatalogName")->SetAsString(newName);
        CfgTable2->Post();
    } catch (const std::exception& e) {
        // Cancel ends the edit and drops the new name, so the record agrees with the tables that
        // renameBack returns to the old one.
        CfgTable2->Cancel();
        renameBack();
        ErrorBox(WithReason("Error Changing Catalog Name In Configuration Record.", e, ProgramFolder), false);
        return;
    }
    // The two local holds end with this method. For the current catalog the lasting hold therefore
    // has to move to the new name here.
    if (oldName == CurrentCatalogName) {
        CurrentCatalogName = newName;
        CurrentCatalogHold().Hold(newName);
    }
}

void TSelectCatalogForm::OptionsBtnClick() {
    const std::string name = PickedCatalogName();
    if (name.empty()) {
        ErrorBox(kNoCatalogs);
        return;
    }
    if (RefusedReadOnly()) return;
    auto* dialog = TCustomForm::Create<TCatalogOptionsForm>(Application);
    // The dialog edits the record through a table of its own, so the cursor of the grid's table is
    // not disturbed.
    dbsql::TDbTable& table = *dialog->Table;
    try {
        PointAtConfigs(table);
        table.Open();
        if (!FindCatalog(table, name)) {
            // Table and dialog are given up before the message is shown; each way out of this
            // method has to free the dialog itself.
            table.Close();
            dialog->Free();
            ErrorBox("Cannot Find Configuration Data For This Catalog");
            return;
        }
        // The edit starts before the dialog is shown, so a record that cannot be changed is
        // reported before the user has entered anything.
        table.Edit();
    } catch (const std::exception& e) {
        table.Close();
        dialog->Free();
        ErrorBox(WithReason("Error Retrieving Configuration Data For This Catalog", e, ProgramFolder));
        return;
    }
    dialog->CatalogPanel->SetCaption("Current Catalog = \"" + name + "\"");
    // An ending other than mrOk drops the edit begun above.
    if (dialog->ShowModal() != mrOk) table.Cancel();
    table.Close();
    // The grid reads through another table object, so it has to be refreshed to show what the
    // dialog changed.
    Reposition(name);
    dialog->Free();
}

void TSelectCatalogForm::ItemLengthBtnClick() {
    if (RefusedReadOnly()) return;
    const std::string name = PickedCatalogName();
    auto* dialog = TCustomForm::Create<TCatalogFSizeForm>(Application);
    dialog->Table->SetDatabaseName(CatalogDataFolder);
    dialog->Table->SetTableName(name + "_CAT");
    // Ties each configuration field to the label and the entry field that show it. The list is
    // used twice, for filling the dialog and for storing the result, so the two cannot disagree.
    const std::pair<const char*, std::pair<TLabel*, entry::TCtlPictureField*>> lengths[] = {
        {"FileNameFieldLength", {dialog->FileNameLengthLabel, dialog->FileNameLength}},
        {"FolderNameFieldLength", {dialog->FolderNameLengthLabel, dialog->FolderNameLength}},
        {"ArchiveIDFieldLength", {dialog->ArcIDLengthLabel, dialog->ArchiveIDLength}}};
    for (const auto& [field, controls] : lengths) {
        const int length = CfgTable2->Active() ? CfgTable2->FieldByName(field)->AsInteger() : 0;
        // Completes the caption: a length of 30 adds " 30):", so the label must come with its
        // bracket still open.
        controls.first->SetCaption(controls.first->Caption() + " " + std::to_string(length) + "):");
        controls.second->SetAsInteger(length);
    }
    dialog->StatPanel->SetCaption("Adjusting Sizes For Catalog \"" + name + "\"");
    // Runs before the dialog is shown; when it fails, the method ends without a change to the
    // record.
    if (!dialog->DetermineMinimumSizes()) {
        dialog->Free();
        return;
    }
    if (dialog->ShowModal() == mrOk) {
        try {
            // Only the lengths in the configuration record are written here; the catalog's own
            // table is not touched by this method.
            CfgTable2->Edit();
            for (const auto& [field, controls] : lengths)
                CfgTable2->FieldByName(field)->SetAsInteger(controls.second->GetAsInteger());
            CfgTable2->Post();
        } catch (const std::exception&) {
            // The record keeps its old lengths, which is why the message says that the settings
            // shown here will be wrong.
            CfgTable2->Cancel();
            ErrorBox(
                "Error Saving New Configuration Settings\rAlthough The Wrong Settings Will Show Here, The "
                "Catalog "
                "Should Be Okay\rUnless An Error Was Reported Prior To This Message.");
        }
    }
    dialog->Free();
}

void TSelectCatalogForm::DBGrid1DblClick() {
    if (!CfgTable2->Active() || CfgTable2->RecordCount() == 0) return;
    // Titles are in row 0 and records start at 1, so a double click on a title does not open the
    // marked catalog.
    if (DBGrid1->MouseCoord(FMouseX, FMouseY).Y < 1) return;  // the title row
    // Takes the same path as the button, so a double click gets the same checks and messages.
    SelectBtnClick();
}

void TSelectCatalogForm::DBGrid1MouseMove(int X, int Y) {
    FMouseX = X;
    FMouseY = Y;
}

void ShowSelectCatalogForm() {
    // The deleter calls Free, the way the other dialogs here are released, and it runs also when
    // ShowModal throws.
    const std::unique_ptr<TSelectCatalogForm, void (*)(TSelectCatalogForm*)> form(
        TCustomForm::Create<TSelectCatalogForm>(Application), [](TSelectCatalogForm* Form) { Form->Free(); });
    form->ShowModal();
}

}  // namespace catalog
