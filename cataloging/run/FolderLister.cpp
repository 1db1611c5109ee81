/*
 * Each pattern passes through states guarded by one mutex: counted in Queued, then in Busy while
 * the thread searches with the lock released, then held in Ready. Ahead puts patterns in and Run
 * carries them along. Take withdraws a queued one or waits out a busy one, and calls ListFolder
 * itself when nothing is ready. ReadyEntries and Full hold the thread back through HasRoom.
 */
#include "cataloging/run/FolderLister.h"

#include <utility>

#include "platform/Process.h"

namespace cataloging {

framework::TDateTime StampOf(const platform::WIN32_FIND_DATA& Data) {
    platform::FILETIME local;
    uint16_t date = 0, time = 0;
    if (!platform::FileTimeToLocalFileTime(Data.ftLastWriteTime, local) ||
        !platform::FileTimeToDosDateTime(local, date, time))
        return 0;
    // The cast comes before the shift because a date of 0x8000 or more (2044 on), promoted to int,
    // would reach the sign bit. Date 0x5865 and time 0x6000 pack to 0x58656000.
    return framework::FileDateToDateTime(int32_t(uint32_t(date) << 16 | time));
}

TFolderListing ListFolder(const std::string& Pattern) {
    TFolderListing listing;
    platform::WIN32_FIND_DATA data;
    const platform::HANDLE search = platform::FindFirstFile(Pattern, data, kWalkSearchAttributes);
    if (search == platform::INVALID_HANDLE_VALUE) {
        listing.Error = platform::GetLastError();
        return listing;
    }
    listing.Found = true;
    try {
        do listing.Entries.push_back(std::move(data));
        while (platform::FindNextFile(search, data));
    } catch (...) {
        // push_back can run out of memory, and the search handle has no owner to close it.
        platform::FindClose(search);
        throw;
    }
    platform::FindClose(search);
    listing.Stamps.reserve(listing.Entries.size());
    for (const platform::WIN32_FIND_DATA& entry : listing.Entries) listing.Stamps.push_back(StampOf(entry));
    return listing;
}

// Worker is declared last in the class, so the mutex, queues and flags exist before Run uses them.
TFolderLister::TFolderLister(size_t ReadyLimit) : ReadyLimit(ReadyLimit), Worker([this] { Run(); }) {}

TFolderLister::~TFolderLister() {
    {
        std::lock_guard lock(Mutex);
        Stopping = true;
    }
    WorkerWake.notify_one();
    Worker.join();
}

void TFolderLister::Ahead(const std::vector<std::string>& Patterns) {
    if (Patterns.empty()) return;
    {
        std::lock_guard lock(Mutex);
        Queue.insert(Queue.begin(), Patterns.begin(), Patterns.end());
        for (const std::string& pattern : Patterns) ++Queued[pattern];
        // A thread that is not idle tests its wait condition under Mutex before it sleeps, so it
        // sees the new patterns without a wake.
        if (!WorkerIdle || !HasRoom()) return;
        if (StepHook) StepHook(TStep::WalkWakes, MadeCount);
    }
    WorkerWake.notify_one();
}

TFolderListing TFolderLister::Take(const std::string& Pattern) {
    {
        std::unique_lock lock(Mutex);
        const auto queued = Queued.find(Pattern);
        if (queued != Queued.end()) {
            // Not begun: the walk makes it now, and the thread passes it over.
            if (--queued->second == 0) Queued.erase(queued);
        } else if (Busy.count(Pattern) != 0 || Ready.count(Pattern) != 0) {
            WalkWaiting = true;
            WalkWake.wait(lock, [&] { return Busy.count(Pattern) == 0; });
            WalkWaiting = false;
            // A search that raised on the thread left Busy without entering Ready, so control
            // drops through to ListFolder.
            const auto ready = Ready.find(Pattern);
            if (ready != Ready.end()) {
                TFolderListing listing = std::move(ready->second);
                ReadyEntries -= listing.Entries.size();
                Ready.erase(ready);
                const bool wake = WorkerIdle && !Queue.empty() && HasRoom();
                if (wake && StepHook) StepHook(TStep::WalkWakes, MadeCount);
                lock.unlock();
                if (wake) WorkerWake.notify_one();
                return listing;
            }
        }
    }
    return ListFolder(Pattern);
}

size_t TFolderLister::Made() const {
    std::lock_guard lock(Mutex);
    return MadeCount;
}

void TFolderLister::SetStepHook(TStepHook Hook) {
    std::lock_guard lock(Mutex);
    StepHook = std::move(Hook);
}

bool TFolderLister::HasRoom() {
    // Half is rounded down: with a limit of 5, two searches of four entries set Full at 8, and 4
    // is still above 2, so both must be taken.
    if (Full && ReadyEntries <= ReadyLimit / 2) Full = false;
    return !Full && ReadyEntries < ReadyLimit;
}

void TFolderLister::Run() {
    std::unique_lock lock(Mutex);
    for (;;) {
        WorkerIdle = true;
        WorkerWake.wait(lock, [&] {
            if (Stopping || (!Queue.empty() && HasRoom())) return true;
            if (StepHook) StepHook(TStep::ThreadWaits, MadeCount);
            return false;
        });
        WorkerIdle = false;
        if (Stopping) return;
        std::string pattern = std::move(Queue.front());
        Queue.pop_front();
        const auto queued = Queued.find(pattern);
        if (queued == Queued.end()) continue;  // taken by the walk meanwhile
        if (--queued->second == 0) Queued.erase(queued);
        // Counted before the lock is released, so Take finds the pattern queued or busy, never
        // between the two.
        ++Busy[pattern];
        lock.unlock();
        TFolderListing listing;
        bool made = false;
        // An exception leaving the thread's function would end the program.
        try {
            listing = ListFolder(pattern);
            made = true;
        } catch (...) {
        }
        lock.lock();
        if (--Busy[pattern] == 0) Busy.erase(pattern);
        if (made) {
            ++MadeCount;
            ReadyEntries += listing.Entries.size();
            if (ReadyEntries >= ReadyLimit) Full = true;
            Ready[pattern] = std::move(listing);
        }
        if (WalkWaiting) WalkWake.notify_one();
    }
}

}  // namespace cataloging
