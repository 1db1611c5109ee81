/*
 * Works on FAT volumes directly through a file descriptor, without mounting them. Both public
 * functions begin with OpenBootSector, which fills a TBootGeometry from the first 512 bytes, and
 * they derive their byte offsets from it. The label writer lists the root folder's byte ranges,
 * scans them for a label and a free slot, changes the root entry first, then the boot sector
 * copies, and syncs last. A failure midway can therefore leave the new label in the root folder
 * only. The space reader walks the first FAT in pieces and counts its zero entries.
 */
#include "platform/FatLabel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/CodePage.h"
#include "platform/LittleEndian.h"
#include "platform/Process.h"

namespace platform {
namespace {

// Offsets in the boot sector.
constexpr size_t kBytesPerSector = 11;     // u16
constexpr size_t kSectorsPerCluster = 13;  // u8
constexpr size_t kReservedSectors = 14;    // u16
constexpr size_t kNumberOfFats = 16;       // u8
constexpr size_t kRootEntries = 17;        // u16, 0 on FAT32
constexpr size_t kTotalSectors16 = 19;     // u16
constexpr size_t kFatSize16 = 22;          // u16, 0 on FAT32
constexpr size_t kTotalSectors32 = 32;     // u32
constexpr size_t kFatSize32 = 36;          // u32
constexpr size_t kRootCluster = 44;        // u32
constexpr size_t kBackupBootSector = 50;   // u16
constexpr size_t kExtSignature16 = 38;     // 0x29 when the label field exists
constexpr size_t kLabel16 = 43;
constexpr size_t kExtSignature32 = 66;
constexpr size_t kLabel32 = 71;
constexpr unsigned char kExtendedBootSignature = 0x29;

constexpr size_t kDirEntrySize = 32;
constexpr unsigned char kAttrVolumeLabel = 0x08;
constexpr unsigned char kAttrLongName = 0x0F;
constexpr unsigned char kDeletedEntry = 0xE5;
// Compared after the top four bits are masked off, so the values from here up to 0x0FFFFFFF end a
// chain.
constexpr uint32_t kFat32EndOfChain = 0x0FFFFFF8;
// Padded to exactly 11 bytes, because the boot sector writes take 11 bytes from this pointer.
constexpr const char* kNoName = "NO NAME    ";

// Owns the descriptor, so that early returns close it. Pass it by reference: a copy would close
// the same descriptor twice.
struct File {
    int fd = -1;
    ~File() {
        if (fd >= 0) ::close(fd);
    }
};

uint32_t IoError(int e) {
    if (e == EROFS) return ERROR_WRITE_PROTECT;
    return ErrorFromErrno(e);
}

// Repeats pread until n bytes have arrived, since one call may return fewer. On false, errno holds
// the reason, which callers pass to IoError.
bool ReadAt(int fd, uint64_t offset, void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // End of file does not set errno, so a stale value would otherwise be reported.
            if (r == 0) errno = EIO;
            return false;
        }
        p += r;
        offset += static_cast<uint64_t>(r);
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Has the same contract as ReadAt; after a failure, the leading part of the bytes may already be
// written.
bool WriteAt(int fd, uint64_t offset, const void* buf, size_t n) {
    auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        offset += static_cast<uint64_t>(w);
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Takes an unsigned char so that bytes from 0x80 up pass the control-character test instead of
// comparing as negative numbers.
bool ValidLabelChar(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return false;
    for (char bad : std::string_view("*?.,;:/\\|+=<>[]\"", 16))
        if (c == static_cast<unsigned char>(bad)) return false;
    return true;
}

// The DOS date and time of now, local time, for a new label entry.
void DosNow(uint16_t* time, uint16_t* date) {
    // The time packs hours, minutes and two-second units: 13:45:30 gives 13 << 11 | 45 << 5 | 15 =
    // 28079.
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    *time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    // Dates count years from 1980, and a clock set earlier yields year 0. 17 May 2024 gives 44 <<
    // 9 | 5 << 5 | 17 = 22705.
    int year = tm.tm_year + 1900 - 1980;
    *date = static_cast<uint16_t>((year < 0 ? 0 : year) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

// The figures of a FAT boot sector that both the label writer and the space reader need; false
// for a sector no FAT volume has.
struct TBootGeometry {
    uint32_t BytesPerSector = 0, SectorsPerCluster = 0, Reserved = 0, Fats = 0, RootEntries = 0,
             TotalSectors = 0, FatSize = 0;
    bool Fat32 = false;
};

bool ReadBootGeometry(int fd, unsigned char (&boot)[512], TBootGeometry& g) {
    if (!ReadAt(fd, 0, boot, sizeof boot)) return false;
    g.BytesPerSector = GetUInt16(boot + kBytesPerSector);
    g.SectorsPerCluster = boot[kSectorsPerCluster];
    g.Reserved = GetUInt16(boot + kReservedSectors);
    g.Fats = boot[kNumberOfFats];
    g.RootEntries = GetUInt16(boot + kRootEntries);
    const uint32_t fatSize16 = GetUInt16(boot + kFatSize16);
    // A 16-bit count of zero means that the 32-bit field holds the size.
    g.TotalSectors = GetUInt16(boot + kTotalSectors16) ? GetUInt16(boot + kTotalSectors16)
                                                       : GetUInt32(boot + kTotalSectors32);
    const uint32_t b = g.BytesPerSector, c = g.SectorsPerCluster;
    // c & (c - 1) is zero only for powers of two: 8 & 7 is 0, but 6 & 5 is 4. Later code divides
    // by both b and c, so neither may be zero.
    const bool sane = (b == 512 || b == 1024 || b == 2048 || b == 4096) && c != 0 && (c & (c - 1)) == 0 &&
                      g.Reserved != 0 && g.Fats != 0 && g.Fats <= 4 && g.TotalSectors != 0 &&
                      boot[510] == 0x55 && boot[511] == 0xAA;
    if (!sane) return false;
    g.Fat32 = g.RootEntries == 0 && fatSize16 == 0;
    g.FatSize = g.Fat32 ? GetUInt32(boot + kFatSize32) : fatSize16;
    return g.FatSize != 0;
}

// Opens the volume image with flags (the descriptor closes with f) and reads its boot sector.
uint32_t OpenBootSector(const std::string& nativeFile, int flags, File& f, unsigned char (&boot)[512],
                        TBootGeometry& g) {
    f.fd = ::open(nativeFile.c_str(), flags | O_CLOEXEC);
    if (f.fd < 0) return IoError(errno);
    // A failed read and implausible figures give the same answer, so an image shorter than 512
    // bytes counts as no FAT volume.
    return ReadBootGeometry(f.fd, boot, g) ? ERROR_SUCCESS : ERROR_UNRECOGNIZED_VOLUME;
}

}  // namespace

uint32_t WriteFatVolumeLabel(const std::string& nativeFile, std::string_view label) {
    if (label.size() > 11) return ERROR_INVALID_NAME;
    std::string upper = AnsiUpperString(label);
    for (unsigned char c : upper)
        if (!ValidLabelChar(c)) return ERROR_INVALID_NAME;
    // A label of spaces alone counts as empty and removes the existing one.
    bool clearing = upper.find_first_not_of(' ') == std::string::npos;
    std::string padded = upper;
    padded.resize(11, ' ');

    File f;
    unsigned char boot[512];
    TBootGeometry g;
    if (const uint32_t error = OpenBootSector(nativeFile, O_RDWR, f, boot, g); error != ERROR_SUCCESS)
        return error;
    const uint32_t bytesPerSector = g.BytesPerSector, sectorsPerCluster = g.SectorsPerCluster,
                   reserved = g.Reserved, fats = g.Fats, rootEntries = g.RootEntries,
                   totalSectors = g.TotalSectors;
    const bool fat32 = g.Fat32;
    const uint32_t fatSize = g.FatSize;

    // The root folder as a list of byte ranges of the file.
    std::vector<std::pair<uint64_t, uint64_t>> rootRuns;  // offset, length
    // One operand is widened to 64 bits before each multiplication, as byte offsets can exceed 32
    // bits. With 1 reserved sector, 2 FATs of 9 sectors and 512-byte sectors, the root starts at
    // 19 * 512 = 9728.
    uint64_t fatStart = uint64_t{reserved} * bytesPerSector;
    uint64_t rootStart = fatStart + uint64_t{fats} * fatSize * bytesPerSector;
    uint64_t clusterBytes = uint64_t{sectorsPerCluster} * bytesPerSector;
    if (!fat32) {
        rootRuns.emplace_back(rootStart, uint64_t{rootEntries} * kDirEntrySize);
    } else {
        uint64_t dataStart = rootStart;
        // The comparison keeps the unsigned subtraction from wrapping when the FATs alone fill the
        // stated size.
        uint64_t clusters = totalSectors > dataStart / bytesPerSector
                                ? (totalSectors - dataStart / bytesPerSector) / sectorsPerCluster
                                : 0;
        uint32_t cluster = GetUInt32(boot + kRootCluster) & 0x0FFFFFFF;
        // A chain can be no longer than the volume has clusters; a longer one loops.
        for (uint64_t steps = 0; cluster >= 2 && cluster < kFat32EndOfChain; ++steps) {
            // Cluster numbers start at 2, so cluster - 2 is the index into the data area; the
            // bound keeps a damaged chain from pointing outside the volume.
            if (steps > clusters || cluster - 2 >= clusters) return ERROR_UNRECOGNIZED_VOLUME;
            rootRuns.emplace_back(dataStart + (cluster - 2) * clusterBytes, clusterBytes);
            unsigned char next[4];
            if (!ReadAt(f.fd, fatStart + uint64_t{cluster} * 4, next, 4)) return IoError(errno);
            cluster = GetUInt32(next) & 0x0FFFFFFF;
        }
        // Reached when the boot sector's root cluster is 0, 1 or an end mark.
        if (rootRuns.empty()) return ERROR_UNRECOGNIZED_VOLUME;
    }

    // Find the label entry and the first free entry.
    std::optional<uint64_t> labelAt, freeAt;
    bool ended = false;
    std::vector<unsigned char> buf;
    for (auto [offset, length] : rootRuns) {
        buf.resize(length);
        if (!ReadAt(f.fd, offset, buf.data(), length)) return IoError(errno);
        for (size_t i = 0; i + kDirEntrySize <= length && !ended; i += kDirEntrySize) {
            unsigned char first = buf[i], attr = buf[i + 11];
            // The first byte is tested before the attribute, because a deleted label keeps its
            // attribute and would otherwise pass for a live one. A zero byte ends the whole
            // folder, later ranges included.
            if (first == 0x00) {
                if (!freeAt) freeAt = offset + i;
                ended = true;
            } else if (first == kDeletedEntry) {
                if (!freeAt) freeAt = offset + i;
            } else if (attr != kAttrLongName && (attr & kAttrVolumeLabel) && !labelAt) {
                // Long-name entries have attribute 0x0F, which contains the label bit, hence their
                // exclusion above. The first label found wins.
                labelAt = offset + i;
            }
        }
        if (ended) break;
    }

    if (clearing) {
        if (labelAt) {
            unsigned char deleted = kDeletedEntry;
            // Only the first byte of the entry changes.
            if (!WriteAt(f.fd, *labelAt, &deleted, 1)) return IoError(errno);
        }
    } else if (labelAt) {
        // Replaces the name bytes alone; the entry's attribute and times stay as they were.
        if (!WriteAt(f.fd, *labelAt, padded.data(), 11)) return IoError(errno);
    } else {
        // The root folder is never extended, and nothing has been written yet at this point.
        if (!freeAt) return ERROR_DISK_FULL;
        unsigned char entry[kDirEntrySize] = {};
        for (size_t i = 0; i < 11; ++i) entry[i] = static_cast<unsigned char>(padded[i]);
        entry[11] = kAttrVolumeLabel;
        uint16_t time, date;
        DosNow(&time, &date);
        PutUInt16(entry + 22, time);
        PutUInt16(entry + 24, date);
        if (!WriteAt(f.fd, *freeAt, entry, sizeof entry)) return IoError(errno);
    }

    // The boot sector's copy, and on FAT32 the backup boot sector's.
    const char* bootLabel = clearing ? kNoName : padded.c_str();
    size_t sigAt = fat32 ? kExtSignature32 : kExtSignature16;
    size_t labelField = fat32 ? kLabel32 : kLabel16;
    // Without the signature, the label field does not exist and its bytes may belong to something
    // else, so they are left alone.
    if (boot[sigAt] == kExtendedBootSignature) {
        if (!WriteAt(f.fd, labelField, bootLabel, 11)) return IoError(errno);
        uint32_t backup = fat32 ? GetUInt16(boot + kBackupBootSector) : 0;
        // 0 and 0xFFFF mean no backup, and a backup must lie in the reserved sectors. Sector 6
        // with 512-byte sectors puts its label at 3072 + 71 = 3143.
        if (backup != 0 && backup != 0xFFFF && backup < reserved) {
            unsigned char sig;
            uint64_t base = uint64_t{backup} * bytesPerSector;
            // A backup that cannot be read or lacks the signature is skipped without an error;
            // only a failed write is reported.
            if (ReadAt(f.fd, base + sigAt, &sig, 1) && sig == kExtendedBootSignature &&
                !WriteAt(f.fd, base + labelField, bootLabel, 11))
                return IoError(errno);
        }
    }
    // EINVAL means that the descriptor does not support syncing, which is not treated as a failed
    // write.
    if (::fsync(f.fd) != 0 && errno != EINVAL) return IoError(errno);
    return ERROR_SUCCESS;
}

uint32_t ReadFatSpace(const std::string& nativeFile, TFatSpace* space) {
    File f;
    unsigned char boot[512];
    TBootGeometry g;
    if (const uint32_t error = OpenBootSector(nativeFile, O_RDONLY, f, boot, g); error != ERROR_SUCCESS)
        return error;
    const uint64_t bytesPerSector = g.BytesPerSector;
    // Rounds up to whole sectors: 512 entries take 16384 bytes, or 32 sectors of 512. With no root
    // entries, the result is 0.
    uint64_t rootSectors = (uint64_t{g.RootEntries} * kDirEntrySize + bytesPerSector - 1) / bytesPerSector;
    uint64_t firstData = g.Reserved + uint64_t{g.Fats} * g.FatSize + rootSectors;
    if (firstData >= g.TotalSectors) return ERROR_UNRECOGNIZED_VOLUME;
    uint64_t clusters = (g.TotalSectors - firstData) / g.SectorsPerCluster;
    // The kind of FAT follows from the cluster count alone, as every FAT driver decides it.
    unsigned entryBits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    uint64_t fatBytes = uint64_t{g.FatSize} * bytesPerSector;
    // Entries 0 and 1 stand for no cluster, hence the + 2. Comparing in bits keeps 12-bit entries
    // exact: 2847 clusters need 2849 * 12 = 34188 bits, and 9 sectors of 512 bytes hold 36864.
    if ((clusters + 2) * entryBits > fatBytes * 8) return ERROR_UNRECOGNIZED_VOLUME;

    // The first FAT, read in pieces so that a large volume needs no large buffer; the pieces are
    // whole multiples of 3 bytes so that no 12-bit entry straddles two of them.
    uint64_t freeClusters = 0;
    const uint64_t fatStart = uint64_t{g.Reserved} * bytesPerSector;
    // Rounds up to take in a final half byte: 34188 bits become 4274 bytes.
    const uint64_t usedBytes = ((clusters + 2) * entryBits + 7) / 8;
    constexpr uint64_t kPiece = 3 * 4 * 16384;
    std::vector<unsigned char> piece;
    for (uint64_t at = 0; at < usedBytes; at += kPiece) {
        const uint64_t n = std::min<uint64_t>(kPiece, usedBytes - at);
        piece.resize(n);
        if (!ReadAt(f.fd, fatStart + at, piece.data(), n)) return IoError(errno);
        // Exact, because at is a multiple of kPiece, which the 12, 16 and 32-bit entry sizes all
        // divide evenly.
        const uint64_t firstEntry = at * 8 / entryBits;
        // The cluster bound drops padding after the last entry.
        const uint64_t endEntry = std::min<uint64_t>(clusters + 2, (at + n) * 8 / entryBits);
        for (uint64_t e = std::max<uint64_t>(firstEntry, 2); e < endEntry; ++e) {
            const uint64_t offset = e * entryBits / 8 - at;
            uint32_t value;
            if (entryBits == 32) {
                // The top four bits are not part of the entry, so a free cluster may have them
                // set.
                value = GetUInt32(piece.data() + offset) & 0x0FFFFFFF;
            } else if (entryBits == 16) {
                value = GetUInt16(piece.data() + offset);
            } else {
                // Two 12-bit entries share three bytes. Entry 3 starts at bit 36, in the middle of
                // byte 4, so its value is the upper 12 bits of bytes 4 and 5; an even entry takes
                // the lower 12.
                uint32_t pair = piece[offset] | uint32_t{piece[offset + 1]} << 8;
                value = e % 2 ? pair >> 4 : pair & 0x0FFF;
            }
            if (value == 0) ++freeClusters;
        }
    }
    const uint64_t clusterBytes = uint64_t{g.SectorsPerCluster} * bytesPerSector;
    // The result is filled in only here, so an error leaves the caller's structure untouched.
    space->ClusterBytes = clusterBytes;
    space->TotalBytes = clusters * clusterBytes;
    space->FreeBytes = freeClusters * clusterBytes;
    return ERROR_SUCCESS;
}

}  // namespace platform
