#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/Process.h"

namespace platform {
namespace {

// True when Bytes bytes from Block are all zero.
bool AllZero(const void* Block, size_t Bytes) {
    const auto* p = static_cast<const uint8_t*>(Block);
    for (size_t i = 0; i < Bytes; ++i)
        if (p[i] != 0) return false;
    return true;
}

// A block grown step by step, through small and large sizes, keeps every byte written before each
// step and reads as zeros past them.
TEST(ZeroedPages, GrowingKeepsTheContentsAndAddsZeros) {
    const size_t steps[] = {1, 100, 4096, 4097, 65536, 3u << 20, 3u << 20, 9u << 20};
    void* block = nullptr;
    size_t size = 0;
    for (size_t next : steps) {
        SCOPED_TRACE(next);
        void* grown = GrowZeroedPages(block, size, next);
        ASSERT_NE(grown, nullptr);
        block = grown;
        auto* bytes = static_cast<uint8_t*>(block);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], uint8_t(i * 7 + 1)) << "byte " << i;
        ASSERT_TRUE(AllZero(bytes + size, next - size));
        for (size_t i = size; i < next; ++i) bytes[i] = uint8_t(i * 7 + 1);
        size = std::max(size, next);
    }
    FreeZeroedPages(block, size);
}

TEST(ZeroedPages, EmptyRequestsAndRefusals) {
    EXPECT_EQ(AllocateZeroedPages(0), nullptr);
    FreeZeroedPages(nullptr, 4096);  // ignored
    void* block = AllocateZeroedPages(10);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllZero(block, 4096)) << "a whole page";
    std::memset(block, 0xAB, 10);
    // Shrinking or keeping the size gives the block back as it is.
    EXPECT_EQ(GrowZeroedPages(block, 10, 5), block);
    EXPECT_EQ(static_cast<uint8_t*>(block)[9], 0xAB);
    // A size no system can give: nullptr with the error set, the block untouched.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GrowZeroedPages(block, 10, size_t(1) << 62), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(static_cast<uint8_t*>(block)[0], 0xAB);
    EXPECT_EQ(AllocateZeroedPages(size_t(1) << 62), nullptr);
    FreeZeroedPages(block, 10);
}

}  // namespace
}  // namespace platform
