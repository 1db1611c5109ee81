/*
 * Tests how the engine starts and stops, and how a session handles its settings, cache shares,
 * databases, passwords and traffic to a server. Most local tests build a TDataSession on the
 * stack, call its setters or open databases, and read its public fields. Remote tests go through
 * RemoteSession, which gives the session a FakeLink whose Sent list keeps the requests in order,
 * so one comparison checks both what was sent and what was not. The last test combines that link
 * with real table files and a lock held by another process. The engine-wide session is used by the
 * first test alone, which stops the engine again at its end.
 */
#include "dbengine/session/DataSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/session/Engine.h"
#include "dbengine/testsupport/LockHolder.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/EngineError.h"

namespace dbengine {
namespace {

// Walks the engine-wide session through stopped, started, started again, replaced and stopped. The
// order matters, as each step checks the state the one before it left.
TEST(EngineStartTest, SessionBeforeStartRaisesNotInitialized) {
    // The engine may already be running when this test begins, so it is stopped first; otherwise
    // the call below would return a session instead of raising.
    FinalizeEngine();
    try {
        GetEngineSession();
        FAIL() << "did not raise";
    } catch (const EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, DBE_NOTINITIALIZED);
        EXPECT_EQ(e.Message, "Engine Error # 10758 The database engine is not initialized");
        EXPECT_EQ(e.ErrorTable, "");
    }
    InitializeEngine();
    TDataSession* first = GetEngineSession();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->ServerSide);
    InitializeEngine();  // a second start does nothing
    EXPECT_EQ(GetEngineSession(), first);

    TDataSession* other = nullptr;
    CreateEngineSession(other, false);
    SetEngineSession(other);
    EXPECT_EQ(GetEngineSession(), other);
    // The first session becomes current again before the other is freed, so the engine-wide
    // pointer does not refer to a freed object.
    SetEngineSession(first);
    FreeEngineSession(other);
    // Freeing a null session must do nothing.
    FreeEngineSession(nullptr);

    FinalizeEngine();
    EXPECT_FALSE(IsEngineInitialized());
    EXPECT_THROW(GetEngineSession(), EDbEngineError);
    FinalizeEngine();  // nothing when not started
}

TEST(DataSessionTest, Defaults) {
    TDataSession s(false);
    EXPECT_EQ(s.ProgressSteps, 20);
    EXPECT_EQ(s.LockRetryCount, 15);
    EXPECT_EQ(s.LockWaitTime, 100);
    EXPECT_EQ(s.LockProtocol, lpPessimistic);
    EXPECT_FALSE(s.ForceBufferFlush);
    EXPECT_FALSE(s.StrictChangeDetection);
    EXPECT_EQ(s.DataBufferSize, 16384);
    EXPECT_EQ(s.MaxDataBufferRecords, 8192);
    EXPECT_EQ(s.IndexBufferSize, 16384);
    EXPECT_EQ(s.BlobBufferSize, 32768);
    EXPECT_EQ(s.MaxBlobBufferBlocks, 8192);
    // Fatal rather than EXPECT, because back() on an empty string in the next check is undefined.
    ASSERT_FALSE(s.StartDirectory.empty());
    EXPECT_EQ(s.StartDirectory.back(), '\\');
    EXPECT_FALSE(s.PrivateDir.empty());
}

// Buffer sizes up to the floor are each cache's own, as they always were; past it the three
// caches of a table share the largest size in proportion to theirs, never below the floor.
TEST(DataSessionTest, LargeBufferSizesShareOneBudget) {
    // Held in 64 bits: the expected shares multiply 64 MB by 64 MB, which is 2^52 and would
    // overflow an int32_t.
    constexpr int64_t MB = 1 << 20;
    struct TCase {
        int32_t Data, Index, Blob;
        // Despite the names these are sizes in the unit of the buffer settings, not counts of
        // records, pages or blocks.
        int64_t Records, IndexPages, BlobBlocks;
    };
    // A share is largest * own / sum, where the index counts with the larger of the data and index
    // sizes. For 64 MB, 16384 and 32768 the sum is 128 MB + 32768, so data and index each get 2^52
    // / 134250496 = 33546241, while the BLOB cache, already under the 1 MB floor, keeps its 32768.
    // With three sizes of 2 MB each share would be 2/3 MB, so each is raised to 1 MB.
    const TCase cases[] = {
        {16384, 16384, 32768, 16384, 16384, 32768},              // the defaults
        {1 << 20, 16384, 32768, 1 << 20, 1 << 20, 32768},        // at the floor: as given
        {8192 * 16, 16384, 32768, 8192 * 16, 8192 * 16, 32768},  // the index pages take the data size
        {64 * MB, 64 * MB, 64 * MB, 64 * MB / 3, 64 * MB / 3, 64 * MB / 3},
        {64 * MB, 16384, 32768, (64 * MB * 64 * MB) / (128 * MB + 32768),
         (64 * MB * 64 * MB) / (128 * MB + 32768), 32768},
        {16384, 16384, 64 * MB, 16384, 16384, (64 * MB * 64 * MB) / (64 * MB + 32768)},
        {2 * MB, 2 * MB, 2 * MB, MB, MB, MB},  // shares below the floor keep the floor
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.Data << " " << k.Index << " " << k.Blob);
        TDataSession s(false);
        s.DataBufferSize = k.Data;
        s.IndexBufferSize = k.Index;
        s.BlobBufferSize = k.Blob;
        const TCacheBudget b = s.CacheBudget();
        EXPECT_EQ(b.Records, k.Records);
        EXPECT_EQ(b.IndexPages, k.IndexPages);
        EXPECT_EQ(b.BlobBlocks, k.BlobBlocks);
        const int64_t largest = std::max({k.Data, k.Index, k.Blob});
        // The bound concerns shared budgets only. Proportional shares add up to at most the
        // largest size, and keeping up to the floor can add at most one floor for each of the
        // three caches: the 2 MB row totals 3 MB against a limit of 5 MB.
        if (largest > TEngineSettings::CacheShareFloor) {
            EXPECT_LE(b.Records + b.IndexPages + b.BlobBlocks,
                      largest + 3 * TEngineSettings::CacheShareFloor);
        }
    }
}

// A share above the floor that its file cannot fill keeps what it needs (at least the floor);
// the rest goes to the other large shares in proportion to theirs, and the total never grows.
TEST(DataSessionTest, UnusedShareGoesToTheOtherCaches) {
    constexpr int64_t MB = 1 << 20;
    // What each cache gets when all three ask for 64 MB: 67108864 / 3 = 22369621, the remainder
    // dropped.
    constexpr int64_t Third = 64 * MB / 3;
    struct TCase {
        const char* Name;
        int32_t Data, Index, Blob;
        // Given in the order records, index pages, BLOB blocks. -1 means the need is not known, so
        // that cache gives nothing up but may still receive; 0 means nothing is needed, which
        // still leaves a large share its floor.
        TCacheBudget Needs;
        int64_t Records, IndexPages, BlobBlocks;
    };
    // Traced for the tiny BLOB file: its share of 22369621 shrinks to 2097152, which frees
    // 20272469. Data and index have equal shares, so each takes half, 10136234, and ends at
    // 32505855. With small data and BLOB files the index is the only taker and receives both
    // remainders. When every file is small nobody takes, and the freed part stays unused.
    const TCase cases[] = {
        {"defaults, no BLOB file", 16384, 16384, 32768, {-1, -1, 0}, 16384, 16384, 32768},
        {"defaults, tiny files", 16384, 16384, 32768, {0, 0, 0}, 16384, 16384, 32768},
        {"tiny BLOB file",
         64 * MB,
         64 * MB,
         64 * MB,
         {-1, -1, 2 * MB},
         Third + (Third - 2 * MB) / 2,
         Third + (Third - 2 * MB) / 2,
         2 * MB},
        {"no BLOB file keeps the floor",
         64 * MB,
         64 * MB,
         64 * MB,
         {-1, -1, 0},
         Third + (Third - MB) / 2,
         Third + (Third - MB) / 2,
         MB},
        {"BLOB file larger than its share",
         64 * MB,
         64 * MB,
         64 * MB,
         {-1, -1, 100 * MB},
         Third,
         Third,
         Third},
        {"BLOB need not known", 64 * MB, 64 * MB, 64 * MB, {-1, -1, -1}, Third, Third, Third},
        {"large needs everywhere", 64 * MB, 64 * MB, 64 * MB, {40 * MB, 40 * MB, Third}, Third, Third, Third},
        {"small data and BLOB files",
         64 * MB,
         64 * MB,
         64 * MB,
         {2 * MB, -1, 0},
         2 * MB,
         Third + (Third - 2 * MB) + (Third - MB),
         MB},
        {"every file small: nobody takes",
         64 * MB,
         64 * MB,
         64 * MB,
         {2 * MB, 3 * MB, 0},
         2 * MB,
         3 * MB,
         MB},
        {"BLOB share at the floor stays",
         64 * MB,
         16384,
         32768,
         {-1, -1, 0},
         (64 * MB * 64 * MB) / (128 * MB + 32768),
         (64 * MB * 64 * MB) / (128 * MB + 32768),
         32768},
        {"only the BLOB share is large", 16384, 16384, 64 * MB, {-1, -1, 0}, 16384, 16384, MB},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        TDataSession s(false);
        s.DataBufferSize = k.Data;
        s.IndexBufferSize = k.Index;
        s.BlobBufferSize = k.Blob;
        const TCacheBudget b = s.CacheBudget(k.Needs);
        EXPECT_EQ(b.Records, k.Records);
        EXPECT_EQ(b.IndexPages, k.IndexPages);
        EXPECT_EQ(b.BlobBlocks, k.BlobBlocks);
        // Compared with the budget computed without needs. It is an upper limit, not an equality,
        // because each division drops a remainder: the tiny BLOB file case totals 67108862 against
        // 67108863.
        const TCacheBudget all = s.CacheBudget();
        EXPECT_LE(b.Records + b.IndexPages + b.BlobBlocks, all.Records + all.IndexPages + all.BlobBlocks);
    }
}

// The server-side hooks answer through their callbacks and leave the answer alone without one.
TEST(DataSessionTest, DirectoryAndFlagHooks) {
    TDataSession s(false);
    std::string directory = "unchanged";
    bool flag = false;
    // No callback is set yet, so each call must leave the caller's variable at the value it had.
    s.DoGetMemoryDirectory(directory);
    s.DoGetDatabaseDirectory("Sales", directory);
    s.DoGetDatabaseFlag("Sales", flag);
    EXPECT_EQ(directory, "unchanged");
    EXPECT_FALSE(flag);

    std::vector<std::string> asked;
    s.OnGetMemoryDirectory = [&](std::string& d, int maxLength) {
        asked.push_back("memory " + std::to_string(maxLength));
        d = "M:\\";
    };
    s.OnGetDatabaseDirectory = [&](const std::string& name, std::string& d, int maxLength) {
        asked.push_back(name + " " + std::to_string(maxLength));
        d = "D:\\" + name;
    };
    s.OnGetDatabaseFlag = [&](const std::string& name, bool& f) { f = name == "Sales"; };
    // The length passed here reaches the callback as it is; the database call below omits it and
    // the callback sees the default of 255, as the asked list shows at the end.
    s.DoGetMemoryDirectory(directory, 80);
    EXPECT_EQ(directory, "M:\\");
    s.DoGetDatabaseDirectory("Sales", directory);
    EXPECT_EQ(directory, "D:\\Sales");
    s.DoGetDatabaseFlag("Sales", flag);
    EXPECT_TRUE(flag);
    // The flag is still true from the call before, so this shows that a false answer is written
    // too, not just a true one.
    s.DoGetDatabaseFlag("Stock", flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(asked, (std::vector<std::string>{"memory 80", "Sales 255"}));
}

TEST(DataSessionTest, ProgressIncrement) {
    // Pairs of steps and expected percentage per step, which is 100 / steps in whole numbers: 3
    // gives 33, and 200 gives 0. Zero steps must not divide and gives 100.
    const std::pair<uint16_t, uint16_t> cases[] = {{20, 5}, {0, 100}, {3, 33}, {1, 100}, {100, 1}, {200, 0}};
    TDataSession s(false);
    for (auto [steps, increment] : cases) {
        s.SetProgressSteps(steps);
        EXPECT_EQ(s.GetProgressIncrement(), increment) << steps;
    }
}

TEST(DataSessionTest, PrivateDirIsTrimmedAndEndsWithBackslash) {
    TDataSession s(false);
    s.SetPrivateDir("  C:\\Work\\Temp   ");
    EXPECT_EQ(s.PrivateDir, "C:\\Work\\Temp\\");
    EXPECT_EQ(s.GetTempDirectory(), "C:\\Work\\Temp\\");
    s.SetPrivateDir("D:\\X\\");
    EXPECT_EQ(s.PrivateDir, "D:\\X\\");
    // An empty directory stays empty instead of turning into a lone backslash, and temporary files
    // then go to the start directory.
    s.SetPrivateDir("");
    EXPECT_EQ(s.PrivateDir, "");
    EXPECT_EQ(s.GetTempDirectory(), s.StartDirectory);
}

// Opening a database that is already open returns the same object and raises its UseCount; each
// close lowers it, and the last one removes the database from the session. After that the pointer
// must not be used.
TEST(DataSessionTest, MemoryDatabaseIsSharedAndFreedAtLastClose) {
    TDataSession s(false);
    TDataDirectory* a = s.OpenDataDirectory("Memory", "", false);
    TDataDirectory* b = s.OpenDataDirectory("MEMORY", "", false);
    ASSERT_EQ(a, b);
    EXPECT_EQ(a->UseCount, 2);
    EXPECT_EQ(a->Directory, "");
    s.CloseDataDirectory(a, false);
    ASSERT_EQ(s.Databases.size(), 1u);
    EXPECT_EQ(a->UseCount, 1);
    s.CloseDataDirectory(a, false);
    EXPECT_TRUE(s.Databases.empty());
    // Unknown and nil databases are left alone.
    s.CloseDataDirectory(nullptr, false);
    TDataSession other(false);
    TDataDirectory* foreign = other.OpenDataDirectory("X", "C:\\X", false);
    // The database belongs to another session. Closing it through this one must neither raise nor
    // lower its count.
    s.CloseDataDirectory(foreign, false);
    EXPECT_EQ(foreign->UseCount, 1);
}

// Local databases are matched by folder, not by name. Outer blanks, case and a trailing backslash
// make no difference, and the first opener's name is the one kept.
TEST(DataSessionTest, OneFolderUnderTwoSpellingsIsOneDatabase) {
    TDataSession s(false);
    TDataDirectory* a = s.OpenDataDirectory("Catalogs", "C:\\Data\\Cat", false);
    TDataDirectory* b = s.OpenDataDirectory("Other", " c:\\data\\cat\\ ", false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->UseCount, 2);
    EXPECT_EQ(a->DatabaseName, "Catalogs");
    EXPECT_EQ(a->Directory, "C:\\Data\\Cat\\");
    EXPECT_EQ(a->GetDatabaseName(), "C:\\Data\\Cat\\");
    TDataDirectory* c = s.OpenDataDirectory("Catalogs", "C:\\Data\\Cat2", false);
    EXPECT_NE(a, c);
    // No folder: the start directory, which is not the in-memory database.
    TDataDirectory* d = s.OpenDataDirectory("Plain", "", false);
    EXPECT_EQ(d->Directory, s.StartDirectory);
    EXPECT_NE(d, s.OpenDataDirectory("Memory", "", false));
    // The four are Cat, Cat2, the start directory and the in-memory database; the second spelling
    // of Cat added none.
    EXPECT_EQ(s.Databases.size(), 4u);
}

TEST(DataSessionTest, PasswordsCompareWithRegardToCase) {
    TDataSession s(false);
    s.AddPassword("Secret");
    s.AddPassword("Secret");
    // An empty password is ignored, as is the repeated one above, so the list holds a single
    // entry.
    s.AddPassword("");
    EXPECT_EQ(s.Passwords.size(), 1u);
    EXPECT_TRUE(s.HasPassword("Secret"));
    EXPECT_FALSE(s.HasPassword("secret"));
    s.RemovePassword("secret");
    EXPECT_EQ(s.Passwords.size(), 1u);
    s.AddPassword("other");
    s.RemovePassword("Secret");
    EXPECT_FALSE(s.HasPassword("Secret"));
    EXPECT_TRUE(s.HasPassword("other"));
    // A longer password is cut to 255 characters, not refused.
    s.AddPassword(std::string(300, 'p'));
    EXPECT_EQ(s.Passwords.back().size(), 255u);
    s.RemoveAllPasswords();
    EXPECT_TRUE(s.Passwords.empty());
}

// A server connection that records what the session sends.
class FakeLink : public TRemoteSessionLink {
public:
    bool IsConnected() const override { return Connected; }
    bool IsLoggedIn() const override { return LoggedIn; }
    uint32_t ServerVersion() const override { return Version; }
    void CheckConnection() override { Sent.push_back("check"); }
    void Disconnect() override { Sent.push_back("disconnect"); }
    void SendSessionParams() override { Sent.push_back("params"); }
    void AddPassword(const std::string& p) override { Sent.push_back("addpw " + p); }
    void RemovePassword(const std::string& p) override { Sent.push_back("delpw " + p); }
    void RemoveAllPasswords() override { Sent.push_back("delallpw"); }
    uint32_t OpenDataDir(const std::string& name) override {
        Sent.push_back("open " + name);
        return ++LastHandle;
    }
    bool TableExists(uint32_t handle, const std::string& name, bool inMemory) override {
        Sent.push_back("exists " + std::to_string(handle) + " " + name + (inMemory ? " memory" : ""));
        // Matches in exact case, so a true answer also proves that the session added the extension
        // in capitals before asking.
        return name == "There.DAT";
    }
    void CloseDataDir(uint32_t handle) override {
        Sent.push_back("close " + std::to_string(handle));
        // The request is recorded before the failure is raised, so a test can see that a close was
        // tried even though it failed.
        if (FailClose) RaiseEngineError(DBE_REMOTECOMMLOST, "srv", {}, {}, {});
    }

    bool Connected = true;
    bool LoggedIn = true;
    uint32_t Version = 30400;
    bool FailClose = false;
    // Raised before it is returned, so the first handle is 1 and 0 is left to mean a database
    // without a server handle.
    uint32_t LastHandle = 0;
    std::vector<std::string> Sent;
};

struct RemoteSession {
    RemoteSession() : Session(false) {
        // Set before the link is given: once a connected link is there, SetRemote has no effect.
        Session.SetRemote(true);
        auto link = std::make_unique<FakeLink>();
        Link = link.get();
        Session.RemoteLink = std::move(link);
    }
    TDataSession Session;
    // Not owned: the session holds the link, so this pointer is valid only as long as
    // Session.RemoteLink keeps that object.
    FakeLink* Link;
};

// The first group of setters passes the values a new session already has, so nothing may be sent.
// Each real change then sends the parameters once, five changes giving five entries.
TEST(RemoteSessionTest, ChangedSettingsAreSentOnlyWhenChangedAndLoggedIn) {
    RemoteSession r;
    r.Session.SetLockWaitTime(100);  // unchanged
    r.Session.SetProgressSteps(20);
    r.Session.SetLockRetryCount(15);
    r.Session.SetForceBufferFlush(false);
    r.Session.SetStrictChangeDetection(false);
    r.Session.SetLockProtocol(lpPessimistic);
    EXPECT_TRUE(r.Link->Sent.empty());
    r.Session.SetLockWaitTime(250);
    r.Session.SetProgressSteps(10);
    r.Session.SetLockRetryCount(3);
    r.Session.SetForceBufferFlush(true);
    r.Session.SetStrictChangeDetection(true);
    EXPECT_EQ(r.Link->Sent.size(), 5u);
    EXPECT_EQ(r.Session.LockWaitTime, 250);

    r.Link->Sent.clear();
    r.Link->Version = 30399;  // an older server knows no lock protocol parameter
    r.Session.SetLockProtocol(lpOptimistic);
    EXPECT_TRUE(r.Link->Sent.empty());
    // The new protocol is kept in the session even though the server is not told. That is why
    // going back to lpPessimistic below counts as a change and is sent.
    EXPECT_EQ(r.Session.LockProtocol, lpOptimistic);
    r.Link->Version = 30400;
    r.Session.SetLockProtocol(lpPessimistic);
    EXPECT_EQ(r.Link->Sent, std::vector<std::string>{"params"});

    r.Link->Sent.clear();
    r.Link->LoggedIn = false;
    r.Session.SetLockWaitTime(300);
    EXPECT_TRUE(r.Link->Sent.empty());
}

TEST(RemoteSessionTest, RemoteAndTransportAreFixedWhileConnected) {
    RemoteSession r;
    r.Session.SetRemote(false);
    r.Session.SetLANMode(false);
    EXPECT_TRUE(r.Session.Remote);
    EXPECT_TRUE(r.Session.LANMode);
    // With the link no longer connected the same call takes effect, so it was the connection that
    // blocked it before.
    r.Link->Connected = false;
    r.Session.SetLANMode(false);
    EXPECT_FALSE(r.Session.LANMode);
}

TEST(RemoteSessionTest, PasswordsGoToTheServer) {
    RemoteSession r;
    r.Session.AddPassword("pw");
    r.Session.RemovePassword("pw");
    r.Session.RemoveAllPasswords();
    EXPECT_EQ(r.Link->Sent, (std::vector<std::string>{"addpw pw", "delpw pw", "delallpw"}));
    EXPECT_TRUE(r.Session.Passwords.empty());
    EXPECT_FALSE(r.Session.HasPassword("pw"));
}

// On a server, databases are matched by name, ignoring case and outer blanks. The second open only
// raises the use count, so a single open request is sent for both.
TEST(RemoteSessionTest, DatabasesMatchByNameAndCloseFailuresAreSwallowed) {
    RemoteSession r;
    TDataDirectory* a = r.Session.OpenDataDirectory("Sales", "", false);
    TDataDirectory* b = r.Session.OpenDataDirectory(" sales ", "", false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->ServerHandle, 1u);
    EXPECT_EQ(a->GetDatabaseName(), "Sales");
    TDataDirectory* local = r.Session.OpenDataDirectory("Results", "", true);  // no request sent
    EXPECT_EQ(local->ServerHandle, 0u);
    EXPECT_EQ(r.Link->Sent, (std::vector<std::string>{"check", "open Sales"}));

    r.Link->FailClose = true;
    // This close only lowers the count from 2 to 1. No request goes out, so the link's failure is
    // not met until the next close.
    r.Session.CloseDataDirectory(a, false);
    EXPECT_EQ(r.Session.Databases.size(), 2u);
    r.Session.CloseDataDirectory(a, false);  // the failed request is swallowed, the database freed
    EXPECT_EQ(r.Session.Databases.size(), 1u);
    EXPECT_EQ(r.Link->Sent.back(), "close 1");
    r.Session.CloseDataDirectory(local, true);
    EXPECT_TRUE(r.Session.Databases.empty());
    // Still the earlier entry: a database with handle 0 is closed without a request to the server.
    EXPECT_EQ(r.Link->Sent.back(), "close 1");
}

TEST(RemoteSessionTest, TableExistsAsksTheServerWithTheNormalisedName) {
    RemoteSession r;
    TDataDirectory* db = r.Session.OpenDataDirectory("Sales", "", false);
    EXPECT_TRUE(db->TableExists("There", false));
    EXPECT_FALSE(db->TableExists("Gone.dat", true));
    // Blanks at either end belong to the name: another table, asked for as it is.
    EXPECT_FALSE(db->TableExists(" There ", false));
    // Every request is preceded by a connection check. The two spaces in the last entry are the
    // separator and the blank that begins the table's name; the extension follows the trailing
    // blank.
    EXPECT_EQ(r.Link->Sent,
              (std::vector<std::string>{"check", "open Sales", "check", "exists 1 There.DAT", "check",
                                        "exists 1 Gone.DAT memory", "check", "exists 1  There .DAT"}));
}

// The session is remote but has no link at all. The operation must raise the engine's own error
// instead of using the null link.
TEST(RemoteSessionTest, WithoutAConnectionRemoteOperationsRaise) {
    TDataSession s(false);
    s.SetRemote(true);
    try {
        s.AddPassword("pw");
        FAIL();
    } catch (const EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, DBE_REMOTECONNECT);
    }
}

// A session on a server: the folder a database is named by may hold a table of the same name,
// locked by another process. The session's steps go to the server and leave that folder, its
// files and its locks alone, and the password list of this process stays empty.
class RemoteSessionFilesTest : public testsupport::TableFixture {
protected:
    // The names directly in the fixture's folder, as a set, so that two listings compare equal
    // whatever order the file system returns them in.
    std::set<std::string> FolderEntries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Root.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(RemoteSessionFilesTest, ASessionOnAServerTouchesNoLocalFileAndWaitsForNoLock) {
    MakeTable("T", true, 3);
    const std::set<std::string> entries = FolderEntries();
    const std::string dat = Bytes("T.DAT"), idx = Bytes("T.IDX"), blb = Bytes("T.BLB");
    // Holds the header byte that a shared local table needs in LockForWrite. If the remote session
    // went to the file after all, it would have to wait for this process and then fail.
    testsupport::TLockHolderProcess other("D:\\T.DAT", {{HeaderLockOffset, 1}});
    // Without the lock in place the checks below could pass and prove nothing, so the test stops
    // here.
    ASSERT_TRUE(other.Holding());

    RemoteSession r;
    r.Session.SetLockWaitTime(250);
    r.Session.AddPassword("pw");
    TDataDirectory* db = r.Session.OpenDataDirectory("D:\\", "D:\\", false);
    EXPECT_EQ(db->Directory, "") << "a database on the server has no folder here";
    // The link answers true for There.DAT alone, so T is reported missing although T.DAT lies in
    // the folder.
    EXPECT_FALSE(db->TableExists("T", false)) << "the server answers, not the folder";
    TDataTable* t = nullptr;
    ASSERT_EQ(db->OpenSharedTable("T", t, false, false, false, false, false, false), 0);
    EXPECT_FALSE(t->DataFile->IsOpen || t->IndexFile->IsOpen || t->BlobFile->IsOpen);
    // The result says whether another process's changes were read in, not whether the lock was
    // obtained; a lock that cannot be had is raised as an error. False is therefore the expected
    // answer here.
    EXPECT_FALSE(t->LockForWrite());
    t->UnlockForWrite();
    ASSERT_EQ(db->ReleaseSharedTable(t, false, false, false), 0);
    r.Session.RemovePassword("pw");
    r.Session.CloseDataDirectory(db, false);
    // Opening, locking, unlocking and releasing the table add no entry. The first one comes from
    // the changed lock wait time.
    EXPECT_EQ(r.Link->Sent, (std::vector<std::string>{"params", "addpw pw", "check", "open D:\\", "check",
                                                      "exists 1 T.DAT", "delpw pw", "close 1"}));
    EXPECT_TRUE(r.Session.Passwords.empty());
    // Lock retries pause between tries, so an empty list shows that no step waited for the other
    // process, which still holds its lock here.
    EXPECT_TRUE(Sleeps.empty());
    EXPECT_EQ(FolderEntries(), entries);
    EXPECT_EQ(Bytes("T.DAT"), dat);
    EXPECT_EQ(Bytes("T.IDX"), idx);
    EXPECT_EQ(Bytes("T.BLB"), blb);
}

}  // namespace
}  // namespace dbengine
