// What a handle does to its file besides reading and writing it (Files.h): the write view
// (WriteFileInPlace: a shared writable view of the file for writes inside it, with the guard that
// turns a bus error in its copy into the usual write), the change of an open handle's access and
// sharing (ChangeFileAccess), and the look for the process that holds another program's lock on a
// file (OtherProgramLockHolder) or on a range of it (LockHolderProcess). The handles themselves,
// their markers and their reads and writes are Files.cpp's, shared through FilesInternal.h.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/FilesInternal.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace platform {

// ---- the write view ----

namespace {

// The thread's copy into a view under way, and where a bus error in it returns to. Volatile, and
// fenced around the copy: the compiler would otherwise drop the store before the copy, which to it
// reads no such variable.
thread_local sigjmp_buf* volatile placeCopy = nullptr;
struct sigaction busBefore {};

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* copy = placeCopy) {
        placeCopy = nullptr;
        siglongjmp(*copy, 1);
    }
    // Not a copy of ours: as the handler before this one would have it. Returning runs the access
    // again, which then ends the process as it would have without this handler.
    if ((busBefore.sa_flags & SA_SIGINFO) != 0 && busBefore.sa_sigaction != nullptr) {
        busBefore.sa_sigaction(signal, info, context);
    } else if (busBefore.sa_handler != SIG_DFL && busBefore.sa_handler != SIG_IGN &&
               busBefore.sa_handler != nullptr) {
        busBefore.sa_handler(signal);
    } else {
        struct sigaction reset {};
        reset.sa_handler = SIG_DFL;
        sigemptyset(&reset.sa_mask);
        sigaction(SIGBUS, &reset, nullptr);
    }
}

// Copies into a view of a file after a look at the byte `probe` of the view (null: none); false
// when the look or the copy met a bus error (the file was cut below the bytes, or its disk could
// not give or take a page), the copy then cut short anywhere.
bool CopyIntoView(char* to, const void* from, size_t count, const char* probe) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction handler {};
        handler.sa_sigaction = OnBusError;
        // Not blocked while it runs: it leaves by a jump that does not restore the mask.
        handler.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&handler.sa_mask);
        sigaction(SIGBUS, &handler, &busBefore);
    });
    sigjmp_buf back;
    if (sigsetjmp(back, 0) != 0) return false;
    placeCopy = &back;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (probe != nullptr) {
        const char looked = *static_cast<const volatile char*>(probe);
        (void)looked;
    }
    std::memcpy(to, from, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    placeCopy = nullptr;
    return true;
}

// Whether the file system of a file keeps a shared writable view coherent with every process's
// reads and writes and takes its pages back as it takes written ones: the local ones known to (a
// file system in user space, a network one and others need not, and may refuse the file's next
// writes once it has such a view).
bool KeepsSharedViews(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return false;
    constexpr unsigned long Ext4 = 0xEF53, Xfs = 0x58465342, Btrfs = 0x9123683E, Tmpfs = 0x01021994;
    const auto type = static_cast<unsigned long>(fs.f_type);
    return type == Ext4 || type == Xfs || type == Btrfs || type == Tmpfs;
}

std::atomic<uint64_t> viewsMade{0};

}  // namespace

TWriteView::~TWriteView() {
    if (place != nullptr) munmap(place, length);
}

void TWriteView::Close() {
    std::lock_guard lock(mutex);
    if (place != nullptr) munmap(place, length);
    place = nullptr;
    length = 0;
    refused = true;
}

void TWriteView::Cut() {
    std::lock_guard lock(mutex);
    fileSize = -1;
}

bool WriteThroughView(FileObject& file, int64_t position, const void* buffer, uint32_t count) {
    TWriteView& view = file.view;
    std::lock_guard lock(view.mutex);
    if (view.refused || !file.fdWritable) return false;
    const int64_t end = position + static_cast<int64_t>(count);
    // Pages past 16 GiB are always written the usual way (their counts would take too much memory).
    constexpr int PageShift = 12;
    constexpr int64_t MostPages = int64_t{1} << 22;
    constexpr uint8_t WritesBeforeView = 4;
    const int64_t firstPage = position >> PageShift;
    const int64_t lastPage = (end - 1) >> PageShift;
    if (lastPage >= MostPages) return false;
    if (view.writes.size() <= static_cast<size_t>(lastPage))
        view.writes.resize(static_cast<size_t>(lastPage) + 1 + view.writes.size() / 4, 0);
    bool often = true;
    for (int64_t page = firstPage; page <= lastPage; ++page) {
        uint8_t& writes = view.writes[static_cast<size_t>(page)];
        often = often && writes >= WritesBeforeView;
        if (writes < UINT8_MAX) ++writes;
    }
    if (!often) return false;
    if (!view.looked) {
        // Looked at once: a file stays on its file system.
        view.looked = true;
        if (!KeepsSharedViews(file.fd)) {
            view.refused = true;
            return false;
        }
    }
    // A copy into the page that holds the file's end writes past the end, unseen, whatever part of
    // it lies past: the bytes are not the file's and are gone (a write call would have grown the
    // file). A bus error tells only of pages wholly past the end. So the page of the write's last
    // byte must lie wholly inside the file: a byte past it must be the file's, which the copy's
    // look at the first byte of the next page shows (a bus error when another handle has cut the
    // file since this one last looked at it). The file's last page is written the usual way.
    static const int64_t SystemPage = sysconf(_SC_PAGESIZE);
    const int64_t pastLastPage = ((end - 1) / SystemPage + 1) * SystemPage;
    if (pastLastPage >= view.fileSize) {
        // Grown since the last look, by this handle or another process.
        struct stat st {};
        if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        view.fileSize = st.st_size;
        if (pastLastPage >= view.fileSize) return false;
    }
    if (pastLastPage >= static_cast<int64_t>(view.length)) {
        // Room to grow by a quarter before the view is made again.
        constexpr int64_t Step = int64_t{1} << 20;
        const int64_t wanted = (view.fileSize + view.fileSize / 4 + Step) / Step * Step;
        if (wanted > (int64_t{1} << 40)) return false;
        const auto length = static_cast<size_t>(wanted);
        void* mapped = MAP_FAILED;
        if (view.place != nullptr) {
            mapped = mremap(view.place, view.length, length, MREMAP_MAYMOVE);
        } else {
            // A description of its own, which holds none of the handle's locks and marks: they go
            // with the handle's descriptor at its close, whatever becomes of the view.
            const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
            const int own = open(self.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
            if (own >= 0) {
                mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, own, 0);
                close(own);
                if (mapped != MAP_FAILED) viewsMade.fetch_add(1, std::memory_order_relaxed);
            }
        }
        if (mapped == MAP_FAILED) {
            // A file system without shared views: written the usual way from now on.
            if (view.place != nullptr) munmap(view.place, view.length);
            view.place = nullptr;
            view.length = 0;
            view.refused = true;
            return false;
        }
        view.place = static_cast<char*>(mapped);
        view.length = length;
    }
    if (CopyIntoView(view.place + position, buffer, count, view.place + pastLastPage)) return true;
    // Cut below the bytes by another, or the disk failed: the usual write says which.
    view.fileSize = -1;
    return false;
}

uint64_t WriteViewsMade() {
    return viewsMade.load(std::memory_order_relaxed);
}

// ---- access ----

bool ChangeFileAccess(HANDLE handle, uint32_t desiredAccess, uint32_t shareMode) {
    auto file = LookupFile(handle);
    if (!file) return false;
    const bool wantRead = (desiredAccess & GENERIC_READ) != 0;
    const bool wantWrite = (desiredAccess & GENERIC_WRITE) != 0;
    const bool shareRead = (shareMode & FILE_SHARE_READ) != 0;
    const bool shareWrite = (shareMode & FILE_SHARE_WRITE) != 0;
    if (!file->marked || (wantWrite && !file->fdWritable)) return FailWith(ERROR_ACCESS_DENIED);
    const unsigned held = (file->canRead ? kBitReadAccess : 0) | (file->canWrite ? kBitWriteAccess : 0) |
                          (file->denyRead ? kBitDenyRead : 0) | (file->denyWrite ? kBitDenyWrite : 0);
    const unsigned wanted = (wantRead ? kBitReadAccess : 0) | (wantWrite ? kBitWriteAccess : 0) |
                            (shareRead ? 0 : kBitDenyRead) | (shareWrite ? 0 : kBitDenyWrite);
    // As an open does: ours taken first, then the others' looked for.
    const unsigned taken = wanted & ~held;
    ForEachMarkerRun(taken,
                     [&](off_t start, off_t length) { return OfdLock(file->fd, F_RDLCK, start, length); });
    const unsigned refusing = (wantRead ? kBitDenyRead : 0) | (wantWrite ? kBitDenyWrite : 0) |
                              (shareRead ? 0 : kBitReadAccess) | (shareWrite ? 0 : kBitWriteAccess);
    const bool conflict = !ForEachMarkerRun(
        refusing, [&](off_t start, off_t length) { return !OthersHold(file->fd, start, length); });
    const unsigned dropped = conflict ? taken : held & ~wanted;
    ForEachMarkerRun(dropped,
                     [&](off_t start, off_t length) { return OfdLock(file->fd, F_UNLCK, start, length); });
    if (conflict) return FailWith(ERROR_SHARING_VIOLATION);
    file->canRead = wantRead;
    file->canWrite = wantWrite;
    file->denyRead = !shareRead;
    file->denyWrite = !shareWrite;
    return true;
}

// ---- locks of other programs ----

uint32_t OtherProgramLockHolder(std::string_view fileName) {
    TNativePath path;
    if (!ResolveExistingPath(fileName, path)) return 0;
    int fd = openat(path.At(), path.Entry.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) fd = openat(path.At(), path.Entry.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return 0;
    // The kernel reports one lock that meets the range asked about, whichever it finds first: a
    // handle lock of this system (no process, l_pid -1) leaves the parts of the range beside it to
    // be asked about in turn; a process lock (l_pid set) is the answer.
    uint32_t holder = 0;
    std::vector<std::pair<off_t, off_t>> ranges{{0, 0}};  // start and length, 0 to the end
    for (int asked = 0; !ranges.empty() && asked < 4096; ++asked) {
        const auto [start, length] = ranges.back();
        ranges.pop_back();
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = length;
        if (fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) continue;
        if (fl.l_pid > 0) {
            holder = static_cast<uint32_t>(fl.l_pid);
            break;
        }
        if (fl.l_start > start) ranges.emplace_back(start, fl.l_start - start);
        if (fl.l_len != 0) {
            const off_t after = fl.l_start + fl.l_len;
            if (length == 0)
                ranges.emplace_back(after, 0);
            else if (after < start + length)
                ranges.emplace_back(after, start + length - after);
        }
    }
    close(fd);
    return holder;
}

uint32_t LockHolderProcess(uint64_t device, uint64_t inode, int64_t start, int64_t length) {
    // Each lock of an open file is listed with the file's description:
    // "lock:\t1: OFDLCK ADVISORY  WRITE -1 fe:00:10953729 5 5" (its device in hex, its first and
    // last byte, or EOF); a line with "->" is a request waiting for it, not a lock.
    const pid_t self = getpid();
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return 0;
    uint32_t holder = 0;
    while (holder == 0) {
        const dirent* process = readdir(processes);
        if (process == nullptr) break;
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (end == process->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
        const std::string infoFolder = std::string("/proc/") + process->d_name + "/fdinfo";
        DIR* infos = opendir(infoFolder.c_str());
        if (infos == nullptr) continue;  // gone, or another user's
        while (holder == 0) {
            const dirent* info = readdir(infos);
            if (info == nullptr) break;
            if (info->d_name[0] == '.') continue;
            const int fd = open((infoFolder + "/" + info->d_name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            // A description with many locks (record locks, shared slots) lists them all.
            std::string all;
            char buffer[4096];
            for (ssize_t got; all.size() < (1u << 22) && (got = read(fd, buffer, sizeof buffer)) > 0;)
                all.append(buffer, static_cast<size_t>(got));
            close(fd);
            const char* text = all.c_str();
            for (const char* line = std::strstr(text, "lock:"); line != nullptr && holder == 0;
                 line = std::strstr(line + 5, "lock:")) {
                const char* lineEnd = std::strchr(line, '\n');
                const std::string one(
                    line, lineEnd != nullptr ? static_cast<size_t>(lineEnd - line) : std::strlen(line));
                if (one.find("->") != std::string::npos) continue;
                // After "ADVISORY" (or "MANDATORY"): the kind, the process, device:inode, the
                // first byte and the last.
                size_t at = one.find("ADVISORY");
                if (at == std::string::npos) at = one.find("MANDATORY");
                if (at == std::string::npos) continue;
                at = one.find(' ', at);
                char kind[16] = {}, last[32] = {};
                long lockPid = 0;
                unsigned major = 0, minor = 0;
                unsigned long long ino = 0, first = 0;
                if (at == std::string::npos ||
                    std::sscanf(one.c_str() + at, " %15s %ld %x:%x:%llu %llu %31s", kind, &lockPid, &major,
                                &minor, &ino, &first, last) != 7)
                    continue;
                if (ino != inode || makedev(major, minor) != device) continue;
                const unsigned long long lastByte =
                    std::strcmp(last, "EOF") == 0 ? ~0ULL : std::strtoull(last, nullptr, 10);
                const auto from = static_cast<unsigned long long>(start);
                const unsigned long long to =
                    from + static_cast<unsigned long long>(std::max<int64_t>(length, 1)) - 1;
                if (first <= to && lastByte >= from) holder = static_cast<uint32_t>(pid);
            }
        }
        closedir(infos);
    }
    closedir(processes);
    return holder;
}

}  // namespace platform
