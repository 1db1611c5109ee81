#pragma once
// Waits for locks that other processes hold, and the rings of waits that can never end.
//
// The engine's locks never block: a lock another process holds is tried again every few
// milliseconds until the tries run out. Two transactions that each hold a table's header byte
// and wait for the other's would wait out all their tries and then both fail without a word of
// why. So a thread that has waited for a header byte for a moment leaves a note in one folder
// shared by the processes of the machine: the byte it waits for, the header bytes it holds, and
// when it began to wait. Each waiter reads the notes of the others now and then; when a chain of
// waiters leads back to it (each waiting for a byte the next one holds) the waits form a ring,
// and the waiter of the ring that began to wait last gives up, so that exactly one of them ends
// and the others go on once it has let go of what it holds.
//
// A note lives while its waiter keeps a lock on the note's first byte; a note whose lock nobody
// holds (its process died) counts for nothing and is removed by whoever finds it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dbengine {

class TAbstractFile;

// One byte of one file, named the same way in every process.
struct TLockPlace {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Offset = 0;
    bool operator==(const TLockPlace&) const = default;
};

// The place of byte `offset` of the file; false for a file in memory (no other process can wait
// for it) or one whose identity cannot be read.
bool LockPlaceOf(TAbstractFile* file, int64_t offset, TLockPlace& place);

// The bytes the calling thread holds, as its notes tell them. Held counts: a byte noted twice is
// released by two releases.
void NoteLockHeld(const TLockPlace& place);
void NoteLockReleased(const TLockPlace& place);
// Every byte of that file (its last handle in this process closed, which drops its locks).
void NoteFileLocksGone(uint64_t device, uint64_t inode);

// The folder of the notes: "engine-lock-waits" in the temporary folder, unless set (an empty
// folder sets it back).
std::string LockWaitFolder();
void SetLockWaitFolder(const std::string& folder);

// One wait of the calling thread for a byte, between two tries of the lock. It leaves its note
// after the first NoteAfterTries tries and removes it when it ends.
class TLockWait {
public:
    // forReaders: a write's wait for other processes' reads of its table (their shared slots),
    // which its note says, so that a process waiting behind this one can tell why.
    explicit TLockWait(const TLockPlace& place, bool forReaders = false)
        : Place(place), ForReaders(forReaders) {}
    ~TLockWait();
    TLockWait(const TLockWait&) = delete;
    TLockWait& operator=(const TLockWait&) = delete;

    // Called after each failed try (counted from 1): true when this wait is part of a ring of
    // waits and it is this one that gives up. Looks at the other notes every CheckEveryTries.
    bool GiveUp(int32_t tries);

    static constexpr int32_t NoteAfterTries = 32;  // about 0.1 s at 3 ms a try
    static constexpr int32_t CheckEveryTries = 32;

private:
    bool WriteNote();

    TLockPlace Place;
    bool ForReaders = false;
    std::intptr_t Handle = -1;
    std::string NoteName;
    uint64_t Began = 0;
    bool NoteFailed = false;
};

// A write's wait for other processes that read its table (their statements' read locks), shown by
// the program: asked about every CheckEveryTries tries with the table's index file name and the
// tries made so far; true waits on, false gives up now. Where a hook is set it alone ends the wait
// (the user may wait longer than the tries last); with none the wait ends after maxTries tries.
// Once a wait the hook was asked about ends (the lock taken, or given up), it is told so with
// `ended` set (its answer then counts for nothing).
using TReadersWaitHook = std::function<bool(const std::string& indexFile, int32_t tries, bool ended)>;
void SetReadersWaitHook(TReadersWaitHook hook);
bool ReadersWaitGoesOn(const std::string& indexFile, int32_t tries, int32_t maxTries);
void ReadersWaitEnded(const std::string& indexFile, int32_t tries);

// Any wait of the engine for another process (a lock it holds, a journal it writes or plays back,
// its files held alone), shown by the program where it likes. While a wait goes on the hook is
// asked after each failed try with what is waited for and how long this wait has gone on (since
// it was made: a wait made before its first try counts that try too). A wait that begins inside
// another, as a lock taken within an opening's wait for a journal, is a part of that one. The
// hook answers:
//   AsEngine - the wait goes on to the end of its own tries (the engine's rule);
//   GoOn     - the wait goes on however many tries it has made (the user chose to wait);
//   GiveUp   - the wait ends now, as if its tries had run out: the error raised is the engine's
//              own for that wait, naming the table and the cause.
// Once a wait the hook was asked about ends, it is told once with Ended set (its answer then counts
// for nothing), and Last set where that was the thread's outermost wait. With no hook every wait
// keeps the engine's rule.
//
// A caller may make a TShownLockWait before a step that can wait more than once (an opening of a
// catalog: several tables, each perhaps behind another process) and never ask it: the waits of
// the step are then parts of it, and the hook can tell the step's end (Last) from a part's.
enum class TLockWaitCause {
    Lock,     // a lock on the table's files another process holds (a change or a read under way)
    Journal,  // the table's journal, held by another process that changes the table or plays it back
    Record,   // a record another process has locked (it edits the record)
};
struct TLockWaitEvent {
    std::string File;  // the file waited for, as the engine names it
    TLockWaitCause Cause = TLockWaitCause::Lock;
    uint64_t WaitedMs = 0;
    bool Ended = false;
    bool Last = false;
};
enum class TLockWaitAnswer { AsEngine, GoOn, GiveUp };
using TLockWaitHook = std::function<TLockWaitAnswer(const TLockWaitEvent&)>;
void SetLockWaitHook(TLockWaitHook hook);

// One wait of the calling thread, made when its first try has failed and kept until it ends.
class TShownLockWait {
public:
    TShownLockWait(std::string file, TLockWaitCause cause);
    ~TShownLockWait();
    TShownLockWait(const TShownLockWait&) = delete;
    TShownLockWait& operator=(const TShownLockWait&) = delete;

    // After a failed try: whether to try again, given whether the engine's own rule would
    // (tries left). A give-up is kept: every later question of this wait answers false.
    bool GoesOn(bool triesLeft);
    // Whether the hook ended the wait (rather than its tries running out).
    bool GivenUp() const { return Stopped; }

private:
    std::string File;
    TLockWaitCause Cause;
    uint64_t Began = 0;
    bool Outermost = false;
    bool Asked = false;
    bool Stopped = false;
};

// What a note says, for the ring search and for tests.
struct TLockWaitNote {
    std::string Waiter;  // process and thread
    uint64_t Began = 0;
    TLockPlace Waits;
    bool ForReaders = false;
    std::vector<TLockPlace> Holds;
};

// What held a table's lock that a wait gave up on: the process (0 where none is found: gone
// meanwhile, or a process of another user) and whether that process was itself waiting for other
// processes reading the table (a change queued behind a reader), as the note of its own wait
// says. The notes are looked at first; where the holder left none (or none can be read) the
// system's list of locks names the process.
struct TLockHolder {
    uint32_t Process = 0;
    bool BehindReaders = false;
};
TLockHolder FindLockHolder(TAbstractFile* file, int64_t offset, int64_t length);

// The details an error of such a give-up shows in its parentheses: "process 4242; waited 121 s",
// or for a holder queued behind readers "process 4242 waits for them; waited 121 s".
std::string LockWaitDetail(const TLockHolder& holder, uint64_t waitedMs);

// Milliseconds of the machine's monotonic clock, for the length of a wait.
uint64_t LockWaitClockMs();

// Whether the waits close a ring through `self` (an index into notes) in which `self` began to
// wait last (ties go by the waiter's name): the waiter that is to give up.
bool RingEndsWith(const std::vector<TLockWaitNote>& notes, size_t self);

}  // namespace dbengine
