// Sessions and databases: the default session, temporary databases found by name and kept open,
// settings of active sessions, names and transactions, and passwords asked through the session.

#include "dbsql/components/DbSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/session/Engine.h"
#include "dbengine/testsupport/ErrorCode.h"
#include "dbsql/testsupport/DbTestTable.h"
#include "platform/Paths.h"
#include "platform/testsupport/UserEnv.h"

using namespace dbsql;
using dbsql::testsupport::CreateTestTable;
using dbsql::testsupport::Raised;
using dbsql::testsupport::TTestField;
using dbsql::testsupport::TTestTable;

namespace {

// These tests work on the one process-wide default session, so a test that changes its settings,
// name or handlers puts the old values back before it ends.
struct Sessions_ : dbsql::testsupport::SessionFixture {};

// Two columns, in the order in which AppendRecord takes its values: a text for Name, then a number
// for Count.
const std::vector<TTestField> Names = {{"Name", 1, 0, 20}, {"Count", 6}};

}  // namespace

// Values set while the session is inactive stay in its own fields and reach the engine session
// only when Open makes it. The default session also starts and stops the engine itself, so its
// Close ends both.
TEST_F(Sessions_, DefaultSessionStartsTheEngineAndStopsItAgain) {
    TDbSession& s = DefaultSession();
    EXPECT_EQ(s.SessionName(), "Default");
    EXPECT_TRUE(s.IsDefault());
    EXPECT_FALSE(s.Active());
    s.SetLockRetryCount(7);
    s.SetLockWaitTime(50);
    s.SetProgressSteps(101);  // ignored
    EXPECT_EQ(s.ProgressSteps(), 20);
    s.Open();
    EXPECT_TRUE(dbengine::IsEngineInitialized());
    EXPECT_EQ(s.EngineSession()->LockRetryCount, 7);
    EXPECT_EQ(s.EngineSession()->LockWaitTime, 50);
    EXPECT_EQ(s.EngineSession()->ProgressSteps, 20);
    // This value comes from the fixed buffer sizes handed over at the start, not from a property
    // set above.
    EXPECT_EQ(s.EngineSession()->MaxBlobBufferBlocks, 8192);
    // Settings of an active session reach the engine session at once.
    s.SetProgressSteps(40);
    EXPECT_EQ(s.EngineSession()->ProgressSteps, 40);
    // An ignored value keeps the current setting and does not fall back to the default: 40 stays,
    // not 20.
    s.SetProgressSteps(101);
    EXPECT_EQ(s.ProgressSteps(), 40);
    s.SetStrictChangeDetection(true);
    EXPECT_TRUE(s.EngineSession()->StrictChangeDetection);
    s.SetStrictChangeDetection(false);
    s.SetProgressSteps(20);
    s.SetLockRetryCount(15);
    s.SetLockWaitTime(100);
    s.Close();
    EXPECT_FALSE(dbengine::IsEngineInitialized());
}

TEST_F(Sessions_, ActiveSessionRefusesRemoteSettingsAndItsName) {
    TDbSession& s = DefaultSession();
    s.Open();
    EXPECT_EQ(Raised([&] { s.SetRemotePort(12006); }), "Cannot perform this operation on an active session.");
    EXPECT_EQ(Raised([&] { s.SetSessionType(stRemote); }),
              "Cannot perform this operation on an active session.");
    EXPECT_EQ(Raised([&] { s.SetSessionName("Other"); }),
              "Cannot perform this operation on an active session.");
    // The refusal comes before the field is written, so the port is still the default 12005 and
    // not 12006.
    EXPECT_EQ(s.RemotePort(), 12005);
    s.Close();
    s.SetRemotePort(12006);
    EXPECT_EQ(s.RemotePort(), 12005 + 1);
    s.SetRemotePort(12005);
}

TEST_F(Sessions_, ClearedSessionNameRefusesTheStart) {
    TDbSession& s = DefaultSession();
    // The setter accepts an empty name on an inactive session; the name is only required when the
    // session starts.
    s.SetSessionName("");
    EXPECT_EQ(Raised([&] { s.Open(); }), "Session name is missing.");
    EXPECT_FALSE(s.Active());
    s.SetSessionName("Default");
}

TEST_F(Sessions_, SecondSessionHasItsOwnEngineSessionAndUniqueName) {
    {
        TDbSession second(nullptr);
        // Names are compared without regard to case, so "default" clashes with "Default". The
        // message shows the name as it was passed in.
        EXPECT_EQ(Raised([&] { second.SetSessionName("default"); }), "Session name default already exists.");
        second.SetSessionName("Second");
        EXPECT_EQ(Sessions().FindSession("SECOND"), &second);
        EXPECT_EQ(Sessions().FindSession(""), &DefaultSession());
        EXPECT_EQ(Raised([&] { Sessions().GetSession("Third"); }), "Session name Third is not valid.");
        // Opening a named session also brings up the default session, because that is the one that
        // starts the engine.
        second.Open();
        EXPECT_TRUE(DefaultSession().Active());  // started first
        EXPECT_NE(second.EngineSession(), DefaultSession().EngineSession());
        TDbDatabase* db = second.OpenDatabase("Memory");
        EXPECT_EQ(db->Session(), &second);
        // The session frees its temporary databases as it closes, so db must not be used after
        // this line.
        second.Close();
        EXPECT_EQ(second.DatabaseCount(), 0);  // the temporary database went with the session
        // Closing a session makes the default's engine session current again, so the engine is not
        // left on one that has ended.
        EXPECT_EQ(dbengine::GetEngineSession(), DefaultSession().EngineSession());
    }
    // The inner block has ended the session's life, and a destroyed session must no longer be
    // found in the list.
    EXPECT_EQ(Sessions().FindSession("Second"), nullptr);
}

TEST_F(Sessions_, ADatasetOfANamedSessionTakesItsDatabaseFromTheDefaultSession) {
    CreateTestTable("D:/", "One", Names, 1);
    TDbSession second(nullptr);
    second.SetSessionName("Second");
    auto work = std::make_unique<TDbDatabase>(nullptr);
    work->SetDatabaseName("Work");
    work->SetDirectory("D:\\");
    // A database without a session name belongs to the default session; the move checked below
    // starts from here.
    ASSERT_EQ(work->Session(), &DefaultSession());
    {
        TTestTable table;
        table.SetSessionName("Second");
        table.SetDatabaseName("Work");
        table.TableName = "One";
        table.Open();
        EXPECT_EQ(table.Database(), work.get());
        EXPECT_EQ(work->Session(), &second) << "moved into the dataset's session";
        EXPECT_EQ(work->SessionName(), "Second");
        EXPECT_TRUE(second.Active());
        // The database is moved, not shared: it leaves the default session's list when it joins
        // that of "Second".
        EXPECT_EQ(DefaultSession().FindDatabase("Work", nullptr), nullptr);
        table.Close();
    }
    // Once there, the session's own component is used; nothing moves back.
    TTestTable again;
    again.SetSessionName("Second");
    again.SetDatabaseName("Work");
    again.TableName = "One";
    again.Open();
    EXPECT_EQ(again.Database(), work.get());
    again.Close();
    work->Close();
    work.reset();
}

TEST_F(Sessions_, TablesOfOneFolderShareOneTemporaryDatabaseThatStaysOpen) {
    CreateTestTable("D:/", "One", Names, 1);
    CreateTestTable("D:/", "Two", Names, 1);
    TTestTable one, two;
    one.SetDatabaseName("D:/");
    two.SetDatabaseName("D:\\");
    // The setter turns the slash round, so "D:/" and "D:\" become one name and both tables find
    // the same database.
    EXPECT_EQ(one.DatabaseName(), "D:\\");
    one.TableName = "One";
    two.TableName = "Two";
    one.Open();
    two.Open();
    ASSERT_EQ(one.Database(), two.Database());
    TDbDatabase* db = one.Database();
    EXPECT_TRUE(db->Temporary());
    EXPECT_EQ(db->DatabaseName(), "D:\\");
    // Each open table counts as one user, so two opens give 2 and the two closes below bring it
    // back to 0.
    EXPECT_EQ(db->UserCount(), 2);
    EXPECT_EQ(db->DataSetCount(), 2);
    one.Close();
    two.Close();
    EXPECT_EQ(db->UserCount(), 0);
    // With KeepConnections at its default of true, a temporary database without users stays
    // connected for the next open.
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(DefaultSession().FindDatabase("d:\\", nullptr), db);
    // Closing the database disconnects the datasets still holding it.
    one.Open();
    db->Close();
    EXPECT_FALSE(one.Active());
    EXPECT_EQ(one.Database(), nullptr);
}

TEST_F(Sessions_, MemoryDatabaseIsOneWhateverTheCaseAndKeepsItsTablesAfterTheLastClose) {
    CreateTestTable("Memory", "Scratch", Names, 1);
    TTestTable a, b;
    a.SetDatabaseName("Memory");
    b.SetDatabaseName("memory");
    EXPECT_TRUE(a.InMemory());
    EXPECT_TRUE(b.InMemory());
    a.TableName = b.TableName = "Scratch";
    a.Open();
    a.AppendRecord({framework::Variant("x"), framework::Variant(1)});
    b.Open();
    EXPECT_EQ(a.Database(), b.Database());
    a.Close();
    b.Close();
    b.Open();
    // The single record is the one appended through the other table, so the contents outlived the
    // moment when neither table was open.
    EXPECT_EQ(b.RecordCount(), 1);
}

TEST_F(Sessions_, KeepConnectionsOffFreesTheTemporaryDatabaseWithItsLastUser) {
    TDbSession& s = DefaultSession();
    s.KeepConnections = false;
    TDbDatabase* db = s.OpenDatabase("D:\\");
    // A second open of the same name, in whatever case, returns the same object and raises its
    // user count from 1 to 2.
    EXPECT_EQ(s.OpenDatabase("d:\\"), db);
    EXPECT_EQ(db->UserCount(), 2);
    s.CloseDatabase(db);
    EXPECT_EQ(s.DatabaseCount(), 1);
    // The first close took the count from 2 to 1 and left the database alone; this one reaches 0
    // and frees it, so db is invalid from here on.
    s.CloseDatabase(db);
    EXPECT_EQ(s.DatabaseCount(), 0);
    s.KeepConnections = true;
}

TEST_F(Sessions_, FailedStartLeavesTheSessionInactiveAndNoDatabaseBehind) {
    TDbSession& s = DefaultSession();
    s.OnStartup = [](framework::TObject*) { throw framework::EDatabaseError("no start"); };
    // OpenDatabase starts the session first, so the handler's exception comes out through it. The
    // session must fall back to inactive and list no half-made database.
    EXPECT_EQ(Raised([&] { s.OpenDatabase("D:\\"); }), "no start");
    EXPECT_FALSE(s.Active());
    EXPECT_EQ(s.DatabaseCount(), 0);
    // A handler left in place would make the next start of this shared session fail too.
    s.OnStartup = nullptr;
}

TEST_F(Sessions_, DatabaseNamesAndTransactions) {
    TDbDatabase db(nullptr);
    EXPECT_EQ(db.Session(), &DefaultSession());
    EXPECT_EQ(Raised([&] { db.SetDatabaseName("C:/x"); }), "Database name C:\\x is not valid.");
    // The refused name was not kept, so the database still has none and cannot open.
    EXPECT_EQ(Raised([&] { db.Open(); }), "Database name is missing.");
    db.SetDatabaseName("D");
    db.SetDirectory("D:/");
    EXPECT_EQ(db.Directory(), "D:\\");
    EXPECT_EQ(Raised([&] { db.StartTransaction(); }), "Cannot perform this operation on a closed database.");
    {
        TDbDatabase twin(nullptr);
        // The check for duplicates ignores case and applies to closed databases as well, since db
        // is not open yet.
        EXPECT_EQ(Raised([&] { twin.SetDatabaseName("d"); }), "Database name d already exists.");
    }
    db.Open();
    EXPECT_EQ(Raised([&] { db.SetDatabaseName("E"); }), "Cannot perform this operation on an open database.");
    // The database is open by now, so the check for a running transaction is the one that answers;
    // transactions do not nest either, as the second StartTransaction shows.
    EXPECT_EQ(Raised([&] { db.Commit(); }), "Database D has no active transaction.");
    db.StartTransaction();
    EXPECT_EQ(Raised([&] { db.StartTransaction(); }), "Database D already has an active transaction.");
    db.Rollback();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(Raised([&] { db.SetRemoteDatabase("Server"); }),
              "Cannot perform this operation on an open database.");
    db.Close();
    db.SetRemoteDatabase("  /Server/Share/ ");
    // Outer blanks and outer slashes are dropped and the inner slash is turned round.
    EXPECT_EQ(db.RemoteDatabase(), "Server\\Share");
}

TEST_F(Sessions_, ChangingTheNameWhileAMaintenanceReasonHoldsTheDatabaseIsRefused) {
    TTestTable t;
    t.SetDatabaseName("D:\\");
    // Setting a flag makes the dataset take hold of its database without opening the table;
    // clearing the last flag lets go of it, and only then may the name change.
    t.SetDBFlag(dbfTable, true);
    EXPECT_NE(t.Database(), nullptr);
    EXPECT_EQ(Raised([&] { t.SetDatabaseName("Memory"); }),
              "Cannot perform this operation on an open database.");
    t.SetDBFlag(dbfTable, false);
    EXPECT_EQ(t.Database(), nullptr);
    t.SetDatabaseName("Memory");
    EXPECT_TRUE(t.InMemory());
}

TEST_F(Sessions_, PasswordsOfTheSessionOpenAnEncryptedTable) {
    TDbSession& s = DefaultSession();
    CreateTestTable("D:\\", "Secret", Names, 1, "open sesame");
    TTestTable t;
    t.SetDatabaseName("D:\\");
    t.TableName = "Secret";
    int asked = 0;
    // goOn arrives as false. The first call adds the password and sets it to true, so the engine
    // looks again and finds it; the second call leaves it alone, which ends the open with an
    // error.
    s.OnPassword = [&](TDbSession* sender, bool& goOn) {
        EXPECT_EQ(sender, &s);
        ++asked;
        if (asked == 1) {
            sender->AddPassword("open sesame");
            goOn = true;
        }
    };
    t.Open();
    EXPECT_EQ(asked, 1);
    t.Close();
    // Without this the stored password would open the table again and the handler would not be
    // asked a second time.
    s.RemoveAllPasswords();
    // The handler gives up: the open fails with the engine's 10498.
    try {
        t.Open();
        ADD_FAILURE() << "opened";
    } catch (const dbengine::EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 10498);
    }
    // Giving up costs exactly one more question, from 1 to 2; the engine does not keep asking.
    EXPECT_EQ(asked, 2);
    s.OnPassword = nullptr;
}

TEST_F(Sessions_, AutoSessionNameIsTheComponentsNameAndANumberHandedToTheOwnersDatasets) {
    framework::TComponent owner(nullptr);
    auto* s = framework::NewComponent<TDbSession>(&owner);
    s->SetName("Session1");
    auto* t = framework::NewComponent<TTestTable>(&owner);
    s->SetAutoSessionName(true);
    EXPECT_EQ(s->SessionName(), "Session1_1");
    EXPECT_EQ(t->SessionName(), "Session1_1");
    EXPECT_EQ(Raised([&] { s->SetSessionName("Mine"); }),
              "Cannot perform this operation on the active auto-session.");
    auto* later = framework::NewComponent<TTestTable>(&owner);
    // A dataset created after the session takes over the automatic name as well, not just those
    // present when it was set.
    EXPECT_EQ(later->SessionName(), "Session1_1");
    EXPECT_EQ(Raised([&] { framework::NewComponent<TDbSession>(&owner); }),
              "This auto-session already exists.");
    s->SetName("Renamed");
    // Renaming the component changes the text part only; the number 1 is kept, and the new name is
    // handed on to the owner's datasets.
    EXPECT_EQ(s->SessionName(), "Renamed_1");
    EXPECT_EQ(t->SessionName(), "Renamed_1");
    {
        framework::TComponent second(nullptr);
        auto* s2 = framework::NewComponent<TDbSession>(&second);
        s2->SetName("Session1");
        s2->SetAutoSessionName(true);
        // Numbers are unique in the process, not per owner or per component name, so a second
        // "Session1" gets 2.
        EXPECT_EQ(s2->SessionName(), "Session1_2");
    }
    // A freed automatic session gives its number back.
    framework::TComponent third(nullptr);
    auto* s3 = framework::NewComponent<TDbSession>(&third);
    s3->SetName("Third");
    s3->SetAutoSessionName(true);
    // Number 1 is still held by the first session, so the freed 2 is the lowest one available.
    EXPECT_EQ(s3->SessionName(), "Third_2");
    // The table opens through its automatic session.
    CreateTestTable("D:\\", "One", Names, 1);
    t->SetDatabaseName("D:\\");
    t->TableName = "One";
    t->Open();
    EXPECT_EQ(t->Database()->Session(), s);
    t->Close();
}

TEST_F(Sessions_, WorkFilesGoToTheProgramsOwnFolderUnlessAFolderIsSet) {
    platform::testsupport::ScopedUserEnv env;
    env.Set("KORVANE_HOME", Root.Path() + "/home");
    // The drive map is read again after the variable changes and before the session opens, so that
    // the start sees the new home folder.
    platform::ReloadDriveMap();
    TDbSession& s = DefaultSession();
    s.Open();
    EXPECT_EQ(s.PrivateDir(), "") << "the property keeps its value";
    EXPECT_EQ(s.EngineSession()->GetTempDirectory(), "D:\\home\\Temp\\");
    EXPECT_NE(s.EngineSession()->GetTempDirectory(), s.EngineSession()->StartDirectory);
    // The same folder seen from the host side: drive D: stands for the test's root folder, and the
    // start has created the work folder there.
    EXPECT_TRUE(std::filesystem::is_directory(Root.Path() + "/home/Temp"));
    s.SetPrivateDir("D:\\mine");
    EXPECT_EQ(s.EngineSession()->GetTempDirectory(), "D:\\mine\\");
    s.SetPrivateDir("");
    // An empty value on an active session goes back to the program's own folder at once, without a
    // restart.
    EXPECT_EQ(s.EngineSession()->GetTempDirectory(), "D:\\home\\Temp\\");
    s.Close();
}
