#pragma once
// A list of index keys of one size kept with their runs of zero bytes left out. A key of text
// fields is mostly the zeros that pad each field to its width, so a list of many keys takes a
// fraction of the memory the keys themselves would: it is filled and walked without touching
// a large block of fresh memory.
//
// A packed key is a sequence of steps: a count of literal bytes (0-255), those bytes, then, if
// the key is not yet complete, a count of zero bytes (0-255). Literal runs end where three or
// more zeros follow, so isolated zeros inside numbers stay literal.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace dbengine {

class TPackedKeys {
public:
    // Empties the list for keys of keySize bytes.
    void Reset(uint16_t keySize) {
        KeySize = keySize;
        Chunks.clear();
        Used = 0;
        Starts.clear();
        for (TSlot& s : Slots) s.Index = SIZE_MAX;
    }
    // Room for count keys' places (the packed bytes are kept in blocks taken as they fill).
    void Reserve(size_t count) { Starts.reserve(count); }
    size_t Size() const { return Starts.size(); }
    uint16_t GetKeySize() const { return KeySize; }
    // Bytes held by the packed keys (for tests and figures).
    size_t PackedBytes() const {
        return Chunks.empty() ? 0 : (Chunks.size() - 1) * ChunkSize() + Used;
    }

    void Append(const uint8_t* key) {
        const size_t worst = WorstPacked();
        if (Chunks.empty() || ChunkSize() - Used < worst) {
            // Blocks of a few pages: no large block, nothing copied when the list grows.
            Chunks.push_back(std::make_unique_for_overwrite<uint8_t[]>(ChunkSize()));
            Used = 0;
        }
        Starts.push_back(static_cast<uint32_t>((Chunks.size() - 1) * ChunkSize() + Used));
        uint8_t* out = Chunks.back().get() + Used;
        uint8_t* const begin = out;
        const size_t n = KeySize;
        size_t p = 0;
        while (p < n) {
            // A literal run: up to the next run of three zeros (or the key's end), 255 at most.
            size_t end = p;
            const size_t limit = std::min(n, p + 255);
            while (end < limit) {
                const void* zero = std::memchr(key + end, 0, limit - end);
                if (zero == nullptr) {
                    end = limit;
                    break;
                }
                end = static_cast<size_t>(static_cast<const uint8_t*>(zero) - key);
                if (ZeroRunAt(key, end, n)) break;
                ++end;
            }
            *out++ = static_cast<uint8_t>(end - p);
            std::memcpy(out, key + p, end - p);
            out += end - p;
            p = end;
            if (p == n) break;
            const size_t zeros = p, zeroLimit = std::min(n, p + 255);
            p = ZeroRunEnd(key, p, zeroLimit);
            *out++ = static_cast<uint8_t>(p - zeros);
        }
        Used += static_cast<size_t>(out - begin);
    }

    // Writes key i (KeySize bytes) to out.
    void Unpack(size_t i, uint8_t* out) const {
        const uint8_t* in = Chunks[Starts[i] / ChunkSize()].get() + Starts[i] % ChunkSize();
        const size_t n = KeySize;
        // Zeros first, then the literal runs over them: one fill instead of one per run.
        std::memset(out, 0, n);
        size_t p = 0;
        while (p < n) {
            const size_t literal = *in++;
            std::memcpy(out + p, in, literal);
            in += literal;
            p += literal;
            if (p >= n) break;
            p += *in++;
        }
    }

    // Key i, unpacked into one of two buffers kept here: the pointer stays valid until two
    // other keys have been asked for. A walk asks for the same few keys again and again, so a
    // key still held is not unpacked again.
    const uint8_t* Key(size_t i) const {
        for (TSlot& s : Slots)
            if (s.Index == i) {
                s.Used = ++Clock;
                return s.Key.data();
            }
        TSlot& s = Slots[0].Used <= Slots[1].Used ? Slots[0] : Slots[1];
        s.Key.resize(KeySize);
        Unpack(i, s.Key.data());
        s.Index = i;
        s.Used = ++Clock;
        return s.Key.data();
    }

    void Swap(TPackedKeys& other) noexcept {
        std::swap(KeySize, other.KeySize);
        Chunks.swap(other.Chunks);
        std::swap(Used, other.Used);
        Starts.swap(other.Starts);
        for (TSlot& s : Slots) s.Index = SIZE_MAX;
        for (TSlot& s : other.Slots) s.Index = SIZE_MAX;
    }

    // The most bytes a key of keySize bytes packs into.
    static size_t WorstPacked(size_t keySize) { return keySize + 2 * (keySize / 255 + 1) + 2; }

private:
    size_t WorstPacked() const { return WorstPacked(KeySize); }
    // A block holds at least four keys however they pack.
    size_t ChunkSize() const { return std::max<size_t>(16384, 4 * WorstPacked()); }

    // The first byte at or after p (before limit) that is not zero, or limit; eight at a time.
    static size_t ZeroRunEnd(const uint8_t* key, size_t p, size_t limit) {
        while (p + 8 <= limit) {
            uint64_t word;
            std::memcpy(&word, key + p, 8);
            if (word != 0) break;
            p += 8;
        }
        while (p < limit && key[p] == 0) ++p;
        return p;
    }

    static bool ZeroRunAt(const uint8_t* key, size_t p, size_t n) {
        return key[p] == 0 && (p + 1 == n || (key[p + 1] == 0 && (p + 2 == n || key[p + 2] == 0)));
    }

    struct TSlot {
        size_t Index = SIZE_MAX;
        uint64_t Used = 0;
        std::vector<uint8_t> Key;
    };
    uint16_t KeySize = 0;
    std::vector<std::unique_ptr<uint8_t[]>> Chunks;  // the packed keys, one after another
    size_t Used = 0;                                 // bytes used of the last block
    std::vector<uint32_t> Starts;                    // where each key starts (block * size + offset)
    mutable TSlot Slots[2];
    mutable uint64_t Clock = 0;
};

}  // namespace dbengine
