// Processes that share one table and change it in transactions: each inserts records, changes
// fields, keys and memos of records any of them made, and deletes them, twenty edits a
// transaction, a quarter of the transactions rolled back. Another process's commit is never
// damage to the others: the only error an edit may meet is the record changed by another
// (8708), and the table verifies clean afterwards with every record whole. A writer killed in
// its commit leaves the others a table they read whole (its journal settled by whichever of them
// comes first) and go on writing; an open that comes during a commit waits for it.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/file/FileList.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/SharedRuns.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "framework/core/Seams.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using testsupport::ChildDatabase;
using testsupport::Field;
using testsupport::Say;
using testsupport::Index;

constexpr int EditsPerTransaction = 20;
constexpr int32_t FirstRecords = 60;

// Record text of a serial at a key version and a version: the name (the primary key) follows
// the key version, the memo both, so a record torn between two states shows.
std::string SharedNameOf(int32_t serial, int32_t keyVersion) {
    return "N" + std::to_string(serial) + "k" + std::to_string(keyVersion);
}

std::string SharedMemoOf(int32_t serial, int32_t version) {
    const size_t size =
        (static_cast<uint32_t>(serial) * 7919u + static_cast<uint32_t>(version) * 104729u) % 2400u;
    std::string memo;
    const std::string word = std::to_string(serial) + "/" + std::to_string(version) + ";";
    while (memo.size() < size) memo += word;
    memo.resize(size);
    return memo;
}

class SharedTransactionsTest : public testsupport::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 24), Field(2, "Serial", fldInteger),
                      Field(3, "KeyVersion", fldInteger), Field(4, "Version", fldInteger),
                      Field(5, "Notes", fldBlob, 0, fldstMemo)};
        def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("BySerial", {2}, true), Index("ByVersion", {4}, false)};
        CreateTableFrom("S", def);
        TDataCursor c(Database);
        c.SetTableName("S");
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        for (int32_t serial = 1; serial <= FirstRecords; ++serial) {
            c.ClearRecordBuffer(b.data());
            Fill(c, b, serial, 0, 0);
            c.InsertRecord(b.data(), false);
        }
    }

    static void PutInteger(TDataCursor& c, std::vector<uint8_t>& b, uint16_t field, int32_t value) {
        uint8_t v[4];
        PutInt32(v, value);
        c.PutField(field, b.data(), v, false, false);
    }
    static int32_t Integer(TDataCursor& c, const std::vector<uint8_t>& b, uint16_t field) {
        uint8_t v[8] = {};
        bool blank = false;
        c.GetField(field, b.data(), v, blank);
        return blank ? -1 : GetInt32(v);
    }

    static void Fill(TDataCursor& c, std::vector<uint8_t>& b, int32_t serial, int32_t keyVersion,
                     int32_t version) {
        uint8_t v[32] = {};
        const std::string name = SharedNameOf(serial, keyVersion);
        std::memcpy(v, name.data(), name.size());
        c.PutField(1, b.data(), v, false, false);
        PutInteger(c, b, 2, serial);
        PutInteger(c, b, 3, keyVersion);
        PutInteger(c, b, 4, version);
        PutSharedMemo(c, b, serial, version);
    }

    // The memo (field 5) of the record in b set to the one of that serial number and version.
    static void PutSharedMemo(TDataCursor& c, std::vector<uint8_t>& b, int32_t serial, int32_t version) {
        const std::string memo = SharedMemoOf(serial, version);
        int32_t size = 0;
        if (c.OpenBlob(5, b.data(), BlobOpenWrite, false, true, size) != 0)
            throw std::runtime_error("open memo");
        if (c.TruncateBlob(5, b.data(), 0, false) != 0) throw std::runtime_error("truncate memo");
        if (!memo.empty() && c.PutBlob(5, b.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                                       static_cast<int32_t>(memo.size()), false) != 0)
            throw std::runtime_error("put memo");
    }


    // Inside a worker's catch: says on fd the error it caught and what it was doing; 1. Other
    // than an engine's error or a standard exception goes on up.
    static int SayFailure(int fd, int worker, const std::string& doing) {
        try {
            throw;
        } catch (const EDbEngineError& e) {
            Say(fd, "worker " + std::to_string(worker) + ": " + std::to_string(e.ErrorCode) + " " +
                        e.Message + " (" + doing + ")");
        } catch (const std::exception& e) {
            Say(fd, "worker " + std::to_string(worker) + ": " + e.what() + " (" + doing + ")");
        }
        return 1;
    }

    // A worker's end: says on fd how many 8708 it met and how many records of the others it read;
    // 0 when it read one at least (it worked while another committed), else 1.
    static int SayMet(int fd, int worker, int changedByOthers, int othersRead) {
        Say(fd, "worker " + std::to_string(worker) + " met 8708 " + std::to_string(changedByOthers) +
                    " times and read " + std::to_string(othersRead) + " records of the others");
        return othersRead > 0 ? 0 : 1;
    }

    // A worker that has read no record another made goes on for at most this many transactions
    // more: the others are still committing, unless they went before it.
    static constexpr int MoreTransactionsToMeet = 200;

    // The start of the workers (see TWorkersStart).
    using TStart = testsupport::TWorkersStart;
    static inline thread_local const TStart* Start = nullptr;
    // In a worker, once its table is open: waits for the others (see TStart).
    static void WaitForTheOthers() {
        if (Start != nullptr) Start->Wait();
    }

    // Runs worker(w, fd) for w = 0 .. workers - 1, each in a process of its own, started together
    // once all have opened the table (WaitForTheOthers), each saying on fd what it met; every one
    // must end with 0. What they said is kept as the test's property "report".
    void RunWorkers(int workers, const std::function<int(int, int)>& worker) {
        testsupport::RunStartedWorkers(workers, [&](int w, int fd, const TStart& start) {
            Start = &start;
            return worker(w, fd);
        });
    }

    // Runs `transactions` transactions of EditsPerTransaction edits; says on fd each error other
    // than 8708 and, at the end, how many 8708 it met. 0 when no other error came.
    // `first`: the serials of the records the table started with (1 to first).
    static int Worker(int worker, int transactions, uint32_t seed, int fd, int32_t first = FirstRecords) {
        std::string doing = "opening";
        int changedByOthers = 0;
        // Records read that another worker inserted: its commits seen.
        int othersRead = 0;
        try {
            TDataDirectory* db = ChildDatabase();
            TDataCursor c(db);
            c.SetTableName("S");
            c.OpenCursor();
            c.SetIndexName("BySerial");
            WaitForTheOthers();
            std::mt19937 random(seed);
            std::vector<uint8_t> b(c.GetRecordSize()), key(c.GetRecordSize()), seen(c.GetRecordSize());
            int32_t next = 1000000 + worker * 100000;
            int32_t highest = first;
            auto another = [&](const std::vector<uint8_t>& record) {
                const int32_t serial = Integer(c, record, 2);
                if (serial >= 1000000 && (serial - 1000000) / 100000 != worker) ++othersRead;
            };
            // Positions the cursor on the record with that serial or the next one (by versions:
            // on the first record of a version the serial picks); false at the end. The index
            // the transaction searches and walks: the serials', the names' (the primary index,
            // whose keys the edits change), or the versions' (whose keys repeat, and change with
            // every edit of a record).
            enum class TOrder { Serials, Names, Versions } order = TOrder::Serials;
            auto findNear = [&](int32_t serial) {
                c.ClearRecordBuffer(key.data());
                if (order == TOrder::Names) {
                    uint8_t v[32] = {};
                    const std::string name = "N" + std::to_string(serial) + "k";
                    std::memcpy(v, name.data(), name.size());
                    c.PutField(1, key.data(), v, false, false);
                } else if (order == TOrder::Versions) {
                    PutInteger(c, key, 4, serial % 6);
                } else {
                    PutInteger(c, key, 2, serial);
                }
                c.FindKey(false, key.data(), 1, true, 0, b.data());
                if (c.GetCurrentRecord(b.data(), false) != 0) return false;
                another(b);
                return true;
            };
            // On the record with that serial (or the next one) whatever the order: the versions'
            // index is left for the serials' and taken again, the cursor on the record found.
            auto findSerial = [&](int32_t serial) {
                const TOrder was = order;
                if (was == TOrder::Versions) {
                    c.SetIndexName("BySerial");
                    order = TOrder::Serials;
                }
                const bool found = findNear(serial);
                if (was == TOrder::Versions) {
                    c.SetIndexName("ByVersion");
                    order = was;
                }
                return found;
            };
            auto randomSerial = [&] {
                // Serials of the first records and of every worker's inserts.
                const int pick = std::uniform_int_distribution<int>(0, 3)(random);
                if (pick == 0) return std::uniform_int_distribution<int32_t>(1, first)(random);
                const int other = std::uniform_int_distribution<int>(0, 3)(random);
                return 1000000 + other * 100000 + std::uniform_int_distribution<int32_t>(0, highest)(random);
            };
            for (int t = 0;
                 t < transactions || (othersRead == 0 && t < transactions + MoreTransactionsToMeet); ++t) {
                order = static_cast<TOrder>(t % 3);
                if (order == TOrder::Names)
                    c.SetIndexNumber(PrimaryIndex);
                else
                    c.SetIndexName(order == TOrder::Versions ? "ByVersion" : "BySerial");
                // A record read before the transaction, edited in it: another's commit may have
                // changed it meanwhile.
                doing = "reading before the transaction";
                bool stale = false;
                try {
                    stale = findNear(randomSerial());
                    if (stale) seen = b;
                    // A few records from there on, memos and all, as another process commits (a
                    // memo whose record changed meanwhile is the record changed, 8708).
                    for (int k = 0; k < 8 && c.GetNextRecord(b.data()) == 0; ++k) {
                        another(b);
                        const int32_t serial = Integer(c, b, 2);
                        if (TextOf(c, 1, b.data()) != SharedNameOf(serial, Integer(c, b, 3)) ||
                            ReadMemo(c, 5, b.data()) != SharedMemoOf(serial, Integer(c, b, 4)))
                            throw std::runtime_error("record " + std::to_string(serial) + " read torn");
                    }
                } catch (const EDbEngineError& e) {
                    if (e.ErrorCode != DBE_KEYORRECDELETED) throw;
                    ++changedByOthers;
                }
                db->StartTransaction(false);
                for (int e = 0; e < EditsPerTransaction; ++e) {
                    const int op = std::uniform_int_distribution<int>(0, 9)(random);
                    try {
                        if (e == 0 && stale) {
                            doing = "editing a record read before the transaction";
                            if (!findSerial(Integer(c, seen, 2)) || Integer(c, b, 2) != Integer(c, seen, 2)) {
                                ++changedByOthers;  // deleted meanwhile
                                continue;
                            }
                            if (c.GetCurrentRecord(seen.data(), true) != 0)
                                throw std::runtime_error("no record");
                            b = seen;
                            Fill(c, b, Integer(c, b, 2), Integer(c, b, 3), Integer(c, b, 4) + 1);
                            c.ModifyRecord(b.data(), true, false);
                            continue;
                        }
                        if (op < 3) {
                            doing = "inserting";
                            const int32_t serial = next++;
                            highest = std::max(highest, serial - 1000 - worker * 100000);
                            c.ClearRecordBuffer(b.data());
                            Fill(c, b, serial, 0, 0);
                            c.InsertRecord(b.data(), false);
                            continue;
                        }
                        if (op % 2 == 0) {
                            // On from where the cursor stands (since before others' commits, at
                            // the transaction's first edit), or from the start at the end.
                            doing = "moving on";
                            if (c.GetNextRecord(b.data()) != 0) {
                                c.SetToBegin();
                                if (c.GetNextRecord(b.data()) != 0) continue;
                            }
                        } else {
                            doing = "finding";
                            if (!findNear(randomSerial())) continue;
                        }
                        if (c.GetCurrentRecord(b.data(), true) != 0) throw std::runtime_error("no record");
                        const int32_t serial = Integer(c, b, 2);
                        if (op < 6) {
                            doing = "modifying " + std::to_string(serial);
                            Fill(c, b, serial, Integer(c, b, 3), Integer(c, b, 4) + 1);
                            c.ModifyRecord(b.data(), true, false);
                        } else if (op < 8) {
                            doing = "changing the key of " + std::to_string(serial);
                            Fill(c, b, serial, Integer(c, b, 3) + 1, Integer(c, b, 4) + 1);
                            c.ModifyRecord(b.data(), true, false);
                        } else {
                            doing = "deleting " + std::to_string(serial);
                            c.DeleteRecord(b.data(), false);
                        }
                    } catch (const EDbEngineError& e) {
                        if (e.ErrorCode != DBE_KEYORRECDELETED) throw;
                        ++changedByOthers;
                    }
                }
                if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
                    doing = "rolling back";
                    db->Rollback(false);
                } else {
                    doing = "committing";
                    db->Commit(true, false, false);
                }
            }
            c.CloseCursor(false);
        } catch (...) {
            return SayFailure(fd, worker, doing);
        }
        return SayMet(fd, worker, changedByOthers, othersRead);
    }

    // The records walked in each order, every one whole; a difference between the orders or
    // a record not whole goes to `shown`.
    int32_t CheckRecords(std::string& shown) {
        TDataCursor c(Database);
        c.SetTableName("S");
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        std::vector<int32_t> counts;
        for (uint8_t order : {PrimaryIndex, uint8_t{1}, NaturalOrderIndex}) {
            c.SetIndexNumber(order);
            c.SetToBegin();
            int32_t n = 0;
            while (c.GetNextRecord(b.data()) == 0) {
                ++n;
                const int32_t serial = Integer(c, b, 2);
                const int32_t keyVersion = Integer(c, b, 3);
                const int32_t version = Integer(c, b, 4);
                if (TextOf(c, 1, b.data()) != SharedNameOf(serial, keyVersion) ||
                    ReadMemo(c, 5, b.data()) != SharedMemoOf(serial, version))
                    shown += "record " + std::to_string(serial) + " not whole; ";
            }
            counts.push_back(n);
        }
        if (counts[0] != counts[1] || counts[1] != counts[2] || counts[0] != c.GetRecordCount())
            shown += "the orders walk " + std::to_string(counts[0]) + ", " + std::to_string(counts[1]) +
                     " and " + std::to_string(counts[2]) + " records; ";
        return counts[0];
    }

    void Run(int workers, int transactions, uint32_t seed, int32_t first = FirstRecords) {
        ASSERT_NO_FATAL_FAILURE(RunWorkers(workers, [&](int w, int fd) {
            return Worker(w, transactions, seed + static_cast<uint32_t>(w), fd, first);
        }));
        std::string shown;
        const int32_t count = CheckRecords(shown);
        EXPECT_EQ(shown, "");
        EXPECT_GT(count, 0);
        EXPECT_EQ(VerifyLog("S", true), std::vector<std::string>{});
    }
};

// A writer process runs a transaction on the shared table and is killed before the n-th change
// its interval commit makes to the files, for every n, while this process holds the table open
// with its caches full. Its next read goes on with the table as the commit left it (before or
// after, never torn), and its own transaction, which edits a record the writer changed, meets
// at most 8708 and commits once it has read the record again.
class KilledCommitTest : public SharedTransactionsTest {
protected:
    static bool ChangesFiles(platform::TFileOperation op) {
        using Op = platform::TFileOperation;
        return op == Op::Write || op == Op::SetEndOfFile || op == Op::Rename || op == Op::Delete ||
               op == Op::Flush;
    }

    // The serials of the table in their order.
    static std::vector<int32_t> Serials(TDataCursor& c) {
        std::vector<int32_t> serials;
        std::vector<uint8_t> b(c.GetRecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(b.data()) == 0) serials.push_back(Integer(c, b, 2));
        return serials;
    }

    // The serial the round's writer modifies first (and the reader edits after it).
    static int32_t Shared(const std::vector<int32_t>& serials, int round) {
        return serials[static_cast<size_t>(round * 7) % serials.size()];
    }

    // Edits twelve records of the table and inserts three, in a transaction, then commits with
    // the transaction going on, killed before the commit's killAt-th change of a file. 0 when the
    // commit went through.
    static int Writer(int round, int killAt, int fd) {
        std::string doing = "opening";
        try {
            TDataDirectory* db = ChildDatabase();
            TDataCursor c(db);
            c.SetTableName("S");
            c.OpenCursor();
            c.SetIndexName("BySerial");
            std::vector<uint8_t> b(c.GetRecordSize()), key(c.GetRecordSize());
            const std::vector<int32_t> serials = Serials(c);
            db->StartTransaction(false);
            std::set<int32_t> edited;
            for (int i = 0; i < 12; ++i) {
                const int32_t serial =
                    i == 0 ? Shared(serials, round)
                           : serials[static_cast<size_t>(round * 7 + i * 13) % serials.size()];
                if (!edited.insert(serial).second) continue;
                doing = "editing " + std::to_string(serial);
                c.ClearRecordBuffer(key.data());
                PutInteger(c, key, 2, serial);
                if (!c.FindKey(false, key.data(), 1, false, 0, b.data()))
                    throw std::runtime_error("not found");
                if (c.GetCurrentRecord(b.data(), true) != 0) throw std::runtime_error("no record");
                if (i % 6 == 5) {
                    c.DeleteRecord(b.data(), false);
                    continue;
                }
                Fill(c, b, serial, Integer(c, b, 3) + (i % 4 == 1 ? 1 : 0), Integer(c, b, 4) + 1);
                c.ModifyRecord(b.data(), true, false);
            }
            for (int j = 0; j < 3; ++j) {
                doing = "inserting";
                c.ClearRecordBuffer(b.data());
                Fill(c, b, 500000 + round * 10 + j, 0, round);
                c.InsertRecord(b.data(), false);
            }
            doing = "committing";
            int seen = 0;
            platform::SetFileFaultHook(
                [&seen, killAt](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                    if (ChangesFiles(op) && ++seen == killAt) kill(getpid(), SIGKILL);
                    return platform::TFileFault{};
                });
            db->Commit(false, false, false);
            platform::SetFileFaultHook({});
        } catch (const EDbEngineError& e) {
            Say(fd, "writer: " + std::to_string(e.ErrorCode) + " " + e.Message + " (" + doing + ")");
            return 1;
        } catch (const std::exception& e) {
            Say(fd, std::string("writer: ") + e.what() + " (" + doing + ")");
            return 1;
        }
        return 0;
    }

    // Every record walked in the index on serials, each whole; what is wrong goes to `shown`.
    // In a child process: the table opened as another process opens it and walked by serial;
    // 0 when it reads whole, 1 when not, 2 when the open is refused, 3 on another engine error.
    static int OpenAndReadWhole() {
        try {
            TDataCursor other(ChildDatabase());
            other.SetTableName("S");
            other.OpenCursor();
            other.SetIndexName("BySerial");
            std::string wrong;
            ReadAll(other, wrong);
            return wrong.empty() ? 0 : 1;
        } catch (const EDbEngineError& e) {
            return e.ErrorCode == DBE_OSEACCES ? 2 : 3;
        }
    }

    static void ReadAll(TDataCursor& c, std::string& shown) {
        std::vector<uint8_t> b(c.GetRecordSize());
        c.SetToBegin();
        int32_t n = 0;
        TEngineErrorCode code;
        while ((code = c.GetNextRecord(b.data())) == 0) {
            ++n;
            const int32_t serial = Integer(c, b, 2);
            if (TextOf(c, 1, b.data()) != SharedNameOf(serial, Integer(c, b, 3)) ||
                ReadMemo(c, 5, b.data()) != SharedMemoOf(serial, Integer(c, b, 4)))
                shown += "record " + std::to_string(serial) + " not whole; ";
        }
        if (code != DBE_EOF) shown += "the walk ended with " + std::to_string(code) + "; ";
        if (n != c.GetRecordCount())
            shown += std::to_string(n) + " records walked of " + std::to_string(c.GetRecordCount()) + "; ";
    }
};

TEST_F(KilledCommitTest, AReaderOfATableWhoseWriterIsKilledInACommitReadsItWholeAndCommitsItsOwnEdit) {
    bool finished = false;
    int playedForward = 0, keptBefore = 0;
    for (int n = 1; n <= 150 && !finished; ++n) {
        SCOPED_TRACE("writer killed before change " + std::to_string(n));
        TDataCursor c(Database);
        c.SetTableName("S");
        c.OpenCursor();
        c.SetIndexName("BySerial");
        std::vector<uint8_t> b(c.GetRecordSize()), seen(c.GetRecordSize()), key(c.GetRecordSize());
        std::string shown;
        ReadAll(c, shown);
        ASSERT_EQ(shown, "");
        const int32_t shared = Shared(Serials(c), n);
        c.ClearRecordBuffer(key.data());
        PutInteger(c, key, 2, shared);
        ASSERT_TRUE(c.FindKey(false, key.data(), 1, false, 0, seen.data()));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        int status = 0;
        {
            platform::testsupport::TChildProcess writer([&] {
                close(fds[0]);
                return Writer(n, n, fds[1]);
            });
            close(fds[1]);
            status = writer.Wait();
        }
        std::string report;
        char chunk[512];
        ssize_t got;
        while ((got = read(fds[0], chunk, sizeof chunk)) > 0) report.append(chunk, static_cast<size_t>(got));
        close(fds[0]);
        ASSERT_TRUE(status == -1 || status == 0) << report;
        finished = status == 0;
        // A process that opens the table now, while this one holds it open, reads it whole too:
        // in odd rounds it comes first (and finds the writer's journal), in even ones after this
        // process's walk.
        auto look = [] {
            return platform::testsupport::RunInChildProcess([] { return OpenAndReadWhole(); });
        };
        if (n % 2 == 1) {
            EXPECT_EQ(look(), 0) << "another process's open and walk (2: 11013)";
        }
        // The reader's next operation: a walk, every fourth round under the table's read lock
        // as a statement holds it.
        try {
            const bool statement = n % 4 == 0;
            if (statement) c.LockTableForRead();
            ReadAll(c, shown);
            if (statement) c.UnlockTableForRead();
        } catch (const EDbEngineError& e) {
            shown += "error " + std::to_string(e.ErrorCode) + " " + e.Message;
        }
        EXPECT_EQ(shown, "") << "the reader's walk";
        if (n % 2 == 0) {
            EXPECT_EQ(look(), 0) << "another process's open and walk (2: 11013)";
        }
        // Its own edit of the record the writer changed first, in a transaction.
        try {
            Database->StartTransaction(false);
            c.ClearRecordBuffer(key.data());
            PutInteger(c, key, 2, shared);
            ASSERT_TRUE(c.FindKey(false, key.data(), 1, false, 0, b.data()));
            try {
                c.GetCurrentRecord(seen.data(), true);
                ++keptBefore;
            } catch (const EDbEngineError& e) {
                ASSERT_EQ(e.ErrorCode, DBE_KEYORRECDELETED) << e.Message;
                ++playedForward;
                // Read again, then edited.
                ASSERT_EQ(c.GetCurrentRecord(b.data(), true), 0);
                seen = b;
            }
            Fill(c, seen, shared, Integer(c, seen, 3), Integer(c, seen, 4) + 100);
            c.ModifyRecord(seen.data(), true, false);
            c.ClearRecordBuffer(b.data());
            Fill(c, b, 900000 + n, 0, 0);
            c.InsertRecord(b.data(), false);
            Database->Commit(true, false, false);
        } catch (const EDbEngineError& e) {
            ADD_FAILURE() << "the reader's transaction: " << e.ErrorCode << " " << e.Message;
            Database->Rollback(false);
        }
        c.CloseCursor(false);
        // Every third round, and the last (the walks above look at every record each round).
        if (n % 3 == 0 || finished) {
            EXPECT_EQ(VerifyLog("S", true), std::vector<std::string>{});
        }
        if (HasFailure()) return;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(playedForward, 0);
    EXPECT_GT(keptBefore, 0);
}

// A process that opens the table while another's commit is under way (its journal held and
// holding something, past the moment an open used to wait for) waits for the commit as a writer
// does, and reads the table as the commit left it: no 11013.
TEST_F(KilledCommitTest, AnOpenDuringAnotherProcesssCommitWaitsForItAndReadsTheTableWhole) {
    int toParent[2], toWriter[2], fromOpener[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toWriter), 0);
    ASSERT_EQ(pipe(fromOpener), 0);
    auto tell = [](int fd) {
        const char byte = 1;
        return write(fd, &byte, 1) == 1;
    };
    auto hear = [](int fd) {
        char byte = 0;
        return read(fd, &byte, 1) == 1;
    };
    platform::testsupport::TChildProcess writer([&] {
        close(toParent[0]);
        close(toWriter[1]);
        close(fromOpener[0]);
        close(fromOpener[1]);
        try {
            TDataDirectory* db = ChildDatabase();
            TDataCursor c(db);
            c.SetTableName("S");
            c.OpenCursor();
            c.SetIndexName("BySerial");
            std::vector<uint8_t> b(c.GetRecordSize()), key(c.GetRecordSize());
            db->StartTransaction(false);
            for (int32_t serial = 1; serial <= 10; ++serial) {
                c.ClearRecordBuffer(key.data());
                PutInteger(c, key, 2, serial);
                if (!c.FindKey(false, key.data(), 1, false, 0, b.data())) return 3;
                if (c.GetCurrentRecord(b.data(), true) != 0) return 3;
                Fill(c, b, serial, Integer(c, b, 3) + 1, Integer(c, b, 4) + 1);
                c.ModifyRecord(b.data(), true, false);
            }
            // Paused at the commit's first write in place (the data header's, after the journal)
            // until the parent says.
            bool paused = false;
            platform::SetFileFaultHook([&](platform::TFileOperation op, const std::string& path, int64_t at,
                                           uint32_t) {
                if (!paused && op == platform::TFileOperation::Write && at == 0 && path.ends_with("S.DAT")) {
                    paused = true;
                    if (!tell(toParent[1]) || !hear(toWriter[0])) _exit(4);
                }
                return platform::TFileFault{};
            });
            db->Commit(true, false, false);
            platform::SetFileFaultHook({});
            return paused ? 0 : 5;
        } catch (...) {
            return 1;
        }
    });
    close(toParent[1]);
    close(toWriter[0]);
    ASSERT_TRUE(hear(toParent[0])) << "the writer did not reach its commit";
    platform::testsupport::TChildProcess opener([&] {
        close(fromOpener[0]);
        close(toWriter[1]);
        // Says when it begins to wait for the write ranges the commit holds.
        bool told = false;
        platform::SetFileFaultHook(
            [&](platform::TFileOperation op, const std::string& path, int64_t at, uint32_t count) {
                if (!told && op == platform::TFileOperation::Lock && path.ends_with("S.IDX") &&
                    at == TIndexFile::WriteLockOffset && count == TIndexFile::WriteLockLength) {
                    told = true;
                    tell(fromOpener[1]);
                }
                return platform::TFileFault{};
            });
        return OpenAndReadWhole();
    });
    close(fromOpener[1]);
    // The opener waits for the commit (or, failing, ends: the pipe closes).
    hear(fromOpener[0]);
    EXPECT_TRUE(tell(toWriter[1]));
    EXPECT_EQ(opener.Wait(), 0) << "the open during the commit (2: 11013)";
    EXPECT_EQ(writer.Wait(), 0);
    for (int fd : {toParent[0], toWriter[1], fromOpener[0]}) close(fd);
    std::string shown;
    CheckRecords(shown);
    EXPECT_EQ(shown, "");
}

// Processes growing a table from empty with long keys (a few dozen a page), so that their
// transactions split and merge index pages: a transaction inserts thirty to fifty records, or
// deletes as many from where its cursor stood since its last transaction, or changes the keys
// of thirty; every fourth, one of inserts, is rolled back with the process's walker standing
// on the record it inserted last. The walker, a second cursor of each process, walks the index
// on tags from a position it holds across every commit and rollback, memos and all. No error
// but 8708.
class GrowingTableTest : public SharedTransactionsTest {
protected:
    static constexpr int GrowingKeySize = 100;

    static std::string PaddedKey(uint32_t hash, int32_t serial, int32_t version) {
        std::string key = std::to_string(hash % 1000003u) + "-" + std::to_string(serial) + "-" +
                          std::to_string(version) + "-";
        key.resize(GrowingKeySize, 'x');
        return key;
    }
    static std::string GrowingNameOf(int32_t serial, int32_t keyVersion) {
        return PaddedKey(
            static_cast<uint32_t>(serial) * 2654435761u + static_cast<uint32_t>(keyVersion) * 40503u, serial,
            keyVersion);
    }
    static std::string GrowingTagOf(int32_t serial, int32_t version) {
        return PaddedKey(static_cast<uint32_t>(version) * 97u + static_cast<uint32_t>(serial % 50), serial,
                         version);
    }

    void MakeGrowingTable() {
        TTableDefinition def;
        def.Fields = {
            Field(1, "Name", fldString, GrowingKeySize), Field(2, "Serial", fldInteger),
            Field(3, "KeyVersion", fldInteger),          Field(4, "Version", fldInteger),
            Field(5, "Notes", fldBlob, 0, fldstMemo),    Field(6, "Tag", fldString, GrowingKeySize)};
        def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("BySerial", {2}, true), Index("ByTag", {6}, false)};
        CreateTableFrom("G", def);
    }

    static void PutText(TDataCursor& c, std::vector<uint8_t>& b, uint16_t field, const std::string& text) {
        std::vector<uint8_t> v(text.size() + 1, 0);
        std::memcpy(v.data(), text.data(), text.size());
        c.PutField(field, b.data(), v.data(), false, false);
    }

    static void FillGrowing(TDataCursor& c, std::vector<uint8_t>& b, int32_t serial, int32_t keyVersion,
                            int32_t version) {
        PutText(c, b, 1, GrowingNameOf(serial, keyVersion));
        PutInteger(c, b, 2, serial);
        PutInteger(c, b, 3, keyVersion);
        PutInteger(c, b, 4, version);
        PutText(c, b, 6, GrowingTagOf(serial, version));
        PutSharedMemo(c, b, serial, version);
    }

    static std::string LongText(TDataCursor& c, const std::vector<uint8_t>& b, uint16_t field) {
        char v[GrowingKeySize + 8] = {};
        bool blank = false;
        c.GetField(field, b.data(), reinterpret_cast<uint8_t*>(v), blank);
        return std::string(v, strnlen(v, sizeof v));
    }

    static std::string Torn(TDataCursor& c, std::vector<uint8_t>& b) {
        const int32_t serial = Integer(c, b, 2);
        if (LongText(c, b, 1) != GrowingNameOf(serial, Integer(c, b, 3)) ||
            LongText(c, b, 6) != GrowingTagOf(serial, Integer(c, b, 4)) ||
            ReadMemo(c, 5, b.data()) != SharedMemoOf(serial, Integer(c, b, 4)))
            return "record " + std::to_string(serial) + " read torn";
        return "";
    }

    static int GrowingWorker(int worker, int transactions, uint32_t seed, int fd) {
        std::string doing = "opening";
        int changedByOthers = 0;
        // Records read that another worker inserted: its commits seen.
        int othersRead = 0;
        try {
            TDataDirectory* db = ChildDatabase();
            TDataCursor c(db), walker(db);
            c.SetTableName("G");
            c.OpenCursor();
            walker.SetTableName("G");
            walker.OpenCursor();
            walker.SetIndexName("ByTag");
            WaitForTheOthers();
            std::mt19937 random(seed);
            std::vector<uint8_t> b(c.GetRecordSize()), w(c.GetRecordSize());
            int32_t next = 1 + worker * 1000000;
            // The walker goes on from where it stands, round the table's end to its start.
            auto walk = [&](int steps) {
                for (int k = 0; k < steps; ++k) {
                    doing = "walking";
                    try {
                        if (walker.GetNextRecord(w.data()) != 0) {
                            walker.SetToBegin();
                            continue;
                        }
                        const std::string torn = Torn(walker, w);
                        if (!torn.empty()) throw std::runtime_error(torn);
                        if ((Integer(walker, w, 2) - 1) / 1000000 != worker) ++othersRead;
                    } catch (const EDbEngineError& e) {
                        if (e.ErrorCode != DBE_KEYORRECDELETED) throw;
                        ++changedByOthers;
                    }
                }
            };
            // The record after the cursor's position, from the start at the end; false when none.
            auto onward = [&] {
                if (c.GetNextRecord(b.data()) == 0) return true;
                c.SetToBegin();
                return c.GetNextRecord(b.data()) == 0;
            };
            for (int t = 0;
                 t < transactions || (othersRead == 0 && t < transactions + MoreTransactionsToMeet); ++t) {
                walk(6);
                // Inserts, deletes, inserts, key changes; the second inserts of each four rolled back.
                const int kind = t % 4 == 1 ? 1 : t % 4 == 3 ? 2 : 0;
                db->StartTransaction(false);
                const int edits = kind == 2 ? 30 : std::uniform_int_distribution<int>(30, 50)(random);
                for (int e = 0; e < edits; ++e) {
                    try {
                        if (kind == 0) {
                            doing = "inserting";
                            c.ClearRecordBuffer(b.data());
                            FillGrowing(c, b, next++, 0, 0);
                            c.InsertRecord(b.data(), false);
                        } else {
                            doing = "moving on";
                            if (!onward()) break;
                            if (c.GetCurrentRecord(b.data(), true) != 0)
                                throw std::runtime_error("no record");
                            const int32_t serial = Integer(c, b, 2);
                            if (kind == 1 && (e % 4 != 3)) {
                                doing = "deleting " + std::to_string(serial);
                                c.DeleteRecord(b.data(), false);
                            } else {
                                doing = "changing the key of " + std::to_string(serial);
                                FillGrowing(c, b, serial, Integer(c, b, 3) + 1, Integer(c, b, 4) + 1);
                                c.ModifyRecord(b.data(), true, false);
                            }
                        }
                    } catch (const EDbEngineError& e) {
                        if (e.ErrorCode != DBE_KEYORRECDELETED) throw;
                        ++changedByOthers;
                    }
                    if (e % 10 == 9) walk(2);
                }
                if (kind == 0) {
                    // The walker goes to the record inserted last and on from it, as a grid
                    // shows a record just posted.
                    doing = "finding the record inserted last";
                    walker.ClearRecordBuffer(w.data());
                    PutText(walker, w, 6, GrowingTagOf(next - 1, 0));
                    walker.FindKey(false, w.data(), 1, true, 0, w.data());
                    walk(1);
                }
                if (t % 4 == 2) {
                    doing = "rolling back";
                    db->Rollback(false);
                } else {
                    doing = "committing";
                    db->Commit(true, false, false);
                }
                // The next transaction's index: the names' or the tags'; the cursor keeps its record.
                doing = "changing the index";
                if (t % 2 == 0)
                    c.SetIndexName("ByTag");
                else
                    c.SetIndexNumber(PrimaryIndex);
            }
            c.CloseCursor(false);
            walker.CloseCursor(false);
        } catch (...) {
            return SayFailure(fd, worker, doing);
        }
        return SayMet(fd, worker, changedByOthers, othersRead);
    }

    void RunGrowing(int workers, int transactions, uint32_t seed) {
        MakeGrowingTable();
        ASSERT_NO_FATAL_FAILURE(RunWorkers(workers, [&](int w, int fd) {
            return GrowingWorker(w, transactions, seed + static_cast<uint32_t>(w), fd);
        }));
        testsupport::ExpectEveryOrderWhole(Database, "G", {PrimaryIndex, uint8_t{1}, uint8_t{2}, NaturalOrderIndex},
                                           Torn);
        EXPECT_EQ(VerifyLog("G", true), std::vector<std::string>{});
    }
};

// A cursor standing on a leaf that a transaction of its process split off, when the transaction
// is rolled back, stands on a page the index no longer has: it goes on from its record (or the
// one after it, when its record was one of the rolled-back inserts) in each of its orders; the
// memo of the record it read last, as the caller's copy holds it, is the record's, or 8708 when
// the record went with the rollback.
TEST_F(GrowingTableTest, ACursorOnALeafOfARolledBackSplitGoesOnFromItsRecord) {
    MakeGrowingTable();
    TDataCursor c(Database), walker(Database);
    c.SetTableName("G");
    c.OpenCursor();
    walker.SetTableName("G");
    walker.OpenCursor();
    std::vector<uint8_t> b(c.GetRecordSize()), w(c.GetRecordSize());
    constexpr int32_t Kept = 40;
    for (int32_t serial = 1; serial <= Kept; ++serial) {
        c.ClearRecordBuffer(b.data());
        FillGrowing(c, b, serial, 0, 0);
        c.InsertRecord(b.data(), false);
    }
    for (uint8_t order : {PrimaryIndex, uint8_t{2}}) {
        walker.SetIndexNumber(order);
        for (int place = 1; place <= 8; ++place) {
            SCOPED_TRACE("index " + std::to_string(order) + ", place " + std::to_string(place));
            Database->StartTransaction(false);
            for (int32_t serial = 1000; serial < 1160; ++serial) {
                c.ClearRecordBuffer(b.data());
                FillGrowing(c, b, serial, 0, 0);
                c.InsertRecord(b.data(), false);
            }
            // The serials in the index's order with the transaction's inserts: the walker stops
            // after the first `steps`, and goes on, after the rollback, through the kept ones after them.
            std::vector<int32_t> all;
            c.SetIndexNumber(order);
            c.SetToBegin();
            while (c.GetNextRecord(b.data()) == 0) all.push_back(Integer(c, b, 2));
            ASSERT_EQ(all.size(), static_cast<size_t>(Kept + 160));
            const int32_t steps = place * (Kept + 160) / 9;
            std::vector<int32_t> expected;
            for (size_t k = static_cast<size_t>(steps); k < all.size(); ++k)
                if (all[k] <= Kept) expected.push_back(all[k]);
            walker.SetToBegin();
            for (int32_t step = 0; step < steps; ++step) {
                ASSERT_EQ(walker.GetNextRecord(w.data()), 0);
                ASSERT_EQ(Integer(walker, w, 2), all[static_cast<size_t>(step)]);
            }
            Database->Rollback(false);
            std::string shown;
            // The memo of the record the cursor read last, as the caller's copy holds it: the
            // record's memo, or 8708 when the rollback took the record away.
            try {
                std::vector<uint8_t> old = w;
                if (ReadMemo(walker, 5, old.data()) != SharedMemoOf(Integer(walker, old, 2), 0))
                    shown += "the memo of the record read last differs; ";
            } catch (const EDbEngineError& e) {
                if (e.ErrorCode != DBE_KEYORRECDELETED)
                    shown += "the memo of the record read last: " + std::to_string(e.ErrorCode) + "; ";
            }
            std::vector<int32_t> walked;
            try {
                TEngineErrorCode code;
                while ((code = walker.GetNextRecord(w.data())) == 0) {
                    walked.push_back(Integer(walker, w, 2));
                    shown += Torn(walker, w);
                    if (Integer(walker, w, 2) > Kept) shown += "a rolled-back record read; ";
                }
                if (code != DBE_EOF) shown += "the walk ended with " + std::to_string(code);
            } catch (const EDbEngineError& e) {
                shown += std::to_string(e.ErrorCode) + " " + e.Message;
            }
            EXPECT_EQ(shown, "");
            EXPECT_EQ(walked, expected);
        }
    }
    c.CloseCursor(false);
    walker.CloseCursor(false);
    EXPECT_EQ(VerifyLog("G", true), std::vector<std::string>{});
}

TEST_F(GrowingTableTest, TwoProcessesSplittingAndMergingIndexPagesMeetNoErrorButTheRecordChanged) {
    RunGrowing(2, 60, 7201);
}

TEST_F(GrowingTableTest, FourProcessesSplittingAndMergingIndexPagesMeetNoErrorButTheRecordChanged) {
    RunGrowing(4, 30, 7301);
}

TEST_F(SharedTransactionsTest, TwoProcessesChangingEachOthersRecordsMeetNoErrorButTheRecordChanged) {
    Run(2, 40, 7001);
}

TEST_F(SharedTransactionsTest, FourProcessesChangingEachOthersRecordsMeetNoErrorButTheRecordChanged) {
    Run(4, 20, 7101);
}

// The same on a table of 2,000 records, with a fresh seed each round (the seed of a failing round
// is in its trace): two rounds, times the number KORVANE_ENGINE_SOAK gives (a soak runs a few
// hundred).
TEST_F(SharedTransactionsTest, FourProcessesOnALargerTableMeetNoDamageOverManySeeds) {
    constexpr int32_t First = 2000;
    {
        TDataCursor c(Database);
        c.SetTableName("S");
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        Database->StartTransaction(false);
        for (int32_t serial = FirstRecords + 1; serial <= First; ++serial) {
            c.ClearRecordBuffer(b.data());
            Fill(c, b, serial, 0, 0);
            c.InsertRecord(b.data(), false);
        }
        Database->Commit(true, false, false);
        c.CloseCursor(false);
    }
    const std::filesystem::path folder = Root.Path();
    const std::filesystem::path keep = folder / "start";
    std::filesystem::create_directories(keep);
    for (const char* ext : {".DAT", ".IDX", ".BLB"})
        std::filesystem::copy_file(folder / (std::string("S") + ext), keep / (std::string("S") + ext));
    int rounds = 2;
    if (const char* soak = std::getenv("KORVANE_ENGINE_SOAK")) rounds *= std::max(1, std::atoi(soak));
    const uint32_t base = std::random_device{}();
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        const uint32_t seed = base + static_cast<uint32_t>(round) * 16;
        SCOPED_TRACE("seed " + std::to_string(seed));
        if (round > 0)
            for (const char* ext : {".DAT", ".IDX", ".BLB"})
                std::filesystem::copy_file(keep / (std::string("S") + ext), folder / (std::string("S") + ext),
                                           std::filesystem::copy_options::overwrite_existing);
        Run(4, 20, seed, First);
    }
    RecordProperty("rounds", rounds);
}

}  // namespace
}  // namespace dbengine
