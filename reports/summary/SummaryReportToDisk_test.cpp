// The disk summary as a text file: the two menu reports against golden files, the page blocks, the
// comment column in both modes, the totals, and the failures of the To Disk button.

#include "reports/summary/SummaryReportText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog/ProgressForm.h"
#include "controls/entry/CtlPictureField.h"
#include "dbsql/components/DbQuery.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/RadioButton.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/testsupport/UserEnv.h"
#include "reports/output/ReportOutputForms.h"
#include "reports/testsupport/SummaryReportFixture.h"

namespace reports {
namespace {

using namespace framework;
using platform::testsupport::ReadTextFile;
using TLines = std::vector<std::string>;

// The lines a builder writes.
struct TSummaryLines {
    // Every line in the order written, title blocks and rules included, so tests can address them
    // by index.
    TLines Lines;
    // The writer keeps a pointer to this object, so the object has to stay in place for as long as
    // a builder uses the writer. It reports success each time; write failures are tested through
    // the window further down.
    TSummaryTextBuilder::TLineWriter Writer() {
        return [this](const std::string& Line) {
            Lines.push_back(Line);
            return true;
        };
    }
};

// Builds a row with fixed values, so that tests differ just in label and comment. The label serves
// as both catalog and actual volume ID.
TSummaryTextRow SummaryRow(const std::string& Label, const std::string& Comment = "") {
    TSummaryTextRow row;
    // The last text is the comment up to its first carriage return, used when comments are cut to
    // one line. Without a carriage return, find gives npos and substr takes the whole comment.
    row.Texts = {Label,       Label,
                 "1A2B-3C4D", "3/15/2024",
                 "3/15/2024", "1,000,000",
                 "4,096",     "700,000",
                 "200,000",   "12.50%",
                 "1",         "0",
                 "D",         Comment.substr(0, Comment.find('\r'))};
    // The whole comment, which the builder reads in multi-line mode instead of the last text.
    row.Comment = Comment;
    return row;
}

// Five rows at two per page make three pages, the last with a single row. The first case has a
// heading shorter than the minimum rule, the second one that is longer.
TEST(SummaryTextTest, PagesStartWithARuleAsLongAsTheHeadingAndATitleBlock) {
    struct TCase {
        std::array<uint8_t, kSummaryItems> Columns;
        // The expected rule length; 0 stands for the heading's own length.
        size_t Rule;
    };
    const TCase cases[] = {
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 82},  // a short heading: at least 82
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0},
    };
    for (const TCase& c : cases) {
        TSummaryTextLayout layout;
        // With 71 characters the title is longer than its field, so the trailing X must be cut off
        // along with the 70th T.
        layout.Title = std::string(70, 'T') + "X";
        layout.ColumnPos = c.Columns;
        layout.Widths = {0, 0, 0, 15, 14, 9, 12, 10, 10, 0, 0, 0, 0, 7};
        layout.Pagination = 2;
        TSummaryLines out;
        TSummaryTextBuilder builder(layout, out.Writer());
        // "Catalog Volume ID Drv" has 21 characters, so the first case falls back to 82. With
        // these widths the full heading has 176 and sets the rule itself.
        const size_t rule = c.Rule ? c.Rule : builder.HeadingLine().size();
        // Guards the second case: were its heading to shrink below the minimum, it would no longer
        // test a rule that follows the heading.
        ASSERT_GT(rule, 81u);
        for (const char* label : {"V1", "V2", "V3", "V4", "V5"})
            ASSERT_TRUE(builder.AddRow(SummaryRow(label)));
        const std::string title = std::string(69, 'T') + "Page ";
        const TLines expectedStart = {title + "     1", "", builder.HeadingLine(), ""};
        // Three title blocks of four lines, two rules between pages and five rows make 19 lines.
        ASSERT_EQ(out.Lines.size(), 3 * 4 + 2 + 5u);
        EXPECT_EQ(TLines(out.Lines.begin(), out.Lines.begin() + 4), expectedStart);
        EXPECT_EQ(out.Lines[6], std::string(rule, '-'));
        EXPECT_EQ(out.Lines[7], title + "     2");
        EXPECT_EQ(out.Lines[13], std::string(rule, '-'));
        EXPECT_EQ(out.Lines[14], title + "     3");
        EXPECT_EQ(out.Lines.back().substr(0, 5), "   V5");
    }
    // Pagination 0: one title block, no rule.
    TSummaryTextLayout layout;
    layout.ColumnPos[0] = 1;
    TSummaryLines out;
    TSummaryTextBuilder builder(layout, out.Writer());
    for (int i = 0; i < 5; ++i) builder.AddRow(SummaryRow("V"));
    // One title block of four lines and five rows.
    EXPECT_EQ(out.Lines.size(), 9u);
    // The empty title still fills its 69 characters. Centring splits them into 34 and 35, the odd
    // blank going to the right, so "Page" stays in its place.
    EXPECT_EQ(out.Lines[0], std::string(34, ' ') + std::string(35, ' ') + "Page      1");
}

// Shows all fourteen items at once, so a cell that is wider or narrower than its heading shifts
// everything after it and fails the comparison.
TEST(SummaryTextTest, RowTextsSitInTheirColumns) {
    TSummaryTextLayout layout;
    layout.ColumnPos = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    // Widths are given for items 4 to 9 and 14; the builder fixes the rest itself, so their zeros
    // are not read as widths. The 9 for the comment cuts "Weekly backup" to "Weekly ba".
    layout.Widths = {0, 0, 0, 15, 14, 10, 12, 10, 10, 0, 0, 0, 0, 9};
    TSummaryLines out;
    TSummaryTextBuilder builder(layout, out.Writer());
    EXPECT_EQ(builder.HeadingLine(),
              "Catalog Volume ID Actual Volume ID Serial Number First Cataloged Last Cataloged "
              " Disk Size Cluster Size Space Used Free Space Slack % Files On Disk Files In Archives Drv "
              "Comment  ");
    TSummaryTextRow row = SummaryRow("BACKUP01", "Weekly backup");
    // An empty label must still take up its 16 characters.
    row.Texts[1] = "";
    ASSERT_TRUE(builder.AddRow(row));
    const char* const cells[] = {
        "   BACKUP01      ", "                ",  "  1A2B-3C4D  ", "   3/15/2024   ", "  3/15/2024   ",
        " 1,000,000",        "       4,096",      "   700,000",    "   200,000",      " 12.50%",
        "           1 ",     "             0   ", " D:",           "Weekly ba"};
    std::string expected;
    for (const char* cell : cells) expected += (expected.empty() ? "" : " ") + std::string(cell);
    EXPECT_EQ(out.Lines.back(), expected);
    // Holds for a one-letter drive, whose cell " D:" is as wide as the heading "Drv".
    EXPECT_EQ(out.Lines.back().size(), builder.HeadingLine().size());
    // A blank serial number keeps its column; a blank drive shows " :".
    row.Texts[2] = "";
    row.Texts[12] = "";
    ASSERT_TRUE(builder.AddRow(row));
    // The serial number starts at 17 + 1 + 16 + 1 = 35. Starting one earlier and taking 15 covers
    // its 13 characters and the separating blank on both sides.
    EXPECT_EQ(out.Lines.back().substr(34, 15), "               ");
    EXPECT_NE(out.Lines.back().find(" 0     : Weekly ba"), std::string::npos) << out.Lines.back();
    // The values stand in the field order of the totals: disks, files, slack, size, used, free.
    ASSERT_TRUE(builder.AddTotals({3, 1234567, 15.3L, 6001050000LL, 703010LL, 6000220000LL}));
    EXPECT_EQ(
        TLines(out.Lines.end() - 4, out.Lines.end()),
        (TLines{
            "", "Total Disks  Total Files  Slack %  Total Disk Space       Total Used          Total Free",
            "",
            "     3        1,234,567   15.30%     6,001,050,000          703,010         6,000,220,000   "}));
}

// The first comment shows wrapping, a blank line in the middle and a trailing line break that adds
// no line. The second starts with a line break, so its row has an empty comment column. The third
// has a word longer than the column, which is cut at 12, 12 and 1 characters.
TEST(SummaryTextTest, AFullCommentWrapsUnderItsColumnAndKeepsBlankLines) {
    TSummaryTextLayout layout;
    layout.ColumnPos[0] = 1;
    layout.ColumnPos[12] = 2;
    layout.ColumnPos[13] = 3;
    layout.Widths[13] = 12;
    layout.MultiLine = true;
    TSummaryLines out;
    TSummaryTextBuilder builder(layout, out.Writer());
    ASSERT_TRUE(
        builder.AddRow(SummaryRow("A", "Old letters and tax papers\r\n\r\n  Kept for ten years\r\n")));
    ASSERT_TRUE(builder.AddRow(SummaryRow("B", "\r\nafter a blank first line")));
    ASSERT_TRUE(builder.AddRow(SummaryRow("C", "Overlongwordwithoutbreaks")));
    // The first column takes 17 characters, the drive 3, and each is followed by one blank: 17 + 1
    // + 3 + 1 = 22.
    const std::string pad(22, ' ');
    // The first four lines are the title block.
    EXPECT_EQ(TLines(out.Lines.begin() + 4, out.Lines.end()),
              (TLines{"   A               D: Old letters ", pad + "and tax", pad + "papers", "",
                      pad + "Kept for ten", pad + "years",
                      "   B               D:             ", pad + "after a", pad + "blank first",
                      pad + "line", "   C               D: Overlongword", pad + "withoutbreak", pad + "s"}));
}

// Runs the To Disk button of a real report window over the fixture's catalog, with scripted
// answers to the dialogs, and then looks at the file on disk.
class SummaryToDiskTest : public testsupport::SummaryReportTest {
protected:
    // Answers the next text-file dialog: the file name, then OK (and whatever Extra does).
    void ChooseFile(const std::string& Name, std::function<void(TGetSummaryToDiskFileNameForm&)> Extra = {}) {
        // Name and Extra are captured by value, because the answer runs later, when the button
        // opens the dialog and ChooseFile has long returned.
        Driver.AnswerWith([Name, Extra](TCustomForm& Form) {
            auto& d = dynamic_cast<TGetSummaryToDiskFileNameForm&>(Form);
            EXPECT_FALSE(d.StartEachDiskOnNewPage->Visible());
            EXPECT_EQ(d.Height(), 293);
            d.FileName->SetText(Name);
            // Runs after the file name is set and before OK, so its settings are in place when OK
            // checks the fields.
            if (Extra) Extra(d);
            d.OkBtnClick();
        });
    }
    // The same file as kOutName, seen from the test's side: the program is given the drive path
    // and the test reads this one.
    std::string OutPath() const { return Root.Path() + "/summary.txt"; }
    static constexpr const char* kOutName = "D:\\summary.txt";
    // One title block and comments cut to Width characters, so the expected text does not depend
    // on paging or wrapping.
    static void SingleLine(TGetSummaryToDiskFileNameForm& D, int Width) {
        D.Pagination->SetAsInteger(0);
        D.SingleLine->SetChecked(true);
        D.TruncChars->SetAsInteger(Width);
    }
};

TEST_F(SummaryToDiskTest, TheMenuReportsMatchTheirGoldenFiles) {
    MakeThreeVolumes();
    struct TCase {
        TSummaryReportSpec Spec;
        const char* Golden;
    };
    const TCase cases[] = {{DiskSummaryByVolumeSpec(), "SummaryByVolume.txt"},
                           {DiskSummaryByFreeSpaceSpec(), "SummaryByFreeSpace.txt"}};
    for (const TCase& c : cases) {
        TSummaryReportScreenForm* f = Built(c.Spec);
        // The file of the previous case would bring up the overwrite question, for which no answer
        // is queued here.
        std::filesystem::remove(OutPath());
        // 200 is more than the longest first comment line, so the comment column keeps its
        // measured width.
        ChooseFile(kOutName, [](auto& d) { SingleLine(d, 200); });
        f->ToDiskBtnClick();
        const std::string golden = std::string(KORVANE_TESTDATA_DIR) + "/" + c.Golden;
        EXPECT_EQ(ReadTextFile(OutPath()), ReadTextFile(golden)) << c.Golden;
        CloseReport(f);
    }
}

TEST_F(SummaryToDiskTest, TheFirstLineColumnIsTheShorterOfTruncateAndTheLongestLine) {
    MakeThreeVolumes();
    TSummaryReportSpec spec;
    spec.ColumnPos[0] = 1;
    spec.ColumnPos[13] = 2;
    // Priority 1, ascending, on the catalog volume ID, which fixes the row order expected below.
    spec.SortSpec[0] = {1, 1};
    TSummaryReportScreenForm* f = Built(spec);
    // The length of ARCHIVE2's first comment line, the longest of the three. The two runs below
    // choose a limit under and over it.
    ASSERT_EQ(f->ColumnCharWidth[13], 74);
    ChooseFile(kOutName, [](auto& d) { SingleLine(d, 10); });
    f->ToDiskBtnClick();
    const std::string first = ReadTextFile(OutPath());
    EXPECT_EQ(
        first.substr(first.find("\r\n\r\n") + 4),
        "Catalog Volume ID Comment   \r\n\r\n   ARCHIVE2       Old letter\r\n   BACKUP01       Weekly bac\r\n"
        "   PHOTOS                   \r\n\r\nTotal Disks  Total Files  Slack %  Total Disk Space       "
        "Total Used          Total Free\r\n\r\n     3            4       15.30%     6,001,050,000          "
        "703,010         6,000,220,000   \r\n");
    // The limit of 10 was applied to the layout's copy; had it reached the window, the second run
    // could not get back to 74.
    EXPECT_EQ(f->ColumnCharWidth[13], 74);
    ChooseFile(kOutName, [](auto& d) { SingleLine(d, 255); });
    Driver.Answer(mrYes);  // overwrite
    f->ShowTotals->SetChecked(false);
    f->ToDiskBtnClick();
    const std::string text = ReadTextFile(OutPath());
    // PHOTOS has no comment, so its row ends in a fully blank column whose length shows the width
    // used: 74, not the 255 asked for.
    EXPECT_NE(text.find("   PHOTOS         " + std::string(74, ' ') + "\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Total Disks"), std::string::npos) << "no totals while Show Totals is clear";
}

// Tests both sides of the limits: cutting takes 7 and 255 but refuses 6 and 256, wrapping takes
// 200 but refuses 6 and 201.
TEST_F(SummaryToDiskTest, ACommentWidthOutsideItsRangeIsRefusedWithTheFieldsMessage) {
    MakeThreeVolumes();
    TSummaryReportScreenForm* f = Built(DiskSummaryByVolumeSpec());
    struct TCase {
        bool MultiLine;
        int Width;
        bool Accepted;
    };
    const TCase cases[] = {{false, 6, false},  {false, 256, false}, {false, 999, false}, {false, 7, true},
                           {false, 255, true}, {true, 6, false},    {true, 201, false},  {true, 200, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + (c.MultiLine ? " wrapped" : " cut"));
        std::filesystem::remove(OutPath());
        // The dialog's result right after OK. It stays mrNone when the dialog refuses the number
        // and remains open.
        TModalResult afterOk = mrNone;
        Driver.AnswerWith(
            [&c, &afterOk](TCustomForm& Form) {
                auto& d = dynamic_cast<TGetSummaryToDiskFileNameForm&>(Form);
                d.FileName->SetText(kOutName);
                d.Pagination->SetAsInteger(0);
                (c.MultiLine ? d.MultiLine : d.SingleLine)->SetChecked(true);
                // The other mode's number is out of range too; only the one in use counts.
                (c.MultiLine ? d.TruncChars : d.WrapChars)->SetAsInteger(999);
                (c.MultiLine ? d.WrapChars : d.TruncChars)->SetAsInteger(c.Width);
                d.OkBtnClick();
                afterOk = d.ModalResult();
                // A refused dialog would wait for further input, so it is cancelled to let the
                // button's handler return.
                if (afterOk == mrNone) d.SetModalResult(mrCancel);
            },
            mrNone);
        if (!c.Accepted) Driver.Answer(mrOk);  // the error box
        // Counted before the click, so that a refusal can be seen as exactly two more windows: the
        // dialog and the error box.
        const size_t shown = Driver.Shown.size();
        f->ToDiskBtnClick();
        EXPECT_EQ(afterOk, c.Accepted ? mrOk : mrNone);
        // The file exists exactly when the width was accepted; a refusal must not leave even an
        // empty one.
        EXPECT_EQ(std::filesystem::exists(OutPath()), c.Accepted);
        if (!c.Accepted) {
            ASSERT_EQ(Driver.Shown.size(), shown + 2);
            EXPECT_EQ(Driver.Shown.back().Text, "Value is not within required range");
        }
    }
}

TEST_F(SummaryToDiskTest, FailuresAreReportedAndCancelLeavesNoFile) {
    MakeThreeVolumes();
    TSummaryReportScreenForm* f = Built(DiskSummaryByVolumeSpec());
    // Puts the cursor away from the first row. The export walks the query, and the checks against
    // this label show that it returns to where the user was, after a failure as well as after a
    // cancel.
    f->Query->Last();
    const std::string row = f->Query->FieldByName("CatalogVolumeLabel")->AsString();

    // A folder cannot be opened as the file.
    std::filesystem::create_directories(Root.Path() + "/folder");
    ChooseFile("D:\\folder");
    Driver.Answer(mrYes);  // the name exists: overwrite it
    // Cleared so that a beep found below comes from this click.
    platform::ClearBeepHistory();
    f->ToDiskBtnClick();
    EXPECT_EQ(Driver.Shown.back().Text,
              "Error Opening Specified File For Output: D:\\folder (access was denied)");
    EXPECT_FALSE(platform::BeepHistory().empty());

    // A failed write deletes the file.
    {
        // The fault lasts until the end of the block. It is limited to the output file by name, so
        // writes to other files go on working.
        platform::TScopedFileFault fault(
            [](platform::TFileOperation Op, const std::string& Path, int64_t, uint32_t) {
                platform::TFileFault result;
                if (Op == platform::TFileOperation::Write && Path.find("summary.txt") != std::string::npos)
                    result.Error = 112;  // disk full
                return result;
            });
        ChooseFile(kOutName);
        f->ToDiskBtnClick();
    }
    // Also shows that the file did open: the message is the one for writing, not for opening.
    EXPECT_EQ(Driver.Shown.back().Text, "Error Writing To Output File: D:\\summary.txt (the disk is full)");
    EXPECT_FALSE(std::filesystem::exists(OutPath()));
    EXPECT_EQ(f->Query->FieldByName("CatalogVolumeLabel")->AsString(), row);

    // A file that cannot be finished stays, with its message.
    {
        platform::TScopedFileFault fault(
            [](platform::TFileOperation Op, const std::string& Path, int64_t, uint32_t) {
                platform::TFileFault result;
                if (Op == platform::TFileOperation::Flush && Path.find("summary.txt") != std::string::npos)
                    result.Error = 1117;  // device error
                return result;
            });
        // No overwrite answer is queued, because the failed write above removed the file.
        ChooseFile(kOutName);
        f->ToDiskBtnClick();
    }
    EXPECT_THAT(
        Driver.Shown.back().Text,
        ::testing::AllOf(::testing::StartsWith("Error Closing Specified File After Output Completed: "),
                         ::testing::HasSubstr("summary.txt (the device reported an input/output error)")));
    // The totals are the last thing written, so finding them shows that the text was complete
    // before the flush failed.
    EXPECT_NE(ReadTextFile(OutPath()).find("Total Disks"), std::string::npos);

    // Cancel after the first row: the file is deleted, nothing is said.
    int scrolls = 0;
    // The first scroll is let through so that the cancel arrives with the export under way. The
    // progress window is looked up among the report window's components, since it exists just
    // while the export runs.
    f->Query->AfterScroll = [f, &scrolls](TDataSet*) {
        if (++scrolls < 2) return;
        for (int i = 0; i < f->ComponentCount(); ++i)
            if (auto* progress = dynamic_cast<catalog::TProgressForm*>(f->Components(i)))
                progress->CancelPressed = true;
    };
    ChooseFile(kOutName);
    // Needed because the file from the failed flush is still there.
    Driver.Answer(mrYes);  // overwrite
    const size_t shown = Driver.Shown.size();
    f->ToDiskBtnClick();
    // The handler holds a reference to the local counter and must not outlive this test's use of
    // it.
    f->Query->AfterScroll = nullptr;
    // A further window would be an error message, which a cancel must not produce.
    EXPECT_EQ(Driver.Shown.size(), shown + 2) << "the dialog and the overwrite question only";
    EXPECT_GE(scrolls, 2);
    EXPECT_FALSE(std::filesystem::exists(OutPath()));
    EXPECT_EQ(f->Query->FieldByName("CatalogVolumeLabel")->AsString(), row);

    // A cancelled dialog writes nothing.
    Driver.AnswerWith([](TCustomForm& Form) { Form.SetModalResult(mrCancel); });
    // Without a choice from the dialog the click returns before anything is opened.
    f->ToDiskBtnClick();
    EXPECT_FALSE(std::filesystem::exists(OutPath()));
}

}  // namespace
}  // namespace reports
