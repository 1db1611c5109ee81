// Bit transfers between contexts.
#include "framework/graphics/Gdi.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/GdiState.h"

namespace framework {

using namespace gdi;

// ---------------------------------------------------------------------------------------------
// Bit transfers

namespace {
// Colour of a source pixel as the destination sees it: monochrome to colour takes the
// destination's text (black) and background (white) colours; colour to monochrome is white where
// the source equals its context's background colour.
struct SourceView {
    const QImage* Img = nullptr;
    bool Mono = false;
    uint32_t Bk = 0xFFFFFF;
};

// Applies only when exactly one side is monochrome. Going to colour, a zero pixel takes the
// destination's text colour and a nonzero one its background colour. Going to monochrome, only an
// exact match with the source context's background colour gives white.
uint32_t Convert(const SourceView& s, uint32_t rgb, const Ctx& dest) {
    if (s.Mono && !dest.Mono) return rgb ? dest.St->BkColor : dest.St->TextColor;
    if (!s.Mono && dest.Mono) return rgb == s.Bk ? 0xFFFFFF : 0;
    return rgb;
}

// All the public transfers end here. The rectangles arrive in logical coordinates and are moved by
// each context's origin; a key of -1 means no key colour, and a null mask means the foreground
// operation applies to every pixel.
bool Transfer(HDC Dest, QRect dst, HDC Src, QRect src, uint32_t Rop, const QImage* mask, QPoint maskAt,
              int64_t key = -1, bool keyBrush = false, bool flipX = false, bool flipY = false) {
    Ctx c;
    if (!Open(Dest, c)) return false;
    // Each byte is a truth table indexed by the pattern, source and destination bits. SRCCOPY,
    // 0x00CC0020, gives fore 0xCC: (0xCC >> 2) & 0x33 is 0x33 but 0xCC & 0x33 is 0, so it uses the
    // source.
    uint8_t fore = (Rop >> 16) & 0xFF, back = (Rop >> 24) & 0xFF;
    // An operation uses an operand when its truth table differs between the operand's two values.
    bool usesSource =
        ((fore >> 2) & 0x33) != (fore & 0x33) || (mask && ((back >> 2) & 0x33) != (back & 0x33));
    bool usesPattern =
        ((fore >> 4) & 0x0F) != (fore & 0x0F) || (mask && ((back >> 4) & 0x0F) != (back & 0x0F)) || keyBrush;
    SourceView sv;
    QImage copy;
    // A source context that was passed in is opened even when the operation ignores it, and
    // failing to open it matters only when the operation reads it.
    if (usesSource || Src) {
        Ctx s;
        if (!Open(Src, s)) {
            if (usesSource) return false;
        } else {
            // A copy keeps a transfer within one surface right when the areas overlap.
            if (s.Img == c.Img) {
                copy = s.Img->copy();
                sv.Img = &copy;
            } else {
                sv.Img = s.Img;
            }
            sv.Mono = s.Mono;
            sv.Bk = s.St->BkColor;
            // The source context has its own origin, separate from the destination's.
            src.translate(s.St->Org);
        }
    }
    dst.translate(c.St->Org);
    // An empty destination counts as success. A negative extent from BitBlt ends here too, since
    // only StretchBlt turns it into a mirrored rectangle.
    if (dst.isEmpty()) return true;
    const int sw = src.width(), sh = src.height();
    // A plain copy between colour surfaces of the same size: each pixel is the source's, row by row
    // (the general loop below gives the same).
    const bool plainCopy = fore == 0xCC && !mask && key < 0 && !keyBrush && !flipX && !flipY && sv.Img &&
                           !sv.Mono && !c.Mono && sw == dst.width() && sh == dst.height();
    for (const QRect& part : c.Clip& QRegion(dst))
        for (int y = part.top(); y <= part.bottom(); ++y) {
            int ry = y - dst.top();
            if (plainCopy) {
                const int sy = src.top() + ry, shift = src.left() - dst.left();
                if (sy < 0 || sy >= sv.Img->height()) continue;
                // Limits the run to columns the source has. With src.left 2, dst.left 10 and a
                // source 20 wide, shift is -8, so x stays within 8 to 27 and x = 10 reads column
                // 2.
                const int from = std::max(part.left(), -shift), to = std::min(part.right(), sv.Img->width() - 1 - shift);
                if (from > to) continue;
                const auto* in = reinterpret_cast<const uint32_t*>(sv.Img->constScanLine(sy));
                auto* out = reinterpret_cast<uint32_t*>(c.Img->scanLine(y));
                // The top byte is forced to 0xFF, so whatever the source holds there is not
                // carried over.
                for (int x = from; x <= to; ++x) out[x] = 0xFF000000u | (in[x + shift] & 0xFFFFFFu);
                continue;
            }
            // Picks the nearest lower source row, multiplying in 64 bits so that large extents
            // don't overflow. Two source rows over four destination rows give 0, 0, 1, 1, or 1, 1,
            // 0, 0 when flipped.
            int sy = src.top() + static_cast<int>(static_cast<int64_t>(flipY ? dst.height() - 1 - ry : ry) *
                                                  sh / dst.height());
            for (int x = part.left(); x <= part.right(); ++x) {
                int rx = x - dst.left();
                uint32_t S = 0;
                if (sv.Img) {
                    int sx = src.left() +
                             static_cast<int>(static_cast<int64_t>(flipX ? dst.width() - 1 - rx : rx) * sw /
                                              dst.width());
                    // Destination pixels that map outside the source keep their old value.
                    if (sx < 0 || sy < 0 || sx >= sv.Img->width() || sy >= sv.Img->height()) continue;
                    uint32_t raw = ReadRgb(sv.Img, sx, sy);
                    // The key is compared before any monochrome conversion. A matching pixel skips
                    // the raster operation and leaves the destination alone, unless keyBrush is
                    // set and the brush yields a colour there.
                    if (key >= 0 && raw == static_cast<uint32_t>(key)) {
                        uint32_t b;
                        if (keyBrush && BrushAt(c, c.St->Brush, x, y, b)) Store(c, x, y, b);
                        continue;
                    }
                    S = Convert(sv, raw, c);
                }
                uint32_t P = 0;
                if (usesPattern) {
                    if (!BrushAt(c, c.St->Brush, x, y, P)) P = 0;
                    if (c.Mono) P = MonoOf(P);
                }
                uint8_t t = fore;
                if (mask) {
                    // The mask is read at destination scale, without stretching or flipping.
                    // Positions outside it count as 0 and take the background operation.
                    int mx = maskAt.x() + rx, my = maskAt.y() + ry;
                    bool bit = mx >= 0 && my >= 0 && mx < mask->width() && my < mask->height() &&
                               (ReadRgb(mask, mx, my) & 0xFFFFFF) != 0;
                    t = bit ? fore : back;
                }
                Store(c, x, y, Rop3(t, P, S, ReadRgb(c.Img, x, y)));
            }
        }
    return true;
}
}  // namespace

bool BitBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, uint32_t Rop) {
    return Transfer(Dest, QRect(X, Y, Width, Height), Src, QRect(XSrc, YSrc, Width, Height), Rop, nullptr,
                    {});
}

bool StretchBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, int SrcWidth,
                int SrcHeight, uint32_t Rop) {
    if (Width == 0 || Height == 0 || SrcWidth == 0 || SrcHeight == 0) return false;
    // A negative extent mirrors: the rectangle then runs from X + Width up to X - 1.
    auto span = [](int x, int y, int w, int h) {
        // For x 10 and w -4 this gives left 6 and width 4, covering 6 to 9.
        return QRect(w < 0 ? x + w : x, h < 0 ? y + h : y, std::abs(w), std::abs(h));
    };
    // Mirroring depends on the signs differing: two negative widths cancel out and copy unflipped.
    return Transfer(Dest, span(X, Y, Width, Height), Src, span(XSrc, YSrc, SrcWidth, SrcHeight), Rop, nullptr,
                    {}, -1, false, (Width < 0) != (SrcWidth < 0), (Height < 0) != (SrcHeight < 0));
}

bool KeyedStretchBlt(HDC Dest, const TRect& D, HDC Src, const TRect& S, uint32_t KeyRgb, bool PaintBrush) {
    // The unsigned key widens to a non-negative 64-bit value, so it can't be mistaken for the -1
    // that means no key.
    return Transfer(Dest, QRect(D.Left, D.Top, D.Width(), D.Height()), Src,
                    QRect(S.Left, S.Top, S.Width(), S.Height()), SRCCOPY, nullptr, {}, KeyRgb, PaintBrush);
}

bool PatBlt(HDC Dc, int X, int Y, int Width, int Height, uint32_t Rop) {
    return Transfer(Dc, QRect(X, Y, Width, Height), 0, QRect(), Rop, nullptr, {});
}

bool MaskBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, HBITMAP Mask,
             int XMask, int YMask, uint32_t Rop4) {
    TBitmapObject* m = BitmapObjectOf(Mask);
    // Without a mask the background byte is dropped and the foreground operation covers the whole
    // rectangle.
    if (!m) return BitBlt(Dest, X, Y, Width, Height, Src, XSrc, YSrc, Rop4 & 0xFFFFFF);
    return Transfer(Dest, QRect(X, Y, Width, Height), Src, QRect(XSrc, YSrc, Width, Height), Rop4, &m->Image,
                    QPoint(XMask, YMask));
}

}  // namespace framework
