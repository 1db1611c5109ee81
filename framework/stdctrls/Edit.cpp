/*
 * Implements the editing core of a text control: caret and selection, insertion, one-step undo,
 * clipboard, painting and the EM_ messages. Keys, mouse clicks and messages all reduce to
 * SetSelection, which keeps positions valid, and InsertText, which replaces the selection;
 * deleting is inserting an empty string over it. FAnchor and FCaret are byte offsets into FText,
 * and the caret end moves while the anchor stays. Lines are derived from FText on demand through
 * LineStarts and TextRows, so no line table has to be kept in step. FScrollX counts pixels and
 * FTopLine counts rows.
 */
#include "framework/stdctrls/Edit.h"

#include <algorithm>
#include <cstring>

#include "framework/core/SysUtils.h"
#include "framework/ui/Clipbrd.h"
#include "framework/ui/WindowsImpl.h"

namespace framework {

// ---------------------------------------------------------------------------------------------
// TCustomEdit

TCustomEdit::TCustomEdit(TComponent* AOwner) : TCustomControl(AOwner) {
    FWidth = 121;
    FHeight = 21;
    FTabStop = true;
    FColor = clWindow;
    FParentColor = false;
    FCursor = crIBeam;
    ControlStyle |= csClickEvents;
}
TCustomEdit::~TCustomEdit() = default;

void TCustomEdit::CreateParams(TCreateParams& P) {
    TCustomControl::CreateParams(P);
    // The base class fills P first, so the edge flag is added to its styles instead of being
    // overwritten by them.
    if (BorderStyle == bsSingle) P.ExStyle |= WS_EX_CLIENTEDGE;
}

std::string TCustomEdit::ApplyCase(const std::string& S) const {
    if (FCharCase == ecUpperCase) return AnsiUpperCase(S);
    if (FCharCase == ecLowerCase) return AnsiLowerCase(S);
    return S;
}

// Common path for replacing the whole text outside of typing. It records no undo state and leaves
// the selection alone, so a caller that shortens the text must reset the positions first.
// FModified is only ever raised here, not cleared.
void TCustomEdit::ReplaceText(const std::string& Value, bool User) {
    TWinControl::SetText(Value);
    if (User) FModified = true;
    Invalidate();
    Change();
}

void TCustomEdit::SetText(const std::string& Value) {
    // Setting the text from the program resets the modified flag and the selection.
    FCanUndo = false;
    // Positions are zeroed before the text changes, because an OnChange handler may call SelText,
    // and substr throws when the start lies beyond a shorter new text.
    FAnchor = FCaret = 0;
    FScrollX = FTopLine = 0;
    FModified = false;
    // Equal text stops here, after the resets above: the caret and flags are still cleared, but
    // there is no OnChange.
    if (Value == FText) return;
    ReplaceText(ApplyCase(Value), false);
}

void TCustomEdit::SetMaxLength(int Value) {
    // Zero means no limit, and negative values become zero. The limit is applied by InsertText
    // alone, so existing text is not shortened and SetText can store a longer one.
    FMaxLength = std::max(0, Value);
}

void TCustomEdit::SetCharCase(TEditCharCase Value) {
    FCharCase = Value;
    std::string t = ApplyCase(FText);
    // Recasing the existing text raises OnChange only if a character really changed, and does not
    // count as a modification.
    if (t != FText) ReplaceText(t, false);
}

void TCustomEdit::SetPasswordChar(char Value) {
    // Zero turns masking off. FText keeps the real characters; Paint and MouseDown substitute the
    // mask, and copying and cutting are refused while it is set.
    FPasswordChar = Value;
    Invalidate();
}

// Every caret move ends here. Anchor may be greater than Caret (a selection made backwards), and
// out-of-range values are clamped, so callers can pass FCaret - 1 at the start or FCaret + 1 at
// the end.
void TCustomEdit::SetSelection(int Anchor, int Caret) {
    int n = static_cast<int>(FText.size());
    FAnchor = std::clamp(Anchor, 0, n);
    FCaret = std::clamp(Caret, 0, n);
    // A caret never sits between the CR and LF of a line break.
    auto fix = [&](int& p) {
        // Steps back before the CR: in "ab\r\ncd" position 3 lies between CR and LF and becomes 2.
        if (p > 0 && p < n && FText[static_cast<size_t>(p) - 1] == '\r' &&
            FText[static_cast<size_t>(p)] == '\n')
            --p;
    };
    fix(FAnchor);
    fix(FCaret);
    ScrollCaretIntoView();
    Invalidate();
}

void TCustomEdit::SetSelStart(int Value) {
    SetSelection(Value, Value);
}
void TCustomEdit::SetSelLength(int Value) {
    int s = SelStart();
    // The anchor stays at the start and the caret goes to the end: start 2 with length 3 gives
    // anchor 2 and caret 5.
    SetSelection(s, s + Value);
}
std::string TCustomEdit::SelText() const {
    return FText.substr(static_cast<size_t>(SelStart()), static_cast<size_t>(SelLength()));
}
void TCustomEdit::SetSelText(const std::string& Value) {
    // Takes the same path as typing, so the case, length limit, undo and modified flag all apply.
    // Read-only is not tested here.
    InsertText(Value, false);
}
void TCustomEdit::SelectAll() {
    SetSelection(0, static_cast<int>(FText.size()));
}

// Read-only is not tested here: the key, cut, paste and WM_CLEAR paths check FReadOnly before they
// call. An empty S deletes the selection.
bool TCustomEdit::InsertText(const std::string& S, bool User) {
    std::string ins = ApplyCase(S);
    if (!MultiLine()) {
        // A single-line edit keeps the first line only.
        size_t nl = ins.find_first_of("\r\n");
        if (nl != std::string::npos) ins.resize(nl);
    }
    int start = SelStart(), len = SelLength();
    if (FMaxLength > 0) {
        // The selected text is about to go, so its length counts as free room. With "hello", 1 to
        // 3 selected and a limit of 6, room is 6 - (5 - 2) = 3; inserting "WXYZ" is cut to "WXY"
        // and gives "hWXYlo" with the caret at 4.
        int room = FMaxLength - (static_cast<int>(FText.size()) - len);
        if (room <= 0 && !ins.empty()) return false;
        // Room is negative when the text already exceeds the limit. Only an empty insertion gets
        // this far then, and the max keeps the resize at 0, so deleting still works.
        if (static_cast<int>(ins.size()) > room) ins.resize(static_cast<size_t>(std::max(room, 0)));
    }
    if (ins.empty() && len == 0) return false;
    // The snapshot is taken only after the refusals above, so an insertion that does nothing
    // leaves the earlier undo state intact.
    FUndoText = FText;
    FUndoCaret = FCaret;
    FCanUndo = true;
    std::string t = FText;
    t.replace(static_cast<size_t>(start), static_cast<size_t>(len), ins);
    // The caret lands behind the inserted text, and is set before Change so that an OnChange
    // handler sees the new position.
    FAnchor = FCaret = start + static_cast<int>(ins.size());
    TWinControl::SetText(t);
    FModified = true;
    (void)User;
    Invalidate();
    Change();
    return true;
}

// Swaps the current text and caret with the saved ones, so a second call redoes what the first
// undid. There is a single level: every successful InsertText, even for one typed character,
// overwrites the snapshot.
void TCustomEdit::Undo() {
    if (!FCanUndo) return;
    std::string t = FUndoText;
    int caret = FUndoCaret;
    FUndoText = FText;
    FUndoCaret = FCaret;
    TWinControl::SetText(t);
    FModified = true;
    // Must follow the text change, since SetSelection clamps against the length of the current
    // text.
    SetSelection(caret, caret);
    Change();
}

void TCustomEdit::CopyToClipboard() {
    if (FPasswordChar == 0 && SelLength() > 0) Clipboard()->SetAsText(SelText());
}
void TCustomEdit::CutToClipboard() {
    if (FReadOnly || FPasswordChar != 0) return;
    // Copying comes first because the insertion below removes the selection. With nothing selected
    // both calls do nothing.
    CopyToClipboard();
    InsertText("", true);
}
void TCustomEdit::PasteFromClipboard() {
    if (!FReadOnly) InsertText(Clipboard()->AsText(), true);
}

void TCustomEdit::Change() {
    if (OnChange) OnChange(this);
}

std::vector<int> TCustomEdit::LineStarts() const {
    std::vector<int> starts{0};
    // Written as i + 1 < size because size() - 1 would wrap around on an empty text. "ab\r\ncd"
    // gives {0, 4}; a trailing CR LF adds a start equal to the text size, an empty last line. A
    // lone CR or LF does not break a line.
    for (size_t i = 0; i + 1 < FText.size(); ++i)
        if (FText[i] == '\r' && FText[i + 1] == '\n') starts.push_back(static_cast<int>(i + 2));
    return starts;
}

int TCustomEdit::LineOf(int Pos) const {
    std::vector<int> s = LineStarts();
    return static_cast<int>(std::upper_bound(s.begin(), s.end(), Pos) - s.begin()) - 1;
}

std::vector<TCustomEdit::TTextRow> TCustomEdit::TextRows() {
    std::vector<int> s = LineStarts();
    std::vector<TTextRow> rows;
    // A row ends two characters before the next start, which leaves out the CR LF: "ab\r\ncd"
    // gives [0, 2) and [4, 6).
    for (size_t l = 0; l < s.size(); ++l)
        rows.push_back({s[l], l + 1 < s.size() ? s[l + 1] - 2 : static_cast<int>(FText.size())});
    // A single-line edit shows everything as one row, even if SetText stored line breaks.
    if (!MultiLine()) rows = {TTextRow{0, static_cast<int>(FText.size())}};
    return rows;
}

// Rows must be in ascending order of From. The row returned starts at or before Pos when the first
// row starts at 0, so callers can subtract From without going negative.
int TCustomEdit::RowOf(const std::vector<TTextRow>& Rows, int Pos) {
    // The last row starting at or before Pos: a position at a wrap point belongs to the row after.
    int r = 0;
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].From <= Pos) r = static_cast<int>(i);
    return r;
}

int TCustomEdit::RowHeight() {
    Canvas().Font.Assign(FFont);
    // At least 1, because VisibleRows and MouseDown divide by it.
    return std::max(1, Canvas().TextHeight("Wg"));
}

int TCustomEdit::VisibleRows() {
    // The 2 allows for a one-pixel margin above and below: a client height of 50 with rows of 16
    // gives 48 / 16 = 3.
    return std::max(1, (ClientHeight() - 2) / RowHeight());
}

void TCustomEdit::ScrollCaretIntoView() {
    if (!MultiLine()) return;
    std::vector<TTextRow> rows = TextRows();
    int r = RowOf(rows, FCaret);
    // This call also selects FFont into the canvas, through RowHeight, which the TextWidth
    // measurement further down depends on.
    int vis = VisibleRows();
    // Scrolls by the least amount needed. With FTopLine 2, four visible rows and the caret on row
    // 7, the new top is 7 - 4 + 1 = 4, showing rows 4 to 7.
    if (r < FTopLine)
        FTopLine = r;
    else if (r >= FTopLine + vis)
        FTopLine = r - vis + 1;
    FTopLine = std::clamp(FTopLine, 0, std::max(0, static_cast<int>(rows.size()) - 1));
    // Sideways: the caret's pixel column stays inside the text area.
    const TTextRow& row = rows[static_cast<size_t>(r)];
    int x = Canvas().TextWidth(
        FText.substr(static_cast<size_t>(row.From), static_cast<size_t>(FCaret - row.From)));
    // The text area is the client width less two pixels on each side. With room 196 and the caret
    // at 250, FScrollX becomes 54.
    int room = std::max(1, ClientWidth() - 4);
    if (x < FScrollX)
        FScrollX = x;
    else if (x > FScrollX + room)
        FScrollX = x - room;
}

void TCustomEdit::DoEnter() {
    // A negative GetKeyState means the button is down, so focus is arriving by a click. Selecting
    // all then would move the anchor that a Shift+click extends from.
    if (AutoSelect && !MultiLine() && !(GetKeyState(VK_LBUTTON) < 0)) SelectAll();
    TCustomControl::DoEnter();
}

void TCustomEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == TMouseButton::mbLeft && CanFocus()) {
        if (!Focused()) SetFocus();
        // The caret goes to the character boundary nearest the click.
        Canvas().Font.Assign(FFont);
        std::vector<TTextRow> rows = TextRows();
        int line = MultiLine()
                       ? std::clamp(FTopLine + (Y - 1) / RowHeight(), 0, static_cast<int>(rows.size()) - 1)
                       : 0;
        int from = rows[static_cast<size_t>(line)].From;
        int to = rows[static_cast<size_t>(line)].To;
        int pos = from;
        // Reverses the drawing offset of Paint, which starts a row at 2 - FScrollX.
        int x = X - 2 + FScrollX;
        // Picks the last boundary whose preceding text is no wider than x. With 8-pixel characters
        // and x = 20, two characters (16) fit and three (24) do not, so the caret goes after the
        // second. Including p == to lets a click past the end reach the end of the row. Whole
        // prefixes are measured, as Paint does, so both agree on positions.
        for (int p = from; p <= to; ++p) {
            std::string shown = FText.substr(static_cast<size_t>(from), static_cast<size_t>(p - from));
            if (FPasswordChar) shown.assign(shown.size(), FPasswordChar);
            if (Canvas().TextWidth(shown) > x) break;
            pos = p;
        }
        if (Shift & ssShift)
            SetSelection(FAnchor, pos);
        else
            SetSelection(pos, pos);
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyDown(Key, Shift);
    // A handler run by the base class can set Key to 0 to consume the keystroke.
    if (Key == 0) return;
    bool shift = Shift & ssShift;
    int n = static_cast<int>(FText.size());
    // With Shift the anchor stays and the selection grows or shrinks; without it the selection
    // collapses to the new caret.
    auto move = [&](int to) { SetSelection(shift ? FAnchor : to, to); };
    int lineStart = 0, lineEnd = n;
    if (MultiLine()) {
        std::vector<TTextRow> rows = TextRows();
        const TTextRow& row = rows[static_cast<size_t>(RowOf(rows, FCaret))];
        lineStart = row.From;
        lineEnd = row.To;
    }
    switch (Key) {
        case VK_LEFT:
            // Without Shift, an arrow key first collapses a selection to its near end instead of
            // moving on from the caret.
            if (!shift && SelLength() > 0)
                move(SelStart());
            else
                move(FCaret >= 2 && FText.compare(static_cast<size_t>(FCaret) - 2, 2, "\r\n") == 0
                         ? FCaret - 2
                         : FCaret - 1);
            break;
        // CR LF has to be crossed in one step of 2: a step of 1 would land between the two, and
        // SetSelection would pull the caret back to where it was. At the end of the text, compare
        // still accepts a position equal to the size.
        case VK_RIGHT:
            if (!shift && SelLength() > 0)
                move(SelStart() + SelLength());
            else
                move(FText.compare(static_cast<size_t>(FCaret), 2, "\r\n") == 0 ? FCaret + 2 : FCaret + 1);
            break;
        case VK_HOME:
            move((Shift & ssCtrl) ? 0 : lineStart);
            break;
        case VK_END:
            move((Shift & ssCtrl) ? n : lineEnd);
            break;
        case VK_DELETE:
            if (FReadOnly) break;
            if (shift) {
                CutToClipboard();
            } else if (SelLength() == 0 && FCaret < n) {
                int len = FText.compare(static_cast<size_t>(FCaret), 2, "\r\n") == 0 ? 2 : 1;
                // Selects the next character, or a whole CR LF, so that the empty insertion
                // deletes it with undo like any selection.
                SetSelection(FCaret, FCaret + len);
                InsertText("", true);
            } else {
                InsertText("", true);
            }
            break;
        case VK_INSERT:
            if (Shift & ssCtrl) CopyToClipboard();
            if (shift) PasteFromClipboard();
            break;
        default:
            return;
    }
}

void TCustomEdit::KeyPress(char& Key) {
    TCustomControl::KeyPress(Key);
    if (Key == 0) return;
    // Characters above 127 are negative where char is signed and would fail the k >= 32 test below
    // without this cast.
    auto k = static_cast<unsigned char>(Key);
    switch (k) {
        case 1:  // Ctrl+A
            SelectAll();
            return;
        case 3:  // Ctrl+C
            CopyToClipboard();
            return;
        case 22:  // Ctrl+V
            PasteFromClipboard();
            return;
        case 24:  // Ctrl+X
            CutToClipboard();
            return;
        case 26:  // Ctrl+Z
            // Undo does not test read-only itself, so the check belongs here.
            if (!FReadOnly) Undo();
            return;
        case 8:  // Backspace
            if (FReadOnly) return;
            if (SelLength() == 0 && FCaret > 0) {
                int len =
                    FCaret >= 2 && FText.compare(static_cast<size_t>(FCaret) - 2, 2, "\r\n") == 0 ? 2 : 1;
                // In "ab\r\ncd" with the caret at 4, this selects 2 to 4, and the deletion joins
                // the lines into "abcd".
                SetSelection(FCaret - len, FCaret);
            }
            InsertText("", true);
            return;
        default:
            break;
    }
    if (FReadOnly) return;
    // Drops the remaining control characters, such as Enter (13) and Tab (9).
    if (k >= 32) InsertText(std::string(1, Key), true);
}

// Draws each row whole, then the selected part again in highlight colours on top, then the caret
// as a vertical line. Selection and caret are therefore plain drawing, and a change to either
// needs Invalidate.
void TCustomEdit::Paint() {
    TCanvas& c = Canvas();
    TRect r = ClientRect();
    c.Brush.Color = FEnabled ? FColor : clBtnFace;
    c.FillRect(r);
    c.Font.Assign(FFont);
    if (!FEnabled) c.Font.Color = clGrayText;
    int lh = c.TextHeight("Wg");
    std::vector<TTextRow> rows = TextRows();
    c.Font.Assign(FFont);
    if (!FEnabled) c.Font.Color = clGrayText;
    bool showSel = Focused() || !HideSelection;
    int selA = SelStart(), selB = SelStart() + SelLength();
    int y = 1;
    int caretRow = RowOf(rows, FCaret);
    for (size_t l = static_cast<size_t>(MultiLine() ? FTopLine : 0); l < rows.size() && y < r.Bottom; ++l) {
        int from = rows[l].From;
        int to = rows[l].To;
        std::string line = FText.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
        // One mask character replaces each byte, so text offsets remain valid for measuring the
        // masked row.
        if (FPasswordChar) line.assign(line.size(), FPasswordChar);
        int x0 = 2 - FScrollX;
        c.Brush.Style = bsClear;
        c.TextOut(x0, y, line);
        // Cuts the selection down to this row. For 1 to 5 in rows [0, 2) and [4, 6), the first row
        // highlights 1 to 2 and the second 0 to 1; rows outside the selection get a == b and draw
        // none.
        int a = std::clamp(selA - from, 0, to - from), b = std::clamp(selB - from, 0, to - from);
        if (showSel && b > a) {
            int xa = x0 + c.TextWidth(line.substr(0, static_cast<size_t>(a)));
            int xb = x0 + c.TextWidth(line.substr(0, static_cast<size_t>(b)));
            c.Brush.Style = bsSolid;
            c.Brush.Color = clHighlight;
            c.Font.Color = clHighlightText;
            c.TextRect(Rect(xa, y, xb, y + lh), xa, y,
                       line.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
            c.Font.Color = FFont.Color;
        }
        if (Focused() && static_cast<int>(l) == caretRow) {
            int xc = x0 + c.TextWidth(line.substr(0, static_cast<size_t>(FCaret - from)));
            c.Pen.Color = FFont.Color;
            c.MoveTo(xc, y);
            c.LineTo(xc, y + lh);
        }
        y += lh;
        if (!MultiLine()) break;
    }
    // Restores the solid style, since the rows leave the brush clear and the FillRect that starts
    // the next Paint sets only the colour.
    c.Brush.Style = bsSolid;
}

// Cases that return are fully answered here; those that break also go on to the base class.
void TCustomEdit::Dispatch(TMessage& M) {
    switch (M.Msg) {
        case WM_GETDLGCODE:
            // Asks the dialog manager for characters and arrow keys, which it would otherwise use
            // for navigation. Tab is not requested, so it still moves the focus.
            M.Result = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
            return;
        // The caret, and the selection when HideSelection is set, are drawn only with focus, so
        // both messages need a repaint.
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            Invalidate();
            break;
        case EM_GETSEL: {
            // Either pointer may be null, when the caller wants only the packed result.
            if (M.WParam) *reinterpret_cast<uint32_t*>(M.WParam) = static_cast<uint32_t>(SelStart());
            if (M.LParam)
                *reinterpret_cast<uint32_t*>(M.LParam) = static_cast<uint32_t>(SelStart() + SelLength());
            M.Result = MakeLParam(SelStart(), SelStart() + SelLength());
            return;
        }
        case EM_SETSEL: {
            // -1 as the start removes the selection; an end of -1 selects to the end.
            auto a = static_cast<intptr_t>(M.WParam), b = M.LParam;
            int n = static_cast<int>(FText.size());
            if (a == -1)
                SetSelection(FCaret, FCaret);
            else
                SetSelection(static_cast<int>(a), b < 0 ? n : static_cast<int>(b));
            return;
        }
        case EM_GETMODIFY:
            M.Result = FModified ? 1 : 0;
            return;
        case EM_SETMODIFY:
            FModified = M.WParam != 0;
            return;
        case EM_LIMITTEXT:
            FMaxLength = static_cast<int>(M.WParam);
            return;
        case EM_REPLACESEL:
            InsertText(M.LParam ? reinterpret_cast<const char*>(M.LParam) : "", true);
            // InsertText has just enabled undo, so a caller that passes 0 for a non-undoable
            // change gets it switched off afterwards.
            if (M.WParam == 0) FCanUndo = false;
            return;
        case EM_SETREADONLY:
            FReadOnly = M.WParam != 0;
            M.Result = 1;
            return;
        case EM_SETPASSWORDCHAR:
            SetPasswordChar(static_cast<char>(M.WParam));
            return;
        case EM_CANUNDO:
            M.Result = FCanUndo ? 1 : 0;
            return;
        case EM_UNDO:
            Undo();
            M.Result = 1;
            return;
        case EM_EMPTYUNDOBUFFER:
            FCanUndo = false;
            return;
        case EM_GETLINECOUNT:
            // Counts CR LF lines, not displayed rows: an empty text reports 1, and wrapping adds
            // nothing.
            M.Result = static_cast<LRESULT>(LineStarts().size());
            return;
        case EM_LINEINDEX: {
            std::vector<int> s = LineStarts();
            auto line = static_cast<intptr_t>(M.WParam);
            // -1 asks for the line holding the caret; a line out of range is answered with -1.
            if (line == -1) line = LineOf(FCaret);
            M.Result =
                line >= 0 && line < static_cast<intptr_t>(s.size()) ? s[static_cast<size_t>(line)] : -1;
            return;
        }
        case EM_LINEFROMCHAR: {
            auto pos = static_cast<intptr_t>(M.WParam);
            M.Result = LineOf(pos < 0 ? FCaret : static_cast<int>(pos));
            return;
        }
        case EM_LINELENGTH: {
            std::vector<int> s = LineStarts();
            auto pos = static_cast<intptr_t>(M.WParam);
            int l = LineOf(pos < 0 ? FCaret : static_cast<int>(pos));
            int end = l + 1 < static_cast<int>(s.size()) ? s[static_cast<size_t>(l) + 1] - 2
                                                         : static_cast<int>(FText.size());
            M.Result = end - s[static_cast<size_t>(l)];
            return;
        }
        case EM_GETLINE: {
            // wParam: line; lParam: buffer whose first word holds its size. No terminating zero.
            std::vector<int> s = LineStarts();
            // The unsigned cast turns a negative line into a huge one, which the range check below
            // rejects.
            auto line = static_cast<size_t>(M.WParam);
            M.Result = 0;
            if (line >= s.size() || !M.LParam) return;
            int end = line + 1 < s.size() ? s[line + 1] - 2 : static_cast<int>(FText.size());
            auto* buf = reinterpret_cast<char*>(M.LParam);
            uint16_t size;
            // The size has to be read before the text is copied, because the text overwrites the
            // same bytes. Using memcpy avoids assuming that the buffer is aligned for a 16-bit
            // read.
            std::memcpy(&size, buf, 2);
            size_t n = std::min<size_t>(size, static_cast<size_t>(end - s[line]));
            std::memcpy(buf, FText.data() + s[line], n);
            M.Result = static_cast<LRESULT>(n);
            return;
        }
        case WM_COPY:
            CopyToClipboard();
            return;
        case WM_CUT:
            CutToClipboard();
            return;
        case WM_PASTE:
            PasteFromClipboard();
            return;
        case WM_CLEAR:
            if (!FReadOnly) InsertText("", true);
            return;
        case CM_ENABLEDCHANGED:
        case CM_FONTCHANGED:
            Invalidate();
            break;
        default:
            break;
    }
    TCustomControl::Dispatch(M);
}

}  // namespace framework
