#include "dbengine/util/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace dbengine {
namespace {

// The folded runs give zlib's values: every length about the fold's steps (64-byte start, 16-byte
// blocks, the rest), each at a random alignment and continued from a random value, and a long run
// whole and in pieces.
TEST(Crc32Test, GivesZlibsValueForEveryLengthAlignmentAndStart) {
    std::mt19937 random(11);
    std::vector<uint8_t> bytes(1 << 20);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    auto zlib = [](uint32_t crc, const uint8_t* p, size_t n) {
        return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
    };
    for (size_t length = 0; length <= 700; ++length) {
        const size_t at = random() % 16;
        const uint32_t start = length % 3 == 0 ? 0 : static_cast<uint32_t>(random());
        ASSERT_EQ(Crc32(start, bytes.data() + at, length), zlib(start, bytes.data() + at, length))
            << "length " << length << " at " << at;
    }
    EXPECT_EQ(Crc32(0, bytes.data(), bytes.size()), zlib(0, bytes.data(), bytes.size()));
    uint32_t pieces = 0;
    for (size_t at = 0; at < bytes.size(); at += 5000)
        pieces = Crc32(pieces, bytes.data() + at, std::min<size_t>(5000, bytes.size() - at));
    EXPECT_EQ(pieces, zlib(0, bytes.data(), bytes.size()));
    // A known value: the CRC-32 check string.
    const char* check = "123456789";
    EXPECT_EQ(Crc32(0, reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
}

}  // namespace
}  // namespace dbengine
