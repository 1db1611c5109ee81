#pragma once
// Operations that change whole volumes of a catalog (cataloguing a volume, uncataloguing it, copying
// or moving it to another catalog, converting an old catalog) keep a record in the program table
// CatalogOperations while they run: written before their first change, moved on at each phase and
// cleared once the volume is whole. A record that outlives the process that wrote it (killed, a
// power cut, a disk that filled up and a clean-up that could not be written either) names a volume
// that may be half-done. Opening its catalog then checks the catalog's tables, offers to repair a
// damaged one, and offers to settle the operation: a volume half-written is put back as it was, a
// volume half-removed is removed whole.
//
// Cataloguing a volume again keeps the volume's former record and entries in two tables of its own
// (in the catalog's folder, named after the operation) until the run ends, so that it can always be
// undone; a volume new to the catalog keeps nothing.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace catalog {

// The operations, as the record names them.
inline constexpr const char* kOpCatalog = "CATALOG";      // Volume of Catalog catalogued (anew or again)
inline constexpr const char* kOpUncatalog = "UNCATALOG";  // Volume removed from Catalog
inline constexpr const char* kOpCopy = "COPY";            // Volume copied from Other into Catalog
inline constexpr const char* kOpMove = "MOVE";            // Volume moved from Other into Catalog
inline constexpr const char* kOpConvert = "CONVERT";      // Catalog (a temporary name) becomes Other

// Their phases. What an interrupted operation leaves, by phase:
// - Start: nothing has changed (a copy of the volume may be half-kept): the record goes.
// - Write: Catalog's volume is being written (or, uncataloguing, removed): put back as it was
//   (cataloguing, copy, move, conversion) or removed whole (uncataloguing).
// - Source: a move whose destination is whole: the rest of the source volume is removed.
// - Rename: a conversion built whole, taking its name: the renaming is finished.
// - Done: the operation is whole; only its kept copy may be left to drop.
inline constexpr const char* kPhaseStart = "START";
inline constexpr const char* kPhaseWrite = "WRITE";
inline constexpr const char* kPhaseSource = "SOURCE";
inline constexpr const char* kPhaseRename = "RENAME";
inline constexpr const char* kPhaseDone = "DONE";

struct TOperationRecord {
    std::string Id;
    std::string Operation;
    std::string CatalogName;
    std::string VolumeLabel;
    std::string OtherCatalog;
    std::string Phase;
    uint32_t ProcessId = 0;
};

// Called at each phase an operation enters (with kPhaseStart once its record is written, and
// with kPhaseDone just before it is cleared); tests stop the process there.
extern std::function<void(const std::string& Operation, const std::string& Phase)> OperationPhaseHook;

// One running operation's record. The constructor writes it and raises when it cannot (nothing of
// the catalog has changed then): also when another process runs an operation on one of its
// volumes. An older record left on the same volume is settled first (or, as the user says, set
// aside). The destructor leaves a record whose operation did not reach Finish, for Settle now or
// for the next opening of the catalog.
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
    std::intptr_t FLockFile = -1;

    void TakeLocks();
    void ReleaseLocks() noexcept;
    void SettleEarlierOperations();
};

// Records of operations whose process no longer holds them, whatever catalog they concern.
std::vector<TOperationRecord> StaleOperations();
// Records of operations no longer running that concern the catalog: its own, a move's source,
// and every interrupted conversion.
std::vector<TOperationRecord> InterruptedOperations(const std::string& CatalogName);
// What an interrupted operation left, for the user: which volume of which catalog, and how it
// is settled.
std::string InterruptedOperationText(const TOperationRecord& Record);
// Undoes or finishes an interrupted operation and clears its record; raises when it cannot. Cut
// short at any point, settling the record again ends the same way.
void SettleOperation(const TOperationRecord& Record);
// Drops an interrupted operation's record and kept copy, leaving its volume as it stands.
void SetAside(const TOperationRecord& Record);

// Run when a catalog is opened, before its tables are read: finds the operations interrupted on
// it and, when there are some or one of its tables will not open, says so, checks the catalog's
// three tables and offers to repair a damaged one. False when the catalog must not be used now (a
// repair declined or failed).
bool CheckCatalogTables(const std::string& CatalogName, std::vector<TOperationRecord>& Interrupted);
// Then offers to settle each interrupted operation (one that left nothing incomplete is settled
// without a question); those the user chose not to settle are asked about at the next opening.
void SettleInterruptedOperations(const std::vector<TOperationRecord>& Interrupted);
// Both, for a catalog whose tables exist.
bool CheckInterruptedOperations(const std::string& CatalogName);

// Removes a volume's entries, then its record (either may be missing already).
// Progress: the shared progress window shows the removal while an opening settles an operation.
void RemoveVolume(const std::string& CatalogName, const std::string& VolumeLabel, bool Progress = false);
// Removes the entries of a volume (whether or not it has a record).
void RemoveVolumeEntries(const std::string& CatalogName, const std::string& VolumeLabel,
                         bool Progress = false);

// Removes work tables of operations and runs that no longer run: kept copies of volumes without an
// operation record, and a table New that no run holds open.
void RemoveLeftOverWorkTables();

// Deletes the three tables of a catalog name (those that exist).
void DropCatalogTables(const std::string& CatalogName);
// Settles interrupted conversions (their catalogs under a temporary name), without asking.
void SettleInterruptedConversions();

// The labels of entries that have no volume record, in label order.
std::vector<std::string> OrphanVolumeLabels(const std::string& CatalogName);

// A write that failed because the disk is full.
bool IsDiskFull(const std::exception& Error);
// "The disk holding the catalog is full" with the folder.
std::string DiskFullText(const std::string& Folder);
// The message for a failed operation: the full disk named when it was one, else the error's text.
std::string FailureText(const std::exception& Error, const std::string& Folder);

}  // namespace catalog
