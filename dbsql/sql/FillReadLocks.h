#pragma once
// The read locks a result table's fill holds on the tables it reads, so that no other process
// commits a change to them meanwhile: the result is the tables as they stood at one moment, each
// row once.

#include <string>
#include <vector>

namespace dbengine {
class TDataCursor;
class TDataTable;
}  // namespace dbengine

namespace dbsql {

// The tables are taken in one order (by their data files' names, whatever order the statement
// names them in) and all at one try: when one of them is being written, those taken are given
// up again before the fill waits, so that a writer committing over several of them (holding one
// and waiting for another) never waits for a fill that waits for it in turn. While they are held
// the fill waits for nothing the tables' writers hold. A table this process holds already (its
// transaction or write, or the locks of a fill around this one) is left as it is.
class TFillReadLocks {
public:
    // The tables of these cursors (a table read through several cursors counts once).
    explicit TFillReadLocks(const std::vector<dbengine::TDataCursor*>& cursors);
    ~TFillReadLocks() { Release(); }
    TFillReadLocks(const TFillReadLocks&) = delete;
    TFillReadLocks& operator=(const TFillReadLocks&) = delete;

    // Takes every lock, waiting (holding none) while a table is written; raises 10263 naming the
    // table that stayed written past the lock retries and the process writing it, holding none.
    void Take();
    // Gives back the locks taken; raises nothing.
    void Release() noexcept;
    size_t HeldCount() const { return Held.size(); }

private:
    struct TEntry {
        dbengine::TDataCursor* Cursor;
        dbengine::TDataTable* Table;
        std::string Key;
    };
    std::vector<TEntry> Tables;
    std::vector<dbengine::TDataCursor*> Held;
    // Every table at one try, in order; false (nothing held) with busy at the one being written.
    bool TakeAll(size_t& busy);
};

}  // namespace dbsql
