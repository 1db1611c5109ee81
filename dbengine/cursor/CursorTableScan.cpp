// A walk of every live record of a cursor's table in the file's order, whatever the cursor's
// index, range or filters: the data file read in large stretches past the record cache under the
// cursor's read bracket, as ScanVisibleRecords reads the records a natural-order cursor shows.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/util/RecordsBitmap.h"

namespace dbengine {

bool TDataCursor::ScanTableRecords(const std::function<bool(int32_t, const uint8_t*)>& visit) {
    if (!IsOpen || IsRemote() || Table == nullptr) return false;
    TReadBracket bracket(*this);
    TDataFile& file = *Table->DataFile;
    // The live records, worked out as the cursor's own bitmap of them is, into a bitmap of the
    // walk's own: the cursor's bitmaps stay as its navigation left them.
    auto live = std::make_unique<TRecordsBitmap>();
    std::swap(live, LiveBitmap);
    try {
        BuildLiveBitmap();
    } catch (...) {
        std::swap(live, LiveBitmap);
        throw;
    }
    std::swap(live, LiveBitmap);
    const size_t stored = file.Header.RecordSize;
    std::vector<uint8_t> buffer(RecordSize, 0);
    // Thrown by the visit that stops the walk, caught below.
    struct TStopped {};
    try {
        return file.ScanRecords(this, *live, [&](int32_t r, const uint8_t* data) {
            if (data[0] == 1) return;  // deleted since the bitmap was built
            const uint8_t* record = data;
            if (HasCalculated() || stored < buffer.size()) {
                std::memcpy(buffer.data(), data, std::min(buffer.size(), stored));
                if (HasCalculated()) ComputeCalculatedFields(buffer.data());
                record = buffer.data();
            }
            if (!visit(r, record)) throw TStopped{};
        });
    } catch (const TStopped&) {
        return true;
    }
}

}  // namespace dbengine
