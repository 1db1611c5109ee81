/*
 * Gives tests throwaway native folders, fixture copies and environment variables that are put back
 * when a scope ends. The scoped classes keep the old value, set the new one and then reload the
 * drive map, which has to follow the change to see it. Folder objects must outlive whatever still
 * uses their paths, since their destructor removes the whole tree.
 */
#include "platform/testsupport/TestDrives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Paths.h"

namespace platform::testsupport {

TTempFolder::TTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, so the
    // pattern must be a writable string of its own.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/korvane-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    // Read-only files and folders left by a test must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // A folder gets its permissions before the increment that descends into it, so one left
        // unreadable can still be entered. Folders need the execute bit to be searched, hence 0700
        // against 0600.
        chmod(it->path().c_str(), it->is_directory(ignored) ? 0700 : 0600);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string TTempFolder::WriteFile(std::string_view relative, std::string_view content) const {
    const std::string path = *this / relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string TTempFolder::MakeFolder(std::string_view relative) const {
    const std::string path = *this / relative;
    std::filesystem::create_directories(path);
    return path;
}

void PutFolderContentsBack(const std::string& from, const std::string& to) {
    // The folder from must lie outside to, because everything in to is deleted before the copy
    // reads its source.
    for (const auto& e : std::filesystem::directory_iterator(to)) std::filesystem::remove_all(e.path());
    CopyFolderContents(from, to);
}

void CopyFolderContents(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        // The path below from is kept: from/a/b.txt goes to to/a/b.txt. The iterator yields a
        // folder before its contents, so the parent of each file is already made.
        const fs::path target = fs::path(to) / fs::relative(it->path(), from);
        if (it->is_directory()) {
            fs::create_directories(target);
        } else {
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
            // Set after the copy, since writing the target gives it the present time.
            fs::last_write_time(target, fs::last_write_time(it->path()));
        }
    }
}

std::string ReadNativeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing fixture fails the test rather than reading as an empty file (an output a test
    // looks for may be missing).
    if (!in && path.find("/testdata/") != std::string::npos) ADD_FAILURE() << "cannot read " << path;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TScopedDrives::TScopedDrives(std::string_view map) {
    if (const char* old = std::getenv("KORVANE_DRIVES")) {
        hadOld_ = true;
        old_ = old;
    }
    char buffer[4096];
    // If the current folder cannot be told, oldNativeFolder_ stays empty and the destructor makes
    // no attempt to return to it.
    if (getcwd(buffer, sizeof buffer) != nullptr) oldNativeFolder_ = buffer;
    setenv("KORVANE_DRIVES", std::string(map).c_str(), 1);
    ReloadDriveMap();
}

TScopedDrives::~TScopedDrives() {
    if (hadOld_)
        setenv("KORVANE_DRIVES", old_.c_str(), 1);
    else
        unsetenv("KORVANE_DRIVES");
    if (!oldNativeFolder_.empty() && chdir(oldNativeFolder_.c_str()) != 0) {
    }
    ReloadDriveMap();
}

void TScopedHome::Set(const std::string& folder) {
    if (const char* v = std::getenv("KORVANE_HOME")) old_ = v;
    ::setenv("KORVANE_HOME", folder.c_str(), 1);
    ReloadDriveMap();
}

TScopedHome::~TScopedHome() {
    // With no value kept, the variable is removed rather than set to an empty text.
    if (old_)
        ::setenv("KORVANE_HOME", old_->c_str(), 1);
    else
        ::unsetenv("KORVANE_HOME");
}

}  // namespace platform::testsupport
