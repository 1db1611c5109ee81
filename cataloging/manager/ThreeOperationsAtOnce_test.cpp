// Three processes change three volumes of one catalog at the same moment, on a machine kept busy by
// processes that only spin: one catalogues a volume again, one moves a volume to another catalog,
// one uncatalogues a volume. A lock one of them meets is waited for: no text any of them shows
// holds a raw engine error, every volume ends as its operation leaves it (or, had one stopped, as
// it was), no operation record is left and every table verifies.
//
// KORVANE_THREE_AT_ONCE_ROUNDS sets the number of rounds (3 by default).

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "cataloging/testsupport/CatalogedVolumes.h"
#include "cataloging/testsupport/OperationsAtOnce.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestChild.h"
#include "platform/testsupport/UserEnv.h"

namespace cataloging {
namespace {

using namespace framework;
using namespace runtest;

enum class TAtOnceOp { Recatalog = 1, Move, Uncatalog };
constexpr int kAtOnceFiles = 240;
constexpr int kAtOnceOps = 3;

// The files of a volume: Generation 0 as first catalogued, 1 as its disk is found again (a quarter
// gone, new ones added).
std::vector<std::pair<std::string, std::string>> AtOnceFiles(const std::string& Label, int Generation) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < kAtOnceFiles; ++i)
        if (Generation == 0 || i % 4 != 0)
            files.push_back({"F" + std::to_string(i % 6) + "/" + Label + std::to_string(i) + ".DAT", "x"});
    if (Generation == 1)
        for (int i = 0; i < kAtOnceFiles / 2; ++i) files.push_back({"NEW/ADDED" + std::to_string(i), "n"});
    return files;
}

// The operation as the user starts it, the dialogs answered.
void RunOneAtOnce(TFormDriver& Driver, TAtOnceOp Op) {
    catalog::CurrentCatalogName = "CAT1";
    catalog::StopRequested = false;
    switch (Op) {
        case TAtOnceOp::Recatalog:
            CatalogDiskInDriveD(true);
            break;
        case TAtOnceOp::Move:
            MoveOrCopyVolume(Driver, "MOVED", "CAT2", true);
            break;
        case TAtOnceOp::Uncatalog:
            UncatalogVolume(Driver, "UNCAT");
            break;
    }
    Driver.RunPending();
}

// One operation in a process of its own (see OperationsAtOnce.h).
KORVANE_TEST_CHILD(ThreeOperationsAtOnceChild) {
    const char* op = std::getenv("KORVANE_THREE_AT_ONCE_OPERATION");
    ASSERT_NE(op, nullptr) << "started without its operation";
    RunOperationAtOnce(std::getenv("KORVANE_THREE_AT_ONCE_RESULTS"),
                       std::getenv("KORVANE_THREE_AT_ONCE_DRIVES"), op,
                       [op](TFormDriver& Driver) { RunOneAtOnce(Driver, TAtOnceOp(std::atoi(op))); });
}

class ThreeOperationsAtOnceTest : public CatalogedVolumesTest {
protected:
    TTempFolder Template, Results, RecatDisk;
    std::string DriveSpec;

    void SetUp() override {
        CatalogedVolumesTest::SetUp();
        CatalogVolume({"KEEP", {{"K1.TXT", "k"}}});
        for (const char* label : {"RECAT", "MOVED", "UNCAT"}) CatalogVolume({label, AtOnceFiles(label, 0)});
        catalog::CurrentCatalogName = "CAT2";
        {
            catalog::TCatalogStore store;
            store.CreateCatalogConfig(false, {30, 60, 20});
            store.OpenCatalog(true);
        }
        catalog::CurrentCatalogName = "CAT1";
        // The disk of RECAT as it is found again: the serial it was catalogued with (its fourth).
        for (const auto& [path, content] : AtOnceFiles("RECAT", 1)) RecatDisk.WriteFile(path, content);
        DriveSpec = "D=" + RecatDisk.Path() +
                    "|label=RECAT|serial=1A2B0002|size=1457664|cluster=512;P=" + Program.Path();
        CloseEngine();
        std::filesystem::copy(
            Program.Path(), Template.Path(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
    void CloseEngine() {
        Driver.RunPending();
        dbsql::DefaultSession().SetActive(false);
    }
    void RestoreTemplate() {
        CloseEngine();
        for (const auto& entry : std::filesystem::directory_iterator(Results.Path()))
            std::filesystem::remove_all(entry.path());
        for (const auto& entry : std::filesystem::directory_iterator(Program.Path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::copy(Template.Path(), Program.Path(), std::filesystem::copy_options::recursive);
    }
    // Catalog and volume label -> the volume's record and its entries (sorted), every field but Tag.
    using TVolumes = std::map<std::string, std::pair<std::string, V>>;
    static TVolumes Volumes() {
        TVolumes volumes;
        const auto row = [](dbsql::TDbTable& Table) {
            std::string text;
            for (int i = 0; i < Table.FieldCount(); ++i)
                if (Table.Fields[i]->FieldName != "Tag")
                    text += Table.Fields[i]->FieldName + "=" + Table.Fields[i]->AsString() + ";";
            return text;
        };
        for (const std::string name : {"CAT1", "CAT2"}) {
            dbsql::TDbTable sum(nullptr), cat(nullptr);
            for (auto* t : {&sum, &cat}) t->SetDatabaseName("P:\\");
            sum.SetTableName(name + "_SUM");
            cat.SetTableName(name + "_CAT");
            sum.Open();
            for (sum.First(); !sum.Eof(); sum.Next())
                volumes[name + " " + sum.FieldByName("CatalogVolumeLabel")->AsString()].first = row(sum);
            cat.Open();
            for (cat.First(); !cat.Eof(); cat.Next())
                volumes[name + " " + cat.FieldByName("VolumeLabel")->AsString()].second.push_back(row(cat));
        }
        for (auto& [label, volume] : volumes) std::sort(volume.second.begin(), volume.second.end());
        return volumes;
    }
    static std::string Text(const TVolumes& Volumes) {
        std::string text;
        for (const auto& [label, v] : Volumes)
            text += " " + label + (v.first.empty() ? " (no record, " : " (") +
                    std::to_string(v.second.size()) + " entries)";
        return text;
    }
};

TEST_F(ThreeOperationsAtOnceTest, NoneShowsARawEngineErrorAndEveryVolumeIsWholeOrAsBefore) {
    const char* roundsText = std::getenv("KORVANE_THREE_AT_ONCE_ROUNDS");
    const int rounds = roundsText != nullptr && std::atoi(roundsText) > 0 ? std::atoi(roundsText) : 3;
    // The catalogs before, and as the three operations leave them run one after another.
    RestoreTemplate();
    const TVolumes before = Volumes();
    ASSERT_EQ(before.at("CAT1 RECAT").second.size(), size_t(kAtOnceFiles));
    Drives.reset();
    Drives = std::make_unique<TScopedDrives>(DriveSpec);
    for (const TAtOnceOp op : {TAtOnceOp::Recatalog, TAtOnceOp::Move, TAtOnceOp::Uncatalog})
        RunOneAtOnce(Driver, op);
    CloseEngine();
    const TVolumes after = Volumes();
    ASSERT_EQ(after.count("CAT1 UNCAT") + after.count("CAT1 MOVED"), 0u) << Text(after);
    ASSERT_EQ(after.at("CAT2 MOVED").second.size(), size_t(kAtOnceFiles)) << Text(after);
    ASSERT_NE(after.at("CAT1 RECAT"), before.at("CAT1 RECAT"));
    int completed = 0;
    for (int round = 1; round <= rounds; ++round) {
        const std::string where = "round " + std::to_string(round);
        RestoreTemplate();
        // The machine kept busy: two processes that only spin, for the round.
        std::vector<std::unique_ptr<platform::testsupport::TChildProcess>> load;
        for (int i = 0; i < 2; ++i)
            load.push_back(std::make_unique<platform::testsupport::TChildProcess>([] {
                volatile unsigned long n = 0;
                for (;;) n = n + 1;
                return 0;
            }));
        std::vector<std::unique_ptr<platform::testsupport::TChildProcess>> children;
        for (int op = 1; op <= kAtOnceOps; ++op)
            children.push_back(std::make_unique<platform::testsupport::TChildProcess>([this, op] {
                setenv("KORVANE_THREE_AT_ONCE_OPERATION", std::to_string(op).c_str(), 1);
                setenv("KORVANE_THREE_AT_ONCE_RESULTS", Results.Path().c_str(), 1);
                setenv("KORVANE_THREE_AT_ONCE_DRIVES", DriveSpec.c_str(), 1);
                return platform::testsupport::ExecTestChild("ThreeOperationsAtOnceChild", true);
            }));
        EXPECT_TRUE(LetOperationsGoTogether(Results.Path(), kAtOnceOps)) << where;
        for (auto& child : children) EXPECT_EQ(child->Wait(), 0) << where;
        for (auto& spinner : load) spinner->Kill();
        // The three ran at one time: each began before any other ended.
        std::string intervals;
        EXPECT_TRUE(OperationsOverlapped(Results.Path(), kAtOnceOps, intervals))
            << where << ": the operations did not overlap;" << intervals;
        std::string reports;
        bool stopped = false;
        for (int op = 1; op <= kAtOnceOps; ++op) {
            const std::string text = OperationReport(Results.Path(), op);
            reports += "operation " + std::to_string(op) + ":\n" + text;
            for (const char* never : {"Engine Error", "Access denied", "lock failure", "escaped:"})
                EXPECT_EQ(text.find(never), std::string::npos)
                    << where << ", operation " << op << ": " << never << "\n"
                    << text;
            stopped = stopped || text.find("Error") != std::string::npos;
        }
        CloseEngine();
        const TVolumes now = Volumes();
        const std::string shown = where + ":" + Text(now) + "\n" + reports;
        // Each volume as the whole operation leaves it, or as it was.
        std::set<std::string> labels;
        for (const TVolumes* v : {&before, &after, &now})
            for (const auto& [label, volume] : *v) labels.insert(label);
        const auto at = [](const TVolumes& Of, const std::string& Label) {
            const auto found = Of.find(Label);
            return found == Of.end() ? std::pair<std::string, V>{} : found->second;
        };
        for (const std::string& label : labels)
            EXPECT_TRUE(at(now, label) == at(before, label) || at(now, label) == at(after, label))
                << label << " is half-done; " << shown;
        // Nothing stands in another's way for good: each operation ends done.
        EXPECT_FALSE(stopped) << shown;
        if (now == after) ++completed;
        EXPECT_TRUE(catalog::InterruptedOperations("CAT1").empty()) << where;
        EXPECT_TRUE(catalog::InterruptedOperations("CAT2").empty()) << where;
        for (const char* table : {"CAT1_SUM", "CAT1_CAT", "CAT1_LOG", "CAT2_SUM", "CAT2_CAT"}) {
            dbsql::TDbTable t(nullptr);
            t.SetDatabaseName("P:\\");
            t.SetTableName(table);
            EXPECT_TRUE(t.VerifyTable()) << where << ": " << table;
        }
    }
    EXPECT_EQ(completed, rounds);
}

// A move that finds a table of the catalog held by another process to itself (its files opened
// denying others, as while a table is checked or its journal played back) waits until it is let go,
// then moves the volume whole; it never stops on the refusal.
TEST_F(ThreeOperationsAtOnceTest, AMoveWaitsWhileAnotherProcessHoldsATableToItself) {
    for (const char* held : {"CAT1_CAT.DAT", "CAT2_CAT.DAT"}) {
        SCOPED_TRACE(held);
        RestoreTemplate();
        const TVolumes before = Volumes();
        CloseEngine();
        const std::string file = Program / held;
        auto holder = std::make_unique<platform::testsupport::THoldingChild>([file] {
            return platform::CreateFile(platform::NativeToWindowsPath(file),
                                        platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                                        platform::OPEN_EXISTING,
                                        platform::FILE_ATTRIBUTE_NORMAL) != platform::INVALID_HANDLE_VALUE;
        });
        ASSERT_TRUE(holder->Holding());
        // The holder lets go once the move has waited a few steps.
        int waits = 0;
        SetSleepHandler([&](uint32_t Ms) {
            if (++waits == 5 && holder) holder->Release();
            std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
        });
        Driver.Shown.clear();
        RunOneAtOnce(Driver, TAtOnceOp::Move);
        SetSleepHandler({});
        holder.reset();
        std::string shown;
        for (const auto& s : Driver.Shown) shown += s.Text + "\n";
        EXPECT_GE(waits, 5) << "the move never waited\n" << shown;
        EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
        CloseEngine();
        const TVolumes now = Volumes();
        EXPECT_EQ(now.count("CAT1 MOVED"), 0u) << Text(now) << "\n" << shown;
        ASSERT_EQ(now.count("CAT2 MOVED"), 1u) << Text(now) << "\n" << shown;
        EXPECT_EQ(now.at("CAT2 MOVED").second, before.at("CAT1 MOVED").second);
    }
}

}  // namespace
}  // namespace cataloging
