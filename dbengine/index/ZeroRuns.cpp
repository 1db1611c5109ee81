#include "dbengine/index/ZeroRuns.h"

#include <cstring>

namespace dbengine {

namespace {

inline uint64_t Word(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline uint8_t* PutToken(uint8_t* out, const uint8_t* literal, size_t literalBytes, size_t zeros) {
    out[0] = static_cast<uint8_t>(literalBytes);
    out[1] = static_cast<uint8_t>(literalBytes >> 8);
    out[2] = static_cast<uint8_t>(zeros);
    out[3] = static_cast<uint8_t>(zeros >> 8);
    std::memcpy(out + 4, literal, literalBytes);
    return out + 4 + literalBytes;
}

}  // namespace

size_t PackZeroRuns(const uint8_t* image, size_t size, uint8_t* out) {
    uint8_t* const start = out;
    size_t literalAt = 0;  // the first byte not yet in a token
    // Zero runs are found by the aligned 8-byte words of zeros they hold, then stretched byte by
    // byte: each is at least 8 long, so its token (4 bytes) always saves bytes.
    size_t at = 0;
    while (at + 8 <= size) {
        if (Word(image + at) != 0) {
            at += 8;
            continue;
        }
        size_t runStart = at;
        while (runStart > literalAt && image[runStart - 1] == 0) --runStart;
        size_t runEnd = at + 8;
        while (runEnd + 8 <= size && Word(image + runEnd) == 0) runEnd += 8;
        while (runEnd < size && image[runEnd] == 0) ++runEnd;
        out = PutToken(out, image + literalAt, runStart - literalAt, runEnd - runStart);
        literalAt = runEnd;
        at = (runEnd + 7) & ~size_t(7);
    }
    // Trailing zeros need no token: unpacking fills up to the size.
    size_t end = size;
    while (end > literalAt && image[end - 1] == 0) --end;
    if (end > literalAt) out = PutToken(out, image + literalAt, end - literalAt, 0);
    return static_cast<size_t>(out - start);
}

bool UnpackZeroRuns(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t size) {
    size_t in = 0, at = 0;
    while (in < packedSize) {
        if (packedSize - in < 4) return false;
        const size_t literalBytes = packed[in] | static_cast<size_t>(packed[in + 1]) << 8;
        const size_t zeros = packed[in + 2] | static_cast<size_t>(packed[in + 3]) << 8;
        in += 4;
        if (literalBytes > packedSize - in || literalBytes + zeros > size - at) return false;
        // Tokens are short (a key's bytes and its padding): copied in 16-byte steps while the
        // steps stay within both buffers, the bytes a step writes past its run are written again
        // by the next token or the closing zeros.
        if (literalBytes + zeros + 16 <= size - at && literalBytes + 16 <= packedSize - in) {
            for (size_t i = 0; i < literalBytes; i += 16) std::memcpy(out + at + i, packed + in + i, 16);
            at += literalBytes;
            static constexpr uint8_t Zeros[16] = {};
            for (size_t i = 0; i < zeros; i += 16) std::memcpy(out + at + i, Zeros, 16);
        } else {
            std::memcpy(out + at, packed + in, literalBytes);
            at += literalBytes;
            std::memset(out + at, 0, zeros);
        }
        in += literalBytes;
        at += zeros;
    }
    if (at < size) std::memset(out + at, 0, size - at);
    return true;
}

}  // namespace dbengine
