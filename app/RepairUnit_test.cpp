// The table diagnosis window over real tables in a temporary drive: what it lists, Diagnose and
// Repair on both pages (a sound catalog, one without its log, a damaged table, a table held open
// elsewhere), the step lines of the engine's progress, the refusal without a selection, and the
// layout kept between runs.

#include "app/RepairUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlNotebook.h"
#include "dbengine/index/IndexFormat.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/ListBox.h"
#include "framework/stdctrls/Memo.h"
#include "framework/ui/Graphics.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Beep.h"
#include "platform/Registry.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"

using namespace app;
using namespace framework;

namespace {

namespace fs = std::filesystem;

// A temporary folder serves as drive D:, with program tables in its root and catalog tables in
// "cats". The form reads both folders when it is shown, so a test must add, remove or damage files
// before it calls Open.
class RepairFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Root.Path() + "/cats");
        catalog::ProgramFolder = "D:\\";
        // As the folder list gives it: no backslash at the end.
        catalog::CatalogDataFolder = "D:\\cats";
        // Two names the program knows and, below, "Tmp1", which it does not, so both kinds of
        // label appear in the list. Only the names come from the schemas; the fields are those of
        // Make.
        for (const catalog::TTableSchema* s :
             {&catalog::CatalogConfigsSchema(), &catalog::KorvaneOptionsSchema()})
            Make("D:\\", s->TableName);
        Make("D:\\", "Tmp1");
        // Music gets no "_LOG" table, which gives the tests a catalog with one of its three tables
        // missing.
        for (const char* t : {"Games_SUM", "Games_CAT", "Games_LOG", "Music_SUM", "Music_CAT"})
            Make("D:\\cats", t, 5);
        // The history outlasts a single test, and NoSelectionIsRefused compares all of it.
        platform::ClearBeepHistory();
        Driver.Strict = false;  // boxes nobody answers get OK
    }
    // The form goes first, with its table components, then the session is closed, all before the
    // members remove the drive and its folder. The folder globals are cleared so that no later
    // test finds this one's paths. A test that frees the form itself must set Form to null.
    void TearDown() override {
        if (Form) Form->Free();
        Driver.RunPending();
        dbsql::DefaultSession().SetActive(false);
        catalog::ProgramFolder.clear();
        catalog::CatalogDataFolder.clear();
    }
    // A table with a key and a name field, holding Records records.
    static void Make(const std::string& Folder, const std::string& Name, int Records = 0) {
        dbsql::TDbTable t;
        t.SetDatabaseName(Folder);
        t.SetTableName(Name);
        t.FieldDefs.Add("Id", ftInteger, 0, true);
        t.FieldDefs.Add("Name", ftString, 20);
        // The index without a name is the primary one.
        t.IndexDefs.Add("", "Id", ixPrimary | ixUnique);
        t.IndexDefs.Add("ByName", "Name", 0);
        t.CreateTable();
        t.Open();
        // Ids start at 1 and count up, so the unique key holds; with Records 0 the table is made
        // but stays empty.
        for (int i = 1; i <= Records; ++i) {
            t.Append();
            t.FieldByName("Id")->SetAsInteger(i);
            t.FieldByName("Name")->SetAsString("N" + std::to_string(i));
            t.Post();
        }
        t.Close();
    }
    // Says the index file holds 99 records: verify finds the table damaged.
    void Damage(const std::string& NativeFile) {
        // Opening for both reading and writing keeps the file's contents, so only the four bytes
        // of the count change.
        std::fstream f(Root.Path() + "/" + NativeFile, std::ios::in | std::ios::out | std::ios::binary);
        // A failed assertion here leaves this helper only; the test that called it goes on.
        ASSERT_TRUE(f.good()) << NativeFile;
        f.seekp(dbengine::IhRecordCount);
        // No table made by these tests holds 99 records (they have 0 or 5), so the count is sure
        // to disagree with the data.
        const int32_t count = 99;
        char bytes[4];
        std::memcpy(bytes, &count, 4);
        f.write(bytes, 4);
    }
    // Show, unlike a modal run, returns at once, so the test itself can drive the window. Running
    // the pending messages lets the form finish its start before anything is checked.
    void Open() {
        Form = TCustomForm::Create<TRepairForm>(Application);
        Form->Show();
        Driver.RunPending();
    }
    // The messages a click leaves behind are handled before the test looks at the result.
    void Click(TControl& c) {
        Driver.Click(c);
        Driver.RunPending();
    }
    void ShowCatalogs() {
        Form->Notebook->SetPageIndex(1);
        Driver.RunPending();
    }
    static std::vector<std::string> Lines(TMemo& Memo) {
        std::vector<std::string> out;
        for (int i = 0; i < Memo.Lines().Count(); ++i) out.push_back(Memo.Lines().Strings(i));
        return out;
    }
    // The window's own lines: the log without the engine's step and log lines.
    static std::vector<std::string> OwnLines(TMemo& Memo) {
        // Keeps blank lines, verdicts that begin with "Table ", and the "Verifying" and
        // "Repairing" headings. An engine step may begin with the same word, but Progress ends it
        // with "%", and that is how it is told from a heading.
        std::vector<std::string> out;
        for (const std::string& l : Lines(Memo))
            if (l.empty() ||
                ((l.starts_with("Verifying ") || l.starts_with("Repairing ")) && !l.ends_with("%")) ||
                l.starts_with("Table "))
                out.push_back(l);
        return out;
    }
    std::vector<std::string> Items(TListBox& List) {
        std::vector<std::string> out;
        for (int i = 0; i < List.Items().Count(); ++i) out.push_back(List.Items().Strings(i));
        return out;
    }

    platform::testsupport::ScopedUserEnv Env;
    // Declared before Drives, which is built from its path. Members are destroyed in reverse
    // order, so the drive mapping goes before the folder it points to.
    platform::testsupport::TTempFolder Root;
    platform::testsupport::TScopedDrives Drives{"D=" + Root.Path()};
    TFormDriver Driver;
    TRepairForm* Form = nullptr;
};

TEST(ProgramTableLabelTest, EveryProgramTableAndAnyOther) {
    // The names come in upper, lower and mixed case because the lookup ignores case. "Kept.DAT"
    // ends in neither "V.DAT" nor "E.DAT", and "Categories.DAT.DAT" shows that a known name must
    // match as a whole.
    const std::pair<const char*, const char*> cases[] = {
        {"CatalogConfigs.DAT", "Catalog Config Data"},
        {"KORVANEOPTIONS.DAT", "Korvane Options"},
        {"categories.dat", "File Categories"},
        {"CIProfiles.DAT", "Comment Import Profiles"},
        {"FIProfiles.DAT", "File Import Profiles"},
        {"CustomFileReportDefs.DAT", "Custom File Reports"},
        {"CustomSummaryReportDefs.DAT", "Custom Summary Reports"},
        {"CatalogOperations.DAT", "Catalog Operations"},
        {"New.DAT", "Cataloging Work Table"},
        {"Kept1234_1V.DAT", "Kept Copy Of A Volume"},
        {"Kept1234_1E.DAT", "Kept Copy Of A Volume"},
        {"Kept.DAT", "Unknown Table"},
        {"Tmp1.DAT", "Unknown Table"},
        {"Categories.DAT.DAT", "Unknown Table"},
    };
    for (const auto& [file, label] : cases) EXPECT_EQ(ProgramTableLabel(file), label) << file;
}

TEST_F(RepairFormTest, ListsTheProgramTablesAndTheCatalogs) {
    Open();
    EXPECT_EQ(Form->Caption(), "Diagnose/Repair Korvane's Tables");
    EXPECT_EQ(Form->HelpContext, 86);
    ASSERT_EQ(Form->Notebook->PageCount(), 2);
    EXPECT_EQ(Form->Notebook->Pages(0)->Caption(), "Korvane's Main Tables");
    EXPECT_EQ(Form->Notebook->Pages(1)->Caption(), "Catalogs");
    EXPECT_EQ(Form->DiagnoseBtn->Caption(), "&Diagnose");
    EXPECT_EQ(Form->RepairBtn->Caption(), "&Repair");
    // The list is sorted by label, and the file names keep the spelling they have on disk although
    // the labels are looked up in upper case.
    EXPECT_EQ(Items(*Form->MainTables),
              (std::vector<std::string>{"Catalog Config Data (CatalogConfigs.DAT)",
                                        "Korvane Options (KorvaneOptions.DAT)", "Unknown Table (Tmp1.DAT)"}));
    EXPECT_EQ(Form->MainTables->ItemIndex(), 0);
    // Only "*_SUM" files name catalogs; the data folder's missing backslash is supplied.
    EXPECT_EQ(Items(*Form->CatalogTables), (std::vector<std::string>{"Games", "Music"}));
    EXPECT_EQ(Form->CatalogTables->ItemIndex(), 0);
    // FormShow sets the hourglass while it searches and has to put the normal cursor back.
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_TRUE(Driver.Grab(*Form, std::string(KORVANE_BUILD_DIR) + "/repair.png"));
}

TEST_F(RepairFormTest, EveryTableNameShowsWhole) {
    // The longest program table label and a long catalog name: the list widens or scrolls sideways
    // so that no name is cut at its right edge.
    Make("D:\\", "CustomSummaryReportDefs");
    Make("D:\\cats", "A Catalog With A Rather Long Name For Its Disks_SUM");
    Open();
    for (TListBox* list : {Form->MainTables, Form->CatalogTables}) {
        // Each page is brought to the front before its list is measured, so that the list has its
        // final size.
        Form->Notebook->SetPageIndex(list == Form->MainTables ? 0 : 1);
        Driver.RunPending();
        TBitmap measure;
        measure.SetSize(1, 1);
        measure.Canvas().Font.Assign(list->Font());
        int widest = 0;
        for (const std::string& item : Items(*list))
            widest = std::max(widest, measure.Canvas().TextWidth(item));
        // A name counts as reachable if it fits the visible width or the width the list can scroll
        // to, whichever is larger.
        const int room =
            std::max(list->ClientWidth(), static_cast<int>(list->Perform(LB_GETHORIZONTALEXTENT, 0, 0)));
        // FitTableList sets the scroll width to the widest name plus 6, so 2 pixels to spare are
        // expected even where the panel could not grow enough.
        EXPECT_GE(room, widest + 2) << list->Name();
        // The panel must have grown to hold the name or have reached half the window, the limit in
        // FitTableList.
        EXPECT_GE(list->Parent()->Width(), std::min(widest + 8, Form->ClientWidth() / 2)) << list->Name();
    }
    EXPECT_TRUE(Driver.Grab(*Form, std::string(KORVANE_BUILD_DIR) + "/repair-long-names.png"));
}

TEST_F(RepairFormTest, DiagnoseASoundCatalogAndOneWithoutItsLog) {
    Open();
    ShowCatalogs();
    Click(*Form->DiagnoseBtn);
    // Each table gives a heading, a verdict and a blank line, in the fixed order _SUM, _CAT, _LOG.
    const std::vector<std::string> sound{"Verifying Games_SUM", "Table Is Okay.", "",
                                         "Verifying Games_CAT", "Table Is Okay.", "",
                                         "Verifying Games_LOG", "Table Is Okay.", ""};
    EXPECT_EQ(OwnLines(*Form->CatalogResults), sound);
    // The engine's log lines are there too.
    EXPECT_GT(Lines(*Form->CatalogResults).size(), sound.size());
    // The two pages have separate logs, so work on a catalog must leave the program tables' log
    // empty.
    EXPECT_TRUE(Lines(*Form->MainResults).empty());

    // The list is sorted, so index 1 is Music.
    Form->CatalogTables->SetItemIndex(1);
    Click(*Form->RepairBtn);  // Repair of sound tables only verifies them
    EXPECT_EQ(OwnLines(*Form->CatalogResults),
              (std::vector<std::string>{"Verifying Music_SUM", "Table Is Okay.", "", "Verifying Music_CAT",
                                        "Table Is Okay.", ""}));
    // The missing table must not be named anywhere, not even in the engine's own lines, because it
    // is skipped before the engine is called.
    for (const std::string& l : Lines(*Form->CatalogResults))
        EXPECT_EQ(l.find("_LOG"), std::string::npos) << l;
    // A missing "_LOG" is no error, so no message box may appear.
    EXPECT_TRUE(Driver.Shown.empty());
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST_F(RepairFormTest, AVolumeAnInterruptedOperationLeftIncompleteIsNamed) {
    {
        // Uncataloguing DISK1 of Games cut short (its undo declined at the opening).
        catalog::TCatalogOperation cut(catalog::kOpUncatalog, "Games", "DISK1");
        // The operation leaves scope in this phase without being finished, and what it recorded is
        // what the window has to find.
        cut.SetPhase(catalog::kPhaseWrite);
    }
    Open();
    ShowCatalogs();
    Click(*Form->DiagnoseBtn);
    const std::vector<std::string> lines = Lines(*Form->CatalogResults);
    // The volume's line must be followed directly by its explanation, so the test finds the first
    // and reads the next. The log is searched as a whole because OwnLines drops both.
    const auto at = std::find(lines.begin(), lines.end(), "Volume \"DISK1\" Is Incomplete.");
    ASSERT_NE(at, lines.end()) << testing::PrintToString(lines);
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(
        *(at + 1),
        "Volume \"DISK1\" Of Catalog \"Games\" Is Incomplete: Its Uncataloging Was Interrupted. Finishing "
        "It Removes The Rest Of The Volume.");
    // Another catalog has nothing of it.
    Form->CatalogTables->SetItemIndex(1);
    // The new click clears the log first, so a line left from Games cannot be mistaken for one
    // about Music.
    Click(*Form->DiagnoseBtn);
    for (const std::string& l : Lines(*Form->CatalogResults))
        EXPECT_EQ(l.find("Incomplete"), std::string::npos) << l;
}

TEST_F(RepairFormTest, RepairOfADamagedCatalogTable) {
    // Comes before the window opens, while no table component has the file open.
    Damage("cats/Games_CAT.IDX");
    Open();
    ShowCatalogs();
    // Diagnose reports the damage and changes nothing, so the Repair click below still finds a
    // damaged table.
    Click(*Form->DiagnoseBtn);
    EXPECT_EQ(
        OwnLines(*Form->CatalogResults),
        (std::vector<std::string>{"Verifying Games_SUM", "Table Is Okay.", "", "Verifying Games_CAT",
                                  "Table Is Damaged.", "", "Verifying Games_LOG", "Table Is Okay.", ""}));
    Click(*Form->RepairBtn);
    const std::vector<std::string> all = Lines(*Form->CatalogResults);
    EXPECT_EQ(
        OwnLines(*Form->CatalogResults),
        (std::vector<std::string>{"Verifying Games_SUM", "Table Is Okay.", "", "Verifying Games_CAT",
                                  "Table Is Damaged.", "Repairing Games_CAT", "Table Repair Successful.", "",
                                  "Verifying Games_LOG", "Table Is Okay.", ""}));
    // The engine's repair log lies between "Repairing" and the result.
    const auto repairing = std::find(all.begin(), all.end(), "Repairing Games_CAT");
    const auto done = std::find(all.begin(), all.end(), "Table Repair Successful.");
    ASSERT_TRUE(repairing != all.end() && done != all.end());
    // A distance of 1 would mean the two lines are neighbours; more than 1 proves at least one
    // engine line between them.
    EXPECT_GT(done - repairing, 1);
    Click(*Form->DiagnoseBtn);
    // Entries 0 to 2 belong to _SUM and 3 is the heading for _CAT, so 4 is the verdict on the
    // repaired table.
    EXPECT_EQ(OwnLines(*Form->CatalogResults)[4], "Table Is Okay.");
}

TEST_F(RepairFormTest, DiagnoseAndRepairOfAProgramTable) {
    Damage("KorvaneOptions.IDX");
    Open();
    // In the sorted list 0 is CatalogConfigs, 1 KorvaneOptions and 2 Tmp1.
    Form->MainTables->SetItemIndex(1);
    Click(*Form->DiagnoseBtn);
    // Program tables are logged by file name with its extension, and no blank line follows, since
    // one click checks one table.
    EXPECT_EQ(OwnLines(*Form->MainResults),
              (std::vector<std::string>{"Verifying KorvaneOptions.DAT", "Table Is Damaged."}));
    Click(*Form->RepairBtn);
    EXPECT_EQ(OwnLines(*Form->MainResults),
              (std::vector<std::string>{"Verifying KorvaneOptions.DAT", "Table Is Damaged.",
                                        "Repairing KorvaneOptions.DAT", "Table Repair Successful."}));
    Form->MainTables->SetItemIndex(2);
    // Repair on a sound table stops after the verdict, even for a table with no known label.
    Click(*Form->RepairBtn);
    EXPECT_EQ(OwnLines(*Form->MainResults),
              (std::vector<std::string>{"Verifying Tmp1.DAT", "Table Is Okay."}));
    EXPECT_TRUE(Lines(*Form->CatalogResults).empty());
}

TEST_F(RepairFormTest, AStepReportedAgainCountsUpOnItsOwnLine) {
    Open();
    struct TCall {
        const char* Step;  // null: a log line
        int Percent;
    };
    // The first three calls share one line that ends at 100%. The log line then parts the two
    // index reports, so 10% stays and 90% gets its own line. The last call names a step seen
    // earlier, but not the latest one, and so also starts a new line.
    const TCall calls[] = {{"Checking records", 0},
                           {"Checking records", 50},
                           {"Checking records", 100},
                           {"Checking index", 10},
                           {nullptr, 0},
                           {"Checking index", 90},
                           {"Checking records", 100}};
    // Both pages, through the verify and the repair handlers.
    using TProgress = std::function<void(const std::string&, int)>;
    using TLog = std::function<void(const std::string&)>;
    struct THandlers {
        TProgress Progress;
        TLog Log;
        TMemo* Memo;
    };
    TRepairForm& f = *Form;
    // The handlers ignore their Sender, so null will do. The lambdas refer to f, which lives as
    // long as the loop that calls them.
    const THandlers handlers[] = {
        {[&](const std::string& s, int p) { f.MainTableVerifyProgress(nullptr, s, p); },
         [&](const std::string& l) { f.MainTableVerifyLog(nullptr, l); }, f.MainResults},
        {[&](const std::string& s, int p) { f.MainTableRepairProgress(nullptr, s, p); },
         [&](const std::string& l) { f.MainTableRepairLog(nullptr, l); }, f.MainResults},
        {[&](const std::string& s, int p) { f.CatTableVerifyProgress(nullptr, s, p); },
         [&](const std::string& l) { f.CatTableVerifyLog(nullptr, l); }, f.CatalogResults},
        {[&](const std::string& s, int p) { f.CatTableRepairProgress(nullptr, s, p); },
         [&](const std::string& l) { f.CatTableRepairLog(nullptr, l); }, f.CatalogResults},
    };
    // A log line between two reports of one step keeps its place.
    const std::vector<std::string> expected{"Verifying X", "Checking records 100%", "Checking index 10%",
                                            "a log line",  "Checking index 90%",    "Checking records 100%"};
    for (const THandlers& h : handlers) {
        h.Memo->Lines().Clear();
        // The round before ended on "Checking records", the step this one begins with. A log line
        // makes the form forget it, so the first report cannot overwrite "Verifying X".
        h.Log("Verifying X");
        for (const TCall& c : calls) {
            if (c.Step)
                h.Progress(c.Step, c.Percent);
            else
                h.Log("a log line");
        }
        EXPECT_EQ(Lines(*h.Memo), expected);
    }
}

TEST_F(RepairFormTest, NoSelectionIsRefused) {
    // The _CAT and _LOG tables stay on disk; without a "_SUM" file the catalog list is still
    // empty.
    fs::remove(Root.Path() + "/cats/Games_SUM.DAT");
    fs::remove(Root.Path() + "/cats/Music_SUM.DAT");
    Open();
    // Here the list has items but none is selected, while the catalog page below has no items at
    // all. Both must be refused, one through Repair and the other through Diagnose.
    Form->MainTables->SetItemIndex(-1);
    Click(*Form->RepairBtn);
    ShowCatalogs();
    EXPECT_TRUE(Items(*Form->CatalogTables).empty());
    Click(*Form->DiagnoseBtn);
    ASSERT_EQ(Driver.Shown.size(), 2u);
    for (const auto& s : Driver.Shown) {
        EXPECT_EQ(s.Text, "No Table Selected");
        EXPECT_EQ(s.DlgType, mtError);
    }
    // One beep for each refusal; 16 is the value of MB_ICONHAND.
    EXPECT_EQ(platform::BeepHistory(), (std::vector<uint32_t>{16, 16}));
    EXPECT_TRUE(Lines(*Form->MainResults).empty());
    EXPECT_TRUE(Lines(*Form->CatalogResults).empty());
}

TEST_F(RepairFormTest, ATableHeldOpenElsewhereEndsTheActionWithTheEnginesError) {
    dbsql::TDbTable held;
    held.SetDatabaseName("D:\\cats");
    held.SetTableName("Games_CAT");
    // Set before opening, so that this component has the table to itself and the window's attempt
    // to use it fails.
    held.SetExclusive(true);
    held.Open();
    Open();
    ShowCatalogs();
    Click(*Form->DiagnoseBtn);
    // The application's own error box.
    ASSERT_EQ(Driver.Shown.size(), 1u);
    // DiagnoseBtnClick throws the engine's error on, and it arrives in the application's handler,
    // which shows this box.
    EXPECT_EQ(Driver.Shown[0].Kind, "message");
    EXPECT_NE(Driver.Shown[0].Text.find("Games_CAT"), std::string::npos) << Driver.Shown[0].Text;
    // _SUM was finished before the error. _CAT has its heading but no verdict, and _LOG was never
    // reached.
    EXPECT_EQ(OwnLines(*Form->CatalogResults),
              (std::vector<std::string>{"Verifying Games_SUM", "Table Is Okay.", "", "Verifying Games_CAT"}));
    // The cursor must return to normal on the error path too.
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST_F(RepairFormTest, ResizingAndTheLayoutKeptBetweenRuns) {
    Open();
    EXPECT_EQ(Form->Constraints().MinWidth, 400);
    EXPECT_EQ(Form->Constraints().MinHeight, 200);
    Form->SetBounds(Form->Left(), Form->Top(), 500, 300);
    Driver.RunPending();
    EXPECT_EQ(Form->Panel1->Height(), Form->Height() - 78);
    EXPECT_GT(Form->DiagnoseBtn->Top(), Form->Panel1->Height());
    // Smaller than the form's limits, so it should stop at 400 x 200, which leaves 200 - 78 = 122
    // for the panel.
    Form->SetBounds(Form->Left(), Form->Top(), 100, 100);
    Driver.RunPending();
    EXPECT_EQ(Form->Width(), 400);
    EXPECT_EQ(Form->Height(), 200);
    EXPECT_EQ(Form->Panel1->Height(), 122);
    for (const char* splitter : {"Splitter0", "Splitter1"}) {
        auto* s = dynamic_cast<TSplitter*>(Form->FindComponent(splitter));
        ASSERT_NE(s, nullptr);
        // "Splitter" has 8 letters, so index 8 is the page digit. FindControl returns the control
        // the splitter resizes, which checks that it was docked beside the list and not beside the
        // log.
        EXPECT_EQ(s->FindControl(), splitter[8] == '0' ? Form->Panel4 : Form->Panel8);
    }
    // Both widths differ from the 300 the panels are made with, so FitTableList has to leave them
    // alone when the window opens again.
    Form->Panel4->SetWidth(150);
    Form->Panel8->SetWidth(260);
    Form->Close();
    Form->Free();
    // Cleared so that neither Open nor TearDown works with the freed form.
    Form = nullptr;
    platform::TRegIniFile ini("Software\\Korvane");
    // The store writes each width as text under the section and property path set in the form's
    // constructor.
    EXPECT_EQ(ini.ReadString("TRepairForm", "Panel4.Width", ""), "150");
    EXPECT_EQ(ini.ReadString("TRepairForm", "Panel8.Width", ""), "260");
    Open();
    // The new form read the widths back, and filling its lists did not widen them.
    EXPECT_EQ(Form->Panel4->Width(), 150);
    EXPECT_EQ(Form->Panel8->Width(), 260);
}

}  // namespace
