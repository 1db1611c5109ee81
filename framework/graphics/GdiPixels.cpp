// The pixel rules shared by the drawing calls.
#include "framework/graphics/Gdi.h"

#include <QPen>

#include "framework/graphics/GdiState.h"

namespace framework {

using namespace gdi;

namespace gdi {

// Reduces a colour to black or white by weighted brightness. The weights add up to 100, so white
// reaches 25500 and the threshold is half of that: grey 0x808080 gives 12800 and turns white,
// 0x7F7F7F gives 12700 and turns black.
uint32_t MonoOf(uint32_t rgb) {
    int lum = GetRValue(rgb) * 30 + GetGValue(rgb) * 59 + GetBValue(rgb) * 11;
    return lum >= 12750 ? 0xFFFFFF : 0;
}

// Mixes pen P with destination D, bit by bit. Common modes are answered directly, the rest through
// the truth table below.
uint32_t Rop2(int mode, uint32_t P, uint32_t D) {
    switch (mode) {
        case R2_COPYPEN:
            return P;
        case R2_XORPEN:
            return P ^ D;
        case R2_NOT:
            return ~D & 0xFFFFFF;
        case R2_MASKPEN:
            return P & D;
        case R2_MERGEPEN:
            return P | D;
        default:
            break;
    }
    // The mode less one is a four-bit truth table, where bit i covers the case P = i & 2, D = i &
    // 1. Mode 10 gives 9, bits 0 and 3, so the result is set where P and D are equal.
    unsigned t = static_cast<unsigned>(mode - 1) & 15;
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i)
        if ((t >> i) & 1) r |= ((i & 2) ? P : ~P) & ((i & 1) ? D : ~D);
    // The inverted terms also set the top byte, which a colour must not carry.
    return r & 0xFFFFFF;
}

// The same idea with three inputs: bit i of t is the result for P = i & 4, S = i & 2, D = i & 1.
// Code 0x5A has bits 1, 3, 4 and 6 set, which comes to P ^ D whatever S is.
uint32_t Rop3(uint8_t t, uint32_t P, uint32_t S, uint32_t D) {
    switch (t) {
        case 0xCC:
            return S;
        case 0x88:
            return S & D;
        case 0xEE:
            return S | D;
        case 0x66:
            return S ^ D;
        case 0xF0:
            return P;
        case 0xAA:
            return D;
        default:
            break;
    }
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i)
        if ((t >> i) & 1) r |= ((i & 4) ? P : ~P) & ((i & 2) ? S : ~S) & ((i & 1) ? D : ~D);
    return r & 0xFFFFFF;
}

// The brush colour at a device pixel; false where a hatch leaves the background alone.
bool BrushAt(const Ctx& c, const BrushObj& b, int x, int y, uint32_t& rgb) {
    switch (b.Style) {
        case BS_NULL:
            return false;
        case BS_SOLID:
            rgb = b.Rgb;
            return true;
        case BS_PATTERN: {
            if (b.Pattern.size() != 64) return false;
            // The mask wraps negative distances correctly too: x = 3 with an origin of 5 gives -2
            // & 7 = 6, so the pattern runs on unbroken to the left of and above the origin.
            int px = (x - c.St->BrushOrg.x()) & 7, py = (y - c.St->BrushOrg.y()) & 7;
            rgb = b.Pattern[py * 8 + px];
            return true;
        }
        case BS_HATCHED: {
            int px = (x - c.St->BrushOrg.x()) & 7, py = (y - c.St->BrushOrg.y()) & 7;
            bool h = py == 0, v = px == 0, f = px == py, d = px == 7 - py;
            bool on = false;
            switch (b.Hatch) {
                case HS_HORIZONTAL:
                    on = h;
                    break;
                case HS_VERTICAL:
                    on = v;
                    break;
                case HS_FDIAGONAL:
                    on = f;
                    break;
                case HS_BDIAGONAL:
                    on = d;
                    break;
                case HS_CROSS:
                    on = h || v;
                    break;
                default:
                    on = f || d;
                    break;
            }
            if (on) {
                rgb = b.Rgb;
                return true;
            }
            // Between the hatch lines the background colour shows only in OPAQUE mode; otherwise
            // false tells the caller to leave the pixel as it is.
            if (c.St->BkMode != OPAQUE) return false;
            rgb = c.St->BkColor;
            return true;
        }
    }
    return false;
}

// Fills device rectangle R (within the clip) with the brush through the pen's mix mode.
void FillDevice(Ctx& c, const QRect& r, const BrushObj& b, int rop2) {
    if (b.Style == BS_NULL || rop2 == R2_NOP) return;
    // These modes don't depend on the destination, so whole rows can be filled without reading it.
    // The brush must be solid, since a hatch may skip pixels.
    if (b.Style == BS_SOLID && (rop2 == R2_COPYPEN || rop2 == R2_BLACK || rop2 == R2_WHITE)) {
        uint32_t rgb = rop2 == R2_COPYPEN ? b.Rgb : rop2 == R2_WHITE ? 0xFFFFFF : 0;
        // On a monochrome target the colour is reduced once here, because std::fill writes
        // straight to the row.
        uint32_t q = ToQRgb(c.Mono ? MonoOf(rgb) : rgb);
        for (const QRect& part : c.Clip& QRegion(r))
            for (int y = part.top(); y <= part.bottom(); ++y) {
                // Relies on Open for the 32-bit format and for a clip inside the image. QRect's
                // right() is the last pixel itself, hence the + 1 for the end of the fill.
                auto* row = reinterpret_cast<uint32_t*>(c.Img->scanLine(y));
                std::fill(row + part.left(), row + part.right() + 1, q);
            }
        return;
    }
    for (const QRect& part : c.Clip& QRegion(r))
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x) {
                uint32_t rgb;
                // A false from BrushAt leaves the pixel untouched under every mix mode, R2_BLACK
                // and R2_WHITE included.
                if (!BrushAt(c, b, x, y, rgb)) continue;
                Store(c, x, y, Rop2(rop2, rgb, ReadRgb(c.Img, x, y)));
            }
}

void PlotDevice(Ctx& c, int x, int y, uint32_t rgb, int rop2) {
    // This test is also the bounds check, as Clip never reaches outside the image. Callers may
    // pass any coordinates.
    if (!c.Clip.contains(QPoint(x, y))) return;
    Store(c, x, y, Rop2(rop2, rgb, ReadRgb(c.Img, x, y)));
}

// Dash patterns of cosmetic pens, in pixels on/off.
std::vector<int> DashOf(int style) {
    switch (style) {
        case PS_DASH:
            return {18, 6};
        case PS_DOT:
            return {3, 3};
        case PS_DASHDOT:
            return {9, 6, 3, 6};
        case PS_DASHDOTDOT:
            return {9, 3, 3, 3, 3, 3};
        default:
            return {};
    }
}

namespace {

// An unbroken line along a row or a column (Y0 == Y1 or X0 == X1), without its last pixel: the
// pixels a step-by-step walk would plot, each through the mix mode once, found as the line's
// stretch within each rectangle of the clip and written row by row.
void StraightLine(Ctx& c, int x0, int y0, int x1, int y1, uint32_t rgb, int rop2) {
    QRect span;
    // The start pixel is included and the end pixel left out in either direction: from x = 5 to x
    // = 2 the span is 3 to 5.
    if (y0 == y1)
        span =
            x0 < x1 ? QRect(QPoint(x0, y0), QPoint(x1 - 1, y0)) : QRect(QPoint(x1 + 1, y0), QPoint(x0, y0));
    else
        span =
            y0 < y1 ? QRect(QPoint(x0, y0), QPoint(x0, y1 - 1)) : QRect(QPoint(x0, y1 + 1), QPoint(x0, y0));
    if (!span.intersects(c.Clip.boundingRect())) return;
    // In these modes the result is the same for any destination, so the row is filled with q; the
    // other modes read each pixel and mix it.
    const bool copy = rop2 == R2_COPYPEN || rop2 == R2_BLACK || rop2 == R2_WHITE;
    const uint32_t copied = rop2 == R2_COPYPEN ? rgb : rop2 == R2_WHITE ? 0xFFFFFF : 0;
    const uint32_t q = ToQRgb(c.Mono ? MonoOf(copied) : copied);
    for (const QRect& clip : c.Clip) {
        const QRect part = clip & span;
        if (part.isEmpty()) continue;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(c.Img->scanLine(y));
            if (copy) {
                std::fill(row + part.left(), row + part.right() + 1, q);
                continue;
            }
            for (int x = part.left(); x <= part.right(); ++x) {
                uint32_t out = Rop2(rop2, rgb, FromQRgb(row[x]));
                // Reduction comes after mixing, since the mix of a coloured pen with a black or
                // white pixel need not be black or white itself.
                if (c.Mono) out = MonoOf(out);
                row[x] = ToQRgb(out);
            }
        }
    }
}

}  // namespace

// A cosmetic line from (x0,y0) to (x1,y1), device coordinates, without its last pixel.
void ThinLine(Ctx& c, int x0, int y0, int x1, int y1) {
    const PenObj& pen = c.St->Pen;
    std::vector<int> dash = DashOf(pen.Style);
    // Exactly one of the two equalities must hold. A line of zero length satisfies both, goes on
    // to the loop below and draws nothing.
    if (dash.empty() && (x0 == x1) != (y0 == y1)) {
        StraightLine(c, x0, y0, x1, y1, pen.Rgb, c.St->Rop2);
        return;
    }
    // Bresenham's walk, with dy kept negative so that one error term serves both axes. From (0,0)
    // to (3,1) err starts at 2 and the pixels plotted are (0,0), (1,0) and (2,1).
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int step = 0, seg = 0, inSeg = 0;
    while (!(x0 == x1 && y0 == y1)) {
        bool on = true;
        if (!dash.empty()) {
            // Even segments are dashes, odd ones gaps. PS_DASH thus plots 18 pixels and skips 6,
            // counting steps of the walk rather than true length, and each call starts again with
            // a full dash.
            on = (seg % 2) == 0;
            if (++inSeg >= dash[seg]) {
                inSeg = 0;
                seg = (seg + 1) % static_cast<int>(dash.size());
            }
        }
        if (on)
            PlotDevice(c, x0, y0, pen.Rgb, c.St->Rop2);
        else if (c.St->BkMode == OPAQUE)
            PlotDevice(c, x0, y0, c.St->BkColor, c.St->Rop2);
        // Taken once before both tests, because the first one changes err and the second must
        // still judge the old value. When both pass, the step is diagonal.
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
        ++step;
    }
}

void PenLine(Ctx& c, QPoint a, QPoint b) {
    const PenObj& pen = c.St->Pen;
    // The check belongs here because ThinLine doesn't make it: DashOf has no pattern for PS_NULL,
    // so the line would come out solid.
    if (pen.Style == PS_NULL) return;
    if (pen.Width <= 1) {
        ThinLine(c, a.x(), a.y(), b.x(), b.y());
        return;
    }
    int w = pen.Width;
    // Round caps reach half the width beyond each end point, so growing the box by the full width
    // leaves room to spare.
    QRect bounds = QRect(a, b).normalized().adjusted(-w, -w, w, w);
    ApplyShape(
        c, bounds,
        [&](QPainter& p) {
            p.setPen(QPen(Qt::black, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // Half a pixel is added to aim at pixel centres. Unlike a thin line, a wide one covers
            // its end point, and it is solid whatever the dash style.
            p.drawLine(QPointF(a) + QPointF(0.5, 0.5), QPointF(b) + QPointF(0.5, 0.5));
        },
        [&](int, int, uint32_t& rgb) {
            rgb = pen.Rgb;
            return true;
        },
        c.St->Rop2);
}

// The returned function refers to c and reads the brush at each call, so it must not be kept
// beyond the Ctx. It passes on BrushAt's false for pixels that a hatch or a null brush leaves
// alone.
std::function<bool(int, int, uint32_t&)> BrushColour(Ctx& c) {
    return [&c](int x, int y, uint32_t& rgb) { return BrushAt(c, c.St->Brush, x, y, rgb); };
}
// Bound to c in the same way, but a pen has one colour for every pixel, so it always returns true.
std::function<bool(int, int, uint32_t&)> PenColour(Ctx& c) {
    return [&c](int, int, uint32_t& rgb) {
        rgb = c.St->Pen.Rgb;
        return true;
    };
}

}  // namespace gdi

}  // namespace framework
