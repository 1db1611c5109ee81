// Four processes sharing a table shaped as a catalog's file entries: a case-blind primary key of
// three text parts and a case-blind secondary key of the same parts in another order, both with
// fully compressed leaves (searched, changed and split in their stored form), a unique serial
// key, and a memo. Each process owns records of its own and changes everybody's in transactions
// of twenty edits (inserts with memos, modifies that keep or change the keys, deletes), a quarter
// rolled back, while a second cursor of each walks the table from a place it keeps across every
// commit. Another process's commit is never damage: the only error an edit may meet is the record
// changed by another (8708); afterwards every order walks the same records, each whole, and the
// table verifies clean.
//
// Each round runs on a fresh seed, printed (KORVANE_ENGINE_SOAK_SEED gives the first one, so that
// a failing round can be run again); KORVANE_ENGINE_SOAK multiplies the rounds.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/file/FileList.h"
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

constexpr int EntriesEditsPerTransaction = 20;
constexpr int EntriesFileNameSize = 48;
constexpr int EntriesVolumeSize = 11;
constexpr int EntriesFolderSize = 60;
// The serials of worker w's records lie from EntriesSerialBase(w) on.
constexpr int32_t EntriesSerialSpan = 1000000;
int32_t EntriesSerialBase(int worker) { return 1 + worker * EntriesSerialSpan; }

// Letters of a text in upper or lower case as the bits of `pattern` say (round and round): the
// case-blind keys of records whose texts differ only so are equal.
std::string EntriesMixedCase(std::string text, uint32_t pattern) {
    for (size_t k = 0; k < text.size(); ++k)
        if (((pattern >> (k % 32)) & 1u) != 0)
            text[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[k])));
    return text;
}

uint32_t EntriesHash(int32_t serial, int32_t salt) {
    uint32_t h = static_cast<uint32_t>(serial) * 2654435761u ^ static_cast<uint32_t>(salt) * 40503u;
    h ^= h >> 15;
    return h * 2246822519u;
}

// The texts of a record at a key version: the file name holds the serial (the primary key is
// unique through it), folders and volumes repeat among records, as on catalogued disks; every
// text's case follows the key version, so a key change may leave the case-blind key as it was.
std::string EntriesFileNameOf(int32_t serial, int32_t keyVersion) {
    const uint32_t h = EntriesHash(serial, keyVersion / 2);
    std::string name = "f" + std::to_string(h % 9973u) + "_" + std::to_string(serial) + "_" +
                       std::to_string(keyVersion / 2) + ".";
    name += (h & 1u) != 0 ? "txt" : "dat";
    name.append(h % 17u, 'n');
    return EntriesMixedCase(name, h ^ static_cast<uint32_t>(keyVersion));
}

std::string EntriesVolumeOf(int32_t serial, int32_t keyVersion) {
    const uint32_t h = EntriesHash(serial / 7, keyVersion / 3);
    return EntriesMixedCase("disk" + std::to_string(h % 23u), static_cast<uint32_t>(keyVersion) * 5u);
}

std::string EntriesFolderOf(int32_t serial, int32_t keyVersion) {
    const uint32_t h = EntriesHash(serial / 5, keyVersion / 4);
    std::string folder = "\\programs\\tools" + std::to_string(h % 41u) + "\\lib";
    if ((h & 4u) != 0) folder += "\\deeper\\still\\further" + std::to_string(h % 7u);
    return EntriesMixedCase(folder, h);
}

// A record's memo at a version: none at version 0 (the records a round starts with), up to 1,800
// bytes from version 1 on (every insert and every change).
std::string EntriesMemoOf(int32_t serial, int32_t version) {
    if (version == 0) return "";
    const size_t size =
        (static_cast<uint32_t>(serial) * 7919u + static_cast<uint32_t>(version) * 104729u) % 1800u;
    std::string memo;
    const std::string word = std::to_string(serial) + "/" + std::to_string(version) + ";";
    while (memo.size() < size) memo += word;
    memo.resize(size);
    return memo;
}

class SharedEntriesTest : public testsupport::TableFixture {
protected:
    // How a round's table starts: its records per worker, and the share of an insert among a
    // transaction's edits (in tenths).
    struct TEntriesShape {
        const char* Name;
        int32_t RecordsPerWorker;
        int InsertTenths;
        // Each worker pauses before one in `PauseEvery` of its file operations (reads, writes,
        // locks) for up to 300 microseconds, at random: the moments at which the others' commits
        // fall between its steps spread far wider than an even pace gives. 0: no pauses.
        int PauseEvery = 0;
        // Each worker closes its cursors (and with them the table) after every `ReopenEvery`-th
        // transaction and opens them again, with empty caches, while the others go on. 0: never.
        int ReopenEvery = 0;
    };

    static void MakeEntriesTable(TDataDirectory* db) {
        TTableDefinition def;
        def.Fields = {Field(1, "FileName", fldString, EntriesFileNameSize),
                      Field(2, "VolumeLabel", fldString, EntriesVolumeSize),
                      Field(3, "FolderName", fldString, EntriesFolderSize),
                      Field(4, "Serial", fldInteger),
                      Field(5, "KeyVersion", fldInteger),
                      Field(6, "Version", fldInteger),
                      Field(7, "Comment", fldBlob, 0, fldstMemo)};
        def.PrimaryIndex = Index("", {1, 2, 3}, true);
        def.PrimaryIndex.CaseInsensitive = 1;
        def.PrimaryIndex.Compression = icFull;
        TIndexDescriptor byVolume = Index("ByVolumeLabel", {2, 1, 3}, false);
        byVolume.CaseInsensitive = 1;
        byVolume.Compression = icFull;
        def.SecondaryIndexes = {Index("BySerial", {4}, true), byVolume};
        TDataCursor creator(db);
        creator.SetTableName("ENTRIES");
        creator.SetExclusive(true);
        creator.CreateTable(def, false, false);
    }

    static void PutText(TDataCursor& c, std::vector<uint8_t>& b, uint16_t field, const std::string& text) {
        std::vector<uint8_t> v(text.size() + 1, 0);
        std::memcpy(v.data(), text.data(), text.size());
        c.PutField(field, b.data(), v.data(), false, false);
    }
    static std::string Text(TDataCursor& c, const std::vector<uint8_t>& b, uint16_t field) {
        char v[EntriesFolderSize + 8] = {};
        bool blank = false;
        c.GetField(field, b.data(), reinterpret_cast<uint8_t*>(v), blank);
        return std::string(v, strnlen(v, sizeof v));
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

    static void PutMemo(TDataCursor& c, std::vector<uint8_t>& b, int32_t serial, int32_t version) {
        const std::string memo = EntriesMemoOf(serial, version);
        int32_t size = 0;
        if (c.OpenBlob(7, b.data(), BlobOpenWrite, false, true, size) != 0) throw std::runtime_error("open memo");
        if (c.TruncateBlob(7, b.data(), 0, false) != 0) throw std::runtime_error("truncate memo");
        if (!memo.empty() && c.PutBlob(7, b.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                                       static_cast<int32_t>(memo.size()), false) != 0)
            throw std::runtime_error("put memo");
    }

    static void Fill(TDataCursor& c, std::vector<uint8_t>& b, int32_t serial, int32_t keyVersion,
                     int32_t version) {
        PutText(c, b, 1, EntriesFileNameOf(serial, keyVersion));
        PutText(c, b, 2, EntriesVolumeOf(serial, keyVersion));
        PutText(c, b, 3, EntriesFolderOf(serial, keyVersion));
        PutInteger(c, b, 4, serial);
        PutInteger(c, b, 5, keyVersion);
        PutInteger(c, b, 6, version);
        // Only the records a round starts with are at version 0, their memos blank.
        if (version > 0) PutMemo(c, b, serial, version);
    }

    // What is wrong with the record in b: "" when its texts and memo are those of its serial at
    // its versions.
    static std::string Torn(TDataCursor& c, std::vector<uint8_t>& b) {
        const int32_t serial = Integer(c, b, 4);
        const int32_t keyVersion = Integer(c, b, 5);
        if (Text(c, b, 1) != EntriesFileNameOf(serial, keyVersion) ||
            Text(c, b, 2) != EntriesVolumeOf(serial, keyVersion) ||
            Text(c, b, 3) != EntriesFolderOf(serial, keyVersion) ||
            ReadMemo(c, 7, b.data()) != EntriesMemoOf(serial, Integer(c, b, 6)))
            return "record " + std::to_string(serial) + " torn; ";
        return "";
    }


    // The workers start together once each has opened the table (or when the test gives up
    // waiting: the pipes close).

    // A worker that has read no record of the others goes on for at most this many transactions
    // more: they are still committing, unless they went before it.
    static constexpr int MoreTransactionsToMeet = 200;

    // One worker: `transactions` transactions on the shared table; says on fd each error other
    // than 8708, and at the end how many 8708 it met and how many records of the others it read
    // (0 read: it never saw another's commit, and the round shows nothing).
    static int Worker(int worker, const TEntriesShape& shape, int transactions, uint32_t seed,
                      const testsupport::TWorkersStart& start, int fd) {
        std::string doing = "opening";
        int changedByOthers = 0;
        int othersRead = 0;
        try {
            TDataDirectory* db = ChildDatabase();
            if (shape.PauseEvery > 0)
                platform::SetFileFaultHook([pauses = std::mt19937(seed * 31u + 7u), every = shape.PauseEvery](
                                               platform::TFileOperation, const std::string&, int64_t,
                                               uint32_t) mutable {
                    if (std::uniform_int_distribution<int>(0, every - 1)(pauses) == 0)
                        usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, 300)(pauses)));
                    return platform::TFileFault{};
                });
            TDataCursor c(db), walker(db);
            c.SetTableName("ENTRIES");
            c.OpenCursor();
            walker.SetTableName("ENTRIES");
            walker.OpenCursor();
            walker.SetIndexName("ByVolumeLabel");
            start.Wait();
            std::mt19937 random(seed);
            std::vector<uint8_t> b(c.GetRecordSize()), key(c.GetRecordSize()), w(c.GetRecordSize());
            int32_t next = EntriesSerialBase(worker) + shape.RecordsPerWorker;
            auto owner = [](int32_t serial) { return (serial - 1) / EntriesSerialSpan; };
            auto tolerate = [&](const EDbEngineError& e) {
                if (e.ErrorCode != DBE_KEYORRECDELETED) throw;
                ++changedByOthers;
            };
            // The walker goes on from where it stands, round from the end to the start.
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
                        if (owner(Integer(walker, w, 4)) != worker) ++othersRead;
                    } catch (const EDbEngineError& e) {
                        tolerate(e);
                    }
                }
            };
            // A serial of any worker's, one its owner made at the start or may have inserted since.
            auto randomSerial = [&] {
                const int other = std::uniform_int_distribution<int>(0, 3)(random);
                const int32_t made = other == worker ? next - EntriesSerialBase(worker)
                                                     : shape.RecordsPerWorker + 30 * (transactions / 2);
                return EntriesSerialBase(other) + std::uniform_int_distribution<int32_t>(0, std::max(made, 1))(random);
            };
            // On the record with that serial, or the one after it in serial order; false at the end.
            auto findSerial = [&](int32_t serial) {
                c.SetIndexName("BySerial");
                c.ClearRecordBuffer(key.data());
                PutInteger(c, key, 4, serial);
                c.FindKey(false, key.data(), 1, true, 0, b.data());
                return c.GetCurrentRecord(b.data(), false) == 0;
            };
            static const char* const Orders[] = {"", "ByVolumeLabel", "BySerial"};
            for (int t = 0; t < transactions || (othersRead == 0 && t < transactions + MoreTransactionsToMeet);
                 ++t) {
                walk(4);
                db->StartTransaction(false);
                for (int e = 0; e < EntriesEditsPerTransaction; ++e) {
                    const int op = std::uniform_int_distribution<int>(0, 9)(random);
                    try {
                        if (op < shape.InsertTenths) {
                            doing = "inserting";
                            c.ClearRecordBuffer(b.data());
                            Fill(c, b, next++, 0, 1);
                            c.InsertRecord(b.data(), false);
                            continue;
                        }
                        doing = "finding";
                        if (op % 3 == 0) {
                            // On from where the cursor stands in its order, or from the start.
                            if (c.GetNextRecord(b.data()) != 0) {
                                c.SetToBegin();
                                if (c.GetNextRecord(b.data()) != 0) continue;
                            }
                        } else if (!findSerial(randomSerial())) {
                            continue;
                        }
                        if (c.GetCurrentRecord(b.data(), true) != 0) throw std::runtime_error("no record");
                        const int32_t serial = Integer(c, b, 4);
                        if (owner(serial) != worker) ++othersRead;
                        const int32_t keyVersion = Integer(c, b, 5);
                        const int32_t version = Integer(c, b, 6);
                        if (op == 9 || (op == 8 && e % 2 == 0)) {
                            doing = "deleting " + std::to_string(serial);
                            c.DeleteRecord(b.data(), false);
                        } else if (op % 2 == 0) {
                            doing = "changing the keys of " + std::to_string(serial);
                            Fill(c, b, serial, keyVersion + 1, version + 1);
                            c.ModifyRecord(b.data(), true, false);
                        } else {
                            doing = "changing the memo of " + std::to_string(serial);
                            Fill(c, b, serial, keyVersion, version + 1);
                            c.ModifyRecord(b.data(), true, false);
                        }
                    } catch (const EDbEngineError& e) {
                        tolerate(e);
                    }
                    if (e % 7 == 6) walk(1);
                }
                if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
                    doing = "rolling back";
                    db->Rollback(false);
                } else {
                    doing = "committing";
                    db->Commit(true, false, false);
                }
                if (shape.ReopenEvery > 0 && t % shape.ReopenEvery == shape.ReopenEvery - 1) {
                    doing = "opening again";
                    c.CloseCursor(false);
                    walker.CloseCursor(false);
                    c.OpenCursor();
                    walker.OpenCursor();
                    walker.SetIndexName("ByVolumeLabel");
                }
                doing = "changing the index";
                c.SetIndexName(Orders[t % 3]);
            }
            c.CloseCursor(false);
            walker.CloseCursor(false);
        } catch (const EDbEngineError& e) {
            Say(fd, "worker " + std::to_string(worker) + ": " + std::to_string(e.ErrorCode) + " " + e.Message +
                        " (" + doing + ")");
            return 1;
        } catch (const std::exception& e) {
            Say(fd, "worker " + std::to_string(worker) + ": " + e.what() + " (" + doing + ")");
            return 1;
        }
        Say(fd, "worker " + std::to_string(worker) + " met 8708 " + std::to_string(changedByOthers) +
                    " times and read " + std::to_string(othersRead) + " records of the others");
        return othersRead > 0 ? 0 : 1;
    }

    // Runs the workers, each in a process of its own, started together; every one must end with 0.
    void RunWorkers(int workers, const TEntriesShape& shape, int transactions, uint32_t seed) {
        testsupport::RunStartedWorkers(workers, [&](int w, int fd, const testsupport::TWorkersStart& start) {
            return Worker(w, shape, transactions, seed + static_cast<uint32_t>(w), start, fd);
        });
    }

    // Every order walks the same records, each whole, and the table verifies clean.
    void CheckTable() {
        testsupport::ExpectEveryOrderWhole(Database, "ENTRIES", {PrimaryIndex, uint8_t{1}, uint8_t{2}, NaturalOrderIndex},
                                           Torn);
        EXPECT_EQ(VerifyLog("ENTRIES", true), std::vector<std::string>{});
    }

    // The table with each worker's first records, made once and put back before every round.
    void RunShape(const TEntriesShape& shape, int transactions) {
        MakeEntriesTable(Database);
        {
            TDataCursor c(Database);
            c.SetTableName("ENTRIES");
            c.OpenCursor();
            std::vector<uint8_t> b(c.GetRecordSize());
            Database->StartTransaction(false);
            // The workers' records interleaved, as four disks catalogued side by side.
            for (int32_t k = 0; k < shape.RecordsPerWorker; ++k)
                for (int worker = 0; worker < 4; ++worker) {
                    c.ClearRecordBuffer(b.data());
                    Fill(c, b, EntriesSerialBase(worker) + k, 0, 0);
                    c.InsertRecord(b.data(), false);
                }
            Database->Commit(true, false, false);
            c.CloseCursor(false);
        }
        const std::filesystem::path folder = Root.Path();
        const std::filesystem::path keep = folder / "start";
        std::filesystem::create_directories(keep);
        for (const char* ext : {".DAT", ".IDX", ".BLB"})
            std::filesystem::copy_file(folder / (std::string("ENTRIES") + ext),
                                       keep / (std::string("ENTRIES") + ext));
        int rounds = 1;
        if (const char* soak = std::getenv("KORVANE_ENGINE_SOAK")) rounds *= std::max(1, std::atoi(soak));
        uint32_t base = std::random_device{}();
        if (const char* given = std::getenv("KORVANE_ENGINE_SOAK_SEED"))
            base = static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
        for (int round = 0; round < rounds && !HasFailure(); ++round) {
            const uint32_t seed = base + static_cast<uint32_t>(round) * 16;
            SCOPED_TRACE(std::string(shape.Name) + ", seed " + std::to_string(seed));
            if (round > 0)
                for (const char* ext : {".DAT", ".IDX", ".BLB"})
                    std::filesystem::copy_file(keep / (std::string("ENTRIES") + ext),
                                               folder / (std::string("ENTRIES") + ext),
                                               std::filesystem::copy_options::overwrite_existing);
            ASSERT_NO_FATAL_FAILURE(RunWorkers(4, shape, transactions, seed));
            CheckTable();
            if (HasFailure()) std::printf("failed: %s, seed %u\n", shape.Name, seed);
        }
        RecordProperty("rounds", rounds);
        RecordProperty("first seed", std::to_string(base));
    }
};

// Each worker's 2,000 records at the start (a tree of several levels, with its leaves split and
// merged as the keys change), inserts a third of the edits.
TEST_F(SharedEntriesTest, FourProcessesOnTwoThousandEntriesEachMeetNoDamage) {
    RunShape({"2,000 entries each", 2000, 3}, 20);
}

// Each worker paused at random before some of its file operations, and closing the table and
// opening it again every third transaction, on a smaller table.
TEST_F(SharedEntriesTest, FourProcessesPausedAtRandomAndOpeningTheTableAgainMeetNoDamage) {
    RunShape({"500 entries each, paused at random, opened again", 500, 3, 6, 3}, 20);
}

// From an empty table, inserts half the edits: the roots split while the others read and write.
TEST_F(SharedEntriesTest, FourProcessesGrowingEntriesFromNoneMeetNoDamage) {
    RunShape({"growing from none", 0, 5}, 40);
}

}  // namespace
}  // namespace dbengine
