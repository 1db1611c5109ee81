#include "dbengine/session/DataTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "dbengine/file/FileList.h"
#include "dbengine/file/TableJournal.h"
#include "dbengine/session/LockKeeper.h"
#include "dbengine/testsupport/LockHolder.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/testsupport/ToldSleeps.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using platform::testsupport::RunInChildProcess;
using testsupport::CodeOf;
using testsupport::TLockHolderProcess;

// Counts the writes and flushes that reach the platform's files; can make writes fail.
struct CountingFiles {
    std::atomic<int> Writes{0}, Flushes{0};
    std::atomic<bool> FailWrites{false};
    std::atomic<int> FailWriteNumber{0};  // only this write fails (counted from 1)
    platform::TScopedFileFault Hook{
        [this](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
            if (op == platform::TFileOperation::Write) {
                ++Writes;
                if (FailWrites || Writes == FailWriteNumber)
                    return platform::TFileFault{platform::ERROR_WRITE_PROTECT, 0};
            }
            if (op == platform::TFileOperation::Flush) ++Flushes;
            return platform::TFileFault{};
        }};
};

// In a forked child: a session of its own over its own file list, as another process would
// have. The parent's objects in the child's memory are left alone.
TDataDirectory* OtherProcessDatabase() {
    FreeEngineFileList();
    CreateEngineFileList();
    auto* session = new TDataSession(false);  // the child ends with _exit: nothing is freed
    return session->OpenDataDirectory("D:\\", "D:\\", false);
}

class DataTableTest : public testsupport::TableFixture {
protected:
    // Another process sets record 1's count to 99 and appends record 4 (count 40) to table T
    // under the write lock; 0 when it did.
    // `close`: the other process closes the table after its edit, as a program does; else it
    // stops with the table open.
    static int WriteTwoCountsInAnotherProcess(bool close = false) {
        return RunInChildProcess([close] {
            try {
                TDataDirectory* db = OtherProcessDatabase();
                TDataTable* other = nullptr;
                if (db->OpenSharedTable("T", other, false, false, false, false, false, false) != 0) return 1;
                other->LockForWrite();
                SetCount(*other, 1, 99);
                SetCount(*other, 4, 40);
                other->FlushBuffers();
                other->UnlockForWrite();
                if (close && db->ReleaseSharedTable(other, false, false, false) != 0) return 3;
            } catch (...) {
                return 2;
            }
            return 0;
        });
    }
    // Starts a transaction that changes two records, the index count and a BLOB block.
    void ChangeAllThreeFilesInATransaction(TDataTable& t) {
        Database->StartTransaction(false);
        SetCount(t, 2, 555);
        SetCount(t, 4, 444);
        t.IndexFile->SetRecordCount(4);
        TBlock* block = t.BlobFile->AllocateBlock(nullptr);
        block->WriteData(0, 3, "abc");
        t.BlobFile->ReleaseBlock(block);
    }
};

TEST_F(DataTableTest, CreateWritesTheFileSetWhichReopens) {
    MakeTable("Plain", false, 3);
    MakeTable("Memo.DAT", true);
    EXPECT_TRUE(Exists("Plain.DAT"));
    EXPECT_TRUE(Exists("Plain.IDX"));
    EXPECT_FALSE(Exists("Plain.BLB"));
    EXPECT_TRUE(Exists("Memo.DAT"));
    EXPECT_TRUE(Exists("Memo.IDX"));
    EXPECT_TRUE(Exists("Memo.BLB"));
    EXPECT_TRUE(Database->Tables.empty());

    for (const char* name : {"Plain", "Memo.DAT"}) {
        SCOPED_TRACE(name);
        TDataTable* t = Open(name);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->IsOpen);
        EXPECT_FALSE(t->IndexRecreated);
        EXPECT_FALSE(t->ReadOnly);
        EXPECT_EQ(CodeOf([&] { t->CheckHeaders(); }), 0);
        EXPECT_EQ(t->IndexFile->GetIndexDesc(0).FieldNumbers[0], 1);
        EXPECT_EQ(t->IndexFile->GetIndexDesc(SysTextIndex).Name, SysTextName);
        EXPECT_EQ(t->BlobFile->IsOpen, t->HasBlobFields());
        EXPECT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    }
    TDataTable* t = Open("Plain");
    EXPECT_EQ(t->DataFile->RecordCount(), 3);
    EXPECT_EQ(GetCount(*t, 2), 20);
}

// With large buffers a table gives the BLOB share its BLOB file cannot fill (all of it above the
// floor without BLOB fields) to the data and index caches, and takes it back as the file grows.
TEST_F(DataTableTest, LargeBuffersGiveTheUnusedBlobShareToDataAndIndex) {
    constexpr int32_t MB = 1 << 20;
    const TEngineSettings saved = *Session;
    Session->DataBufferSize = Session->IndexBufferSize = Session->BlobBufferSize = 64 * MB;
    Session->MaxDataBufferRecords = 1 << 30;
    const TCacheBudget all = Session->CacheBudget();
    const int64_t total = all.Records + all.IndexPages + all.BlobBlocks;
    MakeTable("Plain", false, 3);
    MakeTable("Memo.DAT", true);
    for (const char* name : {"Plain", "Memo.DAT"}) {
        SCOPED_TRACE(name);
        TDataTable* t = Open(name);
        ASSERT_NE(t, nullptr);
        const TCacheBudget b = t->CacheBudget();
        EXPECT_EQ(b.BlobBlocks, TEngineSettings::CacheShareFloor);
        EXPECT_GT(b.Records, all.Records + (all.BlobBlocks - TEngineSettings::CacheShareFloor) / 2 - 2);
        EXPECT_GT(b.IndexPages, all.IndexPages + (all.BlobBlocks - TEngineSettings::CacheShareFloor) / 2 - 2);
        EXPECT_LE(b.Records + b.IndexPages + b.BlobBlocks, total);
        // The data cache, sized before the BLOB file was open, was sized again.
        EXPECT_EQ(t->DataFile->CacheCapacity(), t->DataFile->CacheLimit());
        if (t->HasBlobFields()) {
            // A BLOB file grown past the floor takes its share back, rounded up.
            Database->StartTransaction(false);
            while (t->BlobFile->CacheBytesForAllBlocks() <= TEngineSettings::CacheShareFloor)
                t->BlobFile->ReleaseBlock(t->BlobFile->AllocateBlock(nullptr));
            const TCacheBudget grown = t->CacheBudget();
            EXPECT_EQ(grown.BlobBlocks, 2 * TEngineSettings::CacheShareFloor);
            EXPECT_LT(grown.Records, b.Records);
            EXPECT_LE(grown.Records + grown.IndexPages + grown.BlobBlocks, total);
            // A cache limited to fewer blocks than the file has keeps no more than those blocks
            // take, whatever the file's size, and gives the rest back.
            constexpr int32_t maxBlocks = 2048;
            Session->MaxBlobBufferBlocks = maxBlocks;
            while (t->BlobFile->CacheBytesForAllBlocks() <= 2 * TEngineSettings::CacheShareFloor)
                t->BlobFile->ReleaseBlock(t->BlobFile->AllocateBlock(nullptr));
            const int64_t perBlock = t->BlobFile->CacheBytesForAllBlocks() / t->BlobFile->BlockCount();
            const TCacheBudget capped = t->CacheBudget();
            EXPECT_EQ(capped.BlobBlocks, std::max(TEngineSettings::CacheShareFloor, maxBlocks * perBlock));
            EXPECT_GT(capped.Records, grown.Records);
            EXPECT_LE(capped.Records + capped.IndexPages + capped.BlobBlocks, total);
            Session->MaxBlobBufferBlocks = saved.MaxBlobBufferBlocks;
            Database->Rollback(false);
        }
        EXPECT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    }
    Session->DataBufferSize = saved.DataBufferSize;
    Session->IndexBufferSize = saved.IndexBufferSize;
    Session->BlobBufferSize = saved.BlobBufferSize;
    Session->MaxDataBufferRecords = saved.MaxDataBufferRecords;
}

TEST_F(DataTableTest, MissingIndexFileIsRecreatedEmpty) {
    MakeTable("T", false, 2);
    std::remove((Root / "T.IDX").c_str());
    TDataTable* t = Open("T");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IndexRecreated);
    EXPECT_TRUE(Exists("T.IDX"));
    EXPECT_EQ(Bytes("T.IDX").size(), IndexHeaderSize);
    // The full index checks are skipped for a recreated index file.
    EXPECT_EQ(CodeOf([&] { t->CheckHeaders(); }), 0);
    EXPECT_EQ(t->DataFile->RecordCount(), 2);
    ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    EXPECT_FALSE(Open("T")->IndexRecreated);
}

TEST_F(DataTableTest, MissingBlobFileFailsAndLeavesTheTableClosed) {
    MakeTable("T", true);
    std::remove((Root / "T.BLB").c_str());
    TDataTable* t = nullptr;
    EXPECT_EQ(CodeOf([&] { Database->OpenSharedTable("T", t, false, false, false, false, false, false); }),
              DBE_OSENOENT);
    EXPECT_TRUE(Database->Tables.empty());
    // Nothing of the table stays open: its data file can be deleted and made again.
    EXPECT_EQ(Database->DeleteTableFiles("T", false), 0);
    EXPECT_FALSE(Exists("T.DAT"));
    EXPECT_FALSE(Exists("T.IDX"));
}

// A deletion whose index file could not go leaves that file to the next process to take the
// table's journal. While another process deletes it (the journal held), the table is no more
// there than before: a look at it waits for that process rather than take the held journal for
// an operation on a table that exists.
TEST_F(DataTableTest, ALookAtATableWhoseDeletionIsBeingFinishedElsewhereFindsNone) {
    framework::SetSleepHandler({});  // the look waits in earnest for the other process
    MakeTable("T", false, 2);
    {
        platform::TScopedFileFault held(
            [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (op == platform::TFileOperation::Delete && path.ends_with("T.IDX"))
                    return platform::TFileFault{platform::ERROR_SHARING_VIOLATION};
                return platform::TFileFault{};
            });
        EXPECT_EQ(CodeOf([&] { Database->DeleteTableFiles("T", false); }), DBE_OSEACCES);
    }
    ASSERT_FALSE(Exists("T.DAT"));
    ASSERT_TRUE(Exists("T.IDX"));
    ASSERT_FALSE(Bytes("T.JNL").empty());
    EXPECT_FALSE(Database->TableExists("T", false));

    int holding[2], met[2];
    ASSERT_EQ(pipe(holding), 0);
    ASSERT_EQ(pipe(met), 0);
    // The look's waits: the first is told to the other process, and each is taken in earnest.
    const testsupport::TToldSleeps sleeps(met[1], "the other process was not told");
    platform::testsupport::TChildProcess finisher([&] {
        close(met[1]);
        framework::SetSleepHandler({});
        // The rest of the deletion stands still, the journal held, until the look has met it.
        bool told = false, waited = false;
        platform::TScopedFileFault hold(
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (op == platform::TFileOperation::Delete && path.ends_with("T.IDX") && !told) {
                    told = true;
                    char go = 0;
                    if (write(holding[1], "1", 1) != 1) _exit(2);
                    waited = read(met[0], &go, 1) == 1;
                }
                return platform::TFileFault{};
            });
        TDataDirectory* db = OtherProcessDatabase();
        TDataTable* t = nullptr;
        if (CodeOf([&] { db->OpenSharedTable("T", t, false, false, false, false, false, false); }) !=
            DBE_OSENOENT)
            return 1;
        return waited ? 0 : 3;
    });
    ASSERT_TRUE(finisher.Started());
    close(holding[1]);  // a process that ends without holding the journal ends the read below
    char ready = 0;
    ASSERT_EQ(read(holding[0], &ready, 1), 1) << "the other process never held the journal";
    // The other process holds the journal now, and goes on once the look has waited for it.
    EXPECT_FALSE(Database->TableExists("T", false));
    close(met[1]);
    EXPECT_GT(sleeps.Waits(), 0) << "the look did not wait for the other process";
    EXPECT_EQ(finisher.Wait(), 0) << "3: the deletion went on without the look's wait";
    for (int fd : {holding[0], met[0]}) close(fd);
    EXPECT_FALSE(Exists("T.IDX"));
    EXPECT_FALSE(Database->TableExists("T", false));
}

TEST_F(DataTableTest, FailedCreateLeavesNoFileBehind) {
    TTableDefinition def = Definition(false);
    def.SecondaryIndexes.resize(1);
    def.SecondaryIndexes[0].FieldCount = 1;
    def.SecondaryIndexes[0].FieldNumbers[0] = 2;  // no name: refused
    EXPECT_EQ(CodeOf([&] { Database->CreateSharedTable("T", false, false, def); }), DBE_INDEXNAMEREQUIRED);
    EXPECT_TRUE(Database->Tables.empty());
    EXPECT_FALSE(Exists("T.DAT"));
    EXPECT_FALSE(Exists("T.IDX"));
}

TEST_F(DataTableTest, RenameAsBackupAndOntoAnExistingTable) {
    MakeTable("T", true, 2);
    MakeTable("U", true, 1);
    std::string t = Bytes("T.DAT"), u = Bytes("U.DAT");

    // A normal rename onto an existing table fails and changes nothing.
    EXPECT_NE(CodeOf([&] { Database->RenameTableFiles("T", "U", false, false); }), 0);
    EXPECT_EQ(Bytes("T.DAT"), t);
    EXPECT_EQ(Bytes("U.DAT"), u);
    EXPECT_TRUE(Exists("T.IDX"));
    EXPECT_TRUE(Exists("T.BLB"));

    // As backup into a folder given with the name: ".DBK", ".IBK", ".BBK"; an old backup goes.
    std::ofstream(Root / "Old.DBK") << "stale";
    EXPECT_EQ(Database->RenameTableFiles("T", "D:\\Old", false, true), 0);
    EXPECT_EQ(Bytes("Old.DBK"), t);
    EXPECT_TRUE(Exists("Old.IBK"));
    EXPECT_TRUE(Exists("Old.BBK"));
    EXPECT_FALSE(Exists("T.DAT"));

    // A plain rename gives the table extensions; a renamed table opens under its new name.
    EXPECT_EQ(Database->RenameTableFiles("U", "V.DAT", false, false), 0);
    EXPECT_EQ(Bytes("V.DAT"), u);
    EXPECT_TRUE(Exists("V.IDX"));
    EXPECT_TRUE(Exists("V.BLB"));
    EXPECT_EQ(Open("V")->DataFile->RecordCount(), 1);
}

TEST_F(DataTableTest, FlushBuffersWritesAndFlushesToDiskOnlyWhenForced) {
    MakeTable("T", true, 2);
    TDataTable* t = Open("T");
    {
        CountingFiles io;
        t->FlushBuffers();
        EXPECT_EQ(io.Writes, 0) << "nothing changed, nothing written";
    }
    struct Case {
        bool SessionForce, ForceOS;
        bool Flushed;
    } cases[] = {{false, false, false}, {false, true, true}, {true, false, true}};
    int value = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.SessionForce << c.ForceOS);
        Session->ForceBufferFlush = c.SessionForce;
        SetCount(*t, 1, ++value);
        t->IndexFile->MarkHeaderChanged();
        int32_t dataChanges = t->DataChangeCount();
        CountingFiles io;
        t->FlushBuffers(false, true, false, false, c.ForceOS);
        EXPECT_GE(io.Writes, 3);  // the record, the data header, the index header
        EXPECT_EQ(io.Flushes > 0, c.Flushed);
        EXPECT_EQ(t->DataChangeCount(), dataChanges + 1);
        EXPECT_EQ(GetInt32(reinterpret_cast<const uint8_t*>(Bytes("T.DAT").data()) +
                           t->DataFile->RecordOffset(1) + CountOffset(*t) + 1),
                  value);
    }
    Session->ForceBufferFlush = false;

    // Inside a transaction it only marks the headers changed.
    Database->StartTransaction(false);
    SetCount(*t, 2, 7);
    std::string before = Bytes("T.DAT");
    CountingFiles io;
    t->FlushBuffers(true, true, true, true);
    EXPECT_EQ(io.Writes, 0);
    EXPECT_EQ(Bytes("T.DAT"), before);
    EXPECT_EQ(t->DataFile->Header.HeaderModified, 1);
    EXPECT_EQ(t->IndexFile->Header.HeaderModified, 1);
    EXPECT_TRUE(t->BlobFile->HeaderModified());
    Database->Rollback(false);
}

// A scratch table (opened alone by a cursor that asks for it): a flush writes in place without a
// journal and forces nothing to the disk, the database's transactions neither save nor commit
// it, and a close that discards drops what it caches unwritten.
TEST_F(DataTableTest, AScratchTableGoesWithoutJournalOrTransactionAndIsDroppedUnwritten) {
    MakeTable("T", false, 2);
    MakeTable("Other", false, 1);
    Session->ForceBufferFlush = true;
    std::map<std::string, int> writes, flushes;
    std::mutex m;
    platform::TScopedFileFault hook(
        [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
            const std::string name = path.substr(path.find_last_of('/') + 1);
            std::lock_guard<std::mutex> lock(m);
            if (op == platform::TFileOperation::Write) ++writes[name];
            if (op == platform::TFileOperation::Flush) ++flushes[name];
            return platform::TFileFault{};
        });
    TDataCursor c(Database);
    c.SetTableName("T");
    c.SetExclusive(true);
    c.SetScratch(true);
    c.OpenCursor();
    TDataTable* t = Database->FindTable("T", false);
    ASSERT_NE(t, nullptr);

    // Record 1 changed in place, record 3 appended.
    SetCount(*t, 1, 11);
    SetCount(*t, 3, 30);
    t->FlushBuffers();
    EXPECT_GT(writes["T.DAT"], 0);
    EXPECT_EQ(writes.count("T.JNL"), 0u);
    EXPECT_FALSE(Exists("T.JNL"));
    EXPECT_EQ(flushes.count("T.DAT") + flushes.count("T.IDX"), 0u);

    // Cached when a transaction of its database starts and commits: not written.
    SetCount(*t, 2, 22);
    const std::string data = Bytes("T.DAT");
    TDataTable* other = Open("Other");
    Database->StartTransaction(false);
    EXPECT_FALSE(t->InTransaction);
    SetCount(*other, 1, 99);
    Database->Commit(true, false, false);
    EXPECT_TRUE(Bytes("T.DAT") == data) << "written by the transaction";
    EXPECT_EQ(GetCount(*other, 1), 99);

    writes.clear();
    c.CloseCursor(true);
    EXPECT_EQ(writes.count("T.DAT") + writes.count("T.IDX"), 0u);
    EXPECT_TRUE(Bytes("T.DAT") == data) << "written by the close";
    // The files hold what the flush wrote.
    t = Open("T");
    EXPECT_FALSE(t->Scratch) << "a table opened anew is no scratch table";
    EXPECT_EQ(GetCount(*t, 1), 11);
    EXPECT_EQ(GetCount(*t, 2), 20);
    EXPECT_EQ(GetCount(*t, 3), 30);
    Session->ForceBufferFlush = false;
}

// Changed records a little apart go out in one write with the file's own bytes between them:
// exactly those bytes, as another process last left them; and when a later write of the commit
// fails, the journal puts back what that one write replaced.
TEST_F(DataTableTest, ChangedRecordsAGapApartKeepTheFilesBytesBetweenThem) {
    MakeTable("T", false, 12);
    TDataTable* t = Open("T");
    const int64_t size = t->DataFile->Header.RecordSize;
    auto recordBytes = [&](const std::string& file, int32_t r) {
        return file.substr(static_cast<size_t>(t->DataFile->RecordOffset(r)), static_cast<size_t>(size));
    };
    auto countsOnDisk = [&] {
        const std::string file = Bytes("T.DAT");
        std::vector<int32_t> counts;
        for (int32_t r = 1; r <= 12; ++r)
            counts.push_back(GetInt32(reinterpret_cast<const uint8_t*>(recordBytes(file, r).data()) +
                                      CountOffset(*t) + 1));
        return counts;
    };
    // In a transaction that reads every record first, so that the bytes between are known.
    auto change = [&](const std::vector<std::pair<int32_t, int32_t>>& changes) {
        Database->StartTransaction(false);
        for (int32_t r = 1; r <= 12; ++r) GetCount(*t, r);
        for (const auto& [r, value] : changes) SetCount(*t, r, value);
    };
    std::vector<int32_t> expected;
    for (int32_t r = 1; r <= 12; ++r) expected.push_back(10 * r);

    const std::string before = Bytes("T.DAT");
    change({{2, 21}, {5, 51}, {9, 91}});
    Database->Commit(true, false, false);
    expected[1] = 21;
    expected[4] = 51;
    expected[8] = 91;
    EXPECT_EQ(countsOnDisk(), expected);
    const std::string after = Bytes("T.DAT");
    for (int32_t r = 1; r <= 12; ++r) {
        if (r != 2 && r != 5 && r != 9) {
            EXPECT_EQ(recordBytes(after, r), recordBytes(before, r)) << r;
        }
    }

    // Another process changes records 1 and 4 meanwhile; record 4 lies between two changed ones.
    ASSERT_EQ(WriteTwoCountsInAnotherProcess(), 0);
    change({{3, 31}, {5, 52}});
    Database->Commit(true, false, false);
    expected[0] = 99;
    expected[2] = 31;
    expected[3] = 40;
    expected[4] = 52;
    EXPECT_EQ(countsOnDisk(), expected);

    // The records' write goes through, the next write of the commit (the index header's) fails:
    // the file is as before.
    const std::string unchanged = Bytes("T.DAT");
    change({{6, 61}, {10, 101}});
    t->IndexFile->MarkHeaderChanged();
    {
        CountingFiles io;
        io.FailWriteNumber = 2;
        EXPECT_EQ(CodeOf([&] { Database->Commit(true, false, false); }), DBE_WRITEERR);
        EXPECT_GE(io.Writes, 2);
    }
    if (Database->InTransaction) Database->Rollback(false);
    EXPECT_EQ(Bytes("T.DAT"), unchanged);
    EXPECT_EQ(countsOnDisk(), expected);
}

// Between single edits of a shared table its journal stays open: held with the locks kept, the
// last edit's journal spent in it for the next to write over, or, once the locks go, cut and set
// aside. The next edit takes it by its handle (no open of the journal by its name), another
// process takes it meanwhile for edits of its own as if it were not there (what it finds is
// empty), and the close removes the file.
TEST_F(DataTableTest, ASingleEditsJournalStaysOpenForTheNextWithoutKeepingOthersOut) {
    MakeTable("T", false, 3);
    TDataTable* t = Open("T");
    auto edit = [&](int32_t record, int32_t count) {
        t->LockForWrite();
        SetCount(*t, record, count);
        t->FlushBuffers();
        t->UnlockForWrite();
    };
    edit(2, 222);
    ASSERT_TRUE(Exists("T.JNL"));
    ASSERT_EQ(WriteTwoCountsInAnotherProcess(true), 0);
    ASSERT_TRUE(Exists("T.JNL"));
    EXPECT_TRUE(Bytes("T.JNL").empty()) << "a spent journal outlives the locks of the process that spent it";
    std::atomic<int> journalOpens{0}, journalWrites{0};
    {
        platform::TScopedFileFault hook(
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (path.ends_with("T.JNL") && op == platform::TFileOperation::Open) ++journalOpens;
                if (path.ends_with("T.JNL") && op == platform::TFileOperation::Write) ++journalWrites;
                return platform::TFileFault{};
            });
        edit(3, 333);
    }
    EXPECT_EQ(journalOpens, 0) << "the journal is taken again by its handle";
    EXPECT_GT(journalWrites, 0);
    EXPECT_EQ(GetCount(*t, 1), 99) << "the other process's edit is seen";
    ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    EXPECT_FALSE(Exists("T.JNL"));
    t = Open("T");
    EXPECT_EQ(GetCount(*t, 1), 99);
    EXPECT_EQ(GetCount(*t, 2), 222);
    EXPECT_EQ(GetCount(*t, 3), 333);
    EXPECT_EQ(GetCount(*t, 4), 40);
}

// A process that stops with the table open, its locks kept since its last single edit, leaves
// that edit's journal, spent, whole in the file. The next process to open the table plays it
// back: every byte it notes is in place, so no file changes, the edit is there, and the journal
// goes.
TEST_F(DataTableTest, AJournalSpentByAProcessThatStoppedIsPlayedBackWithoutChange) {
    MakeTable("T", false, 3);
    // The engine's thread would let the kept locks go (and cut the journal) after a pause.
    const std::chrono::milliseconds idle = lockkeeper::IdleRelease();
    lockkeeper::SetIdleRelease(std::chrono::milliseconds(60000));
    const int child = WriteTwoCountsInAnotherProcess(false);
    lockkeeper::SetIdleRelease(idle);
    ASSERT_EQ(child, 0);
    ASSERT_TRUE(Exists("T.JNL"));
    const std::string left = Bytes("T.JNL");
    const TJournalImage image = DecodeJournal(reinterpret_cast<const uint8_t*>(left.data()), left.size());
    ASSERT_EQ(image.Sections.size(), 1u) << "state " << int(image.State) << " " << image.Problem;
    EXPECT_EQ(image.Sections[0].Kind, jkFlush);
    EXPECT_TRUE(image.Sections[0].Has(jmArmed));
    const std::string data = Bytes("T.DAT"), index = Bytes("T.IDX");
    TDataTable* t = Open("T");
    EXPECT_EQ(Bytes("T.DAT"), data);
    EXPECT_EQ(Bytes("T.IDX"), index);
    EXPECT_TRUE(!Exists("T.JNL") || Bytes("T.JNL").empty());
    EXPECT_EQ(GetCount(*t, 1), 99);
    EXPECT_EQ(GetCount(*t, 2), 20);
    EXPECT_EQ(GetCount(*t, 4), 40);
    ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    EXPECT_FALSE(Exists("T.JNL"));
}

// A spent journal whose cut fails as the table is let go (a full disk) loses nothing and is not
// left: the next operation on the table, here its deletion, finds no journal in its way.
TEST_F(DataTableTest, ASpentJournalThatCannotBeCutIsDeletedWithTheTablesClose) {
    MakeTable("T", false, 3);
    const std::chrono::milliseconds idle = lockkeeper::IdleRelease();
    lockkeeper::SetIdleRelease(std::chrono::milliseconds(60000));
    TDataTable* t = Open("T");
    t->LockForWrite();
    SetCount(*t, 2, 222);
    t->FlushBuffers();
    t->UnlockForWrite();
    ASSERT_FALSE(Bytes("T.JNL").empty()) << "the edit's journal is left spent while the locks are kept";
    int cuts = 0;
    {
        platform::TScopedFileFault full(
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (op == platform::TFileOperation::SetEndOfFile && path.ends_with("T.JNL")) {
                    ++cuts;
                    return platform::TFileFault{platform::ERROR_DISK_FULL, 0};
                }
                return platform::TFileFault{};
            });
        EXPECT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    }
    lockkeeper::SetIdleRelease(idle);
    EXPECT_GT(cuts, 0);
    EXPECT_FALSE(Exists("T.JNL"));
    t = Open("T");
    EXPECT_EQ(GetCount(*t, 2), 222);
    ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    EXPECT_EQ(Database->DeleteTableFiles("T", false), 0);
    EXPECT_FALSE(Exists("T.DAT"));
}

// Deleting is how room is made: a full disk that takes the deletion's journal, and then the cut
// of what was begun of it, deletes the table all the same.
TEST_F(DataTableTest, ATableIsDeletedWhenTheDiskTakesNeitherItsJournalNorTheCutOfIt) {
    MakeTable("T", true, 3);
    int refused = 0;
    {
        platform::TScopedFileFault full(
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if ((op == platform::TFileOperation::Write || op == platform::TFileOperation::SetEndOfFile) &&
                    path.ends_with("T.JNL")) {
                    ++refused;
                    return platform::TFileFault{platform::ERROR_DISK_FULL, 0};
                }
                return platform::TFileFault{};
            });
        EXPECT_EQ(Database->DeleteTableFiles("T", false), 0);
    }
    EXPECT_GE(refused, 2) << "the journal's write and its cut were both refused";
    for (const char* file : {"T.DAT", "T.IDX", "T.BLB"}) EXPECT_FALSE(Exists(file)) << file;
    // What is left of the journal means nothing to the next table of the name.
    MakeTable("T", false, 3);
    TDataTable* t = Open("T");
    EXPECT_EQ(GetCount(*t, 1), 10);
    ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
}

TEST_F(DataTableTest, ReloadIfChangedNoticesAnotherProcesssHeaderWrite) {
    MakeTable("T", false, 3);
    TDataTable* t = Open("T");
    EXPECT_EQ(GetCount(*t, 1), 10);
    EXPECT_FALSE(t->ReloadIfChanged());
    EXPECT_GT(t->DataFile->CachedCount(), 0u);

    int child = WriteTwoCountsInAnotherProcess();
    ASSERT_EQ(child, 0);
    EXPECT_TRUE(t->ReloadIfChanged());
    EXPECT_EQ(t->DataFile->CachedCount(), 0u);
    EXPECT_EQ(t->DataFile->RecordCount(), 4);
    EXPECT_EQ(GetCount(*t, 1), 99);
    EXPECT_FALSE(t->ReloadIfChanged());
}

TEST_F(DataTableTest, AnOperationHoldsOneSharedSlotWhichKeepsEveryWriterOut) {
    MakeTable("T", true, 3);
    TDataTable* t = Open("T");
    EXPECT_EQ(GetCount(*t, 1), 10);
    // In another process, one of a writer's two ranges: the index file's or the BLOB file's.
    auto writerTakes = [](bool indexRange) {
        return RunInChildProcess([indexRange] {
            TFileList list;
            bool ro = false, roa = false;
            TAbstractFile* file = nullptr;
            if (list.OpenFile(indexRange ? "D:\\T.IDX" : "D:\\T.BLB", false, false, false, ro, roa, file) <=
                0)
                return 10;
            bool took = indexRange ? file->LockRange(TIndexFile::WriteLockOffset, TIndexFile::WriteLockLength)
                                   : file->LockRange(BlobExclusiveLockOffset, BlobExclusiveLockLength);
            return took ? 1 : 0;
        });
    };
    // A BLOB read holds the BLOB file's slot, which no writer gets past.
    EXPECT_FALSE(t->BeginBlobAccess());
    EXPECT_TRUE(t->AccessLocked);
    EXPECT_EQ(t->AccessIndexSlot, 0);
    EXPECT_NE(t->AccessBlobSlot, 0);
    EXPECT_EQ(writerTakes(false), 0);
    EXPECT_EQ(writerTakes(true), 1);
    // Reading the other files in the same operation needs nothing more.
    EXPECT_FALSE(t->BeginAccess());
    EXPECT_EQ(t->AccessIndexSlot, 0);
    t->EndAccess();
    EXPECT_FALSE(t->AccessLocked);
    EXPECT_EQ(writerTakes(false), 1);
    // Any other operation holds the index file's slot, which no writer gets past either.
    EXPECT_FALSE(t->BeginAccess());
    EXPECT_NE(t->AccessIndexSlot, 0);
    EXPECT_EQ(t->AccessBlobSlot, 0);
    EXPECT_EQ(writerTakes(true), 0);
    t->EndAccess();
    EXPECT_EQ(writerTakes(true), 1);

    // Another process's write is noticed by a BLOB read as by any other.
    int child = WriteTwoCountsInAnotherProcess();
    ASSERT_EQ(child, 0);
    EXPECT_TRUE(t->BeginBlobAccess());
    EXPECT_EQ(t->DataFile->RecordCount(), 4);
    EXPECT_EQ(GetCount(*t, 1), 99);
    t->EndAccess();
}

TEST_F(DataTableTest, RecordLockedByAnotherProcessFailsAfterTheRetries) {
    MakeTable("T", false, 5);
    TDataTable* t = Open("T");
    TLockHolderProcess holder("D:\\T.DAT", {{RecordLockBase - 3, 1}});
    ASSERT_TRUE(holder.Holding());
    Session->LockWaitTime = 7;
    for (uint8_t retries : {0, 1, 4}) {
        SCOPED_TRACE(int(retries));
        Session->LockRetryCount = retries;
        Sleeps.clear();
        EXPECT_EQ(CodeOf([&] { t->LockRecord(3); }), DBE_RECLOCKFAILED);
        // retries + 1 tries with one pause of LockWaitTime between two of them.
        EXPECT_EQ(std::count(Sleeps.begin(), Sleeps.end(), 7u), retries);
        EXPECT_FALSE(t->LockedRecords.Test(3));
        EXPECT_FALSE(t->AccessLocked);
    }
    // Another record is free; record 0 is never a record.
    EXPECT_EQ(CodeOf([&] { t->LockRecord(4); }), 0);
    EXPECT_TRUE(t->LockedRecords.Test(4));
    t->EndAccess();
    EXPECT_EQ(CodeOf([&] { t->LockRecord(0); }), DBE_RECLOCKFAILED);
    holder.Release();
    EXPECT_EQ(CodeOf([&] { t->LockRecord(3); }), 0);
    t->EndAccess();
    t->UnlockRecord(3);
    t->UnlockRecord(4);
    EXPECT_EQ(CodeOf([&] { t->UnlockRecord(4); }), DBE_UNLOCKFAILED) << "not held any more";
}

TEST_F(DataTableTest, TwoCursorsOfOneProcessConflictOnARecord) {
    MakeTable("T", false, 2);
    TDataTable* a = Open("T");
    TDataTable* b = Open("T");
    ASSERT_EQ(a, b);
    Session->LockRetryCount = 2;
    a->LockRecord(1);
    a->EndAccess();
    EXPECT_EQ(CodeOf([&] { b->LockRecord(1); }), DBE_RECLOCKFAILED);
    a->UnlockRecord(1);
    EXPECT_EQ(CodeOf([&] { b->LockRecord(1); }), 0);
    b->EndAccess();
}

TEST_F(DataTableTest, ReadOnlyTableTakesNoLocks) {
    MakeTable("T", false, 2);
    for (const char* f : {"D:\\T.DAT", "D:\\T.IDX"})
        ASSERT_TRUE(platform::SetFileAttributes(f, platform::FILE_ATTRIBUTE_READONLY));
    TDataTable* t = Open("T");
    EXPECT_TRUE(t->ReadOnlyByAttribute);
    EXPECT_TRUE(t->ReadOnly);
    TLockHolderProcess holder("D:\\T.DAT", {{RecordLockBase - 1, 1}, {HeaderLockOffset, 1}});
    ASSERT_TRUE(holder.Holding());
    EXPECT_FALSE(t->LockRecord(1));
    EXPECT_FALSE(t->BeginAccess());
    EXPECT_FALSE(t->LockForWrite());
    EXPECT_FALSE(t->LockedRecords.Test(1));
    EXPECT_FALSE(t->AccessLocked || t->WriteLocked);
    EXPECT_TRUE(Sleeps.empty());
    holder.Release();
    for (const char* f : {"D:\\T.DAT", "D:\\T.IDX"})
        platform::SetFileAttributes(f, platform::FILE_ATTRIBUTE_NORMAL);
}

TEST_F(DataTableTest, WriteLockFailingPartWayReleasesTheHeaderByte) {
    MakeTable("T", false, 1);
    TDataTable* t = Open("T");
    // Another process holds the index file's write range: the header byte is taken first and
    // must be given back when the index range cannot be had.
    {
        TLockHolderProcess holder("D:\\T.IDX", {{TIndexFile::WriteLockOffset, TIndexFile::WriteLockLength}});
        ASSERT_TRUE(holder.Holding());
        // The range holds the read slots: the writer waited for readers and says so.
        EXPECT_EQ(CodeOf([&] { t->LockForWrite(); }), DBE_TABLEBEINGREAD);
        EXPECT_FALSE(t->WriteLocked);
        int child = RunInChildProcess([] {
            TFileList list;
            bool ro = false, roa = false;
            TAbstractFile* file = nullptr;
            if (list.OpenFile("D:\\T.DAT", false, false, false, ro, roa, file) <= 0) return 10;
            return file->LockRange(HeaderLockOffset, 1) ? 0 : 11;
        });
        EXPECT_EQ(child, 0);
    }
    EXPECT_FALSE(t->LockForWrite()) << "unchanged table";
    EXPECT_TRUE(t->WriteLocked);
    t->UnlockForWrite();
    EXPECT_FALSE(t->WriteLocked);
}

TEST_F(DataTableTest, UnlockInsideATransactionWaitsForItsEnd) {
    MakeTable("T", false, 3);
    TDataTable* t = Open("T");
    auto otherCanLock = [] {
        return RunInChildProcess([] {
            TFileList list;
            bool ro = false, roa = false;
            TAbstractFile* file = nullptr;
            if (list.OpenFile("D:\\T.DAT", false, false, false, ro, roa, file) <= 0) return 10;
            return file->LockRange(RecordLockBase - 2, 1) ? 0 : 1;
        });
    };
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        Database->StartTransaction(false);
        EXPECT_TRUE(t->TransactionLocked);
        t->LockRecord(2);
        t->UnlockRecord(2);
        EXPECT_TRUE(t->LockedRecords.Test(2));
        EXPECT_TRUE(t->DeferredUnlocks.Test(2));
        EXPECT_FALSE(t->LockRecord(2)) << "held already: at once";
        t->UnlockRecord(2);
        EXPECT_EQ(otherCanLock(), 1);
        if (commit)
            Database->Commit(true, false, false);
        else
            Database->Rollback(false);
        EXPECT_FALSE(t->InTransaction);
        EXPECT_FALSE(t->TransactionLocked);
        EXPECT_FALSE(t->LockedRecords.Test(2));
        EXPECT_EQ(otherCanLock(), 0);
    }
}

// The unlocks a transaction deferred go together at its end (an interval commit or the last
// one): exactly those records are free to another process then, while a record still held
// between them, before them or after them stays locked.
TEST_F(DataTableTest, DeferredUnlocksReleaseExactlyTheirRecords) {
    MakeTable("T", false, 7);
    TDataTable* t = Open("T");
    // Which of records 1..7 another process can lock now (bit r-1 set: it could; the exit status
    // holds seven bits and 255 for a failed open).
    auto freeToOthers = [] {
        return RunInChildProcess([] {
            TFileList list;
            bool ro = false, roa = false;
            TAbstractFile* file = nullptr;
            if (list.OpenFile("D:\\T.DAT", false, false, false, ro, roa, file) <= 0) return 255;
            int mask = 0;
            for (int32_t r = 1; r <= 7; ++r)
                if (file->LockRange(RecordLockBase - r, 1)) mask |= 1 << (r - 1);
            return mask;
        });
    };
    auto maskOf = [](std::initializer_list<int32_t> records) {
        int mask = 0;
        for (int32_t r : records) mask |= 1 << (r - 1);
        return mask;
    };
    const int All = maskOf({1, 2, 3, 4, 5, 6, 7});
    struct TCase {
        const char* Name;
        std::vector<int32_t> Locked;    // locked in the transaction
        std::vector<int32_t> Unlocked;  // of those, unlocked in it (deferred)
        bool IntervalCommit;            // committed with the transaction going on
    };
    const std::vector<TCase> cases = {
        {"held one between", {2, 3, 4, 6}, {2, 4, 6}, false},
        {"held ones at both ends", {1, 2, 4, 6, 7}, {2, 4, 6}, false},
        {"a run with gaps", {1, 3, 5, 7}, {1, 3, 5, 7}, false},
        {"one record", {5}, {5}, false},
        {"interval commit keeps the held one", {3, 4, 5, 6}, {3, 5, 6}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Database->StartTransaction(false);
        for (int32_t r : c.Locked) t->LockRecord(r);
        for (int32_t r : c.Unlocked) t->UnlockRecord(r);
        int held = 0;
        for (int32_t r : c.Locked) held |= maskOf({r});
        EXPECT_EQ(freeToOthers(), All & ~held);
        Database->Commit(!c.IntervalCommit, false, false);
        int stillHeld = held;
        for (int32_t r : c.Unlocked) stillHeld &= ~maskOf({r});
        EXPECT_EQ(freeToOthers(), All & ~stillHeld);
        for (int32_t r = 1; r <= 7; ++r) {
            EXPECT_EQ(t->LockedRecords.Test(r), (stillHeld & maskOf({r})) != 0) << r;
            EXPECT_FALSE(t->DeferredUnlocks.Test(r)) << r;
        }
        if (c.IntervalCommit) Database->Commit(true, false, false);
        // What stayed held is released one by one as before.
        for (int32_t r = 1; r <= 7; ++r)
            if (t->LockedRecords.Test(r)) t->UnlockRecord(r);
        EXPECT_EQ(freeToOthers(), All);
    }
}

// Deferred unlocks far apart in a larger table (in different words of the lock bitmaps), and
// those of a later interval of the same transaction below and above the earlier ones: each
// interval commit releases exactly its deferred records, whatever the earlier ones were.
TEST_F(DataTableTest, DeferredUnlocksFarApartReleaseExactlyTheirRecords) {
    MakeTable("T", false, 300);
    TDataTable* t = Open("T");
    struct TInterval {
        std::vector<int32_t> Locked;
        std::vector<int32_t> Unlocked;  // of those, deferred
    };
    const std::vector<TInterval> intervals = {
        {{3, 70, 100, 199}, {3, 70, 199}},
        {{1, 2, 250, 300}, {1, 250, 300}},
        {{64, 65, 96}, {65}},
        {{}, {}},
    };
    Database->StartTransaction(false);
    std::set<int32_t> held;
    for (size_t k = 0; k < intervals.size(); ++k) {
        SCOPED_TRACE(k);
        for (int32_t r : intervals[k].Locked) {
            t->LockRecord(r);
            held.insert(r);
        }
        for (int32_t r : intervals[k].Unlocked) t->UnlockRecord(r);
        Database->Commit(false, false, false);
        for (int32_t r : intervals[k].Unlocked) held.erase(r);
        for (int32_t r = 1; r <= 300; ++r) {
            EXPECT_EQ(t->LockedRecords.Test(r), held.count(r) == 1) << r;
            EXPECT_FALSE(t->DeferredUnlocks.Test(r)) << r;
        }
    }
    Database->Commit(true, false, false);
    for (int32_t r : held) t->UnlockRecord(r);
    EXPECT_EQ(t->LockedRecords.Count(), 0u);
}

TEST_F(DataTableTest, SecondProcesssTransactionFailsWhileOneRuns) {
    MakeTable("T", false, 1);
    Open("T");
    Database->StartTransaction(false);
    int child = RunInChildProcess([] {
        try {
            TDataDirectory* db = OtherProcessDatabase();
            TDataTable* other = nullptr;
            if (db->OpenSharedTable("T", other, false, false, false, false, false, false) != 0) return 1;
            other->DataFile->HeaderLockAttempts = 3;  // the retry budget, shortened
            db->StartTransaction(false);
        } catch (const EDbEngineError& e) {
            return e.ErrorCode == DBE_TABLEINTRANSACTION ? 0 : 2;
        }
        return 3;
    });
    EXPECT_EQ(child, 0);
    Database->Commit(true, false, false);
    int after = RunInChildProcess([] {
        try {
            TDataDirectory* db = OtherProcessDatabase();
            TDataTable* other = nullptr;
            if (db->OpenSharedTable("T", other, false, false, false, false, false, false) != 0) return 1;
            other->DataFile->HeaderLockAttempts = 3;
            db->StartTransaction(false);
            db->Commit(true, false, false);
        } catch (...) {
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(after, 0);
}

TEST_F(DataTableTest, RollbackRestoresTheFilesByteForByte) {
    MakeTable("T", true, 3);
    TDataTable* t = Open("T");
    std::string dat = Bytes("T.DAT"), idx = Bytes("T.IDX"), blb = Bytes("T.BLB");
    ChangeAllThreeFilesInATransaction(*t);
    t->FlushBuffers(true, true, true, true);
    Database->Rollback(false);
    EXPECT_EQ(Bytes("T.DAT"), dat);
    EXPECT_EQ(Bytes("T.IDX"), idx);
    EXPECT_EQ(Bytes("T.BLB"), blb);
    EXPECT_EQ(t->DataFile->RecordCount(), 3);
    EXPECT_EQ(GetCount(*t, 2), 20);
    EXPECT_EQ(t->BlobFile->BlockCount(), 0);
    // And what a commit writes reaches the files.
    Database->StartTransaction(false);
    SetCount(*t, 2, 555);
    Database->Commit(true, false, false);
    EXPECT_NE(Bytes("T.DAT"), dat);
    ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    EXPECT_EQ(GetCount(*Open("T"), 2), 555);
}

// A commit writes and notes in the journal only the bytes that change the files: a record set
// to the value it has, or an index file whose pages did not change, costs no write and no note.
TEST_F(DataTableTest, ACommitWritesAndNotesOnlyTheBytesItChanges) {
    MakeTable("T", false, 300);
    TDataTable* t = Open("T");
    const std::string idx = Bytes("T.IDX");
    std::map<std::string, int64_t> written;
    std::mutex m;
    Database->StartTransaction(false);
    // Every record is written as it was, but two: 4 bytes of each change.
    for (int32_t r = 1; r <= 300; ++r) SetCount(*t, r, r * 10);
    SetCount(*t, 2, 555);
    SetCount(*t, 280, 2801);
    {
        platform::TScopedFileFault hook(
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t count) {
                const std::string name = path.substr(path.find_last_of('/') + 1);
                std::lock_guard<std::mutex> lock(m);
                if (op == platform::TFileOperation::Write) written[name] += count;
                return platform::TFileFault{};
            });
        Database->Commit(true, false, false);
    }
    // The header's change count and the two records' counts, and their notes.
    EXPECT_LT(written["T.DAT"], 200);
    EXPECT_LT(written["T.JNL"], 600);
    EXPECT_EQ(written.count("T.IDX"), 0u);
    EXPECT_EQ(Bytes("T.IDX"), idx);
    ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    t = Open("T");
    EXPECT_EQ(GetCount(*t, 2), 555);
    EXPECT_EQ(GetCount(*t, 3), 30);
    EXPECT_EQ(GetCount(*t, 280), 2801);
    EXPECT_EQ(GetCount(*t, 279), 2790);
}

// An interval commit leaves its journal file, empty, for the next commit of the transaction:
// another process opens the table meanwhile as if there were none (and may delete it), a failed
// next commit leaves the files as the last one did, and the end of the transaction, whichever
// way it ends, leaves no journal behind.
TEST_F(DataTableTest, AnIntervalCommitLeavesAnEmptyJournalThatTheTransactionsEndRemoves) {
    struct TCase {
        const char* Name;
        bool OtherOpensBetween;  // another process reads record 1 between the two commits
        bool NextCommitFails;    // the second commit's journal write fails
        bool EndsByCommit;       // else by a rollback
    };
    const TCase cases[] = {
        {"committed", false, false, true},
        {"rolled back", false, false, false},
        {"another process opens in between", true, false, true},
        {"the next commit fails", false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeTable("T", false, 4);
        TDataTable* t = Open("T");
        Database->StartTransaction(false);
        SetCount(*t, 1, 111);
        Database->Commit(false, false, false);
        ASSERT_TRUE(Exists("T.JNL"));
        EXPECT_TRUE(Bytes("T.JNL").empty());
        if (c.OtherOpensBetween) {
            const int child = RunInChildProcess([] {
                try {
                    TDataDirectory* db = OtherProcessDatabase();
                    TDataTable* other = nullptr;
                    if (db->OpenSharedTable("T", other, false, false, false, false, false, false) != 0)
                        return 1;
                    return GetCount(*other, 1) == 111 ? 0 : 2;
                } catch (...) {
                    return 3;
                }
            });
            EXPECT_EQ(child, 0);
        }
        SetCount(*t, 2, 222);
        if (c.NextCommitFails) {
            platform::TScopedFileFault hook(
                [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (op == platform::TFileOperation::Write && path.ends_with("T.JNL"))
                        return platform::TFileFault{platform::ERROR_WRITE_PROTECT, 0};
                    return platform::TFileFault{};
                });
            EXPECT_EQ(CodeOf([&] { Database->Commit(false, false, false); }), DBE_WRITEERR);
        } else {
            Database->Commit(false, false, false);
            EXPECT_TRUE(Exists("T.JNL"));
        }
        SetCount(*t, 3, 333);
        if (c.EndsByCommit)
            Database->Commit(true, false, false);
        else
            Database->Rollback(false);
        EXPECT_FALSE(Exists("T.JNL"));
        ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
        t = Open("T");
        EXPECT_EQ(GetCount(*t, 1), 111);
        EXPECT_EQ(GetCount(*t, 2), c.NextCommitFails ? 20 : 222);
        EXPECT_EQ(GetCount(*t, 3), c.EndsByCommit ? 333 : 30);
        ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
        EXPECT_FALSE(Exists("T.JNL"));
        ASSERT_EQ(Database->DeleteTableFiles("T", false), 0);
    }
}

TEST_F(DataTableTest, CommitEndsTheTransactionEvenWhenWritingFails) {
    MakeTable("T", false, 2);
    TDataTable* t = Open("T");
    Database->StartTransaction(false);
    SetCount(*t, 1, 11);
    // The cursor goes; the table stays registered for the transaction.
    ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    ASSERT_EQ(Database->Tables.size(), 1u);
    EXPECT_TRUE(t->IsOpen);
    {
        CountingFiles io;
        io.FailWrites = true;
        EXPECT_EQ(CodeOf([&] { Database->Commit(true, false, false); }), DBE_WRITEERR);
    }
    EXPECT_FALSE(Database->InTransaction);
    EXPECT_TRUE(Database->Tables.empty());
    // No lock of the table is left behind: another process can take the header byte.
    int child = RunInChildProcess([] {
        TFileList list;
        bool ro = false, roa = false;
        TAbstractFile* file = nullptr;
        if (list.OpenFile("D:\\T.DAT", false, false, false, ro, roa, file) <= 0) return 10;
        return file->LockRange(HeaderLockOffset, 1) ? 0 : 11;
    });
    EXPECT_EQ(child, 0);
    EXPECT_EQ(GetCount(*Open("T"), 1), 10);
}

TEST_F(DataTableTest, ACommitFailingPartWayPutsTheFilesBack) {
    MakeTable("T", true, 3);
    TDataTable* t = Open("T");
    const std::string dat = Bytes("T.DAT"), idx = Bytes("T.IDX"), blb = Bytes("T.BLB");
    auto change = [&] { ChangeAllThreeFilesInATransaction(*t); };
    // Each write of the commit in turn fails; the writes before it are taken back.
    int failing = 1;
    for (;; ++failing) {
        SCOPED_TRACE(failing);
        change();
        int code = 0;
        {
            CountingFiles io;
            io.FailWriteNumber = failing;
            code = CodeOf([&] { Database->Commit(true, false, false); });
        }
        EXPECT_FALSE(Database->InTransaction);
        if (code == 0) break;
        EXPECT_EQ(code, DBE_WRITEERR);
        EXPECT_EQ(Bytes("T.DAT"), dat);
        EXPECT_EQ(Bytes("T.IDX"), idx);
        EXPECT_EQ(Bytes("T.BLB"), blb);
        EXPECT_EQ(t->DataFile->RecordCount(), 3);
        EXPECT_EQ(GetCount(*t, 2), 20);
        if (failing > 50) FAIL() << "the commit never got through";
    }
    EXPECT_GT(failing, 3) << "the commit wrote to every file";
    ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    TDataTable* again = Open("T");
    EXPECT_EQ(GetCount(*again, 2), 555);
    EXPECT_EQ(GetCount(*again, 4), 444);
}

// Writes fail from some write of the commit on, so that not even the put-back can be made: it is
// made once writes work again, and the table then reads what the files hold, nothing of the
// writes that did not land (the bytes it knew of them go with the failed commit).
TEST_F(DataTableTest, ACommitWhosePutBackWaitsReadsTheFilesBytesOnceItIsMade) {
    MakeTable("T", true, 3);
    TDataTable* t = Open("T");
    const std::string dat = Bytes("T.DAT"), idx = Bytes("T.IDX"), blb = Bytes("T.BLB");
    int failing = 1;
    for (;; ++failing) {
        SCOPED_TRACE(failing);
        ChangeAllThreeFilesInATransaction(*t);
        int code = 0;
        {
            std::atomic<int> writes{0};
            platform::TScopedFileFault hook(
                [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (op == platform::TFileOperation::Write && path.find(".JNL") == std::string::npos &&
                        ++writes >= failing)
                        return platform::TFileFault{platform::ERROR_WRITE_PROTECT, 0};
                    return platform::TFileFault{};
                });
            code = CodeOf([&] { Database->Commit(true, false, false); });
        }
        if (code == 0) break;
        EXPECT_EQ(code, DBE_WRITEERR);
        // The put-back is made at the next access; a transaction then trusts what the table knows.
        EXPECT_FALSE(t->BeginAccess());
        t->EndAccess();
        Database->StartTransaction(false);
        EXPECT_EQ(GetCount(*t, 2), 20);
        EXPECT_EQ(t->DataFile->RecordCount(), 3);
        Database->Rollback(false);
        EXPECT_EQ(Bytes("T.DAT"), dat);
        EXPECT_EQ(Bytes("T.IDX"), idx);
        EXPECT_EQ(Bytes("T.BLB"), blb);
        if (failing > 50) FAIL() << "the commit never got through";
    }
    EXPECT_GT(failing, 3);
    ASSERT_EQ(Database->ReleaseSharedTable(t, false, false, false), 0);
    EXPECT_EQ(GetCount(*Open("T"), 2), 555);
}

TEST_F(DataTableTest, ClosingInsideATransactionKeepsTheFilesOpen) {
    MakeTable("T", false, 1);
    TDataTable* t = Open("T");
    Database->StartTransaction(false);
    t->CloseTable(false);
    EXPECT_EQ(t->OpenCount, 0);
    EXPECT_TRUE(t->IsOpen);
    EXPECT_TRUE(t->DataFile->IsOpen);
    Database->Rollback(false);
    EXPECT_TRUE(Database->Tables.empty());
}

// A table of a database on a server: the server opens and locks its files. Here it keeps its
// counts, record-lock notes and transaction state, and every step that would reach the files of
// the folder it names, or wait for another process's lock on them, does nothing.
TEST_F(DataTableTest, ATableOnAServerTouchesNoFileAndWaitsForNoLock) {
    MakeTable("T", true, 3);
    const std::string dat = Bytes("T.DAT"), idx = Bytes("T.IDX"), blb = Bytes("T.BLB");
    TDataSession remote(false);
    remote.SetRemote(true);
    TDataDirectory served(&remote);
    served.Directory = "D:\\";  // the folder of the real files
    ASSERT_TRUE(served.OnServer());
    // Another process holds the header byte, record 2 and the index file's write range.
    TLockHolderProcess data("D:\\T.DAT", {{HeaderLockOffset, 1}, {RecordLockBase - 2, 1}});
    TLockHolderProcess index("D:\\T.IDX", {{TIndexFile::WriteLockOffset, TIndexFile::WriteLockLength}});
    ASSERT_TRUE(data.Holding() && index.Holding());

    TDataTable* t = nullptr;
    ASSERT_EQ(served.OpenSharedTable("T", t, false, false, false, false, false, false), 0);
    EXPECT_TRUE(t->IsOpen);
    EXPECT_FALSE(t->DataFile->IsOpen || t->IndexFile->IsOpen || t->BlobFile->IsOpen);
    EXPECT_FALSE(t->BeginAccess());
    EXPECT_TRUE(t->AccessLocked);
    t->EndAccess();
    EXPECT_FALSE(t->LockForRead());
    EXPECT_TRUE(t->ReadLocked);
    t->UnlockForRead();
    EXPECT_FALSE(t->LockForWrite());
    EXPECT_TRUE(t->WriteLocked);
    t->UnlockForWrite();
    EXPECT_FALSE(t->WriteLocked);
    EXPECT_FALSE(t->LockRecord(2));
    EXPECT_TRUE(t->LockedRecords.Test(2));
    t->UnlockRecord(2);
    EXPECT_FALSE(t->LockedRecords.Test(2));
    EXPECT_FALSE(t->ChangedOnDisk());
    EXPECT_FALSE(t->ReloadIfChanged());
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        served.StartTransaction(false);
        EXPECT_TRUE(t->InTransaction && t->TransactionLocked);
        t->LockRecord(2);
        t->UnlockRecord(2);
        EXPECT_TRUE(t->DeferredUnlocks.Test(2)) << "the unlock waits for the transaction's end";
        if (commit)
            served.Commit(true, false, false);
        else
            served.Rollback(false);
        EXPECT_FALSE(t->InTransaction || t->TransactionLocked || t->WriteLocked);
        EXPECT_FALSE(t->LockedRecords.Test(2));
    }
    EXPECT_TRUE(Sleeps.empty());
    ASSERT_EQ(served.ReleaseSharedTable(t, false, false, false), 0);

    // Making, renaming and deleting tables of the server leave the folder's files alone.
    ASSERT_EQ(served.CreateSharedTable("N", false, false, Definition(true)), 0);
    EXPECT_FALSE(Exists("N.DAT") || Exists("N.IDX") || Exists("N.BLB"));
    EXPECT_EQ(served.RenameTableFiles("T", "U", false, false), 0);
    EXPECT_EQ(served.DeleteTableFiles("T", false), 0);
    EXPECT_EQ(Bytes("T.DAT"), dat);
    EXPECT_EQ(Bytes("T.IDX"), idx);
    EXPECT_EQ(Bytes("T.BLB"), blb);
    EXPECT_FALSE(Exists("U.DAT"));
}

}  // namespace
}  // namespace dbengine
