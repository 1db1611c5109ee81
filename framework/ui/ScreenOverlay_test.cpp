// The overlay that animations draw their focus rectangles on: frames toggle as inverting ones do,
// the window shows only what is lit, stays above everything, takes no input and leaves the screen
// when nothing is lit or it ends.
#include "framework/ui/ScreenOverlay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "framework/ui/Windows.h"

namespace framework {
namespace {

QWidget* OverlayWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ScreenOverlay") return w;
    return nullptr;
}

TEST(ScreenOverlayTest, FramesToggleLikeInvertingFocusRectangles) {
    TScreenOverlay overlay(TRect{100, 50, 300, 200});
    EXPECT_EQ(TScreenOverlay::Active(), &overlay);
    const TRect a{110, 60, 150, 90}, b{130, 70, 200, 120};
    overlay.DrawFocusRect(a);
    overlay.DrawFocusRect(b);
    struct Point {
        int X, Y;
        bool Lit;
    };
    // Both frames: their corners and sides are lit, their insides are not; where the two frames
    // cross, the pixel was inverted twice.
    const Point both[] = {{110, 60, true},  {149, 89, true},  {110, 75, true},  {149, 60, true},
                          {130, 70, true},  {199, 119, true}, {120, 75, false}, {160, 100, false},
                          {149, 70, false}, {109, 60, false}, {150, 89, false}};
    for (const Point& p : both) EXPECT_EQ(overlay.IsLit(p.X, p.Y), p.Lit) << p.X << "," << p.Y;
    EXPECT_EQ(overlay.LitBounds(), (TRect{110, 60, 200, 120}));

    // Drawing the first again takes it away, and only it: the crossing pixels are lit once more.
    overlay.DrawFocusRect(a);
    const Point second[] = {{110, 60, false}, {149, 89, false}, {130, 70, true},
                            {149, 70, true},  {130, 89, true},  {199, 119, true}};
    for (const Point& p : second) EXPECT_EQ(overlay.IsLit(p.X, p.Y), p.Lit) << p.X << "," << p.Y;
    EXPECT_EQ(overlay.LitBounds(), b);
    EXPECT_EQ(overlay.FramesDrawn(), 3);
    EXPECT_EQ(overlay.LastFrame(), a);

    // Empty rectangles draw nothing; frames reaching past the area are cut at its edge.
    overlay.DrawFocusRect(TRect{120, 60, 120, 90});
    overlay.DrawFocusRect(TRect{150, 60, 140, 90});
    EXPECT_EQ(overlay.LitBounds(), b);
    overlay.DrawFocusRect(TRect{250, 150, 400, 300});
    EXPECT_TRUE(overlay.IsLit(250, 199));
    EXPECT_FALSE(overlay.IsLit(300, 150));
    EXPECT_EQ(overlay.LitBounds(), (TRect{130, 70, 300, 200}));
}

TEST(ScreenOverlayTest, TheWindowShowsOnlyTheDottedFramesAboveEverythingAndIsGoneAfterwards) {
    {
        TScreenOverlay overlay(TRect{40, 30, 240, 130});
        QWidget* w = OverlayWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->isVisible()) << "nothing lit yet";
        const TRect frame{50, 40, 90, 70};
        overlay.DrawFocusRect(frame);
        ASSERT_TRUE(w->isVisible());
        EXPECT_EQ(w->geometry(), QRect(40, 30, 200, 100));
        EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(w->windowFlags() & Qt::WindowTransparentForInput);
        EXPECT_TRUE(w->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_FALSE(w->isActiveWindow());
        // The window's shape is the frame alone: the rest of the area shows what lies below.
        EXPECT_TRUE(w->mask().contains(QPoint(10, 10)));
        EXPECT_TRUE(w->mask().contains(QPoint(49, 39)));
        EXPECT_FALSE(w->mask().contains(QPoint(20, 20)));
        EXPECT_FALSE(w->mask().contains(QPoint(0, 0)));
        // Black and white by the parity of the screen pixel, along every side.
        const QImage shot = w->grab().toImage();
        struct Pixel {
            int X, Y;  // screen
        };
        for (const Pixel& p : {Pixel{50, 40}, Pixel{51, 40}, Pixel{89, 55}, Pixel{70, 69}, Pixel{50, 41}}) {
            const bool black = (p.X + p.Y) % 2 == 0;
            EXPECT_EQ(shot.pixel(p.X - 40, p.Y - 30) & 0xFFFFFF, black ? 0x000000u : 0xFFFFFFu)
                << p.X << "," << p.Y;
        }
        // With nothing lit the window leaves the screen (an empty shape would show all of it).
        overlay.DrawFocusRect(frame);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(overlay.LitBounds(), TRect{});
        overlay.DrawFocusRect(frame);
        EXPECT_TRUE(w->isVisible());
    }
    EXPECT_EQ(OverlayWindow(), nullptr);
    EXPECT_EQ(TScreenOverlay::Active(), nullptr);
}

TEST(ScreenOverlayTest, OverlaysInsideEachOtherHandTheActiveRoleBack) {
    auto outer = std::make_unique<TScreenOverlay>(TRect{0, 0, 50, 50});
    {
        TScreenOverlay inner(TRect{0, 0, 20, 20});
        EXPECT_EQ(TScreenOverlay::Active(), &inner);
    }
    EXPECT_EQ(TScreenOverlay::Active(), outer.get());
    auto second = std::make_unique<TScreenOverlay>(TRect{0, 0, 20, 20});
    outer.reset();  // out of turn
    EXPECT_EQ(TScreenOverlay::Active(), second.get());
    second.reset();
    EXPECT_EQ(TScreenOverlay::Active(), nullptr);
}

}  // namespace
}  // namespace framework
