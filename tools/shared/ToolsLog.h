#pragma once
// What the tools that change real disks say when they end: the closing message of a run, made from
// what the run handled on each disk. The tools write nothing to the catalog's activity log.

#include <cstdint>
#include <map>
#include <string>

namespace tools {

// Files and bytes a run handled, by disk (its label as catalogued or read).
struct TDiskTally {
    int64_t Files = 0;
    int64_t Bytes = 0;
};
using TRunTally = std::map<std::string, TDiskTally>;

int64_t TallyFiles(const TRunTally& Tally);
int64_t TallyBytes(const TRunTally& Tally);

// "1 File" / "12 Files" and "1 Disk" / "2 Disks", counts grouped by thousands.
std::string CountOf(int64_t N, const char* One, const char* Many);

}  // namespace tools
