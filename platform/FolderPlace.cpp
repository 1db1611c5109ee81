/*
 * Translates folder paths between native and Windows form, with stat confirming in both directions
 * that the path names an existing folder.
 */
#include "platform/FolderPlace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Paths.h"
#include "platform/Process.h"

namespace platform {

TFolderPlace LocateNativeFolder(std::string_view native) {
    TFolderPlace place;
    const std::string path(native);
    struct stat st {};
    // A relative path would depend on the process's current directory, so it is refused before any
    // file system call.
    if (path.empty() || path.front() != '/') {
        place.Error = ERROR_PATH_NOT_FOUND;
        return place;
    }
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        // ENOTDIR means a parent is not a folder, as in /a/file.txt/b, so it counts as missing
        // too.
        place.Error = err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err);
        return place;
    }
    if (!S_ISDIR(st.st_mode)) {
        place.Error = ERROR_DIRECTORY;
        return place;
    }
    if (::access(path.c_str(), R_OK | X_OK) != 0) {
        place.Error = ErrorFromErrno(errno);
        return place;
    }
    place.Windows = NativeToWindowsPath(path);
    place.Error = place.Windows.empty() ? ERROR_INVALID_DRIVE : ERROR_SUCCESS;
    return place;
}

std::string NativeFolderOf(std::string_view windowsFolder) {
    std::string native;
    if (windowsFolder.empty() || !ResolveExistingPath(windowsFolder, native)) return {};
    struct stat st {};
    // Resolving can also yield a plain file, hence the type check; stat follows links, so a link
    // to a folder passes.
    if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return native;
}

}  // namespace platform
