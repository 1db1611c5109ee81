// The errors of a table's lock waits that ran out of tries: each names what held the table
// (another process's transaction, its change, its reading, or a change queued behind readers),
// the process where it can be told, and how long the wait took.

#include "dbengine/blob/BlobFile.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataTable.h"

namespace dbengine {

namespace {

// The index and BLOB files lay their locks out alike: a writer's exclusive range from its first
// byte over every shared slot, the shared slots below the base.
static_assert(BlobExclusiveLockOffset == TIndexFile::WriteLockOffset &&
              BlobExclusiveLockLength == TIndexFile::WriteLockLength &&
              BlobSharedLockBase == TIndexFile::ReadLockBase);
constexpr int64_t WriterByte = TIndexFile::WriteLockOffset;
constexpr int64_t FirstSlot = TIndexFile::ReadLockBase - 65535;
constexpr int64_t SlotCount = 65535;

}  // namespace

void TDataTable::RaiseHeaderLockFailure() const {
    if (DataFile->HeaderWaitRing) {
        // This thread gives the ring up: what it holds through its transactions in the other
        // databases is let go too, or the waiter it blocks would go on waiting. The table's own
        // database ends its transaction where the wait began (it is joining one, or starting it).
        TDataDirectory::EndThreadTransactionsForRing(Directory);
        RaiseTable(DBE_LOCKRING);
    }
    const TLockHolder& holder = DataFile->HeaderHolder;
    // Behind a change that waits for readers, the wait ends as that change's will: the table is
    // being read.
    RaiseEngineError(holder.BehindReaders ? DBE_TABLEBEINGREAD : DBE_TABLEINTRANSACTION, {}, {},
                     GetDatabaseName(), TableName, {}, {}, LockWaitDetail(holder, DataFile->HeaderWaitedMs));
}

void TDataTable::RaiseRangeLockFailure(TFileHandler& file, bool reading, uint64_t began) const {
    const uint64_t waited = LockWaitClockMs() - began;
    // A write waits for the readers' slots (whoever holds them); a read for a writer's range.
    TLockHolder holder;
    TEngineErrorCode code = DBE_TABLEBEINGCHANGED;
    if (!reading) {
        holder = FindLockHolder(file.File, FirstSlot, SlotCount);
        code = DBE_TABLEBEINGREAD;
    }
    if (holder.Process == 0) {
        const TLockHolder writer = FindLockHolder(file.File, WriterByte, 1);
        if (writer.Process != 0 || reading) {
            holder = writer;
            code = DBE_TABLEBEINGCHANGED;
        }
    }
    RaiseEngineError(code, {}, {}, GetDatabaseName(), TableName, {}, {}, LockWaitDetail(holder, waited));
}

}  // namespace dbengine
