#pragma once
// The entries of files that a tool erased from a disk, or that a move took off it, leave the catalog
// under an operation record of their own (kOpForget): the record is written, and each file named in
// it, before the file leaves its disk, and the named entries are removed once the tool is done with
// the disk. Cut short anywhere (a kill, a full disk), the next opening of the catalog removes the
// entries the record names and tells the user which volume lost which entries; nothing is asked,
// since the files are gone. An entry is named only for a file about to leave; a file that did not
// leave after all (the process ended between the naming and the deletion) keeps its entry when its
// disk is in the drive the record notes, and loses it otherwise: the catalog may list less, never a
// file that is no longer there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dbsql {
class TDbTable;
}

namespace catalog {

class TCatalogOperation;
struct TOperationRecord;

// The volumes of a catalog that are the disk with this label and serial number: those whose serial
// number and label both agree; when none does, those of the same serial number whatever their label
// (a disk relabelled since it was catalogued). A serial number of 0 agrees with nothing. The volumes
// of the disk the files went to (its label and serial number, when it has a serial number) are never
// among them. None without a catalog. In the catalog's order.
std::vector<std::string> SourceVolumesOfDisk(const std::string& CatalogName, const std::string& Label,
                                             uint32_t Serial, const std::string& TargetLabel = {},
                                             uint32_t TargetSerial = 0);

// Whether two folder or file names are one on a disk: exactly the same spelling where the disk
// tells letter cases apart, else the same without regard to case.
bool SameNameOnDisk(const std::string& A, const std::string& B, bool CaseSensitive);

// The disk the files leave, as the removal notes it: where it is (the drive), and its label and
// serial number as read there.
struct TLeftDisk {
    char Drive = 0;
    std::string Label;
    uint32_t Serial = 0;
};

// The removal of the entries of files leaving one disk, on the volumes that are that disk. Nothing
// is written until the first file is named.
class TRemovedEntries {
public:
    // Target: the disk a move takes the files to (where it is, its label and serial number), noted
    // so that a removal cut short can say where the files went; none for an erase.
    TRemovedEntries(std::string CatalogName, std::vector<std::string> Volumes, bool CaseSensitive,
                    TLeftDisk Disk = {}, TLeftDisk Target = {});
    // Not removed: the records stay for the next opening, which removes what they name.
    ~TRemovedEntries();
    TRemovedEntries(const TRemovedEntries&) = delete;
    TRemovedEntries& operator=(const TRemovedEntries&) = delete;

    // Names the entries of the file Name in Folder (a plain file, and the members of an archive of
    // that name) on each volume; raises when the record cannot be written (the file must not leave
    // then). The number of entries named.
    int Name(const std::string& Folder, const std::string& FileName);
    // The file did not leave after all: its entries are no longer named.
    void Unname(const std::string& Folder, const std::string& FileName);
    // Removes the named entries and clears the records; raises when it cannot (what is left is
    // settled at the next opening). A removal with nothing named writes nothing. TargetNext (a move
    // whose target disk is catalogued next): the records stay, saying where the files went, until
    // TargetCataloguingOver; cut short before, the next opening says so unless the catalog lists
    // the files on that disk.
    void Commit(bool TargetNext = false);
    // The target disk's cataloguing is over, whole or not: the moved files it does not list are told
    // through Tell (nothing when it lists them all), then the records are cleared.
    void TargetCataloguingOver(const std::function<void(const std::string& Text)>& Tell);
    const std::vector<std::string>& Volumes() const { return FVolumes; }
    bool Named() const { return FNamed; }

private:
    std::string FCatalogName;
    std::vector<std::string> FVolumes;
    bool FCaseSensitive;
    TLeftDisk FDisk, FTarget;
    bool FNamed = false;
    std::vector<std::unique_ptr<TCatalogOperation>> FOperations;
    // Committed, their records waiting for the target's cataloguing.
    std::vector<std::unique_ptr<TCatalogOperation>> FAwaitingTarget;

    TCatalogOperation& OperationOf(const std::string& Volume);
};

// For a removal whose record notes its disk: whether the file of a listed entry (the kept table
// positioned on it) is still there, with that disk in its drive; its entry then stays. Empty when
// the record notes no disk (nothing can be looked at).
std::function<bool(dbsql::TDbTable& Kept)> KeptEntryStillOnDisk(const std::string& Id);

// What the next opening tells of a removal cut short: which volume of which catalog loses which
// entries (and, for a move, the disk the files went to, to be catalogued); empty when it names none.
std::string RemovedEntriesText(const TOperationRecord& Record);

// A move's removal that is whole while the disk the files went to is catalogued (its record in
// phase kPhaseTarget).
bool AwaitsTargetCataloguing(const TOperationRecord& Record);
// What such records, left over, tell: for each disk the files went to, the moved files that no
// volume of that disk lists in its root, and that the disk must be catalogued to list them; empty
// when every moved file is listed there (or the records name none).
std::string UnlistedMovedFilesText(const std::vector<TOperationRecord>& Records);

}  // namespace catalog
