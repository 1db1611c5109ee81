#pragma once
// The shared file objects of the process and their registry.
//
// Each table file is one object per name and kind in the process: a memory file (the in-memory
// database) or a physical file (one operating-system handle for all handles of the process).
// Handles are numbers given out by the object. Results of the registry are handle numbers, 0,
// or minus an engine error code.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbengine/os/OSLayer.h"
#include "framework/core/Object.h"

namespace dbengine {

// Called during copies with the caller's data and the percent copied so far.
using TCopyProgressCallback = std::function<void(void* data, int percent)>;

class TAbstractFile : public framework::TObject {
public:
    struct THandleEntry {
        int32_t HandleNo;
        int64_t Position;
    };
    struct TLockEntry {
        int64_t First;
        int64_t Last;  // First + Length - 1
        int64_t Length;
    };

    explicit TAbstractFile(std::string fileName) : FileName(std::move(fileName)) {}

    virtual bool IsMemory() const = 0;
    // Index of the handle entry, or -1.
    int FindHandle(int32_t handleNo);
    virtual int64_t GetSize();
    // A new, empty file held by one new handle; result the handle number or minus a code.
    virtual int32_t CreateNew() = 0;
    virtual int32_t OpenHandle();
    virtual void CloseHandle(int32_t handleNo);
    virtual int32_t Rename(const std::string& newName);
    virtual int32_t Delete();
    // The open file goes with its last handle, as a temporary one opened so does; false when it
    // cannot be told so (no open handle).
    virtual bool GoesWithLastHandle() { return false; }
    // Bytes transferred, -1 on failure; a write of 0 bytes sets the end of the file at the
    // handle's position.
    virtual int32_t Read(int32_t handleNo, void* buffer, uint32_t count) = 0;
    virtual int32_t Write(int32_t handleNo, const void* buffer, uint32_t count) = 0;
    virtual bool Flush();
    // The new position, or -1 when the handle is unknown or the seek failed.
    virtual int64_t Seek(int32_t handleNo, int origin, int64_t offset);
    // A seek from the start and a transfer in one step (the handle's position ends after the
    // bytes transferred); -1 when either fails. count is not 0.
    virtual int32_t ReadAt(int32_t handleNo, int64_t offset, void* buffer, uint32_t count);
    virtual int32_t WriteAt(int32_t handleNo, int64_t offset, const void* buffer, uint32_t count);
    // WriteAt of bytes the caller knows to lie inside the file, all before `inside` (the length it
    // holds the file at): a physical file writes them through a view of the file where it can.
    virtual int32_t WriteInPlaceAt(int32_t handleNo, int64_t offset, const void* buffer, uint32_t count,
                                   int64_t inside) {
        (void)inside;
        return WriteAt(handleNo, offset, buffer, count);
    }
    virtual bool LockRange(int64_t offset, int64_t length);
    virtual bool UnlockRange(int64_t offset, int64_t length);
    // Each range (offset, length) as UnlockRange would release it; a physical file releases
    // neighbours in one call. False when one was not held (a physical file then releases none).
    virtual bool UnlockRanges(const std::vector<std::pair<int64_t, int64_t>>& ranges);
    // Whether another handle (another process's, above all) holds a lock on a byte of the range:
    // a look that takes nothing. A file in memory has no other handle.
    virtual bool RangeLockedElsewhere(int64_t offset, int64_t length);
    // Copies `count` stored bytes from `offset` of the file's first page without a system call,
    // as another process wrote them; false when the file offers no such look (the caller reads).
    virtual bool PeekStart(int64_t offset, void* buffer, uint32_t count);

    TEngineCriticalSection Lock;
    bool Exclusive = false;
    bool ReadOnly = false;
    bool ReadOnlyByAttribute = false;
    bool Temporary = false;
    std::string FileName;
    int64_t Size = 0;
    std::vector<TLockEntry> Locks;
    uint16_t HandleCount = 0;
    std::vector<THandleEntry> Handles;
    int32_t LastHandleNo = 0;

protected:
    int32_t AddHandle();
};

class TMemoryFile : public TAbstractFile {
public:
    using TAbstractFile::TAbstractFile;
    ~TMemoryFile() override;
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;
    bool IsMemory() const override { return true; }
    int32_t CreateNew() override;
    int32_t Read(int32_t handleNo, void* buffer, uint32_t count) override;
    int32_t Write(int32_t handleNo, const void* buffer, uint32_t count) override;

    int64_t Capacity() const { return BlockCapacity; }

private:
    // Sizes below 1 give the block up (a large one is kept spare, see SpareMemoryBlockCount);
    // else it grows, never shrinking: into a spare block large enough when one is kept, else in
    // 4 KiB steps of zeroed pages. False when the system refuses the memory (the block stays as
    // it was).
    bool SetBlockSize(int64_t size);
    // Frees the block (or keeps it spare) and leaves the file without one.
    void GiveBlockUp();
    // Zeroes what a spare block still held from its last file between Size and end, so that the
    // bytes an extension of the file passes over read as zeros.
    void ClearFromSize(int64_t end);

    uint8_t* Block = nullptr;
    int64_t BlockCapacity = 0;
    // Bytes at or past Dirty (never below Size) read as zeros; those between Size and Dirty may
    // hold what a cut dropped or what the block's last file wrote.
    int64_t Dirty = 0;
    // Whether Block came from the heap (a file of at most HeapMemoryBlockLimit bytes) rather
    // than from pages of its own.
    bool BlockOnHeap = false;
};

// The largest block a memory file keeps on the heap.
constexpr int64_t HeapMemoryBlockLimit = int64_t(256) << 10;

// Memory blocks of at least SpareMemoryBlockMinimum bytes that memory files give up are kept for
// the next memory files that grow as large, up to MaxSpareMemoryBlocks of them and
// MaxSpareMemoryBytes in all (the smallest go first), for the life of the process: a page the
// process has touched already costs nothing to use again, where the system's first touch of a
// fresh page costs more than the write that meets it. A file takes a spare block only once it
// needs SpareMemoryBlockMinimum bytes, so that small files leave the spares to large ones.
constexpr int64_t SpareMemoryBlockMinimum = int64_t(1) << 20;
constexpr size_t MaxSpareMemoryBlocks = 4;
constexpr int64_t MaxSpareMemoryBytes = int64_t(256) << 20;
// Blocks kept spare now, and their bytes, for tests.
size_t SpareMemoryBlockCount();
int64_t SpareMemoryBlockBytes();
// Gives the spare blocks back to the system.
void FreeSpareMemoryBlocks();

class TPhysicalFile : public TAbstractFile {
public:
    using TAbstractFile::TAbstractFile;
    ~TPhysicalFile() override;
    bool IsMemory() const override { return false; }
    int64_t GetSize() override;
    int32_t CreateNew() override;
    int32_t OpenHandle() override;
    void CloseHandle(int32_t handleNo) override;
    int32_t Rename(const std::string& newName) override;
    int32_t Delete() override;
    bool GoesWithLastHandle() override;
    int32_t Read(int32_t handleNo, void* buffer, uint32_t count) override;
    int32_t Write(int32_t handleNo, const void* buffer, uint32_t count) override;
    bool Flush() override;
    int64_t Seek(int32_t handleNo, int origin, int64_t offset) override;
    int32_t ReadAt(int32_t handleNo, int64_t offset, void* buffer, uint32_t count) override;
    int32_t WriteAt(int32_t handleNo, int64_t offset, const void* buffer, uint32_t count) override;
    int32_t WriteInPlaceAt(int32_t handleNo, int64_t offset, const void* buffer, uint32_t count,
                           int64_t inside) override;
    bool LockRange(int64_t offset, int64_t length) override;
    bool UnlockRange(int64_t offset, int64_t length) override;
    bool UnlockRanges(const std::vector<std::pair<int64_t, int64_t>>& ranges) override;
    bool RangeLockedElsewhere(int64_t offset, int64_t length) override;
    bool PeekStart(int64_t offset, void* buffer, uint32_t count) override;

    TOSHandle OSHandle = OSInvalidHandle;
    // The file's identity, read when the handle opens: other processes name its locks by it.
    bool Identified = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;

    // The part of the file PeekStart looks at: it holds every table file's header counters.
    static constexpr uint32_t StartViewSize = 4096;

private:
    void DropStartView();
    void Identify();
    void CloseOSHandle();

    const uint8_t* StartView = nullptr;
    uint32_t StartViewLength = 0;
    bool StartViewRefused = false;  // until the file is opened again
    // The view pays off for a file looked at again and again while it stays open; one opened
    // for a statement or two is looked at a few times, each cheaper read than mapped (the map
    // takes four calls, its unmapping at the close stops every thread of the process).
    static constexpr uint32_t PeeksBeforeView = 4;
    uint32_t PeeksUnmapped = 0;
};

class TFileList : public framework::TObject {
public:
    int32_t CreateFile(const std::string& name, bool inMemory, bool temporary,
                       TAbstractFile** file = nullptr);
    int32_t OpenFile(const std::string& name, bool inMemory, bool exclusive, bool temporary, bool& readOnly,
                     bool& readOnlyByAttribute, TAbstractFile*& file);
    int32_t CloseFile(TAbstractFile* file, bool inMemory, int32_t handleNo);
    int32_t RenameFile(const std::string& name, bool inMemory, const std::string& newName);
    int32_t DeleteFile(const std::string& name, bool inMemory);
    bool FileExists(const std::string& name, bool inMemory);
    // Whether none of the disk files (of one folder) exists, as FileExists would tell of each;
    // false also when that cannot be told at once (FileExists then tells).
    bool FilesKnownAbsent(const std::vector<std::string>& names);
    int32_t CopyTo(TAbstractFile* source, int32_t sourceHandle, int progressStep,
                   const TCopyProgressCallback& callback, void* callbackData, bool compress,
                   const std::string& destName, bool inMemory);
    int32_t CopyFrom(TAbstractFile* target, int32_t targetHandle, int progressStep,
                     const TCopyProgressCallback& callback, void* callbackData, bool compress,
                     const std::string& sourceName, bool inMemory);

    // The listed object of that name and kind, or null (for tests and diagnostics).
    TAbstractFile* Find(const std::string& name, bool inMemory);
    size_t Count();

private:
    bool Listed(TAbstractFile* file) const;
    void Remove(TAbstractFile* file);
    int32_t Copy(TAbstractFile* from, int32_t fromHandle, TAbstractFile* to, int32_t toHandle,
                 int progressStep, const TCopyProgressCallback& callback, void* callbackData, bool compress);

    TEngineCriticalSection ListLock;
    std::vector<std::unique_ptr<TAbstractFile>> Files;
};

// The process-wide registry: exists from the engine library's start to its stop; null outside.
TFileList* EngineFileList();
void CreateEngineFileList();
void FreeEngineFileList();

// Whether the file exists in the registry (or, with none, on disk for a file not in memory).
bool EngineFileExists(const std::string& name, bool inMemory);
// A name in the folder that no file has yet: thread digits, a counter, the suffix.
std::string MakeTempFileName(std::string_view dir, std::string_view suffix, bool inMemory);

}  // namespace dbengine
