/*
 * Draws a month grid, turns keys, wheel, buttons and clicks into date moves, and reports them
 * through OnChange. FJulian is the current day number; FDate, FDay, FMonth and FYear are derived
 * from it in MoveTo, which also rebuilds the cell grid and repaints. Most input passes through
 * NavigateKey, which picks a target day, while NearestEnabled steps over refused dates. MoveTo
 * itself reports nothing, so the callers that want an event call DoOnChange afterwards. Layout
 * sizes the rows, columns and buttons that Paint and the mouse hit tests read through CellRect, so
 * it must run whenever size, font or options change.
 */
#include "controls/entry/CtlCalendar.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "controls/entry/CtlDates.h"
#include "controls/entry/CtlMessages.h"
#include "controls/entry/CtlSpinner.h"
#include "controls/entry/CtlStrings.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/Menus.h"
#include "framework/ui/Resources.h"
#include "framework/ui/Windows.h"

namespace entry {

using namespace framework;

namespace {

// Indexed by TCtlCalColorScheme, then by the cal... colour indices, so both enums must keep this
// order. The row for cscalCustom is empty because SetColorScheme returns before reading it.
const TColor Schemes[6][6] = {
    {},
    {clHighlight, clWindow, clWindow, clWindow, clWindow, clWindow},
    {clRed, clMaroon, clBlack, clGray, clBlue, clRed},
    {clBlack, clBlack, clYellow, clGray, clBlack, clTeal},
    {clBlack, clBlack, clAqua, clGray, clBlack, clNavy},
    {clRed, clRed, clFuchsia, clGray, clBlue, clTeal},
};

// FirstJulian and LastJulian are the inclusive ends of the range. DayEnabled treats a day outside
// them as disabled, so searches never land there.
int32_t FirstJulian() {
    return CtlEncodeDate(1, 1, 1600, 0);
}
int32_t LastJulian() {
    return CtlEncodeDate(31, 12, 3999, 0);
}

// A glyph of 12 x 10 pixels on a transparent (olive) ground, drawn in black.
void Glyph(TBitmap& B, const std::function<void(TCanvas&)>& Draw) {
    // The ground is filled first, then pen and brush are both set to black, so a Draw callback
    // gets solid shapes unless it changes the brush itself.
    B.SetSize(12, 10);
    TCanvas& c = B.Canvas();
    c.Brush.Color = clOlive;
    c.FillRect(Rect(0, 0, 12, 10));
    c.Pen.Color = clBlack;
    c.Brush.Color = clBlack;
    Draw(c);
}

void Triangle(TCanvas& C, int X, int Dir) {
    // A filled arrow 4 wide and 7 high, pointing left (Dir -1) or right (+1), its base at X.
    C.Polygon({Point(X, 1), Point(X, 7), Point(X + 3 * Dir, 4)});
}

}  // namespace

void CtlRegisterCalendarBitmaps() {
    // The constructors of every calendar come through here, so the once_flag keeps the names from
    // being registered again and holds up when two threads create calendars at once.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterBitmapResource("CTLLEFTARROW",
                               [](TBitmap& B) { Glyph(B, [](TCanvas& C) { Triangle(C, 7, -1); }); });
        RegisterBitmapResource("CTLRIGHTARROW",
                               [](TBitmap& B) { Glyph(B, [](TCanvas& C) { Triangle(C, 4, 1); }); });
        RegisterBitmapResource("CTLLEFTARROWS", [](TBitmap& B) {
            Glyph(B, [](TCanvas& C) {
                // Each arrow is 3 pixels deep from base to tip: the first runs from x = 5 to 2,
                // the second from 9 to 6, which leaves a gap between them.
                Triangle(C, 5, -1);
                Triangle(C, 9, -1);
            });
        });
        RegisterBitmapResource("CTLRIGHTARROWS", [](TBitmap& B) {
            Glyph(B, [](TCanvas& C) {
                Triangle(C, 2, 1);
                Triangle(C, 6, 1);
            });
        });
        RegisterBitmapResource("CTLREVERT", [](TBitmap& B) {
            Glyph(B, [](TCanvas& C) {
                // A hooked arrow back to the left.
                C.MoveTo(9, 2);
                C.LineTo(9, 6);
                C.LineTo(3, 6);
                Triangle(C, 4, -1);
            });
        });
        RegisterBitmapResource("CTLTODAY", [](TBitmap& B) {
            Glyph(B, [](TCanvas& C) {
                C.Brush.Color = clWhite;
                C.Rectangle(2, 1, 10, 9);
                C.Brush.Color = clRed;
                C.FillRect(Rect(3, 2, 9, 4));
                C.SetPixel(5, 6, clBlack);
                C.SetPixel(6, 6, clBlack);
            });
        });
        RegisterBitmapResource("CTLBTNCAL", [](TBitmap& B) {
            B.SetSize(14, 12);
            TCanvas& c = B.Canvas();
            c.Brush.Color = clOlive;
            c.FillRect(Rect(0, 0, 14, 12));
            c.Pen.Color = clBlack;
            c.Brush.Color = clWhite;
            c.Rectangle(1, 1, 13, 11);
            c.Brush.Color = clNavy;
            c.FillRect(Rect(2, 2, 12, 4));
            // Dots at y = 5, 7, 9 and x = 3, 5, 7, 9, 11 give three rows of five days under the
            // navy header.
            for (int y = 5; y < 10; y += 2)
                for (int x = 3; x < 12; x += 2) c.SetPixel(x, y, clBlack);
        });
    });
}

// ---- Colours ----

TCtlCalColors::TCtlCalColors() {
    // Loads the colours of cscalWindows as defaults, but the scheme is then reported as
    // cscalCustom.
    SetColorScheme(cscalWindows);
    FScheme = cscalCustom;
}

void TCtlCalColors::SetColor(int Index, TColor Value) {
    // An index outside 0 .. 5 or an unchanged colour returns early, so neither the scheme nor the
    // listener is touched.
    if (Index < 0 || Index > 5 || FColors[static_cast<size_t>(Index)] == Value) return;
    FColors[static_cast<size_t>(Index)] = Value;
    if (!FApplying) FScheme = cscalCustom;
    if (OnChange) OnChange();
}

void TCtlCalColors::SetColorScheme(TCtlCalColorScheme Value) {
    FScheme = Value;
    // Choosing cscalCustom only changes the label: the present colours stay and no OnChange fires.
    if (Value == cscalCustom) return;
    FApplying = true;
    for (int i = 0; i < 6; ++i) FColors[static_cast<size_t>(i)] = Schemes[Value][i];
    FApplying = false;
    // The colours are written straight into the array rather than through SetColor, so a scheme
    // change notifies once and not once per colour.
    if (OnChange) OnChange();
}

void TCtlCalColors::Assign(TPersistent* Source) {
    if (auto* s = dynamic_cast<TCtlCalColors*>(Source)) {
        FColors = s->FColors;
        FScheme = s->FScheme;
        if (s->OnChange) OnChange = s->OnChange;
        if (OnChange) OnChange();
        return;
    }
    TPersistent::Assign(Source);
}

// ---- Construction ----

TCtlCustomCalendar::TCtlCustomCalendar(TComponent* AOwner) : TCtlCustomControl(AOwner) {
    Init();
}

TCtlCustomCalendar::TCtlCustomCalendar(TComponent* AOwner, bool AsPopup) : TCtlCustomControl(AOwner) {
    // Must be set before Init, whose closing SetBounds runs Layout, and Layout reads FPopup to
    // decide whether the buttons are flat.
    FPopup = AsPopup;
    Init();
}

// Defined here and not in the header, where TPopupMenu is only declared: the unique_ptr in FMenu
// needs the complete type to delete it.
TCtlCustomCalendar::~TCtlCustomCalendar() = default;

void TCtlCustomCalendar::Init() {
    // The bitmaps have to be registered before the loop below loads them by name.
    CtlRegisterCalendarBitmaps();
    FColors = std::make_unique<TCtlCalColors>();
    FColors->OnChange = [this] { Invalidate(); };
    SetColor(clWindow);
    Font().Name = "MS Sans Serif";
    Font().SetSize(8);
    ControlStyle &= ~csCaptureMouse;
    ControlStyle |= csClickEvents | csFramed;
    SetTabStop(true);
    // The order must match the enum btnPrevMonth .. btnToday, since the loop index becomes both
    // the slot in FButtons and the argument of ButtonClick.
    static const char* glyphs[6] = {"CTLLEFTARROW",  "CTLRIGHTARROW", "CTLRIGHTARROWS",
                                    "CTLLEFTARROWS", "CTLREVERT",     "CTLTODAY"};
    for (int i = 0; i < 6; ++i) {
        // The calendar is passed as owner and the owner frees its components, so FButtons holds
        // plain pointers that are not deleted here.
        auto* b = new TSpeedButton(this);
        b->SetParent(this);
        auto bmp = CtlLoadLibraryBitmap(glyphs[i]);
        b->Glyph().Assign(*bmp);
        b->OnClick = [this, i](TObject*) { ButtonClick(i); };
        FButtons[static_cast<size_t>(i)] = b;
    }
    // Comes last because SetBounds calls Layout, which uses all six buttons.
    SetBounds(Left(), Top(), 200, 140);
}

// ---- Properties ----

void TCtlCustomCalendar::SetBorderStyle(TBorderStyle Value) {
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    // The border is a window style that CreateParams works out, so an existing window must be
    // created anew to show it.
    if (HandleAllocated()) RecreateWnd();
}

void TCtlCustomCalendar::SetDateFormat(TCtlDateFormat Value) {
    FDateFormat = Value;
    Invalidate();
}

void TCtlCustomCalendar::SetDayNameWidth(int Value) {
    // Paint takes this many characters of the short day name; the clamp keeps at least one.
    FDayNameWidth = std::clamp(Value, 1, 3);
    Invalidate();
}

void TCtlCustomCalendar::SetOptions(TCtlCalDisplayOptions Value) {
    FOptions = Value;
    // Layout is what shows or hides the buttons for the new options; Invalidate alone would only
    // repaint the grid.
    Layout();
    Invalidate();
}

void TCtlCustomCalendar::SetWantDblClicks(bool Value) {
    if (Value == FWantDblClicks) return;
    FWantDblClicks = Value;
    // The double-click flag in ControlStyle is updated in CreateParams, so it takes effect only
    // when the window is created again.
    if (HandleAllocated()) RecreateWnd();
}

void TCtlCustomCalendar::SetWeekStarts(TCtlDayType Value) {
    FWeekStarts = Value;
    // The date does not change here, and MoveTo would return early, so the grid is rebuilt
    // directly.
    BuildGrid();
    Invalidate();
}

void TCtlCustomCalendar::SetDate(TDateTime Value) {
    const int32_t j = CtlDateTimeToDate(Value);
    if (j < FirstJulian() || j > LastJulian() || j == FJulian) return;
    int32_t d = 0, m = 0, y = 0;
    CtlDecodeDate(j, d, m, y);
    // January 1600 and December 3999 are refused here, although keys and clicks can still reach
    // them, as those check only the day range.
    if (y <= 1600 && m == 1) return;
    if (y >= 3999 && m == 12) return;
    MoveTo(NearestEnabled(j, 1));
}

// ---- Dates ----

bool TCtlCustomCalendar::DayEnabled(int32_t Julian) {
    // The range is tested first, so OnGetDateEnabled is never asked through this method about a
    // date outside it.
    if (Julian < FirstJulian() || Julian > LastJulian()) return false;
    return DoGetDateEnabled(CtlDateToDateTime(Julian));
}

bool TCtlCustomCalendar::DoGetDateEnabled(TDateTime Value) {
    bool enabled = true;
    if (OnGetDateEnabled) OnGetDateEnabled(this, Value, enabled);
    return enabled;
}

int32_t TCtlCustomCalendar::NearestEnabled(int32_t Start, int Dir) {
    // Looks at Start, then up to 999 days in Dir, then up to 999 days the other way. With
    // Saturdays refused, Left from a Sunday has the Saturday as Start and Dir -1, so it lands on
    // Friday. If nothing in reach is enabled it throws, and callers have not yet changed the date
    // at that point.
    if (DayEnabled(Start)) return Start;
    for (int i = 1; i <= 999; ++i)
        if (DayEnabled(Start + Dir * i)) return Start + Dir * i;
    for (int i = 1; i <= 999; ++i)
        if (DayEnabled(Start - Dir * i)) return Start - Dir * i;
    throw Exception(CtlGetMessage(SCtlInvalidDate));
}

void TCtlCustomCalendar::MoveTo(int32_t Julian) {
    // FJulian starts at -1, so the first move to a real date always gets past this test.
    if (Julian == FJulian) return;
    int32_t d = 0, m = 0, y = 0;
    CtlDecodeDate(Julian, d, m, y);
    const bool monthChanged = m != FMonth || y != FYear;
    // All date fields change together before BuildGrid, which reads FMonth and FYear; ActiveCell
    // also relies on FDay and FFirst agreeing.
    FJulian = Julian;
    FDate = CtlDateToDateTime(Julian);
    FDay = d;
    FMonth = m;
    FYear = y;
    BuildGrid();
    (void)monthChanged;
    Invalidate();
}

void TCtlCustomCalendar::BuildGrid() {
    const int w = CtlDayOfWeekDMY(1, FMonth, FYear, 0) + 1;  // 1 Sunday .. 7 Saturday
    // Puts day 1 in the first row, so FFirst is always 1 .. 7. For a month that begins on a Sunday
    // (w = 1) with weeks starting on Monday (1), the difference is 0 and the correction makes it
    // 7, the last column.
    FFirst = w - FWeekStarts;
    if (w - 1 < FWeekStarts) FFirst += 7;
    const int days = CtlDaysInMonth(FMonth, FYear, 0);
    // At most 7 + 31 - 1 = 37, so a month always fits the 42 cells that are painted and clickable.
    FLast = FFirst + days - 1;
    const int pm = FMonth == 1 ? 12 : FMonth - 1;
    const int py = FMonth == 1 ? FYear - 1 : FYear;
    // The lower limit of 28 keeps the leading cells positive whatever CtlDaysInMonth returns for
    // December 1599, which is asked for when the calendar stands in January 1600.
    const int prevDays = std::max(CtlDaysInMonth(pm, py, 0), 28);
    // Leading cells count back from the end of the previous month and trailing ones restart at 1.
    // With FFirst = 7 and 30 days in the previous month, cell 1 gets 30 - 6 + 1 = 25 and cell 6
    // gets 30.
    for (int cell = 1; cell <= 49; ++cell) {
        int v;
        if (cell < FFirst)
            v = prevDays - (FFirst - cell) + 1;
        else if (cell <= FLast)
            v = cell - FFirst + 1;
        else
            v = cell - FLast;
        FDays[static_cast<size_t>(cell - 1)] = v;
    }
}

void TCtlCustomCalendar::DoOnChange(TDateTime Value) {
    if (OnChange) OnChange(this, Value);
}

// ---- Layout ----

void TCtlCustomCalendar::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TCtlCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    Layout();
}

TRect TCtlCustomCalendar::CellRect(int Row, int Col) const {
    // The grid starts 4 pixels in from the left and top; Layout subtracts the same margin on both
    // sides, hence its 8.
    int x = 4, y = 4;
    for (int c = 0; c < Col; ++c) x += FColWidths[static_cast<size_t>(c)];
    for (int r = 0; r < Row; ++r) y += FRowHeights[static_cast<size_t>(r)];
    return Rect(x, y, x + FColWidths[static_cast<size_t>(Col)], y + FRowHeights[static_cast<size_t>(Row)]);
}

void TCtlCustomCalendar::Layout() {
    // Without a window there is no client area or canvas to measure, so the outer size and a text
    // height of 13 stand in until CreateWnd runs Layout again.
    const int w = HandleAllocated() ? ClientWidth() : Width();
    const int h = HandleAllocated() ? ClientHeight() : Height();
    // Leftover pixels go to the leftmost columns: a width of 200 leaves 192, so columns 0 .. 2 get
    // 28 and the other four 27.
    const int col = std::max(0, (w - 8) / 7), extra = std::max(0, (w - 8) % 7);
    for (int i = 0; i < 7; ++i) FColWidths[static_cast<size_t>(i)] = col + (i < extra ? 1 : 0);
    int t = 13;
    if (HandleAllocated()) {
        Canvas().Font.Assign(Font());
        t = Canvas().TextHeight("Yy");
    }
    int title = static_cast<int>(std::lround(1.4 * t));
    int names = static_cast<int>(std::lround(1.5 * t));
    // Seven equal rows: six weeks and the band for Revert and Today. Height 140 with text height
    // 13 gives title 18, names 20 and lower = 94 / 7 = 13.
    const int lower = std::max(0, (h - title - names - 8) / 7);
    // What the division leaves is shared by the two top rows, so that all rows fill the height
    // exactly. In the same example rest is 3: names becomes 21 and title 20. In a very low control
    // lower is 0 and rest turns negative, which shrinks both.
    const int rest = h - 8 - (title + names + 7 * lower);
    names += rest / 2;
    title += rest - rest / 2;
    FRowHeights[0] = title;
    FRowHeights[1] = names;
    for (int i = 2; i < 9; ++i) FRowHeights[static_cast<size_t>(i)] = lower;
    const bool flat = !(Ctl3D() || FPopup);
    const auto glyphW = [this](int I) { return FButtons[static_cast<size_t>(I)]->Glyph().Width(); };
    const auto navWidth = [&](int Col, int I) {
        return std::max(FColWidths[static_cast<size_t>(Col)] - 4, glyphW(I) + 3);
    };
    const int navH = std::max(0, title - 4);
    // Each width follows a column but never drops below the glyph plus 3 pixels. The year buttons
    // sit at the outer edges with the month buttons inside them.
    const int pyW = navWidth(5, btnPrevYear), pmW = navWidth(0, btnPrevMonth);
    const int nyW = navWidth(1, btnNextYear), nmW = navWidth(6, btnNextMonth);
    FButtons[btnPrevYear]->SetBounds(4, 4, pyW, navH);
    FButtons[btnPrevMonth]->SetBounds(4 + pyW, 4, pmW, navH);
    FButtons[btnNextYear]->SetBounds(w - nyW - 4, 4, nyW, navH);
    FButtons[btnNextMonth]->SetBounds(w - nyW - 4 - nmW, 4, nmW, navH);
    // The band begins at h - lower - 3, one pixel below the end of the sixth week row at h - lower
    // - 4, so the buttons do not cover any days.
    const int bandH = lower;
    const int bw = std::max(0, FColWidths[5] + FColWidths[6] - 4);
    FButtons[btnToday]->SetBounds(w - bw - 4, h - bandH - 3, bw, bandH);
    FButtons[btnRevert]->SetBounds(w - 2 * bw - 8, h - bandH - 3, bw, bandH);
    FButtons[btnRevert]->SetVisible((FOptions & cdoShowRevert) != 0);
    FButtons[btnToday]->SetVisible((FOptions & cdoShowToday) != 0);
    for (int i : {btnPrevMonth, btnNextMonth, btnNextYear, btnPrevYear})
        FButtons[static_cast<size_t>(i)]->SetVisible((FOptions & cdoShowNavBtns) != 0);
    for (TSpeedButton* b : FButtons) b->Flat = flat;
}

void TCtlCustomCalendar::CreateParams(TCreateParams& Params) {
    TCtlCustomControl::CreateParams(Params);
    if (FPopup) {
        // A popup over the form it serves.
        Params.Style = WS_POPUP | WS_BORDER;
        Params.ExStyle |= WS_EX_TOPMOST;
    } else if (FBorderStyle == bsSingle) {
        Params.Style |= WS_BORDER;
    }
    // With a 3D look the sunken client edge takes the place of the thin border, so WS_BORDER is
    // taken off again, except on a popup.
    if (FBorderStyle == bsSingle && (Ctl3D() || FPopup)) {
        Params.ExStyle |= WS_EX_CLIENTEDGE;
        if (!FPopup) Params.Style &= ~WS_BORDER;
    }
    if (FWantDblClicks)
        ControlStyle |= csDoubleClicks;
    else
        ControlStyle &= ~csDoubleClicks;
}

void TCtlCustomCalendar::CreateWnd() {
    TCtlCustomControl::CreateWnd();
    // Only now can the real font and client size be measured.
    Layout();
    // An FDate of 0 means no date has been set yet, so the calendar starts at today or the nearest
    // enabled day, without firing OnChange.
    if (FDate == 0) MoveTo(NearestEnabled(CtlCurrentDate(), 1));
}

// ---- Painting ----

std::string TCtlCustomCalendar::TitleText(int Width) {
    const std::string longName = LongMonthNames[FMonth - 1];
    const std::string shortName = ShortMonthNames[FMonth - 1];
    const std::string year = std::to_string(FYear);
    const bool showYear = (FOptions & cdoShowYear) != 0;
    if (FDateFormat == dfShort) return showYear ? shortName + " " + year : shortName;
    std::string s = showYear ? longName + " " + year : longName;
    // Measured with the canvas font, so Paint must assign the font before calling this. A long
    // month name that does not fit gives way to the short one.
    if (Canvas().TextWidth(s) > Width) s = shortName + " " + year;
    return s;
}

void TCtlCustomCalendar::Paint() {
    TCanvas& c = Canvas();
    c.Font.Assign(Font());
    c.Brush.Color = Color();
    c.FillRect(ClientRect());
    // A clear brush lets the text be drawn without painting a box behind it.
    c.Brush.Style = bsClear;
    const TColor text = Font().Color;
    // Title between the navigation buttons.
    const TRect title =
        Rect(CellRect(0, 1).Left, CellRect(0, 0).Top, CellRect(0, 6).Left, CellRect(0, 0).Bottom);
    if (OnDrawDate) {
        OnDrawDate(this, FDate, title);
    } else {
        const std::string s = TitleText(title.Width());
        c.Font.Color = FColors->Color(calMonthAndYear);
        c.TextOut(title.Left + (title.Width() - c.TextWidth(s)) / 2,
                  title.Top + (title.Height() - c.TextHeight(s)) / 2, s);
    }
    // Day names.
    int satCol = -1, sunCol = -1;
    c.Font.Color = FColors->Color(calDayNames);
    for (int i = 0; i < 7; ++i) {
        // Walks the week from its first day and notes where the weekend falls. With weeks starting
        // on Monday, i = 5 gives 6 (Saturday) and i = 6 gives 0 (Sunday).
        const int day = (FWeekStarts + i) % 7;
        if (day == 0) sunCol = i;
        if (day == 6) satCol = i;
        const std::string n = ShortDayNames[day].substr(0, static_cast<size_t>(FDayNameWidth));
        const TRect r = CellRect(1, i);
        c.TextOut(r.Left + (r.Width() - c.TextWidth(n)) / 2, r.Top + (r.Height() - c.TextHeight(n)) / 2, n);
    }
    const int sepY = CellRect(1, 0).Bottom;
    if (Ctl3D()) {
        c.Pen.Color = clBtnHighlight;
        c.MoveTo(0, sepY - 3);
        c.LineTo(ClientWidth(), sepY - 3);
        c.Pen.Color = clBtnShadow;
        c.MoveTo(0, sepY - 2 - 3);
        c.LineTo(ClientWidth(), sepY - 2 - 3);
    } else if (FBorderStyle == bsSingle) {
        c.Pen.Color = text;
        c.MoveTo(0, sepY - 3);
        c.LineTo(ClientWidth(), sepY - 3);
    }
    // Days.
    const int active = ActiveCell();
    const int bandTop =
        (FOptions & (cdoShowRevert | cdoShowToday)) ? FButtons[btnToday]->Top() : ClientHeight();
    for (int cell = 1; cell <= 42; ++cell) {
        const int row = 2 + (cell - 1) / 7, col = (cell - 1) % 7;
        const TRect r = CellRect(row, col);
        if (r.Bottom > bandTop && (col >= 5)) continue;
        const bool inactive = cell < FFirst || cell > FLast;
        if (inactive && !(FOptions & cdoShowInactive)) continue;
        TColor color =
            (col == satCol || col == sunCol) ? FColors->Color(calWeekend) : FColors->Color(calDays);
        if (inactive) color = FColors->Color(calInactiveDays);
        // Neighbouring cells are consecutive days, so the distance to the active cell gives the
        // date even in the months before and after.
        const TDateTime date = FDate + (cell - active);
        if (OnGetHighlight) OnGetHighlight(this, date, color);
        // A handler takes over the whole cell. It also gets the active day, whose button face
        // below is then left out.
        if (OnDrawItem) {
            OnDrawItem(this, date, r);
            continue;
        }
        const std::string n = std::to_string(CellDay(cell));
        c.Font.Color = color;
        c.TextOut(r.Left + (r.Width() - c.TextWidth(n)) / 2, r.Top + (r.Height() - c.TextHeight(n)) / 2, n);
    }
    // The active day was already drawn in the loop as an ordinary day; the button face is painted
    // over it. With cdoHideActive the ordinary drawing stays.
    if (!OnDrawItem && !(FOptions & cdoHideActive)) {
        const TRect r = CellRect(2 + (active - 1) / 7, (active - 1) % 7);
        c.Brush.Style = bsSolid;
        CtlDrawButtonFace(c, r, Focused());
        c.Brush.Style = bsClear;
        const std::string n = std::to_string(FDay);
        c.Font.Color = FColors->Color(calActiveDay);
        // The number moves one pixel right and down while the calendar has the focus, which is why
        // focus changes must repaint.
        const int shift = Focused() ? 1 : 0;
        c.TextOut(r.Left + (r.Width() - c.TextWidth(n)) / 2 + shift,
                  r.Top + (r.Height() - c.TextHeight(n)) / 2 + shift, n);
    }
    c.Brush.Style = bsSolid;
}

// ---- Keys and mouse ----

bool TCtlCustomCalendar::NavigateKey(uint16_t Key, TShiftState Shift) {
    // Works out a target day and the direction in which to look on if it is refused. The result
    // says whether the key was a navigation key, not whether the date moved.
    const bool ctrl = (Shift & ssCtrl) != 0;
    int32_t target = FJulian;
    int dir = 1;
    switch (Key) {
        case VK_LEFT:
            target = FJulian - 1;
            dir = -1;
            break;
        case VK_RIGHT:
            target = FJulian + 1;
            break;
        case VK_UP:
            target = FJulian - 7;
            dir = -1;
            break;
        case VK_DOWN:
            target = FJulian + 7;
            break;
        case VK_PRIOR:
            target = ctrl ? CtlIncDateMonths(FJulian, 0, -1) : CtlIncDateMonths(FJulian, -1, 0);
            dir = -1;
            break;
        case VK_NEXT:
            target = ctrl ? CtlIncDateMonths(FJulian, 0, 1) : CtlIncDateMonths(FJulian, 1, 0);
            break;
        case VK_HOME:
            // Home searches forwards and End backwards, so when the first or last day is refused
            // the search goes into the month or year and not out of it.
            target = ctrl ? CtlEncodeDate(1, 1, FYear, 0) : CtlEncodeDate(1, FMonth, FYear, 0);
            break;
        case VK_END:
            target = ctrl ? CtlEncodeDate(31, 12, FYear, 0)
                          : CtlEncodeDate(CtlDaysInMonth(FMonth, FYear, 0), FMonth, FYear, 0);
            dir = -1;
            break;
        case VK_BACK:
            // Backspace counts only with Alt; otherwise it is left to others.
            if (!(Shift & ssAlt)) return false;
            target = CtlCurrentDate();
            break;
        case VK_ESCAPE:
            target = CtlDateTimeToDate(FRevert);
            break;
        default:
            return false;
    }
    // A move beyond the range leaves the date alone, but the key still counts as handled.
    if (target < FirstJulian() || target > LastJulian()) return true;
    const int32_t old = FJulian;
    MoveTo(NearestEnabled(target, dir));
    if (FJulian != old) {
        // Browsing is true only while OnChange runs, so a handler can tell stepping through dates
        // from choosing one. It is cleared on the exception path too, or later choices would look
        // like browsing.
        FBrowsing = true;
        try {
            DoOnChange(FDate);
        } catch (...) {
            FBrowsing = false;
            throw;
        }
        FBrowsing = false;
    }
    return true;
}

void TCtlCustomCalendar::KeyDown(uint16_t& Key, TShiftState Shift) {
    // The base class goes first, so a handler there can consume the key by setting it to 0.
    TCtlCustomControl::KeyDown(Key, Shift);
    if (GetReadOnly() || Key == 0) return;
    if (NavigateKey(Key, Shift)) Key = 0;
}

void TCtlCustomCalendar::KeyPress(char& Key) {
    TCtlCustomControl::KeyPress(Key);
    if (GetReadOnly()) return;
    switch (Key) {
        case '\r':
        case ' ':
            // Enter and Space report the current date even though it has not changed, and with
            // Browsing false, which makes them a choice.
            DoOnChange(FDate);
            break;
        case 26:
            MoveTo(NearestEnabled(CtlCurrentDate(), 1));
            break;
        case '+':
            // Unlike the arrow keys, '+' and '-' move the day without firing OnChange. The range
            // test keeps the search from starting beyond the last day.
            if (FJulian < LastJulian()) MoveTo(NearestEnabled(FJulian + 1, 1));
            break;
        case '-':
            if (FJulian > FirstJulian()) MoveTo(NearestEnabled(FJulian - 1, -1));
            break;
        default:
            break;
    }
}

void TCtlCustomCalendar::DoOnMouseWheel(TShiftState Shift, uint16_t Delta, uint16_t XPos, uint16_t YPos) {
    TCtlCustomControl::DoOnMouseWheel(Shift, Delta, XPos, YPos);
    if (GetReadOnly()) return;
    // The delta arrives unsigned, so the cast restores its sign: 65416 becomes -120, which moves
    // one month on. A larger magnitude moves by a year, a smaller one by a week.
    const auto d = static_cast<int16_t>(Delta);
    const int magnitude = std::abs(static_cast<int>(d));
    if (magnitude == 120)
        NavigateKey(d > 0 ? VK_PRIOR : VK_NEXT, 0);
    else if (magnitude > 120)
        NavigateKey(d > 0 ? VK_PRIOR : VK_NEXT, ssCtrl);
    else if (magnitude > 0)
        NavigateKey(d > 0 ? VK_UP : VK_DOWN, 0);
}

void TCtlCustomCalendar::ButtonClick(int Index) {
    // Taking the focus first makes WM_SETFOCUS store the present date in FRevert before the button
    // moves it, so Revert can bring it back.
    if (CanFocus() && !Focused()) SetFocus();
    switch (Index) {
        case btnPrevMonth:
            // The buttons reuse the key commands, so range, refused dates and the browsing flag
            // are handled in one place.
            NavigateKey(VK_PRIOR, 0);
            break;
        case btnNextMonth:
            NavigateKey(VK_NEXT, 0);
            break;
        case btnNextYear:
            NavigateKey(VK_NEXT, ssCtrl);
            break;
        case btnPrevYear:
            NavigateKey(VK_PRIOR, ssCtrl);
            break;
        case btnRevert:
            NavigateKey(VK_ESCAPE, 0);
            break;
        case btnToday:
            NavigateKey(VK_BACK, ssAlt);
            break;
        default:
            break;
    }
}

void TCtlCustomCalendar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // Clicks that arrive while the month menu is up must not select a day underneath it.
    if (FMenuOpen) return;
    if (CanFocus() && !Focused()) SetFocus();
    TCtlCustomControl::MouseDown(Button, Shift, X, Y);
    if (GetReadOnly()) return;
    // While the calendar holds the mouse capture, the buttons do not receive their own clicks, so
    // they are hit tested by hand here.
    if (MouseCapture() || GetCapture() == Handle()) {
        static constexpr int order[6] = {btnPrevMonth, btnNextMonth, btnNextYear,
                                         btnPrevYear,  btnRevert,    btnToday};
        for (int i : order) {
            TSpeedButton* b = FButtons[static_cast<size_t>(i)];
            if (b->Visible() && X >= b->Left() && X < b->Left() + b->Width() && Y >= b->Top() &&
                Y < b->Top() + b->Height()) {
                ButtonClick(i);
                return;
            }
        }
    }
    for (int cell = 1; cell <= 42; ++cell) {
        const TRect r = CellRect(2 + (cell - 1) / 7, (cell - 1) % 7);
        if (X < r.Left || X >= r.Right || Y < r.Top || Y >= r.Bottom) continue;
        // Must be worked out before MoveTo, which rebuilds FFirst and FLast for the new month.
        const bool other = cell < FFirst || cell > FLast;
        if (other && !(FOptions & cdoShowInactive)) return;
        // Offset from the active cell: with FFirst = 4 and day 10 active in cell 13, a click in
        // cell 20 moves 7 days on, to the 17th.
        const int32_t j = FJulian + (cell - ActiveCell());
        if (cell != ActiveCell()) {
            // A clicked day that is refused is ignored; unlike with keys, no nearby day is
            // searched for.
            if (!DayEnabled(j)) return;
            MoveTo(j);
        }
        // Other buttons only move the date. A left click reports even the day that is already
        // active, and counts as browsing when the day belongs to another month.
        if (Button == TMouseButton::mbLeft) {
            FBrowsing = other;
            try {
                DoOnChange(FDate);
            } catch (...) {
                FBrowsing = false;
                throw;
            }
            FBrowsing = false;
        }
        return;
    }
}

void TCtlCustomCalendar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TCtlCustomControl::MouseUp(Button, Shift, X, Y);
    // A PopupMenu assigned to the control takes precedence over the month menu.
    if (Button != TMouseButton::mbRight || PopupMenu()) return;
    const TRect title = CellRect(0, 0);
    const int left = FButtons[btnPrevYear]->Left() + FButtons[btnPrevYear]->Width();
    const int right = FButtons[btnNextYear]->Left();
    if (Y < title.Top || Y >= title.Bottom || X < left || X >= right) return;
    if (CanFocus() && !Focused()) SetFocus();
    ShowMonthMenu(X, Y);
}

void TCtlCustomCalendar::ShowMonthMenu(int X, int Y) {
    FMenu = std::make_unique<TPopupMenu>(nullptr);
    for (int k = 0; k < 7; ++k) {
        // Seven months with the current one at k = 3. The remainder of a negative number is
        // negative in C++, hence the added 12: in January k = 0 gives -3, then 9, then month 10.
        const int m = ((FMonth - 1 + k - 3) % 12 + 12) % 12 + 1;
        FMenuMonths[k] = m;
        TMenuItem* item =
            NewItem(FMenu.get(), LongMonthNames[m - 1], 0, [this, k](TObject*) { ChooseMonth(k); });
        FMenu->Items()->Add(item);
    }
    const int itemH = GetSystemMetrics(SM_CYMENU);
    // Shifted up by half the menu's height so that the current month, the middle item, opens near
    // the pointer.
    const TPoint p = ClientToScreen(Point(X - 20, Y - (7 * itemH) / 2));
    if (HandleAllocated())
        PostMessage(Handle(), WM_MOUSEMOVE, 0, MakeLParam(X - 20, Y - (7 * itemH) / 2 + 1));
    FMenuOpen = true;
    try {
        FMenu->Popup(p.X, p.Y);
        // Handles messages still waiting when the menu closes while FMenuOpen is set, so that a
        // click among them does not pick a day.
        Application->ProcessMessages();
    } catch (...) {
        FMenuOpen = false;
        throw;
    }
    FMenuOpen = false;
    // The menu takes the mouse capture for itself, so a popup calendar has to claim it again.
    if (FPopup && HandleAllocated()) SetCapture(Handle());
}

void TCtlCustomCalendar::ChooseMonth(int Item) {
    const int m = FMenuMonths[Item];
    int y = FYear;
    // Items 0 .. 2 lie before the current month and 4 .. 6 after it, so a month number on the
    // wrong side means the year was crossed. From February 2000, item 0 is month 11, which is
    // November 1999.
    if (m > FMonth && Item < 3) --y;
    if (m < FMonth && Item > 3) ++y;
    // Keeps the day inside a shorter month: 31 March with April chosen becomes 30 April.
    const int d = std::min(FDay, CtlDaysInMonth(m, y, 0));
    const int32_t j = CtlEncodeDate(d, m, y, 0);
    if (j < FirstJulian() || j > LastJulian()) return;
    MoveTo(NearestEnabled(j, 1));
    DoOnChange(FDate);
}

void TCtlCustomCalendar::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
        case WM_GETDLGCODE:
            // Asks for the arrow keys, which a dialog would otherwise use to move between
            // controls.
            Message.Result = DLGC_WANTARROWS;
            return;
        case WM_ERASEBKGND:
            // Paint fills the whole client area, so erasing first would only cause flicker.
            Message.Result = 1;
            return;
        case WM_SETFOCUS:
            // Stored before the base class handles the message, so anything that moves the date
            // from there on can still be undone with Escape or Revert.
            FRevert = FDate;
            TCtlCustomControl::Dispatch(Message);
            Invalidate();
            return;
        case WM_KILLFOCUS:
            TCtlCustomControl::Dispatch(Message);
            Invalidate();
            return;
        case CM_FONTCHANGED:
        case CM_CTL3DCHANGED:
            TCtlCustomControl::Dispatch(Message);
            // Row heights depend on the font, and the flat look of the buttons depends on Ctl3D.
            Layout();
            Invalidate();
            return;
        default:
            TCtlCustomControl::Dispatch(Message);
    }
}

}  // namespace entry
