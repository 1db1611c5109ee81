#include "dbengine/util/Crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#define KORVANE_CRC32_FOLD 1
#else
#define KORVANE_CRC32_FOLD 0
#endif

namespace dbengine {

namespace {

// The byte-at-a-time table, for the few bytes that are not worth a call into zlib.
struct TCrcTable {
    uint32_t Entries[256];
    constexpr TCrcTable() : Entries() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            Entries[n] = c;
        }
    }
};
constexpr TCrcTable CrcTable;
constexpr size_t MaxBytewise = 16;

uint32_t TableCrc32(uint32_t crc, const uint8_t* bytes, size_t count) {
    uLong value = crc;
    // zlib takes 32-bit lengths.
    while (count > 0) {
        const size_t piece = std::min<size_t>(count, size_t{1} << 30);
        value = crc32(value, bytes, static_cast<uInt>(piece));
        bytes += piece;
        count -= piece;
    }
    return static_cast<uint32_t>(value);
}

#if KORVANE_CRC32_FOLD

#define KORVANE_CRC32_TARGET __attribute__((target("pclmul,sse4.1")))

KORVANE_CRC32_TARGET inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// `lane` carried forward by the distance whose two factors `k` holds, added to `next`.
KORVANE_CRC32_TARGET inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The register of the CRC (its inverted form) carried over `count` bytes, a multiple of 16 and
// at least 16. From 64 bytes on, four 128-bit lanes are folded forward 512 bits at a time by
// carry-less multiplies with x^(512+32) and x^(512-32) modulo the polynomial (bit-reflected), then
// into one lane (x^(128+32), x^(128-32)); a shorter run starts with that one lane. The lane takes
// the remaining 16-byte blocks, and is brought down to 64 bits (x^64) and reduced to 32 by
// Barrett's method (the polynomial and floor(x^64 / P)).
KORVANE_CRC32_TARGET uint32_t FoldCrc32(uint32_t state, const uint8_t* bytes, size_t count) {
    const __m128i fold512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i fold128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i x1 = _mm_xor_si128(Load16(bytes), _mm_cvtsi32_si128(static_cast<int>(state)));
    if (count >= 64) {
        __m128i x2 = Load16(bytes + 16);
        __m128i x3 = Load16(bytes + 32);
        __m128i x4 = Load16(bytes + 48);
        bytes += 64;
        count -= 64;
        for (; count >= 64; bytes += 64, count -= 64) {
            x1 = Fold(x1, fold512, Load16(bytes));
            x2 = Fold(x2, fold512, Load16(bytes + 16));
            x3 = Fold(x3, fold512, Load16(bytes + 32));
            x4 = Fold(x4, fold512, Load16(bytes + 48));
        }
        x1 = Fold(x1, fold128, x2);
        x1 = Fold(x1, fold128, x3);
        x1 = Fold(x1, fold128, x4);
    } else {
        bytes += 16;
        count -= 16;
    }
    for (; count >= 16; bytes += 16, count -= 16) x1 = Fold(x1, fold128, Load16(bytes));
    // 128 bits to 64.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold128, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00), _mm_srli_si128(x1, 4));
    // 64 bits to 32.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool CanFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

#endif

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count) {
#if KORVANE_CRC32_FOLD
    if (count >= 16 && CanFold()) {
        const size_t folded = count & ~size_t{15};
        crc = ~FoldCrc32(~crc, bytes, folded);
        bytes += folded;
        count -= folded;
    }
#endif
    if (count > MaxBytewise) return TableCrc32(crc, bytes, count);
    uint32_t state = ~crc;
    for (size_t k = 0; k < count; ++k) state = CrcTable.Entries[(state ^ bytes[k]) & 0xFF] ^ (state >> 8);
    return ~state;
}

}  // namespace dbengine
