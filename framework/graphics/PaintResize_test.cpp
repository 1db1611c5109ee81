// A window whose paint handler changes its client area (a scroll bar that comes or goes) goes on
// painting on the window's new picture: text drawn after the change lands there, also with the
// paint's clip kept.
#include <gtest/gtest.h>

#include <QImage>

#include "framework/ui/Forms.h"
#include "framework/ui/WindowsImpl.h"
#include "framework/ui/testsupport/FormDriver.h"

namespace framework {
namespace {

// Shows its vertical scroll bar (or hides it) at the start of each paint when asked, then fills
// the client area white and writes a row of black capitals at its top left.
class TBarTogglingControl : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    bool Toggle = false;
    int Painted = 0;

protected:
    void Paint() override {
        ++Painted;
        if (Toggle) {
            const bool shown = (GetWindowLong(Handle(), GWL_STYLE) & WS_VSCROLL) != 0;
            ShowScrollBar(Handle(), SB_VERT, !shown);
        }
        TCanvas& c = Canvas();
        c.Brush.Color = clWhite;
        c.FillRect(ClientRect());
        c.Font.Name = "Arial";
        c.Font.SetSize(12);
        c.Font.Color = clBlack;
        c.Brush.Style = bsClear;
        c.TextOut(2, 2, "WWWWWWWW");
    }
};

// Dark pixels in the window's picture within the rectangle, read as the picture stands (nothing
// pending is run first).
int DarkPixels(TWinControl& Control, const TRect& R) {
    WindowRecord* r = FindRecord(Control.Handle());
    if (!r) return -1;
    int dark = 0;
    for (int y = R.Top; y < R.Bottom; ++y)
        for (int x = R.Left; x < R.Right; ++x)
            if (r->Backing.valid(x, y) && qGray(r->Backing.pixel(x, y)) < 96) ++dark;
    return dark;
}

TEST(PaintResize, TextDrawnAfterThePaintChangedTheClientAreaLandsInTheNewPicture) {
    TFormDriver driver;
    TForm* form = TCustomForm::Create<TForm>(Application);
    form->SetClientSize(240, 120);
    auto* c = NewComponent<TBarTogglingControl>(form);
    c->SetParent(form);
    c->SetBounds(10, 10, 200, 80);
    form->Show();
    driver.RunPending();
    ASSERT_GT(DarkPixels(*c, Rect(0, 0, 120, 30)), 20) << "an ordinary paint writes the text";
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        c->Toggle = true;
        const int before = c->Painted;
        // The whole window, then a part of it (a paint with a clip of its own).
        const TRect part = Rect(0, 0, 60, 30);
        InvalidateRect(c->Handle(), round % 2 ? &part : nullptr, true);
        UpdateWindow(c->Handle());
        c->Toggle = false;
        ASSERT_EQ(c->Painted, before + 1);
        // The paint that changed the bar wrote its text into the picture the window shows now.
        EXPECT_GT(DarkPixels(*c, Rect(0, 0, 60, 30)), 10);
        // The paint the change asked for draws the whole window as usual.
        driver.RunPending();
        EXPECT_GT(DarkPixels(*c, Rect(0, 0, 120, 30)), 20);
    }
    form->Free();
    driver.RunPending();
}

}  // namespace
}  // namespace framework
