#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbsql/testsupport/SqlTableTest.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbsql {
namespace {

using ConcurrentCreateTest = SqlTableTest;

// A second process opens and closes the table W over and over while this one creates and drops
// it: the reader often has the new table open the moment its files take their name. A CREATE
// TABLE that succeeds has made the table; one that fails has changed nothing (a table there
// before, which the reader kept from being dropped, is still there; none is left otherwise).
TEST_F(ConcurrentCreateTest, ACreationBesideAReaderMakesTheTableOrChangesNothing) {
    const std::filesystem::path done = Root / "done";
    platform::testsupport::TChildProcess reader([&] {
        int opened = 0;
        while (!std::filesystem::exists(done)) {
            try {
                dbengine::TDataCursor c(Database);
                c.SetTableName("W");
                c.OpenCursor();
                ++opened;
                c.CloseCursor(false);
            } catch (const dbengine::EDbEngineError&) {
            }
        }
        return opened > 0 ? 0 : 1;
    });
    ASSERT_TRUE(reader.Started());
    int made = 0;
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE("creation " + std::to_string(i));
        const bool before = Database->TableExists("W", false);
        const std::string message = ExecuteError("Create Table \"W\" (A Integer, B VarChar(10))");
        const bool after = Database->TableExists("W", false);
        if (message == "(none)") {
            ++made;
            EXPECT_FALSE(before);
            EXPECT_TRUE(after);
        } else {
            EXPECT_EQ(after, before) << message;
        }
        ExecuteError("Drop Table \"W\"");
    }
    std::filesystem::create_directory(done);
    EXPECT_EQ(reader.Wait(), 0) << "the reader never had the table";
    EXPECT_GT(made, 0);
    // The table made beside the reader is whole: it takes rows and gives them back.
    ExecuteError("Drop Table \"W\"");
    Execute("Create Table \"W\" (A Integer, B VarChar(10))");
    EXPECT_EQ(Execute("Insert Into \"W\" (A, B) Values (1, 'x')"), 1);
    EXPECT_EQ(TableRows("W"), (TRows{"1|x"}));
}

}  // namespace
}  // namespace dbsql
