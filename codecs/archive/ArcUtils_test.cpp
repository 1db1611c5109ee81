/*
 * Checks the helpers that the archive code leans on: error codes and texts, path splitting and
 * containment, name composing, mask matching, small number and time conversions, the byte-wise CRC
 * and a nesting counter. Cases sit mostly in tables of input and expected result, which a loop
 * feeds to the function under test, often printing the input when a check fails. The tests share
 * no state, so their order does not matter. A change to a table row changes the contract that
 * callers such as the cabinet extraction rely on.
 */
#include "codecs/archive/ArcUtils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "codecs/archive/ArcErrors.h"
#include "codecs/deflate/Checksum.h"
#include "codecs/testsupport/TestFiles.h"
#include "framework/core/Strings.h"

namespace codecs {
namespace {

TEST(ArcErrors, EveryClassCarriesItsCodeAndText) {
    struct Case {
        int32_t Code;
        std::string Text;
        // A callable rather than an exception object, so that the concrete class is thrown and
        // then caught through its base without slicing.
        std::function<void()> Raise;
    };
    const std::vector<Case> cases = {
        {7, "Cannot insert file - duplicates stored name", [] { throw EArcDuplicateName(); }},
        {9, "Process aborted by user", [] { throw EArcUserAbort(); }},
        {19, "Directory does not exist", [] { throw EArcNoSuchDirectory(); }},
        {25, "File not found", [] { throw EArcFileNotFound(); }},
        {27, "Archive does not exist - FileName is blank", [] { throw EArcNoArchive(); }},
        {28, "Invalid file - not a PKZip file", [] { throw EArcZipInvalid(); }},
        {29, "Error reading archive", [] { throw EArcReadError(); }},
        {36, "Spanning not supported by this Archive type", [] { throw EArcSpanningNotSupported(); }},
        {50, "Cannot load cabinet.dll", [] { throw EArcNoCabinetDll(); }},
        {51, "FCI cannot open file", [] { throw EArcFCIFileOpenError(); }},
        {52, "FCI cannot read file", [] { throw EArcFCIFileReadError(); }},
        {53, "FCI cannot write file", [] { throw EArcFCIFileWriteError(); }},
        {54, "FCI close file error", [] { throw EArcFCIFileCloseError(); }},
        {55, "FCI file seek error", [] { throw EArcFCIFileSeekError(); }},
        {56, "FCI file delete error", [] { throw EArcFCIFileDeleteError(); }},
        {57, "FCI cannot add file", [] { throw EArcFCIAddFileError(); }},
        {58, "FCI cannot create context", [] { throw EArcFCICreateError(); }},
        {61, "FDI cannot enumerate files", [] { throw EArcFDICopyError(); }},
        {62, "FDI cannot create context", [] { throw EArcFDICreateError(); }},
        {64, "Invalid file - not a cabinet file", [] { throw EArcInvalidCabFile(); }},
    };
    for (const Case& c : cases) {
        try {
            c.Raise();
        } catch (const EArcException& e) {
            EXPECT_EQ(e.ErrorCode, c.Code);
            EXPECT_EQ(e.Message, c.Text);
            // Starting at -1 makes an output that was left unset fail the checks, since 0 is a
            // valid class and is the one expected for archive exceptions.
            int32_t cls = -1, code = -1;
            ExceptionToErrorClass(e, cls, code);
            EXPECT_EQ(cls, 0);
            EXPECT_EQ(code, c.Code);
        }
    }
    // The groups sit between the base and their members.
    EXPECT_THROW(throw EArcInvalidCabFile(), EArcCabException);
    // EXPECT_THROW also accepts classes derived from the named one, which is how this checks the
    // inheritance.
    EXPECT_THROW(throw EArcReadError(), EArcZipException);
    // An unknown code leaves the caller's text as it was, so a default message can be set
    // beforehand.
    std::string unchanged = "kept";
    MessageForCode(12345, unchanged);
    EXPECT_EQ(unchanged, "kept");
    // The blanks at both ends belong to the text and must not be trimmed.
    EXPECT_EQ(MessageForCode(316), " logging ");
}

TEST(ArcErrors, ErrorClassesOfOtherExceptions) {
    struct Case {
        std::function<void()> Raise;
        int32_t Class, Code;
    };
    // Only the I/O error brings a code of its own, here 5; the other classes are told apart by
    // class number and report code 0.
    const std::vector<Case> cases = {
        {[] { throw framework::EInOutError("io", 5); }, 1, 5},
        {[] { throw framework::EReadError("r"); }, 2, 0},
        {[] { throw framework::EFCreateError("c"); }, 3, 0},
        {[] { throw framework::EFOpenError("o"); }, 4, 0},
        {[] { throw framework::EListError("l"); }, 6, 0},
    };
    for (const Case& c : cases) {
        try {
            c.Raise();
        } catch (const std::exception& e) {
            // The exception arrives here as a plain std::exception, so the class has to be found
            // from its runtime type.
            int32_t cls = -1, code = -1;
            ExceptionToErrorClass(e, cls, code);
            EXPECT_EQ(cls, c.Class);
            EXPECT_EQ(code, c.Code);
        }
    }
}

TEST(ArcUtils, PathKindAndSplitting) {
    // 2 is a path that starts with a drive or a share, even "C:A.TXT" with no backslash; 1 has a
    // separator of either kind; 0 is a bare name.
    const std::pair<const char*, int> kinds[] = {{"C:\\DOCS\\A.TXT", 2}, {"\\\\SERVER\\SHARE", 2},
                                                 {"C:A.TXT", 2},         {"DOCS\\A.TXT", 1},
                                                 {"DOCS/A.TXT", 1},      {"A.TXT", 0}};
    for (auto& [path, kind] : kinds) EXPECT_EQ(PathKind(path), kind) << path;

    struct Split {
        const char* Path;
        const char* Drive;
        const char* Folder;
        const char* File;
    };
    // The drive comes back without a closing backslash and the folder with one, and forward
    // slashes are turned: "C:/DOCS/SUB/README.TXT" gives "C:", "DOCS\SUB\" and "README.TXT".
    const Split splits[] = {
        {"\\\\SERVER\\SHARE\\DOCS\\README.TXT", "\\\\SERVER\\SHARE", "DOCS\\", "README.TXT"},
        {"C:\\DOCS\\README.TXT", "C:", "DOCS\\", "README.TXT"},
        {"C:/DOCS/SUB/README.TXT", "C:", "DOCS\\SUB\\", "README.TXT"},
        {"DOCS\\README.TXT", "", "DOCS\\", "README.TXT"},
        {"README.TXT", "", "", "README.TXT"},
    };
    for (const Split& s : splits) {
        std::string drive, folder, file;
        SplitDriveFolderFile(s.Path, drive, folder, file);
        EXPECT_EQ(drive, s.Drive) << s.Path;
        EXPECT_EQ(folder, s.Folder) << s.Path;
        EXPECT_EQ(file, s.File) << s.Path;
    }
    EXPECT_EQ(StripDriveOfPath("C:\\DOCS\\README.TXT"), "DOCS\\README.TXT");
    // Only the leading run is removed. The ".." after "A" stays, unlike in ContainedRelativePath,
    // which drops it wherever it stands.
    EXPECT_EQ(StripLeadingParentRefs("..\\..\\A\\..\\B"), "A\\..\\B");
    // "C:" means the current folder of that drive and "C:\" its root, so adding a backslash would
    // change the place. An empty path stays empty for the same reason.
    EXPECT_EQ(WithTrailingBackslash("C:"), "C:");
    EXPECT_EQ(WithTrailingBackslash("C:\\A"), "C:\\A\\");
    EXPECT_EQ(WithTrailingBackslash(""), "");
    // 3 is the length of "A\B", the text before the second backslash; 5 is the length of the whole
    // string.
    EXPECT_EQ(PrefixBeforeBackslash("A\\B\\C", 2), 3);
    EXPECT_EQ(PrefixBeforeBackslash("A\\B\\C", 5), 5);
    framework::TStringList parts;
    SplitFolderParts("C:\\A\\B\\", &parts);
    // Stops the test before the indexing below if the count is off. The closing backslash must not
    // add an empty fourth part.
    ASSERT_EQ(parts.Count(), 3);
    EXPECT_EQ(parts[0], "C:");
    EXPECT_EQ(parts[2], "B");
}

// Stored paths as an archive's maker writes them, and what of each may be joined to a destination.
TEST(ArcUtils, StoredPathsAreMadeRelativeAndKeptInside) {
    // Drive, root and share marks are dropped but the names behind them stay, so a share's server
    // becomes an ordinary folder. An empty result means that nothing usable was left.
    const std::pair<std::string, std::string> cases[] = {
        {"docs\\readme.txt", "docs\\readme.txt"},
        {"docs/sub/readme.txt", "docs\\sub\\readme.txt"},
        {"../../evil.txt", "evil.txt"},
        {"..\\..\\..\\..\\evil.txt", "evil.txt"},
        {"a/../../b/./c.txt", "a\\b\\c.txt"},  // ".." never climbs, not even out of "a"
        {"C:\\Windows\\evil.dll", "Windows\\evil.dll"},
        {"C:evil.txt", "evil.txt"},
        {"\\abs\\evil.txt", "abs\\evil.txt"},
        {"/abs/evil.txt", "abs\\evil.txt"},
        {"\\\\server\\share\\x.txt", "server\\share\\x.txt"},
        {"a\\.. \\...\\ . \\b", "a\\b"},  // dots and blanks only are ".." to some systems
        {"...txt\\.x", "...txt\\.x"},     // names that only begin with dots are names
        {"..", ""},
        {"", ""},
        {"C:\\", ""},
    };
    for (const auto& [stored, inside] : cases) EXPECT_EQ(ContainedRelativePath(stored), inside) << stored;
    // The empty name counts as dots only, which lets the cabinet extraction refuse a stored path
    // that ends in a separator with this one test.
    for (const char* name : {"", ".", "..", "...", " ", ". .", " .."})
        EXPECT_TRUE(IsDotsOnlyName(name)) << name;
    for (const char* name : {".x", "x.", "a b", "..\\"}) EXPECT_FALSE(IsDotsOnlyName(name)) << name;
}

// A letter and its combining accent become the precomposed letter where Windows-1252 holds one;
// an accent no such letter is made with, or one after anything but an ASCII letter, stays.
TEST(ArcUtils, DecomposedLettersAreComposed) {
    // The bytes CC 81 are the combining acute accent in UTF-8, so "e" plus these two becomes C3
    // A9. In these literals a hex escape takes in any hex digits that follow, so a letter such as
    // "E" or "c" must not directly follow one.
    const struct {
        const char* Utf8;
        const char* Composed;
    } cases[] = {
        {"cafe\xCC\x81", "caf\xC3\xA9"},
        {"A\xCC\x8A E\xCC\x80 n\xCC\x83 c\xCC\xA7 Y\xCC\x88 y\xCC\x88",
         "\xC3\x85 \xC3\x88 \xC3\xB1 \xC3\xA7 \xC5\xB8 \xC3\xBF"},
        {"S\xCC\x8C z\xCC\x8C", "\xC5\xA0 \xC5\xBE"},
        {"q\xCC\x81", "q\xCC\x81"},                 // no precomposed letter in the code page
        {"\xCC\x81x", "\xCC\x81x"},                 // an accent before any letter
        {"\xC3\xA9\xCC\x81", "\xC3\xA9\xCC\x81"},   // after a letter that is not ASCII
        {"e\xCC\x81\xCC\x81", "\xC3\xA9\xCC\x81"},  // one accent only
        {"plain.txt", "plain.txt"},
        {"e\xCC", "e\xCC"},  // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(ComposedUtf8(c.Utf8), c.Composed) << c.Utf8;
}

TEST(ArcUtils, MatchesMaskTable) {
    struct Case {
        const char* Text;
        const char* Mask;
        bool Match;
    };
    // "*.*" also matches a name without a dot, "?" needs one character, and "*" does not match an
    // empty text. "ABCB" fits "*AB*B" with the second star taking "C", while "XXAB" has no "B"
    // left after "AB".
    const Case cases[] = {
        {"XXAB", "*AB*B", false},  {"ABC", "A?C", true},    {"AB", "AB?", false}, {"ABC", "*", true},
        {"ABC", "*.*", true},      {"", "", true},          {"", "*", false},     {"A.TXT", "*.TXT", true},
        {"A.TXT", "*.DOC", false}, {"ABCB", "*AB*B", true}, {"AB", "A*", true},   {"AB", "", false},
        {"ABC", "ABC", true},      {"ABC", "ABD", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(c.Text, 1, c.Mask, 1), c.Match) << c.Text << " / " << c.Mask;
}

TEST(ArcUtils, VolumeExtensionsPercentagesAndTimes) {
    EXPECT_EQ(SpannedVolumeExtension("ARCH.ZIP", 3), "ARCH.Z03");
    EXPECT_EQ(SpannedVolumeExtension("ARCH", 12), "ARCH.12");
    // Only the last two digits are kept, after the first letter of the old extension: 107 gives
    // "Z07".
    EXPECT_EQ(SpannedVolumeExtension("ARCH.ZIP", 107), "ARCH.Z07");

    // Results are cut down, not rounded, and capped at 100; a total of zero or less gives 0.
    // 200000000 times 100 does not fit in 32 bits, so that row catches a plain 32-bit product.
    const int32_t percents[][3] = {
        {50, 200, 25}, {300, 200, 100},          {5, 0, 0}, {5, -3, 0}, {200000000, 400000000, 50},
        {1, 3, 33},    {20000000, 20000000, 100}};
    for (auto& p : percents) EXPECT_EQ(PercentOf(p[0], p[1]), p[2]) << p[0] << "/" << p[1];

    framework::TDateTime epoch = UnixSecondsToDateTime(0);
    EXPECT_DOUBLE_EQ(epoch, framework::EncodeDate(1970, 1, 1));
    EXPECT_EQ(DateTimeToUnixSeconds(epoch), 0);
    framework::TDateTime t = UnixSecondsToDateTime(1000000000);  // 2001-09-09 01:46:40
    // 1000000000 seconds are 11574 days and 6400 seconds, which is 01:46:40. The time is a binary
    // fraction, hence the tolerance.
    EXPECT_NEAR(t, framework::EncodeDate(2001, 9, 9) + framework::EncodeTime(1, 46, 40, 0), 1e-9);
    // The way back must hit the exact second: cutting off a fraction that came out slightly low
    // would give 999999999.
    EXPECT_EQ(DateTimeToUnixSeconds(t), 1000000000);
    // Without a drive or share in the path the answer is -1, not the space of the current drive.
    EXPECT_EQ(FreeSpaceForPath("README.TXT"), -1);
    EXPECT_EQ(FreeSpaceForPath("DOCS\\README.TXT"), -1);
}

TEST(ArcUtils, CrcUpdateByteIsThePublishedCrc) {
    // The function does just the step for one byte; starting from all ones and inverting the end
    // value are left to the caller.
    uint32_t crc = 0xFFFFFFFF;
    // The cast keeps bytes of 0x80 and above from being sign-extended where char is signed.
    for (char c : std::string("123456789")) crc = CrcUpdateByte(static_cast<uint8_t>(c), crc);
    EXPECT_EQ(~crc, 0xCBF43926u);
    std::string data = testing::RandomBytes(5000, 77);
    crc = 0xFFFFFFFF;
    for (char c : data) crc = CrcUpdateByte(static_cast<uint8_t>(c), crc);
    // zlib's crc32 does both inversions itself, so it starts from 0 and its result is compared
    // with the inverted value.
    EXPECT_EQ(~crc, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), 5000)));
}

TEST(ArcUtils, PadLockCountsNesting) {
    TArcPadLock lock;
    lock.SetLocked(true);
    lock.SetLocked(true);
    EXPECT_EQ(lock.Depth(), 2);
    lock.SetLocked(false);
    lock.SetLocked(false);
    lock.SetLocked(false);  // an extra unlock does nothing
    // The depth stops at 0. If it fell to -1, the next lock would only bring it back to 0 and
    // would not count as held.
    EXPECT_EQ(lock.Depth(), 0);
}

}  // namespace
}  // namespace codecs
