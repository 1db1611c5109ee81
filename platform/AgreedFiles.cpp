// Acting on the file the user agreed to: the guarded delete and replace, by name and in a folder
// held open, with the private names they move the file under (~KVD#####.TMP for a delete, the new
// copy's own temporary name for a replace), and the notes of those private names that
// SettleLeftFiles reads after a process was cut short. The handles, the fault hook and the hold
// against opens elsewhere are the file layer's (FilesInternal.h).
#include "platform/AgreedFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/FilesInternal.h"
#include "platform/Paths.h"
#include "platform/Process.h"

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

// The name the agreed file is looked at under before it is deleted: free in its folder, and of a
// shape every disk can hold. The Rename fault is asked with each name's native path before it is
// tried. When every name tried is taken, they are remembered for PrivateNamesTaken.
std::atomic<unsigned> privateNameCounter{0};
thread_local std::vector<std::string> namesTaken;
bool MoveToPrivateName(int at, const std::string& folderNative, const std::string& entry,
                       std::string& privateName, int& error,
                       const std::function<bool(const std::string&)>& note) {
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
// file under that name is deleted or back. Its lines: the kind ("D" a delete, "R" a replace), the
// folder's native path, the file's own name, its private name, then the agreed file's device,
// file number, size and last write time.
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

// Writes a note, replacing the one of the same file name; false (nothing changed) when it
// cannot be written whole.
bool WriteNoteFile(const std::string& path, const TNote& note) {
    const std::string text = std::string(1, note.Kind) + "\n" + NoteLine(note.Folder) + "\n" +
                             NoteLine(note.Name) + "\n" + NoteLine(note.Private) + "\n" +
                             std::to_string(note.Agreed.Device) + "\n" + std::to_string(note.Agreed.Inode) +
                             "\n" + std::to_string(note.Agreed.Size) + "\n" +
                             std::to_string(FileTimeToUInt64(note.Agreed.LastWrite)) + "\n";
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

bool ReadNoteFile(const std::string& path, TNote& note) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (lines.size() != 8 || lines[0].size() != 1 || (lines[0][0] != 'D' && lines[0][0] != 'R')) return false;
    try {
        note.Kind = lines[0][0];
        note.Folder = FromNoteLine(lines[1]);
        note.Name = FromNoteLine(lines[2]);
        note.Private = FromNoteLine(lines[3]);
        note.Agreed.Device = std::stoull(lines[4]);
        note.Agreed.Inode = std::stoull(lines[5]);
        note.Agreed.Size = std::stoll(lines[6]);
        note.Agreed.LastWrite = UInt64ToFileTime(std::stoull(lines[7]));
    } catch (const std::exception&) {
        return false;
    }
    return !note.Name.empty() && !note.Private.empty() && note.Name.find('/') == std::string::npos &&
           note.Private.find('/') == std::string::npos;
}

// The note of one guarded operation: written before each private name is taken, gone with it.
class TPrivateNameNote {
public:
    TPrivateNameNote(char kind, const std::string& entryNative, const TFileIdentity& agreed) {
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
        FPath = folder + "/" + std::to_string(getpid()) + "-" + std::to_string(noteCounter++) + ".KVN";
    }
    ~TPrivateNameNote() { Clear(); }
    TPrivateNameNote(const TPrivateNameNote&) = delete;
    TPrivateNameNote& operator=(const TPrivateNameNote&) = delete;
    // Notes the private name about to be taken; false when a note is kept and cannot be written.
    bool Note(const std::string& privateName) {
        if (FPath.empty()) return true;
        FNote.Private = privateName;
        FWritten = WriteNoteFile(FPath, FNote);
        return FWritten;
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
                                    const std::function<bool()>& stillWanted) {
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
    TPrivateNameNote note('D', path.Native, IdentityOf(st));
    std::string hidden;
    int error = 0;
    if (!MoveToPrivateName(path.At(), folderNative, path.Entry, hidden, error,
                           [&](const std::string& name) { return note.Note(name); })) {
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
        if (renameat2(path.At(), hidden.c_str(), path.At(), path.Entry.c_str(), RENAME_NOREPLACE) == 0)
            note.Clear();
    };
    if (!MovedFileIsAgreed(path.At(), hidden, agreed)) {
        // Someone's file, put under the name after the first look: it goes back where it was.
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
                                const std::function<bool()>& stillWanted) {
    TNativePath path;
    if (!ResolveWindowsPath(fileName, path)) return TGuardedResult::Failed;
    return DeleteResolvedIfSame(path, agreed, stillWanted);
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

std::vector<TLeftFile> SettleLeftFiles(const std::string& folder) {
    std::vector<TLeftFile> found;
    if (folder.empty()) return found;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return found;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    const auto windowsForm = [](const std::string& native) {
        const std::string shown = NativeToWindowsPath(native);
        return shown.empty() ? native : shown;
    };
    for (const std::string& name : names) {
        const bool whole = name.ends_with(".KVN");
        if (!whole && !name.ends_with(".KVN.new")) continue;
        // A note of a process that still runs is its own.
        const pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
        if (pid <= 0 || (pid != getpid() && (::kill(pid, 0) == 0 || errno != ESRCH))) continue;
        const std::string path = folder + "/" + name;
        TNote note;
        if (!whole || !ReadNoteFile(path, note)) {
            ::unlink(path.c_str());  // never whole: no name was taken after it
            continue;
        }
        const int at = ::open(note.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (at < 0) {
            // Its folder is gone, or cannot be read now: the note stays for another look.
            continue;
        }
        struct stat st {};
        if (fstatat(at, note.Private.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            const TFileIdentity there = IdentityOf(st);
            const bool agreedFile =
                there.SameFile(note.Agreed) && there.Size == note.Agreed.Size &&
                FileTimeToUInt64(there.LastWrite) == FileTimeToUInt64(note.Agreed.LastWrite);
            TLeftFile left;
            left.Replaced = note.Kind == 'R';
            left.Agreed = agreedFile;
            left.Path = windowsForm(note.Folder + "/" + note.Name);
            left.LeftAs = windowsForm(note.Folder + "/" + note.Private);
            if (note.Kind == 'D' && agreedFile) {
                // The delete the user agreed to, cut short: it is finished.
                left.Fate =
                    unlinkat(at, note.Private.c_str(), 0) == 0 ? TLeftFileFate::Erased : TLeftFileFate::Kept;
            } else if (note.Kind == 'R' && !agreedFile) {
                // The new copy, never exchanged: the file it was to replace is still under its name.
                left.Fate = TLeftFileFate::Kept;
            } else {
                left.Fate = renameat2(at, note.Private.c_str(), at, note.Name.c_str(), RENAME_NOREPLACE) == 0
                                ? TLeftFileFate::PutBack
                                : TLeftFileFate::Kept;
            }
            found.push_back(std::move(left));
        }
        ::close(at);
        ::unlink(path.c_str());
    }
    return found;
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
    return DeleteResolvedIfSame(path, agreed, {});
}

TGuardedResult ReplaceFileInIfSame(HANDLE folder, std::string_view existingName, std::string_view newName,
                                   const TFileIdentity& agreed) {
    TNativePath from, to;
    if (!ResolveIn(folder, existingName, from) || !ResolveIn(folder, newName, to))
        return TGuardedResult::Failed;
    return ReplaceResolvedIfSame(from, to, agreed);
}

}  // namespace platform
