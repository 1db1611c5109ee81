// Pixel rules of the canvas, checked by reading pixels back from bitmaps.
#include <gtest/gtest.h>

#include <vector>

#include "framework/ui/Graphics.h"

namespace framework {
namespace {

// A 24-bit bitmap filled with one colour.
std::unique_ptr<TBitmap> Blank(int W, int H, TColor Fill = clWhite) {
    // FillRect leaves out the right column and bottom row of its rectangle, so Rect(0, 0, W, H)
    // covers exactly the W by H pixels and nothing of the bitmap's initial contents remains.
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(W, H);
    b->Canvas().Brush.Color = Fill;
    b->Canvas().FillRect(Rect(0, 0, W, H));
    return b;
}

// Collects the pixels row by row, so pixel (x, y) sits at index y * Width + x. The tests that
// compare single pixels with such a snapshot index it the same way.
std::vector<TColor> Pixels(TBitmap& B) {
    std::vector<TColor> v;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x) v.push_back(B.Canvas().Pixel(x, y));
    return v;
}

// A background with every pixel different, so that a restore that misses one shows.
std::unique_ptr<TBitmap> Busy(int W, int H) {
    // Red steps by 13 from column to column and green by 17 from row to row, so a pixel differs
    // from its neighbours on each side and a shifted copy would show too.
    auto b = Blank(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) b->Canvas().SetPixel(x, y, RGB(x * 13, y * 17, (x * y) & 0xFF));
    return b;
}

// Rectangle(0, 0, 10, 10) covers pixels 0 to 9 each way: the one-pixel pen takes the ring at 0 and
// 9, the brush the inside from 1 to 8, and column 10 and row 10 stay white.
TEST(Canvas, RectangleCoversItsLeftTopCornerUpToButNotIncludingRightBottom) {
    auto b = Blank(20, 20);
    TCanvas& c = b->Canvas();
    c.Pen.Color = clBlack;
    c.Brush.Color = clRed;
    c.Rectangle(0, 0, 10, 10);
    // Three outline corners next to the excluded sides, then both extreme inside pixels, then the
    // first pixels beyond the right and bottom edges.
    struct {
        int X, Y;
        TColor Want;
    } cases[] = {{0, 0, clBlack}, {9, 0, clBlack}, {0, 9, clBlack},  {9, 9, clBlack},  {5, 5, clRed},
                 {1, 1, clRed},   {8, 8, clRed},   {10, 5, clWhite}, {5, 10, clWhite}, {10, 10, clWhite}};
    for (auto& k : cases) EXPECT_EQ(c.Pixel(k.X, k.Y), k.Want) << k.X << "," << k.Y;
}

// Rect(2, 2, 6, 6) paints pixels 2 to 5. The rectangle drawn with a clear pen loses one more row
// and column: Rectangle(10, 10, 15, 15) paints 10 to 13 where a pen would have reached 14.
TEST(Canvas, FillRectAndNullPenRectangleLeaveRightAndBottomEdgesOut) {
    auto b = Blank(20, 20);
    TCanvas& c = b->Canvas();
    c.Brush.Color = clBlue;
    c.FillRect(Rect(2, 2, 6, 6));
    EXPECT_EQ(c.Pixel(5, 5), clBlue);
    EXPECT_EQ(c.Pixel(6, 5), clWhite);
    EXPECT_EQ(c.Pixel(5, 6), clWhite);
    // Without a pen the rectangle shrinks by one pixel each way.
    c.Pen.Style = psClear;
    c.Brush.Color = clLime;
    c.Rectangle(10, 10, 15, 15);
    EXPECT_EQ(c.Pixel(13, 13), clLime);
    EXPECT_EQ(c.Pixel(14, 13), clWhite);
    EXPECT_EQ(c.Pixel(13, 14), clWhite);
}

// Leaving the end pixel out lets joined segments share a vertex without drawing it twice, which
// matters for the inverting pen modes. The cases run along both axes and both diagonals, with
// horizontal lines in either direction.
TEST(Canvas, LineToLeavesOutItsEndPixel) {
    struct {
        int X0, Y0, X1, Y1;
        int LastX, LastY;  // the last pixel drawn
    } cases[] = {{0, 5, 10, 5, 9, 5},
                 {10, 5, 0, 5, 1, 5},
                 {3, 0, 3, 10, 3, 9},
                 {0, 0, 8, 8, 7, 7},
                 {8, 0, 0, 8, 1, 7}};
    // A fresh bitmap for each case keeps the pixels of the previous line from satisfying or
    // spoiling the checks.
    for (auto& k : cases) {
        auto b = Blank(16, 16);
        TCanvas& c = b->Canvas();
        c.MoveTo(k.X0, k.Y0);
        c.LineTo(k.X1, k.Y1);
        EXPECT_EQ(c.Pixel(k.X0, k.Y0), clBlack);
        EXPECT_EQ(c.Pixel(k.LastX, k.LastY), clBlack);
        EXPECT_EQ(c.Pixel(k.X1, k.Y1), clWhite) << k.X1 << "," << k.Y1;
        // The position moves to the end point although that pixel is not drawn, so the next LineTo
        // starts by drawing it.
        EXPECT_EQ(c.PenPos, Point(k.X1, k.Y1));
    }
}

// Each of the three modes is its own inverse: D ^ P ^ P, ~~D and ~(~(D ^ P) ^ P) all give D. This
// holds on screen only if one pass touches a pixel the same number of times as the other,
// including the corners and where the line crosses the rectangle.
TEST(Canvas, XorAndNotPensDrawnTwiceRestoreTheBackground) {
    for (TPenMode mode : {pmXor, pmNot, pmNotXor}) {
        auto b = Busy(24, 24);
        std::vector<TColor> before = Pixels(*b);
        TCanvas& c = b->Canvas();
        c.Pen.Mode = mode;
        c.Pen.Color = RGB(0x5A, 0xC3, 0x0F);
        // With a clear brush the rectangle is an outline only, so what is tested is the pen.
        c.Brush.Style = bsClear;
        for (int i = 0; i < 2; ++i) {
            c.MoveTo(0, 0);
            c.LineTo(23, 17);
            c.Rectangle(3, 3, 20, 20);
            // After the first pass the picture must differ; otherwise a canvas that draws nothing
            // would pass the comparison at the end.
            if (i == 0) {
                EXPECT_NE(Pixels(*b), before);
            }
        }
        EXPECT_EQ(Pixels(*b), before) << int(mode);
    }
}

// With pen 0x00F0F0 over 0x335577 the expected values come to 0x33A587 for pmXor, 0xCCAA88 for
// pmNot, 0x005070 for pmMask and 0x33F5F7 for pmMerge. The mask on pmNot clears the top byte that
// ~ sets.
TEST(Canvas, PenModesCombineWithTheDestination) {
    struct {
        TPenMode Mode;
        TColor Want;  // pen 0x0F0F0F... over 0x335577
    } cases[] = {{pmCopy, 0x00F0F0},
                 {pmXor, 0x00F0F0 ^ 0x335577},
                 {pmNot, ~0x335577 & 0xFFFFFF},
                 {pmMask, 0x00F0F0 & 0x335577},
                 {pmMerge, 0x00F0F0 | 0x335577},
                 {pmBlack, 0},
                 {pmWhite, 0xFFFFFF},
                 {pmNop, 0x335577}};
    for (auto& k : cases) {
        auto b = Blank(4, 4, 0x335577);
        TCanvas& c = b->Canvas();
        c.Pen.Mode = k.Mode;
        c.Pen.Color = 0x00F0F0;
        // The line covers x 0 to 2, so the pixel read at (1, 1) is neither its start nor its end.
        c.MoveTo(0, 1);
        c.LineTo(3, 1);
        EXPECT_EQ(c.Pixel(1, 1), k.Want) << int(k.Mode);
    }
}

// The frame of Rect(2, 2, 12, 9) is 10 pixels wide and 7 high, which makes 2 * 10 + 2 * 5 = 30
// pixels, of which about 15 are inverted.
TEST(Canvas, DrawFocusRectInvertsEveryOtherFramePixelAndTwiceRestores) {
    auto b = Busy(20, 20);
    std::vector<TColor> before = Pixels(*b);
    TCanvas& c = b->Canvas();
    c.DrawFocusRect(Rect(2, 2, 12, 9));
    int changed = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // Right and bottom are exclusive, so the frame's last column is 11 and its last row 8.
            bool onFrame =
                (x >= 2 && x <= 11 && (y == 2 || y == 8)) || (y >= 2 && y <= 8 && (x == 2 || x == 11));
            // An inverted colour can't equal the original, so each inverted pixel is counted and
            // no change goes unnoticed.
            bool differs = c.Pixel(x, y) != before[y * 20 + x];
            if (differs) {
                ++changed;
                EXPECT_TRUE(onFrame) << x << "," << y;
                EXPECT_EQ(c.Pixel(x, y), ~before[y * 20 + x] & 0xFFFFFF);
            }
        }
    EXPECT_GT(changed, 10);
    EXPECT_LT(changed, 20);  // half of the 30 frame pixels, give or take the corners
    c.DrawFocusRect(Rect(2, 2, 12, 9));
    EXPECT_EQ(Pixels(*b), before);
}

// The pattern cell is found from the low three bits of the coordinates: (9, 18) falls on cell (1,
// 2), where the navy pixel was set.
TEST(Canvas, HatchAndBitmapBrushesRepeatEveryEightPixels) {
    auto pattern = Blank(8, 8, clYellow);
    pattern->Canvas().SetPixel(1, 2, clNavy);
    auto b = Blank(32, 32);
    TCanvas& c = b->Canvas();
    c.Brush.Bitmap = pattern.get();
    c.FillRect(Rect(0, 0, 32, 32));
    EXPECT_EQ(c.Pixel(1, 2), clNavy);
    EXPECT_EQ(c.Pixel(9, 18), clNavy);
    EXPECT_EQ(c.Pixel(2, 2), clYellow);
    c.Brush.Bitmap = nullptr;
    c.Brush.Style = bsCross;
    c.Brush.Color = clRed;
    c.FillRect(Rect(0, 0, 32, 32));
    int red = 0;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            red += c.Pixel(x, y) == clRed;
            // The offsets 8 and 16 are both multiples of the cell size, so the two pixels must
            // show the same cell position.
            EXPECT_EQ(c.Pixel(x, y), c.Pixel(x + 8, y + 16));
        }
    // The row and the column share one pixel, so 8 + 8 - 1 = 15 pixels are red and the other 49
    // show the background.
    EXPECT_EQ(red, 15);  // one row and one column of the 8×8 cell
}

// The box (5, 5, 25, 15) ends at row 14, so rows 4 and 15 must stay white over the full width. The
// triangle's slanted side runs along x + y = 22: (5, 5) lies inside it and (18, 18) beyond.
TEST(Canvas, EllipseAndPolygonStayInsideTheirBounds) {
    auto b = Blank(30, 30);
    TCanvas& c = b->Canvas();
    c.Brush.Color = clRed;
    c.Ellipse(5, 5, 25, 15);
    EXPECT_EQ(c.Pixel(15, 10), clRed);
    EXPECT_EQ(c.Pixel(5, 5), clWhite);  // corner of the box
    for (int x = 0; x < 30; ++x) {
        EXPECT_EQ(c.Pixel(x, 15), clWhite);
        EXPECT_EQ(c.Pixel(x, 4), clWhite);
    }
    auto p = Blank(30, 30);
    p->Canvas().Brush.Color = clBlue;
    p->Canvas().Polygon({Point(2, 2), Point(20, 2), Point(2, 20)});
    EXPECT_EQ(p->Canvas().Pixel(5, 5), clBlue);
    EXPECT_EQ(p->Canvas().Pixel(18, 18), clWhite);
    // A vertex belongs to the outline, which the black pen draws over the fill.
    EXPECT_EQ(p->Canvas().Pixel(2, 2), clBlack);
}

// Rows and columns in every pen mode through a clip of two overlapping rectangles, over a
// background of distinct pixels: each pixel of the line but its last, inside the clip, is the mode
// applied to the pen and what was there once; everything else stays.
TEST(Canvas, RowAndColumnLinesMixEachClippedPixelOnce) {
    // The table is indexed by the pen mode, so its order must match the values from pmBlack to
    // pmNotXor. The final mask removes the top byte that the complements set.
    const auto mix = [](TPenMode Mode, uint32_t P, uint32_t D) -> uint32_t {
        const uint32_t r[] = {0,      ~0u,    D,     ~D,       P,     ~P,       P | ~D, P & ~D,
                              ~P | D, ~P & D, P | D, ~(P | D), P & D, ~(P & D), P ^ D,  ~(P ^ D)};
        return r[Mode] & 0xFFFFFF;
    };
    // Both directions of rows and columns, a row on the clip's last line, y = 20, and a line of a
    // single pixel at (16, 3). That pixel is outside both rectangles, so nothing may change there.
    struct {
        int X0, Y0, X1, Y1;
    } lines[] = {{0, 7, 23, 7},   {22, 12, 1, 12}, {6, 0, 6, 23},
                 {13, 22, 13, 2}, {2, 20, 23, 20}, {16, 3, 16, 4}};
    // States the clip independently of the region code, with the same half-open bounds as the two
    // regions built below. The rectangles overlap in the square from 8 to 11, which must still be
    // mixed just once.
    const auto inClip = [](int X, int Y) {
        return (X >= 3 && X < 12 && Y >= 3 && Y < 12) || (X >= 8 && X < 18 && Y >= 8 && Y < 21);
    };
    const TColor pen = RGB(0x5A, 0xC3, 0x0F);
    for (int mode = pmBlack; mode <= pmNotXor; ++mode)
        for (auto& k : lines) {
            auto b = Busy(24, 24);
            std::vector<TColor> before = Pixels(*b);
            TCanvas& c = b->Canvas();
            HRGN a = CreateRectRgn(3, 3, 12, 12), r = CreateRectRgn(8, 8, 18, 21);
            CombineRgn(a, a, r, RGN_OR);
            SelectClipRgn(c.Handle(), a);
            c.Pen.Mode = TPenMode(mode);
            c.Pen.Color = pen;
            c.MoveTo(k.X0, k.Y0);
            c.LineTo(k.X1, k.Y1);
            // The clip is taken off before its region is deleted, and the pixels are then compared
            // over the whole bitmap.
            SelectClipRgn(c.Handle(), 0);
            DeleteObject(a);
            DeleteObject(r);
            // The lines are horizontal or vertical, so one of the two steps is 0 and the other 1
            // or -1, and the loop below reaches the end point exactly.
            const int sx = k.X1 > k.X0   ? 1
                           : k.X1 < k.X0 ? -1
                                         : 0,
                      sy = k.Y1 > k.Y0   ? 1
                           : k.Y1 < k.Y0 ? -1
                                         : 0;
            // The expected picture starts as the background and gets the mix applied once for each
            // pixel from the start up to, but not including, the end point.
            std::vector<TColor> want = before;
            for (int x = k.X0, y = k.Y0; x != k.X1 || y != k.Y1; x += sx, y += sy)
                if (inClip(x, y))
                    want[size_t(y * 24 + x)] = mix(TPenMode(mode), pen, before[size_t(y * 24 + x)]);
            EXPECT_EQ(Pixels(*b), want) << "mode " << mode << " from " << k.X0 << "," << k.Y0;
        }
}

// Two squares that overlap at a corner: their union is no rectangle, so its type is COMPLEXREGION,
// and (12, 2) lies in the bounding box but in neither square. It must stay white although ClipRect
// gives the box 0 to 15.
TEST(Canvas, ClipRegionLimitsDrawingAndGivesTheClipBox) {
    auto b = Blank(20, 20);
    TCanvas& c = b->Canvas();
    HRGN a = CreateRectRgn(0, 0, 10, 10), r = CreateRectRgn(5, 5, 15, 15);
    EXPECT_EQ(CombineRgn(a, a, r, RGN_OR), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(a, 12, 12));
    EXPECT_FALSE(PtInRegion(a, 12, 2));
    SelectClipRgn(c.Handle(), a);
    TRect box = c.ClipRect();
    EXPECT_EQ(box, Rect(0, 0, 15, 15));
    c.Brush.Color = clGreen;
    c.FillRect(Rect(0, 0, 20, 20));
    EXPECT_EQ(c.Pixel(2, 2), clGreen);
    EXPECT_EQ(c.Pixel(14, 14), clGreen);
    EXPECT_EQ(c.Pixel(12, 2), clWhite);
    EXPECT_EQ(c.Pixel(15, 15), clWhite);
    SelectClipRgn(c.Handle(), 0);
    // Without a clip region the clip box is the whole bitmap again.
    EXPECT_EQ(c.ClipRect(), Rect(0, 0, 20, 20));
    DeleteObject(a);
    DeleteObject(r);
}

// The two strips are 10 high and overlap in columns 5 to 9. Union, intersection and difference are
// therefore plain rectangles, while XOR leaves columns 0 to 4 and 10 to 14, two parts in one box.
TEST(Regions, CombineOffsetAndBoxes) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 0, 15, 10), d = CreateRectRgn(0, 0, 0, 0);
    struct {
        int Mode;
        int Type;
        TRect Box;
    } cases[] = {{RGN_AND, SIMPLEREGION, Rect(5, 0, 10, 10)},
                 {RGN_OR, SIMPLEREGION, Rect(0, 0, 15, 10)},
                 {RGN_DIFF, SIMPLEREGION, Rect(0, 0, 5, 10)},
                 {RGN_XOR, COMPLEXREGION, Rect(0, 0, 15, 10)}};
    for (auto& k : cases) {
        EXPECT_EQ(CombineRgn(d, a, b, k.Mode), k.Type) << k.Mode;
        TRect box;
        GetRgnBox(d, &box);
        EXPECT_EQ(box, k.Box) << k.Mode;
    }
    EXPECT_EQ(CombineRgn(d, a, a, RGN_DIFF), NULLREGION);
    OffsetRgn(a, 100, 50);
    // After the move the region covers x 100 to 109, so 110 is the first column outside.
    EXPECT_TRUE(PtInRegion(a, 100, 50));
    EXPECT_FALSE(PtInRegion(a, 110, 50));
    HRGN e = CreateEllipticRgn(0, 0, 20, 20);
    EXPECT_TRUE(PtInRegion(e, 10, 10));
    EXPECT_FALSE(PtInRegion(e, 0, 0));
    for (HRGN h : {a, b, d, e}) EXPECT_TRUE(DeleteObject(h));
    // The handle was removed by the loop above, so a second deletion must report failure rather
    // than touch the object.
    EXPECT_FALSE(DeleteObject(a));
}

// A raised edge has two rings. The outer one is light on the left and top and darkest on the right
// and bottom, the inner one highlight and shadow, and BF_ADJUST shrinks the rectangle by those two
// pixels on each side.
TEST(Canvas, DrawEdgePaintsRaisedAndSunkenRingsAndAdjusts) {
    auto b = Blank(12, 12, clBlack);
    HDC dc = b->Canvas().Handle();
    TRect r = Rect(0, 0, 12, 12);
    DrawEdge(dc, r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
    EXPECT_EQ(r, Rect(2, 2, 10, 10));
    TCanvas& c = b->Canvas();
    EXPECT_EQ(ColorToRGB(c.Pixel(0, 5)), ColorToRGB(cl3DLight));
    EXPECT_EQ(ColorToRGB(c.Pixel(11, 5)), ColorToRGB(cl3DDkShadow));
    EXPECT_EQ(ColorToRGB(c.Pixel(1, 5)), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(ColorToRGB(c.Pixel(10, 5)), ColorToRGB(clBtnShadow));
    EXPECT_EQ(ColorToRGB(c.Pixel(5, 5)), ColorToRGB(clBtnFace));
    // The bottom-left corner belongs to the dark side.
    EXPECT_EQ(ColorToRGB(c.Pixel(0, 11)), ColorToRGB(cl3DDkShadow));
    TRect s = Rect(0, 0, 12, 12);
    // The sunken edge goes over the raised one and swaps the roles: shadow on the left, highlight
    // on the right. Without BF_ADJUST the rectangle passed in is not needed afterwards.
    DrawEdge(b->Canvas().Handle(), s, EDGE_SUNKEN, BF_RECT);
    EXPECT_EQ(ColorToRGB(c.Pixel(0, 5)), ColorToRGB(clBtnShadow));
    EXPECT_EQ(ColorToRGB(c.Pixel(11, 5)), ColorToRGB(clBtnHighlight));
}

// The centre of a 13-pixel box shows the window colour until the tick is drawn across it. A pushed
// button is recognised by the shadow colour in its top-left corner and a face-coloured middle.
TEST(Canvas, DrawFrameControlChecksAndPushes) {
    auto b = Blank(20, 20, clRed);
    HDC dc = b->Canvas().Handle();
    TRect r = Rect(0, 0, 13, 13);
    DrawFrameControl(dc, r, DFC_BUTTON, DFCS_BUTTONCHECK);
    EXPECT_EQ(ColorToRGB(b->Canvas().Pixel(6, 6)), ColorToRGB(clWindow));
    DrawFrameControl(dc, r, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
    EXPECT_EQ(ColorToRGB(b->Canvas().Pixel(6, 6)), ColorToRGB(clBtnText));
    TRect p = Rect(0, 0, 20, 20);
    DrawFrameControl(dc, p, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
    EXPECT_EQ(ColorToRGB(b->Canvas().Pixel(0, 0)), ColorToRGB(clBtnShadow));
    EXPECT_EQ(ColorToRGB(b->Canvas().Pixel(10, 10)), ColorToRGB(clBtnFace));
}

// Colours hold red in the low byte, so clRed is 0x0000FF, and system colours are looked up by
// index.
TEST(Colors, SystemColoursResolveThroughTheTable) {
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
    EXPECT_EQ(ColorToRGB(clBtnFace), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(ColorToRGB(clWindowText), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(GetRValue(ColorToRGB(RGB(1, 2, 3))), 1);
    EXPECT_EQ(GetBValue(ColorToRGB(RGB(1, 2, 3))), 3);
    // A system colour drawn lands as its RGB value.
    auto b = Blank(2, 2, clBtnShadow);
    EXPECT_EQ(static_cast<uint32_t>(b->Canvas().Pixel(0, 0)), GetSysColor(COLOR_BTNSHADOW));
}

TEST(Canvas, ExtTextOutFillsAndClipsToItsRectangle) {
    auto b = Blank(120, 40);
    TCanvas& c = b->Canvas();
    HDC dc = c.Handle();
    SetBkColor(dc, clAqua);
    SetBkMode(dc, TRANSPARENT);
    TRect r = Rect(10, 5, 40, 30);
    // Ten wide letters starting at x = 12 would run well past column 40, so any pixel beyond it
    // would show a missing clip.
    ExtTextOut(dc, 12, 8, ETO_OPAQUE | ETO_CLIPPED, &r, "WWWWWWWWWW");
    EXPECT_EQ(c.Pixel(10, 5), clAqua);  // the rectangle is filled whatever the background mode
    EXPECT_EQ(c.Pixel(39, 29), clAqua);
    EXPECT_EQ(c.Pixel(40, 10), clWhite);
    // ASSERT stops at the first wrong pixel instead of reporting up to 3200 of them.
    for (int y = 0; y < 40; ++y)
        for (int x = 40; x < 120; ++x) ASSERT_EQ(c.Pixel(x, y), clWhite) << x << "," << y;
}

// RestoreDC must undo both the background colour and the narrowed clip. Later the region is filled
// before it is framed, so the frame lies on top in its outermost pixels, 5 and 14.
TEST(Canvas, SavedContextStateComesBackAndRegionsFillAndFrame) {
    auto b = Blank(30, 30);
    HDC dc = b->Canvas().Handle();
    int saved = SaveDC(dc);
    SetBkColor(dc, clRed);
    IntersectClipRect(dc, 0, 0, 5, 5);
    RestoreDC(dc, saved);
    EXPECT_EQ(static_cast<uint32_t>(GetBkColor(dc)), 0xFFFFFFu);
    TRect box;
    GetClipBox(dc, &box);
    EXPECT_EQ(box, Rect(0, 0, 30, 30));

    HRGN rgn = CreateRectRgn(5, 5, 15, 15);
    HBRUSH red = CreateSolidBrush(clRed), blue = CreateSolidBrush(clBlue);
    FillRgn(dc, rgn, red);
    FrameRgn(dc, rgn, blue, 1, 1);
    TCanvas& c = b->Canvas();
    EXPECT_EQ(c.Pixel(5, 5), clBlue);
    EXPECT_EQ(c.Pixel(14, 14), clBlue);
    EXPECT_EQ(c.Pixel(6, 6), clRed);
    EXPECT_EQ(c.Pixel(15, 15), clWhite);
    // Drawing through a viewport origin moves everything, clip regions included.
    SetViewportOrgEx(dc, 10, 10, nullptr);
    // With the origin at (10, 10) the rectangle lands on pixels 10 and 11, over what was red
    // before.
    FillRect(dc, Rect(0, 0, 2, 2), blue);
    EXPECT_EQ(c.Pixel(10, 10), clBlue);
    for (HGDIOBJ h : {rgn, red, blue}) DeleteObject(h);
}

// The handle that SelectObject returns stands for the canvas's red pen. Selecting it back before
// the blue pen is deleted makes the second line, one row lower, come out red again.
TEST(Canvas, ObjectsSelectedByHandAndSelectedBackRestoreTheCanvasPen) {
    auto b = Blank(10, 10);
    TCanvas& c = b->Canvas();
    c.Pen.Color = clRed;
    HDC dc = c.Handle();
    HPEN blue = CreatePen(PS_SOLID, 1, clBlue);
    HGDIOBJ old = SelectObject(dc, blue);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 5, 0);
    EXPECT_EQ(c.Pixel(0, 0), clBlue);
    SelectObject(dc, old);
    DeleteObject(blue);
    MoveToEx(dc, 0, 1, nullptr);
    LineTo(dc, 5, 1);
    EXPECT_EQ(c.Pixel(0, 1), clRed);
}

// A 4-bit bitmap has a palette of 16 entries even though only three colours were given. RGB(250,
// 10, 0) is nearest to entry 1, red, and a 24-bit bitmap has no palette at all.
TEST(Bitmap, PalettesCarryTheColourTable) {
    TBitmap b;
    b.SetPixelFormat(pf4bit);
    b.SetSize(2, 2);
    b.SetColorTable({clBlack, clRed, clLime});
    HPALETTE p = b.Palette();
    ASSERT_NE(p, 0u);
    EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 16u);
    TPaletteEntry e[2];
    EXPECT_EQ(GetPaletteEntries(p, 1, 2, e), 2u);
    EXPECT_EQ(e[0].peRed, 0xFF);
    EXPECT_EQ(e[1].peGreen, 0xFF);
    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(250, 10, 0)), 1u);
    HDC dc = b.Canvas().Handle();
    HPALETTE old = SelectPalette(dc, p, false);
    // The first selection reports the default palette as the previous one, so that callers have
    // something to select back.
    EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
    RealizePalette(dc);
    // Palette-relative colours draw as their RGB value.
    b.Canvas().SetPixel(0, 0, PaletteRGB(0, 0xFF, 0));
    EXPECT_EQ(b.Canvas().Pixel(0, 0), clLime);
    EXPECT_EQ(SelectPalette(dc, old, false), p);
    TBitmap t;
    t.SetPixelFormat(pf24bit);
    EXPECT_EQ(t.Palette(), 0u);
}

// Changes must pass both ways between the canvas and the raw row. Pixels are stored blue, green,
// red: byte 2 is the red of pixel 0, bytes 3 to 5 are pixel 1, and byte 7 is the green of pixel 2.
TEST(Bitmap, ScanLineChangesReachACanvasHeldAcrossThem) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 1);
    TCanvas& c = b.Canvas();
    c.SetPixel(0, 0, clRed);
    uint8_t* row = b.ScanLine(0);
    EXPECT_EQ(row[2], 0xFF);
    row[3] = 0xFF;  // pixel 1 blue (it was white)
    row[4] = row[5] = 0;
    EXPECT_EQ(c.Pixel(1, 0), clBlue);
    c.SetPixel(2, 0, clLime);
    // The row is asked for again after drawing, so that the canvas's latest pixel is in the bytes
    // read.
    EXPECT_EQ(b.ScanLine(0)[7], 0xFF);
}

}  // namespace
}  // namespace framework
