/*
 * Prints small reports to a PDF file and checks the result from outside, with the poppler
 * command-line tools. The fixture builds a form with one report on it; each test adds bands and
 * controls, fills an in-memory dataset, runs the report and reads back the words with their boxes,
 * the document's properties or rendered pixels. Positions are compared in page pixels at 96 per
 * inch, so expected values are sums of margin, band heights and control offsets. The page number
 * in the header comes from the form's own counter, driven by the report's events. The preview
 * tests queue an answer for the modal window before opening it, and that answer must close the
 * window.
 */
#include "framework/reports/Reports.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <regex>

#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSet.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/print/PagePicture.h"
#include "framework/reports/ReportPreview.h"
#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/Label.h"
#include "framework/testsupport/MemDataSet.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/testsupport/UserEnv.h"

namespace framework {
namespace {

using platform::testsupport::RunShell;
using platform::testsupport::ShellOutput;
using testsupport::TMemDataSet;

// A word of a PDF page and its box in pixels of the page (96 per inch).
struct TWord {
    std::string Text;
    // Top and Bottom count downwards from the top of the page, so a larger Top is lower on the
    // paper.
    double Left, Top, Right, Bottom;
};

// Pads to three digits, 7 giving "007". The min keeps the unsigned subtraction from wrapping for
// numbers longer than three digits, which come back unchanged.
std::string Pad3(int N) {
    std::string s = std::to_string(N);
    return std::string(3 - std::min<size_t>(3, s.size()), '0') + s;
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"pdfinfo", "pdftotext", "pdftoppm"})
            ASSERT_EQ(RunShell(std::string("command -v ") + tool + " >/dev/null 2>&1"), 0)
                << tool << " is missing: install poppler-utils (listed in scripts/packages.txt)";
        // The output goes below the root of the test's own environment, and the variable must be
        // set before a test prints, as it sends the document to this file instead of a queue.
        Pdf = Env.Root() + "/report.pdf";
        Env.Set("KORVANE_PRINT_TO", Pdf);
        // Two made-up queues replace the machine's own, so the tests don't depend on installed
        // printers. The former source is kept for TearDown, and the list is refreshed after each
        // swap.
        Saved = SetPrinterQueueSource([](std::string& Default) {
            Default = "Office Laser";
            return std::vector<std::string>{"Office Laser", "Back Office"};
        });
        Printer().Refresh();
        // The printer object is shared by all the tests, and one of them leaves printer 1
        // selected, so each starts from the default again.
        Printer().SetPrinterIndex(-1);
        Form = TCustomForm::Create<TForm>(Application);
        Report = NewComponent<TReport>(Form);
        Report->Page().SetMargins(10);
        Report->ReportTitle = "Report test";
        // Starting from 0 at each run makes a second run, or a print from the preview, number its
        // pages from 1 again.
        Report->BeforePrint = [this](TReport*, bool&) { PageCounter = 0; };
        // Runs before the page header is drawn, so the caption set here is the one that prints on
        // the page just started. PageNum is null until AddHeader has been called.
        Report->OnStartPage = [this](TReport*) {
            ++PageCounter;
            if (PageNum) PageNum->SetCaption(std::to_string(PageCounter));
        };
    }
    void TearDown() override {
        // Bands and controls are owned by the form and go with it. A dataset that is local to a
        // test has already been destroyed by now, while those of MasterDetailTest are members and
        // still exist.
        Form->Free();
        SetPrinterQueueSource(Saved);
        Printer().Refresh();
        Printer().SetOrientation(poPortrait);
    }

    // The form owns the band but the report is its parent, and the parent decides which report
    // prints it. Width is left out because it follows the page.
    TReportBand* AddBand(TReportBandType Type, int Height) {
        TReportBand* b = NewComponent<TReportBand>(Form, Type);
        b->SetReport(Report);
        b->SetHeight(Height);
        return b;
    }
    TReportLabel* AddLabel(TReportBand* Band, const std::string& Caption, int Left, int Top) {
        TReportLabel* l = NewComponent<TReportLabel>(Form);
        l->SetParent(Band);
        l->SetCaption(Caption);
        l->SetLeft(Left);
        l->SetTop(Top);
        return l;
    }
    // The size is fixed at the given width and 16 pixels of height, since alignment and word wrap
    // need a width that does not follow the text. The text stands at the top of the band unless
    // the caller moves it.
    TReportDBText* AddText(TReportBand* Band, TDataSet* Data, const std::string& Field, int Left, int Width) {
        TReportDBText* t = NewComponent<TReportDBText>(Form);
        t->SetParent(Band);
        t->SetDataSet(Data);
        t->DataField = Field;
        t->SetAutoSize(false);
        t->SetBounds(Left, 0, Width, 16);
        return t;
    }
    // The page header of every test: the title, "Page" and the page number kept by the form.
    TReportBand* AddHeader() {
        // The height of 30 is part of many expected positions: the first band below the header
        // begins at Margin + 30, which is 68. The captions make the first four words of a page
        // "Catalog", "Listing", "Page" and the number.
        TReportBand* h = AddBand(rbPageHeader, 30);
        AddLabel(h, "Catalog Listing", 0, 4);
        AddLabel(h, "Page", 300, 4);
        PageNum = AddLabel(h, "0", 340, 4);
        return h;
    }

    int Pages() { return std::stoi(Info("Pages")); }
    // Takes the value from a line such as "Pages:     3" by skipping the blanks after the colon
    // and stopping at the line's end. A field that is not listed gives "0", so Pages() still has a
    // number to convert.
    std::string Info(const std::string& Field) {
        std::string out = ShellOutput("pdfinfo '" + Pdf + "'");
        size_t at = out.find(Field + ":");
        if (at == std::string::npos) return "0";
        size_t start = out.find_first_not_of(' ', at + Field.size() + 1);
        return out.substr(start, out.find('\n', start) - start);
    }
    // The same number as first and last page limits the output to one page, and the closing dash
    // sends it to standard output.
    std::string PageText(int Page) {
        return ShellOutput("pdftotext -layout -f " + std::to_string(Page) + " -l " + std::to_string(Page) +
                           " '" + Pdf + "' -");
    }
    // The words of each page with their boxes.
    std::vector<std::vector<TWord>> Words() {
        // The expression matches either the start of a page or a whole word, in document order, so
        // each word belongs to the page opened last. Character entities in the text are left as
        // they are.
        std::string html = ShellOutput("pdftotext -bbox '" + Pdf + "' -");
        std::vector<std::vector<TWord>> pages;
        std::regex re(
            R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator();
             ++it) {
            const std::smatch& m = *it;
            if (m.str(0) == "<page ") {
                pages.emplace_back();
                continue;
            }
            // The tool reports points, 72 per inch; the factor turns them into page pixels, so 612
            // points become 816.
            const double k = 96.0 / 72.0;
            pages.back().push_back(TWord{m.str(5), std::stod(m.str(1)) * k, std::stod(m.str(2)) * k,
                                         std::stod(m.str(3)) * k, std::stod(m.str(4)) * k});
        }
        return pages;
    }
    // Matches the whole word, so "1" does not find "001" or "1,000", and returns the first match
    // or null. The pointer leads into the given vector, which must outlive it; the tests therefore
    // keep the result of Words() in a variable.
    static const TWord* Find(const std::vector<TWord>& Page, const std::string& Text) {
        for (const TWord& w : Page)
            if (w.Text == Text) return &w;
        return nullptr;
    }
    // Every word of every page in reading order of the document.
    std::vector<std::string> AllWords() {
        std::vector<std::string> all;
        for (auto& page : Words())
            for (auto& w : page) all.push_back(w.Text);
        return all;
    }
    // At 96 dots per inch one image pixel is one page pixel, so band positions can be used as
    // image coordinates directly. With -singlefile the tool adds just ".png" to the name, without
    // a page number.
    QImage Rendered(int Page) {
        std::string png = Env.Root() + "/page" + std::to_string(Page);
        EXPECT_EQ(RunShell("pdftoppm -r 96 -png -singlefile -f " + std::to_string(Page) + " -l " +
                           std::to_string(Page) + " '" + Pdf + "' '" + png + "'"),
                  0);
        return QImage(QString::fromStdString(png + ".png")).convertToFormat(QImage::Format_RGB32);
    }
    // Packs red into the lowest byte and blue into the third, the order of a TColor, so the result
    // compares directly with colour constants.
    static uint32_t Rgb(const QImage& Image, int X, int Y) {
        QRgb q = Image.pixel(X, Y);
        return static_cast<uint32_t>(qRed(q) | (qGreen(q) << 8) | (qBlue(q) << 16));
    }

    // N rows "Row 001" ... with a memo.
    void FillRows(TMemDataSet& Ds, int N) {
        // Size is the row number times 1000, so a test can recognise a row by it: 40000 is row 40.
        // With N = 0 the dataset is open but has no record.
        Ds.FieldDefs.Add("Name", ftString, 20);
        Ds.FieldDefs.Add("Size", ftInteger);
        Ds.FieldDefs.Add("Memo", ftMemo);
        Ds.Open();
        for (int i = 1; i <= N; ++i)
            Ds.AppendRecord({Variant("Row " + Pad3(i)), Variant(i * 1000), Variant("")});
        Ds.First();
    }

    TFormDriver Driver;
    platform::testsupport::ScopedUserEnv Env;
    std::string Pdf;
    TPrinterQueuesFunc Saved;
    TForm* Form = nullptr;
    TReport* Report = nullptr;
    TReportLabel* PageNum = nullptr;
    int PageCounter = 0;
    // 10 mm are 10 / 25.4 * 96 = 37.8 pixels, rounded to 38. It must agree with the margins given
    // in SetUp.
    const int Margin = 38;  // 10 mm in pixels
};

// On the Letter page of 816 by 1056 pixels, 1056 - 2 * 38 - 30 leaves 950 for details, or 47 rows
// of 20, so the hundred rows need several pages.
TEST_F(ReportTest, HeaderDetailAndSummaryOverAHundredRows) {
    TMemDataSet ds;
    FillRows(ds, 100);
    Report->SetDataSet(&ds);
    AddHeader();
    TReportBand* detail = AddBand(rbDetail, 20);
    AddText(detail, &ds, "Name", 0, 100);
    TReportDBText* size = AddText(detail, &ds, "Size", 120, 100);
    size->Mask = "###,###,##0";
    size->SetAlignment(taRightJustify);
    AddLabel(AddBand(rbSummary, 30), "Report Totals", 0, 8);
    // Leaves the cursor at the end on purpose: the rows can come out complete from 1 only if the
    // report goes back to the first record itself.
    ds.Last();

    Report->Print();
    int pages = Pages();
    ASSERT_GE(pages, 2);
    EXPECT_EQ(Report->PageCount(), pages);
    EXPECT_EQ(Info("Title"), "Report test");
    auto words = Words();
    ASSERT_EQ(static_cast<int>(words.size()), pages);
    std::vector<int> rows;
    for (int p = 1; p <= pages; ++p) {
        const auto& page = words[static_cast<size_t>(p - 1)];
        ASSERT_FALSE(page.empty());
        // The header at the top of every page, numbered by the form.
        EXPECT_EQ(page[0].Text, "Catalog") << p;
        EXPECT_NEAR(page[0].Top, Margin + 4, 3) << p;
        // The number can't be confused with a row, because rows are padded ("001") and sizes carry
        // a thousands separator ("1,000").
        const TWord* num = Find(page, std::to_string(p));
        ASSERT_TRUE(num) << p;
        EXPECT_NEAR(num->Left, Margin + 340, 2);
        // The equality checks both directions: the summary must be on the last page and must be
        // missing from the others.
        EXPECT_EQ(PageText(p).find("Report Totals") != std::string::npos, p == pages) << p;
        // "Row 001" reaches the PDF as two words, so the row number is the word after "Row".
        // Collecting them over all pages also shows lost, repeated or swapped rows.
        for (size_t i = 0; i + 1 < page.size(); ++i)
            if (page[i].Text == "Row") rows.push_back(std::stoi(page[i + 1].Text));
    }
    std::vector<int> expected;
    for (int i = 1; i <= 100; ++i) expected.push_back(i);
    EXPECT_EQ(rows, expected);
    // The summary after the last row; the masked size of row 100 right-aligned in its column.
    const auto& last = words.back();
    EXPECT_GT(Find(last, "Totals")->Top, Find(last, "100")->Top);
    const TWord* big = Find(last, "100,000");
    ASSERT_TRUE(big);
    // The column starts at 120 and is 100 wide, so right-aligned text ends at 220 from the margin.
    EXPECT_NEAR(big->Right, Margin + 220, 2);
    EXPECT_TRUE(ds.Eof()) << "the report walks the dataset from its first record";
    ds.First();
    size->Mask = "##0.00%";
    // The percent sign is plain text in the mask; the value is not multiplied by 100.
    EXPECT_EQ(size->FieldText(), "1000.00%");
    size->Mask = "";
    EXPECT_EQ(size->FieldText(), "1000");

    // A second run numbers its pages from 1 again.
    Report->Print();
    // Index 3 is the word after "Catalog", "Listing" and "Page".
    EXPECT_EQ(Words()[0][3].Text, "1");
}

TEST_F(ReportTest, AWrappedMemoGrowsItsBandAndContinuesOnTheNextPage) {
    TMemDataSet ds;
    ds.FieldDefs.Add("Name", ftString, 20);
    ds.FieldDefs.Add("Memo", ftMemo);
    ds.Open();
    // Five lines: two paragraphs, the second wrapping into four lines of the column's width.
    ds.AppendRecord(
        {Variant("First"), Variant("alpha\r\nbeta gamma delta epsilon zeta eta theta iota kappa")});
    std::string longMemo;
    // The break goes before each line except the first, so the memo has exactly 90 lines and no
    // empty one at its end. That is more than one page holds.
    for (int i = 1; i <= 90; ++i) longMemo += (i > 1 ? "\r\n" : "") + std::string("Line ") + Pad3(i);
    ds.AppendRecord({Variant("Second"), Variant(longMemo)});
    ds.AppendRecord({Variant("Third"), Variant("")});
    ds.First();
    Report->SetDataSet(&ds);
    AddHeader();
    TReportBand* detail = AddBand(rbDetail, 16);
    // Two texts share the same field and place, one of them disabled. If the disabled one printed
    // as well, "First" would appear twice on the page.
    TReportDBText* hidden = AddText(detail, &ds, "Name", 0, 80);
    hidden->SetEnabled(false);
    AddText(detail, &ds, "Name", 0, 80);  // in the disabled column's place
    TReportDBText* memo = AddText(detail, &ds, "Memo", 100, 90);
    memo->SetWordWrap(true);
    memo->SetAutoStretch(true);
    // The line height depends on the font in use, so the expected distances below are multiples of
    // it rather than fixed pixels.
    int lh = memo->LineHeight();
    // A colour set here stays on the band for the next record, so both cases are set; without the
    // white one the third record would also be silver.
    detail->BeforePrint = [&](TReportBand* Band, bool&) {
        Band->SetColor(ds.FieldByName("Name")->AsString() == "Second" ? clSilver : clWhite);
    };

    // Measured before the run, for the first record on which the dataset stands: one line for
    // "alpha" and four for the wrapped paragraph.
    EXPECT_EQ(memo->LineCount(), 5);
    // The memo starts at the top of the band, so its five lines replace the designed height of 16
    // completely.
    EXPECT_EQ(detail->StretchHeight(), 5 * lh);

    Report->Print();
    auto words = Words();
    ASSERT_GE(words.size(), 2u);
    const auto& p1 = words[0];
    // The disabled text prints nothing and leaves no gap: the next one stands at its left.
    const TWord* first = Find(p1, "First");
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->Left, Margin, 2);
    EXPECT_EQ(std::count_if(p1.begin(), p1.end(), [](const TWord& w) { return w.Text == "First"; }), 1);
    // The second record's band begins five lines below the first.
    EXPECT_NEAR(Find(p1, "Second")->Top - first->Top, 5 * lh, 1.5);
    // "kappa" is on the fifth line, four line heights below the first.
    EXPECT_NEAR(Find(p1, "kappa")->Top - first->Top, 4 * lh, 1.5);
    // The long memo runs to the bottom of page 1 and on under the header of page 2, every line once.
    std::vector<int> lines;
    std::vector<int> pageOf;
    for (size_t p = 0; p < words.size(); ++p)
        for (size_t i = 0; i + 1 < words[p].size(); ++i)
            if (words[p][i].Text == "Line") {
                // Each memo line is the word "Line" followed by its number. The page is noted
                // beside it, so that the place of the break can be checked too.
                lines.push_back(std::stoi(words[p][i + 1].Text));
                pageOf.push_back(static_cast<int>(p) + 1);
            }
    ASSERT_EQ(lines.size(), 90u);
    for (int i = 0; i < 90; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)], i + 1);
    EXPECT_EQ(pageOf.front(), 1);
    EXPECT_EQ(pageOf.back(), 2);
    // Position in the list of the first line that landed on page 2; it serves the failure message
    // below.
    auto firstOn2 = std::find(pageOf.begin(), pageOf.end(), 2) - pageOf.begin();
    const TWord* cont = Find(words[1], "Line");
    ASSERT_TRUE(cont);
    EXPECT_NEAR(cont->Top, Margin + 30, 2) << "line " << firstOn2 + 1 << " under the header";
    // The continued part keeps the memo's left offset of 100 in the band.
    EXPECT_GT(cont->Left, Margin + 99);
    // Page 1 is filled to its bottom margin.
    double lowest = 0;
    for (const TWord& w : p1) lowest = std::max(lowest, w.Bottom);
    // The printable area ends at 1056 - 38 = 1018. Less than two line heights may stay empty above
    // that, and text may pass it by no more than a pixel of rounding.
    EXPECT_GT(lowest, 1056 - Margin - 2 * lh);
    EXPECT_LE(lowest, 1056 - Margin + 1);
    // The third record follows the memo's last line on page 2.
    EXPECT_NEAR(Find(words[1], "Third")->Top - Find(words[1], "090")->Top, lh, 1.5);
    // The long memo's band colour reaches to the bottom of page 1 and, on page 2, down to its last
    // line only.
    QImage page1 = Rendered(1), page2 = Rendered(2);
    // The sample column, 816 - 38 - 3 = 775, is inside the band but far right of the texts, which
    // end at 228 or before, so it shows nothing but the background. The next check looks at the
    // margin just below the band.
    EXPECT_EQ(Rgb(page1, 816 - Margin - 3, 1056 - Margin - 2), 0xC0C0C0u);
    EXPECT_EQ(Rgb(page1, 816 - Margin - 3, 1056 - Margin + 2), 0xFFFFFFu);
    EXPECT_EQ(Rgb(page2, 816 - Margin - 3, Margin + 30 + 2), 0xC0C0C0u);
    // Four pixels above the third record's text still belong to the silver band and four below its
    // top are already white, which places the boundary between the two bands.
    int third = static_cast<int>(Find(words[1], "Third")->Top);
    EXPECT_EQ(Rgb(page2, 816 - Margin - 3, third - 4), 0xC0C0C0u);
    EXPECT_EQ(Rgb(page2, 816 - Margin - 3, third + 4), 0xFFFFFFu);
}

// Volumes with 0, 2 and 40 entries: the volume's framed band, the file headings, the entries and
// a spacer after them.
class MasterDetailTest : public ReportTest {
protected:
    void SetUp() override {
        // The base must run first, because it creates the form and the report used below.
        ReportTest::SetUp();
        Volumes.FieldDefs.Add("Id", ftInteger);
        Volumes.FieldDefs.Add("Label", ftString, 20);
        Volumes.Open();
        Volumes.AppendRecord({Variant(1), Variant("VolumeA")});
        Volumes.AppendRecord({Variant(2), Variant("VolumeB")});
        Volumes.AppendRecord({Variant(3), Variant("VolumeC")});
        Files.FieldDefs.Add("VolId", ftInteger);
        Files.FieldDefs.Add("Name", ftString, 20);
        Files.Open();
        for (int i = 1; i <= 2; ++i) Files.AppendRecord({Variant(2), Variant("B" + Pad3(i))});
        for (int i = 1; i <= 40; ++i) Files.AppendRecord({Variant(3), Variant("C" + Pad3(i))});
        // The entries follow the current volume.
        Files.SetOnFilterRecordValue([this](TDataSet* D, bool& Accept) {
            Accept = D->FieldByName("VolId")->AsInteger() == Volumes.FieldByName("Id")->AsInteger();
        });
        Files.SetFilteredValue(true);
        Volumes.First();

        Report->SetDataSet(&Volumes);
        AddHeader();
        Volume = AddBand(rbDetail, 24);
        Volume->Frame.SetAll(true);
        Volume->Frame.Width = 2;
        // Moved 4 pixels down and right to stay clear of the frame, which is 2 pixels wide.
        AddText(Volume, &Volumes, "Label", 4, 100)->SetTop(4);
        TReportBand* headings = AddBand(rbGroupHeader, 20);
        AddLabel(headings, "FileName", 0, 2);
        TSubDetailBand* entries = NewComponent<TSubDetailBand>(Form);
        entries->SetReport(Report);
        entries->SetHeight(24);
        entries->SetDataSet(&Files);
        AddText(entries, &Files, "Name", 0, 100);
        TReportBand* spacer = AddBand(rbGroupFooter, 12);
        // Being on the report is not enough: these pointers tie the headings and the spacer to
        // this sub-detail band.
        entries->HeaderBand = headings;
        entries->FooterBand = spacer;
    }
    TMemDataSet Volumes, Files;
    TReportBand* Volume = nullptr;
};

TEST_F(MasterDetailTest, EachVolumePrintsItsBandHeadingsEntriesAndSpacer) {
    Report->Print();
    auto words = Words();
    ASSERT_GE(words.size(), 2u);
    std::vector<std::string> seq;
    // Keeps just the words that show the order. The digit test on the second character separates
    // entries such as "C001" from "Catalog" in the page header.
    for (auto& page : words)
        for (auto& w : page)
            if (w.Text.rfind("Volume", 0) == 0 || w.Text == "FileName" ||
                ((w.Text[0] == 'B' || w.Text[0] == 'C') && isdigit(static_cast<unsigned char>(w.Text[1]))))
                seq.push_back(w.Text);
    // VolumeA has no entries but still gets its headings, because PrintIfEmpty is on by default.
    std::vector<std::string> expected{"VolumeA", "FileName", "VolumeB", "FileName",
                                      "B001",    "B002",     "VolumeC", "FileName"};
    for (int i = 1; i <= 40; ++i) expected.push_back("C" + Pad3(i));
    EXPECT_EQ(seq, expected);
    const auto& p1 = words[0];
    // Heights: volume band 24 (text 4 down), headings 20, entries 24, spacer 12.
    EXPECT_NEAR(Find(p1, "VolumeB")->Top - Find(p1, "VolumeA")->Top, 24 + 20 + 12, 1.5);
    // From the top of entry B002: its band of 24, the spacer of 12, then the 4 pixels by which the
    // next label is set down.
    EXPECT_NEAR(Find(p1, "VolumeC")->Top - Find(p1, "B002")->Top, 24 + 12 + 4, 1.5);
    // The entries of the last volume cross the page break.
    EXPECT_TRUE(Find(p1, "C001"));
    // Before the last volume's entries the bands take 56 + 104 + 44 of the 950 pixels. The 746
    // left hold 31 entries of 24, so the others go to page 2.
    EXPECT_TRUE(Find(words[1], "C040"));
    EXPECT_FALSE(Find(words[1], "VolumeC"));

    // The volume band's frame: black on its edges, white inside.
    QImage page = Rendered(1);
    // The first volume's band covers rows 68 to 91, so its 2-pixel frame lies on rows 68 and 69 at
    // the top and 90 and 91 at the bottom. Row 92 is already the headings band.
    int top = Margin + 30, left = Margin;
    EXPECT_EQ(Rgb(page, left + 50, top), 0u);
    EXPECT_EQ(Rgb(page, left + 50, top + 1), 0u);
    EXPECT_EQ(Rgb(page, left + 50, top + 2), 0xFFFFFFu);
    EXPECT_EQ(Rgb(page, left + 50, top + 22), 0u);
    EXPECT_EQ(Rgb(page, left + 50, top + 23), 0u);
    EXPECT_EQ(Rgb(page, left, top + 12), 0u);
    EXPECT_EQ(Rgb(page, 816 - Margin - 1, top + 12), 0u);
    EXPECT_EQ(Rgb(page, left + 150, top + 12), 0xFFFFFFu);
    EXPECT_EQ(Rgb(page, left + 50, top + 24), 0xFFFFFFu);
}

TEST_F(MasterDetailTest, EntriesFollowTheirVolumeThroughAMasterLink) {
    // The entries know only the volume their master link last reported, as a detail table that
    // ranges itself on its master does; the report walks the volumes with their controls disabled.
    TDataSource volumeSource;
    volumeSource.SetDataSet(&Volumes);
    // Zero matches no volume, so entries can print only after the link has reported one.
    int followed = 0;
    TMasterDataLink link(&Files);
    link.OnMasterChange = [&](TObject*) { followed = Volumes.FieldByName("Id")->AsInteger(); };
    link.SetFieldNames("Id");
    link.SetDataSource(&volumeSource);
    // Replaces the fixture's filter, which reads the volume directly and would pass even if the
    // link reported nothing.
    Files.SetOnFilterRecordValue(
        [&](TDataSet* D, bool& Accept) { Accept = D->FieldByName("VolId")->AsInteger() == followed; });
    Report->Print();
    std::vector<std::string> seq;
    for (auto& page : Words())
        for (auto& w : page)
            if (w.Text.rfind("Volume", 0) == 0 || w.Text == "B001" || w.Text == "C001" || w.Text == "C040")
                seq.push_back(w.Text);
    EXPECT_EQ(seq, (std::vector<std::string>{"VolumeA", "VolumeB", "B001", "VolumeC", "C001", "C040"}));
    link.SetDataSource(nullptr);
}

TEST_F(MasterDetailTest, ForceNewPageStartsEveryVolumeOnANewPage) {
    Volume->ForceNewPage = true;
    Report->Print();
    auto words = Words();
    // The first two volumes need a page each. The third has 950 - 24 - 20 = 906 pixels for its
    // entries, enough for 37 of the 40, so the rest make a fourth page.
    ASSERT_GE(words.size(), 4u);
    for (int v = 0; v < 3; ++v) {
        const std::string label = std::string("Volume") + char('A' + v);
        const TWord* w = Find(words[static_cast<size_t>(v)], label);
        ASSERT_TRUE(w) << label;
        // The first volume must be on page 1: a forced break on a page that holds just its header
        // would push everything one page on.
        EXPECT_NEAR(w->Top, Margin + 30 + 4, 2) << label << " at the top of its page";
        for (size_t p = 0; p < words.size(); ++p)
            if (p != static_cast<size_t>(v)) {
                EXPECT_FALSE(Find(words[p], label));
            }
    }
    EXPECT_EQ(Find(words[0], "1")->Left, Find(words[3], "4")->Left);
}

TEST_F(ReportTest, ControlsMeasureTextsAndPrintInTheirBandsFont) {
    TMemDataSet ds;
    FillRows(ds, 2);
    Report->SetDataSet(&ds);
    // An index into the two queues of SetUp, here "Back Office"; its name is looked for in the
    // document's properties below.
    Report->PrinterIndex = 1;
    TReportBand* header = AddHeader();
    // A hidden auto-sizing label measures texts in the font the details print in.
    TReportBand* detail = AddBand(rbDetail, 20);
    TFont mono;
    mono.Name = "Courier New";
    mono.SetSize(10);
    detail->Font().Assign(mono);
    TReportLabel* test = AddLabel(header, "", 0, 0);
    test->SetVisible(false);
    test->SetFont(mono);
    test->SetCaption("0123456789");
    TBitmap bitmap;
    bitmap.SetSize(10, 10);
    bitmap.Canvas().Font.Assign(mono);
    // The label must measure like a canvas with the same font, since programs use such a label to
    // work out column widths.
    EXPECT_EQ(test->Width(), bitmap.Canvas().TextWidth("0123456789"));
    // A caption found nowhere else, so its absence from the page shows that the hidden label did
    // not print.
    test->SetCaption("NeverPrinted");
    TReportDBText* name = AddText(detail, &ds, "Name", 0, 100);
    EXPECT_EQ(name->Font().Name, "Courier New") << "the band's font";
    // System data: the page number and the date of printing.
    TReportBand* footer = AddBand(rbPageFooter, 20);
    TReportSysData* page = NewComponent<TReportSysData>(Form);
    page->SetParent(footer);
    page->Text = "Sheet ";
    TReportSysData* date = NewComponent<TReportSysData>(Form);
    date->SetParent(footer);
    date->SetLeft(200);
    date->Data = qrsDate;
    // The fixed clock makes the printed date predictable. SetClock hands back the former clock,
    // which is put back right after the run.
    TClockFunc clock = SetClock([] { return EncodeDate(2003, 1, 5) + EncodeTime(14, 30, 0, 0); });
    Report->Print();
    SetClock(clock);
    std::string text = PageText(1);
    EXPECT_EQ(text.find("NeverPrinted"), std::string::npos);
    EXPECT_NE(text.find("Sheet 1"), std::string::npos);
    // The expected text is built with DateToStr instead of being written out, so the check holds
    // for whatever date format is set.
    EXPECT_NE(text.find(DateToStr(EncodeDate(2003, 1, 5))), std::string::npos) << text;
    EXPECT_NE(ShellOutput("pdffonts '" + Pdf + "'").find("Mono"), std::string::npos);
    EXPECT_EQ(Printer().PrinterIndex(), 1);
    EXPECT_EQ(Info("Creator"), "Korvane (Back Office)");
}

TEST_F(ReportTest, AnErrorWhilePrintingLeavesNoDocumentAndNothingPrinting) {
    TMemDataSet ds;
    FillRows(ds, 50);
    Report->SetDataSet(&ds);
    AddHeader();
    TReportBand* detail = AddBand(rbDetail, 20);
    AddText(detail, &ds, "Name", 0, 100);
    // Landscape leaves 816 - 2 * 38 - 30 = 710 pixels, or 35 rows a page, so the error in row 40
    // comes when one page is already complete. It also shows that the printer's orientation is
    // restored after a failure.
    Report->Page().SetOrientation(poLandscape);
    detail->BeforePrint = [&](TReportBand*, bool&) {
        if (ds.FieldByName("Size")->AsInteger() == 40000) throw EInvalidOperation("Row 40 is damaged");
    };
    EXPECT_THROW(Report->Print(), EInvalidOperation);
    EXPECT_FALSE(Printer().Printing());
    EXPECT_FALSE(std::filesystem::exists(Pdf));
    EXPECT_EQ(Printer().Orientation(), poPortrait);
    // BeforePrint of the report may cancel the run: nothing is printed.
    detail->BeforePrint = nullptr;
    // Replaces the fixture's handler, so the page counter is not reset here; nothing prints, so it
    // doesn't matter.
    Report->BeforePrint = [](TReport*, bool& PrintReport) { PrintReport = false; };
    Report->Print();
    EXPECT_FALSE(std::filesystem::exists(Pdf));
}

TEST_F(ReportTest, TwoColumnsFillTheFirstColumnThenTheSecondWithAlternatingBackgrounds) {
    TMemDataSet ds;
    FillRows(ds, 120);
    Report->SetDataSet(&ds);
    Report->Page().SetColumns(2);
    TReportBand* header = AddHeader();
    TReportBand* detail = AddBand(rbDetail, 20);
    EXPECT_EQ(header->Width(), 816 - 2 * Margin);
    // The 740 printable pixels less the space of 10 make two columns of 365. The header spans the
    // full 740.
    EXPECT_EQ(detail->Width(), (816 - 2 * Margin - 10) / 2);
    AddText(detail, &ds, "Name", 2, 100)->SetTop(2);
    // Toggled at each detail band, not by its place on the page, so the pattern runs on across the
    // column break.
    bool grey = false;
    detail->BeforePrint = [&](TReportBand* Band, bool&) {
        grey = !grey;
        Band->SetColor(grey ? TColor(0xC0C0C0) : clWhite);
    };
    Report->Print();
    auto words = Words();
    ASSERT_GE(words.size(), 2u);
    const auto& p1 = words[0];
    // 950 / 20 is 47 whole rows a column, so row 48 opens the second column and row 95 the second
    // page.
    int perColumn = (1056 - 2 * Margin - 30) / 20;
    const TWord* r1 = Find(p1, "001");
    const TWord* rTop2 = Find(p1, Pad3(perColumn + 1));
    const TWord* rLast1 = Find(p1, Pad3(perColumn));
    ASSERT_TRUE(r1 && rTop2 && rLast1);
    EXPECT_NEAR(rTop2->Top, r1->Top, 1);
    EXPECT_GT(rTop2->Left, Margin + detail->Width());
    EXPECT_GT(rLast1->Top, rTop2->Top);
    EXPECT_TRUE(Find(words[1], Pad3(2 * perColumn + 1))) << "page 2 goes on where column 2 ended";

    QImage page = Rendered(1);
    // Both sample columns are 3 pixels inside the right edge of their band, at 400 and 775, clear
    // of the text.
    int x1 = Margin + detail->Width() - 3, x2 = Margin + detail->Width() + 10 + detail->Width() - 3;
    for (int row = 0; row < 4; ++row) {
        int y = Margin + 30 + row * 20 + 10;
        uint32_t want = row % 2 == 0 ? 0xC0C0C0u : 0xFFFFFFu;
        EXPECT_EQ(Rgb(page, x1, y), want) << "column 1 row " << row;
        // Column 2 begins with row perColumn + 1, whose colour follows on from the last of column 1.
        uint32_t want2 = (perColumn + row) % 2 == 0 ? 0xC0C0C0u : 0xFFFFFFu;
        EXPECT_EQ(Rgb(page, x2, y), want2) << "column 2 row " << row;
    }
    EXPECT_EQ(Rgb(page, Margin + detail->Width() + 5, Margin + 40), 0xFFFFFFu) << "the space between columns";
}

TEST_F(ReportTest, AnEmptyDatasetPrintsOnePageWithHeaderAndFooterOnlyWhenAsked) {
    TMemDataSet ds;
    FillRows(ds, 0);
    Report->SetDataSet(&ds);
    AddHeader();
    AddText(AddBand(rbDetail, 20), &ds, "Name", 0, 100);
    TReportBand* footer = AddBand(rbPageFooter, 20);
    TReportLabel* program = AddLabel(footer, "Korvane 1.0", 0, 2);
    // Centring needs a width larger than the text; with AutoSize on the label would shrink to its
    // caption.
    program->SetAutoSize(false);
    footer->BeforePrint = [&](TReportBand* Band, bool&) {
        program->SetWidth(Band->Width());
        program->SetAlignment(taCenter);
    };
    Report->Print();
    ASSERT_EQ(Pages(), 1);
    auto words = Words();
    EXPECT_TRUE(Find(words[0], "Catalog"));
    const TWord* k = Find(words[0], "Korvane");
    ASSERT_TRUE(k);
    // The printable area ends at 1018; the footer of 20 begins at 998 and its label 2 pixels
    // lower, at 1000.
    EXPECT_NEAR(k->Top, 1056 - Margin - 20 + 2, 2) << "the footer at the bottom of the page";
    // The caption splits into two words, so its middle is taken between the left of the first and
    // the right of the last. The band's middle is that of the page, 816 / 2.
    EXPECT_NEAR((k->Left + Find(words[0], "1.0")->Right) / 2, 408, 2) << "centred in the band";

    // Without the options the one page, being both the first and the last, has neither.
    Report->Options = 0;
    Report->Print();
    ASSERT_EQ(Pages(), 1);
    EXPECT_EQ(Trim(PageText(1)), "");

    // The earlier runs left their file here; it has to go first, or its presence would hide that
    // the last run printed nothing.
    std::filesystem::remove(Pdf);
    Report->PrintIfEmpty = false;
    Report->Print();
    EXPECT_FALSE(std::filesystem::exists(Pdf));
}

TEST_F(ReportTest, LandscapeWidensTheBandsAndThePageNumberFollowsTheRightEdge) {
    TMemDataSet ds;
    FillRows(ds, 3);
    Report->SetDataSet(&ds);
    TReportBand* header = AddHeader();
    AddText(AddBand(rbDetail, 20), &ds, "Name", 0, 100);
    // Set after the bands exist, to show that they take the new width of 1056 - 76 = 980 at once.
    Report->Page().SetOrientation(poLandscape);
    EXPECT_EQ(header->Width(), 1056 - 2 * Margin);
    // The page number right-aligned at the band's right edge, "Page" 3 pixels left of it.
    PageNum->SetAutoSize(false);
    PageNum->SetAlignment(taRightJustify);
    PageNum->SetWidth(40);
    PageNum->SetLeft(header->Width() - PageNum->Width());
    // Controls(1) is the "Page" label, the second one added by AddHeader. It is placed from the
    // number's new left edge, so the number has to be moved first.
    header->Controls(1)->SetLeft(PageNum->Left() - 3 - header->Controls(1)->Width());
    Report->Print();
    // The size is in points: 11 by 8.5 inches are 792 by 612.
    EXPECT_EQ(Info("Page size").substr(0, 9), "792 x 612");
    auto words = Words();
    const TWord* num = Find(words[0], "1");
    ASSERT_TRUE(num);
    EXPECT_NEAR(num->Right, 1056 - Margin, 2);
    // Right of 816 lies outside a portrait page, so the header really uses the added width.
    EXPECT_GT(Find(words[0], "Page")->Left, 816);
    EXPECT_EQ(Printer().Orientation(), poPortrait) << "the printer's own orientation is given back";
}

TEST_F(ReportTest, ThePreviewZoomsFromTheWholePageToRealSizeAndDrawsSmoothly) {
    TMemDataSet ds;
    FillRows(ds, 30);
    Report->SetDataSet(&ds);
    AddHeader();
    TReportBand* detail = AddBand(rbDetail, 20);
    AddText(detail, &ds, "Name", 0, 100);
    // Must be queued before Preview(), which is modal and returns only when the window closes. The
    // steps inside run while the window is open, and a failing ASSERT leaves just this function,
    // not the test.
    Driver.AnswerWith([&](TCustomForm& F) {
        auto* preview = dynamic_cast<TReportPreviewForm*>(&F);
        ASSERT_TRUE(preview);
        Driver.RunPending();
        const TPagePicture& page = preview->Pages()[0];
        // Converts the page's width from its recorded resolution to the screen's: 816 at 96 per
        // inch become 1020 on a screen of 120.
        const int realWidth = page.Width() * Screen->PixelsPerInch() / page.Resolution();
        // At first the whole page fills the window's height or width.
        EXPECT_EQ(preview->Zoom(), 0);
        EXPECT_EQ(preview->ZoomLabel->Caption(), "Whole Page");
        TRect r = preview->PageView->PageRect();
        // The tighter direction decides the scale, so one of the two sizes fills the view less 16
        // pixels; which one depends on the window's shape.
        EXPECT_TRUE(r.Height() == preview->PageView->ClientHeight() - 16 ||
                    r.Width() == preview->PageView->ClientWidth() - 16);
        // Smoothed: the small print shows grey edges, not only black on white.
        int grey = 0;
        // The upper left part of the page is where the header and the first rows stand. A pixel
        // counts when it is neither white nor black and its two lowest colour bytes are equal.
        for (int y = r.Top; y < r.Top + r.Height() / 3; ++y)
            for (int x = r.Left; x < r.Left + r.Width() / 2; ++x) {
                const uint32_t c = Driver.PixelAt(*preview->PageView, x, y);
                grey += c != 0x00FFFFFFu && c != 0 && (c & 0xFF) == ((c >> 8) & 0xFF);
            }
        EXPECT_GT(grey, 20) << "the page is drawn without smoothing";
        // 100 %: the page at its real size, scrolling in the view.
        Driver.Click(*preview->ActualBtn);
        EXPECT_EQ(preview->Zoom(), 100);
        EXPECT_EQ(preview->ZoomLabel->Caption(), "100 %");
        EXPECT_FALSE(preview->ActualBtn->Enabled());
        r = preview->PageView->PageRect();
        EXPECT_EQ(r.Width(), realWidth);
        EXPECT_GE(preview->PageView->Height(), r.Height() + 16);
        EXPECT_NE(GetWindowLong(preview->View->Handle(), GWL_STYLE) & WS_VSCROLL, 0u) << "no way to the foot";
        // The steps up and down, and back to the whole page.
        Driver.Click(*preview->ZoomInBtn);
        EXPECT_EQ(preview->Zoom(), 125);
        Driver.Click(*preview->ZoomOutBtn);
        Driver.Click(*preview->ZoomOutBtn);
        // Two steps down from 125 pass 100 and end at 75.
        EXPECT_EQ(preview->Zoom(), 75);
        EXPECT_EQ(preview->PageView->PageRect().Width(), realWidth * 75 / 100);
        Driver.Click(*preview->FitBtn);
        EXPECT_EQ(preview->Zoom(), 0);
        EXPECT_FALSE(preview->FitBtn->Enabled());
        EXPECT_EQ(preview->PageView->Width(), preview->View->ClientWidth());
        EXPECT_TRUE(Driver.Grab(*preview, std::string(KORVANE_BUILD_DIR) + "/report-preview-zoom.png"));
        Driver.Click(*preview->CloseBtn);
    });
    Report->Preview();
    // Shows that the window did open and the queued checks ran; without it, a preview that never
    // appeared would pass.
    EXPECT_EQ(Driver.PendingAnswers(), 0u);
}

TEST_F(ReportTest, ThePreviewShowsThePagesAndPrintsThem) {
    TMemDataSet ds;
    FillRows(ds, 100);
    Report->SetDataSet(&ds);
    AddHeader();
    TReportBand* detail = AddBand(rbDetail, 20);
    AddText(detail, &ds, "Name", 0, 100);
    TReportShape* line = NewComponent<TReportShape>(Form);
    line->SetParent(detail);
    line->Shape = qrsHorLine;
    line->SetBounds(0, 18, 300, 2);
    std::string grab = std::string(KORVANE_BUILD_DIR) + "/report-preview.png";
    int pages = 0;
    Driver.AnswerWith([&](TCustomForm& F) {
        auto* preview = dynamic_cast<TReportPreviewForm*>(&F);
        ASSERT_TRUE(preview);
        // Copied out because the form and its pages are needed again in the checks after the
        // window has closed.
        pages = preview->Pages().Count();
        EXPECT_EQ(preview->WindowState(), wsMaximized);
        EXPECT_EQ(preview->PageLabel->Caption(), "Page 1 of " + std::to_string(pages));
        EXPECT_FALSE(preview->PriorBtn->Enabled());
        Driver.RunPending();
        EXPECT_TRUE(Driver.Grab(*preview, grab));
        // The page shown: white paper with the first row's line across it.
        EXPECT_EQ(Driver.PixelAt(*preview->PageView, 2, 2), ColorToRGB(clGray));
        Driver.Click(*preview->LastBtn);
        EXPECT_EQ(preview->PageShown(), pages);
        EXPECT_EQ(preview->PageLabel->Caption(),
                  "Page " + std::to_string(pages) + " of " + std::to_string(pages));
        EXPECT_FALSE(preview->NextBtn->Enabled());
        Driver.Click(*preview->PriorBtn);
        EXPECT_EQ(preview->PageShown(), pages - 1);
        Driver.Click(*preview->FirstBtn);
        EXPECT_EQ(preview->PageShown(), 1);
        // Printing from the preview runs the report a second time, now to the PDF, so the page
        // count and numbering are checked again after the window closes.
        Driver.Click(*preview->PrintBtn);
        Driver.Click(*preview->CloseBtn);
    });
    Report->Preview();
    EXPECT_EQ(Driver.PendingAnswers(), 0u);
    // Checked here because the steps between pages above mean something only with more than one
    // page.
    ASSERT_GT(pages, 1);
    ASSERT_TRUE(std::filesystem::exists(Pdf)) << "printed from the preview";
    EXPECT_EQ(Pages(), pages);
    auto words = Words();
    for (int p = 1; p <= pages; ++p)
        EXPECT_TRUE(Find(words[static_cast<size_t>(p - 1)], std::to_string(p))) << p;
    QImage shot(QString::fromStdString(grab));
    ASSERT_FALSE(shot.isNull());
}

}  // namespace
}  // namespace framework
