#include "dbengine/data/StretchReadAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dbengine {
namespace {

// Jobs started one after another and waited for at once, once the thread has begun them, or
// after a while: each runs exactly once, on the thread or on the waiting side; what it throws
// reaches the wait; a job the thread has begun is waited for, not done again; and jobs waited
// for at once are (some of them) done by the waiting side rather than waited for.
TEST(StretchReadAheadTest, EachJobRunsOnceOnOneSide) {
    constexpr int Rounds = 3000;
    std::vector<int> runs(Rounds, 0);
    std::vector<std::thread::id> ranOn(Rounds);
    const std::thread::id self = std::this_thread::get_id();
    int onWaitingSide = 0;
    {
        TStretchReadAhead reader;
        for (int round = 0; round < Rounds; ++round) {
            SCOPED_TRACE(round);
            std::atomic<bool> began{false};
            reader.Start([&, round] {
                ++runs[static_cast<size_t>(round)];
                began.store(true, std::memory_order_release);
                // Now and then still under way when the wait comes.
                if (round % 30 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ranOn[static_cast<size_t>(round)] = std::this_thread::get_id();
                if (round % 7 == 0) throw std::runtime_error("job " + std::to_string(round));
            });
            const int64_t takenBefore = reader.JobsTakenBack();
            const int mode = round % 3;
            if (mode == 1) {
                // The thread takes every job up in the end, whoever waits.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!began.load(std::memory_order_acquire)) {
                    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the thread never took the job up";
                    std::this_thread::yield();
                }
            } else if (mode == 2) {
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::nanoseconds(round * 37 % 20000);
                while (std::chrono::steady_clock::now() < until) {
                }
            }
            const std::exception_ptr failure = reader.Wait();
            ASSERT_EQ(runs[static_cast<size_t>(round)], 1);
            if (ranOn[static_cast<size_t>(round)] == self) ++onWaitingSide;
            if (mode == 1) {
                EXPECT_NE(ranOn[static_cast<size_t>(round)], self);
                EXPECT_EQ(reader.JobsTakenBack(), takenBefore);
            }
            if (round % 7 == 0) {
                ASSERT_NE(failure, nullptr);
                try {
                    std::rethrow_exception(failure);
                } catch (const std::runtime_error& e) {
                    EXPECT_EQ(std::string(e.what()), "job " + std::to_string(round));
                }
            } else {
                EXPECT_EQ(failure, nullptr);
            }
            // A second wait finds the job done and does nothing.
            reader.Wait();
            ASSERT_EQ(runs[static_cast<size_t>(round)], 1);
        }
        EXPECT_EQ(reader.JobsTakenBack(), onWaitingSide);
        EXPECT_GT(onWaitingSide, 0);
        EXPECT_LT(onWaitingSide, Rounds);
    }
    // A job still under way or not taken up when the reader goes is done first, once.
    for (int k = 0; k < 200; ++k) {
        int ran = 0;
        {
            TStretchReadAhead reader;
            reader.Start([&ran] { ++ran; });
            if (k % 2 == 1) {
                reader.Wait();
                reader.Start([&ran] { ++ran; });
            }
        }
        ASSERT_EQ(ran, 1 + k % 2) << k;
    }
}

}  // namespace
}  // namespace dbengine
