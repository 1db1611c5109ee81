#include "catalog/RemovedEntries.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "catalog/CatalogOperations.h"
#include "catalog/Globals.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Volume.h"

namespace catalog {

using namespace framework;

namespace {

// Each volume of the catalog: its label in the catalog, the label the disk carried and its serial
// number. Nothing where the catalog or its volumes table is missing.
void ForEachVolume(
    const std::string& CatalogName,
    const std::function<void(const std::string& Volume, const std::string& Actual, uint32_t Serial)>& Visit) {
    if (CatalogName.empty()) return;
    dbsql::TDbTable sum;
    sum.SetDatabaseName(CatalogDataFolder);
    sum.SetTableName(CatalogName + "_SUM");
    if (!sum.Exists()) return;
    sum.Open();
    for (sum.First(); !sum.Eof(); sum.Next())
        Visit(sum.FieldByName("CatalogVolumeLabel")->AsString(),
              sum.FieldByName("ActualVolumeLabel")->AsString(),
              static_cast<uint32_t>(sum.FieldByName("SerialNumber")->AsInteger()));
    sum.Close();
}

bool SameLabel(const std::string& A, const std::string& B) {
    return AnsiUpperCase(Trim(A)) == AnsiUpperCase(Trim(B));
}

}  // namespace

std::vector<std::string> SourceVolumesOfDisk(const std::string& CatalogName, const std::string& Label,
                                             uint32_t Serial, const std::string& TargetLabel,
                                             uint32_t TargetSerial) {
    std::vector<std::string> byBoth, bySerial;
    if (Serial == 0) return byBoth;
    ForEachVolume(CatalogName, [&](const std::string& Volume, const std::string& Actual, uint32_t Known) {
        if (Known != Serial) return;
        if (TargetSerial != 0 && Known == TargetSerial && SameLabel(Actual, TargetLabel)) return;
        (SameLabel(Actual, Label) ? byBoth : bySerial).push_back(Volume);
    });
    return byBoth.empty() ? bySerial : byBoth;
}

bool SameNameOnDisk(const std::string& A, const std::string& B, bool CaseSensitive) {
    return CaseSensitive ? A == B : AnsiUpperCase(A) == AnsiUpperCase(B);
}

TRemovedEntries::TRemovedEntries(std::string CatalogName, std::vector<std::string> Volumes,
                                 bool CaseSensitive, TLeftDisk Disk, TLeftDisk Target)
    : FCatalogName(std::move(CatalogName)),
      FVolumes(std::move(Volumes)),
      FCaseSensitive(CaseSensitive),
      FDisk(std::move(Disk)),
      FTarget(std::move(Target)) {}

TRemovedEntries::~TRemovedEntries() = default;

TCatalogOperation& TRemovedEntries::OperationOf(const std::string& Volume) {
    for (const auto& operation : FOperations)
        if (operation->Record().VolumeLabel == Volume) return *operation;
    auto operation = std::make_unique<TCatalogOperation>(kOpForget, FCatalogName, Volume);
    // An empty list first, then the phase that finishes the removal: cut short before, nothing is
    // named and the record just goes.
    operation->KeepNoEntries();
    // The first record is the disk left (no drive when it is not known), the second the disk the
    // files went to.
    const auto note = [&](const TLeftDisk& Disk) {
        operation->KeepVolumeRecord([&](dbsql::TDbTable& Record) {
            Record.FieldByName("CatalogVolumeLabel")->SetAsString(Volume);
            Record.FieldByName("ActualVolumeLabel")->SetAsString(Disk.Label);
            Record.FieldByName("SerialNumber")->SetAsInteger(static_cast<int32_t>(Disk.Serial));
            Record.FieldByName("CatalogedFrom")
                ->SetAsString(Disk.Drive != 0 ? std::string(1, Disk.Drive) : std::string());
        });
    };
    if (FDisk.Drive != 0 || FTarget.Drive != 0) note(FDisk);
    if (FTarget.Drive != 0) note(FTarget);
    operation->SetPhase(kPhaseWrite);
    FOperations.push_back(std::move(operation));
    return *FOperations.back();
}

namespace {

// The entry is the file Name in Folder, or a member of the archive of that name there.
bool EntryOfFile(dbsql::TDbTable& Entry, const std::string& Folder, const std::string& Name,
                 bool CaseSensitive) {
    const std::string archive = Entry.FieldByName("ArchiveID")->AsString();
    return SameNameOnDisk(Entry.FieldByName("FolderName")->AsString(), Folder, CaseSensitive) &&
           SameNameOnDisk(archive.empty() ? Entry.FieldByName("FileName")->AsString() : archive, Name,
                          CaseSensitive);
}

}  // namespace

int TRemovedEntries::Name(const std::string& Folder, const std::string& FileName) {
    int named = 0;
    for (const std::string& volume : FVolumes) {
        TCatalogOperation& operation = OperationOf(volume);
        named += operation.AddKeptEntries(
            [&](dbsql::TDbTable& Entry) { return EntryOfFile(Entry, Folder, FileName, FCaseSensitive); });
    }
    FNamed = FNamed || named > 0;
    return named;
}

void TRemovedEntries::Unname(const std::string& Folder, const std::string& FileName) {
    for (const auto& operation : FOperations)
        operation->DropKeptEntries(
            [&](dbsql::TDbTable& Kept) { return EntryOfFile(Kept, Folder, FileName, FCaseSensitive); });
}

void TRemovedEntries::Commit(bool TargetNext) {
    while (!FOperations.empty()) {
        TCatalogOperation& operation = *FOperations.front();
        bool awaiting = false;
        try {
            operation.RemoveKeptEntries();
            awaiting = TargetNext && FTarget.Drive != 0;
            if (awaiting)
                operation.SetPhase(kPhaseTarget);
            else
                operation.Finish();
        } catch (const std::exception&) {
            // Finished from its list when it can be now; else it is left to the next opening.
            awaiting = false;
            if (!operation.Settle()) throw;
        }
        if (awaiting) FAwaitingTarget.push_back(std::move(FOperations.front()));
        FOperations.erase(FOperations.begin());
    }
    FNamed = false;
}

void TRemovedEntries::TargetCataloguingOver(const std::function<void(const std::string& Text)>& Tell) {
    if (FAwaitingTarget.empty()) return;
    std::vector<TOperationRecord> records;
    for (const auto& operation : FAwaitingTarget) records.push_back(operation->Record());
    // Said before the records go: cut short in between, the next opening says it again rather than
    // never.
    const std::string told = UnlistedMovedFilesText(records);
    if (!told.empty() && Tell) Tell(told);
    while (!FAwaitingTarget.empty()) {
        try {
            FAwaitingTarget.front()->Finish();
        } catch (const std::exception&) {
            // Left for the next opening, which tells it again unless the disk lists the files by then.
        }
        FAwaitingTarget.erase(FAwaitingTarget.begin());
    }
}

std::function<bool(dbsql::TDbTable& Kept)> KeptEntryStillOnDisk(const std::string& Id) {
    TLeftDisk disk;
    try {
        ReadKeptVolume(Id, [&](dbsql::TDbTable& Record) {
            const std::string from = Record.FieldByName("CatalogedFrom")->AsString();
            disk.Drive = from.empty() ? 0 : from[0];
            disk.Label = Record.FieldByName("ActualVolumeLabel")->AsString();
            disk.Serial = static_cast<uint32_t>(Record.FieldByName("SerialNumber")->AsInteger());
        });
    } catch (const std::exception&) {
        return {};
    }
    if (disk.Drive == 0) return {};
    std::string label;
    uint32_t serial = 0;
    bool read = false;
    try {
        read = platform::GetVolumeInformation(std::string(1, disk.Drive) + ":\\", &label, &serial, nullptr,
                                              nullptr, nullptr);
    } catch (const std::exception&) {
        read = false;
    }
    label = Trim(label.substr(0, label.find('\0')));
    // Another disk in the drive, or none: nothing tells that a file is still there.
    if (!read || serial != disk.Serial || AnsiUpperCase(label) != AnsiUpperCase(Trim(disk.Label))) return {};
    return [drive = disk.Drive](dbsql::TDbTable& Kept) {
        const std::string archive = Kept.FieldByName("ArchiveID")->AsString();
        std::string path = std::string(1, drive) + ":" + Kept.FieldByName("FolderName")->AsString();
        if (path.back() != '\\') path += "\\";
        path += archive.empty() ? Kept.FieldByName("FileName")->AsString() : archive;
        // The name as the catalog holds it reaches that very entry or none.
        platform::TExactNames exact;
        return platform::GetFileAttributes(path) != platform::INVALID_FILE_ATTRIBUTES;
    };
}

namespace {

// The disk a move's files went to, as its removal noted it (the kept volume's second record); false
// when the removal notes none (an erase) or it cannot be read.
bool ReadMovedTarget(const std::string& Id, TLeftDisk& Target) {
    Target = {};
    try {
        ReadKeptVolume(
            Id,
            [&](dbsql::TDbTable& Disk) {
                const std::string from = Disk.FieldByName("CatalogedFrom")->AsString();
                Target.Drive = from.empty() ? 0 : from[0];
                Target.Label = Trim(Disk.FieldByName("ActualVolumeLabel")->AsString());
                Target.Serial = static_cast<uint32_t>(Disk.FieldByName("SerialNumber")->AsInteger());
            },
            1);
    } catch (const std::exception&) {
        return false;
    }
    return Target.Drive != 0;
}

std::string MovedTargetName(const TLeftDisk& Target) {
    return "The Disk " +
           (Target.Label.empty() ? std::string("Without A Label") : "Labeled \"" + Target.Label + "\"");
}

// One a line, each after a line break; a long list ends with how many more there are.
std::string ListedLines(std::vector<std::string> Lines) {
    constexpr size_t kShown = 20;
    // In the order of their names (letter case aside), as a listing of the disk shows them.
    std::sort(Lines.begin(), Lines.end(), [](const std::string& a, const std::string& b) {
        const int order = AnsiCompareText(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    std::string listed;
    for (size_t i = 0; i < Lines.size() && i < kShown; ++i) listed += "\r\n" + Lines[i];
    if (Lines.size() > kShown) listed += "\r\n(And " + IntToStr(int64_t(Lines.size() - kShown)) + " More)";
    return listed;
}

// The volumes that list a disk with no serial number: those of its label that have none either.
std::vector<std::string> VolumesOfUnnumberedDisk(const std::string& CatalogName, const std::string& Label) {
    std::vector<std::string> volumes;
    ForEachVolume(CatalogName, [&](const std::string& Volume, const std::string& Actual, uint32_t Serial) {
        if (Serial == 0 && SameLabel(Actual, Label)) volumes.push_back(Volume);
    });
    return volumes;
}

// The names the catalog lists in the root of the volumes that are the disk (a file, or an archive
// by its members), upper-cased.
std::set<std::string> RootNamesOfDisk(const std::string& CatalogName, const TLeftDisk& Disk) {
    std::set<std::string> names;
    const std::vector<std::string> volumes = Disk.Serial == 0
                                                 ? VolumesOfUnnumberedDisk(CatalogName, Disk.Label)
                                                 : SourceVolumesOfDisk(CatalogName, Disk.Label, Disk.Serial);
    if (volumes.empty()) return names;
    dbsql::TDbTable cat;
    cat.SetDatabaseName(CatalogDataFolder);
    cat.SetTableName(CatalogName + "_CAT");
    if (!cat.Exists()) return names;
    cat.SetIndexName("ByVolumeLabel");
    cat.Open();
    for (const std::string& volume : volumes) {
        cat.SetRange({Variant(volume)}, {Variant(volume)});
        for (cat.First(); !cat.Eof(); cat.Next()) {
            const std::string folder = cat.FieldByName("FolderName")->AsString();
            if (!folder.empty() && folder != "\\") continue;
            const std::string archive = cat.FieldByName("ArchiveID")->AsString();
            names.insert(AnsiUpperCase(archive.empty() ? cat.FieldByName("FileName")->AsString() : archive));
        }
        cat.CancelRange();
    }
    cat.Close();
    return names;
}

}  // namespace

std::string RemovedEntriesText(const TOperationRecord& Record) {
    // Only the entries the settling removes: a file still on its disk keeps its entry.
    const std::vector<std::string> paths = KeptEntryPaths(Record.Id, KeptEntryStillOnDisk(Record.Id));
    if (paths.empty()) return {};
    std::string told =
        "Files Were Moved Or Erased Off The Disk Cataloged Under \"" + Record.VolumeLabel +
        "\" By An Operation That Was Interrupted.  Their Entries Are Now Removed From Volume \"" +
        Record.VolumeLabel + "\" Of Catalog \"" + Record.CatalogName + "\":\r\n" + ListedLines(paths);
    // A move's files are listed nowhere until the disk they went to is catalogued.
    TLeftDisk target;
    if (ReadMovedTarget(Record.Id, target))
        told += "\r\n\r\nThey Were Moved To " + MovedTargetName(target) + " Through Drive " +
                std::string(1, target.Drive) +
                ":.  The Catalog Lists Them Nowhere Now: Catalog That Disk To List Them There.";
    return told;
}

bool AwaitsTargetCataloguing(const TOperationRecord& Record) {
    return Record.Operation == kOpForget && Record.Phase == kPhaseTarget;
}

std::string UnlistedMovedFilesText(const std::vector<TOperationRecord>& Records) {
    // The records of one move (a volume each that listed the files on the source disk), by the disk
    // the files went to; a file two volumes listed is one file.
    struct TMove {
        std::string CatalogName;
        TLeftDisk Target;
        std::vector<std::string> Volumes, Names;
        std::set<std::string> Seen;
    };
    std::vector<TMove> moves;
    for (const TOperationRecord& r : Records) {
        TLeftDisk target;
        if (!AwaitsTargetCataloguing(r) || !ReadMovedTarget(r.Id, target)) continue;
        std::vector<std::string> paths;
        try {
            paths = KeptEntryPaths(r.Id);
        } catch (const std::exception&) {
        }
        if (paths.empty()) continue;
        auto move = std::find_if(moves.begin(), moves.end(), [&](const TMove& m) {
            return SameText(m.CatalogName, r.CatalogName) && m.Target.Drive == target.Drive &&
                   m.Target.Serial == target.Serial &&
                   AnsiUpperCase(m.Target.Label) == AnsiUpperCase(target.Label);
        });
        if (move == moves.end()) move = moves.insert(moves.end(), TMove{r.CatalogName, target, {}, {}, {}});
        move->Volumes.push_back(r.VolumeLabel);
        // Each went into the root of the disk under its own name.
        for (const std::string& path : paths) {
            const std::string name = path.substr(path.rfind('\\') + 1);
            if (move->Seen.insert(AnsiUpperCase(name)).second) move->Names.push_back(name);
        }
    }
    std::string told;
    for (const TMove& m : moves) {
        // A catalog that cannot be read now lists nothing that can be counted on.
        std::set<std::string> listed;
        try {
            listed = RootNamesOfDisk(m.CatalogName, m.Target);
        } catch (const std::exception&) {
        }
        std::vector<std::string> unlisted;
        for (const std::string& name : m.Names)
            if (listed.count(AnsiUpperCase(name)) == 0) unlisted.push_back(name);
        if (unlisted.empty()) continue;
        const bool one = unlisted.size() == 1;
        std::string volumes;
        for (const std::string& v : m.Volumes) volumes += (volumes.empty() ? "\"" : ", \"") + v + "\"";
        const std::string serial = m.Target.Serial == 0
                                       ? std::string()
                                       : " (Serial Number " + IntToHex(int64_t(m.Target.Serial >> 16), 4) +
                                             "-" + IntToHex(int64_t(m.Target.Serial & 0xFFFF), 4) + ")";
        told += (told.empty() ? "" : "\r\n\r\n") + std::string("The Cataloging Of ") +
                MovedTargetName(m.Target) + serial + " Was Not Finished After " +
                (one ? std::string("A File Was") : IntToStr(int64_t(unlisted.size())) + " Files Were") +
                " Moved To It Through Drive " + std::string(1, m.Target.Drive) + ": From " +
                (m.Volumes.size() == 1 ? "Volume " : "Volumes ") + volumes + " Of Catalog \"" +
                m.CatalogName + "\":\r\n" + ListedLines(unlisted) + "\r\n\r\nThe Catalog Lists " +
                (one ? "It" : "Them") + " Nowhere Now: Catalog That Disk To List " + (one ? "It" : "Them") +
                " There.";
    }
    return told;
}

}  // namespace catalog
