/*
 * Keeps the engine's files, on disk or in memory, as objects in one list and hands out numbered
 * handles onto them. Calls enter through the list, which finds or makes the object by its trimmed
 * name, checks sharing, and then lets the object create or open itself; a negative result is an
 * error code, anything else a handle number. A memory file holds its bytes in a growing block, and
 * large blocks given up are kept as spares for the next file that grows. A physical file shares
 * one system handle among its engine handles. Guarded methods call one another on the same thread,
 * so the list's lock and each file's lock must be re-entrant, and the list's is taken before a
 * file's.
 */
#include "dbengine/file/FileList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dbengine/file/LockWaits.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "platform/Process.h"

namespace dbengine {

namespace {

// Chunk size of whole-file copies.
constexpr uint32_t CopyChunkSize = 65536;
// Memory blocks grow in steps of this many bytes.
constexpr int64_t MemoryBlockGranularity = 4096;

std::unique_ptr<TFileList> TheFileList;

// The sign is what lets one int32_t carry either a handle number or a failure: callers test for a
// result below 0.
int32_t MinusOSError() {
    return -static_cast<int32_t>(OSErrorToEngineError());
}

}  // namespace

// ---- TAbstractFile: the behaviour shared by both kinds (that of a memory file) ----

int TAbstractFile::FindHandle(int32_t handleNo) {
    // ReadAt, Seek and CloseHandle call this with Lock already held by the same thread. The index
    // returned stays valid only while that outer guard lasts, since another thread could erase an
    // entry and shift the rest.
    TEngineLockGuard guard(Lock);
    if (HandleCount == 0) return -1;
    for (size_t i = 0; i < Handles.size(); ++i)
        if (Handles[i].HandleNo == handleNo) return static_cast<int>(i);
    return -1;
}

int64_t TAbstractFile::GetSize() {
    TEngineLockGuard guard(Lock);
    return Size;
}

// Takes no lock itself, so the caller must hold Lock. Numbers only rise and a closed one is not
// given out again, so an old number finds nothing instead of somebody else's handle. HandleCount
// must stay equal to the size of Handles, because the list reads it to decide whether a file is in
// use.
int32_t TAbstractFile::AddHandle() {
    Handles.push_back({++LastHandleNo, 0});
    ++HandleCount;
    return LastHandleNo;
}

int32_t TAbstractFile::OpenHandle() {
    TEngineLockGuard guard(Lock);
    return AddHandle();
}

void TAbstractFile::CloseHandle(int32_t handleNo) {
    TEngineLockGuard guard(Lock);
    int i = FindHandle(handleNo);
    // An unknown number changes nothing; without this check HandleCount would fall below the real
    // number of entries.
    if (i < 0) return;
    Handles.erase(Handles.begin() + i);
    --HandleCount;
}

int32_t TAbstractFile::Rename(const std::string& newName) {
    TEngineLockGuard guard(Lock);
    FileName = newName;
    return 0;
}

// Nothing exists outside the object for a memory file. Its bytes go when the list removes the
// object after this returns 0.
int32_t TAbstractFile::Delete() {
    return 0;
}

bool TAbstractFile::Flush() {
    return true;
}

// One guard spans the seek and the read, so no other thread can move the position between the two.
// The handle's own position is changed by the call: it ends after the bytes read.
int32_t TAbstractFile::ReadAt(int32_t handleNo, int64_t offset, void* buffer, uint32_t count) {
    TEngineLockGuard guard(Lock);
    if (Seek(handleNo, 0, offset) != offset) return -1;
    return Read(handleNo, buffer, count);
}

int32_t TAbstractFile::WriteAt(int32_t handleNo, int64_t offset, const void* buffer, uint32_t count) {
    TEngineLockGuard guard(Lock);
    // A count of 0 is refused here because Write takes it as the order to set the end of the file
    // at the position.
    if (count == 0 || Seek(handleNo, 0, offset) != offset) return -1;
    return Write(handleNo, buffer, count);
}

int64_t TAbstractFile::Seek(int32_t handleNo, int origin, int64_t offset) {
    TEngineLockGuard guard(Lock);
    int i = FindHandle(handleNo);
    if (i < 0) return -1;
    // A reference, so that the assignment at the end moves the handle itself. The origins are 0
    // for the start, 1 for the current position and 2 for the end; with any other value the
    // position is returned unchanged.
    int64_t& position = Handles[i].Position;
    int64_t target = position;
    switch (origin) {
        case 0:
            target = offset;
            break;
        case 1:
            target = position + offset;
            break;
        case 2:
            // The result may lie past the end. Nothing grows then: a read there returns 0 bytes,
            // and only a later write extends the file.
            target = Size + offset;
            break;
        default:
            break;
    }
    if (target < 0) return -1;  // before the start: refused, the position stays
    position = target;
    return position;
}

bool TAbstractFile::PeekStart(int64_t /*offset*/, void* /*buffer*/, uint32_t /*count*/) {
    return false;
}

// Grants a range only if it shares no byte with one already held, whoever holds it: entries carry
// no handle. Offset 10 with length 5 covers bytes 10 to 14, so a request starting at 14 is refused
// and one starting at 15 is granted.
bool TAbstractFile::LockRange(int64_t offset, int64_t length) {
    TEngineLockGuard guard(Lock);
    if (length <= 0) return false;
    int64_t last = offset + length - 1;
    for (const TLockEntry& e : Locks)
        if (offset <= e.Last && e.First <= last) return false;
    Locks.push_back({offset, last, length});
    return true;
}

bool TAbstractFile::UnlockRange(int64_t offset, int64_t length) {
    TEngineLockGuard guard(Lock);
    // Only a range given exactly as it was locked is released. With 10 to 14 held, asking for
    // offset 10 and length 3 returns false and leaves the lock in place.
    auto it = std::find_if(Locks.begin(), Locks.end(),
                           [&](const TLockEntry& e) { return e.First == offset && e.Length == length; });
    if (it == Locks.end()) return false;
    Locks.erase(it);
    return true;
}

bool TAbstractFile::UnlockRanges(const std::vector<std::pair<int64_t, int64_t>>& ranges) {
    bool ok = true;
    // The call stands before "&& ok" so that it is made for every range, even after one has
    // failed. The other way round, the first failure would leave the later ranges locked.
    for (const auto& [offset, length] : ranges) ok = UnlockRange(offset, length) && ok;
    return ok;
}

bool TAbstractFile::RangeLockedElsewhere(int64_t /*offset*/, int64_t /*length*/) {
    return false;
}

// ---- TMemoryFile ----

namespace {

// A block keeps its old contents while it is spare. Dirty bounds them, so the next owner need
// clear only the bytes below it instead of the whole block.
struct TSpareBlock {
    uint8_t* Block = nullptr;
    int64_t Capacity = 0;
    int64_t Dirty = 0;  // bytes at or past it read as zeros
};

// The process's spare memory blocks (see SpareMemoryBlockCount), safe between threads.
class TSpareBlocks {
public:
    // The smallest spare block of at least bytes bytes, taken out of the spares; false when none.
    bool Take(int64_t bytes, TSpareBlock& taken) {
        std::lock_guard lock(Mutex);
        // Best fit: of spares with 8, 12 and 20 pages, a request for 10 pages takes the one with
        // 12 and leaves the largest for a larger need.
        auto best = Blocks.end();
        for (auto it = Blocks.begin(); it != Blocks.end(); ++it)
            if (it->Capacity >= bytes && (best == Blocks.end() || it->Capacity < best->Capacity)) best = it;
        if (best == Blocks.end()) return false;
        taken = *best;
        Blocks.erase(best);
        return true;
    }

    // Keeps a block given up, or gives it (or smaller spares it displaces) back to the system.
    void Give(const TSpareBlock& given) {
        if (given.Block == nullptr) return;
        // Blocks to be freed are gathered here and released after the lock's scope ends, so other
        // threads do not wait for the system calls.
        std::vector<TSpareBlock> leaving;
        {
            std::lock_guard lock(Mutex);
            if (given.Capacity >= SpareMemoryBlockMinimum && given.Capacity <= MaxSpareMemoryBytes)
                Blocks.push_back(given);
            else
                leaving.push_back(given);
            // Drops the smallest spares first until both limits hold, which may be the block just
            // given. The loop ends at the latest with an empty list, whose count and byte total
            // are 0, so min_element is not asked about an empty range.
            while (Blocks.size() > MaxSpareMemoryBlocks || BytesLocked() > MaxSpareMemoryBytes) {
                const auto smallest = std::min_element(
                    Blocks.begin(), Blocks.end(), [](auto& a, auto& b) { return a.Capacity < b.Capacity; });
                leaving.push_back(*smallest);
                Blocks.erase(smallest);
            }
        }
        for (const TSpareBlock& block : leaving)
            platform::FreeZeroedPages(block.Block, static_cast<size_t>(block.Capacity));
    }

    size_t Count() {
        std::lock_guard lock(Mutex);
        return Blocks.size();
    }

    int64_t Bytes() {
        std::lock_guard lock(Mutex);
        return BytesLocked();
    }

    void FreeAll() {
        std::vector<TSpareBlock> leaving;
        {
            std::lock_guard lock(Mutex);
            // The swap empties the spares in one step under the lock; the freeing then works on a
            // private list.
            leaving.swap(Blocks);
        }
        for (const TSpareBlock& block : leaving)
            platform::FreeZeroedPages(block.Block, static_cast<size_t>(block.Capacity));
    }

private:
    // The caller must hold Mutex. A std::mutex cannot be taken twice by one thread, so Give uses
    // this and not Bytes().
    int64_t BytesLocked() const {
        int64_t bytes = 0;
        for (const TSpareBlock& block : Blocks) bytes += block.Capacity;
        return bytes;
    }

    std::mutex Mutex;
    std::vector<TSpareBlock> Blocks;
};

// Never destroyed: memory files given up while the process ends still find it.
TSpareBlocks& SpareBlocks() {
    static TSpareBlocks* spares = new TSpareBlocks;
    return *spares;
}

}  // namespace

size_t SpareMemoryBlockCount() {
    return SpareBlocks().Count();
}

int64_t SpareMemoryBlockBytes() {
    return SpareBlocks().Bytes();
}

// Blocks of memory files still alive are not touched. Files destroyed later may add spares again,
// so a call meant to free everything comes after those files are gone.
void FreeSpareMemoryBlocks() {
    SpareBlocks().FreeAll();
}

TMemoryFile::~TMemoryFile() {
    GiveBlockUp();
}

// Heap blocks go back to the heap at once, page blocks to the spares with their Dirty mark. The
// fields are reset so that a second call, as from the destructor after a cut to 0, finds nothing
// to release. Size is left to the caller.
void TMemoryFile::GiveBlockUp() {
    if (BlockOnHeap)
        std::free(Block);
    else
        SpareBlocks().Give({Block, BlockCapacity, Dirty});
    Block = nullptr;
    BlockCapacity = 0;
    Dirty = 0;
    BlockOnHeap = false;
}

// Makes room for at least size bytes and keeps the first Size bytes. Callers must set the new Size
// only afterwards, since the moves below copy by the old one. A size below 1 gives the block up; a
// smaller size than the capacity never shrinks it. False means the memory was refused.
bool TMemoryFile::SetBlockSize(int64_t size) {
    if (size < 1) {
        GiveBlockUp();
        return true;
    }
    if (size <= BlockCapacity) return true;
    // A file that grows write by write takes a block twice as large, never one page more. The
    // pages grow in place where they can: neither copied nor zeroed by hand, touched only when
    // written.
    size = std::max(size, 2 * BlockCapacity);
    if (size % MemoryBlockGranularity != 0) size += MemoryBlockGranularity - size % MemoryBlockGranularity;
    // A small file (a statement's result of a few rows, its index) lives on the heap: mapping,
    // growing and unmapping pages of its own costs several system calls and, at the unmapping, a
    // stop of every thread's view of memory, far more than its bytes. What grows past the limit
    // moves to pages once.
    if (size <= HeapMemoryBlockLimit && (BlockOnHeap || Block == nullptr)) {
        void* grown = std::realloc(Block, static_cast<size_t>(size));
        // On failure realloc leaves the old block valid, so Block is overwritten only after this
        // check and the file keeps its contents.
        if (grown == nullptr) {
            platform::SetLastError(platform::ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        Block = static_cast<uint8_t*>(grown);
        // The bytes past the old block read as zeros, as fresh pages do.
        std::memset(Block + BlockCapacity, 0, static_cast<size_t>(size - BlockCapacity));
        BlockCapacity = size;
        BlockOnHeap = true;
        return true;
    }
    TSpareBlock spare;
    // The spare may be larger than asked, and its full capacity is taken over below, since that is
    // the length it must later be freed with.
    if (size >= SpareMemoryBlockMinimum && SpareBlocks().Take(size, spare)) {
        // The file's bytes move over once; what the spare held past them is cleared as the
        // file grows over it.
        if (Size > 0) std::memcpy(spare.Block, Block, static_cast<size_t>(Size));
        // Must follow the copy, which still reads the old block, and come before the assignments,
        // because it resets Block, BlockCapacity and Dirty.
        GiveBlockUp();
        Block = spare.Block;
        BlockCapacity = spare.Capacity;
        // Both the copied bytes and the leftovers of the previous owner may be other than zero, so
        // the mark is the larger of the two. With Size 3 MB and a spare dirty up to 5 MB it is 5
        // MB.
        Dirty = std::max(Size, spare.Dirty);
        return true;
    }
    // Reached only when the size has passed the heap limit. A heap block cannot be grown as pages,
    // so its bytes are copied into fresh ones.
    if (BlockOnHeap) {
        void* pages = platform::AllocateZeroedPages(static_cast<size_t>(size));
        if (pages == nullptr) {
            platform::SetLastError(platform::ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        // Past Size the fresh pages read as zeros, whatever the heap block held there.
        if (Size > 0) std::memcpy(pages, Block, static_cast<size_t>(Size));
        GiveBlockUp();
        Block = static_cast<uint8_t*>(pages);
        BlockCapacity = size;
        Dirty = Size;
        return true;
    }
    // Also makes the first block of a file that starts above the heap limit, with a null Block and
    // a capacity of 0. Dirty stays as it is, because the added pages read as zeros.
    void* grown =
        platform::GrowZeroedPages(Block, static_cast<size_t>(BlockCapacity), static_cast<size_t>(size));
    if (grown == nullptr) {
        platform::SetLastError(platform::ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    Block = static_cast<uint8_t*>(grown);
    BlockCapacity = size;
    return true;
}

// Zeroes the bytes from Size up to end, but none at or past Dirty, which are zeros already. With
// Size 100 and Dirty 500, an end of 300 clears 100 to 299 and an end of 900 clears 100 to 499. The
// block must already reach end, and Size must still be the old one.
void TMemoryFile::ClearFromSize(int64_t end) {
    const int64_t last = std::min(end, Dirty);
    if (last > Size) std::memset(Block + Size, 0, static_cast<size_t>(last - Size));
}

int32_t TMemoryFile::CreateNew() {
    TEngineLockGuard guard(Lock);
    // Giving the block up cannot fail, so the result is not looked at. Handles are not cleared
    // here: the list calls this only for a file that has none.
    SetBlockSize(0);
    Size = 0;
    Locks.clear();
    return AddHandle();
}

int32_t TMemoryFile::Read(int32_t handleNo, void* buffer, uint32_t count) {
    TEngineLockGuard guard(Lock);
    int i = FindHandle(handleNo);
    if (i < 0) return -1;
    int64_t& position = Handles[i].Position;
    // A position at or past the end reads as 0 bytes, not as an error. The check also keeps the
    // subtraction below from going negative, and a file without a block from being copied from.
    if (position >= Size) return 0;
    int64_t n = std::min<int64_t>(count, Size - position);
    // The count is unsigned but the result is an int32_t in which negative means failure, so a
    // single read is capped at what the result can express.
    n = std::min<int64_t>(n, INT32_MAX);
    std::memcpy(buffer, Block + position, static_cast<size_t>(n));
    position += n;
    return static_cast<int32_t>(n);
}

int32_t TMemoryFile::Write(int32_t handleNo, const void* buffer, uint32_t count) {
    TEngineLockGuard guard(Lock);
    int i = FindHandle(handleNo);
    if (i < 0) return -1;
    int64_t& position = Handles[i].Position;
    if (count == 0) {
        // The end of the file moves to the position: truncated or extended with zeros. A cut
        // leaves the bytes past the new end to be cleared when the file grows over them again.
        if (position == 0) {
            // A cut to nothing frees the memory. A cut to any other length keeps block and
            // capacity, ready for the file to grow again.
            SetBlockSize(0);
        } else if (position > Size) {
            if (position > BlockCapacity && !SetBlockSize(position)) return -1;
            ClearFromSize(position);
            // Keeps Dirty from falling below Size, which ClearFromSize and the hand-over of a
            // block to the spares rely on.
            Dirty = std::max(Dirty, position);
        }
        Size = position;
        return 0;
    }
    int64_t end = position + count;
    if (end > BlockCapacity && !SetBlockSize(end)) return -1;
    // A write past the end leaves a gap that must read as zeros. A file of 1000 bytes cut to 200
    // and then written with 10 bytes at 600 has 200 to 599 cleared here. It ends with Size 610 and
    // Dirty still 1000, so the old bytes from 610 on are cleared when the file grows over them.
    if (position > Size) ClearFromSize(position);
    std::memcpy(Block + position, buffer, count);
    position = end;
    if (end > Size) Size = end;
    Dirty = std::max(Dirty, end);
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

// ---- TPhysicalFile ----

TPhysicalFile::~TPhysicalFile() {
    DropStartView();
    CloseOSHandle();
}

// Returns the view to its first state, including the refusal and the count of peeks, so the next
// opening of the file decides afresh. Runs before the system handle is closed, also when no view
// was ever made.
void TPhysicalFile::DropStartView() {
    OSUnmapFileStart(StartView);
    StartView = nullptr;
    StartViewLength = 0;
    StartViewRefused = false;
    PeeksUnmapped = 0;
}

// Serves small reads near the start of the file from a mapped view, without a read call. False is
// no error: it tells the caller to read the usual way.
bool TPhysicalFile::PeekStart(int64_t offset, void* buffer, uint32_t count) {
    if (offset < 0 || offset + count > StartViewSize) return false;
    TEngineLockGuard guard(Lock);
    if (StartView == nullptr) {
        // An empty file (one just made) is read the usual way until it is opened again.
        if (StartViewRefused || OSHandle == OSInvalidHandle) return false;
        // Mapping is put off until a file has been peeked at PeeksBeforeView times while open; up
        // to then each peek only counts and returns false. A file opened for a moment thus never
        // pays for a view.
        if (PeeksUnmapped < PeeksBeforeView) {
            ++PeeksUnmapped;
            return false;
        }
        StartView = OSMapFileStart(OSHandle, StartViewSize, StartViewLength);
        if (StartView == nullptr) {
            // Remembered so that a mapping that failed is not tried again on every peek.
            // DropStartView clears it.
            StartViewRefused = true;
            return false;
        }
    }
    // The view's pages follow the file as it grows; bytes past the length mapped are not looked at.
    if (offset + count > StartViewLength) return false;
    std::memcpy(buffer, StartView + offset, count);
    return true;
}

int64_t TPhysicalFile::GetSize() {
    TEngineLockGuard guard(Lock);
    if (OSHandle == OSInvalidHandle) return 0;
    // Measured by seeking to the end, which moves the position all engine handles share, so it is
    // noted first and put back afterwards.
    int64_t position = OSSeek(OSHandle, 1, 0);
    int64_t size = OSSeek(OSHandle, 2, 0);
    if (position >= 0) OSSeek(OSHandle, 0, position);
    return size < 0 ? 0 : size;
}

int32_t TPhysicalFile::CreateNew() {
    TEngineLockGuard guard(Lock);
    // View and handle belong to the file as it was opened before, so both go before the name is
    // created anew.
    DropStartView();
    CloseOSHandle();
    OSHandle = OSCreateFile(FileName, Temporary);
    if (OSHandle == OSInvalidHandle) return MinusOSError();
    Identify();
    ReadOnly = false;
    ReadOnlyByAttribute = false;
    Size = 0;
    return AddHandle();
}

int32_t TPhysicalFile::OpenHandle() {
    TEngineLockGuard guard(Lock);
    // Only the first handle opens the file in the system. Later ones share that system handle, and
    // with it the sharing mode and read-only state found then. Exclusive and Temporary must
    // therefore be set before the first call, as the list does.
    if (HandleCount == 0) {
        ReadOnlyByAttribute = false;
        ReadOnly = false;
        const uint8_t sharing = Exclusive ? fmShareExclusive : fmShareDenyNone;
        // Opened for writing where it can be: a file with the read-only attribute refuses that
        // (whoever asks), and only then is the attribute looked at, so that the usual open looks
        // the name up once.
        OSHandle = OSOpenFile(FileName, static_cast<uint8_t>(fmOpenReadWrite | sharing), Temporary);
        if (OSHandle == OSInvalidHandle) {
            const int32_t attributes = OSFileAttributes(FileName);
            // With no attributes to be had, a second open for reading is not tried.
            if (attributes == -1) return MinusOSError();
            ReadOnlyByAttribute = (attributes & 0x01) != 0;  // the read-only attribute
            OSHandle = OSOpenFile(FileName, static_cast<uint8_t>(fmOpenRead | sharing), Temporary);
            if (OSHandle == OSInvalidHandle) {
                ReadOnlyByAttribute = false;
                return MinusOSError();
            }
            ReadOnly = true;
        }
        Identify();
    }
    return AddHandle();
}

bool TPhysicalFile::GoesWithLastHandle() {
    TEngineLockGuard guard(Lock);
    return OSHandle != OSInvalidHandle && OSDeleteOnClose(OSHandle);
}

// The identity is taken while the handle is open, because CloseOSHandle needs it after the handle
// is gone.
void TPhysicalFile::Identify() {
    platform::TFileIdentity identity;
    Identified = platform::GetFileIdentity(OSHandle, identity);
    Device = identity.Device;
    Inode = identity.Inode;
}

void TPhysicalFile::CloseOSHandle() {
    if (OSHandle == OSInvalidHandle) return;
    OSCloseFile(OSHandle);
    OSHandle = OSInvalidHandle;
    // Its locks went with it.
    if (Identified) NoteFileLocksGone(Device, Inode);
    Identified = false;
}

void TPhysicalFile::CloseHandle(int32_t handleNo) {
    TEngineLockGuard guard(Lock);
    if (FindHandle(handleNo) < 0) return;
    TAbstractFile::CloseHandle(handleNo);
    if (HandleCount == 0) DropStartView();
    // The system handle lives exactly as long as there are engine handles. The view is dropped
    // before it, as in the destructor.
    if (HandleCount == 0) CloseOSHandle();
}

int32_t TPhysicalFile::Rename(const std::string& newName) {
    TEngineLockGuard guard(Lock);
    if (!OSRenameFile(FileName, newName)) return MinusOSError();
    // The name changes only once the system has renamed the file, so a failure leaves the object
    // matching what is on disk.
    FileName = newName;
    return 0;
}

int32_t TPhysicalFile::Delete() {
    TEngineLockGuard guard(Lock);
    if (!OSDeleteFile(FileName)) return MinusOSError();
    return 0;
}

int32_t TPhysicalFile::Read(int32_t handleNo, void* buffer, uint32_t count) {
    TEngineLockGuard guard(Lock);
    if (FindHandle(handleNo) < 0 || OSHandle == OSInvalidHandle) return -1;
    return OSRead(OSHandle, buffer, count);
}

int32_t TPhysicalFile::Write(int32_t handleNo, const void* buffer, uint32_t count) {
    TEngineLockGuard guard(Lock);
    if (FindHandle(handleNo) < 0 || OSHandle == OSInvalidHandle) return -1;
    // As with memory files, a write of 0 bytes sets the end of the file at the current position.
    if (count == 0) return OSSetEndOfFile(OSHandle) ? 0 : -1;
    return OSWrite(OSHandle, buffer, count);
}

int32_t TPhysicalFile::ReadAt(int32_t handleNo, int64_t offset, void* buffer, uint32_t count) {
    TEngineLockGuard guard(Lock);
    if (FindHandle(handleNo) < 0 || OSHandle == OSInvalidHandle) return -1;
    return OSReadAt(OSHandle, offset, buffer, count);
}

int32_t TPhysicalFile::WriteAt(int32_t handleNo, int64_t offset, const void* buffer, uint32_t count) {
    TEngineLockGuard guard(Lock);
    if (count == 0 || FindHandle(handleNo) < 0 || OSHandle == OSInvalidHandle) return -1;
    return OSWriteAt(OSHandle, offset, buffer, count);
}

int32_t TPhysicalFile::WriteInPlaceAt(int32_t handleNo, int64_t offset, const void* buffer, uint32_t count,
                                      int64_t inside) {
    TEngineLockGuard guard(Lock);
    if (count == 0 || FindHandle(handleNo) < 0 || OSHandle == OSInvalidHandle) return -1;
    return OSWriteInPlaceAt(OSHandle, offset, buffer, count, inside);
}

bool TPhysicalFile::Flush() {
    TEngineLockGuard guard(Lock);
    return OSHandle != OSInvalidHandle && OSFlushFile(OSHandle);
}

int64_t TPhysicalFile::Seek(int32_t handleNo, int origin, int64_t offset) {
    TEngineLockGuard guard(Lock);
    if (FindHandle(handleNo) < 0 || OSHandle == OSInvalidHandle) return -1;
    // The position belongs to the one system handle, so unlike in a memory file it is common to
    // all engine handles. Users of several handles go through ReadAt and WriteAt, which name their
    // offset.
    return OSSeek(OSHandle, origin, offset);
}

bool TPhysicalFile::LockRange(int64_t offset, int64_t length) {
    TEngineLockGuard guard(Lock);
    return OSHandle != OSInvalidHandle && length > 0 &&
           OSLockRange(OSHandle, static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
}

bool TPhysicalFile::UnlockRange(int64_t offset, int64_t length) {
    TEngineLockGuard guard(Lock);
    return OSHandle != OSInvalidHandle && length > 0 &&
           OSUnlockRange(OSHandle, static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
}

bool TPhysicalFile::UnlockRanges(const std::vector<std::pair<int64_t, int64_t>>& ranges) {
    TEngineLockGuard guard(Lock);
    if (OSHandle == OSInvalidHandle) return false;
    std::vector<std::pair<uint64_t, uint64_t>> asked;
    asked.reserve(ranges.size());
    for (const auto& [offset, length] : ranges) {
        // The whole list is checked before anything is unlocked, so one bad range returns false
        // with every lock still held.
        if (offset < 0 || length <= 0) return false;
        asked.emplace_back(static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
    }
    return OSUnlockRanges(OSHandle, std::move(asked));
}

bool TPhysicalFile::RangeLockedElsewhere(int64_t offset, int64_t length) {
    TEngineLockGuard guard(Lock);
    return OSHandle != OSInvalidHandle && offset >= 0 && length > 0 &&
           OSRangeLockedElsewhere(OSHandle, static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
}

// ---- TFileList ----

TAbstractFile* TFileList::Find(const std::string& name, bool inMemory) {
    TEngineLockGuard guard(ListLock);
    std::string wanted = TrimText(name);
    for (auto& f : Files)
        if (f->IsMemory() == inMemory && SameNameText(TrimText(f->FileName), wanted)) return f.get();
    return nullptr;
}

size_t TFileList::Count() {
    TEngineLockGuard guard(ListLock);
    return Files.size();
}

// Compares addresses only and never looks into file, so it can be asked about a pointer whose
// object has already been removed. The caller holds ListLock.
bool TFileList::Listed(TAbstractFile* file) const {
    return std::any_of(Files.begin(), Files.end(), [&](auto& f) { return f.get() == file; });
}

// Erasing destroys the object, so pointers to it are dead afterwards. The caller holds ListLock.
void TFileList::Remove(TAbstractFile* file) {
    auto it = std::find_if(Files.begin(), Files.end(), [&](auto& f) { return f.get() == file; });
    if (it != Files.end()) Files.erase(it);
}

namespace {

// Objects keep the trimmed name: it is what they are matched by and what the system opens.
std::unique_ptr<TAbstractFile> NewFile(const std::string& name, bool inMemory) {
    if (inMemory) return std::make_unique<TMemoryFile>(TrimText(name));
    return std::make_unique<TPhysicalFile>(TrimText(name));
}

}  // namespace

// An object still listed without handles is used again and emptied by CreateNew; one with open
// handles is refused. A created file is always exclusive, so OpenFile refuses it until its last
// handle is closed.
int32_t TFileList::CreateFile(const std::string& name, bool inMemory, bool temporary, TAbstractFile** file) {
    TEngineLockGuard guard(ListLock);
    TAbstractFile* f = Find(name, inMemory);
    bool added = false;
    if (f != nullptr) {
        if (f->HandleCount > 0) return -DBE_OSEACCES;
    } else {
        Files.push_back(NewFile(name, inMemory));
        f = Files.back().get();
        added = true;
    }
    f->Exclusive = true;
    f->Temporary = temporary;
    int32_t result = f->CreateNew();
    if (result < 0) {
        // Only an object made by this call is taken out again; one that was listed before stays.
        if (added) Remove(f);
        return result;
    }
    if (file != nullptr) *file = f;
    return result;
}

int32_t TFileList::OpenFile(const std::string& name, bool inMemory, bool exclusive, bool temporary,
                            bool& readOnly, bool& readOnlyByAttribute, TAbstractFile*& file) {
    TEngineLockGuard guard(ListLock);
    file = nullptr;
    TAbstractFile* f = Find(name, inMemory);
    bool added = false;
    if (f != nullptr) {
        if (f->HandleCount > 0) {
            // Sharing needs both sides to agree: the second open fails if the first was exclusive
            // or if it asks to be exclusive itself. The first open's Exclusive and Temporary stay
            // in force for all later handles.
            if (f->Exclusive || exclusive) return -DBE_OSEACCES;
        } else {
            f->Exclusive = exclusive;
            f->Temporary = temporary;
        }
    } else {
        // A memory file exists only as a listed object, so one that is not found cannot be opened,
        // while a disk file may well be there without being listed.
        if (inMemory) return -DBE_OSENOENT;
        Files.push_back(NewFile(name, false));
        f = Files.back().get();
        f->Exclusive = exclusive;
        f->Temporary = temporary;
        added = true;
    }
    int32_t result = f->OpenHandle();
    if (result < 0) {
        // A failed first open leaves nothing behind in the list.
        if (added || f->HandleCount == 0) Remove(f);
        return result;
    }
    readOnly = f->ReadOnly;
    readOnlyByAttribute = f->ReadOnlyByAttribute;
    file = f;
    return result;
}

int32_t TFileList::CloseFile(TAbstractFile* file, bool inMemory, int32_t handleNo) {
    TEngineLockGuard guard(ListLock);
    // Listed must come before the members are read, as the pointer may belong to an object already
    // destroyed.
    if (file == nullptr || !Listed(file) || file->HandleCount == 0 || file->IsMemory() != inMemory)
        return -DBE_OSENOENT;
    file->CloseHandle(handleNo);
    if (file->HandleCount > 0) return 0;
    // A memory file's bytes live in its object, so it stays listed without handles unless it is
    // temporary. A disk file's object has no more use and goes.
    if (!inMemory || file->Temporary) Remove(file);
    return 0;
}

int32_t TFileList::RenameFile(const std::string& name, bool inMemory, const std::string& newName) {
    TEngineLockGuard guard(ListLock);
    TAbstractFile* f = Find(name, inMemory);
    if (f != nullptr) {
        if (f->HandleCount > 0) return -DBE_OSEACCES;
        // Two memory files of one name would be one file found twice: the target must be free.
        TAbstractFile* target = Find(newName, inMemory);
        if (inMemory && target != nullptr && target != f) return -DBE_OSEACCES;
        if (!inMemory && target != nullptr && target != f) {
            if (target->HandleCount > 0) return -DBE_OSEACCES;
            Remove(target);  // a shell without handles; the file system decides
        }
        // Also reached when the new name finds the file itself, which is a rename onto its own
        // name.
        return f->Rename(TrimText(newName));
    }
    if (inMemory) return -DBE_OSENOENT;
    TAbstractFile* target = Find(newName, false);
    if (target != nullptr && target->HandleCount > 0) return -DBE_OSEACCES;
    // A file the list does not know gets an object just for this call. It opens no system handle
    // and is never listed.
    TPhysicalFile transient(TrimText(name));
    return transient.Rename(TrimText(newName));
}

int32_t TFileList::DeleteFile(const std::string& name, bool inMemory) {
    TEngineLockGuard guard(ListLock);
    TAbstractFile* f = Find(name, inMemory);
    if (f != nullptr) {
        if (f->HandleCount > 0) return -DBE_OSEACCES;
        int32_t result = f->Delete();
        if (result == 0) Remove(f);
        return result;
    }
    if (inMemory) return -DBE_OSENOENT;
    TPhysicalFile transient(TrimText(name));
    return transient.Delete();
}

bool TFileList::FileExists(const std::string& name, bool inMemory) {
    TEngineLockGuard guard(ListLock);
    if (Find(name, inMemory) != nullptr) return true;
    // Asked only for disk files that are not listed; for memory files the list is the whole truth.
    return !inMemory && OSFileExists(TrimText(name));
}

// True means that every name is known to be absent. False means only that this is not certain, so
// the caller must then look at the names one by one.
bool TFileList::FilesKnownAbsent(const std::vector<std::string>& names) {
    TEngineLockGuard guard(ListLock);
    std::vector<std::string> trimmed;
    trimmed.reserve(names.size());
    for (const std::string& name : names) {
        if (Find(name, false) != nullptr) return false;
        trimmed.push_back(TrimText(name));
    }
    return OSFilesKnownAbsent(trimmed);
}

// Copies from the start of one file to the start of the other through the handles' own positions.
// The callers hold the list's lock and one file's lock throughout, so the callback runs under
// both.
int32_t TFileList::Copy(TAbstractFile* from, int32_t fromHandle, TAbstractFile* to, int32_t toHandle,
                        int progressStep, const TCopyProgressCallback& callback, void* callbackData,
                        bool compress) {
    std::vector<uint8_t> buffer(CopyChunkSize);
    int64_t size = from->Seek(fromHandle, 2, 0);
    if (size < 0 || from->Seek(fromHandle, 0, 0) != 0) return -DBE_READERR;
    if (to->Seek(toHandle, 0, 0) != 0) return -DBE_WRITEERR;
    int64_t done = 0;
    int lastPercent = 0;
    for (;;) {
        int32_t got = from->Read(fromHandle, buffer.data(), CopyChunkSize);
        if (got < 0) return -DBE_READERR;
        // An empty chunk is never written: a write of 0 bytes would set the end of the file.
        if (got > 0) {
            const uint8_t* data = buffer.data();
            uint32_t count = static_cast<uint32_t>(got);
            std::vector<uint8_t> packed;
            if (compress) {
                // Each chunk is compressed by itself, so the target becomes a row of separately
                // packed pieces, each from at most 65536 source bytes.
                packed = CompressBuffer(data, count);
                data = packed.data();
                count = static_cast<uint32_t>(packed.size());
            }
            if (to->Write(toHandle, data, count) != static_cast<int32_t>(count)) return -DBE_WRITEERR;
            done += got;
            if (callback && size > 0) {
                // Progress counts source bytes, whatever compression makes of them. A copy of
                // 200000 bytes reaches 32, 65, 98 and 100 percent; with a step of 10 the callback
                // gets 32, 65 and 98, since 100 is less than 98 + 10.
                int percent = static_cast<int>(done * 100 / size);
                if (percent >= lastPercent + progressStep) {
                    callback(callbackData, percent);
                    lastPercent = percent;
                }
            }
        }
        // A short chunk marks the end of the source. A source of exactly 131072 bytes needs a
        // third read, which returns 0 and ends the loop here.
        if (got < static_cast<int32_t>(CopyChunkSize)) break;
    }
    return 0;
}

int32_t TFileList::CopyTo(TAbstractFile* source, int32_t sourceHandle, int progressStep,
                          const TCopyProgressCallback& callback, void* callbackData, bool compress,
                          const std::string& destName, bool inMemory) {
    TEngineLockGuard guard(ListLock);
    TAbstractFile* dest = nullptr;
    int32_t destHandle = CreateFile(destName, inMemory, false, &dest);
    if (destHandle < 0) return destHandle;
    int32_t result;
    {
        // Held over the whole copy so that no other thread moves the source's position or changes
        // its bytes between two chunks.
        TEngineLockGuard sourceGuard(source->Lock);
        result = Copy(source, sourceHandle, dest, destHandle, progressStep, callback, callbackData, compress);
    }
    // Closed on the object itself: it stays listed without handles.
    dest->CloseHandle(destHandle);
    return result;
}

int32_t TFileList::CopyFrom(TAbstractFile* target, int32_t targetHandle, int progressStep,
                            const TCopyProgressCallback& callback, void* callbackData, bool compress,
                            const std::string& sourceName, bool inMemory) {
    TEngineLockGuard guard(ListLock);
    bool readOnly = false, byAttribute = false;
    TAbstractFile* source = nullptr;
    // Opened exclusively so that nobody changes the source during the copy; a source that already
    // has open handles here is refused.
    int32_t sourceHandle = OpenFile(sourceName, inMemory, true, false, readOnly, byAttribute, source);
    if (sourceHandle < 0) return sourceHandle;
    int32_t result;
    {
        TEngineLockGuard targetGuard(target->Lock);
        result =
            Copy(source, sourceHandle, target, targetHandle, progressStep, callback, callbackData, compress);
    }
    // The outcome of the copy is what the caller gets, whether it succeeded or not; that of the
    // close is not reported.
    CloseFile(source, inMemory, sourceHandle);
    return result;
}

// Null before CreateEngineFileList and after FreeEngineFileList. The pointer is only lent.
TFileList* EngineFileList() {
    return TheFileList.get();
}

void CreateEngineFileList() {
    if (!TheFileList) TheFileList = std::make_unique<TFileList>();
}

// Destroys every listed object: system handles are closed, and the page blocks of memory files go
// to the spares, so FreeSpareMemoryBlocks has to come after this to release them as well.
void FreeEngineFileList() {
    TheFileList.reset();
}

bool EngineFileExists(const std::string& name, bool inMemory) {
    TFileList* list = EngineFileList();
    if (list != nullptr) return list->FileExists(name, inMemory);
    // Without a list there can be no memory files, while disk files can still be asked of the
    // system.
    return !inMemory && OSFileExists(TrimText(name));
}

std::string MakeTempFileName(std::string_view dir, std::string_view suffix, bool inMemory) {
    std::string base = AddTrailingBackslash(dir);
    // Where a directory was given but comes back empty, it is used as it stands, so that the name
    // does not lose it.
    if (base.empty() && !dir.empty()) base = std::string(dir);
    // Keeps at most the first five digits: thread 1234567 gives "12345", and the names tried are
    // then "123450", "123451" and so on, each followed by the suffix.
    std::string threadDigits = std::to_string(platform::GetCurrentThreadId()).substr(0, 5);
    for (uint32_t n = 0;; ++n) {
        std::string name = base + threadDigits + std::to_string(n) + std::string(suffix);
        // The name is returned without creating the file; that is left to the caller.
        if (!EngineFileExists(name, inMemory)) return name;
    }
}

}  // namespace dbengine
