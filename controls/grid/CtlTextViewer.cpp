/*
 * Shows the lines of a text file in a scrolling window of fixed-width characters, with a caret, a
 * selection, ten bookmarks, searching and copying. Opening a file sets the line count, which
 * resets caret, selection, scroll position and bookmarks. Once a window exists, Measure turns font
 * and client size into cell size, rows and columns, and scrolling, painting and hit testing build
 * on those numbers. Keys and mouse messages enter through Dispatch and become caret moves that end
 * in MoveCaret, which scrolls, adjusts the selection and then reports the new place. Positions are
 * stored as line and character index; display columns, where tabs may be widened, are derived from
 * them.
 */
#include "controls/grid/CtlTextViewer.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "controls/entry/CtlCommands.h"
#include "controls/entry/CtlController.h"
#include "controls/entry/CtlMessages.h"
#include "controls/entry/CtlStrings.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/graphics/Gdi.h"
#include "framework/ui/Clipbrd.h"
#include "framework/ui/Forms.h"
#include "framework/ui/Resources.h"
#include "framework/ui/Windows.h"

namespace grid {

using namespace framework;

namespace {

// Width in pixels of the strip left of the text. It holds the bookmark glyphs, and a click in it
// selects whole lines.
constexpr int Margin = 16;
// Highest value of FLeftCol, and so also the range of the horizontal scroll bar. It does not
// depend on the length of the lines.
constexpr int MaxLeftColumn = 512;

// Runs its body once per process, however many viewers are created. The constructor calls it
// before it loads CTLMARKERS, which has to be registered by then.
void RegisterViewerResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Ten 12 × 12 bookmark glyphs side by side: a dark square with the bookmark's number of dots.
        RegisterBitmapResource("CTLMARKERS", [](TBitmap& B) {
            B.SetPixelFormat(pf24bit);
            B.SetSize(120, 12);
            TCanvas& c = B.Canvas();
            c.Brush.Color = clWhite;
            c.FillRect(Rect(0, 0, 120, 12));
            for (int n = 0; n < 10; ++n) {
                c.Brush.Color = clTeal;
                c.Pen.Color = clBlack;
                c.Rectangle(n * 12 + 1, 1, n * 12 + 11, 11);
                // Dots fill rows of three, two pixels apart. In glyph 7, dot 4 lands at x = 84 + 3
                // + 2 = 89 and y = 3 + 2 = 5.
                for (int d = 0; d < n; ++d) c.SetPixel(n * 12 + 3 + (d % 3) * 2, 3 + (d / 3) * 2, clYellow);
            }
        });
        // The margin cursor: an arrow pointing right, at the line it selects, hot spot at its tip.
        RegisterCursorResource(
            "CTLLINECURSOR",
            [](TBitmap& B) {
                B.SetPixelFormat(pf24bit);
                B.SetSize(16, 16);
                TCanvas& c = B.Canvas();
                c.Brush.Color = clFuchsia;
                c.FillRect(Rect(0, 0, 16, 16));
                // Draws the arrow head as six columns, each one pixel shorter at both ends than
                // the one before. The last stands at x = 13, the column of the hot spot.
                for (int i = 0; i < 6; ++i) {
                    c.Pen.Color = clBlack;
                    c.MoveTo(8 + i, 2 + i);
                    c.LineTo(8 + i, 15 - i);
                }
                c.Brush.Color = clBlack;
                c.FillRect(Rect(2, 7, 9, 10));
                c.Pen.Color = clWhite;
                c.MoveTo(3, 8);
                c.LineTo(12, 8);
            },
            Point(13, 8));
        // Puts the cursor in the screen's table under crCtlLineCursor, the number MarginCursor
        // selects it by.
        Screen->SetCursors(crCtlLineCursor, LoadCursor(HInstance, "CTLLINECURSOR"));
    });
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// The list is built on the first call and kept for the life of the process, so fonts installed
// later do not appear in it. A one-pixel bitmap supplies the device context, so no window is
// needed.
const std::vector<std::string>& CtlFixedPitchFaces() {
    static const std::vector<std::string> faces = [] {
        std::vector<std::string> v;
        TBitmap probe;
        probe.SetSize(1, 1);
        EnumFontFamilies(probe.Canvas().Handle(), "", [&v](const TLogFont& lf, const TTextMetric&, uint32_t) {
            // The low two bits of PitchAndFamily hold the pitch and the higher bits the family, so
            // the family must be masked off before the comparison.
            if ((lf.PitchAndFamily & 3) == FIXED_PITCH) v.push_back(lf.FaceName);
            // A nonzero result tells the enumeration to go on to the next font.
            return 1;
        });
        return v;
    }();
    return faces;
}

// ---- TCtlFixedFont ----

TCtlFixedFont::TCtlFixedFont() {
    // Starts with the first fixed-pitch face found. If there is none, FFont keeps the name it was
    // constructed with.
    const auto& faces = CtlFixedPitchFaces();
    if (!faces.empty()) FFont.Name = faces.front();
}

// Compares names exactly, including case, against the enumerated faces.
static bool IsFixedName(const std::string& Name) {
    const auto& faces = CtlFixedPitchFaces();
    return std::find(faces.begin(), faces.end(), Name) != faces.end();
}

void TCtlFixedFont::SetColor(TColor Value) {
    FFont.Color = Value;
    Changed();
}
void TCtlFixedFont::SetName(const std::string& Value) {
    // An unsuitable name is ignored without notice here, whereas AssignFont throws for the same
    // reason.
    if (!IsFixedName(Value)) return;
    FFont.Name = Value;
    Changed();
}
void TCtlFixedFont::SetSize(int Value) {
    FFont.SetSize(Value);
    Changed();
}
void TCtlFixedFont::SetStyle(TFontStyles Value) {
    FFont.Style = Value;
    Changed();
}

void TCtlFixedFont::AssignFont(const TFont& Source) {
    // The check comes before the copy, so a rejected font leaves the present one untouched.
    if (!IsFixedName(Source.Name)) throw entry::EInvalidFixedFont();
    FFont.Assign(Source);
    // FFont is left without a change handler of its own after the copy; the change is announced
    // through Changed() instead.
    FFont.OnChange = nullptr;
    Changed();
}

// Copies from another TCtlFixedFont, but keeps the old face name if the copied one is not in the
// list of fixed faces, so size, style and color still come across. A null or different source goes
// to the base class.
void TCtlFixedFont::Assign(TPersistent* Source) {
    if (auto* f = dynamic_cast<TCtlFixedFont*>(Source)) {
        const std::string keep = FFont.Name;
        FFont.Assign(f->FFont);
        if (!IsFixedName(FFont.Name)) FFont.Name = keep;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

// ---- TCtlTextFileViewer ----

TCtlTextFileViewer::TCtlTextFileViewer(TComponent* AOwner) : TCtlCustomControlEx(AOwner) {
    RegisterViewerResources();
    FWidth = 200;
    FHeight = 150;
    FColor = clWindow;
    FParentColor = false;
    FTabStop = false;
    ControlStyle |= csCaptureMouse | csClickEvents | csOpaque | csDoubleClicks;
    // A line of -1 marks a bookmark as unset; ToggleBookmark, GotoBookmark and Paint rely on this.
    for (auto& m : FMarks) m = {-1, -1};
    // A font change travels as a message, so it reaches the CM_FONTCHANGED case in Dispatch, which
    // measures and repaints.
    FFixedFont.OnChange = [this] { Perform(CM_FONTCHANGED, 0, 0); };
    FMarkers = std::make_unique<TBitmap>();
    LoadBitmapResource(*FMarkers, "CTLMARKERS");
    FCaretLook = new entry::TCtlCaret();
    // The viewer holds its own reference to the caret look from here on and gives it back in the
    // destructor.
    FCaretLook->AddRef();
    FCaretBinding = std::make_unique<entry::TCtlSingleCaret>(this);
    FCaretBinding->SetCaret(FCaretLook);
    FBorders = std::make_unique<entry::TCtlBorders>();
    for (entry::TCtlBorder* b : {&FBorders->LeftBorder(), &FBorders->RightBorder(), &FBorders->TopBorder(),
                                 &FBorders->BottomBorder()})
        b->OnChange = [this](TObject*) { BordersChanged(); };
}

TCtlTextFileViewer::~TCtlTextFileViewer() {
    // The binding was handed FCaretLook in the constructor, so it is destroyed before the
    // reference to that object is released.
    FCaretBinding.reset();
    if (FCaretLook) FCaretLook->Release();
}

void TCtlTextFileViewer::SetCaret(entry::TCtlCaret* Value) {
    // Copies the settings of Value into the viewer's own object rather than taking over the
    // pointer, so the binding keeps pointing at the same caret and Value stays with the caller.
    // Null and the viewer's own caret are ignored.
    if (Value && Value != FCaretLook) FCaretLook->Assign(Value);
}

void TCtlTextFileViewer::SetShowCaret(bool Value) {
    if (Value == FShowCaret) return;
    FShowCaret = Value;
    // Without focus, or in the designer, the new value is just stored; FocusChanged applies it
    // when focus arrives. KeyCommand also reads it to choose between moving the caret and
    // scrolling.
    if (FFocused && !(ComponentState() & csDesigning)) {
        FCaretBinding->SetVisible(Value);
        if (Value) PlaceCaret();
    }
}

void TCtlTextFileViewer::BordersChanged() {
    // An enabled custom border replaces the standard one: border style and 3D look are switched
    // off, and the window is recreated because CreateParams turns both into window styles.
    if (entry::CtlAnyBorderEnabled(*FBorders)) {
        FBorderStyle = bsNone;
        SetCtl3D(false);
        if (HandleAllocated()) RecreateWnd();
    }
    Invalidate();
}

void TCtlTextFileViewer::SetBorderStyle(TBorderStyle Value) {
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    // The border is a creation style chosen in CreateParams, so an existing window has to be built
    // again to show the change. SetScrollBars does the same for its bars.
    if (HandleAllocated()) RecreateWnd();
}

void TCtlTextFileViewer::SetScrollBars(TScrollStyle Value) {
    if (Value == FScrollBars) return;
    FScrollBars = Value;
    if (HandleAllocated()) RecreateWnd();
}

void TCtlTextFileViewer::FocusChanged(bool Focused) {
    FFocused = Focused;
    if (ComponentState() & csDesigning) return;
    if (Focused) {
        // On gaining focus the caret is linked, placed and then shown, so it does not appear at an
        // old position. Losing focus hides it before unlinking.
        FCaretBinding->SetLinked(true);
        PlaceCaret();
        FCaretBinding->SetVisible(FShowCaret);
    } else {
        FCaretBinding->SetVisible(false);
        FCaretBinding->SetLinked(false);
    }
}

void TCtlTextFileViewer::MarginCursor(int X) {
    // Besides choosing the cursor, this remembers whether the pointer is over the margin. Mouse
    // moves call it while the button is up, so a drag keeps the mode it began with.
    FMarginMode = X < Margin;
    SetCursor(FMarginMode ? crCtlLineCursor : crDefault);
}

void TCtlTextFileViewer::SetFileName(const std::string& Value) {
    const bool wasOpen = IsOpen();
    // An open file is closed before the name changes and the new one opened afterwards. If that
    // opening throws, or the new name is empty, the viewer stays closed under the new name.
    SetIsOpen(false);
    FFileName = AnsiUpperCase(Value);
    if (wasOpen) SetIsOpen(true);
}

void TCtlTextFileViewer::SetIsOpen(bool Value) {
    if (Value == IsOpen()) return;
    if (Value) {
        if (FFileName.empty()) return;
        const TCursor saved = Screen->Cursor();
        Screen->SetCursor(crHourGlass);
        try {
            // The lines are read into a local first, so a file that cannot be read leaves the line
            // count and FLines as they were. The catch block restores the cursor before passing
            // the exception on.
            auto lines = std::make_unique<TCtlFileLines>(FFileName);
            // Going through zero makes the next SetLineCount see a changed count, since it skips
            // its resets when the count stays the same.
            SetLineCount(0);
            FLines = std::move(lines);
            SetLineCount(FLines->Count());
        } catch (...) {
            Screen->SetCursor(saved);
            throw;
        }
        Screen->SetCursor(saved);
    } else {
        FLines.reset();
        SetLineCount(0);
    }
}

std::string TCtlTextFileViewer::GetLine(int Index) {
    // With no file, or an index outside the lines, the result is an empty string. Callers such as
    // UpdateCaret and WordRight depend on this when there are no lines.
    if (!FLines || Index < 0 || Index >= FLineCount) return std::string();
    return FLines->Line(Index);
}

int TCtlTextFileViewer::ClampLine(int Index) const {
    // Returns -1 when there are no lines, because no valid index exists then and std::clamp needs
    // a lower bound not above the upper one.
    return FLineCount == 0 ? -1 : std::clamp(Index, 0, FLineCount - 1);
}

void TCtlTextFileViewer::SetLineCount(int N) {
    if (N == FLineCount) return;
    FLineCount = N;
    // While the component is being loaded the count is stored and nothing else is touched.
    if (Loading()) return;
    FCaret = {0, 0};
    FCaretDisplay = 0;
    FSelStart = FSelEnd = FAnchor = FCaret;
    FLeftCol = 0;
    FTopLine = 0;
    // Bookmarks refer to lines of the previous content, so they are dropped together with caret
    // and selection.
    for (auto& m : FMarks) m = {-1, -1};
    UpdateScrollLimits();
    if (HandleAllocated()) Invalidate();
    // The caret stands at the start of the new lines: its place is reported as any move reports it.
    if (N > 0) UpdateCaret();
}

void TCtlTextFileViewer::SetExpandTabs(bool Value) {
    if (Value == FExpandTabs) return;
    FExpandTabs = Value;
    Invalidate();
}

void TCtlTextFileViewer::SetTabSize(int Value) {
    // Sizes outside 1 to 255 are ignored. Zero in particular must not get through, since the
    // column conversions divide by FTabSize.
    if (Value <= 0 || Value > 255 || Value == FTabSize) return;
    FTabSize = Value;
    if (FExpandTabs) Invalidate();
}

void TCtlTextFileViewer::SetMarginColor(TColor Value) {
    if (Value == FMarginColor) return;
    FMarginColor = Value;
    Invalidate();
}

void TCtlTextFileViewer::SetShowBookmarks(bool Value) {
    FShowBookmarks = Value;
    Invalidate();
}

// ---- Metrics and scrolling ----

void TCtlTextFileViewer::Measure() {
    // Measuring needs a device context and a client area, so nothing happens before the window
    // exists; CreateWnd calls this as soon as it does.
    if (!HandleAllocated()) return;
    TCanvas& c = Canvas();
    c.Font.Assign(FFixedFont.Font());
    // The two extra pixels leave room around the text, which Paint draws one pixel down. The
    // minimum of 12 is the height of a bookmark glyph.
    FLineHeight = std::max(c.TextHeight(entry::CtlGetMessage(30282)) + 2, 12);
    const std::string sample = entry::CtlGetMessage(30281);
    // Takes the average width over a sample text as the width of one cell, at least 1 because it
    // is used as a divisor.
    FCharWidth = std::max(1, c.TextWidth(sample) / static_cast<int>(sample.size()));
    // Counts whole rows and columns, at least one of each. A client width of 400 with cells of 8
    // gives (400 - 16) / 8 = 48 columns.
    FRows = std::max(ClientHeight() / FLineHeight, 1);
    FCols = std::max((ClientWidth() - Margin) / FCharWidth, 1);
    FCaretBinding->SetCellHeight(FLineHeight);
    FCaretBinding->SetCellWidth(FCharWidth);
    TTextMetric tm;
    if (GetTextMetrics(c.Handle(), tm)) {
        // The range of characters the font has glyphs for; DisplayText replaces those outside it
        // with the default character.
        FFirstChar = tm.tmFirstChar;
        FLastChar = tm.tmLastChar;
        FDefaultChar = tm.tmDefaultChar;
    }
    UpdateScrollLimits();
}

void TCtlTextFileViewer::UpdateScrollLimits() {
    FMaxTop = std::max(FLineCount - FRows + 1, 0);
    // Scroll messages carry the thumb position in 16 bits, so large files use scaled positions.
    // For FMaxTop = 100000 the scale is (100000 >> 15) * 2 = 6, and the highest position is 100000
    // / 6 = 16666. This rule keeps the highest position below 32768.
    FScale = FMaxTop > 32767 ? (FMaxTop >> 15) * 2 : 1;
    UpdateBars();
}

void TCtlTextFileViewer::UpdateBars() {
    if (!HandleAllocated()) return;
    TScrollInfo si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    // Windows lets the thumb travel up to nMax - nPage + 1. At scale 1, with 100 lines and 20
    // rows, that is 81, the same as FMaxTop.
    si.nMax = FLineCount / FScale;
    si.nPage = static_cast<uint32_t>(FRows);
    si.nPos = FTopLine / FScale;
    if (FScrollBars == ssVertical || FScrollBars == ssBoth) SetScrollInfo(Handle(), SB_VERT, si, true);
    if (FScrollBars != ssHorizontal && FScrollBars != ssBoth) return;
    TScrollInfo hi;
    hi.fMask = SIF_RANGE | SIF_POS | SIF_DISABLENOSCROLL;
    // Without lines the range is empty, and SIF_DISABLENOSCROLL then greys the bar out instead of
    // hiding it, so the client width does not change.
    hi.nMax = FLineCount > 0 ? MaxLeftColumn : 0;
    hi.nPos = FLeftCol;
    SetScrollInfo(Handle(), SB_HORZ, hi, true);
}

// Moves the view by a number of columns and lines. The line sum is made in 64 bits and then
// limited to 0 through FMaxTop, so callers may pass large steps in either direction.
void TCtlTextFileViewer::Scroll(int DCols, int DLines) {
    const int left = std::min(std::max(FLeftCol + DCols, 0), MaxLeftColumn);
    const int top = std::min(
        std::max(static_cast<int>(std::clamp<int64_t>(int64_t(FTopLine) + DLines, INT_MIN, INT_MAX)), 0),
        FMaxTop);
    if (left == FLeftCol && top == FTopLine) return;
    const int dx = (FLeftCol - left) * FCharWidth, dy = (FTopLine - top) * FLineHeight;
    const bool topChanged = top != FTopLine;
    FLeftCol = left;
    FTopLine = top;
    UpdateBars();
    if (HandleAllocated()) {
        const TRect area = Rect(Margin, 0, Margin + FCols * FCharWidth, FRows * FLineHeight);
        // The existing pixels are reused when the move is along one axis and part of the old
        // picture stays in view; otherwise the window is repainted.
        if (std::abs(dx) < area.Width() && std::abs(dy) < area.Height() && !(dx != 0 && dy != 0)) {
            ScrollWindow(Handle(), dx, dy, &area, &area);
            if (dy != 0) {
                // The margin follows vertical moves, since it shows bookmarks by line, but stays
                // in place on horizontal ones. That is why it is shifted separately from the text.
                const TRect margin = Rect(0, 0, Margin, FRows * FLineHeight);
                ScrollWindow(Handle(), 0, dy, &margin, &margin);
            }
            // Paints the uncovered strip at once, so the next scroll does not shift pixels that
            // are still out of date.
            Update();
        } else {
            Invalidate();
        }
        // The caret's pixel position depends on FTopLine and FLeftCol, so it has to be worked out
        // again after they change.
        PlaceCaret();
    }
    if (topChanged) DoTopLineChanged(FTopLine);
}

void TCtlTextFileViewer::SetTopLine(int N) {
    // Negative values are ignored, while values above FMaxTop are cut down by Scroll.
    if (N >= 0 && N != FTopLine) Scroll(0, N - FTopLine);
}

void TCtlTextFileViewer::InvalidateLine(int Line) {
    if (!HandleAllocated() || Line < FTopLine || Line >= FTopLine + FRows) return;
    // The rectangle spans the whole client width, so the margin and its bookmark glyph are redrawn
    // with the text.
    const TRect r =
        Rect(0, (Line - FTopLine) * FLineHeight, ClientWidth(), (Line - FTopLine + 1) * FLineHeight);
    InvalidateRect(Handle(), &r, false);
}

void TCtlTextFileViewer::InvalidateLines(int A, int B) {
    if (A > B) std::swap(A, B);
    // Limiting the range to the view first keeps the loop short even when a selection covers a
    // huge file. The one line that may lie just below the view is dropped by InvalidateLine.
    A = std::max(A, FTopLine);
    B = std::min(B, FTopLine + FRows);
    for (int l = A; l <= B; ++l) InvalidateLine(l);
}

void TCtlTextFileViewer::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    const bool fitted = FMaxTop == 0;
    TCtlCustomControlEx::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (HandleAllocated()) {
        Measure();
        if (!fitted && FMaxTop == 0) SetTopLine(0);
        // A taller window lowers FMaxTop, so the top line may have to come back. With 100 lines,
        // growing from 20 to 40 rows lowers the limit from 81 to 61, and a top line of 81 becomes
        // 61.
        if (FTopLine > FMaxTop) SetTopLine(FMaxTop);
    }
}

void TCtlTextFileViewer::CreateParams(TCreateParams& Params) {
    TCtlCustomControlEx::CreateParams(Params);
    if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) Params.Style |= WS_HSCROLL;
    if (FScrollBars == ssVertical || FScrollBars == ssBoth) Params.Style |= WS_VSCROLL;
    if (FBorderStyle == bsSingle) {
        if (Ctl3D())
            Params.ExStyle |= WS_EX_CLIENTEDGE;
        else
            Params.Style |= WS_BORDER;
    }
}

void TCtlTextFileViewer::CreateWnd() {
    TCtlCustomControlEx::CreateWnd();
    Measure();
}

// ---- Columns and display ----

int TCtlTextFileViewer::DisplayColumn(const std::string& S, int C) const {
    if (!FExpandTabs) return C;
    int d = 0;
    for (int i = 0; i < C && i < static_cast<int>(S.size()); ++i) {
        if (S[static_cast<size_t>(i)] == '\0') break;
        d = S[static_cast<size_t>(i)] == '\t' ? (d / FTabSize + 1) * FTabSize : d + 1;
    }
    return d + std::max(0, C - static_cast<int>(S.size()));
}

// The reverse of DisplayColumn. A column inside a tab's gap yields the tab itself: with size 8,
// column 5 in "ab", tab, "c" gives index 2. With tabs expanded, columns past the end give the
// length of the line; without expansion D comes back unchanged, so callers still have to limit it.
int TCtlTextFileViewer::CharColumn(const std::string& S, int D) const {
    if (!FExpandTabs) return D;
    int d = 0, i = 0;
    for (; i < static_cast<int>(S.size()) && d < D; ++i) {
        const int next = S[static_cast<size_t>(i)] == '\t' ? (d / FTabSize + 1) * FTabSize : d + 1;
        if (next > D) return i;
        d = next;
    }
    return i;
}

std::string TCtlTextFileViewer::DisplayText(const std::string& Line) const {
    std::string s = (FExpandTabs && Line.find('\t') != std::string::npos)
                        ? entry::CtlExpandTabs(Line, static_cast<uint32_t>(FTabSize))
                        : Line;
    // Replaces one character by one character after the tabs are expanded, so display columns keep
    // their meaning.
    for (char& ch : s) {
        const auto u = static_cast<uint8_t>(ch);
        if (u < FFirstChar || u > FLastChar) ch = static_cast<char>(FDefaultChar);
    }
    return s;
}

void TCtlTextFileViewer::Paint() {
    TCanvas& c = Canvas();
    // Rows outside the clip rectangle are skipped, so invalidating a single line costs little more
    // than drawing that line.
    const TRect clip = c.ClipRect();
    const int textEnd = FCols * FCharWidth + Margin;
    const int first = clip.Top / FLineHeight;
    int last = (clip.Bottom + FLineHeight - 1) / FLineHeight;
    last = std::min(last, FRows - 1);
    const TColor textColor = FFixedFont.Color();
    if (clip.Left < Margin) {
        for (int row = first; row <= last; ++row) {
            const int y = row * FLineHeight;
            c.Brush.Color = FMarginColor;
            c.FillRect(Rect(0, y, Margin, y + FLineHeight));
            // When several bookmarks share a line, the lowest number is shown, because the loop
            // stops at the first match.
            if (FShowBookmarks && !FMarkers->Empty())
                for (int n = 0; n < 10; ++n)
                    if (FMarks[static_cast<size_t>(n)].Line == FTopLine + row) {
                        // Centers the 12-pixel glyph in taller rows: a height of 18 leaves (18 -
                        // 12) / 2 = 3 pixels above it. Heights up to 13 put it at the top.
                        const int gy = y + (FLineHeight > 13 ? (FLineHeight - 12) / 2 : 0);
                        c.CopyRect(Rect(2, gy, 14, gy + 12), FMarkers->Canvas(),
                                   Rect(n * 12, 0, n * 12 + 12, 12));
                        break;
                    }
        }
    }
    c.Font.Assign(FFixedFont.Font());
    c.Brush.Color = FColor;
    // The strip below the last whole row belongs to no line. WM_ERASEBKGND erases nothing here, so
    // it has to be filled explicitly.
    if (last + 1 <= (clip.Bottom + FLineHeight - 1) / FLineHeight)
        c.FillRect(Rect(Margin, (last + 1) * FLineHeight, ClientWidth(), clip.Bottom));
    HDC dc = c.Handle();
    for (int row = first; row <= last; ++row) {
        ++PaintedRows;
        const int y = row * FLineHeight;
        const int bottom = std::min(y + FLineHeight, clip.Bottom);
        c.Brush.Color = FColor;
        c.FillRect(Rect(textEnd, y, ClientWidth(), bottom));
        const int line = FTopLine + row;
        if (line >= FLineCount) {
            c.FillRect(Rect(Margin, y, textEnd, bottom));
            continue;
        }
        const std::string raw = GetLine(line);
        const std::string shown = DisplayText(raw);
        // Selected display columns of this line.
        int s0 = 0, s1 = 0;
        // The first selected line starts at the selection's column and the last one ends at it;
        // lines between them are selected from column 0 to their end. For an unselected line s0
        // and s1 both stay 0.
        if (HasSelection() && line >= FSelStart.Line && line <= FSelEnd.Line) {
            s0 = line == FSelStart.Line ? DisplayColumn(raw, FSelStart.Col) : 0;
            s1 = line == FSelEnd.Line ? DisplayColumn(raw, FSelEnd.Col) : static_cast<int>(shown.size());
        }
        // Draws display columns fromCol up to but not including toCol in one color pair, and does
        // nothing for an empty range. A toX of 0 or more replaces the computed right edge. The
        // background is filled even where the text has ended.
        auto part = [&](int fromCol, int toCol, bool selected, int toX) {
            const int x0 = Margin + (fromCol - FLeftCol) * FCharWidth;
            const int x1 = toX >= 0 ? toX : Margin + (toCol - FLeftCol) * FCharWidth;
            if (x1 <= x0) return;
            const TColor bg = selected ? HighlightBackground : FColor;
            const TColor fg = selected ? HighlightText : textColor;
            c.Brush.Color = bg;
            c.FillRect(Rect(x0, y, x1, bottom));
            std::string text;
            if (fromCol < static_cast<int>(shown.size()))
                text = shown.substr(
                    static_cast<size_t>(fromCol),
                    static_cast<size_t>(std::min<int>(toCol, static_cast<int>(shown.size())) - fromCol));
            if (text.empty()) return;
            dc = c.Handle();
            c.TextWidth("W");
            SetTextColor(dc, ColorToRGB(fg));
            // The background is already filled, so the text is drawn over it without a background
            // of its own.
            SetBkMode(dc, TRANSPARENT);
            const TRect r = Rect(x0, y, x1, bottom);
            ExtTextOut(dc, x0, y + 1, ETO_CLIPPED, &r, text);
        };
        // Splits the row into text before, inside and after the selection, limited to the visible
        // columns. With FLeftCol = 10, FCols = 40 and columns 5 to 20 selected, a is 10 and b is
        // 20: the first part is empty, 10 to 20 is highlighted and 20 to 50 is plain. Without a
        // selection the last part covers the row.
        const int from = FLeftCol, to = FLeftCol + FCols;
        const int a = std::clamp(s0, from, to), b = std::clamp(s1, from, to);
        part(from, a, false, -1);
        part(a, b, true, -1);
        part(b, to, false, textEnd);
    }
    if (FFocused) PlaceCaret();
    // The borders are drawn last, over the rows, because the fills above would otherwise cover
    // them.
    entry::CtlDrawBorders(c, *FBorders, ClientWidth(), ClientHeight());
}

// ---- Caret and selection ----

void TCtlTextFileViewer::PlaceCaret() {
    // Cell (5, 2) with cells of 8 by 15 pixels lies at x = 5 * 8 + 16 = 56 and y = 30. A column
    // equal to FCols is allowed, so the caret can stand just behind the last visible cell. Outside
    // the view it is parked at (-1, -1).
    const int col = FCaretDisplay - FLeftCol, row = FCaret.Line - FTopLine;
    if (col >= 0 && col <= FCols && row >= 0 && row < FRows)
        FCaretBinding->SetPosition(Point(col * FCharWidth + Margin, row * FLineHeight));
    else
        FCaretBinding->SetPosition(Point(-1, -1));
}

void TCtlTextFileViewer::UpdateCaret() {
    FCaretDisplay = DisplayColumn(GetLine(FCaret.Line), FCaret.Col);
    PlaceCaret();
    // The place is posted rather than reported directly, so OnShowStatus runs later from Dispatch,
    // when the move is complete. The display column travels in WParam and the line in LParam.
    if (HandleAllocated())
        PostMessage(Handle(), OM_SHOWSTATUS, static_cast<WPARAM>(FCaretDisplay),
                    static_cast<LPARAM>(FCaret.Line));
}

void TCtlTextFileViewer::DoShowStatus(int Line, int Col) {
    if (OnShowStatus) OnShowStatus(this, Line, Col);
}
void TCtlTextFileViewer::DoTopLineChanged(int Line) {
    if (OnTopLineChanged) OnTopLineChanged(this, Line);
}
void TCtlTextFileViewer::DoUserCommand(uint16_t Command) {
    if (OnUserCommand) OnUserCommand(this, Command);
}

// Moves the caret by DCol characters and DLine lines and brings the view and selection along.
// KeepRow scrolls by the same distance, so the caret stays on its screen row; it is dropped if the
// caret is out of view. Absolute means the column is a character index and must not be converted
// between lines.
void TCtlTextFileViewer::MoveCaret(int DCol, int DLine, bool KeepRow, bool Extend, bool Absolute) {
    if (FLineCount == 0) return;
    int row = -1;
    if (FCaret.Line >= FTopLine && FCaret.Line < FTopLine + FRows)
        row = FCaret.Line - FTopLine;
    else
        KeepRow = false;
    int64_t l = int64_t(FCaret.Line) + DLine;
    if (l < 0) l = DLine < 0 ? 0 : INT_MAX;
    if (l >= FLineCount) {
        // A purely vertical move down from the last line ends here, before the selection is
        // touched, so an existing selection stays.
        if (FCaret.Line == FLineCount - 1 && DCol == 0) return;
        l = FLineCount - 1;
    }
    const int line = ClampLine(static_cast<int>(l));
    const std::string text = GetLine(line);
    int col = FCaret.Col;
    // A vertical move follows the visual column. From display column 8 behind a tab, the caret
    // goes to character 8 of a line without tabs, whatever its index was on the old line.
    if (FExpandTabs && line != FCaret.Line && !Absolute) col = CharColumn(text, FCaretDisplay);
    col = std::clamp(col + DCol, 0, static_cast<int>(text.size()));
    const int display = DisplayColumn(text, col);
    const TCtlViewerPos oldPos = FCaret;
    const int oldLeft = FLeftCol;
    int top = FTopLine, left = FLeftCol;
    const bool visible = line >= FTopLine && line < FTopLine + FRows;
    if (KeepRow)
        top = line - row;
    else if (!visible)
        top = line < FTopLine ? line : line - FRows + 1;
    top = std::max(0, top);
    // Beyond the right edge the view moves just far enough. For display column 50 with 40 columns,
    // left becomes 11, and 50 - 11 = 39 is the last visible column.
    if (display < FLeftCol)
        left = 0;
    else if (display >= FLeftCol + FCols)
        left = display + 1 - FCols;
    // The caret must be updated before Scroll, which places it on screen from these fields.
    FCaret = {line, col};
    FCaretDisplay = Absolute || line == oldPos.Line || !FExpandTabs ? display : FCaretDisplay;
    if (FExpandTabs && !Absolute && line != oldPos.Line) {
        // A vertical move keeps its visual column; it lands where the line allows.
        FCaretDisplay = display;
    }
    Scroll(left - FLeftCol, top - FTopLine);
    // Stops when neither position nor selection would change. A plain move to the same place with
    // a selection present goes on, so clicking at the caret still clears the selection.
    if (FCaret == oldPos && FLeftCol == oldLeft && Extend == HasSelection()) return;
    if (Extend)
        ExtendSelection(true);
    else
        ClearSelection(true);
    UpdateCaret();
}

void TCtlTextFileViewer::MoveCaretTo(int Line, int Col, bool Extend) {
    // Expresses the target as a distance from the present caret, so limits, scrolling and
    // selection are handled in one place.
    MoveCaret(Col - FCaret.Col, Line - FCaret.Line, false, Extend, true);
}

void TCtlTextFileViewer::ClearSelection(bool Redraw) {
    const bool had = HasSelection();
    // The old ends are kept in locals because the next statement collapses both to the caret, yet
    // their lines still need redrawing.
    const TCtlViewerPos a = FSelStart, b = FSelEnd;
    FSelStart = FSelEnd = FAnchor = FCaret;
    if (Redraw && had) InvalidateLines(a.Line, b.Line);
}

void TCtlTextFileViewer::ExtendSelection(bool Redraw) {
    const TCtlViewerPos a = FSelStart, b = FSelEnd;
    if (FAnchor == FSelStart)
        FSelEnd = FCaret;
    else
        FSelStart = FCaret;
    if (FSelEnd < FSelStart) std::swap(FSelStart, FSelEnd);
    if (Redraw && !(a == FSelStart && b == FSelEnd)) {
        // Only lines between the old and new position of an end change their look. The caret's
        // line is added because the selection may have changed within it.
        if (a.Line != FSelStart.Line) InvalidateLines(a.Line, FSelStart.Line);
        if (b.Line != FSelEnd.Line) InvalidateLines(b.Line, FSelEnd.Line);
        InvalidateLine(FCaret.Line);
    }
}

// Selects between two positions. CaretAtEnd decides which end receives the caret; the opposite end
// becomes the anchor, which later extending moves keep fixed.
void TCtlTextFileViewer::SetSelection(int L1, int C1, int L2, int C2, bool CaretAtEnd) {
    ClearSelection(true);
    if (FLineCount == 0) return;
    TCtlViewerPos fixed = CaretAtEnd ? TCtlViewerPos{ClampLine(L1), C1} : TCtlViewerPos{ClampLine(L2), C2};
    const TCtlViewerPos other = CaretAtEnd ? TCtlViewerPos{L2, C2} : TCtlViewerPos{L1, C1};
    if (!(fixed == FCaret)) {
        FCaret = fixed;
        FCaretDisplay = DisplayColumn(GetLine(fixed.Line), fixed.Col);
        // Collapsing here moves the anchor to the fixed end. If the caret already stood there, the
        // first ClearSelection has done it.
        ClearSelection(false);
    }
    // Extending to the other end also limits its line and column to the text and scrolls it into
    // view.
    MoveCaretTo(other.Line, other.Col, true);
}

// Converts client pixels to a text position. Points outside the text area give a column or line
// just beyond the view, which makes a drag there scroll.
TCtlViewerPos TCtlTextFileViewer::PointToPos(int X, int Y) {
    int col;
    if (X > Margin - 1 && X < Margin + FCols * FCharWidth)
        col = (X - Margin) / FCharWidth + FLeftCol;
    else if (X >= Margin)
        col = FCols + FLeftCol;
    else
        col = std::max(0, FLeftCol - 1);
    int line;
    if (Y < 0)
        line = std::max(0, FTopLine - 1);
    else if (Y >= ClientHeight())
        line = std::min(FTopLine + FRows, FLineCount - 1);
    else
        line = std::min(Y / FLineHeight + FTopLine, FLineCount - 1);
    // Without lines the limits above give -1, which is raised to 0 here.
    line = std::max(line, 0);
    // The pixel calculation yields a display column, so it has to be converted to a character
    // index when tabs are expanded.
    if (FExpandTabs) col = CharColumn(GetLine(line), col);
    return {line, col};
}

// Setting a bookmark where it already stands removes it; setting it elsewhere moves it.
void TCtlTextFileViewer::ToggleBookmark(int N, int Line, int Col) {
    if (N < 0 || N > 9) return;
    TCtlViewerPos& m = FMarks[static_cast<size_t>(N)];
    // The old line is redrawn as well, and this has to be asked for before its number is
    // overwritten.
    if (m.Line >= 0) InvalidateLine(m.Line);
    if (m.Line == Line && m.Col == Col) {
        m = {-1, -1};
    } else {
        m = {Line, Col};
        InvalidateLine(Line);
    }
}

void TCtlTextFileViewer::GotoBookmark(int N) {
    if (N < 0 || N > 9) return;
    const TCtlViewerPos m = FMarks[static_cast<size_t>(N)];
    if (m.Line >= 0 && m.Col >= 0) MoveCaretTo(m.Line, m.Col, false);
}

// Goes back over blanks and then over the word before them. In "foo  bar" index 8 leads to 5, and
// 5 leads to 0. From column 0 it goes to the end of the previous line.
void TCtlTextFileViewer::WordLeft(bool Extend) {
    if (FCaret.Col == 0) {
        if (FCaret.Line > 0)
            MoveCaretTo(FCaret.Line - 1, static_cast<int>(GetLine(FCaret.Line - 1).size()), Extend);
        return;
    }
    const std::string s = GetLine(FCaret.Line);
    int c = std::min(FCaret.Col, static_cast<int>(s.size()));
    while (c > 0 && IsBlank(s[static_cast<size_t>(c - 1)])) --c;
    while (c > 0 && !IsBlank(s[static_cast<size_t>(c - 1)])) --c;
    MoveCaretTo(FCaret.Line, c, Extend);
}

// Goes over the rest of the word and the blanks after it. In "foo  bar" index 1 leads to 3 and
// then to 5. From the end of a line it goes to the start of the next.
void TCtlTextFileViewer::WordRight(bool Extend) {
    const std::string s = GetLine(FCaret.Line);
    if (FCaret.Col >= static_cast<int>(s.size())) {
        if (FCaret.Line < FLineCount - 1) MoveCaretTo(FCaret.Line + 1, 0, Extend);
        return;
    }
    int c = FCaret.Col;
    while (c < static_cast<int>(s.size()) && !IsBlank(s[static_cast<size_t>(c)])) ++c;
    while (c < static_cast<int>(s.size()) && IsBlank(s[static_cast<size_t>(c)])) ++c;
    MoveCaretTo(FCaret.Line, c, Extend);
}

void TCtlTextFileViewer::KeyCommand(uint16_t Command) {
    using namespace entry;
    // A page is one row less than the view, so one line of the old page stays visible for
    // orientation.
    const int P = std::max(1, FRows - 1);
    const int lastLine = FLineCount - 1;
    auto lineEnd = [&](int l) { return static_cast<int>(GetLine(l).size()); };
    // Commands from 256 up are passed to OnUserCommand, whether or not the caret is shown.
    if (Command >= 256) {
        DoUserCommand(Command);
        return;
    }
    // With the caret hidden the arrows scroll the view, and Home and End go to the ends of the
    // file instead of the line. Paging still moves the hidden caret. Commands not listed here,
    // copying and bookmarks included, have no effect.
    if (!FShowCaret) {
        switch (Command) {
            case ccDown:
            case ccScrollDown:
                ScrollLines(1);
                return;
            case ccUp:
            case ccScrollUp:
                ScrollLines(-1);
                return;
            case ccLeft:
                ScrollColumns(-1);
                return;
            case ccRight:
                ScrollColumns(1);
                return;
            case ccNextPage:
                MoveCaret(0, P, true, false);
                return;
            case ccPrevPage:
                MoveCaret(0, -P, true, false);
                return;
            case ccHome:
            case ccFirstPage:
                MoveCaretTo(0, 0, false);
                return;
            case ccEnd:
            case ccLastPage:
                if (lastLine >= 0) MoveCaretTo(lastLine, lineEnd(lastLine), false);
                return;
            default:
                return;
        }
    }
    // Plain and extending commands share their cases below and differ in this flag alone. The two
    // word commands are not listed because they pass true themselves.
    const bool ext = Command == ccExtendLeft || Command == ccExtendRight || Command == ccExtendUp ||
                     Command == ccExtendDown || Command == ccExtendHome || Command == ccExtendEnd ||
                     Command == ccExtendPgUp || Command == ccExtendPgDn || Command == ccExtFirstPage ||
                     Command == ccExtLastPage || Command == ccExtTopOfPage || Command == ccExtBotOfPage;
    switch (Command) {
        case ccLeft:
        case ccExtendLeft:
            // At the start of a line the caret goes to the end of the previous one, and ccRight
            // does the reverse at the end of a line.
            if (FCaret.Col > 0)
                MoveCaret(-1, 0, false, ext);
            else if (FCaret.Line > 0)
                MoveCaretTo(FCaret.Line - 1, lineEnd(FCaret.Line - 1), ext);
            return;
        case ccRight:
        case ccExtendRight:
            if (FCaret.Col < lineEnd(FCaret.Line))
                MoveCaret(1, 0, false, ext);
            else if (FCaret.Line < lastLine)
                MoveCaretTo(FCaret.Line + 1, 0, ext);
            return;
        case ccUp:
        case ccExtendUp:
            MoveCaret(0, -1, false, ext);
            return;
        case ccDown:
        case ccExtendDown:
            MoveCaret(0, 1, false, ext);
            return;
        case ccHome:
        case ccExtendHome:
            MoveCaretTo(FCaret.Line, 0, ext);
            return;
        case ccEnd:
        case ccExtendEnd:
            MoveCaretTo(FCaret.Line, lineEnd(FCaret.Line), ext);
            return;
        case ccPrevPage:
        case ccExtendPgUp:
            MoveCaret(0, -P, true, ext);
            return;
        case ccNextPage:
        case ccExtendPgDn:
            MoveCaret(0, P, true, ext);
            return;
        case ccFirstPage:
        case ccExtFirstPage:
            MoveCaretTo(0, 0, ext);
            return;
        case ccLastPage:
        case ccExtLastPage:
            if (lastLine >= 0) MoveCaretTo(lastLine, lineEnd(lastLine), ext);
            return;
        case ccTopOfPage:
        case ccExtTopOfPage:
            // If the caret has been scrolled out of view, the command brings its line back to the
            // top row; otherwise it moves the caret there. ccBotOfPage does the same with the last
            // row.
            if (FCaret.Line < FTopLine || FCaret.Line >= FTopLine + FRows)
                SetTopLine(FCaret.Line);
            else
                MoveCaretTo(FTopLine, FCaret.Col, ext);
            return;
        case ccBotOfPage:
        case ccExtBotOfPage:
            if (FCaret.Line < FTopLine || FCaret.Line >= FTopLine + FRows)
                SetTopLine(std::max(0, FCaret.Line - FRows + 1));
            else
                MoveCaretTo(std::min(FTopLine + FRows - 1, lastLine), FCaret.Col, ext);
            return;
        case ccExtWordLeft:
            WordLeft(true);
            return;
        case ccExtWordRight:
            WordRight(true);
            return;
        case ccScrollUp:
            ScrollLines(-1);
            return;
        case ccScrollDown:
            ScrollLines(1);
            return;
        case ccCopy:
            CopyToClipboard();
            return;
        default:
            // The ten bookmark commands have consecutive codes, so the distance from the first one
            // is the bookmark number.
            if (Command >= ccGotoMarker0 && Command <= ccGotoMarker0 + 9)
                GotoBookmark(Command - ccGotoMarker0);
            if (Command >= ccSetMarker0 && Command <= ccSetMarker0 + 9)
                ToggleBookmark(Command - ccSetMarker0, FCaret.Line, FCaret.Col);
    }
}

// ---- Search and copy ----

bool TCtlTextFileViewer::SearchText(const std::string& S, int Options) {
    // At most 255 characters are searched for. Lines are examined one at a time, so a match cannot
    // run across a line end.
    std::string pattern = S.substr(0, 255);
    if (pattern.empty() || FLineCount == 0) return false;
    const bool backward = Options & svBackward, matchCase = Options & svMatchCase;
    TCtlViewerPos start = FCaret;
    if (Options & svWholeScope)
        start = backward ? TCtlViewerPos{FLineCount - 1, static_cast<int>(GetLine(FLineCount - 1).size())}
                         : TCtlViewerPos{0, 0};
    // The pattern is uppercased before the skip table is built, so table and pattern agree.
    if (!matchCase) pattern = AnsiUpperCase(pattern);
    const entry::TCtlSkipTable table = entry::CtlBuildSkipTable(pattern);
    const int len = static_cast<int>(pattern.size());
    auto find = [&](std::string_view text, uint32_t& pos) {
        if (static_cast<int>(text.size()) < len) return false;
        return matchCase ? entry::CtlSearchText(text, table, pattern, pos)
                         : entry::CtlSearchTextNoCase(text, table, pattern, pos);
    };
    if (!backward) {
        for (int l = start.Line; l < FLineCount; ++l) {
            const std::string s = GetLine(l);
            // A search starts at the caret, and a hit leaves the caret at its end, so repeating
            // the search continues behind it. In "abcabc" the first hit for "abc" is 0 to 3; the
            // next search starts at 3, finds pos 0 and reports 3 + 0 = 3.
            const int from = l == start.Line ? std::min(start.Col, static_cast<int>(s.size())) : 0;
            uint32_t pos = 0;
            if (find(std::string_view(s).substr(static_cast<size_t>(from)), pos)) {
                const int c = from + static_cast<int>(pos);
                SetSelection(l, c, l, c + len, true);
                return true;
            }
        }
        return false;
    }
    for (int l = start.Line; l >= 0; --l) {
        const std::string s = GetLine(l);
        // On the starting line only text before the caret counts, so a match must end at or before
        // it. A hit puts the caret at its start, and repeating the search moves on toward the top.
        const int limit =
            l == start.Line ? std::min(start.Col, static_cast<int>(s.size())) : static_cast<int>(s.size());
        std::string_view area = std::string_view(s).substr(0, static_cast<size_t>(limit));
        int best = -1, from = 0;
        uint32_t pos = 0;
        // The search function runs forward, so the last match is found by trying again one
        // character after each hit. For "ab" in "abab" the hits are 0 and 2; then one character is
        // left, less than the pattern, and 2 is used.
        while (static_cast<int>(area.size()) - from >= len &&
               find(area.substr(static_cast<size_t>(from)), pos)) {
            best = from + static_cast<int>(pos);
            from = best + 1;
        }
        if (best >= 0) {
            SetSelection(l, best, l, best + len, false);
            return true;
        }
    }
    return false;
}

// Reads the selected lines twice, first to add up the size and then to copy, so the memory is
// reserved in one piece.
std::string TCtlTextFileViewer::SelectedText() {
    if (!HasSelection()) return std::string();
    // The selected columns of line L of text S.
    auto span = [this](int L, const std::string& S) {
        // Columns are limited to the length of the line, and the end is never before the start, so
        // the lengths below cannot be negative.
        const int n = static_cast<int>(S.size());
        const int from = L == FSelStart.Line ? std::min(FSelStart.Col, n) : 0;
        const int to = L == FSelEnd.Line ? std::min(FSelEnd.Col, n) : n;
        return std::make_pair(from, std::max(from, to));
    };
    // The size is summed in 64 bits: a selection over a huge file must not wrap to a small copy.
    uint64_t size = 1;
    for (int l = FSelStart.Line; l <= FSelEnd.Line; ++l) {
        const auto [from, to] = span(l, GetLine(l));
        // The 2 stands for the line break between lines. From column 2 of "hello" to column 3 of
        // "world" the sum is 1 + 3 + 2 + 3 = 9, enough for the 8 characters copied.
        size += static_cast<uint64_t>(to - from) + (l < FSelEnd.Line ? 2 : 0);
    }
    std::string out;
    try {
        if (size > out.max_size()) throw std::length_error("selection");
        out.reserve(static_cast<size_t>(size));
    } catch (const std::exception&) {
        throw EOutOfMemory(entry::CtlGetMessage(30187));
    }
    for (int l = FSelStart.Line; l <= FSelEnd.Line; ++l) {
        const std::string s = GetLine(l);
        const auto [from, to] = span(l, s);
        out.append(s, static_cast<size_t>(from), static_cast<size_t>(to - from));
        if (l < FSelEnd.Line) out += "\r\n";
    }
    return out;
}

void TCtlTextFileViewer::CopyToClipboard() {
    // Without a selection the clipboard keeps what it holds.
    if (!HasSelection()) return;
    Clipboard()->SetAsText(SelectedText());
}

// ---- Mouse and messages ----

void TCtlTextFileViewer::SelectLines(int From, int To, bool CaretAtEnd) {
    SetSelection(From, 0, To, static_cast<int>(GetLine(To).size()), CaretAtEnd);
}

void TCtlTextFileViewer::LButtonDown(TMessage& Message) {
    const int x = GetXLParam(Message.LParam), y = GetYLParam(Message.LParam);
    const bool shift = (Message.WParam & MK_SHIFT) != 0;
    // Focus is taken even when there are no lines, so an empty viewer can still receive keys.
    if (CanFocus() && !Focused()) SetFocus();
    if (FLineCount == 0) return;
    const TCtlViewerPos p = PointToPos(x, y);
    // Fixes the mode for the whole drag, since mouse moves do not change it while the button is
    // down.
    FMarginMode = x < Margin;
    if (!FMarginMode) {
        MoveCaretTo(p.Line, p.Col, shift);
        return;
    }
    // A margin click selects the clicked line. With Shift it selects from the caret's line to the
    // clicked one, in either direction, leaving the caret at the end nearer the click.
    if (!shift || p.Line == FCaret.Line)
        SetSelection(p.Line, 0, p.Line, static_cast<int>(GetLine(p.Line).size()), true);
    else if (FCaret.Line < p.Line)
        SetSelection(FCaret.Line, 0, p.Line, static_cast<int>(GetLine(p.Line).size()), true);
    else
        SetSelection(p.Line, 0, FCaret.Line, static_cast<int>(GetLine(FCaret.Line).size()), false);
}

void TCtlTextFileViewer::DragWhileButtonHeld() {
    // While the button stays down the viewer keeps feeding itself mouse moves at the pointer, so that a
    // pointer held above or below the window keeps scrolling and extending the selection; it paces
    // itself through the framework's sleep.
    const int button = entry::CtlPrimaryButtonKey();
    // The conditions are tested anew on each pass because ProcessMessages runs handlers that may
    // destroy the window or end the drag. A negative key state means the button is down.
    while (HandleAllocated() && (ControlState & csLButtonDown) && GetAsyncKeyState(button) < 0) {
        TPoint pt;
        GetCursorPos(&pt);
        pt = ScreenToClient(pt);
        PostMessage(Handle(), WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(pt.X, pt.Y));
        Application->ProcessMessages();
        Sleep(DragStepMs);
    }
}

// Messages handled completely return from their case; the others reach the base class at the end.
// Several cases call the base class themselves, because its place before or after their own work
// matters.
void TCtlTextFileViewer::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
        case WM_KEYDOWN: {
            const uint16_t cmd = GetController()->EntryCommands().Translate(Message);
            // These results mean that no complete command was formed, so the key goes on to the
            // base class.
            if (cmd != entry::ccNone && cmd != entry::ccNoCommand && cmd != entry::ccPartialSequence &&
                cmd != entry::ccSequenceBroken) {
                KeyCommand(cmd);
                return;
            }
            break;
        }
        case WM_GETDLGCODE:
            // Asks a surrounding dialog to leave the arrow keys to the viewer instead of moving
            // the focus with them.
            Message.Result = DLGC_WANTARROWS;
            return;
        case OM_SHOWSTATUS:
            DoShowStatus(static_cast<int>(Message.LParam), static_cast<int>(Message.WParam));
            return;
        case WM_ERASEBKGND:
            // Reports the background as erased. Paint fills the areas itself, which avoids the
            // flicker of clearing them first.
            Message.Result = 1;
            return;
        case WM_VSCROLL:
            switch (Message.WParamLo()) {
                case SB_LINEUP:
                    ScrollLines(-1);
                    break;
                case SB_LINEDOWN:
                    ScrollLines(1);
                    break;
                case SB_PAGEUP:
                    ScrollLines(-FRows);
                    break;
                case SB_PAGEDOWN:
                    ScrollLines(FRows);
                    break;
                case SB_THUMBPOSITION:
                case SB_THUMBTRACK: {
                    const int pos = Message.WParamHi();
                    int line;
                    // The highest thumb position maps straight to FMaxTop, because scaling would
                    // fall short. With FMaxTop = 100000 and scale 6, position 16666 gives 99996,
                    // four lines too few.
                    if (pos == 0)
                        line = 0;
                    else if (pos == FMaxTop / FScale)
                        line = FMaxTop;
                    else
                        line = std::min(static_cast<int>(std::min<int64_t>(int64_t(pos) * FScale, INT_MAX)),
                                        FMaxTop);
                    SetTopLine(line);
                    break;
                }
                default:
                    break;
            }
            return;
        case WM_HSCROLL:
            switch (Message.WParamLo()) {
                case SB_LINELEFT:
                    ScrollColumns(-1);
                    break;
                case SB_LINERIGHT:
                    ScrollColumns(1);
                    break;
                case SB_PAGELEFT:
                    ScrollColumns(-10);
                    break;
                case SB_PAGERIGHT:
                    ScrollColumns(10);
                    break;
                case SB_THUMBPOSITION:
                case SB_THUMBTRACK:
                    // The thumb gives an absolute column, while Scroll expects a distance.
                    Scroll(std::min<int>(Message.WParamHi(), MaxLeftColumn) - FLeftCol, 0);
                    break;
                default:
                    break;
            }
            return;
        case WM_MOUSEWHEEL:
            TCtlCustomControlEx::Dispatch(Message);
            // Only the sign of the wheel step counts, so each message scrolls one line: down for a
            // negative step, up otherwise.
            ScrollLines(static_cast<int16_t>(Message.WParamHi()) < 0 ? 1 : -1);
            return;
        case WM_LBUTTONDOWN:
            // The base class goes first because the drag loop runs only while csLButtonDown is set
            // in ControlState, and this class does not set that flag itself.
            TCtlCustomControlEx::Dispatch(Message);
            LButtonDown(Message);
            DragWhileButtonHeld();
            return;
        case WM_SETFOCUS:
            TCtlCustomControlEx::Dispatch(Message);
            FocusChanged(true);
            return;
        case WM_KILLFOCUS:
            // The caret is hidden and unlinked before the base class handles the loss of focus,
            // the reverse of the order used when focus arrives.
            FocusChanged(false);
            TCtlCustomControlEx::Dispatch(Message);
            return;
        case WM_MOUSEMOVE:
            TCtlCustomControlEx::Dispatch(Message);
            if (!(ControlState & csLButtonDown) && !(ComponentState() & csDesigning))
                MarginCursor(GetXLParam(Message.LParam));
            if ((ControlState & csLButtonDown) && FLineCount > 0) {
                const TCtlViewerPos p = PointToPos(GetXLParam(Message.LParam), GetYLParam(Message.LParam));
                // A drag in the text extends the selection by characters. One begun in the margin
                // selects whole lines between the anchor's line and the pointer, and is skipped
                // when the selection already covers them, since the drag loop keeps posting moves.
                if (!FMarginMode) {
                    MoveCaretTo(p.Line, p.Col, true);
                } else if (p.Line >= FAnchor.Line) {
                    if (!(FSelStart.Line == FAnchor.Line && FSelEnd.Line == p.Line))
                        SelectLines(FAnchor.Line, p.Line, true);
                } else if (!(FSelStart.Line == p.Line)) {
                    SetSelection(p.Line, 0, FAnchor.Line, static_cast<int>(GetLine(FAnchor.Line).size()),
                                 false);
                }
            }
            return;
        case WM_LBUTTONDBLCLK: {
            TCtlCustomControlEx::Dispatch(Message);
            const int x = GetXLParam(Message.LParam);
            if (x < Margin || FLineCount == 0) return;
            const TCtlViewerPos p = PointToPos(x, GetYLParam(Message.LParam));
            const std::string s = GetLine(p.Line);
            if (s.empty()) return;
            // A click right of the text counts as one at the end of the line. From there the
            // word's start and end are sought, trailing blanks included: index 5 in "foo bar baz"
            // gives 4 to 8, which is "bar" and the blank behind it.
            int c = std::min(p.Col, static_cast<int>(s.size()));
            while (c > 0 && IsBlank(s[static_cast<size_t>(c - 1)])) --c;
            while (c > 0 && !IsBlank(s[static_cast<size_t>(c - 1)])) --c;
            int e = c;
            while (e < static_cast<int>(s.size()) && !IsBlank(s[static_cast<size_t>(e)])) ++e;
            while (e < static_cast<int>(s.size()) && IsBlank(s[static_cast<size_t>(e)])) ++e;
            SetSelection(p.Line, c, p.Line, e, true);
            return;
        }
        case CM_FONTCHANGED:
            TCtlCustomControlEx::Dispatch(Message);
            // Without a window there is nothing to measure yet; CreateWnd does it later with the
            // new font.
            if (HandleAllocated() && !Loading()) {
                Measure();
                Invalidate();
            }
            return;
        default:
            break;
    }
    TCtlCustomControlEx::Dispatch(Message);
}

}  // namespace grid
