// The file primitives of the operating-system layer.
#include "dbengine/os/OSLayer.h"

#include <algorithm>
#include "platform/Files.h"
#include "platform/Process.h"

namespace dbengine {

// OSOpenFile, OSCreateFile and OSOpenJournal pass on the platform's result as it is, so this has
// to be the platform's own failure value.
const TOSHandle OSInvalidHandle = platform::INVALID_HANDLE_VALUE;

namespace {

// Looks only at the two lowest bits, so the sharing bits may stay in the byte: 0x42 gives 2, read
// and write. The unlisted value 3 also ends in read and write.
uint32_t AccessOf(uint8_t mode) {
    switch (mode & 0x03) {
        case 0:
            return platform::GENERIC_READ;
        case 1:
            return platform::GENERIC_WRITE;
        default:
            return platform::GENERIC_READ | platform::GENERIC_WRITE;
    }
}

// Turns what is denied to others into what is still granted to them: denying writes (0x20) leaves
// shared reading. Values without a case of their own, such as 0x50, come out exclusive like 0x10.
uint32_t SharingOf(uint8_t mode) {
    switch (mode & 0xF0) {
        case fmShareDenyWrite:
            return platform::FILE_SHARE_READ;
        case fmShareDenyRead:
            return platform::FILE_SHARE_WRITE;
        case fmShareDenyNone:
            return platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE;
        default:
            return 0;  // 0x00 and 0x10: exclusive
    }
}

}  // namespace

// Opens only a file that exists already. A temporary one is deleted when it is closed, so it must
// not be opened this way if its contents are needed later.
TOSHandle OSOpenFile(const std::string& name, uint8_t mode, bool temporary) {
    uint32_t flags = temporary ? platform::FILE_ATTRIBUTE_TEMPORARY | platform::FILE_FLAG_DELETE_ON_CLOSE |
                                     platform::FILE_FLAG_SEQUENTIAL_SCAN
                               : platform::FILE_ATTRIBUTE_NORMAL | platform::FILE_FLAG_SEQUENTIAL_SCAN;
    return platform::CreateFile(name, AccessOf(mode), SharingOf(mode), platform::OPEN_EXISTING, flags);
}

TOSHandle OSCreateFile(const std::string& name, bool temporary) {
    uint32_t flags = (temporary ? platform::FILE_ATTRIBUTE_TEMPORARY : platform::FILE_ATTRIBUTE_NORMAL) |
                     platform::FILE_FLAG_SEQUENTIAL_SCAN;
    // Creating this way empties an existing file of the name, and the sharing value 0 keeps others
    // from opening it until the handle is closed.
    return platform::CreateFile(name, platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                                platform::CREATE_ALWAYS, flags);
}

TOSHandle OSOpenJournal(const std::string& name, bool writable, bool create) {
    const uint32_t access = platform::GENERIC_READ | (writable ? platform::GENERIC_WRITE : 0u);
    // With `create` an existing journal is opened with its contents kept, unlike in OSCreateFile,
    // which would empty it. The sharing value 0 is what makes the handle the only one.
    return platform::CreateFile(name, access, 0, create ? platform::OPEN_ALWAYS : platform::OPEN_EXISTING,
                                platform::FILE_ATTRIBUTE_NORMAL);
}

// An empty file gives 0, so callers have to test for a negative result and not for zero.
int64_t OSFileSize(const std::string& name) {
    platform::TFileIdentity identity;
    return platform::GetFileIdentity(name, identity) ? identity.Size : -1;
}

// Compares the identities of two files, not their names. False also comes back when either look
// fails, for instance when nothing is left under the name.
bool OSSameFile(TOSHandle handle, const std::string& name) {
    platform::TFileIdentity open, named;
    return platform::GetFileIdentity(handle, open) && platform::GetFileIdentity(name, named) &&
           open.SameFile(named);
}

bool OSFileNamed(TOSHandle handle) {
    platform::TFileIdentity open;
    // A deleted file lives on while a handle has it open, but its link count has dropped to 0. A
    // failed look reads as not named.
    return platform::GetFileIdentity(handle, open) && open.Links > 0;
}

int64_t OSNamedFileSize(TOSHandle handle, bool& named) {
    platform::TFileIdentity open;
    // Cleared before the look, so that the early return cannot leave the caller's old value
    // standing.
    named = false;
    if (!platform::GetFileIdentity(handle, open)) return -1;
    named = open.Links > 0;
    return open.Size;
}

// Gives up the handle's access and opens the sharing without closing it; OSRetakeJournal puts back
// the opposite pair, read and write access with no sharing. Between the two calls the handle
// cannot be used to read or write.
bool OSSetJournalAside(TOSHandle handle) {
    return platform::ChangeFileAccess(handle, 0, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE);
}

bool OSRetakeJournal(TOSHandle handle) {
    return platform::ChangeFileAccess(handle, platform::GENERIC_READ | platform::GENERIC_WRITE, 0);
}

bool OSCloseFile(TOSHandle handle) {
    return platform::CloseHandle(handle);
}

// Marks a file that is already open, where OSOpenFile with `temporary` sets the same fate at
// opening.
bool OSDeleteOnClose(TOSHandle handle) {
    return platform::SetDeleteOnClose(handle);
}

bool OSDeleteFile(const std::string& name) {
    return platform::DeleteFile(name);
}

bool OSRenameFile(const std::string& oldName, const std::string& newName) {
    return platform::MoveFile(oldName, newName);
}

bool OSLockRange(TOSHandle handle, uint64_t offset, uint64_t count) {
    return platform::LockFile(handle, offset, count);
}

// Judges the code it is handed and does not fetch it, so the caller should take LastOSErrorCode
// right after the refused lock, before another call replaces it.
bool OSLockCannotWork(uint32_t error) {
    return error == platform::ERROR_SHARING_BUFFER_EXCEEDED || error == platform::ERROR_INVALID_PARAMETER ||
           error == platform::ERROR_NOT_SUPPORTED;
}

bool OSUnlockRange(TOSHandle handle, uint64_t offset, uint64_t count) {
    return platform::UnlockFile(handle, offset, count);
}

// The list is taken by value and moved on, so the caller's own vector stays whole unless the
// caller moves it in.
bool OSUnlockRanges(TOSHandle handle, std::vector<std::pair<uint64_t, uint64_t>> ranges) {
    return platform::UnlockFileRanges(handle, std::move(ranges));
}

bool OSRangeLockedElsewhere(TOSHandle handle, uint64_t offset, uint64_t count) {
    return platform::FileRangeLockedElsewhere(handle, offset, count);
}

int64_t OSSeek(TOSHandle handle, int origin, int64_t offset) {
    int64_t position = 0;
    // Checked before the cast below, which would turn -1 into 4294967295. The error is set by hand
    // because no platform call has been made that could set it.
    if (origin < 0 || origin > 2) {
        platform::SetLastError(platform::ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!platform::SetFilePointerEx(handle, offset, &position, static_cast<uint32_t>(origin))) return -1;
    return position;
}

// Fewer bytes than asked for is no failure, and 0 means the end of the file. The count must not
// exceed 2147483647, because the result is signed and a negative one means failure.
int32_t OSRead(TOSHandle handle, void* buffer, uint32_t count) {
    uint32_t done = 0;
    if (!platform::ReadFile(handle, buffer, count, &done)) return -1;
    return static_cast<int32_t>(done);
}

// A result of 0 or more can still be less than `count`, so a caller that needs the whole block
// written compares the two.
int32_t OSWrite(TOSHandle handle, const void* buffer, uint32_t count) {
    uint32_t done = 0;
    if (!platform::WriteFile(handle, buffer, count, &done)) return -1;
    return static_cast<int32_t>(done);
}

int32_t OSReadAt(TOSHandle handle, int64_t offset, void* buffer, uint32_t count) {
    uint32_t done = 0;
    if (!platform::ReadFileAt(handle, offset, buffer, count, &done)) return -1;
    return static_cast<int32_t>(done);
}

int32_t OSWriteAt(TOSHandle handle, int64_t offset, const void* buffer, uint32_t count) {
    uint32_t done = 0;
    if (!platform::WriteFileAt(handle, offset, buffer, count, &done)) return -1;
    return static_cast<int32_t>(done);
}

int32_t OSWriteInPlaceAt(TOSHandle handle, int64_t offset, const void* buffer, uint32_t count,
                         int64_t inside) {
    uint32_t done = 0;
    if (!platform::WriteFileInPlace(handle, offset, buffer, count, inside, &done)) return -1;
    return static_cast<int32_t>(done);
}

const uint8_t* OSMapFileStart(TOSHandle handle, uint32_t count, uint32_t& mapped) {
    // Set first, so that each failing return reports no bytes along with the null view.
    mapped = 0;
    int64_t size = 0;
    // An empty file has nothing to map, so it is turned away before a mapping is tried.
    if (!platform::GetFileSizeEx(handle, size) || size <= 0) return nullptr;
    const platform::HANDLE mapping =
        platform::CreateFileMapping(handle, nullptr, platform::PAGE_READONLY, 0, 0, nullptr);
    if (mapping == 0) return nullptr;
    // The smaller value is taken in 64 bits and cast afterwards; it cannot exceed `count`, so
    // nothing is cut off. A file of 100 bytes with a count of 4096 gives 100.
    const uint32_t length = static_cast<uint32_t>(std::min<int64_t>(size, count));
    const void* view = platform::MapViewOfFile(mapping, platform::FILE_MAP_READ, 0, 0, length);
    if (view != nullptr) mapped = length;
    // The view keeps the mapping alive by itself, so its handle is closed at once, whether or not
    // the view was made. Only OSUnmapFileStart is left for the caller.
    platform::CloseHandle(mapping);
    return static_cast<const uint8_t*>(view);
}

void OSUnmapFileStart(const uint8_t* view) {
    // Null is let through, so the result of a failed OSMapFileStart can be handed back without a
    // test.
    if (view != nullptr) platform::UnmapViewOfFile(view);
}

// The file is cut or extended at the handle's current position, so OSSeek goes first: seeking to
// 4096 from the start and calling this leaves 4096 bytes.
bool OSSetEndOfFile(TOSHandle handle) {
    return platform::SetEndOfFile(handle);
}

bool OSFlushFile(TOSHandle handle) {
    return platform::FlushFileBuffers(handle);
}

bool OSFlushFileName(const std::string& name) {
    return platform::FlushFileName(name);
}

int32_t OSFileAttributes(const std::string& name) {
    uint32_t attributes = platform::GetFileAttributes(name);
    return attributes == platform::INVALID_FILE_ATTRIBUTES ? -1 : static_cast<int32_t>(attributes);
}

int32_t OSFileAge(const std::string& name) {
    platform::WIN32_FIND_DATA data;
    platform::HANDLE find = platform::FindFirstFile(name, data);
    if (find == platform::INVALID_HANDLE_VALUE) return -1;
    // Only the data already filled in is needed from here on; closing now means that none of the
    // returns below can leak the search handle.
    platform::FindClose(find);
    if ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
    platform::FILETIME local;
    uint16_t date = 0, time = 0;
    // The stored time is converted to local time before it is packed, because the DOS form carries
    // no time zone. A time that the DOS form cannot hold gives -1.
    if (!platform::FileTimeToLocalFileTime(data.ftLastWriteTime, local) ||
        !platform::FileTimeToDosDateTime(local, date, time))
        return -1;
    // With the date in the high half, a later date outweighs any time of day. Noon on 1 January
    // 2024 is date 0x5821 and time 0x6000, together 0x58216000.
    return static_cast<int32_t>((static_cast<uint32_t>(date) << 16) | time);
}

bool OSFilesKnownAbsent(const std::vector<std::string>& names) {
    return platform::FilesKnownAbsent(names);
}

bool OSFileExists(const std::string& name) {
    // Existence does not hang on the age: a file dated outside the DOS range (before 1980) has
    // no DOS age but exists all the same.
    platform::WIN32_FIND_DATA data;
    platform::HANDLE find = platform::FindFirstFile(name, data);
    if (find == platform::INVALID_HANDLE_VALUE) return false;
    platform::FindClose(find);
    // A folder of that name does not count as a file, in agreement with OSFileAge.
    return (data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace dbengine
