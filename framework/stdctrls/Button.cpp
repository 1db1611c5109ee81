/*
 * Turns window messages into button presses and draws the push button. TButtonControl keeps the
 * pressed look in FDown and the mouse hold in FMouseHeld. A space bar release calls Click
 * directly, while the mouse messages only change the look here and then go on to the inherited
 * Dispatch. TButton adds the dialog keys, accelerators and FActive, which follows the focus
 * through CM_FOCUSCHANGED and decides whether Enter presses the button. Its Click gives
 * ModalResult to the form before the inherited Click runs.
 */
#include "framework/stdctrls/Button.h"

#include "framework/stdctrls/Caption.h"
#include "framework/ui/WindowsImpl.h"

namespace framework {

// ---------------------------------------------------------------------------------------------
// Buttons

TButtonControl::TButtonControl(TComponent* AOwner) : TCustomControl(AOwner) {
    FTabStop = true;
    FColor = clBtnFace;
    FParentColor = false;
}

void TButtonControl::Dispatch(TMessage& M) {
    switch (M.Msg) {
        case WM_KEYDOWN:
            // Auto-repeat sends more key-down messages while the space bar is held. FDown is
            // already true for those, so they take the plain path below and do not start a second
            // press.
            if (M.WParam == VK_SPACE && !FDown && FEnabled) {
                TCustomControl::Dispatch(M);
                FDown = true;
                Invalidate();
                return;
            }
            break;
        case WM_KEYUP:
            // FDown must still be set: if the focus went away in between, WM_KILLFOCUS cleared it
            // and the release no longer clicks. It is cleared before Click, so code run by the
            // click sees the button released.
            if (M.WParam == VK_SPACE && FDown) {
                FDown = false;
                Invalidate();
                TCustomControl::Dispatch(M);
                Click();
                return;
            }
            break;
        case WM_KILLFOCUS:
            FDown = false;
            FMouseHeld = false;
            Invalidate();
            break;
        case WM_SETFOCUS:
            Invalidate();
            break;
        case CM_TEXTCHANGED:
        case CM_ENABLEDCHANGED:
            Invalidate();
            break;
        case BM_CLICK:
            if (FEnabled) Click();
            return;
        // Changes only the look. FMouseHeld stays as it is and Click is not called.
        case BM_SETSTATE:
            // The pressed look, as the mouse or the space bar gives it.
            if ((M.WParam != 0) != FDown) {
                FDown = M.WParam != 0;
                Invalidate();
            }
            return;
        case BM_GETSTATE:
            // A pressed button that has the focus answers 0x0004 | 0x0008 = 0x000C.
            M.Result = (FDown ? BST_PUSHED : 0) | (Focused() ? BST_FOCUS : 0);
            return;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (FEnabled) {
                // A click moves the focus to the button, as Tab would. When the control losing the
                // focus keeps it (a field refusing its text), the button is not pressed.
                if (!Focused() && CanFocus()) {
                    SetFocus();
                    // Returning here also keeps the message from the inherited Dispatch.
                    if (!Focused()) return;
                }
                FDown = true;
                FMouseHeld = true;
                Invalidate();
            }
            break;
        case WM_MOUSEMOVE:
            // Held down, the button looks pressed while the pointer is over it.
            if (FMouseHeld) {
                bool inside = ClientRect().Contains(TPoint{GetXLParam(M.LParam), GetYLParam(M.LParam)});
                // Repaints only when the pointer crosses the edge, not on every move.
                if (inside != FDown) {
                    FDown = inside;
                    Invalidate();
                }
            }
            break;
        case WM_LBUTTONUP:
            // FMouseHeld, not FDown, is tested because dragging off the button has already cleared
            // FDown while the hold goes on. No Click is made here; the message continues to the
            // inherited Dispatch.
            if (FMouseHeld) {
                FMouseHeld = false;
                FDown = false;
                Invalidate();
            }
            break;
        default:
            break;
    }
    TCustomControl::Dispatch(M);
}

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
    FWidth = 75;
    FHeight = 25;
}

void TButton::SetDefault(bool Value) {
    FDefault = Value;
    TCustomForm* f = ParentForm();
    TWinControl* focused = f ? f->ActiveControl() : nullptr;
    // While another TButton has the focus the default button is remembered but not active.
    // CM_FOCUSCHANGED makes it active once the focus moves to something that is not a TButton.
    FActive = Value && !(focused && dynamic_cast<TButton*>(focused) && focused != this);
    Invalidate();
}

void TButton::Click() {
    // Set before the inherited Click, so code that runs there finds the result in place and can
    // still replace it.
    if (TCustomForm* f = ParentForm()) f->SetModalResult(ModalResult);
    TButtonControl::Click();
}

void TButton::Dispatch(TMessage& M) {
    switch (M.Msg) {
        case CM_DIALOGKEY: {
            // Enter presses the active button, Escape the cancel button; a hidden or disabled
            // button (one that cannot take the focus) never answers.
            bool enter = M.WParam == VK_RETURN && FActive;
            bool escape = M.WParam == VK_ESCAPE && Cancel;
            if ((enter || escape) &&
                (KeyDataToShiftState(static_cast<uint32_t>(M.LParam)) & (ssAlt | ssCtrl | ssShift)) == 0 &&
                CanFocus()) {
                Click();
                M.Result = 1;
            }
            return;
        }
        case CM_DIALOGCHAR:
            if (IsAccelChar(M, FText) && CanFocus()) {
                Click();
                M.Result = 1;
            }
            return;
        case CM_FOCUSCHANGED: {
            // A focused button takes Enter itself; when the focus is elsewhere the default does.
            auto* focused = reinterpret_cast<TWinControl*>(M.LParam);
            // With the focus on this button the result is true, on another TButton false, and on
            // anything else, or nothing, FDefault. A TButtonControl that is not a TButton counts
            // as anything else.
            bool active = dynamic_cast<TButton*>(focused) ? focused == this : FDefault;
            if (active != FActive) {
                FActive = active;
                Invalidate();
            }
            return;
        }
        case WM_GETDLGCODE:
            M.Result = DLGC_BUTTON | (FActive ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
            return;
        default:
            TButtonControl::Dispatch(M);
    }
}

bool TButton::OwnerDrawn() {
    // The button type is a number in the low style bits, not a set of flags, so it is masked and
    // compared whole. Testing with & BS_OWNERDRAW (0x0B) would also accept BS_DEFPUSHBUTTON
    // (0x01).
    return HandleAllocated() && (GetWindowLong(Handle(), GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
}

void TButton::CreateWnd() {
    // Must come first: OwnerDrawn reads the style from the window and answers false while there is
    // none.
    TButtonControl::CreateWnd();
    if (!OwnerDrawn()) return;
    // An owner-drawn button is asked for its size once, when its window is made.
    TMeasureItemStruct mi;
    mi.CtlType = ODT_BUTTON;
    mi.itemWidth = static_cast<UINT>(FWidth);
    mi.itemHeight = static_cast<UINT>(FHeight);
    mi.hwndItem = FHandle;
    Perform(CN_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi));
}

void TButton::Paint() {
    TCanvas& c = Canvas();
    if (OwnerDrawn()) {
        // The owner (the button itself, through the reflected message) draws everything.
        TRect r = ClientRect();
        // The structure lives on the stack, so a handler must not keep the pointer it gets in
        // LParam.
        TDrawItemStruct di;
        di.CtlType = ODT_BUTTON;
        di.itemAction = ODA_DRAWENTIRE;
        di.itemState =
            (FDown ? ODS_SELECTED : 0) | (Focused() ? ODS_FOCUS : 0) | (!FEnabled ? ODS_DISABLED : 0);
        di.hwndItem = FHandle;
        di.hDC = c.Handle();
        di.rcLeft = r.Left;
        di.rcTop = r.Top;
        di.rcRight = r.Right;
        di.rcBottom = r.Bottom;
        Perform(CN_DRAWITEM, 0, reinterpret_cast<LPARAM>(&di));
        return;
    }
    TRect r = ClientRect();
    c.Brush.Color = FColor;
    c.FillRect(r);
    c.Brush.Style = bsClear;
    // The black frame takes one pixel on each side and everything after it works on the smaller r.
    // At 75 by 25, r becomes (1, 1, 74, 24).
    if (FActive) {
        c.Pen.Color = clBlack;
        c.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
        r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    }
    // Left and top are drawn in one colour, right and bottom in the other, and the two swap while
    // pressed. The second pair continues from where the first ended, so the calls must keep their
    // order. For r = (1, 1, 74, 24) the path is (1, 23), (1, 1), (73, 1), (73, 23), (1, 23).
    c.Pen.Color = FDown ? clBtnShadow : clBtnHighlight;
    c.MoveTo(r.Left, r.Bottom - 1);
    c.LineTo(r.Left, r.Top);
    c.LineTo(r.Right - 1, r.Top);
    c.Pen.Color = FDown ? clBtnHighlight : cl3DDkShadow;
    c.LineTo(r.Right - 1, r.Bottom - 1);
    c.LineTo(r.Left, r.Bottom - 1);
    c.Font.Assign(FFont);
    if (!FEnabled) c.Font.Color = clGrayText;
    int shift = FDown ? 1 : 0;
    PaintFace(c, OffsetRect(Rect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2), shift, shift));
    if (Focused()) {
        c.Pen.Color = clBlack;
        c.FrameRect(Rect(r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3));
    }
    c.Brush.Style = bsSolid;
}

void TButton::PaintFace(TCanvas& c, const TRect& R) {
    // Measuring a fixed text with a tall letter and a descender gives the same line height for
    // every caption. With R from 2 to 23 and th = 13, the caption runs from (25 - 13) / 2 = 6 to
    // (25 + 13) / 2 = 19.
    int th = c.TextHeight("Wg");
    DrawCaption(c, Rect(R.Left, (R.Top + R.Bottom - th) / 2, R.Right, (R.Top + R.Bottom + th) / 2), FText,
                taCenter, true);
}

}  // namespace framework
