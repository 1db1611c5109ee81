// The volume summary on paper, printed to a PDF file and read back with word positions: a block
// per volume with its entries, the totals only when shown, a page per volume on request, chosen
// columns without gaps, file columns measured over the whole catalog, and a cancelled measurement.

#include "reports/volsummary/VolSummaryPrinter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "catalog/ProgressForm.h"
#include "dbsql/components/DbTable.h"
#include "framework/print/Printers.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Menus.h"
#include "framework/stdctrls/RadioButton.h"
#include "reports/output/ReportOutputForms.h"
#include "reports/testsupport/PrintedPdf.h"
#include "reports/testsupport/VolSummaryFixture.h"

namespace reports {
namespace {

using namespace framework;

// Clicks the volume summary window's Print button against a fixture catalog and checks the PDF it
// leaves, read back through the pdftotext and pdfinfo command line tools. Printing goes to one
// fixed path: PrintWith deletes the old file, registers an answer for the printer dialog and
// clicks, after which PdfText, Pages and Words read the result. Word positions let the tests check
// order, alignment and column starts as well as the presence of text. The totals layout is checked
// on a freshly created form, without printing.
std::string VolPdfCommand(const std::string& Command) {
    std::string out;
    // pclose is the deleter, so the pipe is closed even if appending throws. A failed popen gives
    // a null pointer, which the loop tests, and the result is then an empty string. The exit
    // status is dropped, so a command that fails looks like one that printed nothing.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(Command.c_str(), "r"), pclose);
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

// A printed word: its page (from 1), its left edge and top in points.
struct TVolWord {
    int Page;
    double X, Y;
    std::string Text;
};

// Brace lists fill these in order, so {false, true, true} means portrait, a page per volume and
// whole comments, while {} keeps the defaults below.
struct TVolPrintChoice {
    bool Landscape = true;
    bool NewPage = false;
    bool FullComment = false;
};

class VolSummaryPrintTest : public testsupport::VolSummaryTest {
protected:
    void SetUp() override {
        VolSummaryTest::SetUp();
        Pdf = Env.Root() + "/vsfc.pdf";
        Env.Set("KORVANE_PRINT_TO", Pdf);
        // One fixed queue replaces the machine's own printers, so the result does not depend on
        // where the test runs. The source that was set before comes back from the call and is kept
        // for TearDown.
        Saved = SetPrinterQueueSource([](std::string& Default) {
            Default = "Office Laser";
            return std::vector<std::string>{"Office Laser"};
        });
        // The queues have to be read again after the source changes, here and in TearDown.
        Printer().Refresh();
        Printer().SetPrinterIndex(-1);
    }
    void TearDown() override {
        VolSummaryTest::TearDown();
        SetPrinterQueueSource(Saved);
        Printer().Refresh();
        // The orientation belongs to the shared printer, so a landscape print here would carry
        // over into later tests.
        Printer().SetOrientation(poPortrait);
    }
    void PrintWith(TVolSummaryFileContentsScreenForm& F, const TVolPrintChoice& C) {
        // Without this, a PDF from an earlier print in the same test would pass for the result of
        // this one. The cancel test relies on it when it expects no file.
        std::filesystem::remove(Pdf);
        // The answer is registered before the click because the dialog opens inside PrintBtnClick.
        // The choice is captured by value, since the caller often passes a temporary.
        Driver.AnswerWith([C](TCustomForm& Form) {
            auto& d = dynamic_cast<TGetPrintedReportSpecForm&>(Form);
            (C.Landscape ? d.Landscape : d.Portrait)->SetChecked(true);
            (C.FullComment ? d.MultiLine : d.SingleLine)->SetChecked(true);
            d.StartEachDiskOnNewPage->SetChecked(C.NewPage);
            // With the preview off, the click takes the Print branch, which is the one that writes
            // the file.
            d.PreviewOnScreenFirst->SetChecked(false);
            d.SetModalResult(mrOk);
        });
        F.PrintBtnClick();
    }
    std::string PdfText() { return VolPdfCommand("pdftotext -layout '" + Pdf + "' - 2>/dev/null"); }
    // The leading "0" keeps stoi from throwing when there is no output: "3" becomes "03" and gives
    // 3, an empty answer gives 0.
    int Pages() { return std::stoi("0" + VolPdfCommand("pdfinfo '" + Pdf + "' | sed -n 's/^Pages: *//p'")); }
    std::vector<TVolWord> Words() {
        std::vector<TVolWord> words;
        const std::string html = VolPdfCommand("pdftotext -bbox '" + Pdf + "' - 2>/dev/null");
        // The custom delimiter is needed because the pattern itself contains a closing parenthesis
        // followed by a quote, which would end a plain raw string.
        const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
        int page = 0;
        size_t at = 0;
        for (;;) {
            const size_t nextPage = html.find("<page ", at);
            const size_t nextWord = html.find("<word ", at);
            if (nextWord == std::string::npos) break;
            // Whichever tag comes first is handled first. A page tag before the next word raises
            // the page number, so pages without words are still counted when a later page has
            // some.
            if (nextPage != std::string::npos && nextPage < nextWord) {
                ++page;
                at = nextPage + 1;
                continue;
            }
            std::smatch m;
            // The match results point into this string, so it must be a named variable that
            // outlives them. Entities such as &amp; stay undecoded in the word's text.
            const std::string line = html.substr(nextWord, html.find('\n', nextWord) - nextWord);
            if (std::regex_search(line, m, word))
                words.push_back({page, std::stod(m[1]), std::stod(m[2]), m[3]});
            at = nextWord + 1;
        }
        return words;
    }
    // Page 0 searches every page. The result points into Words and dies with that vector or when
    // it is reassigned; it is null when nothing matches.
    static const TVolWord* Find(const std::vector<TVolWord>& Words, const std::string& Text, int Page = 0) {
        for (const TVolWord& w : Words)
            if (w.Text == Text && (Page == 0 || w.Page == Page)) return &w;
        return nullptr;
    }
    std::string Pdf;
    TPrinterQueuesFunc Saved;
};

TEST_F(VolSummaryPrintTest, EachVolumeWithItsEntriesThenTheTotals) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    PrintWith(*f, {});
    const std::string text = PdfText();
    ASSERT_FALSE(text.empty());
    // 792 x 612 points is a letter sheet on its side: 11 by 8.5 inches at 72 points each.
    EXPECT_NE(VolPdfCommand("pdfinfo '" + Pdf + "' | grep 'Page size'").find("792 x 612"), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, std::regex("Volume Summary / File Contents +Page +1\n")));
    // The volumes in label order, each followed by its file headings and entries; EMPTYVOL still
    // has its headings. (The entries' own volume label column lies further right.)
    const auto words = Words();
    const TVolWord* first = Find(words, "BACKUP01");
    ASSERT_TRUE(first);
    std::vector<std::string> order;
    for (const TVolWord& w : words) {
        // A label counts as a volume heading only when it starts less than 5 points right of where
        // BACKUP01 first appears; the same label repeated in an entry's column lies further right
        // and is left out.
        const bool label = w.Text == "BACKUP01" || w.Text == "EMPTYVOL" || w.Text == "LETTERS";
        if ((label && w.X < first->X + 5) || w.Text == "FileName" || w.Text == "Report" ||
            w.Text.find(".TXT") != std::string::npos || w.Text == "A.DAT")
            order.push_back(w.Text);
    }
    const std::vector<std::string> expected{"BACKUP01", "FileName", "A.DAT",   "README.TXT",
                                            "EMPTYVOL", "FileName", "LETTERS", "FileName",
                                            "X.TXT",    "Y.TXT",    "Report"};
    EXPECT_EQ(order, expected);
    // The chosen volume headings, values with their pictures, the first comment line only.
    for (const char* s :
         {"Catalog Volume ID", "Last Cataloged", "Slack%", "Files In Arcs", "6,000,000,000", "12.50%",
          "Weekly backup", "Weekly copy", "Documents", "OLD.ZIP", "Report Totals", "6,001,050,000"})
        EXPECT_NE(text.find(s), std::string::npos) << s;
    // These belong to columns that are off by default or to the later lines of a comment, so
    // finding one means an unchosen column or a whole comment was printed.
    for (const char* s : {"Actual Volume ID", "Serial Number", "Cluster Size", "Time Modified",
                          "Category Code", "Second line", "1A2B-3C4D"})
        EXPECT_EQ(text.find(s), std::string::npos) << s;
    VolPdfCommand("pdftoppm -r 60 -png -f 1 -l 1 '" + Pdf + "' '" + std::string(KORVANE_BUILD_DIR) +
                  "/VolSummaryPrinted'");
}

// The framed totals under "Report Totals": six boxes 150 wide, 154 apart from 8 pixels in, each
// an italic heading over its bold value.
TEST_F(VolSummaryPrintTest, TheTotalsBlockKeepsItsLayout) {
    auto* p = TCustomForm::Create<TVolSummaryPrintForm>(Application);
    const std::vector<std::string> layout = testsupport::PrintedBandLayout(*p->SummaryBand);
    // Read before Free, because the band goes away with its form.
    const int height = p->SummaryBand->Height();
    p->Free();
    const std::vector<std::string> expected = {
        "Report Totals 8,4 122x21 Arial 14 style 1 align 0 auto",
        "Total Disks 8,30 150x18 Arial 10 style 2 align 2",
        "=TotDisks 8,50 150x18 Arial 10 style 1 align 2",
        "Total Files 162,30 150x18 Arial 10 style 2 align 2",
        "=TotFiles 162,50 150x18 Arial 10 style 1 align 2",
        "Total Space 316,30 150x18 Arial 10 style 2 align 2",
        "=TotSpace 316,50 150x18 Arial 10 style 1 align 2",
        "Total Used 470,30 150x18 Arial 10 style 2 align 2",
        "=TotUsed 470,50 150x18 Arial 10 style 1 align 2",
        "Total Free 624,30 150x18 Arial 10 style 2 align 2",
        "=TotFree 624,50 150x18 Arial 10 style 1 align 2",
        "Slack % 778,30 150x18 Arial 10 style 2 align 2",
        "=Slack 778,50 150x18 Arial 10 style 1 align 2",
    };
    EXPECT_EQ(layout, expected);
    // The value row ends at 50 + 18 = 68, which leaves 6 units above the frame's lower edge.
    EXPECT_EQ(height, 74);
}

TEST_F(VolSummaryPrintTest, TotalsNewPagesAndFullComments) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    // Totals are shown by default, as the first test proves, so one click hides them.
    f->ShowTotals1->Click();
    PrintWith(*f, {false, true, true});
    const std::string text = PdfText();
    EXPECT_EQ(text.find("Report Totals"), std::string::npos);
    EXPECT_NE(VolPdfCommand("pdfinfo '" + Pdf + "' | grep 'Page size'").find("612 x 792"), std::string::npos);
    // Three volumes on three pages: the forced page break adds no blank page before the first
    // volume.
    ASSERT_EQ(Pages(), 3);
    const auto words = Words();
    for (auto [page, label] : {std::pair{1, "BACKUP01"}, std::pair{2, "EMPTYVOL"}, std::pair{3, "LETTERS"}})
        EXPECT_TRUE(Find(words, label, page)) << label;
    // The whole comment, on lines of its own in a taller band.
    const TVolWord* second = Find(words, "Second", 1);
    const TVolWord* weekly = Find(words, "Weekly", 1);
    ASSERT_TRUE(second && weekly);
    // Y grows downwards, so the second comment line must have the larger value.
    EXPECT_GT(second->Y, weekly->Y);
    EXPECT_NEAR(second->X, weekly->X, 0.5);
    EXPECT_TRUE(Find(words, "Third", 1));
}

TEST_F(VolSummaryPrintTest, ChosenColumnsCloseUpAndFileColumnsFitTheWholeCatalog) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    // Only the catalog volume label among the volume columns.
    for (size_t i = 1; i < kVolColumns; ++i)
        if (f->SummaryItems[i]->Checked) f->SummaryItems[i]->Click();
    // A page per volume puts BACKUP01 on page 1 and LETTERS on page 3, which the page arguments
    // below depend on.
    PrintWith(*f, {true, true, false});
    const std::string text = PdfText();
    for (const char* s : {"Drv", "Last Cataloged", "Disk Size", "12.50%", "Weekly backup"})
        EXPECT_EQ(text.find(s), std::string::npos) << s;
    auto words = Words();
    const TVolWord* heading = Find(words, "Catalog", 1);
    const TVolWord* value = Find(words, "BACKUP01", 1);
    ASSERT_TRUE(heading && value);
    EXPECT_NEAR(heading->X, value->X, 0.5);
    // The folder column starts at the same place on every page, past the catalog's longest file name.
    const TVolWord* folder1 = Find(words, "Folder", 1);
    const TVolWord* folder3 = Find(words, "Folder", 3);
    ASSERT_TRUE(folder1 && folder3);
    // Page 3 holds only short names such as X.TXT. An equal start on both pages shows that the
    // width was not measured page by page.
    EXPECT_NEAR(folder1->X, folder3->X, 0.5);
    const TVolWord* readme = Find(words, "README.TXT", 1);
    const TVolWord* x = Find(words, "X.TXT", 3);
    ASSERT_TRUE(readme && x);
    EXPECT_GT(folder3->X, x->X + 30);

    // Comment next to the label: it follows the label column directly.
    f->SummaryItems[kVolComment]->Click();
    PrintWith(*f, {});
    // Reassigning the vector invalidates every pointer found earlier, so heading is looked up
    // again.
    words = Words();
    const TVolWord* comment = Find(words, "Comment", 1);
    heading = Find(words, "Catalog", 1);
    ASSERT_TRUE(comment && heading);
    EXPECT_LT(comment->X - heading->X, 110);
}

TEST_F(VolSummaryPrintTest, ThePrinterDialogStartsFromTheLandscapePage) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    // The dialog is shared by every printed report; the last one printed in portrait.
    auto* last = TCustomForm::Create<TGetPrintedReportSpecForm>(Application);
    last->Portrait->SetChecked(true);
    last->Free();
    bool startedLandscape = false;
    // The answer leaves the orientation alone, so both the captured flag and the page size below
    // show what the dialog started with.
    Driver.AnswerWith([&startedLandscape](TCustomForm& Form) {
        auto& d = dynamic_cast<TGetPrintedReportSpecForm&>(Form);
        startedLandscape = d.Landscape->Checked() && !d.Portrait->Checked();
        d.PreviewOnScreenFirst->SetChecked(false);
        d.SetModalResult(mrOk);
    });
    f->PrintBtnClick();
    EXPECT_TRUE(startedLandscape);
    EXPECT_NE(VolPdfCommand("pdfinfo '" + Pdf + "' | grep 'Page size'").find("792 x 612"), std::string::npos);
}

TEST_F(VolSummaryPrintTest, CancelWhileMeasuringPrintsNothing) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    // The screen's cursor is parked on the last volume so that the check after the loop can tell
    // whether measuring moved it.
    f->SummaryTable->Last();
    // The first round cancels while volumes are measured. The second lets that pass finish and
    // cancels while entries are measured.
    for (dbsql::TDbTable* measured : {f->SummaryTable2, f->FileTable2}) {
        // Moving through the measured table fires this hook, which finds the progress window among
        // the components the screen owns and presses its Cancel.
        measured->AfterScroll = [f](TDataSet*) {
            for (int i = 0; i < f->ComponentCount(); ++i)
                if (auto* progress = dynamic_cast<catalog::TProgressForm*>(f->Components(i)))
                    progress->CancelPressed = true;
        };
        PrintWith(*f, {});
        measured->AfterScroll = nullptr;
        EXPECT_FALSE(std::filesystem::exists(Pdf)) << measured->Name();
        EXPECT_TRUE(f->Enabled());
        EXPECT_FALSE(measured->Active());
    }
    EXPECT_EQ(f->SummaryTable->FieldByName("CatalogVolumeLabel")->AsString(), "LETTERS");
    // Cancelling the printer dialog itself must also leave no file.
    Driver.AnswerWith([](TCustomForm& Form) { Form.SetModalResult(mrCancel); });
    f->PrintBtnClick();
    EXPECT_FALSE(std::filesystem::exists(Pdf));
}

}  // namespace
}  // namespace reports
