#include "dbengine/util/LargePageMemory.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "dbengine/util/ThreadBegun.h"
#include "platform/Memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define BLOCK_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define BLOCK_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define BLOCK_POOL_POISON(p, n) ((void)(p), (void)(n))
#define BLOCK_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace dbengine {

namespace {

// Runs no pool uses now, kept for the next one that needs a run. Never destroyed: blocks given
// back after exit still find it.
class TSpareRuns {
public:
    uint8_t* Take() noexcept {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Count == 0) return nullptr;
        uint8_t* run = Runs[--Count];
        BLOCK_POOL_UNPOISON(run, BlockPoolRunBytes);
        return run;
    }

    void Give(uint8_t* run) noexcept {
        if (run == nullptr) return;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (Count < MaxSpareRuns) {
                BLOCK_POOL_POISON(run, BlockPoolRunBytes);
                Runs[Count++] = run;
                return;
            }
        }
        // The address range may be mapped again by anyone: it must not stay marked as freed.
        BLOCK_POOL_UNPOISON(run, BlockPoolRunBytes);
        platform::FreeZeroedPages(run, BlockPoolRunBytes);
    }

    size_t Kept() noexcept {
        std::lock_guard<std::mutex> lock(Mutex);
        return Count;
    }

    void LockForFork() { Mutex.lock(); }
    void UnlockAfterFork() { Mutex.unlock(); }

private:
    std::mutex Mutex;
    uint8_t* Runs[MaxSpareRuns] = {};
    size_t Count = 0;
};

TSpareRuns& Spare() {
    static TSpareRuns* spare = new TSpareRuns;
    return *spare;
}

// Keeps one run ready ahead of the pools' growth: when a pool takes a run and none is left spare,
// a thread of its own maps a fresh one and touches each of its pages, so that the pool that grows
// next finds memory that is already the process's own. The first touch of fresh memory is paid
// off the path of the work (on some machines it costs milliseconds per run). Never destroyed; a
// child made by fork starts without the thread and makes its own when it needs one.
class TRunPreparer {
public:
    void Ask() noexcept {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!Enabled) return;
        Wanted = true;
        if (!Started) {
            try {
                std::thread(&TRunPreparer::Loop, this).detach();
                Started = true;
                static const bool forkHandled = [] {
                    pthread_atfork(&TRunPreparer::BeforeFork, &TRunPreparer::AfterForkInParent,
                                   &TRunPreparer::AfterForkInChild);
                    return true;
                }();
                (void)forkHandled;
            } catch (...) {
                return;  // no thread: pools take fresh runs themselves
            }
        }
        Woken.notify_one();
    }

    void SetEnabled(bool enabled) {
        std::unique_lock<std::mutex> lock(Mutex);
        Enabled = enabled;
        if (!enabled) {
            Wanted = false;
            Idle.wait(lock, [this] { return !Busy; });
        }
    }

    static TRunPreparer& Instance() {
        static TRunPreparer* preparer = new TRunPreparer;
        return *preparer;
    }

private:
    void Loop() {
        LoopBegun.Begin();
        std::unique_lock<std::mutex> lock(Mutex);
        for (;;) {
            Woken.wait(lock, [this] { return Wanted; });
            Wanted = false;
            if (Spare().Kept() > 0) continue;
            Busy = true;
            lock.unlock();
            auto* run = static_cast<uint8_t*>(platform::AllocateZeroedPages(BlockPoolRunBytes));
            if (run != nullptr) {
                // A write, not a read: a read would map the shared zero page.
                for (size_t at = 0; at < BlockPoolRunBytes; at += 4096)
                    static_cast<volatile uint8_t*>(run)[at] = 0;
                Spare().Give(run);
            }
            lock.lock();
            Busy = false;
            Idle.notify_all();
        }
    }

    // The locks are held over a fork so that the child never finds one taken by a thread it does
    // not have.
    static void BeforeFork() {
        Instance().Mutex.lock();
        // The thread's first step takes no lock: waited for under the mutex.
        Instance().LoopBegun.AwaitIfStarted(Instance().Started);
        Spare().LockForFork();
    }
    static void AfterForkInParent() {
        Spare().UnlockAfterFork();
        Instance().Mutex.unlock();
    }
    // The child has none of the parent's threads, but the preparer's lock and condition
    // variables may still count the parent's thread as a holder or a waiter: they are made anew
    // in place (the old ones are left as they are, without being destroyed).
    static void AfterForkInChild() {
        Spare().UnlockAfterFork();
        TRunPreparer& preparer = Instance();
        new (&preparer.Mutex) std::mutex;
        new (&preparer.Woken) std::condition_variable;
        new (&preparer.Idle) std::condition_variable;
        preparer.Started = false;
        preparer.LoopBegun.Starting();
        preparer.Wanted = false;
        preparer.Busy = false;
    }

    std::mutex Mutex;
    std::condition_variable Woken, Idle;
    bool Enabled = true;
    bool Started = false;
    bool Wanted = false;
    bool Busy = false;
    TThreadBegun LoopBegun;
};

class TBlockPoolRuns {
public:
    TBlockPoolRuns(size_t step, size_t maxSteps) : Step(step), MaxSteps(maxSteps), Free(maxSteps + 1) {}

    size_t StepBytes() const { return Step; }
    size_t Largest() const { return Step * MaxSteps; }
    size_t StepsOf(size_t bytes) const { return (bytes + Step - 1) / Step; }

    uint8_t* Take(size_t steps) {
        std::lock_guard<std::mutex> lock(Mutex);
        uint8_t* block = TakeLocked(steps);
        InUseSteps += steps;
        BLOCK_POOL_UNPOISON(block, steps * Step);
        return block;
    }

    void Give(uint8_t* block, size_t steps) noexcept {
        std::lock_guard<std::mutex> lock(Mutex);
        BLOCK_POOL_POISON(block, steps * Step);
        InUseSteps -= steps;
        if (InUseSteps == 0) {
            ReleaseAllButOne();
            return;
        }
        try {
            Free[steps].push_back(block);
        } catch (...) {
            // No room to list it: the block stays unused until its run goes back.
        }
    }

    TBlockPoolState State() {
        std::lock_guard<std::mutex> lock(Mutex);
        return {Runs.size() * BlockPoolRunBytes, InUseSteps * Step};
    }

private:
    uint8_t* TakeLocked(size_t steps) {
        std::vector<uint8_t*>& same = Free[steps];
        if (!same.empty()) {
            uint8_t* block = same.back();
            same.pop_back();
            return block;
        }
        if (LeftSteps >= steps) return Cut(steps);
        // A larger free block, the smallest there is, split: the rest stays free.
        for (size_t larger = steps + 1; larger <= MaxSteps; ++larger) {
            std::vector<uint8_t*>& list = Free[larger];
            if (list.empty()) continue;
            Free[larger - steps].reserve(Free[larger - steps].size() + 1);
            uint8_t* block = list.back();
            list.pop_back();
            Free[larger - steps].push_back(block + steps * Step);
            return block;
        }
        // A new run; what is left of the current one stays free as one block (or, past the
        // largest block, as blocks of the largest size and one of the rest). The lists take
        // their room before the run is made, so that nothing is lost when either fails.
        const size_t whole = LeftSteps / MaxSteps, rest = LeftSteps % MaxSteps;
        if (whole > 0) Free[MaxSteps].reserve(Free[MaxSteps].size() + whole);
        if (rest > 0) Free[rest].reserve(Free[rest].size() + 1);
        Runs.reserve(Runs.size() + 1);
        uint8_t* run = Spare().Take();
        if (run == nullptr) run = static_cast<uint8_t*>(platform::AllocateZeroedPages(BlockPoolRunBytes));
        if (run == nullptr) throw std::bad_alloc();
        TRunPreparer::Instance().Ask();
        BLOCK_POOL_POISON(run, BlockPoolRunBytes);
        for (size_t k = 0; k < whole; ++k) Free[MaxSteps].push_back(Cut(MaxSteps));
        if (rest > 0) Free[rest].push_back(Cut(rest));
        Runs.push_back(run);
        Left = run;
        LeftSteps = BlockPoolRunBytes / Step;
        return Cut(steps);
    }

    uint8_t* Cut(size_t steps) {
        uint8_t* block = Left;
        Left += steps * Step;
        LeftSteps -= steps;
        return block;
    }

    // With no block in use every run but the first leaves the pool (kept spare or given back to
    // the system), and the first is cut anew.
    void ReleaseAllButOne() noexcept {
        if (Runs.empty()) return;
        for (size_t k = 1; k < Runs.size(); ++k) Spare().Give(Runs[k]);
        Runs.resize(1);
        for (std::vector<uint8_t*>& list : Free) list.clear();
        Left = Runs[0];
        LeftSteps = BlockPoolRunBytes / Step;
    }

    const size_t Step;
    const size_t MaxSteps;
    std::mutex Mutex;
    std::vector<std::vector<uint8_t*>> Free;  // by steps
    std::vector<uint8_t*> Runs;
    uint8_t* Left = nullptr;
    size_t LeftSteps = 0;
    size_t InUseSteps = 0;
};

TBlockPoolRuns& RunsOf(TBlockPool pool) {
    // Never destroyed: caches of tables still open at exit give their blocks back after it.
    static TBlockPoolRuns* pages = new TBlockPoolRuns(4096, 32);
    static TBlockPoolRuns* small = new TBlockPoolRuns(64, 128);
    static TBlockPoolRuns* images = new TBlockPoolRuns(256, 16);
    switch (pool) {
        case TBlockPool::IndexPages:
            return *pages;
        case TBlockPool::SmallBlocks:
            return *small;
        default:
            return *images;
    }
}

}  // namespace

size_t BlockPoolStep(TBlockPool pool) {
    return RunsOf(pool).StepBytes();
}

size_t BlockPoolLargest(TBlockPool pool) {
    return RunsOf(pool).Largest();
}

uint8_t* TakeBlock(TBlockPool pool, size_t bytes) {
    TBlockPoolRuns& runs = RunsOf(pool);
    if (bytes > runs.Largest()) return new uint8_t[bytes];
    return runs.Take(runs.StepsOf(bytes == 0 ? 1 : bytes));
}

void GiveBlock(TBlockPool pool, uint8_t* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    TBlockPoolRuns& runs = RunsOf(pool);
    if (bytes > runs.Largest())
        delete[] block;
    else
        runs.Give(block, runs.StepsOf(bytes == 0 ? 1 : bytes));
}

uint8_t* TakeSpareRun() noexcept {
    return Spare().Take();
}

void GiveSpareRun(uint8_t* run) noexcept {
    Spare().Give(run);
}

size_t SpareRunCount() noexcept {
    return Spare().Kept();
}

TLentRun::TLentRun() noexcept : Run(TakeSpareRun()) {
    if (Run == nullptr) Run = static_cast<uint8_t*>(platform::AllocateZeroedPages(BlockPoolRunBytes));
}

TLentRun::~TLentRun() {
    GiveSpareRun(Run);
}

void SetRunReadyAhead(bool enabled) {
    TRunPreparer::Instance().SetEnabled(enabled);
}

TBlockPoolState BlockPoolState(TBlockPool pool) {
    return RunsOf(pool).State();
}

}  // namespace dbengine
