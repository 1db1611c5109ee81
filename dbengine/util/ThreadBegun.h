#pragma once
// Whether a helper thread the engine started has begun to run its own code. A fork waits for that:
// a thread still starting may hold locks of the run-time (the memory allocator of a sanitized
// build takes its own there, and does not take them over a fork), and a thread the child starts
// would wait for them for ever.

#include <atomic>
#include <chrono>
#include <thread>

namespace dbengine {

class TThreadBegun {
public:
    // In a forked child, which has none of the parent's threads: not begun until it starts one.
    void Starting() noexcept { Begun.store(false, std::memory_order_release); }
    // The thread's first step.
    void Begin() noexcept { Begun.store(true, std::memory_order_release); }
    // Waits for a started thread's first step: it comes within microseconds; a thread that never
    // runs (the system out of resources) is not waited for past a few seconds.
    void AwaitIfStarted(bool started) const noexcept {
        if (!started) return;
        for (int k = 0; k < 50000 && !Begun.load(std::memory_order_acquire); ++k)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

private:
    std::atomic<bool> Begun{false};
};

}  // namespace dbengine
