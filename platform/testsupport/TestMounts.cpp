/*
 * Makes real mounts for tests and reports a refusal as a text in FWhy instead of throwing, so a
 * test can skip. The pass-through runs in a forked driver process that repeats each file system
 * call below the source folder. Parent and driver share two integers through which FailWith
 * switches errors on and off, and a pipe carries one byte telling whether the mount succeeded.
 * Unmount lifts the fault, unmounts, ends the driver and only then drops the shared memory; the
 * destructor calls it too.
 */
#include "platform/testsupport/TestMounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef KORVANE_TEST_FUSE3
#define FUSE_USE_VERSION 31
#include <fuse.h>
#endif

namespace platform::testsupport {

namespace {

// Whether At is a mount point now (its device differs from its parent's).
bool IsMountPoint(const std::string& at) {
    struct stat self {
    }, parent{};
    // A FUSE mount whose driver has died cannot be looked at, but it is still mounted, so these
    // two errors count as yes.
    if (::stat(at.c_str(), &self) != 0) return errno == ENOTCONN || errno == EIO;
    if (::stat((at + "/..").c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev;
}

}  // namespace

std::string BindMountsUnavailable() {
    if (::geteuid() != 0) return "bind mounts need root";
    return {};
}

std::string FuseMountsUnavailable() {
    if (::geteuid() != 0) return "FUSE mounts of the tests need root";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is not there";
    return {};
}

TTestMount TTestMount::Bind(const std::string& from, const std::string& at) {
    TTestMount m;
    m.FAt = at;
    m.FWhy = BindMountsUnavailable();
    if (!m.FWhy.empty()) return m;
    // The file system type and data are ignored for a bind mount, so both are null.
    if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        m.FWhy = std::string("bind mount refused: ") + std::strerror(errno);
        return m;
    }
    m.FMounted = true;
    return m;
}

TTestMount TTestMount::FatImage(const std::string& image, const std::string& at) {
    TTestMount m;
    m.FAt = at;
    m.FWhy = FuseMountsUnavailable();
    if (!m.FWhy.empty()) return m;
    if (::access("/usr/bin/fusefat", X_OK) != 0) {
        m.FWhy = "fusefat is not installed";
        return m;
    }
    const std::string command = "/usr/bin/fusefat -o rw+ '" + image + "' '" + at + "' >/dev/null 2>&1";
    // A zero exit status alone is not enough: the folder must also show a device other than its
    // parent's before it counts as mounted.
    if (std::system(command.c_str()) != 0 || !IsMountPoint(at)) {
        m.FWhy = "fusefat could not mount the image";
        return m;
    }
    m.FMounted = true;
    return m;
}

#ifdef KORVANE_TEST_FUSE3
namespace {

// The pass-through driver, in a process of its own: each call is made on the same path below
// Root, unless the shared fault says to fail.
std::string passRoot;
// Element 0 is the errno to fail with, 0 for none; a nonzero element 1 exempts PassGetattr. It is
// volatile because the test process changes it while the driver runs.
volatile int* passFault = nullptr;

// FUSE hands over paths that begin with a slash, so joining is enough: root /tmp/a and /b.txt give
// /tmp/a/b.txt.
std::string Under(const char* path) {
    return passRoot + path;
}

// A macro, because it has to return from the calling handler. The shared value is read once, so
// the number tested is the number returned even if the test changes it meanwhile. FUSE expects
// errors negated: EIO, 5, is returned as -5.
#define KV_FAULT                                                     \
    do {                                                             \
        if (const int fault = *passFault; fault != 0) return -fault; \
    } while (0)

int PassGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (passFault[1] == 0) KV_FAULT;
    // An open handle is asked directly, so a file already unlinked still answers. Without one,
    // lstat describes a symbolic link itself rather than its target.
    const int r = fi != nullptr ? ::fstat(static_cast<int>(fi->fh), st) : ::lstat(Under(path).c_str(), st);
    return r == 0 ? 0 : -errno;
}

int PassReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                fuse_readdir_flags) {
    KV_FAULT;
    DIR* dir = ::opendir(Under(path).c_str());
    if (dir == nullptr) return -errno;
    // Each entry is passed with offset 0, which tells libfuse that the whole folder comes in one
    // call; the offset parameter can therefore be ignored.
    while (const dirent* e = ::readdir(dir))
        fill(buffer, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    ::closedir(dir);
    return 0;
}

int PassOpen(const char* path, fuse_file_info* fi) {
    KV_FAULT;
    const int fd = ::open(Under(path).c_str(), fi->flags);
    if (fd < 0) return -errno;
    // The descriptor travels in fh to the read, write, fsync and release handlers, and PassRelease
    // closes it.
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int PassCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    KV_FAULT;
    // The mode takes effect only together with O_CREAT, so the flag is added whatever the request
    // carried.
    const int fd = ::open(Under(path).c_str(), fi->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int PassRead(const char*, char* buffer, size_t size, off_t at, fuse_file_info* fi) {
    KV_FAULT;
    // The offset comes with each request, so the descriptor's own position is neither used nor
    // moved. A short count is passed on as it is, and 0 means end of file.
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, at);
    return n < 0 ? -errno : static_cast<int>(n);
}

int PassWrite(const char*, const char* buffer, size_t size, off_t at, fuse_file_info* fi) {
    KV_FAULT;
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, at);
    return n < 0 ? -errno : static_cast<int>(n);
}

// No fault check here: the descriptor must be closed even while calls are made to fail, or the
// driver would leak it.
int PassRelease(const char*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

// The kernel sends a flush when a program closes a descriptor. Nothing is buffered here, so the
// handler exists to let close itself fail under a fault.
int PassFlush(const char*, fuse_file_info*) {
    KV_FAULT;
    return 0;
}

int PassFsync(const char*, int, fuse_file_info* fi) {
    KV_FAULT;
    return ::fsync(static_cast<int>(fi->fh)) == 0 ? 0 : -errno;
}

int PassUnlink(const char* path) {
    KV_FAULT;
    return ::unlink(Under(path).c_str()) == 0 ? 0 : -errno;
}

int PassMkdir(const char* path, mode_t mode) {
    KV_FAULT;
    return ::mkdir(Under(path).c_str(), mode) == 0 ? 0 : -errno;
}

int PassRmdir(const char* path) {
    KV_FAULT;
    return ::rmdir(Under(path).c_str()) == 0 ? 0 : -errno;
}

int PassRename(const char* from, const char* to, unsigned int flags) {
    KV_FAULT;
    // renameat2 carries flags such as RENAME_NOREPLACE to the source folder's file system; plain
    // rename has no place for them.
    return ::renameat2(AT_FDCWD, Under(from).c_str(), AT_FDCWD, Under(to).c_str(), flags) == 0 ? 0 : -errno;
}

int PassChmod(const char* path, mode_t mode, fuse_file_info*) {
    KV_FAULT;
    return ::chmod(Under(path).c_str(), mode) == 0 ? 0 : -errno;
}

int PassTruncate(const char* path, off_t size, fuse_file_info* fi) {
    KV_FAULT;
    const int r =
        fi != nullptr ? ::ftruncate(static_cast<int>(fi->fh), size) : ::truncate(Under(path).c_str(), size);
    return r == 0 ? 0 : -errno;
}

int PassUtimens(const char* path, const timespec times[2], fuse_file_info*) {
    KV_FAULT;
    return ::utimensat(AT_FDCWD, Under(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int PassStatfs(const char* path, struct statvfs* st) {
    KV_FAULT;
    return ::statvfs(Under(path).c_str(), st) == 0 ? 0 : -errno;
}

// An open file unlinked goes at once, as on a disk (not hidden under a name of the driver's).
void* PassInit(fuse_conn_info*, fuse_config* config) {
    config->hard_remove = 1;
    return nullptr;
}

// Runs in the forked child and never returns. It leaves through _exit, so the exit handlers and
// buffered output inherited from the test program are not run or written a second time.
[[noreturn]] void RunPassThrough(const std::string& from, const std::string& at, volatile int* fault,
                                 int tell) {
    passRoot = from;
    passFault = fault;
    fuse_operations ops{};
    ops.init = PassInit;
    ops.getattr = PassGetattr;
    ops.readdir = PassReaddir;
    ops.open = PassOpen;
    ops.create = PassCreate;
    ops.read = PassRead;
    ops.write = PassWrite;
    ops.release = PassRelease;
    ops.flush = PassFlush;
    ops.fsync = PassFsync;
    ops.unlink = PassUnlink;
    ops.mkdir = PassMkdir;
    ops.rmdir = PassRmdir;
    ops.rename = PassRename;
    ops.chmod = PassChmod;
    ops.truncate = PassTruncate;
    ops.utimens = PassUtimens;
    ops.statfs = PassStatfs;
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    // The first argument is taken as the program name, so the options start with the second.
    fuse_opt_add_arg(&args, "kvpass");
    fuse_opt_add_arg(&args, "-ofsname=kvpass");
    fuse* f = fuse_new(&args, &ops, sizeof ops, nullptr);
    // The mount is made before the byte is sent, so the parent cannot go on while the folder is
    // still uncovered. Calls arriving before the loop starts wait in the kernel.
    char mounted = f != nullptr && fuse_mount(f, at.c_str()) == 0 ? 1 : 0;
    (void)!::write(tell, &mounted, 1);
    ::close(tell);
    if (mounted == 0) ::_exit(1);
    // Serves one request at a time and returns once the file system is unmounted.
    fuse_loop(f);
    fuse_unmount(f);
    ::_exit(0);
}

}  // namespace
#endif

TTestMount TTestMount::PassThrough(const std::string& from, const std::string& at) {
    TTestMount m;
    m.FAt = at;
    m.FWhy = FuseMountsUnavailable();
    if (!m.FWhy.empty()) return m;
#ifdef KORVANE_TEST_FUSE3
    // A shared mapping stays the same memory after fork. With a private one the driver would keep
    // its own copy and never see what FailWith writes.
    void* shared =
        ::mmap(nullptr, 2 * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        m.FWhy = "no shared page for the driver";
        return m;
    }
    m.FFault = static_cast<volatile int*>(shared);
    m.FFault[0] = 0;
    m.FFault[1] = 0;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        m.FWhy = "no pipe to the driver";
        return m;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        RunPassThrough(from, at, m.FFault, pipe[1]);
    }
    ::close(pipe[1]);
    char mounted = 0;
    // The parent's write end is closed by now, so a driver that dies before reporting yields end
    // of file instead of blocking this read for good.
    const bool told = pid > 0 && ::read(pipe[0], &mounted, 1) == 1;
    ::close(pipe[0]);
    // Kept even when the mount failed, so that Unmount still reaps the child.
    if (pid > 0) m.FDriver = pid;
    if (!told || mounted == 0) {
        m.FWhy = "the FUSE pass-through could not mount";
        return m;
    }
    m.FMounted = true;
#else
    (void)from;
    m.FWhy = "the tests were built without libfuse3";
#endif
    return m;
}

// The mounted flag, the driver and the shared memory are taken out of the source, whose destructor
// then has nothing to undo. Otherwise the object returned from a factory could lose its mount.
TTestMount::TTestMount(TTestMount&& other) noexcept
    : FAt(std::move(other.FAt)),
      FWhy(std::move(other.FWhy)),
      FMounted(std::exchange(other.FMounted, false)),
      FDriver(std::exchange(other.FDriver, -1)),
      FFault(std::exchange(other.FFault, nullptr)) {}

void TTestMount::FailWith(int Errno, bool AttributesAnswer) {
    if (FFault != nullptr) {
        // The exemption is written first, because the errno is what switches the fault on.
        // FailWith(EACCES, true) makes opening and listing fail while attributes still answer.
        FFault[1] = AttributesAnswer ? 1 : 0;
        FFault[0] = Errno;
    }
}

void TTestMount::KillDriver() {
    if (FDriver > 0) {
        ::kill(FDriver, SIGKILL);
        ::waitpid(FDriver, nullptr, 0);
        // Once reaped, the process number may be given to another process, so it must not be
        // signalled again.
        FDriver = -1;
    }
}

void TTestMount::Unmount() {
    if (FMounted) {
        // The fault is lifted first so that calls caused by the unmounting are answered. A busy
        // mount is then detached: it leaves the folder at once and ends when its last user does.
        FailWith(0);
        if (::umount2(FAt.c_str(), 0) != 0) ::umount2(FAt.c_str(), MNT_DETACH);
        FMounted = false;
    }
    // Outside the mounted branch, since a driver whose mount failed still has to be reaped.
    KillDriver();
    if (FFault != nullptr) {
        ::munmap(const_cast<int*>(FFault), 2 * sizeof(int));
        FFault = nullptr;
    }
}

TTestMount::~TTestMount() {
    Unmount();
}

}  // namespace platform::testsupport
