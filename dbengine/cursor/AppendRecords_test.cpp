// Records appended in bulk: the table ends as the same records inserted one by one leave it, on
// the road that writes them straight to the file's end and on every table that takes them one by
// one; a refused record or a full disk leaves the records before it and a table that verifies.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

constexpr uint32_t ErrorDiskFull = 112;
constexpr const char* Password = "Sesame";

struct TShape {
    const char* Name;
    bool Exclusive;
    bool Encrypted;
    bool OwnIndex;  // a secondary index of the table's own: the records go one by one
    int Existing;   // records inserted before the append
    int Count;      // records appended
};

class AppendRecordsTest : public testsupport::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        Session->AddPassword(Password);
    }

    // Name (string 40, required), Count (integer), Notes (memo); no primary index of its own.
    static TTableDefinition Definition(bool encrypted, bool ownIndex) {
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 40), Field(2, "Count", fldInteger),
                      Field(3, "Notes", fldBlob, 0, fldstMemo)};
        def.Fields[0].Required = 1;
        if (ownIndex) def.SecondaryIndexes = {Index("ByCount", {2}, false)};
        def.Encrypted = encrypted;
        if (encrypted) def.Password = Password;
        return def;
    }

    void Create(const std::string& name, bool encrypted, bool ownIndex) {
        TDataCursor creator(Database);
        creator.SetTableName(name);
        creator.SetExclusive(true);
        creator.CreateTable(Definition(encrypted, ownIndex), true, false);
    }

    std::unique_ptr<TDataCursor> Open(const std::string& name, bool exclusive) {
        auto c = std::make_unique<TDataCursor>(Database);
        c->SetTableName(name);
        c->SetExclusive(exclusive);
        c->OpenCursor();
        return c;
    }

    // The k-th record of a run: a name and count of its own, NULL Notes.
    static std::vector<uint8_t> Row(TDataCursor& c, int k) {
        std::vector<uint8_t> b(c.GetRecordSize());
        c.InitRecord(b.data());
        const std::string name = "Record " + std::to_string(k);
        uint8_t v[48] = {};
        std::memcpy(v, name.data(), name.size());
        c.PutField(1, b.data(), v, false, false);
        PutInt32(v, k * 7);
        c.PutField(2, b.data(), v, false, false);
        return b;
    }

    static std::vector<std::vector<uint8_t>> Rows(TDataCursor& c, int from, int count) {
        std::vector<std::vector<uint8_t>> rows;
        for (int k = from; k < from + count; ++k) rows.push_back(Row(c, k));
        return rows;
    }

    static void Append(TDataCursor& c, std::vector<std::vector<uint8_t>>& rows) {
        c.AppendRecords(rows.size(), [&](size_t k) { return rows[k].data(); });
    }

    // Every live record's stored bytes past the header (numbers and IDs included), in order.
    std::vector<std::vector<uint8_t>> Records(const std::string& name) {
        std::vector<std::vector<uint8_t>> records;
        const int32_t count = ForEachRecord(
            name, [&](TDataCursor& c, uint8_t* b) { records.emplace_back(b, b + c.GetTableRecordSize()); });
        EXPECT_EQ(count, static_cast<int32_t>(records.size()));
        return records;
    }

    std::vector<std::string> Verify(const std::string& name) { return VerifyLog(name, true); }

    // The names of the records of a table, in order.
    std::vector<std::string> Names(const std::string& name) {
        std::vector<std::string> names;
        ForEachRecord(name, [&](TDataCursor& c, uint8_t* b) {
            uint8_t v[48] = {};
            bool blank = false;
            c.GetField(1, b, v, blank);
            names.emplace_back(reinterpret_cast<const char*>(v));
        });
        return names;
    }

    static std::vector<std::string> NamesFrom(int from, int count) {
        std::vector<std::string> names;
        for (int k = from; k < from + count; ++k) names.push_back("Record " + std::to_string(k));
        return names;
    }

    // T with twenty records appended in bulk; what is returned puts its files back as they are now.
    std::function<void()> TwentyRecordsKept() {
        Create("T", false, false);
        {
            auto c = Open("T", true);
            auto rows = Rows(*c, 1000, 20);
            Append(*c, rows);
        }
        std::vector<std::pair<std::string, std::string>> saved;
        for (const char* file : {"T.DAT", "T.IDX", "T.BLB"}) saved.emplace_back(file, Bytes(file));
        return [this, saved] {
            for (const auto& [file, bytes] : saved) {
                std::ofstream out(Root / file, std::ios::binary | std::ios::trunc);
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            }
        };
    }

    // Records 0 to count - 1 appended in bulk to the open cursor, then five more inserted singly,
    // as result tables get them.
    static void AppendThenInsertFive(TDataCursor& c, int count) {
        auto rows = Rows(c, 0, count);
        Append(c, rows);
        auto more = Rows(c, count, 5);
        for (auto& row : more) c.InsertRecord(row.data(), false);
    }

    // The names T holds after that once it is closed: its twenty, then the count + 5 added.
    static std::vector<std::string> TwentyThenAdded(int count) {
        std::vector<std::string> wanted = NamesFrom(1000, 20);
        const std::vector<std::string> added = NamesFrom(0, count + 5);
        wanted.insert(wanted.end(), added.begin(), added.end());
        return wanted;
    }

    // The data file's records as the file holds them, and the whole index file.
    std::string StoredRecords(const std::string& name, bool encrypted, bool ownIndex) {
        const std::string bytes = Bytes(name + ".DAT");
        const std::string empty = EmptyDataFile(encrypted, ownIndex);
        return bytes.substr(std::min(empty.size(), bytes.size()));
    }

    // The index file but for its change counter, which counts the writes of the header: once
    // for each single insert, once for each piece of an append.
    std::string IndexWithoutCounter(const std::string& name) {
        std::string bytes = Bytes(name + ".IDX");
        if (bytes.size() >= 4) bytes.replace(0, 4, 4, '\0');
        return bytes;
    }

    std::string EmptyDataFile(bool encrypted, bool ownIndex) {
        std::filesystem::remove(Root / "EMPTY.DAT");
        std::filesystem::remove(Root / "EMPTY.IDX");
        std::filesystem::remove(Root / "EMPTY.BLB");
        Create("EMPTY", encrypted, ownIndex);
        return Bytes("EMPTY.DAT");
    }
};

// The same records, inserted one by one into one table and appended in bulk to another, leave the
// same stored records, index file, record IDs in the callers' buffers and current record.
TEST_F(AppendRecordsTest, LeavesTheTableAsSingleInsertsWould) {
    const TShape shapes[] = {
        {"exclusive, several write pieces", true, false, false, 0, 1500},
        {"exclusive, after records of its own", true, false, false, 37, 300},
        {"exclusive, encrypted", true, true, false, 5, 700},
        {"exclusive, one record", true, false, false, 0, 1},
        {"exclusive, none", true, false, false, 3, 0},
        {"exclusive with an index of its own", true, false, true, 4, 400},
        {"shared", false, false, false, 4, 400},
    };
    for (const TShape& shape : shapes) {
        SCOPED_TRACE(shape.Name);
        for (const char* table : {"SINGLE", "BULK"}) {
            for (const char* ext : {".DAT", ".IDX", ".BLB"})
                std::filesystem::remove(Root / (std::string(table) + ext));
            Create(table, shape.Encrypted, shape.OwnIndex);
        }
        std::vector<std::vector<uint8_t>> single, bulk;
        std::vector<uint8_t> singleCurrent, bulkCurrent;
        {
            auto c = Open("SINGLE", shape.Exclusive);
            auto existing = Rows(*c, 1000, shape.Existing);
            for (auto& row : existing) c->InsertRecord(row.data(), false);
            single = Rows(*c, 0, shape.Count);
            for (auto& row : single) c->InsertRecord(row.data(), false);
            singleCurrent.resize(c->GetRecordSize());
            const auto got = c->GetCurrentRecord(singleCurrent.data(), false);
            singleCurrent.push_back(static_cast<uint8_t>(got));
            EXPECT_EQ(c->GetRecordCount(), shape.Existing + shape.Count);
        }
        {
            auto c = Open("BULK", shape.Exclusive);
            auto existing = Rows(*c, 1000, shape.Existing);
            for (auto& row : existing) c->InsertRecord(row.data(), false);
            bulk = Rows(*c, 0, shape.Count);
            Append(*c, bulk);
            bulkCurrent.resize(c->GetRecordSize());
            const auto got = c->GetCurrentRecord(bulkCurrent.data(), false);
            bulkCurrent.push_back(static_cast<uint8_t>(got));
            EXPECT_EQ(c->GetRecordCount(), shape.Existing + shape.Count);
            if (shape.Exclusive && !shape.OwnIndex && shape.Count > 0) {
                // Written at the file's end already, where single inserts would wait in the cache.
                const auto size = std::filesystem::file_size(Root / "BULK.DAT");
                EXPECT_GE(size,
                          static_cast<uintmax_t>(c->GetTableRecordSize()) * (shape.Existing + shape.Count));
            }
        }
        EXPECT_TRUE(single == bulk) << "the record IDs given to the buffers differ";
        EXPECT_TRUE(singleCurrent == bulkCurrent) << "the current record differs";
        EXPECT_TRUE(Records("SINGLE") == Records("BULK"));
        EXPECT_TRUE(StoredRecords("SINGLE", shape.Encrypted, shape.OwnIndex) ==
                    StoredRecords("BULK", shape.Encrypted, shape.OwnIndex))
            << "the stored records differ";
        EXPECT_TRUE(IndexWithoutCounter("SINGLE") == IndexWithoutCounter("BULK")) << "the index files differ";
        EXPECT_EQ(Verify("BULK"), std::vector<std::string>{});
        EXPECT_EQ(Names("BULK").size(), static_cast<size_t>(shape.Existing + shape.Count));
        if (HasFailure()) return;
    }
}

// The records appended later on go on from the last one, with the next IDs, through an ordinary
// open; a BLOB field may hold a stored value's reference as single inserts take it.
TEST_F(AppendRecordsTest, AppendsAgainAfterReopening) {
    Create("T", false, false);
    {
        auto c = Open("T", true);
        auto rows = Rows(*c, 0, 250);
        Append(*c, rows);
    }
    {
        auto c = Open("T", true);
        auto rows = Rows(*c, 250, 250);
        Append(*c, rows);
        EXPECT_EQ(GetInt32(rows.back().data() + 5), 500) << "the last record's ID";
    }
    EXPECT_EQ(Names("T"), NamesFrom(0, 500));
    EXPECT_EQ(Verify("T"), std::vector<std::string>{});
}

// IDs that pass the largest and start again at 1 within one write: the status keys do not ascend
// there, and the index is the one single inserts leave.
TEST_F(AppendRecordsTest, IdsPastTheLargestLeaveTheIndexOfSingleInserts) {
    for (const char* table : {"SINGLE", "BULK"}) {
        Create(table, false, false);
        auto c = Open(table, true);
        c->GetTable()->DataFile->SetLastRecordId(2147483647 - 5);
        auto rows = Rows(*c, 0, 300);
        if (std::string(table) == "SINGLE")
            for (auto& row : rows) c->InsertRecord(row.data(), false);
        else
            Append(*c, rows);
        EXPECT_EQ(GetInt32(rows[4].data() + 5), 2147483647);
        EXPECT_EQ(GetInt32(rows[5].data() + 5), 1);
    }
    EXPECT_EQ(Names("BULK"), NamesFrom(0, 300));
    EXPECT_TRUE(Records("SINGLE") == Records("BULK"));
    EXPECT_TRUE(IndexWithoutCounter("SINGLE") == IndexWithoutCounter("BULK")) << "the index files differ";
    EXPECT_EQ(Verify("BULK"), Verify("SINGLE"));
}

// A caller that does without the IDs gets its buffers back as they were; the table is the one
// that giving them leaves.
TEST_F(AppendRecordsTest, BuffersKeptAsTheyWereLeaveTheSameTable) {
    for (const bool givesIds : {true, false}) {
        const std::string name = givesIds ? "G" : "K";
        Create(name, false, false);
        auto c = Open(name, true);
        auto rows = Rows(*c, 0, 300);
        const auto before = rows;
        c->AppendRecords(rows.size(), [&](size_t k) { return rows[k].data(); }, givesIds);
        if (givesIds) {
            EXPECT_EQ(GetInt32(rows[299].data() + 5), 300);
        } else {
            EXPECT_EQ(rows, before);
        }
        c->CloseCursor(false);
    }
    EXPECT_EQ(Records("K"), Records("G"));
    EXPECT_EQ(Verify("K"), std::vector<std::string>{});
}

// A table in memory takes the records at its end as a file does; they read back in order, each
// with its own record ID.
TEST_F(AppendRecordsTest, ATableInMemoryTakesTheRecordsAtItsEnd) {
    TDataCursor c(Database);
    c.SetTableName("M");
    c.SetInMemory(true);
    c.SetExclusive(true);
    c.CreateTable(Definition(false, false), true, false);
    c.OpenCursor();
    auto first = Rows(c, 1000, 3);
    for (auto& row : first) c.InsertRecord(row.data(), false);
    auto rows = Rows(c, 0, 700);
    Append(c, rows);
    EXPECT_EQ(c.GetRecordCount(), 703);
    std::vector<std::string> names;
    std::vector<int32_t> ids;
    std::vector<uint8_t> b(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(b.data()) == 0) {
        names.emplace_back(reinterpret_cast<const char*>(b.data() + c.GetFieldDescs()[0].Offset + 1));
        ids.push_back(GetInt32(b.data() + 5));
    }
    std::vector<std::string> wanted = NamesFrom(1000, 3);
    const std::vector<std::string> appended = NamesFrom(0, 700);
    wanted.insert(wanted.end(), appended.begin(), appended.end());
    EXPECT_EQ(names, wanted);
    ASSERT_EQ(ids.size(), 703u);
    for (size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(ids[k], static_cast<int32_t>(k + 1)) << k;
}

// A table in memory held alone is read from a window of its file, past the record cache: every
// change after a walk, through the cursor or a clone of it (edits, also those the cache writes
// and lets go to make room, a deletion, appends, the emptying), shows in the next walk of either.
TEST_F(AppendRecordsTest, ATableInMemoryShowsEveryChangeAfterAWalk) {
    // A cache of a few records: edits are written to the file and leave the cache on the way.
    Session->DataBufferSize = 8 * 64;
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        TDataCursor c(Database);
        c.SetTableName(encrypted ? "ME" : "M");
        c.SetInMemory(true);
        c.SetExclusive(true);
        c.CreateTable(Definition(encrypted, false), true, false);
        c.OpenCursor();
        std::unique_ptr<TDataCursor> clone = c.CloneCursor();
        auto walk = [](TDataCursor& cursor) {
            std::vector<std::string> names;
            std::vector<uint8_t> b(cursor.GetRecordSize());
            cursor.SetToBegin();
            while (cursor.GetNextRecord(b.data()) == 0)
                names.emplace_back(reinterpret_cast<const char*>(b.data() + cursor.GetFieldDescs()[0].Offset + 1));
            return names;
        };
        // The k-th record (from 0) of the walk, current, its bytes in b.
        std::vector<uint8_t> b(c.GetRecordSize());
        auto stepTo = [&](TDataCursor& cursor, int k) {
            cursor.SetToBegin();
            for (int i = 0; i <= k; ++i) ASSERT_EQ(cursor.GetNextRecord(b.data()), 0) << i;
        };
        auto rename = [&](TDataCursor& cursor, int k, const std::string& name) {
            stepTo(cursor, k);
            uint8_t v[48] = {};
            std::memcpy(v, name.data(), name.size());
            cursor.PutField(1, b.data(), v, false, false);
            cursor.ModifyRecord(b.data(), true, true);
        };
        auto rows = Rows(c, 0, 700);
        Append(c, rows);
        std::vector<std::string> wanted = NamesFrom(0, 700);
        EXPECT_EQ(walk(c), wanted);
        rename(c, 499, "Renamed 499");
        wanted[499] = "Renamed 499";
        EXPECT_EQ(walk(c), wanted);
        for (int k = 100; k < 140; ++k) {
            rename(c, k, "Renamed " + std::to_string(k));
            wanted[static_cast<size_t>(k)] = "Renamed " + std::to_string(k);
        }
        EXPECT_EQ(walk(c), wanted);
        EXPECT_EQ(walk(*clone), wanted);
        rename(*clone, 20, "Renamed 20");
        wanted[20] = "Renamed 20";
        stepTo(*clone, 10);
        clone->DeleteRecord(b.data(), true);
        wanted.erase(wanted.begin() + 10);
        // The owner follows no other writer by itself: its refresh takes the deletion in.
        c.Refresh();
        EXPECT_EQ(walk(c), wanted);
        auto more = Rows(c, 700, 300);
        Append(c, more);
        const std::vector<std::string> appended = NamesFrom(700, 300);
        wanted.insert(wanted.end(), appended.begin(), appended.end());
        EXPECT_EQ(walk(*clone), wanted);
        EXPECT_EQ(walk(c), wanted);
        c.EmptyTable();
        auto after = Rows(c, 2000, 2);
        for (auto& row : after) c.InsertRecord(row.data(), false);
        EXPECT_EQ(walk(c), NamesFrom(2000, 2));
        clone->Refresh();
        EXPECT_EQ(walk(*clone), NamesFrom(2000, 2));
        clone.reset();
        c.CloseCursor(false);
    }
}

// A record that a single insert would refuse ends the append there with that refusal: the records
// before it are in the table, the rest are not. Each case refuses one record in the second write
// piece.
TEST_F(AppendRecordsTest, ARefusedRecordKeepsTheRecordsBeforeIt) {
    struct TCase {
        const char* Name;
        TEngineErrorCode Error;
        std::function<void(TDataCursor&, uint8_t*)> Spoil;
    };
    const TCase cases[] = {
        {"a required field empty", DBE_REQDERR,
         [](TDataCursor& c, uint8_t* b) { c.PutField(1, b, nullptr, true, false); }},
        {"a BLOB handle of no open value", DBE_INVALIDBLOBHANDLE,
         [](TDataCursor& c, uint8_t* b) { PutInt32(b + c.GetFieldDescs()[2].Offset + 1, -5); }},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        for (const char* ext : {".DAT", ".IDX", ".BLB"})
            std::filesystem::remove(Root / (std::string("T") + ext));
        Create("T", false, false);
        {
            auto c = Open("T", true);
            auto rows = Rows(*c, 0, 600);
            test.Spoil(*c, rows[400].data());
            TEngineErrorCode code = 0;
            try {
                Append(*c, rows);
            } catch (const EDbEngineError& e) {
                code = e.ErrorCode;
            }
            EXPECT_EQ(code, test.Error);
            EXPECT_EQ(c->GetRecordCount(), 400);
            // Only the buffers of records taken in got their IDs.
            EXPECT_EQ(GetInt32(rows[399].data() + 5), 400);
            EXPECT_EQ(GetInt32(rows[401].data() + 5), 0);
            // The refusal changed nothing that a later insert trips over.
            auto more = Rows(*c, 1000, 1);
            c->InsertRecord(more[0].data(), false);
        }
        std::vector<std::string> wanted = NamesFrom(0, 400);
        wanted.push_back("Record 1000");
        EXPECT_EQ(Names("T"), wanted);
        EXPECT_EQ(Verify("T"), std::vector<std::string>{});
        if (HasFailure()) return;
    }
}

// The disk fills up part way through the append: from the k-th file write on, every write fails
// (the first one landing half its bytes), for every k until the append goes through. The error is
// raised; with room back the table closes, opens and verifies clean, and holds the records it had
// and a leading run of the appended ones, each whole.
TEST_F(AppendRecordsTest, AFullDiskLeavesALeadingRunOfTheRecords) {
    Create("T", false, false);
    {
        auto c = Open("T", true);
        auto rows = Rows(*c, 1000, 20);
        for (auto& row : rows) c->InsertRecord(row.data(), false);
    }
    const std::string savedData = Bytes("T.DAT"), savedIndex = Bytes("T.IDX"), savedBlobs = Bytes("T.BLB");
    auto restore = [&] {
        for (const auto& [file, bytes] : {std::pair{"T.DAT", &savedData}, std::pair{"T.IDX", &savedIndex},
                                          std::pair{"T.BLB", &savedBlobs}}) {
            std::ofstream out(Root / file, std::ios::binary | std::ios::trunc);
            out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        }
    };
    bool wentThrough = false;
    for (int k = 1; k <= 40 && !wentThrough; ++k) {
        SCOPED_TRACE("the disk is full from write " + std::to_string(k));
        restore();
        int writes = 0;
        bool full = false, roomy = false;
        bool failed = false;
        {
            auto c = Open("T", true);
            auto rows = Rows(*c, 0, 3000);
            {
                platform::TScopedFileFault fault(
                    [&](platform::TFileOperation op, const std::string&, int64_t, uint32_t count) {
                        platform::TFileFault f;
                        if (op != platform::TFileOperation::Write || roomy || ++writes < k) return f;
                        f.Error = ErrorDiskFull;
                        f.Limit = full ? 0 : count / 2;
                        full = true;
                        return f;
                    });
                try {
                    Append(*c, rows);
                } catch (const EDbEngineError&) {
                    failed = true;
                }
                EXPECT_EQ(failed, full) << "a failed write went unreported, or an error without one";
                roomy = true;
            }
            try {
                c->CloseCursor(false);
            } catch (const EDbEngineError& e) {
                ADD_FAILURE() << "with room back: " << e.what();
            }
        }
        wentThrough = !failed;
        EXPECT_EQ(Verify("T"), std::vector<std::string>{});
        const std::vector<std::string> names = Names("T");
        ASSERT_GE(names.size(), 20u);
        std::vector<std::string> wanted = NamesFrom(1000, 20);
        const std::vector<std::string> appended = NamesFrom(0, static_cast<int>(names.size()) - 20);
        wanted.insert(wanted.end(), appended.begin(), appended.end());
        EXPECT_EQ(names, wanted);
        if (!failed) {
            EXPECT_EQ(names.size(), 3020u);
        }
        if (HasFailure()) return;
    }
    EXPECT_TRUE(wentThrough) << "no run went through";
}

// A process killed before any change of the close of a table it appended to in bulk (with rows
// inserted singly after the append, as result tables get them) leaves a table that opens and
// verifies clean, with the records it had before or all of them, and no file of the close's.
TEST_F(AppendRecordsTest, AKilledCloseLeavesATableThatOpens) {
    const auto restore = TwentyRecordsKept();
    bool wentThrough = false;
    for (int n = 1; n <= 200 && !wentThrough; ++n) {
        SCOPED_TRACE("killed before change " + std::to_string(n) + " of the close");
        restore();
        const int status = platform::testsupport::RunInChildProcess([&] {
            try {
                auto c = Open("T", true);
                AppendThenInsertFive(*c, 700);
                int changes = 0;
                platform::SetFileFaultHook([&changes, n](platform::TFileOperation op, const std::string&,
                                                         int64_t, uint32_t) {
                    using Op = platform::TFileOperation;
                    if ((op == Op::Write || op == Op::SetEndOfFile || op == Op::Rename || op == Op::Delete) &&
                        ++changes == n)
                        kill(getpid(), SIGKILL);
                    return platform::TFileFault{};
                });
                c->CloseCursor(false);
                return 0;
            } catch (...) {
                return 1;
            }
        });
        ASSERT_TRUE(status == -1 || status == 0) << status;
        wentThrough = status == 0;
        std::vector<std::string> names;
        try {
            names = Names("T");
        } catch (const EDbEngineError& e) {
            ADD_FAILURE() << "the table does not open: " << e.what();
        }
        EXPECT_EQ(Verify("T"), std::vector<std::string>{});
        const std::vector<std::string> wanted = TwentyThenAdded(700);
        EXPECT_TRUE(names.size() == 20 || names.size() == wanted.size()) << names.size() << " records";
        EXPECT_TRUE(std::equal(names.begin(), names.end(), wanted.begin()));
        for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
            EXPECT_TRUE(e.path().extension() == ".DAT" || e.path().extension() == ".IDX" ||
                        e.path().extension() == ".BLB")
                << e.path().filename() << " left behind";
        if (wentThrough) {
            EXPECT_EQ(names.size(), 725u);
            EXPECT_EQ(Verify("T"), std::vector<std::string>{});
        }
        if (HasFailure()) return;
    }
    EXPECT_TRUE(wentThrough);
}

// A close on a full disk (the first failing write landing half its bytes), the disk staying full
// until the process lets the table go: the table it leaves shows no torn record, and repair keeps
// none; the records it had before stay, and of the others a leading run.
TEST_F(AppendRecordsTest, AFailedCloseLeavesNoTornRecord) {
    const auto restore = TwentyRecordsKept();
    bool wentThrough = false;
    for (int k = 1; k <= 60 && !wentThrough; ++k) {
        SCOPED_TRACE("the disk is full from write " + std::to_string(k) + " of the close");
        restore();
        bool failed = false;
        {
            auto c = Open("T", true);
            AppendThenInsertFive(*c, 300);
            platform::TScopedFileFault fault(testsupport::DiskFullFromWrite(k));
            try {
                c->CloseCursor(false);
            } catch (const EDbEngineError&) {
                failed = true;
            }
            c.reset();
        }
        wentThrough = !failed;
        const std::vector<std::string> wanted = TwentyThenAdded(300);
        auto check = [&] {
            std::vector<std::string> names;
            std::vector<int32_t> counts;
            ForEachRecord("T", [&](TDataCursor& c, uint8_t* b) {
                uint8_t v[48] = {};
                bool blank = false;
                c.GetField(1, b, v, blank);
                names.emplace_back(reinterpret_cast<const char*>(v));
                c.GetField(2, b, v, blank);
                counts.push_back(blank ? -1 : GetInt32(v));
            });
            EXPECT_TRUE(names.size() >= 20 && names.size() <= wanted.size() &&
                        std::equal(names.begin(), names.end(), wanted.begin()))
                << names.size() << " records";
            for (size_t i = 0; i < names.size() && i < wanted.size(); ++i) {
                const int n = std::stoi(wanted[i].substr(7));
                EXPECT_EQ(counts[i], n * 7) << wanted[i];
            }
            return names.size();
        };
        // A close that raised may leave a table that reports its damage: repair mends it.
        bool opens = true;
        try {
            check();
        } catch (const EDbEngineError& e) {
            EXPECT_TRUE(failed) << "the table does not open: " << e.what();
            opens = false;
        }
        if (!opens || !Verify("T").empty()) {
            VerifyLog("T", false);
            EXPECT_EQ(Verify("T"), std::vector<std::string>{});
            check();
        }
        if (HasFailure()) return;
    }
    EXPECT_TRUE(wentThrough);
}

}  // namespace
}  // namespace dbengine
