#pragma once
// The work folder of a benchmark program: a new folder below the one the user names (--folder),
// removed with all it holds when the program ends; the drive map that points the program's drive
// letters into it; and the clock the programs time with.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/Paths.h"

namespace korvane_bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

// Maps the drive letters of this process anew, "P=/folder" or "D=/one;P=/two".
inline void MapDrives(const std::string& Map) {
    setenv("KORVANE_DRIVES", Map.c_str(), 1);
    platform::ReloadDriveMap();
}

class TWorkFolder {
public:
    TWorkFolder() = default;
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;
    ~TWorkFolder() { Remove(); }

    // Makes the folder Parent/Program.XXXXXX (a new name each run).
    void Make(const std::string& Parent, const std::string& Program) {
        std::string pattern = Parent + "/" + Program + ".XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a work folder in " + Parent);
        Path_ = pattern;
    }

    // Empty until Make succeeds.
    const std::string& Path() const { return Path_; }

    // Removes the folder and all it holds; what cannot be removed stays.
    void Remove() {
        if (Path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(Path_, ignored);
        Path_.clear();
    }

private:
    std::string Path_;
};

}  // namespace korvane_bench
