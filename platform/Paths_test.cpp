/*
 * Checks how Windows-style paths are mapped onto native ones through a table of drive letters, and
 * back again. The tests of the map itself work on plain strings. Those that need a disk fill a
 * temporary folder, put drives over it with TScopedDrives, call the path functions and compare the
 * result with the native path or the last-error code. The drive map, the current folder, the last
 * error, TMPDIR and the exact-names scope are state outside the functions called, so tests set or
 * clear what they depend on before they check it.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/TestDrives.h"

namespace platform {
namespace {

using testsupport::TScopedDrives;
using testsupport::TTempFolder;

TEST(DriveMap, ParsesLettersFoldersAndAttributes) {
    const auto drives = ParseDriveMap(
        " D=/srv/disk1|label=BACKUP01|serial=1A2B3C4D|fs=FAT32|type=removable|image=/path/img|writable ;"
        "e=/tmp/x/;1=/nope;F;G=;H=/a/../b//c|LABEL = Two Words ;D=/srv/disk2|label=LATER");
    // Seven entries leave three drives: "1" is no letter, "F" has no folder part and "G=" has an
    // empty one, while the second "D=" replaces the first instead of adding a record.
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].Letter, 'D');
    EXPECT_EQ(drives[0].Root, "/srv/disk2") << "a later entry for a letter wins";
    EXPECT_EQ(drives[0].Attribute("label"), "LATER");
    EXPECT_EQ(drives[1].Letter, 'E');
    EXPECT_EQ(drives[1].Root, "/tmp/x");
    EXPECT_TRUE(drives[1].Attributes.empty());
    // The root is folded as text, "/a/../b//c" to "/b/c". The key "LABEL" is found as "label", and
    // the blanks around key and value are gone while the one inside "Two Words" stays.
    EXPECT_EQ(drives[2].Letter, 'H');
    EXPECT_EQ(drives[2].Root, "/b/c");
    EXPECT_EQ(drives[2].Attribute("label"), "Two Words");

    const auto one = ParseDriveMap(
        "D=/srv/disk1|label=BACKUP01|serial=1A2B3C4D|fs=FAT32|type=removable|image=/path/img|writable");
    ASSERT_EQ(one.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"label", "BACKUP01"}, {"serial", "1A2B3C4D"}, {"fs", "FAT32"},
        {"type", "removable"}, {"image", "/path/img"}, {"writable", ""}};
    // The comparison covers order too: attributes keep the order they were written in, and a bare
    // word such as "writable" is kept with an empty value.
    EXPECT_EQ(one[0].Attributes, expected);
    EXPECT_TRUE(one[0].HasAttribute("writable"));
    EXPECT_FALSE(one[0].HasAttribute("readonly"));
    // A missing attribute reads as "", just as the bare "writable" does, so only HasAttribute can
    // tell the two apart.
    EXPECT_EQ(one[0].Attribute("readonly"), "");
}

TEST(DriveMap, DefaultGivesMountsBelowMediaAndMntTheNextLetters) {
    // Letters follow the sorted order of the paths, not the order of the input. The repeated
    // "/mnt/usb" counts once, the bare "/media" and "/mnt" get no letter, and "/mediaeval/no"
    // shows that the match is on whole components.
    const auto drives = DefaultDriveMap({"/", "/proc", "/run/media/me/X", "/mnt/usb", "/media/user/DISK B",
                                         "/media", "/mnt", "/home", "/mnt/usb", "/mediaeval/no"});
    std::vector<std::pair<char, std::string>> got;
    for (const auto& d : drives) got.emplace_back(d.Letter, d.Root);
    const std::vector<std::pair<char, std::string>> expected = {
        {'C', "/"}, {'D', "/media/user/DISK B"}, {'E', "/mnt/usb"}, {'F', "/run/media/me/X"}};
    EXPECT_EQ(got, expected);
}

TEST(Paths, FullPathNamesAreFoldedAgainstTheCurrentFolder) {
    TTempFolder c, d;
    c.MakeFolder("WORK/SUB");
    // Declared after the folders it points into, so the drives are taken down before those folders
    // are.
    TScopedDrives drives("C=" + c.Path() + ";D=" + d.Path());
    ASSERT_TRUE(SetCurrentDirectory("c:/work"));
    // The current folder keeps the caller's spelling "work", though the disk holds "WORK". The
    // drive letter is raised to upper case, the slash turned and a final backslash added.
    EXPECT_EQ(GetCurrentDirectory(), "C:\\work\\");
    // Each row is folded against C:\work\. Too many ".." steps stop at the root of the drive, and
    // a final backslash is kept. "C:rel" starts from the current folder, but "d:rel\f" starts from
    // the root of D:, which is not the current drive. Nothing was made on D:, so these paths need
    // not exist.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a.txt", "C:\\work\\a.txt"},
        {".\\SUB\\..\\b.txt", "C:\\work\\b.txt"},
        {"\\ROOT.TXT", "C:\\ROOT.TXT"},
        {"..\\..\\..\\x", "C:\\x"},
        {"d:rel\\f", "D:\\rel\\f"},
        {"C:rel", "C:\\work\\rel"},
        {"D:/Docs//README.TXT", "D:\\Docs\\README.TXT"},
        {"D:\\Docs\\", "D:\\Docs\\"},
        {"D:\\", "D:\\"},
        {"D:", "D:\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFullPathName(c.in), c.out) << c.in;
}

TEST(Paths, ResolvesComponentsWithoutRegardToCase) {
    TTempFolder root;
    root.WriteFile("tmp/abc.TXT", "x");
    root.WriteFile("Docs/Readme.txt", "spelled one way");
    // Both spellings must be able to stand side by side, so this test needs a temporary folder on
    // a file system that tells letter cases apart.
    root.WriteFile("Docs/README.TXT", "spelled exactly");
    // The literal is split because a hex escape takes every hex digit after it: without the break,
    // the "be" of "ber" would be read as part of \xBC.
    root.WriteFile(
        "\xC3\xBC"
        "ber/\xC3\xA9t\xC3\xA9.txt",
        "accents");  // über/été.txt in UTF-8
    TScopedDrives drives("C=" + root.Path());

    std::string native;
    ASSERT_TRUE(ResolveExistingPath("C:\\TMP\\ABC.txt", native));
    EXPECT_EQ(native, root / "tmp/abc.TXT");
    ASSERT_TRUE(ResolveExistingPath("C:\\docs\\README.TXT", native));
    EXPECT_EQ(native, root / "Docs/README.TXT") << "the exact spelling wins";
    // This spelling matches neither file exactly. The two differ first at the second byte, where
    // 'E' (0x45) sorts before 'e' (0x65), so README.TXT is taken whatever order the folder is
    // listed in.
    ASSERT_TRUE(ResolveExistingPath("C:\\DOCS\\readme.TXT", native));
    EXPECT_EQ(native, root / "Docs/README.TXT") << "the smaller name in byte order wins";
    // The request holds one Windows-1252 byte for each accented letter, while the disk holds two
    // UTF-8 bytes; folding of case has to work across that conversion.
    ASSERT_TRUE(
        ResolveExistingPath("C:\\\xDC"
                            "BER\\\xC9T\xC9.TXT",
                            native));  // ÜBER\ÉTÉ.TXT
    EXPECT_EQ(native, root /
                          "\xC3\xBC"
                          "ber/\xC3\xA9t\xC3\xA9.txt");

    TNativePath created;
    // A missing last name is no failure here, since a caller may want to create it: the existing
    // folder gets the disk's spelling "tmp", and the new name stays as given.
    ASSERT_TRUE(ResolveWindowsPath("C:\\TMP\\New File.dat", created));
    EXPECT_FALSE(created.Exists);
    EXPECT_EQ(created.Native, root / "tmp/New File.dat");

    struct Failure {
        const char* path;
        uint32_t code;
    } failures[] = {
        {"C:\\TMP\\MISSING.TXT", ERROR_FILE_NOT_FOUND},
        {"C:\\NOWHERE\\ABC.TXT", ERROR_PATH_NOT_FOUND},
        {"C:\\TMP\\ABC.TXT\\INNER", ERROR_PATH_NOT_FOUND},  // a file used as a folder
        {"Q:\\ABC.TXT", ERROR_INVALID_DRIVE},
        {"C:\\TMP\\A*C.TXT", ERROR_INVALID_NAME},
        {"C:\\TMP\\A|C.TXT", ERROR_INVALID_NAME},
    };
    for (const auto& f : failures) {
        // Cleared for each row, because two neighbouring rows expect the same code and a stale one
        // would let the second pass.
        SetLastError(0);
        EXPECT_FALSE(ResolveExistingPath(f.path, native)) << f.path;
        EXPECT_EQ(GetLastError(), f.code) << f.path;
    }
}

TEST(Paths, NativePathsTakeTheClosestDrive) {
    TTempFolder root;
    root.MakeFolder("inner/deeper");
    TScopedDrives drives("C=" + root.Path() + ";E=" + (root / "inner"));
    EXPECT_EQ(NativeToWindowsPath(root / "inner/deeper/f.txt"), "E:\\deeper\\f.txt");
    EXPECT_EQ(NativeToWindowsPath(root / "inner"), "E:\\");
    // "inner" is a prefix of "innerX" as text but not as a component, so E: must not claim this
    // path and it falls to C:.
    EXPECT_EQ(NativeToWindowsPath(root / "innerX/f"), "C:\\innerX\\f");
    // Dots are folded before a drive is chosen: "inner/.." leaves the folder of E:, so the result
    // is on C:.
    EXPECT_EQ(NativeToWindowsPath(root / "inner/../a/./b"), "C:\\a\\b");
    EXPECT_EQ(NativeToWindowsPath(root / "\xC3\xA9t\xC3\xA9"), "C:\\\xE9t\xE9");
    // A path that no drive holds gives an empty string.
    EXPECT_EQ(NativeToWindowsPath("/definitely/elsewhere"), "");

    ASSERT_EQ(chdir((root / "inner/deeper").c_str()), 0);
    // The current Windows folder is taken anew from the process's own folder, which chdir has just
    // changed behind its back.
    ReloadDriveMap();
    EXPECT_EQ(GetCurrentDirectory(), "E:\\deeper\\");
    // A relative native path is taken from the process's folder before it is matched with a drive.
    EXPECT_EQ(NativeToWindowsPath("x.txt"), "E:\\deeper\\x.txt");
}

// Names a Linux disk may hold that a Windows-1252 path cannot say as they are.
struct TOddName {
    const char* native;
    const char* ansi;  // the form kept inside the system
    // True when the converted form can stand in a Windows path and still lead to this entry.
    // "a?b.txt" converts to the same text and is still false, since '?' is a wildcard there.
    bool exact;
};
const TOddName kOddNames[] = {
    {"plain.txt", "plain.txt", true},
    {"caf\xC3\xA9.txt", "caf\xE9.txt", true},
    {"Readme.TXT", "Readme.TXT", true},
    {"a?b.txt", "a?b.txt", false},
    {"q\"*:<>|.txt", "q\"*:<>|.txt", false},
    {"tab\there", "tab\there", false},
    {"new\nline", "new\nline", false},
    {"\xD0\x94\xD0\xBE\xD0\xBA", "???", false},  // Cyrillic
    {"\xE6\x97\xA5\xE6\x9C\xAC", "??", false},   // Japanese
    {"bad\xFF\xFE.txt", "bad??.txt", false},     // not UTF-8
    {"a\\b", "a?b", false},                      // a backslash is part of the name
};

TEST(NativeNames, ConvertedFormsAndExactness) {
    for (const TOddName& n : kOddNames) {
        EXPECT_EQ(NativeNameToAnsi(n.native), n.ansi) << n.native;
        EXPECT_EQ(IsExactNativeName(n.native), n.exact) << n.native;
        // An exact name is its own component. The others get an escape, of which only the absence
        // of a backslash is checked here; the next test shows that it resolves.
        const std::string component = NativeNameComponent(n.native);
        if (n.exact)
            EXPECT_EQ(component, n.ansi);
        else
            EXPECT_EQ(component.find('\\'), std::string::npos) << "an escape never splits a path";
    }
}

TEST(NativeNames, EscapedComponentsReachTheVeryEntry) {
    TTempFolder root;
    for (const TOddName& n : kOddNames) {
        root.WriteFile(std::string("top/") + n.native, n.native);
        // Each name is tried both as a file, the last component, and as a folder in the middle of
        // a path. The contents carry the name, so reading them proves which entry was reached.
        root.WriteFile(std::string(n.native) + "/inner.txt", std::string("in ") + n.native);
    }
    // The real folder a/b, which a backslash inside the name "a\b" must never lead to.
    root.WriteFile("a/b/inner.txt", "the other a/b");
    TScopedDrives drives("D=" + root.Path());

    for (const TOddName& n : kOddNames) {
        const std::string name = NativeNameComponent(n.native);
        std::string native;
        ASSERT_TRUE(ResolveExistingPath("D:\\top\\" + name, native)) << n.native;
        EXPECT_EQ(native, root / (std::string("top/") + n.native));
        ASSERT_TRUE(ResolveExistingPath("D:\\" + name + "\\inner.txt", native)) << n.native;
        EXPECT_EQ(testsupport::ReadNativeFile(native), std::string("in ") + n.native);
        // The way back gives the converted form and not the escape: "a\b" comes out as
        // "D:\a?b\inner.txt", which is fit to show but does not lead back to the entry.
        EXPECT_EQ(NativeToWindowsPath(root / (std::string(n.native) + "/inner.txt")),
                  std::string("D:\\") + n.ansi + "\\inner.txt");
    }
    // An escape names its bytes only: no other spelling, and a missing name stays missing.
    std::string native;
    SetLastError(0);
    // "a?b.txt" does exist in top, but an escaped name is not matched without regard to case as a
    // plain one would be.
    EXPECT_FALSE(ResolveExistingPath("D:\\top\\" + NativeNameComponent("A?B.TXT"), native));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // An escape is pairs of hex digits between two \x01 bytes. These are, in turn, not hex, a
    // slash that would split the native path, half a pair, and nothing at all.
    for (const char* broken : {"\x01zz\x01",
                               "\x01"
                               "2f\x01",
                               "\x01"
                               "6\x01",
                               "\x01\x01"}) {
        SetLastError(0);
        EXPECT_FALSE(ResolveExistingPath(std::string("D:\\top\\") + broken, native)) << broken;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }

    // A search gives each entry's native name beside the converted one.
    std::multiset<std::pair<std::string, std::string>> found, expected;
    for (const TOddName& n : kOddNames) expected.emplace(n.ansi, n.native);
    WIN32_FIND_DATA data;
    // "*.*" must also list names without a dot, such as "a\b". The pairs go into a multiset
    // because the order of a search is not part of what is checked.
    const HANDLE search = FindFirstFile("D:\\top\\*.*", data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do
        if (data.cFileName != "." && data.cFileName != "..") found.emplace(data.cFileName, data.cNativeName);
    while (FindNextFile(search, data));
    FindClose(search);
    EXPECT_EQ(found, expected);
}

TEST(NativeNames, ExactNamesReachOnlyTheVeryEntry) {
    TTempFolder root;
    root.WriteFile("Photos/A.TXT", "upper");
    root.WriteFile(
        "Photos/\x01"
        "41\x01",
        "escape-shaped");
    // The entry that the escape-shaped name would reach if it were decoded; its contents are
    // checked at the end.
    root.WriteFile("Photos/A", "plain A");
    root.WriteFile("Docs/x.txt", "x");
    TScopedDrives drives("D=" + root.Path());
    struct TCase {
        const char* Path;
        bool Loose;  // found without the scope
        bool Exact;  // found under it
        uint32_t ExactError;
        const char* ExactNative;  // relative to the drive, when found under the scope
    };
    // Outside the scope all these paths resolve. Under it a wrong case in the last name gives
    // ERROR_FILE_NOT_FOUND, a wrong case in a folder gives ERROR_PATH_NOT_FOUND, and an escape is
    // refused as a name.
    const TCase cases[] = {
        {"D:\\Photos\\A.TXT", true, true, 0, "Photos/A.TXT"},
        {"D:\\Photos\\a.txt", true, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"D:\\photos\\A.TXT", true, false, ERROR_PATH_NOT_FOUND, nullptr},
        {"D:\\DOCS\\x.txt", true, false, ERROR_PATH_NOT_FOUND, nullptr},
        // The catalog's form of the name SOH "41" SOH: never the escape for "A".
        {"D:\\Photos\\\x01"
         "41\x01",
         true, false, ERROR_INVALID_NAME, nullptr},
    };
    for (const TCase& c : cases) {
        std::string native;
        EXPECT_EQ(ResolveExistingPath(c.Path, native), c.Loose) << c.Path;
        {
            TExactNames exact;
            EXPECT_TRUE(ExactNamesInForce());
            { TExactNames nested; }
            // The end of the inner scope must not switch off the outer one.
            EXPECT_TRUE(ExactNamesInForce()) << "scopes nest";
            SetLastError(0);
            const bool found = ResolveExistingPath(c.Path, native);
            EXPECT_EQ(found, c.Exact) << c.Path;
            if (found) {
                EXPECT_EQ(native, root / c.ExactNative);
            } else {
                EXPECT_EQ(GetLastError(), c.ExactError) << c.Path;
            }
            // Looking up and deleting must follow the same rule as resolving, or a misspelt path
            // could delete a file that the lookup says is not there.
            EXPECT_EQ(GetFileAttributes(c.Path) != INVALID_FILE_ATTRIBUTES, c.Exact) << c.Path;
            EXPECT_EQ(DeleteFile(c.Path), c.Exact) << c.Path;
            // The deletion was real, so the file is put back: the next row expects to find A.TXT
            // by its loose spelling.
            if (c.Exact) root.WriteFile(c.ExactNative, "again");
        }
        EXPECT_FALSE(ExactNamesInForce());
    }
    // Nothing but the names asked for was ever deleted.
    EXPECT_EQ(testsupport::ReadNativeFile(root / "Photos/A"), "plain A");
    EXPECT_EQ(testsupport::ReadNativeFile(root / "Photos/\x01"
                                                 "41\x01"),
              "escape-shaped");
    EXPECT_EQ(testsupport::ReadNativeFile(root / "Docs/x.txt"), "x");
}

// A file looked up by its very name: its folders resolved as always (other case, escapes), its
// own name never in another spelling, never a folder.
TEST(NativeNames, FileExistsExactlyTakesTheLastNameAsSpelled) {
    TTempFolder root;
    root.WriteFile("Arcs/GAME.zfc", "directory");
    root.WriteFile("Arcs/odd\x01name/X.ZFC", "directory");
    root.MakeFolder("Arcs/FOLDER.zfc");
    TScopedDrives drives("D=" + root.Path());
    // The name holds a control character, so it can be given in a path only as an escape;
    // exactness of the last name must not stop escapes in the folders before it.
    const std::string odd = NativeNameComponent("odd\x01name");
    const std::pair<std::string, bool> cases[] = {
        {"D:\\Arcs\\GAME.zfc", true},
        {"D:\\arcs\\GAME.zfc", true},  // the folders as always
        {"D:\\Arcs\\" + odd + "\\X.ZFC", true},
        {"D:\\Arcs\\GAME.ZFC", false},  // found by GetFileAttributes, in another spelling
        {"D:\\Arcs\\game.zfc", false},
        {"D:\\Arcs\\FOLDER.zfc", false},
        {"D:\\Arcs\\NONE.zfc", false},
        {"D:\\Missing\\GAME.zfc", false},
        {"D:\\Arcs\\", false},
    };
    for (const auto& [path, found] : cases) EXPECT_EQ(FileExistsExactly(path), found) << path;
    // Shows that the false result above comes from the spelling: the ordinary lookup does find
    // this file.
    EXPECT_NE(GetFileAttributes("D:\\Arcs\\GAME.ZFC"), INVALID_FILE_ATTRIBUTES);
}

TEST(FileIdentity, FollowsTheFileNotTheName) {
    TTempFolder root;
    root.WriteFile("a.txt", "12345");
    root.WriteFile("new.txt", "replacement");
    ASSERT_EQ(symlink((root / "a.txt").c_str(), (root / "link.txt").c_str()), 0);
    TScopedDrives drives("D=" + root.Path());
    // Kept open across the rename below, so that the old file lives on after its name has gone to
    // another.
    const HANDLE h = CreateFile("D:\\a.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    TFileIdentity opened, byName, byLink;
    ASSERT_TRUE(GetFileIdentity(h, opened));
    ASSERT_TRUE(GetFileIdentity("D:\\a.txt", byName));
    ASSERT_TRUE(GetFileIdentity("D:\\link.txt", byLink));
    EXPECT_TRUE(opened.SameFile(byName));
    EXPECT_TRUE(byLink.SameFile(byName)) << "a link reaches its target";
    EXPECT_EQ(opened.Size, 5);
    // Saved the way editors save: a new file renamed over the name.
    ASSERT_EQ(rename((root / "new.txt").c_str(), (root / "a.txt").c_str()), 0);
    TFileIdentity now;
    ASSERT_TRUE(GetFileIdentity("D:\\a.txt", now));
    EXPECT_FALSE(opened.SameFile(now));
    TFileIdentity stillOpened;
    // The handle still answers for the old file, while the name now reaches the new one.
    ASSERT_TRUE(GetFileIdentity(h, stillOpened));
    EXPECT_TRUE(stillOpened.SameFile(opened));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(GetFileIdentity("D:\\gone.txt", now));
}

TEST(Paths, TempFolderHasAFinalBackslash) {
    TTempFolder root;
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied before setenv, which may change or free the text that getenv pointed to.
    const std::string saved = oldTmp ? oldTmp : "";
    setenv("TMPDIR", (root / "t").c_str(), 1);
    {
        TScopedDrives drives("C=" + root.Path());
        EXPECT_EQ(GetTempPath(), "C:\\t\\");
    }
    {
        TScopedDrives drives("C=/");
        // With C: at the native root the temporary folder lies deep in the drive, so the expected
        // path is built by the conversion itself, plus the final backslash.
        EXPECT_EQ(GetTempPath(), NativeToWindowsPath(root / "t") + "\\");
    }
    // An unset TMPDIR is not the same as an empty one, and saved is "" for both, so the pointer
    // decides whether to set or unset.
    if (oldTmp)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(PathSeparatorsTest, TrailingBackslashAndSlashes) {
    EXPECT_EQ(IncludeTrailingBackslash("C:\\DATA"), "C:\\DATA\\");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\DATA\\"), "C:\\DATA\\");
    // An empty path stays empty; a backslash added to it would turn it into the root of a drive.
    EXPECT_EQ(IncludeTrailingBackslash(""), "");
    EXPECT_EQ(SlashesToBackslashes("a/b\\c/"), "a\\b\\c\\");
    EXPECT_EQ(SlashesToBackslashes(""), "");
}

TEST(DriveMapTest, AMapGainsADriveForAFolderNoneOfItsDrivesHolds) {
    // Writes the records in the order they stand, so the comparison also checks that a gained
    // drive is put in its place by letter.
    auto letters = [](const std::vector<TDriveRecord>& drives) {
        std::string out;
        for (const auto& d : drives) out += std::string(1, d.Letter) + "=" + d.Root + ";";
        return out;
    };
    std::string all;
    for (char c = 'C'; c <= 'Z'; ++c) all += std::string(1, c) + "=/d" + std::string(1, c) + ";";
    // The folder gets the first free letter from C: on; A: and B: are passed over, as
    // "A=/floppy;C=/srv/c" gains D:. A final slash is dropped, and nothing is added when a drive
    // already holds the folder.
    struct Case {
        std::string map, folder, expected;
    } cases[] = {
        {"D=/srv/a;E=/srv/b", "/home/ann/.local/share/korvane",
         "C=/home/ann/.local/share/korvane;D=/srv/a;E=/srv/b;"},
        {"C=/srv/c;D=/srv/a;F=/srv/f", "/k/", "C=/srv/c;D=/srv/a;E=/k;F=/srv/f;"},
        {"A=/floppy;C=/srv/c", "/k", "A=/floppy;C=/srv/c;D=/k;"},
        {"C=/;D=/srv/a", "/home/k", "C=/;D=/srv/a;"},        // held by C:
        {"D=/home", "/home/k", "D=/home;"},                  // held by D:
        {"D=/home/kx", "/home/k", "C=/home/k;D=/home/kx;"},  // a name that only begins the same
        {"", "/k", "C=/k;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(letters(WithDriveForFolder(ParseDriveMap(c.map), c.folder)), c.expected) << c.map;
    // The gained drive is not where a start folder outside the map lands.
    {
        TTempFolder other;
        TScopedDrives drives("E=" + other.Path() + ";F=" + other.Path() + "/f");
        EXPECT_EQ(GetCurrentDirectory(), "E:\\");
    }
    auto full = WithDriveForFolder(ParseDriveMap(all), "/k");
    // C: to Z: are 24 letters and all are taken, so Z: gives up "/dZ" for the folder and the count
    // stays the same.
    ASSERT_EQ(full.size(), 24u);
    EXPECT_EQ(full.back().Letter, 'Z');
    EXPECT_EQ(full.back().Root, "/k") << "the program's folder is reachable even then";
    EXPECT_EQ(full.back().Attribute("type"), "fixed");
}

}  // namespace
}  // namespace platform
