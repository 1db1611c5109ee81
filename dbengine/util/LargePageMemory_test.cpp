#include "dbengine/util/LargePageMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Memory.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

bool PoolsIdle() {
    return BlockPoolState(TBlockPool::IndexPages).InUseBytes == 0 &&
           BlockPoolState(TBlockPool::SmallBlocks).InUseBytes == 0;
}

// The spare runs this test finds are taken out first, so that it starts from none.
std::vector<uint8_t*> TakeAllSpare() {
    std::vector<uint8_t*> runs;
    while (uint8_t* run = TakeSpareRun()) runs.push_back(run);
    return runs;
}

// Runs a pool lets go of once it is idle are kept spare, never more than the cap, and serve the
// next pool that needs a run; whatever they held, a block cut from them is the taker's alone.
TEST(SpareRunsTest, RunsLeftByAPoolServeTheNextOneUpToTheCap) {
    if (!PoolsIdle()) GTEST_SKIP() << "blocks of other tests are held";
    TNoRunReadyAhead settled;
    std::vector<uint8_t*> earlier = TakeAllSpare();
    ASSERT_EQ(SpareRunCount(), 0u);

    const size_t largest = BlockPoolLargest(TBlockPool::IndexPages);
    const size_t perRun = BlockPoolRunBytes / largest;
    std::vector<uint8_t*> blocks;
    for (size_t k = 0; k < (MaxSpareRuns + 3) * perRun; ++k) {
        blocks.push_back(TakeBlock(TBlockPool::IndexPages, largest));
        std::memset(blocks.back(), 0xC3, largest);
    }
    ASSERT_GE(BlockPoolState(TBlockPool::IndexPages).RunBytes, (MaxSpareRuns + 2) * BlockPoolRunBytes);
    for (uint8_t* block : blocks) GiveBlock(TBlockPool::IndexPages, block, largest);
    EXPECT_EQ(BlockPoolState(TBlockPool::IndexPages).RunBytes, BlockPoolRunBytes) << "one run stays";
    EXPECT_EQ(SpareRunCount(), MaxSpareRuns) << "the others kept spare up to the cap, the rest given back";

    // The other pool grows from a spare run: one fewer is kept.
    const size_t smallLargest = BlockPoolLargest(TBlockPool::SmallBlocks);
    const size_t runsBefore = BlockPoolState(TBlockPool::SmallBlocks).RunBytes;
    std::vector<uint8_t*> small;
    while (BlockPoolState(TBlockPool::SmallBlocks).RunBytes == runsBefore) {
        small.push_back(TakeBlock(TBlockPool::SmallBlocks, smallLargest));
        std::memset(small.back(), static_cast<int>(small.size() & 0xFF), smallLargest);
    }
    EXPECT_EQ(SpareRunCount(), MaxSpareRuns - 1);
    for (size_t k = 0; k < small.size(); ++k)
        ASSERT_TRUE(std::all_of(small[k], small[k] + smallLargest,
                                [&](uint8_t v) { return v == static_cast<uint8_t>((k + 1) & 0xFF); }))
            << "block " << k;
    for (uint8_t* block : small) GiveBlock(TBlockPool::SmallBlocks, block, smallLargest);

    // A spare run taken on its own is writable whole; runs given past the cap go back to the
    // system, and the pages mapped after them are no freed memory.
    std::vector<uint8_t*> taken = TakeAllSpare();
    ASSERT_FALSE(taken.empty());
    for (uint8_t* run : taken) std::memset(run, 0x11, BlockPoolRunBytes);
    for (size_t k = 0; k < 2; ++k)
        taken.push_back(static_cast<uint8_t*>(platform::AllocateZeroedPages(BlockPoolRunBytes)));
    for (uint8_t* run : taken) GiveSpareRun(run);
    EXPECT_EQ(SpareRunCount(), MaxSpareRuns);
    GiveSpareRun(nullptr);
    EXPECT_EQ(SpareRunCount(), MaxSpareRuns);
    void* fresh = platform::AllocateZeroedPages(4 * BlockPoolRunBytes);
    ASSERT_NE(fresh, nullptr);
    std::memset(fresh, 0x5A, 4 * BlockPoolRunBytes);
    platform::FreeZeroedPages(fresh, 4 * BlockPoolRunBytes);
    for (uint8_t* run : earlier) GiveSpareRun(run);
}

// A pool that grows with no run left spare gets one made ready behind it, whole memory of this
// process that the next growth takes instead of fresh pages. Children forked meanwhile, at any
// point of that work, grow their own pools without waiting on a lock the parent's thread held.
TEST(SpareRunsTest, AGrowingPoolFindsTheNextRunReady) {
    if (!PoolsIdle()) GTEST_SKIP() << "blocks of other tests are held";
    std::vector<uint8_t*> earlier = TakeAllSpare();
    const size_t largest = BlockPoolLargest(TBlockPool::IndexPages);
    auto waitForSpare = [] {
        for (int k = 0; k < 5000 && SpareRunCount() == 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return SpareRunCount();
    };
    std::vector<uint8_t*> blocks;
    for (size_t growth = 0; growth < 3; ++growth) {
        // Each growth after the first takes the run made ready, and another is made.
        const size_t before = BlockPoolState(TBlockPool::IndexPages).RunBytes;
        while (BlockPoolState(TBlockPool::IndexPages).RunBytes == before)
            blocks.push_back(TakeBlock(TBlockPool::IndexPages, largest));
        ASSERT_GE(waitForSpare(), 1u) << "growth " << growth;
    }
    for (int child = 0; child < 20; ++child) {
        blocks.push_back(TakeBlock(TBlockPool::IndexPages, largest));
        const int status = platform::testsupport::RunInChildProcess([&] {
            const size_t small = BlockPoolLargest(TBlockPool::SmallBlocks);
            std::vector<uint8_t*> own;
            for (int growth = 0; growth < 2; ++growth) {
                const size_t before = BlockPoolState(TBlockPool::SmallBlocks).RunBytes;
                while (BlockPoolState(TBlockPool::SmallBlocks).RunBytes == before) {
                    own.push_back(TakeBlock(TBlockPool::SmallBlocks, small));
                    std::memset(own.back(), 0x77, small);
                }
            }
            const bool ready = waitForSpare() > 0;  // made by the child's own thread
            for (uint8_t* block : own) GiveBlock(TBlockPool::SmallBlocks, block, small);
            return ready ? 0 : 1;
        });
        ASSERT_EQ(status, 0) << "child " << child;
    }
    for (uint8_t* block : blocks) std::memset(block, 0x3C, largest);
    for (uint8_t* block : blocks) GiveBlock(TBlockPool::IndexPages, block, largest);
    SetRunReadyAhead(false);  // settles the count
    SetRunReadyAhead(true);
    for (uint8_t* run : TakeAllSpare()) GiveSpareRun(run);
    for (uint8_t* run : earlier) GiveSpareRun(run);
}

}  // namespace
}  // namespace dbengine
