/*
 * Reads the user's name from the password database, or else from the login session, and builds a
 * named mutex from an exclusive flock on a file in the program folder. The constructor does not
 * wait for a lock held elsewhere.
 */
#include "platform/Instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/ProgramFolder.h"

namespace platform {

std::string GetUserName() {
    std::vector<char> buffer(1024);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    if (const char* login = getlogin()) return login;
    return {};
}

TNamedMutex::TNamedMutex(std::string_view Name) {
    std::string file(Name);
    for (char& c : file)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    std::string path = ProgramFolderNative() + "/" + file + ".lock";
    FFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A lock file this process may not write (a read-only program folder) still takes a lock.
    if (FFd < 0) FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0) return;
    while (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Another holder shows as EWOULDBLOCK; a different failure leaves AlreadyExists false.
        FAlreadyExists = errno == EWOULDBLOCK;
        break;
    }
}

TNamedMutex::~TNamedMutex() {
    // Closing gives up the lock, while the file stays for the next holder.
    if (FFd >= 0) ::close(FFd);
}

}  // namespace platform
