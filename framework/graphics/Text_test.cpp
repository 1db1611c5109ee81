// Text on the canvas: fonts, metrics and the formatting rules of DrawText.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "framework/ui/Graphics.h"

namespace framework {
namespace {

struct TextTest : ::testing::Test {
    TBitmap B;
    TCanvas* C = nullptr;
    void SetUp() override {
        B.SetPixelFormat(pf24bit);
        B.SetSize(200, 60);
        C = &B.Canvas();
        C->Font.Name = "Arial";
        C->Font.SetSize(10);
        C->Brush.Color = clWhite;
        C->FillRect(Rect(0, 0, 200, 60));
    }
    // What DrawText makes of Text in a rectangle Width wide (DT_MODIFYSTRING gives the shortened text).
    std::string Shortened(const std::string& Text, int Width, uint32_t Flags) {
        std::string s = Text;
        TRect r = Rect(0, 0, Width, 20);
        DrawTextEx(C->Handle(), s, r, Flags | DT_SINGLELINE | DT_MODIFYSTRING | DT_NOPREFIX);
        return s;
    }
    bool Inked(const TRect& R) {
        for (int y = R.Top; y < R.Bottom; ++y)
            for (int x = R.Left; x < R.Right; ++x)
                if (C->Pixel(x, y) != clWhite) return true;
        return false;
    }
};

TEST_F(TextTest, AZeroIsAnOpenRingInEverySizeAndWeightOfTheDialogFont) {
    // Drawn without smoothing, a zero keeps its hole: in the rows between its top and bottom
    // curves the ink forms exactly two strokes, with paper between them.
    for (int size : {8, 9, 10, 12})
        for (bool bold : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (bold ? " bold" : ""));
            C->Brush.Color = clWhite;
            C->FillRect(Rect(0, 0, 200, 60));
            C->Font.Name = "MS Sans Serif";
            C->Font.SetSize(size);
            C->Font.Style = bold ? TFontStyles(fsBold) : TFontStyles(0);
            C->Brush.Style = bsClear;
            C->TextOut(10, 10, "0");
            C->Brush.Style = bsSolid;
            int top = 60, bottom = -1;
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 60; ++x)
                    if (C->Pixel(x, y) != clWhite) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            ASSERT_GT(bottom - top, 4);
            const int h = bottom - top + 1;
            for (int y = top + h / 4 + 1; y <= bottom - h / 4 - 1; ++y) {
                int strokes = 0;
                bool inked = false;
                for (int x = 0; x < 60; ++x) {
                    const bool now = C->Pixel(x, y) != clWhite;
                    if (now && !inked) ++strokes;
                    inked = now;
                }
                EXPECT_EQ(strokes, 2) << "row " << y - top << " of " << h;
            }
        }
}

TEST_F(TextTest, EndEllipsisKeepsTheLongestPrefixThatFitsWithTheDots) {
    const std::string text = "abcdefghij";
    int full = C->TextWidth(text);
    for (int width : {full - 1, full / 2, C->TextWidth("a...") + 1}) {
        std::string s = Shortened(text, width, DT_END_ELLIPSIS);
        ASSERT_GE(s.size(), 4u);
        EXPECT_EQ(s.substr(s.size() - 3), "...") << width;
        std::string kept = s.substr(0, s.size() - 3);
        EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
        EXPECT_LE(C->TextWidth(s), width);
        // One more character would not have fitted.
        EXPECT_GT(C->TextWidth(text.substr(0, kept.size() + 1) + "..."), width);
    }
    EXPECT_EQ(Shortened(text, full, DT_END_ELLIPSIS), text);  // fits: left alone
}

TEST_F(TextTest, PathEllipsisKeepsTheLastComponent) {
    const std::string path = "C:\\A\\B\\C\\FILE.TXT";
    int tail = C->TextWidth("...\\FILE.TXT");
    std::string s = Shortened(path, tail + C->TextWidth("C:\\") + 1, DT_PATH_ELLIPSIS);
    EXPECT_EQ(s, "C:\\...\\FILE.TXT");
    EXPECT_EQ(Shortened(path, tail, DT_PATH_ELLIPSIS), "...\\FILE.TXT");
    EXPECT_EQ(Shortened(path, C->TextWidth(path), DT_PATH_ELLIPSIS), path);
}

TEST_F(TextTest, PrefixUnderlinesTheMarkedLetterAndIsNotMeasured) {
    TRect calc = Rect(0, 0, 0, 0);
    DrawText(C->Handle(), "&File", calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(calc.Width(), C->TextWidth("File"));
    TRect amp = Rect(0, 0, 0, 0);
    DrawText(C->Handle(), "&&File", amp, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(amp.Width(), C->TextWidth("&File"));

    // Drawn with and without the prefix: the only difference is the underline below the F.
    TBitmap plain;
    plain.SetSize(200, 60);
    plain.Canvas().Brush.Color = clWhite;
    plain.Canvas().FillRect(Rect(0, 0, 200, 60));
    plain.Canvas().Font.Assign(C->Font);
    TRect r1 = Rect(0, 0, 200, 30), r2 = r1;
    DrawText(C->Handle(), "&File", r1, DT_SINGLELINE);
    DrawText(plain.Canvas().Handle(), "File", r2, DT_SINGLELINE);
    TTextMetric tm;
    GetTextMetrics(C->Handle(), tm);
    int fWidth = C->TextWidth("F");
    int diffs = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
            if (C->Pixel(x, y) != plain.Canvas().Pixel(x, y)) {
                ++diffs;
                EXPECT_EQ(y, tm.tmAscent + 1);
                EXPECT_LT(x, fWidth);
            }
    EXPECT_GT(diffs, 0);
}

TEST_F(TextTest, AlignmentAndCalcRect) {
    TRect r = Rect(0, 0, 100, 40);
    int h = DrawText(C->Handle(), "Hi", r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    TTextMetric tm;
    GetTextMetrics(C->Handle(), tm);
    EXPECT_EQ(h, (40 - tm.tmHeight) / 2 + tm.tmHeight);
    int w = C->TextWidth("Hi");
    EXPECT_FALSE(Inked(Rect(0, 0, (100 - w) / 2, 40)));
    EXPECT_TRUE(Inked(Rect((100 - w) / 2, 0, (100 + w) / 2 + 1, 40)));
    EXPECT_FALSE(Inked(Rect((100 + w) / 2 + 2, 0, 100, 40)));

    // Word break: three words in a box two words wide make two lines.
    TRect wrap = Rect(0, 0, C->TextWidth("one two") + 2, 0);
    int height = DrawText(C->Handle(), "one two three", wrap, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(height, 2 * tm.tmHeight);
    EXPECT_EQ(wrap.Bottom, 2 * tm.tmHeight);
    EXPECT_EQ(wrap.Width(), C->TextWidth("one two"));
    // Line breaks count without word break; a single line ignores them.
    TRect two = Rect(0, 0, 0, 0);
    EXPECT_EQ(DrawText(C->Handle(), "a\r\nb", two, DT_CALCRECT), 2 * tm.tmHeight);
    TRect one = Rect(0, 0, 0, 0);
    EXPECT_EQ(DrawText(C->Handle(), "a\r\nb", one, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
}

TEST_F(TextTest, TabsExpandToEightAverageCharacters) {
    TTextMetric tm;
    GetTextMetrics(C->Handle(), tm);
    TRect r = Rect(0, 0, 0, 0);
    DrawText(C->Handle(), "a\tb", r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
    EXPECT_EQ(r.Width(), 8 * tm.tmAveCharWidth + C->TextWidth("b"));
}

// The list fonts draw each character at its own advance, with paper between neighbours: in a run of
// zeros or in a percentage every glyph's ink lies right of the one before it, a blank column apart,
// and the string drawn whole is the characters drawn one by one at their measured places.
TEST_F(TextTest, NeighbouringGlyphsOfTheListFontsKeepApart) {
    ASSERT_TRUE(std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf"))
        << "the small sans face is missing: scripts/install-deps installs it (fonts-dejavu-extra)";
    // Which pixels of the canvas bear ink, row after row (read through the rows, not pixel by pixel).
    const auto inked = [this] {
        std::vector<uint8_t> Ink(200 * 60, 0);
        for (int y = 0; y < 60; ++y) {
            const uint8_t* Row = B.ScanLine(y);
            for (int x = 0; x < 200; ++x)
                if (Row[3 * x] != 0xFF || Row[3 * x + 1] != 0xFF || Row[3 * x + 2] != 0xFF)
                    Ink[size_t(y * 200 + x)] = 1;
        }
        return Ink;
    };
    // The ink columns [first, last] of what lies in the canvas; {1, 0} for none.
    const auto inkColumns = [](const std::vector<uint8_t>& Ink) {
        int first = 200, last = -1;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 200; ++x)
                if (Ink[size_t(y * 200 + x)] != 0) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return last < 0 ? std::pair{1, 0} : std::pair{first, last};
    };
    const auto clear = [this] {
        C->Brush.Style = bsSolid;
        C->Brush.Color = clWhite;
        C->FillRect(Rect(0, 0, 200, 60));
        C->Brush.Style = bsClear;
    };
    for (const char* face : {"MS Sans Serif", "Arial"})
        for (int size : {8, 9, 10})
            for (const std::string text : {"000000", "100%", "FILE000000.C"}) {
                SCOPED_TRACE(std::string(face) + " " + std::to_string(size) + " \"" + text + "\"");
                C->Font.Name = face;
                C->Font.SetSize(size);
                C->Font.Style = 0;
                std::vector<std::pair<int, int>> boxes;
                std::vector<uint8_t> oneByOne(200 * 60, 0);
                for (size_t i = 0; i < text.size(); ++i) {
                    clear();
                    C->TextOut(10 + C->TextWidth(text.substr(0, i)), 10, text.substr(i, 1));
                    const std::vector<uint8_t> Ink = inked();
                    boxes.push_back(inkColumns(Ink));
                    for (size_t p = 0; p < Ink.size(); ++p) oneByOne[p] |= Ink[p];
                }
                ASSERT_LE(boxes.front().first, boxes.front().second) << "nothing was drawn";
                for (size_t i = 1; i < boxes.size(); ++i) {
                    if (boxes[i].second < boxes[i].first || boxes[i - 1].second < boxes[i - 1].first)
                        continue;  // a blank has no ink
                    EXPECT_LT(boxes[i - 1].second + 1, boxes[i].first)
                        << "'" << text[i - 1] << "' ends at " << boxes[i - 1].second << ", '" << text[i]
                        << "' starts at " << boxes[i].first;
                }
                clear();
                C->TextOut(10, 10, text);
                EXPECT_TRUE(inked() == oneByOne) << "the string drawn whole differs from its characters";
            }
    C->Brush.Style = bsSolid;
}

TEST_F(TextTest, MetricsOfTheMappedFaces) {
    struct {
        const char* Name;
        bool Fixed;
    } faces[] = {
        {"MS Sans Serif", false}, {"Arial", false}, {"Courier New", true}, {"Times New Roman", false}};
    for (auto& f : faces) {
        C->Font.Name = f.Name;
        C->Font.SetHeight(-13);
        TTextMetric tm;
        ASSERT_TRUE(GetTextMetrics(C->Handle(), tm));
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        EXPECT_GE(tm.tmHeight, 13) << f.Name;
        EXPECT_LE(tm.tmHeight, 17) << f.Name;
        EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 13);
        EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, f.Fixed) << f.Name;
        EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
        EXPECT_GT(tm.tmAveCharWidth, 0);
        EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
        EXPECT_EQ(C->TextHeight("x"), tm.tmHeight);
        if (f.Fixed) {
            EXPECT_EQ(C->TextWidth("iiii"), C->TextWidth("WWWW"));
        }
    }
    // Arial and its stand-in measure the same.
    C->Font.Name = "Arial";
    int arial = C->TextWidth("The quick brown fox");
    C->Font.Name = "Liberation Sans";
    EXPECT_EQ(C->TextWidth("The quick brown fox"), arial);
}

TEST_F(TextTest, TextOutFillsTheCellUnlessTheBrushIsClearAndTextRectClips) {
    C->Brush.Color = clYellow;
    C->TextOut(10, 10, "Wg");
    TSize s = C->TextExtent("Wg");
    EXPECT_EQ(C->Pixel(10, 10), clYellow);
    EXPECT_EQ(C->Pixel(10 + s.cx - 1, 10 + s.cy - 1), clYellow);
    EXPECT_EQ(C->Pixel(10 + s.cx, 10), clWhite);
    EXPECT_EQ(C->PenPos, Point(10 + s.cx, 10));
    C->Brush.Style = bsClear;
    C->TextOut(100, 10, "Wg");
    EXPECT_EQ(C->Pixel(100, 10), clWhite);
    EXPECT_TRUE(Inked(Rect(100, 10, 100 + s.cx, 10 + s.cy)));
    C->Brush.Style = bsSolid;
    C->Brush.Color = clWhite;
    C->FillRect(Rect(0, 0, 200, 60));
    C->TextRect(Rect(0, 30, 5, 50), 0, 30, "WWWW");
    EXPECT_TRUE(Inked(Rect(0, 30, 5, 50)));
    EXPECT_FALSE(Inked(Rect(5, 30, 200, 50)));
}

TEST_F(TextTest, RotatedFontDrawsUpwards) {
    C->Brush.Style = bsClear;
    C->Font.Orientation = 900;  // a quarter turn anticlockwise: the text runs up from (20, 55)
    C->TextOut(20, 55, "WWWW");
    int w = C->TextWidth("WWWW");
    EXPECT_TRUE(Inked(Rect(20, 55 - w, 40, 55)));
    EXPECT_FALSE(Inked(Rect(40, 0, 200, 60)));
}

// The width of a string as the canvas measures it against the width of the same string shaped as a
// whole (what DrawText measures a line by), over the faces the program uses: names of files and
// folders are measured one after another in one font, so the canvas takes most of them from a
// table of the font's advances.
TEST_F(TextTest, MeasuredWidthsAreTheShapedWidths) {
    const auto shaped = [this](const std::string& Text) {
        TRect r = Rect(0, 0, 0, 0);
        DrawText(C->Handle(), Text, r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        return r.Width();
    };
    // Letters that join into ligatures or take contextual forms in some faces, wide and narrow
    // letters, digits, punctuation, spacing accents, the soft hyphen, the no-break space, a tab and
    // characters of the upper half.
    const std::string letters =
        "fFiIlLjtTrAVWYaeoy017.,-_ '\"~`^\x80\x85\x96\xA0\xAD\xB4\xA8\xC6\xDF\xE9\xFF\t";
    std::vector<std::string> texts;
    for (char a : letters)
        for (char b : letters) texts.push_back({a, b});
    for (const char* t :
         {"ffi", "ffl", "fff", "fi", "fl", "ff", "ft", "Th", "st", "ct", "www", "...", "--", "<<",
          "F000123.TXT", "\\D0042", "Program Files", "Read Me (Final).doc", "WAVE~1.WAV"})
        texts.push_back(t);
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int i = 0; i < 300; ++i) {
        std::string t(1 + next() % 40, ' ');
        for (char& ch : t) {
            do ch = char(next() & 0xFF);
            while (ch == '\r' || ch == '\n' || ch == 0);
        }
        texts.push_back(t);
    }
    // Plain letters as well, which the table measures.
    for (int i = 0; i < 300; ++i) {
        std::string t(1 + next() % 30, ' ');
        for (char& ch : t) ch = char(0x20 + next() % 0x5F);
        texts.push_back(t);
    }
    for (const char* face :
         {"MS Sans Serif", "Arial", "Times New Roman", "Courier New", "Tahoma", "Terminal"}) {
        for (int height : {-11, -13, -21}) {
            for (TFontStyles style : {TFontStyles(0), TFontStyles(fsBold), TFontStyles(fsItalic)}) {
                C->Font.Name = face;
                C->Font.SetHeight(height);
                C->Font.Style = style;
                for (const std::string& t : texts)
                    ASSERT_EQ(C->TextWidth(t), shaped(t))
                        << face << " " << height << " style " << int(style) << " \"" << t << "\"";
            }
        }
    }
    // The character extra is added after each character either way.
    C->Font.Name = "Arial";
    C->Font.SetHeight(-13);
    C->Font.Style = 0;
    for (int i = 0; i < 40; ++i) C->TextWidth("warm-up");
    SetTextCharacterExtra(C->Handle(), 3);
    EXPECT_EQ(C->TextWidth("F000123.TXT"), shaped("F000123.TXT"));
    EXPECT_EQ(C->TextWidth("offline"), shaped("offline"));
    SetTextCharacterExtra(C->Handle(), 0);
}

}  // namespace
}  // namespace framework
