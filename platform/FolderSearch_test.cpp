// Searching a folder that may be listed but not entered (read permission without execute): its
// entries cannot be examined, so the search fails as for an unreadable folder instead of finding
// nothing, and a walk does not take the folder for an empty one.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestDrives.h"

namespace platform {
namespace {

using testsupport::TTempFolder;

TEST(FolderSearch, AFolderThatCannotBeEnteredIsDeniedNotEmpty) {
    TTempFolder root;
    root.WriteFile("OPEN/A.TXT", "a");
    root.WriteFile("SHUT/B.TXT", "b");
    ::chmod(root.Path().c_str(), 0755);
    ::chmod((root / "OPEN").c_str(), 0755);
    // Listable by everyone, enterable by nobody (root passes over permissions: the child is an
    // ordinary user then).
    ::chmod((root / "SHUT").c_str(), 0644);
    testsupport::TScopedDrives drives("D=" + root.Path());
    const int result = testsupport::RunInChildProcess([] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 90;
        WIN32_FIND_DATA data;
        const uint32_t all = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        if (FindFirstFile("D:\\SHUT\\*.*", data, all) != INVALID_HANDLE_VALUE) return 1;
        if (GetLastError() != ERROR_ACCESS_DENIED) return 2;
        const HANDLE open = FindFirstFile("D:\\OPEN\\A.TXT", data, all);
        if (open == INVALID_HANDLE_VALUE) return 3;
        FindClose(open);
        return data.cFileName == "A.TXT" ? 0 : 4;
    });
    ::chmod((root / "SHUT").c_str(), 0755);
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace platform
