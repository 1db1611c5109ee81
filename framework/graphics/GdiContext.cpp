// Device contexts: their state, memory contexts and the state calls.
#include "framework/graphics/Gdi.h"

#include "framework/graphics/GdiState.h"

namespace framework {

using namespace gdi;

namespace gdi {

// Gives the drawing state of a context, creating it on first use and keeping it in the context's
// Gdi pointer, so later calls share one DcData. Null means the handle has no context, and the
// state calls below turn that into their failure value. The static_cast holds only while nothing
// but a DcData is ever stored in Gdi.
DcData* Data(HDC h) {
    TDeviceContext* dc = ContextOf(h);
    if (!dc) return nullptr;
    if (!dc->Gdi) dc->Gdi = std::make_shared<DcData>();
    return static_cast<DcData*>(dc->Gdi.get());
}

// Picks the image to draw on in a fixed order: an outside Target wins, then the selected bitmap,
// then the placeholder made by CreateCompatibleDC. Since the bitmap is looked up by handle each
// time, one that has been deleted while selected drops back to the placeholder.
QImage* ImageOf(HDC h) {
    TDeviceContext* dc = ContextOf(h);
    if (!dc) return nullptr;
    if (dc->Target) return dc->Target;
    DcData* d = Data(h);
    if (auto* b = FindAs<std::shared_ptr<TBitmapObject>>(d->St.SelBitmap)) return &(*b)->Image;
    if (d->Default) return &d->Default->Image;
    return nullptr;
}

// Follows the same order as ImageOf, so the answer matches the image drawn on. A Target counts as
// colour, and a context without a live selected bitmap counts as monochrome, like its placeholder.
bool IsMono(HDC h) {
    TDeviceContext* dc = ContextOf(h);
    if (!dc || dc->Target) return false;
    DcData* d = Data(h);
    if (auto* b = FindAs<std::shared_ptr<TBitmapObject>>(d->St.SelBitmap)) return (*b)->Monochrome;
    return true;
}

// Prepares a Ctx for one drawing call. St points into the context's own state rather than at a
// copy, so the Ctx must not outlive the context. On false some members may already be set, and c
// must not be drawn with.
bool Open(HDC h, Ctx& c) {
    DcData* d = Data(h);
    if (!d) return false;
    c.H = h;
    c.St = &d->St;
    c.Img = ImageOf(h);
    if (!c.Img || c.Img->isNull()) return false;
    // The fill and line loops cast scan lines to uint32_t, so any format that isn't 32 bits per
    // pixel is converted in place first.
    if (c.Img->format() != QImage::Format_RGB32 && c.Img->format() != QImage::Format_ARGB32 &&
        c.Img->format() != QImage::Format_ARGB32_Premultiplied)
        *c.Img = c.Img->convertToFormat(QImage::Format_RGB32);
    c.WindowPainter = PainterOf(h);
    // Starting from the image rectangle and only ever intersecting keeps Clip inside the image.
    // Code that stays within Clip therefore needs no bounds check of its own before touching
    // pixels.
    c.Clip = QRegion(c.Img->rect());
    if (c.WindowPainter && c.WindowPainter->hasClipping()) c.Clip &= c.WindowPainter->clipRegion();
    if (c.St->HasClip) c.Clip &= c.St->Clip;
    c.Mono = IsMono(h);
    return true;
}

}  // namespace gdi

void SetPrintedContext(HDC Dc, bool Printed) {
    if (DcData* d = Data(Dc)) d->Printed = Printed;
}

void SetPaperContext(HDC Dc, bool OnPaper) {
    if (DcData* d = Data(Dc)) d->OnPaper = OnPaper;
}

// ---------------------------------------------------------------------------------------------
// Contexts

HDC CreateCompatibleDC(HDC) {
    // A new memory context starts with a black 1x1 monochrome placeholder, so ImageOf has
    // something to return before a bitmap is selected.
    HDC h = CreateMemoryContext();
    DcData* d = Data(h);
    d->Default = std::make_shared<TBitmapObject>();
    d->Default->Image = QImage(1, 1, QImage::Format_RGB32);
    d->Default->Image.fill(Qt::black);
    d->Default->Monochrome = true;
    return h;
}

bool DeleteDC(HDC Dc) {
    TDeviceContext* dc = ContextOf(Dc);
    // A window's context belongs to its window, so it is refused here and only memory contexts are
    // destroyed.
    if (!dc || dc->Wnd) return false;
    DeleteMemoryContext(Dc);
    return true;
}

HBITMAP CreateCompatibleBitmap(HDC Dc, int Width, int Height) {
    auto b = std::make_shared<TBitmapObject>();
    // Sizes below 1 are raised to 1, as a QImage with a zero side is null and Open would reject
    // it. Pixels are 32-bit even for a monochrome bitmap; only the flag differs.
    b->Image = QImage(std::max(1, Width), std::max(1, Height), QImage::Format_RGB32);
    b->Image.fill(Qt::black);
    // A memory context still on its placeholder is monochrome, so a bitmap made from it is too.
    // Pass a context with colour, or 0, to get a colour bitmap.
    b->Monochrome = Dc && IsMono(Dc);
    return CreateBitmapObject(std::move(b));
}

HBITMAP CreateBitmap(int Width, int Height, int, int BitsPerPixel, const void* Bits) {
    auto b = std::make_shared<TBitmapObject>();
    b->Image = QImage(std::max(1, Width), std::max(1, Height), QImage::Format_RGB32);
    b->Image.fill(Qt::black);
    b->Monochrome = BitsPerPixel == 1;
    if (Bits && BitsPerPixel == 1) {
        // Rows of 16-bit words, set bits white.
        const auto* p = static_cast<const uint8_t*>(Bits);
        // Bytes per row, rounded up to a whole 16-bit word: a width of 17 gives 32 / 16 * 2 = 4.
        // Within a row the leftmost pixel is the top bit, so x = 10 is tested in byte 1 with mask
        // 0x20.
        int stride = ((Width + 15) / 16) * 2;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                if (p[y * stride + x / 8] & (0x80 >> (x % 8))) b->Image.setPixel(x, y, 0xFFFFFFFF);
    }
    return CreateBitmapObject(std::move(b));
}

int SaveDC(HDC Dc) {
    DcData* d = Data(Dc);
    if (!d) return 0;
    // Pushes a copy of the whole state, selected handles included. The returned depth counts from
    // 1, which leaves 0 free to mean failure.
    d->Saved.push_back(d->St);
    return static_cast<int>(d->Saved.size());
}

bool RestoreDC(HDC Dc, int Saved) {
    DcData* d = Data(Dc);
    if (!d || d->Saved.empty()) return false;
    int n = static_cast<int>(d->Saved.size());
    // A negative value counts back from the newest save, a positive one names a level. With three
    // saves, -1 gives 3 + 1 - 1 = level 3 and -3 gives level 1; 0 and anything beyond the stack
    // are refused below.
    int level = Saved < 0 ? n + 1 + Saved : Saved;
    if (level < 1 || level > n) return false;
    d->St = d->Saved[level - 1];
    // Drops the restored level and every one above it, so restoring level 1 of 3 empties the
    // stack.
    d->Saved.resize(level - 1);
    return true;
}

// Generates a setter that returns the previous value and a getter, both giving 0 when there is no
// context. The casts let the field's own type differ from the one in the signature.
#define KORVANE_STATE(name, field, type)               \
    type Set##name(HDC Dc, type Value) {               \
        DcData* d = Data(Dc);                          \
        if (!d) return 0;                              \
        type old = static_cast<type>(d->St.field);     \
        d->St.field = Value;                           \
        return old;                                    \
    }                                                  \
    type Get##name(HDC Dc) {                           \
        DcData* d = Data(Dc);                          \
        return d ? static_cast<type>(d->St.field) : 0; \
    }
KORVANE_STATE(BkMode, BkMode, int)
KORVANE_STATE(ROP2, Rop2, int)
KORVANE_STATE(TextAlign, TextAlign, uint32_t)
#undef KORVANE_STATE

int SetStretchBltMode(HDC Dc, int Mode) {
    DcData* d = Data(Dc);
    if (!d) return 0;
    return std::exchange(d->St.StretchMode, Mode);
}

TColor SetBkColor(HDC Dc, TColor Color) {
    DcData* d = Data(Dc);
    if (!d) return static_cast<TColor>(CLR_INVALID);
    // ColorToRGB runs before storing, so a system colour is fixed at its value of this moment, and
    // the returned old colour is a plain RGB value. Failure is CLR_INVALID because 0 is black.
    return static_cast<TColor>(std::exchange(d->St.BkColor, ColorToRGB(Color)));
}
TColor GetBkColor(HDC Dc) {
    DcData* d = Data(Dc);
    return d ? static_cast<TColor>(d->St.BkColor) : static_cast<TColor>(CLR_INVALID);
}
TColor SetTextColor(HDC Dc, TColor Color) {
    DcData* d = Data(Dc);
    if (!d) return static_cast<TColor>(CLR_INVALID);
    return static_cast<TColor>(std::exchange(d->St.TextColor, ColorToRGB(Color)));
}
TColor GetTextColor(HDC Dc) {
    DcData* d = Data(Dc);
    return d ? static_cast<TColor>(d->St.TextColor) : static_cast<TColor>(CLR_INVALID);
}

bool SetBrushOrgEx(HDC Dc, int X, int Y, TPoint* Old) {
    DcData* d = Data(Dc);
    if (!d) return false;
    if (Old) *Old = TPoint{d->St.BrushOrg.x(), d->St.BrushOrg.y()};
    // BrushAt subtracts this origin before wrapping to 8 pixels: with X = 3, column 0 of a pattern
    // falls on x = 3, 11, 19 and so on.
    d->St.BrushOrg = QPoint(X, Y);
    return true;
}

bool SetViewportOrgEx(HDC Dc, int X, int Y, TPoint* Old) {
    DcData* d = Data(Dc);
    if (!d) return false;
    if (Old) *Old = TPoint{d->St.Org.x(), d->St.Org.y()};
    d->St.Org = QPoint(X, Y);
    return true;
}
bool GetViewportOrgEx(HDC Dc, TPoint* Org) {
    DcData* d = Data(Dc);
    if (!d || !Org) return false;
    *Org = TPoint{d->St.Org.x(), d->St.Org.y()};
    return true;
}
bool SetWindowOrgEx(HDC Dc, int X, int Y, TPoint* Old) {
    DcData* d = Data(Dc);
    if (!d) return false;
    if (Old) *Old = TPoint{-d->St.Org.x(), -d->St.Org.y()};
    // Window and viewport origins share the one Org offset, with opposite signs. A window origin
    // of (10, 20) is stored as (-10, -20) and negated again for Old; the later of the two calls
    // replaces the offset of the earlier.
    d->St.Org = QPoint(-X, -Y);
    return true;
}

int GetDeviceCaps(HDC Dc, int Index) {
    switch (Index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        case BITSPIXEL:
            return Dc && IsMono(Dc) ? 1 : 24;
        case PLANES:
            return 1;
        case NUMCOLORS:
            return -1;
        case SIZEPALETTE:
            return 0;
        case RASTERCAPS:
            return 0x0001 | 0x0008 | 0x0800;  // bitblt, bitmap64, stretchblt
        case HORZRES:
        case VERTRES: {
            // A context reports the size of the image it draws on; without a context or an image
            // the answer is a fixed 1024 x 768.
            QImage* img = Dc ? ImageOf(Dc) : nullptr;
            if (img) return Index == HORZRES ? img->width() : img->height();
            return Index == HORZRES ? 1024 : 768;
        }
    }
    return 0;
}

}  // namespace framework
