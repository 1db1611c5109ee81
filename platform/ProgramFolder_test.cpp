#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/testsupport/UserEnv.h"

using namespace platform;
using platform::testsupport::ScopedUserEnv;

namespace {

bool IsFolder(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(ProgramFolder, ProgramFileLiesInTheKorvaneHome) {
    ScopedUserEnv env;
    env.Set("KORVANE_DRIVES", "C=/;D=" + env.Root() + "/kh");

    // Default: $XDG_DATA_HOME/korvane, created on first use.
    ReloadDriveMap();
    EXPECT_FALSE(IsFolder(env.Root() + "/data/korvane"));
    std::string name = GetModuleFileName();
    EXPECT_TRUE(IsFolder(env.Root() + "/data/korvane"));
    EXPECT_EQ(name, NativeToWindowsPath(env.Root() + "/data/korvane") + "\\Korvane.exe");
    EXPECT_EQ(name.substr(0, 3), "C:\\");
    EXPECT_EQ(ProgramFolderNative(), env.Root() + "/data/korvane");

    // $KORVANE_HOME wins, here the root of drive D:.
    env.Set("KORVANE_HOME", env.Root() + "/kh/");
    EXPECT_EQ(GetModuleFileName(), "D:\\Korvane.exe");
    EXPECT_TRUE(IsFolder(env.Root() + "/kh"));

    // A map with no drive that holds it gains one: C: when free, else the next free letter; the
    // program's files never land on a drive of the map that the user did not choose for them.
    struct Case {
        std::string map;
        std::string module;
    } cases[] = {
        {"D=" + env.Root() + "/data;E=" + env.Root() + "/e", "C:\\Korvane.exe"},
        {"C=" + env.Root() + "/data;D=" + env.Root() + "/d;F=" + env.Root() + "/f", "E:\\Korvane.exe"},
    };
    for (const Case& c : cases) {
        env.Set("KORVANE_DRIVES", c.map);
        ReloadDriveMap();
        EXPECT_EQ(GetModuleFileName(), c.module) << c.map;
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        auto drive = FindDrive(c.module[0]);
        ASSERT_TRUE(drive);
        EXPECT_EQ(drive->Root, env.Root() + "/kh");
        EXPECT_EQ(GetFullPathName(GetModuleFileName()), c.module) << "the path resolves on that drive";
    }
    env.Set("KORVANE_DRIVES", std::nullopt);
    ReloadDriveMap();
}

TEST(ProgramFolder, WorkFolderAndDocumentsFolderAreTheUsersOwn) {
    ScopedUserEnv env;
    ::mkdir((env.Root() + "/home").c_str(), 0700);
    ::mkdir((env.Root() + "/home/Papers").c_str(), 0700);
    env.Set("HOME", env.Root() + "/home");
    env.Set("KORVANE_HOME", env.Root() + "/kh");
    env.Set("KORVANE_DRIVES", "D=" + env.Root() + "/home;E=" + env.Root() + "/kh");
    ReloadDriveMap();

    // The engine's work files go to a folder of the program's own, whatever the start folder.
    EXPECT_EQ(SessionWorkFolder(), "E:\\Temp\\");
    EXPECT_TRUE(IsFolder(env.Root() + "/kh/Temp"));

    // "My Documents" is the documents folder of the user-dirs file, else the home folder.
    struct Case {
        const char* userDirs;  // nullptr: no user-dirs file
        const char* path;
        const char* expected;
    } cases[] = {
        {nullptr, "C:\\My Documents\\KorvaneSummary.txt", "D:\\KorvaneSummary.txt"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "C:\\My Documents\\KorvaneSummary.txt",
         "D:\\Papers\\KorvaneSummary.txt"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "c:\\my documents\\Sub\\X.TXT", "D:\\Papers\\Sub\\X.TXT"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n", "C:\\My Documents\\A.txt", "D:\\A.txt"},  // missing: home
        {nullptr, "C:\\My Documents Old\\A.txt", "C:\\My Documents Old\\A.txt"},
        {nullptr, "D:\\Reports\\A.txt", "D:\\Reports\\A.txt"},
    };
    for (const Case& c : cases) {
        ::unlink((env.Root() + "/config/user-dirs.dirs").c_str());
        if (c.userDirs)
            platform::testsupport::WriteTextFile(env.Root() + "/config/user-dirs.dirs", c.userDirs);
        EXPECT_EQ(UserFolderPath(c.path), c.expected)
            << c.path << " with " << (c.userDirs ? c.userDirs : "-");
    }

    // With no drive for the home folder, documents go to the program's folder.
    env.Set("KORVANE_DRIVES", "E=" + env.Root() + "/kh");
    ReloadDriveMap();
    EXPECT_EQ(UserDocumentsFolder(), "E:\\");
    env.Set("KORVANE_DRIVES", std::nullopt);
    ReloadDriveMap();
}

}  // namespace
