#pragma once
// The data file of a table: a 127-byte header, one 768-byte descriptor per field, then records
// of one fixed size. Record r (from 1) starts at 127 + FieldCount * 768 + (r - 1) * RecordSize.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dbengine/data/FieldDescriptor.h"
#include "dbengine/data/Record.h"
#include "dbengine/data/RecordSlots.h"
#include "dbengine/file/FileHandler.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/file/TableFileOwner.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/RecordsBitmap.h"
#include "dbengine/util/VerifyLog.h"

namespace dbengine {

class TDataQuery;

// What a record fetch asks of the cursor it serves; the cursor implements it.
class TRecordFetchClient {
public:
    virtual ~TRecordFetchClient() = default;
    // Takes the table's short-term shared lock and re-reads changed headers; true when the table
    // had changed (the cursor has re-synchronised and the fetch starts over).
    virtual bool SyncBeforeRead() = 0;
    // How many of the records the cursor visits next in the direction, from r on, have
    // consecutive physical numbers; at most max.
    virtual int32_t CountConsecutiveRecords(int32_t r, int direction, int32_t max) = 0;
    // How far the cursor's current walk of single steps has gone (0 right after a seek): a miss
    // served from units read ahead takes that many records after its own at most, the units
    // holding the rest for when they are asked for. No limit by default.
    virtual int32_t WalkLength() const { return std::numeric_limits<int32_t>::max(); }
    // The records the cursor is about to visit after r in the direction, in the order it visits
    // them, at most max: read ahead while the read of r holds the table's lock. None by default.
    virtual void ListUpcomingRecords(int32_t r, int direction, int32_t max, std::vector<int32_t>& out) {
        (void)r;
        (void)direction;
        (void)max;
        out.clear();
    }
};

// Limits of a data file.
constexpr int32_t MaxRecordCount = 200000000;
constexpr int64_t MaxDataFileSize = 4000000000LL;
// Lock bytes at the top of the 32-bit range: the header's, and record r's at 0xFFFFFFFE - r.
constexpr int64_t HeaderLockOffset = 0xFFFFFFFFLL;
constexpr int64_t RecordLockBase = 0xFFFFFFFELL;
constexpr int64_t AllRecordLocksStart = 0xF4143DFDLL;
constexpr int64_t AllRecordLocksLength = 200000001LL;

// Scrambler seeds of an encrypted table's records and descriptors (its index pages use them too).
constexpr uint8_t DataSeed1 = 0x6B;
constexpr uint8_t DataSeed2 = 0x2F;

constexpr size_t DataHeaderSize = 127;
constexpr uint8_t DataFileVersion = 5;
// The engine version written by every header write: 3.24 as major * 10000 + minor * 100.
constexpr uint32_t EngineWriterVersion = 32400;
// The stored write time is the day number minus this (the day count of 30 December 1899 from
// the start of the calendar).
constexpr double StoredTimeBias = 693594.0;
constexpr uint16_t MaxFieldCount = 1024;
constexpr int16_t MaxBlobFieldCount = 128;
constexpr size_t MaxTableDescriptionLength = 50;
constexpr size_t MaxTablePasswordLength = 15;

// The header as stored; Description and Password hold the stored (scrambled when encrypted)
// characters.
struct TDataHeader {
    int32_t ChangeCount = 0;
    uint32_t BlobBlockSize = 0;  // low 16 bits used; 0 means 512
    uint8_t Version = 0;
    int32_t FirstFreeRecord = 0;
    int32_t NextRecordNo = 0;
    int32_t LastRecordId = 0;
    uint16_t RecordSize = 0;
    uint16_t FieldCount = 0;
    int16_t BlobFieldCount = 0;
    double LastWriteTime = 0;
    std::string Description;
    uint8_t Encrypted = 0;
    std::string Password;
    int16_t LanguageId = 0;
    uint16_t SortId = 0;
    int16_t UserMajorVersion = 0;
    int16_t UserMinorVersion = 0;
    uint8_t HeaderModified = 0;
    int32_t LastBlobStamp = 0;
    uint32_t WriterVersion = 0;
    uint32_t Reserved120 = 0;

    std::array<uint8_t, DataHeaderSize> Encode() const;
    static TDataHeader Decode(const uint8_t* bytes);
};

// Gives back the pages of a data file's read units: a spare run of the block pools
// (util/LargePageMemory.h) goes back to the spare ones, other pages to the system.
struct TUnitPagesDeleter {
    size_t Bytes = 0;
    bool SpareRun = false;
    void operator()(uint8_t* block) const;
};

// The sort key of an unscrambled record (recordSize bytes) by fields, each ascending or by its
// SortDescending, as a sort of a table's records builds it: per field its flag byte and encoded
// value, then the record ID; RecordSortKeySize(fields) bytes. With language 0 the keys order as
// their bytes.
size_t RecordSortKeySize(const std::vector<TFieldDescriptor>& fields);
void BuildRecordSortKey(const std::vector<TFieldDescriptor>& fields, bool caseInsensitive, int16_t languageId,
                        uint16_t sortId, size_t recordSize, const uint8_t* data, uint8_t* key);

class TDataFile : public TFileHandler {
public:
    explicit TDataFile(TTableFileOwner* table) : Table(table) {}
    ~TDataFile() override;

    void OpenFile() override;
    void CloseFile() override;
    // The writes of the file keep the read units (see below) exact: a unit a write falls within
    // takes its bytes, one it only touches is dropped, and a change this file cannot follow drops
    // them all.
    void WriteAt(int64_t offset, const void* buffer, uint32_t count) override;
    // The units followed the write when it was kept.
    void WriteFollowedAt(int64_t offset, const void* buffer, uint32_t count) override;
    void WriteBuffer(const void* buffer, uint32_t count) override;
    void TruncateFile() override;
    void CopyFromFile(const std::string& sourceName, bool compress, uint16_t progressStep,
                      const TCopyProgressCallback& callback, void* callbackData) override;
    bool TakeBackWrites() noexcept override;
    // From the read units: they hold the stored bytes of whole records and follow every write.
    bool CopyHeldBytes(int64_t offset, uint32_t count, uint8_t* out) override;
    // Prepares header and descriptors in memory and creates the file; both reach the file with
    // the next WriteHeader and WriteDescriptors.
    void CreateDataFile(int16_t languageId, uint16_t sortId, int16_t userMajorVersion,
                        int16_t userMinorVersion, bool encrypted, const std::string& password,
                        const std::string& description, uint16_t blobBlockSize,
                        const std::vector<TFieldDescriptor>& descriptors);

    void ReadHeader();
    // True (and the new header taken) when another writer changed the header since it was read.
    bool ReloadHeaderIfChanged();
    // The change counter as the file holds it now, read without any lock (a torn read only
    // makes the caller look again under a lock).
    int32_t StoredChangeCount();
    bool WriteHeader(bool force);
    // Counts the writes of the whole header (WriteHeader, also through WriteChainHeader): a count
    // that moved since a moment tells that the header went out whole after it, as it stood then.
    uint32_t HeaderWrites() const { return HeaderWriteCount; }
    void MarkChanged();
    void ReadDescriptors();
    bool WriteDescriptors();
    // Drops every record: the file ends after the descriptors, numbering starts again.
    void EmptyFile();
    // The file as EmptyFile and the next header write leave it (header and descriptors), made
    // without changing this one.
    std::vector<uint8_t> EmptiedImage();
    void CheckVersion();
    void CheckHeader();
    // Runs every header and descriptor check, logging each problem through the cursor; unless
    // verifyOnly, fixes what it can in memory (written with the next header and descriptor
    // writes) and cuts a partial record off the file. True when nothing was found.
    bool VerifyHeader(TVerifyLog& log, bool verifyOnly);
    void SetTableInfo(const std::string& password, const std::string& description, int32_t lastRecordId,
                      int16_t userMajorVersion, int16_t userMinorVersion);
    int32_t NextRecordId();
    void SetLastRecordId(int32_t value);
    int32_t NextBlobStamp();
    std::string GetDescription() const;
    std::string GetPassword() const;

    uint16_t FieldCount() const { return Header.FieldCount; }
    int16_t BlobFieldCount() const { return Header.BlobFieldCount; }
    int32_t LastRecordId() const { return Header.LastRecordId; }
    uint16_t RecordSize() const { return Header.RecordSize; }
    uint32_t BlobBlockSize() const;
    int16_t LanguageId() const { return Header.LanguageId; }
    uint16_t SortId() const { return Header.SortId; }
    int16_t UserMajorVersion() const { return Header.UserMajorVersion; }
    int16_t UserMinorVersion() const { return Header.UserMinorVersion; }
    bool Encrypted() const { return Header.Encrypted != 0; }
    int32_t RecordCount() const { return Header.NextRecordNo - 1; }
    std::array<uint8_t, DataHeaderSize> HeaderImage() const { return Header.Encode(); }
    // File offset of record r (from 1).
    int64_t RecordOffset(int32_t recordNo) const;

    // ---- Records appended in bulk ----
    // Whether the cache holds a record numbered recordNo or higher.
    bool CachesRecordsFrom(int32_t recordNo) const;
    // Writes up to count records in their stored form at the end of the table, from record
    // NextRecordNo on, leaving the header as it is (CountAppended takes each in); the number
    // written, those that fit the table's limits. DBE_TABLEFULL when none fits.
    int32_t WriteRecordsAtEnd(const uint8_t* stored, int32_t count);
    // The next count records written at the end are the table's, the last of them with that
    // record ID.
    void CountAppended(int32_t id, int32_t count = 1);
    // After a failed append: the file cut back to the header's end, as far as that can be done.
    void CutBackToEnd() noexcept;

    // Descriptor lookups: by position (1..FieldCount), by field number, by name (ignoring case);
    // the copies found by number or name carry their Position. GetFieldPosition is 0 when absent.
    TFieldDescriptor GetFieldDescriptor(uint16_t position) const;
    // The descriptor at that position (1-based) itself, or null past the fields.
    const TFieldDescriptor* FieldDescriptorAt(uint16_t position) const {
        return position >= 1 && position <= Descriptors.size() ? &Descriptors[position - 1] : nullptr;
    }
    bool FindFieldByNumber(int16_t fieldNo, TFieldDescriptor& out) const;
    bool FindFieldByName(const std::string& name, TFieldDescriptor& out) const;
    uint16_t GetFieldPosition(const std::string& name) const;
    void UpdateDescriptor(uint16_t position, const TFieldDescriptor& d);

    // ---- Record cache ----

    // The record r, pinned: from the cache, read (with read-ahead) or, for r = NextRecordNo,
    // appended as a zero record without reading. False (no record) when the cursor found the
    // table changed and re-synchronised.
    bool GetRecord(TRecordFetchClient* cursor, int32_t recordNo, int direction, bool useCursorOrder,
                   bool readAhead, TRecord*& record);
    void ReleaseRecord(TRecord* record);
    // For a reader of a file in memory that nobody else has open: record r as it is now, copied
    // into out (its stored bytes unscrambled, sized and numbered as GetRecord's record holds them)
    // without taking a cache slot: a slot per record costs more than the copy a file in memory is
    // read with. The stored bytes come from a window of the records the cursor visits next in
    // the direction with consecutive physical numbers (as GetRecord reads them together, at most
    // about 64 KB), which goes with every write of the file and wherever the read units go.
    // False, out untouched, where it does not apply: another file, a record the cache holds (it
    // may be newer than the file's bytes), one past the header's count or missing from the file.
    bool CopyRecordUncached(TRecordFetchClient& cursor, int32_t recordNo, int direction, TRecord& out);
    // The bytes ScanRecords reads at once, about (whole records).
    static constexpr size_t ScanStretchBytes = 256u << 10;
    // A read call costs about as much as copying this many bytes of the system's cache: a scan
    // reads over a gap between the records it hands over up to this long, and reads only the
    // runs of those records where the calls cost less than reading the whole stretch.
    static constexpr size_t ScanReadCallBytes = 2048;
    // Hands each record of the bitmap's set bits, in record order, to visit as it is now (a
    // cached record's bytes, else the stored ones unscrambled): the file is read in large
    // stretches and nothing is cached, so a walk over most of a large table costs one read per
    // stretch (where the bitmap holds few of a stretch's records, one per run of those). visit
    // may clear the bit of the record it is given. False when the cursor found the table changed
    // and re-synchronised (the walk is then to be started again).
    //
    // With between, it is called on this thread before each stretch is taken into use, while no
    // read of the walk is under way, and returns whether it may have done anything beyond the
    // caller's own bookkeeping (run messages, touched a table): those moments are the only ones
    // at which the caller may touch this file. With readAhead as well, the next stretch is then
    // read on a thread of the walk's own while visit works through the one before, so visit must
    // not touch the file nor anything its reads touch; a stretch read ahead is read again when
    // between may have done something.
    bool ScanRecords(TRecordFetchClient* cursor, const TRecordsBitmap& bitmap,
                     const std::function<void(int32_t, const uint8_t*)>& visit,
                     const std::function<bool()>* between = nullptr, bool readAhead = false);
    TRecord* GetFreeRecord(TRecordFetchClient* cursor);
    void FreeRecord(TRecord* record);
    int32_t NextFreeRecord() const;
    void SetFirstFreeRecord(int32_t n);
    bool WriteModifiedRecords();
    void DropCachedRecords();
    // Forgets the cached records numbered recordNo or higher (records past the end of the file
    // after a failed append), changed or not; the others stay as they are, changes included.
    void ForgetRecordsFrom(int32_t recordNo);
    void TrimCache();
    std::unique_ptr<TRecord> NewRecord() { return Pool.Pop(); }
    void DisposeRecord(std::unique_ptr<TRecord>& r) { Pool.Push(r); }
    // The cache limit from the session's buffer settings: the buffer size in records, or for a
    // size past TEngineSettings::CacheShareFloor the records whose memory fits what the read
    // units leave of the data cache's share of the table's budget.
    size_t CacheLimit() const;
    // The memory one cached record of that size takes.
    static size_t CachedRecordBytes(uint16_t recordSize);
    size_t CachedCount() const { return CachedRecords.size(); }
    size_t CacheCapacity() const { return Capacity; }
    TRecord* FindCached(int32_t recordNo) const;

    // ---- Read units ----
    // Below the record cache, the raw bytes of recently read read units (RecordsPerRead records
    // from a multiple of it, short at the end of the file), at most UnitCacheLimit() bytes of
    // them: a walk that visits records scattered over a stretch of the file reads each unit once,
    // and its other records come from memory. The units are dropped wherever the cached records
    // are (a change by another process, a re-read header, closing, emptying) and follow this
    // file's own writes, so they never hold bytes a cached record could not.
    static constexpr size_t UnitCacheBytes = 1 << 20;
    // The units' part of a data share past TEngineSettings::CacheShareFloor, in eighths: a unit
    // holds its records in their stored bytes, where a cached record object takes about half as
    // much again, and the units stand in for cached records, so the share holds the most records
    // as units; the record objects keep the rest.
    static constexpr int64_t UnitShareEighths = 7;
    // UnitCacheBytes, or the units' part of a large data share when that is more.
    size_t UnitCacheLimit() const;
    // How many units are cached, and how many system reads took units (for tests).
    size_t CachedUnitCount() const { return UnitCount; }
    uint64_t UnitReads() const { return UnitReadCount; }
    // The first unit of the run being read on the thread, -1 when none is (for tests).
    int32_t FirstUnitReadAhead() const;

    void ScrambleRecord(uint8_t* bytes, size_t length) const;
    void UnscrambleRecord(uint8_t* bytes, size_t length) const;

    // ---- Record sort (RecordSort.cpp) ----

    // Rewrites the records in place in the order of the sort fields (each descriptor's
    // SortDescending gives its direction). limit < 0 keeps every output record. With distinct a
    // record whose key repeats the previous one is dropped; with grouping records of equal keys
    // are folded into one through the query's AccumulateGroupRecord, and with finish and filter
    // every completed group passes FinishGroupRecord and GroupFilter. Sorts in memory when every
    // record is cached, otherwise through sorted runs in temporary files.
    void SortRecords(const std::vector<TFieldDescriptor>& fields, bool caseInsensitive, int32_t limit,
                     bool distinct, bool grouping, bool finish, bool filter, TDataQuery* context);
    // After a sort that kept outputCount records: with cut, the file ends after them.
    void FinishSort(bool cut, int32_t outputCount);
    // Fills key (SortKeySize bytes) from an unscrambled record: per sort field its flag byte and
    // encoded value, then the record ID.
    void BuildSortKey(const uint8_t* data, uint8_t* key) const;
    // -1, 0 or 1; without withRecordId the trailing record ID is not compared.
    int CompareSortKeys(const uint8_t* a, const uint8_t* b, bool withRecordId) const;
    std::vector<TFieldDescriptor> SortFields;
    uint16_t SortFieldCount = 0;
    bool SortCaseInsensitive = false;
    size_t SortKeySize = 0;

    // ---- Locks between processes ----
    bool LockRecord(int32_t recordNo);
    bool UnlockRecord(int32_t recordNo);
    // The locks of those records (each held), released together: the unlocks of a commit's
    // records cost a few system calls rather than one each.
    bool UnlockRecords(const std::vector<int32_t>& recordNos);
    bool UnlockAllRecords();
    // Retries every 3 ms; false after HeaderLockAttempts failed tries, or sooner with
    // HeaderWaitRing set when the holder waits, directly or through others, for a header byte
    // this thread holds and it is this wait that gives up (see LockWaits.h).
    bool LockHeader();
    bool UnlockHeader();
    // A header byte kept between edits (see TDataTable::KeepsLocks) is no lock of the thread's as
    // far as the waits' notes go (NoteHeader(false) when kept, true when used again), and is let
    // go without a note (UnlockKeptHeader), possibly by another thread.
    void NoteHeader(bool held);
    bool UnlockKeptHeader();
    int32_t HeaderLockAttempts = 32767;
    bool HeaderWaitRing = false;
    // Of a wait that ran out of tries: what held the byte, and how long the wait took.
    TLockHolder HeaderHolder;
    uint64_t HeaderWaitedMs = 0;

    TTableFileOwner* Table;
    TDataHeader Header;
    std::vector<TFieldDescriptor> Descriptors;
    bool DescriptorsModified = false;
    // Counts the changes of any data file's descriptors in this process (read, created, checked,
    // repaired, updated, dropped). Whoever keeps copies of descriptors and finds the same count
    // again holds copies that are still exact; every change of Descriptors notes itself here.
    static uint64_t DescriptorChanges() { return DescriptorChangeCount.load(std::memory_order_acquire); }
    static void NoteDescriptorsChanged() { DescriptorChangeCount.fetch_add(1, std::memory_order_acq_rel); }
    // Notes a change when it goes out of scope: for code that changes descriptors in place.
    struct TDescriptorChangeScope {
        TDescriptorChangeScope() = default;
        TDescriptorChangeScope(const TDescriptorChangeScope&) = delete;
        TDescriptorChangeScope& operator=(const TDescriptorChangeScope&) = delete;
        ~TDescriptorChangeScope() { NoteDescriptorsChanged(); }
    };
    int32_t RecordsPerRead = 1;

private:
    static inline std::atomic<uint64_t> DescriptorChangeCount{1};
    // A record object for record recordNo, from the pool or the least recently used record that
    // may go; zeroed unless its bytes are about to be loaded.
    std::unique_ptr<TRecord> CacheSlot(int32_t recordNo, bool zeroed = true);
    TRecord* TakeEvictable();
    void InsertCached(std::unique_ptr<TRecord> record);
    std::unique_ptr<TRecord> RemoveCached(TRecord* record);
    void GroupRead(int32_t recordNo, int32_t count, int direction, bool readUnits);
    // Reads records first..last in one read and caches those not cached yet; records past
    // needLast may be missing at the end of the file. The records are merged from the far end
    // towards recordNo, which ends up most recently used.
    // withUnit: the records other than recordNo come with a whole read unit, unasked.
    // readUnits: the bytes come from the read units, those not cached read whole and kept; without
    // it the cached units still serve a span they hold all of.
    // wanted (sorted): only those records of the span are cached; the others were only read over.
    void ReadSpan(int32_t first, int32_t last, int32_t needLast, int32_t recordNo, bool withUnit = false,
                  bool readUnits = false, std::span<const int32_t> wanted = {});
    // With a cache many read units large, a miss reads the whole unit around the record, as long
    // as the records that come with the units are asked for later: at least half of them, over
    // the recent unit reads. Otherwise (records visited far apart) one miss in UnitProbeMisses
    // still reads its unit, to notice when they are used again.
    bool ReadsWholeUnits();
    // Records that came with whole units, and how many of them were asked for since; both are
    // halved as they grow, so that they tell of the recent reads.
    int64_t UnitRecordsRead = 0;
    int64_t UnitRecordsUsed = 0;
    uint32_t UnitMisses = 0;
    // Reads the records the cursor visits next that are not cached, under the lock of the miss.
    // readUnits: the miss read its unit, and the records near it come with theirs.
    void ReadUpcoming(TRecordFetchClient* cursor, int32_t recordNo, int direction, bool readUnits);
    void LinkHead(TRecord* r);
    void Unlink(TRecord* r);

    // Adds the record to WriteCandidates unless it is listed already.
    void ListCandidate(TRecord* r);
    void UnlistCandidate(TRecord* r);
    // Debug and sanitizer builds: each write candidate knows its slot, every modified or pinned
    // cached record is a candidate, and every cached record stands once on the recency list.
    void CheckCache() const;

    // Before records are written over slots taken off the free chain since the header was last
    // written, the file's header is written again with the chain as it now starts (or none), its
    // counts as they stand in the file: a kill in between never leaves a header that names a
    // written slot free, to be handed out again.
    void WriteChainHeader();
    TDataHeader StoredHeader;  // as the file holds it (last read or written)
    bool StoredHeaderKnown = false;
    bool SlotTakenFromChain = false;
    uint32_t HeaderWriteCount = 0;

    TRecordSlots CachedRecords;  // by record number
    // Every cached record handed out by GetRecord since the last write-back, and every record
    // still modified or pinned after it. Records are changed only while held, so a modified
    // record is always listed here and a write-back need not look at the rest of the cache.
    std::vector<TRecord*> WriteCandidates;
    std::vector<TRecord*> DueRecords;  // scratch list of one write-back
    size_t Capacity = 0;
    TRecord* RecentHead = nullptr;  // most recently used
    TRecord* RecentTail = nullptr;
    TRecordStack Pool{this};
    std::vector<uint8_t> IOBuffer;
    std::vector<int32_t> Upcoming;  // scratch lists of ReadUpcoming
    std::vector<int32_t> UpcomingSorted;
    // The read units of the records read ahead (a cache that holds whole units): the span, the
    // last record it must hold and one it holds.
    struct TUnitSpan {
        int32_t First, Last, NeedLast, Record;
    };
    std::vector<TUnitSpan> UpcomingUnits;
    // Reads the units of UpcomingSorted; false, with nothing read, when the units from the
    // first record to the last would take more than half the cache.
    bool ReadUpcomingUnits(bool readUnits);
    std::vector<uint8_t> OutBuffer;  // the write buffer of write-back runs
    int64_t ReadWindowStart = 0;
    int64_t ReadWindowLength = 0;

    // The bytes of records first..last from the cached units, reading the units not cached when
    // readUnits: `bytes` points at them and `got` tells how many there are (fewer at the end of
    // the file). False, with nothing read, when the units are not used here (an in-memory file, a
    // span of too many units) or some are not cached and readUnits is false.
    bool SpanFromUnits(int32_t first, int32_t last, bool readUnits, const uint8_t*& bytes, uint32_t& got);
    // The unit array and its table, at the first use of units; false when there is no memory.
    bool SetUpUnits();
    // Reads the units firstUnit..lastUnit that are not cached (runs of them in one read each);
    // all of them become the most recently used. True when something was read.
    bool FetchUnits(int32_t firstUnit, int32_t lastUnit);
    // count slots side by side, free now and off the free chain, for a run of units read in one
    // go; -1 when the next ones in turn hold a unit of firstUnit - 1..lastUnit.
    int32_t AdjacentSlots(int32_t firstUnit, int32_t lastUnit, size_t count);
    size_t NextAdjacentSlot = 0;
    // A miss at recordNo of a walk forward (a seek after seek in ascending record order misses
    // about once a unit): when it follows the last miss closely, its unit and those after it come
    // in one read, twice as many each time the walk reads again. True when its unit is kept now.
    bool ReadUnitsAhead(int32_t recordNo);
    int32_t AheadStreak = 0;
    // Once such a walk reads the most units at a time, the run after the units it reads comes in
    // on a thread of the file's own while the walk uses those: into slots side by side, off the
    // free chain and out of the table until the read is settled. Only a file whose reads are
    // its stored bytes (no kept or owed writes) reads so.
    struct TUnitsAhead;
    void StartUnitsAhead(int32_t firstUnit, int32_t lastUnit);
    bool UnitsAheadPending() const;
    // Waits for a read under way. With keep (only in a miss, after the look for other processes'
    // changes) the units it read become cached; otherwise, and after a failure, its slots go back
    // to the free chain. Whether units came in.
    bool SettleUnitsAhead(bool keep);
    bool ReadsStoredBytes() const;
    uint32_t HitsSinceMiss = 0;  // records found cached since the last miss
    // Whether a miss at recordNo lies near enough to the last one for its unit to be read: a walk
    // within a stretch of the file comes back to the units, scattered lookups would not. Every
    // miss is near for units that can hold half the file's.
    bool NearLastMiss(int32_t recordNo) const;
    // Whether units that take part of a large data share have a free slot (or are not set up
    // yet): a unit read into it pushes out none that a later visit might want.
    bool UnitRoom() const;
    void DropUnits();
    // The window of CopyRecordUncached: the stored bytes of records WindowFirst on, WindowCount of
    // them, as the file held them when read.
    std::vector<uint8_t> Window;
    int32_t WindowFirst = 0;
    int32_t WindowCount = 0;
    void DropWindow() { WindowCount = 0; }
    // Record recordNo cached from the unit that holds it, without a read; null when no cached
    // unit holds all of it.
    TRecord* RecordFromUnits(int32_t recordNo);
    // Every slot free, on the free chain, none in the table.
    void ResetUnitSlots();
    // Follows a write of this file to the units: those it falls within take its bytes, others it
    // overlaps are dropped.
    void FollowUnitWrite(int64_t offset, const uint8_t* bytes, uint32_t count);
    int32_t FindUnit(int32_t unit) const;  // its slot, -1 when not cached
    void InsertUnit(int32_t unit, int32_t slot);
    void RemoveUnit(int32_t slot);
    void LinkUnitHead(int32_t slot);
    void UnlinkUnit(int32_t slot);
    size_t UnitBytes = 0;  // RecordsPerRead records
    size_t UnitSlots = 0;  // units the cache holds, 0 until first used
    size_t UnitCount = 0;
    uint64_t UnitReadCount = 0;
    std::unique_ptr<uint8_t[], TUnitPagesDeleter> UnitArena;  // UnitSlots units, filled as they are read
    size_t UnitLimitSetUp = 0;                                // UnitCacheLimit() when the units were set up
    std::shared_ptr<TUnitsAhead> UnitsAhead;  // after the arena: its read ends before the arena goes
    struct TUnitSlot {
        int32_t Unit = -1;   // -1 when free
        uint32_t Valid = 0;  // bytes of whole records read
        int32_t Newer = -1, Older = -1;
    };
    std::vector<TUnitSlot> Units;
    std::vector<uint8_t> UnitScratch;  // a run of units read in one go
    std::vector<int32_t> UnitTable;    // open addressing by unit number: slot + 1, 0 when empty
    int32_t UnitHead = -1, UnitTail = -1, UnitFree = -1;  // the free slots chain through Older
    int32_t LastMissRecord = 0;
    // Whether reading units pays: over the recent unit reads (both counts are halved as they
    // grow), spans served from kept units without a read come at least as often as the reads. A
    // walk near in the file that seldom comes back to a unit reads single records again, one miss
    // in UnitProbeMisses still taking its unit to notice when it does.
    bool UnitsPay();
    uint32_t UnitReadsRecent = 0;
    uint32_t UnitHitsRecent = 0;
    uint32_t UnitProbe = 0;
    // The last record taken from the units and the step to it from the one before: a walk that
    // takes every n-th record (as a join's partners in the order of the file) has the next
    // one's bytes asked for ahead, while the caller works on this one.
    int32_t LastUnitRecord = 0;
    int32_t LastUnitStep = 0;
    void PrefetchNextInStep(int32_t recordNo);

    [[noreturn]] void RaiseTable(TEngineErrorCode code) const;
    std::string TableNameForErrors() const;
    bool ForceFlush() const;
};

}  // namespace dbengine
