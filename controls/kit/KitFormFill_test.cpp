// Form fills painting a form's background through its window hook, the back tiling a kit image,
// and the caption styler, which hides the form's caption behind a blank while it is enabled.
#include "controls/kit/KitFormFill.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/kit/KitGlyph.h"
#include "framework/graphics/Gdi.h"
#include "framework/ui/Forms.h"
#include "framework/ui/Messages.h"
#include "framework/ui/testsupport/FormDriver.h"

namespace kit {
namespace {

using namespace framework;

class KitFormFillTest : public ::testing::Test {
protected:
    TFormDriver Driver;
    TForm* Form = TCustomForm::Create<TForm>(Application);
    void SetUp() override {
        Form->SetBounds(70, 70, 240, 160);
        Form->SetColor(clWhite);
        Form->SetCaption("Tips");
        Form->Show();
        Driver.RunPending();
    }
    void TearDown() override {
        Form->Free();
        Driver.RunPending();
    }
    uint32_t At(int X, int Y) { return Driver.PixelAt(*Form, X, Y); }
};

TEST_F(KitFormFillTest, AnOwnerDrawnFillPaintsTheBackgroundOnlyWhileEnabled) {
    auto* fill = NewComponent<TKitCustomFormFill>(Form);
    fill->SetPaintMode(pcOwnerDraw);
    fill->SetEnabled(true);  // made at run time: enabling installs the hook
    Driver.RunPending();
    EXPECT_EQ(At(100, 60), ColorToRGB(clWhite)) << "without OnPaint the form erases itself";

    std::vector<TRect> painted;
    fill->OnPaint = [&painted](TObject*, TCanvas& Canvas, const TRect& Dest) {
        painted.push_back(Dest);
        Canvas.Brush.Color = clYellow;
        Canvas.FillRect(TRect{0, 0, Dest.Right / 2, Dest.Bottom});
    };
    fill->SetPaintMode(pcControl);
    fill->SetPaintMode(pcOwnerDraw);
    Driver.RunPending();
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.back(), (TRect{0, 0, Form->ClientWidth(), Form->ClientHeight()}));
    EXPECT_EQ(At(20, 60), ColorToRGB(clYellow));
    EXPECT_EQ(At(Form->ClientWidth() - 20, 60), ColorToRGB(clWhite)) << "the default fill";

    fill->SetEnabled(false);
    Driver.RunPending();
    EXPECT_EQ(At(20, 60), ColorToRGB(clWhite)) << "disabled: the form paints itself at once";
    fill->SetEnabled(true);
    Driver.RunPending();
    EXPECT_EQ(At(20, 60), ColorToRGB(clYellow));
}

TEST_F(KitFormFillTest, TheBackTilesItsImageOrBehavesAsAPlainFill) {
    TBitmap tile;
    tile.SetPixelFormat(pf24bit);
    tile.SetSize(16, 16);
    tile.Canvas().Brush.Color = clBlue;
    tile.Canvas().FillRect(TRect{0, 0, 16, 16});
    tile.Canvas().Brush.Color = clRed;
    tile.Canvas().FillRect(TRect{0, 0, 4, 4});
    TKitImageList list(nullptr);
    auto* item = static_cast<TKitImageListItem*>(list.Item(list.AddItem()));
    item->SetWidth(16);
    item->SetHeight(16);
    item->Add(&tile, nullptr);

    auto* back = NewComponent<TKitBack>(Form);
    back->SetImageList(&list);
    back->SetImageIndex(3);  // not in the list
    back->SetEnabled(true);
    Driver.RunPending();
    EXPECT_EQ(At(33, 33), ColorToRGB(clWhite));

    back->SetImageIndex(0);
    Driver.RunPending();
    EXPECT_EQ(At(1, 1), ColorToRGB(clRed));
    EXPECT_EQ(At(33, 33), ColorToRGB(clRed)) << "tiled";
    EXPECT_EQ(At(40, 40), ColorToRGB(clBlue));
    back->SetImageList(nullptr);
}

TEST_F(KitFormFillTest, AnEnabledStylerHidesTheCaptionUnlessTheFormsOwnIsUsedAndGivesItBack) {
    const uint32_t before = At(100, 60);
    struct Case {
        TKitFormStyleOptions Options;
        TKitPaintMode Mode;
        bool Hidden;  // WM_GETTEXT answers a blank instead of the caption
    };
    const Case cases[] = {
        {fsAdjustRect | fsUseDefaultFont | fsUseFormCaption | fsCheckSystemGradient, pcControl, false},
        {fsAdjustRect, pcControl, true},
        {fsAdjustRect, pcOwnerDraw, true},
        {fsUseFormCaption, pcOwnerDraw, false},
    };
    auto getText = [&](WPARAM size, char* buffer) {
        return SendMessage(Form->Handle(), WM_GETTEXT, size, reinterpret_cast<LPARAM>(buffer));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "options " << c.Options << " mode " << c.Mode);
        auto* styler = NewComponent<TKitFormStyler>(Form);
        styler->SetOptions(c.Options);
        styler->SetPaintMode(c.Mode);
        styler->SetEnabled(true);
        styler->RefreshCaption();
        Driver.RunPending();
        EXPECT_TRUE(styler->CaptionPaintable());
        char text[32] = "xxxxxxxx";
        if (c.Hidden) {
            EXPECT_EQ(Form->Caption(), " ");
            EXPECT_EQ(styler->CaptionText(), "Tips");
            EXPECT_EQ(getText(sizeof text, text), 1);
            EXPECT_STREQ(text, " ");
            // No room for the blank: only the terminating zero; no buffer size: nothing at all.
            char small[4] = "xyz";
            EXPECT_EQ(getText(1, small), 1);
            EXPECT_STREQ(small, "");
            char none[4] = "xyz";
            EXPECT_EQ(getText(0, none), 1);
            EXPECT_STREQ(none, "xyz");
            EXPECT_EQ(SendMessage(Form->Handle(), WM_GETTEXTLENGTH, 0, 0), 1);
        } else {
            EXPECT_EQ(Form->Caption(), "Tips");
            EXPECT_EQ(getText(sizeof text, text), 4);
            EXPECT_STREQ(text, "Tips");
            EXPECT_EQ(SendMessage(Form->Handle(), WM_GETTEXTLENGTH, 0, 0), 4);
        }
        Form->Invalidate();
        Driver.RunPending();
        EXPECT_EQ(At(100, 60), before);

        // Disabling gives the caption back, and the messages answer it again.
        styler->SetEnabled(false);
        EXPECT_EQ(Form->Caption(), "Tips");
        char again[32] = {};
        EXPECT_EQ(getText(sizeof again, again), 4);
        EXPECT_STREQ(again, "Tips");
        EXPECT_EQ(SendMessage(Form->Handle(), WM_GETTEXTLENGTH, 0, 0), 4);

        // Enabled again and then freed: the caption comes back as well.
        styler->SetEnabled(true);
        EXPECT_EQ(Form->Caption(), c.Hidden ? " " : "Tips");
        styler->Free();
        EXPECT_EQ(Form->Caption(), "Tips");
    }
}

// Pixels of the caption strip: the colour at a point, and how many pixels of a colour a rectangle
// holds and where they lie across.
struct TStripProbe {
    TFormDriver& Driver;
    TForm& Form;
    uint32_t At(int X, int Y) { return Driver.PixelAt(Form, X, Y); }
    int Count(const TRect& R, uint32_t Color, int* MeanX = nullptr) {
        int n = 0;
        long sumX = 0;
        for (int y = R.Top; y < R.Bottom; ++y)
            for (int x = R.Left; x < R.Right; ++x)
                if (At(x, y) == Color) {
                    ++n;
                    sumX += x;
                }
        if (MeanX != nullptr) *MeanX = n > 0 ? int(sumX / n) : -1;
        return n;
    }
};

bool Near(uint32_t A, uint32_t B) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((A >> shift) & 0xFF) - int((B >> shift) & 0xFF)) > 12) return false;
    return true;
}

TEST_F(KitFormFillTest, AStylerPaintsItsCaptionInAStripAtTheTopOfTheClientArea) {
    TStripProbe probe{Driver, *Form};
    auto* styler = NewComponent<TKitFormStyler>(Form);
    styler->SetOptions(fsAdjustRect | fsCheckSystemGradient);
    styler->SetEnabled(true);
    SendMessage(Form->Handle(), WM_NCACTIVATE, 1, 0);
    Driver.RunPending();
    const TRect strip = styler->CaptionStrip();
    ASSERT_GE(strip.Height(), 16);
    EXPECT_EQ(strip.Width(), Form->ClientWidth());
    const int w = strip.Right, h = strip.Bottom;
    Driver.Grab(*Form, ::testing::TempDir() + "form_styler_active.png");

    // Active: black on the left to the active caption colour on the right; the caption in white.
    const uint32_t active = ColorToRGB(clActiveCaption), inactive = ColorToRGB(clInactiveCaption);
    EXPECT_TRUE(styler->CaptionActive());
    EXPECT_TRUE(Near(probe.At(0, h - 2), 0x000000)) << std::hex << probe.At(0, h - 2);
    EXPECT_TRUE(Near(probe.At(w - 1, h - 2), active)) << std::hex << probe.At(w - 1, h - 2);
    int previousBlue = -1;
    for (int x = 0; x < w; x += w / 6) {
        const int blue = int(probe.At(x, h - 2) >> 16);
        EXPECT_GE(blue, previousBlue) << "at " << x;
        previousBlue = blue;
    }
    EXPECT_GT(probe.Count(strip, 0xFFFFFF), 15) << "the kept caption";
    EXPECT_EQ(probe.At(100, h + 2), ColorToRGB(clWhite)) << "below the strip the form is its own";

    // Inactive without the inactive gradient: the plain system bar, the styler's text over it.
    SendMessage(Form->Handle(), WM_NCACTIVATE, 0, 0);
    EXPECT_FALSE(styler->CaptionActive());
    EXPECT_EQ(probe.At(0, h - 2), inactive);
    EXPECT_EQ(probe.At(w - 1, h - 2), inactive);
    EXPECT_GT(probe.Count(strip, ColorToRGB(clInactiveCaptionText)), 15);
    EXPECT_EQ(probe.Count(strip, 0xFFFFFF), 0);
    // With it: the gradient towards the inactive caption colour.
    styler->SetOptions(styler->Options() | fsInactiveGradient);
    EXPECT_TRUE(Near(probe.At(0, h - 2), 0x000000));
    EXPECT_TRUE(Near(probe.At(w - 1, h - 2), inactive));
    EXPECT_GT(probe.Count(strip, ColorToRGB(clInactiveCaptionText)), 15);

    // The form repainted: the strip comes back over it.
    SendMessage(Form->Handle(), WM_NCACTIVATE, 1, 0);
    Form->Invalidate();
    Driver.RunPending();
    EXPECT_TRUE(Near(probe.At(w - 1, h - 2), active));

    // The font's colour with fsUseFontColor (and without the default font); alignment moves the text.
    styler->Font().Color = clYellow;
    styler->Font().Changed();
    EXPECT_EQ(probe.Count(strip, ColorToRGB(clYellow)), 0) << "the caption text colour still";
    styler->SetOptions(fsAdjustRect | fsUseFontColor);
    int leftX = 0, rightX = 0;
    EXPECT_GT(probe.Count(strip, ColorToRGB(clYellow), &leftX), 15);
    styler->SetAlignment(taRightJustify);
    EXPECT_GT(probe.Count(strip, ColorToRGB(clYellow), &rightX), 15);
    EXPECT_GT(rightX, w / 2);
    EXPECT_LT(leftX, w / 3);

    // With fsUseFormCaption the form's own caption is drawn, as it changes.
    styler->SetOptions(fsUseFormCaption | fsUseFontColor);
    styler->SetAlignment(taLeftJustify);
    EXPECT_EQ(Form->Caption(), "Tips");
    Form->SetCaption("Tips and tricks of the day");
    styler->RefreshCaption();
    EXPECT_EQ(styler->CaptionText(), "Tips and tricks of the day");
    int longX = 0;
    EXPECT_GT(probe.Count(strip, ColorToRGB(clYellow), &longX), probe.Count(strip, ColorToRGB(clYellow)) / 2);
    // Inactive, the form's own caption is the system's: the styler draws no text of its own.
    SendMessage(Form->Handle(), WM_NCACTIVATE, 0, 0);
    EXPECT_EQ(probe.Count(strip, ColorToRGB(clYellow)), 0);
    EXPECT_GT(probe.Count(strip, ColorToRGB(clInactiveCaptionText)), 15) << "the system's caption text";
    Driver.Grab(*Form, ::testing::TempDir() + "form_styler_inactive.png");

    // Disabled, or painting nothing, the strip is the form's again.
    for (bool disable : {true, false}) {
        SCOPED_TRACE(disable);
        SendMessage(Form->Handle(), WM_NCACTIVATE, 1, 0);
        EXPECT_TRUE(Near(probe.At(w - 1, h - 2), active));
        if (disable)
            styler->SetEnabled(false);
        else
            styler->SetPaintMode(pcNone);
        EXPECT_EQ(probe.At(w - 1, h - 2), ColorToRGB(clWhite));
        EXPECT_EQ(probe.At(0, h - 2), ColorToRGB(clWhite));
        styler->SetEnabled(true);
        styler->SetPaintMode(pcControl);
    }
    styler->Free();
    EXPECT_EQ(probe.At(w - 1, h - 2), ColorToRGB(clWhite)) << "freed";
}

TEST_F(KitFormFillTest, AnOwnerDrawnStylerHandsTheBarAndTheTextAreaToItsEvents) {
    TStripProbe probe{Driver, *Form};
    auto* styler = NewComponent<TKitFormStyler>(Form);
    std::vector<TRect> bars, texts;
    styler->OnPaint = [&bars](TObject*, TCanvas& Canvas, const TRect& Dest) {
        bars.push_back(Dest);
        Canvas.Brush.Color = clLime;
        Canvas.FillRect(TRect{-50, -50, 1000, 1000});  // clipped to the bar
    };
    styler->OnCaptionPaint = [&texts](TObject*, TCanvas& Canvas, const TRect& Dest) {
        texts.push_back(Dest);
        Canvas.Brush.Style = bsSolid;  // clear for the text
        Canvas.Brush.Color = clRed;
        Canvas.FillRect(TRect{-50, -50, 1000, 1000});  // clipped to the text area
    };
    styler->SetPaintMode(pcOwnerDraw);
    styler->SetOptions(fsAdjustRect);
    styler->SetEnabled(true);
    Driver.RunPending();
    ASSERT_FALSE(bars.empty());
    ASSERT_FALSE(texts.empty());
    const TRect strip = styler->CaptionStrip();
    const TRect bar = bars.back(), text = texts.back();
    EXPECT_EQ(bar.Top, 0);
    EXPECT_EQ(bar.Bottom, strip.Bottom);
    EXPECT_EQ(bar.Right, strip.Right);
    // The text area lies inside the bar, after the icon's place.
    EXPECT_GT(text.Left, 0);
    EXPECT_GE(text.Left, bar.Left);
    EXPECT_LE(text.Right, bar.Right);
    EXPECT_EQ(text.Bottom, strip.Bottom);
    EXPECT_EQ(probe.At(text.Left + 2, strip.Bottom - 2), ColorToRGB(clRed));
    EXPECT_EQ(probe.At(bar.Right - 1, strip.Bottom - 2), ColorToRGB(text.Right < bar.Right ? clLime : clRed));
    EXPECT_EQ(probe.At(bar.Left + 1, strip.Bottom + 1), ColorToRGB(clWhite)) << "nothing below the strip";

    // fsDrawCaptionEvent hands the text to the event under the gradient as well.
    texts.clear();
    bars.clear();
    styler->SetPaintMode(pcControl);
    styler->SetOptions(fsDrawCaptionEvent);
    EXPECT_TRUE(bars.empty());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(probe.At(texts.back().Left + 2, strip.Bottom - 2), ColorToRGB(clRed));
    styler->Free();
}

TEST_F(KitFormFillTest, AStylerWithoutPaintingHidesTheCaptionButAnswersWhatTheFormHolds) {
    // With painting off the messages pass on; the form itself holds the blank meanwhile.
    auto* styler = NewComponent<TKitFormStyler>(Form);
    styler->SetOptions(fsAdjustRect);
    styler->SetPaintMode(pcNone);
    styler->SetEnabled(true);
    char text[32] = {};
    EXPECT_EQ(SendMessage(Form->Handle(), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)), 1);
    EXPECT_STREQ(text, " ");
    styler->SetPaintMode(pcControl);
    Form->SetCaption("Hints");  // a caption set meanwhile stays hidden behind the blank
    EXPECT_EQ(SendMessage(Form->Handle(), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)), 1);
    EXPECT_STREQ(text, " ");
    styler->SetEnabled(false);
    EXPECT_EQ(Form->Caption(), "Tips");
    styler->Free();
}

}  // namespace
}  // namespace kit
