#pragma once
// Memory for the decoded entries and stored images of index pages: blocks of the index pages'
// pool (util/LargePageMemory.h), whole 4096-byte steps cut from its large runs of memory.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "dbengine/util/LargePageMemory.h"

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

}  // namespace dbengine
