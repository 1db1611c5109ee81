// The main window's report commands fill the file report window's parameter block, build it and
// show it modeless (or release it); the comment editor commands open the editor on their view.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/testsupport/MainWindowFixture.h"
#include "catalog/GetStringForm.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "cataloging/editors/CategoryForm.h"
#include "cataloging/editors/CommentFilter.h"
#include "cataloging/editors/EditFileCommentForm.h"
#include "cataloging/editors/SelectVolumeForms.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/Memo.h"
#include "framework/stdctrls/StdCtrls.h"
#include "reports/custom/CustomFileReportForm.h"
#include "reports/custom/CustomSummaryReportForm.h"
#include "reports/filereport/DupUniqueFinder.h"
#include "reports/filereport/FileReportScreenForm.h"
#include "reports/summary/SummaryReportScreenForm.h"
#include "reports/testsupport/CatalogRunHelper.h"
#include "reports/volsummary/VolSummaryScreenForm.h"

using namespace app;
using namespace framework;
using reports::TFileReportScreenForm;

namespace {

using TItems = std::array<uint8_t, reports::kReportItems>;

// The main window over catalog CAT1, made by a run of volume VOL1: A.TXT, B.DOC and SUB\C.TXT;
// A.TXT carries the comment "ALPHA BETA GAMMA".
class ReportCommandsTest : public app::testsupport::TMainWindowFixture {
protected:
    // The order counts: the base fixture comes first, then the tables and the progress form, and
    // only then the catalog run that uses them.
    void SetUp() override {
        TMainWindowFixture::SetUp();
        // Replaces sleeping with an empty handler, so that waits routed through it take no time.
        // TearDown puts the default back.
        SetSleepHandler([](uint32_t) {});
        Driver.Strict = false;
        MakeCatalogConfigs();
        {
            // The inner block ends the table object's life before the run starts, so this handle
            // to the new, empty Categories table is no longer around.
            dbsql::TDbTable categories;
            categories.SetDatabaseName("D:\\");
            categories.SetTableName("Categories");
            catalog::DefineTable(categories, catalog::CategoriesSchema());
            categories.CreateTable();
        }
        // Kept both in the fixture and in the global pointer: the global is for the program's code
        // during the run, the member lets TearDown free the form.
        Progress = TCustomForm::Create<catalog::TProgressForm>(Application);
        catalog::ProgressForm = Progress;
        reports::testsupport::CreateRunCatalog("CAT1");
        // The root directory stands in for drive D. The run leaves three entries of 4, 2 and 1
        // bytes, which is where the record counts of 3 in the tests come from.
        reports::testsupport::CatalogVolumeByRun(
            "D=" + Root.Path(), "VOL1", {{"A.TXT", "aaaa"}, {"B.DOC", "bb"}, {"SUB/C.TXT", "c"}}, 0x1234);
        dbsql::TDbTable cat;
        cat.SetDatabaseName("D:\\");
        cat.SetTableName("CAT1_CAT");
        cat.Open();
        // The comment is written straight into the catalog table after the run. Rows other than
        // A.TXT are passed over, so it is the one file given a comment here.
        for (cat.First(); !cat.Eof(); cat.Next())
            if (cat.FieldByName("FileName")->AsString() == "A.TXT") {
                // The field can be changed only between Edit and Post; without Post the new
                // comment would not be stored.
                cat.Edit();
                cat.FieldByName("Comment")->SetAsString("ALPHA BETA GAMMA");
                cat.Post();
            }
        cat.Close();
        // Drops whatever the set-up itself showed, so a test that counts messages starts from
        // none.
        Driver.Shown.clear();
    }
    void TearDown() override {
        // Reports returns a copy of the list, so closing a window does not disturb the loop even
        // if it changes the screen's own list of forms.
        for (TFileReportScreenForm* f : Reports()) f->Close();
        // Closing may leave work queued; it is run off while the main window and the progress form
        // still exist.
        Driver.RunPending();
        // The global is cleared before the form is freed, so it never points at a destroyed form.
        catalog::ProgressForm = nullptr;
        Progress->Free();
        SetSleepHandler({});
        TMainWindowFixture::TearDown();
    }
    // Hidden windows are left out, so a report that was created and then released without being
    // shown does not count as open.
    static std::vector<TFileReportScreenForm*> Reports() {
        std::vector<TFileReportScreenForm*> out;
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (auto* f = dynamic_cast<TFileReportScreenForm*>(Screen->Forms(i)); f && f->Visible())
                out.push_back(f);
        return out;
    }
    // Answers the next one-line prompt with Text, noting its prompt and starting text.
    void AnswerPrompt(const std::string& Text, TModalResult Result = mrOk) {
        // The answer runs later, when the prompt comes up, so the text and result are captured by
        // value; a reference to the caller's temporary string would be dead by then.
        Driver.AnswerWith([this, Text, Result](TCustomForm& F) {
            auto& prompt = dynamic_cast<catalog::TGetStringForm&>(F);
            PromptSeen = prompt.Prompt->Caption();
            // Read before SetText below overwrites it, as the test wants to see the text the
            // command itself put there.
            InitialSeen = prompt.ResultString->Text();
            UpperSeen = prompt.ResultString->CharCase() == ecUpperCase;
            prompt.ResultString->SetText(Text);
            prompt.SetModalResult(Result);
        });
    }
    // Runs a command and returns the report window it left open (none: null).
    TFileReportScreenForm* Command(const std::string& Item) {
        // Counting before and after tells a new window from those left open by earlier commands,
        // since several reports may be open at once.
        const size_t before = Reports().size();
        Form->RunCommand(Item, nullptr);
        // Pending work is run before the second count, so the result reflects the settled state
        // and not a half-finished command.
        Driver.RunPending();
        auto now = Reports();
        // Relies on the screen listing the newest form last. When the count has not grown the
        // result is null, which is how tests recognise a command that ended without a report.
        return now.size() > before ? now.back() : nullptr;
    }
    // Reduces the sort specification to priorities by item, so it can be compared with a plain
    // array. On the way it checks that each item actually used as a key is ascending; unused items
    // have no direction worth checking.
    static TItems Sorts(const TFileReportScreenForm& F) {
        TItems out{};
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = F.SortSpec[i].Priority;
            if (F.SortSpec[i].Priority) {
                EXPECT_EQ(F.SortSpec[i].Direction, 1) << i;
            }
        }
        return out;
    }

    catalog::TProgressForm* Progress = nullptr;
    // Filled in by the answer to the latest prompt. They keep their old values when no prompt
    // appears, so they mean something only right after a command that asked.
    std::string PromptSeen, InitialSeen;
    bool UpperSeen = false;
};

// The position in the array is the item number less one and the value is its column. The zeros are
// item 9, the category code, and item 12, the extension, which have no column here.
const TItems kStandardColumns{1, 2, 3, 4, 5, 6, 7, 8, 0, 9, 10, 0};
// Values are priorities, not item numbers: name 1, volume 2, folder 3, archive 4.
const TItems kStandardSort{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0};

TEST_F(ReportCommandsTest, PromptedReportsFillTitleCriterionColumnsAndSort) {
    struct TCase {
        const char* Item;
        const char* Prompt;
        const char* Answer;
        const char* Title;
        // Item number counted from 1, so the check below subtracts 1 to reach the slot in Op.
        int OpItem;
        uint8_t Op;
        // Points at the criterion string the command should fill, so one loop can check commands
        // that write to different members.
        std::string TFileReportScreenForm::*Spec;
    };
    const TCase cases[] = {
        {"DFilesForWildcardFilespec1", "Enter FileSpec To Match", "*.TXT",
         "Files Matching Wildcard FileName \"*.TXT\"", 1, 1, &TFileReportScreenForm::FileNameSpec},
        {"EFilesForWildcardVolumeLabel1", "Enter Wildcard Volume Label To Match (Leave Blank For List)", "V*",
         "Files With Volume Label \"V*\"", 2, 1, &TFileReportScreenForm::VolumeLabelSpec},
        {"FFilesForWildcardFolderName1", "Enter Wildcard Folder Name To Match", "*SUB",
         "Files With Folder Name \"*SUB\"", 3, 1, &TFileReportScreenForm::FolderNameSpec},
        {"GFilesForWildcardArchiveID1", "Enter Wildcard Archive ID To Match", "*",
         "Files With Archive ID \"*\"", 4, 1, &TFileReportScreenForm::ArchiveIDSpec},
        {"JFilesByFilenameCommentText1", "Enter Text To Find In The FileName or Comment", "BETA",
         "Files With \"BETA\" In The FileName/Comment", 1, 14, &TFileReportScreenForm::FileNameSpec},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Item);
        AnswerPrompt(c.Answer);
        TFileReportScreenForm* f = Command(c.Item);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(PromptSeen, c.Prompt);
        // The name-or-comment command, whose item name begins with J, starts its prompt empty; the
        // mask prompts start with a star.
        EXPECT_EQ(InitialSeen, std::string(c.Item)[0] == 'J' ? "" : "*");
        EXPECT_TRUE(UpperSeen);
        EXPECT_EQ(f->ReportTitle, c.Title);
        EXPECT_EQ(f->*c.Spec, c.Answer);
        // Starts from all zeros and sets the single expected operator, so the comparison also
        // fails if a command touches another item. For the archive command only slot 3 holds 1.
        TItems ops{};
        ops[size_t(c.OpItem - 1)] = c.Op;
        EXPECT_EQ(f->Op, ops);
        EXPECT_EQ(f->ColumnPos, kStandardColumns);
        EXPECT_EQ(Sorts(*f), kStandardSort);
        EXPECT_EQ(Form->CurrentFrame, 2);
    }
    // None refuses while reports are open: all five are open at once.
    EXPECT_EQ(Reports().size(), 5u);
    // The program's own counter must agree with the number of visible windows.
    EXPECT_EQ(catalog::OpenReportCount, 5);
}

TEST_F(ReportCommandsTest, ACancelledPromptLeavesNoWindowAndNoMatchAnEmptyOne) {
    // The text is valid but the result is Cancel, which shows that it is the result that decides.
    AnswerPrompt("*.TXT", mrCancel);
    EXPECT_EQ(Command("DFilesForWildcardFilespec1"), nullptr);
    EXPECT_EQ(catalog::OpenReportCount, 0);
    // No file of the catalog fits this mask. An empty result still counts as a report, so the
    // window opens with no records, unlike after Cancel.
    AnswerPrompt("*.NONE");
    TFileReportScreenForm* f = Command("DFilesForWildcardFilespec1");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Query->RecordCount(), 0);
    // One and not two: the cancelled command before it never added to the count.
    EXPECT_EQ(catalog::OpenReportCount, 1);
}

TEST_F(ReportCommandsTest, ABlankVolumeLabelOffersTheVolumeListAndItsChoiceIsReported) {
    // Blanks only, not an empty string, so the trimming in the command is exercised; the empty
    // answer follows in the second half.
    AnswerPrompt("  ");
    // The command shows two dialogs in turn, so two answers are queued in that order: first the
    // prompt, then the list.
    Driver.AnswerWith([](TCustomForm& F) {
        auto& list = dynamic_cast<cataloging::TSelectOneVolumeForm&>(F);
        // Takes the record the list stands on. With VOL1 as the only volume in the catalog there
        // is no other choice.
        list.SelectClick();
    });
    TFileReportScreenForm* f = Command("EFilesForWildcardVolumeLabel1");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ReportTitle, "Files With Volume Label \"VOL1\"");
    EXPECT_EQ(f->VolumeLabelSpec, "VOL1");
    // All three files are on VOL1, so the chosen label selects the whole catalog.
    EXPECT_EQ(f->Query->RecordCount(), 3);
    // Cancelling the list ends the command without a window.
    AnswerPrompt("");
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrCancel); });
    EXPECT_EQ(Command("EFilesForWildcardVolumeLabel1"), nullptr);
    // Still the report from the first half, which is left open; the cancelled list added none.
    EXPECT_EQ(catalog::OpenReportCount, 1);
}

TEST_F(ReportCommandsTest, DiskSummariesByVolumeAndByFreeSpace) {
    const struct {
        const char* Item;
        const char* Title;
        int SortItem;
        // 1 is ascending and 2 descending, so the free space report puts the largest value first.
        uint8_t Direction;
    } cases[] = {
        {"ADiskSummaryAllDisksSortedByVolumeID1",
         "Disk Summary Report - All Disks Sorted By Cataloged Volume ID", 1, 1},
        {"BDiskSummaryAllDisksSortedByHighestFreeSpace1",
         "Disk Summary Report - All Disks Sorted By Descending Free Space", 9, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item);
        Form->RunCommand(c.Item, nullptr);
        Driver.RunPending();
        reports::TSummaryReportScreenForm* f = nullptr;
        // The window is looked up by type, visibility and title together, so a summary with
        // another title is not taken for the expected one.
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (auto* s = dynamic_cast<reports::TSummaryReportScreenForm*>(Screen->Forms(i));
                s && s->Visible() && s->Spec.ReportTitle == c.Title)
                f = s;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Spec.VolumeLabelSpec, "*");
        EXPECT_EQ(f->Spec.Op[0], 1);
        // Read by item, not by column: item 1 is in column 1, item 13 in column 2 and item 6 in
        // column 3. Items with 0 have no place in the report.
        const std::array<uint8_t, reports::kSummaryItems> columns{1, 0, 0, 0, 8, 3, 0, 4, 5, 6, 7, 0, 2, 9};
        EXPECT_EQ(f->Spec.ColumnPos, columns);
        // Goes through all the items, so a second sort key left behind by mistake would be found
        // as well as a wrong one.
        for (int item = 1; item <= reports::kSummaryItems; ++item) {
            const auto& key = f->Spec.SortSpec[size_t(item - 1)];
            EXPECT_EQ(key.Priority, item == c.SortItem ? 1 : 0) << item;
            if (item == c.SortItem) {
                EXPECT_EQ(key.Direction, c.Direction);
            }
        }
        EXPECT_EQ(Form->CurrentFrame, 2);
        f->Close();
        Driver.RunPending();
    }
}

TEST_F(ReportCommandsTest, CustomSummaryReportsOpenOneListAndBringItBack) {
    {
        // The definitions table must exist before the command opens its list, and the set-up does
        // not make it. The block lets go of the table object again before the command runs.
        dbsql::TDbTable defs;
        defs.SetDatabaseName("D:\\");
        defs.SetTableName("CustomSummaryReportDefs");
        catalog::DefineTable(defs, catalog::CustomSummaryReportDefsSchema());
        defs.CreateTable();
    }
    const auto lists = [] {
        std::vector<reports::TCustomSummaryReportForm*> out;
        // Unlike the report lookups, this one ignores visibility, so a second list that was
        // created but stayed hidden would also show up in the count.
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (auto* f = dynamic_cast<reports::TCustomSummaryReportForm*>(Screen->Forms(i)))
                out.push_back(f);
        return out;
    };
    Form->RunCommand("CCustomSummaryReports1", nullptr);
    Driver.RunPending();
    ASSERT_EQ(lists().size(), 1u);
    reports::TCustomSummaryReportForm* list = lists()[0];
    EXPECT_TRUE(list->Visible());
    EXPECT_EQ(list->Caption(), "Custom Summary Report Definitions");
    EXPECT_TRUE(catalog::CustomSummaryReportsOpen);
    // The list of definitions is not a report and must not add to the count of open reports.
    EXPECT_EQ(catalog::OpenReportCount, 0);
    EXPECT_EQ(Screen->ActiveForm(), list);
    // With the main window in front, a second command brings the same list back to front.
    Form->SetFocus();
    Driver.RunPending();
    // Asserts the starting point: if the main window were not in front, finding the list active
    // afterwards would prove nothing.
    ASSERT_EQ(Screen->ActiveForm(), Form);
    Form->RunCommand("CCustomSummaryReports1", nullptr);
    Driver.RunPending();
    // Compares pointers, so closing the list and building a new one would fail the test even
    // though the number is the same.
    EXPECT_EQ(lists(), (std::vector<reports::TCustomSummaryReportForm*>{list}));
    EXPECT_EQ(Screen->ActiveForm(), list);
    // Checks the window system's view of the active window as well as the framework's own record.
    EXPECT_EQ(GetActiveWindow(), list->Handle());
    list->Close();
    Driver.RunPending();
    EXPECT_TRUE(lists().empty());
    // The open flag must fall with the window.
    EXPECT_FALSE(catalog::CustomSummaryReportsOpen);
}

TEST_F(ReportCommandsTest, VolumeSummaryWithFileContentsOpensOverTheCurrentCatalog) {
    auto windows = [] {
        std::vector<reports::TVolSummaryFileContentsScreenForm*> out;
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (auto* w = dynamic_cast<reports::TVolSummaryFileContentsScreenForm*>(Screen->Forms(i));
                w && w->Visible())
                out.push_back(w);
        return out;
    };
    // Set to a known start, so the 1 and 0 checked below belong to this window alone.
    catalog::OpenReportCount = 0;
    Form->RunCommand("MVolumeSummaryFileContents1", nullptr);
    Driver.RunPending();
    ASSERT_EQ(windows().size(), 1u);
    reports::TVolSummaryFileContentsScreenForm* f = windows()[0];
    EXPECT_EQ(Form->CurrentFrame, 2);
    EXPECT_EQ(catalog::OpenReportCount, 1);
    EXPECT_EQ(f->SummaryTable->FieldByName("CatalogVolumeLabel")->AsString(), "VOL1");
    // The file table shows the files of the volume on which the summary table stands, here the
    // three of VOL1.
    EXPECT_EQ(f->FileTable->RecordCount(), 3);
    f->Close();
    Driver.RunPending();
    EXPECT_EQ(catalog::OpenReportCount, 0);

    // Without a current catalog: the message, and no window.
    catalog::CurrentCatalogName.clear();
    // Cleared just before the command, so the single entry expected next is the refusal itself.
    Driver.Shown.clear();
    Form->RunCommand("MVolumeSummaryFileContents1", nullptr);
    Driver.RunPending();
    ASSERT_EQ(Driver.Shown.size(), 1u);
    // A search backwards that may start only at position 0 returns 0 exactly when the message
    // begins with this text, so the rest of the message is free to vary.
    EXPECT_EQ(Driver.Shown[0].Text.rfind("A Catalog Must Be Selected", 0), 0u);
    EXPECT_TRUE(windows().empty());
}

TEST_F(ReportCommandsTest, CategoryReportTakesTheChosenCode) {
    Driver.AnswerWith([](TCustomForm& F) {
        auto& dialog = dynamic_cast<cataloging::TGetCategoryForm&>(F);
        // An empty code with a description is a valid choice and must lead to a report, not be
        // taken for a cancelled dialog.
        dialog.Code->SetText("");
        dialog.Description->SetText("No Category");
        dialog.SetModalResult(mrOk);
    });
    TFileReportScreenForm* f = Command("HFilesForACategory1");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ReportTitle, "Files For Category \"\" (No Category)");
    EXPECT_EQ(f->CategoryCodeValue, "");
    // Slot 8 belongs to item 9, the category code. The criterion sits on the code although the
    // standard layout has no column for it.
    EXPECT_EQ(f->Op[8], 1);
    EXPECT_EQ(f->ColumnPos, kStandardColumns);
}

TEST_F(ReportCommandsTest, CommentReportTitlesFollowTheDialogsChoice) {
    struct TCase {
        const char* Lines;
        // The first case picks the phrase search and leaves only blanks in the text, which shows
        // that an empty text outweighs the chosen button.
        int Choice;  // 0 phrase, 1 all keywords, 2 some keywords
        // Kept as text because it is typed into the dialog as it stands and converted only for the
        // final comparison.
        const char* Required;
        const char* Title;
        uint8_t Op;
        const char* Text;
    };
    const TCase cases[] = {
        {"  \r\n \r\n", 0, "1", "Files With Blank Comments", 10, ""},
        {" alpha \r\n\r\n beta", 2, "2", "Files With 2Keywords \"ALPHA BETA\"", 12, "ALPHA BETA"},
        {"alpha\r\nbeta", 1, "1", "Files With All Keywords \"ALPHA BETA\"", 13, "ALPHA BETA"},
        {"beta gamma", 0, "1", "Files With Comments Containing \"BETA GAMMA\"", 1, "BETA GAMMA"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        std::string caption;
        int help = 0;
        // Capturing by reference is fine here: the answer runs during the Command call below,
        // while caption, help and the case are still alive.
        Driver.AnswerWith([&](TCustomForm& F) {
            auto& dialog = dynamic_cast<cataloging::TGetCommentForm&>(F);
            caption = F.Caption();
            help = dialog.HelpContext;
            // The lines go in with stray blanks, empty lines and lower case; the expected text
            // shows them trimmed, joined with single blanks and in upper case.
            dialog.CommentText->Lines().SetText(c.Lines);
            (c.Choice == 0   ? dialog.AnywhereBtn
             : c.Choice == 1 ? dialog.AllKeywordsBtn
                             : dialog.SomeKeywordsBtn)
                ->SetChecked(true);
            dialog.WordCount->SetText(c.Required);
            dialog.SetModalResult(mrOk);
        });
        TFileReportScreenForm* f = Command("IFilesByComment1");
        EXPECT_EQ(caption, "Comment Specification For Report");
        EXPECT_EQ(help, 49);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->ReportTitle, c.Title);
        EXPECT_EQ(f->Op[10], c.Op);
        EXPECT_EQ(f->CommentText, c.Text);
        // The count is passed on in all the cases, also where the operator has no use for it.
        EXPECT_EQ(f->MatchesRequired, std::stoi(c.Required));
        // Closed in each round, so the windows do not pile up over the cases.
        f->Close();
        Driver.RunPending();
    }
}

TEST_F(ReportCommandsTest, DuplicateAndUniqueReportsTakeTheDialogsOptions) {
    for (bool duplicates : {true, false}) {
        SCOPED_TRACE(duplicates);
        std::string caption;
        Driver.AnswerWith([&](TCustomForm& F) {
            auto& dialog = dynamic_cast<reports::TGetDupUniqueFileReportSpecsForm&>(F);
            caption = F.Caption();
            // The two options are given opposite values, so a command that mixed them up would be
            // caught.
            dialog.UseVersions->SetChecked(false);
            dialog.UseFileSize->SetChecked(true);
            dialog.SetModalResult(mrOk);
        });
        TFileReportScreenForm* f =
            Command(duplicates ? "KDuplicateFilesInCatalog1" : "LUniqueFilesInCatalog1");
        EXPECT_EQ(caption,
                  duplicates ? "Duplicate File Report Specifications" : "Unique File Report Specifications");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->ReportTitle, duplicates ? "Duplicate Files" : "Unique Files");
        // Both flags are checked in each round, so a report that set the two together would fail.
        EXPECT_EQ(f->OnlyDuplicate, duplicates);
        EXPECT_EQ(f->OnlyUnique, !duplicates);
        EXPECT_TRUE(f->UseFileSize);
        EXPECT_FALSE(f->UseVersions);
    }
    // Cancelling the dialog reports nothing.
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrCancel); });
    EXPECT_EQ(Command("KDuplicateFilesInCatalog1"), nullptr);
}

TEST_F(ReportCommandsTest, SortedListingsListEveryFileInTheirOrder) {
    struct TCase {
        const char* Item;
        const char* Title;
        // Indexed by item with the priority as the value. Sorting by extension therefore has 1 in
        // the last slot, item 12, and the name moves to priority 2.
        TItems Sort;
    };
    const TCase cases[] = {
        {"ASortByFileName1", "All Files Sorted By FileName", kStandardSort},
        {"BSortByFileExtension1", "All Files Sorted By File Extension", {2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"CSortByVolumeLabel1", "All Files Sorted By Volume Label", {2, 1, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"DSortByFolderName1", "All Files Sorted By Folder Name", {2, 3, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"ESortByArchiveID1", "All Files Sorted By Archive ID", {2, 3, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"FSortByFileSize1", "All Files Sorted By File Size", {2, 3, 4, 5, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"GSortByFileDateTime1",
         "All Files Sorted By Date/Time Modified",
         {2, 3, 4, 5, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"HSortByCategoryCode1", "All Files Sorted Category Code", {2, 3, 4, 5, 0, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Item);
        TFileReportScreenForm* f = Command(c.Item);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->ReportTitle, c.Title);
        EXPECT_EQ(f->FileNameSpec, "*");
        // The initialiser sets the first slot to 1 and the rest to 0: one mask on the file name
        // and no other criterion.
        EXPECT_EQ(f->Op, (TItems{1}));
        EXPECT_EQ(Sorts(*f), c.Sort);
        const bool byCategory = c.Item[0] == 'H';
        // The category code listing numbers items 1 to 11 in a row; only the extension has no
        // column.
        const TItems allColumns{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0};
        EXPECT_EQ(f->ColumnPos, byCategory ? allColumns : kStandardColumns);
        // The catalog holds three files and the star mask must keep them all, whatever the order.
        EXPECT_EQ(f->Query->RecordCount(), 3);
    }
    // Every listing is still open, each over its own result table.
    auto open = Reports();
    // None of the listings was closed in the loop, so all eight must still be there.
    ASSERT_EQ(open.size(), 8u);
    // Separate result tables are what lets several reports stay open without one overwriting
    // another's records.
    EXPECT_NE(open[0]->ResultTableName, open[1]->ResultTableName);
}

// Without a catalog every report command, the duplicate and unique reports among them, refuses
// with the program's own message before any dialog (no engine error about a missing table).
TEST_F(ReportCommandsTest, ReportsNeedACatalog) {
    catalog::CurrentCatalogName.clear();
    // One plain listing and the two commands with an options dialog, which could otherwise ask
    // first and fail later.
    for (const char* item : {"ASortByFileName1", "KDuplicateFilesInCatalog1", "LUniqueFilesInCatalog1"}) {
        SCOPED_TRACE(item);
        Driver.Shown.clear();
        Form->RunCommand(item, nullptr);
        // Exactly one entry, the message: an options dialog shown before it would have made it
        // two.
        ASSERT_EQ(Driver.Shown.size(), 1u);
        EXPECT_EQ(
            Driver.Shown[0].Text.rfind("A Catalog Must Be Selected Before This Operation Can Take Place", 0),
            0u)
            << Driver.Shown[0].Text;
    }
}

TEST_F(ReportCommandsTest, CommentEditorCommandsOpenTheEditorOnTheirView) {
    struct TCase {
        const char* Item;
        const char* Prompt;  // null: no prompt
        uint8_t Mode;
        const char* Criterion;
    };
    const TCase cases[] = {
        {"AByFileSpec1", "Enter FileSpec For File Comment Editor", cataloging::cefFileName, "*.TXT"},
        {"CByFolderName1", "Enter FolderSpec For File Comment Editor", cataloging::cefFolderName, "*.TXT"},
        {"DByArchiveID1", "Enter ArchiveSpec For File Comment Editor", cataloging::cefArchiveID, "*.TXT"},
        {"HByEmptyCategory1", nullptr, cataloging::cefCategory, ""},
        {"JByEmptyFileComment1", nullptr, cataloging::cefEmptyComment, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Item);
        // Queued before the editor's answer below, because the prompt is the first dialog to
        // appear.
        if (c.Prompt) AnswerPrompt("*.TXT");
        cataloging::TCommentEditorSpec spec;
        std::string table;
        Driver.AnswerWith(
            [&](TCustomForm& F) {
                auto& editor = dynamic_cast<cataloging::TEditFileCommentForm&>(F);
                // The specification is copied while the editor is up; the editor is not available
                // once the command has returned.
                spec = editor.Spec();
                table = editor.CatalogTable->TableName();
            },
            mrCancel);
        Form->RunCommand(c.Item, nullptr);
        Driver.RunPending();
        if (c.Prompt) {
            EXPECT_EQ(PromptSeen, c.Prompt);
        }
        EXPECT_EQ(spec.FilterMode, c.Mode);
        // The commands without a prompt must still deliver one criterion, an empty one, and not an
        // empty list.
        EXPECT_EQ(spec.Criteria, (std::vector<std::string>{c.Criterion}));
        EXPECT_EQ(table, "CAT1_CAT");
        // The editor commands leave the main window on frame 1, while the report commands leave it
        // on frame 2.
        EXPECT_EQ(Form->CurrentFrame, 1);
    }
}

TEST_F(ReportCommandsTest, CommentEditorBySizeDateAndCommentTakeTheirDialogs) {
    cataloging::TCommentEditorSpec spec;
    // Only queues the answer that records the editor's specification and cancels it. It has to be
    // called after the answer for the criteria dialog, since the dialogs come up in that order.
    auto editor = [&] {
        Driver.AnswerWith(
            [&](TCustomForm& F) { spec = dynamic_cast<cataloging::TEditFileCommentForm&>(F).Spec(); },
            mrCancel);
    };
    Driver.AnswerWith([](TCustomForm& F) {
        auto& dialog = dynamic_cast<cataloging::TGetFileSizeDateForm&>(F);
        // The size itself is left as the dialog offers it; what matters here is that the
        // comparison reaches the editor.
        dialog.GreaterEqualBtn->SetChecked(true);
        dialog.SetModalResult(mrOk);
    });
    editor();
    Form->RunCommand("EByFileSize1", nullptr);
    EXPECT_EQ(spec.FilterMode, cataloging::cefFileSize);
    EXPECT_EQ(spec.CompareOp, cataloging::ccGreaterEqual);

    Driver.AnswerWith([](TCustomForm& F) {
        auto& dialog = dynamic_cast<cataloging::TGetCommentForm&>(F);
        dialog.CommentText->Lines().SetText(" alpha\r\n\r\nbeta ");
        dialog.SomeKeywordsBtn->SetChecked(true);
        dialog.WordCount->SetText("2");
        dialog.SetModalResult(mrOk);
    });
    editor();
    Form->RunCommand("IByFileComment1", nullptr);
    EXPECT_EQ(spec.FilterMode, cataloging::cefKeywords);
    // The lines arrive joined, trimmed and in upper case as a single criterion, not as one
    // criterion for each line.
    EXPECT_EQ(spec.Criteria, (std::vector<std::string>{"ALPHA BETA"}));
    EXPECT_EQ(spec.CompareOp, 1);
    EXPECT_EQ(spec.KeywordCount, 2);

    // A comment dialog with no text: the error box, no editor.
    Driver.Shown.clear();
    // No editor answer is queued this time, since the command must stop before it gets that far.
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });
    Form->RunCommand("IByFileComment1", nullptr);
    Driver.RunPending();
    // The comment dialog itself is recorded as the first entry, so the error box is the second, at
    // index 1.
    ASSERT_EQ(Driver.Shown.size(), 2u);
    EXPECT_EQ(Driver.Shown[1].Text, "No Comment Text Was Specified");
}

TEST_F(ReportCommandsTest, DiskCommentEditorSetUpFailureShowsItsMessage) {
    // Names a catalog for which no tables were made, so opening its summary table fails during
    // set-up, before the editor is shown.
    catalog::CurrentCatalogName = "GONE";
    Form->RunCommand("ModifyDiskComments1", nullptr);
    Driver.RunPending();
    ASSERT_FALSE(Driver.Shown.empty());
    // The message is the fixed text, a blank line and then the reason taken from the exception.
    // The last entry is looked at because it is the one the command ended with.
    EXPECT_EQ(Driver.Shown.back().Text,
              "An Error Occurred While Trying To Set Up To Initialize The Disk Comment Editor\r\n\r\n"
              "The Table GONE_SUM.DAT Is Not In D:\\.");
    EXPECT_EQ(platform::BeepHistory(), (std::vector<uint32_t>{16}));
}

}  // namespace

TEST_F(ReportCommandsTest, CustomFileReportsCommandTwiceBringsTheOneListToFront) {
    {
        // As for the summary definitions, the table is made here because the fixture does not
        // supply it.
        dbsql::TDbTable defs;
        defs.SetDatabaseName("D:\\");
        defs.SetTableName("CustomFileReportDefs");
        catalog::DefineTable(defs, catalog::CustomFileReportDefsSchema());
        defs.CreateTable();
    }
    auto lists = [] {
        std::vector<reports::TCustomFileReportForm*> out;
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (auto* f = dynamic_cast<reports::TCustomFileReportForm*>(Screen->Forms(i)); f && f->Visible())
                out.push_back(f);
        return out;
    };
    Form->RunCommand("OCustomFileReports1", nullptr);
    Driver.RunPending();
    ASSERT_EQ(lists().size(), 1u);
    reports::TCustomFileReportForm* list = lists()[0];
    Form->SetFocus();
    Driver.RunPending();
    ASSERT_EQ(Screen->ActiveForm(), Form);
    // The second call comes from the keyboard with the main window in front, so the shortcut is
    // tested along with the return to the open list.
    Driver.Key(VK_F7);
    Driver.RunPending();
    // The same pointer must come back, which rules out both a second list and a rebuilt one.
    EXPECT_EQ(lists(), std::vector<reports::TCustomFileReportForm*>{list});
    EXPECT_EQ(Screen->ActiveForm(), list) << "brought to front";
    EXPECT_EQ(catalog::OpenReportCount, 0);
    list->Close();
    Driver.RunPending();
    EXPECT_FALSE(catalog::CustomFileReportsOpen);
}
