#pragma once
// Files with the semantics of the Windows kernel, on Linux.
//
// Every handle owns its own open file description. Sharing modes and byte-range locks are built
// on open-file-description locks, so they hold between handles of one process and between
// processes alike, and they vanish with the last descriptor of a handle (also when a process dies).
//
// Sharing: each handle holds shared locks on marker bytes in a reserved area at the top of the
// offset range (kShareAreaStart), one byte each for "has read access", "has write access",
// "denies read", "denies write" and "is open". A new handle first takes its own markers and then
// asks the kernel whether any other description holds a conflicting one (F_OFD_GETLK). Taking
// before asking means two racing opens can both fail, but never both succeed against each other.
// Delete, rename and create-always look at the "is open" byte and refuse with
// ERROR_SHARING_VIOLATION while any handle anywhere has the file open. A delete or rename first
// marks the file "is going" (one more byte) and holds that mark until it is done; an open, once
// it has its markers, waits while any other description holds "is going" and then looks its name
// up again if the name no longer leads to the file it opened. So an open racing a delete or a
// rename (of the file away, or of another over it) never ends up on the file taken away.
//
// Markers need a descriptor open for reading; a handle that may only write (a file with write but
// no read permission) carries none and is invisible to the sharing checks of others.
//
// Delete-on-close: the file goes when the last handle of it closes. When other handles of this
// process still have it open, the last of them deletes it; handles of other processes do not.
//
// Byte-range locks are exclusive, non-blocking and belong to the handle: a handle open for
// writing takes a write lock; a read-only handle takes a read lock and then checks that no other
// description holds any lock on the range. Byte ranges must end below kShareAreaStart.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using HANDLE = std::intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Access
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
// Sharing (delete sharing is accepted and has no effect: a file open anywhere cannot be deleted)
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t FILE_SHARE_DELETE = 0x4;
// Creation disposition
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
// Attributes and flags
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr uint32_t FILE_ATTRIBUTE_VOLUME = 0x08;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr uint32_t FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr uint32_t FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
// The entry itself is opened, never what a symbolic link of the name leads to (a link is refused
// with ERROR_ACCESS_DENIED), and nothing but a regular file is waited on: for names in a folder
// that other users may write.
constexpr uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// Seek origins
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;
constexpr uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr uint32_t INVALID_FILE_SIZE = 0xFFFFFFFFu;

// First offset of the area whose bytes carry the sharing markers; byte-range locks end below it.
constexpr uint64_t kShareAreaStart = 0x7FFFFFFFFFFFFF00ull;

// A point in time in 100-nanosecond units since 1 January 1601, split in two halves.
struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};
uint64_t FileTimeToUInt64(const FILETIME& t);
FILETIME UInt64ToFileTime(uint64_t value);
// Seconds and nanoseconds since 1970 (UTC) to and from FILETIME.
FILETIME UnixTimeToFileTime(int64_t seconds, int64_t nanoseconds = 0);
int64_t FileTimeToUnixTime(const FILETIME& t);  // whole seconds

// Handles
HANDLE CreateFile(std::string_view fileName, uint32_t desiredAccess, uint32_t shareMode,
                  uint32_t creationDisposition, uint32_t flagsAndAttributes);
// Changes what an open handle does with its file and what it lets other handles do, as an open
// of the file asking them now would: fails with ERROR_SHARING_VIOLATION, the handle as it was,
// while another handle's access or sharing refuses them (ERROR_ACCESS_DENIED when the handle's
// descriptor cannot give the access). With no access and full sharing the handle neither reads
// nor writes and stands in no open's way, yet keeps its file: nobody deletes it or moves it away
// meanwhile.
bool ChangeFileAccess(HANDLE handle, uint32_t desiredAccess, uint32_t shareMode);
// False (with the error) when the file system reports on closing that written data could not be
// stored; the handle is closed either way.
bool CloseHandle(HANDLE handle);
// The file of an open handle goes when its last handle closes, as one opened with
// FILE_FLAG_DELETE_ON_CLOSE does. False for a handle that is no file's.
bool SetDeleteOnClose(HANDLE handle);
// Reads up to `count` bytes at the handle's position; fewer only at the end of the file.
bool ReadFile(HANDLE handle, void* buffer, uint32_t count, uint32_t* bytesRead);
bool WriteFile(HANDLE handle, const void* buffer, uint32_t count, uint32_t* bytesWritten);
// Positioned forms: the transfer starts at `offset` (not negative) and the handle's position ends
// after it, as a positioned transfer on a synchronous handle leaves it; one call instead of a seek
// and a transfer.
bool ReadFileAt(HANDLE handle, int64_t offset, void* buffer, uint32_t count, uint32_t* bytesRead);
bool WriteFileAt(HANDLE handle, int64_t offset, const void* buffer, uint32_t count, uint32_t* bytesWritten);
// WriteFileAt of bytes the caller knows to lie inside the file (all before `inside`, a length it
// holds the file at): written through a shared view of the file where one can be had, without a
// system call, and the usual way otherwise, so that no byte is ever lost: in the page that holds
// the file's end, past it as a look at it finds it, on a file system not known to keep shared
// views coherent (only ext4, xfs, btrfs and tmpfs are; looked at once a handle), on a bus error in
// the copy (the file cut below them by another, or its disk failing). The view maps a description
// of its own, holding none of the handle's locks and marks, and goes at CloseHandle. The fault
// hook is asked as for WriteFileAt.
bool WriteFileInPlace(HANDLE handle, int64_t offset, const void* buffer, uint32_t count, int64_t inside,
                      uint32_t* bytesWritten);
// How many write views this process has made; for tests and diagnostics.
uint64_t WriteViewsMade();
// 32-bit form: with `distanceHigh` null the distance is the signed low part; else the two halves
// form a signed 64-bit distance and the high half of the result comes back through it. Failure
// returns INVALID_SET_FILE_POINTER with the last error set (success clears the last error).
uint32_t SetFilePointer(HANDLE handle, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod);
bool SetFilePointerEx(HANDLE handle, int64_t distance, int64_t* newPosition, uint32_t moveMethod);
bool SetEndOfFile(HANDLE handle);
bool FlushFileBuffers(HANDLE handle);
uint32_t GetFileSize(HANDLE handle, uint32_t* sizeHigh);
bool GetFileSizeEx(HANDLE handle, int64_t& size);
bool GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// Null times stay as they are.
bool SetFileTime(HANDLE handle, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);

// Byte-range locks (see above): exclusive, non-blocking, per handle. A range overlapping one the
// same handle holds fails with ERROR_LOCK_VIOLATION like any conflict; UnlockFile succeeds only
// for exactly a range that is locked (else ERROR_NOT_LOCKED).
bool LockFile(HANDLE handle, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow,
              uint32_t lengthHigh);
bool UnlockFile(HANDLE handle, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow,
                uint32_t lengthHigh);
bool LockFile(HANDLE handle, uint64_t offset, uint64_t length);
bool UnlockFile(HANDLE handle, uint64_t offset, uint64_t length);
// Releases several ranges (offset, length), each exactly a range the handle holds, as that many
// UnlockFile calls would, but in one system call per run of ranges that no other lock of the
// handle lies between. Fails with ERROR_NOT_LOCKED, releasing nothing, when one of them is not
// held (or is given twice).
bool UnlockFileRanges(HANDLE handle, std::vector<std::pair<uint64_t, uint64_t>> ranges);
// Whether any other handle, of this process or another, holds a lock on a byte of the range (one
// system call, nothing taken). False as well when the handle is not a file or the look fails.
bool FileRangeLockedElsewhere(HANDLE handle, uint64_t offset, uint64_t length);

// File mappings, read-only: a view shows the file's bytes as they are stored, including what
// any process writes through its handles afterwards, without a call per look. CreateFileMapping
// takes PAGE_READONLY and a maximum size of 0 (the file's size, which must not be 0); a view
// (FILE_MAP_READ) of `bytes` from `offset` must lie within that size. A view outlives the mapping
// handle and the file handle and holds no lock or share of the file; UnmapViewOfFile ends it.
constexpr uint32_t PAGE_READONLY = 0x02;
constexpr uint32_t FILE_MAP_READ = 0x0004;
HANDLE CreateFileMapping(HANDLE file, const void* attributes, uint32_t protect, uint32_t maximumSizeHigh,
                         uint32_t maximumSizeLow, const char* name);
const void* MapViewOfFile(HANDLE mapping, uint32_t desiredAccess, uint32_t offsetHigh, uint32_t offsetLow,
                          size_t bytes);
bool UnmapViewOfFile(const void* view);

// Names. A name that is a symbolic link stands for the link itself: deleting it removes the link.
bool DeleteFile(std::string_view fileName);
// Never replaces an existing target (ERROR_ALREADY_EXISTS, also for a name that the target's
// disk holds in another spelling, see TNativePath::Twin); across file systems a file is copied
// and the original deleted, a folder is refused with ERROR_NOT_SAME_DEVICE.
bool MoveFile(std::string_view existingName, std::string_view newName);
// With MOVEFILE_REPLACE_EXISTING an existing file of the new name is replaced in one step: the
// name reaches the old file or the moved one at every moment, never neither. A folder, or a file
// marked read-only, is not replaced (ERROR_ACCESS_DENIED), nor one open anywhere
// (ERROR_SHARING_VIOLATION); both names must be on one file system (ERROR_NOT_SAME_DEVICE).
// MOVEFILE_WRITE_THROUGH puts the changed folder entries on the disk before it returns (the Flush
// fault is asked with the new name's folder). Without REPLACE_EXISTING it is MoveFile.
constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr uint32_t MOVEFILE_WRITE_THROUGH = 0x8;
bool MoveFileEx(std::string_view existingName, std::string_view newName, uint32_t flags);
bool CopyFile(std::string_view existingName, std::string_view newName, bool failIfExists);
bool CreateDirectory(std::string_view pathName);
// A folder every user of the machine may write in, where only a file's owner may delete or rename
// it (as the shared temporary folder is): made so when missing, and made so when it is this user's
// own. False (with the last error) when the name is a symbolic link or no folder, or when the folder
// belongs to another user than this one or root (shared so or not: its owner may take away any file
// in it), or is root's and not shared so, or cannot be made.
bool CreateSharedFolder(std::string_view pathName);
bool RemoveDirectory(std::string_view pathName);

// The process that holds a lock on the file the way other programs lock files: a lock of the
// process (a backup or a copying program's), not of a handle of this system (whose locks and
// sharing marks belong to a handle and name no process). 0 when there is none, or no such file.
uint32_t OtherProgramLockHolder(std::string_view fileName);

// A process other than this one holding a lock (of a handle or of a process) on part of the bytes
// [start, start + length) of the file of that identity (TFileIdentity's device and inode), as the
// system's list of each process's open files tells it: 0 when none is found (none held, or held
// by a process of another user, whose list cannot be read).
uint32_t LockHolderProcess(uint64_t device, uint64_t inode, int64_t start, int64_t length);

// Attributes: read-only when no write permission bit is set, hidden for a name with a leading
// dot, directory, and archive for every regular file. Setting stores only read-only (as the
// write permission bits); the other attributes cannot be kept on this system and are ignored.
// Reading follows a symbolic link to what it reaches; setting acts on the link itself, never on
// the file it points to, and a link keeps no attribute here, so nothing changes.
uint32_t GetFileAttributes(std::string_view fileName);
bool SetFileAttributes(std::string_view fileName, uint32_t attributes);

// Time conversions. Local time follows the time zone rules in force at the instant converted.
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local);
bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc);
// DOS date: (year - 1980) << 9 | month << 5 | day; time: hour << 11 | minute << 5 | second / 2.
// Years outside 1980–2107 fail with ERROR_INVALID_PARAMETER.
bool FileTimeToDosDateTime(const FILETIME& t, uint16_t& fatDate, uint16_t& fatTime);
bool DosDateTimeToFileTime(uint16_t fatDate, uint16_t fatTime, FILETIME& t);

// Find first / next. The mask is the last component of a Windows-form path and may hold "*" and
// "?" ("*.*" also matches names without a dot, a mask ending in "." matches names without one);
// names match without regard to case. Only regular files and folders are delivered, "." and ".."
// included except at a drive's root; a link is followed to a regular file but never to a folder.
// Entries come sorted by their upper-cased names (names alike in that form by their native names). A folder
// that cannot be read fails with the error of the read (ERROR_ACCESS_DENIED, ...), not as an empty folder.
struct WIN32_FIND_DATA {
    uint32_t dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    uint32_t nFileSizeHigh = 0;
    uint32_t nFileSizeLow = 0;
    std::string cFileName;           // Windows-1252 (NativeNameToAnsi of the native name)
    std::string cAlternateFileName;  // always empty: there are no short names
    // The name as the file system holds it, for reaching the entry again whatever its Windows-1252
    // form can say (see NativeNameComponent).
    std::string cNativeName;
};
constexpr uint32_t kFindAllAttributes = 0xFFFFFFFFu;
// `includeAttributes` filters as the class library's FindFirst does: an entry that is hidden,
// system or a directory is only delivered when that attribute is in the filter. The default
// delivers every entry.
HANDLE FindFirstFile(std::string_view fileName, WIN32_FIND_DATA& data,
                     uint32_t includeAttributes = kFindAllAttributes);
bool FindNextFile(HANDLE findHandle, WIN32_FIND_DATA& data);
bool FindClose(HANDLE findHandle);

// Whether none of the files exists, as far as the kept names of their folder tell (see
// KeptFolderNames.h): the names (without wildcards) all of one folder, which is looked at once for
// them all, where FindFirstFile would look at it for each. False when one of them exists, and when
// nothing can be told so (the folder not kept, the names of several folders, a fault of the
// search): the caller then asks FindFirstFile.
bool FilesKnownAbsent(const std::vector<std::string>& fileNames);

// Does a Windows mask match a Windows-1252 name (without regard to case)?
bool MatchesMask(std::string_view name, std::string_view mask);

// Test seam: a process-wide hook consulted before each file operation. A result with Error set
// fails the operation with that code; for reads and writes a Limit of 0 or more first transfers at
// most that many bytes (a full disk: Limit = room left, Error = ERROR_DISK_FULL). Search is asked
// with the native folder before FindFirstFile reads it (an unreadable folder), SpaceQuery with the
// native folder before a volume's sizes are read in bytes (a volume that stops answering).
// Open is asked with the creation disposition as the position and the desired access as the count
// (a folder that refuses writing and creating). Lock is asked with the range's offset and length
// before a byte-range lock is taken (a file system that cannot lock files: ENOLCK).
enum class TFileOperation {
    Open,
    Read,
    Write,
    SetEndOfFile,
    Flush,
    Delete,
    Rename,
    Search,
    SpaceQuery,
    Lock
};
struct TFileFault {
    uint32_t Error = 0;
    int64_t Limit = -1;
};
using TFileFaultHook = std::function<TFileFault(TFileOperation operation, const std::string& nativePath,
                                                int64_t position, uint32_t count)>;
void SetFileFaultHook(TFileFaultHook hook);  // an empty hook removes it
// What the hook answers for an operation (no fault while none is set); for the platform's own units.
TFileFault AskFileFault(TFileOperation operation, const std::string& nativePath, int64_t position,
                        uint32_t count);

class TScopedFileFault {
public:
    explicit TScopedFileFault(TFileFaultHook hook) { SetFileFaultHook(std::move(hook)); }
    ~TScopedFileFault() { SetFileFaultHook({}); }
    TScopedFileFault(const TScopedFileFault&) = delete;
    TScopedFileFault& operator=(const TScopedFileFault&) = delete;
};

// Puts the folder entry of a file on its disk (the folder is flushed), so that a name just created
// outlasts a power cut as its data does after FlushFileBuffers. The Flush fault is asked with the
// folder's native path.
bool FlushFileName(std::string_view fileName);

// What makes a file itself rather than its name: the device and file number (the same for every
// name and link that reaches it), with its size and last write time.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    FILETIME LastWrite;
    // When the file's data or its entry last changed; the system sets it, and nobody can put it back.
    FILETIME Change;
    bool Link = false;   // the name itself is a symbolic link (the rest describes its target)
    uint64_t Links = 0;  // the names that reach the file (0: an open file whose last name was deleted)
    bool SameFile(const TFileIdentity& other) const { return Device == other.Device && Inode == other.Inode; }
};
// The file an open handle reads, whatever has since been renamed over its name.
bool GetFileIdentity(HANDLE handle, TFileIdentity& identity);
// The file a name reaches now (a link is followed, and Link tells).
bool GetFileIdentity(std::string_view fileName, TFileIdentity& identity);

// ---- Folders held open ----
// A folder opened once by its path, for a run that must act in that very folder whatever becomes
// of its path meanwhile (renamed, or replaced by a symbolic link): names given with the handle are
// resolved inside it, as the last component of a path is, and files are made, renamed and deleted
// through it. The path is resolved as any path is (a link the user named at the start is followed
// then, unless exact names are in force); CloseHandle ends it.
HANDLE OpenFolderHandle(std::string_view path);
// Where an open folder really lies, in the Windows form with a final backslash (through the drive
// that holds it most closely); empty when no drive holds it or the handle is no folder.
std::string FolderPathOfHandle(HANDLE folder);
// The Windows-form path of a name in an open folder (FolderPathOfHandle + name), for messages.
std::string PathInFolder(HANDLE folder, std::string_view name);
HANDLE CreateFileIn(HANDLE folder, std::string_view name, uint32_t desiredAccess, uint32_t shareMode,
                    uint32_t creationDisposition, uint32_t flagsAndAttributes);
bool GetFileIdentityIn(HANDLE folder, std::string_view name, TFileIdentity& identity);
uint32_t GetFileAttributesIn(HANDLE folder, std::string_view name);
bool SetFileAttributesIn(HANDLE folder, std::string_view name, uint32_t attributes);
bool DeleteFileIn(HANDLE folder, std::string_view name);
// Never replaces (as MoveFile); both names lie in the folder.
bool MoveFileIn(HANDLE folder, std::string_view existingName, std::string_view newName);
// The name of the disk's entry under another spelling that a case-blind disk takes for Name (see
// CaseTwinOf); empty when there is none.
std::string CaseTwinIn(HANDLE folder, std::string_view name);
// The open folder itself (device and file number tell whether a path reaches it still).
bool GetFolderIdentity(HANDLE folder, TFileIdentity& identity);
// Puts the folder's entries on its disk (the Flush fault is asked with its native path).
bool FlushFolder(HANDLE folder);

// The native path a handle was opened on (empty for an unknown handle); for tests and diagnostics.
std::string NativePathOfHandle(HANDLE handle);

}  // namespace platform
