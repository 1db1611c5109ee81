/*
 * Builds two dialogs over the Categories table: a grid in which categories are browsed, changed,
 * printed or picked, and a small prompt that turns a typed code into its description. Edits go
 * from a cell editor into the table's record and are posted from there, with table events
 * upper-casing the code and turning post errors into messages. Return in a cell editor travels as
 * a posted message to the form, which then posts the row. The prompt can open the first dialog
 * modally as a picker and reads the chosen row from the picker's table before freeing it. Each
 * form opens its table when shown, so the program folder must be set by then.
 */
#include "cataloging/editors/CategoryForm.h"

#include <tuple>

#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "cataloging/editors/EditorParts.h"
#include "controls/grid/CtlDbTable.h"
#include "controls/grid/CtlTableCells.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/RadioButton.h"
#include "platform/Beep.h"

namespace cataloging {

using namespace framework;

namespace {

// The grid's columns.
constexpr int32_t kCategoryCodeColumn = 0;
constexpr int32_t kCategoryDescriptionColumn = 1;

// Posted to the window by a cell editor's Return, behind the key that closes the editor: the row
// edited is posted then.
constexpr UINT kPostEditedRow = WM_USER + 0x41;

// The editor of the category cells: Return closes it, keeping the text, and posts the row (rather
// than reaching the dialog's buttons); Tab and Shift+Tab go to the grid, which moves between the
// columns.
class TCategoryCellEdit : public grid::TCtlTCStringEdit {
public:
    using grid::TCtlTCStringEdit::TCtlTCStringEdit;

protected:
    // Return arrives here as WM_KEYDOWN because the edit claims all keys when asked for its dialog
    // code. The claim is added to the inherited answer, so what the base class asks for is kept.
    // Return with Shift, Ctrl or Alt goes to the base class.
    void WndProc(TMessage& M) override {
        if (M.Msg == WM_GETDLGCODE) {
            grid::TCtlTCStringEdit::WndProc(M);
            M.Result |= DLGC_WANTALLKEYS;
            return;
        }
        if (M.Msg == WM_KEYDOWN && M.WParamLo() == VK_RETURN &&
            (KeyDataToShiftState(uint32_t(M.LParam)) & (ssShift | ssCtrl | ssAlt)) == 0) {
            // The form is looked up before F2 closes the editor, while the edit still has its
            // parent chain. PostMessage queues the request and returns, so the row is not posted
            // from inside the edit's own key handling.
            TWinControl* form = GetParentForm(this);
            Cell()->ForwardKey(VK_F2, 0);
            if (form) PostMessage(form->Handle(), kPostEditedRow, 0, 0);
            return;
        }
        grid::TCtlTCStringEdit::WndProc(M);
    }
};

// A category cell; the code's is typed in upper case.
class TCategoryCell : public grid::TCtlTCString {
public:
    TCategoryCell(TComponent* AOwner, bool Upper) : grid::TCtlTCString(AOwner), FUpper(Upper) {}

protected:
    // The grid's table owns the editor, and the cell is passed to it so that Cell() can forward
    // keys. Upper case is set per cell, which lets one class serve both columns.
    grid::TCtlTCStringEdit* CreateEditor() override {
        auto* editor = NewComponent<TCategoryCellEdit>(Table(), this);
        if (FUpper) editor->SetCharCase(ecUpperCase);
        return editor;
    }

private:
    bool FUpper;
};

// Both dialogs get their table here, still closed and without a folder; DoShow supplies the folder
// and opens it.
dbsql::TDbTable* NewCategoriesTable(TComponent& Owner) {
    auto* t = NewComponent<dbsql::TDbTable>(&Owner);
    t->SetName("CategoryTable");
    t->SetTableName("Categories");
    return t;
}

}  // namespace

// ---- The editor and picker ----

TCategoryForm::TCategoryForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("CategoryForm");
    SetCaption("File Categories");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(470, 330);

    CategoryTable = NewCategoriesTable(*this);
    CategorySource = NewComponent<TDataSource>(this);
    CategorySource->SetDataSet(CategoryTable);
    // Upper-cases the code on the way to the table, whatever route the text took into the field:
    // "ab1" is stored as "AB1". The prompt relies on this, since it searches for the upper-cased
    // code.
    CategoryTable->BeforePost = [this](TDataSet*) {
        TField* code = CategoryTable->FieldByName("Code");
        code->SetAsString(UpperCase(code->AsString()));
    };
    // A new record starts at the code; an edit starts there too unless the user is in the
    // description.
    CategoryTable->AfterInsert = [this](TDataSet*) { FocusCode(); };
    CategoryTable->AfterEdit = [this](TDataSet*) {
        if (!(Grid->Focused() && Grid->ActiveCol() == kCategoryDescriptionColumn)) FocusCode();
    };
    // The missing code is tested first, whatever error came in. Another error that isn't a key
    // violation leaves Action as it was, so the normal error handling goes on. daAbort ends the
    // post with an EAbort, which PostEditedRow swallows because the message has been shown.
    CategoryTable->OnPostError = [this](TDataSet*, EDatabaseError& E, TDataAction& Action) {
        // A row without a code stays open for one, with the program's own message.
        if (CategoryTable->FieldByName("Code")->IsNull()) {
            MessageDlg(CodeRequiredText, mtError, {mbOK}, 0);
            Action = daAbort;
            FocusCode();
            return;
        }
        const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&E);
        if (!engine || engine->ErrorCode != dbengine::DBE_KEYVIOL) return;
        MessageDlg(DuplicateCodeText, mtError, {mbOK}, 0);
        Action = daAbort;
    };

    Grid = NewComponent<grid::TCtlDbTable>(this);
    Grid->SetName("Grid");
    Grid->SetParent(this);
    // The height comes to 12 * 19 + 22 = 250, so the grid ends at 258, just above the navigators
    // at 262.
    Grid->SetBounds(8, 8, 330, 12 * 19 + 22);
    Grid->SetDataSource(CategorySource);
    Grid->Columns().Clear();
    // Each column edits its field in a cell of its own, as long as the field takes.
    auto* codeCell = NewComponent<TCategoryCell>(this, true);
    codeCell->SetName("CodeCell");
    codeCell->SetMaxLength(6);
    auto* descriptionCell = NewComponent<TCategoryCell>(this, false);
    descriptionCell->SetName("DescriptionCell");
    descriptionCell->SetMaxLength(30);
    // The first entry spells out the tuple type and the second, in bare braces, takes it over; the
    // type also brings both cells to the common base pointer. The order of the entries must match
    // the two column constants, which are used as indexes.
    for (auto [field, width, cell] : {std::tuple<const char*, int, grid::TCtlTCString*>{"Code", 70, codeCell},
                                      {"Description", 240, descriptionCell}}) {
        auto* column = new grid::TCtlDbTableColumn(Grid);
        column->SetDataField(field);
        column->SetWidth(width);
        column->SetDefaultCell(cell);
        Grid->Columns().Append(column);
    }
    // Tab and Shift+Tab move between the columns, also from an open editor, and on to the next row;
    // new categories are added from the keyboard (Insert, Down on the last row, Tab past the end).
    Grid->SetOptions(Grid->Options() | grid::CtlDbOption(grid::dtoWantTabs) |
                     grid::CtlDbOption(grid::dtoAllowInserts));

    // Both navigators drive the same data source as the grid, so their buttons act on the row the
    // grid shows. Buttons is a bit set with one bit for each button, as in 1u << nbFirst.
    auto navigator = [this](const char* Name, int Left, TNavButtonSet Buttons) {
        auto* n = NewComponent<TDBNavigator>(this);
        n->SetName(Name);
        n->SetParent(this);
        n->SetBounds(Left, 262, 160, 25);
        n->SetDataSource(CategorySource);
        n->SetVisibleButtons(Buttons);
        return n;
    };
    MoveNavigator =
        navigator("MoveNavigator", 8,
                  (1u << nbFirst) | (1u << nbPrior) | (1u << nbNext) | (1u << nbLast) | (1u << nbRefresh));
    EditNavigator =
        navigator("EditNavigator", 176,
                  (1u << nbInsert) | (1u << nbDelete) | (1u << nbEdit) | (1u << nbPost) | (1u << nbCancel));

    SortGroup = NewComponent<TGroupBox>(this);
    SortGroup->SetName("SortGroup");
    SortGroup->SetParent(this);
    SortGroup->SetBounds(348, 8, 114, 70);
    SortGroup->SetCaption("Sort List By");
    auto radio = [this](const char* Name, const char* Caption, int Top) {
        auto* r = NewComponent<TRadioButton>(this);
        r->SetName(Name);
        r->SetParent(SortGroup);
        r->SetBounds(8, Top, 100, 19);
        r->SetCaption(Caption);
        r->OnClick = [this](TObject*) { SortChanged(); };
        return r;
    };
    SortByCode = radio("SortByCode", "Code", 20);
    SortByDescription = radio("SortByDescription", "Category Descr", 42);
    // Checked while the table is still closed: should this fire OnClick, SortChanged returns at
    // once. The table starts with no index name, which agrees with this choice.
    SortByCode->SetChecked(true);

    SelectBtn =
        NewEditorButton(*this, "SelectBtn", "&Select Category", 348, 90, 114, [this] { SelectClick(); });
    SelectBtn->SetDefault(true);
    // The modal result ends a modal show, as in the picker; Close() serves a window that was not
    // shown modally.
    CloseBtn = NewEditorButton(*this, "CloseBtn", "&Close", 348, 122, 114, [this] {
        SetModalResult(mrCancel);
        Close();
    });
    CloseBtn->Cancel = true;
    PrintBtn = NewEditorButton(*this, "PrintBtn", "&Print List", 348, 154, 114, [this] { PrintClick(); });
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 348, 186, &HelpContext);
    HelpBtn->SetWidth(114);

    // With the table read-only the grid takes no change and the edit buttons are grey: the first
    // key that would change a category says why.
    KeyPreview = true;
    // Keys that change a row without typing a character are caught here; typed characters come
    // through OnKeyPress. Backspace belongs here because its character code, 8, is below the limit
    // of 32 used there.
    OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState) {
        if (Key == VK_INSERT || Key == VK_DELETE || Key == VK_F2 || Key == VK_BACK) RefuseChange(Key);
    };
    OnKeyPress = [this](TObject*, char& Key) {
        if (static_cast<unsigned char>(Key) < 32) return;
        // The cast through unsigned char keeps characters above 127 from turning negative.
        // RefuseChange uses the value just as a flag, setting it to 0 when the key is to be
        // swallowed.
        uint16_t key = static_cast<unsigned char>(Key);
        RefuseChange(key);
        if (key == 0) Key = 0;
    };
}

// Built at each call, because the folder it names is known only at run time.
std::string TCategoryForm::ReadOnlyText() {
    return "The File Categories Cannot Be Changed: Korvane May Not Write To Its Folder (" +
           catalog::ProgramFolder + "), Which Is Read-Only, Or You Have No Right To Change Its Files.";
}

// The focus may be in a cell editor inside the grid, so the parents are walked up until the grid
// or the top is reached. Keys elsewhere, such as on a button, pass untouched. The key is cleared
// before the flag is tested: every refused key is swallowed, though the message comes once for
// each form object.
void TCategoryForm::RefuseChange(uint16_t& Key) {
    TWinControl* focused = ActiveControl();
    while (focused && focused != Grid) focused = focused->Parent();
    if (CategoryTable->CanModify() || focused != Grid) return;
    Key = 0;
    if (FToldReadOnly) return;
    FToldReadOnly = true;
    MessageDlg(ReadOnlyText(), mtInformation, {mbOK}, 0);
}

void TCategoryForm::FocusCode() {
    if (Grid->CanFocus()) Grid->SetFocus();
    Grid->SetActiveCol(kCategoryCodeColumn);
}

void TCategoryForm::UseAsEditor() {
    SelectBtn->SetVisible(false);
    // A hidden default button would still take Return and close the window.
    SelectBtn->SetDefault(false);
}

// An unchanged row lets Return through to the base class, so in the picker it still presses the
// Select button. Result 1 marks the dialog key as handled, which stops it from going on to the
// default button.
void TCategoryForm::WndProc(TMessage& Message) {
    if (Message.Msg == kPostEditedRow) {
        PostEditedRow();
        return;
    }
    // Return in the grid posts a changed row, as it does from a cell editor, rather than pressing
    // the dialog's default button with the row unposted.
    if (Message.Msg == CM_DIALOGKEY && Message.WParam == VK_RETURN && Grid->Focused() && RowChanged()) {
        PostEditedRow();
        Message.Result = 1;
        return;
    }
    TForm::WndProc(Message);
}

// The state is tested again because the request comes through the message queue, and the row may
// have left edit by then. Errors other than EAbort pass on to the caller.
void TCategoryForm::PostEditedRow() {
    if (CategoryTable->State() != dsEdit && CategoryTable->State() != dsInsert) return;
    try {
        CategoryTable->Post();
    } catch (const EAbort&) {
        // The post error handler has said why.
    }
}

bool TCategoryForm::RowChanged() const {
    if (CategoryTable->State() != dsEdit && CategoryTable->State() != dsInsert) return false;
    if (CategoryTable->Modified()) return true;
    // Text in an open cell editor has not reached the record yet, so Modified() alone would miss
    // it.
    return Grid->Editing() && Grid->EditorCell() && Grid->EditorCell()->EditorModified();
}

// A row in edit without changes closes with no question, and DoClose then cancels it. After Yes
// the cell editor is closed without saving before the record is cancelled, so that its text is not
// left over a row no longer in edit.
bool TCategoryForm::CloseQuery() {
    if (!TForm::CloseQuery()) return false;
    if (!RowChanged()) return true;
    if (MessageDlg(LoseChangesText, mtConfirmation, {mbYes, mbNo}, 0) != mrYes) return false;
    if (Grid->Editing()) Grid->StopEditing(false);
    CategoryTable->Cancel();
    return true;
}

void TCategoryForm::FitColumns() {
    // The two columns share the grid's width, so that bringing either into view hides neither.
    const int room = Grid->ClientWidth() - Grid->DataLeft() - Grid->Columns().Column(0)->Width() - 2;
    if (room > 40) Grid->Columns().Column(1)->SetWidth(room);
}

// The folder is set while the table is closed, and the labels follow Open because they belong to
// the opened table's fields. The columns are fitted last, against the grid as shown.
void TCategoryForm::DoShow() {
    CategoryTable->Close();
    CategoryTable->SetDatabaseName(catalog::ProgramFolder);
    CategoryTable->Open();
    CategoryTable->FieldByName("Code")->SetDisplayLabel("Code");
    CategoryTable->FieldByName("Description")->SetDisplayLabel("Category Description");
    TForm::DoShow();
    FitColumns();
}

// Drops an unfinished edit but leaves the table open: ListClick reads the chosen row after the
// modal show has ended.
void TCategoryForm::DoClose(TCloseAction& Action) {
    TForm::DoClose(Action);
    if (CategoryTable->State() == dsEdit || CategoryTable->State() == dsInsert) CategoryTable->Cancel();
}

void TCategoryForm::SortChanged() {
    if (!CategoryTable->Active()) return;
    CategoryTable->SetIndexName(SortByDescription->Checked() ? "ByDescription" : "");
}

// Hands over no value, just the modal result; the choice is the table's current row. With an empty
// table the window stays open.
void TCategoryForm::SelectClick() {
    if (CategoryTable->Active() && !CategoryTable->IsEmpty()) {
        SetModalResult(mrOk);
        return;
    }
    platform::MessageBeep(16);
    MessageDlg("No Category Selected", mtError, {mbOK}, 0);
}

// The list is printed from a table of its own, so the order chosen here has to be passed along.
void TCategoryForm::PrintClick() {
    PrintCategoryList(SortByDescription->Checked() ? "ByDescription" : "");
}

// ---- The report's prompt ----

TGetCategoryForm::TGetCategoryForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("GetCategoryForm");
    SetCaption("Select Category");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(400, 170);
    CategoryTable = NewCategoriesTable(*this);
    catalog::NewLabel(*this, *this, "PromptLabel", 12, 10, 376,
                      "Select Category For Report (Leave Blank To Show Files With No Category)");
    catalog::NewLabel(*this, *this, "CodeLabel", 12, 50, 130, "Catgegory Code");
    catalog::NewLabel(*this, *this, "DescriptionLabel", 150, 50, 230, "Category Description");
    Code = NewComponent<TEdit>(this);
    Code->SetName("Code");
    Code->SetParent(this);
    Code->SetBounds(12, 70, 80, 23);
    Code->SetCharCase(ecUpperCase);
    Code->SetMaxLength(6);
    Code->OnExit = [this](TObject*) { CodeExit(); };
    ListBtn = NewEditorButton(*this, "ListBtn", "...", 96, 70, 24, [this] { ListClick(); });
    ListBtn->Hint = "Select From A List";
    Description = NewComponent<TEdit>(this);
    Description->SetName("Description");
    Description->SetParent(this);
    Description->SetBounds(150, 70, 238, 23);
    Description->SetReadOnly(true);
    // Matches the empty Code edit, just as CodeExit would set it.
    Description->SetText(NoCategoryText);
    OKBtn = catalog::NewDialogButton(*this, *this, "OKBtn", bkOK, 12, 124);
    CancelBtn = catalog::NewDialogButton(*this, *this, "CancelBtn", bkCancel, 150, 124);
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 288, 124, &HelpContext);
    SetActiveControl(Code);
}

void TGetCategoryForm::DoShow() {
    CategoryTable->Close();
    CategoryTable->SetDatabaseName(catalog::ProgramFolder);
    CategoryTable->Open();
    TForm::DoShow();
}

// The table can be closed here, unlike the picker's, because the chosen code stays in the edit.
void TGetCategoryForm::DoClose(TCloseAction& Action) {
    TForm::DoClose(Action);
    CategoryTable->Close();
}

// Blanks alone count as no category. Otherwise " ab " is trimmed and looked up as "AB"; FindKey
// moves the table to the match, from which the description is read. An unknown code sends the
// focus back to the edit and leaves the old description standing.
void TGetCategoryForm::CodeExit() {
    const std::string code = Trim(Code->Text());
    if (code.empty()) {
        Description->SetText(NoCategoryText);
        return;
    }
    if (CategoryTable->Active() && CategoryTable->FindKey({Variant(UpperCase(code))})) {
        Description->SetText(CategoryTable->FieldByName("Description")->AsString());
        if (OKBtn->CanFocus()) OKBtn->SetFocus();
        return;
    }
    MessageDlg("Category Not Found - Use The \"Finger\" Button To Select From A List", mtError, {mbOK}, 0);
    if (Code->CanFocus()) Code->SetFocus();
}

// The picker keeps its Select button because UseAsEditor is not called. Its row must be copied
// before Free, as the table goes with the form, and the catch block frees the form if anything
// throws. A cancelled pick leaves both edits as they were.
void TGetCategoryForm::ListClick() {
    auto* picker = TCustomForm::Create<TCategoryForm>(Application);
    try {
        if (picker->ShowModal() == mrOk) {
            Code->SetText(picker->CategoryTable->FieldByName("Code")->AsString());
            Description->SetText(picker->CategoryTable->FieldByName("Description")->AsString());
            if (OKBtn->CanFocus()) OKBtn->SetFocus();
        }
    } catch (...) {
        picker->Free();
        throw;
    }
    picker->Free();
}

}  // namespace cataloging
