/*
 * Shows the records of a dataset as a grid of rows and columns and lets the user move, edit and
 * size within it. The data link reports dataset changes to the grid, which answers with a new
 * layout, a repaint or a move of its cell editor. Keys, mouse and scroll bars go the other way:
 * they move the dataset or the selected column, and the link then reports the result back. Editor
 * text reaches a field in UpdateData, so the editor has to be closed with writing before the
 * record or the selected column changes. Rows are read by moving the link's active record for a
 * moment and putting it back.
 */
#include "framework/dbctrls/DBGrids.h"

#include <algorithm>
#include <utility>

#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/TypInfo.h"

namespace framework {

namespace {
// The grid's own published properties (windows keep its fonts between runs by their paths).
struct Registration {
    // Runs when the file-level object below is constructed during static initialisation, so no
    // other code has to call the registration.
    Registration() {
        RegisterPublished<TDBGrid>(
            5, {ObjProp<TDBGrid, TFont>("TitleFont", &TDBGrid::TitleFont),
                BoolProp<TDBGrid>("ReadOnly", &TDBGrid::ReadOnly, &TDBGrid::SetReadOnly)});
    }
} registration;
}  // namespace

// ---------------------------------------------------------------------------------------------
// The grid's data link: one record buffer per visible row.

class TDBGrid::TGridDataLink : public TDataLink {
public:
    explicit TGridDataLink(TDBGrid* Grid) : FGrid(Grid) {}

protected:
    // Opening or closing the dataset changes which fields can be found, so the columns are laid
    // out again and not just repainted.
    void ActiveChanged() override { FGrid->LayoutChanged(); }
    void DataSetChanged() override { FGrid->DataChanged(); }
    // The distance is ignored: a scroll repaints the whole grid, just like a change of the data.
    void DataSetScrolled(int) override { FGrid->DataChanged(); }
    void LayoutChanged() override { FGrid->LayoutChanged(); }
    void EditingChanged() override { FGrid->EditingChanged(); }
    void RecordChanged(TField* Field) override { FGrid->RecordChanged(Field); }
    void UpdateData() override { FGrid->UpdateData(); }

private:
    TDBGrid* FGrid;
};

// The editor over the current cell: a borderless edit that hands the keys which move or end the
// editing to its grid, and lets a typed character through only when the cell may change.
class TGridInplaceEdit : public TCustomEdit {
public:
    // The edit starts hidden, and ShowEditor makes it appear. AutoSelect is off because ShowEditor
    // sets the selection or the caret itself.
    TGridInplaceEdit(TComponent* AOwner, TDBGrid* Grid) : TCustomEdit(AOwner), FGrid(Grid) {
        BorderStyle = bsNone;
        AutoSelect = false;
        SetVisible(false);
    }
    void Dispatch(TMessage& M) override {
        // Answered without the base class. Asking for all keys keeps a dialog from taking Enter
        // and Escape before KeyDown sees them.
        if (M.Msg == WM_GETDLGCODE) {
            M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS |
                       ((FGrid->Options() & dgTabs) ? DLGC_WANTTAB : 0);
            return;
        }
        TCustomEdit::Dispatch(M);
    }

protected:
    void KeyDown(uint16_t& Key, TShiftState Shift) override {
        switch (Key) {
            case VK_UP:
            case VK_DOWN:
            case VK_PRIOR:
            case VK_NEXT:
            case VK_RETURN:
            case VK_ESCAPE:
            case VK_TAB:
            case VK_F2:
                // The key is cleared whether or not the grid used it, so the edit does not act on
                // it as well. Left, Right, Home and End are not in this list and keep moving the
                // caret inside the text.
                FGrid->KeyDown(Key, Shift);
                Key = 0;
                return;
            case VK_DELETE:
                // Delete changes the text without sending a character, so KeyPress would not catch
                // it. CanEditModify also puts the dataset into edit state before the text changes.
                if (!FGrid->CanEditModify()) {
                    Key = 0;
                    return;
                }
                break;
            default:
                break;
        }
        TCustomEdit::KeyDown(Key, Shift);
    }
    void KeyPress(char& Key) override {
        auto k = static_cast<unsigned char>(Key);
        // KeyDown has already dealt with these three keys. Their characters are swallowed, since a
        // single-line edit would answer them with a beep.
        if (k == '\r' || k == 27 || k == '\t') {
            Key = 0;
            return;
        }
        // Besides printable characters, Backspace (8), Ctrl+V (22) and Ctrl+X (24) change the text
        // and need an editable cell. Ctrl+C arrives as 3 and passes, so a read-only cell can still
        // be copied from.
        if ((k >= 32 || k == 8 || k == 22 || k == 24) && !FGrid->CanEditModify()) {
            Key = 0;
            return;
        }
        TField* f = FGrid->SelectedField();
        // Only printable characters are put to the field; the control codes let through above are
        // not characters of the value.
        if (k >= 32 && f && !f->IsValidChar(Key)) {
            Key = 0;
            return;
        }
        TCustomEdit::KeyPress(Key);
    }
    // Leaving the editor for another control writes the cell.
    void DoExit() override {
        if (!(FGrid->ComponentState() & csDestroying)) FGrid->HideEditor(true);
        TCustomEdit::DoExit();
    }

private:
    TDBGrid* FGrid;
};

// ---------------------------------------------------------------------------------------------
// Columns

std::string TColumnTitle::Caption() const {
    // An empty stored caption means a derived one: the field's display label, or the plain field
    // name while no field is found, as with a closed dataset. Setting the caption to an empty
    // string therefore brings the derived text back.
    if (!FCaption.empty() || !FColumn) return FCaption;
    TField* f = FColumn->Field();
    return f ? f->DisplayLabel() : FColumn->FieldName();
}
void TColumnTitle::SetCaption(const std::string& Value) {
    FCaption = Value;
    // The caption takes part in the automatic column width, so a new one needs a new layout.
    if (FColumn) FColumn->Changed();
}
void TColumnTitle::SetAlignment(TAlignment Value) {
    FAlignment = Value;
    if (FColumn) FColumn->Changed();
}

TColumn::TColumn(TDBGrid* Grid) : FGrid(Grid) {
    // The title keeps a plain pointer to its column, so a column must not be moved or copied to
    // another address. The column list holds its items through unique_ptr for that reason too:
    // growing the list leaves them in place.
    FTitle.FColumn = this;
}

void TColumn::Changed() {
    if (FGrid) FGrid->LayoutChanged();
}

void TColumn::SetFieldName(const std::string& Value) {
    FFieldName = Value;
    Changed();
}

// Looked up by name on each call and not kept, so no stale field pointer survives a close of the
// dataset. The result is null without a grid or dataset, while the dataset is closed, or with an
// empty field name.
TField* TColumn::Field() const {
    TDataSet* ds = FGrid ? FGrid->FDataLink->DataSet() : nullptr;
    if (!ds || !ds->Active() || FFieldName.empty()) return nullptr;
    return ds->FindField(FFieldName);
}

int TColumn::Width() const {
    // A negative FWidth stands for automatic width; zero and above are taken as set.
    if (FWidth >= 0) return FWidth;
    // Wide enough for the field's display width, or for the title, whichever is wider.
    TCanvas& c = FGrid->Canvas();
    // TextWidth measures in the canvas's current font, so the grid font has to be in place for the
    // digits and the title font for the caption. With a display width of 10, digits 7 pixels wide
    // and a caption of 40, the result is max(70, 40) + 4 = 74. Without a field the data part
    // counts as 64.
    c.Font.Assign(FGrid->Font());
    TField* f = Field();
    int w = f ? f->DisplayWidth() * c.TextWidth("0") : 64;
    c.Font.Assign(FGrid->TitleFont());
    return std::max(w, c.TextWidth(const_cast<TColumn*>(this)->FTitle.Caption())) + 4;
}
void TColumn::SetWidth(int Value) {
    // Negative values become 0, so this setter cannot switch a column back to automatic width.
    FWidth = std::max(0, Value);
    Changed();
}
void TColumn::SetVisible(bool Value) {
    FVisible = Value;
    Changed();
}
TAlignment TColumn::Alignment() const {
    // The column's own alignment wins, then the field's; without either the text stands on the
    // left.
    if (FAlignment) return *FAlignment;
    TField* f = Field();
    return f ? f->Alignment : taLeftJustify;
}
void TColumn::SetAlignment(TAlignment Value) {
    FAlignment = Value;
    Changed();
}
void TColumn::SetReadOnly(bool Value) {
    FReadOnly = Value;
    Changed();
}

TColumn* TDBGridColumns::Add() {
    // The first added column replaces the default ones: with three default columns shown, one call
    // leaves a single column. The flag has to be set before LayoutChanged, or RebuildDefault would
    // throw the new column away.
    if (!FCustomized) {
        FItems.clear();
        FCustomized = true;
    }
    FItems.push_back(std::make_unique<TColumn>(FGrid));
    FGrid->LayoutChanged();
    // The list owns the column. The pointer stays good while more columns are added, and ends with
    // Clear or RestoreDefaults.
    return FItems.back().get();
}

void TDBGridColumns::Clear() {
    FItems.clear();
    // The list stays customized, so the grid remains without columns instead of falling back to
    // the dataset's fields; RestoreDefaults does that.
    FCustomized = true;
    FGrid->LayoutChanged();
}

void TDBGridColumns::RestoreDefaults() {
    FCustomized = false;
    FGrid->LayoutChanged();
}

// Makes one column for each visible field, in field order, unless the columns are customized.
// LayoutChanged calls it on every pass, so default columns are new objects afterwards and pointers
// to the earlier ones must not be kept. A closed dataset leaves the list empty.
void TDBGridColumns::RebuildDefault() {
    if (FCustomized) return;
    FItems.clear();
    TDataSet* ds = FGrid->FDataLink->DataSet();
    if (!ds || !ds->Active()) return;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField* f = ds->Fields[i];
        if (!f->Visible) continue;
        auto c = std::make_unique<TColumn>(FGrid);
        // The name is written straight to the member, as SetFieldName would ask for a layout in
        // the middle of this one.
        c->FFieldName = f->FieldName;
        FItems.push_back(std::move(c));
    }
}

// ---------------------------------------------------------------------------------------------
// TDBGrid

TDBGrid::TDBGrid(TComponent* AOwner)
    : TCustomControl(AOwner), FDataLink(std::make_unique<TGridDataLink>(this)) {
    FWidth = 320;
    FHeight = 120;
    FTabStop = true;
    FColor = clWindow;
    FParentColor = false;
    // A new title font changes the title height and the automatic widths, hence a layout and not a
    // mere repaint.
    FTitleFont.OnChange = [this] { LayoutChanged(); };
    FEditor = NewComponent<TGridInplaceEdit>(this, this);
    FEditor->SetParent(this);
    FEditor->OnChange = [this](TObject*) {
        // The first change by the user puts the dataset into edit state. FEditorLoading marks text
        // the grid itself puts in; without it, merely opening the editor would start an edit.
        if (!FEditorLoading) FDataLink->Edit();
    };
}

TDBGrid::~TDBGrid() {
    // A font change during destruction must not start a layout on a grid that is being taken
    // apart.
    FTitleFont.OnChange = nullptr;
    // The editor goes first, while the grid it reports to is whole.
    if (TCustomEdit* editor = std::exchange(FEditor, nullptr)) {
        FEditorShown = false;
        editor->Free();
    }
    FDataLink->SetDataSource(nullptr);
}

TDataSource* TDBGrid::DataSource() const {
    return FDataLink->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* Value) {
    if (Value == FDataLink->DataSource()) return;
    // The free notification is given up on the old source and asked for on the new one, so that
    // Notification hears when the source in use is destroyed and can detach the link from it.
    if (FDataLink->DataSource()) FDataLink->DataSource()->RemoveFreeNotification(this);
    FDataLink->SetDataSource(Value);
    if (Value) Value->FreeNotification(this);
    LayoutChanged();
}

void TDBGrid::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomControl::Notification(AComponent, Operation);
    if (Operation != opRemove || !FDataLink) return;
    // The editor may be destroyed before the grid, for instance by its owner's clean-up; the other
    // methods test FEditor for null because of this.
    if (AComponent == FEditor) {
        FEditor = nullptr;
        FEditorShown = false;
    }
    if (AComponent && AComponent == FDataLink->DataSource()) SetDataSource(nullptr);
}

void TDBGrid::SetOptions(TDBGridOptions Value) {
    // A row selection leaves no cell to edit.
    if (Value & dgRowSelect) Value &= ~static_cast<TDBGridOptions>(dgEditing);
    FOptions = Value;
    if (!Editable()) HideEditor(false);
    LayoutChanged();
}

void TDBGrid::SetReadOnly(bool Value) {
    FReadOnly = Value;
    // Closes the editor without writing, so text not yet handed to the field is dropped.
    if (Value) HideEditor(false);
    Invalidate();
}

void TDBGrid::SetTitleFont(const TFont& Value) {
    FTitleFont.Assign(Value);
}

void TDBGrid::SetSelectedIndex(int Value) {
    if (FColumns.Count() == 0) {
        FSelectedIndex = 0;
        return;
    }
    // Out-of-range values go to the nearest column: with four columns, 9 becomes 3 and -1 becomes
    // 0.
    Value = std::clamp(Value, 0, FColumns.Count() - 1);
    if (Value == FSelectedIndex) return;
    // This has to come before the index changes: UpdateData writes to SelectedField, and with the
    // new index the typed text would land in another column's field.
    HideEditor(true);
    FSelectedIndex = Value;
    MakeColumnVisible(Value);
    Invalidate();
}

void TDBGrid::SetLeftCol(int Value) {
    // It goes no further right than where the last column ends at the right edge.
    int last = -1;
    for (int i = 0; i < FColumns.Count(); ++i)
        if (FColumns[i]->Visible()) last = i;
    if (last < 0) return;
    // Starts at the last shown column and steps left while that column still fits. With four
    // columns of 100 pixels, no indicator or lines and a client width of 250, starting from column
    // 2 the last one ends at 200 and fits; from column 1 it would end at 300. The limit is then 2.
    int maxLeft = last;
    while (maxLeft > 0 && ColumnLeftFrom(maxLeft - 1, last) + FColumns[last]->Width() <= ClientWidth())
        --maxLeft;
    Value = std::clamp(Value, 0, maxLeft);
    while (Value > 0 && !FColumns[Value]->Visible()) --Value;
    if (Value == FLeftCol) return;
    HideEditor(true);
    FLeftCol = Value;
    UpdateScrollBar();
    Invalidate();
}

// Scrolls just far enough to show the column. One left of the view becomes the first; for one to
// the right, the start moves on until its right end fits. The search stops at the column itself,
// so one wider than the grid is shown from its left edge.
void TDBGrid::MakeColumnVisible(int Index) {
    if (Index < 0 || Index >= FColumns.Count() || !FColumns[Index]->Visible()) return;
    if (Index < FLeftCol) {
        SetLeftCol(Index);
        return;
    }
    int left = FLeftCol;
    while (left < Index && ColumnLeftFrom(left, Index) + FColumns[Index]->Width() > ClientWidth()) ++left;
    SetLeftCol(left);
}

// Counts the columns that fit whole from FLeftCol on. The result is at least 1, so that paging
// sideways has a step even when a single column overflows the grid.
int TDBGrid::FullyShownColumns() {
    int n = 0;
    for (int i = FLeftCol; i < FColumns.Count(); ++i) {
        int left = ColumnLeft(i);
        if (left < 0) continue;
        if (left + FColumns[i]->Width() > ClientWidth()) break;
        ++n;
    }
    return std::max(1, n);
}

TField* TDBGrid::SelectedField() const {
    if (FSelectedIndex < 0 || FSelectedIndex >= FColumns.Count()) return nullptr;
    return FColumns.Items(FSelectedIndex)->Field();
}

int TDBGrid::DefaultRowHeight() {
    // The text is measured in the canvas's current font, so the grid font goes in first. A text
    // height of 13 and a line of 1 give rows of 17 pixels.
    Canvas().Font.Assign(FFont);
    return Canvas().TextHeight("Wg") + 3 + LineWidth(dgRowLines);
}

int TDBGrid::TitleHeight() {
    if (!(FOptions & dgTitles)) return 0;
    Canvas().Font.Assign(FTitleFont);
    return Canvas().TextHeight("Wg") + 3 + LineWidth(dgRowLines);
}

// Counts whole rows only, and at least one: a client height of 120 with title and rows of 17 gives
// 103 / 17 = 6. UpdateBufferCount passes this number on to the link.
int TDBGrid::VisibleRowCount() {
    return std::max(1, (ClientHeight() - TitleHeight()) / std::max(1, DefaultRowHeight()));
}

// Gives the x position of a column as if First were the leftmost one, so SetLeftCol and
// MakeColumnVisible can try scroll positions without changing FLeftCol. The result is -1 for a
// hidden column or one left of First. A column beyond the right edge still gets its position. With
// an indicator of 11, lines of 1 and widths of 50 and 80, the first three columns start at 12, 63
// and 144.
int TDBGrid::ColumnLeftFrom(int First, int Index) {
    if (Index < First || Index >= FColumns.Count() || !FColumns[Index]->Visible()) return -1;
    int x = IndicatorWidth() + (IndicatorWidth() ? LineWidth(dgColLines) : 0);
    for (int i = First; i < Index; ++i)
        if (FColumns[i]->Visible()) x += FColumns[i]->Width() + LineWidth(dgColLines);
    return x;
}

int TDBGrid::ColumnLeft(int Index) {
    return ColumnLeftFrom(FLeftCol, Index);
}

// Takes grid coordinates, which count the title row and the indicator column where these exist;
// subtracting the offsets gives record and column indexes. The result is an empty rectangle for a
// row without a record or a column that is not displayed, which PlaceEditor takes as the sign to
// hide the editor.
TRect TDBGrid::CellRect(int ACol, int ARow) {
    int rowH = DefaultRowHeight();
    int top, height;
    if (ARow < TitleOffset()) {
        top = 0;
        height = TitleHeight();
    } else {
        int d = ARow - TitleOffset();
        if (d < 0 || d >= FDataLink->RecordCount()) return TRect();
        top = TitleHeight() + d * rowH;
        height = rowH;
    }
    int left, width;
    if (ACol < IndicatorOffset()) {
        left = 0;
        width = IndicatorWidth();
    } else {
        int c = ACol - IndicatorOffset();
        left = ColumnLeft(c);
        if (left < 0) return TRect();
        width = FColumns[c]->Width();
    }
    // The lines belong to the cell above and to the left of them.
    return Rect(left, top, left + width, top + height - LineWidth(dgRowLines));
}

int TDBGrid::Row() const {
    return FDataLink->ActiveRecord() + TitleOffset();
}

std::string TDBGrid::DisplayedText(int ACol, int ARow) {
    int c = ACol - IndicatorOffset();
    if (c < 0 || c >= FColumns.Count()) return "";
    if (ARow < TitleOffset()) return FColumns[c]->Title().Caption();
    int d = ARow - TitleOffset();
    if (d >= FDataLink->RecordCount()) return "";
    int current = FDataLink->ActiveRecord();
    // Field values come from the link's active record, so the wanted row is made active while its
    // text is read. It has to be set back, or the grid would take that row for the current one.
    FDataLink->SetActiveRecord(d);
    std::string s = CellText(FColumns[c]);
    FDataLink->SetActiveRecord(current);
    return s;
}

// Turns a client point into grid coordinates. A point outside the client area, below the last
// record or right of the last column gives the coordinate as default constructed.
TGridCoord TDBGrid::MouseCoord(int X, int Y) {
    TGridCoord r;
    if (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight()) return r;
    int row = -1;
    int th = TitleHeight();
    if (Y < th) {
        row = 0;
    } else {
        int d = (Y - th) / std::max(1, DefaultRowHeight());
        if (d < FDataLink->RecordCount()) row = d + TitleOffset();
    }
    int col = -1;
    int iw = IndicatorWidth();
    if (X < iw + (iw ? LineWidth(dgColLines) : 0)) {
        col = iw ? 0 : -1;
    } else {
        for (int i = 0; i < FColumns.Count(); ++i) {
            int left = ColumnLeft(i);
            if (left < 0) continue;
            // The line to the right of a column counts as part of it, so no gap between columns is
            // left without a cell.
            if (X >= left && X < left + FColumns[i]->Width() + LineWidth(dgColLines)) {
                col = i + IndicatorOffset();
                break;
            }
        }
    }
    if (row < 0 || col < 0) return r;
    r.X = col;
    r.Y = row;
    return r;
}

void TDBGrid::CreateWnd() {
    TCustomControl::CreateWnd();
    if (FDataLink) {
        // The scroll bars need a window handle, so this is their first chance to be set up. They
        // come before the buffer count because a sideways bar takes height from the rows.
        UpdateScrollBar();
        UpdateBufferCount();
    }
}

// Keeps the link's buffer as long as the visible rows. It has to follow whatever changes the
// client height or the height of a row.
void TDBGrid::UpdateBufferCount() {
    FDataLink->SetBufferCount(VisibleRowCount());
}

void TDBGrid::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (FDataLink) UpdateBufferCount();
    // A new width may hide or bring back the last columns: the sideways bar follows.
    if (FDataLink) UpdateScrollBar();
    if (FEditorShown) PlaceEditor();
}

// The one place where columns, selection, buffer count, scroll bars and editor are brought back in
// line after a change of dataset, fonts, options or columns. FInLayout stops a nested call, as a
// change reported by the link during the work would otherwise start it over. The flag is cleared
// on an exception too, or later layouts would be skipped for good.
void TDBGrid::LayoutChanged() {
    if (FInLayout || !FDataLink) return;
    FInLayout = true;
    try {
        FColumns.RebuildDefault();
        // After a change from five columns to three, a selected index of 4 becomes 2, while a
        // first column of 4 goes back to 0. With no columns both are 0.
        if (FSelectedIndex >= FColumns.Count()) FSelectedIndex = std::max(0, FColumns.Count() - 1);
        if (FLeftCol >= FColumns.Count()) FLeftCol = 0;
        // With the dataset closed there is no record left to take the text, so it is dropped.
        if (!FDataLink->Active()) HideEditor(false);
        UpdateBufferCount();
    } catch (...) {
        FInLayout = false;
        throw;
    }
    FInLayout = false;
    // The editor is placed after the columns are settled, as its rectangle comes from them.
    if (FEditorShown) PlaceEditor();
    UpdateScrollBar();
    Invalidate();
}

void TDBGrid::DataChanged() {
    if (FEditorShown) {
        // The editor follows the record it stands on.
        if (!FDataLink->Editing())
            HideEditor(false);
        else
            PlaceEditor();
    }
    UpdateScrollBar();
    Invalidate();
}

void TDBGrid::EditingChanged() {
    // Once the edit has ended, there is no open record for the text to go into, so the editor
    // closes without writing.
    if (!FDataLink->Editing()) HideEditor(false);
    Invalidate();
}

void TDBGrid::RecordChanged(TField* Field) {
    // A null Field means the whole record may have changed. An editor the user has typed in keeps
    // its text; an untouched one takes the field's new value.
    if (FEditorShown && FEditor && !FEditor->Modified() && (!Field || Field == SelectedField())) {
        FEditorLoading = true;
        TField* f = SelectedField();
        FEditor->SetText(f ? f->Text() : std::string());
        FEditorLoading = false;
    }
    Invalidate();
}

// Writes the editor's text to the selected field, if the user changed it. The modified flag is
// cleared afterwards, so a second request does not write the same text again.
void TDBGrid::UpdateData() {
    if (!FEditorShown || !FEditor || !FEditor->Modified()) return;
    TField* f = SelectedField();
    if (f) f->SetText(FEditor->Text());
    FEditor->SetModified(false);
}

void TDBGrid::UpdateScrollBar() {
    if (!HandleAllocated()) return;
    // The upright bar comes first: it takes its width from the client area, and whether the columns
    // need the sideways bar is judged on what is left.
    TDataSet* ds = FDataLink->DataSet();
    if (!FDataLink->Active() || !ds) {
        ShowScrollBar(Handle(), SB_VERT, false);
    } else {
        // Where the dataset numbers its records the thumb shows the position; otherwise it shows
        // only the ends.
        int count = ds->RecordCount();
        // The record number is asked for in browse state only; during an edit or insert the thumb
        // falls back to the coarse display below.
        int recNo = ds->State() == dsBrowse ? ds->RecNo() : -1;
        TScrollInfo si;
        si.fMask = SIF_RANGE | SIF_POS | SIF_PAGE | SIF_DISABLENOSCROLL;
        // Positions count from 0 and records from 1: record 10 of 50 gives a range of 0 to 49 and
        // a position of 9, and the WM_VSCROLL handler adds the 1 back. Otherwise the range is 0 to
        // 4, with 0 at the first end, 4 at the last and 2 anywhere between.
        if (count > 0 && recNo > 0) {
            si.nMax = count - 1;
            si.nPos = recNo - 1;
        } else {
            si.nMax = 4;
            si.nPos = ds->Bof() ? 0 : ds->Eof() ? 4 : 2;
        }
        // With no page size the thumb can reach nMax itself, so the last record has its own
        // position.
        si.nPage = 0;
        ShowScrollBar(Handle(), SB_VERT, true);
        SetScrollInfo(Handle(), SB_VERT, si, true);
    }
    // Sideways: a bar of columns, shown while the columns are wider than the grid.
    int total = IndicatorWidth() ? IndicatorWidth() + LineWidth(dgColLines) : 0;
    int visibleColumns = 0;
    for (int i = 0; i < FColumns.Count(); ++i)
        if (FColumns[i]->Visible()) {
            total += FColumns[i]->Width() + LineWidth(dgColLines);
            ++visibleColumns;
        }
    // A grid already scrolled sideways keeps the bar even if its columns would now fit, or there
    // would be no bar left to scroll back with.
    bool wide = total > ClientWidth() || FLeftCol > 0;
    int oldHeight = ClientHeight();
    ShowScrollBar(Handle(), SB_HORZ, wide);
    if (wide) {
        TScrollInfo h;
        h.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
        // Counts shown columns, not column indexes. With six shown and three fitting, the range is
        // 0 to 5 with a page of 3, so the thumb goes up to position 3.
        h.nMax = visibleColumns - 1;
        h.nPage = static_cast<uint32_t>(FullyShownColumns());
        int pos = 0;
        for (int i = 0; i < FLeftCol; ++i)
            if (FColumns[i]->Visible()) ++pos;
        h.nPos = pos;
        SetScrollInfo(Handle(), SB_HORZ, h, true);
    }
    // Showing or hiding the sideways bar changes the client height and with it the number of
    // visible rows.
    if (ClientHeight() != oldHeight) UpdateBufferCount();
}

bool TDBGrid::Editable() const {
    return (FOptions & dgEditing) && !(FOptions & dgRowSelect) && !FReadOnly;
}

// Editable judges the grid's own settings; this adds the link, the selected column, its field and
// the dataset. It changes nothing, so it can be asked freely.
bool TDBGrid::CellEditable() {
    if (!Editable() || !FDataLink->Active() || FDataLink->ReadOnly()) return false;
    if (FSelectedIndex >= FColumns.Count() || FColumns[FSelectedIndex]->ReadOnly()) return false;
    TField* f = SelectedField();
    TDataSet* ds = FDataLink->DataSet();
    return f && f->CanModify() && ds && ds->CanModify();
}

// More than a question: where the cell is editable it puts the dataset into edit state, and the
// result tells whether that worked. Call it only when a change is about to follow.
bool TDBGrid::CanEditModify() {
    if (!CellEditable()) return false;
    FDataLink->Edit();
    return FDataLink->Editing();
}

void TDBGrid::PlaceEditor() {
    if (!FEditor) return;
    TRect r = CellRect(FSelectedIndex + IndicatorOffset(), FDataLink->ActiveRecord() + TitleOffset());
    if (r.Width() <= 0) {
        // Only the control is hidden. FEditorShown stays set, so the editor comes back when a
        // later layout gives its cell a place again.
        FEditor->SetVisible(false);
        return;
    }
    FEditor->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    FEditor->SetFont(FFont);
    FEditor->SetVisible(true);
}

void TDBGrid::ShowEditor(bool SelectAll) {
    if (!FEditor || !CellEditable()) return;
    // An editor already open keeps its text; reloading it from the field would lose what was
    // typed. Opening alone does not start an edit of the record.
    if (!FEditorShown) {
        TField* f = SelectedField();
        if (!f) return;
        FEditorLoading = true;
        FEditor->SetText(f->Text());
        FEditorLoading = false;
        FEditorShown = true;
    }
    PlaceEditor();
    // With everything selected, the next character replaces the value, which KeyPress relies on.
    // F2 asks for the caret at the end instead, to go on with the existing text.
    if (SelectAll)
        FEditor->SelectAll();
    else
        FEditor->SetSelStart(static_cast<int>(FEditor->Text().size()));
    if (Focused() || (FEditor->CanFocus() && ParentForm())) FEditor->SetFocus();
}

void TDBGrid::HideEditor(bool Write) {
    if (!FEditorShown || !FEditor) return;
    // Writing comes first, as UpdateData does nothing once FEditorShown is false. If the write
    // throws, the lines below have not run and the editor stays open with its text.
    if (Write) FDataLink->UpdateRecord();
    // Read before the edit is hidden, because hiding takes the focus from it. The flag is cleared
    // before that as well, so a nested call from the editor's DoExit returns at once.
    bool hadFocus = FEditor->Focused();
    FEditorShown = false;
    FEditor->SetModified(false);
    FEditor->SetVisible(false);
    if (hadFocus && CanFocus()) SetFocus();
    Invalidate();
}

void TDBGrid::SetEditorMode(bool Value) {
    if (Value)
        ShowEditor(true);
    else
        HideEditor(true);
}

void TDBGrid::MoveRow(int Distance) {
    TDataSet* ds = FDataLink->DataSet();
    // A distance of 0 returns before the editor is touched, so staying on the row leaves it open.
    if (!FDataLink->Active() || !ds || Distance == 0) return;
    // The text belongs to the record being left, so it is written before the dataset moves.
    HideEditor(true);
    ds->MoveBy(Distance);
}

// Steps over hidden columns: with column 1 hidden, a step of 1 from column 0 selects column 2. If
// no shown column follows in that direction, the selection stays. Delta is a direction, and the
// callers pass -1 or 1.
void TDBGrid::MoveColumn(int Delta) {
    int i = FSelectedIndex;
    for (;;) {
        i += Delta;
        if (i < 0 || i >= FColumns.Count()) return;
        if (FColumns[i]->Visible()) break;
    }
    SetSelectedIndex(i);
}

// Row movement shared by the keyboard and the upright scroll bar. The result tells whether the key
// is one of its own, and is true even when the dataset is closed and nothing moves.
bool TDBGrid::MoveByKey(uint16_t Key, TShiftState Shift) {
    TDataSet* ds = FDataLink->DataSet();
    bool ctrl = Shift & ssCtrl;
    switch (Key) {
        case VK_UP:
            MoveRow(-1);
            return true;
        case VK_DOWN:
            MoveRow(1);
            return true;
        case VK_PRIOR:
            MoveRow(-VisibleRowCount());
            return true;
        case VK_NEXT:
            MoveRow(VisibleRowCount());
            return true;
        case VK_HOME:
        case VK_END:
            // Without Ctrl, Home and End move between columns, which KeyDown handles after this
            // returns false.
            if (!ctrl) return false;
            if (FDataLink->Active() && ds) {
                // First and Last do not go through MoveRow, so the cell has to be written here.
                HideEditor(true);
                if (Key == VK_HOME)
                    ds->First();
                else
                    ds->Last();
            }
            return true;
        default:
            return false;
    }
}

void TDBGrid::KeyDown(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyDown(Key, Shift);
    // A zero key was used up by the base class, so the grid must not act on it again.
    if (Key == 0) return;
    if (MoveByKey(Key, Shift)) {
        Key = 0;
        return;
    }
    TDataSet* ds = FDataLink->DataSet();
    bool active = FDataLink->Active() && ds;
    switch (Key) {
        case VK_HOME:
            if (!(FOptions & dgRowSelect)) SetSelectedIndex(0);
            break;
        case VK_END:
            if (!(FOptions & dgRowSelect)) SetSelectedIndex(FColumns.Count() - 1);
            break;
        case VK_LEFT:
        case VK_RIGHT: {
            // A whole-row selection scrolls sideways instead of moving the cell.
            int d = Key == VK_LEFT ? -1 : 1;
            if (FOptions & dgRowSelect)
                SetLeftCol(FLeftCol + d);
            else
                MoveColumn(d);
            break;
        }
        case VK_TAB:
            // Returns with the key unchanged, so the caller can see that the grid made no use of
            // Tab.
            if (!(FOptions & dgTabs)) return;
            MoveColumn((Shift & ssShift) ? -1 : 1);
            break;
        case VK_F2:
            if (Editable()) ShowEditor(false);
            break;
        case VK_RETURN:
            // Enter writes the cell to its field (the record stays in edit until it is posted or
            // left) or opens the editor on it.
            if (FEditorShown)
                HideEditor(true);
            else if (Editable())
                ShowEditor(true);
            break;
        case VK_ESCAPE:
            // The typed text is dropped before the record's edit is cancelled, so a single Escape
            // does both.
            HideEditor(false);
            if (active && (ds->State() == dsEdit || ds->State() == dsInsert)) ds->Cancel();
            break;
        default:
            return;
    }
    Key = 0;
}

void TDBGrid::KeyPress(char& Key) {
    TCustomControl::KeyPress(Key);
    auto k = static_cast<unsigned char>(Key);
    if (k < 32 || FEditorShown || !FEditor) return;
    // A character typed on a cell opens the editor with it in place of the value.
    TField* f = SelectedField();
    // The record is put into edit state before the editor opens. A character that cannot be used
    // is swallowed here.
    if (!CanEditModify() || (f && !f->IsValidChar(Key))) {
        Key = 0;
        return;
    }
    ShowEditor(true);
    // ShowEditor has selected the whole value, so the character sent on replaces it and passes the
    // editor's own checks on the way.
    if (FEditorShown) FEditor->Perform(WM_CHAR, k, 0);
    Key = 0;
}

void TDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == TMouseButton::mbLeft) {
        if (CanFocus() && !Focused() && !(FEditorShown && FEditor && FEditor->Focused())) SetFocus();
        TGridCoord cell = MouseCoord(X, Y);
        int th = TitleHeight();
        // Dragging the right edge of a title cell sizes its column.
        if ((FOptions & dgColumnResize) && (FOptions & dgTitles) && Y < th) {
            for (int i = 0; i < FColumns.Count(); ++i) {
                int left = ColumnLeft(i);
                if (left < 0) continue;
                int edge = left + FColumns[i]->Width();
                // The edge can be caught 2 pixels to either side: a column starting at 12 with a
                // width of 50 has its edge at 62 and answers from 60 to 64.
                if (X >= edge - 2 && X <= edge + 2) {
                    HideEditor(true);
                    // A value of 0 or more marks a drag in progress; start point and starting
                    // width are kept for MouseMove. Capturing the mouse lets the drag go on
                    // outside the grid.
                    FSizingColumn = i;
                    FSizingStart = X;
                    FSizingWidth = FColumns[i]->Width();
                    SetMouseCapture(true);
                    break;
                }
            }
        }
        if (FSizingColumn < 0 && cell.Y >= TitleOffset() && FDataLink->Active()) {
            int row = cell.Y - TitleOffset();
            int col = cell.X - IndicatorOffset();
            // Compared before the row and column move below; afterwards the clicked cell would
            // match in any case, and the first click would already open the editor.
            bool sameCell = row == FDataLink->ActiveRecord() && col == FSelectedIndex;
            // Rows on screen and the active record use the same count, so the difference is the
            // distance: a click on row 5 with record 2 active moves by 3.
            if (row != FDataLink->ActiveRecord()) MoveRow(row - FDataLink->ActiveRecord());
            if (col >= 0 && !(FOptions & dgRowSelect)) SetSelectedIndex(col);
            // A click on the current cell opens its editor.
            if (sameCell && col >= 0 && Editable() && !(Shift & ssDouble)) ShowEditor(true);
        }
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TDBGrid::MouseMove(TShiftState Shift, int X, int Y) {
    if (FSizingColumn >= 0 && FSizingColumn < FColumns.Count()) {
        // The width is worked out from where the drag began, not from the last move, so rounding
        // or skipped moves do not add up. A width of 80 caught at X 200 asks for 110 at 230, and
        // at 100 for the minimum of 1.
        FColumns[FSizingColumn]->SetWidth(std::max(1, FSizingWidth + X - FSizingStart));
    } else if ((FOptions & dgColumnResize) && (FOptions & dgTitles)) {
        bool onEdge = false;
        if (Y < TitleHeight())
            for (int i = 0; i < FColumns.Count() && !onEdge; ++i) {
                int left = ColumnLeft(i);
                // The same 2 pixels as in MouseDown, so the cursor shows exactly where a drag can
                // begin.
                if (left >= 0 && std::abs(X - (left + FColumns[i]->Width())) <= 2) onEdge = true;
            }
        SetCursor(onEdge ? crHSplit : crDefault);
    }
    TCustomControl::MouseMove(Shift, X, Y);
}

void TDBGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (FSizingColumn >= 0) {
        FSizingColumn = -1;
        SetMouseCapture(false);
    }
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

bool TDBGrid::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
    if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
    // One row per call, whatever the size of the turn: only the sign of the delta counts.
    MoveRow(WheelDelta > 0 ? -1 : 1);
    return true;
}

void TDBGrid::DoExit() {
    // Leaving the grid for another control writes the open cell.
    if (!(FEditor && FEditor->Focused()) && !(ComponentState() & csDestroying)) HideEditor(true);
    TCustomControl::DoExit();
}

void TDBGrid::Dispatch(TMessage& M) {
    switch (M.Msg) {
        case WM_GETDLGCODE: {
            // While a record is being edited, Enter and Escape belong to the grid.
            bool editing = FDataLink->Editing();
            M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | ((FOptions & dgTabs) ? DLGC_WANTTAB : 0) |
                       (editing ? DLGC_WANTALLKEYS : 0);
            return;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The highlight and the focus rectangle depend on the focus, so both gaining and
            // losing it need a repaint.
            Invalidate();
            break;
        case WM_VSCROLL: {
            TDataSet* ds = FDataLink->DataSet();
            if (!FDataLink->Active() || !ds) return;
            // The scroll bar's steps move as the keys do.
            switch (M.WParamLo()) {
                case SB_LINEUP:
                    MoveByKey(VK_UP, 0);
                    break;
                case SB_LINEDOWN:
                    MoveByKey(VK_DOWN, 0);
                    break;
                case SB_PAGEUP:
                    MoveByKey(VK_PRIOR, 0);
                    break;
                case SB_PAGEDOWN:
                    MoveByKey(VK_NEXT, 0);
                    break;
                case SB_TOP:
                    MoveByKey(VK_HOME, ssCtrl);
                    break;
                case SB_BOTTOM:
                    MoveByKey(VK_END, ssCtrl);
                    break;
                case SB_THUMBPOSITION:
                case SB_THUMBTRACK: {
                    int recNo = ds->RecNo();
                    // The thumb counts from 0 and RecNo from 1: position 9 while on record 4 moves
                    // by 9 + 1 - 4 = 6. Without a record number the thumb shows the ends only and
                    // dragging it does nothing.
                    if (recNo > 0) MoveRow(static_cast<int>(M.WParamHi()) + 1 - recNo);
                    break;
                }
                default:
                    break;
            }
            M.Result = 0;
            return;
        }
        case WM_HSCROLL: {
            int page = FullyShownColumns();
            switch (M.WParamLo()) {
                case SB_LINELEFT:
                    SetLeftCol(FLeftCol - 1);
                    break;
                case SB_LINERIGHT:
                    SetLeftCol(FLeftCol + 1);
                    break;
                case SB_PAGELEFT:
                    SetLeftCol(FLeftCol - page);
                    break;
                case SB_PAGERIGHT:
                    SetLeftCol(FLeftCol + page);
                    break;
                case SB_THUMBPOSITION:
                case SB_THUMBTRACK: {
                    // The thumb counts the shown columns only.
                    int want = static_cast<int>(M.WParamHi());
                    // The counter goes up for shown columns only, as the test for Visible comes
                    // first. With column 1 hidden, position 1 leads to column 2.
                    for (int i = 0, n = 0; i < FColumns.Count(); ++i)
                        if (FColumns[i]->Visible() && n++ == want) SetLeftCol(i);
                    break;
                }
                default:
                    break;
            }
            M.Result = 0;
            return;
        }
        case CM_FONTCHANGED:
            // Row height and automatic widths are measured in the font, so both have to be worked
            // out again.
            LayoutChanged();
            break;
        default:
            break;
    }
    TCustomControl::Dispatch(M);
}

// ---- Painting

std::string TDBGrid::CellText(TColumn* Column) {
    // Reads from the link's active record, so callers choose the row with SetActiveRecord
    // beforehand, as Paint and DisplayedText do.
    TField* f = Column->Field();
    if (!f) return "";
    // One line of text per cell.
    std::string s = f->DisplayText();
    size_t nl = s.find_first_of("\r\n");
    if (nl != std::string::npos) s.resize(nl);
    return s;
}

namespace {
// Draws with a margin of 2 pixels. In a cell from 0 to 100, a text 30 wide starts at 2, 68 or 35
// for left, right and centred alignment.
void AlignedText(TCanvas& C, const TRect& R, TAlignment Alignment, const std::string& Text) {
    int w = C.TextWidth(Text);
    int x = R.Left + 2;
    if (Alignment == taRightJustify)
        x = R.Right - 2 - w;
    else if (Alignment == taCenter)
        x = R.Left + (R.Width() - w) / 2;
    C.TextRect(R, x, R.Top + 2, Text);
}
}  // namespace

// Also draws the corner beside the titles, where Current is false and just the raised face is
// painted.
void TDBGrid::PaintIndicator(TCanvas& C, const TRect& R, bool Current) {
    C.Brush.Color = clBtnFace;
    C.FillRect(R);
    Frame3D(C, R, clBtnHighlight, clBtnShadow, 1);
    if (!Current) return;
    TDataSet* ds = FDataLink->DataSet();
    TDataSetState st = ds ? ds->State() : dsInactive;
    int cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
    C.Pen.Color = clBlack;
    C.Brush.Color = clBlack;
    if (st == dsEdit) {
        // An I-beam.
        C.MoveTo(cx, cy - 4);
        // LineTo leaves out its end point, so the strokes are given one pixel more: this one
        // covers cy - 4 to cy + 4.
        C.LineTo(cx, cy + 5);
        C.MoveTo(cx - 2, cy - 4);
        C.LineTo(cx + 3, cy - 4);
        C.MoveTo(cx - 2, cy + 4);
        C.LineTo(cx + 3, cy + 4);
    } else if (st == dsInsert) {
        // A star.
        C.MoveTo(cx - 3, cy);
        C.LineTo(cx + 4, cy);
        C.MoveTo(cx, cy - 3);
        C.LineTo(cx, cy + 4);
        C.MoveTo(cx - 2, cy - 2);
        C.LineTo(cx + 3, cy + 3);
        C.MoveTo(cx + 2, cy - 2);
        C.LineTo(cx - 3, cy + 3);
    } else {
        // An arrow pointing at the row.
        C.Polygon({TPoint{cx - 2, cy - 4}, TPoint{cx + 2, cy}, TPoint{cx - 2, cy + 4}});
    }
    C.Brush.Color = clBtnFace;
}

void TDBGrid::Paint() {
    TCanvas& c = Canvas();
    TRect client = ClientRect();
    c.Brush.Style = bsSolid;
    c.Brush.Color = FColor;
    c.FillRect(client);
    int th = TitleHeight();
    int rowH = DefaultRowHeight();
    int colLine = LineWidth(dgColLines), rowLine = LineWidth(dgRowLines);
    // Ends up as the right end of the last shown column with its line; the row lines further down
    // stop there.
    int right = IndicatorWidth() ? IndicatorWidth() + colLine : 0;
    for (int i = 0; i < FColumns.Count(); ++i)
        if (ColumnLeft(i) >= 0) right = ColumnLeft(i) + FColumns[i]->Width() + colLine;
    // The open editor counts as the grid's focus, or the selection would lose its colour while a
    // cell is edited.
    bool focused = Focused() || (FEditor && FEditor->Focused());
    bool showSelection = focused || (FOptions & dgAlwaysShowSelection);

    // Titles.
    if (FOptions & dgTitles) {
        c.Font.Assign(FTitleFont);
        if (IndicatorWidth()) PaintIndicator(c, Rect(0, 0, IndicatorWidth(), th - rowLine), false);
        for (int i = 0; i < FColumns.Count(); ++i) {
            int left = ColumnLeft(i);
            if (left < 0) continue;
            TRect r = Rect(left, 0, left + FColumns[i]->Width(), th - rowLine);
            c.Brush.Color = clBtnFace;
            c.FillRect(r);
            // The face is already filled, so the brush is cleared for the text and made solid
            // again for the next cell.
            c.Brush.Style = bsClear;
            AlignedText(c, r, FColumns[i]->Title().Alignment(), FColumns[i]->Title().Caption());
            c.Brush.Style = bsSolid;
            Frame3D(c, r, clBtnHighlight, clBtnShadow, 1);
        }
    }

    // Data rows: each row's record is made current in the link while it paints.
    int rows = FDataLink->RecordCount();
    int current = FDataLink->ActiveRecord();
    c.Font.Assign(FFont);
    for (int row = 0; row < rows; ++row) {
        int top = th + row * rowH;
        // Rows below the client area are skipped; the loop is left with break so that the active
        // record is still put back afterwards.
        if (top >= client.Bottom) break;
        FDataLink->SetActiveRecord(row);
        bool isCurrent = row == current;
        if (IndicatorWidth())
            PaintIndicator(c, Rect(0, top, IndicatorWidth(), top + rowH - rowLine), isCurrent);
        for (int i = 0; i < FColumns.Count(); ++i) {
            int left = ColumnLeft(i);
            if (left < 0) continue;
            TColumn* col = FColumns[i];
            TRect r = Rect(left, top, left + col->Width(), top + rowH - rowLine);
            // Row selection marks the whole current row, otherwise just the selected cell. Both
            // colours are set anew for each cell, since the one before may have been highlighted.
            bool selected = isCurrent && showSelection && ((FOptions & dgRowSelect) || i == FSelectedIndex);
            c.Brush.Color = selected ? clHighlight : FColor;
            c.Font.Color = selected ? clHighlightText : FFont.Color;
            AlignedText(c, r, col->Alignment(), CellText(col));
            if (selected && focused && !(FOptions & dgRowSelect)) c.DrawFocusRect(r);
        }
    }
    // The link has to end on the record it started with, as the grid's current row is read from
    // it.
    FDataLink->SetActiveRecord(current);
    c.Font.Color = FFont.Color;

    // Lines between the cells, in the colour of the button faces.
    c.Pen.Color = clBtnFace;
    // Lines stop at the last record; the area below stays plain.
    int bottom = th + rows * rowH;
    if (colLine) {
        if (IndicatorWidth()) {
            c.MoveTo(IndicatorWidth(), 0);
            c.LineTo(IndicatorWidth(), bottom);
        }
        for (int i = 0; i < FColumns.Count(); ++i) {
            int left = ColumnLeft(i);
            if (left < 0) continue;
            int x = left + FColumns[i]->Width();
            c.MoveTo(x, 0);
            c.LineTo(x, bottom);
        }
    }
    if (rowLine) {
        if (th) {
            c.MoveTo(0, th - 1);
            c.LineTo(right, th - 1);
        }
        for (int row = 0; row < rows; ++row) {
            // The line takes the last pixel of its row, which the cells left free by ending at
            // rowH - rowLine. With title and rows of 17, the lines are at 16, 33 and 50.
            int y = th + (row + 1) * rowH - 1;
            c.MoveTo(0, y);
            c.LineTo(right, y);
        }
    }
}

}  // namespace framework
