// Bit transfers, bitmaps in BMP files, JPEG pictures and the picture registry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/core/Stream.h"
#include "framework/graphics/BmpFormat.h"
#include "framework/graphics/Jpeg.h"
#include "framework/ui/Graphics.h"

namespace framework {
namespace {

namespace fs = std::filesystem;

// A solid 24-bit bitmap. The fixed format lets tests compare colours exactly, with no palette in
// between.
std::unique_ptr<TBitmap> Filled(int W, int H, TColor Fill) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(W, H);
    b->Canvas().Brush.Color = Fill;
    b->Canvas().FillRect(Rect(0, 0, W, H));
    return b;
}

// What the graphic writes when saved. Writing leaves the stream at its end, so it is rewound
// before being read back.
std::vector<uint8_t> Bytes(TGraphic& G) {
    TMemoryStream s;
    G.SaveToStream(s);
    std::vector<uint8_t> v(static_cast<size_t>(s.Size()));
    s.SetPosition(0);
    s.ReadBuffer(v.data(), static_cast<int32_t>(v.size()));
    return v;
}

// Loads the graphic from bytes in memory. Empty Data is allowed and gives the loader a stream of
// size zero, which the damaged-file tests use as a case. The rewind matters because loading starts
// at the current position.
void Load(TGraphic& G, const std::vector<uint8_t>& Data) {
    TMemoryStream s;
    if (!Data.empty()) s.WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
    s.SetPosition(0);
    G.LoadFromStream(s);
}

// A scratch directory that lives as long as the object. The process id and the test's name keep
// tests that run at the same time apart. It can be created only inside a running test, since
// current_test_info is null elsewhere.
struct TempDir {
    fs::path Path;
    TempDir() {
        Path = fs::temp_directory_path() / ("korvane-pictures-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Path);
    }
    ~TempDir() { fs::remove_all(Path); }
    std::string operator/(const std::string& Name) const { return (Path / Name).string(); }
};

// A file that can't be opened gives an empty vector. That counts as a test failure here only for
// paths under testdata; for other paths the caller's own checks have to notice it.
std::vector<uint8_t> ReadFile(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    if (!f && Path.find("/testdata/") != std::string::npos) ADD_FAILURE() << "cannot read " << Path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
void WriteFile(const std::string& Path, const std::vector<uint8_t>& Data) {
    std::ofstream f(Path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

// ---- Bit transfers ----

TEST(BitBlt, RasterOperationsCombineSourceBrushAndDestination) {
    // Source, destination and brush values whose bits overlap in different ways, so that the
    // operations give different results. M trims a complement to the 24 colour bits: ~D & M is
    // 0xF00F5A, and SRCERASE should therefore give 0x3C5AC3 & 0xF00F5A = 0x300A42.
    const uint32_t S = 0x3C5AC3, D = 0x0FF0A5, P = 0x55AA33, M = 0xFFFFFF;
    struct {
        const char* Name;
        uint32_t Rop;
        uint32_t Want;
    } cases[] = {
        {"SRCCOPY", SRCCOPY, S},
        {"SRCAND", SRCAND, S & D},
        {"SRCPAINT", SRCPAINT, S | D},
        {"SRCINVERT", SRCINVERT, S ^ D},
        {"SRCERASE", SRCERASE, S & (~D & M)},
        {"NOTSRCCOPY", NOTSRCCOPY, ~S & M},
        {"NOTSRCERASE", NOTSRCERASE, ~(S | D) & M},
        {"MERGECOPY", MERGECOPY, P & S},
        {"MERGEPAINT", MERGEPAINT, (~S & M) | D},
        {"PATCOPY", PATCOPY, P},
        {"PATINVERT", PATINVERT, P ^ D},
        {"DSTINVERT", DSTINVERT, ~D & M},
        {"BLACKNESS", BLACKNESS, 0},
        {"WHITENESS", WHITENESS, M},
        {"DSna (mask)", 0x00220326, D & (~S & M)},
        {"DSPDxax", 0x00E20746, ((P ^ D) & S) ^ D},
    };
    auto src = Filled(4, 4, static_cast<TColor>(S));
    for (auto& k : cases) {
        // A new destination for each case, because the previous operation has already changed its
        // pixels.
        auto dst = Filled(4, 4, static_cast<TColor>(D));
        // The brush supplies P for the operations that use a pattern.
        dst->Canvas().Brush.Color = static_cast<TColor>(P);
        // The 2x2 block at (1,1) covers (1,1) to (2,2) of the 4x4 bitmap, so the corners (0,0) and
        // (3,3) checked below lie just outside it.
        ASSERT_TRUE(BitBlt(dst->Canvas().Handle(), 1, 1, 2, 2, src->Canvas().Handle(), 0, 0, k.Rop));
        EXPECT_EQ(static_cast<uint32_t>(dst->Canvas().Pixel(1, 1)), k.Want) << k.Name;
        EXPECT_EQ(static_cast<uint32_t>(dst->Canvas().Pixel(0, 0)), D) << k.Name;  // outside: untouched
        EXPECT_EQ(static_cast<uint32_t>(dst->Canvas().Pixel(3, 3)), D) << k.Name;
    }
}

// A copy takes each pixel of the source that lies under the destination rectangle, the pixel at
// the same offset; what lies off the source or off the destination is left alone.
TEST(BitBlt, CopiesEachPixelAtItsOffsetAndLeavesWhatHangsOffEitherSurface) {
    const TColor D = static_cast<TColor>(0x102030);
    auto src = Filled(5, 4, clBlack);
    // Gives each of the 20 source pixels its own colour, so a copy from a wrong offset shows. The
    // largest multiple is 20 and 3 * 20 = 60, so no channel carries into the next.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) src->Canvas().SetPixel(x, y, static_cast<TColor>(0x010203 * (y * 5 + x + 1)));
    // In order: the full source, an inner part, then blocks that hang off the destination, the
    // source or both. In the third case sx = x + 2 and sy = y - 2, so destination (0,2) takes
    // source (2,0), while rows 0 and 1 keep D.
    struct {
        int X, Y, W, H, XSrc, YSrc;
    } cases[] = {{0, 0, 5, 4, 0, 0}, {1, 2, 3, 2, 1, 1}, {-2, 1, 6, 6, 0, -1}, {4, 3, 6, 6, -1, -2}, {2, 0, 4, 4, 3, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.X) + "," + std::to_string(k.Y) + " " + std::to_string(k.W) + "x" +
                     std::to_string(k.H) + " from " + std::to_string(k.XSrc) + "," + std::to_string(k.YSrc));
        auto dst = Filled(6, 5, D);
        ASSERT_TRUE(BitBlt(dst->Canvas().Handle(), k.X, k.Y, k.W, k.H, src->Canvas().Handle(), k.XSrc, k.YSrc,
                           SRCCOPY));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const int sx = x - k.X + k.XSrc, sy = y - k.Y + k.YSrc;
                // Works out the expected result separately for each pixel: it must lie in the
                // destination block and its counterpart must lie in the 5x4 source.
                const bool copied = x >= k.X && x < k.X + k.W && y >= k.Y && y < k.Y + k.H && sx >= 0 && sx < 5 &&
                                    sy >= 0 && sy < 4;
                EXPECT_EQ(dst->Canvas().Pixel(x, y), copied ? src->Canvas().Pixel(sx, sy) : D) << x << "," << y;
            }
    }
}

TEST(BitBlt, MonochromeConversionsAndTheTransparentMaskIdiom) {
    // A picture with a fuchsia background and a blue square; its mask comes from a colour-to-mono
    // copy with the background colour set to fuchsia.
    auto pic = Filled(8, 8, clFuchsia);
    pic->Canvas().Brush.Color = clBlue;
    pic->Canvas().FillRect(Rect(2, 2, 6, 6));
    TBitmap mask;
    mask.SetMonochrome(true);
    mask.SetSize(8, 8);
    // In a colour-to-mono copy, pixels equal to the source's background colour become white and
    // the others black. The mask is thus white around the square and black inside it.
    SetBkColor(pic->Canvas().Handle(), clFuchsia);
    BitBlt(mask.Canvas().Handle(), 0, 0, 8, 8, pic->Canvas().Handle(), 0, 0, SRCCOPY);
    EXPECT_EQ(mask.Canvas().Pixel(0, 0), clWhite);
    EXPECT_EQ(mask.Canvas().Pixel(3, 3), clBlack);

    // Mono to colour takes the destination's text colour for black and background for white.
    auto dst = Filled(8, 8, clYellow);
    HDC d = dst->Canvas().Handle();
    SetTextColor(d, clBlack);
    SetBkColor(d, clWhite);
    BitBlt(d, 0, 0, 8, 8, mask.Canvas().Handle(), 0, 0, SRCAND);     // background kept, square black
    BitBlt(mask.Canvas().Handle(), 0, 0, 8, 8, 0, 0, 0, DSTINVERT);  // invert the mask
    SetBkColor(pic->Canvas().Handle(), clBlack);
    // A second surface is built up in two steps: first the whole picture, then an AND with the
    // inverted mask. The mask is now white inside the square and black around it, so the blue
    // stays and the fuchsia turns black.
    auto masked = Filled(8, 8, clBlack);
    BitBlt(masked->Canvas().Handle(), 0, 0, 8, 8, pic->Canvas().Handle(), 0, 0, SRCCOPY);
    SetTextColor(masked->Canvas().Handle(), clBlack);
    SetBkColor(masked->Canvas().Handle(), clWhite);
    BitBlt(masked->Canvas().Handle(), 0, 0, 8, 8, mask.Canvas().Handle(), 0, 0, SRCAND);  // background black
    // OR joins the halves. Around the square yellow meets black and stays yellow; inside it the
    // black hole left by SRCAND meets blue and becomes blue.
    BitBlt(d, 0, 0, 8, 8, masked->Canvas().Handle(), 0, 0, SRCPAINT);
    EXPECT_EQ(dst->Canvas().Pixel(0, 0), clYellow);
    EXPECT_EQ(dst->Canvas().Pixel(3, 3), clBlue);
}

TEST(BitBlt, StretchAndCopyRectScaleAndDrawHonoursTransparency) {
    auto src = Filled(2, 2, clRed);
    src->Canvas().SetPixel(1, 1, clBlue);
    auto dst = Filled(10, 10, clWhite);
    // Each source pixel grows to a 4x4 block, so the blue one at (1,1) fills 4 to 7 in both
    // directions. Pixel (8,8) is beyond the target rectangle and stays white.
    dst->Canvas().CopyRect(Rect(0, 0, 8, 8), src->Canvas(), Rect(0, 0, 2, 2));
    EXPECT_EQ(dst->Canvas().Pixel(0, 0), clRed);
    EXPECT_EQ(dst->Canvas().Pixel(3, 3), clRed);
    EXPECT_EQ(dst->Canvas().Pixel(4, 4), clBlue);
    EXPECT_EQ(dst->Canvas().Pixel(7, 7), clBlue);
    EXPECT_EQ(dst->Canvas().Pixel(8, 8), clWhite);

    // A negative width mirrors.
    auto row = Filled(3, 1, clRed);
    row->Canvas().SetPixel(2, 0, clBlue);
    auto m = Filled(3, 1, clWhite);
    // Starting at x 3 with width -3 covers columns 2 down to 0, so source column 0 lands in column
    // 2 and the blue column 2 lands in column 0.
    StretchBlt(m->Canvas().Handle(), 3, 0, -3, 1, row->Canvas().Handle(), 0, 0, 3, 1, SRCCOPY);
    EXPECT_EQ(m->Canvas().Pixel(0, 0), clBlue);
    EXPECT_EQ(m->Canvas().Pixel(2, 0), clRed);

    // Transparent drawing leaves pixels of the transparent colour (bottom-left, tmAuto) alone.
    auto t = Filled(3, 3, clLime);
    t->Canvas().SetPixel(1, 1, clNavy);
    t->SetTransparent(true);
    EXPECT_EQ(t->TransparentColor(), clLime);
    auto bg = Filled(5, 5, clGray);
    // The offset of 1 puts the bitmap's navy centre (1,1) at (2,2), and its lime corner (0,0) at
    // (1,1), where the gray must survive.
    bg->Canvas().Draw(1, 1, t.get());
    EXPECT_EQ(bg->Canvas().Pixel(1, 1), clGray);
    EXPECT_EQ(bg->Canvas().Pixel(2, 2), clNavy);

    // BrushCopy paints the colour it is given with the brush.
    auto bc = Filled(5, 5, clWhite);
    bc->Canvas().Brush.Color = clYellow;
    // The lime pixels are replaced by the yellow brush; the navy centre is copied unchanged.
    bc->Canvas().BrushCopy(Rect(0, 0, 3, 3), t.get(), Rect(0, 0, 3, 3), clLime);
    EXPECT_EQ(bc->Canvas().Pixel(0, 0), clYellow);
    EXPECT_EQ(bc->Canvas().Pixel(1, 1), clNavy);
}

// ---- Bitmaps ----

TEST(Bmp, OneBitWidthNineReadsNinePixelsFromPaddedRows) {
    // 9×2, bottom-up, rows of 2 data bytes and 2 bytes of padding; palette black, white.
    std::vector<uint8_t> f = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,   // file header
                              40, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0,  // size, width, height,
                                                                                // planes, bits
                              0, 0, 0, 0, 8, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 2, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0,  // palette
                              0x80, 0x80, 0xFF, 0xFF,              // bottom row: pixels 0 and 8 white
                              0x55, 0x00, 0xFF, 0xFF};             // top row: pixels 1, 3, 5, 7 white
    TBitmap b;
    Load(b, f);
    EXPECT_EQ(b.Width(), 9);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.PixelFormat(), pf1bit);
    EXPECT_TRUE(b.Monochrome());
    std::string top, bottom;
    // Pixel 8 is the top bit of the row's second byte, so a reader that took only one byte per row
    // would lose it.
    for (int x = 0; x < 9; ++x) {
        top += b.Canvas().Pixel(x, 0) == clWhite ? '#' : '.';
        bottom += b.Canvas().Pixel(x, 1) == clWhite ? '#' : '.';
    }
    EXPECT_EQ(top, ".#.#.#.#.");
    EXPECT_EQ(bottom, "#.......#");
    // Written back: the same bytes but for the padding (zero) and the image size field.
    std::vector<uint8_t> back = Bytes(b);
    std::vector<uint8_t> want = f;
    // Two rows of 4 bytes each: 9 bits need 2 bytes, padded to a multiple of 4. The input left
    // this field at 0, which is allowed for uncompressed pixels.
    want[34] = 8;
    // 0x0EC4 is 3780 pixels per metre, which is 96 dots per inch; the input had 0x0B13, or 2835.
    want[38] = want[42] = 0xC4;  // 96 dots per inch
    want[39] = want[43] = 0x0E;
    // The pixel data starts at byte 62, so the padding is bytes 64 and 65 of the first stored row
    // and 68 and 69 of the second.
    want[64] = want[65] = want[68] = want[69] = 0;
    ASSERT_EQ(back.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(back[i], want[i]) << "byte " << i;
}

TEST(Bmp, ScanLineRowsAreInThePixelFormatsLayout) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(4, 2);
    b.SetColorTable({clBlack, clRed, clLime, clBlue});
    // Row bytes are indexes into the colour table, so 1 reads as red and 3 as blue. ScanLine
    // counts rows from the top, like the canvas.
    uint8_t* row = b.ScanLine(1);
    row[0] = 1;
    row[3] = 3;
    EXPECT_EQ(b.Canvas().Pixel(0, 1), clRed);
    EXPECT_EQ(b.Canvas().Pixel(3, 1), clBlue);
    // The opposite direction: drawing lime on the canvas must store its index, 2, in the row.
    b.Canvas().SetPixel(2, 0, clLime);
    EXPECT_EQ(b.ScanLine(0)[2], 2);

    TBitmap t;
    t.SetPixelFormat(pf24bit);
    t.SetSize(2, 1);
    t.Canvas().SetPixel(1, 0, RGB(1, 2, 3));
    // Pixel 1 starts at byte 3 of the row.
    const uint8_t* p = t.ScanLine(0);
    EXPECT_EQ(p[3], 3);  // blue, green, red
    EXPECT_EQ(p[4], 2);
    EXPECT_EQ(p[5], 1);
    // The bitmap has one row, so index 1 is already out of range.
    EXPECT_THROW(t.ScanLine(1), EInvalidGraphicOperation);
}

// Checks the writer and the reader against other programs: our file goes through bmptopnm,
// ppmtobmp turns the result into a new BMP, and that must load with the same pixels. Both tools
// must be installed, or the test fails at the command.
TEST(Bmp, FilesWrittenRoundTripThroughNetpbm) {
    TempDir dir;
    // Black and white come first because the one-bit format uses only the first two entries; the
    // eight colours together still fit a 16-entry palette.
    const TColor colors[] = {clBlack, clWhite, clRed, clBlue, clLime, clYellow, clNavy, clGray};
    for (TPixelFormat fmt : {pf1bit, pf4bit, pf8bit, pf24bit}) {
        TBitmap b;
        b.SetPixelFormat(fmt);
        b.SetSize(13, 5);  // an odd width exercises the row padding
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x)
                b.Canvas().SetPixel(x, y, colors[(x + 2 * y) % (fmt == pf1bit ? 2 : 8)]);
        std::string bmp = dir / "a.bmp", pnm = dir / "a.pnm", back = dir / "b.bmp";
        WriteFile(bmp, Bytes(b));
        int bits = fmt == pf1bit ? 1 : fmt == pf4bit ? 4 : fmt == pf8bit ? 8 : 24;
        // The && makes the exit status cover both tools, so a file that bmptopnm rejects fails the
        // assertion.
        std::string cmd = "bmptopnm " + bmp + " > " + pnm + " 2>/dev/null && ppmtobmp -bpp " +
                          std::to_string(bits) + " " + pnm + " > " + back + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        TBitmap r;
        Load(r, ReadFile(back));
        ASSERT_EQ(r.Width(), 13);
        ASSERT_EQ(r.Height(), 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(r.Canvas().Pixel(x, y), b.Canvas().Pixel(x, y))
                    << bits << " bits at " << x << "," << y;
    }
}

TEST(Bmp, DamagedFilesRaiseThePictureError) {
    auto good = Filled(3, 3, clRed);
    std::vector<uint8_t> f = Bytes(*good);
    // Returns a copy of the good file with the bytes from offset at replaced. Offsets 0 to 13 are
    // the file header; after it come the header size at 14, width at 18, height at 22, planes at
    // 26, bits at 28 and compression at 30.
    auto with = [&](size_t at, std::vector<uint8_t> v) {
        std::vector<uint8_t> g = f;
        for (size_t i = 0; i < v.size(); ++i) g[at + i] = v[i];
        return g;
    };
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {'B', 'M'},
        with(0, {'X'}),                                // signature
        std::vector<uint8_t>(f.begin(), f.end() - 5),  // pixels cut short
        with(18, {0, 0, 0, 0}),                        // width 0
        with(18, {0xFF, 0xFF, 0, 0}),
        with(22, {0xFF, 0xFF, 0, 0}),        // larger than the data
        with(18, {0xFF, 0xFF, 0xFF, 0x7F}),  // absurd size
        with(28, {7, 0}),                    // 7 bits per pixel
        with(26, {2, 0}),                    // planes
        with(14, {41, 0, 0, 0}),             // header size
        with(30, {9, 0, 0, 0}),              // compression
    };
    // A new bitmap for each case keeps them independent, and the index names the one that failed.
    for (size_t i = 0; i < bad.size(); ++i) {
        TBitmap b;
        EXPECT_THROW(Load(b, bad[i]), EInvalidGraphic) << i;
    }
}

TEST(Bmp, RunLengthEncodedEightBit) {
    // 4×2, RLE8: bottom row "run of 4 × index 1", top row absolute 2,0,2,0 then end.
    std::vector<uint8_t> f = {'B', 'M', 0, 0,    0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 4,
                              0,   0,   0, 2,    0, 0, 0, 1, 0, 8, 0,  1, 0, 0, 0,  0, 0, 0, 0,
                              0,   0,   0, 0,    0, 0, 0, 0, 2, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
                              0,   0,   0, 0xFF, 0, 4, 1, 0, 0, 0, 4,  2, 0, 2, 0,  0, 1};
    // The pixel data starts at byte 62: 4,1 is the run, 0,0 ends the row, 0,4 introduces four
    // literal indexes and 0,1 ends the picture. The palette has only black and red, so index 2
    // lies past it and is expected to show as black.
    TBitmap b;
    Load(b, f);
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.Canvas().Pixel(0, 1), clRed);
    EXPECT_EQ(b.Canvas().Pixel(3, 1), clRed);
    EXPECT_EQ(b.Canvas().Pixel(0, 0), clBlack);
    EXPECT_EQ(b.Canvas().Pixel(1, 0), clBlack);
    // A run past the row end is damage.
    f[62] = 9;
    // Byte 62 holds the run's count, so the bottom row now asks for 9 pixels in a row of 4.
    TBitmap c;
    EXPECT_THROW(Load(c, f), EInvalidGraphic);
}

// ---- JPEG pictures ----

TEST(Jpeg, SizeFromTheHeaderAndPixelsFromDecoding) {
    TempDir dir;
    std::string path = dir / "x.jpg";
    // Makes the input with ImageMagick's convert, which must be installed.
    ASSERT_EQ(std::system(("convert -size 1600x1200 xc:red " + path).c_str()), 0);
    TJPEGImage j;
    Load(j, ReadFile(path));
    EXPECT_EQ(j.Width(), 1600);
    EXPECT_EQ(j.Height(), 1200);
    // Changing Scale after loading affects both the reported size and the decoding: 1600 / 8 = 200
    // and 1200 / 8 = 150.
    j.Scale = jsEighth;
    EXPECT_EQ(j.Width(), 200);
    TBitmap& b = j.Bitmap();
    EXPECT_EQ(b.Width(), 200);
    EXPECT_EQ(b.Height(), 150);
    uint32_t px = ColorToRGB(b.Canvas().Pixel(100, 75));
    // JPEG is lossy, so the colour is checked within a margin and not for equality.
    EXPECT_GE(GetRValue(px), 0xF0);
    EXPECT_LE(GetGValue(px), 0x10);
    EXPECT_LE(GetBValue(px), 0x10);
    // Saved back unchanged.
    EXPECT_EQ(Bytes(j), ReadFile(path));
}

TEST(Jpeg, DamagedFilesRaiseThePictureErrorAndKeepThePictureHeld) {
    TempDir dir;
    std::string path = dir / "x.jpg";
    ASSERT_EQ(std::system(("convert -size 40x30 xc:blue " + path).c_str()), 0);
    std::vector<uint8_t> good = ReadFile(path);
    TJPEGImage j;
    // One object is used for all the bad files below, so each failed load must leave this picture
    // in place.
    Load(j, good);
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {0xFF, 0xD8},
        std::vector<uint8_t>{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'},
        std::vector<uint8_t>(good.begin(), good.begin() + 20),
    };
    // Damage the frame header: zero height and width.
    std::vector<uint8_t> sof = good;
    // Finds the baseline frame header, marker FF C0. After the marker come two length bytes and
    // one precision byte, so height is at i + 5 and i + 6 and width at i + 7 and i + 8. The loop
    // bound keeps i + 8 inside the data.
    for (size_t i = 0; i + 8 < sof.size(); ++i)
        if (sof[i] == 0xFF && sof[i + 1] == 0xC0) {
            sof[i + 5] = sof[i + 6] = sof[i + 7] = sof[i + 8] = 0;
            break;
        }
    bad.push_back(sof);
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_THROW(Load(j, bad[i]), EInvalidGraphic) << i;
        // The width of the good file shows that the earlier picture was put back.
        EXPECT_EQ(j.Width(), 40) << i;
    }
    // A header that reads but whose scan data is garbage still decodes to something, or raises.
    std::vector<uint8_t> garbage = good;
    size_t sos = 0;
    // Looks for the start-of-scan marker, FF DA. Zero can stand for not found because a JPEG file
    // begins with a different marker.
    for (size_t i = 0; i + 1 < garbage.size(); ++i)
        if (garbage[i] == 0xFF && garbage[i + 1] == 0xDA) sos = i;
    ASSERT_GT(sos, 0u);
    // Skips the scan header, 14 bytes with its marker for a three-component picture, and spares
    // the last two bytes, where the end marker stands. Only the compressed pixel data is
    // overwritten.
    for (size_t i = sos + 14; i + 2 < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7);
    TJPEGImage g;
    Load(g, garbage);
    // Both outcomes pass. An exception of another type would escape and fail the test.
    try {
        g.Bitmap();
    } catch (const EInvalidGraphic&) {
    }
}

TEST(Jpeg, AssignedBitmapIsCompressedAndReadsBack) {
    auto b = Filled(16, 8, clLime);
    TJPEGImage j;
    j.Assign(*b);
    // Assign only keeps the bitmap; saving is what compresses it. The bytes must then begin with
    // FF D8, the JPEG start marker.
    std::vector<uint8_t> data = Bytes(j);
    ASSERT_GT(data.size(), 4u);
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[1], 0xD8);
    TJPEGImage k;
    Load(k, data);
    EXPECT_EQ(k.Width(), 16);
    EXPECT_EQ(k.Height(), 8);
    uint32_t px = ColorToRGB(k.Bitmap().Canvas().Pixel(8, 4));
    EXPECT_GE(GetGValue(px), 0xF0);
}

// ---- Pictures ----

TEST(Picture, FilesAreReadByTheClassRegisteredForTheirExtension) {
    TempDir dir;
    // The capital extension checks that the lookup ignores case.
    ASSERT_EQ(std::system(("convert -size 8x6 xc:red " + (dir / "p.JPG")).c_str()), 0);
    auto b = Filled(5, 4, clBlue);
    WriteFile(dir / "q.bmp", Bytes(*b));
    WriteFile(dir / "r.xyz", {1, 2, 3});
    // The class library takes Windows-form paths; C: is the root.
    auto win = [](const std::string& p) {
        std::string s = "C:" + p;
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    };
    TPicture p;
    p.LoadFromFile(win(dir / "p.JPG"));
    EXPECT_EQ(p.Graphic()->ClassName(), "TJPEGImage");
    EXPECT_EQ(p.Width(), 8);
    p.LoadFromFile(win(dir / "q.bmp"));
    EXPECT_EQ(p.Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(p.Bitmap().Canvas().Pixel(0, 0), clBlue);
    try {
        p.LoadFromFile(win(dir / "r.xyz"));
        // Reached only if the load didn't throw.
        ADD_FAILURE();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, "Unknown picture file extension (.xyz)");
    }
    EXPECT_EQ(p.Graphic()->ClassName(), "TBitmap");  // the picture held stays
    EXPECT_NE(TPicture::GraphicFilter().find("*.bmp;*.ico;*.jpg"), std::string::npos);
}

TEST(Picture, IconsDrawThroughTheirMask) {
    // A 2×2 32-bit icon: one opaque red pixel top-left, the rest transparent by the AND mask.
    std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    // Header of 40 bytes, 2 x 2 colour pixels of 4 bytes, and 2 mask rows of 4 bytes: 64 in all.
    // That fits in byte 14, the low byte of the size field in the icon's directory entry.
    uint32_t size = 40 + 16 + 8;
    ico[14] = static_cast<uint8_t>(size);
    // The height is 4 for an icon 2 pixels high because icon files count the colour rows and the
    // mask rows together.
    std::vector<uint8_t> dib = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0};
    dib.resize(40, 0);
    // Colour rows bottom-up: bottom row, then top row (red at x 0).
    std::vector<uint8_t> px = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0};
    // AND mask rows bottom-up, 4 bytes each: bottom all transparent, top: x 1 transparent.
    std::vector<uint8_t> mask = {0xC0, 0, 0, 0, 0x40, 0, 0, 0};
    // The order is fixed by the format: header, colour rows, mask rows. In the mask 0xC0 sets the
    // bits of both pixels and 0x40 only that of x 1.
    ico.insert(ico.end(), dib.begin(), dib.end());
    ico.insert(ico.end(), px.begin(), px.end());
    ico.insert(ico.end(), mask.begin(), mask.end());
    TIcon icon;
    Load(icon, ico);
    EXPECT_EQ(icon.Width(), 2);
    EXPECT_EQ(icon.Height(), 2);
    auto bg = Filled(4, 4, clGreen);
    // Drawn at (1,1), the opaque pixel lands on (1,1). Its neighbours at (2,1) and (1,2) are
    // masked out and must stay green.
    bg->Canvas().Draw(1, 1, &icon);
    EXPECT_EQ(bg->Canvas().Pixel(1, 1), clRed);
    EXPECT_EQ(bg->Canvas().Pixel(2, 1), clGreen);
    EXPECT_EQ(bg->Canvas().Pixel(1, 2), clGreen);
    EXPECT_EQ(Bytes(icon), ico);
    // Removes the 8 mask bytes and the last 2 colour bytes.
    std::vector<uint8_t> cut(ico.begin(), ico.end() - 10);
    TIcon broken;
    EXPECT_THROW(Load(broken, cut), EInvalidGraphic);
}

}  // namespace
}  // namespace framework

namespace framework {
namespace {

// Files that once broke a reader: each reads, or raises the picture error.
TEST(Picture, DamagedFilesFoundByFuzzingReadOrRaise) {
    // Counts the files actually tried, so a directory with no picture files fails the test instead
    // of passing with nothing checked.
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KORVANE_TESTDATA_DIR "/pictures")) {
        std::string ext = entry.path().extension().string();
        std::unique_ptr<TGraphic> g;
        if (ext == ".bmp") g = std::make_unique<TBitmap>();
        if (ext == ".jpg") g = std::make_unique<TJPEGImage>();
        if (ext == ".ico") g = std::make_unique<TIcon>();
        // Files with other extensions are skipped and not counted.
        if (!g) continue;
        ++seen;
        try {
            Load(*g, ReadFile(entry.path().string()));
            // Loading a JPEG parses only its header, so the pixels are asked for here to run the
            // decoder as well.
            if (auto* j = dynamic_cast<TJPEGImage*>(g.get())) j->Bitmap();
            TBitmap canvas;
            canvas.SetSize(4, 4);
            // Drawing takes the formats through their paint code too, at a size unrelated to the
            // picture's own.
            canvas.Canvas().StretchDraw(Rect(0, 0, 4, 4), g.get());
        } catch (const EInvalidGraphic&) {
        }
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace framework
