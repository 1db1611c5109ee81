// The disk summary on paper, printed to a PDF file and read back: the shown columns' headings
// only, one row per volume in the grid's order, the totals only when shown, the footer on every
// page, and a cancelled measurement printing nothing.

#include "reports/summary/SummaryReportPrinter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "catalog/ProgressForm.h"
#include "dbsql/components/DbQuery.h"
#include "framework/print/Printers.h"
#include "framework/reports/Reports.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/RadioButton.h"
#include "reports/output/ReportOutputForms.h"
#include "reports/testsupport/PrintedPdf.h"
#include "reports/testsupport/SummaryReportFixture.h"

namespace reports {
namespace {

using namespace framework;

// Stands in for the program's own footer, so the searches and the count of footers per page look
// for a text this test controls.
const char* const kSummaryTestFooter = "Korvane Summary Test 9.99";

using testsupport::PdfCommandOutput;

// Sends print jobs to a PDF in the test's own folder and reads it back with the command-line tools
// pdftotext, pdfinfo and pdftoppm. The footer text, the queue source and the printer's orientation
// live outside the fixture, so TearDown has to put each of them back for the next test.
class SummaryPrintTest : public testsupport::SummaryReportTest {
protected:
    void SetUp() override {
        // The base set-up runs before Env is used for the PDF's path and the print variable.
        SummaryReportTest::SetUp();
        PrintedFooterText = kSummaryTestFooter;
        Pdf = Env.Root() + "/summary.pdf";
        Env.Set("KORVANE_PRINT_TO", Pdf);
        // One made-up queue makes the run independent of the printers installed on the machine.
        // The former source is kept in Saved for TearDown.
        Saved = SetPrinterQueueSource([](std::string& Default) {
            Default = "Office Laser";
            return std::vector<std::string>{"Office Laser"};
        });
        Printer().Refresh();
        Printer().SetPrinterIndex(-1);
    }
    void TearDown() override {
        PrintedFooterText.clear();
        SummaryReportTest::TearDown();
        // The source goes back before Refresh, in the same order as in SetUp, so that the made-up
        // queue does not stay in the list.
        SetPrinterQueueSource(Saved);
        Printer().Refresh();
        // Several tests print in landscape, and the printer object is shared by all of them.
        Printer().SetOrientation(poPortrait);
    }
    void PrintWith(TSummaryReportScreenForm& F, bool MultiLine) {
        // The dialog is modal: its answer must be in place before PrintBtnClick, because that call
        // does not return until the dialog has closed. Preview is switched off so that the job
        // goes straight to the PDF.
        Driver.AnswerWith([MultiLine](TCustomForm& Form) {
            auto& d = dynamic_cast<TGetPrintedReportSpecForm&>(Form);
            d.Landscape->SetChecked(true);
            (MultiLine ? d.MultiLine : d.SingleLine)->SetChecked(true);
            d.PreviewOnScreenFirst->SetChecked(false);
            d.SetModalResult(mrOk);
        });
        F.PrintBtnClick();
    }
    // The -layout option keeps the words of a printed line on one line of text, which the searches
    // for whole headings and for the page number at a line's end rely on.
    std::string PdfText() { return PdfCommandOutput("pdftotext -layout '" + Pdf + "' - 2>/dev/null"); }
    std::string Pdf;
    TPrinterQueuesFunc Saved;
};

TEST_F(SummaryPrintTest, PrintsTheShownColumnsEveryVolumeInOrderAndTheTotals) {
    MakeThreeVolumes();
    TSummaryReportScreenForm* f = Built(DiskSummaryByFreeSpaceSpec());
    PrintWith(*f, false);
    const std::string text = PdfText();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("Disk Summary Report - All Disks Sorted By Descending Free Space"),
              std::string::npos);
    // The label and the number may be any number of spaces apart. The line end after the 1 keeps
    // page 10 or 12 from matching.
    EXPECT_TRUE(std::regex_search(text, std::regex("Page +1\n")));
    // These are the nine columns the ready-made spec gives a position. The printed heading is
    // "Slack%", without the space that the grid's heading has.
    for (const char* heading : {"Catalog Volume ID", "Drv", "Disk Size", "Space Used", "Free Space", "Slack%",
                                "Files On Disk", "Last Cataloged", "Comment"})
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
    // The other five of the fourteen items have no position in the spec, so their headings stay
    // disabled and must not reach the paper.
    for (const char* hidden :
         {"Actual Volume ID", "Serial Number", "First Cataloged", "Cluster Size", "Files In Arcs"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    // Each search starts where the row before was found, so a volume printed out of descending
    // free space order is not found. The second search proves that the name appears just once.
    size_t at = 0;
    for (const char* row : {"PHOTOS", "BACKUP01", "ARCHIVE2"}) {
        const size_t found = text.find(row, at);
        ASSERT_NE(found, std::string::npos) << row;
        EXPECT_EQ(text.find(row, found + 1), std::string::npos) << row;
        at = found;
    }
    EXPECT_NE(text.find("12.50%"), std::string::npos);
    EXPECT_NE(text.find("6,000,000,000"), std::string::npos);
    EXPECT_NE(text.find("Weekly backup"), std::string::npos);
    EXPECT_EQ(text.find("Second line"), std::string::npos) << "the first comment line only";
    EXPECT_NE(text.find("Report Totals"), std::string::npos);
    EXPECT_NE(text.find("6,001,050,000"), std::string::npos);
    EXPECT_NE(text.find("15.30"), std::string::npos);
    EXPECT_NE(text.find(kSummaryTestFooter), std::string::npos);
    const std::string pages = PdfCommandOutput("pdfinfo '" + Pdf + "' | grep 'Page size'");
    // Letter paper in points, 72 to the inch: 11 by 8.5 inches gives 792 x 612 when turned to
    // landscape.
    EXPECT_NE(pages.find("792 x 612"), std::string::npos) << pages;
    testsupport::ExpectPageNumberBesideItsLabel(Pdf);
    // A picture of the first page is left in the build folder for a person to look at; nothing is
    // asserted about it.
    PdfCommandOutput("pdftoppm -r 60 -png -f 1 -l 1 '" + Pdf + "' '" + std::string(KORVANE_BUILD_DIR) +
                     "/SummaryPrinted'");
}

TEST_F(SummaryPrintTest, AllColumnsChosenInPortraitPrintWithinTheMarginsUnderARuleThatEndsThere) {
    MakeThreeVolumes();
    // Every one of the fourteen columns: wider together than a portrait page. Offered landscape,
    // the user takes it; or declines, and the columns narrow, their headings taking two lines.
    TSummaryReportSpec spec = DiskSummaryByFreeSpaceSpec();
    // Item 1 takes position 1 and so on up to item 14 at position 14, so no column is left out.
    for (size_t i = 0; i < spec.ColumnPos.size(); ++i) spec.ColumnPos[i] = uint8_t(i + 1);
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "declined");
        TSummaryReportScreenForm* f = Built(spec);
        Driver.AnswerWith([](TCustomForm& Form) {
            auto& d = dynamic_cast<TGetPrintedReportSpecForm&>(Form);
            d.Portrait->SetChecked(true);
            d.SingleLine->SetChecked(true);
            d.PreviewOnScreenFirst->SetChecked(false);
            d.SetModalResult(mrOk);
        });
        // This answers the question about landscape, which comes after the printer dialog answered
        // just above.
        Driver.Answer(accept ? mrYes : mrNo);
        // Cleared on each pass, so that the count below covers this print alone: the printer
        // dialog first, then the landscape question at index 1.
        Driver.Shown.clear();
        f->PrintBtnClick();
        ASSERT_EQ(Driver.Shown.size(), 2u);
        EXPECT_NE(Driver.Shown[1].Text.find("Landscape Instead?"), std::string::npos);
        PdfCommandOutput(
            "pdftoppm -r 60 -png -f 1 -l 1 '" + Pdf + "' '" + std::string(KORVANE_BUILD_DIR) +
            (accept ? "/SummaryPrintedAllColumnsLandscape'" : "/SummaryPrintedAllColumnsPortrait'"));
        const std::string size = PdfCommandOutput("pdfinfo '" + Pdf + "' | grep 'Page size'");
        ASSERT_NE(size.find(accept ? "792 x 612" : "612 x 792"), std::string::npos) << size;
        // The margin of 9.906 mm is 9.906 / 25.4 * 72 = 28.08 points, which puts the right edge at
        // 763.92 in landscape and 583.92 in portrait.
        const double right = (accept ? 792.0 : 612.0) - 9.906 / 25.4 * 72.0;
        for (const testsupport::TPdfWord& w : testsupport::PdfWords(Pdf))
            EXPECT_LE(w.XMax, right + 0.5) << w.Text << " runs off the page";
        // The page at twice the printer's 96 pixels per inch (a one-pixel rule comes out solid), in
        // grey: the longest dark run across the top of the page is the rule under the headings.
        const std::string grey = Env.Root() + "/summary-grey";
        PdfCommandOutput("pdftoppm -r 192 -gray -singlefile -f 1 -l 1 '" + Pdf + "' '" + grey +
                         "' 2>/dev/null");
        std::ifstream in(grey + ".pgm", std::ios::binary);
        std::string magic;
        int width = 0, height = 0, maxValue = 0;
        in >> magic >> width >> height >> maxValue;
        // In a binary PGM one whitespace character separates the header from the pixels. Formatted
        // reading leaves it in the stream, and without this the whole picture would be shifted by
        // a byte.
        in.get();
        ASSERT_EQ(magic, "P5");
        std::vector<unsigned char> pixels(size_t(width) * size_t(height));
        in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
        int ruleEnd = 0, longest = 0;
        // At 192 pixels per inch, 400 rows are a little over the top two inches, enough to hold
        // the headings and their rule.
        for (int y = 0; y < std::min(height, 400); ++y) {
            int run = 0;
            for (int x = 0; x < width; ++x) {
                // A lighter pixel resets the run to zero. As ruleEnd moves with every new longest
                // run, it ends on the last pixel of the longest one.
                run = pixels[size_t(y) * size_t(width) + size_t(x)] < 160 ? run + 1 : 0;
                if (run > longest) {
                    longest = run;
                    ruleEnd = x;
                }
            }
        }
        // A landscape page is 2112 pixels wide here, so the run must exceed 1056 pixels; a stroke
        // of heading text cannot be that long.
        ASSERT_GT(longest, width / 2) << "no rule under the headings";
        // The margin converted from points to pixels: 583.92 * 192 / 72 is 1557 in portrait, with
        // two pixels allowed for rounding.
        EXPECT_LE(ruleEnd, int(right * 192 / 72) + 2) << "the rule runs past the right margin";
    }
}

// Figures at their widest keep a gap to the column before them, whichever columns are shown.
TEST_F(SummaryPrintTest, ColumnsKeepAGapBesideFiguresAtTheirWidest) {
    MakeThreeVolumes();
    {
        auto sum = Table("CAT1_SUM");
        sum->Open();
        // The row is changed in the catalog's summary table before the report is built, so both
        // the totals pass and the query read the wide figures.
        ASSERT_TRUE(sum->FindKey({Variant(std::string("PHOTOS"))}));
        sum->Edit();
        sum->FieldByName("FilesOnDisk")->SetAsInteger(490014);
        sum->FieldByName("FilesInArchives")->SetAsInteger(1234567);
        // Size and used space are equal and free space is zero, so the slack is (size - 0 - used)
        // / size = 0 and prints as "0.00%", one of the figures looked for below.
        sum->FieldByName("DiskSize")->SetAsFloat(51445927936.0);
        sum->FieldByName("DiskUsed")->SetAsFloat(51445927936.0);
        sum->FieldByName("DiskFree")->SetAsFloat(0);
        sum->FieldByName("DiskClusterSize")->SetAsFloat(4294967296.0);
        sum->Post();
    }
    TSummaryReportSpec every = DiskSummaryByFreeSpaceSpec();
    for (size_t i = 0; i < every.ColumnPos.size(); ++i) every.ColumnPos[i] = uint8_t(i + 1);
    // The wide set squeezes the columns hardest; the report's own set puts different neighbours
    // side by side.
    for (const bool all : {true, false}) {
        SCOPED_TRACE(all ? "every column" : "the report's own columns");
        TSummaryReportScreenForm* f = Built(all ? every : DiskSummaryByFreeSpaceSpec());
        PrintWith(*f, false);
        const std::vector<testsupport::TPdfWord> words = testsupport::PdfWords(Pdf);
        double y = -1;
        for (const auto& w : words)
            if (w.Text == "PHOTOS") y = w.YMin;
        ASSERT_GE(y, 0);
        std::vector<testsupport::TPdfWord> row;
        // Words whose tops lie within two points of the volume's name belong to its line, which
        // allows for small differences in how each text is placed.
        for (const auto& w : words)
            if (std::abs(w.YMin - y) < 2) row.push_back(w);
        // The gap check compares neighbours, so the words must run from left to right whatever
        // order the PDF lists them in.
        std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.XMin < b.XMin; });
        std::string line;
        for (const auto& w : row) line += w.Text + " ";
        for (const char* figure : {"490,014", "51,445,927,936", "0.00%"})
            EXPECT_NE(line.find(figure), std::string::npos) << figure << " in " << line;
        // Wider than a space of the font at its size: the figures never read as one.
        for (size_t i = 1; i < row.size(); ++i)
            EXPECT_GE(row[i].XMin - row[i - 1].XMax, 5.0)
                << row[i - 1].Text << " | " << row[i].Text << " in " << line;
        PdfCommandOutput("pdftoppm -r 96 -png -f 1 -l 1 '" + Pdf + "' '" + std::string(KORVANE_BUILD_DIR) +
                         (all ? "/SummaryWideFiguresAll'" : "/SummaryWideFigures'"));
    }
}

// The boxed totals under "Report Totals": six boxes 112 wide, 116 apart from the band's left edge,
// each an italic heading over its bold value.
TEST_F(SummaryPrintTest, TheTotalsBlockKeepsItsLayout) {
    // The form is created without a query or a print job, since its constructor alone places the
    // totals.
    auto* p = TCustomForm::Create<TSummaryReportPrinterForm>(Application);
    const std::vector<std::string> layout = testsupport::PrintedBandLayout(*p->SummaryBand);
    const int height = p->SummaryBand->Height();
    p->Free();
    // Each entry reads caption, left and top, size, font, style and alignment. The boxes start at
    // multiples of 116, so the sixth is at 5 * 116 = 580 and ends at 692.
    const std::vector<std::string> expected = {
        "Report Totals 0,4 122x21 Arial 14 style 1 align 0 auto",
        "Total Disks 0,30 112x18 Arial 10 style 2 align 2",
        "=TotDisks 0,50 112x18 Arial 10 style 1 align 2",
        "Total Files 116,30 112x18 Arial 10 style 2 align 2",
        "=TotFiles 116,50 112x18 Arial 10 style 1 align 2",
        "Total Space 232,30 112x18 Arial 10 style 2 align 2",
        "=TotSpace 232,50 112x18 Arial 10 style 1 align 2",
        "Total Used 348,30 112x18 Arial 10 style 2 align 2",
        "=TotUsed 348,50 112x18 Arial 10 style 1 align 2",
        "Total Free 464,30 112x18 Arial 10 style 2 align 2",
        "=TotFree 464,50 112x18 Arial 10 style 1 align 2",
        "Slack % 580,30 112x18 Arial 10 style 2 align 2",
        "=Slack 580,50 112x18 Arial 10 style 1 align 2",
    };
    EXPECT_EQ(layout, expected);
    EXPECT_EQ(height, 72);
}

TEST_F(SummaryPrintTest, LongReportsCarryTheFooterOnEveryPageAndTotalsFollowTheBox) {
    std::vector<testsupport::TSummaryVolume> volumes;
    std::string many;
    // The 120 lines go to the middle volume, which pushes the report over a page while its
    // neighbours keep one short line each.
    for (int line = 1; line <= 120; ++line) many += "repeated: line " + std::to_string(line) + " of many\r\n";
    for (int i = 0; i < 3; ++i)
        volumes.push_back({"VOL" + std::to_string(i),
                           {{"A.TXT", "a"}},
                           uint32_t(0x100 + i),
                           "",
                           i == 1 ? many : "A short comment"});
    MakeCatalog("LONG", volumes);
    TSummaryReportSpec spec;
    spec.ReportTitle = "Comments";
    // Items 1 and 14, the volume label and the comment, are the two columns shown; an item's index
    // is its number less one.
    spec.ColumnPos[0] = 1;
    spec.ColumnPos[13] = 2;
    spec.SortSpec[0] = {1, 1};
    TSummaryReportScreenForm* f = Built(spec);
    // PrintBtnClick copies this box to the totals band, so the heading of the totals must be
    // absent at the end.
    f->ShowTotals->SetChecked(false);
    PrintWith(*f, true);
    const std::string text = PdfText();
    // The page count comes from the PDF itself and so does not depend on how many footers or page
    // numbers were printed.
    const int pages = std::stoi(PdfCommandOutput("pdfinfo '" + Pdf + "' | sed -n 's/^Pages: *//p'"));
    ASSERT_GT(pages, 1);
    size_t footers = 0;
    for (size_t at = text.find(kSummaryTestFooter); at != std::string::npos;
         at = text.find(kSummaryTestFooter, at + 1))
        ++footers;
    EXPECT_EQ(footers, size_t(pages));
    for (int n = 1; n <= pages; ++n)
        EXPECT_TRUE(std::regex_search(text, std::regex("Page +" + std::to_string(n) + "\n"))) << n;
    EXPECT_NE(text.find("repeated:"), std::string::npos);
    EXPECT_EQ(text.find("Report Totals"), std::string::npos);
}

TEST_F(SummaryPrintTest, CancelWhileMeasuringPrintsNothingAndRestoresTheWindow) {
    MakeThreeVolumes();
    TSummaryReportScreenForm* f = Built(DiskSummaryByVolumeSpec());
    // Moving off the first row makes the later check meaningful: a walk that left the cursor at
    // the start would be noticed.
    f->Query->Next();
    const std::string row = f->Query->FieldByName("CatalogVolumeLabel")->AsString();
    auto* p = TCustomForm::Create<TSummaryReportPrinterForm>(Application);
    // A layout in a large font: every shown heading gets at least its text's width.
    testsupport::UseLargeHeadingFont(*p->TestLabel, p->Headers);
    ASSERT_TRUE(f->LayOutPrintedColumns(*p, false));
    int shown = 0;
    for (TReportLabel* h : p->Headers) {
        if (!h->Enabled()) continue;
        ++shown;
        testsupport::ExpectHeadingWhole(*p->TestLabel, *h);
    }
    // Every heading starts disabled, and the layout enables the ones whose items have a position,
    // nine in this spec.
    EXPECT_EQ(shown, 9);
    EXPECT_EQ(f->Query->FieldByName("CatalogVolumeLabel")->AsString(), row);
    // The measuring walk scrolls the query, which gives the test a moment to press Cancel on the
    // progress window, found among the form's own components.
    f->Query->AfterScroll = [f](TDataSet*) {
        for (int i = 0; i < f->ComponentCount(); ++i)
            if (auto* progress = dynamic_cast<catalog::TProgressForm*>(f->Components(i)))
                progress->CancelPressed = true;
    };
    EXPECT_FALSE(f->LayOutPrintedColumns(*p, false));
    // The handler is removed so that later scrolling of the query no longer looks for a progress
    // window.
    f->Query->AfterScroll = nullptr;
    p->Free();
    EXPECT_TRUE(f->Enabled());
    EXPECT_EQ(f->Query->FieldByName("CatalogVolumeLabel")->AsString(), row);
    EXPECT_FALSE(std::filesystem::exists(Pdf));
    // A cancelled dialog prints nothing either.
    Driver.AnswerWith([](TCustomForm& Form) { Form.SetModalResult(mrCancel); });
    f->PrintBtnClick();
    EXPECT_FALSE(std::filesystem::exists(Pdf));
}

}  // namespace
}  // namespace reports
