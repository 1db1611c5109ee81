#pragma once
// What the units of the catalog operations share, and only they include: CatalogOperations.cpp (the
// running operation, removing volumes, read-only, failures), OperationRunLocks.cpp,
// OperationRecords.cpp, KeptCopies.cpp and OperationSettling.cpp.

#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "framework/core/Exception.h"
#include "platform/Files.h"

namespace catalog {

constexpr uint32_t kOperationErrorBeep = 16;
constexpr const char* kRunningFile = "CatalogOperations.RUN";
constexpr const char* kOperationSuffixes[] = {"_SUM", "_CAT", "_LOG"};
// Waits between two tries of something another process holds.
constexpr uint32_t kWaitStepMs = 100;

// ---- The run locks (OperationRunLocks.cpp) ----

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

// Keys this process holds, with the number of sets that count each.
std::map<std::string, int>& HeldHere();

// The keys of the locks: an operation's, a record's being settled, a volume's, a catalog's being
// settled.
std::string OperationKey(const std::string& Id);
std::string SettlingRecordKey(const std::string& Id);
std::string VolumeKey(const std::string& Catalog, const std::string& Label);
std::string SettlingKey(const std::string& Catalog);

// ---- The records (OperationRecords.cpp) ----

std::vector<std::pair<std::string, std::string>> VolumesOf(const TOperationRecord& Record);
std::vector<std::string> CatalogsChangedBy(const TOperationRecord& Record);
bool Concerns(const TOperationRecord& r, const std::string& CatalogName);
std::string Quoted(const std::string& Text);
void PointAt(dbsql::TDbTable& Table, const std::string& Folder, const std::string& Name);
std::vector<TOperationRecord> AllRecords(bool Strict = false);
bool ReadRecordNow(const std::string& Id, TOperationRecord& Record);
// The table of operations cannot be read whole: a file of it is gone (its data file, while its
// index file is there). File names the missing file.
bool OperationsTableLost(std::string& File);
// Records that kept copies of the catalog's operations name (each kept copy knows its operation)
// while the table of operations has none for them, and no process runs them: their records were
// lost.
std::vector<TOperationRecord> LostRecords(const std::string& CatalogName);
// Under the catalog's settling lock: a table of operations that cannot be read whole is made anew
// (nothing of it could be read), and the records that kept copies of the catalog's operations
// name are written again, so that they are settled as any other, on the user's answers. What the
// user is told of it; empty when nothing was lost.
std::string RestoreLostRecords(const std::string& CatalogName);
void RepairOperationsTableIfDamaged();
void WriteRecord(const TOperationRecord& Record, bool Insert);
void ClearRecord(const std::string& Id);
std::string NewOperationId();
bool SettledForward(const TOperationRecord& Record);
bool Settleable(const TOperationRecord& Record);
std::string IncompleteCatalog(const TOperationRecord& r);
std::string OperationNoun(const TOperationRecord& r);

// ---- The kept copies (KeptCopies.cpp) ----

std::string KeptVolumeTable(const std::string& Id);
std::string KeptEntriesTable(const std::string& Id);
void CopyRecordFields(dbsql::TDbTable& From, dbsql::TDbTable& To, bool WithTag);
std::vector<std::string> TableFiles(const std::string& Folder, const std::string& Name);
void DropTable(const std::string& Folder, const std::string& Name);
void DropKept(const std::string& Id);
void MakeKeptTables(const std::string& Id, dbsql::TDbTable& KeptVolume, dbsql::TDbTable& KeptEntries);
void KeepVolumeAsItIs(const std::string& Id, const std::string& Catalog, const std::string& Label);
bool TableExists(const std::string& Folder, const std::string& Name);
// What a kept copy knows of the operation it was kept for (written when the copy is made, and
// again before each change of the operation's record while the copy is there).
void WriteKeptIdentity(const TOperationRecord& Record);
bool HasKeptIdentity(const std::string& Id);
bool ReadKeptIdentity(const std::string& Id, TOperationRecord& Record);
// An operation that keeps nothing to settle from (a copy or move between catalogs, an uncataloguing:
// the source catalog, or the rest of the volume, is what it settles with). It still leaves what a
// kept copy would know of it, the identity alone, from before its record is written until it is
// whole, so that a record lost with the table of operations is made again and settled on the
// user's answer like any other.
bool KeepsNoCopy(const TOperationRecord& Record);
// Whether what is kept under the number names its operation and is all the operation keeps: never
// a left-over.
bool KnowsItsOperation(const std::string& Id);
void PutVolumeBack(const std::string& Id, const std::string& Catalog, const std::string& Label);
void RemoveKeptEntries(const std::string& Id, const std::string& Catalog, const std::string& Label);

// The kept copy an undo or a finish needs is not there: the record can no longer be settled.
class EKeptCopyMissing : public framework::EDatabaseError {
public:
    using framework::EDatabaseError::EDatabaseError;
};

// ---- The settling (OperationSettling.cpp) ----

// Records whose catalogs' tables an opening of this process has checked since they were cut short:
// an operation may settle them (or set them aside) without opening the catalog again.
std::set<std::string>& CheckedHere();

// The progress of a settling at an opening, which may put back a volume of many entries: the
// shared progress window moves between two percentages while it runs.
extern bool SettleProgressShown;
void ShowSettleProgress(int64_t Done, int64_t Total, int From, int To);

// ---- Failures (CatalogOperations.cpp) ----

// The engine's own sentence for a failure, without its number.
std::string EngineSaid(const std::exception& Error);

}  // namespace catalog
