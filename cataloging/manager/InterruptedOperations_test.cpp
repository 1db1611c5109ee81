// Operations on whole volumes cut short: cataloguing a new volume and one already catalogued,
// uncataloguing, copy and move between catalogs, and the conversion of an old catalog, each run in
// a child process that is killed (SIGKILL) at every phase of its operation record and at random
// file operations on the catalogs' folder within its run, or that meets a full disk at its k-th
// write. After each, the catalogs are opened again
// as at the next start (every offer to repair, finish or undo accepted), and every volume of every
// catalog must be as it was before the operation or as the whole operation leaves it; running the
// operation again then leaves every volume whole. A full disk must be named in the message.
//
// KORVANE_KILL_SEEDS sets the random kills per operation (2 by default) and KORVANE_FULL_DISK_POINTS
// the full-disk write positions per operation (3 by default).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/FormParts.h"
#include "catalog/GetStringForm.h"
#include "catalog/SelectCatalogForm.h"
#include "catalog/oldformat/ConvertOldCatalog.h"
#include "catalog/testsupport/OldCatalogWriter.h"
#include "cataloging/editors/SelectVolumeForms.h"
#include "cataloging/manager/CatalogManagerForm.h"
#include "cataloging/testsupport/CatalogedVolumes.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Edit.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/SweepPoints.h"
#include "platform/testsupport/TestChild.h"
#include "platform/testsupport/UserEnv.h"

namespace cataloging {
namespace {

using namespace framework;
using namespace runtest;
using platform::testsupport::EnvCount;
using platform::testsupport::SweepPoints;

// Reopen: the catalogs opened as at the next start, every offer to repair, finish or undo accepted;
// ReopenFirst: CAT1 alone opened so.
// RecatalogDeclining: CAT1 opened, the undo of what was interrupted declined, then DISK1 catalogued again.
enum class TOp {
    CatalogNew,
    Recatalog,
    Uncatalog,
    Copy,
    Move,
    Convert,
    Reopen,
    ReopenFirst,
    RecatalogDeclining
};

// The run's table New kept in memory, so that two processes may walk at once.
bool KeepNewInMemory = false;
// What the openings of a Reopen left current.
std::string OpenedCatalogs;

const char* OpName(TOp Op) {
    switch (Op) {
        case TOp::CatalogNew:
            return "catalog a new volume";
        case TOp::Recatalog:
            return "catalog a volume again";
        case TOp::Uncatalog:
            return "uncatalog";
        case TOp::Copy:
            return "copy";
        case TOp::Move:
            return "move";
        case TOp::Convert:
            return "convert";
        case TOp::Reopen:
            return "open again";
        case TOp::ReopenFirst:
            return "open the first catalog again";
        case TOp::RecatalogDeclining:
            return "open declining the undo, then catalog the volume again";
    }
    return "";
}

// A volume as the rule sees it: its record (every field but Tag) and its entries (the same), in
// order; entries without a record stand under their label with an empty record.
struct TVolumeState {
    std::string Record;
    V Entries;
    bool operator==(const TVolumeState&) const = default;
};
// Catalog name -> volume label (upper case) -> state.
using TState = std::map<std::string, std::map<std::string, TVolumeState>>;

const std::vector<std::string> kCatalogs = {"CAT1", "CAT2", "OLDCONV"};

std::string RowText(dbsql::TDbTable& Table) {
    std::string row;
    for (int i = 0; i < Table.FieldCount(); ++i) {
        TField* f = Table.Fields[i];
        if (f->FieldName != "Tag") row += f->FieldName + "=" + f->AsString() + ";";
    }
    return row;
}

TState ReadState() {
    TState state;
    for (const std::string& name : kCatalogs) {
        dbsql::TDbTable sum(nullptr), cat(nullptr);
        sum.SetDatabaseName("P:\\");
        sum.SetTableName(name + "_SUM");
        cat.SetDatabaseName("P:\\");
        cat.SetTableName(name + "_CAT");
        if (!sum.Exists()) continue;
        auto& volumes = state[name];
        sum.Open();
        for (sum.First(); !sum.Eof(); sum.Next())
            volumes[UpperCase(sum.FieldByName("CatalogVolumeLabel")->AsString())].Record = RowText(sum);
        if (!cat.Exists()) continue;
        cat.Open();
        for (cat.First(); !cat.Eof(); cat.Next())
            volumes[UpperCase(cat.FieldByName("VolumeLabel")->AsString())].Entries.push_back(RowText(cat));
        for (auto& [label, volume] : volumes) std::sort(volume.Entries.begin(), volume.Entries.end());
    }
    return state;
}

// Where two states differ, for the failure's message.
std::string Difference(const TState& A, const TState& B) {
    std::set<std::pair<std::string, std::string>> volumes;
    for (const TState* s : {&A, &B})
        for (const auto& [name, catalog] : *s)
            for (const auto& [label, volume] : catalog) volumes.insert({name, label});
    std::string text;
    for (const auto& [name, label] : volumes) {
        const auto get = [&](const TState& s) {
            const auto c = s.find(name);
            if (c == s.end() || !c->second.count(label)) return TVolumeState{};
            return c->second.at(label);
        };
        const TVolumeState a = get(A), b = get(B);
        if (a == b) continue;
        text += "\n  " + name + " " + label + ":";
        if (a.Record != b.Record) text += "\n    record " + a.Record + "\n        vs " + b.Record;
        if (a.Entries.size() != b.Entries.size())
            text += "\n    " + std::to_string(a.Entries.size()) + " vs " + std::to_string(b.Entries.size()) +
                    " entries";
        for (size_t i = 0; i < std::min(a.Entries.size(), b.Entries.size()); ++i)
            if (a.Entries[i] != b.Entries[i]) {
                text += "\n    entry " + a.Entries[i] + "\n       vs " + b.Entries[i];
                break;
            }
    }
    return text;
}

// Every volume of every catalog is as it was before or as the whole operation leaves it.
void ExpectEachVolumeBeforeOrAfter(const TState& Now, const TState& Before, const TState& After,
                                   const std::string& Where) {
    std::set<std::pair<std::string, std::string>> volumes;
    for (const TState* s : {&Now, &Before, &After})
        for (const auto& [name, catalog] : *s)
            for (const auto& [label, volume] : catalog) volumes.insert({name, label});
    const auto at = [](const TState& s, const std::pair<std::string, std::string>& v) {
        const auto c = s.find(v.first);
        if (c == s.end()) return TVolumeState{};
        const auto found = c->second.find(v.second);
        return found == c->second.end() ? TVolumeState{} : found->second;
    };
    for (const auto& v : volumes) {
        const TVolumeState now = at(Now, v);
        const bool before = now == at(Before, v), after = now == at(After, v);
        EXPECT_TRUE(before || after) << Where << ": volume " << v.second << " of " << v.first
                                     << " is half-done:"
                                     << Difference({{v.first, {{v.second, now}}}},
                                                   {{v.first, {{v.second, at(After, v)}}}})
                                     << "\n  (before: " << at(Before, v).Entries.size() << " entries)";
    }
}

// Runs the operation as the user would start it, the dialogs answered through the driver.
void RunOperationWith(TFormDriver& Driver, TOp Op) {
    catalog::CurrentCatalogName = "CAT1";
    catalog::StopRequested = false;
    if (Op == TOp::RecatalogDeclining) {
        // The opening checks the tables; No to its question; the run that follows asks again (its
        // question left unanswered: No, set aside).
        Driver.Answer(IDOK);
        Driver.Answer(IDNO);
        catalog::TCatalogStore().OpenCatalog(true);
        Op = TOp::Recatalog;
    }
    switch (Op) {
        case TOp::CatalogNew:
        case TOp::Recatalog:
            CatalogDiskInDriveD(KeepNewInMemory);
            break;
        case TOp::Uncatalog:
            UncatalogVolume(Driver, "DISK1");
            break;
        case TOp::Copy:
        case TOp::Move:
            MoveOrCopyVolume(Driver, "DISK1", "CAT2", Op == TOp::Move);
            break;
        case TOp::Convert:
            Driver.AnswerWith([](TCustomForm& Form) {
                auto& prompt = dynamic_cast<catalog::TGetStringForm&>(Form);
                prompt.ResultString->SetText("OLDCONV");
                prompt.SetModalResult(mrOk);
            });
            catalog::oldformat::ConvertOldCatalog("D:\\OLD\\OLD.DTA");
            break;
        case TOp::Reopen:
        case TOp::ReopenFirst:
            for (int i = 0; i < 40; ++i) Driver.Answer(IDYES);
            for (const char* name : {"CAT2", "CAT1"}) {
                if (Op == TOp::ReopenFirst && std::string(name) == "CAT2") continue;
                catalog::CurrentCatalogName = name;
                catalog::TCatalogStore().OpenCatalog(true);
                // What the opening left current, for the report ("opened CAT1: " when it did not open).
                OpenedCatalogs += std::string("opened ") + name + ": " + catalog::CurrentCatalogName + "\n";
            }
            catalog::CurrentCatalogName = "CAT1";
            break;
        case TOp::RecatalogDeclining:  // turned into Recatalog above
            break;
    }
    Driver.RunPending();
}

// The operation in a process of its own: this test program started again (a fork alone would
// inherit the windowing library's threads as dead ones), running only the child entry below, which
// reads what to do from the environment. When it ends without being killed it writes the texts it
// showed, and the number of its file operations on the catalogs' folder, to "report".
struct TChildRun {
    platform::testsupport::TChildProcess Process;

    TChildRun(TOp Op, const std::string& Drives, const std::string& ProgramPath,
              const std::string& ResultsPath, int KillAtPhase, int FullAtWrite, int KillAtOperation = 0,
              int KillAtChange = 0, int PauseAtPhase = 0, uint32_t WriteError = platform::ERROR_DISK_FULL,
              bool FailReads = false)
        : Process([=] {
              setenv("KORVANE_CHILD_KILL_AT_CHANGE", std::to_string(KillAtChange).c_str(), 1);
              setenv("KORVANE_CHILD_PAUSE_AT_PHASE", std::to_string(PauseAtPhase).c_str(), 1);
              setenv("KORVANE_CHILD_IN_MEMORY", KeepNewInMemory ? "1" : "0", 1);
              setenv("KORVANE_CHILD_OPERATION", std::to_string(int(Op)).c_str(), 1);
              setenv("KORVANE_CHILD_DRIVES", Drives.c_str(), 1);
              setenv("KORVANE_CHILD_PROGRAM", ProgramPath.c_str(), 1);
              setenv("KORVANE_CHILD_RESULTS", ResultsPath.c_str(), 1);
              setenv("KORVANE_CHILD_KILL_AT_PHASE", std::to_string(KillAtPhase).c_str(), 1);
              setenv("KORVANE_CHILD_FULL_AT_WRITE", std::to_string(FullAtWrite).c_str(), 1);
              setenv("KORVANE_CHILD_WRITE_ERROR", std::to_string(WriteError).c_str(), 1);
              setenv("KORVANE_CHILD_FAIL_READS", FailReads ? "1" : "0", 1);
              setenv("KORVANE_CHILD_KILL_AT_OPERATION", std::to_string(KillAtOperation).c_str(), 1);
              return platform::testsupport::ExecTestChild("InterruptedOperationChild", true);
          }) {}
};

// Any file operation in the program and catalogs' folder.
bool CatalogOperation(const std::string& NativePath, const std::string& Folder) {
    return NativePath.starts_with(Folder + "/");
}

// A file of the program and catalogs' folder other than New's (the run's scratch table, not the
// catalog).
bool CatalogFile(const std::string& NativePath, const std::string& Folder) {
    return NativePath.starts_with(Folder + "/") &&
           !UpperCase(NativePath.substr(Folder.size() + 1)).starts_with("NEW.");
}

// Writes into the program and catalogs' folder, New's left out.
bool CatalogWrite(platform::TFileOperation Operation, const std::string& NativePath,
                  const std::string& Folder) {
    return (Operation == platform::TFileOperation::Write ||
            Operation == platform::TFileOperation::SetEndOfFile) &&
           CatalogFile(NativePath, Folder);
}

// Reads from the program and catalogs' folder, New's left out.
bool CatalogRead(platform::TFileOperation Operation, const std::string& NativePath,
                 const std::string& Folder) {
    return Operation == platform::TFileOperation::Read && CatalogFile(NativePath, Folder);
}

// Every change to the program and catalogs' folder: writes, and files deleted or renamed.
bool CatalogChange(platform::TFileOperation Operation, const std::string& NativePath,
                   const std::string& Folder) {
    if (Operation == platform::TFileOperation::Delete || Operation == platform::TFileOperation::Rename)
        return CatalogFile(NativePath, Folder);
    return CatalogWrite(Operation, NativePath, Folder);
}

KORVANE_TEST_CHILD(InterruptedOperationChild) {
    const char* operation = std::getenv("KORVANE_CHILD_OPERATION");
    ASSERT_NE(operation, nullptr) << "started without its operation";
    const TOp op = TOp(std::atoi(operation));
    const std::string program = std::getenv("KORVANE_CHILD_PROGRAM");
    const std::string results = std::getenv("KORVANE_CHILD_RESULTS");
    const int killAt = std::atoi(std::getenv("KORVANE_CHILD_KILL_AT_PHASE"));
    const int fullAt = std::atoi(std::getenv("KORVANE_CHILD_FULL_AT_WRITE"));
    const uint32_t writeError = uint32_t(std::strtoul(std::getenv("KORVANE_CHILD_WRITE_ERROR"), nullptr, 10));
    const bool failReads = std::string(std::getenv("KORVANE_CHILD_FAIL_READS")) == "1";
    const int killAtOperation = std::atoi(std::getenv("KORVANE_CHILD_KILL_AT_OPERATION"));
    const int killAtChange = std::atoi(std::getenv("KORVANE_CHILD_KILL_AT_CHANGE"));
    const int pauseAt = std::atoi(std::getenv("KORVANE_CHILD_PAUSE_AT_PHASE"));
    KeepNewInMemory = std::string(std::getenv("KORVANE_CHILD_IN_MEMORY")) == "1";
    TFormDriver driver;
    driver.Strict = false;
    platform::testsupport::ScopedUserEnv userEnv(results);  // the parent removes it
    TScopedDrives drives(std::getenv("KORVANE_CHILD_DRIVES"));
    SetSleepHandler([](uint32_t) {});
    SetClock([] { return EncodeDate(2003, 9, 15) + EncodeTime(10, 30, 0, 0); });
    catalog::ProgramFolder = "P:\\";
    catalog::CatalogDataFolder = "P:\\";
    auto* progress = TCustomForm::Create<catalog::TProgressForm>(Application);
    catalog::ProgressForm = progress;
    int phase = 0;
    if (killAt > 0 || pauseAt > 0)
        catalog::OperationPhaseHook = [&phase, killAt, pauseAt, results](const std::string&,
                                                                         const std::string&) {
            ++phase;
            if (phase == killAt) raise(SIGKILL);
            if (phase != pauseAt) return;
            // Holds here until the test says go on (at most two minutes).
            std::ofstream(results + "/paused") << "paused\n";
            for (int i = 0; i < 24000 && !std::filesystem::exists(results + "/go"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
    int failable = 0, operations = 0, changes = 0;  // failable: the writes (or reads) counted for fullAt
    // Counts the file operations on the catalogs' folder (reported at the end), kills the process at
    // one of them or at one of its changes, or fails every write (or every read) from one on with a
    // full disk or the error asked for.
    std::optional<platform::TScopedFileFault> faults;
    faults.emplace([&](platform::TFileOperation Operation, const std::string& Path, int64_t, uint32_t) {
        if (CatalogOperation(Path, program) && ++operations == killAtOperation) raise(SIGKILL);
        if (killAtChange > 0 && CatalogChange(Operation, Path, program) && ++changes == killAtChange)
            raise(SIGKILL);
        if (fullAt > 0 &&
            (failReads ? CatalogRead(Operation, Path, program) : CatalogWrite(Operation, Path, program)) &&
            ++failable >= fullAt)
            return platform::TFileFault{writeError, 0};
        return platform::TFileFault{};
    });
    std::ofstream(results + "/started") << "started\n";
    std::exception_ptr escaped;
    try {
        RunOperationWith(driver, op);
    } catch (const std::exception&) {
        escaped = std::current_exception();
    }
    faults.reset();
    // A failure no window caught reaches the program's handler, as it does in the program: what
    // the user sees is that handler's box.
    if (escaped) {
        try {
            std::rethrow_exception(escaped);
        } catch (const std::exception& e) {
            catalog::ShowProgramException(nullptr, e);
        }
    }
    std::ofstream out(results + "/report");
    for (const auto& shown : driver.Shown) out << shown.Text << "\n";
    if (escaped) out << "(a failure reached the program's handler)\n";
    out << OpenedCatalogs;
    out << "current: " << catalog::CurrentCatalogName << "\n";
    out << "operations: " << operations << "\n";
    out.close();
    // Ends as a process that stops at once: nothing more is written.
    std::_Exit(0);
}

class InterruptedOperationsTest : public CatalogedVolumesTest {
protected:
    platform::testsupport::ScopedUserEnv UserEnv;  // the manager keeps its window state
    TTempFolder Template, Results;
    static constexpr int kDiskFiles = 60;

    void SetUp() override {
        CatalogedVolumesTest::SetUp();
        // CAT1: KEEP (never touched) and DISK1 with comments and categories of its own; CAT2: OTHER.
        CatalogVolume({"KEEP", {{"K1.TXT", "k"}, {"SUB/K2.TXT", "kk"}}});
        CatalogVolume({"DISK1", DiskFiles(0)});
        SetEntryNotes("CAT1", "DISK1");
        catalog::CurrentCatalogName = "CAT2";
        catalog::TCatalogStore store;
        store.CreateCatalogConfig(false, {30, 60, 20});
        store.OpenCatalog(true);
        CatalogVolume({"OTHER", {{"O.TXT", "o"}}});
        catalog::CurrentCatalogName = "CAT1";
        WriteOldCatalog();
        CloseEngine();
        std::filesystem::copy(
            Program.Path(), Template.Path(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override {
        catalog::OperationPhaseHook = {};
        CatalogedVolumesTest::TearDown();
    }

    // The files of DISK1: Generation 0 as first catalogued, 1 as found again (a third removed, a
    // third changed, new files added).
    static std::vector<std::pair<std::string, std::string>> DiskFiles(int Generation) {
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < kDiskFiles; ++i) {
            if (Generation == 1 && i % 3 == 0) continue;
            const std::string content = Generation == 1 && i % 3 == 1 ? "changed" + std::to_string(i) : "x";
            files.push_back({"F" + std::to_string(i % 7) + "/FILE" + std::to_string(i) + ".TXT", content});
        }
        if (Generation == 1)
            for (int i = 0; i < kDiskFiles / 3; ++i)
                files.push_back({"NEW/ADDED" + std::to_string(i) + ".DAT", "n"});
        return files;
    }
    static void SetEntryNotes(const std::string& Catalog, const std::string& Label) {
        dbsql::TDbTable cat(nullptr);
        cat.SetDatabaseName("P:\\");
        cat.SetTableName(Catalog + "_CAT");
        cat.Open();
        int n = 0;
        for (cat.First(); !cat.Eof(); cat.Next()) {
            if (cat.FieldByName("VolumeLabel")->AsString() != Label || ++n % 4 != 0) continue;
            cat.Edit();
            cat.FieldByName("Comment")->SetAsString("note " + std::to_string(n));
            cat.FieldByName("CategoryCode")->SetAsString("C" + std::to_string(n % 9));
            cat.Post();
        }
    }
    // An old catalog of two volumes in D:\OLD (written to the disk folder when an operation needs it).
    std::string OldData, OldSummary, OldComments;
    void WriteOldCatalog() {
        using namespace catalog::testsupport;
        for (int i = 0; i < 60; ++i) {
            TOldEntry e;
            e.Name =
                "FILE" + std::string(4 - std::to_string(i % 1000).size(), '0') + std::to_string(i) + ".TXT";
            e.Label = i % 2 ? "OLD1" : "OLD2";
            e.Comment = "first line";
            e.Next = i % 5 == 0 ? i / 5 + 1 : 0;
            OldData += OldDataRecord(e);
        }
        for (const char* label : {"OLD1", "OLD2"}) {
            TOldVolume v;
            v.Label = label;
            OldSummary += OldSummaryRecord(v);
        }
        for (int i = 0; i <= 60 / 5 + 1; ++i) OldComments += OldCommentRecord("more " + std::to_string(i), 0);
    }
    void CloseEngine() {
        Driver.RunPending();
        dbsql::DefaultSession().SetActive(false);
    }
    // Puts back the catalogs and the program tables of the start.
    void RestoreTemplate() {
        CloseEngine();
        for (const char* name : {"started", "report", "paused", "go"})
            std::filesystem::remove(Results / name);
        for (const auto& entry : std::filesystem::directory_iterator(Program.Path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::copy(Template.Path(), Program.Path(), std::filesystem::copy_options::recursive);
    }
    std::string DriveSpec;
    // The disk the operation reads (drive D:).
    void PrepareDisk(TOp Op) {
        for (const auto& entry : std::filesystem::directory_iterator(Disk.Path()))
            std::filesystem::remove_all(entry.path());
        std::string label = "DISK1";
        // The same stamp each time: a rerun finds the files as the first run did.
        const auto write = [this](const std::string& Path, const std::string& Content) {
            SetStamp(Disk.WriteFile(Path, Content), 2024, 3, 5, 10, 20, 30);
        };
        if (Op == TOp::CatalogNew) {
            label = "NEWVOL";
            for (const auto& [path, content] : DiskFiles(0)) write("N" + path, content);
        } else if (Op == TOp::Recatalog) {
            for (const auto& [path, content] : DiskFiles(1)) write(path, content);
        } else if (Op == TOp::Convert) {
            Disk.WriteFile("OLD/OLD.DTA", OldData);
            Disk.WriteFile("OLD/OLD.SUM", OldSummary);
            Disk.WriteFile("OLD/OLD.CMT", OldComments);
        }
        DriveSpec = "D=" + Disk.Path() + "|label=" + label +
                    "|serial=0BADF00D|size=1457664|cluster=512;P=" + Program.Path();
        Drives.reset();
        Drives = std::make_unique<TScopedDrives>(DriveSpec);
    }

    void RunOperation(TOp Op) { RunOperationWith(Driver, Op); }

    // Opens the catalogs as the next start would, every offer accepted; the texts shown.
    V Restart() {
        CloseEngine();
        V texts;
        TFormDriver answers;
        answers.Strict = false;
        for (int i = 0; i < 40; ++i) answers.Answer(IDYES);
        for (const char* name : {"CAT2", "CAT1"}) {
            catalog::CurrentCatalogName = name;
            catalog::TCatalogStore().OpenCatalog(true);
            EXPECT_EQ(catalog::CurrentCatalogName, name) << "the catalog opens";
        }
        for (const auto& shown : answers.Shown) texts.push_back(shown.Text);
        catalog::CurrentCatalogName = "CAT1";
        return texts;
    }
    // What recovery must leave: no record of an operation, no kept volume, no half-converted catalog.
    void ExpectNothingLeftOver(const std::string& Where) {
        EXPECT_TRUE(catalog::InterruptedOperations("CAT1").empty()) << Where;
        EXPECT_TRUE(catalog::InterruptedOperations("CAT2").empty()) << Where;
        dbsql::TDbTable cfg(nullptr);
        cfg.SetDatabaseName("P:\\");
        cfg.SetTableName("CatalogConfigs");
        cfg.Open();
        for (cfg.First(); !cfg.Eof(); cfg.Next())
            EXPECT_FALSE(cfg.FieldByName("CatalogName")->AsString().starts_with("~"))
                << Where << ": a catalog record "
                << "of a conversion is left";
        cfg.Close();
        for (const auto& entry : std::filesystem::directory_iterator(Program.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.starts_with("Kept") || name.starts_with("KEPT") || name.starts_with("~") ||
                         UpperCase(name).starts_with("NEW."))
                << Where << ": " << name << " is left over";
        }
    }

    struct TReference {
        TState Before, After;
        double Seconds = 0;
        int Phases = 0;
        int Writes = 0;
        int Reads = 0;
    };
    TReference Reference(TOp Op) {
        TReference r;
        RestoreTemplate();
        PrepareDisk(Op);
        r.Before = ReadState();
        catalog::OperationPhaseHook = [&r](const std::string&, const std::string&) { ++r.Phases; };
        const auto start = std::chrono::steady_clock::now();
        {
            platform::TScopedFileFault count(
                [this, &r](platform::TFileOperation Operation, const std::string& Path, int64_t, uint32_t) {
                    if (CatalogWrite(Operation, Path, Program.Path())) ++r.Writes;
                    if (CatalogRead(Operation, Path, Program.Path())) ++r.Reads;
                    return platform::TFileFault{};
                });
            RunOperation(Op);
            CloseEngine();
        }
        r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        catalog::OperationPhaseHook = {};
        r.After = ReadState();
        EXPECT_NE(r.After, r.Before) << OpName(Op) << " changes the catalogs";
        return r;
    }

    // The file operations on the catalogs' folder of a child that runs the whole operation.
    int ChildOperations(TOp Op) {
        RestoreTemplate();
        PrepareDisk(Op);
        {
            TChildRun child(Op, DriveSpec, Program.Path(), Results.Path(), 0, 0);
            EXPECT_EQ(child.Process.Wait(), 0) << OpName(Op) << ": the counting run";
        }
        return ReportedOperations();
    }

    // The file operations the last child run made on the catalogs' folder, as its report gives them.
    int ReportedOperations() {
        std::stringstream shown;
        shown << std::ifstream(Results / "report").rdbuf();
        const std::string text = shown.str();
        const size_t at = text.rfind("operations: ");
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 12);
    }

    // After a cut-short run: the catalogs opened again, the rule checked, and a rerun made whole.
    void CheckAndRerun(TOp Op, const TReference& R, const std::string& Where) {
        Restart();
        const TState now = ReadState();
        ExpectEachVolumeBeforeOrAfter(now, R.Before, R.After, Where);
        ExpectNothingLeftOver(Where);
        if (now != R.After) {
            RunOperation(Op);
            CloseEngine();
            const TState again = ReadState();
            EXPECT_TRUE(again == R.After)
                << Where
                << ": the operation run again leaves every volume whole:" << Difference(again, R.After);
        }
    }

    // Kills the operation at each phase of its record and at random moments.
    void KillEverywhere(TOp Op) {
        const TReference r = Reference(Op);
        std::cout << OpName(Op) << ": " << r.Seconds << " s, " << r.Phases << " phases, " << r.Writes
                  << " writes\n";
        ASSERT_GT(r.Phases, 0);
        // The random kills fall on the file operations a child makes on the catalogs' folder while
        // it runs the whole operation (counted in a child of its own): each lands within the run,
        // and a kill between two of them leaves the files as a kill at the second one does.
        const int operations = ChildOperations(Op);
        ASSERT_GT(operations, 0);
        std::mt19937 random(20261213u + unsigned(Op));
        const int randomKills = EnvCount("KORVANE_KILL_SEEDS", 2);
        for (int kill = 1; kill <= r.Phases + randomKills; ++kill) {
            const bool atPhase = kill <= r.Phases;
            const int atOperation = atPhase ? 0 : std::uniform_int_distribution<int>(1, operations)(random);
            const std::string where = std::string(OpName(Op)) +
                                      (atPhase ? ", killed at phase " + std::to_string(kill)
                                               : ", killed at file operation " + std::to_string(atOperation) +
                                                     " of " + std::to_string(operations));
            RestoreTemplate();
            PrepareDisk(Op);
            {
                TChildRun child(Op, DriveSpec, Program.Path(), Results.Path(), atPhase ? kill : 0, 0,
                                atOperation);
                const int status = child.Process.Wait();
                // A run's count of operations varies a little with timing (a wait, the kept locks let
                // go by the engine's thread): a point near the counted end may lie past this run's.
                if (status == 0 && !atPhase)
                    EXPECT_LT(ReportedOperations(), atOperation)
                        << where << ": the child finished before the operation it was to be killed at";
                else
                    EXPECT_EQ(status, -1) << where << ": the child is killed within its run";
            }
            try {
                CheckAndRerun(Op, r, where);
            } catch (const std::exception& e) {
                ADD_FAILURE() << where << ": " << e.what();
            }
        }
    }

    // The disk fills up at the k-th write, for k spread over the operation's writes.
    void FullDiskEverywhere(TOp Op) {
        const TReference r = Reference(Op);
        ASSERT_GT(r.Writes, 1);
        for (const int k : SweepPoints("KORVANE_FULL_DISK_POINTS", 3, r.Writes)) {
            const std::string where = std::string(OpName(Op)) + ", disk full at write " + std::to_string(k) +
                                      " of " + std::to_string(r.Writes);
            RestoreTemplate();
            PrepareDisk(Op);
            const std::string report = Results / "report";
            {
                TChildRun child(Op, DriveSpec, Program.Path(), Results.Path(), 0, k);
                EXPECT_EQ(child.Process.Wait(), 0) << where;
            }
            std::stringstream shown;
            shown << std::ifstream(report).rdbuf();
            const bool named =
                shown.str().find("The Disk Holding The Catalog Is Full (P:\\)") != std::string::npos;
            if (!named) {
                // A full disk may go unnamed only where it kept nothing from being done: the
                // journal of a work table's deletion, which deletes the table without it, or the
                // cut of a spent journal as a table closes, which deletes the file instead.
                Restart();
                EXPECT_TRUE(ReadState() == r.After)
                    << where << ": the full disk was not named, yet the operation was not done; shown: "
                    << shown.str();
                // Its journal may stay, holding a section never begun, for the next use to clear.
                for (const auto& entry : std::filesystem::directory_iterator(Program.Path()))
                    EXPECT_FALSE(entry.path().filename().string().starts_with("TaggedEntries"))
                        << where << ": " << entry.path().filename() << " is left over";
            }
            // A conversion the full disk stopped leaves CAT1 current; one it did not stop (the
            // disk filled only at the cut of a spent journal, once every edit was whole) is done.
            if (Op == TOp::Convert && named) {
                EXPECT_NE(shown.str().find("current: CAT1\n"), std::string::npos)
                    << where << ": CAT1 stays current";
            }
            try {
                CheckAndRerun(Op, r, where);
            } catch (const std::exception& e) {
                ADD_FAILURE() << where << ": " << e.what();
            }
        }
    }

    // The disk fails every write (or every read) of the catalogs' folder from one on with an
    // input/output error, at points spread over the operation. The run says so in the program's
    // words (in its own box or the program handler's), never with the engine's numbered message, a
    // complaint of a table the failure closed nor the abort a failed post is answered with; what it did not
    // finish it says it did not; once the disk works again every volume is whole, as before or as after.
    void IoErrorEverywhere(TOp Op, bool Reads) {
        const TReference r = Reference(Op);
        const int count = Reads ? r.Reads : r.Writes;
        ASSERT_GT(count, 1);
        for (const int k : SweepPoints("KORVANE_IO_ERROR_POINTS", 5, count)) {
            const std::string where = std::string(OpName(Op)) + (Reads ? ", reads" : ", writes") +
                                      " failing from " + std::to_string(k) + " of " + std::to_string(count);
            RestoreTemplate();
            PrepareDisk(Op);
            {
                TChildRun child(Op, DriveSpec, Program.Path(), Results.Path(), 0, k, 0, 0, 0,
                                platform::ERROR_IO_DEVICE, Reads);
                EXPECT_EQ(child.Process.Wait(), 0) << where;
            }
            std::stringstream shown;
            shown << std::ifstream(Results / "report").rdbuf();
            for (const char* never : {"Engine Error", "Cannot perform this operation", "Operation aborted"})
                EXPECT_EQ(shown.str().find(never), std::string::npos) << where << ": " << shown.str();
            const bool named = shown.str().find("input/output error") != std::string::npos;
            try {
                Restart();
                const TState now = ReadState();
                EXPECT_TRUE(named || now == r.After)
                    << where
                    << ": the failure was not named, yet the operation was not done; shown: " << shown.str();
                CheckAndRerun(Op, r, where);
            } catch (const std::exception& e) {
                ADD_FAILURE() << where << ": " << e.what();
            }
        }
    }

public:
    // The open that settles an interrupted operation, itself killed at every change it makes to the
    // catalogs' folder (a bounded number of them, spread over all): the open after that must end
    // the same way, and no volume may be lost.
    void KillTheSettling(TOp Op) {
        const TReference r = Reference(Op);
        // The operation cut short halfway through its changes, as the state to settle.
        RestoreTemplate();
        PrepareDisk(Op);
        {
            TChildRun child(Op, DriveSpec, Program.Path(), Results.Path(), 0, 0, 0,
                            std::max(2, r.Writes / 2));
            ASSERT_EQ(child.Process.Wait(), -1) << OpName(Op) << ": the child was killed in its changes";
        }
        CloseEngine();
        TTempFolder interrupted;
        std::filesystem::copy(
            Program.Path(), interrupted.Path(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        const auto restoreInterrupted = [&] {
            CloseEngine();
            for (const auto& entry : std::filesystem::directory_iterator(Program.Path()))
                std::filesystem::remove_all(entry.path());
            std::filesystem::copy(interrupted.Path(), Program.Path(),
                                  std::filesystem::copy_options::recursive);
        };
        // How many changes the settling makes, and what it leaves.
        int changes = 0;
        {
            platform::TScopedFileFault count(
                [&](platform::TFileOperation Operation, const std::string& Path, int64_t, uint32_t) {
                    if (CatalogChange(Operation, Path, Program.Path())) ++changes;
                    return platform::TFileFault{};
                });
            Restart();
            CloseEngine();
        }
        const TState settled = ReadState();
        ExpectEachVolumeBeforeOrAfter(settled, r.Before, r.After, std::string(OpName(Op)) + ", settled");
        ASSERT_GT(changes, 1) << OpName(Op) << ": the open settles something";
        for (const int k : SweepPoints("KORVANE_SETTLE_KILL_POINTS", 6, changes)) {
            const std::string where = std::string(OpName(Op)) + ", its settling killed at change " +
                                      std::to_string(k) + " of " + std::to_string(changes);
            restoreInterrupted();
            {
                TChildRun child(TOp::Reopen, DriveSpec, Program.Path(), Results.Path(), 0, 0, 0, k);
                EXPECT_EQ(child.Process.Wait(), -1) << where << ": the kill landed";
            }
            try {
                Restart();
                const TState now = ReadState();
                EXPECT_TRUE(now == settled)
                    << where << ": the next open ends as one settling whole:" << Difference(now, settled);
                ExpectNothingLeftOver(where);
            } catch (const std::exception& e) {
                ADD_FAILURE() << where << ": " << e.what();
            }
        }
    }

    // The folder as a run cut short left it, to start each round from.
    void SaveAs(TTempFolder& Copy) {
        CloseEngine();
        std::filesystem::copy(
            Program.Path(), Copy.Path(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
    void RestoreFrom(const TTempFolder& Copy) {
        CloseEngine();
        for (const char* name : {"started", "report", "paused", "go"})
            std::filesystem::remove(Results / name);
        for (const auto& entry : std::filesystem::directory_iterator(Program.Path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::copy(Copy.Path(), Program.Path(), std::filesystem::copy_options::recursive);
    }
    std::string Report() {
        std::stringstream shown;
        shown << std::ifstream(Results / "report").rdbuf();
        return shown.str();
    }
    // The changes a run makes to the catalogs' folder until an operation record reaches Phase (all
    // of them when it never does), run here, as a child would make them.
    int ChangesUntilPhase(TOp Op, const std::string& Phase) {
        int changes = 0;
        bool counting = true;
        catalog::OperationPhaseHook = [&](const std::string&, const std::string& Reached) {
            if (Reached == Phase) counting = false;
        };
        {
            platform::TScopedFileFault count(
                [&](platform::TFileOperation Operation, const std::string& Path, int64_t, uint32_t) {
                    if (counting && CatalogChange(Operation, Path, Program.Path())) ++changes;
                    return platform::TFileFault{};
                });
            RunOperation(Op);
            CloseEngine();
        }
        catalog::OperationPhaseHook = {};
        return changes;
    }

    // A cataloguing run over a volume whose earlier cataloguing was cut short halfway, the user
    // choosing to set the earlier one aside (No), killed at every change it makes until its own
    // record stands: the next opening either offers the undo again or says the volume can no longer
    // be undone, never that the kept copy is missing; every volume is as before or as the set-aside
    // left it, and nothing is left over.
    // Cataloguing DISK1 again killed halfway through its merge: the volume half-written, its record
    // in its writing phase. The folder so left is saved in Interrupted.
    void KillRecataloguingHalfway(TTempFolder& Interrupted) {
        RestoreTemplate();
        PrepareDisk(TOp::Recatalog);
        const int untilWrite = ChangesUntilPhase(TOp::Recatalog, catalog::kPhaseWrite);
        RestoreTemplate();
        PrepareDisk(TOp::Recatalog);
        const int all = ChangesUntilPhase(TOp::Recatalog, catalog::kPhaseDone);
        ASSERT_GT(all, untilWrite + 2);
        RestoreTemplate();
        PrepareDisk(TOp::Recatalog);
        {
            // Past the first writes of the merge (the volume's record is written first, its entries
            // after it): the record shows the new run's figures over the old entries.
            TChildRun child(TOp::Recatalog, DriveSpec, Program.Path(), Results.Path(), 0, 0, 0,
                            untilWrite + 3);
            ASSERT_EQ(child.Process.Wait(), -1) << "the run was killed in its merge";
        }
        CloseEngine();
        const auto records = catalog::InterruptedOperations("CAT1");
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].Phase, catalog::kPhaseWrite);
        SaveAs(Interrupted);
    }

    void KillTheSetAside() {
        const TReference r = Reference(TOp::Recatalog);
        TTempFolder interrupted;
        KillRecataloguingHalfway(interrupted);
        // The catalog was opened since, its tables checked and repaired, and the undo declined: the
        // later run then finds the record on sound tables.
        for (const char* table : {"CAT1_SUM", "CAT1_CAT", "CAT1_LOG"}) {
            dbsql::TDbTable t(nullptr);
            t.SetDatabaseName("P:\\");
            t.SetTableName(table);
            if (!t.VerifyTable()) {
                ASSERT_TRUE(t.RepairTable(true) || t.VerifyTable()) << table;
            }
        }
        SaveAs(interrupted);
        const TState halfDone = ReadState();
        ASSERT_NE(halfDone, r.Before);
        ASSERT_NE(halfDone, r.After);
        // The later run (New in memory) sets the record aside: its changes up to its own record.
        struct TInMemory {
            TInMemory() { KeepNewInMemory = true; }
            ~TInMemory() { KeepNewInMemory = false; }
        } inMemory;
        const int changes = ChangesUntilPhase(TOp::RecatalogDeclining, catalog::kPhaseStart);
        std::string counted;
        for (const auto& shown : Driver.Shown) counted += shown.Text + "\n";
        ASSERT_GE(changes, 3) << "the record set aside, its copy dropped, the later record written\n"
                              << counted;
        // Every change while there are at most 16 (always with KORVANE_SET_ASIDE_KILL_POINTS=0),
        // else 16 spread over all.
        const std::set<int> at = SweepPoints("KORVANE_SET_ASIDE_KILL_POINTS", 16, changes);
        int undoneAgain = 0, told = 0;
        for (const int k : at) {
            const std::string where =
                "set aside killed at change " + std::to_string(k) + " of " + std::to_string(changes);
            RestoreFrom(interrupted);
            {
                TChildRun child(TOp::RecatalogDeclining, DriveSpec, Program.Path(), Results.Path(), 0, 0, 0,
                                k);
                EXPECT_EQ(child.Process.Wait(), -1) << where << ": the kill landed";
            }
            try {
                std::string shown;
                for (const std::string& t : Restart()) shown += t + "\n";
                const TState now = ReadState();
                EXPECT_EQ(shown.find("Is Missing"), std::string::npos) << where << "\n" << shown;
                EXPECT_EQ(shown.find("Engine Error"), std::string::npos) << where << "\n" << shown;
                if (now == halfDone) {
                    ++told;
                    EXPECT_NE(shown.find("It Can No Longer Be Undone"), std::string::npos) << where << "\n"
                                                                                           << shown;
                } else {
                    ++undoneAgain;
                    EXPECT_TRUE(now == r.Before) << where << Difference(now, r.Before) << "\n" << shown;
                }
                ExpectNothingLeftOver(where);
                const V again = Restart();
                EXPECT_TRUE(again.empty()) << where << ": a second opening says nothing";
            } catch (const std::exception& e) {
                ADD_FAILURE() << where << ": " << e.what();
            }
        }
        std::cout << "set aside: " << changes << " changes, " << at.size() << " kills: undo offered again "
                  << undoneAgain << ", told it can no longer be undone " << told << "\n";
        EXPECT_GT(told, 0) << "some kill fell after the record was set aside";
    }

    // A move killed while it wrote the destination, the destination's index then as it was before
    // the move (behind its data); the source catalog opened first settles it, itself killed at
    // changes spread over all it makes. The opening after that (the source first again) must check
    // and repair the destination, leave every volume as before or after and no stray entry.
    void KillTheMoveSettleFromTheSource() {
        const TReference r = Reference(TOp::Move);
        RestoreTemplate();
        PrepareDisk(TOp::Move);
        const std::string index = Program / "CAT2_CAT.IDX";
        {
            TChildRun child(TOp::Move, DriveSpec, Program.Path(), Results.Path(), 0, 0, 0,
                            std::max(2, r.Writes / 4));
            ASSERT_EQ(child.Process.Wait(), -1) << "the move was killed in its changes";
        }
        CloseEngine();
        {
            const auto records = catalog::InterruptedOperations("CAT1");
            ASSERT_EQ(records.size(), 1u);
            ASSERT_EQ(records[0].Phase, catalog::kPhaseWrite) << "killed while it wrote the destination";
        }
        std::filesystem::copy_file(Template / "CAT2_CAT.IDX", index,
                                   std::filesystem::copy_options::overwrite_existing);
        {
            dbsql::TDbTable cat(nullptr);
            cat.SetDatabaseName("P:\\");
            cat.SetTableName("CAT2_CAT");
            ASSERT_FALSE(cat.VerifyTable()) << "the destination's index is behind its data";
        }
        TTempFolder interrupted;
        SaveAs(interrupted);
        const auto checkSettled = [&](const std::string& Where) {
            // The source first, then the destination: nothing more to say there.
            CloseEngine();
            TFormDriver answers;
            answers.Strict = false;
            for (int i = 0; i < 40; ++i) answers.Answer(IDYES);
            catalog::CurrentCatalogName = "CAT1";
            catalog::TCatalogStore().OpenCatalog(true);
            EXPECT_EQ(catalog::CurrentCatalogName, "CAT1") << Where;
            std::string shown;
            for (const auto& s : answers.Shown) shown += s.Text + "\n";
            EXPECT_EQ(shown.find("Engine Error"), std::string::npos) << Where << "\n" << shown;
            for (const char* table : {"CAT2_CAT", "CAT2_SUM", "CAT1_CAT", "CAT1_SUM"}) {
                dbsql::TDbTable t(nullptr);
                t.SetDatabaseName("P:\\");
                t.SetTableName(table);
                EXPECT_TRUE(t.VerifyTable()) << Where << ": " << table << " is sound\n" << shown;
            }
            EXPECT_TRUE(catalog::OrphanVolumeLabels("CAT2").empty()) << Where << ": no stray entry";
            ExpectEachVolumeBeforeOrAfter(ReadState(), r.Before, r.After, Where);
            const size_t before = answers.Shown.size();
            catalog::CurrentCatalogName = "CAT2";
            catalog::TCatalogStore().OpenCatalog(true);
            EXPECT_EQ(answers.Shown.size(), before) << Where << ": the destination's opening says nothing";
            catalog::CurrentCatalogName = "CAT1";
            ExpectNothingLeftOver(Where);
        };
        // Not cut short: the opening of the source checks the destination and repairs it.
        int changes = 0;
        {
            platform::TScopedFileFault count(
                [&](platform::TFileOperation Operation, const std::string& Path, int64_t, uint32_t) {
                    if (CatalogChange(Operation, Path, Program.Path())) ++changes;
                    return platform::TFileFault{};
                });
            checkSettled("settled from the source");
        }
        ASSERT_GT(changes, 1);
        for (const int k : SweepPoints("KORVANE_SETTLE_KILL_POINTS", 6, changes)) {
            const std::string where = "the move's settling from its source killed at change " +
                                      std::to_string(k) + " of " + std::to_string(changes);
            RestoreFrom(interrupted);
            {
                TChildRun child(TOp::ReopenFirst, DriveSpec, Program.Path(), Results.Path(), 0, 0, 0, k);
                EXPECT_EQ(child.Process.Wait(), -1) << where << ": the kill landed";
            }
            try {
                checkSettled(where);
            } catch (const std::exception& e) {
                ADD_FAILURE() << where << ": " << e.what();
            }
        }
    }
};

// One suite per operation, so that they run side by side.
struct KilledNewVolume : InterruptedOperationsTest {};
struct KilledRecataloguing : InterruptedOperationsTest {};
struct KilledUncataloging : InterruptedOperationsTest {};
struct KilledCopy : InterruptedOperationsTest {};
struct KilledMove : InterruptedOperationsTest {};
struct KilledConversion : InterruptedOperationsTest {};
struct FullDiskCataloging : InterruptedOperationsTest {};
struct FullDiskUncatalogingAndCopy : InterruptedOperationsTest {};
struct FullDiskMoveAndConversion : InterruptedOperationsTest {};
struct WriteErrorsCataloging : InterruptedOperationsTest {};
struct WriteErrorsUncatalogingAndCopy : InterruptedOperationsTest {};
struct WriteErrorsMoveAndConversion : InterruptedOperationsTest {};
struct ReadErrorsCataloging : InterruptedOperationsTest {};
struct ReadErrorsUncatalogingAndCopy : InterruptedOperationsTest {};
struct ReadErrorsMoveAndConversion : InterruptedOperationsTest {};
struct KilledUndoAtOpening : InterruptedOperationsTest {};
struct KilledFinishAtOpening : InterruptedOperationsTest {};
struct TwoProcesses : InterruptedOperationsTest {};
struct KilledSetAside : InterruptedOperationsTest {};
struct KilledMoveSettleFromSource : InterruptedOperationsTest {};
struct TwoOpenings : InterruptedOperationsTest {};

TEST_F(KilledNewVolume, TheVolumeIsWholeOrAbsent) {
    KillEverywhere(TOp::CatalogNew);
}

TEST_F(KilledRecataloguing, TheVolumeIsWholeOrAsBefore) {
    KillEverywhere(TOp::Recatalog);
}

TEST_F(KilledUncataloging, TheVolumeIsRemovedWholeOrKept) {
    KillEverywhere(TOp::Uncatalog);
}

TEST_F(KilledCopy, TheDestinationHoldsTheVolumeWholeOrNotAtAll) {
    KillEverywhere(TOp::Copy);
}

TEST_F(KilledMove, BothCatalogsHoldTheVolumeWholeOrAsBefore) {
    KillEverywhere(TOp::Move);
}

TEST_F(KilledConversion, TheConvertedCatalogIsWholeOrAbsentAndTheCurrentOneStays) {
    KillEverywhere(TOp::Convert);
}

TEST_F(FullDiskCataloging, TheFullDiskIsNamedAndTheVolumeWholeOrAsBefore) {
    FullDiskEverywhere(TOp::CatalogNew);
    FullDiskEverywhere(TOp::Recatalog);
}

TEST_F(FullDiskUncatalogingAndCopy, TheFullDiskIsNamedAndEveryVolumeWholeOrAsBefore) {
    FullDiskEverywhere(TOp::Uncatalog);
    FullDiskEverywhere(TOp::Copy);
}

TEST_F(FullDiskMoveAndConversion, TheFullDiskIsNamedAndEveryVolumeWholeOrAsBefore) {
    FullDiskEverywhere(TOp::Move);
    FullDiskEverywhere(TOp::Convert);
}

TEST_F(WriteErrorsCataloging, TheFailureIsToldInTheProgramsWordsAndTheVolumeWholeOrAsBefore) {
    IoErrorEverywhere(TOp::CatalogNew, false);
    IoErrorEverywhere(TOp::Recatalog, false);
}

TEST_F(WriteErrorsUncatalogingAndCopy, TheFailureIsToldInTheProgramsWordsAndEveryVolumeWholeOrAsBefore) {
    IoErrorEverywhere(TOp::Uncatalog, false);
    IoErrorEverywhere(TOp::Copy, false);
}

TEST_F(WriteErrorsMoveAndConversion, TheFailureIsToldInTheProgramsWordsAndEveryVolumeWholeOrAsBefore) {
    IoErrorEverywhere(TOp::Move, false);
    IoErrorEverywhere(TOp::Convert, false);
}

TEST_F(ReadErrorsCataloging, TheFailureIsToldInTheProgramsWordsAndTheVolumeWholeOrAsBefore) {
    IoErrorEverywhere(TOp::CatalogNew, true);
    IoErrorEverywhere(TOp::Recatalog, true);
}

TEST_F(ReadErrorsUncatalogingAndCopy, TheFailureIsToldInTheProgramsWordsAndEveryVolumeWholeOrAsBefore) {
    IoErrorEverywhere(TOp::Uncatalog, true);
    IoErrorEverywhere(TOp::Copy, true);
}

TEST_F(ReadErrorsMoveAndConversion, TheFailureIsToldInTheProgramsWordsAndEveryVolumeWholeOrAsBefore) {
    IoErrorEverywhere(TOp::Move, true);
    IoErrorEverywhere(TOp::Convert, true);
}

}  // namespace
}  // namespace cataloging

namespace cataloging {
namespace {

TEST_F(KilledUndoAtOpening, AnUndoCutShortIsEndedTheSameByTheNextOpen) {
    KillTheSettling(TOp::Recatalog);
}

TEST_F(KilledFinishAtOpening, AFinishCutShortIsEndedTheSameByTheNextOpen) {
    KillTheSettling(TOp::Uncatalog);
}

TEST_F(TwoProcesses, ASecondOperationOnAVolumeIsRefusedAndTheFirstStaysWhole) {
    // Another process catalogues DISK1 again and holds at its merge; this one, cataloguing the
    // same volume meanwhile (New in memory, so both walk), is refused with a message that says why,
    // and the other's run ends whole. Its record is never taken for an interrupted one.
    const TReference r = Reference(TOp::Recatalog);
    RestoreTemplate();
    PrepareDisk(TOp::Recatalog);
    struct TInMemory {
        TInMemory() { KeepNewInMemory = true; }
        ~TInMemory() { KeepNewInMemory = false; }
    } inMemory;
    {
        TChildRun child(TOp::Recatalog, DriveSpec, Program.Path(), Results.Path(), 0, 0, 0, 0, 2);
        for (int i = 0; i < 24000 && !std::filesystem::exists(Results / "paused") &&
                        !std::filesystem::exists(Results / "report");
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::stringstream early;
        early << std::ifstream(Results / "report").rdbuf();
        ASSERT_TRUE(std::filesystem::exists(Results / "paused")) << early.str();
        EXPECT_TRUE(catalog::InterruptedOperations("CAT1").empty()) << "the other's record is a running one";
        Driver.Shown.clear();
        RunOperation(TOp::Recatalog);
        std::string shown;
        for (const auto& s : Driver.Shown) shown += s.Text + "\n";
        EXPECT_NE(
            shown.find(
                "Volume \"DISK1\" Of Catalog \"CAT1\" Is Being Catalogued Or Changed By Another Korvane"),
            std::string::npos)
            << shown;
        EXPECT_EQ(shown.find("Engine Error"), std::string::npos) << shown;
        CloseEngine();
        std::ofstream(Results / "go") << "go\n";
        EXPECT_EQ(child.Process.Wait(), 0);
    }
    std::stringstream report;
    report << std::ifstream(Results / "report").rdbuf();
    EXPECT_EQ(report.str().find("Error"), std::string::npos) << report.str();
    const TState now = ReadState();
    EXPECT_TRUE(now == r.After) << "the other's run is whole:" << Difference(now, r.After);
    Restart();
    ExpectNothingLeftOver("after both runs");
}

TEST_F(KilledSetAside, TheNextOpeningOffersTheUndoAgainOrSaysTheVolumeCanNoLongerBeUndone) {
    KillTheSetAside();
}

TEST_F(KilledMoveSettleFromSource, TheDestinationIsCheckedRepairedAndLeftWithoutStrayEntries) {
    KillTheMoveSettleFromTheSource();
}

TEST_F(TwoOpenings, OneProcessSettlesTheOtherWaitsAndNeverChecksOrOffersTheSame) {
    // A cataloguing cut short halfway; two processes open the catalog. The first holds the record
    // (paused once it has the user's Yes); the second waits with a message while the first settles,
    // then opens the settled catalog: it never says the catalog was not closed properly, never finds
    // a table damaged and never offers the undo. Or the second starts cataloguing the volume meanwhile:
    // refused with the program's message. Rounds, since the timing is the point.
    const TReference r = Reference(TOp::Recatalog);
    TTempFolder interrupted;
    KillRecataloguingHalfway(interrupted);
    struct TInMemory {
        TInMemory() { KeepNewInMemory = true; }
        ~TInMemory() { KeepNewInMemory = false; }
    } inMemory;
    const int rounds = EnvCount("KORVANE_TWO_OPENING_ROUNDS", 3);
    for (int round = 0; round <= rounds; ++round) {
        // The last round catalogues instead of opening.
        const bool catalogues = round == rounds;
        const std::string where =
            (catalogues ? "cataloguing" : "opening") + std::string(" round ") + std::to_string(round + 1);
        RestoreFrom(interrupted);
        TChildRun first(TOp::ReopenFirst, DriveSpec, Program.Path(), Results.Path(), 0, 0, 0, 0, 1);
        for (int i = 0; i < 24000 && !std::filesystem::exists(Results / "paused") &&
                        !std::filesystem::exists(Results / "report");
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(std::filesystem::exists(Results / "paused")) << where << ": " << Report();
        EXPECT_TRUE(catalog::InterruptedOperations("CAT1").empty()) << where << ": the record is held";
        std::vector<std::string> waiting;
        bool released = false;
        const auto release = [&] {
            if (!released) std::ofstream(Results / "go") << "go\n";
            released = true;
        };
        Driver.Shown.clear();
        if (catalogues) {
            RunOperation(TOp::Recatalog);
            release();
        } else {
            // The first goes on once this one waits; this one waits in earnest.
            SetSleepHandler([&](uint32_t Ms) {
                release();
                std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
            });
            catalog::CurrentCatalogName = "CAT1";
            catalog::TCatalogStore store;
            store.MessageWindow.Show = [&](const std::string& Text) { waiting.push_back(Text); };
            store.MessageWindow.Remove = [] {};
            store.OpenCatalog(true);
            SetSleepHandler([](uint32_t) {});
            release();
            EXPECT_EQ(catalog::CurrentCatalogName, "CAT1") << where;
            EXPECT_FALSE(catalog::CatalogReadOnly) << where;
            ASSERT_EQ(waiting.size(), 1u) << where;
            EXPECT_NE(
                waiting[0].find("Another Korvane Is Settling An Interrupted Operation On Catalog \"CAT1\""),
                std::string::npos)
                << waiting[0];
        }
        EXPECT_EQ(first.Process.Wait(), 0) << where;
        std::string shown;
        for (const auto& s : Driver.Shown) shown += s.Text + "\n";
        for (const char* never :
             {"Was Not Closed Properly", "Undo It Now?", "Damaged", "Repair", "Engine Error"})
            EXPECT_EQ(shown.find(never), std::string::npos) << where << ": " << never << "\n" << shown;
        if (catalogues) {
            EXPECT_NE(
                shown.find("Volume \"DISK1\" Of Catalog \"CAT1\" Is Being Catalogued Or Changed By Another "
                           "Korvane Right Now."),
                std::string::npos)
                << where << "\n"
                << shown;
        }
        const std::string report = Report();
        EXPECT_NE(report.find("Undo It Now?"), std::string::npos) << where << ": the first settles\n"
                                                                  << report;
        EXPECT_NE(report.find("opened CAT1: CAT1"), std::string::npos) << where << "\n" << report;
        EXPECT_EQ(report.find("Error"), std::string::npos) << where << "\n" << report;
        CloseEngine();
        const TState now = ReadState();
        EXPECT_TRUE(now == r.Before) << where << Difference(now, r.Before);
        ExpectNothingLeftOver(where);
    }
}

}  // namespace
}  // namespace cataloging
