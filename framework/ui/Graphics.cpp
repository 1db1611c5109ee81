/*
 * Drawing, fonts and pictures on top of a GDI-style device context. A canvas keeps its pen, brush,
 * font, origin and pen position as plain values, and TCanvas::Select carries them into the context
 * just before drawing, rebuilding a GDI object when its value has changed. Graphics draw
 * themselves through a canvas and load or save themselves through streams. TPicture owns one
 * graphic and creates it through two shared tables, one keyed by class name for streams and one
 * keyed by clipboard format. The last part turns colours into text and back and tells TrueType
 * fonts from others.
 */
#include "framework/ui/Graphics.h"

#include <algorithm>
#include <map>

#include "framework/core/Stream.h"
#include "framework/graphics/Jpeg.h"
#include "framework/ui/Clipbrd.h"

#include "framework/core/SysUtils.h"

namespace framework {

// ---------------------------------------------------------------------------------------------
// Fonts, brushes, pens

TFont::TFont() = default;

void TFont::SetSize(int Points) {
    // Returning early on an equal size keeps Changed for real changes.
    if (Points == FSize) return;
    FSize = Points;
    Changed();
}

void TFont::SetHeight(int Pixels) {
    // Pixels become points at 96 pixels and 72 points to the inch, rounded to nearest by adding
    // half the divisor. The sign is dropped, so -13 and 13 both give (936 + 48) / 96 = 10 points.
    int pts = Pixels < 0 ? (-Pixels * 72 + 48) / 96 : (Pixels * 72 + 48) / 96;
    SetSize(pts);
}

void TFont::Assign(const TFont& Source) {
    // An equal source, which includes the font itself, causes no Changed.
    if (*this == Source) return;
    Name = Source.Name;
    Color = Source.Color;
    Style = Source.Style;
    Charset = Source.Charset;
    Pitch = Source.Pitch;
    Orientation = Source.Orientation;
    // FSize is set directly and not through SetSize, so that Changed runs once, when all the
    // fields are already in place.
    FSize = Source.FSize;
    Changed();
}

TLogFont TFont::LogFont() const {
    TLogFont f;
    f.Height = Height();
    // Both angles get the same value, so the letters turn together with the line they stand on.
    f.Escapement = f.Orientation = Orientation;
    f.Weight = (Style & fsBold) ? FW_BOLD : FW_NORMAL;
    f.Italic = Style & fsItalic;
    f.Underline = Style & fsUnderline;
    f.StrikeOut = Style & fsStrikeOut;
    f.CharSet = Charset;
    f.PitchAndFamily = Pitch == fpFixed ? FIXED_PITCH : Pitch == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
    f.FaceName = Name;
    return f;
}

TLogBrush TBrush::LogBrush() const {
    TLogBrush b;
    b.Color = Color;
    // A bitmap that has pixels takes precedence over Style; an empty one falls through to the
    // style cases below.
    if (Bitmap && !Bitmap->Empty()) {
        b.Style = BS_PATTERN;
        TCanvas& c = Bitmap->Canvas();
        // The pattern is 64 colours, row by row. The modulo repeats a smaller bitmap, so with a
        // width of 3 column 7 takes its colour from column 1, while of a larger bitmap the top
        // left 8 by 8 pixels are used.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                b.Pattern.push_back(ColorToRGB(c.Pixel(x % Bitmap->Width(), y % Bitmap->Height())));
        return b;
    }
    switch (Style) {
        case bsSolid:
            b.Style = BS_SOLID;
            break;
        case bsClear:
            b.Style = BS_NULL;
            break;
        default:
            b.Style = BS_HATCHED;
            // The hatch number is the distance from bsHorizontal, which itself gives 0, so the
            // order of the hatched styles in the enumeration must match the order of the hatch
            // constants.
            b.Hatch = static_cast<int>(Style) - static_cast<int>(bsHorizontal);
            break;
    }
    return b;
}

int PenModeToROP2(TPenMode Mode) {
    // Indexed by the pen mode, so the entries must stay in the order of TPenMode. The mask in the
    // return keeps the index inside the 16 entries: 17 would read entry 1.
    static const int rop[] = {R2_BLACK,       R2_WHITE,      R2_NOP,         R2_NOT,
                              R2_COPYPEN,     R2_NOTCOPYPEN, R2_MERGEPENNOT, R2_MASKPENNOT,
                              R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN,    R2_NOTMERGEPEN,
                              R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,      R2_NOTXORPEN};
    return rop[Mode & 15];
}

// ---------------------------------------------------------------------------------------------
// Canvas

TCanvas::TCanvas() = default;
// A memory context with one font selected, used by TextExtent when the canvas has no context. The
// logical font is kept beside the handles so that TextExtent can tell whether the font has changed
// since.
struct TCanvas::TMeasure {
    explicit TMeasure(TLogFont AFont) : LogFont(std::move(AFont)) {
        Dc = CreateCompatibleDC(0);
        Font = CreateFontIndirect(LogFont);
        SelectObject(Dc, Font);
    }
    ~TMeasure() {
        // The context goes first, because a font should not be deleted while it is still selected
        // into a context.
        DeleteDC(Dc);
        DeleteObject(Font);
    }
    // A copy would hold the same two handles and delete them a second time.
    TMeasure(const TMeasure&) = delete;
    TMeasure& operator=(const TMeasure&) = delete;

    TLogFont LogFont;
    HDC Dc = 0;
    HFONT Font = 0;
};

TCanvas::~TCanvas() = default;

void TCanvas::SetOrigin(int X, int Y) {
    // Stored only; the context learns of it at the next Select.
    FOrigin = TPoint{X, Y};
}

// Remembers what Select last put into Dc: the values, to compare with the canvas's current ones,
// and the GDI objects made from them, which it owns.
struct TCanvas::TSelected {
    HDC Dc = 0;
    TPen Pen;
    TBrush Brush;
    TFont Font;
    TPoint Origin;
    // False until the first selection, so that a new context gets its objects even when the
    // canvas's values equal the defaults held here.
    bool PenValid = false, BrushValid = false, FontValid = false;
    // The objects selected for the canvas live while they are selected, so that code which selects
    // its own into Handle() and then the old ones back gets the canvas's objects again.
    HPEN PenHandle = 0;
    HBRUSH BrushHandle = 0;
    HFONT FontHandle = 0;
    ~TSelected() {
        for (HGDIOBJ h : {PenHandle, BrushHandle, FontHandle})
            if (h) DeleteObject(h);
    }
    // Call this after New has been selected into the context: the old object is then out of use
    // and can be deleted.
    static void Replace(HGDIOBJ& Slot, HGDIOBJ New) {
        if (Slot) DeleteObject(Slot);
        Slot = New;
    }
};

void TCanvas::SetHandle(HDC Dc) {
    // The same context keeps its cached selection. A different one drops it, so the next Select
    // sets up everything again.
    if (Dc == FHandle) return;
    FHandle = Dc;
    FSelected.reset();
}

void TCanvas::Select() {
    // Runs before FHandle is read, so a context that it sets is used in this same call.
    BeforeDraw();
    // Without a context nothing is selected, and callers can still find FHandle at 0 after this
    // returns.
    if (!FHandle) return;
    HDC dc = FHandle;
    // The cache describes one context only; for another one it starts empty and all three blocks
    // below run.
    if (!FSelected || FSelected->Dc != dc) {
        FSelected = std::make_unique<TSelected>();
        FSelected->Dc = dc;
    }
    TSelected& s = *FSelected;
    if (!s.PenValid || s.Pen.Color != Pen.Color || s.Pen.Width != Pen.Width || s.Pen.Style != Pen.Style ||
        s.Pen.Mode != Pen.Mode) {
        static const int penStyles[] = {PS_SOLID,      PS_DASH, PS_DOT,        PS_DASHDOT,
                                        PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
        // The table follows the order of the pen styles, and a style beyond the last entry is held
        // at 6, PS_INSIDEFRAME.
        HPEN pen = CreatePen(penStyles[std::min<int>(Pen.Style, 6)], Pen.Width, Pen.Color);
        SelectObject(dc, pen);
        TSelected::Replace(s.PenHandle, pen);
        // The drawing mode belongs to the context and not to the pen object. It is set here
        // because Pen.Mode is part of the comparison above.
        SetROP2(dc, PenModeToROP2(Pen.Mode));
        s.Pen.Assign(Pen);
        s.PenValid = true;
    }
    // The bitmap is compared as a pointer; its pixels take no part in the test.
    if (!s.BrushValid || s.Brush.Color != Brush.Color || s.Brush.Style != Brush.Style ||
        s.Brush.Bitmap != Brush.Bitmap) {
        HBRUSH brush = CreateBrushIndirect(Brush.LogBrush());
        SelectObject(dc, brush);
        TSelected::Replace(s.BrushHandle, brush);
        // Hatched and clear brushes leave the background of text and hatches alone.
        if (Brush.Style == bsSolid) {
            SetBkColor(dc, Brush.Color);
            SetBkMode(dc, OPAQUE);
        } else {
            // The background colour is the inverse of the brush colour, so 0x0000FF gives
            // 0xFFFF00. The mask clears the top byte, which the inversion would otherwise fill
            // with ones.
            SetBkColor(dc, static_cast<TColor>(~ColorToRGB(Brush.Color) & 0xFFFFFF));
            SetBkMode(dc, TRANSPARENT);
        }
        s.Brush.Assign(Brush);
        s.BrushValid = true;
    }
    if (!s.FontValid || !(s.Font == Font)) {
        HFONT font = CreateFontIndirect(Font.LogFont());
        SelectObject(dc, font);
        TSelected::Replace(s.FontHandle, font);
        SetTextColor(dc, Font.Color);
        // The copy has to take over each field that the font comparison looks at, or the two would
        // never be equal and the font would be rebuilt at every call.
        s.Font.Name = Font.Name;
        s.Font.Color = Font.Color;
        s.Font.Style = Font.Style;
        s.Font.Charset = Font.Charset;
        s.Font.Pitch = Font.Pitch;
        s.Font.Orientation = Font.Orientation;
        s.Font.SetSize(Font.Size());
        s.FontValid = true;
    }
    // The origin and the pen position are the canvas's own and always hold.
    SetViewportOrgEx(dc, FOrigin.X, FOrigin.Y, nullptr);
    MoveToEx(dc, PenPos.X, PenPos.Y, nullptr);
}

// The context is returned with the canvas's objects, origin and pen position already applied, or
// as 0 if there is none.
HDC TCanvas::Handle() {
    Select();
    return FHandle;
}

void TCanvas::FillRect(const TRect& R) {
    Select();
    if (!FHandle || Brush.Style == bsClear) return;
    // The fill uses a brush of its own, made and deleted here, and leaves the selected one alone.
    // The qualified call below is needed because a plain FillRect would find this member function.
    HBRUSH b = CreateBrushIndirect(Brush.LogBrush());
    ::framework::FillRect(FHandle, R, b);
    DeleteObject(b);
}

void TCanvas::FrameRect(const TRect& R) {
    Select();
    if (!FHandle) return;
    HBRUSH b = CreateBrushIndirect(Brush.LogBrush());
    ::framework::FrameRect(FHandle, R, b);
    DeleteObject(b);
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
    Select();
    ::framework::Rectangle(FHandle, X1, Y1, X2, Y2);
}

void TCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3) {
    Select();
    ::framework::RoundRect(FHandle, X1, Y1, X2, Y2, X3, Y3);
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
    Select();
    ::framework::Ellipse(FHandle, X1, Y1, X2, Y2);
}

void TCanvas::Arc(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4) {
    Select();
    ::framework::Arc(FHandle, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

void TCanvas::Pie(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4) {
    Select();
    ::framework::Pie(FHandle, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

void TCanvas::Polygon(const std::vector<TPoint>& Points) {
    Select();
    ::framework::Polygon(FHandle, Points.data(), static_cast<int>(Points.size()));
}

void TCanvas::Polyline(const std::vector<TPoint>& Points) {
    Select();
    ::framework::Polyline(FHandle, Points.data(), static_cast<int>(Points.size()));
    // The pen moves to the last point, so a following LineTo continues the line. An empty list
    // leaves it where it was.
    if (!Points.empty()) PenPos = Points.back();
}

void TCanvas::MoveTo(int X, int Y) {
    // Nothing is sent to the context here; Select passes the position on before the next drawing.
    PenPos = TPoint{X, Y};
}

// The line starts at PenPos, where Select has just moved the context. The end point must be
// recorded afterwards, or the next Select would move the context back to the old start.
void TCanvas::LineTo(int X, int Y) {
    Select();
    ::framework::LineTo(FHandle, X, Y);
    PenPos = TPoint{X, Y};
}

void TCanvas::FloodFill(int X, int Y, TColor Color, bool Surface) {
    Select();
    // With Surface the fill spreads over the area that has Color; without it, the fill spreads
    // until it meets a border of Color.
    ExtFloodFill(FHandle, X, Y, Color, Surface ? FLOODFILLSURFACE : FLOODFILLBORDER);
}

TColor TCanvas::Pixel(int X, int Y) {
    Select();
    TColor c = GetPixel(FHandle, X, Y);
    // CLR_INVALID means that the point could not be read, for example outside the clipping region;
    // callers see clNone instead.
    return c == static_cast<TColor>(CLR_INVALID) ? clNone : c;
}

void TCanvas::SetPixel(int X, int Y, TColor Color) {
    Select();
    ::framework::SetPixel(FHandle, X, Y, Color);
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
    Select();
    if (!FHandle) return;
    ExtTextOut(FHandle, X, Y, 0, nullptr, Text);
    // The pen ends at the right of the text on the same Y: text 35 wide written at X = 10 leaves
    // it at 45.
    PenPos = TPoint{X + TextWidth(Text), Y};
}

void TCanvas::TextRect(const TRect& R, int X, int Y, const std::string& Text) {
    Select();
    if (!FHandle) return;
    // Text is cut off at R, and unless the brush is clear R is filled with the background colour
    // first. PenPos stays as it is, unlike in TextOut.
    uint32_t opts = ETO_CLIPPED | (Brush.Style != bsClear ? ETO_OPAQUE : 0);
    ExtTextOut(FHandle, X, Y, opts, &R, Text);
}

TSize TCanvas::TextExtent(const std::string& Text) {
    TSize s;
    // The handle is tested before Select, so measuring on a canvas without a context does not run
    // BeforeDraw.
    if (FHandle) {
        Select();
        GetTextExtentPoint32(FHandle, Text, s);
        return s;
    }
    // Measuring needs no surface: a memory context carries the font.
    TLogFont font = Font.LogFont();
    // The measuring context is kept between calls and rebuilt when the logical font differs. The
    // font may be moved from only after the comparison.
    if (!FMeasure || !(FMeasure->LogFont == font)) FMeasure = std::make_unique<TMeasure>(std::move(font));
    // Set at each measurement, since FPrintedText is not part of the test that decides whether
    // FMeasure is kept.
    SetPrintedContext(FMeasure->Dc, FPrintedText);
    GetTextExtentPoint32(FMeasure->Dc, Text, s);
    return s;
}

int TCanvas::TextWidth(const std::string& Text) {
    return TextExtent(Text).cx;
}

int TCanvas::TextHeight(const std::string& Text) {
    return TextExtent(Text).cy;
}

void TCanvas::DrawFocusRect(const TRect& R) {
    Select();
    ::framework::DrawFocusRect(FHandle, R);
}

// Draws at the graphic's own size, with X and Y as the top left corner. A null or empty graphic
// draws nothing.
void TCanvas::Draw(int X, int Y, TGraphic* Graphic) {
    if (!Graphic || Graphic->Empty()) return;
    Graphic->Draw(*this, Bounds(X, Y, Graphic->Width(), Graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic) {
    if (!Graphic || Graphic->Empty()) return;
    Graphic->Draw(*this, R);
}

void TCanvas::CopyRect(const TRect& DestRect, TCanvas& Source, const TRect& SourceRect) {
    // Handle also runs Select on the source, so both contexts are up to date before the copy. The
    // image is stretched when the two rectangles differ in size, and CopyMode is the raster
    // operation.
    HDC src = Source.Handle();
    Select();
    StretchBlt(FHandle, DestRect.Left, DestRect.Top, DestRect.Width(), DestRect.Height(), src,
               SourceRect.Left, SourceRect.Top, SourceRect.Width(), SourceRect.Height(), CopyMode);
}

void TCanvas::BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color) {
    if (!Bitmap) return;
    HDC src = Bitmap->Canvas().Handle();
    Select();
    KeyedStretchBlt(FHandle, Dest, src, Source, ColorToRGB(Color), true);
}

TRect TCanvas::ClipRect() {
    Select();
    TRect r;
    if (FHandle) GetClipBox(FHandle, &r);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Graphic progress, form data and clipboard forms

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                        const TRect& R, const std::string& Msg) {
    if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

// Unless a graphic provides its own version, its form data is the same as its stream format.
// TPicture::ReadData calls this after it has read the class name.
void TGraphic::ReadData(TStream& Stream) {
    LoadFromStream(Stream);
}

void TGraphic::WriteData(TStream& Stream) {
    SaveToStream(Stream);
}

// The base class refuses each format; a graphic with a clipboard form supplies its own pair of
// methods, as TBitmap does.
void TGraphic::LoadFromClipboardFormat(unsigned, const std::vector<uint8_t>&, HPALETTE) {
    throw EInvalidGraphic("Clipboard format not supported by " + ClassName());
}

void TGraphic::SaveToClipboardFormat(unsigned&, std::vector<uint8_t>&, HPALETTE&) {
    throw EInvalidGraphic("Clipboard format not supported by " + ClassName());
}

namespace {
uint32_t Le32(const std::vector<uint8_t>& V, size_t At) {
    // Reading past the end gives 0, so fields missing from a short header count as zero.
    if (At + 4 > V.size()) return 0;
    // The top byte is widened to unsigned before the shift, because shifting a value of 128 or
    // more by 24 would not fit a signed int.
    return V[At] | (V[At + 1] << 8) | (V[At + 2] << 16) | (static_cast<uint32_t>(V[At + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& V, size_t At) {
    if (At + 2 > V.size()) return 0;
    return static_cast<uint16_t>(V[At] | (V[At + 1] << 8));
}
void Put32(uint8_t* At, uint32_t Value) {
    // Lowest byte first: 0x0102 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i) At[i] = static_cast<uint8_t>(Value >> (8 * i));
}
constexpr size_t kBmpFileHeader = 14;
}  // namespace

// Puts a file header in front of the packed bitmap and hands the result to LoadFromStream, so the
// clipboard and files share one reader. Empty AData means that the data is fetched from the
// clipboard.
void TBitmap::LoadFromClipboardFormat(unsigned AFormat, const std::vector<uint8_t>& AData, HPALETTE) {
    if (AFormat != CF_BITMAP) throw EInvalidGraphic("Unsupported clipboard format");
    const std::vector<uint8_t> dib = AData.empty() ? Clipboard()->GetAsData(CF_BITMAP) : AData;
    // The smallest info header has 12 bytes. The upper limit of 1 GiB keeps the total, 14 bytes
    // more, within the 32-bit sizes used below.
    if (dib.size() < 12 || dib.size() > (size_t(1) << 30)) throw EInvalidGraphic("Bitmap image is not valid");
    // The file header the packed form lacks: where the pixels start follows from the info header
    // and its colour table (and the three bit-field masks after a 40-byte header).
    const uint32_t header = Le32(dib, 0);
    // Summed in 64 bits, so that a huge header length or colour count cannot wrap round and pass
    // the check against the data size.
    uint64_t offBits = kBmpFileHeader + uint64_t(header);
    if (header == 12) {
        const uint16_t bits = Le16(dib, 10);
        // The 12-byte header has colour entries of 3 bytes: 8 bits per pixel gives 14 + 12 + 768 =
        // 794.
        if (bits <= 8) offBits += 3u * (1u << bits);
    } else {
        const uint16_t bits = Le16(dib, 14);
        const uint32_t compression = Le32(dib, 16);
        const uint32_t used = header >= 36 ? Le32(dib, 32) : 0;
        // A count of 0 stands for the full table up to 8 bits per pixel and for no table above
        // that. A 40-byte header with 8 bits and no count gives 14 + 40 + 4 * 256 = 1078.
        const uint64_t colors = used ? used : (bits <= 8 ? (1u << bits) : 0);
        if (header == 40 && compression == 3) offBits += 12;  // BI_BITFIELDS
        offBits += 4 * colors;
    }
    // Must come before the offset is narrowed to 32 bits for the file header.
    if (offBits > kBmpFileHeader + dib.size()) throw EInvalidGraphic("Bitmap image is not valid");
    // The vector starts zeroed, so the reserved bytes 6 to 9 need no writing.
    std::vector<uint8_t> file(kBmpFileHeader);
    file[0] = 'B';
    file[1] = 'M';
    Put32(&file[2], static_cast<uint32_t>(kBmpFileHeader + dib.size()));
    Put32(&file[10], static_cast<uint32_t>(offBits));
    file.insert(file.end(), dib.begin(), dib.end());
    TMemoryStream s;
    s.WriteBuffer(file.data(), static_cast<int32_t>(file.size()));
    // Writing leaves the position at the end, and the load has to start at the file header.
    s.SetPosition(0);
    LoadFromStream(s);
}

void TBitmap::SaveToClipboardFormat(unsigned& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) {
    if (Empty()) throw EInvalidGraphic("An empty bitmap has no clipboard form");
    TMemoryStream s;
    SaveToStream(s);
    AFormat = CF_BITMAP;
    // The clipboard form is the file without its first 14 bytes, the reverse of what
    // LoadFromClipboardFormat adds. This relies on SaveToStream writing a file header of just that
    // size.
    AData.assign(reinterpret_cast<const uint8_t*>(s.Memory()) + kBmpFileHeader,
                 reinterpret_cast<const uint8_t*>(s.Memory()) + s.Size());
    APalette = 0;
}

namespace {

// Class names compare without regard to letter case (ASCII): the key is the upper-case form.
std::string ClassKey(const std::string& Name) {
    std::string k = Name;
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return k;
}

struct ClassEntry {
    std::string Name;  // as registered
    TPicture::TGraphicFactory Factory;
};

std::map<std::string, ClassEntry>& GraphicClasses() {
    // Built at the first call, so classes can be registered from static initialisers in other
    // source files whatever order those run in.
    static std::map<std::string, ClassEntry> classes = [] {
        std::map<std::string, ClassEntry> c;
        // The keys written here must be in the upper-case form that ClassKey produces, or lookups
        // would miss them.
        c["TBITMAP"] = {"TBitmap", [] { return std::make_unique<TBitmap>(); }};
        c["TICON"] = {"TIcon", [] { return std::make_unique<TIcon>(); }};
        c["TJPEGIMAGE"] = {"TJPEGImage", [] { return std::make_unique<TJPEGImage>(); }};
        return c;
    }();
    return classes;
}

struct ClipboardEntry {
    // Lets UnregisterClass find the formats that belong to a class.
    std::string ClassKey;  // of the graphics the factory makes
    TPicture::TGraphicFactory Factory;
};

std::map<unsigned, ClipboardEntry>& ClipboardFormats() {
    static std::map<unsigned, ClipboardEntry> formats = {
        {CF_BITMAP, {"TBITMAP", [] { return std::make_unique<TBitmap>(); }}},
    };
    return formats;
}

}  // namespace

void TPicture::RegisterClass(const std::string& ClassName, TGraphicFactory Factory) {
    // A name that differs only in letter case replaces the existing entry.
    GraphicClasses()[ClassKey(ClassName)] = ClassEntry{ClassName, std::move(Factory)};
}

void TPicture::UnregisterClass(const std::string& ClassName) {
    const std::string key = ClassKey(ClassName);
    GraphicClasses().erase(key);
    auto& formats = ClipboardFormats();
    for (auto it = formats.begin(); it != formats.end();)
        it = it->second.ClassKey == key ? formats.erase(it) : std::next(it);
}

bool TPicture::IsClassRegistered(const std::string& ClassName) {
    return GraphicClasses().count(ClassKey(ClassName)) != 0;
}

TPicture::TGraphicFactory TPicture::GraphicClass(const std::string& ClassName) {
    auto it = GraphicClasses().find(ClassKey(ClassName));
    // An unknown class gives an empty function, which the caller must test before calling.
    return it == GraphicClasses().end() ? TGraphicFactory() : it->second.Factory;
}

// The stream holds a length byte, that many characters of class name, and then the graphic's own
// data. A length of 0 means an empty picture with nothing after it.
void TPicture::ReadData(TStream& Stream) {
    uint8_t length = 0;
    Stream.ReadBuffer(&length, 1);
    std::string name(length, '\0');
    if (length) Stream.ReadBuffer(name.data(), length);
    if (name.empty()) {
        FGraphic.reset();
        Changed();
        return;
    }
    auto it = GraphicClasses().find(ClassKey(name));
    if (it == GraphicClasses().end()) throw EInvalidGraphic("Unknown picture class (" + name + ")");
    std::unique_ptr<TGraphic> g = it->second.Factory();
    // The new graphic gets the handler before it reads, so progress is reported during loading. It
    // replaces FGraphic only once reading has succeeded; if an exception is thrown, the old
    // picture stays and Changed does not run.
    g->OnProgress = OnProgress;
    g->ReadData(Stream);
    FGraphic = std::move(g);
    Changed();
}

void TPicture::WriteData(TStream& Stream) {
    std::string name = FGraphic ? FGraphic->ClassName() : std::string();
    // The length has to fit one byte. A name of 256 characters would be narrowed to 0 and read
    // back as an empty picture.
    if (name.size() > 255) throw EInvalidGraphic("Picture class name too long (" + name + ")");
    const uint8_t length = static_cast<uint8_t>(name.size());
    Stream.WriteBuffer(&length, 1);
    if (length) Stream.WriteBuffer(name.data(), length);
    if (FGraphic) FGraphic->WriteData(Stream);
}

void TPicture::RegisterClipboardFormat(unsigned AFormat, TGraphicFactory Factory) {
    // The class is learnt from a sample, so that UnregisterClass can drop the format with it.
    std::unique_ptr<TGraphic> sample = Factory();
    // The factory is called once during registration and must return an object, as the sample is
    // used without a test. It is moved into the table after that call.
    ClipboardFormats()[AFormat] = ClipboardEntry{ClassKey(sample->ClassName()), std::move(Factory)};
}

bool TPicture::SupportsClipboardFormat(unsigned AFormat) {
    return ClipboardFormats().count(AFormat) != 0;
}

void TPicture::LoadFromClipboardFormat(unsigned AFormat, const std::vector<uint8_t>& AData,
                                       HPALETTE APalette) {
    auto it = ClipboardFormats().find(AFormat);
    if (it == ClipboardFormats().end()) throw EInvalidGraphic("Unsupported clipboard format");
    std::unique_ptr<TGraphic> g = it->second.Factory();
    g->OnProgress = OnProgress;
    // As in ReadData, the current graphic is replaced only after loading has succeeded.
    g->LoadFromClipboardFormat(AFormat, AData, APalette);
    FGraphic = std::move(g);
    Changed();
}

void TPicture::SaveToClipboardFormat(unsigned& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) {
    if (!FGraphic) throw EInvalidGraphic("An empty picture has no clipboard form");
    FGraphic->SaveToClipboardFormat(AFormat, AData, APalette);
}

// ---------------------------------------------------------------------------------------------
// Colour names and kinds of fonts

namespace {
struct TColorName {
    TColor Value;
    const char* Name;
};
// In the order they are listed; clNone, last, converts but is not listed.
constexpr TColorName kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
    {clNone, "clNone"},
};
}  // namespace

bool ColorToIdent(TColor Color, std::string& Ident) {
    // The first entry with the value wins if two names share one. Ident is left untouched when
    // nothing matches.
    for (const TColorName& c : kColorNames)
        if (c.Value == Color) {
            Ident = c.Name;
            return true;
        }
    return false;
}

bool IdentToColor(const std::string& Ident, TColor& Color) {
    for (const TColorName& c : kColorNames)
        if (SameText(Ident, c.Name)) {
            Color = c.Value;
            return true;
        }
    return false;
}

std::string ColorToString(TColor Color) {
    std::string s;
    if (ColorToIdent(Color, s)) return s;
    // A colour without a name becomes eight hexadecimal digits, such as $00123456, which
    // StringToColor reads back.
    return "$" + IntToHex(Color, 8);
}

TColor StringToColor(const std::string& S) {
    TColor c;
    // Names are tried first, then hexadecimal, and whatever is left goes to StrToInt as an
    // ordinary number.
    if (IdentToColor(S, c)) return c;
    // Hexadecimal is a bit pattern: "$8000001F", as ColorToString writes a system colour, reads
    // back although it is past the largest 32-bit integer.
    int64_t wide = 0;
    if ((S.starts_with("$") || S.starts_with("0x") || S.starts_with("0X")) && TryStrToInt64(S, wide) &&
        wide >= 0 && wide <= 0xFFFFFFFFll)
        return static_cast<TColor>(static_cast<uint32_t>(wide));
    return StrToInt(S);
}

void GetColorValues(const std::function<void(const std::string&)>& Proc) {
    for (const TColorName& c : kColorNames)
        if (c.Value != clNone) Proc(c.Name);
}

// The font is selected into a temporary memory context and its metrics are read there, so no
// canvas is needed. If the metrics cannot be read, the answer is false.
bool IsTrueTypeFont(const TFont& Font) {
    HDC dc = CreateCompatibleDC(0);
    HFONT f = CreateFontIndirect(Font.LogFont());
    SelectObject(dc, f);
    TTextMetric tm;
    bool ok = GetTextMetrics(dc, tm);
    // Deleting the context first releases the font, which can then be deleted.
    DeleteDC(dc);
    DeleteObject(f);
    return ok && (tm.tmPitchAndFamily & TMPF_TRUETYPE);
}

}  // namespace framework
