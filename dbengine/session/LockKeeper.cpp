#include "dbengine/session/LockKeeper.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "dbengine/session/DataTable.h"
#include "dbengine/util/ThreadBegun.h"

namespace dbengine {
namespace lockkeeper {

namespace {

// Never destroyed: the thread may still wait on it while the process exits.
struct TKeeper {
    std::mutex Mutex;
    std::condition_variable Woken;
    std::vector<TDataTable*> Tables;
    bool Started = false;
    bool Stopped = false;  // the process exits: no table is touched any more
};

TKeeper& Keeper() {
    static TKeeper* keeper = new TKeeper;
    return *keeper;
}

std::atomic<bool> KeepingEnabled{true};
std::atomic<int64_t> IdleMs{5};
std::atomic<bool> OnlyForWaiters{false};
std::atomic<uint64_t> LooksMade{0};
std::atomic<int> ForkGeneration{0};
TThreadBegun LoopBegun;

void Loop() {
    LoopBegun.Begin();
    TKeeper& k = Keeper();
    std::unique_lock<std::mutex> lock(k.Mutex);
    while (!k.Stopped) {
        if (k.Tables.empty()) {
            k.Woken.wait(lock);
            continue;
        }
        const TClock::time_point now = TClock::now();
        TClock::time_point wake = now + IdleRelease();
        // A table that lets go leaves the list (Unwatch) while it is walked: a copy is walked.
        const std::vector<TDataTable*> tables = k.Tables;
        for (TDataTable* table : tables) table->LetKeptLocksGoIfIdle(now, wake);
        LooksMade.fetch_add(1, std::memory_order_release);
        if (k.Tables.empty()) continue;
        k.Woken.wait_until(lock, wake);
    }
}

void StopAtExit() {
    TKeeper& k = Keeper();
    std::lock_guard<std::mutex> lock(k.Mutex);
    k.Stopped = true;
    k.Woken.notify_all();
}

// The mutex is held over the fork, so that the child never finds it taken by a thread it does
// not have; every kept lock goes first.
void BeforeFork() {
    TKeeper& k = Keeper();
    k.Mutex.lock();
    // The thread's first step takes no lock: waited for under the mutex.
    LoopBegun.AwaitIfStarted(k.Started);
    const std::vector<TDataTable*> tables = k.Tables;
    for (TDataTable* table : tables) table->LetKeptLocksGoBeforeFork();
}

void AfterForkInParent() {
    Keeper().Mutex.unlock();
}

void AfterForkInChild() {
    TKeeper& k = Keeper();
    // The parent's thread is not the child's: the child starts its own when it keeps a lock. The
    // condition variable may still count that thread as its waiter: made anew (the old one is not
    // destroyed, which would wait for it).
    k.Started = false;
    LoopBegun.Starting();
    k.Tables.clear();
    ForkGeneration.fetch_add(1, std::memory_order_relaxed);
    new (&k.Woken) std::condition_variable;
    k.Mutex.unlock();
}

}  // namespace

std::mutex& Mutex() {
    return Keeper().Mutex;
}

void Watch(TDataTable* table) {
    TKeeper& k = Keeper();
    // Already watched (the thread wakes in time for it by itself): no wake-up, no system call.
    for (TDataTable* t : k.Tables)
        if (t == table) return;
    k.Tables.push_back(table);
    if (!k.Started && !k.Stopped) {
        try {
            std::thread(&Loop).detach();
            k.Started = true;
            static const bool registered = [] {
                pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild);
                std::atexit(&StopAtExit);
                return true;
            }();
            (void)registered;
        } catch (...) {
            // No thread: the table's next step lets its locks go (see TDataTable::KeepsLocks).
        }
    }
    k.Woken.notify_one();
}

void Unwatch(TDataTable* table) {
    TKeeper& k = Keeper();
    std::erase(k.Tables, table);
}

bool Running() {
    return Keeper().Started && !Keeper().Stopped;
}

std::chrono::milliseconds IdleRelease() {
    return std::chrono::milliseconds(IdleMs.load(std::memory_order_relaxed));
}

void SetIdleRelease(std::chrono::milliseconds idle) {
    IdleMs.store(idle.count(), std::memory_order_relaxed);
}

bool ReleaseOnlyForWaiters() {
    return OnlyForWaiters.load(std::memory_order_relaxed);
}

void SetReleaseOnlyForWaiters(bool only) {
    OnlyForWaiters.store(only, std::memory_order_relaxed);
}

uint64_t Looks() {
    return LooksMade.load(std::memory_order_acquire);
}

int Generation() {
    return ForkGeneration.load(std::memory_order_relaxed);
}

bool Enabled() {
    return KeepingEnabled.load(std::memory_order_relaxed);
}

void SetEnabled(bool enabled) {
    KeepingEnabled.store(enabled, std::memory_order_relaxed);
}

}  // namespace lockkeeper
}  // namespace dbengine
