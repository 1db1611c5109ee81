#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/expr/ExpTypeCheck.h"
#include "dbengine/expr/ExpressionParser.h"
#include "dbengine/file/FileList.h"
#include "dbengine/index/IndexKeys.h"
#include "dbengine/index/testsupport/IndexTestSupport.h"
#include "dbengine/testsupport/CalculatedField.h"
#include "dbengine/testsupport/CursorTestAccess.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "framework/core/SysUtils.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using testsupport::CodeOf;
using testsupport::Field;
using testsupport::Index;

struct TRow {
    std::string Name;
    std::string City;
    int32_t Count;
};

// Name (string 20), City (string 20), Count (integer); the primary index on Name (or the engine's
// own record order), "ByCount" (not unique) and "ByCityName" (City, Name; unique).
class CursorNavigationTest : public testsupport::TableFixture {
protected:
    void Create(bool userPrimary) {
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 20), Field(2, "City", fldString, 20),
                      Field(3, "Count", fldInteger)};
        if (userPrimary) def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("ByCount", {3}, false), Index("ByCityName", {2, 1}, true),
                                Index("CountDown", {3}, false)};
        def.SecondaryIndexes[2].Descending = 1;
        TDataCursor creator(Database);
        creator.SetTableName("T");
        creator.SetExclusive(true);
        creator.CreateTable(def, !userPrimary, false);
    }

    std::unique_ptr<TDataCursor> Open(bool querySource = false) {
        auto c = std::make_unique<TDataCursor>(Database);
        c->SetTableName("T");
        c->SetQuerySource(querySource);
        c->OpenCursor();
        return c;
    }

    // A table of n records named N00000 on, whose counts run in threes: 0, 0, 0, step, step, ...
    std::unique_ptr<TDataCursor> OpenRunsOfThree(int n, int32_t step) {
        Create(true);
        auto c = Open();
        char name[16];
        for (int i = 0; i < n; ++i) {
            std::snprintf(name, sizeof name, "N%05d", i);
            Insert(*c->GetTable(), {name, "X", i / 3 * step});
        }
        c->GetTable()->FlushBuffers();
        return c;
    }

    static uint16_t Offset(TDataTable& t, uint16_t field) {
        return t.DataFile->GetFieldDescriptor(field).Offset;
    }

    // Writes a record and enters its keys in every index, as an insert through a cursor would.
    // primaryOnly leaves the secondary indexes out (tests that never select them, for speed).
    static int32_t Insert(TDataTable& t, const TRow& row, bool primaryOnly = false) {
        int32_t r = t.DataFile->RecordCount() + 1;
        TRecord* rec = nullptr;
        EXPECT_TRUE(t.DataFile->GetRecord(nullptr, r, 1, false, false, rec));
        rec->Init(true);
        uint8_t* d = rec->Data();
        d[Offset(t, 1)] = 1;
        std::memcpy(d + Offset(t, 1) + 1, row.Name.c_str(), row.Name.size() + 1);
        d[Offset(t, 2)] = 1;
        std::memcpy(d + Offset(t, 2) + 1, row.City.c_str(), row.City.size() + 1);
        d[Offset(t, 3)] = 1;
        PutInt32(d + Offset(t, 3) + 1, row.Count);
        rec->Modified = true;
        ForEachKey(
            t, d, [&](TIndexCursor& ic, const uint8_t* key) { testsupport::TreeInsert(ic, key, r); },
            primaryOnly);
        t.IndexFile->IncRecordCount();
        t.DataFile->ReleaseRecord(rec);
        return r;
    }

    // Takes a record's keys out of every index and marks it deleted.
    static void Delete(TDataTable& t, int32_t r) {
        TRecord* rec = nullptr;
        ASSERT_TRUE(t.DataFile->GetRecord(nullptr, r, 1, false, false, rec));
        ForEachKey(t, rec->Data(), [&](TIndexCursor& ic, const uint8_t* key) {
            EXPECT_TRUE(testsupport::TreeDelete(ic, key));
        });
        rec->SetStatus(1);
        TIndexCursor ic(t.IndexFile.get());
        ic.SetCurrentIndex(SysDeletedIndex);
        uint8_t key[SysDeletedKeySize];
        BuildRecordIdKey(rec->Data(), key, rec->Data());
        testsupport::TreeInsert(ic, key, r);
        t.IndexFile->DecRecordCount();
        t.DataFile->ReleaseRecord(rec);
    }

    template <typename F>
    static void ForEachKey(TDataTable& t, const uint8_t* record, F&& f, bool primaryOnly = false) {
        TIndexCursor ic(t.IndexFile.get());
        std::vector<uint8_t> key(MaxKeyFieldPart);
        for (int i = 0; i <= (primaryOnly ? 0 : t.IndexFile->GetIndexCount()); ++i) {
            if (i == 0 && t.IndexFile->GetInternalPrimaryIndex()) continue;
            ic.SetCurrentIndex(static_cast<uint8_t>(i));
            BuildKey(*t.IndexFile, ic.GetCurrentIndex(), 0, 0, record, key.data(), record);
            f(ic, key.data());
        }
        ic.SetCurrentIndex(SysDeletedIndex);
        BuildRecordIdKey(record, key.data(), record);
        f(ic, key.data());
    }

    // A record buffer of the cursor's size holding the given values (record ID 0).
    std::vector<uint8_t> Buffer(TDataCursor& c, const TRow& row) {
        std::vector<uint8_t> b(c.GetRecordSize(), 0);
        b[Offset(*c.GetTable(), 1)] = 1;
        std::memcpy(b.data() + Offset(*c.GetTable(), 1) + 1, row.Name.c_str(), row.Name.size() + 1);
        b[Offset(*c.GetTable(), 2)] = 1;
        std::memcpy(b.data() + Offset(*c.GetTable(), 2) + 1, row.City.c_str(), row.City.size() + 1);
        b[Offset(*c.GetTable(), 3)] = 1;
        PutInt32(b.data() + Offset(*c.GetTable(), 3) + 1, row.Count);
        return b;
    }

    static std::string NameOf(TDataCursor& c) {
        return reinterpret_cast<const char*>(c.GetRecordObject()->Data() + Offset(*c.GetTable(), 1) + 1);
    }
    static int32_t CountOf(TDataCursor& c) {
        return GetInt32(c.GetRecordObject()->Data() + Offset(*c.GetTable(), 3) + 1);
    }

    // Names in the order the cursor walks them from its beginning.
    static std::vector<std::string> Walk(TDataCursor& c) {
        std::vector<std::string> names;
        c.SetToBegin();
        while (c.GetNextRecord(nullptr) == 0) names.push_back(NameOf(c));
        return names;
    }

    void Fill(TDataCursor& c, const std::vector<TRow>& rows) {
        for (const TRow& row : rows) Insert(*c.GetTable(), row);
        c.Refresh();
    }

    const std::vector<TRow> Rows = {{"Evans", "Rome", 50},  {"Baker", "Paris", 20}, {"Adams", "Oslo", 10},
                                    {"Davis", "Paris", 40}, {"Clark", "Bonn", 30},  {"Bakst", "Lima", 30}};
};

TEST_F(CursorNavigationTest, OpensOnThePrimaryIndexBeforeTheFirstRecord) {
    Create(true);
    auto c = Open();
    Fill(*c, Rows);
    EXPECT_EQ(c->GetCurrentIndex(), 0);
    EXPECT_FALSE(c->IsNaturalOrder());
    EXPECT_EQ(Walk(*c), (std::vector<std::string>{"Adams", "Baker", "Bakst", "Clark", "Davis", "Evans"}));
    c->SetIndexName("bycount");
    EXPECT_EQ(c->GetCurrentIndex(), 1);
    EXPECT_EQ(Walk(*c), (std::vector<std::string>{"Adams", "Baker", "Clark", "Bakst", "Davis", "Evans"}));
    EXPECT_EQ(CodeOf([&] { c->SetIndexName("NoSuchIndex"); }), DBE_INVALIDINDEXNAME);
    EXPECT_EQ(CodeOf([&] { c->SetIndexName("Sys Deleted"); }), DBE_INVALIDINDEXNAME);

    // A fresh cursor on the filled table stands before its first record.
    auto d = Open();
    EXPECT_EQ(d->GetCurrentRecord(nullptr, false), DBE_BOF);
    EXPECT_EQ(d->GetNextRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*d), "Adams");
}

TEST_F(CursorNavigationTest, FindKey) {
    Create(true);
    auto c = Open();
    Fill(*c, Rows);
    struct TCase {
        const char* Index;
        TRow Key;
        int FieldCount;
        bool Nearest;
        int PartialLength;
        bool Found;
        const char* StandsOn;  // "" : where it stood before
    };
    const TCase cases[] = {
        // Unique index, field count 0: the whole key.
        {"", {"Clark", "", 0}, 0, false, 0, true, "Clark"},
        {"", {"Clar", "", 0}, 0, false, 0, false, ""},
        {"", {"Clar", "", 0}, 0, true, 0, false, "Clark"},
        // Not unique: a prefix over every field, the record ID left out.
        {"ByCount", {"", "", 40}, 0, false, 0, true, "Davis"},
        {"ByCount", {"", "", 30}, 0, false, 0, true, "Clark"},
        // A failing prefix search stands on the next key all the same.
        {"ByCount", {"", "", 35}, 0, false, 0, false, "Davis"},
        // One field and three characters of the next.
        {"ByCityName", {"Bakxx", "Paris", 0}, 1, false, 3, true, "Baker"},
        {"ByCityName", {"Dav", "Paris", 0}, 1, false, 3, true, "Davis"},
        {"ByCityName", {"Zed", "Paris", 0}, 1, false, 3, false, "Evans"},
        // A failing whole-key search stays where it was.
        {"ByCityName", {"Zed", "Paris", 0}, 0, false, 0, false, ""},
        // Nearest beyond the last key: the last record, not found.
        {"", {"Zz", "", 0}, 0, true, 0, false, "Evans"},
        {"ByCount", {"", "", 99}, 0, true, 0, false, "Evans"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(std::string(k.Index) + "/" + k.Key.Name + "/" + std::to_string(k.Key.Count));
        c->SetIndexName(k.Index);
        c->SetToBegin();
        c->GetNextRecord(nullptr);
        c->GetNextRecord(nullptr);
        std::string before = NameOf(*c);
        std::vector<uint8_t> out(c->GetRecordSize(), 0xEE);
        auto key = Buffer(*c, k.Key);
        EXPECT_EQ(c->FindKey(false, key.data(), k.FieldCount, k.Nearest, k.PartialLength, out.data()),
                  k.Found);
        std::string expected = *k.StandsOn != 0 ? k.StandsOn : before;
        EXPECT_EQ(NameOf(*c), expected);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + Offset(*c->GetTable(), 1) + 1)),
                  expected);
        EXPECT_EQ(c->GetCurrentRecord(nullptr, false), 0);
    }
    // A ready key: the bookmark of a record finds that record.
    c->SetIndexName("ByCount");
    c->SetToBegin();
    c->GetNextRecord(nullptr);
    c->GetNextRecord(nullptr);
    std::vector<uint8_t> bookmark = c->GetBookmark();
    c->SetToEnd();
    EXPECT_TRUE(c->FindKey(true, bookmark.data(), 0, false, 0, nullptr));
    EXPECT_EQ(NameOf(*c), "Baker");
    EXPECT_FALSE(c->FindKey(true, nullptr, 0, false, 0, nullptr));
}

TEST_F(CursorNavigationTest, Ranges) {
    Create(true);
    auto c = Open();
    Fill(*c, Rows);
    c->SetIndexName("ByCount");
    auto from = Buffer(*c, {"", "", 20});
    auto to = Buffer(*c, {"", "", 40});
    c->SetRange(false, from.data(), 0, to.data(), 0);
    EXPECT_EQ(c->GetRecordCount(), 4);
    EXPECT_EQ(Walk(*c), (std::vector<std::string>{"Baker", "Clark", "Bakst", "Davis"}));
    c->SetToBegin();
    c->GetNextRecord(nullptr);
    EXPECT_EQ(c->GetRecNo(), 1);
    EXPECT_TRUE(c->SetToRecNo(4));
    EXPECT_EQ(NameOf(*c), "Davis");
    EXPECT_EQ(c->GetNextRecord(nullptr), DBE_EOF);
    EXPECT_EQ(c->GetPriorRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*c), "Davis");

    // Selecting the current index keeps range and position.
    c->SetToRecNo(2);
    c->SetIndexName("BYCOUNT");
    EXPECT_TRUE(c->IsRangeActive());
    EXPECT_EQ(c->GetRecNo(), 2);
    EXPECT_EQ(NameOf(*c), "Clark");

    // Nearest beyond the range: its last record.
    auto beyond = Buffer(*c, {"", "", 45});
    EXPECT_FALSE(c->FindKey(false, beyond.data(), 0, true, 0, nullptr));
    EXPECT_EQ(NameOf(*c), "Davis");

    // A missing end is open.
    c->SetRange(false, to.data(), 0, nullptr, 0);
    EXPECT_EQ(Walk(*c), (std::vector<std::string>{"Davis", "Evans"}));
    c->SetRange(false, nullptr, 0, from.data(), 0);
    EXPECT_EQ(Walk(*c), (std::vector<std::string>{"Adams", "Baker"}));

    // Start after end: nothing.
    c->SetRange(false, to.data(), 0, from.data(), 0);
    EXPECT_EQ(c->GetRecordCount(), 0);
    EXPECT_EQ(c->GetCurrentRecord(nullptr, false), DBE_NOCURRREC);
    EXPECT_EQ(c->GetNextRecord(nullptr), DBE_EOF);

    c->ResetRange();
    EXPECT_FALSE(c->IsRangeActive());
    EXPECT_EQ(c->GetRecordCount(), 6);

    // A prefix range on the two-field index: the records of one city.
    c->SetIndexName("ByCityName");
    auto paris = Buffer(*c, {"", "Paris", 0});
    c->SetRange(false, paris.data(), 1, paris.data(), 1);
    EXPECT_EQ(Walk(*c), (std::vector<std::string>{"Baker", "Davis"}));
    EXPECT_EQ(c->GetRecordCount(), 2);
}

TEST_F(CursorNavigationTest, EdgesOfTheTable) {
    Create(true);
    auto c = Open();
    EXPECT_EQ(c->GetRecordCount(), 0);
    c->SetToBegin();
    EXPECT_EQ(c->GetNextRecord(nullptr), DBE_EOF);
    EXPECT_EQ(c->GetCurrentRecord(nullptr, false), DBE_NOCURRREC);
    EXPECT_EQ(c->GetPriorRecord(nullptr), DBE_BOF);
    EXPECT_FALSE(c->SetToRecNo(1));

    Fill(*c, Rows);
    c->SetToEnd();
    EXPECT_EQ(c->GetCurrentRecord(nullptr, false), DBE_EOF);
    EXPECT_EQ(c->GetPriorRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*c), "Evans");
    EXPECT_EQ(c->GetPriorRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*c), "Davis");
    EXPECT_EQ(c->GetNextRecord(nullptr), 0);
    std::vector<uint8_t> zeroed(c->GetRecordSize(), 0xEE);
    EXPECT_EQ(c->GetNextRecord(zeroed.data()), DBE_EOF);
    EXPECT_EQ(zeroed, std::vector<uint8_t>(c->GetRecordSize(), 0));
    EXPECT_EQ(c->GetPriorRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*c), "Evans");

    EXPECT_FALSE(c->SetToRecNo(0));
    EXPECT_EQ(c->GetCurrentRecord(nullptr, false), DBE_BOF);
    EXPECT_FALSE(c->SetToRecNo(7));
    EXPECT_EQ(c->GetCurrentRecord(nullptr, false), DBE_EOF);

    int32_t count = 4;
    std::vector<uint8_t> block(static_cast<size_t>(c->GetRecordSize()) * 4);
    c->SetToRecNo(4);
    EXPECT_EQ(c->ReadRecordBlock(count, block.data()), DBE_EOF);
    EXPECT_EQ(count, 2);
}

TEST_F(CursorNavigationTest, RecordNumbersUseTheCountedTree) {
    Create(true);
    auto c = Open();
    constexpr int N = 10000;
    std::vector<int> order(N);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    char name[16];
    for (int i : order) {
        std::snprintf(name, sizeof name, "N%05d", i);
        Insert(*c->GetTable(), {name, "X", i}, true);
    }
    c->GetTable()->FlushBuffers();
    c->Refresh();
    ASSERT_EQ(c->GetRecordCount(), N);
    for (int probe = 0; probe < 200; ++probe) {
        int k = static_cast<int>(random() % N) + 1;
        int64_t before = c->GetPageFetches();
        ASSERT_TRUE(c->SetToRecNo(k));
        // A descent from the root: one page per level, never a walk along the leaves.
        EXPECT_LE(c->GetPageFetches() - before, 4);
        std::snprintf(name, sizeof name, "N%05d", k - 1);
        ASSERT_EQ(NameOf(*c), name);
        ASSERT_EQ(c->GetRecNo(), k);
    }
    // Moving by one reads the current leaf again and nothing else inside a leaf.
    c->SetToRecNo(100);
    int64_t before = c->GetPageFetches();
    c->GetNextRecord(nullptr);
    EXPECT_LE(c->GetPageFetches() - before, 2);
    EXPECT_EQ(c->GetRecNo(), 101);
}

TEST_F(CursorNavigationTest, ALoopingLeafChainIsACorruptIndex) {
    Create(true);
    auto c = Open();
    char name[16];
    for (int i = 0; i < 1500; ++i) {
        std::snprintf(name, sizeof name, "N%05d", i);
        Insert(*c->GetTable(), {name, "X", i}, true);
    }
    c->Refresh();
    c->SetToRecNo(1);
    int32_t first = c->GetCurrentPageNo();
    c->SetToRecNo(1500);
    int32_t last = c->GetCurrentPageNo();
    ASSERT_NE(first, last);
    TPage* page = c->GetTable()->IndexFile->FetchPage(0, last);
    page->SetNextPage(first);
    c->GetTable()->IndexFile->ReleasePage(page);
    EXPECT_EQ(CodeOf([&] { c->MoveBy(1000000); }), DBE_INDEXCORRUPT);
}

TEST_F(CursorNavigationTest, BookmarksAndOtherCursors) {
    Create(true);
    auto c = Open();
    Fill(*c, Rows);
    c->SetIndexName("ByCount");
    c->SetToBegin();
    c->GetNextRecord(nullptr);
    c->GetNextRecord(nullptr);
    c->GetNextRecord(nullptr);
    std::vector<uint8_t> clark = c->GetBookmark();
    c->GetNextRecord(nullptr);
    std::vector<uint8_t> bakst = c->GetBookmark();
    // Equal values, distinct bookmarks (the record-ID suffix).
    EXPECT_NE(clark, bakst);
    EXPECT_LT(c->CompareBookmarks(clark.data(), bakst.data()), 0);
    EXPECT_TRUE(c->SetToBookmark(clark.data(), false, false));
    EXPECT_EQ(NameOf(*c), "Clark");

    // Another cursor on Clark; then Clark's keys go.
    auto other = Open();
    auto key = Buffer(*other, {"Clark", "", 0});
    ASSERT_TRUE(other->FindKey(false, key.data(), 0, false, 0, nullptr));
    EXPECT_EQ(c->SetToCursor(*other), 0);
    EXPECT_EQ(NameOf(*c), "Clark");
    Delete(*c->GetTable(), c->GetPhysicalRecNo());
    c->Refresh();
    EXPECT_FALSE(c->SetToBookmark(clark.data(), false, false));
    EXPECT_EQ(NameOf(*c), "Bakst");
    EXPECT_EQ(c->GetRecordCount(), 5);
    c->SetToRecNo(1);
    EXPECT_EQ(c->SetToCursor(*other), DBE_RECNOTFOUND);
    EXPECT_EQ(NameOf(*c), "Adams");
}

TEST_F(CursorNavigationTest, NaturalOrderCountsTheVisibleRecords) {
    Create(false);
    auto c = Open();
    EXPECT_TRUE(c->IsNaturalOrder());
    EXPECT_EQ(c->GetBookmarkSize(), 4);
    Fill(*c, Rows);
    Delete(*c->GetTable(), 2);
    c->Refresh();
    EXPECT_EQ(c->GetRecordCount(), 5);
    EXPECT_EQ(Walk(*c), (std::vector<std::string>{"Evans", "Adams", "Davis", "Clark", "Bakst"}));
    c->SetToEnd();
    EXPECT_EQ(c->GetPriorRecord(nullptr), 0);
    EXPECT_EQ(c->GetRecNo(), 5);
    EXPECT_EQ(c->GetPhysicalRecNo(), 6);
    EXPECT_TRUE(c->SetToRecNo(2));
    EXPECT_EQ(NameOf(*c), "Adams");
    EXPECT_EQ(c->GetPhysicalRecNo(), 3);
    // The deleted record's bookmark lands on the next live one.
    uint8_t gone[4];
    PutInt32(gone, 2);
    EXPECT_FALSE(c->SetToBookmark(gone, false, false));
    EXPECT_EQ(NameOf(*c), "Adams");
    auto key = Buffer(*c, {"Clark", "", 0});
    EXPECT_FALSE(c->FindKey(false, key.data(), 0, false, 0, nullptr));
    // A SQL source reads in natural order whatever its primary index.
    auto sql = Open(true);
    EXPECT_EQ(sql->GetCurrentIndex(), NaturalOrderIndex);
    EXPECT_EQ(sql->GetRecordCount(), 5);
}

TEST_F(CursorNavigationTest, CloneTakesIndexRangeAndPosition) {
    Create(true);
    auto c = Open();
    Fill(*c, Rows);
    c->SetIndexName("ByCount");
    auto from = Buffer(*c, {"", "", 20});
    auto to = Buffer(*c, {"", "", 40});
    c->SetRange(false, from.data(), 0, to.data(), 0);
    c->SetToRecNo(3);
    auto clone = c->CloneCursor();
    EXPECT_EQ(clone->GetCurrentIndex(), 1);
    EXPECT_TRUE(clone->IsRangeActive());
    EXPECT_EQ(clone->GetRecordCount(), 4);
    EXPECT_EQ(clone->GetRecNo(), 3);
    EXPECT_EQ(NameOf(*clone), "Bakst");
    EXPECT_EQ(clone->GetNextRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*clone), "Davis");
    EXPECT_EQ(NameOf(*c), "Bakst");
}

TEST_F(CursorNavigationTest, ReplacedDescriptorReloadsTheCurrentIndex) {
    Create(true);
    TDataCursor c(Database);
    c.SetTableName("T");
    c.SetExclusive(true);
    c.OpenCursor();
    c.SetIndexName("ByCount");
    TIndexDescriptor d = c.GetIndexDesc(1);
    d.Name = "CountOrder";
    c.RenameIndexDesc(1, d);
    EXPECT_EQ(c.GetCurrentIndexName(), "CountOrder");
    c.SetIndexName("countorder");
    EXPECT_EQ(c.GetCurrentIndex(), 1);
}

TEST_F(CursorNavigationTest, AnIndexSelectedAgainTakesTheTablesChangedFieldDescriptors) {
    // The field descriptors of an index selected before are kept while another is current; a
    // change of the table's descriptors in between must reach them when it is selected again.
    auto renamed = [](TDataFile& f) {
        TFieldDescriptor d = f.GetFieldDescriptor(2);
        d.Name = "Town";
        d.Description = "where";
        return d;
    };
    struct TCase {
        const char* Route;
        std::function<void(TDataFile&)> Prepare;  // before the index is selected again
        std::function<void(TDataFile&)> Change;   // while another index is current
    };
    const TCase cases[] = {
        {"updated in memory", [](TDataFile&) {}, [&](TDataFile& f) { f.UpdateDescriptor(2, renamed(f)); }},
        {"read again from the file",
         [&](TDataFile& f) {
             // The file holds the new name, the memory the old one until it is read again.
             TFieldDescriptor before = f.GetFieldDescriptor(2);
             f.UpdateDescriptor(2, renamed(f));
             f.WriteDescriptors();
             f.UpdateDescriptor(2, before);
         },
         [](TDataFile& f) { f.ReadDescriptors(); }},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Route);
        Create(true);
        TDataCursor c(Database);
        c.SetTableName("T");
        c.SetExclusive(true);
        c.OpenCursor();
        TDataFile& f = *c.GetTable()->DataFile;
        c.SetIndexName("ByCityName");
        k.Prepare(f);
        c.SetIndexName("ByCount");
        c.SetIndexName("ByCityName");
        ASSERT_EQ(c.GetIndexFieldDescs()[0].Name, "City");
        c.SetIndexName("ByCount");
        k.Change(f);
        c.SetIndexName("ByCityName");
        ASSERT_EQ(c.GetIndexFieldDescs().size(), 2u);
        EXPECT_EQ(c.GetIndexFieldDescs()[0].Name, "Town");
        EXPECT_EQ(c.GetIndexFieldDescs()[0].Description, "where");
        EXPECT_EQ(c.GetIndexFieldDescs()[1].Name, "Name");
        c.CloseCursor(false);
        c.DeleteTable();
    }
}

TEST_F(CursorNavigationTest, ClearedIndexesHoldNothing) {
    Create(true);
    TDataCursor c(Database);
    c.SetTableName("T");
    c.SetExclusive(true);
    c.OpenCursor();
    Fill(c, Rows);
    c.GetTable()->FlushBuffers();
    c.ClearIndexes();
    EXPECT_EQ(c.GetRecordCount(), 0);
    EXPECT_EQ(c.GetCurrentRecord(nullptr, false), DBE_NOCURRREC);
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(c.GetTable()->IndexFile->GetRootPage(static_cast<uint8_t>(i)), 0);
    EXPECT_EQ(c.GetIndexDesc(1).Name, "ByCount");
    c.CloseCursor(false);
    EXPECT_EQ(Bytes("T.IDX").size(), 4096u);
    // The data stays; another cursor finds the emptied indexes.
    c.OpenCursor();
    EXPECT_EQ(c.GetRecordCount(), 0);
    EXPECT_EQ(c.GetTable()->DataFile->RecordCount(), 6);
}

TEST_F(CursorNavigationTest, DescendingIndex) {
    Create(true);
    auto c = Open();
    Fill(*c, Rows);
    c->SetIndexName("CountDown");
    std::vector<std::string> walked = Walk(*c);
    ASSERT_EQ(walked.size(), 6u);
    EXPECT_EQ(walked.front(), "Evans");
    EXPECT_EQ(walked.back(), "Adams");
    // A prefix search over all fields lands on the first of the two 30s in this order.
    auto thirty = Buffer(*c, {"", "", 30});
    ASSERT_TRUE(c->FindKey(false, thirty.data(), 0, false, 0, nullptr));
    EXPECT_EQ(CountOf(*c), 30);
    EXPECT_EQ(c->GetRecNo(), 3);
    // Start 40, end 20: the range in this index's order.
    auto from = Buffer(*c, {"", "", 40});
    auto to = Buffer(*c, {"", "", 20});
    c->SetRange(false, from.data(), 0, to.data(), 0);
    EXPECT_EQ(c->GetRecordCount(), 4);
    std::vector<int32_t> counts;
    c->SetToBegin();
    while (c->GetNextRecord(nullptr) == 0) counts.push_back(CountOf(*c));
    EXPECT_EQ(counts, (std::vector<int32_t>{40, 30, 30, 20}));
    c->SetRange(false, nullptr, 0, from.data(), 0);
    EXPECT_EQ(Walk(*c), (std::vector<std::string>{"Evans", "Davis"}));
}

TEST_F(CursorNavigationTest, BeginningAndEndSurviveARefresh) {
    Create(true);
    auto c = Open();
    Fill(*c, Rows);
    c->SetToBegin();
    c->Refresh();
    EXPECT_EQ(c->GetCurrentRecord(nullptr, false), DBE_BOF);
    EXPECT_EQ(c->GetNextRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*c), "Adams");
    c->SetToEnd();
    c->Refresh();
    EXPECT_EQ(c->GetCurrentRecord(nullptr, false), DBE_EOF);
    EXPECT_EQ(c->GetPriorRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*c), "Evans");
    // A record added before the current one moves its number on.
    c->SetToRecNo(2);
    EXPECT_EQ(NameOf(*c), "Baker");
    Insert(*c->GetTable(), {"Abel", "Oslo", 1});
    c->Refresh();
    EXPECT_EQ(NameOf(*c), "Baker");
    EXPECT_EQ(c->GetRecNo(), 3);
    EXPECT_EQ(c->GetRecordCount(), 7);
}

TEST_F(CursorNavigationTest, FilledKeysFollowTheTablesCollation) {
    Create(true);
    auto c = Open();
    c->SetIndexName("ByCityName");
    // A table language other than 0, with lowest and highest characters that differ from the
    // plain fill bytes.
    c->SetKeyLanguage(1033, c->GetKeySortId());
    TDataCursorTestAccess::CharOrder(*c)[0] = '!';
    TDataCursorTestAccess::CharOrder(*c)[255] = '~';
    std::vector<uint8_t> key(c->GetKeySize(), 0xAA);
    int city = KeyPartSize(c->GetIndexFieldDescs()[0]) + 1;
    // Everything after the city's part: the name's flag and characters get the order's
    // lowest (highest) character, nothing else exists in this unique key.
    c->FillKeyLow(key.data(), city);
    for (int i = 0; i < city; ++i) ASSERT_EQ(key[i], 0xAA) << i;
    for (int i = city; i < c->GetKeySize(); ++i) ASSERT_EQ(key[i], c->GetCharOrder()[0]) << i;
    c->FillKeyHigh(key.data(), city + 3);
    for (int i = city; i < city + 3; ++i) ASSERT_EQ(key[i], c->GetCharOrder()[0]) << i;
    for (int i = city + 3; i < c->GetKeySize(); ++i) ASSERT_EQ(key[i], c->GetCharOrder()[255]) << i;
    // A number part and the record-ID suffix get plain bytes.
    c->SetIndexName("ByCount");
    std::vector<uint8_t> count(c->GetKeySize(), 0xAA);
    c->FillKeyHigh(count.data(), 1);
    EXPECT_EQ(count[0], 0xAA);
    for (int i = 1; i < c->GetKeySize(); ++i) ASSERT_EQ(count[i], 255) << i;
    // The full-text index: word characters up to byte 63, the record ID plain.
    c->SelectIndex(SysTextIndex);
    std::vector<uint8_t> word(SysTextKeySize, 0xAA);
    c->FillKeyLow(word.data(), 3);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(word[i], 0xAA) << i;
    for (int i = 5; i < 64; ++i) ASSERT_EQ(word[i], c->GetCharOrder()[0]) << i;
    for (int i = 64; i < 68; ++i) ASSERT_EQ(word[i], 0) << i;
}

using testsupport::ParseCalculatedField;

TEST_F(CursorNavigationTest, LoadedRecordsCarryTheirCalculatedFields) {
    Create(true);
    auto c = Open();
    Fill(*c, Rows);
    std::vector<TFieldDescriptor> fields = c->GetFieldDescs();
    fields.push_back(Field(4, "Double", fldInteger));
    fields.push_back(Field(5, "Label", fldString, 30));
    fields.push_back(Field(6, "Nothing", fldInteger));
    for (size_t i = 3; i < 6; ++i) {
        fields[i].Calculated = 1;
        ComputeValueSize(fields[i]);
    }
    TExpTreeHolder twice(ParseCalculatedField("T.Count * 2", fields));
    TExpTreeHolder label(ParseCalculatedField("Name + '/' + City", fields));
    TExpTreeHolder nothing(ParseCalculatedField("NULL", fields));
    fields[3].Expression = twice.get();
    fields[4].Expression = label.get();
    fields[5].Expression = nothing.get();
    c->SetFieldDescs(fields);
    ASSERT_TRUE(c->HasCalculated());
    std::vector<uint8_t> buffer(c->GetRecordSize(), 0xEE);
    auto key = Buffer(*c, {"Davis", "", 0});
    ASSERT_TRUE(c->FindKey(false, key.data(), 0, false, 0, buffer.data()));
    const TFieldDescriptor& d = c->GetFieldDescs()[3];
    const TFieldDescriptor& l = c->GetFieldDescs()[4];
    const TFieldDescriptor& n = c->GetFieldDescs()[5];
    EXPECT_EQ(buffer[d.Offset], 1);
    EXPECT_EQ(GetInt32(buffer.data() + d.Offset + 1), 80);
    EXPECT_EQ(buffer[l.Offset], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + l.Offset + 1), "Davis/Paris");
    EXPECT_EQ(buffer[n.Offset], 0);
    EXPECT_EQ(GetInt32(buffer.data() + n.Offset + 1), 0);
    // The next record gets its own values.
    ASSERT_EQ(c->GetNextRecord(buffer.data()), 0);
    EXPECT_EQ(GetInt32(buffer.data() + d.Offset + 1), 100);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + l.Offset + 1), "Evans/Rome");
    c->CloseCursor(false);
}

// A cursor showing some of the table's fields in another order and a calculated one (a live
// query result): filter texts name the cursor's fields, filter trees and calculated expressions
// given by the caller name the table's fields by their own numbers, and a clone keeps it all.
TEST_F(CursorNavigationTest, FieldsInAnotherOrderAreFilteredByTheFieldsTheyRead) {
    Create(true);
    auto c = Open();
    Fill(*c, Rows);
    const std::vector<TFieldDescriptor> table = c->GetFieldDescs();
    std::vector<TFieldDescriptor> fields = {table[2], table[1], Field(3, "Twice", fldInteger)};
    fields[0].Name = "Amount";
    fields[0].FieldNo = 1;
    fields[1].Name = "Town";
    fields[1].FieldNo = 2;
    fields[2].Calculated = 1;
    ComputeValueSize(fields[2]);
    TExpTreeHolder twice(ParseCalculatedField("T.Count * 2", table));
    fields[2].Expression = twice.get();
    c->SetFieldDescs(fields);
    ASSERT_EQ(c->GetFieldCount(), 3);
    auto rows = [](TDataCursor& k) {
        std::vector<std::string> out;
        std::vector<uint8_t> b(k.GetRecordSize(), 0);
        k.SetToBegin();
        while (k.GetNextRecord(b.data()) == 0) {
            uint8_t v[32] = {};
            bool blank = false;
            k.GetField(2, b.data(), v, blank);
            std::string row = reinterpret_cast<const char*>(v);
            k.GetField(1, b.data(), v, blank);
            row += "|" + std::to_string(GetInt32(v));
            k.GetField(3, b.data(), v, blank);
            out.push_back(row + "|" + std::to_string(GetInt32(v)));
        }
        return out;
    };
    using TNames = std::vector<std::string>;
    const struct {
        const char* Text;
        TNames Rows;
    } texts[] = {
        {"Twice > 70 Or Town = 'Oslo'", {"Oslo|10|20", "Paris|40|80", "Rome|50|100"}},
        // Answered through the index on Count.
        {"Amount = 30", {"Lima|30|60", "Bonn|30|60"}},
        {"Town >= 'P' And Amount < 50", {"Paris|20|40", "Paris|40|80"}},
    };
    for (const auto& t : texts) {
        TFilter* filter = c->AddFilter(nullptr, t.Text, nullptr, false, {}, false, true, true, false, false);
        c->ActivateFilter(filter);
        EXPECT_EQ(rows(*c), t.Rows) << t.Text;
        c->DropFilter(filter);
    }
    TFilter* byTree = c->AddFilter(nullptr, {}, ParseCalculatedField("City = 'Paris'", table), true, {},
                                   false, false, false, false, false);
    c->ActivateFilter(byTree);
    EXPECT_EQ(rows(*c), (TNames{"Paris|20|40", "Paris|40|80"}));
    auto clone = c->CloneCursor();
    ASSERT_EQ(clone->GetFieldCount(), 3);
    EXPECT_EQ(rows(*clone), (TNames{"Paris|20|40", "Paris|40|80"}));
    clone->CloseCursor(false);
    c->CloseCursor(false);
}

TEST_F(CursorNavigationTest, RefreshKeepsTheRecordAmongEqualKeys) {
    // Clark and Bakst share the count 30 in the non-unique ByCount index.
    Create(true);
    auto c = Open();
    Fill(*c, Rows);
    c->SetIndexName("ByCount");
    c->SetToBegin();
    std::vector<std::string> order;
    while (c->GetNextRecord(nullptr) == 0) order.push_back(NameOf(*c));
    ASSERT_EQ(order.size(), 6u);
    c->SetToRecNo(4);
    ASSERT_EQ(CountOf(*c), 30);
    std::string second = NameOf(*c);
    EXPECT_EQ(second, order[3]);
    c->Refresh();
    EXPECT_EQ(NameOf(*c), second);
    EXPECT_EQ(c->GetRecNo(), 4);
}

TEST_F(CursorNavigationTest, ABookmarkOfTheCurrentEntryReadsOnlyItsLeaf) {
    // A dataset puts its cursor back on the record it shows before each step and edit: a cursor
    // already there reads its leaf again and does not descend from the root.
    Create(true);
    auto c = Open();
    constexpr int N = 4000;
    char name[16];
    for (int i = 0; i < N; ++i) {
        std::snprintf(name, sizeof name, "N%05d", i * 2);
        Insert(*c->GetTable(), {name, "X", i});
    }
    c->GetTable()->FlushBuffers();
    c->Refresh();
    std::mt19937 random(11);
    int64_t fetches = 0;
    constexpr int Probes = 200;
    for (int probe = 0; probe < Probes; ++probe) {
        const int k = static_cast<int>(random() % N) + 1;
        ASSERT_TRUE(c->SetToRecNo(k));
        const std::vector<uint8_t> mark = c->GetBookmark();
        const int64_t before = c->GetPageFetches();
        ASSERT_TRUE(c->SetToBookmark(mark.data(), false, false));
        fetches += c->GetPageFetches() - before;
        ASSERT_EQ(c->GetRecNo(), k);
        ASSERT_EQ(c->GetBookmark(), mark);
        std::snprintf(name, sizeof name, "N%05d", (k - 1) * 2);
        ASSERT_EQ(NameOf(*c), name);
        ASSERT_EQ(c->GetNextRecord(nullptr), k < N ? 0 : DBE_EOF);
        if (k < N) {
            ASSERT_EQ(c->GetRecNo(), k + 1);
        }
    }
    // One leaf each; a descent (two levels or more) only for the first entry of a leaf.
    EXPECT_LE(fetches, Probes + 20);

    // Changes of another cursor: the cursor's place is found again, as without the shortcut.
    c->SetToRecNo(2000);
    const std::vector<uint8_t> mark = c->GetBookmark();
    const std::string held = NameOf(*c);
    auto other = Open();
    auto before = Buffer(*other, {"N03997", "Y", 1});  // sorts before the held "N03998"
    other->InsertRecord(before.data(), false);
    EXPECT_TRUE(c->SetToBookmark(mark.data(), false, false));
    EXPECT_EQ(NameOf(*c), held);
    EXPECT_EQ(c->GetRecNo(), 2001);
    ASSERT_TRUE(other->SetToBookmark(mark.data(), false, false));
    std::vector<uint8_t> seen(other->GetRecordSize());
    ASSERT_EQ(other->GetCurrentRecord(seen.data(), false), 0);
    other->DeleteRecord(seen.data(), false);
    EXPECT_FALSE(c->SetToBookmark(mark.data(), false, false));
    EXPECT_EQ(NameOf(*c), "N04000");
    EXPECT_EQ(c->GetRecNo(), 2001);
    // Inserts far before the cursor's place (on another leaf): another cursor's, then this
    // cursor's own without moving there.
    const std::vector<uint8_t> here = c->GetBookmark();
    auto first = Buffer(*other, {"N00001", "Z", 2});
    other->InsertRecord(first.data(), false);
    EXPECT_TRUE(c->SetToBookmark(here.data(), false, false));
    EXPECT_EQ(NameOf(*c), "N04000");
    EXPECT_EQ(c->GetRecNo(), 2002);
    auto second = Buffer(*c, {"N00003", "Z", 3});
    c->InsertRecord(second.data(), false);
    EXPECT_EQ(c->GetRecNo(), 2003);
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*c), "N04002");
    EXPECT_EQ(c->GetRecNo(), 2004);
    EXPECT_TRUE(c->SetToBookmark(here.data(), false, false));
    EXPECT_EQ(NameOf(*c), "N04000");
    EXPECT_EQ(c->GetRecNo(), 2003);
}

// Key searches that go on in the index's order from where the cursor stands look on its own leaf
// before they descend from the root: each lands where a search from the root lands (equal keys
// running over the end of a leaf, keys between runs and past the last one among them), at about
// one page each; after another cursor's or its own change they find the table as it is now.
TEST_F(CursorNavigationTest, KeySearchesInIndexOrderLandWhereASearchFromTheRootLands) {
    constexpr int N = 3000;
    auto c = OpenRunsOfThree(N, 2);  // runs of three equal even counts
    c->Refresh();
    auto reference = Open();
    // Both search for count v; the reference from its beginning, which always descends.
    auto search = [&](int32_t v) {
        auto key = Buffer(*c, {"", "", v});
        const bool found = c->FindKey(false, key.data(), 1, false, 0, nullptr);
        reference->SetToBegin();
        EXPECT_EQ(found, reference->FindKey(false, key.data(), 1, false, 0, nullptr)) << "count " << v;
        EXPECT_EQ(c->GetRecNo(), reference->GetRecNo()) << "count " << v;
        EXPECT_EQ(NameOf(*c), NameOf(*reference)) << "count " << v;
        return found;
    };
    struct TOrder {
        const char* Index;
        int32_t From, Step;
    };
    for (const TOrder& order : {TOrder{"ByCount", -1, 3}, TOrder{"CountDown", 2001, -3}}) {
        SCOPED_TRACE(order.Index);
        c->SetIndexName(order.Index);
        reference->SetIndexName(order.Index);
        c->SetToBegin();
        int64_t fetches = 0, searches = 0;
        for (int32_t v = order.From; v >= -1 && v <= 2001; v += order.Step) {
            const int64_t before = c->GetPageFetches();
            const bool found = search(v);
            fetches += c->GetPageFetches() - before;
            ++searches;
            ASSERT_EQ(found, v >= 0 && v % 2 == 0 && v < 2000) << "count " << v;
            // A join steps on through the run of the key.
            if (found) {
                ASSERT_EQ(c->GetNextRecord(nullptr), 0);
                ASSERT_EQ(reference->GetNextRecord(nullptr), 0);
                ASSERT_EQ(NameOf(*c), NameOf(*reference));
            }
        }
        EXPECT_LE(fetches, searches + searches / 4);
    }

    c->SetIndexName("ByCount");
    reference->SetIndexName("ByCount");
    ASSERT_TRUE(search(1000));
    auto other = Open();
    auto added = Buffer(*other, {"M00001", "Y", 1001});  // between the runs of 1000 and 1002
    other->InsertRecord(added.data(), false);
    ASSERT_TRUE(search(1001));
    EXPECT_EQ(NameOf(*c), "M00001");
    // The first of the run of 1004 goes: the search lands on the second.
    auto gone = Buffer(*other, {"N01506", "X", 1004});
    ASSERT_TRUE(other->FindKey(false, gone.data(), 0, false, 0, nullptr));
    std::vector<uint8_t> seen(other->GetRecordSize());
    ASSERT_EQ(other->GetCurrentRecord(seen.data(), false), 0);
    other->DeleteRecord(seen.data(), false);
    ASSERT_TRUE(search(1004));
    EXPECT_EQ(NameOf(*c), "N01507");
    // This cursor's own insert ahead of its place.
    auto own = Buffer(*c, {"M00002", "Z", 1007});
    c->InsertRecord(own.data(), false);
    ASSERT_TRUE(search(1006));
    ASSERT_TRUE(search(1007));
    EXPECT_EQ(NameOf(*c), "M00002");
}

// The rows a statement finds first and then changes one by one, each moved out of the walked
// range by its edit (which leaves the cursor where it was and shifts the entries of its leaf): the
// seek by bookmark to the next row looks on the cursor's leaf before it descends from the root, and
// lands where a search from the root lands, also after another cursor or another process changed
// the leaf in between (removing the row sought, adding rows before it, splitting the leaf).
TEST_F(CursorNavigationTest, SeeksAfterTheCursorsOwnEditsLandWhereASearchFromTheRootLands) {
    Create(true);
    auto c = Open();
    constexpr int N = 2000;
    char name[16];
    for (int i = 0; i < N; ++i) {
        std::snprintf(name, sizeof name, "N%05d", i);
        Insert(*c->GetTable(), {name, i % 2 == 0 ? "Lima" : "Oslo", i});
    }
    c->GetTable()->FlushBuffers();
    c->SetIndexName("ByCityName");
    c->Refresh();
    // The Lima rows (even counts), in the index's order.
    std::vector<std::vector<uint8_t>> marks;
    std::vector<std::string> names;
    c->SetToBegin();
    while (c->GetNextRecord(nullptr) == 0)
        if (CountOf(*c) % 2 == 0) {
            marks.push_back(c->GetBookmark());
            names.push_back(NameOf(*c));
        }
    ASSERT_EQ(marks.size(), static_cast<size_t>(N / 2));
    auto reference = Open();
    reference->SetIndexName("ByCityName");
    auto other = Open();
    // Rows "Lima" named just below `before` (N00050: N00049a00 on): they sort between the row
    // changed last and it.
    auto insertBelow = [this](TDataCursor& into, const std::string& before, int count) {
        for (int k = 0; k < count; ++k) {
            char added[24];
            std::snprintf(added, sizeof added, "N%05da%02d", std::atoi(before.c_str() + 1) - 1, k);
            auto row = Buffer(into, {added, "Lima", -1});
            into.InsertRecord(row.data(), false);
        }
    };
    auto removeRow = [this](TDataCursor& from, const std::string& gone) {
        auto key = Buffer(from, {gone, "", 0});
        ASSERT_TRUE(from.FindKey(false, key.data(), 1, false, 0, nullptr));
        std::vector<uint8_t> seen(from.GetRecordSize());
        ASSERT_EQ(from.GetCurrentRecord(seen.data(), false), 0);
        from.DeleteRecord(seen.data(), false);
    };
    // The same changes made by a process of its own, with a session and cursor of its own.
    auto inAnotherProcess = [&](const std::function<void(TDataCursor&)>& change) {
        platform::testsupport::TChildProcess child([&] {
            framework::SetSleepHandler({});
            FreeEngineFileList();
            CreateEngineFileList();
            auto* session = new TDataSession(false);
            TDataCursor o(session->OpenDataDirectory("D:\\", "D:\\", false));
            o.SetTableName("T");
            o.OpenCursor();
            change(o);
            o.CloseCursor(false);
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        ASSERT_EQ(child.Wait(), 0);
    };
    int64_t fetches = 0, seeks = 0;
    int found = 0, removed = 0, added = 0;
    for (size_t k = 0; k < marks.size(); ++k) {
        SCOPED_TRACE(names[k]);
        // Now and then, before the seek: the row sought goes, rows come before it (a few, or
        // enough to split the leaf), by another cursor or another process.
        if (k % 50 == 25) {
            const std::string& next = names[k];
            const int change = static_cast<int>(k / 50 % 6);
            const int count = change % 3 == 1 ? 3 : 60;
            if (change % 3 == 0) {
                ++removed;
            } else {
                added += count;
            }
            const bool here = change < 3;
            if (change % 3 == 0 && here) {
                removeRow(*other, next);
            } else if (change % 3 == 0) {
                inAnotherProcess([&](TDataCursor& o) { removeRow(o, next); });
            } else if (here) {
                insertBelow(*other, next, count);
            } else {
                inAnotherProcess([&](TDataCursor& o) { insertBelow(o, next, count); });
            }
        }
        const int64_t before = c->GetPageFetches();
        const bool sought = c->SetToBookmark(marks[k].data(), false, false);
        fetches += c->GetPageFetches() - before;
        ++seeks;
        reference->SetToBegin();
        ASSERT_EQ(sought, reference->SetToBookmark(marks[k].data(), false, false));
        ASSERT_EQ(NameOf(*c), NameOf(*reference));
        // The number is counted again when asked, as after any edit that kept the place.
        if (k % 3 == 0) {
            ASSERT_EQ(c->GetRecNo(), reference->GetRecNo());
        }
        if (!sought) continue;
        ++found;
        ASSERT_EQ(NameOf(*c), names[k]);
        std::vector<uint8_t> row(c->GetRecordSize());
        ASSERT_EQ(c->GetCurrentRecord(row.data(), false), 0);
        ASSERT_EQ(c->GetCurrentRecord(row.data(), true), 0);
        uint8_t* city = row.data() + Offset(*c->GetTable(), 2) + 1;
        std::memset(city, 0, 20);
        std::memcpy(city, "Zagreb", 6);
        c->ModifyRecord(row.data(), true, false);
    }
    EXPECT_EQ(found, N / 2 - removed);
    // About one leaf a seek: a descent only where the row sought stands first on its leaf, or
    // the leaf no longer holds it.
    EXPECT_LE(fetches, seeks + seeks / 4);
    // Every row found moved to the end; the rows added stay in the walked range, in order.
    std::vector<std::string> walked = Walk(*c);
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.begin() + added));
    EXPECT_EQ(walked.size(), static_cast<size_t>(N - removed + added));
    c->SetToBegin();
    int lima = 0, moved = 0;
    while (c->GetNextRecord(nullptr) == 0) {
        if (CountOf(*c) == -1) ++lima;
        if (CountOf(*c) >= 0 && CountOf(*c) % 2 == 0) ++moved;
    }
    EXPECT_EQ(lima, added);
    EXPECT_EQ(moved, N / 2 - removed);
    // The moved rows follow every other: no Lima row is left after the first of them.
    auto firstMoved = std::find(walked.begin(), walked.end(), names.front());
    EXPECT_EQ(walked.end() - firstMoved, N / 2 - removed);

    // Seeks in no order, each after an edit of the cursor's own: the row sought may lie before
    // the cursor's leaf, past it or on it.
    std::vector<std::vector<uint8_t>> others;
    c->SetToBegin();
    while (c->GetNextRecord(nullptr) == 0)
        if (CountOf(*c) % 2 != 0) others.push_back(c->GetBookmark());
    std::shuffle(others.begin(), others.end(), std::mt19937(5));
    for (const std::vector<uint8_t>& mark : others) {
        ASSERT_TRUE(c->SetToBookmark(mark.data(), false, false));
        reference->SetToBegin();
        ASSERT_TRUE(reference->SetToBookmark(mark.data(), false, false));
        ASSERT_EQ(NameOf(*c), NameOf(*reference));
        std::vector<uint8_t> row(c->GetRecordSize());
        ASSERT_EQ(c->GetCurrentRecord(row.data(), false), 0);
        ASSERT_EQ(c->GetCurrentRecord(row.data(), true), 0);
        PutInt32(row.data() + Offset(*c->GetTable(), 3) + 1, CountOf(*c) + 2);
        c->ModifyRecord(row.data(), true, false);
    }
}

// Whether the entry after the cursor's may hold the same first key field answers "no" only where
// its leaf shows a different key or no entry after it, never inside a run of equal keys (also one
// running over the end of a leaf), and "maybe" where that is not known; the cursor does not move.
// An entry another cursor puts right after the cursor's is seen.
TEST_F(CursorNavigationTest, TheEndOfARunOfEqualKeysIsKnownWithoutMoving) {
    constexpr int N = 3000;
    auto c = OpenRunsOfThree(N, 1);
    c->Refresh();
    for (const char* index : {"ByCount", "CountDown"}) {
        SCOPED_TRACE(index);
        c->SetIndexName(index);
        c->SetToBegin();
        std::vector<int32_t> counts;
        std::vector<bool> mayMatch;
        while (c->GetNextRecord(nullptr) == 0) {
            const int32_t recNo = c->GetRecNo();
            mayMatch.push_back(c->NextKeyMayMatch(1));
            ASSERT_EQ(c->GetRecNo(), recNo);
            counts.push_back(CountOf(*c));
        }
        ASSERT_EQ(counts.size(), static_cast<size_t>(N));
        size_t no = 0;
        for (size_t k = 0; k < counts.size(); ++k) {
            const bool same = k + 1 < counts.size() && counts[k + 1] == counts[k];
            if (same) {
                ASSERT_TRUE(mayMatch[k]) << "entry " << k + 1;
            }
            if (!mayMatch[k]) ++no;
        }
        // Every run ends inside its leaf but for a few at the ends of leaves.
        EXPECT_GE(no, static_cast<size_t>(N / 3 - N / 30));
    }
    // Under a range the answer is not looked up.
    c->SetIndexName("ByCount");
    auto from = Buffer(*c, {"", "", 10});
    c->SetRange(false, from.data(), 1, from.data(), 1);
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    EXPECT_TRUE(c->NextKeyMayMatch(1));
    c->ResetRange();
    // The last of the run of 20: no more of it, until another cursor adds one.
    auto twenty = Buffer(*c, {"", "", 20});
    ASSERT_TRUE(c->FindKey(false, twenty.data(), 1, false, 0, nullptr));
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    ASSERT_EQ(NameOf(*c), "N00062");
    EXPECT_FALSE(c->NextKeyMayMatch(1));
    auto other = Open();
    auto added = Buffer(*other, {"N00062a", "Y", 20});
    other->InsertRecord(added.data(), false);
    EXPECT_TRUE(c->NextKeyMayMatch(1));
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*c), "N00062a");
}

// Index files of other writers may keep no subtree counts in an index's inner pages. Over such
// indexes (unique and not, ascending and descending, trees of three levels, after splits and after
// deletes that merge pages) every walk, search, record number and range answers as over the same
// indexes with counts, and the table verifies clean before and after its indexes are rebuilt.
TEST_F(CursorNavigationTest, IndexesWithoutSubtreeCountsWalkSeekAndRebuildLikeCountedOnes) {
    constexpr int N = 1500;
    for (const char* table : {"Counted", "Uncounted"}) {
        TTableDefinition def;
        // Long names: few entries a page, so that the trees grow three levels.
        def.Fields = {Field(1, "Name", fldString, 120), Field(2, "City", fldString, 20),
                      Field(3, "Count", fldInteger)};
        def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("ByCount", {3}, false), Index("ByCityName", {2, 1}, true),
                                Index("CountDown", {3}, false)};
        def.SecondaryIndexes[2].Descending = 1;
        const uint8_t noCounts = std::strcmp(table, "Uncounted") == 0 ? 1 : 0;
        def.PrimaryIndex.NoCounts = noCounts;
        for (auto& index : def.SecondaryIndexes) index.NoCounts = noCounts;
        TDataCursor creator(Database);
        creator.SetTableName(table);
        creator.SetExclusive(true);
        creator.CreateTable(def, false, false);
    }
    auto open = [&](const char* table) {
        auto c = std::make_unique<TDataCursor>(Database);
        c->SetTableName(table);
        c->OpenCursor();
        return c;
    };
    char name[16];
    auto nameOf = [&](int i) {
        std::snprintf(name, sizeof name, "N%05d", i);
        return std::string(name);
    };
    auto fill = [&](TDataCursor& c) {
        std::mt19937 random(11);
        std::vector<int> order(N);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        for (int i : order) {
            auto b = Buffer(c, {nameOf(i), i % 2 ? "Oslo" : "Rome", i % 97});
            c.InsertRecord(b.data(), false);
        }
        // Every third record goes again: pages borrow from and merge with their neighbours.
        c.SetIndexNumber(PrimaryIndex);
        std::vector<uint8_t> record(c.GetRecordSize());
        for (int i = 0; i < N; i += 3) {
            auto key = Buffer(c, {nameOf(i), "", 0});
            ASSERT_TRUE(c.FindKey(false, key.data(), 1, false, 0, record.data()));
            c.DeleteRecord(record.data(), false);
        }
    };
    // What each index order shows: walks both ways with record numbers, record numbers sought,
    // keys sought, a range and a filter.
    auto trace = [&](TDataCursor& c) {
        std::vector<std::string> seen;
        auto here = [&] { return NameOf(c) + "@" + std::to_string(c.GetRecNo()); };
        for (const char* index : {"", "ByCount", "ByCityName", "CountDown"}) {
            c.SetIndexName(index);
            const int32_t count = c.GetRecordCount();
            seen.push_back(std::string(index) + " " + std::to_string(count));
            c.SetToBegin();
            while (c.GetNextRecord(nullptr) == 0) seen.push_back(here());
            c.SetToEnd();
            while (c.GetPriorRecord(nullptr) == 0) seen.push_back(here());
            for (int32_t k : {1, 2, count / 3, count / 2, count / 2 + 1, count - 1, count}) {
                c.SetToRecNo(k);
                seen.push_back(std::to_string(k) + ": " + here());
            }
            for (int i : {0, 1, 500, 1001, N - 1}) {
                auto key = Buffer(c, {nameOf(i), i % 2 ? "Oslo" : "Rome", i % 97});
                const bool found = c.FindKey(false, key.data(), 0, true, 0, nullptr);
                seen.push_back(std::to_string(found) + " " + here());
            }
            auto from = Buffer(c, {nameOf(N / 4), "Oslo", 20});
            auto to = Buffer(c, {nameOf(N / 2), "Rome", 40});
            // A part of each index: the descending one from its high end, the pair on both fields.
            const bool down = std::strcmp(index, "CountDown") == 0;
            const int fields = std::strcmp(index, "ByCityName") == 0 ? 2 : 1;
            c.SetRange(false, (down ? to : from).data(), fields, (down ? from : to).data(), fields);
            seen.push_back("range " + std::to_string(c.GetRecordCount()));
            c.SetToBegin();
            while (c.GetNextRecord(nullptr) == 0) seen.push_back(here());
            c.ResetRange();
            TFilter* filter = c.AddFilter(nullptr, "Name < 'N00300' And City = 'Oslo'", nullptr, false, {},
                                          false, true, true, false, false);
            c.ActivateFilter(filter);
            seen.push_back("filter " + std::to_string(c.GetRecordCount()));
            c.SetToEnd();
            while (c.GetPriorRecord(nullptr) == 0) seen.push_back(here());
            c.SetToRecNo(3);
            seen.push_back(here());
            c.DropFilter(filter);
        }
        return seen;
    };
    auto verifies = [&](const char* table, bool rebuild) {
        TDataCursor v(Database);
        v.SetTableName(table);
        v.SetExclusive(true);
        std::vector<std::string> log;
        v.SetLogCallback([&](TDataCursor&, const std::string& text) { log.push_back(text); });
        const bool clean = v.VerifyRepairTable(!rebuild, false, false, true, rebuild);
        return rebuild || clean ? std::string() : ::testing::PrintToString(log);
    };
    auto counted = open("Counted");
    auto uncounted = open("Uncounted");
    fill(*counted);
    fill(*uncounted);
    const std::vector<std::string> expected = trace(*counted);
    ASSERT_EQ(expected.front(), " " + std::to_string(N - (N + 2) / 3));
    EXPECT_EQ(trace(*uncounted), expected);
    uncounted->CloseCursor(false);
    EXPECT_EQ(verifies("Uncounted", false), "");
    verifies("Uncounted", true);
    EXPECT_EQ(verifies("Uncounted", false), "");
    uncounted = open("Uncounted");
    for (uint8_t index = 0; index <= 3; ++index) EXPECT_EQ(uncounted->GetIndexDesc(index).NoCounts, 1);
    EXPECT_EQ(trace(*uncounted), expected);
}

}  // namespace
}  // namespace dbengine
