// The window layer: handles, the message queue and pump, focus, capture, keyboard state,
// painting regions over per-window backing stores, scroll bars, caret, timers, metrics, colours.
#include "framework/ui/Windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <atomic>
#include <deque>
#include <map>
#include <vector>

#include "framework/core/Seams.h"
#include "framework/graphics/GdiImpl.h"
#include "framework/ui/Controls.h"
#include "framework/ui/DragDrop.h"
#include "framework/ui/KeyMap.h"
#include "framework/ui/WindowsImpl.h"

namespace framework {

// ---------------------------------------------------------------------------------------------
// The widget behind a window: shows the backing store and turns Qt input into messages.
class WindowWidget : public QWidget {
public:
    WindowWidget(HWND wnd, QWidget* parent) : QWidget(parent), Wnd(wnd) {
        setFocusPolicy(Qt::NoFocus);  // the focus moves only through SetFocus
        // paintEvent covers the widget itself, so Qt need not clear the background first, which
        // would flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking Qt reports moves only while a button is held, and WM_MOUSEMOVE is
        // needed at other times too.
        setMouseTracking(true);
    }
    // The link to the window's record. The handlers look the record up by this handle each time,
    // because the record is removed before the widget itself is deleted.
    HWND Wnd;

protected:
    bool focusNextPrevChild(bool) override { return false; }  // Tab is a key like any other
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override {
        Guarded([&] { Key(e, true); });
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        Guarded([&] { Key(e, false); });
    }
    void mousePressEvent(QMouseEvent* e) override {
        Guarded([&] { Mouse(e, 0); });
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        Guarded([&] { Mouse(e, 1); });
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        Guarded([&] { Mouse(e, 2); });
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        Guarded([&] { Mouse(e, 3); });
    }
    void wheelEvent(QWheelEvent* e) override {
        Guarded([&] { Wheel(e); });
    }
    // The focus moves only through SetFocus: Qt's own focus and activation changes arrive late
    // (the platform activates windows asynchronously) and would fight the message model.
    void focusInEvent(QFocusEvent*) override {}
    void closeEvent(QCloseEvent* e) override {
        e->ignore();  // the form decides (OnCloseQuery, OnClose) and hides itself
        SendMessage(Wnd, WM_CLOSE, 0, 0);
    }
    void leaveEvent(QEvent*) override;
    // Other programs' drags, for a window with a registered drop target (see DragDrop.h).
    void dragEnterEvent(QDragEnterEvent* e) override {
        // The number tells the stage of the drag: 0 for entering, 1 for moving, 2 for the drop.
        // The point is converted from widget to client coordinates, so borders and the top band do
        // not shift it.
        Guarded([&] { ExternalDragEvent(Wnd, e, 0, ClientPoint(e->position().toPoint())); });
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        Guarded([&] { ExternalDragEvent(Wnd, e, 1, ClientPoint(e->position().toPoint())); });
    }
    void dragLeaveEvent(QDragLeaveEvent*) override {
        Guarded([&] { ExternalDragLeave(Wnd); });
    }
    void dropEvent(QDropEvent* e) override {
        Guarded([&] { ExternalDragEvent(Wnd, e, 2, ClientPoint(e->position().toPoint())); });
    }
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;

private:
    // No exception may unwind through Qt: what escapes a handler goes to the application's error
    // handler, as it would from the message loop.
    template <class F>
    static void Guarded(F f) {
        try {
            f();
        } catch (...) {
            // With no handler installed the exception ends here.
            if (ApplicationHandleException) ApplicationHandleException(nullptr);
        }
    }
    void Wheel(QWheelEvent* e);
    TPoint ClientPoint(QPoint pos) const;
    void Key(QKeyEvent* e, bool down);
    // The kind is 0 for a press, 1 for a release, 2 for a double click and 3 for a move.
    void Mouse(QMouseEvent* e, int kind);
};

// ---------------------------------------------------------------------------------------------
namespace {

// A queued message. The window may be destroyed before its turn comes, so Deliver looks the handle
// up again.
struct Posted {
    HWND Wnd;
    TMessage Msg;
    bool Input = false;  // a keyboard message: carries the key state of its moment
    // Copied into State::Current just before delivery; it has a meaning only when Input is set.
    std::array<uint8_t, 256> Keys{};
};

// A timer is known by its window and id together. With window 0 the id is drawn from
// State::NextTimerId, so timers without a window do not collide.
struct Timer {
    HWND Wnd;
    uintptr_t Id;
    uint32_t Interval;
    // The tick at which it fires next. The tick count wraps at 32 bits, so this is compared by
    // signed difference and never with a plain less-than.
    uint32_t Due;
    TTimerProc Proc;
};

// There is one caret for the whole process. It is visible only while it has an owner, HideCount is
// 0 and the blink is in its on phase.
struct Caret {
    HWND Owner = 0;
    int Width = 0, Height = 0;
    TPoint Pos;
    int HideCount = 1;  // a new caret is hidden until ShowCaret
    bool Gray = false;
    uint32_t BlinkTime = 530;
    QImage Image;         // a bitmap caret's pixels (null for a line or grey caret)
    bool BlinkOn = true;  // the phase of the blink: drawn, or off for the moment
    // Id of the running blink timer, or 0 when the caret is steady or there is none.
    uintptr_t BlinkTimer = 0;
};

// The two bits kept for a key: held down now, and a toggle that flips with every fresh press.
constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggled = 0x01;

// Everything the window layer remembers, reached through S(). Sending a message can run handlers
// that create or destroy windows, so a record pointer or a map position taken before a SendMessage
// must be looked up again after it.
struct State {
    // Records are held by pointer so that a record keeps its address while other windows come and
    // go.
    std::map<HWND, std::unique_ptr<WindowRecord>> Windows;
    HWND NextHandle = 0x100;
    std::deque<Posted> Queue;
    std::vector<Timer> Timers;
    uintptr_t NextTimerId = 0x7000;
    // Each is a handle, or 0 for none. Capture redirects mouse input and Focus redirects keys and
    // the wheel.
    HWND Focus = 0, Capture = 0, Active = 0;
    // The top-level windows in the order they were last activated, the most recent last.
    std::vector<HWND> ActivationOrder;
    std::array<uint8_t, 256> Current{};  // as of the message being handled
    std::array<uint8_t, 256> Async{};    // as the input has left it
    Caret TheCaret;
    TInputFilter Filter;
    std::vector<TMouseDownFilter> MouseFilters;
    // Open contexts by handle, which is the address of the context object itself. Window and
    // memory contexts share this map.
    std::map<uintptr_t, std::unique_ptr<TDeviceContext>> Contexts;
    TPoint Pointer;  // screen position of the mouse pointer
    // A top-level window dragged by its caption (an HTCAPTION answer to WM_NCHITTEST).
    struct {
        HWND Wnd = 0;
        TPoint Start;   // pointer at the press
        TPoint Origin;  // the control's position at the press
    } Drag;
};

State& S() {
    static State* s = new State;  // lives to the end of the process: windows may die late
    return *s;
}

// Width of the frame that paintEvent draws inside the widget. A client edge takes 2 pixels and
// wins over a plain border, which takes 1 on a child; a plain border on a top-level window counts
// 0.
int BorderWidth(const WindowRecord& r) {
    if (r.ExStyle & WS_EX_CLIENTEDGE) return 2;
    if (r.Style & WS_BORDER) return (r.Style & WS_CHILD) ? 1 : 0;
    return 0;
}

QRect ToQ(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}
// Goes by width and height, since QRect::right() is one less than the exclusive right edge a TRect
// uses.
TRect FromQ(const QRect& r) {
    return Bounds(r.x(), r.y(), r.width(), r.height());
}

// Brings the backing picture to the size of the client area, keeping the old pixels at the top
// left and filling new space with white. It must follow each change of size, border, bars or top
// band; when the size is unchanged it returns without touching open painters.
void EnsureBacking(WindowRecord& r) {
    TRect c = ClientRectOf(r);
    QSize size(std::max(c.Width(), 0), std::max(c.Height(), 0));
    if (r.Backing.size() == size) return;
    // A context open on the window (a paint whose handler resized it, by a scroll bar that came or
    // went) has its painter on the picture replaced here: the painter ends on the old picture and
    // begins again on the new one with the clip it had, rather than go on over freed pixels.
    struct TOpenPainter {
        QPainter* Painter;
        bool Clipped;
        QRegion Clip;
    };
    std::vector<TOpenPainter> open;
    for (auto& [h, dc] : S().Contexts)
        if (dc->Target == &r.Backing && dc->Painter && dc->Painter->isActive()) {
            open.push_back({dc->Painter.get(), dc->Painter->hasClipping(), dc->Painter->clipRegion()});
            dc->Painter->end();
        }
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(255, 255, 255));
    if (!r.Backing.isNull()) {
        QPainter p(&img);
        p.drawImage(0, 0, r.Backing);
    }
    r.Backing = std::move(img);
    for (TOpenPainter& o : open) {
        // A client area without width or height has a null picture, which no painter can begin on;
        // such a painter stays ended.
        if (r.Backing.isNull() || !o.Painter->begin(&r.Backing)) continue;
        if (o.Clipped) o.Painter->setClipRegion(o.Clip);
    }
}

// Creates, places or hides the two bar widgets to match Bars[].Shown and copies Info into them.
// Showing or hiding a bar changes the client area, but the picture is not resized here, so callers
// run EnsureBacking as well.
void LayoutBars(WindowRecord& r) {
    if (!r.Widget) return;
    int b = BorderWidth(r);
    int w = r.Widget->width() - 2 * b, h = r.Widget->height() - 2 * b - r.TopInset;
    int sv = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
    bool hs = r.Bars[SB_HORZ].Shown, vs = r.Bars[SB_VERT].Shown;
    for (int bar = 0; bar < 2; ++bar) {
        auto& st = r.Bars[bar];
        if (!st.Shown) {
            if (st.Bar) st.Bar->hide();
            continue;
        }
        if (!st.Bar) {
            st.Bar = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, r.Widget);
            st.Bar->setFocusPolicy(Qt::NoFocus);
            // The handlers keep the handle instead of the record, which may be destroyed while the
            // bar widget still lives.
            HWND wnd = r.Handle;
            QScrollBar* q = st.Bar;
            // Turns the bar's actions into WM_HSCROLL or WM_VSCROLL. The LINEDOWN and PAGEDOWN
            // codes serve the horizontal bar too, since right and down share their values.
            QObject::connect(q, &QAbstractSlider::actionTriggered, q, [wnd, bar, q](int action) {
                int code = -1;
                switch (action) {
                    case QAbstractSlider::SliderSingleStepAdd:
                        code = SB_LINEDOWN;
                        break;
                    case QAbstractSlider::SliderSingleStepSub:
                        code = SB_LINEUP;
                        break;
                    case QAbstractSlider::SliderPageStepAdd:
                        code = SB_PAGEDOWN;
                        break;
                    case QAbstractSlider::SliderPageStepSub:
                        code = SB_PAGEUP;
                        break;
                    case QAbstractSlider::SliderToMinimum:
                        code = SB_TOP;
                        break;
                    case QAbstractSlider::SliderToMaximum:
                        code = SB_BOTTOM;
                        break;
                    case QAbstractSlider::SliderMove:
                        code = SB_THUMBTRACK;
                        break;
                    default:
                        break;
                }
                // Actions without a scroll code send nothing.
                if (code < 0) return;
                UINT msg = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
                int pos = code == SB_THUMBTRACK ? q->sliderPosition() : 0;
                // Stored before the message goes out, so that a handler asking for SIF_TRACKPOS
                // gets the position of this very step.
                if (auto* rec = FindRecord(wnd); rec && code == SB_THUMBTRACK)
                    rec->Bars[bar].Info.nTrackPos = pos;
                SendMessage(wnd, msg, MakeWParam(code, pos), 0);
                // A click on an arrow or page area is complete after one message. A thumb drag
                // goes on, and its end is sent when the slider is released.
                if (code != SB_THUMBTRACK) SendMessage(wnd, msg, SB_ENDSCROLL, 0);
            });
            QObject::connect(q, &QAbstractSlider::sliderReleased, q, [wnd, bar, q]() {
                UINT msg = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
                SendMessage(wnd, msg, MakeWParam(SB_THUMBPOSITION, q->sliderPosition()), 0);
                SendMessage(wnd, msg, SB_ENDSCROLL, 0);
            });
            // The bar shows what the window says, never moves by itself.
            QObject::connect(q, &QAbstractSlider::valueChanged, q, [wnd, bar, q](int) {
                auto* rec = FindRecord(wnd);
                // During a thumb drag the slider is left under the user's hand; otherwise the
                // value goes back to nPos, which changes only when the window sets it. The blocker
                // keeps setValue from calling this handler again.
                if (!rec || q->isSliderDown()) return;
                QSignalBlocker block(q);
                q->setValue(rec->Bars[bar].Info.nPos);
            });
        }
        const auto& i = st.Info;
        // Setting range and value here is the program's doing, so the signals must not come back
        // as scrolling by the user.
        QSignalBlocker block(st.Bar);
        int page = static_cast<int>(i.nPage);
        // The window's range counts the last visible unit, while Qt's maximum is the highest
        // position. A range of 0 to 99 with a page of 10 gives 99 - 9 = 90; a page of 0 or 1
        // leaves the maximum at 99.
        st.Bar->setRange(i.nMin, std::max(i.nMin, i.nMax - std::max(page - 1, 0)));
        st.Bar->setPageStep(std::max(page, 1));
        st.Bar->setValue(i.nPos);
        // When both bars are shown each stops short of the other, leaving the corner square that
        // paintEvent fills.
        if (bar == SB_HORZ)
            st.Bar->setGeometry(b, b + r.TopInset + h - sh, w - (vs ? sv : 0), sh);
        else
            st.Bar->setGeometry(b + w - sv, b + r.TopInset, sv, h - (hs ? sh : 0));
        st.Bar->show();
    }
}

// The handle of the top-level window that a window sits in, or the window itself if it is one. It
// is 0 for an unknown handle and for a window without a widget.
HWND TopLevelOf(HWND wnd) {
    auto* r = FindRecord(wnd);
    if (!r || !r->Widget) return 0;
    auto* top = dynamic_cast<WindowWidget*>(r->Widget->window());
    return top ? top->Wnd : 0;
}

void SetKey(std::array<uint8_t, 256>& k, int vk, bool down) {
    if (vk <= 0 || vk > 255) return;
    if (down) {
        // Only a change from up to down flips the toggle, so auto-repeat does not. From 0x00 a
        // press gives 0x81 and the release 0x01; the next press gives 0x80 and its release 0x00.
        if (!(k[vk] & kDown)) k[vk] ^= kToggled;
        k[vk] |= kDown;
    } else {
        k[vk] &= static_cast<uint8_t>(~kDown);
    }
}

// Hands a queued message to its window. For a keyboard message the key state of its own moment is
// put back first, so that GetKeyState answers as it did when the key was pressed; then the input
// filter may consume it.
void Deliver(Posted& p) {
    auto* r = FindRecord(p.Wnd);
    if (!r) return;  // the window went away while the message waited
    if (p.Input) {
        S().Current = p.Keys;
        if (S().Filter && S().Filter(p.Msg, p.Wnd)) return;
    }
    SendMessage(p.Wnd, p.Msg.Msg, p.Msg.WParam, p.Msg.LParam);
}

// Fires at most one due timer and returns, so that messages queued by its handler are handled
// before the next timer.
bool DeliverDueTimer() {
    auto& s = S();
    uint32_t now = TimerClockNow();
    for (size_t i = 0; i < s.Timers.size(); ++i) {
        Timer& t = s.Timers[i];
        // The signed difference survives the wrap of the clock: due at 0xFFFFFFFB and now at 5
        // gives 10, so the timer is due.
        if (static_cast<int32_t>(now - t.Due) < 0) continue;
        t.Due = now + t.Interval;  // overdue ticks collapse into one, as WM_TIMER does
        // Copies are taken because the handler may set or kill timers, which moves or removes the
        // entry that t refers to.
        HWND wnd = t.Wnd;
        uintptr_t id = t.Id;
        TTimerProc proc = t.Proc;
        if (proc)
            proc(wnd, WM_TIMER, id, now);
        else
            SendMessage(wnd, WM_TIMER, id, 0);
        return true;
    }
    return false;
}

// Paints the first visible window with something to update and returns at once, since its handler
// may have changed the window map this loop walks. Windows with redraw switched off are passed
// over and keep their update region.
bool PaintOne() {
    for (auto& [wnd, r] : S().Windows) {
        if (r->Update.isEmpty() || !r->Redraw || !r->Widget || !r->Widget->isVisible()) continue;
        QRegion before = r->Update;
        SendMessage(wnd, WM_PAINT, 0, 0);
        if (auto* again = FindRecord(wnd); again && again->Update == before) {
            // A handler that neither painted nor validated would be asked forever.
            again->Update = QRegion();
            again->Erase = false;
        }
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Text conversion: Windows-1252 <-> UTF-16.

namespace {
// Entry k belongs to byte 0x80 + k. The value 0xFFFD marks a byte without a character, and
// Utf16ToAnsi takes care not to match it.
constexpr char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
}

// Bytes from 0x80 to 0x9F go through the table; the others have the same number in Unicode. The
// result has as many units as the text has bytes.
std::u16string AnsiToUtf16(const std::string& Text) {
    std::u16string out;
    out.reserve(Text.size());
    for (unsigned char c : Text) {
        if (c >= 0x80 && c < 0xA0)
            out.push_back(kCp1252High[c - 0x80]);
        else
            out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

// The reverse of AnsiToUtf16. A character the code page lacks becomes a question mark, so the
// conversion cannot fail but may lose text.
std::string Utf16ToAnsi(const std::u16string& Text) {
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        char16_t c = Text[i];
        // The second half of a surrogate pair is skipped, so a character outside the basic plane
        // gives one question mark and not two.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size()) ++i;  // a pair is one character
        char b = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = static_cast<char>(c);
        } else {
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] == c && c != 0xFFFD) b = static_cast<char>(0x80 + k);
        }
        out.push_back(b);
    }
    return out;
}

// Creates the QApplication on first need, and leaves alone one that exists already. Widgets and
// screen queries require it, so the functions that use them call this first.
void EnsureGuiApplication() {
    if (QCoreApplication::instance()) return;
    // QApplication keeps references to argc and argv, so they must live as long as it does; locals
    // would be gone on return.
    static int argc = 1;
    static char name[] = "korvane";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process
}

// ---------------------------------------------------------------------------------------------
// Records

WindowRecord* FindRecord(HWND Wnd) {
    // Gives null for 0, for handles that were never given out and for destroyed windows, which
    // lets callers use it as the test for a live window.
    auto& w = S().Windows;
    auto it = w.find(Wnd);
    return it == w.end() ? nullptr : it->second.get();
}

// Where the client area starts inside the widget: past the frame on the left, past the frame and
// the top band above. Add it to go from client to widget coordinates and subtract it to go back.
QPoint ClientOffset(const WindowRecord& r) {
    int b = BorderWidth(r);
    return QPoint(b, b + r.TopInset);
}

// The client area, with its origin at (0, 0) and never of negative size. A widget of 100 × 60 with
// a 2-pixel frame and a vertical bar leaves 100 - 4 - 16 = 80 by 60 - 4 = 56.
TRect ClientRectOf(const WindowRecord& r) {
    if (!r.Widget) return TRect{};
    int b = BorderWidth(r);
    int w = r.Widget->width() - 2 * b, h = r.Widget->height() - 2 * b - r.TopInset;
    if (r.Bars[SB_VERT].Shown) w -= GetSystemMetrics(SM_CXVSCROLL);
    if (r.Bars[SB_HORZ].Shown) h -= GetSystemMetrics(SM_CYHSCROLL);
    return TRect{0, 0, std::max(w, 0), std::max(h, 0)};
}

// Builds the record and its widget and returns the new handle. B is in the parent's client
// coordinates, or in screen coordinates for a top-level window. A parent that is 0 or unknown
// makes the window top-level.
HWND CreateWindowRecord(TWinControl* Control, HWND Parent, uint32_t Style, uint32_t ExStyle,
                        uint32_t ClassStyle, const TRect& B, TWndMethod Proc) {
    EnsureGuiApplication();
    auto& s = S();
    auto rec = std::make_unique<WindowRecord>();
    HWND wnd = s.NextHandle++;
    rec->Handle = wnd;
    rec->Control = Control;
    rec->Proc = std::move(Proc);
    rec->Style = Style;
    rec->ExStyle = ExStyle;
    rec->ClassStyle = ClassStyle;
    rec->Enabled = !(Style & WS_DISABLED);
    rec->Bars[SB_HORZ].Shown = (Style & WS_HSCROLL) != 0;
    rec->Bars[SB_VERT].Shown = (Style & WS_VSCROLL) != 0;
    auto* parentRec = Parent ? FindRecord(Parent) : nullptr;
    QWidget* parentWidget = parentRec ? parentRec->Widget.data() : nullptr;
    auto* w = new WindowWidget(wnd, parentWidget);
    if (!parentWidget) {
        Qt::WindowFlags f = Qt::Window;
        if (ExStyle & WS_EX_TOPMOST) f |= Qt::WindowStaysOnTopHint;
        if (ExStyle & WS_EX_TOOLWINDOW) f |= Qt::Tool;
        // Only a popup style without a caption loses the platform's frame.
        if (!(Style & WS_CAPTION) && (Style & WS_POPUP)) f |= Qt::FramelessWindowHint;
        if (ExStyle & WS_EX_NOACTIVATE) {
            // A drop-down: over everything, never taking the activation from the form under it.
            f = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
            w->setAttribute(Qt::WA_ShowWithoutActivating);
        }
        w->setWindowFlags(f);
    } else {
        int b = BorderWidth(*parentRec);
        (void)b;
    }
    // A window made disabled takes no mouse input, as one disabled later does not.
    if (!rec->Enabled) w->setEnabled(false);
    rec->Widget = w;
    // The pointer stays good after the record has moved into the map, as the map owns it through a
    // unique_ptr.
    WindowRecord* r = rec.get();
    // The record is entered before the widget is placed or shown, because the widget's event
    // handlers find it by handle.
    s.Windows.emplace(wnd, std::move(rec));
    QPoint o = parentRec ? ClientOffset(*parentRec) : QPoint();
    w->setGeometry(B.Left + o.x(), B.Top + o.y(), std::max(B.Width(), 0), std::max(B.Height(), 0));
    LayoutBars(*r);
    EnsureBacking(*r);
    // The whole client area starts out as needing paint, with its background erased first.
    r->Update = QRegion(ToQ(ClientRectOf(*r)));
    r->Erase = true;
    // A child made hidden stays hidden when its parent is shown (the widget would follow the
    // parent unless hidden explicitly).
    if (Style & WS_VISIBLE)
        w->show();
    else if (parentRec)
        w->hide();
    return wnd;
}

void SetTopBand(HWND Wnd, int Height, std::function<void(QPainter& Painter, int Width)> Paint) {
    auto* r = FindRecord(Wnd);
    if (!r || !r->Widget) return;
    r->PaintTopBand = std::move(Paint);
    // With the height unchanged the client area stays where it is, so repainting the band is
    // enough and no WM_SIZE is sent.
    if (r->TopInset == Height) {
        UpdateTopBand(Wnd);
        return;
    }
    r->TopInset = Height;
    LayoutBars(*r);
    EnsureBacking(*r);
    // Children keep their client coordinates: move their widgets with the client area.
    for (auto& [h, rec] : S().Windows)
        if (rec->Widget && rec->Widget->parentWidget() == r->Widget && rec->Control)
            MoveWindowRecord(h, rec->Control->BoundsRect());
    InvalidateRect(Wnd, nullptr, true);
    r->Widget->update();
    // The client height has changed by the change of the band, so the window is told its new size
    // after picture and children are in place.
    TRect c = ClientRectOf(*r);
    SendMessage(Wnd, WM_SIZE, SIZE_RESTORED, MakeLParam(c.Width(), c.Height()));
}

// Repaints just the band. Without one there is nothing to do.
void UpdateTopBand(HWND Wnd) {
    if (auto* r = FindRecord(Wnd); r && r->Widget && r->TopInset > 0)
        r->Widget->update(BorderWidth(*r), BorderWidth(*r), r->Widget->width(), r->TopInset);
}

// Filters run in the order they were added, before a press or double click is sent, and the first
// to return true swallows it.
void AddMouseDownFilter(TMouseDownFilter Filter) {
    S().MouseFilters.push_back(std::move(Filter));
}

// Takes a window out of the layer. WM_DESTROY goes first, while the record can still be used; then
// the shared state lets go of the handle, and last the record and widget go. An unknown handle is
// ignored, so a second call does nothing.
void DestroyWindowRecord(HWND Wnd) {
    auto& s = S();
    auto* r = FindRecord(Wnd);
    if (!r) return;
    SendMessage(Wnd, WM_DESTROY, 0, 0);
    // The WM_DESTROY handler may itself have destroyed the window, so the record is looked up
    // again.
    r = FindRecord(Wnd);
    if (!r) return;
    if (s.Focus == Wnd) s.Focus = 0;
    if (s.Capture == Wnd) s.Capture = 0;
    if (s.Active == Wnd) s.Active = 0;
    std::erase(s.ActivationOrder, Wnd);
    if (s.TheCaret.Owner == Wnd) DestroyCaret();
    std::erase_if(s.Timers, [Wnd](const Timer& t) { return t.Wnd == Wnd; });
    // A drop target registered for the window goes with it (a later window may get its handle).
    RevokeDragDrop(Wnd);
    // The record leaves the map before it is freed at the end of the function, so lookups made
    // meanwhile do not find a window that is half gone.
    std::unique_ptr<WindowRecord> rec = std::move(s.Windows[Wnd]);
    s.Windows.erase(Wnd);
    if (rec->Widget) {
        // The widget may be inside one of its own event handlers (a control freed by a click):
        // it leaves the screen now and is deleted when the pump next runs.
        QWidget* w = rec->Widget.data();
        w->hide();
        // Once it has no parent, the widget cannot be deleted by the destructor of its parent
        // before its own turn comes.
        if (w->parentWidget()) w->setParent(nullptr);
        w->deleteLater();
    }
}

// Places the widget for bounds given in the parent's client coordinates. No WM_SIZE is sent from
// here; a top-level window gets one through its resize event.
void MoveWindowRecord(HWND Wnd, const TRect& B) {
    auto* r = FindRecord(Wnd);
    if (!r || !r->Widget) return;
    // The offset stays 0 for a top-level window, whose bounds are screen coordinates already.
    QPoint o;
    if (auto* pw = dynamic_cast<WindowWidget*>(r->Widget->parentWidget()))
        if (auto* pr = FindRecord(pw->Wnd)) o = ClientOffset(*pr);
    QRect g(B.Left + o.x(), B.Top + o.y(), std::max(B.Width(), 0), std::max(B.Height(), 0));
    // Nothing changed, so neither the picture nor the update region is touched.
    if (r->Widget->geometry() == g) return;
    bool resized = r->Widget->size() != g.size();
    // A window of fixed size (a form that cannot be resized by the user) is resized by the program.
    if (resized && r->Widget->isWindow() && r->Widget->minimumSize() == r->Widget->maximumSize())
        r->Widget->setFixedSize(g.size());
    r->Widget->setGeometry(g);
    // A mere move keeps the pixels as they are; a new size needs the bars, the picture and a full
    // repaint, in that order.
    if (resized) {
        LayoutBars(*r);
        EnsureBacking(*r);
        InvalidateRect(Wnd, nullptr, true);
    }
}

// Keeps WS_VISIBLE in step with the widget, since ActivateNextTopLevel judges by the style bit.
// Hiding the active window hands the activation on, and does so after the bit is cleared.
void ShowWindowRecord(HWND Wnd, bool Show) {
    auto* r = FindRecord(Wnd);
    if (!r || !r->Widget) return;
    if (Show) {
        r->Style |= WS_VISIBLE;
        r->Widget->show();
        InvalidateRect(Wnd, nullptr, true);
    } else {
        r->Style &= ~WS_VISIBLE;
        r->Widget->hide();
        if (Wnd == S().Active) ActivateNextTopLevel(Wnd);
    }
}

void SetWindowTitle(HWND Wnd, const std::string& Text) {
    auto* r = FindRecord(Wnd);
    // Child windows have no title of their own to show, so the text is dropped for them.
    if (r && r->Widget && r->Widget->isWindow()) r->Widget->setWindowTitle(AnsiToQString(Text));
}

void RaiseWindowRecord(HWND Wnd) {
    auto* r = FindRecord(Wnd);
    if (r && r->Widget) r->Widget->raise();
}

// The filter sees keys before their target does: key-down and key-up in KeyInput, characters in
// Deliver. Returning true consumes the message. A new filter replaces the one before.
void SetInputFilter(TInputFilter Filter) {
    S().Filter = std::move(Filter);
}

bool IsWindow(HWND Wnd) {
    return FindRecord(Wnd) != nullptr;
}

// Gives null both for an unknown handle and for a window that has no control, such as one from
// AllocateHWnd.
TWinControl* FindControl(HWND Wnd) {
    auto* r = FindRecord(Wnd);
    return r ? r->Control : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Messages

LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    // The call is synchronous: the procedure has run when this returns, and may have destroyed the
    // window. A message to an unknown window gives 0 and is lost.
    auto* r = FindRecord(Wnd);
    if (!r) return 0;
    TMessage m{Msg, WParam, LParam, 0};
    TWndMethod proc = r->Proc;  // the procedure may be replaced while it runs
    if (proc)
        proc(m);
    else
        m.Result = DefWindowProc(Wnd, Msg, WParam, LParam);
    return m.Result;
}

// Queues the message for ProcessPendingMessages and reports only whether the window existed at
// this moment. Input stays false, so the input filter and the key state are not involved on
// delivery.
bool PostMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    if (!IsWindow(Wnd)) return false;
    S().Queue.push_back(Posted{Wnd, TMessage{Msg, WParam, LParam, 0}});
    return true;
}

namespace {
// Quitting is a flag and not a message in the queue. It stays set until ClearQuitRequest, and
// ProcessPendingMessages does not look at it.
bool gQuit = false;
}
void PostQuitMessage(int) {
    gQuit = true;
}

// Makes a window that only receives messages: it has neither widget nor control, so it cannot be
// painted, focused by Qt or found through FindControl.
HWND AllocateHWnd(TWndMethod Method) {
    auto& s = S();
    auto rec = std::make_unique<WindowRecord>();
    HWND wnd = s.NextHandle++;
    rec->Handle = wnd;
    rec->Proc = std::move(Method);
    s.Windows.emplace(wnd, std::move(rec));
    return wnd;
}

void DeallocateHWnd(HWND Wnd) {
    auto* r = FindRecord(Wnd);
    // Only windows as AllocateHWnd makes them are destroyed here; a control's window is left
    // alone.
    if (r && !r->Widget && !r->Control) DestroyWindowRecord(Wnd);
}

// Swaps the procedure and returns the old one, which the new one is expected to pass messages on
// to through CallWindowProc. The result is empty for an unknown window and also when none was set.
TWndMethod SetWindowProc(HWND Wnd, TWndMethod NewProc) {
    auto* r = FindRecord(Wnd);
    if (!r) return {};
    TWndMethod old = std::move(r->Proc);
    r->Proc = std::move(NewProc);
    return old;
}

// An empty procedure stands for the default handling, so the result of SetWindowProc can be passed
// on without a test.
LRESULT CallWindowProc(const TWndMethod& Proc, HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    TMessage m{Msg, WParam, LParam, 0};
    if (Proc)
        Proc(m);
    else
        m.Result = DefWindowProc(Wnd, Msg, WParam, LParam);
    return m.Result;
}

LRESULT DefWindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    auto* r = FindRecord(Wnd);
    if (!r) return 0;
    switch (Msg) {
        case WM_PAINT: {
            if (WParam) return 0;  // painting into a given context: nothing of the window's own
            TPaintStruct ps;
            // The pair clears the update region and erases the background if that is due; without
            // it the window would be asked to paint again.
            BeginPaint(Wnd, ps);
            EndPaint(Wnd, ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            // WParam is the context to erase in. Colours are 0x00BBGGRR, so red is in the lowest
            // byte.
            if (QPainter* p = PainterOf(static_cast<uintptr_t>(WParam))) {
                uint32_t c = GetSysColor(COLOR_WINDOW);
                p->fillRect(ToQ(ClientRectOf(*r)), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
            }
            // Nonzero says the background is done, which makes BeginPaint report fErase as false.
            return 1;
        }
        case WM_SETREDRAW:
            // While this is off InvalidateRect records nothing, so a caller that switches it on
            // again must invalidate what changed.
            r->Redraw = WParam != 0;
            return 0;
        case WM_NCHITTEST:
            return HTCLIENT;
        case WM_SETTEXT:
            if (LParam) SetWindowTitle(Wnd, reinterpret_cast<const char*>(LParam));
            return 1;
        // A wheel turn nobody handled climbs from parent to parent and stops at the top-level
        // window.
        case WM_MOUSEWHEEL:
            if (r->Widget)
                if (auto* pw = dynamic_cast<WindowWidget*>(r->Widget->parentWidget());
                    pw && !r->Widget->isWindow())
                    return SendMessage(pw->Wnd, Msg, WParam, LParam);
            return 0;
        default:
            return 0;
    }
}

uint32_t GetWindowLong(HWND Wnd, int Index) {
    auto* r = FindRecord(Wnd);
    if (!r) return 0;
    if (Index == GWL_STYLE) return r->Style;
    if (Index == GWL_EXSTYLE) return r->ExStyle;
    return 0;
}

// Replaces a style word and returns the former one; other indexes change nothing and give 0. The
// two scroll bar bits act at once, so the bars and the picture are brought in line with them.
uint32_t SetWindowLong(HWND Wnd, int Index, uint32_t Value) {
    auto* r = FindRecord(Wnd);
    if (!r) return 0;
    uint32_t old = 0;
    if (Index == GWL_STYLE) {
        old = r->Style;
        r->Style = Value;
        r->Bars[SB_HORZ].Shown = (Value & WS_HSCROLL) != 0;
        r->Bars[SB_VERT].Shown = (Value & WS_VSCROLL) != 0;
        LayoutBars(*r);
        EnsureBacking(*r);
    } else if (Index == GWL_EXSTYLE) {
        old = r->ExStyle;
        r->ExStyle = Value;
    }
    return old;
}

// ---------------------------------------------------------------------------------------------
// Pump

int ProcessPendingMessages() {
    // Qt's events come first, as they turn into sends and posts. Then the loop runs until queue,
    // timers and paint requests are all exhausted, and returns how many it served.
    auto& s = S();
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents leaves deferred deletions alone, so the widgets given to deleteLater are
        // freed here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    int n = 0;
    for (;;) {
        // The queue has priority, then due timers, then painting. Each turn starts over at the
        // queue, so a paint waits until all that was posted has changed what it will show.
        if (!s.Queue.empty()) {
            Posted p = std::move(s.Queue.front());
            // Taken off before delivery, because the handler may post, peek or pump the queue
            // itself.
            s.Queue.pop_front();
            Deliver(p);
        } else if (!DeliverDueTimer() && !PaintOne()) {
            break;
        }
        ++n;
    }
    return n;
}

// Asks about the same three sources that ProcessPendingMessages serves, with the same conditions.
// If the two differed, a loop could spin on work that is never done or sleep on work that is.
bool HasPendingMessages() {
    auto& s = S();
    if (!s.Queue.empty()) return true;
    uint32_t now = TimerClockNow();
    for (const auto& t : s.Timers)
        if (static_cast<int32_t>(now - t.Due) >= 0) return true;
    for (auto& [wnd, r] : s.Windows)
        if (!r->Update.isEmpty() && r->Redraw && r->Widget && r->Widget->isVisible()) return true;
    return false;
}

bool QuitRequested() {
    return gQuit;
}
void ClearQuitRequest() {
    gQuit = false;
}

void WaitForInput(int MaxMs) {
    if (!QCoreApplication::instance()) return;
    QEventLoop loop;
    // The timer wakes the wait after MaxMs at the latest, and at least 1 millisecond. The call
    // returns earlier when events arrive, so callers must pump and check again.
    QTimer::singleShot(std::max(MaxMs, 1), &loop, &QEventLoop::quit);
    loop.processEvents(QEventLoop::WaitForMoreEvents);
}

// ---------------------------------------------------------------------------------------------
// Focus, capture, activation

HWND GetFocus() {
    return S().Focus;
}

HWND GetActiveWindow() {
    return S().Active;
}

// Makes a top-level window the active one, or none for 0. The old window hears of it first and the
// new one second, each given the handle of the other.
void ActivateTopLevel(HWND top) {
    auto& s = S();
    if (top == s.Active) return;
    HWND old = s.Active;
    // Set before any message goes out, so that handlers asking for the active window see the new
    // one and a nested call for it returns at once.
    s.Active = top;
    if (top) {
        // Removed and added again, so a window stands in the order once, with the latest at the
        // end.
        std::erase(s.ActivationOrder, top);
        s.ActivationOrder.push_back(top);
    }
    if (old) SendMessage(old, WM_ACTIVATE, 0, static_cast<LPARAM>(top));
    if (top) {
        if (auto* r = FindRecord(top); r && r->Widget) r->Widget->activateWindow();
        SendMessage(top, WM_ACTIVATE, 1, static_cast<LPARAM>(old));
    }
}

// Looks back from the most recently activated window for one that is visible, enabled and willing
// to be activated. With windows A, B, C activated in that order and C leaving, B is tried first,
// then A. If none fits, no window is active.
void ActivateNextTopLevel(HWND Leaving) {
    auto& s = S();
    HWND next = 0;
    for (auto it = s.ActivationOrder.rbegin(); it != s.ActivationOrder.rend() && !next; ++it) {
        const WindowRecord* r = FindRecord(*it);
        if (*it != Leaving && r && r->Widget && r->Widget->isWindow() && (r->Style & WS_VISIBLE) &&
            r->Enabled && !(r->ExStyle & WS_EX_NOACTIVATE))
            next = *it;
    }
    // If another window is active already, that one keeps the activation.
    if (s.Active == Leaving || !s.Active) ActivateTopLevel(next);
}

// Moves the focus and returns the window that had it; 0 takes the focus away from all. The
// top-level window is activated first, then the old window gets WM_KILLFOCUS and the new one
// WM_SETFOCUS.
HWND SetFocus(HWND Wnd) {
    auto& s = S();
    if (Wnd && !IsWindow(Wnd)) return 0;
    HWND old = s.Focus;
    if (Wnd == old) return old;
    if (Wnd) ActivateTopLevel(TopLevelOf(Wnd));
    if (s.Focus != old) return old;  // activation moved the focus already
    s.Focus = Wnd;
    if (old && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, Wnd, 0);
    // The handler of WM_KILLFOCUS may have moved the focus again or destroyed the window, and then
    // WM_SETFOCUS must not follow.
    if (Wnd && s.Focus == Wnd && IsWindow(Wnd)) {
        if (auto* r = FindRecord(Wnd); r && r->Widget) r->Widget->setFocus(Qt::OtherFocusReason);
        SendMessage(Wnd, WM_SETFOCUS, old, 0);
    }
    return old;
}

HWND GetCapture() {
    return S().Capture;
}

// From here on mouse messages go to this window wherever the pointer is. The former holder is told
// through WM_CAPTURECHANGED, which names the new one.
HWND SetCapture(HWND Wnd) {
    auto& s = S();
    HWND old = s.Capture;
    if (old == Wnd) return old;
    s.Capture = Wnd;
    if (old && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(Wnd));
    if (auto* r = FindRecord(Wnd); r && r->Widget) r->Widget->grabMouse();
    return old;
}

bool ReleaseCapture() {
    auto& s = S();
    HWND old = s.Capture;
    if (!old) return true;
    // Cleared before the message, so a handler of WM_CAPTURECHANGED that releases again finds
    // nothing to do and the calls do not go round.
    s.Capture = 0;
    if (auto* r = FindRecord(old); r && r->Widget) r->Widget->releaseMouse();
    if (IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

bool IsWindowEnabled(HWND Wnd) {
    auto* r = FindRecord(Wnd);
    return r && r->Enabled;
}

bool IsWindowVisible(HWND Wnd) {
    auto* r = FindRecord(Wnd);
    // Asks the widget, so a window inside a hidden parent counts as not visible although its own
    // WS_VISIBLE bit may be set.
    return r && r->Widget && r->Widget->isVisible();
}

// Returns whether the window was disabled before, not whether the call worked: enabling a disabled
// window gives true. WM_ENABLE is sent only on a real change.
bool EnableWindow(HWND Wnd, bool Enable) {
    auto* r = FindRecord(Wnd);
    if (!r) return false;
    bool wasDisabled = !r->Enabled;
    if (r->Enabled != Enable) {
        r->Enabled = Enable;
        if (Enable)
            r->Style &= ~WS_DISABLED;
        else
            r->Style |= WS_DISABLED;
        if (r->Widget) r->Widget->setEnabled(Enable);
        // A disabled window must not go on receiving keys, so it gives up the focus before it
        // hears of the change.
        if (!Enable && S().Focus == Wnd) SetFocus(0);
        SendMessage(Wnd, WM_ENABLE, Enable ? 1 : 0, 0);
    }
    return wasDisabled;
}

// ---------------------------------------------------------------------------------------------
// Keyboard state and input

int16_t GetKeyState(int VirtKey) {
    if (VirtKey < 0 || VirtKey > 255) return 0;
    uint8_t k = S().Current[VirtKey];
    // Negative means down and the lowest bit is the toggle: down and toggled gives 0xFF81, toggled
    // alone gives 1. The answer belongs to the message being handled, not to this instant.
    return static_cast<int16_t>(((k & kDown) ? 0xFF80 : 0) | (k & kToggled));
}

int16_t GetAsyncKeyState(int VirtKey) {
    if (VirtKey < 0 || VirtKey > 255) return 0;
    // Reads the state as the input has left it. Only the down bit is reported.
    return (S().Async[VirtKey] & kDown) ? static_cast<int16_t>(0x8000) : 0;
}

// KeyState must have room for 256 bytes.
bool GetKeyboardState(uint8_t* KeyState) {
    if (!KeyState) return false;
    const auto& k = S().Current;
    for (size_t i = 0; i < k.size(); ++i) KeyState[i] = k[i] & (kDown | kToggled);
    return true;
}

// Records a key in both states without sending a message, so GetKeyState and GetAsyncKeyState
// agree about it afterwards.
void NoteInputKey(int VirtKey, bool Down) {
    auto& s = S();
    SetKey(s.Async, VirtKey, Down);
    s.Current = s.Async;
}

TShiftState KeyboardStateToShiftState() {
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    if (GetKeyState(VK_LBUTTON) < 0) s |= ssLeft;
    if (GetKeyState(VK_RBUTTON) < 0) s |= ssRight;
    if (GetKeyState(VK_MBUTTON) < 0) s |= ssMiddle;
    return s;
}

// Reads the MK_ flags of a mouse message. They have no flag for Alt, so that one comes from the
// key state.
TShiftState KeysToShiftState(uint32_t Keys) {
    TShiftState s = 0;
    if (Keys & MK_SHIFT) s |= ssShift;
    if (Keys & MK_CONTROL) s |= ssCtrl;
    if (Keys & MK_LBUTTON) s |= ssLeft;
    if (Keys & MK_RBUTTON) s |= ssRight;
    if (Keys & MK_MBUTTON) s |= ssMiddle;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

TShiftState KeyDataToShiftState(uint32_t KeyData) {
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
    // KeyInput puts Alt into bit 29 of the key data, which is KF_ALTDOWN moved up by 16.
    if (KeyData & (KF_ALTDOWN << 16)) s |= ssAlt;
    return s;
}

namespace {
// Whether a key's text character becomes a character message: printable characters always; of the
// control characters only Backspace, Tab, Enter and Escape of their own keys, and Ctrl+letter.
bool IsTranslatedCharacter(char16_t C, int VirtKey, bool Ctrl, bool Alt) {
    if (C >= 0x20 && C != 0x7F) return true;
    switch (C) {
        case u'\b':
            // A mismatch breaks instead of returning false: Ctrl+H also gives 0x08 and is accepted
            // by the last line.
            if (VirtKey == VK_BACK) return true;
            break;
        case u'\t':
            if (VirtKey == VK_TAB) return true;
            break;
        case u'\r':
            if (VirtKey == VK_RETURN) return true;
            break;
        case 0x1B:
            if (VirtKey == VK_ESCAPE) return true;
            break;
        default:
            break;
    }
    // Ctrl+A must carry 'A' - '@' = 0x41 - 0x40 = 1. With Alt held as well the combination does
    // not count as Ctrl+letter.
    return Ctrl && !Alt && VirtKey >= 'A' && VirtKey <= 'Z' && C == VirtKey - '@';
}
}  // namespace

// ModifierMask: 1 Shift, 2 Ctrl, 4 Alt (as the event reports them).
void KeyInput(HWND Wnd, bool Down, int VirtKey, uint32_t ScanCode, bool Extended, bool Repeat,
              int ModifierMask, const std::u16string& TextIn) {
    auto& s = S();
    bool shift = ModifierMask & 1, ctrl = ModifierMask & 2, alt = ModifierMask & 4;
    // Async changes first and Current is copied from it, so the filter and the handlers below see
    // this key and its modifiers already in place.
    SetKey(s.Async, VirtKey, Down);
    // The modifiers the event reports win over what earlier events left (a synthetic Shift+A).
    if (VirtKey != VK_SHIFT) SetKey(s.Async, VK_SHIFT, shift);
    if (VirtKey != VK_CONTROL) SetKey(s.Async, VK_CONTROL, ctrl);
    if (VirtKey != VK_MENU) SetKey(s.Async, VK_MENU, alt);
    s.Current = s.Async;

    // System keys are those with Alt but not Ctrl, F10, and the Alt key itself. Ctrl and Alt
    // together is how AltGr arrives, and its characters must stay ordinary ones.
    bool sys = (alt && !ctrl) || VirtKey == VK_F1 + 9 || (VirtKey == VK_MENU && !ctrl);
    UINT msg = Down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // The layout is repeat count 1, the scan code from bit 16, then extended, Alt, previously down
    // and released in bits 24, 29, 30 and 31. Scan code 0x1E gives 0x001E0001 when first pressed
    // and 0xC01E0001 when released.
    uint32_t data = 1u | ((ScanCode & 0xFF) << 16) | (Extended ? (1u << 24) : 0u) | (alt ? (1u << 29) : 0u) |
                    ((Repeat || !Down) ? (1u << 30) : 0u) | (!Down ? (1u << 31) : 0u);
    // Keys go to the focus; the window Qt reported serves only when nothing valid has it.
    HWND target = s.Focus && IsWindow(s.Focus) ? s.Focus : Wnd;
    if (!target) return;
    TMessage m{msg, static_cast<WPARAM>(VirtKey), static_cast<LPARAM>(data), 0};
    // A key the filter consumes ends here, before its characters are queued, so it types nothing
    // either.
    if (s.Filter && s.Filter(m, target)) return;

    if (Down) {
        std::u16string text = TextIn;
        if (text.empty()) {
            // The characters the keyboard driver makes of keys Qt may leave without text.
            if (ctrl && !alt && VirtKey >= 'A' && VirtKey <= 'Z')
                text.push_back(static_cast<char16_t>(VirtKey - '@'));
            else if (VirtKey == VK_RETURN)
                text = u"\r";
            else if (VirtKey == VK_ESCAPE)
                text = u"\x1b";
            else if (VirtKey == VK_BACK)
                text = u"\b";
            else if (VirtKey == VK_TAB && !ctrl)
                text = u"\t";
        }
        // Translation: the characters are queued before the key-down is handled. The X server gives
        // some keys a control character as their text (Delete "\x7f"); the keyboard driver makes a
        // character of no control key but these.
        for (char16_t c : text) {
            if (!IsTranslatedCharacter(c, VirtKey, ctrl, alt)) continue;
            std::string b = Utf16ToAnsi(std::u16string(1, c));
            // The character is queued for the target of the key-down, with the same data. A
            // handler of the key-down can therefore still find it with PeekMessage and take it
            // out.
            Posted p{target,
                     TMessage{sys ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(static_cast<uint8_t>(b[0])),
                              static_cast<LPARAM>(data), 0}};
            p.Input = true;
            // The state of this moment travels along, as later keys may have changed Current
            // before the character is delivered.
            p.Keys = s.Current;
            s.Queue.push_back(p);
        }
    }
    SendMessage(target, msg, static_cast<WPARAM>(VirtKey), static_cast<LPARAM>(data));
}

void WindowWidget::Key(QKeyEvent* e, bool down) {
    // Keys typed into another top-level window than the one holding the focus: the user has
    // activated that window, which takes the focus.
    if (HWND top = TopLevelOf(Wnd); top && (!S().Focus || TopLevelOf(S().Focus) != top) &&
                                    IsWindowEnabled(top) &&
                                    !(GetWindowLong(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
        SetFocus(Wnd);
    auto mods = e->modifiers();
    KeyCodes k = QtKeyToVirtualKey(e->key(), mods & Qt::KeypadModifier);
    // A key that types a character the key map does not know still types it.
    if (k.VirtKey == 0 && down && !e->text().isEmpty() && e->text().at(0).unicode() >= 0x20 &&
        e->text().at(0).unicode() != 0x7F)
        k = ScanCodeOf(kOtherCharacterKey);
    if (k.VirtKey == 0) {
        // Qt may then offer an unknown key to the parent widget.
        e->ignore();
        return;
    }
    int mask = ((mods & Qt::ShiftModifier) ? 1 : 0) | ((mods & Qt::ControlModifier) ? 2 : 0) |
               ((mods & Qt::AltModifier) ? 4 : 0);
    // Qt reports the modifier of a modifier key's own press inconsistently; take the press itself.
    if (k.VirtKey == VK_SHIFT) mask = down ? (mask | 1) : (mask & ~1);
    if (k.VirtKey == VK_CONTROL) mask = down ? (mask | 2) : (mask & ~2);
    if (k.VirtKey == VK_MENU) mask = down ? (mask | 4) : (mask & ~4);
    KeyInput(Wnd, down, k.VirtKey, k.ScanCode, k.Extended, e->isAutoRepeat(), mask,
             e->text().toStdU16String());
}

namespace {
// False when the point (widget coordinates of w) lies outside the shape of w or of a window it sits in.
bool InsideShapes(QWidget* w, QPoint p) {
    // Walks up to the top-level window, testing the point against each shape on the way. An empty
    // shape means a window without one, which does not limit anything.
    for (; w; w = w->parentWidget()) {
        if (auto* ww = dynamic_cast<WindowWidget*>(w))
            if (auto* r = FindRecord(ww->Wnd); r && !r->Shape.isEmpty() && !r->Shape.contains(p))
                return false;
        if (w->isWindow()) break;
        // Goes from this widget's coordinates to those of its parent for the next round.
        p += w->pos();
    }
    return true;
}

// The window that answers HTCAPTION for a press at the screen point (asking up the parent chain past
// HTTRANSPARENT answers), when it is a top-level window; 0 otherwise.
HWND CaptionHit(HWND wnd, TPoint screen) {
    for (HWND h = wnd; h;) {
        LRESULT hit = SendMessage(h, WM_NCHITTEST, 0, MakeLParam(screen.X, screen.Y));
        // Looked up after the message, since answering it may have destroyed the window.
        auto* r = FindRecord(h);
        if (!r || !r->Widget) return 0;
        // A caption answer from a child window counts as none, because only a top-level window
        // with a control can be dragged.
        if (hit == HTCAPTION) return r->Widget->isWindow() && r->Control ? h : 0;
        if (hit != HTTRANSPARENT || r->Widget->isWindow()) return 0;
        auto* pw = dynamic_cast<WindowWidget*>(r->Widget->parentWidget());
        h = pw ? pw->Wnd : 0;
    }
    return 0;
}
}  // namespace

TPoint WindowWidget::ClientPoint(QPoint pos) const {
    if (auto* r = FindRecord(Wnd)) pos -= ClientOffset(*r);
    return TPoint{pos.x(), pos.y()};
}

// Turns a Qt mouse event into a message in stages: a caption drag in progress, the window's shape,
// the start of a drag, the choice of target, filters, activation, the top band, and last the plain
// mouse message. An earlier stage that takes the event returns, so later ones do not see it.
void WindowWidget::Mouse(QMouseEvent* e, int kind) {
    auto& s = S();
    QPoint global = e->globalPosition().toPoint();
    // Noted before any return below, so GetCursorPos is right for swallowed events as well.
    s.Pointer = TPoint{global.x(), global.y()};
    if (s.Drag.Wnd) {
        // Moving a window by its caption: the pointer's travel moves it, the release ends it.
        HWND dw = s.Drag.Wnd;
        TWinControl* c = FindControl(dw);
        // The dragged window was destroyed meanwhile: the drag ends and the event goes on as an
        // ordinary one.
        if (!c) {
            s.Drag.Wnd = 0;
        } else if (kind == 3) {
            // Origin plus the travel since the press, counted from the start and not step by step,
            // so no error adds up. A window at 200 pressed at 210 and moved to 240 goes to 230.
            c->SetBounds(s.Drag.Origin.X + global.x() - s.Drag.Start.X,
                         s.Drag.Origin.Y + global.y() - s.Drag.Start.Y, c->Width(), c->Height());
            return;
        } else if (kind == 1) {
            s.Drag.Wnd = 0;
            SetKey(s.Async, VK_LBUTTON, false);
            SendMessage(dw, WM_NCLBUTTONUP, HTCAPTION, MakeLParam(global.x(), global.y()));
            return;
        }
    }
    // Outside a shaped window's region the window is not there: the press does not reach it.
    if (!InsideShapes(this, e->position().toPoint()) && !(s.Capture && IsWindow(s.Capture))) return;
    if (kind == 0 && e->button() == Qt::LeftButton && !(s.Capture && IsWindow(s.Capture)))
        if (HWND cw = CaptionHit(Wnd, s.Pointer)) {
            TWinControl* c = FindControl(cw);
            s.Drag.Wnd = cw;
            // Start and origin must be taken before activation and the message below, whose
            // handlers may move the window.
            s.Drag.Start = s.Pointer;
            s.Drag.Origin = TPoint{c->Left(), c->Top()};
            SetKey(s.Async, VK_LBUTTON, true);
            if (HWND top = TopLevelOf(cw); top && top != s.Active && IsWindowEnabled(top))
                ActivateTopLevel(top);
            SendMessage(cw, WM_NCLBUTTONDOWN, HTCAPTION, MakeLParam(global.x(), global.y()));
            return;
        }
    // The capture gets the event wherever it happened; otherwise it goes to the widget under the
    // pointer.
    HWND target = s.Capture && IsWindow(s.Capture) ? s.Capture : Wnd;
    auto* r = FindRecord(target);
    if (!r || !r->Widget) return;
    QPoint pos = r->Widget->mapFromGlobal(mapToGlobal(e->position().toPoint()));
    if (r->Widget != this && target != Wnd) {
        // mapFromGlobal needs real window positions; offscreen windows may share an origin.
        pos = e->position().toPoint();
        for (QWidget* w = this; w && w != r->Widget; w = w->parentWidget()) {
            if (w->isWindow()) break;
            pos += w->pos();
        }
        QPoint origin;
        for (QWidget* w = r->Widget; w && !w->isWindow(); w = w->parentWidget()) origin += w->pos();
        QPoint mine;
        for (QWidget* w = this; w && !w->isWindow(); w = w->parentWidget()) mine += w->pos();
        // Both widgets' places are summed up to their top-level windows, and the difference moves
        // the point across. With this widget at (20, 30) and the target at (150, 30), the point
        // (5, 5) becomes (-125, 5).
        pos = e->position().toPoint() + mine - origin;
    }
    // From here on the position is in the target's client coordinates; in the top band y is
    // negative.
    pos -= ClientOffset(*r);
    if (kind == 0 || kind == 2)
        for (const auto& f : s.MouseFilters)
            if (f(target, pos.x(), pos.y())) return;
    // A click into an inactive window activates it (its form then focuses its active control).
    if (kind == 0 || kind == 2)
        if (HWND top = TopLevelOf(Wnd); top && top != s.Active && IsWindowEnabled(top) &&
                                        !(GetWindowLong(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
            ActivateTopLevel(top);
    // Filters and activation may have destroyed the target, so it is looked up once more before it
    // is used.
    r = FindRecord(target);
    if (!r || !r->Widget) return;
    if (r->TopInset > 0 && pos.y() < 0 && target == Wnd) {
        // The top band (the menu bar) takes left presses and nothing else.
        if (kind == 0 && e->button() == Qt::LeftButton)
            SendMessage(target, WM_NCLBUTTONDOWN, HTMENU, MakeLParam(pos.x(), pos.y() + r->TopInset));
        return;
    }
    // Holds the buttons as they are after this event, so a release no longer includes the button
    // let go.
    auto buttons = e->buttons();
    auto mods = e->modifiers();
    SetKey(s.Async, VK_LBUTTON, buttons & Qt::LeftButton);
    SetKey(s.Async, VK_RBUTTON, buttons & Qt::RightButton);
    SetKey(s.Async, VK_MBUTTON, buttons & Qt::MiddleButton);
    SetKey(s.Async, VK_SHIFT, mods & Qt::ShiftModifier);
    SetKey(s.Async, VK_CONTROL, mods & Qt::ControlModifier);
    SetKey(s.Async, VK_MENU, mods & Qt::AltModifier);
    // The message built below is sent directly, so its key state must be current before the
    // handler asks.
    s.Current = s.Async;
    uint32_t keys =
        ((buttons & Qt::LeftButton) ? MK_LBUTTON : 0) | ((buttons & Qt::RightButton) ? MK_RBUTTON : 0) |
        ((buttons & Qt::MiddleButton) ? MK_MBUTTON : 0) | ((mods & Qt::ShiftModifier) ? MK_SHIFT : 0) |
        ((mods & Qt::ControlModifier) ? MK_CONTROL : 0);
    UINT msg = WM_MOUSEMOVE;
    if (kind != 3) {
        int base = e->button() == Qt::RightButton    ? WM_RBUTTONDOWN
                   : e->button() == Qt::MiddleButton ? WM_MBUTTONDOWN
                                                     : WM_LBUTTONDOWN;
        if (kind == 0) msg = base;
        // The messages of a button follow each other: down, up, double click. The base plus 1 is
        // therefore the release and plus 2 the double click.
        if (kind == 1) msg = base + 1;
        // A class without CS_DBLCLKS gets the second press as an ordinary one, so quick clicking
        // loses none.
        if (kind == 2) msg = (r->ClassStyle & CS_DBLCLKS) ? base + 2 : base;
    }
    SendMessage(target, msg, keys, MakeLParam(pos.x(), pos.y()));
}

void WindowWidget::Wheel(QWheelEvent* e) {
    auto& s = S();
    // The wheel follows the focus and not the pointer; what the focused window leaves alone climbs
    // through DefWindowProc.
    HWND target = s.Focus && IsWindow(s.Focus) ? s.Focus : Wnd;
    auto mods = e->modifiers();
    uint32_t keys =
        ((mods & Qt::ShiftModifier) ? MK_SHIFT : 0) | ((mods & Qt::ControlModifier) ? MK_CONTROL : 0);
    // Qt counts eighths of a degree and a usual notch is 15 degrees, which gives 120, the same
    // measure WM_MOUSEWHEEL uses.
    int delta = e->angleDelta().y();
    QPoint g = e->globalPosition().toPoint();
    // The position is in screen coordinates here, unlike that of the other mouse messages.
    SendMessage(target, WM_MOUSEWHEEL, MakeWParam(static_cast<int>(keys), delta), MakeLParam(g.x(), g.y()));
}

void WindowWidget::leaveEvent(QEvent*) {
    if (auto* c = FindControl(Wnd)) MouseLeftWindow(*c);
}

// Qt reports the new size after the fact, so the bars and the picture are brought in line before
// anyone is told. WM_SIZE goes out from here for top-level windows only.
void WindowWidget::resizeEvent(QResizeEvent*) {
    auto* r = FindRecord(Wnd);
    if (!r) return;
    LayoutBars(*r);
    EnsureBacking(*r);
    if (isWindow()) {
        TRect c = ClientRectOf(*r);
        SendMessage(Wnd, WM_SIZE, SIZE_RESTORED, MakeLParam(c.Width(), c.Height()));
    }
}

void WindowWidget::moveEvent(QMoveEvent*) {
    // Child windows are placed by the program through MoveWindowRecord, so only a top-level window
    // reports a move.
    if (isWindow()) SendMessage(Wnd, WM_MOVE, 0, MakeLParam(x(), y()));
}

// Copies the picture to the screen and adds what lies outside it: corner square, top band, frame
// and caret. It sends no WM_PAINT; the window's own painting goes into the picture earlier,
// through PaintOne or UpdateWindow.
void WindowWidget::paintEvent(QPaintEvent*) {
    auto* r = FindRecord(Wnd);
    if (!r) return;
    QPainter p(this);
    int b = BorderWidth(*r);
    p.drawImage(ClientOffset(*r), r->Backing);
    if (r->Bars[SB_HORZ].Shown && r->Bars[SB_VERT].Shown) {
        // The square where the two bars meet belongs to neither: it takes the face colour, as the
        // bars do, instead of whatever the window held there.
        const int sv = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
        const uint32_t face = GetSysColor(COLOR_BTNFACE);
        p.fillRect(width() - b - sv, height() - b - sh, sv, sh,
                   QColor(int(face & 0xFF), int((face >> 8) & 0xFF), int((face >> 16) & 0xFF)));
    }
    if (r->TopInset > 0 && r->PaintTopBand) {
        p.save();
        p.translate(b, b);
        // The band's painter callback works from (0, 0) at the band's corner and is clipped to it,
        // so it cannot draw into the client area. The save and restore keep its settings from the
        // frame and caret below.
        p.setClipRect(0, 0, width() - 2 * b, r->TopInset);
        r->PaintTopBand(p, width() - 2 * b);
        p.restore();
    }
    if (b == 1) {
        p.setPen(QColor(0, 0, 0));
        p.drawRect(0, 0, width() - 1, height() - 1);
    } else if (b == 2) {
        // The sunken edge: grey above and left, white below and right, and a darker line just
        // inside the upper left.
        p.setPen(QColor(128, 128, 128));
        p.drawLine(0, 0, width() - 1, 0);
        p.drawLine(0, 0, 0, height() - 1);
        p.setPen(QColor(255, 255, 255));
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
        p.drawLine(width() - 1, 0, width() - 1, height() - 1);
        p.setPen(QColor(64, 64, 64));
        p.drawLine(1, 1, width() - 2, 1);
        p.drawLine(1, 1, 1, height() - 2);
    }
    const Caret& c = S().TheCaret;
    if (c.Owner == Wnd && c.HideCount == 0 && c.BlinkOn) {
        // The caret is XORed onto the screen and not into the picture, so white inverts what is
        // under it, black leaves it as it is, and a repaint without the caret removes it.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        if (!c.Image.isNull())
            p.drawImage(c.Pos.X + b, c.Pos.Y + b + r->TopInset, c.Image);
        else
            p.fillRect(c.Pos.X + b, c.Pos.Y + b + r->TopInset, c.Width, c.Height,
                       c.Gray ? QColor(128, 128, 128) : QColor(255, 255, 255));
    }
}

// ---------------------------------------------------------------------------------------------
// Painting

bool InvalidateRect(HWND Wnd, const TRect* R, bool Erase) {
    auto* r = FindRecord(Wnd);
    if (!r || !r->Widget) return false;
    if (!r->Redraw) return true;  // with redraw off the window takes no invalidation
    // The update region is kept in client coordinates and inside the client area, so a rectangle
    // wholly outside adds nothing and still counts as success.
    QRect client = ToQ(ClientRectOf(*r));
    QRect area = R ? ToQ(*R).intersected(client) : client;
    if (area.isEmpty()) return true;
    r->Update += area;
    // The flag is only ever raised here: a later request without erasing does not cancel an
    // earlier one with it.
    if (Erase) r->Erase = true;
    return true;
}

// Takes a rectangle, or all for null, off the pending region. Once nothing is left the erase
// request goes as well, as it belonged to that area.
bool ValidateRect(HWND Wnd, const TRect* R) {
    auto* r = FindRecord(Wnd);
    if (!r) return false;
    if (R)
        r->Update -= ToQ(*R);
    else
        r->Update = QRegion();
    if (r->Update.isEmpty()) r->Erase = false;
    return true;
}

// Returns whether anything is pending and gives its bounding box, which can be larger than the
// region itself.
bool GetUpdateRect(HWND Wnd, TRect* R, bool) {
    auto* r = FindRecord(Wnd);
    if (!r) return false;
    if (R) *R = r->Update.isEmpty() ? TRect{} : FromQ(r->Update.boundingRect());
    return !r->Update.isEmpty();
}

// Paints at once instead of waiting for the pump, but only if something is pending and the window
// can show it.
bool UpdateWindow(HWND Wnd) {
    auto* r = FindRecord(Wnd);
    if (!r) return false;
    if (!r->Update.isEmpty() && r->Redraw && r->Widget && r->Widget->isVisible()) {
        QRegion before = r->Update;
        SendMessage(Wnd, WM_PAINT, 0, 0);
        // A handler that left the region untouched is treated as done, as in PaintOne.
        if (auto* again = FindRecord(Wnd); again && again->Update == before) again->Update = QRegion();
    }
    return true;
}

// Brings the window's content to the screen before returning. It gives false for a window that is
// not visible or not exposed within the timeout.
bool PresentWindowNow(HWND Wnd, uint32_t TimeoutMs) {
    auto* r = FindRecord(Wnd);
    if (!r || !r->Widget || !r->Widget->isVisible()) return false;
    QWidget* top = r->Widget->window();
    QElapsedTimer waited;
    waited.start();
    // A newly mapped window is exposed by the window system a little later; until then nothing
    // painted reaches the screen.
    for (;;) {
        QWindow* handle = top->windowHandle();
        if (handle && handle->isExposed()) break;
        if (waited.elapsed() >= qint64(TimeoutMs)) return false;
        // Runs Qt's events in short slices, as the exposure itself arrives as an event. Handlers
        // may therefore run during the wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The framework's own paint requests first (they fill the windows' pictures), then Qt paints
    // and flushes the whole window at once.
    while (PaintOne()) {
    }
    top->repaint();
    QCoreApplication::processEvents();
    QGuiApplication::sync();
    return true;
}

bool GetClientRect(HWND Wnd, TRect* R) {
    auto* r = FindRecord(Wnd);
    if (!r || !R) return false;
    *R = ClientRectOf(*r);
    return true;
}

namespace {
// Opens a painter on the window's picture. The picture is sized first, because replacing it later
// means ending and restarting the painter.
HDC NewContext(WindowRecord& r, const QRegion& clip) {
    EnsureBacking(r);
    auto dc = std::make_unique<TDeviceContext>();
    dc->Wnd = r.Handle;
    dc->Target = &r.Backing;
    dc->Painter = std::make_unique<QPainter>(&r.Backing);
    // An empty clip means no clipping. The same region is kept as Painted, which FreeContext uses
    // to refresh the screen.
    if (!clip.isEmpty()) dc->Painter->setClipRegion(clip);
    dc->Painted = clip;
    HDC h = reinterpret_cast<HDC>(dc.get());
    S().Contexts.emplace(h, std::move(dc));
    return h;
}

// Closes a context and asks Qt to show what it painted. A handle that is no longer open is
// ignored, so closing twice does no harm.
void FreeContext(HDC h) {
    auto& c = S().Contexts;
    auto it = c.find(h);
    if (it == c.end()) return;
    auto dc = std::move(it->second);
    // Off the map first, so nothing finds the context while its painter is being ended.
    c.erase(it);
    dc->Painter->end();
    // The window may have been destroyed while the context was open; then there is no widget left
    // to refresh.
    if (auto* r = FindRecord(dc->Wnd); r && r->Widget) {
        r->Widget->update(dc->Painted.translated(ClientOffset(*r)));
    }
}

HDC ActiveContextOf(HWND wnd) {
    for (auto& [h, dc] : S().Contexts)
        if (dc->Wnd == wnd) return h;
    return 0;
}
}  // namespace

TDeviceContext* ContextOf(uintptr_t Dc) {
    auto& c = S().Contexts;
    auto it = c.find(Dc);
    return it == c.end() ? nullptr : it->second.get();
}

// A context without window and painter. Its handle comes from the same map as window contexts, so
// ContextOf finds it, while PainterOf gives null until it has a painter.
uintptr_t CreateMemoryContext() {
    auto dc = std::make_unique<TDeviceContext>();
    HDC h = reinterpret_cast<HDC>(dc.get());
    S().Contexts.emplace(h, std::move(dc));
    return h;
}

void DeleteMemoryContext(uintptr_t Dc) {
    auto& c = S().Contexts;
    auto it = c.find(Dc);
    // Refuses window contexts, which FreeContext closes, and contexts that still have a painter.
    if (it == c.end() || it->second->Wnd != 0 || it->second->Painter) return;
    auto dc = std::move(it->second);  // freed after it has left the map
    c.erase(it);
}

QPainter* PainterOf(uintptr_t Dc) {
    auto& c = S().Contexts;
    auto it = c.find(Dc);
    return it == c.end() ? nullptr : it->second->Painter.get();
}

// Starts painting the pending area: the region becomes the clip and its bounding box rcPaint. The
// result must go to EndPaint, which puts the picture on the screen. For a window without a widget
// it is 0.
HDC BeginPaint(HWND Wnd, TPaintStruct& Paint) {
    Paint = TPaintStruct{};
    auto* r = FindRecord(Wnd);
    if (!r || !r->Widget) return 0;
    QRegion region = r->Update;
    bool erase = r->Erase;
    // Cleared before the handler draws, so that an invalidation made while painting is kept as a
    // new request instead of being lost at the end.
    r->Update = QRegion();
    r->Erase = false;
    if (HDC open = ActiveContextOf(Wnd)) FreeContext(open);  // one painter per window at a time
    HDC dc = NewContext(*r, region.isEmpty() ? QRegion(QRect(0, 0, 0, 0)) : region);
    Paint.hdc = dc;
    Paint.rcPaint = region.isEmpty() ? TRect{} : FromQ(region.boundingRect());
    // The background is erased through the window's own procedure. Only if that answers 0 does
    // fErase tell the caller to do it.
    if (erase) Paint.fErase = SendMessage(Wnd, WM_ERASEBKGND, dc, 0) == 0;
    return dc;
}

void EndPaint(HWND, const TPaintStruct& Paint) {
    FreeContext(Paint.hdc);
}

HDC GetDC(HWND Wnd) {
    auto* r = FindRecord(Wnd);
    if (!r || !r->Widget) return 0;
    // QImage takes one active painter at a time, so a window that has a context open gets that one
    // again.
    if (HDC open = ActiveContextOf(Wnd)) return open;
    HDC dc = NewContext(*r, QRegion());
    // This context is not clipped and its drawing is not tracked, so the whole client area is
    // refreshed on release.
    S().Contexts[dc]->Painted = QRegion(ToQ(ClientRectOf(*r)));
    return dc;
}

int ReleaseDC(HWND, HDC Dc) {
    FreeContext(Dc);
    return 1;
}

// Moves the pixels of Scroll by (DX, DY) within Clip, and marks what is left bare for repainting.
// Null for Scroll means the whole client area, and then the child controls move too; null for Clip
// means the scrolled area itself.
bool ScrollWindow(HWND Wnd, int DX, int DY, const TRect* Scroll, const TRect* Clip) {
    auto* r = FindRecord(Wnd);
    if (!r || !r->Widget) return false;
    EnsureBacking(*r);
    QRect client = ToQ(ClientRectOf(*r));
    QRect src = Scroll ? ToQ(*Scroll).intersected(client) : client;
    QRect clip = Clip ? ToQ(*Clip).intersected(client) : src;
    QRect dest = src.translated(DX, DY).intersected(clip);
    if (!dest.isEmpty()) {
        // A copy is needed as source and destination usually overlap in the same picture.
        QImage copy = r->Backing.copy(src);
        QPainter p(&r->Backing);
        p.setClipRect(dest);
        p.drawImage(src.topLeft() + QPoint(DX, DY), copy);
    }
    // Pending repaints move with the pixels they belong to.
    QRegion moving = r->Update.intersected(src);
    r->Update = r->Update.subtracted(src)
                    .united(moving.translated(DX, DY).intersected(clip))
                    .united(r->Update.subtracted(clip).intersected(src).subtracted(clip));
    // The part of the clip that the moved area no longer covers. Scrolling a client area of 100 ×
    // 60 up by 10 leaves rows 50 to 59 to paint.
    QRegion uncovered = QRegion(clip).subtracted(QRegion(src.translated(DX, DY)));
    if (!uncovered.isEmpty() && r->Redraw) {
        r->Update += uncovered;
        r->Erase = true;
    }
    if (!Scroll && r->Control) ScrollChildControls(*r->Control, DX, DY);
    r->Widget->update(clip.translated(ClientOffset(*r)));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Scroll bars

namespace {
void SendClientSize(HWND wnd) {
    if (auto* r = FindRecord(wnd)) {
        TRect c = ClientRectOf(*r);
        SendMessage(wnd, WM_SIZE, SIZE_RESTORED, MakeLParam(c.Width(), c.Height()));
    }
}
}  // namespace

// Takes the fields named in fMask, brings page and position into range, and shows or hides the bar
// to suit. Returns the position actually stored, which may differ from the one asked for.
int SetScrollInfo(HWND Wnd, int Bar, const TScrollInfo& Info, bool) {
    auto* r = FindRecord(Wnd);
    if (!r || Bar < 0 || Bar > 1) return 0;
    auto& i = r->Bars[Bar].Info;
    if (Info.fMask & SIF_RANGE) {
        i.nMin = Info.nMin;
        i.nMax = Info.nMax;
    }
    if (Info.fMask & SIF_PAGE) i.nPage = Info.nPage;
    if (Info.fMask & SIF_POS) i.nPos = Info.nPos;
    // The page never exceeds the range, and the position stays where a whole page still fits.
    uint32_t span = static_cast<uint32_t>(std::max(i.nMax - i.nMin + 1, 0));
    if (i.nPage > span) i.nPage = span;
    int maxPos = i.nMax - std::max(static_cast<int>(i.nPage) - 1, 0);
    // With a range of 0 to 99 and a page of 10 the highest position is 90, so asking for 95 stores
    // 90.
    i.nPos = std::clamp(i.nPos, i.nMin, std::max(i.nMin, maxPos));
    // A bar is needed only while something lies outside the page. With 0 to 99 a page of 99 still
    // needs it and a page of 100 does not.
    bool needed = i.nMax > i.nMin && (i.nPage == 0 || static_cast<int>(i.nPage) <= i.nMax - i.nMin);
    bool show = needed || (Info.fMask & SIF_DISABLENOSCROLL);
    // A change of position alone never shows or hides the bar, so a bar switched by ShowScrollBar
    // stays as it was set.
    bool changed = (Info.fMask & (SIF_RANGE | SIF_PAGE)) && show != r->Bars[Bar].Shown;
    if (changed) {
        r->Bars[Bar].Shown = show;
        uint32_t flag = Bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
        // The style bits follow the bar, so GetWindowLong gives the true state.
        r->Style = show ? (r->Style | flag) : (r->Style & ~flag);
        EnsureBacking(*r);
        InvalidateRect(Wnd, nullptr, true);
    }
    LayoutBars(*r);
    // Taken before WM_SIZE goes out, because its handler may set the scroll bar again or destroy
    // the window.
    int pos = i.nPos;
    if (changed) SendClientSize(Wnd);  // the client area grew or shrank by the bar
    return pos;
}

// The caller's fMask chooses which fields are filled; the others keep what they held.
bool GetScrollInfo(HWND Wnd, int Bar, TScrollInfo& Info) {
    auto* r = FindRecord(Wnd);
    if (!r || Bar < 0 || Bar > 1) return false;
    const auto& i = r->Bars[Bar].Info;
    if (Info.fMask & SIF_RANGE) {
        Info.nMin = i.nMin;
        Info.nMax = i.nMax;
    }
    if (Info.fMask & SIF_PAGE) Info.nPage = i.nPage;
    if (Info.fMask & SIF_POS) Info.nPos = i.nPos;
    if (Info.fMask & SIF_TRACKPOS) Info.nTrackPos = i.nTrackPos;
    return true;
}

int SetScrollPos(HWND Wnd, int Bar, int Pos, bool Redraw) {
    TScrollInfo old;
    old.fMask = SIF_POS;
    if (!GetScrollInfo(Wnd, Bar, old)) return 0;
    TScrollInfo i;
    i.fMask = SIF_POS;
    i.nPos = Pos;
    SetScrollInfo(Wnd, Bar, i, Redraw);
    // The position before the change, unlike SetScrollInfo, which returns the new one.
    return old.nPos;
}

int GetScrollPos(HWND Wnd, int Bar) {
    TScrollInfo i;
    i.fMask = SIF_POS;
    return GetScrollInfo(Wnd, Bar, i) ? i.nPos : 0;
}

bool SetScrollRange(HWND Wnd, int Bar, int Min, int Max, bool Redraw) {
    TScrollInfo i;
    i.fMask = SIF_RANGE;
    i.nMin = Min;
    i.nMax = Max;
    return SetScrollInfo(Wnd, Bar, i, Redraw) >= 0 && IsWindow(Wnd);
}

// Shows or hides one bar, or both for SB_BOTH, whatever the range says. A later change of range or
// page decides afresh.
bool ShowScrollBar(HWND Wnd, int Bar, bool Show) {
    auto* r = FindRecord(Wnd);
    if (!r) return false;
    bool changed = false;
    for (int b = 0; b < 2; ++b) {
        if (Bar != b && Bar != SB_BOTH) continue;
        changed |= r->Bars[b].Shown != Show;
        r->Bars[b].Shown = Show;
        uint32_t flag = b == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
        r->Style = Show ? (r->Style | flag) : (r->Style & ~flag);
    }
    LayoutBars(*r);
    EnsureBacking(*r);
    // Sent only when a bar came or went, as the client size is otherwise the same.
    if (changed) SendClientSize(Wnd);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Caret

namespace {
// Schedules a repaint of the owner's widget. Qt does it later, so it shows the caret as it stands
// then, and the call serves to remove it as well as to draw it.
void RefreshCaret() {
    const Caret& c = S().TheCaret;
    if (auto* r = FindRecord(c.Owner); r && r->Widget) r->Widget->update();
}

constexpr uint32_t kNoBlink = 0xFFFFFFFF;  // a blink time that keeps the caret steady

// The caret shows at once and blinks from now on: on for a blink time, off for one, and so on.
void RestartBlink() {
    auto& c = S().TheCaret;
    if (c.BlinkTimer) KillTimer(0, c.BlinkTimer);
    c.BlinkTimer = 0;
    c.BlinkOn = true;
    // Without an owner, or with a blink time of 0 or kNoBlink, no timer runs and the caret stays
    // on.
    if (!c.Owner || c.BlinkTime == 0 || c.BlinkTime == kNoBlink) return;
    c.BlinkTimer = SetTimer(0, 0, c.BlinkTime, [](HWND, UINT, uintptr_t, uint32_t) {
        auto& t = S().TheCaret;
        t.BlinkOn = !t.BlinkOn;
        // A hidden caret keeps its rhythm without causing repaints.
        if (t.HideCount == 0) RefreshCaret();
    });
}
}  // namespace

// Replaces the existing caret by a hidden one at (0, 0) of the window; ShowCaret must follow
// before it is seen. Bitmap may be GrayCaret, a bitmap handle or 0, and a size of 0 or less takes
// the border width or height.
bool CreateCaret(HWND Wnd, uintptr_t Bitmap, int Width, int Height) {
    if (!IsWindow(Wnd)) return false;
    DestroyCaret();
    auto& c = S().TheCaret;
    c.Owner = Wnd;
    c.Width = Width > 0 ? Width : GetSystemMetrics(SM_CXBORDER);
    c.Height = Height > 0 ? Height : GetSystemMetrics(SM_CYBORDER);
    c.Pos = TPoint{};
    c.HideCount = 1;
    c.Gray = Bitmap == GrayCaret;
    c.Image = QImage();
    if (Bitmap && Bitmap != GrayCaret)
        if (TBitmapObject* b = BitmapObjectOf(Bitmap); b && !b->Image.isNull()) {
            // A bitmap caret has the bitmap's size; its pixels are XORed over the window.
            c.Image = b->Image.convertToFormat(QImage::Format_RGB32);
            c.Width = c.Image.width();
            c.Height = c.Image.height();
        }
    RestartBlink();
    return true;
}

bool DestroyCaret() {
    auto& c = S().TheCaret;
    if (!c.Owner) return false;
    // The repaint is asked for while the owner is still known; by the time it runs the caret is
    // gone and is not drawn.
    RefreshCaret();
    if (c.BlinkTimer) KillTimer(0, c.BlinkTimer);
    // The blink time is a setting of the system and not of this caret, so it survives the reset.
    uint32_t blink = c.BlinkTime;
    c = Caret{};
    c.BlinkTime = blink;
    return true;
}

bool SetCaretPos(int X, int Y) {
    auto& c = S().TheCaret;
    if (!c.Owner) return false;
    RefreshCaret();
    c.Pos = TPoint{X, Y};
    // The blink starts over in its on phase, so a caret that is moved continually, as while
    // typing, stays visible.
    RestartBlink();
    RefreshCaret();
    return true;
}

bool GetCaretPos(TPoint* P) {
    if (P) *P = S().TheCaret.Pos;
    return true;
}

// Undoes one HideCaret; the caret appears when the count reaches 0. Two hides need two shows. It
// fails when the caret is shown already or belongs to another window; 0 stands for whichever
// window owns it.
bool ShowCaret(HWND Wnd) {
    auto& c = S().TheCaret;
    if (!c.Owner || (Wnd && Wnd != c.Owner)) return false;
    if (c.HideCount == 0) return false;
    --c.HideCount;
    if (c.HideCount == 0) RestartBlink();
    RefreshCaret();
    return true;
}

bool HideCaret(HWND Wnd) {
    auto& c = S().TheCaret;
    if (!c.Owner || (Wnd && Wnd != c.Owner)) return false;
    // The count has no upper limit, so each hide must be matched by a show.
    ++c.HideCount;
    RefreshCaret();
    return true;
}

uint32_t GetCaretBlinkTime() {
    return S().TheCaret.BlinkTime;
}

// The new time applies to the present caret at once and to the ones created later.
bool SetCaretBlinkTime(uint32_t Milliseconds) {
    S().TheCaret.BlinkTime = Milliseconds;
    RestartBlink();
    RefreshCaret();
    return true;
}

// A snapshot for inspection. It tells shown, meaning not hidden by the count, apart from drawn,
// which also takes the phase of the blink into account.
TCaretState GetCaretState() {
    const Caret& c = S().TheCaret;
    return TCaretState{c.Owner,
                       Bounds(c.Pos.X, c.Pos.Y, c.Width, c.Height),
                       c.Owner && c.HideCount == 0,
                       c.HideCount,
                       c.Gray,
                       c.Owner && c.HideCount == 0 && c.BlinkOn,
                       !c.Image.isNull()};
}

// ---------------------------------------------------------------------------------------------
// Timers

uintptr_t SetTimer(HWND Wnd, uintptr_t IdEvent, uint32_t Elapse, TTimerProc Proc) {
    auto& s = S();
    if (Wnd && !IsWindow(Wnd)) return 0;
    // A shorter interval is raised to 10 milliseconds, so a timer asking for 0 cannot be due at
    // every turn and keep the pump from ending.
    uint32_t interval = std::max<uint32_t>(Elapse, 10);
    // Without a window the id passed in is ignored and a new one is given out; the caller needs
    // the returned value for KillTimer.
    if (!Wnd) IdEvent = s.NextTimerId++;
    for (auto& t : s.Timers) {
        if (Wnd && t.Wnd == Wnd && t.Id == IdEvent) {  // the same timer again: restarted
            t.Interval = interval;
            // Restarting counts a full interval from now, so setting a timer repeatedly puts off
            // its next tick.
            t.Due = TimerClockNow() + interval;
            t.Proc = std::move(Proc);
            return IdEvent;
        }
    }
    s.Timers.push_back(Timer{Wnd, IdEvent, interval, TimerClockNow() + interval, std::move(Proc)});
    return Wnd ? (IdEvent ? IdEvent : 1) : IdEvent;
}

// Both window and id must match. Messages are made only when a timer is served, so no WM_TIMER of
// this timer is left in the queue.
bool KillTimer(HWND Wnd, uintptr_t IdEvent) {
    auto& t = S().Timers;
    auto n = std::erase_if(t, [&](const Timer& x) { return x.Wnd == Wnd && x.Id == IdEvent; });
    return n > 0;
}

// The one clock for both setting and serving timers, in milliseconds that wrap at 32 bits.
uint32_t TimerClockNow() {
    return GetTickCount();
}

// ---------------------------------------------------------------------------------------------
// System metrics and colours.
//
// Metrics are those of a classic desktop at 96 dots per inch with small fonts; the screen size is
// the Qt primary screen's (800 x 600 under the offscreen platform).

namespace {
std::atomic<bool> gMouseButtonsSwapped{false};
}  // namespace

bool SwapMouseButton(bool Swap) {
    // Returns the former setting. In this file the setting is only read back through
    // SM_SWAPBUTTON; Mouse does not exchange the buttons.
    return gMouseButtonsSwapped.exchange(Swap);
}

// Unknown indexes give 0, which cannot be told from a metric that is 0. The scroll bar width here
// is the one used by LayoutBars and ClientRectOf, so bars and client area agree.
int GetSystemMetrics(int Index) {
    switch (Index) {
        case SM_SWAPBUTTON:
            return gMouseButtonsSwapped ? 1 : 0;
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN: {
            EnsureGuiApplication();
            QScreen* scr = QGuiApplication::primaryScreen();
            return scr ? scr->geometry().width() : 800;
        }
        case SM_CYSCREEN: {
            EnsureGuiApplication();
            QScreen* scr = QGuiApplication::primaryScreen();
            return scr ? scr->geometry().height() : 600;
        }
        case SM_CYFULLSCREEN:
            // On a screen 600 high this is 600 - 18 - 28 = 554.
            return GetSystemMetrics(SM_CYSCREEN) - 18 - 28;  // minus caption and task bar
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB:
            return 16;
        case SM_CYCAPTION:
            return 19;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CYMENU:
            return 19;
        case SM_CXMIN:
            return 112;
        case SM_CYMIN:
            return 27;
        case SM_CXSIZE:
        case SM_CYSIZE:
            return 18;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
        case SM_CXDRAG:
        case SM_CYDRAG:
            return 4;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CYSMCAPTION:
            return 15;
        case SM_CXSMSIZE:
        case SM_CYSMSIZE:
            return 12;
        case SM_MOUSEWHEELPRESENT:
            return 1;
        default:
            return 0;
    }
}

// The classic standard colour scheme, 0x00BBGGRR, by COLOR_ index.
uint32_t GetSysColor(int Index) {
    // Red is the lowest byte: 0x6A240A is red 0x0A, green 0x24 and blue 0x6A. The array has 31
    // entries and the check below it must keep the same bound.
    static constexpr uint32_t kColors[31] = {
        0xC8D0D4,  // 0 scroll bar
        0x984E00,  // 1 desktop
        0x6A240A,  // 2 active caption
        0x808080,  // 3 inactive caption
        0xC8D0D4,  // 4 menu
        0xFFFFFF,  // 5 window
        0x000000,  // 6 window frame
        0x000000,  // 7 menu text
        0x000000,  // 8 window text
        0xFFFFFF,  // 9 caption text
        0xC8D0D4,  // 10 active border
        0xC8D0D4,  // 11 inactive border
        0x808080,  // 12 application workspace
        0x6A240A,  // 13 highlight
        0xFFFFFF,  // 14 highlight text
        0xC8D0D4,  // 15 button face
        0x808080,  // 16 button shadow
        0x808080,  // 17 grey text
        0x000000,  // 18 button text
        0xC8D0D4,  // 19 inactive caption text
        0xFFFFFF,  // 20 button highlight
        0x404040,  // 21 3-D dark shadow
        0xC8D0D4,  // 22 3-D light
        0x000000,  // 23 info text
        0xE1FFFF,  // 24 info background
        0xB5B5B5,  // 25 (unused slot)
        0x800000,  // 26 hot-tracked item
        0xF0CAA6,  // 27 active caption gradient
        0xC0C0C0,  // 28 inactive caption gradient
        0x6A240A,  // 29 highlighted menu item
        0xC8D0D4,  // 30 menu bar
    };
    if (Index < 0 || Index >= 31) return 0;
    return kColors[Index];
}

// ---------------------------------------------------------------------------------------------
// Pointer, queue inspection, window shape, small calls.

bool GetCursorPos(TPoint* Point) {
    if (!Point) return false;
    *Point = S().Pointer;
    return true;
}

bool SetCursorPos(int X, int Y) {
    // Changes the noted position only; the pointer on the screen stays where it is and no
    // WM_MOUSEMOVE is sent.
    S().Pointer = TPoint{X, Y};
    return true;
}

// Finds the oldest queued message that fits the window and the range, both ends included, and
// copies it out. Window 0 and a range of 0 to 0 fit everything. Only the queue is searched, so due
// timers and pending paints are not reported.
bool PeekMessage(TMsg* Msg, HWND Wnd, UINT FilterMin, UINT FilterMax, UINT RemoveMsg) {
    auto& q = S().Queue;
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (Wnd && it->Wnd != Wnd) continue;
        UINT m = it->Msg.Msg;
        if ((FilterMin || FilterMax) && (m < FilterMin || m > FilterMax)) continue;
        if (Msg) *Msg = TMsg{it->Wnd, m, it->Msg.WParam, it->Msg.LParam};
        // The message was copied out before this, and the loop ends right after, because erasing
        // makes the iterator invalid.
        if (RemoveMsg & PM_REMOVE) q.erase(it);
        return true;
    }
    return false;
}

int32_t GetDialogBaseUnits() {
    return 8 | (16 << 16);
}

// Multiplies in 64 bits, so the product of any two int values fits, and rounds the quotient.
// Failure is -1, which is also a proper result: -1 * 1 / 2 gives it too.
int MulDiv(int Number, int Numerator, int Denominator) {
    if (Denominator == 0) return -1;
    int64_t p = static_cast<int64_t>(Number) * Numerator;
    // Division cuts towards zero and the remainder takes the sign of the product: -5 / 2 gives q =
    // -2 and rem = -1. Twice the remainder reaches 2, so q goes one further from zero, to -3.
    int64_t q = p / Denominator, rem = p % Denominator;
    // Half away from zero: |2 * rem| >= |Denominator| rounds the magnitude up.
    if (2 * (rem < 0 ? -rem : rem) >= (Denominator < 0 ? -static_cast<int64_t>(Denominator) : Denominator))
        q += ((p < 0) != (Denominator < 0)) ? -1 : 1;
    if (q > INT32_MAX || q < INT32_MIN) return -1;
    return static_cast<int>(q);
}

bool QueryPerformanceFrequency(int64_t* Frequency) {
    if (!Frequency) return false;
    *Frequency = 1000;
    return true;
}

// Extends the 32-bit tick count to 64 bits, in the unit of 1000 a second that
// QueryPerformanceFrequency reports. It notices a wrap only by comparing with the previous call.
bool QueryPerformanceCounter(int64_t* Count) {
    if (!Count) return false;
    static uint32_t last = 0;
    static int64_t high = 0;
    // From 0xFFFFFFF0 to 0x10 the count gets smaller while the signed difference is +32, so it
    // wrapped. From 1000 back to 900 the difference is -100, so nothing is carried.
    uint32_t now = GetTickCount();
    // A wrap of the 32-bit tick count carries into the high part; a clock set back does not.
    if (now<last&& static_cast<int32_t>(now - last)> 0) high += int64_t{1} << 32;
    last = now;
    *Count = high + now;
    return true;
}

// Plays nothing and reports success, so callers do not take the silence for an error.
bool sndPlaySound(const char*, uint32_t) {
    return true;
}

}  // namespace framework
