#pragma once
// A thread for the reads of a walk over a data file.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

#include "dbengine/util/ThreadBegun.h"

namespace dbengine {

// Runs the reads of a walk over a data file on a thread of their own, one at a time: the walk
// starts a read and goes on with its records, and waits for the read when it needs the bytes.
// Nothing else happens on the thread while the walk holds it, and the walk touches the file only
// while no read is under way, so the file sees its operations one after another as from one
// thread. A read the thread has not begun by the time the walk needs it (the thread is waiting
// for a processor that other work holds) is done by the walk itself: the walk never waits for a
// thread that is not running.
//
// The threads are kept for the process: a walk borrows one at its first read and gives it back
// when it ends, so that a statement's walks do not each make and end a thread. A thread that is
// not lent sleeps. A child made by fork starts without them and makes its own.
class TStretchReadAhead {
public:
    // Where the machine's scheduling meets the two sides: called on the waiting side as a wait
    // begins, before it looks whether the thread has taken the job up. The program sets none, and
    // the sides run as the machine schedules them. A test of what the thread does with a read
    // holds the walk there until ThreadTookUp(), as a machine with a processor to spare runs
    // them: the wait that follows is the program's own, and finds the job with the thread.
    using TWaitHook = void (*)(const TStretchReadAhead& reader);
    static inline std::atomic<TWaitHook> WaitHook{nullptr};

    // One kept thread and the job handed to it.
    struct TWorker;

    TStretchReadAhead() = default;
    TStretchReadAhead(const TStretchReadAhead&) = delete;
    TStretchReadAhead& operator=(const TStretchReadAhead&) = delete;
    // Waits for the job under way, then gives the thread back.
    ~TStretchReadAhead();
    // Starts job on the thread; none may be under way.
    void Start(std::function<void()> job);
    // Waits for the job started last, or does it here when the thread has not taken it up yet:
    // what it threw, or null.
    std::exception_ptr Wait();
    // Whether no job waits for a side to take it up: the thread has begun the one started last
    // (or the job is done, or none was given).
    bool ThreadTookUp() const;
    // The jobs the waiting side did itself so far.
    int64_t JobsTakenBack() const { return TakenBack; }
    // The threads made so far in this process, lent or kept (for tests).
    static int64_t ThreadsMade();
    // The waits so far in this process that looked for the other side's turn before sleeping (for
    // tests).
    static int64_t LooksBeforeSleep();

private:
    TWorker* Worker = nullptr;  // borrowed at the first Start
    int64_t TakenBack = 0;      // the waiting side's own
};

// The state a kept thread and the walk that borrowed it share.
struct TStretchReadAhead::TWorker {
    // Idle: no job; Pending: one given and taken up by neither side; Running: one side does it.
    enum : int { Idle, Pending, Running };
    // Handed over through State: written by the side that holds the turn only.
    std::function<void()> Job;
    std::exception_ptr Failure;
    std::atomic<int> State{Idle};
    // Whether a side whose turn has not come looks a while before it sleeps: only where the
    // process could run on more than one processor when the thread was made.
    bool LooksBeforeSleeping = true;
    // A side that finds its turn not come sleeps here; a change a side may sleep for (a job
    // given, a job done) is made under the lock and woken.
    std::mutex Lock;
    std::condition_variable Changed;
    // Its thread's first step, which a fork waits for.
    TThreadBegun Begun;

    void Set(int state);
    // Returns the state once done(state) holds.
    template <typename TDone>
    int Await(TDone done);
    // The sleeping part of Await, from the state last seen.
    template <typename TDone>
    int WaitFor(TDone done, int state);
    // Does the job taken up (State is Running) on the calling thread.
    void RunJob();
    void Run();
};

}  // namespace dbengine
