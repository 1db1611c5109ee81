// The marks of catalogs held open and of work tables owned: bytes of CatalogOperations.RUN above
// the run locks' range (which ends below 2^48), locked through one handle of the process.
#include "catalog/CatalogHolds.h"

#include <pthread.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "catalog/Globals.h"
#include "catalog/OperationsInternal.h"
#include "framework/core/SysUtils.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace catalog {

using namespace framework;

namespace {

// A catalog's range: one byte for each process that holds it, from a place of the process's own.
constexpr uint64_t kCatalogMarksStart = uint64_t(1) << 48;
constexpr uint64_t kCatalogSlots = uint64_t(1) << 12;
// A work table's byte.
constexpr uint64_t kWorkMarksStart = uint64_t(1) << 49;

uint32_t NameHash(const std::string& Text) {
    uint32_t hash = 2166136261u;
    for (const unsigned char c : UpperCase(Text)) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

uint64_t CatalogRange(const std::string& Catalog) {
    return kCatalogMarksStart + uint64_t(NameHash(Catalog)) * kCatalogSlots;
}

uint64_t WorkTableByte(const std::string& Table) {
    return kWorkMarksStart + NameHash(Table);
}

struct TMark {
    int Count = 0;
    uint64_t At = 0;
};

// The process's handle on one marks file and the marks it holds there (keyed "C <CATALOG>" and
// "W <TABLE>").
struct TFileMarks {
    platform::HANDLE File = platform::INVALID_HANDLE_VALUE;
    std::map<std::string, TMark> Held;
};

// Every marks file the process holds marks in, by name (the program folder is one, but a test
// points it at a folder of its own).
struct TMarks {
    std::mutex Lock;
    std::map<std::string, TFileMarks> Files;
};

TMarks& Marks() {
    static TMarks* marks = [] {
        auto* m = new TMarks;
        // A forked child shares the parent's handles, and with them the parent's marks: it forgets
        // both and marks through handles of its own (the copies it leaves open take nothing away
        // from the parent, who lets each mark go by unlocking it).
        pthread_atfork(nullptr, nullptr, [] {
            TMarks& c = Marks();
            new (&c.Lock) std::mutex;
            new (&c.Files) std::map<std::string, TFileMarks>;
        });
        return m;
    }();
    return *marks;
}

std::string MarksFile() {
    return ProgramFolder + kRunningFile;
}

// The process's handle on the file, opened when it is not; false when the file cannot be written.
bool OpenMarks(TFileMarks& M, const std::string& Path) {
    if (M.File != platform::INVALID_HANDLE_VALUE) return true;
    M.File = platform::CreateFile(
        Path, platform::GENERIC_READ | platform::GENERIC_WRITE,
        platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE,
        platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL);
    return M.File != platform::INVALID_HANDLE_VALUE;
}

void CloseWhenUnused(TMarks& M, const std::string& Path) {
    const auto it = M.Files.find(Path);
    if (it == M.Files.end() || !it->second.Held.empty()) return;
    if (it->second.File != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(it->second.File);
    M.Files.erase(it);
}

// Takes Key's mark in the file at a byte of [At, At + Slots), the first free from Start on.
void TakeMark(const std::string& Path, const std::string& Key, uint64_t At, uint64_t Slots, uint64_t Start) {
    TMarks& m = Marks();
    std::lock_guard guard(m.Lock);
    TFileMarks& file = m.Files[Path];
    if (const auto it = file.Held.find(Key); it != file.Held.end()) {
        ++it->second.Count;
        return;
    }
    if (OpenMarks(file, Path))
        for (uint64_t i = 0; i < Slots; ++i) {
            const uint64_t at = At + (Start + i) % Slots;
            if (platform::LockFile(file.File, at, 1)) {
                file.Held[Key] = TMark{1, at};
                return;
            }
            // Only a byte another process holds sends it on to the next: a file system that
            // cannot lock refuses them all (and the operations' own locks say so).
            if (platform::GetLastError() != platform::ERROR_LOCK_VIOLATION) break;
        }
    CloseWhenUnused(m, Path);
}

void DropMark(const std::string& Path, const std::string& Key) noexcept {
    TMarks& m = Marks();
    std::lock_guard guard(m.Lock);
    const auto found = m.Files.find(Path);
    if (found == m.Files.end()) return;
    TFileMarks& file = found->second;
    const auto it = file.Held.find(Key);
    if (it == file.Held.end() || --it->second.Count > 0) return;
    platform::UnlockFile(file.File, it->second.At, 1);
    file.Held.erase(it);
    CloseWhenUnused(m, Path);
}

bool HeldHere(const std::string& Key) {
    TMarks& m = Marks();
    std::lock_guard guard(m.Lock);
    const auto found = m.Files.find(MarksFile());
    return found != m.Files.end() && found->second.Held.count(Key) > 0;
}

// Whether a handle other than the process's marking handle holds a byte of the range.
bool MarkedElsewhere(uint64_t At, uint64_t Length) {
    const std::string path = MarksFile();
    TMarks& m = Marks();
    std::lock_guard guard(m.Lock);
    if (const auto found = m.Files.find(path);
        found != m.Files.end() && found->second.File != platform::INVALID_HANDLE_VALUE)
        return platform::FileRangeLockedElsewhere(found->second.File, At, Length);
    // No mark of this process there: any holder is another's. A folder that can only be read is
    // looked at through a handle that reads.
    platform::HANDLE file = platform::CreateFile(
        path, platform::GENERIC_READ,
        platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE,
        platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
    if (file == platform::INVALID_HANDLE_VALUE) return false;  // no file: nobody ever marked
    const bool marked = platform::FileRangeLockedElsewhere(file, At, Length);
    platform::CloseHandle(file);
    return marked;
}

}  // namespace

void TCatalogHold::Hold(const std::string& Catalog) {
    if (!FCatalog.empty() && SameText(FCatalog, Catalog) && FPath == MarksFile()) return;
    Release();
    if (Catalog.empty()) return;
    FPath = MarksFile();
    TakeMark(FPath, "C " + UpperCase(Catalog), CatalogRange(Catalog), kCatalogSlots,
             uint64_t(getpid()) % kCatalogSlots);
    FCatalog = Catalog;
}

void TCatalogHold::Release() noexcept {
    if (FCatalog.empty()) return;
    DropMark(FPath, "C " + UpperCase(FCatalog));
    FCatalog.clear();
}

bool CatalogHeldElsewhere(const std::string& Catalog) {
    return MarkedElsewhere(CatalogRange(Catalog), kCatalogSlots);
}

TCatalogHold& CurrentCatalogHold() {
    static TCatalogHold* hold = new TCatalogHold;
    return *hold;
}

std::string CatalogOpenElsewhereText(const std::string& Catalog) {
    return "Another Korvane Has Catalog \"" + Catalog +
           "\" Open: Nothing Of It Was Changed.  Try Again Once No Other Korvane Uses The Catalog.";
}

void TWorkTableMark::Hold(const std::string& Table) {
    if (!FTable.empty() && SameText(FTable, Table) && FPath == MarksFile()) return;
    Release();
    if (Table.empty()) return;
    FPath = MarksFile();
    TakeMark(FPath, "W " + UpperCase(Table), WorkTableByte(Table), 1, 0);
    FTable = Table;
}

void TWorkTableMark::Release() noexcept {
    if (FTable.empty()) return;
    DropMark(FPath, "W " + UpperCase(FTable));
    FTable.clear();
}

bool WorkTableOwned(const std::string& Table) {
    return HeldHere("W " + UpperCase(Table)) || MarkedElsewhere(WorkTableByte(Table), 1);
}

namespace {
constexpr const char* kDeletingPrefix = "Deleting~";
}

std::string DeletedCatalogTable(const std::string& Catalog) {
    return kDeletingPrefix + Catalog;
}

bool DeletedCatalogOf(const std::string& Table, std::string& Catalog) {
    const std::string prefix = kDeletingPrefix;
    if (Table.size() <= prefix.size() + 4 || !SameText(Table.substr(0, prefix.size()), prefix)) return false;
    Catalog = Table.substr(prefix.size(), Table.size() - prefix.size() - 4);
    const std::string suffix = UpperCase(Table.substr(Table.size() - 4));
    return !Catalog.empty() && (suffix == "_SUM" || suffix == "_CAT" || suffix == "_LOG");
}

std::string ProgramTableSuffix() {
    return "_" + std::to_string(getpid());
}

std::string ProgramTableName(const std::string& Name) {
    return Name + ProgramTableSuffix();
}

}  // namespace catalog
