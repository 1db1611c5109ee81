// The program as a user meets it: the entry run in this process under the form driver (first run,
// later runs, stored settings that no longer fit, damaged tables), the main window's layout and
// status panels, the Exit command, and the built program started as a process and ended by a
// signal.

#include "app/MainUnit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "app/AppearanceOptionsUnit.h"
#include "app/OptionFrame.h"
#include "app/ProgramEntry.h"
#include "catalog/CatalogFolderForm.h"
#include "catalog/CatalogOptionsForm.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/SelectCatalogForm.h"
#include "controls/entry/CtlPictureField.h"
#include "controls/entry/CtlState.h"
#include "controls/kit/KitCheckBox.h"
#include "controls/kit/KitColorCombo.h"
#include "controls/kit/KitTipDlg.h"
#include "controls/kit/StyledGrad.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/ComboBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Menus.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Beep.h"
#include "platform/Instance.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/testsupport/ReadOnlyFolder.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"

using namespace app;
using namespace framework;
using platform::testsupport::ReadNativeFile;
using platform::testsupport::ReadTextFile;

namespace {

namespace fs = std::filesystem;

const char* const kProgramTables[] = {"Categories", "KorvaneOptions", "CatalogConfigs",
                                      "CustomSummaryReportDefs", "CustomFileReportDefs"};

// A private home: the program folder is <root>/home, seen as D:\home\ (or as D:\ when the drive
// is the program folder itself), the settings live under <root>/config.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        Home = Env.Root() + "/home";
        fs::create_directories(Home);
        Env.Set("KORVANE_HOME", Home);
        MapDrives("D=" + Env.Root());
        SetSleepHandler([this](uint32_t Ms) { Sleeps.push_back(Ms); });
        platform::ClearBeepHistory();
        Driver.Strict = true;
        // The tips dialog stays away unless a test asks for it.
        Store("Tips.ShowAtStart", "False");
    }
    void TearDown() override {
        SetSleepHandler({});
        dbsql::DefaultSession().SetActive(false);
        catalog::ProgramFolder.clear();
        catalog::CatalogDataFolder.clear();
        catalog::CurrentCatalogName.clear();
        catalog::OpenReportCount = 0;
        Application->HelpFile.clear();
    }
    void MapDrives(const std::string& Map) {
        Env.Set("KORVANE_DRIVES", Map);
        platform::ReloadDriveMap();
    }
    static void Store(const std::string& Name, const std::string& Value) {
        platform::TRegIniFile ini("Software\\Korvane");
        ini.WriteString("TMainForm", Name, Value);
    }
    static std::string Stored(const std::string& Name) {
        platform::TRegIniFile ini("Software\\Korvane");
        return ini.ReadString("TMainForm", Name, "<none>");
    }
    // Runs the program; While sees the running main window, then Exit ends the program unless
    // While ended it.
    void Run(const std::function<void(TMainForm&)>& While = {}) {
        bool ran = false;
        ProgramEntry([&] {
            ran = true;
            ASSERT_NE(MainForm, nullptr);
            if (While) While(*MainForm);
            if (!Application->Terminated()) {
                catalog::OpenReportCount = 0;
                MainForm->ExitProgram1->Click();
            }
        });
        EXPECT_TRUE(ran);
        EXPECT_EQ(MainForm, nullptr);
    }
    // Runs the program once, cancelling the folder dialog: the data folder is the program folder.
    void FirstRun() {
        Driver.Answer(mrCancel);
        Run();
        Driver.Shown.clear();
        platform::ClearBeepHistory();
    }
    bool TableExists(const std::string& Folder, const std::string& Name) {
        dbsql::TDbTable t;
        t.SetDatabaseName(Folder);
        t.SetTableName(Name);
        return t.Exists();
    }
    std::map<std::string, std::string> Files(const std::string& Folder) {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(Folder))
            out[e.path().filename().string()] = ReadNativeFile(e.path().string());
        return out;
    }

    platform::testsupport::ScopedUserEnv Env;
    std::string Home;
    std::vector<uint32_t> Sleeps;
    TFormDriver Driver;
};

TEST_F(ProgramTest, FirstRunAsksForTheDataFolderAndMakesTheProgramTables) {
    bool splashUp = false;
    TCursor cursorDuringDialog = crDefault;
    std::string preselected;
    Driver.AnswerWith(
        [&](TCustomForm& Form) {
            ASSERT_EQ(Form.ClassName(), "TCatalogFolderForm");
            EXPECT_EQ(Form.Caption(), "Select Folder For Korvane Data");
            preselected = static_cast<catalog::TCatalogFolderForm&>(Form).DList->Directory();
            cursorDuringDialog = Screen->Cursor();
            for (int i = 0; i < Screen->FormCount(); ++i)
                if (Screen->Forms(i)->ClassName() == "TSplashScreenForm" && Screen->Forms(i)->Visible())
                    splashUp = true;
        },
        mrCancel);
    Run([&](TMainForm& Form) {
        EXPECT_EQ(Screen->Cursor(), crDefault);
        EXPECT_EQ(catalog::ProgramFolder, "D:\\home\\");
        EXPECT_EQ(catalog::CatalogDataFolder, catalog::ProgramFolder);
        EXPECT_EQ(Form.DDirname->Caption(), "D:\\home\\");
        EXPECT_EQ(Application->HelpFile, "D:\\home\\Korvane.HLP");
        EXPECT_EQ(Form.Caption(), "Korvane 2003 Version 1.03A  (Created 15 September 2003)");
        EXPECT_EQ(Form.About1->Caption, "About Korvane 2003");
        EXPECT_EQ(Form.ActiveCatalogName->Caption(), "");
        EXPECT_EQ(Form.DisksInCatalog->Caption(), "");
        EXPECT_EQ(Form.FilesInCatalog->Caption(), "");
        EXPECT_TRUE(Form.Visible());
        EXPECT_TRUE(Form.Enabled());
        EXPECT_EQ(Application->MainForm(), &Form);
        for (const char* table : kProgramTables) EXPECT_TRUE(TableExists("D:\\home\\", table)) << table;
        dbsql::TDbTable options;
        options.SetDatabaseName("D:\\home\\");
        options.SetTableName("KorvaneOptions");
        options.Open();
        EXPECT_EQ(options.RecordCount(), 1);
        options.Close();
    });
    EXPECT_TRUE(splashUp);
    EXPECT_EQ(cursorDuringDialog, crHourGlass);
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_EQ(preselected.rfind("D:\\home", 0), 0u) << preselected;
    ASSERT_EQ(Driver.Shown.size(), 1u) << "the folder dialog and no error box";
    EXPECT_TRUE(platform::BeepHistory().empty());
    EXPECT_EQ(Sleeps, (std::vector<uint32_t>{1000, 1000}));
    EXPECT_EQ(Stored("DDirname.Caption"), "D:\\home\\");
    EXPECT_NE(ReadTextFile(platform::RegistryFileName(platform::HKEY_CURRENT_USER)).find("TMainForm"),
              std::string::npos);
}

TEST_F(ProgramTest, LaterRunsAskNothingUntilTheStoredFolderIsGone) {
    FirstRun();
    Run();
    EXPECT_TRUE(Driver.Shown.empty());
    EXPECT_TRUE(platform::BeepHistory().empty());

    fs::create_directories(Env.Root() + "/cats");
    Store("DDirname.Caption", "D:\\cats");
    Run([](TMainForm&) { EXPECT_EQ(catalog::CatalogDataFolder, "D:\\cats"); });
    EXPECT_TRUE(Driver.Shown.empty());

    fs::remove(Env.Root() + "/cats");
    std::string dialogStart;
    Driver.Answer(IDOK);
    Driver.AnswerWith(
        [&](TCustomForm& Form) {
            auto& dialog = static_cast<catalog::TCatalogFolderForm&>(Form);
            dialogStart = dialog.DList->Directory();
            fs::create_directories(Env.Root() + "/chosen");
            dialog.DList->SetDirectory("D:\\chosen");
        },
        mrOk);
    Run([](TMainForm& Form) {
        EXPECT_EQ(catalog::CatalogDataFolder, "D:\\chosen");
        EXPECT_EQ(Form.DDirname->Caption(), "D:\\chosen");
    });
    ASSERT_EQ(Driver.Shown.size(), 2u);
    EXPECT_EQ(Driver.Shown[0].Kind, "message");
    EXPECT_EQ(Driver.Shown[0].DlgType, mtError);
    EXPECT_EQ(
        Driver.Shown[0].Text,
        "The Folder Currently Set For The Location Of Your Catalog Data\r\n\r\n(D:\\cats)\r\n\r\nDoes Not "
        "Exist.  You Will Need To Select Another Location After You Close This Dialog Box.");
    EXPECT_EQ(Driver.Shown[1].ClassName, "TCatalogFolderForm");
    EXPECT_EQ(platform::BeepHistory(), (std::vector<uint32_t>{16}));
    EXPECT_EQ(dialogStart.rfind("D:\\home", 0), 0u) << dialogStart;
    EXPECT_EQ(Stored("DDirname.Caption"), "D:\\chosen");
}

TEST_F(ProgramTest, TheSplashIsOnTheScreenDuringThePauses) {
    FirstRun();
    // What the window system holds for the splash (and then for the main window) while each pause
    // of the start-up runs: their drawn faces, not a blank box.
    std::vector<std::set<uint32_t>> colours;
    SetSleepHandler([&](uint32_t Ms) {
        Sleeps.push_back(Ms);
        TCustomForm* splash = nullptr;
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (Screen->Forms(i)->ClassName() == "TSplashScreenForm") splash = Screen->Forms(i);
        TCustomForm* shown = colours.empty() ? splash : MainForm;
        std::set<uint32_t> seen;
        if (shown)
            for (uint32_t c : Driver.ScreenPixels(*shown, 4)) seen.insert(c);
        colours.push_back(seen);
    });
    Run();
    ASSERT_EQ(colours.size(), 2u);
    for (size_t i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "the splash" : "the main window");
        EXPECT_GE(colours[i].size(), 3u) << "nothing drawn on the screen yet";
    }
}

TEST_F(ProgramTest, TipsShowAtStartUntilTheUserTurnsThemOff) {
    platform::TRegIniFile("Software\\Korvane").DeleteKey("TMainForm", "Tips.ShowAtStart");
    struct TSeen {
        std::string Caption, Header, Tip;
        int Tips = 0;
        bool MainWindowUp = false, SplashGone = true;
    } seen;
    Driver.Answer(mrCancel);  // the folder dialog of the first run
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            seen.Caption = F.Caption();
            auto* tips = MainForm->Tips;
            seen.Header = tips->HeaderLabel()->Caption();
            seen.Tip = tips->TipLabel()->Caption();
            seen.Tips = tips->TipsCount();
            seen.MainWindowUp = MainForm->Visible() && MainForm->Enabled();
            for (int i = 0; i < Screen->FormCount(); ++i)
                if (Screen->Forms(i)->ClassName() == "TSplashScreenForm") seen.SplashGone = false;
            tips->CheckBox()->SetState(kit::cbUnchecked);
        },
        mrOk);
    Run();
    EXPECT_EQ(seen.Caption, "Korvane 2003 Tips & Tricks");
    EXPECT_EQ(seen.Header, "Did You Know?");
    EXPECT_FALSE(seen.Tip.empty());
    EXPECT_EQ(seen.Tips, 12);
    EXPECT_TRUE(seen.MainWindowUp);
    EXPECT_TRUE(seen.SplashGone);
    EXPECT_EQ(Stored("Tips.ShowAtStart"), "False");

    Driver.Shown.clear();
    Run();
    EXPECT_TRUE(Driver.Shown.empty()) << "no tips once they are turned off";

    // The menu command shows them all the same.
    std::string caption;
    Run([&](TMainForm& Form) {
        Driver.AnswerWith([&](TCustomForm& F) { caption = F.Caption(); }, mrOk);
        Form.RunCommand("TipsTricks1", nullptr);
    });
    EXPECT_EQ(caption, "Korvane 2003 Tips & Tricks");
}

TEST_F(ProgramTest, ProgramTablesOfAnyUserVersionAreUsedUnchanged) {
    FirstRun();
    // Categories at 0.0, CatalogConfigs at 2.0, the others as made (1.0).
    for (auto [name, major] : {std::pair{"Categories", 0}, std::pair{"CatalogConfigs", 2}}) {
        dbsql::TDbTable t;
        t.SetDatabaseName("D:\\home\\");
        t.SetTableName(name);
        t.FieldDefs.Update();
        t.RestructureFieldDefs.Clear();
        t.RestructureIndexDefs.Clear();
        t.RestructureFieldDefs.Update();
        t.RestructureIndexDefs.Update();
        t.AlterTable(0, 0, uint16_t(major), 0, false, "", "", 0, -1, true);
        EXPECT_EQ(t.GetUserMajorVersion(), major);
    }
    dbsql::DefaultSession().SetActive(false);
    const auto before = Files(Home);
    Run();
    dbsql::DefaultSession().SetActive(false);
    const auto after = Files(Home);
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, bytes] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
    }
    EXPECT_TRUE(Driver.Shown.empty());
}

TEST_F(ProgramTest, DamagedOptionsTableShowsTheEngineErrorAndTheWindowStillOpens) {
    FirstRun();
    Store("ActiveCatalogName.Caption", "Games");
    dbsql::DefaultSession().SetActive(false);
    fs::remove(Home + "/CatalogConfigs.DAT");
    fs::remove(Home + "/CatalogConfigs.IDX");
    fs::remove(Home + "/CatalogConfigs.BLB");
    {
        std::ofstream damaged(Home + "/KorvaneOptions.DAT", std::ios::binary | std::ios::trunc);
        damaged << std::string(2048, '\0');
    }
    Driver.Answer(IDOK);
    Run([&](TMainForm& Form) {
        EXPECT_TRUE(Form.Visible());
        EXPECT_EQ(Form.DisksInCatalog->Caption(), "");
        EXPECT_EQ(Form.FilesInCatalog->Caption(), "");
        // The steps after the failing table did not run.
        EXPECT_FALSE(TableExists("D:\\home\\", "CatalogConfigs"));
    });
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Kind, "message");
    EXPECT_NE(Driver.Shown[0].Text.find("KorvaneOptions"), std::string::npos) << Driver.Shown[0].Text;
}

// The catalog manager through the program: Settings, F12, a new catalog made and selected shows in
// the panels and is current again at the next start.
TEST_F(ProgramTest, ANewCatalogSelectedThroughF12IsCurrentAtTheNextStart) {
    FirstRun();
    auto typeInto = [this](TWinControl& Field, const std::string& Text) {
        Field.SetFocus();
        Driver.RunPending();
        Driver.Key(VK_END);
        for (int i = 0; i < 4; ++i) Driver.Key(VK_BACK);
        Driver.Type(Text);
        Driver.RunPending();
    };
    std::string optionsPanel;
    std::vector<std::string> rows;
    Run([&](TMainForm& Form) {
        Form.SimulateBtnClick(4);
        Driver.AnswerWith([&](TCustomForm& F) {
            auto& select = dynamic_cast<catalog::TSelectCatalogForm&>(F);
            Driver.AnswerWith([&](TCustomForm& N) {
                auto& create = dynamic_cast<catalog::TNewCatalogForm&>(N);
                create.CatalogName->SetFocus();
                Driver.Type(" Games ");
                typeInto(*create.FileNameLength, "30");
                typeInto(*create.FolderNameLength, "60");
                typeInto(*create.ArchiveIDLength, "20");
                Driver.Click(*create.CreateBtn);
            });
            Driver.AnswerWith(
                [&](TCustomForm& O) {
                    optionsPanel = dynamic_cast<catalog::TCatalogOptionsForm&>(O).CatalogPanel->Caption();
                },
                mrCancel);
            Driver.Click(*select.NewBtn);
            EXPECT_EQ(select.GridHeader->Caption(), "Catalogs Currently Defined");
            Driver.Click(*select.SelectBtn);
        });
        TWinControl* inFrame = Form.Frame->FindNextControl(nullptr, true, true, false);
        ASSERT_NE(inFrame, nullptr);
        inFrame->SetFocus();
        Driver.KeyDown(VK_F12);
        Driver.KeyUp(VK_F12);
        EXPECT_EQ(catalog::CurrentCatalogName, "Games");
        EXPECT_EQ(Form.ActiveCatalogName->Caption(), "Games");
        EXPECT_EQ(Form.DisksInCatalog->Caption(), "0");
        EXPECT_EQ(Form.FilesInCatalog->Caption(), "0");
    });
    EXPECT_EQ(optionsPanel, "Current Catalog = \"Games\"");
    catalog::CurrentCatalogName.clear();
    Run([](TMainForm& Form) {
        EXPECT_EQ(catalog::CurrentCatalogName, "Games");
        EXPECT_EQ(Form.ActiveCatalogName->Caption(), "Games");
        EXPECT_EQ(Form.DisksInCatalog->Caption(), "0");
    });
    EXPECT_TRUE(platform::BeepHistory().empty());
}

// A second run of the program while the first runs opens its window beside the first one's, a step
// down and right, never exactly over it; alone, it opens where it was left.
TEST_F(ProgramTest, ASecondRunOpensItsWindowBesideTheFirst) {
    FirstRun();
    TPoint alone{}, second{};
    Run([&](TMainForm& Form) { alone = {Form.Left(), Form.Top()}; });
    {
        const platform::TNamedMutex firstRun("KORVANE-WINDOW-0");
        ASSERT_FALSE(firstRun.AlreadyExists());
        Run([&](TMainForm& Form) { second = {Form.Left(), Form.Top()}; });
    }
    const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    EXPECT_GT(step, 0);
    EXPECT_EQ(second.X, alone.X + step);
    EXPECT_EQ(second.Y, alone.Y + step);
    // The step was that run's own: the runs after it, alone, open where the window was left.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        TPoint later{};
        Run([&](TMainForm& Form) { later = {Form.Left(), Form.Top()}; });
        EXPECT_EQ(later.X, alone.X);
        EXPECT_EQ(later.Y, alone.Y);
    }
    // A run beside another whose window the user moves keeps the place the user gave it.
    {
        const platform::TNamedMutex firstRun("KORVANE-WINDOW-0");
        Run([&](TMainForm& Form) {
            Form.SetBounds(alone.X + 40, alone.Y + 30, Form.Width(), Form.Height());
        });
    }
    TPoint moved{};
    Run([&](TMainForm& Form) { moved = {Form.Left(), Form.Top()}; });
    EXPECT_EQ(moved.X, alone.X + 40);
    EXPECT_EQ(moved.Y, alone.Y + 30);
}

// A run that can take no lock of the window places (a program folder it may not write, where no lock
// file can be made) opens its window where a run alone does, not nine steps away.
TEST_F(ProgramTest, ARunThatMayNotWriteTheLocksOfTheWindowPlacesOpensItsWindowAsARunAloneDoes) {
    FirstRun();
    TPoint alone{};
    Run([&](TMainForm& Form) { alone = {Form.Left(), Form.Top()}; });
    const auto lockFile = [this](int n) { return Home + "/KORVANE-WINDOW-" + std::to_string(n) + ".lock"; };
    for (int n = 0; n < 8; ++n) {
        fs::remove(lockFile(n));
        fs::create_symlink("/nonexistent-korvane-folder/lock", lockFile(n));
    }
    TPoint placed{};
    Run([&](TMainForm& Form) { placed = {Form.Left(), Form.Top()}; });
    EXPECT_EQ(placed.X, alone.X);
    EXPECT_EQ(placed.Y, alone.Y);
    for (int n = 0; n < 8; ++n) fs::remove(lockFile(n));
}

// A catalog opened read-only says so in the status panel as long as it is open; the window of the
// read-only run leaves no place behind for the runs after it.
TEST_F(ProgramTest, ACatalogOpenedReadOnlySaysSoInItsStatusPanel) {
    FirstRun();
    catalog::ProgramFolder = catalog::CatalogDataFolder = "D:\\home\\";
    catalog::CurrentCatalogName = "Games";
    {
        catalog::TCatalogStore store;
        store.CreateCatalogConfig(false, {30, 60, 20});
        store.OpenCatalog(true);
    }
    dbsql::DefaultSession().SetActive(false);
    catalog::CurrentCatalogName.clear();
    Store("ActiveCatalogName.Caption", "Games");
    TPoint alone{};
    Run([&](TMainForm& Form) {
        alone = {Form.Left(), Form.Top()};
        EXPECT_FALSE(catalog::CatalogReadOnly);
        EXPECT_EQ(Form.ACHeader->Caption(), "Active Catalog");
    });
    {
        platform::testsupport::TReadOnlyFolder readOnly(Home);
        Driver.Shown.clear();
        Run([&](TMainForm& Form) {
            EXPECT_EQ(catalog::CurrentCatalogName, "Games");
            EXPECT_TRUE(catalog::CatalogReadOnly);
            EXPECT_EQ(Form.ActiveCatalogName->Caption(), "Games");
            EXPECT_EQ(Form.ACHeader->Caption(), "Active Catalog (Read-Only)");
            EXPECT_EQ(Form.DisksInCatalog->Caption(), "0");
            // Retrieve reads the catalog and writes only its destination: its window opens.
            std::string opened;
            Driver.AnswerWith([&](TCustomForm& F) { opened = F.ClassName(); }, mrCancel);
            Form.RunCommand("RetrieveCatalogedFiles1", nullptr);
            Driver.RunPending();
            EXPECT_EQ(opened, "TDupCleanForm");
        });
        for (const auto& shown : Driver.Shown) EXPECT_NE(shown.Kind, "message") << shown.Text;
        dbsql::DefaultSession().SetActive(false);
    }
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        TPoint later{};
        Run([&](TMainForm& Form) {
            later = {Form.Left(), Form.Top()};
            EXPECT_FALSE(catalog::CatalogReadOnly);
            EXPECT_EQ(Form.ACHeader->Caption(), "Active Catalog");
        });
        EXPECT_EQ(later.X, alone.X);
        EXPECT_EQ(later.Y, alone.Y);
    }
}

TEST_F(ProgramTest, ProgramAtTheRootOfADrive) {
    MapDrives("D=" + Home);
    Driver.Answer(mrCancel);
    Run([](TMainForm&) {
        EXPECT_EQ(catalog::ProgramFolder, "D:\\");
        EXPECT_EQ(Application->HelpFile, "D:\\Korvane.HLP");
        EXPECT_EQ(catalog::CatalogDataFolder, "D:\\");
    });
}

TEST_F(ProgramTest, TheProgramsTablesStayInItsOwnFolderWhateverTheDriveMap) {
    // Drive maps that do not hold the program's folder: it gains a drive of its own (C: when
    // free), the first-run dialog opens there, and after Cancel no table lands on a mapped disk.
    fs::create_directories(Env.Root() + "/c");
    fs::create_directories(Env.Root() + "/d");
    fs::create_directories(Env.Root() + "/e");
    struct Case {
        std::string map;
        const char* folder;
    } cases[] = {
        {"D=" + Env.Root() + "/d;E=" + Env.Root() + "/e", "C:\\"},
        {"C=" + Env.Root() + "/c;D=" + Env.Root() + "/d", "E:\\"},
    };
    for (const Case& c : cases) {
        fs::remove_all(Home);
        fs::create_directories(Home);
        platform::testsupport::WriteTextFile(Env.Root() + "/config/korvane/CurrentUser.reg", "");
        Store("Tips.ShowAtStart", "False");
        MapDrives(c.map);
        std::string preselected;
        char shownDrive = 0;
        Driver.AnswerWith(
            [&](TCustomForm& Form) {
                auto& dialog = static_cast<catalog::TCatalogFolderForm&>(Form);
                preselected = dialog.DList->Directory();
                shownDrive = dialog.DriveComboBox1->Drive();
            },
            mrCancel);
        Run([&](TMainForm&) {
            EXPECT_EQ(catalog::ProgramFolder, c.folder) << c.map;
            EXPECT_EQ(catalog::CatalogDataFolder, c.folder);
        });
        EXPECT_EQ(preselected, std::string(c.folder).substr(0, 2) + "\\") << c.map;
        EXPECT_EQ(shownDrive, c.folder[0]) << "the drive box shows the list's drive";
        for (const char* table : kProgramTables)
            EXPECT_TRUE(fs::exists(Home + "/" + table + ".DAT")) << table;
        for (const char* disk : {"/c", "/d", "/e"})
            EXPECT_TRUE(fs::is_empty(Env.Root() + disk)) << disk << " with " << c.map;
    }
}

// The catalogs stay where they are when the drive map changes between runs: the data folder is
// found again through whatever drive holds it, and one that no drive can reach is named with the
// reason before the folder dialog opens on the program's folder.
TEST_F(ProgramTest, TheDataFolderIsFoundAgainAfterTheDriveMapChanges) {
    const std::string cats = Env.Root() + "/cats";
    fs::create_directories(cats);
    // First run with a map that holds neither the program folder nor the catalogs: the program
    // folder becomes C:, and the user keeps the catalogs there.
    MapDrives("E=" + Env.Root() + "/cats");
    FirstRun();
    Run([](TMainForm&) {
        EXPECT_EQ(catalog::CatalogDataFolder, "C:\\");
        catalog::CurrentCatalogName = "Games";
        catalog::TCatalogStore store;
        store.CreateCatalogConfig(false, {30, 60, 20});
        store.OpenCatalog(true);
        MainForm->SetStatPanels();
    });
    EXPECT_TRUE(fs::exists(Home + "/Games_SUM.DAT"));
    EXPECT_EQ(Stored("DDirname.Caption"), "C:\\");

    // Now C: is the root of the file system: the same folder is C:\...\home\, and the catalog
    // opens there without a word.
    MapDrives("C=" + Env.Root());
    Run([](TMainForm& Form) {
        EXPECT_EQ(catalog::CatalogDataFolder, "C:\\home\\");
        EXPECT_EQ(catalog::CurrentCatalogName, "Games");
        EXPECT_EQ(Form.DisksInCatalog->Caption(), "0");
    });
    EXPECT_TRUE(Driver.Shown.empty());
    EXPECT_TRUE(platform::BeepHistory().empty());
    EXPECT_EQ(Stored("DDirname.Caption"), "C:\\home\\");
    // And back: the first map again.
    MapDrives("E=" + Env.Root() + "/cats");
    Run([](TMainForm&) {
        EXPECT_EQ(catalog::CatalogDataFolder, "C:\\");
        EXPECT_EQ(catalog::CurrentCatalogName, "Games");
    });
    EXPECT_TRUE(Driver.Shown.empty());

    // The data folder on a drive of its own (E:), then a map without that drive.
    Store("DDirname.Caption", "");
    Store("ActiveCatalogName.Caption", "");
    Driver.AnswerWith(
        [](TCustomForm& F) { static_cast<catalog::TCatalogFolderForm&>(F).DList->SetDirectory("E:\\"); },
        mrOk);
    Run([](TMainForm&) { EXPECT_EQ(catalog::CatalogDataFolder, "E:\\"); });
    Driver.Shown.clear();
    struct Case {
        std::string map;
        std::function<void()> prepare;
        std::string why;
    } cases[] = {
        {"D=" + Env.Root() + "/other", [] {}, "Lies On No Drive Of The Drive Map In Use."},
        {"D=" + Env.Root(), [&] { fs::rename(cats, cats + "2"); }, "Does Not Exist."},
    };
    fs::create_directories(Env.Root() + "/other");
    for (const Case& c : cases) {
        Store("DDirname.Caption", "E:\\");
        c.prepare();
        MapDrives(c.map);
        std::string dialogStart;
        Driver.Answer(IDOK);
        Driver.AnswerWith(
            [&](TCustomForm& F) {
                dialogStart = static_cast<catalog::TCatalogFolderForm&>(F).DList->Directory();
            },
            mrCancel);
        // The program folder, now the data folder, holds Games: it is offered (and not taken).
        Driver.Answer(IDOK);
        Driver.Answer(mrCancel);
        Run([](TMainForm&) {
            EXPECT_EQ(catalog::CatalogDataFolder, catalog::ProgramFolder);
            EXPECT_EQ(catalog::CurrentCatalogName, "");
        });
        ASSERT_EQ(Driver.Shown.size(), 4u) << c.map;
        EXPECT_EQ(Driver.Shown[0].Text,
                  "The Folder Currently Set For The Location Of Your Catalog Data\r\n\r\n(" + cats +
                      ")\r\n\r\n" + c.why +
                      "  You Will Need To Select Another Location After You Close This "
                      "Dialog Box.");
        EXPECT_EQ(Driver.Shown[2].Text.substr(0, Driver.Shown[2].Text.find('\r')),
                  "Catalogs Were Found In The Folder Chosen For Your Catalog Data");
        EXPECT_EQ(Driver.Shown[3].ClassName, "TSelectCatalogForm");
        EXPECT_EQ(Driver.Shown[0].DlgType, mtError);
        EXPECT_EQ(dialogStart.rfind(catalog::ProgramFolder.substr(0, catalog::ProgramFolder.size() - 1), 0),
                  0u)
            << dialogStart;
        Driver.Shown.clear();
        // Put the remembered folder back for the next case.
        Store("DDirname.Caption", "E:\\");
        Store("DDirReal.Caption", "E:\\|" + cats);
    }
}

// A catalog data folder that is gone leads to the catalogs of the folder the user chooses: the
// current one opens when it is there; otherwise none is current, the user is told, and the picker
// lists the catalogs that lie in the chosen folder only. Nothing is made in a folder unasked.
TEST_F(ProgramTest, AFolderChosenForAMissingOneOffersTheCatalogsFoundThere) {
    FirstRun();
    fs::create_directories(Env.Root() + "/cats");
    fs::create_directories(Env.Root() + "/other");
    Run([](TMainForm&) {
        for (const auto& [name, folder] : {std::pair{"Games", "D:\\cats"}, std::pair{"Music", "D:\\other"}}) {
            catalog::CatalogDataFolder = folder;
            catalog::CurrentCatalogName = name;
            catalog::TCatalogStore store;
            store.CreateCatalogConfig(false, {});
            store.OpenCatalog(true);
        }
        catalog::CurrentCatalogName.clear();
    });
    const std::string gone =
        "The Folder Currently Set For The Location Of Your Catalog Data\r\n\r\n(D:\\gone)\r\n\r\nDoes Not "
        "Exist.  You Will Need To Select Another Location After You Close This Dialog Box.";
    const auto startWithGoneFolder = [&](const char* Chosen) {
        Store("DDirname.Caption", "D:\\gone");
        Store("DDirReal.Caption", "");
        Store("ActiveCatalogName.Caption", "Games");
        Driver.Shown.clear();
        Driver.Answer(IDOK);
        Driver.AnswerWith(
            [Chosen](TCustomForm& F) {
                static_cast<catalog::TCatalogFolderForm&>(F).DList->SetDirectory(Chosen);
            },
            mrOk);
    };

    // The catalog is in the folder chosen: it opens, and nothing more is asked.
    startWithGoneFolder("D:\\cats");
    Run([](TMainForm& Form) {
        EXPECT_EQ(catalog::CurrentCatalogName, "Games");
        EXPECT_EQ(Form.DisksInCatalog->Caption(), "0");
    });
    ASSERT_EQ(Driver.Shown.size(), 2u);
    EXPECT_EQ(Driver.Shown[0].Text, gone);
    EXPECT_EQ(Driver.Shown[1].ClassName, "TCatalogFolderForm");

    // A folder holding another catalog: that one is offered, and picked.
    startWithGoneFolder("D:\\other");
    Driver.Answer(IDOK);
    std::vector<std::string> listed;
    Driver.AnswerWith([&](TCustomForm& F) {
        auto& picker = dynamic_cast<catalog::TSelectCatalogForm&>(F);
        EXPECT_FALSE(picker.DeleteBtn->Visible()) << "a picker";
        for (picker.CfgTable2->First(); !picker.CfgTable2->Eof(); picker.CfgTable2->Next())
            listed.push_back(picker.PickedCatalogName());
        picker.CfgTable2->First();
        Driver.Click(*picker.SelectBtn);
    });
    Run([](TMainForm& Form) {
        EXPECT_EQ(catalog::CatalogDataFolder, "D:\\other");
        EXPECT_EQ(catalog::CurrentCatalogName, "Music");
        EXPECT_EQ(Form.ActiveCatalogName->Caption(), "Music");
    });
    EXPECT_EQ(listed, std::vector<std::string>{"Music"});
    ASSERT_EQ(Driver.Shown.size(), 4u);
    EXPECT_EQ(Driver.Shown[2].DlgType, mtInformation);
    EXPECT_EQ(
        Driver.Shown[2].Text,
        "The Catalog \"Games\" Is Not In The Folder Chosen For Your Catalog Data\r\n\r\n(D:\\other)"
        "\r\n\r\nNo Catalog Is Open.  Select One Of The Catalogs Found There In The Next Dialog Box, Or "
        "Create A New One.");
    EXPECT_EQ(Driver.Shown[3].ClassName, "TSelectCatalogForm");

    // A folder holding no catalog (the program folder the dialog starts on): the user is told, the
    // picker lists nothing, and closing it leaves no catalog open and none made there.
    startWithGoneFolder("D:\\home");
    Driver.Answer(IDOK);
    int rows = -1;
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            auto& picker = dynamic_cast<catalog::TSelectCatalogForm&>(F);
            rows = 0;
            for (picker.CfgTable2->First(); !picker.CfgTable2->Eof(); picker.CfgTable2->Next()) ++rows;
        },
        mrCancel);
    Run([](TMainForm& Form) {
        EXPECT_EQ(catalog::CurrentCatalogName, "");
        EXPECT_EQ(Form.ActiveCatalogName->Caption(), "");
        EXPECT_EQ(Form.DisksInCatalog->Caption(), "");
    });
    EXPECT_EQ(rows, 0);
    ASSERT_EQ(Driver.Shown.size(), 4u);
    EXPECT_EQ(
        Driver.Shown[2].Text,
        "The Catalog \"Games\" Is Not In The Folder Chosen For Your Catalog Data\r\n\r\n(D:\\home)"
        "\r\n\r\nNo Catalog Was Found There, And No Catalog Is Open.  You Can Create A New Catalog There "
        "In The Next Dialog Box, Or Close It And Choose Another Folder With \"Folder For Catalogs\".");
    for (const char* suffix : {"_SUM", "_CAT", "_LOG"})
        EXPECT_FALSE(TableExists("D:\\home\\", std::string("Games") + suffix)) << suffix;
    EXPECT_TRUE(TableExists("D:\\cats", "Games_CAT")) << "the catalog itself is untouched";
    for (const auto& shown : Driver.Shown)
        EXPECT_EQ(shown.Text.find("Creating A New One"), std::string::npos);
}

// The help viewer as the user meets it: a missing help page is said in a message box, and an
// installed one opens in the browser at the page of the window that asked.
TEST_F(ProgramTest, HelpShowsInAMessageBoxOrInTheBrowserAtTheWindowsTopic) {
    FirstRun();
    Driver.Answer(IDOK);
    Run([](TMainForm& Form) { Form.RunCommand("Contents1", nullptr); });
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Kind, "message");
    EXPECT_EQ(Driver.Shown[0].Text,
              "No help file is installed (D:\\home\\KorvaneHelp\\contents.html was not found).");

    // The help installed as "make run" installs it, and a browser stand-in for HTML pages.
    ASSERT_EQ(platform::testsupport::RunShell(std::string(KORVANE_SOURCE_DIR) + "/scripts/install-help '" +
                                              Home + "' >/dev/null"),
              0);
    const std::string browser = Env.Root() + "/bin/browser";
    platform::testsupport::WriteTextFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$OPENED\"\n", true);
    Env.Set("BROWSER", browser);
    Env.Set("OPENED", Env.Root() + "/opened.txt");
    Driver.Shown.clear();
    Store("DDirname.Caption", "");  // the folder dialog again, whose Help button asks for its topic
    Driver.AnswerWith(
        [&](TCustomForm& Form) { Driver.Click(*static_cast<catalog::TCatalogFolderForm&>(Form).HelpBtn); },
        mrCancel);
    Run([](TMainForm& Form) {
        Form.RunCommand("Index1", nullptr);
        Form.RunCommand("HowToUseHelp1", nullptr);
    });
    EXPECT_EQ(Driver.Shown.size(), 1u) << "only the folder dialog: no message";
    const std::string pages = Home + "/KorvaneHelp/";
    EXPECT_EQ(ReadTextFile(Env.Root() + "/opened.txt"),
              pages + "topic-6.html\n" + pages + "keywords.html\n" + pages + "howto.html\n");
}

// Every help context that a window passes has its page in the installed help, with the contents
// and the index of key words leading to it.
TEST(InstalledHelp, HasAPageForEveryHelpContextOfTheWindows) {
    platform::testsupport::ScopedUserEnv env;
    const std::string source = KORVANE_SOURCE_DIR;
    ASSERT_EQ(
        platform::testsupport::RunShell(source + "/scripts/install-help '" + env.Root() + "' >/dev/null"), 0);
    const std::string help = env.Root() + "/KorvaneHelp/";
    const std::string contents = ReadTextFile(help + "contents.html");
    const std::string keywords = ReadTextFile(help + "keywords.html");
    std::set<int> contexts;
    const std::regex assignment(R"(HelpContext\s*=\s*([1-9][0-9]*))");
    for (const char* folder : {"app", "catalog", "cataloging", "reports", "tools"})
        for (const auto& e : fs::recursive_directory_iterator(source + "/" + folder)) {
            const std::string name = e.path().string();
            if (name.ends_with("_test.cpp") || !(name.ends_with(".h") || name.ends_with(".cpp"))) continue;
            const std::string text = ReadTextFile(name);
            for (std::sregex_iterator m(text.begin(), text.end(), assignment), end; m != end; ++m)
                contexts.insert(std::stoi((*m)[1]));
        }
    EXPECT_GT(contexts.size(), 40u);
    for (int context : contexts) {
        const std::string page = "topic-" + std::to_string(context) + ".html";
        const std::string text = ReadTextFile(help + page);
        EXPECT_NE(text.find("<h1>"), std::string::npos) << page;
        EXPECT_NE(contents.find("href=\"" + page + "\""), std::string::npos) << page;
        EXPECT_NE(keywords.find("href=\"" + page + "\""), std::string::npos) << page;
    }
    EXPECT_NE(ReadTextFile(help + "howto.html").find("<h1>How to use help</h1>"), std::string::npos);
}

TEST_F(ProgramTest, StoredCatalogThatNoLongerExists) {
    FirstRun();
    Store("ActiveCatalogName.Caption", "Gone");
    Driver.Answer(IDOK);
    Run([](TMainForm& Form) {
        EXPECT_EQ(catalog::CurrentCatalogName, "");
        EXPECT_EQ(Form.ActiveCatalogName->Caption(), "");
        EXPECT_EQ(Form.DisksInCatalog->Caption(), "");
        EXPECT_EQ(Form.FilesInCatalog->Caption(), "");
    });
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Text, "Cannot Find Catalog Definition - You Need To Create A New Catalog");
    EXPECT_EQ(Stored("ActiveCatalogName.Caption"), "");
}

TEST_F(ProgramTest, ExitAsksWhileReportsAreOpenAndTheCloseBoxDoesNot) {
    FirstRun();
    Run([&](TMainForm& Form) {
        catalog::OpenReportCount = 2;
        Driver.Answer(mrNo);
        Form.ExitProgram1->Click();
        EXPECT_FALSE(Application->Terminated());
        ASSERT_EQ(Driver.Shown.size(), 1u);
        EXPECT_EQ(Driver.Shown[0].Text,
                  "You Have Reports Open - Are You Sure You Want To Close This Program?");
        EXPECT_EQ(Driver.Shown[0].DlgType, mtConfirmation);
        EXPECT_EQ(Driver.Shown[0].Buttons, TMsgDlgButtons({mbYes, mbNo}).Bits());
        Driver.Answer(mrYes);
        Form.CloseBtnClick(nullptr);
        EXPECT_TRUE(Application->Terminated());
    });
    EXPECT_EQ(Driver.Shown.size(), 2u);

    Driver.Shown.clear();
    Run([&](TMainForm& Form) {
        catalog::OpenReportCount = 2;
        Form.Close();
        EXPECT_TRUE(Application->Terminated());
    });
    EXPECT_TRUE(Driver.Shown.empty());
    catalog::OpenReportCount = 0;
}

TEST_F(ProgramTest, HiddenButtonPanelsGiveTheSmallerMinimumHeight) {
    FirstRun();
    Store("MainOptPanel.Visible", "False");
    Run([](TMainForm& Form) {
        EXPECT_FALSE(Form.MainOptPanel->Visible());
        EXPECT_EQ(Form.Constraints().MinHeight, 110);
    });
    Store("MainOptPanel.Visible", "True");
    Run([](TMainForm& Form) { EXPECT_EQ(Form.Constraints().MinHeight, 375); });
}

TEST_F(ProgramTest, TheLookChosenInTheAppearanceDialogReturnsAtTheNextStart) {
    FirstRun();
    Run([&](TMainForm& Form) {
        Driver.AnswerWith([&](TCustomForm& F) {
            auto& d = static_cast<TAppearanceOptionsForm&>(F);
            d.ShowPanels->SetChecked(false);
            d.MainFromColor->SetSelectedColor(clRed);
            d.SubDirection->SetItemIndex(1);
            d.StatusToColor->SetSelectedColor(clAqua);
            d.StatusHeaderColor->SetSelectedColor(clGreen);
            d.StatusInfoColor->SetSelectedColor(clYellow);
            Driver.Click(*d.OKBtn);
        });
        Form.RunCommand("MainWindowAppearanceOptions1", nullptr);
        EXPECT_EQ(Form.Constraints().MinHeight, 170);
    });
    Run([](TMainForm& Form) {
        EXPECT_FALSE(Form.MainOptPanel->Visible());
        EXPECT_FALSE(Form.SubOptPanel->Visible());
        // The start-up's minimum for a window without the panels.
        EXPECT_EQ(Form.Constraints().MinHeight, 110);
        EXPECT_EQ(Form.MainOptGradient->FromColor(), clRed);
        EXPECT_EQ(Form.SubOptGradient->Direction(), kit::dVertical);
        EXPECT_EQ(Form.FCGradient->ToColor(), clAqua);
        EXPECT_EQ(Form.ACHeader->Font().Color, clGreen);
        EXPECT_EQ(Form.FilesInCatalog->Font().Color, clYellow);
    });
}

TEST_F(ProgramTest, AnExceptionInsideStartUpGoesToTheApplicationAndTheWindowOpens) {
    FirstRun();
    // A program table that is a folder cannot be opened: the engine's error ends the start-up.
    dbsql::DefaultSession().SetActive(false);
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) fs::remove(Home + "/Categories" + ext);
    fs::create_directories(Home + "/Categories.DAT");
    Driver.Answer(IDOK);
    Run([](TMainForm& Form) {
        EXPECT_TRUE(Form.Visible());
        EXPECT_EQ(Form.Caption(), MainWindowCaption());
    });
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Kind, "message");
}

// ---- The window on its own ----

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        catalog::CatalogDataFolder = "D:\\";
        catalog::CurrentCatalogName.clear();
        Form = TCustomForm::Create<TMainForm>(Application);
        Form->OnShow = nullptr;  // the window without the start-up work
    }
    void TearDown() override {
        Form->ComponentState->SetActive(false);
        Form->FormState->SetActive(false);
        Form->Free();
        dbsql::DefaultSession().SetActive(false);
        catalog::CatalogDataFolder.clear();
        catalog::CurrentCatalogName.clear();
    }
    // A table of the schema with Records records (their required fields filled in).
    void MakeTable(const catalog::TTableSchema& Schema, const std::string& Name, int Records) {
        dbsql::TDbTable t;
        t.SetDatabaseName("D:\\");
        t.SetTableName(Name);
        catalog::DefineTable(t, Schema);
        t.CreateTable();
        t.Open();
        for (int i = 0; i < Records; ++i) {
            t.Append();
            for (const catalog::TFieldSchema& f : Schema.Fields)
                if (f.Required) t.FieldByName(f.Name)->SetAsString(std::to_string(i + 1));
            t.Post();
        }
        t.Close();
    }
    platform::testsupport::ScopedUserEnv Env;
    platform::testsupport::TTempFolder Root;
    platform::testsupport::TScopedDrives Drives{"D=" + Root.Path()};
    TFormDriver Driver;
    TMainForm* Form = nullptr;
};

TEST_F(MainWindowTest, Layout) {
    EXPECT_EQ(Form->Width(), 590);
    EXPECT_EQ(Form->Height(), 375);
    EXPECT_EQ(Form->Constraints().MinWidth, 590);
    EXPECT_EQ(Form->Constraints().MinHeight, 375);
    EXPECT_EQ(Form->Position, poDefaultPosOnly);
    EXPECT_EQ(Form->Font().Name, "Arial");
    EXPECT_EQ(Form->Font().Size(), 10);
    EXPECT_EQ(Form->HelpContext, 18);
    Form->Show();
    Driver.RunPending();
    EXPECT_EQ(Form->MainOptHeaderPanel->Caption(), "Main Options");
    EXPECT_EQ(Form->SubOptHeaderPanel->Caption(), "Sub-Options");
    EXPECT_EQ(Form->ACHeader->Caption(), "Active Catalog");
    EXPECT_EQ(Form->DCHeader->Caption(), "Disks Cataloged");
    EXPECT_EQ(Form->FCHeader->Caption(), "Files Cataloged");
    EXPECT_EQ(Form->MainOptPanel->Width(), 112);
    EXPECT_EQ(Form->MainOptHeaderPanel->Height(), 29);
    EXPECT_EQ(Form->SubOptHeaderPanel->Height(), 29);
    EXPECT_EQ(Form->StatPanel->Height(), 43);
    EXPECT_EQ(Form->DCPanel->Width(), 139);
    EXPECT_EQ(Form->FCPanel->Width(), 170);
    EXPECT_EQ(Form->CopyrightPanel->Height(), 22);
    EXPECT_FALSE(Form->DDirname->Visible());
    // From the left: Active Catalog, Disks, Files; the copyright line below the status panels.
    EXPECT_LT(Form->ACPanel->Left(), Form->DCPanel->Left());
    EXPECT_LT(Form->DCPanel->Left(), Form->FCPanel->Left());
    EXPECT_EQ(Form->FCPanel->Left() + Form->FCPanel->Width(), Form->StatPanel->ClientWidth());
    EXPECT_EQ(Form->CopyrightPanel->Top(), Form->StatPanel->Top() + 43);
    EXPECT_EQ(Form->CopyrightPanel->Top() + 22, Form->ClientHeight());
    EXPECT_EQ(Form->SubOptPanel->Left(), 112);
    EXPECT_EQ(Form->MainOptGradient->ColorBands(), 256);
    EXPECT_EQ(Form->MainOptGradient->FromColor(), clTeal);
    EXPECT_EQ(Form->SubOptGradient->ToColor(), clNavy);
    EXPECT_EQ(Form->ACGradient->FromColor(), clBtnFace);
    EXPECT_EQ(Form->ACHeader->Font().Color, clBlue);
    EXPECT_EQ(Form->ActiveCatalogName->Font().Size(), 12);
    // Pixels: the teal and navy areas and the blue-on-grey status header.
    EXPECT_EQ(Driver.PixelAt(*Form->MainOptPanel, 108, 150), uint32_t(clTeal));
    EXPECT_EQ(Driver.PixelAt(*Form->SubOptPanel, 200, 200), uint32_t(clNavy));
    EXPECT_TRUE(Driver.Grab(*Form, std::string(KORVANE_BUILD_DIR) + "/MainWindow.png"));
}

TEST_F(MainWindowTest, OptionButtonsFollowThePanelHeight) {
    Form->Show();
    for (int height : {375, 520}) {
        Form->SetHeight(height);
        Driver.RunPending();
        const int p = Form->MainOptPanel->Height();
        const int h = (p - 60) / 6;
        int top = 37;
        for (TSpeedButton* b : {Form->CatalogingBtn, Form->ReportsBtn, Form->ToolsBtn, Form->SettingsBtn,
                                Form->HelpBtn, Form->CloseBtn}) {
            EXPECT_EQ(b->Top(), top) << b->Name() << " at panel height " << p;
            EXPECT_EQ(b->Height(), h) << b->Name();
            top += h + 4;
        }
    }
}

TEST_F(MainWindowTest, StatusPanels) {
    Form->SetStatPanels();
    EXPECT_EQ(Form->ActiveCatalogName->Caption(), "");
    EXPECT_EQ(Form->DisksInCatalog->Caption(), "");
    EXPECT_EQ(Form->FilesInCatalog->Caption(), "");

    catalog::CurrentCatalogName = "Games";
    MakeTable(catalog::SummaryTableSchema().Table, "Games_SUM", 2);
    Form->SetStatPanels();
    EXPECT_EQ(Form->ActiveCatalogName->Caption(), "Games");
    EXPECT_EQ(Form->DisksInCatalog->Caption(), "2");
    EXPECT_EQ(Form->FilesInCatalog->Caption(), "Error");
    EXPECT_FALSE(Form->DataTable->Active());

    MakeTable(catalog::CatalogTableSchema(30, 60, 20).Table, "Games_CAT", 3);
    Form->SetStatPanels();
    EXPECT_EQ(Form->FilesInCatalog->Caption(), "3");

    catalog::CurrentCatalogName = "Nothing";
    EXPECT_NO_THROW(Form->SetStatPanels());
    EXPECT_EQ(Form->DisksInCatalog->Caption(), "Error");
    EXPECT_EQ(Form->FilesInCatalog->Caption(), "Error");
}

TEST(StatusCountsTest, ThousandsSeparators) {
    const struct {
        int Count;
        const char* Text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {999, "999"},
                 {1234, "1,234"},
                 {1234567, "1,234,567"},
                 {2147483647, "2,147,483,647"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDiskCount(c.Count), c.Text) << c.Count;
        EXPECT_EQ(FormatFileCount(c.Count), c.Text) << c.Count;
    }
}

// ---- The built program ----

// The built program in a private home (program folder D:\home\), under the offscreen platform.
class ProgramProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        Home = Env.Root() + "/home";
        fs::create_directories(Home);
        Env.Set("KORVANE_HOME", Home);
        Env.Set("KORVANE_DRIVES", "D=" + Env.Root());
        Env.Set("QT_QPA_PLATFORM", "offscreen");
        // A sanitizer build of the program checks its leaks as the tests do, with the same
        // allowance for the font and picture libraries' caches.
        platform::testsupport::WriteTextFile(Env.Root() + "/leaks.supp",
                                             "leak:libfontconfig.so\nleak:libQt6Gui.so\n");
        Env.Set("LSAN_OPTIONS", "suppressions=" + Env.Root() + "/leaks.supp");
        platform::ReloadDriveMap();
    }
    void Start() {
        Pid = fork();
        ASSERT_GE(Pid, 0);
        if (Pid == 0) {
            // Signals wait until the program has its handlers.
            sigset_t signals;
            sigemptyset(&signals);
            for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
            sigprocmask(SIG_BLOCK, &signals, nullptr);
            execl(KORVANE_PROGRAM, KORVANE_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Waits (up to a minute) until Ready, then a little longer, and sends the signal; the exit status.
    int SignalWhen(const std::function<bool()>& Ready, int Signal) {
        bool ready = false;
        for (int i = 0; i < 600 && !(ready = Ready()); ++i) usleep(100 * 1000);
        EXPECT_TRUE(ready);
        usleep(2500 * 1000);
        kill(Pid, Signal);
        int status = 0;
        EXPECT_EQ(waitpid(Pid, &status, 0), Pid);
        EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Settings() { return ReadTextFile(platform::RegistryFileName(platform::HKEY_CURRENT_USER)); }

    platform::testsupport::ScopedUserEnv Env;
    std::string Home;
    pid_t Pid = -1;
};

TEST_F(ProgramProcessTest, RunsUntilSigtermAndSavesItsWindowState) {
    {
        platform::TRegIniFile ini("Software\\Korvane");
        ini.WriteString("TMainForm", "DDirname.Caption", "D:\\home\\");
    }
    Start();
    const int status = SignalWhen(
        [&] {
            for (const char* t : kProgramTables)
                if (!fs::exists(Home + "/" + std::string(t) + ".DAT")) return false;
            return true;
        },
        SIGTERM);
    EXPECT_EQ(status, 0);
    const std::string saved = Settings();
    EXPECT_NE(saved.find("[Software\\Korvane\\TMainForm]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("DDirname.Caption"), std::string::npos) << saved;
    EXPECT_NE(saved.find("NormalPos"), std::string::npos) << saved;
}

// A first run ended while it asks for the data folder: the question is cancelled, the start-up
// finishes with the program folder and the program ends.
TEST_F(ProgramProcessTest, SighupDuringTheFirstRunsFolderQuestion) {
    Start();
    // The signal comes while the question is open (or, on a slow machine, before it: the program
    // then takes it at its first chance, which is the open question).
    const int status = SignalWhen([&] { return fs::exists(Home); }, SIGHUP);
    EXPECT_EQ(status, 0);
    for (const char* t : kProgramTables) EXPECT_TRUE(fs::exists(Home + "/" + std::string(t) + ".DAT")) << t;
    EXPECT_NE(Settings().find("D:\\\\home\\\\"), std::string::npos) << Settings();
}

}  // namespace
