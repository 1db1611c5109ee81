// INSERT, UPDATE and DELETE: the binding of the target columns, the values put into the target's
// row, the row loops with their implicit transaction and commit interval, and the transaction
// statements.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/FieldDescriptor.h"
#include "dbengine/expr/ExpEvaluate.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/expr/ExpTypeCheck.h"
#include "dbengine/expr/FieldConvert.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/sql/DataQuery.h"
#include "dbsql/sql/QueryStatement.h"
#include "framework/core/SysUtils.h"

namespace dbsql {

using dbengine::TExpToken;

namespace {

// Reports with the SQL parse error code, including the errors raised while rows are being written.
// It does not return, so callers need no return or else after it: the code that follows a failed
// check may rely on the check having passed.
[[noreturn]] void DmlError(const std::string& message, const std::string& database = {}) {
    dbengine::RaiseEngineError(dbengine::DBE_SQLPARSE, {}, database, {}, {}, {}, {}, message);
}

// The record cache of a session: bytes, and records at most.
constexpr int32_t RecordCacheBytes = 16384;
// Limits the default commit interval for targets with very short records.
constexpr int32_t MaxCachedRecords = 8192;

bool IsDateTimeType(uint8_t type) {
    return type == dbengine::fldDate || type == dbengine::fldTime || type == dbengine::fldTimestamp;
}

// The statement's own transaction around a row loop: started when the target's database has
// none, committed every CommitInterval rows and at the end, rolled back on failure.
class TStatementTransaction {
public:
    // Decides once, before any row is touched, whose transaction this is and how often to commit.
    // The target's cursor must already be open. With the user's transaction running and no COMMIT
    // INTERVAL given, nothing is committed here at all.
    explicit TStatementTransaction(TDataQuery& query)
        : Query(query), Database(*query.TargetTable->Cursor->GetDatabase()) {
        // Kept as a member because the flag in the database becomes true as soon as the statement
        // starts its own transaction, and could not tell the two cases apart later.
        Implicit = !Database.InTransaction;
        Interval = query.CommitInterval;
        if (Implicit) {
            if (!query.CommitIntervalGiven) {
                // The default interval is the number of records that fit in twice the cache bytes.
                // A record of 100 bytes gives 32768 / 100 = 327 rows; one of 2 bytes gives 16384,
                // cut to 8192; one of 40000 bytes gives 0, raised to 1 so that it is not taken for
                // COMMIT INTERVAL 0.
                const int32_t size = std::max<int32_t>(1, query.TargetTable->Cursor->GetRecordSize());
                Interval = std::min(2 * RecordCacheBytes / size, MaxCachedRecords);
                Interval = std::max(Interval, 1);
            }
            Database.StartTransaction(false);
        }
        // COMMIT INTERVAL 0 commits nothing in between.
        Intermediate = Interval > 0 && (Implicit || query.CommitIntervalGiven);
    }
    // Runs on every way out of the row loop. It rolls back only a transaction the statement
    // started itself and for which Finish was not called; the user's transaction is left for the
    // user to end. The rollback's own error is swallowed, because a destructor that throws while
    // another exception unwinds ends the program.
    ~TStatementTransaction() {
        if (!Implicit || Ended) return;
        try {
            Database.Rollback(false);
        } catch (...) {
        }
    }
    TStatementTransaction(const TStatementTransaction&) = delete;
    TStatementTransaction& operator=(const TStatementTransaction&) = delete;

    // Expects the running total of affected rows, counted from 1 and raised by one per call. With
    // an interval of 327 it commits at rows 327, 654 and so on. Intermediate is tested first,
    // which also keeps an interval of 0 out of the division.
    void RowDone(int32_t count) {
        if (!Intermediate || count % Interval != 0) return;
        // The commit writes without ending the transaction, but it clears the database's mark of
        // it, failed or not: set again, the transaction (the user's, or the statement's own) goes
        // on as one, for its COMMIT or ROLLBACK, and for the tables it opens from here on.
        try {
            Database.Commit(false, Query.CommitFlush, false);
        } catch (...) {
            try {
                Database.StartTransaction(false);
            } catch (...) {
                // The commit's own error is the one to tell.
            }
            // Rethrows the commit's error, so the row loop stops and the destructor rolls back if
            // the transaction is the statement's own.
            throw;
        }
        Database.StartTransaction(false);
        Query.TargetTable->Cursor->SaveChangeCounters();
    }
    // Must be called after the last row: without it the destructor undoes an implicit transaction.
    // In a user's transaction it does nothing, and the rows wait for the user's COMMIT or
    // ROLLBACK.
    void Finish() {
        if (!Implicit) return;
        // Set ahead of the commit, so the destructor attempts no rollback even when this commit
        // throws.
        Ended = true;
        Database.Commit(true, Query.CommitFlush, false);
    }

private:
    TDataQuery& Query;
    dbengine::TDataDirectory& Database;
    bool Implicit = false;
    bool Intermediate = false;
    bool Ended = false;
    int32_t Interval = 0;
};

// A constant as messages show it: a text without its quotes, anything else as written.
std::string ConstantText(const TExpToken* constant, const std::string& written) {
    if (constant->DataType != dbengine::fldString || !constant->Data) return written;
    // DataSize is only an upper limit here; the text stops at its first zero byte, and a negative
    // size counts as 0.
    return std::string(reinterpret_cast<const char*>(constant->Data.get()),
                       strnlen(reinterpret_cast<const char*>(constant->Data.get()),
                               static_cast<size_t>(std::max(constant->DataSize, 0))));
}

}  // namespace

// The order matters. The SELECT's values must exist before BindUpdateFields compares their number
// with the columns, and the columns must be bound before CheckUpdateValues pairs both lists by
// index. The first source table is the target.
void TDataQuery::PrepareInsert() {
    OpenSourceTables();
    for (auto& table : SourceTables) table->AllocRecordBuffer();
    DrivingTable = TargetTable = SourceTables.empty() ? nullptr : SourceTables.front().get();
    if (TargetTable != nullptr) ReportDatabaseAccess(TargetTable->Cursor->GetDatabase());
    if (InsertFromSelect) BuildInsertSelectValues();
    BindUpdateFields(true);
    CheckUpdateValues();
    OpenFunctionTables();
}

// Prepares the tables as for a join and takes as target the table that stands first after sorting
// by level, so the target must not be picked earlier. DELETE has no columns or values, and is done
// once the join is checked.
void TDataQuery::PrepareUpdateOrDelete() {
    OpenSourceTables();
    OpenFunctionTables();
    for (auto& table : SourceTables) table->AllocRecordBuffer();
    // Levels start as the written order, counted from 1, before the tables are chained and sorted.
    for (size_t i = 0; i < SourceTables.size(); ++i)
        SourceTables[i]->JoinLevel = static_cast<uint16_t>(i + 1);
    ChainSourceTables();
    if (HasWhere) ExtractJoinConditions();
    SortSourceTablesByLevel();
    DrivingTable = TargetTable = SourceTables.empty() ? nullptr : SourceTables.front().get();
    if (TargetTable != nullptr) ReportDatabaseAccess(TargetTable->Cursor->GetDatabase());
    CheckJoinTargets();
    if (Kind == skUpdate) {
        BindUpdateFields(false);
        CheckUpdateValues();
    }
}

// Makes one placeholder value per column of the SELECT, in its order, since values and target
// columns are matched by position. Without a source the list stays empty. A count that differs
// from the target columns is reported by BindUpdateFields.
void TDataQuery::BuildInsertSelectValues() {
    auto* source = static_cast<TDataQuery*>(InsertSource);
    UpdateValues.clear();
    if (source == nullptr) return;
    for (auto& column : source->ResultFields) {
        auto value = std::make_unique<TUpdateValue>(this);
        value->ValueText = column->SourceText;
        // A constant refilled from the SELECT's row before every insert.
        TExpToken* token = dbengine::NewExpToken();
        token->Kind = dbengine::tkConstant;
        // This is the number under which ReadInsertSelectRow later finds the value in the result
        // cursor.
        token->FieldNo = static_cast<uint16_t>(column->ResultFieldNumber);
        token->DataType = column->ResultType;
        token->SubType = column->ResultSubType;
        token->DataSize = column->ResultSize;
        token->Scale = column->ResultScale;
        // Starting as null makes CheckUpdateValues pass over these constants. Their types are
        // dealt with row by row in PutEvaluated instead.
        dbengine::SetExpNull(token);
        value->ValueExpression = token;
        UpdateValues.push_back(std::move(value));
    }
}

// Overwrites the placeholder constants in place with one row of the SELECT, so the values of the
// previous row are gone afterwards and must have been inserted already.
void TDataQuery::ReadInsertSelectRow(dbengine::TDataCursor& result, const uint8_t* row) {
    for (auto& value : UpdateValues) {
        TExpToken* token = value->ValueExpression;
        dbengine::TFieldDescriptor desc;
        result.GetFieldDesc(token->FieldNo, desc);
        bool blank = false;
        // One byte more than the field holds, all zeroed, keeps a text that fills the whole field
        // terminated and clears what a longer value of the previous row left behind.
        token->SetCapacity(std::max<int32_t>(desc.ValueSize + 1, 16));
        std::fill_n(token->Data.get(), desc.ValueSize + 1, uint8_t{0});
        result.GetField(token->FieldNo, row, token->Data.get(), blank);
        token->DataType = desc.FieldType;
        token->SubType = desc.SubType;
        token->Scale = desc.ValueDecimals;
        if (blank) {
            dbengine::SetExpNull(token);
            continue;
        }
        // The constant may still be marked null from the row before.
        token->IsNull = false;
        if (desc.FieldType == dbengine::fldBlob) {
            const std::string bytes = result.ReadBlobValue(row, desc);
            const bool memo = desc.SubType == dbengine::fldstMemo;
            token->SetCapacity(static_cast<int32_t>(bytes.size()) + 1);
            std::fill_n(token->Data.get(), bytes.size() + 1, uint8_t{0});
            std::memcpy(token->Data.get(), bytes.data(), bytes.size());
            // A memo counts its ending zero in the size, as a string does, while other blobs do
            // not. Three bytes give 4 for a memo and 3 otherwise; PutEvaluated takes the extra one
            // off again.
            token->DataSize = static_cast<int32_t>(bytes.size()) + (memo ? 1 : 0);
        } else if (desc.FieldType == dbengine::fldString) {
            // The size of a string is its real length plus the ending zero, not the width of the
            // field: 'abc' from a column of 10 gives 4.
            token->DataSize = static_cast<int32_t>(
                                  strnlen(reinterpret_cast<const char*>(token->Data.get()), desc.ValueSize)) +
                              1;
        } else {
            token->DataSize = desc.ValueSize;
        }
    }
}

// Copies the rows of the SELECT's result cursor into the target: each row refills the constants,
// these fill a fresh record, and the record is inserted. Without a result cursor it returns before
// any transaction is started, with no rows affected.
void TDataQuery::ExecuteInsertSelect() {
    dbengine::TDataCursor& target = *TargetTable->Cursor;
    target.SetSuppressAutoInc(NoAutoInc);
    RowsAffected = 0;
    dbengine::TDataCursor* result = InsertSource == nullptr ? nullptr : InsertSource->ResultCursor();
    if (result == nullptr) return;
    std::vector<uint8_t> row(result->GetRecordSize() + 1u);
    TStatementTransaction transaction(*this);
    uint8_t* record = TargetTable->RecordBuffer.get();
    const int32_t rows = result->GetRecordCount();
    const int increment = std::max<int>(1, result->GetProgressIncrement());
    int32_t done = 0;
    result->SetToBegin();
    while (result->GetNextRecord(row.data()) == 0) {
        // With 200 rows, the 50th gives 25 percent. The product is computed in 64 bits, since 100
        // times a large row count would overflow 32. An unknown or zero row count is shown as 100.
        const int percent = rows > 0 ? std::min(100, static_cast<int>(++done * 100LL / rows)) : 100;
        if (percent - std::max(LastPercent, 0) >= increment) {
            bool abort = false;
            ReportProgress(percent, abort);
            // Leaving the loop this way is no failure: Finish still runs and commits the rows
            // inserted so far when the transaction is the statement's own.
            if (abort) break;
        }
        ReadInsertSelectRow(*result, row.data());
        // The same buffer serves every row, so it is set up anew each time; otherwise columns not
        // named in the INSERT would carry over from the row before.
        target.InitRecord(record);
        for (size_t i = 0; i < UpdateFields.size(); ++i) PutValue(i, record);
        target.InsertRecord(record, true);
        transaction.RowDone(++RowsAffected);
    }
    transaction.Finish();
    bool abort = false;
    ReportProgress(100, abort);
}

// Fills a column from the table's own description, so its name and type come from the table rather
// than from the statement's text. The field argument is a table field number, which is what
// PutEvaluated later hands to the cursor.
void TDataQuery::BindUpdateField(TUpdateField& column, TSourceTable* table, uint16_t field) {
    dbengine::TFieldDescriptor desc;
    table->Cursor->GetTableFieldDesc(field, desc);
    column.SourceTable = table;
    column.TableName = table->CorrelationName;
    column.ColumnName = column.ColumnText = desc.Name;
    column.FieldNumber = static_cast<int16_t>(field);
    column.DataType = desc.FieldType;
    column.SubType = desc.SubType;
    column.Size = desc.ValueSize;
    column.Scale = desc.ValueDecimals;
}

// Resolves the column list against the source tables and replaces a '*' by all columns of its
// table, which only INSERT allows. A new list is built because one entry can become many; the
// column order is kept, as the values are matched to it by position.
void TDataQuery::BindUpdateFields(bool allowAll) {
    auto unknown = [](const TUpdateField& column) {
        DmlError("Invalid column name '" + column.ColumnName + "'" + " or table correlation name " + "'" +
                 column.TableName + "'" + " specified in table columns");
    };
    std::vector<std::unique_ptr<TUpdateField>> bound;
    for (auto& item : UpdateFields) {
        TUpdateField& column = *item;
        if (column.ColumnName != "*") {
            uint16_t field = 0;
            TSourceTable* table = ResolveColumnTable(column.TableName, column.ColumnName, field);
            if (table == nullptr || table->Cursor == nullptr || field == 0) unknown(column);
            BindUpdateField(column, table, field);
            bound.push_back(std::move(item));
            continue;
        }
        TSourceTable* table = allowAll ? FindSourceTable(column.TableName) : nullptr;
        if (table == nullptr || table->Cursor == nullptr) unknown(column);
        dbengine::TDataCursor& cursor = *table->Cursor;
        for (uint16_t position = 1; position <= cursor.GetFieldCount(); ++position) {
            dbengine::TFieldDescriptor desc;
            cursor.GetFieldDesc(position, desc);
            auto added = std::make_unique<TUpdateField>(this);
            // Position counts the cursor's fields, while binding needs the table's own number, so
            // the field is looked up again by name.
            BindUpdateField(*added, table, cursor.GetTableFieldNumber(desc.Name));
            bound.push_back(std::move(added));
        }
    }
    UpdateFields = std::move(bound);
    // Compared only after '*' is expanded: a table of five columns then needs five values. The
    // later loops index both lists with one counter and rely on this.
    if (UpdateFields.size() != UpdateValues.size())
        DmlError("The number of values must match the number of table columns");
    HasBlobColumns = std::any_of(UpdateFields.begin(), UpdateFields.end(),
                                 [](const auto& c) { return c->DataType == dbengine::fldBlob; });
}

// Checks the values before any row is touched and converts date and time texts ahead of the run.
// It needs the columns bound and equal in number to the values.
void TDataQuery::CheckUpdateValues() {
    for (size_t i = 0; i < UpdateValues.size(); ++i) {
        TUpdateValue& value = *UpdateValues[i];
        const TUpdateField& column = *UpdateFields[i];
        TExpToken* tree = value.ValueExpression;
        if (tree == nullptr) continue;
        // SET expressions may refer to columns of the source tables, so these are passed along;
        // the values of a plain INSERT are checked without any. Those of INSERT with SELECT are
        // placeholders and skip this check.
        if (Kind == skUpdate)
            dbengine::CheckExpTokenTypes(dbengine::DBE_SQLPARSE, {}, {}, "update values", tree, nullptr,
                                         &FSourceColumns, true, false);
        else if (!InsertFromSelect)
            dbengine::CheckExpTokenTypes(dbengine::DBE_SQLPARSE, {}, {}, "insert values", tree, nullptr,
                                         nullptr, true, false);
        // Only a constant that is not null and differs in type can be judged now. The result of
        // any other expression is converted, or refused, for each row in PutEvaluated.
        if (tree->Kind != dbengine::tkConstant || tree->IsNull || tree->DataType == column.DataType) continue;
        if (tree->DataType == dbengine::fldString && IsDateTimeType(column.DataType)) {
            uint8_t buffer[dbengine::ConvertBufferSize] = {};
            // At most one byte less than the zeroed buffer is copied, so the text stays
            // terminated. Working on a copy leaves the constant intact for the error message.
            std::memcpy(
                buffer, tree->Data.get(),
                std::min<size_t>(static_cast<size_t>(std::max(tree->DataSize, 0)), sizeof buffer - 1));
            if (!dbengine::TextToDateTimeValue(buffer, column.DataType))
                DmlError("Date, time, or timestamp expression expected, instead found '" +
                         ConstantText(tree, value.ValueText) + "'" + " in update values");
            // The constant itself becomes a value of the column's type. Later rows then find equal
            // types and convert nothing, and a text that is no date fails here instead of in the
            // middle of the row loop.
            tree->DataType = column.DataType;
            tree->SubType = column.SubType;
            tree->DataSize = column.Size;
            tree->Scale = column.Scale;
            tree->SetCapacity(std::max<int32_t>(column.Size, 16));
            std::memcpy(tree->Data.get(), buffer, column.Size);
            continue;
        }
        // Other constants pass if their type could be compared with the column by '='. The
        // conversion itself still happens when the value is put.
        if (!dbengine::IsOperandTypeAllowed(dbengine::ecEqual, column.DataType, column.SubType,
                                            tree->DataType, tree->SubType))
            DmlError("Type mismatch between " + std::string("column") + " " + "'" + column.ColumnText + "'" +
                     " and " + "constant" + " " + "'" + ConstantText(tree, value.ValueText) + "'" +
                     " in update values");
    }
}

namespace {
// An evaluated value, given back to the token pool when it goes.
struct TSetValueRelease {
    void operator()(TExpToken* token) const { dbengine::ReleaseExpToken(token); }
};
using TSetValue = std::unique_ptr<TExpToken, TSetValueRelease>;
}  // namespace

// The values of a plain INSERT are evaluated without a source row; UPDATE and INSERT with SELECT
// pass the current source values. The caller must hold the result in a TSetValue, which gives it
// back to the pool.
TExpToken* TDataQuery::EvaluateValue(size_t index) {
    return dbengine::EvaluateExpToken(UpdateValues[index]->ValueExpression, nullptr,
                                      Kind == skInsert && !InsertFromSelect ? nullptr : SourceValues(),
                                      LanguageId, SortId);
}

// Evaluates and writes in one step, so it suits an INSERT, whose values do not depend on the
// record being filled. An UPDATE with several columns has to go through PutValues.
void TDataQuery::PutValue(size_t index, uint8_t* record) {
    const TSetValue value(EvaluateValue(index));
    PutEvaluated(index, record, value.get());
}

void TDataQuery::PutValues(uint8_t* record) {
    // A single value reads the row before anything is put into it.
    if (UpdateFields.size() == 1) {
        PutValue(0, record);
        return;
    }
    // All values are computed from the old row before the first one is written. With A = 1 and B =
    // 2, SET A = B, B = A gives A = 2 and B = 1; writing each at once would give 2 for both.
    std::vector<TSetValue> values;
    values.reserve(UpdateFields.size());
    for (size_t i = 0; i < UpdateFields.size(); ++i) values.emplace_back(EvaluateValue(i));
    for (size_t i = 0; i < UpdateFields.size(); ++i) PutEvaluated(i, record, values[i].get());
}

// Writes one evaluated value into the record buffer, converting it to the column's type if needed.
// Blobs go through the cursor's blob calls and bypass the conversion. An error raised here leaves
// the row unwritten, and the caller's transaction object decides about the rows before it.
void TDataQuery::PutEvaluated(size_t index, uint8_t* record, const TExpToken* result) {
    const TUpdateField& column = *UpdateFields[index];
    const TUpdateValue& value = *UpdateValues[index];
    dbengine::TDataCursor& target = *TargetTable->Cursor;
    const auto field = static_cast<uint16_t>(column.FieldNumber);
    if (result->IsNull) {
        if (column.DataType == dbengine::fldBlob) {
            int32_t size = 0;
            // A null blob is stored by opening it for writing and cutting it to length 0.
            target.CheckError(
                target.OpenBlob(field, record, dbengine::BlobOpenWrite, true, true, size, false),
                TargetTable->TableName);
            target.CheckError(target.TruncateBlob(field, record, 0, true), TargetTable->TableName);
            return;
        }
        target.PutTableField(field, record, nullptr, false);
        return;
    }
    if (column.DataType == dbengine::fldBlob) {
        int32_t size = 0;
        target.CheckError(target.OpenBlob(field, record, dbengine::BlobOpenWrite, true, true, size, false),
                          TargetTable->TableName);
        // An updated row may hold a longer blob: 10 new bytes over 100 old ones would keep the
        // last 90 without the cut. It also makes an empty value clear the blob, as nothing is
        // written for length 0.
        if (Kind == skUpdate)
            target.CheckError(target.TruncateBlob(field, record, 0, true), TargetTable->TableName);
        // Texts and memos count their ending zero in DataSize, and it must not be stored: 'abc'
        // has size 4 and writes 3 bytes.
        const bool text = result->DataType == dbengine::fldString ||
                          (result->DataType == dbengine::fldBlob && result->SubType == dbengine::fldstMemo);
        const int32_t length = std::max(0, text ? result->DataSize - 1 : result->DataSize);
        if (length > 0)
            target.CheckError(target.PutBlob(field, record, 0, result->Data.get(), length, true),
                              TargetTable->TableName);
        return;
    }
    uint8_t buffer[dbengine::ConvertBufferSize] = {};
    std::memcpy(buffer, result->Data.get(),
                std::min<size_t>(static_cast<size_t>(std::max(result->DataSize, 0)), sizeof buffer));
    // The conversion works inside the buffer, so the evaluated value stays as it was. Equal types
    // skip it and are written as they are.
    if (result->DataType != column.DataType &&
        !dbengine::ConvertFieldValue(result->DataType, static_cast<uint8_t>(std::min(result->DataSize, 255)),
                                     result->Scale, column.DataType, column.Size, column.Scale, buffer))
        DmlError("Type mismatch between column " + column.ColumnName + " and constant value " +
                 value.ValueText + (Kind == skInsert ? " in INSERT statement" : " in UPDATE statement"));
    target.PutTableField(field, record, buffer, false);
}

// Inserts the single row of a VALUES list without a transaction object, as there is no loop to
// commit in parts. RowsAffected becomes 1 only once the insert has succeeded.
void TDataQuery::ExecuteInsertValues() {
    dbengine::TDataCursor& target = *TargetTable->Cursor;
    target.SetSuppressAutoInc(NoAutoInc);
    RowsAffected = 0;
    uint8_t* record = TargetTable->RecordBuffer.get();
    target.InitRecord(record);
    for (size_t i = 0; i < UpdateFields.size(); ++i) PutValue(i, record);
    target.InsertRecord(record, true);
    RowsAffected = 1;
}

// Changes the rows either while walking them or, with CollectRowsFirst, from a list of bookmarks
// gathered beforehand. Both ways share updateCurrent, and the transaction covers the gathering
// too.
void TDataQuery::ExecuteUpdate() {
    dbengine::TDataCursor& target = *TargetTable->Cursor;
    target.SetSuppressAutoInc(NoAutoInc);
    RowsAffected = 0;
    PlaceConditions();
    TStatementTransaction transaction(*this);
    uint8_t* record = TargetTable->RecordBuffer.get();
    // reread: the walk goes on from the changed row (the rows collected first are each sought).
    auto updateCurrent = [&](bool reread) {
        // From here on the row ends in ModifyRecord or, if evaluating or writing fails, in
        // CancelRecord. An error of the cancel is dropped so that the first one reaches the user.
        target.CheckError(target.GetCurrentRecord(record, true), TargetTable->TableName);
        try {
            PutValues(record);
            target.ModifyRecord(record, true, false);
        } catch (...) {
            try {
                target.CancelRecord();
            } catch (...) {
            }
            throw;
        }
        if (reread) target.GetCurrentRecord(record, false);
    };
    TRowProgress progress(*this);
    if (CollectRowsFirst) {
        // A changed row would move inside the index range the rows come through. The rows are
        // changed in the order the range gave them: the keys they leave and take in its index then
        // lie on a few pages per interval commit. Taken by record number instead (so that an
        // interval's record locks would lie side by side), every commit rewrote all of those pages
        // and read many again; bench/sql_vs_sqlite's update_label measured it slower.
        const TTargetRows rows = CollectTargetRows(progress);
        for (size_t i = 0; i < rows.Count; ++i) {
            // A row that can no longer be found or read is skipped and not counted.
            if (!SeekTargetRow(rows.Bookmark(i))) continue;
            updateCurrent(false);
            transaction.RowDone(++RowsAffected);
        }
    } else {
        // A row of the target met again through a join counts once.
        const bool driving = TargetTable == DrivingTable;
        // A target row joined to three others comes up three times in a row; each time it is
        // updated, but RowsAffected and the commit interval count it once. Only neighbouring
        // visits are compared. RowsRead tells them apart when the target drives the walk, the
        // physical record number otherwise.
        int64_t lastRow = -1;
        for (bool row = FirstRow(); row; row = NextRow()) {
            if (progress.Step()) break;
            updateCurrent(true);
            const int64_t current =
                driving ? static_cast<int64_t>(TargetTable->RowsRead) : target.GetPhysicalRecNo();
            if (current != lastRow) {
                lastRow = current;
                transaction.RowDone(++RowsAffected);
            }
        }
    }
    transaction.Finish();
    bool abort = false;
    ReportProgress(100, abort);
}

// Runs the whole walk without changing anything and returns the bookmarks of the target rows in
// walk order. If the progress step asks to stop, the rows found so far are returned and still
// processed.
TDataQuery::TTargetRows TDataQuery::CollectTargetRows(TRowProgress& progress) {
    TTargetRows rows;
    dbengine::TDataCursor& target = *TargetTable->Cursor;
    // The index does not change during the walk: neither does the size of its bookmarks.
    rows.BookmarkSize = target.GetBookmarkSize();
    const size_t size = rows.BookmarkSize;
    for (bool row = FirstRow(); row; row = NextRow()) {
        if (progress.Step()) break;
        // True when all blocks are full, the first time included. Growing by blocks leaves the
        // bookmarks already taken where they are.
        if (rows.Count == rows.Blocks.size() * TTargetRows::PerBlock)
            rows.Blocks.push_back(
                std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(size, 1) * TTargetRows::PerBlock));
        uint8_t* bookmark = rows.Bookmark(rows.Count);
        if (size > 0) target.GetBookmark(bookmark);
        // A row met again through a join is taken once.
        if (rows.Count > 0) {
            const uint8_t* last = rows.Bookmark(rows.Count - 1);
            // The bookmark was written into the next free slot. Skipping the count for a repeat
            // lets the following row overwrite it.
            if (std::equal(last, last + size, bookmark)) continue;
        }
        ++rows.Count;
    }
    // The index stays, so the bookmarks keep their meaning; the range goes.
    target.ResetRange();
    return rows;
}

// Brings the target back to a collected row and reads it into the record buffer. False means that
// the row cannot be reached, and the caller passes over it.
bool TDataQuery::SeekTargetRow(const uint8_t* bookmark) {
    dbengine::TDataCursor& target = *TargetTable->Cursor;
    if (!target.SetToBookmark(bookmark, false, false) ||
        target.GetCurrentRecord(TargetTable->RecordBuffer.get(), false) != 0)
        return false;
    // The collecting walk has run before this and may have left the end mark set.
    TargetTable->AtEnd = false;  // SET values and the delete read the row
    return true;
}

// Takes the same two ways as ExecuteUpdate, but every deletion counts as a row, with no check for
// repeats.
void TDataQuery::ExecuteDelete() {
    dbengine::TDataCursor& target = *TargetTable->Cursor;
    RowsAffected = 0;
    PlaceConditions();
    TStatementTransaction transaction(*this);
    uint8_t* record = TargetTable->RecordBuffer.get();
    TRowProgress progress(*this);
    if (CollectRowsFirst) {
        // Deleting inside the index range the rows come through would upset the walk.
        const TTargetRows rows = CollectTargetRows(progress);
        for (size_t i = 0; i < rows.Count; ++i) {
            if (!SeekTargetRow(rows.Bookmark(i))) continue;
            target.DeleteRecord(record, false);
            transaction.RowDone(++RowsAffected);
        }
    } else {
        bool row = FirstRow();
        // The progress step comes before the deletion, so a stop spares the current row while the
        // earlier ones are still committed by Finish.
        while (row && !progress.Step()) {
            target.DeleteRecord(record, false);
            transaction.RowDone(++RowsAffected);
            // The row the walk stood on has just been deleted, so the walk goes on by its own step
            // instead of NextRow.
            row = NextRowAfterDelete();
        }
    }
    transaction.Finish();
    bool abort = false;
    ReportProgress(100, abort);
}

// Handles the user's START TRANSACTION, COMMIT and ROLLBACK. A statement without a database does
// nothing. The transaction started here is the one TStatementTransaction finds running, so later
// row loops join it and leave it open.
void TDataQuery::ExecuteTransactionStatement() {
    dbengine::TDataDirectory* database = Statement->Database;
    if (database == nullptr) return;
    const std::string name = database->GetDatabaseName();
    if (Kind == skStartTransaction) {
        if (database->InTransaction)
            DmlError("Transaction already in progress for database '" + name + "'", name);
        database->StartTransaction(false);
        return;
    }
    // COMMIT and ROLLBACK both need a running transaction, just as a second START TRANSACTION is
    // refused above.
    if (!database->InTransaction) DmlError("Transaction not in progress for database '" + name + "'", name);
    if (Kind == skRollback)
        database->Rollback(false);
    else
        database->Commit(true, CommitFlush, false);
}

}  // namespace dbsql

namespace dbsql {

// Sends a prepared statement to the method for its kind. INSERT, UPDATE and DELETE first clear the
// join state, so that a repeated run does not go on from where the last one stopped.
void TDataQuery::ExecuteStatement() {
    switch (Kind) {
        case skInsert:
            ResetJoinState();
            if (InsertFromSelect)
                ExecuteInsertSelect();
            else
                ExecuteInsertValues();
            return;
        case skUpdate:
        case skDelete:
            ResetJoinState();
            // An earlier run leaves its tables at their end; the marks are cleared before
            // conditions are checked and rows are read again.
            for (auto& table : SourceTables) table->AtEnd = false;
            CheckConditions();
            for (auto& table : SourceTables) table->Cursor->Refresh();
            for (auto& table : FunctionTables)
                if (table->Cursor != nullptr) table->Cursor->Refresh();
            if (Kind == skUpdate)
                ExecuteUpdate();
            else
                ExecuteDelete();
            return;
        case skCreateTable:
            ExecuteCreateTable();
            return;
        case skDropTable:
            ExecuteDropTable();
            return;
        case skCreateIndex:
            ExecuteCreateIndex();
            return;
        case skAlterTable:
            ExecuteAlterTable();
            return;
        case skDropIndex:
            ExecuteDropIndex();
            return;
        case skStartTransaction:
        case skRollback:
        case skCommit:
            ExecuteTransactionStatement();
            return;
        // A kind without a case above raises an error instead of passing as done.
        default:
            DmlError(StatementKindName(Kind) + " statements cannot be run by this engine");
    }
}

}  // namespace dbsql
