#include "platform/PlacedFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace platform {

namespace {

constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

std::nullptr_t Fail(uint32_t error) {
    SetLastError(error);
    return nullptr;
}

// A component a file or folder can be made under: not empty, not made of dots and blanks only (the
// folder itself, its parent, or what Windows trims to them), without a control character, a
// separator or a character Windows names cannot hold.
bool PlaceableName(std::string_view name) {
    if (name.empty() || name.find_first_not_of(". ") == std::string_view::npos) return false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            return false;
    }
    return true;
}

// The native entry of the open folder for a Windows-1252 name: its own spelling when that exists
// or the disk tells cases apart (ExactCase), else the smallest native name equal to it but for
// letter case, else the name's own spelling.
std::string MatchName(int folder, std::string_view name, bool exactCase) {
    const std::string exact = AnsiToUtf8(name);
    if (exactCase) return exact;
    struct stat st {};
    if (fstatat(folder, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exact;
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return exact;
    DIR* dir = fdopendir(listing);
    if (!dir) {
        close(listing);
        return exact;
    }
    std::string best;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        if (!SameNameIgnoringCase(NativeNameToAnsi(entryName), name)) continue;
        if (best.empty() || entryName < best) best = entryName;
    }
    closedir(dir);
    return best.empty() ? exact : best;
}

TPlacedFolder::TEntry LookNative(int folder, std::string native) {
    TPlacedFolder::TEntry entry;
    entry.Native = std::move(native);
    struct stat st {};
    if (fstatat(folder, entry.Native.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return entry;
    if (S_ISLNK(st.st_mode))
        entry.Kind = TPlacedFolder::TKind::Link;
    else if (S_ISDIR(st.st_mode))
        entry.Kind = TPlacedFolder::TKind::Folder;
    else if (S_ISREG(st.st_mode))
        entry.Kind = TPlacedFolder::TKind::File;
    else
        entry.Kind = TPlacedFolder::TKind::Other;
    entry.ReadOnly = (st.st_mode & 0222) == 0;
    entry.LastWrite = UInt64ToFileTime(static_cast<uint64_t>(
        int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100 + kUnixEpochAsFileTime));
    return entry;
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// ---- folders ------------------------------------------------------------------------------------

TPlacedFolder::TPlacedFolder(int fd, std::string native, bool exactCase)
    : FFd(fd), FNative(std::move(native)), FExactCase(exactCase) {}

TPlacedFolder::~TPlacedFolder() {
    if (FFd >= 0) close(FFd);
}

std::shared_ptr<const TPlacedFolder> TPlacedFolder::Open(std::string_view path) {
    std::string native;
    if (!ResolveExistingPath(path, native)) return nullptr;
    const int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno));
    // A drive marked case-blind stands for a disk that cannot tell letter cases apart.
    const bool caseBlind = path.size() >= 2 && path[1] == ':' && DriveIsCaseBlind(path[0]);
    return std::make_shared<TPlacedFolder>(fd, native, !caseBlind);
}

std::shared_ptr<const TPlacedFolder> TPlacedFolder::Enter(std::string_view Relative, bool Create) const {
    // The first step opens this folder again, so that the result owns a descriptor of its own.
    int fd = openat(FFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(ErrorFromErrno(errno));
    std::string native = FNative;
    uint32_t error = ERROR_SUCCESS;
    while (!Relative.empty() && error == ERROR_SUCCESS) {
        const size_t cut = Relative.find('\\');
        const std::string_view part = Relative.substr(0, cut);
        Relative.remove_prefix(cut == std::string_view::npos ? Relative.size() : cut + 1);
        if (!PlaceableName(part)) {
            error = ERROR_INVALID_NAME;
            break;
        }
        TEntry entry = LookNative(fd, MatchName(fd, part, FExactCase));
        if (entry.Kind == TKind::None) {
            if (!Create) {
                error = ERROR_PATH_NOT_FOUND;
                break;
            }
            // Made here, or made meanwhile by another: either way it must now be a real folder.
            if (mkdirat(fd, entry.Native.c_str(), 0777) != 0 && errno != EEXIST) {
                error = ErrorFromErrno(errno);
                break;
            }
            entry = LookNative(fd, entry.Native);
        }
        if (entry.Kind != TKind::Folder) {
            error = ERROR_DIRECTORY;
            break;
        }
        // Opened without following a link: one put at the name since it was looked at fails here.
        const int next = openat(fd, entry.Native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            error = errno == ELOOP || errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno);
            break;
        }
        close(fd);
        fd = next;
        native = Joined(native, entry.Native);
    }
    if (error != ERROR_SUCCESS) {
        close(fd);
        return Fail(error);
    }
    return std::make_shared<TPlacedFolder>(fd, native, FExactCase);
}

TPlacedFolder::TEntry TPlacedFolder::Look(std::string_view Name) const {
    if (!PlaceableName(Name)) {
        TEntry none;
        none.Native = AnsiToUtf8(Name);
        return none;
    }
    return LookNative(FFd, MatchName(FFd, Name, FExactCase));
}

// ---- files --------------------------------------------------------------------------------------

TPlacedFile::TPlacedFile(std::shared_ptr<const TPlacedFolder> folder, std::string native, int fd)
    : FFolder(std::move(folder)), FNative(std::move(native)), FFd(fd) {
    FNativePath = Joined(FFolder->Native(), FNative);
    struct stat st {};
    if (fstat(FFd, &st) == 0) {
        FDevice = st.st_dev;
        FInode = st.st_ino;
    }
}

TPlacedFile::~TPlacedFile() {
    Close();
}

std::unique_ptr<TPlacedFile> TPlacedFile::Create(std::shared_ptr<const TPlacedFolder> Folder,
                                                 std::string_view Name, bool ReplaceReadOnly) {
    if (!Folder) return Fail(ERROR_PATH_NOT_FOUND);
    if (!PlaceableName(Name)) return Fail(ERROR_INVALID_NAME);
    const TPlacedFolder::TEntry entry = Folder->Look(Name);
    const std::string nativePath = Joined(Folder->Native(), entry.Native);
    if (const TFileFault fault = AskFileFault(TFileOperation::Open, nativePath, CREATE_ALWAYS, GENERIC_WRITE);
        fault.Error != 0)
        return Fail(fault.Error);
    switch (entry.Kind) {
        case TPlacedFolder::TKind::None:
            break;
        case TPlacedFolder::TKind::Link:
            // The link goes, whatever it reaches: the member's file takes its place.
            if (unlinkat(Folder->Fd(), entry.Native.c_str(), 0) != 0 && errno != ENOENT)
                return Fail(ErrorFromErrno(errno));
            break;
        case TPlacedFolder::TKind::File:
            if (entry.ReadOnly && !ReplaceReadOnly) return Fail(ERROR_ACCESS_DENIED);
            // Replaced by a new file rather than rewritten: a second name of the old one (a hard
            // link from elsewhere) keeps what it held.
            if (unlinkat(Folder->Fd(), entry.Native.c_str(), 0) != 0 && errno != ENOENT)
                return Fail(ErrorFromErrno(errno));
            break;
        default:
            return Fail(ERROR_ACCESS_DENIED);
    }
    // Exclusive and not following: whatever was put at the name since it was looked at refuses.
    const int fd = openat(Folder->Fd(), entry.Native.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return Fail(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
    SetLastError(ERROR_SUCCESS);
    return std::unique_ptr<TPlacedFile>(new TPlacedFile(std::move(Folder), entry.Native, fd));
}

bool TPlacedFile::Write(const void* Buffer, uint32_t Count, uint32_t* Written) {
    if (Written) *Written = 0;
    if (FFd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const off_t position = lseek(FFd, 0, SEEK_CUR);
    uint32_t allowed = Count;
    uint32_t faultError = ERROR_SUCCESS;
    if (const TFileFault fault = AskFileFault(TFileOperation::Write, FNativePath, position, Count);
        fault.Error != 0) {
        faultError = fault.Error;
        allowed = fault.Limit >= 0 && uint64_t(fault.Limit) < Count ? uint32_t(fault.Limit) : 0;
    }
    const auto* p = static_cast<const uint8_t*>(Buffer);
    uint32_t done = 0;
    while (done < allowed) {
        const ssize_t n = write(FFd, p + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ErrorFromErrno(errno));
            if (Written) *Written = done;
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    if (Written) *Written = done;
    if (faultError != ERROR_SUCCESS) {
        SetLastError(faultError);
        return false;
    }
    return true;
}

int64_t TPlacedFile::Seek(int64_t Offset, int Origin) {
    if (FFd < 0 || Origin < 0 || Origin > 2) return -1;
    const off_t at = lseek(FFd, static_cast<off_t>(Offset),
                           Origin == 0   ? SEEK_SET
                           : Origin == 1 ? SEEK_CUR
                                         : SEEK_END);
    if (at < 0) SetLastError(ErrorFromErrno(errno));
    return at;
}

int64_t TPlacedFile::Size() const {
    struct stat st {};
    if (FFd < 0 || fstat(FFd, &st) != 0) return -1;
    return st.st_size;
}

bool TPlacedFile::Truncate() {
    const off_t at = FFd < 0 ? -1 : lseek(FFd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(FFd, at) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool TPlacedFile::SetLastWrite(const FILETIME& Utc) {
    if (FFd < 0) return false;
    const int64_t value = static_cast<int64_t>(FileTimeToUInt64(Utc)) - kUnixEpochAsFileTime;
    int64_t seconds = value / 10000000, rest = value % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(seconds), static_cast<long>(rest * 100)}};
    if (futimens(FFd, times) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool TPlacedFile::SetAttributes(uint32_t Attributes) {
    struct stat st {};
    if (FFd < 0 || fstat(FFd, &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    if (Attributes & FILE_ATTRIBUTE_READONLY) {
        mode &= ~0222;
    } else if ((mode & 0222) == 0) {
        const mode_t mask = umask(0);
        umask(mask);
        mode |= (0222 & ~mask) | S_IWUSR;
    }
    if (mode != (st.st_mode & 07777) && fchmod(FFd, mode) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool TPlacedFile::Flush() {
    if (FFd < 0) return false;
    const TFileFault fault = AskFileFault(TFileOperation::Flush, FNativePath, 0, 0);
    const uint32_t error = fault.Error != 0 ? fault.Error : fsync(FFd) == 0 ? 0 : ErrorFromErrno(errno);
    // A file system that cannot sync a file (EINVAL) has nothing waiting to be put on its disk.
    if (error == 0 || error == ERROR_INVALID_PARAMETER) return true;
    SetLastError(error);
    return false;
}

bool TPlacedFile::Close() {
    if (FFd < 0) return true;
    const int result = close(FFd);
    FFd = -1;
    if (result != 0 && errno != EINTR) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool TPlacedFile::Remove() {
    // The name must still reach the file made: another put there since is left alone.
    Close();
    struct stat named {};
    if (fstatat(FFolder->Fd(), FNative.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    if (named.st_dev != FDevice || named.st_ino != FInode) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (const TFileFault fault = AskFileFault(TFileOperation::Delete, FNativePath, 0, 0); fault.Error != 0) {
        SetLastError(fault.Error);
        return false;
    }
    if (unlinkat(FFolder->Fd(), FNative.c_str(), 0) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    return true;
}

}  // namespace platform
