#pragma once
// The settings of an engine session that its files, tables and cursors read: locking, flushing,
// change detection, progress, transport and buffer sizes, and the folders for temporary files.
// The session (session/DataSession.h) owns them and changes them through its setters.

#include <algorithm>
#include <cstdint>
#include <string>

namespace dbengine {

enum TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// The bytes each of a table's three caches may hold.
struct TCacheBudget {
    int64_t Records = 0;
    int64_t IndexPages = 0;
    int64_t BlobBlocks = 0;
};

struct TEngineSettings {
    // Percent between two progress reports: 100 div ProgressSteps, 100 for 0 steps.
    uint16_t GetProgressIncrement() const {
        return ProgressSteps == 0 ? 100 : static_cast<uint16_t>(100 / ProgressSteps);
    }
    // PrivateDir when set, else StartDirectory.
    std::string GetTempDirectory() const { return PrivateDir.empty() ? StartDirectory : PrivateDir; }

    // A buffer size up to this is taken as it is, by each cache on its own.
    static constexpr int64_t CacheShareFloor = 1LL << 20;
    // What the record, index page and BLOB block caches of a table may hold. The index pages
    // answer to the larger of the index and data buffer sizes. A size up to CacheShareFloor is
    // the cache's own; above it the caches share one budget, the largest of the three sizes,
    // each in proportion to its size (never below the floor), so that together they stay within
    // that budget and the floors.
    TCacheBudget CacheBudget() const {
        const int64_t data = std::max<int64_t>(DataBufferSize, 0);
        const int64_t index = std::max<int64_t>({IndexBufferSize, DataBufferSize, 0});
        const int64_t blob = std::max<int64_t>(BlobBufferSize, 0);
        const int64_t shared = std::max<int64_t>({data, IndexBufferSize, blob});
        const int64_t sum = data + index + blob;
        auto share = [&](int64_t size) {
            if (size <= CacheShareFloor) return size;
            return std::max(CacheShareFloor, size * shared / sum);
        };
        return {share(data), share(index), share(blob)};
    }

    // CacheBudget() for a table whose caches need at most these many bytes each (the memory
    // that would hold their whole file; negative when not known). A share above the floor that
    // its cache cannot fill keeps what the cache needs (never below the floor) and gives the
    // rest to the other caches whose shares are above the floor and not given away, in
    // proportion to their shares: the three together never hold more than CacheBudget().
    TCacheBudget CacheBudget(const TCacheBudget& needs) const {
        TCacheBudget result = CacheBudget();
        int64_t* const shares[3] = {&result.Records, &result.IndexPages, &result.BlobBlocks};
        const int64_t need[3] = {needs.Records, needs.IndexPages, needs.BlobBlocks};
        bool gives[3] = {false, false, false};
        int64_t spare = 0;
        int64_t takers = 0;
        for (int i = 0; i < 3; ++i) {
            if (*shares[i] <= CacheShareFloor) continue;
            const int64_t keep = std::max(CacheShareFloor, need[i]);
            if (need[i] >= 0 && keep < *shares[i]) {
                gives[i] = true;
                spare += *shares[i] - keep;
                *shares[i] = keep;
            } else {
                takers += *shares[i];
            }
        }
        if (takers == 0) return result;
        for (int i = 0; i < 3; ++i) {
            if (gives[i] || *shares[i] <= CacheShareFloor) continue;
            // Both are below 2^32, so their product stays inside 64 bits.
            *shares[i] += *shares[i] * spare / takers;
        }
        return result;
    }

    std::string StartDirectory;
    std::string PrivateDir;
    uint16_t ProgressSteps = 20;
    bool ForceBufferFlush = false;
    bool StrictChangeDetection = false;
    uint8_t LockRetryCount = 15;
    uint16_t LockWaitTime = 100;  // milliseconds between two tries of a lock
    TLockProtocol LockProtocol = lpPessimistic;
    bool Remote = false;
    bool LANMode = true;  // transport: true LAN (uncompressed), false Internet (compressed)
    int32_t DataBufferSize = 16384;
    int32_t MaxDataBufferRecords = 8192;
    int32_t IndexBufferSize = 16384;
    int32_t BlobBufferSize = 32768;
    int32_t MaxBlobBufferBlocks = 8192;
};

}  // namespace dbengine
