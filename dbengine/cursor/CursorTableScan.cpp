// A walk of every live record of a cursor's table in the file's order, whatever the cursor's
// index, range or filters: the data file read in large stretches past the record cache under the
// cursor's read bracket, as ScanVisibleRecords reads the records a natural-order cursor shows.
#include <memory>
#include <utility>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/util/RecordsBitmap.h"

namespace dbengine {

bool TDataCursor::ScanTableRecords(const std::function<bool(int32_t, const uint8_t*)>& visit,
                                   const std::function<bool()>& between) {
    if (!IsOpen || IsRemote() || Table == nullptr) return false;
    TReadBracket bracket(*this);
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
    return ScanBitmapRecords(*live, visit, between);
}

}  // namespace dbengine
