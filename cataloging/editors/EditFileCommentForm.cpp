/*
 * Builds and runs an editing form over the file entries of the current catalog, with a grid, bound
 * edit boxes and a navigator sharing one data set. Filter.Spec has to be filled before OpenTables,
 * because its mode decides which tables open and whether the view is filtered. The grab, zap, undo
 * and copy buttons post through InternalPostNow, which flags the post so that AfterPost stays on
 * the entry, while a post by the user moves on to the next one. AfterPost also records the posted
 * values for Grab Last, and AfterScroll withdraws the one-step undo when the view moves.
 */
#include "cataloging/editors/EditFileCommentForm.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include "catalog/CatalogStore.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/ProgressForm.h"
#include "cataloging/dialogs/FileNotFoundForm.h"
#include "cataloging/editors/CategoryForm.h"
#include "cataloging/editors/EditorParts.h"
#include "controls/entry/CtlDateEdit.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlDbTable.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Memo.h"
#include "framework/stdctrls/RadioButton.h"
#include "platform/Files.h"
#include "sysutil/UtSpawn.h"

namespace cataloging {

using namespace framework;

namespace {

const char* const kFileCommentBufferFull =
    "An Internal Buffer Has Completely Filled.\r\n\r\n"
    "Changing A Category Or Comment Could Result In That File Entry \"Disappearing\" From This List.\r\n\r\n"
    "Don't Worry... No Data Loss Has Occurred.  It Might Be Better To Exit This Editor And Then Come Back.";

// The grid's columns in order, with their design widths (0: hidden) and headings.
struct TFileCommentColumn {
    const char* Field;
    int Width;
    const char* Heading;
};
// Every name here must be a field that OpenTables creates, because it looks each one up to set the
// heading. The raw Attribute and Comment columns are hidden, and the calculated AttributeStr and
// CommentStr show their readable forms instead.
constexpr TFileCommentColumn kFileCommentColumns[] = {{"FileName", 70, "FileName"},
                                                      {"VolumeLabel", 100, "Volume Label"},
                                                      {"FolderName", 70, "Folder Name"},
                                                      {"ArchiveID", 70, "Archive ID"},
                                                      {"FileSize", 80, "File Size"},
                                                      {"DateModified", 76, "Date Modified"},
                                                      {"TimeModified", 76, "Time Modified"},
                                                      {"Attribute", 0, "Attribute"},
                                                      {"AttributeStr", 50, "Attribute"},
                                                      {"CategoryCode", 76, "Category Code"},
                                                      {"Comment", 0, "Comment"},
                                                      {"Tag", 0, "Tag"},
                                                      {"CommentStr", 250, "Comment"}};
// Only fields stored in the catalog table belong here. AttributeStr and CommentStr are calculated,
// so OpenTables adds them separately.
const char* const kFileCommentStoredFields[] = {"FileName",     "VolumeLabel",  "FolderName",   "ArchiveID",
                                                "FileSize",     "DateModified", "TimeModified", "Attribute",
                                                "CategoryCode", "Comment",      "Tag"};

// Gives null for a field that has no column. The callers in this form use the result at once, so
// they may pass only names listed in kFileCommentColumns.
grid::TCtlDbTableColumn* FileCommentColumn(grid::TCtlDbTable& Grid, const std::string& Field) {
    for (int32_t i = 0; i < Grid.Columns().Count(); ++i)
        if (Grid.Columns().Column(i)->DataField() == Field) return Grid.Columns().Column(i);
    return nullptr;
}

// The width of 240 is a starting value; LayoutControls later stretches the file name, folder and
// archive boxes with the form, while the size, date and time boxes keep it.
TDBEdit* NewReadOnlyBox(TForm& Form, const char* Name, TDataSource* Source, const char* Field, int Top) {
    auto* box = NewComponent<TDBEdit>(&Form);
    box->SetName(Name);
    box->SetParent(&Form);
    box->SetBounds(300, Top, 240, 23);
    box->SetDataSource(Source);
    box->SetDataField(Field);
    box->SetReadOnly(true);
    return box;
}

}  // namespace

TEditFileCommentForm::TEditFileCommentForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("EditFileCommentForm");
    SetCaption("Edit File Comments");
    Position = poScreenCenter;
    SetClientSize(780, 560);
    Constraints().SetMinWidth(640);
    Constraints().SetMinHeight(430);

    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TEditFileCommentForm");

    auto table = [this](const char* Name) {
        auto* t = NewComponent<dbsql::TDbTable>(this);
        t->SetName(Name);
        return t;
    };
    CatalogTable = table("CatalogTable");
    CategoryTable = table("CategoryTable");
    ImportCmtPtrs = table("ImportCmtPtrs");
    SummaryTable = table("SummaryTable");
    CatalogSource = NewComponent<TDataSource>(this);
    CatalogSource->SetDataSet(CatalogTable);
    CategorySource = NewComponent<TDataSource>(this);
    CategorySource->SetDataSet(CategoryTable);
    // The filter object decides on each record, but it is consulted only when OpenTables has
    // turned filtering on, which it does for every mode except cefAll.
    CatalogTable->SetOnFilterRecordValue(
        [this](TDataSet* Set, bool& Accept) { Accept = Filter.Accepts(*Set); });
    CatalogTable->BeforePost = [this](TDataSet*) { BeforePost(); };
    CatalogTable->AfterPost = [this](TDataSet*) { AfterPost(); };
    CatalogTable->AfterScroll = [this](TDataSet*) { AfterScroll(); };
    // Both strings are derived from stored fields and never saved. The comment is cut to its first
    // line and then to 50 characters, the size that OpenTables gives the CommentStr field.
    CatalogTable->OnCalcFields = [this](TDataSet*) {
        CatalogTable->FieldByName("AttributeStr")
            ->SetAsString(
                catalog::EntryAttributeLetters(CatalogTable->FieldByName("Attribute")->AsInteger()));
        CatalogTable->FieldByName("CommentStr")
            ->SetAsString(
                catalog::CommentFirstLine(CatalogTable->FieldByName("Comment")->AsString()).substr(0, 50));
    };
    // Tells the filter whether a Tag is listed in the import's table. While that table is closed
    // the answer is false for every tag, so the table must be open before an import view reads its
    // records.
    Filter.ImportListed = [this](int32_t Tag) {
        return ImportCmtPtrs->Active() && ImportCmtPtrs->FindKey({Variant(Tag)});
    };

    Table = NewComponent<grid::TCtlDbTable>(this);
    Table->SetName("Table");
    Table->SetParent(this);
    Table->SetBounds(4, 4, 772, 240);
    Table->SetOptions(Table->Options() & ~grid::CtlDbOption(grid::dtoShowIndicators));
    Table->SetDataSource(CatalogSource);
    // Empties the column list first, so that the grid holds just the columns of
    // kFileCommentColumns, in that order.
    Table->Columns().Clear();
    for (const TFileCommentColumn& c : kFileCommentColumns) {
        auto* column = new grid::TCtlDbTableColumn(Table);
        column->SetDataField(c.Field);
        // A design width of 0 means hidden, but the column still gets a usable width of 60 in case
        // it is unhidden later.
        column->SetWidth(c.Width > 0 ? c.Width : 60);
        column->SetHidden(c.Width == 0);
        Table->Columns().Append(column);
    }
    // An invisible label that lends its canvas to EditorTextWidth when CalculateColumnWidths
    // measures text.
    MeasureLabel = catalog::NewLabel(*this, *this, "MeasureLabel", 0, 0, 10, "");
    MeasureLabel->SetVisible(false);
    Table->OnDblClick = [this](TObject*) {
        if (!CatalogTable->IsEmpty()) OpenFile();
    };

    catalog::NewLabel(*this, *this, "CategoryLabel", 4, 252, 90, "Category");
    CategoryCode = NewComponent<TDBEdit>(this);
    CategoryCode->SetName("CategoryCode");
    CategoryCode->SetParent(this);
    CategoryCode->SetBounds(96, 250, 70, 23);
    CategoryCode->SetCharCase(ecUpperCase);
    CategoryCode->SetDataSource(CatalogSource);
    CategoryCode->SetDataField("CategoryCode");
    CategoryBtn = NewEditorButton(*this, "CategoryBtn", "...", 168, 250, 24, [this] { CategoryBtnClick(); });
    CategoryBtn->Hint = "Select From A List";
    CategoryDescription = NewComponent<TDBText>(this);
    CategoryDescription->SetName("CategoryDescription");
    CategoryDescription->SetParent(this);
    CategoryDescription->SetBounds(196, 252, 100, 19);
    CategoryDescription->SetDataSource(CatalogSource);
    CategoryDescription->SetDataField("CategoryDescription");
    CommentMemo = NewComponent<TDBMemo>(this);
    CommentMemo->SetName("CommentMemo");
    CommentMemo->SetParent(this);
    CommentMemo->SetBounds(4, 278, 290, 110);
    CommentMemo->SetDataSource(CatalogSource);
    CommentMemo->SetDataField("Comment");

    FileNameBox = NewReadOnlyBox(*this, "FileNameBox", CatalogSource, "FileName", 250);
    FolderNameBox = NewReadOnlyBox(*this, "FolderNameBox", CatalogSource, "FolderName", 276);
    ArchiveIDBox = NewReadOnlyBox(*this, "ArchiveIDBox", CatalogSource, "ArchiveID", 302);
    FileSizeBox = NewReadOnlyBox(*this, "FileSizeBox", CatalogSource, "FileSize", 328);
    DateBox = NewReadOnlyBox(*this, "DateBox", CatalogSource, "DateModified", 354);
    TimeBox = NewReadOnlyBox(*this, "TimeBox", CatalogSource, "TimeModified", 380);
    AttributeLabel = catalog::NewLabel(*this, *this, "AttributeLabel", 550, 357, 60, "Attribute");
    AttributeBox = NewComponent<TEdit>(this);
    AttributeBox->SetName("AttributeBox");
    AttributeBox->SetParent(this);
    AttributeBox->SetBounds(610, 354, 60, 23);
    AttributeBox->SetReadOnly(true);

    Navigator = NewComponent<TDBNavigator>(this);
    Navigator->SetName("Navigator");
    Navigator->SetParent(this);
    Navigator->SetBounds(4, 420, 300, 25);
    Navigator->SetDataSource(CatalogSource);
    // The mask has no insert or delete button: entries are edited here, and the navigator offers
    // no way to add or remove them.
    Navigator->SetVisibleButtons((1u << nbFirst) | (1u << nbPrior) | (1u << nbNext) | (1u << nbLast) |
                                 (1u << nbEdit) | (1u << nbPost) | (1u << nbCancel) | (1u << nbRefresh));
    GrabAboveBtn =
        NewEditorButton(*this, "GrabAboveBtn", "Grab &Above", 4, 450, 96, [this] { GrabAboveClick(); });
    GrabBelowBtn =
        NewEditorButton(*this, "GrabBelowBtn", "Grab &Below", 103, 450, 96, [this] { GrabBelowClick(); });
    GrabLastBtn =
        NewEditorButton(*this, "GrabLastBtn", "Grab &Last", 202, 450, 96, [this] { GrabLastClick(); });
    ZapBtn = NewEditorButton(*this, "ZapBtn", "&Zap Category+Comment", 4, 480, 160, [this] { ZapClick(); });
    UndoZapBtn = NewEditorButton(*this, "UndoZapBtn", "&Undo Zap", 168, 480, 90, [this] { UndoZapClick(); });
    // There is nothing to undo until ZapClick has saved an entry's values.
    UndoZapBtn->SetEnabled(false);
    CopyToBlankBtn = NewEditorButton(*this, "CopyToBlankBtn", "Copy To &Blank", 262, 480, 110,
                                     [this] { CopyToBlankClick(); });
    OpenBtn = NewEditorButton(*this, "OpenBtn", "&Open", 376, 480, 80, [this] {
        if (!CatalogTable->IsEmpty()) OpenFile();
    });
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 314, 450, &HelpContext);
    CloseBtn = NewEditorButton(*this, "CloseBtn", "&Close", 420, 420, 90, [this] { CloseBtnClick(); });
    CloseBtn->Cancel = true;

    auto check = [this](const char* Name, const char* Caption, int Top, bool Checked) {
        auto* c = NewComponent<TCheckBox>(this);
        c->SetName(Name);
        c->SetParent(this);
        c->SetBounds(450, Top, 210, 19);
        c->SetCaption(Caption);
        c->SetChecked(Checked);
        // All four boxes share this handler, including AdvanceCheck, for which it merely sets the
        // columns to the state they already have.
        c->OnClick = [this](TObject*) { ApplyColumnChoices(); };
        return c;
    };
    AdvanceCheck = check("AdvanceCheck", "Grab Above or Last Advances", 412, true);
    ShowFolderCheck = check("ShowFolderCheck", "Show Folder Name", 434, true);
    ShowArchiveCheck = check("ShowArchiveCheck", "Show Archive ID", 456, true);
    ShowDateTimeCheck = check("ShowDateTimeCheck", "Show Date/Time", 478, true);
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TEditFileCommentForm");
    // These lines pair a component's name with its property, so they must match the names given to
    // the check boxes above. Renaming a box means changing its line here too.
    ComponentState->StoredProperties().SetText(
        "AdvanceCheck.Checked\r\nShowFolderCheck.Checked\r\nShowArchiveCheck.Checked\r\nShowDateTimeCheck."
        "Checked");

    SearchLabel = catalog::NewLabel(*this, *this, "SearchLabel", 450, 508, 100, "Filename Search:");
    SearchBox = NewComponent<TEdit>(this);
    SearchBox->SetName("SearchBox");
    SearchBox->SetParent(this);
    SearchBox->SetBounds(560, 505, 180, 23);
    SearchBox->SetCharCase(ecUpperCase);
    SearchBox->OnChange = [this](TObject*) { SearchChange(); };

    Spawner = NewComponent<sysutil::TUtSpawnApplication>(this);
    Spawner->SetName("Spawner");
    Spawner->SetNotifyWhenDone(false);
    Spawner->OnSpawnError = [this](TObject*, uint16_t Error) {
        catalog::ErrorBox("Error #" + std::to_string(Error) +
                          " Occurred While Attempting To Open The Selected File: " +
                          sysutil::SpawnErrorReason(Error, Spawner->FileName()));
    };
    Spawner->OnTimeOut = [](TObject*) {
        catalog::ErrorBox("An Timeout Error Occurred While Attempting To Open The Selected File");
    };
    // The default launcher starts the file through the spawner. Nothing here waits for the program
    // to end, so the returned process handle is closed straight away; a null handle means there is
    // nothing to close.
    Launch = [this](const std::string& Path) {
        Spawner->SetFileName(Path);
        Spawner->SetSpawnCommand(sysutil::scOpen);
        if (platform::HPROCESS p = Spawner->Execute()) platform::CloseProcessHandle(p);
    };
}

TEditFileCommentForm::~TEditFileCommentForm() = default;

// Opens the lookup and import tables before the catalog, because the catalog's CategoryDescription
// field looks into CategoryTable and the filter may ask ImportCmtPtrs about records as soon as the
// catalog opens. Each table is closed first, so the method can be called again for another catalog
// or mode.
void TEditFileCommentForm::OpenTables() {
    CategoryTable->Close();
    CategoryTable->SetDatabaseName(catalog::ProgramFolder);
    CategoryTable->SetTableName("Categories");
    CategoryTable->Open();
    if (Filter.Spec.FilterMode == cefImported) {
        ImportCmtPtrs->Close();
        ImportCmtPtrs->SetDatabaseName(catalog::ProgramFolder);
        ImportCmtPtrs->SetTableName("ImportCmtPtrs");
        ImportCmtPtrs->Open();
    }
    CatalogTable->Close();
    CatalogTable->SetDatabaseName(catalog::CatalogDataFolder);
    CatalogTable->SetTableName(catalog::CurrentCatalogName + "_CAT");
    // The field objects are made once and kept when the table is reopened. FieldDefs.Update has to
    // come first, since the fields take their type and size from those definitions.
    if (CatalogTable->Fields.Count() == 0) {
        CatalogTable->FieldDefs.Update();
        AddCatalogEntryFields(*CatalogTable, kFileCommentStoredFields, CategoryTable);
        CatalogTable->AddField<TStringField>("AttributeStr", fkCalculated, 8);
        CatalogTable->AddField<TStringField>("CommentStr", fkCalculated, 50);
        for (const TFileCommentColumn& c : kFileCommentColumns)
            CatalogTable->FieldByName(c.Field)->SetDisplayLabel(c.Heading);
        CatalogTable->FieldByName("FileSize")->DisplayFormat = "###,###,###,###";
    }
    // The keywords are reset and the filter switched before Open, so that the first records read
    // are already judged by the current Spec.
    Filter.ResetKeywords();
    CatalogTable->SetFilteredValue(Filter.Spec.FilterMode != cefAll);
    CatalogTable->Open();
}

// Walks the whole view to find the widest text of three columns and widens those that need it. The
// catalog table must be open. Cancelling stops the walk, and the widths found so far are still
// applied.
void TEditFileCommentForm::CalculateColumnWidths() {
    TEditorProgress progress("Calculating Column Sizes For Comment Editor");
    static const char* const measured[] = {"FileName", "FolderName", "ArchiveID"};
    int widest[3] = {0, 0, 0};
    try {
        // Keeps the divisor of the percentage at 1 or more. Multiplying before dividing keeps the
        // integer result useful: entry 50 of 200 gives 5000 / 200 = 25.
        const int total = std::max(1, CatalogTable->RecordCount());
        int count = 0;
        // Keeps the bound controls from following every step of the walk. Both the normal path and
        // the handler must enable them again, or the form would stop showing the current entry.
        CatalogTable->DisableControls();
        CatalogTable->First();
        while (!CatalogTable->Eof()) {
            if (TEditorProgress::Cancelled()) break;
            for (int i = 0; i < 3; ++i)
                widest[i] =
                    std::max(widest[i], EditorTextWidth(*MeasureLabel, *Table,
                                                        CatalogTable->FieldByName(measured[i])->AsString()));
            TEditorProgress::Show(++count * 100 / total);
            CatalogTable->Next();
        }
        CatalogTable->First();
        CatalogTable->EnableControls();
    } catch (...) {
        CatalogTable->EnableControls();
        throw;
    }
    // A text of 64 plus the margin of 6 just fills the design width of 70, so narrower columns are
    // left alone. A widest text of 90 makes the column 96.
    for (int i = 0; i < 3; ++i)
        if (widest[i] > 64) FileCommentColumn(*Table, measured[i])->SetWidth(widest[i] + 6);
}

// Starts each showing with no last values, no kept entries and the buffer message ready to appear
// again. ApplyColumnChoices is called here because the grid must match the check boxes before
// anyone clicks one.
void TEditFileCommentForm::DoShow() {
    FLastComment.clear();
    FLastCategory.clear();
    Filter.ClearKept();
    FBufferFullShown = false;
    FShown = true;
    ApplyColumnChoices();
    LayoutControls();
    TForm::DoShow();
}

void TEditFileCommentForm::DoClose(TCloseAction& Action) {
    TForm::DoClose(Action);
    // Mirrors OpenTables, which opens this table only in the import view.
    if (Filter.Spec.FilterMode == cefImported) ImportCmtPtrs->Close();
}

void TEditFileCommentForm::Resize() {
    TForm::Resize();
    // A resize can arrive before the form is shown, even while the constructor is still creating
    // controls whose pointers have no initial value. The layout therefore waits for DoShow.
    if (FShown) LayoutControls();
}

// Spreads the lower controls over the form's width. With w = 800 the navigator gets lround(453 *
// 0.7645) = 346, Help and Close get 800 - 346 - 347 = 107 each, and the check boxes start at 346 +
// 10 + 107 + 8 = 471.
void TEditFileCommentForm::LayoutControls() {
    const int w = Width();
    for (TDBEdit* box : {FileNameBox, FolderNameBox, ArchiveIDBox}) box->SetWidth(w - 399);
    const int nav = static_cast<int>(std::lround((w - 347) * 0.7645));
    Navigator->SetWidth(nav);
    for (TBitBtn* b : {HelpBtn, CloseBtn}) b->SetWidth(w - nav - 347);
    HelpBtn->SetLeft(nav + 10);
    CloseBtn->SetLeft(nav + 10);
    const int third = (nav - 6) / 3;
    GrabAboveBtn->SetBounds(Navigator->Left(), GrabAboveBtn->Top(), third, GrabAboveBtn->Height());
    GrabBelowBtn->SetBounds(Navigator->Left() + third + 3, GrabBelowBtn->Top(), third,
                            GrabBelowBtn->Height());
    // The last button takes what the integer division leaves over, so the row ends level with the
    // navigator: nav = 346 gives two buttons of 113 and one of 346 - 226 - 6 = 114, with two gaps
    // of 3.
    GrabLastBtn->SetBounds(Navigator->Left() + 2 * third + 6, GrabLastBtn->Top(), nav - 2 * third - 6,
                           GrabLastBtn->Height());
    // The check boxes and the search box keep to the right of Close.
    const int right = std::max(nav + 10 + (w - nav - 347) + 8, w - 330);
    for (TControl* c : std::initializer_list<TControl*>{AdvanceCheck, ShowFolderCheck, ShowArchiveCheck,
                                                        ShowDateTimeCheck, SearchLabel})
        c->SetLeft(right);
    SearchBox->SetLeft(right + 110);
    AttributeLabel->SetVisible(w > 705);
    AttributeBox->SetVisible(w > 705);
}

void TEditFileCommentForm::ApplyColumnChoices() {
    FileCommentColumn(*Table, "FolderName")->SetHidden(!ShowFolderCheck->Checked());
    FileCommentColumn(*Table, "ArchiveID")->SetHidden(!ShowArchiveCheck->Checked());
    FileCommentColumn(*Table, "DateModified")->SetHidden(!ShowDateTimeCheck->Checked());
    FileCommentColumn(*Table, "TimeModified")->SetHidden(!ShowDateTimeCheck->Checked());
}

// Registers the entry's Tag with the filter before the new values are stored, since an edited
// entry may no longer meet the view's criteria and could otherwise drop out of the list. The
// buffer message appears at most once per showing.
void TEditFileCommentForm::BeforePost() {
    if (!Filter.KeepsPostedEntries()) return;
    if (Filter.Keep(CatalogTable->FieldByName("Tag")->AsInteger()) && !FBufferFullShown) {
        FBufferFullShown = true;
        MessageDlg(kFileCommentBufferFull, mtInformation, {mbOK}, 0);
    }
}

// Runs after posts by the user and by the buttons alike, so the last values always come from the
// entry just posted. After a zap they are therefore blank, and Grab Last writes nothing until
// other values are posted or grabbed.
void TEditFileCommentForm::AfterPost() {
    FLastComment = CatalogTable->FieldByName("Comment")->AsString();
    FLastCategory = CatalogTable->FieldByName("CategoryCode")->AsString();
    // Moving on suits a user typing comments one after another. The buttons do their own moving,
    // and a second step here would make them skip entries.
    if (!FInternalPost) CatalogTable->Next();
}

// The saved undo values belong to the entry that was zapped, so undo is switched off once the view
// moves; otherwise they could be written into a different entry.
void TEditFileCommentForm::AfterScroll() {
    UndoZapBtn->SetEnabled(false);
    // AttributeBox is a plain edit box not bound to the data set, so it has to be refreshed by
    // hand, and cleared when no entry is current.
    AttributeBox->SetText(
        CatalogTable->Active() && !CatalogTable->IsEmpty()
            ? catalog::EntryAttributeLetters(CatalogTable->FieldByName("Attribute")->AsInteger())
            : std::string());
    // The search box keeps the focus while the user types a name into it.
    if (!FSearching && CategoryCode->CanFocus()) CategoryCode->SetFocus();
}

// Posts with FInternalPost set so that AfterPost does not advance. The flag is cleared on failure
// as well, or later posts by the user would stop moving to the next entry.
void TEditFileCommentForm::InternalPostNow() {
    FInternalPost = true;
    try {
        CatalogTable->Post();
    } catch (...) {
        FInternalPost = false;
        throw;
    }
    FInternalPost = false;
}

// A blank value leaves the entry's own value in place: a comment of "Letter" with a blank category
// changes the comment and keeps the old category. Callers may pass FLastComment and FLastCategory,
// which AfterPost overwrites during the post, so the parameters must not be read after
// InternalPostNow.
bool TEditFileCommentForm::WriteValues(const std::string& Comment, const std::string& Category) {
    const bool comment = !Trim(Comment).empty(), category = !Trim(Category).empty();
    if (!comment && !category) return false;
    CatalogTable->Edit();
    if (comment) CatalogTable->FieldByName("Comment")->SetAsString(Comment);
    if (category) CatalogTable->FieldByName("CategoryCode")->SetAsString(Category);
    InternalPostNow();
    return true;
}

// Steps to the neighbour, remembers its values and steps back before writing. MoveBy returns 0
// when there is no neighbour on that side, and then nothing changes.
void TEditFileCommentForm::Grab(bool Above) {
    if (CatalogTable->MoveBy(Above ? -1 : 1) == 0) return;
    FLastComment = CatalogTable->FieldByName("Comment")->AsString();
    FLastCategory = CatalogTable->FieldByName("CategoryCode")->AsString();
    CatalogTable->MoveBy(Above ? 1 : -1);
    // Only a grab from above advances. After a grab from below, the next entry is the one just
    // copied from, so advancing would gain nothing.
    if (WriteValues(FLastComment, FLastCategory) && Above && AdvanceCheck->Checked()) CatalogTable->Next();
}

void TEditFileCommentForm::GrabAboveClick() {
    Grab(true);
}
void TEditFileCommentForm::GrabBelowClick() {
    Grab(false);
}

void TEditFileCommentForm::GrabLastClick() {
    if (CatalogTable->IsEmpty()) return;
    if (WriteValues(FLastComment, FLastCategory) && AdvanceCheck->Checked()) CatalogTable->Next();
}

void TEditFileCommentForm::ZapClick() {
    if (CatalogTable->IsEmpty()) return;
    const std::string comment = CatalogTable->FieldByName("Comment")->AsString();
    const std::string category = CatalogTable->FieldByName("CategoryCode")->AsString();
    // An entry that is already blank is left before the undo values are touched.
    if (Trim(comment).empty() && Trim(category).empty()) return;
    FUndoComment = comment;
    FUndoCategory = category.substr(0, 6);
    CatalogTable->Edit();
    CatalogTable->FieldByName("Comment")->SetAsString("");
    CatalogTable->FieldByName("CategoryCode")->SetAsString("");
    InternalPostNow();
    // Enabled only after the post, so that a scroll caused by posting cannot switch the button off
    // again.
    UndoZapBtn->SetEnabled(true);
}

// Writes both saved values back, even a blank one, unlike WriteValues. Switching the button off
// afterwards makes this a single step.
void TEditFileCommentForm::UndoZapClick() {
    if (!UndoZapBtn->Enabled() || CatalogTable->IsEmpty()) return;
    CatalogTable->Edit();
    CatalogTable->FieldByName("Comment")->SetAsString(FUndoComment);
    CatalogTable->FieldByName("CategoryCode")->SetAsString(FUndoCategory);
    InternalPostNow();
    UndoZapBtn->SetEnabled(false);
}

// Copies the current entry's values into every entry of the view whose comment and category are
// both blank; one with only a category is passed over. The values are held in locals because the
// fields change as the walk moves.
void TEditFileCommentForm::CopyToBlankClick() {
    if (CatalogTable->IsEmpty()) return;
    const std::string comment = CatalogTable->FieldByName("Comment")->AsString();
    const std::string category = CatalogTable->FieldByName("CategoryCode")->AsString();
    if (Trim(comment).empty() && Trim(category).empty()) return;
    FUndoComment = comment;
    FUndoCategory = category;
    const TBookmark here = CatalogTable->GetBookmark();
    TEditorHourglass hourglass;
    CatalogTable->DisableControls();
    try {
        CatalogTable->First();
        while (!CatalogTable->Eof()) {
            if (Trim(CatalogTable->FieldByName("Comment")->AsString()).empty() &&
                Trim(CatalogTable->FieldByName("CategoryCode")->AsString()).empty()) {
                CatalogTable->Edit();
                CatalogTable->FieldByName("Comment")->SetAsString(comment);
                CatalogTable->FieldByName("CategoryCode")->SetAsString(category);
                // An ordinary post would advance by itself, and the Next below would then skip an
                // entry: after filling entry 1 the walk would go on at entry 3.
                InternalPostNow();
            }
            Application->ProcessMessages();
            CatalogTable->Next();
        }
    } catch (const std::exception&) {
        // An error ends the walk, and entries posted before it keep their new values. The
        // half-written one is cancelled so that the table is out of edit state before the bookmark
        // is restored.
        if (CatalogTable->State() == dsEdit) CatalogTable->Cancel();
    }
    try {
        CatalogTable->GotoBookmark(here);
    } catch (const std::exception&) {
    }
    CatalogTable->EnableControls();
    Table->Invalidate();
}

void TEditFileCommentForm::CategoryBtnClick() {
    if (CatalogTable->IsEmpty()) {
        catalog::ErrorBox("No File Entry Selected", false);
        return;
    }
    auto* picker = TCustomForm::Create<TCategoryForm>(Application);
    try {
        // The code is read while the picker still exists, from the row its table stands on. The
        // entry is left in edit state, not posted, so the user can go on to the comment and then
        // post or cancel both together.
        if (picker->ShowModal() == mrOk) {
            const std::string code = picker->CategoryTable->FieldByName("Code")->AsString();
            CatalogTable->Edit();
            CatalogTable->FieldByName("CategoryCode")->SetAsString(code);
            if (CommentMemo->CanFocus()) CommentMemo->SetFocus();
        }
    } catch (...) {
        picker->Free();
        throw;
    }
    picker->Free();
}

// Searches only when the text has grown, so deleting characters does not move the view. Going from
// "AB" to "ABC" searches, going back to "AB" is merely remembered, and "ABD" then searches again.
void TEditFileCommentForm::SearchChange() {
    const std::string text = SearchBox->Text();
    if (text.size() > FLastSearch.size() && CatalogTable->Active()) {
        // Tells AfterScroll to leave the focus in the search box; otherwise the next key typed
        // would land in the category field.
        FSearching = true;
        try {
            CatalogTable->FindNearest({Variant(text)});
        } catch (...) {
            FSearching = false;
            throw;
        }
        FSearching = false;
    }
    FLastSearch = text;
}

void TEditFileCommentForm::CloseBtnClick() {
    const TDataSetState state = CatalogTable->State();
    // Only an entry still being edited needs the question. Answering No keeps both the form and
    // the unsaved text.
    if (state == dsEdit || state == dsInsert) {
        if (MessageDlg(LoseChangesText, mtConfirmation, {mbYes, mbNo}, 0) != mrYes) return;
        CatalogTable->Cancel();
    }
    SetModalResult(mrCancel);
    Close();
}

// Finds out from the summary table which drive and volume the entry was catalogued from, then
// looks for the file there. Entries inside an archive are refused, as there is no separate file to
// open.
void TEditFileCommentForm::OpenFile() {
    if (!Trim(CatalogTable->FieldByName("ArchiveID")->AsString()).empty()) {
        catalog::ErrorBox(
            "Korvane Does Not Presently Have The Ability To Open A File Inside Of An Archive File");
        return;
    }
    // These defaults stand when the volume has no summary row or the table cannot be read.
    // Otherwise the first character of CatalogedFrom gives the drive, so "D:\DOCS" gives 'D'.
    char drive = 'A';
    std::string volume = kUnknownVolumeLabel;
    const std::string label = CatalogTable->FieldByName("VolumeLabel")->AsString();
    try {
        SummaryTable->Close();
        SummaryTable->SetDatabaseName(catalog::CatalogDataFolder);
        SummaryTable->SetTableName(catalog::CurrentCatalogName + "_SUM");
        SummaryTable->Open();
        if (SummaryTable->Locate("CatalogVolumeLabel", Variant(label), 0)) {
            const std::string from = SummaryTable->FieldByName("CatalogedFrom")->AsString();
            if (!from.empty()) drive = from[0];
            volume = SummaryTable->FieldByName("CatalogVolumeLabel")->AsString();
        }
        SummaryTable->Close();
    } catch (const std::exception&) {
        SummaryTable->Close();
    }
    const std::string path = LocateCatalogedFile(drive, CatalogTable->FieldByName("FolderName")->AsString(),
                                                 CatalogTable->FieldByName("FileName")->AsString(), volume);
    // An empty path means no file was found to open.
    if (!path.empty() && Launch) Launch(path);
}

}  // namespace cataloging
