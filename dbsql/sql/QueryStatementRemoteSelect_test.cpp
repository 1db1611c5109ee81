// Statements over a remote session against a server that runs them on its own tables: the rows a
// SELECT gives through the server are the rows it gives here.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/remote/RemoteClient.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbsql/sql/QueryStatement.h"
#include "dbsql/testsupport/RemoteSqlServer.h"
#include "dbsql/testsupport/SqlTableTest.h"

namespace dbsql {
namespace {

using dbengine::testsupport::Field;
using dbengine::testsupport::Index;

// Runs each SELECT twice over the same rows, once directly on the local database and once through
// a server built on that database, and compares the results. SetUp makes the table, starts the
// server with the version under test, connects the client and opens the remote directory, in that
// order, as each step uses the one before. RunRemote takes a text through prepare, execute and
// reading, while tests that execute one statement repeatedly or check a script drive
// TQueryStatement themselves. Local changes to the table are therefore visible to the remote
// statements too.
class RemoteSelectTest : public SqlTableTest, public ::testing::WithParamInterface<int64_t> {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        // Two parts share Qty 4 and two have no Notes, so grouping, ordering among equals and Is
        // Not Null each have rows to tell apart. The rows are given out of name order.
        MakeTable("Parts",
                  {Field(1, "Name", dbengine::fldString, 12), Field(2, "Qty", dbengine::fldInteger),
                   Field(3, "Notes", dbengine::fldBlob, 0, dbengine::fldstMemo)},
                  Index("", {1}, true), {Index("ByCount", {2})},
                  {{"bolt", "4", "zinc"},
                   {"axle", "2", std::nullopt},
                   {"gear", "9", "brass"},
                   {"nut", "4", std::nullopt}});
        Server = std::make_unique<testsupport::TRemoteSqlServer>(Database, GetParam());
        Client.RemotePort = Server->Port();
        Client.Connect();
        Remote = Session.OpenDataDirectory("Stock", "", false);
    }
    // Undoes SetUp backwards: the directories close while the client is still connected, and the
    // server goes before the base fixture cleans up the database it was built on.
    void TearDown() override {
        Session.CloseAllDataDirectories();
        Client.Disconnect();
        Server.reset();
        SqlTableTest::TearDown();
    }

    // Rows of the text run through the server; inspect sees the statement with its result open.
    TRows RunRemote(const std::string& sql, bool live = false,
                    const std::function<void(TQueryStatement&, dbengine::TDataCursor&)>& inspect = {}) {
        TQueryStatement statement(Remote);
        // Must precede PrepareSQL, because the prepare request carries the flag.
        statement.RequestLive = live;
        statement.PrepareSQL(sql);
        dbengine::TDataCursor* cursor = statement.ExecuteSQL();
        EXPECT_NE(cursor, nullptr) << sql;
        // A fatal assertion cannot be used in a function that returns a value, so the null case is
        // left by hand.
        if (cursor == nullptr) return {};
        TRows rows = ReadRows(*cursor);
        // The cursor belongs to the statement and dies with it on return, so inspect has to run
        // here; it finds the cursor where ReadRows left it.
        if (inspect) inspect(statement, *cursor);
        return rows;
    }

    // 4, 9 and 38 numbers that no part has.
    static std::string ManyNumbers() {
        std::string text = "4, 9";
        // Runs from 10 to 47, which makes 40 entries with the first two. In then keeps bolt, gear
        // and nut (4, 9, 4) and Not In leaves axle (2), so neither query comes out empty.
        for (int i = 10; i < 48; ++i) text += ", " + std::to_string(i);
        return text;
    }

    std::unique_ptr<testsupport::TRemoteSqlServer> Server;
    dbengine::TDataSession Session{false};
    // Bound to the client installed into Session, so it has to stay declared after Session:
    // members are initialised in order of declaration.
    dbengine::TRemoteClient& Client = dbengine::InstallRemoteClient(Session);
    dbengine::TDataDirectory* Remote = nullptr;
};

TEST_P(RemoteSelectTest, ASelectThroughTheServerGivesTheLocalRows) {
    const std::vector<std::string> texts = {
        "Select * From Parts",
        "Select Name, Qty From Parts Where Qty = 4 Order By Name DESC",
        "Select Qty, COUNT(*) As N From Parts Group By Qty",
        "Select Name, Notes From Parts Where Notes Is Not Null",
        "Select Qty * 2 As Twice, Name From Parts Where Qty > 3",
        "Select Name From Parts Where Qty > 3 Union Select Name From Parts Where Qty < 3",
        // A long list of numbers (held in one node here).
        "Select Name From Parts Where Qty In (" + ManyNumbers() + ")",
        "Select Name From Parts Where Qty Not In (" + ManyNumbers() + ")",
    };
    for (const std::string& sql : texts) {
        for (const bool live : {false, true}) {
            // Caught per text and mode, so that one failing query is reported by name and the rest
            // still run.
            try {
                const TRows local = Run(sql, {}, [&](TQueryStatement& s) { s.RequestLive = live; });
                // Without this, two empty results would pass as agreement.
                EXPECT_FALSE(local.empty()) << sql;
                EXPECT_EQ(RunRemote(sql, live), local) << sql << (live ? " (live)" : "");
            } catch (const std::exception& e) {
                ADD_FAILURE() << sql << (live ? " (live): " : ": ") << e.what();
            }
        }
    }
}

TEST_P(RemoteSelectTest, TheResultKeepsTheNamesAndTheLiveRoadOfTheLocalOne) {
    std::vector<std::string> localNames;
    bool localLive = false;
    Run("Select Name, Qty * 2 As Twice From Parts Order By Name",
        [&](TQueryStatement& s, dbengine::TDataCursor& c) {
            localNames = Names(c);
            localLive = s.LiveResult;
        });
    RunRemote("Select Name, Qty * 2 As Twice From Parts Order By Name", false,
              [&](TQueryStatement& s, dbengine::TDataCursor& c) {
                  EXPECT_EQ(Names(c), localNames);
                  EXPECT_EQ(s.LiveResult, localLive);
                  // A result that is not live keeps the fixed database name in every server
                  // version.
                  EXPECT_EQ(s.RemoteResultDatabaseName, "Remote_Query");
                  EXPECT_EQ(c.GetRecordCount(), 4);
              });
    // All fields of one table in key order: the result is the table itself, in its database.
    RunRemote("Select * From Parts", true, [&](TQueryStatement& s, dbengine::TDataCursor& c) {
        EXPECT_TRUE(s.LiveResult);
        // For a live result ReadRemoteResult reads the database name from the reply only from
        // 30600 on; with 30400 it keeps the fixed name.
        EXPECT_EQ(s.RemoteResultDatabaseName, GetParam() >= 30600 ? "Stock" : "Remote_Query");
        EXPECT_EQ(Names(c), (std::vector<std::string>{"Name", "Qty", "Notes"}));
    });
}

TEST_P(RemoteSelectTest, AStatementRunAgainGivesItsNewRows) {
    TQueryStatement statement(Remote);
    statement.PrepareSQL("Select Name From Parts Where Qty = 4 Order By Name");
    dbengine::TDataCursor* cursor = statement.ExecuteSQL();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(ReadRows(*cursor), (TRows{"bolt", "nut"}));
    Execute("Update Parts Set Qty = 4 Where Name = 'axle'");
    // The pointer is taken anew: before 30900 each execute closes the old result cursor and opens
    // another, which leaves the earlier pointer dangling.
    cursor = statement.ExecuteSQL();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(ReadRows(*cursor), (TRows{"axle", "bolt", "nut"}));
    EXPECT_EQ(statement.RowsAffected, 3);
}

TEST_P(RemoteSelectTest, AScriptGivesTheRowsOfItsLastSelect) {
    TQueryStatement statement(Remote);
    statement.PrepareSQL(
        "Update Parts Set Qty = 7 Where Name = 'nut'; Select Name, Qty From Parts Where Qty > 5 Order By "
        "Qty");
    // Prepare describes only the first statement of the script. Kind moves on during the execute,
    // when a state callback of the server reports a later statement.
    EXPECT_EQ(statement.Kind, skUpdate);
    dbengine::TDataCursor* cursor = statement.ExecuteSQL();
    EXPECT_EQ(statement.Kind, skSelect);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(ReadRows(*cursor), (TRows{"nut|7", "gear|9"}));
    // A script that ends in another kind gives no cursor.
    TQueryStatement other(Remote);
    other.PrepareSQL("Select * From Parts; Delete From Parts Where Name = 'nut'");
    EXPECT_EQ(other.ExecuteSQL(), nullptr);
    // The count covers the whole script: 4 rows selected and 1 deleted.
    EXPECT_EQ(other.RowsAffected, 5);
}

// 30400 lies below both version limits of the remote code, 30600 and 30900 sit exactly on them,
// where the >= comparisons switch, and 31100 lies above.
INSTANTIATE_TEST_SUITE_P(ServerVersions, RemoteSelectTest, ::testing::Values(30400, 30600, 30900, 31100));

}  // namespace
}  // namespace dbsql
