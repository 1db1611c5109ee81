/*
 * Answers Windows-style questions about drives, such as label, serial number, file system, type,
 * free space and network source, from what Linux offers: the mount table, udev records, libblkid
 * and statvfs. A root path is first turned into a TDriveRecord from the drive map; ReadFacts,
 * ReadSpace or the mount lookup then gathers what is known, and attributes on the record take the
 * place of measured values. The public calls convert the result to Windows figures and codes, and
 * the volume and space queries write their outputs once the gathering has succeeded. The shared
 * state is gSources, which says where the device facts are looked up and is copied out under a
 * mutex.
 */
#include "platform/Volume.h"

#include <blkid/blkid.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/CodePage.h"
#include "platform/FatLabel.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace platform {
namespace {

constexpr uint32_t kBytesPerSector = 512;
// Counted in bytes after conversion to the ANSI code page; LabelText cuts longer labels to this.
constexpr uint32_t kMaxLabel = 11;
constexpr uint32_t kMaxFileSystemName = 8;
// Reported for each volume, whatever its file system.
constexpr uint32_t kMaxComponentLength = 255;

// The drive a root path names, with its folder present; false with the last error set.
bool DriveOfRoot(std::string_view rootPath, TDriveRecord* drive) {
    char letter;
    if (rootPath.empty()) {
        // An empty root means the drive of the current directory.
        std::string current = GetCurrentDirectory();
        if (current.empty()) return FailWith(ERROR_INVALID_DRIVE);
        letter = current[0];
    } else {
        letter = rootPath[0];
        // Accepts "C:", "C:\" and "C:/" and nothing longer: "C:\dir" is a path, not a root, and
        // fails with ERROR_INVALID_NAME.
        bool shapeOk = rootPath.size() >= 2 && rootPath[1] == ':' &&
                       (rootPath.size() == 2 || rootPath.substr(2) == "\\" || rootPath.substr(2) == "/");
        if (!shapeOk) return FailWith(ERROR_INVALID_NAME);
    }
    // Capital letters lie 32 below the small ones in ASCII, so 'c' (99) becomes 'C' (67).
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    if (letter < 'A' || letter > 'Z') return FailWith(ERROR_INVALID_DRIVE);
    auto found = FindDrive(letter);
    if (!found) return FailWith(ERROR_INVALID_DRIVE);
    struct stat st {};
    // A mapped drive whose folder is missing counts as a drive with no disk in it, which is a
    // different error from a letter that is not mapped.
    if (::stat(found->Root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FailWith(ERROR_NOT_READY);
    *drive = *found;
    return true;
}

// ---- the mount that holds a folder ---------------------------------------------------------

struct MountEntry {
    std::string mountPoint;
    std::string fsType;
    std::string source;
};

// The kernel writes a space in a mount path as "\040", which gives 0*64 + 4*8 + 0 = 32. The first
// digit may be at most 3 so that the value fits in a byte; a backslash that starts no such
// sequence is copied as it is.
std::string UnescapeOctal(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Compares whole path components: "/mnt/a" holds "/mnt/a/b" but not "/mnt/ab", because the
// character after the prefix must be a slash. The root is handled first, as its own slash is
// already part of the prefix and the test below would fail for "/home".
bool Holds(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") return true;
    return path == mountPoint ||
           (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
            path[mountPoint.size()] == '/');
}

// The mount in mountinfo text that holds an absolute path (the deepest, the last of equals).
std::optional<MountEntry> MountInText(std::string_view text, const std::string& path) {
    std::istringstream f{std::string(text)};
    std::string line;
    std::optional<MountEntry> best;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string id, parent, devNumbers, root, mountPoint;
        // A line with fewer than five fields names no mount point and is passed over.
        if (!(in >> id >> parent >> devNumbers >> root >> mountPoint)) continue;
        std::string word;
        // The number of optional fields varies, so the loop reads up to the lone "-" that ends
        // them. In "36 35 98:0 / /mnt rw shared:1 - ext4 /dev/sda1 rw" it skips "rw" and
        // "shared:1", leaving the type and source next.
        while (in >> word && word != "-") {
        }
        MountEntry e;
        in >> e.fsType >> e.source;
        // Unescaped before the comparison, since the path to match holds plain characters.
        e.mountPoint = UnescapeOctal(mountPoint);
        e.source = UnescapeOctal(e.source);
        // Later mounts on the same point hide earlier ones, so ">=" keeps the last.
        if (Holds(e.mountPoint, path) && (!best || e.mountPoint.size() >= best->mountPoint.size())) best = e;
    }
    return best;
}

// Guards gSources; hold it for both reading and replacing.
std::mutex gSourcesMutex;
// Empty until SetDeviceSources is given a value; Sources then falls back to a default-made
// TDeviceSources.
std::optional<TDeviceSources> gSources;

// Returns a copy, so the lock is released before any file or device is read.
TDeviceSources Sources() {
    std::lock_guard lock(gSourcesMutex);
    return gSources ? *gSources : TDeviceSources{};
}

std::optional<MountEntry> MountOf(const std::string& folder) {
    char real[PATH_MAX];
    // The mount table lists resolved paths, so links in the folder must be followed first or the
    // wrong mount could match. A folder that cannot be resolved is looked up as written.
    std::string path = ::realpath(folder.c_str(), real) ? real : folder;
    std::ifstream f(Sources().MountInfo);
    std::stringstream all;
    all << f.rdbuf();
    // An unreadable mount table gives empty text, and so no mount.
    return MountInText(all.str(), path);
}

// Matches the whole type name, case included. It decides whether a mount source is given out as a
// remote name; GetDriveType has a separate list, so a new network type has to be considered in
// both places.
bool IsNetworkFileSystem(std::string_view type) {
    static constexpr std::string_view kNetwork[] = {"nfs", "nfs4", "cifs", "smb3",      "smbfs",     "ncpfs",
                                                    "9p",  "afs",  "ceph", "glusterfs", "fuse.sshfs"};
    for (std::string_view t : kNetwork)
        if (type == t) return true;
    return false;
}

// ---- superblocks ---------------------------------------------------------------------------

struct Probed {
    // An empty string means the source did not give that value.
    std::string type, version, label, uuid;
};

// Reads the superblock of an image file or a device; nothing when none is recognised or the
// file cannot be read.
std::optional<Probed> Probe(const std::string& file) {
    blkid_probe pr = blkid_new_probe_from_filename(file.c_str());
    if (!pr) return std::nullopt;
    blkid_probe_enable_superblocks(pr, 1);
    // The lookups below find just the values asked for here, so a new get call needs its flag as
    // well.
    blkid_probe_set_superblocks_flags(
        pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
    std::optional<Probed> out;
    // Anything but 0 leaves the result empty: no known signature, several conflicting ones, or a
    // read error.
    if (blkid_do_safeprobe(pr) == 0) {
        Probed p;
        // A value that is missing leaves its field empty. The length may count a closing NUL, so
        // strnlen stops at the first one.
        auto get = [&](const char* name, std::string* to) {
            const char* data = nullptr;
            size_t len = 0;
            if (blkid_probe_lookup_value(pr, name, &data, &len) == 0 && data)
                *to = std::string(data, strnlen(data, len));
        };
        get("TYPE", &p.type);
        get("VERSION", &p.version);
        get("LABEL", &p.label);
        get("UUID", &p.uuid);
        out = p;
    }
    // Reached whether or not the probe succeeded; the values were copied into strings, so they
    // outlive it.
    blkid_free_probe(pr);
    return out;
}

// ---- the device database ----------------------------------------------------------------------

// udev writes unsafe bytes of a name as "\xNN" (a link's name, ID_FS_LABEL_ENC).
std::string UnescapeHex(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // "My\x20Disk" becomes "My Disk". Both digits must be hexadecimal, otherwise the backslash
        // is kept as an ordinary character.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::strtoul(s.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The udev record of a block device: "E:KEY=value" lines.
std::optional<Probed> FromUdev(const std::string& folder, const struct stat& device) {
    // The record's file is named by device number, as in "b8:1", which comes from st_rdev, the
    // number of the device itself; st_dev would be that of the file system holding the node.
    if (!S_ISBLK(device.st_mode)) return std::nullopt;
    std::ifstream f(folder + "/b" + std::to_string(major(device.st_rdev)) + ":" +
                    std::to_string(minor(device.st_rdev)));
    if (!f) return std::nullopt;
    Probed p;
    std::string labelEnc;
    for (std::string line; std::getline(f, line);) {
        if (!line.starts_with("E:ID_FS_")) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The prefix "E:ID_FS_" is 8 characters long: in "E:ID_FS_TYPE=vfat" the "=" is at 12, so
        // the key is the 4 characters "TYPE". The value starts after the first "=", so later ones
        // stay in it.
        std::string key = line.substr(8, eq - 8), value = line.substr(eq + 1);
        if (key == "TYPE")
            p.type = value;
        else if (key == "VERSION")
            p.version = value;
        else if (key == "LABEL")
            p.label = value;
        else if (key == "LABEL_ENC")
            labelEnc = UnescapeHex(value);
        else if (key == "UUID")
            p.uuid = value;
    }
    // Without a type the record does not count, and DeviceFacts goes on to its next source.
    if (p.type.empty()) return std::nullopt;
    // Decided after the loop so that the encoded label wins in whichever order the lines came. It
    // keeps bytes that udev replaces in the plain one.
    if (!labelEnc.empty()) p.label = labelEnc;
    return p;
}

// The first link of a by-label or by-uuid folder that leads to the device, by its name.
std::optional<std::string> LinkTo(const std::string& folder, const std::string& device,
                                  const struct stat& st) {
    // With the error code form a missing folder ends the loop at once instead of throwing.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat target {};
        // stat follows the link to its target; a dangling link is skipped.
        if (::stat(it->path().c_str(), &target) != 0) continue;
        // Block devices are compared by device number, so two nodes for the same disk match under
        // different names. Other files must be the same inode on the same file system.
        bool same = S_ISBLK(st.st_mode) ? S_ISBLK(target.st_mode) && target.st_rdev == st.st_rdev
                                        : target.st_dev == st.st_dev && target.st_ino == st.st_ino;
        if (same) return UnescapeHex(it->path().filename().string());
    }
    (void)device;
    return std::nullopt;
}

// Links tell the label and id but not the type, which is left empty here for DeviceFacts to fill
// from the mount. One of the two links is enough.
std::optional<Probed> FromLinks(const std::string& folder, const std::string& device, const struct stat& st) {
    auto label = LinkTo(folder + "/by-label", device, st);
    auto uuid = LinkTo(folder + "/by-uuid", device, st);
    if (!label && !uuid) return std::nullopt;
    Probed p;
    p.label = label.value_or("");
    p.uuid = uuid.value_or("");
    return p;
}

// libblkid's cache, as it stands: the device is not read to check it.
std::optional<Probed> FromBlkidCache(const std::string& cacheFile, const std::string& device) {
    blkid_cache cache = nullptr;
    // A null name makes libblkid use its own default cache file.
    if (blkid_get_cache(&cache, cacheFile.empty() ? nullptr : cacheFile.c_str()) != 0 || !cache)
        return std::nullopt;
    std::optional<Probed> out;
    // BLKID_DEV_FIND looks for an existing entry and neither creates nor verifies one.
    if (blkid_dev dev = blkid_get_dev(cache, device.c_str(), BLKID_DEV_FIND)) {
        Probed p;
        blkid_tag_iterate iter = blkid_tag_iterate_begin(dev);
        const char* type = nullptr;
        const char* value = nullptr;
        // A tag of "msdos" under SEC_TYPE marks the older FAT kinds, so it is noted as a version
        // that FileSystemName shows as "FAT", not "FAT32".
        while (iter && blkid_tag_next(iter, &type, &value) == 0) {
            std::string_view t = type ? type : "";
            if (t == "TYPE")
                p.type = value;
            else if (t == "LABEL")
                p.label = value;
            else if (t == "UUID")
                p.uuid = value;
            else if (t == "SEC_TYPE" && std::string_view(value) == "msdos")
                p.version = "FAT16";
        }
        if (iter) blkid_tag_iterate_end(iter);
        // An entry without a type is treated as unknown, so that DeviceFacts can still try the
        // superblock.
        if (!p.type.empty()) out = p;
    }
    // Ends the life of the device entry and its tag strings; the values needed were copied into p
    // before.
    blkid_put_cache(cache);
    return out;
}

// A MayProbe callback, when set, decides alone and the file permissions are not looked at.
bool MayReadDevice(const TDeviceSources& sources, const std::string& device) {
    if (sources.MayProbe) return sources.MayProbe(device);
    return ::access(device.c_str(), R_OK) == 0;
}

// What is known of the device behind a mount, from the device database when it knows the device,
// else from the device's superblock when the user may read it.
std::optional<Probed> DeviceFacts(const std::string& device, const std::string& mountType) {
    const TDeviceSources sources = Sources();
    struct stat st {};
    // A source that is no existing path has no facts, and the caller falls back to the mount's own
    // data.
    if (::stat(device.c_str(), &st) != 0) return std::nullopt;
    // Each source is asked only when those before it gave nothing, and the results are not merged:
    // a udev record without a label is not completed from the links. Opening the device itself
    // comes last because ordinary users often may not read it.
    std::optional<Probed> p = FromUdev(sources.UdevData, st);
    if (!p) p = FromLinks(sources.DiskLinks, device, st);
    if (!p && S_ISBLK(st.st_mode)) p = FromBlkidCache(sources.BlkidCache, device);
    if (!p && MayReadDevice(sources, device)) p = Probe(device);
    if (p && p->type.empty()) p->type = mountType;
    return p;
}

std::string UpperAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Any FAT version other than FAT32, an empty one included, is called "FAT". Types without a
// Windows name are put in capitals and cut to 8 characters: "ext4" gives "EXT4" and "fuse.sshfs"
// gives "FUSE.SSH".
std::string FileSystemName(const std::string& type, const std::string& version) {
    std::string name;
    if (type == "vfat" || type == "msdos")
        name = UpperAscii(version) == "FAT32" ? "FAT32" : "FAT";
    else if (type == "exfat")
        name = "exFAT";
    else
        name = UpperAscii(type);
    if (name.size() > kMaxFileSystemName) name.resize(kMaxFileSystemName);
    return name;
}

// The product wraps modulo 2^32, which the hash relies on, so h must stay an unsigned 32-bit
// value. The same text gives the same serial in each run.
uint32_t Fnv1a(std::string_view s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// The 32-bit serial number of a file system's id: FAT and exFAT ids are the serial ("1A2B-3C4D"),
// an NTFS id is 64 bits of which the low 32 are shown, a UUID gives its first 32 bits, and any
// other id (an ISO 9660 date) a hash of its text.
uint32_t SerialFromUuid(const std::string& uuid) {
    // The digits without their dashes; their count alone, not the file system's type, chooses the
    // rule below.
    std::string hex;
    bool onlyHex = true;
    for (char c : uuid) {
        if (c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) onlyHex = false;
        hex += c;
    }
    if (uuid.empty()) return 0;
    // "1A2B-3C4D" becomes 0x1A2B3C4D. At most 8 digits always fit in 32 bits.
    if (onlyHex && hex.size() <= 8) return static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    // Of 16 digits the last 8 are kept: "0123456789ABCDEF" gives 0x89ABCDEF.
    if (onlyHex && hex.size() == 16)
        return static_cast<uint32_t>(std::strtoul(hex.substr(8).c_str(), nullptr, 16));
    if (onlyHex && hex.size() == 32)
        return static_cast<uint32_t>(std::strtoul(hex.substr(0, 8).c_str(), nullptr, 16));
    // Hashes the text with its dashes. This takes ids with a character that is not hexadecimal as
    // well as those of some other length.
    return Fnv1a(uuid);
}

// Checks the form of each sequence, a lead byte followed by the right number of continuation
// bytes, and not which character it encodes. Empty text is valid.
bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // The number of continuation bytes the lead byte calls for; 4 marks a byte that cannot
        // start a sequence.
        size_t n = c < 0x80             ? 0
                   : (c & 0xE0) == 0xC0 ? 1
                   : (c & 0xF0) == 0xE0 ? 2
                   : (c & 0xF8) == 0xF0 ? 3
                                        : 4;
        // Also refuses a sequence cut off by the end of the text. A final byte 0xE9 calls for 2
        // more while 1 byte is left in all, so the loop below never reads past the end.
        if (n == 4 || n >= s.size() - i) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

// Labels come as the file system holds them: UTF-8 on most, raw bytes on FAT.
std::string LabelText(const std::string& raw) {
    // Bytes that are not UTF-8 are taken to be in the code page already and pass unconverted.
    std::string label = ValidUtf8(raw) ? Utf8ToAnsi(raw) : raw;
    while (!label.empty() && label.back() == ' ') label.pop_back();
    if (label.size() > kMaxLabel) label.resize(kMaxLabel);
    return label;
}

// What ReadFacts gathers for one drive. The fat flag follows the type found on the disk, not the
// "fs" attribute, which changes the displayed name alone.
struct VolumeFacts {
    std::string label;
    uint32_t serial = 0;
    std::string fileSystem;
    bool fat = false;
    std::string writableFile;  // image or device whose label may be written; empty when none
};

// Takes "1A2B-3C4D" or "1A2B3C4D". More than 8 digits would not fit in 32 bits and are refused; on
// failure *value is left untouched.
bool ParseHex32(const std::string& text, uint32_t* value) {
    std::string hex;
    for (char c : text)
        if (c != '-') hex += c;
    if (hex.empty() || hex.size() > 8) return false;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *value = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    return true;
}

// An "image" attribute takes the place of the mounted disk; otherwise the facts come from the
// device behind the drive's folder. Attributes are applied last, so they win over both.
bool ReadFacts(const TDriveRecord& drive, VolumeFacts* facts) {
    std::string image = drive.Attribute("image");
    std::optional<Probed> probed;
    std::string probedFile;
    std::optional<MountEntry> mount;
    if (!image.empty()) {
        probed = Probe(image);
        if (!probed) {
            struct stat st {};
            // Tells a missing image, which is like an empty drive, from one that is there but
            // cannot be recognised.
            return FailWith(::stat(image.c_str(), &st) == 0 ? ERROR_UNRECOGNIZED_VOLUME : ERROR_NOT_READY);
        }
        probedFile = image;
    } else {
        mount = MountOf(drive.Root);
        // Only a source that is a path can be a device; "tmpfs" or "server:/share" has no
        // superblock to look at.
        if (mount && mount->source.starts_with("/")) {
            probed = DeviceFacts(mount->source, mount->fsType);
            if (probed) probedFile = mount->source;
        }
    }
    if (probed) {
        facts->label = LabelText(probed->label);
        facts->serial = SerialFromUuid(probed->uuid);
        facts->fileSystem = FileSystemName(probed->type, probed->version);
        facts->fat = probed->type == "vfat" || probed->type == "msdos";
    } else {
        // Nothing is known of a device, so the serial comes from the file system id with its two
        // halves combined: 0x0000000100000002 gives 1 ^ 2 = 3. If statvfs fails the serial stays
        // 0.
        struct statvfs vfs {};
        if (::statvfs(drive.Root.c_str(), &vfs) == 0) {
            uint64_t id = vfs.f_fsid;
            facts->serial = static_cast<uint32_t>(id ^ (id >> 32));
        }
        facts->fileSystem = FileSystemName(mount ? mount->fsType : std::string(), "");
    }
    // Needs both the attribute and a FAT type that was really found, so naming the drive "FAT"
    // through "fs" does not make its label writable.
    if (drive.HasAttribute("writable") && facts->fat) facts->writableFile = probedFile;
    if (drive.HasAttribute("label")) facts->label = LabelText(drive.Attribute("label"));
    if (drive.HasAttribute("serial")) {
        uint32_t v;
        // A serial that does not parse leaves the one already found.
        if (ParseHex32(drive.Attribute("serial"), &v)) facts->serial = v;
    }
    if (drive.HasAttribute("fs")) {
        // Taken in the letter case it was given, unlike names derived from a type, but held to the
        // same length.
        facts->fileSystem = drive.Attribute("fs");
        if (facts->fileSystem.size() > kMaxFileSystemName) facts->fileSystem.resize(kMaxFileSystemName);
    }
    return true;
}

// Whole-device name of a block device node ("sdb" for /dev/sdb1), for /sys/block.
std::string BlockDeviceName(const std::string& node) {
    // Empty for anything that is not a block device, such as a network share's source.
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    char link[PATH_MAX];
    std::string sys =
        "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    // The entry is a link into the device tree: "8:17" may lead to ".../block/sdb/sdb1". Its
    // resolved path is needed, as the parent folder then names the whole disk.
    if (!::realpath(sys.c_str(), link)) return {};
    std::string path = link;
    // A partition's folder lies inside its disk's folder and has a "partition" file.
    if (::access((path + "/partition").c_str(), F_OK) == 0) path = path.substr(0, path.rfind('/'));
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

// Any output pointer may be null. None is written until both the drive and its facts were found,
// so a failed call leaves the caller's values alone.
bool GetVolumeInformation(std::string_view rootPath, std::string* volumeName, uint32_t* serialNumber,
                          uint32_t* maximumComponentLength, uint32_t* fileSystemFlags,
                          std::string* fileSystemName) {
    TDriveRecord drive;
    if (!DriveOfRoot(rootPath, &drive)) return false;
    VolumeFacts facts;
    if (!ReadFacts(drive, &facts)) return false;
    if (volumeName) *volumeName = facts.label;
    if (serialNumber) *serialNumber = facts.serial;
    if (maximumComponentLength) *maximumComponentLength = kMaxComponentLength;
    if (fileSystemFlags) {
        *fileSystemFlags = facts.fat ? FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK
                                     : FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES;
        // A drive mapped as case-blind searches as a FAT disk does.
        std::string caseRule = drive.Attribute("case");
        // Lowered first, so that "Blind" and "BLIND" count too.
        for (char& c : caseRule) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (caseRule == "blind") *fileSystemFlags &= ~FILE_CASE_SENSITIVE_SEARCH;
    }
    if (fileSystemName) *fileSystemName = facts.fileSystem;
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Rewrites the label inside the image or device file, for FAT only. The "writable" attribute is
// checked before the facts are read, so a drive without it is refused with no probing.
bool SetVolumeLabel(std::string_view rootPath, std::string_view volumeName) {
    TDriveRecord drive;
    if (!DriveOfRoot(rootPath, &drive)) return false;
    if (!drive.HasAttribute("writable")) return FailWith(ERROR_NOT_SUPPORTED);
    VolumeFacts facts;
    if (!ReadFacts(drive, &facts)) return false;
    if (facts.writableFile.empty()) return FailWith(ERROR_NOT_SUPPORTED);
    // Returns an error code, with 0 for success, which is passed on as the last error.
    uint32_t rc = WriteFatVolumeLabel(facts.writableFile, volumeName);
    if (rc) return FailWith(rc);
    SetLastError(ERROR_SUCCESS);
    return true;
}

namespace {

// The byte figures of the volume that holds a native folder: cluster, total, free to the caller
// and free. A drive of the map may give "size=", "cluster=" and "free=" (bytes) in place of the
// file system's; with a size and no free figure, the free bytes are the size less the files under
// the drive's folder, each rounded up to whole clusters, so that such a disk fills as files land.
struct SpaceFigures {
    // avail is what the caller may use and free also counts blocks kept for the administrator;
    // they differ only when the figures come from statvfs. A unit of 0 means the cluster size is
    // not known.
    uint64_t unit = 0, total = 0, avail = 0, free = 0;
};

bool ParseBytes(const std::string& text, uint64_t* value) {
    // The largest 19-digit number is below 2^64, so the conversion cannot overflow; 20 digits
    // could.
    if (text.empty() || text.size() > 19) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// The cluster must not be 0, as it is divided by. Folders take no space here, and an error while
// walking ends the count with the sum so far.
uint64_t ClusterRoundedBytes(const std::string& folder, uint64_t cluster) {
    uint64_t sum = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator
             it(folder, std::filesystem::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        // is_regular_file follows links, so links need their own test; otherwise a linked file
        // would be counted as if it lay on this drive.
        if (!it->is_regular_file(sizeError) || it->is_symlink(sizeError)) continue;
        uint64_t size = it->file_size(sizeError);
        if (sizeError) continue;
        // With clusters of 4096 a file of 1 byte takes 4096, one of 4097 takes 8192, and an empty
        // one takes nothing.
        sum += (size + cluster - 1) / cluster * cluster;
    }
    return sum;
}

// Measures first, then lays the drive's attributes over the result. The drive may be null, in
// which case the host's figures stand as they are.
bool ReadSpace(const std::string& native, const TDriveRecord* drive, SpaceFigures* figures) {
    uint64_t size = 0, cluster = 0, free = 0;
    bool haveSize = drive && ParseBytes(drive->Attribute("size"), &size);
    // A cluster of 0 is treated as not given, which keeps it out of the divisions.
    bool haveCluster = drive && ParseBytes(drive->Attribute("cluster"), &cluster) && cluster > 0;
    bool haveFree = drive && ParseBytes(drive->Attribute("free"), &free);
    const std::string image = drive ? drive->Attribute("image") : std::string();
    // With all three figures given nothing is measured, so neither the image nor the folder is
    // opened.
    if (haveSize && haveCluster && haveFree) {
    } else if (!image.empty()) {
        // The volume behind the drive is the image: its own figures, not those of the host's disk.
        TFatSpace fat;
        uint32_t rc = ReadFatSpace(image, &fat);
        if (rc == ERROR_SUCCESS) {
            figures->unit = fat.ClusterBytes;
            figures->total = fat.TotalBytes;
            figures->avail = figures->free = fat.FreeBytes;
        } else {
            // Another file system (an optical disc's image): as large as the file, and full.
            struct stat st {};
            if (::stat(image.c_str(), &st) != 0) return FailWith(ERROR_NOT_READY);
            figures->unit = kBytesPerSector;
            // Rounded down to whole sectors: a file of 1000 bytes counts as 512.
            figures->total = static_cast<uint64_t>(st.st_size) / kBytesPerSector * kBytesPerSector;
            figures->avail = figures->free = 0;
        }
    } else {
        struct statvfs vfs {};
        if (::statvfs(native.c_str(), &vfs) != 0) return FailWithErrno(errno);
        // statvfs counts its blocks in f_frsize units; f_bsize stands in where that is 0.
        figures->unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        // Widened to 64 bits before multiplying, so that a large disk does not wrap.
        figures->total = uint64_t{vfs.f_blocks} * figures->unit;
        figures->avail = uint64_t{vfs.f_bavail} * figures->unit;
        figures->free = uint64_t{vfs.f_bfree} * figures->unit;
    }
    // Changes the unit alone. The totals above are already in bytes and need no rescaling.
    if (haveCluster) figures->unit = cluster;
    if (haveSize) {
        figures->total = size;
        if (!haveFree) {
            // With a size of 1000000 and clusters of 4096, one file of 5000 bytes uses 8192 and
            // leaves 991808 free. haveSize implies that drive is not null.
            uint64_t used = ClusterRoundedBytes(drive->Root, figures->unit ? figures->unit : kBytesPerSector);
            // Files may add up to more than the stated size; the disk is then full, where a plain
            // subtraction would wrap to a huge number.
            figures->avail = figures->free = used < size ? size - used : 0;
        }
    }
    if (haveFree) figures->avail = figures->free = free;
    return true;
}

}  // namespace

bool GetDiskFreeSpaceEx(std::string_view folderPath, uint64_t* freeBytesAvailable, uint64_t* totalBytes,
                        uint64_t* totalFreeBytes) {
    std::string native;
    if (folderPath.empty()) folderPath = GetCurrentDirectory();
    if (!ResolveExistingPath(folderPath, native)) return false;
    // A nonzero Error ends the query with that code before any figures are read.
    if (const TFileFault fault = AskFileFault(TFileOperation::SpaceQuery, native, 0, 0); fault.Error)
        return FailWith(fault.Error);
    std::string full = GetFullPathName(folderPath);
    std::optional<TDriveRecord> drive;
    // The letter of the full path chooses the map entry, so a folder deep inside a drive still
    // gets that drive's "size" and "free". A path without a letter is measured through statvfs
    // alone.
    if (full.size() >= 2 && full[1] == ':') drive = FindDrive(full[0]);
    SpaceFigures figures;
    if (!ReadSpace(native, drive ? &*drive : nullptr, &figures)) return false;
    if (freeBytesAvailable) *freeBytesAvailable = figures.avail;
    if (totalBytes) *totalBytes = figures.total;
    if (totalFreeBytes) *totalFreeBytes = figures.free;
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Fits 64-bit counts into the four 32-bit numbers of the old call. A unit of 4096 bytes gives 8
// sectors of 512.
TClusterFigures ClusterFigures(uint64_t unitBytes, uint64_t totalUnits, uint64_t freeUnits) {
    uint64_t sectorBytes = kBytesPerSector;
    uint64_t perCluster = unitBytes / kBytesPerSector;
    if (unitBytes % kBytesPerSector != 0 || perCluster == 0) {  // odd block sizes: one sector per cluster
        // A unit of 1000 is no multiple of 512, so it becomes a single sector of 1000 bytes.
        sectorBytes = unitBytes ? unitBytes : kBytesPerSector;
        perCluster = 1;
    }
    // Doubling the cluster keeps the byte figures (within one cluster) and never wraps a count.
    while (totalUnits > UINT32_MAX && perCluster <= UINT32_MAX / 2) {
        perCluster *= 2;
        totalUnits /= 2;
        freeUnits /= 2;
    }
    // Filled by position, so the order must match the fields of TClusterFigures. Counts still too
    // large are capped, not wrapped.
    return {static_cast<uint32_t>(perCluster),
            static_cast<uint32_t>(std::min<uint64_t>(sectorBytes, UINT32_MAX)),
            static_cast<uint32_t>(std::min<uint64_t>(freeUnits, UINT32_MAX)),
            static_cast<uint32_t>(std::min<uint64_t>(totalUnits, UINT32_MAX))};
}

bool GetDiskFreeSpace(std::string_view rootPath, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                      uint32_t* numberOfFreeClusters, uint32_t* totalNumberOfClusters) {
    TDriveRecord drive;
    if (!DriveOfRoot(rootPath, &drive)) return false;
    SpaceFigures space;
    if (!ReadSpace(drive.Root, &drive, &space)) return false;
    // Keeps the divisions below from dividing by 0 when no unit is known.
    const uint64_t unit = space.unit ? space.unit : kBytesPerSector;
    // Free clusters come from avail, so space reserved for the administrator is not offered.
    TClusterFigures figures = ClusterFigures(unit, space.total / unit, space.avail / unit);
    if (sectorsPerCluster) *sectorsPerCluster = figures.SectorsPerCluster;
    if (bytesPerSector) *bytesPerSector = figures.BytesPerSector;
    if (numberOfFreeClusters) *numberOfFreeClusters = figures.FreeClusters;
    if (totalNumberOfClusters) *totalNumberOfClusters = figures.TotalClusters;
    SetLastError(ERROR_SUCCESS);
    return true;
}

uint32_t GetDriveType(std::string_view rootPath) {
    TDriveRecord drive;
    if (!DriveOfRoot(rootPath, &drive)) return DRIVE_NO_ROOT_DIR;
    // The attribute settles the matter: an unknown word gives DRIVE_UNKNOWN and the mount is not
    // consulted.
    if (drive.HasAttribute("type")) {
        std::string t = UpperAscii(drive.Attribute("type"));
        if (t == "REMOVABLE") return DRIVE_REMOVABLE;
        if (t == "FIXED") return DRIVE_FIXED;
        if (t == "CDROM" || t == "CD-ROM") return DRIVE_CDROM;
        if (t == "NETWORK" || t == "REMOTE") return DRIVE_REMOTE;
        if (t == "RAMDISK" || t == "RAM") return DRIVE_RAMDISK;
        return DRIVE_UNKNOWN;
    }
    auto mount = MountOf(drive.Root);
    if (!mount) return DRIVE_FIXED;
    const std::string& fs = mount->fsType;
    // Types that speak for themselves are tested before the device, since network and memory file
    // systems have no block device to ask.
    if (fs.starts_with("nfs") || fs == "cifs" || fs.starts_with("smb") || fs == "fuse.sshfs" ||
        fs == "sshfs" || fs == "9p" || fs == "afs" || fs == "ceph" || fs == "davfs" || fs == "fuse.davfs")
        return DRIVE_REMOTE;
    if (fs == "tmpfs" || fs == "ramfs") return DRIVE_RAMDISK;
    if (fs == "iso9660" || fs == "udf") return DRIVE_CDROM;
    std::string device = BlockDeviceName(mount->source);
    // Linux names its optical drives sr0, sr1 and so on; this catches discs with some other file
    // system.
    if (device.starts_with("sr")) return DRIVE_CDROM;
    if (!device.empty()) {
        std::ifstream removable("/sys/block/" + device + "/removable");
        int flag = 0;
        // The kernel's flag belongs to the whole disk, which is why BlockDeviceName strips the
        // partition. If it cannot be read the drive counts as fixed.
        if (removable >> flag && flag == 1) return DRIVE_REMOVABLE;
    }
    return DRIVE_FIXED;
}

// Swaps under one lock and returns the former sources, so that a caller can put them back. Null
// returns to the defaults.
TDeviceSources SetDeviceSources(const TDeviceSources* sources) {
    std::lock_guard lock(gSourcesMutex);
    TDeviceSources previous = gSources ? *gSources : TDeviceSources{};
    if (sources)
        gSources = *sources;
    else
        gSources.reset();
    return previous;
}

// Looks at the drive again when called, to tell apart causes that share one code. The text follows
// the drive's present state, which may have changed since the error arose.
std::string VolumeErrorReason(char letter, uint32_t error) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    const std::string name = std::string(1, letter) + ":";
    auto drive = FindDrive(letter);
    switch (error) {
        case ERROR_INVALID_DRIVE:
            return "there is no drive " + name;
        case ERROR_NOT_READY:
            // The image is checked first, because the drive's folder may well exist while its
            // image does not.
            if (drive && !drive->Attribute("image").empty() &&
                ::access(drive->Attribute("image").c_str(), F_OK) != 0)
                return "the disk image " + Utf8ToAnsi(drive->Attribute("image")) + " of drive " + name +
                       " does not exist";
            return drive ? "the folder " + Utf8ToAnsi(drive->Root) + " of drive " + name +
                               " does not exist (no disk is in the drive)"
                         : "no disk is in drive " + name;
        case ERROR_NOT_SUPPORTED:
            // Separates the two refusals of SetVolumeLabel: no "writable" attribute, or no FAT
            // file system found.
            if (drive && !drive->HasAttribute("writable"))
                return "this drive's label cannot be written (it is not a writable FAT disk image)";
            return "this drive's label cannot be written (it holds no FAT file system)";
        case ERROR_UNRECOGNIZED_VOLUME:
            return "the disk of drive " + name + " holds no file system that can be read";
        case ERROR_INVALID_NAME:
            return "a volume label holds at most 11 characters, and none of * ? . , ; : / \\ | + = < > [ ] "
                   "\"";
        case ERROR_DISK_FULL:
            return "the disk's root folder has no room for a label";
        default:
            return SystemErrorText(error);
    }
}

// Bit 0 stands for A, so drives C and D give 4 + 8 = 12. Drives are listed from the map even when
// their folder is missing.
uint32_t GetLogicalDrives() {
    uint32_t mask = 0;
    for (auto& d : GetDriveMap())
        if (d.Letter >= 'A' && d.Letter <= 'Z') mask |= 1u << (d.Letter - 'A');
    return mask;
}

// ---- remote names ----------------------------------------------------------------------------

std::string NetworkMountSource(std::string_view mountinfo, const std::string& path) {
    auto m = MountInText(mountinfo, path);
    return m && IsNetworkFileSystem(m->fsType) ? m->source : std::string();
}

std::string GetDriveRemoteName(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    auto drive = FindDrive(letter);
    // An unmapped letter and a local disk both give empty text; WNetGetConnection tells them apart
    // by looking up the letter first.
    if (!drive) return {};
    auto m = MountOf(drive->Root);
    return m && IsNetworkFileSystem(m->fsType) ? m->source : std::string();
}

uint32_t WNetGetConnection(std::string_view localName, std::string& remoteName) {
    // Cleared first, so that no failure leaves an earlier name behind.
    remoteName.clear();
    // Takes exactly a letter and a colon: "Z:" passes, "Z:\" does not. The outcome is the return
    // value; this function does not set the last error itself.
    if (localName.size() != 2 || localName[1] != ':') return ERROR_BAD_DEVICE;
    char letter = localName[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    if (letter < 'A' || letter > 'Z' || !FindDrive(letter)) return ERROR_BAD_DEVICE;
    remoteName = GetDriveRemoteName(letter);
    return remoteName.empty() ? ERROR_NOT_CONNECTED : 0;
}

}  // namespace platform
