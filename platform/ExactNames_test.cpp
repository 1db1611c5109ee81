// Names meant exactly: on a disk that cannot tell letter cases apart, through links, and a file
// replaced in one step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Volume.h"
#include "platform/testsupport/TestDrives.h"

namespace platform {
namespace {

using testsupport::ReadNativeFile;
using testsupport::TScopedDrives;
using testsupport::TTempFolder;

// Every file below a folder: its bytes and its permission bits, by relative path.
std::map<std::string, std::string> ExactNamesSnapshot(const std::string& folder) {
    // A map sorts by path, so two snapshots compare equal whatever order the folder was walked in.
    // Folders get no entry: creating or removing an empty one does not show.
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        // lstat describes a link itself, so a link is recorded by its target path and not by the
        // contents of the file behind it.
        if (lstat(e.path().c_str(), &st) != 0) continue;
        const std::string relative = std::filesystem::relative(e.path(), folder);
        if (S_ISLNK(st.st_mode))
            out[relative] = "link to " + std::filesystem::read_symlink(e.path()).string();
        else if (S_ISREG(st.st_mode))
            out[relative] = ReadNativeFile(e.path()) + " mode " + std::to_string(st.st_mode & 07777);
    }
    return out;
}

// The checks a case-blind disk must pass, on any drive whose folder holds "a.txt" ("lower") and
// "Docs/Note.txt" and nothing else of those names.
void ExpectCaseBlindAnswers(char letter) {
    const std::string d(1, letter);
    // Outside the tools' scope a name is found in any case, and no twin can be made beside it.
    EXPECT_NE(GetFileAttributes(d + ":\\A.TXT"), INVALID_FILE_ATTRIBUTES);
    // CREATE_NEW fails on a.txt although the spelling differs, which is how the disk shows that
    // both names mean one file.
    EXPECT_EQ(CreateFile(d + ":\\A.TXT", GENERIC_WRITE, 0, CREATE_NEW, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // Lives until the function returns, so everything below runs in the exact mode and the three
    // checks above run without it.
    TExactNames exact;
    struct TCase {
        const char* path;
        bool found;
        uint32_t error;
        const char* twin;
    };
    // The error tells which part of the path is misspelt: the last name gives "file not found", a
    // folder before it "path not found". A twin is reported only for the last name, as the folder
    // spells it, so \DOCS\Note.txt has none, and neither has B.TXT, which exists in no spelling.
    const TCase cases[] = {
        {"\\a.txt", true, 0, ""},
        {"\\A.TXT", false, ERROR_FILE_NOT_FOUND, "a.txt"},
        {"\\Docs\\Note.txt", true, 0, ""},
        {"\\DOCS\\Note.txt", false, ERROR_PATH_NOT_FOUND, ""},
        {"\\Docs\\NOTE.TXT", false, ERROR_FILE_NOT_FOUND, "Note.txt"},
        {"\\B.TXT", false, ERROR_FILE_NOT_FOUND, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared so that an error left by an earlier call cannot satisfy the check below.
        SetLastError(0);
        EXPECT_EQ(GetFileAttributes(d + ":" + c.path) != INVALID_FILE_ATTRIBUTES, c.found);
        if (!c.found) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(CaseTwinOf(d + ":" + c.path), c.twin);
    }
    // The twin is neither opened, nor overwritten, nor replaced, nor deleted under the name.
    for (const uint32_t disposition : {CREATE_ALWAYS, OPEN_ALWAYS, CREATE_NEW}) {
        // CREATE_ALWAYS and OPEN_ALWAYS normally accept an existing file; here they must fail like
        // CREATE_NEW, or a.txt would be emptied or opened under a name it does not have.
        EXPECT_EQ(CreateFile(d + ":\\A.TXT", GENERIC_WRITE, 0, disposition, 0), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    }
    // The moves need a source that exists in its exact spelling, so that their failure can only
    // come from the target name.
    const HANDLE made = CreateFile(d + ":\\~NEW.TMP", GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    EXPECT_FALSE(MoveFile(d + ":\\~NEW.TMP", d + ":\\A.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Permission to replace covers a file of exactly this name, not its twin.
    EXPECT_FALSE(MoveFileEx(d + ":\\~NEW.TMP", d + ":\\A.TXT", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(DeleteFile(d + ":\\A.TXT"));
    EXPECT_FALSE(SetFileAttributes(d + ":\\A.TXT", FILE_ATTRIBUTE_READONLY));
    // Puts the folder back as it was, which the caller's snapshot comparison relies on.
    EXPECT_TRUE(DeleteFile(d + ":\\~NEW.TMP"));
}

TEST(CaseBlindDrive, ANameCountsOnlyInTheSpellingTheFolderListsUnderExactNames) {
    TTempFolder disk, sensitive;
    disk.WriteFile("a.txt", "lower");
    disk.WriteFile("Docs/Note.txt", "note");
    sensitive.WriteFile("a.txt", "lower");
    // E is declared case-blind in the drive specification and F is left as the disk answers, so
    // one test covers both kinds.
    TScopedDrives drives("E=" + disk.Path() + "|case=blind;F=" + sensitive.Path());
    const auto before = ExactNamesSnapshot(disk.Path());
    ExpectCaseBlindAnswers('E');
    // Equal snapshots show that the refused calls changed neither the bytes nor the permission
    // bits, and that the temporary file is gone.
    EXPECT_EQ(ExactNamesSnapshot(disk.Path()), before);

    // A disk that tells cases apart holds no twin: another spelling is simply another name there.
    {
        TExactNames exact;
        EXPECT_EQ(CaseTwinOf("F:\\A.TXT"), "");
        // The same call that fails on E succeeds here and creates a second file beside a.txt.
        const HANDLE h = CreateFile("F:\\A.TXT", GENERIC_WRITE, 0, CREATE_NEW, 0);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    EXPECT_EQ(ReadNativeFile(sensitive / "a.txt"), "lower");
    // The volume says how it searches.
    uint32_t flags = 0;
    ASSERT_TRUE(GetVolumeInformation("E:\\", nullptr, nullptr, nullptr, &flags, nullptr));
    EXPECT_EQ(flags & FILE_CASE_SENSITIVE_SEARCH, 0u);
    ASSERT_TRUE(GetVolumeInformation("F:\\", nullptr, nullptr, nullptr, &flags, nullptr));
    EXPECT_EQ(flags & FILE_CASE_SENSITIVE_SEARCH, FILE_CASE_SENSITIVE_SEARCH);
}

// A FAT image mounted through FUSE, where the machine can: the real file system answers as the
// stand-in does. Skipped where FUSE or the mounting program is missing.
TEST(CaseBlindDrive, AFatImageMountedThroughFuseAnswersAsTheStandInDoes) {
    // Mounting needs root and a usable FUSE device, and both programs are looked up before
    // anything is created.
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0 ||
        system("command -v fusefat >/dev/null 2>&1") != 0 ||
        system("command -v mkfs.fat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no FUSE FAT driver here";
    TTempFolder work;
    const std::string image = work / "fat.img", mount = work.MakeFolder("mnt");
    ASSERT_EQ(system(("truncate -s 4M '" + image + "' && mkfs.fat '" + image + "' >/dev/null 2>&1").c_str()),
              0);
    // The time limit keeps a hanging mount program from blocking the whole test run; running out
    // of time also counts as a skip.
    if (system(("timeout 20 fusefat -o rw+ '" + image + "' '" + mount + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "FUSE cannot mount here";
    // A destructor does the unmounting so that it also happens when an ASSERT leaves the test
    // early. Declared after work, it runs before work is destroyed; if the plain unmount fails, a
    // lazy one is tried.
    struct TUnmount {
        std::string mount;
        ~TUnmount() {
            if (system(("fusermount -u '" + mount + "' >/dev/null 2>&1").c_str()) != 0)
                (void)system(("umount -l '" + mount + "' >/dev/null 2>&1").c_str());
        }
    } unmount{mount};
    {
        // No case=blind here: the blindness has to come from the mounted file system itself.
        TScopedDrives drives("G=" + mount);
        // Builds the contents ExpectCaseBlindAnswers requires, a.txt with "lower" and
        // Docs\Note.txt, through the drive under test.
        const HANDLE a = CreateFile("G:\\a.txt", GENERIC_WRITE, 0, CREATE_NEW, 0);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        uint32_t written = 0;
        WriteFile(a, "lower", 5, &written);
        CloseHandle(a);
        ASSERT_TRUE(CreateDirectory("G:\\Docs"));
        const HANDLE n = CreateFile("G:\\Docs\\Note.txt", GENERIC_WRITE, 0, CREATE_NEW, 0);
        ASSERT_NE(n, INVALID_HANDLE_VALUE);
        CloseHandle(n);
        ExpectCaseBlindAnswers('G');
        EXPECT_EQ(ReadNativeFile(mount + "/a.txt"), "lower");
    }
}

TEST(ExactNames, NoFolderIsReachedThroughALink) {
    TTempFolder disk, elsewhere;
    disk.WriteFile("Real/f.txt", "on the disk");
    elsewhere.WriteFile("f.txt", "another disk's file");
    // Out leads to a different folder tree, while In stays on the same disk. Both must be refused
    // under exact names, so the rule concerns the link and not where it ends.
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), (disk / "Out").c_str()), 0);
    ASSERT_EQ(symlink("Real", (disk / "In").c_str()), 0);
    TScopedDrives drives("D=" + disk.Path());
    const auto outside = ExactNamesSnapshot(elsewhere.Path());
    // Outside the tools' scope links are followed, as they always were.
    EXPECT_NE(GetFileAttributes("D:\\Out\\f.txt"), INVALID_FILE_ATTRIBUTES);
    {
        TExactNames exact;
        for (const char* path : {"D:\\Out\\f.txt", "D:\\In\\f.txt"}) {
            SCOPED_TRACE(path);
            SetLastError(0);
            EXPECT_EQ(GetFileAttributes(path), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
            EXPECT_FALSE(DeleteFile(path));
            EXPECT_FALSE(SetFileAttributes(path, FILE_ATTRIBUTE_READONLY));
            // CREATE_ALWAYS would empty the file behind the link if the path were followed; the
            // snapshot taken above would then differ.
            EXPECT_EQ(CreateFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0), INVALID_HANDLE_VALUE);
        }
        WIN32_FIND_DATA data;
        EXPECT_EQ(FindFirstFile("D:\\Out\\*.*", data), INVALID_HANDLE_VALUE);
        // The file that In leads to can still be reached by its real path, so it is the route that
        // is refused and not the file.
        EXPECT_NE(GetFileAttributes("D:\\Real\\f.txt"), INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_EQ(ExactNamesSnapshot(elsewhere.Path()), outside);
    EXPECT_EQ(ReadNativeFile(disk / "Real/f.txt"), "on the disk");
}

TEST(FileAttributes, AreSetOnALinkItselfNeverOnTheFileItPointsTo) {
    TTempFolder disk;
    disk.WriteFile("target.txt", "kept read-only");
    // The target starts without any write bit, so a change that reached through the link would
    // show in its mode.
    ASSERT_EQ(chmod((disk / "target.txt").c_str(), 0444), 0);
    ASSERT_EQ(symlink("target.txt", (disk / "link.txt").c_str()), 0);
    TScopedDrives drives("D=" + disk.Path());
    // Reading follows the link; setting does not reach through it.
    EXPECT_TRUE(GetFileAttributes("D:\\link.txt") & FILE_ATTRIBUTE_READONLY);
    // Asks for the read-only mark to be cleared. The call reports success, yet the write bits
    // checked next must still be zero on the target.
    EXPECT_TRUE(SetFileAttributes("D:\\link.txt", 0));
    struct stat st {};
    ASSERT_EQ(stat((disk / "target.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // Deleting the link removes the link alone.
    EXPECT_TRUE(DeleteFile("D:\\link.txt"));
    // is_symlink looks at the link itself, whereas exists would follow it and answer for the
    // target.
    EXPECT_FALSE(std::filesystem::is_symlink(disk / "link.txt"));
    ASSERT_EQ(stat((disk / "target.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(ReadNativeFile(disk / "target.txt"), "kept read-only");
}

TEST(MoveFileEx, ReplacesAFileInOneStepOrLeavesBothAsTheyWere) {
    TTempFolder disk;
    TScopedDrives drives("D=" + disk.Path());
    struct TCase {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // folder as its argument and sets up what stands at OLD.TXT.
        void (*prepare)(const TTempFolder&);
        bool moved;
        uint32_t error;
    };
    const TCase cases[] = {
        {"an existing file", [](const TTempFolder& f) { f.WriteFile("OLD.TXT", "old"); }, true, 0},
        {"no file of the name", [](const TTempFolder&) {}, true, 0},
        {"a file marked read-only",
         [](const TTempFolder& f) {
             f.WriteFile("OLD.TXT", "old");
             chmod((f / "OLD.TXT").c_str(), 0444);
         },
         false, ERROR_ACCESS_DENIED},
        {"a folder", [](const TTempFolder& f) { f.MakeFolder("OLD.TXT"); }, false, ERROR_ACCESS_DENIED},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case left, which may be a file or a folder, so that prepare
        // starts from a free name.
        std::filesystem::remove_all(disk / "OLD.TXT");
        c.prepare(disk);
        // Written anew each round, since a successful move has used it up.
        disk.WriteFile("NEW.TMP", "new");
        const auto before = ExactNamesSnapshot(disk.Path());
        SetLastError(0);
        EXPECT_EQ(MoveFileEx("D:\\NEW.TMP", "D:\\OLD.TXT", MOVEFILE_REPLACE_EXISTING), c.moved);
        if (c.moved) {
            EXPECT_EQ(ReadNativeFile(disk / "OLD.TXT"), "new");
            EXPECT_FALSE(std::filesystem::exists(disk / "NEW.TMP"));
        } else {
            EXPECT_EQ(GetLastError(), c.error);
            // A refusal must leave the source in place too, not only the target.
            EXPECT_EQ(ExactNamesSnapshot(disk.Path()), before);
        }
        // Takes back the 0444 of the read-only case. OLD.TXT exists after each case, either moved
        // there or left by the refusal, so this call, which throws on a missing path, finds it.
        std::filesystem::permissions(disk / "OLD.TXT", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }
    // Open elsewhere, or a failing rename: both stay; with write-through the folder is flushed.
    std::filesystem::remove_all(disk / "OLD.TXT");
    disk.WriteFile("OLD.TXT", "old");
    disk.WriteFile("NEW.TMP", "new");
    // The handle shares reading only, and that is what makes the replacement a sharing violation.
    // It has to be closed before the next steps, or they would fail for this reason and not for
    // theirs.
    const HANDLE open = CreateFile("D:\\OLD.TXT", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(MoveFileEx("D:\\NEW.TMP", "D:\\OLD.TXT", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(open);
    std::vector<std::string> asked;
    {
        TScopedFileFault fault([&](TFileOperation op, const std::string& native, int64_t, uint32_t) {
            asked.push_back(native);
            // Only the rename is made to fail; an empty TFileFault lets the other operations go
            // ahead.
            return op == TFileOperation::Rename ? TFileFault{ERROR_ACCESS_DENIED, -1} : TFileFault{};
        });
        EXPECT_FALSE(MoveFileEx("D:\\NEW.TMP", "D:\\OLD.TXT", MOVEFILE_REPLACE_EXISTING));
    }
    // With the rename refused, the old file still has its contents and the new one keeps its own
    // name, so no step before the rename may touch the target.
    EXPECT_EQ(ReadNativeFile(disk / "OLD.TXT"), "old");
    EXPECT_EQ(ReadNativeFile(disk / "NEW.TMP"), "new");
    // The first handler recorded the path of each operation, and those entries would spoil the
    // exact comparison below.
    asked.clear();
    {
        TScopedFileFault fault([&](TFileOperation op, const std::string& native, int64_t, uint32_t) {
            if (op == TFileOperation::Flush) asked.push_back(native);
            return TFileFault{};
        });
        EXPECT_TRUE(
            MoveFileEx("D:\\NEW.TMP", "D:\\OLD.TXT", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    }
    // Exactly one flush, and of the folder that holds the names, not of the file.
    EXPECT_EQ(asked, std::vector<std::string>{disk.Path()});
    EXPECT_EQ(ReadNativeFile(disk / "OLD.TXT"), "new");
}

}  // namespace
}  // namespace platform
