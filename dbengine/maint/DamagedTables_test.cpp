// Damaged files under verify and repair: whatever a walk or a count shows wrong, verify reports;
// repair leaves a table that verifies clean and walks without error, every index agreeing with
// the records.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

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

    std::map<std::string, std::string> Files() {
        std::map<std::string, std::string> files;
        for (const auto& [ext, bytes] : Sound) files[ext] = Bytes("C" + ext);
        return files;
    }

    // Applies damage to the sound files, then checks the promise of verify and repair. Only
    // damage that leaves the record layout unknown (layoutUnknown) may make repair refuse, and a
    // refusal must leave every file as the damage left it.
    void Check(const std::string& what, const std::function<void()>& damage, bool layoutUnknown = false) {
        SCOPED_TRACE(what);
        Restore();
        damage();
        const std::map<std::string, std::string> damaged = Files();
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
                EXPECT_TRUE(layoutUnknown) << "repair refused damage that leaves the layout known: "
                                           << ::testing::PrintToString(repairLog);
                EXPECT_EQ(code, DBE_HEADERCORRUPT);
                EXPECT_TRUE(Files() == damaged) << "the refused repair changed the files";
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

// The single-byte settings of each index descriptor set to 1 (what another writer may have chosen,
// such as inner pages without subtree counts) and to values the engine never writes: repair must
// end with a table that verifies clean (an unknown compression kind once made the rebuild fail
// after its pages were made).
TEST_F(DamagedTablesTest, IndexSettingsOutOfTheirRangeAreRepaired) {
    const std::string idx = Sound[".IDX"];
    const struct {
        const char* Name;
        uint32_t Offset;
    } settings[] = {{"descending", IdDescending}, {"case-insensitive", IdCaseInsensitive},
                    {"unique", IdUnique},         {"compression", IdCompression},
                    {"temporary", IdTemporary},   {"no counts", IdNoCounts}};
    for (int index = 0; index <= 2; ++index) {
        for (const auto& setting : settings) {
            for (uint8_t value : {uint8_t{1}, uint8_t{4}, uint8_t{0x55}, uint8_t{0xFF}}) {
                Check("index " + std::to_string(index) + " " + setting.Name + " " + std::to_string(value),
                      [&] {
                          std::string bytes = idx;
                          bytes[IhDescriptors + index * IndexDescriptorSize + setting.Offset] =
                              static_cast<char>(value);
                          Write(".IDX", bytes);
                      });
            }
        }
    }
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
    // The field descriptors zeroed: the layout is not known; repair says it cannot fix them and
    // keeps every record.
    std::string wiped = dat;
    std::fill(wiped.begin() + 512, wiped.begin() + 1024, '\0');
    Check(
        "field descriptors zeroed", [&] { Write(".DAT", wiped); }, true);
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

// Damage to the bytes of the descriptors that place the fields. A string's size byte: the size
// comes back from the room the stored layout keeps, every record stays as it was. An integer's
// type byte made one of ten bytes, which would move every field after it: the layout is not
// known, repair refuses and changes nothing.
TEST_F(DamagedTablesTest, DescriptorBytesThatPlaceFieldsAreRepairedInPlaceOrLeftAlone) {
    const std::map<std::string, TRow> sound = Contents();
    const std::string dat = Sound[".DAT"];
    constexpr size_t NameSize = DataHeaderSize + 86;
    constexpr size_t SerialType = DataHeaderSize + FieldDescriptorSize + 84;
    Check("the size byte of a string flipped", [&] {
        std::string bytes = dat;
        bytes[NameSize] = static_cast<char>(bytes[NameSize] ^ 0x20);
        Write(".DAT", bytes);
    });
    EXPECT_TRUE(Contents() == sound);
    std::string damaged = dat;
    damaged[SerialType] = static_cast<char>(fldTenBytes);
    Check(
        "the type byte of an integer made one of ten bytes", [&] { Write(".DAT", damaged); }, true);
    EXPECT_TRUE(Bytes("C.DAT") == damaged) << "repair changed the data file";
}

// Whole records past the data header's count. Under a count that damage lowered, the indexes
// hold them at their place: they are the table's, and repair takes them back in. A record that a
// writer killed before the header counted it appended is known to no index, and stays out.
TEST_F(DamagedTablesTest, RecordsPastTheCountAreTakenInOnlyWhenTheIndexesKnowThem) {
    const std::map<std::string, TRow> sound = Contents();
    int32_t recordSize = 0;
    {
        TDataCursor c(Database);
        c.SetTableName("C");
        c.OpenCursor();
        recordSize = static_cast<int32_t>(c.GetRecordSize());
    }
    const std::string dat = Sound[".DAT"];
    const int32_t next = GetInt32(reinterpret_cast<const uint8_t*>(dat.data()) + 13);
    auto has = [](const std::vector<std::string>& log, const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    };

    std::string lowered = dat;
    PutInt32(reinterpret_cast<uint8_t*>(lowered.data()) + 13, next - 40);
    Write(".DAT", lowered);
    std::vector<std::string> log;
    EXPECT_FALSE(VerifyRepair(true, &log));
    EXPECT_TRUE(has(log, "Physical record count not correct")) << ::testing::PrintToString(log);
    log.clear();
    VerifyRepair(false, &log);
    EXPECT_TRUE(has(log, "Physical record count not correct, error fixed")) << ::testing::PrintToString(log);
    EXPECT_TRUE(VerifyRepair(true));
    EXPECT_TRUE(Contents() == sound);

    Restore();
    Write(".DAT", dat + dat.substr(dat.size() - static_cast<size_t>(recordSize)));
    log.clear();
    VerifyRepair(false, &log);
    EXPECT_FALSE(has(log, "Physical record count not correct, error fixed")) << ::testing::PrintToString(log);
    EXPECT_TRUE(VerifyRepair(true));
    EXPECT_TRUE(Contents() == sound);
    EXPECT_EQ(GetInt32(reinterpret_cast<const uint8_t*>(Bytes("C.DAT").data()) + 13), next);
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

// A table with a field of each way a descriptor places a value (strings, an auto-increment field
// that takes no room in the record, an integer, a float, a date, a boolean and a memo) over a few
// records, some deleted, for single bytes of its data header and descriptors flipped one at a
// time.
class FlippedHeaderBytesTest : public testsupport::TableFixture {
protected:
    static constexpr int Records = 24;
    static constexpr int16_t Fields = 8;

    void SetUp() override {
        TableFixture::SetUp();
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 12), Field(2, "Id", fldInteger, 0, fldstAutoInc),
                      Field(3, "Count", fldInteger),   Field(4, "Price", fldFloat),
                      Field(5, "Bought", fldDate),     Field(6, "Done", fldBoolean),
                      Field(7, "Code", fldString, 5),  Field(8, "Notes", fldBlob, 0, fldstMemo)};
        def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("ByCount", {3}, false)};
        CreateTableFrom("F", def);
        TDataCursor c(Database);
        c.SetTableName("F");
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        for (int i = 1; i <= Records; ++i) {
            c.ClearRecordBuffer(b.data());
            uint8_t v[16] = {};
            const std::string name = "Item" + std::to_string(i * 37 % 101);
            std::memcpy(v, name.data(), name.size());
            c.PutField(1, b.data(), v, false, false);
            PutInt32(v, i * 3);
            c.PutField(3, b.data(), v, false, false);
            PutDouble(v, i + 0.25);
            c.PutField(4, b.data(), v, false, false);
            PutInt32(v, 730000 + i);
            c.PutField(5, b.data(), v, false, false);
            PutInt16(v, static_cast<int16_t>(i % 2));
            c.PutField(6, b.data(), v, false, false);
            std::memset(v, 0, sizeof v);
            std::memcpy(v, i % 3 ? "ab" : "xyz", i % 3 ? 2 : 3);
            c.PutField(7, b.data(), v, false, false);
            if (i % 3 == 0) {
                const std::string memo(static_cast<size_t>(40 + i * 29), static_cast<char>('a' + i % 26));
                int32_t size = 0;
                ASSERT_EQ(c.OpenBlob(8, b.data(), BlobOpenWrite, false, true, size), 0);
                ASSERT_EQ(c.PutBlob(8, b.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                                    static_cast<int32_t>(memo.size()), false),
                          0);
            }
            c.InsertRecord(b.data(), false);
        }
        for (int i : {5, 17}) {
            c.SetIndexName("ByCount");
            c.ClearRecordBuffer(b.data());
            uint8_t v[4];
            PutInt32(v, i * 3);
            c.PutField(3, b.data(), v, false, false);
            std::vector<uint8_t> out(c.GetRecordSize());
            ASSERT_TRUE(c.FindKey(false, b.data(), 1, false, 0, out.data()));
            c.DeleteRecord(out.data(), false);
        }
        c.CloseCursor(false);
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) Sound[ext] = Bytes(std::string("F") + ext);
        FieldsEnd = DataHeaderSize + size_t{Fields} * FieldDescriptorSize;
        RecordSize = GetUInt16(reinterpret_cast<const uint8_t*>(Sound[".DAT"].data()) + 21);
        ASSERT_GT(RecordSize, 0u);
        ASSERT_EQ((Sound[".DAT"].size() - FieldsEnd) % RecordSize, 0u);
        for (size_t at = FieldsEnd; at < Sound[".DAT"].size(); at += RecordSize)
            if (Sound[".DAT"][at] == 0)
                Live.push_back(static_cast<int32_t>((at - FieldsEnd) / RecordSize + 1));
        ASSERT_EQ(Live.size(), static_cast<size_t>(Records - 2));
        SoundMemos = Memos();
        ASSERT_EQ(SoundMemos.size(), Live.size());
    }

    void Put(const std::map<std::string, std::string>& files) {
        for (const auto& [ext, bytes] : files) {
            std::ofstream out(Root / ("F" + ext), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    // Every file of the folder with its bytes.
    std::map<std::string, std::string> Folder() {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(Root.Path()))
            files[entry.path().filename().string()] = Bytes(entry.path().filename().string());
        return files;
    }
    // The memo of every live record by its physical number, read through an ordinary open.
    std::map<int32_t, std::string> Memos() {
        std::map<int32_t, std::string> memos;
        ForEachRecord(
            "F", [&](TDataCursor& c, uint8_t* b) { memos[c.GetPhysicalRecNo()] = ReadMemo(c, Fields, b); });
        return memos;
    }
    // Repair over the files as they are: "" when it kept every record whole (or refused and
    // changed nothing), else what went wrong. Whole: every record live in the sound file is live
    // in the repaired one, in its place, with its record ID and every field byte as they were; and
    // unless repair said it cannot fix something, the table opens with every memo as it was.
    std::string RepairKeepsEveryRecord() {
        const std::map<std::string, std::string> before = Folder();
        std::vector<std::string> log;
        const TEngineErrorCode code = testsupport::CodeOf([&] {
            TDataCursor c(Database);
            c.SetTableName("F");
            c.SetExclusive(true);
            c.SetLogCallback([&log](TDataCursor&, const std::string& text) { log.push_back(text); });
            c.VerifyRepairTable(false, false, false, true, false);
        });
        if (code != 0) {
            if (Folder() != before) return "refused with " + std::to_string(code) + " but changed the files";
            return {};
        }
        const std::string dat = Bytes("F.DAT");
        for (const int32_t recNo : Live) {
            const size_t at = FieldsEnd + size_t(recNo - 1) * RecordSize;
            if (dat.size() < at + RecordSize || dat[at] != 0 ||
                dat.compare(at + 5, RecordSize - 5, Sound[".DAT"], at + 5, RecordSize - 5) != 0)
                return "record " + std::to_string(recNo) +
                       " not kept; repair: " + ::testing::PrintToString(log);
        }
        bool unfixable = false;
        for (const std::string& line : log)
            unfixable = unfixable || line.find("cannot be fixed") != std::string::npos;
        std::map<int32_t, std::string> memos;
        const TEngineErrorCode read = testsupport::CodeOf([&] { memos = Memos(); });
        if (read != 0) {
            if (unfixable) return {};
            return "repaired, then reading raises " + std::to_string(read) +
                   "; repair: " + ::testing::PrintToString(log);
        }
        if (memos != SoundMemos) return "memos changed; repair: " + ::testing::PrintToString(log);
        return {};
    }

    std::map<std::string, std::string> Sound;
    std::map<int32_t, std::string> SoundMemos;
    std::vector<int32_t> Live;  // the physical numbers of the live records
    size_t FieldsEnd = 0;
    size_t RecordSize = 0;
};

// One byte of the data header or of a field descriptor flipped: repair keeps every record where
// it was with its record ID, every field byte and its memo, or refuses and leaves every file as it
// found it. The bytes that place records and fields (the BLOB block size, version, record count,
// free record, record size, field count, BLOB field count, encryption and language of the header;
// each descriptor's number, name length, type, subtype, size, decimals, value size and offset)
// are flipped in several ways, a sample of the others in one; KORVANE_FLIP_EVERY_BYTE=1 flips
// every byte of the header and descriptors by each bit and by all eight.
TEST_F(FlippedHeaderBytesTest, RepairNeverDropsAnIntactRecord) {
    const bool everything = std::getenv("KORVANE_FLIP_EVERY_BYTE") != nullptr;
    const std::vector<uint8_t> allMasks = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFF};
    const std::set<size_t> headerLayout = {4,  5,  8,  9,  10, 13, 14,  15,  16,  21,
                                           22, 23, 24, 25, 26, 86, 103, 104, 105, 106};
    std::vector<std::string> failures;
    int runs = 0;
    for (size_t at = 0; at < FieldsEnd; ++at) {
        const size_t inField = at < DataHeaderSize ? 0 : (at - DataHeaderSize) % FieldDescriptorSize;
        const uint8_t bit = static_cast<uint8_t>(1u << (at % 8));
        std::vector<uint8_t> masks;
        if (everything || (at < DataHeaderSize && headerLayout.count(at) != 0)) {
            masks = allMasks;
        } else if (at < DataHeaderSize) {
            if (at % 4 == 0) masks = {bit};
        } else if (inField <= 2 || (inField >= 84 && inField <= 91)) {
            masks = {bit, static_cast<uint8_t>(1u << ((at + 3) % 8)), 0xFF};
        } else if (inField < 247 ? inField % 31 == 0 : inField % 97 == 0) {
            masks = {bit};
        }
        for (const uint8_t mask : masks) {
            std::map<std::string, std::string> files = Sound;
            files[".DAT"][at] = static_cast<char>(files[".DAT"][at] ^ mask);
            Put(files);
            ++runs;
            const std::string fault = RepairKeepsEveryRecord();
            if (!fault.empty()) {
                char where[64];
                std::snprintf(where, sizeof where, "byte %zu ^ 0x%02X: ", at, mask);
                failures.push_back(where + fault);
            }
        }
    }
    EXPECT_GT(runs, 400);
    std::string shown;
    for (const std::string& failure : failures) shown += "\n  " + failure.substr(0, 400);
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " flips:" << shown;
}

// A data header that counts no BLOB field: the table opens without its BLOB file, and repair
// opens it to keep the records' memos. Killed before each change of that repair, the next open
// finds the files as they were or repaired: the BLOB file is copied with the others (though the
// table had not opened it) and put back with them, and no memo is lost.
TEST_F(FlippedHeaderBytesTest, ARepairThatOpensTheBlobFileKilledAnywhereLosesNoMemo) {
    std::map<std::string, std::string> damaged = Sound;
    damaged[".DAT"][25] = damaged[".DAT"][26] = 0;
    int landed = 0;
    bool finished = false;
    for (int n = 1; n <= 200 && !finished; ++n) {
        SCOPED_TRACE("killed before change " + std::to_string(n));
        for (const auto& entry : std::filesystem::directory_iterator(Root.Path()))
            std::filesystem::remove(entry.path());
        Put(damaged);
        const std::map<std::string, std::string> before = Folder();
        const int status = platform::testsupport::RunInChildProcess([&] {
            int changes = 0;
            platform::SetFileFaultHook(
                [&changes, n](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                    using Op = platform::TFileOperation;
                    if ((op == Op::Write || op == Op::SetEndOfFile || op == Op::Rename || op == Op::Delete) &&
                        ++changes == n)
                        kill(getpid(), SIGKILL);
                    return platform::TFileFault{};
                });
            try {
                TDataCursor c(Database);
                c.SetTableName("F");
                c.SetExclusive(true);
                c.VerifyRepairTable(false, false, false, true, false);
            } catch (...) {
                return 1;
            }
            return 0;
        });
        ASSERT_TRUE(status == -1 || status == 0) << status;
        finished = status == 0;
        landed += status == -1 ? 1 : 0;
        // The next open plays back what the kill left.
        std::map<int32_t, std::string> memos;
        const TEngineErrorCode read = testsupport::CodeOf([&] { memos = Memos(); });
        std::map<std::string, std::string> now = Folder();
        if (read == 0 && memos == SoundMemos) continue;
        EXPECT_TRUE(now == before) << "neither repaired (reading raises " << read << ", " << memos.size()
                                   << " memos) nor as before";
        if (HasFailure()) return;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(landed, 3);
}

}  // namespace
}  // namespace dbengine
