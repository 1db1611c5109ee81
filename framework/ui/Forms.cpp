/*
 * Runs the windows of an application: it builds forms on Qt widgets, moves the focus between their
 * controls, shows them modally, pumps messages and reports errors. Messages for a form arrive in
 * TCustomForm::Dispatch, which turns visibility, activation, closing and dialog keys into calls of
 * the form's other methods. Forms enter themselves in Screen when built and leave it when
 * destroyed, and Application delivers the messages for both the main loop and the loop inside
 * ShowModal. Both singletons must exist before a form is built, because the form constructor
 * registers with Screen.
 */
#include "framework/ui/Forms.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <utility>

#include "framework/core/Thread.h"
#include "framework/core/UiHooks.h"
#include "framework/stdctrls/Menus.h"
#include "framework/ui/DataModule.h"
#include "framework/ui/ModalSetup.h"
#include "framework/ui/Resources.h"
#include "framework/ui/WindowsImpl.h"

namespace framework {

namespace {
// When set, it answers in place of the user: message boxes go to it, and ShowModal asks it for a
// result once nothing is pending. The pointer is borrowed and not deleted here.
TModalAnswerer* gAnswerer = nullptr;

// Keyboard messages first go to the control as CN_ notifications: the dialog keys, default and
// cancel buttons and accelerators are handled there, and a handled key goes no further.
bool FilterKeyMessage(TMessage& M, HWND Wnd) {
    if ((M.Msg == WM_KEYDOWN || M.Msg == WM_SYSKEYDOWN) && Application) Application->CancelHint();
    // The menus get their turn before the switch, so they also see messages that the switch turns
    // away.
    if (MenuKeyFilter(M, Wnd)) return true;
    UINT cn = 0;
    switch (M.Msg) {
        case WM_KEYDOWN:
            cn = CN_KEYDOWN;
            break;
        case WM_SYSKEYDOWN:
            cn = CN_SYSKEYDOWN;
            break;
        case WM_KEYUP:
            cn = CN_KEYUP;
            break;
        case WM_CHAR:
            cn = CN_CHAR;
            break;
        case WM_SYSCHAR:
            cn = CN_SYSCHAR;
            break;
        // Other messages, WM_SYSKEYUP among them, have no CN_ counterpart here and pass on
        // unhandled.
        default:
            return false;
    }
    TWinControl* c = FindControl(Wnd);
    if (!c) return false;
    return c->Perform(cn, M.WParam, M.LParam) != 0;
}

// Fills the function slots of the layers below, so that they can ask for message pumping, boxes or
// cursors without depending on the forms code. Globals builds it after Application and Screen are
// set, because the callbacks use both.
struct Installer {
    Installer() {
        SetInputFilter(FilterKeyMessage);
        ApplicationHandleException = [](TObject* Sender) { Application->HandleException(Sender); };
        // What the libraries below the user interface ask of it (archive readers, long loops).
        SetMessagePump([] {
            if (Application) Application->ProcessMessages();
        });
        SetMessageBoxHandler([](const std::string& Text, const std::string& Caption, uint32_t Flags) {
            TMessageBoxRequest request;
            request.Text = Text;
            request.Caption = Caption;
            request.Flags = Flags;
            return ShowMessageBox(request);
        });
        // The handler returns the cursor it replaced, so the caller can put it back later.
        SetScreenCursorHandler([](int16_t Cursor) -> int16_t {
            if (!Screen) return crDefault;
            TCursor old = Screen->Cursor();
            Screen->SetCursor(Cursor);
            return old;
        });
        // A thread's step for the main thread wakes an idle message loop (posting to the Qt event
        // queue is safe from any thread); the loop then runs the step through CheckSynchronize.
        SetWakeMainThread([] {
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app, [] {}, Qt::QueuedConnection);
        });
        // HandleException finds its exception through std::current_exception, so the stored one is
        // thrown again and caught here to make it current.
        SetThreadExceptionHandler([](std::exception_ptr Error) {
            try {
                std::rethrow_exception(Error);
            } catch (...) {
                Application->HandleException(Application);
            }
        });
    }
};
}  // namespace

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {
// The two singletons exist from start-up to the end of the process.
struct Globals {
    Globals() {
        Application = new TApplication(nullptr);
        Screen = new TScreen(nullptr);
        static Installer installer;
    }
} gGlobals;
}  // namespace

TCustomForm* GetParentForm(const TControl* Control) {
    return Control ? Control->ParentForm() : nullptr;
}

void SetModalAnswerer(TModalAnswerer* Answerer) {
    gAnswerer = Answerer;
}
TModalAnswerer* ModalAnswerer() {
    return gAnswerer;
}

namespace {
// A function-local static is built on first use, so a presenter can be installed during static
// initialisation of another unit, whatever order the units start in.
TMessageBoxPresenter& MessageBoxPresenter() {
    static TMessageBoxPresenter presenter;
    return presenter;
}
}  // namespace

// Returns the presenter installed before, so that a caller can put it back when done.
TMessageBoxPresenter SetMessageBoxPresenter(TMessageBoxPresenter Presenter) {
    return std::exchange(MessageBoxPresenter(), std::move(Presenter));
}

// Returns an ID constant such as IDYES. The answerer has priority, then an installed presenter; a
// Qt box opens when neither is there, and Qt is not started from here on the first two paths.
int ShowMessageBox(const TMessageBoxRequest& Request) {
    if (gAnswerer) return gAnswerer->MessageBoxShown(Request);
    if (const TMessageBoxPresenter& presenter = MessageBoxPresenter()) return presenter(Request);
    EnsureGuiApplication();
    auto q = [](const std::string& s) { return QString::fromStdU16String(AnsiToUtf16(s)); };
    QMessageBox box;
    box.setWindowTitle(q(Request.Caption));
    box.setText(q(Request.Text));
    // The flags pack separate choices as in Win32: the second hex digit selects the icon, the
    // lowest the buttons. MB_YESNO | MB_ICONQUESTION is 0x24, which gives 0x20 here and 0x04 in
    // the switch below.
    switch (Request.Flags & 0xF0) {
        case MB_ICONSTOP:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    // Pairs a Qt button with the ID reported for it. The order in the list also decides which
    // button counts as the second one for MB_DEFBUTTON2.
    struct B {
        QMessageBox::StandardButton Q;
        int Id;
    };
    std::vector<B> buttons;
    switch (Request.Flags & 0x0F) {
        case MB_OKCANCEL:
            buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = {{QMessageBox::Abort, IDABORT},
                       {QMessageBox::Retry, IDRETRY},
                       {QMessageBox::Ignore, IDIGNORE}};
            break;
        case MB_YESNOCANCEL:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_YESNO:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
            break;
        case MB_RETRYCANCEL:
            buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        default:
            buttons = {{QMessageBox::Ok, IDOK}};
            break;
    }
    QMessageBox::StandardButtons set;
    for (auto& b : buttons) set |= b.Q;
    box.setStandardButtons(set);
    // The size test matters for a box with OK alone, which has no second button to make the
    // default.
    if ((Request.Flags & MB_DEFBUTTON2) && buttons.size() > 1) box.setDefaultButton(buttons[1].Q);
    auto result = box.exec();
    for (auto& b : buttons)
        if (b.Q == result) return b.Id;
    // Reached when Qt reports a result that matches none of the buttons offered.
    return IDCANCEL;
}

// ---------------------------------------------------------------------------------------------
// TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
    Loading();  // until AfterConstruction: components being set up in code
    // The fields are set directly, so the side effects of the setters do not run for a form still
    // under construction.
    FVisible = false;
    FColor = clBtnFace;
    ControlStyle |= csAcceptsControls;
    FWidth = 320;
    FHeight = 240;
    // Screen also signs up for the form's free notification here, which is how OnDestroy can fire
    // before destruction begins.
    Screen->AddForm(this);
}

TCustomForm::~TCustomForm() {
    DoDestroy();  // only when freed without Free (the notification did it otherwise)
    if (FModal) FModalResult = mrCancel;
    // Both hold plain pointers to the form, Screen in its list and as the active form, Application
    // as the main form. They have to be cleared before the memory goes.
    Screen->RemoveForm(this);
    Application->ForgetForm(this);
}

// Runs an event whose failure must not stop its caller: the exception is reported through
// Application and the caller carries on. A throwing OnCreate or OnDestroy therefore does not break
// off construction or destruction. DoShow, DoHide and DoClose call their events directly and let
// exceptions through.
void FireNotifyEvent(const TNotifyEvent& Event, TComponent* Sender) {
    if (!Event) return;
    try {
        Event(Sender);
    } catch (...) {
        Application->HandleException(Sender);
    }
}

namespace {
// Walks the ownership tree depth first, so a component gets Loaded after the components it owns.
// The csLoading test skips those already finished. The count is read again on each pass, which
// takes in components added while the loop runs.
void LoadedTree(TComponent* c) {
    for (int i = 0; i < c->ComponentCount(); ++i) {
        TComponent* child = c->Components(i);
        LoadedTree(child);
        if (child->ComponentState() & csLoading) child->Loaded();
    }
}
}  // namespace

// The root comes last, so its own Loaded can count on the components it owns having had their
// turn.
void FinishLoading(TComponent* Root) {
    LoadedTree(Root);
    if (Root->ComponentState() & csLoading) Root->Loaded();
}

// Screen's notification and the destructor both lead here. The flag goes up before the event, so
// OnDestroy fires once even if its handler brings about another call.
void TCustomForm::DoDestroy() {
    if (FDestroyed) return;
    FDestroyed = true;
    FireNotifyEvent(OnDestroy, this);
}

// Ends the loading phase begun in the constructor, then fires OnCreate. Show and ShowModal call it
// too, so a form whose creator did not is completed before it is first shown. The flag makes later
// calls do nothing.
void TCustomForm::AfterConstruction() {
    if (FCreated) return;
    FCreated = true;
    FinishLoading(this);
    FireNotifyEvent(OnCreate, this);
}

// The form asks its menu for a free notification, and gives up the one from the old menu, so that
// Notification can clear FMenu when the menu is freed. With no window yet, the band is left to
// CreateWnd.
void TCustomForm::SetMenu(TMainMenu* Value) {
    if (FMenu == Value) return;
    if (FMenu) FMenu->RemoveFreeNotification(this);
    FMenu = Value;
    if (FMenu) FMenu->FreeNotification(this);
    if (FHandle) ApplyMenuBand();
}

int TCustomForm::MenuHeight() const {
    return FMenu ? GetSystemMetrics(SM_CYMENU) : 0;
}

// The paint callback keeps the menu pointer as it is now. Code that changes FMenu while a window
// exists must call this again, or the band would go on painting through the old pointer, even
// after that menu was freed.
void TCustomForm::ApplyMenuBand() {
    TMainMenu* menu = FMenu;
    SetTopBand(FHandle, MenuHeight(), [menu](QPainter& p, int w) {
        if (menu) menu->PaintBar(p, w);
    });
}

// The menu band lies above the client area, so the origin moves down by its height: with a band of
// 20, a base origin of (104, 73) becomes (104, 93).
TPoint TCustomForm::ClientOrigin() const {
    TPoint p = TWinControl::ClientOrigin();
    return TPoint{p.X, p.Y + MenuHeight()};
}

bool TCustomForm::IsShortCut(TMessage& Message) {
    bool handled = false;
    // The event has the first say; the menu's shortcuts are tried if it leaves handled false.
    if (OnShortCut) OnShortCut(Message, handled);
    if (!handled && FMenu) handled = FMenu->IsShortCut(Message);
    return handled;
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
    TWinControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FMenu) {
        // Cleared before the band is applied again, so the band gets height 0 and a callback
        // without the pointer to the dying menu.
        FMenu = nullptr;
        if (FHandle) ApplyMenuBand();
    }
}

void TCustomForm::Loaded() {
    TWinControl::Loaded();
    Realign();
}

// Gives the border width and caption height that the outer bounds include. Tool windows use the
// small caption and resizable styles the sizing frame; the default branch serves bsSingle and
// bsDialog.
void TCustomForm::FrameSize(int& Frame, int& Caption) const {
    switch (FBorderStyle) {
        case bsNone:
            Frame = 0;
            Caption = 0;
            return;
        case bsSizeable:
            Frame = GetSystemMetrics(SM_CXFRAME);
            Caption = GetSystemMetrics(SM_CYCAPTION);
            return;
        case bsSizeToolWin:
            Frame = GetSystemMetrics(SM_CXFRAME);
            Caption = GetSystemMetrics(SM_CYSMCAPTION);
            return;
        case bsToolWindow:
            Frame = GetSystemMetrics(SM_CXDLGFRAME);
            Caption = GetSystemMetrics(SM_CYSMCAPTION);
            return;
        default:
            Frame = GetSystemMetrics(SM_CXDLGFRAME);
            Caption = GetSystemMetrics(SM_CYCAPTION);
            return;
    }
}

// The bounds include frame and caption, while the Qt widget is placed without them. A form at
// (100, 50) of 320 by 240, with a frame of 4 and a caption of 19, gives left 104, top 73, right
// 416, bottom 286, which is 312 by 213.
TRect TCustomForm::WindowRectForBounds() const {
    int f = 0, cap = 0;
    FrameSize(f, cap);
    return TRect{FLeft + f, FTop + f + cap, FLeft + FWidth - f, FTop + FHeight - f};
}

TRect TCustomForm::ClientRect() const {
    if (FHandle) return TWinControl::ClientRect();
    // Without a window the size is worked out from the bounds. An inner area of 312 by 213 with a
    // menu of 20 leaves 312 by 193; a form smaller than its frame gives 0, not a negative size.
    TRect r = WindowRectForBounds();
    return TRect{0, 0, std::max(r.Width(), 0), std::max(r.Height() - MenuHeight(), 0)};
}

void TCustomForm::CreateParams(TCreateParams& P) {
    TWinControl::CreateParams(P);
    // The frame bits from the base class are cleared first, so that the border style alone decides
    // them. A form is a top-level window, hence no WS_CHILD.
    P.Style &= ~(WS_CHILD | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME);
    P.Style |= WS_CLIPCHILDREN;
    switch (FBorderStyle) {
        case bsNone:
            P.Style |= WS_POPUP;
            break;
        case bsSingle:
        case bsToolWindow:
            P.Style |= WS_CAPTION | WS_BORDER;
            break;
        case bsSizeable:
        case bsSizeToolWin:
            P.Style |= WS_CAPTION | WS_THICKFRAME;
            break;
        case bsDialog:
            P.Style |= WS_POPUP | WS_CAPTION;
            P.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
            break;
    }
    if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) P.ExStyle |= WS_EX_TOOLWINDOW;
    if (FBorderStyle != bsNone) {
        if (FBorderIcons & biSystemMenu) P.Style |= WS_SYSMENU;
        // Dialogs get no minimise or maximise box, even when the border icons ask for one.
        if ((FBorderIcons & biMinimize) && FBorderStyle != bsDialog) P.Style |= WS_MINIMIZEBOX;
        if ((FBorderIcons & biMaximize) && FBorderStyle != bsDialog) P.Style |= WS_MAXIMIZEBOX;
        if (FBorderIcons & biHelp) P.ExStyle |= WS_EX_CONTEXTHELP;
    }
    if (FFormStyle == fsStayOnTop) P.ExStyle |= WS_EX_TOPMOST;
    // The window is created hidden; the CM_VISIBLECHANGED branch shows it once position and OnShow
    // are done.
    P.Style &= ~WS_VISIBLE;
}

void TCustomForm::CreateWnd() {
    TWinControl::CreateWnd();
    auto* r = FindRecord(FHandle);
    if (!r || !r->Widget) return;
    QWidget* w = r->Widget;
    // The Qt flags mirror the choices made in CreateParams, so a change to a border style or icon
    // has to be made in both places.
    Qt::WindowFlags f = Qt::Window;
    if (FBorderStyle == bsNone) f |= Qt::FramelessWindowHint;
    // Qt::Dialog and Qt::Tool are window types, so these lines replace the flags instead of adding
    // to them. They must stay ahead of the hints below, which would otherwise be lost.
    if (FBorderStyle == bsDialog) f = Qt::Dialog;
    if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) f = Qt::Tool;
    if (FBorderStyle != bsNone) {
        // CustomizeWindowHint turns off Qt's default title bar hints, so the buttons follow the
        // border icons.
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (FBorderIcons & biSystemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (FBorderIcons & biMinimize && FBorderStyle != bsDialog) f |= Qt::WindowMinimizeButtonHint;
        if (FBorderIcons & biMaximize && FBorderStyle != bsDialog) f |= Qt::WindowMaximizeButtonHint;
        if (FBorderIcons & biHelp) f |= Qt::WindowContextHelpButtonHint;
    }
    if (FFormStyle == fsStayOnTop) f |= Qt::WindowStaysOnTopHint;
    w->setWindowFlags(f);
    TRect wr = WindowRectForBounds();
    w->setGeometry(wr.Left, wr.Top, wr.Width(), wr.Height());
    // Fixing the size keeps the user from resizing a form whose style has no sizing border.
    if (FBorderStyle != bsSizeable && FBorderStyle != bsSizeToolWin) w->setFixedSize(wr.Width(), wr.Height());
    SetWindowTitle(FHandle, FText);
    if (FMenu) ApplyMenuBand();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle Value) {
    if (Value == FBorderStyle) return;
    // Measured under the old style and applied under the new one, so the contents keep their room
    // and the outer bounds change with the frame. It must come before the assignment, because
    // without a window ClientRect is worked out from the border style.
    TRect client = ClientRect();
    FBorderStyle = Value;
    SetClientSize(client.Width(), client.Height());
    RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons Value) {
    if (Value == FBorderIcons) return;
    FBorderIcons = Value;
    // Border icons take effect when a window is created, so an existing window has to be built
    // again.
    RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle Value) {
    if (Value == FFormStyle) return;
    FFormStyle = Value;
    RecreateWnd();
}

void TCustomForm::SetWindowState(TWindowState Value) {
    if (Value == FWindowState) return;
    TWindowState old = FWindowState;
    // Recorded just on the way out of wsNormal. Going from maximised to minimised must not
    // overwrite the normal bounds with the maximised ones.
    if (old == wsNormal) FNormalBounds = BoundsRect();
    // Going from wsMaximized to wsMinimized sets this, and SC_RESTORE then returns to wsMaximized
    // instead of wsNormal. Any other change of state clears it.
    FRestoreToMaximized = Value == wsMinimized && old == wsMaximized;
    FWindowState = Value;
    // Back to normal: the bounds kept from before (the window's frame may have changed them).
    if (Value == wsNormal && BoundsRect() != FNormalBounds) SetBoundsRect(FNormalBounds);
    // A hidden form just keeps the state, which is applied when the form is shown.
    if (!FHandle || !FVisible) return;
    if (auto* r = FindRecord(FHandle); r && r->Widget) {
        if (Value == wsMaximized)
            r->Widget->showMaximized();
        else if (Value == wsMinimized)
            r->Widget->showMinimized();
        else
            r->Widget->showNormal();
    }
}

void TCustomForm::SetActiveControl(TWinControl* Control) {
    if (Control == FActiveControl) return;
    if (Control && (Control == this || !ContainsControl(Control) || Control->ParentForm() != this))
        throw EInvalidOperation("Invalid control for the active control");
    // On a shown and loaded form the control must be able to take the focus now, and gets it if
    // the form is active. Otherwise the choice is just stored; SetWindowFocus tests it later and
    // looks for another control if it cannot be focused.
    if (Control && FVisible && FHandle && !(ComponentState() & csLoading)) {
        if (!Control->CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
        FActiveControl = Control;
        if (FActive) ::framework::SetFocus(Control->Handle());
        return;
    }
    FActiveControl = Control;
}

// Unlike SetActiveControl, this moves the focus even when the form is not active, and throws for
// an unfocusable control even on a hidden form. Control must not be null and has to belong to this
// form.
void TCustomForm::FocusControl(TWinControl* Control) {
    if (!Control->CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    FActiveControl = Control;
    if (FVisible && FHandle) ::framework::SetFocus(Control->Handle());
}

// Records where the focus went and tells the controls on the way. When it moves from Edit1 in
// Panel1 to Edit2 in Panel2, CM_EXIT goes to Edit1 and Panel1, then CM_ENTER to Panel2 and Edit2.
// A container holding both gets neither, nor does the form. Returns false when a handler moved the
// focus elsewhere.
bool TCustomForm::SetFocusedControl(TWinControl* Control) {
    if (FFocusedControl == Control) {
        FActiveControl = Control;
        return true;
    }
    Screen->SetActiveForm(this);
    TWinControl* old = FFocusedControl;
    FFocusedControl = Control;
    // The form's own window can hold the focus, but the form is not stored as its own active
    // control.
    if (Control != this) FActiveControl = Control;
    // Exits go up from the control left to the common parent, enters down to the new control.
    std::vector<TWinControl*> exits, enters;
    for (TWinControl* c = old; c && !(Control && c->ContainsControl(Control)); c = c->Parent())
        exits.push_back(c);
    for (TWinControl* c = Control; c && !(old && c->ContainsControl(old)); c = c->Parent())
        enters.push_back(c);
    for (TWinControl* c : exits)
        if (c != this) c->Perform(CM_EXIT, 0, 0);
    // The list was gathered from the new control upwards, so it is walked backwards to enter the
    // outermost container first.
    for (auto it = enters.rbegin(); it != enters.rend(); ++it)
        if (*it != this) (*it)->Perform(CM_ENTER, 0, 0);
    // An exit or enter handler may have moved the focus and run this method again from within. The
    // outer call then stays silent, as its control is no longer the focused one.
    if (FFocusedControl == Control) {
        TMessage m{CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(Control), 0};
        Broadcast(m);
    }
    return FFocusedControl == Control;
}

void TCustomForm::DefocusControl(TWinControl* Control, bool Removing) {
    // The control is going away, so the record moves up to its parent and does not keep pointing
    // into the removed subtree.
    if (Removing && Control->ContainsControl(FFocusedControl)) FFocusedControl = Control->Parent();
    if (Control->ContainsControl(FActiveControl)) {
        FActiveControl = nullptr;
        if (FHandle && GetFocus() && !IsWindow(GetFocus())) ::framework::SetFocus(FHandle);
    }
}

// Runs each time the form is about to be shown, so a centring Position also recentres a form that
// was moved before it was hidden. Positions without a case leave the bounds alone.
void TCustomForm::ApplyPosition() {
    // Centres the outer size: a 320 by 240 form in a 1920 by 1080 area at the origin goes to left
    // 800, top 420. A form larger than the area gets a negative offset and sticks out on both
    // sides.
    auto center = [this](TRect area) {
        SetBounds(area.Left + (area.Width() - FWidth) / 2, area.Top + (area.Height() - FHeight) / 2, FWidth,
                  FHeight);
    };
    switch (Position) {
        case poScreenCenter: {
            // The monitor DefaultMonitor names (that of the main or the active form, or the primary).
            TCustomForm* ref = DefaultMonitor == dmMainForm     ? Application->MainForm()
                               : DefaultMonitor == dmActiveForm ? Screen->ActiveForm()
                                                                : nullptr;
            HMONITOR m = ref && ref != this && ref->HandleAllocated()
                             ? MonitorFromWindow(ref->Handle(), MONITOR_DEFAULTTOPRIMARY)
                             : MonitorFromPoint(TPoint{0, 0}, MONITOR_DEFAULTTOPRIMARY);
            TMonitorInfo mi;
            // With dmDesktop, or when the monitor cannot be queried, the form is centred by the
            // size of Screen.
            if (DefaultMonitor != dmDesktop && GetMonitorInfo(m, &mi))
                center(mi.rcMonitor);
            else
                center(Bounds(0, 0, Screen->Width(), Screen->Height()));
            break;
        }
        case poDesktopCenter:
            center(Bounds(0, 0, Screen->Width(), Screen->Height()));
            break;
        case poMainFormCenter:
        case poOwnerFormCenter: {
            // An owner that is not a form gives null and falls back to the main form. With no main
            // form, or when this is the main form, the screen is used.
            TCustomForm* ref = Position == poOwnerFormCenter ? dynamic_cast<TCustomForm*>(Owner()) : nullptr;
            if (!ref) ref = Application->MainForm();
            if (ref && ref != this)
                center(ref->BoundsRect());
            else
                center(Bounds(0, 0, Screen->Width(), Screen->Height()));
            break;
        }
        default:
            break;
    }
}

// Keeps the remembered control if it can still take the focus, else takes what FindNextControl
// offers, and with no candidate focuses the form's own window.
void TCustomForm::SetWindowFocus() {
    if (!FActiveControl || !FActiveControl->CanFocus())
        FActiveControl = FindNextControl(nullptr, true, true, false);
    if (FActiveControl)
        ::framework::SetFocus(FActiveControl->Handle());
    else
        ::framework::SetFocus(FHandle);
}

void TCustomForm::Show() {
    // OnCreate has to come before OnShow, which the change of visibility brings about.
    AfterConstruction();
    SetVisible(true);
    BringToFront();
}

void TCustomForm::DoShow() {
    if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
    if (OnHide) OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& Action) {
    if (OnClose) OnClose(this, Action);
}

bool TCustomForm::CloseQuery() {
    bool can = true;
    if (OnCloseQuery) OnCloseQuery(this, can);
    return can;
}

// CloseQuery and then OnClose can each stop the close, the latter with caNone. A modal form goes
// another way: it just sets mrCancel, and the ShowModal loop asks the same questions through
// CloseModal.
void TCustomForm::Close() {
    if (FModal) {
        FModalResult = mrCancel;
        return;
    }
    if (!CloseQuery()) return;
    TCloseAction action = caHide;
    DoClose(action);
    if (action == caNone) return;
    // Closing the main form ends the application whatever action OnClose chose, short of caNone. A
    // caFree or caMinimize is not carried out for it.
    if (this == Application->MainForm()) {
        Application->MainFormClosed();
        Hide();
        return;
    }
    if (action == caHide)
        Hide();
    else if (action == caMinimize)
        SetWindowState(wsMinimized);
    else if (action == caFree)
        Release();
}

// Called by ShowModal once a result is set. A refusal from CloseQuery or OnClose puts the result
// back to mrNone, which keeps the modal loop going. The other actions are treated alike, as
// ShowModal hides the form itself.
void TCustomForm::CloseModal() {
    TCloseAction action = CloseQuery() ? caHide : caNone;
    if (action != caNone) DoClose(action);
    if (action == caNone) FModalResult = mrNone;
}

// The form is freed when the posted message is delivered, not here, so it can release itself from
// one of its own event handlers without the rest of that handler running on a deleted object.
void TCustomForm::Release() {
    PostMessage(Handle(), CM_RELEASE, 0, 0);
}

namespace {
// Disables every shown and enabled form but Except; answers the windows it disabled.
std::vector<HWND> DisableShownForms(const TCustomForm* Except) {
    std::vector<HWND> disabled;
    for (int i = 0; i < Screen->FormCount(); ++i) {
        TCustomForm* f = Screen->Forms(i);
        if (f == Except || !f->HandleAllocated() || !f->Visible()) continue;
        // Windows already disabled stay out of the answer. If modal form C has disabled A and B
        // and then opens modal form D, D disables just C; when D ends, C is enabled and A and B
        // still wait for C.
        if (IsWindowEnabled(f->Handle())) {
            EnableWindow(f->Handle(), false);
            disabled.push_back(f->Handle());
        }
    }
    return disabled;
}
}  // namespace

// Focus and active window are read in the initialisers, before the body disables anything, since
// disabling can take the focus away. With Only given, that form alone is disabled; otherwise all
// shown and enabled forms are.
TModalSetup::TModalSetup(TCustomForm* Only) : FFocus(GetFocus()), FActive(GetActiveWindow()) {
    if (Only) {
        if (Only->HandleAllocated() && Only->Visible() && IsWindowEnabled(Only->Handle())) {
            EnableWindow(Only->Handle(), false);
            FDisabled.push_back(Only->Handle());
        }
    } else if (Screen) {
        FDisabled = DisableShownForms(nullptr);
    }
}

TModalSetup::~TModalSetup() {
    // A window may have been destroyed while this object lived, so each handle is tested before
    // use.
    for (HWND w : FDisabled)
        if (IsWindow(w)) EnableWindow(w, true);
    // The focus that disabling took away comes back, unless another window was activated meanwhile.
    const HWND active = GetActiveWindow();
    if (!GetFocus() && (!active || active == FActive) && FFocus && IsWindow(FFocus) &&
        IsWindowVisible(FFocus) && IsWindowEnabled(FFocus))
        ::framework::SetFocus(FFocus);
}

// Runs a message loop of its own until a result stands, then hides the form and returns that
// result. The form must be hidden, enabled and not modal already; otherwise it throws before
// anything is changed.
TModalResult TCustomForm::ShowModal() {
    if (FVisible || !FEnabled || FModal) throw EInvalidOperation("Cannot make a visible window modal");
    AfterConstruction();
    // A window holding the mouse capture would keep taking the mouse input meant for the modal
    // form, so it is told to cancel first.
    if (GetCapture()) SendMessage(GetCapture(), WM_CANCELMODE, 0, 0);
    ReleaseCapture();
    FModal = true;
    HWND focusBefore = GetFocus();
    std::vector<HWND> disabled = DisableShownForms(this);
    // Shared by the normal and the exception path, so the other forms do not stay disabled when a
    // handler throws.
    auto restore = [&] {
        for (HWND w : disabled) EnableWindow(w, true);
        FModal = false;
    };
    try {
        // Reset before Show, so that a result set in OnShow is kept and ends the loop.
        FModalResult = mrNone;
        Show();
        if (gAnswerer) gAnswerer->FormShownModal(*this);
        // FModal stays true in here, so the loop is left through the break. A result such as mrOk
        // leads to CloseModal; if that refuses, the result is mrNone again and messages go on
        // being delivered.
        while (FModalResult == mrNone || FModal) {
            if (FModalResult != mrNone) {
                CloseModal();
                if (FModalResult != mrNone) break;
                continue;
            }
            Application->ProcessMessages();
            // A terminating application counts as mrCancel, but does not replace a result that a
            // handler has already set.
            if (Application->Terminated() && FModalResult == mrNone) FModalResult = mrCancel;
            if (FModalResult != mrNone) continue;
            if (gAnswerer) {
                // The answerer is asked when no message or main-thread step is waiting, so it sees
                // the form after its pending work is done.
                if (HasPendingMessages() || SynchronizePending()) continue;
                TModalResult r = gAnswerer->ModalIdle(*this);
                FModalResult = r == mrNone ? mrCancel : r;  // an answerer never leaves a form hanging
                continue;
            }
            WaitForInput(20);
        }
        Hide();
    } catch (...) {
        restore();
        if (FVisible) Hide();
        throw;
    }
    restore();
    if (focusBefore && IsWindow(focusBefore)) ::framework::SetFocus(focusBefore);
    // With no focus to go back to, the window active before the modal one is activated again.
    if (!GetActiveWindow()) ActivateNextTopLevel(0);
    return FModalResult;
}

void TCustomForm::Activate() {
    FActive = true;
    // Screen is told before the event, so an OnActivate handler already finds this form as the
    // active one.
    Screen->SetActiveForm(this);
    if (OnActivate) OnActivate(this);
}

void TCustomForm::Deactivate() {
    FActive = false;
    if (OnDeactivate) OnDeactivate(this);
}

void TCustomForm::Dispatch(TMessage& M) {
    switch (M.Msg) {
        case WM_CLOSE:
            Close();
            return;
        case CM_RELEASE:
            // A form closed while active hands the activation on before it goes.
            if (FHandle && GetActiveWindow() == FHandle) ActivateNextTopLevel(FHandle);
            // This destroys the form, so no member may be touched afterwards.
            Free();
            return;
        case WM_ACTIVATE:
            if (M.WParam) {
                Activate();
                HWND f = GetFocus();
                TWinControl* fc = f ? FindControl(f) : nullptr;
                // A focus already inside the form, as after a click on one of its controls, is
                // left where it is.
                if (!fc || !ContainsControl(fc)) SetWindowFocus();
            } else {
                Deactivate();
            }
            return;
        case CM_VISIBLECHANGED:
            if (FVisible) {
                // The order counts: position, window, OnShow, and the window becomes visible last,
                // so the handler can still change the form before the user sees it.
                ApplyPosition();
                HandleNeeded();
                DoShow();
                if (!FVisible) return;  // OnShow hid it again
                if (FActiveControl == nullptr) FActiveControl = FindNextControl(nullptr, true, true, false);
                ShowWindowRecord(FHandle, true);
                // SetWindowState returns at once for an unchanged state. Putting the field back to
                // wsNormal makes the stored state reach the widget, and also records the present
                // bounds as the normal ones.
                if (FWindowState != wsNormal) {
                    TWindowState s = FWindowState;
                    FWindowState = wsNormal;
                    SetWindowState(s);
                }
                ::framework::SetFocus(0);
                SetWindowFocus();
            } else {
                DoHide();
                if (FHandle) {
                    if (HWND f = GetFocus();
                        f == FHandle || (FindControl(f) && ContainsControl(FindControl(f))))
                        ::framework::SetFocus(0);
                    // Hiding the active window hands the activation on to the window active
                    // before it, which deactivates this form first.
                    ShowWindowRecord(FHandle, false);
                }
                // Handing the activation on may have deactivated the form already and cleared
                // FActive; the test keeps OnDeactivate from firing twice.
                if (FActive) Deactivate();
                if (Screen->ActiveForm() == this) Screen->SetActiveForm(nullptr);
            }
            return;
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of the command internally, so they are masked off:
            // 0xF032 becomes 0xF030, which is SC_MAXIMIZE.
            switch (M.WParam & 0xFFF0) {
                case SC_MINIMIZE:
                    // The main form minimises the whole application, through its window.
                    if (Application && Application->MainForm() == this)
                        SendMessage(Application->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
                    else
                        SetWindowState(wsMinimized);
                    return;
                case SC_MAXIMIZE:
                    SetWindowState(wsMaximized);
                    return;
                case SC_RESTORE:
                    if (Application && Application->MainForm() == this && Application->Minimized())
                        SendMessage(Application->Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
                    else
                        SetWindowState(FWindowState == wsMinimized && FRestoreToMaximized ? wsMaximized
                                                                                          : wsNormal);
                    return;
                case SC_CLOSE:
                    Close();
                    return;
                default:
                    TWinControl::Dispatch(M);
                    return;
            }
        case WM_NCLBUTTONDOWN:
            // The position comes as two signed 16-bit halves of lParam. The casts keep the sign,
            // as needed on a monitor left of the primary one: 0xFFF6 is -10, not 65526.
            if (M.WParam == static_cast<WPARAM>(HTMENU) && FMenu)
                FMenu->BarClick(static_cast<int16_t>(M.LParam & 0xFFFF),
                                static_cast<int16_t>((M.LParam >> 16) & 0xFFFF));
            return;
        case CM_DIALOGCHAR:
            // Alt+letter: the controls' accelerators first, then the menus of the bar.
            TWinControl::Dispatch(M);
            // A control that took the character has set Result, and the menu is then not asked.
            // The Alt test keeps plain letters from opening menus.
            if (M.Result == 0 && FMenu && (KeyDataToShiftState(static_cast<uint32_t>(M.LParam)) & ssAlt) &&
                FMenu->IsAccelerator(static_cast<uint16_t>(M.WParam)))
                M.Result = 1;
            return;
        case WM_NEXTDLGCTL:
            // lParam nonzero: wParam is the window to focus; else wParam 0 the next control in the
            // tab order, nonzero the previous one.
            if (M.LParam) {
                if (TWinControl* c = FindControl(static_cast<HWND>(M.WParam)); c && c->CanFocus())
                    c->SetFocus();
            } else {
                SelectNext(FActiveControl, M.WParam == 0, true);
            }
            return;
        case CM_DIALOGKEY: {
            int key = static_cast<int>(M.WParam);
            // GetKeyState is negative while a key is down, so this is Tab without Ctrl; Ctrl+Tab
            // goes on to the base class. Shift reverses the direction.
            if (key == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
                SelectNext(FActiveControl, GetKeyState(VK_SHIFT) >= 0, true);
                M.Result = 1;
                return;
            }
            // Arrow keys ask the active control's parent for the next control, where Tab asks the
            // form. Right and down go forward, left and up go back. Without an active control the
            // key goes on to the base class.
            if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
                if (FActiveControl && FActiveControl->Parent()) {
                    FActiveControl->Parent()->SelectNext(FActiveControl, key == VK_RIGHT || key == VK_DOWN,
                                                         false);
                    M.Result = 1;
                    return;
                }
            }
            TWinControl::Dispatch(M);
            return;
        }
        case WM_SETFOCUS:
            // The form's own window has the focus: give it to the active control.
            if (FActiveControl && FActiveControl != this && FActiveControl->CanFocus() &&
                FActiveControl->HandleAllocated()) {
                ::framework::SetFocus(FActiveControl->FHandle);
                return;
            }
            // No control can take the focus over, so the form records itself as its holder.
            SetFocusedControl(this);
            return;
        default:
            TWinControl::Dispatch(M);
    }
}

// ---------------------------------------------------------------------------------------------

TCustomFrame::TCustomFrame(TComponent* AOwner) : TWinControl(AOwner) {
    // A frame starts with the size and colour of a form, but does not register with Screen or
    // begin a loading phase of its own.
    ControlStyle |= csAcceptsControls;
    FWidth = 320;
    FHeight = 240;
    FParentColor = true;
    FColor = clBtnFace;
}

// ---------------------------------------------------------------------------------------------
// TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}
TApplication::~TApplication() {
    if (FHandle) DeallocateHWnd(FHandle);
}

// The hidden window is made on first use. It receives the minimise and restore commands that the
// main form passes up, and leaves other messages to the default procedure.
HWND TApplication::Handle() {
    if (!FHandle)
        FHandle = AllocateHWnd([this](TMessage& M) {
            if (M.Msg == WM_SYSCOMMAND && (M.WParam & 0xFFF0) == SC_MINIMIZE)
                Minimize();
            else if (M.Msg == WM_SYSCOMMAND && (M.WParam & 0xFFF0) == SC_RESTORE)
                Restore();
            else
                M.Result = DefWindowProc(FHandle, M.Msg, M.WParam, M.LParam);
        });
    return FHandle;
}

void TApplication::Minimize() {
    if (FMinimized) return;
    FMinimized = true;
    // Every shown form goes down with the application; each keeps its own state for the restore.
    for (int i = 0; Screen && i < Screen->FormCount(); ++i)
        if (TCustomForm* f = Screen->Forms(i); f->Visible() && f->HandleAllocated())
            if (auto* r = FindRecord(f->Handle()); r && r->Widget) r->Widget->showMinimized();
    if (OnMinimize) OnMinimize(this);
}

void TApplication::Restore() {
    if (!FMinimized) return;
    FMinimized = false;
    for (int i = 0; Screen && i < Screen->FormCount(); ++i)
        if (TCustomForm* f = Screen->Forms(i); f->Visible() && f->HandleAllocated())
            if (auto* r = FindRecord(f->Handle()); r && r->Widget) {
                // Minimize acted on the widgets directly and left WindowState alone, so it still
                // tells how the form stood before. A form that was minimised by itself stays
                // minimised.
                if (f->WindowState() == wsMaximized)
                    r->Widget->showMaximized();
                else if (f->WindowState() == wsMinimized)
                    r->Widget->showMinimized();
                else
                    r->Widget->showNormal();
            }
    if (OnRestore) OnRestore(this);
}

void TApplication::Initialize() {
    EnsureGuiApplication();
}

void TApplication::Run() {
    EnsureGuiApplication();
    if (FMainForm && ShowMainForm) FMainForm->Show();
    while (!FTerminated) HandleMessage();
}

// The flag ends Run. The quit request goes out as well and is cleared again by TakeQuitRequest.
void TApplication::Terminate() {
    FTerminated = true;
    PostQuitMessage(0);
}

void TApplication::ResetTerminated() {
    // Both halves are undone, since a quit request left behind would set the flag again at the
    // next pump.
    ClearQuitRequest();
    FTerminated = false;
}

void TApplication::MainFormClosed() {
    Terminate();
}

void TApplication::ForgetForm(TCustomForm* Form) {
    if (FMainForm == Form) FMainForm = nullptr;
}

namespace {
// Delivers pending messages; an exception escaping a handler goes to the error handler and the
// delivery goes on with the next message.
int PumpGuarded(TApplication& app) {
    int total = 0;
    for (;;) {
        try {
            total += ProcessPendingMessages();
            if (CheckSynchronize()) ++total;
            return total;
        } catch (...) {
            // The failed message counts as work done, so HandleMessage does not take the queue for
            // idle. The total serves to tell busy from idle and is not an exact count after an
            // exception.
            ++total;
            app.HandleException(&app);
        }
    }
}
}  // namespace

// Turns a pending quit request into FTerminated and clears it, so that the loops have one flag to
// test.
void TApplication::TakeQuitRequest() {
    if (!QuitRequested()) return;
    ClearQuitRequest();
    FTerminated = true;
}

void TApplication::ProcessMessages() {
    PumpGuarded(*this);
    TakeQuitRequest();
}

void TApplication::HandleMessage() {
    // Zero means that nothing was delivered, so OnIdle runs before the wait. The quit request is
    // taken in between, so that quitting from OnIdle is not held up by waiting for input.
    if (PumpGuarded(*this) == 0) {
        if (OnIdle) OnIdle(this);
        TakeQuitRequest();
        if (FTerminated) return;
        WaitForInput(20);
    }
    TakeQuitRequest();
}

// Has to be called while an exception is being handled; otherwise there is none to pick up and it
// returns. Throwing it again lets the catch clauses sort it by type: EAbort ends quietly, the rest
// goes to OnException or, without a handler, to a message box.
void TApplication::HandleException(TObject* Sender) {
    std::exception_ptr p = std::current_exception();
    if (!p) return;
    try {
        std::rethrow_exception(p);
    } catch (const EAbort&) {
        // silent by design
    } catch (const std::exception& e) {
        if (OnException)
            OnException(Sender, e);
        else
            ShowException(e);
    } catch (...) {
        // A thrown value that is no std::exception has no text to show, so one with a fixed text
        // is built for the handler or the box.
        Exception e("Unknown error");
        if (OnException)
            OnException(Sender, e);
        else
            ShowException(e);
    }
}

void TApplication::ShowException(const std::exception& E) {
    // Letters and digits compare above '.', so "File not found" becomes "File not found." while a
    // text already ending in '.' or '!' stays as it is.
    std::string msg = E.what();
    // The error box ends the message with a full stop, as the messages are written without one.
    if (!msg.empty() && msg.back() > '.') msg += '.';
    MessageBox(msg, Title, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags) {
    TMessageBoxRequest r;
    r.Text = Text;
    r.Caption = Caption.empty() ? Title : Caption;
    r.Flags = Flags;
    return ShowMessageBox(r);
}

// OnHelp goes first and can clear callHelp to keep the help handler from running. If the handler
// does run, its result replaces that of OnHelp; with no handler or no HelpFile the event's answer
// stands, and without an event it is false.
bool TApplication::HelpCommand(uint32_t Command, uintptr_t Data) {
    bool callHelp = true;
    bool result = false;
    if (OnHelp) result = OnHelp(Command, static_cast<intptr_t>(Data), callHelp);
    if (callHelp && FHelpHandler && !HelpFile.empty()) result = FHelpHandler(HelpFile, Command, Data);
    return result;
}

bool TApplication::HelpContext(int Context) {
    return HelpCommand(HELP_CONTEXT, static_cast<uintptr_t>(Context));
}

bool TApplication::HelpJump(const std::string& JumpID) {
    // The string travels as a bare pointer that belongs to JumpID, so a handler that needs the
    // text after this call must copy it.
    return HelpCommand(HELP_KEY, reinterpret_cast<uintptr_t>(JumpID.c_str()));
}

// ---------------------------------------------------------------------------------------------
// TScreen

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}

void TScreen::SetCursor(TCursor Value) {
    if (Value == FCursor) return;
    // Qt keeps override cursors on a stack. Taking the old one off before putting a new one on
    // holds Screen to one entry: crHourGlass, then crSQLWait, then crDefault pushes two, removes
    // two and leaves the normal cursor.
    bool had = FCursor != crDefault;
    FCursor = Value;
    // Without a GUI application there is no cursor to change, but the value is stored all the
    // same.
    if (!QCoreApplication::instance() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (had) QGuiApplication::restoreOverrideCursor();
    if (Value != crDefault) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (Value == crHourGlass || Value == crSQLWait)
            shape = Qt::WaitCursor;
        else if (Value == crAppStart)
            shape = Qt::BusyCursor;
        else if (Value == crIBeam)
            shape = Qt::IBeamCursor;
        else if (Value == crCross)
            shape = Qt::CrossCursor;
        else if (Value == crHandPoint)
            shape = Qt::PointingHandCursor;
        else if (Value == crNone)
            shape = Qt::BlankCursor;
        // A cursor registered for the value wins over the Qt shape; a value with neither shows the
        // arrow.
        QGuiApplication::setOverrideCursor(ScreenCursor(Value) ? CursorFor(Value) : QCursor(shape));
    }
}

HCURSOR TScreen::Cursors(TCursor Index) const {
    return ScreenCursor(Index);
}

void TScreen::SetCursors(TCursor Index, HCURSOR Value) {
    SetScreenCursor(Index, Value);
}

TWinControl* TScreen::ActiveControl() const {
    return FActiveForm ? FActiveForm->ActiveControl() : nullptr;
}

int TScreen::Width() const {
    return GetSystemMetrics(SM_CXSCREEN);
}
int TScreen::Height() const {
    return GetSystemMetrics(SM_CYSCREEN);
}

TRect TScreen::WorkAreaRect() const {
    TMonitorInfo mi;
    if (GetMonitorInfo(MonitorFromPoint(TPoint{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi)) return mi.rcWork;
    // Used when the primary monitor cannot be queried; it covers the full screen, without leaving
    // room for a taskbar.
    return Bounds(0, 0, Width(), Height());
}

void TScreen::AddForm(TCustomForm* Form) {
    FForms.push_back(Form);
    Form->FreeNotification(this);
}

void TScreen::RemoveForm(TCustomForm* Form) {
    // Does no harm when Notification has already taken the form out, as the erase then finds
    // nothing.
    FForms.erase(std::remove(FForms.begin(), FForms.end(), Form), FForms.end());
    if (FActiveForm == Form) FActiveForm = nullptr;
    Form->RemoveFreeNotification(this);
}

void TScreen::AddDataModule(TDataModule* DataModule) {
    FDataModules.push_back(DataModule);
    DataModule->FreeNotification(this);
}

void TScreen::RemoveDataModule(TDataModule* DataModule) {
    FDataModules.erase(std::remove(FDataModules.begin(), FDataModules.end(), DataModule), FDataModules.end());
    DataModule->RemoveFreeNotification(this);
}

void TScreen::Notification(TComponent* AComponent, TOperation Operation) {
    if (Operation == opRemove) {
        if (auto* d = dynamic_cast<TDataModule*>(AComponent)) {
            // Called while the module is still in the list and before its destructor has run.
            d->DoDestroy();
            FDataModules.erase(std::remove(FDataModules.begin(), FDataModules.end(), d), FDataModules.end());
        }
        // Free() tells us before any destructor runs: the form is still whole for OnDestroy.
        if (auto* f = dynamic_cast<TCustomForm*>(AComponent)) {
            // Marks the form as destroyed, so the DoDestroy in its destructor does not fire the
            // event again. It runs before the erase, so an OnDestroy handler still finds the form
            // in Screen.
            f->DoDestroy();
            FForms.erase(std::remove(FForms.begin(), FForms.end(), f), FForms.end());
            if (FActiveForm == f) FActiveForm = nullptr;
        }
    }
    TComponent::Notification(AComponent, Operation);
}

}  // namespace framework
