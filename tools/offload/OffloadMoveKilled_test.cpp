// An offload move killed (SIGKILL) at file operations spread over all it makes, on the catalog's
// files and on the user's (every one with KORVANE_OFFLOAD_KILL_POINTS=0), with and without
// "Catalog Target Disk After". Each kill is followed by the program's opening of the catalog, the
// target catalogued again as the user would, and a duplicate erase of every row of the target: no
// file is lost, the source volume lists exactly the files still in its folder, the user is told
// which entries an interrupted removal took off which volume, and no record is left.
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
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "catalog/RemovedEntries.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "controls/grid/CtlDbTable.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"
#include "tools/cleanup/DupCleanForm.h"
#include "tools/offload/DiskFillForm.h"
#include "tools/offload/DiskFillRunForms.h"
#include "tools/shared/testsupport/ToolRuns.h"

namespace tools {
namespace {

using namespace framework;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// The files of the source folder, by name: their bytes differ, so that a file's bytes are still
// somewhere when their hash is among the disks' files. SUB/A.BIN is a true copy of A.BIN left
// behind in a folder below; STAYS.TXT is not tagged.
const std::map<std::string, std::string>& OffloadSources() {
    static const std::map<std::string, std::string> files{
        {"A.BIN", std::string(3000, 'a')},    {"B.BIN", std::string(2100, 'b')},
        {"C.TXT", std::string(1500, 'c')},    {"D.DAT", std::string(700, 'd')},
        {"E.DAT", std::string(90, 'e')},      {"STAYS.TXT", "not tagged"},
        {"SUB/A.BIN", std::string(3000, 'a')}};
    return files;
}

void OffloadSetOption(const std::string& Name, const std::string& Value) {
    dbsql::TDbTable T(nullptr);
    T.SetDatabaseName(catalog::ProgramFolder);
    T.SetTableName("CatalogConfigs");
    T.Open();
    ASSERT_TRUE(T.FindKey({Variant(std::string("Games"))}));
    T.Edit();
    T.FieldByName(Name)->SetAsString(Value);
    T.Post();
}

// The move in the child: the offload window on S:\FILES, every file but STAYS.TXT tagged, moved to
// T:, its file operations counted from the click on and the process killed at the one asked for.
TEST(OffloadMoveKilledChild, Run) {
    const char* drivesText = std::getenv("KORVANE_OFFLOAD_CHILD_DRIVES");
    if (drivesText == nullptr) GTEST_SKIP() << "the child process of the killed offload moves";
    const int killAt = std::atoi(std::getenv("KORVANE_OFFLOAD_CHILD_KILL_AT"));
    const bool catalogAfter = std::string(std::getenv("KORVANE_OFFLOAD_CHILD_CATALOG_AFTER")) == "1";
    const std::string results = std::getenv("KORVANE_OFFLOAD_CHILD_RESULTS");
    const std::vector<std::string> counted{std::getenv("KORVANE_OFFLOAD_CHILD_PROGRAM"),
                                           std::getenv("KORVANE_OFFLOAD_CHILD_SOURCE"),
                                           std::getenv("KORVANE_OFFLOAD_CHILD_TARGET")};
    TFormDriver driver;
    driver.Strict = false;
    platform::testsupport::ScopedUserEnv userEnv(results);  // the parent removes it
    TScopedDrives drives(drivesText);
    SetSleepHandler([](uint32_t) {});
    catalog::ProgramFolder = "D:\\";
    catalog::CatalogDataFolder = "D:\\";
    auto* msg = TCustomForm::Create<catalog::TMsg>(Application);
    auto* progress = TCustomForm::Create<catalog::TProgressForm>(Application);
    catalog::Msg = msg;
    catalog::ProgressForm = progress;
    catalog::CurrentCatalogName = "Games";
    catalog::TCatalogStore().OpenCatalog(true);
    auto* form = TCustomForm::Create<TDiskFillForm>(Application);
    form->Folder->SetCaption("S:\\FILES");
    form->Show();
    driver.RunPending();
    form->List.TagAll(true);
    form->List.TagMatching("STAYS.TXT", false);
    driver.AnswerWith(
        [catalogAfter](TCustomForm& F) {
            auto& P = dynamic_cast<TDiskFillPromptForm&>(F);
            P.TargetDrive->SetDrive('T');
            P.CatalogAfter->SetChecked(catalogAfter);
            P.SetModalResult(mrOk);
        },
        mrOk);
    int operations = 0;
    testsupport::KillAtCountedOperation(counted, killAt, operations,
                                        [](platform::TFileOperation) { return true; });
    driver.Click(*form->MoveBtn);
    driver.RunPending();
    testsupport::EndCountingChild(results, operations);
}

class OffloadMoveKilledTest : public testsupport::TKilledRunFixture {
protected:
    TTempFolder Program, Source, Target, Results;

    void SetUp() override {
        StartRun("D=" + Program.Path() + ";S=" + Source.Path() + "|label=SOURCE|serial=0000ABCD;T=" +
                     Target.Path() + "|label=TARGET1|serial=00000011|size=1048576|cluster=512",
                 "D:\\");
    }
    // A fresh start: the catalog "Games" with the source disk catalogued, the target empty.
    void Fresh() {
        dbsql::DefaultSession().SetActive(false);
        for (const TTempFolder* Folder : {&Program, &Source, &Target})
            for (const auto& E : std::filesystem::directory_iterator(Folder->Path()))
                std::filesystem::remove_all(E.path());
        for (const auto& [Name, Bytes] : OffloadSources()) Source.WriteFile("FILES/" + Name, Bytes);
        testsupport::CreateProgramTables("D:\\");
        catalog::CurrentCatalogName = "Games";
        catalog::TCatalogStore().CreateCatalogConfig(false, {30, 60, 20});
        catalog::TCatalogStore().OpenCatalog(true);
        OffloadSetOption("WarnIfExists", "False");
        Catalogue('S');
        dbsql::DefaultSession().SetActive(false);
    }
    void Catalogue(char Drive) { testsupport::CatalogueFolder(Drive, std::string(1, Drive) + ":\\"); }
    // The move in a process of its own (this test program started again), killed at its KillAt-th
    // file operation (0: it runs whole). The number of operations when it ran whole, -1 when killed.
    int RunChild(int KillAt, bool CatalogAfter) {
        return testsupport::RunCountingChild(
            "OffloadMoveKilledChild.Run", Results,
            {{"KORVANE_OFFLOAD_CHILD_DRIVES", Map},
             {"KORVANE_OFFLOAD_CHILD_KILL_AT", std::to_string(KillAt)},
             {"KORVANE_OFFLOAD_CHILD_CATALOG_AFTER", CatalogAfter ? "1" : "0"},
             {"KORVANE_OFFLOAD_CHILD_RESULTS", Results.Path()},
             {"KORVANE_OFFLOAD_CHILD_PROGRAM", Program.Path()},
             {"KORVANE_OFFLOAD_CHILD_SOURCE", Source.Path()},
             {"KORVANE_OFFLOAD_CHILD_TARGET", Target.Path()}});
    }
    // The program's opening of the catalog, every question answered Yes; the texts shown.
    std::string OpenCatalog() {
        return testsupport::ShownAnsweringYes([] {
            catalog::CurrentCatalogName = "Games";
            catalog::TCatalogStore().OpenCatalog(true);
        });
    }
    // The duplicate cleanup with every row of the target tagged and erased (kept copies that are
    // not whole are asked about, and not answered: No).
    void EraseTargetRows() {
        TFormDriver Answers;
        Answers.Strict = false;
        auto* Form = TCustomForm::Create<TDupCleanForm>(Application);
        Form->Mode = 0;
        Form->PatternEdit->SetText("*");
        Form->Show();
        Answers.RunPending();
        dbsql::TDbTable& T = *Form->ResultTable;
        bool Any = false;
        for (T.First(); !T.Eof(); T.Next())
            if (T.FieldByName("VolumeLabel")->AsString() == "TARGET1") {
                Form->TagResultRow();
                Any = true;
            }
        if (Any) {
            Form->EraseReCatalog->SetChecked(false);
            Answers.Click(*Form->EraseBtn);
            for (int Disk = 0; Disk < 3 && Form->ErasePanel->Visible(); ++Disk)
                Answers.Click(*Form->StartEraseBtn);
        }
        Form->Free();
        Answers.RunPending();
    }
    // "FolderName\FileName" of the plain-file rows of a volume.
    std::set<std::string> Rows(const std::string& Volume) {
        dbsql::TDbTable T(nullptr);
        T.SetDatabaseName("D:\\");
        T.SetTableName("Games_CAT");
        T.Open();
        std::set<std::string> Out;
        for (T.First(); !T.Eof(); T.Next())
            if (T.FieldByName("VolumeLabel")->AsString() == Volume)
                Out.insert(T.FieldByName("FolderName")->AsString() + "\\" +
                           T.FieldByName("FileName")->AsString());
        T.Close();
        return Out;
    }
    // The same for the files in the source disk's folders, as the catalog writes them.
    std::set<std::string> SourceFiles() {
        std::set<std::string> Out;
        for (const auto& E : std::filesystem::recursive_directory_iterator(Source.Path()))
            if (E.is_regular_file()) {
                std::string Relative = E.path().string().substr(Source.Path().size());
                std::replace(Relative.begin(), Relative.end(), '/', '\\');
                Out.insert(Relative);
            }
        return Out;
    }
    std::multiset<size_t> Hashes() {
        std::multiset<size_t> Out;
        for (const TTempFolder* Folder : {&Source, &Target})
            for (const auto& E : std::filesystem::recursive_directory_iterator(Folder->Path()))
                if (E.is_regular_file())
                    Out.insert(std::hash<std::string>{}(platform::testsupport::ReadNativeFile(E.path())));
        return Out;
    }

    void KillEverywhere(bool CatalogAfter) {
        Fresh();
        const int Operations = RunChild(0, CatalogAfter);
        ASSERT_GT(Operations, 20);
        // The run whole: every tagged file moved, the source lists what stays.
        EXPECT_EQ(SourceFiles(), (std::set<std::string>{"\\FILES\\STAYS.TXT", "\\FILES\\SUB\\A.BIN"}));
        OpenCatalog();
        EXPECT_EQ(Rows("SOURCE"), SourceFiles());
        dbsql::DefaultSession().SetActive(false);
        // Ten points spread over the run by default; every one with KORVANE_OFFLOAD_KILL_POINTS=0.
        const char* PointsText = std::getenv("KORVANE_OFFLOAD_KILL_POINTS");
        const int Points = PointsText != nullptr ? std::atoi(PointsText) : 10;
        std::set<int> At;
        if (Points <= 0)
            for (int K = 1; K <= Operations; ++K) At.insert(K);
        else
            for (int I = 0; I < Points; ++I) At.insert(1 + (Operations - 1) * I / std::max(1, Points - 1));
        size_t Landed = 0;
        for (const int K : At) {
            SCOPED_TRACE("killed at file operation " + std::to_string(K) + " of " +
                         std::to_string(Operations));
            Fresh();
            const auto Before = Hashes();
            if (RunChild(K, CatalogAfter) == -1) ++Landed;
            // What an interrupted removal names, to be told at the opening.
            std::vector<std::string> Named;
            std::vector<std::string> NamedOn;
            for (const catalog::TOperationRecord& R : catalog::InterruptedOperations("Games"))
                if (R.Operation == catalog::kOpForget && R.Phase == catalog::kPhaseWrite)
                    for (const std::string& P :
                         catalog::KeptEntryPaths(R.Id, catalog::KeptEntryStillOnDisk(R.Id))) {
                        Named.push_back(P);
                        NamedOn.push_back(R.VolumeLabel);
                    }
            const std::string Told = OpenCatalog();
            EXPECT_EQ(catalog::CurrentCatalogName, "Games") << Told;
            EXPECT_TRUE(catalog::InterruptedOperations("Games").empty()) << Told;
            for (size_t I = 0; I < Named.size(); ++I) {
                EXPECT_NE(Told.find("Their Entries Are Now Removed From Volume \"" + NamedOn[I] + "\""),
                          std::string::npos)
                    << Told;
                EXPECT_NE(Told.find(Named[I]), std::string::npos) << Told;
            }
            // The moved files are listed nowhere until the disk they went to is catalogued: it is named.
            if (!Named.empty()) {
                EXPECT_NE(Told.find("They Were Moved To The Disk Labeled \"TARGET1\" Through Drive T:.  The "
                                    "Catalog Lists Them Nowhere Now: Catalog That Disk To List Them There."),
                          std::string::npos)
                    << Told;
            }
            // The source volume lists exactly the files still in its folders.
            EXPECT_EQ(Rows("SOURCE"), SourceFiles()) << Told;
            Catalogue('T');
            EraseTargetRows();
            auto After = Hashes();
            for (const size_t H : Before) EXPECT_NE(After.count(H), 0u) << "a file's bytes are lost";
            EXPECT_EQ(Rows("SOURCE"), SourceFiles());
            EXPECT_TRUE(catalog::InterruptedOperations("Games").empty());
        }
        EXPECT_GE(Landed + 1, At.size()) << "kills that landed within the move";
    }
};

TEST_F(OffloadMoveKilledTest, KilledAnywhereWithTheTargetCataloguedAfterNothingIsLost) {
    KillEverywhere(true);
}

TEST_F(OffloadMoveKilledTest, KilledAnywhereWithoutCataloguingTheTargetNothingIsLost) {
    KillEverywhere(false);
}

}  // namespace
}  // namespace tools
