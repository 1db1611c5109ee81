#pragma once
// Files written into a folder that must hold them, whatever stands there already: the destination
// of an extraction from an archive. Every folder below the destination is reached from the open
// folder above it, one name at a time, and taken only as a real folder (found or made), never
// through a symbolic link; a file is created anew beside its folder's handle, and a link standing
// at its name is removed first, never followed. A name that a change of the folders between two
// steps would make reach elsewhere reaches nothing instead.
//
// Names are Windows-1252 components (as paths inside the system hold them). On a disk that tells
// letter cases apart a component names only the entry of its very spelling, so that names that
// differ in case alone stay apart as they are on that disk; on a drive marked case-blind a
// component that differs from an entry in letter case only names that entry, as paths resolve.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace platform {

class TPlacedFolder {
public:
    // The folder a Windows-form path names, reached as the path resolves (the destination itself
    // is the caller's choice, links on its way included). Null, with the error set, when it is no
    // folder that can be opened.
    static std::shared_ptr<const TPlacedFolder> Open(std::string_view path);

    // ExactCase: names are matched in their very spelling only (a disk that tells cases apart).
    TPlacedFolder(int fd, std::string native, bool exactCase);
    ~TPlacedFolder();
    TPlacedFolder(const TPlacedFolder&) = delete;
    TPlacedFolder& operator=(const TPlacedFolder&) = delete;

    // The folder that Relative ("\" between its components; empty for this folder itself) names
    // inside this one. Each component is taken only as a real folder found there, or made there
    // when Create is set and nothing stands at its name. Null, with the error set, when a
    // component cannot be: a link or a file stands at its name (ERROR_DIRECTORY), it is a name no
    // file can have (ERROR_INVALID_NAME: empty, dots and blanks only, a control character or one
    // of \ / : * ? " < > |), it is missing (ERROR_PATH_NOT_FOUND) or it could not be made.
    std::shared_ptr<const TPlacedFolder> Enter(std::string_view Relative, bool Create) const;

    enum class TKind { None, File, Folder, Link, Other };
    struct TEntry {
        TKind Kind = TKind::None;
        std::string Native;  // the entry's native name (the wanted name's when there is none)
        bool ReadOnly = false;
        FILETIME LastWrite;
    };
    // What stands at Name in this folder, the link itself where a link stands (not what it
    // reaches). Kind None for a name no file can have, too.
    TEntry Look(std::string_view Name) const;

    int Fd() const { return FFd; }
    const std::string& Native() const { return FNative; }
    bool ExactCase() const { return FExactCase; }

private:
    int FFd;
    std::string FNative;
    bool FExactCase;
};

// A file made in a placed folder, open for writing until it is closed.
class TPlacedFile {
public:
    // Creates the file Name in Folder, new and empty. A link standing at the name is removed
    // first; so is a file, unless it is read-only and ReplaceReadOnly is not set
    // (ERROR_ACCESS_DENIED). A folder or anything else at the name refuses (ERROR_ACCESS_DENIED),
    // as does a name no file can have (ERROR_INVALID_NAME). Null, with the error set, on failure.
    // The file hook of Files.h is asked as for a file created by name (Open, then Write).
    static std::unique_ptr<TPlacedFile> Create(std::shared_ptr<const TPlacedFolder> Folder,
                                               std::string_view Name, bool ReplaceReadOnly);

    ~TPlacedFile();  // closes the file, which stays
    TPlacedFile(const TPlacedFile&) = delete;
    TPlacedFile& operator=(const TPlacedFile&) = delete;

    // Writes at the file's position; false (with the error) when not all could be written.
    bool Write(const void* Buffer, uint32_t Count, uint32_t* Written);
    // Origin 0 from the start, 1 from the position, 2 from the end; the new position, -1 on failure.
    int64_t Seek(int64_t Offset, int Origin);
    int64_t Size() const;
    // Cuts the file at its position.
    bool Truncate();
    bool SetLastWrite(const FILETIME& Utc);
    // As SetFileAttributes stores them: only read-only (as the write permission bits) is kept.
    bool SetAttributes(uint32_t Attributes);
    // Puts the file's data on its disk (the Flush fault of Files.h is asked with its path).
    bool Flush();
    // Closes the file; false when the file system reports that written data could not be stored.
    bool Close();
    // Closes the file and removes it from its folder (the very file made, not a name taken since).
    bool Remove();

    const std::string& NativePath() const { return FNativePath; }

private:
    TPlacedFile(std::shared_ptr<const TPlacedFolder> folder, std::string native, int fd);
    std::shared_ptr<const TPlacedFolder> FFolder;
    std::string FNative;
    std::string FNativePath;
    int FFd;
    // The file made (its device and number), told from any put at its name since.
    uint64_t FDevice = 0;
    uint64_t FInode = 0;
};

}  // namespace platform
