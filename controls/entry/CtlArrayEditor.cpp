/*
 * Shows an array as a column of rows in which only the active row is a live picture field; the
 * other rows are painted as text that the same field formats. The values stay with the
 * application: OnGetItem describes a row's slot, LoadItem reads through that description into the
 * cell, and StoreItem writes the edited value back through it. Keys, scroll bar and mouse all end
 * in SetActiveRow, which must store the old row before it moves the cell and loads the new one.
 * The editor keeps its own copy of the cell's settings, because each creation of its window builds
 * a new cell from them.
 */
#include "controls/entry/CtlArrayEditor.h"

#include <algorithm>
#include <cstring>

#include "controls/entry/CtlMessages.h"
#include "controls/entry/CtlStrings.h"
#include "platform/Beep.h"

namespace entry {

using namespace framework;

// ---- The cell ----

TPictureCellField::TPictureCellField(TComponent* AOwner) : TCtlPictureField(AOwner) {
    // The cell has to look like part of the editor: font and colour follow the parent, and with no
    // border or automatic sizing it fills just the bounds that PlaceCell gives it.
    SetParentFont(true);
    SetParentColor(true);
    SetCtl3D(false);
    SetParentCtl3D(false);
    SetBorderStyle(bsNone);
    SetAutoSize(false);
}

// Null while the parent is not an array editor, which includes the time before SetParent, so
// callers test the result.
TCtlBaseArrayEditor* TPictureCellField::Editor() const {
    return dynamic_cast<TCtlBaseArrayEditor*>(Parent());
}

// False means that the slot's kind does not suit the cell's type, or that a setter rejected the
// value; LoadItem and RowText then show the initial value instead. Exceptions other than
// EEntryFieldError pass through to the caller.
bool TPictureCellField::LoadFrom(const TCtlArrayItem& Item) {
    const uint8_t type = DataType();
    try {
        switch (Item.Kind()) {
            case TCtlArrayItem::aiText: {
                // Works on a copy, so cutting an overlong text for display leaves the slot itself
                // alone. With a capacity of 5, "abcdefg" is shown as "abcde".
                std::string s = *Item.TextValue();
                if (static_cast<int>(s.size()) > Item.Capacity())
                    s.resize(static_cast<size_t>(Item.Capacity()));
                SetAsString(s);
                return true;
            }
            case TCtlArrayItem::aiInteger:
                if (CtlIsIntegerType(type)) {
                    SetAsInteger(*Item.IntegerValue());
                    return true;
                }
                SetAsString(std::to_string(*Item.IntegerValue()));
                return true;
            case TCtlArrayItem::aiNumber:
                if (!CtlIsFloatType(type) && !CtlIsIntegerType(type)) return false;
                SetAsFloat(*Item.NumberValue());
                return true;
            case TCtlArrayItem::aiDate:
                // Dates share the slot's double with plain numbers, so the cell's picture type
                // decides whether that double may be read as a date.
                if (PictureDataType() == pftDate || PictureDataType() == pftTime ||
                    PictureDataType() == pftDateTime) {
                    SetAsDateTime(*Item.NumberValue());
                    return true;
                }
                return false;
            default:
                return false;
        }
    } catch (const EEntryFieldError&) {
        return false;  // a value the cell's type cannot take
    }
}

// GetValue comes first, so an invalid entry returns its error code before anything is written and
// the slot keeps its old value. The item is const, but the writes go through its pointers into the
// application's data.
uint16_t TPictureCellField::StoreTo(const TCtlArrayItem& Item) {
    TCtlEntryValue v;
    const uint16_t code = GetValue(v);
    if (code != 0) return code;
    switch (Item.Kind()) {
        case TCtlArrayItem::aiText: {
            std::string s = GetAsString();
            if (static_cast<int>(s.size()) > Item.Capacity()) s.resize(static_cast<size_t>(Item.Capacity()));
            *Item.TextValue() = s;
            break;
        }
        case TCtlArrayItem::aiInteger:
            if (CtlIsIntegerType(v.DataType)) *Item.IntegerValue() = CtlValueAsInteger(v);
            break;
        case TCtlArrayItem::aiNumber: {
            long double n = 0;
            // The text is parsed as long double and narrowed only when it is written, as the slot
            // holds a double.
            if ((CtlIsFloatType(v.DataType) || CtlIsIntegerType(v.DataType)) && NumberOfText(n))
                *Item.NumberValue() = static_cast<double>(n);
            break;
        }
        case TCtlArrayItem::aiDate:
            // The size test guards the copy: the raw bytes are taken as a double only when there
            // are exactly as many as a double has. Separate date and time types are converted by
            // the field instead.
            if (PictureDataType() == pftDateTime && v.Bytes.size() == sizeof(double))
                std::memcpy(Item.NumberValue(), v.Bytes.data(), sizeof(double));
            else if (v.DataType == dtDate || v.DataType == dtTime)
                *Item.NumberValue() = GetAsDateTime();
            break;
        default:
            break;
    }
    return 0;
}

// Borrows the live cell as a formatter, so painted rows follow the same mask as the edited one.
// Whatever loading changes in the edit state must be saved here and put back below, or painting
// would disturb the user's typing.
std::string TPictureCellField::RowText(const TCtlArrayItem& Item) {
    // Loads the item and takes its text as the mask lays it out; the cell's own edit state comes
    // back as it was.
    const std::string text = FEditText;
    const int caret = FCaretPos, first = FFirstCol, selStart = FSelStart, selEnd = FSelEnd;
    const bool modified = FModified, edited = FEditedSinceSet, prepared = FPrepared;
    const TNotifyEvent change = OnChange;
    // Detached while the cell is borrowed, so that formatting a row for display does not reach the
    // application as a change.
    OnChange = nullptr;
    std::string row;
    try {
        // The same fallback as in LoadItem; Paint compares the two results and would see a
        // difference if they diverged.
        if (!LoadFrom(Item)) SetInitialValue();
        row = FEditText;
    } catch (...) {
        // Swallowing the exception lets the restoring code below run in every case; the row is
        // then painted blank.
        row.clear();
    }
    OnChange = change;
    FEditText = text;
    FCaretPos = caret;
    FFirstCol = first;
    FSelStart = selStart;
    FSelEnd = selEnd;
    FModified = modified;
    FEditedSinceSet = edited;
    FPrepared = prepared;
    if (FHasFocus) PositionCaret(true);
    return row;
}

// Goes back to the text kept by SaveLoadedText when the row was last loaded. Clearing FModified
// also means that leaving the row afterwards has nothing to store.
void TPictureCellField::DoRestore() {
    FEditText = FLoadedText;
    FCaretPos = static_cast<int>(FEditText.size());
    SetSelection(0, 255);
    FModified = false;
    PositionCaret(true);
    Invalidate();
    DoOnChange();
}

void TPictureCellField::CreateWnd() {
    TCtlBaseArrayEditor* e = Editor();
    // The controller is set before the inherited call, so it is already in place while the window
    // is being created.
    if (e) SetController(e->Controller());
    TCtlPictureField::CreateWnd();
    if (!e) return;
    // The user types in the cell, not in the editor, so the editor's handlers are copied to the
    // cell each time its window is created.
    OnChange = e->OnChange;
    OnError = e->OnError;
    OnUserCommand = e->OnUserCommand;
    OnUserValidation = e->OnUserValidation;
    OnClick = e->OnClick;
    OnDblClick = e->OnDblClick;
    OnEnter = e->OnEnter;
    OnExit = e->OnExit;
    OnKeyDown = e->OnKeyDown;
    OnKeyPress = e->OnKeyPress;
    OnKeyUp = e->OnKeyUp;
    OnMouseDown = e->OnMouseDown;
    OnMouseMove = e->OnMouseMove;
    OnMouseUp = e->OnMouseUp;
}

void TPictureCellField::Dispatch(TMessage& Message) {
    TCtlBaseArrayEditor* e = Editor();
    switch (Message.Msg) {
        case WM_SETFOCUS:
            if (e) e->ColorCell();
            break;
        case WM_KILLFOCUS:
            // The value goes to its slot when it is valid; the field's own handling reports it
            // when it is not.
            if (e && GetModified()) e->StoreItem();
            break;
        // Return is the cell's: it ends the row's edit (the value goes to its slot, or the field
        // says why it cannot) and moves to the next row, as Down does. It never reaches the form,
        // whose default button would close the window with the next keys going elsewhere.
        case CM_WANTSPECIALKEY:
            if (e && Message.WParam == VK_RETURN) {
                // A nonzero result claims the key for this control, so that it arrives as the
                // WM_KEYDOWN handled below.
                Message.Result = 1;
                return;
            }
            break;
        case WM_KEYDOWN:
            if (e && Message.WParam == VK_RETURN) {
                if (GetModified() && e->StoreItem() != 0) return;
                e->Perform(WM_VSCROLL, static_cast<WPARAM>(MakeLParam(SB_LINEDOWN, 0)), 0);
                return;
            }
            break;
        case WM_CHAR:
            // Windows turns the same key press into a WM_CHAR with code 13, which equals
            // VK_RETURN; it is dropped because the key has already been handled.
            if (e && Message.WParam == VK_RETURN) return;
            break;
        default:
            break;
    }
    TCtlPictureField::Dispatch(Message);
}

// Row commands are turned into WM_VSCROLL, so keys and scroll bar share the limits and the storing
// done behind HandleScroll. The other commands go to the inherited field first, and its result is
// then checked against the slot's capacity.
void TPictureCellField::EditCommand(TMessage& Msg, uint16_t Command) {
    // Moving between rows is the editor's business.
    if (TCtlBaseArrayEditor* e = Editor()) {
        int code = -1, pos = 0;
        switch (Command) {
            case ccDown:
                code = SB_LINEDOWN;
                break;
            case ccUp:
                code = SB_LINEUP;
                break;
            case ccNextPage:
                code = SB_PAGEDOWN;
                break;
            case ccPrevPage:
                code = SB_PAGEUP;
                break;
            case ccFirstPage:
                code = SB_THUMBPOSITION;
                break;
            case ccLastPage:
                // FScrollMax never exceeds 32767, so this position always counts as the end of the
                // scale and selects the last row, however many rows there are.
                code = SB_THUMBPOSITION, pos = 32767;
                break;
            default:
                break;
        }
        if (code >= 0) {
            e->Perform(WM_VSCROLL, static_cast<WPARAM>(MakeLParam(code, pos)), 0);
            FAcceptChar = false;
            return;
        }
    }
    TCtlPictureField::EditCommand(Msg, Command);
    // A text slot holds no more than its characters: what went beyond them is taken back.
    if (FSlotLimit < 0 || DataType() != dtString) return;
    std::string raw = GetEditText();
    // Trailing pad characters do not count towards the limit. If the text is nothing but padding,
    // find_last_not_of gives npos, adding 1 wraps it to 0, and the whole string is erased.
    raw.erase(raw.find_last_not_of(PadChar()) + 1);
    if (static_cast<int>(raw.size()) <= FSlotLimit) return;
    const int caret = FCaretPos;
    // With a limit of 5, a raw "abcdef" becomes "abcde" and is laid out in the mask again; the
    // caret is then held within the new text.
    FEditText = MergeWithPicture(raw.substr(0, static_cast<size_t>(FSlotLimit)));
    FCaretPos = std::min(caret, static_cast<int>(FEditText.size()));
    FSelStart = FSelEnd = FCaretPos;
    if (GetController()->EntryOptions & efoBeepOnError) platform::MessageBeep(0);
    PositionCaret(true);
    Invalidate();
}

// ---- The editor ----

TCtlBaseArrayEditor::TCtlBaseArrayEditor(TComponent* AOwner)
    : TCtlCustomControlEx(AOwner),
      FDisabledColors(std::make_unique<TCtlColors>(clGrayText, clWindow)),
      FHighlightColors(std::make_unique<TCtlColors>(clHighlightText, clHighlight)) {
    SetColor(clWindow);
    SetCtl3D(true);
    SetParentCtl3D(true);
    SetParentFont(true);
    SetParentColor(false);
    SetTabStop(true);
    ControlStyle |= csClickEvents;
    // Capturing this is sound because the editor owns both colour objects, so they do not outlive
    // it.
    FDisabledColors->OnColorChange = [this] { Invalidate(); };
    FHighlightColors->OnColorChange = [this] {
        if (FCell) FCell->EFColors().Highlight().Assign(FHighlightColors.get());
        Invalidate();
    };
    SetBounds(Left(), Top(), 100, 150);
    // Provisional figures for the default height of 150; Resized works them out again from the
    // real client area.
    FVisibleRows = std::max(1, 150 / FRowHeight);
    FNumItems = FVisibleRows;
}

TCtlBaseArrayEditor::~TCtlBaseArrayEditor() = default;

void TCtlBaseArrayEditor::SetBorderStyle(TBorderStyle Value) {
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    // The border is part of the window style that CreateParams builds, so a change takes effect
    // only in a new window.
    RecreateWnd();
}

void TCtlBaseArrayEditor::SetLineColor(TColor Value) {
    if (Value == FLineColor) return;
    FLineColor = Value;
    Invalidate();
}

// The count is raised to at least the visible rows: with 10 rows showing, a value of 3 becomes 10.
// OnGetItem can therefore be asked about rows beyond the count that was set.
void TCtlBaseArrayEditor::SetNumItems(int Value) {
    if (Loading()) FVisibleRows = std::max(1, Height() / FRowHeight);
    Value = std::max(Value, FVisibleRows);
    if (Value == FNumItems) return;
    FNumItems = Value;
    if (FActiveRow > FNumItems - 1) SetActiveRow(FNumItems - 1);
    UpdateScrollBar();
    Invalidate();
}

TCtlEntryFieldOptions TCtlBaseArrayEditor::Options() const {
    return FCell ? FCell->Options() : FOptions;
}

void TCtlBaseArrayEditor::SetOptions(TCtlEntryFieldOptions Value) {
    // The two force options exclude each other. If both are passed, this line removes overtype,
    // the next test then fails, and insert wins.
    if (Value & efoForceInsert) Value &= ~efoForceOvertype;
    if (Value & efoForceOvertype) Value &= ~efoForceInsert;
    FOptions = Value;
    if (FCell) {
        FCell->SetOptions(Value);
        // Read back because the cell may settle on something other than what it was given.
        FOptions = FCell->Options();
    }
    Invalidate();
}

char TCtlBaseArrayEditor::PadChar() const {
    return FCell ? FCell->PadChar() : FPadChar;
}

void TCtlBaseArrayEditor::SetPadChar(char Value) {
    FPadChar = Value;
    if (FCell && !Designing()) {
        FCell->SetPadChar(Value);
        FPadChar = FCell->PadChar();
    }
    Invalidate();
}

int TCtlBaseArrayEditor::TextMargin() const {
    return FCell ? FCell->TextMargin() : FTextMargin;
}

void TCtlBaseArrayEditor::SetTextMargin(int Value) {
    if (Value < 2) return;
    FTextMargin = Value;
    if (FCell) {
        FCell->SetTextMargin(Value);
        FTextMargin = FCell->TextMargin();
    }
    Invalidate();
}

std::string TCtlBaseArrayEditor::RangeHi() const {
    return FCell ? FCell->GetRangeHi() : std::string();
}
std::string TCtlBaseArrayEditor::RangeLo() const {
    return FCell ? FCell->GetRangeLo() : std::string();
}

void TCtlBaseArrayEditor::SetRangeHi(const std::string& Value) {
    // The cell is what interprets the limit text, so one is created even before the editor has a
    // window. Both limits are read back and flagged, so that CreateWnd can hand them to the cell
    // that replaces this one.
    if (!FCell) CreateEditor();
    FCell->SetRangeHi(Value);
    FRangeHiText = FCell->GetRangeHi();
    FRangeLoText = FCell->GetRangeLo();
    FRangesSet = true;
}

void TCtlBaseArrayEditor::SetRangeLo(const std::string& Value) {
    if (!FCell) CreateEditor();
    FCell->SetRangeLo(Value);
    FRangeHiText = FCell->GetRangeHi();
    FRangeLoText = FCell->GetRangeLo();
    FRangesSet = true;
}

void TCtlBaseArrayEditor::SetRowHeight(int Value) {
    // Zero must be refused, as the row height is a divisor in Resized, SetNumItems and the mouse
    // handling.
    if (Value <= 0 || Value == FRowHeight) return;
    FRowHeight = Value;
    RecreateWnd();
    Resized();
}

void TCtlBaseArrayEditor::SetUseScrollBar(bool Value) {
    if (Value == FUseScrollBar) return;
    FUseScrollBar = Value;
    RecreateWnd();
}

void TCtlBaseArrayEditor::GetItemColor(int Index, TColor& FG, TColor& BG) {
    if (OnGetItemColor) OnGetItemColor(this, Index, FG, BG);
}

// The handler gets the default colours already filled in and changes only what it wants. Painted
// rows and the live cell both take their colours from here, so a row looks the same whether active
// or not.
void TCtlBaseArrayEditor::RowColors(int Index, TColor& FG, TColor& BG) {
    if (Enabled()) {
        FG = Font().Color;
        BG = Color();
    } else {
        FG = FDisabledColors->TextColor();
        BG = FDisabledColors->BackColor();
    }
    GetItemColor(Index, FG, BG);
}

void TCtlBaseArrayEditor::ColorCell() {
    if (!FCell) return;
    TColor fg, bg;
    RowColors(FActiveRow, fg, bg);
    FCell->Font().Color = fg;
    FCell->SetColor(bg);
    FCell->EFColors().Highlight().Assign(FHighlightColors.get());
    if (!Enabled()) FCell->EFColors().Disabled().Assign(FDisabledColors.get());
    FCell->Invalidate();
}

void TCtlBaseArrayEditor::SetFocus() {
    if (FCell) TCtlCustomControlEx::SetFocus();
}

std::string TCtlBaseArrayEditor::GetEditorText() {
    return FCell ? FCell->GetEditText() : std::string();
}
std::string TCtlBaseArrayEditor::GetDesignText() {
    return FCell ? FCell->GetDisplayText() : std::string();
}

void TCtlBaseArrayEditor::DoOnSelect(int Index) {
    if (!Designing() && OnSelect) OnSelect(this, Index);
}

void TCtlBaseArrayEditor::CreateParams(TCreateParams& Params) {
    TCtlCustomControlEx::CreateParams(Params);
    if (FUseScrollBar) Params.Style |= WS_VSCROLL;
    if (FBorderStyle == bsSingle) {
        if (Ctl3D())
            Params.ExStyle |= WS_EX_CLIENTEDGE;
        else
            Params.Style |= WS_BORDER;
    }
}

void TCtlBaseArrayEditor::CreateWnd() {
    TCtlCustomControlEx::CreateWnd();
    // This replaces any earlier cell, so every setting has to be applied again below.
    CreateEditor();
    if (PopupMenu()) FCell->SetPopupMenu(PopupMenu());
    FCell->SetOptions(FOptions);
    FCell->SetPadChar(FPadChar);
    FCell->SetTextMargin(FTextMargin);
    FCell->SetTabStop(TabStop());
    FCell->SetEnabled(Enabled());
    FCell->EFColors().Highlight().Assign(FHighlightColors.get());
    FCell->EFColors().Disabled().Assign(FDisabledColors.get());
    // One pixel less than the row, which leaves room for the separating line that Paint draws.
    FCell->SetBounds(0, 0, ClientWidth(), FRowHeight - 1);
    if (FCell->Name().empty()) FCell->SetName("EditCell");
    // From here on the cell's Editor() finds this object; its window creation relies on that to
    // fetch the controller and handlers.
    FCell->SetParent(this);
    if (FRangesSet) {
        // A new cell takes the limits the editor was given; else the editor takes the cell's.
        FCell->SetRangeLo(FRangeLoText);
        FCell->SetRangeHi(FRangeHiText);
    }
    // Resized must come before PlaceCell, which needs the final number of visible rows to decide
    // whether to scroll.
    Resized();
    UpdateScrollBar();
    PlaceCell(FActiveRow);
    LoadItem(FActiveRow);
    ColorCell();
}

// Scrolls only as far as needed to show the row, then lays the cell over it. With FTopItem 0 and
// 10 visible rows, row 12 makes FTopItem 3 and the cell lands on the bottom row. Returns whether
// the top row changed.
bool TCtlBaseArrayEditor::PlaceCell(int Row) {
    const int last = FNumItems - 1;
    Row = std::clamp(Row, 0, std::max(last, 0));
    bool scrolled = false;
    if (Row < FTopItem) {
        FTopItem = Row;
        scrolled = true;
    } else if (Row > FTopItem + FVisibleRows - 1) {
        FTopItem = Row - FVisibleRows + 1;
        scrolled = true;
    }
    if (FCell) {
        FCell->SetSelection(0, 0);
        FCell->SetBounds(0, (Row - FTopItem) * FRowHeight, ClientWidth(), FRowHeight - 1);
        FCell->SetSelection(0, 255);
    }
    return scrolled;
}

// Scroll messages carry a 16-bit position, so long lists are scaled down. For 100001 items, last
// is 100000, the divisor is (100000 >> 15) * 2 = 6 and FScrollMax is 16666; row 50000 then sits at
// position 8333.
void TCtlBaseArrayEditor::UpdateScrollBar() {
    FScrollDivisor = 1;
    const int last = FNumItems - 1;
    if (last > 32767) FScrollDivisor = (last >> 15) * 2;
    FScrollMax = last / FScrollDivisor;
    if (FNumItems < FVisibleRows) FScrollMax = 1;
    // The scale above is worked out even without a scroll bar, because the cell's first and last
    // page commands go through HandleScroll too.
    if (!FUseScrollBar || !HandleAllocated()) return;
    if (FNumItems <= FVisibleRows && !Designing()) {
        // An empty range makes Windows hide the bar, as all rows fit.
        SetScrollRange(Handle(), SB_VERT, 0, 0, true);
        return;
    }
    SetScrollRange(Handle(), SB_VERT, 0, FScrollMax, false);
    SetScrollPos(Handle(), SB_VERT, FActiveRow / FScrollDivisor, true);
}

// Only computes the wanted row; it may fall outside the list, since SetActiveRow clamps it.
void TCtlBaseArrayEditor::HandleScroll(int Code, int Position) {
    int row = FActiveRow;
    switch (Code) {
        case SB_LINEUP:
            --row;
            break;
        case SB_LINEDOWN:
            ++row;
            break;
        case SB_PAGEUP:
            row -= std::max(1, FVisibleRows - 1);
            // One row less than a full page, so that a row stays in view for orientation: 10
            // visible rows move by 9. The minimum of 1 keeps paging working when a single row is
            // visible.
            break;
        case SB_PAGEDOWN:
            row += std::max(1, FVisibleRows - 1);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // The end of the scale is mapped to the last row explicitly, because the division
            // loses the remainder. In the 100001 item example, 16666 * 6 gives only 99996, not
            // 100000.
            row = Position >= FScrollMax ? FNumItems - 1 : Position * FScrollDivisor;
            break;
        default:
            return;
    }
    SetActiveRow(row);
}

void TCtlBaseArrayEditor::Resized() {
    // Setting the client height below sends WM_SIZE, which leads back here; the flag stops that
    // recursion.
    if (FResizing) return;
    FResizing = true;
    FVisibleRows = std::max(1, ClientHeight() / FRowHeight);
    if (FNumItems < FVisibleRows) FNumItems = FVisibleRows;
    if (FCell) FCell->SetWidth(ClientWidth());
    // Snaps the height to whole rows: with rows of 20 pixels, a client height of 150 gives 7 rows
    // and shrinks to 140.
    if (!Loading() && HandleAllocated() && ClientHeight() != FVisibleRows * FRowHeight)
        SetClientHeight(FVisibleRows * FRowHeight);
    FResizing = false;
    UpdateScrollBar();
}

void TCtlBaseArrayEditor::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
        case WM_VSCROLL:
            HandleScroll(Message.WParamLo(), Message.WParamHi());
            return;
        case WM_SIZE:
            TCtlCustomControlEx::Dispatch(Message);
            Resized();
            return;
        case CM_FONTCHANGED:
            TCtlCustomControlEx::Dispatch(Message);
            Resized();
            return;
        case WM_ERASEBKGND:
            // Reports the background as erased. Paint fills the rows itself, and erasing first
            // would only add flicker.
            Message.Result = 1;
            return;
        case CM_GOTFOCUS:
        case CM_LOSTFOCUS:
            return;
        case CM_ENABLEDCHANGED:
            TCtlCustomControlEx::Dispatch(Message);
            if (FCell) FCell->SetEnabled(Enabled());
            Invalidate();
            return;
        case CM_CTL3DCHANGED:
            TCtlCustomControlEx::Dispatch(Message);
            // CreateParams looks at Ctl3D only for a single border, so without one the window can
            // stay.
            if (FBorderStyle == bsSingle) RecreateWnd();
            return;
        case WM_SETFOCUS:
            TCtlCustomControlEx::Dispatch(Message);
            // WParam is the window that is losing the focus. Without this test the editor would
            // hand the focus straight back to the cell, and Shift+Tab could never leave it.
            if (FCell && FCell->HandleAllocated() && static_cast<HWND>(Message.WParam) == FCell->Handle()) {
                // Shift+Tab out of the cell: on to the control before the editor.
                PostMessage(Handle(), WM_NEXTDLGCTL, 1, 0);
                return;
            }
            if (FCell) {
                // Reads the slot again on entry, so the user starts from the application's current
                // value.
                LoadItem(FActiveRow);
                ColorCell();
                FCell->SetFocus();
            }
            return;
        case WM_NEXTDLGCTL:
            if (TCustomForm* form = ParentForm()) form->SelectNext(this, Message.WParam == 0, true);
            return;
        case WM_LBUTTONDOWN:
            TCtlCustomControlEx::Dispatch(Message);
            if (FNumItems > 0 && FCell) {
                // Turns the click height into a row: y = 65 with rows of 20 and FTopItem 3 gives 3
                // + 3 = 6. If the old row cannot be stored, the active row does not change.
                SetActiveRow(GetYLParam(Message.LParam) / FRowHeight + FTopItem);
                if (FCell->CanFocus()) FCell->SetFocus();
            }
            return;
        default:
            TCtlCustomControlEx::Dispatch(Message);
    }
}

void TCtlBaseArrayEditor::Paint() {
    TCanvas& c = Canvas();
    const TRect client = ClientRect();
    const TRect clip = Designing() ? client : c.ClipRect();
    c.Font.Assign(Font());
    c.Brush.Style = bsSolid;
    const bool designing = Designing();
    const int top = FCell ? CtlTextTopOffset(FCell->Font(), false, FRowHeight - 1, false) : 0;
    const int margin = TextMargin();
    const bool right = FCell && ((FCell->Options() & efoRightAlign) || FCell->Kind() == fkNumeric);
    for (int i = 0; i < FVisibleRows; ++i) {
        const int row = FTopItem + i;
        // The live cell covers the active row, so drawing it here would be wasted.
        if (row == FActiveRow || row >= FNumItems) continue;
        TRect r = Rect(0, i * FRowHeight, client.Right, (i + 1) * FRowHeight);
        // The last row also takes any pixels left below it, which nothing else would fill as
        // background erasing is turned off.
        if (i == FVisibleRows - 1) r.Bottom = client.Bottom;
        if (IntersectRect(r, clip).IsEmpty()) continue;
        // The row's text comes from its slot; the cell's edit state stays as the user left it.
        TCtlArrayItem item;
        // OnGetItem runs on each repaint for every row drawn here, not just when a row is entered,
        // so handlers should expect repeated calls for the same row.
        if (!designing && OnGetItem) OnGetItem(this, row, item);
        std::string text = designing ? GetDesignText() : (FCell ? FCell->RowText(item) : std::string());
        TColor fg, bg;
        RowColors(row, fg, bg);
        c.Brush.Color = bg;
        c.FillRect(r);
        c.Font.Color = fg;
        if (right) {
            // Padding from the mask would count towards the text width and push the visible
            // characters away from the right edge.
            CtlTrimSpaces(text);
            c.TextRect(r, r.Right - margin - 1 - c.TextWidth(text), r.Top + top, text);
        } else {
            c.TextRect(r, margin - 1, r.Top + top, text);
        }
    }
    // The active item: loaded again only when its slot changed under an unedited cell, so
    // that painting never moves the caret.
    if (FCell && !designing && !FCell->GetModified()) {
        TCtlArrayItem item;
        if (OnGetItem) OnGetItem(this, FActiveRow, item);
        if (FCell->RowText(item) != FCell->MaskedText()) LoadItem(FActiveRow);
    }
    ColorCell();
    c.Pen.Color = FLineColor;
    c.Pen.Style = psSolid;
    c.Pen.Width = 1;
    for (int k = 1; k < FVisibleRows; ++k) {
        // The line falls on the last pixel of each row, the one the cell leaves free. No line is
        // drawn under the bottom row.
        c.MoveTo(0, k * FRowHeight - 1);
        c.LineTo(client.Right, k * FRowHeight - 1);
    }
}

// ---- The picture array editor ----

TCtlPictureArrayEditor::TCtlPictureArrayEditor(TComponent* AOwner) : TCtlBaseArrayEditor(AOwner) {
    if (!Designing()) FActiveRow = 0;
}

void TCtlPictureArrayEditor::CreateEditor() {
    if (FCell) {
        TPictureCellField* old = FCell;
        // Cleared before the old cell is freed, so that anything which runs during its destruction
        // finds no cell instead of a dying one.
        FCell = nullptr;
        old->Free();
    }
    FCell = NewComponent<TPictureCellField>(this);
    FCell->SetController(Controller());
    // The type goes first because setting it gives the cell a mask, length and decimals of its
    // own; the editor's values must come afterwards to prevail.
    FCell->SetDataType(FDataType);
    FCell->SetDecimalPlaces(FDecimalPlaces);
    FCell->SetEpoch(FEpoch);
    FCell->SetPictureMask(FPictureMask);
    FCell->SetMaxLength(FMaxLength);
}

void TCtlPictureArrayEditor::SetDataType(TPictureDataType Value) {
    if (Value > pftDateTime) throw ECtlException(CtlGetMessage(SCtlParameterInvalid));
    if (Value == FDataType) return;
    FDataType = Value;
    if (FCell) {
        FCell->SetDataType(Value);
        // The cell's defaults for the new type have to be fetched before RecreateWnd, which builds
        // the next cell from these fields; otherwise the old type's mask would be applied to it.
        FPictureMask = FCell->PictureMask();
        FMaxLength = FCell->MaxLength();
        FDecimalPlaces = FCell->DecimalPlaces();
    }
    RecreateWnd();
}

void TCtlPictureArrayEditor::SetPictureMask(const std::string& Value) {
    if (Value == FPictureMask) return;
    FPictureMask = Value.substr(0, MaxPictureLength);
    // The cell's length follows its mask.
    FMaxLength = static_cast<uint16_t>(FPictureMask.size());
    RecreateWnd();
}

void TCtlPictureArrayEditor::SetMaxLength(uint16_t Value) {
    if (Value == FMaxLength || Value < 1 || Value > MaxPictureLength) return;
    FMaxLength = Value;
    RecreateWnd();
}

void TCtlPictureArrayEditor::SetDecimalPlaces(uint8_t Value) {
    FDecimalPlaces = Value;
    if (FCell) FCell->SetDecimalPlaces(Value);
}

void TCtlPictureArrayEditor::SetEpoch(int32_t Value) {
    FEpoch = Value;
    if (FCell) FCell->SetEpoch(Value);
}

void TCtlPictureArrayEditor::LoadItem(int Index) {
    // Starts from an empty item, so that a row for which OnGetItem supplies nothing cannot be
    // stored into the previous row's slot. The item is kept until StoreItem writes through it, so
    // the memory it points to must stay valid while the row is active.
    FItem = TCtlArrayItem();
    if (!FCell) return;
    if (!Designing() && OnGetItem) OnGetItem(this, Index, FItem);
    // Only text slots have a character limit; -1 switches the check in EditCommand off.
    FCell->SetSlotLimit(FItem.Kind() == TCtlArrayItem::aiText ? FItem.Capacity() : -1);
    if (!FCell->LoadFrom(FItem)) FCell->SetInitialValue();
    FCell->SaveLoadedText();
}

uint16_t TCtlPictureArrayEditor::StoreItem() {
    // Having nothing to write counts as success, so a row without a slot does not hold the user
    // back.
    if (!FCell || !FItem.Assigned()) return 0;
    return FCell->StoreTo(FItem);
}

void TCtlPictureArrayEditor::SetActiveRow(int Index) {
    if (Designing() || !FCell) return;
    Index = std::clamp(Index, 0, std::max(FNumItems - 1, 0));
    if (Index == FActiveRow) return;
    if (FCell->GetModified()) {
        // Must happen before LoadItem, which replaces FItem and with it the way to the old row's
        // slot.
        const uint16_t code = StoreItem();
        if (code != 0) {
            // The row stays active and the error is posted, not sent, so that it is reported after
            // the current message has been dealt with.
            if (FCell->HandleAllocated()) PostMessage(FCell->Handle(), OM_REPORTERROR, code, 0);
            return;
        }
    }
    const bool redraw = HandleAllocated();
    // Drawing is held back so the cell is not seen at its new place with the old row's value and
    // colours.
    if (redraw) Perform(WM_SETREDRAW, 0, 0);
    try {
        FActiveRow = Index;
        PlaceCell(Index);
        LoadItem(Index);
        ColorCell();
        FCell->SetSelection(0, 255);
    } catch (...) {
        // Drawing must be switched on again before the exception goes on, or the window would stop
        // updating.
        if (redraw) Perform(WM_SETREDRAW, 1, 0);
        throw;
    }
    if (redraw) Perform(WM_SETREDRAW, 1, 0);
    UpdateScrollBar();
    Invalidate();
    // Comes last, when row, cell and scroll bar agree, so the handler sees a finished state. It is
    // not reached when the row is unchanged or the store was refused.
    DoOnSelect(FActiveRow);
}

}  // namespace entry
