#pragma once
// The write locks that shared tables keep between single edits (see TDataTable::KeepsLocks),
// and the one thread of the engine that lets them go once their process sits idle: a program
// waiting in its event loop, or busy with other work, never calls the engine again to let them
// go itself.
//
// One mutex guards every table's kept state; the table's own steps take it wherever they look
// at or change that state, and the thread takes it to let a table's locks go. The thread never
// lets go of locks a table uses (an operation's read covered by them). Started with the first
// table that keeps; a fork lets every kept lock go first (the child shares the parent's open
// files, and must neither hold nor believe it holds what the parent kept), and the child starts
// a thread of its own when it needs one. At exit the thread stops touching tables (the system
// drops the locks with the process).

#include <chrono>
#include <cstdint>
#include <mutex>

namespace dbengine {

class TDataTable;

namespace lockkeeper {

using TClock = std::chrono::steady_clock;

// How long kept locks outlast the last edit or read that used them (5 ms; tests set more).
std::chrono::milliseconds IdleRelease();
void SetIdleRelease(std::chrono::milliseconds idle);
// A test hook of its own: kept locks outlast the idle time until another process waits for them,
// looked for as often, so that a sweep of a run's file operations meets each of them at the same
// count in every run. Off unless a test sets it; a file-fault hook does not change it.
bool ReleaseOnlyForWaiters();
void SetReleaseOnlyForWaiters(bool only);
// How many times the thread has looked at the tables it watches (for tests: a state to wait for
// instead of a time).
uint64_t Looks();
// How often, at most, the end of an edit looks for other processes that wait.
constexpr std::chrono::microseconds WantedLookEvery{1000};
// How long a table keeps nothing after it found another process waiting.
constexpr std::chrono::milliseconds NoKeepAfterWanted{50};

std::mutex& Mutex();
// Under Mutex: the table keeps locks from now on (the thread lets them go after IdleRelease of
// non-use), or keeps none any more.
void Watch(TDataTable* table);
void Unwatch(TDataTable* table);
// Under Mutex: whether the thread runs (a table keeps nothing without it).
bool Running();
// Counts the forks this process came from: a table opened in a parent (whose open files the
// child shares) keeps nothing in the child.
int Generation();
// Whether tables keep their locks at all (on by default; tests and measurements turn it off).
bool Enabled();
void SetEnabled(bool enabled);

}  // namespace lockkeeper
}  // namespace dbengine
