// The operation records: the program table CatalogOperations, made under its marker file
// CatalogOperations.MAK, and its records read and written; what a record tells (the volumes and
// catalogs it concerns, whether settling it finishes or undoes it) and what an interrupted one means
// for the user.
#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/Globals.h"
#include "catalog/OperationsInternal.h"
#include "catalog/ProgramTables.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace catalog {

using namespace framework;

// ---- The records ----

namespace {

constexpr const char* kOperationsTable = "CatalogOperations";
constexpr const char* kMakingFile = "CatalogOperations.MAK";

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

}  // namespace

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

bool Concerns(const TOperationRecord& r, const std::string& CatalogName) {
    return SameText(r.CatalogName, CatalogName) || r.Operation == kOpConvert ||
           (r.Operation == kOpMove && SameText(r.OtherCatalog, CatalogName));
}

std::string Quoted(const std::string& Text) {
    return "\"" + Text + "\"";
}

void PointAt(dbsql::TDbTable& Table, const std::string& Folder, const std::string& Name) {
    Table.Close();
    Table.SetDatabaseName(Folder);
    Table.SetTableName(Name);
}

namespace {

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

}  // namespace

// Every record, running or not.
std::vector<TOperationRecord> AllRecords(bool Strict) {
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

bool OperationsTableLost(std::string& File) {
    if (platform::GetFileAttributes(ProgramFolder + kOperationsTable + ".DAT") !=
        platform::INVALID_FILE_ATTRIBUTES)
        return false;
    // The lock file and the marker of the table's making are no files of the table.
    for (const std::string& file : TableFiles(ProgramFolder, kOperationsTable)) {
        const std::string upper = UpperCase(file);
        if (upper == UpperCase(kRunningFile) || upper == UpperCase(kMakingFile)) continue;
        File = ProgramFolder + kOperationsTable + ".DAT";
        return true;
    }
    return false;
}

std::vector<TOperationRecord> LostRecords(const std::string& CatalogName) {
    std::vector<TOperationRecord> lost;
    if (CatalogDataFolder.empty()) return lost;
    std::set<std::string> ids;
    for (const std::string& file : TableFiles(CatalogDataFolder, "Kept*")) {
        const std::string upper = UpperCase(file);
        if (upper.size() > 9 && upper.starts_with("KEPT") && upper.ends_with("V.OPR"))
            ids.insert(file.substr(4, file.size() - 9));
    }
    if (ids.empty()) return lost;
    std::set<std::string> recorded;
    for (const TOperationRecord& r : AllRecords()) recorded.insert(UpperCase(r.Id));
    for (const std::string& id : ids) {
        TOperationRecord r;
        // A copy that a running operation keeps (its record lost or not written yet) is its own.
        if (recorded.count(UpperCase(id)) != 0 || TRunLocks::Held(OperationKey(id)) || !ReadKeptIdentity(id, r) ||
            (!KeepsNoCopy(r) && !TableExists(CatalogDataFolder, KeptVolumeTable(id))) || !Concerns(r, CatalogName))
            continue;
        lost.push_back(std::move(r));
    }
    return lost;
}

std::string RestoreLostRecords(const std::string& CatalogName) {
    std::string file;
    const bool tableLost = OperationsTableLost(file);
    std::vector<TOperationRecord> lost = LostRecords(CatalogName);
    if (!tableLost && lost.empty()) return {};
    if (tableLost) {
        // Nothing of it can be read: what is left of it goes, and the table is made anew.
        for (const std::string& left : TableFiles(ProgramFolder, kOperationsTable)) {
            const std::string upper = UpperCase(left);
            if (upper == UpperCase(kRunningFile) || upper == UpperCase(kMakingFile)) continue;
            if (!platform::DeleteFile(ProgramFolder + left))
                throw EDatabaseError("Cannot delete " + ProgramFolder + left + ": " +
                                     platform::SystemErrorText(platform::GetLastError()));
        }
    }
    // Another process may have made one again meanwhile.
    for (const TOperationRecord& r : lost)
        if (TOperationRecord now; !ReadRecordNow(r.Id, now)) WriteRecord(r, true);
    std::string text = tableLost ? "Korvane's Table Of Operations Cannot Be Read Whole: The File " + file +
                                       " Is Missing.  It Is Made Anew."
                                 : "Korvane's Table Of Operations " + ProgramFolder + kOperationsTable +
                                       ".DAT Has Lost The Records Of Interrupted Operations.";
    std::string volumes;
    for (const TOperationRecord& r : lost)
        if (IsIncomplete(r))
            volumes +=
                "\r\n    Volume " + Quoted(r.VolumeLabel) + " Of Catalog " + Quoted(IncompleteCatalog(r));
    if (!volumes.empty())
        text +=
            "\r\n\r\nWhat Was Kept To Settle The Interrupted Operations On These Volumes Remains, And "
            "Their Records Are Made Again From It:" +
            volumes + "\r\n\r\nNothing Kept Is Removed Before You Have Answered.";
    return text;
}

// The records' own table, left damaged by a process killed while it wrote a record (its index
// behind its data, say), is repaired before the records are read to be settled; a table another
// process holds open meanwhile is left for the next opening.
void RepairOperationsTableIfDamaged() {
    RepairProgramTableIfDamaged(OperationsSchema(), false);
}

void RepairProgramTableIfDamaged(const TTableSchema& Schema, bool OnlyWithoutIndexFile) {
    dbsql::TDbTable table;
    PointAt(table, ProgramFolder, Schema.TableName);
    try {
        if (!table.Exists()) return;
        const bool indexGone = platform::GetFileAttributes(ProgramFolder + Schema.TableName + ".IDX") ==
                               platform::INVALID_FILE_ATTRIBUTES;
        if ((OnlyWithoutIndexFile && !indexGone) || table.VerifyTable()) return;
        table.RepairTable(true);
        if (!indexGone) return;
        // Made anew, the index file knows only the records' order: the table's indexes are made
        // again from its schema.
        table.RestructureFieldDefs.Clear();
        table.RestructureFieldDefs.Update();
        table.RestructureIndexDefs.Clear();
        for (const TIndexSchema& index : Schema.Indexes)
            table.RestructureIndexDefs.Add(index.Name, index.Fields, index.Options, table.KeyCompression());
        table.AlterTable(0, 0, table.GetUserMajorVersion(), table.GetUserMinorVersion(), false, "", "", 512,
                         -1, true);
    } catch (const std::exception&) {
    }
}

namespace {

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

}  // namespace

void WriteRecord(const TOperationRecord& Record, bool Insert) {
    // What the kept copy knows changes first: a record lost after this is made again from it at a
    // phase it may be settled from. An operation that keeps no copy keeps that much all the same.
    if (KeepsNoCopy(Record) || TableExists(CatalogDataFolder, KeptVolumeTable(Record.Id)))
        WriteKeptIdentity(Record);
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
    // Never the number of a kept copy whose record was lost: a new copy under it would replace it.
    do id = pid + "_" + IntToStr(int64_t(++counter));
    while (table.FindKey({Variant(id)}) || !TableFiles(CatalogDataFolder, KeptVolumeTable(id)).empty() ||
           !TableFiles(CatalogDataFolder, KeptEntriesTable(id)).empty());
    table.Close();
    return id;
}

// Whether settling the record finishes the operation (else it is undone).
bool SettledForward(const TOperationRecord& Record) {
    return ((Record.Operation == kOpUncatalog || Record.Operation == kOpForget) &&
            Record.Phase == kPhaseWrite) ||
           Record.Phase == kPhaseSource || Record.Phase == kPhaseRename;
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

}  // namespace catalog
