#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/index/IndexFormat.h"
#include "dbsql/testsupport/SqlTableTest.h"
#include "platform/testsupport/ReadOnlyFolder.h"

namespace dbsql {
namespace {

using dbengine::testsupport::Field;
using dbengine::testsupport::Index;

class DefinitionExecutionTest : public SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        MakeTable("T",
                  {Field(1, "A", dbengine::fldInteger), Field(2, "B", dbengine::fldString, 10),
                   Field(3, "C", dbengine::fldInteger)},
                  Index("", {1}, true), {Index("ByB", {2})},
                  {{"1", "b", "30"}, {"2", "c", "10"}, {"3", "a", "20"}});
    }

    // The table's column names, and its indexes as "name:field numbers" (the primary one first,
    // "(internal)" for the engine's own order, then the full-text index when there is one).
    std::string Shape(const std::string& table) {
        dbengine::TDataCursor c(Database);
        c.SetTableName(table);
        c.OpenCursor();
        std::string shape;
        for (const std::string& name : Names(c)) shape += name + " ";
        auto index = [&](uint8_t no) {
            const dbengine::TIndexDescriptor d = c.GetIndexDesc(no);
            std::string text = d.Name + ":";
            for (int i = 0; i < d.FieldCount; ++i)
                text += (i == 0 ? "" : ",") + std::to_string(d.FieldNumbers[i]) +
                        (d.FieldDescending[i] ? "d" : "");
            return text;
        };
        shape += "|";
        shape += c.HasInternalPrimaryIndex() ? " (internal)" : " " + index(dbengine::PrimaryIndex);
        for (uint8_t i = 1; i <= c.GetSecondaryIndexCount(); ++i) shape += " " + index(i);
        if (c.GetIndexDesc(dbengine::SysTextIndex).FieldCount > 0)
            shape += " text " + index(dbengine::SysTextIndex);
        c.CloseCursor(false);
        return shape;
    }
};

TEST_F(DefinitionExecutionTest, AlterTableAddsRedefinesAndDropsColumns) {
    // The added column takes a number above every existing one, so it continues no old column:
    // its values are empty while the others keep theirs.
    Execute("Alter Table \"T\" Add x Integer At 1");
    EXPECT_EQ(Shape("T"), "x A B C | :2 ByB:3");
    EXPECT_EQ(TableRows("T"), (TRows{"NULL|1|b|30", "NULL|2|c|10", "NULL|3|a|20"}));

    // Renamed and widened, moved to the end, and a column dropped, in one statement.
    Execute("Alter Table \"T\" Redefine B Label VarChar(20)");
    Execute("Alter Table \"T\" Redefine Label At 9, Drop C, Redefine x Default 7");
    EXPECT_EQ(Shape("T"), "x A Label | :2 ByB:3");
    // The new default fills the empty values of the column.
    EXPECT_EQ(TableRows("T"), (TRows{"7|1|b", "7|2|c", "7|3|a"}));
    EXPECT_EQ(Execute("Insert Into \"T\" (A, Label) Values (4, 'a label of 20 chars')"), 1);
    EXPECT_EQ(TableRows("T").back(), "7|4|a label of 20 chars");

    // A place past the end appends the added column.
    Execute("Alter Table \"T\" Add y VarChar(5) At 40");
    EXPECT_EQ(Shape("T"), "x A Label y | :2 ByB:3");
}

TEST_F(DefinitionExecutionTest, AlterTableRefusesUnknownColumnsAndASecondPrimaryKey) {
    struct TCase {
        const char* Sql;
        const char* Message;
    };
    const TCase cases[] = {
        {"Alter Table \"T\" Redefine y Integer", "Column y not found"},
        {"Alter Table \"T\" Drop y", "Column y not found"},
        {"Alter Table \"T\" Add Primary Key (B)", "Cannot REDEFINE the primary key using the ADD keyword"},
        {"Alter Table \"T\" Redefine Primary Key (q)", "Invalid field name 'q' specified for index ''"},
        {"Alter Table \"T\" Text Index (q)", "Invalid field name 'q' specified for text index"},
        // A column the statement drops is no longer there for the key.
        {"Alter Table \"T\" Drop B, Redefine Primary Key (B)",
         "Invalid field name 'B' specified for index ''"},
    };
    for (const TCase& c : cases) EXPECT_EQ(ExecuteError(c.Sql), c.Message) << c.Sql;
    // Nothing was changed, and no cursor was left open: the table can be altered exclusively.
    EXPECT_EQ(Shape("T"), "A B C | :1 ByB:2");
    Execute("Alter Table \"T\" Drop C");
    EXPECT_EQ(TableRows("T"), (TRows{"1|b", "2|c", "3|a"}));
}

TEST_F(DefinitionExecutionTest, AlterTableReplacesThePrimaryKey) {
    // DROP before ADD in one statement; the key's direction reaches every key field.
    Execute("Alter Table \"T\" Drop Primary Key, Add Desc Primary Key (C)");
    EXPECT_EQ(Shape("T"), "A B C | :3d ByB:2");
    EXPECT_EQ(TableRows("T"), (TRows{"1|b|30", "3|a|20", "2|c|10"}));
    Execute("Alter Table \"T\" Redefine Primary Key (B, A)");
    EXPECT_EQ(TableRows("T"), (TRows{"3|a|20", "1|b|30", "2|c|10"}));
    Execute("Alter Table \"T\" Drop Primary Key");
    EXPECT_EQ(Shape("T"), "A B C | (internal) ByB:2");
    // On the engine's own order ADD is allowed.
    Execute("Alter Table \"T\" Add Primary Key (A)");
    EXPECT_EQ(Shape("T"), "A B C | :1 ByB:2");
    EXPECT_EQ(TableRows("T"), (TRows{"1|b|30", "2|c|10", "3|a|20"}));
}

TEST_F(DefinitionExecutionTest, AlterTableKeepsTableOptionsItDoesNotGive) {
    Execute(
        "Create Table \"O\" (A Integer, Body Memo, Text Index (Body) Stop Words 'the' "
        "Description 'kept' User Major Version 3)");
    Execute("Alter Table \"O\" Add N Integer User Minor Version 4");
    dbengine::TDataCursor c(Database);
    c.SetTableName("O");
    c.OpenCursor();
    EXPECT_EQ(c.GetTableDescription(), "kept");
    EXPECT_EQ(c.GetUserMajorVersion(), 3);
    EXPECT_EQ(c.GetUserMinorVersion(), 4);
    ASSERT_EQ(c.GetStopWords().Count(), 1);
    EXPECT_EQ(c.GetStopWords().Get(0), "the");
    c.CloseCursor(false);
    EXPECT_EQ(Shape("O"), "A Body N | (internal) text Sys Text:2");
}

TEST_F(DefinitionExecutionTest, TextIndexWithStopWordsIsBuilt) {
    Execute(
        "Create Table \"D\" (Id Integer, Body Memo, Primary Key (Id) Text Index (Body) "
        "Stop Words 'the and')");
    EXPECT_EQ(Shape("D"), "Id Body | :1 text Sys Text:2");
    {
        dbengine::TDataCursor c(Database);
        c.SetTableName("D");
        c.OpenCursor();
        ASSERT_EQ(c.GetStopWords().Count(), 2);
        EXPECT_EQ(c.GetStopWords().Get(0), "and");
        c.CloseCursor(false);
    }
    Execute(
        "Insert Into \"D\" Values (1, 'the engine and the table'); "
        "Insert Into \"D\" Values (2, 'a table of words')");
    EXPECT_EQ(Run("Select Id From \"D\" Where TextSearch('table' In Body)"), (TRows{"1", "2"}));
    // A stop word is no word of the index: searching for it alone matches every row, also the
    // one without it.
    EXPECT_EQ(Run("Select Id From \"D\" Where TextSearch('the' In Body)"), (TRows{"1", "2"}));
    EXPECT_EQ(Run("Select Id From \"D\" Where TextSearch('words' In Body)"), (TRows{"2"}));
    EXPECT_EQ(Run("Select Id From \"D\" Where TextSearch('engine' In Body)"), (TRows{"1"}));
}

TEST_F(DefinitionExecutionTest, CreateAndDropIndex) {
    Execute("Create Unique NoCase Index ByC On \"T\" (C) Compress Full");
    EXPECT_EQ(Shape("T"), "A B C | :1 ByB:2 ByC:3");
    EXPECT_EQ(ExecuteError("Create Index If Not Exists ByC On \"T\" (B)"), "(none)");
    EXPECT_NE(ExecuteError("Create Index ByC On \"T\" (B)"), "(none)");
    EXPECT_EQ(ExecuteError("Create Index ByQ On \"T\" (q)"),
              "Invalid field name 'q' specified for index 'ByQ'");
    // A unique index over repeated values is the engine's key violation, and adds nothing.
    Execute("Update \"T\" Set B = 'a'");
    EXPECT_NE(ExecuteError("Create Unique Index ByB2 On \"T\" (B)").find("9729"), std::string::npos);
    EXPECT_EQ(Shape("T"), "A B C | :1 ByB:2 ByC:3");
    // The new index orders a SELECT.
    EXPECT_EQ(Run("Select C From \"T\" Order By C"), (TRows{"10", "20", "30"}));

    Execute("Drop Index \"T\".ByB");
    EXPECT_EQ(Shape("T"), "A B C | :1 ByC:3");
    EXPECT_EQ(ExecuteError("Drop Index If Exists \"T\".ByB"), "(none)");
    EXPECT_NE(ExecuteError("Drop Index \"T\".ByB").find("10022"), std::string::npos);
    // The primary key gives way to the engine's own order; the records stay.
    Execute("Drop Index \"T\".Primary");
    EXPECT_EQ(Shape("T"), "A B C | (internal) ByC:3");
    EXPECT_EQ(TableRows("T").size(), 3u);
    EXPECT_EQ(ExecuteError("Drop Index If Exists \"T\".PRIMARY"), "(none)");
    EXPECT_NE(ExecuteError("Drop Index \"T\".PRIMARY").find("10022"), std::string::npos);
}

TEST_F(DefinitionExecutionTest, AnIndexOfMoreThanSixteenKeyColumnsIsRefused) {
    std::string create = "Create Table \"Wide\" (";
    std::string columns;
    for (int i = 1; i <= 17; ++i) {
        create += (i == 1 ? "" : ", ") + std::string("F") + std::to_string(i) + " Integer";
        columns += (i == 1 ? "" : ", ") + std::string("F") + std::to_string(i);
    }
    Execute(create + ")");
    const std::string sixteen = columns.substr(0, columns.rfind(','));
    EXPECT_EQ(ExecuteError("Create Index By16 On \"Wide\" (" + sixteen + ")"), "(none)");
    const std::string refused = ExecuteError("Create Index By17 On \"Wide\" (" + columns + ")");
    EXPECT_NE(refused.find("9487"), std::string::npos) << refused;
    EXPECT_NE(refused.find("Wide"), std::string::npos) << refused;
    EXPECT_EQ(Shape("Wide").substr(Shape("Wide").find('|')),
              "| (internal) By16:1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
    // A primary key of as many columns is refused alike, and no table is made.
    std::string wider = create;
    wider.replace(wider.find("Wide"), 4, "Wider");
    EXPECT_NE(ExecuteError(wider + ", Primary Key (" + columns + "))").find("9487"), std::string::npos);
    EXPECT_FALSE(Database->TableExists("Wider", false));
    EXPECT_NE(ExecuteError("Alter Table \"Wide\" Add Primary Key (" + columns + ")").find("9487"),
              std::string::npos);
}

TEST_F(DefinitionExecutionTest, DefinitionStatementsNeedTheTableToThemselves) {
    dbengine::TDataCursor other(Database);
    other.SetTableName("T");
    other.OpenCursor();
    for (const char* sql :
         {"Create Index ByC On \"T\" (C)", "Drop Index \"T\".ByB", "Alter Table \"T\" Drop C"}) {
        const std::string message = ExecuteError(sql);
        EXPECT_NE(message, "(none)") << sql;
        EXPECT_NE(message.find("11013"), std::string::npos) << sql << ": " << message;
    }
    other.CloseCursor(false);
    EXPECT_EQ(Shape("T"), "A B C | :1 ByB:2");
}

// Names that name no table file: empty or blank, only an extension, only a drive or a folder.
// Statements that make a table refuse them with the engine's error and write nothing; statements
// that read or change a table find none there, not even beside files named only ".DAT" and
// ".IDX", and leave those files alone.
TEST_F(DefinitionExecutionTest, NamesOfNoTableAreRefusedAndNothingIsWritten) {
    const char* names[] = {"", "   ", ".DAT", ".dat", ".IDX", "D:", "D:\\", "\\"};
    auto folder = [this] {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(Root.Path()))
            files.push_back(entry.path().filename().string() + " " + std::to_string(entry.file_size()));
        std::sort(files.begin(), files.end());
        return files;
    };
    auto expectRefused = [&](const std::string& sql, const char* code) {
        const std::string message = ExecuteError(sql);
        EXPECT_NE(message.find(code), std::string::npos) << sql << ": " << message;
    };
    for (int round = 0; round < 2; ++round) {
        const std::vector<std::string> before = folder();
        for (const char* name : names) {
            const std::string table = std::string("\"") + name + "\"";
            SCOPED_TRACE(table);
            if (round == 0) {
                expectRefused("Create Table " + table + " (A Integer)", "11013");
                expectRefused("Create Table If Not Exists " + table + " (A Integer)", "11013");
            }
            EXPECT_FALSE(Database->TableExists(name, false));
            expectRefused("Select * From " + table, "11010");
            expectRefused("Insert Into " + table + " (A) Values (1)", "11010");
            expectRefused("Create Index ByA On " + table + " (A)", "11010");
            expectRefused("Alter Table " + table + " Drop A", "11010");
            expectRefused("Drop Table " + table, "11010");
            EXPECT_EQ(Execute("Drop Table If Exists " + table), 0);
            EXPECT_EQ(folder(), before);
        }
        // Files named only by their extensions, as a table named ".DAT" would have had.
        if (round == 0) {
            std::filesystem::copy_file(Root / "T.DAT", Root / ".DAT");
            std::filesystem::copy_file(Root / "T.IDX", Root / ".IDX");
        }
    }
    EXPECT_EQ(TableRows("T").size(), 3u);
}

}  // namespace
}  // namespace dbsql

namespace dbsql {
namespace {

// A name the disk can hold makes a table whatever the engine's work files beside it are called:
// the files made aside at creation, a rebuild's new files and its backups. 251 characters and
// ".DAT" fill the 255 bytes a name may take on the disk; so do 125 accented letters, each two
// bytes there.
TEST_F(DefinitionExecutionTest, TablesOfNamesAsLongAsTheDiskHoldsAreMadeAndRebuilt) {
    const std::string names[] = {std::string(251, 'L'), std::string(125, '\xE9') + "x"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const std::string table = "\"" + name + "\"";
        Execute("Create Table " + table + " (A Integer, B VarChar(10), Body Memo, Primary Key (A))");
        EXPECT_EQ(Execute("Insert Into " + table + " Select A, B, B From \"T\""), 3);
        Execute("Create Index ByB On " + table + " (B)");
        Execute("Alter Table " + table + " Add C Integer");
        EXPECT_EQ(TableRows(name), (TRows{"1|b|b|NULL", "2|c|c|NULL", "3|a|a|NULL"}));
        Execute("Drop Table " + table);
        EXPECT_FALSE(Database->TableExists(name, false));
        Execute("Select * Into " + table + " From \"T\"");
        EXPECT_EQ(TableRows(name).size(), 3u);
        Execute("Drop Table " + table);
    }
    // Only T's files and the backups ALTER TABLE keeps stay.
    for (const auto& entry : std::filesystem::directory_iterator(Root.Path())) {
        const std::string file = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        EXPECT_TRUE(file.rfind("T.", 0) == 0 || extension == ".DBK" || extension == ".IBK" ||
                    extension == ".BBK")
            << file;
    }
}

// An index or BLOB file left without its data file (by a deletion killed on the way) is no table:
// DROP TABLE says so and takes the files; DROP TABLE IF EXISTS takes them quietly; CREATE TABLE
// makes the new table without them (a table without BLOB fields has no BLOB file).
TEST_F(DefinitionExecutionTest, DroppingOrCreatingATableThatIsGoneTakesWhatItLeft) {
    const std::vector<std::vector<std::string>> leftovers = {{"T.IDX"}, {"T.BLB"}, {"T.IDX", "T.BLB"}};
    for (const char* sql :
         {"Drop Table \"G\"", "Drop Table If Exists \"G\"", "Create Table \"G\" (A Integer)"})
        for (const std::vector<std::string>& files : leftovers) {
            SCOPED_TRACE(sql + (" " + files.front()));
            for (const std::string& file : files) std::ofstream(Root / ("G" + file.substr(1))) << "left";
            const std::string message = ExecuteError(sql);
            if (std::string(sql).find("Drop Table \"") != std::string::npos)
                EXPECT_NE(message.find("11010"), std::string::npos) << message;
            else
                EXPECT_EQ(message, "(none)");
            const bool created = std::string(sql).find("Create") != std::string::npos;
            EXPECT_EQ(std::filesystem::exists(Root / "G.DAT"), created);
            EXPECT_EQ(std::filesystem::exists(Root / "G.IDX"), created);
            for (const char* extension : {".BLB", ".JNL"})
                EXPECT_FALSE(std::filesystem::exists(Root / (std::string("G") + extension))) << extension;
            if (created) {
                EXPECT_TRUE(TableRows("G").empty());
                Execute("Drop Table \"G\"");
            }
        }
    EXPECT_EQ(TableRows("T").size(), 3u);
}

// In a folder that can only be read, statements that make or rebuild a table say that the table
// cannot be written, naming it; none speaks of a work file of the engine.
TEST_F(DefinitionExecutionTest, StatementsThatWriteInAReadOnlyFolderNameTheTable) {
    platform::testsupport::TReadOnlyFolder readOnly(Root.Path());
    struct TCase {
        const char* Sql;
        const char* Table;
    };
    const TCase cases[] = {
        {"Create Table \"N\" (A Integer)", "N"},
        {"Alter Table \"T\" Add N Integer", "T"},
        {"Select * Into \"N\" From \"T\"", "N"},
    };
    for (const TCase& c : cases) {
        const std::string message = ExecuteError(c.Sql);
        EXPECT_NE(message.find("11013"), std::string::npos) << c.Sql << ": " << message;
        EXPECT_NE(message.find(std::string("D:\\") + c.Table), std::string::npos) << c.Sql << ": " << message;
        EXPECT_EQ(message.find(".JNL"), std::string::npos) << c.Sql << ": " << message;
        EXPECT_EQ(message.find(".NEW"), std::string::npos) << c.Sql << ": " << message;
    }
    EXPECT_EQ(TableRows("T").size(), 3u);
}

}  // namespace
}  // namespace dbsql
