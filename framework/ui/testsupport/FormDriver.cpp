/*
 * Drives windows in tests by building Qt input events and sending them straight to a window's
 * widget, in most cases running the pending messages afterwards so that the effects have settled
 * when the call returns. The constructor hooks the driver into the framework's modal, tick count,
 * drag, common dialog and menu handling, and the destructor takes it out again. Answers and drag
 * steps must be queued before the action that needs them, because the hooks are called from within
 * that action and take the front of their queue. What was shown, with the answer it got, collects
 * in Shown for the test to check.
 */
#include "framework/ui/testsupport/FormDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>

#include <QPainter>
#include <QScreen>
#include "framework/core/Seams.h"
#include "framework/stdctrls/Dialogs.h"

#include "framework/stdctrls/Menus.h"
#include "framework/ui/Graphics.h"
#include "framework/ui/KeyMap.h"
#include "framework/ui/WindowsImpl.h"

namespace framework {

// The hooks installed here capture this, so the driver must stay at one address for as long as
// they are set. The earlier modal answerer and tick source are kept for the destructor to put
// back; the other three hooks are simply cleared there.
TFormDriver::TFormDriver() {
    EnsureGuiApplication();
    FPrevious = ModalAnswerer();
    SetModalAnswerer(this);
    // Framework time stands still at FNow until Advance moves it, so timing in a test does not
    // depend on the speed of the machine.
    FPreviousTicks = SetTickCountSource([this] { return FNow; });
    SetDragDriver([this](TDragStep& Step) {
        // The image size is noted before the queue is looked at, so it is also refreshed on the
        // call that finds no step left and returns false.
        const TBitmap* image = CurrentDragImage();
        LastDragImageSize = image ? TPoint{image->Width(), image->Height()} : TPoint{};
        if (FDragSteps.empty()) return false;
        Step = FDragSteps.front();
        FDragSteps.pop_front();
        return true;
    });
    SetCommonDialogAnswerer([this](TCommonDialog& Dialog) {
        // The title is read before the answer runs, but the entry is added to Shown afterwards, so
        // anything shown from within the answer is listed ahead of this dialog.
        TShown s{"dialog", Dialog.ClassName(), Dialog.DisplayTitle(), "", 0, 0};
        bool ok = false;
        if (FDialogAnswers.empty()) {
            if (Strict) ADD_FAILURE() << "dialog " << Dialog.ClassName() << " was not answered";
        } else {
            // The answer leaves the queue before it is called, so it can queue further answers, or
            // open a dialog that takes the next one, without disturbing the one that is running.
            auto fill = std::move(FDialogAnswers.front());
            FDialogAnswers.pop_front();
            ok = fill(Dialog);
        }
        s.Answer = ok ? mrOk : mrCancel;
        Shown.push_back(s);
        return ok;
    });
    SetMenuTracker([this](TMenu& Menu, TMenuItem& Items, TPoint, TMenuItem*& chosen) -> bool {
        // Returning false leaves the menu to open on screen. Returning true means it was dealt
        // with here, and a null chosen then stands for a dismissed menu.
        if (LiveMenus && FMenuAnswers.empty()) return false;
        // A popup menu is known by its name, a menu of the bar by its caption.
        TShown s{"menu",
                 Menu.ClassName(),
                 &Items == Menu.Items() ? Menu.Name() : StripHotkey(Items.Caption),
                 "",
                 0,
                 0};
        chosen = nullptr;
        if (FMenuAnswers.empty()) {
            if (Strict) ADD_FAILURE() << "popup menu " << Menu.Name() << " was not answered";
        } else {
            auto choose = std::move(FMenuAnswers.front());
            FMenuAnswers.pop_front();
            chosen = choose(Items);
        }
        Shown.push_back(s);
        return true;
    });
}

void TFormDriver::AnswerDialog(std::function<bool(TCommonDialog&)> Fill) {
    FDialogAnswers.push_back(std::move(Fill));
}

void TFormDriver::AnswerMenu(std::function<TMenuItem*(TMenuItem&)> Choose) {
    FMenuAnswers.push_back(std::move(Choose));
}

// The hooks must be gone before the queues they use are destroyed, since each of them reaches into
// this object.
TFormDriver::~TFormDriver() {
    SetModalAnswerer(FPrevious);
    SetTickCountSource(FPreviousTicks);
    SetCommonDialogAnswerer({});
    SetDragDriver({});
    CloseMenus();
    CloseMenus();  // the second call frees the closed menu windows
    SetMenuTracker({});
}

int TFormDriver::RunPending() {
    return ProcessPendingMessages();
}

// Advance(250, 100) from 1000 runs the messages at 1100, 1200 and 1250: the last step is cut to
// what remains. With Ms at 0 the loop is not entered, so no messages run and a Step of 0 cannot
// make it endless.
void TFormDriver::Advance(uint32_t Ms, uint32_t Step) {
    if (Step == 0) Step = Ms;
    uint32_t done = 0;
    while (done < Ms) {
        uint32_t d = std::min(Step, Ms - done);
        FNow += d;
        done += d;
        RunPending();
    }
}

namespace {
// Shift, Ctrl and Alt are carried over; other bits of the set, such as ssLeft, are dropped.
Qt::KeyboardModifiers Mods(TShiftState s) {
    Qt::KeyboardModifiers m;
    if (s & ssShift) m |= Qt::ShiftModifier;
    if (s & ssCtrl) m |= Qt::ControlModifier;
    if (s & ssAlt) m |= Qt::AltModifier;
    return m;
}

// The Qt key of a number-pad key (Num Lock on); 0 for other keys.
int KeypadQtKey(int VirtKey) {
    // Qt gives these keys their character codes as values, so VK_NUMPAD0 + 7 yields Qt::Key_7,
    // which is also '7'. ServerKeyText relies on this when it uses the result as text.
    if (VirtKey >= VK_NUMPAD0 && VirtKey <= VK_NUMPAD0 + 9) return Qt::Key_0 + (VirtKey - VK_NUMPAD0);
    switch (VirtKey) {
        case VK_ADD:
            return Qt::Key_Plus;
        case VK_SUBTRACT:
            return Qt::Key_Minus;
        case VK_MULTIPLY:
            return Qt::Key_Asterisk;
        case VK_DIVIDE:
            return Qt::Key_Slash;
        case VK_DECIMAL:
            return Qt::Key_Period;
        default:
            return 0;
    }
}

// The text the X server gives a key press: printable characters, and the control characters of
// Backspace, Tab, Enter, Escape, Delete and Ctrl+letter.
std::u16string ServerKeyText(int VirtKey, TShiftState Shift) {
    const bool shift = Shift & ssShift, ctrl = Shift & ssCtrl;
    // Keypad keys come first, so Shift and Ctrl do not change their text.
    if (int k = KeypadQtKey(VirtKey)) return std::u16string(1, static_cast<char16_t>(k));
    if (VirtKey >= 'A' && VirtKey <= 'Z') {
        // Ctrl+C gives 'C' - '@' = 67 - 64 = 3, the usual control character.
        if (ctrl) return std::u16string(1, static_cast<char16_t>(VirtKey - '@'));
        // Virtual key codes of letters are the capitals; adding 32 gives the small letter, 'A'
        // (65) to 'a' (97).
        return std::u16string(1, static_cast<char16_t>(shift ? VirtKey : VirtKey + 32));
    }
    if (ctrl) {
        if (VirtKey == VK_BACK) return u"\b";
        if (VirtKey == VK_RETURN) return u"\r";
        return {};
    }
    // A shifted digit falls through to the switch and ends up without text. Type sends characters
    // such as '!' with their text.
    if (VirtKey >= '0' && VirtKey <= '9' && !shift) return std::u16string(1, static_cast<char16_t>(VirtKey));
    switch (VirtKey) {
        case VK_SPACE:
            return u" ";
        case VK_BACK:
            return u"\b";
        case VK_TAB:
            return shift ? u"" : u"\t";
        case VK_RETURN:
            return u"\r";
        case VK_ESCAPE:
            return u"\x1b";
        case VK_DELETE:
            return u"\x7f";
        default:
            return {};
    }
}

// Null when the handle has no record, which the callers take to mean that there is no window to
// send to.
QWidget* WidgetOf(HWND wnd) {
    auto* r = FindRecord(wnd);
    return r ? r->Widget.data() : nullptr;
}
}  // namespace

// The event goes to the window that GetFocus names, not to the one Qt regards as focused.
// sendEvent delivers it before returning; messages posted by its handlers wait until the caller
// runs them.
void TFormDriver::SendKey(bool Down, int VirtKey, TShiftState Shift, const std::u16string& Text) {
    HWND target = GetFocus();
    QWidget* w = WidgetOf(target);
    if (!w) {
        ADD_FAILURE() << "a key was typed while no window had the focus";
        return;
    }
    int qtKey = VirtualKeyToQtKey(VirtKey);
    Qt::KeyboardModifiers m = Mods(Shift);
    // The keypad modifier is what lets the receiver tell a keypad 7 from the 7 of the top row, as
    // both carry the same Qt key.
    if (int k = KeypadQtKey(VirtKey)) {
        qtKey = k;
        m |= Qt::KeypadModifier;
    }
    // Qt reports Shift+Tab as a key of its own, so a plain Key_Tab with the Shift modifier would
    // not look like real input.
    if (VirtKey == VK_TAB && (Shift & ssShift)) qtKey = Qt::Key_Backtab;
    if (qtKey == 0) qtKey = VirtKey;
    QKeyEvent e(Down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, m, QString::fromStdU16String(Text));
    QCoreApplication::sendEvent(w, &e);
    NoteInputKey(VirtKey, Down);  // the key is down (or up) even when no window took the event
}

void TFormDriver::KeyDown(int VirtKey, TShiftState Shift) {
    SendKey(true, VirtKey, Shift, ServerKeyText(VirtKey, Shift));
    RunPending();
}

void TFormDriver::ServerKey(int QtKey, uint32_t QtModifiers, const std::u16string& Text) {
    for (bool down : {true, false}) {
        // The focus is looked up again for the release because the press may have moved it. A
        // press that leaves no window focused therefore fails the test at the release.
        QWidget* w = WidgetOf(GetFocus());
        if (!w) {
            ADD_FAILURE() << "a key was typed while no window had the focus";
            return;
        }
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, QtKey,
                    Qt::KeyboardModifiers::fromInt(static_cast<int>(QtModifiers)),
                    down ? QString::fromStdU16String(Text) : QString());
        QCoreApplication::sendEvent(w, &e);
        RunPending();
    }
}

void TFormDriver::KeyUp(int VirtKey, TShiftState Shift) {
    SendKey(false, VirtKey, Shift, u"");
    RunPending();
}

// The release follows the focus too: if the press closes the window and nothing else gets the
// focus, SendKey reports a failure.
void TFormDriver::Key(int VirtKey, TShiftState Shift) {
    KeyDown(VirtKey, Shift);
    KeyUp(VirtKey, Shift);
}

void TFormDriver::Type(const std::string& Text) {
    TypeKeys(Text, true);
}

void TFormDriver::TypeAhead(const std::string& Text) {
    TypeKeys(Text, false);
    RunPending();
}

// Each byte is one character. RunEach decides whether messages run after each press and release,
// or are left waiting for the caller, which is how TypeAhead piles keys up.
void TFormDriver::TypeKeys(const std::string& Text, bool RunEach) {
    // Reading the bytes as unsigned keeps those from 0x80 up positive.
    for (unsigned char c : Text) {
        std::u16string u = AnsiToUtf16(std::string(1, static_cast<char>(c)));
        int vk = 0;
        TShiftState shift = 0;
        int qtKey = 0;
        if (c >= 'a' && c <= 'z') {
            // Small letters share the virtual key of their capital: 'a' (97) - 32 = 'A' (65).
            vk = c - 32;
        } else if (c >= 'A' && c <= 'Z') {
            vk = c;
            shift = ssShift;
        } else if (c >= '0' && c <= '9') {
            vk = c;
        } else if (c == ' ') {
            vk = VK_SPACE;
        } else {
            // A key of its own on some keyboard: the Qt key is the (upper-case) character.
            qtKey = QChar(u[0]).toUpper().unicode();
            vk = QtKeyToVirtualKey(qtKey, false).VirtKey;
        }
        // Looked up for each character, so when a key moves the focus the rest of the text goes to
        // the new window.
        HWND target = GetFocus();
        QWidget* w = WidgetOf(target);
        if (!w) {
            ADD_FAILURE() << "text was typed while no window had the focus";
            return;
        }
        if (!qtKey) qtKey = VirtualKeyToQtKey(vk);
        QString text = QString::fromStdU16String(u);
        QKeyEvent down(QEvent::KeyPress, qtKey, Mods(shift), text);
        QCoreApplication::sendEvent(w, &down);
        if (RunEach) RunPending();
        QKeyEvent up(QEvent::KeyRelease, qtKey, Mods(shift), QString());
        // With no window focused after the press, the release is dropped quietly; a following
        // character would then report the failure.
        if (QWidget* w2 = WidgetOf(GetFocus())) QCoreApplication::sendEvent(w2, &up);
        if (RunEach) RunPending();
    }
}

void TFormDriver::KeyTo(TWinControl& Control, int VirtKey, TShiftState Shift) {
    Control.SetFocus();
    // Messages caused by the focus change are run first, so the key meets a control that has
    // finished taking the focus.
    RunPending();
    Key(VirtKey, Shift);
}

// Only windowed controls have a widget, so a point on a windowless one is moved into its parent's
// client area: (3, 4) on a control at Left 10, Top 5 becomes (13, 9). The client offset is then
// added to get widget coordinates.
void TFormDriver::SendMouse(TControl& Control, int Type, int X, int Y, TMouseButton Button, TShiftState Shift,
                            bool Held) {
    TWinControl* window = dynamic_cast<TWinControl*>(&Control);
    int x = X, y = Y;
    if (!window) {
        window = Control.Parent();
        x += Control.Left();
        y += Control.Top();
    }
    if (!window) {
        ADD_FAILURE() << "a windowless control without a parent cannot be clicked";
        return;
    }
    QWidget* w = WidgetOf(window->Handle());
    auto* r = FindRecord(window->Handle());
    if (!w || !r) return;
    QPoint o = ClientOffset(*r);  // a negative Y reaches the band above the client area (menu bar)
    QPointF local(x + o.x(), y + o.y());
    Qt::MouseButton qb = Button == TMouseButton::mbRight    ? Qt::RightButton
                         : Button == TMouseButton::mbMiddle ? Qt::MiddleButton
                                                            : Qt::LeftButton;
    QEvent::Type t = static_cast<QEvent::Type>(Type);
    // Qt lists the buttons still down apart from the one that caused the event, so a release names
    // its button but does not hold it. This must be worked out before the next line clears qb for
    // moves, or a drag would look like a move with no button down.
    Qt::MouseButtons held = Held ? Qt::MouseButtons(qb) : Qt::NoButton;
    if (t == QEvent::MouseMove) qb = Qt::NoButton;
    TPoint screen = window->ClientToScreen(TPoint{x, y});
    QMouseEvent e(t, local, QPointF(screen.X, screen.Y), qb, held, Mods(Shift));
    // The button is down (or up) whichever window takes the press: a disabled one does not.
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::MouseButtonRelease)
        NoteInputKey(Button == TMouseButton::mbRight    ? VK_RBUTTON
                     : Button == TMouseButton::mbMiddle ? VK_MBUTTON
                                                        : VK_LBUTTON,
                     t != QEvent::MouseButtonRelease);
    QCoreApplication::sendEvent(w, &e);
    RunPending();
}

void TFormDriver::Click(TControl& Control, int X, int Y, TMouseButton Button, TShiftState Shift) {
    // X alone selects the centre, and Y is then replaced as well. With X at 0 or more, a negative
    // Y is kept and can reach the menu bar.
    if (X < 0) {
        X = Control.ClientWidth() / 2;
        Y = Control.ClientHeight() / 2;
    }
    MouseDown(Control, X, Y, Button, Shift);
    MouseUp(Control, X, Y, Button, Shift);
}

void TFormDriver::DoubleClick(TControl& Control, int X, int Y) {
    // The centre is fixed before the first click, so both clicks hit the same point even if the
    // first one resizes the control.
    if (X < 0) {
        X = Control.ClientWidth() / 2;
        Y = Control.ClientHeight() / 2;
    }
    Click(Control, X, Y);
    // Qt delivers the second press of a double click as MouseButtonDblClick, making the sequence
    // press, release, double click, release.
    SendMouse(Control, QEvent::MouseButtonDblClick, X, Y, TMouseButton::mbLeft, 0, true);
    MouseUp(Control, X, Y);
}

void TFormDriver::MouseDown(TControl& Control, int X, int Y, TMouseButton Button, TShiftState Shift) {
    SendMouse(Control, QEvent::MouseButtonPress, X, Y, Button, Shift, true);
}

void TFormDriver::MouseUp(TControl& Control, int X, int Y, TMouseButton Button, TShiftState Shift) {
    SendMouse(Control, QEvent::MouseButtonRelease, X, Y, Button, Shift, false);
}

void TFormDriver::MouseMove(TControl& Control, int X, int Y, TShiftState Shift) {
    // The button state comes from what SendMouse noted earlier, so a move after MouseDown counts
    // as a drag until MouseUp. Only the left button is considered.
    bool held = GetAsyncKeyState(VK_LBUTTON) < 0;
    SendMouse(Control, QEvent::MouseMove, X, Y, TMouseButton::mbLeft, Shift, held);
}

void TFormDriver::MouseLeave(TControl& Control) {
    TWinControl* window = dynamic_cast<TWinControl*>(&Control);
    if (!window) window = Control.Parent();
    if (!window) return;
    if (QWidget* w = WidgetOf(window->Handle())) {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(w, &e);
    }
    RunPending();
}

void TFormDriver::Wheel(TControl& Control, int Delta, TShiftState Shift) {
    TWinControl* window = dynamic_cast<TWinControl*>(&Control);
    if (!window) window = Control.Parent();
    QWidget* w = window ? WidgetOf(window->Handle()) : nullptr;
    if (!w) return;
    // The wheel turns over the middle of the whole widget. Delta is passed on as Qt's vertical
    // angle, where one usual notch is 120.
    QPointF p(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(p, w->mapToGlobal(p), QPoint(), QPoint(0, Delta), Qt::NoButton, Mods(Shift),
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
    RunPending();
}

void TFormDriver::ScrollBar(TWinControl& Control, int Bar, int Code) {
    auto* r = FindRecord(Control.Handle());
    // Bar picks one of the window's two scroll bars, and it must exist at the moment of the call.
    if (!r || Bar < 0 || Bar > 1 || !r->Bars[Bar].Bar) {
        ADD_FAILURE() << "the window shows no such scroll bar";
        return;
    }
    QAbstractSlider::SliderAction a = QAbstractSlider::SliderNoAction;
    switch (Code) {
        case SB_LINEUP:
            a = QAbstractSlider::SliderSingleStepSub;
            break;
        case SB_LINEDOWN:
            a = QAbstractSlider::SliderSingleStepAdd;
            break;
        case SB_PAGEUP:
            a = QAbstractSlider::SliderPageStepSub;
            break;
        case SB_PAGEDOWN:
            a = QAbstractSlider::SliderPageStepAdd;
            break;
        case SB_TOP:
            a = QAbstractSlider::SliderToMinimum;
            break;
        case SB_BOTTOM:
            a = QAbstractSlider::SliderToMaximum;
            break;
        default:
            break;
    }
    // Triggering the action lets Qt work out the new position from the bar's own steps and range.
    // A Code not listed above leaves the position as it is.
    r->Bars[Bar].Bar->triggerAction(a);
    RunPending();
}

TCursor TFormDriver::CursorShown(TWinControl& Control) {
    QWidget* w = WidgetOf(Control.Handle());
    if (!w) return crNone;
    Qt::CursorShape shape = w->cursor().shape();
    // A custom cursor of the screen: the index it was applied under.
    if (shape == Qt::BitmapCursor) return AppliedCursor(w);
    // Standard cursors have indexes running down from crDefault to crSizeAll. Where several map to
    // one Qt shape, the one nearest crDefault is returned.
    for (TCursor c = crDefault; c >= crSizeAll; --c)
        if (ToQtCursor(c) == shape) return c;
    return crNone;
}

bool TFormDriver::Grab(TWinControl& Control, const std::string& PngPath) {
    RunPending();
    QWidget* w = WidgetOf(Control.Handle());
    if (!w) return false;
    return w->grab().save(QString::fromStdString(PngPath), "PNG");
}

bool TFormDriver::GrabScreen(const TRect& Area, const std::string& PngPath) {
    RunPending();
    // A picture without width or height would be a null image that cannot be painted or saved,
    // hence the minimum of one pixel each way.
    QImage shot(std::max(Area.Width(), 1), std::max(Area.Height(), 1), QImage::Format_RGB32);
    shot.fill(QColor(0, 128, 128));
    QPainter p(&shot);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) p.drawPixmap(w->x() - Area.Left, w->y() - Area.Top, w->grab());
    // Painting has to end before the image is saved.
    p.end();
    return shot.save(QString::fromStdString(PngPath), "PNG");
}

uint32_t TFormDriver::PixelAt(TWinControl& Control, int X, int Y) {
    RunPending();
    auto* r = FindRecord(Control.Handle());
    // Backing is read in client coordinates, so no offset is added here. Colours leave the top
    // byte zero, so 0xFFFFFFFF cannot be mistaken for one.
    if (!r || !r->Backing.valid(X, Y)) return 0xFFFFFFFF;
    QRgb c = r->Backing.pixel(X, Y);
    return static_cast<uint32_t>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16));
}

uint32_t TFormDriver::ShownPixelAt(TWinControl& Control, int X, int Y) {
    RunPending();
    auto* r = FindRecord(Control.Handle());
    QWidget* w = WidgetOf(Control.Handle());
    if (!r || !w) return 0xFFFFFFFF;
    QImage shot = w->grab().toImage();
    // The grabbed picture covers the whole widget, so the client point has to be shifted by the
    // client offset.
    QPoint p = QPoint(X, Y) + ClientOffset(*r);
    if (!shot.valid(p)) return 0xFFFFFFFF;
    QRgb c = shot.pixel(p);
    return static_cast<uint32_t>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16));
}

// Colours come row by row: a client area of 100 by 24 with Step 10 gives 10 across and 3 down, 30
// in all. Points outside the picture are skipped, which makes the result shorter.
std::vector<uint32_t> TFormDriver::ScreenPixels(TWinControl& Control, int Step) {
    auto* r = FindRecord(Control.Handle());
    QWidget* w = WidgetOf(Control.Handle());
    if (!r || !w || !w->isVisible() || Step <= 0) return {};
    QWidget* top = w->window();
    QScreen* screen = top->screen();
    if (!screen) return {};
    const QImage shot = screen->grabWindow(top->winId()).toImage();
    if (shot.isNull()) return {};
    std::vector<uint32_t> out;
    const QPoint origin = w->mapTo(top, ClientOffset(*r));
    const TRect client = ClientRectOf(*r);
    for (int y = 0; y < client.Height(); y += Step)
        for (int x = 0; x < client.Width(); x += Step) {
            // The picture is in device pixels: at a ratio of 2 the point (10, 4) is read at (20,
            // 8).
            const QPoint p = (origin + QPoint(x, y)) * shot.devicePixelRatio();
            if (!shot.valid(p)) continue;
            const QRgb c = shot.pixel(p);
            out.push_back(static_cast<uint32_t>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16)));
        }
    return out;
}

void TFormDriver::Answer(int Result) {
    // An empty Act marks a plain result. Forms and message boxes share this queue, so answers must
    // be queued in the order the two appear.
    FAnswers.push_back(TAnswer{Result, {}});
}

void TFormDriver::AnswerWith(std::function<void(TCustomForm&)> Act, TModalResult Fallback) {
    FAnswers.push_back(TAnswer{Fallback, std::move(Act)});
}

void TFormDriver::FormShownModal(TCustomForm& Form) {
    Shown.push_back(TShown{"form", Form.ClassName(), Form.Caption(), "", 0, 0});
    // An index is kept instead of a reference because Act may show more windows, and the growing
    // vector could then move its entries.
    size_t index = Shown.size() - 1;
    if (auto* m = dynamic_cast<TMessageForm*>(&Form)) {
        Shown[index].Kind = "message";
        Shown[index].Text = m->Message();
        Shown[index].DlgType = m->DlgType();
        Shown[index].Buttons = m->Buttons().Bits();
    }
    if (FAnswers.empty()) {
        if (Strict)
            ADD_FAILURE() << "modal form " << Form.ClassName() << " \"" << Form.Caption()
                          << "\" was not answered";
        Form.SetModalResult(mrCancel);
        Shown[index].Answer = mrCancel;
        return;
    }
    // Taken off the queue before Act runs, so a form opened by Act gets the next answer and not
    // this one again.
    TAnswer a = std::move(FAnswers.front());
    FAnswers.pop_front();
    if (!a.Act) {
        Form.SetModalResult(a.Result);
        Shown[index].Answer = a.Result;
        return;
    }
    // A form closed by its own action may leave its fallback behind, and a later form can be
    // created at the same address; the stale entry must not apply to it.
    std::erase_if(FFallbacks, [&](const auto& f) { return f.first == &Form; });
    FFallbacks.emplace_back(&Form, a.Result);
    RunPending();
    a.Act(Form);
    // This is still mrNone if Act left the form open; ModalIdle then overwrites it with the result
    // that closes the form.
    Shown[index].Answer = Form.ModalResult();
}

// Supplies the result for a form still open after its answer. The fallback is used up here; one of
// mrNone counts as none at all, which fails a strict test and cancels the form.
TModalResult TFormDriver::ModalIdle(TCustomForm& Form) {
    TModalResult fallback = mrNone;
    for (auto it = FFallbacks.begin(); it != FFallbacks.end(); ++it)
        if (it->first == &Form) {
            fallback = it->second;
            FFallbacks.erase(it);
            break;
        }
    if (fallback == mrNone) {
        if (Strict) ADD_FAILURE() << "modal form " << Form.ClassName() << " stayed open after its answer";
        fallback = mrCancel;
    }
    // Shown holds no form pointers, so the newest entry of the same class is taken to be this
    // form.
    for (auto it = Shown.rbegin(); it != Shown.rend(); ++it)
        if ((it->Kind == "form" || it->Kind == "message") && it->ClassName == Form.ClassName()) {
            it->Answer = fallback;
            break;
        }
    return fallback;
}

int TFormDriver::MessageBoxShown(const TMessageBoxRequest& Request) {
    TShown s{"message", "", Request.Caption, Request.Text, Request.Flags, 0};
    // An action needs a form to work on, so an AnswerWith entry at the front stays queued for the
    // next form and the box counts as unanswered.
    if (FAnswers.empty() || FAnswers.front().Act) {
        if (Strict) ADD_FAILURE() << "message box \"" << Request.Text << "\" was not answered";
        // The low four bits of the flags hold the button set. MB_OKCANCEL with MB_ICONQUESTION is
        // 0x21, which masks to 1 and so gives IDCANCEL.
        s.Answer = (Request.Flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
    } else {
        s.Answer = FAnswers.front().Result;
        FAnswers.pop_front();
    }
    Shown.push_back(s);
    return s.Answer;
}

}  // namespace framework

// The font configuration library keeps caches for the life of the process; they are not leaks of
// ours. Linked into every test program that uses the driver.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker finds this function by its exact name, so it needs C linkage. Each line of
    // the string names a library whose leaks are left out of the report.
    return "leak:libfontconfig.so\nleak:libQt6Gui.so\n";
}

namespace framework {

void TFormDriver::DragOver(TWinControl& Control, int X, int Y) {
    // The handle is taken now, not when the drag gets to the step, so the control's window must
    // stay the same until then.
    FDragSteps.push_back({TDragStep::Move, Control.Handle(), {X, Y}});
}

void TFormDriver::DragDrop(TWinControl& Control, int X, int Y) {
    FDragSteps.push_back({TDragStep::Release, Control.Handle(), {X, Y}});
}

void TFormDriver::DragEscape() {
    FDragSteps.push_back({TDragStep::Escape, 0, {}});
}

void TFormDriver::DragStart(TControl& Control, int X, int Y) {
    MouseDown(Control, X, Y);
    // One pixel beyond the drag distance on both axes. No MouseUp is sent, so the button stays
    // down for the drag, and the steps should already be queued when this is called.
    MouseMove(Control, X + GetSystemMetrics(SM_CXDRAG) + 1, Y + GetSystemMetrics(SM_CYDRAG) + 1, ssLeft);
}

}  // namespace framework
