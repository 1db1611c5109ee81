// The locks that tell which operations run: bytes of CatalogOperations.RUN in the program folder,
// locked for an operation, for a volume it changes, for a catalog being settled and for a record
// being settled (TRunLocks), and the keys they stand for. The kernel lets a lock go however its
// process ends.
#include <cstdint>
#include <map>
#include <string>

#include "catalog/CatalogOperations.h"
#include "catalog/Globals.h"
#include "catalog/OperationsInternal.h"
#include "dbengine/os/OSLayer.h"
#include "framework/core/SysUtils.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace catalog {

using namespace framework;

// ---- Locks that tell what runs ----

namespace {

uint64_t LockPosition(const std::string& Key) {
    uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : Key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash & ((uint64_t(1) << 48) - 1);
}

platform::HANDLE OpenRunningFile(uint32_t Access, uint32_t Disposition) {
    return platform::CreateFile(
        ProgramFolder + kRunningFile, Access,
        platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE, Disposition,
        platform::FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

// Keys this process holds, with the number of sets that count each.
std::map<std::string, int>& HeldHere() {
    static std::map<std::string, int> held;
    return held;
}

std::string OperationKey(const std::string& Id) {
    return "operation " + Id;
}

// Held, beside the operation's own key, by the process that claimed an interrupted operation to
// settle it: a process that reads the records without claiming them tells a record being settled
// from one still running.
std::string SettlingRecordKey(const std::string& Id) {
    return "settling operation " + Id;
}

std::string VolumeKey(const std::string& Catalog, const std::string& Label) {
    return "volume " + UpperCase(Catalog) + "\x01" + UpperCase(Trim(Label));
}

// Held by the process that settles interrupted operations on the catalog or checks its tables for
// them, from before it reads the records until it is done.
std::string SettlingKey(const std::string& Catalog) {
    return "settling " + UpperCase(Catalog);
}

bool TRunLocks::Open() {
    if (FFile != platform::INVALID_HANDLE_VALUE) return true;
    FFile = OpenRunningFile(platform::GENERIC_READ | platform::GENERIC_WRITE, platform::OPEN_ALWAYS);
    if (FFile != platform::INVALID_HANDLE_VALUE) return true;
    FOpenError = platform::GetLastError();
    return false;
}

bool TRunLocks::TryLock(const std::string& Key, bool Shared) {
    auto& held = HeldHere();
    if (const auto it = held.find(Key); it != held.end()) {
        if (!Shared) return false;
        ++it->second;
        FKeys.push_back(Key);
        return true;
    }
    if (FFile == platform::INVALID_HANDLE_VALUE) return false;
    if (!platform::LockFile(FFile, LockPosition(Key), 1)) {
        // No holder to wait for: the folder's file system cannot lock files at all.
        if (dbengine::OSLockCannotWork(platform::GetLastError()))
            throw EOperationRefused(LockUnsupportedText(ProgramFolder));
        return false;
    }
    held[Key] = 1;
    FKeys.push_back(Key);
    return true;
}

void TRunLocks::Release() noexcept {
    auto& held = HeldHere();
    for (const std::string& key : FKeys)
        if (const auto it = held.find(key); it != held.end() && --it->second == 0) held.erase(it);
    FKeys.clear();
    // Closing the file lets every byte this set locked go.
    if (FFile != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(FFile);
    FFile = platform::INVALID_HANDLE_VALUE;
}

bool TRunLocks::Held(const std::string& Key) {
    if (HeldHere().count(Key) > 0) return true;
    // A process that may not write the file tests through a handle that reads it: its lock is a
    // read lock, which any other process's lock on the byte refuses.
    platform::HANDLE file =
        OpenRunningFile(platform::GENERIC_READ | platform::GENERIC_WRITE, platform::OPEN_EXISTING);
    if (file == platform::INVALID_HANDLE_VALUE)
        file = OpenRunningFile(platform::GENERIC_READ, platform::OPEN_EXISTING);
    // No file: no operation has ever run here, none runs now.
    if (file == platform::INVALID_HANDLE_VALUE) return false;
    const uint64_t at = LockPosition(Key);
    const bool free = platform::LockFile(file, at, 1);
    const uint32_t error = free ? 0 : platform::GetLastError();
    if (free) platform::UnlockFile(file, at, 1);
    platform::CloseHandle(file);
    if (!free && dbengine::OSLockCannotWork(error)) throw EOperationRefused(LockUnsupportedText(ProgramFolder));
    return !free;
}

}  // namespace catalog
