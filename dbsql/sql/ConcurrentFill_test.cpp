// A SELECT whose rows go to a result table, run while another process changes the tables it
// reads: the result holds the tables as they stood at one moment, every row once, and the fill
// never waits for a lock while it holds another that the writer may be waiting for.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/index/IndexFile.h"
#include "dbengine/session/DataDirectory.h"
#include "dbsql/testsupport/SqlTableTest.h"
#include "framework/core/Seams.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbsql {
namespace {

using dbengine::testsupport::Field;
using dbengine::testsupport::Index;
using TPath = std::filesystem::path;

class ConcurrentFillTest : public SqlTableTest {
protected:
    // Waits until the other process makes one of the flags; false when none comes (it failed).
    static bool Await(const TPath& flag, const TPath& other = {}) {
        for (int i = 0; i < 120000; ++i) {
            if (std::filesystem::exists(flag) || (!other.empty() && std::filesystem::exists(other)))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Lock retries wait for real (the other process holds the lock meanwhile); the first makes
    // the flag.
    static void SleepForReal(const TPath& firstSleep, const std::function<void()>& check = {}) {
        framework::SetSleepHandler([firstSleep, check](uint32_t ms) {
            if (check) check();
            if (!firstSleep.empty()) std::filesystem::create_directory(firstSleep);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        });
    }
};

// The result is read through the index on S while the other process's UPDATE changes S of every
// row, committing every few hundred rows: rows whose S moves past the place read so far would
// come twice or not at all. The update begins once the SELECT is under way, and the SELECT goes
// on once the update has committed several times or waits to commit.
TEST_F(ConcurrentFillTest, AnOrderedResultBesideAnUpdateOfItsKeyHoldsEveryRowOnce) {
    constexpr int Rows = 20000;
    std::vector<std::vector<TCell>> rows;
    for (int k = 1; k <= Rows; ++k)
        rows.push_back({std::to_string(k), std::to_string(k), std::string(30, 'p')});
    MakeTable("T",
              {Field(1, "K", dbengine::fldInteger), Field(2, "S", dbengine::fldInteger),
               Field(3, "Pad", dbengine::fldString, 40)},
              Index("", {1}, true), {Index("ByS", {2})}, rows);

    const TPath go = Root / "go", committed = Root / "committed", waiting = Root / "waiting";
    platform::testsupport::TChildProcess writer([&] {
        if (!Await(go)) return 2;
        SleepForReal(waiting);
        TQueryStatement statement(Database);
        // A quarter of the rows is several intermediate commits.
        statement.SetProgressCallback([&](TQueryStatement&, int percent, bool&) {
            if (percent >= 25) std::filesystem::create_directory(committed);
        });
        try {
            statement.PrepareSQL("Update \"T\" Set S = 30000 - S");
            statement.ExecuteSQL();
        } catch (const dbengine::EDbEngineError& e) {
            std::fprintf(stderr, "update: %s\n", e.Message.c_str());
            return 1;
        }
        return statement.RowsAffected == Rows ? 0 : 3;
    });
    ASSERT_TRUE(writer.Started());
    bool midway = false;
    const TRows result = Run("Select K, S From \"T\" Order By S", {}, [&](TQueryStatement& s) {
        s.SetProgressCallback([&](TQueryStatement&, int percent, bool&) {
            if (midway || percent <= 0 || percent >= 50) return;
            midway = true;
            std::filesystem::create_directory(go);
            Await(committed, waiting);
        });
    });
    EXPECT_EQ(writer.Wait(), 0) << "the update was made";
    ASSERT_TRUE(midway) << "the update began while the result was filled";

    // Each row once, in the order of S, each S as it was or as the update made it; the rows
    // changed are those of the update's first intermediate commits (it walks the rows in the
    // order of K).
    EXPECT_EQ(result.size(), static_cast<size_t>(Rows));
    std::vector<std::pair<int, int>> read;
    for (const std::string& row : result) {
        const size_t bar = row.find('|');
        read.emplace_back(std::stoi(row.substr(0, bar)), std::stoi(row.substr(bar + 1)));
    }
    std::set<int> seen;
    int lastS = -1, changed = 0;
    bool ordered = true, known = true, first = true;
    for (const auto& [k, s] : read) {
        seen.insert(k);
        ordered = ordered && s >= lastS;
        lastS = s;
        known = known && (s == k || s == 30000 - k);
        if (s != k) ++changed;
    }
    for (const auto& [k, s] : read)
        if (k != 15000) first = first && ((s != k) == (k <= changed));
    EXPECT_EQ(seen.size(), static_cast<size_t>(Rows)) << "rows missing";
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(known);
    EXPECT_TRUE(first) << changed << " rows changed, not the first ones";
    // The update is whole afterwards.
    EXPECT_EQ(Run("Select Count(*) From \"T\" Where S = 30000 - K").at(0), std::to_string(Rows));
}

// A join read while the other process commits a transaction over both its tables: first with the
// commit asked for while the join is under way, then with the commit holding one table's write
// lock and waiting to take the other's when the join begins (its tables named in either order).
// The join's rows are the tables as they stood at one moment, and the join never waits for a lock
// while it holds one of the tables: the writer would be waiting for it in turn.
TEST_F(ConcurrentFillTest, AJoinReadsItsTablesAtOneMomentAndWaitsHoldingNone) {
    constexpr int Rows = 3000, Step = 100000;
    std::vector<std::vector<TCell>> a, b;
    for (int k = 1; k <= Rows; ++k) {
        a.push_back({std::to_string(k), std::to_string(k)});
        b.push_back({std::to_string(k), std::to_string(k)});
    }
    MakeTable("A", {Field(1, "K", dbengine::fldInteger), Field(2, "V", dbengine::fldInteger)},
              Index("", {1}, true), {}, a);
    MakeTable("B", {Field(1, "BK", dbengine::fldInteger), Field(2, "W", dbengine::fldInteger)},
              Index("", {1}, true), {}, b);
    struct TRound {
        const char* Sql;
        bool CommitUnderWay;  // else asked for midway
    };
    const TRound rounds[] = {
        {"Select K, V, W From \"A\", \"B\" Where K = BK", false},
        {"Select K, V, W From \"A\", \"B\" Where K = BK", true},
        {"Select K, V, W From \"B\", \"A\" Where BK = K", true},
    };
    constexpr int RoundCount = static_cast<int>(std::size(rounds));
    auto flag = [&](const char* name, int round) { return Root / (name + std::to_string(round)); };

    platform::testsupport::TChildProcess writer([&] {
        for (int r = 0; r < RoundCount; ++r) {
            if (!Await(flag("go", r))) return 2;
            SleepForReal(flag("waiting", r));
            // The commit takes the index files' write ranges one after the other: it stops with
            // the first taken until the join has tried to begin.
            std::string first;
            bool paused = false;
            if (rounds[r].CommitUnderWay)
                platform::SetFileFaultHook(
                    [&, r](platform::TFileOperation op, const std::string& path, int64_t position, uint32_t) {
                        if (op != platform::TFileOperation::Lock ||
                            position != dbengine::TIndexFile::WriteLockOffset || paused)
                            return platform::TFileFault{};
                        if (first.empty()) {
                            first = path;
                        } else if (path != first) {
                            paused = true;
                            std::filesystem::create_directory(flag("holding", r));
                            Await(flag("tried", r));
                        }
                        return platform::TFileFault{};
                    });
            const std::string error =
                ExecuteError("Start Transaction; Update \"A\" Set V = V + " + std::to_string(Step) +
                             "; Update \"B\" Set W = W + " + std::to_string(Step) + "; Commit");
            platform::SetFileFaultHook({});
            if (error != "(none)") {
                std::fprintf(stderr, "round %d: %s\n", r, error.c_str());
                return 1;
            }
            if (rounds[r].CommitUnderWay && !paused) return 3;
            std::filesystem::create_directory(flag("done", r));
        }
        return 0;
    });
    ASSERT_TRUE(writer.Started());

    int heldWhileWaiting = 0;
    for (int r = 0; r < RoundCount; ++r) {
        const TRound& round = rounds[r];
        SCOPED_TRACE(round.Sql);
        // A wait for a lock while one of the tables is held by this process.
        SleepForReal(flag("tried", r), [&] {
            for (const auto& table : Database->Tables)
                if (table->ReadLocked || table->AccessLocked) ++heldWhileWaiting;
            if (heldWhileWaiting > 0) throw std::runtime_error("waits holding a table");
        });
        TRows result;
        if (round.CommitUnderWay) {
            TQueryStatement statement(Database);
            statement.PrepareSQL(round.Sql);
            std::filesystem::create_directory(flag("go", r));
            ASSERT_TRUE(Await(flag("holding", r)));
            result = ReadRows(*statement.ExecuteSQL());
        } else {
            bool midway = false;
            result = Run(round.Sql, {}, [&](TQueryStatement& s) {
                s.SetProgressCallback([&](TQueryStatement&, int percent, bool&) {
                    if (midway || percent <= 0 || percent >= 50) return;
                    midway = true;
                    std::filesystem::create_directory(flag("go", r));
                    Await(flag("done", r), flag("waiting", r));
                });
            });
            ASSERT_TRUE(midway);
        }
        // Every row once, and one commit's state of both tables throughout: the round's commit
        // in whole or not at all, the commit under way when the join began in whole.
        ASSERT_EQ(result.size(), static_cast<size_t>(Rows));
        std::set<int> seen;
        std::set<int> offsets;
        for (const std::string& row : result) {
            int k = 0, v = 0, w = 0;
            ASSERT_EQ(std::sscanf(row.c_str(), "%d|%d|%d", &k, &v, &w), 3) << row;
            seen.insert(k);
            offsets.insert(v - k);
            offsets.insert(w - k);
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(Rows));
        ASSERT_EQ(offsets.size(), 1u) << "rows of different states";
        const int offset = *offsets.begin();
        if (round.CommitUnderWay)
            EXPECT_EQ(offset, (r + 1) * Step);
        else
            EXPECT_TRUE(offset == r * Step || offset == (r + 1) * Step) << offset;
        ASSERT_TRUE(Await(flag("done", r))) << "the commit was made";
    }
    EXPECT_EQ(heldWhileWaiting, 0);
    EXPECT_EQ(writer.Wait(), 0);
}

}  // namespace
}  // namespace dbsql

namespace dbsql {
namespace {

// The read locks are held while the rows are made (the progress callback runs then) and go with
// the fill however it ends: done, stopped by the callback, or failed by its error, the statement
// and its result still open.
TEST_F(ConcurrentFillTest, TheFillsLocksGoHoweverItEnds) {
    std::vector<std::vector<TCell>> rows;
    for (int k = 1; k <= 400; ++k) rows.push_back({std::to_string(k), std::to_string(400 - k)});
    MakeTable("T", {Field(1, "K", dbengine::fldInteger), Field(2, "S", dbengine::fldInteger)},
              Index("", {1}, true), {Index("ByS", {2})}, rows);
    MakeTable("U", {Field(1, "UK", dbengine::fldInteger)}, Index("", {1}, true), {}, {{"1"}, {"2"}});
    enum TEnd { Done, Stopped, Failed };
    const char* statements[] = {
        "Select K, S From \"T\" Order By S",
        "Select K, UK From \"T\", \"U\" Where S = UK",
        "Select K From \"T\" Where K < 100 Union Select UK From \"U\"",
    };
    for (const char* sql : statements)
        for (const TEnd end : {Done, Stopped, Failed}) {
            SCOPED_TRACE(std::string(sql) + " " + std::to_string(end));
            TQueryStatement statement(Database);
            int reports = 0, unlocked = 0;
            auto locked = [&] {
                int n = 0;
                for (const char* name : {"T", "U"}) {
                    const dbengine::TDataTable* table = Database->FindTable(name, false);
                    if (table != nullptr && table->ReadLocked) ++n;
                }
                return n;
            };
            statement.SetProgressCallback([&](TQueryStatement&, int percent, bool& stop) {
                if (percent >= 100) return;
                ++reports;
                if (locked() == 0) ++unlocked;
                if (end == Stopped) stop = true;
                if (end == Failed) dbengine::RaiseEngineErrorCode(dbengine::DBE_LOCKTIMEOUT);
            });
            statement.PrepareSQL(sql);
            const std::string error = ErrorOf([&] { statement.ExecuteSQL(); });
            EXPECT_EQ(error == "(none)", end != Failed) << error;
            EXPECT_GT(reports, 0);
            EXPECT_EQ(unlocked, 0) << "rows were made with the tables unlocked";
            EXPECT_EQ(locked(), 0);
        }
}

}  // namespace
}  // namespace dbsql
