#pragma once
// Test helpers: a temporary native folder removed with its contents, and a drive map set through
// KORVANE_DRIVES for the lifetime of a scope.

#include <optional>
#include <string>
#include <string_view>

namespace platform::testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed recursively when the object goes.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Native path of a name inside the folder ("a/b.txt").
    std::string operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

    // Writes a file (creating missing parent folders) and returns its native path.
    std::string WriteFile(std::string_view relative, std::string_view content) const;
    std::string MakeFolder(std::string_view relative) const;

private:
    std::string path_;
};

// Reads a whole native file; empty when it cannot be read.
std::string ReadNativeFile(const std::string& path);

// Copies what native folder `from` holds into folder `to` (made when missing), folders below
// included, each file with its bytes, permission bits and last write time: a fixture made once
// and put back for each round of a test.
void CopyFolderContents(const std::string& from, const std::string& to);
// Empties folder `to`, then copies into it what `from` holds, as CopyFolderContents: a fixture
// kept aside put back as it was.
void PutFolderContentsBack(const std::string& from, const std::string& to);

// Sets KORVANE_DRIVES (and reloads the drive map) for its lifetime; the old value and the
// current folder come back afterwards.
class TScopedDrives {
public:
    explicit TScopedDrives(std::string_view map);
    ~TScopedDrives();
    TScopedDrives(const TScopedDrives&) = delete;
    TScopedDrives& operator=(const TScopedDrives&) = delete;

private:
    bool hadOld_ = false;
    std::string old_;
    std::string oldNativeFolder_;
};

// Points KORVANE_HOME (the program's own folder) elsewhere with Set, reloading the drive map; the
// old value comes back afterwards (the map is reloaded by the drives that outlive it).
class TScopedHome {
public:
    TScopedHome() = default;
    ~TScopedHome();
    TScopedHome(const TScopedHome&) = delete;
    TScopedHome& operator=(const TScopedHome&) = delete;
    void Set(const std::string& folder);

private:
    std::optional<std::string> old_;
};

}  // namespace platform::testsupport
