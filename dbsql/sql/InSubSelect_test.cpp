// IN (SELECT ...) answered from the sub-select's values read once per statement gives the rows,
// in their order, and the errors that a filter of the sub-select's result for every row tested
// gives: NULLs (NULL = NULL holds), duplicates, values of other types than the column's, sub-
// selects with their own result tables, with and without indexes on the columns.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbsql/testsupport/SqlTableTest.h"

namespace dbsql {
namespace {

class InSubSelectTest : public SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        MakeTables();
    }
    void TearDown() override {
        TDataQuery::KeepSubSelectValues = true;
        TDataQuery::MaxHeldWholes = HeldWholes;
        TDataQuery::MaxHeldNodes = HeldNodes;
        SqlTableTest::TearDown();
    }

    // O, the outer table, and V, the sub-selects' table: the same columns, V's values spread
    // over O's with NULLs, repeats, letter cases and fractions.
    void MakeTables() {
        for (const char* table : {"O", "V"})
            Execute(
                std::string("CREATE TABLE \"") + table +
                "\" (Id INTEGER, N INTEGER, W SMALLINT, G LARGEINT, F FLOAT, M DECIMAL(10,2), S VARCHAR(8), "
                "D DATE, T TIMESTAMP, B BOOLEAN)");
        auto row = [](int i, int spread) {
            auto value = [&](int every, const std::string& text) { return i % every == 0 ? "NULL" : text; };
            const int k = i * spread % 23;
            const std::string day = std::to_string(k % 27 + 1);
            const std::string date = "2021-03-" + std::string(day.size() == 1 ? "0" : "") + day;
            return std::to_string(i) + ", " + value(7, std::to_string(k - 5)) + ", " +
                   value(5, std::to_string(k % 9)) + ", " + value(6, std::to_string(k * 1000000007LL)) +
                   ", " + value(9, std::to_string(k % 11) + (k % 2 ? ".5" : "")) + ", " +
                   value(8, std::to_string(k % 11) + (k % 3 ? ".25" : "")) + ", " +
                   value(4, std::string("'") + (k % 2 ? "v" : "V") + std::to_string(k % 6) + "'") + ", " +
                   value(10, "'" + date + "'") + ", " +
                   value(11, "'" + date + (k % 2 ? " 00:00:00'" : " 08:30:00'")) + ", " +
                   value(3, k % 2 ? "TRUE" : "FALSE");
        };
        for (int i = 1; i <= 40; ++i) Execute("INSERT INTO \"O\" VALUES (" + row(i, 1) + ")");
        for (int i = 1; i <= 30; ++i) Execute("INSERT INTO \"V\" VALUES (" + row(i, 7) + ")");
    }

    // The rows (or the error) of the statement, with the sub-select's values read once or not.
    std::string Outcome(const std::string& sql, bool keep) {
        TDataQuery::KeepSubSelectValues = keep;
        std::string outcome;
        const std::string error = ErrorOf([&] {
            for (const std::string& row : Run(sql)) outcome += row + "\n";
        });
        return error == "(none)" ? outcome : "error: " + error;
    }

    const size_t HeldWholes = TDataQuery::MaxHeldWholes;
    const size_t HeldNodes = TDataQuery::MaxHeldNodes;

    void ExpectSameBothWays(const std::vector<std::string>& statements) {
        for (int indexed = 0; indexed < 2; ++indexed) {
            if (indexed == 1)
                for (const char* column : {"N", "W", "G", "F", "M", "S", "D", "T"})
                    Execute(std::string("CREATE INDEX VBy") + column + " ON \"V\" (" + column + ")");
            for (const std::string& sql : statements) {
                SCOPED_TRACE(sql + (indexed ? " (indexed)" : ""));
                EXPECT_EQ(Outcome(sql, true), Outcome(sql, false));
            }
        }
    }
};

TEST_F(InSubSelectTest, EveryPairOfColumnTypesGivesTheRowsOfARowByRowTest) {
    // Numbers of every kind against one another, texts, dates against timestamps, booleans, and
    // values of a type the column does not order with (a text against numbers).
    const std::vector<std::pair<const char*, const char*>> pairs = {
        {"N", "N"}, {"N", "W"}, {"W", "N"}, {"N", "G"}, {"G", "G"}, {"N", "F"}, {"F", "N"}, {"F", "F"},
        {"M", "N"}, {"N", "M"}, {"M", "F"}, {"F", "M"}, {"M", "M"}, {"S", "S"}, {"D", "D"}, {"D", "T"},
        {"T", "D"}, {"T", "T"}, {"B", "B"}, {"S", "N"}, {"N", "S"}, {"Id", "N"}};
    std::vector<std::string> statements;
    for (const auto& [outer, inner] : pairs)
        for (const char* in : {" IN ", " NOT IN "}) {
            const std::string head = std::string("SELECT Id, ") + outer + " FROM \"O\" WHERE " + outer + in;
            statements.push_back(head + "(SELECT " + inner + " FROM \"V\")");
            // Without NULLs and a part of the values only.
            statements.push_back(head + "(SELECT " + inner + " FROM \"V\" WHERE " + inner +
                                 " IS NOT NULL AND Id > 12)");
        }
    ExpectSameBothWays(statements);
}

TEST_F(InSubSelectTest, SubSelectsOfEveryShapeGiveTheRowsOfARowByRowTest) {
    ExpectSameBothWays({
        // Result tables of the sub-select's own: DISTINCT, an expression, a UNION, ORDER BY, TOP.
        "SELECT Id FROM \"O\" WHERE N IN (SELECT DISTINCT N FROM \"V\")",
        "SELECT Id FROM \"O\" WHERE N IN (SELECT N + 1 FROM \"V\" WHERE W > 2)",
        "SELECT Id FROM \"O\" WHERE F NOT IN (SELECT F * 2 FROM \"V\")",
        "SELECT Id FROM \"O\" WHERE N IN (SELECT W FROM \"V\" UNION SELECT N FROM \"O\" WHERE Id < 5)",
        "SELECT Id FROM \"O\" WHERE S IN (SELECT S FROM \"V\" ORDER BY S DESC)",
        "SELECT Id FROM \"O\" WHERE N IN (SELECT TOP 3 N FROM \"V\" ORDER BY N)",
        "SELECT Id FROM \"O\" WHERE S IN (SELECT UPPER(S) FROM \"V\")",
        // No row at all, and one NULL only.
        "SELECT Id FROM \"O\" WHERE N IN (SELECT N FROM \"V\" WHERE Id > 1000)",
        "SELECT Id FROM \"O\" WHERE N NOT IN (SELECT N FROM \"V\" WHERE N IS NULL)",
        "SELECT Id FROM \"O\" WHERE N IN (SELECT N FROM \"V\" WHERE N IS NULL)",
        // Inside OR and NOT, two in one condition, the same sub-select twice, values of expressions.
        "SELECT Id FROM \"O\" WHERE N IN (SELECT N FROM \"V\") OR S IN (SELECT S FROM \"V\" WHERE Id < 9)",
        "SELECT Id FROM \"O\" WHERE NOT (G IN (SELECT G FROM \"V\")) AND D IN (SELECT D FROM \"V\")",
        "SELECT Id FROM \"O\" WHERE N + 1 IN (SELECT N FROM \"V\") AND Id IN (SELECT Id FROM \"V\")",
        "SELECT Id FROM \"O\" WHERE UPPER(S) IN (SELECT S FROM \"V\")",
        // Nested, in a join, with ORDER BY, DISTINCT and grouping of the outer statement.
        "SELECT Id FROM \"O\" WHERE N IN (SELECT N FROM \"V\" WHERE W IN (SELECT W FROM \"O\" WHERE Id < "
        "20))",
        "SELECT O.Id, V.Id FROM \"O\", \"V\" WHERE O.Id = V.Id AND O.N IN (SELECT N FROM \"V\" WHERE Id > 3)",
        "SELECT Id, S FROM \"O\" WHERE S IN (SELECT S FROM \"V\") ORDER BY S, Id DESC",
        "SELECT DISTINCT S FROM \"O\" WHERE F IN (SELECT F FROM \"V\")",
        "SELECT W, COUNT(*) FROM \"O\" WHERE N IN (SELECT N FROM \"V\") GROUP BY W",
        // A sub-select that names the outer table's columns (answered as before, whatever it is).
        "SELECT Id FROM \"O\" WHERE N IN (SELECT N FROM \"V\" WHERE V.W = O.W)",
        "SELECT Id FROM \"O\" WHERE N IN (SELECT O.N FROM \"V\")",
    });
}

TEST_F(InSubSelectTest, ASelectReadsTheValuesOnceAndAChangeOfTheirTableTestsRowByRow) {
    // The benchmark's shape: the values are held, and executed again the statement reads the
    // table's values anew.
    {
        Execute("INSERT INTO \"O\" (Id, N) VALUES (99, 1000)");
        TQueryStatement statement(Database);
        statement.PrepareSQL("SELECT Id FROM \"O\" WHERE N IN (SELECT N FROM \"V\" WHERE S >= 'v')");
        const TRows before = ReadRows(*statement.ExecuteSQL());
        ASSERT_EQ(statement.Queries.size(), 2u);
        EXPECT_NE(statement.Query(1)->SubSelectValues, nullptr);
        // The values were taken as the sub-select's rows were made: none was written.
        EXPECT_EQ(statement.Query(1)->ResultCursor()->GetRecordCount(), 0);
        EXPECT_EQ(std::count(before.begin(), before.end(), "99"), 0);
        Execute("INSERT INTO \"V\" (Id, N, S) VALUES (99, 1000, 'v1')");
        const TRows after = ReadRows(*statement.ExecuteSQL());
        EXPECT_EQ(std::count(after.begin(), after.end(), "99"), 1);
        TDataQuery::KeepSubSelectValues = false;
        EXPECT_EQ(ReadRows(*statement.ExecuteSQL()), after);
    }

    // A statement that changes the sub-select's own table sees each change in the tests of the
    // rows after it: the same tables as a row-by-row test leaves.
    const std::vector<std::string> changes = {
        "DELETE FROM \"V\" WHERE N IN (SELECT N + 1 FROM \"V\")",
        "UPDATE \"V\" SET N = N + 1 WHERE N IN (SELECT N - 1 FROM \"V\" WHERE N IS NOT NULL)",
        "INSERT INTO \"V\" (Id, N) SELECT Id + 100, N + 2 FROM \"V\" WHERE N NOT IN (SELECT N FROM \"V\")",
    };
    for (const std::string& change : changes) {
        SCOPED_TRACE(change);
        TRows tables[2];
        for (const bool keep : {true, false}) {
            Execute("DROP TABLE \"O\"");
            Execute("DROP TABLE \"V\"");
            MakeTables();
            TDataQuery::KeepSubSelectValues = keep;
            Execute(change);
            tables[keep ? 1 : 0] = Run("SELECT * FROM \"V\"");
        }
        EXPECT_EQ(tables[1], tables[0]);
    }
}

TEST_F(InSubSelectTest, ValuesTakenAsTheRowsAreMadeGiveTheRowsOfARowByRowTest) {
    // The sub-select's rows are not written while its values are taken (also where it reads the
    // statement's own table); those of a sub-select of more values than are held are written
    // after all.
    const std::vector<std::string> statements = {
        "SELECT Id FROM \"O\" WHERE N IN (SELECT N FROM \"V\" WHERE S >= 'v')",
        "SELECT Id FROM \"O\" WHERE D IN (SELECT T FROM \"O\")",
        "SELECT Id FROM \"O\" WHERE G NOT IN (SELECT M FROM \"O\" WHERE Id > 3)",
        "SELECT Id FROM \"O\" WHERE N < 3 OR S IN (SELECT S FROM \"V\" WHERE Id > 3)",
        "SELECT Id FROM \"O\" WHERE S IN (SELECT S FROM \"O\" WHERE N > 0)",
        "SELECT Id, S FROM \"O\" WHERE N IN (SELECT N FROM \"O\") AND S NOT IN (SELECT S FROM \"V\")",
        "SELECT Id FROM \"O\" WHERE F IN (SELECT N FROM \"O\" WHERE N IS NOT NULL)",
        // A join: more values than either table has records.
        "SELECT Id FROM \"O\" WHERE Id NOT IN (SELECT O.N FROM \"V\", \"O\" WHERE V.Id > 2 AND O.N > 3)",
    };
    for (const size_t held : {HeldWholes, size_t{3}, size_t{0}}) {
        TDataQuery::MaxHeldWholes = TDataQuery::MaxHeldNodes = held;
        for (const std::string& sql : statements) {
            SCOPED_TRACE(sql + " holding " + std::to_string(held));
            EXPECT_EQ(Outcome(sql, true), Outcome(sql, false));
        }
    }

    // Whether the values were held and how many rows the sub-select's result table holds (as its
    // last test's filter leaves them).
    TDataQuery::KeepSubSelectValues = true;
    auto subSelect = [&](const std::string& sql) {
        TQueryStatement statement(Database);
        statement.PrepareSQL(sql);
        ReadRows(*statement.ExecuteSQL());
        TDataQuery& query = *statement.Query(1);
        return std::to_string(query.SubSelectValues != nullptr) + " " +
               std::to_string(query.ResultCursor()->GetRecordCount());
    };
    const std::string sql = "SELECT Id FROM \"O\" WHERE N IN (SELECT N FROM \"V\" WHERE Id > 10)";
    TDataQuery::MaxHeldWholes = TDataQuery::MaxHeldNodes = HeldWholes;
    EXPECT_EQ(subSelect(sql), "1 0");
    // Too many: none is held (the rows are written, and each test filters them).
    TDataQuery::MaxHeldWholes = 3;
    EXPECT_EQ(subSelect(sql), "0 0");
    // Not kept at all: the rows are written from the start.
    TDataQuery::MaxHeldWholes = HeldWholes;
    TDataQuery::KeepSubSelectValues = false;
    EXPECT_EQ(subSelect(sql), "0 0");
}

TEST_F(InSubSelectTest, ValuesKeptWhileTheFilterTestsTheRecordsAreNotReadAgain) {
    // A sub-select whose condition its filter tests on every record keeps the values of the
    // passing records as they are tested, and its table is not walked again; where the filter
    // does not (a key range of an index answers) the walk takes the values. Deleted records
    // among them, and more values than are held.
    Execute("DELETE FROM \"V\" WHERE Id = 4 OR Id = 13 OR Id = 30");
    Execute("CREATE INDEX VByN ON \"V\" (N)");
    enum class TRead { Once, Again, Either };
    const std::vector<std::pair<std::string, TRead>> cases = {
        {"S >= 'v'", TRead::Once},           {"Id > 2", TRead::Once}, {"W IS NULL", TRead::Once},
        {"S >= 'v' AND W > 2", TRead::Once}, {"N = 3", TRead::Again}, {"S LIKE '%1%'", TRead::Either},
    };
    for (const auto& [condition, read] : cases)
        for (const char* column : {"N", "W", "G"}) {
            const std::string sql = std::string("SELECT Id FROM \"O\" WHERE ") + column + " IN (SELECT " +
                                    column + " FROM \"V\" WHERE " + condition + ")";
            SCOPED_TRACE(sql);
            for (const size_t held : {HeldWholes, size_t{3}}) {
                TDataQuery::MaxHeldWholes = TDataQuery::MaxHeldNodes = held;
                EXPECT_EQ(Outcome(sql, true), Outcome(sql, false)) << "holding " << held;
            }
            TDataQuery::MaxHeldWholes = TDataQuery::MaxHeldNodes = HeldWholes;
            TDataQuery::KeepSubSelectValues = true;
            TQueryStatement statement(Database);
            statement.PrepareSQL(sql);
            TRows rows;
            for (int run = 0; run < 2; ++run) {
                rows = ReadRows(*statement.ExecuteSQL());
                const TDataQuery& sub = *statement.Query(1);
                EXPECT_NE(sub.SubSelectValues, nullptr) << "run " << run;
                const uint64_t walked = sub.SourceTables.front()->RowsRead;
                if (read == TRead::Once) {
                    EXPECT_EQ(walked, 0u) << "run " << run << ": kept while tested";
                } else if (read == TRead::Again) {
                    EXPECT_GT(walked, 0u) << "run " << run;
                }
            }
            // A progress callback is told of the rows as the walk makes them: the table is walked.
            int reports = 0;
            statement.SetProgressCallback([&](TQueryStatement&, int, bool&) { ++reports; });
            EXPECT_EQ(ReadRows(*statement.ExecuteSQL()), rows);
            EXPECT_GT(reports, 0);
            EXPECT_GT(statement.Query(1)->SourceTables.front()->RowsRead, 0u) << "with a progress callback";
        }
}

TEST_F(InSubSelectTest, AStatementExecutedAgainGivesTheSameRowsWhetherItsValuesAreHeldOrNot) {
    // One preparation, executed with the values held (no row written to the sub-select's result
    // table), then with more values than are held (its rows written), then held again (the rows
    // of the execution before gone); and the other way round.
    const std::string sql =
        "SELECT Id, S FROM \"O\" WHERE N IN (SELECT N FROM \"V\" WHERE Id > 4) AND S NOT IN "
        "(SELECT S FROM \"V\" WHERE Id < 20 AND S IS NOT NULL)";
    const std::string expected = Outcome(sql, false);
    ASSERT_NE(expected, "");
    TDataQuery::KeepSubSelectValues = true;
    for (const std::vector<size_t>& limits :
         {std::vector<size_t>{HeldWholes, 3, HeldWholes}, std::vector<size_t>{0, HeldWholes, 0}}) {
        TQueryStatement statement(Database);
        statement.PrepareSQL(sql);
        for (const size_t held : limits) {
            SCOPED_TRACE("holding " + std::to_string(held));
            TDataQuery::MaxHeldWholes = TDataQuery::MaxHeldNodes = held;
            std::string outcome;
            for (const std::string& row : ReadRows(*statement.ExecuteSQL())) outcome += row + "\n";
            EXPECT_EQ(outcome, expected);
            for (size_t q = 1; q <= 2; ++q) {
                const TDataQuery& query = *statement.Query(q);
                EXPECT_EQ(query.SubSelectValues != nullptr, held != 0 && held != 3);
            }
        }
    }
}

TEST_F(InSubSelectTest, WholeNumbersAtTheEndsOfTheirTypesGiveTheRowsOfARowByRowTest) {
    // The values taken from the sub-select's rows as whole numbers: each type's least and
    // greatest, around zero, NULLs, in and out of order.
    Execute("CREATE TABLE \"E\" (Id INTEGER, W SMALLINT, N INTEGER, G LARGEINT)");
    const char* rows[] = {
        "1, -32768, -2147483648, -9223372036854775808",
        "2, 32767, 2147483647, 9223372036854775807",
        "3, -1, -1, -1",
        "4, 0, 0, 0",
        "5, NULL, NULL, NULL",
        "6, 1, 1, 1",
        "7, 300, 70000, 5000000000",
        "8, -300, -70000, -5000000000",
    };
    for (const char* row : rows) Execute(std::string("INSERT INTO \"E\" VALUES (") + row + ")");
    std::vector<std::string> statements;
    for (const char* outer : {"W", "N", "G"})
        for (const char* inner : {"W", "N", "G"})
            for (const char* in : {" IN ", " NOT IN "}) {
                const std::string head = std::string("SELECT Id FROM \"E\" WHERE ") + outer + in;
                statements.push_back(head + "(SELECT " + inner + " FROM \"E\")");
                statements.push_back(head + "(SELECT " + inner + " FROM \"E\" WHERE Id <> 5 AND Id <> 3)");
                statements.push_back(std::string("SELECT Id FROM \"O\" WHERE ") + outer + in + "(SELECT " +
                                     inner + " FROM \"E\" WHERE Id > 2)");
            }
    ExpectSameBothWays(statements);
}

}  // namespace
}  // namespace dbsql
