#pragma once
// Blocks of zeroed pages taken straight from the system, as the kernel's virtual memory calls
// give them: a block reads as zeros until written, grows in place where it can (its pages are
// neither copied nor zeroed again, and the added ones cost nothing until touched) and goes back
// whole. They keep the system's ordinary pages: asking for large ones made the kernel gather
// whole large pages on first touch, which cost a fresh process's first run more than its work.

#include <cstddef>

namespace platform {

// A block of at least Bytes zeroed bytes (a whole number of pages); nullptr when Bytes is 0 or
// the system refuses it (the last error is then ERROR_NOT_ENOUGH_MEMORY).
void* AllocateZeroedPages(size_t Bytes);

// Block (of OldBytes, as given to the call that made it) grown to at least NewBytes: the first
// OldBytes keep their contents, the rest reads as zeros. It may move. On failure nullptr with
// ERROR_NOT_ENOUGH_MEMORY, and Block stays as it was. Block may be nullptr (OldBytes then 0).
void* GrowZeroedPages(void* Block, size_t OldBytes, size_t NewBytes);

// Gives the block back; nullptr is ignored.
void FreeZeroedPages(void* Block, size_t Bytes);

}  // namespace platform
