// A ring of waits whose edges lie in two databases of one process: the process that gives up holds
// the table the other waits for through its transaction in the second database, not in the one
// whose table met the ring. Ending the ring ends every transaction that process holds, so the
// other commits at once, whatever the loser does next.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dbengine/file/FileList.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/TableFixture.h"
#include "framework/core/Seams.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using TTwoDbPath = std::filesystem::path;

// Nanoseconds of the machine's monotonic clock, the same in every process.
int64_t TwoDbClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until `ready` says yes, at most `limitMs` (the limit only keeps a broken run from hanging).
template <typename TReady>
bool AwaitTwoDbState(TReady ready, int limitMs) {
    for (int i = 0; i < limitMs; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ready();
}

bool AwaitTwoDbFlag(const TTwoDbPath& flag, int limitMs = 60000) {
    return AwaitTwoDbState([&] { return std::filesystem::exists(flag); }, limitMs);
}

// How the losing process comes to wait for the table the winner holds in its first database.
enum class TLoserStep {
    JoinsTable,        // opens it while that database is in a transaction
    StartsTransaction, // starts that database's transaction with the table open
    WritesOutside,     // takes its write lock with no transaction in that database
};

// The loser's outcome, its exit status.
enum TLoserOutcome : int {
    EndedWhole = 0,          // 10260, and no transaction of either database left open
    TransactionLeftOpen = 10, // 10260, but a transaction of the process is still open
    NoRing = 20,              // the step went through
    OtherError = 30,
    NoBarrier = 40,
};

class LockRingTwoDatabasesTest : public testsupport::TableFixture,
                                 public ::testing::WithParamInterface<TLoserStep> {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        SetLockWaitFolder("D:\\waits");
        // The retries wait for real: the other process holds the lock meanwhile.
        framework::SetSleepHandler({});
        std::filesystem::create_directory(Root.Path() + "/second");
        Second = Session->OpenDataDirectory("D:\\second\\", "D:\\second\\", false);
        MakeTable("A", false, 1);
        ASSERT_EQ(Second->CreateSharedTable("B", false, false, Definition(false)), 0);
        TDataTable* b = Second->FindTable("B", false);
        SetCount(*b, 1, 10);
        b->FlushBuffers();
        ASSERT_EQ(Second->ReleaseSharedTable(b, false, false, false), 0);
    }
    void TearDown() override {
        SetLockWaitFolder({});
        TableFixture::TearDown();
    }

    static TDataTable* OpenIn(TDataDirectory* db, const std::string& name) {
        TDataTable* t = nullptr;
        db->OpenSharedTable(name, t, false, false, false, false, false, false);
        return t;
    }

    // The first record's Count as the table's files hold it now.
    static int32_t CommittedCount(TDataDirectory* db, const std::string& name) {
        TDataTable* t = OpenIn(db, name);
        t->LockForRead();
        const int32_t count = GetCount(*t, 1);
        t->UnlockForRead();
        db->ReleaseSharedTable(t, false, false, false);
        return count;
    }

    bool AnyWaitNoted() const {
        const TTwoDbPath waits = Root.Path() + "/waits";
        return std::filesystem::exists(waits) && !std::filesystem::is_empty(waits);
    }

    TDataDirectory* Second = nullptr;
};

TEST_P(LockRingTwoDatabasesTest, TheLoserEndsEveryTransactionAndTheWinnerCommitsAtOnce) {
    const std::string root = Root.Path();
    const TTwoDbPath winnerHoldsA = root + "/winner-holds-a", loserHoldsB = root + "/loser-holds-b",
                     winnerDone = root + "/winner-done", errorAt = root + "/error-at";
    const TLoserStep step = GetParam();

    // The loser: B in a transaction of its second database, then A in its first, which the winner
    // holds, once the winner waits for B.
    platform::testsupport::TChildProcess child([&]() -> int {
        FreeEngineFileList();
        CreateEngineFileList();
        auto* session = new TDataSession(false);  // the child ends with _exit: nothing is freed
        TDataDirectory* first = session->OpenDataDirectory("D:\\", "D:\\", false);
        TDataDirectory* second = session->OpenDataDirectory("D:\\second\\", "D:\\second\\", false);
        if (!AwaitTwoDbFlag(winnerHoldsA)) return NoBarrier;
        TDataTable* b = OpenIn(second, "B");
        second->StartTransaction(false);
        SetCount(*b, 1, 222);
        std::filesystem::create_directory(loserHoldsB);
        // The winner's wait for B is noted: this process's wait for A begins after it.
        if (!AwaitTwoDbState([&] { return AnyWaitNoted(); }, 60000)) return NoBarrier;
        try {
            TDataTable* a = nullptr;
            switch (step) {
                case TLoserStep::JoinsTable:
                    first->StartTransaction(false);
                    a = OpenIn(first, "A");
                    break;
                case TLoserStep::StartsTransaction:
                    a = OpenIn(first, "A");
                    first->StartTransaction(false);
                    break;
                case TLoserStep::WritesOutside:
                    a = OpenIn(first, "A");
                    a->LockForWrite();
                    break;
            }
            return NoRing;
        } catch (const EDbEngineError& e) {
            std::ofstream(errorAt) << TwoDbClockNs();
            if (e.ErrorCode != DBE_LOCKRING) return OtherError;
            const bool open = first->InTransaction || second->InTransaction;
            // Nothing more from this process until the winner is through: what it held must
            // already be free.
            AwaitTwoDbFlag(winnerDone, 20000);
            return open ? TransactionLeftOpen : EndedWhole;
        }
    });
    ASSERT_TRUE(child.Started());

    // The winner: A in a transaction of its first database, then B in its second.
    TDataTable* a = Open("A");
    Database->StartTransaction(false);
    SetCount(*a, 1, 111);
    std::filesystem::create_directory(winnerHoldsA);
    ASSERT_TRUE(AwaitTwoDbFlag(loserHoldsB));
    Second->StartTransaction(false);
    int64_t committedAt = 0;
    try {
        TDataTable* b = OpenIn(Second, "B");
        SetCount(*b, 1, 111);
        Second->Commit(true, false, false);
        Database->Commit(true, false, false);
        committedAt = TwoDbClockNs();
    } catch (const EDbEngineError& e) {
        ADD_FAILURE() << "the winner failed with " << e.ErrorCode;
        Second->Rollback(false);
        Database->Rollback(false);
    }
    std::filesystem::create_directory(winnerDone);
    const int outcome = child.Wait();
    Database->ReleaseSharedTable(a, false, false, false);

    EXPECT_EQ(outcome, EndedWhole) << "0 ended whole, 10 a transaction left open, 20 no ring, 30 another "
                                      "error, 40 a barrier missed";
    int64_t failedAt = 0;
    std::ifstream(errorAt) >> failedAt;
    ASSERT_GT(committedAt, 0);
    // The requirement itself: the winner goes on within a second of the loser's error (it waits
    // a few milliseconds between tries), not when the loser's program ends its transactions.
    EXPECT_LT(static_cast<double>(committedAt - failedAt) / 1e9, 1.0);
    // Nothing of the loser's transactions is left; the winner's changes are whole.
    EXPECT_EQ(CommittedCount(Database, "A"), 111);
    EXPECT_EQ(CommittedCount(Second, "B"), 111);
    EXPECT_FALSE(AnyWaitNoted());
}

INSTANTIATE_TEST_SUITE_P(Steps, LockRingTwoDatabasesTest,
                         ::testing::Values(TLoserStep::JoinsTable, TLoserStep::StartsTransaction,
                                           TLoserStep::WritesOutside),
                         [](const ::testing::TestParamInfo<TLoserStep>& info) {
                             switch (info.param) {
                                 case TLoserStep::JoinsTable: return std::string("JoinsTable");
                                 case TLoserStep::StartsTransaction: return std::string("StartsTransaction");
                                 case TLoserStep::WritesOutside: return std::string("WritesOutside");
                             }
                             return std::string("Unknown");
                         });

}  // namespace
}  // namespace dbengine
