/*
 * Drives TDataCursor::VerifyRepairTable against real table files named T and checks its return
 * value, its log lines, its progress reports and the bytes it leaves on disk. The fixture builds a
 * small table, works out where its records, fields and BLOB blocks lie in the files, and
 * overwrites chosen bytes while no cursor holds the table. A typical test then verifies, repairs
 * and verifies again, expecting the damage to be reported twice and the last pass to be silent.
 * The record layout is learned when the table is created, so creation has to come before anything
 * that computes a record or field offset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/blob/BlobBuffer.h"
#include "dbengine/blob/BlobFile.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/data/Record.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/index/IndexFormat.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/testsupport/VerifyLines.h"
#include "dbengine/util/Coding.h"
#include "framework/core/DateTime.h"
#include "framework/testsupport/FakeTime.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace dbengine {
namespace {

using testsupport::CodeOf;
using testsupport::Field;
using testsupport::Index;
using Lines = std::vector<std::string>;
using Progress = std::vector<std::pair<std::string, int>>;

// What one call of Run saw. A repair that had to fix something still returns false, so Valid tells
// whether the table was sound on entry, not whether it is usable afterwards.
struct TRunResult {
    bool Valid = false;
    Lines Log;  // without the start and end lines
    // Text and percentage of each progress callback, in the order they arrived.
    Progress Steps;
};

// Name (primary, unique), City ("ByCity", not unique), Count ("ByCount", unique) and the memo
// Notes. Record r is named "N<r>", lives in one of two cities and counts r * 10.
class VerifyRepairTest : public testsupport::TableFixture {
protected:
    // Without userPrimary the table keeps its records in the engine's own order.
    void Create(int rows, bool overwrite = false, bool userPrimary = true) {
        // Field numbers in index definitions count from 1: {2} is City and {3} is Count. Tests
        // address the same numbers through Offsets and FieldOffset, so reordering the fields
        // breaks the patches below.
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 20), Field(2, "City", fldString, 20),
                      Field(3, "Count", fldInteger), Field(4, "Notes", fldBlob, 0, fldstMemo)};
        if (userPrimary) def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("ByCity", {2}, false), Index("ByCount", {3}, true)};
        // Both City and the memo feed the full-text index, which is why MemoWordRecords has to
        // filter its keys by field number.
        def.TextIndex.FieldNumbers[0] = 2;
        def.TextIndex.FieldNumbers[1] = 4;
        TDataCursor creator(Database);
        creator.SetTableName("T");
        creator.SetExclusive(true);
        creator.CreateTable(def, !userPrimary, overwrite);
        // Rows go in through a second cursor that is not set exclusive, opened on the table just
        // created.
        TDataCursor c(Database);
        c.SetTableName("T");
        c.OpenCursor();
        // The layout comes from the open table rather than from constants, and RecordOffset and
        // FieldOffset depend on it. A test that creates the table again refreshes these values as
        // well.
        RecordSize = c.GetRecordSize();
        FieldCount = c.GetFieldCount();
        // The descriptor array counts from 0 while Offsets is keyed by field number, hence f - 1.
        for (uint16_t f = 1; f <= FieldCount; ++f) Offsets[f] = c.GetFieldDescs()[f - 1].Offset;
        for (int r = 1; r <= rows; ++r) {
            std::vector<uint8_t> b(c.GetRecordSize(), 0);
            c.ClearRecordBuffer(b.data());
            uint8_t v[32] = {};
            std::string name = "N" + std::to_string(r);
            std::memcpy(v, name.data(), name.size());
            c.PutField(1, b.data(), v, false, false);
            // Clears the rest of the previous value. The name "N1000", for example, would
            // otherwise leave its last digit behind the four letters and store "Oslo0".
            std::memset(v, 0, sizeof v);
            // Odd records are in Oslo and even ones in Rome, so ByCity holds many equal keys.
            std::memcpy(v, r % 2 ? "Oslo" : "Rome", 4);
            c.PutField(2, b.data(), v, false, false);
            // Counts are 10, 20, 30 and so on. Writing 20 into record 5, whose own count is 50,
            // therefore collides with record 2 in the unique ByCount index.
            PutInt32(v, r * 10);
            c.PutField(3, b.data(), v, false, false);
            c.InsertRecord(b.data(), false);
        }
    }

    // Gives record r a memo of size bytes and returns its stamp. The memo's words reach the
    // full-text index with the next index rebuild.
    int32_t PutMemo(int32_t r, int32_t size) {
        // Works on the table object beneath the cursor: it saves the BLOB, then writes the
        // reference into the record by hand. No index is touched on this path, so a forced repair
        // has to follow before the table verifies clean.
        TDataTable* t = Open("T", true);
        TBlobBuffer blob(nullptr, t->BlobFile.get());
        // The same stamp goes into the BLOB and into the record's reference. The tests keep it to
        // load the value again later.
        blob.Stamp = t->DataFile->NextBlobStamp();
        blob.SetSize(size);
        const std::string text = "lorem ipsum dolor sit amet ";
        // The 27 characters of the text repeat, so byte 27 is the "l" of "lorem" again and a long
        // memo still consists of ordinary words.
        for (int32_t i = 0; i < size; ++i) blob.GetData()[i] = static_cast<uint8_t>(text[i % text.size()]);
        blob.Save();
        TRecord* rec = nullptr;
        EXPECT_TRUE(t->DataFile->GetRecord(nullptr, r, 1, false, false, rec));
        // A BLOB field takes 9 bytes in the record: a flag byte that is 1 when a value is present,
        // the number of the first block at +1 and the stamp at +5. The damage cases patch these
        // same positions.
        uint8_t* at = rec->Data() + Offsets[4];
        at[0] = 1;
        // Read after Save, because this code never chooses the first block itself.
        PutInt32(at + 1, blob.FirstBlock);
        PutInt32(at + 5, blob.Stamp);
        rec->Modified = true;
        t->DataFile->ReleaseRecord(rec);
        // The tests go on to read and patch the files directly, so the changes must have left the
        // buffers by the time this helper returns.
        t->FlushBuffers(false, true, true, true);
        EXPECT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
        return blob.Stamp;
    }

    // Searches on the first field of the cursor's default index, so it needs a table created with
    // the primary index on Name. A failed ASSERT leaves only this helper, and the calling test
    // carries on.
    void DeleteByName(const std::string& name) {
        TDataCursor c(Database);
        c.SetTableName("T");
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize(), 0), out(c.GetRecordSize(), 0);
        c.ClearRecordBuffer(b.data());
        uint8_t v[32] = {};
        std::memcpy(v, name.data(), name.size());
        c.PutField(1, b.data(), v, false, false);
        ASSERT_TRUE(c.FindKey(false, b.data(), 1, false, 0, out.data()));
        c.DeleteRecord(out.data(), false);
    }

    // Counterpart of DeleteByName for a table without a primary index on Name: it selects ByCount
    // and looks the record up there.
    void DeleteByCount(int32_t count) {
        TDataCursor c(Database);
        c.SetTableName("T");
        c.OpenCursor();
        c.SetIndexName("ByCount");
        std::vector<uint8_t> b(c.GetRecordSize(), 0), out(c.GetRecordSize(), 0);
        c.ClearRecordBuffer(b.data());
        uint8_t v[4];
        PutInt32(v, count);
        c.PutField(3, b.data(), v, false, false);
        ASSERT_TRUE(c.FindKey(false, b.data(), 1, false, 0, out.data()));
        c.DeleteRecord(out.data(), false);
    }

    // The names of the live records in primary-index order, read through an ordinary cursor
    // (whose open runs every header check).
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        // The count returned by the walk must agree with the number of callbacks.
        const int32_t count =
            ForEachRecord("T", [&](TDataCursor& c, uint8_t* b) { names.push_back(TextOf(c, 1, b)); });
        EXPECT_EQ(count, static_cast<int32_t>(names.size()));
        return names;
    }

    // The physical records that have word keys of the memo (field 4) in the full-text index.
    std::set<int32_t> MemoWordRecords() {
        // Walks the full-text index from its beginning to its end. A memo with several words gives
        // several keys for one record, so the record numbers are gathered in a set.
        TDataCursor reader(Database);
        reader.SetTableName("T");
        reader.OpenCursor();
        reader.SelectIndex(SysTextIndex);
        std::set<int32_t> records;
        reader.SetToBegin();
        while (reader.GetNextRecord(nullptr) == 0) {
            std::vector<uint8_t> key = reader.GetBookmark();
            // Bytes 1 and 2 of the key hold the field number, high byte first: 0 and 4 give 4, the
            // memo. Keys of City carry 2 and are skipped.
            if ((key[1] << 8 | key[2]) == 4) records.insert(reader.GetPhysicalRecNo());
        }
        return records;
    }

    // A data file is its header, one descriptor per field, then records of equal length numbered
    // from 1. Record 1 starts right after the descriptors, and record 3 lies two record lengths
    // further on.
    int64_t RecordOffset(int32_t r) const {
        return int64_t{DataHeaderSize} + int64_t{FieldCount} * FieldDescriptorSize +
               int64_t(r - 1) * RecordSize;
    }
    // Gives the position of the field's flag byte. The value starts one byte later, which is why
    // many patches add 1.
    int64_t FieldOffset(int32_t r, uint16_t f) const { return RecordOffset(r) + Offsets.at(f); }
    // Blocks of 512 bytes are numbered from 1 behind the file header, so block 3 starts 1024 bytes
    // after it.
    static int64_t BlockOffset(int32_t block) { return BlobHeaderSize + int64_t(block - 1) * 512; }

    // Overwrites bytes in place. The stream is opened for both reading and writing because output
    // mode alone would truncate the file. The stream closes on return, so the bytes are on disk
    // before the next run opens the table.
    void Patch(const std::string& file, int64_t offset, const std::string& bytes) {
        std::fstream f(Root / file, std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_TRUE(f.good()) << file;
        f.seekp(offset);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The explicit length of 4 keeps zero bytes in the string; building it from a plain character
    // pointer would stop at the first one.
    void PatchInt32(const std::string& file, int64_t offset, int32_t value) {
        uint8_t v[4];
        PutInt32(v, value);
        Patch(file, offset, std::string(reinterpret_cast<char*>(v), 4));
    }
    void Append(const std::string& file, const std::string& bytes) {
        std::ofstream out(Root / file, std::ios::binary | std::ios::app);
        out << bytes;
    }
    // The contents of the three table files in one string, taken before and after a run to prove
    // that nothing was written.
    std::string Snapshot() { return Bytes("T.DAT") + "|" + Bytes("T.IDX") + "|" + Bytes("T.BLB"); }

    // One maintenance run on a cursor of its own, which must be exclusive even for verification.
    // Besides collecting the results it checks what holds for each run made through it: the cursor
    // ends closed and out of verify mode, and the log is framed by a start line and an end line.
    TRunResult Run(bool verifyOnly, bool force = false) {
        TRunResult result;
        TDataCursor c(Database);
        c.SetTableName("T");
        c.SetExclusive(true);
        Lines log;
        c.SetLogCallback([&](TDataCursor&, const std::string& text) { log.push_back(text); });
        c.SetSteppedProgressCallback([&](TDataCursor&, const std::string& text, int percent) {
            result.Steps.emplace_back(text, percent);
        });
        result.Valid = c.VerifyRepairTable(verifyOnly, false, true, true, force);
        EXPECT_FALSE(c.IsCursorOpen());
        EXPECT_FALSE(c.InVerifyMode());
        const std::string title = verifyOnly ? "Verification of table T " : "Repair of table T ";
        // The expected time is formatted once, after the run, and compared with both lines. This
        // works only because the fixture's clock stands still.
        const framework::TDateTime now = framework::Now();
        const std::string when = framework::DateToStr(now) + " " + framework::TimeToStr(now);
        // An ASSERT cannot be used in a function that returns a value, so the size is tested again
        // below to keep front and back off an empty log.
        EXPECT_GE(log.size(), 2u);
        if (log.size() >= 2) {
            EXPECT_EQ(log.front(), title + "started at " + when);
            EXPECT_EQ(log.back(), title + "completed at " + when);
            // Drops the two framing lines, so a sound table yields an empty Log.
            result.Log.assign(log.begin() + 1, log.end() - 1);
        }
        return result;
    }

    // Fixes the time for the whole test, so that the time in the log lines can be predicted.
    framework::TFakeTime Clock{framework::EncodeDate(2026, 3, 14) + framework::EncodeTime(9, 26, 53, 0)};
    uint16_t RecordSize = 0;
    uint16_t FieldCount = 0;
    // Offset of each field within a record, keyed by field number from 1.
    std::map<uint16_t, uint16_t> Offsets;
};

using testsupport::Fixed;

// Logged as it stands by verification. Repair logs it with a suffix, as the first entry of
// Rebuilt.
const std::string Mismatch = "Indexes do not match record data and are invalid";
// The two lines that frame an index rebuild. Tests use the entries singly when a message about a
// record is expected between them. It is built from Mismatch, so it must stay below it.
const Lines Rebuilt = {Mismatch + ", starting to fix indexes", "Invalid indexes fixed"};

Lines Concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(VerifyRepairTest, SoundTableLogsOnlyStartAndEndAndChangesNothing) {
    Create(40);
    PutMemo(3, 900);
    // PutMemo left the memo's words out of the full-text index. This forced repair adds them;
    // without it the table would not count as sound.
    Run(false, true);
    Session->SetProgressSteps(8);  // an increment of 12 percent
    const std::string before = Snapshot();
    // Verification goes first, so it sees the table as the snapshot recorded it.
    for (bool verifyOnly : {true, false}) {
        SCOPED_TRACE(verifyOnly);
        TRunResult run = Run(verifyOnly);
        EXPECT_TRUE(run.Valid);
        EXPECT_EQ(run.Log, Lines{});
        const std::string headers = verifyOnly ? "Verifying headers" : "Repairing headers";
        const std::string records =
            verifyOnly ? "Verifying record and BLOB data" : "Repairing record and BLOB data";
        ASSERT_GE(run.Steps.size(), 4u);
        EXPECT_EQ(run.Steps[0], std::make_pair(headers, 0));
        EXPECT_EQ(run.Steps[1], std::make_pair(headers, 100));
        int last = 0;
        for (size_t i = 2; i < run.Steps.size(); ++i) {
            EXPECT_EQ(run.Steps[i].first, records);
            // The last report is exempt from the minimum step, since the closing 100 may follow
            // the one before by less. With 40 records and a step of 12 the reports come at 12, 25,
            // 37, 50, 62, 75, 87 and 100.
            if (i + 1 < run.Steps.size()) {
                EXPECT_GE(run.Steps[i].second, last + 12) << i;
            }
            EXPECT_GT(run.Steps[i].second, last);
            last = run.Steps[i].second;
        }
        EXPECT_EQ(last, 100);
        if (verifyOnly) {
            // Byte equality is asked of verification alone. Comparing inside EXPECT_TRUE keeps a
            // failure from printing whole binary files.
            EXPECT_TRUE(Snapshot() == before);
        }
    }
    EXPECT_EQ(Names().size(), 40u);
}

// A fully compressed unique index over a name and a folder, the names of one folder after
// another (each name's entry going after its entries of the folders before, so that its leaves
// split where those runs go on), through a table held alone and a shared one: the files verify
// clean and read back in key order.
TEST_F(VerifyRepairTest, CompressedIndexFilledByRunsSideBySideVerifiesClean) {
    constexpr int Folders = 40, Names = 60;
    // The second round creates the table again over the first, so both start empty.
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive);
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 120), Field(2, "Folder", fldString, 120)};
        def.PrimaryIndex = Index("", {1, 2}, true);
        def.PrimaryIndex.Compression = icFull;
        {
            TDataCursor creator(Database);
            creator.SetTableName("T");
            creator.SetExclusive(true);
            creator.CreateTable(def, false, true);
        }
        {
            TDataCursor c(Database);
            c.SetTableName("T");
            c.SetExclusive(exclusive);
            c.OpenCursor();
            std::vector<uint8_t> b(c.GetRecordSize(), 0);
            // The outer loop runs over folders although the index sorts by name first. The entry
            // for F1000.TXT in \D1001 thus has to go between F1000.TXT in \D1000 and F1001.TXT in
            // \D1000, in the middle of the existing keys.
            for (int folder = 0; folder < Folders; ++folder)
                for (int name = 0; name < Names; ++name) {
                    c.ClearRecordBuffer(b.data());
                    uint8_t v[128] = {};
                    // Adding 1000 gives all names the same length, so text order equals numeric
                    // order. The folder names are built the same way.
                    const std::string n = "F" + std::to_string(1000 + name) + ".TXT";
                    std::memcpy(v, n.data(), n.size());
                    c.PutField(1, b.data(), v, false, false);
                    // The folder is shorter than the name: without clearing, "\D1000" would be
                    // followed by the "TXT" left over from "F1000.TXT".
                    std::memset(v, 0, sizeof v);
                    const std::string f = "\\D" + std::to_string(1000 + folder);
                    std::memcpy(v, f.data(), f.size());
                    c.PutField(2, b.data(), v, false, false);
                    c.InsertRecord(b.data(), false);
                }
        }
        // The inserting cursor has gone out of scope by now, so this run can take the table
        // exclusively.
        TRunResult run = Run(true);
        EXPECT_TRUE(run.Valid);
        EXPECT_EQ(run.Log, Lines{});
        std::vector<std::string> keys;
        // The fields are longer than TextOf reads.
        auto text = [](TDataCursor& c, uint16_t field, const uint8_t* record) {
            char v[128] = {};
            bool blank = false;
            c.GetField(field, record, reinterpret_cast<uint8_t*>(v), blank);
            return std::string(v, strnlen(v, sizeof v));
        };
        ForEachRecord("T",
                      [&](TDataCursor& c, uint8_t* b) { keys.push_back(text(c, 1, b) + text(c, 2, b)); });
        ASSERT_EQ(keys.size(), static_cast<size_t>(Folders * Names));
        // Joining the two fields keeps the index order only because each name has the same nine
        // characters; with names of varying length the joined strings could sort differently.
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        EXPECT_EQ(keys.front(), "F1000.TXT\\D1000");
        EXPECT_EQ(keys.back(), "F1059.TXT\\D1039");
    }
}

TEST_F(VerifyRepairTest, TableInTheEnginesOwnOrderVerifiesAndRepairsItsSecondaryIndexes) {
    Create(8, false, false);
    // Leaves a deleted record among the live ones, so the runs below also pass over a gap.
    DeleteByCount(30);
    EXPECT_TRUE(Run(true).Valid);
    EXPECT_TRUE(Run(false, true).Valid);
    PatchInt32("T.DAT", FieldOffset(5, 3) + 1, 20);  // a second Count of 20
    EXPECT_EQ(Run(true).Log, Lines{Mismatch});
    // Of the two records with a count of 20, record 2 keeps its key and the later record 5 is
    // deleted, because a unique index cannot hold both.
    EXPECT_EQ(
        Run(false).Log,
        (Lines{Rebuilt[0],
               "Error rebuilding index keys for physical record # 5, error fixed but physical record deleted",
               Rebuilt[1]}));
    EXPECT_TRUE(Run(true).Valid);
}

// Unlike PutMemo, this writes memos through the cursor, which keeps the full-text index up to
// date. The table must verify clean without a rebuild first.
TEST_F(VerifyRepairTest, MemosWrittenAndDeletedThroughACursorVerifyClean) {
    Create(4);
    {
        TDataCursor c(Database);
        c.SetTableName("T");
        c.OpenCursor();
        for (const char* name : {"N2", "N3"}) {
            std::vector<uint8_t> key(c.GetRecordSize(), 0), r(c.GetRecordSize(), 0);
            c.ClearRecordBuffer(key.data());
            uint8_t v[32] = {};
            std::memcpy(v, name, 2);
            c.PutField(1, key.data(), v, false, false);
            ASSERT_TRUE(c.FindKey(false, key.data(), 1, false, 0, r.data()));
            int32_t size = 0;
            ASSERT_EQ(c.OpenBlob(4, r.data(), BlobOpenWrite, false, true, size), 0);
            // 700 bytes exceed one 512-byte block, so each memo spans a chain rather than a single
            // block.
            const std::string text(700, 'w');
            ASSERT_EQ(c.PutBlob(4, r.data(), 0, reinterpret_cast<const uint8_t*>(text.data()), 700, false),
                      0);
            // The BLOB calls work on the buffer r; this call stores that buffer as the record. It
            // comes after PutBlob so that the record is saved with the new value's reference.
            c.ModifyRecord(r.data(), true, false);
        }
    }
    DeleteByName("N3");
    EXPECT_TRUE(Run(true).Valid);
    // Record 2 still has its word, while those of record 3 went with the deletion.
    EXPECT_EQ(MemoWordRecords(), std::set<int32_t>{2});
    EXPECT_TRUE(Run(false).Valid);
}

TEST_F(VerifyRepairTest, EmptyTableReportsTheRecordPassOnce) {
    Create(0);
    TRunResult run = Run(true);
    EXPECT_TRUE(run.Valid);
    EXPECT_EQ(run.Steps, (Progress{{"Verifying headers", 0},
                                   {"Verifying headers", 100},
                                   {"Verifying record and BLOB data", 100}}));
}

TEST_F(VerifyRepairTest, ForcedRebuildOfASoundTableRebuildsSilently) {
    Create(12);
    // Four steps make 25 percent each. With 12 records the reports fall after records 3, 6, 9 and
    // 12.
    Session->SetProgressSteps(4);
    TRunResult run = Run(false, true);
    EXPECT_TRUE(run.Valid);
    EXPECT_EQ(run.Log, Lines{});
    Progress rebuild;
    // Header and record passes report as well, so only the rebuild's own steps are picked out.
    for (auto& s : run.Steps)
        if (s.first == "Rebuilding indexes") rebuild.push_back(s);
    EXPECT_EQ(rebuild, (Progress{{"Rebuilding indexes", 25},
                                 {"Rebuilding indexes", 50},
                                 {"Rebuilding indexes", 75},
                                 {"Rebuilding indexes", 100}}));
    EXPECT_EQ(Names().size(), 12u);
    EXPECT_TRUE(Run(true).Valid);
}

// Goes through the refusals in turn on one cursor, changing one setting at a time: not exclusive,
// read-only, already open. The first and last are shown with verification, so they do not apply to
// repair alone.
TEST_F(VerifyRepairTest, PreconditionsComeFirst) {
    Create(1);
    const std::string before = Snapshot();
    TDataCursor c(Database);
    c.SetTableName("T");
    EXPECT_EQ(CodeOf([&] { c.VerifyRepairTable(true, false, false, false, false); }), DBE_NEEDEXCLACCESS);
    c.SetExclusive(true);
    c.SetReadOnly(true);
    EXPECT_EQ(CodeOf([&] { c.VerifyRepairTable(false, false, false, false, false); }), DBE_OSEACCES);
    // Read-only access stops a repair but not a verification, which writes nothing.
    EXPECT_TRUE(c.VerifyRepairTable(true, false, false, false, false));
    c.SetReadOnly(false);
    c.OpenCursor();
    EXPECT_EQ(CodeOf([&] { c.VerifyRepairTable(true, false, false, false, false); }), DBE_TABLEOPEN);
    c.CloseCursor(false);
    EXPECT_TRUE(Snapshot() == before);
}

// Each case damages a sound table of six records (memos on records 1, 2 and 5, record 6 deleted)
// A damaged memo's words no longer match the full-text index, whose keys repair then rebuilds.
// the way a torn write or a stray byte would; verification reports it and changes nothing,
// repair fixes it, and a second verification finds nothing.
TEST_F(VerifyRepairTest, EveryCheckReportsInBothModesAndRepairFixesIt) {
    // One kind of damage with the exact log expected from each mode. After holds further checks on
    // the repaired table and may be null. The lambdas compute their offsets when called, since the
    // table does not exist yet when the array is built.
    struct Case {
        const char* What;
        std::function<void()> Damage;
        Lines Verify;
        Lines Repair;
        std::function<void()> After;
    };
    // Captured by reference and filled in by the loop below, so a check that runs after the repair
    // sees the stamp of the current table.
    int32_t stamp1 = 0;
    // The division drops a partial record at the end of the file.
    auto dataRecords = [&] { return (Bytes("T.DAT").size() - RecordOffset(1)) / RecordSize; };
    const Case cases[] = {
        {"record ID 0",
         [&] { PatchInt32("T.DAT", RecordOffset(2) + 5, 0); },
         {"Logical record ID for physical record # 2 is invalid", Mismatch},
         Concat(Fixed({"Logical record ID for physical record # 2 is invalid"}), Rebuilt),
         [&] { EXPECT_EQ(Names().size(), 5u); }},
        {"record-status entry naming another record",
         [&] {
             // Descriptor 31's root: a leaf of uncompressed 9-byte entries (status and record ID,
             // then the record number) from byte 13; the third is record 3's.
             const std::string idx = Bytes("T.IDX");
             // Root pages are numbered from 1, and 0 would put the patch before the first page,
             // hence the assertion that follows. The record number of the third entry lies at 13 +
             // 2 * 9 + 5 = 36 within the page.
             const int32_t root = GetInt32(reinterpret_cast<const uint8_t*>(idx.data()) + IhDescriptors +
                                           SysDeletedIndex * IndexDescriptorSize + IdRootPage);
             ASSERT_GT(root, 0);
             PatchInt32("T.IDX",
                        int64_t{IndexHeaderSize} + int64_t(root - 1) * IndexPageSize + 13 + 2 * 9 + 5, 99);
         },
         {"Logical record ID for physical record # 3 is invalid", Mismatch},
         Concat(Fixed({"Logical record ID for physical record # 3 is invalid"}), Rebuilt),
         [&] { EXPECT_EQ(Names().size(), 5u); }},
        {"two live records with one record ID",
         [&] { PatchInt32("T.DAT", RecordOffset(4) + 5, 2); },
         {Mismatch},
         {Rebuilt[0], "Logical record ID for physical record # 4 is invalid, error fixed", Rebuilt[1]},
         [&] {
             // The five live records are kept. Record 4 receives ID 7 because 1 to 6 were given
             // out when the six rows were inserted, even though record 6 has been deleted since.
             EXPECT_EQ(Names().size(), 5u);
             EXPECT_EQ(
                 GetInt32(reinterpret_cast<const uint8_t*>(Bytes("T.DAT").data()) + RecordOffset(4) + 5), 7);
         }},
        {"last record ID below a record's ID",
         [&] { PatchInt32("T.DAT", 17, 4); },
         {"Invalid next available record ID (auto-increment)"},
         Fixed({"Invalid next available record ID (auto-increment)"}),
         [&] {
             TDataCursor c(Database);
             c.SetTableName("T");
             EXPECT_EQ(c.GetLastRecordId(), 5);  // the largest ID of a live record
         }},
        {"deleted record still pointing at a chain",
         [&] {
             // Sets the flag byte and then the block number, so the deleted record claims the
             // chain that belongs to record 1. Repair must clear the whole 9-byte reference.
             Patch("T.DAT", FieldOffset(6, 4), "\x01");
             PatchInt32("T.DAT", FieldOffset(6, 4) + 1, 1);
         },
         {"Invalid BLOB offset into BLOB file for physical record # 6"},
         Fixed({"Invalid BLOB offset into BLOB file for physical record # 6"}),
         [&] { EXPECT_EQ(Bytes("T.DAT").substr(FieldOffset(6, 4), 9), std::string(9, '\0')); }},
        {"BLOB reference past the last block",
         [&] { PatchInt32("T.DAT", FieldOffset(1, 4) + 1, 99); },
         {"Invalid BLOB offset into BLOB file for physical record # 1", Mismatch},
         Concat(Fixed({"Invalid BLOB offset into BLOB file for physical record # 1"}), Rebuilt),
         [&] {
             EXPECT_EQ(Bytes("T.DAT").substr(FieldOffset(1, 4), 9), std::string(9, '\0'));
             // The lost memo's words went with it.
             EXPECT_EQ(MemoWordRecords(), (std::set<int32_t>{2, 5}));
         }},
        {"NULL field holding a reference",
         [&] { PatchInt32("T.DAT", FieldOffset(4, 4) + 1, 1); },
         {"Invalid BLOB offset into BLOB file for physical record # 4"},
         Fixed({"Invalid BLOB offset into BLOB file for physical record # 4"}),
         [&] { EXPECT_EQ(Bytes("T.DAT").substr(FieldOffset(4, 4), 9), std::string(9, '\0')); }},
        {"live-record count of the index file",
         [&] { PatchInt32("T.IDX", IhRecordCount, 99); },
         {Mismatch},
         Rebuilt,
         [&] { EXPECT_EQ(Names().size(), 5u); }},
        {"duplicate key of a unique index",
         [&] { PatchInt32("T.DAT", FieldOffset(5, 3) + 1, 20); },
         {Mismatch},
         {Mismatch + ", starting to fix indexes",
          "Error rebuilding index keys for physical record # 5, error fixed but physical record deleted",
          "Invalid indexes fixed"},
         [&] {
             EXPECT_EQ(Names(), (std::vector<std::string>{"N1", "N2", "N3", "N4"}));
             // The dropped record's memo went to the free blocks.
             EXPECT_EQ(GetInt32(reinterpret_cast<const uint8_t*>(Bytes("T.BLB").data()) + 9), 4);
         }},
        {"memo word missing from the full-text index",
         [&] { Patch("T.BLB", BlockOffset(3) + BlockHeaderSize, "x"); },
         {Mismatch},
         Rebuilt,
         nullptr},
        {"unreadable full-text parameters",
         [&] {
             // The page number is read through the open table, which is released before the file
             // is patched.
             TDataTable* t = Open("T");
             int32_t page = t->IndexFile->GetDataRootPage(SysTextIndex);
             Database->ReleaseSharedTable(t, false, false, false);
             ASSERT_GT(page, 0);
             Patch("T.IDX", int64_t{IndexHeaderSize} + int64_t(page - 1) * IndexPageSize,
                   std::string(IndexPageSize, '\xFF'));
         },
         {"Invalid or corrupt text indexing parameters in index", Mismatch},
         Concat(Fixed({"Invalid or corrupt text indexing parameters in index"}), Rebuilt),
         [&] {
             TDataCursor c(Database);
             c.SetTableName("T");
             c.OpenCursor();
             // The page that held the parameters was overwritten completely, yet the repaired
             // table offers a filled list of stop words.
             EXPECT_EQ(c.GetStopWords().Count(), 22);
         }},
        {"partial record, partial block and a bad root page",
         [&] {
             // Both tails are shorter than one unit: 7 bytes are no whole record and 10 bytes no
             // whole block. The third patch gives ByCity a root page far beyond the file.
             Append("T.DAT", "1234567");
             Append("T.BLB", std::string(10, 'x'));
             PatchInt32("T.IDX", IhDescriptors + 1 * IndexDescriptorSize + IdRootPage, 9999);
         },
         {"Physical records not aligned on even record size boundaries",
          "Invalid root page pointer for index ByCity",
          "BLOB blocks not aligned on even block size boundaries", Mismatch},
         Concat(Fixed({"Physical records not aligned on even record size boundaries",
                       "Invalid root page pointer for index ByCity",
                       "BLOB blocks not aligned on even block size boundaries"}),
                Rebuilt),
         [&] {
             // dataRecords rounds down, so the equality holds only if no partial record is left at
             // the end.
             EXPECT_EQ(dataRecords() * RecordSize + RecordOffset(1), Bytes("T.DAT").size());
             EXPECT_EQ((Bytes("T.BLB").size() - BlobHeaderSize) % 512, 0u);
         }},
        {"record count far past the file's records",
         [&] { PatchInt32("T.DAT", 13, 1000000000); },
         {"Physical record count not correct"},
         Fixed({"Physical record count not correct"}),
         nullptr},
        // Verification reads no record by a layout that does not fit the fields.
        {"record length too short for the fields",
         [&] { Patch("T.DAT", 21, std::string("\x05\x00", 2)); },
         {"Invalid physical record length in table header",
          "Physical records not aligned on even record size boundaries", Mismatch},
         Fixed({"Invalid physical record length in table header"}),
         nullptr},
        {"chain leading back into itself",
         [&] { PatchInt32("T.BLB", BlockOffset(2) + 4, 1); },
         {"Recursive intra-block pointer in BLOB file for physical record # 1", Mismatch},
         Concat(Fixed({"Recursive intra-block pointer in BLOB file for physical record # 1"}), Rebuilt),
         [&] { EXPECT_EQ(Bytes("T.BLB").substr(BlockOffset(2) + 4, 4), std::string(4, '\0')); }},
        {"size of 1000 with 900 bytes in the chain",
         [&] { PatchInt32("T.BLB", BlockOffset(1) + 14, 1000); },
         {"BLOB size mismatch in BLOB file for physical record # 1", Mismatch},
         Concat(Fixed({"BLOB size mismatch in BLOB file for physical record # 1"}), Rebuilt),
         [&] {
             // Loads the memo from its first block with the stamp it was written under. The size
             // must now follow the 900 bytes in the chain, not the 1000 patched into the block.
             TDataTable* t = Open("T");
             TBlobBuffer blob(nullptr, t->BlobFile.get());
             blob.FirstBlock = 1;
             blob.Stamp = stamp1;
             blob.Load();
             EXPECT_EQ(blob.Size, 900);
             Database->ReleaseSharedTable(t, false, false, false);
         }},
        {"block of another value in the chain",
         [&] { PatchInt32("T.BLB", BlockOffset(1) + 4, 3); },
         {"Invalid intra-block pointer in BLOB file for physical record # 1",
          "BLOB size mismatch in BLOB file for physical record # 1", Mismatch},
         Concat(Fixed({"Invalid intra-block pointer in BLOB file for physical record # 1",
                       "BLOB size mismatch in BLOB file for physical record # 1"}),
                Rebuilt),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from a new table written over the last one, so no damage carries over.
        Create(6, true);
        stamp1 = PutMemo(1, 900);  // blocks 1 and 2
        PutMemo(2, 100);           // block 3
        PutMemo(5, 50);            // block 4
        DeleteByName("N6");
        // Brings the memo words into the full-text index. The assertion that follows makes sure
        // that whatever is reported later comes from the damage alone.
        Run(false, true);
        ASSERT_TRUE(Run(true).Valid);
        c.Damage();
        // Taken after the damage, because verification must leave even a damaged table as it found
        // it.
        const std::string damaged = Snapshot();
        TRunResult verify = Run(true);
        EXPECT_FALSE(verify.Valid);
        EXPECT_EQ(verify.Log, c.Verify);
        EXPECT_TRUE(Snapshot() == damaged) << "verification changed a file";
        TRunResult repair = Run(false);
        // False although the repair succeeds: the result reports the state that was found. The
        // following verification shows that the fixes hold.
        EXPECT_FALSE(repair.Valid);
        EXPECT_EQ(repair.Log, c.Repair);
        TRunResult again = Run(true);
        EXPECT_TRUE(again.Valid);
        EXPECT_EQ(again.Log, Lines{});
        if (c.After) c.After();
    }
}

// Journals that fail their checks, one after another beside the table: each repair keeps the
// journal aside under the next free name (.JBK, .JB1 to .JB9, then .J10 on) byte for byte, and
// the table opens and verifies clean after it, however many are kept already.
TEST_F(VerifyRepairTest, EveryJournalThatFailsItsChecksIsKeptAsideUnderANameOfItsOwn) {
    Create(6);
    const std::vector<std::string> names = {"T.JBK", "T.JB1", "T.JB2", "T.JB3", "T.JB4", "T.JB5",
                                            "T.JB6", "T.JB7", "T.JB8", "T.JB9", "T.J10", "T.J11"};
    for (size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE("journal " + std::to_string(k + 1));
        // The signature and a salt, then an entry whose checksums do not hold.
        const std::string journal = std::string("KVJRNL\x1A\x01", 8) +
                                    std::string(4, static_cast<char>(k + 1)) + std::string(40, '\x5A');
        // The temporary stream is destroyed at the end of this statement, so the journal is
        // complete on disk before the cursor tries to open the table.
        std::ofstream(Root / "T.JNL", std::ios::binary) << journal;
        TDataCursor c(Database);
        c.SetTableName("T");
        c.SetExclusive(true);
        // An ordinary open refuses the table while the journal is there. The repair below runs on
        // the same cursor after that failed open.
        ASSERT_EQ(CodeOf([&] { c.OpenCursor(); }), DBE_JOURNALCORRUPT);
        Lines log;
        c.SetLogCallback([&](TDataCursor&, const std::string& text) { log.push_back(text); });
        EXPECT_EQ(CodeOf([&] { c.VerifyRepairTable(false, false, false, true, false); }), 0);
        EXPECT_TRUE(std::find(log.begin(), log.end(), "Table journal fails its checks, error fixed") !=
                    log.end());
        EXPECT_FALSE(Exists("T.JNL"));
        // The salt differs from round to round, so equal bytes prove that this file is the journal
        // just written and not one kept earlier.
        EXPECT_TRUE(Exists(names[k]) && Bytes(names[k]) == journal) << names[k];
        EXPECT_TRUE(Run(true).Valid);
        // A wrong name in one round would shift the names in the rounds after it, so the test
        // stops at the first failure.
        if (HasFailure()) return;
    }
    // With every name taken, the repair names the journal as the file to move away in its log,
    // leaves it where it is, and repairs the table as it stands.
    for (int n = 12; n < 100; ++n)
        std::ofstream(Root / ("T.J" + std::to_string(n)), std::ios::binary) << "kept";
    // The loop above took T.J12 to T.J99, and the rounds before it used the names up to T.J11,
    // which leaves none free. The 44 filler bytes stand for the salt and the entry, 4 + 40.
    std::ofstream(Root / "T.JNL", std::ios::binary)
        << std::string("KVJRNL\x1A\x01", 8) << std::string(44, '\x5A');
    TDataCursor c(Database);
    c.SetTableName("T");
    c.SetExclusive(true);
    Lines log;
    c.SetLogCallback([&](TDataCursor&, const std::string& text) { log.push_back(text); });
    EXPECT_FALSE(c.VerifyRepairTable(false, false, false, true, false));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(),
              "Table journal fails its checks and every name to keep it under is taken: move D:\\T.JNL away, "
              "then open the table");
    EXPECT_TRUE(Exists("T.JNL"));
}

// A table whose index file is gone (the indexes it held are lost with it): verify reports it and
// makes no file; repair makes the file, builds the record index and reports the table as not
// sound. Then it verifies clean and reads every record in the engine's own order.
TEST_F(VerifyRepairTest, AnIndexFileThatIsGoneIsDamageRepairRebuilds) {
    Create(6);
    std::filesystem::remove(Root / "T.IDX");
    // Verification has to come first: it must leave the file missing, so that the repair in the
    // second round meets the same damage.
    for (const bool verifyOnly : {true, false}) {
        SCOPED_TRACE(verifyOnly ? "verify" : "repair");
        TDataCursor c(Database);
        c.SetTableName("T");
        c.SetExclusive(true);
        Lines log;
        c.SetLogCallback([&](TDataCursor&, const std::string& text) { log.push_back(text); });
        EXPECT_FALSE(c.VerifyRepairTable(verifyOnly, false, false, true, false));
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), verifyOnly ? "Index file is missing" : "Index file is missing, error fixed");
        // The index file exists after the round only if that round was the repair.
        EXPECT_EQ(Exists("T.IDX"), !verifyOnly);
    }
    EXPECT_TRUE(Run(true).Valid);
    int read = 0;
    ForEachRecord("T", [&](TDataCursor&, uint8_t*) { ++read; });
    EXPECT_EQ(read, 6);
}

TEST_F(VerifyRepairTest, AFailingReadIsLoggedAndThePassGoesOn) {
    Create(4);
    PutMemo(2, 100);
    Run(false, true);
    // Fails reads of the BLOB file from the first block on. Reads of its header still succeed, so
    // the table can be opened and the error arises while a record's memo is checked.
    auto fault = [&](platform::TFileOperation op, const std::string& path, int64_t position, uint32_t) {
        platform::TFileFault result;
        if (op == platform::TFileOperation::Read && path.size() > 4 &&
            path.substr(path.size() - 4) == ".BLB" && position >= BlobHeaderSize)
            result.Error = platform::ERROR_IO_DEVICE;
        return result;
    };
    for (bool verifyOnly : {true, false}) {
        SCOPED_TRACE(verifyOnly);
        TRunResult run;
        {
            // The fault ends with this block, so later runs read the file normally.
            platform::TScopedFileFault scoped(fault);
            run = Run(verifyOnly);
        }
        EXPECT_FALSE(run.Valid);
        // Record 2 is the only one with a memo, so one line is expected. The error number is the
        // engine's own, not the platform error injected above.
        EXPECT_EQ(run.Log,
                  (Lines{verifyOnly ? "Unexpected error 9217 during verification for physical record # 2, "
                                      "continuing with verification"
                                    : "Unexpected error 9217 during repair for physical record # 2, "
                                      "continuing with repair"}));
    }
    // The table is sound once reads work again, so the repair did not discard a memo it merely
    // failed to read.
    EXPECT_TRUE(Run(true).Valid);
    EXPECT_EQ(Names().size(), 4u);
}

TEST_F(VerifyRepairTest, AFailingReadWhileRebuildingCostsOnlyThatRecordsKeys) {
    Create(6);
    // One record in the cache: the rebuild reads record 3 from the file again, by itself.
    Session->DataBufferSize = 1;
    // A wrong record count in the index file is enough to make the repair rebuild the indexes; the
    // records themselves are intact.
    PatchInt32("T.IDX", IhRecordCount, 99);
    // Turned on when the log announces the rebuild. The record pass before it can therefore read
    // record 3, and the fault hits the rebuild alone.
    bool rebuilding = false;
    const int64_t third = RecordOffset(3);
    TRunResult run;
    {
        platform::TScopedFileFault scoped(
            [&](platform::TFileOperation op, const std::string& path, int64_t position, uint32_t) {
                platform::TFileFault result;
                if (rebuilding && op == platform::TFileOperation::Read && path.size() > 4 &&
                    path.substr(path.size() - 4) == ".DAT" && position == third)
                    result.Error = platform::ERROR_IO_DEVICE;
                return result;
            });
        // The cursor is set up by hand because Run installs a log callback of its own, which could
        // not switch the fault on.
        TDataCursor c(Database);
        c.SetTableName("T");
        c.SetExclusive(true);
        c.SetLogCallback([&](TDataCursor&, const std::string& text) {
            run.Log.push_back(text);
            if (text == Rebuilt[0]) rebuilding = true;
        });
        run.Valid = c.VerifyRepairTable(false, false, false, true, false);
    }
    EXPECT_FALSE(run.Valid);
    // Five lines: the start, the three compared below and the end. Nothing has stripped the
    // framing lines here, so the comparison leaves them out itself.
    ASSERT_EQ(run.Log.size(), 5u);
    EXPECT_EQ(
        Lines(run.Log.begin() + 1, run.Log.end() - 1),
        (Lines{Rebuilt[0],
               "Unexpected error 9217 during rebuild of index keys for physical record # 3, continuing with "
               "repair",
               Rebuilt[1]}));
    // The record missing from the indexes is found by the next verification and put back.
    Session->DataBufferSize = 16384;
    EXPECT_EQ(Run(true).Log, Lines{Mismatch});
    EXPECT_FALSE(Run(false).Valid);
    EXPECT_TRUE(Run(true).Valid);
    // Record 3 lost its index keys but not its data, so the names of all six records come back.
    EXPECT_EQ(Names().size(), 6u);
}

}  // namespace
}  // namespace dbengine
