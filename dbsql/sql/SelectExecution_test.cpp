#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"
#include "dbsql/sql/DataQuery.h"
#include "dbsql/sql/QueryStatement.h"
#include "dbsql/testsupport/SqlTableTest.h"
#include "framework/core/SysUtils.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace dbsql {
namespace {

using dbengine::testsupport::Field;
using dbengine::testsupport::Index;

class SelectExecutionTest : public SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        // R: the report table (no key of its own); C_CAT: the catalog, keyed on CName.
        MakeTable("R",
                  {Field(1, "FileName", dbengine::fldString, 12), Field(2, "FTag", dbengine::fldInteger),
                   Field(3, "FromArc", dbengine::fldString, 1), Field(4, "Size", dbengine::fldSmallInt),
                   Field(5, "Comment", dbengine::fldString, 8),
                   Field(6, "Notes", dbengine::fldBlob, 0, dbengine::fldstMemo)},
                  {}, {},
                  {{"b.txt", "1", "N", "10", "rb", "memo b"},
                   {"A.txt", "2", "N", "20", "ra", std::nullopt},
                   {"c.txt", "3", "Y", "30", "rc", "memo c"},
                   {"a.txt", "1", "N", std::nullopt, "rA", std::nullopt},
                   {"d.txt", "9", "N", "5", "rd", std::nullopt}});
        MakeTable("C_CAT",
                  {Field(1, "CName", dbengine::fldString, 8), Field(2, "Tag", dbengine::fldInteger),
                   Field(3, "Comment", dbengine::fldString, 8)},
                  Index("", {1}, true), {Index("ByTag", {2})},
                  {{"disk1", "1", "one"}, {"disk2", "2", "two"}, {"disk3", "3", "three"}});
    }

    // Writes memo into the memo field (a result column number) of the first row of a live SELECT,
    // through the result cursor.
    void WriteLiveMemo(const std::string& sql, uint16_t field, const std::string& memo) {
        TQueryStatement statement(Database);
        statement.RequestLive = true;
        statement.PrepareSQL(sql);
        dbengine::TDataCursor* c = statement.ExecuteSQL();
        ASSERT_TRUE(statement.LiveResult) << sql;
        std::vector<uint8_t> b(c->GetRecordSize() + 1u);
        c->SetToBegin();
        ASSERT_EQ(c->GetNextRecord(b.data()), 0);
        ASSERT_EQ(c->GetCurrentRecord(b.data(), true), 0);
        int32_t size = 0;
        ASSERT_EQ(c->OpenBlob(field, b.data(), dbengine::BlobOpenWrite, false, true, size, false), 0);
        ASSERT_EQ(c->TruncateBlob(field, b.data(), 0, false), 0);
        ASSERT_EQ(c->PutBlob(field, b.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                             static_cast<int32_t>(memo.size()), false),
                  0);
        c->ModifyRecord(b.data(), true, true);
    }
};

TEST_F(SelectExecutionTest, ResultColumnsAreNamedUniquely) {
    auto names = [&](const std::string& sql) {
        std::vector<std::string> result;
        Run(sql, [&](TQueryStatement&, dbengine::TDataCursor& c) { result = Names(c); });
        return result;
    };
    EXPECT_EQ(names("Select FTag, FTag From \"R\""), (std::vector<std::string>{"FTag_1", "FTag"}));
    EXPECT_EQ(names("Select * From \"R\", \"C_CAT\" Where FTag = Tag"),
              (std::vector<std::string>{"FileName", "FTag", "FromArc", "Size", "Comment", "Notes", "CName",
                                        "Tag", "Comment_1"}));
    // Names differ in more than case, and a given name that looks like a made one is kept.
    std::vector<std::string> mixed =
        names("Select FTag, ftag, FTAG, Size As \"ftag_1\", fTag, Size As \"FTAG_3\" From \"R\"");
    ASSERT_EQ(mixed.size(), 6u);
    EXPECT_NE(std::find(mixed.begin(), mixed.end(), "ftag_1"), mixed.end());
    EXPECT_NE(std::find(mixed.begin(), mixed.end(), "FTAG_3"), mixed.end());
    std::set<std::string> folded;
    for (const std::string& n : mixed) folded.insert(framework::AnsiUpperCase(n));
    EXPECT_EQ(folded.size(), mixed.size());
    EXPECT_EQ(names("Select Count(*) From \"R\""), (std::vector<std::string>{"Count Of *"}));
    EXPECT_EQ(names("Select Sum(Size), Avg(FTag + 1), Min(FTag) As Lowest From \"R\""),
              (std::vector<std::string>{"Sum Of Size", "Average Of Expr", "Lowest", "Sys__Avg__Count4"}));
    const std::string forty = "Abcdefghij" + std::string("K") + std::string(29, 'z');
    EXPECT_EQ(names("Select FTag As " + forty + " From \"R\""), (std::vector<std::string>{forty.substr(10)}));
}

TEST_F(SelectExecutionTest, FaultySelectListsAndClausesRaiseTheirMessages) {
    std::string many = "Select ";
    for (int i = 0; i < 1025; ++i) many += (i == 0 ? "" : ", ") + std::string("FTag");
    EXPECT_EQ(Error(many + " From \"R\""), "Maximum number of columns (1024) in result set exceeded");
    EXPECT_EQ(Error("Select FTag, Size From \"R\" Order By 3"),
              "Invalid column number '3' specified in ORDER BY clause");
    EXPECT_EQ(Error("Select FTag From \"R\" Order By Size"),
              "Invalid column name 'Size' or table correlation name '' specified in ORDER BY clause");
    EXPECT_EQ(Error("Select FileName, Sum(Size) From \"R\""),
              "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    EXPECT_EQ(Error("Select FTag, Notes From \"R\" Group By Notes"),
              "Invalid BLOB column 'Notes' specified in GROUP BY clause");
    EXPECT_EQ(
        Error("Select FTag, Size From \"R\" Union Select Tag, CName, Comment From \"C_CAT\""),
        "The number of columns  in the UNION query must match the  number of columns in the master query");
    EXPECT_EQ(Error("Select FTag From \"R\" Union All Select CName From \"C_CAT\""),
              "Type mismatch between column expression 'CName' in the UNION ALL query and column expression "
              "'FTag' in the master query");
    EXPECT_EQ(Error("Select FTag From \"R\" Having FTag > 1"),
              "A GROUP BY clause must exist in order to use the HAVING clause");
    EXPECT_EQ(Error("Select FTag, Sum(Size) From \"R\" Group By FTag Having Avg(Size) > 1"),
              "Expression in HAVING clause not found in source columns");
    // The same select list in a sub-select is not checked for GROUP BY (only for its one column).
    EXPECT_EQ(Error("Select FileName From \"R\" Where FTag In (Select Tag, Sum(Tag) From \"C_CAT\")"),
              "More than 1 column for sub-select  specified in WHERE or JOIN clause");
}

TEST_F(SelectExecutionTest, OrderByAndGroupByFindAggregatesByTheirResultNames) {
    EXPECT_EQ(Run("Select FTag, Sum(Size) From \"R\" Group By FTag Order By \"Sum Of Size\" Desc"),
              (TRows{"3|30", "2|20", "1|10", "9|5"}));
    // The aggregate's argument names no result column.
    EXPECT_EQ(Error("Select FTag, Sum(Size) From \"R\" Group By FTag Order By Size"),
              "Invalid column name 'Size' or table correlation name '' specified in ORDER BY clause");
}

TEST_F(SelectExecutionTest, TheLimitOfResultColumnsIsReachedExactly) {
    std::string sql = "Select ";
    for (int i = 0; i < 1024; ++i) sql += (i == 0 ? "" : ", ") + std::string("FTag");
    Run(sql + " From \"R\" Where FTag = 2", [](TQueryStatement&, dbengine::TDataCursor& c) {
        EXPECT_EQ(c.GetFieldCount(), 1024);
        EXPECT_EQ(c.GetRecordCount(), 1);
    });
}

TEST_F(SelectExecutionTest, ASubSelectWithItsOwnResultTableFiltersTheOuterRows) {
    EXPECT_EQ(
        Run("Select FileName From \"R\" Where FTag In (Select Distinct Tag From \"C_CAT\" Where Tag > 1) "
            "Order By FileName",
            [](TQueryStatement& s, dbengine::TDataCursor&) {
                ASSERT_EQ(s.Queries.size(), 2u);
                EXPECT_FALSE(s.Query(1)->LiveResult);
            }),
        (TRows{"A.txt", "c.txt"}));
    // Executed again, the sub-select's filter is made anew.
    TQueryStatement statement(Database);
    statement.PrepareSQL("Select FileName From \"R\" Where FTag Not In (Select Tag + 0 From \"C_CAT\")");
    EXPECT_EQ(ReadRows(*statement.ExecuteSQL()), (TRows{"d.txt"}));
    EXPECT_EQ(ReadRows(*statement.ExecuteSQL()), (TRows{"d.txt"}));
}

TEST_F(SelectExecutionTest, WithLocksReadsTheSameRows) {
    EXPECT_EQ(Run("Select CName From \"C_CAT\" Where Tag < 3 With Locks"), (TRows{"disk1", "disk2"}));
}

TEST_F(SelectExecutionTest, GroupingFoldsAggregatesPerGroup) {
    // FTag 1: sizes 10 and NULL; 2: 20; 3: 30; 9: 5.
    EXPECT_EQ(Run("Select FromArc, Sum(Size), Count(Size), Count(*), Min(FTag), Max(FTag), Avg(Size) From "
                  "\"R\" Group By FromArc"),
              (TRows{"N|35|3|4|1|9|11.6667", "Y|30|1|1|3|3|30"}));
    // Averages and counts over NULLs only are 0.
    EXPECT_EQ(
        Run("Select FileName, Avg(Size), Count(Size) From \"R\" Where FileName = 'a.txt' Group By FileName"),
        (TRows{"a.txt|0|0"}));
    EXPECT_EQ(Run("Select FTag, Sum(Size) From \"R\" Group By FTag Having Sum(Size) > 10"),
              (TRows{"2|20", "3|30"}));
    // TOP counts whole groups.
    EXPECT_EQ(Run("Select FTag, Count(*) From \"R\" Group By FTag Top 2"), (TRows{"1|2", "2|1"}));
}

TEST_F(SelectExecutionTest, RunningSumsRunOnAcrossGroupsAlsoPastDroppedOnes) {
    MakeTable("G", {Field(1, "K", dbengine::fldInteger), Field(2, "V", dbengine::fldInteger)}, {}, {},
              {{"1", "1"}, {"2", "2"}, {"3", "1"}, {"3", "2"}});
    EXPECT_EQ(Run("Select K, RunSum(V) From \"G\" Group By K"), (TRows{"1|1", "2|3", "3|6"}));
    EXPECT_EQ(Run("Select K, RunSum(V) From \"G\" Group By K Having K <> 2"), (TRows{"1|1", "3|6"}));
}

TEST_F(SelectExecutionTest, GroupsGatheredInMemoryOrNotGiveTheSameRows) {
    // Groups are folded while the rows are read, up to a limit; the rows of groups past it are
    // grouped by the result table's sort, beside the gathered ones.
    MakeTable("G",
              {Field(1, "K", dbengine::fldString, 4), Field(2, "V", dbengine::fldInteger),
               Field(3, "W", dbengine::fldSmallInt)},
              {}, {},
              {{"b", "2", "1"},
               {"a", "1", std::nullopt},
               {"c", "5", "4"},
               {"b", "3", "2"},
               {std::nullopt, "7", "1"},
               {"a", "4", "3"},
               {"c", std::nullopt, std::nullopt},
               {"B", "1", "1"},
               {std::nullopt, "1", "2"}});
    const std::string sql =
        "Select K, Sum(V), Count(V), Count(*), Min(V), Max(W), Avg(W), RunSum(V) From \"G\" Group By K";
    const TRows expected{"NULL|8|2|2|1|2|1.5|8", "B|1|1|1|1|1|1|9", "a|5|2|2|1|3|3|14", "b|5|2|2|2|2|1.5|19",
                         "c|5|1|2|5|4|4|24"};
    for (const size_t limit : {size_t{0}, size_t{1}, size_t{2}, size_t{100}}) {
        auto gather = [limit](TQueryStatement& s) { s.MasterQuery->MaxGatheredGroups = limit; };
        EXPECT_EQ(Run(sql, {}, gather), expected) << "at most " << limit << " groups gathered";
        EXPECT_EQ(Run(sql + " Having Sum(V) > 5", {}, gather), (TRows{"NULL|8|2|2|1|2|1.5|8"}))
            << "at most " << limit << " groups gathered";
    }
}

// Counts and BCD sums folded into their groups while the rows are read give what the result
// table's grouping gives: a NULL adds nothing (also before the group's first value), a group's
// one value stays as it is, and a sum keeps the column's places after each addition, whatever
// places the values have.
TEST_F(SelectExecutionTest, FoldedCountsAndBcdSumsGiveWhatTheSortsGroupingGives) {
    dbengine::TTableDefinition def;
    def.Fields = {Field(1, "K", dbengine::fldString, 4), Field(2, "A", dbengine::fldBCD)};
    def.Fields[1].Decimals = 1;
    {
        dbengine::TDataCursor c(Database);
        c.SetTableName("GB");
        c.SetExclusive(true);
        c.CreateTable(def, true, false);
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        // Amounts in 1/10,000, stored with four places.
        const std::vector<std::pair<std::string, std::optional<int64_t>>> rows = {
            {"a", 12345}, {"b", std::nullopt}, {"a", 23456}, {"b", -15000}, {"c", std::nullopt},
            {"d", 70000}, {"a", std::nullopt}, {"a", 999},   {"b", 2500}};
        for (const auto& [key, amount] : rows) {
            c.InitRecord(b.data());
            uint8_t v[256] = {};
            std::memcpy(v, key.data(), key.size());
            c.PutField(1, b.data(), v, false, false);
            if (amount) {
                dbengine::TBcd bcd;
                ASSERT_TRUE(dbengine::CurrencyToBcd(4, bcd, *amount));
                v[0] = bcd.Precision;
                v[1] = bcd.SignSpecialPlaces;
                std::memcpy(v + 2, bcd.Fraction, sizeof bcd.Fraction);
                c.PutField(2, b.data(), v, false, false);
            }
            c.InsertRecord(b.data(), false);
        }
        c.CloseCursor(false);
    }
    const TRows expected{"a|35000|3|4", "b|-12000|2|3", "c|NULL|0|1", "d|70000|1|1"};
    for (const size_t limit : {size_t{0}, size_t{1}, size_t{100}}) {
        TQueryStatement statement(Database);
        statement.PrepareSQL("Select K, Sum(A), Count(A), Count(*) From \"GB\" Group By K");
        statement.MasterQuery->MaxGatheredGroups = limit;
        dbengine::TDataCursor& c = *statement.ExecuteSQL();
        TRows got;
        std::vector<uint8_t> b(c.GetRecordSize() + 1u);
        c.SetToBegin();
        while (c.GetNextRecord(b.data()) == 0) {
            uint8_t v[256] = {};
            bool blank = false;
            c.GetField(2, b.data(), v, blank);
            std::string sum = "NULL";
            if (!blank) {
                dbengine::TBcd bcd;
                bcd.Precision = v[0];
                bcd.SignSpecialPlaces = v[1];
                std::memcpy(bcd.Fraction, v + 2, sizeof bcd.Fraction);
                sum = std::to_string(dbengine::BcdToCurrency(bcd));
            }
            got.push_back(Cell(c, 1, b.data()) + "|" + sum + "|" + Cell(c, 3, b.data()) + "|" +
                          Cell(c, 4, b.data()));
        }
        EXPECT_EQ(got, expected) << "at most " << limit << " groups gathered";
    }
}

TEST_F(SelectExecutionTest, AggregatesWithoutGroupByGiveOneRow) {
    EXPECT_EQ(Run("Select Count(*), Sum(Size), Avg(Size), Max(FTag), 'x' From \"R\""),
              (TRows{"5|65|16.25|9|x"}));
    MakeTable("EMPTY", {Field(1, "V", dbengine::fldInteger)}, {}, {}, {});
    EXPECT_EQ(Run("Select Sum(V), Avg(V), Count(V), Min(V) From \"EMPTY\""), (TRows{"NULL|0|0|NULL"}));
    // COUNT(*) alone takes the filtered record count.
    EXPECT_EQ(
        Run("Select Count(*) From \"R\" Where FTag = 1",
            [](TQueryStatement& s, dbengine::TDataCursor&) { EXPECT_TRUE(s.MasterQuery->CountStarOnly); }),
        (TRows{"2"}));
}

TEST_F(SelectExecutionTest, RowLimitsCutBeforeOrAfterOrdering) {
    // MaxRowCount takes the first rows read and orders them; TOP orders first.
    EXPECT_EQ(Run("Select FileName From \"R\" Order By FileName", {},
                  [](TQueryStatement& s) { s.SetMaxRowCount(2); }),
              (TRows{"A.txt", "b.txt"}));
    EXPECT_EQ(Run("Select FileName From \"R\" Order By FileName Top 2"), (TRows{"A.txt", "a.txt"}));
    EXPECT_EQ(Run("Select FileName From \"R\" Top 2"), (TRows{"b.txt", "A.txt"}));
}

TEST_F(SelectExecutionTest, DistinctAndUnionDropRepeatedRows) {
    EXPECT_EQ(Run("Select Distinct FTag From \"R\""), (TRows{"1", "2", "3", "9"}));
    // The row count is the merged result's.
    EXPECT_EQ(Run("Select FTag From \"R\" Where FTag < 3 Union Select Tag From \"C_CAT\"",
                  [](TQueryStatement& s, dbengine::TDataCursor&) { EXPECT_EQ(s.RowsAffected, 3); }),
              (TRows{"1", "2", "3"}));
    EXPECT_EQ(Run("Select FTag From \"R\" Where FTag = 2 Union All Select Tag From \"C_CAT\" Where Tag = 2"),
              (TRows{"2", "2"}));
    // Strings of the parts keep their whole length.
    EXPECT_EQ(
        Run("Select FromArc From \"R\" Where FTag = 2 Union Select Comment From \"C_CAT\" Where Tag = 3"),
        (TRows{"N", "three"}));
}

TEST_F(SelectExecutionTest, TheReportJoinGivesOneRowPerPartneredRowOrderedWithoutCase) {
    const TRows rows =
        Run("Select * From \"R\", \"C_CAT\" Where (FTag = Tag) And (FromArc = \"N\") Order By FileName ASC, "
            "FTag DESC NOCASE",
            [](TQueryStatement& s, dbengine::TDataCursor& c) {
                EXPECT_FALSE(s.LiveResult);
                EXPECT_EQ(Names(c).size(), 9u);
            });
    EXPECT_EQ(rows, (TRows{"A.txt|2|N|20|ra|NULL|disk2|2|two", "a.txt|1|N|NULL|rA|NULL|disk1|1|one",
                           "b.txt|1|N|10|rb|memo b|disk1|1|one"}));
}

TEST_F(SelectExecutionTest, AJoinThroughAnIndexFindsEveryPartnerWhateverOrderTheOuterKeysComeIn) {
    // The inner keys 1..200: multiples of 7 twice, multiples of 11 missing, and one NULL. The
    // outer keys come rising with small and long gaps (a seek steps on or descends again),
    // repeated, falling back, NULL (which equals the NULL key) and past the end.
    std::vector<std::vector<TCell>> inner;
    std::vector<std::pair<int, int>> pairs;  // (K, N)
    int n = 0;
    for (int k = 1; k <= 200; ++k)
        for (int copy = 0; copy < (k % 11 == 0 ? 0 : k % 7 == 0 ? 2 : 1); ++copy) {
            inner.push_back({std::to_string(k), std::to_string(++n)});
            pairs.emplace_back(k, n);
        }
    inner.push_back({std::nullopt, std::to_string(++n)});
    const int nullPartner = n;
    const std::vector<std::optional<int>> outer = {
        1, 2, 2, 3, 14, 15, 22, 23, 90, 180, 181, 199, 200, 201, std::nullopt, 5, 4, 77, 300, 7, 8, 1};
    std::vector<std::vector<TCell>> outerRows;
    for (const auto& v : outer) outerRows.push_back({v ? TCell(std::to_string(*v)) : TCell(std::nullopt)});
    MakeTable("O", {Field(1, "V", dbengine::fldInteger)}, {}, {}, outerRows);
    dbengine::TIndexDescriptor descending = Index("ByK", {1});
    descending.Descending = 1;
    for (const bool left : {false, true}) {
        TRows expected;
        for (const auto& v : outer) {
            bool partnered = false;
            for (const auto& [k, number] : pairs)
                if (v && k == *v) {
                    expected.push_back(std::to_string(*v) + "|" + std::to_string(number));
                    partnered = true;
                }
            if (!v) {
                expected.push_back("NULL|" + std::to_string(nullPartner));
                partnered = true;
            }
            if (left && !partnered) expected.push_back((v ? std::to_string(*v) : "NULL") + "|NULL");
        }
        std::sort(expected.begin(), expected.end());
        for (const auto& index : {Index("ByK", {1}), descending}) {
            MakeTable("P", {Field(1, "K", dbengine::fldInteger), Field(2, "N", dbengine::fldInteger)}, {},
                      {index}, inner);
            TRows rows = Run(left ? "Select V, N From \"O\" Left Outer Join \"P\" On (V = K)"
                                  : "Select V, N From \"O\", \"P\" Where V = K");
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, expected)
                << (left ? "left join" : "inner join") << (index.Descending != 0 ? ", descending index" : "");
        }
    }
}

TEST_F(SelectExecutionTest, ASingleTableIsLiveWhenAnIndexGivesItsOrder) {
    auto live = [&](const std::string& sql) {
        bool result = false;
        Run(
            sql, [&](TQueryStatement& s, dbengine::TDataCursor&) { result = s.LiveResult; },
            [](TQueryStatement& s) { s.RequestLive = true; });
        return result;
    };
    EXPECT_TRUE(live("Select * From \"C_CAT\""));
    EXPECT_TRUE(live("Select * From \"C_CAT\" Where Tag > 1 Order By Tag"));
    EXPECT_FALSE(live("Select * From \"C_CAT\" Order By CName NOCASE"));
    EXPECT_FALSE(live("Select * From \"C_CAT\", \"R\""));
    EXPECT_FALSE(live("Select Distinct * From \"C_CAT\""));
    // Rows changed through a live result change the table.
    WriteLiveMemo("Select * From \"R\" Where FTag = 3", 6, "posted");
    EXPECT_EQ(Run("Select Notes From \"R\" Where FTag = 3"), (TRows{"posted"}));
}

// Stock: keyed on Item, a secondary index on Qty whose order differs from the key's.
class LiveColumnsTest : public SelectExecutionTest {
protected:
    void SetUp() override {
        SelectExecutionTest::SetUp();
        MakeTable("Stock",
                  {Field(1, "Item", dbengine::fldString, 8), Field(2, "Qty", dbengine::fldInteger),
                   Field(3, "Shelf", dbengine::fldString, 4), Field(4, "Price", dbengine::fldInteger),
                   Field(5, "Notes", dbengine::fldBlob, 0, dbengine::fldstMemo)},
                  Index("", {1}, true), {Index("ByQty", {2})},
                  {{"apple", "7", "A1", "30", "red"},
                   {"bean", "2", "B2", "5", std::nullopt},
                   {"cherry", "9", "A1", "80", "dark"},
                   {"date", "4", "C3", std::nullopt, std::nullopt}});
    }

    // The rows of a live SELECT, after checking that its result is the source table's cursor.
    TRows Live(const std::string& sql) {
        return Run(
            sql,
            [&](TQueryStatement& s, dbengine::TDataCursor& c) {
                EXPECT_TRUE(s.LiveResult) << sql;
                EXPECT_EQ(&c, s.MasterQuery->SourceTables.front()->Cursor) << sql;
            },
            [](TQueryStatement& s) { s.RequestLive = true; });
    }
};

TEST_F(LiveColumnsTest, SomeColumnsInAnyOrderOrComputedAreReadLiveFromTheTable) {
    const struct {
        const char* Sql;
        TRows Rows;
    } cases[] = {
        {"Select Price, Item From \"Stock\"", {"30|apple", "5|bean", "80|cherry", "NULL|date"}},
        // The condition reads columns that are not chosen.
        {"Select Shelf From \"Stock\" Where Qty > 3 And Price Is Null", {"C3"}},
        {"Select Item, Qty * 10 As Tens, Shelf From \"Stock\" Where Shelf = 'A1'",
         {"apple|70|A1", "cherry|90|A1"}},
        {"Select Upper(Item) As Big, Price + Qty As Total From \"Stock\" Where Item <> 'bean'",
         {"APPLE|37", "CHERRY|89", "DATE|NULL"}},
        // ORDER BY through the index on Qty, not sorted.
        {"Select Item, Qty From \"Stock\" Order By Qty", {"bean|2", "date|4", "apple|7", "cherry|9"}},
        {"Select Notes, Item, Qty From \"Stock\" Where Price Is Null Or Price > 10 Order By Qty",
         {"NULL|date|4", "red|apple|7", "dark|cherry|9"}},
        {"Select Item As Name, Item From \"Stock\" Where Qty < 3", {"bean|bean"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Live(c.Sql), c.Rows) << c.Sql;
    // The same statements without a live request give the same rows from a result table.
    for (const auto& c : cases) EXPECT_EQ(Run(c.Sql), c.Rows) << c.Sql;
}

TEST_F(LiveColumnsTest, ChosenColumnsNameTheirTableFieldAndDatabase) {
    TQueryStatement statement(Database);
    statement.RequestLive = true;
    statement.PrepareSQL("Select Price, Qty * 10 As Tens, Item As Name From \"Stock\"");
    dbengine::TDataCursor* c = statement.ExecuteSQL();
    ASSERT_TRUE(statement.LiveResult);
    ASSERT_EQ(c->GetFieldCount(), 3);
    const struct {
        uint16_t Column;
        const char* Name;
        const char* Origin;
        int16_t OriginField;
        const char* Database;
    } cases[] = {
        {1, "Price", "Stock.Price", 4, "D:\\"},
        {2, "Tens", "", 0, ""},  // computed: no origin
        {3, "Name", "Stock.Item", 1, "D:\\"},
    };
    for (const auto& k : cases) {
        dbengine::TFieldDescriptor d;
        c->GetFieldDesc(k.Column, d);
        EXPECT_EQ(d.Name, k.Name);
        EXPECT_EQ(d.OriginName, k.Origin) << k.Name;
        EXPECT_EQ(d.OriginFieldNo, k.OriginField) << k.Name;
        EXPECT_EQ(d.DatabaseName, k.Database) << k.Name;
    }
}

TEST_F(LiveColumnsTest, EditsThroughChosenColumnsLandInTheTableAndComputedOnesFollow) {
    {
        TQueryStatement statement(Database);
        statement.RequestLive = true;
        statement.PrepareSQL("Select Price, Qty * 10 As Tens, Item From \"Stock\" Where Shelf = 'A1'");
        dbengine::TDataCursor* c = statement.ExecuteSQL();
        ASSERT_TRUE(statement.LiveResult);
        ASSERT_EQ(c->GetFieldCount(), 3);
        std::vector<uint8_t> b(c->GetRecordSize() + 1u);
        c->SetToBegin();
        ASSERT_EQ(c->GetNextRecord(b.data()), 0);
        ASSERT_EQ(c->GetCurrentRecord(b.data(), true), 0);
        uint8_t v[16] = {};
        dbengine::PutInt32(v, 31);
        c->PutField(1, b.data(), v, false, false);
        // A computed column takes no value: it is worked out from the record.
        dbengine::PutInt32(v, 12345);
        c->PutField(2, b.data(), v, false, false);
        EXPECT_EQ(Cell(*c, 2, b.data()), "70");
        c->ModifyRecord(b.data(), true, true);
        // A new row through the chosen columns: the others take their defaults (none: NULL).
        c->InitRecord(b.data());
        dbengine::PutInt32(v, 12);
        c->PutField(1, b.data(), v, false, false);
        std::memcpy(v, "fig", 4);
        c->PutField(3, b.data(), v, false, false);
        c->InsertRecord(b.data(), true);
        // The row is no A1 row: the live result's condition leaves it out.
        EXPECT_EQ(ReadRows(*c), (TRows{"31|70|apple", "80|90|cherry"}));
    }
    EXPECT_EQ(TableRows("Stock"), (TRows{"apple|7|A1|31|red", "bean|2|B2|5|NULL", "cherry|9|A1|80|dark",
                                         "date|4|C3|NULL|NULL", "fig|NULL|NULL|12|NULL"}));
    // A memo chosen at another place than the table's is written in its own field.
    WriteLiveMemo("Select Notes, Item From \"Stock\" Where Item = 'bean'", 1, "green");
    EXPECT_EQ(Run("Select * From \"Stock\" Where Item = 'bean'"), (TRows{"bean|2|B2|5|green"}));
    // Changing a column a computed one reads changes the computed value.
    {
        TQueryStatement statement(Database);
        statement.RequestLive = true;
        statement.PrepareSQL("Select Qty, Qty * 10 As Tens From \"Stock\" Where Item = 'bean'");
        dbengine::TDataCursor* c = statement.ExecuteSQL();
        ASSERT_TRUE(statement.LiveResult);
        std::vector<uint8_t> b(c->GetRecordSize() + 1u);
        c->SetToBegin();
        ASSERT_EQ(c->GetNextRecord(b.data()), 0);
        ASSERT_EQ(c->GetCurrentRecord(b.data(), true), 0);
        uint8_t v[16] = {};
        dbengine::PutInt32(v, 6);
        c->PutField(1, b.data(), v, false, false);
        c->ModifyRecord(b.data(), true, true);
        EXPECT_EQ(ReadRows(*c), (TRows{"6|60"}));
    }
}

// Executed again with another parameter, a live result holds the rows of the new condition,
// its computed columns worked out for them.
TEST_F(LiveColumnsTest, ExecutingAgainFiltersByTheNewParameter) {
    TQueryStatement statement(Database);
    statement.RequestLive = true;
    statement.PrepareSQL("Select Item, Qty * 2 As Twice, 'k' As K From \"Stock\" Where Qty > ?");
    ASSERT_TRUE(statement.LiveResult);
    std::vector<TParamDesc> params(1);
    params[0].FieldNo = 1;
    params[0].DataType = dbengine::fldInteger;
    params[0].Size = 4;
    params[0].Offset = 0;
    uint8_t buffer[5] = {1, 0, 0, 0, 0};
    dbengine::PutInt32(buffer + 1, 5);
    EXPECT_EQ(ReadRows(*statement.ExecuteSQL(params, buffer)), (TRows{"apple|14|k", "cherry|18|k"}));
    dbengine::PutInt32(buffer + 1, 8);
    EXPECT_EQ(ReadRows(*statement.ExecuteSQL(params, buffer)), (TRows{"cherry|18|k"}));
}

// Filters that the cursor's user adds by text name the result's columns, whose numbers are not
// the table's: each must read (and look up through an index) the field it names.
TEST_F(LiveColumnsTest, FilterTextsNameTheResultsColumns) {
    TQueryStatement statement(Database);
    statement.RequestLive = true;
    statement.PrepareSQL("Select Shelf, Item, Price / 10 As Tenth From \"Stock\" Where Qty > 3");
    dbengine::TDataCursor* c = statement.ExecuteSQL();
    ASSERT_TRUE(statement.LiveResult);
    const struct {
        const char* Filter;
        TRows Rows;
    } cases[] = {
        {"Item = 'cherry'", {"A1|cherry|8"}},
        {"Item >= 'b' And Item < 'd'", {"A1|cherry|8"}},
        {"Shelf = 'A1' And Tenth < 5", {"A1|apple|3"}},
        {"Tenth Is Null", {"C3|date|NULL"}},
    };
    for (const auto& k : cases) {
        dbengine::TFilter* filter =
            c->AddFilter(nullptr, k.Filter, nullptr, false, {}, false, true, true, false, false);
        c->ActivateFilter(filter);
        EXPECT_EQ(ReadRows(*c), k.Rows) << k.Filter;
        c->DropFilter(filter);
    }
    EXPECT_EQ(ReadRows(*c), (TRows{"A1|apple|3", "A1|cherry|8", "C3|date|NULL"}));
}

TEST_F(LiveColumnsTest, UnionPartsAndInsertSourcesReadTheirChosenColumns) {
    EXPECT_EQ(Run("Select Item, Price From \"Stock\" Where Qty > 5 Union All "
                  "Select Shelf, Qty * 2 From \"Stock\" Where Price Is Null"),
              (TRows{"apple|30", "cherry|80", "C3|8"}));
    MakeTable("Copy", {Field(1, "Name", dbengine::fldString, 8), Field(2, "Amount", dbengine::fldInteger)},
              {}, {}, {});
    EXPECT_EQ(Execute("Insert Into \"Copy\" (Amount, Name) Select Qty + Price, Shelf From \"Stock\" "
                      "Where Qty < 5"),
              2);
    EXPECT_EQ(TableRows("Copy"), (TRows{"B2|7", "C3|NULL"}));
}

// A live result is one of the table's user cursors while it is open; its close gives back only
// its own count, never that of another cursor on the table.
TEST_F(SelectExecutionTest, ALiveResultCountsAsAUserCursorOfItsTable) {
    dbengine::TDataCursor user(Database);
    user.SetTableName("C_CAT");
    user.OpenCursor();
    ASSERT_EQ(user.GetTable()->UserCursorCount, 1);
    {
        TQueryStatement statement(Database);
        statement.RequestLive = true;
        statement.PrepareSQL("Select * From \"C_CAT\"");
        ASSERT_TRUE(statement.LiveResult);
        EXPECT_EQ(user.GetTable()->UserCursorCount, 2);
        ASSERT_NE(statement.ExecuteSQL(), nullptr);
    }
    EXPECT_EQ(user.GetTable()->UserCursorCount, 1);
    user.CloseCursor(false);
}

TEST_F(SelectExecutionTest, OneTableWithoutOrderComesInKeyOrderAfterDeletesAndInserts) {
    {
        dbengine::TDataCursor c(Database);
        c.SetTableName("C_CAT");
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize() + 1u);
        c.SetToBegin();
        ASSERT_EQ(c.GetNextRecord(b.data()), 0);
        c.DeleteRecord(b.data(), false);
        Insert(c, {"disk0", "7", "zero"});
        Insert(c, {"disk1", "1", "one"});
        c.CloseCursor(false);
    }
    const TRows expected = {"disk0|7|zero", "disk1|1|one", "disk2|2|two", "disk3|3|three"};
    EXPECT_EQ(Run("Select * From \"C_CAT\""), expected);
    EXPECT_EQ(Run("Select * From \"C_CAT\"", {}, [](TQueryStatement& s) { s.RequestLive = true; }), expected);
}

TEST_F(SelectExecutionTest, KeyOrderHoldsWhetherTheRowsAreOrderedInMemoryOrReadThroughTheKey) {
    // Keys of two fields, without case, ascending or descending; the physical order differs from
    // the key order (rows added out of order, one deleted and its slot taken by a later row).
    for (const bool descending : {false, true}) {
        dbengine::TIndexDescriptor key = Index("", {1, 2}, true);
        key.CaseInsensitive = 1;
        key.Descending = descending ? 1 : 0;
        const std::string table = descending ? "KD" : "KA";
        MakeTable(table,
                  {Field(1, "Name", dbengine::fldString, 10), Field(2, "Part", dbengine::fldInteger),
                   Field(3, "V", dbengine::fldSmallInt),
                   Field(4, "Notes", dbengine::fldBlob, 0, dbengine::fldstMemo)},
                  key, {},
                  {{"delta", "1", "4", "memo d"},
                   {"Alpha", "2", "1", std::nullopt},
                   {"charlie", "1", "3", std::nullopt},
                   {"alpha", "1", "2", "memo a"},
                   {"Bravo", "5", "5", std::nullopt}});
        ASSERT_EQ(Execute("Delete From \"" + table + "\" Where Name = 'charlie'"), 1);
        ASSERT_EQ(Execute("Insert Into \"" + table + "\" (Name, Part, V) Values ('ALPHA', 0, 6)"), 1);
        ASSERT_EQ(Execute("Insert Into \"" + table + "\" (Name, Part, V) Values ('echo', 1, 7)"), 1);
        struct TCase {
            std::string Sql;
            TRows Ascending;
        };
        const TCase cases[] = {
            {"Select * From \"" + table + "\"",
             {"ALPHA|0|6|NULL", "alpha|1|2|memo a", "Alpha|2|1|NULL", "Bravo|5|5|NULL", "delta|1|4|memo d",
              "echo|1|7|NULL"}},
            {"Select V, Notes From \"" + table + "\" Where Name LIKE '%a%'",
             {"6|NULL", "2|memo a", "1|NULL", "5|NULL", "4|memo d"}},
            {"Select Part, V * 10 From \"" + table + "\" Where V > 3 And Part < 5", {"0|60", "1|40", "1|70"}},
            {"Select Name From \"" + table + "\" Where V > 100", {}},
        };
        for (const TCase& c : cases) {
            TRows expected = c.Ascending;
            if (descending) std::reverse(expected.begin(), expected.end());
            // 0: kept in memory and ordered there; 1 byte: too little room, read through the key.
            for (const size_t room : {size_t{0}, size_t{1}}) {
                EXPECT_EQ(
                    Run(c.Sql, {}, [room](TQueryStatement& s) { s.MasterQuery->MaxKeyOrderedBytes = room; }),
                    expected)
                    << c.Sql << " with room " << room;
            }
        }
        // The source table's cursor is read through its key again afterwards: a second run of
        // the same prepared statement gives the same rows.
        TQueryStatement statement(Database);
        statement.PrepareSQL("Select Name, Part From \"" + table + "\" Where Part = 1");
        TRows first = ReadRows(*statement.ExecuteSQL());
        EXPECT_EQ(ReadRows(*statement.ExecuteSQL()), first);
        EXPECT_EQ(first.size(), 3u);
    }
}

// Rows kept in memory for their key's order that fill several of the engine's memory runs (a
// count known ahead, of several MB): every row comes once, in key order, whether the rows are
// made as the records are read or made from the kept records afterwards, and again on a second
// statement that takes the runs the first one left.
TEST_F(SelectExecutionTest, RowsKeptForKeyOrderOverSeveralMemoryRunsComeWholeAndInOrder) {
    constexpr int Count = 9000;  // records of about 420 bytes, with keys: about 5 MB kept
    std::vector<std::vector<TCell>> rows;
    for (int i = 0; i < Count; ++i) {
        const int k = (i * 7919) % Count;  // the physical order is not the key's
        char name[16];
        std::snprintf(name, sizeof name, "k%05d", k);
        rows.push_back({std::string(name), "city " + std::to_string(k % 13), std::to_string(k)});
    }
    MakeTable("KR",
              {Field(1, "Name", dbengine::fldString, 200), Field(2, "City", dbengine::fldString, 200),
               Field(3, "V", dbengine::fldInteger)},
              Index("", {1}, true), {}, rows);
    auto expected = [](const std::function<bool(int)>& selects, bool withCity) {
        TRows out;
        for (int k = 0; k < Count; ++k) {
            if (!selects(k)) continue;
            char name[16];
            std::snprintf(name, sizeof name, "k%05d", k);
            out.push_back(std::string(name) + (withCity ? "|city " + std::to_string(k % 13) : "") + "|" +
                          std::to_string(k));
        }
        return out;
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first statements" : "again");
        EXPECT_EQ(Run("Select * From \"KR\""), expected([](int) { return true; }, true));
        EXPECT_EQ(Run("Select Name, V From \"KR\" Where V >= 1000"),
                  expected([](int k) { return k >= 1000; }, false));
        EXPECT_EQ(Run("Select Name, V * 1 From \"KR\" Where City LIKE 'city 1%'"),
                  expected([](int k) { return k % 13 == 1 || k % 13 >= 10; }, false));
    }
}

// ORDER BY that no index gives: the rows are put in order in memory before they are written, or,
// once a row holds a BLOB (written with its row), the table is sorted after. Both give the same
// order, rows that sort alike in the order they came; TOP takes the first of that order.
TEST_F(SelectExecutionTest, RowsOrderedInMemoryComeInTheOrderOfTheTableSort) {
    std::vector<std::vector<TCell>> rows;
    const char* names[] = {"beta", "Alpha", "alpha", "BETA", "gamma", "Beta", "ALPHA"};
    for (int i = 0; i < 7; ++i)
        rows.push_back({names[i], std::to_string(i % 3), std::to_string(i), std::nullopt});
    MakeTable(
        "OM",
        {Field(1, "Name", dbengine::fldString, 10), Field(2, "Part", dbengine::fldInteger),
         Field(3, "Seq", dbengine::fldInteger), Field(4, "Notes", dbengine::fldBlob, 0, dbengine::fldstMemo)},
        Index("", {3}, true), {}, rows);
    MakeTable(
        "OB",
        {Field(1, "Name", dbengine::fldString, 10), Field(2, "Part", dbengine::fldInteger),
         Field(3, "Seq", dbengine::fldInteger), Field(4, "Notes", dbengine::fldBlob, 0, dbengine::fldstMemo)},
        Index("", {3}, true), {}, rows);
    ASSERT_EQ(Execute("Update \"OB\" Set Notes = 'memo' Where Seq = 2"), 1);
    struct TCase {
        std::string Select;
        TRows Expected;
    };
    const TCase cases[] = {
        {"Select Name, Part, Seq From \"%\" Order By Name NOCASE",
         {"Alpha|1|1", "alpha|2|2", "ALPHA|0|6", "beta|0|0", "BETA|0|3", "Beta|2|5", "gamma|1|4"}},
        {"Select Name, Part, Seq From \"%\" Order By Part Desc, Name",
         {"Beta|2|5", "alpha|2|2", "Alpha|1|1", "gamma|1|4", "ALPHA|0|6", "BETA|0|3", "beta|0|0"}},
        {"Select Name, Seq From \"%\" Order By Name NOCASE Top 4",
         {"Alpha|1", "alpha|2", "ALPHA|6", "beta|0"}},
    };
    for (const TCase& c : cases)
        for (const std::string table : {"OM", "OB"}) {
            std::string sql = c.Select;
            sql.replace(sql.find('%'), 1, table);
            EXPECT_EQ(Run(sql), c.Expected) << sql;
        }
    // The rows of a memo column itself: those before the row holding one were kept in memory.
    EXPECT_EQ(Run("Select Seq, Notes, Name From \"OB\" Order By Name Desc NOCASE"),
              (TRows{"4|NULL|gamma", "0|NULL|beta", "3|NULL|BETA", "5|NULL|Beta", "1|NULL|Alpha",
                     "2|memo|alpha", "6|NULL|ALPHA"}));
}

// Rows ordered in memory whose sort keys agree over their first bytes and differ further on (a
// long common start of the names, the second order field, rows alike in both) come in the
// table sort's order all the same.
TEST_F(SelectExecutionTest, RowsOrderedInMemoryCompareTheirWholeKeys) {
    const std::string common = "catalogue\\volume\\folder-";
    const char* tails[] = {"b", "A", "a", "B", "ab", "a", "0", "A"};
    std::vector<std::vector<TCell>> rows;
    for (int i = 0; i < 8; ++i) rows.push_back({common + tails[i], std::to_string(i % 2), std::to_string(i)});
    MakeTable("OL",
              {Field(1, "Name", dbengine::fldString, 40), Field(2, "Part", dbengine::fldInteger),
               Field(3, "Seq", dbengine::fldInteger)},
              Index("", {3}, true), {}, rows);
    auto tail = [&](const std::string& row) { return row.substr(common.size()); };
    TRows got = Run("Select Name, Part, Seq From \"OL\" Order By Name, Part Desc NOCASE");
    for (std::string& row : got) row = tail(row);
    EXPECT_EQ(got, (TRows{"0|0|6", "A|1|1", "a|1|5", "A|1|7", "a|0|2", "ab|0|4", "B|1|3", "b|0|0"}));
}

// Many rows ordered in memory (put in order of their keys' first bytes before they are compared):
// keys alike over their first 8 bytes and further, keys alike but for case, keys alike in
// whole, both directions. Each ORDER BY gives the order of a stable sort of the rows as they
// came; a table without ORDER BY comes in the order of its key, a descending one too.
TEST_F(SelectExecutionTest, ManyRowsOrderedInMemoryComeInTheOrderOfAStableSort) {
    constexpr int Count = 3000;
    const char* starts[] = {"folder-", "Folder-", "file", "FILE", "catalogue\\volume\\", "z"};
    const char* ends[] = {"b", "A", "a", "", "ab", "0", "B"};
    struct TRow {
        std::string Name;
        int Part, Seq;
    };
    std::vector<TRow> table;
    std::vector<std::vector<TCell>> cells;
    for (int i = 0; i < Count; ++i) {
        const int k = (i * 7919) % 997;
        TRow row{std::string(starts[k % 6]) + ends[k / 6 % 7] + (k % 5 == 0 ? std::to_string(k % 11) : ""),
                 k % 4, i};
        cells.push_back({row.Name, std::to_string(row.Part), std::to_string(row.Seq)});
        table.push_back(std::move(row));
    }
    const std::vector<dbengine::TFieldDescriptor> fields = {Field(1, "Name", dbengine::fldString, 40),
                                                            Field(2, "Part", dbengine::fldInteger),
                                                            Field(3, "Seq", dbengine::fldInteger)};
    MakeTable("OS", fields, Index("", {3}, true), {}, cells);
    dbengine::TIndexDescriptor descending = Index("", {1, 3}, true);
    descending.CaseInsensitive = 1;
    descending.Descending = 1;
    MakeTable("OK", fields, descending, {}, cells);
    auto upper = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    struct TCase {
        std::string Select;
        std::function<bool(const TRow&, const TRow&)> Before;
    };
    const TCase cases[] = {
        {"Select Name, Part, Seq From \"OS\" Order By Name NOCASE",
         [&](const TRow& a, const TRow& b) { return upper(a.Name) < upper(b.Name); }},
        {"Select Name, Part, Seq From \"OS\" Order By Name Desc NOCASE",
         [&](const TRow& a, const TRow& b) { return upper(b.Name) < upper(a.Name); }},
        {"Select Name, Part, Seq From \"OS\" Order By Part Desc, Name",
         [](const TRow& a, const TRow& b) { return a.Part != b.Part ? a.Part > b.Part : a.Name < b.Name; }},
        {"Select Name, Part, Seq From \"OS\" Order By Part",
         [](const TRow& a, const TRow& b) { return a.Part < b.Part; }},
        {"Select * From \"OK\"",
         [&](const TRow& a, const TRow& b) {
             return upper(a.Name) != upper(b.Name) ? upper(b.Name) < upper(a.Name) : a.Seq > b.Seq;
         }},
    };
    for (const TCase& c : cases) {
        std::vector<TRow> sorted = table;
        std::stable_sort(sorted.begin(), sorted.end(), c.Before);
        TRows expected;
        for (const TRow& row : sorted)
            expected.push_back(row.Name + "|" + std::to_string(row.Part) + "|" + std::to_string(row.Seq));
        EXPECT_EQ(Run(c.Select), expected) << c.Select;
    }
}

// A condition that no index answers, as the whole WHERE clause of a one-table SELECT: the rows
// that pass are kept while the table's filter tests them, and put in key order from there; the
// table is not walked a second time. The rows are the same as those of the walk through the key
// (too little room to keep them), also when the filter is set up anew for a second execution.
TEST_F(SelectExecutionTest, RowsKeptWhileTheFilterTestsThemAreTheRowsOfTheWalk) {
    dbengine::TIndexDescriptor key = Index("", {1}, true);
    key.CaseInsensitive = 1;
    std::vector<std::vector<TCell>> rows;
    TRows expected;
    for (int i = 0; i < 3000; ++i) {
        // Physical order is not key order: names count down.
        const std::string name = "n" + std::to_string(100000 - 7 * i) + (i % 3 == 0 ? "port" : "");
        rows.push_back({name, std::to_string(i)});
    }
    MakeTable("LK", {Field(1, "Name", dbengine::fldString, 20), Field(2, "V", dbengine::fldInteger)}, key, {},
              rows);
    for (const auto& row : rows)
        if (row[0]->find("port") != std::string::npos) expected.push_back(*row[0] + "|" + *row[1]);
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.find('|')) < b.substr(0, b.find('|'));
    });
    for (const size_t room : {size_t{0}, size_t{1}}) {
        TQueryStatement statement(Database);
        statement.PrepareSQL("Select * From \"LK\" Where Name LIKE '%port%'");
        statement.MasterQuery->MaxKeyOrderedBytes = room;
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(ReadRows(*statement.ExecuteSQL()), expected) << "room " << room << ", run " << run;
            const uint64_t walked = statement.MasterQuery->SourceTables.front()->RowsRead;
            if (room == 0)
                EXPECT_EQ(walked, 0u) << "kept while tested";
            else
                EXPECT_GT(walked, 0u) << "walked through the key";
        }
    }
    // Rows made while the filter keeps the records: computed columns are made with them.
    TRows computed;
    for (const std::string& row : expected) {
        const size_t bar = row.find('|');
        computed.push_back(std::to_string(2 * std::stoi(row.substr(bar + 1))) + "|" + row.substr(0, bar));
    }
    TQueryStatement made(Database);
    made.PrepareSQL("Select V * 2, Name From \"LK\" Where Name LIKE '%port%'");
    EXPECT_EQ(ReadRows(*made.ExecuteSQL()), computed);
    EXPECT_EQ(made.MasterQuery->SourceTables.front()->RowsRead, 0u) << "kept while tested";
    // With a second condition the filter alone does not decide: the table is walked.
    TQueryStatement both(Database);
    both.PrepareSQL("Select * From \"LK\" Where Name LIKE '%port%' And V >= 0");
    EXPECT_EQ(ReadRows(*both.ExecuteSQL()), expected);
    EXPECT_GT(both.MasterQuery->SourceTables.front()->RowsRead, 0u);
}

// A prefix of the key's first field as the whole WHERE clause: where many rows match, the table
// is read in its physical order in large stretches and the rows put into key order in memory,
// instead of a read of each row along the key's range; where few match, the range is walked.
// Both roads give the rows of the walk through the key (too little room to keep them), memos too.
TEST_F(SelectExecutionTest, APrefixOfTheKeyGivesTheSameRowsByItsRangeOrByAScan) {
    dbengine::TIndexDescriptor key = Index("", {1}, true);
    key.CaseInsensitive = 1;
    std::vector<std::vector<TCell>> rows;
    for (int i = 0; i < 600; ++i) {
        // Physical order is not key order: the numbers count down.
        std::string name = (i % 5 == 0 ? "Rep" : "n") + std::to_string(100000 - 7 * i);
        if (i % 200 == 1) name = "zz" + std::to_string(i);
        rows.push_back(
            {name, std::to_string(i), i % 50 == 0 ? TCell("memo " + std::to_string(i)) : std::nullopt});
    }
    MakeTable("PX",
              {Field(1, "Name", dbengine::fldString, 20), Field(2, "V", dbengine::fldInteger),
               Field(3, "Notes", dbengine::fldBlob, 0, dbengine::fldstMemo)},
              key, {}, rows);
    struct TCase {
        std::string Prefix;
        bool Scanned;  // with room to keep the rows
    };
    for (const TCase& c : {TCase{"rep", true}, TCase{"zz", false}}) {
        TRows expected;
        for (const auto& row : rows)
            if (framework::AnsiSameText(row[0]->substr(0, c.Prefix.size()), c.Prefix))
                expected.push_back(*row[0] + "|" + *row[1] + "|" + row[2].value_or("NULL"));
        std::sort(expected.begin(), expected.end());
        ASSERT_GT(expected.size(), 2u);
        for (const size_t room : {size_t{0}, size_t{1}}) {
            TQueryStatement statement(Database);
            statement.PrepareSQL("Select * From \"PX\" Where Name LIKE '" + c.Prefix + "%'");
            statement.MasterQuery->MaxKeyOrderedBytes = room;
            EXPECT_EQ(ReadRows(*statement.ExecuteSQL()), expected) << c.Prefix << ", room " << room;
            EXPECT_EQ(statement.MasterQuery->SourceTables.front()->KeyRangeSet, !(c.Scanned && room == 0))
                << c.Prefix << ", room " << room;
        }
    }
}

// Rows put in key order by the places a filter's walk along the key found them in (one range of
// the primary key: a prefix, ascending or descending, with or without a BLOB in some rows) come
// as the walk through the key gives them; so do those of filters the walk does not answer alone,
// put in order by their keys, and those of a second execution of the statement.
TEST_F(SelectExecutionTest, RowsPlacedByTheFiltersWalkComeAsTheWalkThroughTheKeyGivesThem) {
    for (const bool descending : {false, true}) {
        dbengine::TIndexDescriptor key = Index("", {1}, true);
        key.CaseInsensitive = 1;
        key.Descending = descending ? 1 : 0;
        const std::string table = descending ? "WD" : "WA";
        std::vector<std::vector<TCell>> rows;
        for (int i = 0; i < 600; ++i) {
            // Physical order is not key order; spellings differ.
            const char* stem = i % 3 == 0 ? "Rep" : i % 3 == 1 ? "rEP" : "n";
            rows.push_back({stem + std::to_string((i * 7919) % 1000), std::to_string(i % 9),
                            i % 40 == 0 ? TCell("memo " + std::to_string(i)) : std::nullopt});
        }
        MakeTable(table,
                  {Field(1, "Name", dbengine::fldString, 20), Field(2, "V", dbengine::fldInteger),
                   Field(3, "Notes", dbengine::fldBlob, 0, dbengine::fldstMemo)},
                  key, {}, rows);
        ASSERT_EQ(Execute("Delete From \"" + table + "\" Where V = 4"), 67);
        const std::string conditions[] = {"Name LIKE 'rep%'", "Name LIKE 'REP1%'",
                                          "Name LIKE 'rep%' And V > 2", "Name LIKE 'rep%' Or V = 1",
                                          "Not (Name LIKE 'rep%')"};
        for (const std::string& where : conditions) {
            for (const std::string& columns : {std::string("*"), std::string("V, Name")}) {
                const std::string sql = "Select " + columns + " From \"" + table + "\" Where " + where;
                const TRows walked =
                    Run(sql, {}, [](TQueryStatement& s) { s.MasterQuery->MaxKeyOrderedBytes = 1; });
                ASSERT_GT(walked.size(), 5u) << sql;
                TQueryStatement statement(Database);
                statement.PrepareSQL(sql);
                for (int run = 0; run < 2; ++run)
                    EXPECT_EQ(ReadRows(*statement.ExecuteSQL()), walked) << sql << ", run " << run;
            }
        }
    }
}

// Rows kept by the places a filter's walk along the key found them in keep no keys: when the
// walk's order is given up on the way (as a change by another process gives it up), what was
// kept so far is gathered again, record by record, and the rows still come in key order, with
// and without a BLOB in some of them.
TEST_F(SelectExecutionTest, RowsKeptByTheWalksPlacesAreGatheredAgainWhenItsOrderIsGivenUp) {
    dbengine::TIndexDescriptor key = Index("", {1}, true);
    key.CaseInsensitive = 1;
    std::vector<std::vector<TCell>> rows;
    for (int i = 0; i < 600; ++i) {
        // Physical order is not key order.
        const char* stem = i % 2 == 0 ? "Rep" : "n";
        rows.push_back({stem + std::to_string((i * 7919) % 1000), std::to_string(i % 9),
                        i % 40 == 0 ? TCell("memo " + std::to_string(i)) : std::nullopt});
    }
    MakeTable("GU",
              {Field(1, "Name", dbengine::fldString, 20), Field(2, "V", dbengine::fldInteger),
               Field(3, "Notes", dbengine::fldBlob, 0, dbengine::fldstMemo)},
              key, {}, rows);
    for (const std::string& columns : {std::string("*"), std::string("V, Name")}) {
        const std::string sql = "Select " + columns + " From \"GU\" Where Name LIKE 'rep%'";
        const TRows throughTheKey =
            Run(sql, {}, [](TQueryStatement& s) { s.MasterQuery->MaxKeyOrderedBytes = 1; });
        ASSERT_EQ(throughTheKey.size(), 300u) << sql;
        uint64_t readOnce = 0;
        // All 300 kept: the order is given up once the walk is through.
        for (const size_t kept : {size_t{0}, size_t{1}, size_t{40}, size_t{299}, size_t{300}}) {
            TQueryStatement statement(Database);
            statement.PrepareSQL(sql);
            statement.MasterQuery->WalkOrderRows = kept;
            EXPECT_EQ(ReadRows(*statement.ExecuteSQL()), throughTheKey) << sql << ", order kept for " << kept;
            const uint64_t read = statement.MasterQuery->SourceTables.front()->RowsRead;
            if (kept == 0)
                readOnce = read;
            else
                EXPECT_GT(read, readOnce) << sql << ": gathered again after " << kept;
        }
    }
}

// The driving table of a join read in its physical order, in large stretches: each of its rows
// comes with its partners in the joined index's order, rows alike twice over, in the order of the
// table's records (deleted ones left out), whether the driving table's own condition, a condition
// over both tables or a second joined table narrows them, and with NULL for no partner.
TEST_F(SelectExecutionTest, AJoinsDrivingTableReadInStretchesGivesItsRowsInItsOrder) {
    // O: no index, read in record order; P: several rows of a key under its index ByK, in the
    // order of their record numbers; Q: one row per key. P and Q hold more rows than O (keys
    // from 1000 on, without partners), so that O drives the join.
    std::vector<std::vector<TCell>> outer, inner, third;
    for (int i = 0; i < 900; ++i) outer.push_back({std::to_string((i * 37) % 50), std::to_string(i)});
    outer.push_back({std::nullopt, "900"});
    for (int k = 0; k < 40; ++k)
        for (int copy = 0; copy < k % 3; ++copy)
            inner.push_back({std::to_string(k), std::to_string(100 * k + copy)});
    for (int k = 0; k < 50; k += 2) third.push_back({std::to_string(k), "q" + std::to_string(k)});
    for (int k = 1000; k < 2000; ++k) {
        inner.push_back({std::to_string(k), "0"});
        third.push_back({std::to_string(k), "x"});
    }
    MakeTable("O", {Field(1, "V", dbengine::fldInteger), Field(2, "I", dbengine::fldInteger)}, {}, {}, outer);
    MakeTable("P", {Field(1, "K", dbengine::fldInteger), Field(2, "N", dbengine::fldInteger)}, {},
              {Index("ByK", {1})}, inner);
    MakeTable("Q", {Field(1, "QK", dbengine::fldInteger), Field(2, "Q", dbengine::fldString, 4)}, {},
              {Index("ByQK", {1})}, third);
    ASSERT_EQ(Execute("Delete From \"O\" Where I In (3, 4, 500)"), 3);
    struct TCase {
        std::string Sql;
        std::function<bool(int, int, int)> Keeps;  // (I, V, N)
        bool Left = false, WithQ = false;
    };
    const std::vector<TCase> cases = {
        {"Select I, N From \"O\", \"P\" Where V = K", [](int, int, int) { return true; }},
        {"Select I, N From \"O\", \"P\" Where V = K And I < 300", [](int i, int, int) { return i < 300; }},
        {"Select I, N From \"O\", \"P\" Where V = K And N > I", [](int i, int, int n) { return n > i; }},
        {"Select I, N From \"O\" Left Outer Join \"P\" On (V = K)", [](int, int, int) { return true; }, true},
        {"Select I, N, Q From \"O\", \"P\", \"Q\" Where V = K And V = QK", [](int, int, int) { return true; },
         false, true},
    };
    for (const TCase& c : cases) {
        TRows expected;
        for (int i = 0; i <= 900; ++i) {
            if (i == 3 || i == 4 || i == 500) continue;
            const int v = (i * 37) % 50;
            bool partnered = false;
            if (i != 900 && (!c.WithQ || v % 2 == 0))
                for (int copy = 0; copy < v % 3 && v < 40; ++copy) {
                    const int n = 100 * v + copy;
                    if (!c.Keeps(i, v, n)) continue;
                    expected.push_back(std::to_string(i) + "|" + std::to_string(n) +
                                       (c.WithQ ? "|q" + std::to_string(v) : ""));
                    partnered = true;
                }
            if (c.Left && !partnered) expected.push_back(std::to_string(i) + "|NULL");
        }
        EXPECT_EQ(Run(c.Sql), expected) << c.Sql;
    }
}

// A table of several stretches of its file, read in its physical order while the rows are made:
// the next stretch comes in on a thread of its own where nothing on the way reads the table or
// calls the application. Read ahead or not (a condition the table's filter tests, none at all, a
// memo or a sub-select in the condition, a progress callback), the rows are those the conditions
// select, memos included.
TEST_F(SelectExecutionTest, ATableReadAheadOfItsRowsGivesTheRowsItsConditionsSelect) {
    constexpr int Count = 1500;  // records of about 420 bytes: three stretches
    std::vector<std::vector<TCell>> rows;
    for (int i = 0; i < Count; ++i)
        rows.push_back({"n" + std::to_string(i), i % 3 == 0 ? "Rome" : "Oslo", std::to_string(i),
                        i % 97 == 0 ? TCell("memo " + std::to_string(i)) : std::nullopt});
    MakeTable(
        "ST",
        {Field(1, "Name", dbengine::fldString, 200), Field(2, "City", dbengine::fldString, 200),
         Field(3, "V", dbengine::fldInteger), Field(4, "Notes", dbengine::fldBlob, 0, dbengine::fldstMemo)},
        {}, {}, rows);
    struct TCase {
        std::string Where;
        std::function<bool(int)> Selects;
    };
    const std::vector<TCase> cases = {
        {"", [](int) { return true; }},
        {" Where Name LIKE '%7%'", [](int i) { return std::to_string(i).find('7') != std::string::npos; }},
        {" Where V >= 700 And City = 'Rome'", [](int i) { return i >= 700 && i % 3 == 0; }},
        {" Where Notes LIKE 'memo 1%'", [](int i) { return i % 97 == 0 && std::to_string(i)[0] == '1'; }},
        {" Where V In (Select V From \"ST\" Where City = 'Rome' And V < 300)",
         [](int i) { return i < 300 && i % 3 == 0; }},
    };
    for (const TCase& c : cases) {
        TRows expected;
        for (int i = 0; i < Count; ++i)
            if (c.Selects(i))
                expected.push_back("n" + std::to_string(i) + "|" + std::to_string(i) + "|" +
                                   rows[static_cast<size_t>(i)][3].value_or("NULL"));
        std::sort(expected.begin(), expected.end());
        for (const bool progress : {false, true}) {
            TQueryStatement statement(Database);
            int calls = 0;
            if (progress) statement.SetProgressCallback([&](TQueryStatement&, int, bool&) { ++calls; });
            statement.PrepareSQL("Select Name, V, Notes From \"ST\"" + c.Where);
            TRows got = ReadRows(*statement.ExecuteSQL());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected) << c.Where << (progress ? ", with progress" : "");
            EXPECT_EQ(calls > 0, progress) << c.Where;
        }
    }
}

// A plain column reaches the result row as writing its value would store it, whatever else
// its source record holds: a text ends at its end, without trailing blanks and with zeros after
// it, a blank text and a NULL number are NULL with zeros.
TEST_F(SelectExecutionTest, PlainColumnsReachTheResultAsTheirValuesWouldBeStored) {
    MakeTable("RAW",
              {Field(1, "Name", dbengine::fldString, 10), Field(2, "Code", dbengine::fldString, 8),
               Field(3, "V", dbengine::fldInteger)},
              Index("", {1}, true), {}, {{"a", "x", "1"}, {"b", "yz", "2"}, {"c", "w", "3"}});
    {
        // Stored bytes no write through a cursor leaves: "x  " with bytes after its end, a
        // NULL number with a value, a text of blanks, a text filling its field.
        dbengine::TDataCursor c(Database);
        c.SetTableName("RAW");
        c.OpenCursor();
        c.SetIndexNumber(0);
        std::vector<uint8_t> b(c.GetRecordSize() + 1u);
        dbengine::TFieldDescriptor code, v;
        c.GetFieldDesc(2, code);
        c.GetFieldDesc(3, v);
        c.SetToBegin();
        for (const std::string& stored :
             {std::string("x  \0junk", 8), std::string("   "), std::string("abcdefgh")}) {
            ASSERT_EQ(c.GetNextRecord(b.data()), 0);
            std::memset(b.data() + code.Offset + 1, 0, code.ValueSize);
            std::memcpy(b.data() + code.Offset + 1, stored.data(),
                        std::min<size_t>(stored.size(), code.ValueSize));
            if (stored[0] == 'x') b[v.Offset] = 0;
            c.ModifyRecord(b.data(), true, false);
        }
    }
    Run("Select Code, V, Name From \"RAW\"", [](TQueryStatement&, dbengine::TDataCursor& c) {
        dbengine::TFieldDescriptor code, v;
        c.GetFieldDesc(1, code);
        c.GetFieldDesc(2, v);
        std::vector<uint8_t> b(c.GetRecordSize() + 1u);
        struct TExpected {
            std::string Code;  // empty: NULL
            bool VNull;
        };
        c.SetToBegin();
        for (const TExpected& e :
             {TExpected{"x", true}, TExpected{"", false}, TExpected{"abcdefgh", false}}) {
            ASSERT_EQ(c.GetNextRecord(b.data()), 0);
            std::vector<uint8_t> text(code.ValueSize, 0);
            std::memcpy(text.data(), e.Code.data(), e.Code.size());
            EXPECT_EQ(b[code.Offset], e.Code.empty() ? 0 : 1) << e.Code;
            EXPECT_EQ(std::vector<uint8_t>(b.begin() + code.Offset + 1,
                                           b.begin() + code.Offset + 1 + code.ValueSize),
                      text)
                << e.Code;
            EXPECT_EQ(b[v.Offset], e.VNull ? 0 : 1) << e.Code;
            if (e.VNull) {
                EXPECT_EQ(dbengine::GetInt32(b.data() + v.Offset + 1), 0) << e.Code;
            }
        }
    });
}

// A walk over the table tells the percentage of its records read each time it has grown by the
// session's increment since it was last told (rounded to the nearest), and 100 at the end.
TEST_F(SelectExecutionTest, ProgressIsToldEachTimeItGrowsByTheIncrement) {
    const uint16_t steps = Session->ProgressSteps;
    for (const int count : {1, 3, 7, 200, 333, 1001}) {
        std::vector<std::vector<TCell>> rows;
        for (int i = 0; i < count; ++i) rows.push_back({std::to_string(i)});
        MakeTable("PR" + std::to_string(count), {Field(1, "V", dbengine::fldInteger)}, {}, {}, rows);
        for (const uint16_t asked : {uint16_t{0}, uint16_t{3}, uint16_t{7}, uint16_t{20}, uint16_t{100}}) {
            Session->SetProgressSteps(asked);
            const int increment = std::max<int>(1, Session->GetProgressIncrement());
            std::vector<int> expected;
            int last = -1;
            for (int done = 1; done <= count; ++done) {
                const int percent = std::min(100, static_cast<int>(std::lround(done * 100.0 / count)));
                if (percent - std::max(last, 0) < increment) continue;
                expected.push_back(last = percent);
            }
            if (last != 100) expected.push_back(100);
            std::vector<int> told;
            TQueryStatement statement(Database);
            statement.SetProgressCallback(
                [&](TQueryStatement&, int percent, bool&) { told.push_back(percent); });
            statement.PrepareSQL("Select V From \"PR" + std::to_string(count) + "\"");
            EXPECT_EQ(ReadRows(*statement.ExecuteSQL()).size(), static_cast<size_t>(count));
            EXPECT_EQ(told, expected) << count << " rows, " << asked << " steps";
        }
    }
    Session->SetProgressSteps(steps);
}

TEST_F(SelectExecutionTest, AnAbortFromTheProgressCallbackKeepsTheRowsSoFarOrdered) {
    std::vector<int> reported;
    const TRows rows = Run("Select FileName From \"R\" Order By FileName Desc", {}, [&](TQueryStatement& s) {
        s.SetProgressCallback([&](TQueryStatement&, int percent, bool& stop) {
            reported.push_back(percent);
            stop = percent >= 60;
        });
    });
    EXPECT_EQ(rows, (TRows{"b.txt", "A.txt"}));
    for (int p : reported) EXPECT_TRUE(p >= 0 && p <= 100);
}

// Rows without a BLOB value reach the result table together, several hundred at a time; a row
// with a memo is written alone, after those before it. The rows come in the order they were read,
// with their own memos, whatever the batches; row limits count the rows still waiting.
TEST_F(SelectExecutionTest, RowsWrittenTogetherKeepTheirOrderAndTheirMemos) {
    std::vector<std::vector<TCell>> rows;
    TRows all, plain, memos, limited;
    for (int i = 0; i < 2500; ++i) {
        const std::string n = std::to_string(i);
        const TCell memo = i % 97 == 5 ? TCell("memo " + n) : std::nullopt;
        rows.push_back({"row " + n, n, memo});
        all.push_back("row " + n + "|" + n + "|" + memo.value_or("NULL"));
        if (memo) memos.push_back(n + "|" + *memo);
        plain.push_back("row " + n + "|" + n);
        if (i < 1234) limited.push_back("row " + n + "|" + n);
    }
    MakeTable("W",
              {Field(1, "Name", dbengine::fldString, 250), Field(2, "N", dbengine::fldInteger),
               Field(3, "Notes", dbengine::fldBlob, 0, dbengine::fldstMemo)},
              {}, {}, rows);
    EXPECT_EQ(Run("Select * From \"W\""), all);
    EXPECT_EQ(Run("Select N, Notes From \"W\" Where Notes Is Not Null"), memos);
    EXPECT_EQ(Run("Select Name, N From \"W\""), plain);
    EXPECT_EQ(Run("Select Name, N From \"W\" Top 1234"), limited);
    EXPECT_EQ(Run("Select Name, N From \"W\"", {}, [](TQueryStatement& s) { s.SetMaxRowCount(1234); }),
              limited);
}

TEST_F(SelectExecutionTest, ParametersAreBoundToTheirMarkersInOrder) {
    TQueryStatement statement(Database);
    statement.PrepareSQL("Select FileName From \"R\" Where FTag = ?");
    std::vector<TParamDesc> params(2);
    params[0].FieldNo = 1;
    params[0].DataType = dbengine::fldInteger;
    params[0].Size = 4;
    params[0].Offset = 0;
    params[1] = params[0];
    params[1].FieldNo = 2;
    params[1].Offset = 5;
    uint8_t buffer[10] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    dbengine::PutInt32(buffer + 1, 3);
    dbengine::PutInt32(buffer + 6, 1);
    EXPECT_EQ(ReadRows(*statement.ExecuteSQL(params, buffer)), (TRows{"c.txt"}));
    buffer[0] = 0;  // NULL, whatever the bytes hold
    EXPECT_TRUE(ReadRows(*statement.ExecuteSQL(params, buffer)).empty());
}

TEST_F(SelectExecutionTest, AnIntoTableStaysAfterTheStatement) {
    int prepared = 0;
    Run("Select CName, Tag Into \"KEPT\" From \"C_CAT\" Where Tag > 1", {}, [&](TQueryStatement& s) {
        s.RequestLive = true;  // INTO always gives a table of its own
        s.SetPreparedCallback([&](TQueryStatement&, uint8_t kind, bool live, bool, bool selectAll) {
            ++prepared;
            EXPECT_EQ(kind, skSelect);
            EXPECT_FALSE(live);
            EXPECT_FALSE(selectAll);
        });
    });
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(Run("Select * From \"KEPT\""), (TRows{"disk2|2", "disk3|3"}));
}

// The table INTO names takes its name only once its rows are in it: a statement prepared and not
// run, and one whose rows cannot be written, leave the table it would replace as it was (and no
// file of their own); run again, the statement makes its table anew from the rows as they are.
TEST_F(SelectExecutionTest, AnIntoTableReplacesTheOldOneOnlyWhenItsRowsAreIn) {
    const std::string into = "Select CName, Tag Into \"KEPT\" From \"C_CAT\" Where Tag > 1";
    Execute("Select CName, Comment Into \"KEPT\" From \"C_CAT\" Where Tag = 1");
    const TRows old{"disk1|one"};
    auto folder = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Root.Path()))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> files = folder();
    {
        TQueryStatement statement(Database);
        statement.PrepareSQL(into);
    }
    EXPECT_EQ(TableRows("KEPT"), old) << "prepared only";
    EXPECT_EQ(folder(), files);
    {
        TQueryStatement statement(Database);
        statement.PrepareSQL(into);
        platform::TScopedFileFault full(
            [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                return op == platform::TFileOperation::Write && path.ends_with(".NEW")
                           ? platform::TFileFault{platform::ERROR_DISK_FULL, 0}
                           : platform::TFileFault{};
            });
        EXPECT_THROW(statement.ExecuteSQL(), dbengine::EDbEngineError);
    }
    EXPECT_EQ(TableRows("KEPT"), old) << "its rows not written";
    EXPECT_EQ(folder(), files);
    {
        TQueryStatement statement(Database);
        statement.PrepareSQL(into);
        EXPECT_EQ(ReadRows(*statement.ExecuteSQL()), (TRows{"disk2|2", "disk3|3"}));
        Execute("Insert Into \"C_CAT\" Values ('disk4', 4, 'four')");
        EXPECT_EQ(ReadRows(*statement.ExecuteSQL()), (TRows{"disk2|2", "disk3|3", "disk4|4"}));
    }
    EXPECT_EQ(TableRows("KEPT"), (TRows{"disk2|2", "disk3|3", "disk4|4"}));
    EXPECT_EQ(folder(), files);
}

// A DELETE on a disk that fails every write of the table's files (its journal still written)
// raises its engine error; the statement is then given up while the disk still fails, and its
// tables' closing (which cannot write either) raises nothing out of it. Once the disk works again
// the table is as before the statement or as after it, never between.
TEST_F(SelectExecutionTest, AStatementGivenUpOnADiskThatFailsItsWritesEndsQuietly) {
    const TRows before = TableRows("C_CAT");
    {
        platform::TScopedFileFault failing([](platform::TFileOperation op, const std::string& path, int64_t,
                                              uint32_t) {
            return (op == platform::TFileOperation::Write || op == platform::TFileOperation::SetEndOfFile) &&
                           !path.ends_with(".JNL")
                       ? platform::TFileFault{platform::ERROR_IO_DEVICE, 0}
                       : platform::TFileFault{};
        });
        auto statement = std::make_unique<TQueryStatement>(Database);
        statement->PrepareSQL("Delete From \"C_CAT\" Where Tag >= 2");
        EXPECT_THROW(statement->ExecuteSQL(), dbengine::EDbEngineError);
        statement.reset();
    }
    const TRows now = TableRows("C_CAT");
    EXPECT_TRUE(now == before || now == TRows{"disk1|1|one"}) << testing::PrintToString(now);
}

TEST_F(SelectExecutionTest, AnAveragesCounterStaysHiddenInTheTableItIsWrittenTo) {
    Run("Select CName, Avg(Tag) As Mean Into \"MEANS\" From \"C_CAT\" Group By CName");
    // The counter is stored with the table, marked as the engine's own column...
    dbengine::TDataCursor c(Database);
    c.SetTableName("MEANS");
    c.OpenCursor();
    ASSERT_EQ(c.GetFieldCount(), 3);
    dbengine::TFieldDescriptor counter;
    c.GetFieldDesc(3, counter);
    EXPECT_EQ(counter.Name, "Sys__Avg__Count3");
    EXPECT_EQ(counter.Hidden, 1);
    c.CloseCursor(false);
    // ...so that "*" over that table leaves it out.
    std::vector<std::string> columns;
    Run("Select * From \"MEANS\"", [&](TQueryStatement&, dbengine::TDataCursor& r) { columns = Names(r); });
    EXPECT_EQ(columns, (std::vector<std::string>{"CName", "Mean"}));
}

TEST_F(SelectExecutionTest, AScriptReturnsTheLastSelectsRows) {
    EXPECT_EQ(Run("Select FTag From \"R\" Where FTag = 2; Select CName From \"C_CAT\" Where Tag = 3"),
              (TRows{"disk3"}));
}

TEST_F(SelectExecutionTest, AChangedRowLimitReachesThePreparedStatement) {
    TQueryStatement statement(Database);
    statement.PrepareSQL("Select FileName From \"R\"");
    EXPECT_EQ(ReadRows(*statement.ExecuteSQL()).size(), 5u);
    statement.SetMaxRowCount(3);
    EXPECT_EQ(ReadRows(*statement.ExecuteSQL()).size(), 3u);
}

}  // namespace
}  // namespace dbsql
