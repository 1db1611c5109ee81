// A cursor's walks of records in the file's order, read in large stretches past the record cache:
// of its shown records (ScanVisibleRecords) — the records it hands over, where it stops, when it
// gives way to the ordinary walk, and what it does with a change by another process or a failed
// read — and of every live record of its table whatever it shows (ScanTableRecords).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/file/FileList.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

// Records of about 520 bytes: the 1,100 of the table take three stretches of the scan.
constexpr int ScanRows = 1100;

std::string ScanName(int32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "N%05d", n);
    return text;
}

class CursorScanTest : public testsupport::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 250), Field(2, "City", fldString, 250),
                      Field(3, "Amount", fldInteger)};
        def.PrimaryIndex = Index("", {1}, true);
        CreateTableFrom("S", def);
        auto c = Open(false);
        if (FromTheLast())
            for (int32_t n = ScanRows; n >= 1; --n) Put(*c, n, n % 3 == 0 ? "Rome" : "Oslo", n, false);
        else
            for (int32_t n = 1; n <= ScanRows; ++n) Put(*c, n, n % 3 == 0 ? "Rome" : "Oslo", n, false);
    }
    // Whether the records go in from the last name down, so that the file's order is not the
    // index's.
    virtual bool FromTheLast() const { return false; }

    // In natural order (a query source), or in the primary index's for edits by key.
    static std::unique_ptr<TDataCursor> Open(TDataDirectory* database, bool natural = true) {
        auto c = std::make_unique<TDataCursor>(database);
        c->SetTableName("S");
        c->SetQuerySource(natural);
        c->OpenCursor();
        if (!natural) c->SetIndexNumber(0);
        return c;
    }
    std::unique_ptr<TDataCursor> Open(bool natural = true) { return Open(Database, natural); }

    // A record buffer that holds record n's name alone.
    static std::vector<uint8_t> NamedBuffer(TDataCursor& c, int32_t n) {
        std::vector<uint8_t> b(c.GetRecordSize() + 1u);
        c.ClearRecordBuffer(b.data());
        uint8_t v[256] = {};
        const std::string name = ScanName(n);
        std::memcpy(v, name.data(), name.size());
        c.PutField(1, b.data(), v, false, false);
        return b;
    }
    // Inserts record n, or with change finds it and gives it the city and amount.
    static void Put(TDataCursor& c, int32_t n, const std::string& city, int32_t amount, bool change) {
        std::vector<uint8_t> b = NamedBuffer(c, n);
        if (change) {
            ASSERT_TRUE(c.FindKey(false, b.data(), 1, false, 0, b.data()));
        }
        uint8_t v[256] = {};
        std::memcpy(v, city.data(), city.size());
        c.PutField(2, b.data(), v, false, false);
        PutInt32(v, amount);
        c.PutField(3, b.data(), v, false, false);
        if (change)
            c.ModifyRecord(b.data(), true, false);
        else
            c.InsertRecord(b.data(), false);
    }
    static void Delete(TDataCursor& c, int32_t n) {
        std::vector<uint8_t> b = NamedBuffer(c, n);
        ASSERT_TRUE(c.FindKey(false, b.data(), 1, false, 0, b.data()));
        c.DeleteRecord(b.data(), false);
    }

    // Whether ScanVisibleRecords reads the next stretch while the visits work through one.
    static inline bool AheadOfVisits = false;
    void TearDown() override {
        AheadOfVisits = false;
        TableFixture::TearDown();
    }

    // Name -> amount of what the scan hands over; ordered tells whether the record numbers rose.
    struct TScan {
        bool Whole = false;
        bool Ordered = true;
        std::map<std::string, int32_t> Rows;
    };
    // With wholeTable, the walk of every live record of the table (ScanTableRecords); with
    // between as well, that walk reading ahead, between counting its pauses.
    static TScan Scan(TDataCursor& c, int stopAfter = -1, bool wholeTable = false,
                      const std::function<bool()>& between = {}) {
        TScan s;
        int32_t last = 0;
        const auto visit = [&](int32_t r, const uint8_t* record) {
            s.Ordered = s.Ordered && r > last;
            last = r;
            uint8_t v[256] = {};
            bool blank = false;
            c.GetField(1, record, v, blank);
            const std::string name(reinterpret_cast<const char*>(v));
            c.GetField(3, record, v, blank);
            EXPECT_EQ(s.Rows.count(name), 0u) << name << " handed over twice";
            s.Rows[name] = GetInt32(v);
            return stopAfter < 0 || static_cast<int>(s.Rows.size()) < stopAfter;
        };
        s.Whole =
            wholeTable ? c.ScanTableRecords(visit, between) : c.ScanVisibleRecords(visit, AheadOfVisits);
        return s;
    }
    // The same through the cursor's ordinary walk.
    static std::map<std::string, int32_t> Walk(TDataCursor& c) {
        std::map<std::string, int32_t> rows;
        std::vector<uint8_t> b(c.GetRecordSize() + 1u);
        c.SetToBegin();
        while (c.GetNextRecord(b.data()) == 0) {
            uint8_t v[256] = {};
            bool blank = false;
            c.GetField(1, b.data(), v, blank);
            const std::string name(reinterpret_cast<const char*>(v));
            c.GetField(3, b.data(), v, blank);
            rows[name] = GetInt32(v);
        }
        return rows;
    }

    static std::string CurrentName(TDataCursor& c) {
        std::vector<uint8_t> b(c.GetRecordSize() + 1u);
        if (c.GetCurrentRecord(b.data(), false) != 0) return "";
        uint8_t v[256] = {};
        bool blank = false;
        c.GetField(1, b.data(), v, blank);
        return reinterpret_cast<const char*>(v);
    }

    // In a forked child: a session, file list and cursor of its own, as another process has; 0
    // when body ran through.
    static int InOtherProcess(const std::function<void(TDataCursor&)>& body) {
        return platform::testsupport::RunInChildProcess([&body] {
            try {
                FreeEngineFileList();
                CreateEngineFileList();
                auto* session = new TDataSession(false);  // the child ends with _exit
                auto c = Open(session->OpenDataDirectory("D:\\", "D:\\", false), false);
                body(*c);
                c->CloseCursor(false);
            } catch (...) {
                return 1;
            }
            return 0;
        });
    }
};

// The scan hands over what the ordinary walk shows, in the file's order: the records a filter
// lets through, not the deleted ones, and this process's changes, written or still cached.
TEST_F(CursorScanTest, HandsOverTheShownRecordsInTheFilesOrder) {
    auto c = Open();
    auto edit = Open(false);
    for (int32_t n = 7; n <= ScanRows; n += 7) Delete(*edit, n);
    Put(*edit, 9, "Rome", -9, true);
    Put(*edit, 901, "Rome", -901, true);  // was in Oslo
    TScan all = Scan(*c);
    ASSERT_TRUE(all.Whole);
    EXPECT_TRUE(all.Ordered);
    EXPECT_EQ(all.Rows, Walk(*c));
    EXPECT_EQ(all.Rows.size(), static_cast<size_t>(ScanRows - ScanRows / 7));
    EXPECT_EQ(all.Rows.count(ScanName(7)), 0u);
    EXPECT_EQ(all.Rows[ScanName(9)], -9);

    TFilter* rome =
        c->AddFilter(nullptr, "City = 'Rome'", nullptr, false, {}, false, false, false, false, false);
    c->ActivateFilter(rome);
    TScan filtered = Scan(*c);
    ASSERT_TRUE(filtered.Whole);
    EXPECT_TRUE(filtered.Ordered);
    EXPECT_EQ(filtered.Rows, Walk(*c));
    EXPECT_EQ(filtered.Rows.count(ScanName(1)), 0u);
    EXPECT_EQ(filtered.Rows[ScanName(901)], -901);
    EXPECT_EQ(filtered.Rows.count(ScanName(21)), 0u) << "deleted";
}

// A visit that answers false ends the scan there; a cursor in an index's order is not scanned
// at all, and its own walk is left as it was.
TEST_F(CursorScanTest, StopsWhenAskedAndLeavesOtherOrdersToTheWalk) {
    auto c = Open();
    TScan some = Scan(*c, 10);
    EXPECT_TRUE(some.Whole);
    EXPECT_EQ(some.Rows.size(), 10u);
    EXPECT_EQ(some.Rows.begin()->first, ScanName(1));

    c->SetIndexNumber(0);
    int visits = 0;
    EXPECT_FALSE(c->ScanVisibleRecords([&](int32_t, const uint8_t*) { return ++visits > 0; }));
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(Walk(*c).size(), static_cast<size_t>(ScanRows));

    c->CloseCursor(false);
    EXPECT_FALSE(c->ScanVisibleRecords([&](int32_t, const uint8_t*) { return ++visits > 0; }));
    EXPECT_EQ(visits, 0);
}

// Records another process changed, added and deleted since this cursor last read are seen as
// they are now, never as this process's caches held them.
TEST_F(CursorScanTest, SeesWhatAnotherProcessChanged) {
    auto c = Open();
    ASSERT_EQ(Scan(*c).Rows.size(), static_cast<size_t>(ScanRows));  // every stretch read once
    ASSERT_EQ(InOtherProcess([](TDataCursor& other) {
                  Put(other, 2, "Oslo", -2, true);
                  Put(other, 1000, "Oslo", -1000, true);
                  Put(other, ScanRows + 1, "Oslo", 77, false);
                  Delete(other, 700);
              }),
              0);
    TScan after = Scan(*c);
    ASSERT_TRUE(after.Whole);
    EXPECT_EQ(after.Rows.size(), static_cast<size_t>(ScanRows));
    EXPECT_EQ(after.Rows[ScanName(2)], -2);
    EXPECT_EQ(after.Rows[ScanName(1000)], -1000);
    EXPECT_EQ(after.Rows[ScanName(ScanRows + 1)], 77);
    EXPECT_EQ(after.Rows.count(ScanName(700)), 0u);
    EXPECT_EQ(after.Rows, Walk(*c));
}

// A read that fails on the way surfaces as the engine's error, and the cursor reads again once
// the file answers.
TEST_F(CursorScanTest, AFailedReadRaisesTheEnginesError) {
    auto c = Open();
    c->CloseCursor(false);
    c = Open();
    int reads = 0;
    {
        platform::TScopedFileFault fault(
            [&reads](platform::TFileOperation op, const std::string& path, int64_t, uint32_t count) {
                platform::TFileFault result;
                // The second stretch of the data file.
                if (op == platform::TFileOperation::Read && path.ends_with(".DAT") && count > 65536 &&
                    ++reads == 2)
                    result.Error = platform::ERROR_ACCESS_DENIED;
                return result;
            });
        EXPECT_THROW(Scan(*c), EDbEngineError);
    }
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(Scan(*c).Rows.size(), static_cast<size_t>(ScanRows));
}

// Read ahead of its visits, the scan hands over the same records, this process's changes and
// another process's among them; a filter whose test reads the record alone is set up the same
// way; a failed read of a stretch read ahead is the engine's error.
TEST_F(CursorScanTest, ReadingAheadOfTheVisitsHandsOverTheSame) {
    auto c = Open();
    auto edit = Open(false);
    for (int32_t n = 5; n <= ScanRows; n += 5) Delete(*edit, n);
    Put(*edit, 8, "Rome", -8, true);
    const std::map<std::string, int32_t> shown = Walk(*c);
    AheadOfVisits = true;
    TScan all = Scan(*c);
    ASSERT_TRUE(all.Whole);
    EXPECT_TRUE(all.Ordered);
    EXPECT_EQ(all.Rows, shown);
    EXPECT_EQ(Scan(*c, 700).Rows.size(), 700u);

    ASSERT_EQ(InOtherProcess([](TDataCursor& other) {
                  Put(other, 1091, "Oslo", -1091, true);
                  Delete(other, 401);
              }),
              0);
    TScan after = Scan(*c);
    ASSERT_TRUE(after.Whole);
    EXPECT_EQ(after.Rows[ScanName(1091)], -1091);
    EXPECT_EQ(after.Rows.count(ScanName(401)), 0u);
    EXPECT_EQ(after.Rows, Walk(*c));

    // The filter's records are tested while the stretch after theirs is read.
    auto f = Open();
    TFilter* rome =
        f->AddFilter(nullptr, "City = 'Rome'", nullptr, false, {}, false, false, false, false, false);
    rome->TestsRecordOnly = true;
    f->ActivateFilter(rome);
    const std::map<std::string, int32_t> filtered = Walk(*f);
    EXPECT_EQ(filtered.size(),
              static_cast<size_t>(std::count_if(after.Rows.begin(), after.Rows.end(), [](const auto& row) {
                  const int n = std::stoi(row.first.substr(1));
                  return n % 3 == 0 || n == 8;
              })));
    EXPECT_EQ(filtered.count(ScanName(1089)), 1u);
    EXPECT_EQ(filtered.count(ScanName(1091)), 0u);

    c->CloseCursor(false);
    c = Open();
    int reads = 0;
    {
        platform::TScopedFileFault fault(
            [&reads](platform::TFileOperation op, const std::string& path, int64_t, uint32_t count) {
                platform::TFileFault result;
                if (op == platform::TFileOperation::Read && path.ends_with(".DAT") && count > 65536 &&
                    ++reads == 2)
                    result.Error = platform::ERROR_ACCESS_DENIED;
                return result;
            });
        EXPECT_THROW(Scan(*c), EDbEngineError);
    }
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(Scan(*c).Rows, Walk(*c));
}

// The walk of every live record of the table in the file's order from a cursor in any order
// (ScanTableRecords), over records put in from the last name down: what it hands over whatever
// the cursor's index, filters and position, which it leaves as they were, and what another
// process changed before it.
class CursorTableScanTest : public CursorScanTest {
protected:
    bool FromTheLast() const override { return true; }
};

// Every live record once, in the file's order, whatever the cursor shows: a filter and the
// index's order leave the walk alone, deleted records are left out, this process's changes are
// seen, and the cursor stays on its record with its filter.
TEST_F(CursorTableScanTest, HandsOverEveryLiveRecordWhateverTheCursorShows) {
    auto c = Open(false);
    for (int32_t n = 5; n <= ScanRows; n += 5) Delete(*c, n);
    Put(*c, 9, "Rome", -9, true);
    TFilter* rome =
        c->AddFilter(nullptr, "City = 'Rome'", nullptr, false, {}, false, false, false, false, false);
    c->ActivateFilter(rome);
    std::vector<uint8_t> b = NamedBuffer(*c, 12);
    ASSERT_TRUE(c->FindKey(false, b.data(), 1, false, 0, b.data()));
    ASSERT_EQ(CurrentName(*c), ScanName(12));

    TScan all = Scan(*c, -1, true);
    ASSERT_TRUE(all.Whole);
    EXPECT_TRUE(all.Ordered);
    EXPECT_EQ(all.Rows, Walk(*Open(false)));
    EXPECT_EQ(all.Rows.size(), static_cast<size_t>(ScanRows - ScanRows / 5));
    EXPECT_EQ(all.Rows.count(ScanName(10)), 0u);
    EXPECT_EQ(all.Rows[ScanName(9)], -9);
    EXPECT_EQ(all.Rows[ScanName(1)], 1) << "not a Rome record, still handed over";

    EXPECT_EQ(CurrentName(*c), ScanName(12));
    std::vector<uint8_t> next(c->GetRecordSize() + 1u);
    ASSERT_EQ(c->GetNextRecord(next.data()), 0);
    uint8_t v[256] = {};
    bool blank = false;
    c->GetField(1, next.data(), v, blank);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v)), ScanName(18)) << "the filter still applies";

    // A visit that answers false ends the walk; a closed cursor walks nothing.
    TScan some = Scan(*c, 10, true);
    EXPECT_TRUE(some.Whole);
    EXPECT_EQ(some.Rows.size(), 10u);
    c->CloseCursor(false);
    int visits = 0;
    EXPECT_FALSE(c->ScanTableRecords([&](int32_t, const uint8_t*) { return ++visits > 0; }));
    EXPECT_EQ(visits, 0);
}

// What another process changed, added and deleted since this cursor last read is seen as it is
// now, and slots freed and taken again hold the new records.
TEST_F(CursorTableScanTest, SeesWhatAnotherProcessChanged) {
    auto c = Open(false);
    ASSERT_EQ(Scan(*c, -1, true).Rows.size(), static_cast<size_t>(ScanRows));
    ASSERT_EQ(InOtherProcess([](TDataCursor& other) {
                  Put(other, 2, "Oslo", -2, true);
                  Delete(other, 700);
                  Delete(other, 701);
                  Put(other, ScanRows + 1, "Oslo", 77, false);
              }),
              0);
    TScan after = Scan(*c, -1, true);
    ASSERT_TRUE(after.Whole);
    EXPECT_EQ(after.Rows.size(), static_cast<size_t>(ScanRows - 1));
    EXPECT_EQ(after.Rows[ScanName(2)], -2);
    EXPECT_EQ(after.Rows[ScanName(ScanRows + 1)], 77);
    EXPECT_EQ(after.Rows.count(ScanName(700)), 0u);
    EXPECT_EQ(after.Rows, Walk(*Open(false)));
}

// Reading ahead, the walk hands over what the cursor's own walk shows: this process's changes
// (written or still cached) and what another process changed since; it pauses before each of
// its stretches, and a visit that answers false still ends it.
TEST_F(CursorTableScanTest, ReadingAheadHandsOverWhatTheWalkShows) {
    auto c = Open(false);
    int pauses = 0;
    const auto count = [&pauses] { return ++pauses, false; };
    ASSERT_EQ(Scan(*c, -1, true, count).Rows.size(), static_cast<size_t>(ScanRows));
    EXPECT_EQ(pauses, 3);
    ASSERT_EQ(InOtherProcess([](TDataCursor& other) {
                  Put(other, 1001, "Oslo", -1001, true);
                  Delete(other, 601);
                  Put(other, ScanRows + 1, "Oslo", 77, false);
              }),
              0);
    for (int32_t n = 4; n <= ScanRows; n += 4) Delete(*c, n);
    Put(*c, 3, "Rome", -3, true);
    pauses = 0;
    // A pause that says it acted has the stretch read ahead before it read again.
    TScan after = Scan(*c, -1, true, [&] { return ++pauses == 3; });
    ASSERT_TRUE(after.Whole);
    EXPECT_TRUE(after.Ordered);
    EXPECT_EQ(after.Rows, Walk(*Open(false)));
    EXPECT_EQ(after.Rows.size(), static_cast<size_t>(ScanRows - ScanRows / 4));
    EXPECT_EQ(after.Rows[ScanName(1001)], -1001);
    EXPECT_EQ(after.Rows[ScanName(ScanRows + 1)], 77);
    EXPECT_EQ(after.Rows[ScanName(3)], -3);
    EXPECT_EQ(after.Rows.count(ScanName(601)), 0u);

    TScan some = Scan(*c, 600, true, count);
    EXPECT_TRUE(some.Whole);
    EXPECT_EQ(some.Rows.size(), 600u);
}

}  // namespace
}  // namespace dbengine
