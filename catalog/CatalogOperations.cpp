#include "catalog/CatalogOperations.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "catalog/RemovedEntries.h"
#include "controls/kit/CoolGauge.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/FieldDescriptor.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/ui/Forms.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"

namespace catalog {

using namespace framework;

std::function<void(const std::string& Operation, const std::string& Phase)> OperationPhaseHook;

// ---- Locks that tell what runs ----

// A handle on CatalogOperations.RUN and the keys it locked. A key is one byte of the file, a hash
// of the key's text, far below the file's own sharing area; the kernel lets every lock of the
// handle go when it is closed or its process ends, however it ends. A key this process already
// holds through another set counts as taken (the byte belongs to the set that took it first; sets
// are released in the reverse order of their making).
class TRunLocks {
public:
    TRunLocks() = default;
    ~TRunLocks() { Release(); }
    TRunLocks(const TRunLocks&) = delete;
    TRunLocks& operator=(const TRunLocks&) = delete;

    // Opens the file for locking, making it when it is missing; false (with the system's error)
    // when the program folder cannot be written.
    bool Open();
    uint32_t OpenError() const { return FOpenError; }
    // Takes the key unless another holder has it; true when this set holds it now. With Shared, a
    // key this process already holds through another set counts as taken (a claim of a record whose
    // volume this process's operation holds).
    bool TryLock(const std::string& Key, bool Shared = false);
    void Release() noexcept;

    // Whether some process (this one included) holds the key.
    static bool Held(const std::string& Key);

private:
    platform::HANDLE FFile = platform::INVALID_HANDLE_VALUE;
    uint32_t FOpenError = 0;
    std::vector<std::string> FKeys;  // the keys counted for this set, in the order taken
};

namespace {

constexpr uint32_t kOperationErrorBeep = 16;
constexpr const char* kOperationsTable = "CatalogOperations";
constexpr const char* kRunningFile = "CatalogOperations.RUN";
constexpr const char* kMakingFile = "CatalogOperations.MAK";
constexpr const char* kOperationSuffixes[] = {"_SUM", "_CAT", "_LOG"};
// A settling at an opening tells the phase hook once it holds a record.
constexpr const char* kSettleHookPhase = "SETTLE";

// Records whose catalogs' tables an opening of this process has checked since they were cut short:
// an operation may settle them (or set them aside) without opening the catalog again.
std::set<std::string>& CheckedHere() {
    static std::set<std::string> checked;
    return checked;
}

// Keys this process holds, with the number of sets that count each.
std::map<std::string, int>& HeldHere() {
    static std::map<std::string, int> held;
    return held;
}

uint64_t LockPosition(const std::string& Key) {
    uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : Key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash & ((uint64_t(1) << 48) - 1);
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

platform::HANDLE OpenRunningFile(uint32_t Access, uint32_t Disposition) {
    return platform::CreateFile(
        ProgramFolder + kRunningFile, Access,
        platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE, Disposition,
        platform::FILE_ATTRIBUTE_NORMAL);
}

bool WriteRefused(uint32_t Error) {
    return Error == platform::ERROR_ACCESS_DENIED || Error == platform::ERROR_WRITE_PROTECT;
}

}  // namespace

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

namespace {

// ---- The records ----

const TTableSchema& OperationsSchema() {
    static const TTableSchema schema{kOperationsTable,
                                     {{"Id", ftString, 24, true},
                                      {"Operation", ftString, 12},
                                      {"CatalogName", ftString, 20},
                                      {"VolumeLabel", ftString, 11},
                                      {"OtherCatalog", ftString, 20},
                                      {"Phase", ftString, 8},
                                      {"ProcessId", ftInteger}},
                                     {{"", "Id", ixPrimary | ixUnique}}};
    return schema;
}

// The volumes an operation changes or reads: its own, and for a copy or move the source's.
std::vector<std::pair<std::string, std::string>> VolumesOf(const TOperationRecord& Record) {
    if (Record.Operation == kOpConvert) return {};
    std::vector<std::pair<std::string, std::string>> volumes{{Record.CatalogName, Record.VolumeLabel}};
    if (Record.Operation == kOpCopy || Record.Operation == kOpMove)
        volumes.emplace_back(Record.OtherCatalog, Record.VolumeLabel);
    return volumes;
}

// The catalogs whose tables an interrupted operation may have left damaged: its own and, for a move,
// the source (a copy only reads its source).
std::vector<std::string> CatalogsChangedBy(const TOperationRecord& Record) {
    if (Record.Operation == kOpConvert) return {};
    std::vector<std::string> catalogs{Record.CatalogName};
    if (Record.Operation == kOpMove) catalogs.push_back(Record.OtherCatalog);
    return catalogs;
}

bool SharesAVolume(const TOperationRecord& A, const TOperationRecord& B) {
    for (const auto& [catalogA, labelA] : VolumesOf(A))
        for (const auto& [catalogB, labelB] : VolumesOf(B))
            if (SameText(catalogA, catalogB) && SameText(Trim(labelA), Trim(labelB))) return true;
    return false;
}

bool Concerns(const TOperationRecord& r, const std::string& CatalogName) {
    return SameText(r.CatalogName, CatalogName) || r.Operation == kOpConvert ||
           (r.Operation == kOpMove && SameText(r.OtherCatalog, CatalogName));
}

std::string Quoted(const std::string& Text) {
    return "\"" + Text + "\"";
}

std::string BusyText(const std::string& Catalog, const std::string& Label) {
    return "Volume " + Quoted(Label) + " Of Catalog " + Quoted(Catalog) +
           " Is Being Catalogued Or Changed By Another Korvane Right Now.  Try Again Once It Has Finished.";
}

std::string CatalogBusyText(const std::string& Catalog) {
    return "Catalog " + Quoted(Catalog) +
           " Is Being Checked By Another Korvane Right Now (An Interrupted Operation Is Being Settled).  Try "
           "Again Once It Has Finished.";
}

void PointAt(dbsql::TDbTable& Table, const std::string& Folder, const std::string& Name) {
    Table.Close();
    Table.SetDatabaseName(Folder);
    Table.SetTableName(Name);
}

std::vector<std::string> TableFiles(const std::string& Folder, const std::string& Name);

// The operations table is made under a marker file, held open (denying all sharing) by the
// process making it, which writes "1" into it once the table is whole and then deletes it. The
// marker tells only of its own making: records in the table are read whatever lies beside them
// (a copied or restored program folder can carry a marker of another time). A marker beside a
// table without records, empty and held by nobody, is what a making cut short left (a kill, a full
// disk): the next process that makes the table drops the table's files first.
std::string MakingMarker() {
    return ProgramFolder + kMakingFile;
}

bool MarkerPresent() {
    return platform::GetFileAttributes(MakingMarker()) != platform::INVALID_FILE_ATTRIBUTES;
}

// Something named like the marker that is no marker Korvane can use (a folder, a file it may not
// open): said as such, with what to do.
[[noreturn]] void MarkerInTheWay(uint32_t Error) {
    const std::string marker = MakingMarker();
    const uint32_t attributes = platform::GetFileAttributes(marker);
    const bool folder =
        attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
    throw EOperationRefused(std::string(folder ? "The Folder " : "The File ") + marker +
                            " Is In The Way (" + platform::SystemErrorText(Error) +
                            "): Korvane Makes A File Of That Name While It Makes Its Table Of Operations " +
                            kOperationsTable + ".  Remove Or Rename It, Then Try Again.");
}

// Whether the table holds a record. A table that does not open (left damaged) is repaired first;
// one that still does not open holds none that can be read. A table another process holds locked
// raises (the caller waits for it).
bool HoldsRecords(dbsql::TDbTable& Table) {
    for (int attempt = 0;; ++attempt) {
        try {
            PointAt(Table, ProgramFolder, kOperationsTable);
            Table.Open();
            const bool any = !Table.Eof();
            Table.Close();
            return any;
        } catch (const std::exception& e) {
            if (IsLockConflict(e)) throw;
            if (attempt > 0) return false;
        }
        try {
            PointAt(Table, ProgramFolder, kOperationsTable);
            Table.RepairTable(true);
        } catch (const std::exception& e) {
            if (IsLockConflict(e)) throw;
        }
    }
}

// A marker beside records: one another process holds open is a making (or another look at a stray
// marker) under way, which takes a moment and is waited for, for a bounded time, before a record is
// written beside it; one that nobody holds goes (it told of nothing). Anything else under its name
// (a folder, a file this user may not open) is left where it is: the records do not need it.
void SettleMarkerBesideRecords() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const platform::HANDLE stray =
            platform::CreateFile(MakingMarker(), platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                                 platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
        if (stray != platform::INVALID_HANDLE_VALUE) {
            platform::CloseHandle(stray);
            platform::DeleteFile(MakingMarker());
            return;
        }
        if (platform::GetLastError() != platform::ERROR_SHARING_VIOLATION ||
            std::chrono::steady_clock::now() > giveUp)
            return;
        framework::Sleep(25);
    }
}

void MakeOperationsTable(dbsql::TDbTable& Table) {
    const std::string marker = MakingMarker();
    platform::HANDLE held = platform::INVALID_HANDLE_VALUE;
    bool cutShort = false;
    // Bounded by the clock: the wait is the same whatever a pause costs.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (held == platform::INVALID_HANDLE_VALUE) {
        held = platform::CreateFile(marker, platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                                    platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
        uint32_t error = 0;
        if (held != platform::INVALID_HANDLE_VALUE) {
            char whole = 0;
            uint32_t read = 0;
            cutShort = !platform::ReadFile(held, &whole, 1, &read) || read != 1 || whole != '1';
        } else {
            error = platform::GetLastError();
        }
        if (error == platform::ERROR_FILE_NOT_FOUND) {
            // The table exists whole (another process made it meanwhile), or is made here.
            if (Table.Exists()) return;
            held = platform::CreateFile(marker, platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                                        platform::CREATE_NEW, platform::FILE_ATTRIBUTE_NORMAL);
            error = held == platform::INVALID_HANDLE_VALUE ? platform::GetLastError() : 0;
        }
        if (held != platform::INVALID_HANDLE_VALUE) break;
        // Another process is making the table: it takes a moment.
        const bool othersMaking = error == platform::ERROR_SHARING_VIOLATION ||
                                  error == platform::ERROR_FILE_EXISTS ||
                                  error == platform::ERROR_ALREADY_EXISTS;
        if (!othersMaking) MarkerInTheWay(error);
        if (std::chrono::steady_clock::now() > giveUp)
            throw EDatabaseError("Cannot make " + ProgramFolder + kOperationsTable + ": " +
                                 platform::SystemErrorText(error));
        framework::Sleep(25);
    }
    try {
        // A table with records was never a making cut short, whatever the marker says.
        if (cutShort && Table.Exists() && HoldsRecords(Table)) cutShort = false;
        if (cutShort) {
            for (const std::string& file : TableFiles(ProgramFolder, kOperationsTable)) {
                const std::string upper = UpperCase(file);
                if (upper == UpperCase(kRunningFile) || upper == UpperCase(kMakingFile)) continue;
                if (!platform::DeleteFile(ProgramFolder + file))
                    throw EDatabaseError("Cannot delete " + ProgramFolder + file + ": " +
                                         platform::SystemErrorText(platform::GetLastError()));
            }
        }
        PointAt(Table, ProgramFolder, kOperationsTable);
        if (!Table.Exists()) {
            DefineTable(Table, OperationsSchema());
            Table.CreateTable();
        }
        uint32_t written = 0;
        if (!platform::WriteFile(held, "1", 1, &written) || written != 1)
            throw EDatabaseError("Cannot write " + marker + ": " +
                                 platform::SystemErrorText(platform::GetLastError()));
    } catch (...) {
        // The marker stays: the next making starts again from nothing.
        platform::CloseHandle(held);
        throw;
    }
    platform::CloseHandle(held);
    platform::DeleteFile(marker);
}

// Opens the operations table, making it when it is not there yet (or a making cut short left it
// without records).
void OpenOperations(dbsql::TDbTable& Table) {
    PointAt(Table, ProgramFolder, kOperationsTable);
    if (!Table.Exists()) {
        MakeOperationsTable(Table);
    } else if (MarkerPresent()) {
        if (HoldsRecords(Table))
            SettleMarkerBesideRecords();
        else
            MakeOperationsTable(Table);
    }
    PointAt(Table, ProgramFolder, kOperationsTable);
    Table.Open();
}

// Opens the table to read its records; false when there are none to read: no table, or (beside a
// marker) one whose making was cut short before it would open. Strict: a table that is there but
// will not open raises even then (what is kept for its records must stay).
bool OpenToRead(dbsql::TDbTable& Table, bool Strict = false) {
    PointAt(Table, ProgramFolder, kOperationsTable);
    if (!Table.Exists()) return false;
    try {
        Table.Open();
    } catch (const std::exception& e) {
        if (Strict || IsLockConflict(e) || !MarkerPresent()) throw;
        return false;
    }
    return true;
}

TOperationRecord ReadRecord(dbsql::TDbTable& Table) {
    TOperationRecord r;
    r.Id = Table.FieldByName("Id")->AsString();
    r.Operation = Table.FieldByName("Operation")->AsString();
    r.CatalogName = Table.FieldByName("CatalogName")->AsString();
    r.VolumeLabel = Table.FieldByName("VolumeLabel")->AsString();
    r.OtherCatalog = Table.FieldByName("OtherCatalog")->AsString();
    r.Phase = Table.FieldByName("Phase")->AsString();
    r.ProcessId = uint32_t(Table.FieldByName("ProcessId")->AsInteger());
    return r;
}

// Every record, running or not.
std::vector<TOperationRecord> AllRecords(bool Strict = false) {
    std::vector<TOperationRecord> found;
    RetryWhileLocked([&] {
        found.clear();
        dbsql::TDbTable table;
        if (!OpenToRead(table, Strict)) return;
        for (table.First(); !table.Eof(); table.Next()) found.push_back(ReadRecord(table));
        table.Close();
    });
    return found;
}

// The record as it stands now; false when it is gone.
bool ReadRecordNow(const std::string& Id, TOperationRecord& Record) {
    dbsql::TDbTable table;
    if (!OpenToRead(table)) return false;
    const bool found = table.FindKey({Variant(Id)});
    if (found) Record = ReadRecord(table);
    table.Close();
    return found;
}

// The records' own table, left damaged by a process killed while it wrote a record (its index
// behind its data, say), is repaired before the records are read to be settled; a table another
// process holds open meanwhile is left for the next opening.
void RepairOperationsTableIfDamaged() {
    dbsql::TDbTable table;
    PointAt(table, ProgramFolder, kOperationsTable);
    try {
        if (!table.Exists() || table.VerifyTable()) return;
        table.RepairTable(true);
    } catch (const std::exception&) {
    }
}

void WriteRecordOnce(const TOperationRecord& Record, bool Insert) {
    dbsql::TDbTable table;
    OpenOperations(table);
    try {
        if (Insert) {
            table.Insert();
            table.FieldByName("Id")->SetAsString(Record.Id);
        } else {
            if (!table.FindKey({Variant(Record.Id)})) throw EDatabaseError("Operation record not found");
            table.Edit();
        }
        table.FieldByName("Operation")->SetAsString(Record.Operation);
        table.FieldByName("CatalogName")->SetAsString(Record.CatalogName);
        table.FieldByName("VolumeLabel")->SetAsString(Record.VolumeLabel);
        table.FieldByName("OtherCatalog")->SetAsString(Record.OtherCatalog);
        table.FieldByName("Phase")->SetAsString(Record.Phase);
        table.FieldByName("ProcessId")->SetAsInteger(int32_t(Record.ProcessId));
        table.Post();
    } catch (...) {
        if (table.Active()) table.Cancel();
        throw;
    }
    // Closed at once: the record is in the file before the operation goes on.
    table.Close();
}

void WriteRecord(const TOperationRecord& Record, bool Insert) {
    // Every operation of every process writes this one table: one that holds it a moment is waited
    // for.
    RetryWhileLocked([&] { WriteRecordOnce(Record, Insert); });
}

void ClearRecord(const std::string& Id) {
    RetryWhileLocked([&] {
        dbsql::TDbTable table;
        OpenOperations(table);
        if (table.FindKey({Variant(Id)})) table.Delete();
        table.Close();
    });
}

std::string NewOperationId() {
    static uint32_t counter = 0;
    const std::string pid = IntToStr(int64_t(platform::GetCurrentProcessId()));
    dbsql::TDbTable table;
    OpenOperations(table);
    std::string id;
    do id = pid + "_" + IntToStr(int64_t(++counter));
    while (table.FindKey({Variant(id)}));
    table.Close();
    return id;
}

// ---- Kept copies ----

// The kept copy of a volume: its record and its entries, in the catalog's folder.
std::string KeptVolumeTable(const std::string& Id) {
    return "Kept" + Id + "V";
}
std::string KeptEntriesTable(const std::string& Id) {
    return "Kept" + Id + "E";
}

// A catalog table's fields for a kept copy: the same names and kinds, the Tag a plain number, the
// names at their greatest sizes; no index (records are only appended and read back in order).
TTableSchema KeptSchema(const TCatalogTableSchema& Of, const std::string& Name) {
    TTableSchema schema{Name, Of.Table.Fields, {}};
    for (TFieldSchema& f : schema.Fields) {
        if (f.Kind == ftAutoInc) f.Kind = ftInteger;
        if (f.Name == "FileName" || f.Name == "FolderName") f.Size = 200;
        if (f.Name == "ArchiveID") f.Size = 90;
        f.Required = false;
    }
    return schema;
}

void CopyRecordFields(dbsql::TDbTable& From, dbsql::TDbTable& To, bool WithTag) {
    for (int i = 0; i < To.FieldCount(); ++i) {
        TField* into = To.Fields[i];
        if (!WithTag && into->FieldName == "Tag") continue;
        TField* from = From.FindField(into->FieldName);
        if (from != nullptr) into->SetAsVariant(from->AsVariant());
    }
}

// The files of a table (its data, index and BLOB files, whatever their number).
std::vector<std::string> TableFiles(const std::string& Folder, const std::string& Name) {
    platform::WIN32_FIND_DATA data;
    std::vector<std::string> names;
    platform::HANDLE find = platform::FindFirstFile(Folder + Name + ".*", data);
    if (find == platform::INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (platform::FindNextFile(find, data));
    platform::FindClose(find);
    return names;
}

void DropTable(const std::string& Folder, const std::string& Name) {
    dbsql::TDbTable table;
    PointAt(table, Folder, Name);
    try {
        if (table.Exists()) table.DeleteTable();
    } catch (const std::exception&) {
        // A table left damaged by a process that was killed may not open to be deleted: its files
        // go one by one (nothing else refers to them).
        for (const std::string& file : TableFiles(Folder, Name))
            if (!platform::DeleteFile(Folder + file)) throw;
    }
    // A deletion cut short leaves files the engine no longer sees as a table.
    for (const std::string& file : TableFiles(Folder, Name))
        if (!platform::DeleteFile(Folder + file))
            throw EDatabaseError("Cannot delete " + Folder + file + ": " +
                                 platform::SystemErrorText(platform::GetLastError()));
}

void DropKept(const std::string& Id) {
    DropTable(CatalogDataFolder, KeptVolumeTable(Id));
    DropTable(CatalogDataFolder, KeptEntriesTable(Id));
}

// The kept copy an undo or a finish needs is not there: the record can no longer be settled.
class EKeptCopyMissing : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// The progress of a settling at an opening, which may put back a volume of many entries: the
// shared progress window moves between two percentages while it runs.
bool SettleProgressShown = false;

void ShowSettleProgress(int64_t Done, int64_t Total, int From, int To) {
    if (!SettleProgressShown || ProgressForm == nullptr || Total <= 0 || Done % 256 != 0) return;
    ProgressForm->ProgressBar->SetProgress(From + int(int64_t(To - From) * std::min(Done, Total) / Total));
    Application->ProcessMessages();
}

// Copies every record of From (a range of it, when set) to the end of To; the progress shown moves
// from ProgressFrom to ProgressTo percent.
void AppendAll(dbsql::TDbTable& From, dbsql::TDbTable& To, bool WithTag, int ProgressFrom = 0,
               int ProgressTo = 0) {
    const int64_t total = ProgressTo > ProgressFrom ? int64_t(From.RecordCount()) : 0;
    int64_t done = 0;
    for (From.First(); !From.Eof(); From.Next()) {
        To.Append();
        CopyRecordFields(From, To, WithTag);
        To.Post();
        ShowSettleProgress(++done, total, ProgressFrom, ProgressTo);
    }
}

// A field of a volume's entry as its kept copy takes it: the field in each table, and how its value
// goes over.
struct TKeptField {
    uint16_t From = 0, Into = 0;
    size_t IntoSize = 0;  // of the copy's stored value, zero-filled past the entry's
};

// How the entries of From (the catalog's entries table) go over into To (a kept copy, no index of
// its own) as stored: each field of the copy that From has, the same kind and size in both (a name
// may be wider in the copy, the tag a plain number there); false when one is not. CommentNo: the
// memo, which goes over only blank (a stored value lies in From's own BLOB file).
bool PlanStoredCopy(dbsql::TDbTable& From, dbsql::TDbTable& To, dbengine::TTableCursor& FromCursor,
                    dbengine::TTableCursor& ToCursor, std::vector<TKeptField>& Fields, uint16_t& CommentNo) {
    constexpr size_t kRoom = 256;
    Fields.clear();
    CommentNo = 0;
    for (int i = 0; i < To.FieldCount(); ++i) {
        TField* into = To.Fields[i];
        TField* from = From.FindField(into->FieldName);
        if (from == nullptr) continue;
        if (from->FieldNo() < 1 || into->FieldNo() < 1) return false;
        dbengine::TFieldDescriptor a, b;
        FromCursor.GetFieldDesc(uint16_t(from->FieldNo()), a);
        ToCursor.GetFieldDesc(uint16_t(into->FieldNo()), b);
        if (a.Calculated != 0 || b.Calculated != 0 || b.IsAutoInc() || a.ValueSize > kRoom ||
            b.ValueSize > kRoom)
            return false;
        const TKeptField field{uint16_t(from->FieldNo()), uint16_t(into->FieldNo()), b.ValueSize};
        if (a.FieldType == dbengine::fldBlob) {
            if (b.FieldType != dbengine::fldBlob || a.SubType != b.SubType || CommentNo != 0) return false;
            CommentNo = field.From;
            continue;
        }
        const bool sameKind = a.FieldType == b.FieldType && a.Decimals == b.Decimals &&
                              (a.SubType == b.SubType || a.IsAutoInc());
        const bool fits = a.FieldType == dbengine::fldString ? a.ValueSize <= b.ValueSize && b.CharCase == 0
                                                             : a.ValueSize == b.ValueSize && a.Size == b.Size;
        if (!sameKind || !fits) return false;
        Fields.push_back(field);
    }
    return true;
}

// The memo's text of a record read through Cursor, as the dataset reads it; false when the value
// cannot be read at once (the record changed meanwhile, say).
bool ReadMemo(dbengine::TTableCursor& Cursor, uint16_t FieldNo, uint8_t* Record, std::string& Text) {
    int32_t size = 0;
    if (Cursor.OpenBlob(FieldNo, Record, dbengine::BlobOpenRead, false, true, size, false) != 0) return false;
    Text.assign(size_t(std::max(size, 0)), '\0');
    int32_t read = 0;
    const dbengine::TEngineErrorCode code =
        size > 0
            ? Cursor.GetBlob(FieldNo, Record, 0, reinterpret_cast<uint8_t*>(Text.data()), size, read, false)
            : 0;
    Cursor.FreeBlob(FieldNo, Record, false, false);
    return code == 0 && read == size;
}

// Copies every entry of From's range, in its order, to the end of To as AppendAll does, reading
// them through From's cursor: an entry with a blank comment as stored (its values put into the
// copy's record, many records written at once), one with a comment through To's fields. AppendAll
// does it all when the tables' fields do not allow it, and does it again from the start when an
// entry cannot be read at once (it names the error, or waits for the entry as it does).
void AppendEntriesAsStored(dbsql::TDbTable& From, dbsql::TDbTable& To) {
    dbengine::TTableCursor* fromCursor = From.Cursor();
    auto* toCursor = dynamic_cast<dbengine::TDataCursor*>(To.Cursor());
    std::vector<TKeptField> fields;
    uint16_t commentNo = 0;
    TField* comment = To.FindField("Comment");
    if (fromCursor == nullptr || toCursor == nullptr || comment == nullptr ||
        !PlanStoredCopy(From, To, *fromCursor, *toCursor, fields, commentNo) || commentNo == 0) {
        AppendAll(From, To, true);
        return;
    }
    const size_t size = toCursor->GetRecordSize();
    // Records handed over in batches (each written in a few large writes).
    constexpr size_t perBatch = 256;
    std::vector<uint8_t> batch(perBatch * size), record(fromCursor->GetRecordSize());
    size_t held = 0;
    const auto flush = [&] {
        if (held == 0) return;
        toCursor->AppendRecords(held, [&](size_t k) { return batch.data() + k * size; });
        held = 0;
    };
    std::array<uint8_t, 256> value{};
    std::string text;
    bool whole = true;
    // The cursor walks From's range; the dataset's rows are not looked at again.
    fromCursor->SetToBegin();
    for (;;) {
        const dbengine::TEngineErrorCode code = fromCursor->GetNextRecord(record.data());
        if (code == dbengine::DBE_EOF) break;
        bool blank = false;
        if (code == 0) fromCursor->GetField(commentNo, record.data(), nullptr, blank);
        if (code != 0 || (!blank && !ReadMemo(*fromCursor, commentNo, record.data(), text))) {
            whole = false;
            break;
        }
        uint8_t* into = batch.data() + held * size;
        toCursor->InitRecord(into);
        for (const TKeptField& field : fields) {
            bool none = false;
            value.fill(0);
            fromCursor->GetField(field.From, record.data(), value.data(), none);
            toCursor->PutField(field.Into, into, none ? nullptr : value.data(), false, false);
        }
        if (blank) {
            if (++held == perBatch) flush();
            continue;
        }
        // The comment goes in through the field, as the dataset writes a memo.
        flush();
        To.Append();
        std::memcpy(To.GetActiveRecBuf(), into, size);
        comment->SetAsString(text);
        To.Post();
    }
    flush();
    if (whole) return;
    To.EmptyTable();
    AppendAll(From, To, true);
}

void MakeKeptTables(const std::string& Id, dbsql::TDbTable& KeptVolume, dbsql::TDbTable& KeptEntries) {
    PointAt(KeptVolume, CatalogDataFolder, KeptVolumeTable(Id));
    DefineTable(KeptVolume, KeptSchema(SummaryTableSchema(), KeptVolumeTable(Id)));
    KeptVolume.CreateTable();
    PointAt(KeptEntries, CatalogDataFolder, KeptEntriesTable(Id));
    DefineTable(KeptEntries, KeptSchema(CatalogTableSchema(16, 16, 16), KeptEntriesTable(Id)));
    KeptEntries.CreateTable();
}

void KeepVolumeAsItIs(const std::string& Id, const std::string& Catalog, const std::string& Label) {
    DropKept(Id);
    dbsql::TDbTable sum, cat;
    PointAt(sum, CatalogDataFolder, Catalog + "_SUM");
    PointAt(cat, CatalogDataFolder, Catalog + "_CAT");
    sum.Open();
    const bool hasRecord = sum.FindKey({Variant(Label)});
    cat.SetIndexName("ByVolumeLabel");
    cat.Open();
    cat.SetRange({Variant(Label)}, {Variant(Label)});
    // A volume new to the catalog keeps two empty tables: putting it back is removing it. A copy
    // that is missing is never taken for one.
    dbsql::TDbTable keptVolume, keptEntries;
    MakeKeptTables(Id, keptVolume, keptEntries);
    keptVolume.Open();
    if (hasRecord) {
        keptVolume.Append();
        CopyRecordFields(sum, keptVolume, true);
        keptVolume.Post();
    }
    keptVolume.Close();
    keptEntries.SetExclusive(true);
    keptEntries.Open();
    // Nothing reads the copy's place until it is closed: its inserts need not stand on their records.
    keptEntries.SetRepositionOnPost(false);
    AppendEntriesAsStored(cat, keptEntries);
    // Closing writes the copy out before the volume changes.
    keptEntries.Close();
}

bool TableExists(const std::string& Folder, const std::string& Name) {
    dbsql::TDbTable table;
    PointAt(table, Folder, Name);
    return table.Exists();
}

// Puts back the volume kept by the operation: what stands now goes first. Without its kept copy the
// volume is left as it stands: an undo never removes what it cannot put back.
void PutVolumeBack(const std::string& Id, const std::string& Catalog, const std::string& Label) {
    dbsql::TDbTable keptVolume, keptEntries;
    PointAt(keptVolume, CatalogDataFolder, KeptVolumeTable(Id));
    PointAt(keptEntries, CatalogDataFolder, KeptEntriesTable(Id));
    if (!keptVolume.Exists() || !keptEntries.Exists())
        throw EKeptCopyMissing("The Copy Of Volume \"" + Label +
                               "\" Kept Before Its Cataloging Is Missing: The "
                               "Volume Is Left As It Stands.");
    RemoveVolume(Catalog, Label, SettleProgressShown);
    dbsql::TDbTable sum, cat;
    PointAt(cat, CatalogDataFolder, Catalog + "_CAT");
    cat.Open();
    cat.SetRepositionOnPost(false);
    keptEntries.Open();
    AppendAll(keptEntries, cat, false, 50, 100);
    cat.Close();
    // The record last: a volume listed is a whole one.
    PointAt(sum, CatalogDataFolder, Catalog + "_SUM");
    sum.Open();
    keptVolume.Open();
    AppendAll(keptVolume, sum, false);
    sum.Close();
}

// Removes from the catalog every entry listed in the operation's kept entries (those already gone
// are passed over), so that a removal cut short ends the same however often it is finished.
void RemoveKeptEntries(const std::string& Id, const std::string& Catalog, const std::string& Label) {
    dbsql::TDbTable keptEntries;
    PointAt(keptEntries, CatalogDataFolder, KeptEntriesTable(Id));
    if (!keptEntries.Exists())
        throw EKeptCopyMissing("The List Of Entries To Remove From Volume \"" + Label +
                               "\" Is Missing: The Volume Is Left As It Stands.");
    if (!TableExists(CatalogDataFolder, Catalog + "_CAT")) return;
    dbsql::TDbTable cat;
    PointAt(cat, CatalogDataFolder, Catalog + "_CAT");
    cat.Open();
    keptEntries.Open();
    const int64_t total = SettleProgressShown ? int64_t(keptEntries.RecordCount()) : 0;
    int64_t done = 0;
    // The entry of a file that is still on its disk (it did not leave after all) stays.
    const std::function<bool(dbsql::TDbTable&)> stays = KeptEntryStillOnDisk(Id);
    for (keptEntries.First(); !keptEntries.Eof(); keptEntries.Next()) {
        if (stays && stays(keptEntries)) continue;
        if (cat.FindKey({keptEntries.FieldByName("FileName")->AsVariant(),
                         keptEntries.FieldByName("VolumeLabel")->AsVariant(),
                         keptEntries.FieldByName("FolderName")->AsVariant(),
                         keptEntries.FieldByName("ArchiveID")->AsVariant()}))
            cat.Delete();
        ShowSettleProgress(++done, total, 0, 100);
    }
    keptEntries.Close();
    cat.Close();
}

// Renames the files of table From in the folder to the same names with To in its place (those
// of a renaming interrupted halfway included).
void RenameTableFiles(const std::string& Folder, const std::string& From, const std::string& To) {
    for (const std::string& name : TableFiles(Folder, From)) {
        const std::string moved = To + name.substr(From.size());
        platform::DeleteFile(Folder + moved);
        if (!platform::MoveFile(Folder + name, Folder + moved))
            throw EDatabaseError("Cannot rename " + Folder + name);
    }
}

void RemoveCatalogRecord(const std::string& Name) {
    dbsql::TDbTable cfg;
    PointAt(cfg, ProgramFolder, CatalogConfigsSchema().TableName);
    cfg.Open();
    if (cfg.FindKey({Variant(Name)})) cfg.Delete();
    cfg.Close();
}

void RenameCatalogRecord(const std::string& From, const std::string& To) {
    dbsql::TDbTable cfg;
    PointAt(cfg, ProgramFolder, CatalogConfigsSchema().TableName);
    cfg.Open();
    if (cfg.FindKey({Variant(From)})) {
        cfg.Edit();
        cfg.FieldByName("CatalogName")->SetAsString(To);
        cfg.Post();
    }
    cfg.Close();
}

// Whether settling the record finishes the operation (else it is undone).
bool SettledForward(const TOperationRecord& Record) {
    return ((Record.Operation == kOpUncatalog || Record.Operation == kOpForget) &&
            Record.Phase == kPhaseWrite) ||
           Record.Phase == kPhaseSource || Record.Phase == kPhaseRename;
}

// A removal cut short before it named its first entry: nothing of the volume changed, and the
// record means nothing (it goes as one of the start phase does, without a word or a log line).
bool RemovalNamesNothing(const TOperationRecord& Record) {
    if (Record.Operation != kOpForget || Record.Phase != kPhaseWrite) return false;
    try {
        return KeptEntryPaths(Record.Id).empty();
    } catch (const std::exception&) {
        return false;  // a list that cannot be read is settled as any other
    }
}

// Whether the record leaves something to undo or finish (a set-aside one can only be told).
bool Settleable(const TOperationRecord& Record) {
    return Record.Phase == kPhaseWrite || Record.Phase == kPhaseSource || Record.Phase == kPhaseRename;
}

// The catalog that holds the volume an interrupted operation left incomplete.
std::string IncompleteCatalog(const TOperationRecord& r) {
    return r.Phase == kPhaseSource ? r.OtherCatalog : r.CatalogName;
}

std::string OperationNoun(const TOperationRecord& r) {
    if (r.Operation == kOpCatalog) return "Cataloging";
    if (r.Operation == kOpUncatalog) return "Uncataloging";
    if (r.Operation == kOpCopy) return "Copy";
    if (r.Operation == kOpMove) return "Move";
    if (r.Operation == kOpForget) return "Removal Of The Entries Of Files Moved Or Erased Off It";
    return "Operation";
}

// What a record that can no longer be settled means, for the user.
std::string NoLongerSettleableText(const TOperationRecord& r, const std::string& Why) {
    return Why + "\r\n\r\nVolume " + Quoted(r.VolumeLabel) + " Of Catalog " + Quoted(IncompleteCatalog(r)) +
           " May Be Incomplete, And Its Interrupted " + OperationNoun(r) +
           " Can No Longer Be Undone Or Finished.  Catalog That Disk Again To Make The Volume Whole.";
}

// Waits between two tries of something another process holds.
constexpr uint32_t kWaitStepMs = 100;

// The engine refused a table because another handle has it to itself (its journal taken while it
// writes, a verify), not because the user may not use it.
bool IsHeldAlone(const std::exception& Error) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    return engine != nullptr && engine->ErrorCode == dbengine::DBE_OSEACCES &&
           uint32_t(engine->OSErrorCode) != platform::ERROR_ACCESS_DENIED &&
           uint32_t(engine->OSErrorCode) != platform::ERROR_WRITE_PROTECT;
}

// The engine's own sentence for a failure, without its number.
std::string EngineSaid(const std::exception& Error) {
    std::string said = Error.what();
    if (said.starts_with("Engine Error # ")) {
        const size_t text = said.find(' ', std::strlen("Engine Error # "));
        said = text == std::string::npos ? std::string() : said.substr(text + 1);
    }
    return said.empty() ? "an unknown error occurred" : said;
}

// A failure ReasonText says in words of its own, beyond naming the table and what the engine said.
bool HasOwnWords(const std::exception& Error, const std::string& Folder) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    return engine == nullptr || !FailureReason(Error, Folder).empty() ||
           engine->ErrorCode == dbengine::DBE_OSEACCES || engine->ErrorCode == dbengine::DBE_WRITEERR ||
           engine->ErrorCode == dbengine::DBE_READERR;
}

// How long a wait for another process runs before the user is asked whether to wait longer, by the
// clock: a try may itself take long (a whole table checked) on a loaded machine.
constexpr uint32_t kWaitLongerMs = 30000;

// Time since the last start, by the project's tick count (a test's fake clock moves it).
class TWaitTimer {
public:
    TWaitTimer() : FStart(framework::GetTickCount()) {}
    void Restart() { FStart = framework::GetTickCount(); }
    bool Due() const { return framework::GetTickCount() - FStart >= kWaitLongerMs; }

private:
    uint32_t FStart;
};

}  // namespace

// ---- The running operation ----

TCatalogOperation::TCatalogOperation(std::string Operation, std::string CatalogName, std::string VolumeLabel,
                                     std::string OtherCatalog) {
    FRecord.Operation = std::move(Operation);
    FRecord.CatalogName = std::move(CatalogName);
    FRecord.VolumeLabel = std::move(VolumeLabel);
    FRecord.OtherCatalog = std::move(OtherCatalog);
    FRecord.Phase = kPhaseStart;
    FRecord.ProcessId = platform::GetCurrentProcessId();
    try {
        TakeLocks();
        FRecord.Id = NewOperationId();
        // The operation's own lock before its record exists: the record is never seen unheld.
        if (!FLocks->TryLock(OperationKey(FRecord.Id)))
            throw EDatabaseError("Cannot lock " + ProgramFolder + kRunningFile + ": " +
                                 platform::SystemErrorText(platform::GetLastError()));
        SettleEarlierOperations();
        WriteRecord(FRecord, true);
    } catch (...) {
        ReleaseLocks();
        throw;
    }
    if (OperationPhaseHook) OperationPhaseHook(FRecord.Operation, FRecord.Phase);
}

TCatalogOperation::~TCatalogOperation() {
    ReleaseLocks();
}

void TCatalogOperation::TakeLocks() {
    FLocks = std::make_unique<TRunLocks>();
    if (!FLocks->Open())
        throw EOperationRefused(WriteRefused(FLocks->OpenError())
                                    ? ReadOnlyText()
                                    : "Cannot open " + ProgramFolder + kRunningFile + ": " +
                                          platform::SystemErrorText(FLocks->OpenError()));
    // One operation per volume at a time: a volume another process holds is refused before anything
    // is written.
    for (const auto& [catalogName, label] : VolumesOf(FRecord))
        if (!FLocks->TryLock(VolumeKey(catalogName, label)))
            throw EOperationRefused(BusyText(catalogName, label));
}

void TCatalogOperation::ReleaseLocks() noexcept {
    if (FLocks) FLocks->Release();
}

void TCatalogOperation::SettleEarlierOperations() {
    std::vector<TOperationRecord> earlier;
    for (TOperationRecord& r : StaleOperations())
        if (r.Id != FRecord.Id && SharesAVolume(r, FRecord)) earlier.push_back(std::move(r));
    for (const TOperationRecord& found : earlier) {
        // Claimed as an opening claims it: nobody else settles it, checks its catalogs' tables or
        // opens them for it meanwhile.
        TRunLocks claim;
        if (!claim.Open() || !claim.TryLock(OperationKey(found.Id)) || !claim.TryLock(SettlingRecordKey(found.Id)))
            throw EOperationRefused(BusyText(found.CatalogName, found.VolumeLabel));
        for (const std::string& catalogName : CatalogsChangedBy(found))
            if (!claim.TryLock(SettlingKey(catalogName), true))
                throw EOperationRefused(CatalogBusyText(catalogName));
        for (const auto& [catalogName, label] : VolumesOf(found))
            if (!claim.TryLock(VolumeKey(catalogName, label), true))
                throw EOperationRefused(BusyText(catalogName, label));
        TOperationRecord r;
        if (!ReadRecordNow(found.Id, r)) continue;
        if (r.Phase == kPhaseAside) {
            // Set aside by an operation that did not end whole: this one takes its place.
            FSetAside.push_back(r.Id);
            continue;
        }
        if (Settleable(r)) {
            // An operation left incomplete is settled now or, with the user's word, set aside: this
            // one starts from the volume as it stands, and a later undo would throw its work away.
            // Either way only on tables an opening of this process has checked since the operation
            // was cut short (the tables cannot be checked here: this operation has them open).
            if (CheckedHere().count(r.Id) == 0)
                throw EOperationRefused(
                    "Catalog " + Quoted(IncompleteCatalog(r)) +
                    " Was Not Closed Properly: " + InterruptedOperationText(r) +
                    "\r\n\r\nSelect The Catalog Again (Settings) So That Korvane Checks Its "
                    "Tables And Offers To Settle It, Then Try Again.");
            const std::string question = SettledForward(r) ? "Finish It Now?" : "Undo It Now?";
            if (MessageDlg(
                    InterruptedOperationText(r) + "\r\n\r\n" + question +
                        "\r\n\r\n(No: It Is Set Aside And Korvane Goes On From The Volume As It Stands.)",
                    mtConfirmation, {mbYes, mbNo}, 0) != mrYes) {
                SetAside(r);
                FSetAside.push_back(r.Id);
                continue;
            }
        }
        SettleOperation(r);
    }
}

void TCatalogOperation::SetPhase(const std::string& Phase) {
    TOperationRecord next = FRecord;
    next.Phase = Phase;
    WriteRecord(next, false);
    FRecord.Phase = Phase;
    if (OperationPhaseHook) OperationPhaseHook(FRecord.Operation, FRecord.Phase);
}

void TCatalogOperation::KeepVolume() {
    KeepVolumeAsItIs(FRecord.Id, FRecord.CatalogName, FRecord.VolumeLabel);
}

int TCatalogOperation::KeepEntries(const std::function<bool(dbsql::TDbTable& Entry)>& Chosen) {
    KeepNoEntries();
    return AddKeptEntries(Chosen);
}

void TCatalogOperation::KeepNoEntries() {
    DropKept(FRecord.Id);
    dbsql::TDbTable keptVolume, keptEntries;
    MakeKeptTables(FRecord.Id, keptVolume, keptEntries);
}

int TCatalogOperation::AddKeptEntries(const std::function<bool(dbsql::TDbTable& Entry)>& Chosen) {
    dbsql::TDbTable cat, keptEntries;
    PointAt(cat, CatalogDataFolder, FRecord.CatalogName + "_CAT");
    cat.SetIndexName("ByVolumeLabel");
    cat.Open();
    cat.SetRange({Variant(FRecord.VolumeLabel)}, {Variant(FRecord.VolumeLabel)});
    PointAt(keptEntries, CatalogDataFolder, KeptEntriesTable(FRecord.Id));
    keptEntries.SetExclusive(true);
    keptEntries.Open();
    int kept = 0;
    for (cat.First(); !cat.Eof(); cat.Next()) {
        if (!Chosen(cat)) continue;
        keptEntries.Append();
        CopyRecordFields(cat, keptEntries, true);
        keptEntries.Post();
        ++kept;
    }
    // Closing writes the list out before any entry goes.
    keptEntries.Close();
    cat.Close();
    return kept;
}

int TCatalogOperation::DropKeptEntries(const std::function<bool(dbsql::TDbTable& Entry)>& Chosen) {
    dbsql::TDbTable keptEntries;
    PointAt(keptEntries, CatalogDataFolder, KeptEntriesTable(FRecord.Id));
    keptEntries.SetExclusive(true);
    keptEntries.Open();
    int dropped = 0;
    for (keptEntries.First(); !keptEntries.Eof();) {
        if (!Chosen(keptEntries)) {
            keptEntries.Next();
            continue;
        }
        keptEntries.Delete();
        ++dropped;
    }
    keptEntries.Close();
    return dropped;
}

void TCatalogOperation::RemoveKeptEntries() {
    catalog::RemoveKeptEntries(FRecord.Id, FRecord.CatalogName, FRecord.VolumeLabel);
}

void TCatalogOperation::KeepVolumeRecord(const std::function<void(dbsql::TDbTable& Volume)>& Fill) {
    dbsql::TDbTable keptVolume;
    PointAt(keptVolume, CatalogDataFolder, KeptVolumeTable(FRecord.Id));
    keptVolume.Open();
    keptVolume.Append();
    Fill(keptVolume);
    keptVolume.Post();
    keptVolume.Close();
}

bool ReadKeptVolume(const std::string& Id, const std::function<void(dbsql::TDbTable& Volume)>& Read,
                    size_t Which) {
    dbsql::TDbTable keptVolume;
    PointAt(keptVolume, CatalogDataFolder, KeptVolumeTable(Id));
    if (!keptVolume.Exists()) return false;
    keptVolume.Open();
    keptVolume.First();
    for (size_t i = 0; i < Which && !keptVolume.Eof(); ++i) keptVolume.Next();
    const bool found = !keptVolume.Eof();
    if (found) Read(keptVolume);
    keptVolume.Close();
    return found;
}

std::vector<std::string> KeptEntryPaths(const std::string& Id,
                                        const std::function<bool(dbsql::TDbTable& Kept)>& Skip) {
    std::vector<std::string> paths;
    std::set<std::string> seen;
    dbsql::TDbTable keptEntries;
    PointAt(keptEntries, CatalogDataFolder, KeptEntriesTable(Id));
    if (!keptEntries.Exists()) return paths;
    keptEntries.Open();
    for (keptEntries.First(); !keptEntries.Eof(); keptEntries.Next()) {
        if (Skip && Skip(keptEntries)) continue;
        const std::string archive = keptEntries.FieldByName("ArchiveID")->AsString();
        std::string path = keptEntries.FieldByName("FolderName")->AsString();
        if (path.empty() || path.back() != '\\') path += "\\";
        path += archive.empty() ? keptEntries.FieldByName("FileName")->AsString() : archive;
        if (seen.insert(path).second) paths.push_back(path);
    }
    keptEntries.Close();
    return paths;
}

void TCatalogOperation::Finish() {
    if (FFinished) return;
    SetPhase(kPhaseDone);
    DropKept(FRecord.Id);
    ClearRecord(FRecord.Id);
    // The volume is whole: what an earlier operation left, and this one set aside, is over. (Cut
    // short before, a set-aside record left over says the volume may be incomplete, never the
    // reverse.)
    for (const std::string& id : FSetAside) {
        DropKept(id);
        ClearRecord(id);
    }
    FFinished = true;
    ReleaseLocks();
}

bool TCatalogOperation::Settle() noexcept {
    if (FFinished) return true;
    try {
        SettleOperation(FRecord);
        FFinished = true;
        ReleaseLocks();
        return true;
    } catch (...) {
        return false;
    }
}

// ---- Reading the records ----

std::vector<TOperationRecord> StaleOperations() {
    std::vector<TOperationRecord> found;
    for (TOperationRecord& r : AllRecords())
        // Running while a process holds its lock (this one included); the process number alone tells
        // nothing.
        if (!TRunLocks::Held(OperationKey(r.Id))) found.push_back(std::move(r));
    return found;
}

std::vector<TOperationRecord> InterruptedOperations(const std::string& CatalogName) {
    std::vector<TOperationRecord> found;
    for (TOperationRecord& r : StaleOperations())
        if (Concerns(r, CatalogName)) found.push_back(std::move(r));
    return found;
}

std::string TablesHeldElsewhereText(const std::string& Opened, const std::string& Held,
                                    const std::vector<TOperationRecord>& Records) {
    std::string volumes;
    for (const TOperationRecord& r : Records)
        if (r.Operation != kOpConvert && IsIncomplete(r)) volumes += "\r\n\r\n" + InterruptedOperationText(r);
    return "Catalog " + Quoted(Opened) + " Was Not Closed Properly, And Another Korvane Has Catalog " +
           Quoted(Held) + " Open Right Now: Its Tables Cannot Be Checked Until It Closes The Catalog." + volumes +
           "\r\n\r\nNothing Is Repaired Or Settled Meanwhile: The Interrupted Operation Is Settled When "
           "Korvane Can Have The Tables (Select The Catalog Again Once The Other Korvane Has Closed It).  "
           "Until "
           "Then The Catalog Is Open Read-Only, And What It Shows May Be Incomplete.";
}

std::vector<TOperationRecord> OperationsBeingSettled(const std::string& CatalogName) {
    std::vector<TOperationRecord> found;
    for (TOperationRecord& r : AllRecords())
        if (r.Operation != kOpConvert && Concerns(r, CatalogName) && TRunLocks::Held(OperationKey(r.Id)) &&
            TRunLocks::Held(SettlingRecordKey(r.Id)) && HeldHere().count(SettlingRecordKey(r.Id)) == 0)
            found.push_back(std::move(r));
    return found;
}

std::string BeingSettledText(const TOperationRecord& r) {
    return "Volume " + Quoted(r.VolumeLabel) + " Of Catalog " + Quoted(IncompleteCatalog(r)) +
           " Is Incomplete: Its Interrupted " + OperationNoun(r) +
           " Is Being Settled By Another Korvane; What It Shows May Still Change.";
}

bool IsIncomplete(const TOperationRecord& Record) {
    return Settleable(Record) || Record.Phase == kPhaseAside;
}

void SetAside(const TOperationRecord& Record) {
    // Said first: cut short while the copy goes, the record is set aside, never undone from a copy
    // half gone.
    TOperationRecord aside = Record;
    aside.Phase = kPhaseAside;
    WriteRecord(aside, false);
    DropKept(Record.Id);
}

std::string InterruptedOperationText(const TOperationRecord& r) {
    const std::string volume = "Volume " + Quoted(r.VolumeLabel) + " Of Catalog ";
    if (r.Operation == kOpConvert)
        return r.Phase == kPhaseRename
                   ? "The Conversion Of An Old Catalog Into Catalog " + Quoted(r.OtherCatalog) +
                         " Was Interrupted While The Catalog Took Its Name. Finishing It Completes The "
                         "Catalog."
                   : "The Conversion Of An Old Catalog Into Catalog " + Quoted(r.OtherCatalog) +
                         " Was Interrupted. Undoing It Removes What Was Converted So Far.";
    if (r.Phase == kPhaseAside)
        return volume + Quoted(r.CatalogName) + " Is Incomplete: Its Interrupted " + OperationNoun(r) +
               " Was Set Aside To Go On From The Volume As It Stood, And What Followed Did Not End Whole. "
               "It Can No Longer Be Undone: Catalog That Disk Again To Make The Volume Whole.";
    if (!Settleable(r))
        return "An Operation On " + volume + Quoted(r.CatalogName) +
               " Was Interrupted While The Volume Was Whole. Nothing Is Incomplete.";
    if (r.Operation == kOpCatalog)
        return volume + Quoted(r.CatalogName) +
               " Is Incomplete: Its Cataloging Was Interrupted. Undoing It Puts The Volume Back As It Was "
               "Before.";
    if (r.Operation == kOpUncatalog)
        return volume + Quoted(r.CatalogName) +
               " Is Incomplete: Its Uncataloging Was Interrupted. Finishing It Removes The Rest Of The "
               "Volume.";
    if (r.Operation == kOpForget)
        return volume + Quoted(r.CatalogName) +
               " Is Incomplete: The Removal Of The Entries Of Files Moved Or Erased Off It Was Interrupted. "
               "Finishing "
               "It Removes The Rest Of Those Entries.";
    if (r.Phase == kPhaseSource)
        return volume + Quoted(r.OtherCatalog) + " Is Incomplete: Its Move To Catalog " +
               Quoted(r.CatalogName) +
               " Was Interrupted After The Volume Was Copied Whole. Finishing It Removes The Rest Of The "
               "Volume From Catalog " +
               Quoted(r.OtherCatalog) + ".";
    return volume + Quoted(r.CatalogName) + " Is Incomplete: Its " +
           (r.Operation == kOpMove ? "Move" : "Copy") + " From Catalog " + Quoted(r.OtherCatalog) +
           " Was Interrupted. Undoing It Removes The Incomplete Volume (Catalog " + Quoted(r.OtherCatalog) +
           " Still Holds It).";
}

std::string LeftIncompleteText(const TOperationRecord& r) {
    std::string meaning;
    if (r.Operation == kOpConvert)
        return "The Interrupted Conversion Into Catalog " + Quoted(r.OtherCatalog) +
               " Stays As It Is For Now.  Korvane Asks Again When A Catalog Is Next Opened.";
    if (r.Operation == kOpCatalog)
        meaning =
            "Its Summary Shows The Interrupted Run's Figures, While Its Entries Are Partly Those Of "
            "The Interrupted Run And Partly The Old Ones";
    else if (r.Operation == kOpUncatalog)
        meaning = "Some Of Its Entries Are Removed And The Others Are Still Listed";
    else if (r.Operation == kOpForget)
        meaning = "Some Entries Of Files That Were Moved Or Erased Off The Disk Are Still Listed";
    else if (r.Phase == kPhaseSource)
        meaning = "Catalog " + Quoted(r.OtherCatalog) + " Still Lists Part Of It, Although Catalog " +
                  Quoted(r.CatalogName) + " Holds It Whole";
    else
        meaning = "Catalog " + Quoted(r.CatalogName) + " Holds Only Part Of It (Catalog " +
                  Quoted(r.OtherCatalog) + " Still Holds It Whole)";
    return "Volume " + Quoted(r.VolumeLabel) + " Of Catalog " + Quoted(IncompleteCatalog(r)) +
           " Stays Incomplete: " + meaning +
           ".  Reports And Searches Show It As It Stands.\r\n\r\nIt Is Marked Incomplete (Disk Summary, "
           "Diagnose/Repair), And Korvane Asks Again When The Catalog Is Next Opened.";
}

// ---- Settling ----

namespace {

// A settling at an opening says what it did in the activity log of the catalog that holds the
// volume. Once the volume is whole the record says so with the line still owed (phase UNDONE or
// FINISHED, and in place of a process number the number of the log's last line of the same words
// then); the line is written unless the log holds one past that number, and only then the record
// goes. Cut short anywhere, whoever ends the record writes the line if it is still owed: it is
// written once.
constexpr const char* kPhaseUndone = "UNDONE";
constexpr const char* kPhaseFinished = "FINISHED";

bool LineOwed(const TOperationRecord& r) {
    return r.Phase == kPhaseUndone || r.Phase == kPhaseFinished;
}

std::string SettledLine(const TOperationRecord& r, bool Forward) {
    return std::string(Forward ? "FINISHED" : "UNDONE") + ": Volume ID = " + Quoted(r.VolumeLabel) +
           " (Interrupted)";
}

// The catalog whose log an owed line goes to: the one that held the incomplete volume.
std::string OwedLogCatalog(const TOperationRecord& r) {
    return r.Phase == kPhaseFinished && r.Operation == kOpMove ? r.OtherCatalog : r.CatalogName;
}

// The highest number among the log's lines of these words (0 when none, or no log).
int32_t LastLineNumber(const std::string& Catalog, const std::string& Line) {
    int32_t last = 0;
    RetryWhileLocked([&] {
        last = 0;
        dbsql::TDbTable log;
        PointAt(log, CatalogDataFolder, Catalog + "_LOG");
        if (!log.Exists()) return;
        log.SetIndexName("ByOperation");
        log.Open();
        log.SetRange({Variant(Line)}, {Variant(Line)});
        for (log.First(); !log.Eof(); log.Next())
            last = std::max(last, log.FieldByName("AutoInc")->AsInteger());
        log.Close();
    });
    return last;
}

void WriteOwedLine(const TOperationRecord& r) {
    const std::string line = SettledLine(r, r.Phase == kPhaseFinished);
    const std::string catalogName = OwedLogCatalog(r);
    try {
        if (LastLineNumber(catalogName, line) > int32_t(r.ProcessId)) return;
        dbsql::TDbTable log;
        PointAt(log, CatalogDataFolder, catalogName + "_LOG");
        if (log.Exists()) AppendActivityLog(log, line);
    } catch (const std::exception&) {
        // The volume is settled; a log line that cannot be written is no reason to say otherwise.
    }
}

}  // namespace


void SettleOperation(const TOperationRecord& r, bool Logged) {
    if (LineOwed(r)) {
        if (r.Operation != kOpForget) WriteOwedLine(r);
        DropKept(r.Id);
        ClearRecord(r.Id);
        return;
    }
    if (r.Phase == kPhaseAside) {
        // Only the record and what is left of its copy go: the volume stays as it stands.
        DropKept(r.Id);
        ClearRecord(r.Id);
        return;
    }
    if (r.Operation == kOpConvert) {
        if (r.Phase == kPhaseRename) {
            for (const char* suffix : kOperationSuffixes)
                RenameTableFiles(CatalogDataFolder, r.CatalogName + suffix, r.OtherCatalog + suffix);
            RenameCatalogRecord(r.CatalogName, r.OtherCatalog);
        } else if (r.Phase != kPhaseDone) {
            DropCatalogTables(r.CatalogName);
            RemoveCatalogRecord(r.CatalogName);
        }
    } else if (r.Phase == kPhaseWrite) {
        if (r.Operation == kOpCatalog)
            PutVolumeBack(r.Id, r.CatalogName, r.VolumeLabel);
        else if (r.Operation == kOpForget)
            RemoveKeptEntries(r.Id, r.CatalogName, r.VolumeLabel);
        else
            // Uncataloguing finishes; a copy or move takes its incomplete volume out again.
            RemoveVolume(r.CatalogName, r.VolumeLabel, SettleProgressShown);
    } else if (r.Phase == kPhaseSource) {
        RemoveVolume(r.OtherCatalog, r.VolumeLabel, SettleProgressShown);
    }
    // The volume is whole again: the record says so before the kept copy goes, so that settling
    // cut short here is finished by dropping what is left, never by undoing again.
    if (r.Phase != kPhaseDone && r.Phase != kPhaseStart) {
        TOperationRecord whole = r;
        whole.Phase = kPhaseDone;
        // A removal of entries writes no line, finished at an opening or not.
        const bool owed = Logged && Settleable(r) && r.Operation != kOpConvert && r.Operation != kOpForget;
        if (owed) {
            whole.Phase = SettledForward(r) ? kPhaseFinished : kPhaseUndone;
            whole.ProcessId = uint32_t(LastLineNumber(OwedLogCatalog(whole), SettledLine(r, SettledForward(r))));
        }
        WriteRecord(whole, false);
        if (owed) WriteOwedLine(whole);
    }
    DropKept(r.Id);
    ClearRecord(r.Id);
}

std::string LeftFileNotesFolder() {
    std::string native;
    if (ProgramFolder.empty() || !platform::ResolveExistingPath(ProgramFolder, native)) return {};
    return native;
}

std::string SettleLeftFilesText() {
    std::string told;
    for (const platform::TLeftFile& f : platform::SettleLeftFiles(LeftFileNotesFolder())) {
        told += "\r\n\r\n";
        if (f.Replaced && !f.Agreed) {
            told += "A New Copy Of " + f.Path + " Was Left As " + f.LeftAs + ", Where It Stays; " + f.Path +
                    " Is As It Was.";
            continue;
        }
        told += f.Path + (f.Replaced ? " Was Being Replaced" : " Was Being Erased") + " And Was Left As " +
                f.LeftAs + ".  ";
        switch (f.Fate) {
            case platform::TLeftFileFate::Erased:
                told += "It Is Now Erased.";
                break;
            case platform::TLeftFileFate::PutBack:
                told += "It Is Back Under Its Own Name.";
                break;
            case platform::TLeftFileFate::Kept:
                told += "Its Own Name Holds " + std::string(f.Replaced ? "The New Copy" : "Another File") +
                        " Now, So It Stays As " + f.LeftAs + ".";
                break;
        }
    }
    if (told.empty()) return {};
    return "Korvane Was Cut Short While It Erased Or Replaced Files, And Left Them Under Names Of Its "
           "Own:" +
           told;
}

bool CheckInterruptedOperations(const std::string& CatalogName) {
    TOpeningSettlement settlement(CatalogName);
    if (settlement.Claim() != TOpeningSettlement::Claimed) return true;
    if (!CheckCatalogTables(settlement)) return false;
    // Tables another program has open are not settled on unchecked.
    if (!settlement.TablesHeldElsewhere.empty()) return false;
    return SettleInterruptedOperations(settlement);
}

std::vector<TIncompleteVolume> IncompleteVolumes(const std::string& CatalogName) {
    std::vector<TIncompleteVolume> volumes;
    for (const TOperationRecord& r : StaleOperations()) {
        if (r.Operation == kOpConvert || !IsIncomplete(r) || !SameText(IncompleteCatalog(r), CatalogName) ||
            RemovalNamesNothing(r))
            continue;
        volumes.push_back({IncompleteCatalog(r), r.VolumeLabel, InterruptedOperationText(r)});
    }
    // Incomplete until its record is gone, also while another process settles it.
    for (const TOperationRecord& r : OperationsBeingSettled(CatalogName))
        if (IsIncomplete(r) && SameText(IncompleteCatalog(r), CatalogName))
            volumes.push_back({IncompleteCatalog(r), r.VolumeLabel, BeingSettledText(r)});
    return volumes;
}

// ---- Claiming at an opening ----

TOpeningSettlement::TOpeningSettlement(std::string CatalogName) : FCatalogName(std::move(CatalogName)) {}

TOpeningSettlement::~TOpeningSettlement() {
    ReleaseAll();
}

void TOpeningSettlement::ReleaseAll() noexcept {
    // The records' locks first, the catalog's last (sets go in the reverse order of their making).
    while (!FClaims.empty()) FClaims.pop_back();
    if (FCatalogLock) FCatalogLock->Release();
    FCatalogLock.reset();
}

void TOpeningSettlement::Release(const std::string& Id) {
    for (auto it = FClaims.begin(); it != FClaims.end(); ++it)
        if (it->first == Id) {
            FClaims.erase(it);
            break;
        }
    Records.erase(
        std::remove_if(Records.begin(), Records.end(), [&](const TOperationRecord& r) { return r.Id == Id; }),
        Records.end());
}

bool TOpeningSettlement::ClaimOnce(bool& Wait) {
    ReleaseAll();
    Records.clear();
    Wait = false;
    FCatalogLock = std::make_unique<TRunLocks>();
    if (!FCatalogLock->Open())
        throw EDatabaseError("Cannot open " + ProgramFolder + kRunningFile + ": " +
                             platform::SystemErrorText(FCatalogLock->OpenError()));
    if (!FCatalogLock->TryLock(SettlingKey(FCatalogName))) {
        Wait = true;
        return false;
    }
    RepairOperationsTableIfDamaged();
    // Read under the catalog's settling lock: a record settled meanwhile by another process is gone.
    for (const TOperationRecord& found : InterruptedOperations(FCatalogName)) {
        auto locks = std::make_unique<TRunLocks>();
        // Held meanwhile: an operation starting elsewhere settles it (or it runs after all).
        if (!locks->Open() || !locks->TryLock(OperationKey(found.Id)) || !locks->TryLock(SettlingRecordKey(found.Id)))
            continue;
        TOperationRecord r;
        if (!ReadRecordNow(found.Id, r)) continue;
        if (RemovalNamesNothing(r)) r.Phase = kPhaseStart;  // settled without a word
        bool free = true, skip = false;
        // Shared: two records of this opening may name the same catalog or volume.
        for (const std::string& catalogName : CatalogsChangedBy(r))
            free = free && locks->TryLock(SettlingKey(catalogName), true);
        for (const auto& [catalogName, label] : VolumesOf(r))
            if (!locks->TryLock(VolumeKey(catalogName, label), true)) {
                // A set-aside record's volume is held by the operation that set it aside: it is that
                // operation's, not ours. Any other is about to be settled by an operation starting.
                if (r.Phase == kPhaseAside)
                    skip = true;
                else
                    free = false;
            }
        if (skip) continue;
        if (!free) {
            Wait = true;
            ReleaseAll();
            Records.clear();
            return false;
        }
        FClaims.emplace_back(r.Id, std::move(locks));
        Records.push_back(std::move(r));
    }
    return true;
}

TOpeningSettlement::TClaim TOpeningSettlement::Claim() {
    if (!CanChangeCatalog(FCatalogName)) {
        ReleaseAll();
        Records = InterruptedOperations(FCatalogName);
        Settling = OperationsBeingSettled(FCatalogName);
        return ReadOnly;
    }
    // Another process settling an operation on the catalog is waited for, a while at a time; the
    // user may stop waiting and have the catalog read-only meanwhile.
    bool shown = false;
    const auto hide = [&] {
        if (shown && RemoveWaiting) RemoveWaiting();
        shown = false;
    };
    bool stopped = false;
    while (!stopped) {
        for (const TWaitTimer timer; !timer.Due();) {
            bool wait = false;
            bool claimed = false;
            try {
                claimed = ClaimOnce(wait);
            } catch (...) {
                hide();
                throw;
            }
            if (claimed) {
                hide();
                return Claimed;
            }
            if (!shown && ShowWaiting)
                ShowWaiting("Another Korvane Is Settling An Interrupted Operation On Catalog " +
                            Quoted(FCatalogName) + ".  Waiting For It To Finish..." +
                            (WaitingStopped
                                 ? "\r\n\r\n(Stop Waiting: The Catalog Is Opened Read-Only Until It "
                                   "Is Selected Again.)"
                                 : ""));
            shown = true;
            framework::Sleep(kWaitStepMs);
            Application->ProcessMessages();
            if (WaitingStopped && WaitingStopped()) {
                stopped = true;
                break;
            }
        }
        hide();
        if (stopped) break;
        if (MessageDlg(
                "Another Korvane Is Still Settling An Interrupted Operation On Catalog " +
                    Quoted(FCatalogName) +
                    " (It May Be Waiting For An Answer).\r\n\r\nWait Longer?\r\n\r\n(No: The Catalog Is "
                    "Opened Read-Only Until It Is Selected Again.)",
                mtConfirmation, {mbYes, mbNo}, 0) != mrYes)
            break;
    }
    ReleaseAll();
    Records.clear();
    for (TOperationRecord& r : AllRecords())
        if (Concerns(r, FCatalogName) && r.Operation != kOpConvert) Records.push_back(std::move(r));
    return Busy;
}

// ---- Checking the tables at an opening ----

namespace {

// The wait of an opening for tables another program has open (a user browsing the catalog there):
// a verify or a repair needs a table to itself. The wait is shown in the settlement's waiting line;
// after a while the user is asked whether to wait longer.
class TTablesWait {
public:
    TTablesWait(TOpeningSettlement& Settlement, std::string Catalog)
        : FSettlement(Settlement), FCatalog(std::move(Catalog)) {}
    ~TTablesWait() { Hide(); }
    TTablesWait(const TTablesWait&) = delete;
    TTablesWait& operator=(const TTablesWait&) = delete;

    // One step of the wait; false once the user chose not to wait longer.
    bool Step() {
        if (!FWaiting) FTimer.Restart();
        FWaiting = true;
        if (FTimer.Due()) {
            Hide();
            if (MessageDlg("Another Korvane Still Has Catalog " + Quoted(FCatalog) +
                               " Open.\r\n\r\nWait Longer?\r\n\r\n(No: The Catalog Is Opened Read-Only "
                               "Until It Is Selected Again, And The Interrupted Operation Stays As It Is.)",
                           mtConfirmation, {mbYes, mbNo}, 0) != mrYes)
                return false;
            FTimer.Restart();
        }
        if (!FShown && FSettlement.ShowWaiting)
            FSettlement.ShowWaiting("Another Korvane Has Catalog " + Quoted(FCatalog) +
                                    " Open: Its Tables Are Checked Once It Closes The Catalog.  Waiting For "
                                    "It..." +
                                    (FSettlement.WaitingStopped
                                         ? "\r\n\r\n(Stop Waiting: The Catalog Is Opened Read-Only Until It "
                                           "Is Selected Again.)"
                                         : ""));
        FShown = true;
        framework::Sleep(kWaitStepMs);
        Application->ProcessMessages();
        // Stopped by the waiting line's own button.
        return !(FSettlement.WaitingStopped && FSettlement.WaitingStopped());
    }

private:
    TOpeningSettlement& FSettlement;
    std::string FCatalog;
    // From the first try that found the tables held (each try a whole verify or repair).
    TWaitTimer FTimer;
    bool FWaiting = false;
    bool FShown = false;

    void Hide() {
        if (FShown && FSettlement.RemoveWaiting) FSettlement.RemoveWaiting();
        FShown = false;
    }
};

// Checks the tables of a catalog and repairs a damaged one if the user says so; false when the
// catalog being opened must not be used now. Damage is what a verify found: a table another program
// has open is waited for, and when the user stops waiting the settlement says so (nothing is
// repaired then) and the check ends.
bool CheckAndRepair(const std::string& Opened, const std::string& Checked, TOpeningSettlement& Settlement) {
    TTablesWait wait(Settlement, Checked);
    // Runs Action until it runs without another program's hold on the table; false when the user
    // stopped waiting. Any other failure goes to the caller.
    const auto unheld = [&](const std::function<void()>& Action) {
        for (;;) {
            try {
                Action();
                return true;
            } catch (const std::exception& e) {
                if (!IsLockConflict(e)) throw;
            }
            if (!wait.Step()) {
                Settlement.TablesHeldElsewhere = Checked;
                return false;
            }
        }
    };
    for (const char* suffix : kOperationSuffixes) {
        dbsql::TDbTable table;
        PointAt(table, CatalogDataFolder, Checked + suffix);
        bool sound = true;
        try {
            if (!table.Exists()) continue;
            if (!unheld([&] { sound = table.VerifyTable(); })) return true;
        } catch (const std::exception&) {
            sound = false;
        }
        if (sound) continue;
        const std::string name = Checked + suffix;
        if (MessageDlg("The Table " + name + " Is Damaged.\r\n\r\nRepair It Now (Diagnose/Repair)?",
                       mtConfirmation, {mbYes, mbNo}, 0) != mrYes) {
            MessageDlg("Catalog " + Quoted(Opened) + " Is Not Opened Until " +
                           (SameText(Opened, Checked)
                                ? std::string("Its Tables Are Repaired")
                                : "The Tables Of Catalog " + Quoted(Checked) + " Are Repaired") +
                           " (Diagnose/Repair Korvane's Tables).",
                       mtInformation, {mbOK}, 0);
            return false;
        }
        bool repaired = false;
        // Why it failed: what the engine met, or a table the repair could not make sound.
        std::string reason = "The Table " + name + " Is Still Damaged After The Repair.";
        try {
            if (!unheld([&] { repaired = table.RepairTable(true) || table.VerifyTable(); })) return true;
        } catch (const std::exception& e) {
            repaired = false;
            reason = ReasonText(e, CatalogDataFolder);
        }
        if (!repaired) {
            platform::MessageBeep(kOperationErrorBeep);
            MessageDlg("Table Repair Failed! Catalog " + Quoted(Opened) + " Is Not Opened.\r\n\r\n" + reason,
                       mtError, {mbOK}, 0);
            return false;
        }
    }
    return true;
}

}  // namespace

void RemoveLeftOverWorkTables() {
    // Kept copies whose operation has no record: it ended, or was settled, before its copy was
    // dropped (a running operation writes its record before it keeps anything and drops its copy
    // before it clears the record).
    std::set<std::string> ids;
    for (const TOperationRecord& r : AllRecords(true)) ids.insert(UpperCase(r.Id));
    std::set<std::string> kept;
    for (const std::string& file : TableFiles(CatalogDataFolder, "Kept*")) {
        const std::string name = file.substr(0, file.find('.'));
        const std::string upper = UpperCase(name);
        if (upper.size() > 5 && upper.starts_with("KEPT") && (upper.back() == 'V' || upper.back() == 'E') &&
            ids.count(upper.substr(4, upper.size() - 5)) == 0)
            kept.insert(name);
    }
    for (const std::string& name : kept) {
        try {
            DropTable(CatalogDataFolder, name);
        } catch (const std::exception&) {
        }
    }
    // A table New that no run holds open: a run's scratch table left by a process that ended, or
    // what is left of one whose removal was cut short (its index without its data, say). Each file
    // is opened denying every sharing, which succeeds only when no handle anywhere has it open.
    const std::vector<std::string> files = TableFiles(ProgramFolder, "New");
    if (files.empty()) return;
    for (const std::string& file : files) {
        const platform::HANDLE alone =
            platform::CreateFile(ProgramFolder + file, platform::GENERIC_READ, 0, platform::OPEN_EXISTING,
                                 platform::FILE_ATTRIBUTE_NORMAL);
        if (alone == platform::INVALID_HANDLE_VALUE) {
            if (platform::GetLastError() == platform::ERROR_FILE_NOT_FOUND) continue;
            return;
        }
        platform::CloseHandle(alone);
    }
    try {
        DropTable(ProgramFolder, "New");
    } catch (const std::exception&) {
    }
}

bool CheckCatalogTables(TOpeningSettlement& Settlement) {
    const std::string& CatalogName = Settlement.CatalogName();
    try {
        RemoveLeftOverWorkTables();
    } catch (const std::exception&) {
        // What cannot be removed now is tried again at the next opening.
    }
    // Tables the engine will not open are checked as after an interrupted operation.
    std::vector<std::string> unopened;
    for (const char* suffix : kOperationSuffixes) {
        dbsql::TDbTable table;
        PointAt(table, CatalogDataFolder, CatalogName + suffix);
        try {
            if (!table.Exists()) continue;
            table.Open();
            table.Close();
        } catch (const std::exception& e) {
            // Another program using the table right now is no sign of damage; the check below waits
            // for it where it must.
            if (IsLockConflict(e) || IsHeldAlone(e)) continue;
            unopened.push_back(
                "The Table " + CatalogName + suffix + " Could Not Be Opened: " +
                (HasOwnWords(e, CatalogDataFolder) ? ReasonText(e, CatalogDataFolder) : EngineSaid(e)));
        }
    }
    // The catalogs to check: the one opened (when an operation left it incomplete or a table will not
    // open), and every other catalog an incomplete operation changed.
    std::vector<std::string> catalogs;
    const auto add = [&](const std::string& Name) {
        for (const std::string& c : catalogs)
            if (SameText(c, Name)) return;
        catalogs.push_back(Name);
    };
    if (!unopened.empty()) add(CatalogName);
    // Not closed properly: the catalogs that hold the incomplete volumes (a move's may be the other
    // one), and the one opened when a table of its own will not open.
    std::vector<std::string> notClosed;
    const auto addNotClosed = [&](const std::string& Name) {
        for (const std::string& c : notClosed)
            if (SameText(c, Name)) return;
        notClosed.push_back(Name);
    };
    if (!unopened.empty()) addNotClosed(CatalogName);
    std::string told;
    for (const TOperationRecord& r : Settlement.Records) {
        if (r.Operation == kOpConvert || !Settleable(r)) continue;
        addNotClosed(IncompleteCatalog(r));
        told += "\r\n\r\n" + InterruptedOperationText(r);
        for (const std::string& c : CatalogsChangedBy(r))
            if (SameText(c, CatalogName)) add(c);
        for (const std::string& c : CatalogsChangedBy(r))
            if (!SameText(c, CatalogName) && TableExists(CatalogDataFolder, c + "_SUM")) add(c);
    }
    const auto checked = [&] {
        for (const TOperationRecord& r : Settlement.Records) CheckedHere().insert(r.Id);
        return true;
    };
    if (catalogs.empty()) return checked();
    std::string names;
    for (size_t i = 0; i < notClosed.size(); ++i) names += (i == 0 ? "" : ", ") + Quoted(notClosed[i]);
    if (notClosed.empty()) names = Quoted(CatalogName);
    std::string why = (notClosed.size() > 1 ? "Catalogs " + names + " Were" : "Catalog " + names + " Was") +
                      " Not Closed Properly." + told;
    for (const std::string& text : unopened) why += "\r\n\r\n" + text;
    std::string others;
    int otherCount = 0;
    for (const std::string& c : catalogs)
        if (!SameText(c, CatalogName)) others += (otherCount++ == 0 ? "" : ", ") + Quoted(c);
    const std::string otherCatalogs = (otherCount > 1 ? "Catalogs " : "Catalog ") + others;
    const bool own = SameText(catalogs.front(), CatalogName);
    if (otherCount == 0)
        why += "\r\n\r\nIts Tables Are Checked Now (Diagnose/Repair).";
    else if (own)
        why += "\r\n\r\nIts Tables And Those Of " + otherCatalogs + " Are Checked Now (Diagnose/Repair).";
    else
        why += "\r\n\r\nThe Tables Of " + otherCatalogs + " Are Checked Now (Diagnose/Repair).";
    MessageDlg(why, mtWarning, {mbOK}, 0);
    for (const std::string& c : catalogs) {
        if (!CheckAndRepair(CatalogName, c, Settlement)) return false;
        // Another program has the tables: the records stay for an opening that can have them.
        if (!Settlement.TablesHeldElsewhere.empty()) return true;
    }
    return checked();
}

namespace {

// Settles a record at an opening: a volume put back or removed shows its progress, and the
// activity log of the catalog that holds the volume says what was done.
void SettleAtOpening(const TOperationRecord& r) {
    const bool whole = !Settleable(r) || r.Operation == kOpConvert;
    if (!whole && ProgressForm) {
        ProgressForm->ShowForm((SettledForward(r) ? "Finishing" : "Undoing") +
                                   std::string(" The Interrupted Operation On Volume ") +
                                   Quoted(r.VolumeLabel),
                               false);
        SettleProgressShown = true;
    }
    try {
        SettleOperation(r, true);
    } catch (...) {
        SettleProgressShown = false;
        if (!whole && ProgressForm) ProgressForm->HideForm();
        throw;
    }
    SettleProgressShown = false;
    if (!whole && ProgressForm) ProgressForm->HideForm();
}

}  // namespace

bool SettleInterruptedOperations(TOpeningSettlement& Settlement) {
    const std::vector<TOperationRecord> records = Settlement.Records;
    for (const TOperationRecord& r : records) {
        if (r.Phase == kPhaseAside) {
            // Can no longer be undone: the user is told what it means, then the record goes.
            MessageDlg(InterruptedOperationText(r), mtWarning, {mbOK}, 0);
        } else if (r.Operation == kOpForget && r.Phase == kPhaseWrite) {
            // Files moved or erased off the disk are gone from it: their entries go without a
            // question, and the user is told which.
            if (const std::string told = RemovedEntriesText(r); !told.empty())
                MessageDlg(told, mtInformation, {mbOK}, 0);
        } else if (Settleable(r)) {
            const std::string question = SettledForward(r) ? "Finish It Now?" : "Undo It Now?";
            if (MessageDlg(InterruptedOperationText(r) + "\r\n\r\n" + question, mtConfirmation, {mbYes, mbNo},
                           0) != mrYes) {
                MessageDlg(LeftIncompleteText(r), mtInformation, {mbOK}, 0);
                continue;
            }
        }
        if (OperationPhaseHook) OperationPhaseHook(r.Operation, kSettleHookPhase);
        try {
            SettleAtOpening(r);
        } catch (const EKeptCopyMissing& e) {
            // Without its kept copy the record can no longer be settled: once the user knows what
            // that means, it goes (the volume stays as it stands).
            MessageDlg(NoLongerSettleableText(r, e.what()), mtWarning, {mbOK}, 0);
            try {
                TOperationRecord aside = r;
                aside.Phase = kPhaseAside;
                SettleOperation(aside);
            } catch (const std::exception&) {
            }
        } catch (const std::exception& e) {
            platform::MessageBeep(kOperationErrorBeep);
            MessageDlg(FailureText(e, CatalogDataFolder) + "\r\n\r\nVolume " + Quoted(r.VolumeLabel) +
                           " Of Catalog " + Quoted(IncompleteCatalog(r)) +
                           " Is Still Incomplete, So Catalog " + Quoted(Settlement.CatalogName()) +
                           " Is Not Opened.  Korvane Offers To " + (SettledForward(r) ? "Finish" : "Undo") +
                           " It Again When The Catalog Is Next Opened.",
                       mtError, {mbOK}, 0);
            return false;
        }
        Settlement.Release(r.Id);
    }
    // Files a guarded delete or replace cut short left under private names.
    if (const std::string left = SettleLeftFilesText(); !left.empty()) MessageDlg(left, mtWarning, {mbOK}, 0);
    return true;
}

// ---- Removing volumes and entries ----

void RemoveVolumeEntries(const std::string& CatalogName, const std::string& VolumeLabel, bool Progress) {
    // A catalog without its table has nothing of the volume to remove.
    if (!TableExists(CatalogDataFolder, CatalogName + "_CAT")) return;
    dbsql::TDbTable cat;
    PointAt(cat, CatalogDataFolder, CatalogName + "_CAT");
    cat.SetIndexName("ByVolumeLabel");
    cat.Open();
    cat.SetRange({Variant(VolumeLabel)}, {Variant(VolumeLabel)});
    const int64_t total = Progress ? int64_t(cat.RecordCount()) : 0;
    int64_t done = 0;
    for (cat.First(); !cat.Eof();) {
        cat.Delete();
        ShowSettleProgress(++done, total, 0, 50);
    }
    cat.Close();
}

void RemoveVolume(const std::string& CatalogName, const std::string& VolumeLabel, bool Progress) {
    RemoveVolumeEntries(CatalogName, VolumeLabel, Progress);
    if (!TableExists(CatalogDataFolder, CatalogName + "_SUM")) return;
    dbsql::TDbTable sum;
    PointAt(sum, CatalogDataFolder, CatalogName + "_SUM");
    sum.Open();
    if (sum.FindKey({Variant(VolumeLabel)})) sum.Delete();
    sum.Close();
}

int ForgetEntries(const std::string& CatalogName, const std::string& VolumeLabel,
                  const std::function<bool(dbsql::TDbTable& Entry)>& Chosen) {
    TCatalogOperation operation(kOpForget, CatalogName, VolumeLabel);
    int count = 0;
    try {
        count = operation.KeepEntries(Chosen);
        if (count > 0) {
            operation.SetPhase(kPhaseWrite);
            RemoveKeptEntries(operation.Record().Id, CatalogName, VolumeLabel);
        }
        operation.Finish();
    } catch (const std::exception&) {
        // Finished from the list when the removal had begun (nothing removed yet: the record goes);
        // what cannot be settled now is left to the next opening.
        const bool removing = operation.Record().Phase == kPhaseWrite;
        if (operation.Settle() && removing) return count;
        throw;
    }
    return count;
}

std::vector<std::string> VolumesOfDisk(const std::string& CatalogName, const std::string& Label,
                                       uint32_t Serial) {
    std::vector<std::string> volumes;
    if (Serial == 0) return volumes;
    dbsql::TDbTable sum;
    PointAt(sum, CatalogDataFolder, CatalogName + "_SUM");
    sum.Open();
    for (sum.First(); !sum.Eof(); sum.Next()) {
        const std::string actual = Trim(sum.FieldByName("ActualVolumeLabel")->AsString());
        const uint32_t known = static_cast<uint32_t>(sum.FieldByName("SerialNumber")->AsInteger());
        if (known == Serial && AnsiUpperCase(actual) == AnsiUpperCase(Trim(Label)))
            volumes.push_back(sum.FieldByName("CatalogVolumeLabel")->AsString());
    }
    sum.Close();
    return volumes;
}

void DropCatalogTables(const std::string& CatalogName) {
    for (const char* suffix : kOperationSuffixes) DropTable(CatalogDataFolder, CatalogName + suffix);
}

void SettleInterruptedConversions() {
    for (const TOperationRecord& found : InterruptedOperations(std::string())) {
        if (found.Operation != kOpConvert) continue;
        TRunLocks claim;
        TOperationRecord r;
        if (!claim.Open() || !claim.TryLock(OperationKey(found.Id)) || !claim.TryLock(SettlingRecordKey(found.Id)) ||
            !ReadRecordNow(found.Id, r))
            continue;
        SettleOperation(r);
    }
}

std::vector<std::string> OrphanVolumeLabels(const std::string& CatalogName) {
    std::vector<std::string> labels;
    dbsql::TDbTable cat, sum;
    PointAt(cat, CatalogDataFolder, CatalogName + "_CAT");
    PointAt(sum, CatalogDataFolder, CatalogName + "_SUM");
    cat.SetIndexName("ByVolumeLabel");
    cat.Open();
    sum.Open();
    // One look per label: from a label's first entry to its last, then on to the next label.
    for (cat.First(); !cat.Eof();) {
        const std::string label = cat.FieldByName("VolumeLabel")->AsString();
        if (!sum.FindKey({Variant(label)})) labels.push_back(label);
        cat.SetRange({Variant(label)}, {Variant(label)});
        cat.Last();
        cat.CancelRange();
        cat.Next();
    }
    cat.Close();
    sum.Close();
    return labels;
}

// ---- Read-only ----

bool CanChangeCatalog(const std::string& CatalogName) {
    TRunLocks probe;
    if (!probe.Open()) return false;
    probe.Release();
    // The catalog's own files, where they exist: opened for writing (nothing is written), as a
    // table of the catalog would be.
    for (const char* suffix : kOperationSuffixes)
        for (const std::string& file : TableFiles(CatalogDataFolder, CatalogName + suffix)) {
            const platform::HANDLE h = platform::CreateFile(
                CatalogDataFolder + file, platform::GENERIC_READ | platform::GENERIC_WRITE,
                platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE,
                platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
            if (h == platform::INVALID_HANDLE_VALUE) {
                if (WriteRefused(platform::GetLastError())) return false;
                continue;
            }
            platform::CloseHandle(h);
        }
    return true;
}

std::string ReadOnlyText() {
    return "Korvane May Not Write To The Folder Of Its Catalogs (" + ProgramFolder +
           (SameText(ProgramFolder, CatalogDataFolder) || CatalogDataFolder.empty()
                ? std::string()
                : " Or " + CatalogDataFolder) +
           "): It Is Read-Only, Or You Have No Right To Change Its Files.\r\n\r\nThe Catalog Is Open "
           "Read-Only: You May Browse It, Search It And Make Reports, But Not Change It.";
}

bool RefusedReadOnly() {
    if (!CatalogReadOnly || CurrentCatalogName.empty()) return false;
    platform::MessageBeep(kOperationErrorBeep);
    MessageDlg(ReadOnlyText(), mtError, {mbOK}, 0);
    return true;
}

namespace {

// Whether a file may be made in the folder (a name of its own, gone again at once).
bool FolderWritable(const std::string& Folder) {
    if (Folder.empty()) return false;
    const std::string probe = Folder + "~KV" + IntToStr(int64_t(platform::GetCurrentProcessId())) + ".TMP";
    const platform::HANDLE h =
        platform::CreateFile(probe, platform::GENERIC_READ | platform::GENERIC_WRITE, 0, platform::CREATE_NEW,
                             platform::FILE_ATTRIBUTE_NORMAL | platform::FILE_FLAG_DELETE_ON_CLOSE);
    if (h == platform::INVALID_HANDLE_VALUE) return false;
    platform::CloseHandle(h);
    return true;
}

}  // namespace

void PointAtTemporaryTable(dbsql::TDbTable& Table, const std::string& Name) {
    PointAt(Table, CatalogDataFolder, Name);
    Table.SetInMemoryTable(TemporaryTablesInMemory());
}

bool TemporaryTablesInMemory() {
    return CatalogReadOnly;
}

void UseWritableWorkFolder() {
    const std::string now = dbsql::DefaultSession().PrivateDir();
    if (!now.empty() && FolderWritable(now)) return;
    for (const std::string& folder : {platform::SessionWorkFolder(), platform::GetTempPath()})
        if (FolderWritable(folder)) {
            dbsql::DefaultSession().SetPrivateDir(folder);
            return;
        }
}

// ---- Failures ----

bool IsDiskFull(const std::exception& Error) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    if (engine == nullptr) return false;
    constexpr int32_t kHandleDiskFull = 39;
    return engine->OSErrorCode == int32_t(platform::ERROR_DISK_FULL) ||
           engine->OSErrorCode == kHandleDiskFull;
}

std::string DiskFullText(const std::string& Folder) {
    return "The disk holding the catalog is full (" + Folder + ").";
}

bool IsLockConflict(const std::exception& Error) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    if (engine == nullptr) return false;
    switch (engine->ErrorCode) {
        case dbengine::DBE_LOCKED:
        case dbengine::DBE_LOCKTIMEOUT:
        case dbengine::DBE_RECLOCKFAILED:
            return true;
        default:
            return engine->OSErrorCode == int32_t(platform::ERROR_SHARING_VIOLATION) ||
                   engine->OSErrorCode == int32_t(platform::ERROR_LOCK_VIOLATION);
    }
}

void RetryWhileLocked(const std::function<void()>& Action) {
    // On top of the engine's own short wait: an operation of another process may hold a table for
    // some seconds (a volume's entries removed in one statement).
    constexpr int kTries = 200;  // about 20 seconds
    for (int attempt = 1;; ++attempt) {
        try {
            Action();
            return;
        } catch (const std::exception& e) {
            if (!IsLockConflict(e) || attempt >= kTries) throw;
        }
        framework::Sleep(kWaitStepMs);
    }
}

bool IsLockUnsupported(const std::exception& Error) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    return engine != nullptr && engine->ErrorCode == dbengine::DBE_OSUNKNOWN &&
           dbengine::OSLockCannotWork(uint32_t(engine->OSErrorCode));
}

std::string LockUnsupportedText(const std::string& Folder) {
    return "The File System Of The Folder " + Folder +
           " Cannot Lock Files.  Korvane Locks Its Tables While It Uses Them, So That Two Programs Never "
           "Change Them At Once: Keep Korvane's Tables And Catalogs On A Disk Whose File System Can Lock "
           "Files.";
}

std::string FailureReason(const std::exception& Error, const std::string& Folder) {
    if (IsDiskFull(Error) || IsLockConflict(Error) || IsLockUnsupported(Error) ||
        dynamic_cast<const EOperationRefused*>(&Error) != nullptr)
        return FailureText(Error, Folder);
    return {};
}

std::string FailureText(const std::exception& Error, const std::string& Folder) {
    if (IsDiskFull(Error)) return DiskFullText(Folder);
    if (IsLockUnsupported(Error)) {
        // The folder of the file the engine could not lock, where it says.
        const std::string& file = static_cast<const dbengine::EDbEngineError&>(Error).ErrorTable;
        const size_t end = file.find_last_of("\\/");
        return LockUnsupportedText(end == std::string::npos ? Folder : file.substr(0, end + 1));
    }
    if (IsLockConflict(Error)) {
        const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
        const std::string table = engine->ErrorTable.empty() ? std::string() : " " + engine->ErrorTable;
        return "The Table" + table +
               " Stayed Locked By Another Korvane That Is Changing The Catalog Right Now.  Try Again Once It "
               "Has Finished.";
    }
    return std::string(Error.what());
}

std::string ReasonText(const std::exception& Error, const std::string& Folder) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    if (engine == nullptr || !FailureReason(Error, Folder).empty()) return FailureText(Error, Folder);
    // The table as its file is named, in the folder the engine names or else the one given.
    const std::string& named = engine->ErrorTable;
    const size_t cut = named.find_last_of("\\/");
    const std::string table = cut == std::string::npos ? named : named.substr(cut + 1);
    const std::string folder = cut == std::string::npos ? Folder : named.substr(0, cut + 1);
    const std::string theTable = table.empty() ? std::string("A Table") : "The Table " + table;
    const uint32_t os = uint32_t(engine->OSErrorCode);
    const std::string system = os == platform::ERROR_SUCCESS ? std::string() : platform::SystemErrorText(os);
    switch (engine->ErrorCode) {
        case dbengine::DBE_OSEACCES:
            if (os == platform::ERROR_ACCESS_DENIED || os == platform::ERROR_WRITE_PROTECT)
                return "Korvane May Not Change " + theTable + " In " + folder + ": " + system + ".";
            // Refused while another handle has the table to itself (IsHeldAlone).
            return "Another Program Has " + theTable + " Open Right Now (" + folder +
                   ").  Try Again Once It Has Closed The Catalog.";
        case dbengine::DBE_OSENOENT:
            return theTable + " Is Not In " + folder + ".";
        case dbengine::DBE_WRITEERR:
            return "Writing " + theTable + " In " + folder + " Failed: " +
                   (system.empty() ? std::string("the disk did not take what was written") : system) + ".";
        case dbengine::DBE_READERR:
            return "Reading " + theTable + " In " + folder + " Failed: " +
                   (system.empty() ? std::string("the disk did not give back what the table holds")
                                   : system) +
                   ".";
        default:
            break;
    }
    if (engine->ErrorCode == dbengine::DBE_KEYVIOL)
        return theTable + " In " + folder + " Already Holds A Record With The Same Key.";
    // The system's last error may be an older one's here: only the engine's sentence is said.
    return theTable + " In " + folder + " Could Not Be Used: " + EngineSaid(Error) + ".";
}

}  // namespace catalog
