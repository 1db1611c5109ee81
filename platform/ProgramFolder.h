#pragma once
// The program file and its folder. The program's own folder (program tables, temporary tables,
// the help file) is $KORVANE_HOME, by default $XDG_DATA_HOME/korvane, created on first use; the
// system sees it, in Windows form, as the folder of the program file "Korvane.exe".

#include <string>
#include <string_view>

namespace platform {

inline constexpr const char* kProgramFileName = "Korvane.exe";

// The full Windows-form name of the program file, for example
// "C:\home\ann\.local\share\korvane\Korvane.exe" (the folder keeps its actual spelling). Empty, with
// ERROR_PATH_NOT_FOUND, when no drive of the drive map holds the program folder.
std::string GetModuleFileName();

// The native program folder (no final "/"), created when missing.
std::string ProgramFolderNative();

// The folder for the engine's work files (sorts, restructure copies, results kept on disk), in
// Windows form with a final backslash: "Temp" in the program folder, created when missing, else
// the temporary folder (GetTempPath) when that cannot be made. Never the folder the program was
// started from.
std::string SessionWorkFolder();

// The user's documents folder in Windows form with a final backslash: XDG_DOCUMENTS_DIR of the
// user-dirs file when it names a folder that exists, else the home folder, else the program
// folder when no drive holds either. Default paths that name "My Documents" use it.
std::string UserDocumentsFolder();

// A default path that names a Windows folder of the user, made the user's own: a path in
// "C:\My Documents" (any drive, any case) lies in UserDocumentsFolder instead. Other paths come
// back unchanged.
std::string UserFolderPath(std::string_view windowsPath);

}  // namespace platform
