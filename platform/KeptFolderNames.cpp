/*
 * Answers look-ups of folder names from memory, kept in step with the disk through inotify. A
 * look-up takes the one lock, applies the waiting reports to the kept names and then answers. For
 * a folder not yet kept, FolderNamesLike and AllFolderNames have Keep watch and list it and then
 * look again, while KeptNamesLike and KeptNamesAbsent return false. Folders are told apart by
 * device and inode, so a renamed folder stays kept.
 */
#include "platform/KeptFolderNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/CodePage.h"
#include "platform/Paths.h"

namespace platform {

namespace {

constexpr std::size_t kMaxKeptFolders = 8;
// A folder of exactly 20000 names is still kept; one more, found in the listing or reported later,
// ends that.
constexpr std::size_t kMaxKeptNames = 20000;
// Names coming and going; the folder's own end (deleted, its file system unmounted) and the end
// of the watch are reported whatever the mask.
constexpr uint32_t kNamesWatch =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

// File systems whose every change is made by this machine's kernel, which reports it.
bool KeptReportsEveryChange(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return false;
    // The cast matters for 0x9123683E: its top bit is set, so it would be negative in a signed
    // 32-bit f_type.
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53UL:      // ext2/3/4
        case 0x58465342UL:  // xfs
        case 0x9123683EUL:  // btrfs
        case 0x01021994UL:  // tmpfs
            return true;
        default:
            return false;
    }
}

// Makes the key of Names. Native names that differ only in case, such as "a.txt" and "A.TXT", get
// the same key, which is why Names is a multimap.
std::string KeptUpperForm(std::string_view native) {
    return AnsiUpperString(NativeNameToAnsi(native));
}

struct TKeptFolder {
    dev_t Device = 0;
    ino_t Inode = 0;
    int Watch = -1;
    uint64_t LastUse = 0;
    std::unordered_multimap<std::string, std::string> Names;  // upper-cased form -> native name

    // A name made while the folder is being listed can come both from the listing and from a
    // report, so a name already there is not added twice.
    void Add(const std::string& native) {
        const std::string upper = KeptUpperForm(native);
        auto [from, to] = Names.equal_range(upper);
        for (auto it = from; it != to; ++it)
            if (it->second == native) return;
        Names.emplace(upper, native);
    }
    // Compares the native name, so that deleting "a.txt" leaves "A.TXT" under the same key. A name
    // not there is passed over: it may have gone before the listing reached it.
    void Remove(const std::string& native) {
        auto [from, to] = Names.equal_range(KeptUpperForm(native));
        for (auto it = from; it != to; ++it)
            if (it->second == native) {
                Names.erase(it);
                return;
            }
    }
};

struct TKeptState {
    std::mutex Lock;
    int Notify = -1;
    // Set in the child by the fork handler and acted on by AfterFork at the next look-up.
    bool Forked = false;
    int RetryCountdown = 0;  // look-ups left before a failed watch instance is asked for again
    // Counts up with each use; its value goes into LastUse, so the smallest LastUse marks the
    // folder unused for longest.
    uint64_t Uses = 0;
    unsigned long Listings = 0;
    std::vector<TKeptFolder> Folders;
    // Folders found not to be kept (their file system, their size, no listing), not tried again:
    // they are listed by the caller as before. A wrong memo only costs that listing.
    std::vector<std::pair<dev_t, ino_t>> Unkept;
    // Refused as a whole, because the file system type holds for every folder on the device.
    std::vector<dev_t> UnkeptDevices;

    bool Refused(const struct stat& st) const {
        for (dev_t d : UnkeptDevices)
            if (d == st.st_dev) return true;
        for (const auto& [d, i] : Unkept)
            if (d == st.st_dev && i == st.st_ino) return true;
        return false;
    }
    template <typename T>
    static void Remember(std::vector<T>& memo, T item) {
        // Keeps the memo short: the 33rd item empties it first, and the folders dropped from it
        // are merely tried once more.
        if (memo.size() >= 32) memo.clear();
        memo.push_back(item);
    }

    // Everything is forgotten (a lost report, a fork): the next look-up lists again.
    void DropAll() {
        if (Notify >= 0)
            for (const TKeptFolder& f : Folders) inotify_rm_watch(Notify, f.Watch);
        Folders.clear();
    }

    // A forked child shares the parent's watch instance: it must neither read the parent's
    // reports nor trust what the parent kept. It starts anew.
    void AfterFork() {
        if (!Forked) return;
        Forked = false;
        // Closes only the child's descriptor. The watches are not removed one by one as in
        // DropAll, since that would take them from the parent, which shares the instance.
        if (Notify >= 0) close(Notify);
        Notify = -1;
        Folders.clear();
        Unkept.clear();
        UnkeptDevices.clear();
        RetryCountdown = 0;
    }

    bool HaveNotify() {
        AfterFork();
        if (Notify >= 0) return true;
        if (RetryCountdown > 0) {
            --RetryCountdown;
            return false;
        }
        Notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // After a failure the next 1000 calls return false at once, and the one after them asks
        // the kernel again.
        if (Notify < 0) RetryCountdown = 1000;
        return Notify >= 0;
    }

    TKeptFolder* Find(dev_t device, ino_t inode) {
        for (TKeptFolder& f : Folders)
            if (f.Device == device && f.Inode == inode) return &f;
        return nullptr;
    }

    void Forget(int watch, bool removeWatch) {
        for (std::size_t i = 0; i < Folders.size(); ++i)
            if (Folders[i].Watch == watch) {
                // The kernel answers a removal with IN_IGNORED for the same watch; by then no
                // folder has it and the report does nothing.
                if (removeWatch) inotify_rm_watch(Notify, watch);
                Folders.erase(Folders.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }

    // Applies every report waiting.
    void Catch() {
        // The buffer holds many reports per read. Another read is skipped once 16 + 255 + 1 = 272
        // bytes stay free, the room that the longest report would need.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = read(Notify, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // The instance is non-blocking, so an empty queue ends here with EAGAIN instead of
            // waiting with the lock held.
            if (n <= 0) return;
            for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                inotify_event event;
                std::memcpy(&event, buffer + pos, sizeof event);
                const char* name = buffer + pos + sizeof(inotify_event);
                // The length includes zero bytes of padding: "A.TXT" in a field of 16 moves pos by
                // 16 + 16 = 32, while strnlen below finds the 5 characters. A report on the folder
                // itself has length 0 and gives an empty name.
                pos += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
                Apply(event, std::string(name, strnlen(name, event.len)));
            }
            // A read stops early only when the queue is empty.
            if (sizeof buffer - static_cast<std::size_t>(n) >= sizeof(inotify_event) + NAME_MAX + 1) return;
        }
    }

    void Apply(const inotify_event& event, const std::string& name) {
        // An overflow report names no watch, so it cannot be known which folder missed a change,
        // and all of them go.
        if (event.mask & IN_Q_OVERFLOW) {
            DropAll();
            return;
        }
        if (event.mask & IN_IGNORED) {
            // The kernel has already ended this watch, so there is none to remove.
            Forget(event.wd, false);
            return;
        }
        if (event.mask & (IN_DELETE_SELF | IN_UNMOUNT)) {
            Forget(event.wd, true);
            return;
        }
        TKeptFolder* folder = nullptr;
        for (TKeptFolder& f : Folders)
            if (f.Watch == event.wd) folder = &f;
        // Reports for a folder dropped since they were queued end here.
        if (folder == nullptr || name.empty()) return;
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            folder->Add(name);
            if (folder->Names.size() > kMaxKeptNames) Forget(event.wd, true);
        } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
            folder->Remove(name);
        }
    }

    // The folder kept, up to date with every report waiting; null when it is not kept.
    TKeptFolder* Current(const struct stat& st) {
        AfterFork();
        if (Notify < 0) return nullptr;
        Catch();
        TKeptFolder* folder = Find(st.st_dev, st.st_ino);
        if (folder != nullptr) folder->LastUse = ++Uses;
        return folder;
    }

    // Every name when `all`, else those of the upper-cased form.
    bool Lookup(const struct stat& st, std::string_view upperName, bool all,
                std::vector<std::string>& names) {
        TKeptFolder* folder = Current(st);
        if (folder == nullptr) return false;
        if (all) {
            names.reserve(folder->Names.size());
            for (const auto& [upper, native] : folder->Names) names.push_back(native);
            return true;
        }
        auto [from, to] = folder->Names.equal_range(std::string(upperName));
        // An empty range still returns true: the folder is kept and has no such name. False is
        // left for a folder that is not kept.
        for (auto it = from; it != to; ++it) names.push_back(it->second);
        return true;
    }

    // All forms are checked after a single pass over the reports, so the answers belong to the
    // same moment.
    bool Absent(const struct stat& st, const std::vector<std::string>& upperNames) {
        TKeptFolder* folder = Current(st);
        if (folder == nullptr) return false;
        for (const std::string& upper : upperNames)
            if (folder->Names.count(upper) != 0) return false;
        return true;
    }

    bool LookupOrKeep(int folderFd, const struct stat& st, std::string_view upperName, bool all,
                      std::vector<std::string>& names) {
        if (Lookup(st, upperName, all, names)) return true;
        // The second Lookup also applies the reports queued during the listing, so a name deleted
        // meanwhile does not reach the caller.
        return Keep(folderFd, st) && Lookup(st, upperName, all, names);
    }

    // Starts keeping the folder; true also when it is kept already. The folder joins Folders only
    // once its listing is complete, and each failure after the watch is set removes that watch
    // again.
    bool Keep(int folderFd, const struct stat& st) {
        if (Refused(st) || !HaveNotify()) return false;
        Catch();
        if (Find(st.st_dev, st.st_ino) != nullptr) return true;
        if (!KeptReportsEveryChange(folderFd)) {
            Remember(UnkeptDevices, st.st_dev);
            return false;
        }
        if (Folders.size() >= kMaxKeptFolders) {
            std::size_t oldest = 0;
            // Finds the folder to give up: with LastUse values 7, 3 and 9 it is the one at index
            // 1.
            for (std::size_t i = 1; i < Folders.size(); ++i)
                if (Folders[i].LastUse < Folders[oldest].LastUse) oldest = i;
            Forget(Folders[oldest].Watch, true);
        }
        // The watch is set before the listing: whatever changes while it is read is reported.
        const std::string self = "/proc/self/fd/" + std::to_string(folderFd);
        // inotify takes a path, not a descriptor. This path leads to the open folder itself, even
        // when it has been renamed or the descriptor is O_PATH. A failure here is not remembered,
        // so a later look-up tries again.
        const int watch = inotify_add_watch(Notify, self.c_str(), kNamesWatch);
        if (watch < 0) return false;
        TKeptFolder folder;
        folder.Device = st.st_dev;
        folder.Inode = st.st_ino;
        folder.Watch = watch;
        folder.LastUse = ++Uses;
        // The folder is opened anew because an O_PATH descriptor cannot be read, and because
        // closedir closes the descriptor it works on, while folderFd stays the caller's.
        const int listing = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
        if (dir == nullptr) {
            // fdopendir takes over the descriptor only when it succeeds, so after a failure it is
            // closed here.
            if (listing >= 0) close(listing);
            inotify_rm_watch(Notify, watch);
            Remember(Unkept, {st.st_dev, st.st_ino});
            return false;
        }
        ++Listings;
        bool whole = true;
        while (dirent* entry = readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (folder.Names.size() >= kMaxKeptNames) {
                whole = false;
                break;
            }
            folder.Add(std::string(name));
        }
        closedir(dir);
        // The listed folder must be the watched one (the descriptor's folder, not another mount).
        struct stat listed {};
        // The stat comes from the caller. If it did not match the descriptor, the names would be
        // filed under another folder. Such a mismatch is not remembered; only a folder with too
        // many names is.
        if (!whole || fstat(folderFd, &listed) != 0 || listed.st_dev != st.st_dev ||
            listed.st_ino != st.st_ino) {
            inotify_rm_watch(Notify, watch);
            if (!whole) Remember(Unkept, {st.st_dev, st.st_ino});
            return false;
        }
        Folders.push_back(std::move(folder));
        return true;
    }
};

TKeptState& KeptState() {
    // Never destroyed: look-ups may come from static destructors.
    static TKeptState* state = [] {
        auto* s = new TKeptState;
        // The lock is held across the fork and released on both sides; otherwise a child could
        // inherit it locked by a thread that it does not have. The child only sets the flag here
        // and leaves the clearing to its next look-up.
        pthread_atfork([] { KeptState().Lock.lock(); }, [] { KeptState().Lock.unlock(); },
                       [] {
                           KeptState().Forked = true;
                           KeptState().Lock.unlock();
                       });
        return s;
    }();
    return *state;
}

}  // namespace

bool KeptNamesLike(const struct stat& folder, std::string_view upperName, bool all,
                   std::vector<std::string>& names) {
    TKeptState& s = KeptState();
    std::lock_guard<std::mutex> lock(s.Lock);
    return s.Lookup(folder, upperName, all, names);
}

bool FolderNamesLike(int folderFd, const struct stat& folder, std::string_view upperName,
                     std::vector<std::string>& names) {
    TKeptState& s = KeptState();
    std::lock_guard<std::mutex> lock(s.Lock);
    return s.LookupOrKeep(folderFd, folder, upperName, false, names);
}

bool AllFolderNames(int folderFd, const struct stat& folder, std::vector<std::string>& names) {
    TKeptState& s = KeptState();
    std::lock_guard<std::mutex> lock(s.Lock);
    // The upper-cased form is left empty, as Lookup does not read it when all names are wanted.
    return s.LookupOrKeep(folderFd, folder, {}, true, names);
}

bool KeptNamesAbsent(const struct stat& folder, const std::vector<std::string>& upperNames) {
    TKeptState& s = KeptState();
    std::lock_guard<std::mutex> lock(s.Lock);
    return s.Absent(folder, upperNames);
}

unsigned long KeptFolderListings() {
    TKeptState& s = KeptState();
    std::lock_guard<std::mutex> lock(s.Lock);
    return s.Listings;
}

}  // namespace platform
