// Two processes whose transactions take two tables in opposite orders: each holds the header byte
// of its first table and waits for the other's. The wait can never end; one of them learns so
// within seconds (the lock ring error), rolls back, and the other commits.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "dbengine/file/FileList.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/TableFixture.h"
#include "framework/core/Seams.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using TRingPath = std::filesystem::path;
using TRingClock = std::chrono::steady_clock;

// Waits (up to a minute) until the other process has made the flag.
bool AwaitRingFlag(const TRingPath& flag) {
    for (int i = 0; i < 60000; ++i) {
        if (std::filesystem::exists(flag)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Outcome of one side: the transaction committed, or ended by the ring error, or anything else.
enum TRingOutcome : int { Committed = 0, EndedByRing = 10, OtherFailure = 20 };

class LockRingTest : public testsupport::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        SetLockWaitFolder("D:\\waits");
        // The retries wait for real: the other process holds the lock meanwhile.
        framework::SetSleepHandler({});
        MakeTable("A", false, 1);
        MakeTable("B", false, 1);
    }
    void TearDown() override {
        SetLockWaitFolder({});
        TableFixture::TearDown();
    }

    // The first record's Count as the table's files hold it now.
    int32_t CommittedCount(const std::string& name) {
        TDataTable* t = Open(name);
        t->LockForRead();
        const int32_t count = GetCount(*t, 1);
        t->UnlockForRead();
        return count;
    }

    // In `db`: a transaction that writes `value` to the first record of `first`, makes `ready`,
    // waits for `go`, then writes it to `second` (joining it to the transaction) and commits.
    static TRingOutcome WriteBothInOrder(TDataDirectory* db, const std::string& first,
                                         const std::string& second, int32_t value, const TRingPath& ready,
                                         const TRingPath& go) {
        TDataTable* t = nullptr;
        db->OpenSharedTable(first, t, false, false, false, false, false, false);
        db->StartTransaction(false);
        SetCount(*t, 1, value);
        std::filesystem::create_directory(ready);
        if (!AwaitRingFlag(go)) return OtherFailure;
        try {
            TDataTable* u = nullptr;
            db->OpenSharedTable(second, u, false, false, false, false, false, false);
            SetCount(*u, 1, value);
            db->Commit(true, false, false);
            return Committed;
        } catch (const EDbEngineError& e) {
            db->Rollback(false);
            return e.ErrorCode == DBE_LOCKRING ? EndedByRing : OtherFailure;
        }
    }
};

TEST_F(LockRingTest, TransactionsInOppositeOrderEndOneWithinSecondsAndTheOtherCommits) {
    const TRingPath childReady = Root.Path() + "/child-ready", parentReady = Root.Path() + "/parent-ready";
    platform::testsupport::TChildProcess child([&] {
        FreeEngineFileList();
        CreateEngineFileList();
        auto* session = new TDataSession(false);  // the child ends with _exit: nothing is freed
        TDataDirectory* db = session->OpenDataDirectory("D:\\", "D:\\", false);
        return static_cast<int>(WriteBothInOrder(db, "B", "A", 222, childReady, parentReady));
    });
    ASSERT_TRUE(child.Started());
    const auto began = TRingClock::now();
    const TRingOutcome parent = WriteBothInOrder(Database, "A", "B", 111, parentReady, childReady);
    const int childOutcome = child.Wait();
    const double seconds = std::chrono::duration<double>(TRingClock::now() - began).count();

    // Exactly one ended, the other committed both tables.
    ASSERT_TRUE((parent == Committed && childOutcome == EndedByRing) ||
                (parent == EndedByRing && childOutcome == Committed))
        << "parent " << parent << ", child " << childOutcome;
    EXPECT_LT(seconds, 10.0) << "the ring was found within seconds, not after the lock retries";
    const int32_t winner = parent == Committed ? 111 : 222;
    EXPECT_EQ(CommittedCount("A"), winner);
    EXPECT_EQ(CommittedCount("B"), winner);
    // No wait is left noted.
    EXPECT_TRUE(!std::filesystem::exists(Root.Path() + "/waits") ||
                std::filesystem::is_empty(Root.Path() + "/waits"));
}

// A transaction that waits for a table while holding another that nobody waits for is in no
// ring: it waits to the end of its retries and then fails naming the transaction that held the
// table.
TEST_F(LockRingTest, AWaitOutsideARingEndsNamingTheTransactionThatHeldTheTable) {
    TDataTable* a = Open("A");
    Database->StartTransaction(false);
    SetCount(*a, 1, 5);
    const int child = platform::testsupport::RunInChildProcess([] {
        FreeEngineFileList();
        CreateEngineFileList();
        auto* session = new TDataSession(false);
        TDataDirectory* db = session->OpenDataDirectory("D:\\", "D:\\", false);
        TDataTable* b = nullptr;
        TDataTable* other = nullptr;
        db->OpenSharedTable("B", b, false, false, false, false, false, false);
        db->OpenSharedTable("A", other, false, false, false, false, false, false);
        // Well past the tries after which waits are noted and compared.
        other->DataFile->HeaderLockAttempts = 8 * TLockWait::NoteAfterTries;
        try {
            db->StartTransaction(false);  // holds B, then waits for A
        } catch (const EDbEngineError& e) {
            return e.ErrorCode == DBE_TABLEINTRANSACTION ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(child, 0);
    Database->Commit(true, false, false);
}

}  // namespace
}  // namespace dbengine
