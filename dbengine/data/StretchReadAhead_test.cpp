#include "dbengine/data/StretchReadAhead.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "platform/testsupport/ChildProcess.h"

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

// Whether job, started on reader, is taken up by a thread other than this one within a few
// seconds (a thread that is not there never takes it up); the job is then waited for.
bool TakenUpByAThread(TStretchReadAhead& reader) {
    std::atomic<bool> began{false};
    std::thread::id ranOn;
    reader.Start([&] {
        ranOn = std::this_thread::get_id();
        began.store(true, std::memory_order_release);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!began.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    reader.Wait();
    return ranOn != std::this_thread::get_id();
}

// The threads are kept for the process: readers one after another (as the walks of statements
// are) borrow the thread the first one made, two at once have one each, and a child made by
// fork, which has none of its parent's threads, makes its own instead of handing its reads to a
// thread that is not there.
TEST(StretchReadAheadTest, ThreadsAreKeptForTheProcessAndAForkMakesItsOwn) {
    {
        TStretchReadAhead first;
        ASSERT_TRUE(TakenUpByAThread(first));
    }
    const int64_t made = TStretchReadAhead::ThreadsMade();
    for (int k = 0; k < 20; ++k) {
        TStretchReadAhead reader;
        ASSERT_TRUE(TakenUpByAThread(reader)) << k;
        ASSERT_TRUE(TakenUpByAThread(reader)) << k;
    }
    EXPECT_EQ(TStretchReadAhead::ThreadsMade(), made) << "a reader after another made a thread of its own";
    {
        TStretchReadAhead one, two;
        ASSERT_TRUE(TakenUpByAThread(one));
        ASSERT_TRUE(TakenUpByAThread(two));
        EXPECT_LE(TStretchReadAhead::ThreadsMade(), made + 1);
    }

    const int child = platform::testsupport::RunInChildProcess([] {
        const int64_t before = TStretchReadAhead::ThreadsMade();
        for (int k = 0; k < 3; ++k) {
            TStretchReadAhead reader;
            if (!TakenUpByAThread(reader)) return 1;
        }
        return TStretchReadAhead::ThreadsMade() == before + 1 ? 0 : 2;
    });
    EXPECT_EQ(child, 0);
    // The parent's threads are still there for it.
    TStretchReadAhead after;
    EXPECT_TRUE(TakenUpByAThread(after));
    EXPECT_LE(TStretchReadAhead::ThreadsMade(), made + 1);
}

// A process held to one processor: the thread and the walk take turns on it, so neither side
// looks for the other's turn before it sleeps (a look would only keep the other from running),
// and every job still runs once. A child made by fork makes its own thread, with the processors
// it has.
TEST(StretchReadAheadTest, OnOneProcessorNeitherSideLooksBeforeSleeping) {
    const int child = platform::testsupport::RunInChildProcess([] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
        int first = 0;
        while (!CPU_ISSET(first, &set)) ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) return 2;
        const int64_t looksBefore = TStretchReadAhead::LooksBeforeSleep();
        constexpr int Rounds = 300;
        std::vector<int> runs(Rounds, 0);
        {
            TStretchReadAhead reader;
            for (int round = 0; round < Rounds; ++round) {
                reader.Start([&runs, round] {
                    // Now and then long enough for the walk to wait for the thread.
                    if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
                    ++runs[static_cast<size_t>(round)];
                });
                if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
                if (reader.Wait() != nullptr) return 3;
            }
        }
        for (int n : runs)
            if (n != 1) return 4;
        return TStretchReadAhead::LooksBeforeSleep() == looksBefore ? 0 : 5;
    });
    EXPECT_EQ(child, 0) << "1: no processors, 2: not held to one, 3: a job failed, 4: a job not run once, "
                           "5: a side looked before sleeping";
}

}  // namespace
}  // namespace dbengine
