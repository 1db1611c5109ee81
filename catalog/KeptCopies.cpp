// The kept copies of operations: a volume's record and entries (or the entries an operation
// names) in two tables of their own in the catalog's folder, named after the operation, from before
// the volume changes until the operation is whole; a volume put back from its copy, the entries a
// list names removed, and the files of the tables they live in.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/OperationsInternal.h"
#include "catalog/ProgramTables.h"
#include "catalog/RemovedEntries.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/FieldDescriptor.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbTable.h"
#include "framework/data/Fields.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace catalog {

using namespace framework;

// ---- Kept copies ----

// The kept copy of a volume: its record and its entries, in the catalog's folder.
std::string KeptVolumeTable(const std::string& Id) {
    return "Kept" + Id + "V";
}
std::string KeptEntriesTable(const std::string& Id) {
    return "Kept" + Id + "E";
}

namespace {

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

}  // namespace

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
    // A folder that happens to bear such a name is none of the table's files.
    do
        if ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.push_back(data.cFileName);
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

// ---- What a kept copy knows of its operation ----

namespace {

// Beside the kept volume table, a small file of its own (dropped with that table) names the
// operation the copy was kept for: its kind, catalog, volume, other catalog and phase, one a line,
// then an end mark. It outlives a lost table of operations, so that the copy is never taken for a
// left-over one and its record can be made again.
constexpr const char* kIdentityExtension = ".OPR";
constexpr const char* kIdentityEnd = "END";

std::string IdentityFile(const std::string& Id) {
    return CatalogDataFolder + KeptVolumeTable(Id) + kIdentityExtension;
}

}  // namespace

void WriteKeptIdentity(const TOperationRecord& Record) {
    const std::string text = Record.Operation + "\r\n" + Record.CatalogName + "\r\n" + Record.VolumeLabel +
                             "\r\n" + Record.OtherCatalog + "\r\n" + Record.Phase + "\r\n" + kIdentityEnd +
                             "\r\n";
    // Written whole under a name of its own, then put in place in one step: a reader finds the
    // old text or the new one.
    const std::string file = IdentityFile(Record.Id);
    const std::string made = file + "~";
    const platform::HANDLE handle = platform::CreateFile(
        made, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL);
    // Raised as the engine raises a write that failed, so that a full disk is said as one.
    const auto failed = [&] {
        dbengine::RaiseEngineError(dbengine::DBE_WRITEERR, {}, {}, CatalogDataFolder,
                                   KeptVolumeTable(Record.Id) + kIdentityExtension);
    };
    if (handle == platform::INVALID_HANDLE_VALUE) failed();
    uint32_t written = 0;
    const bool whole = platform::WriteFile(handle, text.data(), uint32_t(text.size()), &written) &&
                       written == text.size() && platform::FlushFileBuffers(handle);
    platform::CloseHandle(handle);
    if (!whole || !platform::MoveFileEx(made, file, platform::MOVEFILE_REPLACE_EXISTING)) {
        const uint32_t error = platform::GetLastError();
        platform::DeleteFile(made);
        platform::SetLastError(error);
        failed();
    }
}

bool HasKeptIdentity(const std::string& Id) {
    return platform::GetFileAttributes(IdentityFile(Id)) != platform::INVALID_FILE_ATTRIBUTES;
}

bool KeepsNoCopy(const TOperationRecord& Record) {
    return Record.Operation == kOpCopy || Record.Operation == kOpMove || Record.Operation == kOpUncatalog;
}

bool KnowsItsOperation(const std::string& Id) {
    if (!HasKeptIdentity(Id)) return false;
    if (TableExists(CatalogDataFolder, KeptVolumeTable(Id))) return true;
    TOperationRecord r;
    return ReadKeptIdentity(Id, r) && KeepsNoCopy(r);
}

bool ReadKeptIdentity(const std::string& Id, TOperationRecord& Record) {
    const platform::HANDLE handle =
        platform::CreateFile(IdentityFile(Id), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                             platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
    if (handle == platform::INVALID_HANDLE_VALUE) return false;
    std::string text(1024, '\0');
    uint32_t read = 0;
    const bool ok = platform::ReadFile(handle, text.data(), uint32_t(text.size()), &read);
    platform::CloseHandle(handle);
    if (!ok) return false;
    text.resize(read);
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    if (lines.size() != 6 || lines[5] != kIdentityEnd || lines[0].empty() || lines[1].empty()) return false;
    Record = TOperationRecord{};
    Record.Id = Id;
    Record.Operation = lines[0];
    Record.CatalogName = lines[1];
    Record.VolumeLabel = lines[2];
    Record.OtherCatalog = lines[3];
    Record.Phase = lines[4];
    return true;
}

void DropKept(const std::string& Id) {
    DropTable(CatalogDataFolder, KeptVolumeTable(Id));
    DropTable(CatalogDataFolder, KeptEntriesTable(Id));
}

namespace {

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

}  // namespace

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

}  // namespace catalog
