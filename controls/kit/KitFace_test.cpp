// Effect text, the glyph-and-text layout and button faces, probed on bitmaps; dialog placement.
#include "controls/kit/KitFace.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/kit/KitApp.h"
#include "framework/core/Seams.h"
#include "framework/core/Stream.h"
#include "framework/ui/Forms.h"
#include "framework/ui/ScreenOverlay.h"
#include "framework/ui/Windows.h"

namespace kit {
namespace {

using namespace framework;

// Turns system colours such as clGrayText and clBtnFace into the plain RGB value they stand for,
// because the tests compare them with pixels read back from a canvas. Fixed colours such as clRed
// or clBlack are compared directly.
TColor Rgb(TColor c) {
    return static_cast<TColor>(ColorToRGB(c));
}

// No size is set on the bitmap itself: W and H reach it only through the rectangle handed to
// FillBitmapColor. The measuring test relies on this when it finds white over exactly 120 by 40
// pixels.
std::unique_ptr<TBitmap> Filled(int W, int H, TColor C) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    FillBitmapColor(b.get(), TRect{0, 0, W, H}, C);
    return b;
}

// The bounding box of the pixels of one colour (empty when there are none).
TRect BoxOf(TBitmap& b, TColor c) {
    // Starts inside out, so the first matching pixel sets all four edges. Right and Bottom are
    // exclusive: a single match at (3, 4) gives {3, 4, 4, 5}. Colours must match exactly, so
    // blended edge pixels of text do not count.
    TRect r{b.Width(), b.Height(), -1, -1};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.Canvas().Pixel(x, y) == c) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1);
                r.Bottom = std::max(r.Bottom, y + 1);
            }
    // Right is still -1 only when no pixel matched, since a match makes it at least 1.
    return r.Right < 0 ? TRect{} : r;
}

// The sizes are compared first, so the loop can use the bounds of a for reads from b as well.
bool SameBitmaps(TBitmap& a, TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Canvas().Pixel(x, y) != b.Canvas().Pixel(x, y)) return false;
    return true;
}

// Writes a grab for looking at by eye when KORVANE_GRABS names a folder.
void Grab(TBitmap& b, const std::string& Name) {
    // getenv returns null when the variable is not set, and then nothing is written.
    if (const char* dir = std::getenv("KORVANE_GRABS")) {
        TFileStream f(std::string(dir) + "/" + Name + ".bmp", fmCreate);
        b.SaveToStream(f);
    }
}

TEST(EffectTextTest, SunkenDrawsTheLightCopyDepthPixelsRightAndBelow) {
    auto b = Filled(60, 30, clWhite);
    b->Canvas().Font.Color = clBlack;
    b->Canvas().Font.SetSize(14);
    TKit3DCaption cap;
    cap.SetStyle(tdSunken);
    cap.SetLightDepth(2);
    cap.SetLightColor(clRed);
    DrawEffectText(b->Canvas(), "HM", &cap, TRect{2, 2, 58, 28}, DT_LEFT, gtEnabled);
    Grab(*b, "effect_sunken");
    const TRect black = BoxOf(*b, clBlack), red = BoxOf(*b, clRed);
    ASSERT_FALSE(black.IsEmpty());
    ASSERT_FALSE(red.IsEmpty());
    // Only the right and bottom edges are compared, because there the light copy sticks out beyond
    // the text by the light depth of 2. On its left and top sides it can overlap the black
    // letters.
    EXPECT_EQ(red.Right, black.Right + 2);
    EXPECT_EQ(red.Bottom, black.Bottom + 2);
}

TEST(EffectTextTest, DisabledStylesPickColourAndRelief) {
    struct Case {
        TKitDisabledStyle Disabled;
        uint32_t Flags;
        // Gray expects clGrayText in the result and Light expects the lime relief. Gray also
        // decides about black: the text is expected in either the gray or the font colour, not
        // both.
        bool Gray, Light;
    } cases[] = {
        {ds3d, 0, true, true},               // sunken gray whatever Style says
        {dsAuto, gtAutoSunken, true, true},  // auto sunken
        {dsAuto, 0, true, false},            // plain gray
        {dsStandard, 0, true, false},        // keeps Style (tdNone)
        {dsNone, 0, false, false},           // font colour
        {ds3d, gtEnabled, false, false},     // enabled: font colour
    };
    for (const Case& c : cases) {
        auto b = Filled(60, 30, clWhite);
        b->Canvas().Font.Color = clBlack;
        b->Canvas().Font.SetSize(14);
        TKit3DCaption cap;
        // Only the disabled style is set and Style keeps its default, so lime can come only from
        // the relief of a disabled caption. That is why the enabled row expects none even with
        // ds3d.
        cap.SetDisabledStyle(c.Disabled);
        cap.SetLightColor(clLime);
        DrawEffectText(b->Canvas(), "HM", &cap, TRect{2, 2, 58, 28}, DT_LEFT, c.Flags);
        EXPECT_EQ(!BoxOf(*b, Rgb(clGrayText)).IsEmpty(), c.Gray) << c.Disabled << " " << c.Flags;
        EXPECT_EQ(!BoxOf(*b, clLime).IsEmpty(), c.Light) << c.Disabled << " " << c.Flags;
        EXPECT_EQ(!BoxOf(*b, clBlack).IsEmpty(), !c.Gray) << c.Disabled << " " << c.Flags;
    }
}

TEST(EffectTextTest, MeasureGrowsByDepthAndMarginAndTakesABlankForAnAmpersand) {
    TFont font;
    // On entry the rectangle carries a width of 200 and no height, and on return it holds the
    // measured size. Each measurement therefore starts from a fresh rectangle.
    TRect plain{0, 0, 200, 0};
    MeasureEffectText("Hello", nullptr, plain, font, false, true, 0, 0);
    EXPECT_EQ(plain.Left, 0);
    EXPECT_GT(plain.Width(), 2);
    TKit3DCaption cap;
    cap.SetStyle(tdShadow);
    cap.SetShadowDepth(3);
    TRect shadowed{0, 0, 200, 0};
    MeasureEffectText("Hello", &cap, shadowed, font, false, true, 1, 0);
    // The shadow depth adds 3 once, and the margin of 1 adds 2 because it counts on both sides.
    // The extra pixel that measuring adds is already in plain, so it does not appear in the sum.
    EXPECT_EQ(shadowed.Width(), plain.Width() + 3 + 2);
    EXPECT_EQ(shadowed.Height(), plain.Height() + 3 + 2);

    // ShowPrefix is on, so a lone ampersand would count as a prefix mark with no letter after it.
    // It must still measure the same as a single blank.
    TRect amp{0, 0, 200, 0}, blank{0, 0, 200, 0};
    MeasureEffectText("&", nullptr, amp, font, false, true, 0, 0);
    MeasureEffectText(" ", nullptr, blank, font, false, true, 0, 0);
    EXPECT_EQ(amp, blank);

    // A rotated caption measures its turned box and learns where its text starts.
    TKitFxCaption fx;
    // A quarter turn swaps width and height exactly: a plain box of 30 by 13 would become 13 by
    // 30. Both measurements use a margin of 0 and no depth effect, so nothing else enters the
    // comparison.
    fx.SetAngle(90);
    TRect turned{0, 0, 200, 0};
    MeasureEffectText("Hello", &fx, turned, font, false, true, 0, 0);
    EXPECT_EQ(turned.Width(), plain.Height());
    EXPECT_EQ(turned.Height(), plain.Width());
}

TEST(GlyphAndTextTest, TextRightOfTheGlyphIsPlacedAsTheTableSays) {
    auto b = Filled(120, 40, clWhite);
    auto img = Filled(16, 16, clRed);
    TKitGlyphTextLayout layout;  // taRight, Spacing 2
    // Puts the block at the corner of the area, so the expected positions below count from (10,
    // 5).
    layout.SetAlignment(agTopLeft);
    TRect measured{0, 0, 100, 0};
    MeasureEffectText("Abc", nullptr, measured, b->Canvas().Font, false, true, 0, 0);
    TRect glyph{0, 0, 16, 16};
    const TRect area{10, 5, 110, 35};
    GlyphTextResult r = DrawGlyphAndText(b->Canvas(), "Abc", nullptr, area, &img->Canvas(), glyph, nullptr,
                                         clNone, &layout, false, true, false, gtEnabled, 0);
    // The block is as high as the taller of glyph and text, and the lower one is centred in it.
    // With text 13 high the block is 16: the glyph starts at 5 and the text at 5 + 1 + 1 = 7,
    // where the last 1 is the shift of aligned text.
    const int blockH = std::max(16, measured.Height());
    EXPECT_EQ(r.Both.Width(), measured.Width() + 2 + 16 + 1);  // text moved one pixel
    EXPECT_EQ(r.Glyph, (TRect{10, 5 + (blockH - 16) / 2, 26, 5 + (blockH - 16) / 2 + 16}));
    // 16 for the glyph, 2 for the spacing and 1 for the text shift. The glyph itself is not
    // shifted.
    EXPECT_EQ(r.Text.Left, 10 + 19);
    EXPECT_EQ(r.Text.Top, 5 + (blockH - measured.Height()) / 2 + 1);
    EXPECT_EQ(b->Canvas().Pixel(12, r.Glyph.Top + 3), clRed);
    EXPECT_EQ(glyph, (TRect{11, 6, 109, 34}));  // no focus option: the area shrunk by one

    // Measuring only gives the same rectangles and leaves the canvas alone.
    auto m = Filled(120, 40, clWhite);
    // A new cell rectangle is needed here, because the first call has replaced glyph with the
    // focus rectangle.
    TRect g2{0, 0, 16, 16};
    GlyphTextResult r2 = DrawGlyphAndText(m->Canvas(), "Abc", nullptr, area, &img->Canvas(), g2, nullptr,
                                          clNone, &layout, false, true, false, gtEnabled | gtMeasureOnly, 0);
    EXPECT_EQ(r2.Text, r.Text);
    EXPECT_EQ(r2.Glyph, r.Glyph);
    EXPECT_TRUE(BoxOf(*m, clWhite) == (TRect{0, 0, 120, 40}));
    EXPECT_TRUE(BoxOf(*m, clRed).IsEmpty());
    // When only measuring, the rectangle comes back as the union of text and glyph grown by two
    // pixels on every side, not as the area shrunk by one that the drawing call returned.
    EXPECT_EQ(g2, (TRect{r.Both.Left - 2, r.Both.Top - 2, r.Both.Right + 2, r.Both.Bottom + 2}));
}

TEST(GlyphAndTextTest, ArrangementsAndBlockPlacement) {
    TRect placed;
    // The block keeps its size and its far corner meets that of the area: 30 - 10 = 20 and 20 - 6
    // = 14.
    PlaceBlock(agBottomRight, TRect{0, 0, 10, 6}, TRect{0, 0, 30, 20}, placed);
    EXPECT_EQ(placed, (TRect{20, 14, 30, 20}));
    // Half of the spare room goes before the block: 5 + (30 - 10) / 2 = 15 and 5 + (20 - 6) / 2 =
    // 12.
    PlaceBlock(agCenter, TRect{0, 0, 10, 6}, TRect{5, 5, 35, 25}, placed);
    EXPECT_EQ(placed, (TRect{15, 12, 25, 18}));

    auto b = Filled(100, 100, clWhite);
    auto img = Filled(16, 16, clRed);
    TKitGlyphTextLayout layout;
    layout.SetAlignText2Glyph(taBottom);
    TRect glyph{0, 0, 16, 16};
    GlyphTextResult r =
        DrawGlyphAndText(b->Canvas(), "Abc", nullptr, TRect{0, 0, 100, 100}, &img->Canvas(), glyph, nullptr,
                         clNone, &layout, false, true, false, gtNoAlign | gtMeasureOnly, 0);
    EXPECT_EQ(r.Glyph.Top, 0);
    EXPECT_EQ(r.Text.Top, 16 + 2);  // below the glyph and the gap, no shift without alignment
}

TEST(ButtonFaceTest, ThemedStylesFallBackToTheirClassicFaces) {
    // These three results hold only while themes are not in use, so the test depends on running
    // without them.
    EXPECT_EQ(ResolveButtonStyle(ubsWinXP), ubsWin40);
    EXPECT_EQ(ResolveButtonStyle(ubsWinXPCombo), ubsIntegrated);
    EXPECT_EQ(ResolveButtonStyle(ubsWinXPTool), ubsExplorerColored);
    // The split flag takes precedence when both drop-down flags are set. The part is given for the
    // style as passed in, even though ResolveButtonStyle falls back to a classic style here.
    EXPECT_EQ(ButtonThemePart(ubsWinXPTool, bfDropDown | bfSplitDropDown).Part, 4);
    EXPECT_EQ(ButtonThemePart(ubsWinXPTool, bfDropDown).Part, 3);
    EXPECT_STREQ(ButtonThemePart(ubsWinXPCombo, 0).Class, "COMBOBOX");

    // Every call paints on its own white bitmap, so faces can be compared pixel by pixel. The
    // content rectangle that DrawButtonFace leaves in r is dropped.
    auto face = [](TKitUserButtonStyle s, uint8_t state, uint32_t flags) {
        auto b = Filled(40, 24, clWhite);
        TRect r{0, 0, 40, 24};
        DrawButtonFace(0, b->Canvas(), false, r, s, state, flags, clBtnFace);
        return b;
    };
    // 0x01 is bfRoundCorners. All three faces use the same state and flags, so only the style
    // could make them differ.
    auto xp = face(ubsWinXP, 0, 0x01), w40 = face(ubsWin40, 0, 0x01), autod = face(ubsAutoDetect, 0, 0x01);
    EXPECT_TRUE(SameBitmaps(*xp, *w40));
    EXPECT_TRUE(SameBitmaps(*autod, *w40));
    Grab(*w40, "face_win40_up");
}

TEST(ButtonFaceTest, ClassicFaceUpPressedAndDefault) {
    for (TKitUserButtonStyle style : {ubsWin31, ubsWin40, ubsVantor, ubsFlat, ubsNavigator, ubsIntegrated}) {
        for (uint8_t state : {0, 1, 2, 3, 4}) {
            auto b = Filled(40, 24, clWhite);
            TRect r{0, 0, 40, 24};
            // Hot is passed only together with state 2, the mouse-over state. Each combination
            // must report success and leave some room for glyph and caption.
            ASSERT_TRUE(DrawClassicButtonFace(b->Canvas(), state == 2, r, clBtnFace, 0x01, state, style));
            EXPECT_FALSE(r.IsEmpty());
            Grab(*b, "face_" + std::to_string(style) + "_" + std::to_string(state));
        }
    }
    // ubsWin40 up: light top-left; pressed: black then gray frame; content moves by one.
    auto up = Filled(40, 24, clWhite);
    TRect ru{0, 0, 40, 24};
    DrawClassicButtonFace(up->Canvas(), false, ru, clBtnFace, 0x01, 0, ubsWin40);
    EXPECT_NE(up->Canvas().Pixel(1, 1), clBlack);
    auto down = Filled(40, 24, clWhite);
    TRect rd{0, 0, 40, 24};
    DrawClassicButtonFace(down->Canvas(), false, rd, clBtnFace, 0x01, 4, ubsWin40);
    EXPECT_EQ(down->Canvas().Pixel(0, 0), clBlack);
    EXPECT_EQ(down->Canvas().Pixel(1, 1), clGray);
    // The raised face takes three pixels from each side of 40 by 24. The pressed one keeps the
    // same 34 by 18 content but moves it one pixel right and down.
    EXPECT_EQ(ru, (TRect{3, 3, 37, 21}));
    EXPECT_EQ(rd, (TRect{4, 4, 38, 22}));

    // The default button: a dark frame, then the face one pixel inside, and the focus rectangle
    // three pixels inside that.
    auto def = Filled(40, 24, clWhite);
    TRect rf{0, 0, 40, 24};
    // 0x03 is bfRoundCorners with bfDefault. bfFocused is not set, yet the checks below expect the
    // dotted rectangle.
    DrawClassicButtonFace(def->Canvas(), false, rf, clBtnFace, 0x03, 0, ubsWin40);
    Grab(*def, "face_win40_default");
    // One pixel less on every side than the plain raised face, which is the room taken by the dark
    // frame.
    EXPECT_EQ(rf, (TRect{4, 4, 36, 20}));
    EXPECT_EQ(def->Canvas().Pixel(39, 12), Rgb(cl3DDkShadow));
    // Two neighbouring pixels on the top edge of the focus rectangle. The dots alternate, so one
    // of the two must show the face colour, and the test accepts either.
    const TColor f1 = def->Canvas().Pixel(4, 4), f2 = def->Canvas().Pixel(5, 4);
    EXPECT_NE(f1, f2);  // the dotted focus rectangle
    EXPECT_TRUE(f1 == Rgb(clBtnFace) || f2 == Rgb(clBtnFace));
    EXPECT_EQ(def->Canvas().Pixel(10, 10), Rgb(clBtnFace));
}

TEST(DialogPlacementTest, BottomRightNearTheScreenEdgeStaysOnScreen) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    const int sw = Screen->Width();
    // Aligning the bottom right corners gives a left edge of sw - 10 - 200, which is already on
    // the screen, and a top of 40 - 100 = -60, which is raised to 0.
    PositionWindow(form, TRect{sw - 50, 10, sw - 10, 40}, bpBottomRight);
    EXPECT_LE(form.Left() + form.Width(), sw);
    EXPECT_EQ(form.Left(), sw - 10 - 200);
    EXPECT_EQ(form.Top(), 0);  // 40 - 100 is negative
    EXPECT_EQ(form.Width(), 200);

    // Centred by half the spare room: (400 - 200) / 2 and (300 - 100) / 2 are both 100.
    PositionWindow(form, TRect{0, 0, 400, 300}, bpCenter);
    EXPECT_EQ(form.Left(), 100);
    EXPECT_EQ(form.Top(), 100);
    TRect screen;
    ReferenceRect(brScreen, screen);
    EXPECT_EQ(screen, (TRect{0, 0, Screen->Width(), Screen->Height()}));
}

TEST(ExplosionTest, RectanglesGrowFromTheMouseIntoTheWindow) {
    const TRect window{100, 50, 300, 150};
    struct Case {
        TPoint Start;
        int Steps;
        size_t Count;
        TRect First;
    };
    const Case cases[] = {
        // Halves round to even: 2.5 -> 2, 7.5 -> 8.
        {{0, 0}, 40, 40, {2, 1, 8, 4}},
        // From below right of the window the corner moves back up and left.
        {{500, 400}, 40, 40, {490, 391, 495, 394}},
        {{0, 0}, 10, 10, {10, 5, 30, 15}},
        // Three steps or fewer mean the default forty.
        {{0, 0}, 3, 40, {2, 1, 8, 4}},
        {{0, 0}, 0, 40, {2, 1, 8, 4}},
        {{0, 0}, -5, 40, {2, 1, 8, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "steps " << c.Steps << " from " << c.Start.X << "," << c.Start.Y);
        const std::vector<TRect> rects = ExplodeRects(window, c.Start, c.Steps);
        // Must stop the test on a mismatch, since front and back need a vector that is not empty.
        ASSERT_EQ(rects.size(), c.Count);
        EXPECT_EQ(rects.front(), c.First);
        EXPECT_EQ(rects.back(), window);
    }
}

TEST(ExplosionTest, TheExtendedOneMovesABoxDownAndThenGrowsIt) {
    const TRect window{100, 50, 300, 150};
    const std::vector<TRect> rects = ExplodeExtRects(window, TPoint{0, 0});
    ASSERT_EQ(rects.size(), 80u);
    // The box of 20 by 10 starts one step from the mouse and ends halfway across, on the bottom edge.
    EXPECT_EQ(rects[0], (TRect{1, 4, 21, 14}));
    // The box moves half of the 100 pixels to the window's left edge and all 150 down to its
    // bottom, so its first step is 1.25 across and 3.75 down.
    EXPECT_EQ(rects[39], (TRect{50, 150, 70, 160}));
    // Then it grows from there: left 51.25, top 147.5 (to even 148), 24.5 wide and 12.25 high.
    EXPECT_EQ(rects[40], (TRect{51, 148, 76, 160}));
    EXPECT_EQ(rects.back(), window);

    // The halfway point is truncated toward zero on either side of the window.
    struct Case {
        int StartX;
        int MidLeft;
    };
    // The way from the start to the window's left edge at 100 is halved and cut: from 201 it is
    // -101 / 2 = -50, giving 151, and from -1 it is 101 / 2 = 50, giving 49. Rounding halves to
    // even would give 150 and 50 instead.
    for (const Case& c : {Case{1, 50}, Case{201, 151}, Case{-1, 49}}) {
        SCOPED_TRACE(c.StartX);
        // Two steps count as the default forty, so index 39 is still the last box of the downward
        // move.
        const std::vector<TRect> moved = ExplodeExtRects(window, TPoint{c.StartX, 0}, 2);
        ASSERT_EQ(moved.size(), 80u);
        EXPECT_EQ(moved[39].Left, c.MidLeft);
        EXPECT_EQ(moved[39].Width(), 20);
        EXPECT_EQ(moved.back(), window);
    }
}

TEST(ExplosionTest, TheEffectsDrawEachFrameTwiceOnAnOverlayThatIsGoneAfterwards) {
    TForm* form = TCustomForm::Create<TForm>(Application);
    form->SetBounds(300, 200, 200, 100);
    const TRect window = form->BoundsRect();
    // The delay and the mouse position are shared by the whole process, so both are kept here and
    // put back at the end.
    const int savedDelay = KitApplication()->EffectDelay;
    TPoint savedCursor{0, 0};
    GetCursorPos(&savedCursor);
    // The effects start at the mouse, so it has to be where the expected frames below are computed
    // from.
    SetCursorPos(40, 30);
    struct Case {
        const char* Name;
        void (*Run)(TCustomForm*);
        std::vector<TRect> Frames;
        int EffectDelay;
        uint32_t Waited;  // before each frame
    };
    const Case cases[] = {
        {"explode", ExplodeWindow, ExplodeRects(window, TPoint{40, 30}), 7, 7},
        {"extended", ExplodeWindowExt, ExplodeExtRects(window, TPoint{40, 30}), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KitApplication()->EffectDelay = c.EffectDelay;
        // What the overlay holds each time the effect waits, that is just before each frame.
        struct Seen {
            uint32_t Waited;
            bool Overlay;
            TRect Area, Last, Lit;
            int Frames;
        };
        std::vector<Seen> seen;
        // The sleep handler serves as the probe: the effect waits just before drawing a frame, so
        // each call sees the overlay as the previous frame left it.
        TSleepFunc previous = SetSleepHandler([&seen](uint32_t Ms) {
            TScreenOverlay* o = TScreenOverlay::Active();
            seen.push_back(o ? Seen{Ms, true, o->Area(), o->LastFrame(), o->LitBounds(), o->FramesDrawn()}
                             : Seen{Ms, false, {}, {}, {}, 0});
        });
        c.Run(form);
        // Put back before seen goes out of scope, because the handler holds a reference to it.
        SetSleepHandler(previous);
        EXPECT_EQ(TScreenOverlay::Active(), nullptr) << "the overlay is gone";

        const size_t n = c.Frames.size();
        ASSERT_EQ(seen.size(), 2 * n);
        // The union of all frames, which the overlay's area must equal from the first wait on.
        TRect all = c.Frames.front();
        for (const TRect& r : c.Frames)
            all = TRect{std::min(all.Left, r.Left), std::min(all.Top, r.Top), std::max(all.Right, r.Right),
                        std::max(all.Bottom, r.Bottom)};
        for (size_t k = 0; k < seen.size(); ++k) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(seen[k].Overlay);
            EXPECT_EQ(seen[k].Waited, c.Waited);
            EXPECT_EQ(seen[k].Area, all) << "one overlay over every frame";
            // Wait k comes before frame k is drawn, so exactly k frames are on the overlay by
            // then.
            EXPECT_EQ(seen[k].Frames, int(k));
            // The frames in order, the whole sequence twice.
            if (k > 0) {
                // With 40 frames, wait 40 sees frame 39 as the last one and wait 41 sees frame 0
                // again, now from the second pass.
                EXPECT_EQ(seen[k].Last, c.Frames[(k - 1) % n]);
            }
        }
        EXPECT_EQ(seen[0].Lit, TRect{});
        EXPECT_EQ(seen[1].Lit, c.Frames[0]);
        // Before the last frame the second pass has erased every other one.
        EXPECT_EQ(seen.back().Lit, c.Frames.back());
        EXPECT_EQ(c.Frames.back(), window);
    }
    // No form, no effect.
    int waits = 0;
    // A null form must return before any wait, so counting calls of the handler is enough to show
    // that no frame was started.
    TSleepFunc previous = SetSleepHandler([&waits](uint32_t) { ++waits; });
    ExplodeWindow(nullptr);
    ExplodeWindowExt(nullptr);
    SetSleepHandler(previous);
    EXPECT_EQ(waits, 0);
    KitApplication()->EffectDelay = savedDelay;
    SetCursorPos(savedCursor.X, savedCursor.Y);
    form->Free();
}

}  // namespace
}  // namespace kit
