// A process making single edits of a shared table (inserts, key changes and deletes, each with a
// memo) is killed before a random change it makes to a file, while one or two other processes
// change the table in transactions (a quarter of them rolled back) and one more walks it under the
// table's read lock, as a statement filling a result table does. Whatever the kill cut short is
// in the table whole (record, keys and memo) or not at all, no index holds a record twice, the
// survivors meet no error but the record changed by another (8708) or a record another holds
// locked, and the table verifies clean.
//
// KORVANE_ENGINE_SOAK (a whole number, default 1) multiplies the rounds, for a longer run outside
// the test pass.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/file/FileList.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/NameSerialMemo.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "framework/core/Seams.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

class KilledEditAmongOthersTest : public testsupport::TableFixture,
                                  protected testsupport::NameSerialMemoEdits {
protected:
    // The processes of a round, by the letter each reports under: the writers of single edits
    // (killed one after the other), the writers of transactions and the walker.
    enum TRole : int { Single = 0, Transactions = 1, Walker = 2, MoreTransactions = 3 };
    static char Letter(int role) { return "ABWC"[role]; }

    static constexpr int32_t FirstRecords = 24;
    // A writer's inserts take the serials from (role + 1) * SerialBase on.
    static constexpr int32_t SerialBase = 1000000;
    // A writer of single edits makes this many, each some nine changes to files, and is killed
    // before one of the first KillSpan of those changes (nearly always before its last).
    static constexpr int SingleEdits = 6;
    static constexpr int KillSpan = 50;
    // The others go on this many steps (transactions, walks) after the last writer of single
    // edits has gone; at most MaxSteps in all.
    static constexpr int StepsAfterKill = 3;
    static constexpr int MaxSteps = 3000;

    static int Soak() {
        const char* text = std::getenv("KORVANE_ENGINE_SOAK");
        const int n = text != nullptr ? std::atoi(text) : 1;
        return n < 1 ? 1 : n;
    }

    // Name (the primary key) follows the serial and key version, the memo the serial and version,
    // so that a record torn between two states shows.
    static std::string NameFor(int32_t serial, int32_t keyVersion) {
        return "R" + std::to_string(serial) + "k" + std::to_string(keyVersion);
    }
    static std::string MemoFor(int32_t serial, int32_t version) {
        const uint32_t size =
            (static_cast<uint32_t>(serial) * 7919u + static_cast<uint32_t>(version) * 104729u) % 2600u;
        return MemoOf("S" + std::to_string(serial), version, size < 300 ? 0 : size);
    }

    static TTableDefinition Definition() {
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 24), Field(2, "Serial", fldInteger),
                      Field(3, "Notes", fldBlob, 0, fldstMemo), Field(4, "KeyVersion", fldInteger),
                      Field(5, "Version", fldInteger)};
        def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("BySerial", {2}, true), Index("ByVersion", {5}, false)};
        return def;
    }

    static int32_t Integer(TDataCursor& c, const std::vector<uint8_t>& b, uint16_t field) {
        return IntegerOf(c, field, b.data());
    }
    static void PutInteger(TDataCursor& c, std::vector<uint8_t>& b, uint16_t field, int32_t value) {
        uint8_t v[4];
        PutInt32(v, value);
        c.PutField(field, b.data(), v, false, false);
    }
    static void Fill(TDataCursor& c, std::vector<uint8_t>& b, int32_t serial, int32_t keyVersion,
                     int32_t version) {
        PutText(c, 1, b.data(), NameFor(serial, keyVersion));
        PutInteger(c, b, 2, serial);
        PutInteger(c, b, 4, keyVersion);
        PutInteger(c, b, 5, version);
        PutMemo(c, b.data(), MemoFor(serial, version));
    }
    static void InsertNew(TDataCursor& c, std::vector<uint8_t>& b, int32_t serial) {
        c.ClearRecordBuffer(b.data());
        Fill(c, b, serial, 0, 0);
        c.InsertRecord(b.data(), false);
    }
    // "" when the record in b is whole, else what is wrong with it.
    static std::string Torn(TDataCursor& c, std::vector<uint8_t>& b) {
        const int32_t serial = Integer(c, b, 2);
        if (TextOf(c, 1, b.data()) != NameFor(serial, Integer(c, b, 4)))
            return "record " + std::to_string(serial) + " has the name " + TextOf(c, 1, b.data()) + "; ";
        if (ReadMemo(c, 3, b.data()) != MemoFor(serial, Integer(c, b, 5)))
            return "record " + std::to_string(serial) + " has another memo; ";
        return "";
    }

    void MakeTable(const std::string& name) {
        CreateTableFrom(name, Definition());
        TDataCursor c(Database);
        c.SetTableName(name);
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        for (int32_t serial = 1; serial <= FirstRecords; ++serial) InsertNew(c, b, serial);
    }

    // ---- In a worker process ----

    // Marks in memory the test and its workers share: states to wait for instead of pauses.
    struct TMarks {
        std::atomic<int32_t> SingleRuns{0};   // a writer of single edits runs (set and cleared by the test)
        std::atomic<int32_t> SingleEdits{0};  // edits tried by the writers of single edits
        std::atomic<int32_t> Steps[4] = {};   // transactions or walks of each role
        std::atomic<int32_t> Ended[4] = {};   // the worker of the role has ended
    };

    struct TPipes {
        int Ready[2] = {-1, -1};   // a byte from each worker once its cursor is open
        int Go[2] = {-1, -1};      // closed by the test: every worker starts
        int Stop[2] = {-1, -1};    // closed by the test once the last writer of single edits has ended
        int Report[2] = {-1, -1};  // what the workers met, a line each
        TMarks* Marks = nullptr;
    };

    // What one worker process has and does.
    struct TWorker {
        TWorker(int role, const TPipes& pipes, std::string table, uint32_t seed)
            : Role(role), Pipes(pipes), Table(std::move(table)), Random(seed) {}
        int Role;
        const TPipes& Pipes;
        std::string Table;
        std::mt19937 Random;
        TDataDirectory* Db = nullptr;
        std::unique_ptr<TDataCursor> C;
        std::vector<uint8_t> B, Key;
        std::set<char> Seen;
        int Changed = 0;
        std::string Doing = "opening";

        void Say(const std::string& text) const {
            const std::string line = std::string(1, Letter(Role)) + " " + text + "\n";
            ssize_t ignored = write(Pipes.Report[1], line.data(), line.size());
            (void)ignored;
        }

        // A session and file list of the worker's own, as another process has, whose lock waits
        // really wait; the cursor open; then the start with the others.
        void Open() {
            for (int fd : {Pipes.Ready[0], Pipes.Go[1], Pipes.Stop[1], Pipes.Report[0]})
                if (fd >= 0) close(fd);
            framework::SetSleepHandler({});
            FreeEngineFileList();
            CreateEngineFileList();
            auto* session = new TDataSession(false);
            // A record another holds is given up after a few short tries.
            session->SetLockWaitTime(10);
            Db = session->OpenDataDirectory("D:\\", "D:\\", false);
            C = std::make_unique<TDataCursor>(Db);
            C->SetTableName(Table);
            C->OpenCursor();
            C->SetIndexName("BySerial");
            B.resize(C->GetRecordSize());
            Key.resize(C->GetRecordSize());
            // A writer taking a killed one's place comes after the start.
            char byte = 1;
            if (Pipes.Go[0] >= 0 &&
                (write(Pipes.Ready[1], &byte, 1) != 1 || read(Pipes.Go[0], &byte, 1) != 0))
                throw std::runtime_error("no start");
        }

        // A step done; while a writer of single edits runs, the next waits until it has tried
        // another edit (a state, not a pause: it waits for the others' steps to end).
        void GiveRoom() {
            TMarks& marks = *Pipes.Marks;
            ++marks.Steps[Role];
            while (marks.SingleRuns.load() != 0 && marks.SingleEdits.load() == SingleEditsSeen && !Stopped())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            SingleEditsSeen = marks.SingleEdits.load();
        }
        int32_t SingleEditsSeen = 0;

        bool Stopped() const {
            pollfd p{Pipes.Stop[0], POLLIN, 0};
            return poll(&p, 1, 0) > 0;
        }

        // Notes once that a record of another writer was read.
        void Saw(int32_t serial) {
            const int32_t owner = serial / SerialBase - 1;
            if (owner < 0 || owner == Role || owner > MoreTransactions) return;
            if (Seen.insert(Letter(owner)).second) Say(std::string("saw ") + Letter(owner));
        }

        int32_t RandomSerial() {
            if (std::uniform_int_distribution<int>(0, 2)(Random) == 0)
                return std::uniform_int_distribution<int32_t>(1, FirstRecords)(Random);
            const int owner = std::uniform_int_distribution<int>(0, 3)(Random);
            return (owner + 1) * SerialBase +
                   std::uniform_int_distribution<int32_t>(0, owner == Single ? 6000 : 60)(Random);
        }

        // The cursor on the record of that serial or the next one; false at the end.
        bool FindNear(int32_t serial) {
            C->ClearRecordBuffer(Key.data());
            PutInteger(*C, Key, 2, serial);
            C->FindKey(false, Key.data(), 1, true, 0, B.data());
            if (C->GetCurrentRecord(B.data(), false) != 0) return false;
            Saw(Integer(*C, B, 2));
            return true;
        }

        // An error another process's work may bring; anything else goes on up.
        void Tolerate(const EDbEngineError& e) {
            if (e.ErrorCode != DBE_KEYORRECDELETED && e.ErrorCode != DBE_LOCKED &&
                e.ErrorCode != DBE_RECLOCKFAILED)
                throw;
            ++Changed;
        }

        // One edit: an insert, or of a record found near a random serial a modify (its key
        // changed one time in two) or a delete; each with its memo.
        void Edit(int32_t& next, bool insert) {
            try {
                if (insert) {
                    Doing = "inserting " + std::to_string(next);
                    InsertNew(*C, B, next++);
                    return;
                }
                Doing = "finding";
                if (!FindNear(RandomSerial())) return;
                const int op = std::uniform_int_distribution<int>(0, 5)(Random);
                if (C->GetCurrentRecord(B.data(), true) != 0) return;
                const int32_t serial = Integer(*C, B, 2);
                if (op < 5) {
                    Doing = "modifying " + std::to_string(serial);
                    Fill(*C, B, serial, Integer(*C, B, 4) + (op % 2), Integer(*C, B, 5) + 1);
                    C->ModifyRecord(B.data(), true, false);
                } else {
                    Doing = "deleting " + std::to_string(serial);
                    C->DeleteRecord(B.data(), false);
                }
            } catch (const EDbEngineError& e) {
                Tolerate(e);
            }
        }

        // The killed writer: single edits, killed before its killAt-th change to a file.
        void RunSingleEdits(int writer, int killAt) {
            int32_t next = (Role + 1) * SerialBase + writer * 1000;
            int changes = 0;
            platform::SetFileFaultHook(
                [&changes, killAt](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                    using Op = platform::TFileOperation;
                    if ((op == Op::Write || op == Op::SetEndOfFile || op == Op::Rename || op == Op::Delete ||
                         op == Op::Flush) &&
                        ++changes == killAt)
                        kill(getpid(), SIGKILL);
                    return platform::TFileFault{};
                });
            for (int e = 0; e < SingleEdits; ++e) {
                Edit(next, std::uniform_int_distribution<int>(0, 2)(Random) == 0);
                ++Pipes.Marks->SingleEdits;
            }
            platform::SetFileFaultHook({});
        }

        // A few edits a transaction, the first an insert in every other one; a quarter rolled back.
        void RunTransactions() {
            int32_t next = (Role + 1) * SerialBase;
            for (int t = 0, after = 0; t < MaxSteps && after < StepsAfterKill; ++t) {
                if (Stopped()) ++after;
                Doing = "starting a transaction";
                Db->StartTransaction(false);
                const int edits = std::uniform_int_distribution<int>(2, 4)(Random);
                for (int e = 0; e < edits; ++e)
                    Edit(next,
                         (e == 0 && t % 2 == 0) || std::uniform_int_distribution<int>(0, 3)(Random) == 0);
                if (std::uniform_int_distribution<int>(0, 3)(Random) == 0) {
                    Doing = "rolling back";
                    Db->Rollback(false);
                } else {
                    Doing = "committing";
                    Db->Commit(true, false, false);
                }
                // Room for the writer of single edits, which waits for the transaction's end.
                GiveRoom();
            }
        }

        // Walks the table in one of its orders under the read lock, each record whole and once,
        // as many as the table counts; what is wrong is said, and ends the worker.
        void RunWalks() {
            const uint8_t orders[] = {PrimaryIndex, 1, 2, NaturalOrderIndex};
            for (int w = 0, after = 0; w < MaxSteps && after < StepsAfterKill; ++w) {
                if (Stopped()) ++after;
                C->SetIndexNumber(orders[w % 4]);
                Doing = "taking the read lock";
                C->LockTableForRead();
                std::string wrong;
                std::set<int32_t> serials;
                int32_t walked = 0;
                Doing = "walking in order " + std::to_string(orders[w % 4]);
                C->SetToBegin();
                for (TEngineErrorCode code; (code = C->GetNextRecord(B.data())) != DBE_EOF;) {
                    if (code != 0) {
                        wrong += "the walk ended with " + std::to_string(code) + "; ";
                        break;
                    }
                    ++walked;
                    const int32_t serial = Integer(*C, B, 2);
                    Saw(serial);
                    if (!serials.insert(serial).second)
                        wrong += "record " + std::to_string(serial) + " twice; ";
                    wrong += Torn(*C, B);
                }
                if (wrong.empty() && walked != C->GetRecordCount())
                    wrong += std::to_string(walked) + " walked of " + std::to_string(C->GetRecordCount());
                C->UnlockTableForRead();
                if (!wrong.empty()) throw std::runtime_error(wrong);
                // Room for the writers, which wait while the walk holds the table.
                GiveRoom();
            }
        }

        int Run(int writer, int killAt) {
            const int result = RunRole(writer, killAt);
            ++Pipes.Marks->Ended[Role];
            return result;
        }

        int RunRole(int writer, int killAt) {
            try {
                Open();
                if (Role == Single)
                    RunSingleEdits(writer, killAt);
                else if (Role == Walker)
                    RunWalks();
                else
                    RunTransactions();
                Doing = "closing";
                C->CloseCursor(false);
            } catch (const EDbEngineError& e) {
                Say("failed: " + std::to_string(e.ErrorCode) + " " + e.Message + " (" + Doing + ")");
                return 1;
            } catch (const std::exception& e) {
                Say(std::string("failed: ") + e.what() + " (" + Doing + ")");
                return 1;
            }
            Say("met 8708 or a locked record " + std::to_string(Changed) + " times");
            return 0;
        }
    };

    // ---- In the test ----

    // The table as the test opens it after a round: every record whole and once in each order,
    // the orders agreeing with the count, and verify clean; what is wrong, "" when nothing is.
    std::string CheckTable(const std::string& table) {
        std::string shown;
        try {
            TDataCursor c(Database);
            c.SetTableName(table);
            c.OpenCursor();
            std::vector<uint8_t> b(c.GetRecordSize());
            std::set<int32_t> first;
            for (uint8_t order : {PrimaryIndex, uint8_t{1}, uint8_t{2}, NaturalOrderIndex}) {
                c.SetIndexNumber(order);
                c.SetToBegin();
                std::set<int32_t> serials;
                int32_t walked = 0;
                for (TEngineErrorCode code; (code = c.GetNextRecord(b.data())) != DBE_EOF;) {
                    if (code != 0) {
                        shown +=
                            "order " + std::to_string(order) + " ended with " + std::to_string(code) + "; ";
                        break;
                    }
                    ++walked;
                    const int32_t serial = Integer(c, b, 2);
                    if (!serials.insert(serial).second)
                        shown += "record " + std::to_string(serial) + " twice in order " +
                                 std::to_string(order) + "; ";
                    try {
                        shown += Torn(c, b);
                    } catch (const EDbEngineError& e) {
                        shown +=
                            "record " + std::to_string(serial) + ": " + std::to_string(e.ErrorCode) + "; ";
                    }
                }
                if (walked != c.GetRecordCount())
                    shown += "order " + std::to_string(order) + " walks " + std::to_string(walked) + " of " +
                             std::to_string(c.GetRecordCount()) + "; ";
                if (order == PrimaryIndex)
                    first = serials;
                else if (serials != first)
                    shown += "order " + std::to_string(order) + " holds other records; ";
            }
        } catch (const EDbEngineError& e) {
            shown += std::to_string(e.ErrorCode) + " " + e.Message + "; ";
        }
        for (const std::string& line : VerifyLog(table, true)) shown += "verify: " + line + "; ";
        return shown;
    }

    struct TTally {
        int Rounds = 0, Failed = 0, Kills = 0;
        // The letters of the workers whose work each one read.
        std::map<char, std::set<char>> Seen;
    };

    // One round on a table of its own: the workers of `roles` after the first run from one start
    // with the first writer of single edits; that writer is killed before a random change to a
    // file, and another takes its place, `writers` times; the others stop a few steps after the
    // last. Whether the round left nothing wrong goes to the tally.
    void Round(int round, const std::vector<int>& roles, int writers, std::mt19937& random, TTally& tally) {
        const std::string table = "R" + std::to_string(round);
        MakeTable(table);
        TPipes pipes;
        for (int* p : {pipes.Ready, pipes.Go, pipes.Stop, pipes.Report}) ASSERT_EQ(pipe(p), 0);
        void* shared =
            mmap(nullptr, sizeof(TMarks), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        pipes.Marks = new (shared) TMarks;
        TMarks& marks = *pipes.Marks;
        auto start = [&](int role, int writer, int killAt) {
            const uint32_t seed = random();
            return std::make_unique<platform::testsupport::TChildProcess>(
                [&pipes, table, role, writer, killAt, seed] {
                    TWorker worker(role, pipes, table, seed);
                    return worker.Run(writer, killAt);
                });
        };
        auto killPoint = [&] { return std::uniform_int_distribution<int>(1, KillSpan)(random); };
        std::string kills;
        std::vector<std::unique_ptr<platform::testsupport::TChildProcess>> others;
        int killAt = killPoint();
        marks.SingleRuns = 1;
        auto writer = start(roles[0], 0, killAt);
        for (size_t i = 1; i < roles.size(); ++i) others.push_back(start(roles[i], 0, 0));
        auto closeEnd = [](int& fd) {
            close(fd);
            fd = -1;
        };
        closeEnd(pipes.Ready[1]);
        closeEnd(pipes.Go[0]);
        closeEnd(pipes.Stop[0]);
        // Every worker has its cursor open before any begins.
        size_t ready = 0;
        for (char byte; ready < roles.size() && read(pipes.Ready[0], &byte, 1) == 1;) ++ready;
        closeEnd(pipes.Go[1]);
        std::string wrong;
        if (ready != roles.size()) wrong += "not every worker started; ";
        for (int w = 0;; ++w) {
            const int result = writer->Wait();
            marks.SingleRuns = 0;
            kills += std::to_string(killAt) + (result == -1 ? "" : "(not reached)") + " ";
            if (result != -1 && result != 0) wrong += "a writer of single edits failed; ";
            tally.Kills += result == -1 ? 1 : 0;
            if (w + 1 == writers) break;
            // The others meet what the kill left (each makes a whole step after it, or has ended)
            // before the next writer opens the table.
            std::vector<int32_t> before;
            for (size_t i = 1; i < roles.size(); ++i) before.push_back(marks.Steps[roles[i]].load());
            for (size_t i = 1; i < roles.size(); ++i)
                while (marks.Steps[roles[i]].load() <= before[i - 1] + 1 && marks.Ended[roles[i]].load() == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            killAt = killPoint();
            marks.SingleRuns = 1;
            writer = start(roles[0], w + 1, killAt);
        }
        closeEnd(pipes.Stop[1]);
        closeEnd(pipes.Report[1]);
        for (size_t i = 0; i < others.size(); ++i)
            if (const int result = others[i]->Wait(); result != 0)
                wrong += std::string("worker ") + Letter(roles[i + 1]) + " ended with " +
                         std::to_string(result) + "; ";
        std::string report;
        char chunk[512];
        for (ssize_t n; (n = read(pipes.Report[0], chunk, sizeof chunk)) > 0;)
            report.append(chunk, static_cast<size_t>(n));
        closeEnd(pipes.Report[0]);
        closeEnd(pipes.Ready[0]);
        for (size_t at = report.find(" saw "); at != std::string::npos; at = report.find(" saw ", at + 1))
            tally.Seen[report[at - 1]].insert(report[at + 5]);
        munmap(shared, sizeof(TMarks));
        wrong += CheckTable(table);
        ++tally.Rounds;
        tally.Failed += wrong.empty() ? 0 : 1;
        EXPECT_EQ(wrong, "") << "round " << round << ", writers killed before changes " << kills << "\n"
                             << report;
    }

    void RunRounds(const std::vector<int>& roles, int rounds, int writers, uint32_t seed) {
        std::mt19937 random(seed);
        TTally tally;
        for (int round = 0; round < rounds; ++round)
            ASSERT_NO_FATAL_FAILURE(Round(round, roles, writers, random, tally));
        RecordProperty("rounds", tally.Rounds);
        RecordProperty("failed", tally.Failed);
        RecordProperty("kills", tally.Kills);
        // The processes met: each read the work of another.
        for (int role : roles)
            EXPECT_FALSE(tally.Seen[Letter(role)].empty()) << Letter(role) << " saw no other's work";
        EXPECT_GT(tally.Kills, rounds * writers / 2);
    }
};

TEST_F(KilledEditAmongOthersTest, ThreeProcessesKeepNoHalfEditAndNoRecordTwice) {
    RunRounds({Single, Transactions, Walker}, 2 * Soak(), 6, 29001);
}

TEST_F(KilledEditAmongOthersTest, FourProcessesKeepNoHalfEditAndNoRecordTwice) {
    RunRounds({Single, Transactions, Walker, MoreTransactions}, 2 * Soak(), 6, 29101);
}

}  // namespace
}  // namespace dbengine
