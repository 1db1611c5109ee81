// The tips dialog run modally through the form driver: when it runs at all, the order of tips,
// the window's layout and captions, closing, placement and failures while it is built.
#include "controls/kit/KitTipDlg.h"

#include <gtest/gtest.h>

#include <set>

#include "controls/kit/KitApp.h"
#include "controls/kit/KitButton.h"
#include "controls/kit/KitCheckBox.h"
#include "controls/kit/KitImage.h"
#include "framework/core/Seams.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Label.h"
#include "framework/ui/Messages.h"
#include "framework/ui/ScreenOverlay.h"
#include "framework/ui/testsupport/FormDriver.h"

namespace kit {
namespace {

using namespace framework;

// Holds one dialog component for the length of a test and runs its modal window through Driver.
// The component outlives each window, so settings made before one Run still apply in the next.
class KitTipDlgTest : public ::testing::Test {
protected:
    TFormDriver Driver;
    TKitTipDlg* Tips = NewComponent<TKitTipDlg>(nullptr);
    // A fixed seed makes the random choice of tips the same on each run of a test.
    void SetUp() override { RandSeed = 1234; }
    void TearDown() override {
        // The component has no owner, so the fixture must free it; work still pending is run
        // afterwards, while Driver exists.
        Tips->Free();
        Driver.RunPending();
    }
    // Ends each tip with its own index, which TipShown reads back from the label.
    void SetTips(int Count) {
        Tips->Tips().Clear();
        for (int i = 0; i < Count; ++i) Tips->Tips().Add("Tip number " + std::to_string(i));
    }
    // Runs the dialog; Act sees it open, then it is closed with OK unless Act closed it.
    void Run(std::function<void(TKitTipDlg&)> Act) {
        // The handler is registered before Execute because Execute does not return until the modal
        // window has closed.
        Driver.AnswerWith(
            [this, Act](TCustomForm&) {
                // Work left pending when the window opens is run first, so Act inspects the window
                // after it.
                Driver.RunPending();
                Act(*Tips);
            },
            mrOk);
        EXPECT_FALSE(Tips->Execute());
    }
    // Works while the dialog is open and the tips come from SetTips: in "Tip number 3" the last
    // space is at index 10, so the text from index 11, "3", is converted. A tip that does not end
    // in a number would make stoi throw.
    int TipShown() const {
        const std::string text = Tips->TipLabel()->Caption();
        return std::stoi(text.substr(text.rfind(' ') + 1));
    }
};

TEST_F(KitTipDlgTest, NothingRunsInStartModeWithoutShowAtStartAndNoTipsOnlyWarn) {
    SetTips(3);
    Tips->Mode = moStart;
    Tips->ShowAtStart = false;
    EXPECT_FALSE(Tips->Execute());
    EXPECT_TRUE(Driver.Shown.empty());

    // Mode and ShowAtStart stay as they were, so this covers an empty list on the silent path.
    Tips->Tips().Clear();
    EXPECT_FALSE(Tips->Execute());
    EXPECT_TRUE(Driver.Shown.empty()) << "not even the warning in start mode";

    Tips->Mode = moNormal;
    // The warning is modal too, so its answer has to be waiting before Execute is called.
    Driver.Answer(mrOk);
    EXPECT_FALSE(Tips->Execute());
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Kind, "message");
    EXPECT_EQ(Driver.Shown[0].Text, "No Tips available - Dialog will not be displayed...");
    EXPECT_EQ(Driver.Shown[0].DlgType, static_cast<int>(mtWarning));
    EXPECT_FALSE(Tips->ShowAtStart);
    EXPECT_EQ(Tips->Window(), nullptr);
}

TEST_F(KitTipDlgTest, AOnlyTipDisablesBothStepButtons) {
    SetTips(1);
    Run([this](TKitTipDlg& d) {
        EXPECT_EQ(d.TipLabel()->Caption(), "Tip number 0");
        EXPECT_FALSE(d.NextButton()->Enabled());
        EXPECT_FALSE(d.PreviousButton()->Enabled());
        EXPECT_TRUE(d.OkButton()->Focused());
    });
}

// With five tips the valid numbers are 0 to 4, so 2 is used as asked and 7 falls back to a random
// draw.
TEST_F(KitTipDlgTest, TheFirstTipIsTheAskedOneOrARandomOne) {
    SetTips(5);
    Tips->FirstHintNumber = 2;
    Run([this](TKitTipDlg&) { EXPECT_EQ(TipShown(), 2); });

    // Out of range: the seeded generator's first draw.
    Tips->FirstHintNumber = 7;
    // Drawing once and then restoring the seed predicts the dialog's choice. This holds as long as
    // Execute makes no other draw before it picks the first tip.
    RandSeed = 99;
    const int expected = Random(5);
    RandSeed = 99;
    Run([this, expected](TKitTipDlg&) { EXPECT_EQ(TipShown(), expected); });
}

TEST_F(KitTipDlgTest, SteppingBackAndForthReplaysTheHistoryAndNoTipComesTwice) {
    SetTips(5);
    Run([this](TKitTipDlg& d) {
        const int first = TipShown();
        EXPECT_FALSE(d.PreviousButton()->Enabled());
        Driver.Click(*d.NextButton());
        const int second = TipShown();
        EXPECT_TRUE(d.PreviousButton()->Enabled());
        Driver.Click(*d.NextButton());
        const int third = TipShown();
        // Going back and forward moves the position within the history 0, 1, 2 without adding to
        // it, which is why the size is still 3 below.
        Driver.Click(*d.PreviousButton());
        EXPECT_EQ(TipShown(), second);
        Driver.Click(*d.NextButton());
        EXPECT_EQ(TipShown(), third) << "the way forward is the history, not a new draw";
        EXPECT_EQ(d.History().size(), 3u);

        while (d.NextButton()->Enabled()) Driver.Click(*d.NextButton());
        // A set drops duplicates, so five entries in both the history and the set prove that each
        // of the five tips came exactly once. The loop above ends because Next is disabled once no
        // unseen tip is left.
        const std::set<int> distinct(d.History().begin(), d.History().end());
        EXPECT_EQ(d.History().size(), 5u);
        EXPECT_EQ(distinct.size(), 5u);
        EXPECT_EQ(d.History()[0], first);
    });
}

// Checks that the widest caption sets one width for the three buttons and that the panel takes
// what remains. With a width of 80 the buttons start at 337 and the panel spans 5 to 330, leaving
// a gap of 7.
TEST_F(KitTipDlgTest, TheWindowIsLaidOutFromTheButtonWidth) {
    SetTips(2);
    for (bool hide : {false, true}) {
        Tips->HideShowAtStart = hide;
        // Set again on each pass, because the first pass ends by clearing it from the visible box.
        Tips->ShowAtStart = true;
        Run([hide](TKitTipDlg& d) {
            // Text is measured on a bitmap's canvas with the window's own font, so the expected
            // width follows the fonts of the machine the test runs on.
            TBitmap measure;
            measure.SetSize(1, 1);
            measure.Canvas().Font.Assign(d.Window()->Font());
            const int w = std::max({80, measure.Canvas().TextWidth("&Next Tip") + 6,
                                    measure.Canvas().TextWidth("&Previous Tip") + 6});
            const std::pair<TKitButton*, int> buttons[] = {
                {d.OkButton(), 9}, {d.NextButton(), 42}, {d.PreviousButton(), 69}};
            for (auto [b, top] : buttons) {
                EXPECT_EQ(b->BoundsRect(), Bounds(417 - w, top, w, 24)) << b->Caption();
            }
            EXPECT_FALSE(d.ExtraButton()->Visible());
            EXPECT_FALSE(d.HelpButton()->Visible());
            EXPECT_EQ(d.Window()->ClientWidth(), 424);
            // The check box row takes the last 24 pixels. When it is hidden the client area ends
            // at 202, exactly where the box would begin.
            EXPECT_EQ(d.Window()->ClientHeight(), hide ? 202 : 226);
            EXPECT_EQ(d.CheckBox()->Visible(), !hide);
            EXPECT_EQ(d.CheckBox()->Left(), 5);
            EXPECT_EQ(d.CheckBox()->Top(), 202);
            EXPECT_EQ(d.Panel()->BoundsRect(), Bounds(5, 8, 405 - w, 187));
            EXPECT_EQ(d.Panel()->Bevel().Extent(), 2);
            // The user's choice in a hidden box does not count.
            d.CheckBox()->SetState(cbUnchecked);
        });
        EXPECT_EQ(Tips->ShowAtStart, hide) << "hidden: kept; shown: taken from the box";
    }
}

// The first run sees the default texts, as neither caption is set. A title given while the window
// is open shows at once and also stays in the component for the second run.
TEST_F(KitTipDlgTest, CaptionsAndHeader) {
    SetTips(2);
    Application->Title = "Korvane";
    Run([](TKitTipDlg& d) {
        EXPECT_EQ(d.HeaderLabel()->Caption(), "Tip...");
        EXPECT_EQ(d.Window()->Caption(), "Tips&Tricks Korvane...");
        d.SetCaptionTitle("Korvane Tips");
        EXPECT_EQ(d.Window()->Caption(), "Korvane Tips");
    });
    Tips->CaptionHeader = "Did You Know?";
    Run([](TKitTipDlg& d) {
        EXPECT_EQ(d.HeaderLabel()->Caption(), "Did You Know?");
        EXPECT_EQ(d.Window()->Caption(), "Korvane Tips");
    });
    EXPECT_EQ(Tips->CaptionTitle(), "Korvane Tips");
}

TEST_F(KitTipDlgTest, EscapeClosesLikeOkAndKeepsTheCheckBox) {
    SetTips(3);
    Tips->ShowAtStart = true;
    Driver.AnswerWith([this](TCustomForm&) {
        Driver.RunPending();
        Driver.Click(*Tips->CheckBox());
        EXPECT_EQ(Tips->CheckBox()->State(), cbUnchecked);
        // The key goes to the OK button, and no mrOk is passed to AnswerWith as Run does, so the
        // result checked below is that of the Escape key.
        Driver.KeyTo(*Tips->OkButton(), VK_ESCAPE);
    });
    Tips->Execute();
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Answer, mrOk);
    EXPECT_FALSE(Tips->ShowAtStart);
    EXPECT_EQ(Tips->Window(), nullptr);
}

TEST_F(KitTipDlgTest, BottomRightOnTheMainWindowIsClampedToTheScreen) {
    // The form created next has to become the main form that brMainForm refers to, so none may
    // exist yet.
    ASSERT_EQ(Application->MainForm(), nullptr);
    TForm* main = nullptr;
    Application->CreateForm(main);
    SetTips(2);
    Tips->RelatePos = brMainForm;
    Tips->Position = bpBottomRight;
    struct Case {
        TRect Main;
        bool Clamped;
    };
    // The first main form ends at 900, 650, and the tips window is expected to share that corner.
    // The second ends at 120, 100, while the window's client area alone is 424 × 226, so its left
    // and top would be negative and are held at 0.
    for (const Case& c : {Case{Bounds(200, 150, 700, 500), false}, Case{Bounds(0, 0, 120, 100), true}}) {
        main->SetBoundsRect(c.Main);
        Run([&c](TKitTipDlg& d) {
            const TRect r = d.Window()->BoundsRect();
            if (c.Clamped) {
                EXPECT_EQ(r.Left, 0);
                EXPECT_EQ(r.Top, 0);
            } else {
                EXPECT_EQ(r.Right, c.Main.Right);
                EXPECT_EQ(r.Bottom, c.Main.Bottom);
            }
        });
    }
    main->Free();
}

TEST_F(KitTipDlgTest, AFailureWhileBuildingFreesTheWindowAndPassesOn) {
    SetTips(2);
    TCustomForm* built = nullptr;
    // The event receives the new window as Sender, before it is shown. Throwing here interrupts
    // Execute when the window exists but its modal run has not begun.
    Tips->OnCustomize = [&built](TObject* Sender) {
        built = dynamic_cast<TCustomForm*>(Sender);
        throw Exception("no window today");
    };
    const int forms = Screen->FormCount();
    EXPECT_THROW(Tips->Execute(), Exception);
    // The pointer is only compared with null, since the window it points to has been freed by now.
    EXPECT_NE(built, nullptr);
    EXPECT_EQ(Tips->Window(), nullptr);
    EXPECT_EQ(Screen->FormCount(), forms);
    EXPECT_TRUE(Driver.Shown.empty());
}

TEST_F(KitTipDlgTest, TheWindowShowsThePanelTheBulbAndTheButtons) {
    Tips->Tips().Add("Every disk you catalog stays searchable after it is put away.");
    Tips->CaptionHeader = "Did You Know?";
    Tips->ShowAtStart = true;
    Run([this](TKitTipDlg& d) {
        ASSERT_TRUE(Driver.Grab(*d.Window(), ::testing::TempDir() + "kit_tips.png"));
        TKitSimplePanel& panel = *d.Panel();
        // Pixel values hold blue, green and red from the high byte down, so this is a pale yellow,
        // and below 0x0000FFFF is yellow and 0x000000FF red.
        EXPECT_EQ(Driver.PixelAt(panel, panel.Width() / 2, panel.Height() - 6), 0x00DFFFFFu);
        // The bulb: no red left, the glass and the panel around it.
        const TRect bulb = d.Image()->BoundsRect();
        EXPECT_EQ(bulb, Bounds(5, 7, 30, 40));
        int yellow = 0, pale = 0;
        for (int y = bulb.Top; y < bulb.Bottom; ++y)
            for (int x = bulb.Left; x < bulb.Right; ++x) {
                // The bulb's bounds are relative to the panel, so the pixels are read from the
                // panel. The bitmap's red background must be transparent, letting the pale panel
                // show through.
                const uint32_t p = Driver.PixelAt(panel, x, y);
                EXPECT_NE(p, 0x000000FFu) << x << "," << y;
                yellow += p == 0x0000FFFFu;
                pale += p == 0x00DFFFFFu;
            }
        EXPECT_GT(yellow, 100);
        EXPECT_GT(pale, 100);
        // The OK button's face.
        EXPECT_EQ(Driver.PixelAt(*d.OkButton(), d.OkButton()->Width() / 2, 3), ColorToRGB(clBtnFace));
    });
}

// Counts the waits of the opening effect through a replaced sleep handler, so the frames are
// checked without real delays. The shared EffectDelay is changed for the test and put back at the
// end.
TEST_F(KitTipDlgTest, TheDialogOpensWithItsExplosionAndItsStyledCaption) {
    SetTips(2);
    const int savedDelay = KitApplication()->EffectDelay;
    KitApplication()->EffectDelay = 2;
    struct Case {
        TKitDlgEffect Effect;
        bool CaptionFill;
        size_t Frames;  // drawn before the window shows
    };
    for (const Case& c :
         {Case{deNone, false, 0}, Case{deExplode, true, 80}, Case{deExplodeExt, false, 160}}) {
        SCOPED_TRACE(c.Effect);
        Tips->Effect = c.Effect;
        Tips->CaptionFill = c.CaptionFill;
        std::vector<TRect> last;  // the overlay's last frame whenever the effect waits
        std::vector<uint32_t> waits;
        TSleepFunc previous = SetSleepHandler([&](uint32_t Ms) {
            waits.push_back(Ms);
            if (TScreenOverlay* o = TScreenOverlay::Active()) last.push_back(o->LastFrame());
        });
        Run([&](TKitTipDlg& d) {
            // Restored as soon as the window is open, so later waits are not counted as frames of
            // the effect.
            SetSleepHandler(previous);
            EXPECT_EQ(TScreenOverlay::Active(), nullptr);
            ASSERT_EQ(waits.size(), c.Frames);
            if (c.Frames > 0) {
                // Reads entry 40 of 80 or entry 80 of 160.
                EXPECT_EQ(waits.front(), 2u);
                // The last frame of the first pass is the window where it opens.
                EXPECT_EQ(last[c.Frames / 2], d.Window()->BoundsRect());
            }
            // With the caption fill the styler paints the gradient above the panel.
            TCustomForm& w = *d.Window();
            // Row 3 lies above the panel, whose top is at 8, so it shows the window's own
            // background or the gradient.
            const uint32_t left = Driver.PixelAt(w, 1, 3), right = Driver.PixelAt(w, w.ClientWidth() - 2, 3);
            if (c.CaptionFill) {
                // The mask allows up to 0x0F in each colour channel: the gradient starts near
                // black, but one pixel in it need not be exactly black.
                EXPECT_EQ(left & 0xF0F0F0, 0u) << std::hex << left;
                EXPECT_EQ(right, ColorToRGB(clActiveCaption)) << std::hex << right;
            } else {
                EXPECT_EQ(left, ColorToRGB(clBtnFace));
                EXPECT_EQ(right, ColorToRGB(clBtnFace));
            }
        });
        // Covers a run in which the window did not open and the handler was not restored inside
        // it.
        SetSleepHandler(previous);
    }
    KitApplication()->EffectDelay = savedDelay;
}

}  // namespace
}  // namespace kit
