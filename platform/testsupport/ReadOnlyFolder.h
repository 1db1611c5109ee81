#pragma once
// Test support: a folder this process may read but not change, as on a read-only mount or for a
// user without write access. Its files and folders lose their write permission bits (which refuse
// writing to an ordinary user, and which the file layer honours for root too), and while root runs
// the tests the file-fault hook refuses what the permission bits do not stop for root: making,
// deleting and renaming files there. KORVANE_REAL_READ_ONLY=1 leaves the hook out, for a run as an
// ordinary user that meets only the system's own refusals. The bits come back at the end.

#include <optional>
#include <string>

#include "platform/Files.h"

namespace platform::testsupport {

class TReadOnlyFolder {
public:
    explicit TReadOnlyFolder(std::string NativeFolder);
    ~TReadOnlyFolder();
    TReadOnlyFolder(const TReadOnlyFolder&) = delete;
    TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;

    // Whether the fault hook stands in for the system (root).
    bool Simulated() const { return FFault.has_value(); }
    // Whether the operation is one the hook refuses in the folder.
    static bool Refused(const std::string& Folder, TFileOperation Operation, const std::string& NativePath,
                        int64_t Position, uint32_t Count);

private:
    std::string FFolder;
    std::optional<TScopedFileFault> FFault;
    void SetWritable(bool Writable);
};

}  // namespace platform::testsupport
