/*
 * Supplies the archive code with path splitting and joining, folder creation and search, free disk
 * space, wildcard matching, percentages, time conversion and accent composition. Most path
 * routines work on the text alone, and several first turn "/" into "\" because the splitting
 * helpers know just "\" and ":". The folder, size and space routines ask the platform layer; the
 * size and space ones report failure as -1, while ShortPathOf and ForceDirectoryPath throw. Apart
 * from the depth and critical section in TArcPadLock, nothing is remembered between calls.
 */
#include "codecs/archive/ArcUtils.h"

#include <cmath>

#include "codecs/archive/ArcErrors.h"
#include "framework/core/SysUtils.h"
#include "platform/Paths.h"
#include "platform/Volume.h"

namespace codecs {

namespace {
// Day number of 1970-01-01 in the date-time scale (days since 1899-12-30).
constexpr int64_t kUnixEpochDay = 25569;
constexpr int64_t kMaxFree = 2147483647;

// The letters of Windows-1252 made of an ASCII letter and one combining accent: the accent's code
// point less U+0300 (U+0327 the cedilla), the letter, and the precomposed letter's code point.
struct TComposition {
    // The accent fits in one byte because its code point is stored less 0x300.
    uint8_t Mark;
    char Base;
    uint16_t Composed;
};
// Each Composed value lies between 0x80 and 0x7FF, which is the range UTF-8 writes in two bytes.
// ComposedUtf8 relies on this, so a letter outside that range would need a different encoding step
// there.
constexpr TComposition kCompositions[] = {
    {0x00, 'A', 0xC0},  {0x00, 'E', 0xC8},  {0x00, 'I', 0xCC},  {0x00, 'O', 0xD2},  {0x00, 'U', 0xD9},
    {0x00, 'a', 0xE0},  {0x00, 'e', 0xE8},  {0x00, 'i', 0xEC},  {0x00, 'o', 0xF2},  {0x00, 'u', 0xF9},
    {0x01, 'A', 0xC1},  {0x01, 'E', 0xC9},  {0x01, 'I', 0xCD},  {0x01, 'O', 0xD3},  {0x01, 'U', 0xDA},
    {0x01, 'Y', 0xDD},  {0x01, 'a', 0xE1},  {0x01, 'e', 0xE9},  {0x01, 'i', 0xED},  {0x01, 'o', 0xF3},
    {0x01, 'u', 0xFA},  {0x01, 'y', 0xFD},  {0x02, 'A', 0xC2},  {0x02, 'E', 0xCA},  {0x02, 'I', 0xCE},
    {0x02, 'O', 0xD4},  {0x02, 'U', 0xDB},  {0x02, 'a', 0xE2},  {0x02, 'e', 0xEA},  {0x02, 'i', 0xEE},
    {0x02, 'o', 0xF4},  {0x02, 'u', 0xFB},  {0x03, 'A', 0xC3},  {0x03, 'N', 0xD1},  {0x03, 'O', 0xD5},
    {0x03, 'a', 0xE3},  {0x03, 'n', 0xF1},  {0x03, 'o', 0xF5},  {0x08, 'A', 0xC4},  {0x08, 'E', 0xCB},
    {0x08, 'I', 0xCF},  {0x08, 'O', 0xD6},  {0x08, 'U', 0xDC},  {0x08, 'Y', 0x178}, {0x08, 'a', 0xE4},
    {0x08, 'e', 0xEB},  {0x08, 'i', 0xEF},  {0x08, 'o', 0xF6},  {0x08, 'u', 0xFC},  {0x08, 'y', 0xFF},
    {0x0A, 'A', 0xC5},  {0x0A, 'a', 0xE5},  {0x27, 'C', 0xC7},  {0x27, 'c', 0xE7},  {0x0C, 'S', 0x160},
    {0x0C, 'Z', 0x17D}, {0x0C, 's', 0x161}, {0x0C, 'z', 0x17E},
};

// FilePart and FolderPart cut at the same place, so joining folder and file gives the path back:
// "C:\dir\a.txt" splits into "C:\dir\" and "a.txt", and "C:a.txt" into "C:" and "a.txt". A "/" is
// not seen as a separator, so it has to be converted beforehand.
std::string FilePart(const std::string& path) {
    size_t p = path.find_last_of("\\:");
    return p == std::string::npos ? path : path.substr(p + 1);
}
std::string FolderPart(const std::string& path) {
    size_t p = path.find_last_of("\\:");
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}
// A folder found where a file is wanted, or the reverse, counts as missing.
bool Exists(const std::string& path, bool wantFolder) {
    uint32_t a = platform::GetFileAttributes(path);
    if (a == platform::INVALID_FILE_ATTRIBUTES) return false;
    return ((a & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) == wantFolder;
}
}  // namespace

// With matched calls the depth changes while the section is held: it is raised after entering and
// lowered before leaving. An unlock at depth 0 does nothing, so a section that was not entered is
// not left.
void TArcPadLock::SetLocked(bool value) {
    if (value) {
        FSection.Enter();
        ++FDepth;
    } else if (FDepth > 0) {
        --FDepth;
        FSection.Leave();
    }
}

// The casts also accept derived classes, so EArcUserAbort reports ecArcException with code 9. The
// code stays 0 for the classes that carry none, and for an EArcException made from a message
// alone.
void ExceptionToErrorClass(const std::exception& e, int32_t& errorClass, int32_t& errorCode) {
    errorCode = 0;
    if (auto* arc = dynamic_cast<const EArcException*>(&e)) {
        errorClass = ecArcException;
        errorCode = arc->ErrorCode;
    } else if (auto* io = dynamic_cast<const framework::EInOutError*>(&e)) {
        errorClass = ecInOutError;
        errorCode = io->ErrorCode;
    } else if (dynamic_cast<const framework::EReadError*>(&e) ||
               dynamic_cast<const framework::EWriteError*>(&e)) {
        errorClass = ecFilingError;
    } else if (dynamic_cast<const framework::EFOpenError*>(&e)) {
        errorClass = ecFileOpenError;
    } else if (dynamic_cast<const framework::EFCreateError*>(&e)) {
        errorClass = ecFileCreateError;
    } else {
        errorClass = ecOtherError;
    }
}

int PathKind(const std::string& path) {
    if (path.find("\\\\") != std::string::npos || path.find(':') != std::string::npos) return 2;
    if (path.find_first_of("\\/") != std::string::npos) return 1;
    return 0;
}

// An empty path stays empty, so a name joined to it remains relative instead of landing in the
// root. "C:" is left alone too, because "C:\" would mean the root and not the drive's current
// folder.
std::string WithTrailingBackslash(const std::string& path) {
    if (path.empty() || path.back() == '\\' || path.back() == ':') return path;
    return path + "\\";
}

int PrefixBeforeBackslash(const std::string& path, int n) {
    int seen = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (path[i] == '\\' && ++seen == n) return static_cast<int>(i);
    return static_cast<int>(path.size());
}

// The folder comes out with its trailing backslash, and after a drive or share without a leading
// one. "C:\dir\a.txt" gives "C:", "dir\" and "a.txt"; a path with no drive, such as "\dir\a.txt",
// keeps the leading backslash in its folder "\dir\".
void SplitDriveFolderFile(const std::string& path, std::string& drive, std::string& folder,
                          std::string& file) {
    std::string p = ForwardToBackslashes(path);
    file = FilePart(p);
    folder = FolderPart(p);
    drive.clear();
    if (folder.find("\\\\") != std::string::npos) {
        // Server and share names: the text before the fourth backslash.
        size_t cut = static_cast<size_t>(PrefixBeforeBackslash(folder, 4));
        // For "\\srv\share\dir\" the fourth backslash is at index 11, so the drive becomes
        // "\\srv\share" and the folder "dir\".
        drive = folder.substr(0, cut);
        folder = cut < folder.size() ? folder.substr(cut + 1) : std::string();
    } else if (size_t colon = folder.find(':'); colon != std::string::npos) {
        drive = folder.substr(0, colon + 1);
        folder = folder.substr(colon + 1);
        if (!folder.empty() && folder[0] == '\\') folder.erase(0, 1);
    }
}

// One trailing backslash is dropped first, otherwise "a\b\" would add an empty third part after
// "a" and "b". An empty folder still adds one empty string.
void SplitFolderParts(const std::string& folder, framework::TStrings* list) {
    std::string f = folder;
    if (!f.empty() && f.back() == '\\') f.pop_back();
    size_t start = 0;
    for (;;) {
        size_t p = f.find('\\', start);
        list->Add(f.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
}

// Plain joining is enough because the split leaves the trailing backslash on the folder.
std::string StripDriveOfPath(const std::string& path) {
    std::string drive, folder, file;
    SplitDriveFolderFile(path, drive, folder, file);
    return folder + file;
}

// Just the references at the front go: "..\..\a\..\b" becomes "a\..\b". ContainedRelativePath is
// the routine that also drops those further in.
std::string StripLeadingParentRefs(const std::string& path) {
    std::string p = path;
    while (p.rfind("..\\", 0) == 0) p.erase(0, 3);
    return p;
}

std::string ForwardToBackslashes(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

bool IsDotsOnlyName(const std::string& name) {
    return name.find_first_not_of(". ") == std::string::npos;
}

// Rebuilds the path from the components worth keeping instead of resolving "..", so a parent
// reference disappears without cancelling the folder before it. "C:/../a//b/" loses its drive,
// splits into "", "..", "a", "", "b" and "", and comes out as "a\b".
std::string ContainedRelativePath(const std::string& path) {
    std::string p = ForwardToBackslashes(path);
    if (p.size() >= 2 && p[1] == ':') p.erase(0, 2);
    std::string result;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('\\', start);
        if (end == std::string::npos) end = p.size();
        const std::string part = p.substr(start, end - start);
        if (!IsDotsOnlyName(part)) result += (result.empty() ? "" : "\\") + part;
        start = end + 1;
    }
    return result;
}

std::string ShortPathOf(const std::string& path) {
    // This file system keeps no short names, so each component keeps its own name; what is
    // checked is that every folder and the file exist.
    std::string drive, folder, file;
    std::string p = ForwardToBackslashes(path);
    std::string dir = FolderPart(p);
    // A bare root or drive has no folder name to look up, so it is not probed. The folder is
    // tested before the file, so a missing folder is reported as such and not as a missing file.
    if (!dir.empty() && dir != "\\" && dir.back() != ':') {
        std::string probe = dir;
        // The folder is probed without its trailing backslash, except directly after a drive,
        // where "C:\" must stay whole to mean the root.
        if (probe.size() > 1 && probe.back() == '\\' && probe[probe.size() - 2] != ':') probe.pop_back();
        if (!probe.empty() && probe.back() != ':' && !Exists(probe, true))
            throw EArcException("Path not found");
    }
    if (!FilePart(p).empty() && !Exists(p, false)) throw EArcFileNotFound();
    return p;
}

std::string SpannedVolumeExtension(const std::string& name, int n) {
    char digits[3];
    // The second remainder brings negative numbers into 0 to 99 as well: -1 gives 99 and 103 gives
    // 03, so two digits always suffice.
    int v = ((n % 100) + 100) % 100;
    digits[0] = static_cast<char>('0' + v / 10);
    digits[1] = static_cast<char>('0' + v % 10);
    digits[2] = 0;
    // Searching for the separators together with the dot keeps a dot in a folder name from passing
    // as an extension: "A.B\ARCH" with 12 gives "A.B\ARCH.12".
    size_t dot = name.find_last_of(".\\:");
    if (dot != std::string::npos && name[dot] == '.') {
        std::string ext = name.substr(dot + 1);
        std::string lead = ext.empty() ? std::string() : ext.substr(0, 1);
        return name.substr(0, dot) + "." + lead + digits;
    }
    return name + "." + digits;
}

bool FolderExists(const std::string& path) {
    if (path.find_first_of("*?") != std::string::npos) return false;
    return Exists(path, true);
}

void ForceDirectoryPath(const std::string& path) {
    if (FolderExists(path)) return;
    std::string p = WithTrailingBackslash(path);
    // Skips the part that cannot be created. In "C:\a\b\" the second backslash ends "C:\a"; in
    // "\\srv\share\a\" the fifth one ends the first folder below the share.
    int n = p.find("\\\\") != std::string::npos ? 5 : 2;
    for (;; ++n) {
        int cut = PrefixBeforeBackslash(p, n);
        std::string prefix = p.substr(0, static_cast<size_t>(cut));
        // Parents come before children, and folders that already exist are passed over, so a
        // partly existing path is completed.
        if (!prefix.empty() && prefix.back() != ':' && !FolderExists(prefix) &&
            !platform::CreateDirectory(prefix))
            throw framework::EInOutError("Unable to create directory",
                                         static_cast<int>(platform::GetLastError()));
        // The added trailing backslash is the last character, so reaching it means the deepest
        // folder has been dealt with.
        if (static_cast<size_t>(cut) >= p.size() - 1) break;
    }
}

void CollectMatchingFiles(const std::string& mask, uint32_t attributes, framework::TStrings* list,
                          bool recurse) {
    const std::string folder = FolderPart(mask);
    const std::string namePart = FilePart(mask);
    const std::string upperMask = framework::UpperCase(namePart);
    platform::WIN32_FIND_DATA found;
    platform::HANDLE h = platform::FindFirstFile(mask, found, attributes);
    if (h != platform::INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) continue;
            std::string full = folder + found.cFileName;
            if (MatchesMask(framework::UpperCase(full), 1, upperMask, 1)) list->Add(full);
        } while (platform::FindNextFile(h, found));
        platform::FindClose(h);
    }
    if (!recurse) return;
    // Subfolders need a search of their own, since their names need not fit the file mask. Each
    // level has its own find data and handle, so the recursion does not disturb the search it was
    // started from.
    h = platform::FindFirstFile(folder + "*.*", found, platform::FILE_ATTRIBUTE_DIRECTORY);
    if (h == platform::INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY)) continue;
        // Following these entries would lead back to the same folder or its parent, and the
        // recursion would not end.
        if (found.cFileName == "." || found.cFileName == "..") continue;
        CollectMatchingFiles(folder + found.cFileName + "\\" + namePart, attributes, list, true);
    } while (platform::FindNextFile(h, found));
    platform::FindClose(h);
}

uint32_t ReadFileAttributes(const std::string& name) {
    return platform::GetFileAttributes(name);
}

void WriteFileAttributes(const std::string& name, uint32_t attributes) {
    platform::SetFileAttributes(name, attributes);
}

// Reads the size from the directory entry without opening the file; -1 marks a missing file, as 0
// is a valid size.
int64_t FileSizeOfPath(const std::string& name) {
    platform::WIN32_FIND_DATA found;
    platform::HANDLE h = platform::FindFirstFile(name, found);
    if (h == platform::INVALID_HANDLE_VALUE) return -1;
    platform::FindClose(h);
    // The high half is widened before the shift, because shifting a 32-bit value by 32 bits is
    // undefined. High 1 and low 5 give 4,294,967,301.
    return (int64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

std::string SearchRecShortName(const platform::WIN32_FIND_DATA& found) {
    return found.cAlternateFileName.empty() ? found.cFileName : found.cAlternateFileName;
}

char DriveLetterOfPath(const std::string& path) {
    std::string full = platform::GetFullPathName(path);
    return full.find(':') != std::string::npos && !full.empty() ? full[0] : 'A';
}

bool IsOnRemovableDrive(const std::string& path) {
    std::string root = std::string(1, DriveLetterOfPath(path)) + ":\\";
    return platform::GetDriveType(root) == platform::DRIVE_REMOVABLE;
}

int64_t FreeSpaceByClusters(const std::string& path) {
    std::string root = std::string(1, DriveLetterOfPath(path)) + ":\\";
    uint32_t spc = 0, bps = 0, freeClusters = 0, total = 0;
    if (!platform::GetDiskFreeSpace(root, &spc, &bps, &freeClusters, &total)) return -1;
    // Widening the first factor makes the whole product 64-bit: 8 sectors of 512 bytes times
    // 2,000,000 clusters is 8,192,000,000, too much for 32 bits.
    return int64_t(spc) * bps * freeClusters;
}

int64_t FreeSpaceByDiskFreeEx(const std::string& path) {
    uint64_t available = 0, total = 0, free = 0;
    if (!platform::GetDiskFreeSpaceEx(WithTrailingBackslash(FolderPart(path)), &available, &total, &free))
        return -1;
    return static_cast<int64_t>(available);
}

int64_t FreeSpaceOfRemovable(const std::string& path) {
    return FreeSpaceByClusters(path);
}

bool HasDiskFreeSpaceEx() {
    return true;
}

int32_t FreeSpaceForPath(const std::string& path) {
    if (PathKind(path) < 2) return -1;
    int64_t result;
    if (path.rfind("\\\\", 0) == 0) {
        result = HasDiskFreeSpaceEx() ? FreeSpaceByDiskFreeEx(path) : kMaxFree;
    } else {
        std::string root = path.size() > 1 && path[1] == ':' ? path.substr(0, 2)
                                                             : platform::GetCurrentDirectory().substr(0, 2);
        root += "\\";
        // The kind of drive decides how space is measured: local drives by their clusters, network
        // drives by the extended call on the path itself. Other kinds give -1.
        switch (platform::GetDriveType(root)) {
            case platform::DRIVE_REMOVABLE:
                result = FreeSpaceOfRemovable(root);
                break;
            case platform::DRIVE_FIXED:
            case platform::DRIVE_CDROM:
                result = FreeSpaceByClusters(root);
                break;
            case platform::DRIVE_REMOTE:
                result = FreeSpaceByDiskFreeEx(path);
                break;
            default:
                result = -1;
                break;
        }
    }
    // An unsigned count too large for int64_t turns negative in the cast, so a value below -1 is
    // treated as too much space, not as a failure. 8,192,000,000 is cut to 2,147,483,647, while -1
    // passes through unchanged.
    if (result < -1 || result > kMaxFree) result = kMaxFree;
    return static_cast<int32_t>(result);
}

// Compares characters exactly, so a caller that wants case ignored must convert both sides first.
// An empty text matches just an empty mask, not even "*".
bool MatchesMask(const std::string& text, int textPos, const std::string& mask, int maskPos) {
    const int textLen = static_cast<int>(text.size());
    const int maskLen = static_cast<int>(mask.size());
    if (text.empty()) return mask.empty();
    // The whole mask "*.*" also accepts names without a dot, such as "README". In a longer mask
    // the dot is literal, so "R*.*" does not match that name.
    if (maskPos == 1 && (mask == "*.*" || mask == "*")) return true;
    if (mask.empty()) return textPos > textLen;
    int i = textPos, j = maskPos;
    for (;;) {
        if (i > textLen && j > maskLen) return true;
        if (j > maskLen) return false;
        char m = mask[size_t(j - 1)];
        if (m == '*') {
            if (j == maskLen) return true;
            // Tries each length the star could cover, from nothing to the whole rest. The extra
            // step past the last character lets "A" match "A**", where the first star covers
            // nothing and the second is reached at the end of the text.
            for (int k = i; k <= textLen + 1; ++k)
                if (MatchesMask(text, k, mask, j + 1)) return true;
            return false;
        }
        // Stands after the star test, so a final star can still match an exhausted text, as in "A"
        // against "A*".
        if (i > textLen) return false;
        if (m != '?' && m != text[size_t(i - 1)]) return false;
        ++i;
        ++j;
    }
}

int32_t PercentOf(int32_t done, int32_t total) {
    if (total <= 0) return 0;
    // Large totals are divided by 256 with rounding, and the part done along with them to keep the
    // ratio: 6,400,000 of 25,600,000 becomes 25,000 of 100,000, which is 25.
    if (total > 16384000) {
        done = (done + 128) >> 8;
        total = (total + 128) >> 8;
    }
    // A part that reaches or passes the total gives 100, never more. Below that the division
    // truncates, so 999 of 1000 gives 99.
    return done < total ? static_cast<int32_t>(int64_t(done) * 100 / total) : 100;
}

// Whole days shift the epoch day and the remainder becomes the fraction of a day: 90,061 seconds
// is one day and 3,661 seconds, so the result is day 25570 at 01:01:01.
framework::TDateTime UnixSecondsToDateTime(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    return static_cast<double>(days + kUnixEpochDay) + framework::EncodeTime(static_cast<int>(rest / 3600),
                                                                             static_cast<int>(rest / 60 % 60),
                                                                             static_cast<int>(rest % 60), 0);
}

int64_t DateTimeToUnixSeconds(framework::TDateTime value) {
    int64_t days = static_cast<int64_t>(std::trunc(value));
    int64_t result = days >= kUnixEpochDay ? (days - kUnixEpochDay) * 86400 : 0;
    uint16_t h, m, s, ms;
    framework::DecodeTime(value, h, m, s, ms);
    return result + h * 3600 + m * 60 + s;
}

std::string ComposedUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        // A combining accent of U+0300..U+033F is the two bytes CC 80..CC BF; the letter before it
        // is one ASCII byte, whole.
        const auto lead = static_cast<uint8_t>(utf8[i]);
        // An accent at the very start has no letter before it, and a lead byte at the very end has
        // no second byte; both are copied as they are.
        if (lead == 0xCC && i + 1 < utf8.size() && !out.empty()) {
            const auto mark = static_cast<uint8_t>(static_cast<uint8_t>(utf8[i + 1]) - 0x80);
            const TComposition* found = nullptr;
            for (const TComposition& c : kCompositions)
                if (c.Mark == mark && c.Base == out.back()) found = &c;
            if (found != nullptr) {
                // Replaces the letter with the two UTF-8 bytes of the composed one. For "e"
                // followed by CC 81 the mark is 0x01 and the letter 0xE9, written as C3 A9.
                out.back() = static_cast<char>(0xC0 | found->Composed >> 6);
                out += static_cast<char>(0x80 | (found->Composed & 0x3F));
                // Steps over the accent's second byte; the loop itself moves past the first.
                ++i;
                continue;
            }
        }
        out += utf8[i];
    }
    return out;
}

}  // namespace codecs
