#pragma once
// Operations that change whole volumes of a catalog (cataloguing a volume, uncataloguing it, copying
// or moving it to another catalog, converting an old catalog, removing the entries of files moved off
// a disk) keep a record in the program table CatalogOperations while they run: written before their
// first change, moved on at each phase and cleared once the volume is whole. A record that outlives
// the process that wrote it (killed, a power cut, a disk that filled up and a clean-up that could not
// be written either) names a volume that may be half-done. Opening its catalog then checks the
// tables of every catalog the operation touched, offers to repair a damaged one, and offers to settle
// the operation: a volume half-written is put back as it was, a volume half-removed is removed whole.
//
// Whether an operation still runs is told by a lock its process holds on a byte of the file
// CatalogOperations.RUN in the program folder (the kernel lets it go however the process ends). A
// record is interrupted only when it exists and nobody holds that lock; only the process that takes
// the lock settles it, and holds it (with the locks of the volumes the operation changes and of the
// catalogs whose tables it checks) until the record is gone. Another process opening the catalog
// meanwhile waits, or opens it read-only; it never checks tables the settling writes, nor offers the
// same undo. A process that cannot write the program folder settles nothing: it opens catalogs
// read-only and reads the records without touching them.
//
// Cataloguing a volume again keeps the volume's former record and entries in two tables of its own
// (in the catalog's folder, named after the operation) until the run ends, so that it can always be
// undone; a volume new to the catalog keeps nothing. Removing chosen entries keeps those entries, so
// that a removal cut short is finished from the list.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/Exception.h"

namespace dbsql {
class TDbTable;
}

namespace catalog {

// The operations, as the record names them.
inline constexpr const char* kOpCatalog = "CATALOG";      // Volume of Catalog catalogued (anew or again)
inline constexpr const char* kOpUncatalog = "UNCATALOG";  // Volume removed from Catalog
inline constexpr const char* kOpCopy = "COPY";            // Volume copied from Other into Catalog
inline constexpr const char* kOpMove = "MOVE";            // Volume moved from Other into Catalog
inline constexpr const char* kOpConvert = "CONVERT";      // Catalog (a temporary name) becomes Other
inline constexpr const char* kOpForget = "FORGET";        // chosen entries of Volume removed from Catalog

// Their phases. What an interrupted operation leaves, by phase:
// - Start: nothing has changed (a copy of the volume may be half-kept): the record goes.
// - Write: Catalog's volume is being written (or, uncataloguing, removed): put back as it was
//   (cataloguing, copy, move, conversion) or removed whole (uncataloguing, removing chosen entries).
// - Source: a move whose destination is whole: the rest of the source volume is removed.
// - Rename: a conversion built whole, taking its name: the renaming is finished.
// - Aside: an interrupted operation that a later one on its volume set aside (as the user chose):
//   its kept copy is dropped and the volume goes on as it stood. The record stays until the later
//   operation is whole; left over, the volume is incomplete and can no longer be undone.
// - Target: a move's removal of entries is whole, and the disk the files went to is being
//   catalogued: the record says where the files are until that disk lists them (nothing to undo).
// - Done: the operation is whole; only its kept copy may be left to drop.
inline constexpr const char* kPhaseStart = "START";
inline constexpr const char* kPhaseWrite = "WRITE";
inline constexpr const char* kPhaseSource = "SOURCE";
inline constexpr const char* kPhaseRename = "RENAME";
inline constexpr const char* kPhaseAside = "ASIDE";
inline constexpr const char* kPhaseTarget = "TARGET";
inline constexpr const char* kPhaseDone = "DONE";

struct TOperationRecord {
    std::string Id;
    std::string Operation;
    std::string CatalogName;
    std::string VolumeLabel;
    std::string OtherCatalog;
    std::string Phase;
    // The process that wrote the record (for the user's eyes only: whether it still runs is told by
    // its lock). A record whose log line is owed holds a number of the log's lines here instead.
    uint32_t ProcessId = 0;
};

// Called at each phase an operation enters (with kPhaseStart once its record is written, and
// with kPhaseDone just before it is cleared); tests stop the process there. A settling at an
// opening calls it with the record's operation and "SETTLE" once it holds the record.
extern std::function<void(const std::string& Operation, const std::string& Phase)> OperationPhaseHook;

class TRunLocks;
class TCatalogHold;

// An operation refused before it changed anything (its volume busy in another process, the folder
// read-only, an interrupted operation not yet checked): the message says why in the program's words.
class EOperationRefused : public framework::EDatabaseError {
public:
    using framework::EDatabaseError::EDatabaseError;
};

// One running operation's record. The constructor writes it and raises when it cannot (nothing of
// the catalog has changed then): also when another process runs an operation on one of its
// volumes, or checks a catalog it concerns, and when the program folder cannot be written. An older
// record left on the same volume is settled first (or, as the user says, set aside). The destructor
// leaves a record whose operation did not reach Finish, for Settle now or for the next opening of
// the catalog.
class TCatalogOperation {
public:
    TCatalogOperation(std::string Operation, std::string CatalogName, std::string VolumeLabel,
                      std::string OtherCatalog = {});
    ~TCatalogOperation();
    TCatalogOperation(const TCatalogOperation&) = delete;
    TCatalogOperation& operator=(const TCatalogOperation&) = delete;

    void SetPhase(const std::string& Phase);
    // Keeps the volume's record and entries as they stand (cataloguing a volume again).
    void KeepVolume();
    // Keeps the entries of the volume that Chosen picks (the catalog table is positioned on each
    // entry of the volume in turn); the number kept.
    int KeepEntries(const std::function<bool(dbsql::TDbTable& Entry)>& Chosen);
    // The kept list of entries, made empty, then grown and shrunk one file at a time (a move or an
    // erase names each file before it leaves its disk): Add appends the entries of the volume that
    // Chosen picks, Drop takes out the listed entries that Chosen picks (the kept table positioned
    // on each); the numbers added or dropped. Each change is on the disk when it returns.
    void KeepNoEntries();
    int AddKeptEntries(const std::function<bool(dbsql::TDbTable& Entry)>& Chosen);
    int DropKeptEntries(const std::function<bool(dbsql::TDbTable& Entry)>& Chosen);
    // Removes the listed entries from the catalog (those gone already are passed over).
    void RemoveKeptEntries();
    // Appends a record to the kept copy of the volume's record (a removal notes there the disk its
    // files leave: the drive, the disk's label and serial number).
    void KeepVolumeRecord(const std::function<void(dbsql::TDbTable& Volume)>& Fill);
    // The operation is whole: the kept volume is dropped and the record cleared.
    void Finish();
    // After a failure: settles the volume as the next opening would (undo or finish). True when
    // it is settled and the record cleared; false leaves the record for the next opening.
    bool Settle() noexcept;

    const TOperationRecord& Record() const { return FRecord; }
    bool Finished() const { return FFinished; }

private:
    TOperationRecord FRecord;
    bool FFinished = false;
    std::unique_ptr<TRunLocks> FLocks;
    // The catalogs it writes, held open while it lives: none is deleted or renamed under it.
    std::unique_ptr<TCatalogHold> FHold, FOtherHold;
    // Records of earlier operations on the volume that this one set aside: cleared once it is whole.
    std::vector<std::string> FSetAside;

    void TakeLocks();
    void ReleaseLocks() noexcept;
    void SettleEarlierOperations();
};

// Records of operations whose process no longer holds them, whatever catalog they concern.
std::vector<TOperationRecord> StaleOperations();
// Records of operations no longer running that concern the catalog: its own, a move's source,
// and every interrupted conversion.
std::vector<TOperationRecord> InterruptedOperations(const std::string& CatalogName);
// What a catalog whose tables another program has open says at its opening: the interrupted
// operations wait for an opening that can have the tables; meanwhile the catalog is read-only.
std::string TablesHeldElsewhereText(const std::string& Opened, const std::string& Held,
                                    const std::vector<TOperationRecord>& Records);
// Records of interrupted operations concerning the catalog that another process has claimed and
// is settling now (conversions aside).
std::vector<TOperationRecord> OperationsBeingSettled(const std::string& CatalogName);
// What such a record means to a process that reads the catalog meanwhile.
std::string BeingSettledText(const TOperationRecord& Record);
// Whether the record leaves a volume incomplete (it is asked about, or told, when its catalog opens).
bool IsIncomplete(const TOperationRecord& Record);
// What an interrupted operation left, for the user: which volume of which catalog, and how it
// is settled.
std::string InterruptedOperationText(const TOperationRecord& Record);
// What it means to leave an interrupted operation unsettled (the answer No to its question).
std::string LeftIncompleteText(const TOperationRecord& Record);
// Undoes or finishes an interrupted operation and clears its record; raises when it cannot. Cut
// short at any point, settling the record again ends the same way. The caller holds the record
// (it runs the operation, or claimed it). Logged (a settling at an opening): the activity log of the
// catalog that holds the volume says what was done ("UNDONE: …" or "FINISHED: …"), once however
// often the settling is cut short; a record left with its line owed has it written by whoever ends it.
void SettleOperation(const TOperationRecord& Record, bool Logged = false);
// Sets an interrupted operation aside: the record says so first, then its kept copy is dropped; the
// volume stays as it stands.
void SetAside(const TOperationRecord& Record);

// A volume that an interrupted operation left incomplete, as the volume lists and Diagnose show it.
struct TIncompleteVolume {
    std::string CatalogName;  // the catalog that holds the incomplete volume
    std::string VolumeLabel;
    std::string Text;  // what the operation left
};
// The incomplete volumes of a catalog (interrupted operations nobody holds, then those another
// process is settling), in record order.
std::vector<TIncompleteVolume> IncompleteVolumes(const std::string& CatalogName);

// The interrupted operations that an opening of a catalog settles. Claim takes, for this process,
// the catalog's settling lock (waiting while another process holds it, the wait shown through
// Waiting) and then, for each operation interrupted on the catalog, the operation's lock, the locks
// of the volumes it changes and the settling locks of the other catalogs it touches. Each record
// stays claimed until it is settled or the opening ends (the destructor lets every lock go).
class TOpeningSettlement {
public:
    enum TClaim {
        Claimed,   // Records holds the claimed operations (maybe none)
        ReadOnly,  // the program folder cannot be written: Records were read, not claimed
        Busy       // another process is settling and the user chose not to wait: Records are its
    };
    explicit TOpeningSettlement(std::string CatalogName);
    ~TOpeningSettlement();
    TOpeningSettlement(const TOpeningSettlement&) = delete;
    TOpeningSettlement& operator=(const TOpeningSettlement&) = delete;

    // Shows and removes a line while Claim waits for another process.
    std::function<void(const std::string& Text)> ShowWaiting;
    std::function<void()> RemoveWaiting;
    // True once the user ended the wait shown: Claim stops waiting at once (Busy, read-only).
    std::function<bool()> WaitingStopped;

    TClaim Claim();
    const std::string& CatalogName() const { return FCatalogName; }
    std::vector<TOperationRecord> Records;
    // ReadOnly: the records another process is settling right now (told as such).
    std::vector<TOperationRecord> Settling;
    // Claimed: what the user is told first when the table of operations lost records (or could not
    // be read whole) and the records were made again from the kept copies; empty otherwise.
    std::string LostRecordsText;
    // Set by CheckCatalogTables when another program had the tables of this catalog open and the user
    // chose not to wait for them: nothing was checked or repaired, and Records are not to be settled.
    std::string TablesHeldElsewhere;
    // The record is settled (or cleared): its locks go.
    void Release(const std::string& Id);
    // Every lock goes (the records stay listed).
    void ReleaseAll() noexcept;

private:
    std::string FCatalogName;
    std::unique_ptr<TRunLocks> FCatalogLock;
    std::vector<std::pair<std::string, std::unique_ptr<TRunLocks>>> FClaims;
    bool ClaimOnce(bool& Wait);
};

// Run when a catalog is opened, before its tables are read: when operations are interrupted on it
// or one of its tables will not open, says so, checks the tables of the catalog and of every other
// catalog an interrupted operation touched, and offers to repair a damaged one. A table another
// program has open is no damaged one: it is waited for (shown through the settlement's waiting
// line), or, when the user stops waiting, Settlement.TablesHeldElsewhere names its catalog. False
// when the catalog must not be used now (a repair declined or failed).
bool CheckCatalogTables(TOpeningSettlement& Settlement);
// A program table of the schema (in the program folder) that a verify finds damaged is repaired
// (with OnlyWithoutIndexFile, only one whose index file is gone is looked at); when its index file
// was gone, its indexes are made again from the schema. Run before anything opens the table (an
// open makes a missing index file anew, empty). One another process has open is left as it is.
struct TTableSchema;
void RepairProgramTableIfDamaged(const TTableSchema& Schema, bool OnlyWithoutIndexFile);
// For an opening that may only read: the first of the catalog's tables that will not open because
// it is damaged (a file of it gone, a header or index the engine finds corrupt), said as damaged
// with its repair waiting for an opening that may change the catalog; empty when none is.
std::string DamagedTableText(const std::string& CatalogName);
// Then offers to settle each claimed operation (one that left nothing incomplete is settled
// without a question); those the user chose not to settle are said to stay incomplete and are asked
// about at the next opening. False when a settling failed: the catalog must not be opened as if
// whole (the user has been told).
bool SettleInterruptedOperations(TOpeningSettlement& Settlement);
// Both, for a catalog whose tables exist.
bool CheckInterruptedOperations(const std::string& CatalogName);

// Removes a volume's entries, then its record (either may be missing already, or the tables).
// Progress: the shared progress window shows the removal while an opening settles an operation.
void RemoveVolume(const std::string& CatalogName, const std::string& VolumeLabel, bool Progress = false);
// Removes the entries of a volume (whether or not it has a record).
void RemoveVolumeEntries(const std::string& CatalogName, const std::string& VolumeLabel,
                         bool Progress = false);
// Removes, under an operation record, the entries of a volume that Chosen picks (the table is
// positioned on each entry of the volume): cut short, the removal is finished at the next opening
// of the catalog. The number removed.
int ForgetEntries(const std::string& CatalogName, const std::string& VolumeLabel,
                  const std::function<bool(dbsql::TDbTable& Entry)>& Chosen);
// The kept entries of an operation as "FolderName\FileName" (an archive's member: the archive's
// path), in the order kept, without repeats; those Skip picks (the kept table positioned on each)
// left out.
std::vector<std::string> KeptEntryPaths(const std::string& Id,
                                        const std::function<bool(dbsql::TDbTable& Kept)>& Skip = {});
// Hands a record of an operation's kept volume table (the first, or the one Which names, counted
// from 0) to Read; false when there is none.
bool ReadKeptVolume(const std::string& Id, const std::function<void(dbsql::TDbTable& Volume)>& Read,
                    size_t Which = 0);
// Where the guarded deletes and replaces of a tool's run note the private names they take (beside
// the operation records: the program folder, as a native path); empty when it cannot be reached.
std::string LeftFileNotesFolder();
// Whether this process may write those notes (a read-only program folder keeps none).
bool LeftFileNotesWritable();
// Settles what runs cut short left under private names (platform::SettleLeftFiles) and says so
// through Show, each file named with where it was found and what became of it (nothing is shown
// when nothing was found, or another process settles them now and says so itself). An opening
// that settles the interrupted operations shows it too.
void SettleLeftFilesAndTell(const std::function<void(const std::string& Text)>& Show);
// The volumes of a catalog that are the disk with this label and serial number: the label the disk
// carried and the serial number must both agree (labels without regard to case; a serial number of
// 0, unknown, agrees with nothing). In label order.
std::vector<std::string> VolumesOfDisk(const std::string& CatalogName, const std::string& Label,
                                       uint32_t Serial);

// Removes work tables of operations and runs that no longer run: kept copies of volumes without an
// operation record, and the files of a table New that no run holds open.
void RemoveLeftOverWorkTables();

// Deletes the three tables of a catalog name (those that exist); refused (EOperationRefused) while
// another process holds the catalog.
void DropCatalogTables(const std::string& CatalogName);
// Settles interrupted conversions (their catalogs under a temporary name), without asking.
void SettleInterruptedConversions();

// The labels of entries that have no volume record, in label order.
std::vector<std::string> OrphanVolumeLabels(const std::string& CatalogName);

// Whether this process may change catalogs: it can write its operation records in the program
// folder and the catalog's own table files (those that exist). Asked when a catalog opens.
bool CanChangeCatalog(const std::string& CatalogName);
// What a command that would change a catalog says while the catalog is open read-only.
std::string ReadOnlyText();
// Shows ReadOnlyText with an error beep when the current catalog is open read-only; true then.
bool RefusedReadOnly();
// The first sentence of ReadOnlyText: the folders that may not be written.
std::string FoldersReadOnlyText();
// RefusedReadOnly, and whatever catalog is open or none (the first catalog, one that failed to
// open): FoldersReadOnlyText with an error beep when the program folder or the catalogs' folder
// cannot be written; true then. For commands that make catalogs.
bool RefusedReadOnlyFolders();
// Points a search's or report's temporary table (a result table its query joins with the catalog's
// tables) at the catalogs' folder: on disk there, or while the catalog is open read-only in memory
// within that folder's database, where the query names it MEMORY "<name>".
void PointAtTemporaryTable(dbsql::TDbTable& Table, const std::string& Name);
bool TemporaryTablesInMemory();
// While the catalog is open read-only: the engine's work files (the sorts of the reports' queries)
// go to a folder of the session that can be written.
void UseWritableWorkFolder();

// A write that failed because the disk is full.
bool IsDiskFull(const std::exception& Error);
// "The Disk Holding The Catalog Is Full" with the folder.
std::string DiskFullText(const std::string& Folder);
// The disk of Korvane's program folder (its records, notes and profiles) is full, with the folder.
std::string ProgramFolderFullText(const std::string& Folder);
// A table or file that another process held locked for longer than the engine waits.
bool IsLockConflict(const std::exception& Error);
// A lock the file system refused for a reason other than another holder (it cannot lock files):
// the engine says so at once, and no wait helps.
bool IsLockUnsupported(const std::exception& Error);
// "The file system of the folder cannot lock files", with the folder and what to do.
std::string LockUnsupportedText(const std::string& Folder);
// Runs Action, and again while it fails only because another process holds a lock it needs, for a
// bounded time; the last failure is raised.
void RetryWhileLocked(const std::function<void()>& Action);
// The message for a failed operation: the full disk named when it was one, a lock another process
// kept or a file system that cannot lock files in the program's words, any other engine error as
// ReasonText tells it, else the error's text.
std::string FailureText(const std::exception& Error, const std::string& Folder);
// Why an operation failed, where the program can say it in its own words (a full disk, a lock another
// process kept, a file system that cannot lock, a refusal); empty for any other failure.
std::string FailureReason(const std::exception& Error, const std::string& Folder);
// A change of a table that waits for another Korvane reading it (a report, a search) shows the wait
// in the shared message window (Msg) with its Stop Waiting button, and asks every 30 seconds whether
// to wait longer; without the window the wait ends after the engine's tries. Set once at start-up.
void ShowWritesWaitingForReaders();
// Any other wait of the engine for another process (a table's lock, a journal another Korvane
// writes or plays back, a record it edits) that lasts past two seconds on the main thread shows
// the same box with its cause and its Stop Waiting button, and asks every 30 seconds whether to
// wait longer; Stop Waiting (or No) gives the wait up at once with the engine's own error, which
// the program then says as for a wait that ran out. Before the box shows, and off the main
// thread, the engine's own tries rule. Set once at start-up, before the first table is opened.
void ShowEngineWaits();
// FailureReason, and for any other engine error ReasonText: what an operation on catalogs says of
// a failure never carries the engine's message with its number. Empty for a failure of no engine.
std::string OperationFailureReason(const std::exception& Error, const std::string& Folder);
// Message, then after a blank line why it failed where that can be said in the program's words
// (OperationFailureReason); Message alone otherwise.
std::string WithReason(const std::string& Message, const std::exception& Error, const std::string& Folder);
// ReasonText for an opening that may only read: a damaged table is said to be damaged, with its
// repair waiting for an opening that may change the catalog.
std::string ReadOnlyOpeningReason(const std::exception& Error, const std::string& Folder);
// Why something failed, always in the program's words, never the engine's own message: FailureText
// where that has words for it, else what the engine met (access denied, a write or read the disk
// did not do, another program holding the table), naming the table and the reason the system gave.
std::string ReasonText(const std::exception& Error, const std::string& Folder);

}  // namespace catalog
