#pragma once
// The index file (".IDX") of one shared table: its header image with the index descriptors, the
// page cache per index, page allocation with per-index free chains, temporary indexes in a
// separate temporary file, and the table-wide byte-range locks that live in this file.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/data/FieldDescriptor.h"
#include "dbengine/file/FileHandler.h"
#include "dbengine/file/TableFileOwner.h"
#include "dbengine/index/IndexFormat.h"
#include "dbengine/index/Page.h"
#include "dbengine/index/PageTable.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/VerifyLog.h"

namespace dbengine {

class TIndexCursor;

// What the index file needs of the shared table that owns it, beyond what every file of it needs.
class TIndexFileOwner : public TTableFileOwner {
public:
    // The table field of that number, or null.
    virtual const TFieldDescriptor* FindField(uint16_t fieldNo) = 0;
    // Memory the page cache may always hold, whatever the session's buffer sizes: a fixed part
    // of the table's overhead that keeps the upper levels of its trees (and the pages an edit
    // goes back to) from being read and decoded again on every operation.
    virtual int64_t PageMemoryFloor() const { return 0; }
};

class TIndexFile : public TFileHandler {
public:
    explicit TIndexFile(TIndexFileOwner* owner);
    // The memory of the pages known as stored (see TFileHandler::KnownLimit).
    static constexpr size_t KnownIndexBytes = 1024 * 1024;
    ~TIndexFile() override;

    // ---- File and header ----
    void CreateIndexFile();
    void OpenFile() override;
    // Writes the pages held back first (below); a failure to write them raises and keeps the
    // file open.
    void CloseFile() override;
    void DeleteFile() override;
    void CopyToFile(const std::string& destName, bool compress, uint16_t progressStep,
                    const TCopyProgressCallback& callback, void* callbackData) override;
    void CopyFromFile(const std::string& sourceName, bool compress, uint16_t progressStep,
                      const TCopyProgressCallback& callback, void* callbackData) override;
    // Pages held back at or past the new end go with the bytes the file loses.
    void TruncateFile() override;
    void ReadHeader();
    bool ReloadHeaderIfChanged();
    bool WriteHeader(bool force);
    void MarkHeaderChanged();
    void EmptyIndexFile();
    // The file as EmptyIndexFile and the next header write leave it, made without changing this
    // one.
    std::vector<uint8_t> EmptiedImage();
    void CheckVersion();
    void CheckHeader();
    // Walks the header rules, logging each problem through the cursor; unless verifyOnly, fixes
    // the header image (written by the caller later) and drops descriptors that cannot be kept.
    // True when nothing was found.
    bool VerifyHeader(TVerifyLog& log, bool verifyOnly);
    static bool IsValidPageNumber(int32_t page, int32_t nextPageNo);

    // ---- Descriptors ----
    void SetPrimaryIndexDesc(const TIndexDescriptor& desc);
    void AddIndexDesc(const TIndexDescriptor& desc);
    void ReplaceIndexDesc(uint8_t index, const TIndexDescriptor& desc);
    void RenameIndexDesc(uint8_t index, const TIndexDescriptor& desc);
    void RemoveIndexDesc(uint8_t index, bool remove);
    void DropTemporaryIndexes();
    static void ClearIndexDesc(TIndexDescriptor& desc);
    TIndexDescriptor GetIndexDesc(uint8_t index) const;
    // The descriptor itself, valid until the header changes (for callers that only compare it).
    const TIndexDescriptor& IndexDescRef(uint8_t index) const { return Desc(index); }
    std::array<uint16_t, MaxIndexFields> GetIndexFields(uint8_t index) const;
    bool IndexNameExists(const std::string& name) const;
    void SetInternalPrimaryIndex(bool flag);

    // ---- Pages ----
    TPage* AllocatePage(TIndexCursor& cursor);
    void FreePage(TIndexCursor& cursor, TPage& page);
    // False with no page when another process changed the table (the caller starts again).
    bool GetPage(TIndexCursor& cursor, int32_t pageNo, bool newPage, TPage*& page);
    void ReleasePage(TPage* page);
    // A page of the index, pinned, without asking about other processes' changes: for the tree
    // work of a writer, which holds the write lock.
    TPage* FetchPage(uint8_t index, int32_t pageNo);
    // As FetchPage, for the way down of an insert: a compressed leaf comes compact when it is
    // held back or cached so, or read from the file (TPage::InsertCompact), any other page
    // decoded. A leaf the insert cannot change compact goes through ExpandPage.
    TPage* FetchPageForInsert(uint8_t index, int32_t pageNo);
    // As FetchPage, for a page that only takes a new link to a neighbour: a leaf held compact in
    // an image packed here (TPage::TakesLinksCompact) stays compact; any other page is decoded.
    TPage* FetchPageForLink(uint8_t index, int32_t pageNo);
    // As FetchPageForInsert, for a leaf to be searched and changed in place (TPage::FindCompact,
    // TPage::ReplaceCompact): a compressed leaf read from the file is kept whole as stored.
    TPage* FetchPageForLookup(uint8_t index, int32_t pageNo);
    // Decodes a fetched compact page, or counts again the memory of one changed compact.
    void ExpandPage(TPage* page);
    void RecountPage(TPage* page);
    bool GetRootPage(TIndexCursor& cursor, TPage*& page, bool& changed);
    bool GetDataRootPage(TIndexCursor& cursor, TPage*& page, bool& changed);
    bool FlushPages(bool temporary);
    void DropPages(bool temporary);
    // Whether a cached page of any index is pinned (in use by an operation under way).
    bool HasPinnedPages() const;
    // Debug and sanitizer builds: the header and every clean cached page of the main file are what
    // the file holds. Asked where a shared table's writer begins to trust its caches (the headers
    // just found unchanged or read again, every other writer kept out): a page another process's
    // commit changed and the cache still holds from before would be taken for the file's.
    void CheckCacheIsStored();
    void TrimCache();
    std::unique_ptr<TPage> TakePageObject() { return PagePool.Take(); }
    void ReturnPageObject(std::unique_ptr<TPage>& page) { PagePool.Give(page); }

    // ---- Table-wide locks between processes ----
    // With behindReaders (the header byte held, so that only readers' slots can be in the way) the
    // wait is shown through the readers' wait hook, which then decides its end (LockWaits.h).
    bool LockForWrite(bool behindReaders = false);
    bool UnlockForWrite();
    // A shared slot, tried up to attempts times (a pause between tries).
    bool LockForRead(uint16_t& slot, int attempts = LockAttempts);
    bool UnlockForRead(uint16_t slot);
    static constexpr int64_t WriteLockOffset = 0xFFFEFFFFLL;
    static constexpr int64_t WriteLockLength = 65536;
    static constexpr int64_t ReadLockBase = 0xFFFFFFFFLL;
    static constexpr int LockAttempts = 32767;
    static constexpr uint32_t LockRetryMs = 3;

    // ---- Accessors ----
    int32_t GetChangeCount() const { return Header.ChangeCount; }
    int32_t GetRecordCount() const { return Header.RecordCount; }
    void SetRecordCount(int32_t count);
    void IncRecordCount(int32_t by = 1);
    void DecRecordCount();
    uint8_t GetIndexCount() const { return Header.IndexCount; }
    void SetIndexCount(uint8_t count);
    bool GetInternalPrimaryIndex() const { return Header.InternalPrimaryIndex != 0; }
    int32_t GetRootPage(uint8_t index) const { return Desc(index).RootPage; }
    void SetRootPage(uint8_t index, int32_t page);
    int32_t GetFreePage(uint8_t index) const { return Desc(index).FreePage; }
    void SetFreePage(uint8_t index, int32_t page);
    int32_t GetDataRootPage(uint8_t index) const { return Desc(index).DataRootPage; }
    void SetDataRootPage(uint8_t index, int32_t page);
    int32_t GetNextPageNo(uint8_t index) const;
    void SetNextPageNo(uint8_t index, int32_t page);
    int32_t GetPageCount() const { return Header.NextPageNo - 1; }
    bool IsTemporaryIndex(uint8_t index) const {
        return index <= MaxSecondaryIndexes && Desc(index).Temporary;
    }
    std::string GetDatabaseName() const { return Owner->GetDatabaseName(); }
    std::string GetTableName() const { return Owner->GetTableName(); }
    [[noreturn]] void RaiseError(TEngineErrorCode code, std::string_view field = {},
                                 std::string_view index = {}) const;

    // Cache state of one index, for the table's statistics and for tests.
    size_t CachedPageCount(uint8_t index) const { return Caches[index].List.size(); }
    // The memory the cached pages of every index hold, and the most they may hold before a page
    // of the index with the most pages is given up for another: the index pages' part of the
    // session's cache budget (the larger of the index and data buffer sizes, shared with the
    // other caches when it is large; TEngineSettings::CacheBudget), and never less than the
    // owner's floor. No index is brought below two pages by it.
    int64_t CachedPageBytes() const { return CachedBytes; }
    int64_t PageMemoryBudget() const;
    int CacheCapacity(uint8_t index) const { return Caches[index].Capacity; }
    bool IsCached(uint8_t index, int32_t pageNo) const;

    // An exclusive table's changed pages that the cache gives up are held back in memory, as they
    // are, instead of being written at once: nobody else reads the file meanwhile. A fetch takes
    // such a page back; every flush of the main file's pages, the close and the copies write them
    // first, so the file's bytes after a flush are the same as when each page was written as it
    // left the cache. A page is made compact as it is held (kept in its stored form,
    // TPage::Compact, a fraction of a decoded page's memory), so that the same memory holds back
    // several times the pages, and fewer are written and read again; a fetch decodes it again,
    // except the insert's fetch of a compressed leaf (FetchPageForInsert), which keeps it compact.
    // Past HeldBackLimit the least recently held quarter is written, in runs of adjacent pages.
    // Nothing is held back while the table holds its transaction lock.
    // DropPages (false) drops them with the cached changes: neither was written.
    // The held-back pages come on top of the page memory budget, as a fixed overhead of an
    // exclusive table (at most HeldBackLimit), whatever the budget's size: counted inside it,
    // a long run of changes would strip the cache of the pages it reads, and a larger budget
    // would hold fewer pages in all than a small one does.
    int64_t CachedPageBudget() const;
    // Whether the cached pages hold more than CachedPageBudget.
    bool OverPageBudget() const;
    size_t HeldBackPageCount() const { return HeldBack.List.size(); }
    int64_t HeldBackBytes() const { return HeldBackMemory; }
    // The part of HeldBackBytes that the pages made compact hold (all but those whose packing
    // failed, or whose entries take no more than their stored form).
    int64_t CompactHeldBackBytes() const { return CompactHeldMemory; }
    static constexpr int64_t MaxHeldBackBytes = 16LL << 20;
    // The most bytes one write of adjacent pages takes (see WritePageRuns).
    static constexpr uint32_t MaxPageRunBytes = 16 << 10;
    // MaxHeldBackBytes, and as much again as the budget gives the cache above the owner's floor:
    // larger buffers hold back more changed pages too.
    int64_t HeldBackLimit() const;
    // The clean inner pages one search for a page to give up passes before it gives up the first.
    static constexpr int MaxInnerPagesPassed = 32;

    // The cached page, read neither from the file nor moved in the recency order; null when
    // the cache does not hold it.
    const TPage* CachedPage(uint8_t index, int32_t pageNo) const;
    TFileHandler* GetTempFile() const { return TempFile.get(); }

    // The table's scrambler over one 4096-byte run; nothing for a table that is not encrypted.
    bool Scrambles() const { return Owner->IsEncrypted(); }
    void Scramble(uint8_t* buffer);
    void Unscramble(uint8_t* buffer);

    TIndexFileOwner* Owner;
    TIndexHeader Header;
    // The page count of the header as this handler last read or wrote it.
    int32_t StoredNextPageNo = 0;

private:
    using TPageMap = TPageTable;
    // A page with its number: it moves between the caches and the held-back pages as it is.
    using TPageNode = TPageMap::node_type;
    struct TPageCache {
        // The cached pages by number; the recency chain orders them.
        TPageMap List;
        TPage* MruHead = nullptr;
        TPage* MruTail = nullptr;
        // Changed, unpinned pages moved off the recency chain by the search for a clean page to
        // give up, newest first, so that the next search does not pass them again. They stay
        // cached; a fetch puts one back at the head of the recency chain, a flush all of them
        // in their places.
        TPage* ParkedHead = nullptr;
        TPage* ParkedTail = nullptr;
        int Capacity = 2;
        // Pages the capacity grew by while every cached page was pinned; given back once the
        // pages are released.
        int Grown = 0;
        // Pages found lately, by the low bits of their numbers: a search finds the upper levels
        // of its tree here without going through the map (whose buckets and nodes lie all over a
        // large cache). Only cached pages stand here; a page leaving the cache leaves its slot.
        static constexpr size_t RecentSlots = 64;
        std::array<TPage*, RecentSlots> Recent{};
        TPage*& RecentSlot(int32_t pageNo) { return Recent[static_cast<uint32_t>(pageNo) % RecentSlots]; }
    };

    const TIndexDescriptor& Desc(uint8_t index) const;
    TIndexDescriptor& Desc(uint8_t index);
    const TEngineSettings* Settings() const;
    int DefaultCacheCapacity() const;
    TFileHandler& FileOf(uint8_t index);
    void CheckAppend(int32_t pageNo) const;
    TPage* FindCached(uint8_t index, int32_t pageNo);
    void MoveToHead(TPageCache& cache, TPage* page);
    void Unlink(TPageCache& cache, TPage* page);
    // Places a page object for pageNo, which is not cached, in the cache of `index` (giving up the
    // least recently used page that is neither dirty nor pinned when the cache is full) and
    // returns it, at the head of the recency chain.
    // A page held back before is placed as given, keeping its entries and its Dirty flag.
    TPage* ObtainPage(uint8_t index, int32_t pageNo, TPageNode given = {});
    // Keeps the node with its page object as a spare while the spares take at most
    // SparePageLimit; otherwise gives the page object to the pool.
    void RecycleNode(TPageNode node);
    int64_t SparePageLimit() const;
    // A spare node with its page object (reset), or a new node with one from the pool.
    TPageNode SpareOrNewNode();
    void DropSparePages();
    // The least recently used page of the cache that is neither dirty nor pinned, a leaf before
    // an inner page while KeepsInnerPages (the inner pages passed over go to the head of the
    // chain); the changed, unpinned pages it passes are parked.
    TPage* FindVictim(TPageCache& cache);
    // The least recently used page of the cache that is not pinned, dirty or not.
    TPage* FindUnpinned(TPageCache& cache);
    // Moves a changed, unpinned page from the recency chain to the parked chain, in recency order.
    void Park(TPageCache& cache, TPage* page);
    // Puts the parked pages of every cache back on their recency chains, in recency order.
    void UnparkAll();
    // After the capacity grew, gives up unpinned pages (clean ones, or changed ones an exclusive
    // table holds back) until the cache is within its own size again, or none is left to give.
    void GiveBackGrowth(uint8_t index);
    // The memory a cached page takes: its object, its decoded entries and its table entry.
    static uint32_t CachedPageMemory(const TPage& page);
    // Counts what the page holds now in CachedBytes.
    void CountPageBytes(TPage* page);
    void UncountPageBytes(TPage* page);
    // Whether clean inner pages are passed over while a clean leaf can be given up instead.
    bool KeepsInnerPages() const;
    // While the cached pages hold more than the budget, gives up the least recently used clean
    // page of the index (holding more than two) whose least recently used page is the oldest;
    // stops when there is none.
    void KeepWithinBudget();
    void ReadPage(uint8_t index, int32_t pageNo, bool newPage, TPage*& page, bool keepCompact = false,
                  bool whole = false);
    // Which compact pages a fetch leaves compact: none, every compressed leaf (read from the file
    // so too), or the leaves whose images were packed here.
    enum class TKeepCompact : uint8_t { None, Leaves, WholeLeaves, PackedLeaves };
    // GetPage for the pages of `index`; a miss asks `asking` (when there is one) whether another
    // process changed the table first.
    bool GetPageOf(uint8_t index, int32_t pageNo, bool newPage, TIndexCursor* asking, TPage*& page,
                   TKeepCompact keep = TKeepCompact::None);
    // Takes the page out of the cache of `index` (its entry, its bytes, its recency link and its
    // place among the write candidates) and hands over the object.
    TPageNode TakeFromList(uint8_t index, TPage* page);
    void RemoveFromList(uint8_t index, TPage* page);
    void DropIndexPages(uint8_t index);
    // Whether the main file's changed pages may be held back rather than written now.
    bool HoldsBackWrites() const;
    // Moves a dirty, unpinned page of a main-file index from the cache into HeldBack, writing
    // the oldest held pages when they grow past their limit.
    void HoldBack(uint8_t index, TPage* page);
    // The held-back page of that number, taken out of HeldBack; null when there is none.
    TPageNode TakeHeldBack(int32_t pageNo);
    // Makes the decoded held-back pages compact, the least recently held first (normally the
    // one page just held); one whose packing fails stays held, decoded.
    void CompactHeldBack();
    // Counts a compact page that stands in HeldBack's map and puts it at the head of the
    // parked chain.
    void HoldCompact(TPage* page);
    // Writes the given held-back pages (all of them when null) in runs of adjacent pages and
    // gives them up; a page whose write failed stays held. True when something was written.
    bool WriteHeldBack(const std::vector<TPage*>* only = nullptr);
    void DropHeldBack();
    // Writes the pages, sorted by number, in runs of adjacent numbers, one write per run; each
    // page's SaveToBuffer fills its slot. written(k) follows the write of the k-th page's run;
    // on a failed write the pages of that run and after it are left dirty.
    template <typename Written>
    void WritePageRuns(TFileHandler& file, const std::vector<TPage*>& pages, Written written);
    // Adds the page to WriteCandidates unless it is listed already.
    void ListCandidate(TPage* page);
    void UnlistCandidate(TPage* page);
    // Drops from WriteCandidates the pages that are neither dirty nor pinned.
    void ForgetCleanCandidates();
    // Debug and sanitizer builds: each write candidate knows its slot, every dirty or pinned cached
    // page is a candidate and stands under its own number, and all stand once on its recency chain.
    void CheckCaches() const;
    void DescriptorCheckFields(const TIndexDescriptor& desc, std::string_view indexName);
    void CreateTempFile();

    std::vector<uint8_t> ReadBuf;
    std::vector<uint8_t> WriteBuf;
    TPageStack PagePool;
    // Nodes kept with their page objects, and the memory those take.
    std::vector<TPageNode> SparePages;
    int64_t SparePageBytes = 0;
    std::array<TPageCache, IndexDescriptorCount> Caches;
    // Every cached page handed out by GetPage since the last flush of its kind, and every page
    // still dirty or pinned after it. Pages are changed only while held, so a dirty page is always
    // listed here and a flush need not look at the rest of the cache.
    std::vector<TPage*> WriteCandidates;
    std::vector<TPage*> DuePages;  // scratch list of one flush
    std::unique_ptr<TFileHandler> TempFile;
    int32_t TempNextPageNo = 1;
    int64_t CachedBytes = 0;
    // The part of CachedBytes that inner pages hold.
    int64_t InnerPageBytes = 0;
    // Counts the moves to the head of a recency chain (TPage::UsedAt).
    uint64_t UseClock = 0;
    // Held-back pages by number; those held lately on their own recency chain, those made compact
    // (held longest) on its parked chain, newest first; the memory they hold, and the compact
    // ones' part. A page whose entries take no more than its stored form is not packed: it stands
    // with the compact ones as it is.
    TPageCache HeldBack;
    int64_t HeldBackMemory = 0;
    int64_t CompactHeldMemory = 0;
};

}  // namespace dbengine
