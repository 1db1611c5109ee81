#include "dbengine/index/PageMemory.h"

#include <array>
#include <mutex>
#include <new>
#include <vector>

#include "platform/Memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define PAGE_MEMORY_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define PAGE_MEMORY_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define PAGE_MEMORY_POISON(p, n) ((void)(p), (void)(n))
#define PAGE_MEMORY_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace dbengine {

namespace {

constexpr size_t PageMemoryStep = TPageBlock::PageBlockStep;
constexpr size_t PageMemoryMaxSteps = TPageBlock::MaxPooledBytes / PageMemoryStep;
// One large page of common hardware: the system backs a run with one when it can.
constexpr size_t PageMemoryRunBytes = size_t(2) << 20;

size_t PageMemorySteps(size_t bytes) {
    return (bytes + PageMemoryStep - 1) / PageMemoryStep;
}

class TPageMemoryPool {
public:
    uint8_t* Take(size_t steps) {
        std::lock_guard<std::mutex> lock(Mutex);
        uint8_t* block = TakeLocked(steps);
        InUseSteps += steps;
        PAGE_MEMORY_UNPOISON(block, steps * PageMemoryStep);
        return block;
    }

    void Give(uint8_t* block, size_t steps) {
        std::lock_guard<std::mutex> lock(Mutex);
        PAGE_MEMORY_POISON(block, steps * PageMemoryStep);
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

    TPageMemoryState State() {
        std::lock_guard<std::mutex> lock(Mutex);
        return {Runs.size() * PageMemoryRunBytes, InUseSteps * PageMemoryStep};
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
        for (size_t larger = steps + 1; larger <= PageMemoryMaxSteps; ++larger) {
            std::vector<uint8_t*>& list = Free[larger];
            if (list.empty()) continue;
            uint8_t* block = list.back();
            list.pop_back();
            Free[larger - steps].push_back(block + steps * PageMemoryStep);
            return block;
        }
        // A new run; what is left of the current one stays free as one block. The lists take
        // their room before the run is made, so that nothing is lost when either fails.
        if (LeftSteps > 0) Free[LeftSteps].reserve(Free[LeftSteps].size() + 1);
        Runs.reserve(Runs.size() + 1);
        auto* run = static_cast<uint8_t*>(platform::AllocateZeroedPages(PageMemoryRunBytes));
        if (run == nullptr) throw std::bad_alloc();
        PAGE_MEMORY_POISON(run, PageMemoryRunBytes);
        if (LeftSteps > 0) Free[LeftSteps].push_back(Left);
        Runs.push_back(run);
        Left = run;
        LeftSteps = PageMemoryRunBytes / PageMemoryStep;
        return Cut(steps);
    }

    uint8_t* Cut(size_t steps) {
        uint8_t* block = Left;
        Left += steps * PageMemoryStep;
        LeftSteps -= steps;
        return block;
    }

    // With no block in use every run but the first goes back, and the first is cut anew.
    void ReleaseAllButOne() {
        if (Runs.empty()) return;
        for (size_t k = 1; k < Runs.size(); ++k) platform::FreeZeroedPages(Runs[k], PageMemoryRunBytes);
        Runs.resize(1);
        for (std::vector<uint8_t*>& list : Free) list.clear();
        Left = Runs[0];
        LeftSteps = PageMemoryRunBytes / PageMemoryStep;
    }

    std::mutex Mutex;
    std::array<std::vector<uint8_t*>, PageMemoryMaxSteps + 1> Free;
    std::vector<uint8_t*> Runs;
    uint8_t* Left = nullptr;
    size_t LeftSteps = 0;
    size_t InUseSteps = 0;
};

TPageMemoryPool& PageMemoryPool() {
    // Never destroyed: pages of tables still open at exit give their blocks back after it.
    static TPageMemoryPool* pool = new TPageMemoryPool;
    return *pool;
}

}  // namespace

TPageBlock::TPageBlock(size_t bytes) {
    if (bytes == 0) return;
    if (bytes > MaxPooledBytes) {
        Bytes = new uint8_t[bytes];
    } else {
        Bytes = PageMemoryPool().Take(PageMemorySteps(bytes));
    }
    Size = bytes;
}

void TPageBlock::Release() noexcept {
    if (Bytes == nullptr) return;
    if (Size > MaxPooledBytes)
        delete[] Bytes;
    else
        PageMemoryPool().Give(Bytes, PageMemorySteps(Size));
    Bytes = nullptr;
    Size = 0;
}

TPageMemoryState PageMemoryState() {
    return PageMemoryPool().State();
}

}  // namespace dbengine
