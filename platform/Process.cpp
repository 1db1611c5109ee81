/*
 * Keeps one error code per thread, translates errno values into Windows numbers and those into
 * words, and wraps the POSIX calls for time, sleeping, ids and the host name. A failing call
 * passes its errno to FailWithErrno, which stores the translated code; the caller reads it with
 * GetLastError on the same thread and can put it into words with SystemErrorText. Nothing here
 * resets the code on success, so it tells something only after a call has reported failure.
 */
#include "platform/Process.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/CodePage.h"

namespace platform {

namespace {
// Each thread has its own copy, starting at ERROR_SUCCESS, so no lock is needed and a failure
// elsewhere cannot overwrite it.
thread_local uint32_t lastError = ERROR_SUCCESS;
}

uint32_t GetLastError() {
    return lastError;
}
void SetLastError(uint32_t code) {
    lastError = code;
}

// Several errno values share one code, so the way back is not unique: EACCES, EISDIR and EROFS all
// give 5. A value without a case counts as a device error.
uint32_t ErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        case EAGAIN:
            return ERROR_LOCK_VIOLATION;
        case ENOLCK:
            return ERROR_SHARING_BUFFER_EXCEEDED;
        case ENOTSUP:
            return ERROR_NOT_SUPPORTED;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EOVERFLOW:
        case EFBIG:
            return ERROR_DISK_FULL;
        default:
            return ERROR_IO_DEVICE;
    }
}

// Takes the errno as an argument, so it is read before anything here could change it. The result
// is false even for 0, which stores ERROR_SUCCESS.
bool FailWithErrno(int err) {
    SetLastError(ErrorFromErrno(err));
    return false;
}

bool FailWith(uint32_t code) {
    SetLastError(code);
    return false;
}

// The monotonic clock is unaffected by changes to the system time. Seconds are widened before
// multiplying; 12 s and 345678901 ns give 12345.
uint64_t GetTickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Keeps the low 32 bits. Unsigned differences stay right across the wrap: from 4294967290 to 4 is
// 10 ms.
uint32_t GetTickCount() {
    return static_cast<uint32_t>(GetTickCount64());
}

// Zero only gives up the rest of the time slice.
void Sleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t GetCurrentThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}
uint32_t GetCurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

bool ProcessIsRunning(uint32_t processId) {
    // To kill, 0 means the caller's own process group, and an id above INT32_MAX would turn
    // negative and name a group too, so neither may reach it.
    if (processId == 0 || processId > uint32_t(INT32_MAX)) return false;
    // Signal 0 delivers nothing and only checks that the process exists; EPERM means that it does
    // but may not be signalled.
    if (kill(static_cast<pid_t>(processId), 0) == 0) return true;
    return errno == EPERM;
}

std::string GetComputerName() {
    // Zero-filled and offered one byte short, so the name stays terminated even when it is cut.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "LOCALHOST";
    std::string name(host);
    if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    // Converted before the length is limited, so that the limit counts Windows-1252 characters and
    // cannot split a UTF-8 sequence. A host "filesrv.local" becomes "FILESRV".
    name = AnsiUpperString(Utf8ToAnsi(name));
    if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
    return name;
}

}  // namespace platform

namespace platform {

std::string SystemErrorText(uint32_t code) {
    switch (code) {
        case ERROR_SUCCESS:
            return "no error";
        case ERROR_INVALID_FUNCTION:
            return "the operation is not possible here";
        case ERROR_FILE_NOT_FOUND:
            return "the file was not found";
        case ERROR_PATH_NOT_FOUND:
            return "the folder was not found";
        case ERROR_TOO_MANY_OPEN_FILES:
            return "too many files are open";
        case ERROR_ACCESS_DENIED:
            return "access was denied";
        case ERROR_INVALID_HANDLE:
            return "the file is not open";
        case ERROR_NOT_ENOUGH_MEMORY:
            return "there is not enough memory";
        case ERROR_INVALID_DRIVE:
            return "the drive does not exist";
        case ERROR_WRITE_PROTECT:
            return "the disk is write-protected";
        case ERROR_NOT_READY:
            return "the drive is not ready";
        case ERROR_SHARING_VIOLATION:
            return "another program is using the file";
        case ERROR_LOCK_VIOLATION:
            return "another program has locked part of the file";
        case ERROR_SHARING_BUFFER_EXCEEDED:
            return "the file system could not lock the file";
        case ERROR_NOT_SUPPORTED:
            return "the request is not supported";
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return "the file already exists";
        case ERROR_INVALID_PARAMETER:
            return "a parameter is incorrect";
        case ERROR_DISK_FULL:
            return "the disk is full";
        case ERROR_FILE_TOO_LARGE:
            return "the file is too large for the disk's file system";
        case ERROR_INVALID_NAME:
            return "the name is not a valid file name";
        case ERROR_DIR_NOT_EMPTY:
            return "the folder is not empty";
        case ERROR_FILENAME_EXCED_RANGE:
            return "the name is too long";
        case ERROR_DIRECTORY:
            return "the name is not a folder";
        case ERROR_IO_DEVICE:
            return "the device reported an input/output error";
        case 1005:
            return "the disk holds no file system that can be read";
        case 1155:
            return "no program is associated with the file";
        default:
            // Also reached by codes that have a constant but no words here: ERROR_NOT_SAME_DEVICE
            // gives "error 17".
            return "error " + std::to_string(code);
    }
}

}  // namespace platform
