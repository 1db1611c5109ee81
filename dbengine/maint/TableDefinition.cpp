// Table definitions and table files: the checks of field and index definitions, and creating,
// deleting and renaming a table through a cursor.

#include <algorithm>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/file/FileHandler.h"
#include "dbengine/index/DefaultTextParams.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/util/EngineUtils.h"

namespace dbengine {

namespace {

constexpr size_t MaxTablePassword = 15;
constexpr int32_t MaxDefinitionIndexCount = 32;
constexpr uint16_t MinBlobBlockSize = 64;
// The record-ID suffix of a non-unique index's key.
constexpr uint16_t RecordIdKeyBytes = 4;

// A letter, "_" or a character 128..254 (the table's own names may use the upper half).
bool IsNameStart(char c) {
    auto u = static_cast<uint8_t>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 128 && u <= 254);
}

}  // namespace

// Reports a field error with this cursor's database and table filled in, so the checks below pass
// only the code and the field's name.
void TDataCursor::RaiseField(TEngineErrorCode code, const std::string& field) const {
    RaiseEngineError(code, {}, {}, GetDatabaseName(), TableName, field);
}

void TDataCursor::RaiseIndex(TEngineErrorCode code, const std::string& index,
                             const std::string& field) const {
    RaiseEngineError(code, {}, {}, GetDatabaseName(), TableName, field, index);
}

// Keeps asking until the session holds the password. HasPassword is tested again after each
// prompt, so a wrong answer leads to another prompt, and only AskPassword returning false ends the
// loop with an error. A password the session already holds causes no prompt.
void TDataCursor::RequirePassword(const std::string& password) {
    TDataSession* session = Database->Session;
    while (session == nullptr || !session->HasPassword(password))
        if (!AskPassword()) RaiseCursor(DBE_NOTSUFFTABLERIGHTS);
}

// Checks a whole definition and normalizes it in place: names are trimmed and cut, sizes, offsets
// and key sizes computed. Fields go before indexes because the index check finds fields by number
// and measures keys from their descriptors.
void TDataCursor::CheckTableDefinition(TTableDefinition& definition, int32_t lastAutoInc,
                                       bool allowAutoPrimary, bool allowCalculated) {
    if (definition.Encrypted) {
        // Only a trimmed copy is measured, which must have 1 to 15 characters; the definition
        // keeps its password as given.
        std::string password = TrimText(definition.Password);
        if (password.empty() || password.size() > MaxTablePassword) RaiseCursor(DBE_INVALIDPASSWORD);
    }
    // Language 0 needs no installed locale, so the lookup is skipped for it.
    if (definition.LanguageId != 0 &&
        !IsLocaleInstalled(MakeLocaleId(static_cast<uint16_t>(definition.LanguageId), definition.SortId)))
        RaiseCursor(DBE_CANNOTLOADLDDRV);
    if (definition.Fields.size() > MaxFieldCount || lastAutoInc < -1) RaiseCursor(DBE_FLDLIMIT);
    if (definition.SecondaryIndexes.size() > MaxDefinitionIndexCount) RaiseCursor(DBE_INDEXLIMIT);
    // A block size of 0 counts as 512 for this check only; the definition itself keeps the 0.
    uint16_t blockSize = definition.BlobBlockSize == 0 ? 512 : definition.BlobBlockSize;
    if (blockSize < MinBlobBlockSize) RaiseCursor(DBE_BLOBLIMIT);
    CheckFieldDescs(definition.Fields, allowCalculated, true);
    CheckIndexDescs(definition.Fields, definition, allowAutoPrimary);
}

// Normalizes and checks each descriptor in turn. With assignOffsets false the offsets passed in
// are kept, which SetFieldDescs needs because its fields are matched to the table's by offset.
void TDataCursor::CheckFieldDescs(std::vector<TFieldDescriptor>& fields, bool allowCalculated,
                                  bool assignOffsets) {
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldDescriptor& d = fields[i];
        // The cut comes before the duplicate test, so two long names that differ only past
        // MaxFieldNameLength count as the same name.
        d.Name = TrimText(d.Name).substr(0, MaxFieldNameLength);
        if (d.Name.empty() || !IsNameStart(d.Name[0])) RaiseField(DBE_INVALIDFIELDNAME, d.Name);
        for (size_t j = 0; j < fields.size(); ++j) {
            if (j == i) continue;
            // Descriptors after i are not normalized yet, so the other name is trimmed and cut
            // here in the same way before comparing.
            if (SameNameText(TrimText(fields[j].Name).substr(0, MaxFieldNameLength), d.Name))
                RaiseField(DBE_INVALIDFIELDNAME, d.Name);
            // Field numbers must be unique, since index definitions refer to fields by FieldNo and
            // not by position.
            if (fields[j].FieldNo == d.FieldNo) RaiseField(DBE_INVALIDFLDTYPE, d.Name);
        }
        if (d.FieldType == fldNone) RaiseField(DBE_INVALIDFLDTYPE, d.Name);
        bool sized = d.FieldType == fldString || d.FieldType == fldBytes || d.FieldType == fldVarBytes;
        if (sized) {
            if (d.Size > MaxFieldSize) RaiseField(DBE_INVALIDFLDTYPE, d.Name);
        } else {
            // Size has meaning only for strings and byte fields; whatever a caller left in it for
            // another type is dropped.
            d.Size = 0;
        }
        for (const std::string* text : {&d.DefaultValue, &d.MinValue, &d.MaxValue})
            if (!IsValidValueText(*text, d.FieldType)) RaiseField(DBE_INVALIDVCHKSTRUCT, d.Name);
        if (d.Calculated != 0 && !allowCalculated) RaiseField(DBE_INVALIDFLDTYPE, d.Name);
        if (d.FieldType != fldBCD) d.Decimals = 0;
        // Comes after Size and Decimals have been settled, so the value size is worked out from
        // the cleaned descriptor.
        ComputeValueSize(d);
    }
    if (assignOffsets) AssignFieldOffsets(fields);
}

// Checks the primary, secondary and full-text indexes against the fields and fills in each one's
// KeySize and FieldCount. The fields must have passed CheckFieldDescs first.
void TDataCursor::CheckIndexDescs(const std::vector<TFieldDescriptor>& fields, TTableDefinition& definition,
                                  bool allowAutoPrimary) {
    if (definition.SecondaryIndexes.size() > MaxSecondaryIndexes) RaiseCursor(DBE_INDEXLIMIT);
    auto fieldOf = [&](uint16_t number) -> const TFieldDescriptor* {
        for (const TFieldDescriptor& f : fields)
            if (f.FieldNo == number) return &f;
        return nullptr;
    };
    // Checks one ordinary index. Its field numbers must be packed at the front: 3, 5, 0, 0 is
    // accepted, while 3, 0, 5 fails at the 5 because a used slot follows an empty one.
    auto checkOne = [&](TIndexDescriptor& d, bool primary) {
        std::string name = primary ? std::string() : TrimText(d.Name);
        int keyPart = 0;
        uint8_t count = 0;
        bool ended = false;
        for (int k = 0; k < MaxIndexFields; ++k) {
            uint16_t number = d.FieldNumbers[k];
            if (number == 0) {
                ended = true;
                continue;
            }
            if (ended) RaiseIndex(DBE_INVALIDIDXDESC, name, std::to_string(number));
            const TFieldDescriptor* f = fieldOf(number);
            if (f == nullptr) {
                // With allowAutoPrimary, a primary key naming an unknown field is not an error:
                // the key ends there, with the fields counted so far.
                if (primary && allowAutoPrimary) break;
                RaiseIndex(DBE_INVALIDIDXDESC, name, std::to_string(number));
            }
            if (f->FieldType == fldBlob) RaiseIndex(DBE_SEARCHCOLREQD, name, f->Name);
            // Each field takes its key part plus one byte. Parts of 4 and 10 bytes give 5 + 11 =
            // 16, so KeySize becomes 16 for a unique index and 20 for a non-unique one, which adds
            // the record ID.
            keyPart += KeyPartSize(*f) + 1;
            ++count;
        }
        // A key with no fields passes only for a primary index under allowAutoPrimary; it then has
        // KeySize 0 and FieldCount 0.
        if (keyPart > MaxKeyFieldPart || (keyPart == 0 && !(primary && allowAutoPrimary)))
            RaiseIndex(DBE_INVALIDKEY, name);
        d.KeySize = static_cast<uint16_t>(keyPart + (d.Unique != 0 ? 0 : RecordIdKeyBytes));
        d.FieldCount = count;
        // A new index has no pages yet, so page numbers that came in with the definition are
        // cleared.
        d.RootPage = d.FreePage = d.DataRootPage = 0;
    };
    // The primary index is always nameless and unique, whatever the caller set, so its key never
    // gets the record-ID suffix.
    definition.PrimaryIndex.Name.clear();
    definition.PrimaryIndex.Unique = 1;
    checkOne(definition.PrimaryIndex, true);
    auto& secondaries = definition.SecondaryIndexes;
    for (size_t i = 0; i < secondaries.size(); ++i) {
        std::string upper = TrimText(secondaries[i].Name);
        UpperCaseLocale(0, 0, upper);
        if (upper.empty() || !IsNameStart(upper[0])) RaiseIndex(DBE_INVALIDINDEXNAME, secondaries[i].Name);
        for (size_t j = 0; j < secondaries.size(); ++j)
            if (j != i && SameNameText(TrimText(secondaries[j].Name), upper))
                RaiseIndex(DBE_INDEXEXISTS, secondaries[i].Name);
        checkOne(secondaries[i], false);
    }
    // The full-text index follows the same packing rule but takes only strings and memo BLOBs. It
    // may have no fields at all, and its key size is fixed instead of summed from the fields.
    TIndexDescriptor& text = definition.TextIndex;
    bool ended = false;
    uint8_t count = 0;
    for (int k = 0; k < MaxIndexFields; ++k) {
        uint16_t number = text.FieldNumbers[k];
        if (number == 0) {
            ended = true;
            continue;
        }
        const TFieldDescriptor* f = fieldOf(number);
        if (ended || f == nullptr) RaiseIndex(DBE_INVALIDIDXDESC, SysTextName, std::to_string(number));
        bool isText = f->FieldType == fldString || (f->FieldType == fldBlob && f->SubType == fldstMemo);
        if (!isText) RaiseIndex(DBE_SEARCHCOLREQD, SysTextName, f->Name);
        ++count;
    }
    text.FieldCount = count;
    text.KeySize = SysTextKeySize;
}

// Creates the table and ends in one of three ways: closed, open on a table whose creation is still
// pending, or open on a temporary table. The definition is passed by value, so the normalizing
// done by the checks stays in this copy.
void TDataCursor::CreateTable(TTableDefinition definition, bool allowAutoPrimary, bool overwrite) {
    CheckExclusive();
    CheckWritable();
    CheckTableDefinition(definition, 0, allowAutoPrimary, false);
    if (!overwrite && Database->TableExists(TableName, InMemory)) RaiseCursor(DBE_TABLEEXISTS);
    int32_t result =
        Database->CreateSharedTable(TableName, InMemory, IsTemporary, definition, CreatesInPlace, true);
    // Failures come back as negated error codes, so the sign is turned before raising.
    if (result < 0) RaiseCursor(static_cast<TEngineErrorCode>(-result));
    Table = Database->FindTable(TableName, InMemory);
    IsOpen = Table != nullptr;
    try {
        if (Table != nullptr) {
            Tables->TableCreated(definition, allowAutoPrimary, overwrite);
            // A table made aside takes its name only once its full-text parameters are in it: a
            // table it replaces stays until then.
            if (Table->CreationPending()) {
                WriteTextIndexParams();
                // The cursor returns with the creation still pending, so that records can be added
                // before the files take the table's name. FinishCreation must be called later to
                // complete the move.
                if (FillsBeforeMoveIn) {
                    StayOpenOnNewTable();
                    return;
                }
                Table->FinishCreation();
            } else if (StaysOpenAfterCreation && IsTemporary && (InMemory || TakeNewTemporaryFiles())) {
                // A temporary table in memory goes with its files' last handle, which are the
                // creating ones: the cursor keeps them.
                WriteTextIndexParams();
                StayOpenOnNewTable();
                return;
            }
        }
    } catch (...) {
        // The cursor is already marked open here, so a failure has to close it before the error
        // goes on to the caller.
        CloseCursor(false);
        throw;
    }
    // The new table's changes, its full-text parameters among them, are written as the cursor
    // lets it go.
    CloseCursor(false);
}

void TDataCursor::StayOpenOnNewTable() {
    // Open as OpenCursor leaves a cursor on a table it found open, its own changes written into
    // the new files first.
    Table->FlushBuffers(true);
    FieldDescs.clear();
    // The scratch setting belongs to the shared table, so it is changed only while this cursor is
    // the table's sole opener.
    if (Table->OpenCount == 1) Table->SetScratch(IsScratch && Exclusive);
    if (IsQueryResult == IsQuerySource) Table->IncUserCursorCount();
    TakeReadOnlyFrom(*Table);
    Life->Open();
}

bool TDataCursor::TakeNewTemporaryFiles() {
    // The creating handles stay open: each file is told to go with its last handle, as an open
    // of a temporary table would have it. All or none: a file left out would stay on the disk.
    TFileHandler* files[] = {Table->DataFile.get(), Table->IndexFile.get(), Table->BlobFile.get()};
    // The first two checks change nothing. They turn away memory files and a table whose data or
    // index file is not open; a missing BLOB file is accepted. Only then is any file marked.
    for (TFileHandler* file : files)
        if (file != nullptr && file->IsOpen && (file->File == nullptr || file->File->IsMemory()))
            return false;
    if (!Table->DataFile || !Table->DataFile->IsOpen || !Table->IndexFile || !Table->IndexFile->IsOpen)
        return false;
    for (TFileHandler* file : files)
        if (file != nullptr && file->IsOpen && !file->File->GoesWithLastHandle()) return false;
    return true;
}

// Completes what CreateTable left pending. It does nothing on a closed cursor or a table already
// finished, so a repeated call is harmless.
void TDataCursor::FinishCreation() {
    if (!IsOpen || Table == nullptr || !Table->CreationPending()) return;
    // Keys waiting aside go into the index before the files take the table's name.
    if (DeferredKeys != nullptr) BuildDeferredKeys();
    Table->FinishCreation();
}

void TDataCursor::LocalTableCreated(const TTableDefinition& definition) {
    SetKeyLanguage(static_cast<uint16_t>(definition.LanguageId), definition.SortId);
    std::vector<std::string> words;
    // A stop word list that is present but empty is kept as it is, meaning no stop words; only an
    // absent list brings in the defaults. An empty character set, by contrast, always stands for
    // the default set.
    if (definition.StopWords) {
        words = *definition.StopWords;
    } else {
        for (const char* w : DefaultStopWords) words.emplace_back(w);
    }
    SetTextIndexParams(
        &words, CharSetIsEmpty(definition.SpaceChars) ? DefaultSpaceChars() : definition.SpaceChars,
        CharSetIsEmpty(definition.IncludeChars) ? DefaultIncludeChars() : definition.IncludeChars);
}

// An open table answers from the header it holds in memory. A closed one is read through Tables,
// which can raise an error for a missing table or a refused password.
TDataHeader TDataCursor::ReadTableHeader() {
    if (IsOpen && Table != nullptr) return Table->DataFile->Header;
    return Tables->ReadClosedTableHeader();
}

TDataHeader TDataCursor::LocalReadClosedTableHeader() {
    if (!IsTableName(TableName)) RaiseCursor(DBE_OSENOENT);
    TDataHeader header;
    {
        TFileHandler file;
        file.FileName = Database->Directory + TableName + ".DAT";  // the name never ends in ".DAT"
        file.InMemory = InMemory;
        file.OpenFile();
        uint8_t bytes[DataHeaderSize];
        // The handler is closed on both paths, and before any password prompt, so the file is not
        // held open while an answer is awaited.
        try {
            file.ReadAt(0, bytes, DataHeaderSize);
        } catch (...) {
            file.CloseFile();
            throw;
        }
        file.CloseFile();
        header = TDataHeader::Decode(bytes);
    }
    if (header.Encrypted != 0) {
        // A data file object without a table serves only to get the password out of the header
        // just read.
        TDataFile reader(nullptr);
        reader.Header = header;
        RequirePassword(reader.GetPassword());
    }
    return header;
}

void TDataCursor::DeleteTable() {
    CheckClosed();
    try {
        // The header itself is not used. Reading it proves that the table exists and, if it is
        // encrypted, that the session has its password.
        ReadTableHeader();
    } catch (const EDbEngineError& e) {
        // No table: what a deletion or creation killed on the way left of one (an index or BLOB
        // file without its data file) goes all the same, and the table's absence is reported.
        if (e.ErrorCode != DBE_OSENOENT) throw;
        // An error from this cleanup is swallowed, so the throw below passes on the original
        // missing-table error.
        try {
            Tables->DeleteTable();
        } catch (...) {
        }
        throw;
    }
    return Tables->DeleteTable();
}

void TDataCursor::LocalDeleteTable() {
    int32_t result = Database->DeleteTableFiles(TableName, InMemory);
    if (result < 0) RaiseCursor(static_cast<TEngineErrorCode>(-result));
}

void TDataCursor::RenameTable(const std::string& newName) {
    CheckClosed();
    // Called for its checks, as in DeleteTable: a missing table or a refused password stops the
    // rename before any file is touched.
    ReadTableHeader();
    return Tables->RenameTable(newName);
}

void TDataCursor::LocalRenameTable(const std::string& newName) {
    int32_t result = Database->RenameTableFiles(TableName, newName, InMemory, false);
    if (result < 0) RaiseCursor(static_cast<TEngineErrorCode>(-result));
}

void TDataCursor::EmptyTable() {
    CheckExclusive();
    CheckWritable();
    // Keys waiting aside are dealt with first, so none are left to be added for records that the
    // emptying removes.
    BuildDeferredKeys();
    if (Table != nullptr) Tables->EmptyTable();
}

void TDataCursor::LocalEmptyTable() {
    // The parameters live in the index file, which is emptied: they are read first and written
    // again at close.
    LoadTextIndexParams();
    Table->EmptyTable();
    // Marks the parameters loaded above as unsaved, which is what gets them written back into the
    // emptied index file.
    TextParamsChanged = true;
    SaveChangeCounters();
}

void TDataCursor::SetTableInfo(const std::string& password, const std::string& description,
                               int32_t lastRecordId, int16_t userMajorVersion, int16_t userMinorVersion) {
    if (Table != nullptr)
        Table->DataFile->SetTableInfo(password, description, lastRecordId, userMajorVersion,
                                      userMinorVersion);
}

void TDataCursor::ReplaceIndexDesc(uint8_t indexNo, const TIndexDescriptor& desc) {
    if (Table == nullptr) return;
    Table->IndexFile->ReplaceIndexDesc(indexNo, desc);
    // The cursor's copy of the current index's state must follow its descriptor.
    if (indexNo == GetCurrentIndex()) ReloadIndexState();
}

void TDataCursor::RenameIndexDesc(uint8_t indexNo, const TIndexDescriptor& desc) {
    if (Table == nullptr) return;
    Table->IndexFile->RenameIndexDesc(indexNo, desc);
    if (indexNo == GetCurrentIndex()) ReloadIndexState();
}

// Puts a calculated field behind the record's current end and extends the record by its value plus
// one byte. With RecordSize 100 and ValueSize 8 the field gets offset 100 and RecordSize becomes
// 109. Placing the same field again would take up room again.
void TDataCursor::PlaceCalculatedField(TFieldDescriptor& d) {
    if (d.Calculated == 0) return;
    d.Offset = RecordSize;
    RecordSize = static_cast<uint16_t>(RecordSize + d.ValueSize + 1);
}

void TDataCursor::SetFieldDescs(std::vector<TFieldDescriptor> fields) {
    // Calculated fields are allowed here, and offsets stay as given because they tell which table
    // field each one reads.
    CheckFieldDescs(fields, true, false);
    for (TFieldDescriptor& d : fields) {
        PlaceCalculatedField(d);
        if (d.Calculated != 0 && d.Expression != nullptr) HasCalculatedFields = true;
    }
    FieldDescs = std::move(fields);
    FieldCount = static_cast<uint16_t>(FieldDescs.size());
    // Needs the new FieldDescs with calculated fields already placed, so it comes last.
    MapExpressionFields();
}

// Builds the two lists used when the cursor's fields differ from the table's: ExpressionFieldDescs
// has every table field and then the calculated ones, ColumnFieldDescs has the cursor's own fields
// renumbered to match. Both stay empty when FieldDescs can serve directly.
void TDataCursor::MapExpressionFields() {
    ExpressionFieldDescs.clear();
    ColumnFieldDescs.clear();
    if (Table == nullptr || RestructureMode) return;
    const uint16_t tableCount = GetTableFieldCount();
    // A field stands for the table field whose value it reads: the one at its offset.
    auto tableFieldAt = [&](const TFieldDescriptor& d) -> uint16_t {
        for (uint16_t f = 1; f <= tableCount; ++f) {
            const TFieldDescriptor* t = Table->DataFile->FieldDescriptorAt(f);
            if (t != nullptr && t->Offset == d.Offset && t->FieldType == d.FieldType) return f;
        }
        return 0;
    };
    bool same = true;
    for (size_t i = 0; i < FieldDescs.size() && same; ++i) {
        const TFieldDescriptor& d = FieldDescs[i];
        const auto position = static_cast<uint16_t>(i + 1);
        // A calculated field must be numbered above the table's fields, or its number would clash
        // with one of theirs; any other must sit at its own table position.
        same = d.Calculated != 0
                   ? d.FieldNo > tableCount
                   : d.FieldNo == position && position <= tableCount && tableFieldAt(d) == position;
    }
    // Fields that are the table's own in order, but only a leading run of them, still need the
    // whole table's fields for filters and calculated values that read the later ones.
    if (same && FieldDescs.size() >= tableCount) return;
    for (uint16_t f = 1; f <= tableCount; ++f) {
        TFieldDescriptor d;
        GetDataFileFieldDesc(f, d);
        d.FieldNo = static_cast<int16_t>(f);
        ExpressionFieldDescs.push_back(std::move(d));
    }
    for (size_t i = 0; i < FieldDescs.size(); ++i) {
        TFieldDescriptor d = FieldDescs[i];
        if (d.Calculated != 0) {
            // The number comes from the column's position. For a table A, B, C and a cursor
            // showing C, A and a calculated X, the columns become 3, 1 and 3 + 2 + 1 = 6, and the
            // expression list holds 1, 2, 3 and 6.
            d.FieldNo = static_cast<int16_t>(tableCount + i + 1);
            ExpressionFieldDescs.push_back(d);
        } else {
            // 0 for a field that reads no table field: no expression finds it.
            d.FieldNo = static_cast<int16_t>(tableFieldAt(d));
        }
        ColumnFieldDescs.push_back(std::move(d));
    }
}

// Records where each field comes from, for instance "Orders.Id" for field Id of table Orders, and
// places calculated fields on the way. Long names are cut to MaxOriginNameLength. On the server
// side the database's name is given instead of its directory.
void TDataCursor::SetFieldOrigins() {
    bool serverSide = Database->Session != nullptr && Database->Session->ServerSide;
    for (TFieldDescriptor& d : FieldDescs) {
        PlaceCalculatedField(d);
        d.OriginName = (TableName + "." + d.Name).substr(0, MaxOriginNameLength);
        d.OriginFieldNo = d.FieldNo;
        d.DatabaseName =
            (serverSide ? Database->DatabaseName : Database->Directory).substr(0, MaxOriginNameLength);
    }
}

bool TDataCursor::IndexExists(const std::string& name) const {
    if (Table == nullptr) return false;
    return Table->IndexFile->IndexNameExists(name);
}

}  // namespace dbengine
