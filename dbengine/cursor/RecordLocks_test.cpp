#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/blob/BlobBuffer.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/data/Record.h"
#include "dbengine/file/FileList.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/LockHolder.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "framework/core/SysUtils.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using platform::testsupport::RunInChildProcess;
using testsupport::CodeOf;
using testsupport::TLockHolderProcess;

// The table T: Name (string 20, primary index) and Count (integer).
class RecordLocksTest : public testsupport::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        TDataCursor creator(Database);
        creator.SetTableName("T");
        creator.SetExclusive(true);
        creator.CreateTable(Definition(false), false, false);
    }
    void TearDown() override {
        Cursors.clear();
        TableFixture::TearDown();
    }

    static std::unique_ptr<TDataCursor> OpenCursor(TDataDirectory* db, bool exclusive = false) {
        auto c = std::make_unique<TDataCursor>(db);
        c->SetTableName("T");
        c->SetExclusive(exclusive);
        c->OpenCursor();
        return c;
    }
    TDataCursor& Cursor(bool exclusive = false) {
        Cursors.push_back(OpenCursor(Database, exclusive));
        return *Cursors.back();
    }

    static std::vector<uint8_t> Row(TDataCursor& c, const std::string& name, int32_t count) {
        std::vector<uint8_t> b(c.GetRecordSize(), 0);
        c.ClearRecordBuffer(b.data());
        uint8_t text[32] = {};
        std::memcpy(text, name.data(), name.size());
        c.PutField(1, b.data(), text, false, false);
        uint8_t n[4];
        PutInt32(n, count);
        c.PutField(2, b.data(), n, false, false);
        return b;
    }
    static std::string NameOf(TDataCursor& c, const uint8_t* record) {
        uint8_t v[32] = {};
        bool blank = false;
        c.GetField(1, record, v, blank);
        return reinterpret_cast<char*>(v);
    }
    static int32_t CountOf(TDataCursor& c, const uint8_t* record) {
        uint8_t v[4] = {};
        bool blank = false;
        c.GetField(2, record, v, blank);
        return GetInt32(v);
    }
    static void Insert(TDataCursor& c, const std::string& name, int32_t count) {
        auto b = Row(c, name, count);
        c.InsertRecord(b.data(), false);
    }
    // Stands the cursor on the named record and returns it as read.
    static std::vector<uint8_t> Find(TDataCursor& c, const std::string& name) {
        auto key = Row(c, name, 0);
        std::vector<uint8_t> out(c.GetRecordSize());
        EXPECT_TRUE(c.FindKey(false, key.data(), 1, false, 0, out.data())) << name;
        return out;
    }
    // The names from the cursor's position on to the end.
    static std::vector<std::string> Rest(TDataCursor& c) {
        std::vector<std::string> out;
        std::vector<uint8_t> b(c.GetRecordSize());
        while (c.GetNextRecord(b.data()) == 0) out.push_back(NameOf(c, b.data()));
        return out;
    }
    static std::vector<std::string> All(TDataCursor& c) {
        c.SetToBegin();
        return Rest(c);
    }
    void Fill(const std::vector<std::string>& names) {
        auto c = OpenCursor(Database);
        int32_t n = 0;
        for (const auto& name : names) Insert(*c, name, ++n);
    }
    // Every record gone (the table's cursors must be closed).
    void Wipe() {
        auto c = OpenCursor(Database, true);
        c->EmptyTable();
    }
    TDataTable& Table() { return *Database->FindTable("T", false); }

    // In a forked child: a session, file list and cursor of its own, as another process has.
    // The parent's objects in the child's memory are left alone (the child ends with _exit).
    static int InOtherProcess(const std::function<void(TDataCursor&)>& body) {
        return RunInChildProcess([&body] {
            try {
                FreeEngineFileList();
                CreateEngineFileList();
                auto* session = new TDataSession(false);
                auto c = OpenCursor(session->OpenDataDirectory("D:\\", "D:\\", false));
                body(*c);
                c->CloseCursor(false);
            } catch (const EDbEngineError& e) {
                return e.ErrorCode % 250 + 1;
            } catch (...) {
                return 255;
            }
            return 0;
        });
    }
    // Whether another process can take the lock byte of physical record r now.
    static bool OtherProcessCanLockRecord(int32_t r) {
        return RunInChildProcess([r] {
                   TFileList list;
                   bool ro = false, roa = false;
                   TAbstractFile* file = nullptr;
                   if (list.OpenFile("D:\\T.DAT", false, false, false, ro, roa, file) <= 0) return 10;
                   return file->LockRange(RecordLockBase - r, 1) ? 0 : 11;
               }) == 0;
    }
    void ExpectNoLocksHeld() {
        EXPECT_EQ(Table().EditLocks.Count(), 0u);
        EXPECT_EQ(Table().LockedRecords.Count(), 0u);
        EXPECT_FALSE(Table().AccessLocked);
        EXPECT_FALSE(Table().WriteLocked);
    }

    // Stores the records in this order, then another process changes one (and deletes `hole`):
    // the next operation of this process drops every cached page and record.
    void StoreAndChangeElsewhere(const std::vector<std::string>& stored, const std::string& hole) {
        Cursors.clear();
        Wipe();
        Fill(stored);
        ASSERT_EQ(InOtherProcess([&hole](TDataCursor& other) {
                      auto ann = Find(other, "Ann");
                      uint8_t n[4];
                      PutInt32(n, 99);
                      other.PutField(2, ann.data(), n, false, false);
                      other.ModifyRecord(ann.data(), true, false);
                      if (!hole.empty()) other.DeleteRecord(Find(other, hole).data(), false);
                  }),
                  0);
    }
    // Runs the operation while another process holds the write lock. When the operation waits
    // for the shared lock, the holder lets go and a writer deletes `victim` (with `emptied`, every
    // record). 0 when the operation waited and the writer deleted.
    int DeleteWhileWaiting(const std::string& victim, bool emptied, const std::function<void()>& operation) {
        TLockHolderProcess holder("D:\\T.IDX", {{TIndexFile::WriteLockOffset, TIndexFile::WriteLockLength}});
        if (!holder.Holding()) return -2;
        int deleted = -1;
        framework::SetSleepHandler([&](uint32_t ms) {
            Sleeps.push_back(ms);
            if (deleted >= 0) return;
            deleted = 1;
            holder.Release();
            deleted = InOtherProcess([&victim, emptied](TDataCursor& other) {
                other.DeleteRecord(Find(other, victim).data(), false);
                std::vector<uint8_t> b(other.GetRecordSize());
                other.SetToBegin();
                while (emptied && other.GetNextRecord(b.data()) == 0) other.DeleteRecord(b.data(), false);
            });
        });
        operation();
        framework::SetSleepHandler([this](uint32_t ms) { Sleeps.push_back(ms); });
        return deleted;
    }

    std::vector<std::unique_ptr<TDataCursor>> Cursors;
};

TEST_F(RecordLocksTest, APessimisticEditLocksTheRecordAgainstTheOtherCursorsOfTheProcess) {
    Fill({"Ann", "Bob", "Cid"});
    TDataCursor& a = Cursor();
    TDataCursor& b = Cursor();
    auto seenA = Find(a, "Bob");
    auto seenB = Find(b, "Bob");
    ASSERT_EQ(a.GetCurrentRecord(seenA.data(), true), 0);
    int32_t r = a.GetPhysicalRecNo();
    EXPECT_EQ(a.GetLockedRecNo(), r);
    EXPECT_TRUE(Table().EditLocks.Test(r));
    EXPECT_FALSE(OtherProcessCanLockRecord(r));
    EXPECT_FALSE(Table().AccessLocked) << "the read bracket let go of the short-term lock";

    try {
        b.GetCurrentRecord(seenB.data(), true);
        ADD_FAILURE() << "second edit allowed";
    } catch (const EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, DBE_RECLOCKFAILED);
        EXPECT_NE(e.Message.find("'T'"), std::string::npos) << e.Message;
    }
    EXPECT_EQ(b.GetLockedRecNo(), 0);
    EXPECT_TRUE(Sleeps.empty()) << "refused at once, without retrying the lock byte";
    // Neither may the other cursor change or delete the record while it is edited.
    auto changed = Row(b, "Bob", 99);
    EXPECT_EQ(CodeOf([&] { b.ModifyRecord(changed.data(), true, false); }), DBE_RECLOCKFAILED);
    EXPECT_EQ(CodeOf([&] { b.DeleteRecord(seenB.data(), false); }), DBE_RECLOCKFAILED);
    EXPECT_EQ(CountOf(b, Find(b, "Bob").data()), 2);
    // Cancelling the other cursor's failed edit leaves the editor's lock alone.
    b.CancelRecord();
    EXPECT_TRUE(Table().EditLocks.Test(r));
    EXPECT_EQ(a.GetLockedRecNo(), r);
}

// Each way an edit ends gives the record back to the other cursors and processes.
TEST_F(RecordLocksTest, PostCancelDeleteAndCloseReleaseTheEditLock) {
    enum TEnd { Post, PostKeepLocked, Cancel, Delete, Close };
    for (TEnd end : {Post, PostKeepLocked, Cancel, Delete, Close}) {
        SCOPED_TRACE(int(end));
        Cursors.clear();
        Wipe();
        Fill({"Bob"});
        auto a = OpenCursor(Database);
        TDataCursor& b = Cursor();
        auto seen = Find(*a, "Bob");
        ASSERT_EQ(a->GetCurrentRecord(seen.data(), true), 0);
        int32_t r = a->GetPhysicalRecNo();
        auto changed = Row(*a, "Bob", 7);
        switch (end) {
            case Post:
                a->ModifyRecord(changed.data(), true, false);
                break;
            case PostKeepLocked:
                // Posting without unlock keeps the edit lock until the edit ends.
                a->ModifyRecord(changed.data(), false, false);
                EXPECT_TRUE(Table().EditLocks.Test(r));
                EXPECT_FALSE(OtherProcessCanLockRecord(r));
                a->CancelRecord();
                break;
            case Cancel:
                a->CancelRecord();
                break;
            case Delete:
                a->DeleteRecord(seen.data(), false);
                break;
            case Close:
                a.reset();
                break;
        }
        EXPECT_EQ(Table().EditLocks.Count(), 0u);
        EXPECT_EQ(Table().LockedRecords.Count(), 0u);
        EXPECT_TRUE(OtherProcessCanLockRecord(r));
        if (end != Delete) {
            auto again = Find(b, "Bob");
            EXPECT_EQ(b.GetCurrentRecord(again.data(), true), 0);
            EXPECT_EQ(CountOf(b, again.data()), end == Post || end == PostKeepLocked ? 7 : 1);
            b.CancelRecord();
        } else {
            EXPECT_EQ(All(b), std::vector<std::string>{});
        }
        a.reset();
    }
}

TEST_F(RecordLocksTest, OptimisticSecondPostFailsUntilItsEditIsCancelled) {
    Fill({"Ann", "Bob"});
    Session->LockProtocol = lpOptimistic;
    TDataCursor& a = Cursor();
    TDataCursor& b = Cursor();
    auto seenA = Find(a, "Bob");
    auto seenB = Find(b, "Bob");
    ASSERT_EQ(a.GetCurrentRecord(seenA.data(), true), 0);
    ASSERT_EQ(b.GetCurrentRecord(seenB.data(), true), 0);
    EXPECT_EQ(Table().EditLocks.Count(), 0u) << "nothing is locked before the post";

    auto first = Row(a, "Bob", 10);
    a.ModifyRecord(first.data(), true, false);
    auto second = Row(b, "Bob", 20);
    for (int retry = 0; retry < 3; ++retry) {
        EXPECT_EQ(CodeOf([&] { b.ModifyRecord(second.data(), true, false); }), DBE_KEYORRECDELETED);
        ExpectNoLocksHeld();
        // Even a fresh look at the record does not clear the mark.
        std::vector<uint8_t> now(b.GetRecordSize());
        ASSERT_EQ(b.GetCurrentRecord(now.data(), false), 0);
        EXPECT_EQ(CountOf(b, now.data()), 10);
    }
    b.CancelRecord();
    std::vector<uint8_t> fresh(b.GetRecordSize());
    ASSERT_EQ(b.GetCurrentRecord(fresh.data(), false), 0);
    ASSERT_EQ(b.GetCurrentRecord(fresh.data(), true), 0);
    b.ModifyRecord(second.data(), true, false);
    EXPECT_EQ(CountOf(a, Find(a, "Bob").data()), 20);
    ExpectNoLocksHeld();

    // An edit that starts from a stale copy is refused at once.
    EXPECT_EQ(CodeOf([&] { a.GetCurrentRecord(seenA.data(), true); }), DBE_KEYORRECDELETED);
}

TEST_F(RecordLocksTest, ARecordChangedByAnotherProcessRefusesThePessimisticEditAndStaysUnlocked) {
    Fill({"Ann", "Bob", "Cid"});
    TDataCursor& c = Cursor();
    auto seen = Find(c, "Bob");
    int32_t r = c.GetPhysicalRecNo();
    ASSERT_EQ(InOtherProcess([](TDataCursor& other) {
                  auto b = Find(other, "Bob");
                  if (other.GetCurrentRecord(b.data(), true) != 0) throw 1;
                  auto changed = Row(other, "Bob", 42);  // a field outside every index
                  other.ModifyRecord(changed.data(), true, false);
              }),
              0);
    EXPECT_EQ(CodeOf([&] { c.GetCurrentRecord(seen.data(), true); }), DBE_KEYORRECDELETED);
    ExpectNoLocksHeld();
    EXPECT_EQ(c.GetLockedRecNo(), 0);
    EXPECT_TRUE(OtherProcessCanLockRecord(r));
    // The cursor stands on the record as it is now; an edit from that copy goes through.
    std::vector<uint8_t> now(c.GetRecordSize());
    ASSERT_EQ(c.GetCurrentRecord(now.data(), false), 0);
    EXPECT_EQ(CountOf(c, now.data()), 42);
    ASSERT_EQ(c.GetCurrentRecord(now.data(), true), 0);
    EXPECT_EQ(c.GetLockedRecNo(), r);
    c.CancelRecord();
}

TEST_F(RecordLocksTest, ARecordDeletedByAnotherProcessRefusesTheDelete) {
    Fill({"Ann", "Bob", "Cid"});
    TDataCursor& c = Cursor();
    auto seen = Find(c, "Bob");
    ASSERT_EQ(InOtherProcess([](TDataCursor& other) {
                  auto b = Find(other, "Bob");
                  other.DeleteRecord(b.data(), false);
              }),
              0);
    EXPECT_EQ(CodeOf([&] { c.DeleteRecord(seen.data(), false); }), DBE_KEYORRECDELETED);
    ExpectNoLocksHeld();
    EXPECT_EQ(All(c), (std::vector<std::string>{"Ann", "Cid"}));
}

TEST_F(RecordLocksTest, ARecordHeldByAnotherProcessIsRefusedAfterTheRetriesLeavingNoLock) {
    Fill({"Ann", "Bob"});
    TDataCursor& c = Cursor();
    auto seen = Find(c, "Bob");
    int32_t r = c.GetPhysicalRecNo();
    Session->LockRetryCount = 2;
    Session->LockWaitTime = 5;
    {
        TLockHolderProcess holder("D:\\T.DAT", {{RecordLockBase - r, 1}});
        ASSERT_TRUE(holder.Holding());
        EXPECT_EQ(CodeOf([&] { c.GetCurrentRecord(seen.data(), true); }), DBE_RECLOCKFAILED);
        EXPECT_EQ(Sleeps, (std::vector<uint32_t>{5, 5}));
        ExpectNoLocksHeld();
        EXPECT_EQ(c.GetLockedRecNo(), 0);
    }
    EXPECT_EQ(c.GetCurrentRecord(seen.data(), true), 0);
    c.CancelRecord();
    ExpectNoLocksHeld();
}

// The next navigation after another process appended sees the new records, in index order and
// in natural order (bitmap navigation), with and without strict change detection.
TEST_F(RecordLocksTest, RecordsAppendedByAnotherProcessShowAtTheNextNavigation) {
    struct TCase {
        bool Natural;
        bool Strict;
    };
    for (TCase k : {TCase{false, false}, TCase{true, false}, TCase{false, true}, TCase{true, true}}) {
        SCOPED_TRACE(::testing::Message() << "natural " << k.Natural << ", strict " << k.Strict);
        Cursors.clear();
        Session->StrictChangeDetection = k.Strict;
        Wipe();
        Fill({"Ann", "Bob", "Cid"});
        TDataCursor& c = Cursor();
        TDataCursor& idle = Cursor();
        if (k.Natural) c.SetIndexNumber(NaturalOrderIndex);
        ASSERT_EQ(All(c), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
        // Stand on the last record.
        std::vector<uint8_t> buf(c.GetRecordSize());
        ASSERT_EQ(c.GetPriorRecord(buf.data()), 0);
        ASSERT_EQ(NameOf(c, buf.data()), "Cid");
        int32_t dataCount = Table().DataChangeCount();

        ASSERT_EQ(InOtherProcess([](TDataCursor& other) {
                      Insert(other, "Dan", 4);
                      Insert(other, "Eve", 5);
                  }),
                  0);
        EXPECT_EQ(Table().DataChangeCount(), dataCount) << "nothing seen before the next operation";
        EXPECT_EQ(Rest(c), (std::vector<std::string>{"Dan", "Eve"}));
        EXPECT_EQ(c.GetRecordCount(), 5);
        EXPECT_EQ(All(c), (std::vector<std::string>{"Ann", "Bob", "Cid", "Dan", "Eve"}));
        EXPECT_FALSE(Table().AccessLocked);
        // A second cursor of this process, opened before the append, catches up too.
        EXPECT_EQ(All(idle).size(), 5u);
    }
}

// A record or page read from disk first checks for another process's writes; when it finds
// some, the cursor goes back to its record with a fresh range and the reader starts over.
TEST_F(RecordLocksTest, AReadFromDiskAfterAnotherProcessWroteResynchronisesTheCursor) {
    Fill({"Ann", "Bob", "Cid"});
    TDataCursor& c = Cursor();
    c.SetIndexNumber(NaturalOrderIndex);
    std::vector<uint8_t> buf(c.GetRecordSize());
    c.SetToEnd();
    ASSERT_EQ(c.GetPriorRecord(buf.data()), 0);
    EXPECT_FALSE(c.SyncBeforeRead()) << "nothing changed";
    EXPECT_TRUE(Table().AccessLocked);
    c.ReleaseReadLock();
    ASSERT_EQ(InOtherProcess([](TDataCursor& other) { Insert(other, "Dan", 4); }), 0);
    EXPECT_EQ(c.GetRecordCount(), 3);
    EXPECT_TRUE(c.TableChangedByOthers());
    EXPECT_EQ(c.GetRecordCount(), 4);
    EXPECT_EQ(c.GetPhysicalRecNo(), 3) << "still on its record";
    EXPECT_TRUE(Table().AccessLocked) << "held until the operation ends";
    EXPECT_FALSE(c.SyncBeforeRead());
    c.ReleaseReadLock();
    EXPECT_FALSE(Table().AccessLocked);
    EXPECT_EQ(Rest(c), std::vector<std::string>{"Dan"});
}

// The record a step reaches is not cached, and another process deletes it after the step's
// first look at the table but before the read of that record takes the shared lock (the read
// waits for the lock behind the other process's writer). The step gives the record that now
// follows in its direction, or ends the walk; it never gives again a record it gave already,
// and a backward walk goes on from the record it gave.
TEST_F(RecordLocksTest, ARecordDeletedWhileAStepReadsItGivesTheNextRecordOrTheEnd) {
    using TNames = std::vector<std::string>;
    struct TCase {
        const char* What;
        bool Natural;
        bool Forward;
        const char* Hole;     // deleted by the other process beforehand (or empty)
        const char* StandOn;  // the cursor's record before the step; empty: after the last one
        const char* Reached;  // reached by the step and deleted while the step reads it
        bool Emptied;         // every other record is deleted with it
        const char* Walk;     // the steps from there on, until the walk ends
        const char* All;      // the whole walk afterwards
    };
    // Stored one after another in this order, so that no record has its index neighbour beside it
    // on disk and a read brings no neighbour along.
    const TNames stored = {"Cid", "Ann", "Eve", "Bob", "Dan"};
    const TCase cases[] = {
        {"onto the last record", false, true, "", "Dan", "Eve", false, "", "Ann Bob Cid Dan"},
        {"onto a middle record", false, true, "", "Bob", "Cid", false, "Dan Eve", "Ann Bob Dan Eve"},
        {"onto a record, the table emptied", false, true, "", "Bob", "Cid", true, "", ""},
        {"back onto a middle record", false, false, "", "Dan", "Cid", false, "Bob Ann", "Ann Bob Dan Eve"},
        {"back from the end onto the last record", false, false, "", "", "Eve", false, "Dan Cid Bob Ann",
         "Ann Bob Cid Dan"},
        {"back onto a record, the table emptied", false, false, "", "Dan", "Cid", true, "", ""},
        {"natural order, onto the last record", true, true, "Bob", "Eve", "Dan", false, "", "Cid Ann Eve"},
        {"natural order, back onto the last record", true, false, "Bob", "", "Dan", false, "Eve Ann Cid",
         "Cid Ann Eve"},
    };
    auto split = [](const std::string& text) {
        TNames out;
        for (size_t at = 0; at < text.size(); at += 4) out.push_back(text.substr(at, 3));
        return out;
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.What);
        StoreAndChangeElsewhere(stored, k.Hole);
        TDataCursor& c = Cursor();
        if (k.Natural) c.SetIndexNumber(NaturalOrderIndex);
        std::vector<uint8_t> buf(c.GetRecordSize());
        if (std::string(k.StandOn).empty()) {
            c.SetToEnd();
        } else if (k.Natural) {
            c.SetToBegin();
            do {
                ASSERT_EQ(c.GetNextRecord(buf.data()), 0);
            } while (NameOf(c, buf.data()) != k.StandOn);
        } else {
            Find(c, k.StandOn);
        }
        const auto physical =
            static_cast<int32_t>(std::find(stored.begin(), stored.end(), k.Reached) - stored.begin()) + 1;
        ASSERT_EQ(Table().DataFile->FindCached(physical), nullptr) << "the step reads the record from disk";
        TNames walk;
        auto steps = [&] {
            for (int n = 0; n < 10; ++n) {
                try {
                    if ((k.Forward ? c.GetNextRecord(buf.data()) : c.GetPriorRecord(buf.data())) != 0) return;
                } catch (const EDbEngineError& e) {
                    walk.push_back("error " + std::to_string(e.ErrorCode));
                    return;
                }
                walk.push_back(NameOf(c, buf.data()));
            }
        };
        EXPECT_EQ(DeleteWhileWaiting(k.Reached, k.Emptied, steps), 0);
        EXPECT_EQ(walk, split(k.Walk));
        EXPECT_FALSE(Table().AccessLocked);
        EXPECT_EQ(All(c), split(k.All));
    }
}

// The same race for a search and for the current record: a search whose record goes away while
// it is read answers as on the table as it is now, and a current record that goes away with
// none after it leaves the cursor after the last record.
TEST_F(RecordLocksTest, ARecordDeletedWhileASearchOrTheCurrentRecordReadsItIsNotGivenOut) {
    struct TCase {
        const char* What;
        const char* Key;  // searched for (exactly unless nearest); empty: the current record
        bool Nearest;
        const char* Reached;  // deleted while it is read
        const char* Given;    // the record given out; empty: none; "*": not looked at
    };
    const TCase cases[] = {
        {"search for a middle record", "Cid", false, "Cid", "*"},
        {"search for the last record", "Eve", false, "Eve", "*"},
        {"nearest search for a middle record", "Cid", true, "Cid", "Dan"},
        {"current record, the last one", "", false, "Eve", ""},
        {"current record, a middle one", "", false, "Cid", "Dan"},
    };
    // One record cached at a time: the cursor's own record is read again once another one was read.
    Session->MaxDataBufferRecords = 1;
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.What);
        StoreAndChangeElsewhere({"Cid", "Ann", "Eve", "Bob", "Dan"}, "");
        TDataCursor& c = Cursor();
        const bool current = std::string(k.Key).empty();
        Find(c, current ? k.Reached : "Ann");
        if (current) Find(Cursor(), "Ann");
        ASSERT_EQ(Table().DataFile->CachedCount(), 1u);
        std::vector<uint8_t> buf(c.GetRecordSize());
        bool found = false;
        TEngineErrorCode code = 0;
        auto read = [&] {
            if (current) {
                code = c.GetCurrentRecord(buf.data(), false);
            } else {
                auto key = Row(c, k.Key, 0);
                found = c.FindKey(false, key.data(), 1, k.Nearest, 0, buf.data());
            }
        };
        EXPECT_EQ(DeleteWhileWaiting(k.Reached, false, read), 0);
        EXPECT_FALSE(found) << "the record searched for is gone";
        EXPECT_EQ(code, std::string(k.Given).empty() ? DBE_EOF : 0);
        if (std::string(k.Given) != "*") {
            EXPECT_EQ(code == 0 ? NameOf(c, buf.data()) : "", k.Given);
        }
        std::vector<uint8_t> now(c.GetRecordSize());
        EXPECT_EQ(c.GetCurrentRecord(now.data(), false), code);
        EXPECT_EQ(now, buf);
    }
}

// A walk in index order over records scattered on disk reads the records of the entries it
// reaches next while the read of one record holds the shared lock: most steps need neither the
// lock nor the file, every record still comes from the file under the lock, and a record read
// ahead that another process changes before the walk gets there is read again.
TEST_F(RecordLocksTest, AWalkReadsAheadUnderOneLockAndStillSeesOtherProcessesChanges) {
    constexpr int32_t Rows = 200;
    std::vector<std::string> names;
    for (int32_t i = 0; i < Rows; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "N%03d", (i * 7919) % Rows);
        names.emplace_back(text);
    }
    Fill(names);
    std::sort(names.begin(), names.end());
    Session->DataBufferSize = 40 * 64;  // a few dozen records
    TDataCursor& c = Cursor();
    std::vector<uint8_t> buf(c.GetRecordSize());
    int readsOutsideLock = 0, readsThisStep = 0, stepsWithReads = 0;
    // The look at the header for another process's changes is made without the lock (read, or
    // seen through the file's mapped start): only the reads of records count.
    platform::TScopedFileFault watch{
        [&](platform::TFileOperation op, const std::string& path, int64_t offset, uint32_t count) {
            if (op == platform::TFileOperation::Read && path.size() >= 5 &&
                framework::UpperCase(path.substr(path.size() - 5)) == "T.DAT" &&
                offset + static_cast<int64_t>(count) > static_cast<int64_t>(DataHeaderSize)) {
                ++readsThisStep;
                if (!Table().AccessLocked) ++readsOutsideLock;
            }
            return platform::TFileFault{};
        }};
    std::vector<std::string> seen;
    c.SetToBegin();
    for (;;) {
        readsThisStep = 0;
        if (c.GetNextRecord(buf.data()) != 0) break;
        seen.push_back(NameOf(c, buf.data()));
        if (readsThisStep > 0) ++stepsWithReads;
    }
    EXPECT_EQ(seen, names);
    EXPECT_EQ(readsOutsideLock, 0);
    EXPECT_LT(stepsWithReads, Rows / 5);
    EXPECT_FALSE(Table().AccessLocked);

    // Into the walk, with the next records read ahead, another process changes one of them.
    c.SetToBegin();
    for (int i = 0; i < 8; ++i) ASSERT_EQ(c.GetNextRecord(buf.data()), 0);
    ASSERT_EQ(NameOf(c, buf.data()), names[7]);
    const std::string next = names[8];
    ASSERT_EQ(InOtherProcess([&next](TDataCursor& other) {
                  auto changed = Find(other, next);
                  uint8_t n[4];
                  PutInt32(n, 999);
                  other.PutField(2, changed.data(), n, false, false);
                  other.ModifyRecord(changed.data(), true, false);
              }),
              0);
    ASSERT_EQ(c.GetNextRecord(buf.data()), 0);
    EXPECT_EQ(NameOf(c, buf.data()), next);
    EXPECT_EQ(CountOf(c, buf.data()), 999);
    EXPECT_EQ(Rest(c).size(), static_cast<size_t>(Rows - 9));
    EXPECT_EQ(readsOutsideLock, 0);
}

// Strict change detection runs every operation under the short-term shared lock; otherwise the
// lock is taken only when the stored counter moved or a read goes to disk.
TEST_F(RecordLocksTest, StrictChangeDetectionHoldsTheSharedLockForTheWholeOperation) {
    Fill({"Ann", "Bob"});
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict);
        Session->StrictChangeDetection = strict;
        TDataCursor& c = Cursor();
        // Every record in the cache: a miss takes the shared lock whatever the setting.
        ASSERT_EQ(All(c).size(), 2u);
        EXPECT_FALSE(Table().AccessLocked);
        std::vector<bool> lockedDuring;
        TFilter* f = c.AddFilter(
            nullptr, "", nullptr, false,
            [&](void*, TDataCursor&, const uint8_t*, int32_t) {
                lockedDuring.push_back(Table().AccessLocked);
                return true;
            },
            false, false, false, false, false);
        c.ActivateFilter(f);
        ASSERT_FALSE(lockedDuring.empty());
        for (bool locked : lockedDuring) EXPECT_EQ(locked, strict);
        EXPECT_FALSE(Table().AccessLocked);
    }
}

// An operation run inside another on the same table (a clone being set up, a callback filter
// reading through a second cursor) leaves the short-term lock to the outer operation, which
// keeps other processes' writers out until it ends.
TEST_F(RecordLocksTest, NestedOperationsLeaveTheSharedLockToTheOutermostOne) {
    Fill({"Ann", "Bob", "Cid"});
    Session->StrictChangeDetection = true;
    TDataCursor& c = Cursor();
    TDataCursor& other = Cursor();
    std::vector<bool> heldAfterInner;
    int append = -1;
    TFilter* f = c.AddFilter(
        nullptr, "", nullptr, false,
        [&](void*, TDataCursor&, const uint8_t*, int32_t) {
            EXPECT_EQ(All(other).size(), 3u);
            heldAfterInner.push_back(Table().AccessLocked);
            if (append < 0) append = InOtherProcess([](TDataCursor& o) { Insert(o, "Dan", 4); });
            return true;
        },
        false, false, false, false, false);
    c.ActivateFilter(f);
    ASSERT_FALSE(heldAfterInner.empty());
    for (bool held : heldAfterInner) EXPECT_TRUE(held);
    EXPECT_EQ(append, DBE_TABLEBEINGREAD % 250 + 1) << "another writer waits for the outer operation";
    EXPECT_FALSE(Table().AccessLocked);

    // The clone's own operations run inside the cloning one; the copied filter asks while the
    // clone is set up.
    heldAfterInner.clear();
    auto clone = c.CloneCursor();
    ASSERT_FALSE(heldAfterInner.empty());
    for (bool held : heldAfterInner) EXPECT_TRUE(held);
    EXPECT_FALSE(Table().AccessLocked);
    EXPECT_EQ(Table().AccessHolders, 0);
    EXPECT_EQ(All(*clone).size(), 3u);
}

// An edit whose write fails is taken back in the files as well as in memory; afterwards this
// process still notices what another process writes, and the other process finds no trace of
// the failed edit. A failing index write comes after the data file was written.
TEST_F(RecordLocksTest, AnEditFailingOnAWriteLeavesChangeDetectionWorking) {
    enum TEdit { Append, Rename, Remove };
    struct TCase {
        TEdit Edit;
        const char* File;  // the first write to it fails
        bool Strict;
    };
    const TCase cases[] = {{Append, ".DAT", false}, {Append, ".IDX", false}, {Append, ".IDX", true},
                           {Rename, ".DAT", false}, {Rename, ".IDX", false}, {Remove, ".DAT", false},
                           {Remove, ".IDX", true}};
    for (const TCase& k : cases) {
        SCOPED_TRACE(::testing::Message() << "edit " << k.Edit << ", " << k.File << ", strict " << k.Strict);
        Cursors.clear();
        Session->StrictChangeDetection = k.Strict;
        Wipe();
        Fill({"Ann", "Bob"});
        TDataCursor& c = Cursor();
        auto bob = Find(c, "Bob");
        int32_t bobNo = c.GetPhysicalRecNo();
        {
            bool failed = false;
            platform::TScopedFileFault fault(
                [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (op != platform::TFileOperation::Write || failed || !path.ends_with(k.File))
                        return platform::TFileFault{};
                    failed = true;
                    return platform::TFileFault{29};  // write fault
                });
            auto row = Row(c, k.Edit == Append ? "Cid" : "Bea", 2);
            TEngineErrorCode code = CodeOf([&] {
                if (k.Edit == Append)
                    c.InsertRecord(row.data(), false);
                else if (k.Edit == Rename)
                    c.ModifyRecord(row.data(), true, false);
                else
                    c.DeleteRecord(bob.data(), false);
            });
            EXPECT_NE(code, 0);
            EXPECT_TRUE(failed);
        }
        ExpectNoLocksHeld();
        EXPECT_FALSE(Table().HoldsUnwrittenChanges());
        std::string dat = Bytes("T.DAT");
        EXPECT_EQ(dat.size(), static_cast<size_t>(Table().DataFile->RecordOffset(3))) << "two record slots";
        ASSERT_GT(dat.size(), static_cast<size_t>(Table().DataFile->RecordOffset(bobNo)));
        EXPECT_EQ(dat[Table().DataFile->RecordOffset(bobNo)], 0) << "Bob's slot holds a live record";
        EXPECT_EQ(All(c), (std::vector<std::string>{"Ann", "Bob"}));
        ASSERT_EQ(InOtherProcess([](TDataCursor& other) {
                      if (All(other) != std::vector<std::string>{"Ann", "Bob"}) throw 1;
                      Insert(other, "Dan", 4);
                  }),
                  0);
        EXPECT_EQ(All(c), (std::vector<std::string>{"Ann", "Bob", "Dan"}));
        EXPECT_EQ(c.GetRecordCount(), 3);
    }
}

TEST_F(RecordLocksTest, FlushingToDiskAsksForTheTableFilesUnlessEveryWriteIsFlushedAlready) {
    Fill({"Ann"});
    std::atomic<int> flushes{0};
    platform::TScopedFileFault hook([&](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
        if (op == platform::TFileOperation::Flush) ++flushes;
        return platform::TFileFault{};
    });
    TDataCursor& c = Cursor();
    c.FlushOSBuffers();
    EXPECT_EQ(flushes, 2) << "data and index file; no BLOB file";
    flushes = 0;
    Session->ForceBufferFlush = true;
    c.FlushOSBuffers();
    EXPECT_EQ(flushes, 0);
}

TEST_F(RecordLocksTest, TheStatementReadLockKeepsOtherWritersOutUntilReleased) {
    Fill({"Ann"});
    TDataCursor& c = Cursor();
    auto appendOne = [](const std::string& name) {
        return InOtherProcess([name](TDataCursor& other) { Insert(other, name, 1); });
    };
    c.LockTableForRead();
    EXPECT_TRUE(Table().ReadLocked);
    EXPECT_EQ(appendOne("Bob"), DBE_TABLEBEINGREAD % 250 + 1) << "the writer says why it gave up";
    EXPECT_EQ(All(c), std::vector<std::string>{"Ann"});
    EXPECT_TRUE(Table().ReadLocked) << "operations inside leave the statement lock alone";
    c.UnlockTableForRead();
    EXPECT_FALSE(Table().ReadLocked);
    EXPECT_EQ(appendOne("Bob"), 0);
    // Taking the lock again brings the cursor up to date at once.
    c.LockTableForRead();
    EXPECT_EQ(c.GetRecordCount(), 2);
    c.UnlockTableForRead();
}

TEST_F(RecordLocksTest, AnExclusiveCursorWritesTheFilesOnlyAtAForcedFlushOrAtClose) {
    Fill({"Ann", "Bob", "Cid"});
    auto c = OpenCursor(Database, true);
    const std::string dat0 = Bytes("T.DAT"), idx0 = Bytes("T.IDX");

    Insert(*c, "Dan", 4);
    auto bob = Find(*c, "Bob");
    auto changed = Row(*c, "Bob", 22);
    ASSERT_EQ(c->GetCurrentRecord(bob.data(), true), 0);
    EXPECT_EQ(Table().EditLocks.Count(), 0u) << "an exclusive cursor takes no locks";
    c->ModifyRecord(changed.data(), true, false);
    auto ann = Find(*c, "Ann");
    c->DeleteRecord(ann.data(), false);
    c->FlushBuffers(false, false, true, true, false);
    EXPECT_EQ(Bytes("T.DAT"), dat0);
    EXPECT_EQ(Bytes("T.IDX"), idx0);
    EXPECT_EQ(All(*c), (std::vector<std::string>{"Bob", "Cid", "Dan"}));

    c->FlushBuffers(true, false, false, false, false);
    const std::string dat1 = Bytes("T.DAT"), idx1 = Bytes("T.IDX");
    EXPECT_NE(dat1, dat0);
    EXPECT_NE(idx1, idx0);
    // The flushed files hold the whole state: a header whose counter moved, and the records.
    TDataHeader h = TDataHeader::Decode(reinterpret_cast<const uint8_t*>(dat1.data()));
    EXPECT_EQ(h.NextRecordNo, 5);
    EXPECT_GT(h.ChangeCount, TDataHeader::Decode(reinterpret_cast<const uint8_t*>(dat0.data())).ChangeCount);

    Insert(*c, "Eve", 5);
    EXPECT_EQ(Bytes("T.DAT"), dat1);
    EXPECT_EQ(Bytes("T.IDX"), idx1);
    c.reset();
    EXPECT_NE(Bytes("T.DAT"), dat1);
    EXPECT_NE(Bytes("T.IDX"), idx1);

    TDataCursor& shared = Cursor();
    EXPECT_EQ(All(shared), (std::vector<std::string>{"Bob", "Cid", "Dan", "Eve"}));
    EXPECT_EQ(CountOf(shared, Find(shared, "Bob").data()), 22);
}

TEST_F(RecordLocksTest, AnExclusiveCursorsBlobWritesWaitForTheForcedFlushToo) {
    {
        TDataCursor creator(Database);
        creator.SetTableName("M");
        creator.SetExclusive(true);
        creator.CreateTable(Definition(true), false, false);
    }
    const std::string dat0 = Bytes("M.DAT"), blb0 = Bytes("M.BLB");
    const uint16_t notes = 3;
    const std::string text(3000, 'x');  // several blocks
    auto c = std::make_unique<TDataCursor>(Database);
    c->SetTableName("M");
    c->SetExclusive(true);
    c->OpenCursor();
    auto r = Row(*c, "Ann", 1);
    int32_t size = 0;
    ASSERT_EQ(c->OpenBlob(notes, r.data(), BlobOpenWrite, false, true, size), 0);
    ASSERT_EQ(c->PutBlob(notes, r.data(), 0, reinterpret_cast<const uint8_t*>(text.data()),
                         static_cast<int32_t>(text.size()), false),
              0);
    c->InsertRecord(r.data(), false);
    EXPECT_EQ(Bytes("M.DAT"), dat0);
    EXPECT_EQ(Bytes("M.BLB"), blb0);
    c->FlushBuffers(true, false, false, false, false);
    EXPECT_NE(Bytes("M.DAT"), dat0);
    EXPECT_GT(Bytes("M.BLB").size(), blb0.size() + text.size());
    c.reset();

    auto shared = std::make_unique<TDataCursor>(Database);
    shared->SetTableName("M");
    shared->OpenCursor();
    std::vector<uint8_t> b(shared->GetRecordSize());
    shared->SetToBegin();
    ASSERT_EQ(shared->GetNextRecord(b.data()), 0);
    ASSERT_EQ(shared->OpenBlob(notes, b.data(), BlobOpenRead, false, true, size), 0);
    EXPECT_EQ(size, static_cast<int32_t>(text.size()));
    shared->FreeBlob(notes, b.data(), false);
}

// An appended record is seen by no other process before this one's write lock or transaction is
// gone: the insert holds no record lock for it (many appends in one transaction hold none), and
// once it is written another process reads it and locks it for an edit at once.
TEST_F(RecordLocksTest, AppendedRecordsHoldNoRecordLocksAndShowOnlyOnceWritten) {
    // 0 when another process reads exactly these names and locks each of them at the first try.
    const auto otherFinds = [](const std::vector<std::string>& names) {
        return InOtherProcess([names](TDataCursor& other) {
            if (All(other) != names) throw std::runtime_error("other records");
            for (const auto& name : names) {
                auto seen = Find(other, name);
                if (other.GetCurrentRecord(seen.data(), true) != 0) throw std::runtime_error("not locked");
                other.CancelRecord();
            }
        });
    };
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        Cursors.clear();
        Wipe();
        Fill({"Ann", "Bob"});
        TDataCursor& c = Cursor();
        if (inTransaction) Database->StartTransaction(false);
        for (const char* name : {"Cid", "Dan", "Eve"}) Insert(c, name, 3);
        EXPECT_EQ(Table().LockedRecords.Count(), 0u);
        if (inTransaction) {
            EXPECT_EQ(otherFinds({"Ann", "Bob"}), 0) << "not committed yet";
            Database->Commit(true, false, false);
        }
        EXPECT_EQ(otherFinds({"Ann", "Bob", "Cid", "Dan", "Eve"}), 0);
        EXPECT_TRUE(Sleeps.empty());
        ExpectNoLocksHeld();
    }
}

TEST_F(RecordLocksTest, ASharedCursorsEditReachesTheFilesAtOnce) {
    Fill({"Ann", "Bob"});
    TDataCursor& c = Cursor();
    const std::string dat0 = Bytes("T.DAT"), idx0 = Bytes("T.IDX");
    auto bob = Find(c, "Bob");
    ASSERT_EQ(c.GetCurrentRecord(bob.data(), true), 0);
    auto changed = Row(c, "Bob", 9);  // no key changes: only the data file moves
    c.ModifyRecord(changed.data(), true, false);
    std::string dat1 = Bytes("T.DAT");
    EXPECT_NE(dat1, dat0);
    EXPECT_EQ(Bytes("T.IDX"), idx0);
    // Its counter rose on disk, which is how other processes notice the change.
    EXPECT_GT(TDataHeader::Decode(reinterpret_cast<const uint8_t*>(dat1.data())).ChangeCount,
              TDataHeader::Decode(reinterpret_cast<const uint8_t*>(dat0.data())).ChangeCount);
    EXPECT_FALSE(Table().ChangedOnDisk()) << "the cursor's own write is not another's";
    EXPECT_FALSE(c.HasTableChanged());
}

}  // namespace
}  // namespace dbengine
