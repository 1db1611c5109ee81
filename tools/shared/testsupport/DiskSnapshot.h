#pragma once
// Test help for the tools that delete, overwrite or move files: what folder trees hold, entry by
// entry, so that a test can name every entry a tool touched and show that no other changed.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/testsupport/TestDrives.h"

namespace tools::testsupport {

// By native path: a file's bytes (as a hash), permission bits and last write time; a link's
// target; a folder's permission bits.
using TDiskSnapshot = std::map<std::string, std::string>;

inline TDiskSnapshot SnapshotOf(const std::vector<std::string>& Folders) {
    TDiskSnapshot Out;
    for (const std::string& Folder : Folders) {
        std::error_code Error;
        for (auto It = std::filesystem::recursive_directory_iterator(Folder, Error);
             It != std::filesystem::recursive_directory_iterator(); It.increment(Error)) {
            const std::string Path = It->path();
            struct stat St {};
            if (lstat(Path.c_str(), &St) != 0) continue;
            const std::string Mode = " mode " + std::to_string(St.st_mode & 07777);
            if (S_ISLNK(St.st_mode))
                Out[Path] = "link to " + std::filesystem::read_symlink(Path).string();
            else if (S_ISDIR(St.st_mode))
                Out[Path] = "folder" + Mode;
            else
                Out[Path] =
                    "file " +
                    std::to_string(std::hash<std::string>{}(platform::testsupport::ReadNativeFile(Path))) +
                    Mode + " time " + std::to_string(St.st_mtim.tv_sec) + "." +
                    std::to_string(St.st_mtim.tv_nsec);
        }
    }
    return Out;
}

// The native paths added, removed or changed between two snapshots, sorted.
inline std::vector<std::string> TouchedEntries(const TDiskSnapshot& Before, const TDiskSnapshot& After) {
    std::vector<std::string> Out;
    for (const auto& [Path, What] : Before) {
        const auto It = After.find(Path);
        if (It == After.end() || It->second != What) Out.push_back(Path);
    }
    for (const auto& [Path, What] : After)
        if (Before.count(Path) == 0) Out.push_back(Path);
    std::sort(Out.begin(), Out.end());
    return Out;
}

// The hash of the bytes a snapshot holds for a file ("" for no file).
inline std::string BytesOf(const TDiskSnapshot& Snapshot, const std::string& Path) {
    const auto It = Snapshot.find(Path);
    if (It == Snapshot.end() || It->second.rfind("file ", 0) != 0) return {};
    return It->second.substr(0, It->second.find(" mode "));
}

// Saves a file as editors do: the new version is written under another name and renamed over it.
inline void SaveAsEditorsDo(const std::string& Native, const std::string& Text) {
    const std::string Side = Native + ".saving";
    {
        std::ofstream Stream(Side, std::ios::binary);
        Stream << Text;
    }
    std::filesystem::rename(Side, Native);
}

}  // namespace tools::testsupport
