#pragma once
// Components that take over parts of their form's painting through the window hook: the form fill
// (the client background drawn by an event), the back (a kit image tiled over the client area)
// and the form styler (a gradient caption bar).

#include <memory>
#include <string>

#include "controls/kit/KitPanel.h"
#include "framework/core/Alignment.h"

namespace kit {

enum TKitPaintMode { pcNone, pcControl, pcOwnerDraw };
using TKitPaintEvent =
    std::function<void(framework::TObject* Sender, framework::TCanvas& Canvas, const framework::TRect& Dest)>;

class TKitCustomFormFill : public TKitWndProcComponent {
public:
    explicit TKitCustomFormFill(framework::TComponent* AOwner);

    TKitPaintMode PaintMode() const { return FPaintMode; }
    void SetPaintMode(TKitPaintMode Value);
    bool DefaultFill = true;
    TKitCustomImageList* ImageList() const { return FImage.List(); }
    void SetImageList(TKitCustomImageList* Value) { FImage.SetList(Value); }
    int ImageIndex() const { return FImage.Index(0); }
    void SetImageIndex(int Value) { FImage.SetIndex(0, Value); }
    int ListIndex() const { return FImage.Index(1); }
    void SetListIndex(int Value) { FImage.SetIndex(1, Value); }
    TKitPaintEvent OnPaint;

    void DefineProperties(framework::TFiler* Filer) override;

protected:
    virtual void ImageListChanged() { InvalidateForm(true); }
    // Paints the form's background on Dc; true when it did.
    virtual bool PaintBackground(framework::HDC Dc);
    void WndProc(framework::TMessage& Message) override;
    void EnabledChanged() override;
    void Notification(framework::TComponent* AComponent, framework::TOperation Operation) override;
    framework::TCustomForm* Form() const;
    void InvalidateForm(bool Erase);
    bool IsLoading() const { return (ComponentState() & framework::csLoading) != 0; }

private:
    TKitPaintMode FPaintMode = pcControl;
    TKitImageRef FImage;
};

class TKitBack : public TKitCustomFormFill {
public:
    using TKitCustomFormFill::TKitCustomFormFill;

protected:
    bool PaintBackground(framework::HDC Dc) override;
};

enum TKitFormStyleOption {
    fsAdjustRect = 1,
    fsUseDefaultFont = 2,
    fsUseFontColor = 4,
    fsInactiveGradient = 8,
    fsDrawCaptionEvent = 16,
    fsUseFormCaption = 32,
    fsCheckSystemGradient = 64
};
using TKitFormStyleOptions = uint32_t;

// The caption bar belongs to the window manager here, which paints it itself and lets no program
// reach it. The styler paints its caption bar instead in a strip across the top of the form's
// client area, as high as the caption bar would be: the gradient (or the OnPaint event), then the
// caption text in Font with the Font3D effect (or the OnCaptionPaint event). Where the styler
// leaves the bar to the system (an inactive caption without fsInactiveGradient, an owner-drawn bar
// before its event) the strip shows the plain system caption: the inactive caption colour and the
// form's own caption text. Controls placed in the strip are drawn over it. The window manager
// paints no captions in that strip, so fsCheckSystemGradient never makes the styler step back.
// Unless fsUseFormCaption is set, an enabled styler keeps the form's caption to itself (the form
// shows a single blank and WM_GETTEXT answers one) and gives it back when it is disabled or freed.
class TKitFormStyler : public TKitWndProcComponent {
public:
    explicit TKitFormStyler(framework::TComponent* AOwner);
    ~TKitFormStyler() override;

    framework::TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(framework::TAlignment Value);
    TKitColorCount Colors() const { return FColors; }
    void SetColors(TKitColorCount Value);
    framework::TFont& Font() { return *FFont; }
    void SetFont(const framework::TFont& Value);
    TKit3DCaption& Font3D() { return *FFont3D; }
    void SetFont3D(const TKit3DCaption& Value);
    TKitPaintMode PaintMode() const { return FPaintMode; }
    void SetPaintMode(TKitPaintMode Value);
    TKitFormStyleOptions Options() const { return FOptions; }
    void SetOptions(TKitFormStyleOptions Value);
    TKitPaintEvent OnPaint;
    TKitPaintEvent OnCaptionPaint;

    // The system paints no gradient captions where the styler paints (see the class comment).
    bool SystemPaintsCaption() const { return false; }
    // Whether a caption paint would draw anything now.
    bool CaptionPaintable() const;
    // Repaints the caption strip now.
    void RefreshCaption();
    // The strip the caption takes at the top of the client area (empty without a form).
    framework::TRect CaptionStrip() const;
    // The caption's text as the styler draws it: the form's caption while the styler keeps it, and
    // with fsUseFormCaption the form's caption as of the last paint.
    const std::string& CaptionText() const { return FCaptionText; }
    // The form's caption is active (as of the last activation message).
    bool CaptionActive() const { return FActive; }

    void Loaded() override;

protected:
    void WndProc(framework::TMessage& Message) override;
    void EnabledChanged() override;

private:
    void HideFormCaption();
    void RestoreFormCaption();
    void PaintCaption();
    // Lets the form paint the strip again without the styler (the system's caption comes back).
    void ReleaseStrip();
    static framework::TRect StripOf(framework::HWND Wnd);
    framework::TCustomForm* Form() const;

    std::string FCaptionText;
    framework::TCustomForm* FCaptionForm = nullptr;  // the form whose caption is kept
    bool FCaptionHidden = false;
    bool FActive = false;
    bool FPainting = false;
    framework::TAlignment FAlignment = framework::taLeftJustify;
    TKitColorCount FColors = 32;
    std::unique_ptr<framework::TFont> FFont;
    std::unique_ptr<TKit3DCaption> FFont3D;
    TKitPaintMode FPaintMode = pcControl;
    TKitFormStyleOptions FOptions =
        fsAdjustRect | fsUseDefaultFont | fsUseFormCaption | fsCheckSystemGradient;
};

}  // namespace kit
