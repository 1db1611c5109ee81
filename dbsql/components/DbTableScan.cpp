// TDbDataSet::ScanTableRecords: every live record of the table in the file's order, each made the
// dataset's filter record in turn, so that its fields read as an OnFilterRecord handler reads them.
#include "dbengine/cursor/DataCursor.h"
#include "dbsql/components/DbDataSet.h"

namespace dbsql {

using namespace framework;

bool TDbDataSet::ScanTableRecords(const std::function<bool(const uint8_t*)>& visit,
                                  const std::function<bool()>& between) {
    if (FCursor == nullptr || !Active()) return false;
    TDataSetState saved = SetTempState(dsFilter);
    TRecordBuffer savedFilter = FFilterBuffer;
    bool whole = false;
    try {
        whole = FCursor->ScanTableRecords(
            [&](int32_t, const uint8_t* record) {
                // Read only: the fields of a record in dsFilter are read, never written.
                FFilterBuffer = const_cast<uint8_t*>(record);
                return visit(record);
            },
            between);
    } catch (...) {
        FFilterBuffer = savedFilter;
        RestoreState(saved);
        throw;
    }
    FFilterBuffer = savedFilter;
    RestoreState(saved);
    return whole;
}

}  // namespace dbsql
