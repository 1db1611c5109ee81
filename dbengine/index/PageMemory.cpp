/*
 * Takes index page memory from its pool and returns it once, with its original size; zero bytes
 * take none.
 */
#include "dbengine/index/PageMemory.h"

namespace dbengine {

TPageBlock::TPageBlock(size_t bytes) {
    if (bytes == 0) return;
    Bytes = TakeBlock(TBlockPool::IndexPages, bytes);
    Size = bytes;
}

void TPageBlock::Release() noexcept {
    if (Bytes == nullptr) return;
    GiveBlock(TBlockPool::IndexPages, Bytes, Size);
    Bytes = nullptr;
    Size = 0;
}

}  // namespace dbengine
