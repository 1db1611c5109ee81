/*
 * Finds the folders the program works in and turns their native paths into Windows form. A
 * conversion that yields an empty string means no drive holds the folder, and the lookups then
 * report an error or move on to their next candidate. Default document paths are redirected
 * through the same documents lookup.
 */
#include "platform/ProgramFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/XdgDirs.h"

namespace platform {

std::string ProgramFolderNative() {
    return KorvaneHomeFolder();
}

std::string GetModuleFileName() {
    std::string folder = NativeToWindowsPath(KorvaneHomeFolder());
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    SetLastError(ERROR_SUCCESS);
    return IncludeTrailingBackslash(folder) + kProgramFileName;
}

namespace {

bool IsFolder(const std::string& native) {
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string SessionWorkFolder() {
    const std::string native = KorvaneHomeFolder() + "/Temp";
    ::mkdir(native.c_str(), 0700);
    // The result of mkdir is ignored because it also fails when the folder already exists. This
    // test decides instead, and turns down a plain file named "Temp" or a folder that cannot be
    // written.
    if (IsFolder(native) && ::access(native.c_str(), W_OK | X_OK) == 0) {
        std::string folder = NativeToWindowsPath(native);
        if (!folder.empty()) return IncludeTrailingBackslash(folder);
    }
    return GetTempPath();
}

std::string UserDocumentsFolder() {
    for (const std::string& native : {UserDirFolder("DOCUMENTS", ""), UserHomeFolder()}) {
        if (!IsFolder(native)) continue;
        std::string folder = NativeToWindowsPath(native);
        if (!folder.empty()) return IncludeTrailingBackslash(folder);
    }
    return IncludeTrailingBackslash(NativeToWindowsPath(KorvaneHomeFolder()));
}

std::string UserFolderPath(std::string_view windowsPath) {
    static constexpr std::string_view kMyDocuments = "\\My Documents";
    const std::string_view rest =
        windowsPath.size() >= 2 && windowsPath[1] == ':' ? windowsPath.substr(2) : "";
    if (rest.size() < kMyDocuments.size() ||
        !SameNameIgnoringCase(rest.substr(0, kMyDocuments.size()), kMyDocuments))
        return std::string(windowsPath);
    std::string_view tail = rest.substr(kMyDocuments.size());
    // The match must end at a path boundary: " Old\A.txt" left over from "C:\My Documents
    // Old\A.txt" is rejected, while an empty tail yields the documents folder itself.
    if (!tail.empty() && tail.front() != '\\') return std::string(windowsPath);
    while (!tail.empty() && tail.front() == '\\') tail.remove_prefix(1);
    return UserDocumentsFolder() + std::string(tail);
}

}  // namespace platform
