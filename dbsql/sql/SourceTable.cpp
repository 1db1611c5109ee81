/*
 * Runs a statement's joins as nested loops over table cursors. A source table owns a cursor, one
 * record buffer and a list of joins to inner tables; stepping it yields the combinations of its
 * rows with matching inner rows. For each outer row a join either positions the inner cursor on an
 * index key or binds its condition as a filter, with outer values folded to constants, and then
 * reads inner rows until they run out. AtEnd with a zeroed buffer stands for a row of NULLs.
 * Tables must be open before matching starts, and Close undoes the filters and ranges the joins
 * placed.
 */
#include "dbsql/sql/SourceTable.h"

#include <algorithm>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/expr/ExpPrepare.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"
#include "dbsql/sql/DataQuery.h"
#include "dbsql/sql/QueryStatement.h"

namespace dbsql {

TTableJoin::TTableJoin(TSourceTable* owner, uint8_t joinKind, TSourceTable* joinedTable,
                       dbengine::TExpToken* condition)
    : Owner(owner), JoinKind(joinKind), JoinedTable(joinedTable), Condition(condition) {}

// The join owns both condition trees. Reset comes first because it takes this join's filter and
// range off the inner cursor, and it reaches JoinedTable only while one of them is set, so the
// inner table must still exist until then.
TTableJoin::~TTableJoin() {
    // A destructor raises nothing: the statement's own failure is the one reported.
    try {
        Reset();
    } catch (...) {
    }
    dbengine::FreeExpTree(Condition);
    dbengine::FreeExpTree(OuterCondition);
}

namespace {

// The range test relies on the comparison codes lying in one unbroken run from ecEqual to
// ecLessOrEqual; a code placed between them would count as a comparison here.
bool IsComparison(const dbengine::TExpToken* t) {
    return t != nullptr && t->Kind == dbengine::tkBinary && t->Code >= dbengine::ecEqual &&
           t->Code <= dbengine::ecLessOrEqual;
}

uint8_t MirroredOperator(uint8_t code) {
    switch (code) {
        case dbengine::ecGreater:
            return dbengine::ecLess;
        case dbengine::ecLess:
            return dbengine::ecGreater;
        case dbengine::ecGreaterOrEqual:
            return dbengine::ecLessOrEqual;
        case dbengine::ecLessOrEqual:
            return dbengine::ecGreaterOrEqual;
        default:
            return code;
    }
}

// Column nodes of a filter tree are read by the filtering cursor itself.
void DetachColumns(dbengine::TExpToken* t) {
    if (t == nullptr) return;
    if (t->Kind == dbengine::tkColumn) t->Table = nullptr;
    DetachColumns(t->Left);
    DetachColumns(t->Right);
    for (dbengine::TExpToken* a : t->Arguments) DetachColumns(a);
}

}  // namespace

// Swaps the sides and keeps the meaning: a < 5 becomes 5 > a. Equality and the other codes without
// a direction keep their code. The operands' Parent links stay right, since both sides hang from
// the same node.
void MirrorComparison(dbengine::TExpToken* comparison) {
    std::swap(comparison->Left, comparison->Right);
    comparison->Code = MirroredOperator(comparison->Code);
}

// Types held as whole numbers, where equal values have equal bytes. The key seek depends on this
// twice: HoldsSeekValue compares bytes, and StepToSeekValue orders keys through StoredWholeNumber.
bool IsKeyRangeType(uint8_t type) {
    switch (type) {
        case dbengine::fldSmallInt:
        case dbengine::fldWord:
        case dbengine::fldInteger:
        case dbengine::fldLargeInt:
        case dbengine::fldDate:
        case dbengine::fldTime:
            return true;
        default:
            return false;
    }
}

void DetachFilterColumns(dbengine::TExpToken* tree) {
    DetachColumns(tree);
}

// Joins two trees under a new node and hands back the root, which the caller must store in place
// of old. Without an old tree the added one is the root itself. An op of 0 means AND; added must
// not be null.
dbengine::TExpToken* CombineConditions(dbengine::TExpToken* old, dbengine::TExpToken* added, uint8_t op) {
    added->Parent = nullptr;
    if (old == nullptr) return added;
    dbengine::TExpToken* node = dbengine::NewExpToken();
    node->Kind = dbengine::tkBinary;
    node->Code = op == 0 ? dbengine::ecAnd : op;
    node->Text = node->Code == dbengine::ecOr ? "OR" : "AND";
    node->DataType = dbengine::fldBoolean;
    node->DataSize = 2;
    node->Left = old;
    node->Right = added;
    old->Parent = node;
    added->Parent = node;
    return node;
}

// A join of kind 0 takes over the kind and condition given; after that, further conditions are
// combined with the one held and the kind no longer changes. A null condition leaves even a kind 0
// join as it is.
void TTableJoin::AddCondition(uint8_t kind, dbengine::TExpToken* condition, uint8_t op) {
    if (condition == nullptr) return;
    if (JoinKind == 0) {
        JoinKind = kind;
        Condition = condition;
        return;
    }
    Condition = CombineConditions(Condition, condition, op);
}

// Turns every comparison reached through AND, OR and unary nodes, so that outer operands come to
// the left, where SeekKeyRange and BuildJoinFilter look for them. The operands of a comparison are
// not entered. The explicit stack keeps a long chain of conditions from using call depth.
void TTableJoin::MirrorCondition() {
    std::vector<dbengine::TExpToken*> pending{Condition};
    while (!pending.empty()) {
        dbengine::TExpToken* t = pending.back();
        pending.pop_back();
        if (t == nullptr) continue;
        if (IsComparison(t)) {
            MirrorComparison(t);
        } else if (t->Kind == dbengine::tkBinary) {
            pending.push_back(t->Left);
            pending.push_back(t->Right);
        } else if (t->Kind == dbengine::tkUnary) {
            pending.push_back(t->Left);
        }
    }
}

namespace {

// The tree reads a column of table.
bool ReadsTable(const dbengine::TExpToken* t, const TSourceTable* table) {
    if (t == nullptr) return false;
    if (t->Kind == dbengine::tkColumn && t->Table == table) return true;
    if (ReadsTable(t->Left, table) || ReadsTable(t->Right, table) || ReadsTable(t->Third, table)) return true;
    for (const dbengine::TExpToken* a : t->Arguments)
        if (ReadsTable(a, table)) return true;
    return false;
}

// A copy of the join condition for the owner's current row, a filter of the inner table: each
// comparison of an outer operand (left) with an inner one (right) tests the inner operand
// against the outer operand's value, folded to the inner operand's type; any other part that
// reads no inner column becomes its value for the current row, and the rest is copied with its
// outer parts folded so. A NULL outer value stays a NULL constant, which the filter compares as
// every condition is compared (an equality with NULL holds for a NULL inner value).
dbengine::TExpToken* BuildJoinFilter(const dbengine::TExpToken* t, TDataQuery* query,
                                     const TSourceTable* inner) {
    if (t == nullptr) return nullptr;
    if (!ReadsTable(t, inner))
        return dbengine::FoldConstantOperand(t, t, query->SourceValues(), query->LanguageId, query->SortId);
    if (t->Kind == dbengine::tkColumn) return dbengine::CopyExpTree(t);
    // The holder frees the half-built copy if folding an operand raises.
    dbengine::TExpTreeHolder copy(dbengine::NewExpToken());
    copy->Assign(*t);
    // The links are cleared so the copy never shares a subtree with the join condition, which is
    // needed again for the next outer row.
    copy->Left = copy->Right = copy->Third = nullptr;
    copy->Arguments.clear();
    copy->Parent = nullptr;
    auto part = [&](const dbengine::TExpToken* operand) {
        dbengine::TExpToken* built = BuildJoinFilter(operand, query, inner);
        if (built != nullptr) built->Parent = copy.get();
        return built;
    };
    // The whole node reads the inner table and its left side does not, so the right side must.
    // With an outer Qty of 12, Qty > Min becomes Min < 12. An outer operand on the right misses
    // this branch and is folded to its own type instead of the inner operand's.
    if (IsComparison(t) && !ReadsTable(t->Left, inner)) {
        copy->Left = part(t->Right);
        copy->Right = dbengine::FoldConstantOperand(t->Right, t->Left, query->SourceValues(),
                                                    query->LanguageId, query->SortId);
        copy->Right->Parent = copy.get();
        copy->Code = MirroredOperator(t->Code);
        return copy.release();
    }
    copy->Left = part(t->Left);
    copy->Right = part(t->Right);
    copy->Third = part(t->Third);
    for (const dbengine::TExpToken* a : t->Arguments) copy->Arguments.push_back(part(a));
    return copy.release();
}

// The index of the cursor's table whose one field is field, or -1.
int SingleFieldIndex(dbengine::TDataCursor& cursor, uint16_t field) {
    const int count = cursor.GetSecondaryIndexCount();
    for (int n = 0; n <= count; ++n) {
        if (n == 0 && cursor.HasInternalPrimaryIndex()) continue;
        const auto number = static_cast<uint8_t>(n);
        if (cursor.GetIndexDesc(number).FieldCount == 1 && cursor.GetIndexFieldNumbers(number)[0] == field)
            return n;
    }
    return -1;
}

}  // namespace

// Tries to serve the current outer row through an index of the inner table. False means nothing
// was positioned for this row, and Match then falls back to BindCondition; the choice is made anew
// for each row, as a NULL or unconvertible value goes to the filter.
bool TTableJoin::SeekKeyRange() {
    const dbengine::TExpToken* inner = Condition != nullptr ? Condition->Right : nullptr;
    dbengine::TDataCursor* cursor = JoinedTable->Cursor;
    // KeyIndex is -2 while undecided, -1 when no index fits and otherwise the index number; the
    // decision holds until Reset. It takes a condition that is a single equality with a bare inner
    // column on the right and some column on the left, so two equalities joined by AND go to the
    // filter.
    if (KeyIndex == -2) {
        KeyIndex = -1;
        if (IsComparison(Condition) && Condition->Code == dbengine::ecEqual &&
            inner->Kind == dbengine::tkColumn && inner->Table == JoinedTable && inner->FieldNo != 0 &&
            dbengine::ExpTreeHasColumn(Condition->Left)) {
            dbengine::TFieldDescriptor desc;
            cursor->GetTableFieldDesc(static_cast<uint16_t>(inner->FieldNo), desc);
            if (IsKeyRangeType(desc.FieldType) && desc.Calculated == 0)
                KeyIndex = SingleFieldIndex(*cursor, static_cast<uint16_t>(inner->FieldNo));
        }
    }
    if (KeyIndex < 0) return false;
    TDataQuery* query = Owner->Query;
    // KeyDesc is kept from row to row; Reset sets its FieldNo to 0, which forces a new lookup.
    if (KeyDesc.FieldNo != inner->FieldNo)
        cursor->GetTableFieldDesc(static_cast<uint16_t>(inner->FieldNo), KeyDesc);
    const dbengine::TFieldDescriptor& desc = KeyDesc;
    // The outer value: a column of the same type read from its table's record as the evaluator
    // reads it, anything else evaluated and converted to the inner column's type.
    const uint8_t* valueBytes = nullptr;
    uint8_t columnBytes[16] = {};
    dbengine::TExpTreeHolder value;
    const dbengine::TExpToken* outer = Condition->Left;
    auto* outerTable = outer->Kind == dbengine::tkColumn ? static_cast<TSourceTable*>(outer->Table) : nullptr;
    if (outerTable != nullptr && outer->FieldNo != 0 && outer->DataType == desc.FieldType &&
        desc.ValueSize <= sizeof columnBytes) {
        // Stays true when the outer table has no current row, so a table standing for NULLs is
        // treated like a NULL column.
        bool blank = true;
        if (outerTable->Cursor != nullptr && outerTable->RecordBuffer && !outerTable->AtEnd) {
            // The descriptor is looked up once per cursor and column, not for every row.
            if (OuterDescCursor != outerTable->Cursor || OuterDescField != outer->FieldNo) {
                outerTable->Cursor->GetTableFieldDesc(static_cast<uint16_t>(outer->FieldNo), OuterDesc);
                OuterDescCursor = outerTable->Cursor;
                OuterDescField = outer->FieldNo;
            }
            outerTable->Cursor->GetFieldValue(OuterDesc, outerTable->RecordBuffer.get(), columnBytes, blank);
        }
        // A NULL key is looked for through the filter, which holds NULL = NULL.
        if (blank) return false;
        valueBytes = columnBytes;
    } else {
        value.reset(dbengine::FoldConstantOperand(inner, outer, query->SourceValues(), query->LanguageId,
                                                  query->SortId));
        if (value->IsNull) return false;
        // A value that could not be brought to the column's type or size cannot be written as a
        // key, so the filter compares it.
        if (value->DataType != desc.FieldType || value->DataSize < desc.ValueSize) return false;
        valueBytes = value->Data.get();
    }
    // A filter left by an earlier outer row, say one with a NULL value, would hide the records of
    // the new key.
    DropFilter();
    // The index in use is noted only on the first seek. Noting it for each row would record the
    // seek's own index, and DropRange could no longer restore the former order.
    if (!RangeSet) {
        IndexBeforeRange = cursor->GetCurrentIndexNumber();
        cursor->SetIndexNumber(static_cast<uint8_t>(KeyIndex));
        RangeSet = true;
    }
    const auto field = static_cast<uint16_t>(inner->FieldNo);
    // InitRecord clears the record; the byte past it stays as the first assign left it.
    if (const size_t bytes = cursor->GetRecordSize() + 1u; KeyRecord.size() != bytes)
        KeyRecord.assign(bytes, 0);
    cursor->InitRecord(KeyRecord.data());
    cursor->PutField(field, KeyRecord.data(), valueBytes, true, false);
    if (query->FiltersTable(cursor)) {
        // A key search lands on records a filter hides; a range keeps to the visible ones.
        cursor->SetRange(false, KeyRecord.data(), 1, KeyRecord.data(), 1);
        return true;
    }
    // One descent to the first key, then the keys that follow while they hold the value.
    TSourceTable& table = *JoinedTable;
    // The stepping state describes one field and its index direction. A record read ahead under
    // another field says nothing about this one's keys, so it is discarded.
    if (!table.KeySeek || table.SeekField != field) {
        const dbengine::TIndexDescriptor index = cursor->GetIndexDesc(static_cast<uint8_t>(KeyIndex));
        table.SeekDesc = desc;
        table.SeekAscending = index.Descending == 0 && index.FieldDescending[0] == 0;
        table.AheadValid = false;
    }
    table.KeySeek = true;
    table.SeekField = field;
    // The record is the seek's now; the one it held is made anew by the next seek.
    table.SeekRecord.swap(KeyRecord);
    // The value is read back from the key record rather than copied from valueBytes, so
    // HoldsSeekValue compares two values that both came through GetFieldValue.
    table.SeekValue.assign(desc.ValueSize, 0);
    bool blank = false;
    cursor->GetFieldValue(desc, table.SeekRecord.data(), table.SeekValue.data(), blank);
    return true;
}

// The filter tree is built before the range is dropped, because building it reads the outer rows
// and may raise. Dropping the range also brings back the former index and turns KeySeek off, so
// that First and Next read plainly through the filter.
void TTableJoin::BindCondition() {
    dbengine::TExpToken* tree = BuildJoinFilter(Condition, Owner->Query, JoinedTable);
    DropRange();
    DetachColumns(tree);
    dbengine::TDataCursor* cursor = JoinedTable->Cursor;
    // Later outer rows only swap the expression in the filter already placed; adding one per row
    // would pile up filters that must all hold.
    if (Filter != nullptr) {
        cursor->ReplaceFilterExpression(tree, static_cast<dbengine::TFilter*>(Filter));
    } else {
        // The holder guards the tree until AddFilter has taken it; releasing it earlier would leak
        // the tree on a raise, and not releasing it would free it twice.
        dbengine::TExpTreeHolder holder(tree);
        dbengine::TFilter* filter =
            cursor->AddFilter(this, {}, tree, true, {}, false, false, false, false, false);
        holder.release();
        cursor->ActivateFilter(filter);
        Filter = filter;
    }
}

// Prepares the inner table for the owner's current row and goes to its first partner. It must run
// again whenever the owner's row changes. OuterHolds is stored because AdvanceJoins restarts the
// inner rows through FirstInner without evaluating the condition again.
bool TTableJoin::Match() {
    OuterHolds = OuterCondition == nullptr || Owner->Query->ConditionHolds(OuterCondition);
    if (JoinKind != 0 && Condition != nullptr && OuterHolds && !SeekKeyRange()) BindCondition();
    return FirstInner();
}

// Kind 2 keeps an outer row that has no partner, so it returns true even when no inner row was
// found and the inner table reads NULL. Other kinds return false, and the owner moves on to its
// next row.
bool TTableJoin::FirstInner() {
    if (!OuterHolds) {
        JoinedTable->SetNoPartner();
        return JoinKind == 2;
    }
    return JoinedTable->FirstMatch(JoinKind) || JoinKind == 2;
}

// These conditions are tested once per outer row, before the inner table is read. If one fails,
// kind 2 still gives the row with NULLs for the inner side, while other kinds drop it.
void TTableJoin::AddOuterCondition(dbengine::TExpToken* condition) {
    OuterCondition = CombineConditions(OuterCondition, condition, 0);
}

void TTableJoin::Reset() {
    DropFilter();
    DropRange();
    KeyIndex = -2;
    KeyDesc.FieldNo = 0;
    // The cached descriptor is recognised by its cursor's address, which a cursor opened later may
    // happen to reuse; clearing it rules out a false hit.
    OuterDescCursor = nullptr;
}

void TTableJoin::DropFilter() {
    if (Filter != nullptr && JoinedTable != nullptr && JoinedTable->Cursor != nullptr)
        JoinedTable->Cursor->DropFilter(static_cast<dbengine::TFilter*>(Filter));
    Filter = nullptr;
}

void TTableJoin::DropRange() {
    if (!RangeSet) return;
    // Cleared before the cursor calls, so a raise in one of them does not lead to a second
    // attempt.
    RangeSet = false;
    if (JoinedTable == nullptr) return;
    JoinedTable->KeySeek = false;
    JoinedTable->AheadValid = false;
    if (JoinedTable->Cursor == nullptr) return;
    JoinedTable->Cursor->ResetRange();
    JoinedTable->Cursor->SetIndexNumber(IndexBeforeRange);
}

TSourceTable::TSourceTable(TDataQuery* query) : Query(query) {}

TSourceTable::~TSourceTable() {
    // The joins go first, while this table is still whole.
    Joins.clear();
    // A close that fails (a disk that no longer takes what the table writes) goes unsaid here: the
    // statement's own failure is the one reported, and a destructor raises nothing.
    try {
        Close();
    } catch (...) {
    }
}

void TSourceTable::Open(bool requestLive) {
    if (IsOpen()) return;
    dbengine::TDataDirectory* database =
        Query != nullptr && Query->Statement != nullptr ? Query->Statement->Database : nullptr;
    // Past this check Query and its Statement are known to be non-null, which the password
    // callback below relies on.
    if (database == nullptr)
        dbengine::RaiseEngineError(dbengine::DBE_SQLPARSE, {}, {}, {}, {}, {}, {},
                                   "No database for table " + TableName);
    // A table in memory, or named without a folder, lies in the statement's database; a folder
    // of its name is a database of the session of its own.
    if (!InMemory && !DatabaseName.empty() && DatabaseName != database->Directory &&
        DatabaseName != database->DatabaseName)
        database = Folder.Take(database, DatabaseName);
    auto cursor = std::make_unique<dbengine::TDataCursor>(database);
    cursor->SetTableName(TableName);
    cursor->SetReadOnly(!requestLive);
    cursor->SetExclusive(false);
    cursor->SetInMemory(InMemory);
    cursor->SetQuerySource(true);
    // The statement is asked for an encrypted table's password during the open only.
    TQueryStatement* statement = Query->Statement;
    cursor->SetPasswordCallback([statement](dbengine::TDataCursor&) { return statement->AskPassword(); });
    try {
        cursor->OpenCursor();
    } catch (...) {
        cursor->SetPasswordCallback({});
        // The cursor goes before the folder's database is released, since it was opened on that
        // database.
        cursor.reset();
        Folder.Release();
        throw;
    }
    cursor->SetPasswordCallback({});
    Database = database;
    Cursor = cursor.release();
    // The record size may differ from the last opening, so the buffer is dropped and the first
    // read allocates a new one.
    RecordSize = 0;
    RecordBuffer.reset();
}

void TSourceTable::Close() {
    if (Cursor == nullptr) return;
    // Takes off what this table's joins put on the inner cursors; those cursors themselves stay
    // open.
    for (auto& join : Joins) join->Reset();
    // The cursor closes with its range: dropping the range first would position it again.
    KeyRangeSet = false;
    std::unique_ptr<dbengine::TDataCursor> cursor(Cursor);
    // The members are cleared before CloseCursor, so the table counts as closed even if closing
    // raises.
    Cursor = nullptr;
    ColumnDescs.clear();
    ColumnDescsOf = nullptr;
    RecordBuffer.reset();
    RecordSize = 0;
    try {
        cursor->CloseCursor(true);
    } catch (...) {
        // The cursor is gone all the same, and the folder's database with it.
        cursor.reset();
        Folder.Release();
        throw;
    }
    cursor.reset();
    Folder.Release();
}

// Keeps descriptors by field number until the cursor or the global count of descriptor changes
// differs. In restructure mode nothing is cached and a single descriptor is overwritten by each
// call, so use the returned reference before asking for another column.
const dbengine::TFieldDescriptor& TSourceTable::ColumnDesc(uint16_t fieldNo) {
    if (Cursor->InRestructureMode()) {
        Cursor->GetTableFieldDesc(fieldNo, MappedColumnDesc);
        return MappedColumnDesc;
    }
    const uint64_t changes = dbengine::TDataFile::DescriptorChanges();
    if (ColumnDescsOf != Cursor || ColumnDescsAt != changes) {
        ColumnDescs.clear();
        ColumnDescsOf = Cursor;
        ColumnDescsAt = changes;
    }
    if (fieldNo >= ColumnDescs.size()) ColumnDescs.resize(static_cast<size_t>(fieldNo) + 1);
    dbengine::TFieldDescriptor& desc = ColumnDescs[fieldNo];
    // FieldNo 0 marks a slot not yet filled. Asking for field 5 with an empty cache makes slots 0
    // to 5 and looks up only the fifth.
    if (desc.FieldNo == 0) Cursor->GetTableFieldDesc(fieldNo, desc);
    return desc;
}

uint16_t TSourceTable::FieldNumber(const std::string& name) const {
    return Cursor == nullptr ? 0 : Cursor->GetTableFieldNumber(name);
}

void TSourceTable::AllocRecordBuffer() {
    RecordSize = Cursor->GetRecordSize();
    RecordBuffer = std::make_unique<uint8_t[]>(RecordSize + 1u);
}

void TSourceTable::First() {
    if (!RecordBuffer) AllocRecordBuffer();
    if (KeySeek) {
        // True means stepping settled the question and set AtEnd either way; false means the key
        // has to be searched from the top of the index.
        if (!StepToSeekValue()) {
            AheadValid = false;
            AtEnd = !Cursor->FindKey(false, SeekRecord.data(), 1, false, 0, RecordBuffer.get()) ||
                    !HoldsSeekValue();
        }
        if (AtEnd)
            std::fill_n(RecordBuffer.get(), RecordSize, uint8_t{0});
        else
            ++RowsRead;
        return;
    }
    Cursor->SetToBegin();
    Next();
}

void TSourceTable::Next() {
    if (!RecordBuffer) AllocRecordBuffer();
    // With a key seek, reading ends at the first record of another key instead of at the end of
    // the table.
    if (KeySeek && !AtEnd && !Cursor->NextKeyMayMatch(1)) {
        // The run of the seek's value ends with the record read: the one after it is not read.
        AheadValid = false;
        AtEnd = true;
        std::fill_n(RecordBuffer.get(), RecordSize, uint8_t{0});
        return;
    }
    const dbengine::TEngineErrorCode code = Cursor->GetNextRecord(RecordBuffer.get());
    AtEnd = code != 0 || (KeySeek && !HoldsSeekValue());
    if (KeySeek) {
        AheadValid = false;
        // The record that ended the run may be the start of the next outer row's run. It must be
        // saved here, before the buffer is zeroed below.
        if (code == 0 && AtEnd) KeepAhead();
    }
    if (!AtEnd) ++RowsRead;
    if (AtEnd) std::fill_n(RecordBuffer.get(), RecordSize, uint8_t{0});
    // Raised last, when AtEnd and the buffer already agree; the end of the table is no error.
    if (code != 0 && code != dbengine::DBE_EOF) Cursor->CheckError(code, {});
}

bool TSourceTable::SeekFieldValue(int64_t& value) const {
    uint8_t bytes[16] = {};
    bool blank = false;
    Cursor->GetFieldValue(SeekDesc, RecordBuffer.get(), bytes, blank);
    if (!blank) value = dbengine::StoredWholeNumber(SeekDesc.FieldType, bytes);
    return !blank;
}

void TSourceTable::KeepAhead() {
    // Stepping on from this record only helps when keys grow; under a descending index, or with a
    // blank key, nothing is kept.
    AheadValid = SeekAscending && SeekFieldValue(AheadKey);
    if (AheadValid) AheadRecord.assign(RecordBuffer.get(), RecordBuffer.get() + RecordSize);
}

// Reaches the wanted key from the record read ahead, which saves a search when outer values arrive
// in rising order. With 7 ahead and 9 wanted it may read 8 and then 9 and stop on a match. If 10
// follows 7, there is no 9, and 10 is kept for the next seek.
bool TSourceTable::StepToSeekValue() {
    if (!AheadValid || SeekValue.size() < 2) return false;
    const int64_t wanted = dbengine::StoredWholeNumber(SeekDesc.FieldType, SeekValue.data());
    // A smaller key lies behind the cursor, and stepping only goes forward.
    if (wanted < AheadKey) return false;
    AheadValid = false;
    std::copy(AheadRecord.begin(), AheadRecord.end(), RecordBuffer.get());
    int64_t key = AheadKey;
    for (int step = 0;; ++step) {
        if (key == wanted) {
            AtEnd = false;
            return true;
        }
        if (key > wanted) {
            // No run of the value: the record read stays ahead for the next seek.
            AtEnd = true;
            KeepAhead();
            return true;
        }
        // The record ahead is tested at step 0 without a read, so at most MaxSeekSteps records are
        // read before a search takes over.
        if (step == MaxSeekSteps) return false;
        const dbengine::TEngineErrorCode code = Cursor->GetNextRecord(RecordBuffer.get());
        // Keys rise, so none at or past the wanted value is left. Nothing stays ahead, and the
        // next seek searches the index.
        if (code == dbengine::DBE_EOF) {
            AtEnd = true;
            return true;
        }
        if (code != 0) Cursor->CheckError(code, {});
        if (!SeekFieldValue(key)) return false;
    }
}

bool TSourceTable::HoldsSeekValue() {
    // The seek's values are numbers of at most 8 bytes.
    uint8_t value[16] = {};
    if (SeekValue.size() > sizeof value) return false;
    bool blank = false;
    Cursor->GetFieldValue(SeekDesc, RecordBuffer.get(), value, blank);
    return !blank && std::equal(SeekValue.begin(), SeekValue.end(), value);
}

bool TSourceTable::MatchJoins() {
    for (auto& join : Joins)
        if (!join->Match()) return false;
    return true;
}

// Starting with the row now read, looks for one whose joins all find a partner. Without a row the
// joins are still matched, which sets the tables below to what fits a NULL row, but the result is
// false.
bool TSourceTable::MatchFromCurrent() {
    if (AtEnd) {
        for (auto& join : Joins) join->Match();
        return false;
    }
    for (;;) {
        if (MatchJoins()) return true;
        Next();
        if (AtEnd) return false;
    }
}

bool TSourceTable::FirstMatch(uint8_t kind) {
    First();
    if (AtEnd && kind != 2) return false;
    return MatchFromCurrent();
}

// Gives the next combination: the joins are advanced first while this table's row stays, and only
// when they are used up is a new row read.
bool TSourceTable::NextMatch() {
    if (Joins.empty()) {
        Next();
        return !AtEnd;
    }
    if (AdvanceJoins(static_cast<int>(Joins.size()) - 1)) return true;
    Next();
    return !AtEnd && MatchFromCurrent();
}

// Works like a counter whose last join turns fastest: with 2 matches in the first join and 3 in
// the second, one outer row gives 6 combinations. When join index runs out, the one before it
// advances and this one starts over.
bool TSourceTable::AdvanceJoins(int index) {
    if (index < 0) return false;
    TTableJoin& join = *Joins[static_cast<size_t>(index)];
    TSourceTable& inner = *join.JoinedTable;
    if (!inner.AtEnd) {
        if (inner.NextMatch()) return true;
    } else if (!inner.Joins.empty() && inner.AdvanceJoins(static_cast<int>(inner.Joins.size()) - 1)) {
        // An inner table without a partner reads NULL; the tables joined below it still give
        // every row that matches that.
        return true;
    }
    if (!AdvanceJoins(index - 1)) return false;
    // The owner's row is unchanged, so the filter or key set by Match still applies and FirstInner
    // is enough.
    return join.FirstInner();
}

// The tables joined below are matched too; otherwise they would keep rows belonging to an earlier
// partner.
void TSourceTable::SetNoPartner() {
    if (!RecordBuffer) AllocRecordBuffer();
    AtEnd = true;
    std::fill_n(RecordBuffer.get(), RecordSize, uint8_t{0});
    for (auto& join : Joins) join->Match();
}

void TSourceTable::UseKeyIndex(uint8_t indexNo) {
    // Switching from one key index to another keeps the index noted first, which DropKeyRange
    // restores.
    if (!KeyRangeSet) IndexBeforeKeyRange = Cursor->GetCurrentIndexNumber();
    KeyRangeSet = true;
    Cursor->SetIndexNumber(indexNo);
}

void TSourceTable::DropKeyRange() {
    if (!KeyRangeSet || Cursor == nullptr) return;
    KeyRangeSet = false;
    Cursor->ResetRange();
    Cursor->SetIndexNumber(IndexBeforeKeyRange);
}

// Leaves the current row at once, skipping any combinations its joins have not yet given;
// NextMatch is the call that goes through them.
bool TSourceTable::ContinueMatch() {
    Next();
    return MatchFromCurrent();
}

// A condition for the same inner table joins an entry of equal kind or one of kind 0; a different
// kind makes a second entry. Either way the tree passes to the join.
void TSourceTable::AddJoinCondition(uint8_t kind, dbengine::TExpToken* condition, TSourceTable* inner,
                                    uint8_t op) {
    for (auto& join : Joins)
        if (join->JoinedTable == inner && (join->JoinKind == kind || join->JoinKind == 0)) {
            join->AddCondition(kind, condition, op);
            return;
        }
    Joins.push_back(std::make_unique<TTableJoin>(this, kind, inner, condition));
}

// Numbers the tables by depth: from level 0 the joined tables get 1 and theirs 2. Joins of kind 0
// are passed over, so their tables keep the level they had. The joins must form no cycle, or the
// recursion would not end.
void TSourceTable::SetJoinLevels() {
    for (auto& join : Joins)
        if (join->JoinKind != 0) {
            join->JoinedTable->JoinLevel = static_cast<uint16_t>(JoinLevel + 1);
            join->JoinedTable->SetJoinLevels();
        }
}

bool TSourceTable::HasJoinTo(const TSourceTable* table) const {
    return std::any_of(Joins.begin(), Joins.end(),
                       [table](const auto& j) { return j->JoinKind != 0 && j->JoinedTable == table; });
}

namespace {

const char* const DataExtension = ".DAT";

bool ServerSideSession(const dbengine::TDataDirectory* database) {
    return database != nullptr && database->Session != nullptr && database->Session->ServerSide;
}

}  // namespace

// Splits a path into folder and table: for C:\data\orders.dat the last delimiter is at position 7,
// so the first 8 characters, less the trailing backslash, give C:\data. A bare name takes the
// statement's database. An open table is left alone, and InMemory must be set beforehand, as it
// decides the branch.
void TSourceTable::SetTableName(const std::string& name) {
    if (IsOpen()) return;
    std::string text = name;
    std::replace(text.begin(), text.end(), '/', '\\');
    if (text == TableName) return;
    const dbengine::TDataDirectory* statementDatabase =
        Query != nullptr && Query->Statement != nullptr ? Query->Statement->Database : nullptr;
    if (InMemory) {
        TableName = dbengine::ExtractTableName(text, DataExtension);
        DatabaseName = "Memory";
    } else if (dbengine::HasPathChars(text)) {
        const size_t lastDelimiter = text.find_last_of("\\:");
        const size_t nameStart = lastDelimiter == std::string::npos ? 0 : lastDelimiter + 1;
        TableName = dbengine::ExtractTableName(text, DataExtension);
        DatabaseName = dbengine::RemoveTrailingBackslashes(text.substr(0, nameStart));
        if (ServerSideSession(statementDatabase))
            DatabaseName = dbengine::DropLeadingBackslashes(DatabaseName);
    } else {
        TableName = dbengine::ExtractTableName(text, DataExtension);
        if (statementDatabase == nullptr)
            DatabaseName.clear();
        else if (ServerSideSession(statementDatabase))
            DatabaseName = statementDatabase->DatabaseName;
        else
            DatabaseName = statementDatabase->Directory;
    }
    // Only an empty correlation name is filled in, so a later change of table name does not alter
    // it.
    if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(const std::string& name) {
    if (IsOpen() || name == CorrelationName) return;
    CorrelationName = name;
}

bool SourceTableByNumber(const TSourceTable* a, const TSourceTable* b) {
    return a->TableNumber < b->TableNumber;
}

// Tables of one level compare equal, so only a stable sort keeps their earlier order.
bool SourceTableByLevel(const TSourceTable* a, const TSourceTable* b) {
    return a->JoinLevel < b->JoinLevel;
}

}  // namespace dbsql
