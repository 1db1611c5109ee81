// The running operation (TCatalogOperation: its record, the locks of its volumes and its kept copy
// through a run), removing volumes and entries, catalogs opened read-only, and what failures say.
// The run locks, the records, the kept copies and the settling are in units of their own, which
// share OperationsInternal.h with this one.
#include "catalog/CatalogOperations.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/CatalogHolds.h"
#include "catalog/Globals.h"
#include "catalog/OperationsInternal.h"
#include "catalog/RemovedEntries.h"
#include "dbengine/file/LockWaits.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSet.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"

namespace catalog {

using namespace framework;

std::function<void(const std::string& Operation, const std::string& Phase)> OperationPhaseHook;

// ---- The running operation ----

namespace {

bool WriteRefused(uint32_t Error) {
    return Error == platform::ERROR_ACCESS_DENIED || Error == platform::ERROR_WRITE_PROTECT;
}

bool SharesAVolume(const TOperationRecord& A, const TOperationRecord& B) {
    for (const auto& [catalogA, labelA] : VolumesOf(A))
        for (const auto& [catalogB, labelB] : VolumesOf(B))
            if (SameText(catalogA, catalogB) && SameText(Trim(labelA), Trim(labelB))) return true;
    return false;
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

}  // namespace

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
        // Records lost from the table of operations are made again from their kept copies first: an
        // operation on their volume then finds them (and settles them or is refused) as it finds any.
        for (const std::string& catalogName : {FRecord.CatalogName, FRecord.OtherCatalog})
            if (!catalogName.empty()) RestoreLostRecords(catalogName);
        FRecord.Id = NewOperationId();
        // The operation's own lock before its record exists: the record is never seen unheld.
        if (!FLocks->TryLock(OperationKey(FRecord.Id)))
            throw EDatabaseError("Cannot lock " + ProgramFolder + kRunningFile + ": " +
                                 platform::SystemErrorText(platform::GetLastError()));
        SettleEarlierOperations();
        WriteRecord(FRecord, true);
    } catch (...) {
        // What an operation that keeps no copy wrote of itself goes with the record it was for.
        if (KeepsNoCopy(FRecord) && !FRecord.Id.empty()) {
            TOperationRecord written;
            try {
                if (!ReadRecordNow(FRecord.Id, written)) DropKept(FRecord.Id);
            } catch (...) {
            }
        }
        ReleaseLocks();
        throw;
    }
    if (OperationPhaseHook) OperationPhaseHook(FRecord.Operation, FRecord.Phase);
}

TCatalogOperation::~TCatalogOperation() {
    ReleaseLocks();
}

void TCatalogOperation::TakeLocks() {
    FHold = std::make_unique<TCatalogHold>(FRecord.CatalogName);
    if (!FRecord.OtherCatalog.empty()) FOtherHold = std::make_unique<TCatalogHold>(FRecord.OtherCatalog);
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
        if (!claim.Open() || !claim.TryLock(OperationKey(found.Id)) ||
            !claim.TryLock(SettlingRecordKey(found.Id)))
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
        // A move whose target disk's cataloguing was cut short: where its files are is said before
        // the record goes, as an opening says it.
        if (AwaitsTargetCataloguing(r))
            if (const std::string told = UnlistedMovedFilesText({r}); !told.empty())
                MessageDlg(told, mtWarning, {mbOK}, 0);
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
    WriteKeptIdentity(FRecord);
}

int TCatalogOperation::KeepEntries(const std::function<bool(dbsql::TDbTable& Entry)>& Chosen) {
    KeepNoEntries();
    return AddKeptEntries(Chosen);
}

void TCatalogOperation::KeepNoEntries() {
    DropKept(FRecord.Id);
    dbsql::TDbTable keptVolume, keptEntries;
    MakeKeptTables(FRecord.Id, keptVolume, keptEntries);
    WriteKeptIdentity(FRecord);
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
    if (CatalogHeldElsewhere(CatalogName)) throw EOperationRefused(CatalogOpenElsewhereText(CatalogName));
    for (const char* suffix : kOperationSuffixes) DropTable(CatalogDataFolder, CatalogName + suffix);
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

std::string FoldersReadOnlyText() {
    return "Korvane May Not Write To The Folder Of Its Catalogs (" + ProgramFolder +
           (SameText(ProgramFolder, CatalogDataFolder) || CatalogDataFolder.empty()
                ? std::string()
                : " Or " + CatalogDataFolder) +
           "): It Is Read-Only, Or You Have No Right To Change Its Files.";
}

std::string ReadOnlyText() {
    return FoldersReadOnlyText() +
           "\r\n\r\nThe Catalog Is Open Read-Only: You May Browse It, Search It And Make Reports, But Not "
           "Change "
           "It.";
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

bool RefusedReadOnly() {
    if (!CatalogReadOnly || CurrentCatalogName.empty()) return false;
    platform::MessageBeep(kOperationErrorBeep);
    MessageDlg(ReadOnlyText(), mtError, {mbOK}, 0);
    return true;
}

bool RefusedReadOnlyFolders() {
    if (RefusedReadOnly()) return true;
    for (const std::string& folder : {ProgramFolder, CatalogDataFolder})
        if (!folder.empty() && !FolderWritable(folder)) {
            platform::MessageBeep(kOperationErrorBeep);
            MessageDlg(FoldersReadOnlyText(), mtError, {mbOK}, 0);
            return true;
        }
    return false;
}

void PointAtTemporaryTable(dbsql::TDbTable& Table, const std::string& Name) {
    PointAt(Table, CatalogDataFolder, Name);
    Table.SetInMemoryTable(TemporaryTablesInMemory());
}

bool LeftFileNotesWritable() {
    return !ProgramFolder.empty() && FolderWritable(platform::IncludeTrailingBackslash(ProgramFolder));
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
    return "The Disk Holding The Catalog Is Full (" + Folder + ").";
}

std::string ProgramFolderFullText(const std::string& Folder) {
    return "The Disk Holding Korvane's Program Folder Is Full (" + Folder + ").";
}

bool IsLockConflict(const std::exception& Error) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    if (engine == nullptr) return false;
    switch (engine->ErrorCode) {
        case dbengine::DBE_LOCKED:
        case dbengine::DBE_LOCKTIMEOUT:
        case dbengine::DBE_RECLOCKFAILED:
        case dbengine::DBE_LOCKRING:
        case dbengine::DBE_TABLEBEINGREAD:
        case dbengine::DBE_TABLEINTRANSACTION:
        case dbengine::DBE_TABLEBEINGCHANGED:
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
    // The tries are one step: a wait the user stops in one of them is not begun again in the next.
    dbengine::TShownLockWait step(std::string(), dbengine::TLockWaitCause::Lock);
    // (and the time between the tries a wait of its own, shown as the engine's are)
    std::optional<dbengine::TShownLockWait> shown;
    for (int attempt = 1;; ++attempt) {
        try {
            Action();
            return;
        } catch (const std::exception& e) {
            if (!IsLockConflict(e)) throw;
            if (!shown) {
                const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&e);
                shown.emplace(engine != nullptr ? engine->ErrorTable : std::string(),
                              dbengine::TLockWaitCause::Lock);
            }
            if (!shown->GoesOn(attempt < kTries)) throw;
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

namespace {

// The folder and the name of the table an engine error names: the folder it names, else Folder.
void NamedTable(const dbengine::EDbEngineError& Error, const std::string& Folder, std::string& TableFolder,
                std::string& Table) {
    const std::string& named = Error.ErrorTable;
    const size_t cut = named.find_last_of("\\/");
    Table = cut == std::string::npos ? named : named.substr(cut + 1);
    TableFolder = cut == std::string::npos ? Folder : named.substr(0, cut + 1);
}

// A file of the table that a process of another program holds locked (a backup or a copying
// program), and that process; 0 when the table's locks are all Korvane's.
uint32_t OtherProgramHolding(const std::string& TableFolder, const std::string& Table, std::string& File) {
    if (Table.empty()) return 0;
    const size_t dot = Table.find_last_of('.');
    const std::string stem = dot == std::string::npos ? Table : Table.substr(0, dot);
    for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL"}) {
        const std::string name = TableFolder + stem + extension;
        if (const uint32_t holder = platform::OtherProgramLockHolder(name); holder != 0) {
            File = name;
            return holder;
        }
    }
    return 0;
}

// A change refused because the table was opened for reading only: its files may not be written
// (their mode, the folder's, or a disk mounted read-only), so the engine opened them to read.
bool IsReadOnlyDataSet(const std::exception& Error) {
    return dynamic_cast<const EDatabaseError*>(&Error) != nullptr &&
           std::string_view(Error.what()).ends_with(dbmsg::SDataSetReadOnly);
}

bool IsJournalPending(const std::exception& Error) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    return engine != nullptr && engine->ErrorCode == dbengine::DBE_JOURNALPENDING;
}

std::string JournalPendingText(const std::string& TheTable, const std::string& TableFolder) {
    return TheTable + " In " + TableFolder +
           " Holds A Change That Was Cut Short When The Program Making It Stopped.  Korvane May Not Change "
           "The Catalog, So Nothing Of It Is Read Until The Change Is Put Right: That Happens The Next Time "
           "Korvane Opens The Catalog With The Right To Change It.";
}

// A lock another process kept past the engine's wait, in the program's words: who holds it, where
// that can be told, and why the wait ended.
std::string LockConflictText(const dbengine::EDbEngineError& Error, const std::string& Folder) {
    std::string tableFolder, table;
    NamedTable(Error, Folder, tableFolder, table);
    const std::string theTable = table.empty() ? std::string("The Table") : "The Table " + table;
    std::string file;
    if (const uint32_t holder = OtherProgramHolding(tableFolder, table, file); holder != 0)
        return "Another Program (Process " + std::to_string(holder) + ") Holds The File " + file +
               " Locked, So Korvane Could Not Use " + theTable +
               ".  Try Again Once That Program Has Let "
               "Go Of It (A Backup Or Copying Program May Hold It While It Reads It).";
    switch (Error.ErrorCode) {
        case dbengine::DBE_LOCKRING:
            return theTable +
                   " Is Held By Another Korvane's Change, Which Waits For A Table This Change "
                   "Holds: This Change Was Stopped So That The Other Can Finish.  Try Again.";
        case dbengine::DBE_TABLEBEINGREAD:
            return "Another Korvane Is Reading " + theTable +
                   " (A Report Or A Search), So It Could Not Be Changed.  Try Again Once It Has Finished.";
        default:
            return theTable +
                   " Stayed Locked By Another Korvane That Is Changing The Catalog Right Now.  Try Again "
                   "Once It "
                   "Has Finished.";
    }
}

}  // namespace

std::string FailureReason(const std::exception& Error, const std::string& Folder) {
    if (IsDiskFull(Error) || IsLockConflict(Error) || IsLockUnsupported(Error) || IsJournalPending(Error) ||
        IsReadOnlyDataSet(Error) || dynamic_cast<const EOperationRefused*>(&Error) != nullptr)
        return FailureText(Error, Folder);
    return {};
}

std::string FailureText(const std::exception& Error, const std::string& Folder) {
    if (IsDiskFull(Error)) {
        // The disk of the file the engine could not write, where it says: the program folder's
        // records may lie on another disk than the catalog.
        std::string tableFolder, table;
        NamedTable(static_cast<const dbengine::EDbEngineError&>(Error), Folder, tableFolder, table);
        if (!ProgramFolder.empty() && SameText(tableFolder, ProgramFolder) &&
            !SameText(ProgramFolder, CatalogDataFolder))
            return ProgramFolderFullText(tableFolder);
        return DiskFullText(tableFolder);
    }
    if (IsLockUnsupported(Error)) {
        // The folder of the file the engine could not lock, where it says.
        const std::string& file = static_cast<const dbengine::EDbEngineError&>(Error).ErrorTable;
        const size_t end = file.find_last_of("\\/");
        return LockUnsupportedText(end == std::string::npos ? Folder : file.substr(0, end + 1));
    }
    if (IsLockConflict(Error))
        return LockConflictText(static_cast<const dbengine::EDbEngineError&>(Error), Folder);
    if (IsJournalPending(Error)) {
        std::string tableFolder, table;
        NamedTable(static_cast<const dbengine::EDbEngineError&>(Error), Folder, tableFolder, table);
        return JournalPendingText("The Table " + table, tableFolder);
    }
    if (IsReadOnlyDataSet(Error))
        return "Korvane May Not Change The Tables In " + Folder + ": Their Files May Only Be Read.";
    // Any other failure the engine met is told in the program's words, never as its numbered message.
    if (dynamic_cast<const dbengine::EDbEngineError*>(&Error) != nullptr) return ReasonText(Error, Folder);
    return std::string(Error.what());
}

std::string OperationFailureReason(const std::exception& Error, const std::string& Folder) {
    std::string why = FailureReason(Error, Folder);
    if (why.empty() && dynamic_cast<const dbengine::EDbEngineError*>(&Error) != nullptr)
        why = ReasonText(Error, Folder);
    return why;
}

std::string WithReason(const std::string& Message, const std::exception& Error, const std::string& Folder) {
    const std::string why = OperationFailureReason(Error, Folder);
    return why.empty() ? Message : Message + "\r\n\r\n" + why;
}

std::string ReadOnlyOpeningReason(const std::exception& Error, const std::string& Folder) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    if (engine == nullptr || engine->ErrorCode < dbengine::DBE_HEADERCORRUPT ||
        engine->ErrorCode > dbengine::DBE_INDEXCORRUPT)
        return ReasonText(Error, Folder);
    std::string tableFolder, table;
    NamedTable(*engine, Folder, tableFolder, table);
    return (table.empty() ? std::string("A Table") : "The Table " + table) + " In " + tableFolder +
           " Is Damaged (" + EngineSaid(Error) +
           ").  It Can Be Repaired Only Where Korvane May Change The Catalog: Open The Catalog Where You "
           "May Write To Its Folder, And Korvane Offers To Repair It.";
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

std::string ReasonText(const std::exception& Error, const std::string& Folder) {
    const auto* engine = dynamic_cast<const dbengine::EDbEngineError*>(&Error);
    if (engine == nullptr || !FailureReason(Error, Folder).empty()) return FailureText(Error, Folder);
    // The table as its file is named, in the folder the engine names or else the one given.
    std::string folder, table;
    NamedTable(*engine, Folder, folder, table);
    const std::string theTable = table.empty() ? std::string("A Table") : "The Table " + table;
    const uint32_t os = uint32_t(engine->OSErrorCode);
    const std::string system = os == platform::ERROR_SUCCESS ? std::string() : platform::SystemErrorText(os);
    switch (engine->ErrorCode) {
        case dbengine::DBE_OSEACCES:
            if (os == platform::ERROR_ACCESS_DENIED || os == platform::ERROR_WRITE_PROTECT)
                return "Korvane May Not Change " + theTable + " In " + folder + ": " + system + ".";
            // Refused while another handle has the table to itself (IsHeldAlone).
            if (os == platform::ERROR_SHARING_VIOLATION || os == platform::ERROR_LOCK_VIOLATION)
                return "Another Program Has " + theTable + " Open Right Now (" + folder +
                       ").  Try Again Once It Has Closed The Catalog.";
            break;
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
