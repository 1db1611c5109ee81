#pragma once
// Reading back a printed report: a command's output over the PDF file, the words of a page with
// their boxes, pictures of pieces of a page and where a word's glyphs stand in them, checks of a
// printed page heading and of column headings, and the layout of a band.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "framework/reports/Reports.h"

namespace reports::testsupport {

inline std::string PdfCommandOutput(const std::string& Command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(Command.c_str(), "r"), pclose);
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

// A printed word and its box, in points from the page's top left.
struct TPdfWord {
    std::string Text;
    double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};

inline std::vector<TPdfWord> PdfWords(const std::string& Pdf, int Page = 1) {
    const std::string n = std::to_string(Page);
    const std::string html =
        PdfCommandOutput("pdftotext -bbox -f " + n + " -l " + n + " '" + Pdf + "' - 2>/dev/null");
    static const std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::vector<TPdfWord> words;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back(
            {(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return words;
}

// A piece of a page drawn in grey levels (0 black, 255 white), a row after another.
struct TPdfPicture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;
    bool Ink(int X, int Y) const { return Pixels[size_t(Y) * size_t(Width) + size_t(X)] < 128; }
};

// The piece of a page from (X, Y) points, W by H points, drawn at Dpi; empty when it cannot be.
inline TPdfPicture PdfPicture(const std::string& Pdf, int Page, int Dpi, double X, double Y, double W,
                              double H) {
    auto px = [Dpi](double Points) { return std::to_string(std::lround(Points * Dpi / 72.0)); };
    const std::string n = std::to_string(Page);
    const std::string command = "pdftoppm -gray -r " + std::to_string(Dpi) + " -f " + n + " -l " + n +
                                " -x " + px(X) + " -y " + px(Y) + " -W " + px(W) + " -H " + px(H) + " '" +
                                Pdf + "' 2>/dev/null";
    std::string pgm;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[65536];
    for (size_t got; pipe && (got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        pgm.append(buffer, got);
    // "P5", the width, the height and the largest level, each behind blanks, then one blank.
    TPdfPicture picture;
    std::istringstream head(pgm);
    std::string magic;
    int levels = 0;
    if (!(head >> magic >> picture.Width >> picture.Height >> levels) || magic != "P5" || levels != 255)
        return {};
    const size_t at = size_t(head.tellg()) + 1;
    const size_t size = size_t(picture.Width) * size_t(picture.Height);
    if (pgm.size() < at + size) return {};
    picture.Pixels.assign(pgm.begin() + std::ptrdiff_t(at), pgm.begin() + std::ptrdiff_t(at + size));
    return picture;
}

// The piece of a picture W by H from (X, Y), within the picture.
inline TPdfPicture PartOf(const TPdfPicture& Picture, int X, int Y, int W, int H) {
    TPdfPicture part;
    X = std::clamp(X, 0, Picture.Width);
    Y = std::clamp(Y, 0, Picture.Height);
    part.Width = std::clamp(W, 0, Picture.Width - X);
    part.Height = std::clamp(H, 0, Picture.Height - Y);
    for (int y = Y; y < Y + part.Height; ++y) {
        const auto row =
            Picture.Pixels.begin() + std::ptrdiff_t(size_t(y) * size_t(Picture.Width) + size_t(X));
        part.Pixels.insert(part.Pixels.end(), row, row + part.Width);
    }
    return part;
}

// The glyphs of a picture of one line of text: its shapes of touching ink (a pixel touches the
// eight around it), from the left; a shape that lies within the columns of one before it (the dot
// over an "i") counted with it. Glyphs that touch count as one.
struct TPdfGlyphs {
    std::vector<int> Of;  // each pixel's glyph, or -1 for paper
    struct TBox {
        int Left, Top, Right, Bottom;
    };
    std::vector<TBox> Boxes;
};

inline TPdfGlyphs GlyphsOf(const TPdfPicture& Picture) {
    const auto at = [&Picture](int X, int Y) { return size_t(Y) * size_t(Picture.Width) + size_t(X); };
    std::vector<int> shape(Picture.Pixels.size(), -1);
    std::vector<TPdfGlyphs::TBox> shapes;
    std::vector<std::pair<int, int>> stack;
    for (int x = 0; x < Picture.Width; ++x)
        for (int y = 0; y < Picture.Height; ++y) {
            if (!Picture.Ink(x, y) || shape[at(x, y)] >= 0) continue;
            const int id = int(shapes.size());
            TPdfGlyphs::TBox box{x, y, x, y};
            shape[at(x, y)] = id;
            stack.assign(1, {x, y});
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                box = {std::min(box.Left, px), std::min(box.Top, py), std::max(box.Right, px),
                       std::max(box.Bottom, py)};
                for (int nx = std::max(px - 1, 0); nx <= std::min(px + 1, Picture.Width - 1); ++nx)
                    for (int ny = std::max(py - 1, 0); ny <= std::min(py + 1, Picture.Height - 1); ++ny)
                        if (Picture.Ink(nx, ny) && shape[at(nx, ny)] < 0) {
                            shape[at(nx, ny)] = id;
                            stack.emplace_back(nx, ny);
                        }
            }
            shapes.push_back(box);
        }
    TPdfGlyphs glyphs;
    std::vector<int> glyphOf(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
        const TPdfGlyphs::TBox& s = shapes[i];
        glyphOf[i] = int(glyphs.Boxes.size());
        for (size_t g = 0; g < glyphs.Boxes.size(); ++g) {
            TPdfGlyphs::TBox& b = glyphs.Boxes[g];
            if (s.Left < b.Left || s.Right > b.Right) continue;
            glyphOf[i] = int(g);
            b.Top = std::min(b.Top, s.Top);
            b.Bottom = std::max(b.Bottom, s.Bottom);
        }
        if (glyphOf[i] == int(glyphs.Boxes.size())) glyphs.Boxes.push_back(s);
    }
    glyphs.Of.resize(shape.size());
    for (size_t p = 0; p < shape.size(); ++p) glyphs.Of[p] = shape[p] < 0 ? -1 : glyphOf[size_t(shape[p])];
    return glyphs;
}

// Where the glyphs of Run, a picture of a word drawn as one run, stand in Page, a picture of the
// same word printed (both at one resolution): for each, its left column in Run and in Page, and how
// far its pixels differ from Page's there (the sum of the differences over the sum of its ink; 0
// where they are the same). Each glyph is sought where its pixels differ least, near where the
// one before it puts it (the first near where the ink starts); the rows keep the first's offset.
struct TGlyphPlace {
    int InRun, InPage;
    double Misfit;
};

inline std::vector<TGlyphPlace> PlaceGlyphs(const TPdfPicture& Run, const TPdfPicture& Page) {
    const TPdfGlyphs glyphs = GlyphsOf(Run);
    auto ink = [](const TPdfPicture& P, int X, int Y) {
        return X < 0 || Y < 0 || X >= P.Width || Y >= P.Height
                   ? 0
                   : 255 - int(P.Pixels[size_t(Y) * size_t(P.Width) + size_t(X)]);
    };
    // The differences of glyph g moved by (DX, DY), over its box; the pixels of other glyphs
    // within the box are left out.
    auto misfit = [&](size_t g, int DX, int DY) {
        const TPdfGlyphs::TBox& b = glyphs.Boxes[g];
        int64_t differ = 0, own = 0;
        for (int y = b.Top; y <= b.Bottom; ++y)
            for (int x = b.Left; x <= b.Right; ++x) {
                const int of = glyphs.Of[size_t(y) * size_t(Run.Width) + size_t(x)];
                if (of >= 0 && of != int(g)) continue;
                const int mine = ink(Run, x, y);
                if (of == int(g)) own += mine;
                differ += std::abs(mine - ink(Page, x + DX, y + DY));
            }
        return own ? double(differ) / double(own) : 1e9;
    };
    // Where the ink of each picture starts, to the left and at the top.
    auto start = [&ink](const TPdfPicture& P, bool Column) {
        for (int i = 0; i < (Column ? P.Width : P.Height); ++i)
            for (int j = 0; j < (Column ? P.Height : P.Width); ++j)
                if (ink(P, Column ? i : j, Column ? j : i) >= 128) return i;
        return 0;
    };
    std::vector<TGlyphPlace> places;
    int dx = start(Page, true) - start(Run, true), dy = start(Page, false) - start(Run, false);
    for (size_t g = 0; g < glyphs.Boxes.size(); ++g) {
        const int reach = g == 0 ? 6 : 20;  // a page pixel at 600 dots an inch is about 6
        double best = 1e18;
        int bestX = dx, bestY = dy;
        for (int y = dy - (g == 0 ? 6 : 0); y <= dy + (g == 0 ? 6 : 0); ++y)
            for (int x = dx - reach; x <= dx + reach; ++x)
                if (const double m = misfit(g, x, y); m < best) {
                    best = m;
                    bestX = x;
                    bestY = y;
                }
        dx = bestX;
        dy = bestY;
        places.push_back({glyphs.Boxes[g].Left, glyphs.Boxes[g].Left + dx, best});
    }
    return places;
}

// The page number follows "Page" on the same line, no further away than the label is high (about
// a blank of its font).
inline void ExpectPageNumberBesideItsLabel(const std::string& Pdf, int Page = 1) {
    const std::vector<TPdfWord> words = PdfWords(Pdf, Page);
    for (const TPdfWord& label : words) {
        if (label.Text != "Page") continue;
        // The nearest word to its right on its line.
        const TPdfWord* number = nullptr;
        for (const TPdfWord& w : words)
            if (std::abs(w.YMin - label.YMin) < 1.0 && w.XMin > label.XMax &&
                (!number || w.XMin < number->XMin))
                number = &w;
        ASSERT_NE(number, nullptr) << "no page number after \"Page\"";
        EXPECT_EQ(number->Text, std::to_string(Page));
        EXPECT_LT(number->XMin - label.XMax, (label.YMax - label.YMin) / 2) << "the number stands apart";
        return;
    }
    ADD_FAILURE() << "no \"Page\" on page " << Page;
}

// Gives the measuring label and the headings a 16-point font, larger than the one they are made in.
inline void UseLargeHeadingFont(framework::TReportLabel& Test,
                                std::span<framework::TReportLabel* const> Headers) {
    framework::TFont big = Test.Font();
    big.SetSize(16);
    Test.Font() = big;
    for (framework::TReportLabel* h : Headers) h->Font() = big;
}

// A heading shows its whole text: on one line at least as wide as the text in its font, or wrapped
// (where its column was narrowed) with every line within its width and every line within its
// height.
inline void ExpectHeadingWhole(framework::TReportLabel& Test, framework::TReportLabel& Heading) {
    Test.Font() = Heading.Font();
    if (!Heading.WordWrap()) {
        Test.SetCaption("");
        Test.SetCaption(Heading.Caption());
        EXPECT_GE(Heading.Width(), Test.Width()) << Heading.Caption();
        return;
    }
    const std::vector<std::string> lines = Heading.PrintLines();
    for (const std::string& line : lines) {
        Test.SetCaption("");
        Test.SetCaption(line);
        EXPECT_GE(Heading.Width(), Test.Width()) << Heading.Caption() << ": " << line;
    }
    EXPECT_GE(Heading.Height(), int(lines.size()) * Heading.LineHeight()) << Heading.Caption();
}

// Every enabled heading is at least as wide as its text in its own font (Test is a spare label
// whose font each heading's is copied into).
inline int ExpectHeadingsUnclipped(framework::TReportLabel& Test,
                                   std::span<framework::TReportLabel* const> Headers) {
    int shown = 0;
    for (framework::TReportLabel* h : Headers) {
        if (!h->Enabled()) continue;
        ++shown;
        ExpectHeadingWhole(Test, *h);
    }
    return shown;
}

// The labels of a printed band in the order they were placed, one line each: the caption (the name
// of a value that has none yet), the bounds, the font's face, size and style, the alignment and
// whether it sizes to its text.
inline std::vector<std::string> PrintedBandLayout(framework::TWinControl& Band) {
    std::vector<std::string> lines;
    for (int i = 0; i < Band.ControlCount(); ++i) {
        auto* l = dynamic_cast<framework::TReportLabel*>(Band.Controls(i));
        if (!l) continue;
        const std::string text = l->Caption().empty() ? "=" + l->Name() : l->Caption();
        lines.push_back(text + " " + std::to_string(l->Left()) + "," + std::to_string(l->Top()) + " " +
                        std::to_string(l->Width()) + "x" + std::to_string(l->Height()) + " " +
                        l->Font().Name + " " + std::to_string(l->Font().Size()) + " style " +
                        std::to_string(int(l->Font().Style)) + " align " +
                        std::to_string(int(l->Alignment())) + (l->AutoSize() ? " auto" : ""));
    }
    return lines;
}

}  // namespace reports::testsupport
