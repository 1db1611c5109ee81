/*
 * Implements the base behaviour of visual controls, windowed (TWinControl) and windowless
 * (TGraphicControl), on top of window records and Qt widgets. A window's messages enter at
 * MainWndProc, pass through the replaceable WindowProc to WndProc, then Dispatch, and end in
 * DefaultHandler; Perform enters the same path directly. A windowless control has no window, so
 * its parent forwards mouse messages to it, paints it and holds the capture for it. Size changes
 * run through SetBounds, which applies constraints, moves anchored children and realigns both the
 * control's children and its siblings. Two globals, the capture control and the control under the
 * mouse, are shared by all controls and are cleared when the control they name is destroyed.
 */
#include "framework/ui/Controls.h"
#include "framework/ui/Hints.h"

#include <QCursor>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cctype>

#include "framework/stdctrls/Menus.h"
#include "framework/ui/Forms.h"
#include "framework/ui/WindowsImpl.h"

namespace framework {

// Receives the sender when a window message handler throws; MainWndProc calls it inside its catch
// block, so the exception is still current. While it is empty, the exception goes on to the
// caller.
std::function<void(TObject* Sender)> ApplicationHandleException;

// Several cursor numbers share one Qt shape where Qt has no closer match, and a number without a
// case, crDefault among them if it has none, gives the arrow.
Qt::CursorShape ToQtCursor(int16_t c) {
    switch (c) {
        case crNone:
            return Qt::BlankCursor;
        case crCross:
            return Qt::CrossCursor;
        case crIBeam:
            return Qt::IBeamCursor;
        case crSizeNESW:
            return Qt::SizeBDiagCursor;
        case crSizeNS:
            return Qt::SizeVerCursor;
        case crSizeNWSE:
            return Qt::SizeFDiagCursor;
        case crSizeWE:
            return Qt::SizeHorCursor;
        case crUpArrow:
            return Qt::UpArrowCursor;
        case crHourGlass:
        case crSQLWait:
            return Qt::WaitCursor;
        case crDrag:
        case crMultiDrag:
            return Qt::DragCopyCursor;
        case crNoDrop:
        case crNo:
            return Qt::ForbiddenCursor;
        case crHSplit:
            return Qt::SplitHCursor;
        case crVSplit:
            return Qt::SplitVCursor;
        case crAppStart:
            return Qt::BusyCursor;
        case crHelp:
            return Qt::WhatsThisCursor;
        case crHandPoint:
            return Qt::PointingHandCursor;
        case crSizeAll:
            return Qt::SizeAllCursor;
        default:
            return Qt::ArrowCursor;
    }
}

namespace {
TControl* gCaptureControl = nullptr;  // a windowless control holding its parent's capture
// The control last told that the pointer entered it, or null. SendEnterLeave is what moves it on,
// and the destructor clears it.
TControl* gMouseControl = nullptr;

// Moves the mouse from one control to another: the old one hears CM_MOUSELEAVE before the new one
// hears CM_MOUSEENTER. Null means the pointer is over none of the controls.
void SendEnterLeave(TControl* now) {
    if (now == gMouseControl) return;
    TControl* old = gMouseControl;
    // Stored before the messages go out, so that a handler that asks MouseControl, or causes
    // another mouse move, already sees the new state.
    gMouseControl = now;
    if (old) old->Perform(CM_MOUSELEAVE, 0, reinterpret_cast<LPARAM>(old));
    if (now) now->Perform(CM_MOUSEENTER, 0, reinterpret_cast<LPARAM>(now));
}

bool IsMouseMessage(UINT m) {
    // The wheel message lies within the mouse range but carries screen coordinates, so it must not
    // be routed by client position like the others.
    return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST && m != WM_MOUSEWHEEL;
}
}  // namespace

// Finds the first single ampersand and compares the letter after it, ignoring case. A double
// ampersand is a literal one and is skipped as a pair: in "R&&D &Run" the scan jumps from index 1
// to 3 and then matches R at index 6. An empty caption, or one whose sole ampersand is the last
// character, matches nothing.
bool IsAccel(uint16_t Key, const std::string& Caption) {
    for (size_t i = 0; i + 1 < Caption.size(); ++i) {
        if (Caption[i] != '&') continue;
        if (Caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return std::toupper(static_cast<unsigned char>(Caption[i + 1])) == std::toupper(Key & 0xFF);
    }
    return false;
}

// Names the control that has the capture, which may be a windowless one for which its parent's
// window holds it.
TControl* GetCaptureControl() {
    HWND cap = GetCapture();
    if (!cap) return nullptr;
    // gCaptureControl counts only while its parent's window really has the capture. If the capture
    // has since gone to another window, the stale pointer is passed over and the window's own
    // control is returned.
    if (gCaptureControl && gCaptureControl->Parent() && gCaptureControl->Parent()->HandleAllocated() &&
        gCaptureControl->Parent()->Handle() == cap)
        return gCaptureControl;
    return FindControl(cap);
}

// Gives the capture to a control, or releases it on null. A windowless control captures through
// its parent's window and is remembered in gCaptureControl; one without a parent has no window to
// capture with, so no capture is set for it.
void SetCaptureControl(TControl* Control) {
    gCaptureControl = nullptr;
    if (!Control) {
        ReleaseCapture();
        return;
    }
    if (auto* w = dynamic_cast<TWinControl*>(Control)) {
        SetCapture(w->Handle());
    } else if (Control->Parent()) {
        SetCapture(Control->Parent()->Handle());
        gCaptureControl = Control;
    }
}

TControl* MouseControl() {
    return gMouseControl;
}

// Ends the hover state when the pointer leaves a window, whether the window's control or one of
// its windowless children was under it. A windowed child is left alone, as it has a window of its
// own to be left.
void MouseLeftWindow(TWinControl& Control) {
    if (gMouseControl == &Control ||
        (gMouseControl && gMouseControl->Parent() == &Control && !dynamic_cast<TWinControl*>(gMouseControl)))
        SendEnterLeave(nullptr);
}

void ScrollChildControls(TWinControl& Control, int DX, int DY) {
    for (int i = 0; i < Control.ControlCount(); ++i) {
        TControl* c = Control.Controls(i);
        c->SetBounds(c->Left() + DX, c->Top() + DY, c->Width(), c->Height());
    }
}

// ---------------------------------------------------------------------------------------------
// TSizeConstraints

void TSizeConstraints::SetMinWidth(int v) {
    if (v == MinWidth) return;
    MinWidth = v;
    // A raised minimum pulls a set maximum up with it, so the two cannot cross: with a maximum of
    // 100, a minimum of 120 makes both 120. Zero means no limit and is left as it is.
    if (MaxWidth > 0 && MaxWidth < v) MaxWidth = v;
    Changed();
}
void TSizeConstraints::SetMinHeight(int v) {
    if (v == MinHeight) return;
    MinHeight = v;
    if (MaxHeight > 0 && MaxHeight < v) MaxHeight = v;
    Changed();
}
void TSizeConstraints::SetMaxWidth(int v) {
    if (v == MaxWidth) return;
    MaxWidth = v;
    // The reverse of SetMinWidth: a maximum of 80 lowers a minimum of 120 to 80. Setting 0 removes
    // the limit and leaves the minimum alone.
    if (v > 0 && MinWidth > v) MinWidth = v;
    Changed();
}
void TSizeConstraints::SetMaxHeight(int v) {
    if (v == MaxHeight) return;
    MaxHeight = v;
    if (v > 0 && MinHeight > v) MinHeight = v;
    Changed();
}

// ---------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
    if (AOwner && (AOwner->ComponentState() & csLoading)) Loading();  // set up with its form
    // The default procedure calls the virtual WndProc. Code may replace WindowProc to see a
    // control's messages first, and Perform and MainWndProc both go through it.
    WindowProc = [this](TMessage& m) { WndProc(m); };
    // A direct change to the font ends the following of the parent's font; see FontChanged.
    FFont.OnChange = [this] { FontChanged(); };
    // Setting the present bounds again lets CanResize clamp them to the new limits; when they
    // already fit, SetBounds returns without effect.
    FConstraints.OnChange = [this] { SetBounds(FLeft, FTop, FWidth, FHeight); };
}

TControl::~TControl() {
    // Cleared without a CM_MOUSELEAVE, since a control being destroyed must not be sent messages
    // through this pointer later.
    if (gMouseControl == this) gMouseControl = nullptr;
    if (gCaptureControl == this) {
        gCaptureControl = nullptr;
        ReleaseCapture();
    }
    // For a windowed control this has already been done by TWinControl's destructor, which leaves
    // FParent null.
    if (FParent) FParent->RemoveControl(this);
}

// Sends a message to the control at once, without a queue or a window, and returns its result,
// which is 0 unless a handler sets it. Exceptions reach the caller, as MainWndProc is not
// involved. If WindowProc has been emptied, WndProc is called directly.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
    TMessage m{Msg, WParam, LParam, 0};
    if (WindowProc)
        WindowProc(m);
    else
        WndProc(m);
    return m.Result;
}

// Tracks the pointer and feeds the hint code before the control's own handling. CM_MOUSELEAVE is
// passed to the hint code as well, because it is not in the mouse message range.
void TControl::WndProc(TMessage& Message) {
    if (IsMouseMessage(Message.Msg)) {
        if (Message.Msg == WM_MOUSEMOVE) SendEnterLeave(this);
        HintMouseMessage(*this, Message);
    } else if (Message.Msg == CM_MOUSELEAVE) {
        HintMouseMessage(*this, Message);
    }
    Dispatch(Message);
}

// Turns a button message into state and events. Kind is 0 for a press, 1 for a release and 2 for a
// double click. Only the left button captures the mouse and makes clicks.
void TControl::MouseButtonMessage(TMessage& M, TMouseButton Button, int Kind) {
    int x = GetXLParam(M.LParam), y = GetYLParam(M.LParam);
    TShiftState shift = KeysToShiftState(static_cast<uint32_t>(M.WParam));
    if (Kind == 0 || Kind == 2) {  // down or double click
        if (Button == TMouseButton::mbLeft) {
            if (ControlStyle & csCaptureMouse) SetMouseCapture(true);
            // Remembers that the press began on this control; a release without this mark, such as
            // after a drag from elsewhere, is not a click.
            if (ControlStyle & csClickEvents) ControlState |= csClicked;
            ControlState |= csLButtonDown;
        }
        if (Kind == 2) {
            shift |= ssDouble;
            if (Button == TMouseButton::mbLeft) DblClick();
        }
        if (FEnabled) MouseDown(Button, shift, x, y);
    } else {
        // Read before the flags are cleared on the next lines, or no release would ever count as a
        // click.
        bool clicked = Button == TMouseButton::mbLeft && (ControlState & csClicked);
        if (Button == TMouseButton::mbLeft) {
            ControlState &= ~(csClicked | csLButtonDown);
            if (ControlStyle & csCaptureMouse) SetMouseCapture(false);
            // The capture brings the release here even when the pointer has left the control, so
            // the position is checked: letting go outside cancels the click. Click comes before
            // MouseUp.
            if (clicked && ClientRect().Contains(TPoint{x, y})) Click();
        }
        if (FEnabled) MouseUp(Button, shift, x, y);
    }
}

// Handles the messages that every control understands and passes the rest to DefaultHandler.
// TWinControl and TGraphicControl override it, take their own cases first and fall back to this
// one.
void TControl::Dispatch(TMessage& M) {
    switch (M.Msg) {
        case WM_LBUTTONDOWN:
            MouseButtonMessage(M, TMouseButton::mbLeft, 0);
            return;
        case WM_LBUTTONUP:
            MouseButtonMessage(M, TMouseButton::mbLeft, 1);
            return;
        case WM_LBUTTONDBLCLK:
            MouseButtonMessage(M, TMouseButton::mbLeft, 2);
            return;
        case WM_RBUTTONDOWN:
            MouseButtonMessage(M, TMouseButton::mbRight, 0);
            return;
        case WM_RBUTTONUP: {
            MouseButtonMessage(M, TMouseButton::mbRight, 1);
            // A right click asks for the context menu at the pointer (screen coordinates).
            TPoint p = ClientToScreen(TPoint{GetXLParam(M.LParam), GetYLParam(M.LParam)});
            Perform(WM_CONTEXTMENU, 0, MakeLParam(p.X, p.Y));
            return;
        }
        case WM_CONTEXTMENU:
            // The control's popup menu shows; without one the parent's is asked.
            if (FPopupMenu && FPopupMenu->AutoPopup) {
                FPopupMenu->PopupComponent = this;
                FPopupMenu->Popup(GetXLParam(M.LParam), GetYLParam(M.LParam));
                M.Result = 1;
            } else if (FParent) {
                // The request climbs parent by parent until one has an automatic popup menu. The
                // coordinates are screen ones, so they need no change on the way.
                M.Result = FParent->Perform(WM_CONTEXTMENU, M.WParam, M.LParam);
            }
            return;
        case WM_RBUTTONDBLCLK:
            MouseButtonMessage(M, TMouseButton::mbRight, 2);
            return;
        case WM_MBUTTONDOWN:
            MouseButtonMessage(M, TMouseButton::mbMiddle, 0);
            return;
        case WM_MBUTTONUP:
            MouseButtonMessage(M, TMouseButton::mbMiddle, 1);
            return;
        case WM_MBUTTONDBLCLK:
            MouseButtonMessage(M, TMouseButton::mbMiddle, 2);
            return;
        case WM_MOUSEMOVE:
            if (FEnabled)
                MouseMove(KeysToShiftState(static_cast<uint32_t>(M.WParam)), GetXLParam(M.LParam),
                          GetYLParam(M.LParam));
            return;
        case CM_VISIBLECHANGED:
        case CM_ENABLEDCHANGED:
        case CM_COLORCHANGED:
        case CM_FONTCHANGED:
        case CM_TEXTCHANGED:
            Invalidate();
            return;
        case CM_PARENTFONTCHANGED:
            ParentFontChanged();
            return;
        case CM_PARENTCOLORCHANGED:
            ParentColorChanged();
            return;
        case CM_PARENTSHOWHINTCHANGED:
            // Writes the field directly, because SetShowHint would clear FParentShowHint and end
            // the following.
            if (FParentShowHint && FParent) FShowHint = FParent->ShowHint();
            return;
        case CM_HITTEST:
            // By default the whole bounding rectangle counts as the control; a handler that
            // answers 0 lets ControlAtPos look at what lies behind.
            M.Result = 1;
            return;
        case WM_CANCELMODE:
            if (MouseCapture()) SetMouseCapture(false);
            return;
        default:
            DefaultHandler(M);
    }
}

// Keeps the text of a control by way of the standard text messages. Other messages end here with
// their result untouched.
void TControl::DefaultHandler(TMessage& M) {
    switch (M.Msg) {
        case WM_GETTEXTLENGTH:
            M.Result = static_cast<LRESULT>(FText.size());
            return;
        case WM_GETTEXT:
            if (M.LParam && M.WParam > 0) {
                // One byte is kept for the terminator: "Hello" read into a buffer of 4 gives "Hel"
                // and the result 3.
                size_t n = std::min<size_t>(FText.size(), M.WParam - 1);
                char* buf = reinterpret_cast<char*>(M.LParam);
                std::copy_n(FText.data(), n, buf);
                buf[n] = '\0';
                M.Result = static_cast<LRESULT>(n);
            }
            return;
        case WM_SETTEXT:
            // A null pointer sets the empty text. Unlike SetText, this path sends no
            // CM_TEXTCHANGED.
            FText = M.LParam ? reinterpret_cast<const char*>(M.LParam) : "";
            ++FTextVersion;
            M.Result = 1;
            return;
        default:
            return;
    }
}

// Moves and sizes a windowless control. Negative sizes become 0, constraints are applied, and the
// old and new places on the parent are both marked for painting. TWinControl overrides this to
// move its window.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    if (AWidth < 0) AWidth = 0;
    if (AHeight < 0) AHeight = 0;
    CanResize(AWidth, AHeight);
    // Compared after clamping, so a request that the constraints turn back into the present bounds
    // does nothing. This also ends the recursion when the parent's realignment sets the same
    // bounds again.
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    bool sized = AWidth != FWidth || AHeight != FHeight;
    if (FParent && !dynamic_cast<TWinControl*>(this) && FVisible && FParent->HandleAllocated()) {
        // The old place no longer belongs to this control, opaque or not: its background is
        // drawn again there, or what the control painted last stays on the parent.
        TRect old = BoundsRect();
        InvalidateRect(FParent->Handle(), &old, true);
    }
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    if (FParent && !dynamic_cast<TWinControl*>(this) && FVisible) Invalidate();  // new place
    RequestAlign();
    if (sized) Resize();
}

// Clamps the proposed size in place, where a limit of 0 means none. The maximum is applied after
// the minimum and would win if they crossed, which the TSizeConstraints setters prevent. SetBounds
// uses the changed arguments, not the returned value.
bool TControl::CanResize(int& NewWidth, int& NewHeight) {
    if (FConstraints.MinWidth > 0) NewWidth = std::max(NewWidth, FConstraints.MinWidth);
    if (FConstraints.MaxWidth > 0) NewWidth = std::min(NewWidth, FConstraints.MaxWidth);
    if (FConstraints.MinHeight > 0) NewHeight = std::max(NewHeight, FConstraints.MinHeight);
    if (FConstraints.MaxHeight > 0) NewHeight = std::min(NewHeight, FConstraints.MaxHeight);
    return true;
}

// Takes over bounds that the window already has, as when the user drags its frame. Unlike
// SetBounds it applies no constraints, moves no window and does not ask the parent to realign.
void TControl::UpdateBoundsRect(const TRect& R) {
    bool sized = R.Width() != FWidth || R.Height() != FHeight;
    FLeft = R.Left;
    FTop = R.Top;
    FWidth = R.Width();
    FHeight = R.Height();
    if (sized) Resize();
}

TRect TControl::ClientRect() const {
    return TRect{0, 0, FWidth, FHeight};
}

void TControl::SetClientSize(int AWidth, int AHeight) {
    TRect c = ClientRect();
    // Adds the difference between the wanted and present client size to the outer size. With a
    // width of 200 and a client width of 190, asking for 300 gives 200 + 300 - 190 = 310.
    SetBounds(FLeft, FTop, FWidth + AWidth - c.Width(), FHeight + AHeight - c.Height());
}

// Adds up the positions along the parent chain. The sum is in screen coordinates because
// TWinControl's override starts it at the top window's place.
TPoint TControl::ClientOrigin() const {
    if (!FParent) return TPoint{FLeft, FTop};
    TPoint p = FParent->ClientOrigin();
    return TPoint{p.X + FLeft, p.Y + FTop};
}

TPoint TControl::ClientToScreen(TPoint P) const {
    TPoint o = ClientOrigin();
    return TPoint{P.X + o.X, P.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint P) const {
    TPoint o = ClientOrigin();
    return TPoint{P.X - o.X, P.Y - o.Y};
}

void TControl::SetAlign(TAlign Value) {
    if (Value == FAlign) return;
    FAlign = Value;
    // An aligned control gets its place from the parent, so its anchors go back to the default
    // pair. Going back to alNone leaves the anchors as they are.
    if (Value != alNone) FAnchors = akLeft | akTop;
    RequestAlign();
}

// Lets the parent lay out its aligned children again after a change of bounds, alignment or
// visibility, and then tells it which child changed.
void TControl::RequestAlign() {
    if (!FParent) return;
    FParent->Realign();
    FParent->ChildLayoutChanged(this);
}

void TControl::Resize() {
    if (OnResize) OnResize(this);
}

// Moves the control from its old parent to the new one; null just takes it out. FParent itself is
// written by RemoveControl and InsertControl.
void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent) return;
    if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
    if (FParent) FParent->RemoveControl(this);
    if (AParent) {
        AParent->InsertControl(this);
        // The inherited font and colour are read from FParent, so this must follow InsertControl.
        ParentFontChanged();
        ParentColorChanged();
        if (auto* w = dynamic_cast<TWinControl*>(this)) w->Perform(CM_PARENTCTL3DCHANGED, 0, 0);
    }
}

// True when this control and its ancestors are visible and the top one has a window that is shown.
// A windowless control without a parent is not showing.
bool TControl::Showing() const {
    if (!FVisible) return false;
    if (auto* self = dynamic_cast<const TWinControl*>(this); self && !FParent)
        return self->HandleAllocated() && IsWindowVisible(const_cast<TWinControl*>(self)->Handle());
    return FParent && FParent->Showing();
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible) return;
    if (!dynamic_cast<TWinControl*>(this)) Invalidate();  // the place it leaves
    FVisible = Value;
    Perform(CM_VISIBLECHANGED, Value ? 1 : 0, 0);
    // A hidden control takes no room in AlignControls, so its siblings must be laid out again.
    RequestAlign();
}

void TControl::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetText(const std::string& Value) {
    if (Value == FText) return;
    FText = Value;
    ++FTextVersion;
    Perform(CM_TEXTCHANGED, 0, 0);
}

// Runs when the font is changed directly, and so stops following the parent. ParentFontChanged
// takes care not to come through here.
void TControl::FontChanged() {
    FParentFont = false;
    Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::ParentFontChanged() {
    if (!FParentFont || !FParent) return;
    // Unhooked during the copy, or Assign would call FontChanged, which clears FParentFont.
    FFont.OnChange = nullptr;
    FFont.Assign(FParent->Font());
    FFont.OnChange = [this] { FontChanged(); };
    Perform(CM_FONTCHANGED, 0, 0);
    // Set again at the end, so that a font change made while CM_FONTCHANGED was handled does not
    // end the following.
    FParentFont = true;
}

void TControl::SetParentFont(bool Value) {
    if (Value == FParentFont) return;
    FParentFont = Value;
    if (Value) ParentFontChanged();
}

void TControl::ParentColorChanged() {
    if (!FParentColor || !FParent) return;
    // Writes the field directly, because SetColor would clear FParentColor.
    FColor = FParent->Color();
    Perform(CM_COLORCHANGED, 0, 0);
}

// Setting a new colour ends the following of the parent's; setting the one already held changes
// nothing, FParentColor included.
void TControl::SetColor(TColor Value) {
    if (Value == FColor) return;
    FColor = Value;
    FParentColor = false;
    Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool Value) {
    if (Value == FParentColor) return;
    FParentColor = Value;
    if (Value) ParentColorChanged();
}

// There is no early return for an equal value, because setting the hint flag explicitly must also
// end the following of the parent's.
void TControl::SetShowHint(bool Value) {
    FShowHint = Value;
    FParentShowHint = false;
    Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool Value) {
    FParentShowHint = Value;
    if (Value && FParent) FShowHint = FParent->ShowHint();
}

void TControl::SetCursor(TCursor Value) {
    if (Value == FCursor) return;
    FCursor = Value;
    // A live window's widget gets the new cursor at once. A windowless control has no widget; its
    // parent applies the cursor on the next mouse move over it, in TWinControl::WndProc.
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated())
        if (auto* r = FindRecord(w->Handle()); r && r->Widget) ApplyCursor(r->Widget, Value);
    Perform(CM_CURSORCHANGED, 0, 0);
}

bool TControl::MouseCapture() const {
    return GetCaptureControl() == this;
}

void TControl::SetMouseCapture(bool Value) {
    // Releasing without holding the capture does nothing, so a control cannot take it away from
    // another by accident.
    if (Value == MouseCapture()) return;
    SetCaptureControl(Value ? this : nullptr);
}

// Marks the control's rectangle on the parent's window for painting. The background is erased too
// unless the control is opaque, since an opaque one covers it all.
void TControl::Invalidate() {
    if (!FParent || !FParent->HandleAllocated()) return;
    TRect r = BoundsRect();
    InvalidateRect(FParent->Handle(), &r, !(ControlStyle & csOpaque));
}

void TControl::Update() {
    if (FParent) FParent->Update();
}

void TControl::Repaint() {
    Invalidate();
    Update();
}

void TControl::BringToFront() {
    if (!FParent) {
        // A shown top-level form comes above the other windows and becomes the active one (its
        // OnActivate runs and its active control takes the focus); a form disabled behind a modal
        // one stays where it is.
        auto* form = dynamic_cast<TCustomForm*>(this);
        if (!form || !form->Visible() || !form->HandleAllocated()) return;
        HWND wnd = form->Handle();
        if (!IsWindowEnabled(wnd)) return;
        RaiseWindowRecord(wnd);
        // Windows with the no-activate style are raised without being activated, so the focus
        // stays where it is.
        if (!(GetWindowLong(wnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) ActivateTopLevel(wnd);
        return;
    }
    // FControls runs from back to front: PaintControls draws it forwards, so the last one ends on
    // top, and ControlAtPos searches it backwards. The window order must be changed along with it.
    auto& v = FParent->FControls;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    v.push_back(this);
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated()) RaiseWindowRecord(w->Handle());
    Invalidate();
}

void TControl::SendToBack() {
    if (!FParent) return;
    auto& v = FParent->FControls;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    // The first entry is painted first and found last by ControlAtPos, which makes it the
    // rearmost.
    v.insert(v.begin(), this);
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated())
        if (auto* r = FindRecord(w->Handle()); r && r->Widget) r->Widget->lower();
    Invalidate();
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}
void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}
void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::Changed() {
    Perform(CM_CHANGED, 0, reinterpret_cast<LPARAM>(this));
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // The free notification asked for in SetPopupMenu arrives here, so that FPopupMenu does not
    // outlive the menu.
    if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

// Moves the free notification from the old menu to the new one; without it a freed menu would
// leave a dangling pointer.
void TControl::SetPopupMenu(TPopupMenu* Value) {
    if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
    FPopupMenu = Value;
    if (FPopupMenu) FPopupMenu->FreeNotification(this);
}

// Climbs to the topmost control, which is the control itself when it has no parent, and returns
// null if that is not a form.
TCustomForm* TControl::ParentForm() const {
    const TControl* c = this;
    while (c->FParent) c = c->FParent;
    return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

// ---------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // Leave the parent while this is still a windowed control, so that the parent's tab list
    // lets go of it too (TControl's destructor no longer knows the window part).
    if (FParent) FParent->RemoveControl(this);
    DestroyHandle();
    // Children that are still here go with their parent (the owner hears of it).
    while (!FControls.empty()) {
        TControl* c = FControls.back();
        // The child's destructor calls RemoveControl on this parent, which takes it out of
        // FControls and brings the loop to its end.
        c->Free();
    }
}

// The entry point for messages from the window itself. Exceptions are caught here and given to
// ApplicationHandleException, so a failing handler does not unwind into the code that delivered
// the message.
void TWinControl::MainWndProc(TMessage& Message) {
    try {
        if (WindowProc)
            WindowProc(Message);
        else
            WndProc(Message);
    } catch (...) {
        if (!ApplicationHandleException) throw;
        ApplicationHandleException(this);
    }
}

// Creates the window if there is none yet. Code that must not cause this tests HandleAllocated or
// reads FHandle.
HWND TWinControl::Handle() {
    HandleNeeded();
    return FHandle;
}

void TWinControl::HandleNeeded() {
    if (FHandle) return;
    if (FParent) FParent->HandleNeeded();
    // Tested again because creating the parent's window also creates those of its windowed
    // children, which may have included this one.
    if (!FHandle) CreateHandle();
}

// Collects the settings for the window from the control's properties. Descendants can override it
// to change them before CreateWnd uses them.
void TWinControl::CreateParams(TCreateParams& P) {
    P.Caption = FText;
    P.Style = WS_CHILD | WS_CLIPSIBLINGS;
    // Replaces the child style, so a control without a parent becomes a captioned top-level
    // window. The flags below are added to either form.
    if (!FParent) P.Style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    if (FVisible) P.Style |= WS_VISIBLE;
    if (!FEnabled) P.Style |= WS_DISABLED;
    if (FTabStop) P.Style |= WS_TABSTOP;
    TRect r = WindowRectForBounds();
    P.X = r.Left;
    P.Y = r.Top;
    P.Width = r.Width();
    P.Height = r.Height();
    P.WndParent = FParent ? FParent->FHandle : FParentWindow;
    P.WindowClassStyle = CS_VREDRAW | CS_HREDRAW | ((ControlStyle & csDoubleClicks) ? CS_DBLCLKS : 0);
    P.WinClassName = ClassName();
}

void TWinControl::CreateWnd() {
    TCreateParams p;
    CreateParams(p);
    // A window without a parent window is top level; a child window lives inside its parent's.
    HWND parent = FParent ? p.WndParent : 0;
    uint32_t style = p.Style;
    // Under a parent that is not showing, and for a top-level window, the window is created hidden
    // whatever FVisible says.
    if (!FParent || !FParent->Showing()) style &= ~WS_VISIBLE;
    FHandle =
        CreateWindowRecord(this, parent, style, p.ExStyle, p.WindowClassStyle,
                           Bounds(p.X, p.Y, p.Width, p.Height), [this](TMessage& m) { MainWndProc(m); });
    SetWindowTitle(FHandle, p.Caption);
    // A cursor chosen before the window existed had no widget to go to, so it is applied now.
    if (FCursor != crDefault)
        if (auto* r = FindRecord(FHandle); r && r->Widget) ApplyCursor(r->Widget, FCursor);
    // Tests p.Style, not the reduced copy, so that a child that wants to be visible is recorded as
    // such even while its parent is hidden.
    if ((p.Style & WS_VISIBLE) && FParent) ShowWindowRecord(FHandle, true);
}

// Creates this window and then those of its windowed children. csCreating is set while CreateWnd
// runs and is cleared on failure too.
void TWinControl::CreateHandle() {
    if (FHandle) return;
    ControlState |= csCreating;
    try {
        CreateWnd();
    } catch (...) {
        ControlState &= ~csCreating;
        throw;
    }
    ControlState &= ~csCreating;
    // Works on a copy, since creating a child's window may change the tab list.
    for (TWinControl* child : std::vector<TWinControl*>(FTabList)) child->HandleNeeded();
    // The windows were created in tab order, so they are raised one after the other in FControls
    // order to make the stacking match it.
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c); w && w->FHandle) RaiseWindowRecord(w->FHandle);
}

void TWinControl::DestroyWnd() {
    DestroyWindowRecord(FHandle);
}

// Destroys the children's windows first, then this one. The controls themselves stay and can get
// new windows through HandleNeeded.
void TWinControl::DestroyHandle() {
    if (!FHandle) return;
    ControlState |= csDestroyingHandle;
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
    DestroyWnd();
    // Cleared after DestroyWnd, which still needs the handle.
    FHandle = 0;
    ControlState &= ~csDestroyingHandle;
}

namespace {

// Whether Control is still one of Root's controls, found by address alone (it may have been freed).
bool HoldsControl(const TWinControl& Root, const TControl* Control) {
    // Searches depth first and compares pointers without following Control, so a dangling address
    // does no harm here.
    for (int i = 0; i < Root.ControlCount(); ++i) {
        const TControl* c = Root.Controls(i);
        if (c == Control) return true;
        if (auto* w = dynamic_cast<const TWinControl*>(c); w && HoldsControl(*w, Control)) return true;
    }
    return false;
}

}  // namespace

// Destroys and creates the window again, for settings that take effect only at creation, and
// restores its visibility and focus. Without a window there is nothing to do, as the next creation
// uses the present settings.
void TWinControl::RecreateWnd() {
    if (!FHandle) return;
    // The focus and visibility must be read before DestroyHandle, which loses both.
    TWinControl* focused = FindControl(GetFocus());
    bool inside = focused && (focused == this || ContainsControl(focused));
    bool shown = IsWindowVisible(FHandle);
    DestroyHandle();
    HandleNeeded();
    if (shown) ShowWindowRecord(FHandle, true);
    // A child that had the focus may have been freed and made anew with the window.
    if (inside && focused != this && !HoldsControl(*this, focused)) return;
    if (inside && focused->HandleAllocated()) ::framework::SetFocus(focused->FHandle);
}

// Routes mouse messages to windowless children and leaves the rest to TControl::WndProc. A message
// that goes to a child is not handled by this control as well.
void TWinControl::WndProc(TMessage& M) {
    if (IsMouseMessage(M.Msg)) {
        // Mouse messages of windowless children: the capture holder, else the child under the
        // point, gets the message in its own coordinates.
        TControl* target = nullptr;
        if (gCaptureControl && gCaptureControl->Parent() == this)
            target = gCaptureControl;
        else if (!(GetCapture() == FHandle && !gCaptureControl)) {
            if (TControl* c = ControlAtPos(TPoint{GetXLParam(M.LParam), GetYLParam(M.LParam)}, false);
                c && !dynamic_cast<TWinControl*>(c))
                target = c;
        }
        if (M.Msg == WM_MOUSEMOVE && FHandle) {
            // The pointer takes the cursor of the control under it (a windowless one included).
            TCursor want = target ? target->Cursor() : FCursor;
            // Compares the recorded cursor as well as the widget's actual shape, so the cursor is
            // set again if something else changed the widget, but not on every move.
            if (auto* r = FindRecord(FHandle); r && r->Widget)
                if (AppliedCursor(r->Widget) != want ||
                    r->Widget->cursor().shape() != CursorFor(want).shape())
                    ApplyCursor(r->Widget, want);
        }
        if (target) {
            // Parent coordinates become the child's: for a child at 40, 10 the point 50, 15 is
            // passed on as 10, 5.
            int x = GetXLParam(M.LParam) - target->Left(), y = GetYLParam(M.LParam) - target->Top();
            M.Result = target->Perform(M.Msg, M.WParam, MakeLParam(x, y));
            return;
        }
    }
    TControl::WndProc(M);
}

// Offers the key to the popup menus of this control and its ancestors, nearest first, and then to
// the form.
bool TWinControl::IsMenuKey(TMessage& M) {
    for (TControl* c = this; c; c = c->Parent())
        if (c->FPopupMenu && c->FPopupMenu->IsShortCut(M)) return true;
    if (TCustomForm* f = ParentForm()) return f->IsShortCut(M);
    return false;
}

// Adds to TControl's handling what needs a window: painting, focus, keys, notifications from child
// windows, and passing changed properties down to the children.
void TWinControl::Dispatch(TMessage& M) {
    switch (M.Msg) {
        case WM_PAINT:
            PaintHandler(M);
            return;
        case WM_ERASEBKGND: {
            // The background is filled only when the given device context has a painter, but the
            // message counts as handled either way.
            if (QPainter* p = PainterOf(static_cast<uintptr_t>(M.WParam))) {
                TCanvas c;
                c.SetHandle(static_cast<HDC>(M.WParam));
                c.Brush.Color = FColor;
                c.FillRect(ClientRect());
                (void)p;
            }
            M.Result = 1;
            return;
        }
        case WM_SETFOCUS:
            if (TCustomForm* f = ParentForm()) {
                // When the form refuses the focus change, the default handling is skipped.
                if (!f->SetFocusedControl(this)) return;
            }
            DefaultHandler(M);
            return;
        case WM_KILLFOCUS:
            DefaultHandler(M);
            return;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (!DoKeyDown(M)) DefaultHandler(M);
            return;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            if (!DoKeyUp(M)) DefaultHandler(M);
            return;
        case WM_CHAR:
            if (!DoKeyPress(M)) DefaultHandler(M);
            return;
        case WM_MOUSEWHEEL: {
            // The low word holds the key flags and the high word the signed distance: 0xFF88 read
            // as int16_t is -120, one notch towards the user.
            TShiftState s = KeysToShiftState(M.WParamLo());
            if (DoMouseWheel(s, static_cast<int16_t>(M.WParamHi()),
                             TPoint{GetXLParam(M.LParam), GetYLParam(M.LParam)})) {
                M.Result = 1;
                return;
            }
            DefaultHandler(M);
            return;
        }
        case WM_COMMAND:
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSTATIC:
            // Notifications from a child window go back to the control that sent them.
            if (M.LParam != 0) {
                // The message is returned to its sender with CN_BASE added, so a control can
                // handle its own notifications. Testing for this keeps the control from sending it
                // to itself.
                if (TWinControl* c = FindControl(static_cast<HWND>(M.LParam)); c && c != this) {
                    M.Result = c->Perform(CN_BASE + M.Msg, M.WParam, M.LParam);
                    return;
                }
            }
            DefaultHandler(M);
            return;
        case WM_DRAWITEM:
        case WM_MEASUREITEM: {
            HWND item = M.Msg == WM_DRAWITEM ? reinterpret_cast<TDrawItemStruct*>(M.LParam)->hwndItem
                                             : reinterpret_cast<TMeasureItemStruct*>(M.LParam)->hwndItem;
            if (TWinControl* c = FindControl(item); c && c != this) {
                M.Result = c->Perform(CN_BASE + M.Msg, M.WParam, M.LParam);
                return;
            }
            DefaultHandler(M);
            return;
        }
        case CN_KEYDOWN:
        case CN_SYSKEYDOWN: {
            // Shortcuts of the menus come before the control's own keys.
            if (IsMenuKey(M)) {
                M.Result = 1;
                return;
            }
            // Dialog keys the control does not want go to its form (Tab, arrows, Enter, Escape).
            M.Result = 1;
            LRESULT mask = 0;
            switch (M.WParam) {
                case VK_TAB:
                    mask = DLGC_WANTTAB;
                    break;
                case VK_LEFT:
                case VK_RIGHT:
                case VK_UP:
                case VK_DOWN:
                    mask = DLGC_WANTARROWS;
                    break;
                case VK_RETURN:
                case VK_EXECUTE:
                case VK_ESCAPE:
                case VK_CANCEL:
                    mask = DLGC_WANTALLKEYS;
                    break;
                default:
                    break;
            }
            // The control keeps a special key if it answers CM_WANTSPECIALKEY with non-zero or its
            // dialog code has the matching bit: one that reports DLGC_WANTTAB gets Tab itself.
            // Otherwise the top control is asked. Keys with a mask of 0 skip all this.
            if (mask && Perform(CM_WANTSPECIALKEY, M.WParam, M.LParam) == 0 &&
                (Perform(WM_GETDLGCODE, 0, 0) & mask) == 0) {
                TControl* top = this;
                while (top->Parent()) top = top->Parent();
                if (top->Perform(CM_DIALOGKEY, M.WParam, M.LParam) != 0) return;
            }
            M.Result = 0;
            return;
        }
        case CN_CHAR:
        case CN_SYSCHAR: {
            // Characters the control does not take may be accelerators of the form's controls.
            M.Result = 0;
            // Only plain characters are held back for a control that wants them. CN_SYSCHAR, typed
            // with Alt, skips this test, so accelerators work from inside a text field too.
            if (M.Msg == CN_CHAR && (Perform(WM_GETDLGCODE, 0, 0) & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)))
                return;
            TControl* top = this;
            while (top->Parent()) top = top->Parent();
            if (top->Perform(CM_DIALOGCHAR, M.WParam, M.LParam) != 0) M.Result = 1;
            return;
        }
        case CM_DIALOGKEY:
        case CM_DIALOGCHAR:
        case CM_FOCUSCHANGED:
            Broadcast(M);
            return;
        case CM_ENTER:
            DoEnter();
            return;
        case CM_EXIT:
            DoExit();
            return;
        case CM_VISIBLECHANGED:
            if (FHandle) {
                // A child keeps its own visibility while its parent is hidden, and shows with it.
                ShowWindowRecord(FHandle, FVisible);
            } else if (FVisible && FParent && FParent->HandleAllocated()) {
                // The control became visible after its parent's window was made and has no window
                // of its own yet, so it gets one now.
                HandleNeeded();
            }
            return;
        case CM_ENABLEDCHANGED:
            if (FHandle) EnableWindow(FHandle, FEnabled);
            Invalidate();
            return;
        case CM_CTL3DCHANGED:
            Invalidate();
            // Loops over a copy, because a child's handler may add or remove controls.
            for (TControl* c : std::vector<TControl*>(FControls)) c->Perform(CM_PARENTCTL3DCHANGED, 0, 0);
            return;
        case CM_PARENTCTL3DCHANGED:
            // wParam non-zero: lParam is the value to take; else the parent's.
            if (FParentCtl3D && (M.WParam || FParent)) {
                SetCtl3D(M.WParam ? M.LParam != 0 : FParent->Ctl3D());
                // SetCtl3D clears this flag, as it would for an explicit setting, so it is set
                // again to keep following the parent.
                FParentCtl3D = true;
            }
            return;
        case CM_COLORCHANGED: {
            Invalidate();
            TMessage b{CM_PARENTCOLORCHANGED, 0, 0, 0};
            for (TControl* c : std::vector<TControl*>(FControls)) c->Perform(b.Msg, 0, 0);
            return;
        }
        case CM_FONTCHANGED: {
            Invalidate();
            for (TControl* c : std::vector<TControl*>(FControls)) c->Perform(CM_PARENTFONTCHANGED, 0, 0);
            return;
        }
        case CM_SHOWHINTCHANGED:
            for (TControl* c : std::vector<TControl*>(FControls)) c->Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
            return;
        case WM_SIZE: {
            // A top-level window resized from outside (its frame): the bounds follow the window.
            if (!FParent && FHandle) {
                TRect oldClient = ClientRect();
                TRect r = WindowRectForBounds();
                // The message carries the window's new size; its difference from the rectangle of
                // the present bounds is added to the bounds. With both at 400, a reported 450
                // gives 450.
                int w = FWidth + M.LParamLo() - r.Width();
                int h = FHeight + M.LParamHi() - r.Height();
                if (w != FWidth || h != FHeight) {
                    // The window already has this size, so the bounds are just recorded; SetBounds
                    // would move the window again.
                    UpdateBoundsRect(Bounds(FLeft, FTop, w, h));
                    AdjustAnchoredChildren(oldClient.Width(), oldClient.Height());
                    Realign();
                }
            }
            DefaultHandler(M);
            return;
        }
        default:
            TControl::Dispatch(M);
    }
}

// With a window, messages go to the window's default procedure, except the text ones, which are
// answered from FText. Without one, TControl's handling applies.
void TWinControl::DefaultHandler(TMessage& M) {
    if (FHandle) {
        switch (M.Msg) {
            case WM_GETTEXT:
            case WM_GETTEXTLENGTH:
            case WM_SETTEXT:
                TControl::DefaultHandler(M);
                return;
            default:
                M.Result = DefWindowProc(FHandle, M.Msg, M.WParam, M.LParam);
                return;
        }
    }
    TControl::DefaultHandler(M);
}

// Handles a key press and returns true when it is used up, in which case the caller skips
// DefaultHandler. A form with KeyPreview sees the key first; the test against this keeps a form
// from previewing its own keys.
bool TWinControl::DoKeyDown(TMessage& M) {
    TShiftState shift = KeyDataToShiftState(static_cast<uint32_t>(M.LParam));
    TCustomForm* f = ParentForm();
    if (f && f != this && f->KeyPreview && f->DoKeyDown(M)) return true;
    uint16_t key = M.WParamLo();
    if (!(ControlStyle & csNoStdEvents)) {
        KeyDown(key, shift);
        // The event gets the key by reference. A changed key is written back, so the default
        // handling acts on the new one, and a key set to 0 stops there.
        M.WParam = key;
        if (key == 0) return true;
    }
    return false;
}

bool TWinControl::DoKeyUp(TMessage& M) {
    TShiftState shift = KeyDataToShiftState(static_cast<uint32_t>(M.LParam));
    TCustomForm* f = ParentForm();
    if (f && f != this && f->KeyPreview && f->DoKeyUp(M)) return true;
    uint16_t key = M.WParamLo();
    if (!(ControlStyle & csNoStdEvents)) {
        KeyUp(key, shift);
        M.WParam = key;
        if (key == 0) return true;
    }
    return false;
}

bool TWinControl::DoKeyPress(TMessage& M) {
    TCustomForm* f = ParentForm();
    if (f && f != this && f->KeyPreview && f->DoKeyPress(M)) return true;
    char c = static_cast<char>(M.WParam & 0xFF);
    if (!(ControlStyle & csNoStdEvents)) {
        KeyPress(c);
        // Goes through uint8_t so that a character above 127 is not sign-extended: 0xE9 stays
        // 0xE9.
        M.WParam = static_cast<uint8_t>(c);
        if (c == 0) return true;
    }
    return false;
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char& Key) {
    if (OnKeyPress) OnKeyPress(this, Key);
}
void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}
// Reports whether the event handler took the wheel movement; without a handler it returns false
// and the message gets its default handling.
bool TWinControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
    return handled;
}

void TWinControl::FontChanged() {
    TControl::FontChanged();
}

// Paints the control and then its windowless children over it. A device context passed in wParam
// is painted on as it is; otherwise one is obtained with BeginPaint, which needs its EndPaint on
// the exception path too.
void TWinControl::PaintHandler(TMessage& M) {
    TPaintStruct ps;
    HDC dc = M.WParam ? static_cast<HDC>(M.WParam) : BeginPaint(FHandle, ps);
    try {
        PaintWindow(dc);
        PaintControls(dc, nullptr);
    } catch (...) {
        if (!M.WParam) EndPaint(FHandle, ps);
        throw;
    }
    if (!M.WParam) EndPaint(FHandle, ps);
}

void TWinControl::PaintWindow(HDC DC) {
    TMessage m{WM_PAINT, static_cast<WPARAM>(DC), 0, 0};
    // Goes straight to DefaultHandler, because Dispatch would answer WM_PAINT with PaintHandler
    // and end up here again.
    DefaultHandler(m);
}

// Paints the visible windowless children from back to front, starting at First, or at the rearmost
// when it is null. If First is not one of the children, nothing is painted.
void TWinControl::PaintControls(HDC DC, TControl* First) {
    auto it = FControls.begin();
    if (First) it = std::find(FControls.begin(), FControls.end(), First);
    for (; it != FControls.end(); ++it) {
        auto* g = dynamic_cast<TGraphicControl*>(*it);
        if (!g || !g->Visible()) continue;
        TCanvas& c = g->Canvas();
        c.SetHandle(DC);
        c.SetOrigin(g->Left(), g->Top());
        QPainter* p = PainterOf(DC);
        if (p) {
            // Saved and restored around each child, so that one child's clipping and painter
            // settings do not carry over to the next. The intersection keeps the child within the
            // area already being painted.
            p->save();
            p->setClipRect(g->Left(), g->Top(), g->Width(), g->Height(), Qt::IntersectClip);
        }
        g->Perform(WM_PAINT, static_cast<WPARAM>(DC), 0);
        if (p) p->restore();
        // Detached afterwards, as the device context is not valid for this canvas once painting
        // ends.
        c.SetHandle(0);
    }
}

// Takes a control in as the frontmost child. A windowed one also goes to the end of the tab list,
// and gets its window at once if this one exists. CM_CONTROLCHANGE with lParam 1 reports the
// insertion.
void TWinControl::InsertControl(TControl* AControl) {
    AControl->FParent = this;
    FControls.push_back(AControl);
    if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
        FTabList.push_back(w);
        if (FHandle && !w->FHandle) w->HandleNeeded();
    } else {
        AControl->Invalidate();
    }
    Realign();
    Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(AControl), 1);
}

// Takes a child out, undoing InsertControl. The message with lParam 0 goes out first, while the
// child is still in the list and has its parent.
void TWinControl::RemoveControl(TControl* AControl) {
    Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(AControl), 0);
    if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
        // The form must let go of the focus before the child's window is destroyed.
        if (TCustomForm* f = ParentForm()) f->DefocusControl(w, true);
        w->DestroyHandle();
        FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), w), FTabList.end());
    } else {
        // Must run before FParent is cleared, since a windowless control invalidates its place
        // through the parent's window.
        AControl->Invalidate();
    }
    FControls.erase(std::remove(FControls.begin(), FControls.end(), AControl), FControls.end());
    if (FMouseDownControl == AControl) FMouseDownControl = nullptr;
    AControl->FParent = nullptr;
    Realign();
}

// Climbs from Control to see whether it meets this one. The control contains itself, and null
// gives false.
bool TWinControl::ContainsControl(const TControl* Control) const {
    while (Control && Control != this) Control = Control->Parent();
    return Control == this;
}

// Searches from front to back for the visible child at a point in client coordinates. Disabled
// children are passed over unless AllowDisabled is set, so the one behind can be found; the
// child's CM_HITTEST answer, asked in its own coordinates, decides last.
TControl* TWinControl::ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls) const {
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        TControl* c = *it;
        if (!AllowWinControls && dynamic_cast<TWinControl*>(c)) continue;
        if (!c->Visible() || (!c->Enabled() && !AllowDisabled)) continue;
        if (c->BoundsRect().Contains(Pos) &&
            c->Perform(CM_HITTEST, 0, MakeLParam(Pos.X - c->Left(), Pos.Y - c->Top())) != 0)
            return c;
    }
    return nullptr;
}

// Offers the message to the children in order until one answers with a non-zero result, which is
// left in M.Result.
void TWinControl::Broadcast(TMessage& M) {
    for (TControl* c : std::vector<TControl*>(FControls)) {
        // A handler called earlier in the loop may have removed this child. The check compares
        // addresses in the live list before anything is called through the pointer.
        if (std::find(FControls.begin(), FControls.end(), c) == FControls.end()) continue;
        M.Result = c->Perform(M.Msg, M.WParam, M.LParam);
        if (M.Result != 0) return;
    }
}

// Undoes one suspension of the alignment. Suspensions nest, and the last one to end does the
// layout held back meanwhile.
void TWinControl::EnableAlign() {
    if (--FAlignLevel == 0) Realign();
}

void TWinControl::Realign() {
    // Moving a child calls RequestAlign, which comes back here; FAligning stops that recursion.
    if (FAlignLevel > 0 || FAligning) return;
    bool any =
        std::any_of(FControls.begin(), FControls.end(), [](TControl* c) { return c->Align() != alNone; });
    if (!any) return;
    FAligning = true;
    TRect r = ClientRect();
    try {
        AlignControls(nullptr, r);
    } catch (...) {
        FAligning = false;
        throw;
    }
    FAligning = false;
}

// Gives each aligned, visible child its strip and shrinks R by it, group by group. In a client
// area of 300 by 200, a top child 30 high gets 0, 0, 300, 30, a left child 80 wide gets 0, 30, 80,
// 170, and a client child the remaining 80, 30, 220, 170. Client children do not shrink R, so
// several of them cover the same area.
void TWinControl::AlignControls(TControl*, TRect& R) {
    for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : std::vector<TControl*>(FControls)) {
            if (c->Align() != a || !c->Visible()) continue;
            int w = c->Width(), h = c->Height();
            switch (a) {
                case alTop:
                    c->SetBounds(R.Left, R.Top, R.Width(), h);
                    // Read back from the child, not taken from h, because its constraints may have
                    // changed the height.
                    R.Top += c->Height();
                    break;
                case alBottom:
                    c->SetBounds(R.Left, R.Bottom - h, R.Width(), h);
                    R.Bottom -= c->Height();
                    break;
                case alLeft:
                    c->SetBounds(R.Left, R.Top, w, R.Height());
                    R.Left += c->Width();
                    break;
                case alRight:
                    c->SetBounds(R.Right - w, R.Top, w, R.Height());
                    R.Right -= c->Width();
                    break;
                case alClient:
                    c->SetBounds(R.Left, R.Top, R.Width(), R.Height());
                    break;
                default:
                    break;
            }
        }
    }
}

// Moves or stretches unaligned children after the client size changed. When it grows by 50, a
// child anchored left and right becomes 50 wider, one anchored right alone moves 50 to the right,
// and one without a right anchor stays. The same holds for top and bottom.
void TWinControl::AdjustAnchoredChildren(int OldClientWidth, int OldClientHeight) {
    TRect now = ClientRect();
    int dw = now.Width() - OldClientWidth, dh = now.Height() - OldClientHeight;
    if (dw == 0 && dh == 0) return;
    for (TControl* c : std::vector<TControl*>(FControls)) {
        if (c->Align() != alNone) continue;
        TAnchors a = c->Anchors();
        int l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
        if (a & akRight) {
            if (a & akLeft)
                w += dw;
            else
                l += dw;
        }
        if (a & akBottom) {
            if (a & akTop)
                h += dh;
            else
                t += dh;
        }
        c->SetBounds(l, t, w, h);
    }
}

void TWinControl::ScrollBy(int DeltaX, int DeltaY) {
    if (FHandle)
        ScrollWindow(FHandle, DeltaX, DeltaY, nullptr, nullptr);
    else
        ScrollChildControls(*this, DeltaX, DeltaY);
}

// Moves and sizes a windowed control. The order matters: fields first, then the window, then the
// anchored and aligned children, then the parent's layout, and the resize event last, when
// everything is in place.
void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Taken before anything changes, as AdjustAnchoredChildren needs the old client size to work
    // out the difference.
    TRect oldClient = ClientRect();
    int ow = FWidth, oh = FHeight, ol = FLeft, ot = FTop;
    if (AWidth < 0) AWidth = 0;
    if (AHeight < 0) AHeight = 0;
    CanResize(AWidth, AHeight);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    if (FHandle) {
        // Comes after the fields are set, because WindowRectForBounds works from them, and before
        // the client size is read for WM_SIZE.
        MoveWindowRecord(FHandle, WindowRectForBounds());
        TRect c = ClientRect();
        // Through the window procedure, so that a procedure installed on the handle sees them too
        // (a top-level window hears of its moves from the window system).
        if (FParent && (ALeft != ol || ATop != ot)) SendMessage(FHandle, WM_MOVE, 0, MakeLParam(FLeft, FTop));
        if (ow != FWidth || oh != FHeight)
            SendMessage(FHandle, WM_SIZE, SIZE_RESTORED, MakeLParam(c.Width(), c.Height()));
    }
    if (ow != FWidth || oh != FHeight) {
        AdjustAnchoredChildren(oldClient.Width(), oldClient.Height());
        Realign();
    }
    RequestAlign();
    if (ow != FWidth || oh != FHeight) Resize();
}

// Asks the window when there is one, since its client area may be smaller than the bounds.
TRect TWinControl::ClientRect() const {
    if (FHandle) {
        TRect r;
        GetClientRect(FHandle, &r);
        return r;
    }
    return TControl::ClientRect();
}

// A top-level control starts the sum at its window rectangle; a child adds its position to the
// parent's origin.
TPoint TWinControl::ClientOrigin() const {
    if (!FParent) {
        TRect r = WindowRectForBounds();
        return TPoint{r.Left, r.Top};
    }
    return TControl::ClientOrigin();
}

void TWinControl::Invalidate() {
    if (FHandle) InvalidateRect(FHandle, nullptr, !(ControlStyle & csOpaque));
}

void TWinControl::Update() {
    if (FHandle) UpdateWindow(FHandle);
}

void TWinControl::SetText(const std::string& Value) {
    if (Value == FText) return;
    FText = Value;
    ++FTextVersion;
    if (FHandle) SetWindowTitle(FHandle, FText);
    Perform(CM_TEXTCHANGED, 0, 0);
}

int TWinControl::TabOrder() const {
    if (!FParent) return -1;
    auto& t = FParent->FTabList;
    auto it = std::find(t.begin(), t.end(), this);
    return it == t.end() ? -1 : static_cast<int>(it - t.begin());
}

// Moves the control within the parent's tab list. The limit is checked after taking it out: among
// three controls n is 2, so 5 or -1 puts it last, at index 2.
void TWinControl::SetTabOrder(int Value) {
    if (!FParent) return;
    auto& t = FParent->FTabList;
    t.erase(std::remove(t.begin(), t.end(), this), t.end());
    int n = static_cast<int>(t.size());
    if (Value < 0 || Value > n) Value = n;
    t.insert(t.begin() + Value, this);
}

void TWinControl::SetTabStop(bool Value) {
    if (Value == FTabStop) return;
    FTabStop = Value;
    if (FHandle) {
        // Keeps the live window's style in step; a window created later gets the bit from
        // CreateParams.
        uint32_t s = GetWindowLong(FHandle, GWL_STYLE);
        SetWindowLong(FHandle, GWL_STYLE, Value ? (s | WS_TABSTOP) : (s & ~WS_TABSTOP));
    }
    Perform(CM_TABSTOPCHANGED, 0, 0);
}

// Appends the windowed descendants depth first, each container before its contents. List is not
// emptied first.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) const {
    for (TWinControl* c : FTabList) {
        List.push_back(c);
        c->GetTabOrderList(List);
    }
}

TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) const {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    if (list.empty()) return nullptr;
    int n = static_cast<int>(list.size());
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (list[i] == CurControl) start = i;
    // A control not in the list, or null, is treated so that the search begins at an end: with
    // three entries, forward starts at 2 and first tries (2 + 1) % 3 = 0, and backward starts at 0
    // and first tries 2.
    if (start < 0) start = GoForward ? n - 1 : 0;
    int i = start;
    for (int step = 0; step < n; ++step) {
        i = GoForward ? (i + 1) % n : (i - 1 + n) % n;
        TWinControl* c = list[i];
        // Back at the start after a full round, so no other control fits. On the first step this
        // is allowed, so a list of one can return CurControl itself.
        if (c == CurControl && step != 0) break;
        if ((!CheckTabStop || c->TabStop()) && (!CheckParent || c->Parent() == this) && c->CanFocus())
            return c;
    }
    return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
    // With CheckTabStop the search goes into nested containers; without it, it stays among this
    // control's direct children.
    if (TWinControl* c = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop)) c->SetFocus();
}

void TWinControl::SelectFirst() {
    TCustomForm* f = ParentForm();
    TWinControl* c = FindNextControl(nullptr, true, true, false);
    // If no control with a tab stop can take the focus, any focusable one will do.
    if (!c) c = FindNextControl(nullptr, true, false, false);
    if (!c) return;
    // A form without a window yet gets the control through SetActiveControl instead of a request
    // for the focus.
    if (f && !f->HandleAllocated())
        f->SetActiveControl(c);
    else
        c->SetFocus();
}

// Needs the control and its ancestors to be visible and enabled. Whether a window exists does not
// matter here.
bool TWinControl::CanFocus() const {
    const TControl* c = this;
    while (c) {
        if (!c->Visible() || !c->Enabled()) return false;
        c = c->Parent();
    }
    return true;
}

bool TWinControl::Focused() const {
    return FHandle && GetFocus() == FHandle;
}

void TWinControl::SetFocus() {
    // Inside a form the form moves the focus, so that it can keep track of its active control. A
    // form itself, or a control without one, sets it directly and throws if it cannot be focused.
    if (TCustomForm* f = ParentForm(); f && f != this) {
        f->FocusControl(this);
        return;
    }
    if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    ::framework::SetFocus(Handle());
}

// ---------------------------------------------------------------------------------------------

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

// Lends the device context to the canvas just while Paint runs; it is taken back on an exception
// too, so the canvas does not keep a handle that has become invalid.
void TCustomControl::PaintWindow(HDC DC) {
    FCanvas.SetHandle(DC);
    try {
        Paint();
    } catch (...) {
        FCanvas.SetHandle(0);
        throw;
    }
    FCanvas.SetHandle(0);
}

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

void TGraphicControl::Dispatch(TMessage& M) {
    if (M.Msg == WM_PAINT) {
        // PaintControls passes the device context here after preparing the canvas. Without one
        // there is nothing to paint on.
        if (M.WParam) Paint();
        return;
    }
    TControl::Dispatch(M);
}

// ---------------------------------------------------------------------------------------------
// 3-D look

void TWinControl::SetCtl3D(bool Value) {
    if (Value == FCtl3D) {
        // Setting the value explicitly ends the following of the parent's, even when it is the one
        // already held.
        FParentCtl3D = false;
        return;
    }
    FCtl3D = Value;
    FParentCtl3D = false;
    Perform(CM_CTL3DCHANGED, 0, 0);
}

void TWinControl::SetParentCtl3D(bool Value) {
    if (Value == FParentCtl3D) return;
    FParentCtl3D = Value;
    if (Value) Perform(CM_PARENTCTL3DCHANGED, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// TControlCanvas

TControlCanvas::~TControlCanvas() {
    FreeHandle();
}

void TControlCanvas::SetControl(TControl* Value) {
    if (Value == FControl) return;
    // Must come first, as the device context belongs to the old control's window.
    FreeHandle();
    FControl = Value;
}

// Gets a device context just before drawing if the canvas has none. FAcquiring keeps the calls
// below from starting this again, and without a control, or with a windowless one that has no
// parent, the canvas stays without a handle.
void TControlCanvas::BeforeDraw() {
    if (HandleAllocated() || !FControl || FAcquiring) return;
    // A windowed control draws on its own window, a windowless one on its parent's at its place.
    TWinControl* w = dynamic_cast<TWinControl*>(FControl);
    TPoint origin{0, 0};
    if (!w) {
        w = FControl->Parent();
        origin = TPoint{FControl->Left(), FControl->Top()};
    }
    if (!w) return;
    FAcquiring = true;
    // Remembered for FreeHandle, because ReleaseDC needs the window the context came from. Handle
    // creates the window if necessary.
    FWindow = w->Handle();
    if (HDC dc = GetDC(FWindow)) {
        SetHandle(dc);
        SetOrigin(origin.X, origin.Y);
    }
    FAcquiring = false;
}

void TControlCanvas::FreeHandle() {
    if (!HandleAllocated()) return;
    FAcquiring = true;
    HDC dc = TCanvas::Handle();
    // The canvas lets go of the context before it is released, so it does not hold one that has
    // been given back.
    SetHandle(0);
    FAcquiring = false;
    ReleaseDC(FWindow, dc);
    FWindow = 0;
}

}  // namespace framework
