#pragma once
// What the tools that change real disks say when they end: the closing message of a run, and the
// lines they add to the current catalog's activity log (when the catalog keeps one), one per disk.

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

// Appends Verb + " " + the count of files + ": Volume ID = \"<label>\"" for every disk of the tally
// to the current catalog's activity log, when the catalog keeps one ("ERASED 3 FILES: Volume ID =
// \"BACKUP01\""). A log that cannot be written is passed over: the files were handled all the same.
void LogRunByDisk(const std::string& Verb, const TRunTally& Tally);

}  // namespace tools
