/*
 * Prints and records whole documents through the shared Printer() object and judges them from
 * outside: poppler's command line tools read the PDF back, and bitmaps are compared pixel by
 * pixel. The fixture redirects output with KORVANE_PRINT_TO and installs a fixed list of queues,
 * so the expected names and indexes do not depend on the machine. Since the printer outlives each
 * test, its settings are put into a known state before the test and mostly put back afterwards.
 * One scene with fixed coordinates serves the PDF, the recorded page and a plain bitmap, which
 * lets the three be checked against each other.
 */
#include "framework/print/Printers.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "framework/print/PagePicture.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/ProgramFolder.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"

namespace framework {
namespace {

using platform::testsupport::RunShell;
using platform::testsupport::ShellOutput;

// What the scene below draws, in device pixels.
const TRect kFill{200, 300, 400, 350};   // red, filled
// Right and bottom are exclusive: the frame covers x 450 to 599 and y 300 to 419. Its one-pixel
// pen leaves 148 × 118 navy pixels inside, starting at 451, 301.
const TRect kFrame{450, 300, 600, 420};  // black frame around navy
constexpr int kLineY = 140;              // a black line from x 96 to 719
// Looked for in pdftotext's output, which finds it only when the PDF holds it as text and not as a
// picture of letters.
const std::string kText = "Korvane printed page";

// A page of text, lines and rectangles; returns the box of the text.
TRect DrawScene(TCanvas& C) {
    // The scene sets the font, brush and pen colour and width itself, because it runs on canvases
    // with different pasts: the plain bitmap's brush, for one, was just used to paint the paper
    // white.
    C.Font.Name = "Arial";
    C.Font.SetSize(12);
    C.Font.Color = clBlack;
    C.Brush.Style = bsClear;
    C.TextOut(96, 96, kText);
    // Measured while the font just set is still selected; another font or size would give a box
    // that does not fit the text.
    TSize ext = C.TextExtent(kText);
    C.Pen.Color = clBlack;
    C.Pen.Width = 1;
    C.MoveTo(96, kLineY);
    C.LineTo(720, kLineY);
    C.MoveTo(96, 150);
    C.LineTo(96, 260);
    // The brush was cleared for the text and must be solid again, or the rectangle would get its
    // frame without the navy inside.
    C.Brush.Style = bsSolid;
    C.Brush.Color = clRed;
    C.FillRect(kFill);
    C.Brush.Color = clNavy;
    C.Rectangle(kFrame);
    return TRect{96, 96, 96 + ext.cx, 96 + ext.cy};
}

// Packs a pixel with red in the lowest byte, the order ColorToRGB gives, so the two compare
// directly: pure red is 0x0000FF, navy 0x800000. Alpha is dropped.
uint32_t Rgb(const QImage& Image, int X, int Y) {
    QRgb q = Image.pixel(X, Y);
    return static_cast<uint32_t>(qRed(q) | (qGreen(q) << 8) | (qBlue(q) << 16));
}

// The bounds of the pixels of one colour (empty when there are none).
QRect BoundsOf(const QImage& Image, uint32_t Color) {
    // Starts as a null rectangle, which a union ignores, so the first match sets the box and later
    // ones widen it. Only exact matches count. A stray pixel of the colour far away would stretch
    // the box, so an expected box also shows that the colour appears nowhere outside it.
    QRect r;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (Rgb(Image, x, y) == Color) r |= QRect(x, y, 1, 1);
    return r;
}

// Copies a bitmap into the format Rendered() also returns, so that images compare with ==. The
// bitmap must be pf32bit: each pixel is read as four bytes, blue, green, red and one that is
// ignored.
QImage PixelsOf(TBitmap& Bitmap) {
    QImage img(Bitmap.Width(), Bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < Bitmap.Height(); ++y) {
        const uint8_t* row = Bitmap.ScanLine(y);
        for (int x = 0; x < Bitmap.Width(); ++x)
            img.setPixel(x, y, qRgb(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]));
    }
    return img;
}

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing tool ends SetUp and skips the test body, but TearDown still runs; Saved is
        // then empty, which restores the default queue source.
        for (const char* tool : {"pdfinfo", "pdftotext", "pdftoppm", "pdfimages"})
            ASSERT_EQ(RunShell(std::string("command -v ") + tool + " >/dev/null 2>&1"), 0)
                << tool << " is missing: install poppler-utils (listed in scripts/packages.txt)";
        Pdf = Env.Root() + "/printed.pdf";
        Env.Set("KORVANE_PRINT_TO", Pdf);
        // The default is the second queue, so choosing it gives index 1 and cannot be mistaken for
        // simply taking the first entry.
        Saved = SetPrinterQueueSource([](std::string& Default) {
            Default = "Office Laser";
            return std::vector<std::string>{"\\\\SERVER\\Shared Laser", "Office Laser"};
        });
        // The list must be read again before -1 is resolved, since the default comes from the new
        // queues. Refresh alone would keep a current printer that is still in the list.
        Printer().Refresh();
        Printer().SetPrinterIndex(-1);
        Printer().SetOrientation(poPortrait);
        Printer().SetPaper(ppLetter);
        Printer().Title = "Test document";
    }
    void TearDown() override {
        // A document left open by a failed test has to go first: changing the printer or the
        // orientation raises EPrinter while one is printing.
        if (Printer().Printing()) Printer().Abort();
        SetPrinterQueueSource(Saved);
        Printer().Refresh();
        Printer().SetPrinterIndex(-1);
        Printer().SetOrientation(poPortrait);
    }

    // Returns the rest of the line after "Field:", without leading blanks: "Pages:     2" gives
    // "2". A field that is not there gives an empty string.
    std::string Info(const std::string& Field) {
        std::string out = ShellOutput("pdfinfo '" + Pdf + "'");
        size_t at = out.find(Field + ":");
        if (at == std::string::npos) return "";
        size_t start = out.find_first_not_of(' ', at + Field.size() + 1);
        return out.substr(start, out.find('\n', start) - start);
    }
    // The first page rendered at the device's resolution.
    QImage Rendered() {
        std::string png = Env.Root() + "/page";
        // With -singlefile the picture is named page.png, without a page number. At 96 pixels per
        // inch one rendered pixel is one device pixel: 612 points × 96 / 72 = 816.
        EXPECT_EQ(RunShell("pdftoppm -r 96 -png -singlefile '" + Pdf + "' '" + png + "'"), 0);
        return QImage(QString::fromStdString(png + ".png")).convertToFormat(QImage::Format_RGB32);
    }

    platform::testsupport::ScopedUserEnv Env;
    // The file Info() and Rendered() read. A test that prints elsewhere points it at that file
    // before calling them.
    std::string Pdf;
    TPrinterQueuesFunc Saved;
};

// Prints three documents to the same path, each replacing the one before, so every document is
// checked before the next one begins.
TEST_F(PrinterTest, APrintedPageIsLetterWithItsTextAndShapesInPlace) {
    TPrinter& p = Printer();
    EXPECT_EQ(p.PageWidth(), 816);
    EXPECT_EQ(p.PageHeight(), 1056);
    p.BeginDoc();
    EXPECT_TRUE(p.Printing());
    DrawScene(p.Canvas());
    EXPECT_FALSE(std::filesystem::exists(Pdf)) << "the file appears when the document ends";
    p.EndDoc();
    EXPECT_FALSE(p.Printing());
    ASSERT_TRUE(std::filesystem::exists(Pdf));
    EXPECT_EQ(Info("Page size"), "612 x 792 pts (letter)");
    EXPECT_EQ(Info("Pages"), "1");
    EXPECT_EQ(Info("Title"), "Test document");
    EXPECT_NE(ShellOutput("pdftotext '" + Pdf + "' -").find(kText), std::string::npos);

    QImage page = Rendered();
    ASSERT_EQ(page.size(), QSize(816, 1056));
    EXPECT_EQ(BoundsOf(page, ColorToRGB(clRed)), QRect(200, 300, 200, 50));
    // The frame's pen is black on the rectangle's edge, the fill inside it navy.
    EXPECT_EQ(BoundsOf(page, ColorToRGB(clNavy)), QRect(451, 301, 148, 118));
    EXPECT_EQ(Rgb(page, 450, 300), 0u);
    EXPECT_EQ(Rgb(page, 599, 419), 0u);
    EXPECT_EQ(Rgb(page, 600, 420), 0xFFFFFFu);
    // The line leaves out its end pixel.
    EXPECT_EQ(Rgb(page, 96, kLineY), 0u);
    EXPECT_EQ(Rgb(page, 719, kLineY), 0u);
    EXPECT_EQ(Rgb(page, 720, kLineY), 0xFFFFFFu);
    EXPECT_EQ(Rgb(page, 96, kLineY + 1), 0xFFFFFFu);

    p.SetOrientation(poLandscape);
    EXPECT_EQ(p.PageWidth(), 1056);
    EXPECT_EQ(p.PageHeight(), 816);
    p.BeginDoc();
    p.Canvas().Brush.Color = clRed;
    p.Canvas().FillRect(TRect{900, 700, 1000, 800});
    p.EndDoc();
    EXPECT_EQ(Info("Page size"), "792 x 612 pts (letter)");
    QImage wide = Rendered();
    ASSERT_EQ(wide.size(), QSize(1056, 816));
    EXPECT_EQ(BoundsOf(wide, ColorToRGB(clRed)), QRect(900, 700, 100, 100));

    p.SetOrientation(poPortrait);
    p.SetPaper(ppA4);
    // Nothing is drawn, yet the document still has its first page, and that page carries the new
    // paper size.
    p.BeginDoc();
    p.EndDoc();
    EXPECT_EQ(Info("Page size"), "595 x 842 pts (A4)");
}

TEST_F(PrinterTest, PagesAreCountedAndAnAbortedDocumentLeavesNoFile) {
    TPrinter& p = Printer();
    EXPECT_EQ(p.PageNumber(), 0);
    p.BeginDoc();
    EXPECT_EQ(p.PageNumber(), 1);
    p.Canvas().TextOut(100, 100, "first page");
    p.NewPage();
    EXPECT_EQ(p.PageNumber(), 2);
    p.Canvas().TextOut(100, 100, "second page");
    p.EndDoc();
    EXPECT_EQ(Info("Pages"), "2");
    std::string text = ShellOutput("pdftotext '" + Pdf + "' -");
    EXPECT_LT(text.find("first page"), text.find("second page"));

    // The first document's file must go, or the check below would find it and take it for one left
    // by the abort.
    std::filesystem::remove(Pdf);
    p.BeginDoc();
    p.Canvas().TextOut(100, 100, "never printed");
    p.NewPage();
    p.Abort();
    EXPECT_FALSE(p.Printing());
    EXPECT_TRUE(p.Aborted());
    EXPECT_EQ(p.PageNumber(), 0);
    EXPECT_FALSE(std::filesystem::exists(Pdf));
    EXPECT_FALSE(std::filesystem::exists(Pdf + ".partial"));

    // Out of order calls are refused; a new document clears the abort.
    EXPECT_THROW(p.NewPage(), EPrinter);
    EXPECT_THROW(p.EndDoc(), EPrinter);
    p.BeginDoc();
    EXPECT_FALSE(p.Aborted());
    // The refused call leaves the running document intact: EndDoc still succeeds and the file has
    // one page.
    EXPECT_THROW(p.BeginDoc(), EPrinter);
    p.EndDoc();
    EXPECT_EQ(Info("Pages"), "1");
}

TEST_F(PrinterTest, ThePrinterIndexChoosesThePrinterAndAnUnknownOneChangesNothing) {
    TPrinter& p = Printer();
    ASSERT_EQ(p.Printers().Count(), 3);
    EXPECT_EQ(p.Printers().Get(2), kPdfFilePrinter);
    EXPECT_EQ(p.PrinterIndex(), 1) << "the system's default";
    EXPECT_EQ(p.PrinterName(), "Office Laser");

    p.BeginDoc();
    p.EndDoc();
    // Every document lands in the redirected file whichever printer is chosen, so the creator
    // field is what shows the choice.
    EXPECT_EQ(Info("Creator"), "Korvane (Office Laser)");
    p.SetPrinterIndex(0);
    p.BeginDoc();
    p.EndDoc();
    EXPECT_EQ(Info("Creator"), "Korvane (\\\\SERVER\\Shared Laser)");

    // With three entries, 3 is the first index past the end; -2 shows that only -1 among the
    // negatives has a meaning.
    for (int bad : {3, -2, 100}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(p.SetPrinterIndex(bad), EPrinter);
        EXPECT_EQ(p.PrinterIndex(), 0);
    }
    p.BeginDoc();
    // Index 2 is valid, so the refusal can only come from the document being printed.
    EXPECT_THROW(p.SetPrinterIndex(2), EPrinter);
    EXPECT_THROW(p.SetOrientation(poLandscape), EPrinter);
    EXPECT_EQ(p.PrinterIndex(), 0);
    EXPECT_EQ(p.Orientation(), poPortrait);
    p.EndDoc();

    p.SetPrinterIndex(-1);
    EXPECT_EQ(p.PrinterIndex(), 1);
    // Without queues the list holds our own printer, and it is the default.
    SetPrinterQueueSource([](std::string& Default) {
        Default.clear();
        return std::vector<std::string>{};
    });
    // The current printer is no longer in the list, so Refresh has to fall back to the new
    // default.
    p.Refresh();
    ASSERT_EQ(p.Printers().Count(), 1);
    EXPECT_EQ(p.PrinterName(), kPdfFilePrinter);
}

TEST_F(PrinterTest, ThePdfFilePrinterAsksForItsFileWhenNothingRedirectsIt) {
    TFormDriver driver;
    // Maps drive D: to the test's folder, so "D:\list" chosen in the dialog ends up as list.pdf
    // there.
    platform::testsupport::TScopedDrives drives("D=" + Env.Root());
    // While the variable is set the output goes straight to its file and no dialog appears.
    Env.Set("KORVANE_PRINT_TO", std::nullopt);
    TPrinter& p = Printer();
    p.SetPrinterIndex(2);
    p.Title = "Catalog list";
    // The answer is given beforehand because BeginDoc shows the dialog and waits for it inside the
    // call.
    driver.AnswerDialog([](TCommonDialog& d) {
        auto& s = dynamic_cast<TSaveDialog&>(d);
        EXPECT_EQ(s.FileName, "Catalog list.pdf");
        s.FileName = "D:\\list";
        return true;
    });
    p.BeginDoc();
    p.Canvas().TextOut(10, 10, "to a file of its own");
    p.EndDoc();
    EXPECT_EQ(driver.Shown.back().ClassName, "TSaveDialog");
    Pdf = Env.Root() + "/list.pdf";
    EXPECT_EQ(Info("Pages"), "1");

    // Declining the file name prints nothing.
    driver.AnswerDialog([](TCommonDialog&) { return false; });
    EXPECT_THROW(p.BeginDoc(), EAbort);
    EXPECT_FALSE(p.Printing());
}

// The file dialog starts in the documents folder with the title made a file name; a file that
// cannot be written is named with the reason before anything is drawn, and nothing is left behind.
TEST_F(PrinterTest, ThePdfFileDialogStartsInTheDocumentsAndFailuresNameFileAndReason) {
    TFormDriver driver;
    platform::testsupport::TScopedDrives drives("D=" + Env.Root());
    Env.Set("KORVANE_PRINT_TO", std::nullopt);
    TPrinter& p = Printer();
    p.SetPrinterIndex(2);
    // Characters not allowed in a file name are dropped and the outer blanks trimmed: "  A/B\C:
    // <x>?|  " becomes "ABC x". When nothing is left, as with the third title, the name is
    // "Document".
    struct Case {
        const char* title;
        const char* name;
    } names[] = {
        {"Files Matching Wildcard FileName \"*.C\"", "Files Matching Wildcard FileName C.pdf"},
        {"  A/B\\C: <x>?|  ", "ABC x.pdf"},
        {"\"*?\"", "Document.pdf"},
    };
    for (const Case& c : names) {
        p.Title = c.title;
        std::string offered, folder;
        driver.AnswerDialog([&](TCommonDialog& d) {
            auto& s = dynamic_cast<TSaveDialog&>(d);
            offered = s.FileName;
            folder = s.InitialDir;
            return false;
        });
        EXPECT_THROW(p.BeginDoc(), EAbort);
        EXPECT_EQ(offered, c.name) << c.title;
        EXPECT_EQ(folder, platform::UserDocumentsFolder());
    }

    struct Failure {
        const char* file;
        const char* message;
    } failures[] = {
        {"D:\\nosuch\\out.pdf", "Cannot write the PDF file D:\\nosuch\\out.pdf: the folder was not found"},
        {"Q:\\out.pdf", "Cannot write the PDF file Q:\\out.pdf: the drive does not exist"},
        {"D:\\afile.txt\\out.pdf",
         "Cannot write the PDF file D:\\afile.txt\\out.pdf: the folder was not found"},
    };
    // A plain file where the third case expects a folder; it is reported like a folder that does
    // not exist.
    platform::testsupport::WriteTextFile(Env.Root() + "/afile.txt", "x");
    // Each is said in a box of the dialog's title, and the dialog comes back with the name chosen.
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.file);
        // Shown gathers every dialog and box, so without clearing it the boxes of earlier cases
        // would be counted again.
        driver.Shown.clear();
        driver.AnswerDialog([&](TCommonDialog& d) {
            dynamic_cast<TSaveDialog&>(d).FileName = f.file;
            return true;
        });
        // The answers are used up in order: the bad name, OK on the error box, then the dialog
        // that comes back and is declined. That last refusal is what raises EAbort.
        driver.Answer(IDOK);
        std::string offeredAgain;
        driver.AnswerDialog([&](TCommonDialog& d) {
            offeredAgain = dynamic_cast<TSaveDialog&>(d).FileName;
            return false;
        });
        EXPECT_THROW(p.BeginDoc(), EAbort);
        std::vector<std::string> boxes;
        for (const auto& shown : driver.Shown)
            if (shown.Kind == "message") boxes.push_back(shown.Caption + ": " + shown.Text);
        EXPECT_EQ(boxes, std::vector<std::string>{std::string("Print To PDF File: ") + f.message});
        EXPECT_EQ(offeredAgain, f.file);
        EXPECT_FALSE(p.Printing());
    }
    // Another name that can be written is taken the second time.
    driver.AnswerDialog([](TCommonDialog& d) {
        dynamic_cast<TSaveDialog&>(d).FileName = "D:\\nosuch\\out.pdf";
        return true;
    });
    driver.Answer(IDOK);
    driver.AnswerDialog([](TCommonDialog& d) {
        dynamic_cast<TSaveDialog&>(d).FileName = "D:\\second.pdf";
        return true;
    });
    p.BeginDoc();
    p.Canvas().TextOut(10, 10, "at the second try");
    p.EndDoc();
    EXPECT_TRUE(std::filesystem::exists(Env.Root() + "/second.pdf"));
    // The failed first try must not have created the missing folder.
    EXPECT_FALSE(std::filesystem::exists(Env.Root() + "/nosuch"));
}

TEST_F(PrinterTest, RecordedPagesReplayToThePixelsOfTheCanvasAndOfThePdf) {
    TPrinter& p = Printer();
    TPagePictures pages;
    p.BeginRecord(pages);
    TRect text = DrawScene(p.Canvas());
    p.NewPage();
    p.Canvas().Brush.Color = clGreen;
    p.Canvas().FillRect(TRect{10, 10, 20, 20});
    p.EndDoc();
    EXPECT_FALSE(std::filesystem::exists(Pdf)) << "a recorded document is not printed";
    ASSERT_EQ(pages.Count(), 2);
    EXPECT_EQ(pages[0].Width(), 816);
    EXPECT_EQ(pages[0].Height(), 1056);

    // The same scene drawn straight on a bitmap canvas.
    TBitmap direct;
    direct.SetPixelFormat(pf32bit);
    direct.SetSize(816, 1056);
    // The plain bitmap needs its paper painted by hand to match a page.
    direct.Canvas().Brush.Color = clWhite;
    direct.Canvas().FillRect(TRect{0, 0, 816, 1056});
    DrawScene(direct.Canvas());
    QImage expected = PixelsOf(direct);

    TBitmap replay;
    replay.SetPixelFormat(pf32bit);
    replay.SetSize(816, 1056);
    // No white fill comes first here, unlike on the direct bitmap: painting the paper is up to
    // Draw.
    pages[0].Draw(replay.Canvas(), TRect{0, 0, 816, 1056});
    QImage got = PixelsOf(replay);
    EXPECT_EQ(got, expected) << "a page replayed at its own size gives the canvas's pixels, text included";

    // The PDF of the same document, rendered at the device resolution: equal outside the text, and
    // the text (antialiased by the renderer) in the same place.
    p.BeginDoc();
    DrawScene(p.Canvas());
    p.EndDoc();
    QImage pdf = Rendered();
    ASSERT_EQ(pdf.size(), got.size());
    // Two pixels wider on each side than the measured text, to take in the soft edges the renderer
    // gives the letters.
    QRect textBox(text.Left - 2, text.Top - 2, text.Right - text.Left + 4, text.Bottom - text.Top + 4);
    int differ = 0, inkPdf = 0, inkReplay = 0;
    for (int y = 0; y < pdf.height(); ++y)
        for (int x = 0; x < pdf.width(); ++x) {
            if (textBox.contains(x, y)) {
                inkPdf += Rgb(pdf, x, y) != 0xFFFFFFu;
                inkReplay += Rgb(got, x, y) != 0xFFFFFFu;
            } else if (Rgb(pdf, x, y) != Rgb(got, x, y)) {
                ++differ;
            }
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(inkReplay, 100);
    // Antialiasing changes how many pixels the letters touch, so the text is compared by amount of
    // ink: with 400 inked pixels in the replay, the PDF may have 201 to 1199.
    EXPECT_GT(inkPdf, inkReplay / 2);
    EXPECT_LT(inkPdf, inkReplay * 3);

    // Smaller, a one-pixel line stays; on a canvas with an offset the page lands in its place.
    TBitmap half;
    half.SetPixelFormat(pf32bit);
    // Room for the page at half size, 408 × 528, after a margin of 10 on the left and 20 at the
    // top.
    half.SetSize(428, 548);
    half.Canvas().Brush.Color = clGray;
    half.Canvas().FillRect(TRect{0, 0, 428, 548});
    pages[0].Draw(half.Canvas(), TRect{10, 20, 418, 548});
    QImage small = PixelsOf(half);
    EXPECT_EQ(Rgb(small, 5, 5), ColorToRGB(clGray)) << "outside the page";
    EXPECT_EQ(Rgb(small, 11, 21), 0xFFFFFFu) << "the paper";
    // Page point 400, 140 halves to 200, 70 and, with the margin, lands at 210, 90. The red box
    // goes the same way, from 200, 300 to 110, 170.
    EXPECT_EQ(Rgb(small, 10 + 200, 20 + kLineY / 2), 0u) << "the line, half as far down";
    EXPECT_EQ(BoundsOf(small, ColorToRGB(clRed)), QRect(10 + 100, 20 + 150, 100, 25));

    // Replayed on the printer, a recorded page prints as it was drawn (text stays text).
    p.BeginDoc();
    pages[0].Draw(p.Canvas(), TRect{0, 0, p.PageWidth(), p.PageHeight()});
    p.NewPage();
    pages[1].Draw(p.Canvas(), TRect{0, 0, p.PageWidth(), p.PageHeight()});
    p.EndDoc();
    EXPECT_EQ(Info("Pages"), "2");
    EXPECT_NE(ShellOutput("pdftotext '" + Pdf + "' -").find(kText), std::string::npos);
    QImage again = Rendered();
    EXPECT_EQ(BoundsOf(again, ColorToRGB(clRed)), QRect(200, 300, 200, 50));

    // An aborted recording keeps no pages.
    p.BeginRecord(pages);
    // Finishes one page before the abort, so the empty list shows that completed pages are dropped
    // as well.
    p.NewPage();
    p.Abort();
    EXPECT_EQ(pages.Count(), 0);
}

TEST_F(PrinterTest, APageFullOfPictureKeepsEveryPixel) {
    // A picture of many colours (too many to keep as rectangles) drawn beside a frame.
    TBitmap noise;
    noise.SetPixelFormat(pf32bit);
    noise.SetSize(240, 200);
    // A fixed seed gives the same noise on every run; the unsigned arithmetic wraps by definition.
    // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    for (int y = 0; y < noise.Height(); ++y) {
        uint8_t* row = noise.ScanLine(y);
        for (int x = 0; x < noise.Width() * 4; ++x) {
            seed = seed * 1103515245u + 12345u;
            row[x] = static_cast<uint8_t>(seed >> 16);
        }
    }
    // One routine draws on the bitmap, the recording and the printer, so any difference comes from
    // the canvas and not from the drawing.
    auto draw = [&](TCanvas& C) {
        C.Draw(100, 100, &noise);
        C.Brush.Color = clYellow;
        C.Rectangle(TRect{400, 100, 500, 180});
    };
    TBitmap direct;
    direct.SetPixelFormat(pf32bit);
    direct.SetSize(816, 1056);
    direct.Canvas().Brush.Color = clWhite;
    direct.Canvas().FillRect(TRect{0, 0, 816, 1056});
    draw(direct.Canvas());

    TPrinter& p = Printer();
    TPagePictures pages;
    p.BeginRecord(pages);
    draw(p.Canvas());
    p.EndDoc();
    TBitmap replay;
    replay.SetPixelFormat(pf32bit);
    replay.SetSize(816, 1056);
    pages[0].Draw(replay.Canvas(), TRect{0, 0, 816, 1056});
    EXPECT_EQ(PixelsOf(replay), PixelsOf(direct));

    p.BeginDoc();
    draw(p.Canvas());
    p.EndDoc();
    // The page goes to the PDF as one image, its pixels unchanged (no lossy compression).
    std::string prefix = Env.Root() + "/image";
    // pdfimages extracts the stored images without rendering the page and numbers them from 000.
    ASSERT_EQ(RunShell("pdfimages -png '" + Pdf + "' '" + prefix + "'"), 0);
    QImage image = QImage(QString::fromStdString(prefix + "-000.png")).convertToFormat(QImage::Format_RGB32);
    // The extracted image is compared with the whole 816 × 1056 page, so it must contain the
    // yellow rectangle and the white paper too, not just the noise.
    EXPECT_EQ(image, PixelsOf(direct));
}

}  // namespace
}  // namespace framework
