#pragma once
// The folder searches of a cataloguing walk, made on a thread of their own ahead of the walk: while
// the walk writes the entries of one folder, the folders it comes to next are searched already.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "framework/core/DateTime.h"
#include "platform/Files.h"

namespace cataloging {

// A folder's search as the walk reads it: every entry the search delivers, in its order, with the
// local date and time of its last write (0 when the stamp does not convert), or the error that
// made it fail (Found false).
struct TFolderListing {
    bool Found = false;
    uint32_t Error = 0;
    std::vector<platform::WIN32_FIND_DATA> Entries;
    std::vector<framework::TDateTime> Stamps;
};

// The walk's search attributes: read-only, hidden, system, volume, directory, archive.
constexpr uint32_t kWalkSearchAttributes = 63;

// The local date and time of an entry's last write as a file's date and time keep it (to two
// seconds), 0 when it does not convert.
framework::TDateTime StampOf(const platform::WIN32_FIND_DATA& Data);

// The search of Pattern (a folder path followed by "*.*") with the walk's attributes, made at
// once. Raises what the search raises.
TFolderListing ListFolder(const std::string& Pattern);

// Searches folders ahead of a walk. The walk names the folders it will come to (Ahead), in its
// order, as soon as it knows them, and takes each folder's search when it reaches the folder
// (Take): as the thread made it, waited for while the thread is at it, or made by the walk itself
// when the thread has not begun it. The thread keeps at most ReadyLimit entries ready before it
// waits for the walk, and goes on once the walk has taken them down to half of that (so that it
// is woken once for many searches, not for each one taken); a search that raises on the thread is
// made again by the walk, which so meets the failure itself. A search named and never taken is
// dropped with the lister.
class TFolderLister {
public:
    explicit TFolderLister(size_t ReadyLimit = size_t(1) << 16);
    ~TFolderLister();
    TFolderLister(const TFolderLister&) = delete;
    TFolderLister& operator=(const TFolderLister&) = delete;

    // The searches the walk makes next, the first first: before those named earlier and not begun.
    void Ahead(const std::vector<std::string>& Patterns);
    // The search of Pattern.
    TFolderListing Take(const std::string& Pattern);
    // How many searches the thread has made (those it began and finished, taken or not).
    size_t Made() const;

    // Where the two sides meet, for a test to follow: the thread stops to wait (for searches to
    // make, or for room), or the walk wakes it. Told under the lister's lock, with the searches
    // made so far; the hook must not call the lister.
    enum class TStep { ThreadWaits, WalkWakes };
    using TStepHook = std::function<void(TStep Step, size_t Made)>;
    void SetStepHook(TStepHook Hook);

private:
    const size_t ReadyLimit;
    mutable std::mutex Mutex;
    // Each side is woken only while it waits: the thread for searches to make or room for them,
    // the walk for a search the thread is making.
    std::condition_variable WorkerWake, WalkWake;
    bool WorkerIdle = false, WalkWaiting = false;
    // The order of the searches to make; a pattern no longer counted in Queued was taken by the
    // walk meanwhile and is passed over.
    std::deque<std::string> Queue;
    std::unordered_map<std::string, int> Queued;
    std::map<std::string, int> Busy;  // being made by the thread
    std::map<std::string, TFolderListing> Ready;
    size_t ReadyEntries = 0;
    // Set when the ready entries reached ReadyLimit, until the walk takes them down to half.
    bool Full = false;
    size_t MadeCount = 0;
    bool Stopping = false;
    TStepHook StepHook;
    std::thread Worker;

    void Run();
    // Whether the thread may make another search as far as the ready entries go (Mutex held).
    bool HasRoom();
};

}  // namespace cataloging
