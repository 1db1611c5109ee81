/*
 * Maps, grows and unmaps private anonymous memory in whole pages. No block's size is recorded:
 * callers pass it back, and WholePages must round it to the length really mapped.
 */
#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/Process.h"

namespace platform {

namespace {

size_t WholePages(size_t Bytes) {
    static const size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? size_t(size) : size_t(4096);
    }();
    // Rounds up: with 4096-byte pages, 1 gives 4096 and 4097 gives 8192.
    return (Bytes + page - 1) / page * page;
}

// Sizes no address space holds are refused before any rounding could overflow.
bool Refused(size_t Bytes) {
    if (Bytes <= (SIZE_MAX >> 1)) return false;
    FailWith(ERROR_NOT_ENOUGH_MEMORY);
    return true;
}

}  // namespace

void* AllocateZeroedPages(size_t Bytes) {
    // A size of 0 returns nullptr without setting the last error, unlike a refusal.
    if (Bytes == 0 || Refused(Bytes)) return nullptr;
    const size_t length = WholePages(Bytes);
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        FailWith(ERROR_NOT_ENOUGH_MEMORY);  // whatever the reason, no memory to give
        return nullptr;
    }
    return block;
}

void* GrowZeroedPages(void* Block, size_t OldBytes, size_t NewBytes) {
    if (Block == nullptr || OldBytes == 0) return AllocateZeroedPages(NewBytes);
    if (Refused(NewBytes)) return nullptr;
    const size_t oldLength = WholePages(OldBytes), newLength = WholePages(NewBytes);
    // Nothing is unmapped when shrinking, so the caller must go on passing the larger size, or the
    // tail pages would stay mapped after the free.
    if (newLength <= oldLength) return Block;
    // After success the old address may be invalid; use only the returned one.
    void* grown = mremap(Block, oldLength, newLength, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
        FailWith(ERROR_NOT_ENOUGH_MEMORY);  // whatever the reason, no memory to give
        return nullptr;
    }
    return grown;
}

void FreeZeroedPages(void* Block, size_t Bytes) {
    if (Block != nullptr && Bytes > 0) munmap(Block, WholePages(Bytes));
}

}  // namespace platform
