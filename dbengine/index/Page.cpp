#include "dbengine/index/Page.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/index/IndexCursor.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/index/ZeroRuns.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"
#include "dbengine/util/Invariant.h"
#include "dbengine/util/RecordsBitmap.h"

namespace dbengine {

namespace {

constexpr size_t EntryArrayStep = 4096;
// Debug and sanitizer builds: what the bytes past a page's entries hold.
constexpr uint8_t PastEntriesMarker = 0xA5;

// Counts read from a damaged page can be anything: sums wrap instead of overflowing.
int32_t AddWrapping(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The first of n bytes in which a and b differ; n when they do not.
inline size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Word-at-a-time forms of SharedPrefixLength and TrailingZeroCount for keys inside the entry
// array, where all count bytes may be read (keys run to a few hundred bytes, mostly zero padding).
// Same results: at most count and at most 254.
size_t KeyPrefixLength(const uint8_t* a, const uint8_t* b, size_t count) {
    return FirstDifference(a, b, std::min<size_t>(count, 254));
}

// Zero bytes going backwards from *last (included).
size_t KeyTrailingZeros(const uint8_t* last, size_t count) {
    size_t limit = std::min<size_t>(count, 254);
    size_t n = 0;
    // Keys end in long runs of padding: 32 bytes at a time first.
    for (; n + 32 <= limit; n += 32) {
        uint64_t w[4];
        std::memcpy(w, last - n - 31, 32);
        if ((w[0] | w[1] | w[2] | w[3]) != 0) break;
    }
    for (; n + 8 <= limit; n += 8) {
        uint64_t x;
        std::memcpy(&x, last - n - 7, 8);
        if (x != 0) break;
    }
    while (n < limit && *(last - n) == 0) ++n;
    return n;
}

[[noreturn]] void RaiseCorrupt(const TPage& page) {
    if (page.Owner != nullptr) page.Owner->RaiseError(DBE_INDEXCORRUPT);
    RaiseEngineError(DBE_INDEXCORRUPT, {}, {}, {}, {});
}

// Releases a fetched page on every path.
class TPageHold {
public:
    TPageHold(TIndexFile* file, TPage* page) : File(file), Page(page) {}
    ~TPageHold() {
        if (Page != nullptr) File->ReleasePage(Page);
    }
    TPageHold(const TPageHold&) = delete;
    TPageHold& operator=(const TPageHold&) = delete;
    TPage* operator->() const { return Page; }
    TPage& operator*() const { return *Page; }
    TPage* get() const { return Page; }

private:
    TIndexFile* File;
    TPage* Page;
};

using TLevelScope = TIndexCursor::TLevelScope;

}  // namespace

// ---- Entry bytes ----

TPageEntryBytes& TPageEntryBytes::operator=(const TPageEntryBytes& other) {
    if (this == &other) return *this;
    if (Capacity < other.Size) {
        Bytes = TPageBlock(other.Size);
        Capacity = other.Size;
    }
    if (other.Size > 0) std::memcpy(Bytes.get(), other.Bytes.get(), other.Size);
    Size = other.Size;
    return *this;
}

void TPageEntryBytes::Resize(size_t n, size_t capacity) {
    if (n > Capacity) Reallocate(std::max(n, capacity));
    Size = n;
}

void TPageEntryBytes::Reallocate(size_t capacity) {
    capacity = std::max(capacity, Size);
    if (capacity == Capacity) return;
    TPageBlock bytes(capacity);
    if (Size > 0) std::memcpy(bytes.get(), Bytes.get(), Size);
    Bytes.swap(bytes);
    Capacity = capacity;
}

// ---- State ----

void TPage::Reset() {
    ReleaseCompactImage();
    Entries.clear();
    PageType = ptInnerRoot;
    UsedBytes = 0;
    EntryCount = 0;
    PrevPage = 0;
    NextPage = 0;
    IsFree = false;
    Dirty = false;
    CompressionKnown = false;
    LastInsertPos = 0;
    SearchedPastEnd = false;
    std::memset(StoredHeader, 0, sizeof StoredHeader);
}

void TPage::Assign(const TPage& other) {
    ENGINE_INVARIANT(!IsCompact() && !other.IsCompact(), "a compact page's entries are not read");
    PageNo = other.PageNo;
    PageType = other.PageType;
    UsedBytes = other.UsedBytes;
    EntryCount = other.EntryCount;
    PrevPage = other.PrevPage;
    NextPage = other.NextPage;
    IsFree = other.IsFree;
    IndexNo = other.IndexNo;
    KeySize = other.KeySize;
    Descending = other.Descending;
    Unique = other.Unique;
    NoCounts = other.NoCounts;
    Compression = other.Compression;
    std::memcpy(StoredHeader, other.StoredHeader, sizeof StoredHeader);
    Entries = other.Entries;
    Dirty = other.Dirty;
    CompressionKnown = other.CompressionKnown;
    LastInsertPos = other.LastInsertPos;
}

void TPage::SwapContents(TPage& other) {
    ENGINE_INVARIANT(!IsCompact() && !other.IsCompact(), "a compact page's entries are not read");
    std::swap(PageNo, other.PageNo);
    std::swap(PageType, other.PageType);
    std::swap(UsedBytes, other.UsedBytes);
    std::swap(EntryCount, other.EntryCount);
    std::swap(PrevPage, other.PrevPage);
    std::swap(NextPage, other.NextPage);
    std::swap(IsFree, other.IsFree);
    std::swap(IndexNo, other.IndexNo);
    std::swap(KeySize, other.KeySize);
    std::swap(Descending, other.Descending);
    std::swap(Unique, other.Unique);
    std::swap(NoCounts, other.NoCounts);
    std::swap(Compression, other.Compression);
    std::swap(StoredHeader, other.StoredHeader);
    Entries.swap(other.Entries);
    std::swap(Dirty, other.Dirty);
    std::swap(CompressionKnown, other.CompressionKnown);
    std::swap(LastInsertPos, other.LastInsertPos);
}

void TPage::SetIndexSettings(uint8_t indexNo, uint16_t keySize, bool descending, bool unique, bool noCounts,
                             uint8_t compression) {
    if (keySize != KeySize) Entries.clear();
    if (keySize != KeySize || unique != Unique || compression != Compression) CompressionKnown = false;
    IndexNo = indexNo;
    KeySize = keySize;
    Descending = descending;
    Unique = unique;
    NoCounts = noCounts;
    Compression = compression;
}

void TPage::ResizeEntries(uint16_t count, int previous) {
    if (count == 0) {
        Entries.clear();
        return;
    }
    const size_t slot = SlotSize();
    const size_t used = static_cast<size_t>(count) * slot;
    const size_t had = Entries.size();
    // The bytes that may hold entries now: past them the marker is whole already.
    const size_t written = previous >= 0 ? std::min(had, static_cast<size_t>(previous) * slot) : had;
    const size_t kept = std::min(written, used);
    const size_t wanted = (used + EntryArrayStep - 1) / EntryArrayStep * EntryArrayStep;
    bool replaced = false;
    if (Entries.capacity() >= 2 * wanted) {
        // Half of the memory or more is not needed (a split, a merge, a page object used before
        // for a fuller page): it goes, as the page cache counts what a page holds.
        TPageEntryBytes smaller;
        smaller.Resize(wanted, wanted);
        if (kept > 0) std::memcpy(smaller.data(), Entries.data(), kept);
        Entries.swap(smaller);
        replaced = true;
    } else if (had < used) {
        // A grown array at least doubles.
        const size_t size = std::max(wanted, 2 * had);
        Entries.Resize(size, size);
    }
#if ENGINE_INVARIANTS_ON
    // Past the kept entries every byte becomes the marker: those of entries that went and the
    // new ones (the old array's bytes past its entries hold it already).
    if (PageType != ptData) {
        const size_t size = Entries.size();
        const size_t knownFrom = replaced ? size : written, knownTo = replaced ? size : had;
        if (knownFrom > kept)
            std::memset(Entries.data() + kept, PastEntriesMarker, std::min(knownFrom, size) - kept);
        const size_t fresh = std::max(knownTo, kept);
        if (size > fresh) std::memset(Entries.data() + fresh, PastEntriesMarker, size - fresh);
    }
#else
    (void)replaced;
#endif
    CheckEntries();
}

uint8_t* TPage::Data() {
    // Zero-filled on first use.
    const size_t had = Entries.size();
    if (had < IndexPageSize) {
        Entries.Resize(IndexPageSize, std::max<size_t>(IndexPageSize, Entries.capacity()));
        std::memset(Entries.data() + had, 0, IndexPageSize - had);
    }
    return Entries.data();
}

void TPage::CheckEntries() const {
#if ENGINE_INVARIANTS_ON
    size_t used = static_cast<size_t>(EntryCount) * SlotSize();
    ENGINE_INVARIANT(Entries.size() >= used && Entries.size() % EntryArrayStep == 0,
                     "a page's slots hold its entry count's entries in whole steps");
    if (PageType != ptData)
        // Every byte is the marker when the first is and each equals the next: one library
        // compare instead of a call per byte, since this runs after every change of a page.
        ENGINE_INVARIANT(
            Entries.size() == used || (Entries.data()[used] == PastEntriesMarker &&
                                       std::memcmp(Entries.data() + used, Entries.data() + used + 1,
                                                   Entries.size() - used - 1) == 0),
            "nothing is written past a page's entries");
#endif
}

void TPage::CheckCompression() const {
#if ENGINE_INVARIANTS_ON
    if (!CompressionKnown || !IsCompressedLeaf()) return;
    uint32_t total = 0;
    for (int i = 1; i <= EntryCount; ++i) {
        uint32_t p = 0, s = 0;
        EntryCompression(i, i > 1, p, s);
        const uint8_t* slot = Slot(i);
        ENGINE_INVARIANT(slot[KeySize + 8] == p && slot[KeySize + 9] == s,
                         "a leaf's known compression bytes are those its entries give");
        total += CompressedEntrySize(p, s);
    }
    ENGINE_INVARIANT(UsedBytes == std::min<uint32_t>(total, 0xFFFF), "a leaf's known used bytes add up");
#endif
}

void TPage::CheckLinkedTo([[maybe_unused]] const TPage& next) const {
    ENGINE_INVARIANT(NextPage == next.PageNo && next.PrevPage == PageNo,
                     "neighbouring pages of a level link each other");
    ENGINE_INVARIANT(PageNo != next.PageNo, "a page is not its own neighbour");
}

uint32_t TPage::StoredEntrySize() const {
    if (IsInner()) return KeySize + (HasCounts() ? 8u : 4u);
    return KeySize + 4u;
}

int TPage::Capacity() const {
    if (PageType == ptData || IsCompressedLeaf()) return 0;
    return static_cast<int>(PageDataSize / StoredEntrySize());
}

bool TPage::IsOverfull() const {
    if (IsCompressedLeaf()) return UsedBytes > PageDataSize;
    return EntryCount > Capacity();
}

// ---- Stored form ----

void TPage::LoadFromBuffer(const uint8_t* buffer, bool headerOnly) {
    if (Owner == nullptr || !Owner->Scrambles()) {
        // Nothing to unscramble: decoded from the buffer itself, without a copy.
        LoadStored(buffer, headerOnly);
        return;
    }
    uint8_t page[IndexPageSize];
    std::memcpy(page, buffer, IndexPageSize);
    Owner->Unscramble(page);
    LoadStored(page, headerOnly);
}

void TPage::LoadStored(const uint8_t* page, bool headerOnly) {
    std::memcpy(StoredHeader, page, PageHeaderSize);
    PageType = page[PhType];
    UsedBytes = GetLE16(page + PhUsedBytes);
    PrevPage = GetLE32(page + PhPrevPage);
    NextPage = GetLE32(page + PhNextPage);
    IsFree = false;
    Dirty = false;
    LastInsertPos = 0;
    SearchedPastEnd = false;
    if (headerOnly) {
        EntryCount = 0;
        Entries.clear();
        CompressionKnown = false;
        return;
    }
    if (PageType > ptData) RaiseCorrupt(*this);
    EntryCount = GetLE16(page + PhEntryCount);
    UnpackEntries(page + PageHeaderSize);
    Dirty = false;
}

size_t TPage::CompactBlockBytes(size_t bytes) {
    // Few sizes of block, so that the blocks given up serve the next images whole, and room for
    // the entries inserted into the image in its place.
    const size_t step = BlockPoolStep(TBlockPool::PageImages);
    return (std::max<size_t>(bytes, 1) + step - 1) / step * step;
}

void TPage::SetCompactImage(const uint8_t* packed, size_t size) {
    if (CompactImage == nullptr || CompactBlockBytes(size) != CompactBlockBytes(CompactSize)) {
        uint8_t* image = TakeBlock(TBlockPool::PageImages, CompactBlockBytes(size));
        ReleaseCompactImage();
        CompactImage = image;
    }
    std::memcpy(CompactImage, packed, size);
    CompactSize = static_cast<uint16_t>(size);
    CompactRaw = false;
}

void TPage::UnpackCompactImage(uint8_t* page) const {
    if (CompactRaw)
        std::memcpy(page, CompactImage, IndexPageSize);
    else if (!UnpackZeroRuns(CompactImage, CompactSize, page, IndexPageSize))
        RaiseCorrupt(*this);
    // The links may have changed since the image was packed: the page's own are the ones.
    PutLE32(page + PhPrevPage, PrevPage);
    PutLE32(page + PhNextPage, NextPage);
}

void TPage::ReleaseCompactImage() noexcept {
    if (CompactImage == nullptr) return;
    GiveBlock(TBlockPool::PageImages, CompactImage, CompactBlockBytes(CompactSize));
    CompactImage = nullptr;
    CompactSize = 0;
    CompactPacked = false;
    CompactRaw = false;
}

bool TPage::Compact() {
    if (CompactImage != nullptr && CompactRaw) {
        // An image kept whole as it was read takes the packed form's memory from now on.
        uint8_t packed[MaxZeroRunsPacked(IndexPageSize)];
        const bool packedHere = CompactPacked;
        SetCompactImage(packed, PackZeroRuns(CompactImage, IndexPageSize, packed));
        CompactPacked = packedHere;
    }
    if (CompactImage != nullptr) return true;
    uint8_t page[IndexPageSize];
    FillStored(page);
    uint8_t packed[MaxZeroRunsPacked(IndexPageSize)];
    const size_t size = PackZeroRuns(page, IndexPageSize, packed);
    // Kept decoded when the image would not take less memory than the entries.
    if (CompactBlockBytes(size) >= std::max<size_t>(Entries.capacity(), 1)) return false;
    SetCompactImage(packed, size);
    CompactPacked = true;
    Entries.clear();
    Entries.Reallocate(0);
    return true;
}

void TPage::Expand() {
    if (CompactImage == nullptr) return;
    const bool dirty = Dirty;
    const bool isFree = IsFree;
    // The same entries: a run of inserts goes on from where it was.
    const uint16_t lastInsert = LastInsertPos;
    uint8_t page[IndexPageSize];
    UnpackCompactImage(page);
    // The image stays until its entries are decoded: a failure leaves the page compact.
    try {
        LoadStored(page, false);
    } catch (...) {
        Entries.clear();
        Dirty = dirty;
        IsFree = isFree;
        throw;
    }
    ReleaseCompactImage();
    Dirty = dirty;
    IsFree = isFree;
    LastInsertPos = lastInsert;
}

bool TPage::LoadCompact(const uint8_t* buffer, bool whole) {
    // Nothing to unscramble: taken from the buffer itself, without a copy.
    uint8_t copy[IndexPageSize];
    const uint8_t* page = buffer;
    if (Owner != nullptr && Owner->Scrambles()) {
        std::memcpy(copy, buffer, IndexPageSize);
        Owner->Unscramble(copy);
        page = copy;
    }
    const uint8_t type = page[PhType];
    if ((type != ptLeaf && type != ptLeafRoot) || Compression == icNone || Compression > icFull) return false;
    if (whole) {
        SetCompactImage(page, IndexPageSize);
        CompactRaw = true;
    } else {
        uint8_t packed[MaxZeroRunsPacked(IndexPageSize)];
        SetCompactImage(packed, PackZeroRuns(page, IndexPageSize, packed));
    }
    CompactPacked = false;
    std::memcpy(StoredHeader, page, PageHeaderSize);
    PageType = type;
    EntryCount = GetLE16(page + PhEntryCount);
    UsedBytes = GetLE16(page + PhUsedBytes);
    PrevPage = GetLE32(page + PhPrevPage);
    NextPage = GetLE32(page + PhNextPage);
    IsFree = false;
    Dirty = false;
    CompressionKnown = false;
    Entries.clear();
    return true;
}

namespace {

// A compressed leaf key's compression: p bytes shared with the key before (prev; none for a
// page's first entry), s trailing zeros left out (never from a non-unique key's record number,
// its last four bytes).
inline void LeafKeyCompression(uint8_t compression, bool unique, uint32_t k, const uint8_t* prev,
                               const uint8_t* key, uint32_t& p, uint32_t& s) {
    p = 0;
    s = 0;
    if ((compression == icDupByte || compression == icFull) && prev != nullptr)
        p = static_cast<uint32_t>(KeyPrefixLength(prev, key, k));
    if (compression == icTrailByte) {
        if (unique)
            s = k > 0 ? static_cast<uint32_t>(KeyTrailingZeros(key + k - 1, k)) : 0;
        else
            s = k > 4 ? static_cast<uint32_t>(KeyTrailingZeros(key + k - 5, k - 4)) : 0;
    } else if (compression == icFull) {
        if (unique)
            s = k > p ? static_cast<uint32_t>(KeyTrailingZeros(key + k - 1, k - p)) : 0;
        else if (k - p >= 5)
            s = static_cast<uint32_t>(KeyTrailingZeros(key + k - 5, k - p - 4));
    }
}

// Writes a compressed leaf entry's compression bytes and the stored part of its key (p bytes
// shared with the entry before, s trailing zeros left out; a non-unique key's record number, its
// last four bytes, always kept) and returns where the entry's record number goes.
inline uint8_t* WriteStoredLeafKey(uint8_t compression, bool unique, uint32_t k, uint32_t p, uint32_t s,
                                   const uint8_t* key, uint8_t* out) {
    switch (compression) {
        case icDupByte:
            *out++ = static_cast<uint8_t>(p);
            std::memcpy(out, key + p, k - p);
            return out + (k - p);
        case icTrailByte:
            *out++ = static_cast<uint8_t>(s);
            if (unique) {
                std::memcpy(out, key, k - s);
                return out + (k - s);
            }
            std::memcpy(out, key, k - 4 - s);
            out += k - 4 - s;
            std::memcpy(out, key + k - 4, 4);
            return out + 4;
        default:  // icFull
            *out++ = static_cast<uint8_t>(p);
            *out++ = static_cast<uint8_t>(s);
            if (unique || k - p < 5) {
                std::memcpy(out, key + p, k - s - p);
                return out + (k - s - p);
            }
            std::memcpy(out, key + p, k - 4 - s - p);
            out += k - 4 - s - p;
            std::memcpy(out, key + k - 4, 4);
            return out + 4;
    }
}

// The first of n bytes that is not zero; n when all are.
inline size_t FirstNonZero(const uint8_t* a, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, a + i, 8);
        if (x != 0) break;
    }
    while (i < n && a[i] == 0) ++i;
    return i;
}

// Steps over the compressed leaf entry at `at` of a page's stored entries (the bytes past its
// header; the page's first entry when first): false when its bytes run past the page or cannot be
// a key of the index; otherwise `at` goes past it, with the bytes it shares with the entry before
// (p) and the trailing zeros it drops (s). Inlined: a search steps over every entry of a leaf.
[[gnu::always_inline]] inline bool StepStoredLeafEntry(const uint8_t* source, uint32_t k, bool unique,
                                                       uint8_t compression, bool first, size_t& at,
                                                       uint32_t& p, uint32_t& s) {
    size_t next = at;
    p = 0;
    s = 0;
    if (compression == icDupByte || compression == icFull) {
        if (next + 1 > PageDataSize) return false;
        // The first entry's prefix byte is written but never read.
        p = first ? 0 : source[next];
        ++next;
    }
    if (compression == icTrailByte || compression == icFull) {
        if (next + 1 > PageDataSize) return false;
        s = source[next++];
    }
    if (p > k) return false;
    uint32_t keyBytes = k - p;
    if (compression != icDupByte) {
        const bool suffix = !unique && !(compression == icFull && k - p < 5);
        if (suffix ? (k < 4 || s + 4 > k - p) : s > k - p) return false;
        keyBytes -= s;
    }
    if (next + keyBytes + 4 > PageDataSize) return false;
    at = next + keyBytes + 4;
    return true;
}

// For a compressed leaf entry (at entry, as stored, sharing p bytes with the entry before and
// dropping s zeros) whose key agrees with key on its first p bytes: the first byte in which the
// two keys differ, with the order of the two bytes there (negative when the entry's is smaller);
// k, with order 0, when they are equal. Before zoneEnd, where a non-unique key's record number
// starts, key's bytes past zoneZerosFrom are zeros.
inline uint32_t StoredLeafKeyMismatch(const uint8_t* entry, uint32_t p, uint32_t s, uint32_t k, bool unique,
                                      uint8_t compression, uint32_t zoneEnd, const uint8_t* key,
                                      uint32_t zoneZerosFrom, int& order) {
    const uint8_t* const stored = entry + (compression == icTrailByte ? 1 : 0) +
                                  (compression == icDupByte ? 1 : 0) + (compression == icFull ? 2 : 0);
    // The key's bytes from p to storedEnd are stored, those to zerosEnd dropped zeros, and the
    // rest (a record number) stored after them.
    uint32_t storedEnd = k, zerosEnd = k;
    if (compression != icDupByte) {
        if (unique || (compression == icFull && k - p < 5)) {
            storedEnd = k - s;
        } else {
            storedEnd = k - 4 - s;
            zerosEnd = k - 4;
        }
    }
    uint32_t d = p + static_cast<uint32_t>(FirstDifference(stored, key + p, storedEnd - p));
    if (d < storedEnd) {
        order = stored[d - p] < key[d] ? -1 : 1;
        return d;
    }
    const uint32_t scanEnd =
        zerosEnd <= zoneEnd ? std::min(zerosEnd, std::max(storedEnd, zoneZerosFrom)) : zerosEnd;
    d = storedEnd + static_cast<uint32_t>(FirstNonZero(key + storedEnd, scanEnd - storedEnd));
    if (d < scanEnd) {
        order = -1;
        return d;
    }
    const uint8_t* const tail = stored + (storedEnd - p);
    d = zerosEnd + static_cast<uint32_t>(FirstDifference(tail, key + zerosEnd, k - zerosEnd));
    if (d < k) {
        order = tail[d - zerosEnd] < key[d] ? -1 : 1;
        return d;
    }
    order = 0;
    return k;
}

// Writes the bytes of a compressed leaf entry's key (at entry, as stored; the page's first when
// first) past those it shares with the entry before into out, a whole key's buffer, and returns
// how many it shares, with its value. The entry is known to lie within its page.
uint32_t ExpandStoredLeafEntry(const uint8_t* entry, uint32_t k, bool unique, uint8_t compression, bool first,
                               uint8_t* out, int32_t& value) {
    uint32_t p = 0, s = 0;
    if (compression == icDupByte || compression == icFull) p = *entry++;
    if (first) p = 0;
    if (compression == icTrailByte || compression == icFull) s = *entry++;
    if (compression == icDupByte) {
        std::memcpy(out + p, entry, k - p);
        entry += k - p;
    } else if (unique || (compression == icFull && k - p < 5)) {
        std::memcpy(out + p, entry, k - p - s);
        std::memset(out + k - s, 0, s);
        entry += k - p - s;
    } else {
        std::memcpy(out + p, entry, k - 4 - s - p);
        std::memset(out + k - 4 - s, 0, s);
        entry += k - 4 - s - p;
        std::memcpy(out + k - 4, entry, 4);
        entry += 4;
    }
    value = static_cast<int32_t>(GetLE32(entry));
    return p;
}

// The entries of a compressed leaf's stored image (the bytes past the header), decoded one at a
// time into two key buffers of the caller's, the entry's and the one's before it, rather than into
// a page's slots; or only stepped over where no key after them is wanted. The checks are those of
// the decoded page's reading.
class TStoredLeafEntries {
public:
    TStoredLeafEntries(const uint8_t* source, uint32_t keySize, bool unique, uint8_t compression,
                       uint8_t* buffers)
        : Source(source),
          K(keySize),
          Unique(unique),
          Compression(compression),
          Prefixed(compression == icDupByte || compression == icFull),
          Trailing(compression == icTrailByte || compression == icFull),
          ZoneEnd(unique || keySize < 4 ? keySize : keySize - 4),
          Previous(buffers),
          Current(buffers + keySize) {}

    // Decodes the next entry: false when its bytes run past the page or cannot be a key of the
    // index.
    bool Next() {
        std::swap(Previous, Current);
        std::swap(PreviousZeros, CurrentZeros);
        uint32_t p = 0, s = 0;
        if (!Start(p, s)) return false;
        // The buffer getting this key holds the key two entries back, which agrees with the
        // key before on the bytes that one shared: only the shared bytes past those are copied.
        if (p > Agreed) std::memcpy(Current + Agreed, Previous + Agreed, p - Agreed);
        Agreed = p;
        if (Compression == icDupByte) {
            std::memcpy(Current + p, Source + At, K - p);
            CurrentZeros = ZoneEnd;
            At += K - p;
        } else if (Unique || (Compression == icFull && K - p < 5)) {
            std::memcpy(Current + p, Source + At, K - p - s);
            Clear(K - s, K);
            At += K - p - s;
        } else {
            std::memcpy(Current + p, Source + At, K - 4 - s - p);
            Clear(K - 4 - s, K - 4);
            At += K - 4 - s - p;
            std::memcpy(Current + K - 4, Source + At, 4);
            At += 4;
        }
        EntryValue = static_cast<int32_t>(GetLE32(Source + At));
        At += 4;
        return true;
    }
    // Steps over the next entry, with the same checks as Next; the keys are not known after it.
    bool Skip() {
        uint32_t p = 0, s = 0;
        if (!Start(p, s)) return false;
        At += KeyBytes(p, s) + 4;
        return true;
    }

    const uint8_t* Key() const { return Current; }
    // The key of the entry before (none for the first).
    const uint8_t* PreviousKey() const { return Number > 1 ? Previous : nullptr; }
    int32_t Value() const { return EntryValue; }
    // Where the last entry starts in the source, and its stored size.
    size_t EntryAt() const { return EntryStart; }
    uint32_t EntryBytes() const { return static_cast<uint32_t>(At - EntryStart); }
    // Where the entries read so far end.
    size_t End() const { return At; }
    // The last entry's compression bytes: the prefix byte as stored (the first entry's too), the
    // bytes it shares with the entry before and the zeros it drops.
    uint8_t StoredPrefixByte() const { return StoredPrefix; }
    uint32_t SharedBytes() const { return Shared; }
    uint32_t DroppedZeros() const { return Dropped; }

private:
    // The stored bytes of a key with p bytes shared and s zeros dropped (a non-unique key's
    // record number, kept whole, included).
    uint32_t KeyBytes(uint32_t p, uint32_t s) const { return Compression == icDupByte ? K - p : K - p - s; }
    // Reads the next entry's compression bytes and checks that its bytes lie within the page.
    bool Start(uint32_t& p, uint32_t& s) {
        ++Number;
        EntryStart = At;
        size_t end = At;
        if (!StepStoredLeafEntry(Source, K, Unique, Compression, Number == 1, end, p, s)) return false;
        StoredPrefix = Prefixed ? Source[At] : 0;
        At += (Prefixed ? 1 : 0) + (Trailing ? 1 : 0);
        Shared = p;
        Dropped = s;
        return true;
    }
    // Keys end in long runs of zeros: each buffer knows from where on its bytes before the
    // record ID (of a non-unique key) are zeros already, and only the others are cleared.
    void Clear(uint32_t from, uint32_t to) {
        if (to > ZoneEnd) {
            std::memset(Current + std::max(from, ZoneEnd), 0, to - std::max(from, ZoneEnd));
            to = ZoneEnd;
        }
        if (from < to && from < CurrentZeros)
            std::memset(Current + from, 0, std::min(to, CurrentZeros) - from);
        CurrentZeros = std::min(from, ZoneEnd);
    }

    const uint8_t* Source;
    const uint32_t K;
    const bool Unique;
    const uint8_t Compression;
    const bool Prefixed;
    const bool Trailing;
    const uint32_t ZoneEnd;
    uint8_t* Previous;
    uint8_t* Current;
    uint32_t PreviousZeros = K, CurrentZeros = K;
    // The leading bytes on which the two buffers are known to agree.
    uint32_t Agreed = 0;
    int Number = 0;
    size_t At = 0;
    size_t EntryStart = 0;
    int32_t EntryValue = 0;
    uint8_t StoredPrefix = 0;
    uint32_t Shared = 0, Dropped = 0;
};

// The order of two keys as the cursor's index sorts them.
inline int LeafKeyOrder(TIndexCursor& cursor, bool bytes, bool descending, const uint8_t* a, const uint8_t* b,
                        uint32_t k) {
    if (!bytes) return cursor.CompareKeys(a, b, k);
    const int c = std::memcmp(a, b, k);
    return descending ? -c : c;
}

}  // namespace

uint32_t TPage::EncodeLeafEntry(const uint8_t* prev, const uint8_t* key, int32_t value, uint8_t* out) const {
    const uint32_t k = KeySize;
    uint32_t p = 0, s = 0;
    LeafKeyCompression(Compression, Unique, k, prev, key, p, s);
    uint8_t* const start = out;
    out = WriteStoredLeafKey(Compression, Unique, k, p, s, key, out);
    PutLE32(out, value);
    out += 4;
    return static_cast<uint32_t>(out - start);
}

TPage::TCompactInsert TPage::InsertCompact(TIndexCursor& cursor, const uint8_t* key, int32_t value,
                                           int& pos) {
    pos = 0;
    const uint32_t k = KeySize;
    const int n = EntryCount;
    if (CompactImage == nullptr || !IsCompressedLeaf() || Compression > icFull || n == 0 || n >= 0xFFFF ||
        k == 0 || UsedBytes > PageDataSize)
        return TCompactInsert::Decode;
    uint8_t page[IndexPageSize];
    UnpackCompactImage(page);
    const uint8_t* const source = page + PageHeaderSize;
    // Two key buffers, the entry just decoded and the one before it, and the new entry with the
    // one after it in their stored forms (each at most the key, the value and two bytes).
    thread_local std::vector<uint8_t> keys, encoded;
    keys.resize(2 * static_cast<size_t>(k));
    encoded.resize(2 * (static_cast<size_t>(k) + 6));
    TStoredLeafEntries entries(source, k, Unique, Compression, keys.data());
    bool descending = false;
    const bool bytes = cursor.KeysOrderAsBytes(k, descending);
    const bool prefixed = Compression == icDupByte || Compression == icFull;
    const bool trailing = Compression == icTrailByte || Compression == icFull;
    uint32_t total = 0;
    bool placed = false;
    size_t successorAt = 0;
    uint32_t successorBytes = 0, entryBytes = 0, newSuccessorBytes = 0;
    for (int i = 1; i <= n; ++i) {
        if (!entries.Next()) return TCompactInsert::Decode;
        // The first entry's prefix byte is never read: packing writes 0 there.
        if (prefixed && i == 1 && entries.StoredPrefixByte() != 0) return TCompactInsert::Decode;
        const uint8_t* const current = entries.Key();
        const uint8_t* const previous = entries.PreviousKey();
        const uint32_t p = entries.SharedBytes(), s = entries.DroppedZeros();
        const size_t entryAt = entries.EntryAt();
        const int32_t entryValue = entries.Value();
        // Stored exactly as packing writes it (so that the page, changed here, gets the bytes
        // the decoded page would be written with): the shared prefix and the dropped zeros are
        // as long as they can be, that is, the bytes just past them differ (are not zero).
        if (prefixed && i > 1) {
            const uint32_t limit = std::min<uint32_t>(k, 254);
            if (p > limit || (p < limit && current[p] == previous[p])) return TCompactInsert::Decode;
        }
        if (trailing) {
            uint32_t count = 0;
            if (Compression == icTrailByte)
                count = Unique ? k : (k > 4 ? k - 4 : 0);
            else
                count = Unique ? k - p : (k - p >= 5 ? k - p - 4 : 0);
            const uint32_t limit = std::min<uint32_t>(count, 254);
            const uint8_t* last = current + k - (Unique ? 1 : 5);
            if (s > limit || (s < limit && *(last - s) == 0)) return TCompactInsert::Decode;
        }
        const uint32_t size = entries.EntryBytes();
        total += size;
        if (!placed) {
            int c = bytes ? std::memcmp(current, key, k) : cursor.CompareKeys(current, key, k);
            if (bytes && descending) c = -c;
            if (c == 0) return TCompactInsert::Equal;
            if (c > 0) {
                // The new entry goes before this one, which then follows it.
                placed = true;
                pos = i;
                successorAt = entryAt;
                successorBytes = size;
                entryBytes = EncodeLeafEntry(previous, key, value, encoded.data());
                newSuccessorBytes = EncodeLeafEntry(key, current, entryValue, encoded.data() + entryBytes);
            }
        }
    }
    if (total != UsedBytes) return TCompactInsert::Decode;
    if (!placed) {
        pos = n + 1;
        successorAt = entries.End();
        entryBytes = EncodeLeafEntry(entries.Key(), key, value, encoded.data());
    }
    // A new first entry changes the key its parent holds for the page.
    if (pos == 1) return TCompactInsert::Decode;
    const uint32_t used = total + entryBytes + newSuccessorBytes - successorBytes;
    if (used > PageDataSize) return TCompactInsert::Decode;
    // The new image in the copy: the entries from the successor on move up, and the two
    // entries take their place.
    const size_t restAt = successorAt + successorBytes;
    uint8_t* const stored = page + PageHeaderSize;
    if (total > restAt)
        std::memmove(stored + successorAt + entryBytes + newSuccessorBytes, stored + restAt, total - restAt);
    std::memcpy(stored + successorAt, encoded.data(), entryBytes + newSuccessorBytes);
    PutLE16(page + PhEntryCount, static_cast<uint16_t>(n + 1));
    PutLE16(page + PhUsedBytes, static_cast<uint16_t>(used));
    uint8_t packed[MaxZeroRunsPacked(IndexPageSize)];
    SetCompactImage(packed, PackZeroRuns(page, PageHeaderSize + used, packed));
    // Every entry was found stored as packing writes it, and the bytes past them are zeros now.
    CompactPacked = true;
    EntryCount = static_cast<uint16_t>(n + 1);
    UsedBytes = static_cast<uint16_t>(used);
    Dirty = true;
    LastInsertPos = static_cast<uint16_t>(pos);
    return TCompactInsert::Inserted;
}

TPage::TCompactFind TPage::FindCompact(TIndexCursor& cursor, const uint8_t* key, int& pos, int32_t& value) {
    pos = 0;
    value = 0;
    const uint32_t k = KeySize;
    const int n = EntryCount;
    if (CompactImage == nullptr || !IsCompressedLeaf() || Compression > icFull || k == 0 || n == 0 ||
        static_cast<size_t>(n) * 5 > PageDataSize)
        return TCompactFind::Decode;
    uint8_t copy[IndexPageSize];
    const uint8_t* page = CompactImage;
    if (!CompactRaw) {
        UnpackCompactImage(copy);
        page = copy;
    }
    thread_local std::vector<uint8_t> keys;
    keys.resize(2 * static_cast<size_t>(k));
    TStoredLeafEntries entries(page + PageHeaderSize, k, Unique, Compression, keys.data());
    bool descending = false;
    const bool bytes = cursor.KeysOrderAsBytes(k, descending);
    // The entries past the place are stepped over, not left out: a damaged page shows as the
    // decoded page's reading would show it.
    TCompactFind found = TCompactFind::Absent;
    bool past = false;
    for (int i = 1; i <= n; ++i) {
        if (past) {
            if (!entries.Skip()) return TCompactFind::Decode;
            continue;
        }
        if (!entries.Next()) return TCompactFind::Decode;
        const int c = LeafKeyOrder(cursor, bytes, descending, entries.Key(), key, k);
        if (c < 0) continue;
        past = true;
        if (c == 0) {
            found = TCompactFind::Found;
            pos = i;
            value = entries.Value();
        }
    }
    return found;
}

TPage::TCompactReplace TPage::ReplaceCompact(TIndexCursor& cursor, const uint8_t* oldKey, const uint8_t* key,
                                             int32_t value, int& pos) {
    pos = 0;
    const uint32_t k = KeySize;
    const int n = EntryCount;
    if (CompactImage == nullptr || !IsCompressedLeaf() || Compression > icFull || k == 0 || n == 0 ||
        UsedBytes > PageDataSize || static_cast<size_t>(n) * 5 > PageDataSize)
        return TCompactReplace::Decode;
    // An image kept whole changes in its place; a packed one in a copy, packed again.
    uint8_t copy[IndexPageSize];
    uint8_t* page = CompactImage;
    if (!CompactRaw) {
        UnpackCompactImage(copy);
        page = copy;
    }
    uint8_t* const source = page + PageHeaderSize;
    thread_local std::vector<uint8_t> keys, encoded;
    keys.resize(3 * static_cast<size_t>(k));
    encoded.resize(2 * (static_cast<size_t>(k) + 6));
    TStoredLeafEntries entries(source, k, Unique, Compression, keys.data());
    bool descending = false;
    const bool bytes = cursor.KeysOrderAsBytes(k, descending);
    size_t entryAt = 0;
    uint32_t oldBytes = 0, successorBytes = 0, entryBytes = 0, newSuccessorBytes = 0;
    uint32_t total = 0;
    if (bytes) {
        // Keys in byte order: the entries are stepped over as stored, and only those that may
        // hold the old key are compared, from the bytes they share with the entry before on.
        // An entry sharing more of them than the last one before the old key shares with it
        // sorts before it too. Only the keys next to the old one are rebuilt.
        const uint8_t compression = Compression;
        const bool unique = Unique;
        uint8_t* const previousKey = keys.data();
        uint8_t* const nextKey = keys.data() + k;
        uint8_t* const spareKey = keys.data() + 2 * static_cast<size_t>(k);
        uint16_t starts[PageDataSize / 5 + 1];
        const uint32_t zone = unique || k < 4 ? k : k - 4;
        const uint32_t zoneZerosFrom =
            zone - static_cast<uint32_t>(zone > 0 ? KeyTrailingZeros(oldKey + zone - 1, zone) : 0);
        const bool prefixed = compression == icDupByte || compression == icFull;
        auto sharedAt = [&](int entry) { return prefixed && entry > 1 ? source[starts[entry - 1]] : 0u; };
        uint32_t matched = 0, p = 0, s = 0;
        size_t at = 0;
        int i = 1;
        int found = 0;
        for (; i <= n; ++i) {
            const size_t start = at;
            if (!StepStoredLeafEntry(source, k, unique, compression, i == 1, at, p, s))
                return TCompactReplace::Decode;
            starts[i - 1] = static_cast<uint16_t>(start);
            if (p > matched) continue;
            int order = 0;
            const uint32_t differs = StoredLeafKeyMismatch(source + start, p, s, k, unique, compression, zone,
                                                           oldKey, zoneZerosFrom, order);
            if (descending) order = -order;
            if (order < 0) {
                matched = differs;
                continue;
            }
            if (order > 0) return TCompactReplace::Absent;
            found = i;
            break;
        }
        if (found == 0) return TCompactReplace::Absent;
        pos = found;
        if (found == 1) return TCompactReplace::Refused;
        // The entry before: its bytes past those it shares with the one before it are its own;
        // those it shares with the old key are the old key's; the rest come from the entries
        // before it, going back while one of them shares them.
        int32_t unused = 0;
        uint32_t unknownEnd = ExpandStoredLeafEntry(source + starts[found - 2], k, unique, compression,
                                                    found == 2, previousKey, unused);
        std::memcpy(previousKey, oldKey, std::min(p, unknownEnd));
        for (int e = found - 2; unknownEnd > p && e >= 1; --e) {
            const uint32_t shared = sharedAt(e);
            if (shared >= unknownEnd) continue;
            ExpandStoredLeafEntry(source + starts[e - 1], k, unique, compression, e == 1, spareKey, unused);
            const uint32_t from = std::max(p, shared);
            std::memcpy(previousKey + from, spareKey + from, unknownEnd - from);
            unknownEnd = from;
        }
        if (LeafKeyOrder(cursor, true, descending, previousKey, key, k) >= 0) return TCompactReplace::Refused;
        const int keyOrder = LeafKeyOrder(cursor, true, descending, oldKey, key, k);
        if (keyOrder == 0 || (keyOrder < 0 && found == n)) return TCompactReplace::Refused;
        entryAt = starts[found - 1];
        oldBytes = static_cast<uint32_t>(at - entryAt);
        entryBytes = EncodeLeafEntry(previousKey, key, value, encoded.data());
        if (found < n) {
            const size_t start = at;
            if (!StepStoredLeafEntry(source, k, unique, compression, false, at, p, s))
                return TCompactReplace::Decode;
            int32_t nextValue = 0;
            ExpandStoredLeafEntry(source + start, k, unique, compression, false, nextKey, nextValue);
            std::memcpy(nextKey, oldKey, p);
            if (LeafKeyOrder(cursor, true, descending, key, nextKey, k) >= 0) return TCompactReplace::Refused;
            successorBytes = static_cast<uint32_t>(at - start);
            newSuccessorBytes = EncodeLeafEntry(key, nextKey, nextValue, encoded.data() + entryBytes);
        }
        // The entries after are only checked to lie within the page: they end where the used
        // bytes do.
        for (i = found + 2; i <= n; ++i)
            if (!StepStoredLeafEntry(source, k, unique, compression, false, at, p, s))
                return TCompactReplace::Decode;
        total = static_cast<uint32_t>(at);
    }
    for (int i = 1; !bytes && i <= n; ++i) {
        if (pos != 0 && i > pos + 1) {
            if (!entries.Skip()) return TCompactReplace::Decode;
            total += entries.EntryBytes();
            continue;
        }
        if (!entries.Next()) return TCompactReplace::Decode;
        total += entries.EntryBytes();
        if (pos == 0) {
            const int c = LeafKeyOrder(cursor, bytes, descending, entries.Key(), oldKey, k);
            if (c < 0) continue;
            if (c > 0) return TCompactReplace::Absent;
            pos = i;
            // Not the first entry (its key is the parent's for the page); the key goes in its
            // place only when it sorts after the entry before it and either before the old key,
            // or after it with an entry of this leaf following, as the decoded page's replace.
            if (i == 1 || LeafKeyOrder(cursor, bytes, descending, entries.PreviousKey(), key, k) >= 0)
                return TCompactReplace::Refused;
            const int order = LeafKeyOrder(cursor, bytes, descending, entries.Key(), key, k);
            if (order == 0 || (order < 0 && i == n)) return TCompactReplace::Refused;
            entryAt = entries.EntryAt();
            oldBytes = entries.EntryBytes();
            entryBytes = EncodeLeafEntry(entries.PreviousKey(), key, value, encoded.data());
        } else {
            if (LeafKeyOrder(cursor, bytes, descending, key, entries.Key(), k) >= 0)
                return TCompactReplace::Refused;
            successorBytes = entries.EntryBytes();
            newSuccessorBytes =
                EncodeLeafEntry(key, entries.Key(), entries.Value(), encoded.data() + entryBytes);
        }
    }
    if (pos == 0) return TCompactReplace::Absent;
    if (total != UsedBytes) return TCompactReplace::Decode;
    const uint32_t used = total - oldBytes - successorBytes + entryBytes + newSuccessorBytes;
    // A leaf that would be over full takes the decoded page's way.
    if (used > PageDataSize) return TCompactReplace::Decode;
    // The entries after the two replaced move to their new place, and the two take theirs; the
    // bytes past the entries are zeros, as packing leaves them.
    const size_t restAt = entryAt + oldBytes + successorBytes;
    const size_t newRestAt = entryAt + entryBytes + newSuccessorBytes;
    if (total > restAt) std::memmove(source + newRestAt, source + restAt, total - restAt);
    std::memcpy(source + entryAt, encoded.data(), entryBytes + newSuccessorBytes);
    std::memset(source + used, 0, PageDataSize - used);
    PutLE16(page + PhUsedBytes, static_cast<uint16_t>(used));
    if (!CompactRaw) {
        // An image packed here keeps its entries stored as packing writes them; the two written
        // now are so too.
        const bool packedHere = CompactPacked;
        uint8_t packed[MaxZeroRunsPacked(IndexPageSize)];
        SetCompactImage(packed, PackZeroRuns(page, PageHeaderSize + used, packed));
        CompactPacked = packedHere;
    }
    UsedBytes = static_cast<uint16_t>(used);
    Dirty = true;
    return TCompactReplace::Replaced;
}

void TPage::SaveToBuffer(uint8_t* buffer) {
    if (CompactImage != nullptr) {
        UnpackCompactImage(buffer);
    } else {
        FillStored(buffer);
    }
    if (Owner != nullptr) Owner->Scramble(buffer);
    Dirty = false;
}

void TPage::FillStored(uint8_t* buffer) {
    // PackEntries clears the bytes past the header itself.
    static_assert(PageHeaderSize + PageDataSize == IndexPageSize);
    std::memset(buffer, 0, IsFree ? IndexPageSize : PageHeaderSize);
    buffer[PhType] = PageType;
    PutLE16(buffer + PhEntryCount, IsFree ? 0 : EntryCount);
    PutLE32(buffer + PhPrevPage, PrevPage);
    PutLE32(buffer + PhNextPage, NextPage);
    PutLE16(buffer + PhUsedBytes, UsedBytes);
    if (!IsFree) PackEntries(buffer + PageHeaderSize);
}

uint32_t TPage::StoredLeafEntrySize(int pos) const {
    const uint8_t* slot = Slot(pos);
    return CompressedEntrySize(slot[KeySize + 8], slot[KeySize + 9]);
}

uint32_t TPage::CompressedEntrySize(uint32_t p, uint32_t s) const {
    switch (Compression) {
        case icDupByte:
            return KeySize - p + 5;
        case icTrailByte:
            return KeySize - s + 5;
        case icFull:
            return KeySize - p - s + 6;
        default:
            return KeySize + 4u;
    }
}

void TPage::PackEntries(uint8_t* dest) {
    std::memset(dest, 0, PageDataSize);
    if (PageType == ptData) {
        if (Entries.size() >= PageDataSize) std::memcpy(dest, Entries.data(), PageDataSize);
        return;
    }
    if (EntryCount == 0) return;
    const uint32_t k = KeySize;
    if (!IsCompressedLeaf()) {
        uint32_t size = StoredEntrySize();
        if (static_cast<size_t>(EntryCount) * size > PageDataSize) RaiseCorrupt(*this);
        for (int i = 1; i <= EntryCount; ++i) {
            const uint8_t* slot = Slot(i);
            uint8_t* out = dest + static_cast<size_t>(i - 1) * size;
            std::memcpy(out, slot, k + 4);
            if (IsInner() && HasCounts()) std::memcpy(out + k + 4, slot + k + 4, 4);
        }
        return;
    }
    if (Compression > icFull || UsedBytes > PageDataSize) RaiseCorrupt(*this);
    size_t at = 0;
    for (int i = 1; i <= EntryCount; ++i) {
        const uint8_t* slot = Slot(i);
        const uint8_t* key = slot;
        uint32_t p = slot[k + 8], s = slot[k + 9];
        uint32_t size = StoredLeafEntrySize(i);
        if (at + size > PageDataSize) RaiseCorrupt(*this);
        uint8_t* out = WriteStoredLeafKey(Compression, Unique, k, p, s, key, dest + at);
        std::memcpy(out, slot + k, 4);
        at += size;
    }
}

void TPage::UnpackEntries(const uint8_t* source) {
    if (PageType == ptData) {
        // A data page holds raw bytes, never entries, whatever its count field says.
        EntryCount = 0;
        UsedBytes = 0;
        Entries.Resize(IndexPageSize, IndexPageSize);
        std::memcpy(Entries.data(), source, PageDataSize);
        std::memset(Entries.data() + PageDataSize, 0, IndexPageSize - PageDataSize);
        return;
    }
    uint16_t count = EntryCount;
    if (count == 0) {
        Entries.clear();
        UsedBytes = 0;
        return;
    }
    const uint32_t k = KeySize;
    if (!IsCompressedLeaf()) {
        uint32_t size = StoredEntrySize();
        if (static_cast<size_t>(count) * size > PageDataSize) RaiseCorrupt(*this);
        Entries.clear();
        ResizeEntries(count);
        // Every byte of a slot is written: key and value, the subtree count (zero for a leaf,
        // which stores none) and the two compression bytes (zero).
        const bool counts = IsInner() && HasCounts();
        for (int i = 1; i <= count; ++i) {
            uint8_t* slot = Slot(i);
            const uint8_t* in = source + static_cast<size_t>(i - 1) * size;
            std::memcpy(slot, in, k + 4);
            if (counts)
                std::memcpy(slot + k + 4, in + k + 4, 4);
            else
                std::memset(slot + k + 4, 0, 4);
            slot[k + 8] = 0;
            slot[k + 9] = 0;
        }
        return;
    }
    // Compressed leaf: every stored entry takes at least 5 bytes, which bounds the count before
    // anything is allocated.
    if (Compression > icFull || static_cast<size_t>(count) * 5 > PageDataSize) RaiseCorrupt(*this);
    Entries.clear();
    ResizeEntries(count);
    // Every byte of a slot is written below, the zeros a key's stored form drops included,
    // rather than the whole array cleared first (a decoded leaf is several stored pages long).
    size_t at = 0;
    uint32_t total = 0;
    auto need = [&](size_t n) {
        if (at + n > PageDataSize) RaiseCorrupt(*this);
    };
    for (int i = 1; i <= count; ++i) {
        uint8_t* key = Slot(i);
        uint32_t p = 0, s = 0;
        if (Compression == icDupByte || Compression == icFull) {
            need(1);
            p = source[at++];
            if (i == 1) p = 0;  // the first entry's prefix byte is written but never read
        }
        if (Compression == icTrailByte || Compression == icFull) {
            need(1);
            s = source[at++];
        }
        if (p > k) RaiseCorrupt(*this);
        if (p > 0) std::memcpy(key, Slot(i - 1), p);
        bool suffix = !Unique && !(Compression == icFull && k - p < 5);
        if (Compression == icDupByte) {
            need(k - p);
            std::memcpy(key + p, source + at, k - p);
            at += k - p;
        } else if (!suffix) {
            if (s > k - p) RaiseCorrupt(*this);
            need(k - p - s);
            std::memcpy(key + p, source + at, k - p - s);
            std::memset(key + k - s, 0, s);
            at += k - p - s;
        } else {
            if (k < 4 || s + 4 > k - p) RaiseCorrupt(*this);
            need(k - p - s);
            std::memcpy(key + p, source + at, k - 4 - s - p);
            std::memset(key + k - 4 - s, 0, s);
            at += k - 4 - s - p;
            std::memcpy(key + k - 4, source + at, 4);
            at += 4;
        }
        need(4);
        std::memcpy(key + k, source + at, 4);
        std::memset(key + k + 4, 0, 4);
        at += 4;
        total += DecodedEntryCompression(i, p, s);
    }
    UsedBytes = static_cast<uint16_t>(std::min<uint32_t>(total, 0xFFFF));
    CompressionKnown = true;
    CheckCompression();
}

uint32_t TPage::DecodedEntryCompression(int pos, uint32_t p, uint32_t s) {
    // The bytes ComputeCompression gives the entry. The key's first p bytes are its
    // predecessor's and s zeros end where EntryCompression counts them: when the bytes just
    // past those runs differ (or the runs are as long as counted), p and s are the counts
    // themselves, as in every page written here; otherwise the runs are measured again.
    const uint32_t k = KeySize;
    uint8_t* slot = Slot(pos);
    uint32_t prefix = 0;
    if ((Compression == icDupByte || Compression == icFull) && pos > 1) {
        const uint8_t* previous = Slot(pos - 1);
        uint32_t limit = std::min<uint32_t>(k, 254);
        if (p <= limit && (p == limit || slot[p] != previous[p]))
            prefix = p;
        else
            prefix = static_cast<uint32_t>(KeyPrefixLength(previous, slot, k));
    }
    // Where the counted zeros end (before a non-unique key's record ID), and how many may count.
    uint32_t count = 0;
    if (Compression == icTrailByte)
        count = Unique ? k : (k > 4 ? k - 4 : 0);
    else if (Compression == icFull)
        count = Unique ? k - prefix : (k - prefix >= 5 ? k - prefix - 4 : 0);
    uint32_t zeros = 0;
    if (count > 0) {
        const uint8_t* last = slot + k - (Unique ? 1 : 5);
        uint32_t limit = std::min<uint32_t>(count, 254);
        if (s <= limit && (s == limit || *(last - s) != 0))
            zeros = s;
        else
            zeros = static_cast<uint32_t>(KeyTrailingZeros(last, count));
    }
    slot[k + 8] = static_cast<uint8_t>(prefix);
    slot[k + 9] = static_cast<uint8_t>(zeros);
    return CompressedEntrySize(prefix, zeros);
}

void TPage::ComputeCompression() {
    CompressionKnown = true;
    if (!IsCompressedLeaf() || EntryCount == 0) {
        UsedBytes = 0;
        return;
    }
    uint32_t total = 0;
    for (int i = 1; i <= EntryCount; ++i) total += CompressEntry(i);
    UsedBytes = static_cast<uint16_t>(std::min<uint32_t>(total, 0xFFFF));
}

uint32_t TPage::CompressEntry(int pos) {
    uint32_t p = 0, s = 0;
    EntryCompression(pos, pos > 1, p, s);
    uint8_t* slot = Slot(pos);
    slot[KeySize + 8] = static_cast<uint8_t>(p);
    slot[KeySize + 9] = static_cast<uint8_t>(s);
    return StoredLeafEntrySize(pos);
}

void TPage::EntryCompression(int pos, bool afterPrevious, uint32_t& p, uint32_t& s) const {
    const uint32_t k = KeySize;
    const uint8_t* slot = Slot(pos);
    LeafKeyCompression(Compression, Unique, k, afterPrevious ? Slot(pos - 1) : nullptr, slot, p, s);
}

// An entry's compression depends only on itself and its predecessor: a change at pos touches
// the entry there (if any) and the one after it. removedBytes is the stored size of an entry
// that was taken out at pos.
void TPage::RecompressAround(int pos, bool inserted, uint32_t removedBytes) {
    if (!IsCompressedLeaf() || EntryCount == 0) {
        UsedBytes = 0;
        CompressionKnown = true;
        return;
    }
    int64_t total = UsedBytes;
    total -= removedBytes;
    if (inserted) total += CompressEntry(pos);
    int successor = inserted ? pos + 1 : pos;
    if (successor >= 1 && successor <= EntryCount) {
        total -= StoredLeafEntrySize(successor);
        total += CompressEntry(successor);
    }
    UsedBytes = static_cast<uint16_t>(std::clamp<int64_t>(total, 0, 0xFFFF));
    CompressionKnown = true;
}

// ---- Entries ----

void TPage::SetEntryCount(uint16_t n) {
    if (n == EntryCount) return;
    Dirty = true;
    CompressionKnown = false;
    const uint16_t old = EntryCount;
    EntryCount = n;
    ResizeEntries(n, old);
    // New entries come zeroed.
    if (n > old) std::memset(Slot(old + 1), 0, static_cast<size_t>(n - old) * SlotSize());
}

void TPage::SetPrevPage(int32_t page) {
    if (PrevPage == page) return;
    PrevPage = page;
    Dirty = true;
}

void TPage::SetNextPage(int32_t page) {
    if (NextPage == page) return;
    NextPage = page;
    Dirty = true;
}

void TPage::SetPageType(uint8_t type) {
    if (PageType == type) return;
    PageType = type;
    CompressionKnown = false;
    Dirty = true;
}

int32_t TPage::GetValue(int pos) const {
    if (EntryCount == 0) return 0;
    if (pos < 1 || pos > EntryCount) RaiseCorrupt(*this);
    return GetLE32(Slot(pos) + KeySize);
}

void TPage::SetValue(int pos, int32_t value) {
    if (EntryCount == 0) return;
    if (pos < 1 || pos > EntryCount) RaiseCorrupt(*this);
    PutLE32(Slot(pos) + KeySize, value);
    Dirty = true;
}

int32_t TPage::GetSubtreeCount(int pos) const {
    if (IsLeaf()) return 1;
    if (EntryCount == 0) return 0;
    if (pos < 1 || pos > EntryCount) RaiseCorrupt(*this);
    return GetLE32(Slot(pos) + KeySize + 4);
}

void TPage::SetSubtreeCount(int pos, int32_t count) {
    if (!IsInner() || !HasCounts() || EntryCount == 0) return;
    if (pos < 1 || pos > EntryCount) RaiseCorrupt(*this);
    PutLE32(Slot(pos) + KeySize + 4, count);
    Dirty = true;
}

int32_t TPage::TotalCount() const {
    if (IsLeaf()) return EntryCount;
    int32_t total = 0;
    for (int i = 1; i <= EntryCount; ++i) total = AddWrapping(total, GetSubtreeCount(i));
    return total;
}

uint8_t* TPage::EntryKey(int pos) {
    if (pos < 1 || pos > EntryCount) RaiseCorrupt(*this);
    return Slot(pos);
}

const uint8_t* TPage::EntryKey(int pos) const {
    if (pos < 1 || pos > EntryCount) RaiseCorrupt(*this);
    return Slot(pos);
}

int32_t TPage::CountBefore(int pos) const {
    if (IsLeaf()) return pos - 1;
    int32_t total = 0;
    for (int i = 1; i < pos && i <= EntryCount; ++i) total = AddWrapping(total, GetSubtreeCount(i));
    return total;
}

int TPage::InsertEntry(int pos, const uint8_t* key) {
    if (pos < 0 || pos > EntryCount) RaiseCorrupt(*this);
    Dirty = true;
    CompressionKnown = false;
    uint16_t old = EntryCount;
    EntryCount = static_cast<uint16_t>(old + 1);
    ResizeEntries(EntryCount, old);
    size_t slot = SlotSize();
    std::memmove(Entries.data() + static_cast<size_t>(pos + 1) * slot,
                 Entries.data() + static_cast<size_t>(pos) * slot, static_cast<size_t>(old - pos) * slot);
    std::memset(Slot(pos + 1), 0, slot);
    std::memcpy(Slot(pos + 1), key, KeySize);
    return pos + 1;
}

void TPage::RemoveEntry(int& pos) {
    if (pos < 1 || pos > EntryCount) RaiseCorrupt(*this);
    Dirty = true;
    CompressionKnown = false;
    size_t slot = SlotSize();
    std::memmove(Slot(pos), Slot(pos) + slot, static_cast<size_t>(EntryCount - pos) * slot);
    EntryCount = static_cast<uint16_t>(EntryCount - 1);
    ResizeEntries(EntryCount, EntryCount + 1);
    if (pos <= LastInsertPos) --LastInsertPos;
    if (pos > EntryCount) pos = EntryCount;
}

void TPage::SetEntryKey(int pos, const uint8_t* key) {
    std::memcpy(EntryKey(pos), key, KeySize);
    CompressionKnown = false;
    Dirty = true;
}

bool TPage::ReplaceLeafKey(TIndexCursor& cursor, int pos, const uint8_t* key, int32_t value) {
    if (!IsLeaf() || pos <= 1 || pos > EntryCount) return false;
    // The last entry before the key is the entry before pos, or the one at pos (the key it
    // replaces) with an entry of this leaf after it, and none equals it: its place is pos, and
    // the keys of the leaves around and the parents' keys stay in order as they are.
    bool equal = false;
    const int smaller = BinarySearch(cursor, key, equal);
    if (equal || !(smaller == pos - 1 || (smaller == pos && pos < EntryCount))) return false;
    if (!CompressionKnown) ComputeCompression();
    std::vector<uint8_t> old(EntryKey(pos), EntryKey(pos) + KeySize);
    const uint32_t oldBytes = IsCompressedLeaf() ? StoredLeafEntrySize(pos) : 0;
    std::memcpy(EntryKey(pos), key, KeySize);
    RecompressAround(pos, true, oldBytes);
    if (IsOverfull()) {
        const uint32_t newBytes = IsCompressedLeaf() ? StoredLeafEntrySize(pos) : 0;
        std::memcpy(EntryKey(pos), old.data(), KeySize);
        RecompressAround(pos, true, newBytes);
        return false;
    }
    SetValue(pos, value);
    Dirty = true;
    return true;
}

// ---- Searches ----

int TPage::BinarySearch(TIndexCursor& cursor, const uint8_t* key, bool& equal) {
    if (EntryCount == 0) RaiseCorrupt(*this);
    equal = false;
    int low = 1, high = EntryCount;
    bool descending = false;
    if (cursor.KeysOrderAsBytes(KeySize, descending)) {
        // The common case, without a call per comparison.
        if (SearchedPastEnd) {
            // Keys arriving in order go after the last entry: one comparison finds it.
            const int c = std::memcmp(Slot(EntryCount), key, KeySize);
            if (c != 0 && (c < 0) != descending) return EntryCount;
            SearchedPastEnd = false;
        }
        while (high >= low) {
            int mid = (low + high) / 2;
            int c = std::memcmp(Slot(mid), key, KeySize);
            if (c == 0) {
                equal = true;
                return mid;
            }
            if ((c < 0) != descending)
                low = mid + 1;
            else
                high = mid - 1;
        }
        SearchedPastEnd = high == EntryCount;
        return high;
    }
    while (high >= low) {
        int mid = (low + high) / 2;
        int c = cursor.CompareKeys(Slot(mid), key, KeySize);
        if (c == 0) {
            equal = true;
            return mid;
        }
        if (c < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return high;  // entries smaller than the key
}

int TPage::FindInsertPos(TIndexCursor& cursor, const uint8_t* key) {
    bool equal;
    return BinarySearch(cursor, key, equal);
}

int TPage::FindInsertPos(TIndexCursor& cursor, const uint8_t* key, bool& equal) {
    return BinarySearch(cursor, key, equal);
}

bool TPage::FindExact(TIndexCursor& cursor, const uint8_t* key, int& pos) {
    bool equal;
    pos = std::max(1, BinarySearch(cursor, key, equal));
    return equal && IsLeaf();
}

int TPage::FindDeletePos(TIndexCursor& cursor, const uint8_t* key) {
    int pos;
    FindExact(cursor, key, pos);
    return pos;
}

bool TPage::FindNearest(TIndexCursor& cursor, const uint8_t* key, bool after, int& pos, int32_t& count) {
    bool equal;
    int smaller = BinarySearch(cursor, key, equal);
    if (equal)
        pos = smaller;
    else if (IsLeaf() && after)
        pos = smaller < EntryCount ? smaller + 1 : EntryCount;
    else
        pos = std::max(1, smaller);
    count = AddWrapping(count, CountBefore(pos));
    return equal;
}

int TPage::FindFirstGE(TIndexCursor& cursor, const uint8_t* key, int32_t& count) {
    bool equal;
    int smaller = BinarySearch(cursor, key, equal);
    int pos;
    if (equal)
        pos = smaller;
    else if (IsLeaf())
        pos = smaller < EntryCount ? smaller + 1 : EntryCount;
    else
        pos = std::max(1, smaller);
    count = AddWrapping(count, CountBefore(pos));
    return pos;
}

int TPage::FindLastLE(TIndexCursor& cursor, const uint8_t* key, int32_t& count) {
    bool equal;
    int pos = std::max(1, BinarySearch(cursor, key, equal));
    count = AddWrapping(count, CountBefore(pos));
    return pos;
}

int TPage::FirstPos(int32_t& /*count*/) {
    return 1;
}

int TPage::LastPos(int32_t& count) {
    count = AddWrapping(count, CountBefore(EntryCount));
    return EntryCount;
}

bool TPage::ScanForKey(TIndexCursor& cursor, const uint8_t* key, const uint8_t* endKey, bool exact, int& pos,
                       int32_t& count) {
    if (EntryCount == 0) RaiseCorrupt(*this);
    for (int i = 1; i <= EntryCount; ++i) {
        pos = i;
        bool beyondEnd = endKey != nullptr && cursor.CompareKeys(Slot(i), endKey, KeySize) > 0;
        int c = beyondEnd ? 1 : cursor.CompareKeys(Slot(i), key, KeySize);
        if (c == 0) return IsLeaf();
        if (c > 0) {
            if (IsLeaf() && exact) return false;
            if (i > 1) {
                pos = i - 1;
                count = static_cast<int32_t>(static_cast<uint32_t>(count) -
                                             static_cast<uint32_t>(GetSubtreeCount(i - 1)));
            }
            return false;
        }
        if (i == EntryCount) return false;
        count = AddWrapping(count, GetSubtreeCount(i));
    }
    return false;
}

int TPage::CountConsecutive(int limit, bool forward, int pos) const {
    if (!IsLeaf() || pos < 1 || pos > EntryCount || limit < 1) return 0;
    int n = 1;
    int step = forward ? 1 : -1;
    while (n < limit) {
        int next = pos + step;
        if (next < 1 || next > EntryCount) break;
        if (static_cast<int64_t>(GetValue(next)) != static_cast<int64_t>(GetValue(pos)) + step) break;
        pos = next;
        ++n;
    }
    return n;
}

bool TPage::SkipUnmarkedForward(const TRecordsBitmap& bitmap, int& pos, int32_t& count) const {
    while (pos >= 1 && pos <= EntryCount && !bitmap.Test(GetValue(pos))) {
        ++pos;
        ++count;
    }
    return pos >= 1 && pos <= EntryCount;
}

bool TPage::SkipUnmarkedBackward(const TRecordsBitmap& bitmap, int& pos, int32_t& count) const {
    while (pos >= 1 && pos <= EntryCount && !bitmap.Test(GetValue(pos))) {
        --pos;
        --count;
    }
    return pos >= 1 && pos <= EntryCount;
}

bool TPage::SkipUnmarkedForwardTo(TIndexCursor& cursor, const TRecordsBitmap& bitmap, const uint8_t* limitKey,
                                  int& pos, int32_t& count) const {
    while (pos >= 1 && pos <= EntryCount) {
        if (cursor.CompareKeys(Slot(pos), limitKey, KeySize) > 0) return false;
        if (bitmap.Test(GetValue(pos))) return true;
        ++pos;
        ++count;
    }
    return false;
}

bool TPage::SkipUnmarkedBackwardTo(TIndexCursor& cursor, const TRecordsBitmap& bitmap,
                                   const uint8_t* limitKey, int& pos, int32_t& count) const {
    while (pos >= 1 && pos <= EntryCount) {
        if (cursor.CompareKeys(Slot(pos), limitKey, KeySize) < 0) return false;
        if (bitmap.Test(GetValue(pos))) return true;
        --pos;
        --count;
    }
    return false;
}

bool TPage::MarkRangeInBitmap(TIndexCursor& cursor, const uint8_t* key, TRecordsBitmap& bitmap,
                              int pos) const {
    for (int i = std::max(pos, 1); i <= EntryCount; ++i) {
        if (cursor.CompareKeys(Slot(i), key, KeySize) > 0) return false;
        bitmap.SetBit(GetValue(i));
    }
    return true;
}

// ---- Tree changes ----

void TPage::UpdateParentKey(TIndexCursor& cursor, const uint8_t* key) {
    TLevelScope level(cursor);
    while (cursor.GetParentPage() != 0 && cursor.GetPathPos() <= 1) {
        TPageHold parent(Owner, Owner->FetchPage(IndexNo, cursor.GetParentPage()));
        cursor.PopLevel();
        if (cursor.GetPathPos() == 0) cursor.SetPathPos(1);
        parent->SetEntryKey(cursor.GetPathPos(), key);
    }
}

void TPage::AppendLeafEntries(const uint8_t* keys, size_t stride, int32_t firstValue, int count) {
    if (!IsLeaf() || IsCompressedLeaf() || IsCompact() || EntryCount == 0 || count < 0 ||
        count > Capacity() - EntryCount)
        RaiseCorrupt(*this);
    if (count == 0) return;
    Dirty = true;
    const uint16_t old = EntryCount;
    EntryCount = static_cast<uint16_t>(old + count);
    ResizeEntries(EntryCount, old);
    const size_t slot = SlotSize();
    std::memset(Slot(old + 1), 0, static_cast<size_t>(count) * slot);
    for (int k = 0; k < count; ++k) {
        uint8_t* at = Slot(old + 1 + k);
        std::memcpy(at, keys + static_cast<size_t>(k) * stride, KeySize);
        PutLE32(at + KeySize, static_cast<int32_t>(static_cast<uint32_t>(firstValue) + static_cast<uint32_t>(k)));
    }
    // As the recompression after each insert leaves a leaf without compression.
    UsedBytes = 0;
    CompressionKnown = true;
    LastInsertPos = EntryCount;
    CheckEntries();
}

void TPage::InsertKey(TIndexCursor& cursor, const uint8_t* key, int32_t subtreeCount, int32_t value) {
    bool wasRoot = IsRoot();
    // Compression state from before the change: only then can it be updated around the entry.
    bool incremental = CompressionKnown && EntryCount > 0;
    const int previousInsert = LastInsertPos;
    int pos = InsertEntry(cursor.GetPathPos(), key);
    cursor.SetPathPos(pos);
    SetValue(pos, value);
    if (IsInner()) SetSubtreeCount(pos, subtreeCount);
    if (incremental)
        RecompressAround(pos, true, 0);
    else
        ComputeCompression();
    UpdateParentKey(cursor, EntryKey(pos));
    LastInsertPos = static_cast<uint16_t>(pos);
    if (!IsOverfull()) return;

    // The engine's split rule. An over-full page splits in halves, with two exceptions for keys
    // that ascend, that is, go in just after the key inserted into the page before them. A leaf
    // whose new key went past the end of the last leaf after the insert before it went to the
    // end too, as ascending keys (auto-increment values, record IDs) do: the new key alone
    // moves to the new leaf and the full one stays full. A compressed leaf whose new key
    // continues such a run inside the leaf, with the entries before it at least the leaf's half:
    // the leaf keeps those entries, and the new key with the entries after it goes to the new
    // leaf, where the run goes on. Runs ascending side by side, each in its own part of the key
    // range (keys whose first field recurs from batch to batch, each batch's key going after
    // that first field's keys from the batches before), then leave full leaves behind them
    // instead of half-empty ones. Keys that do not ascend (one that merely lands at the end
    // among others, keys in a moving range or in random order) still split in halves. Either
    // way every page is stored in the same form and every search, count and walk gives the same
    // results; only the pages a walk reads are fewer. Only the last leaf and compressed leaves
    // (which stay until they are empty) may then hold less than half their capacity; inner
    // pages always split in halves (a page below them borrows from or merges with a neighbour
    // under the same parent).
    const int n = EntryCount;
    const bool ascending = previousInsert > 0 && pos == previousInsert + 1;
    int kept = n - n / 2;
    if (ascending && IsLeaf() && pos == n && NextPage == 0)
        kept = n - 1;
    else if (ascending && IsCompressedLeaf() && pos - 1 >= kept)
        kept = pos - 1;
    LastInsertPos = 0;
    TPageHold fresh(Owner, Owner->AllocatePage(cursor));
    kept = Split(*fresh, kept);
    // A run goes on after the new key, on the page it went to.
    if (kept < pos)
        fresh->LastInsertPos = static_cast<uint16_t>(pos - kept);
    else
        LastInsertPos = static_cast<uint16_t>(pos);
    if (wasRoot) {
        if (cursor.Level != 1) Owner->RaiseError(DBE_TABLEFULL);
        TPageHold root(Owner, Owner->AllocatePage(cursor));
        root->SetPageType(ptInnerRoot);
        Owner->SetRootPage(cursor.CurrentIndex, root->PageNo);
        int first = root->InsertEntry(0, EntryKey(1));
        root->SetValue(first, PageNo);
        root->SetSubtreeCount(first, TotalCount());
        int second = root->InsertEntry(first, fresh->EntryKey(1));
        root->SetValue(second, fresh->PageNo);
        root->SetSubtreeCount(second, fresh->TotalCount());
        root->Dirty = true;
        cursor.PathPos[1] = 2;
        return;
    }
    int32_t parentNo = cursor.GetParentPage();
    if (parentNo == 0) Owner->RaiseError(DBE_INDEXCORRUPT);
    TLevelScope level(cursor);
    TPageHold parent(Owner, Owner->FetchPage(IndexNo, parentNo));
    cursor.PopLevel();
    if (cursor.GetPathPos() == 0) cursor.SetPathPos(1);
    parent->SetSubtreeCount(cursor.GetPathPos(), TotalCount());
    // The new page's key is copied out: the parent may split and reuse nothing of it.
    std::vector<uint8_t> freshKey(fresh->EntryKey(1), fresh->EntryKey(1) + KeySize);
    parent->InsertKey(cursor, freshKey.data(), fresh->TotalCount(), fresh->PageNo);
}

int TPage::CompressedSplitPoint(int kept) {
    // An entry keeps its stored size across the split, except the first of the new page, which
    // has no predecessor to share a prefix with: the stored bytes of each side for every split
    // point follow from one pass over the entries.
    if (!CompressionKnown) ComputeCompression();
    const int n = EntryCount;
    // Stored bytes of the entries before each one, in a buffer kept from split to split.
    thread_local std::vector<uint32_t> before;
    before.assign(static_cast<size_t>(n) + 1, 0);
    for (int i = 1; i <= n; ++i) before[i] = before[i - 1] + StoredLeafEntrySize(i);
    auto clampBytes = [](uint32_t bytes) { return std::min<uint32_t>(bytes, 0xFFFF); };
    auto leftFits = [&](int k) { return clampBytes(before[k]) <= PageDataSize; };
    auto rightFits = [&](int k) {
        if (k >= n) return true;
        uint32_t p = 0, s = 0;
        EntryCompression(k + 1, false, p, s);
        return clampBytes(CompressedEntrySize(p, s) + before[n] - before[k + 1]) <= PageDataSize;
    };
    // Evened out one entry at a time until both fit, the way the bytes lie.
    int k = kept;
    if (leftFits(k) && !rightFits(k)) {
        while (!rightFits(k) && n - k > 1) ++k;
    } else if (!leftFits(k)) {
        while (!leftFits(k) && k > 1) --k;
    }
    return k;
}

int TPage::Split(TPage& fresh, int kept) {
    int n = EntryCount;
    if (kept < n - n / 2 || kept >= n) kept = n - n / 2;
    if (IsCompressedLeaf()) kept = CompressedSplitPoint(kept);
    uint8_t type = IsInner() ? ptInner : ptLeaf;
    fresh.SetPageType(type);
    SetPageType(type);
    Redistribute(*this, fresh, static_cast<size_t>(kept));
    // Link the new page after this one on its level.
    fresh.SetPrevPage(PageNo);
    fresh.SetNextPage(NextPage);
    if (NextPage != 0) {
        // The next page only takes a new link: a leaf kept compact takes it as it is.
        TPageHold after(Owner, Owner->FetchPageForLink(IndexNo, NextPage));
        after->SetPrevPage(fresh.PageNo);
    }
    SetNextPage(fresh.PageNo);
    Dirty = fresh.Dirty = true;
    CheckLinkedTo(fresh);
    if (!IsCompressedLeaf()) {
        ENGINE_INVARIANT(!IsOverfull() && !fresh.IsOverfull(), "a split leaves both pages within capacity");
        return kept;
    }
    // Compressed leaves were split by bytes: both must fit now.
    if (UsedBytes > PageDataSize) RaiseCorrupt(*this);
    if (fresh.UsedBytes > PageDataSize) RaiseCorrupt(fresh);
    return kept;
}

void TPage::Redistribute(TPage& left, TPage& right, size_t leftCount) {
    size_t slot = left.SlotSize();
    size_t total = static_cast<size_t>(left.EntryCount) + right.EntryCount;
    if (leftCount > total || total > 0xFFFF) RaiseCorrupt(left);
    if (right.EntryCount == 0 && leftCount <= left.EntryCount) {
        // A split: the entries past leftCount move to the empty right page as they are.
        const int leftBefore = left.EntryCount;
        right.EntryCount = static_cast<uint16_t>(total - leftCount);
        right.ResizeEntries(right.EntryCount, 0);
        if (total > leftCount)
            std::memcpy(right.Entries.data(), left.Entries.data() + leftCount * slot,
                        (total - leftCount) * slot);
        left.EntryCount = static_cast<uint16_t>(leftCount);
        left.ResizeEntries(left.EntryCount, leftBefore);
        if (left.CompressionKnown && left.IsCompressedLeaf() && right.IsCompressedLeaf() &&
            right.Compression == left.Compression && right.Unique == left.Unique &&
            right.KeySize == left.KeySize) {
            // Every entry keeps its predecessor, and with it its compression bytes, except the
            // first of the right page.
            uint32_t leftBytes = 0, rightBytes = 0;
            for (int i = 1; i <= left.EntryCount; ++i) leftBytes += left.StoredLeafEntrySize(i);
            if (right.EntryCount > 0) rightBytes = right.CompressEntry(1);
            for (int i = 2; i <= right.EntryCount; ++i) rightBytes += right.StoredLeafEntrySize(i);
            left.UsedBytes = static_cast<uint16_t>(std::min<uint32_t>(leftBytes, 0xFFFF));
            right.UsedBytes = static_cast<uint16_t>(std::min<uint32_t>(rightBytes, 0xFFFF));
            left.CompressionKnown = right.CompressionKnown = true;
            left.CheckCompression();
            right.CheckCompression();
        } else {
            left.ComputeCompression();
            right.ComputeCompression();
        }
        left.Dirty = right.Dirty = true;
        return;
    }
    // Work area sized from the entries of both pages, every byte of it copied in below.
    std::unique_ptr<uint8_t[]> workBytes(new uint8_t[std::max<size_t>(total * slot, 1)]);
    uint8_t* const work = workBytes.get();
    if (left.EntryCount > 0) std::memcpy(work, left.Entries.data(), left.EntryCount * slot);
    if (right.EntryCount > 0)
        std::memcpy(work + left.EntryCount * slot, right.Entries.data(), right.EntryCount * slot);
    const int leftBefore = left.EntryCount, rightBefore = right.EntryCount;
    left.EntryCount = static_cast<uint16_t>(leftCount);
    left.ResizeEntries(left.EntryCount, leftBefore);
    if (leftCount > 0) std::memcpy(left.Entries.data(), work, leftCount * slot);
    right.EntryCount = static_cast<uint16_t>(total - leftCount);
    right.ResizeEntries(right.EntryCount, rightBefore);
    if (total > leftCount)
        std::memcpy(right.Entries.data(), work + leftCount * slot, (total - leftCount) * slot);
    left.ComputeCompression();
    right.ComputeCompression();
    left.Dirty = right.Dirty = true;
    ENGINE_INVARIANT(static_cast<size_t>(left.EntryCount) + right.EntryCount == total,
                     "redistributing keeps every entry");
}

void TPage::BorrowFromLeft(TPage& previous) {
    size_t t = static_cast<size_t>(EntryCount) + previous.EntryCount;
    Redistribute(previous, *this, t - t / 2);
}

void TPage::BorrowFromRight(TPage& next) {
    size_t t = static_cast<size_t>(EntryCount) + next.EntryCount;
    Redistribute(*this, next, t / 2);
}

void TPage::MergeIntoLeft(TPage& previous) {
    Redistribute(previous, *this, static_cast<size_t>(EntryCount) + previous.EntryCount);
    previous.SetNextPage(NextPage);
    if (NextPage != 0) {
        TPageHold after(Owner, Owner->FetchPage(IndexNo, NextPage));
        after->SetPrevPage(previous.PageNo);
        previous.CheckLinkedTo(*after);
    }
    SetPrevPage(0);
    SetNextPage(0);
}

void TPage::MergeIntoRight(TPage& next) {
    Redistribute(*this, next, 0);
    next.SetPrevPage(PrevPage);
    if (PrevPage != 0) {
        TPageHold before(Owner, Owner->FetchPage(IndexNo, PrevPage));
        before->SetNextPage(next.PageNo);
        before->CheckLinkedTo(next);
    }
    SetPrevPage(0);
    SetNextPage(0);
}

void TPage::DeleteKey(TIndexCursor& cursor) {
    int pos = cursor.GetPathPos();
    const int removedAt = pos;
    bool incremental = CompressionKnown && pos >= 1 && pos <= EntryCount;
    uint32_t removedBytes = incremental && IsCompressedLeaf() ? StoredLeafEntrySize(pos) : 0;
    RemoveEntry(pos);
    cursor.SetPathPos(pos);
    if (incremental)
        RecompressAround(removedAt, false, removedBytes);
    else
        ComputeCompression();
    if (EntryCount > 0) UpdateParentKey(cursor, EntryKey(std::max(pos, 1)));

    int32_t parentNo = cursor.GetParentPage();
    auto collapseRoot = [&] {
        if (PageType == ptLeafRoot && EntryCount == 0) {
            Owner->FreePage(cursor, *this);
            Owner->SetRootPage(cursor.CurrentIndex, 0);
        } else if (PageType == ptInnerRoot && EntryCount == 1) {
            int32_t childNo = GetValue(1);
            Owner->SetRootPage(cursor.CurrentIndex, childNo);
            Owner->FreePage(cursor, *this);
            TPageHold child(Owner, Owner->FetchPage(IndexNo, childNo));
            child->SetPageType(child->IsLeaf() ? ptLeafRoot : ptInnerRoot);
            child->SetPrevPage(0);
            child->SetNextPage(0);
        }
    };

    if (IsCompressedLeaf()) {
        if (EntryCount > 0) return;
        if (parentNo == 0) {
            collapseRoot();
            return;
        }
        if (NextPage != 0) {
            TPageHold next(Owner, Owner->FetchPage(IndexNo, NextPage));
            next->SetPrevPage(PrevPage);
        }
        if (PrevPage != 0) {
            TPageHold prev(Owner, Owner->FetchPage(IndexNo, PrevPage));
            prev->SetNextPage(NextPage);
        }
        Owner->FreePage(cursor, *this);
        TLevelScope level(cursor);
        TPageHold parent(Owner, Owner->FetchPage(IndexNo, parentNo));
        cursor.PopLevel();
        if (cursor.GetPathPos() == 0) cursor.SetPathPos(1);
        parent->DeleteKey(cursor);
        return;
    }

    int capacity = Capacity();
    if (EntryCount >= capacity / 2) return;
    if (parentNo == 0) {
        collapseRoot();
        return;
    }
    TLevelScope level(cursor);
    TPageHold parent(Owner, Owner->FetchPage(IndexNo, parentNo));
    cursor.PopLevel();
    if (cursor.GetPathPos() == 0) cursor.SetPathPos(1);
    int d = cursor.GetPathPos();
    if (d == parent->EntryCount || d != 1) {
        if (PrevPage == 0 || d < 2) Owner->RaiseError(DBE_INDEXCORRUPT);
        TPageHold prev(Owner, Owner->FetchPage(IndexNo, PrevPage));
        if (EntryCount + prev->EntryCount < capacity) {
            MergeIntoLeft(*prev);
            Owner->FreePage(cursor, *this);
            parent->SetSubtreeCount(d - 1, prev->TotalCount());
            parent->DeleteKey(cursor);
        } else {
            BorrowFromLeft(*prev);
            parent->SetEntryKey(d, EntryKey(1));
            parent->SetSubtreeCount(d, TotalCount());
            parent->SetSubtreeCount(d - 1, prev->TotalCount());
        }
    } else {
        if (NextPage == 0 || d + 1 > parent->EntryCount) Owner->RaiseError(DBE_INDEXCORRUPT);
        TPageHold next(Owner, Owner->FetchPage(IndexNo, NextPage));
        if (EntryCount + next->EntryCount < capacity) {
            MergeIntoRight(*next);
            Owner->FreePage(cursor, *this);
            parent->SetEntryKey(d + 1, next->EntryKey(1));
            parent->SetSubtreeCount(d + 1, next->TotalCount());
            parent->DeleteKey(cursor);
        } else {
            BorrowFromRight(*next);
            parent->SetSubtreeCount(d, TotalCount());
            parent->SetEntryKey(d + 1, next->EntryKey(1));
            parent->SetSubtreeCount(d + 1, next->TotalCount());
        }
    }
}

// ---- Pool ----

std::unique_ptr<TPage> TPageStack::Take() {
    if (Pages.empty()) return std::make_unique<TPage>(Owner);
    std::unique_ptr<TPage> page = std::move(Pages.back());
    Pages.pop_back();
    page->Reset();
    page->ClearPins();
    return page;
}

void TPageStack::Give(std::unique_ptr<TPage>& page) {
    if (page && Pages.size() < MaxPooled) {
        page->MruPrev = page->MruNext = nullptr;
        Pages.push_back(std::move(page));
    }
    page.reset();
}

}  // namespace dbengine
