/*
 * Presents one engine table as a dataset: it opens the table, chooses an index, limits it to key
 * ranges, follows a master table and manages the table's files. An open dataset works through its
 * own cursor; file operations need it closed and run on a short-lived cursor made by NewCursor
 * while the database is held. Searches and ranges share one array of key buffers, which are filled
 * by ordinary field assignment while the state is dsSetKey. Changing the index drops the current
 * range, so a master's range has to be loaded again afterwards. A cloned cursor serves lookups and
 * is discarded whenever the range changes.
 */
#include "dbsql/components/DbTable.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/cursor/TableCursor.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbSession.h"
#include "framework/core/Exception.h"
#include "framework/core/SysUtils.h"

namespace dbsql {

using namespace framework;

namespace {

// The ";" added to the input makes the loop store the last name too. Names are trimmed and empty
// ones dropped, so "A; B;;" gives "A" and "B", and an empty list gives no names.
std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : names + ";") {
        if (ch == ';') {
            std::string t = Trim(cur);
            if (!t.empty()) out.push_back(t);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    return out;
}

// Whether a ";"-separated field list starts with the names (letter case aside): they make the
// whole list or are followed by ";".
bool LeadingFieldsMatch(const std::string& list, const std::string& names) {
    // The character after the match keeps a longer name from passing: "CustNo;Date" starts with
    // "custno" because position 6 holds ";", while "CustNoExt" does not, as position 6 holds "E".
    // Empty names match nothing.
    if (names.empty() || list.size() < names.size() || !AnsiSameText(list.substr(0, names.size()), names))
        return false;
    return list.size() == names.size() || list[names.size()] == ';';
}

// One index of a table definition to make, from the framework's or the restructure list.
struct TIndexSpec {
    std::string Name;
    std::string Fields;
    TIndexOptions Options;
    uint8_t Compression;
};

// The full-text index every table gets: no fields, full key compression.
constexpr const char* SysTextIndexName = "Sys Text";
constexpr uint8_t FullKeyCompression = 3;

// Shared by CreateTable and AlterTable so that both encode a field alike. Names longer than the
// engine's limit are cut without an error.
dbengine::TFieldDescriptor EncodeFieldDesc(int fieldNo, const std::string& name, TFieldType type, int size,
                                           bool required) {
    TEngineFieldType t = EngineFieldType(type);
    dbengine::TFieldDescriptor d;
    d.FieldNo = int16_t(fieldNo);
    d.Name = name.substr(0, dbengine::MaxFieldNameLength);
    d.FieldType = t.Type;
    d.SubType = t.SubType;
    // A size that does not fit the descriptor reaches the engine's check as too large, not wrapped.
    auto stored = uint8_t(std::clamp(size, 0, 255));
    // The one size value means a length for strings and bytes but a number of decimals for BCD.
    // For other types it is not passed on. After the clamp, 300 arrives as 255 and -1 as 0.
    if (t.Type == dbengine::fldString || t.Type == dbengine::fldBytes || t.Type == dbengine::fldVarBytes)
        d.Size = stored;
    else if (t.Type == dbengine::fldBCD)
        d.Decimals = stored;
    d.Required = required ? 1 : 0;
    return d;
}

// Raises 10023 for an index of more than 16 fields, before any file is touched.
void CheckIndexSpecs(const std::vector<TIndexSpec>& specs, const std::string& database,
                     const std::string& table) {
    for (const TIndexSpec& spec : specs) {
        std::vector<std::string> names = SplitNames(spec.Fields);
        // PutIndexes writes one descriptor entry per name without a check of its own, so this test
        // has to run before it. With a limit of 16, names[16] is the seventeenth name, the first
        // one too many, and is the one reported.
        if (names.size() > size_t(dbengine::MaxIndexFields))
            dbengine::RaiseEngineError(dbengine::DBE_INVALIDIDXDESC, {}, {}, database, table,
                                       names[dbengine::MaxIndexFields], spec.Name);
    }
}

// The index descriptors of a definition; the first spec is the primary index when it is marked so.
void PutIndexes(dbengine::TTableDefinition& def, const std::vector<TIndexSpec>& specs,
                const std::function<uint16_t(const std::string&)>& fieldNumber) {
    def.TextIndex.Name = SysTextIndexName;
    def.TextIndex.Compression = FullKeyCompression;
    for (size_t i = 0; i < specs.size(); ++i) {
        const TIndexSpec& spec = specs[i];
        dbengine::TIndexDescriptor d;
        d.Name = spec.Name.substr(0, dbengine::MaxFieldNameLength);
        // The descriptor holds 0 or 1 for each option, so the option bits are tested one by one.
        d.Unique = (spec.Options & ixUnique) != 0 ? 1 : 0;
        d.Descending = (spec.Options & ixDescending) != 0 ? 1 : 0;
        d.CaseInsensitive = (spec.Options & ixCaseInsensitive) != 0 ? 1 : 0;
        d.Compression = spec.Compression;
        std::vector<std::string> names = SplitNames(spec.Fields);
        d.FieldCount = uint8_t(names.size());
        for (size_t k = 0; k < names.size(); ++k) {
            // The caller supplies the numbering, because CreateTable counts by position and
            // AlterTable uses the numbers stored in its definitions. An unknown name is also left
            // to the caller's function.
            d.FieldNumbers[k] = fieldNumber(names[k]);
            // The definitions carry one direction for the whole index, so each of its fields gets
            // the same one.
            d.FieldDescending[k] = d.Descending;
        }
        // Without a primary index first, the engine keeps its own record order as index 0.
        if (i == 0 && (spec.Options & ixPrimary) != 0)
            def.PrimaryIndex = d;
        else
            def.SecondaryIndexes.push_back(d);
    }
}

}  // namespace

TDbTable::TDbTable(TComponent* AOwner) : TDbDBDataSet(AOwner) {
    // The handlers capture this; FMasterLink is a member, so it does not outlive the table they
    // point to.
    FMasterLink.OnMasterChange = [this](TObject*) { MasterChanged(); };
    FMasterLink.OnMasterDisable = [this](TObject*) { MasterDisabled(); };
}

TDbTable::~TDbTable() {
    // A destructor raises nothing: a close that failed (a table that could not write what it
    // held) has already been reported to whoever closed it, or there is no one left to tell.
    try {
        // Closing has to happen in this destructor: once the base destructor runs, virtual calls
        // no longer reach the FreeCursorHandle and InternalClose of this class.
        Close();
    } catch (...) {
    }
}

// ---- Settings ------------------------------------------------------------------------------------

void TDbTable::SetTableName(const std::string& name) {
    std::string value = name.substr(0, std::min<size_t>(name.size(), 255));
    std::replace(value.begin(), value.end(), '/', '\\');
    // Assigning the present name again is allowed while the table is open; only a real change
    // demands a closed dataset.
    if (value == FTableName) return;
    CheckInactive();
    if (value.find(':') != std::string::npos || value.find('\\') != std::string::npos) {
        // The name is split after its last separator: "C:/data/orders" has its slashes turned, the
        // cut falls at 8, the first 8 characters become the database name and "orders" the table
        // name. An in-memory table drops the path and keeps its database.
        size_t cut = value.find_last_of("\\:") + 1;
        if (!InMemory()) SetDatabaseName(value.substr(0, cut));
        value = value.substr(cut);
    }
    FTableName = value;
    // DataEvent answers this event by marking the index and restructure definitions stale, since
    // they describe the table named before.
    DataEvent(dePropertyChange, 0);
}

// The value is read only when a cursor is made, so a change on an open table would have no effect;
// hence the check. The same holds for SetReadOnly and SetScratch.
void TDbTable::SetExclusive(bool value) {
    if (value == FExclusive) return;
    CheckInactive();
    FExclusive = value;
}

void TDbTable::SetReadOnly(bool value) {
    if (value == FReadOnly) return;
    CheckInactive();
    FReadOnly = value;
}

void TDbTable::SetScratch(bool value) {
    if (value == FScratch) return;
    CheckInactive();
    FScratch = value;
}

// FreeCursorHandle reads the flag while Close runs. It is reset on both ways out, as a flag left
// on would make a later ordinary Close discard what the cursor still holds.
void TDbTable::CloseDiscarding() {
    FDiscarding = true;
    try {
        Close();
    } catch (...) {
        FDiscarding = false;
        throw;
    }
    FDiscarding = false;
}

// An index is chosen by name or by fields, so setting one clears the other. On a closed table the
// name is just stored and takes effect when the table opens.
void TDbTable::SetIndexName(const std::string& name) {
    FIndexName = name;
    FIndexFieldNames.clear();
    if (Active()) {
        CheckBrowseMode();
        // The engine cursor must stand on the dataset's record before the index changes, so that
        // Resync can rebuild the view around that record. SelectIndex drops the range, so
        // CheckMasterRange puts the master's range back before the resync.
        UpdateCursorPos();
        SelectIndex();
        CheckMasterRange();
        Resync(0);
    }
}

void TDbTable::SetIndexFieldNames(const std::string& names) {
    // The fields must be the leading ones of an existing index, in the same order; SelectIndex
    // raises an error when it finds none on an open table.
    FIndexFieldNames = names;
    FIndexName.clear();
    if (Active()) {
        CheckBrowseMode();
        UpdateCursorPos();
        SelectIndex();
        CheckMasterRange();
        Resync(0);
    }
}

void TDbTable::DataEvent(TDataEvent event, intptr_t info) {
    if (event == dePropertyChange) {
        // The flags fall before the inherited handling, so whatever that sets off already finds
        // the lists stale and reloads them.
        IndexDefs.Updated = false;
        RestructureFieldDefs.Loaded = false;
        RestructureIndexDefs.Loaded = false;
    }
    TDbDBDataSet::DataEvent(event, info);
}

void TDbTable::CheckTableName() const {
    if (FTableName.empty()) DatabaseError(dbtmsg::SNoTableName, const_cast<TDbTable*>(this));
}

// ---- Cursors -------------------------------------------------------------------------------------

dbengine::TDataCursor* TDbTable::NewCursor(bool exclusive) const {
    // The cursor is configured but not opened, and the caller owns the pointer returned. Until the
    // release, the unique_ptr frees it if one of the setters raises.
    auto cursor = std::make_unique<dbengine::TDataCursor>(Database()->Handle());
    cursor->SetTableName(FTableName);
    cursor->SetInMemory(InMemory());
    cursor->SetExclusive(exclusive);
    cursor->SetReadOnly(FReadOnly);
    InstallPasswordCallback(*cursor);
    return cursor.release();
}

dbengine::TDataCursor* TDbTable::CreateCursorHandle() {
    CheckTableName();
    // The index list is marked stale at each open, so the next UpdateIndexDefs reads it from the
    // cursor now being opened.
    IndexDefs.Updated = false;
    std::unique_ptr<dbengine::TDataCursor> cursor(NewCursor(FExclusive));
    // Only the dataset's own cursor makes the table scratch: the cursors that make, restructure
    // or delete its files keep their journaled steps.
    cursor->SetScratch(FScratch);
    cursor->OpenCursor();
    // The engine opens a table it cannot write read-only.
    FReadOnly = cursor->GetReadOnly();
    return cursor.release();
}

void TDbTable::FreeCursorHandle() {
    // The lookup cursor is a clone of the main one, so it goes first, while its source still
    // exists.
    FreeLookupCursor();
    // Closed here discarding, the cursor has nothing left to write when the dataset frees it.
    if (FDiscarding && Cursor() != nullptr) Cursor()->CloseCursor(true);
    TDbDBDataSet::FreeCursorHandle();
}

// Uses the dataset's cursor when there is one; otherwise opens a shared, temporary one that lasts
// only for the call. The operation must therefore not keep the reference it is given.
void TDbTable::WithDefinitionCursor(unsigned reason, const std::function<void(dbengine::TDataCursor&)>& op) {
    if (Cursor() != nullptr) {
        op(static_cast<dbengine::TDataCursor&>(*Cursor()));
        return;
    }
    CheckTableName();
    HoldingDatabase(reason, [&] {
        std::unique_ptr<dbengine::TDataCursor> c(NewCursor(false));
        c->OpenCursor();
        op(*c);
        c->CloseCursor(false);
    });
}

// The reason flag is set before the operation and cleared on success and on error alike, so a
// failure does not leave the database held. Operations ask for the database's handle only inside
// the call, when the flag is already on.
void TDbTable::HoldingDatabase(unsigned reason, const std::function<void()>& op) {
    SetDBFlag(reason, true);
    try {
        op();
    } catch (...) {
        SetDBFlag(reason, false);
        throw;
    }
    SetDBFlag(reason, false);
}

// Gives file operations an exclusive, writable cursor whatever the table's own Exclusive and
// ReadOnly settings say, and insists that the dataset is closed. The cursor is handed over
// unopened, so an operation that needs the table open, as in EmptyTable, opens and closes it
// itself.
void TDbTable::WithTableCursor(const std::function<void(dbengine::TDataCursor&)>& op) {
    CheckInactive();
    CheckTableName();
    HoldingDatabase(dbfTable, [&] {
        std::unique_ptr<dbengine::TDataCursor> cursor(NewCursor(true));
        cursor->SetReadOnly(false);
        op(*cursor);
    });
}

// An open table exists without asking, and one without a name does not. If no database or handle
// can be had, the answer is false, not an error.
bool TDbTable::Exists() {
    if (Active()) return true;
    if (FTableName.empty()) return false;
    bool result = false;
    HoldingDatabase(dbfTable, [&] {
        dbengine::TDataDirectory* dir = Database() != nullptr ? Database()->Handle() : nullptr;
        result = dir != nullptr && dir->TableExists(FTableName, InMemory());
    });
    return result;
}

// ---- The table's files ---------------------------------------------------------------------------

void TDbTable::CreateTable() {
    CheckInactive();
    // Without field definitions, the dataset's own field objects supply them. Only fkData fields
    // count, because calculated and lookup fields are not stored in the table.
    if (FieldDefs.Count() == 0)
        for (int i = 0; i < Fields.Count(); ++i)
            if (Fields[i]->FieldKind == fkData)
                FieldDefs.Add(Fields[i]->FieldName, Fields[i]->DataType(), Fields[i]->Size(),
                              Fields[i]->Required);
    std::vector<TIndexSpec> specs;
    int primary = -1;
    for (int i = 0; i < IndexDefs.Count(); ++i) {
        const TIndexDef& idx = *IndexDefs[i];
        if ((idx.Options & ixPrimary) != 0 && primary < 0) primary = i;
        specs.push_back({idx.Name, idx.Fields, idx.Options, FKeyCompression});
    }
    CheckIndexSpecs(specs, DatabaseName(), FTableName);
    // PutIndexes recognises a primary index only in first place. The move is made in both lists
    // and keeps the order of the others: A, B, P with primary = 2 becomes P, A, B.
    if (primary > 0) {
        IndexDefs.Move(primary, 0);
        std::rotate(specs.begin(), specs.begin() + primary, specs.begin() + primary + 1);
    }

    dbengine::TTableDefinition def;
    def.UserMajorVersion = 1;
    def.BlobBlockSize = 512;
    for (int i = 0; i < FieldDefs.Count(); ++i) {
        const TFieldDef* fd = FieldDefs[i];
        def.Fields.push_back(EncodeFieldDesc(i + 1, fd->Name, fd->DataType, fd->Size, fd->Required));
    }
    // Numbers start at 1 to agree with the i + 1 given to the fields above: a name found at
    // position 0 is field 1. A name missing from the definitions raises an error before the engine
    // is called.
    PutIndexes(def, specs, [&](const std::string& name) -> uint16_t {
        int at = FieldDefs.IndexOf(name);
        if (at < 0) DatabaseError(FmtMsg(dbmsg::SFieldNotFound, {name}), this);
        return uint16_t(at + 1);
    });
    WithTableCursor([&](dbengine::TDataCursor& c) { c.CreateTable(def, true, false); });
}

void TDbTable::AlterTable(uint16_t LanguageId, uint16_t SortId, uint16_t UserMajorVersion,
                          uint16_t UserMinorVersion, bool Encrypted, const std::string& Password,
                          const std::string& Description, uint16_t BlobBlockSize, int32_t LastAutoIncValue,
                          bool SuppressBackups) {
    // Replaces the table's whole structure with the restructure lists, which the caller must have
    // loaded and edited first; fields and indexes absent from them are absent from the new
    // definition.
    CheckInactive();
    // The search starts at 1 because an index already in front needs no move. It comes before the
    // specs are built, so that they take over the final order.
    for (int i = 1; i < RestructureIndexDefs.Count(); ++i)
        if ((RestructureIndexDefs.GetItem(i)->Options & ixPrimary) != 0) {
            RestructureIndexDefs.MoveToFront(i);
            break;
        }
    std::vector<TIndexSpec> specs;
    for (int i = 0; i < RestructureIndexDefs.Count(); ++i) {
        const TRestructureIndexDef& idx = *RestructureIndexDefs.GetItem(i);
        specs.push_back({idx.Name, idx.Fields, idx.Options, idx.Compression});
    }
    CheckIndexSpecs(specs, DatabaseName(), FTableName);

    dbengine::TTableDefinition def;
    def.LanguageId = int16_t(LanguageId);
    def.SortId = SortId;
    def.UserMajorVersion = int16_t(UserMajorVersion);
    def.UserMinorVersion = int16_t(UserMinorVersion);
    def.Encrypted = Encrypted;
    def.Password = Password.substr(0, 255);
    def.Description = Description.substr(0, 255);
    def.BlobBlockSize = BlobBlockSize;
    auto valueText = [](const std::string& text) { return text.substr(0, dbengine::MaxValueTextLength); };
    for (int i = 0; i < RestructureFieldDefs.Count(); ++i) {
        const TRestructureFieldDef& f = *RestructureFieldDefs.GetItem(i);
        // The field keeps the number held in its definition instead of its position in the list.
        // The index fields below are looked up by the same FieldNo, so the two agree even when the
        // list was reordered.
        dbengine::TFieldDescriptor d = EncodeFieldDesc(f.FieldNo, f.Name, f.DataType, f.Size, f.Required);
        d.CharCase = f.CharCase;
        d.MinValue = valueText(f.MinimumValue);
        d.MaxValue = valueText(f.MaximumValue);
        d.DefaultValue = valueText(f.DefaultValue);
        d.Description = f.Description.substr(0, dbengine::MaxFieldDescriptionLength);
        def.Fields.push_back(d);
    }
    PutIndexes(def, specs, [&](const std::string& name) {
        return uint16_t(RestructureFieldDefs.FieldByName(name)->FieldNo);
    });
    // A callback is installed only when its event has a handler, and the flags passed to
    // RestructureTable tell the engine the same, so it does not report to a callback that was not
    // set.
    WithTableCursor([&](dbengine::TDataCursor& c) {
        if (OnRestructureProgress)
            c.SetRestructureProgressCallback(
                [this](dbengine::TDataCursor&, int percent) { OnRestructureProgress(this, percent); });
        if (OnDataLost)
            c.SetDataLostCallback([this](dbengine::TDataCursor&, int cause, const std::string& context,
                                         bool& continueWork, bool& stopAsking) {
                OnDataLost(this, TDataLossCause(cause), context, continueWork, stopAsking);
            });
        c.RestructureTable(def, true, LastAutoIncValue, SuppressBackups, bool(OnRestructureProgress),
                           bool(OnDataLost));
    });
    // The table's definitions changed: every list reloads when next asked.
    FieldDefs.Updated = false;
    IndexDefs.Updated = false;
    RestructureFieldDefs.Loaded = false;
    RestructureIndexDefs.Loaded = false;
}

void TDbTable::DeleteTable() {
    WithTableCursor([](dbengine::TDataCursor& c) { c.DeleteTable(); });
}

void TDbTable::RenameTable(const std::string& newName) {
    // The engine keeps the cursor's name as it was; the table takes the new one as given.
    WithTableCursor([&](dbengine::TDataCursor& c) { c.RenameTable(newName); });
    // Reached only when the engine has renamed the files; an error leaves the old name in place.
    FTableName = newName;
}

// An open table is emptied through its own cursor, and its record buffers are then cleared because
// they still hold deleted rows; the event comes last so that listeners read the empty state. A
// closed table needs exclusive use for the moment.
void TDbTable::EmptyTable() {
    if (Active()) {
        CheckBrowseMode();
        Cursor()->EmptyTable();
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    WithTableCursor([](dbengine::TDataCursor& c) {
        c.OpenCursor();
        c.EmptyTable();
        c.CloseCursor(false);
    });
}

bool TDbTable::VerifyRepair(bool verifyOnly, bool forceIndexRebuild) {
    // Verify and repair share this code and differ in whose events they report to. The references
    // held by the callbacks stay valid because the cursor is destroyed before this method returns.
    const TSteppedProgressEvent& progress = verifyOnly ? OnVerifyProgress : OnRepairProgress;
    const TLogEvent& log = verifyOnly ? OnVerifyLog : OnRepairLog;
    bool result = false;
    WithTableCursor([&](dbengine::TDataCursor& c) {
        if (progress)
            c.SetSteppedProgressCallback([&](dbengine::TDataCursor&, const std::string& step, int percent) {
                progress(this, step, percent);
            });
        if (log) c.SetLogCallback([&](dbengine::TDataCursor&, const std::string& line) { log(this, line); });
        result = c.VerifyRepairTable(verifyOnly, false, bool(progress), bool(log), forceIndexRebuild);
    });
    return result;
}

bool TDbTable::VerifyTable() {
    return VerifyRepair(true, false);
}

bool TDbTable::RepairTable(bool forceIndexRebuild) {
    // The engine's repair answers whether it found the table sound; when it had something to mend,
    // the repair succeeded if a quiet check finds the table sound now.
    if (VerifyRepair(false, forceIndexRebuild)) return true;
    bool sound = false;
    WithTableCursor(
        [&](dbengine::TDataCursor& c) { sound = c.VerifyRepairTable(true, false, false, false, false); });
    return sound;
}

// On a closed table the version is asked of a cursor that has its name and settings but is not
// opened.
int16_t TDbTable::UserVersion(bool major) {
    if (Cursor() != nullptr) {
        auto& c = static_cast<dbengine::TDataCursor&>(*Cursor());
        return major ? c.GetUserMajorVersion() : c.GetUserMinorVersion();
    }
    CheckTableName();
    int16_t result = 0;
    HoldingDatabase(dbfTable, [&] {
        std::unique_ptr<dbengine::TDataCursor> c(NewCursor(false));
        result = major ? c->GetUserMajorVersion() : c->GetUserMinorVersion();
    });
    return result;
}

uint16_t TDbTable::GetUserMajorVersion() {
    // The engine keeps the number signed while the interface is unsigned; the cast restores large
    // values. AlterTable stores 40000 as -25536, which comes back here as 40000.
    return uint16_t(UserVersion(true));
}

uint16_t TDbTable::GetUserMinorVersion() {
    return uint16_t(UserVersion(false));
}

// A closed table can list its fields too: they are read through a temporary cursor. Updated is set
// only after the load went through.
void TDbTable::InitFieldDefs() {
    if (Cursor() != nullptr) {
        TDbDBDataSet::InitFieldDefs();
        return;
    }
    CheckTableName();
    WithDefinitionCursor(dbfFieldList, [this](dbengine::TDataCursor& c) { LoadFieldDefs(c); });
    FieldDefs.Updated = true;
}

void TDbTable::UpdateIndexDefs() {
    if (IndexDefs.Updated) return;
    WithDefinitionCursor(dbfIndexList, [this](dbengine::TDataCursor& c) {
        IndexDefs.Clear();
        // Index 0 is the primary index or, if the table has none, the engine's internal order,
        // which is not listed. With two secondary indexes the loop covers 0 to 2 in the first case
        // and 1 to 2 in the second.
        for (int i = c.HasInternalPrimaryIndex() ? 1 : 0; i <= c.GetSecondaryIndexCount(); ++i) {
            dbengine::TIndexDescriptor d = c.GetIndexDesc(uint8_t(i));
            TIndexOptions options = 0;
            if (i == 0) options |= ixPrimary;
            if (d.Unique != 0) options |= ixUnique;
            if (d.Descending != 0) options |= ixDescending;
            if (d.CaseInsensitive != 0) options |= ixCaseInsensitive;
            std::string fields;
            for (int k = 0; k < d.FieldCount; ++k) {
                // A field number above the table's field count has no descriptor to ask for, so
                // the name list leaves it out.
                if (d.FieldNumbers[size_t(k)] > c.GetFieldCount()) continue;
                dbengine::TFieldDescriptor fd;
                c.GetFieldDesc(d.FieldNumbers[size_t(k)], fd);
                fields += (fields.empty() ? "" : ";") + fd.Name;
            }
            IndexDefs.Add(d.Name, fields, options);
        }
    });
    // Set last, so that a load that raised an error is tried again at the next call.
    IndexDefs.Updated = true;
}

// ---- Index information ---------------------------------------------------------------------------

void TDbTable::SelectIndex() {
    dbengine::TTableCursor& c = *Cursor();
    // Range keys are built for the fields of one index and mean nothing in another, so the range
    // goes before the index changes.
    ClearKeyRange();
    if (!FIndexFieldNames.empty()) {
        std::vector<std::string> names = SplitNames(FIndexFieldNames);
        int found = -1;
        for (int i = 0; i <= c.GetSecondaryIndexCount() && found < 0; ++i) {
            dbengine::TIndexDescriptor d = c.GetIndexDesc(uint8_t(i));
            // An index may have more fields than were asked for, but not fewer. "A;B" is met by an
            // index on A, B, C and not by one on B, A; the lowest-numbered match is taken.
            if (d.FieldCount < names.size()) continue;
            bool match = true;
            for (size_t k = 0; k < names.size() && match; ++k) {
                dbengine::TFieldDescriptor fd;
                c.GetFieldDesc(d.FieldNumbers[k], fd);
                match = SameText(fd.Name, names[k]);
            }
            if (match) found = i;
        }
        if (found < 0) DatabaseError(FmtMsg(dbmsg::SNoFieldIndexes, {FIndexFieldNames}), this);
        c.SetIndexNumber(uint8_t(found));
        FIndexNo = found;
    } else if (!FIndexName.empty()) {
        c.SetIndexName(FIndexName);
        for (int i = 0; i <= c.GetSecondaryIndexCount(); ++i)
            if (SameText(c.GetIndexDesc(uint8_t(i)).Name, FIndexName)) FIndexNo = i;
    } else {
        c.SetIndexNumber(0);
        FIndexNo = 0;
    }
    IndexChanged();
    // Must follow the new FIndexNo: key edits, GetIndexField and master ranges work from the
    // details cached here.
    ReadIndexInfo();
}

void TDbTable::ReadIndexInfo() {
    dbengine::TIndexDescriptor d = Cursor()->GetIndexDesc(uint8_t(FIndexNo));
    CaseInsIndex = d.CaseInsensitive != 0;
    KeyFieldCount = d.FieldCount;
    KeySize = d.KeySize;
    // The whole number array is copied, but only its first KeyFieldCount entries belong to the
    // key, which is why GetIndexField checks against that count.
    IndexFieldMap.assign(d.FieldNumbers.begin(), d.FieldNumbers.end());
}

// The buffers are prepared first, because they need the open cursor's record size and the later
// steps use them. The master's range comes last, as its values go into the fields of the index
// just selected.
void TDbTable::ApplyIndexSettings() {
    ClearKeyBuffers();
    SelectIndex();
    Cursor()->SetToBegin();
    CheckMasterRange();
}

void TDbTable::InternalClose() {
    TDbDBDataSet::InternalClose();
    // An emptied record also serves as a sign: ClearKeyRange takes it to mean that no buffers have
    // been prepared.
    for (TKeyBuffer& b : FKeyBuffers) b = TKeyBuffer{};
    FKeyBuffer = nullptr;
    FIndexNo = 0;
}

TField* TDbTable::GetIndexField(int index) const {
    // Translates a position in the key to a field number and then to the field object. With two
    // key fields, 0 and 1 are valid and 2 raises an error. A key field without a field object is
    // an error as well, named from the definitions where possible.
    if (index < 0 || index >= KeyFieldCount)
        DatabaseError(dbtmsg::SFieldIndexError, const_cast<TDbTable*>(this));
    int fieldNo = IndexFieldMap[size_t(index)];
    for (int i = 0; i < Fields.Count(); ++i)
        if (Fields[i]->FieldNo() == fieldNo) return Fields[i];
    std::string name = fieldNo >= 1 && fieldNo <= FieldDefs.Count() ? FieldDefs[fieldNo - 1]->Name : "";
    DatabaseError(FmtMsg(dbtmsg::SIndexFieldMissing, {name}), const_cast<TDbTable*>(this));
    return nullptr;
}

void TDbTable::SetIndexField(int index, const Variant& value) {
    GetIndexField(index)->SetValue(value);
}

// ---- Key buffers ---------------------------------------------------------------------------------

void TDbTable::ClearKeyBuffer(TKeyBuffer& buffer) {
    buffer.Modified = false;
    buffer.FieldCount = 0;
    // The record is sized to the engine's layout, so the cursor must be open. InitRecord then
    // gives it the form of an empty record before any key field is written.
    buffer.Record.assign(Cursor()->GetRecordSize(), 0);
    Cursor()->InitRecord(buffer.Record.data());
}

void TDbTable::ClearKeyBuffers() {
    for (TKeyBuffer& b : FKeyBuffers) ClearKeyBuffer(b);
}

TRecordBuffer TDbTable::GetActiveRecBuf() {
    // This redirection lets ordinary field assignments fill a key: while the state is dsSetKey,
    // fields read and write the current key buffer instead of a table record.
    if (State() == dsSetKey) return FKeyBuffer != nullptr ? FKeyBuffer->Record.data() : nullptr;
    return TDbDBDataSet::GetActiveRecBuf();
}

void TDbTable::BeginKeyEdit(TKeyIndex which, bool clear) {
    CheckBrowseMode();
    FKeyBuffer = &FKeyBuffers[which];
    // The copy is taken before any clearing, so that Cancel brings back the key as it was before
    // the edit began.
    FKeyBuffers[kiSave] = *FKeyBuffer;
    if (clear) ClearKeyBuffer(*FKeyBuffer);
    SetState(dsSetKey);
    SetModified(FKeyBuffer->Modified);
    DataEvent(deDataSetChange, 0);
}

void TDbTable::EndKeyEdit(bool keep) {
    // Sent while the state is still dsSetKey, so that whatever listeners write in answer lands in
    // the key buffer. Modified is likewise read before the state returns to browse.
    DataEvent(deCheckBrowseMode, 0);
    if (keep)
        FKeyBuffer->Modified = Modified();
    else
        *FKeyBuffer = FKeyBuffers[kiSave];
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TDbTable::Post() {
    if (State() == dsSetKey)
        EndKeyEdit(true);
    else
        TDbDBDataSet::Post();
}

void TDbTable::Cancel() {
    if (State() == dsSetKey)
        EndKeyEdit(false);
    else
        TDbDBDataSet::Cancel();
}

int TDbTable::KeyFieldsUsed() const {
    return FKeyBuffer != nullptr ? FKeyBuffer->FieldCount : 0;
}

void TDbTable::SetKeyFieldsUsed(int count) {
    if (State() != dsSetKey || FKeyBuffer == nullptr) DatabaseError(dbdmsg::SNotEditing, this);
    // The count is held within the current index: with three key fields, 5 becomes 3 and -1
    // becomes 0.
    FKeyBuffer->FieldCount = std::clamp(count, 0, KeyFieldCount);
}

void TDbTable::SetKeyValues(TKeyIndex which, const std::vector<Variant>& values) {
    // Fewer values than key fields are allowed. One value for a three-field key sets FieldCount to
    // 1, so only the first field is compared. If an assignment fails, the earlier key is restored
    // before the error goes on.
    if (int(values.size()) > KeyFieldCount) DatabaseError(dbtmsg::SFieldIndexError, this);
    BeginKeyEdit(which, true);
    try {
        for (size_t i = 0; i < values.size(); ++i) SetIndexField(int(i), values[i]);
        FKeyBuffer->FieldCount = int(values.size());
    } catch (...) {
        EndKeyEdit(false);
        throw;
    }
    EndKeyEdit(true);
    // Marks the key as given even when the value list was empty; ApplyKeyRange would otherwise
    // pass that bound as null.
    FKeyBuffers[which].Modified = true;
}

// ---- Key search ----------------------------------------------------------------------------------

void TDbTable::SetKey() {
    BeginKeyEdit(kiLookup, true);
}

void TDbTable::EditKey() {
    BeginKeyEdit(kiLookup, false);
}

bool TDbTable::FindKeyBuffer(bool nearest) {
    CheckBrowseMode();
    if (!nearest && BeforeScroll) BeforeScroll(this);
    // The search moves the engine cursor off the dataset's record. The dataset is told beforehand,
    // so that UpdateCursorPos does reposition the cursor if nothing is found.
    CursorPosChanged();
    const TKeyBuffer& key = FKeyBuffers[kiLookup];
    bool found = Cursor()->FindKey(false, key.Record.data(), key.FieldCount, nearest, 0, nullptr);
    if (!found && !nearest) {
        // The dataset stays on its record: the cursor goes back to it.
        UpdateCursorPos();
        return false;
    }
    Resync(nearest ? rmCenter : rmExact | rmCenter);
    if (AfterScroll) AfterScroll(this);
    return found;
}

bool TDbTable::GotoKey() {
    CheckActive();
    return FindKeyBuffer(false);
}

void TDbTable::GotoNearest() {
    CheckActive();
    FindKeyBuffer(true);
}

bool TDbTable::FindKey(const std::vector<Variant>& keyValues) {
    CheckActive();
    // The values replace the lookup key and stay there, so a later GotoKey repeats the search and
    // EditKey can alter it.
    SetKeyValues(kiLookup, keyValues);
    return GotoKey();
}

void TDbTable::FindNearest(const std::vector<Variant>& keyValues) {
    CheckActive();
    SetKeyValues(kiLookup, keyValues);
    GotoNearest();
}

// ---- Ranges --------------------------------------------------------------------------------------

void TDbTable::SetRangeStart() {
    BeginKeyEdit(kiRangeStart, true);
    // A bound counts as set as soon as its edit starts, even if no field is assigned. The
    // dataset's own flag is raised too, because EndKeyEdit copies it back over the buffer's.
    FKeyBuffer->Modified = true;
    SetModified(true);
}

void TDbTable::SetRangeEnd() {
    BeginKeyEdit(kiRangeEnd, true);
    FKeyBuffer->Modified = true;
    SetModified(true);
}

void TDbTable::EditRangeStart() {
    BeginKeyEdit(kiRangeStart, false);
}

void TDbTable::EditRangeEnd() {
    BeginKeyEdit(kiRangeEnd, false);
}

bool TDbTable::ApplyKeyRange() {
    TKeyBuffer& start = FKeyBuffers[kiRangeStart];
    TKeyBuffer& end = FKeyBuffers[kiRangeEnd];
    // Compares the range asked for with the one in force. When they are equal the engine is left
    // alone, and the false result keeps ApplyRange from jumping to the first record.
    if (start == FKeyBuffers[kiCurRangeStart] && end == FKeyBuffers[kiCurRangeEnd]) return false;
    // A bound that was not set goes to the engine as null, which leaves that side of the range
    // open.
    Cursor()->SetRange(false, start.Modified ? start.Record.data() : nullptr, start.FieldCount,
                       end.Modified ? end.Record.data() : nullptr, end.FieldCount);
    FKeyBuffers[kiCurRangeStart] = start;
    FKeyBuffers[kiCurRangeEnd] = end;
    // The clone, and any remembered answer, was made for the earlier range; GetLookupCursor has to
    // decide again.
    FreeLookupCursor();
    return true;
}

bool TDbTable::ClearKeyRange() {
    // Returns true only if a range was in force, so callers know whether to resync. Only the two
    // current buffers are cleared; the start and end asked for remain, and ApplyRange can apply
    // them again.
    if (Cursor() == nullptr || FKeyBuffers[kiCurRangeStart].Record.empty()) return false;
    if (!FKeyBuffers[kiCurRangeStart].Modified && !FKeyBuffers[kiCurRangeEnd].Modified) return false;
    Cursor()->ResetRange();
    ClearKeyBuffer(FKeyBuffers[kiCurRangeStart]);
    ClearKeyBuffer(FKeyBuffers[kiCurRangeEnd]);
    FreeLookupCursor();
    return true;
}

void TDbTable::ApplyRange() {
    CheckBrowseMode();
    if (ApplyKeyRange()) First();
}

void TDbTable::CancelRange() {
    CheckBrowseMode();
    // Done before the range is lifted, so that the dataset stays on its record while the rows
    // around it reappear.
    UpdateCursorPos();
    if (ClearKeyRange()) Resync(0);
}

void TDbTable::SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues) {
    CheckActive();
    SetKeyValues(kiRangeStart, startValues);
    SetKeyValues(kiRangeEnd, endValues);
    ApplyRange();
}

// ---- Master/detail -------------------------------------------------------------------------------

void TDbTable::SetMasterSource(TDataSource* source) {
    // A table that, directly or through others, already feeds this source cannot also depend on
    // it: each change of record would set off the next.
    if (source != nullptr && IsLinkedTo(source)) DatabaseError(dbtmsg::SCircularDataLink, this);
    FMasterLink.SetDataSource(source);
}

// Builds a range that holds exactly the rows matching the master: a master value of 7 gives start
// 7 and end 7. Values are paired by position, so the selected index must begin with the link
// fields in the master's order.
void TDbTable::LoadLinkRange(const std::vector<TField*>& fields) {
    // The key fields written here do not make the dataset's record modified.
    const bool wasModified = Modified();
    TDataSetState saved = SetTempState(dsSetKey);
    TKeyBuffer* savedKey = FKeyBuffer;
    TKeyBuffer& start = FKeyBuffers[kiRangeStart];
    // Run on success and on error: the state, the current key buffer and the modified flag were
    // borrowed, and an edit in progress depends on getting them back.
    auto restore = [&] {
        FKeyBuffer = savedKey;
        RestoreState(saved);
        SetModified(wasModified);
    };
    try {
        ClearKeyBuffer(start);
        FKeyBuffer = &start;
        start.Modified = true;
        for (size_t i = 0; i < fields.size(); ++i) GetIndexField(int(i))->SetValue(fields[i]->AsVariant());
        start.FieldCount = int(fields.size());
    } catch (...) {
        restore();
        throw;
    }
    restore();
    FKeyBuffers[kiRangeEnd] = start;
}

void TDbTable::CheckMasterRange() {
    // Loads the range without moving to a record, because callers position the dataset themselves.
    // Without an active link or link fields, nothing is changed.
    if (!FMasterLink.Active() || FMasterLink.Fields().empty()) return;
    LoadLinkRange(FMasterLink.Fields());
    ApplyKeyRange();
}

void TDbTable::MasterChanged() {
    // Any pending edit is settled first, while the old range still holds. ApplyRange then goes to
    // the first detail row, but only if the master's key values really changed.
    CheckBrowseMode();
    LoadLinkRange(FMasterLink.Fields());
    ApplyRange();
}

void TDbTable::MasterDisabled() {
    CancelRange();
}

void TDbTable::DoOnNewRecord() {
    // A new detail row takes over the master's values so that it falls inside the current range.
    // This comes before the inherited step, which can still replace them.
    if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
        const std::vector<TField*>& master = FMasterLink.Fields();
        for (size_t i = 0; i < master.size(); ++i) GetIndexField(int(i))->SetValue(master[i]->AsVariant());
    }
    TDbDBDataSet::DoOnNewRecord();
}

// An index name decides alone; next come the index fields, matched as leading fields; with neither
// set, the primary index is taken. The result is null when nothing fits.
const TIndexDef* TDbTable::DetailIndexDef() {
    IndexDefs.Update();
    if (!FIndexName.empty()) return IndexDefs.Find(FIndexName);
    for (int i = 0; i < IndexDefs.Count(); ++i) {
        const TIndexDef* idx = IndexDefs[i];
        if (FIndexFieldNames.empty() ? (idx->Options & ixPrimary) != 0
                                     : LeadingFieldsMatch(idx->Fields, FIndexFieldNames))
            return idx;
    }
    return nullptr;
}

void TDbTable::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    // Both lists are emptied first, so without a usable link the caller gets two empty lists. The
    // detail list also stays empty when no index fits.
    masterFields.clear();
    detailFields.clear();
    TDataSource* source = MasterSource();
    if (source == nullptr || source->DataSet() == nullptr || MasterFields().empty()) return;
    source->DataSet()->GetFieldList(masterFields, MasterFields());
    if (const TIndexDef* idx = DetailIndexDef()) GetFieldList(detailFields, idx->Fields);
}

void TDbTable::GotoCurrent(TDbTable* other) {
    CheckActive();
    CheckBrowseMode();
    other->CheckBrowseMode();
    if (!AnsiSameText(DatabaseName(), other->DatabaseName()) || !AnsiSameText(FTableName, other->TableName()))
        DatabaseError(dbtmsg::SIncompatibleTables, this);
    // The other dataset's cursor may stand elsewhere than on the record it shows, so it is brought
    // there before its position is copied.
    other->UpdateCursorPos();
    auto& mine = static_cast<dbengine::TDataCursor&>(*Cursor());
    mine.CheckError(mine.SetToCursor(static_cast<dbengine::TDataCursor&>(*other->Cursor())), std::string());
    if (BeforeScroll) BeforeScroll(this);
    Resync(rmExact | rmCenter);
    if (AfterScroll) AfterScroll(this);
}

// ---- The lookup cursor ---------------------------------------------------------------------------

bool TDbTable::FindIndexForLookup(const std::string& keyFields, bool caseInsensitive,
                                  std::string& indexName) {
    IndexDefs.Update();
    // Descending and expression indexes are ruled out. Case matters only when a string field takes
    // part: an index on an integer field serves both kinds of search, one on a string field only
    // the kind it was built for.
    auto usable = [&](const TIndexDef& idx) {
        if ((idx.Options & (ixDescending | ixExpression)) != 0) return false;
        bool hasString = false;
        for (const std::string& name : SplitNames(idx.Fields)) {
            int at = FieldDefs.IndexOf(name);
            if (at >= 0 && (FieldDefs[at]->DataType == ftString || FieldDefs[at]->DataType == ftFixedChar))
                hasString = true;
        }
        return !hasString || ((idx.Options & ixCaseInsensitive) != 0) == caseInsensitive;
    };
    // Exact matches are tried over all indexes before leading ones, so for "A" an index on "A"
    // wins over one on "A;B" that stands earlier in the list.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < IndexDefs.Count(); ++i) {
            const TIndexDef& idx = *IndexDefs[i];
            bool fits =
                pass == 0 ? AnsiSameText(idx.Fields, keyFields) : LeadingFieldsMatch(idx.Fields, keyFields);
            if (fits && usable(idx)) {
                indexName = idx.Name;
                return true;
            }
        }
    return false;
}

dbengine::TDataCursor* TDbTable::GetLookupCursor(const std::string& keyFields, bool caseInsensitive) {
    // A null answer is remembered as well, so that repeated lookups on fields without an index do
    // not search the definitions each time.
    if (FLookupKnown && FLookupFields == keyFields && FLookupCaseIns == caseInsensitive)
        return FLookupCursor.get();
    FreeLookupCursor();
    // A clone would not keep the range.
    if (FKeyBuffers[kiCurRangeStart].Modified || FKeyBuffers[kiCurRangeEnd].Modified) return nullptr;
    std::string indexName;
    if (FindIndexForLookup(keyFields, caseInsensitive, indexName) && Cursor() != nullptr) {
        // The clone can take another index and move about without disturbing the dataset's own
        // cursor.
        std::unique_ptr<dbengine::TDataCursor> clone =
            static_cast<dbengine::TDataCursor&>(*Cursor()).CloneCursor();
        if (indexName.empty())
            clone->SetIndexNumber(0);
        else
            clone->SetIndexName(indexName);
        FLookupCursor = std::move(clone);
    }
    FLookupKnown = true;
    FLookupFields = keyFields;
    FLookupCaseIns = caseInsensitive;
    return FLookupCursor.get();
}

void TDbTable::FreeLookupCursor() {
    if (FLookupCursor != nullptr) {
        // The pointer leaves the member before the close, so if closing raises an error the member
        // is already empty and the local pointer still frees the clone.
        std::unique_ptr<dbengine::TDataCursor> clone = std::move(FLookupCursor);
        clone->CloseCursor(false);
    }
    FLookupKnown = false;
    FLookupFields.clear();
}

void TDbTable::InternalRefresh() {
    TDbDBDataSet::InternalRefresh();
    // The lookup clone is a cursor of its own, so refreshing the main one does not bring it up to
    // date.
    if (FLookupCursor != nullptr) FLookupCursor->Refresh();
}

}  // namespace dbsql
