#pragma once
// The keys of a unique index gathered before the index is built from them in one pass, in their
// order. Keys are fixed-size byte strings made of parts (an index field's flag byte and value);
// each part is kept without the zeros that end it, so that a key of short names takes a few
// dozen bytes instead of its whole size. A key added is looked for among those kept at once (a
// hash of the kept bytes): an equal key is refused as the index's insert would refuse it.
//
// The order is the keys' byte order: within a part, the common bytes decide, and of two parts
// equal as far as the shorter goes the longer is the greater (its bytes past the shorter's end
// end in a byte other than zero, where the shorter's whole part holds zeros).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dbengine {

class TKeyBatch {
public:
    // Parts: the size of each part in key order; together they make the key's size.
    explicit TKeyBatch(std::vector<uint16_t> parts);

    size_t KeySize() const { return Size; }
    size_t Count() const { return Entries.size(); }
    bool Empty() const { return Entries.empty(); }
    // The memory the keys take.
    size_t Bytes() const {
        return Chunks.size() * kChunkBytes + Entries.capacity() * sizeof(TEntry) + Slots.capacity() * 8;
    }

    // Keeps key (KeySize bytes) with its value; false, keeping nothing, when an equal key is
    // kept already.
    bool Add(const uint8_t* key, int32_t value);
    // Forgets the last entry (after an Add: the key added, as an insert taken back).
    void RemoveLast();
    void Clear();

    // Puts the keys kept in ascending byte order (a later Add appends after them, unsorted until
    // the next call).
    void Sort();
    // Entry At of the order Sort made: its whole key into Key (KeySize bytes), its value returned.
    int32_t KeyAt(size_t At, uint8_t* Key) const;

private:
    struct TEntry {
        uint64_t Front;  // the whole key's first eight bytes, the first one highest
        uint32_t At;     // of its kept bytes
        uint32_t Length;
        int32_t Value;
    };
    // The kept form: per part a 2-byte length, then that many bytes.
    void Encode(const uint8_t* key);
    bool Less(const TEntry& A, const TEntry& B) const;
    uint64_t HashOf(const uint8_t* Bytes, size_t Length) const;
    bool SameBytes(const TEntry& Entry, const uint8_t* Bytes, size_t Length) const;
    void Grow();

    std::vector<uint16_t> Parts;
    size_t Size = 0;
    std::vector<TEntry> Entries;
    // Every entry's kept bytes, in chunks that never move (At counts across them).
    static constexpr size_t kChunkBytes = size_t(1) << 18;
    std::vector<std::unique_ptr<uint8_t[]>> Chunks;
    size_t Used = 0;
    const uint8_t* KeptAt(uint32_t At) const {
        return Chunks[At / kChunkBytes].get() + (At & (kChunkBytes - 1));
    }
    std::string Scratch;  // the kept form of the key being added
    // Open addressing over the entries (see SlotOf), a power of two in size.
    std::vector<uint64_t> Slots;
};

}  // namespace dbengine
