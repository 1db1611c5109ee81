/*
 * Runs data-changing SQL against small tables and compares the affected-row count, the stored rows
 * and the error text with fixed expectations. Each fixture builds its table anew in SetUp, so
 * tests share no rows, but the steps inside a test build on each other and their order matters.
 * The first fixture uses a four-row table for updates, inserts, deletes, scripts and table
 * creation. The second uses 1001 fixed-size records, so that the points where a long statement
 * commits part of its work, fails or is stopped can be worked out by arithmetic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataTable.h"
#include "dbsql/testsupport/SqlTableTest.h"
#include "platform/Files.h"

namespace dbsql {
namespace {

using dbengine::testsupport::Field;
using dbengine::testsupport::Index;

// The expected results rest on these four rows: Ids 1 and 3 share the label OLD, only row 1 has a
// memo, and the next generated Id is 5. Changing a row here shifts numbers in nearly every test of
// the fixture.
class DmlExecutionTest : public SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        // C_CAT: a catalog keyed on its auto-increment Id, with a label index and a memo.
        MakeTable("C_CAT",
                  {Field(1, "Id", dbengine::fldInteger, 0, dbengine::fldstAutoInc),
                   Field(2, "VolumeLabel", dbengine::fldString, 10), Field(3, "Size", dbengine::fldInteger),
                   Field(4, "OpDate", dbengine::fldDate),
                   Field(5, "Comment", dbengine::fldBlob, 0, dbengine::fldstMemo)},
                  Index("", {1}, true), {Index("ByVolumeLabel", {2})},
                  {{"1", "OLD", "10", std::nullopt, "c1"},
                   {"2", "NEW", "20", std::nullopt, std::nullopt},
                   {"3", "OLD", "30", std::nullopt, std::nullopt},
                   {"4", "X", "40", std::nullopt, std::nullopt}});
    }
};

TEST_F(DmlExecutionTest, UpdateChangesTheMatchingRowsThroughTheirIndex) {
    // Ids 1 and 3 match. Row 2 already reads NEW and is not counted, though afterwards three rows
    // carry that label.
    EXPECT_EQ(Execute("Update \"C_CAT\" Set VolumeLabel=\"NEW\" Where (VolumeLabel=\"OLD\")"), 2);
    EXPECT_EQ(TableRows("C_CAT"),
              (TRows{"1|NEW|10|NULL|c1", "2|NEW|20|NULL|NULL", "3|NEW|30|NULL|NULL", "4|X|40|NULL|NULL"}));
    // A double-quoted text is a value even when it spells a column's name.
    EXPECT_EQ(Execute("Update \"C_CAT\" Set VolumeLabel=\"COMMENT\" Where Id = 4"), 1);
    EXPECT_EQ(TableRows("C_CAT").back(), "4|COMMENT|40|NULL|NULL");
    // The largest Size is 40, so nothing matches: that is a count of 0, not an error, and the
    // statement must still leave no transaction open behind it.
    EXPECT_EQ(Execute("Update \"C_CAT\" Set Size = Size + 1 Where Size > 100"), 0);
    EXPECT_FALSE(Database->InTransaction);
}

TEST_F(DmlExecutionTest, EverySetValueIsTheRowsAsItWasRead) {
    // However the SET items are ordered, each value reads the row before any of them is put.
    struct TCase {
        const char* Set;
        const char* Row;  // row 3 afterwards: Id|VolumeLabel|Size|OpDate|Comment
    };
    // The first two cases hold the same assignments in opposite order and must give the same row:
    // Comment gets the old label OLD, not SWAP. In the third, OLD becomes NOLD, Comment becomes
    // OLD! from the unchanged label, and Size is 30 + 3 = 33.
    const TCase cases[] = {
        {"Comment = VolumeLabel, VolumeLabel = 'SWAP'", "3|SWAP|30|NULL|OLD"},
        {"VolumeLabel = 'SWAP', Comment = VolumeLabel", "3|SWAP|30|NULL|OLD"},
        {"VolumeLabel = 'N' || VolumeLabel, Comment = VolumeLabel || '!', Size = Size + Id",
         "3|NOLD|33|NULL|OLD!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Set);
        // Puts row 3 back to its starting values, since the cases share one table; without it the
        // second case would read the label SWAP left by the first.
        Execute("Update \"C_CAT\" Set VolumeLabel = 'OLD', Size = 30, Comment = NULL Where Id = 3");
        EXPECT_EQ(Execute(std::string("Update \"C_CAT\" Set ") + c.Set + " Where Id = 3"), 1);
        EXPECT_EQ(TableRows("C_CAT")[2], c.Row);
    }
}

TEST_F(DmlExecutionTest, ResultRowsCarryAutoIncrementValuesAndNullWhereAnOuterJoinHasNoPartner) {
    // The three labels cover each kind of match against C_CAT: OLD has two partners, NONE has none
    // and X has one.
    Execute("CREATE TABLE \"P\" (Lbl CHAR(10))");
    for (const char* label : {"'OLD'", "'NONE'", "'X'"})
        Execute(std::string("INSERT INTO \"P\" VALUES (") + label + ")");
    // Sorted after the walk, with and without a join; the rows without partner read NULL.
    EXPECT_EQ(Run("SELECT Id, Size FROM \"C_CAT\" ORDER BY Size DESC"),
              (TRows{"4|40", "3|30", "2|20", "1|10"}));
    // The descending Id applies within one label, so OLD lists 3 before 1, while the labels
    // themselves ascend.
    EXPECT_EQ(Run("SELECT P.Lbl, C.Id FROM \"P\" P LEFT OUTER JOIN \"C_CAT\" C ON C.VolumeLabel = P.Lbl "
                  "ORDER BY P.Lbl, C.Id DESC"),
              (TRows{"NONE|NULL", "OLD|3", "OLD|1", "X|4"}));
    // The inner join drops what has no partner on either side: NONE from P, and row 2 with its
    // label NEW from C_CAT.
    EXPECT_EQ(Run("SELECT C.Id, P.Lbl FROM \"C_CAT\" C, \"P\" P WHERE C.VolumeLabel = P.Lbl"),
              (TRows{"1|OLD", "3|OLD", "4|X"}));
}

TEST_F(DmlExecutionTest, UpdateWritesMemosWithoutTerminatingZeroAndNullClearsThem) {
    EXPECT_EQ(Execute("Update \"C_CAT\" Set Comment = 'memo text' Where Id = 2"), 1);
    EXPECT_EQ(Execute("Update \"C_CAT\" Set Comment = NULL Where Id = 1"), 1);
    // A label of blanks alone is expected to read back as NULL, as rows[2] shows below.
    EXPECT_EQ(Execute("Update \"C_CAT\" Set VolumeLabel = '   ' Where Id = 3"), 1);
    const TRows rows = TableRows("C_CAT");
    EXPECT_EQ(rows[0], "1|OLD|10|NULL|NULL");
    EXPECT_EQ(rows[1], "2|NEW|20|NULL|memo text");
    EXPECT_EQ(rows[2], "3|NULL|30|NULL|NULL");
}

TEST_F(DmlExecutionTest, InsertFillsColumnsAndChecksValues) {
    EXPECT_EQ(Execute("Insert Into \"C_CAT\" (VolumeLabel, Size, OpDate) Values ('V5', 50, '2003-10-05')"),
              1);
    const std::string added = TableRows("C_CAT").back();
    // Searching backwards from position 0 makes this a prefix test. It pins the generated Id 5 and
    // leaves open how the date is written out as text.
    EXPECT_EQ(added.rfind("5|V5|50|", 0), 0u) << added;
    // The omitted Comment is NULL, so a lost date would put two NULLs side by side at the end of
    // the row.
    EXPECT_EQ(added.find("NULL|NULL"), std::string::npos) << added;  // the date was stored
    // With NOAUTOINC the given Id 77 is stored instead of a generated one, and without a column
    // list there must be a value for each of the five columns.
    EXPECT_EQ(Execute("Insert Into \"C_CAT\" Values (77, 'ALL', 7, Null, 'note') NOAUTOINC"), 1);
    EXPECT_EQ(TableRows("C_CAT").back(), "77|ALL|7|NULL|note");
    struct TCase {
        const char* Sql;
        const char* Message;
    };
    // The first case gives four values for five columns; the others fail on a bad date, an unknown
    // column and a text for an integer column. The messages are compared whole, so their wording
    // is part of what is tested.
    const TCase cases[] = {
        {"Insert Into \"C_CAT\" Values ('ALL', 7, Null, 'note')",
         "The number of values must match the number of table columns"},
        {"Insert Into \"C_CAT\" (OpDate) Values ('x')",
         "Date, time, or timestamp expression expected, instead found 'x' in update values"},
        {"Insert Into \"C_CAT\" (q) Values (1)",
         "Invalid column name 'q' or table correlation name '' specified in table columns"},
        {"Update \"C_CAT\" Set Size = 'abc'",
         "Type mismatch between column 'Size' and constant 'abc' in update values"},
    };
    for (const TCase& c : cases) EXPECT_EQ(ExecuteError(c.Sql), c.Message) << c.Sql;
    // Four starting rows and the two inserted above: none of the failing statements may leave a
    // row behind.
    EXPECT_EQ(TableRows("C_CAT").size(), 6u);
}

TEST_F(DmlExecutionTest, InsertSelectCopiesRowsAndMemos) {
    // The statement reads the table it inserts into. The new rows carry the label COPY, which the
    // Where does not match, so exactly the two OLD rows are copied: 10 + 100 = 110 and 30 + 100 =
    // 130.
    EXPECT_EQ(Execute("Insert Into \"C_CAT\" (VolumeLabel, Size, Comment) "
                      "Select 'COPY', Size + 100, Comment From \"C_CAT\" Where VolumeLabel = 'OLD'"),
              2);
    const TRows rows = TableRows("C_CAT");
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[4], "5|COPY|110|NULL|c1");
    EXPECT_EQ(rows[5], "6|COPY|130|NULL|NULL");
    EXPECT_FALSE(Database->InTransaction);
}

TEST_F(DmlExecutionTest, UpdateFromCountsARowWithTwoPartnersOnce) {
    MakeTable("P", {Field(1, "Label", dbengine::fldString, 10), Field(2, "Add", dbengine::fldInteger)}, {},
              {}, {{"NEW", "1"}, {"NEW", "2"}, {"X", "5"}});
    // The join yields three pairs, two for row 2 and one for row 4, but the result counts changed
    // rows of C_CAT, which are two.
    EXPECT_EQ(
        Execute("Update \"C_CAT\" Set Size = Size + P.Add From \"C_CAT\", \"P\" Where VolumeLabel = Label"),
        2);
    const TRows rows = TableRows("C_CAT");
    // 20 + 1 + 2 = 23: the second partner adds to the value the first one stored, not to the
    // original 20.
    EXPECT_EQ(rows[1], "2|NEW|23|NULL|NULL");  // changed twice, counted once
    EXPECT_EQ(rows[3], "4|X|45|NULL|NULL");
}

TEST_F(DmlExecutionTest, AKeyViolationInAnUpdateUndoesTheStatement) {
    MakeTable("K", {Field(1, "Code", dbengine::fldInteger), Field(2, "Name", dbengine::fldString, 10)},
              Index("", {1}, true), {}, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
    try {
        // Both matching rows would take key 3, which row c already holds, so the statement fails
        // whichever of them comes first.
        Execute("Update \"K\" Set Code = 3, Name = 'z' Where Code < 3");
        // Reached only when no exception came. ADD_FAILURE records the failure without throwing,
        // so the checks after the handler still run.
        ADD_FAILURE() << "no key violation";
    } catch (const dbengine::EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 9729) << e.Message;
    }
    EXPECT_FALSE(Database->InTransaction);
    EXPECT_EQ(TableRows("K"), (TRows{"1|a", "2|b", "3|c"}));
    // The record is not left locked: a later statement changes it.
    EXPECT_EQ(Execute("Update \"K\" Set Name = 'y' Where Code = 1"), 1);
}

TEST_F(DmlExecutionTest, DeleteRemovesTheMatchingRows) {
    EXPECT_EQ(Execute("Delete From \"C_CAT\" Where VolumeLabel = 'OLD'"), 2);
    EXPECT_EQ(TableRows("C_CAT"), (TRows{"2|NEW|20|NULL|NULL", "4|X|40|NULL|NULL"}));
    // Sizes 20 and 40 are left at this point, so one row goes here and the delete without a Where
    // finds just one more.
    EXPECT_EQ(Execute("Delete From \"C_CAT\" Where Size > 25"), 1);
    EXPECT_EQ(Execute("Delete From \"C_CAT\""), 1);
    EXPECT_TRUE(TableRows("C_CAT").empty());
}

TEST_F(DmlExecutionTest, TransactionStatementsUndoAndCountAScript) {
    // The first update touches all four rows, but ROLLBACK undoes them and they are not in the
    // expected count. Only the two OLD rows changed afterwards are.
    EXPECT_EQ(Execute("START TRANSACTION; Update \"C_CAT\" Set Size = 1; ROLLBACK; "
                      "Update \"C_CAT\" Set Size = 2 Where VolumeLabel = 'OLD'"),
              2);
    EXPECT_EQ(TableRows("C_CAT"),
              (TRows{"1|OLD|2|NULL|c1", "2|NEW|20|NULL|NULL", "3|OLD|2|NULL|NULL", "4|X|40|NULL|NULL"}));
    Execute("START TRANSACTION; Delete From \"C_CAT\"; ROLLBACK");
    EXPECT_EQ(TableRows("C_CAT").size(), 4u);
    EXPECT_EQ(ExecuteError("COMMIT"), "Transaction not in progress for database 'D:\\'");
    EXPECT_EQ(ExecuteError("START TRANSACTION; START TRANSACTION"),
              "Transaction already in progress for database 'D:\\'");
    // The failed second START TRANSACTION leaves the first one's transaction open. It has to be
    // ended here, or the START TRANSACTION of the next script would fail too.
    Execute("ROLLBACK");
    Execute("START TRANSACTION; Delete From \"C_CAT\" Where Id = 4; COMMIT");
    EXPECT_EQ(TableRows("C_CAT").size(), 3u);
    EXPECT_FALSE(Database->InTransaction);
    // A script gives a cursor only when its last statement is a SELECT.
    const struct {
        const char* Sql;
        bool Cursor;
    } scripts[] = {
        {"Update \"C_CAT\" Set Size = 5; Delete From \"C_CAT\" Where Id = 3; Select Size From \"C_CAT\"",
         true},
        {"Select Size From \"C_CAT\"; Update \"C_CAT\" Set Size = 6; Delete From \"C_CAT\" Where Id = 2",
         false},
    };
    // The scripts run in order on the same table, which holds rows 1 to 3 here. The first sets
    // each Size to 5 and deletes row 3, so its cursor reads 5 twice; the second sets Size to 6 and
    // deletes row 2, leaving row 1 alone for the check after the loop.
    for (const auto& script : scripts) {
        TQueryStatement statement(Database);
        statement.PrepareSQL(script.Sql);
        dbengine::TDataCursor* cursor = statement.ExecuteSQL();
        EXPECT_EQ(cursor != nullptr, script.Cursor) << script.Sql;
        if (cursor != nullptr) {
            EXPECT_EQ(ReadRows(*cursor), (TRows{"5", "5"}));
        }
    }
    EXPECT_EQ(TableRows("C_CAT"), (TRows{"1|OLD|6|NULL|c1"}));
}

TEST_F(DmlExecutionTest, CreateAndDropTable) {
    Execute("Create Table \"T\" (Code Integer, Name VarChar(10), Primary Key (Code))");
    // The counts of both inserts add up to 2. The rows go in as 2, 1 and are read back as 1, 2,
    // the order of the primary key.
    EXPECT_EQ(Execute("Insert Into \"T\" Values (2, 'b'); Insert Into \"T\" Values (1, 'a')"), 2);
    EXPECT_EQ(TableRows("T"), (TRows{"1|a", "2|b"}));
    // The text (none) stands for no error. The existing table is accepted even though its columns
    // differ from those listed here.
    EXPECT_EQ(ExecuteError("Create Table If Not Exists \"T\" (Code Integer)"), "(none)");
    EXPECT_NE(ExecuteError("Create Table \"T\" (Code Integer)").find("13060"), std::string::npos);
    EXPECT_EQ(ExecuteError("Create Table \"U\" (Code Integer, Primary Key (q))"),
              "Invalid field name 'q' specified for index ''");
    Execute("Create Table \"V\" (Code Integer)");  // the internal primary index
    EXPECT_EQ(Execute("Insert Into \"V\" Values (5)"), 1);
    Execute("Drop Table \"V\"");
    // The table is already gone, so IF EXISTS makes this a statement without effect, while the
    // plain DROP after it must raise an error.
    EXPECT_EQ(ExecuteError("Drop Table If Exists \"V\""), "(none)");
    EXPECT_NE(ExecuteError("Drop Table \"V\""), "(none)");
}

// The update changes the very column it searches by, which moves each row's entry within the label
// index. A walk that lost its place after such a move could skip rows or meet them twice, so the
// test uses thousands of rows and exact counts.
TEST_F(DmlExecutionTest, AnUpdateThroughTheLabelIndexChangesEveryMatchingRowOnce) {
    dbengine::TDataCursor c(Database);
    c.SetTableName("C_CAT");
    c.OpenCursor();
    Database->StartTransaction(false);
    for (int i = 5; i <= 5000; ++i)
        Insert(c, {std::to_string(i), i % 20 == 0 ? "OLD" : "L" + std::to_string(i % 97), "1"});
    Database->Commit(true, false, false);
    c.CloseCursor(false);
    TQueryStatement statement(Database);
    statement.PrepareSQL("Update \"C_CAT\" Set VolumeLabel=\"NEW\" Where (VolumeLabel=\"OLD\")");
    statement.ExecuteSQL();
    // Multiples of 20 from 20 to 5000 give 250 rows, and Ids 1 and 3 make 252. Row 2 was NEW from
    // the start, hence 253 in the count below.
    EXPECT_EQ(statement.RowsAffected, 252);
    EXPECT_EQ(Run("Select Count(*) From \"C_CAT\" Where VolumeLabel = 'NEW'"), TRows{"253"});
    EXPECT_EQ(Run("Select Count(*) From \"C_CAT\" Where VolumeLabel = 'OLD'"), TRows{"0"});
}

TEST_F(DmlExecutionTest, ADeleteByDateKeepsTheLaterRowsAndTheEmptyDates) {
    Execute("Create Table \"C_LOG\" (OpDate Date, Op VarChar(10))");
    Execute(
        "Insert Into \"C_LOG\" Values ('2003-01-04', 'a'); Insert Into \"C_LOG\" Values ('2003-01-05', 'b'); "
        "Insert Into \"C_LOG\" Values ('2003-01-06', 'c'); Insert Into \"C_LOG\" (Op) Values ('d'); "
        "Insert Into \"C_LOG\" Values ('2002-12-31', 'e')");
    // The double-quoted date is a value; a row without a date is not before it.
    EXPECT_EQ(Execute("Delete From \"C_LOG\" Where (OpDate <= \"2003-1-5\")"), 3);
    // The literal 2003-1-5 must be compared as a date. Compared as text, 2003-01-06 would sort
    // before it, because 0 comes before 1 in the month, and row c would be deleted as well.
    EXPECT_EQ(Run("Select Op From \"C_LOG\""), (TRows{"c", "d"}));
}

// K: Code keys 1..1000 and 11000, each record padded to 100 bytes.
class DmlIntervalTest : public SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        std::vector<std::vector<TCell>> rows;
        for (int i = 1; i <= 1000; ++i) rows.push_back({std::to_string(i), "pad"});
        // This key is what the tests collide with: adding 10000 to each Code succeeds for 1 to 999
        // and fails at 1000, the last row of the walk.
        rows.push_back({"11000", "pad"});
        MakeTable("K",
                  {Field(1, "Code", dbengine::fldInteger), Field(2, "Pad", dbengine::fldString, PadSize)},
                  Index("", {1}, true), {}, rows);
    }
    // Gives the record size of 100 bytes that the default commit interval is worked out from;
    // another value changes the 981 rows expected below.
    static constexpr uint8_t PadSize = 84;

    // The condition is pasted into the statement as it stands, and the count is read from the
    // single row that comes back.
    int32_t Count(const std::string& where) {
        return std::stoi(Run("Select Count(*) From \"K\" Where " + where).at(0));
    }
    // Nothing of an ended transaction is left: no table keeps a part in it (or its locks).
    void ExpectNoTableInTransaction() {
        for (const auto& table : Database->Tables) EXPECT_FALSE(table->InTransaction) << table->TableName;
    }
};

TEST_F(DmlIntervalTest, AFailingStatementKeepsWhatItsIntermediateCommitsWrote) {
    {
        dbengine::TDataCursor c(Database);
        c.SetTableName("K");
        c.OpenCursor();
        ASSERT_EQ(c.GetRecordSize(), 100);  // the computed interval is 2 * 16384 div 100 = 327
        c.CloseCursor(false);
    }
    struct TCase {
        const char* Interval;
        int32_t Kept;
    };
    // The 1000th row becomes 11000, a key violation: the rows before the last intermediate
    // commit stay changed, the others go back.
    const TCase cases[] = {{"", 981}, {" Commit Interval 0", 0}, {" Commit Interval 100", 900}};
    // The default interval of 327 commits last at row 3 * 327 = 981, so rows 982 to 999 go back.
    // Interval 0 makes no intermediate commit and keeps nothing; interval 100 commits last at row
    // 900.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Interval);
        const std::string message =
            ExecuteError(std::string("Update \"K\" Set Code = Code + 10000 Where Code <= 1000") + c.Interval);
        EXPECT_NE(message.find("9729"), std::string::npos) << message;
        EXPECT_FALSE(Database->InTransaction);
        // The upper bound leaves out the record 11000, which was there before the update.
        EXPECT_EQ(Count("Code > 10000 And Code < 11000"), c.Kept);
        EXPECT_EQ(Count("Code <= 1000"), 1000 - c.Kept);
        // The pending edit was cancelled: the record is free for the next statement.
        EXPECT_EQ(Execute("Update \"K\" Set Code = Code - 10000 Where Code > 10000 And Code < 11000"),
                  c.Kept);
    }
}

// Inside the user's transaction, the statement's intermediate commits write its rows without
// ending the transaction: the user's COMMIT or ROLLBACK still ends it, its rows after the last
// intermediate commit with it, and no table keeps a part in it afterwards.
TEST_F(DmlIntervalTest, IntermediateCommitsLeaveTheUsersTransactionOpen) {
    struct TCase {
        const char* End;
        int32_t Changed;
    };
    // Ten rows, committed every four: a ROLLBACK takes back the last two.
    const TCase cases[] = {{"COMMIT", 10}, {"ROLLBACK", 8}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.End);
        Execute("START TRANSACTION");
        // The intermediate commits fall after rows 4 and 8, so rows 9 and 10 are still pending
        // when the user's statement ends the transaction.
        EXPECT_EQ(Execute("Update \"K\" Set Pad = 'in' Where Code <= 10 Commit Interval 4"), 10);
        EXPECT_TRUE(Database->InTransaction);
        EXPECT_EQ(ExecuteError(c.End), "(none)");
        EXPECT_FALSE(Database->InTransaction);
        EXPECT_EQ(Count("Pad = 'in'"), c.Changed);
        ExpectNoTableInTransaction();
        // Resets the padding for the next round. The count is all 1001 records, since the update
        // has no Where.
        EXPECT_EQ(Execute("Update \"K\" Set Pad = 'pad'"), 1001);
    }
    // A statement that fails after intermediate commits leaves its later rows in the transaction
    // (the 1000th row becomes 11000, a key violation), which the user's COMMIT or ROLLBACK ends.
    const TCase failing[] = {{"COMMIT", 999}, {"ROLLBACK", 900}};
    // Rows 1 to 900 were written by the intermediate commits and stay either way. Rows 901 to 999
    // are still pending: COMMIT keeps them, making 999, and ROLLBACK drops them.
    for (const TCase& c : failing) {
        SCOPED_TRACE(c.End);
        Execute("START TRANSACTION");
        const std::string message =
            ExecuteError("Update \"K\" Set Code = Code + 10000 Where Code <= 1000 Commit Interval 100");
        EXPECT_NE(message.find("9729"), std::string::npos) << message;
        // Differs from the same failure outside a user's transaction, where the failing statement
        // leaves no transaction open.
        EXPECT_TRUE(Database->InTransaction);
        EXPECT_EQ(ExecuteError(c.End), "(none)");
        EXPECT_EQ(Count("Code > 10000 And Code < 11000"), c.Changed);
        EXPECT_EQ(Execute("Update \"K\" Set Code = Code - 10000 Where Code > 10000 And Code < 11000"),
                  c.Changed);
    }
    // An intermediate commit that fails (the disk full at the table's first write) leaves the
    // transaction to the user as well: the ROLLBACK takes its rows back.
    Execute("START TRANSACTION");
    {
        // Fails each write except those to paths ending in .JNL, so the error strikes when the
        // table's own files are written. The fault lasts only for this block, so the ROLLBACK
        // after it runs with working writes.
        platform::TScopedFileFault full(
            [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                return op == platform::TFileOperation::Write && !path.ends_with(".JNL")
                           ? platform::TFileFault{platform::ERROR_DISK_FULL, 0}
                           : platform::TFileFault{};
            });
        EXPECT_NE(ExecuteError("Update \"K\" Set Pad = 'in' Where Code <= 10 Commit Interval 4"), "(none)");
    }
    EXPECT_TRUE(Database->InTransaction);
    EXPECT_EQ(ExecuteError("ROLLBACK"), "(none)");
    EXPECT_EQ(Count("Pad = 'in'"), 0);
    ExpectNoTableInTransaction();
}

TEST_F(DmlIntervalTest, ProgressIsReportedAndAnAbortKeepsTheRowsDone) {
    struct TCase {
        const char* Sql;
        int32_t Rows;
        const char* Left;
    };
    // Both statements stop after 495 of 1001 rows: 495 / 1001 is 49.45 % and rounds to 49, 496 /
    // 1001 is 49.55 % and rounds to 50. The update therefore leaves 495 changed rows and the
    // delete leaves 506.
    const TCase cases[] = {
        {"Update \"K\" Set Pad = 'done'", 495, "Pad = 'done'"},
        {"Delete From \"K\"", 495, "Code > 0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        std::vector<int> reported;
        TQueryStatement statement(Database);
        // Stop at 50 %: row 496 of 1001 rounds to it and is not changed.
        statement.SetProgressCallback([&](TQueryStatement&, int percent, bool& stop) {
            reported.push_back(percent);
            // The 100 is excluded because it is the closing report, which is expected even after a
            // stop, as the checks on the last two values show.
            stop = percent >= 50 && percent < 100;
        });
        statement.PrepareSQL(c.Sql);
        statement.ExecuteSQL();
        EXPECT_EQ(statement.RowsAffected, c.Rows);
        // Must be an ASSERT: with fewer than two reports the unsigned size() - 2 below would wrap
        // round and index outside the vector.
        ASSERT_GE(reported.size(), 3u);
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        EXPECT_EQ(reported.back(), 100);
        EXPECT_EQ(reported[reported.size() - 2], 50);
        EXPECT_FALSE(Database->InTransaction);
        // The rows done are committed.
        EXPECT_EQ(Count(c.Left), c.Sql[0] == 'U' ? 495 : 1001 - 495);
    }
}

}  // namespace
}  // namespace dbsql
