/*
 * Lets a component owned by a form paint parts of that form by handling its window messages. The
 * form fills answer WM_ERASEBKGND, either through an event or with a tiled kit image, and pass the
 * message on when they paint nothing. The styler lets the form paint first and then draws a
 * caption strip over the top of the client area, using the activation state it has recorded. While
 * it draws its own text it may hold the form's real caption and leave a blank in its place, so
 * hiding and restoring must stay paired.
 */
#include "controls/kit/KitFormFill.h"

#include <algorithm>

#include "controls/kit/KitApp.h"
#include "controls/kit/KitBase.h"
#include "controls/kit/KitFace.h"
#include "controls/kit/KitGraph.h"
#include "framework/graphics/Gdi.h"
#include "framework/ui/Forms.h"
#include "framework/ui/Messages.h"

namespace kit {

using namespace framework;

// ---- TKitCustomFormFill ---------------------------------------------------------------------------

TKitCustomFormFill::TKitCustomFormFill(TComponent* AOwner)
    : TKitWndProcComponent(AOwner), FImage(this, [this] { ImageListChanged(); }) {}

// Null when there is no owner or the owner is not a form, so callers test the result before using
// it.
TCustomForm* TKitCustomFormFill::Form() const {
    return dynamic_cast<TCustomForm*>(Owner());
}

// Erase asks for the background to be erased before the next paint, which brings the WM_ERASEBKGND
// that PaintBackground answers. A form without a window is left alone.
void TKitCustomFormFill::InvalidateForm(bool Erase) {
    TCustomForm* form = Form();
    if (form != nullptr && form->HandleAllocated()) InvalidateRect(form->Handle(), nullptr, Erase);
}

void TKitCustomFormFill::SetPaintMode(TKitPaintMode Value) {
    FPaintMode = Value;
    // At design time or while disabled the mode is only stored.
    if (Enabled() && (ComponentState() & csDesigning) == 0) InvalidateForm(true);
}

// Serves both directions: switching on brings in the fill, switching off lets the form's own
// background come back.
void TKitCustomFormFill::EnabledChanged() {
    if (!IsLoading()) InvalidateForm(true);
}

void TKitCustomFormFill::Notification(TComponent* AComponent, TOperation Operation) {
    TKitWndProcComponent::Notification(AComponent, Operation);
    // The image reference is told of each component being removed, so that it can let go of a list
    // before the pointer goes stale.
    if (Operation == opRemove) FImage.Removed(AComponent);
}

void TKitCustomFormFill::DefineProperties(TFiler* Filer) {
    TKitWndProcComponent::DefineProperties(Filer);
    FImage.DefineProperties(Filer);
}

bool TKitCustomFormFill::PaintBackground(HDC Dc) {
    // False means nothing was painted, and WndProc then leaves the erasing to the inherited
    // handler. The event is used in pcOwnerDraw only.
    if (IsLoading() || FPaintMode != pcOwnerDraw || !OnPaint) return false;
    TCustomForm* form = Form();
    if (form == nullptr) return false;
    TCanvas canvas;
    canvas.SetHandle(Dc);
    const TRect client{0, 0, form->ClientWidth(), form->ClientHeight()};
    try {
        // The event paints over the form's colour. With DefaultFill off it has to cover the whole
        // client area itself, because the message is then reported as handled and nobody else
        // erases.
        if (DefaultFill) {
            canvas.Brush.Color = form->Color();
            canvas.Brush.Style = bsSolid;
            canvas.FillRect(client);
        }
        OnPaint(this, canvas, client);
    } catch (...) {
        // The device context is borrowed from the message, so the canvas must let go of it before
        // its destructor runs, on this path as on the normal one.
        canvas.SetHandle(0);
        throw;
    }
    canvas.SetHandle(0);
    return true;
}

void TKitCustomFormFill::WndProc(TMessage& Message) {
    if (Enabled()) {
        switch (Message.Msg) {
            case WM_ERASEBKGND:
                if (PaintBackground(static_cast<HDC>(Message.WParam))) {
                    // A nonzero result says that the background is erased; returning here keeps
                    // the inherited handler from painting over it.
                    Message.Result = 1;
                    return;
                }
                break;
            case WM_SIZE:
            case WM_HSCROLL:
            case WM_VSCROLL:
                // The whole client area is marked, not just the newly exposed part, because the
                // tiled image and the event both work from the full client rectangle. The message
                // still goes on to the inherited handler.
                InvalidateForm(false);
                break;
            case WM_PALETTECHANGED:
                InvalidateForm(true);
                break;
            default:
                break;
        }
    }
    TKitWndProcComponent::WndProc(Message);
}

// ---- TKitBack -------------------------------------------------------------------------------------

bool TKitBack::PaintBackground(HDC Dc) {
    // Without a drawable image the inherited method decides. It paints in pcOwnerDraw only, so a
    // back in pcControl whose image is missing returns false and the form keeps its normal
    // background.
    TCustomForm* form = Form();
    if (IsLoading() || PaintMode() != pcControl || ImageList() == nullptr || form == nullptr ||
        !ImageList()->HasImage(ListIndex(), ImageIndex()))
        return TKitCustomFormFill::PaintBackground(Dc);
    TCanvas canvas;
    canvas.SetHandle(Dc);
    uint32_t flags = dbTile;
    // The palette flag is left out only when the option bit is set and the screen has at most 8
    // bits per pixel. With the bit set, a depth of 8 leaves it out and a depth of 24 keeps it.
    if (!((KitApplication()->Options & 1) != 0 && ColorDepth() <= 8)) flags |= dbRealizePalette;
    TRect painted;
    try {
        ImageList()->DrawImageExt(canvas, TRect{0, 0, form->ClientWidth(), form->ClientHeight()}, flags,
                                  ListIndex(), ImageIndex(), painted);
    } catch (...) {
        canvas.SetHandle(0);
        throw;
    }
    canvas.SetHandle(0);
    return true;
}

// ---- TKitFormStyler -------------------------------------------------------------------------------

TKitFormStyler::TKitFormStyler(TComponent* AOwner)
    : TKitWndProcComponent(AOwner),
      FFont(std::make_unique<TFont>()),
      FFont3D(std::make_unique<TKit3DCaption>()) {
    // Checked at design time only. Throwing here ends construction before the handlers below are
    // attached, and the destructor does not run.
    if ((ComponentState() & csDesigning) != 0 && CheckSingleOnOwner(AOwner, ClassOf<TKitFormStyler>(), false))
        throw KitEOneInstError("TKitFormStyler", 0);
    // With fsUseDefaultFont a change to the font is just kept until something else repaints the
    // caption.
    FFont->OnChange = [this] {
        if ((FOptions & fsUseDefaultFont) == 0) RefreshCaption();
    };
    FFont3D->OnChange = [this](TObject*) {
        if ((FOptions & fsUseDefaultFont) == 0) RefreshCaption();
    };
}

// The handlers capture this, so they are detached before anything else. The caption goes back
// through FCaptionForm, since Form() depends on an owner that may be gone by now.
TKitFormStyler::~TKitFormStyler() {
    FFont->OnChange = nullptr;
    FFont3D->OnChange = nullptr;
    // Freed early the styler has already left its form; a form being destroyed needs no caption.
    if (FCaptionHidden && (FCaptionForm->ComponentState() & csDestroying) == 0) RestoreFormCaption();
    if (Enabled() && FPaintMode != pcNone) ReleaseStrip();
}

TCustomForm* TKitFormStyler::Form() const {
    return dynamic_cast<TCustomForm*>(Owner());
}

void TKitFormStyler::HideFormCaption() {
    TCustomForm* form = Form();
    // The FCaptionHidden test is vital: a second call would read the blank set below and save it
    // over the real caption.
    if (FCaptionHidden || form == nullptr || (FOptions & fsUseFormCaption) != 0) return;
    FCaptionText = form->Caption();
    FCaptionForm = form;
    FCaptionHidden = true;
    // Set last, so that any message this call triggers already finds the caption saved and marked
    // as hidden.
    form->SetCaption(" ");
}

void TKitFormStyler::RestoreFormCaption() {
    if (!FCaptionHidden) return;
    FCaptionHidden = false;
    // The saved text must be handed back before it is cleared. A form titled "Editor" shows a
    // blank while hidden and gets "Editor" again here.
    FCaptionForm->SetCaption(FCaptionText);
    FCaptionForm = nullptr;
    FCaptionText.clear();
}

void TKitFormStyler::EnabledChanged() {
    if ((ComponentState() & (csDesigning | csLoading)) != 0) return;
    if (Enabled() && Hooked()) {
        TCustomForm* form = Form();
        // The activation message may have passed before the styler was enabled, so the state is
        // asked for directly. Later messages keep it current.
        FActive = form != nullptr && form->HandleAllocated() && GetActiveWindow() == form->Handle();
        HideFormCaption();
        RefreshCaption();
    } else if (!Enabled()) {
        // The caption returns before the strip is invalidated, so the repaint already finds the
        // form's own text.
        RestoreFormCaption();
        ReleaseStrip();
    }
}

void TKitFormStyler::Loaded() {
    TKitWndProcComponent::Loaded();
    // Catches up on what EnabledChanged skipped while the component was still loading.
    if (Enabled() && Hooked()) {
        HideFormCaption();
        RefreshCaption();
    }
}

void TKitFormStyler::WndProc(TMessage& Message) {
    if (!Enabled() || FPaintMode == pcNone) {
        TKitWndProcComponent::WndProc(Message);
        return;
    }
    const bool ownText = (FOptions & fsUseFormCaption) == 0;
    switch (Message.Msg) {
        case WM_GETTEXT:
            // With fsUseFormCaption the question goes to the inherited handler, so the caller gets
            // the form's caption and not the blank.
            if (!ownText) break;
            // A blank and its terminating zero, as far as the caller's buffer has room.
            if (Message.LParam != 0 && Message.WParam > 0) {
                char* buffer = reinterpret_cast<char*>(Message.LParam);
                if (Message.WParam >= 2) *buffer++ = ' ';
                *buffer = '\0';
            }
            Message.Result = 1;
            return;
        case WM_GETTEXTLENGTH:
            if (!ownText) break;
            // Matches the single blank that WM_GETTEXT answers; the terminating zero is not
            // counted.
            Message.Result = 1;
            return;
        case WM_PAINT:
        case WM_NCPAINT:
            // The form paints its client area, the strip included; the caption goes back on top.
            TKitWndProcComponent::WndProc(Message);
            PaintCaption();
            if (Message.Msg == WM_NCPAINT) Message.Result = 0;
            return;
        case WM_NCACTIVATE:
        case WM_ACTIVATE:
            // The window system tells a form of its activation by WM_ACTIVATE alone; both count.
            FActive = Message.Msg == WM_NCACTIVATE ? Message.WParam != 0 : (Message.WParam & 0xFFFF) != 0;
            // FActive is updated before this call, so a caption paint set off inside it already
            // uses the new state. For WM_ACTIVATE just the low word counts: the high word tells
            // whether the window is minimised, so 0x10000 still means inactive.
            TKitWndProcComponent::WndProc(Message);
            PaintCaption();
            // Set after the inherited call so that it stands. A zero result would hold back the
            // change when the window is being deactivated.
            if (Message.Msg == WM_NCACTIVATE) Message.Result = 1;
            return;
        default:
            break;
    }
    TKitWndProcComponent::WndProc(Message);
}

void TKitFormStyler::SetAlignment(TAlignment Value) {
    FAlignment = Value;
    if (FPaintMode != pcNone) RefreshCaption();
}

void TKitFormStyler::SetColors(TKitColorCount Value) {
    // Values outside 2 to 236 are ignored and the old count stays: setting 237 on a new styler
    // leaves 32.
    if (Value < 2 || Value > 236) return;
    FColors = Value;
    if (FPaintMode == pcControl) RefreshCaption();
}

void TKitFormStyler::SetFont(const TFont& Value) {
    // Copies into the existing font, so a reference obtained from Font() stays valid.
    FFont->Assign(Value);
}

void TKitFormStyler::SetFont3D(const TKit3DCaption& Value) {
    FFont3D->Assign(const_cast<TKit3DCaption*>(&Value));
}

void TKitFormStyler::SetPaintMode(TKitPaintMode Value) {
    FPaintMode = Value;
    if (FPaintMode == pcNone)
        ReleaseStrip();
    else
        RefreshCaption();
}

void TKitFormStyler::SetOptions(TKitFormStyleOptions Value) {
    // Must be stored first, because HideFormCaption and PaintCaption read the new options.
    FOptions = Value;
    // The caption is kept only while the styler draws its own text; a kept caption is never
    // overwritten by the blank the form shows meanwhile.
    if (Enabled() && Hooked() && (ComponentState() & (csDesigning | csLoading)) == 0) {
        if ((FOptions & fsUseFormCaption) != 0)
            RestoreFormCaption();
        else
            HideFormCaption();
    }
    if (FPaintMode == pcNone)
        ReleaseStrip();
    else
        RefreshCaption();
}

TRect TKitFormStyler::CaptionStrip() const {
    TCustomForm* form = Form();
    return form != nullptr && form->HandleAllocated() ? StripOf(form->Handle()) : TRect{};
}

// Takes a window and not the form, so that ReleaseStrip can use it once the owner is gone. The
// height is cut to the client area: a bar of 23 over a client area 15 high gives a strip of 15.
TRect TKitFormStyler::StripOf(HWND Wnd) {
    TRect bar, text, client;
    uint32_t flags = cgBarToTextEnd;
    CaptionGeometry(Wnd, bar, text, flags);
    if (!GetClientRect(Wnd, &client)) return TRect{};
    return TRect{0, 0, client.Right, std::min(bar.Height(), client.Bottom)};
}

void TKitFormStyler::ReleaseStrip() {
    // A styler being freed has left its owner already; the window it hooks is still known then.
    HWND wnd = TargetWindow();
    TCustomForm* form = Form();
    if (wnd == 0 && form != nullptr && form->HandleAllocated()) wnd = form->Handle();
    // Looks the control up from the window, as there may be no form to ask. A control that is
    // being destroyed needs no repaint.
    auto* control = dynamic_cast<TWinControl*>(FindControl(wnd));
    if (wnd == 0 || control == nullptr || (control->ComponentState() & csDestroying) != 0) return;
    const TRect strip = StripOf(wnd);
    InvalidateRect(wnd, &strip, true);
}

bool TKitFormStyler::CaptionPaintable() const {
    // FPainting stops re-entry: a paint handler that sets a styler property ends up in
    // RefreshCaption, which then returns at once and does not start a second paint inside the
    // first.
    if ((ComponentState() & csDesigning) != 0 || !Enabled() || FPaintMode == pcNone || !CanPaint() ||
        FPainting)
        return false;
    TCustomForm* form = Form();
    if (form == nullptr || !form->HandleAllocated() || !IsWindowVisible(form->Handle())) return false;
    return !(SystemPaintsCaption() && (FOptions & fsCheckSystemGradient) != 0 && ColorDepth() > 8);
}

void TKitFormStyler::RefreshCaption() {
    PaintCaption();
}

void TKitFormStyler::PaintCaption() {
    if (!CaptionPaintable()) return;
    TCustomForm* form = Form();
    const HWND wnd = form->Handle();
    // In this mode the text is read afresh at each paint; otherwise FCaptionText holds the saved
    // caption and must not be replaced by the blank.
    if ((FOptions & fsUseFormCaption) != 0) FCaptionText = form->Caption();

    // The caption bar's geometry, moved from the window's frame to the top of the client area.
    TRect bar, text;
    uint32_t flags = cgBarToTextEnd;
    if (FPaintMode == pcOwnerDraw && (FOptions & fsAdjustRect) != 0) flags |= cgOwnerDrawn;
    if (form->BorderStyle() == bsSingle) flags |= cgSingleBorder;
    // The call also reports back through flags: cgIconShown, tested below, is not set in this
    // method.
    CaptionGeometry(wnd, bar, text, flags);
    const TRect strip = CaptionStrip();
    if (strip.IsEmpty()) return;
    const int dx = bar.Left, dy = bar.Top;
    const TRect barRect{0, 0, strip.Right, strip.Bottom};
    // With the bar at left 4 and the text at left 26, the text starts at 22 in the strip. Negative
    // results become 0, and if no width is left the text may run to the strip's right edge.
    TRect textRect{std::max(0, text.Left - dx), std::max(0, text.Top - dy),
                   std::min(strip.Right, text.Right - dx), strip.Bottom};
    if (textRect.Right <= textRect.Left) textRect.Right = strip.Right;
    const bool active = FActive;
    const bool styled = active || (FOptions & fsInactiveGradient) != 0;

    FPainting = true;
    const HDC dc = GetDC(wnd);
    TCanvas canvas;
    canvas.SetHandle(dc);
    auto clipped = [&](const TRect& Clip, const TKitPaintEvent& Event) {
        // The saved state keeps the narrowed clipping, and whatever else the handler changes in
        // the device context, out of the drawing that follows, even when it throws.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, Clip.Left, Clip.Top, Clip.Right, Clip.Bottom);
        try {
            Event(this, canvas, Clip);
        } catch (...) {
            RestoreDC(dc, saved);
            throw;
        }
        RestoreDC(dc, saved);
    };
    // The system's own caption, where the styler leaves the bar to it: the plain bar and the
    // form's caption (a blank while the styler keeps it) in the bold caption font.
    auto systemBar = [&] {
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = active ? clActiveCaption : clInactiveCaption;
        canvas.FillRect(barRect);
        canvas.Font.Assign(form->Font());
        canvas.Font.Style = fsBold;
        canvas.Font.Color = active ? clCaptionText : clInactiveCaptionText;
        canvas.Brush.Style = bsClear;
        TRect r = textRect;
        SetBkMode(canvas.Handle(), TRANSPARENT);
        DrawText(canvas.Handle(), form->Caption(), r, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    };
    try {
        if (FPaintMode == pcControl) {
            if (styled)
                FillTwoColorGradient(canvas, barRect, clBlack, active ? clActiveCaption : clInactiveCaption,
                                     FColors, gstHorizontal, 0, 0);
            else
                systemBar();
        } else {
            systemBar();
            if (OnPaint) {
                // The plain bar leaves the brush clear after its text, so the handler is given a
                // solid one again.
                canvas.Brush.Style = bsSolid;
                TRect dest = barRect;
                // Keeps the event off the icon's place: with a strip 300 wide and text starting at
                // 22, it gets 22 to 300.
                if ((flags & cgIconShown) != 0 && (flags & cgOwnerDrawn) != 0) dest.Left = textRect.Left;
                clipped(dest, OnPaint);
            }
        }

        // Needed even after the plain bar, which has put the form's font on this canvas.
        canvas.Font.Assign(*FFont);
        // The font's own colour counts only for an active caption with fsUseFontColor and without
        // fsUseDefaultFont. Black system caption text is replaced by white, as it would vanish at
        // the black start of the gradient.
        TColor color;
        if (!active)
            color = clInactiveCaptionText;
        else if ((FOptions & fsUseDefaultFont) != 0 || (FOptions & fsUseFontColor) == 0)
            color = ColorToRGB(clCaptionText) == 0 ? clWhite : clCaptionText;
        else
            color = FFont->Color;
        canvas.Font.Color = color;
        canvas.Brush.Style = bsClear;

        if ((FOptions & fsDrawCaptionEvent) != 0 || FPaintMode == pcOwnerDraw) {
            if (OnCaptionPaint) clipped(textRect, OnCaptionPaint);
        } else if (!(!active && (FOptions & fsUseFormCaption) != 0 && (FOptions & fsInactiveGradient) == 0)) {
            // Reached unless the caption is inactive, uses the form's text and has no inactive
            // gradient. In that case the plain bar has already written the same text, and drawing
            // it again would double it.
            uint32_t format = DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;
            format |= FAlignment == taRightJustify ? DT_RIGHT : FAlignment == taCenter ? DT_CENTER : DT_LEFT;
            if ((FOptions & fsUseDefaultFont) != 0) {
                TRect r = textRect;
                SetBkMode(canvas.Handle(), TRANSPARENT);
                DrawText(canvas.Handle(), FCaptionText, r, format);
            } else {
                DrawEffectText(canvas, FCaptionText, FFont3D.get(), textRect, format, gtEnabled | gtClip);
            }
        }
    } catch (...) {
        // The canvas lets go before the context is released. FPainting must be cleared on this
        // path too, or CaptionPaintable would refuse each later paint.
        canvas.SetHandle(0);
        ReleaseDC(wnd, dc);
        FPainting = false;
        throw;
    }
    canvas.SetHandle(0);
    ReleaseDC(wnd, dc);
    FPainting = false;
}

}  // namespace kit
