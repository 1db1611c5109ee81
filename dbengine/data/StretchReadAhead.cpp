#include "dbengine/data/StretchReadAhead.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <thread>
#include <vector>

namespace dbengine {

namespace {

// The kept threads not lent to a walk. Never destroyed: the threads sleep until the process ends.
struct TKeptWorkers {
    std::mutex Lock;
    std::vector<TStretchReadAhead::TWorker*> Free;
    // Those a fork left without their threads in the child: kept, never lent again.
    std::vector<TStretchReadAhead::TWorker*> Orphaned;
    std::atomic<int64_t> Made{0};
};

TKeptWorkers& KeptWorkers() {
    static TKeptWorkers* kept = [] {
        auto* made = new TKeptWorkers;
        // A fork copies the list but not the threads: the child lends none of them. A kept thread
        // given back before it ran is waited for (see TThreadBegun).
        pthread_atfork(
            [] {
                TKeptWorkers& k = KeptWorkers();
                k.Lock.lock();
                for (TStretchReadAhead::TWorker* worker : k.Free) worker->Begun.AwaitIfStarted(true);
            },
            [] { KeptWorkers().Lock.unlock(); },
            [] {
                TKeptWorkers& k = KeptWorkers();
                k.Orphaned.insert(k.Orphaned.end(), k.Free.begin(), k.Free.end());
                k.Free.clear();
                k.Lock.unlock();
            });
        return made;
    }();
    return *kept;
}

// Whether the process may run on more than one processor. On one, a side that looks for the
// other's turn only keeps the other from taking it: both threads share the processor, and each
// look lasts until the scheduler takes the processor away (a walk read twice as slowly).
bool MayRunOnSeveralProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency() > 1;
    return CPU_COUNT(&set) > 1;
}

std::atomic<int64_t> LooksTaken{0};

TStretchReadAhead::TWorker* BorrowWorker() {
    TKeptWorkers& kept = KeptWorkers();
    {
        std::lock_guard<std::mutex> hold(kept.Lock);
        if (!kept.Free.empty()) {
            TStretchReadAhead::TWorker* worker = kept.Free.back();
            kept.Free.pop_back();
            return worker;
        }
    }
    auto* worker = new TStretchReadAhead::TWorker;
    worker->LooksBeforeSleeping = MayRunOnSeveralProcessors();
    try {
        std::thread([worker] { worker->Run(); }).detach();
    } catch (...) {
        delete worker;
        throw;
    }
    kept.Made.fetch_add(1, std::memory_order_relaxed);
    return worker;
}

void GiveBackWorker(TStretchReadAhead::TWorker* worker) {
    TKeptWorkers& kept = KeptWorkers();
    std::lock_guard<std::mutex> hold(kept.Lock);
    kept.Free.push_back(worker);
}

}  // namespace

void TStretchReadAhead::TWorker::Set(int state) {
    {
        std::lock_guard<std::mutex> hold(Lock);
        State.store(state, std::memory_order_release);
    }
    Changed.notify_all();
}

// A stretch takes a fraction of a millisecond to read or to visit: a side whose turn has not come
// looks that long before it sleeps, as a wake-up from sleep costs about as much again and a
// thread woken for each read would often find the walk doing the read itself. It does not give
// way to other threads while it looks; it sleeps once the time is up, or at once where the process
// had only one processor when the thread was made.
template <typename TDone>
int TStretchReadAhead::TWorker::Await(TDone done) {
    constexpr auto SpinTime = std::chrono::microseconds(200);
    int state = State.load(std::memory_order_acquire);
    if (done(state) || !LooksBeforeSleeping) return WaitFor(done, state);
    LooksTaken.fetch_add(1, std::memory_order_relaxed);
    const auto until = std::chrono::steady_clock::now() + SpinTime;
    for (unsigned looks = 1;; ++looks) {
        state = State.load(std::memory_order_acquire);
        if (done(state)) return state;
        if (looks % 64 == 0 && std::chrono::steady_clock::now() > until) break;
    }
    return WaitFor(done, state);
}

template <typename TDone>
int TStretchReadAhead::TWorker::WaitFor(TDone done, int state) {
    if (done(state)) return state;
    std::unique_lock<std::mutex> hold(Lock);
    Changed.wait(hold, [&] {
        state = State.load(std::memory_order_acquire);
        return done(state);
    });
    return state;
}

void TStretchReadAhead::TWorker::RunJob() {
    try {
        Job();
    } catch (...) {
        Failure = std::current_exception();
    }
    Job = nullptr;
    Set(Idle);
}

void TStretchReadAhead::TWorker::Run() {
    Begun.Begin();
    for (;;) {
        Await([](int state) { return state == Pending; });
        int expected = Pending;
        if (!State.compare_exchange_strong(expected, Running, std::memory_order_acq_rel)) continue;
        RunJob();
    }
}

TStretchReadAhead::~TStretchReadAhead() {
    if (Worker == nullptr) return;
    Wait();
    GiveBackWorker(Worker);
}

void TStretchReadAhead::Start(std::function<void()> job) {
    if (Worker == nullptr) Worker = BorrowWorker();
    Worker->Job = std::move(job);
    Worker->Failure = nullptr;
    Worker->Set(TWorker::Pending);
}

std::exception_ptr TStretchReadAhead::Wait() {
    if (Worker == nullptr) return nullptr;
    if (const TWaitHook hook = WaitHook.load(std::memory_order_acquire)) hook(*this);
    int expected = TWorker::Pending;
    if (Worker->State.compare_exchange_strong(expected, TWorker::Running, std::memory_order_acq_rel)) {
        ++TakenBack;
        Worker->RunJob();
        return Worker->Failure;
    }
    Worker->Await([](int state) { return state == TWorker::Idle; });
    return Worker->Failure;
}

bool TStretchReadAhead::ThreadTookUp() const {
    return Worker == nullptr || Worker->State.load(std::memory_order_acquire) != TWorker::Pending;
}

int64_t TStretchReadAhead::LooksBeforeSleep() {
    return LooksTaken.load(std::memory_order_relaxed);
}

int64_t TStretchReadAhead::ThreadsMade() {
    return KeptWorkers().Made.load(std::memory_order_relaxed);
}

}  // namespace dbengine
