// The file report on paper, printed to a PDF file and read back: title, page numbers, the shown
// columns' headings only, every row once in the window's order, the totals only when shown, the
// landscape page, and a cancelled measurement printing nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "catalog/ProgressForm.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlFileCombos.h"
#include "dbsql/components/DbQuery.h"
#include "framework/print/Printers.h"
#include "framework/print/testsupport/OutlineRun.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/RadioButton.h"
#include "platform/Registry.h"
#include "platform/testsupport/UserEnv.h"
#include "reports/filereport/FileReportPrinter.h"
#include "reports/filereport/FileReportScreenForm.h"
#include "reports/output/ReportOutputForms.h"
#include "reports/testsupport/FileReportFixture.h"
#include "reports/testsupport/PrintedPdf.h"

namespace reports {
namespace {

using namespace framework;

using testsupport::PdfCommandOutput;

class FileReportPrintTest : public testsupport::FileReportTest {
protected:
    void SetUp() override {
        FileReportTest::SetUp();
        Pdf = Env.Root() + "/report.pdf";
        Env.Set("KORVANE_PRINT_TO", Pdf);
        Saved = SetPrinterQueueSource([](std::string& Default) {
            Default = "Office Laser";
            return std::vector<std::string>{"Office Laser", "Back Office"};
        });
        Printer().Refresh();
        Printer().SetPrinterIndex(-1);
    }
    void TearDown() override {
        FileReportTest::TearDown();
        SetPrinterQueueSource(Saved);
        Printer().Refresh();
        Printer().SetOrientation(poPortrait);
    }
    TFileReportScreenForm* Built(const std::array<uint8_t, kReportItems>& Columns) {
        TFileReportScreenForm* f = NewReport();
        f->ReportTitle = "Printed Files";
        f->ColumnPos = Columns;
        f->SortSpec[0] = {1, 1};
        EXPECT_TRUE(f->CreateReport());
        f->Show();
        Driver.RunPending();
        return f;
    }
    void PrintWith(TFileReportScreenForm& F, bool Landscape) {
        Driver.AnswerWith([Landscape](TCustomForm& Form) {
            auto& d = dynamic_cast<TGetPrintedReportSpecForm&>(Form);
            EXPECT_FALSE(d.StartEachDiskOnNewPage->Visible() &&
                         d.StartEachDiskOnNewPage->Top() < d.Panel1->ClientHeight());
            (Landscape ? d.Landscape : d.Portrait)->SetChecked(true);
            d.SetModalResult(mrOk);
        });
        F.PrintBtnClick();
    }
    std::string PdfText() { return PdfCommandOutput("pdftotext -layout '" + Pdf + "' - 2>/dev/null"); }
    std::string Pdf;
    TPrinterQueuesFunc Saved;
};

// A printed row keeps its words whole at any resolution: the glyphs stand at their outlines'
// advances, not at advances rounded to the page's pixels (which put a gap after the "w" of "two").
// Drawn at 600 dots an inch, each word's glyphs (runs of columns with ink) are as wide as those of
// the same word drawn as one run at the outline advances, and the blank columns between them are
// those of that run, give or take a spread the whole word shares (the run fills the width the page
// measured it at).
TEST_F(FileReportPrintTest, PrintedWordsHaveNoGapsInside) {
    MakeCatalog("GAP", {{"A.TXT", "DUPDISK", "\\DUPS\\two\\", "", 3, testsupport::Day(2001, 5, 5),
                         testsupport::At(12, 0, 0), 32, "", ""},
                        {"WWW.TXT", "DUPDISK", "\\wow\\window\\", "", 3, testsupport::Day(2001, 5, 5),
                         testsupport::At(12, 0, 0), 32, "", ""}});
    catalog::CurrentCatalogName = "GAP";
    TFileReportScreenForm* f = Built({1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0});
    PrintWith(*f, false);
    const std::string text = PdfText();
    for (const char* word : {"\\DUPS\\two\\", "\\wow\\window\\", "WWW.TXT", "DUPDISK"})
        EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;

    // The rows print in the grid's face, which the page embeds.
    const std::string fonts = PdfCommandOutput("pdffonts '" + Pdf + "'");
    ASSERT_TRUE(std::regex_search(fonts, std::regex("\nLiberationSans +"))) << fonts;
    const int pixels = -f->FileReportGrid->Font().Height();
    constexpr int kDpi = 600;
    const std::vector<std::string> shown = {"\\DUPS\\two\\", "\\wow\\window\\", "WWW.TXT", "DUPDISK"};
    const std::string reference = Env.Root() + "/run.pdf";
    ASSERT_TRUE(framework::WriteOutlineRunPdf(reference, shown, "Liberation Sans", pixels));
    const testsupport::TPdfPicture runs = testsupport::PdfPicture(reference, 1, kDpi, 0, 0, 1000, 1000);
    // Where each word is printed: the first word the page's text gives that begins it (the text
    // may split it where its glyphs stand apart). The page is drawn once over all of them.
    const std::vector<testsupport::TPdfWord> words = testsupport::PdfWords(Pdf);
    std::vector<const testsupport::TPdfWord*> found(shown.size(), nullptr);
    double left = 1e9, top = 1e9, right = 0, bottom = 0;
    for (size_t k = 0; k < shown.size(); ++k) {
        for (const testsupport::TPdfWord& w : words)
            if (!found[k] && w.Text.size() >= 2 && shown[k].rfind(w.Text, 0) == 0) found[k] = &w;
        ASSERT_NE(found[k], nullptr) << shown[k];
        left = std::min(left, found[k]->XMin - 1);
        right = std::max(right, found[k]->XMin + runs.Width * 72.0 / kDpi);
        top = std::min(top, found[k]->YMin);
        bottom = std::max(bottom, found[k]->YMax);
    }
    const testsupport::TPdfPicture page =
        testsupport::PdfPicture(Pdf, 1, kDpi, left, top, right - left, bottom - top);
    ASSERT_GT(page.Width, 0);
    const auto dots = [](double Points) { return int(std::lround(Points * kDpi / 72.0)); };
    for (size_t k = 0; k < shown.size(); ++k) {
        SCOPED_TRACE(shown[k]);
        // The word drawn as one run, its line's band; the printed one from the top to the bottom
        // of its font, from a point before it, as wide as the run's band.
        const int line = 8 + 3 * int(k) * pixels;  // pixels of 1/96 inch
        const testsupport::TPdfPicture run =
            testsupport::PartOf(runs, 0, dots((line - pixels) * 0.75), runs.Width, dots(3 * pixels * 0.75));
        const testsupport::TPdfWord& at = *found[k];
        const testsupport::TPdfPicture printed = testsupport::PartOf(
            page, dots(at.XMin - 1 - left), dots(at.YMin - top), run.Width, dots(at.YMax - at.YMin));
        const std::vector<testsupport::TGlyphPlace> places = testsupport::PlaceGlyphs(run, printed);
        ASSERT_GE(places.size(), 5u);
        // Each glyph's step from the one before it is the run's, give or take a spread the word
        // shares (its median) and half a page pixel (3 dots); a glyph that is not there, or not in
        // this face and size, differs in much of its ink.
        std::vector<int> steps;
        std::string seen;
        for (size_t i = 0; i < places.size(); ++i) {
            EXPECT_LT(places[i].Misfit, 0.6) << "glyph " << i;
            seen += " " + std::to_string(places[i].InPage - places[i].InRun);
            if (i > 0)
                steps.push_back((places[i].InPage - places[i - 1].InPage) -
                                (places[i].InRun - places[i - 1].InRun));
        }
        std::vector<int> sorted = steps;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
        const int shared = sorted[sorted.size() / 2];
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_LE(std::abs(steps[i] - shared), 3)
                << "a gap of " << steps[i] - shared << " dots after glyph " << i
                << "; each glyph's offset from the run:" << seen;
    }
}

TEST_F(FileReportPrintTest, PrintsTheShownColumnsAndEveryRowOnce) {
    TFileReportScreenForm* f = Built({1, 2, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<std::string> rows = Rows(*f);
    PrintWith(*f, false);
    const std::string text = PdfText();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("Printed Files"), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, std::regex("Page +1\n")));
    EXPECT_FALSE(std::regex_search(text, std::regex("Page +2")));
    for (const char* heading : {"FileName", "Volume Label", "File Size"})
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
    for (const char* hidden : {"Folder Name", "Archive ID", "Date Modified", "Category", "Comment"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    size_t at = 0;
    for (const std::string& row : rows) {
        const size_t found = text.find(row + " ", at);
        ASSERT_NE(found, std::string::npos) << row;
        at = found + row.size();
    }
    EXPECT_NE(text.find("5,000,000,000"), std::string::npos);
    EXPECT_NE(text.find("Report Totals"), std::string::npos);
    const std::string pages = PdfCommandOutput("pdfinfo '" + Pdf + "' | grep 'Page size'");
    EXPECT_NE(pages.find("612 x 792"), std::string::npos) << pages;
    testsupport::ExpectPageNumberBesideItsLabel(Pdf);
    PdfCommandOutput("pdftoppm -r 50 -png -f 1 -l 1 '" + Pdf + "' '" + std::string(KORVANE_BUILD_DIR) +
                     "/FileReportPrinted'");
}

TEST_F(FileReportPrintTest, EveryColumnOnAPortraitPageWithNothingCutOrOverlapping) {
    // Long names in every text column, all eleven columns, on a portrait page: asked, the user
    // keeps portrait (the columns narrow and wrap) or turns to landscape (they fit as they are).
    const std::string longName = "LETTER 104 long name with many words in it.c";
    MakeCatalog("LONG", {{longName, "WORKDISK", "\\PROJECTS\\LETTERS\\ARCHIVE\\", "", 123456789,
                          testsupport::Day(2001, 5, 5), testsupport::At(12, 0, 0), 32, "DOC",
                          "A comment long enough to need more than one line on any page at all"},
                         {"X.TXT", "WORKDISK2", "\\", "", 1, testsupport::Day(2001, 5, 6),
                          testsupport::At(1, 2, 3), 1, "", ""}});
    catalog::CurrentCatalogName = "LONG";
    for (const bool landscape : {false, true}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        TFileReportScreenForm* f = Built({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0});
        Driver.AnswerWith([](TCustomForm& Form) {
            auto& d = dynamic_cast<TGetPrintedReportSpecForm&>(Form);
            d.Portrait->SetChecked(true);
            d.SetModalResult(mrOk);
        });
        Driver.Answer(landscape ? mrYes : mrNo);
        f->PrintBtnClick();
        ASSERT_EQ(Driver.Shown.size(), 2u);
        EXPECT_EQ(Driver.Shown[1].Kind, "message");
        EXPECT_NE(Driver.Shown[1].Text.find("Landscape"), std::string::npos);
        Driver.Shown.clear();
        const std::string size = PdfCommandOutput("pdfinfo '" + Pdf + "' | grep 'Page size'");
        EXPECT_NE(size.find(landscape ? "792 x 612" : "612 x 792"), std::string::npos) << size;
        const double right = (landscape ? 792.0 : 612.0) - 9.906 / 25.4 * 72.0;
        const std::vector<testsupport::TPdfWord> words = testsupport::PdfWords(Pdf);
        ASSERT_FALSE(words.empty());
        for (const testsupport::TPdfWord& w : words)
            EXPECT_LE(w.XMax, right + 0.5) << w.Text << " runs off the page";
        // Each value starts in its own column: the volume label, separate from the file name
        // before it, at or after its heading; every heading prints whole.
        auto find = [&](const std::string& Text) -> const testsupport::TPdfWord* {
            for (const testsupport::TPdfWord& w : words)
                if (w.Text == Text) return &w;
            return nullptr;
        };
        for (const char* heading :
             {"FileName", "Volume", "Folder", "Archive", "Size", "Attribute", "Category", "Comment"})
            EXPECT_NE(find(heading), nullptr) << heading;
        const testsupport::TPdfWord* volumeHeading = find("Volume");
        const testsupport::TPdfWord* volume = find("WORKDISK");
        ASSERT_TRUE(volumeHeading && volume);
        EXPECT_GE(volume->XMin, volumeHeading->XMin - 0.5);
        for (const char* word :
             {"LETTER", "104", "WORKDISK", "WORKDISK2", "123,456,789", "enough", "Documents"})
            EXPECT_NE(find(word), nullptr) << word << " not printed as a word of its own";
        bool folder = false;
        for (const testsupport::TPdfWord& w : words) folder = folder || w.Text.rfind("\\PROJECTS\\", 0) == 0;
        EXPECT_TRUE(folder) << "the folder name does not start a word of its own";
        // The words of one line do not run into each other.
        for (size_t i = 0; i < words.size(); ++i)
            for (size_t j = 0; j < words.size(); ++j) {
                if (i == j || std::abs(words[i].YMin - words[j].YMin) >= 1.0 ||
                    words[i].XMin >= words[j].XMin)
                    continue;
                EXPECT_LT(words[i].XMax, words[j].XMin + 0.01) << words[i].Text << " / " << words[j].Text;
            }
        PdfCommandOutput("pdftoppm -r 60 -png -f 1 -l 1 '" + Pdf + "' '" + std::string(KORVANE_BUILD_DIR) +
                         (landscape ? "/FileReportAllColumnsLandscape'" : "/FileReportAllColumnsPortrait'"));
    }
}

TEST_F(FileReportPrintTest, LandscapeWithoutTotals) {
    TFileReportScreenForm* f = Built({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0});
    f->ShowTotals->SetChecked(false);
    PrintWith(*f, true);
    const std::string text = PdfText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("Report Totals"), std::string::npos);
    EXPECT_NE(text.find("Comment"), std::string::npos);
    const std::string pages = PdfCommandOutput("pdfinfo '" + Pdf + "' | grep 'Page size'");
    EXPECT_NE(pages.find("792 x 612"), std::string::npos) << pages;
}

TEST_F(FileReportPrintTest, LongReportsNumberEveryPage) {
    std::vector<testsupport::TEntry> many;
    for (int i = 0; i < 150; ++i)
        many.push_back({"F" + std::to_string(1000 + i) + ".TXT", "DISK1", "\\", "", i,
                        testsupport::Day(2024, 1, 1), testsupport::At(1, 0, 0), 0, "", ""});
    MakeCatalog("MANY", many);
    catalog::CurrentCatalogName = "MANY";
    TFileReportScreenForm* f = Built({1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
    PrintWith(*f, false);
    const std::string text = PdfText();
    const int pages = std::stoi(PdfCommandOutput("pdfinfo '" + Pdf + "' | sed -n 's/^Pages: *//p'"));
    ASSERT_GT(pages, 1);
    for (int n = 1; n <= pages; ++n)
        EXPECT_TRUE(std::regex_search(text, std::regex("Page +" + std::to_string(n) + "\n"))) << n;
    size_t at = 0;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "F" + std::to_string(1000 + i) + ".TXT";
        const size_t found = text.find(name, at);
        ASSERT_NE(found, std::string::npos) << name;
        EXPECT_EQ(text.find(name, found + 1), std::string::npos) << name;
        at = found;
    }
    testsupport::ExpectPageNumberBesideItsLabel(Pdf, pages);
    // A second run numbers from 1 again.
    PrintWith(*f, false);
    EXPECT_TRUE(std::regex_search(PdfText(), std::regex("Page +1\n")));
}

TEST_F(FileReportPrintTest, TheChosenPrinterAndTheChoicesOutliveACancel) {
    TFileReportScreenForm* f = Built({1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
    std::string key;
    Driver.AnswerWith([&key](TCustomForm& Form) {
        auto& d = dynamic_cast<TGetPrintedReportSpecForm&>(Form);
        EXPECT_EQ(d.OrientationGroup->Caption(), "Paper Orientation Orientation");
        d.CtlPrinterComboBox1->Perform(CB_SHOWDROPDOWN, 1, 0);
        d.CtlPrinterComboBox1->SetItemIndex(1);
        d.CtlPrinterComboBox1->Perform(CB_SHOWDROPDOWN, 0, 0);
        d.Landscape->SetChecked(true);
        d.PreviewOnScreenFirst->SetChecked(true);
        key = d.Store->KeyName();
        d.SetModalResult(mrCancel);
    });
    f->PrintBtnClick();
    EXPECT_EQ(Printer().PrinterName(), "Back Office");
    EXPECT_FALSE(std::filesystem::exists(Pdf));
    platform::TRegIniFile ini(key);
    EXPECT_EQ(ini.ReadString("Printed Report", "Landscape.Checked", "?"), "True");
    EXPECT_EQ(ini.ReadString("Printed Report", "PreviewOnScreenFirst.Checked", "?"), "True");
    auto* again = TCustomForm::Create<TGetPrintedReportSpecForm>(Application);
    EXPECT_TRUE(again->Landscape->Checked());
    EXPECT_FALSE(again->Portrait->Checked());
    again->Free();
}

TEST_F(FileReportPrintTest, ThePrinterDialogStartsInPortraitWhateverTheLastReportChose) {
    TFileReportScreenForm* f = Built({1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
    // The shared dialog last answered in landscape (for a report whose page is landscape).
    auto* last = TCustomForm::Create<TGetPrintedReportSpecForm>(Application);
    last->Landscape->SetChecked(true);
    last->Free();
    bool startedPortrait = false;
    Driver.AnswerWith([&startedPortrait](TCustomForm& Form) {
        auto& d = dynamic_cast<TGetPrintedReportSpecForm&>(Form);
        startedPortrait = d.Portrait->Checked() && !d.Landscape->Checked();
        d.SetModalResult(mrCancel);
    });
    f->PrintBtnClick();
    EXPECT_TRUE(startedPortrait);
}

TEST_F(FileReportPrintTest, HeadingsInALargePrintedFontAreNotClipped) {
    // Headings wider than their columns' texts: the dates, the attribute and the category code.
    TFileReportScreenForm* f = Built({1, 0, 0, 0, 0, 2, 3, 4, 5, 0, 0, 0});
    auto* p = TCustomForm::Create<TFileReportPrinterForm>(Application);
    testsupport::UseLargeHeadingFont(*p->TestLabel, p->Headers);
    ASSERT_TRUE(f->LayOutPrintedColumns(*p, false));
    EXPECT_EQ(testsupport::ExpectHeadingsUnclipped(*p->TestLabel, p->Headers), 5);
    p->Free();
}

TEST_F(FileReportPrintTest, CancelWhileMeasuringPrintsNothing) {
    TFileReportScreenForm* f = Built({1, 2, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0});
    f->Query->First();
    f->Query->Next();
    const std::string row = f->Query->FieldByName("FileName")->AsString();
    // The progress window's Cancel is pressed as soon as the measurement starts.
    auto* p = TCustomForm::Create<TFileReportPrinterForm>(Application);
    f->Query->AfterScroll = [f](TDataSet*) {
        for (int i = 0; i < f->ComponentCount(); ++i)
            if (auto* progress = dynamic_cast<catalog::TProgressForm*>(f->Components(i)))
                progress->CancelPressed = true;
    };
    EXPECT_FALSE(f->LayOutPrintedColumns(*p, false));
    f->Query->AfterScroll = nullptr;
    p->Free();
    EXPECT_TRUE(f->Enabled());
    EXPECT_EQ(f->Query->FieldByName("FileName")->AsString(), row);
    EXPECT_FALSE(std::filesystem::exists(Pdf));
}

}  // namespace
}  // namespace reports
