// The file layer's own unit (Files.h): the handle table and the sharing and "is going" markers
// that every handle takes on its file (open-file-description locks), the hold against opens
// elsewhere, byte-range locks, file times, reads, writes and mappings, the calls by name (delete,
// move, copy, folders, attributes), the find of entries by mask, the fault hook, and the folders
// held open with the calls made inside one. The write view, the change of a handle's access and
// the look for another program's lock are FileAccess.cpp's; acting on the agreed file is
// AgreedFiles.cpp's; both with the parts of this unit that FilesInternal.h shares.
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FilesInternal.h"
#include "platform/KeptFolderNames.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace platform {

namespace {

// 100-ns intervals between 1 January 1601 and 1 January 1970.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;

// ---- the fault hook ----

std::mutex hookMutex;
TFileFaultHook faultHook;
std::atomic<bool> hookSet{false};  // spares every read and write the lock while no hook is set

}  // namespace

TFileFault AskFault(TFileOperation op, const std::string& native, int64_t position, uint32_t count) {
    if (!hookSet.load(std::memory_order_acquire)) return {};
    TFileFaultHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = faultHook;
    }
    return hook ? hook(op, native, position, count) : TFileFault{};
}

namespace {

// ---- handle table ----

// A read-only description of its own, so that views hold no lock or share marker of the file's
// handles (those live on the handles' descriptions).
struct MappingObject : KernelObject {
    static constexpr ObjectKind Kind = ObjectKind::Mapping;
    MappingObject() : KernelObject(Kind) {}
    int fd = -1;
    int64_t size = 0;
    ~MappingObject() override {
        if (fd >= 0) close(fd);
    }
};

std::mutex viewMutex;
std::map<const void*, std::pair<void*, size_t>> mappedViews;  // view -> (mapping start, length)

struct FindObject : KernelObject {
    static constexpr ObjectKind Kind = ObjectKind::Find;
    FindObject() : KernelObject(Kind) {}
    std::vector<WIN32_FIND_DATA> entries;
    std::size_t next = 0;
};

// A folder held open by OpenFolderHandle.
struct FolderObject : KernelObject {
    static constexpr ObjectKind Kind = ObjectKind::Folder;
    FolderObject() : KernelObject(Kind) {}
    std::shared_ptr<const TOpenFolder> folder;
    std::string native;   // where it lay when opened
    std::string windows;  // its Windows form, final backslash
    bool caseBlind = false;
};

std::mutex tableMutex;
std::map<HANDLE, std::shared_ptr<KernelObject>> handleTable;
// Native paths of files whose delete-on-close handle closed while other handles of this process
// still had them open: the last of those handles deletes the file.
std::set<std::string> pendingDeletes;
HANDLE nextHandle = 0x100;

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    std::lock_guard lock(tableMutex);
    const HANDLE h = nextHandle;
    nextHandle += 4;
    handleTable.emplace(h, std::move(object));
    return h;
}

template <typename T>
std::shared_ptr<T> Lookup(HANDLE h) {
    std::lock_guard lock(tableMutex);
    const auto it = handleTable.find(h);
    if (it == handleTable.end() || it->second->kind != T::Kind) return nullptr;
    return std::static_pointer_cast<T>(it->second);
}

}  // namespace

std::shared_ptr<FileObject> LookupFile(HANDLE h) {
    auto file = Lookup<FileObject>(h);
    if (!file) SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// ---- open-file-description locks ----

bool OfdLock(int fd, short type, off_t start, off_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    fl.l_pid = 0;
    while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Does any other open file description hold a lock on [start, start + length)?
bool OthersHold(int fd, off_t start, off_t length) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    fl.l_pid = 0;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

namespace {

// Is the regular file at `native` open through any handle, in any process?
bool OpenAnywhere(const std::string& native) {
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) fd = open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    const bool held = OthersHold(fd, kMarkOpen, 1);
    close(fd);
    return held;
}

}  // namespace

TSoleHold::TSoleHold(const std::string& native) {
    if (native.empty()) return;
    Fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (Fd < 0) {
        Elsewhere = OpenAnywhere(native);
        return;
    }
    OfdLock(Fd, F_RDLCK, kMarkGoing, 1);
    Elsewhere = OthersHold(Fd, kMarkOpen, 1);
}

TSoleHold::~TSoleHold() {
    if (Fd >= 0) close(Fd);
}

namespace {

// How long an open waits for a deletion or move under way: that lasts a system call or two, so
// the wait runs out only when the deleting process stalls, and the open then refuses as if the
// file were held alone.
constexpr int kGoingWaitMs = 200;

// Waits while another handle holds the file for its deletion or move (after the opening handle
// took its "is open" mark). False when the wait runs out.
bool WaitWhileGoing(int fd) {
    for (int waited = 0; OthersHold(fd, kMarkGoing, 1); ++waited) {
        if (waited >= kGoingWaitMs * 10) return false;
        usleep(100);
    }
    return true;
}

uint32_t AttributesOf(const struct stat& st, std::string_view nativeName) {
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if ((st.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    if (!nativeName.empty() && nativeName[0] == '.' && nativeName != "." && nativeName != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

std::string_view BaseName(std::string_view native) {
    const auto slash = native.rfind('/');
    return slash == std::string_view::npos ? native : native.substr(slash + 1);
}

FILETIME FromTimespec(const timespec& ts) {
    return UnixTimeToFileTime(ts.tv_sec, ts.tv_nsec);
}

timespec ToTimespec(const FILETIME& t) {
    const int64_t value = static_cast<int64_t>(FileTimeToUInt64(t)) - kUnixEpochInFileTime;
    int64_t seconds = value / 10000000;
    int64_t rest = value % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

bool ReadOnlyByMode(const struct stat& st) {
    return (st.st_mode & 0222) == 0;
}

// Copies a regular file's bytes, permission bits and times to a new file that must not exist.
bool CopyNative(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FailWithErrno(errno);
    struct stat st {};
    fstat(in, &st);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        close(in);
        return FailWithErrno(err);
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    int err = 0;
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            err = errno;
            break;
        }
        if (n == 0) break;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                ok = false;
                err = errno;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    if (ok && fsync(out) != 0) {
        ok = false;
        err = errno;
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    fchmod(out, st.st_mode & 07777);
    close(out);
    close(in);
    if (!ok) {
        unlink(to.c_str());
        return FailWithErrno(err);
    }
    return true;
}

}  // namespace

// ---- time ----

uint64_t FileTimeToUInt64(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FILETIME UInt64ToFileTime(uint64_t value) {
    return FILETIME{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
}

FILETIME UnixTimeToFileTime(int64_t seconds, int64_t nanoseconds) {
    return UInt64ToFileTime(
        static_cast<uint64_t>(seconds * 10000000 + nanoseconds / 100 + kUnixEpochInFileTime));
}

int64_t FileTimeToUnixTime(const FILETIME& t) {
    return ToTimespec(t).tv_sec;
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local) {
    const timespec ts = ToTimespec(utc);
    const time_t seconds = ts.tv_sec;
    struct tm parts {};
    if (localtime_r(&seconds, &parts) == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
    local = UInt64ToFileTime(FileTimeToUInt64(utc) + static_cast<uint64_t>(parts.tm_gmtoff * 10000000LL));
    return true;
}

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc) {
    const timespec ts = ToTimespec(local);
    const time_t asIfUtc = ts.tv_sec;
    struct tm parts {};
    if (gmtime_r(&asIfUtc, &parts) == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
    parts.tm_isdst = -1;
    const time_t seconds = mktime(&parts);
    utc = UnixTimeToFileTime(seconds, ts.tv_nsec);
    return true;
}

bool FileTimeToDosDateTime(const FILETIME& t, uint16_t& fatDate, uint16_t& fatTime) {
    const time_t seconds = ToTimespec(t).tv_sec;
    struct tm parts {};
    if (gmtime_r(&seconds, &parts) == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
    const int year = parts.tm_year + 1900;
    if (year < 1980 || year > 2107) return FailWith(ERROR_INVALID_PARAMETER);
    fatDate = static_cast<uint16_t>(((year - 1980) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
    fatTime = static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
    return true;
}

bool DosDateTimeToFileTime(uint16_t fatDate, uint16_t fatTime, FILETIME& t) {
    struct tm parts {};
    parts.tm_year = (fatDate >> 9) + 80;
    parts.tm_mon = ((fatDate >> 5) & 15) - 1;
    parts.tm_mday = fatDate & 31;
    parts.tm_hour = fatTime >> 11;
    parts.tm_min = (fatTime >> 5) & 63;
    parts.tm_sec = (fatTime & 31) * 2;
    if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_hour > 23 ||
        parts.tm_min > 59 || parts.tm_sec > 59)
        return FailWith(ERROR_INVALID_PARAMETER);
    t = UnixTimeToFileTime(timegm(&parts));
    return true;
}

// ---- handles ----

namespace {
bool DeleteResolved(const TNativePath& path);
bool ValidOpenRequest(uint32_t desiredAccess, uint32_t creationDisposition) {
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
        (creationDisposition == TRUNCATE_EXISTING && (desiredAccess & GENERIC_WRITE) == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}
HANDLE CreateFileResolved(const TNativePath& path, uint32_t desiredAccess, uint32_t shareMode,
                          uint32_t creationDisposition, uint32_t flagsAndAttributes);

// Set by CreateFileResolved when the file it opened was deleted or moved away before its open
// mark was taken.
thread_local bool OpenedFileWent = false;

// Opens what `resolve` finds under the name, looking the name up again (a few times) when the file
// opened was deleted or moved away meanwhile: the name's file now, or none, is what is opened. An
// open that may make the file goes on until it has one: processes that make a file and delete it
// when it is empty (a table's journal) can take it from under the open many times in a row.
template <typename TResolve>
HANDLE CreateFileLookedUp(const TResolve& resolve, uint32_t desiredAccess, uint32_t shareMode,
                          uint32_t creationDisposition, uint32_t flagsAndAttributes) {
    const bool makes = creationDisposition == CREATE_NEW || creationDisposition == CREATE_ALWAYS ||
                       creationDisposition == OPEN_ALWAYS;
    const int attempts = makes ? 100 : 3;
    for (int attempt = 0;; ++attempt) {
        TNativePath path;
        if (!resolve(path)) return INVALID_HANDLE_VALUE;
        OpenedFileWent = false;
        const HANDLE h =
            CreateFileResolved(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
        if (h != INVALID_HANDLE_VALUE || !OpenedFileWent || attempt >= attempts) return h;
    }
}
}  // namespace

HANDLE CreateFile(std::string_view fileName, uint32_t desiredAccess, uint32_t shareMode,
                  uint32_t creationDisposition, uint32_t flagsAndAttributes) {
    if (!ValidOpenRequest(desiredAccess, creationDisposition)) return INVALID_HANDLE_VALUE;
    return CreateFileLookedUp([&](TNativePath& path) { return ResolveWindowsPath(fileName, path); },
                              desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

namespace {

HANDLE CreateFileResolved(const TNativePath& path, uint32_t desiredAccess, uint32_t shareMode,
                          uint32_t creationDisposition, uint32_t flagsAndAttributes) {
    const bool wantRead = (desiredAccess & GENERIC_READ) != 0;
    const bool wantWrite = (desiredAccess & GENERIC_WRITE) != 0;
    // The hook sees how the file is opened: the disposition as the position, the access as the count.
    if (const TFileFault fault =
            AskFault(TFileOperation::Open, path.Native, creationDisposition, desiredAccess);
        fault.Error != 0) {
        SetLastError(fault.Error);
        return INVALID_HANDLE_VALUE;
    }
    // The disk holds the name in another spelling and cannot tell the two apart: no file of the
    // name can be made there, and the other one is not the file meant.
    if (!path.Exists && !path.Twin.empty() && creationDisposition != OPEN_EXISTING &&
        creationDisposition != TRUNCATE_EXISTING) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }

    // Without following a link, a link is no regular file and is refused below.
    const bool noLink = (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
    const int statFlags = noLink ? AT_SYMLINK_NOFOLLOW : 0;
    struct stat st {};
    const bool exists = path.Exists && fstatat(path.At(), path.Entry.c_str(), &st, statFlags) == 0;
    if (path.Exists && !exists) {  // a dangling link, or a file deleted since the look-up
        OpenedFileWent = true;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (exists) {
        if (!S_ISREG(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (creationDisposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        const bool truncates =
            creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
        // The read-only attribute refuses writing whoever asks, root included.
        if (ReadOnlyByMode(st) && (wantWrite || truncates)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    } else if (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    // Open without truncating: create-always must first prove that nobody else has the file open.
    auto file = std::make_shared<FileObject>();
    file->native = path.Native;
    file->canRead = wantRead;
    file->canWrite = wantWrite;
    file->deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    const bool needsWriteFd = wantWrite || creationDisposition == CREATE_ALWAYS;
    // A name swapped for a link or a pipe since the look: refused, never waited on.
    int flags =
        O_CLOEXEC | O_NOCTTY | (needsWriteFd ? O_RDWR : O_RDONLY) | (noLink ? O_NOFOLLOW | O_NONBLOCK : 0);
    bool created = false;
    // The access the descriptor was opened with, known from the open that gave it.
    int accessMode = needsWriteFd ? O_RDWR : O_RDONLY;
    if (!exists) {
        file->fd = openat(path.At(), path.Entry.c_str(), flags | O_CREAT | O_EXCL, 0666);
        created = file->fd >= 0;
        if (file->fd < 0 && errno == EEXIST) {
            // Created by someone else since the check, or held by the file system under another
            // spelling: create-new must not take it over, nor may a name meant exactly.
            if (creationDisposition == CREATE_NEW || ExactNamesInForce()) {
                SetLastError(ERROR_FILE_EXISTS);
                return INVALID_HANDLE_VALUE;
            }
            file->fd = openat(path.At(), path.Entry.c_str(), flags);
        }
    } else {
        file->fd = openat(path.At(), path.Entry.c_str(), flags);
        if (file->fd < 0 && errno == EACCES && needsWriteFd && !wantRead) {
            file->fd = openat(path.At(), path.Entry.c_str(), O_CLOEXEC | O_NOCTTY | O_WRONLY);
            accessMode = O_WRONLY;
        }
    }
    if (file->fd < 0) {
        // Deleted since it was looked at: the name is looked up again.
        if (errno == ENOENT && exists) OpenedFileWent = true;
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    file->fdWritable = accessMode != O_RDONLY;

    // Sharing markers: take ours, then look for conflicting ones of other descriptions.
    const bool shareRead = (shareMode & FILE_SHARE_READ) != 0;
    const bool shareWrite = (shareMode & FILE_SHARE_WRITE) != 0;
    const bool canMark = accessMode != O_WRONLY;
    if (canMark) {
        OfdLock(file->fd, F_RDLCK, kMarkOpen, 1);
        if (!WaitWhileGoing(file->fd)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        // A deletion or move under way as this opened the file may have taken it from the name
        // (deleted, moved away or replaced): the name is looked up again.
        struct stat opened {
        }, named{};
        if (fstat(file->fd, &opened) == 0 &&
            (fstatat(path.At(), path.Entry.c_str(), &named, statFlags) != 0 ||
             named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)) {
            OpenedFileWent = true;
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        const unsigned marks = (wantRead ? kBitReadAccess : 0) | (wantWrite ? kBitWriteAccess : 0) |
                               (shareRead ? 0 : kBitDenyRead) | (shareWrite ? 0 : kBitDenyWrite);
        ForEachMarkerRun(
            marks, [&](off_t start, off_t length) { return OfdLock(file->fd, F_RDLCK, start, length); });
        file->marked = true;
        file->denyRead = !shareRead;
        file->denyWrite = !shareWrite;
    }
    // Neighbouring markers are looked at in one call: any of them held elsewhere refuses.
    const unsigned refusing = (wantRead ? kBitDenyRead : 0) | (wantWrite ? kBitDenyWrite : 0) |
                              (shareRead ? 0 : kBitReadAccess) | (shareWrite ? 0 : kBitWriteAccess) |
                              (creationDisposition == CREATE_ALWAYS && exists ? kBitOpen : 0);
    const bool conflict = !ForEachMarkerRun(
        refusing, [&](off_t start, off_t length) { return !OthersHold(file->fd, start, length); });
    if (conflict) {
        if (created) unlinkat(path.At(), path.Entry.c_str(), 0);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;  // closing the descriptor drops our markers
    }
    if (exists && (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING)) {
        if (ftruncate(file->fd, 0) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return INVALID_HANDLE_VALUE;
        }
    }
    if (created && (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        struct stat now {};
        if (fstat(file->fd, &now) == 0) fchmod(file->fd, now.st_mode & ~0222);
    }
    // Like the kernel it stands in for: an open that found an existing file says so.
    SetLastError(exists && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return AddHandle(std::move(file));
}

}  // namespace

bool SetDeleteOnClose(HANDLE handle) {
    auto file = LookupFile(handle);
    if (!file) return false;
    std::lock_guard lock(file->mutex);
    file->deleteOnClose = true;
    return true;
}

bool CloseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    {
        std::lock_guard lock(tableMutex);
        const auto it = handleTable.find(handle);
        if (it == handleTable.end()) return FailWith(ERROR_INVALID_HANDLE);
        object = std::move(it->second);
        handleTable.erase(it);
    }
    if (auto file = std::dynamic_pointer_cast<FileObject>(object)) {
        file->view.Close();
        std::lock_guard lock(file->mutex);
        // Drops this handle's markers and byte-range locks. A file system may report only here
        // that written data could not be stored; that is the caller's to know.
        const int closeError = close(file->fd) == 0 || errno == EINTR ? 0 : errno;
        file->fd = -1;
        bool pending;
        {
            std::lock_guard tableLock(tableMutex);
            pending = file->deleteOnClose || pendingDeletes.count(file->native) != 0;
        }
        if (pending) {
            const TSoleHold hold(file->native);
            const bool stillOpen = hold.OpenElsewhere();
            if (!stillOpen) unlink(file->native.c_str());
            std::lock_guard tableLock(tableMutex);
            if (stillOpen)
                pendingDeletes.insert(file->native);
            else
                pendingDeletes.erase(file->native);
        }
        if (closeError != 0) return FailWithErrno(closeError);
    }
    return true;
}

namespace {

// Both reads: `position` is where the transfer starts; the handle's position ends after it.
bool ReadFrom(FileObject& file, int64_t position, void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (!file.canRead) return FailWith(ERROR_ACCESS_DENIED);
    uint32_t limit = count;
    uint32_t injected = 0;
    if (const TFileFault fault = AskFault(TFileOperation::Read, file.native, position, count);
        fault.Error != 0 || fault.Limit >= 0) {
        if (fault.Limit >= 0) limit = static_cast<uint32_t>(std::min<int64_t>(fault.Limit, count));
        injected = fault.Error;
    }
    uint32_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < limit) {
        const ssize_t n = pread(file.fd, bytes + done, limit - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            file.position = position + done;
            if (bytesRead) *bytesRead = done;
            return FailWithErrno(errno);
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    file.position = position + done;
    if (bytesRead) *bytesRead = done;
    if (injected != 0) return FailWith(injected);
    return true;
}

bool WriteTo(FileObject& file, int64_t position, const void* buffer, uint32_t count, uint32_t* bytesWritten,
             int64_t inside = -1) {
    if (!file.canWrite) return FailWith(ERROR_ACCESS_DENIED);
    uint32_t limit = count;
    uint32_t injected = 0;
    if (const TFileFault fault = AskFault(TFileOperation::Write, file.native, position, count);
        fault.Error != 0 || fault.Limit >= 0) {
        if (fault.Limit >= 0) limit = static_cast<uint32_t>(std::min<int64_t>(fault.Limit, count));
        injected = fault.Error;
    }
    if (limit == count && injected == 0 && count > 0 && position + static_cast<int64_t>(count) <= inside &&
        WriteThroughView(file, position, buffer, count)) {
        file.position = position + count;
        if (bytesWritten) *bytesWritten = count;
        return true;
    }
    uint32_t done = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < limit) {
        const ssize_t n = pwrite(file.fd, bytes + done, limit - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            file.position = position + done;
            if (bytesWritten) *bytesWritten = done;
            return FailWithErrno(n < 0 ? errno : ENOSPC);
        }
        done += static_cast<uint32_t>(n);
    }
    file.position = position + done;
    if (bytesWritten) *bytesWritten = done;
    if (injected != 0) return FailWith(injected);
    return true;
}

}  // namespace

bool ReadFile(HANDLE handle, void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    auto file = LookupFile(handle);
    if (!file) return false;
    return ReadFrom(*file, file->position, buffer, count, bytesRead);
}

bool WriteFile(HANDLE handle, const void* buffer, uint32_t count, uint32_t* bytesWritten) {
    if (bytesWritten) *bytesWritten = 0;
    auto file = LookupFile(handle);
    if (!file) return false;
    return WriteTo(*file, file->position, buffer, count, bytesWritten);
}

bool ReadFileAt(HANDLE handle, int64_t offset, void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    auto file = LookupFile(handle);
    if (!file) return false;
    if (offset < 0) return FailWith(ERROR_NEGATIVE_SEEK);
    return ReadFrom(*file, offset, buffer, count, bytesRead);
}

bool WriteFileAt(HANDLE handle, int64_t offset, const void* buffer, uint32_t count, uint32_t* bytesWritten) {
    if (bytesWritten) *bytesWritten = 0;
    auto file = LookupFile(handle);
    if (!file) return false;
    if (offset < 0) return FailWith(ERROR_NEGATIVE_SEEK);
    return WriteTo(*file, offset, buffer, count, bytesWritten);
}

bool WriteFileInPlace(HANDLE handle, int64_t offset, const void* buffer, uint32_t count, int64_t inside,
                      uint32_t* bytesWritten) {
    if (bytesWritten) *bytesWritten = 0;
    auto file = LookupFile(handle);
    if (!file) return false;
    if (offset < 0) return FailWith(ERROR_NEGATIVE_SEEK);
    return WriteTo(*file, offset, buffer, count, bytesWritten, inside);
}

bool SetFilePointerEx(HANDLE handle, int64_t distance, int64_t* newPosition, uint32_t moveMethod) {
    auto file = LookupFile(handle);
    if (!file) return false;
    int64_t base;
    if (moveMethod == FILE_BEGIN) {
        base = 0;
    } else if (moveMethod == FILE_CURRENT) {
        base = file->position;
    } else if (moveMethod == FILE_END) {
        struct stat st {};
        if (fstat(file->fd, &st) != 0) return FailWithErrno(errno);
        base = st.st_size;
    } else {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    if (base < 0) return FailWithErrno(errno);
    int64_t target;
    if (__builtin_add_overflow(base, distance, &target)) return FailWith(ERROR_INVALID_PARAMETER);
    if (target < 0) return FailWith(ERROR_NEGATIVE_SEEK);
    if (target > std::numeric_limits<off_t>::max()) return FailWith(ERROR_INVALID_PARAMETER);
    file->position = target;
    if (newPosition) *newPosition = target;
    return true;
}

uint32_t SetFilePointer(HANDLE handle, int32_t distanceLow, int32_t* distanceHigh, uint32_t moveMethod) {
    const int64_t distance =
        distanceHigh == nullptr
            ? static_cast<int64_t>(distanceLow)
            : static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                   static_cast<uint32_t>(distanceLow));
    int64_t position = 0;
    if (!SetFilePointerEx(handle, distance, &position, moveMethod)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(position) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<uint32_t>(position);
}

bool SetEndOfFile(HANDLE handle) {
    auto file = LookupFile(handle);
    if (!file) return false;
    if (!file->canWrite) return FailWith(ERROR_ACCESS_DENIED);
    const off_t position = static_cast<off_t>(file->position);
    if (const TFileFault fault = AskFault(TFileOperation::SetEndOfFile, file->native, position, 0);
        fault.Error)
        return FailWith(fault.Error);
    // The view's bytes past the new end are no longer the file's.
    file->view.Cut();
    if (ftruncate(file->fd, position) != 0) return FailWithErrno(errno);
    return true;
}

bool FlushFileBuffers(HANDLE handle) {
    auto file = LookupFile(handle);
    if (!file) return false;
    if (!file->canWrite) return FailWith(ERROR_ACCESS_DENIED);
    if (const TFileFault fault = AskFault(TFileOperation::Flush, file->native, 0, 0); fault.Error)
        return FailWith(fault.Error);
    if (fsync(file->fd) != 0) return FailWithErrno(errno);
    return true;
}

bool GetFileSizeEx(HANDLE handle, int64_t& size) {
    auto file = LookupFile(handle);
    if (!file) return false;
    struct stat st {};
    if (fstat(file->fd, &st) != 0) return FailWithErrno(errno);
    size = st.st_size;
    return true;
}

HANDLE CreateFileMapping(HANDLE file, const void* /*attributes*/, uint32_t protect, uint32_t maximumSizeHigh,
                         uint32_t maximumSizeLow, const char* name) {
    auto object = LookupFile(file);
    if (!object) return 0;
    if (protect != PAGE_READONLY || maximumSizeHigh != 0 || maximumSizeLow != 0 || name != nullptr) {
        FailWith(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!object->canRead) {
        FailWith(ERROR_ACCESS_DENIED);
        return 0;
    }
    auto mapping = std::make_shared<MappingObject>();
    {
        std::lock_guard lock(object->mutex);
        if (object->fd < 0) {
            FailWith(ERROR_INVALID_HANDLE);
            return 0;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(object->fd);
        mapping->fd = open(self.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (mapping->fd < 0) {
        FailWithErrno(errno);
        return 0;
    }
    struct stat st {};
    if (fstat(mapping->fd, &st) != 0) {
        FailWithErrno(errno);
        return 0;
    }
    if (st.st_size == 0) {
        FailWith(ERROR_INVALID_PARAMETER);
        return 0;
    }
    mapping->size = st.st_size;
    return AddHandle(std::move(mapping));
}

const void* MapViewOfFile(HANDLE mapping, uint32_t desiredAccess, uint32_t offsetHigh, uint32_t offsetLow,
                          size_t bytes) {
    auto object = Lookup<MappingObject>(mapping);
    if (!object) {
        FailWith(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(offsetHigh) << 32) | offsetLow);
    if (desiredAccess != FILE_MAP_READ || bytes == 0 || offset < 0 ||
        static_cast<uint64_t>(offset) + bytes > static_cast<uint64_t>(object->size)) {
        FailWith(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int64_t page = sysconf(_SC_PAGESIZE);
    const int64_t start = offset - offset % page;
    const size_t length = bytes + static_cast<size_t>(offset - start);
    void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, object->fd, static_cast<off_t>(start));
    if (base == MAP_FAILED) {
        FailWithErrno(errno);
        return nullptr;
    }
    const void* view = static_cast<const char*>(base) + (offset - start);
    std::lock_guard lock(viewMutex);
    mappedViews[view] = {base, length};
    return view;
}

bool UnmapViewOfFile(const void* view) {
    std::pair<void*, size_t> mapped;
    {
        std::lock_guard lock(viewMutex);
        const auto it = mappedViews.find(view);
        if (it == mappedViews.end()) return FailWith(ERROR_INVALID_PARAMETER);
        mapped = it->second;
        mappedViews.erase(it);
    }
    if (munmap(mapped.first, mapped.second) != 0) return FailWithErrno(errno);
    return true;
}

uint32_t GetFileSize(HANDLE handle, uint32_t* sizeHigh) {
    int64_t size = 0;
    if (!GetFileSizeEx(handle, size)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<uint32_t>(size);
}

bool GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    auto file = LookupFile(handle);
    if (!file) return false;
    struct stat st {};
    if (fstat(file->fd, &st) != 0) return FailWithErrno(errno);
    // There is no birth time here in general; the older of status change and write stands in.
    if (creation) *creation = FromTimespec(st.st_ctim.tv_sec < st.st_mtim.tv_sec ? st.st_ctim : st.st_mtim);
    if (lastAccess) *lastAccess = FromTimespec(st.st_atim);
    if (lastWrite) *lastWrite = FromTimespec(st.st_mtim);
    return true;
}

bool SetFileTime(HANDLE handle, const FILETIME* /*creation*/, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
    auto file = LookupFile(handle);
    if (!file) return false;
    if (!file->canWrite) return FailWith(ERROR_ACCESS_DENIED);
    timespec times[2];
    times[0] = lastAccess ? ToTimespec(*lastAccess) : timespec{0, UTIME_OMIT};
    times[1] = lastWrite ? ToTimespec(*lastWrite) : timespec{0, UTIME_OMIT};
    if (futimens(file->fd, times) != 0) return FailWithErrno(errno);
    return true;
}

// ---- byte-range locks ----

bool LockFile(HANDLE handle, uint64_t offset, uint64_t length) {
    auto file = LookupFile(handle);
    if (!file) return false;
    uint64_t end;
    if (length == 0 || __builtin_add_overflow(offset, length, &end) || end > kShareAreaStart)
        return FailWith(ERROR_INVALID_PARAMETER);
    if (const TFileFault fault = AskFault(TFileOperation::Lock, file->native, static_cast<int64_t>(offset),
                                          static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX)));
        fault.Error)
        return FailWith(fault.Error);
    std::lock_guard lock(file->mutex);
    for (const auto& held : file->locks)
        if (offset < held.offset + held.length && held.offset < end) return FailWith(ERROR_LOCK_VIOLATION);
    const auto start = static_cast<off_t>(offset);
    const auto count = static_cast<off_t>(length);
    if (file->fdWritable) {
        if (!OfdLock(file->fd, F_WRLCK, start, count))
            return FailWith(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION
                                                               : ErrorFromErrno(errno));
    } else {
        // A read-only description cannot take a write lock: take a read lock, which conflicts with
        // every write lock, and give it back when any other description holds a lock there.
        if (!OfdLock(file->fd, F_RDLCK, start, count))
            return FailWith(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION
                                                               : ErrorFromErrno(errno));
        if (OthersHold(file->fd, start, count)) {
            OfdLock(file->fd, F_UNLCK, start, count);
            return FailWith(ERROR_LOCK_VIOLATION);
        }
    }
    file->locks.push_back({offset, length});
    return true;
}

bool UnlockFile(HANDLE handle, uint64_t offset, uint64_t length) {
    auto file = LookupFile(handle);
    if (!file) return false;
    std::lock_guard lock(file->mutex);
    const auto it = std::find_if(file->locks.begin(), file->locks.end(), [&](const LockedRange& r) {
        return r.offset == offset && r.length == length;
    });
    if (it == file->locks.end()) return FailWith(ERROR_NOT_LOCKED);
    // The handle's ranges never overlap, so this releases exactly the one range.
    if (!OfdLock(file->fd, F_UNLCK, static_cast<off_t>(offset), static_cast<off_t>(length)))
        return FailWithErrno(errno);
    file->locks.erase(it);
    return true;
}

bool UnlockFileRanges(HANDLE handle, std::vector<std::pair<uint64_t, uint64_t>> ranges) {
    auto file = LookupFile(handle);
    if (!file) return false;
    std::lock_guard lock(file->mutex);
    std::sort(ranges.begin(), ranges.end());
    // The handle's ranges never overlap: in offset order, each one asked for is the next held one
    // at its offset, and every other held range stays.
    std::vector<LockedRange> held = file->locks;
    std::sort(held.begin(), held.end(),
              [](const LockedRange& a, const LockedRange& b) { return a.offset < b.offset; });
    std::vector<LockedRange> kept;
    kept.reserve(held.size() >= ranges.size() ? held.size() - ranges.size() : 0);
    size_t asked = 0;
    for (const LockedRange& r : held) {
        if (asked < ranges.size() && r.offset == ranges[asked].first) {
            if (r.length != ranges[asked].second) return FailWith(ERROR_NOT_LOCKED);
            ++asked;
            continue;
        }
        if (asked < ranges.size() && r.offset > ranges[asked].first) return FailWith(ERROR_NOT_LOCKED);
        kept.push_back(r);
    }
    if (asked < ranges.size()) return FailWith(ERROR_NOT_LOCKED);
    // One unlock from a range to the last one after it with no kept range in between (unlocking
    // bytes the description holds no lock on changes nothing).
    size_t next = 0;  // the first kept range at or past the run's end
    for (size_t first = 0; first < ranges.size();) {
        uint64_t end = ranges[first].first + ranges[first].second;
        size_t last = first + 1;
        for (;; ++last) {
            while (next < kept.size() && kept[next].offset < end) ++next;
            if (last == ranges.size() || (next < kept.size() && kept[next].offset < ranges[last].first))
                break;
            end = ranges[last].first + ranges[last].second;
        }
        if (!OfdLock(file->fd, F_UNLCK, static_cast<off_t>(ranges[first].first),
                     static_cast<off_t>(end - ranges[first].first))) {
            // The ranges not released yet stay held.
            for (size_t k = first; k < ranges.size(); ++k)
                kept.push_back({ranges[k].first, ranges[k].second});
            file->locks = std::move(kept);
            return FailWithErrno(errno);
        }
        first = last;
    }
    file->locks = std::move(kept);
    return true;
}

bool FileRangeLockedElsewhere(HANDLE handle, uint64_t offset, uint64_t length) {
    auto file = LookupFile(handle);
    if (!file) return false;
    uint64_t end;
    if (length == 0 || __builtin_add_overflow(offset, length, &end) || end > kShareAreaStart) return false;
    return OthersHold(file->fd, static_cast<off_t>(offset), static_cast<off_t>(length));
}

bool LockFile(HANDLE handle, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow,
              uint32_t lengthHigh) {
    return LockFile(handle, (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow,
                    (static_cast<uint64_t>(lengthHigh) << 32) | lengthLow);
}

bool UnlockFile(HANDLE handle, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow,
                uint32_t lengthHigh) {
    return UnlockFile(handle, (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow,
                      (static_cast<uint64_t>(lengthHigh) << 32) | lengthLow);
}

// ---- names ----

bool DeleteFile(std::string_view fileName) {
    TNativePath path;
    if (!ResolveExistingPath(fileName, path)) return false;
    // Through the folder opened while resolving: the entry that was checked, not whatever a
    // link put in place of one of its folders since.
    return DeleteResolved(path);
}

bool MoveFile(std::string_view existingName, std::string_view newName) {
    std::string from;
    if (!ResolveExistingPath(existingName, from)) return false;
    TNativePath target;
    if (!ResolveWindowsPath(newName, target)) return false;
    if (!target.Exists && !target.Twin.empty()) return FailWith(ERROR_ALREADY_EXISTS);
    struct stat fromStat {};
    if (lstat(from.c_str(), &fromStat) != 0) return FailWithErrno(errno);
    std::string to = target.Native;
    if (target.Exists) {
        struct stat toStat {};
        const bool same = lstat(to.c_str(), &toStat) == 0 && toStat.st_dev == fromStat.st_dev &&
                          toStat.st_ino == fromStat.st_ino;
        if (!same) return FailWith(ERROR_ALREADY_EXISTS);
        // Only the spelling changes: move to the name exactly as given.
        const std::string full = GetFullPathName(newName);
        const auto slash = to.rfind('/');
        to = to.substr(0, slash + 1) + AnsiToUtf8(full.substr(full.rfind('\\') + 1));
        if (to == from) return true;
    }
    const TSoleHold fromHold(S_ISREG(fromStat.st_mode) ? from : std::string());
    if (fromHold.OpenElsewhere()) return FailWith(ERROR_SHARING_VIOLATION);
    if (const TFileFault fault = AskFault(TFileOperation::Rename, from, 0, 0); fault.Error)
        return FailWith(fault.Error);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // The file system cannot refuse to replace atomically: a hard link can, where it exists.
        if (!S_ISDIR(fromStat.st_mode) && link(from.c_str(), to.c_str()) == 0) {
            unlink(from.c_str());
            return true;
        }
        if (errno == EEXIST) return FailWith(ERROR_ALREADY_EXISTS);
        struct stat probe {};
        if (lstat(to.c_str(), &probe) == 0) return FailWith(ERROR_ALREADY_EXISTS);
        if (rename(from.c_str(), to.c_str()) == 0) return true;
        err = errno;
    }
    if (err == EEXIST || err == ENOTEMPTY) return FailWith(ERROR_ALREADY_EXISTS);
    if (err == EXDEV) {
        if (!S_ISREG(fromStat.st_mode)) return FailWith(ERROR_NOT_SAME_DEVICE);
        if (!CopyNative(from, to)) return false;
        if (unlink(from.c_str()) != 0) {
            const int unlinkErr = errno;
            unlink(to.c_str());
            return FailWithErrno(unlinkErr);
        }
        return true;
    }
    return FailWithErrno(err);
}

bool MoveFileEx(std::string_view existingName, std::string_view newName, uint32_t flags) {
    TNativePath to;
    if (!(flags & MOVEFILE_REPLACE_EXISTING) || !ResolveWindowsPath(newName, to) || !to.Exists) {
        if (!MoveFile(existingName, newName)) return false;
        return (flags & MOVEFILE_WRITE_THROUGH) == 0 || FlushFileName(newName);
    }
    TNativePath from;
    if (!ResolveExistingPath(existingName, from)) return false;
    struct stat fromStat {};
    struct stat toStat {};
    if (fstatat(from.At(), from.Entry.c_str(), &fromStat, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstatat(to.At(), to.Entry.c_str(), &toStat, AT_SYMLINK_NOFOLLOW) != 0)
        return FailWithErrno(errno);
    if (toStat.st_dev == fromStat.st_dev && toStat.st_ino == fromStat.st_ino) return true;
    if (S_ISDIR(toStat.st_mode) || S_ISDIR(fromStat.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (S_ISREG(toStat.st_mode) && ReadOnlyByMode(toStat)) return FailWith(ERROR_ACCESS_DENIED);
    const TSoleHold toHold(S_ISREG(toStat.st_mode) ? to.Native : std::string());
    if (toHold.OpenElsewhere()) return FailWith(ERROR_SHARING_VIOLATION);
    const TSoleHold fromHold(S_ISREG(fromStat.st_mode) ? from.Native : std::string());
    if (fromHold.OpenElsewhere()) return FailWith(ERROR_SHARING_VIOLATION);
    if (toStat.st_dev != fromStat.st_dev) return FailWith(ERROR_NOT_SAME_DEVICE);
    if (const TFileFault fault = AskFault(TFileOperation::Rename, from.Native, 0, 0); fault.Error)
        return FailWith(fault.Error);
    // One rename: the name reaches the old file until it reaches the new one.
    if (renameat(from.At(), from.Entry.c_str(), to.At(), to.Entry.c_str()) != 0) return FailWithErrno(errno);
    return (flags & MOVEFILE_WRITE_THROUGH) == 0 || FlushFileName(newName);
}

bool CopyFile(std::string_view existingName, std::string_view newName, bool failIfExists) {
    const HANDLE source = CreateFile(existingName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (source == INVALID_HANDLE_VALUE) return false;
    const HANDLE target = CreateFile(newName, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL);
    if (target == INVALID_HANDLE_VALUE) {
        const uint32_t err = GetLastError();
        CloseHandle(source);
        return FailWith(err);
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    uint32_t err = 0;
    for (;;) {
        uint32_t got = 0;
        if (!ReadFile(source, buffer.data(), static_cast<uint32_t>(buffer.size()), &got)) {
            ok = false;
            err = GetLastError();
            break;
        }
        if (got == 0) break;
        uint32_t put = 0;
        if (!WriteFile(target, buffer.data(), got, &put) || put != got) {
            ok = false;
            err = put != got && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
            break;
        }
    }
    if (ok) {
        FILETIME written;
        GetFileTime(source, nullptr, nullptr, &written);
        SetFileTime(target, nullptr, nullptr, &written);
    }
    const std::string sourceNative = NativePathOfHandle(source);
    const std::string targetNative = NativePathOfHandle(target);
    CloseHandle(target);
    CloseHandle(source);
    if (!ok) {
        unlink(targetNative.c_str());
        return FailWith(err);
    }
    struct stat st {};
    if (stat(sourceNative.c_str(), &st) == 0 && ReadOnlyByMode(st)) {
        struct stat now {};
        if (stat(targetNative.c_str(), &now) == 0) chmod(targetNative.c_str(), now.st_mode & ~0222);
    }
    return true;
}

bool CreateDirectory(std::string_view pathName) {
    TNativePath path;
    if (!ResolveWindowsPath(pathName, path)) return false;
    if (path.Exists) return FailWith(ERROR_ALREADY_EXISTS);
    if (mkdirat(path.At(), path.Entry.c_str(), 0777) != 0) return FailWithErrno(errno);
    return true;
}

bool CreateSharedFolder(std::string_view pathName) {
    TNativePath path;
    if (!ResolveWindowsPath(pathName, path)) return false;
    constexpr mode_t shared = S_ISVTX | 0777;
    if (!path.Exists && mkdirat(path.At(), path.Entry.c_str(), 0700) != 0 && errno != EEXIST)
        return FailWithErrno(errno);
    // Looked at through a descriptor of the folder itself: a link put in its place is never followed.
    const int folder = openat(path.At(), path.Entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return FailWithErrno(errno == ELOOP || errno == ENOTDIR ? EACCES : errno);
    // Only this user's own folder or the system's (root's) is used: the owner of a folder may
    // rename or delete any file in it, shared or not, so another user could take the notes away or
    // put others in their place.
    struct stat st {};
    bool usable = fstat(folder, &st) == 0;
    if (usable && st.st_uid != geteuid() && st.st_uid != 0) {
        usable = false;
        errno = EACCES;
    }
    if (usable && (st.st_mode & shared) != shared) {
        // This user's own folder (or one just made) is opened to all; root's that is not so stays
        // closed to this user.
        usable = st.st_uid == geteuid() && fchmod(folder, shared) == 0;
        if (!usable) errno = EACCES;
    }
    const int error = errno;
    close(folder);
    return usable || FailWithErrno(error);
}

bool RemoveDirectory(std::string_view pathName) {
    std::string native;
    if (!ResolveExistingPath(pathName, native)) return false;
    struct stat st {};
    if (lstat(native.c_str(), &st) != 0) return FailWithErrno(errno);
    if (!S_ISDIR(st.st_mode)) return FailWith(ERROR_DIRECTORY);
    if (rmdir(native.c_str()) != 0) return FailWithErrno(errno == EEXIST ? ENOTEMPTY : errno);
    return true;
}

uint32_t GetFileAttributes(std::string_view fileName) {
    TNativePath path;
    if (!ResolveExistingPath(fileName, path)) return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (fstatat(path.At(), path.Entry.c_str(), &st, 0) != 0) {
        FailWithErrno(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_FILE_ATTRIBUTES;
    }
    // The root of a drive is never hidden, whatever its native folder is called.
    const std::string full = GetFullPathName(fileName);
    const bool root = full.size() == 3;
    return AttributesOf(st, root ? std::string_view() : BaseName(path.Native));
}

namespace {

// Read-only is the one attribute kept, as the write permission bits of the entry itself.
bool SetAttributesOf(const TNativePath& path, uint32_t attributes) {
    struct stat st {};
    if (fstatat(path.At(), path.Entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailWithErrno(errno);
    // A link's own permissions are fixed on this system; the file it points to is not the one named.
    if (S_ISLNK(st.st_mode)) return true;
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        mode &= ~0222;
    } else if ((mode & 0222) == 0) {
        const mode_t mask = umask(0);
        umask(mask);
        mode |= (0222 & ~mask) | S_IWUSR;
    }
    if (mode != (st.st_mode & 07777) && fchmodat(path.At(), path.Entry.c_str(), mode, 0) != 0)
        return FailWithErrno(errno);
    return true;
}

}  // namespace

bool SetFileAttributes(std::string_view fileName, uint32_t attributes) {
    TNativePath path;
    if (!ResolveExistingPath(fileName, path)) return false;
    return SetAttributesOf(path, attributes);
}

// ---- find ----

namespace {

// Whether a mask holds no wildcard: it then names one file, whatever the case of its letters.
bool PlainMask(std::string_view mask) {
    return mask.find_first_of("*?") == std::string_view::npos;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
    // A mask without wildcards: the name itself, or, for a mask ending in ".", the name without
    // the dot when the name has no extension.
    if (!mask.empty() && PlainMask(mask)) {
        if (SameNameIgnoringCase(name, mask)) return true;
        return mask.back() == '.' && name.find('.') == std::string_view::npos &&
               SameNameIgnoringCase(name, mask.substr(0, mask.size() - 1));
    }
    // Table matcher: ok[i][j] tells whether name[i..] matches mask[j..]. A "?" stands for one
    // character, or for none at the end of the name or before a dot.
    auto simple = [](std::string_view n, std::string_view m) {
        const std::size_t rows = n.size() + 1, cols = m.size() + 1;
        std::vector<char> ok(rows * cols, 0);
        auto at = [&](std::size_t i, std::size_t j) -> char& { return ok[i * cols + j]; };
        at(n.size(), m.size()) = 1;
        for (std::size_t j = m.size(); j-- > 0;) {
            for (std::size_t i = n.size() + 1; i-- > 0;) {
                const bool more = i < n.size();
                if (m[j] == '*') {
                    at(i, j) = at(i, j + 1) || (more && at(i + 1, j));
                } else if (m[j] == '?') {
                    at(i, j) = (more && at(i + 1, j + 1)) || ((!more || n[i] == '.') && at(i, j + 1));
                } else {
                    at(i, j) = more &&
                               AnsiUpperChar(static_cast<unsigned char>(m[j])) ==
                                   AnsiUpperChar(static_cast<unsigned char>(n[i])) &&
                               at(i + 1, j + 1);
                }
            }
        }
        return at(0, 0) != 0;
    };
    if (mask.empty()) return false;
    if (mask == "*" || mask == "*.*") return true;
    if (simple(name, mask)) return true;
    // "NAME.*" also matches "NAME"; "NAME." matches only names without an extension.
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return simple(name, mask.substr(0, mask.size() - 2));
    if (mask.back() == '.' && name.find('.') == std::string_view::npos)
        return simple(name, mask.substr(0, mask.size() - 1));
    return false;
}

namespace {

// The folder and the mask of a search's name, in full Windows form; false for a name that names
// no folder of a drive.
bool SplitSearchName(std::string_view fileName, std::string& folder, std::string& mask) {
    const std::string full = GetFullPathName(fileName);
    const auto lastSeparator = full.rfind('\\');
    if (full.size() < 3 || full[1] != ':' || lastSeparator == std::string::npos) return false;
    folder = full.substr(0, lastSeparator + 1);
    mask = full.substr(lastSeparator + 1);
    return true;
}

// The searched folder found and looked at; false when it is none (or, under exact names, a link
// to one: see TExactNames).
bool StatSearchFolder(const std::string& folder, TNativePath& path, struct stat& folderStat, int& noLinks) {
    if (!ResolveExistingPath(folder, path)) return false;
    noLinks = ExactNamesInForce() && path.Folder ? AT_SYMLINK_NOFOLLOW : 0;
    return fstatat(path.At(), path.Entry.c_str(), &folderStat, noLinks) == 0 && S_ISDIR(folderStat.st_mode);
}

}  // namespace

bool FilesKnownAbsent(const std::vector<std::string>& fileNames) {
    std::string folder;
    std::vector<std::string> upperNames;
    for (const std::string& fileName : fileNames) {
        std::string nameFolder, mask;
        if (!SplitSearchName(fileName, nameFolder, mask)) return false;
        // One name each, as FindFirstFile takes a mask of one name.
        if (mask.empty() || !PlainMask(mask) || mask.back() == '.') return false;
        if (folder.empty())
            folder = std::move(nameFolder);
        else if (nameFolder != folder)
            return false;
        upperNames.push_back(AnsiUpperString(mask));
    }
    if (upperNames.empty()) return true;
    TNativePath path;
    struct stat folderStat {};
    int noLinks = 0;
    if (!StatSearchFolder(folder, path, folderStat, noLinks)) return false;
    // The hook is asked as by a search for each name.
    for (std::size_t i = 0; i < upperNames.size(); ++i)
        if (AskFault(TFileOperation::Search, path.Native, 0, 0).Error != 0) return false;
    return KeptNamesAbsent(folderStat, upperNames);
}

HANDLE FindFirstFile(std::string_view fileName, WIN32_FIND_DATA& data, uint32_t includeAttributes) {
    std::string folder, mask;
    TNativePath path;
    struct stat folderStat {};
    int noLinks = 0;
    if (!SplitSearchName(fileName, folder, mask) || !StatSearchFolder(folder, path, folderStat, noLinks)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::string& native = path.Native;
    if (const TFileFault fault = AskFault(TFileOperation::Search, native, 0, 0); fault.Error != 0) {
        SetLastError(fault.Error);
        return INVALID_HANDLE_VALUE;
    }
    const bool atRoot = folder.size() == 3;
    const uint32_t excluded =
        ~includeAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY);

    auto find = std::make_shared<FindObject>();
    // name: the entry's name in Windows-1252, known to match the mask.
    auto add = [&](const std::string& nativeName, std::string name, const struct stat& st) {
        WIN32_FIND_DATA entry;
        entry.dwFileAttributes = AttributesOf(st, nativeName);
        if (entry.dwFileAttributes & excluded) return;
        entry.ftCreationTime = FromTimespec(st.st_ctim.tv_sec < st.st_mtim.tv_sec ? st.st_ctim : st.st_mtim);
        entry.ftLastAccessTime = FromTimespec(st.st_atim);
        entry.ftLastWriteTime = FromTimespec(st.st_mtim);
        if (!S_ISDIR(st.st_mode)) {
            entry.nFileSizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) >> 32);
            entry.nFileSizeLow = static_cast<uint32_t>(st.st_size);
        }
        entry.cFileName = std::move(name);
        entry.cNativeName = nativeName;
        find->entries.push_back(std::move(entry));
    };
    auto consider = [&](const std::string& nativeName, const struct stat& st) {
        std::string name = NativeNameToAnsi(nativeName);
        if (MatchesMask(name, mask)) add(nativeName, std::move(name), st);
    };

    // An entry of the mask's name: false when the folder may be listed but not entered (it names
    // its entries and tells nothing of them), so the search fails as for a folder that cannot be
    // read, never as an empty one.
    auto examine = [&](int folderFd, const std::string& entryName) {
        // Names the mask refuses are not looked at (a folder of many files is searched for one).
        std::string name = NativeNameToAnsi(entryName);
        if (!MatchesMask(name, mask)) return true;
        struct stat st {};
        if (fstatat(folderFd, entryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno != EACCES;
        if (S_ISLNK(st.st_mode)) {
            // A link counts only when it leads to a regular file.
            if (fstatat(folderFd, entryName.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return true;
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
        add(entryName, std::move(name), st);
        return true;
    };
    const bool plainMask = PlainMask(mask);
    std::vector<WIN32_FIND_DATA> dots;
    // Where the folder's names are kept (see KeptFolderNames) they answer without a listing; a
    // mask naming one entry (and no dot entry) takes only the names of its upper-cased form.
    bool answered = false;
    {
        const bool oneName = plainMask && !mask.empty() && mask.back() != '.';
        const std::string upperMask = oneName ? AnsiUpperString(mask) : std::string();
        std::vector<std::string> names;
        // The folder is opened only to examine the names found, or to keep its names.
        bool kept = KeptNamesLike(folderStat, upperMask, !oneName, names);
        const int held = kept && oneName && names.empty()
                             ? -1
                             : openat(path.At(), path.Entry.c_str(),
                                      O_PATH | O_DIRECTORY | O_CLOEXEC | (noLinks ? O_NOFOLLOW : 0));
        if (!kept && held >= 0)
            kept = oneName ? FolderNamesLike(held, folderStat, upperMask, names)
                           : AllFolderNames(held, folderStat, names);
        if (kept && (held >= 0 || (oneName && names.empty()))) {
            answered = true;
            if (!atRoot && !oneName) {
                struct stat parent {};
                consider(".", folderStat);
                if (fstatat(held, "..", &parent, 0) == 0) consider("..", parent);
                dots = std::move(find->entries);
                find->entries.clear();
            }
            for (const std::string& entryName : names)
                if (!examine(held, entryName)) {
                    close(held);
                    SetLastError(ERROR_ACCESS_DENIED);
                    return INVALID_HANDLE_VALUE;
                }
        }
        if (held >= 0) close(held);
    }
    if (!answered) {
        // The folder is listed and its entries examined through its descriptor, however deep it lies.
        const int listing = openat(path.At(), path.Entry.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noLinks ? O_NOFOLLOW : 0));
        DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
        if (!dir) {
            SetLastError(ErrorFromErrno(errno));
            if (listing >= 0) close(listing);
            return INVALID_HANDLE_VALUE;
        }
        if (!atRoot) {
            struct stat parent {};
            consider(".", folderStat);
            if (fstatat(dirfd(dir), "..", &parent, 0) == 0) consider("..", parent);
            dots = std::move(find->entries);
            find->entries.clear();
        }
        // A mask naming one file is tested against a name of plain ASCII before that is converted:
        // the conversion keeps such a name as it is, but for a '\\', which no such mask matches.
        while (dirent* d = readdir(dir)) {
            const std::string_view native = d->d_name;
            if (native == "." || native == "..") continue;
            if (plainMask &&
                std::all_of(native.begin(), native.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
                !MatchesMask(native, mask))
                continue;
            if (!examine(dirfd(dir), std::string(native))) {
                closedir(dir);
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
        }
        closedir(dir);
    }
    {
        // By upper-cased name, each name upper-cased once.
        const std::size_t count = find->entries.size();
        std::vector<std::string> upper(count);
        std::vector<std::size_t> order(count);
        for (std::size_t i = 0; i < count; ++i) {
            upper[i] = AnsiUpperString(find->entries[i].cFileName);
            order[i] = i;
        }
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (upper[a] != upper[b]) return upper[a] < upper[b];
            const WIN32_FIND_DATA &x = find->entries[a], &y = find->entries[b];
            return x.cFileName != y.cFileName ? x.cFileName < y.cFileName : x.cNativeName < y.cNativeName;
        });
        std::vector<WIN32_FIND_DATA> sorted;
        sorted.reserve(dots.size() + count);
        for (WIN32_FIND_DATA& dot : dots) sorted.push_back(std::move(dot));
        for (std::size_t i : order) sorted.push_back(std::move(find->entries[i]));
        find->entries = std::move(sorted);
    }
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    data = std::move(find->entries[0]);
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return AddHandle(std::move(find));
}

bool FindNextFile(HANDLE findHandle, WIN32_FIND_DATA& data) {
    auto find = Lookup<FindObject>(findHandle);
    if (!find) return FailWith(ERROR_INVALID_HANDLE);
    if (find->next >= find->entries.size()) return FailWith(ERROR_NO_MORE_FILES);
    // Each entry is delivered once.
    data = std::move(find->entries[find->next++]);
    return true;
}

bool FindClose(HANDLE findHandle) {
    std::lock_guard lock(tableMutex);
    const auto it = handleTable.find(findHandle);
    if (it == handleTable.end() || !std::dynamic_pointer_cast<FindObject>(it->second))
        return FailWith(ERROR_INVALID_HANDLE);
    handleTable.erase(it);
    return true;
}

void SetFileFaultHook(TFileFaultHook hook) {
    std::lock_guard lock(hookMutex);
    hookSet.store(static_cast<bool>(hook), std::memory_order_release);
    faultHook = std::move(hook);
}

TFileFault AskFileFault(TFileOperation operation, const std::string& nativePath, int64_t position,
                        uint32_t count) {
    return AskFault(operation, nativePath, position, count);
}

TFileIdentity IdentityOf(const struct stat& st) {
    TFileIdentity identity;
    identity.Device = static_cast<uint64_t>(st.st_dev);
    identity.Inode = static_cast<uint64_t>(st.st_ino);
    identity.Size = static_cast<int64_t>(st.st_size);
    identity.LastWrite = FromTimespec(st.st_mtim);
    identity.Change = FromTimespec(st.st_ctim);
    identity.Links = static_cast<uint64_t>(st.st_nlink);
    return identity;
}

bool FlushFileName(std::string_view fileName) {
    TNativePath path;
    if (!ResolveExistingPath(fileName, path)) return false;
    const std::size_t slash = path.Native.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.Native.substr(0, slash);
    if (const TFileFault fault = AskFault(TFileOperation::Flush, folder, 0, 0); fault.Error)
        return FailWith(fault.Error);
    const int fd = path.Folder ? openat(path.At(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                               : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailWithErrno(errno);
    // A file system that cannot flush a folder (EINVAL) keeps its names by other means.
    const int error = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    close(fd);
    if (error != 0) return FailWithErrno(error);
    return true;
}

bool GetFileIdentity(HANDLE handle, TFileIdentity& identity) {
    auto file = LookupFile(handle);
    if (!file) return false;
    std::lock_guard lock(file->mutex);
    struct stat st {};
    if (fstat(file->fd, &st) != 0) return FailWithErrno(errno);
    identity = IdentityOf(st);
    return true;
}

namespace {

// The identity of what the entry reaches, and whether the entry itself is a link.
bool IdentityAt(const TNativePath& path, TFileIdentity& identity) {
    struct stat st {};
    if (fstatat(path.At(), path.Entry.c_str(), &st, 0) != 0) return FailWithErrno(errno);
    identity = IdentityOf(st);
    struct stat own {};
    identity.Link =
        fstatat(path.At(), path.Entry.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    return true;
}

}  // namespace

bool GetFileIdentity(std::string_view fileName, TFileIdentity& identity) {
    TNativePath path;
    if (!ResolveExistingPath(fileName, path)) return false;
    return IdentityAt(path, identity);
}

std::string NativePathOfHandle(HANDLE handle) {
    auto file = Lookup<FileObject>(handle);
    return file ? file->native : std::string();
}

bool NoRenameFlags(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

namespace {

bool DeleteResolved(const TNativePath& path) {
    const std::string& native = path.Native;
    struct stat st {};
    if (fstatat(path.At(), path.Entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailWithErrno(errno);
    if (S_ISDIR(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (S_ISREG(st.st_mode) && ReadOnlyByMode(st)) return FailWith(ERROR_ACCESS_DENIED);
    const TSoleHold hold(S_ISREG(st.st_mode) ? native : std::string());
    if (hold.OpenElsewhere()) return FailWith(ERROR_SHARING_VIOLATION);
    if (const TFileFault fault = AskFault(TFileOperation::Delete, native, 0, 0); fault.Error)
        return FailWith(fault.Error);
    if (unlinkat(path.At(), path.Entry.c_str(), 0) != 0) return FailWithErrno(errno);
    return true;
}

std::shared_ptr<FolderObject> LookupFolder(HANDLE h) {
    auto folder = Lookup<FolderObject>(h);
    if (!folder) SetLastError(ERROR_INVALID_HANDLE);
    return folder;
}

}  // namespace

bool ResolveIn(HANDLE folder, std::string_view name, TNativePath& path) {
    const auto object = LookupFolder(folder);
    return object && ResolveInOpenFolder(object->folder, object->native, object->caseBlind, name, path);
}

// ---- folders held open ----

HANDLE OpenFolderHandle(std::string_view path) {
    TNativePath resolved;
    if (!ResolveExistingPath(path, resolved)) return INVALID_HANDLE_VALUE;
    const int noLinks = ExactNamesInForce() && resolved.Folder ? O_NOFOLLOW : 0;
    const int fd = openat(resolved.At(), resolved.Entry.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | noLinks);
    if (fd < 0) {
        SetLastError(errno == ENOTDIR || errno == ELOOP ? ERROR_DIRECTORY : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_shared<FolderObject>();
    object->folder = std::make_shared<const TOpenFolder>(fd);
    // Where the folder really lies, whatever links its path ran through.
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), buffer, PATH_MAX);
    object->native = length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : resolved.Native;
    // Named through the drive the user named where it holds the folder.
    const std::string full = GetFullPathName(path);
    std::string windows = NativeToWindowsPathOnDrive(full[0], object->native);
    if (windows.empty()) windows = NativeToWindowsPath(object->native);
    if (windows.empty()) windows = full;
    object->windows = IncludeTrailingBackslash(windows);
    object->caseBlind = DriveIsCaseBlind(object->windows[0]) || DriveIsCaseBlind(full[0]);
    return AddHandle(std::move(object));
}

std::string FolderPathOfHandle(HANDLE folder) {
    const auto object = Lookup<FolderObject>(folder);
    return object ? object->windows : std::string();
}

std::string PathInFolder(HANDLE folder, std::string_view name) {
    return FolderPathOfHandle(folder) + std::string(name);
}

HANDLE CreateFileIn(HANDLE folder, std::string_view name, uint32_t desiredAccess, uint32_t shareMode,
                    uint32_t creationDisposition, uint32_t flagsAndAttributes) {
    if (!ValidOpenRequest(desiredAccess, creationDisposition)) return INVALID_HANDLE_VALUE;
    return CreateFileLookedUp([&](TNativePath& path) { return ResolveIn(folder, name, path); }, desiredAccess,
                              shareMode, creationDisposition, flagsAndAttributes);
}

bool GetFileIdentityIn(HANDLE folder, std::string_view name, TFileIdentity& identity) {
    TNativePath path;
    if (!ResolveIn(folder, name, path)) return false;
    if (!path.Exists) return FailWith(ERROR_FILE_NOT_FOUND);
    return IdentityAt(path, identity);
}

uint32_t GetFileAttributesIn(HANDLE folder, std::string_view name) {
    TNativePath path;
    struct stat st {};
    if (!ResolveIn(folder, name, path)) return INVALID_FILE_ATTRIBUTES;
    if (!path.Exists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (fstatat(path.At(), path.Entry.c_str(), &st, 0) != 0) {
        FailWithErrno(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st, path.Entry);
}

bool SetFileAttributesIn(HANDLE folder, std::string_view name, uint32_t attributes) {
    TNativePath path;
    if (!ResolveIn(folder, name, path)) return false;
    if (!path.Exists) return FailWith(ERROR_FILE_NOT_FOUND);
    return SetAttributesOf(path, attributes);
}

bool DeleteFileIn(HANDLE folder, std::string_view name) {
    TNativePath path;
    if (!ResolveIn(folder, name, path)) return false;
    if (!path.Exists) return FailWith(ERROR_FILE_NOT_FOUND);
    return DeleteResolved(path);
}

bool MoveFileIn(HANDLE folder, std::string_view existingName, std::string_view newName) {
    TNativePath from, to;
    if (!ResolveIn(folder, existingName, from) || !ResolveIn(folder, newName, to)) return false;
    if (!from.Exists) return FailWith(ERROR_FILE_NOT_FOUND);
    if (to.Exists || !to.Twin.empty()) return FailWith(ERROR_ALREADY_EXISTS);
    struct stat st {};
    if (fstatat(from.At(), from.Entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailWithErrno(errno);
    const TSoleHold fromHold(S_ISREG(st.st_mode) ? from.Native : std::string());
    if (fromHold.OpenElsewhere()) return FailWith(ERROR_SHARING_VIOLATION);
    if (const TFileFault fault = AskFault(TFileOperation::Rename, from.Native, 0, 0); fault.Error)
        return FailWith(fault.Error);
    if (renameat2(from.At(), from.Entry.c_str(), to.At(), to.Entry.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    if (NoRenameFlags(error) && !S_ISDIR(st.st_mode)) {
        // The file system cannot refuse to replace atomically: a hard link can, where it exists.
        if (linkat(from.At(), from.Entry.c_str(), to.At(), to.Entry.c_str(), 0) == 0) {
            unlinkat(from.At(), from.Entry.c_str(), 0);
            return true;
        }
        error = errno;
        if (error != EEXIST) {
            struct stat probe {};
            if (fstatat(to.At(), to.Entry.c_str(), &probe, AT_SYMLINK_NOFOLLOW) == 0)
                error = EEXIST;
            else if (renameat(from.At(), from.Entry.c_str(), to.At(), to.Entry.c_str()) == 0)
                return true;
            else
                error = errno;
        }
    }
    if (error == EEXIST || error == ENOTEMPTY) return FailWith(ERROR_ALREADY_EXISTS);
    return FailWithErrno(error);
}

std::string CaseTwinIn(HANDLE folder, std::string_view name) {
    TExactNames exactNames;
    TNativePath path;
    if (!ResolveIn(folder, name, path) || path.Exists) return {};
    return NativeNameToAnsi(path.Twin);
}

bool GetFolderIdentity(HANDLE folder, TFileIdentity& identity) {
    const auto object = LookupFolder(folder);
    if (!object) return false;
    struct stat st {};
    if (fstat(object->folder->Fd(), &st) != 0) return FailWithErrno(errno);
    identity = IdentityOf(st);
    return true;
}

bool FlushFolder(HANDLE folder) {
    const auto object = LookupFolder(folder);
    if (!object) return false;
    if (const TFileFault fault = AskFault(TFileOperation::Flush, object->native, 0, 0); fault.Error)
        return FailWith(fault.Error);
    const int fd = openat(object->folder->Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailWithErrno(errno);
    const int error = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    close(fd);
    if (error != 0) return FailWithErrno(error);
    return true;
}

}  // namespace platform
