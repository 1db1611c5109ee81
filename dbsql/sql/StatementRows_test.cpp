// The rows statements give over small tables holding NULLs: joins however they are written and
// planned, INSERT ... SELECT over its own target, ROUND of exact halves and HAVING over the
// select list's aggregates. NULL follows one rule everywhere: NULL = NULL holds, a NULL is
// unequal to every value.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "dbsql/testsupport/SqlTableTest.h"

namespace dbsql {
namespace {

// One statement and the rows it must give. A row is a single text with its fields joined by '|'
// and a NULL written out as NULL, so {"2|NULL"} is one row of two fields. An empty Expected means
// the statement must run and give no rows.
struct TCase {
    const char* Sql;
    TRows Expected;
};

class StatementRowsTest : public SqlTableTest {
protected:
    // The base class sets up first, as each Execute below already needs its work. The table data
    // is shared by the tests of this fixture, and their expected rows are worked out by hand from
    // it, so a changed or added row here changes expectations all over the file.
    void SetUp() override {
        SqlTableTest::SetUp();
        Execute("CREATE TABLE \"A\" (Id INTEGER, St INTEGER, Nu INTEGER)");
        Execute("CREATE TABLE \"B\" (Id INTEGER, AId INTEGER, St INTEGER, Nu INTEGER)");
        Execute("CREATE TABLE \"C\" (Id INTEGER, BId INTEGER, St INTEGER)");
        // Ids go in ascending order. Tests that compare without Sorted, such as the INTO MEMORY
        // one, expect the rows back in this order.
        for (const char* row : {"1, 10, NULL", "2, 20, 3", "3, NULL, 7"})
            Execute(std::string("INSERT INTO \"A\" VALUES (") + row + ")");
        // B1 and B2 share AId 1, which gives joins a duplicate key. B4 has no AId, B3 and B5 have
        // a NULL Nu, and B4 and B5 a NULL St, so pairs of NULLs occur in several columns.
        for (const char* row :
             {"1, 1, 10, 1", "2, 1, 20, 2", "3, 2, 20, NULL", "4, NULL, NULL, 9", "5, 3, NULL, NULL"})
            Execute(std::string("INSERT INTO \"B\" VALUES (") + row + ")");
        // C1 and C2 both name BId 1, C3 and C4 name none. C4's St of 40 occurs in neither A nor B,
        // so C4 is left without partner when St is compared.
        for (const char* row : {"1, 1, 10", "2, 1, 20", "3, NULL, NULL", "4, NULL, 40"})
            Execute(std::string("INSERT INTO \"C\" VALUES (") + row + ")");
    }

    // Works on its own copy, so the caller's rows keep their order. Rows are compared as text, not
    // as numbers: "20|NULL" sorts before "2|2". Duplicates stay, so a row that comes back once too
    // often still fails a comparison.
    static TRows Sorted(TRows rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Every case as a multiset of rows, without and with indexes on the joined columns (the
    // index-range road of joins and of the driving table).
    void ExpectCases(const std::vector<TCase>& cases) {
        // The pass without indexes has to come first, as the second pass leaves its indexes
        // behind. For the same reason a test calls this once: a second call would find the indexes
        // in place during its plain pass and then create the same names again.
        for (int indexed = 0; indexed < 2; ++indexed) {
            if (indexed == 1) {
                // A.Id, A.St and B.Nu stay without an index in the second pass too, so joins there
                // meet a mix of indexed and plain columns, depending on which side is looked up.
                Execute("CREATE INDEX BByAId ON \"B\" (AId)");
                Execute("CREATE INDEX BBySt ON \"B\" (St)");
                Execute("CREATE INDEX BById ON \"B\" (Id)");
                Execute("CREATE INDEX CByBId ON \"C\" (BId)");
                Execute("CREATE INDEX CBySt ON \"C\" (St)");
                Execute("CREATE INDEX AByNu ON \"A\" (Nu)");
            }
            for (const TCase& c : cases)
                EXPECT_EQ(Sorted(Run(c.Sql)), Sorted(c.Expected)) << c.Sql << (indexed ? " (indexed)" : "");
        }
    }
};

TEST_F(StatementRowsTest, JoinConditionsThatFormACycleAreAllHeld) {
    // A.Id = B.AId pairs A1-B1, A1-B2, A2-B3, A3-B5; the St columns then pick one C row each,
    // A3, B5 and C3 by their NULLs.
    ExpectCases({
        {"SELECT A.Id, B.Id, C.Id FROM \"A\", \"B\", \"C\" WHERE A.Id = B.AId AND B.St = C.St AND A.St = "
         "C.St",
         {"1|1|1", "2|3|2", "3|5|3"}},
        {"SELECT A.Id, B.Id, C.Id FROM \"A\" INNER JOIN \"B\" ON A.Id = B.AId INNER JOIN \"C\" ON B.St = "
         "C.St "
         "AND A.St = C.St",
         {"1|1|1", "2|3|2", "3|5|3"}},
        {"SELECT A.Id, B.Id, C.Id FROM \"C\", \"B\", \"A\" WHERE C.St = A.St AND A.Id = B.AId AND B.St = "
         "C.St",
         {"1|1|1", "2|3|2", "3|5|3"}},
        // Four tables closing two rings.
        {"SELECT A.Id, B.Id, C.Id FROM \"A\", \"B\", \"C\", \"A\" X WHERE A.Id = B.AId AND B.St = C.St AND "
         "C.St = X.St AND X.Id = A.Id",
         {"1|1|1", "2|3|2", "3|5|3"}},
    });
}

// The ON condition names no column of A, so its verdict on a B row is the same for each A row. It
// still belongs to the join and must not act as a filter on the result: when no B row passes, each
// A row comes out once with NULL. The NULL Nu of B3 and B5 fails both > 5 and > 100. Trivial WHERE
// clauses and RIGHT JOIN spellings must not change this.
TEST_F(StatementRowsTest, AnOuterJoinWhoseConditionReadsTheInnerTableAloneKeepsRowsWithoutPartner) {
    // B.Nu > 5 holds for B4 alone; B.Nu > 100 for none.
    const TRows eachWithB4 = {"1|4", "2|4", "3|4"};
    const TRows eachAlone = {"1|NULL", "2|NULL", "3|NULL"};
    // In the last two cases A1 pairs with B1 and B2, but B1's Nu of 1 fails > 1, which leaves 1|2.
    // A2's partner B3 and A3's partner B5 have a NULL Nu, so the pairs fail and both A rows are
    // kept with NULL.
    ExpectCases({
        {"SELECT A.Id, B.Id FROM \"A\" LEFT JOIN \"B\" ON B.Nu > 5", eachWithB4},
        {"SELECT A.Id, B.Id FROM \"A\" LEFT JOIN \"B\" ON B.Nu > 5 WHERE 1 = 1", eachWithB4},
        {"SELECT A.Id, B.Id FROM \"A\" LEFT JOIN \"B\" ON B.Nu > 100", eachAlone},
        {"SELECT A.Id, B.Id FROM \"A\" LEFT JOIN \"B\" ON B.Nu > 100 WHERE 1 = 1", eachAlone},
        {"SELECT A.Id, B.Id FROM \"A\" LEFT OUTER JOIN \"B\" ON B.Nu > 100 WHERE A.Id <> 2",
         {"1|NULL", "3|NULL"}},
        {"SELECT A.Id, B.Id FROM \"B\" RIGHT JOIN \"A\" ON B.Nu > 100 WHERE 1 = 1", eachAlone},
        {"SELECT A.Id, B.Id FROM \"B\" RIGHT OUTER JOIN \"A\" ON B.Nu > 5 WHERE A.Id > 0", eachWithB4},
        // WHERE on the inner table tests the joined row: the rows without partner go.
        {"SELECT A.Id, B.Id FROM \"A\" LEFT JOIN \"B\" ON B.Nu > 100 WHERE B.Id IS NOT NULL", {}},
        // With a comparison of both tables beside it.
        {"SELECT A.Id, B.Id FROM \"A\" LEFT JOIN \"B\" ON A.Id = B.AId AND B.Nu > 1 WHERE 1 = 1",
         {"1|2", "2|NULL", "3|NULL"}},
        {"SELECT A.Id, B.Id FROM \"A\" LEFT JOIN \"B\" ON A.Id = B.AId AND B.Nu > 1",
         {"1|2", "2|NULL", "3|NULL"}},
    });
}

TEST_F(StatementRowsTest, ACrossProductBeforeAnInnerJoinKeepsTheJoinedColumns) {
    // A1 joins C1 and C2; B (five rows, driving) is bigger than C, so the join may be turned around.
    TRows expected;
    // Builds the ten rows 1|1|1, 1|1|2 up to 5|1|2: each B row beside the two pairs of A1. C3 and
    // C4 add nothing, since their BId is NULL and no A.Id is.
    for (int b = 1; b <= 5; ++b)
        for (const char* ac : {"|1|1", "|1|2"}) expected.push_back(std::to_string(b) + ac);
    // C.Id < 3 holds for C1 and C2, the two C rows that join, so the last case expects the same
    // ten rows although a filter is applied. Column mix-ups show up because B.Id runs to 5 while
    // A.Id stays 1.
    ExpectCases({
        {"SELECT B.Id, A.Id, C.Id FROM \"B\", \"A\" INNER JOIN \"C\" ON A.Id = C.BId", expected},
        {"SELECT B.Id, A.Id, C.Id FROM \"B\", \"A\" INNER JOIN \"C\" ON A.Id = C.BId NOJOINOPTIMIZE",
         expected},
        {"SELECT B.Id, A.Id, C.Id FROM \"B\", \"A\", \"C\" WHERE A.Id = C.BId", expected},
        {"SELECT B.Id, A.Id, C.Id FROM \"B\", \"A\" INNER JOIN \"C\" ON A.Id = C.BId WHERE C.Id < 3",
         expected},
    });
}

// In the last case A1-B1 and A2-B2 both carry AId 1 and so each take C1 and C2, while A3-B3
// carries AId 2, which no C row has, and ends in NULL. A lookup for the last table therefore has
// to start afresh for each middle row, whether that row is real or made of NULLs.
TEST_F(StatementRowsTest, AChainOfLeftJoinsWalksTheNextTableBehindAMiddleTableWithoutPartner) {
    // A1 and A3 have no B partner (their Nu is NULL and 7): B reads NULL, which equals the NULL
    // BId of C3 and C4. A2 joins B3, which no C row names.
    ExpectCases({
        {"SELECT A.Id, B.Id, C.Id FROM \"A\" LEFT JOIN \"B\" ON A.Nu = B.Id LEFT JOIN \"C\" ON B.Id = C.BId",
         {"1|NULL|3", "1|NULL|4", "2|3|NULL", "3|NULL|3", "3|NULL|4"}},
        {"SELECT A.Id, B.Id, C.Id FROM \"A\" LEFT JOIN \"B\" ON A.Nu = B.Id LEFT JOIN \"C\" ON B.Id = C.BId "
         "WHERE A.Id < 3",
         {"1|NULL|3", "1|NULL|4", "2|3|NULL"}},
        // Behind a partnered middle row, every partner of the last table.
        {"SELECT A.Id, B.Id, C.Id FROM \"A\" LEFT JOIN \"B\" ON A.Id = B.Id LEFT JOIN \"C\" ON B.AId = C.BId",
         {"1|1|1", "1|1|2", "2|2|1", "2|2|2", "3|3|NULL"}},
    });
}

// The same comparison is written as a join condition, as a WHERE, with its sides swapped, and
// wrapped in OR 1 = 0 or NOT (... <> ...), where it no longer stands as a bare equality. NULL =
// NULL must hold in all these forms, or the answer would depend on which one a plan uses for
// lookups.
TEST_F(StatementRowsTest, AnEqualityMeansTheSameWhereverItIsWritten) {
    // St: A 10, 20, NULL; B 10, 20, 20, NULL, NULL. NULL = NULL holds.
    const TRows st = {"1|1", "2|2", "2|3", "3|4", "3|5"};
    // Nu: A NULL, 3, 7; B 1, 2, NULL, 9, NULL.
    const TRows nu = {"1|3", "1|5"};
    // For St even the LEFT JOINs give the plain pairs, since each A and each B row has a partner.
    // For Nu, A2 and A3 have none and appear with NULL. A.St + 0 must stay NULL for A3, or 3|4 and
    // 3|5 would be missing. The ten pairs of <> and the five of = add up to the whole product of 3
    // by 5 rows, so no pair is in both or in neither.
    ExpectCases({
        {"SELECT A.Id, B.Id FROM \"A\" INNER JOIN \"B\" ON A.St = B.St", st},
        {"SELECT A.Id, B.Id FROM \"A\" INNER JOIN \"B\" ON B.St = A.St", st},
        {"SELECT A.Id, B.Id FROM \"A\", \"B\" WHERE A.St = B.St", st},
        {"SELECT A.Id, B.Id FROM \"B\", \"A\" WHERE B.St = A.St", st},
        {"SELECT A.Id, B.Id FROM \"A\", \"B\" WHERE A.St = B.St OR 1 = 0", st},
        {"SELECT A.Id, B.Id FROM \"A\", \"B\" WHERE NOT (A.St <> B.St)", st},
        {"SELECT A.Id, B.Id FROM \"A\", \"B\" WHERE A.St = B.St NOJOINOPTIMIZE", st},
        {"SELECT A.Id, B.Id FROM \"A\" LEFT JOIN \"B\" ON A.St = B.St", st},
        {"SELECT A.Id, B.Id FROM \"B\" LEFT JOIN \"A\" ON A.St = B.St", st},
        {"SELECT A.Id, B.Id FROM \"A\" INNER JOIN \"B\" ON A.Nu = B.Nu", nu},
        {"SELECT A.Id, B.Id FROM \"A\", \"B\" WHERE A.Nu = B.Nu OR A.Id < 0", nu},
        {"SELECT A.Id, B.Id FROM \"A\", \"B\" WHERE NOT (B.Nu <> A.Nu)", nu},
        {"SELECT A.Id, B.Id FROM \"A\" LEFT JOIN \"B\" ON A.Nu = B.Nu", {"1|3", "1|5", "2|NULL", "3|NULL"}},
        {"SELECT A.Id, B.Id FROM \"B\" RIGHT JOIN \"A\" ON A.Nu = B.Nu", {"1|3", "1|5", "2|NULL", "3|NULL"}},
        {"SELECT A.Id, B.Id FROM \"A\" LEFT JOIN \"B\" ON (A.Nu = B.Nu OR 1 = 0)",
         {"1|3", "1|5", "2|NULL", "3|NULL"}},
        {"SELECT A.Id, B.Id FROM \"A\" LEFT JOIN \"B\" ON NOT (B.Nu <> A.Nu) WHERE A.Id > 0",
         {"1|3", "1|5", "2|NULL", "3|NULL"}},
        {"SELECT A.Id, B.Id FROM \"B\" RIGHT JOIN \"A\" ON (A.Nu = B.Nu OR A.Id = B.Id)",
         {"1|1", "1|3", "1|5", "2|2", "3|3"}},
        // An expression on the outer side, and a value of another type, are held alike.
        {"SELECT A.Id, B.Id FROM \"A\" INNER JOIN \"B\" ON A.St + 0 = B.St", st},
        // Ordering comparisons: one NULL fails, two NULLs compare their stored values (equal).
        {"SELECT A.Id, B.Id FROM \"A\" INNER JOIN \"B\" ON A.St <= B.St",
         {"1|1", "1|2", "1|3", "2|2", "2|3", "3|4", "3|5"}},
        {"SELECT A.Id, B.Id FROM \"A\", \"B\" WHERE A.St <= B.St OR 1 = 0",
         {"1|1", "1|2", "1|3", "2|2", "2|3", "3|4", "3|5"}},
        {"SELECT A.Id, B.Id FROM \"A\" INNER JOIN \"B\" ON A.St <> B.St",
         {"1|2", "1|3", "1|4", "1|5", "2|1", "2|4", "2|5", "3|1", "3|2", "3|3"}},
    });
}

// An index range is only a first choice of rows here, and the condition still has to be tested on
// each of them. Name = 'rep1' must give 1 and 8 without 2, whose 'REP1' shares their place in the
// index, while LIKE 'rep%' takes all spellings, 2 and 3 included.
TEST_F(StatementRowsTest, ARangeOfTheDrivingIndexGivesTheRowsItsConditionHolds) {
    // The case-insensitive index holds every spelling of a text together: a range over it holds
    // more rows than an equality does.
    Execute("CREATE TABLE \"N\" (Id INTEGER, Name VARCHAR(10), K INTEGER)");
    int id = 0;
    // Ids count from 1 in list order and K is Id modulo 3, so 'rep1' is Id 1 with K 1 and again Id
    // 8 with K 2. That difference is what the case with AND K = 1 uses to tell the two apart.
    for (const char* name : {"'rep1'", "'REP1'", "'Rep3'", "'report'", "'xrep'", "NULL", "'re'", "'rep1'"}) {
        ++id;
        Execute("INSERT INTO \"N\" VALUES (" + std::to_string(id) + ", " + name + ", " +
                std::to_string(id % 3) + ")");
    }
    Execute("CREATE NOCASE INDEX ByName ON \"N\" (Name)");
    Execute("CREATE INDEX ByK ON \"N\" (K)");
    const std::vector<TCase> cases = {
        {"SELECT Id FROM \"N\" WHERE Name = 'rep1'", {"1", "8"}},
        {"SELECT Id FROM \"N\" WHERE Name = 'REP1'", {"2"}},
        {"SELECT Id FROM \"N\" WHERE Name LIKE 'rep%'", {"1", "2", "3", "4", "8"}},
        {"SELECT Id FROM \"N\" WHERE Name LIKE 'REPO%'", {"4"}},
        {"SELECT COUNT(*) FROM \"N\" WHERE Name = 'rep1'", {"2"}},
        {"SELECT Id FROM \"N\" WHERE K = 2", {"2", "5", "8"}},
        {"SELECT Id FROM \"N\" WHERE Name = 'rep1' AND K = 1", {"1"}},
    };
    for (const TCase& c : cases) EXPECT_EQ(Sorted(Run(c.Sql)), Sorted(c.Expected)) << c.Sql;
    // The update changes the very column that picks its rows. A count of 3 would mean that 'REP1'
    // had been taken along. Rows 1 and 8 are 'new' afterwards, so the delete has Id 2 left to find
    // and nothing else.
    EXPECT_EQ(Execute("UPDATE \"N\" SET Name = 'new' WHERE Name = 'rep1'"), 2);
    EXPECT_EQ(Execute("DELETE FROM \"N\" WHERE Name = 'REP1'"), 1);
    EXPECT_EQ(Sorted(Run("SELECT Id, Name FROM \"N\"")),
              Sorted({"1|new", "3|Rep3", "4|report", "5|xrep", "6|NULL", "7|re", "8|new"}));
}

// The rounds build on each other: A grows from 3 to 6, 12 and then 24 rows. If the select saw rows
// it had just inserted, the count would exceed the size from before, or the statement would not
// end. All Ids are above 0, so the WHERE of the third statement drops nothing.
TEST_F(StatementRowsTest, InsertSelectOverItsOwnTargetReadsTheRowsAsTheyWereBefore) {
    for (const char* sql :
         {"INSERT INTO \"A\" SELECT Id, St, Nu FROM \"A\"", "INSERT INTO \"A\" SELECT * FROM \"A\"",
          "INSERT INTO \"A\" (Id, St, Nu) SELECT Id, St, Nu FROM \"A\" WHERE Id > 0"}) {
        const TRows before = TableRows("A");
        EXPECT_EQ(Execute(sql), static_cast<int32_t>(before.size())) << sql;
        TRows doubled = before;
        // The second half is copied from before and not from doubled itself, because a vector must
        // not be given its own elements as the range to insert.
        doubled.insert(doubled.end(), before.begin(), before.end());
        EXPECT_EQ(Sorted(TableRows("A")), Sorted(doubled)) << sql;
    }
}

// Of W's values 5 has no match in A.Id, and neither has the NULL, since A.Id holds no NULL. The
// two rows with 1 both stay: IN tests each row of W and does not merge equal ones.
TEST_F(StatementRowsTest, InsertSelectWithASubSelectInsertsTheRowsTheSelectGives) {
    Execute("CREATE TABLE \"W\" (Wi INTEGER)");
    Execute("CREATE TABLE \"D\" (Id INTEGER, Wi INTEGER)");
    for (const char* value : {"1", "2", "5", "NULL", "3", "1"})
        Execute(std::string("INSERT INTO \"W\" VALUES (") + value + ")");
    const TRows selected = {"1", "1", "2", "3"};
    EXPECT_EQ(Sorted(Run("SELECT Wi FROM \"W\" WHERE Wi IN (SELECT Id FROM \"A\")")), selected);
    // The third argument of Run sets the live request on the statement; the empty second one
    // stands where a look at the statement and its cursor could go. The rows must not depend on
    // the request.
    EXPECT_EQ(Sorted(Run("SELECT Wi FROM \"W\" WHERE Wi IN (SELECT Id FROM \"A\")", {},
                         [](TQueryStatement& s) { s.RequestLive = true; })),
              selected);
    // Id is not in the column list, so it is stored as NULL in the four new rows.
    EXPECT_EQ(Execute("INSERT INTO \"D\" (Wi) SELECT Wi FROM \"W\" WHERE Wi IN (SELECT Id FROM \"A\")"), 4);
    EXPECT_EQ(Sorted(TableRows("D")), (TRows{"NULL|1", "NULL|1", "NULL|2", "NULL|3"}));
    EXPECT_EQ(
        Execute(
            "INSERT INTO \"D\" (Wi) SELECT Wi FROM \"W\" WHERE Wi IN (SELECT Id FROM \"A\" WHERE Id > 1)"),
        2);
    // W is both source and target while the sub-select reads A. The four rows added match the
    // condition as well, so reading them again would raise the count; 6 + 4 gives the 10 checked
    // next.
    EXPECT_EQ(Execute("INSERT INTO \"W\" SELECT Wi FROM \"W\" WHERE Wi IN (SELECT Id FROM \"A\")"), 4);
    EXPECT_EQ(Run("SELECT COUNT(*) FROM \"W\""), (TRows{"10"}));
}

// 100.125 tells the rules apart: rounding halves to the even digit would give 100.12. 2.675 and
// 1.005 have no exact binary form and lie slightly below the half as doubles, yet the FLOAT column
// must give 2.68 and 1.01 like the DECIMAL one. 0.124999 is the counterweight: close to a half,
// but it must still go down to 0.12.
TEST_F(StatementRowsTest, RoundTakesExactHalvesAwayFromZero) {
    Execute("CREATE TABLE \"F\" (Id INTEGER, X FLOAT, M DECIMAL(10,4))");
    Execute("INSERT INTO \"F\" VALUES (1, 100.125, 100.125)");
    Execute("INSERT INTO \"F\" VALUES (2, 0.375, 0.375)");
    Execute("INSERT INTO \"F\" VALUES (3, -0.375, -0.375)");
    Execute("INSERT INTO \"F\" VALUES (4, 2.675, 2.675)");
    Execute("INSERT INTO \"F\" VALUES (5, 1.005, 1.005)");
    Execute("INSERT INTO \"F\" VALUES (6, 0.124999, 0.1249)");
    Execute("INSERT INTO \"F\" VALUES (7, -2.5, -2.5)");
    EXPECT_EQ(Run("SELECT Id, ROUND(X TO 2), CAST(ROUND(M TO 2) AS FLOAT) FROM \"F\" WHERE Id < 7"),
              (TRows{"1|100.13|100.13", "2|0.38|0.38", "3|-0.38|-0.38", "4|2.68|2.68", "5|1.01|1.01",
                     "6|0.12|0.12"}));
    // ROUND without TO means TO 0. -2.5 becomes -3, so away from zero also means downwards for
    // negative numbers. The two literals go through ROUND without any column behind them.
    EXPECT_EQ(Run("SELECT ROUND(X), CAST(ROUND(M) AS FLOAT), ROUND(X TO 0), ROUND(100.125 TO 2), ROUND(0.375 "
                  "TO 2) FROM \"F\" "
                  "WHERE Id = 7"),
              (TRows{"-3|-3|-3|100.13|0.38"}));
}

// An aggregate in HAVING is matched with one in the select list by comparing the expressions, here
// down through IF, NOT and AND. Both a false match and a missed one would show: the first filters
// on the wrong sum, the second ends in the error checked last.
TEST_F(StatementRowsTest, HavingFindsTheSelectListsAggregateOverABooleanCondition) {
    Execute("CREATE TABLE \"G\" (K INTEGER, F BOOLEAN, X INTEGER, Y INTEGER)");
    for (const char* row :
         {"1, TRUE, 5, -1", "1, FALSE, 2, -9", "2, TRUE, -4, 1", "2, TRUE, -4, 1", "3, FALSE, 7, 0"})
        Execute(std::string("INSERT INTO \"G\" VALUES (") + row + ")");
    // IF(NOT F ...) takes X where F is false, Y where it is true: 1 -> -1 + 2, 2 -> 2, 3 -> 7.
    EXPECT_EQ(
        Run("SELECT K, SUM(IF(NOT F THEN X ELSE Y)) FROM \"G\" GROUP BY K HAVING SUM(IF(NOT F THEN X ELSE "
            "Y)) > 1"),
        (TRows{"2|2", "3|7"}));
    // Without NOT the branches swap. Group 1 sums 5 and -9 to -4, group 2 sums -4 twice to -8, and
    // group 3 takes its Y of 0, which is not below 0.
    EXPECT_EQ(
        Run("SELECT K, SUM(IF(F THEN X ELSE Y)) FROM \"G\" GROUP BY K HAVING SUM(IF(F THEN X ELSE Y)) < 0"),
        (TRows{"1|-4", "2|-8"}));
    // COUNT passes over NULL. In group 1 the row with F true and X 5 turns into NULL, leaving 1.
    // In group 2 X is -4 in both rows, so NOT holds twice and gives 2. Group 3 counts 1.
    EXPECT_EQ(Run("SELECT K, COUNT(IF(NOT (F AND X > 0) THEN X ELSE NULL)) FROM \"G\" GROUP BY K HAVING "
                  "COUNT(IF(NOT (F AND X > 0) THEN X ELSE NULL)) = 2"),
              (TRows{"2|2"}));
    // A different aggregate is still not found.
    EXPECT_EQ(
        Error("SELECT K, SUM(IF(NOT F THEN X ELSE Y)) FROM \"G\" GROUP BY K HAVING SUM(IF(F THEN X ELSE "
              "Y)) > 1"),
        "Expression in HAVING clause not found in source columns");
}

// Live and result-table roads give the same rows for every shape of select list.
class LiveRowsTest : public SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        Execute("CREATE TABLE \"T\" (Id INTEGER, Ki INTEGER, Nu INTEGER, S VARCHAR(6))");
        // The order of the rows matters: most tests of this fixture compare without sorting, so
        // they expect 1, 2, 3 as inserted.
        for (const char* row : {"1, NULL, 37, 'ab'", "2, 5, 8, NULL", "3, NULL, 23, 'c d'"})
            Execute(std::string("INSERT INTO \"T\" VALUES (") + row + ")");
    }

    // Asking for a live result and getting one are two things: the request is set before the run,
    // and the statement's LiveResult is read back through the optional pointer. Callers that need
    // the rows alone leave it null.
    TRows Live(const std::string& sql, bool* live = nullptr) {
        return Run(
            sql,
            [&](TQueryStatement& s, dbengine::TDataCursor&) {
                if (live != nullptr) *live = s.LiveResult;
            },
            [](TQueryStatement& s) { s.RequestLive = true; });
    }
};

TEST_F(LiveRowsTest, ALeadingRunOfColumnsFiltersOnTheLaterOnes) {
    // In the fifth case AND binds tighter than OR: rows 1 and 3 come from Nu > 10 AND Ki IS NULL,
    // row 2 from Ki = 5 although its Nu is 8. Grouped the other way, row 2 would be missing.
    const std::vector<TCase> cases = {
        {"SELECT Id FROM \"T\" WHERE Nu > 10", {"1", "3"}},
        {"SELECT Id FROM \"T\" WHERE Ki IS NULL", {"1", "3"}},
        {"SELECT Id, Ki FROM \"T\" WHERE Nu < 10", {"2|5"}},
        {"SELECT Id, Ki, Nu FROM \"T\" WHERE S IS NULL", {"2|5|8"}},
        {"SELECT Id FROM \"T\" WHERE Nu > 10 AND Ki IS NULL OR Ki = 5", {"1", "2", "3"}},
        {"SELECT Id FROM \"T\" WHERE Nu = 99", {}},
    };
    for (const TCase& c : cases) {
        // Starts as false, so the check below also fails if the run never reaches the point where
        // the flag is read.
        bool live = false;
        EXPECT_EQ(Live(c.Sql, &live), c.Expected) << c.Sql;
        EXPECT_TRUE(live) << c.Sql;
        EXPECT_EQ(Run(c.Sql), c.Expected) << c.Sql;
    }
}

// The selects take the first columns of T while their WHERE reads columns further on, so a source
// row cut down to the selected columns too early would leave the condition without its value.
TEST_F(LiveRowsTest, InsertSelectAndUnionPartsOfALeadingRunReadTheLaterColumns) {
    Execute("CREATE TABLE \"D\" (X INTEGER, Y INTEGER)");
    EXPECT_EQ(Execute("INSERT INTO \"D\" (X) SELECT Id FROM \"T\" WHERE Nu > 10"), 2);
    EXPECT_EQ(Execute("INSERT INTO \"D\" SELECT Id, Ki FROM \"T\" WHERE Nu < 10"), 1);
    EXPECT_EQ(TableRows("D"), (TRows{"1|NULL", "3|NULL", "2|5"}));
    // UNION ALL keeps the parts in the order they are written, 8 from the first and then 1 and 3.
    EXPECT_EQ(Run("SELECT Nu FROM \"T\" WHERE Id = 2 UNION ALL SELECT Id FROM \"T\" WHERE Nu > 10"),
              (TRows{"8", "1", "3"}));
    // The parts on their own would give 2, 1, 3; the merged result of UNION comes back in order of
    // value. Whether the result is live is not asked here, so this case fixes the rows alone.
    EXPECT_EQ(Live("SELECT Id FROM \"T\" WHERE Ki = 5 UNION SELECT Id FROM \"T\" WHERE Ki IS NULL"),
              (TRows{"1", "2", "3"}));
}

// 'c d' keeps its inner blank, as only the trailing ones go. S || S shows the other side: the
// parts are joined first and trimmed afterwards, and a NULL part makes the whole text NULL.
TEST_F(LiveRowsTest, ComputedTextsOfALiveResultAreStoredAsWrittenValuesAre) {
    // Trailing blanks go, an empty text is NULL: the same answer with or without a live request.
    const std::vector<TCase> cases = {
        {"SELECT Id, S || ' ' FROM \"T\"", {"1|ab", "2|NULL", "3|c d"}},
        {"SELECT Id, ' ' FROM \"T\" WHERE Id = 1", {"1|NULL"}},
        {"SELECT Id, S || S FROM \"T\"", {"1|abab", "2|NULL", "3|c dc d"}},
        {"SELECT Id, S || '   ', Nu FROM \"T\" WHERE Nu > 10", {"1|ab|37", "3|c d|23"}},
    };
    for (const TCase& c : cases) {
        bool live = false;
        EXPECT_EQ(Live(c.Sql, &live), c.Expected) << c.Sql;
        EXPECT_TRUE(live) << c.Sql;
        EXPECT_EQ(Run(c.Sql), c.Expected) << c.Sql;
    }
}

TEST_F(StatementRowsTest, InOverAUnionBindsTheMergedResultsColumn) {
    Execute("CREATE TABLE \"P\" (Id INTEGER, K INTEGER)");
    Execute("CREATE TABLE \"Q\" (Id INTEGER, Y INTEGER)");
    for (const char* row : {"1, 1", "2, 2", "3, 3"})
        Execute(std::string("INSERT INTO \"P\" VALUES (") + row + ")");
    Execute("INSERT INTO \"Q\" VALUES (10, 1)");
    Execute("INSERT INTO \"Q\" VALUES (20, NULL)");
    // The NULL in Q.Y does not empty the NOT IN case, as it would in standard SQL: a NULL is
    // simply unequal to 2 and 3, so both rows stay. In the last case Y + 1 gives 2 and NULL, and
    // Id + 2 gives 3, so the test is against values neither table column holds as such.
    const std::vector<TCase> cases = {
        {"SELECT Id FROM \"P\" WHERE K IN (SELECT Y FROM \"Q\" UNION SELECT Y FROM \"Q\")", {"1"}},
        {"SELECT Id FROM \"P\" WHERE K IN (SELECT Y FROM \"Q\" UNION ALL SELECT Id FROM \"P\" WHERE Id = 3)",
         {"1", "3"}},
        {"SELECT Id FROM \"P\" WHERE K NOT IN (SELECT Y FROM \"Q\" UNION SELECT Y FROM \"Q\")", {"2", "3"}},
        {"SELECT Id FROM \"P\" WHERE K IN (SELECT Y + 1 FROM \"Q\" UNION SELECT Id + 2 FROM \"P\" WHERE Id = "
         "1)",
         {"2", "3"}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Sorted(Run(c.Sql)), Sorted(c.Expected)) << c.Sql;
        EXPECT_EQ(Sorted(Run(c.Sql, {}, [](TQueryStatement& s) { s.RequestLive = true; })),
                  Sorted(c.Expected))
            << c.Sql;
    }
    EXPECT_EQ(Execute("DELETE FROM \"P\" WHERE K IN (SELECT Y FROM \"Q\" UNION SELECT Y FROM \"Q\")"), 1);
    // Q is the target and also read by the sub-select. The list is 1 and NULL as it stood before
    // the insert, so the rows with K 2 and 3, which the delete above left in P, both go in.
    EXPECT_EQ(Execute("INSERT INTO \"Q\" SELECT Id, K FROM \"P\" WHERE K NOT IN (SELECT Y FROM \"Q\" UNION "
                      "SELECT Y FROM \"Q\")"),
              2);
    EXPECT_EQ(Sorted(TableRows("P")), (TRows{"2|2", "3|3"}));
    EXPECT_EQ(Sorted(TableRows("Q")), Sorted({"10|1", "20|NULL", "2|2", "3|3"}));
}

TEST_F(StatementRowsTest, HavingFindsAnAggregateWhoseArgumentComparesATimeOrDateWithAText) {
    Execute("CREATE TABLE \"H\" (K INTEGER, Tm TIME, Dt DATE, A INTEGER, B INTEGER)");
    for (const char* row : {"1, '10:00:00', '2020-01-02', 3, 9", "1, '17:00:00', '2021-03-04', 4, 8",
                            "2, '18:00:00', '2022-05-06', 1, 7", "3, '09:00:00', '2019-07-08', 6, 2"})
        Execute(std::string("INSERT INTO \"H\" VALUES (") + row + ")");
    // Group 1 takes A = 3 for 10:00 and B = 8 for 17:00, so its minimum is 3. Groups 2 and 3 have
    // 7 and 6 and fail <= 5. The alias M plays no part in the match; HAVING repeats the
    // expression.
    EXPECT_EQ(Run("SELECT K, MIN(IF(Tm < '16:17:00' THEN A ELSE B)) AS M FROM \"H\" GROUP BY K "
                  "HAVING MIN(IF(Tm < '16:17:00' THEN A ELSE B)) <= 5"),
              (TRows{"1|3"}));
    // Group 1 adds 0 for its 2020 date and 4 for the one in 2021, group 2 gives 1, and group 3 has
    // 0 and drops out.
    EXPECT_EQ(Run("SELECT K, SUM(IF(Dt >= '2021-01-01' THEN A ELSE 0)) FROM \"H\" GROUP BY K "
                  "HAVING SUM(IF(Dt >= '2021-01-01' THEN A ELSE 0)) > 0"),
              (TRows{"1|4", "2|1"}));
    // Another constant is another aggregate.
    EXPECT_EQ(Error("SELECT K, MIN(IF(Tm < '16:17:00' THEN A ELSE B)) FROM \"H\" GROUP BY K "
                    "HAVING MIN(IF(Tm < '16:18:00' THEN A ELSE B)) <= 5"),
              "Expression in HAVING clause not found in source columns");
}

TEST_F(StatementRowsTest, IntoMemoryWithoutANameGoesToAFreeTemporaryTableInMemory) {
    std::string name;
    const TRows rows = Run("SELECT Id, Nu INTO MEMORY FROM \"A\" WHERE Id > 1",
                           [&](TQueryStatement& s, dbengine::TDataCursor&) {
                               // The name has to be taken while the statement is still open,
                               // because the table is gone once Run returns. The check for an
                               // empty name further down would catch a callback that was not run.
                               name = s.MasterQuery->ResultTableName;
                               EXPECT_TRUE(Database->TableExists(name, true)) << name;
                           });
    EXPECT_EQ(rows, (TRows{"2|3", "3|7"}));
    // The table goes with the statement.
    EXPECT_FALSE(name.empty());
    EXPECT_FALSE(Database->TableExists(name, true)) << name;
    EXPECT_EQ(Run("SELECT Id INTO MEMORY FROM \"A\" WHERE Nu IS NULL"), (TRows{"1"}));
    // Two of them in turn, and a named one beside: each gets its own table.
    EXPECT_EQ(Run("SELECT Id INTO MEMORY FROM \"A\""), (TRows{"1", "2", "3"}));
    // A named table outlives its statement, unlike the unnamed ones, which is why the next
    // statement can still read it.
    Run("SELECT St INTO MEMORY \"Kept\" FROM \"A\" WHERE Id = 2");
    EXPECT_EQ(Run("SELECT * FROM MEMORY \"Kept\""), (TRows{"20"}));
}

TEST_F(StatementRowsTest, ALongInListGivesTheRowsOfTheSameValuesInShortLists) {
    Execute("CREATE TABLE \"L\" (Id INTEGER, N INTEGER, F FLOAT, M DECIMAL(10,2), S VARCHAR(8), D DATE)");
    // Each column gets NULLs at its own step, so they fall on different rows. Row 14, for example,
    // has N NULL, F and M 3.5, S 'W2' and D 2020-01-15. The day is i % 28 + 1, with a zero put in
    // front up to day 9, so it stays between 01 and 28.
    for (int i = 1; i <= 40; ++i) {
        const std::string n = i % 7 == 0 ? "NULL" : std::to_string(i % 13);
        const std::string f = i % 9 == 0 ? "NULL" : std::to_string(i % 11) + ".5";
        const std::string text =
            i % 8 == 0 ? "NULL" : std::string("'") + (i % 2 ? "w" : "W") + std::to_string(i % 6) + "'";
        const std::string date =
            i % 10 == 0 ? "NULL"
                        : "'2020-01-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "'";
        Execute("INSERT INTO \"L\" VALUES (" + std::to_string(i) + ", " + n + ", " + f + ", " + f + ", " +
                text + ", " + date + ")");
    }
    // The same values as one list of 24 (searched through its sorted constants) and as OR-ed
    // lists of 12 (compared one by one).
    struct TList {
        const char* Column;
        std::vector<std::string> Values;
    };
    // N and F appear twice: the last two lists try the same columns again, one with a NULL and one
    // with another mix of numbers.
    std::vector<TList> lists = {
        {"N", {}}, {"F", {}}, {"M", {}}, {"S", {}}, {"D", {}}, {"N", {}}, {"F", {}},
    };
    // Values repeat within several lists. The text list has 'w5', which rows hold, but 'w4' where
    // rows hold 'W4', so ignoring case would change the answer. In the sixth list NULL takes the
    // place of 11 and no later value brings 11 back: NOT IN must leave just rows 11, 24 and 37,
    // whose N is 11, and drop those with NULL.
    for (int i = 0; i < 24; ++i) {
        lists[0].Values.push_back(std::to_string(i * 3 % 17 - 2));
        lists[1].Values.push_back(std::to_string(i % 12) + (i % 3 ? ".5" : ""));
        lists[2].Values.push_back(std::to_string(i % 12) + ".5");
        lists[3].Values.push_back(std::string("'") + (i % 3 ? "w" : "W") + std::to_string(i % 9) + "'");
        lists[4].Values.push_back("'2020-01-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "'");
        // NULL among the values: NULL = NULL holds.
        lists[5].Values.push_back(i == 11 ? "NULL" : std::to_string(i % 13));
        // Integers and fractions mixed.
        lists[6].Values.push_back(i % 2 ? std::to_string(i % 11) : std::to_string(i % 11) + ".5");
    }
    for (const TList& list : lists) {
        for (const char* in : {" IN ", " NOT IN "}) {
            std::string whole, first, second;
            for (size_t i = 0; i < list.Values.size(); ++i) {
                whole += (i == 0 ? "" : ", ") + list.Values[i];
                std::string& half = i < 12 ? first : second;
                half += (half.empty() ? "" : ", ") + list.Values[i];
            }
            const std::string column = list.Column;
            const std::string sql = "SELECT Id FROM \"L\" WHERE " + column + in + "(" + whole + ")";
            // Splitting a list turns IN into two tests joined by OR, but NOT IN into two joined by
            // AND, since a value is outside the whole list when it is outside both halves.
            const std::string split = std::string(in) == " IN "
                                          ? "SELECT Id FROM \"L\" WHERE " + column + " IN (" + first +
                                                ") OR " + column + " IN (" + second + ")"
                                          : "SELECT Id FROM \"L\" WHERE " + column + " NOT IN (" + first +
                                                ") AND " + column + " NOT IN (" + second + ")";
            const TRows expected = Sorted(Run(split));
            // Two empty results would agree without showing anything, so the values must be such
            // that each list and its negation find some row.
            EXPECT_FALSE(expected.empty()) << split;
            EXPECT_EQ(Sorted(Run(sql)), expected) << sql;
            EXPECT_EQ(Sorted(Run(sql, {}, [](TQueryStatement& q) { q.RequestLive = true; })), expected)
                << sql;
        }
    }
}

TEST_F(StatementRowsTest, AListOfManyWholeNumbersGivesTheRowsOfTheSameValuesInShortLists) {
    Execute(
        "CREATE TABLE \"H\" (Id INTEGER, N INTEGER, G LARGEINT, F FLOAT, M DECIMAL(10,2), S VARCHAR(8), Q "
        "SMALLINT)");
    // N and Q run from -3 to 41, so some rows fall outside the listed numbers on either side. G
    // holds 5000000000 at multiples of 4 that are not multiples of 5, a value that would match
    // wrongly if cut to 32 bits.
    for (int i = 1; i <= 60; ++i) {
        const std::string n = i % 7 == 0 ? "NULL" : std::to_string(i % 45 - 3);
        const std::string g = i % 5 == 0 ? "NULL" : i % 4 == 0 ? "5000000000" : std::to_string(i);
        // Whole and fractional numbers: only the whole ones equal a listed number.
        const std::string f = i % 9 == 0 ? "NULL" : std::to_string(i % 40) + (i % 2 ? ".0" : ".5");
        const std::string text = i % 8 == 0 ? "NULL" : "'" + std::to_string(i % 30) + "'";
        Execute("INSERT INTO \"H\" VALUES (" + std::to_string(i) + ", " + n + ", " + g + ", " + f + ", " + f +
                ", " + text + ", " + n + ")");
    }
    // Forty values with repeats, NULLs, a number beyond 16 bits and one beyond 32; the last
    // list turns into one whose values are nodes of their own at its 36th value.
    std::vector<std::vector<std::string>> lists(4);
    // The NULLs of the second list sit at 5 and 33, in the first and the last of the short lists.
    // The third runs downwards from 40 and lacks 20 and 10, whose places are taken by the large
    // number and the NULL. In the fourth, 0 + 13 repeats the 13 already given at i = 19.
    for (int i = 0; i < 40; ++i) {
        lists[0].push_back(std::to_string(i * 7 % 31));
        lists[1].push_back(i == 5 || i == 33 ? "NULL" : i == 12 ? "70000" : std::to_string(i * 3 % 50));
        lists[2].push_back(i == 20 ? "5000000000" : i == 30 ? "NULL" : std::to_string(40 - i));
        lists[3].push_back(i == 35 ? "0 + 13" : std::to_string(i * 5 % 41));
    }
    // Takes the values from `from` up to, but not including, `to`, so neighbouring pieces such as
    // 0 to 10 and 10 to 20 neither overlap nor leave a gap.
    auto joined = [](const std::vector<std::string>& values, size_t from, size_t to) {
        std::string text;
        for (size_t i = from; i < to; ++i) text += (i == from ? "" : ", ") + values[i];
        return text;
    };
    // Holds all Ids of H, not just the unmatched ones; the rows of IN are taken away from it below
    // to get those of NOT IN.
    const TRows others = Sorted(Run("SELECT Id FROM \"H\""));
    for (int indexed = 0; indexed < 2; ++indexed) {
        if (indexed == 1)
            for (const char* column : {"N", "G", "F", "M", "Q"})
                Execute(std::string("CREATE INDEX HBy") + column + " ON \"H\" (" + column + ")");
        // S is left out because comparing a text column with whole numbers is an error, which has
        // its own check after the loops.
        for (const char* column : {"N", "G", "F", "M", "Q"}) {
            for (const auto& list : lists) {
                const std::string c = column;
                const std::string whole =
                    "SELECT Id FROM \"H\" WHERE " + c + " IN (" + joined(list, 0, 40) + ")";
                // Lists of 10, each searched one value after the other.
                std::string split = "SELECT Id FROM \"H\" WHERE " + c + " IN (" + joined(list, 0, 10) + ")";
                for (size_t from = 10; from < 40; from += 10)
                    split += " OR " + c + " IN (" + joined(list, from, from + 10) + ")";
                const TRows expected = Sorted(Run(split));
                const std::string where = std::string(" (") + column + (indexed ? ", indexed)" : ")");
                EXPECT_FALSE(expected.empty()) << split;
                EXPECT_EQ(Sorted(Run(whole)), expected) << whole << where;
                EXPECT_EQ(Sorted(Run(whole, {}, [](TQueryStatement& q) { q.RequestLive = true; })), expected)
                    << whole << where;
                // NOT IN: every other row, those holding NULL included (NULL = NULL holds only
                // where the list has a NULL).
                std::string negated = whole;
                // The statement contains " IN (" once, so replacing the first find negates the one
                // condition and leaves the values as they are.
                negated.replace(negated.find(" IN ("), 5, " NOT IN (");
                TRows rest;
                // Both ranges must be sorted in the same text order for set_difference to work,
                // which is why both went through Sorted. The result comes out sorted too and can
                // be compared directly.
                std::set_difference(others.begin(), others.end(), expected.begin(), expected.end(),
                                    std::back_inserter(rest));
                EXPECT_EQ(Sorted(Run(negated)), rest) << negated << where;
            }
        }
    }
    // A text column with whole numbers: the type check reports the first number as a short
    // list's would.
    std::string many = "SELECT Id FROM \"H\" WHERE S IN (NULL";
    for (int i = 0; i < 40; ++i) many += ", " + std::to_string(i);
    EXPECT_EQ(Error(many + ")"), Error("SELECT Id FROM \"H\" WHERE S IN (NULL, 0, 1)"));
    // Without this the comparison above would also pass if both statements ran without any error.
    EXPECT_NE(Error(many + ")"), "");
    // HAVING finds the select list's aggregate over the same list, and only over the same.
    auto having = [&](const std::string& selected, const std::string& tested) {
        return "SELECT N, COUNT(IF(Id IN (" + selected +
               ") THEN 1 ELSE NULL)) FROM \"H\" GROUP BY N HAVING " + "COUNT(IF(Id IN (" + tested +
               ") THEN 1 ELSE NULL)) > 1";
    };
    // The last value, 25, is replaced by 99. Since 25 also occurs earlier in the list and no Id is
    // 99, both lists pick the same rows; the aggregates still count as different because their
    // values are compared, not their effect.
    const std::string list = joined(lists[0], 0, 40), other = joined(lists[0], 0, 39) + ", 99";
    // With a sum at the end, the same values stay nodes of their own.
    const TRows rows = Sorted(Run(having(list + ", 0 + 99", list + ", 0 + 99")));
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(Sorted(Run(having(list, list))), rows);
    EXPECT_EQ(Error(having(list, other)), "Expression in HAVING clause not found in source columns");
}

}  // namespace
}  // namespace dbsql
