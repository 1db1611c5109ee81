#pragma once
// A thread of its own for the reads of a walk over a data file.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

namespace dbengine {

// Runs the reads of a walk over a data file on a thread of its own, one at a time: the walk
// starts a read and goes on with its records, and waits for the read when it needs the bytes.
// Nothing else happens on the thread, and the walk touches the file only while no read is
// under way, so the file sees its operations one after another as from one thread. A read the
// thread has not begun by the time the walk needs it (the thread is waiting for a processor
// that other work holds) is done by the walk itself: the walk never waits for a thread that is
// not running.
class TStretchReadAhead {
public:
    // Where the machine's scheduling meets the two sides: called on the waiting side as a wait
    // begins, before it looks whether the thread has taken the job up. The program sets none, and
    // the sides run as the machine schedules them. A test of what the thread does with a read
    // holds the walk there until ThreadTookUp(), as a machine with a processor to spare runs
    // them: the wait that follows is the program's own, and finds the job with the thread.
    using TWaitHook = void (*)(const TStretchReadAhead& reader);
    static inline std::atomic<TWaitHook> WaitHook{nullptr};

    TStretchReadAhead() = default;
    TStretchReadAhead(const TStretchReadAhead&) = delete;
    TStretchReadAhead& operator=(const TStretchReadAhead&) = delete;
    ~TStretchReadAhead() {
        if (!Worker.joinable()) return;
        Wait();
        State.store(Quit, std::memory_order_release);
        State.notify_all();
        Worker.join();
    }
    // Starts job on the thread; none may be under way.
    void Start(std::function<void()> job) {
        Job = std::move(job);
        Failure = nullptr;
        State.store(Pending, std::memory_order_release);
        if (!Worker.joinable())
            Worker = std::thread([this] { Run(); });
        else
            State.notify_all();
    }
    // Waits for the job started last, or does it here when the thread has not taken it up yet:
    // what it threw, or null.
    std::exception_ptr Wait() {
        if (const TWaitHook hook = WaitHook.load(std::memory_order_acquire)) hook(*this);
        int expected = Pending;
        if (State.compare_exchange_strong(expected, Running, std::memory_order_acq_rel)) {
            ++TakenBack;
            RunJob();
            return Failure;
        }
        Await([](int state) { return state == Idle; });
        return Failure;
    }
    // Whether no job waits for a side to take it up: the thread has begun the one started last
    // (or the job is done, or none was given).
    bool ThreadTookUp() const { return State.load(std::memory_order_acquire) != Pending; }
    // The jobs the waiting side did itself so far.
    int64_t JobsTakenBack() const { return TakenBack; }

private:
    // Idle: no job; Pending: one given and taken up by neither side; Running: one side does it;
    // Quit: the thread is to end.
    enum : int { Idle, Pending, Running, Quit };
    // A stretch takes a fraction of a millisecond to read or to visit: the other side spins that
    // long before it sleeps, as a wake-up from sleep would cost about as much again. The spin
    // gives way to other threads as it goes: where both sides share one processor, the one
    // waited for runs in the meantime instead of after the spin.
    static constexpr auto SpinTime = std::chrono::microseconds(200);
    template <typename TDone>
    int Await(TDone done) {
        int state = State.load(std::memory_order_acquire);
        if (done(state)) return state;
        const auto until = std::chrono::steady_clock::now() + SpinTime;
        for (unsigned spins = 1;; ++spins) {
            state = State.load(std::memory_order_acquire);
            if (done(state)) return state;
            if (spins % 64 == 0) {
                if (std::chrono::steady_clock::now() > until) break;
                std::this_thread::yield();
            }
        }
        for (;;) {
            State.wait(state, std::memory_order_acquire);
            state = State.load(std::memory_order_acquire);
            if (done(state)) return state;
        }
    }
    // Does the job taken up (State is Running) on the calling thread.
    void RunJob() {
        try {
            Job();
        } catch (...) {
            Failure = std::current_exception();
        }
        Job = nullptr;
        State.store(Idle, std::memory_order_release);
    }
    void Run() {
        for (;;) {
            if (Await([](int state) { return state == Pending || state == Quit; }) == Quit) return;
            int expected = Pending;
            if (!State.compare_exchange_strong(expected, Running, std::memory_order_acq_rel)) continue;
            RunJob();
            State.notify_all();
        }
    }

    // Handed over through State: written by the side that holds the turn only.
    std::function<void()> Job;
    std::exception_ptr Failure;
    std::atomic<int> State{Idle};
    int64_t TakenBack = 0;  // the waiting side's own
    std::thread Worker;
};

}  // namespace dbengine
