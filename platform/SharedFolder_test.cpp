// A folder shared by every user of the machine is used only when nobody but this user or root can
// take away the files in it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Files.h"
#include "platform/testsupport/TestDrives.h"

namespace platform {
namespace {

TEST(SharedFolderTest, OnlyThisUsersOrRootsFolderIsUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder to another user";
    constexpr uid_t kOther = 65534;
    constexpr mode_t kShared = S_ISVTX | 0777;
    struct TCase {
        const char* What;
        uid_t Owner;
        mode_t Mode;
        bool Used;
        mode_t ModeAfter;
    } cases[] = {
        {"this user's own, private", 0, 0700, true, kShared},
        {"this user's own, shared", 0, kShared, true, kShared},
        // Its owner could rename or delete any note in it, sticky or not.
        {"another user's, shared", kOther, kShared, false, kShared},
        {"another user's, private", kOther, 0700, false, 0700},
    };
    testsupport::TTempFolder root;
    testsupport::TScopedDrives drives("D=" + root.Path());
    const std::string folder = root / "shared";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove_all(folder);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), c.Owner, c.Owner), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.Mode), 0);
        SetLastError(0);
        EXPECT_EQ(CreateSharedFolder("D:\\shared"), c.Used);
        if (!c.Used) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
        struct stat st {};
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.ModeAfter);
        EXPECT_EQ(st.st_uid, c.Owner) << "the folder changed hands";
    }
}

// Root's shared folder (the machine's temporary folder is one) serves another user; root's private
// one is not opened by that user. Run in a child process that becomes the other user.
TEST(SharedFolderTest, RootsSharedFolderServesAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a process as another user";
    testsupport::TTempFolder root;
    ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);
    const std::string shared = root.MakeFolder("shared"), closed = root.MakeFolder("closed");
    ASSERT_EQ(chmod(shared.c_str(), S_ISVTX | 0777), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0755), 0);
    testsupport::TScopedDrives drives("D=" + root.Path());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        if (setgid(65534) != 0 || setuid(65534) != 0)
            code = 1;
        else if (!CreateSharedFolder("D:\\shared"))
            code = 2;
        else if (CreateSharedFolder("D:\\closed"))
            code = 3;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: could not become the other user, 2: root's shared folder refused, "
           "3: root's private folder taken";
    struct stat st {};
    ASSERT_EQ(lstat(closed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0755));
}

}  // namespace
}  // namespace platform
