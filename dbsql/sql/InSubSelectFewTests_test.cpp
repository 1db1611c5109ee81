// When an IN sub-select's values are read: a column of whole numbers is held from the first test,
// one of texts only once enough rows have been tested that holding it costs less than testing
// each row against the sub-select's result; either way the rows are those of a row-by-row test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbsql/testsupport/SqlTableTest.h"

namespace dbsql {
namespace {

class InSubSelectFewTestsTest : public SqlTableTest {
protected:
    void TearDown() override {
        TDataQuery::KeepSubSelectValues = true;
        TDataQuery::MaxHeldNodes = HeldNodes;
        SqlTableTest::TearDown();
    }

    // O of `outer` rows, P of O's first seven and V of `inner`: the same Id and text S, every
    // third of V's texts also O's.
    void MakeTables(int outer, int inner) {
        Execute("CREATE TABLE \"O\" (Id INTEGER, S VARCHAR(12))");
        Execute("CREATE TABLE \"P\" (Id INTEGER, S VARCHAR(12))");
        Execute("CREATE TABLE \"V\" (Id INTEGER, S VARCHAR(12))");
        for (int i = 0; i < outer; ++i)
            for (const char* table : {"O", "P"})
                if (i < 7 || table[0] == 'O')
                    Execute(std::string("INSERT INTO \"") + table + "\" VALUES (" + std::to_string(i) + ", 'w" +
                            std::to_string(i) + "')");
        for (int i = 0; i < inner; ++i)
            Execute("INSERT INTO \"V\" VALUES (" + std::to_string(3 * i) + ", 'w" + std::to_string(3 * i) +
                    "')");
    }

    struct TOutcome {
        TRows Rows;
        bool Held = false;  // the sub-select's values held at the end
    };
    TOutcome Outcome(const std::string& sql, bool keep) {
        TDataQuery::KeepSubSelectValues = keep;
        TQueryStatement statement(Database);
        statement.PrepareSQL(sql);
        TOutcome outcome;
        outcome.Rows = ReadRows(*statement.ExecuteSQL());
        EXPECT_EQ(statement.Queries.size(), 2u);
        outcome.Held = statement.Query(1)->SubSelectValues != nullptr;
        return outcome;
    }

    const size_t HeldNodes = TDataQuery::MaxHeldNodes;
};

TEST_F(InSubSelectFewTestsTest, TextsAreHeldOnlyWhenEnoughRowsAreTested) {
    MakeTables(300, 1000);
    struct TCase {
        const char* Sql;
        bool Held;  // the values held by the end of the statement
    };
    const TCase cases[] = {
        // Seven tests against a thousand texts: each goes row by row, nothing is read first.
        {"SELECT Id FROM \"P\" WHERE S IN (SELECT S FROM \"V\")", false},
        {"SELECT Id FROM \"P\" WHERE S NOT IN (SELECT S FROM \"V\")", false},
        // Three hundred tests: the first ones go row by row, the rest against the held texts.
        {"SELECT Id FROM \"O\" WHERE S IN (SELECT S FROM \"V\")", true},
        {"SELECT Id FROM \"O\" WHERE S NOT IN (SELECT S FROM \"V\" WHERE Id > 30)", true},
        // Whole numbers cost no more to hold than one test: held from the first of seven.
        {"SELECT Id FROM \"P\" WHERE Id IN (SELECT Id FROM \"V\")", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        const TOutcome rowByRow = Outcome(c.Sql, false);
        EXPECT_FALSE(rowByRow.Held);
        const TOutcome kept = Outcome(c.Sql, true);
        EXPECT_EQ(kept.Held, c.Held);
        EXPECT_EQ(kept.Rows, rowByRow.Rows);
        EXPECT_FALSE(kept.Rows.empty());
    }
}

TEST_F(InSubSelectFewTestsTest, TextsOverTheLimitAreTestedRowByRow) {
    MakeTables(300, 1000);
    const std::string sql = "SELECT Id FROM \"O\" WHERE S IN (SELECT S FROM \"V\")";
    const TOutcome rowByRow = Outcome(sql, false);
    // More rows in the sub-select's result than the limit: never held, the rows the same.
    TDataQuery::MaxHeldNodes = 999;
    const TOutcome over = Outcome(sql, true);
    EXPECT_FALSE(over.Held);
    EXPECT_EQ(over.Rows, rowByRow.Rows);
    TDataQuery::MaxHeldNodes = 1000;
    const TOutcome at = Outcome(sql, true);
    EXPECT_TRUE(at.Held);
    EXPECT_EQ(at.Rows, rowByRow.Rows);
}

}  // namespace
}  // namespace dbsql
