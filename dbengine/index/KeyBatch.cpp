#include "dbengine/index/KeyBatch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"

namespace dbengine {

TKeyBatch::TKeyBatch(std::vector<uint16_t> parts) : Parts(std::move(parts)) {
    for (uint16_t part : Parts) Size += part;
    // The kept form is never longer than the key with two bytes for each part.
    if (Size + 2 * Parts.size() > kChunkBytes) RaiseEngineErrorCode(DBE_INVALIDKEY);
}

void TKeyBatch::Encode(const uint8_t* key) {
    Scratch.clear();
    for (uint16_t part : Parts) {
        const size_t length = LengthWithoutEndZeros(key, part);
        Scratch.push_back(static_cast<char>(length & 0xFF));
        Scratch.push_back(static_cast<char>(length >> 8));
        Scratch.append(reinterpret_cast<const char*>(key), length);
        key += part;
    }
}

uint64_t TKeyBatch::HashOf(const uint8_t* Bytes, size_t Length) const {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(Bytes), Length));
}

bool TKeyBatch::SameBytes(const TEntry& Entry, const uint8_t* Bytes, size_t Length) const {
    return Entry.Length == Length && std::memcmp(KeptAt(Entry.At), Bytes, Length) == 0;
}

// A slot: the entry's number plus one in its low half, its hash's high half above (0: free).
namespace {
uint64_t SlotOf(uint64_t Hash, size_t Entry) {
    return (Hash & 0xFFFFFFFF00000000ull) | static_cast<uint64_t>(Entry + 1);
}
size_t EntryOf(uint64_t Slot) {
    return static_cast<size_t>(Slot & 0xFFFFFFFFu) - 1;
}
}  // namespace

void TKeyBatch::Grow() {
    size_t size = std::max<size_t>(1024, Slots.size() * 2);
    while (size < (Entries.size() + 1) * 2) size *= 2;
    std::vector<uint64_t> slots(size, 0);
    const size_t mask = size - 1;
    for (size_t e = 0; e < Entries.size(); ++e) {
        const TEntry& entry = Entries[e];
        const uint64_t hash = HashOf(KeptAt(entry.At), entry.Length);
        size_t at = hash & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = SlotOf(hash, e);
    }
    Slots.swap(slots);
}

bool TKeyBatch::Add(const uint8_t* key, int32_t value) {
    Encode(key);
    const auto* bytes = reinterpret_cast<const uint8_t*>(Scratch.data());
    const size_t length = Scratch.size();
    // At most half full: a search meets a free slot soon.
    if ((Entries.size() + 1) * 2 > Slots.size()) Grow();
    const size_t mask = Slots.size() - 1;
    const uint64_t hash = HashOf(bytes, length);
    const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    size_t at = hash & mask;
    for (; Slots[at] != 0; at = (at + 1) & mask)
        if ((Slots[at] & 0xFFFFFFFF00000000ull) == tag &&
            SameBytes(Entries[EntryOf(Slots[at])], bytes, length))
            return false;
    TEntry entry{};
    for (size_t i = 0; i < sizeof entry.Front; ++i) entry.Front = entry.Front << 8 | (i < Size ? key[i] : 0);
    // A key's bytes stay within one chunk: a key that would cross its end starts the next.
    if ((Used & (kChunkBytes - 1)) + length > kChunkBytes) Used = Chunks.size() * kChunkBytes;
    if (Used == Chunks.size() * kChunkBytes)
        Chunks.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunkBytes));
    entry.At = static_cast<uint32_t>(Used);
    entry.Length = static_cast<uint32_t>(length);
    entry.Value = value;
    std::memcpy(Chunks[Used / kChunkBytes].get() + (Used & (kChunkBytes - 1)), bytes, length);
    Used += length;
    Slots[at] = SlotOf(hash, Entries.size());
    Entries.push_back(entry);
    return true;
}

void TKeyBatch::RemoveLast() {
    if (Entries.empty()) return;
    if (Slots.empty()) Grow();
    const size_t last = Entries.size() - 1;
    // Its slot is freed and the run of slots after it placed again, as a later search would
    // otherwise stop at the hole before reaching them.
    const size_t mask = Slots.size() - 1;
    const TEntry& removed = Entries.back();
    size_t at = HashOf(KeptAt(removed.At), removed.Length) & mask;
    while (Slots[at] == 0 || EntryOf(Slots[at]) != last) at = (at + 1) & mask;
    Slots[at] = 0;
    for (size_t next = (at + 1) & mask; Slots[next] != 0; next = (next + 1) & mask) {
        const uint64_t moved = Slots[next];
        Slots[next] = 0;
        const TEntry& entry = Entries[EntryOf(moved)];
        size_t home = HashOf(KeptAt(entry.At), entry.Length) & mask;
        while (Slots[home] != 0) home = (home + 1) & mask;
        Slots[home] = moved;
    }
    Used = Entries.back().At;
    Entries.pop_back();
}

void TKeyBatch::Clear() {
    Entries = {};
    Chunks.clear();
    Used = 0;
    Slots = {};
}

bool TKeyBatch::Less(const TEntry& A, const TEntry& B) const {
    if (A.Front != B.Front) return A.Front < B.Front;
    const auto* a = KeptAt(A.At);
    const auto* b = KeptAt(B.At);
    for (size_t i = 0; i < Parts.size(); ++i) {
        const size_t la = a[0] | size_t(a[1]) << 8, lb = b[0] | size_t(b[1]) << 8;
        a += 2;
        b += 2;
        const int c = std::memcmp(a, b, std::min(la, lb));
        if (c != 0) return c < 0;
        if (la != lb) return la < lb;
        a += la;
        b += lb;
    }
    return false;
}

void TKeyBatch::Sort() {
    // The hash slots name entries by their place: they go, and a later Add makes them anew.
    Slots = {};
    std::sort(Entries.begin(), Entries.end(),
              [this](const TEntry& A, const TEntry& B) { return Less(A, B); });
}

int32_t TKeyBatch::KeyAt(size_t At, uint8_t* Key) const {
    const TEntry& entry = Entries[At];
    const auto* p = KeptAt(entry.At);
    std::memset(Key, 0, Size);
    uint8_t* out = Key;
    for (uint16_t part : Parts) {
        const size_t length = p[0] | size_t(p[1]) << 8;
        std::memcpy(out, p + 2, length);
        p += 2 + length;
        out += part;
    }
    return entry.Value;
}

}  // namespace dbengine
