#pragma once
// Windows-form paths over the native file system. Inside the system a path looks like
// "D:\DOCS\README.TXT" (Windows-1252 text); only this library sees native paths.
//
// Drive letters map to native folders. By default C: is "/" and every file system mounted below
// /media, /run/media or /mnt takes the next free letter from D:, in sorted order of mount points.
// KORVANE_DRIVES replaces the map, for example
//     D=/srv/disk1|label=BACKUP01|serial=1A2B3C4D|fs=FAT32|type=removable;E=/tmp/x
// Each entry is a letter, "=", a native folder and optional "|key=value" or "|key" attributes,
// which the volume routines read (label, serial number, file system, drive type, image, …).
//
// Resolving walks the path one component at a time, each from the folder opened for the one
// before: a component that exists with exactly the given spelling is taken, else the first name
// (in byte order) that matches it without regard to case, using the Windows-1252 case table.
//
// The attribute "case=blind" makes a drive stand for a disk whose file system cannot tell names
// apart by letter case, as a FAT disk's cannot: a lookup in its folders answers with the entry of
// any spelling, so a file can never be created beside a case twin, nor renamed onto one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct TDriveRecord {
    char Letter = 'C';  // upper case
    std::string Root;   // absolute native folder, no final slash except for "/"
    // Attributes in the order given; keys are lower case, a bare key has an empty value.
    std::vector<std::pair<std::string, std::string>> Attributes;

    bool HasAttribute(std::string_view key) const;
    std::string Attribute(std::string_view key) const;  // empty when absent
};

// Parses the KORVANE_DRIVES notation; malformed entries are skipped, a later entry for a letter
// replaces an earlier one. Relative roots are taken from the current native folder.
std::vector<TDriveRecord> ParseDriveMap(std::string_view text);

// The default map for a list of mount points: C: = "/", then the mount points below /media,
// /run/media and /mnt in sorted order from D: on (up to Z:).
std::vector<TDriveRecord> DefaultDriveMap(std::vector<std::string> mountPoints);

// The map with a drive for a native folder when none of its drives holds it: C: when that letter
// is free, else the first free letter from D: (Z: gives way when all are taken), whose root is the
// folder itself. The map stays sorted by letter.
std::vector<TDriveRecord> WithDriveForFolder(std::vector<TDriveRecord> drives, std::string_view folder);

// The drive map in use, sorted by letter. It is read once (KORVANE_DRIVES, else the mounted
// file systems) and always holds the program's own folder ($KORVANE_HOME, see XdgDirs.h): a map
// without a drive for it gains one (WithDriveForFolder), so that the program's tables never land
// on a drive the user did not choose. ReloadDriveMap reads the map again and resets the current
// folder when it left the map.
std::vector<TDriveRecord> GetDriveMap();
std::optional<TDriveRecord> FindDrive(char letter);
void ReloadDriveMap();

// The absolute, normalised Windows form of a path: "/" becomes "\", "." and ".." are folded,
// relative and drive-relative paths are taken from the current folder, the letter is upper case.
// A final backslash is kept. Returns an empty string for an empty path.
std::string GetFullPathName(std::string_view path);

// An open native folder (a descriptor for the *at calls), closed with its last owner.
class TOpenFolder {
public:
    explicit TOpenFolder(int fd) : fd_(fd) {}
    ~TOpenFolder();
    TOpenFolder(const TOpenFolder&) = delete;
    TOpenFolder& operator=(const TOpenFolder&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

struct TNativePath {
    std::string Native;   // the native path
    bool Exists = false;  // the last component exists (Native then carries its actual spelling)
    // Under TExactNames, when the last component does not exist in its own spelling but the disk
    // cannot tell it from an entry of another spelling (a case-blind drive or file system): that
    // entry's native name. A file of the name can then be neither created nor renamed to.
    std::string Twin;
    // The folder holding the last component, opened while resolving, and the component's native
    // name: reaching the entry through them costs one step however deep it lies, and works where
    // Native is longer than the native calls take. A drive root has no folder; Entry is then its
    // absolute native path. At() is the folder's descriptor for the *at calls (AT_FDCWD without).
    std::shared_ptr<const TOpenFolder> Folder;
    std::string Entry;
    int At() const;
};

// While one lives on this thread, resolving takes each component only in the very spelling given:
// no other case of it is looked for, and no escape of NativeNameComponent is read (a component
// shaped like one is an invalid name). Where the file system itself answers a name with an entry
// of another spelling (a case-blind drive or file system), the entry counts only when the folder
// lists it in the very spelling given. No folder of the path is reached through a symbolic link:
// a link where a folder is named is a missing folder. The tools that delete, overwrite or move a
// user's files work under one with names from a disk or a catalog, so that a name reaches its own
// file or none. Scopes nest.
class TExactNames {
public:
    TExactNames();
    ~TExactNames();
    TExactNames(const TExactNames&) = delete;
    TExactNames& operator=(const TExactNames&) = delete;
};
bool ExactNamesInForce();

// Resolves every folder of the path; the last component may be missing (then Native ends in the
// requested spelling, converted to UTF-8). A component made by NativeNameComponent stands for its
// bytes exactly. Fails with ERROR_INVALID_DRIVE for an unmapped letter,
// ERROR_PATH_NOT_FOUND for a missing folder and ERROR_INVALID_NAME for a name with characters a
// Windows name cannot hold.
bool ResolveWindowsPath(std::string_view path, TNativePath& result);

// Resolves one name (no folders) inside a folder opened earlier, as ResolveWindowsPath resolves the
// last component of a path there: whatever was renamed or linked in place of the folder's path
// since, the entry is the one of that very folder. FolderNative is the folder's native path (for
// Native), CaseBlind whether its disk cannot tell letter cases apart (see "case=blind").
bool ResolveInOpenFolder(std::shared_ptr<const TOpenFolder> folder, std::string_view folderNative,
                         bool caseBlind, std::string_view name, TNativePath& result);
// Whether the drive of a letter is marked "case=blind".
bool DriveIsCaseBlind(char letter);

// Like ResolveWindowsPath, but a missing last component fails with ERROR_FILE_NOT_FOUND.
bool ResolveExistingPath(std::string_view path, std::string& native);
bool ResolveExistingPath(std::string_view path, TNativePath& result);

// Whether Path names a file (not a folder) by the very spelling of its last component, its folders
// resolved as always. Where no such file is, the folder is not searched for another spelling (a
// reading of the whole folder): for looking up an optional file beside another, over and over.
bool FileExistsExactly(std::string_view path);

// The Windows form of a native path (absolute or relative to the native current folder), taken
// from the drive whose folder holds it most closely; empty when no drive holds it.
std::string NativeToWindowsPath(std::string_view native);

// The same through one drive only (the one a user named), also where its root is reached through a
// link; empty when that drive does not hold the path.
std::string NativeToWindowsPathOnDrive(char letter, std::string_view native);

// Current folder and temporary folder in Windows form with a final backslash.
std::string GetCurrentDirectory();
bool SetCurrentDirectory(std::string_view path);
std::string GetTempPath();

// ---- Names from the file system ----
// A native name (any bytes but "/" and NUL, UTF-8 as a rule) in the form names take inside the
// system: Windows-1252 (Utf8ToAnsi, "?" for what the code page cannot hold), and a backslash,
// which separates the folders of the system's paths, made "?" as well.
std::string NativeNameToAnsi(std::string_view nativeName);
// True when a path can name the entry by NativeNameToAnsi's form of its name: that form converts
// back to the very bytes and holds nothing a Windows name cannot hold (a control code, a backslash
// or one of " * : < > ? |).
bool IsExactNativeName(std::string_view nativeName);
// The component by which a Windows-form path names the native entry NativeName: the name's
// Windows-1252 form when it is exact, else an escape carrying the name's bytes (SOH, two
// hexadecimal digits per byte, SOH), which resolving takes back to those bytes. Made by the drive
// walk for the paths it opens; never shown nor stored.
std::string NativeNameComponent(std::string_view nativeName);

// The name (Windows-1252) of the entry under which a disk that cannot tell names apart by letter
// case holds the path's last component in another spelling; empty when the disk holds it in its
// own spelling, or not at all, or tells cases apart.
std::string CaseTwinOf(std::string_view path);

// Compares two Windows-1252 names without regard to case.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// The path with a final backslash (an empty path stays empty).
std::string IncludeTrailingBackslash(std::string_view path);
// Every "/" of the path made "\".
std::string SlashesToBackslashes(std::string_view path);

}  // namespace platform
