#include "platform/testsupport/OtherProgramLock.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::testsupport {

TOtherProgramLock::TOtherProgramLock(const std::string& native, int64_t offset, int64_t length) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return;
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    std::fflush(nullptr);
    Child = fork();
    if (Child == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        char ok = '0';
        const int fd = open(native.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(offset);
        fl.l_len = static_cast<off_t>(length);
        if (fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0) ok = '1';
        if (write(fromChild[1], &ok, 1) != 1) _exit(2);
        char go = 0;
        while (read(toChild[0], &go, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    if (Child < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return;
    }
    ToChild = toChild[1];
    char ok = '0';
    ssize_t got;
    do {
        got = read(fromChild[0], &ok, 1);
    } while (got < 0 && errno == EINTR);
    close(fromChild[0]);
    Held = got == 1 && ok == '1';
}

TOtherProgramLock::~TOtherProgramLock() {
    Release();
}

void TOtherProgramLock::Release() {
    if (ToChild >= 0) {
        close(ToChild);  // the child's read ends
        ToChild = -1;
    }
    if (Child > 0) {
        int status = 0;
        while (waitpid(Child, &status, 0) < 0 && errno == EINTR) {
        }
        Child = -1;
    }
    Held = false;
}

}  // namespace platform::testsupport
