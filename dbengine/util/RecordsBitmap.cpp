#include "dbengine/util/RecordsBitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dbengine/util/Invariant.h"
#include "dbengine/util/LargePageMemory.h"

namespace dbengine {

uint32_t CountBitsPortable(const uint32_t* words, uint32_t n) {
    uint32_t total = 0;
    for (uint32_t w = 0; w < n; ++w) {
        uint32_t v = words[w];
        v = v - ((v >> 1) & 0x55555555u);
        v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
        v = (v + (v >> 4)) & 0x0F0F0F0Fu;
        total += (v * 0x01010101u) >> 24;
    }
    return total;
}

namespace {

std::unique_ptr<TRecordsBitmapStack> ThePool;

// Small bitmaps take 64-byte steps, larger ones 4096-byte steps; past the largest block of the
// index pages' pool the blocks come from the heap.
TBlockPool StoragePool(uint32_t bytes) {
    return bytes <= BlockPoolLargest(TBlockPool::SmallBlocks) ? TBlockPool::SmallBlocks
                                                              : TBlockPool::IndexPages;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) uint32_t CountWordsWithInstruction(const uint32_t* words, uint32_t n) {
    uint64_t total = 0;
    uint32_t w = 0;
    for (; w + 2 <= n; w += 2) {
        uint64_t pair;
        std::memcpy(&pair, words + w, sizeof pair);
        total += static_cast<uint64_t>(__builtin_popcountll(pair));
    }
    if (w < n) total += static_cast<uint64_t>(__builtin_popcount(words[w]));
    return static_cast<uint32_t>(total);
}
#endif

// The set bits of words[0..n). Compiled without a processor target, std::popcount is a library
// call per word: the processor's own instruction is used where it has one (asked once), eight
// bytes at a time, and CountBitsPortable elsewhere.
uint32_t CountWords(const uint32_t* words, uint32_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const auto best = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("popcnt") ? &CountWordsWithInstruction : &CountBitsPortable;
    }();
    return best(words, n);
#else
    return CountBitsPortable(words, n);
#endif
}

}  // namespace

void TRecordsBitmapStorageRelease::operator()(uint32_t* words) const noexcept {
    GiveBlock(StoragePool(Bytes), reinterpret_cast<uint8_t*>(words), Bytes);
}

void TRecordsBitmap::GrowStorage(uint32_t bytes) {
    if (bytes == 0) {
        Bits.reset();
        Capacity = 0;
        return;
    }
    uint32_t rounded = (bytes + StorageGranularity - 1) / StorageGranularity * StorageGranularity;
    if (rounded <= Capacity) return;
    std::unique_ptr<uint32_t[], TRecordsBitmapStorageRelease> grown(
        reinterpret_cast<uint32_t*>(TakeBlock(StoragePool(rounded), rounded)),
        TRecordsBitmapStorageRelease{rounded});
    if (Capacity > 0) std::memcpy(grown.get(), Bits.get(), Capacity);
    std::memset(reinterpret_cast<uint8_t*>(grown.get()) + Capacity, 0, rounded - Capacity);
    Bits = std::move(grown);
    Capacity = rounded;
}

void TRecordsBitmap::ClearPastSize() {
    uint32_t words = Capacity / 4;
    if (words == 0) return;
    if (Size % 32 != 0) Bits[Size / 32] &= (1u << (Size % 32)) - 1;
    for (uint32_t w = WordCount; w < words; ++w) Bits[w] = 0;
}

void TRecordsBitmap::CheckInvariants() const {
#if ENGINE_INVARIANTS_ON
    ENGINE_INVARIANT(Capacity % StorageGranularity == 0 && Capacity >= WordCount * 4,
                     "a bitmap's storage holds its words in whole steps");
    ENGINE_INVARIANT(WordCount * 32 == RoundedSize && RoundedSize >= Size && RoundedSize - Size < 32,
                     "a bitmap's word count covers its size");
    if (Capacity == 0) return;
    if (Size % 32 != 0)
        ENGINE_INVARIANT(Bits[Size / 32] >> (Size % 32) == 0, "bits past a bitmap's size are clear");
    for (uint32_t w = WordCount; w < Capacity / 4; ++w)
        ENGINE_INVARIANT(Bits[w] == 0, "bits past a bitmap's size are clear");
#endif
}

void TRecordsBitmap::SetSize(uint32_t n) {
    if (n == Size) return;
    // Records added are clear: a count of the set as it stood holds for it grown.
    const bool counted = CountCurrent() && n > Size;
    ++Changes;
    Size = n;
    RoundedSize = (n + 31) / 32 * 32;
    WordCount = RoundedSize / 32;
    GrowStorage(RoundedSize / 8);
    ClearPastSize();
    if (counted) NoteCountCurrent();
    CheckInvariants();
}

bool TRecordsBitmap::Test(int64_t r) const {
    if (r <= 0 || r > Size) return false;
    uint32_t i = static_cast<uint32_t>(r - 1);
    return (Bits[i / 32] >> (i % 32) & 1u) != 0;
}

void TRecordsBitmap::SetBit(int64_t r) {
    if (r <= 0 || r > Size) return;
    const bool counted = CountCurrent();
    ++Changes;
    uint32_t i = static_cast<uint32_t>(r - 1);
    // A bit within the size cannot break what CheckInvariants checks, and checking the whole
    // storage on every bit made a bitmap filled bit by bit quadratic in checked builds.
    uint32_t& word = Bits[i / 32];
    const uint32_t bit = 1u << (i % 32);
    // The count follows the bit: a set grown record by record (rows appended in natural order,
    // each asking for the last) is never counted again whole.
    if (counted) {
        if ((word & bit) == 0) ++KnownCount;
        NoteCountCurrent();
    }
    word |= bit;
}

void TRecordsBitmap::ClearBit(int64_t r) {
    if (r <= 0 || r > Size) return;
    const bool counted = CountCurrent();
    ++Changes;
    uint32_t i = static_cast<uint32_t>(r - 1);
    uint32_t& word = Bits[i / 32];
    const uint32_t bit = 1u << (i % 32);
    if (counted) {
        if ((word & bit) != 0) --KnownCount;
        NoteCountCurrent();
    }
    word &= ~bit;
}

bool TRecordsBitmap::CountCurrent() const {
    return CountKnown && KnownCountChanges == Changes && KnownCountSize == Size;
}

void TRecordsBitmap::NoteCountCurrent() {
    KnownCountChanges = Changes;
    KnownCountSize = Size;
}

uint32_t TRecordsBitmap::Count() const {
    if (CountCurrent()) return KnownCount;
    KnownCount = CountBits();
    KnownCountChanges = Changes;
    KnownCountSize = Size;
    CountKnown = true;
    return KnownCount;
}

uint32_t TRecordsBitmap::CountBits() const {
    // Bits past Size are clear, so every word counts whole.
    return CountWords(Bits.get(), WordCount);
}

bool TRecordsBitmap::HasAtLeast(uint32_t n) const {
    if (n == 0) return true;
    if (CountKnown && KnownCountChanges == Changes && KnownCountSize == Size) return KnownCount >= n;
    // Counted a stretch of words at a time: far faster than word by word, and still stops soon.
    constexpr uint32_t Stretch = 256;
    uint32_t found = 0;
    for (uint32_t w = 0; w < WordCount; w += Stretch) {
        found += CountWords(Bits.get() + w, std::min(Stretch, WordCount - w));
        if (found >= n) return true;
    }
    // The whole set was counted on the way: kept for the next Count.
    KnownCount = found;
    KnownCountChanges = Changes;
    KnownCountSize = Size;
    CountKnown = true;
    return false;
}

uint32_t TRecordsBitmap::CountBefore(int64_t r) const {
    if (r <= 1) return 0;
    uint32_t last = static_cast<uint32_t>(std::min<int64_t>(r - 1, Size));  // records 1..last
    uint32_t fullWords = last / 32;
    uint32_t n = CountWords(Bits.get(), fullWords);
    if (last % 32 != 0) {
        const uint32_t part = Bits[fullWords] & ((1u << (last % 32)) - 1);
        n += CountWords(&part, 1);
    }
    return n;
}

bool TRecordsBitmap::StepForward(int32_t& r, int32_t n, int32_t& seq) const {
    if (n <= 0) return true;
    if (r < 0) r = 0;
    if (static_cast<int64_t>(r) + 1 > Size) return false;
    uint32_t i = static_cast<uint32_t>(r);  // 0-based index of record r + 1
    int32_t found = 0;
    while (i < Size) {
        uint32_t word = Bits[i / 32] >> (i % 32);
        if (word == 0) {
            i = (i / 32 + 1) * 32;
            continue;
        }
        i += static_cast<uint32_t>(std::countr_zero(word));
        if (i >= Size) break;
        r = static_cast<int32_t>(i + 1);
        ++seq;
        if (++found == n) return true;
        ++i;
    }
    return false;
}

bool TRecordsBitmap::StepBack(int32_t& r, int32_t n, int32_t& seq) const {
    if (r <= 1) return false;
    if (n <= 0) return true;
    int64_t i = std::min<int64_t>(r - 1, Size) - 1;  // 0-based index of the first record below
    int32_t found = 0;
    while (i >= 0) {
        uint32_t shift = 31 - static_cast<uint32_t>(i % 32);
        uint32_t word = Bits[i / 32] << shift;  // bits at and below i, moved to the top
        if (word == 0) {
            i = (i / 32) * 32 - 1;
            continue;
        }
        i -= std::countl_zero(word);
        r = static_cast<int32_t>(i + 1);
        --seq;
        if (++found == n) return true;
        --i;
    }
    return false;
}

void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
    ++Changes;
    const uint32_t common = std::min(WordCount, other.WordCount);
    uint32_t* __restrict to = Bits.get();
    const uint32_t* __restrict from = other.Bits.get();
    if (to == from) return;
    // Blocks of eight words the compiler turns into vector operations, then the rest.
    uint32_t w = 0;
    for (; w + 8 <= common; w += 8)
        for (uint32_t k = 0; k < 8; ++k) to[w + k] &= from[w + k];
    for (; w < common; ++w) to[w] &= from[w];
    for (; w < WordCount; ++w) to[w] = 0;
    CheckInvariants();
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
    ++Changes;
    uint32_t words = std::min(WordCount, other.WordCount);
    for (uint32_t w = 0; w < words; ++w) Bits[w] |= other.Bits[w];
    ClearPastSize();
    CheckInvariants();
}

void TRecordsBitmap::Invert() {
    ++Changes;
    for (uint32_t w = 0; w < WordCount; ++w) Bits[w] = ~Bits[w];
    ClearPastSize();
    CheckInvariants();
}

void TRecordsBitmap::ClearAll() {
    ++Changes;
    if (Capacity > 0) std::memset(Bits.get(), 0, Capacity);
}

void TRecordsBitmap::SetAll() {
    ++Changes;
    if (Capacity > 0) std::memset(Bits.get(), 0xFF, Capacity);
    ClearPastSize();
    CheckInvariants();
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
    if (&other == this) return;
    ++Changes;
    if (other.Capacity == 0) {
        GrowStorage(0);
    } else if (other.Capacity > Capacity) {
        // Every byte of the new storage is written below: taken as it is, not cleared or copied.
        std::unique_ptr<uint32_t[], TRecordsBitmapStorageRelease> storage(
            reinterpret_cast<uint32_t*>(TakeBlock(StoragePool(other.Capacity), other.Capacity)),
            TRecordsBitmapStorageRelease{other.Capacity});
        Bits = std::move(storage);
        Capacity = other.Capacity;
    }
    Size = other.Size;
    RoundedSize = other.RoundedSize;
    WordCount = other.WordCount;
    if (other.Capacity > 0) std::memcpy(Bits.get(), other.Bits.get(), other.Capacity);
    ClearPastSize();
    CheckInvariants();
}

std::unique_ptr<TRecordsBitmap> TRecordsBitmapStack::Get() {
    TEngineLockGuard guard(Lock);
    if (Items.empty()) return std::make_unique<TRecordsBitmap>();
    std::unique_ptr<TRecordsBitmap> b = std::move(Items.back());
    Items.pop_back();
    b->ClearAll();
    return b;
}

void TRecordsBitmapStack::Release(std::unique_ptr<TRecordsBitmap>& b) {
    if (!b) return;
    TEngineLockGuard guard(Lock);
    if (Items.size() < MaxIdle)
        Items.push_back(std::move(b));
    else
        b.reset();
    b = nullptr;
}

void TRecordsBitmapStack::Clear() {
    TEngineLockGuard guard(Lock);
    while (!Items.empty()) Items.pop_back();
}

size_t TRecordsBitmapStack::IdleCount() {
    TEngineLockGuard guard(Lock);
    return Items.size();
}

void CreateRecordsBitmapPool() {
    if (!ThePool) ThePool = std::make_unique<TRecordsBitmapStack>();
}

void FreeRecordsBitmapPool() {
    ThePool.reset();
}

TRecordsBitmapStack* RecordsBitmapPool() {
    return ThePool.get();
}

std::unique_ptr<TRecordsBitmap> GetRecordsBitmap() {
    return ThePool ? ThePool->Get() : std::make_unique<TRecordsBitmap>();
}

void ReleaseRecordsBitmap(std::unique_ptr<TRecordsBitmap>& b) {
    if (ThePool)
        ThePool->Release(b);
    else
        b.reset();
}

}  // namespace dbengine
