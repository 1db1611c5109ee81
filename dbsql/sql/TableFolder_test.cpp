#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "dbsql/testsupport/SqlTableTest.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/ReadOnlyFolder.h"

namespace dbsql {
namespace {

using dbengine::testsupport::Field;
using dbengine::testsupport::Index;

// The database folder D:\ holds T (A = 1, 2); its folder D:\sub holds another T (A = 10, 20, 30).
// The session's work folder is D:\work.
class TableFolderTest : public SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        std::filesystem::create_directory(Root / "sub");
        std::filesystem::create_directory(Root / "work");
        Session->SetPrivateDir("D:\\work");
        MakeTable("T", {Field(1, "A", dbengine::fldInteger)}, Index("", {1}, true), {}, {{"1"}, {"2"}});
        dbengine::TDataDirectory* home = Database;
        Database = Session->OpenDataDirectory("D:\\sub\\", "D:\\sub\\", false);
        MakeTable("T", {Field(1, "A", dbengine::fldInteger)}, Index("", {1}, true), {},
                  {{"10"}, {"20"}, {"30"}});
        Sub = Database;
        Database = home;
    }

    TRows SubRows(const std::string& table) {
        dbengine::TDataDirectory* home = Database;
        Database = Sub;
        TRows rows = TableRows(table);
        Database = home;
        return rows;
    }

    // The files of a native folder, sorted.
    std::vector<std::string> Files(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Root / folder))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    dbengine::TDataDirectory* Sub = nullptr;
};

TEST_F(TableFolderTest, EveryStatementKindWorksOnTheTableOfTheFolderItsNameGives) {
    const std::vector<std::string> home = Files(".");
    EXPECT_EQ(Run("Select A From \"D:\\sub\\T\" Order By A"), (TRows{"10", "20", "30"}));
    EXPECT_EQ(Run("Select A From \"D:/sub/T.DAT\" Where A > 15"), (TRows{"20", "30"}));
    // One table of each folder in one statement.
    EXPECT_EQ(Run("Select h.A, s.A From \"T\" h, \"D:\\sub\\T\" s Where s.A = h.A * 10"),
              (TRows{"1|10", "2|20"}));
    EXPECT_EQ(Run("Select A From \"D:\\sub\\T\" Where A In (Select A * 10 From \"T\")"), (TRows{"10", "20"}));
    EXPECT_EQ(Execute("Insert Into \"D:\\sub\\T\" (A) Values (40)"), 1);
    EXPECT_EQ(Execute("Insert Into \"D:\\sub\\T\" (A) Select A + 100 From \"T\""), 2);
    EXPECT_EQ(Execute("Update \"D:\\sub\\T\" Set A = A + 10 Where A > 100"), 2);
    EXPECT_EQ(Execute("Delete From \"D:\\sub\\T\" Where A = 10"), 1);
    EXPECT_EQ(SubRows("T"), (TRows{"20", "30", "40", "111", "112"}));

    Execute("Create Table \"D:\\sub\\U\" (A Integer, B VarChar(5))");
    Execute("Create Table If Not Exists \"D:\\sub\\U\" (Other Integer)");
    Execute("Insert Into \"D:\\sub\\U\" (A, B) Values (1, 'x')");
    Execute("Create Index ByB On \"D:\\sub\\U\" (B)");
    Execute("Alter Table \"D:\\sub\\U\" Add C Integer");
    EXPECT_EQ(SubRows("U"), (TRows{"1|x|NULL"}));
    Execute("Drop Index \"D:\\sub\\U\".ByB");
    Execute("Select A Into \"D:\\sub\\V\" From \"T\" Where A = 2");
    EXPECT_EQ(SubRows("V"), (TRows{"2"}));
    Execute("Drop Table \"D:\\sub\\U\"");
    Execute("Drop Table If Exists \"D:\\sub\\V\"");
    EXPECT_FALSE(Sub->TableExists("U", false));
    EXPECT_FALSE(Sub->TableExists("V", false));

    // The database's own table of that file name was never touched, nor anything beside it.
    EXPECT_EQ(TableRows("T"), (TRows{"1", "2"}));
    EXPECT_EQ(Files("."), home);
    EXPECT_EQ(Files("work"), std::vector<std::string>{}) << "result tables go with their statements";
}

TEST_F(TableFolderTest, AnInsertOfATableIntoItselfUnderAnotherSpellingReadsTheRowsBeforeIt) {
    // The folder written out, and in other spellings: still the one table.
    EXPECT_EQ(Execute("Insert Into \"D:\\T\" (A) Select A + 10 From \"T\""), 2);
    EXPECT_EQ(Execute("Insert Into \"T\" (A) Select A + 100 From \"d:\\sub\\..\\T.dat\""), 4);
    EXPECT_EQ(Execute("Insert Into \"D:\\sub\\T\" (A) Select A + 1 From \"D:/sub/T\""), 3);
    EXPECT_EQ(TableRows("T").size(), 8u);
    EXPECT_EQ(SubRows("T"), (TRows{"10", "11", "20", "21", "30", "31"}));
}

TEST_F(TableFolderTest, AFolderThatDoesNotExistIsTheEnginesErrorForEveryStatementKind) {
    const std::vector<std::string> home = Files(".");
    const char* statements[] = {
        "Select A From \"D:\\nowhere\\T\"",
        "Select A From \"nowhere\\T\"",
        "Select h.A From \"T\" h, \"D:\\nowhere\\T\" s Where s.A = h.A",
        "Insert Into \"D:\\nowhere\\T\" (A) Values (3)",
        "Update \"D:\\nowhere\\T\" Set A = 3",
        "Delete From \"D:\\nowhere\\T\"",
        "Create Table \"D:\\nowhere\\T\" (A Integer)",
        "Create Table If Not Exists \"D:\\nowhere\\U\" (A Integer)",
        "Create Index ByA On \"D:\\nowhere\\T\" (A)",
        "Alter Table \"D:\\nowhere\\T\" Add B Integer",
        "Drop Index \"D:\\nowhere\\T\".ByA",
        "Drop Table \"D:\\nowhere\\T\"",
        "Select A Into \"D:\\nowhere\\V\" From \"T\"",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        const std::string message = ExecuteError(sql);
        EXPECT_NE(message, "(none)");
        EXPECT_NE(message.find("nowhere"), std::string::npos) << message;
    }
    EXPECT_EQ(Execute("Drop Table If Exists \"D:\\nowhere\\T\""), 0);
    EXPECT_EQ(TableRows("T"), (TRows{"1", "2"}));
    EXPECT_EQ(Files("."), home);
    EXPECT_FALSE(std::filesystem::exists(Root / "nowhere"));
}

// A blank at either end of a table name is part of the name: the existence check, the files and
// every statement take the same table.
TEST_F(TableFolderTest, ABlankAtEitherEndOfATableNameIsPartOfTheName) {
    for (const std::string name : {" t", "t ", " t "}) {
        const std::string quoted = "\"" + name + "\"";
        SCOPED_TRACE(quoted);
        Execute("Create Table " + quoted + " (A Integer)");
        EXPECT_EQ(Execute("Insert Into " + quoted + " (A) Values (7)"), 1);
        EXPECT_TRUE(Database->TableExists(name, false));
        EXPECT_TRUE(std::filesystem::exists(Root / (name + ".DAT")));
        // A second creation is refused and leaves the rows; IF NOT EXISTS does nothing.
        EXPECT_NE(ExecuteError("Create Table " + quoted + " (B Integer)").find("13060"), std::string::npos);
        Execute("Create Table If Not Exists " + quoted + " (B Integer)");
        EXPECT_EQ(Run("Select A From " + quoted), (TRows{"7"}));
        EXPECT_EQ(TableRows(name), (TRows{"7"}));
    }
    // Three tables beside the one without blanks, which none of them touched.
    EXPECT_EQ(TableRows("T"), (TRows{"1", "2"}));
    EXPECT_FALSE(Database->TableExists("t.DAT ", false));
    for (const std::string name : {" t", "t ", " t "}) {
        const std::string quoted = "\"" + name + "\"";
        SCOPED_TRACE(quoted);
        EXPECT_EQ(Execute("Drop Table If Exists " + quoted), 0);
        EXPECT_FALSE(Database->TableExists(name, false));
        EXPECT_FALSE(std::filesystem::exists(Root / (name + ".DAT")));
        EXPECT_NE(ExecuteError("Select A From " + quoted).find("11010"), std::string::npos);
    }
    EXPECT_EQ(TableRows("T"), (TRows{"1", "2"}));
}

// A database folder D:\db that the user may read but not change, and the session's work folder.
class ResultTablePlaceTest : public TableFolderTest {
protected:
    void SetUp() override {
        TableFolderTest::SetUp();
        std::filesystem::create_directory(Root / "db");
        Db = Session->OpenDataDirectory("D:\\db\\", "D:\\db\\", false);
        Home = Database;
        Database = Db;
        std::vector<std::vector<TCell>> rows;
        for (int i = 1; i <= 30; ++i) rows.push_back({std::to_string(i), "n" + std::to_string(i % 4)});
        MakeTable("T", {Field(1, "A", dbengine::fldInteger), Field(2, "B", dbengine::fldString, 10)},
                  Index("", {1}, true), {}, rows);
        MakeTable("U", {Field(1, "A", dbengine::fldInteger)}, Index("", {1}, true), {}, {{"2"}, {"3"}});
        // N's rows hold memos, whose bytes have no bound: a result of them is a table on the disk.
        std::vector<std::vector<TCell>> notes;
        for (int i = 1; i <= 30; ++i)
            notes.push_back({std::to_string(i), "n" + std::to_string(i % 4), "m" + std::to_string(i)});
        MakeTable("N",
                  {Field(1, "A", dbengine::fldInteger), Field(2, "B", dbengine::fldString, 10),
                   Field(3, "M", dbengine::fldBlob, 0, dbengine::fldstMemo)},
                  Index("", {1}, true), {}, notes);
        Database = Home;
    }

    // Runs the statement in the database D:\db.
    TRows RunInDb(const std::string& sql) {
        Database = Db;
        TRows rows;
        try {
            rows = Run(sql);
        } catch (...) {
            Database = Home;
            throw;
        }
        Database = Home;
        return rows;
    }

    dbengine::TDataDirectory* Db = nullptr;
    dbengine::TDataDirectory* Home = nullptr;
};

TEST_F(ResultTablePlaceTest, SelectsOverAFolderTheUserCannotWriteReadAsAnyOther) {
    const struct {
        const char* Sql;
        TRows Rows;
    } cases[] = {
        {"Select A From \"T\" Where A < 3", {"1", "2"}},
        {"Select A, B From \"T\" Order By B, A Desc", {}},
        {"Select B, Count(*) From \"T\" Group By B", {"n0|7", "n1|8", "n2|8", "n3|7"}},
        {"Select t.A, u.A From \"T\" t, \"U\" u Where t.A = u.A", {"2|2", "3|3"}},
        {"Select A From \"T\" Where A In (Select A + 1 From \"U\")", {"3", "4"}},
        {"Select A From \"U\" Union Select A From \"T\" Where A = 1", {"1", "2", "3"}},
        {"Select Distinct B From \"T\"", {"n0", "n1", "n2", "n3"}},
    };
    const std::vector<std::string> before = Files("db");
    {
        platform::testsupport::TReadOnlyFolder readOnly((Root / "db"));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Sql);
            TRows rows;
            EXPECT_NO_THROW(rows = RunInDb(c.Sql));
            if (!c.Rows.empty())
                EXPECT_EQ(rows, c.Rows);
            else
                EXPECT_EQ(rows.size(), 30u);
        }
        // A table in memory beside the read-only folder.
        Database = Db;
        Execute("Select A Into Memory \"M\" From \"T\" Where A > 28");
        Database = Home;
        EXPECT_EQ(RunInDb("Select A From Memory \"M\" Order By A Desc"), (TRows{"30", "29"}));
    }
    EXPECT_EQ(Files("db"), before);
    EXPECT_EQ(Files("work"), std::vector<std::string>{});
}

TEST_F(ResultTablePlaceTest, AResultTableLivesInTheWorkFolderUnderANameOfThisProcessAlone) {
    const std::string own = "SQL" + std::to_string(platform::GetCurrentProcessId()) + "_";
    const std::vector<std::string> db = Files("db");
    Database = Db;
    TQueryStatement statement(Database);
    statement.PrepareSQL("Select A, B, M From \"N\" Where A > 27 Order By B");
    ASSERT_NE(statement.ExecuteSQL(), nullptr);
    Database = Home;
    const std::string name = statement.MasterQuery->ResultTableName;
    EXPECT_EQ(name.rfind(own, 0), 0u) << name;
    EXPECT_TRUE(std::filesystem::exists(Root / ("work/" + name + ".DAT"))) << name;
    EXPECT_EQ(Files("db"), db);
}

// A result that its source tables cannot make large is kept in memory: nothing is made on the
// disk for it, and it reads as any other. One whose source tables could give it more rows than
// memory keeps is a table in the work folder, however few rows it ends with.
TEST_F(ResultTablePlaceTest, AResultOfFewRowsIsKeptInMemoryAndOneThatCouldGrowLargeIsOnTheDisk) {
    const struct {
        const char* Sql;
        TRows Rows;
        bool OnDisk;
    } cases[] = {
        {"Select A, B From \"T\" Where A > 27 Order By B", {"28|n0", "29|n1", "30|n2"}, false},
        {"Select B, Count(*) From \"T\" Group By B", {"n0|7", "n1|8", "n2|8", "n3|7"}, false},
        {"Select t.A, u.A From \"T\" t, \"U\" u Where t.A = u.A", {"2|2", "3|3"}, false},
        // Every pairing of four tables of 30 rows: more rows than memory keeps.
        {"Select t.A, u.A, v.A, w.A From \"T\" t, \"T\" u, \"T\" v, \"T\" w "
         "Where t.A = 1 And u.A = 2 And v.A = 3 And w.A = 4",
         {"1|2|3|4"},
         true},
        {"Select A, M From \"N\" Where A = 7", {"7|m7"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        Database = Db;
        TQueryStatement statement(Database);
        statement.PrepareSQL(c.Sql);
        dbengine::TDataCursor* result = statement.ExecuteSQL();
        Database = Home;
        ASSERT_NE(result, nullptr);
        const std::string name = statement.MasterQuery->ResultTableName;
        EXPECT_EQ(std::filesystem::exists(Root / ("work/" + name + ".DAT")), c.OnDisk) << name;
        if (!c.OnDisk) {
            EXPECT_EQ(Files("work"), std::vector<std::string>{});
        }
        EXPECT_EQ(RunInDb(c.Sql), c.Rows);
    }
    EXPECT_EQ(Files("work"), std::vector<std::string>{});
}

TEST_F(ResultTablePlaceTest, AWorkFolderRemovedWhileTheProgramRunsIsMadeAgain) {
    std::filesystem::remove_all(Root / "work");
    EXPECT_EQ(RunInDb("Select A, B, M From \"N\" Where A > 28 Order By B"), (TRows{"29|n1|m29", "30|n2|m30"}));
    EXPECT_TRUE(std::filesystem::is_directory(Root / "work"));
    EXPECT_EQ(Files("work"), std::vector<std::string>{});
}

// A SELECT killed at each change of its result table's files leaves nothing in the database
// folder; what it left in the work folder is deleted by the next process that makes a result
// table there, while the tables of a process still running stay.
TEST_F(ResultTablePlaceTest, AKilledSelectLeavesNothingAndTheNextProcessClearsItsWork) {
    const std::vector<std::string> db = Files("db");
    // A result table of this process, still open, which no sweep may take.
    Database = Db;
    TQueryStatement mine(Database);
    mine.PrepareSQL("Select A, B, M From \"N\" Where A = 5 Order By B");
    ASSERT_NE(mine.ExecuteSQL(), nullptr);
    Database = Home;
    // A file of the user's that only looks like a result table's stays too.
    std::filesystem::create_directory(Root / "work");
    { std::ofstream(Root / "work/SQL4000001_1.TXT") << "mine"; }
    const std::vector<std::string> kept = Files("work");
    ASSERT_GE(kept.size(), 3u);
    bool wentThrough = false;
    int kills = 0;
    for (int n = 1; n <= 400 && !wentThrough; ++n) {
        SCOPED_TRACE("killed at file operation " + std::to_string(n) + " of the result table");
        const int status = platform::testsupport::RunInChildProcess([&] {
            const std::string own = "/SQL" + std::to_string(getpid()) + "_";
            int operations = 0;
            platform::SetFileFaultHook(
                [&](platform::TFileOperation, const std::string& path, int64_t, uint32_t) {
                    if (path.find(own) != std::string::npos && ++operations == n) kill(getpid(), SIGKILL);
                    return platform::TFileFault{};
                });
            try {
                Database = Db;
                TRows rows = Run("Select A, B, M From \"N\" Where A > 2 Order By B, A");
                return rows.size() == 28u ? 0 : 2;
            } catch (...) {
                return 1;
            }
        });
        ASSERT_TRUE(status == -1 || status == 0) << status;
        wentThrough = status == 0;
        if (!wentThrough) ++kills;
        EXPECT_EQ(Files("db"), db);
        // A process of its own comes next: it sweeps the killed one's files away.
        EXPECT_EQ(platform::testsupport::RunInChildProcess([&] {
                      Database = Db;
                      return Run("Select A, M From \"N\" Where A > 29").size() == 1u ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(Files("work"), kept);
    }
    EXPECT_TRUE(wentThrough);
    EXPECT_GT(kills, 5);
}

}  // namespace
}  // namespace dbsql
