/*
 * Gives the parsed-statement model its ownership and small conversions. Parsing fills a query's
 * items with expression trees, and each item's destructor frees its own, while the query's
 * destructor frees the condition trees that belong to no item. The conversions turn parsed
 * definitions into plain names, numbers and sizes, and a statement's kind selects both its message
 * name and the access code passed to the session.
 */
#include "dbsql/sql/DataQuery.h"

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/expr/ValueTypes.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbsql/sql/QueryStatement.h"

namespace dbsql {

std::string StatementKindName(uint8_t kind) {
    // Indexed by the sk constants, so the order must match theirs; a kind above skCommit (12)
    // reads as "UNKNOWN".
    static const char* const names[] = {
        "UNKNOWN",           "SELECT",      "INSERT",     "UPDATE",       "DELETE",
        "CREATE TABLE",      "ALTER TABLE", "DROP TABLE", "CREATE INDEX", "DROP INDEX",
        "START TRANSACTION", "ROLLBACK",    "COMMIT"};
    return kind <= skCommit ? names[kind] : names[skUnknown];
}

TResultField::~TResultField() {
    dbengine::FreeExpTree(Expression);
}

void TResultField::SetColumnName(const std::string& name) {
    if (name == ColumnName) return;
    ColumnName = name;
    // Only the first real name sticks: set to "A" and then "B", the item has ColumnName "B" but
    // ResultName "A".
    if (ResultName.empty() && name != "*") ResultName = name;
}

TUpdateField::~TUpdateField() {
    dbengine::FreeExpTree(ColumnExpression);
}

TUpdateValue::~TUpdateValue() {
    dbengine::FreeExpTree(ValueExpression);
}

TCreateField::~TCreateField() {
    dbengine::FreeExpTree(Definition);
}

void TCreateField::ApplyDefinition(int16_t fieldNumber) {
    if (Definition == nullptr) return;
    ColumnName = Definition->ColumnName;
    FieldNumber = fieldNumber;
    DataType = Definition->DataType;
    SubType = Definition->SubType;
    // A definition's DataSize of 11 gives a string Size of 10; byte fields below take DataSize
    // unchanged.
    if (DataType == dbengine::fldString)
        Size = static_cast<uint8_t>(Definition->DataSize - 1);
    else if (DataType == dbengine::fldBCD)
        Scale = Definition->Scale;
    else if (DataType == dbengine::fldBytes || DataType == dbengine::fldVarBytes)
        Size = static_cast<uint8_t>(Definition->DataSize);
    // Must come after the assignments above, because it replaces the ColumnName they set.
    if (Definition->Third != nullptr) {
        NewColumnName = Definition->ColumnName;
        ColumnName = Definition->Third->ColumnName;
    }
}

TCreateIndex::~TCreateIndex() {
    for (dbengine::TExpToken*& column : Columns) dbengine::FreeExpTree(column);
}

void TCreateIndex::BuildColumnNames() {
    ColumnNames.clear();
    // Each tree adds exactly one entry, so ColumnNames[i] matches Columns[i].
    for (const dbengine::TExpToken* column : Columns) {
        if (column->Kind == dbengine::tkConstant && column->DataType == dbengine::fldString &&
            !column->IsNull)
            ColumnNames.push_back(column->Text);
        else
            ColumnNames.push_back(column->ColumnName);
    }
}

TDataQuery::TDataQuery(TQueryStatement* statement) : Statement(statement) {}

TDataQuery::~TDataQuery() {
    CloseResultTable();
    StopWords.clear();
    for (auto& pending : FOuterOnlyConditions) dbengine::FreeExpTree(pending.Tree);
    // Joins link one source table to another, so all of them go before any table is destroyed.
    for (auto& table : SourceTables) table->Joins.clear();
    SourceTables.clear();
    FunctionTables.clear();
    ResultFields.clear();
    UpdateFields.clear();
    UpdateValues.clear();
    CreateFields.clear();
    CreateIndexes.clear();
    TextIndex.reset();
    OrderByFields.clear();
    GroupByFields.clear();
    dbengine::FreeExpTree(SubSelectValues);
    dbengine::FreeExpTree(WhereCondition);
    dbengine::FreeExpTree(HavingCondition);
    dbengine::FreeExpTree(JoinResidualCondition);
    dbengine::FreeExpTree(TableResidualCondition);
}

void TDataQuery::Reset() {
    // Assigns the scalar base alone, so a field added to TDataQueryScalars is reset here without
    // further code. InsertSource, UnionQuery and UnionMaster become null, but the queries they
    // pointed to are not freed.
    static_cast<TDataQueryScalars&>(*this) = TDataQueryScalars{};
    StopWords.clear();
    OnClauses.clear();
}

void TDataQuery::ReportDatabaseAccess(dbengine::TDataDirectory* database) {
    // Access codes: 1 insert, 2 update, 3 delete, 4 read or create, 5 alter, 6 drop.
    static const int codes[] = {0, 4, 1, 2, 3, 4, 5, 6, 4, 6};
    // Keeps the index within codes, which ends at skDropIndex (9); transaction statements
    // therefore report nothing. An UPDATE, kind 3, reports code 2.
    if (Kind == skUnknown || Kind > skDropIndex || database == nullptr || database->Session == nullptr)
        return;
    database->Session->DoDirectoryOpened(database, codes[Kind]);
}

}  // namespace dbsql
