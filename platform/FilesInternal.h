#pragma once
// The file layer's own parts that its units share: Files.cpp owns the fault hook, the handle table,
// the sharing markers and the hold against opens elsewhere; FileAccess.cpp the write view, the
// change of a handle's access and the look for another program's lock; AgreedFiles.cpp acts on the
// agreed file with them. Only the file layer's units include this header.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace platform {

// What the fault hook answers for an operation (no fault while none is set).
TFileFault AskFault(TFileOperation op, const std::string& native, int64_t position, uint32_t count);

// The identity of the file a status describes (Link is left false).
TFileIdentity IdentityOf(const struct stat& st);

// Whether a rename failed because the file system does not take its flags (no-replace, exchange).
bool NoRenameFlags(int error);

// Resolves a name inside a folder held open (OpenFolderHandle); false with ERROR_INVALID_HANDLE
// for a handle that is no folder.
bool ResolveIn(HANDLE folder, std::string_view name, TNativePath& path);

// A regular file at `native` held for its deletion or move while this lives. The hold is a mark
// of its own ("is going"), taken before asking whether any other handle has the file open; an
// open takes its "is open" mark before asking whether the file is going, and waits while it is.
// So either the deletion sees the open and refuses, or the open waits and then finds the file
// gone from its name: no handle ends up on a file deleted or replaced unseen. A file this process
// cannot open for reading only gets the look of OpenAnywhere. An empty name holds nothing.
class TSoleHold {
public:
    explicit TSoleHold(const std::string& native);
    ~TSoleHold();
    TSoleHold(const TSoleHold&) = delete;
    TSoleHold& operator=(const TSoleHold&) = delete;

    // Whether another handle has the file open: it must not be deleted or moved.
    bool OpenElsewhere() const { return Elsewhere; }

private:
    int Fd = -1;
    bool Elsewhere = false;
};

// ---- handles (Files.cpp) ----

// Marker bytes inside the reserved area; see the header.
constexpr off_t kMarkReadAccess = static_cast<off_t>(kShareAreaStart + 0);
constexpr off_t kMarkWriteAccess = static_cast<off_t>(kShareAreaStart + 1);
constexpr off_t kMarkDenyRead = static_cast<off_t>(kShareAreaStart + 2);
constexpr off_t kMarkDenyWrite = static_cast<off_t>(kShareAreaStart + 3);
constexpr off_t kMarkOpen = static_cast<off_t>(kShareAreaStart + 4);
constexpr off_t kMarkGoing = static_cast<off_t>(kShareAreaStart + 5);

// The four markers of access and sharing and the "is open" marker as bits, in the order of their
// bytes (kMarkReadAccess on).
constexpr unsigned kBitReadAccess = 1, kBitWriteAccess = 2, kBitDenyRead = 4, kBitDenyWrite = 8,
                   kBitOpen = 16;

// Calls run(start, length) for each run of neighbouring marker bytes whose bits are set: one
// system call for a run rather than one a byte.
template <typename TRun>
bool ForEachMarkerRun(unsigned bits, TRun run) {
    for (unsigned bit = 0; bit < 5;) {
        if ((bits & (1u << bit)) == 0) {
            ++bit;
            continue;
        }
        unsigned end = bit;
        while (end < 5 && (bits & (1u << end)) != 0) ++end;
        if (!run(kMarkReadAccess + static_cast<off_t>(bit), static_cast<off_t>(end - bit))) return false;
        bit = end;
    }
    return true;
}

// Takes (F_RDLCK, F_WRLCK) or drops (F_UNLCK) an open-file-description lock, without waiting.
bool OfdLock(int fd, short type, off_t start, off_t length);
// Does any other open file description hold a lock on [start, start + length)?
bool OthersHold(int fd, off_t start, off_t length);

// A shared writable view of a file, for writes inside it (WriteFileInPlace; FileAccess.cpp): its
// start and length (it may reach past the file's end; only bytes inside the file are written
// through it), and the file's length as last looked at or cut by its handle.
struct TWriteView {
    std::mutex mutex;  // guards the fields below
    char* place = nullptr;
    size_t length = 0;
    int64_t fileSize = -1;
    bool refused = false;
    bool looked = false;  // at the file's file system
    // How often each page was written since the handle opened (up to 255). A page's first write
    // through the view costs a page fault, several times a write call: a page goes through the
    // view once it has shown itself written again and again (a header, the upper pages of a tree).
    std::vector<uint8_t> writes;

    TWriteView() = default;
    TWriteView(const TWriteView&) = delete;
    TWriteView& operator=(const TWriteView&) = delete;
    ~TWriteView();
    // The file was cut by its handle: its length is looked at again before the next write.
    void Cut();
    // The handle closes: the view goes first, and the handle's writes are write calls from now on.
    void Close();
};

// What a handle stands for; a lookup checks it instead of a dynamic cast, since every read and
// write of a file resolves its handle.
enum class ObjectKind { File, Mapping, Find, Folder };

struct KernelObject {
    explicit KernelObject(ObjectKind kind) : kind(kind) {}
    virtual ~KernelObject() = default;
    const ObjectKind kind;
};

struct LockedRange {
    uint64_t offset;
    uint64_t length;
};

struct FileObject : KernelObject {
    static constexpr ObjectKind Kind = ObjectKind::File;
    FileObject() : KernelObject(Kind) {}
    int fd = -1;
    bool canRead = false;
    bool canWrite = false;
    bool fdWritable = false;  // the descriptor was opened for writing (write locks possible)
    bool deleteOnClose = false;
    // The handle carries its sharing markers (a descriptor that can read), and which of the deny
    // markers it holds.
    bool marked = false;
    bool denyRead = false;
    bool denyWrite = false;
    // The handle's file pointer. Kept here, not in the descriptor, so each transfer is one positioned
    // call instead of a seek and a transfer. Atomic: threads that read through one handle at given
    // offsets (a read-ahead beside the cursor that owns the handle) each leave it where they ended.
    std::atomic<int64_t> position{0};
    std::string native;
    std::mutex mutex;  // guards `locks`
    std::vector<LockedRange> locks;
    TWriteView view;

    ~FileObject() override {
        if (fd >= 0) close(fd);
    }
};

// The file object of a handle; null with ERROR_INVALID_HANDLE for a handle that is no file's.
std::shared_ptr<FileObject> LookupFile(HANDLE h);

// ---- the write view (FileAccess.cpp) ----

// Writes the bytes through the file's view, made or grown as needed, when the file holds every one
// of them; false (nothing known to be written) otherwise.
bool WriteThroughView(FileObject& file, int64_t position, const void* buffer, uint32_t count);

}  // namespace platform
