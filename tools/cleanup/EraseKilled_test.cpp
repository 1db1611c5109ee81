// A general cleanup erase and a retrieve over existing files, each killed (SIGKILL) at every rename
// and delete it makes in the user's folders (a retrieve also at every open, write and flush in its
// destination, its new copies' making; the hook is asked just before each), followed by the
// program's opening of the catalog and the same run again: no byte the user did not agree to lose is
// lost, every file a kill left under a name of Korvane's own is finished, put back or named, and
// the catalog lists what is on the disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestChild.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"
#include "tools/cleanup/DupCleanForm.h"
#include "tools/shared/testsupport/ToolRuns.h"

namespace tools {
namespace {

using namespace framework;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// The disk's files, their bytes all different; the *.DAT files are erased or retrieved.
const std::map<std::string, std::string>& KilledRunFiles() {
    static const std::map<std::string, std::string> files{{"A.DAT", std::string(70000, 'a')},
                                                          {"B.DAT", std::string(900, 'b')},
                                                          {"C.DAT", "c"},
                                                          {"KEEP.TXT", "not tagged"}};
    return files;
}

// The run, as the user makes it: every *.DAT row tagged; the erase without cataloguing again, the
// retrieve to F:\ with Yes To All to the overwrites.
void RunTaggedDat(bool Retrieve, TFormDriver& Driver) {
    auto* Form = TCustomForm::Create<TDupCleanForm>(Application);
    Form->Mode = Retrieve ? 2 : 1;
    Form->PatternEdit->SetText("*.DAT");
    Form->Show();
    Driver.RunPending();
    dbsql::TDbTable& T = *Form->ResultTable;
    for (T.First(); !T.Eof(); T.Next()) Form->TagResultRow();
    Form->EraseReCatalog->SetChecked(false);
    Driver.Click(Retrieve ? *Form->RetrieveBtn : *Form->EraseBtn);
    Form->RetrieveDestination->SetText("F:\\");
    Driver.Answer(mrYesToAll);
    Driver.Click(Retrieve ? *Form->StartRetrieveBtn : *Form->StartEraseBtn);
    Form->Free();
    Driver.RunPending();
}

void KilledRunCatalog() {
    catalog::CurrentCatalogName = "Tools";
    catalog::TCatalogStore().OpenCatalog(true);
}

// What a child run starts with: boxes nobody answers given their default, its own user folders
// (Results), the drive map, sleeps that return at once, the program's and the catalog's folder P:\\,
// the shared windows and the catalog opened.
struct TKilledRunChild {
    TFormDriver Driver;
    platform::testsupport::ScopedUserEnv UserEnv;
    TScopedDrives Drives;
    TKilledRunChild(const char* DriveMap, const std::string& Results) : UserEnv(Results), Drives(DriveMap) {
        Driver.Strict = false;
        SetSleepHandler([](uint32_t) {});
        catalog::ProgramFolder = "P:\\";
        catalog::CatalogDataFolder = "P:\\";
        catalog::Msg = TCustomForm::Create<catalog::TMsg>(Application);
        catalog::ProgressForm = TCustomForm::Create<catalog::TProgressForm>(Application);
        KilledRunCatalog();
    }
};

// The run in the child: its file operations in the disk's and the destination's folders counted
// from the click on, and the process killed at the one asked for.
KORVANE_TEST_CHILD(EraseKilledChild) {
    const char* drivesText = std::getenv("KORVANE_ERASE_CHILD_DRIVES");
    ASSERT_NE(drivesText, nullptr) << "started without its drives";
    const int killAt = std::atoi(std::getenv("KORVANE_ERASE_CHILD_KILL_AT"));
    const bool retrieve = std::string(std::getenv("KORVANE_ERASE_CHILD_RETRIEVE")) == "1";
    const std::string results = std::getenv("KORVANE_ERASE_CHILD_RESULTS");
    // A retrieve changes only its destination.
    std::vector<std::string> counted{std::getenv("KORVANE_ERASE_CHILD_OUT")};
    if (!retrieve) counted.push_back(std::getenv("KORVANE_ERASE_CHILD_DISK"));
    TKilledRunChild child(drivesText, results);  // the parent removes the results
    TFormDriver& driver = child.Driver;
    int operations = 0;
    // A retrieve is killed at its opens, writes and flushes too: its new copies before their exchange.
    testsupport::KillAtCountedOperation(counted, killAt, operations, [retrieve](platform::TFileOperation Op) {
        return Op == platform::TFileOperation::Rename || Op == platform::TFileOperation::Delete ||
               (retrieve && (Op == platform::TFileOperation::Open || Op == platform::TFileOperation::Write ||
                             Op == platform::TFileOperation::Flush));
    });
    RunTaggedDat(retrieve, driver);
    testsupport::EndCountingChild(results, operations);
}

// A child killed with its lists open: the cleanup window's list (an erase tagged and begun) and a
// report's result table.
KORVANE_TEST_CHILD(EraseKilledListsChild) {
    const char* drivesText = std::getenv("KORVANE_LISTS_CHILD_DRIVES");
    ASSERT_NE(drivesText, nullptr) << "started without its drives";
    TKilledRunChild child(drivesText, std::getenv("KORVANE_LISTS_CHILD_RESULTS"));
    TFormDriver& driver = child.Driver;
    auto* Form = TCustomForm::Create<TDupCleanForm>(Application);
    Form->Mode = 1;
    Form->PatternEdit->SetText("*.DAT");
    Form->Show();
    driver.RunPending();
    dbsql::TDbTable& T = *Form->ResultTable;
    for (T.First(); !T.Eof(); T.Next()) Form->TagResultRow();
    driver.Click(*Form->EraseBtn);
    dbsql::TDbTable Results(nullptr);
    catalog::PointAtTemporaryTable(Results, "Results_42_1");
    Results.FieldDefs.Add("FTag", ftInteger, 0, true);
    Results.CreateTable();
    Results.Open();
    ::raise(SIGKILL);
}

class EraseKilledTest : public testsupport::TKilledRunFixture {
protected:
    TTempFolder Program, Disk, Out, Results, Kept;

    void SetUp() override {
        StartRun(
            "P=" + Program.Path() + ";D=" + Disk.Path() + "|label=BACKUP01|serial=00000001;F=" + Out.Path(),
            "P:\\");
    }
    // The catalog "Tools" with the disk catalogued; for a retrieve, older versions of the files in F:.
    void Fresh(bool Retrieve) {
        dbsql::DefaultSession().SetActive(false);
        for (const TTempFolder* Folder : {&Program, &Disk, &Out})
            for (const auto& E : std::filesystem::directory_iterator(Folder->Path()))
                std::filesystem::remove_all(E.path());
        for (const auto& [Name, Bytes] : KilledRunFiles()) {
            Disk.WriteFile(Name, Bytes);
            if (Retrieve && Name.ends_with(".DAT")) Out.WriteFile(Name, "the old " + Name);
        }
        testsupport::CreateProgramTables("P:\\");
        catalog::CurrentCatalogName = "Tools";
        catalog::TCatalogStore().CreateCatalogConfig(false, {40, 60, 30});
        catalog::TCatalogStore().OpenCatalog(true);
        ASSERT_TRUE(testsupport::CatalogueFolder('D', "D:\\"));
        dbsql::DefaultSession().SetActive(false);
    }
    // Fresh's folders kept aside once (KeepFresh) and put back for each kill (PutBackFresh): the same
    // catalog and files, their times too, without cataloguing the disk again every time.
    void KeepFresh() {
        for (const auto& [Name, Folder] : FreshFolders())
            platform::testsupport::CopyFolderContents(Folder->Path(), Kept / Name);
    }
    void PutBackFresh() {
        dbsql::DefaultSession().SetActive(false);
        for (const auto& [Name, Folder] : FreshFolders())
            platform::testsupport::PutFolderContentsBack(Kept / Name, Folder->Path());
        catalog::CurrentCatalogName = "Tools";
    }
    std::vector<std::pair<std::string, const TTempFolder*>> FreshFolders() const {
        return {{"P", &Program}, {"D", &Disk}, {"F", &Out}};
    }
    // The run in a process of its own (this test program started again), killed at its KillAt-th
    // rename or delete (0: it runs whole). The number of them when it ran whole, -1 when killed.
    int RunChild(int KillAt, bool Retrieve) {
        return testsupport::RunCountingChild("EraseKilledChild", Results,
                                             {{"KORVANE_ERASE_CHILD_DRIVES", Map},
                                              {"KORVANE_ERASE_CHILD_KILL_AT", std::to_string(KillAt)},
                                              {"KORVANE_ERASE_CHILD_RETRIEVE", Retrieve ? "1" : "0"},
                                              {"KORVANE_ERASE_CHILD_RESULTS", Results.Path()},
                                              {"KORVANE_ERASE_CHILD_DISK", Disk.Path()},
                                              {"KORVANE_ERASE_CHILD_OUT", Out.Path()}});
    }
    // The opening, every question answered Yes; the texts shown.
    std::string OpenCatalog() { return testsupport::ShownAnsweringYes(KilledRunCatalog); }
    // The files of a folder by name, with their bytes.
    static std::map<std::string, std::string> FilesOf(const std::string& Folder) {
        std::map<std::string, std::string> Out;
        for (const auto& E : std::filesystem::directory_iterator(Folder))
            Out[E.path().filename()] = platform::testsupport::ReadNativeFile(E.path());
        return Out;
    }
    std::set<std::string> CataloguedNames() {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("P:\\");
        T.SetTableName("Tools_CAT");
        T.Open();
        std::set<std::string> Names;
        for (T.First(); !T.Eof(); T.Next()) Names.insert(T.FieldByName("FileName")->AsString());
        T.Close();
        return Names;
    }

    void KillEverywhere(bool Retrieve) {
        Fresh(Retrieve);
        KeepFresh();
        const int Operations = RunChild(0, Retrieve);
        ASSERT_GT(Operations, 3);
        int Landed = 0;
        for (int K = 1; K <= Operations; ++K) {
            SCOPED_TRACE("killed at rename or delete " + std::to_string(K) + " of " +
                         std::to_string(Operations));
            PutBackFresh();
            if (RunChild(K, Retrieve) == -1) ++Landed;
            const std::string Told = OpenCatalog();
            EXPECT_EQ(catalog::CurrentCatalogName, "Tools") << Told;
            EXPECT_TRUE(catalog::InterruptedOperations("Tools").empty()) << Told;
            // Every file under a name of Korvane's own is one the opening named, a new copy the kill
            // left before it could take its place included.
            for (const TTempFolder* Folder : {&Disk, &Out})
                for (const auto& [Name, Bytes] : FilesOf(Folder->Path()))
                    if (Name.starts_with("~KV")) {
                        EXPECT_NE(Told.find(":\\" + Name), std::string::npos) << Name << "\n" << Told;
                    }
            if (!Retrieve) {
                // The catalog lists what the disk holds.
                std::set<std::string> OnDisk;
                for (const auto& [Name, Bytes] : FilesOf(Disk.Path())) OnDisk.insert(Name);
                EXPECT_EQ(CataloguedNames(), OnDisk) << Told;
            }
            // The run again ends what the user agreed to.
            Driver.Shown.clear();
            RunTaggedDat(Retrieve, Driver);
            std::map<std::string, std::string> Expected;
            for (const auto& [Name, Bytes] : KilledRunFiles())
                if (Retrieve || !Name.ends_with(".DAT")) Expected[Name] = Bytes;
            EXPECT_EQ(FilesOf(Disk.Path()), Retrieve ? KilledRunFiles() : Expected);
            if (Retrieve) {
                std::map<std::string, std::string> Retrieved = FilesOf(Out.Path());
                std::erase_if(Retrieved, [](const auto& F) { return F.first.starts_with("~KV"); });
                Expected.erase("KEEP.TXT");
                EXPECT_EQ(Retrieved, Expected);
            }
            dbsql::DefaultSession().SetActive(false);
        }
        EXPECT_GE(Landed + 1, Operations) << "kills that landed within the run";
    }
};

// The lists of a killed process (the cleanup window's and a report's result table) go at the next
// opening of a catalog; a list that a living window holds open stays.
TEST_F(EraseKilledTest, TheListsOfAKilledProcessGoAtTheNextOpening) {
    Fresh(false);
    EXPECT_EQ(testsupport::RunCountingChild(
                  "EraseKilledListsChild", Results,
                  {{"KORVANE_LISTS_CHILD_DRIVES", Map}, {"KORVANE_LISTS_CHILD_RESULTS", Results.Path()}}),
              -1);
    const auto TablesIn = [this] {
        std::set<std::string> Names;
        for (const auto& E : std::filesystem::directory_iterator(Program.Path())) {
            const std::string Name = E.path().filename();
            if (Name.starts_with("Temp") || Name.starts_with("Results_")) Names.insert(Name);
        }
        return Names;
    };
    const std::set<std::string> Left = TablesIn();
    EXPECT_TRUE(std::any_of(Left.begin(), Left.end(),
                            [](const std::string& Name) {
                                return Name.starts_with("Temp001_") && Name.ends_with(".DAT");
                            }) &&
                Left.count("Results_42_1.DAT") == 1)
        << "the child was killed before it made its lists";
    // This process's own report, open while the catalog opens.
    dbsql::TDbTable Held(nullptr);
    catalog::PointAtTemporaryTable(Held, "Results_7_1");
    Held.FieldDefs.Add("FTag", ftInteger, 0, true);
    Held.CreateTable();
    Held.Open();
    const std::set<std::string> HeldFiles = [&] {
        std::set<std::string> Names;
        for (const std::string& Name : TablesIn())
            if (Name.starts_with("Results_7_1.")) Names.insert(Name);
        return Names;
    }();
    for (int Opening = 0; Opening < 2; ++Opening) {
        const std::string Told = OpenCatalog();
        EXPECT_EQ(catalog::CurrentCatalogName, "Tools") << Told;
        EXPECT_EQ(TablesIn(), HeldFiles) << Told;
    }
    Held.Close();
    Held.DeleteTable();
}

TEST_F(EraseKilledTest, AnEraseKilledAtEveryRenameAndDeleteLosesNothingAndLeavesNothingUnnamed) {
    KillEverywhere(false);
}

TEST_F(EraseKilledTest, AnOverwriteKilledAtEveryRenameAndDeleteLosesNothingAndLeavesNothingUnnamed) {
    KillEverywhere(true);
}

}  // namespace
}  // namespace tools
