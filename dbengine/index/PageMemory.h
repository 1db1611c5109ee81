#pragma once
// Memory for the decoded entries and stored images of index pages. Pages come and go by the
// thousand while a table is written, in a few sizes of whole 4096-byte steps: their blocks are
// cut from large runs of memory that ask the system for large pages (the first touch of memory
// is what a long run of inserts pays most for), and a block given back serves the next page of
// that size, or is split for a smaller one. The runs go back to the system once no block is in
// use (one is kept for the next table). Blocks above MaxPooledBytes come from the heap.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace dbengine {

// A block of page memory with its size. Its bytes are unspecified when it is made.
class TPageBlock {
public:
    TPageBlock() = default;
    explicit TPageBlock(size_t bytes);
    ~TPageBlock() { Release(); }
    TPageBlock(const TPageBlock&) = delete;
    TPageBlock& operator=(const TPageBlock&) = delete;
    TPageBlock(TPageBlock&& other) noexcept
        : Bytes(std::exchange(other.Bytes, nullptr)), Size(std::exchange(other.Size, 0)) {}
    TPageBlock& operator=(TPageBlock&& other) noexcept {
        if (this != &other) {
            Release();
            Bytes = std::exchange(other.Bytes, nullptr);
            Size = std::exchange(other.Size, 0);
        }
        return *this;
    }

    uint8_t* get() const { return Bytes; }
    size_t size() const { return Size; }
    explicit operator bool() const { return Bytes != nullptr; }
    void reset() { Release(); }
    void swap(TPageBlock& other) noexcept {
        std::swap(Bytes, other.Bytes);
        std::swap(Size, other.Size);
    }

    // Blocks up to this size (in whole steps of PageBlockStep) come from the pooled runs.
    static constexpr size_t PageBlockStep = 4096;
    static constexpr size_t MaxPooledBytes = 32 * PageBlockStep;

private:
    void Release() noexcept;
    uint8_t* Bytes = nullptr;
    size_t Size = 0;
};

// The pooled runs as they stand, for tests.
struct TPageMemoryState {
    size_t RunBytes = 0;    // taken from the system
    size_t InUseBytes = 0;  // in blocks handed out (whole steps)
};
TPageMemoryState PageMemoryState();

}  // namespace dbengine
