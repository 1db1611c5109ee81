// Damaged files under verify and repair: whatever a walk or a count shows wrong, verify reports;
// repair leaves a table that verifies clean and walks without error, every index agreeing with
// the records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/blob/BlobBuffer.h"
#include "dbengine/blob/BlobFile.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/data/Record.h"
#include "dbengine/index/IndexFormat.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

constexpr int Rows = 300;

class DamagedTablesTest : public testsupport::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 24), Field(2, "Serial", fldInteger),
                      Field(3, "Group", fldString, 8), Field(4, "Notes", fldBlob, 0, fldstMemo)};
        def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("BySerial", {2}, true), Index("ByGroup", {3}, false)};
        CreateTableFrom("C", def);
        TDataCursor c(Database);
        c.SetTableName("C");
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        for (int i = 1; i <= Rows; ++i) {
            c.ClearRecordBuffer(b.data());
            uint8_t v[32] = {};
            const std::string name = "Name" + std::to_string(i * 7919 % 10007);
            std::memcpy(v, name.data(), name.size());
            c.PutField(1, b.data(), v, false, false);
            PutInt32(v, i);
            c.PutField(2, b.data(), v, false, false);
            std::memset(v, 0, sizeof v);
            std::memcpy(v, i % 3 ? "odd" : "even", i % 3 ? 3 : 4);
            c.PutField(3, b.data(), v, false, false);
            if (i % 4 == 0) {
                const std::string memo(static_cast<size_t>(100 + i * 3), static_cast<char>('a' + i % 26));
                int32_t size = 0;
                ASSERT_EQ(c.OpenBlob(4, b.data(), BlobOpenWrite, false, true, size), 0);
                ASSERT_EQ(c.PutBlob(4, b.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                                    static_cast<int32_t>(memo.size()), false),
                          0);
            }
            c.InsertRecord(b.data(), false);
        }
        // Some deleted records, whose slots the index file knows as deleted.
        for (int i = 1; i <= Rows; i += 37) {
            c.ClearRecordBuffer(b.data());
            uint8_t v[4];
            PutInt32(v, i);
            c.SetIndexName("BySerial");
            c.PutField(2, b.data(), v, false, false);
            std::vector<uint8_t> out(c.GetRecordSize());
            ASSERT_TRUE(c.FindKey(false, b.data(), 1, false, 0, out.data()));
            c.DeleteRecord(out.data(), false);
        }
        c.CloseCursor(false);
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) Sound[ext] = Bytes(std::string("C") + ext);
    }

    void Restore() {
        for (auto& [ext, bytes] : Sound) Write(ext, bytes);
    }
    void Write(const std::string& ext, const std::string& bytes) {
        std::ofstream out(Root / ("C" + ext), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // What walks and counts show: an empty text when every index order walks without error over
    // whole records, each walk as long as the cursor's count, every order the same records.
    std::string Walks() {
        try {
            TDataCursor c(Database);
            c.SetTableName("C");
            c.OpenCursor();
            std::vector<uint8_t> b(c.GetRecordSize());
            std::vector<int32_t> lengths;
            for (uint8_t order : {PrimaryIndex, uint8_t{1}, uint8_t{2}, NaturalOrderIndex}) {
                c.SetIndexNumber(order);
                c.SetToBegin();
                int32_t n = 0;
                while (c.GetNextRecord(b.data()) == 0) {
                    ++n;
                    int32_t size = 0;
                    if (c.OpenBlob(4, b.data(), BlobOpenRead, false, true, size) == 0) {
                        std::vector<uint8_t> memo(static_cast<size_t>(size) + 1);
                        int32_t got = 0;
                        c.GetBlob(4, b.data(), 0, memo.data(), size, got, false);
                        c.FreeBlob(4, b.data(), false);
                    }
                }
                if (n != c.GetRecordCount())
                    return "order " + std::to_string(order) + " walks " + std::to_string(n) + " of " +
                           std::to_string(c.GetRecordCount());
                lengths.push_back(n);
            }
            for (int32_t n : lengths)
                if (n != lengths[0]) return "the orders walk different numbers of records";
            return {};
        } catch (const EDbEngineError& e) {
            return "error " + std::to_string(e.ErrorCode);
        }
    }

    bool VerifyRepair(bool verifyOnly, std::vector<std::string>* log = nullptr) {
        TDataCursor c(Database);
        c.SetTableName("C");
        c.SetExclusive(true);
        c.SetLogCallback([log](TDataCursor&, const std::string& text) {
            if (log != nullptr) log->push_back(text);
        });
        return c.VerifyRepairTable(verifyOnly, false, false, true, false);
    }

    // Applies damage to the sound files, then checks the promise of verify and repair.
    void Check(const std::string& what, const std::function<void()>& damage) {
        SCOPED_TRACE(what);
        Restore();
        damage();
        const std::string shown = Walks();
        bool verified = true;
        std::vector<std::string> log;
        EXPECT_EQ(testsupport::CodeOf([&] { verified = VerifyRepair(true, &log); }), 0);
        if (!shown.empty()) {
            EXPECT_FALSE(verified) << "verify missed: " << shown;
        }
        std::vector<std::string> repairLog;
        const TEngineErrorCode code = testsupport::CodeOf([&] { VerifyRepair(false, &repairLog); });
        // What repair cannot fix it says; the rest must then verify clean. A repair that cannot
        // trust the record layout stops with the header error and changes nothing.
        for (const std::string& line : repairLog) {
            if (line.find("table not repaired") != std::string::npos) {
                EXPECT_EQ(code, DBE_HEADERCORRUPT);
                return;
            }
        }
        EXPECT_EQ(code, 0) << ::testing::PrintToString(repairLog);
        for (const std::string& line : repairLog)
            if (line.find("cannot be fixed") != std::string::npos) return;
        log.clear();
        EXPECT_TRUE(VerifyRepair(true, &log)) << "after repair: " << ::testing::PrintToString(log)
                                              << "\nrepair: " << ::testing::PrintToString(repairLog);
        EXPECT_EQ(Walks(), "") << "after repair";
    }

    // A record as the sound table holds it: its physical number, fields and memo.
    struct TRow {
        int32_t RecNo = 0;
        int32_t Serial = 0;
        std::string Group;
        std::string Memo;
        bool operator==(const TRow&) const = default;
    };
    // Every record by name, in primary-key order.
    std::map<std::string, TRow> Contents() {
        std::map<std::string, TRow> rows;
        ForEachRecord("C", [&](TDataCursor& c, uint8_t* b) {
            TRow& row = rows[TextOf(c, 1, b)];
            row.RecNo = c.GetPhysicalRecNo();
            row.Serial = IntegerOf(c, 2, b);
            row.Group = TextOf(c, 3, b);
            row.Memo = ReadMemo(c, 4, b);
        });
        return rows;
    }

    // Whether some line of the log names the physical record.
    static bool Names(const std::vector<std::string>& log, int32_t recNo, const std::string& word) {
        const std::string number = "physical record # " + std::to_string(recNo);
        for (const std::string& line : log) {
            const size_t at = line.find(number);
            if (at == std::string::npos || line.find(word) == std::string::npos) continue;
            const size_t end = at + number.size();
            if (end == line.size() || !std::isdigit(static_cast<unsigned char>(line[end]))) return true;
        }
        return false;
    }

    std::map<std::string, std::string> Sound;
};

TEST_F(DamagedTablesTest, TheSoundTableVerifiesCleanAndWalks) {
    EXPECT_EQ(Walks(), "");
    EXPECT_TRUE(VerifyRepair(true));
}

// Index pages zeroed or cut off.
TEST_F(DamagedTablesTest, DamagedIndexFilesAreFoundAndRebuiltFromTheRecords) {
    const std::string idx = Sound[".IDX"];
    const size_t pages = idx.size() / IndexPageSize;
    ASSERT_GT(pages, 8u);
    // About a dozen pages of each kind: the header's neighbours, inner pages and leaves.
    const size_t step = std::max<size_t>(1, pages / 8);
    for (size_t page = 1; page < pages; page += step) {
        Check("index page " + std::to_string(page) + " zeroed", [&] {
            std::string bytes = idx;
            std::fill(bytes.begin() + static_cast<long>(page * IndexPageSize),
                      bytes.begin() + static_cast<long>((page + 1) * IndexPageSize), '\0');
            Write(".IDX", bytes);
        });
        Check("index cut at page " + std::to_string(page),
              [&] { Write(".IDX", idx.substr(0, page * IndexPageSize)); });
    }
}

// Index bytes scrambled; an index entry more than the table has records.
TEST_F(DamagedTablesTest, ScrambledIndexPagesAndEntriesWithoutRecordsAreFoundAndRebuilt) {
    const std::string idx = Sound[".IDX"];
    const size_t pages = idx.size() / IndexPageSize;
    std::mt19937 random(4711);
    for (int k = 0; k < 6; ++k) {
        const size_t page = std::uniform_int_distribution<size_t>(1, pages - 1)(random);
        Check("index page " + std::to_string(page) + " scrambled (" + std::to_string(k) + ")", [&] {
            std::string bytes = idx;
            for (int n = 0; n < 6; ++n) {
                size_t at = page * IndexPageSize + std::uniform_int_distribution<size_t>(0, 40)(random);
                bytes[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            }
            Write(".IDX", bytes);
        });
    }
    // An entry more in one index, every count as it was (a kill after the index pages were
    // written and before their header): only a walk of the index shows it.
    Check("an index entry without a record", [&] {
        TDataCursor c(Database);
        c.SetTableName("C");
        c.SetExclusive(true);
        c.OpenCursor();
        c.SetIndexName("ByGroup");
        c.SetToBegin();
        std::vector<uint8_t> b(c.GetRecordSize());
        ASSERT_EQ(c.GetNextRecord(b.data()), 0);
        std::vector<uint8_t> key = c.GetBookmark();
        key.back() ^= 0x5A;  // another record ID
        c.InsertKey(key.data(), c.GetPhysicalRecNo());
        c.CloseCursor(false);
    });
    // A record marked deleted in the data file whose keys the indexes still hold.
    Check("a record deleted behind the indexes' back", [&] {
        std::string dat = Sound[".DAT"];
        TDataCursor c(Database);
        c.SetTableName("C");
        c.OpenCursor();
        const int64_t at = c.GetTable()->DataFile->RecordOffset(5);
        c.CloseCursor(false);
        dat[static_cast<size_t>(at)] = 1;
        Write(".DAT", dat);
    });
}

// Parts of the record area zeroed (a zeroed record has no ID and a memo reference of nothing)
// and BLOB blocks zeroed.
TEST_F(DamagedTablesTest, DamagedDataAndBlobFilesAreRepairedToACleanTable) {
    const std::string dat = Sound[".DAT"];
    for (size_t at = 4096; at < dat.size(); at += 4096 * 4) {
        Check("data page from " + std::to_string(at) + " zeroed", [&] {
            std::string bytes = dat;
            std::fill(bytes.begin() + static_cast<long>(at),
                      bytes.begin() + static_cast<long>(std::min(at + 4096, bytes.size())), '\0');
            Write(".DAT", bytes);
        });
    }
    // The field descriptors zeroed: repair says it cannot fix them and keeps every record.
    std::string wiped = dat;
    std::fill(wiped.begin() + 512, wiped.begin() + 1024, '\0');
    Check("field descriptors zeroed", [&] { Write(".DAT", wiped); });
    {
        std::ifstream in(Root / "C.DAT", std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(after == wiped) << "the repair changed the data file";
    }
    const std::string blb = Sound[".BLB"];
    for (size_t at = 512; at + 512 <= blb.size(); at += 512 * 13) {
        Check("BLOB block at " + std::to_string(at) + " zeroed", [&] {
            std::string bytes = blb;
            std::fill(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + 512),
                      '\0');
            Write(".BLB", bytes);
        });
    }
}

// A free chain that comes back on itself (a write killed part way through freeing) is found by
// verify and cut by repair, after which values are saved again.
TEST_F(DamagedTablesTest, AFreeChainThatLoopsIsCutByRepair) {
    int32_t head = 0;
    {
        TDataCursor c(Database);
        c.SetTableName("C");
        c.OpenCursor();
        head = c.GetTable()->BlobFile->FirstFreeBlock();
    }
    ASSERT_GT(head, 0);
    std::string blb = Sound[".BLB"];
    PutInt32(reinterpret_cast<uint8_t*>(blb.data()) + 512 + (head - 1) * 512 + 4, head);
    Write(".BLB", blb);
    std::vector<std::string> log;
    EXPECT_FALSE(VerifyRepair(true, &log));
    EXPECT_NE(std::find(log.begin(), log.end(), "Invalid free BLOB block pointer in header"), log.end())
        << ::testing::PrintToString(log);
    VerifyRepair(false);
    EXPECT_TRUE(VerifyRepair(true));
    TDataCursor c(Database);
    c.SetTableName("C");
    c.OpenCursor();
    std::vector<uint8_t> b(c.GetRecordSize());
    c.ClearRecordBuffer(b.data());
    uint8_t v[32] = "Fresh";
    c.PutField(1, b.data(), v, false, false);
    PutInt32(v, Rows + 1);
    c.PutField(2, b.data(), v, false, false);
    const std::string memo(1500, 'f');
    int32_t size = 0;
    ASSERT_EQ(c.OpenBlob(4, b.data(), BlobOpenWrite, false, true, size), 0);
    ASSERT_EQ(c.PutBlob(4, b.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()), 1500, false), 0);
    EXPECT_EQ(testsupport::CodeOf([&] { c.InsertRecord(b.data(), false); }), 0);
    c.CloseCursor(false);
    EXPECT_TRUE(VerifyRepair(true));
    EXPECT_EQ(Walks(), "");
}

// Pages of 512 and 4,096 bytes filled with 0xFF or with zeros, in each of the three files.
// Repair ends in a clean verify; it keeps every record the damage did not reach, with its fields
// and memo, and names every record it drops in its log. A record the damage reached may be
// dropped, or kept with what is left of it.
TEST_F(DamagedTablesTest, PagesOf0xFFOrZerosAreRepairedKeepingWhatTheyDidNotReach) {
    const std::map<std::string, TRow> sound = Contents();
    ASSERT_EQ(sound.size(), static_cast<size_t>(Rows - (Rows + 36) / 37));
    int32_t recordSize = 0;
    int64_t firstRecord = 0;
    {
        TDataCursor c(Database);
        c.SetTableName("C");
        c.OpenCursor();
        recordSize = static_cast<int32_t>(c.GetRecordSize());
        firstRecord = c.GetTable()->DataFile->RecordOffset(1);
    }
    struct TFile {
        const char* Ext;
        int64_t From;  // where the damaged area starts
    };
    const TFile files[] = {{".DAT", firstRecord + 37 * recordSize + 11},
                           {".DAT", firstRecord + 170 * recordSize},
                           {".IDX", 2 * IndexPageSize},
                           {".BLB", 512 + 40 * 512}};
    for (const TFile& file : files) {
        for (const char fill : {'\xFF', '\0'}) {
            for (const size_t length : {size_t{512}, size_t{4096}}) {
                const std::string what = std::string(file.Ext) + " from " + std::to_string(file.From) + ", " +
                                         std::to_string(length) + " bytes of " +
                                         (fill == '\0' ? "zeros" : "0xFF");
                SCOPED_TRACE(what);
                const std::string& bytes = Sound[file.Ext];
                const size_t from = static_cast<size_t>(file.From);
                ASSERT_LT(from + length, bytes.size());
                Restore();
                {
                    std::string damaged = bytes;
                    std::fill(damaged.begin() + static_cast<long>(from),
                              damaged.begin() + static_cast<long>(from + length), fill);
                    Write(file.Ext, damaged);
                }
                std::vector<std::string> log;
                VerifyRepair(false, &log);
                std::vector<std::string> after;
                EXPECT_TRUE(VerifyRepair(true, &after))
                    << ::testing::PrintToString(after) << "\nrepair: " << ::testing::PrintToString(log);
                EXPECT_EQ(Walks(), "");
                const std::map<std::string, TRow> rows = Contents();
                std::set<int32_t> kept;
                for (const auto& [name, row] : rows) kept.insert(row.RecNo);
                for (const auto& [name, row] : sound) {
                    const int64_t start = firstRecord + int64_t{row.RecNo - 1} * recordSize;
                    const bool reached = std::string(file.Ext) == ".DAT" &&
                                         start < file.From + int64_t(length) &&
                                         start + recordSize > file.From;
                    auto found = rows.find(name);
                    if (found == rows.end()) {
                        EXPECT_TRUE(reached) << name << " dropped, though the damage did not reach it";
                        // Kept with what the damage left of its fields.
                        if (kept.count(row.RecNo) != 0) continue;
                        EXPECT_TRUE(Names(log, row.RecNo, "deleted")) << name << " dropped without a line";
                        continue;
                    }
                    if (reached) continue;
                    if (std::string(file.Ext) == ".BLB") {
                        // A memo whose chain the damage reached may be cut or lost; the rest stays.
                        TRow kept = found->second;
                        kept.Memo = row.Memo;
                        EXPECT_TRUE(kept == row) << name;
                        if (found->second.Memo != row.Memo) {
                            EXPECT_TRUE(Names(log, row.RecNo, "BLOB"))
                                << name << ": memo changed without a line";
                        }
                    } else {
                        EXPECT_TRUE(found->second == row) << name;
                    }
                }
                if (HasFailure()) return;
            }
        }
    }
}

// The status byte, free link and record ID of a live record overwritten with 0xFF or zeros:
// the index still knows the record by its key, so repair keeps it live, with a new ID, and says so.
TEST_F(DamagedTablesTest, ARecordWhoseStatusAndIdAreUnreadableIsKeptWhenItsKeysAreIntact) {
    const std::map<std::string, TRow> sound = Contents();
    int32_t recordSize = 0;
    int64_t firstRecord = 0;
    {
        TDataCursor c(Database);
        c.SetTableName("C");
        c.OpenCursor();
        recordSize = static_cast<int32_t>(c.GetRecordSize());
        firstRecord = c.GetTable()->DataFile->RecordOffset(1);
    }
    for (const char fill : {'\xFF', '\0'}) {
        SCOPED_TRACE(fill == '\0' ? "zeros" : "0xFF");
        std::string dat = Sound[".DAT"];
        for (int32_t recNo : {12, 13, 200}) {
            const size_t at = static_cast<size_t>(firstRecord + int64_t{recNo - 1} * recordSize);
            std::fill(dat.begin() + static_cast<long>(at), dat.begin() + static_cast<long>(at + 9), fill);
        }
        Restore();
        Write(".DAT", dat);
        std::vector<std::string> log;
        EXPECT_FALSE(VerifyRepair(true, &log));
        log.clear();
        VerifyRepair(false, &log);
        for (int32_t recNo : {12, 13, 200}) EXPECT_TRUE(Names(log, recNo, "fixed")) << recNo;
        std::vector<std::string> after;
        EXPECT_TRUE(VerifyRepair(true, &after)) << ::testing::PrintToString(after);
        EXPECT_TRUE(Contents() == sound);
        EXPECT_EQ(Walks(), "");
    }
}

// A block on the free chain that a live record's chain still uses (a repair that freed what it
// should not have): verify finds it, repair takes it off the free chain, and the next memo saved
// leaves every other memo as it was.
TEST_F(DamagedTablesTest, AFreeBlockInALiveChainIsFoundAndTakenOffTheFreeChain) {
    const std::map<std::string, TRow> sound = Contents();
    int32_t head = 0;
    int32_t used = 0;
    {
        TDataCursor c(Database);
        c.SetTableName("C");
        c.OpenCursor();
        head = c.GetTable()->BlobFile->FirstFreeBlock();
        std::vector<uint8_t> b(c.GetRecordSize());
        c.SetToBegin();
        while (used == 0 && c.GetNextRecord(b.data()) == 0) {
            const TFieldDescriptor& d = *c.GetTable()->DataFile->FieldDescriptorAt(4);
            if (b[d.Offset] != 0) used = GetInt32(b.data() + d.Offset + 1);
        }
    }
    ASSERT_GT(head, 0);
    ASSERT_GT(used, 0);
    // The free chain's head now points at the first block of a live value (its next link).
    std::string blb = Sound[".BLB"];
    PutInt32(reinterpret_cast<uint8_t*>(blb.data()) + 512 + (head - 1) * 512 + 4, used);
    Write(".BLB", blb);
    std::vector<std::string> log;
    EXPECT_FALSE(VerifyRepair(true, &log));
    EXPECT_FALSE(log.empty());
    VerifyRepair(false);
    log.clear();
    EXPECT_TRUE(VerifyRepair(true, &log)) << ::testing::PrintToString(log);
    {
        TDataCursor c(Database);
        c.SetTableName("C");
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        for (int i = 0; i < 6; ++i) {
            c.ClearRecordBuffer(b.data());
            uint8_t v[32] = {};
            const std::string name = "Fresh" + std::to_string(i);
            std::memcpy(v, name.data(), name.size());
            c.PutField(1, b.data(), v, false, false);
            PutInt32(v, Rows + 1 + i);
            c.PutField(2, b.data(), v, false, false);
            const std::string memo(1500, 'f');
            int32_t size = 0;
            ASSERT_EQ(c.OpenBlob(4, b.data(), BlobOpenWrite, false, true, size), 0);
            ASSERT_EQ(c.PutBlob(4, b.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()), 1500, false),
                      0);
            c.InsertRecord(b.data(), false);
        }
    }
    EXPECT_TRUE(VerifyRepair(true));
    std::map<std::string, TRow> rows = Contents();
    for (const auto& [name, row] : sound) EXPECT_TRUE(rows[name] == row) << name;
}

}  // namespace
}  // namespace dbengine
