#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/index/IndexKeys.h"
#include "dbengine/index/testsupport/IndexTestSupport.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/ErrorCode.h"
#include "dbengine/testsupport/TableFixture.h"

namespace dbengine {
namespace {

using testsupport::CodeOf;

struct TRow {
    std::string Name;
    std::string City;
    int32_t Count;
};

// Fills the record buffer with a row of the Name, City, number layout both fixtures below use.
void PutFilterRow(TDataCursor& c, std::vector<uint8_t>& b, const TRow& row) {
    c.ClearRecordBuffer(b.data());
    uint8_t v[24] = {};
    std::memcpy(v, row.Name.c_str(), row.Name.size());
    c.PutField(1, b.data(), v, false, false);
    std::memset(v, 0, sizeof v);
    std::memcpy(v, row.City.c_str(), row.City.size());
    c.PutField(2, b.data(), v, false, false);
    PutInt32(v, row.Count);
    c.PutField(3, b.data(), v, false, false);
}

// Name (string 20, primary index), City (string 20), Amount (integer, index "ByCount").
class CursorFiltersTest : public testsupport::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        TTableDefinition def;
        def.Fields = {Field(1, "Name", 20), Field(2, "City", 20), Field(3, "Amount", 0)};
        def.Fields[2].FieldType = fldInteger;
        def.PrimaryIndex.FieldNumbers[0] = 1;
        def.PrimaryIndex.Unique = 1;
        TIndexDescriptor byCount;
        byCount.Name = "ByCount";
        byCount.FieldNumbers[0] = 3;
        def.SecondaryIndexes = {byCount};
        CreateTableFrom("T", def);
    }

    static TFieldDescriptor Field(int16_t no, const std::string& name, uint8_t size) {
        TFieldDescriptor d;
        d.FieldNo = no;
        d.Name = name;
        d.FieldType = fldString;
        d.Size = size;
        return d;
    }

    // Natural order (a query source) unless an index is named.
    std::unique_ptr<TDataCursor> Open(const std::string& index = {}) {
        auto c = std::make_unique<TDataCursor>(Database);
        c->SetTableName("T");
        c->SetQuerySource(index.empty());
        c->OpenCursor();
        if (!index.empty()) c->SetIndexName(index);
        return c;
    }

    static uint16_t Offset(TDataTable& t, uint16_t field) {
        return t.DataFile->GetFieldDescriptor(field).Offset;
    }

    static std::vector<uint8_t> Buffer(TDataCursor& c, const TRow& row) {
        std::vector<uint8_t> b(c.GetRecordSize(), 0);
        TDataTable& t = *c.GetTable();
        b[Offset(t, 1)] = 1;
        std::memcpy(b.data() + Offset(t, 1) + 1, row.Name.c_str(), row.Name.size() + 1);
        b[Offset(t, 2)] = 1;
        std::memcpy(b.data() + Offset(t, 2) + 1, row.City.c_str(), row.City.size() + 1);
        b[Offset(t, 3)] = 1;
        PutInt32(b.data() + Offset(t, 3) + 1, row.Count);
        return b;
    }

    // Writes the record and its keys as an insert through a cursor would; its number.
    static int32_t Insert(TDataCursor& c, const TRow& row) {
        TDataTable& t = *c.GetTable();
        int32_t r = t.DataFile->RecordCount() + 1;
        TRecord* rec = nullptr;
        EXPECT_TRUE(t.DataFile->GetRecord(nullptr, r, 1, false, false, rec));
        rec->Init(true);
        std::vector<uint8_t> b = Buffer(c, row);
        std::memcpy(rec->Data() + 1, b.data() + 1, t.DataFile->RecordSize() - 1);
        rec->Modified = true;
        TIndexCursor ic(t.IndexFile.get());
        std::vector<uint8_t> key(MaxKeyFieldPart);
        for (int i = 0; i <= t.IndexFile->GetIndexCount(); ++i) {
            ic.SetCurrentIndex(static_cast<uint8_t>(i));
            BuildKey(*t.IndexFile, ic.GetCurrentIndex(), 0, 0, rec->Data(), key.data(), rec->Data());
            testsupport::TreeInsert(ic, key.data(), r);
        }
        ic.SetCurrentIndex(SysDeletedIndex);
        BuildRecordIdKey(rec->Data(), key.data(), rec->Data());
        testsupport::TreeInsert(ic, key.data(), r);
        t.IndexFile->IncRecordCount();
        t.DataFile->ReleaseRecord(rec);
        return r;
    }

    void Fill(TDataCursor& c) {
        for (const TRow& row : Rows) Insert(c, row);
        c.Refresh();
    }

    static std::string NameOf(TDataCursor& c) {
        return reinterpret_cast<const char*>(c.GetRecordObject()->Data() + Offset(*c.GetTable(), 1) + 1);
    }

    static std::vector<std::string> Walk(TDataCursor& c) {
        std::vector<std::string> names;
        c.SetToBegin();
        while (c.GetNextRecord(nullptr) == 0) names.push_back(NameOf(c));
        return names;
    }

    static std::set<std::string> Visible(TDataCursor& c) {
        auto names = Walk(c);
        return {names.begin(), names.end()};
    }

    TFilter* AddText(TDataCursor& c, const std::string& text, bool caseInsensitive = false,
                     bool noPartial = false) {
        return c.AddFilter(nullptr, text, nullptr, false, nullptr, false, true, true, caseInsensitive,
                           noPartial);
    }

    static std::string MessageOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const EDbEngineError& e) {
            return e.what();
        }
        return "no error";
    }

    const std::vector<TRow> Rows = {{"Evans", "Rome", 50},  {"Baker", "Paris", 20}, {"Adams", "Oslo", 10},
                                    {"Davis", "Paris", 40}, {"Clark", "Bonn", 30},  {"Bakst", "Lima", 30}};
};

TEST_F(CursorFiltersTest, RefusesTooManyUnknownAndInvalidFilters) {
    auto c = Open();
    Fill(*c);
    for (int i = 0; i < 64; ++i) ASSERT_NE(AddText(*c, "Amount > " + std::to_string(i)), nullptr) << i;
    EXPECT_EQ(MessageOf([&] { AddText(*c, "Amount > 0"); }),
              "Engine Error # 9482 Too many filters defined for the table 'T'");
    c->DropFilter(nullptr);
    TFilter* f = AddText(*c, "Amount > 0");
    c->DropFilter(f);
    EXPECT_EQ(MessageOf([&] { c->DropFilter(f); }),
              "Engine Error # 10050 Invalid filter handle specified for the table 'T'");
    EXPECT_EQ(CodeOf([&] { c->ActivateFilter(f); }), DBE_NOSUCHFILTER);
    EXPECT_EQ(CodeOf([&] { c->DeactivateFilter(f); }), DBE_NOSUCHFILTER);

    struct {
        std::string Text;
        std::string Message;
    } cases[] = {
        {"", "filter expression is invalid"},
        {"   ", "filter expression is empty"},
        {"Amount + 1", "filter expression must be a boolean expression"},
        {"Amount = 1 garbage", "Unknown or unexpected symbol 'garbage'"},
        {"Amount = 1)", "Unknown or unexpected symbol ')'"},
        {"Nothing = 1", "Nothing"},
    };
    for (const auto& k : cases) {
        std::string m = MessageOf([&] { AddText(*c, k.Text); });
        EXPECT_EQ(m.rfind("Engine Error # 10051 Filter error for the table 'T' - ", 0), 0u)
            << k.Text << ": " << m;
        EXPECT_NE(m.find(k.Message), std::string::npos) << k.Text << ": " << m;
    }
    EXPECT_TRUE(c->GetFilters().empty());
    c->CloseCursor(false);
}

TEST_F(CursorFiltersTest, ActivationRestrictsTheVisibleRecordsAndTheCount) {
    auto c = Open();
    Fill(*c);
    ASSERT_EQ(c->GetRecordCount(), 6);
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    ASSERT_EQ(NameOf(*c), "Baker");
    TFilter* f = AddText(*c, "City = 'Paris'");
    EXPECT_EQ(c->GetRecordCount(), 6) << "an inactive filter changes nothing";
    c->ActivateFilter(f);
    EXPECT_EQ(c->GetRecordCount(), 2);
    EXPECT_EQ(Walk(*c), (std::vector<std::string>{"Baker", "Davis"}));
    ASSERT_EQ(c->GetNextRecord(nullptr), 8706);
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    c->DeactivateFilter(f);
    EXPECT_EQ(c->GetRecordCount(), 6);
    EXPECT_EQ(NameOf(*c), "Baker") << "the cursor stays on its record";
    EXPECT_EQ(Walk(*c).size(), 6u);
    c->CloseCursor(false);
}

TEST_F(CursorFiltersTest, TextFiltersMatchAsTheEvaluatorDoes) {
    auto c = Open();
    Fill(*c);
    struct {
        std::string Text;
        bool CaseInsensitive;
        bool NoPartial;
        std::set<std::string> Names;
    } cases[] = {
        {"Amount > 30", false, false, {"Evans", "Davis"}},
        {"30 < Amount", false, false, {"Evans", "Davis"}},
        {"Name = 'Adams' or 30 < Amount", false, false, {"Adams", "Evans", "Davis"}},
        {"not (20 >= Amount)", false, false, {"Evans", "Davis", "Clark", "Bakst"}},
        {"Name = 'Bak*'", false, false, {"Baker", "Bakst"}},
        {"Name = 'Bak*'", false, true, {}},
        {"City = 'paris'", false, false, {}},
        {"City = 'paris'", true, false, {"Baker", "Davis"}},
        {"\"City\" = \"PARIS\" and \"Name\" = \"davis\"", true, false, {"Davis"}},
        {"City in ('Rome', 'Oslo') or Amount between 25 and 30",
         false,
         false,
         {"Evans", "Adams", "Clark", "Bakst"}},
    };
    for (const auto& k : cases) {
        TFilter* f = AddText(*c, k.Text, k.CaseInsensitive, k.NoPartial);
        c->ActivateFilter(f);
        EXPECT_EQ(Visible(*c), k.Names) << k.Text;
        EXPECT_EQ(c->GetRecordCount(), static_cast<int32_t>(k.Names.size())) << k.Text;
        c->DropFilter(f);
    }
    EXPECT_EQ(c->GetRecordCount(), 6);
    c->CloseCursor(false);
}

TEST_F(CursorFiltersTest, ComparisonsPutTheColumnOnTheLeftAtEveryDepth) {
    auto c = Open();
    Fill(*c);
    TExpTreeHolder t(c->ParseFilterExpression("1 < Amount and not (Name = 'x' or 'y' >= City)"));
    c->CheckFilterExpression(t.get());
    TDataCursor::NormalizeComparisons(t.get());
    std::vector<const TExpToken*> comparisons;
    std::vector<const TExpToken*> pending{t.get()};
    while (!pending.empty()) {
        const TExpToken* n = pending.back();
        pending.pop_back();
        if (n == nullptr) continue;
        if (n->Code >= ecEqual && n->Code <= ecLessOrEqual && n->Left != nullptr && n->Right != nullptr)
            comparisons.push_back(n);
        pending.push_back(n->Left);
        pending.push_back(n->Right);
    }
    ASSERT_EQ(comparisons.size(), 3u);
    std::set<uint8_t> codes;
    for (const TExpToken* n : comparisons) {
        EXPECT_TRUE(ExpTreeHasColumn(n->Left));
        EXPECT_FALSE(ExpTreeHasColumn(n->Right));
        codes.insert(n->Code);
    }
    EXPECT_EQ(codes, (std::set<uint8_t>{ecGreater, ecEqual, ecLessOrEqual}));
    c->CloseCursor(false);
}

TEST_F(CursorFiltersTest, CallbackFiltersRunLastOnlyForRecordsThatPassedTheExpressions) {
    auto c = Open();
    Fill(*c);
    int calls = 0;
    std::set<std::string> asked;
    TFilterCallback callback = [&](void* owner, TDataCursor& cursor, const uint8_t* buffer, int32_t) {
        EXPECT_EQ(owner, this);
        EXPECT_EQ(&cursor, c.get());
        ++calls;
        std::string name = reinterpret_cast<const char*>(buffer + Offset(*cursor.GetTable(), 1) + 1);
        asked.insert(name);
        return name != "Davis";
    };
    TFilter* cb = c->AddFilter(this, {}, nullptr, false, callback, true, true, true, false, false);
    TFilter* e = AddText(*c, "City = 'Paris' or City = 'Rome'");
    ASSERT_EQ(c->GetFilters().size(), 2u);
    EXPECT_EQ(c->GetFilters()[0].get(), e) << "expression filters go before those evaluated last";
    EXPECT_EQ(c->GetFilters()[1].get(), cb);
    c->ActivateFilter(nullptr);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(asked, (std::set<std::string>{"Evans", "Baker", "Davis"}));
    EXPECT_EQ(Visible(*c), (std::set<std::string>{"Evans", "Baker"}));
    c->CloseCursor(false);
}

TEST_F(CursorFiltersTest, InsertedAndDeletedRecordsFollowTheActiveFilters) {
    auto c = Open();
    Fill(*c);
    TFilter* f = AddText(*c, "Amount >= 30");
    c->ActivateFilter(f);
    ASSERT_EQ(c->GetRecordCount(), 4);
    for (const TRow& row : {TRow{"Frost", "Kiel", 5}, TRow{"Grant", "Kiel", 60}}) {
        int32_t r = Insert(*c, row);
        std::vector<uint8_t> b = Buffer(*c, row);
        c->BitmapsRecordInserted(r, b.data());
        c->CombineBitmaps();
    }
    EXPECT_EQ(c->GetRecordCount(), 5);
    EXPECT_EQ(Visible(*c), (std::set<std::string>{"Evans", "Davis", "Clark", "Bakst", "Grant"}));
    c->BitmapsRecordDeleted(1);  // Evans
    c->CombineBitmaps();
    EXPECT_EQ(Visible(*c), (std::set<std::string>{"Davis", "Clark", "Bakst", "Grant"}));
    c->CloseCursor(false);
}

TEST_F(CursorFiltersTest, IndexOrderWithRangeAndFilterShowsTheirIntersection) {
    auto c = Open("ByCount");
    Fill(*c);
    std::vector<uint8_t> low = Buffer(*c, {"", "", 20}), high = Buffer(*c, {"", "", 40});
    std::vector<uint8_t> lowKey(MaxKeyFieldPart, 0), highKey(MaxKeyFieldPart, 0);
    c->BuildKey(low.data(), lowKey.data());
    c->BuildKey(high.data(), highKey.data());
    c->SetRange(true, lowKey.data(), 1, highKey.data(), 1);
    ASSERT_EQ(c->GetRecordCount(), 4);
    TFilter* f = AddText(*c, "City <> 'Paris'");
    c->ActivateFilter(f);
    EXPECT_EQ(Visible(*c), (std::set<std::string>{"Clark", "Bakst"}));
    EXPECT_EQ(c->GetRecordCount(), 2);
    auto clone = c->CloneCursor();
    EXPECT_EQ(Walk(*clone), Walk(*c));
    clone->CloseCursor(false);
    c->DeactivateFilter(f);
    EXPECT_EQ(c->GetRecordCount(), 4);
    c->CloseCursor(false);
}

TEST_F(CursorFiltersTest, IndexOrderIsKeptUnderAFilterBothWays) {
    auto c = Open("ByCount");
    Fill(*c);
    std::vector<std::string> all = Walk(*c);
    ASSERT_EQ(all.size(), 6u);
    std::vector<std::string> expected;
    for (const std::string& name : all)
        if (name != "Baker" && name != "Davis" && name != "Adams") expected.push_back(name);
    TFilter* f = AddText(*c, "City <> 'Paris' and Name <> 'Adams'");
    c->ActivateFilter(f);
    EXPECT_EQ(Walk(*c), expected);
    std::vector<std::string> backward;
    c->SetToEnd();
    while (c->GetPriorRecord(nullptr) == 0) backward.push_back(NameOf(*c));
    EXPECT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), expected);
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*c), expected[1]);
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    ASSERT_EQ(NameOf(*c), "Evans");  // the only key 50: found again by its key
    c->DeactivateFilter(f);
    EXPECT_EQ(NameOf(*c), "Evans") << "the cursor stays on its record";
    EXPECT_EQ(Walk(*c), all);
    c->CloseCursor(false);
}

// A loop that deletes each record it reaches must reach every record in view, in either
// direction: the next move after a delete lands on the record that followed the deleted one.
TEST_F(CursorFiltersTest, DeletingWhileWalkingReachesEveryRecordInView) {
    struct TCase {
        const char* Index;   // empty: natural order
        bool Range;          // Amount 20 to 40
        const char* Filter;  // empty: none
        bool Backward;
        std::set<std::string> Kept;
    };
    // ByCount order: Adams 10, Baker 20, Bakst 30, Clark 30, Davis 40, Evans 50.
    const std::vector<TCase> cases = {
        {"ByCount", true, "City <> 'Oslo'", false, {"Adams", "Evans"}},
        {"ByCount", true, "City <> 'Oslo'", true, {"Adams", "Evans"}},
        {"ByCount", true, "City <> 'Lima'", false, {"Adams", "Bakst", "Evans"}},
        {"ByCount", true, "", false, {"Adams", "Evans"}},
        {"ByCount", false, "", false, {}},
        {"ByCount", false, "", true, {}},
        {"ByCount", false, "Amount >= 20", false, {"Adams"}},
        {"", false, "Amount >= 20", false, {"Adams"}},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(std::string(k.Index) + (k.Range ? " range " : " ") + k.Filter +
                     (k.Backward ? " backward" : ""));
        {
            TDataCursor eraser(Database);
            eraser.SetTableName("T");
            eraser.SetExclusive(true);
            eraser.OpenCursor();
            eraser.EmptyTable();
            eraser.CloseCursor(false);
        }
        auto c = Open(k.Index);
        std::vector<uint8_t> b(c->GetRecordSize());
        for (const TRow& row : Rows) {
            b = Buffer(*c, row);
            c->InsertRecord(b.data(), false);
        }
        if (k.Range) {
            std::vector<uint8_t> low = Buffer(*c, {"", "", 20}), high = Buffer(*c, {"", "", 40});
            c->SetRange(false, low.data(), 1, high.data(), 1);
        }
        if (*k.Filter != 0) c->ActivateFilter(AddText(*c, k.Filter));
        std::vector<std::string> inView = k.Backward ? std::vector<std::string>{} : Walk(*c);
        if (k.Backward) {
            c->SetToEnd();
            while (c->GetPriorRecord(nullptr) == 0) inView.push_back(NameOf(*c));
        }
        std::vector<std::string> deleted;
        if (k.Backward)
            c->SetToEnd();
        else
            c->SetToBegin();
        while ((k.Backward ? c->GetPriorRecord(b.data()) : c->GetNextRecord(b.data())) == 0) {
            deleted.push_back(NameOf(*c));
            c->DeleteRecord(b.data(), false);
        }
        EXPECT_EQ(deleted, inView);
        EXPECT_EQ(c->GetRecordCount(), 0);
        c->CloseCursor(false);
        auto all = Open("ByCount");
        std::vector<std::string> left = Walk(*all);
        EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), k.Kept);
        all->CloseCursor(false);
    }
}

TEST_F(CursorFiltersTest, GivenTreesAreUsedAndReplacedOnActiveFiltersOnly) {
    auto c = Open();
    Fill(*c);
    auto prepared = [&](const std::string& text) {
        TExpTreeHolder t(c->ParseFilterExpression(text));
        c->CheckFilterExpression(t.get());
        return t.release();
    };
    TFilter* f = c->AddFilter(nullptr, {}, prepared("City = 'Paris'"), true, nullptr, false, false, false,
                              false, false);
    TExpTreeHolder spare(prepared("City = 'Bonn'"));
    EXPECT_EQ(CodeOf([&] { c->ReplaceFilterExpression(spare.get(), f); }), DBE_NOSUCHFILTER)
        << "an inactive filter";
    c->ActivateFilter(f);
    EXPECT_EQ(Visible(*c), (std::set<std::string>{"Baker", "Davis"}));
    c->ReplaceFilterExpression(nullptr, f);
    EXPECT_EQ(c->GetRecordCount(), 2);
    c->ReplaceFilterExpression(spare.release(), f);
    EXPECT_EQ(Visible(*c), (std::set<std::string>{"Clark"}));
    c->CloseCursor(false);
    EXPECT_TRUE(c->GetFilters().empty()) << "closing frees the filters";
}

TEST_F(CursorFiltersTest, CloneShowsTheSameRecordsOnTheSameRecord) {
    auto c = Open();
    Fill(*c);
    TFilter* active = AddText(*c, "Amount >= 30");
    AddText(*c, "Name = 'Evans'");  // inactive: the clone keeps it inactive
    c->ActivateFilter(active);
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    std::string current = NameOf(*c);
    auto clone = c->CloneCursor();
    ASSERT_EQ(clone->GetFilters().size(), 2u);
    EXPECT_TRUE(clone->GetFilters()[0]->Active);
    EXPECT_FALSE(clone->GetFilters()[1]->Active);
    EXPECT_EQ(NameOf(*clone), current);
    EXPECT_EQ(clone->GetRecordCount(), c->GetRecordCount());
    EXPECT_EQ(Walk(*clone), Walk(*c));
    clone->CloseCursor(false);
    c->CloseCursor(false);
}

// A filter that shows a few records out of many: the walk in index order goes from visible
// record to visible record by their keys, and must give what a walk over every entry gives.
class SparseFilterWalkTest : public CursorFiltersTest {
protected:
    static constexpr int SparseRows = 1300;

    // Every 100th row lives in Rome; Amount repeats, so the ByCount keys tie on the amount.
    static TRow SparseRow(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%04d", i);
        return {name, i % 100 == 7 ? "Rome" : "Kiel", (i * 37) % 11};
    }

    std::unique_ptr<TDataCursor> FilledByCount() {
        auto c = Open("ByCount");
        std::vector<uint8_t> b(c->GetRecordSize());
        for (int i = 0; i < SparseRows; ++i) {
            PutFilterRow(*c, b, SparseRow(i));
            c->InsertRecord(b.data(), false);
        }
        return c;
    }

    // The names an unfiltered walk gives whose city is Rome, in that order.
    static std::vector<std::string> RomeInIndexOrder(TDataCursor& c) {
        std::vector<std::string> names;
        c.SetToBegin();
        while (c.GetNextRecord(nullptr) == 0) {
            const char* city =
                reinterpret_cast<const char*>(c.GetRecordObject()->Data() + Offset(*c.GetTable(), 2) + 1);
            if (std::string(city) == "Rome") names.push_back(NameOf(c));
        }
        return names;
    }

    static std::vector<std::string> WalkBack(TDataCursor& c) {
        std::vector<std::string> names;
        c.SetToEnd();
        while (c.GetPriorRecord(nullptr) == 0) names.push_back(NameOf(c));
        return {names.rbegin(), names.rend()};
    }
};

TEST_F(SparseFilterWalkTest, WalksPositionsAndRangesAsTheFullWalkDoes) {
    auto c = FilledByCount();
    std::vector<std::string> expected = RomeInIndexOrder(*c);
    ASSERT_EQ(expected.size(), 13u);
    TFilter* f = AddText(*c, "City = 'Rome'");
    c->ActivateFilter(f);
    EXPECT_EQ(Walk(*c), expected);
    EXPECT_EQ(WalkBack(*c), expected);
    // Positions by number move several visible records at once, both ways.
    for (int32_t n : {5, 1, 13, 2, 12}) {
        ASSERT_TRUE(c->SetToRecNo(n)) << n;
        EXPECT_EQ(NameOf(*c), expected[static_cast<size_t>(n - 1)]) << n;
    }
    EXPECT_FALSE(c->SetToRecNo(14));
    // Off the last visible record the walk ends, and a step back finds it again.
    ASSERT_TRUE(c->SetToRecNo(13));
    EXPECT_EQ(c->GetNextRecord(nullptr), DBE_EOF);
    ASSERT_EQ(c->GetPriorRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*c), expected.back());
    // Inside a range of amounts only the visible records of the range.
    std::vector<uint8_t> low = Buffer(*c, {"", "", 3}), high = Buffer(*c, {"", "", 6});
    std::vector<uint8_t> lowKey(MaxKeyFieldPart, 0), highKey(MaxKeyFieldPart, 0);
    c->BuildKey(low.data(), lowKey.data());
    c->BuildKey(high.data(), highKey.data());
    c->DeactivateFilter(f);
    c->SetRange(true, lowKey.data(), 1, highKey.data(), 1);
    std::vector<std::string> inRange = RomeInIndexOrder(*c);
    ASSERT_FALSE(inRange.empty());
    ASSERT_LT(inRange.size(), expected.size());
    c->ActivateFilter(f);
    EXPECT_EQ(Walk(*c), inRange);
    EXPECT_EQ(WalkBack(*c), inRange);
    c->CloseCursor(false);
}

// The walk goes from listed key to listed key without reading the index; numbers, bookmarks,
// a filter dropped on the way and deletes of the records reached still work from such a place.
TEST_F(SparseFilterWalkTest, StepsReadNoIndexPageAndThePlaceServesEveryUse) {
    auto c = FilledByCount();
    const std::vector<std::string> all = Walk(*c);
    std::vector<std::string> expected = RomeInIndexOrder(*c);
    ASSERT_EQ(expected.size(), 13u);
    TFilter* f = AddText(*c, "City = 'Rome'");
    c->ActivateFilter(f);
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    const int64_t fetches = c->GetPageFetches();
    std::vector<std::vector<uint8_t>> bookmarks{c->GetBookmark()};
    for (size_t i = 1; i < expected.size(); ++i) {
        ASSERT_EQ(c->GetNextRecord(nullptr), 0) << i;
        EXPECT_EQ(NameOf(*c), expected[i]);
        bookmarks.push_back(c->GetBookmark());
    }
    EXPECT_EQ(c->GetPageFetches(), fetches);
    // Numbers and bookmarks of places taken from the list, in both directions.
    for (size_t i : {size_t{12}, size_t{0}, size_t{6}}) {
        ASSERT_TRUE(c->SetToBookmark(bookmarks[i].data(), false, false)) << i;
        EXPECT_EQ(NameOf(*c), expected[i]);
        EXPECT_EQ(c->GetRecNo(), static_cast<int32_t>(i + 1));
    }
    ASSERT_TRUE(c->SetToRecNo(6));
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    ASSERT_EQ(c->GetPriorRecord(nullptr), 0);
    EXPECT_EQ(NameOf(*c), expected[5]);
    EXPECT_EQ(c->GetRecNo(), 6);
    // The filter dropped on a listed place: the walk goes on over every entry from there.
    c->DeactivateFilter(f);
    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
    auto at = std::find(all.begin(), all.end(), expected[5]);
    ASSERT_NE(at, all.end());
    ASSERT_NE(at + 1, all.end());
    EXPECT_EQ(NameOf(*c), *(at + 1));
    // A walk that deletes each record it reaches passes over none.
    c->ActivateFilter(f);
    std::vector<std::string> deleted;
    c->SetToBegin();
    std::vector<uint8_t> b(c->GetRecordSize());
    while (c->GetNextRecord(b.data()) == 0) {
        deleted.push_back(NameOf(*c));
        c->DeleteRecord(b.data(), false);
    }
    EXPECT_EQ(deleted, expected);
    EXPECT_EQ(c->GetRecordCount(), 0);
    c->CloseCursor(false);
}

// A filter that shows many records, with a condition on the first field of the walk's index:
// the walk covers only the keys the condition allows, and gives what a walk over every entry
// gives in both directions, by number and inside a range, whatever the bound's kind.
TEST_F(SparseFilterWalkTest, ConditionsOnTheIndexsFirstFieldBoundTheWalk) {
    auto c = FilledByCount();
    struct TCase {
        uint8_t Index;
        const char* Text;
        std::function<bool(const TRow&)> Shows;
    };
    const std::vector<TCase> cases = {
        {1, "Amount = 3", [](const TRow& r) { return r.Count == 3; }},
        {1, "Amount > 8", [](const TRow& r) { return r.Count > 8; }},
        {1, "Amount < 2", [](const TRow& r) { return r.Count < 2; }},
        {1, "Amount >= 4 and City = 'Kiel'", [](const TRow& r) { return r.Count >= 4 && r.City == "Kiel"; }},
        {1, "City = 'Kiel' and Amount <= 6", [](const TRow& r) { return r.Count <= 6 && r.City == "Kiel"; }},
        {1, "Amount <> 5", [](const TRow& r) { return r.Count != 5; }},
        {0, "Name = 'N01*'", [](const TRow& r) { return r.Name.rfind("N01", 0) == 0; }},
        {0, "Name > 'N1250'", [](const TRow& r) { return r.Name > "N1250"; }},
        {0, "Name <= 'N0040' and Amount > 2", [](const TRow& r) { return r.Name <= "N0040" && r.Count > 2; }},
    };
    auto rowAt = [&](TDataCursor& cursor) {
        const uint8_t* d = cursor.GetRecordObject()->Data();
        TDataTable& t = *cursor.GetTable();
        return TRow{NameOf(cursor), reinterpret_cast<const char*>(d + Offset(t, 2) + 1),
                    GetInt32(d + Offset(t, 3) + 1)};
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Text);
        c->SetIndexNumber(k.Index);
        for (bool ranged : {false, true}) {
            SCOPED_TRACE(ranged ? "in a range" : "whole index");
            if (ranged) {
                // Amounts 3 to 6 on ByCount, names N0030 to N1260 on the primary index.
                std::vector<uint8_t> low = Buffer(*c, {"N0030", "", 3}), high = Buffer(*c, {"N1260", "", 6});
                std::vector<uint8_t> lowKey(MaxKeyFieldPart, 0), highKey(MaxKeyFieldPart, 0);
                c->BuildKey(low.data(), lowKey.data());
                c->BuildKey(high.data(), highKey.data());
                c->SetRange(true, lowKey.data(), 1, highKey.data(), 1);
            }
            std::vector<std::string> expected;
            c->SetToBegin();
            while (c->GetNextRecord(nullptr) == 0)
                if (k.Shows(rowAt(*c))) expected.push_back(NameOf(*c));
            if (!ranged) {
                ASSERT_GT(expected.size() * 64, static_cast<size_t>(SparseRows)) << "walked over the index";
            }
            TFilter* f = AddText(*c, k.Text);
            // Activated on the first or last record of the range, the cursor moves to the nearest
            // visible one.
            for (bool first : {true, false}) {
                if (expected.empty()) break;
                c->DeactivateFilter(f);
                if (first) {
                    c->SetToBegin();
                    ASSERT_EQ(c->GetNextRecord(nullptr), 0);
                } else {
                    c->SetToEnd();
                    ASSERT_EQ(c->GetPriorRecord(nullptr), 0);
                }
                const std::string before = NameOf(*c);
                c->ActivateFilter(f);
                ASSERT_EQ(c->GetCurrentRecord(nullptr, false), 0);
                if (std::find(expected.begin(), expected.end(), before) == expected.end()) {
                    EXPECT_EQ(NameOf(*c), first ? expected.front() : expected.back());
                }
            }
            c->ActivateFilter(f);
            EXPECT_EQ(Walk(*c), expected);
            EXPECT_EQ(WalkBack(*c), expected);
            EXPECT_EQ(c->GetRecordCount(), static_cast<int32_t>(expected.size()));
            for (size_t n : {expected.size(), size_t{1}, expected.size() / 2 + 1}) {
                if (n == 0 || n > expected.size()) continue;
                ASSERT_TRUE(c->SetToRecNo(static_cast<int32_t>(n))) << n;
                EXPECT_EQ(NameOf(*c), expected[n - 1]) << n;
                EXPECT_EQ(c->GetRecNo(), static_cast<int32_t>(n));
                // Found by its key, the record counts the visible ones up to it.
                std::vector<uint8_t> bookmark = c->GetBookmark();
                c->SetToBegin();
                ASSERT_TRUE(c->SetToBookmark(bookmark.data(), false, false)) << n;
                EXPECT_EQ(c->GetRecNo(), static_cast<int32_t>(n));
            }
            c->DropFilter(f);
            if (ranged) c->ResetRange();
        }
    }
    c->CloseCursor(false);
}

TEST_F(SparseFilterWalkTest, FollowsRecordsAnotherCursorChangesAddsAndDeletes) {
    auto c = FilledByCount();
    TFilter* f = AddText(*c, "City = 'Rome'");
    c->ActivateFilter(f);
    std::vector<std::string> before = Walk(*c);
    ASSERT_EQ(before.size(), 13u);
    auto other = Open("ByCount");
    other->SetIndexNumber(0);  // found by name
    std::vector<uint8_t> b(other->GetRecordSize());
    // A visible record moves to the other end of the index, one becomes visible, one goes.
    PutFilterRow(*other, b, SparseRow(7));
    ASSERT_TRUE(other->FindKey(false, b.data(), 1, false, 0, b.data()));
    PutFilterRow(*other, b, {"N0007", "Rome", 99});
    other->ModifyRecord(b.data(), true, false);
    PutFilterRow(*other, b, {"N2000", "Rome", -5});
    other->InsertRecord(b.data(), false);
    PutFilterRow(*other, b, SparseRow(1207));
    ASSERT_TRUE(other->FindKey(false, b.data(), 1, false, 0, b.data()));
    other->DeleteRecord(b.data(), false);
    other->CloseCursor(false);

    c->DeactivateFilter(f);
    std::vector<std::string> expected = RomeInIndexOrder(*c);
    c->ActivateFilter(f);
    ASSERT_EQ(expected.size(), 13u);
    EXPECT_EQ(expected.front(), "N2000");
    EXPECT_EQ(expected.back(), "N0007");
    EXPECT_EQ(Walk(*c), expected);
    EXPECT_EQ(WalkBack(*c), expected);
    c->CloseCursor(false);
}

// A filter activated while the cursor stands on a record it hides: the cursor goes to the
// nearest visible record after it (or before it, when none follows) without passing the hidden
// entries between one by one.
TEST_F(SparseFilterWalkTest, ActivationSettlesOnTheNearestVisibleRecordWithoutPassingHiddenEntries) {
    auto c = Open("ByCount");
    c->SetIndexNumber(0);  // by name
    constexpr int Rows = 6000;
    char name[16];
    for (int i = 0; i < Rows; ++i) {
        std::snprintf(name, sizeof name, "N%04d", i);
        Insert(*c, {name, i == 5 || i == 5990 ? "Rome" : "Kiel", i % 7});
    }
    c->GetTable()->FlushBuffers();
    c->Refresh();
    // Two visible records: walked by their list. A hundred (too many for a list): walked
    // within the bounds the condition on the index's first field sets.
    TFilter* rome = AddText(*c, "City = 'Rome'");
    TFilter* prefix = AddText(*c, "Name = 'N10*'");
    auto keyOf = [&](const std::string& n) {
        std::vector<uint8_t> b = Buffer(*c, {n, "", 0}), key(MaxKeyFieldPart, 0);
        c->BuildKey(b.data(), key.data());
        return key;
    };
    struct TCase {
        TFilter* Filter;
        std::string At;         // the hidden record the cursor stands on
        std::string Low, High;  // a range of names, none when empty
        std::string Settled;    // where the activation leaves the cursor; empty: nowhere
        std::string Next;       // the record after it; empty: none
    } cases[] = {
        {rome, "N0000", "", "", "N0005", "N5990"},  // the next visible record is near
        {rome, "N0100", "", "", "N5990", ""},       // and far away
        {rome, "N5995", "", "", "N5990", ""},       // none follows: the one before
        {rome, "N0100", "N0100", "N5000", "", ""},  // none inside the range
        {rome, "N0100", "N0004", "N5995", "N5990", ""},
        {prefix, "N0000", "", "", "N1000", "N1001"},  // before the bounds
        {prefix, "N5000", "", "", "N1099", ""},       // past them
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.At + " " + k.Low + ".." + k.High + " " + k.Settled);
        c->DeactivateFilter(rome);
        c->DeactivateFilter(prefix);
        if (k.Low.empty()) {
            c->ResetRange();
        } else {
            std::vector<uint8_t> low = keyOf(k.Low), high = keyOf(k.High);
            c->SetRange(true, low.data(), 1, high.data(), 1);
        }
        std::vector<uint8_t> at = Buffer(*c, {k.At, "", 0});
        ASSERT_TRUE(c->FindKey(false, at.data(), 1, false, 0, nullptr));
        ASSERT_EQ(NameOf(*c), k.At);
        const int64_t fetches = c->GetPageFetches();
        c->ActivateFilter(k.Filter);
        // The cursor's own record found again, a descent to the bounds and the records read
        // from there; no walk along the leaves between. (Under a range the activation reads the
        // range's entries to intersect it with the filter.)
        if (k.Low.empty()) {
            EXPECT_LE(c->GetPageFetches() - fetches, 16);
        }
        if (k.Settled.empty()) {
            EXPECT_EQ(c->GetCurrentRecord(nullptr, false), DBE_NOCURRREC);
            EXPECT_EQ(c->GetNextRecord(nullptr), DBE_EOF);
            continue;
        }
        ASSERT_EQ(c->GetCurrentRecord(nullptr, false), 0);
        EXPECT_EQ(NameOf(*c), k.Settled);
        // The walk goes on from there as from any visible record.
        EXPECT_EQ(c->GetNextRecord(nullptr), k.Next.empty() ? DBE_EOF : 0);
        if (!k.Next.empty()) {
            EXPECT_EQ(NameOf(*c), k.Next);
        }
    }
    c->CloseCursor(false);
}

// A filter that fixes the first field of an index by equality, where that index's other fields
// are the walk's index without the fixed one: the visible records come in the walk's order
// straight from that index's entries, with no record read. Indexes that order otherwise (other
// fields or field order, another case rule, descending or not) leave it to the records. Either
// way the walk must give what a walk over every entry of the walk's index gives.
class AgreeingIndexOrderTest : public testsupport::TableFixture {
protected:
    static constexpr int Rows = 3000;

    // Name, City and Amount; the primary index (Name, City, Amount) is unique and case-blind.
    void SetUp() override {
        TableFixture::SetUp();
        using testsupport::Field;
        using testsupport::Index;
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 20), Field(2, "City", fldString, 20),
                      Field(3, "Amount", fldInteger)};
        def.PrimaryIndex = Index("", {1, 2, 3}, true);
        def.PrimaryIndex.CaseInsensitive = 1;
        struct TSpec {
            const char* Name;
            std::initializer_list<uint16_t> Fields;
            bool CaseInsensitive;
            bool Descending;
            bool LastFieldDescending;
        };
        const TSpec specs[] = {
            {"CityNameAmount", {2, 1, 3}, true, false, false}, {"ByName", {1}, true, false, false},
            {"CityName", {2, 1}, true, false, false},          {"ByNameCS", {1}, false, false, false},
            {"CityNameCS", {2, 1}, false, false, false},       {"NameDesc", {1}, true, true, false},
            {"CityNameDesc", {2, 1}, true, true, false},       {"AmountName", {3, 1}, true, false, false},
            {"NameCity", {1, 2}, true, false, false},          {"NameFD", {1}, true, false, true},
            {"CityNameFD", {2, 1}, true, false, true},
        };
        for (const TSpec& spec : specs) {
            TIndexDescriptor d = Index(spec.Name, spec.Fields);
            d.CaseInsensitive = spec.CaseInsensitive ? 1 : 0;
            d.Descending = spec.Descending ? 1 : 0;
            if (spec.LastFieldDescending) d.FieldDescending[spec.Fields.size() - 1] = 1;
            def.SecondaryIndexes.push_back(d);
        }
        CreateTableFrom("O", def);
        // Inserted out of key order; names come in pairs of the same city, so that the
        // single-field indexes tie on them. One pair in a hundred lives in Rome, spelt three ways.
        auto c = Open("");
        std::vector<uint8_t> b(c->GetRecordSize());
        for (int k = 0; k < Rows; ++k) {
            const int i = static_cast<int>((static_cast<int64_t>(k) * 7919) % Rows);
            PutFilterRow(*c, b, RowOf(i));
            c->InsertRecord(b.data(), false);
        }
        // Records deleted and others added in their slots: record IDs no longer follow record
        // numbers, and the added ones tie on their names with older records.
        for (int i : {6, 207, 1407}) {
            PutFilterRow(*c, b, RowOf(i));
            ASSERT_TRUE(c->FindKey(false, b.data(), 3, false, 0, b.data()));
            c->DeleteRecord(b.data(), false);
        }
        for (const TRow& row :
             {TRow{"N0003", "ROME", 500}, TRow{"N0703", "Rome", 501}, TRow{"N0003", "Kiel", 502}}) {
            PutFilterRow(*c, b, row);
            c->InsertRecord(b.data(), false);
        }
        c->CloseCursor(false);
    }

    static TRow RowOf(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%04d", i / 2);
        static const char* const romes[] = {"Rome", "ROME", "rome"};
        return {name, (i / 2) % 100 == 3 ? romes[(i / 200) % 3] : "Kiel", i % 97};
    }

    std::unique_ptr<TDataCursor> Open(const std::string& index) {
        auto c = std::make_unique<TDataCursor>(Database);
        c->SetTableName("O");
        c->OpenCursor();
        if (index.empty())
            c->SetIndexNumber(0);
        else
            c->SetIndexName(index);
        return c;
    }

    static TRow RowAt(TDataCursor& c) {
        const uint8_t* d = c.GetRecordObject()->Data();
        TDataTable& t = *c.GetTable();
        auto text = [&](uint16_t f) {
            return std::string(
                reinterpret_cast<const char*>(d + t.DataFile->GetFieldDescriptor(f).Offset + 1));
        };
        return {text(1), text(2), GetInt32(d + t.DataFile->GetFieldDescriptor(3).Offset + 1)};
    }

    // Name, city and amount of each record a walk gives, both ways.
    static std::string Label(const TRow& r) { return r.Name + "/" + r.City + "/" + std::to_string(r.Count); }
    static std::vector<std::string> Forward(TDataCursor& c,
                                            const std::function<bool(const TRow&)>& shows = {}) {
        std::vector<std::string> out;
        c.SetToBegin();
        while (c.GetNextRecord(nullptr) == 0)
            if (!shows || shows(RowAt(c))) out.push_back(Label(RowAt(c)));
        return out;
    }
    static std::vector<std::string> Backward(TDataCursor& c) {
        std::vector<std::string> out;
        c.SetToEnd();
        while (c.GetPriorRecord(nullptr) == 0) out.push_back(Label(RowAt(c)));
        return {out.rbegin(), out.rend()};
    }

    static void SetNameRange(TDataCursor& c, const std::string& low, const std::string& high) {
        std::vector<uint8_t> lowRecord(c.GetRecordSize()), highRecord(c.GetRecordSize());
        PutFilterRow(c, lowRecord, {low, "", 0});
        PutFilterRow(c, highRecord, {high, "", 0});
        std::vector<uint8_t> lowKey(MaxKeyFieldPart, 0), highKey(MaxKeyFieldPart, 0);
        c.BuildKey(lowRecord.data(), lowKey.data());
        c.BuildKey(highRecord.data(), highKey.data());
        c.SetRange(true, lowKey.data(), 1, highKey.data(), 1);
    }

    static bool SameText(const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(x) == std::toupper(y);
               });
    }
};

TEST_F(AgreeingIndexOrderTest, WalksInTheIndexsOrderWhetherOrNotAnotherIndexAgrees) {
    auto inRome = [](const TRow& r) { return SameText(r.City, "rome"); };
    struct TCase {
        const char* Index;  // the walk's index; empty: the primary index
        const char* Text;
        bool CaseInsensitive;
        std::function<bool(const TRow&)> Shows;
        bool Ranged;  // names N0300 to N1100 (the walk's index starts with Name)
        bool Agrees;  // listed from an index, no record read
    };
    const std::vector<TCase> cases = {
        {"", "City = 'rome'", true, inRome, false, true},
        {"ByName", "City = 'rome'", true, inRome, false, true},  // ties by record ID both ways
        {"ByName", "City = 'rome'", true, inRome, true, true},
        {"NameCity", "City = 'rome'", true, inRome, false, true},  // the fixed field inside the walk's index
        {"CityName", "City = 'rome'", true, inRome, false, true},  // the walk's own index
        {"NameDesc", "City = 'rome'", true, inRome, false, true},
        {"NameFD", "City = 'rome'", true, inRome, false, true},
        {"ByName", "Amount = 5", true, [](const TRow& r) { return r.Count == 5; }, false, true},
        {"ByName", "City = 'rome' and Amount > 50", true,
         [&](const TRow& r) { return inRome(r) && r.Count > 50; }, false, true},
        {"ByName", "City = 'Atlantis'", true, [](const TRow&) { return false; }, false, true},
        {"ByNameCS", "City = 'Rome'", false, [](const TRow& r) { return r.City == "Rome"; }, false, true},
        {"ByNameCS", "City = 'Rome'", false, [](const TRow& r) { return r.City == "Rome"; }, true, true},
        // The case rules differ: a case-blind condition on a case-sensitive walk, and the reverse.
        {"ByNameCS", "City = 'rome'", true, inRome, false, false},
        {"ByName", "City = 'Rome'", false, [](const TRow& r) { return r.City == "Rome"; }, false, false},
        // Other fields, or the same ones in another order.
        {"NameCity", "Amount = 5", true, [](const TRow& r) { return r.Count == 5; }, false, false},
        {"AmountName", "City = 'rome'", true, inRome, false, false},
        // Not a condition of the top AND chain.
        {"ByName", "City = 'rome' or City = 'Oslo'", true, inRome, false, false},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(std::string(k.Index) + ": " + k.Text + (k.Ranged ? " in a range" : ""));
        auto c = Open(k.Index);
        if (k.Ranged) SetNameRange(*c, "N0300", "N1100");
        const std::vector<std::string> expected = Forward(*c, k.Shows);
        TFilter* f = c->AddFilter(nullptr, k.Text, nullptr, false, nullptr, false, true, true,
                                  k.CaseInsensitive, false);
        const int64_t reads = c->GetOrderRecordReads();
        c->ActivateFilter(f);
        EXPECT_EQ(Forward(*c), expected);
        EXPECT_EQ(Backward(*c), expected);
        EXPECT_EQ(c->GetRecordCount(), static_cast<int32_t>(expected.size()));
        for (size_t n : {expected.size(), size_t{1}, expected.size() / 2 + 1}) {
            if (n == 0 || n > expected.size()) continue;
            ASSERT_TRUE(c->SetToRecNo(static_cast<int32_t>(n))) << n;
            EXPECT_EQ(Label(RowAt(*c)), expected[n - 1]) << n;
            EXPECT_EQ(c->GetRecNo(), static_cast<int32_t>(n));
        }
        if (k.Agrees)
            EXPECT_EQ(c->GetOrderRecordReads(), reads);
        else
            EXPECT_GT(c->GetOrderRecordReads(), reads);
        c->CloseCursor(false);
    }
}

// Records that this cursor or another one adds, changes and deletes after the activation show in
// the walk as in a walk over every entry.
TEST_F(AgreeingIndexOrderTest, FollowsChangesAfterTheActivation) {
    auto inRome = [](const TRow& r) { return SameText(r.City, "rome"); };
    struct TCase {
        const char* Index;
        const char* Added;   // a name with a visible record already
        int Renamed, Moved;  // rows: a visible one renamed, a hidden one moved to Rome
        const char* Last;
        const char* First;
    } cases[] = {{"ByName", "N0103", 1206, 10, "Z0001", "A0001"}, {"", "N0503", 1606, 12, "Z0002", "A0002"}};
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Index);
        auto c = Open(k.Index);
        TFilter* f =
            c->AddFilter(nullptr, "City = 'rome'", nullptr, false, nullptr, false, true, true, true, false);
        c->ActivateFilter(f);
        const std::vector<std::string> before = Forward(*c);
        ASSERT_FALSE(before.empty());
        std::vector<uint8_t> b(c->GetRecordSize());
        // This cursor: one added that ties on its name with a visible record, one deleted.
        PutFilterRow(*c, b, {k.Added, "rOmE", 900});
        c->InsertRecord(b.data(), false);
        ASSERT_TRUE(c->SetToRecNo(2));
        ASSERT_EQ(c->GetCurrentRecord(b.data(), false), 0);
        c->DeleteRecord(b.data(), false);
        // Another cursor: a visible record renamed to the far end, a hidden one moved to Rome.
        {
            auto other = Open("");
            std::vector<uint8_t> o(other->GetRecordSize());
            PutFilterRow(*other, o, RowOf(k.Renamed));
            ASSERT_TRUE(other->FindKey(false, o.data(), 3, false, 0, o.data()));
            PutFilterRow(*other, o, {k.Last, "Rome", k.Renamed % 97});
            other->ModifyRecord(o.data(), true, false);
            PutFilterRow(*other, o, RowOf(k.Moved));
            ASSERT_TRUE(other->FindKey(false, o.data(), 3, false, 0, o.data()));
            PutFilterRow(*other, o, {k.First, "ROME", k.Moved % 97});
            other->ModifyRecord(o.data(), true, false);
            other->CloseCursor(false);
        }
        auto fresh = Open(k.Index);
        const std::vector<std::string> expected = Forward(*fresh, inRome);
        fresh->CloseCursor(false);
        ASSERT_NE(expected, before);
        EXPECT_EQ(Forward(*c), expected);
        EXPECT_EQ(Backward(*c), expected);
        EXPECT_EQ(c->GetRecordCount(), static_cast<int32_t>(expected.size()));
        c->CloseCursor(false);
    }
}

}  // namespace
}  // namespace dbengine
