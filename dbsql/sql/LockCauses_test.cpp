// Statements of two processes that meet each other's locks: a wait that can never end (two
// transactions updating two tables in opposite orders) ends one of them within seconds with the
// reason, and the other commits; an update that waits for another process reading its table
// past the retries says that the table is being read.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "dbengine/file/FileList.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/session/DataSession.h"
#include "dbsql/testsupport/SqlTableTest.h"
#include "framework/core/Seams.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbsql {
namespace {

using dbengine::testsupport::Field;
using dbengine::testsupport::Index;
using TCausePath = std::filesystem::path;

bool AwaitCauseFlag(const TCausePath& flag) {
    for (int i = 0; i < 60000; ++i) {
        if (std::filesystem::exists(flag)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class LockCausesTest : public SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        dbengine::SetLockWaitFolder("D:\\waits");
        for (const char* name : {"A", "B"})
            MakeTable(name, {Field(1, "K", dbengine::fldInteger), Field(2, "V", dbengine::fldInteger)},
                      Index("", {1}, true), {}, {{"1", "0"}, {"2", "0"}});
    }
    void TearDown() override {
        dbengine::SetLockWaitFolder({});
        SqlTableTest::TearDown();
    }

    // In a forked child: the database of a session of its own, as another process has.
    static dbengine::TDataDirectory* OwnDatabase() {
        dbengine::FreeEngineFileList();
        dbengine::CreateEngineFileList();
        auto* session = new dbengine::TDataSession(false);  // the child ends with _exit
        return session->OpenDataDirectory("D:\\", "D:\\", false);
    }

    // A transaction that updates `first`, makes `ready`, waits for `go`, then updates `second` and
    // commits; the error's message, "(none)" when it committed.
    std::string UpdateBothInOrder(const char* first, const char* second, int value, const TCausePath& ready,
                                  const TCausePath& go) {
        const std::string set = " Set V = " + std::to_string(value);
        ExecuteError("Start Transaction");
        const std::string firstError = ExecuteError(std::string("Update \"") + first + "\"" + set);
        if (firstError != "(none)") return firstError;
        std::filesystem::create_directory(ready);
        if (!AwaitCauseFlag(go)) return "no go";
        const std::string error = ExecuteError(std::string("Update \"") + second + "\"" + set + "; Commit");
        if (error != "(none)") ExecuteError("Rollback");
        return error;
    }
};

TEST_F(LockCausesTest, UpdatesInOppositeOrderEndOneWithTheReasonAndCommitTheOther) {
    framework::SetSleepHandler({});  // lock retries wait for real
    const TCausePath childReady = Root / "child-ready", parentReady = Root / "parent-ready";
    const TCausePath childError = Root / "child-error.txt";
    platform::testsupport::TChildProcess child([&] {
        Database = OwnDatabase();
        const std::string error = UpdateBothInOrder("B", "A", 222, childReady, parentReady);
        std::FILE* out = std::fopen(childError.c_str(), "w");
        if (out != nullptr) {
            std::fputs(error.c_str(), out);
            std::fclose(out);
        }
        return 0;
    });
    ASSERT_TRUE(child.Started());
    const auto began = std::chrono::steady_clock::now();
    const std::string parentError = UpdateBothInOrder("A", "B", 111, parentReady, childReady);
    ASSERT_EQ(child.Wait(), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::string childText;
    {
        std::ifstream in(childError);
        std::getline(in, childText);
    }
    const std::string ring = "Another process's transaction holds the table";
    const bool parentEnded = parentError.find(ring) != std::string::npos;
    const bool childEnded = childText.find(ring) != std::string::npos;
    ASSERT_TRUE((parentEnded && childText == "(none)") || (childEnded && parentError == "(none)"))
        << "parent: " << parentError << "\nchild: " << childText;
    EXPECT_LT(seconds, 10.0);
    const std::string winner = parentEnded ? "222" : "111";
    for (const char* table : {"A", "B"})
        EXPECT_EQ(TableRows(table), (TRows{"1|" + winner, "2|" + winner})) << table;
}

// Another process holds the table's statement read lock throughout: the update waits out its
// retries and then names the reason.
TEST_F(LockCausesTest, AnUpdateBehindAnotherProcesssReadSaysTheTableIsBeingRead) {
    const TCausePath holding = Root / "holding", done = Root / "done";
    platform::testsupport::TChildProcess reader([&] {
        Database = OwnDatabase();
        dbengine::TDataCursor c(Database);
        c.SetTableName("A");
        c.OpenCursor();
        c.LockTableForRead();
        std::filesystem::create_directory(holding);
        AwaitCauseFlag(done);
        return 0;
    });
    ASSERT_TRUE(reader.Started());
    ASSERT_TRUE(AwaitCauseFlag(holding));
    const std::string error = ExecuteError("Update \"A\" Set V = 5");
    std::filesystem::create_directory(done);
    EXPECT_EQ(reader.Wait(), 0);
    EXPECT_NE(error.find("Another process is reading the table 'A'"), std::string::npos) << error;
    EXPECT_EQ(TableRows("A"), (TRows{"1|0", "2|0"})) << "nothing changed";
}

}  // namespace
}  // namespace dbsql
