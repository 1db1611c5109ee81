#pragma once
// What the data, index and BLOB files of a table need of the shared table that owns them: the
// session's settings, the names for error messages, and the table's write and lock state.

#include <cstdint>
#include <string>

#include "dbengine/util/EngineSettings.h"

namespace dbengine {

class TTableFileOwner {
public:
    virtual ~TTableFileOwner() = default;
    // The settings of the table's session, or null for a table without one.
    virtual const TEngineSettings* GetSettings() = 0;
    virtual std::string GetDatabaseName() = 0;
    // The table's name; empty when the table has none yet.
    virtual std::string GetTableName() = 0;
    virtual bool GetFilesWritten() = 0;
    virtual void SetFilesWritten() = 0;
    virtual bool HoldsTransactionLock() = 0;
    virtual bool IsExclusive() const { return false; }
    // Whether the files' writes are forced to the disk as they are made: the session's setting,
    // unless the table's own kind says otherwise.
    virtual bool ForcesWrites() {
        const TEngineSettings* settings = GetSettings();
        return settings != nullptr && settings->ForceBufferFlush;
    }
    // Whether the table has a primary index of its own (deleted record numbers are then reused).
    virtual bool HasUserPrimaryIndex() const { return false; }
    // The data file's records were written anew in sorted order, this many of them.
    virtual void RecordsSorted(int32_t /*recordCount*/) {}
    // Encrypted tables scramble the header and every page with the data file's seed pair.
    virtual bool IsEncrypted() { return false; }
    virtual void GetScrambleSeeds(uint8_t& seed1, uint8_t& seed2) { seed1 = seed2 = 0; }
    // What each of the table's caches may hold (TEngineSettings::CacheBudget); a table that knows
    // one of its files cannot fill its share gives that share to the others. All zero without
    // settings.
    virtual TCacheBudget CacheBudget() {
        const TEngineSettings* settings = GetSettings();
        return settings != nullptr ? settings->CacheBudget() : TCacheBudget{};
    }
};

}  // namespace dbengine
