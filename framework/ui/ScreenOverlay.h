#pragma once
// A window over every other on the screen that takes no input and shows nothing but the dotted
// frames drawn on it. Animations that draw focus rectangles straight on the screen (inverting the
// pixels of whatever lies there) draw on one of these instead: the window system gives a program
// no context of the whole screen, but it shows a shaped window that stays on top.

#include <memory>

#include "framework/ui/Types.h"

namespace framework {

class TScreenOverlay {
public:
    // Covers Area (screen coordinates), with nothing lit yet.
    explicit TScreenOverlay(const TRect& Area);
    // Gone from the screen at once.
    ~TScreenOverlay();
    TScreenOverlay(const TScreenOverlay&) = delete;
    TScreenOverlay& operator=(const TScreenOverlay&) = delete;

    // Toggles the one-pixel frame of R (screen coordinates) as an inverting focus rectangle does:
    // a pixel is lit while an odd number of the frames drawn cover it, so that drawing the same
    // rectangle again takes it away. Lit pixels alternate black and white, which shows on any
    // background. What is lit is on the screen when the call returns. An empty R draws nothing.
    void DrawFocusRect(const TRect& R);

    const TRect& Area() const { return FArea; }
    // Whether the screen pixel is lit now (only pixels of the area can be).
    bool IsLit(int X, int Y) const;
    // The smallest rectangle holding every lit pixel; empty when none is lit.
    TRect LitBounds() const;
    // The frames drawn so far and the last of them.
    int FramesDrawn() const { return FFrames; }
    const TRect& LastFrame() const { return FLast; }

    // The overlay made last of those alive (nil when none is): what an animation is drawing on.
    static TScreenOverlay* Active();

private:
    struct TImpl;
    std::unique_ptr<TImpl> D;
    TRect FArea;
    TRect FLast;
    int FFrames = 0;
    TScreenOverlay* FPrevious = nullptr;
};

}  // namespace framework
