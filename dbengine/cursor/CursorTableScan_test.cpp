// A walk of every live record of a table in the file's order from a cursor in any order
// (ScanTableRecords): the records it hands over whatever the cursor's index, filters and
// position, which it leaves as they were, and what another process changed before it.

#include <gtest/gtest.h>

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
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

// Records of about 520 bytes: the 1,100 of the table take three stretches of the walk.
constexpr int TableScanRows = 1100;

std::string TableScanName(int32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "N%05d", n);
    return text;
}

class CursorTableScanTest : public testsupport::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 250), Field(2, "City", fldString, 250),
                      Field(3, "Amount", fldInteger)};
        def.PrimaryIndex = Index("", {1}, true);
        CreateTableFrom("T", def);
        auto c = OpenKeyed(Database);
        // Inserted from the last name down: the file's order is not the index's.
        for (int32_t n = TableScanRows; n >= 1; --n) Put(*c, n, n % 3 == 0 ? "Rome" : "Oslo", n, false);
    }

    static std::unique_ptr<TDataCursor> OpenKeyed(TDataDirectory* database) {
        auto c = std::make_unique<TDataCursor>(database);
        c->SetTableName("T");
        c->OpenCursor();
        c->SetIndexNumber(0);
        return c;
    }

    static std::vector<uint8_t> Keyed(TDataCursor& c, int32_t n) {
        std::vector<uint8_t> b(c.GetRecordSize() + 1u);
        c.ClearRecordBuffer(b.data());
        uint8_t v[256] = {};
        const std::string name = TableScanName(n);
        std::memcpy(v, name.data(), name.size());
        c.PutField(1, b.data(), v, false, false);
        return b;
    }
    static void Put(TDataCursor& c, int32_t n, const std::string& city, int32_t amount, bool change) {
        std::vector<uint8_t> b = Keyed(c, n);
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
        std::vector<uint8_t> b = Keyed(c, n);
        ASSERT_TRUE(c.FindKey(false, b.data(), 1, false, 0, b.data()));
        c.DeleteRecord(b.data(), false);
    }

    struct TWalked {
        bool Whole = false;
        bool Rising = true;
        std::map<std::string, int32_t> Rows;
    };
    static TWalked WalkFile(TDataCursor& c, int stopAfter = -1) {
        TWalked w;
        int32_t last = 0;
        w.Whole = c.ScanTableRecords([&](int32_t r, const uint8_t* record) {
            w.Rising = w.Rising && r > last;
            last = r;
            uint8_t v[256] = {};
            bool blank = false;
            c.GetField(1, record, v, blank);
            const std::string name(reinterpret_cast<const char*>(v));
            c.GetField(3, record, v, blank);
            EXPECT_EQ(w.Rows.count(name), 0u) << name << " handed over twice";
            w.Rows[name] = GetInt32(v);
            return stopAfter < 0 || static_cast<int>(w.Rows.size()) < stopAfter;
        });
        return w;
    }
    // Every record through a cursor of its own, in the index's order, no filter.
    std::map<std::string, int32_t> Everything() {
        auto c = OpenKeyed(Database);
        std::map<std::string, int32_t> rows;
        std::vector<uint8_t> b(c->GetRecordSize() + 1u);
        c->SetToBegin();
        while (c->GetNextRecord(b.data()) == 0) {
            uint8_t v[256] = {};
            bool blank = false;
            c->GetField(1, b.data(), v, blank);
            const std::string name(reinterpret_cast<const char*>(v));
            c->GetField(3, b.data(), v, blank);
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

    static int InAnotherProcess(const std::function<void(TDataCursor&)>& body) {
        return platform::testsupport::RunInChildProcess([&body] {
            try {
                FreeEngineFileList();
                CreateEngineFileList();
                auto* session = new TDataSession(false);  // the child ends with _exit
                auto c = OpenKeyed(session->OpenDataDirectory("D:\\", "D:\\", false));
                body(*c);
                c->CloseCursor(false);
            } catch (...) {
                return 1;
            }
            return 0;
        });
    }
};

// Every live record once, in the file's order, whatever the cursor shows: a filter and the
// index's order leave the walk alone, deleted records are left out, this process's changes are
// seen, and the cursor stays on its record with its filter.
TEST_F(CursorTableScanTest, HandsOverEveryLiveRecordWhateverTheCursorShows) {
    auto c = OpenKeyed(Database);
    for (int32_t n = 5; n <= TableScanRows; n += 5) Delete(*c, n);
    Put(*c, 9, "Rome", -9, true);
    TFilter* rome =
        c->AddFilter(nullptr, "City = 'Rome'", nullptr, false, {}, false, false, false, false, false);
    c->ActivateFilter(rome);
    std::vector<uint8_t> b = Keyed(*c, 12);
    ASSERT_TRUE(c->FindKey(false, b.data(), 1, false, 0, b.data()));
    ASSERT_EQ(CurrentName(*c), TableScanName(12));

    TWalked all = WalkFile(*c);
    ASSERT_TRUE(all.Whole);
    EXPECT_TRUE(all.Rising);
    EXPECT_EQ(all.Rows, Everything());
    EXPECT_EQ(all.Rows.size(), static_cast<size_t>(TableScanRows - TableScanRows / 5));
    EXPECT_EQ(all.Rows.count(TableScanName(10)), 0u);
    EXPECT_EQ(all.Rows[TableScanName(9)], -9);
    EXPECT_EQ(all.Rows[TableScanName(1)], 1) << "not a Rome record, still handed over";

    EXPECT_EQ(CurrentName(*c), TableScanName(12));
    std::vector<uint8_t> next(c->GetRecordSize() + 1u);
    ASSERT_EQ(c->GetNextRecord(next.data()), 0);
    uint8_t v[256] = {};
    bool blank = false;
    c->GetField(1, next.data(), v, blank);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v)), TableScanName(18)) << "the filter still applies";

    // A visit that answers false ends the walk; a closed cursor walks nothing.
    TWalked some = WalkFile(*c, 10);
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
    auto c = OpenKeyed(Database);
    ASSERT_EQ(WalkFile(*c).Rows.size(), static_cast<size_t>(TableScanRows));
    ASSERT_EQ(InAnotherProcess([](TDataCursor& other) {
                  Put(other, 2, "Oslo", -2, true);
                  Delete(other, 700);
                  Delete(other, 701);
                  Put(other, TableScanRows + 1, "Oslo", 77, false);
              }),
              0);
    TWalked after = WalkFile(*c);
    ASSERT_TRUE(after.Whole);
    EXPECT_EQ(after.Rows.size(), static_cast<size_t>(TableScanRows - 1));
    EXPECT_EQ(after.Rows[TableScanName(2)], -2);
    EXPECT_EQ(after.Rows[TableScanName(TableScanRows + 1)], 77);
    EXPECT_EQ(after.Rows.count(TableScanName(700)), 0u);
    EXPECT_EQ(after.Rows, Everything());
}

}  // namespace
}  // namespace dbengine
