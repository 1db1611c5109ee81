/*
 * Forks the test process so that code runs in a second one: to its end, beside the test until
 * killed, or holding something until released. The first two forms pass their result through the
 * exit status, which is why it is cut to 8 bits; the holding form sends one byte through a pipe
 * instead. Waits are repeated on EINTR, so a signal does not lose the child's status.
 */
#include "platform/testsupport/ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/Process.h"
#include "platform/testsupport/TestChild.h"

namespace platform::testsupport {

int RunInChildProcess(const std::function<int()>& body) {
    // The child gets a copy of any unflushed stdio text, which would come out twice if the body
    // flushed it too.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(body() & 255);  // no destructors, no test framework in the child
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildResult(bool ok) {
    if (ok) return 0;
    const uint32_t code = GetLastError();
    // A failure without a last error gives 255, so it can't be taken for success; an error of 300
    // gives 255 as well.
    return code == 0 ? 255 : static_cast<int>(code > 255 ? 255 : code);
}

namespace {

int ExecThisProgramWith(std::string Argument, bool QuietOutput) {
    if (QuietOutput) {
        const int devNull = open("/dev/null", O_WRONLY);
        // Descriptor 1 stays redirected across execv, so the started program inherits it.
        if (devNull >= 0) dup2(devNull, 1);
    }
    char self[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 126;
    char* argv[] = {self, Argument.data(), nullptr};
    execv(self, argv);
    return 127;
}

}  // namespace

int ExecThisTestProgram(const char* Test, bool QuietOutput) {
    return ExecThisProgramWith(std::string("--gtest_filter=") + Test, QuietOutput);
}

int ExecTestChild(const char* Entry, bool QuietOutput) {
    return ExecThisProgramWith(std::string(kTestChildOption) + Entry, QuietOutput);
}

TChildProcess::TChildProcess(const std::function<int()>& body) {
    std::fflush(nullptr);
    Pid = fork();
    if (Pid == 0) _exit(body() & 255);  // no destructors, no test framework in the child
}

TChildProcess::~TChildProcess() {
    if (Pid <= 0 || Reaped) return;
    Kill();
    Wait();
}

void TChildProcess::Kill() {
    // Once the child is reaped its pid may belong to another process, so no signal is sent then.
    if (Pid > 0 && !Reaped) kill(Pid, SIGKILL);
}

int TChildProcess::Wait() {
    if (Pid <= 0) return -1;
    // A child can be reaped only once; later calls return the stored Status.
    if (!Reaped) {
        int status = 0;
        pid_t done = -1;
        do {
            done = waitpid(Pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        Reaped = true;
        Status = done == Pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return Status;
}

THoldingChild::THoldingChild(const std::function<bool()>& take) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return;
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    std::fflush(nullptr);
    Pid = fork();
    if (Pid == 0) {
        // The child must drop its own copy of the write end, or its read below would never see the
        // end of the pipe.
        close(toChild[1]);
        close(fromChild[0]);
        const char result = take() ? '1' : '0';
        if (write(fromChild[1], &result, 1) != 1) _exit(2);
        char byte = 0;
        ssize_t got;
        do {
            got = read(toChild[0], &byte, 1);  // ends when the parent closes its end
        } while (got > 0 || (got < 0 && errno == EINTR));
        _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    if (Pid < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return;
    }
    ToChild = toChild[1];
    char result = '0';
    ssize_t got;
    do {
        // Blocks until `take` has returned in the child, so Held is settled when the constructor
        // ends. A child that dies first sends no byte, and Held stays false.
        got = read(fromChild[0], &result, 1);
    } while (got < 0 && errno == EINTR);
    close(fromChild[0]);
    Held = got == 1 && result == '1';
}

THoldingChild::~THoldingChild() {
    Release();
}

void THoldingChild::Release() {
    if (ToChild >= 0) {
        // The child sits in read until the write end closes, so this has to come before the wait.
        close(ToChild);
        ToChild = -1;
    }
    if (Pid > 0) {
        int status = 0;
        while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
        }
        // With Pid and ToChild at -1, a second Release, such as the destructor's, does nothing
        // more.
        Pid = -1;
    }
    Held = false;
}

}  // namespace platform::testsupport
