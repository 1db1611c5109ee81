#pragma once
// The CRC-32 of the gzip and zip formats (reflected polynomial 0xEDB88320), continued from `crc`
// over `count` bytes exactly as zlib's crc32 (so stored checksums keep their values): 0 starts
// one. Runs of 16 bytes and more are folded with the processor's carry-less multiply where it
// has one (the journal's entries are mostly a few dozen bytes); a few bytes go one at a time, the
// rest through zlib.

#include <cstddef>
#include <cstdint>

namespace dbengine {

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count);

}  // namespace dbengine
