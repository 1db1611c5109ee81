/*
 * Runs the volume routines on drive maps built per test and compares the answers with independent
 * sources: blkid, fsck.fat, df and statvfs. The main fixture makes FAT images under a root folder,
 * puts the map into KORVANE_DRIVES and reloads it; a test that needs other drives sets the
 * variable again and reloads once more. A derived fixture also swaps the mount table, device
 * database and probing permission through SetDeviceSources, so the lookup order can be tested
 * without a real disk. The cluster arithmetic and the mount table parser are tested as plain
 * functions, with no fixture.
 */
#include "platform/Volume.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "platform/FatLabel.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/UserEnv.h"

using namespace platform;
using platform::testsupport::ReadTextFile;
using platform::testsupport::RunShell;
using platform::testsupport::ScopedUserEnv;
using platform::testsupport::ShellOutput;
using platform::testsupport::WriteTextFile;

namespace {

// Drives over FAT images made by the standard tool, a plain folder, a drive with explicit
// figures, a drive whose folder is missing, and /tmp.
class VolumeTest : public ::testing::Test {
protected:
    // Makes new images for every test, since several tests write labels or files into them. Map
    // entries have the form LETTER=folder|attribute|attribute and are joined with semicolons.
    void SetUp() override {
        root_ = env_.Root();
        // The folder "/missing" is left out on purpose: drive H: points at it and so stands for a
        // drive without a disk.
        for (const char* d : {"/d", "/e", "/f", "/g", "/k", "/r", "/w", "/x", "/z"})
            std::filesystem::create_directories(root_ + d);
        // mkfs.fat takes the label with -n, the serial number in hexadecimal with -i and the size
        // in units of 1024 bytes, so 1440 gives a floppy image of 1474560 bytes.
        MakeFat("/backup.img", "-n BACKUP01 -i 1A2B3C4D", 1440);
        MakeFat("/blank.img", "-i 8000ABCD", 1440);
        MakeFat("/eleven.img", "-n LABEL11CHRS -i 0BADF00D", 1440);
        // 34000 KB are 68000 sectors of 512 bytes, which leaves room for the 65525 clusters FAT32
        // needs when a cluster is one sector.
        MakeFat("/big.img", "-F 32 -n BIG32 -i 12345678", 34000);
        MakeFat("/readonly.img", "-n KEEPME -i 11112222", 1440);
        MakeFat("/sixteen.img", "-F 16 -n SIXTEEN -i 0000F16F", 16384);
        // 4096 equal bytes carry no superblock, so drive Z: has an image but no file system to
        // recognise.
        WriteTextFile(root_ + "/junk.img", std::string(4096, '\x5A'));
        const std::string r = root_;
        std::string map;
        for (const std::string& entry : {
                 "D=" + r + "/d|image=" + r + "/backup.img|writable",
                 "E=" + r + "/e|image=" + r + "/blank.img|writable",
                 "F=" + r + "/f",
                 "G=" + r + "/g|label=MYLABEL|serial=1A2B-3C4D|fs=FAT32|type=removable",
                 "H=" + r + "/missing",
                 "K=" + r + "/k|image=" + r + "/eleven.img|writable",
                 "R=" + r + "/r|image=" + r + "/readonly.img",
                 "W=" + r + "/w|image=" + r + "/big.img|writable",
                 "X=" + r + "/x|image=" + r + "/sixteen.img|writable",
                 "Z=" + r + "/z|image=" + r + "/junk.img|writable",
                 std::string("T=/tmp"),
             })
            map += entry + ";";
        // The variable must be set before the reload, which is what puts the new map into force.
        env_.Set("KORVANE_DRIVES", map);
        ReloadDriveMap();
    }
    // Clears the map and reloads, so that a later test does not start with drives that lead into
    // this test's folders.
    void TearDown() override {
        ::unsetenv("KORVANE_DRIVES");
        ReloadDriveMap();
    }
    // ASSERT_EQ returns from this helper only: when mkfs.fat fails, SetUp still runs to its end,
    // and gtest then skips the test body because a fatal failure was recorded.
    void MakeFat(const std::string& name, const std::string& options, int kilobytes) {
        ASSERT_EQ(RunShell("mkfs.fat -C " + options + " '" + root_ + name + "' " + std::to_string(kilobytes) +
                           " >/dev/null 2>&1"),
                  0)
            << name;
    }
    // What the standard probe reads from an image, without its cache.
    std::string BlkidLabel(const std::string& image) {
        // Error output is dropped, so an image without a label and a failed probe both give an
        // empty string.
        std::string out = ShellOutput("blkid -p -s LABEL -o value '" + root_ + image + "' 2>/dev/null");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // Gives "error" when the call fails and "untouched" when it succeeds without writing the
    // label, so neither can pass for the empty label that some tests expect.
    std::string Label(const char* drive) {
        std::string label = "untouched";
        if (!GetVolumeInformation(drive, &label, nullptr, nullptr, nullptr, nullptr)) return "error";
        return label;
    }

    ScopedUserEnv env_;
    std::string root_;
};

// Covers facts read from a superblock (FAT12, FAT16 and FAT32 images), facts given as map
// attributes (G:) and a plain folder (F:).
TEST_F(VolumeTest, InformationOfEachKindOfDrive) {
    std::string tmpType;
    {
        // "D:\" and "d:" must give the same answer. The serial of G: is written "1A2B-3C4D" in the
        // map, and its dash does not count.
        struct Case {
            const char* root;
            const char* label;
            uint32_t serial;
            const char* fs;
        } cases[] = {
            {"D:\\", "BACKUP01", 0x1A2B3C4D, "FAT"},
            {"d:", "BACKUP01", 0x1A2B3C4D, "FAT"},
            {"E:\\", "", 0x8000ABCD, "FAT"},  // no label; top bit of the serial kept
            {"K:\\", "LABEL11CHRS", 0x0BADF00D, "FAT"},
            {"W:\\", "BIG32", 0x12345678, "FAT32"},
            {"X:\\", "SIXTEEN", 0x0000F16F, "FAT"},
            {"G:\\", "MYLABEL", 0x1A2B3C4D, "FAT32"},
        };
        for (auto& c : cases) {
            // The strings start as "x" so that the empty label expected for E: has to be written
            // by the call.
            std::string label = "x", fs = "x";
            uint32_t serial = 0, maxLen = 0, flags = 0;
            ASSERT_TRUE(GetVolumeInformation(c.root, &label, &serial, &maxLen, &flags, &fs)) << c.root;
            EXPECT_EQ(label, c.label) << c.root;
            EXPECT_EQ(serial, c.serial) << c.root;
            EXPECT_EQ(fs, c.fs) << c.root;
            EXPECT_EQ(maxLen, 255u);
        }
    }
    // A plain folder is a volume too: no label, the name of the file system that holds it.
    std::string label = "x", fs;
    // The null arguments also check that a caller may ask for some of the facts only.
    ASSERT_TRUE(GetVolumeInformation("F:\\", &label, nullptr, nullptr, nullptr, &fs));
    EXPECT_EQ(label, "");
    EXPECT_FALSE(fs.empty());
    EXPECT_LE(fs.size(), 8u);
}

// A failed query must set the right error and write none of the outputs, which are preset to
// values that no drive here has.
TEST_F(VolumeTest, FailuresLeaveTheOutputsAlone) {
    struct Case {
        const char* root;
        uint32_t error;
    } cases[] = {
        {"Q:\\", ERROR_INVALID_DRIVE},  // not in the map
        {"H:\\", ERROR_NOT_READY},      // folder missing: no disk in the drive
        {"Z:\\", ERROR_UNRECOGNIZED_VOLUME}, {"1:\\", ERROR_INVALID_DRIVE},
        {"D:\\DOCS", ERROR_INVALID_NAME},  // not a root
    };
    for (auto& c : cases) {
        std::string label = "keep", fs = "keep";
        uint32_t serial = 77;
        // Resets the code so that one left by the previous case cannot satisfy the check below.
        SetLastError(0);
        EXPECT_FALSE(GetVolumeInformation(c.root, &label, &serial, nullptr, nullptr, &fs)) << c.root;
        EXPECT_EQ(GetLastError(), c.error) << c.root;
        EXPECT_EQ(label, "keep");
        EXPECT_EQ(serial, 77u);
        EXPECT_EQ(fs, "keep");
        // The type does not depend on a readable file system: the folder of Z: exists, so it is a
        // fixed drive even though its image is not recognised. The other roots here, "D:\DOCS"
        // among them, count as having no root.
        EXPECT_EQ(GetDriveType(c.root),
                  c.error == ERROR_UNRECOGNIZED_VOLUME ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR)
            << c.root;
    }
}

// Reads labels back both through the volume routines and with blkid, so a mistake shared by the
// library's writer and reader would still show.
TEST_F(VolumeTest, LabelsAreWrittenToFatImagesAndReadBack) {
    // Labels are stored in upper case, so "newname" comes back as "NEWNAME".
    ASSERT_TRUE(SetVolumeLabel("D:\\", "newname"));
    EXPECT_EQ(Label("D:\\"), "NEWNAME");
    EXPECT_EQ(BlkidLabel("/backup.img"), "NEWNAME");
    // blkid prints a FAT serial number as two groups of four hexadecimal digits. The line break
    // stays in the text here and is part of the comparison.
    std::string serialText = ShellOutput("blkid -p -s UUID -o value '" + root_ + "/backup.img'");
    EXPECT_EQ(serialText, "1A2B-3C4D\n") << "the serial number stays";

    ASSERT_TRUE(SetVolumeLabel("D:\\", ""));
    EXPECT_EQ(Label("D:\\"), "");
    EXPECT_EQ(BlkidLabel("/backup.img"), "");
    // Relies on the removal just above, which leaves a deleted entry in the root folder for this
    // label to take over.
    ASSERT_TRUE(SetVolumeLabel("D:\\", "AGAIN"));
    EXPECT_EQ(Label("D:\\"), "AGAIN") << "a deleted entry is reused";

    // An image made without a label gets a new root entry.
    ASSERT_TRUE(SetVolumeLabel("E:\\", "FRESH 1"));
    EXPECT_EQ(BlkidLabel("/blank.img"), "FRESH 1");
    ASSERT_TRUE(SetVolumeLabel("K:\\", "ABCDEFGHIJK"));
    EXPECT_EQ(Label("K:\\"), "ABCDEFGHIJK");

    // "Sixteen Two" has 11 characters with its blank, the longest label that fits.
    ASSERT_TRUE(SetVolumeLabel("X:\\", "Sixteen Two"));
    EXPECT_EQ(BlkidLabel("/sixteen.img"), "SIXTEEN TWO");
    // With -n fsck.fat only reads the image; exit status 0 means that it found nothing wrong after
    // the label was written.
    EXPECT_EQ(RunShell("fsck.fat -n '" + root_ + "/sixteen.img' >/dev/null 2>&1"), 0);

    // FAT32: root folder in a cluster chain, and a backup boot sector.
    ASSERT_TRUE(SetVolumeLabel("W:\\", "Thirty Two"));
    EXPECT_EQ(BlkidLabel("/big.img"), "THIRTY TWO");
    EXPECT_EQ(RunShell("fsck.fat -n '" + root_ + "/big.img' >/dev/null 2>&1"), 0)
        << "still a sound file system";
    EXPECT_EQ(RunShell("fsck.fat -n '" + root_ + "/backup.img' >/dev/null 2>&1"), 0);
}

// Refused writes are checked by comparing whole image files, so a stray change anywhere in them
// would be noticed, not only one in the label.
TEST_F(VolumeTest, LabelWritesThatMustFailChangeNothing) {
    // "TWELVE CHARS" is 12 characters long, one more than a label may have. The D: rows use a
    // writable image, so there the name alone is the reason for the failure.
    struct Case {
        const char* root;
        const char* label;
        uint32_t error;
    } cases[] = {
        {"F:\\", "NEWNAME", ERROR_NOT_SUPPORTED},  // a plain folder
        {"G:\\", "NEWNAME", ERROR_NOT_SUPPORTED},  // explicit figures, nothing to write to
        {"R:\\", "NEWNAME", ERROR_NOT_SUPPORTED},  // an image not marked writable
        {"D:\\", "TWELVE CHARS", ERROR_INVALID_NAME},
        {"D:\\", "A*B", ERROR_INVALID_NAME},
        {"D:\\", "A.B", ERROR_INVALID_NAME},
        {"D:\\", "TAB\tX", ERROR_INVALID_NAME},
        {"Z:\\", "NEWNAME", ERROR_UNRECOGNIZED_VOLUME},
        {"Q:\\", "NEWNAME", ERROR_INVALID_DRIVE},
        {"H:\\", "NEWNAME", ERROR_NOT_READY},
    };
    // Both copies must be taken before the loop, as they are the state that the files are compared
    // with afterwards.
    std::string before = ReadTextFile(root_ + "/backup.img");
    std::string junk = ReadTextFile(root_ + "/junk.img");
    for (auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(SetVolumeLabel(c.root, c.label)) << c.root << c.label;
        EXPECT_EQ(GetLastError(), c.error) << c.root << c.label;
    }
    EXPECT_EQ(ReadTextFile(root_ + "/backup.img"), before);
    EXPECT_EQ(ReadTextFile(root_ + "/junk.img"), junk);
    EXPECT_EQ(BlkidLabel("/readonly.img"), "KEEPME");
}

// Checks the exact bytes of a label in its two places, the boot sector and the root folder, first
// after writing it and then after removing it.
TEST_F(VolumeTest, LabelBytesOnDiskArePinned) {
    // The 1.44 MB layout: 512-byte sectors, 1 reserved sector, 2 FATs of 9 sectors, 224 root
    // entries, so the root folder starts at byte 19 * 512.
    std::string image = root_ + "/blank.img";
    // Goes straight to the image by its path, without a drive letter; 0 means success.
    ASSERT_EQ(WriteFatVolumeLabel(image, "ab-1"), 0u);
    std::string bytes = ReadTextFile(image);
    // Besides guarding the offsets below, this shows that writing a label does not change the
    // length of the file.
    ASSERT_EQ(bytes.size(), 1440u * 1024);
    // The position of the root folder is worked out from this value, so the test stops here if
    // mkfs.fat chose another layout.
    ASSERT_EQ(static_cast<unsigned char>(bytes[22]), 9);  // sectors per FAT
    // 0x29 is the extended boot signature of FAT: it says that the serial number and the label
    // field at byte 43 are present.
    ASSERT_EQ(static_cast<unsigned char>(bytes[38]), 0x29);
    EXPECT_EQ(bytes.substr(43, 11), "AB-1       ");
    // One reserved sector and two FATs of 9 sectors make 19 sectors, so the root folder starts at
    // byte 9728.
    size_t rootAt = 19 * 512;
    EXPECT_EQ(bytes.substr(rootAt, 11), "AB-1       ");
    // 0x08 is the attribute that marks a folder entry as the volume label rather than a file.
    EXPECT_EQ(bytes[rootAt + 11], '\x08');
    EXPECT_EQ(bytes.substr(rootAt + 12, 10), std::string(10, '\0'));
    // Byte 26 holds the first cluster and bytes 28 to 31 the size. Bytes 22 to 25, the time and
    // date of a FAT entry, are left out of the checks.
    EXPECT_EQ(bytes.substr(rootAt + 26, 6), std::string(6, '\0')) << "no cluster, no size";
    // Entries are 32 bytes long, and a first byte of zero marks the end of a FAT folder. If it
    // were overwritten, whatever follows could be taken for entries.
    EXPECT_EQ(bytes[rootAt + 32], '\0') << "the next entry still ends the folder";

    ASSERT_EQ(WriteFatVolumeLabel(image, ""), 0u);
    bytes = ReadTextFile(image);
    // Removal differs in the two places: the boot sector gets the fixed text "NO NAME" padded with
    // blanks, while the root entry is marked deleted by 0xE5 in its first byte.
    EXPECT_EQ(bytes.substr(43, 11), "NO NAME    ");
    EXPECT_EQ(static_cast<unsigned char>(bytes[rootAt]), 0xE5);
}

TEST_F(VolumeTest, SizesOfTmpAgreeWithDf) {
    // -B1 makes df count in bytes and tail drops the heading. If the output cannot be parsed the
    // size stays 0, which the check after the loop catches.
    auto df = [] {
        std::istringstream in(ShellOutput("df -B1 --output=size,avail /tmp | tail -1"));
        uint64_t size = 0, avail = 0;
        in >> size >> avail;
        return std::pair{size, avail};
    };
    // /tmp is shared with other processes, which write and remove files all the time: our figures
    // are read just before and just after df, and df's must lie between them (within a cluster).
    // A wrong figure disagrees every time, a moving /tmp only now and then, so a few rounds are
    // taken until one agrees.
    uint64_t freeToCaller = 0, total = 0, totalFree = 0, cluster = 0, size = 0, avail = 0;
    uint64_t freeBefore = 0, clustersFreeBefore = 0;
    uint32_t spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
    // Subtracts the smaller value from the larger, because an unsigned difference would wrap. The
    // cluster size is captured by reference since it is known only inside the loop.
    auto near = [&cluster](uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) <= cluster; };
    // Adds the tolerance to x instead of taking it from the lower bound, which would wrap for a
    // bound below one cluster: with low 0 and a cluster of 4096, low - cluster would be a huge
    // number.
    auto between = [&cluster](uint64_t a, uint64_t b, uint64_t x) {
        uint64_t low = std::min(a, b), high = std::max(a, b);
        return x + cluster >= low && x <= high + cluster;
    };
    // The total must match df exactly, while the free figures need only lie between the readings
    // before and after df. Both size routines have to pass in the same round.
    auto agrees = [&] {
        return total == size && between(freeBefore, freeToCaller, avail) &&
               near(uint64_t{totalClusters} * cluster, size) &&
               between(clustersFreeBefore, uint64_t{freeClusters} * cluster, avail);
    };
    // Waits 10 ms between rounds and not before the first, so the pauses add up to about one
    // second at most.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(GetDiskFreeSpaceEx("T:\\", &freeBefore, &total, &totalFree));
        ASSERT_TRUE(GetDiskFreeSpace("t:\\", &spc, &bps, &freeClusters, &totalClusters));
        // Must be computed before the second pair of calls, which writes into the same variables.
        clustersFreeBefore = uint64_t{freeClusters} * spc * bps;
        std::tie(size, avail) = df();
        ASSERT_TRUE(GetDiskFreeSpaceEx("T:\\", &freeToCaller, &total, &totalFree));
        ASSERT_TRUE(GetDiskFreeSpace("t:\\", &spc, &bps, &freeClusters, &totalClusters));
        cluster = uint64_t{spc} * bps;
        if (agrees()) break;
    }
    ASSERT_GT(size, 0u);
    EXPECT_EQ(bps, 512u);
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs("/tmp", &vfs), 0);
    EXPECT_EQ(cluster, vfs.f_frsize);
    EXPECT_EQ(total, size);
    // Free blocks include those the file system reserves for root, so the caller's share can only
    // be equal or smaller.
    EXPECT_GE(totalFree, freeToCaller);
    // The loop may also end because its rounds ran out, so agreement is tested once more here.
    EXPECT_TRUE(agrees()) << freeBefore << " " << avail << " " << freeToCaller;

    // Any folder of a drive gives the sizes of its volume; a missing one fails.
    std::filesystem::create_directories(root_ + "/f/sub");
    // The folder was created as "sub" and is asked for as "SUB": drive paths find it whatever the
    // case.
    EXPECT_TRUE(GetDiskFreeSpaceEx("F:\\SUB", &freeToCaller, &total, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceEx("F:\\NONE\\", &freeToCaller, &total, nullptr));
    EXPECT_FALSE(GetDiskFreeSpace("Q:\\", &spc, &bps, &freeClusters, &totalClusters));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DRIVE);
}

// Checks the doubling of cluster sizes around the limit of a 32-bit count; 0xFFFFFFFF clusters
// still fit and are left as they are.
TEST(ClusterFigures, CountsAreScaledToFitWithoutWrapping) {
    // For 0x500000000 units of 4096 bytes, three halvings give 0xA0000000, the first count that
    // fits, and sectors per cluster go from 8 to 64. The 3 free units become 1 and then 0, as
    // halving rounds down.
    struct Case {
        uint64_t unit, total, free;
        TClusterFigures expected;
    } cases[] = {
        {4096, 1000, 10, {8, 512, 10, 1000}},
        {512, 7, 0, {1, 512, 0, 7}},
        {4096, 0xFFFFFFFFull, 5, {8, 512, 5, 0xFFFFFFFFu}},
        {4096, 0x100000000ull, 0x100000000ull, {16, 512, 0x80000000u, 0x80000000u}},  // 16 TiB
        {4096, 0x500000000ull, 3, {64, 512, 0, 0xA0000000u}},
        {100, 50, 20, {1, 100, 20, 50}},  // an odd block size is one sector per cluster
    };
    for (auto& c : cases) {
        TClusterFigures f = ClusterFigures(c.unit, c.total, c.free);
        EXPECT_EQ(f.SectorsPerCluster, c.expected.SectorsPerCluster) << c.total;
        EXPECT_EQ(f.BytesPerSector, c.expected.BytesPerSector) << c.total;
        EXPECT_EQ(f.FreeClusters, c.expected.FreeClusters) << c.total;
        EXPECT_EQ(f.TotalClusters, c.expected.TotalClusters) << c.total;
        // Rounding down may lose a little but must never report more than the volume holds. The
        // product starts in 64 bits, since 32 would overflow.
        EXPECT_LE(uint64_t{f.TotalClusters} * f.SectorsPerCluster * f.BytesPerSector, c.total * c.unit);
    }
}

// Type names are read without regard to case ("CDROM"), and an unknown one ("odd") gives
// DRIVE_UNKNOWN. K: is in the fixture's map but not in this one, so it has no root here.
TEST_F(VolumeTest, DriveTypesAndLogicalDrives) {
    env_.Set("KORVANE_DRIVES", "C=/;D=" + root_ + "/d|type=removable;E=" + root_ + "/e|type=CDROM;F=" +
                                   root_ + "/f|type=network;G=" + root_ + "/g|type=ramdisk;H=" + root_ +
                                   "/missing;I=" + root_ + "/d|type=fixed;J=" + root_ + "/d|type=odd");
    ReloadDriveMap();
    struct Case {
        const char* root;
        uint32_t type;
    } cases[] = {{"D:\\", DRIVE_REMOVABLE}, {"E:\\", DRIVE_CDROM},       {"F:\\", DRIVE_REMOTE},
                 {"G:\\", DRIVE_RAMDISK},   {"H:\\", DRIVE_NO_ROOT_DIR}, {"I:\\", DRIVE_FIXED},
                 {"J:\\", DRIVE_UNKNOWN},   {"K:\\", DRIVE_NO_ROOT_DIR}};
    for (auto& c : cases) EXPECT_EQ(GetDriveType(c.root), c.type) << c.root;
    // The type of the root file system depends on the machine that runs the test, so several
    // answers are accepted.
    uint32_t c = GetDriveType("C:\\");
    EXPECT_TRUE(c == DRIVE_FIXED || c == DRIVE_REMOVABLE || c == DRIVE_RAMDISK) << c;
    // Bits 2 to 9 stand for C: to J:. H: is counted although its folder is missing, because only
    // the map decides.
    EXPECT_EQ(GetLogicalDrives(), 0b1111111100u);
}

// Shows which figures the size=, cluster= and free= attributes replace, and that a disk with a
// fixed size loses free space as files are written.
TEST_F(VolumeTest, DriveMapFiguresReplaceTheFileSystemsAndAFixedSizeDiskFillsAsFilesLand) {
    WriteTextFile(root_ + "/d/A.TXT", std::string(513, 'a'));  // two clusters of 512
    std::filesystem::create_directories(root_ + "/d/SUB");
    WriteTextFile(root_ + "/d/SUB/B.TXT", "b");  // one cluster
    WriteTextFile(root_ + "/e/C.TXT", std::string(5000, 'c'));
    env_.Set("KORVANE_DRIVES", "D=" + root_ + "/d|size=1457664|cluster=512;E=" + root_ +
                                   "/e|size=1457664|cluster=4096|free=1200128;F=" + root_ +
                                   "/f|cluster=2048;G=" + root_ + "/e|size=1000|cluster=512");
    ReloadDriveMap();
    // The files of D: take 2 + 1 clusters, leaving 1457664 - 1536 = 1456128 bytes. G: uses the
    // folder of E:, whose 5000 bytes round up to 10 clusters or 5120 bytes, more than its size of
    // 1000.
    struct Case {
        const char* root;
        uint64_t total, free, cluster;
    } cases[] = {
        {"D:\\", 1457664, 1457664 - 3 * 512, 512},
        {"E:\\", 1457664, 1200128, 4096},  // the files do not count when free= is given
        {"G:\\", 1000, 0, 512},            // fuller than its size: nothing free, never a wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        uint64_t avail = 0, total = 0, free = 0;
        ASSERT_TRUE(GetDiskFreeSpaceEx(c.root, &avail, &total, &free));
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(avail, c.free);
        EXPECT_EQ(free, c.free);
        uint32_t spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
        ASSERT_TRUE(GetDiskFreeSpace(c.root, &spc, &bps, &freeClusters, &totalClusters));
        EXPECT_EQ(uint64_t{spc} * bps, c.cluster);
        // Cluster counts hold whole clusters only, while the byte figures stay exact. For G:, 1000
        // bytes are reported as one cluster of 512; for E:, 1457664 bytes give 355 clusters of
        // 4096, or 1454080.
        EXPECT_EQ(uint64_t{totalClusters} * spc * bps, c.total / c.cluster * c.cluster);
        EXPECT_EQ(uint64_t{freeClusters} * spc * bps, c.free / c.cluster * c.cluster);
    }
    // A file landing on the fixed-size disk takes its clusters from the free space; a subfolder
    // reports the figures of its drive.
    WriteTextFile(root_ + "/d/SUB/NEW.TXT", std::string(1024, 'n'));
    uint64_t avail = 0, total = 0;
    ASSERT_TRUE(GetDiskFreeSpaceEx("D:\\SUB", &avail, &total, nullptr));
    // The new 1024 bytes take two clusters beside the three already used, which leaves 1457664 -
    // 2560 = 1455104.
    EXPECT_EQ(avail, 1457664u - 5 * 512);
    // Only the cluster given: the sizes stay the file system's.
    struct statvfs vfs {};
    // Only the total is compared with statvfs, as the free space of a shared file system may
    // change between the two calls.
    ASSERT_EQ(::statvfs((root_ + "/f").c_str(), &vfs), 0);
    ASSERT_TRUE(GetDiskFreeSpaceEx("F:\\", &avail, &total, nullptr));
    EXPECT_EQ(total, uint64_t{vfs.f_blocks} * vfs.f_frsize);
    uint32_t spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(GetDiskFreeSpace("F:\\", &spc, &bps, &freeClusters, &totalClusters));
    EXPECT_EQ(spc * bps, 2048u);
}

TEST(RemoteName, NetworkMountSourceOfAPath) {
    // The fifth field is the mount point, and the type and source follow " - ". The number of
    // fields before that separator varies (none, "shared:3", "shared:3 master:2"), so they cannot
    // be found by position. "\040" is the table's way of writing a blank. The last two lines are
    // malformed and must be passed over.
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /mnt/share rw,relatime shared:20 - nfs4 server:/export/home rw,vers=4.2\n"
        "41 22 0:51 / /mnt/win\\040docs rw - cifs //filer/Docs rw\n"
        "42 40 0:52 / /mnt/share/local rw - tmpfs tmpfs rw\n"
        "43 22 0:53 / /mnt/ssh rw shared:3 master:2 - fuse.sshfs user@host:/srv rw\n"
        "garbage\n"
        "44 22\n";
    // The deepest mount that holds the path decides, and its source counts only for a network file
    // system. "/home/u" therefore falls to the ext4 root and gives nothing.
    struct Case {
        const char* path;
        const char* source;
    } cases[] = {
        {"/mnt/share/a/b", "server:/export/home"},
        {"/mnt/share", "server:/export/home"},
        {"/mnt/share/local/x", ""},  // a local file system mounted inside the network one
        {"/mnt/win docs/x", "//filer/Docs"},
        {"/mnt/ssh", "user@host:/srv"},
        {"/mnt/sharex", ""},  // a longer name is not inside /mnt/share
        {"/home/u", ""},
    };
    for (auto& c : cases) EXPECT_EQ(NetworkMountSource(table, c.path), c.source) << c.path;
    EXPECT_EQ(NetworkMountSource("", "/x"), "");
    // A line that ends before the mount point must be skipped without reading past its fields.
    EXPECT_EQ(NetworkMountSource("1 2 3 4", "/x"), "");
}

// GetDriveRemoteName gives an empty string both for a local drive and for a letter outside the
// map; only the codes of WNetGetConnection tell them apart.
TEST_F(VolumeTest, LocalDrivesHaveNoRemoteName) {
    env_.Set("KORVANE_DRIVES", "D=" + root_ + "/d");
    ReloadDriveMap();
    EXPECT_EQ(GetDriveRemoteName('d'), "");
    EXPECT_EQ(GetDriveRemoteName('Q'), "");
    // A previous value has to be cleared when the drive is not connected, so that a caller cannot
    // mistake it for a result.
    std::string remote = "stale";
    EXPECT_EQ(WNetGetConnection("D:", remote), ERROR_NOT_CONNECTED);
    EXPECT_EQ(remote, "");
    EXPECT_EQ(WNetGetConnection("Q:", remote), ERROR_BAD_DEVICE);
    // A device name is exactly a letter and a colon, so a root path is refused even for a mapped
    // drive.
    EXPECT_EQ(WNetGetConnection("D:\\", remote), ERROR_BAD_DEVICE);
    EXPECT_EQ(WNetGetConnection("", remote), ERROR_BAD_DEVICE);
}

}  // namespace

namespace {

// What the file system checker of the standard tools says of an image: bytes per cluster, data
// clusters and clusters in use, read from its verbose report.
struct CheckerFigures {
    // The figures stay 0 when the tool is missing or its report reads differently; the caller
    // checks the cluster count before it relies on them.
    uint64_t clusterBytes = 0, clusters = 0, used = 0;
};
// Picks lines by their wording and takes the number at their start. In the summary line the search
// runs from the end, so a comma in the image's path does no harm, and strtoull stops at the slash:
// "10/2847 clusters" gives 10.
CheckerFigures CheckImage(const std::string& image) {
    CheckerFigures f;
    std::istringstream out(ShellOutput("fsck.fat -n -v '" + image + "' 2>/dev/null"));
    for (std::string line; std::getline(out, line);) {
        std::istringstream words(line);
        uint64_t n = 0;
        if (line.find("bytes per cluster") != std::string::npos && (words >> n)) f.clusterBytes = n;
        if (line.find("data clusters") != std::string::npos && (words >> n)) f.clusters = n;
        // The summary line: "<image>: 1 files, <used>/<clusters> clusters".
        if (line.find(" files, ") != std::string::npos)
            f.used = std::strtoull(line.substr(line.rfind(", ") + 2).c_str(), nullptr, 10);
    }
    return f;
}

}  // namespace

// Compares total and free space with the checker's count for FAT12, FAT16 and FAT32, then checks
// what takes precedence over the image's figures.
TEST_F(VolumeTest, AnImageBackedDriveHasTheImagesOwnFigures) {
    // Files in the images: a chain of clusters in each kind of FAT, whose 12-bit entries lie in
    // both halves of their byte triples.
    WriteTextFile(root_ + "/file.bin", std::string(5000, 'f'));
    // mcopy writes into an image without mounting it, so the test needs no special rights for
    // this.
    for (const char* image : {"/backup.img", "/sixteen.img", "/big.img"})
        ASSERT_EQ(RunShell("mcopy -i '" + root_ + image + "' '" + root_ + "/file.bin' ::F.BIN"), 0) << image;
    struct Case {
        const char* root;
        const char* image;
    } cases[] = {{"D:\\", "/backup.img"}, {"X:\\", "/sixteen.img"}, {"W:\\", "/big.img"}};
    for (const Case& c : cases) {
        CheckerFigures fsck = CheckImage(root_ + c.image);
        ASSERT_GT(fsck.clusters, 0u) << c.image;
        uint64_t avail = 0, total = 0, free = 0;
        ASSERT_TRUE(GetDiskFreeSpaceEx(c.root, &avail, &total, &free)) << c.root;
        EXPECT_EQ(total, fsck.clusters * fsck.clusterBytes) << c.image;
        EXPECT_EQ(free, (fsck.clusters - fsck.used) * fsck.clusterBytes) << c.image;
        EXPECT_EQ(avail, free);
        uint32_t sectors = 0, bytes = 0, freeClusters = 0, totalClusters = 0;
        ASSERT_TRUE(GetDiskFreeSpace(c.root, &sectors, &bytes, &freeClusters, &totalClusters));
        EXPECT_EQ(uint64_t{sectors} * bytes, fsck.clusterBytes) << c.image;
        EXPECT_EQ(totalClusters, fsck.clusters);
        EXPECT_EQ(freeClusters, fsck.clusters - fsck.used);
    }
    // 9 clusters hold 4608 bytes, too few for 5000, so 10 are used. The label adds none, since the
    // root folder of FAT12 lies outside the data clusters.
    EXPECT_EQ(CheckImage(root_ + "/backup.img").used, 10u) << "5000 bytes in clusters of 512";

    // The drive map's figures still come first; an image of no known file system is as large as
    // the file and full.
    env_.Set("KORVANE_DRIVES", "D=" + root_ + "/d|image=" + root_ +
                                   "/backup.img|size=1000000|cluster=4096|free=8192;Z=" + root_ +
                                   "/z|image=" + root_ + "/junk.img");
    // D: now has both an image and explicit figures, to show that the latter win; Z: has only an
    // image that cannot be recognised.
    ReloadDriveMap();
    uint64_t avail = 0, total = 0, free = 0;
    ASSERT_TRUE(GetDiskFreeSpaceEx("D:\\", &avail, &total, &free));
    EXPECT_EQ(total, 1000000u);
    EXPECT_EQ(free, 8192u);
    ASSERT_TRUE(GetDiskFreeSpaceEx("Z:\\", &avail, &total, &free));
    EXPECT_EQ(total, 4096u);
    EXPECT_EQ(free, 0u);
}

// A drive whose folder is "mounted" from a FAT image standing in for a disk's device: the
// mount table, the device database and the permission to probe are the test's own.
class DeviceDatabaseTest : public VolumeTest {
protected:
    // The base must run first because it sets the root folder that these paths start with. Mount
    // already installs the sources as they stand at that point, so they are installed again at the
    // end, when the other fields are filled in.
    void SetUp() override {
        VolumeTest::SetUp();
        MakeFat("/device.img", "-n SUPERBLOCK -i 5E5E5E5E", 1440);
        std::filesystem::create_directories(root_ + "/mnt");
        std::filesystem::create_directories(root_ + "/disk/by-label");
        std::filesystem::create_directories(root_ + "/disk/by-uuid");
        Mount(root_ + "/device.img");
        // M: has no attributes, so its label and serial number can come only from what is known of
        // the mounted device.
        env_.Set("KORVANE_DRIVES", "M=" + root_ + "/mnt");
        ReloadDriveMap();
        sources_.DiskLinks = root_ + "/disk";
        sources_.UdevData = root_ + "/udev";
        sources_.BlkidCache = root_ + "/blkid.tab";
        // Notes every device it is asked about, which lets a test prove that probing was not even
        // considered when the database had an answer.
        sources_.MayProbe = [this](const std::string& device) {
            asked_.push_back(device);
            return mayProbe_;
        };
        SetDeviceSources(&sources_);
    }
    // The system's sources must come back first: the probing callback refers to this object, and
    // the paths lead into the test's own folders.
    void TearDown() override {
        SetDeviceSources(nullptr);
        VolumeTest::TearDown();
    }
    // Writes a table with a root mount and the mount that holds drive M:, then installs it.
    // Calling it again puts another device behind the same folder.
    void Mount(const std::string& device, const std::string& type = "vfat") {
        WriteTextFile(root_ + "/mountinfo",
                      "22 1 254:0 / / rw - ext4 /dev/root rw\n"
                      "36 22 8:1 / " +
                          root_ + "/mnt rw,relatime - " + type + " " + device + " rw\n");
        sources_.MountInfo = root_ + "/mountinfo";
        SetDeviceSources(&sources_);
    }
    // The target may be absolute or relative to the link's own folder; nothing checks that it
    // exists.
    void Link(const std::string& kind, const std::string& name, const std::string& target) {
        std::filesystem::create_symlink(target, root_ + "/disk/" + kind + "/" + name);
    }
    struct Facts {
        std::string label, fs;
        uint32_t serial = 0;
        bool ok = false;
    };
    Facts Read() {
        Facts f;
        f.ok = GetVolumeInformation("M:\\", &f.label, &f.serial, nullptr, nullptr, &f.fs);
        return f;
    }

    TDeviceSources sources_;
    // Read by the callback at each call, so a test can allow probing without installing the
    // sources again.
    bool mayProbe_ = false;
    std::vector<std::string> asked_;
};

// Goes through three states of one device: nothing known and probing refused, known by its links,
// and unknown with probing allowed.
TEST_F(DeviceDatabaseTest, LabelsComeFromTheLinksOfADeviceThatRefusesProbing) {
    // Nothing known and no probing: no label, and the device's superblock is left unread.
    Facts f = Read();
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.label, "");
    // The image carries this serial number, so seeing it here would mean that the superblock had
    // been read despite the refusal.
    EXPECT_NE(f.serial, 0x5E5E5E5Eu);
    EXPECT_EQ(asked_, std::vector<std::string>{root_ + "/device.img"});

    // The links of the device database name it; a blank in a link's name is written "\x20".
    Link("by-label", "MY\\x20DISK", root_ + "/device.img");
    // Seen from disk/by-uuid, this relative target leads to the same image, so links must be
    // resolved before they are compared. The "OTHER" link leads to a different image and must not
    // be chosen.
    Link("by-uuid", "1A2B-3C4D", "../../device.img");
    Link("by-label", "OTHER", root_ + "/backup.img");
    // Forgets the question asked by the first read, so the empty list below speaks for the second
    // read alone.
    asked_.clear();
    f = Read();
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.label, "MY DISK");
    EXPECT_EQ(f.serial, 0x1A2B3C4Du);
    EXPECT_EQ(f.fs, "FAT") << "the mount's type";
    EXPECT_TRUE(asked_.empty()) << "known devices are never probed";

    // A device the database does not know is probed when that is allowed.
    std::filesystem::remove_all(root_ + "/disk/by-label");
    std::filesystem::remove_all(root_ + "/disk/by-uuid");
    mayProbe_ = true;
    // The sources are not installed again, so this also shows that the label found through the
    // links is not kept from the earlier call.
    f = Read();
    EXPECT_EQ(f.label, "SUPERBLOCK");
    EXPECT_EQ(f.serial, 0x5E5E5E5Eu);
}

// Checks the order udev record, libblkid cache, probing, and how values from each become a label,
// a serial number and a name.
TEST_F(DeviceDatabaseTest, TheUdevRecordAndLibblkidsCacheOfABlockDevice) {
    // A block device of this machine stands for the disk; it is never read.
    std::string device;
    struct stat st {};
    // The loop stops at the first block device it finds, so st still describes that device when
    // its number is taken below.
    for (const char* candidate : {"/dev/vda", "/dev/sda", "/dev/nvme0n1", "/dev/loop0", "/dev/ram0"})
        if (::stat(candidate, &st) == 0 && S_ISBLK(st.st_mode)) {
            device = candidate;
            break;
        }
    if (device.empty()) GTEST_SKIP() << "no block device to stand for a disk";
    Mount(device);
    // The mount table always says 8:1, but the record is stored under the number of the device
    // node itself, and that is where it must be found.
    const std::string number = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));

    // The encoded label wins over the plain one, where blanks have become underscores. The first
    // eight hexadecimal digits of a long UUID become the serial number. The third record knows no
    // file system, so the cache is used; the last case has no source at all and falls through to
    // probing.
    struct Case {
        const char* udev;   // the udev record, nullptr for none
        const char* cache;  // libblkid's cache, nullptr for none
        const char* label;
        uint32_t serial;
        const char* fs;
    } cases[] = {
        {"S:disk/by-uuid/"
         "ABCD-0123\nE:ID_FS_LABEL=UDEV_DISK\nE:ID_FS_LABEL_ENC=UDEV\\x20DISK\nE:ID_FS_UUID=ABCD-0123\n"
         "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\n",
         nullptr, "UDEV DISK", 0xABCD0123, "FAT32"},
        {"E:ID_FS_UUID=0c3f6a52-1111-2222-3333-444455556666\nE:ID_FS_TYPE=ext4\n", nullptr, "", 0x0c3f6a52,
         "EXT4"},
        {"E:ID_MODEL=no file system\n",
         "<device DEVNO=\"0x0801\" TIME=\"1\" LABEL=\"CACHED\" UUID=\"0000-1234\" "
         "TYPE=\"vfat\">DEV</device>\n",
         "CACHED", 0x00001234, "FAT"},
        {nullptr, nullptr, "", 0, nullptr},
    };
    for (const Case& c : cases) {
        // Both sources are removed first, so that a record from one case cannot answer for the
        // next.
        std::filesystem::remove_all(root_ + "/udev");
        std::filesystem::remove(root_ + "/blkid.tab");
        if (c.udev) WriteTextFile(root_ + "/udev/b" + number, c.udev);
        if (c.cache) {
            std::string cache = c.cache;
            // Searches for "DEV<" because "DEV" alone would match the DEVNO attribute first; only
            // three characters are replaced, which keeps the bracket.
            cache.replace(cache.find("DEV<"), 3, device);
            WriteTextFile(root_ + "/blkid.tab", cache);
        }
        asked_.clear();
        Facts f = Read();
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.label, c.label) << (c.udev ? c.udev : "-");
        // A null name marks the case in which nothing is known; its serial number and name are not
        // checked.
        if (c.fs) {
            EXPECT_EQ(f.serial, c.serial) << c.label;
            EXPECT_EQ(f.fs, c.fs) << c.label;
            EXPECT_TRUE(asked_.empty());
        } else {
            EXPECT_EQ(asked_, std::vector<std::string>{device}) << "probing only when nothing else knows";
        }
    }
}

// Checks the real permission test instead of the fixture's callback, with a user who cannot open
// the device but can read the links.
TEST_F(DeviceDatabaseTest, AnOrdinaryUserReadsLabelsWithoutTheDevice) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
    // The device is the system's own: the user may not read it, the device database is readable.
    ::chmod(root_.c_str(), 0755);
    ::chmod((root_ + "/device.img").c_str(), 0600);
    Link("by-label", "PUBLIC", root_ + "/device.img");
    // An unset callback leaves the decision to whether the user may read the device.
    sources_.MayProbe = nullptr;
    SetDeviceSources(&sources_);
    // Runs in a child because giving up root cannot be undone and would spoil later tests. Each
    // step returns its own number, so the exit status tells which one failed.
    int result = platform::testsupport::RunInChildProcess([&] {
        // The group has to change first: once the user id is no longer root, the process may not
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 90;
        if (::access((root_ + "/device.img").c_str(), R_OK) == 0) return 91;
        std::string label;
        if (!GetVolumeInformation("M:\\", &label, nullptr, nullptr, nullptr, nullptr)) return 92;
        if (label != "PUBLIC") return 93;
        std::error_code ignored;
        std::filesystem::remove(root_ + "/disk/by-label/PUBLIC", ignored);  // not this user's to remove
        if (!GetVolumeInformation("M:\\", &label, nullptr, nullptr, nullptr, nullptr)) return 94;
        return label == "PUBLIC" ? 0 : 95;
    });
    EXPECT_EQ(result, 0);
}

// The same code gets different words depending on the drive: Z: is marked writable but holds no
// FAT, while R: and F: are not writable images at all. Drive letters appear in upper case even
// when given in lower case, and a code without a text of its own is shown as a number.
TEST_F(VolumeTest, ErrorsAreExplainedInWords) {
    struct Case {
        char drive;
        uint32_t error;
        std::string reason;
    } cases[] = {
        {'R', ERROR_NOT_SUPPORTED,
         "this drive's label cannot be written (it is not a writable FAT disk image)"},
        {'F', ERROR_NOT_SUPPORTED,
         "this drive's label cannot be written (it is not a writable FAT disk image)"},
        {'Z', ERROR_NOT_SUPPORTED, "this drive's label cannot be written (it holds no FAT file system)"},
        {'H', ERROR_NOT_READY,
         "the folder " + root_ + "/missing of drive H: does not exist (no disk is in the drive)"},
        {'Q', ERROR_INVALID_DRIVE, "there is no drive Q:"},
        {'z', ERROR_UNRECOGNIZED_VOLUME, "the disk of drive Z: holds no file system that can be read"},
        {'D', ERROR_ACCESS_DENIED, "access was denied"},
        {'D', 4242, "error 4242"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeErrorReason(c.drive, c.error), c.reason) << c.drive << c.error;

    // The codes are those the routines give.
    EXPECT_FALSE(SetVolumeLabel("R:\\", "NEW"));
    // Ties the table to real use: these two codes are set by the routines themselves, not just
    // passed in by the test.
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(GetVolumeInformation("H:\\", nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}
