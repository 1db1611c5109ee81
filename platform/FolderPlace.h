#pragma once
// Where a native folder remembered in an earlier run lies in this run's drive map. A folder kept
// between runs is kept as the native folder itself, since drive letters can map elsewhere from one
// run to the next; each run finds the drive that holds it now.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct TFolderPlace {
    // The folder's Windows form through the drive that holds it now (the deepest drive folder
    // holding it); empty when it cannot serve.
    std::string Windows;
    // Why it cannot serve: ERROR_PATH_NOT_FOUND (missing), ERROR_DIRECTORY (not a folder),
    // ERROR_ACCESS_DENIED (the user may not open it), ERROR_INVALID_DRIVE (no drive holds it), or
    // the code of another failure; ERROR_SUCCESS when Windows is set.
    uint32_t Error = 0;
};

// The folder must exist, be a folder the user may list and enter, and lie on a drive of the map.
TFolderPlace LocateNativeFolder(std::string_view native);

// The native folder that a Windows-form folder of this run names (empty when it does not resolve
// to an existing folder).
std::string NativeFolderOf(std::string_view windowsFolder);

}  // namespace platform
