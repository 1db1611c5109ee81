#include "tools/shared/ToolsLog.h"

#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"

namespace tools {

using namespace framework;

int64_t TallyFiles(const TRunTally& Tally) {
    int64_t n = 0;
    for (const auto& [disk, t] : Tally) n += t.Files;
    return n;
}

int64_t TallyBytes(const TRunTally& Tally) {
    int64_t n = 0;
    for (const auto& [disk, t] : Tally) n += t.Bytes;
    return n;
}

std::string CountOf(int64_t N, const char* One, const char* Many) {
    return FormatFloat("###,###,###,##0", static_cast<double>(N)) + " " + (N == 1 ? One : Many);
}

namespace {
bool CurrentCatalogKeepsLog() {
    dbsql::TDbTable configs;
    configs.SetDatabaseName(catalog::ProgramFolder);
    configs.SetTableName(catalog::CatalogConfigsSchema().TableName);
    configs.Open();
    const bool keep = configs.FindKey({Variant(catalog::CurrentCatalogName)}) &&
                      configs.FieldByName("KeepActivityLog")->AsBoolean();
    configs.Close();
    return keep;
}
}  // namespace

void LogRunByDisk(const std::string& Verb, const TRunTally& Tally) {
    if (catalog::CurrentCatalogName.empty() || Tally.empty()) return;
    try {
        if (!CurrentCatalogKeepsLog()) return;
        dbsql::TDbTable log;
        log.SetDatabaseName(catalog::CatalogDataFolder);
        log.SetTableName(catalog::CurrentCatalogName + "_LOG");
        for (const auto& [disk, t] : Tally) {
            if (t.Files == 0) continue;
            catalog::AppendActivityLog(log, Verb + " " + UpperCase(CountOf(t.Files, "File", "Files")) +
                                                ": Volume ID = \"" + disk + "\"");
        }
    } catch (const std::exception&) {
        // The files were handled; a log that cannot be written does not undo that.
    }
}

}  // namespace tools
