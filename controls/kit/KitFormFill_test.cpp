// Form fills painting a form's background through its window hook, the back tiling a kit image,
// and the caption styler, which hides the form's caption behind a blank while it is enabled.
#include "controls/kit/KitFormFill.h"

#include <gtest/gtest.h>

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
        EXPECT_FALSE(styler->CaptionPaintable());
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
