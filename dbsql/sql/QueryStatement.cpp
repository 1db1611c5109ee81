/*
 * Turns SQL text into a list of queries and runs them, here or through the Remote calls when the
 * statement is remote. Parsing fills the list with the master query at index 0 and its
 * sub-selects, UNION parts and INSERT sources behind it. Both preparation and execution walk that
 * list backwards, so a query finds the ones it depends on ready. Parameter values are copied into
 * nodes of the parsed trees between preparing and executing. Text holding several statements is
 * run as a script, each further statement replacing the query list of the one before.
 */
#include "dbsql/sql/QueryStatement.h"

#include <algorithm>
#include <cstring>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/sql/FillReadLocks.h"
#include "platform/Process.h"

namespace dbsql {

TQueryStatement::TQueryStatement(dbengine::TDataDirectory* database)
    : Database(database), Parser(std::make_unique<dbengine::TExpressionParser>(this, this)) {
    // The master is added before any parsing so that it takes index 0, which the execution loop
    // relies on. MasterQuery only points at it; Queries owns it.
    std::unique_ptr<dbengine::TDataQuery> master = CreateQuery();
    MasterQuery = static_cast<TDataQuery*>(master.get());
    AddQuery(std::move(master));
    if (IsRemote()) RemoteCreate();
}

TQueryStatement::~TQueryStatement() {
    if (IsRemote()) RemoteFree();
    // The parameter nodes belong to the queries' trees.
    FParamTokens.clear();
    // The borrowed pointers go before the queries they point into.
    MasterQuery = nullptr;
    Queries.clear();
    Parser.reset();
}

std::unique_ptr<dbengine::TDataQuery> TQueryStatement::CreateQuery() {
    return std::make_unique<TDataQuery>(this);
}

int TQueryStatement::AddQuery(std::unique_ptr<dbengine::TDataQuery> query) {
    Queries.push_back(std::move(query));
    return static_cast<int>(Queries.size()) - 1;
}

std::unique_ptr<dbengine::TSourceTable> TQueryStatement::CreateSourceTable(dbengine::TDataQuery* owner) {
    return std::make_unique<TSourceTable>(dynamic_cast<TDataQuery*>(owner));
}

// Null for an index past the end as well as for a query of another class.
TDataQuery* TQueryStatement::Query(size_t index) const {
    return index < Queries.size() ? dynamic_cast<TDataQuery*>(Queries[index].get()) : nullptr;
}

void TQueryStatement::ParseSQL(std::string_view text) {
    Parser->ErrorCode = dbengine::DBE_SQLPARSE;
    Parser->DatabaseName.clear();
    Parser->TableName.clear();
    Parser->ContextText = "SQL statement";
    // The text is set and its first token read before ParseStatement, which starts from the
    // current token.
    Parser->SetExpression(text);
    Parser->NextToken();
    FParamTokens.clear();
    MasterQuery->ParseStatement(false, false, nullptr);
    Kind = MasterQuery->Kind;
}

void TQueryStatement::ReportProgress(int percent, bool& stop) {
    stop = false;
    if (ProgressCallback) ProgressCallback(*this, std::clamp(percent, 0, 100), stop);
}

// A new limit also reaches a SELECT that is already prepared; other kinds keep the -1 that
// PrepareQueries gives them.
void TQueryStatement::SetMaxRowCount(int32_t count) {
    if (count == MaxRowCount) return;
    MaxRowCount = count;
    if (MasterQuery != nullptr && MasterQuery->Kind == skSelect) MasterQuery->MaxRowCount = count;
}

void TQueryStatement::PrepareSQL(std::string_view text) {
    if (IsRemote()) {
        RemotePrepare(text);
        return;
    }
    ParseSQL(text);
    PrepareQueries();
}

void TQueryStatement::PrepareQueries() {
    Kind = MasterQuery->Kind;
    if (Kind == skSelect) {
        // A SELECT with a target table is never asked for a live result, whatever the caller
        // requested.
        MasterQuery->RequestLive = RequestLive && MasterQuery->TargetTableName.empty();
        MasterQuery->MaxRowCount = MaxRowCount;
    } else {
        MasterQuery->RequestLive = true;
        MasterQuery->MaxRowCount = -1;
    }
    // Sub-selects, UNION parts and INSERT sources first: the queries that use them bind to them.
    for (size_t i = Queries.size(); i-- > 0;) Query(i)->PrepareQuery();
    LiveResult = MasterQuery->LiveResult;
    ResultIsSourceCursor = MasterQuery->LiveResult;
    SelectAll = MasterQuery->SelectAll;
    // Runs once for each statement of a script, because ExecuteSQL prepares the later ones through
    // here too.
    if (PreparedCallback) PreparedCallback(*this, Kind, LiveResult, ResultIsSourceCursor, SelectAll);
}

// Pairs values with parameter nodes by position; surplus entries on either side are ignored. Each
// slot starts with a byte that is zero for NULL, followed by the value, or for a BLOB by a 4-byte
// length and a pointer to the bytes.
void TQueryStatement::BindParams(const std::vector<TParamDesc>& params, const uint8_t* buffer) {
    if (buffer == nullptr) return;
    for (size_t i = 0; i < params.size() && i < FParamTokens.size(); ++i) {
        const TParamDesc& desc = params[i];
        dbengine::TExpToken* token = FParamTokens[i];
        const uint8_t* slot = buffer + desc.Offset;
        token->DataType = desc.DataType;
        token->SubType = desc.SubType;
        token->IsNull = slot[0] == 0;
        if (desc.DataType != dbengine::fldBlob) {
            token->DataSize = desc.Size;
            token->Scale = desc.Scale;
            token->SetCapacity(std::max<int32_t>(desc.Size, 16));
            std::memcpy(token->Data.get(), slot + 1, desc.Size);
            continue;
        }
        const auto length = static_cast<int32_t>(dbengine::GetUInt32(slot + 1));
        const uint8_t* bytes = nullptr;
        // Copied bytewise because the pointer sits at offset 5 of the slot and need not be
        // aligned.
        std::memcpy(&bytes, slot + 5, sizeof bytes);
        const bool memo = desc.SubType == dbengine::fldstMemo;
        // A memo's value ends with its terminating zero, which the token counts in its size.
        int32_t copied = length;
        // A memo of length 6 holding "Hello" and its zero gives copied 5 and DataSize 6; the same
        // text passed with length 5 and no zero gives the same result.
        if (memo && length > 0 && bytes != nullptr && bytes[length - 1] == 0) --copied;
        token->Scale = 0;
        token->DataSize = memo ? copied + 1 : copied;
        token->SetCapacity(std::max<int32_t>(copied + 1, 16));
        std::fill_n(token->Data.get(), copied + 1, uint8_t{0});
        if (copied > 0 && bytes != nullptr)
            std::memcpy(token->Data.get(), bytes, static_cast<size_t>(copied));
    }
}

dbengine::TDataCursor* TQueryStatement::ExecuteQueries(int32_t& rows, double& time) {
    try {
        return ExecuteQueriesAsWritten(rows, time);
    } catch (const dbengine::EDbEngineError& e) {
        if (MasterQuery->Kind == skSelect) RaiseIfIntoDiskFull(e, MasterQuery->TargetTableName);
        throw;
    }
}

// Returns normally when the error is not such a case, and the caller then rethrows the original.
// An error already coded DBE_DISKFULL is left as it is.
void RaiseIfIntoDiskFull(const dbengine::EDbEngineError& e, const std::string& intoTable) {
    // A full disk while a SELECT makes or fills the table INTO names is reported as the
    // statement's: the engine names the file it wrote, a work file beside the table.
    constexpr int32_t HandleDiskFull = 39;
    const bool full =
        e.OSErrorCode == static_cast<int32_t>(platform::ERROR_DISK_FULL) || e.OSErrorCode == HandleDiskFull;
    if (!full || intoTable.empty() || e.ErrorCode == dbengine::DBE_DISKFULL) return;
    platform::SetLastError(static_cast<uint32_t>(e.OSErrorCode));
    dbengine::RaiseEngineError(dbengine::DBE_DISKFULL, {}, {}, e.ErrorDatabase, intoTable);
}

dbengine::TDataCursor* TQueryStatement::ExecuteQueriesAsWritten(int32_t& rows, double& time) {
    rows = 0;
    time = 0;
    // A SELECT whose rows go to a result table reads every table of its queries (UNION parts,
    // sub-selects) as they stand at one moment: other processes' commits wait until it is done.
    std::vector<dbengine::TDataCursor*> reads;
    if (MasterQuery->Kind == skSelect && !MasterQuery->LiveResult)
        for (size_t i = 0; i < Queries.size(); ++i) Query(i)->AddReadCursors(reads);
    // The list is empty for a live SELECT and for statements of other kinds.
    TFillReadLocks locks(reads);
    locks.Take();
    // Stops before index 0: with three queries it runs 2, then 1, and the master follows below. A
    // lone master skips the loop.
    for (size_t i = Queries.size(); i-- > 1;) {
        TDataQuery* query = Query(i);
        query->ExecuteQuery();
        // Only the query heading a UNION merges, after its own rows are made; its parts stand
        // later in the list and have already run.
        if (query->HasUnion && !query->IsUnionPart) {
            query->MergeUnion();
            query->SortByOrderBy();
        }
        time += query->ExecutionTime;
    }
    dbengine::TDataCursor* cursor = MasterQuery->ExecuteQuery();
    if (MasterQuery->Kind == skSelect && MasterQuery->HasUnion && !MasterQuery->IsUnionPart) {
        MasterQuery->MergeUnion();
        MasterQuery->SortByOrderBy();
        cursor->SetToBegin();
        // The count from the master's own execution covers only its part of the UNION, so it is
        // taken again from the merged rows.
        MasterQuery->RowsAffected = cursor->GetRecordCount();
    }
    if (MasterQuery->Kind == skSelect) MasterQuery->MoveInResultTable();
    time += MasterQuery->ExecutionTime;
    rows = MasterQuery->RowsAffected;
    return MasterQuery->Kind == skSelect ? cursor : nullptr;
}

// Runs the prepared statement, then parses, prepares and runs whatever follows it in the text, one
// statement at a time. A later statement is therefore bound only after the earlier ones have taken
// effect. Parameters are bound for the first statement only, and the cursor returned is that of
// the last one, null unless it is a SELECT.
dbengine::TDataCursor* TQueryStatement::ExecuteSQL(const std::vector<TParamDesc>& params,
                                                   const uint8_t* buffer) {
    InScript = false;
    if (IsRemote()) {
        RemoteExecute(params, buffer);
        return Kind == skSelect ? RemoteResultCursor.get() : nullptr;
    }
    if (!params.empty()) BindParams(params, buffer);
    int32_t rows = 0;
    double time = 0;
    dbengine::TDataCursor* cursor = ExecuteQueries(rows, time);
    int32_t total = rows, remembered = 0;
    if (Kind == skStartTransaction) remembered = total;
    while (!Parser->IsTokenKind(dbengine::etEnd)) {
        InScript = true;
        // Cleared before the queries, whose trees own these nodes.
        FParamTokens.clear();
        MasterQuery = nullptr;
        Queries.clear();
        std::unique_ptr<dbengine::TDataQuery> master = CreateQuery();
        MasterQuery = static_cast<TDataQuery*>(master.get());
        AddQuery(std::move(master));
        MasterQuery->ParseStatement(false, false, nullptr);
        PrepareQueries();
        double more = 0;
        cursor = ExecuteQueries(rows, more);
        time += more;
        // A rollback returns the total to its value at the last transaction start. An insert of 5
        // rows, a start, an update of 3 and a rollback give 5, then 5 remembered, then 8, then 5
        // again.
        if (Kind == skStartTransaction)
            remembered = total;
        else if (Kind == skRollback)
            total = remembered;
        else
            total += rows;
    }
    ExecutionTime = time;
    RowsAffected = total;
    return cursor;
}

}  // namespace dbsql
