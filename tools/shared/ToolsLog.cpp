/*
 * Sums a run's per-disk tallies and puts a count together with its noun.
 */
#include "tools/shared/ToolsLog.h"

#include "framework/core/SysUtils.h"

namespace tools {

using namespace framework;

// An empty tally gives 0.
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

// Only exactly 1 takes One; 0 takes Many, as in "0 Files".
std::string CountOf(int64_t N, const char* One, const char* Many) {
    return FormatFloat("###,###,###,##0", static_cast<double>(N)) + " " + (N == 1 ? One : Many);
}

}  // namespace tools
