// Statements of several processes that meet each other's locks: transactions updating tables in
// a ring (each holding the table the next one waits for) end one of them with the reason, rolled
// back whole with its locks let go, and the others commit at once; an update that waits for
// another process reading its table past the retries says that the table is being read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/file/FileList.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/session/DataSession.h"
#include "dbsql/testsupport/SqlTableTest.h"
#include "framework/core/Seams.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbsql {
namespace {

using dbengine::testsupport::Field;
using dbengine::testsupport::Index;
using TCausePath = std::filesystem::path;

// Waits for another process's mark. The bound only keeps a broken run from hanging the suite: a
// wait that the behaviour under test should end at once, made long enough for the engine's own
// lock tries (about two minutes) to run out first, so that such a run fails on what it reports.
bool AwaitCauseFlag(const TCausePath& flag) {
    for (int i = 0; i < 600000; ++i) {
        if (std::filesystem::exists(flag)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

int64_t MonotonicNs() {
    // The machine's monotonic clock: the same for every process, so moments of two processes compare.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WriteLines(const TCausePath& path, const std::vector<std::string>& lines) {
    const TCausePath part = path.string() + ".part";
    {
        std::ofstream out(part);
        for (const std::string& line : lines) out << line << '\n';
    }
    std::filesystem::rename(part, path);  // seen whole or not at all
}

std::vector<std::string> ReadLines(const TCausePath& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class LockCausesTest : public SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        dbengine::SetLockWaitFolder("D:\\waits");
        for (const char* name : {"A", "B", "C"})
            MakeTable(name, {Field(1, "K", dbengine::fldInteger), Field(2, "V", dbengine::fldInteger)},
                      Index("", {1}, true), {}, {{"1", "0"}, {"2", "0"}});
    }
    void TearDown() override {
        dbengine::SetLockWaitFolder({});
        SqlTableTest::TearDown();
    }

    // In a forked child: the database of a session of its own, as another process has.
    static dbengine::TDataDirectory* OwnDatabase() {
        dbengine::FreeEngineFileList();
        dbengine::CreateEngineFileList();
        auto* session = new dbengine::TDataSession(false);  // the child ends with _exit
        return session->OpenDataDirectory("D:\\", "D:\\", false);
    }
};

// What the member of a ring that gives up does next.
enum class TNext { Waits, Commits, Retries };

struct TRingCase {
    int Members;
    TNext Next;
    const char* Name;
};

const char* const RingTables[] = {"A", "B", "C"};

int RingValue(int member) {
    return 111 * (member + 1);
}

TEST_F(LockCausesTest, ATransactionGivenUpInARingIsRolledBackWholeAndTheOthersCommitAtOnce) {
    framework::SetSleepHandler({});  // lock retries wait for real
    const TRingCase cases[] = {
        {2, TNext::Waits, "two, the one given up waits"},
        {2, TNext::Commits, "two, the one given up commits"},
        {2, TNext::Retries, "two, the one given up runs its statement again"},
        {3, TNext::Waits, "three, the one given up waits"},
        {3, TNext::Commits, "three, the one given up commits"},
        {3, TNext::Retries, "three, the one given up runs its statement again"},
    };
    for (const TRingCase& ring : cases) {
        SCOPED_TRACE(ring.Name);
        const int n = ring.Members;
        const TCausePath run = Root / (std::string("ring-") + std::to_string(n) + "-" +
                                       std::to_string(static_cast<int>(ring.Next)));
        std::filesystem::create_directories(run);
        for (const char* table : RingTables)
            ASSERT_EQ(ExecuteError(std::string("Update \"") + table + "\" Set V = 0"), "(none)");
        const auto ready = [&](int m) { return run / ("ready-" + std::to_string(m)); };
        const auto result = [&](int m) { return run / ("result-" + std::to_string(m)); };
        const auto next = [&](int m) { return run / ("next-" + std::to_string(m)); };
        std::vector<std::unique_ptr<platform::testsupport::TChildProcess>> members;
        for (int m = 0; m < n; ++m) {
            members.push_back(std::make_unique<platform::testsupport::TChildProcess>([&, m] {
                Database = OwnDatabase();
                const std::string first = RingTables[m], second = RingTables[(m + 1) % n];
                const std::string set = "\" Set V = " + std::to_string(RingValue(m));
                // Each member holds its first table in its transaction, and all of them do so at
                // once before any goes on to the next member's.
                std::string error = ExecuteError("Start Transaction; Update \"" + first + set);
                if (error != "(none)") {
                    WriteLines(result(m), {"first update: " + error, "0"});
                    return 1;
                }
                std::filesystem::create_directory(ready(m));
                for (int other = 0; other < n; ++other)
                    if (!AwaitCauseFlag(ready(other))) {
                        WriteLines(result(m), {"no start", "0"});
                        return 1;
                    }
                error = ExecuteError("Update \"" + second + set + "; Commit");
                // Told at once: a member that waits for the others' ends waits for these.
                WriteLines(result(m), {error, std::to_string(MonotonicNs())});
                std::string after;
                if (error != "(none)") {
                    switch (ring.Next) {
                        case TNext::Waits:
                            for (int other = 0; other < n; ++other)
                                if (other != m) AwaitCauseFlag(result(other));
                            after = ExecuteError("Rollback");
                            break;
                        case TNext::Commits:
                            after = ExecuteError("Commit");
                            break;
                        case TNext::Retries:
                            after = ExecuteError("Update \"" + second + set);
                            break;
                    }
                }
                WriteLines(next(m), {after});
                return 0;
            }));
            ASSERT_TRUE(members.back()->Started());
        }
        for (auto& member : members) EXPECT_EQ(member->Wait(), 0);
        int loser = -1;
        int64_t gaveUp = 0;
        std::vector<int64_t> committedAt(static_cast<size_t>(n), 0);
        for (int m = 0; m < n; ++m) {
            std::vector<std::string> lines = ReadLines(result(m));
            ASSERT_EQ(lines.size(), 2u) << "member " << m;
            const std::vector<std::string> after = ReadLines(next(m));
            lines.push_back(after.empty() ? std::string() : after.front());
            const std::string& error = lines[0];
            if (error == "(none)") {
                committedAt[static_cast<size_t>(m)] = std::stoll(lines[1]);
                continue;
            }
            EXPECT_EQ(loser, -1) << "a second member gave up: " << error;
            loser = m;
            gaveUp = std::stoll(lines[1]);
            EXPECT_NE(error.find("Another process's transaction holds the table '" +
                                 std::string(RingTables[(m + 1) % n]) + "'"),
                      std::string::npos)
                << error;
            EXPECT_NE(error.find("this transaction was rolled back"), std::string::npos) << error;
            if (ring.Next == TNext::Retries)
                EXPECT_EQ(lines[2], "(none)")
                    << "the statement run again on its own waits and then goes through";
            else
                EXPECT_NE(lines[2].find("Transaction not in progress"), std::string::npos) << lines[2];
        }
        ASSERT_NE(loser, -1) << "no member gave up";
        // The requirement itself: the member that waited for the table of the one given up commits
        // within a second of the give-up, whatever that one does next (a commit that waited for
        // anything else, the end of that process or its own tries running out, would take a hundred
        // times longer). In a ring of three the third member waits for that commit in turn.
        const int64_t winnerCommitted = committedAt[static_cast<size_t>((loser + n - 1) % n)];
        EXPECT_GT(winnerCommitted, 0) << "the member waiting for the one given up did not commit";
        EXPECT_LT(winnerCommitted - gaveUp, 1'000'000'000) << "it committed too long after the give-up";
        // Each table holds what the member before it in the ring wrote last; the one given up
        // wrote nothing that stayed, except its statement run again after the others.
        for (int k = 0; k < n; ++k) {
            int writer = (k + n - 1) % n;
            if (ring.Next != TNext::Retries && k == (loser + 1) % n) writer = k;
            const std::string v = std::to_string(RingValue(writer));
            EXPECT_EQ(TableRows(RingTables[k]), (TRows{"1|" + v, "2|" + v})) << RingTables[k];
        }
    }
}

// Another process holds the table's statement read lock throughout: the update waits out its
// retries and then names the reason.
TEST_F(LockCausesTest, AnUpdateBehindAnotherProcesssReadSaysTheTableIsBeingRead) {
    const TCausePath holding = Root / "holding", done = Root / "done";
    platform::testsupport::TChildProcess reader([&] {
        Database = OwnDatabase();
        dbengine::TDataCursor c(Database);
        c.SetTableName("A");
        c.OpenCursor();
        c.LockTableForRead();
        std::filesystem::create_directory(holding);
        AwaitCauseFlag(done);
        return 0;
    });
    ASSERT_TRUE(reader.Started());
    ASSERT_TRUE(AwaitCauseFlag(holding));
    const std::string error = ExecuteError("Update \"A\" Set V = 5");
    std::filesystem::create_directory(done);
    EXPECT_EQ(reader.Wait(), 0);
    EXPECT_NE(error.find("Another process is reading the table 'A'"), std::string::npos) << error;
    EXPECT_EQ(TableRows("A"), (TRows{"1|0", "2|0"})) << "nothing changed";
}

// What a give-up says of the wait's cause, after the table's text: "(process N...; waited T s)".
std::string WaitDetailOf(const std::string& error) {
    const size_t open = error.rfind(" (");
    return open == std::string::npos ? std::string() : error.substr(open + 2);
}

bool SaysWaited(const std::string& detail) {
    const size_t at = detail.find("waited ");
    return at != std::string::npos && detail.size() > at + 7 &&
           std::isdigit(static_cast<unsigned char>(detail[at + 7])) && detail.ends_with(" s)");
}

// A fill reads the table all along (its read lock held); another process's update commits behind
// it, holding the table's header byte while it waits; an update of this process waits behind that
// commit. Each gives up with the table being read: the commit names the reading process, the
// update the commit's process that waits for it.
TEST_F(LockCausesTest, AWriteBehindACommitBehindAFillSaysTheTableIsBeingRead) {
    const TCausePath holding = Root / "holding", waiting = Root / "commit-waiting",
                     done = Root / "write-done";
    const TCausePath fillPid = Root / "fill-pid", commitResult = Root / "commit-result";
    platform::testsupport::TChildProcess fill([&] {
        Database = OwnDatabase();
        dbengine::TDataCursor c(Database);
        c.SetTableName("A");
        c.OpenCursor();
        c.LockTableForRead();
        WriteLines(fillPid, {std::to_string(platform::GetCurrentProcessId())});
        std::filesystem::create_directory(holding);
        AwaitCauseFlag(commitResult);
        return 0;
    });
    ASSERT_TRUE(fill.Started());
    platform::testsupport::TChildProcess commit([&] {
        if (!AwaitCauseFlag(holding)) return 1;
        Database = OwnDatabase();
        // The program's wait for readers, held open until this process's update behind it has
        // given up.
        dbengine::SetReadersWaitHook([&](const std::string&, int32_t tries, bool ended) {
            if (ended) return false;
            // Its note of the wait is written by now (after the first tries).
            if (tries >= 2 * dbengine::TLockWait::NoteAfterTries) std::filesystem::create_directory(waiting);
            return !std::filesystem::exists(done);
        });
        const std::string error = ExecuteError("Update \"A\" Set V = 7");
        WriteLines(commitResult, {error, std::to_string(platform::GetCurrentProcessId())});
        return 0;
    });
    ASSERT_TRUE(commit.Started());
    ASSERT_TRUE(AwaitCauseFlag(waiting));
    const std::string error = ExecuteError("Update \"A\" Set V = 5");
    std::filesystem::create_directory(done);
    EXPECT_EQ(commit.Wait(), 0);
    EXPECT_EQ(fill.Wait(), 0);
    const std::vector<std::string> committed = ReadLines(commitResult);
    ASSERT_EQ(committed.size(), 2u);
    const std::vector<std::string> filled = ReadLines(fillPid);
    ASSERT_EQ(filled.size(), 1u);
    const std::string read =
        "Another process is reading the table 'A', which cannot be changed until it has finished (";
    EXPECT_NE(committed[0].find(read), std::string::npos) << committed[0];
    EXPECT_TRUE(WaitDetailOf(committed[0]).starts_with("process " + filled[0] + "; ")) << committed[0];
    EXPECT_TRUE(SaysWaited(WaitDetailOf(committed[0]))) << committed[0];
    EXPECT_NE(error.find(read), std::string::npos) << error;
    EXPECT_TRUE(WaitDetailOf(error).starts_with("process " + committed[1] + " waits for them; ")) << error;
    EXPECT_TRUE(SaysWaited(WaitDetailOf(error))) << error;
    EXPECT_EQ(TableRows("A"), (TRows{"1|0", "2|0"})) << "nothing changed";
}

// Another process's transaction holds the table and does nothing: a transaction of this process
// that waits for it (holding another table, so that its wait is noted) gives up at the end of its
// tries naming that process, also where no note of a wait can be written. The failed statement
// leaves this transaction open, as any error but a ring does.
TEST_F(LockCausesTest, AWriteBehindAnIdleTransactionNamesItsProcess) {
    std::ofstream(Root / "blocked") << "a file where the notes' folder would be";
    for (const char* folder : {"D:\\waits", "D:\\blocked\\waits"}) {
        SCOPED_TRACE(folder);
        dbengine::SetLockWaitFolder(folder);
        const TCausePath run =
            Root / (std::string("idle-") +
                    (std::string(folder).find("blocked") != std::string::npos ? "blocked" : "usable"));
        std::filesystem::create_directories(run);
        const TCausePath holding = run / "holding", done = run / "done";
        platform::testsupport::TChildProcess idle([&] {
            Database = OwnDatabase();
            if (ExecuteError("Start Transaction; Update \"A\" Set V = 9") != "(none)") return 1;
            WriteLines(holding, {std::to_string(platform::GetCurrentProcessId())});
            AwaitCauseFlag(done);
            return ExecuteError("Rollback") == "(none)" ? 0 : 2;
        });
        ASSERT_TRUE(idle.Started());
        ASSERT_TRUE(AwaitCauseFlag(holding));
        const std::string error =
            ExecuteError("Start Transaction; Update \"B\" Set V = 3; Update \"A\" Set V = 5");
        const std::string rollback = ExecuteError("Rollback");
        std::filesystem::create_directory(done);
        EXPECT_EQ(idle.Wait(), 0);
        const std::vector<std::string> pid = ReadLines(holding);
        ASSERT_EQ(pid.size(), 1u);
        EXPECT_NE(
            error.find("Another process's transaction held the table 'A' throughout the wait (process " +
                       pid[0] + "; "),
            std::string::npos)
            << error;
        EXPECT_TRUE(SaysWaited(WaitDetailOf(error))) << error;
        EXPECT_EQ(rollback, "(none)") << "the transaction stayed open after the error";
        for (const char* table : {"A", "B"}) EXPECT_EQ(TableRows(table), (TRows{"1|0", "2|0"})) << table;
    }
}

// Another process holds the table's write lock throughout: a SELECT waits out its retries for its
// read lock and names the process changing the table.
TEST_F(LockCausesTest, AReadBehindAnotherProcesssChangeNamesItsProcess) {
    const TCausePath holding = Root / "holding", done = Root / "done";
    platform::testsupport::TChildProcess writer([&] {
        Database = OwnDatabase();
        dbengine::TDataCursor c(Database);
        c.SetTableName("A");
        c.OpenCursor();
        c.LockTableForWrite();
        WriteLines(holding, {std::to_string(platform::GetCurrentProcessId())});
        AwaitCauseFlag(done);
        return 0;
    });
    ASSERT_TRUE(writer.Started());
    ASSERT_TRUE(AwaitCauseFlag(holding));
    const std::string error = Error("Select * From \"A\"");
    std::filesystem::create_directory(done);
    EXPECT_EQ(writer.Wait(), 0);
    const std::vector<std::string> pid = ReadLines(holding);
    ASSERT_EQ(pid.size(), 1u);
    EXPECT_NE(error.find("Another process was changing the table 'A' throughout the wait (process " + pid[0] +
                         "; "),
              std::string::npos)
        << error;
    EXPECT_TRUE(SaysWaited(WaitDetailOf(error))) << error;
}

}  // namespace
}  // namespace dbsql
