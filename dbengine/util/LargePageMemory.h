#pragma once
// Pools of memory blocks for what the engine's caches hold by the thousand (index pages, cached
// records): blocks are cut from large runs of memory (the first touch of fresh memory is what a
// long run of changes pays most for, so runs are kept and used again), a block given back
// serves the next one of its size or is split for a smaller one, and once no block of a pool is in
// use its runs (but one) leave it. A run that leaves a pool is kept spare, up to a few of them,
// for the next pool or large block that needs one: memory the process has touched already costs
// nothing to use again, where each first touch of a fresh page costs far more than the work done
// in it. Blocks larger than the pool's largest come from the heap. The pools are shared by the
// whole process and safe between threads.

#include <cstddef>
#include <cstdint>

namespace dbengine {

enum class TBlockPool : uint8_t {
    IndexPages,   // steps of 4096 bytes, up to 128 KB
    SmallBlocks,  // steps of 64 bytes, up to 8 KB: cached records and page objects
    PageImages,   // steps of 256 bytes, up to 4 KB: index pages kept in their stored form
};

// Bytes of one step of the pool, and the largest block it cuts.
size_t BlockPoolStep(TBlockPool pool);
size_t BlockPoolLargest(TBlockPool pool);

// A block of at least bytes (> 0) bytes, its content unspecified; throws std::bad_alloc when no
// memory is left. GiveBlock takes the same byte count back.
uint8_t* TakeBlock(TBlockPool pool, size_t bytes);
void GiveBlock(TBlockPool pool, uint8_t* block, size_t bytes) noexcept;

// The size of the pools' runs, and how many runs at most are kept spare.
constexpr size_t BlockPoolRunBytes = size_t(2) << 20;
constexpr size_t MaxSpareRuns = 8;

// A spare run of BlockPoolRunBytes bytes, its content unspecified; nullptr when none is kept.
uint8_t* TakeSpareRun() noexcept;
// Keeps a run taken from the system with platform::AllocateZeroedPages(BlockPoolRunBytes), or
// from TakeSpareRun, as spare; past MaxSpareRuns it goes back to the system.
void GiveSpareRun(uint8_t* run) noexcept;
// Runs kept spare now, for tests.
size_t SpareRunCount() noexcept;

// A run lent for a while to what fills a buffer of up to BlockPoolRunBytes bytes anew each time it
// runs (a walk's stretches): a spare run when one is kept, else a new one, kept spare again when
// the loan ends. Pages the process has touched once cost nothing to fill again, where every page of
// a new buffer costs a fault at its first touch. Bytes() is null when the system had no memory for
// a run; the content is unspecified.
class TLentRun {
public:
    TLentRun() noexcept;
    ~TLentRun();
    TLentRun(const TLentRun&) = delete;
    TLentRun& operator=(const TLentRun&) = delete;
    uint8_t* Bytes() const { return Run; }

private:
    uint8_t* Run = nullptr;
};

// Whether a run is made ready ahead, on a thread of its own, when a pool grows and no run is left
// spare (on unless turned off). Turning it off waits for a run being made to be kept spare, so
// that tests counting spare runs see a settled count.
void SetRunReadyAhead(bool enabled);

// Turns runs made ready ahead off for its lifetime, for tests that count spare runs.
class TNoRunReadyAhead {
public:
    TNoRunReadyAhead() { SetRunReadyAhead(false); }
    ~TNoRunReadyAhead() { SetRunReadyAhead(true); }
    TNoRunReadyAhead(const TNoRunReadyAhead&) = delete;
    TNoRunReadyAhead& operator=(const TNoRunReadyAhead&) = delete;
};

// The pool as it stands, for tests.
struct TBlockPoolState {
    size_t RunBytes = 0;    // taken from the system
    size_t InUseBytes = 0;  // in blocks handed out (whole steps)
};
TBlockPoolState BlockPoolState(TBlockPool pool);

// An allocator for containers whose elements live in a pool.
template <typename T, TBlockPool Pool>
struct TBlockPoolAllocator {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = TBlockPoolAllocator<U, Pool>;
    };
    TBlockPoolAllocator() = default;
    template <typename U>
    TBlockPoolAllocator(const TBlockPoolAllocator<U, Pool>&) {}
    T* allocate(size_t n) { return reinterpret_cast<T*>(TakeBlock(Pool, n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept {
        GiveBlock(Pool, reinterpret_cast<uint8_t*>(p), n * sizeof(T));
    }
    template <typename U>
    bool operator==(const TBlockPoolAllocator<U, Pool>&) const {
        return true;
    }
};

}  // namespace dbengine
