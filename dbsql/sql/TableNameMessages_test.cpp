// The messages of CREATE TABLE and SELECT ... INTO about the name they are given: a folder that
// is not there is the engine's missing-table error naming the table (its data file, as an open of
// it says), never a work file of the engine's; a name whose files would be longer than the disk
// takes is refused, saying so, and one byte shorter makes the table.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbsql/testsupport/SqlTableTest.h"

namespace dbsql {
namespace {

using dbengine::testsupport::Field;
using dbengine::testsupport::Index;

class TableNameMessageTest : public SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        MakeTable("T", {Field(1, "A", dbengine::fldInteger)}, Index("", {1}, true), {}, {{"1"}, {"2"}});
    }

    static std::string MessageOf(const std::function<void()>& run) {
        try {
            run();
        } catch (const dbengine::EDbEngineError& e) {
            return e.Message;
        }
        return "(none)";
    }
};

TEST_F(TableNameMessageTest, AMissingFolderNamesTheTable) {
    struct TCase {
        const char* Sql;
        const char* Message;
    };
    const TCase cases[] = {
        {"Create Table \"D:\\nowhere\\U\" (A Integer)",
         "Engine Error # 11010 Table 'D:\\nowhere\\U.DAT' does not exist"},
        {"Create Table \"nowhere\\U\" (A Integer)",
         "Engine Error # 11010 Table 'D:\\nowhere\\U.DAT' does not exist"},
        {"Select A Into \"D:\\nowhere\\V\" From \"T\"",
         "Engine Error # 11010 Table 'D:\\nowhere\\V.DAT' does not exist"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(MessageOf([&] { Execute(c.Sql); }), c.Message);
    }
    EXPECT_FALSE(std::filesystem::exists(Root / "nowhere"));
}

TEST_F(TableNameMessageTest, ANameTooLongForTheDiskSaysSo) {
    // 255 bytes on the disk with ".DAT" fit; one more does not. An accented letter takes two.
    const std::string fits[] = {std::string(251, 'a'), std::string(125, '\xE9') + "a"};
    const std::string longer[] = {std::string(252, 'a'), std::string(126, '\xE9')};
    for (const std::string& name : longer) {
        SCOPED_TRACE(name.size());
        for (const std::string& sql :
             {"Create Table \"" + name + "\" (A Integer)", "Select A Into \"" + name + "\" From \"T\""}) {
            // Said first: a message keeps 254 characters, and a name too long for them is shortened
            // in its middle with a mark, so that the message keeps its end.
            const std::string said =
                "Engine Error # 11949 SQL error - The table name is too long for the disk: '";
            const std::string message = MessageOf([&] { Execute(sql); });
            EXPECT_TRUE(message.starts_with(said + name.substr(0, 60))) << message;
            EXPECT_TRUE(message.ends_with(name.substr(name.size() - 60) + "'")) << message;
            EXPECT_EQ(message.find("...") != std::string::npos, name.size() > 200) << message;
            EXPECT_FALSE(Database->TableExists(name, false));
        }
    }
    for (const std::string& name : fits) {
        SCOPED_TRACE(name.size());
        EXPECT_EQ(MessageOf([&] { Execute("Create Table \"" + name + "\" (A Integer)"); }), "(none)");
        EXPECT_EQ(MessageOf([&] { Execute("Select A Into \"" + name + "\" From \"T\""); }), "(none)");
        EXPECT_EQ(TableRows(name), (TRows{"1", "2"}));
    }
}

}  // namespace
}  // namespace dbsql
