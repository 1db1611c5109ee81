/*
 * Defines the layouts of the two profile tables, a form base that keeps profiles in one of them,
 * and a modal text viewer. The constructor makes the table and its data source, and the Build
 * methods, meant for a derived form to call, bind controls to that source before the window is
 * used. DoShow opens the table in the program folder, making it with one default record if it is
 * absent, and DoClose drops unposted edits. The grid, navigator, fields and Profile getters all
 * work on the same current record, so a getter sees what the controls have put there.
 */
#include "tools/import/ImportProfileForm.h"

#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "controls/entry/CtlAttachedButton.h"
#include "controls/entry/CtlSpinner.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlDbPictureField.h"
#include "controls/grid/CtlDbTable.h"
#include "controls/grid/CtlTextViewer.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Exception.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Label.h"

namespace tools {

using namespace framework;

namespace {

// Both tables share the first five fields and a unique primary index on the profile name. That
// index is what makes a second profile of the same name fail on posting, which the OnPostError
// handler then reports.
catalog::TTableSchema ImportProfileSchema(const char* Name, bool Comments) {
    catalog::TTableSchema schema{Name,
                                 {{"ProfileName", ftString, 20, true},
                                  {"ImportFrom", ftString, 250},
                                  {"SkipLines", ftInteger},
                                  {"FNStartCol", ftInteger},
                                  {"FNEndCol", ftInteger}},
                                 {{"", "ProfileName", ixPrimary | ixUnique}}};
    // Each item becomes a pair of integer fields, so "Fld" gives FldStartCol and FldEndCol. With
    // the shared fields this makes 14 fields for comments, CmtProcCriteria included, and 21 for
    // file entries.
    const std::vector<const char*> items =
        Comments
            ? std::vector<const char*>{"VL", "Fld", "Arc", "Cmt"}
            : std::vector<const char*>{"Fld", "Arc", "FSize", "FDate", "FTime", "FAttr", "FCatCode", "Cmt"};
    for (const char* item : items) {
        schema.Fields.push_back({std::string(item) + "StartCol", ftInteger});
        schema.Fields.push_back({std::string(item) + "EndCol", ftInteger});
    }
    if (Comments) schema.Fields.push_back({"CmtProcCriteria", ftString, 18});
    return schema;
}

// The table name alone tells the two kinds apart, so this literal has to stay equal to the one in
// CommentImportProfilesSchema. If they differed, new comment profiles would lack their comment
// columns and criterion.
bool ImportIsCommentProfile(const catalog::TTableSchema& Schema) {
    return Schema.TableName == "CIProfiles";
}

// Fills the current record of Table with a new profile's values.
void FillImportProfileDefaults(TDataSet& Table, const catalog::TTableSchema& Schema) {
    const bool comments = ImportIsCommentProfile(Schema);
    // Zeros go in first, as a starting column of 0 means that the item is not in the file. The
    // lines below then overwrite the few columns that have a default, so this loop cannot move
    // after them.
    for (const catalog::TFieldSchema& field : Schema.Fields)
        if (field.Kind == ftInteger) Table.FieldByName(field.Name)->SetAsInteger(0);
    // The name must not be blank: DoShow posts the first record just as it is filled here, and
    // ProfileTableBeforePost stops a blank name.
    Table.FieldByName("ProfileName")->SetAsString("DEFAULT");
    Table.FieldByName("ImportFrom")->SetAsString("");
    Table.FieldByName("FNStartCol")->SetAsInteger(1);
    Table.FieldByName("FNEndCol")->SetAsInteger(16);
    // The comment starts at column 18, which leaves column 17 as a gap after a file name in
    // columns 1 to 16. Only the comment table has CmtProcCriteria, so it is set inside this test.
    if (comments) {
        Table.FieldByName("CmtStartCol")->SetAsInteger(18);
        Table.FieldByName("CmtEndCol")->SetAsInteger(255);
        Table.FieldByName("CmtProcCriteria")->SetAsString("Do Not Overwrite");
    }
}

}  // namespace

const catalog::TTableSchema& FileImportProfilesSchema() {
    // Built on the first call and kept until the program ends. The form holds its schema by
    // reference, so a schema passed to it has to live at least as long as the form.
    static const catalog::TTableSchema schema = ImportProfileSchema("FIProfiles", false);
    return schema;
}

const catalog::TTableSchema& CommentImportProfilesSchema() {
    static const catalog::TTableSchema schema = ImportProfileSchema("CIProfiles", true);
    return schema;
}

// ---- The profile window ----

TImportProfileForm::TImportProfileForm(TComponent* AOwner, const catalog::TTableSchema& ASchema)
    : TForm(AOwner), Schema(ASchema) {
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    ProfileTable = NewComponent<dbsql::TDbTable>(this);
    ProfileTable->SetName("ProfileTable");
    // Only the name is set here. The folder follows in DoShow, where the table is first looked
    // for.
    ProfileTable->SetTableName(Schema.TableName);
    ProfileTable->OnNewRecord = [this](TDataSet*) { ProfileTableNewRecord(); };
    ProfileTable->BeforePost = [this](TDataSet*) { ProfileTableBeforePost(); };
    // Turns a duplicate profile name into a plain message and puts the user back in the name
    // field. ProfileName is made by BuildGeneralFields, which must have run before a post can
    // fail.
    ProfileTable->OnPostError = [this](TDataSet*, EDatabaseError& E, TDataAction& Action) {
        const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&E);
        // Either sign is enough: the engine's own error code, or the number 9729 in the message
        // text, which also covers an exception of another type.
        const bool keyViolation = (engine && engine->ErrorCode == dbengine::DBE_KEYVIOL) ||
                                  std::string(E.what()).find("9729") != std::string::npos;
        // For other errors Action is left as it came, so they take the data set's usual course.
        if (!keyViolation) return;
        catalog::ErrorBox(DuplicateNameText);
        if (ProfileName->CanFocus()) ProfileName->SetFocus();
        Action = daAbort;
    };
    ProfileSource = NewComponent<TDataSource>(this);
    ProfileSource->SetName("ProfileSource");
    ProfileSource->SetDataSet(ProfileTable);
    OpenImportFile = [](const std::string& Path) { return std::make_unique<TImportFile>(Path); };
}

TImportProfileForm::~TImportProfileForm() = default;

// The sizes follow from Height. With 300, the grid runs from 24 to 260 and the navigator from 266
// to 291, inside the panel.
void TImportProfileForm::BuildProfileList(TWinControl& Parent, int Left, int Top, int Height) {
    ProfilesPanel = catalog::NewPanel(*this, Parent, "ProfilesPanel", Left, Top, 200, Height, bvLowered);
    catalog::NewLabel(*this, *ProfilesPanel, "ProfilesLabel", 8, 6, 180, "Profiles Available");
    ProfileGrid =
        catalog::NewControl<grid::TCtlDbTable>(*this, *ProfilesPanel, "ProfileGrid", 8, 24, 184, Height - 64);
    ProfileGrid->SetDataSource(ProfileSource);
    ProfileGrid->SetOptions(grid::CtlDbOption(grid::dtoHighlightActiveRow) |
                            grid::CtlDbOption(grid::dtoShowIndicators));
    // Cleared before the one column is added, so that the list shows profile names and none of the
    // other fields.
    ProfileGrid->Columns().Clear();
    auto* column = new grid::TCtlDbTableColumn(ProfileGrid);
    column->SetDataField("ProfileName");
    column->SetWidth(173);
    ProfileGrid->Columns().Append(column);
    Navigator =
        catalog::NewControl<TDBNavigator>(*this, *ProfilesPanel, "Navigator", 8, Height - 34, 184, 25);
    Navigator->SetDataSource(ProfileSource);
    Navigator->ConfirmDelete = true;
    Navigator->SetShowHint(true);
}

void TImportProfileForm::BuildGeneralFields(TWinControl& Parent, int Left, int Top) {
    catalog::NewLabel(*this, Parent, "ProfileNameLabel", Left, Top, 200, "Profile Name");
    ProfileName = catalog::NewControl<TDBEdit>(*this, Parent, "ProfileName", Left, Top + 16, 170, 23);
    ProfileName->SetDataSource(ProfileSource);
    ProfileName->SetDataField("ProfileName");
    // Names typed here are in capitals, as the "DEFAULT" of the first record is, so names that
    // differ only in case do not arise from typing.
    ProfileName->SetCharCase(ecUpperCase);
    catalog::NewLabel(*this, Parent, "ImportFromLabel", Left, Top + 48, 300, "File From Which To Import");
    ImportFrom = catalog::NewControl<TDBEdit>(*this, Parent, "ImportFrom", Left, Top + 64, 300, 23);
    ImportFrom->SetDataSource(ProfileSource);
    ImportFrom->SetDataField("ImportFrom");
    // Placed at Left + 300, directly against the right edge of the 300 wide edit field.
    CtlAttachedButton2 = catalog::NewControl<entry::TCtlAttachedButton>(*this, Parent, "CtlAttachedButton2",
                                                                        Left + 300, Top + 64, 23, 23);
    CtlAttachedButton2->SetCaption("...");
    CtlAttachedButton2->SetAttachedControl(ImportFrom);
    CtlAttachedButton2->OnClick = [this](TObject*) { CtlAttachedButton2Click(); };
    catalog::NewLabel(*this, Parent, "SkipLinesLabel", Left, Top + 96, 200, "Lines To Skip");
    // Made like a column field but not added to ColumnFields, which holds only the start and end
    // fields of the grid.
    SkipLines = NewColumnField(Parent, "SkipLines", Left, Top + 112);
}

// Field serves both as the control's name and as the data field it edits. It must therefore exist
// in the schema and be used once per form, since the spinner's name is derived from it too.
grid::TCtlDbPictureField* TImportProfileForm::NewColumnField(TWinControl& Parent, const char* Field, int Left,
                                                             int Top) {
    auto* field = catalog::NewControl<grid::TCtlDbPictureField>(*this, Parent, Field, Left, Top, 56, 23);
    field->SetDataSource(ProfileSource);
    field->SetDataField(Field);
    // The mask allows five digits and the range matches it, so negative columns cannot be entered
    // here.
    field->SetPictureMask("99999");
    field->SetRangeLo("0");
    field->SetRangeHi("99999");
    auto* spinner = catalog::NewControl<entry::TCtlSpinner>(
        *this, Parent, (std::string(Field) + "Spinner").c_str(), Left + 56, Top, 16, 23);
    spinner->Delta = 1;
    spinner->WrapMode = false;
    spinner->SetFocusedControl(field);
    return field;
}

// Adds one line per row, 27 apart from Top + 20, so the third row stands at Top + 74.
void TImportProfileForm::BuildColumnGrid(TWinControl& Parent, int Left, int Top,
                                         const std::vector<TImportColumnRow>& Rows) {
    catalog::NewLabel(*this, Parent, "ItemHeading", Left, Top, 120, "Item");
    catalog::NewLabel(*this, Parent, "StartHeading", Left + 120, Top, 100, "Starting Column");
    catalog::NewLabel(*this, Parent, "EndHeading", Left + 230, Top, 100, "Ending Column");
    int y = Top + 20;
    for (const TImportColumnRow& row : Rows) {
        catalog::NewLabel(*this, Parent, (std::string(row.StartField) + "Label").c_str(), Left, y + 4, 116,
                          row.Caption);
        // Start and end are pushed in turn, so row i has its fields at 2 * i and 2 * i + 1. Code
        // that indexes ColumnFields depends on this order.
        ColumnFields.push_back(NewColumnField(Parent, row.StartField, Left + 120, y));
        ColumnFields.push_back(NewColumnField(Parent, row.EndField, Left + 230, y));
        y += 27;
    }
}

void TImportProfileForm::BuildButtons(TWinControl& Parent, int Left, int Top, const char* RunCaption) {
    const auto button = [&](const char* Name, const char* Caption, int X, std::function<void()> Click) {
        auto* b = catalog::NewControl<TBitBtn>(*this, Parent, Name, X, Top, 120, 30);
        b->SetCaption(Caption);
        // Click is copied into the handler, because the parameter itself is gone once the button
        // has been made.
        b->OnClick = [Click](TObject*) { Click(); };
        return b;
    };
    BitBtn1 = button("BitBtn1", "&View Sample", Left, [this] { BitBtn1Click(); });
    // RunClick is pure virtual here. It is called at the time of the click, so the derived form's
    // version runs.
    BitBtn3 = button("BitBtn3", RunCaption, Left + 128, [this] { RunClick(); });
    CloseBtn = catalog::NewDialogButton(*this, Parent, "CloseBtn", bkClose, Left + 256, Top);
    CloseBtn->Cancel = true;  // Escape closes the window
    HelpBtn = catalog::NewDialogButton(*this, Parent, "HelpBtn", bkHelp, Left + 384, Top, &HelpContext);
}

std::string TImportProfileForm::ProfilesUnmadeText(const std::string& Table, const std::string& Folder,
                                                   const std::string& Reason) {
    return "Korvane Cannot Make Its Table Of Import Profiles (" + Table + ") In " + Folder + ".\r\n\r\n" +
           Reason + "\r\n\r\nThe Window Is Closed; Nothing Was Changed.";
}

// Opens the table, or makes it with one default profile when it does not exist. If this fails, the
// user is told why and the window is set to close with mrCancel.
void TImportProfileForm::DoShow() {
    ProfileTable->Close();
    ProfileTable->SetDatabaseName(catalog::ProgramFolder);
    bool made = false;
    try {
        if (!ProfileTable->Exists()) {
            catalog::DefineTable(*ProfileTable, Schema);
            // Set before CreateTable so that a table left half made by a failure there is deleted
            // as well. It stays false for a table that was already present, so saved profiles are
            // not deleted because they failed to open.
            made = true;
            ProfileTable->CreateTable();
            ProfileTable->Open();
            // Append runs ProfileTableNewRecord, which fills in the defaults, and Post stores
            // them. The list thus starts with a usable profile.
            ProfileTable->Append();
            ProfileTable->Post();
        } else {
            ProfileTable->Open();
        }
    } catch (const std::exception& e) {
        // The window cannot work without its profiles (a full disk the first time it opens): said in
        // the program's words, a table made here goes again, and the window closes at once.
        std::string reason = catalog::IsDiskFull(e)
                                 ? catalog::ProgramFolderFullText(catalog::ProgramFolder)
                                 : catalog::OperationFailureReason(e, catalog::ProgramFolder);
        // OperationFailureReason may return an empty text, and the message would then have a gap
        // where the cause belongs.
        if (reason.empty()) reason = "The Table Could Not Be Written.";
        try {
            // The first record may still be waiting to be posted. It is dropped before the table
            // is closed, and a further failure in this clean-up must not hide the message about
            // the first one.
            if (ProfileTable->Active()) ProfileTable->Cancel();
            ProfileTable->Close();
            if (made && ProfileTable->Exists()) ProfileTable->DeleteTable();
        } catch (const std::exception&) {
        }
        catalog::ErrorBox(ProfilesUnmadeText(Schema.TableName, catalog::ProgramFolder, reason));
        SetModalResult(mrCancel);
        TForm::DoShow();
        return;
    }
    ProfileTable->FieldByName("ProfileName")->SetDisplayLabel("Profile Name");
    TForm::DoShow();
}

// Edits that were not posted are cancelled rather than saved, so values changed just for one run
// do not alter the stored profile.
void TImportProfileForm::DoClose(TCloseAction& Action) {
    TForm::DoClose(Action);
    if (ProfileTable->State() == dsEdit || ProfileTable->State() == dsInsert) ProfileTable->Cancel();
    ProfileTable->Close();
}

void TImportProfileForm::ProfileTableNewRecord() {
    FillImportProfileDefaults(*ProfileTable, Schema);
}

// A name of blanks alone counts as blank. The message and focus come before Abort, which leaves by
// an exception and so keeps the record from being posted.
void TImportProfileForm::ProfileTableBeforePost() {
    if (!Trim(ProfileTable->FieldByName("ProfileName")->AsString()).empty()) return;
    catalog::ErrorBox(BlankNameText);
    if (ProfileName->CanFocus()) ProfileName->SetFocus();
    Abort();
}

void TImportProfileForm::CtlAttachedButton2Click() {
    auto dialog = std::make_unique<TOpenDialog>(nullptr);
    if (!dialog->Execute()) return;
    // A record already being edited or inserted is left in that state. The chosen path is only put
    // in the field, and the user still has to post it to keep it.
    if (ProfileTable->State() != dsEdit && ProfileTable->State() != dsInsert) ProfileTable->Edit();
    ProfileTable->FieldByName("ImportFrom")->SetAsString(dialog->FileName);
}

void TImportProfileForm::BitBtn1Click() {
    const std::string path = ProfileText("ImportFrom");
    // The opened file is a temporary that is destroyed at the end of this condition. It serves
    // only to test the path, and the viewer then opens the file by itself.
    if (!OpenImportFile(path)->Opened()) {
        catalog::ErrorBox(OpenErrorText);
        return;
    }
    auto* viewer = TCustomForm::Create<TTextFileViewerForm>(Application);
    viewer->SetCaption(path);
    viewer->TV->SetFileName(path);
    try {
        viewer->ShowModal();
    } catch (...) {
        // The viewer is freed on both ways out, here before the exception goes on to the caller.
        viewer->Free();
        throw;
    }
    viewer->Free();
}

// A closed table gives an empty text, so a caller need not test whether DoShow managed to open it.
std::string TImportProfileForm::ProfileText(const char* Field) const {
    return ProfileTable->Active() ? ProfileTable->FieldByName(Field)->AsString() : std::string();
}

// A closed table gives 0, the same value as an item that is not in the file.
int TImportProfileForm::ProfileInt(const char* Field) const {
    return ProfileTable->Active() ? ProfileTable->FieldByName(Field)->AsInteger() : 0;
}

TImportColumns TImportProfileForm::ProfileColumns(const char* StartField, const char* EndField) const {
    return {ProfileInt(StartField), ProfileInt(EndField)};
}

// ---- The sample viewer ----

TTextFileViewerForm::TTextFileViewerForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("TextFileViewerForm");
    Position = poScreenCenter;
    SetClientSize(640, 400);
    Constraints().SetMinWidth(400);
    Constraints().SetMinHeight(200);
    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TTextFileViewerForm");

    // The panel keeps its 40 pixels at the bottom and the viewer takes the rest, 360 of the
    // initial 400, also when the window is resized.
    auto* bottom = catalog::NewPanel(*this, *this, "BottomPanel", 0, 360, 640, 40, bvNone);
    bottom->SetAlign(alBottom);
    TV = catalog::NewControl<grid::TCtlTextFileViewer>(*this, *this, "TV", 0, 0, 640, 360);
    TV->SetAlign(alClient);
    TFont font;
    font.Name = "Courier New";
    font.SetSize(10);
    font.Style = TFontStyles(fsBold);
    TV->FixedFont().AssignFont(font);
    TV->OnShowStatus = [this](TObject*, int LineNum, int ColNum) { TVShowStatus(LineNum, ColNum); };
    StatusLabel = catalog::NewLabel(*this, *bottom, "StatusLabel", 8, 12, 300, "Line 0  -  Column 0");
    CloseBtn = catalog::NewDialogButton(*this, *bottom, "CloseBtn", bkClose, 400, 5);
    CloseBtn->Cancel = true;  // Escape closes the window
    HelpBtn = catalog::NewDialogButton(*this, *bottom, "HelpBtn", bkHelp, 520, 5, &HelpContext);
}

void TTextFileViewerForm::TVShowStatus(int LineNum, int ColNum) {
    StatusLabel->SetCaption("Line: " + IntToStr(LineNum + 1) + "  -  Column: " + IntToStr(ColNum + 1));
}

// The file is opened only now, so its name has to be set before ShowModal, as BitBtn1Click does.
// DoClose closes it again.
void TTextFileViewerForm::DoShow() {
    TV->SetIsOpen(true);
    TForm::DoShow();
}

void TTextFileViewerForm::DoClose(TCloseAction& Action) {
    TForm::DoClose(Action);
    TV->SetIsOpen(false);
}

}  // namespace tools
