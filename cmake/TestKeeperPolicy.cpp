// Linked into the test programs of the libraries above the engine (KEEP_LOCKS_UNTIL_WANTED): their
// kill sweeps count the file operations of a whole run, then kill a child of their own at each
// count, so the counts must be the same in every run. The engine lets a shared table's kept locks
// go (and cuts its spent journal) once its process has sat idle for a few milliseconds by the
// clock, which a loaded machine reaches at other points in every run; here the test programs
// choose the keeper's other policy, through its test hook: kept locks go when another process
// waits for them. The engine's own suites test the release by the clock, with its kill sweep and
// power-loss states.
#include "dbengine/session/LockKeeper.h"

namespace {
const bool KeptLocksGoWhenWanted = (dbengine::lockkeeper::SetReleaseOnlyForWaiters(true), true);
}  // namespace
