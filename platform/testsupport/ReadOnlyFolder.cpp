/*
 * Takes write permission from a folder tree while the object lives and gives it back in the
 * destructor. Permission bits don't hold back root, so with an effective uid of 0 a fault hook
 * answers with ERROR_ACCESS_DENIED for the operations that Refused picks out. Setting
 * KORVANE_REAL_READ_ONLY to "1" leaves the hook out.
 */
#include "platform/testsupport/ReadOnlyFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Process.h"

namespace platform::testsupport {

TReadOnlyFolder::TReadOnlyFolder(std::string NativeFolder) : FFolder(std::move(NativeFolder)) {
    SetWritable(false);
    const char* real = std::getenv("KORVANE_REAL_READ_ONLY");
    if (::geteuid() == 0 && !(real != nullptr && std::string(real) == "1"))
        FFault.emplace([folder = FFolder](TFileOperation Operation, const std::string& Path, int64_t Position,
                                          uint32_t Count) {
            return Refused(folder, Operation, Path, Position, Count) ? TFileFault{ERROR_ACCESS_DENIED, 0}
                                                                     : TFileFault{};
        });
}

TReadOnlyFolder::~TReadOnlyFolder() {
    FFault.reset();
    SetWritable(true);
}

bool TReadOnlyFolder::Refused(const std::string& Folder, TFileOperation Operation,
                              const std::string& NativePath, int64_t Position, uint32_t Count) {
    // The added "/" keeps a neighbour such as "/t/ab" from matching the folder "/t/a".
    if (!NativePath.starts_with(Folder + "/")) return false;
    switch (Operation) {
        case TFileOperation::Open: {
            // For Open, Count carries the access bits and Position the creation mode. OPEN_ALWAYS
            // for reading passes when the file exists and is refused when it would have to be
            // created.
            const bool write = (Count & GENERIC_WRITE) != 0;
            const bool creates =
                Position == CREATE_NEW || Position == CREATE_ALWAYS || Position == OPEN_ALWAYS;
            return write || (creates && !std::filesystem::exists(NativePath));
        }
        case TFileOperation::Write:
        case TFileOperation::SetEndOfFile:
        case TFileOperation::Delete:
        case TFileOperation::Rename:
            return true;
        default:
            return false;
    }
}

void TReadOnlyFolder::SetWritable(bool Writable) {
    namespace fs = std::filesystem;
    // All three write bits are removed but only the owner's is added back, so a file of mode 0664
    // ends as 0644.
    const auto bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto change = Writable ? fs::perm_options::add : fs::perm_options::remove;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(FFolder, ignored))
        fs::permissions(entry.path(), Writable ? fs::perms::owner_write : bits, change, ignored);
    // The iterator yields only what lies below the folder, so the folder itself needs its own
    // call.
    fs::permissions(FFolder, Writable ? fs::perms::owner_write : bits, change, ignored);
}

}  // namespace platform::testsupport
