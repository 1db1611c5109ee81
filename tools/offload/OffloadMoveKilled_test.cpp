// An offload move killed (SIGKILL) at file operations spread over all it makes, on the catalog's
// files and on the user's (every one with KORVANE_OFFLOAD_KILL_POINTS=0), with and without
// "Catalog Target Disk After". Each kill is followed by the program's opening of the catalog, the
// target catalogued again as the user would, and a duplicate erase of every row of the target: no
// file is lost, the source volume lists exactly the files still in its folder, the user is told
// which entries an interrupted removal took off which volume, and no record is left. Killed while
// the target is catalogued after the move, the opening says once where the moved files are unless
// the target came out catalogued whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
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
#include "platform/testsupport/SweepPoints.h"
#include "platform/testsupport/TestChild.h"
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
KORVANE_TEST_CHILD(OffloadMoveKilledChild) {
    const char* drivesText = std::getenv("KORVANE_OFFLOAD_CHILD_DRIVES");
    ASSERT_NE(drivesText, nullptr) << "started without its drives";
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
    // Every operation; or only those that change what is on the disks (a kill at any other leaves the
    // disks as a kill at the next change does); or only the changes that begin a step: a table's
    // change begun (the first write of its journal, which makes the change one whole), a file
    // deleted or renamed outside a journal (tables made and dropped).
    const char* countingText = std::getenv("KORVANE_OFFLOAD_CHILD_COUNTING");
    const std::string counting = countingText != nullptr ? countingText : "";
    testsupport::KillAtCountedOperation(
        counted, killAt, operations,
        [counting](platform::TFileOperation Op, const std::string& Path, int64_t Position) {
            using platform::TFileOperation;
            if (counting.empty()) return true;
            const bool change = Op == TFileOperation::Write || Op == TFileOperation::SetEndOfFile ||
                                Op == TFileOperation::Delete || Op == TFileOperation::Rename;
            if (counting == "changes") return change;
            const bool journal = Path.ends_with(".JNL");
            return (Op == TFileOperation::Write && journal && Position == 0) ||
                   ((Op == TFileOperation::Delete || Op == TFileOperation::Rename) && !journal);
        });
    // The count where the removal of the moved files' entries has ended and the target's cataloguing
    // begins.
    catalog::OperationPhaseHook = [&operations, results](const std::string& Operation,
                                                         const std::string& Phase) {
        if (Operation == catalog::kOpForget && Phase == catalog::kPhaseTarget)
            std::ofstream(results + "/removed") << operations;
    };
    driver.Click(*form->MoveBtn);
    driver.RunPending();
    testsupport::EndCountingChild(results, operations);
}

class OffloadMoveKilledTest : public testsupport::TKilledRunFixture {
protected:
    TTempFolder Program, Source, Target, Results, Kept;

    // The files of the source folder FILES.
    const std::map<std::string, std::string>* Sources = &OffloadSources();

    static std::string DriveMap(const TTempFolder& ProgramDisk, const TTempFolder& SourceDisk,
                                const TTempFolder& TargetDisk) {
        return "D=" + ProgramDisk.Path() + ";S=" + SourceDisk.Path() +
               "|label=SOURCE|serial=0000ABCD;T=" + TargetDisk.Path() +
               "|label=TARGET1|serial=00000011|size=1048576|cluster=512";
    }
    void SetUp() override { StartRun(DriveMap(Program, Source, Target), "D:\\"); }
    // A fresh start: the catalog "Games" with the source disk catalogued, the target empty.
    void Fresh() {
        dbsql::DefaultSession().SetActive(false);
        for (const TTempFolder* Folder : {&Program, &Source, &Target})
            for (const auto& E : std::filesystem::directory_iterator(Folder->Path()))
                std::filesystem::remove_all(E.path());
        for (const auto& [Name, Bytes] : *Sources) Source.WriteFile("FILES/" + Name, Bytes);
        testsupport::CreateProgramTables("D:\\");
        catalog::CurrentCatalogName = "Games";
        catalog::TCatalogStore().CreateCatalogConfig(false, {30, 60, 20});
        catalog::TCatalogStore().OpenCatalog(true);
        OffloadSetOption("WarnIfExists", "False");
        Catalogue('S');
        dbsql::DefaultSession().SetActive(false);
    }
    // Fresh's folders kept aside once (KeepFresh) and put back before each kill (PutBackFresh): the
    // same catalog and files, their times too, without making the catalog and cataloguing the source
    // again every time.
    void KeepFresh() {
        for (const auto& [Name, Folder] : FreshFolders())
            platform::testsupport::CopyFolderContents(Folder->Path(), Kept / Name);
    }
    void PutBackFresh() {
        dbsql::DefaultSession().SetActive(false);
        for (const auto& [Name, Folder] : FreshFolders())
            platform::testsupport::PutFolderContentsBack(Kept / Name, Folder->Path());
        catalog::CurrentCatalogName = "Games";
    }
    std::vector<std::pair<std::string, const TTempFolder*>> FreshFolders() const {
        return {{"P", &Program}, {"S", &Source}, {"T", &Target}};
    }
    void Catalogue(char Drive) { testsupport::CatalogueFolder(Drive, std::string(1, Drive) + ":\\"); }
    // The move in a process of its own (this test program started again), killed at its KillAt-th
    // file operation (0: it runs whole). The number of operations when it ran whole, -1 when killed.
    int RunChild(int KillAt, bool CatalogAfter) {
        return testsupport::RunCountingChild(
            "OffloadMoveKilledChild", Results,
            ChildEnvironment(Program, Source, Target, Results, KillAt, CatalogAfter, ""));
    }
    // What the child is told: its drives, where it is killed (Counting: "" every file operation,
    // "changes" or "steps" as the child counts them) and where it writes its counts.
    static std::vector<std::pair<std::string, std::string>> ChildEnvironment(
        const TTempFolder& ProgramDisk, const TTempFolder& SourceDisk, const TTempFolder& TargetDisk,
        const TTempFolder& ResultsFolder, int KillAt, bool CatalogAfter, const std::string& Counting) {
        std::vector<std::pair<std::string, std::string>> Environment{
            {"KORVANE_OFFLOAD_CHILD_DRIVES", DriveMap(ProgramDisk, SourceDisk, TargetDisk)},
            {"KORVANE_OFFLOAD_CHILD_KILL_AT", std::to_string(KillAt)},
            {"KORVANE_OFFLOAD_CHILD_CATALOG_AFTER", CatalogAfter ? "1" : "0"},
            {"KORVANE_OFFLOAD_CHILD_RESULTS", ResultsFolder.Path()},
            {"KORVANE_OFFLOAD_CHILD_PROGRAM", ProgramDisk.Path()},
            {"KORVANE_OFFLOAD_CHILD_SOURCE", SourceDisk.Path()},
            {"KORVANE_OFFLOAD_CHILD_TARGET", TargetDisk.Path()}};
        if (!Counting.empty()) Environment.emplace_back("KORVANE_OFFLOAD_CHILD_COUNTING", Counting);
        return Environment;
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
    std::set<std::string> SourceFiles() { return SourceFiles(Source); }
    static std::set<std::string> SourceFiles(const TTempFolder& SourceDisk) {
        std::set<std::string> Out;
        for (const auto& E : std::filesystem::recursive_directory_iterator(SourceDisk.Path()))
            if (E.is_regular_file()) {
                std::string Relative = E.path().string().substr(SourceDisk.Path().size());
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
        KeepFresh();
        const int Operations = RunChild(0, CatalogAfter);
        ASSERT_GT(Operations, 20);
        // The run whole: every tagged file moved, the source lists what stays.
        EXPECT_EQ(SourceFiles(), (std::set<std::string>{"\\FILES\\STAYS.TXT", "\\FILES\\SUB\\A.BIN"}));
        OpenCatalog();
        EXPECT_EQ(Rows("SOURCE"), SourceFiles());
        dbsql::DefaultSession().SetActive(false);
        // Ten points spread over the run by default; every one with KORVANE_OFFLOAD_KILL_POINTS=0.
        const std::set<int> At =
            platform::testsupport::SweepPoints("KORVANE_OFFLOAD_KILL_POINTS", 10, Operations);
        size_t Landed = 0;
        for (const int K : At) {
            SCOPED_TRACE("killed at file operation " + std::to_string(K) + " of " +
                         std::to_string(Operations));
            PutBackFresh();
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

// The same move with the target catalogued after, killed at each change of the disks from the end of
// the moved files' removal on: through the target's cataloguing, to the removal's records cleared
// after it. Several children run at once, each on disks of its own made from one fresh start.
class OffloadTargetCataloguingKilledTest : public OffloadMoveKilledTest {
protected:
    // Two files moved, one left: a fixture small enough for a kill at each change.
    const std::map<std::string, std::string> Moved{{"ONE.BIN", std::string(1200, '1')},
                                                   {"TWO.TXT", std::string(300, '2')}};
    std::map<std::string, std::string> Files;
    TTempFolder Start;
    // The kills: at each change that begins a step by default; at each change of the disks with
    // KORVANE_OFFLOAD_KILL_POINTS=0.
    std::string Counting = "steps";

    struct TWorker {
        TTempFolder Program, Source, Target, Results;
        int KillAt = 0;
        std::unique_ptr<platform::testsupport::TChildProcess> Child;
    };

    void SetUp() override {
        OffloadMoveKilledTest::SetUp();
        Files = Moved;
        Files["STAYS.TXT"] = "not tagged";
        Sources = &Files;
        const char* Points = std::getenv("KORVANE_OFFLOAD_KILL_POINTS");
        if (Points != nullptr && std::atoi(Points) <= 0) Counting = "changes";
    }
    static void CopyFolder(const std::string& From, const std::string& To) {
        for (const auto& E : std::filesystem::directory_iterator(To)) std::filesystem::remove_all(E.path());
        std::filesystem::copy(From, To, std::filesystem::copy_options::recursive);
    }
    void KeepAsStart() {
        for (const char* Disk : {"P", "S", "T"}) std::filesystem::create_directory(Start / Disk);
        CopyFolder(Program.Path(), Start / "P");
        CopyFolder(Source.Path(), Start / "S");
        CopyFolder(Target.Path(), Start / "T");
    }
    void Launch(TWorker& W, int KillAt) {
        W.KillAt = KillAt;
        CopyFolder(Start / "P", W.Program.Path());
        CopyFolder(Start / "S", W.Source.Path());
        CopyFolder(Start / "T", W.Target.Path());
        W.Child = testsupport::StartCountingChild(
            "OffloadMoveKilledChild", W.Results,
            ChildEnvironment(W.Program, W.Source, W.Target, W.Results, KillAt, true, Counting));
    }
    // The program's opening of the catalog on the disks a child left.
    std::string OpenOn(const TWorker& W) {
        dbsql::DefaultSession().SetActive(false);
        Drives.reset();
        Drives = std::make_unique<TScopedDrives>(DriveMap(W.Program, W.Source, W.Target));
        return OpenCatalog();
    }
};

TEST_F(OffloadTargetCataloguingKilledTest, TheOpeningSaysOnceWhereTheMovedFilesAreUnlessTheTargetListsThem) {
    std::set<std::string> TargetRows;
    for (const auto& [Name, Bytes] : Moved) TargetRows.insert("\\\\" + Name);
    const std::string Said =
        "The Cataloging Of The Disk Labeled \"TARGET1\" (Serial Number 0000-0011) Was Not Finished After 2 "
        "Files Were Moved To It Through Drive T: From Volume \"SOURCE\" Of Catalog "
        "\"Games\":\r\n\r\nONE.BIN\r\n"
        "TWO.TXT\r\n\r\nThe Catalog Lists Them Nowhere Now: Catalog That Disk To List Them There.";
    Fresh();
    KeepAsStart();
    // Run whole: the target lists the moved files, and nothing is said of them.
    std::filesystem::remove(Results / "removed");
    const int Changes =
        testsupport::RunCountingChild("OffloadMoveKilledChild", Results,
                                      ChildEnvironment(Program, Source, Target, Results, 0, true, Counting));
    int From = 0;
    std::ifstream(Results / "removed") >> From;
    ASSERT_GT(From, 0);
    ASSERT_GT(Changes, From);
    EXPECT_EQ(OpenCatalog().find("Was Not Finished"), std::string::npos);
    EXPECT_EQ(Rows("TARGET1"), TargetRows);
    EXPECT_TRUE(catalog::InterruptedOperations("Games").empty());

    const auto Check = [&](TWorker& W, bool Killed) {
        SCOPED_TRACE("killed at counted change " + std::to_string(W.KillAt) + " of " +
                     std::to_string(Changes) + ", the removal ended at " + std::to_string(From));
        EXPECT_TRUE(Killed);
        const std::string Shown = OpenOn(W);
        EXPECT_EQ(catalog::CurrentCatalogName, "Games") << Shown;
        // Settled: nothing is left to be said again at a later opening.
        EXPECT_TRUE(catalog::InterruptedOperations("Games").empty()) << Shown;
        size_t Times = 0;
        for (size_t At = Shown.find(Said); At != std::string::npos; At = Shown.find(Said, At + 1)) ++Times;
        // The target catalogued whole, or (its cataloguing undone) not at all, and then the moved
        // files are said to be there once.
        const std::set<std::string> Listed = Rows("TARGET1");
        if (Listed.empty()) {
            EXPECT_EQ(Times, 1u) << Shown;
        } else {
            EXPECT_EQ(Listed, TargetRows);
            EXPECT_EQ(Shown.find("Was Not Finished"), std::string::npos) << Shown;
        }
        EXPECT_EQ(Rows("SOURCE"), SourceFiles(W.Source));
        // Not a byte lost: each moved file is on the target with its bytes, and gone from its folder.
        for (const auto& [Name, Bytes] : Moved) {
            EXPECT_EQ(platform::testsupport::ReadNativeFile(W.Target / Name), Bytes) << Name;
            EXPECT_FALSE(std::filesystem::exists(W.Source / ("FILES/" + Name))) << Name;
        }
        dbsql::DefaultSession().SetActive(false);
        return Listed.empty();
    };
    const unsigned Count = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    std::vector<std::unique_ptr<TWorker>> Workers;
    std::deque<TWorker*> Running;
    int Next = From + 1;
    for (unsigned I = 0; I < Count && Next <= Changes; ++I) {
        Workers.push_back(std::make_unique<TWorker>());
        Launch(*Workers.back(), Next++);
        Running.push_back(Workers.back().get());
    }
    int Told = 0, Whole = 0;
    while (!Running.empty()) {
        TWorker& W = *Running.front();
        Running.pop_front();
        const bool Killed = testsupport::CountedBy(*W.Child, W.Results) == -1;
        W.Child.reset();
        ++(Check(W, Killed) ? Told : Whole);
        if (Next <= Changes) {
            Launch(W, Next++);
            Running.push_back(&W);
        }
    }
    // Both ends were met: kills that left the moved files listed nowhere, and kills past the end of
    // the target's cataloguing.
    EXPECT_GT(Told, 0);
    EXPECT_GT(Whole, 0);
}

}  // namespace
}  // namespace tools
