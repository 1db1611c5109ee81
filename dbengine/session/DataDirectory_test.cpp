/*
 * Checks how the table registry of a database shares, refuses, keeps and frees its entries, read
 * from the return codes and the public Tables list. Except for the first test, which builds its
 * own session, the tests run on a fixture that supplies Database and helpers such as MakeTable and
 * Open. An open must be balanced by a ReleaseSharedTable, since the counts and the empty registry
 * checked afterwards depend on it. Refusals come back as minus an error code, while a missing file
 * is raised as an error.
 */
#include "dbengine/session/DataDirectory.h"

#include <gtest/gtest.h>

#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/TableFixture.h"

namespace dbengine {
namespace {

using testsupport::CodeOf;

class DataDirectoryTest : public testsupport::TableFixture {
protected:
    // The thread id source is shared by the whole process, so one replaced in a test would still
    // be in force in the next; the empty function puts the real one back.
    void TearDown() override {
        SetTempNameThreadIdSource({});
        TableFixture::TearDown();
    }
    // The last three flags are false, so a successful open counts as a user's cursor and must be
    // released with false for the query flags too. The return code is handed on so that a test can
    // check a refusal.
    int32_t OpenResult(const std::string& name, bool exclusive, bool shareExclusive, TDataTable*& t,
                       bool inMemory = false) {
        return Database->OpenSharedTable(name, t, exclusive, shareExclusive, inMemory, false, false, false);
    }
};

TEST(DataDirectoryLists, OnlyAServerSideSessionKeepsItsClientsCursorsAndStatements) {
    for (bool serverSide : {false, true}) {
        TDataSession session(serverSide);
        TDataDirectory database(&session);
        // The lists hold bare pointers, so made-up addresses will do as long as adding and
        // removing never look behind them.
        auto* cursor = reinterpret_cast<TDataCursor*>(uintptr_t{0x10});
        auto* statement = reinterpret_cast<TQueryStatement*>(uintptr_t{0x20});
        database.AddCursor(cursor);
        database.AddStatement(statement);
        EXPECT_EQ(database.ServerCursors().size(), serverSide ? 1u : 0u);
        EXPECT_EQ(database.ServerStatements().size(), serverSide ? 1u : 0u);
        // Without server-side lists there is nothing to remove, and the calls must then do
        // nothing.
        database.RemoveStatement(statement);
        database.RemoveCursor(cursor);
        EXPECT_TRUE(database.ServerCursors().empty());
        EXPECT_TRUE(database.ServerStatements().empty());
    }
}

TEST_F(DataDirectoryTest, SecondSharedOpenSharesTheTable) {
    MakeTable("T", false, 1);
    TDataTable* a = Open("T");
    TDataTable* b = Open("t.dat");  // the same table, whatever the spelling
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->OpenCount, 2);
    EXPECT_EQ(a->UserCursorCount, 2);
    EXPECT_EQ(Database->Tables.size(), 1u);

    // SQL result and source cursors do not count as users.
    TDataTable* c = nullptr;
    // The seventh argument marks a query result: OpenCount goes from 2 to 3 while UserCursorCount
    // stays at 2.
    ASSERT_EQ(Database->OpenSharedTable("T", c, false, false, false, false, true, false), 0);
    EXPECT_EQ(a->OpenCount, 3);
    EXPECT_EQ(a->UserCursorCount, 2);
    // The release has to repeat the flag of the open. With isQueryResult false it would be taken
    // for the end of a user's cursor, and UserCursorCount would no longer match the two that
    // remain.
    EXPECT_EQ(Database->ReleaseSharedTable(c, false, true, false), 0);
    EXPECT_EQ(a->UserCursorCount, 2);

    EXPECT_EQ(Database->ReleaseSharedTable(b, false, false, false), 0);
    EXPECT_EQ(a->OpenCount, 1);
    EXPECT_TRUE(a->IsOpen);
    EXPECT_EQ(Database->ReleaseSharedTable(a, false, false, false), 0);
    EXPECT_TRUE(Database->Tables.empty());
    // The last release removed the entry, so the pointer now matches nothing in the registry, and
    // the answer is a code, not a raised error.
    EXPECT_EQ(Database->ReleaseSharedTable(a, false, false, false), -DBE_OSENOENT);
}

TEST_F(DataDirectoryTest, ExclusiveUse) {
    MakeTable("T", false, 1);
    TDataTable* t = nullptr;
    // FirstExclusive is how the table is already held; the other two flags belong to the second
    // open. Rows two and three differ only in ShareExclusive: the same non-exclusive open of an
    // exclusively held table is refused without it and joins the entry with it.
    struct Case {
        const char* Name;
        bool FirstExclusive, SecondExclusive, ShareExclusive;
        int32_t Result;
    } cases[] = {
        {"shared then exclusive", false, true, false, -DBE_OSEACCES},
        {"exclusive then shared", true, false, false, -DBE_OSEACCES},
        {"exclusive then its clone", true, false, true, 0},
        {"shared then shared", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDataTable* first = nullptr;
        ASSERT_EQ(OpenResult("T", c.FirstExclusive, false, first), 0);
        EXPECT_EQ(first->Exclusive, c.FirstExclusive);
        EXPECT_EQ(OpenResult("T", c.SecondExclusive, c.ShareExclusive, t), c.Result);
        if (c.Result == 0) {
            EXPECT_EQ(t, first);
            EXPECT_EQ(first->OpenCount, 2);
            Database->ReleaseSharedTable(t, false, false, false);
        } else {
            // A refused open leaves no trace: no table is handed out and the count stays at 1, so
            // that the one release below still empties the registry.
            EXPECT_EQ(t, nullptr);
            EXPECT_EQ(first->OpenCount, 1);
        }
        Database->ReleaseSharedTable(first, false, false, false);
        EXPECT_TRUE(Database->Tables.empty());
    }
}

TEST_F(DataDirectoryTest, OpenTablesCannotBeDeletedOrRenamed) {
    MakeTable("T", true, 2);
    // Taken before the refused calls, so that the comparison below shows the data file unchanged
    // byte for byte.
    std::string dat = Bytes("T.DAT");
    TDataTable* t = Open("T");
    EXPECT_EQ(Database->DeleteTableFiles("T", false), -DBE_OSEACCES);
    // The lower-case name shows that the check for an open table ignores case, as opening does.
    EXPECT_EQ(Database->RenameTableFiles("t", "U", false, false), -DBE_OSEACCES);
    EXPECT_EQ(Bytes("T.DAT"), dat);
    EXPECT_TRUE(Exists("T.IDX"));
    EXPECT_TRUE(Exists("T.BLB"));
    EXPECT_FALSE(Exists("U.DAT"));
    Database->ReleaseSharedTable(t, false, false, false);
    EXPECT_EQ(Database->DeleteTableFiles("T", false), 0);
    EXPECT_FALSE(Exists("T.DAT"));
    EXPECT_FALSE(Exists("T.IDX"));
    EXPECT_FALSE(Exists("T.BLB"));
}

TEST_F(DataDirectoryTest, ExistenceAndTemporaryNames) {
    MakeTable("Files", false);
    struct Case {
        const char* Name;
        bool Exists;
    } cases[] = {{"Files", true},
                 {"files.dat", true},
                 {"FILES.DAT", true},
                 {"Files.IDX", false},
                 {"Other", false},
                 // Blanks at either end belong to the name: another table, which does not exist.
                 {"  FILES.DAT ", false},
                 {" Files", false},
                 {"Files ", false}};
    for (const Case& c : cases) EXPECT_EQ(Database->TableExists(c.Name, false), c.Exists) << c.Name;
    EXPECT_FALSE(Database->TableExists("Files", true)) << "the in-memory database is another place";

    // The name is the id's first five digits followed by a counter digit: 123456 gives 12345 and
    // 0, and once table 123450 exists the counter moves on to 1.
    SetTempNameThreadIdSource([] { return 123456u; });
    EXPECT_EQ(Database->GetTempTableName(false), "123450.DAT");
    MakeTable("123450", false);
    EXPECT_EQ(Database->GetTempTableName(false), "123451.DAT");
    // The in-memory database has names of its own.
    EXPECT_EQ(Database->GetTempTableName(true), "123450.DAT");
    // A table held only in memory takes the name as well, so the next in-memory name ends in 1.
    ASSERT_EQ(Database->CreateSharedTable("123450", true, true, Definition(false)), 0);
    EXPECT_EQ(Database->GetTempTableName(true), "123451.DAT");
    // Only the first five digits of a longer id are used.
    SetTempNameThreadIdSource([] { return 987654321u; });
    EXPECT_EQ(Database->GetTempTableName(false), "987650.DAT");
}

TEST_F(DataDirectoryTest, DiskAndMemoryTablesOfOneNameAreTwoEntries) {
    MakeTable("T", false, 2);
    TDataTable* disk = Open("T");
    ASSERT_EQ(Database->CreateSharedTable("T", true, false, Definition(false)), 0);
    TDataTable* memory = Database->FindTable("T", true);
    ASSERT_NE(memory, nullptr);
    EXPECT_NE(memory, disk);
    EXPECT_EQ(Database->Tables.size(), 2u);
    // The differing record counts show that the two entries have separate contents, not just
    // separate addresses.
    EXPECT_EQ(disk->DataFile->RecordCount(), 2);
    EXPECT_EQ(memory->DataFile->RecordCount(), 0);
    EXPECT_TRUE(Database->TableExists("T", true));
    EXPECT_EQ(Database->ReleaseSharedTable(memory, false, false, false), 0);
    // The in-memory flag is part of the key, so releasing the memory table must leave the disk
    // entry of the same name registered.
    EXPECT_EQ(Database->FindTable("T", false), disk);
}

TEST_F(DataDirectoryTest, TablesOfATransactionStayUntilItEnds) {
    MakeTable("A", false, 1);
    MakeTable("B", false, 1);
    Database->StartTransaction(false);
    EXPECT_TRUE(Database->InTransaction);
    TDataTable* a = Open("A");
    EXPECT_TRUE(a->InTransaction) << "a table opened during the transaction joins it";
    EXPECT_TRUE(a->TransactionLocked);
    // This ends the only open, which outside a transaction would free the entry; here the table's
    // part in the transaction keeps it, so the pointer stays usable below.
    ASSERT_EQ(Database->ReleaseSharedTable(a, false, false, false), 0);
    ASSERT_EQ(Database->Tables.size(), 1u);
    // Held only by the transaction, it may be opened exclusively.
    TDataTable* again = nullptr;
    EXPECT_EQ(OpenResult("A", true, false, again), 0);
    // The kept entry is reused instead of a second one being made for the same files.
    EXPECT_EQ(again, a);
    Database->ReleaseSharedTable(again, false, false, false);

    // An interval commit clears the database's mark and keeps the tables' part.
    Database->Commit(false, false, false);
    EXPECT_FALSE(Database->InTransaction);
    ASSERT_EQ(Database->Tables.size(), 1u);
    EXPECT_TRUE(a->InTransaction);
    EXPECT_TRUE(a->TransactionLocked);

    // The interval commit cleared the database's mark, so the transaction is started again before
    // the rollback. No cursor holds the table by then, and ending its part empties the registry.
    Database->StartTransaction(false);
    Database->Rollback(false);
    EXPECT_FALSE(Database->InTransaction);
    EXPECT_TRUE(Database->Tables.empty());
}

TEST_F(DataDirectoryTest, FailedOpenLeavesTheRegistryAsItWas) {
    TDataTable* t = nullptr;
    // The failure to find the file is raised, hence the positive code caught here, unlike the
    // negative codes returned for refusals.
    EXPECT_EQ(CodeOf([&] { OpenResult("Missing", false, false, t); }), DBE_OSENOENT);
    EXPECT_TRUE(Database->Tables.empty());
    MakeTable("T", false);
    TDataTable* open = Open("T");
    // Creating a table over one that is open would replace files in use, so it is refused as a
    // deletion is.
    EXPECT_EQ(Database->CreateSharedTable("T", false, false, Definition(false)), -DBE_OSEACCES);
    Database->ReleaseSharedTable(open, false, false, false);
}

}  // namespace
}  // namespace dbengine
