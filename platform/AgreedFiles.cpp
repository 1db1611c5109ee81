// Acting on the file the user agreed to: the guarded delete and replace, by name and in a folder
// held open, with the private names they move the file under (~KVD#####.TMP for a delete, the new
// copy's own temporary name for a replace), and the notes of those private names that
// SettleLeftFiles reads after a process was cut short. The handles, the fault hook and the hold
// against opens elsewhere are the file layer's (FilesInternal.h).
#include "platform/AgreedFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/CodePage.h"
#include "platform/FilesInternal.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Volume.h"

namespace platform {

// ---- acting on the agreed file ----

bool SameFileUnchanged(const TFileIdentity& now, const TFileIdentity& agreed) {
    return now.SameFile(agreed) && now.Size == agreed.Size &&
           FileTimeToUInt64(now.Change) == FileTimeToUInt64(agreed.Change);
}

namespace {

// After one of our own renames the file's change time is the rename's: what moved is still the
// agreed file when it is the same file with the size and last write time it had.
bool MovedFileIsAgreed(int at, const std::string& entry, const TFileIdentity& agreed) {
    struct stat st {};
    if (fstatat(at, entry.c_str(), &st, 0) != 0) return false;
    const TFileIdentity now = IdentityOf(st);
    return now.SameFile(agreed) && now.Size == agreed.Size &&
           FileTimeToUInt64(now.LastWrite) == FileTimeToUInt64(agreed.LastWrite);
}

std::optional<uint64_t> EndsHashAt(int at, const std::string& entry, const TFileIdentity* expected);

// The name the agreed file is looked at under before it is deleted: free in its folder, and of a
// shape every disk can hold. The Rename fault is asked with each name's native path before it is
// tried. When every name tried is taken, they are remembered for PrivateNamesTaken.
std::atomic<unsigned> privateNameCounter{0};
thread_local std::vector<std::string> namesTaken;
// Plain: set when the file system cannot refuse to replace (a FUSE driver of the older kind): the
// private name was taken with a plain rename once it was seen free (a name of Korvane's own).
bool MoveToPrivateName(int at, const std::string& folderNative, const std::string& entry,
                       std::string& privateName, int& error,
                       const std::function<bool(const std::string&)>& note, bool& plain) {
    plain = false;
    std::vector<std::string> tried;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[24];
        std::snprintf(name, sizeof name, "~KVD%05u.TMP",
                      (static_cast<unsigned>(getpid()) * 7919u + privateNameCounter++) % 100000u);
        privateName = name;
        if (const TFileFault fault = AskFault(TFileOperation::Rename, folderNative + "/" + name, 0, 0);
            fault.Error) {
            error = -1;  // the fault's error is set
            SetLastError(fault.Error);
            return false;
        }
        if (!note(privateName)) {
            error = -1;  // the note's error is set
            return false;
        }
        if (renameat2(at, entry.c_str(), at, name, RENAME_NOREPLACE) == 0) return true;
        error = errno;
        if (NoRenameFlags(error)) {
            struct stat st {};
            if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                error = EEXIST;
            } else if (errno == ENOENT) {
                if (renameat(at, entry.c_str(), at, name) == 0) {
                    plain = true;
                    return true;
                }
                error = errno;
            }
        }
        if (error != EEXIST) return false;
        tried.push_back(name);
    }
    namesTaken = std::move(tried);
    return false;
}

TGuardedResult GuardedFail(uint32_t error) {
    SetLastError(error);
    return TGuardedResult::Failed;
}

// ---- notes of private names ----
// A note is one small file "<process>-<number>.KVN" in the notes folder, written whole under a
// temporary name and renamed into place before the private name is taken, and deleted once the
// file under that name is deleted or back. Its lines: the kind ("D" a delete, "R" a replace, "N" a
// tool's new copy), the folder's native path, the file's own name, its private name, then the
// device, file number, size and last write time of the agreed file (of the new copy for "N", a
// file number 0 until it is made). Lines of a key and a value may follow: "S" the serial number of
// the disk that held the folder, "F" the folder's device, "C" the new copy a replace exchanges
// (device, file number, size, last write time), "H" and "CH" a hash of the first and last blocks of
// the agreed file and of the new copy (what tells them once a disk mounted again numbers its files
// anew), and "KV", "KL", "KS", "KD", "KP", "KZ", "KT", "KC" the copy a delete rests on (volume,
// label, serial number, drive, path, size, last write time, the catalog that lists it).
std::mutex notesMutex;
std::string notesFolder;
std::atomic<unsigned> noteCounter{0};

std::string NotesFolder() {
    std::lock_guard<std::mutex> lock(notesMutex);
    return notesFolder;
}

struct TNote {
    char Kind = 'D';
    std::string Folder, Name, Private;
    TFileIdentity Agreed;
    uint32_t DiskSerial = 0;
    uint64_t FolderDevice = 0;
    bool HasCopy = false;
    TFileIdentity Copy;
    std::optional<uint64_t> AgreedHash, CopyHash;
    bool HasKept = false;
    TKeptCopyNote Kept;
};

// A name on a line of its own: a backslash and a line break (both may be in a native name) escaped.
std::string NoteLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\\')
            line += "\\\\";
        else if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    return line;
}

std::string FromNoteLine(const std::string& line) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
            text += line[i] == 'n' ? '\n' : line[i];
        } else {
            text += line[i];
        }
    }
    return text;
}

// Writes a small file whole (under a temporary name, then renamed over the name); false (nothing
// changed, the error set) when it cannot be written whole.
bool WriteWholeFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return FailWithErrno(errno);
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    const int writeError = wrote < 0 ? errno : ENOSPC;
    bool written = wrote == static_cast<ssize_t>(text.size());
    int error = writeError;
    if (written && ::fsync(fd) != 0) {
        written = false;
        error = errno;
    }
    ::close(fd);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return FailWithErrno(error);
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text.clear();
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return true;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string IdentityText(const TFileIdentity& id) {
    return std::to_string(id.Device) + " " + std::to_string(id.Inode) + " " + std::to_string(id.Size) + " " +
           std::to_string(FileTimeToUInt64(id.LastWrite));
}

TFileIdentity IdentityFromText(const std::string& text) {
    TFileIdentity id;
    size_t at = 0;
    const auto next = [&] {
        const size_t end = text.find(' ', at);
        const std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        return std::stoull(part);
    };
    id.Device = next();
    id.Inode = next();
    id.Size = static_cast<int64_t>(next());
    id.LastWrite = UInt64ToFileTime(next());
    return id;
}

// Writes a note, replacing the one of the same file name; false when it cannot be written whole.
bool WriteNoteFile(const std::string& path, const TNote& note) {
    std::string text = std::string(1, note.Kind) + "\n" + NoteLine(note.Folder) + "\n" + NoteLine(note.Name) +
                       "\n" + NoteLine(note.Private) + "\n" + std::to_string(note.Agreed.Device) + "\n" +
                       std::to_string(note.Agreed.Inode) + "\n" + std::to_string(note.Agreed.Size) + "\n" +
                       std::to_string(FileTimeToUInt64(note.Agreed.LastWrite)) + "\n";
    const auto add = [&](const char* key, const std::string& value) {
        text += std::string(key) + " " + NoteLine(value) + "\n";
    };
    if (note.DiskSerial != 0) add("S", std::to_string(note.DiskSerial));
    if (note.FolderDevice != 0) add("F", std::to_string(note.FolderDevice));
    if (note.HasCopy) add("C", IdentityText(note.Copy));
    if (note.AgreedHash) add("H", std::to_string(*note.AgreedHash));
    if (note.CopyHash) add("CH", std::to_string(*note.CopyHash));
    if (note.HasKept) {
        add("KV", note.Kept.Volume);
        add("KL", note.Kept.Label);
        add("KS", std::to_string(note.Kept.Serial));
        add("KD", std::string(1, note.Kept.Drive == 0 ? '-' : note.Kept.Drive));
        add("KP", note.Kept.Path);
        add("KZ", std::to_string(note.Kept.Size));
        add("KT", std::to_string(FileTimeToUInt64(note.Kept.LastWrite)));
        if (note.Kept.SameDisk) add("KH", "1");
        if (!note.Kept.Catalog.empty()) add("KC", note.Kept.Catalog);
    }
    return WriteWholeFile(path, text);
}

bool ReadNoteFile(const std::string& path, TNote& note) {
    std::string text;
    if (!ReadWholeFile(path, text)) return false;
    const std::vector<std::string> lines = LinesOf(text);
    if (lines.size() < 8 || lines[0].size() != 1 ||
        (lines[0][0] != 'D' && lines[0][0] != 'R' && lines[0][0] != 'N'))
        return false;
    try {
        note.Kind = lines[0][0];
        note.Folder = FromNoteLine(lines[1]);
        note.Name = FromNoteLine(lines[2]);
        note.Private = FromNoteLine(lines[3]);
        note.Agreed.Device = std::stoull(lines[4]);
        note.Agreed.Inode = std::stoull(lines[5]);
        note.Agreed.Size = std::stoll(lines[6]);
        note.Agreed.LastWrite = UInt64ToFileTime(std::stoull(lines[7]));
        for (size_t i = 8; i < lines.size(); ++i) {
            const size_t space = lines[i].find(' ');
            if (space == std::string::npos) return false;
            const std::string key = lines[i].substr(0, space);
            const std::string value = FromNoteLine(lines[i].substr(space + 1));
            if (key == "S") {
                note.DiskSerial = static_cast<uint32_t>(std::stoul(value));
            } else if (key == "F") {
                note.FolderDevice = std::stoull(value);
            } else if (key == "C") {
                note.HasCopy = true;
                note.Copy = IdentityFromText(value);
            } else if (key == "H") {
                note.AgreedHash = std::stoull(value);
            } else if (key == "CH") {
                note.CopyHash = std::stoull(value);
            } else if (key.size() == 2 && key[0] == 'K') {
                note.HasKept = true;
                if (key == "KV") note.Kept.Volume = value;
                if (key == "KL") note.Kept.Label = value;
                if (key == "KS") note.Kept.Serial = static_cast<uint32_t>(std::stoul(value));
                if (key == "KD") note.Kept.Drive = value == "-" ? '\0' : value[0];
                if (key == "KP") note.Kept.Path = value;
                if (key == "KZ") note.Kept.Size = std::stoll(value);
                if (key == "KT") note.Kept.LastWrite = UInt64ToFileTime(std::stoull(value));
                if (key == "KH") note.Kept.SameDisk = value == "1";
                if (key == "KC") note.Kept.Catalog = value;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return !note.Name.empty() && !note.Private.empty() && note.Name.find('/') == std::string::npos &&
           note.Private.find('/') == std::string::npos;
}

// A hash of a file's size and its first and last 4 KiB, read through Fd; none when it cannot be
// read. With the size and last write time it tells a file where the disk's file numbers cannot.
std::optional<uint64_t> EndsHash(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    constexpr off_t kBlock = 4096;
    uint64_t hash = 1469598103934665603ull;
    const auto mix = [&](const char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    };
    const std::string size = std::to_string(st.st_size);
    mix(size.data(), size.size());
    char block[kBlock];
    for (const off_t at : {off_t{0}, std::max<off_t>(0, st.st_size - kBlock)}) {
        const off_t want = std::min<off_t>(kBlock, st.st_size - at);
        off_t done = 0;
        while (done < want) {
            const ssize_t n = ::pread(fd, block + done, static_cast<size_t>(want - done), at + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            done += n;
        }
        mix(block, static_cast<size_t>(want));
    }
    return hash;
}

// The hash of the regular file an entry of a folder names (a link is not followed), when it is the
// file Expected (by device and file number) still.
std::optional<uint64_t> EndsHashAt(int at, const std::string& entry,
                                   const TFileIdentity* expected = nullptr) {
    const int fd = ::openat(at, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<uint64_t> hash;
    if (::fstat(fd, &st) == 0 && (expected == nullptr || IdentityOf(st).SameFile(*expected)))
        hash = EndsHash(fd);
    ::close(fd);
    return hash;
}

std::optional<uint64_t> EndsHashOf(const std::string& native, const TFileIdentity* expected = nullptr) {
    return EndsHashAt(AT_FDCWD, native, expected);
}

// Whether a folder's file system keeps a file's device and file number while it lives: not FUSE,
// overlay, network or FAT file systems, whose numbers a driver makes up and may make up anew when
// the disk is mounted again (or shows one file under two numbers through two mounts).
bool KeepsFileNumbers(int folder) {
    struct statfs fs {};
    if (::fstatfs(folder, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x65735546ul:  // FUSE
        case 0x794c7630ul:  // overlay
        case 0x6969ul:      // NFS
        case 0xff534d42ul:  // CIFS
        case 0xfe534d42ul:  // SMB2
        case 0x517bul:      // SMB
        case 0x01021997ul:  // 9P
        case 0x00c36400ul:  // Ceph
        case 0x5346414ful:  // AFS
        case 0x4d44ul:      // FAT
        case 0x2011bab0ul:  // exFAT
        case 0x7366746eul:  // NTFS
        case 0x5346544eul:  // NTFS (older driver)
            return false;
        default:
            return true;
    }
}

// The drive letter that holds a native path now (0 when none does).
char DriveOfNative(const std::string& native) {
    const std::string shown = NativeToWindowsPath(native);
    return shown.size() >= 2 && shown[1] == ':' ? shown[0] : '\0';
}

// The label (trimmed, cut at its first NUL) and serial number of the disk in a drive; false when
// it cannot be read.
bool ReadDriveDisk(char drive, std::string& label, uint32_t& serial) {
    label.clear();
    serial = 0;
    bool read = false;
    try {
        read =
            GetVolumeInformation(std::string(1, drive) + ":\\", &label, &serial, nullptr, nullptr, nullptr);
    } catch (const std::exception&) {
        read = false;
    }
    if (!read) {
        label.clear();
        serial = 0;
        return false;
    }
    label = label.substr(0, label.find('\0'));
    const size_t first = label.find_first_not_of(' ');
    label = first == std::string::npos ? std::string()
                                       : label.substr(first, label.find_last_not_of(' ') + 1 - first);
    return true;
}

// The serial number of the disk in the drive that holds a native folder now (0: none, or no drive).
uint32_t DiskSerialOf(const std::string& nativeFolder) {
    const char drive = DriveOfNative(nativeFolder);
    std::string label;
    uint32_t serial = 0;
    if (drive == 0 || !ReadDriveDisk(drive, label, serial)) return 0;
    return serial;
}

// Fills in what tells the note's disk when it is settled: the serial number of the disk in the
// folder's drive, and the folder's device.
void NoteDisk(TNote& note) {
    note.DiskSerial = DiskSerialOf(note.Folder);
    struct stat st {};
    if (::stat(note.Folder.c_str(), &st) == 0) note.FolderDevice = static_cast<uint64_t>(st.st_dev);
}

// The note of one guarded operation: written before each private name is taken, gone with it.
class TPrivateNameNote {
public:
    TPrivateNameNote(char kind, const std::string& entryNative, const TFileIdentity& agreed,
                     const TKeptCopyNote* kept = nullptr) {
        const std::string folder = NotesFolder();
        // A folder this process may not write (a program folder shared read-only) keeps no notes:
        // the operation goes on as it would without them.
        if (folder.empty() || ::access(folder.c_str(), W_OK) != 0) return;
        const size_t slash = entryNative.rfind('/');
        if (slash == std::string::npos) return;
        FNote.Kind = kind;
        FNote.Folder = slash == 0 ? "/" : entryNative.substr(0, slash);
        FNote.Name = entryNative.substr(slash + 1);
        FNote.Agreed = agreed;
        if (kind != 'N') FNote.AgreedHash = EndsHashOf(entryNative, &agreed);
        if (kept != nullptr) {
            FNote.HasKept = true;
            FNote.Kept = *kept;
        }
        NoteDisk(FNote);
        FPath = folder + "/" + std::to_string(getpid()) + "-" + std::to_string(noteCounter++) + ".KVN";
    }
    ~TPrivateNameNote() { Clear(); }
    TPrivateNameNote(const TPrivateNameNote&) = delete;
    TPrivateNameNote& operator=(const TPrivateNameNote&) = delete;
    // The new copy a replace exchanges with the agreed file.
    void NewCopy(const TFileIdentity& copy, const std::string& copyNative) {
        FNote.HasCopy = true;
        FNote.Copy = copy;
        FNote.CopyHash = EndsHashOf(copyNative, &copy);
    }
    // Notes the private name about to be taken; false when a note is kept and cannot be written.
    bool Note(const std::string& privateName) {
        if (FPath.empty()) return true;
        // A disk with no room for the note, as the file-fault hook says (before anything is
        // written; a refusal is met by the write itself).
        if (!FWritten) {
            const TFileFault fault = AskFault(TFileOperation::Write, FPath, 0, 0);
            if (fault.Error == ERROR_DISK_FULL && fault.Limit == 0) {
                SetLastError(fault.Error);
                return false;
            }
        }
        FNote.Private = privateName;
        FWritten = WriteNoteFile(FPath, FNote);
        return FWritten;
    }
    // The identity noted of the file under the private name (the new copy of a tool's copy note).
    void Rewrite(const TFileIdentity& agreed) {
        FNote.Agreed = agreed;
        FNote.AgreedHash = EndsHashOf(FNote.Folder + "/" + FNote.Private, &agreed);
        if (FWritten) WriteNoteFile(FPath, FNote);
    }
    // The file under the private name is deleted or back: the note goes.
    void Clear() {
        if (FWritten) ::unlink(FPath.c_str());
        FWritten = false;
    }

private:
    TNote FNote;
    std::string FPath;
    bool FWritten = false;
};

TGuardedResult DeleteResolvedIfSame(const TNativePath& path, const TFileIdentity& agreed,
                                    const std::function<bool()>& stillWanted, const TKeptCopyNote* kept) {
    namesTaken.clear();
    if (!path.Exists) return GuardedFail(ERROR_FILE_NOT_FOUND);
    struct stat own {};
    if (fstatat(path.At(), path.Entry.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0)
        return GuardedFail(ErrorFromErrno(errno));
    if (S_ISDIR(own.st_mode)) return GuardedFail(ERROR_ACCESS_DENIED);
    struct stat st {};
    if (fstatat(path.At(), path.Entry.c_str(), &st, 0) != 0) return GuardedFail(ErrorFromErrno(errno));
    if (!SameFileUnchanged(IdentityOf(st), agreed)) return TGuardedResult::Changed;
    const TSoleHold hold(S_ISREG(own.st_mode) ? path.Native : std::string());
    if (hold.OpenElsewhere()) return GuardedFail(ERROR_SHARING_VIOLATION);
    if (const TFileFault fault = AskFault(TFileOperation::Delete, path.Native, 0, 0); fault.Error)
        return GuardedFail(fault.Error);
    // What the caller's delete rests on is looked at once more, the last moment before the move.
    if (stillWanted && !stillWanted()) return TGuardedResult::Changed;
    const std::string folderNative = path.Native.substr(0, path.Native.rfind('/'));
    TPrivateNameNote note('D', path.Native, IdentityOf(st), kept);
    // Some file systems date a file anew when it is renamed (fusefat): the agreed file is then told
    // by its number, size and bytes under the private name.
    const std::optional<uint64_t> bytesBefore = EndsHashAt(path.At(), path.Entry, &agreed);
    std::string hidden;
    int error = 0;
    bool plain = false;
    if (!MoveToPrivateName(
            path.At(), folderNative, path.Entry, hidden, error,
            [&](const std::string& name) { return note.Note(name); }, plain)) {
        if (error == -1) return TGuardedResult::Failed;  // the fault's or the note's error is set
        if (error == ENOENT) return TGuardedResult::Changed;
        if (error == EEXIST) return GuardedFail(ERROR_ALREADY_EXISTS);
        if (!NoRenameFlags(error)) return GuardedFail(ErrorFromErrno(error));
        // A file system that cannot refuse to replace: the look comes just before the delete.
        note.Clear();
        if (!MovedFileIsAgreed(path.At(), path.Entry, agreed)) return TGuardedResult::Changed;
        if (unlinkat(path.At(), path.Entry.c_str(), 0) != 0) return GuardedFail(ErrorFromErrno(errno));
        return TGuardedResult::Done;
    }
    const auto putBack = [&] {
        bool back =
            renameat2(path.At(), hidden.c_str(), path.At(), path.Entry.c_str(), RENAME_NOREPLACE) == 0;
        struct stat taken {};
        if (!back && NoRenameFlags(errno) &&
            fstatat(path.At(), path.Entry.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            back = renameat(path.At(), hidden.c_str(), path.At(), path.Entry.c_str()) == 0;
        if (back) note.Clear();
    };
    const auto hiddenIsAgreed = [&] {
        if (MovedFileIsAgreed(path.At(), hidden, agreed)) return true;
        struct stat now {};
        return plain && bytesBefore && fstatat(path.At(), hidden.c_str(), &now, 0) == 0 &&
               IdentityOf(now).SameFile(agreed) && now.st_size == agreed.Size &&
               EndsHashAt(path.At(), hidden, &agreed) == bytesBefore;
    };
    if (!hiddenIsAgreed()) {
        // Someone's file, put under the name after the first look: it goes back where it was.
        putBack();
        return TGuardedResult::Changed;
    }
    // The last look, with the file away from its own name: what the delete rests on must hold
    // still (a kept copy that was this file through another mount is gone from its name now), and
    // the file under the private name must not have changed with it.
    if (stillWanted && (!stillWanted() || !hiddenIsAgreed())) {
        putBack();
        return TGuardedResult::Changed;
    }
    if (const TFileFault fault = AskFault(TFileOperation::Delete, folderNative + "/" + hidden, 0, 0);
        fault.Error) {
        putBack();
        return GuardedFail(fault.Error);
    }
    if (unlinkat(path.At(), hidden.c_str(), 0) != 0) {
        const int unlinkError = errno;
        putBack();
        return GuardedFail(ErrorFromErrno(unlinkError));
    }
    note.Clear();
    return TGuardedResult::Done;
}

TGuardedResult ReplaceResolvedIfSame(const TNativePath& from, const TNativePath& to,
                                     const TFileIdentity& agreed) {
    if (!from.Exists) return GuardedFail(ERROR_FILE_NOT_FOUND);
    if (!to.Exists) return TGuardedResult::Changed;
    struct stat fromStat {};
    struct stat toOwn {};
    struct stat toStat {};
    if (fstatat(from.At(), from.Entry.c_str(), &fromStat, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstatat(to.At(), to.Entry.c_str(), &toOwn, AT_SYMLINK_NOFOLLOW) != 0)
        return GuardedFail(ErrorFromErrno(errno));
    if (fstatat(to.At(), to.Entry.c_str(), &toStat, 0) != 0) return TGuardedResult::Changed;
    if (!SameFileUnchanged(IdentityOf(toStat), agreed)) return TGuardedResult::Changed;
    if (S_ISDIR(toOwn.st_mode) || S_ISDIR(fromStat.st_mode)) return GuardedFail(ERROR_ACCESS_DENIED);
    const TSoleHold toHold(S_ISREG(toOwn.st_mode) ? to.Native : std::string());
    if (toHold.OpenElsewhere()) return GuardedFail(ERROR_SHARING_VIOLATION);
    const TSoleHold fromHold(S_ISREG(fromStat.st_mode) ? from.Native : std::string());
    if (fromHold.OpenElsewhere()) return GuardedFail(ERROR_SHARING_VIOLATION);
    if (toOwn.st_dev != fromStat.st_dev) return GuardedFail(ERROR_NOT_SAME_DEVICE);
    if (const TFileFault fault = AskFault(TFileOperation::Rename, from.Native, 0, 0); fault.Error)
        return GuardedFail(fault.Error);
    // The file replaced lies under the new copy's name once they are exchanged: noted first.
    TPrivateNameNote note('R', to.Native, IdentityOf(toStat));
    note.NewCopy(IdentityOf(fromStat), from.Native);
    const size_t fromSlash = from.Native.rfind('/');
    if (from.Native.substr(0, fromSlash) == to.Native.substr(0, to.Native.rfind('/')) &&
        !note.Note(from.Native.substr(fromSlash + 1)))
        return TGuardedResult::Failed;  // the note's error is set
    if (renameat2(from.At(), from.Entry.c_str(), to.At(), to.Entry.c_str(), RENAME_EXCHANGE) == 0) {
        // The name holds the new file; the one taken out is under the other name now.
        const auto undo = [&] {
            if (renameat2(from.At(), from.Entry.c_str(), to.At(), to.Entry.c_str(), RENAME_EXCHANGE) == 0)
                note.Clear();
        };
        if (!MovedFileIsAgreed(from.At(), from.Entry, agreed)) {
            undo();
            return TGuardedResult::Changed;
        }
        if (const TFileFault fault = AskFault(TFileOperation::Delete, from.Native, 0, 0); fault.Error) {
            undo();
            return GuardedFail(fault.Error);
        }
        if (unlinkat(from.At(), from.Entry.c_str(), 0) == 0) note.Clear();
        return TGuardedResult::Done;
    }
    note.Clear();
    const int error = errno;
    if (error == ENOENT) return TGuardedResult::Changed;  // the name was emptied meanwhile
    if (!NoRenameFlags(error)) return GuardedFail(ErrorFromErrno(error));
    if (!MovedFileIsAgreed(to.At(), to.Entry, agreed)) return TGuardedResult::Changed;
    if (renameat(from.At(), from.Entry.c_str(), to.At(), to.Entry.c_str()) != 0)
        return GuardedFail(ErrorFromErrno(errno));
    return TGuardedResult::Done;
}

}  // namespace

TGuardedResult DeleteFileIfSame(std::string_view fileName, const TFileIdentity& agreed,
                                const std::function<bool()>& stillWanted, const TKeptCopyNote* kept) {
    TNativePath path;
    if (!ResolveWindowsPath(fileName, path)) return TGuardedResult::Failed;
    return DeleteResolvedIfSame(path, agreed, stillWanted, kept);
}

std::vector<std::string> PrivateNamesTaken() {
    return namesTaken;
}

TLeftFileNotes::TLeftFileNotes(std::string nativeFolder) {
    std::lock_guard<std::mutex> lock(notesMutex);
    FOuter = std::exchange(notesFolder, std::move(nativeFolder));
}

TLeftFileNotes::~TLeftFileNotes() {
    std::lock_guard<std::mutex> lock(notesMutex);
    notesFolder = std::move(FOuter);
}

uint32_t DriveFailure(char drive) {
    const std::optional<TDriveRecord> record =
        FindDrive(static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(drive))));
    if (!record) return 0;
    // A folder that is not there (or is no folder) is a drive with no disk; any other error is the
    // drive's own.
    const auto failure = [](int error) -> uint32_t {
        if (error == ENOENT || error == ENOTDIR || error == ENOMEDIUM) return 0;
        const uint32_t code = ErrorFromErrno(error);
        return code == ERROR_SUCCESS ? ERROR_IO_DEVICE : code;
    };
    struct stat st {};
    if (::stat(record->Root.c_str(), &st) != 0) return failure(errno);
    if (!S_ISDIR(st.st_mode)) return 0;
    DIR* dir = ::opendir(record->Root.c_str());
    if (dir == nullptr) return failure(errno);
    errno = 0;
    const bool read = ::readdir(dir) != nullptr || errno == 0;
    const int error = errno;
    ::closedir(dir);
    if (!read) return failure(error);
    struct statvfs vfs {};
    if (::statvfs(record->Root.c_str(), &vfs) != 0 && errno != ENOSYS) return failure(errno);
    return 0;
}

bool NameInItsFolderNow(std::string_view path, bool& listed) {
    listed = false;
    const std::string shown(path);
    const size_t slash = shown.find_last_of("\\/");
    if (slash == std::string::npos) return FailWith(ERROR_INVALID_NAME);
    const std::string folder = shown.substr(0, slash + 1);
    std::string folderNative;
    if (!ResolveExistingPath(folder, folderNative)) return false;
    // The file's own entry as the names resolve it now; a name that resolves to none is looked
    // for as spelt.
    std::string name = shown.substr(slash + 1), fileNative;
    if (ResolveExistingPath(shown, fileNative) && fileNative.rfind('/') != std::string::npos)
        name = fileNative.substr(fileNative.rfind('/') + 1);
    DIR* dir = ::opendir(folderNative.c_str());
    if (dir == nullptr) return FailWithErrno(errno);
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (name == e->d_name) listed = true;
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) return FailWithErrno(error);
    return true;
}

std::string MissingOrUnreadable(std::string_view path, uint32_t error) {
    const auto unreadable = [](uint32_t why) {
        return "Cannot Be Compared With This File (" + SystemErrorText(why == 0 ? ERROR_IO_DEVICE : why) +
               ")";
    };
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return unreadable(error);
    // Not found: missing only where its folder reads and the name is not in it.
    bool listed = false;
    const std::string shown(path);
    const size_t slash = shown.find_last_of("\\/");
    std::string folderNative;
    if (slash != std::string::npos && !ResolveExistingPath(shown.substr(0, slash + 1), folderNative)) {
        // A folder on the way that is not found is missing only where the drive itself answers.
        const uint32_t failing = shown.size() >= 2 && shown[1] == ':' ? DriveFailure(shown[0]) : 0;
        return failing != 0 ? unreadable(failing) : "Is Missing";
    }
    if (!NameInItsFolderNow(path, listed)) return unreadable(GetLastError());
    return "Is Missing";
}

char DriveShowingDisk(const std::string& label, uint32_t serial, char catalogued,
                      const std::function<bool(char drive)>& pass, bool* passedOne, TFailingDrive* failing) {
    if (passedOne != nullptr) *passedOne = false;
    if (failing != nullptr) *failing = {};
    std::string wanted = label;
    const size_t first = wanted.find_first_not_of(' ');
    wanted = first == std::string::npos
                 ? std::string()
                 : AnsiUpperString(wanted.substr(first, wanted.find_last_not_of(' ') + 1 - first));
    catalogued = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(catalogued)));
    const auto shows = [&](char drive) {
        std::string seenLabel;
        uint32_t seen = 0;
        if (!ReadDriveDisk(drive, seenLabel, seen)) return false;
        if (serial != 0) return seen == serial;
        if (!wanted.empty()) return AnsiUpperString(seenLabel) == wanted;
        // Catalogued without a label or serial number: only its own drive can tell, holding such a disk.
        return drive == catalogued && seen == 0 && seenLabel.empty();
    };
    const auto taken = [&](char drive) {
        if (!shows(drive)) {
            if (failing != nullptr && failing->Drive == 0 && !(pass && pass(drive)))
                if (const uint32_t error = DriveFailure(drive); error != 0) *failing = {drive, error};
            return false;
        }
        if (pass && pass(drive)) {
            if (passedOne != nullptr) *passedOne = true;
            return false;
        }
        return true;
    };
    if (catalogued != 0 && taken(catalogued)) return catalogued;
    const uint32_t drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        const char drive = static_cast<char>('A' + i);
        if ((drives >> i & 1u) != 0 && drive != catalogued && taken(drive)) return drive;
    }
    return 0;
}

namespace {

// Compares two files' bytes to their ends; false with Why set when they differ or cannot be read.
bool SameBytes(const std::string& nativeA, const std::string& nativeB, std::string& why) {
    const int a = ::open(nativeA.c_str(), O_RDONLY | O_CLOEXEC);
    const int b = a < 0 ? -1 : ::open(nativeB.c_str(), O_RDONLY | O_CLOEXEC);
    const auto unreadable = [&](int error) {
        why = "Cannot Be Compared With This File (" + SystemErrorText(ErrorFromErrno(error)) + ")";
        return false;
    };
    if (a < 0) return unreadable(errno);
    if (b < 0) {
        const int error = errno;
        ::close(a);
        return unreadable(error);
    }
    std::vector<char> blockA(65536), blockB(65536);
    bool same = true;
    int error = 0;
    for (;;) {
        const ssize_t readA = ::read(a, blockA.data(), blockA.size());
        const ssize_t readB = readA < 0 ? 0 : ::read(b, blockB.data(), blockB.size());
        if (readA < 0 || readB < 0) {
            error = errno;
            break;
        }
        if (readA != readB || std::memcmp(blockA.data(), blockB.data(), static_cast<size_t>(readA)) != 0) {
            same = false;
            break;
        }
        if (readA == 0) break;
    }
    ::close(a);
    ::close(b);
    if (error != 0) return unreadable(error);
    if (!same) why = "Holds Other Bytes Than This File";
    return same;
}

}  // namespace

bool KeptCopyWhole(const TKeptCopyNote& kept, const std::string& leftNative, char passed, std::string& why,
                   std::string& shown, bool* listedNowhere) {
    why.clear();
    if (listedNowhere != nullptr) *listedNowhere = false;
    // Gone only as a listing of its folder read now shows it: a look at the name alone may be
    // answered from a cache, and a folder that cannot be read tells nothing.
    const auto listingSays = [&](bool& listed) {
        if (!NameInItsFolderNow(shown, listed)) return false;
        if (!listed && listedNowhere != nullptr) *listedNowhere = true;
        return true;
    };
    const auto on = [&](char drive) { return std::string(1, drive) + ":" + kept.Path; };
    struct stat leftStat {};
    const bool leftSeen = ::stat(leftNative.c_str(), &leftStat) == 0;
    const TFileIdentity left = leftSeen ? IdentityOf(leftStat) : TFileIdentity{};
    // The file deleted is no copy of itself, nor is anything on the drive it is deleted from.
    const auto pass = [&](char drive) {
        if (drive == passed && !kept.SameDisk) return true;
        TFileIdentity there;
        return leftSeen && GetFileIdentity(on(drive), there) && there.SameFile(left);
    };
    bool passedOne = false;
    TFailingDrive failing;
    const char drive = DriveShowingDisk(kept.Label, kept.Serial, kept.Drive, pass, &passedOne, &failing);
    shown = drive != 0           ? on(drive)
            : failing.Drive != 0 ? on(failing.Drive)
            : kept.Drive != 0    ? on(kept.Drive)
                                 : kept.Path;
    if (drive == 0) {
        // A drive that fails to answer may hold the disk: its copy cannot be looked at.
        if (failing.Drive != 0) {
            why = "Cannot Be Compared With This File (" + SystemErrorText(failing.Error) + ")";
            return false;
        }
        // A disk no drive shows is taken on the catalog's word, as the erase takes it; one seen only
        // where the file itself lies is not there.
        if (!passedOne) return true;
        why = "Is Missing";
        return false;
    }
    TFileIdentity now;
    if (!GetFileIdentity(shown, now)) {
        const uint32_t error = GetLastError();
        why = MissingOrUnreadable(shown, error);
        if (why == "Is Missing") {
            bool listed = true;
            listingSays(listed);
        }
        return false;
    }
    if (now.Size != kept.Size || FileTimeToUInt64(now.LastWrite) != FileTimeToUInt64(kept.LastWrite)) {
        why = "Was Replaced Or Changed Since It Was Compared With This File";
        return false;
    }
    // Its name must be in its folder as read now (a file system's cache of the name may show a
    // file for a while after it left).
    bool listed = false;
    if (!listingSays(listed)) {
        why = "Cannot Be Compared With This File (" + SystemErrorText(GetLastError()) + ")";
        return false;
    }
    if (!listed) {
        why = "Is Missing";
        return false;
    }
    std::string keptNative;
    if (!ResolveExistingPath(shown, keptNative)) {
        why = "Is Missing";
        return false;
    }
    return SameBytes(leftNative, keptNative, why);
}

// ---- a tool's new copy ----

struct TNewCopyNote::TState {
    std::unique_ptr<TPrivateNameNote> Note;
};

TNewCopyNote::TNewCopyNote(HANDLE folder, std::string_view forName) : FState(new TState) {
    TNativePath path;
    if (ResolveIn(folder, forName, path))
        FState->Note = std::make_unique<TPrivateNameNote>('N', path.Native, TFileIdentity{});
}

TNewCopyNote::~TNewCopyNote() {
    delete FState;
}

bool TNewCopyNote::Naming(std::string_view copyName) {
    return !FState->Note || FState->Note->Note(std::string(copyName));
}

void TNewCopyNote::Made(HANDLE copy) {
    TFileIdentity made;
    if (FState->Note && GetFileIdentity(copy, made)) FState->Note->Rewrite(made);
}

void TNewCopyNote::Done() {
    if (FState->Note) FState->Note->Clear();
}

// ---- settling what a process cut short left ----

namespace {

// What a settling found and did with one note's file, kept beside the notes ("<note>.KVS") from
// before the file is touched until the process that settled it has told of it: a settling cut
// short is told of by the next. An eighth line tells a file not as noted ("1"); lines after it
// ("G" and the kept copy's keys of a note) a kept copy known to be gone, and where it was looked for.
bool WriteSettledRecord(const std::string& path, const TLeftFile& left) {
    std::string text =
        std::to_string(static_cast<int>(left.Fate)) + "\n" + (left.Replaced ? "1" : "0") + "\n" +
        (left.Agreed ? "1" : "0") + "\n" + (left.NewCopy ? "1" : "0") + "\n" + NoteLine(left.KeptCopy) +
        "\n" + NoteLine(left.Path) + "\n" + NoteLine(left.LeftAs) + "\n";
    if (left.NotAsNoted || left.KeptCopyGone) text += left.NotAsNoted ? "1\n" : "0\n";
    if (left.KeptCopyGone) {
        const auto add = [&](const char* key, const std::string& value) {
            text += std::string(key) + " " + NoteLine(value) + "\n";
        };
        add("G", left.KeptShown);
        add("KV", left.Kept.Volume);
        add("KL", left.Kept.Label);
        add("KS", std::to_string(left.Kept.Serial));
        add("KD", std::string(1, left.Kept.Drive == 0 ? '-' : left.Kept.Drive));
        add("KP", left.Kept.Path);
        add("KC", left.Kept.Catalog);
    }
    return WriteWholeFile(path, text);
}

bool ReadSettledRecord(const std::string& path, TLeftFile& left) {
    std::string text;
    if (!ReadWholeFile(path, text)) return false;
    const std::vector<std::string> lines = LinesOf(text);
    if (lines.size() < 7 || lines[0].size() != 1 || lines[0][0] < '0' || lines[0][0] > '3') return false;
    left.Fate = static_cast<TLeftFileFate>(lines[0][0] - '0');
    left.Replaced = lines[1] == "1";
    left.Agreed = lines[2] == "1";
    left.NewCopy = lines[3] == "1";
    left.KeptCopy = FromNoteLine(lines[4]);
    left.Path = FromNoteLine(lines[5]);
    left.LeftAs = FromNoteLine(lines[6]);
    left.NotAsNoted = lines.size() >= 8 && lines[7] == "1";
    try {
        for (size_t i = 8; i < lines.size(); ++i) {
            const size_t space = lines[i].find(' ');
            if (space == std::string::npos) return false;
            const std::string key = lines[i].substr(0, space);
            const std::string value = FromNoteLine(lines[i].substr(space + 1));
            if (key == "G") {
                left.KeptCopyGone = true;
                left.KeptShown = value;
            }
            if (key == "KV") left.Kept.Volume = value;
            if (key == "KL") left.Kept.Label = value;
            if (key == "KS") left.Kept.Serial = static_cast<uint32_t>(std::stoul(value));
            if (key == "KD") left.Kept.Drive = value == "-" || value.empty() ? '\0' : value[0];
            if (key == "KP") left.Kept.Path = value;
            if (key == "KC") left.Kept.Catalog = value;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Whether the disk a note's folder lay on is in its drive now: the disk of the serial number
// noted, else (none noted) the folder on the device it was on.
bool NoteDiskThere(const TNote& note, int at) {
    if (note.DiskSerial != 0) return DiskSerialOf(note.Folder) == note.DiskSerial;
    struct stat st {};
    if (note.FolderDevice != 0)
        return ::fstat(at, &st) == 0 && static_cast<uint64_t>(st.st_dev) == note.FolderDevice;
    return true;
}

// How the file under a private name stands to a file a note names.
enum class TNotedLook {
    Same,        // that file, as noted
    Changed,     // that file (by its device and file number, which its disk keeps), changed since
    Other,       // another file (its disk keeps file numbers, and this one has another)
    NotAsNoted,  // not as noted, on a disk whose file numbers tell nothing
};

// The file under a private name looked at against a file a note names: by its size, last write
// time and hash; by its device and file number too where the disk keeps those and was not
// mounted anew since the note.
struct TLeftLook {
    TFileIdentity There;
    std::optional<uint64_t> Hash;
    bool Numbers = true;  // device and file numbers tell files apart here
    TNotedLook Against(const TFileIdentity& noted, const std::optional<uint64_t>& notedHash) const {
        const bool content = There.Size == noted.Size &&
                             FileTimeToUInt64(There.LastWrite) == FileTimeToUInt64(noted.LastWrite) &&
                             (!notedHash || Hash == notedHash);
        if (Numbers)
            return !There.SameFile(noted) ? TNotedLook::Other
                   : content              ? TNotedLook::Same
                                          : TNotedLook::Changed;
        // A note without a hash (of an older run) tells its file by its numbers as well.
        return content && (notedHash || There.SameFile(noted)) ? TNotedLook::Same : TNotedLook::NotAsNoted;
    }
};

bool Told(TNotedLook look) {
    return look == TNotedLook::Same || look == TNotedLook::Changed;
}

// What becomes of a note's file: what to tell (nothing when the note's file is not there), and
// the act that settles it. Spoken: the private names (native) that a replace's note speaks for,
// whose tool's copy notes say nothing of a file that is not their copy.
enum class TSettleAct { None, Delete, PutBack };

TSettleAct PlanSettling(const TNote& note, int at, TLeftFile& left, bool& tell,
                        const std::set<std::string>& spoken) {
    tell = false;
    struct stat st {};
    if (fstatat(at, note.Private.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return TSettleAct::None;
    TLeftLook look;
    look.There = IdentityOf(st);
    look.Hash = S_ISREG(st.st_mode) ? EndsHashAt(at, note.Private) : std::nullopt;
    struct stat folderStat {};
    look.Numbers =
        KeepsFileNumbers(at) &&
        (note.FolderDevice == 0 ||
         (::fstat(at, &folderStat) == 0 && static_cast<uint64_t>(folderStat.st_dev) == note.FolderDevice));
    const auto windowsForm = [](const std::string& native) {
        const std::string shown = NativeToWindowsPath(native);
        return shown.empty() ? native : shown;
    };
    left.Replaced = note.Kind == 'R';
    left.Path = windowsForm(note.Folder + "/" + note.Name);
    left.LeftAs = windowsForm(note.Folder + "/" + note.Private);
    // A file that is neither file the note names as noted is told of as such and left.
    const auto notAsNoted = [&] {
        tell = true;
        left.NotAsNoted = true;
        return TSettleAct::None;
    };
    switch (note.Kind) {
        case 'D': {
            const TNotedLook agreed = look.Against(note.Agreed, note.AgreedHash);
            // Only the file the note was made for: another under its name is the user's.
            if (agreed == TNotedLook::Other) return TSettleAct::None;
            if (agreed == TNotedLook::NotAsNoted) return notAsNoted();
            tell = true;
            left.Agreed = agreed == TNotedLook::Same;
            if (left.Agreed && note.HasKept) {
                std::string why, shown;
                if (!KeptCopyWhole(note.Kept, note.Folder + "/" + note.Private, DriveOfNative(note.Folder),
                                   why, shown, &left.KeptCopyGone))
                    left.KeptCopy = "The Copy On \"" + note.Kept.Volume + "\" (" + shown + ") " + why;
                if (left.KeptCopyGone) {
                    left.Kept = note.Kept;
                    left.KeptShown = shown;
                }
            }
            // The delete the user agreed to, cut short, is finished while what it rested on holds.
            if (left.Agreed && left.KeptCopy.empty()) return TSettleAct::Delete;
            return TSettleAct::PutBack;
        }
        case 'R': {
            const TNotedLook agreed = look.Against(note.Agreed, note.AgreedHash);
            if (Told(agreed)) {
                // The file replaced, taken out by the exchange.
                tell = true;
                left.Agreed = agreed == TNotedLook::Same;
                return TSettleAct::PutBack;
            }
            if (!note.HasCopy) {
                // The new copy, never exchanged: the file it was to replace is still under its name.
                if (agreed == TNotedLook::NotAsNoted) return notAsNoted();
                tell = true;
                left.NewCopy = true;
                return TSettleAct::None;
            }
            // The new copy noted is told of by its own note; another file is the user's.
            const TNotedLook copy = look.Against(note.Copy, note.CopyHash);
            if (Told(copy) || copy == TNotedLook::Other || agreed == TNotedLook::Other)
                return TSettleAct::None;
            return notAsNoted();
        }
        default: {  // 'N'
            // One made but not yet noted is told of where it lies.
            if (note.Agreed.Inode == 0) {
                tell = true;
                left.NewCopy = true;
                return TSettleAct::None;
            }
            const TNotedLook copy = look.Against(note.Agreed, note.AgreedHash);
            if (copy == TNotedLook::Other) return TSettleAct::None;
            if (copy == TNotedLook::NotAsNoted) {
                // Where a replace's note speaks for the name (the file it took out lies there), it
                // tells of it.
                if (spoken.count(note.Folder + "/" + note.Private) != 0) return TSettleAct::None;
                left.NewCopy = true;
                return notAsNoted();
            }
            // The tool's own copy of its source's bytes, never in place: it goes.
            tell = true;
            left.NewCopy = true;
            return TSettleAct::Delete;
        }
    }
}

std::mutex observerMutex;
std::function<void(const std::string&)> settlingObserver;

void ObserveSettling(const std::string& native) {
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard<std::mutex> lock(observerMutex);
        observer = settlingObserver;
    }
    if (observer) observer(native);
}

// Holds the settling lock while it lives: the notes folder itself (which every settler can open
// that can read the notes), and the lock file beside the notes where it can be opened (for
// writing, else for reading: a lock file left by another user, or made read-only, still locks).
// Held() false when another process settles them now; Failed() when no lock could be had.
class TSettlingLock {
public:
    explicit TSettlingLock(const std::string& folder) {
        FFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string file = folder + "/LeftFiles.LCK";
        FFile = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FFile < 0) FFile = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        bool locked = false;
        for (int* fd : {&FFolder, &FFile}) {
            if (*fd < 0) continue;
            if (::flock(*fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                continue;
            }
            if (errno == EWOULDBLOCK) FHeldElsewhere = true;
            ::close(*fd);
            *fd = -1;
        }
        FFailed = !FHeldElsewhere && !locked;
    }
    ~TSettlingLock() {
        for (const int fd : {FFolder, FFile})
            if (fd >= 0) ::close(fd);
    }
    TSettlingLock(const TSettlingLock&) = delete;
    TSettlingLock& operator=(const TSettlingLock&) = delete;
    bool Held() const { return !FHeldElsewhere && !FFailed; }
    bool Failed() const { return FFailed; }

private:
    int FFolder = -1, FFile = -1;
    bool FHeldElsewhere = false, FFailed = false;
};

// Whether a note's process has ended (a note of a process that still runs is its own).
bool NoteOfEndedProcess(const std::string& name) {
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
    return pid > 0 && (pid == getpid() || (::kill(pid, 0) != 0 && errno == ESRCH));
}

}  // namespace

void SetSettlingObserver(std::function<void(const std::string& leftNative)> observer) {
    std::lock_guard<std::mutex> lock(observerMutex);
    settlingObserver = std::move(observer);
}

void SettleLeftFiles(const std::string& folder,
                     const std::function<void(const std::vector<TLeftFile>&)>& tell) {
    if (folder.empty()) return;
    const TSettlingLock lock(folder);
    if (lock.Failed()) {
        // Nothing is settled without the lock: a later opening settles what is left, and this one
        // says so where something is.
        bool left = false;
        if (DIR* dir = ::opendir(folder.c_str()); dir != nullptr) {
            while (const dirent* e = ::readdir(dir)) {
                const std::string name = e->d_name;
                left =
                    left || ((name.ends_with(".KVN") || name.ends_with(".KVS")) && NoteOfEndedProcess(name));
            }
            ::closedir(dir);
        }
        if (left && tell) {
            TLeftFile postponed;
            postponed.Fate = TLeftFileFate::Postponed;
            const std::string shown = NativeToWindowsPath(folder);
            postponed.Path = shown.empty() ? folder : shown;
            tell({postponed});
        }
        return;
    }
    if (!lock.Held()) return;  // the process settling them now tells what it settles
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    // What a settling cut short settled and did not tell, by note.
    std::map<std::string, TLeftFile> settled;
    for (const std::string& name : names) {
        if (name.ends_with(".KVS.new")) ::unlink((folder + "/" + name).c_str());
        if (!name.ends_with(".KVS")) continue;
        TLeftFile left;
        if (ReadSettledRecord(folder + "/" + name, left))
            settled[name.substr(0, name.size() - 4)] = left;
        else
            ::unlink((folder + "/" + name).c_str());
    }
    // The notes to settle, read whole first: a replace's note speaks for the private name it took.
    std::vector<std::pair<std::string, TNote>> notes;
    std::set<std::string> spoken;
    for (const std::string& name : names) {
        const bool whole = name.ends_with(".KVN");
        if (!whole && !name.ends_with(".KVN.new")) continue;
        if (!NoteOfEndedProcess(name)) continue;
        const std::string path = folder + "/" + name;
        TNote note;
        // A note this process may not read (another user's) is left to one that may.
        if (whole && ::access(path.c_str(), R_OK) != 0) continue;
        if (!whole || !ReadNoteFile(path, note)) {
            ::unlink(path.c_str());  // never whole: no name was taken after it
            continue;
        }
        if (note.Kind == 'R') spoken.insert(note.Folder + "/" + note.Private);
        notes.emplace_back(name, note);
    }
    for (const auto& [name, note] : notes) {
        const std::string path = folder + "/" + name;
        const int at = ::open(note.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (at < 0) continue;  // its folder cannot be reached now: the note stays for another look
        if (!NoteDiskThere(note, at)) {
            // Its disk is out (an empty mount point, another disk in the drive): it stays too.
            ::close(at);
            continue;
        }
        TLeftFile left;
        bool told = false;
        const TSettleAct act = PlanSettling(note, at, left, told, spoken);
        if (told) {
            const std::string record = path + ".KVS";
            left.Fate = act == TSettleAct::Delete
                            ? (left.NewCopy ? TLeftFileFate::Removed : TLeftFileFate::Erased)
                        : act == TSettleAct::PutBack ? TLeftFileFate::PutBack
                                                     : TLeftFileFate::Kept;
            // Recorded before the file is touched, so that a settling cut short is told of.
            WriteSettledRecord(record, left);
            ObserveSettling(note.Folder + "/" + note.Private);
            bool done = true;
            if (act == TSettleAct::Delete) done = unlinkat(at, note.Private.c_str(), 0) == 0;
            if (act == TSettleAct::PutBack)
                done = renameat2(at, note.Private.c_str(), at, note.Name.c_str(), RENAME_NOREPLACE) == 0;
            if (!done) {
                left.Fate = TLeftFileFate::Kept;
                WriteSettledRecord(record, left);
            }
            settled[name] = left;
        }
        ::close(at);
        ::unlink(path.c_str());
    }
    std::vector<TLeftFile> found;
    for (const auto& [note, left] : settled) found.push_back(left);
    if (!found.empty() && tell) tell(found);
    for (const auto& [note, left] : settled) ::unlink((folder + "/" + note + ".KVS").c_str());
}

std::vector<TLeftFile> SettleLeftFiles(const std::string& folder) {
    std::vector<TLeftFile> told;
    SettleLeftFiles(folder, [&](const std::vector<TLeftFile>& left) { told = left; });
    return told;
}

TGuardedResult ReplaceFileIfSame(std::string_view existingName, std::string_view newName,
                                 const TFileIdentity& agreed) {
    TNativePath from, to;
    if (!ResolveWindowsPath(existingName, from) || !ResolveWindowsPath(newName, to))
        return TGuardedResult::Failed;
    return ReplaceResolvedIfSame(from, to, agreed);
}

TGuardedResult DeleteFileInIfSame(HANDLE folder, std::string_view name, const TFileIdentity& agreed) {
    TNativePath path;
    if (!ResolveIn(folder, name, path)) return TGuardedResult::Failed;
    return DeleteResolvedIfSame(path, agreed, {}, nullptr);
}

TGuardedResult ReplaceFileInIfSame(HANDLE folder, std::string_view existingName, std::string_view newName,
                                   const TFileIdentity& agreed) {
    TNativePath from, to;
    if (!ResolveIn(folder, existingName, from) || !ResolveIn(folder, newName, to))
        return TGuardedResult::Failed;
    return ReplaceResolvedIfSame(from, to, agreed);
}

}  // namespace platform
