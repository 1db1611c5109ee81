#pragma once
// One 4096-byte page of the index file held in memory, as a fixed-stride array of entries, and
// the B+-tree operations on it.
//
// Stored page: type (1), entry count (2), previous (4), next (4), used bytes (2), then the entries
// packed from byte 13 (inner: key, child, subtree count unless counts are off; leaf: key and
// record number, compressed per the index's setting; data page: 4083 raw bytes).
//
// In memory every entry takes K + 10 bytes: key (K), value (4: child page or record number),
// subtree count (4; leaves leave it 0), then the shared-prefix byte P and the dropped-zeros byte
// S of a compressed leaf. Positions are 1-based.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dbengine/index/IndexFormat.h"
#include "dbengine/index/PageMemory.h"

namespace dbengine {

class TIndexFile;
class TIndexCursor;
class TRecordsBitmap;

// The bytes behind a page's entry slots. Unlike a vector of bytes it grows without clearing:
// every slot is written whole before it is read, so bytes past the entries stay as they are.
class TPageEntryBytes {
public:
    TPageEntryBytes() = default;
    TPageEntryBytes(const TPageEntryBytes& other) { *this = other; }
    TPageEntryBytes& operator=(const TPageEntryBytes& other);

    uint8_t* data() { return Bytes.get(); }
    const uint8_t* data() const { return Bytes.get(); }
    size_t size() const { return Size; }
    size_t capacity() const { return Capacity; }
    // Size 0; the memory stays for the next entries.
    void clear() { Size = 0; }
    // Size n: the first min(n, size()) bytes are kept, those past them are unspecified. Memory is
    // taken anew only when the capacity is short, then exactly capacity bytes (at least n).
    void Resize(size_t n, size_t capacity);
    // Exactly capacity bytes of memory (at least size()), keeping the bytes.
    void Reallocate(size_t capacity);
    void swap(TPageEntryBytes& other) noexcept {
        Bytes.swap(other.Bytes);
        std::swap(Size, other.Size);
        std::swap(Capacity, other.Capacity);
    }

private:
    TPageBlock Bytes;
    size_t Size = 0;
    size_t Capacity = 0;
};

class TPage {
public:
    explicit TPage(TIndexFile* file = nullptr) : Owner(file) {}
    ~TPage() { ReleaseCompactImage(); }
    TPage(const TPage&) = delete;
    TPage& operator=(const TPage&) = delete;
    // Page objects come and go with the caches, by the thousand: from the pool of small blocks.
    static void* operator new(size_t bytes) { return TakeBlock(TBlockPool::SmallBlocks, bytes); }
    static void operator delete(void* p, size_t bytes) noexcept {
        GiveBlock(TBlockPool::SmallBlocks, static_cast<uint8_t*>(p), bytes);
    }

    void Reset();
    void Assign(const TPage& other);
    // Exchanges what Assign copies, without copying the entries: owner, pins and cache links
    // stay with each object.
    void SwapContents(TPage& other);
    // The settings of the page's index, copied from its descriptor.
    void SetIndexSettings(uint8_t indexNo, uint16_t keySize, bool descending, bool unique, bool noCounts,
                          uint8_t compression);

    // headerOnly takes the 13-byte header and clears the entries (a page about to be reused).
    // A page whose entries cannot be what the header and the index say raises 8965.
    void LoadFromBuffer(const uint8_t* buffer, bool headerOnly);
    void SaveToBuffer(uint8_t* buffer);
    void PackEntries(uint8_t* dest);
    void UnpackEntries(const uint8_t* source);
    void ComputeCompression();

    void SetEntryCount(uint16_t n);
    void SetPrevPage(int32_t page);
    void SetNextPage(int32_t page);
    void SetPageType(uint8_t type);

    int32_t GetValue(int pos) const;
    void SetValue(int pos, int32_t value);
    int32_t GetSubtreeCount(int pos) const;
    void SetSubtreeCount(int pos, int32_t count);
    int32_t TotalCount() const;
    uint8_t* EntryKey(int pos);
    const uint8_t* EntryKey(int pos) const;
    int32_t CountBefore(int pos) const;
    // Entry limit of an uncompressed page; 0 for a compressed leaf (bounded by used bytes).
    int Capacity() const;
    bool IsOverfull() const;
    int InsertEntry(int pos, const uint8_t* key);
    void RemoveEntry(int& pos);
    void SetEntryKey(int pos, const uint8_t* key);
    // A leaf's entry at pos (not the first) given the key, which sorts strictly between its
    // neighbours' on this leaf (a key changed in place), and the value: true when the page still
    // fits then; false, with nothing changed, when the key does not sort there or the page would
    // be over full.
    bool ReplaceLeafKey(TIndexCursor& cursor, int pos, const uint8_t* key, int32_t value);

    void Pin() { ++PinCount; }
    void Unpin() {
        if (PinCount > 0) --PinCount;
    }
    void ClearPins() { PinCount = 0; }

    bool IsLeaf() const { return PageType == ptLeaf || PageType == ptLeafRoot; }
    bool IsInner() const { return PageType == ptInnerRoot || PageType == ptInner; }
    bool IsRoot() const { return PageType == ptInnerRoot || PageType == ptLeafRoot; }
    bool IsCompressedLeaf() const { return IsLeaf() && Compression != icNone; }
    bool HasCounts() const { return IndexNo != SysTextIndex && !NoCounts; }
    uint32_t SlotSize() const { return KeySize + 10u; }
    // Bytes of one stored entry of an uncompressed page of this kind.
    uint32_t StoredEntrySize() const;
    // The raw bytes of a data page (4083 used, zero-filled on first use).
    uint8_t* Data();

    // A changed page kept aside in the form the file is to get (the index file's held-back
    // pages): Compact packs the entries into a stored image, as SaveToBuffer writes it before
    // scrambling, kept with its runs of zeros left out (ZeroRuns.h), and gives their memory up
    // when the image takes less (an image kept whole is packed); the page stays dirty.
    // SaveToBuffer then writes that image, and Expand decodes it again (keeping Dirty, IsFree and
    // LastInsertPos). Nothing else may read the entries of a compact page. Compact tells whether
    // the page is compact now.
    bool Compact();
    void Expand();
    bool IsCompact() const { return CompactImage != nullptr; }
    // A compact page whose image was packed here from entries (Compact, InsertCompact) rather
    // than kept as it was read: its bytes are those the decoded page would be written with, so it
    // takes new links to its neighbours (SetPrevPage, SetNextPage) as it is.
    bool TakesLinksCompact() const { return CompactImage != nullptr && CompactPacked; }

    // A compressed leaf read from the file (buffer as LoadFromBuffer takes it) kept compact, as
    // its stored image, for InsertCompact: false, with the page as it was, for any other page.
    // whole keeps the image as it is, without leaving its runs of zeros out: quicker to take and
    // to search, in more memory, for a leaf about to be looked at and changed (Compact packs it).
    bool LoadCompact(const uint8_t* buffer, bool whole = false);
    enum class TCompactInsert : uint8_t {
        Inserted,  // at pos (1-based): the leaf stays compact, changed, and holds its entries
        Equal,     // an entry with an equal key is there; nothing changed
        Decode,    // nothing changed: the insert needs the decoded page (a new first entry, a
                   // split, an image not exactly as this engine would write it)
    };
    // Inserts the key with its record number into a compact compressed leaf without decoding
    // it into entry slots: one pass over its stored entries finds the place, and the new entry
    // and the one after it are written as the decoded page's insert and packing would write them.
    TCompactInsert InsertCompact(TIndexCursor& cursor, const uint8_t* key, int32_t value, int& pos);
    enum class TCompactFind : uint8_t {
        Found,   // at pos (1-based), with its value
        Absent,  // no entry with an equal key
        Decode,  // the stored entries do not decode: the decoded page tells how
    };
    // FindExact on a compact compressed leaf, by one pass over its stored entries without
    // decoding them into entry slots; the page does not change.
    TCompactFind FindCompact(TIndexCursor& cursor, const uint8_t* key, int& pos, int32_t& value);
    enum class TCompactReplace : uint8_t {
        Replaced,  // at pos: the leaf stays compact, changed
        Absent,    // no entry with a key equal to the old one; nothing changed
        Refused,   // as ReplaceLeafKey refuses it: the key does not sort in the old one's place
        Decode,    // nothing changed: the replace needs the decoded page (a page that would be
                   // over full, stored entries that do not decode)
    };
    // FindExact of oldKey and ReplaceLeafKey at its place on a compact compressed leaf, in one
    // pass over its stored entries: the entry and the one after it are written as the decoded
    // page's replace and packing would write them, the others stay as they are stored.
    TCompactReplace ReplaceCompact(TIndexCursor& cursor, const uint8_t* oldKey, const uint8_t* key,
                                   int32_t value, int& pos);

    // B-tree operations along the cursor's path.
    void InsertKey(TIndexCursor& cursor, const uint8_t* key, int32_t subtreeCount, int32_t value);
    // Keys that go after every entry of a leaf without compression, count of them (key k at
    // keys + k * stride, its value firstValue + k), appended as InsertKey of each at the end
    // leaves the page, none splitting it: count is at most Capacity() - EntryCount, and the
    // leaf holds an entry already.
    void AppendLeafEntries(const uint8_t* keys, size_t stride, int32_t firstValue, int count);
    void DeleteKey(TIndexCursor& cursor);
    void UpdateParentKey(TIndexCursor& cursor, const uint8_t* key);
    // Moves the last n div 2 of the n entries to newPage (the page keeps n - n div 2), or, when
    // kept is given (from n - n div 2 to n - 1), all but the first kept (see InsertKey for when a
    // split is one). Compressed leaves then even out the bytes of both sides. Returns the
    // entries the page keeps.
    int Split(TPage& newPage, int kept = 0);
    void BorrowFromLeft(TPage& previous);
    void BorrowFromRight(TPage& next);
    void MergeIntoLeft(TPage& previous);
    void MergeIntoRight(TPage& next);

    // Searches (Compare = the cursor's key order of entry key against the search key).
    int FindInsertPos(TIndexCursor& cursor, const uint8_t* key);
    // As FindInsertPos (an equal entry's position when there is one), telling whether there is.
    int FindInsertPos(TIndexCursor& cursor, const uint8_t* key, bool& equal);
    bool FindExact(TIndexCursor& cursor, const uint8_t* key, int& pos);
    int FindDeletePos(TIndexCursor& cursor, const uint8_t* key);
    bool FindNearest(TIndexCursor& cursor, const uint8_t* key, bool after, int& pos, int32_t& count);
    int FindFirstGE(TIndexCursor& cursor, const uint8_t* key, int32_t& count);
    int FindLastLE(TIndexCursor& cursor, const uint8_t* key, int32_t& count);
    int FirstPos(int32_t& count);
    int LastPos(int32_t& count);
    bool ScanForKey(TIndexCursor& cursor, const uint8_t* key, const uint8_t* endKey, bool exact, int& pos,
                    int32_t& count);
    int CountConsecutive(int limit, bool forward, int pos) const;
    // Leaf walks over entries whose record number is not in the bitmap, counting each step;
    // false when the page's end (start) is reached, or an entry past limitKey is met.
    bool SkipUnmarkedForward(const TRecordsBitmap& bitmap, int& pos, int32_t& count) const;
    bool SkipUnmarkedBackward(const TRecordsBitmap& bitmap, int& pos, int32_t& count) const;
    bool SkipUnmarkedForwardTo(TIndexCursor& cursor, const TRecordsBitmap& bitmap, const uint8_t* limitKey,
                               int& pos, int32_t& count) const;
    bool SkipUnmarkedBackwardTo(TIndexCursor& cursor, const TRecordsBitmap& bitmap, const uint8_t* limitKey,
                                int& pos, int32_t& count) const;
    // Marks the record numbers of the entries from pos on while they are not past key; true when
    // the page's last entry was reached (the range may go on in the next page).
    bool MarkRangeInBitmap(TIndexCursor& cursor, const uint8_t* key, TRecordsBitmap& bitmap, int pos) const;

    TIndexFile* Owner;
    bool Dirty = false;
    uint16_t PinCount = 0;
    int32_t PageNo = 0;
    uint16_t UsedBytes = 0;
    uint16_t EntryCount = 0;
    uint16_t KeySize = 0;
    uint8_t IndexNo = 0;
    bool Descending = false;
    bool Unique = false;
    bool NoCounts = false;
    uint8_t Compression = 0;
    uint8_t StoredHeader[PageHeaderSize] = {};
    int32_t PrevPage = 0;
    int32_t NextPage = 0;
    uint8_t PageType = 0;
    bool IsFree = false;
    // Where the last insert into the page since it was read or made put its key (moved along
    // with that key by the removal of an entry before it); 0 when none did. An insert at the
    // next position continues a run of ascending keys. A hint only, right or wrong.
    uint16_t LastInsertPos = 0;
    // The page's last search found every entry smaller than its key (keys arriving in ascending
    // order): the next one looks at the last entry first. A hint only, right or wrong.
    bool SearchedPastEnd = false;
    // Links of the cache's recency chain (head = most recently used), or of its chain of parked
    // pages when Parked: changed, unpinned pages the search for a page to give up has passed over.
    TPage* MruPrev = nullptr;
    TPage* MruNext = nullptr;
    // When the page last went to the head of its recency chain; orders the two chains as one.
    uint64_t UsedAt = 0;
    bool Parked = false;
    // Position in the index file's list of pages that may need writing; -1 when not listed.
    int32_t CandidateSlot = -1;
    // The memory this page object holds, as the cache last counted it (0 while not cached).
    uint32_t CountedBytes = 0;
    // Whether the cache last counted it as an inner page (false while not cached).
    bool CountedInner = false;
    // Found in the cache again since it was read or last passed over by the search for a page to
    // give up (false while not cached).
    bool Reused = false;
    // The memory the page object holds now: never counted below one stored page (a compact
    // page holds its image and no entries).
    uint32_t MemoryBytes() const {
        if (IsCompact()) return static_cast<uint32_t>(sizeof(TPage) + CompactBlockBytes(CompactSize));
        return static_cast<uint32_t>(sizeof(TPage) + std::max<size_t>(Entries.capacity(), IndexPageSize));
    }

private:
    friend class TPageTestAccess;
    // The stored page before scrambling (SaveToBuffer without it), and the page read from one.
    void FillStored(uint8_t* page);
    void LoadStored(const uint8_t* page, bool headerOnly);
    // A compressed-leaf entry in its stored form, after prev (none for a page's first entry),
    // as PackEntries writes it once its compression bytes are computed; returns its size.
    uint32_t EncodeLeafEntry(const uint8_t* prev, const uint8_t* key, int32_t value, uint8_t* out) const;
    // The memory a compact image of that many bytes takes.
    static size_t CompactBlockBytes(size_t bytes);
    void ReleaseCompactImage() noexcept;
    // Makes the compact image those packed bytes, in the block it has when that is of the same
    // size.
    void SetCompactImage(const uint8_t* packed, size_t size);
    // The stored image of a compact page, whole (IndexPageSize bytes, not scrambled).
    void UnpackCompactImage(uint8_t* page) const;
    uint8_t* Slot(int pos) { return Entries.data() + static_cast<size_t>(pos - 1) * SlotSize(); }
    const uint8_t* Slot(int pos) const { return Entries.data() + static_cast<size_t>(pos - 1) * SlotSize(); }
    // Room for count entries: the slots of the first min(count, previous) entries are kept, the
    // others are for the caller to write whole (debug and sanitizer builds fill every byte past
    // the kept entries with a marker byte, so that a read of one shows). previous, when
    // known, is the count the slots held before; -1 keeps every byte the array holds. The array
    // takes whole steps, at least doubles when it grows, and gives up its memory when it holds
    // twice what the entries need.
    void ResizeEntries(uint16_t count, int previous = -1);
    int BinarySearch(TIndexCursor& cursor, const uint8_t* key, bool& equal);
    // Rewrites both pages from one run of entries: `this` first keeps firstCount of them.
    void Redistribute(TPage& left, TPage& right, size_t leftCount);
    // Debug and sanitizer builds: the slots hold the entry count's entries in whole steps and
    // nothing has been written past them (the marker is whole); with a neighbour, the two pages
    // link each other.
    void CheckEntries() const;
    void CheckLinkedTo(const TPage& next) const;
    // Debug and sanitizer builds: known compression bytes and used bytes are what a full
    // recomputation gives.
    void CheckCompression() const;
    uint32_t StoredLeafEntrySize(int pos) const;
    // The stored size of a compressed-leaf entry with that shared prefix and dropped zeros.
    uint32_t CompressedEntrySize(uint32_t p, uint32_t s) const;
    // The shared-prefix (p) and dropped-zeros (s) bytes of one compressed-leaf entry, after its
    // predecessor on the page or, when not afterPrevious, as the first entry of a page.
    void EntryCompression(int pos, bool afterPrevious, uint32_t& p, uint32_t& s) const;
    // How many entries a full compressed leaf keeps when it splits, starting from kept: moved
    // one at a time towards the side with room until both sides' stored bytes fit.
    int CompressedSplitPoint(int kept);
    // Sets the shared-prefix and dropped-zeros bytes of one compressed-leaf entry from its
    // predecessor and returns its stored size.
    uint32_t CompressEntry(int pos);
    // As CompressEntry, for an entry just decoded with the stored shared-prefix (p) and
    // dropped-zeros (s) bytes: those are checked rather than measured again.
    uint32_t DecodedEntryCompression(int pos, uint32_t p, uint32_t s);
    void RecompressAround(int pos, bool inserted, uint32_t removedBytes);

    // Entry slots; sized for the entries it holds (whole 4096-byte steps), never a fixed buffer.
    TPageEntryBytes Entries;
    // The stored image of a compact page, not scrambled, packed without its runs of zeros
    // (CompactSize bytes, PackZeroRuns) in a block of the page images' pool: pages are half to
    // three quarters full and their fixed-width keys mostly zeros, and whole stored pages would
    // keep that many fewer. A leaf read for a lookup keeps it whole (CompactRaw, IndexPageSize
    // bytes), searched and changed in its place, until Compact packs it.
    uint8_t* CompactImage = nullptr;
    uint16_t CompactSize = 0;
    bool CompactPacked = false;
    bool CompactRaw = false;
    // True while UsedBytes and every entry's compression bytes match the entries, so that an
    // insert or delete can update them around the changed entry alone.
    bool CompressionKnown = false;
};

// Spare page objects of one index file, at most four.
class TPageStack {
public:
    explicit TPageStack(TIndexFile* file = nullptr) : Owner(file) {}
    std::unique_ptr<TPage> Take();
    void Give(std::unique_ptr<TPage>& page);
    void Clear() { Pages.clear(); }
    size_t Count() const { return Pages.size(); }

    static constexpr size_t MaxPooled = 4;

private:
    TIndexFile* Owner;
    std::vector<std::unique_ptr<TPage>> Pages;
};

}  // namespace dbengine
