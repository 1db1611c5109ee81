// The binding and value callbacks of the engine's type checker and evaluator over a query's
// source tables, the residual tests and row loop, and the sub-select hooks.

#include <algorithm>
#include <cstring>
#include <functional>

#include "dbengine/blob/BlobBuffer.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/expr/ExpPrepare.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/sql/DataQuery.h"

namespace dbsql {

using dbengine::TExpToken;

bool TSourceColumns::ResolveColumn(TExpToken* node) {
    return Query->BindSourceColumn(node);
}

int TSourceColumns::SubSelectColumnCount(dbengine::TDataQuery* query) {
    const auto* subSelect = dynamic_cast<const TDataQuery*>(query);
    return subSelect == nullptr ? 1 : static_cast<int>(subSelect->ResultFields.size());
}

bool TSourceColumns::GetColumnValue(const uint8_t*, TExpToken* column) {
    return Query->ReadSourceColumn(column);
}

bool TSourceColumns::TextSearch(void* table, const std::string& searchText, const std::string& columnText,
                                bool count, int32_t& answer) {
    // Column nodes of a query are bound to its source tables; the table's cursor answers with
    // its own full-text parameters.
    auto* source = static_cast<TSourceTable*>(table);
    if (source == nullptr || source->Cursor == nullptr) return false;
    return source->Cursor->AnswerTextSearch(source->Cursor, searchText, columnText, count, answer);
}

int32_t TSourceColumns::SubSelectRecordCount(dbengine::TDataQuery* query) {
    dbengine::TDataCursor* cursor = query == nullptr ? nullptr : query->ResultCursor();
    return cursor == nullptr ? 0 : cursor->GetRecordCount();
}

namespace {

// Binds node to a field of an open source table: table, field number, correlation name and type.
bool BindTableField(TExpToken* node, TSourceTable* table, uint16_t field) {
    if (table == nullptr || field == 0 || table->Cursor == nullptr) return false;
    dbengine::TFieldDescriptor desc;
    table->Cursor->GetTableFieldDesc(field, desc);
    node->Table = table;
    node->FieldNo = field;
    node->TableName = table->CorrelationName;
    node->DataType = desc.FieldType;
    node->SubType = desc.SubType;
    node->DataSize = desc.ValueSize;
    node->Scale = desc.ValueDecimals;
    return true;
}

}  // namespace

bool TDataQuery::BindSourceColumn(TExpToken* node) {
    uint16_t field = 0;
    TSourceTable* table = ResolveColumnTable(node->TableName, node->ColumnName, field);
    // COUNT(*) reads the table's first field.
    if (table != nullptr && field == 0 && node->ColumnName == "*") field = 1;
    return BindTableField(node, table, field);
}

bool TDataQuery::ReadSourceColumn(TExpToken* node) {
    auto* table = static_cast<TSourceTable*>(node->Table);
    if (table == nullptr || table->Cursor == nullptr || !table->RecordBuffer || table->AtEnd) {
        // No row: an outer-join row without a partner reads every column as NULL.
        dbengine::SetExpNull(node);
        return true;
    }
    dbengine::TDataCursor& cursor = *table->Cursor;
    const dbengine::TFieldDescriptor& desc = table->ColumnDesc(node->FieldNo);
    uint8_t* record = table->RecordBuffer.get();
    node->SetCapacity(std::max<int32_t>(desc.ValueSize + 1, 16));
    bool blank = false;
    cursor.GetFieldValue(desc, record, node->Data.get(), blank);
    if (blank) {
        dbengine::SetExpNull(node);
        return true;
    }
    node->IsNull = false;
    if (desc.FieldType == dbengine::fldBlob) {
        int32_t size = 0;
        cursor.CheckError(
            cursor.OpenBlob(node->FieldNo, record, dbengine::BlobOpenRead, true, true, size, false),
            table->TableName);
        const bool memo = desc.SubType == dbengine::fldstMemo;
        dbengine::TEngineErrorCode code = 0;
        int32_t read = 0;
        node->SetCapacity(size + 1);
        std::fill_n(node->Data.get(), size + 1, uint8_t{0});
        if (size > 0) code = cursor.GetBlob(node->FieldNo, record, 0, node->Data.get(), size, read, true);
        const dbengine::TEngineErrorCode freed = cursor.FreeBlob(node->FieldNo, record, true, false);
        cursor.CheckError(code != 0 ? code : freed, table->TableName);
        node->DataSize = memo ? read + 1 : read;
        return true;
    }
    if (desc.FieldType == dbengine::fldString)
        node->DataSize =
            static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(node->Data.get()), desc.ValueSize)) +
            1;
    else
        node->DataSize = desc.ValueSize;
    return true;
}

void TDataQuery::CheckCondition(TExpToken* tree) {
    dbengine::CheckExpTokenTypes(dbengine::DBE_SQLPARSE, {}, {}, "WHERE or JOIN clause", tree, nullptr,
                                 &FSourceColumns, true, true);
    if (tree->DataType != dbengine::fldBoolean) SqlError("WHERE or JOIN clause must be a boolean expression");
}

bool TDataQuery::ConditionHolds(const TExpToken* tree) {
    // The condition is boolean (CheckCondition): its value is tested where it is evaluated,
    // without a result token taken from the pool and given back for each row.
    bool answer = false;
    if (AnswersInSelectFromRow(tree, answer)) return answer;
    return dbengine::EvaluateExpCondition(tree, nullptr, SourceValues(), LanguageId, SortId);
}

bool TDataQuery::TestJoinResidual() {
    return JoinResidualCondition == nullptr || ConditionHolds(JoinResidualCondition);
}

bool TDataQuery::TestTableResidual() {
    return TableResidualCondition == nullptr || ConditionHolds(TableResidualCondition);
}

bool TDataQuery::RowPasses() {
    return TestJoinResidual() && TestTableResidual();
}

bool TDataQuery::FirstRow() {
    if (SourceTables.empty()) return false;
    TSourceTable& first = *SourceTables.front();
    if (!first.FirstMatch(0)) return false;
    while (!RowPasses())
        if (!first.NextMatch()) return false;
    return true;
}

bool TDataQuery::NextRow() {
    if (SourceTables.empty()) return false;
    TSourceTable& first = *SourceTables.front();
    do {
        if (!first.NextMatch()) return false;
    } while (!RowPasses());
    return true;
}

bool TDataQuery::NextRowAfterDelete() {
    if (SourceTables.empty()) return false;
    TSourceTable& first = *SourceTables.front();
    if (!first.ContinueMatch()) return false;
    while (!RowPasses())
        if (!first.NextMatch()) return false;
    return true;
}

bool TDataQuery::BindSubSelectColumn(TExpToken* node) {
    if (ResultFields.empty()) return false;
    const TResultField& column = *ResultFields.front();
    // A sub-select with a UNION answers from the merged rows of its result table, whatever
    // its parts read.
    if (HasUnion || (!RequestLive && !LiveResult)) {
        if (column.DataType == 0) return false;
        node->FieldNo = static_cast<uint16_t>(column.ResultFieldNumber);
        node->TableName = column.TableName;
        node->DataType = column.DataType;
        node->SubType = column.SubType;
        node->DataSize = column.Size;
        node->Scale = column.Scale;
        return true;
    }
    // A live sub-select reads its one source table.
    uint16_t field = 0;
    TSourceTable* table = ResolveColumnTable(column.TableName, column.ColumnName, field);
    if (!BindTableField(node, table, field)) return false;
    if (FResultCursor == nullptr) FResultCursor = table->Cursor;
    return true;
}

void TDataQuery::ApplySubSelectFilter(TExpToken* comparison) {
    dbengine::TDataCursor* cursor = ResultCursor();
    if (cursor == nullptr || comparison == nullptr || comparison->Left == nullptr ||
        comparison->Right == nullptr)
        return;
    // The sub-select's column on the left, the tested value (in the column's type where that
    // loses nothing) on the right.
    dbengine::TExpTreeHolder tree(dbengine::NewExpToken());
    tree->Assign(*comparison);
    tree->Left = tree->Right = tree->Third = tree->Parent = nullptr;
    tree->Arguments.clear();
    TExpToken* column = dbengine::NewExpToken();
    tree->Left = column;
    column->Parent = tree.get();
    const TExpToken* bound = comparison->Right;
    column->Kind = dbengine::tkColumn;
    column->ColumnName = ResultFields.empty() ? std::string() : ResultFields.front()->ColumnName;
    column->FieldNo = bound->FieldNo;
    column->DataType = bound->DataType;
    column->SubType = bound->SubType;
    column->DataSize = bound->DataSize;
    column->Scale = bound->Scale;
    const TExpToken* value = comparison->Left;
    TExpToken* right =
        value->IsNull || value->DataType == dbengine::fldString || value->DataType == column->DataType
            ? dbengine::CopyExpTree(value)
            : dbengine::FoldConstantOperand(column, value, SourceValues(), LanguageId, SortId);
    tree->Right = right;
    right->Parent = tree.get();
    auto* filter = static_cast<dbengine::TFilter*>(SubSelectFilter);
    if (filter != nullptr) {
        cursor->ReplaceFilterExpression(tree.release(), filter);
        return;
    }
    filter = cursor->AddFilter(this, {}, tree.get(), true, {}, true, false, false, false, false);
    tree.release();
    cursor->ActivateFilter(filter);
    SubSelectFilter = filter;
}

// ---- The values of a sub-select, read once for its IN tests ----
//
// An IN test filters the sub-select's result cursor by "column = value" and counts what is left:
// a walk of the whole result for every row tested. Where nothing changes the sub-select's records
// while the statement runs (a SELECT that writes no table: its fill holds the read locks of its
// tables and of its live sub-selects), the records are read once, on the first test, and each test
// asks an IN list of their values, which the evaluator searches in order. The list decides as the
// filter's "=" does (NULL equal to NULL, numbers of any kind by value, texts in the table's order);
// a value the list does not keep in one order with the column's (another kind of value) is still
// answered by the filter.

bool TDataQuery::KeepSubSelectValues = true;
// Whole numbers are held as one constant-list node (9 bytes each), up to this many.
size_t TDataQuery::MaxHeldWholes = 4'000'000;
// Values of other kinds are held as a node each, up to this many.
size_t TDataQuery::MaxHeldNodes = 200'000;

namespace {

// The kinds of value that the IN list keeps in one order with one another.
enum class TValueOrder : uint8_t { None, Number, Text, Date, Time };

TValueOrder OrderOf(const TExpToken& t) {
    switch (t.DataType) {
        case dbengine::fldSmallInt:
        case dbengine::fldWord:
        case dbengine::fldInteger:
        case dbengine::fldLargeInt:
        case dbengine::fldFloat:
        case dbengine::fldBCD:
            return TValueOrder::Number;
        case dbengine::fldString:
            return TValueOrder::Text;
        case dbengine::fldBlob:
            return t.SubType == dbengine::fldstMemo ? TValueOrder::Text : TValueOrder::None;
        case dbengine::fldDate:
        case dbengine::fldTimestamp:
            return TValueOrder::Date;
        case dbengine::fldTime:
            return TValueOrder::Time;
        default:
            return TValueOrder::None;
    }
}

bool IsWholeNumber(uint8_t type) {
    return type == dbengine::fldSmallInt || type == dbengine::fldWord || type == dbengine::fldInteger ||
           type == dbengine::fldLargeInt;
}

// The stored value of a record's field, read as the cursor's filters read it. BLOB columns are
// not read this way.
class TStoredValues final : public dbengine::TRecordValueSource {
public:
    using TRecordValueSource::TRecordValueSource;

protected:
    std::string ReadBlob(const uint8_t*, const dbengine::TFieldDescriptor&) override { return {}; }
};

}  // namespace

// The values of a sub-select's rows gathered into an IN list node: whole numbers into one
// constant-list node, other values a node each; until too many are held.
class TDataQuery::TValueGatherer {
public:
    TValueGatherer(const TExpToken& column, dbengine::TDataCursor& cursor)
        : Wholes(IsWholeNumber(column.DataType)),
          In(dbengine::NewExpToken()),
          Read(dbengine::NewExpToken()),
          Values(cursor.GetExpressionFieldDescs(), &cursor) {
        In->Kind = dbengine::tkPredicate;
        In->Code = dbengine::ecIn;
        In->DataType = dbengine::fldBoolean;
        In->DataSize = 2;
        TExpToken* tested = dbengine::NewExpToken();
        tested->Kind = dbengine::tkConstant;
        tested->Parent = In.get();
        In->SetArgument(0, tested);
        Read->Assign(column, false);
        Read->Kind = dbengine::tkColumn;
        Read->Table = nullptr;
        Read->Query = nullptr;
        // Where the value source would read the column as a whole number of the column's own
        // type, with its NULL flag, it is read from its bytes.
        Stored = dbengine::ValueSourceField(cursor.GetExpressionFieldDescs(), column.FieldNo);
        if (Stored != nullptr &&
            (!Wholes || Stored->IsAutoInc() || Stored->FieldType != column.DataType || Stored->ValueSize > 8))
            Stored = nullptr;
    }

    // Whether Keep reads a whole number from the bytes of the result field at offset.
    bool ReadsStoredAt(uint16_t offset) const { return Stored != nullptr && Stored->Offset == offset; }

    // Takes the whole number of a field's bytes (its NULL flag, then its value) laid out as the
    // result field's; false once too many are held.
    bool KeepStored(const uint8_t* field) {
        const bool isNull = field[0] == 0;
        return KeepWhole(isNull, isNull ? 0 : dbengine::StoredWholeNumber(Stored->FieldType, field + 1));
    }

    // Takes the value of a record of the result table's layout; false once too many are held.
    bool Keep(const uint8_t* record) {
        if (Wholes) {
            // Read from the field's bytes as the value source reads them, where it may be.
            if (Stored != nullptr) return KeepStored(record + Stored->Offset);
            Values.GetColumnValue(record, Read.get());
            return KeepWhole(Read->IsNull, Read->IsNull ? 0 : dbengine::ExpIntegerValue(Read.get()));
        }
        Values.GetColumnValue(record, Read.get());
        if (static_cast<size_t>(In->ArgumentCount()) > MaxHeldNodes) return !(TooMany = true);
        TExpToken* held = dbengine::CopyExpTree(Read.get());
        held->Kind = dbengine::tkConstant;
        held->Parent = In.get();
        In->SetArgument(In->ArgumentCount(), held);
        return true;
    }

    // Drops what was taken, for a walk that starts again.
    void Clear() {
        Entries.clear();
        for (int i = In->ArgumentCount(); i-- > 1;)
            dbengine::FreeExpTree(In->Arguments[static_cast<size_t>(i)]);
        In->Arguments.resize(1);
        TooMany = false;
    }

    bool Full() const { return TooMany; }

    // The IN list of the values taken (owned by the caller); null when there were too many.
    TExpToken* Finish() {
        if (TooMany) return nullptr;
        if (Wholes) {
            TExpToken* list = dbengine::NewExpToken();
            list->Kind = dbengine::tkConstantList;
            list->Parent = In.get();
            In->SetArgument(1, list);
            list->SetDataSize(static_cast<int32_t>(Entries.size()));
            if (!Entries.empty()) std::memcpy(list->Data.get(), Entries.data(), Entries.size());
        }
        return In.release();
    }

private:
    bool KeepWhole(bool isNull, int64_t value) {
        if (Entries.size() >= MaxHeldWholes * dbengine::ConstantListEntrySize) return !(TooMany = true);
        uint8_t entry[dbengine::ConstantListEntrySize] = {};
        if (!isNull) {
            entry[0] = dbengine::fldLargeInt;
            auto bits = static_cast<uint64_t>(value);
            for (int k = 1; k < dbengine::ConstantListEntrySize; ++k, bits >>= 8)
                entry[k] = static_cast<uint8_t>(bits);
        }
        Entries.insert(Entries.end(), entry, entry + sizeof entry);
        return true;
    }

    const bool Wholes;
    const dbengine::TFieldDescriptor* Stored = nullptr;
    dbengine::TExpTreeHolder In;
    dbengine::TExpTreeHolder Read;
    TStoredValues Values;
    std::vector<uint8_t> Entries;
    bool TooMany = false;
};

bool TDataQuery::MayHoldValues(const TExpToken& column) const {
    const TDataQuery* master = Statement->MasterQuery;
    return KeepSubSelectValues && master != nullptr && master->Kind == skSelect &&
           master->TargetTableName.empty() && !master->LiveResult && SubSelectFilter == nullptr &&
           OrderOf(column) != TValueOrder::None && column.DataType != dbengine::fldBlob;
}

// Whole numbers cost about as little to hold as one row-by-row test costs to read; a value of
// another kind, a node of its own, costs about a hundred times as much (a text of 12 letters:
// some 5 microseconds against 0.05 for a row of the filter's walk, which also costs some 20 of
// its own). The values of another kind are read once the tests answered row by row have cost
// about what holding them would: a small outer table is tested row by row whatever the number of
// values, a large one holds them after a bounded number of tests.
bool TDataQuery::ValuesWorthReading(const TExpToken& column) {
    if (IsWholeNumber(column.DataType)) return true;
    // Counted before the first test: the tests' filter leaves fewer records to count.
    if (TestsBeforeValues == 0) {
        dbengine::TDataCursor* cursor = ResultCursor();
        RowsBeforeValues = cursor != nullptr ? std::max<int64_t>(0, cursor->GetRecordCount()) : 0;
    }
    const int64_t rows = RowsBeforeValues;
    constexpr int64_t HoldCost = 100, RowCost = 1, TestCost = 400;  // in 1/20 microseconds
    return TestsBeforeValues * (TestCost + RowCost * rows) >= HoldCost * rows;
}

void TDataQuery::ReadSubSelectValues(const TExpToken& column) {
    FValuesState = TValuesState::NotHeld;
    dbengine::FreeExpTree(SubSelectValues);
    dbengine::TDataCursor* cursor = ResultCursor();
    if (cursor == nullptr || !MayHoldValues(column)) return;
    // A list over its limit is not read only to be dropped: the result's rows are counted first.
    const size_t limit = IsWholeNumber(column.DataType) ? MaxHeldWholes : MaxHeldNodes;
    if (static_cast<size_t>(std::max<int64_t>(0, cursor->GetRecordCount())) > limit) return;
    TValueGatherer values(column, *cursor);
    // The visit reads the record's bytes only: the walk may read the next stretch meanwhile.
    if (!cursor->ScanVisibleRecords([&](int32_t, const uint8_t* record) { return values.Keep(record); },
                                    true)) {
        // A walk that does not apply (the cursor in another order) or that another process's
        // change made void: the cursor's records one by one.
        values.Clear();
        std::vector<uint8_t> record(cursor->GetRecordSize() + 1u);
        cursor->SetToBegin();
        while (!values.Full() && cursor->GetNextRecord(record.data()) == 0) values.Keep(record.data());
    }
    SubSelectValues = values.Finish();
    if (SubSelectValues != nullptr) FValuesState = TValuesState::Held;
}

// ---- The values gathered as the sub-select's rows are made ----
//
// A sub-select that an IN test alone reads, whose rows are its one table's records that pass
// (no grouping, DISTINCT, order, UNION or row limit), and whose values the test will keep: the
// values are taken as the rows are made, and no row is written to its result table. Should a
// test need the rows after all (a value of another kind than the column's), the sub-select is
// executed again, into its result table.

bool TDataQuery::GathersValues(TExpToken& column) const {
    // Only whole numbers: values of other kinds cost too much to hold before it is known that
    // enough tests come (ValuesWorthReading).
    if (SubSelect == 0 || GatherDisabled || LiveResult || FResultCursor == nullptr ||
        FResultCursor != FResultTable.get() || HasUnion || IsUnionPart || Distinct || HasGroupBy ||
        HasOrderBy || TopCount != -1 || MaxRowCount >= 0 || HasBlobExpression || ResultFields.size() != 1 ||
        ResultFields.front()->DataType == 0)
        return false;
    const TResultField& field = *ResultFields.front();
    column.Kind = dbengine::tkColumn;
    column.FieldNo = static_cast<uint16_t>(field.ResultFieldNumber);
    column.DataType = field.DataType;
    column.SubType = field.SubType;
    column.DataSize = field.Size;
    column.Scale = field.Scale;
    return IsWholeNumber(column.DataType) && MayHoldValues(column);
}

namespace {

// Gives a variable a value until the scope ends, on every way out of it.
template <typename T>
class TSetForScope {
public:
    TSetForScope(T& variable, T value) : Variable(variable), Before(variable) { Variable = value; }
    ~TSetForScope() { Variable = Before; }
    TSetForScope(const TSetForScope&) = delete;
    TSetForScope& operator=(const TSetForScope&) = delete;

private:
    T& Variable;
    T Before;
};

}  // namespace

bool TDataQuery::ExecuteSelectIntoValues(const std::function<void()>& place) {
    TExpToken column;
    if (!GathersValues(column)) {
        place();
        ExecuteSelect();
        return true;
    }
    TValueGatherer values(column, *FResultCursor);
    {
        // Begun before the filters are set up: a filter that tests every record may keep the
        // values as it goes (see PrepareRowCapture).
        TSetForScope<TValueGatherer*> gathering(FRowValues, &values);
        place();
        ExecuteSelect();
    }
    SubSelectValues = values.Finish();
    if (SubSelectValues == nullptr) return false;
    FValuesState = TValuesState::Held;
    RowsLeftOut = true;
    return true;
}

bool TDataQuery::AnswersInSelectFromRow(const TExpToken* tree, bool& answer) {
    if (tree->Kind != dbengine::tkPredicate ||
        (tree->Code != dbengine::ecInSelect && tree->Code != dbengine::ecNotInSelect))
        return false;
    const TExpToken* column = tree->GetArgument(0);
    const TExpToken* operand = tree->GetArgument(1);
    dbengine::TDataQuery* query = operand != nullptr ? operand->Query : nullptr;
    if (query == nullptr || column == nullptr || column->Kind != dbengine::tkColumn ||
        column->Table == nullptr || !IsWholeNumber(column->DataType))
        return false;
    // The token as the evaluator makes the column's value: the node's fields, a constant.
    if (InSelectColumn != column || InSelectValue->Table != column->Table ||
        InSelectValue->FieldNo != column->FieldNo || InSelectValue->DataType != column->DataType) {
        InSelectValue.reset(dbengine::NewExpToken());
        InSelectValue->Assign(*column, false);
        InSelectValue->Kind = dbengine::tkConstant;
        InSelectValue->Left = InSelectValue->Right = nullptr;
        InSelectColumn = column;
    }
    ReadSourceColumn(InSelectValue.get());
    bool found = false;
    if (!query->AnswerInSelect(InSelectValue.get(), *operand, found)) return false;
    answer = tree->Code == dbengine::ecInSelect ? found : !found;
    return true;
}

bool TDataQuery::KeepRowValue(const uint8_t* row) {
    return FRowValues->Keep(row);
}

const TDataQuery::TColumnCopy* TDataQuery::StoredValueCopy() const {
    if (FRowValues == nullptr || ColumnCopies.size() != 1) return nullptr;
    const TColumnCopy& copy = ColumnCopies.front();
    // Its NULL flag and value bytes, as FillResultRow copies them into the row's field.
    return copy.Kind == 1 && copy.Table != nullptr && FRowValues->ReadsStoredAt(copy.To) ? &copy : nullptr;
}

bool TDataQuery::KeepSourceValue(bool& kept) {
    const TColumnCopy* copy = StoredValueCopy();
    if (copy == nullptr || copy->Table->AtEnd) return false;
    kept = KeepStoredValue(copy->Table->RecordBuffer.get(), copy->From);
    return true;
}

bool TDataQuery::KeepStoredValue(const uint8_t* record, uint16_t from) {
    return FRowValues->KeepStored(record + from);
}

void TDataQuery::DropRowValues() {
    FRowValues->Clear();
}

void TDataQuery::WriteLeftOutRows() {
    RowsLeftOut = false;
    TSetForScope<bool> writing(GatherDisabled, true);
    ExecuteQuery();
}

bool TDataQuery::AnswerInSelect(const TExpToken* value, const TExpToken& column, bool& found) {
    found = false;
    if (FValuesState == TValuesState::Unread) {
        // Too few tests so far for the values to pay for their reading: this one goes row by row.
        if (!ValuesWorthReading(column)) {
            ++TestsBeforeValues;
            return false;
        }
        // The filter of the tests before is dropped: the values are those of every record.
        if (SubSelectFilter != nullptr && FResultCursor != nullptr) {
            FResultCursor->DropFilter(static_cast<dbengine::TFilter*>(SubSelectFilter));
            SubSelectFilter = nullptr;
        }
        ReadSubSelectValues(column);
    }
    if (FValuesState != TValuesState::Held || value == nullptr) {
        if (RowsLeftOut) WriteLeftOutRows();
        return false;
    }
    // The tested value as the filter compares it with the column: in the column's type where
    // that loses nothing (ApplySubSelectFilter).
    dbengine::TExpTreeHolder folded;
    const TExpToken* right = value;
    if (!value->IsNull && value->DataType != dbengine::fldString && value->DataType != column.DataType) {
        dbengine::TExpTreeHolder reference(dbengine::NewExpToken());
        reference->Kind = dbengine::tkColumn;
        reference->ColumnName = ResultFields.empty() ? std::string() : ResultFields.front()->ColumnName;
        reference->FieldNo = column.FieldNo;
        reference->DataType = column.DataType;
        reference->SubType = column.SubType;
        reference->DataSize = column.DataSize;
        reference->Scale = column.Scale;
        folded.reset(
            dbengine::FoldConstantOperand(reference.get(), value, SourceValues(), LanguageId, SortId));
        right = folded.get();
    }
    if (!right->IsNull && OrderOf(*right) != OrderOf(column)) {
        // The rows are filtered for this value: they are written if they were left out.
        if (RowsLeftOut) WriteLeftOutRows();
        return false;
    }
    const dbengine::TDataCursor& cursor = *ResultCursor();
    bool known = false;
    found = dbengine::InListContains(SubSelectValues, right, cursor.GetKeyLanguageId(), cursor.GetKeySortId(),
                                     known);
    if (known) return true;
    // A list too short to be searched in order: the predicate compares the value with each.
    TExpToken& tested = *SubSelectValues->GetArgument(0);
    tested.ClearAndAssign(*right, false);
    tested.Kind = dbengine::tkConstant;
    tested.IsParam = false;
    tested.Table = nullptr;
    tested.Query = nullptr;
    found = dbengine::EvaluateExpCondition(SubSelectValues, nullptr, nullptr, cursor.GetKeyLanguageId(),
                                           cursor.GetKeySortId());
    return true;
}

}  // namespace dbsql
