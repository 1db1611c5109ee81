#include "catalog/RemovedEntries.h"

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

std::vector<std::string> SourceVolumesOfDisk(const std::string& CatalogName, const std::string& Label,
                                             uint32_t Serial, const std::string& TargetLabel,
                                             uint32_t TargetSerial) {
    std::vector<std::string> byBoth, bySerial;
    if (Serial == 0 || CatalogName.empty()) return byBoth;
    dbsql::TDbTable sum;
    sum.SetDatabaseName(CatalogDataFolder);
    sum.SetTableName(CatalogName + "_SUM");
    // No catalog, or one without volumes: nothing lists the disk.
    if (!sum.Exists()) return byBoth;
    sum.Open();
    const auto same = [](const std::string& A, const std::string& B) {
        return AnsiUpperCase(Trim(A)) == AnsiUpperCase(Trim(B));
    };
    for (sum.First(); !sum.Eof(); sum.Next()) {
        const std::string actual = sum.FieldByName("ActualVolumeLabel")->AsString();
        const uint32_t known = static_cast<uint32_t>(sum.FieldByName("SerialNumber")->AsInteger());
        if (known != Serial) continue;
        if (TargetSerial != 0 && known == TargetSerial && same(actual, TargetLabel)) continue;
        const std::string volume = sum.FieldByName("CatalogVolumeLabel")->AsString();
        (same(actual, Label) ? byBoth : bySerial).push_back(volume);
    }
    sum.Close();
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

void TRemovedEntries::Commit() {
    while (!FOperations.empty()) {
        TCatalogOperation& operation = *FOperations.front();
        try {
            operation.RemoveKeptEntries();
            operation.Finish();
        } catch (const std::exception&) {
            // Finished from its list when it can be now; else it is left to the next opening.
            if (!operation.Settle()) throw;
        }
        FOperations.erase(FOperations.begin());
    }
    FNamed = false;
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

std::string RemovedEntriesText(const TOperationRecord& Record) {
    // Only the entries the settling removes: a file still on its disk keeps its entry.
    const std::vector<std::string> paths = KeptEntryPaths(Record.Id, KeptEntryStillOnDisk(Record.Id));
    if (paths.empty()) return {};
    constexpr size_t kShown = 20;
    std::string listed;
    for (size_t i = 0; i < paths.size() && i < kShown; ++i) listed += "\r\n" + paths[i];
    if (paths.size() > kShown) listed += "\r\n(And " + IntToStr(int64_t(paths.size() - kShown)) + " More)";
    std::string told =
        "Files Were Moved Or Erased Off The Disk Cataloged Under \"" + Record.VolumeLabel +
        "\" By An Operation That Was Interrupted.  Their Entries Are Now Removed From Volume \"" +
        Record.VolumeLabel + "\" Of Catalog \"" + Record.CatalogName + "\":\r\n" + listed;
    // A move's files are listed nowhere until the disk they went to is catalogued.
    TLeftDisk target;
    try {
        ReadKeptVolume(
            Record.Id,
            [&](dbsql::TDbTable& Disk) {
                const std::string from = Disk.FieldByName("CatalogedFrom")->AsString();
                target.Drive = from.empty() ? 0 : from[0];
                target.Label = Trim(Disk.FieldByName("ActualVolumeLabel")->AsString());
            },
            1);
    } catch (const std::exception&) {
        target.Drive = 0;
    }
    if (target.Drive != 0)
        told += "\r\n\r\nThey Were Moved To The Disk " +
                (target.Label.empty() ? std::string("Without A Label") : "Labeled \"" + target.Label + "\"") +
                " Through Drive " + std::string(1, target.Drive) +
                ":.  The Catalog Lists Them Nowhere Now: Catalog That Disk To List Them There.";
    return told;
}

}  // namespace catalog
