#include "dbsql/sql/FillReadLocks.h"

#include <algorithm>
#include <cctype>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/util/EngineError.h"
#include "framework/core/Seams.h"

namespace dbsql {

TFillReadLocks::TFillReadLocks(const std::vector<dbengine::TDataCursor*>& cursors) {
    for (dbengine::TDataCursor* cursor : cursors) {
        dbengine::TDataTable* table = cursor != nullptr ? cursor->GetTable() : nullptr;
        if (table == nullptr || table->ReadLocked) continue;
        if (std::any_of(Tables.begin(), Tables.end(), [&](const TEntry& e) { return e.Table == table; }))
            continue;
        std::string key = table->DataFile != nullptr ? table->DataFile->FileName : table->TableName;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        Tables.push_back({cursor, table, std::move(key)});
    }
    std::stable_sort(Tables.begin(), Tables.end(),
                     [](const TEntry& a, const TEntry& b) { return a.Key < b.Key; });
}

void TFillReadLocks::Take() {
    const uint64_t began = dbengine::LockWaitClockMs();
    for (int attempt = 1;; ++attempt) {
        size_t busy = 0;
        if (TakeAll(busy)) return;
        if (attempt >= dbengine::TIndexFile::LockAttempts) {
            // A table being written all along: its writer is named.
            const dbengine::TDataTable& table = *Tables[busy].Table;
            table.RaiseRangeLockFailure(*table.IndexFile, true, began);
        }
        framework::Sleep(dbengine::TIndexFile::LockRetryMs);
    }
}

bool TFillReadLocks::TakeAll(size_t& busy) {
    for (size_t i = 0; i < Tables.size(); ++i) {
        const TEntry& entry = Tables[i];
        bool taken = false;
        try {
            taken = entry.Cursor->TryLockTableForRead();
        } catch (...) {
            // The cursor's resync after the lock may fail with the lock held.
            if (entry.Table->ReadLocked) Held.push_back(entry.Cursor);
            Release();
            throw;
        }
        if (!taken) {
            Release();
            busy = i;
            return false;
        }
        // Nothing was taken where the table needs no lock or this process holds it otherwise.
        if (entry.Table->ReadLocked) Held.push_back(entry.Cursor);
    }
    return true;
}

void TFillReadLocks::Release() noexcept {
    while (!Held.empty()) {
        dbengine::TDataCursor* cursor = Held.back();
        Held.pop_back();
        try {
            cursor->UnlockTableForRead();
        } catch (...) {
            // Giving back a shared slot fails only with a broken file handle, whose close ends it.
        }
    }
}

}  // namespace dbsql
