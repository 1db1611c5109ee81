// CREATE TABLE, ALTER TABLE, DROP TABLE, CREATE INDEX and DROP INDEX: the engine's field and index
// descriptors made from the statement's definitions and handed to the table operations.

#include <algorithm>
#include <bitset>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/FieldDescriptor.h"
#include "dbengine/expr/ExpTypeCheck.h"
#include "dbengine/index/DefaultTextParams.h"
#include "dbengine/index/IndexFormat.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/sql/DataQuery.h"
#include "dbsql/sql/QueryStatement.h"
#include "framework/core/SysUtils.h"

namespace dbsql {

namespace {

// The message goes in the last argument and the other details stay empty. Callers use their
// iterator right after the check without an else branch, which is sound only because this function
// does not return.
[[noreturn]] void DefinitionError(const std::string& message) {
    dbengine::RaiseEngineError(dbengine::DBE_SQLPARSE, {}, {}, {}, {}, {}, {}, message);
}

// Reads the plain members that ApplyDefinition fills (number, name, type, size), so
// ApplyDefinition must have run on the field first.
dbengine::TFieldDescriptor FieldOfDefinition(const TCreateField& field) {
    dbengine::TFieldDescriptor desc;
    desc.FieldNo = field.FieldNumber;
    // A longer name is cut, not refused: of 35 characters the first 30 stay. The description,
    // limits and default are cut at 50 in the same way.
    desc.Name = field.ColumnName.substr(0, 30);
    desc.Description = field.Description.substr(0, 50);
    desc.FieldType = field.DataType;
    desc.SubType = field.SubType;
    // Only strings and byte fields take a length from the definition, and only BCD takes decimals.
    // For other types the descriptor keeps its initial values.
    if (field.DataType == dbengine::fldString || field.DataType == dbengine::fldBytes ||
        field.DataType == dbengine::fldVarBytes)
        desc.Size = field.Size;
    if (field.DataType == dbengine::fldBCD) desc.Decimals = field.Scale;
    desc.Required = field.Required ? 1 : 0;
    desc.CharCase = field.CharCase;
    desc.MinValue = field.MinValue.substr(0, 50);
    desc.MaxValue = field.MaxValue.substr(0, 50);
    desc.DefaultValue = field.DefaultValue.substr(0, 50);
    return desc;
}

// A stored field as a new definition gives it: what the engine works out itself (offsets,
// value sizes, origins) is left for the checks to fill.
dbengine::TFieldDescriptor FieldOfTable(const dbengine::TFieldDescriptor& stored) {
    dbengine::TFieldDescriptor desc;
    // The old number ties the new definition to the stored column, so its values survive the
    // rebuild. ExecuteAlterTable therefore gives added columns numbers above the existing ones.
    desc.FieldNo = stored.FieldNo;
    desc.Name = stored.Name;
    desc.Description = stored.Description;
    desc.FieldType = stored.FieldType;
    desc.SubType = stored.SubType;
    desc.Size = stored.Size;
    desc.Decimals = stored.Decimals;
    desc.Required = stored.Required;
    desc.CharCase = stored.CharCase;
    desc.MinValue = stored.MinValue;
    desc.MaxValue = stored.MaxValue;
    desc.DefaultValue = stored.DefaultValue;
    return desc;
}

// A stored index as a new definition gives it: its name, flags and key fields.
dbengine::TIndexDescriptor IndexOfTable(const dbengine::TIndexDescriptor& stored) {
    dbengine::TIndexDescriptor desc;
    desc.Name = stored.Name;
    desc.Descending = stored.Descending;
    desc.CaseInsensitive = stored.CaseInsensitive;
    desc.Unique = stored.Unique;
    desc.Compression = stored.Compression;
    desc.FieldCount = stored.FieldCount;
    desc.FieldDescending = stored.FieldDescending;
    // Key fields are given by field number, not by place, so within a definition the index still
    // means the same columns after ALTER TABLE has moved or renamed them.
    desc.FieldNumbers = stored.FieldNumbers;
    return desc;
}

// Packs 256 flags into bytes, lowest bit first: character 65 sets bit 1 of byte 8 (65 / 8 = 8, 65
// % 8 = 1). The set must start zeroed because bits are only added to it.
dbengine::TCharSet CharSetOf(const std::bitset<256>& chars) {
    dbengine::TCharSet set{};
    for (size_t c = 0; c < chars.size(); ++c)
        if (chars.test(c)) set[c / 8] = static_cast<uint8_t>(set[c / 8] | (1u << (c % 8)));
    return set;
}

// Gives the first field of that name or end(). The result points into the caller's vector, so an
// insert or erase there makes it invalid.
std::vector<dbengine::TFieldDescriptor>::iterator FindField(std::vector<dbengine::TFieldDescriptor>& fields,
                                                            const std::string& name) {
    return std::find_if(fields.begin(), fields.end(), [&](const dbengine::TFieldDescriptor& f) {
        return framework::SameText(f.Name, name);
    });
}

// A cursor opened exclusively on the statement's target for the time of one definition
// statement, and closed again also when the statement fails.
class TOpenTarget {
public:
    // The password callback is set before opening, because the open may need it. If the open
    // throws, the destructor does not run, and the caller's unique_ptr still frees the cursor.
    TOpenTarget(dbengine::TDataCursor& cursor, TQueryStatement* statement) : Cursor(cursor) {
        Cursor.SetPasswordCallback([statement](dbengine::TDataCursor&) { return statement->AskPassword(); });
        Cursor.OpenCursor();
    }
    ~TOpenTarget() {
        // An exception that left a destructor would end the program, all the more while another
        // one is already on its way up.
        try {
            Cursor.CloseCursor(false);
        } catch (...) {  // the statement's own failure is the one reported
        }
    }
    // A copy would close the same cursor a second time.
    TOpenTarget(const TOpenTarget&) = delete;
    TOpenTarget& operator=(const TOpenTarget&) = delete;
    // Only a reference: the cursor must outlive this object. Callers declare the cursor first, so
    // it is destroyed last, after it has been closed here.
    dbengine::TDataCursor& Cursor;
};

}  // namespace

// Resolves the key's column names against the field list the table is to have. CREATE INDEX passes
// the stored fields; ALTER TABLE passes the already changed ones, so a column dropped earlier in
// the statement is reported as invalid. Raises an error on the first unknown name or when the key
// is full.
dbengine::TIndexDescriptor TDataQuery::IndexOfDefinition(
    TCreateIndex& index, const std::vector<dbengine::TFieldDescriptor>& fields) {
    index.BuildColumnNames();
    dbengine::TIndexDescriptor desc;
    desc.Name = index.IndexName.substr(0, 30);
    desc.Unique = index.Unique ? 1 : 0;
    desc.Descending = index.Descending ? 1 : 0;
    desc.CaseInsensitive = index.NoCase ? 1 : 0;
    desc.Compression = index.Compression;
    for (const std::string& name : index.ColumnNames) {
        const auto found = std::find_if(
            fields.begin(), fields.end(),
            [&](const dbengine::TFieldDescriptor& f) { return framework::SameText(f.Name, name); });
        if (found == fields.end())
            DefinitionError("Invalid field name '" + name + "'" + " specified for index " + "'" +
                            index.IndexName + "'");
        // More key fields than an index holds: refused as the engine refuses such an index.
        if (desc.FieldCount >= desc.FieldNumbers.size())
            dbengine::RaiseEngineError(dbengine::DBE_INDEXLIMIT, {}, {}, TargetDatabase()->GetDatabaseName(),
                                       ResultTableName);
        // The statement has one direction for the whole key, and it is repeated for each field:
        // DESC on (B, A) marks both. This write must precede the next line, which moves FieldCount
        // on.
        desc.FieldDescending[desc.FieldCount] = desc.Descending;
        desc.FieldNumbers[desc.FieldCount++] = static_cast<uint16_t>(found->FieldNo);
    }
    return desc;
}

// Needs TextIndex to be set, which both callers check first, and def.Fields to be complete, since
// the names are looked up there.
void TDataQuery::PutTextIndexDefinition(dbengine::TTableDefinition& def) {
    TextIndex->BuildColumnNames();
    // In ALTER TABLE the definition may already carry the stored text index. Without clearing it,
    // the new key fields would be added behind the old ones.
    def.TextIndex = {};
    def.TextIndex.Name = "Sys Text";
    def.TextIndex.Compression = icFull;
    for (const std::string& name : TextIndex->ColumnNames) {
        const auto found = FindField(def.Fields, name);
        if (found == def.Fields.end())
            DefinitionError("Invalid field name '" + name + "'" + " specified for text index");
        // A full key ends the loop and further names are not taken, where IndexOfDefinition raises
        // DBE_INDEXLIMIT.
        if (def.TextIndex.FieldCount >= def.TextIndex.FieldNumbers.size()) break;
        def.TextIndex.FieldNumbers[def.TextIndex.FieldCount++] = static_cast<uint16_t>(found->FieldNo);
    }
}

void TDataQuery::PutTextParameters(dbengine::TTableDefinition& def) const {
    // An absent word list differs from an empty one, so it is copied only when the statement gave
    // it. The character sets have no such flag; CompleteSharedCreation reads an empty set as not
    // given.
    if (StopWordsGiven) def.StopWords = StopWords;
    def.SpaceChars = CharSetOf(SpaceChars);
    def.IncludeChars = CharSetOf(IncludeChars);
}

// Returns a cursor that is set up but not open, owned by the caller. The exclusive flag is set
// here, before any open, so that index and structure changes have the table to themselves.
std::unique_ptr<dbengine::TDataCursor> TDataQuery::MakeTargetCursor() const {
    auto cursor = std::make_unique<dbengine::TDataCursor>(TargetDatabase());
    cursor->SetTableName(ResultTableName);
    cursor->SetInMemory(InMemory);
    cursor->SetExclusive(true);
    return cursor;
}

// Builds and checks the whole definition before looking for the table, so a wrong column in a key
// is an error even when IF NOT EXISTS would find the table there.
void TDataQuery::ExecuteCreateTable() {
    dbengine::TTableDefinition def;
    for (size_t i = 0; i < CreateFields.size(); ++i) {
        if (CreateFields[i]->Definition != nullptr)
            dbengine::CheckDataTypeArguments(dbengine::DBE_SQLPARSE, {}, {}, CreateFields[i]->Definition,
                                             "CREATE TABLE");
        // Must follow the type check, which sizes the definition that ApplyDefinition reads.
        // Numbers start at 1 in the order of the columns.
        CreateFields[i]->ApplyDefinition(static_cast<int16_t>(i + 1));
        def.Fields.push_back(FieldOfDefinition(*CreateFields[i]));
    }
    // The first entry is the primary key. Its names are looked up in def.Fields, so the loop above
    // must have finished.
    if (!CreateIndexes.empty()) def.PrimaryIndex = IndexOfDefinition(*CreateIndexes.front(), def.Fields);
    if (TextIndex) PutTextIndexDefinition(def);
    PutTextParameters(def);
    CheckResultNameFits();
    // Taken before the attempt, because afterwards the name may exist either way. The handler
    // below needs to know whether the table was there before this statement.
    const bool existed = TargetDatabase()->TableExists(ResultTableName, InMemory);
    if (IfNotExists && existed) return;
    def.LanguageId = static_cast<int16_t>(LanguageId);
    def.SortId = SortId;
    def.BlobBlockSize = BlobBlockSize;
    def.Description = Description;
    def.Password = Password;
    def.Encrypted = Encrypted;
    def.UserMajorVersion = static_cast<int16_t>(UserMajorVersion);
    def.UserMinorVersion = static_cast<int16_t>(UserMinorVersion);
    try {
        // The temporary cursor is gone before the handler runs, so CompleteSharedCreation can open
        // the table with a cursor of its own.
        MakeTargetCursor()->CreateTable(def, true, false);
    } catch (const dbengine::EDbEngineError& e) {
        // Refused access after the files took the table's name: another process opened the new
        // table at once, so that its maker could not hold it alone. The table is made.
        if (existed || e.ErrorCode != dbengine::DBE_OSEACCES || !CompleteSharedCreation(def)) throw;
    }
}

// Decides whether the table now on disk is the one this statement defined, and if so writes its
// text parameters. On false the caller passes on the original access error.
bool TDataQuery::CompleteSharedCreation(const dbengine::TTableDefinition& def) {
    if (InMemory || def.Encrypted || !TargetDatabase()->TableExists(ResultTableName, false)) return false;
    try {
        dbengine::TDataCursor cursor(TargetDatabase());
        cursor.SetTableName(ResultTableName);
        // Opened without the exclusive flag, unlike MakeTargetCursor, since another process may be
        // holding the table.
        cursor.OpenCursor();
        // The table of the name must be the one defined (not one another process made).
        bool same = cursor.GetTableFieldCount() == def.Fields.size();
        // The counts were compared first, so p - 1 stays inside def.Fields: position 1 is matched
        // with element 0. The loop stops at the first difference in name, type or size.
        for (uint16_t p = 1; same && p <= cursor.GetTableFieldCount(); ++p) {
            dbengine::TFieldDescriptor stored;
            cursor.GetDataFileFieldDesc(p, stored);
            const dbengine::TFieldDescriptor& defined = def.Fields[p - 1];
            same = framework::SameText(stored.Name, defined.Name) && stored.FieldType == defined.FieldType &&
                   stored.Size == defined.Size;
        }
        // Full-text parameters of the statement's own are written as a shared table writes them;
        // without any, the table's absent parameters read as the defaults.
        if (same && (def.StopWords || !dbengine::CharSetIsEmpty(def.SpaceChars) ||
                     !dbengine::CharSetIsEmpty(def.IncludeChars))) {
            // The three parameters are written together, so those the statement left out are
            // filled with the defaults. With only stop words given, the default space and include
            // characters go along.
            std::vector<std::string> words;
            if (def.StopWords)
                words = *def.StopWords;
            else
                for (const char* w : dbengine::DefaultStopWords) words.emplace_back(w);
            cursor.SetTextIndexParams(
                &words,
                dbengine::CharSetIsEmpty(def.SpaceChars) ? dbengine::DefaultSpaceChars() : def.SpaceChars,
                dbengine::CharSetIsEmpty(def.IncludeChars) ? dbengine::DefaultIncludeChars()
                                                           : def.IncludeChars);
        }
        cursor.CloseCursor(false);
        return same;
    } catch (const dbengine::EDbEngineError&) {
        // A failure here only means that the creation could not be confirmed; the caller then
        // rethrows the error it already had.
        return false;
    }
}

void TDataQuery::ExecuteDropTable() {
    if (IfExists && !TargetDatabase()->TableExists(ResultTableName, InMemory)) {
        // No table; the deletion still takes what a killed one left of it (an index or BLOB
        // file without its data file).
        try {
            // With no data file the deletion is expected to end in DBE_OSENOENT, which IF EXISTS
            // turns into success. Other errors still reach the user.
            MakeTargetCursor()->DeleteTable();
        } catch (const dbengine::EDbEngineError& e) {
            if (e.ErrorCode != dbengine::DBE_OSENOENT) throw;
        }
        return;
    }
    // Without IF EXISTS a missing table is not tested for; the engine's own error from the
    // deletion reports it.
    MakeTargetCursor()->DeleteTable();
}

void TDataQuery::ExecuteCreateIndex() {
    auto cursor = MakeTargetCursor();
    // Declared after the cursor and so destroyed before it: each way out of the method, by return
    // or by exception, closes the table first and then frees the cursor.
    TOpenTarget target(*cursor, Statement);
    std::vector<dbengine::TFieldDescriptor> fields;
    for (uint16_t p = 1; p <= cursor->GetTableFieldCount(); ++p) {
        dbengine::TFieldDescriptor desc;
        cursor->GetDataFileFieldDesc(p, desc);
        fields.push_back(desc);
    }
    TCreateIndex& index = *CreateIndexes.front();
    dbengine::TIndexDescriptor desc = IndexOfDefinition(index, fields);
    // Comes after the descriptor is built, so an unknown column is refused even if an index of
    // this name exists. For an existing index the new columns are not compared with the old ones.
    if (IfNotExists && cursor->IndexExists(index.IndexName)) return;
    cursor->AddIndex(desc, false);
}

// Fills the definition with the table as it stands, overlaid with the options the statement gives.
// Returns true when the table has no primary key of its own but the engine's record order;
// def.PrimaryIndex is then left empty. The cursor is closed on return, so that RestructureTarget
// can take the table exclusively.
bool TDataQuery::ReadTargetDefinition(dbengine::TTableDefinition& def) {
    auto cursor = MakeTargetCursor();
    TOpenTarget target(*cursor, Statement);
    def.Encrypted = EncryptedGiven ? Encrypted : cursor->IsEncrypted();
    // Follows the same flag as the line above, so the encryption and its password come from one
    // source, either the statement or the table.
    def.Password = EncryptedGiven ? Password : cursor->GetTablePassword();
    def.LanguageId = static_cast<int16_t>(LanguageGiven ? LanguageId : cursor->GetLanguageId());
    def.SortId = SortGiven ? SortId : cursor->GetSortId();
    def.BlobBlockSize =
        static_cast<uint16_t>(BlobBlockSizeGiven ? BlobBlockSize : cursor->GetBlobBlockSize());
    def.Description = DescriptionGiven ? Description : cursor->GetTableDescription();
    // The flags are needed because a value cannot show whether it was given: the version defaults
    // to 1, so without the flag a table at version 3 would fall back to 1 on an unrelated ALTER
    // TABLE.
    def.UserMajorVersion =
        static_cast<int16_t>(UserMajorVersionGiven ? UserMajorVersion : cursor->GetUserMajorVersion());
    def.UserMinorVersion =
        static_cast<int16_t>(UserMinorVersionGiven ? UserMinorVersion : cursor->GetUserMinorVersion());
    for (uint16_t p = 1; p <= cursor->GetTableFieldCount(); ++p) {
        dbengine::TFieldDescriptor stored;
        cursor->GetDataFileFieldDesc(p, stored);
        def.Fields.push_back(FieldOfTable(stored));
    }
    const bool internalPrimary = cursor->HasInternalPrimaryIndex();
    if (!internalPrimary) def.PrimaryIndex = IndexOfTable(cursor->GetIndexDesc(dbengine::PrimaryIndex));
    // Secondary indexes count from 1; the primary one is read by its own constant above.
    for (uint8_t i = 1; i <= cursor->GetSecondaryIndexCount(); ++i)
        def.SecondaryIndexes.push_back(IndexOfTable(cursor->GetIndexDesc(i)));
    // A descriptor without key fields means that the table has no text index.
    const dbengine::TIndexDescriptor text = cursor->GetIndexDesc(dbengine::SysTextIndex);
    if (text.FieldCount > 0) def.TextIndex = IndexOfTable(text);
    return internalPrimary;
}

// Rebuilds the table from a complete definition: what is missing in def is missing in the new
// table, so callers start from ReadTargetDefinition.
void TDataQuery::RestructureTarget(dbengine::TTableDefinition& def) {
    PutTextParameters(def);
    auto cursor = MakeTargetCursor();
    TQueryStatement* statement = Statement;
    cursor->SetPasswordCallback([statement](dbengine::TDataCursor&) { return statement->AskPassword(); });
    // An untouched LastAutoInc is 0xFFFFFFFF and arrives here as -1 after the cast.
    cursor->RestructureTable(def, true, static_cast<int32_t>(LastAutoInc), NoBackup, false, false);
}

// Works on a definition in memory, first the columns, then the primary key, then the text index.
// The table itself is touched only by the last call, so an error on the way leaves it as it was.
void TDataQuery::ExecuteAlterTable() {
    dbengine::TTableDefinition def;
    bool internalPrimary = ReadTargetDefinition(def);
    std::vector<dbengine::TFieldDescriptor>& fields = def.Fields;
    int16_t highest = 0;
    // Added columns are numbered from here: a table with fields 1 to 3 gives its first new column
    // 4, even after a DROP in the same statement. Reusing a dropped number would tie the new
    // column to old values.
    for (const auto& f : fields) highest = std::max(highest, f.FieldNo);

    // Items take effect in the order written, and each sees the result of those before it: a
    // column renamed by one item must be named by its new name in the next.
    for (auto& item : CreateFields) {
        TCreateField& field = *item;
        if (field.IsAdd) {
            if (field.Definition != nullptr)
                dbengine::CheckDataTypeArguments(dbengine::DBE_SQLPARSE, {}, {}, field.Definition,
                                                 "ALTER TABLE");
            field.ApplyDefinition(++highest);
            // The place counts from 1, so AT 1 puts the column before the first one. Without a
            // place it goes to the end.
            const dbengine::TFieldDescriptor desc = FieldOfDefinition(field);
            // A place past the end appends, as a moved REDEFINE does.
            if (field.Position >= 1 && static_cast<size_t>(field.Position) <= fields.size())
                fields.insert(fields.begin() + (field.Position - 1), desc);
            else
                fields.push_back(desc);
            continue;
        }
        // Type 0 means that the item gives no type, as in REDEFINE c NOT NULL; there is nothing to
        // check then and the stored type stays.
        if (field.Definition != nullptr && field.Definition->DataType != 0)
            dbengine::CheckDataTypeArguments(dbengine::DBE_SQLPARSE, {}, {}, field.Definition, "ALTER TABLE");
        // The item means an existing column, so it needs no number of its own; the stored one is
        // kept through the copy below.
        field.ApplyDefinition(0);
        auto found = FindField(fields, field.ColumnName);
        if (found == fields.end()) DefinitionError("Column " + field.ColumnName + " not found");
        if (field.IsDrop) {
            fields.erase(found);
            continue;
        }
        // A copy, because moving the column erases the element that found points to.
        dbengine::TFieldDescriptor desc = *found;
        // Type, subtype, size and decimals change together. Taking only some of them could leave a
        // new type with the old type's length.
        if (field.DataType != 0) {
            const dbengine::TFieldDescriptor given = FieldOfDefinition(field);
            desc.FieldType = given.FieldType;
            desc.SubType = given.SubType;
            desc.Size = given.Size;
            desc.Decimals = given.Decimals;
        }
        if (!field.NewColumnName.empty()) desc.Name = field.NewColumnName.substr(0, 30);
        // As with the table options, only what the statement names is replaced: REDEFINE with just
        // a new default keeps the limits and the description.
        if (field.DescriptionGiven) desc.Description = field.Description.substr(0, 50);
        if (field.RequiredGiven) desc.Required = field.Required ? 1 : 0;
        if (field.CharCaseGiven) desc.CharCase = field.CharCase;
        if (field.DefaultGiven) desc.DefaultValue = field.DefaultValue.substr(0, 50);
        if (field.MinGiven) desc.MinValue = field.MinValue.substr(0, 50);
        if (field.MaxGiven) desc.MaxValue = field.MaxValue.substr(0, 50);
        desc.Calculated = 0;
        // The place is counted after the column is taken out. Moving A of (A, B, C) to 3 leaves
        // (B, C) and inserts at index 2, giving (B, C, A). A place of 9 is brought down to the
        // end.
        if (field.Position >= 1) {
            fields.erase(found);
            const size_t at = std::min(static_cast<size_t>(field.Position - 1), fields.size());
            fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), desc);
        } else {
            *found = desc;
        }
    }

    bool primaryDropped = false;
    // Runs after the columns wherever the key stands in the statement, so key columns are looked
    // up by their new names.
    for (auto& item : CreateIndexes) {
        TCreateIndex& index = *item;
        if (index.IsDrop) {
            def.PrimaryIndex = {};
            primaryDropped = true;
            continue;
        }
        // ADD needs a table without a primary key, or a DROP PRIMARY KEY earlier in the same
        // statement; in the reverse order it is refused. REDEFINE replaces the key without this
        // check.
        if (index.IsAdd && !internalPrimary && !primaryDropped)
            DefinitionError("Cannot REDEFINE the primary key using the ADD keyword");
        def.PrimaryIndex = IndexOfDefinition(index, fields);
    }
    if (TextIndex) PutTextIndexDefinition(def);
    RestructureTarget(def);
}

void TDataQuery::ExecuteDropIndex() {
    if (framework::SameText(IndexName, "PRIMARY")) {
        // The primary key gives way to the engine's own record order: the table is rebuilt
        // without it, as ALTER TABLE ... DROP PRIMARY KEY does.
        dbengine::TTableDefinition def;
        // True means that the table is already in the engine's own order, so there is no primary
        // key to drop. IF EXISTS then ends quietly without a rebuild.
        if (ReadTargetDefinition(def)) {
            if (IfExists) return;
            dbengine::RaiseIndexError(dbengine::DBE_INVALIDINDEXNAME, ResultTableName, IndexName);
        }
        // Only the primary index is emptied. Fields, secondary indexes and options read above go
        // back unchanged into the rebuilt table.
        def.PrimaryIndex = {};
        RestructureTarget(def);
        return;
    }
    auto cursor = MakeTargetCursor();
    TOpenTarget target(*cursor, Statement);
    // Without IF EXISTS the check is skipped, and DeleteIndex raises the error for an unknown
    // name.
    if (IfExists && !cursor->IndexExists(IndexName)) return;
    cursor->DeleteIndex(IndexName, true);
}

}  // namespace dbsql
