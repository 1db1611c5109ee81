// The activity log window over a log written by cataloguing runs on different days: its order, the
// purge up to a date and the printed log.

#include "cataloging/editors/ActivityLogForms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "cataloging/testsupport/CatalogedVolumes.h"
#include "controls/entry/CtlDateEdit.h"
#include "controls/grid/CtlDbTable.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Dialogs.h"
#include "platform/testsupport/ReadOnlyFolder.h"

namespace cataloging {
namespace {

using namespace framework;
using namespace runtest;

// Runs the log window against a catalog built by real cataloguing runs. A test sets Now to date
// each run, sets it again to the day the window should take as today, and only then calls Open.
// Checks go two ways: Shown reads through the window's table, Rows reads CAT1_LOG by name.
class ActivityLogTest : public CatalogedVolumesTest {
protected:
    // Null while no window is open. A test that frees the window itself must set this back to
    // null, or TearDown would free it a second time.
    TViewCatalogActivityLogForm* Form = nullptr;

    void TearDown() override {
        if (Form) Form->Free();
        CatalogedVolumesTest::TearDown();
    }
    // Three volumes catalogued on 14, 15 and 16 September 2003 (the last at two times of the day).
    void LogOnThreeDays() {
        // The runs are deliberately out of date order, so the window can't pass by showing lines
        // as they were written. EPSILON is logged last but at 7:00 on the 16th, so it must come
        // before GAMMA at 9:00, which proves that the time counts as well as the date.
        const struct {
            int Day, Hour;
            const char* Label;
        } runs[] = {
            {16, 9, "GAMMA"}, {14, 12, "ALPHA"}, {15, 8, "BETA"}, {15, 23, "DELTA"}, {16, 7, "EPSILON"}};
        for (const auto& r : runs) {
            // A date is a whole number of days and a time a fraction of one, so the sum is a
            // single moment: 12:00 adds 0.5.
            Now = EncodeDate(2003, 9, r.Day) + EncodeTime(r.Hour, 0, 0, 0);
            CatalogVolume({r.Label, {{"F.TXT", "f"}}});
        }
        // Drops whatever the cataloguing runs showed, so tests can count windows from zero.
        Driver.Shown.clear();
    }
    void Open() {
        Form = TCustomForm::Create<TViewCatalogActivityLogForm>(Application);
        Form->Show();
        Driver.RunPending();
    }
    // Walks the window's own table and leaves its cursor at the end, so a test that needs a
    // particular row must move there afterwards.
    V Shown() {
        V out;
        auto* t = Form->LogTable;
        for (t->First(); !t->Eof(); t->Next()) out.push_back(t->FieldByName("Operation")->AsString());
        return out;
    }
    static std::string Line(const char* Label) {
        return std::string("CATALOGED: Volume ID = \"") + Label + "\" From Drive D:";
    }
};

TEST_F(ActivityLogTest, TheWindowShowsTheLogOldestFirstWithTodayAsTheCutoff) {
    LogOnThreeDays();
    // Set after the log is written and before the window opens, because the cutoff starts as the
    // current day. Noon also checks that the time of day is dropped from it.
    Now = EncodeDate(2003, 9, 15) + EncodeTime(12, 0, 0, 0);
    Open();
    EXPECT_EQ(Form->Caption(), "View/Purge Catalog Activity Log");
    EXPECT_EQ(Shown(), (V{Line("ALPHA"), Line("BETA"), Line("DELTA"), Line("EPSILON"), Line("GAMMA")}));
    EXPECT_EQ(Form->CutoffDate->GetDate(), EncodeDate(2003, 9, 15));
    const char* headings[] = {"Operation Date", "Operation Time", "Operation Description"};
    const int widths[] = {80, 80, 440};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Form->Grid->Column(i)->Field()->DisplayLabel(), headings[i]);
        EXPECT_EQ(Form->Grid->Column(i)->Width(), widths[i]);
    }
    // Shown left the cursor past the last line; the picture is taken from the top of the log.
    Form->LogTable->First();
    Grab(*Form, "ViewCatalogActivityLogForm");
}

TEST_F(ActivityLogTest, PurgingRemovesEveryLineUpToTheCutoffAfterYes) {
    LogOnThreeDays();
    Now = EncodeDate(2003, 9, 15) + EncodeTime(12, 0, 0, 0);
    Open();
    // The answer is queued first, because PurgeClick asks and acts within one call.
    Driver.Answer(mrNo);
    Form->PurgeClick();
    ASSERT_FALSE(Driver.Shown.empty());
    EXPECT_EQ(Driver.Shown.back().Text, TViewCatalogActivityLogForm::PurgeQuestion);
    EXPECT_EQ(Rows("CAT1_LOG", {"Operation"}).size(), 5u) << "No changes nothing";

    // Today's lines go, whatever their time; later ones stay.
    Driver.Answer(mrYes);
    Form->PurgeClick();
    // With the cutoff on the 15th, ALPHA (14th), BETA (15th, 8:00) and DELTA (15th, 23:00) go,
    // although DELTA is later than the noon set as Now.
    EXPECT_EQ(Shown(), (V{Line("EPSILON"), Line("GAMMA")}));
    EXPECT_TRUE(Form->LogTable->Active());

    // An earlier date removes nothing more; a later one the rest.
    Form->CutoffDate->SetDate(EncodeDate(2003, 9, 1));
    Driver.Answer(mrYes);
    Form->PurgeClick();
    EXPECT_EQ(Shown().size(), 2u);
    Form->CutoffDate->SetDate(EncodeDate(2003, 9, 16));
    Driver.Answer(mrYes);
    Form->PurgeClick();
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(Rows("CAT1_LOG", {"Operation"}).empty());
}

// The lines purged are gone for good: Return and Escape at the question keep them, and only Yes
// itself removes them.
TEST_F(ActivityLogTest, ThePurgeQuestionDefaultsToNo) {
    LogOnThreeDays();
    Now = EncodeDate(2003, 9, 16) + EncodeTime(12, 0, 0, 0);
    // The log is built once for all the cases, so the two that keep it must come before the click
    // on Yes, which empties it. The cutoff is the 16th, so Yes covers all five lines.
    const struct {
        const char* What;
        std::function<void(TFormDriver&, TMessageForm&)> Answer;
        size_t Left;
    } cases[] = {
        {"Return", [](TFormDriver& D, TMessageForm&) { D.Key(VK_RETURN); }, 5},
        {"Escape", [](TFormDriver& D, TMessageForm&) { D.Key(VK_ESCAPE); }, 5},
        {"a click on Yes", [](TFormDriver& D, TMessageForm& M) { D.Click(*M.Button(mbYes)); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Open();
        // Each flag starts at the opposite of what is expected, so the checks fail if the question
        // never appears.
        bool noIsDefault = false, noFocused = false, yesIsDefault = true;
        // Runs while the question is open. The button states are read before the case's answer
        // closes the box.
        Driver.AnswerWith([&](TCustomForm& F) {
            auto& box = dynamic_cast<TMessageForm&>(F);
            noIsDefault = box.Button(mbNo)->Default();
            yesIsDefault = box.Button(mbYes)->Default();
            noFocused = box.Button(mbNo)->Focused();
            c.Answer(Driver, box);
        });
        Driver.Click(*Form->PurgeBtn);
        Driver.RunPending();
        ASSERT_FALSE(Driver.Shown.empty());
        EXPECT_EQ(Driver.Shown.back().Text, TViewCatalogActivityLogForm::PurgeQuestion);
        EXPECT_TRUE(noIsDefault);
        EXPECT_FALSE(yesIsDefault);
        EXPECT_TRUE(noFocused);
        EXPECT_EQ(Rows("CAT1_LOG", {"Operation"}).size(), c.Left);
        Form->Free();
        Form = nullptr;
    }
}

// In a catalog open read-only the purge says so in the program's words before it asks anything,
// and the log stays as it was.
TEST_F(ActivityLogTest, AReadOnlyCatalogsLogIsNotPurgedAndSaysWhy) {
    LogOnThreeDays();
    Now = EncodeDate(2003, 9, 16) + EncodeTime(12, 0, 0, 0);
    // Closes the session that cataloguing used, so the catalog is opened afresh with the folder
    // already read-only.
    dbsql::DefaultSession().SetActive(false);
    {
        // The guard lasts to the end of this block, so the window and the session are both closed
        // inside it. The last row count is taken after it has gone.
        platform::testsupport::TReadOnlyFolder readOnly(Program.Path());
        catalog::TCatalogStore().OpenCatalog(false);
        ASSERT_TRUE(catalog::CatalogReadOnly);
        ASSERT_EQ(catalog::CurrentCatalogName, "CAT1");
        Driver.Shown.clear();
        Open();
        Driver.Click(*Form->PurgeBtn);
        Driver.RunPending();
        // A single window means the refusal came instead of the purge question, not before it.
        ASSERT_EQ(Driver.Shown.size(), 1u);
        EXPECT_EQ(Driver.Shown[0].Text, catalog::ReadOnlyText());
        EXPECT_EQ(Driver.Shown[0].DlgType, mtError);
        EXPECT_EQ(Shown().size(), 5u);
        Form->Free();
        Form = nullptr;
        dbsql::DefaultSession().SetActive(false);
    }
    // The flag is a global that outlives this test's window, so it is put back for the tests that
    // follow.
    catalog::CatalogReadOnly = false;
    EXPECT_EQ(Rows("CAT1_LOG", {"Operation"}).size(), 5u);
}

// Letters that begin no word of a date are refused as they are typed; a word the date cannot be read
// from is refused once with the date edit's message; the box shows its date again, nothing is
// purged, and the window still closes.
TEST_F(ActivityLogTest, TheCutoffDateRefusesTextItCannotReadOnceAndTheWindowStillCloses) {
    LogOnThreeDays();
    Now = EncodeDate(2003, 9, 15) + EncodeTime(12, 0, 0, 0);
    Open();
    Driver.Strict = false;
    Form->CutoffDate->SetFocus();
    Driver.RunPending();
    Form->CutoffDate->SelectAll();
    Driver.Type("Documents");
    EXPECT_EQ(Form->CutoffDate->Text(), "Documents") << "letters are taken as they are typed";
    Form->CutoffDate->SelectAll();
    Driver.Type("Tod 5");
    EXPECT_EQ(Form->CutoffDate->Text(), "Tod 5") << "letters that may begin a word of a date";
    Driver.Shown.clear();
    Driver.Click(*Form->PurgeBtn);
    Driver.RunPending();
    ASSERT_EQ(Driver.Shown.size(), 1u);
    // Position 0 means the message begins with these words; what follows them is left open.
    EXPECT_EQ(Driver.Shown[0].Text.find("Invalid month name \"TOD\""), 0u) << Driver.Shown[0].Text;
    EXPECT_EQ(Form->CutoffDate->GetDate(), EncodeDate(2003, 9, 15));
    EXPECT_TRUE(Form->CutoffDate->Focused());
    EXPECT_EQ(Rows("CAT1_LOG", {"Operation"}).size(), 5u);
    // Clicking elsewhere now raises nothing more.
    Driver.Click(*Form->Grid);
    Driver.RunPending();
    // Shown has not been cleared since the click on Purge, so the count stays at one.
    EXPECT_EQ(Driver.Shown.size(), 1u);

    // Bad text again, then Close: the window closes without a message.
    Form->CutoffDate->SetFocus();
    Driver.RunPending();
    Form->CutoffDate->SelectAll();
    Driver.Type("Tod 5");
    Driver.Shown.clear();
    Driver.Click(*Form->CloseBtn);
    Driver.RunPending();
    EXPECT_TRUE(Driver.Shown.empty());
    EXPECT_FALSE(Form->Visible());
}

TEST_F(ActivityLogTest, AnEmptyLogIsNotPrintedAndThePrinterDialogStaysClosed) {
    // Nothing has been catalogued, so the log has no lines.
    Open();
    Form->PrintClick();
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Kind, "message");
    EXPECT_EQ(Driver.Shown[0].Text, "No Log Entries To Print");
}

TEST_F(ActivityLogTest, ThePrintedLogHasItsTitleHeadingsAndOneLinePerRecord) {
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler-utils missing";
    LogOnThreeDays();
    const std::string pdf = Program.Path() + "/log.pdf";
    // Names the PDF the print run writes. It is set just before printing and removed straight
    // after, so it affects no other print.
    setenv("KORVANE_PRINT_TO", pdf.c_str(), 1);
    Open();
    Driver.AnswerDialog([](TCommonDialog&) { return true; });
    Form->PrintClick();
    unsetenv("KORVANE_PRINT_TO");
    // The layout option keeps the columns side by side as on the page, so the headings can be
    // checked from left to right.
    ASSERT_EQ(std::system(("pdftotext -layout " + pdf + " " + pdf + ".txt").c_str()), 0);
    std::ifstream in(pdf + ".txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Catalog Activity Report For Catalog: CAT1"), std::string::npos) << text;
    EXPECT_NE(text.find("Page"), std::string::npos);
    // Carried through both loops: each heading must follow the one before, and the first log line
    // must follow the last heading.
    size_t last = 0;
    for (const char* heading : {"Operation Date", "Operation Time", "Operation Description"}) {
        const size_t at = text.find(heading);
        ASSERT_NE(at, std::string::npos) << heading;
        EXPECT_GT(at, last) << "headings in order";
        last = at;
    }
    for (const char* label : {"ALPHA", "BETA", "DELTA", "EPSILON", "GAMMA"}) {
        const size_t at = text.find(Line(label));
        ASSERT_NE(at, std::string::npos) << label;
        EXPECT_GT(at, last) << label << " in date order";
        last = at;
        EXPECT_EQ(text.find(Line(label), at + 1), std::string::npos) << "one line each";
    }
    EXPECT_NE(text.find("9/14/2003"), std::string::npos) << "the date column";
    EXPECT_NE(text.find("9/16/2003"), std::string::npos);

    Driver.AnswerDialog([](TCommonDialog&) { return false; });
    // Removes the first run's PDF, so a file found at this path could only come from the cancelled
    // print.
    std::remove(pdf.c_str());
    setenv("KORVANE_PRINT_TO", pdf.c_str(), 1);
    Form->PrintClick();
    unsetenv("KORVANE_PRINT_TO");
    EXPECT_FALSE(std::ifstream(pdf).good()) << "a cancelled printer dialog prints nothing";
}

}  // namespace
}  // namespace cataloging
