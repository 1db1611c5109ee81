#include "catalog/CatalogOperations.h"

#include <algorithm>
#include <set>
#include <utility>

#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "controls/kit/CoolGauge.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/ui/Forms.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace catalog {

using namespace framework;

std::function<void(const std::string& Operation, const std::string& Phase)> OperationPhaseHook;

namespace {

constexpr uint32_t kOperationErrorBeep = 16;
constexpr const char* kOperationsTable = "CatalogOperations";
constexpr const char* kOperationSuffixes[] = {"_SUM", "_CAT", "_LOG"};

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

// The operations this process runs now, by Id: their records are not interrupted ones.
std::set<std::string>& RunningHere() {
    static std::set<std::string> running;
    return running;
}

// Whether an operation still runs is told by locks that its process holds on bytes of a file in the
// program folder, one for the operation and one for each volume it changes: the kernel lets them go
// when the process ends, however it ends, so a process number used again cannot pass for it. The
// byte of a key is a hash of it, far below the file's own sharing area.
constexpr const char* kRunningFile = "CatalogOperations.RUN";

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

std::string VolumeKey(const std::string& Catalog, const std::string& Label) {
    return "volume " + UpperCase(Catalog) + "\x01" + UpperCase(Trim(Label));
}

platform::HANDLE OpenRunningFile(uint32_t Disposition) {
    return platform::CreateFile(
        ProgramFolder + kRunningFile, platform::GENERIC_READ | platform::GENERIC_WRITE,
        platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE, Disposition,
        platform::FILE_ATTRIBUTE_NORMAL);
}

// Whether some process (this one included) holds the lock of Key.
bool LockHeld(const std::string& Key) {
    const platform::HANDLE file = OpenRunningFile(platform::OPEN_EXISTING);
    if (file == platform::INVALID_HANDLE_VALUE) return false;
    const uint64_t at = LockPosition(Key);
    const bool free = platform::LockFile(file, at, 1);
    if (free) platform::UnlockFile(file, at, 1);
    platform::CloseHandle(file);
    return !free;
}

// The volumes an operation changes or reads: its own, and for a copy or move the source's.
std::vector<std::pair<std::string, std::string>> VolumesOf(const TOperationRecord& Record) {
    if (Record.Operation == kOpConvert) return {};
    std::vector<std::pair<std::string, std::string>> volumes{{Record.CatalogName, Record.VolumeLabel}};
    if (Record.Operation == kOpCopy || Record.Operation == kOpMove)
        volumes.emplace_back(Record.OtherCatalog, Record.VolumeLabel);
    return volumes;
}

bool SharesAVolume(const TOperationRecord& A, const TOperationRecord& B) {
    for (const auto& [catalogA, labelA] : VolumesOf(A))
        for (const auto& [catalogB, labelB] : VolumesOf(B))
            if (SameText(catalogA, catalogB) && SameText(Trim(labelA), Trim(labelB))) return true;
    return false;
}

std::string Quoted(const std::string& Text) {
    return "\"" + Text + "\"";
}

std::string BusyText(const std::string& Catalog, const std::string& Label) {
    return "Volume " + Quoted(Label) + " Of Catalog " + Quoted(Catalog) +
           " Is Being Catalogued Or Changed By Another Korvane Right Now.  Try Again Once It Has Finished.";
}

void PointAt(dbsql::TDbTable& Table, const std::string& Folder, const std::string& Name) {
    Table.Close();
    Table.SetDatabaseName(Folder);
    Table.SetTableName(Name);
}

// Opens the operations table, making it when it is not there yet.
void OpenOperations(dbsql::TDbTable& Table) {
    PointAt(Table, ProgramFolder, kOperationsTable);
    if (!Table.Exists()) {
        try {
            DefineTable(Table, OperationsSchema());
            Table.CreateTable();
        } catch (const std::exception&) {
            // Another process may have made it meanwhile; opening tells.
            if (!Table.Exists()) throw;
        }
    }
    Table.Open();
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

void WriteRecord(const TOperationRecord& Record, bool Insert) {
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

void ClearRecord(const std::string& Id) {
    dbsql::TDbTable table;
    OpenOperations(table);
    if (table.FindKey({Variant(Id)})) table.Delete();
    table.Close();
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
    PointAt(keptVolume, CatalogDataFolder, KeptVolumeTable(Id));
    DefineTable(keptVolume, KeptSchema(SummaryTableSchema(), KeptVolumeTable(Id)));
    keptVolume.CreateTable();
    PointAt(keptEntries, CatalogDataFolder, KeptEntriesTable(Id));
    DefineTable(keptEntries, KeptSchema(CatalogTableSchema(16, 16, 16), KeptEntriesTable(Id)));
    keptEntries.CreateTable();
    keptVolume.Open();
    if (hasRecord) {
        keptVolume.Append();
        CopyRecordFields(sum, keptVolume, true);
        keptVolume.Post();
    }
    keptVolume.Close();
    keptEntries.SetExclusive(true);
    keptEntries.Open();
    AppendAll(cat, keptEntries, true);
    // Closing writes the copy out before the volume changes.
    keptEntries.Close();
}

// Puts back the volume kept by the operation: what stands now goes first. Without its kept copy the
// volume is left as it stands: an undo never removes what it cannot put back.
void PutVolumeBack(const std::string& Id, const std::string& Catalog, const std::string& Label) {
    dbsql::TDbTable keptVolume, keptEntries;
    PointAt(keptVolume, CatalogDataFolder, KeptVolumeTable(Id));
    PointAt(keptEntries, CatalogDataFolder, KeptEntriesTable(Id));
    if (!keptVolume.Exists() || !keptEntries.Exists())
        throw EDatabaseError("The Copy Of Volume \"" + Label +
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

bool Incomplete(const TOperationRecord& Record) {
    return Record.Phase == kPhaseWrite || Record.Phase == kPhaseSource || Record.Phase == kPhaseRename;
}

// Whether settling the record finishes the operation (else it is undone).
bool SettledForward(const TOperationRecord& Record) {
    return (Record.Operation == kOpUncatalog && Record.Phase == kPhaseWrite) ||
           Record.Phase == kPhaseSource || Record.Phase == kPhaseRename;
}

}  // namespace

TCatalogOperation::TCatalogOperation(std::string Operation, std::string CatalogName, std::string VolumeLabel,
                                     std::string OtherCatalog) {
    FRecord.Operation = std::move(Operation);
    FRecord.CatalogName = std::move(CatalogName);
    FRecord.VolumeLabel = std::move(VolumeLabel);
    FRecord.OtherCatalog = std::move(OtherCatalog);
    FRecord.Phase = kPhaseStart;
    FRecord.ProcessId = platform::GetCurrentProcessId();
    FRecord.Id = NewOperationId();
    RunningHere().insert(FRecord.Id);
    try {
        TakeLocks();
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
    FLockFile = OpenRunningFile(platform::OPEN_ALWAYS);
    if (FLockFile == platform::INVALID_HANDLE_VALUE)
        throw EDatabaseError("Cannot open " + ProgramFolder + kRunningFile + ": " +
                             platform::SystemErrorText(platform::GetLastError()));
    // One operation per volume at a time: a volume another process holds is refused before anything
    // is written.
    for (const auto& [catalogName, label] : VolumesOf(FRecord))
        if (!platform::LockFile(FLockFile, LockPosition(VolumeKey(catalogName, label)), 1))
            throw EDatabaseError(BusyText(catalogName, label));
    if (!platform::LockFile(FLockFile, LockPosition(OperationKey(FRecord.Id)), 1))
        throw EDatabaseError("Cannot lock " + ProgramFolder + kRunningFile + ": " +
                             platform::SystemErrorText(platform::GetLastError()));
}

void TCatalogOperation::ReleaseLocks() noexcept {
    RunningHere().erase(FRecord.Id);
    // Closing the file lets every lock of the operation go.
    if (FLockFile != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(FLockFile);
    FLockFile = platform::INVALID_HANDLE_VALUE;
}

void TCatalogOperation::SettleEarlierOperations() {
    std::vector<TOperationRecord> earlier;
    for (TOperationRecord& r : StaleOperations())
        if (SharesAVolume(r, FRecord)) earlier.push_back(std::move(r));
    for (const TOperationRecord& r : earlier) {
        // An operation left incomplete is settled now or, with the user's word, set aside: this one
        // starts from the volume as it stands, and a later undo would throw its work away.
        if (Incomplete(r)) {
            const std::string question = SettledForward(r) ? "Finish It Now?" : "Undo It Now?";
            if (MessageDlg(
                    InterruptedOperationText(r) + "\r\n\r\n" + question +
                        "\r\n\r\n(No: It Is Set Aside And Korvane Goes On From The Volume As It Stands.)",
                    mtConfirmation, {mbYes, mbNo}, 0) != mrYes) {
                SetAside(r);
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

void TCatalogOperation::Finish() {
    if (FFinished) return;
    SetPhase(kPhaseDone);
    DropKept(FRecord.Id);
    ClearRecord(FRecord.Id);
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

std::vector<TOperationRecord> StaleOperations() {
    std::vector<TOperationRecord> found;
    dbsql::TDbTable table;
    PointAt(table, ProgramFolder, kOperationsTable);
    if (!table.Exists()) return found;
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
        TOperationRecord r = ReadRecord(table);
        // Running while its process holds its lock; the process number alone tells nothing.
        if (RunningHere().count(r.Id) > 0 || LockHeld(OperationKey(r.Id))) continue;
        found.push_back(std::move(r));
    }
    table.Close();
    return found;
}

std::vector<TOperationRecord> InterruptedOperations(const std::string& CatalogName) {
    std::vector<TOperationRecord> found;
    for (TOperationRecord& r : StaleOperations()) {
        const bool concerns = SameText(r.CatalogName, CatalogName) || r.Operation == kOpConvert ||
                              (r.Operation == kOpMove && SameText(r.OtherCatalog, CatalogName));
        if (concerns) found.push_back(std::move(r));
    }
    return found;
}

void SetAside(const TOperationRecord& Record) {
    DropKept(Record.Id);
    ClearRecord(Record.Id);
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
    if (!Incomplete(r))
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

void SettleOperation(const TOperationRecord& r) {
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
        WriteRecord(whole, false);
    }
    DropKept(r.Id);
    ClearRecord(r.Id);
}

bool CheckInterruptedOperations(const std::string& CatalogName) {
    std::vector<TOperationRecord> records;
    if (!CheckCatalogTables(CatalogName, records)) return false;
    SettleInterruptedOperations(records);
    return true;
}

void RemoveLeftOverWorkTables() {
    // Kept copies whose operation has no record: it ended, or was settled or set aside, before its
    // copy was dropped (a running operation writes its record before it keeps anything and drops
    // its copy before it clears the record).
    std::set<std::string> ids;
    {
        dbsql::TDbTable table;
        PointAt(table, ProgramFolder, kOperationsTable);
        if (table.Exists()) {
            table.Open();
            for (table.First(); !table.Eof(); table.Next()) ids.insert(UpperCase(ReadRecord(table).Id));
            table.Close();
        }
    }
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
    // A table New that no run holds open: a run's scratch table left by a process that ended.
    if (platform::GetFileAttributes(ProgramFolder + "New.DAT") == platform::INVALID_FILE_ATTRIBUTES) return;
    // Opened denying every sharing only when no handle anywhere has it open.
    const platform::HANDLE alone =
        platform::CreateFile(ProgramFolder + "New.DAT", platform::GENERIC_READ, 0, platform::OPEN_EXISTING,
                             platform::FILE_ATTRIBUTE_NORMAL);
    if (alone == platform::INVALID_HANDLE_VALUE) return;
    platform::CloseHandle(alone);
    try {
        DropTable(ProgramFolder, "New");
    } catch (const std::exception&) {
    }
}

bool CheckCatalogTables(const std::string& CatalogName, std::vector<TOperationRecord>& records) {
    records.clear();
    try {
        RemoveLeftOverWorkTables();
    } catch (const std::exception&) {
        // What cannot be removed now is tried again at the next opening.
    }
    try {
        records = InterruptedOperations(CatalogName);
    } catch (const std::exception&) {
        // An operations table that cannot be read holds no usable record.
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
            unopened.push_back("The Table " + CatalogName + suffix + " Could Not Be Opened: " + e.what());
        }
    }
    bool ownTables = !unopened.empty();
    for (const TOperationRecord& r : records)
        ownTables = ownTables || (r.Operation != kOpConvert && Incomplete(r));
    if (records.empty() && unopened.empty()) return true;

    if (ownTables) {
        std::string why = "Catalog " + Quoted(CatalogName) + " Was Not Closed Properly.";
        for (const TOperationRecord& r : records)
            if (r.Operation != kOpConvert && Incomplete(r)) why += "\r\n\r\n" + InterruptedOperationText(r);
        for (const std::string& text : unopened) why += "\r\n\r\n" + text;
        why += "\r\n\r\nIts Tables Are Checked Now (Diagnose/Repair).";
        MessageDlg(why, mtWarning, {mbOK}, 0);
        for (const char* suffix : kOperationSuffixes) {
            dbsql::TDbTable table;
            PointAt(table, CatalogDataFolder, CatalogName + suffix);
            bool sound = true;
            try {
                if (!table.Exists()) continue;
                sound = table.VerifyTable();
            } catch (const std::exception&) {
                sound = false;
            }
            if (sound) continue;
            const std::string name = CatalogName + suffix;
            if (MessageDlg("The Table " + name + " Is Damaged.\r\n\r\nRepair It Now (Diagnose/Repair)?",
                           mtConfirmation, {mbYes, mbNo}, 0) != mrYes) {
                MessageDlg(
                    "Catalog " + Quoted(CatalogName) +
                        " Is Not Opened Until Its Tables Are Repaired (Diagnose/Repair Korvane's Tables).",
                    mtInformation, {mbOK}, 0);
                return false;
            }
            bool repaired = false;
            try {
                repaired = table.RepairTable(true) || table.VerifyTable();
            } catch (const std::exception&) {
                repaired = false;
            }
            if (!repaired) {
                platform::MessageBeep(kOperationErrorBeep);
                MessageDlg("Table Repair Failed! Catalog " + Quoted(CatalogName) + " Is Not Opened.", mtError,
                           {mbOK}, 0);
                return false;
            }
        }
    }
    return true;
}

namespace {

// Settles a record at an opening: a volume put back or removed shows its progress, and the
// catalog's activity log says what was done.
void SettleAtOpening(const TOperationRecord& r) {
    const bool whole = !Incomplete(r) || r.Operation == kOpConvert;
    if (!whole && ProgressForm) {
        ProgressForm->ShowForm((SettledForward(r) ? "Finishing" : "Undoing") +
                                   std::string(" The Interrupted Operation On Volume ") +
                                   Quoted(r.VolumeLabel),
                               false);
        SettleProgressShown = true;
    }
    try {
        SettleOperation(r);
    } catch (...) {
        SettleProgressShown = false;
        if (!whole && ProgressForm) ProgressForm->HideForm();
        throw;
    }
    SettleProgressShown = false;
    if (!whole && ProgressForm) ProgressForm->HideForm();
    if (whole) return;
    const std::string catalogName = r.Phase == kPhaseSource ? r.OtherCatalog : r.CatalogName;
    const std::string line = std::string(SettledForward(r) ? "FINISHED" : "UNDONE") +
                             ": Volume ID = " + Quoted(r.VolumeLabel) + " (Interrupted)";
    try {
        dbsql::TDbTable log;
        PointAt(log, CatalogDataFolder, catalogName + "_LOG");
        if (log.Exists()) AppendActivityLog(log, line);
    } catch (const std::exception&) {
        // The volume is settled; a log line that cannot be written is no reason to say otherwise.
    }
}

}  // namespace

void SettleInterruptedOperations(const std::vector<TOperationRecord>& records) {
    for (const TOperationRecord& r : records) {
        if (Incomplete(r)) {
            const std::string question = SettledForward(r) ? "Finish It Now?" : "Undo It Now?";
            if (MessageDlg(InterruptedOperationText(r) + "\r\n\r\n" + question, mtConfirmation, {mbYes, mbNo},
                           0) != mrYes)
                continue;
        }
        try {
            SettleAtOpening(r);
        } catch (const std::exception& e) {
            platform::MessageBeep(kOperationErrorBeep);
            MessageDlg(FailureText(e, CatalogDataFolder), mtError, {mbOK}, 0);
        }
    }
}

void RemoveVolumeEntries(const std::string& CatalogName, const std::string& VolumeLabel, bool Progress) {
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
    dbsql::TDbTable sum;
    PointAt(sum, CatalogDataFolder, CatalogName + "_SUM");
    sum.Open();
    if (sum.FindKey({Variant(VolumeLabel)})) sum.Delete();
    sum.Close();
}

void DropCatalogTables(const std::string& CatalogName) {
    for (const char* suffix : kOperationSuffixes) DropTable(CatalogDataFolder, CatalogName + suffix);
}

void SettleInterruptedConversions() {
    for (const TOperationRecord& r : InterruptedOperations(std::string()))
        if (r.Operation == kOpConvert) SettleOperation(r);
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

std::string FailureText(const std::exception& Error, const std::string& Folder) {
    return IsDiskFull(Error) ? DiskFullText(Folder) : std::string(Error.what());
}

}  // namespace catalog
