#pragma once
// The shared table: one per open table and database in the process. It owns the table's three
// file objects (data, index, BLOB), builds their names, opens and closes them as cursors come
// and go, decides when cached changes are written, and holds every lock the process has on the
// table together with the table's part of a database transaction.
//
// Lock state between processes (byte ranges at the top of each file):
//   AccessLocked       one shared slot for one cursor operation: the index file's, or the BLOB
//                      file's for an operation that starts by reading BLOB blocks
//   ReadLocked         a shared slot of the index (and BLOB) file, held while an SQL statement
//                      fills a result table from the table: other processes' commits wait
//   WriteLocked        the data header byte and the exclusive ranges, while writing (within a
//                      transaction, whose header byte keeps writers out, only its commit
//                      takes the ranges)
//   TransactionLocked  the data header byte, from the start to the end of a transaction
// Between single edits the write lock's bytes and the journal stay taken ("kept", see KeepsLocks)
// while nobody else waits for them: the table holds no lock then, but the process does.
// Exclusive tables and tables whose files are read-only by attribute take no locks at all.
//
// TDataTable is a table whose files this process opens and locks itself. A table of a database
// on a server (TServerTable) keeps the same counts, flags and record-lock notes, but its files
// and their locks live on the server: every step that would touch them does nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/blob/BlobFile.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/file/TableRecovery.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/index/TextIndexParams.h"
#include "dbengine/session/LockKeeper.h"
#include "dbengine/util/RecordsBitmap.h"
#include "dbengine/util/VerifyLog.h"
#include "framework/core/Object.h"

namespace dbengine {

class TDataDirectory;
class TDataSession;

// What a new table is made of: the header values, the field descriptors, the primary and the
// secondary index descriptors and the full-text index descriptor.
struct TTableDefinition {
    int16_t LanguageId = 0;
    uint16_t SortId = 0;
    int16_t UserMajorVersion = 0;
    int16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password;
    std::string Description;
    uint16_t BlobBlockSize = 0;  // 0: the default of 512
    std::vector<TFieldDescriptor> Fields;
    TIndexDescriptor PrimaryIndex;  // no fields: the internal record order
    std::vector<TIndexDescriptor> SecondaryIndexes;
    TIndexDescriptor TextIndex;
    // Full-text parameters: no list means the default stop words, an all-zero set the default
    // set. The shared table does not store them; the creating cursor does.
    std::optional<std::vector<std::string>> StopWords;
    TCharSet SpaceChars{};
    TCharSet IncludeChars{};
};

class TDataTable : public framework::TObject, public TIndexFileOwner {
public:
    // The session is the directory's; a table without a directory (tests) names its own.
    TDataTable(TDataDirectory* directory, TDataSession* session);
    ~TDataTable() override;
    TDataTable(const TDataTable&) = delete;
    TDataTable& operator=(const TDataTable&) = delete;

    // The database's name as messages show it (its folder for a local database).
    std::string GetDatabaseName() const;
    // Whether buffers written are also to be flushed to disk (the session's setting).
    bool ForceBufferFlush() const;
    // Deleted records are reused only under a primary index of the user's.
    bool HasUserPrimaryIndex() const override;
    bool HasBlobFields() const;

    // Flags, before opening.
    void SetExclusive(bool value) { Exclusive = value; }
    void SetInMemory(bool value) { InMemory = value; }
    void SetTemporary(bool value) { Temporary = value; }
    // A scratch table: one a program makes for a task of its own, holds alone and deletes after
    // it, so that nothing but a deletion ever reads its files after a kill. Its flushes write in
    // place without the journal and never force the disk, it stays out of the database's
    // transactions (none saves or commits it), and a close that discards drops what it caches
    // unwritten (the files are left as they stand, for the deletion). Set by the cursor that
    // opens the table, after the open.
    void SetScratch(bool value) { Scratch = value; }
    void SetTableName(const std::string& name);
    void IncOpenCount() { ++OpenCount; }
    void DecOpenCount() {
        if (OpenCount > 0) --OpenCount;
    }
    void IncUserCursorCount() { ++UserCursorCount; }
    void DecUserCursorCount() {
        if (UserCursorCount > 0) --UserCursorCount;
    }

    // ---- Files ----
    void BuildFileNames();
    void OpenTable();
    void CloseTable(bool discard);
    // Leaves the table open (OpenCount raised) for the creating cursor. inPlace: the files are
    // made under their own names rather than aside and moved in. movesInLater: files made aside
    // stay there, open, until FinishCreation (what the creator writes into the new table reaches
    // them before they take the table's name: a table replaced stays until the new one is whole).
    void CreateTable(const TTableDefinition& definition, bool inPlace = false, bool movesInLater = false);
    // Writes what the table holds into the files made aside and moves them in (the files of a
    // table they replace going first); nothing when no creation waits. On failure the files made
    // aside go, with the creation's journal section, and the table closes.
    void FinishCreation();
    bool CreationPending() const { return PendingCreation; }
    virtual void DeleteTable();
    virtual void RenameTable(const std::string& newName, bool asBackup);
    void EmptyTable();
    void BackupIndexFile();
    void RestoreIndexFile(bool keepCurrent, bool deleteBackup);
    // True (and the stale caches dropped) when another process changed the table.
    virtual bool ReloadIfChanged();
    // Whether another process has written the table since its headers were last read: a look at
    // the data file's change counter without a lock. Every write of a record raises that counter,
    // so it alone tells. False while a lock that keeps writers out is held (the state is fresh
    // then), and for tables that take no locks or live in memory.
    virtual bool ChangedOnDisk();
    // Whether a file header was changed in memory and is not written yet.
    bool HoldsUnwrittenChanges() const;
    void FlushBuffers(bool trim = false, bool forceDataHeader = false, bool forceIndexHeader = false,
                      bool forceBlobHeader = false, bool forceOSFlush = false);
    void MarkFilesChanged(bool data, bool index, bool blob);
    // A BLOB chain that a record edit gave up (the value was replaced, emptied or its record
    // deleted). It is freed by the flush that has written the record, never before.
    struct TReleasedChain {
        int32_t FirstBlock;
        int32_t Stamp;
        int32_t RecordNo;
    };
    void ReleaseChain(int32_t firstBlock, int32_t stamp, int32_t recordNo);
    // Frees the released chains unless a transaction still holds the records back; true when it
    // freed some.
    bool FreeReleasedChains();
    std::vector<TReleasedChain> ReleasedChains;
    // A table held alone writes what a flush changes over its files in place in one step that a
    // kill cannot cut short: the bytes are noted in the table's journal first (see
    // TableJournal.h), written, and the note taken out again; should the process die on the way,
    // the next open writes them from the journal. What a flush adds past the files' ends is
    // written at once. Blocks, pages and records kept back this way stay kept, and read as
    // written, until a flush has noted them.
    bool StagesFlushes() const;
    // Whether the table's files have a journal at all (not in memory, not temporary).
    bool Journaled() const { return !InMemory && !Temporary; }
    // The folder and name the table's files are named from.
    std::string FileBase() const;
    // Notes the kept writes of the three files in the journal, then writes them; on failure
    // before the note is whole they stay kept, after it they are owed (the note stays).
    void WriteStagedChanges(bool toDisk);
    // The journal of the table's files, taken (made and opened by this process alone) when it is
    // not held yet; held until the files close. An operation on the files (a restructure, a
    // repair, an index rebuild) shares it and may keep it past the close.
    std::shared_ptr<TTableJournal> TakeJournal();
    std::shared_ptr<TTableJournal> Journal;
    // The journal left empty by the last single edit or interval commit, set aside (see
    // TTableJournal::SetAside) for the next one, which takes it again by its handle; closed with
    // JournalFileLeft's file, and before any operation that looks for a journal by its name.
    std::shared_ptr<TTableJournal> AsideJournal;
    // How long a step waits for a file or a journal that another process has for a moment.
    TJournalWait JournalWait() const;
    // Whether the table's journal holds something (a process plays it back, or its operation
    // is under way) or has just gone, found without opening it; false while it is there empty.
    bool JournalInUse() const;
    // Removes a journal (and a record of an older build) that cannot be trusted, when the files
    // it tells of go anyway (the table deleted, or made anew).
    void DiscardJournal();
    // A flush whose noted writes did not all reach the files: its section stays in the journal
    // until the next flush (or the next open, after the close) has written them.
    bool FlushSectionLeft = false;
    // The next flush notes its writes in the journal's last section, with the mark that the
    // operation of that section is done, in the same write (an index rebuild's last flush).
    bool FlushCompletesSection = false;
    // The files are part way through a change that their journal finishes at the next open:
    // nothing more is written to them until the table closes.
    bool JournalOwed = false;
    // A shared table's commit under way: its flush is staged and journaled as a table held
    // alone flushes, the journal taken for the commit only.
    bool CommitStaged = false;
    // The commit is a single edit's: its appends are few (a record, a page or two of an index),
    // so they wait with the rest and go into the journal's one write whole, rather than being
    // written ahead of it under a note of the files' lengths (a write of the journal more).
    bool EditStaged = false;
    // Such a commit's flush; false when it is not for such a commit (no journal, no index file)
    // and the caller writes under the write journal of a single edit.
    bool CommitThroughJournal(bool trim, bool flushToDisk);
    // Whether a flush now is one of a single edit of a shared table (no transaction, under the
    // write lock), written as a commit is: through the table's journal, taken for the flush only.
    bool JournalsEdits() const;
    // True once after such a flush failed and left memory as the files hold it (the caches
    // dropped, the headers read again: the edit is to undo nothing in memory); the headers are
    // read again here too, after the edit took back what it keeps of them. False when the flush
    // did not fail, or a put-back is owed (the caches go when it is done).
    bool TakeEditFlushDropped() noexcept;
    // Writes a commit's noted writes, or takes back what of them was written when one fails.
    // `before`: the stored bytes the journal's notes were read from (under the same write lock,
    // nothing written since), the write journal's images of them; `sizes`: the files' sizes the
    // notes were made with, or for a file not noted its stored length (-1: not known).
    void WriteCommitChanges(TTableJournal& journal, TFileHandler* const (&files)[3],
                            std::vector<TFileHandler::TStagedWrite> (&writes)[3],
                            std::vector<TFileHandler::TStagedWrite> (&before)[3], const int64_t (&sizes)[3],
                            bool toDisk);
    // An interval commit lets its journal go emptied but leaves the file (an empty journal is
    // none, see SettleTableJournal): the next commit of the transaction opens it again rather
    // than making a new one. Deleted (unless another process deleted it or holds it meanwhile)
    // when the transaction ends or the files close.
    bool JournalFileLeft = false;
    void DropLeftJournalFile() noexcept;
    // The memory of the last commit's journal entries, for the next commit of the transaction
    // (up to MaxKeptJournalBuffer); dropped when the transaction ends.
    std::vector<uint8_t> JournalBuffer;
    static constexpr size_t MaxKeptJournalBuffer = 4 * 1024 * 1024;
    // The data file's physical record sort.
    void SortRecords(const std::vector<TFieldDescriptor>& fields, bool caseInsensitive, int32_t limit,
                     bool distinct, bool grouping, bool finish, bool filter, TDataQuery* context) {
        DataFile->SortRecords(fields, caseInsensitive, limit, distinct, grouping, finish, filter, context);
    }
    void DiscardBuffers(bool trim, bool rereadHeaders);
    // The write journal of the three files (see TFileHandler): begun before an edit of a shared
    // table writes anything, ended when it went through. PutBackJournaledWrites puts the files
    // back as they were at the start, byte for byte, and drops the caches and re-reads the
    // headers so that memory holds that state too; false (nothing dropped) when a file could not
    // be put back whole or when nothing was written (the caches then hold the whole state).
    void BeginWriteJournal();
    void EndWriteJournal();
    bool PutBackJournaledWrites() noexcept;
    // A commit's appends (made ahead of its journal) cut back once nothing else of it stands, or
    // forgotten once they are the files' own (or the journal's to settle).
    void CutCommitAppends() noexcept;
    void ForgetCommitAppends() noexcept;
    // Before a commit's first append: its journal section begun, the data and index files'
    // lengths before the appends noted and written (AppendIntent), so that a kill among the
    // appends leaves a section that cuts them back at the next open.
    void NoteAppendIntent();
    bool AppendIntent = false;
    // Ends the section begun so, once the appends are cut back (or none was made).
    void EndAppendIntent() noexcept;
    // A put-back that could not write all it had to (the disk full, say): the files owe their
    // journals' images, and the write and transaction locks stay held, so that no other process
    // sees or changes the torn files, until FinishPutBack has written them. Every access to the
    // table tries that first.
    bool PutBackPending = false;
    // Tries an owed put-back again. Done, the caches are read again from the files and the locks
    // held for it go; still failing, it raises 9218 and the files stay torn (a close then leaves
    // them for repair).
    void FinishPutBack();
    void FlushOSBuffers();
    void CheckHeaders();
    void CheckVersions();
    // The header verification (repair unless verifyOnly) of the three files; the BLOB result is
    // true for a table without BLOB fields.
    void VerifyFiles(TVerifyLog& log, bool verifyOnly, bool& dataOk, bool& indexOk, bool& blobOk);
    // The BLOB chain check of one value; true when the table has no open BLOB file.
    bool VerifyBlobs(TVerifyLog& log, bool verifyOnly, int32_t& firstBlock, int32_t stamp, int32_t recordNo,
                     bool tolerant);
    int32_t DataChangeCount() const { return DataFile->Header.ChangeCount; }
    int32_t IndexChangeCount() const { return IndexFile->GetChangeCount(); }
    int32_t BlobChangeCount() const { return HasBlobFields() ? BlobFile->GetChangeCount() : 0; }

    // ---- Locks ----
    bool LockRecord(int32_t recordNo);
    // The lock of the record slot an insert is about to fill; true when the record is held locked.
    // A record appended past the data file's end while this process holds the table's write lock
    // or its transaction takes none: no other process sees it (nor can stand on it to lock it)
    // before that lock is gone, and by then the insert has given up its record lock anyway. A
    // reused slot is locked as any record is.
    bool LockInsertedRecord(int32_t recordNo);
    void UnlockRecord(int32_t recordNo);
    void ReleaseRecordLocks(bool deferredOnly);
    bool LockForRead();
    // The same lock at one try: false, with nothing taken, when a writer holds the table right
    // now (a reader that must hold several tables gives up the others before it waits). True
    // when held, also as LockForRead takes none; changed as LockForRead's result.
    bool TryLockForRead(bool& changed);
    // The error of a shared slot (reading) or an exclusive range (!reading) of the index or BLOB
    // file not given after a wait begun at `began` (LockWaitClockMs): what held the table, another
    // process changing it or reading it.
    [[noreturn]] void RaiseRangeLockFailure(TFileHandler& file, bool reading, uint64_t began) const;
    void UnlockForRead();
    // The short-term lock of one cursor operation: the index file's shared slot, or, for an
    // operation that starts by reading BLOB blocks, the BLOB file's. True when the table had
    // changed (the headers were read again).
    bool BeginAccess();
    bool BeginBlobAccess();
    void EndAccess();
    bool LockForWrite();
    void UnlockForWrite();
    void LockForTransaction();
    void UnlockForTransaction();

    // ---- Locks kept between single edits ----
    // A single edit of a shared table outside a transaction gives up its write lock at its end,
    // but not the locks themselves: the data header byte, the index and BLOB files' write ranges
    // and the table's journal (held, empty) stay taken, "kept", so that the next edit takes them
    // over without a system call and without looking for other processes' changes (nobody else
    // could write, nor leave a journal, meanwhile). A cursor operation's read meanwhile is covered
    // by the kept ranges (they keep every writer out) rather than taking a slot inside them.
    // Kept locks go for real
    //   - when another process waits for one of them: every waiter marks its wait in the file's
    //     wanted range (see TFileHandler::MarkWanted), which the end of an edit looks at every
    //     lockkeeper::WantedLookEvery at most; the table then keeps nothing for
    //     lockkeeper::NoKeepAfterWanted and, before each edit meanwhile, stands back while
    //     others still wait (a few ms at most), so a waiter's next try finds the lock free;
    //   - after lockkeeper::IdleRelease without use, by the engine's keeper thread;
    //   - before any other step that changes the table's locks or its journal (a transaction, a
    //     statement's read lock, a close, an operation on the files), and before a fork.
    // The state is guarded by lockkeeper::Mutex(). Whether the table keeps locks now (for tests).
    bool KeepsLocks() const;
    // Lets every kept lock go now (ranges that cover a read go when the read ends).
    void LetKeptLocksGo() noexcept;
    // The keeper thread, under the mutex: lets the kept locks go once unused since IdleRelease;
    // else `wake` is brought forward to when they will be.
    void LetKeptLocksGoIfIdle(lockkeeper::TClock::time_point now,
                              lockkeeper::TClock::time_point& wake) noexcept;
    void LetKeptLocksGoBeforeFork() noexcept;

    // ---- Transactions ----
    void StartTransaction();
    void CommitLock();
    virtual void CommitWrite(bool trim, bool flushToDisk);
    void CommitEnd(bool endTransaction);
    void Rollback();

    // ---- TIndexFileOwner ----
    const TEngineSettings* GetSettings() override;
    std::string GetDatabaseName() override;
    std::string GetTableName() override { return TableName; }
    const TFieldDescriptor* FindField(uint16_t fieldNo) override;
    bool GetFilesWritten() override { return FilesWritten; }
    void SetFilesWritten() override { FilesWritten = true; }
    bool HoldsTransactionLock() override { return TransactionLocked; }
    bool IsExclusive() const override { return Exclusive; }
    bool ForcesWrites() override { return ForceBufferFlush(); }
    int64_t PageMemoryFloor() const override { return IndexPageMemoryFloor; }
    // The index pages every table may keep cached beyond the session's buffer sizes (part of the
    // fixed overhead of an open table, taken only as the table's pages are read). The inner pages
    // of a tree of some 10^6 entries with keys of 200 bytes take about six megabytes; kept ahead
    // of the leaves (at most three quarters of the cache), a search reads little more than its
    // leaf.
    static constexpr int64_t IndexPageMemoryFloor = 10LL << 20;
    void RecordsSorted(int32_t recordCount) override;
    bool IsEncrypted() override { return DataFile->Encrypted(); }
    void GetScrambleSeeds(uint8_t& seed1, uint8_t& seed2) override {
        seed1 = DataSeed1;
        seed2 = DataSeed2;
    }
    // The session's budget, with the BLOB share the BLOB file cannot fill (none when the table
    // has no BLOB fields) given to the data and index caches.
    TCacheBudget CacheBudget() override;

    TDataDirectory* Directory;
    TDataSession* Session;
    uint16_t OpenCount = 0;
    uint16_t UserCursorCount = 0;
    std::string TableName;
    bool IsOpen = false;
    bool Exclusive = false;
    bool ReadOnly = false;
    bool ReadOnlyByAttribute = false;
    bool InMemory = false;
    bool Temporary = false;
    bool Scratch = false;
    std::unique_ptr<TDataFile> DataFile;
    std::unique_ptr<TIndexFile> IndexFile;
    std::unique_ptr<TBlobFile> BlobFile;
    // The memory the BLOB cache needs to hold the whole BLOB file, rounded up to a power of two
    // (room to grow before the shares move again), or MaxBlobBufferBlocks blocks when that is
    // less (the cache holds no more); -1 when not known.
    int64_t BlobCacheNeed() const;
    // The buffer sizes and BLOB need CacheBudget last worked from, and what it gave.
    struct TBudgetInputs {
        int32_t DataBufferSize = -1;
        int32_t IndexBufferSize = -1;
        int32_t BlobBufferSize = -1;
        int64_t BlobNeed = -2;
        bool operator==(const TBudgetInputs&) const = default;
    };
    TBudgetInputs BudgetFrom;
    TCacheBudget Budget;
    bool IndexRecreated = false;
    TRecordsBitmap LockedRecords;
    TRecordsBitmap EditLocks;
    TRecordsBitmap DeferredUnlocks;
    // The lowest and highest record whose unlock was deferred since the deferred unlocks last
    // all went (0, 0 when none was): their release looks at the bitmaps' words between them only.
    int32_t DeferredLow = 0;
    int32_t DeferredHigh = 0;
    bool ReadLocked = false;
    bool AllRecordsLocked = false;
    bool SavedAllRecordsLocked = false;
    bool DeferredAllUnlock = false;
    bool AccessLocked = false;
    // Cursor operations of this process running on the table (one per cursor, however deeply its
    // own operations nest). An operation run inside another (a clone being set up, a callback
    // filter reading through a second cursor) must not release the short-term lock that the
    // outer one still relies on: only the last one to end releases it.
    int32_t AccessHolders = 0;
    bool WriteLocked = false;
    // Whether WriteLocked holds the files' write ranges too (an edit within a transaction takes
    // none; its commit does).
    bool WriteFilesLocked = false;
    uint16_t AccessIndexSlot = 0;
    uint16_t AccessBlobSlot = 0;
    uint16_t ReadIndexSlot = 0;
    uint16_t ReadBlobSlot = 0;
    bool TransactionLocked = false;
    bool InTransaction = false;
    // Set whenever one of the files writes or marks its header, records, pages or blocks;
    // cleared when the files close.
    bool FilesWritten = false;

protected:
    // ---- The table's files and the locks between processes on them ----
    // A table on a server (TServerTable) has neither here: it answers each with nothing done.
    // Names and opens the three files; on failure none stays open.
    virtual void OpenStorage();
    // Makes and opens the three files; on failure none of them is left behind.
    virtual void CreateStorage(const TTableDefinition& definition);
    bool CreateInPlace = false;  // for the creation under way
    bool MovesInLater = false;   // for the creation under way
    // Files made aside, open under their own names, waiting to be moved in to these names.
    bool PendingCreation = false;
    std::string PendingNames[3];
    bool PendingBlob = false;
    // Moves the files made aside in: the replaced table's files deleted, the data file's first,
    // the new ones renamed, the data file last; the creation's journal section ends.
    void MoveInCreatedFiles(const std::string (&finalNames)[3], bool blob);
    // Deletes the files made aside and ends the creation's journal section (failures left to the
    // next recovery).
    void DropCreatedFiles() noexcept;
    // The last close: an exclusive table's buffers written (dropped, for a discarded temporary
    // table), the table locks given back and the files closed.
    virtual void CloseStorage(bool discard);
    // The file lock of a record, retried as the session says; true when another process changed
    // the table meanwhile.
    virtual bool WaitForRecordLock(int32_t recordNo);
    virtual bool UnlockRecordInFile(int32_t recordNo);
    // The file locks of those records (each held by this table), given up together.
    virtual bool UnlockRecordsInFile(const std::vector<int32_t>& recordNos);
    virtual bool UnlockAllRecordsInFile();
    // Takes a shared slot of the index file and, with BLOB fields, of the BLOB file; on failure
    // nothing stays taken. once: a single try, false when a slot is not free, else the lock
    // retries and raises.
    virtual bool TakeSharedSlots(uint16_t& indexSlot, uint16_t& blobSlot, bool once);
    // A single try that failed: the wait shown (see TFileHandler::MarkWanted) until slots are
    // taken, or the table closes; false.
    bool MarkWantedOnce() noexcept;
    int64_t OnceWanted = 0;
    // Takes the BLOB file's shared slot when blobFile, else the index file's.
    virtual void TakeOneSharedSlot(bool blobFile, uint16_t& indexSlot, uint16_t& blobSlot);
    bool BeginAccessWithSlot(bool blobSlot);
    bool TakeReadLock(bool once, bool& changed);
    virtual void ReleaseSharedSlots(uint16_t& indexSlot, uint16_t& blobSlot);
    // The data header byte (unless a transaction holds it already) and the exclusive ranges of
    // the index and BLOB files; on failure nothing stays taken.
    virtual void LockFilesForWrite();
    virtual void UnlockFilesForWrite();
    // The data header byte that a transaction on a shared table holds.
    virtual bool LockDataHeader();
    // The error of a header byte that was not given: DBE_LOCKRING where its wait could never
    // end, else what held it (another process's transaction, or its change queued behind readers).
    [[noreturn]] void RaiseHeaderLockFailure() const;

    virtual bool UnlockDataHeader();
    // The start of a transaction: an exclusive table's buffers and the pages of the temporary
    // indexes written.
    virtual void SaveBeforeTransaction();
    // The write lock a commit writes under.
    virtual void TakeCommitLock();
    virtual void ReleaseCommitLock();
    // A rollback: the caches dropped and read again from the files, the commit's lock given back.
    virtual void DropTransactionChanges();

    // Rolls back and closes the table whatever its state, raising nothing. Each kind of table
    // runs it from its own destructor, so that the steps above are still its own.
    void CloseForGood() noexcept;
    [[noreturn]] void RaiseTable(TEngineErrorCode code) const;
    bool TakesNoLocks() const { return Exclusive || ReadOnlyByAttribute; }

private:
    // ---- Kept locks (under lockkeeper::Mutex()) ----
    bool KeptHeader = false;
    bool KeptRanges = false;
    // An edit took the kept locks over (the table stays watched until the edit ends).
    bool KeptInEdit = false;
    // The access lock is the kept ranges: they stay until the access ends, whatever else goes.
    bool AccessCovered = false;
    // The journal, held and empty, kept with the locks (or between the flush of an edit and its end).
    std::shared_ptr<TTableJournal> HeldJournal;
    lockkeeper::TClock::time_point KeptAt{};
    lockkeeper::TClock::time_point NextWantedLook{};
    lockkeeper::TClock::time_point NoKeepUntil{};
    // The fork generation the files were opened in (see lockkeeper::Generation).
    int OpenGeneration = -1;
    // A table whose files this process locks itself, shared, outside a transaction.
    bool MayKeepLocks() const;
    // The write lock's files locks given back at the end of a write: kept (true), or let go.
    bool KeepFilesLocks();
    // Takes over what is kept of the data header byte or of the ranges; false when not kept.
    bool TakeKept(bool header);
    // Whether another process waits for one of the table's locks (a look at the wanted ranges).
    bool OthersWait() noexcept;
    // Stands back a few ms while others wait, after they were found waiting.
    void GiveWayToWaiters();
    // Under the mutex: lets go of what is kept (the journal set aside first); ranges covering an
    // access stay.
    void ReleaseKeptLocked() noexcept;
    // Under the mutex: the kept ranges cover an access now.
    bool RangesCoverAccess() const { return KeptRanges && AccessCovered; }
    // The same, taking the mutex: a slot or the ranges are not to be taken then.
    bool KeptRangesCoverRead();
    void SetHeldJournalAside() noexcept;

    void FlushEditThroughJournal(bool trim, bool forceDataHeader, bool forceIndexHeader, bool forceBlobHeader,
                                 bool forceOSFlush);
    // A staged flush (a commit's, a single edit's) that failed: unless its journal or an owed
    // put-back is to finish it, the files are cut back to as before it; the caches are read again.
    void AbandonStagedFlush() noexcept;
    // One that went through: its journal let go (its file kept, empty, when keepFile).
    void EndStagedFlush(bool keepFile) noexcept;
    bool EditFlushDropped = false;
    // Unlocks held back while a put-back is owed.
    bool WriteUnlockDeferred = false;
    bool TransactionUnlockDeferred = false;
    // Opens the three files (steps common to opening and creating); closes them on failure.
    // watchJournal: false (all closed again) when a journal has appeared beside the table by the
    // time the data file is open. makeMissingIndex: an index file that is not there is made anew
    // (else its absence raises as the open's error).
    bool OpenFiles(bool watchJournal, bool makeMissingIndex = true);
    // Set by OpenFiles with watchJournal: no journal at all (not even an empty one) was beside the
    // table when its data file was open, and none can come while that file is held.
    bool JournalSeenMissing = false;
    void CloseFiles();
    // Grows the three lock bitmaps to the record count + 1 (at least to atLeast records).
    void SizeBitmaps(int32_t atLeast = 0);
    void ReleaseAllRecordsLock();
    bool BlobOpen() const { return HasBlobFields() && BlobFile->IsOpen; }
    // ---- A journal another process left ----
    // A writer killed part way through a commit leaves its journal beside the files, which then
    // hold part of its writes. A process that has the table open finds the files changed (their
    // change counts, or the journal when it takes the write lock) and plays the journal back
    // through its own handles under the index and BLOB files' write ranges, which keep every
    // process out of the files meanwhile; its caches go and the headers are read again. Nobody
    // reads the torn files.
    // Whether a journal beside the files holds something that this process does not hold.
    bool LeftJournalThere() const;
    enum class TLeftJournal { None, PlayedBack, Busy };
    // With the files' write ranges held: plays such a journal back; Busy while another process
    // holds it (plays it back itself, or its section still stands).
    TLeftJournal PlayBackLeftJournal();
    // The same, waiting while another process holds the journal (the write ranges let go
    // meanwhile), as long as a journal wait lasts. True when one was played back. rangesOnly:
    // the caller holds the index and BLOB files' write ranges (LockWriteRanges), not the write lock.
    bool SettleLeftJournalHolding(bool rangesOnly);
    // The same for a caller that holds no shared slot: the index and BLOB files' write ranges,
    // which keep every reader and writer out of the files, are taken for it (a commit under way
    // is waited for; a transaction's header byte is not).
    bool SettleLeftJournal();
    void LockWriteRanges();
    void UnlockWriteRanges();
    // An open that finds the journal held by another process and holding something: the files
    // opened shared and such a journal settled. False (nothing left open) when the files are
    // held alone or the journal stays.
    bool OpenPastLeftJournal();
    // Whether the files' header images (see TFileHandler::NoteStoredBytes) are their bytes on
    // disk: true from the headers' reading under the write lock until the lock goes.
    void TrustHeaderImages(bool trusted);
    // Whether a shared slot taken after the headers were checked keeps every writer out of the
    // files (see TFileHandler::SettleStoredBytes): from the check until the slot goes.
    void SettleFiles(bool settled);
};

}  // namespace dbengine
