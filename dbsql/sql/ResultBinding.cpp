// Binding of a SELECT's select list and of its GROUP BY, ORDER BY, DISTINCT and HAVING clauses:
// "*" expanded, every column typed, named and tied to its source table, the clause items tied
// to result columns.

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/expr/ExpTypeCheck.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/sql/DataQuery.h"
#include "dbsql/sql/QueryStatement.h"
#include "framework/core/SysUtils.h"

namespace dbsql {

using dbengine::TExpToken;

namespace {

// Raises the engine's SQL parse error and does not return, so the callers below use a pointer
// straight after the null test that ends here.
[[noreturn]] void BindError(const std::string& message) {
    dbengine::RaiseEngineError(dbengine::DBE_SQLPARSE, {}, {}, {}, {}, {}, {}, message);
}

// Keeps the tail of the text: a count of 3 makes "mer" of "Customer", and a text no longer than
// count comes back whole.
std::string LastChars(const std::string& text, size_t count) {
    return text.size() > count ? text.substr(text.size() - count) : text;
}

std::string InvalidColumnMessage(const std::string& column, const std::string& table,
                                 const std::string& where) {
    return "Invalid column name '" + column + "'" + " or table correlation name " + "'" + table + "'" +
           " specified in " + where;
}

bool IsBlobType(uint8_t type) {
    return type == dbengine::fldBlob;
}

// Two argument trees written alike: the select list's is bound already, so a column matches by
// name and by its table when both name one; constants, and lists of them, by type and value.
// A boolean operand that the type checker wrapped as "operand = True" (under NOT, AND and OR of
// a condition), as it was written.
const TExpToken* Unwrapped(const TExpToken* t) {
    // One layer is taken off, and only with the constant on the right: "Flag = True" becomes
    // "Flag", while "True = Flag" and "Flag = False" stay as they are.
    if (t != nullptr && t->Kind == dbengine::tkBinary && t->Code == dbengine::ecEqual && t->Left != nullptr &&
        t->Right != nullptr && t->Left->DataType == dbengine::fldBoolean &&
        t->Right->Kind == dbengine::tkConstant && t->Right->DataType == dbengine::fldBoolean &&
        !t->Right->IsNull && t->Right->Text == "True" && t->Right->Data && t->Right->Data[0] == 1)
        return t->Left;
    return t;
}

// Compares node by node and unwraps at each level, since it calls itself for the operands. Two
// absent operands are alike; an absent one and a present one are not.
bool SameArgument(const TExpToken* a, const TExpToken* b) {
    a = Unwrapped(a);
    b = Unwrapped(b);
    if (a == nullptr || b == nullptr) return a == b;
    // Equal argument counts are settled here, before the loop below indexes both lists by the
    // length of the first.
    if (a->Kind != b->Kind || a->Code != b->Code || a->Arguments.size() != b->Arguments.size()) return false;
    if (a->Kind == dbengine::tkColumn)
        return framework::AnsiSameText(a->ColumnName, b->ColumnName) &&
               (a->TableName.empty() || b->TableName.empty() ||
                framework::AnsiSameText(a->TableName, b->TableName));
    if (a->Kind == dbengine::tkConstant || a->Kind == dbengine::tkConstantList)
        return dbengine::SameExpTree(a, b);
    if (!SameArgument(a->Left, b->Left) || !SameArgument(a->Right, b->Right) ||
        !SameArgument(a->Third, b->Third))
        return false;
    for (size_t i = 0; i < a->Arguments.size(); ++i)
        if (!SameArgument(a->Arguments[i], b->Arguments[i])) return false;
    return true;
}

// Looks at the code alone. The caller must first know that the node is a function, as
// BindHavingNode does.
bool IsAggregateCode(uint8_t code) {
    return code == dbengine::ecSum || code == dbengine::ecRunSum || code == dbengine::ecMin ||
           code == dbengine::ecMax || code == dbengine::ecAvg || code == dbengine::ecCount;
}

}  // namespace

// Resolves a name in HAVING against the result columns, aggregates included. The node is left
// untouched when nothing matches; the number found is not needed, because the binding takes it
// from the column.
bool TResultColumns::ResolveColumn(TExpToken* node) {
    int16_t number = 0;
    TResultField* column = Query->FindResultColumn(true, node->ColumnName, node->TableName, number);
    if (column == nullptr) return false;
    BindResultColumn(node, *column);
    return true;
}

// Points the node at a field of the result row instead of a source table. The type comes from the
// Result fields: a reference to SUM over an integer column must read 8 bytes of large integer, not
// the 4 of its argument. ResultFieldNumber must be final by now.
void TResultColumns::BindResultColumn(TExpToken* node, const TResultField& column) {
    node->Table = nullptr;
    node->FieldNo = static_cast<uint16_t>(column.ResultFieldNumber);
    node->DataType = column.ResultType;
    node->SubType = column.ResultSubType;
    node->DataSize = column.ResultSize;
    node->Scale = column.ResultScale;
}

// Reads from Record, not from the row passed in: TestHaving sets Record before it evaluates the
// condition and clears it afterwards. Without a record or a result cursor the value is NULL, which
// still counts as an answer.
bool TResultColumns::GetColumnValue(const uint8_t*, TExpToken* column) {
    dbengine::TDataCursor* cursor = Query->ResultCursor();
    if (cursor == nullptr || Record == nullptr) {
        dbengine::SetExpNull(column);
        return true;
    }
    dbengine::TFieldDescriptor desc;
    cursor->GetFieldDesc(column->FieldNo, desc);
    // One byte more than the value, and at least 16: a value of 4 bytes gets 16, one of 40 gets
    // 41.
    column->SetCapacity(std::max<int32_t>(desc.ValueSize + 1, 16));
    bool blank = false;
    cursor->GetField(column->FieldNo, Record, column->Data.get(), blank);
    if (blank) {
        dbengine::SetExpNull(column);
        return true;
    }
    column->IsNull = false;
    // A string's size runs to its first zero byte plus one for the terminator: "abc" in a field of
    // 21 bytes gives 4. A field filled to the end gives ValueSize + 1, which the capacity above
    // allows for. Other types take their full size.
    column->DataSize = desc.FieldType == dbengine::fldString
                           ? static_cast<int32_t>(
                                 strnlen(reinterpret_cast<const char*>(column->Data.get()), desc.ValueSize)) +
                                 1
                           : desc.ValueSize;
    return true;
}

// The given name comes first, then the aggregate's prefix with the source name, then a general
// name for an expression. SUM(Amount) without a name becomes "Sum Of Amount", or "Sum Of Amount_1"
// where another column has that name, in whatever case. The column's own present name does not
// count as taken.
std::string TDataQuery::MakeResultColumnName(const std::string& sourceName, const std::string& givenName,
                                             const TResultField* column, uint8_t aggregateKind) const {
    static const char* const prefixes[] = {"",        "Sum Of ",     "Running Sum Of ", "Min Of ",
                                           "Max Of ", "Average Of ", "Count Of "};
    static const char* const expressionNames[] = {"Expression",   "Sum Of Expr", "Running Sum Of Expr",
                                                  "Min Of Expr",  "Max Of Expr", "Average Of Expr",
                                                  "Count Of Expr"};
    // The kind indexes both arrays above, so their entries must stay in the order of the aggregate
    // constants. A kind past akCount is named like a plain column.
    const uint8_t kind = aggregateKind <= akCount ? aggregateKind : akNone;
    std::string base = LastChars(givenName, MaxResultNameLength);
    if (base.empty()) base = sourceName.empty() ? expressionNames[kind] : prefixes[kind] + sourceName;
    // The other columns' names in one case, gathered once: many like-named columns try many
    // suffixes each, and comparing every try with every column made a wide select list cubic.
    std::unordered_set<std::string> taken;
    taken.reserve(ResultFields.size());
    for (const auto& other : ResultFields)
        if (other.get() != column) taken.insert(framework::AnsiUpperCase(other->ResultName));
    std::string candidate = base;
    // Ends because each number gives a new suffix and the taken names are finite. The base loses
    // characters at its front to make room: with a limit of 10, the suffix "_12" leaves the last 7
    // characters of the base.
    for (int n = 1;; ++n) {
        if (!taken.contains(framework::AnsiUpperCase(candidate))) return candidate;
        const std::string suffix = "_" + std::to_string(n);
        candidate = LastChars(base, MaxResultNameLength - suffix.size()) + suffix;
    }
}

// Inserts the table's visible fields at position and moves position past them, so that the next
// table's columns follow. With field 2 of three hidden and position 4, fields 1 and 3 become
// result columns 5 and 6, and position ends at 6.
void TDataQuery::ExpandTableColumns(TSourceTable* table, size_t& position) {
    dbengine::TDataCursor& cursor = *table->Cursor;
    for (uint16_t f = 1; f <= cursor.GetTableFieldCount(); ++f) {
        dbengine::TFieldDescriptor desc;
        cursor.GetTableFieldDesc(f, desc);
        if (desc.Hidden) continue;
        auto column = std::make_unique<TResultField>(this);
        column->SourceTable = table;
        column->TableName = table->CorrelationName;
        column->ColumnName = column->SourceText = desc.Name;
        column->FieldNumber = static_cast<int16_t>(f);
        // A provisional number: a later insertion or removal shifts the columns behind it, and
        // BindResultFields numbers them all again once the list is complete.
        column->ResultFieldNumber = static_cast<int16_t>(position + 1);
        column->DataType = desc.FieldType;
        column->SubType = desc.SubType;
        column->Size = desc.ValueSize;
        column->Scale = desc.ValueDecimals;
        // The field gets a column node of its own, so that the typing step treats it like a column
        // written out in the select list.
        TExpToken* node = dbengine::NewExpToken();
        node->Kind = dbengine::tkColumn;
        node->ColumnName = desc.Name;
        node->TableName = table->CorrelationName;
        column->Expression = node;
        column->ResultName = MakeResultColumnName({}, desc.Name, column.get(), akNone);
        ResultFields.insert(ResultFields.begin() + static_cast<std::ptrdiff_t>(position), std::move(column));
        ++position;
    }
}

// The order of the steps matters. Expansion changes the number and places of the columns, so it
// comes first; the aggregates' result types start from the types found by the check; the UNION
// test needs the final result types of both queries, so UnionQuery must have been bound before.
void TDataQuery::BindResultFields() {
    // Expansion of "*".
    for (size_t i = 0; i < ResultFields.size();) {
        TResultField& item = *ResultFields[i];
        // COUNT(*) carries the name "*" too, but with an aggregate kind, and is left for the
        // binding loop. In the other case i is not advanced here: the expansion moves it past the
        // columns it inserts.
        if (item.ColumnName != "*" || item.AggregateKind != akNone) {
            ++i;
            continue;
        }
        // One given name cannot serve the several columns that "*" may stand for.
        if (!item.DefaultName)
            BindError("Invalid use of column correlation name '" + item.ResultName + "'" + " for " + "'" +
                      "*" + "'" + " specified in source columns");
        std::vector<TSourceTable*> tables;
        if (!item.TableName.empty()) {
            TSourceTable* table = FindSourceTable(item.TableName);
            if (table == nullptr) BindError(InvalidColumnMessage("*", item.TableName, "source columns"));
            tables.push_back(table);
        } else {
            // The columns follow the tables' numbers, whatever order SourceTables is in at this
            // point; the list sorted is a copy, and SourceTables stays as it is.
            for (auto& table : SourceTables) tables.push_back(table.get());
            std::stable_sort(tables.begin(), tables.end(), SourceTableByNumber);
        }
        // The item is destroyed here, so its table name had to be turned into the list of tables
        // before.
        ResultFields.erase(ResultFields.begin() + static_cast<std::ptrdiff_t>(i));
        for (TSourceTable* table : tables) ExpandTableColumns(table, i);
    }
    if (ResultFields.size() > MaxResultColumns)
        BindError("Maximum number of columns (" + std::to_string(MaxResultColumns) +
                  ") in result set exceeded");

    // Typing.
    for (auto& item : ResultFields) {
        TResultField& column = *item;
        if (column.Expression == nullptr) continue;
        dbengine::CheckExpTokenTypes(dbengine::DBE_SQLPARSE, {}, {}, "source columns", column.Expression,
                                     nullptr, SourceColumnResolver(), true, true);
        const TExpToken* tree = column.Expression;
        // The bare column behind this item, if there is one: Price for "Price" and for SUM(Price),
        // none for SUM(Price * 2), which remains an expression.
        const TExpToken* reference = tree->Kind == dbengine::tkColumn ? tree : nullptr;
        if (column.AggregateKind != akNone && tree->GetArgument(0) != nullptr &&
            tree->GetArgument(0)->Kind == dbengine::tkColumn)
            reference = tree->GetArgument(0);
        // An item parsed as an expression that turns out to be a bare column is read straight from
        // its source field from now on, without the evaluator.
        if (column.IsExpression && reference != nullptr) {
            column.IsExpression = false;
            column.TableName = reference->TableName;
            column.ColumnName = reference->ColumnName;
            column.FieldNumber = static_cast<int16_t>(reference->FieldNo);
            // An aggregate is left out here because the binding loop builds its default name with
            // the prefix.
            if (column.DefaultName && column.AggregateKind == akNone) column.ResultName = column.ColumnName;
        }
        column.DataType = tree->DataType;
        column.SubType = tree->SubType;
        column.Scale = tree->Scale;
        // Cut before it is narrowed to one byte: a size of 300 would otherwise wrap round to 44.
        column.Size = static_cast<uint8_t>(std::min<int32_t>(tree->DataSize, MaxComputedStringSize));
        if (column.AggregateKind == akCount && column.ColumnName == "*") {
            column.DataType = dbengine::fldInteger;
            column.Size = 4;
        }
        column.ResultType = column.DataType;
        column.ResultSubType = column.SubType == dbengine::fldstAutoInc ? 0 : column.SubType;
        column.ResultSize = column.Size;
        column.ResultScale = column.Scale;
        // Must follow the step that clears IsExpression, or a BLOB column merely referred to would
        // count as a BLOB expression and shut out the faster ways of writing rows.
        if (IsBlobType(column.DataType)) {
            HasBlobColumns = true;
            if (column.IsExpression) HasBlobExpression = true;
        }
        // Tests the tree's own size, since column.Size has already been cut to the limit and would
        // hide an excess.
        if ((column.DataType == dbengine::fldBytes || column.DataType == dbengine::fldVarBytes) &&
            tree->DataSize > dbengine::MaxFieldSize)
            BindError("Column expression '" + column.SourceText + "'" +
                      " exceeds the maximum allowable field size");
    }

    // Result types of aggregates.
    for (auto& item : ResultFields) {
        TResultField& column = *item;
        // Changes the result side alone. DataType and Size go on describing the argument as it is
        // read from the source.
        auto change = [&](uint8_t type, uint8_t size) {
            column.ResultType = type;
            column.ResultSize = size;
            column.ResultScale = 0;
            column.ResultSubType = 0;
        };
        const uint8_t type = column.DataType;
        const bool smallInteger = type == dbengine::fldSmallInt || type == dbengine::fldWord;
        switch (column.AggregateKind) {
            case akSum:
            case akRunSum:
                // A sum of small integers can pass 32 bits as easily as one of integers.
                if (smallInteger || type == dbengine::fldInteger) change(dbengine::fldLargeInt, 8);
                break;
            // The average of 1 and 2 is 1.5, which an integer column would lose. The running sum
            // is held in this same column until the average is worked out, so it has to be a float
            // from the start.
            case akAvg:
                if (smallInteger || type == dbengine::fldInteger || type == dbengine::fldLargeInt)
                    change(dbengine::fldFloat, 8);
                break;
            case akCount:
                change(dbengine::fldInteger, 4);
                break;
            default:
                break;
        }
    }

    // Binding and naming.
    for (size_t i = 0; i < ResultFields.size(); ++i) {
        TResultField& column = *ResultFields[i];
        column.ResultFieldNumber = static_cast<int16_t>(i + 1);
        uint16_t field = 0;
        TSourceTable* table = nullptr;
        // COUNT(*) reads no field: CountStar makes the row builder store 1 for each row, and the
        // table's first field merely gives the column a valid source. Without a given name it is
        // called "Count Of *".
        if (column.AggregateKind == akCount && column.ColumnName == "*") {
            column.CountStar = true;
            table = FindSourceTable(column.TableName);
            if (table == nullptr) BindError(InvalidColumnMessage("*", column.TableName, "source columns"));
            dbengine::TFieldDescriptor first;
            table->Cursor->GetTableFieldDesc(1, first);
            column.FieldNumber = 1;
            column.SourceTable = table;
            column.TableName = table->CorrelationName;
            column.ResultName = MakeResultColumnName("*", column.DefaultName ? "" : column.ResultName,
                                                     &column, column.AggregateKind);
            continue;
        }
        // An expression has no single source field, but it still needs a source table, found by
        // its table name alone. Its FieldNumber is left as it was below.
        if (column.IsExpression && column.ColumnName.empty()) {
            table = FindSourceTable(column.TableName);
        } else {
            table = ResolveColumnTable(column.TableName, column.ColumnName, field);
        }
        if (table == nullptr)
            BindError(InvalidColumnMessage(column.ColumnName, column.TableName, "source columns"));
        column.SourceTable = table;
        column.TableName = table->CorrelationName;
        if (!column.IsExpression) column.FieldNumber = static_cast<int16_t>(field);
        // An expression passes no source name, and an unnamed aggregate no given name: SUM(Price *
        // 2) thus becomes "Sum Of Expr" and SUM(Price) "Sum Of Price".
        const std::string source = column.IsExpression ? std::string() : column.ColumnName;
        const std::string given =
            column.AggregateKind != akNone && column.DefaultName ? std::string() : column.ResultName;
        // The name is compared with those of later columns as well, which still have their
        // provisional names: of two columns both called ID, the first becomes ID_1 and the second
        // keeps ID.
        column.ResultName = MakeResultColumnName(source, given, &column, column.AggregateKind);
    }

    // An aggregate beside a plain column needs GROUP BY.
    const bool hasAggregate = std::any_of(ResultFields.begin(), ResultFields.end(),
                                          [](const auto& c) { return c->AggregateKind != akNone; });
    // An expression without a column has one value for all rows, so SELECT COUNT(*), 1 + 1 needs
    // no GROUP BY.
    const bool hasPlain = std::any_of(ResultFields.begin(), ResultFields.end(), [](const auto& c) {
        return c->AggregateKind == akNone && (!c->IsExpression || dbengine::ExpTreeHasColumn(c->Expression));
    });
    if (hasAggregate && hasPlain && !HasGroupBy && SubSelect == 0 && !FInsertSource && !IsNested) {
        // The statement's master query is refused outright, a part of a UNION unless the master
        // query has a GROUP BY. Other queries that come this far pass.
        TDataQuery* master = Statement->MasterQuery;
        if (master == this || (IsUnionPart && (master == nullptr || !master->HasGroupBy)))
            BindError("Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    }

    // UNION compatibility.
    if (HasUnion && UnionQuery != nullptr) {
        const std::string word = UnionAll ? "UNION ALL" : "UNION";
        // Equal counts also make it possible to index both lists together in the loop below.
        if (UnionQuery->ResultFields.size() != ResultFields.size())
            BindError("The number of columns  in the " + word + " query must match the " +
                      " number of columns in the master query");
        for (size_t i = 0; i < ResultFields.size(); ++i) {
            const TResultField& mine = *ResultFields[i];
            const TResultField& theirs = *UnionQuery->ResultFields[i];
            // Columns are matched by place and by type alone. Strings of 10 and 30 characters go
            // together, but an integer column does not go with SUM of one, whose result is a large
            // integer.
            if (mine.ResultType != theirs.ResultType)
                BindError("Type mismatch between column expression '" + theirs.SourceText + "'" + " in the " +
                          word + " query and " + "column expression '" + mine.SourceText + "'" +
                          " in the master query");
        }
    }
}

// The first match in select list order wins. With a table name only the source names are compared;
// without one, a column's source name or its result name will do. The number is 0 when nothing is
// found.
TResultField* TDataQuery::FindResultColumn(bool includeAggregates, const std::string& columnName,
                                           const std::string& tableName, int16_t& number) const {
    number = 0;
    for (const auto& item : ResultFields) {
        TResultField& column = *item;
        // Leaving out aggregates affects their source names, not their result names: with
        // SUM(Amount) AS Total, a search without aggregates finds Total but passes over this
        // column for Amount.
        const bool allowed = includeAggregates || column.AggregateKind == akNone;
        bool found;
        if (!tableName.empty())
            found = allowed && framework::AnsiSameText(column.TableName, tableName) &&
                    framework::AnsiSameText(column.ColumnName, columnName);
        else
            found = (allowed && framework::AnsiSameText(column.ColumnName, columnName)) ||
                    framework::AnsiSameText(column.ResultName, columnName);
        if (found) {
            number = column.ResultFieldNumber;
            return &column;
        }
    }
    return nullptr;
}

namespace {

// The result column of a numbered or named clause item; the messages name the clause.
template <typename Item>
TResultField* BindClauseItem(const TDataQuery& query, Item& item, const std::string& clause) {
    if (item.ColumnNumber != 0) {
        // Numbers run from 1 to the number of result columns. The range is tested first, so that
        // the BLOB test does not index outside the list.
        if (item.ColumnNumber < 0 || static_cast<size_t>(item.ColumnNumber) > query.ResultFields.size() ||
            IsBlobType(query.ResultFields[static_cast<size_t>(item.ColumnNumber) - 1]->ResultType))
            BindError("Invalid column number '" + std::to_string(item.ColumnNumber) + "'" + " specified in " +
                      clause);
        return query.ResultFields[static_cast<size_t>(item.ColumnNumber) - 1].get();
    }
    int16_t number = 0;
    TResultField* column = query.FindResultColumn(false, item.ColumnName, item.TableName, number);
    if (column == nullptr) BindError(InvalidColumnMessage(item.ColumnName, item.TableName, clause));
    // From here on a named item is the same as a numbered one: sorting and grouping look at the
    // number alone.
    item.ColumnNumber = number;
    return column;
}

}  // namespace

void TDataQuery::BindOrderBy() {
    if (OrderByFields.size() > MaxResultColumns)
        BindError("Maximum number of columns (" + std::to_string(MaxResultColumns) + ") in ORDER BY clause " +
                  "exceeded");
    for (auto& item : OrderByFields) BindClauseItem(*this, *item, "ORDER BY clause");
}

void TDataQuery::BindGroupBy() {
    if (GroupByFields.size() > MaxResultColumns)
        BindError("Maximum number of columns (" + std::to_string(MaxResultColumns) + ") in GROUP BY clause " +
                  "exceeded");
    for (auto& item : GroupByFields) {
        const bool numbered = item->ColumnNumber != 0;
        // A BLOB chosen by number is caught here to be reported by its name; BindClauseItem would
        // call it an invalid column number. A number out of range falls through to that message.
        if (numbered && item->ColumnNumber > 0 &&
            static_cast<size_t>(item->ColumnNumber) <= ResultFields.size()) {
            const TResultField& column = *ResultFields[static_cast<size_t>(item->ColumnNumber) - 1];
            if (IsBlobType(column.ResultType))
                BindError("Invalid BLOB column '" + column.ColumnName + "'" +
                          " specified in GROUP BY clause");
        }
        TResultField* column = BindClauseItem(*this, *item, "GROUP BY clause");
        if (IsBlobType(column->ResultType))
            BindError("Invalid BLOB column '" + item->ColumnName + "'" + " specified in GROUP BY clause");
    }
}

void TDataQuery::CheckDistinct() {
    if (ResultFields.size() > MaxResultColumns)
        BindError("Maximum number of columns (" + std::to_string(MaxResultColumns) + ") in DISTINCT clause " +
                  "exceeded");
    // DISTINCT compares whole rows, so a single BLOB column anywhere in the select list rules it
    // out.
    for (const auto& column : ResultFields)
        if (IsBlobType(column->ResultType))
            BindError("Invalid BLOB column '" + column->ColumnName + "'" + " specified in DISTINCT clause");
}

// Must run after BindHaving: the condition's columns are resolved against the result columns, and
// by then its aggregates are references to those. The condition must not be null.
void TDataQuery::CheckHaving() {
    dbengine::CheckExpTokenTypes(dbengine::DBE_SQLPARSE, {}, {}, "HAVING clause", HavingCondition, nullptr,
                                 &FResultColumns, true, true);
    if (HavingCondition->DataType != dbengine::fldBoolean)
        BindError("HAVING clause must be a boolean expression");
}

// Takes the first aggregate column with the same function code and a like first argument. The
// result is null when the select list has none.
TResultField* TDataQuery::FindHavingColumn(const TExpToken* call) const {
    for (const auto& column : ResultFields)
        if (column->AggregateKind != akNone && column->Expression != nullptr &&
            column->Expression->Code == call->Code &&
            SameArgument(column->Expression->GetArgument(0), call->GetArgument(0)))
            return column.get();
    return nullptr;
}

void TDataQuery::BindHaving() {
    BindHavingNode(HavingCondition);
}

// Takes the pointer by reference so that a node can be replaced where it hangs. With SUM(Qty) as
// the second column, HAVING SUM(Qty) > 5 becomes a reference to result field 2 compared with 5.
void TDataQuery::BindHavingNode(TExpToken*& slot) {
    TExpToken* node = slot;
    if (node == nullptr) return;
    if (node->Kind == dbengine::tkFunction && IsAggregateCode(node->Code)) {
        // The same aggregate over an equal argument: HAVING AVG(x) does not mean a SUM(x) column.
        const TResultField* column = FindHavingColumn(node);
        if (column == nullptr) {
            // The select list's aggregate is typed, its constants folded into the types they
            // are compared with (a text compared with a time is a time): typed alike, a copy of
            // this one may then read the same.
            dbengine::TExpTreeHolder typed(dbengine::CopyExpTree(node));
            // The copy stands alone, so its parent link must not lead back into the HAVING tree.
            typed->Parent = nullptr;
            try {
                dbengine::CheckExpTokenTypes(dbengine::DBE_SQLPARSE, {}, {}, "source columns", typed.get(),
                                             nullptr, SourceColumnResolver(), true, true);
                column = FindHavingColumn(typed.get());
            } catch (const dbengine::EDbEngineError&) {
                // A copy that cannot be typed counts as not found, and the user gets the message
                // below instead of the type error.
                column = nullptr;
            }
        }
        if (column == nullptr) BindError("Expression in HAVING clause not found in source columns");
        TExpToken* reference = dbengine::NewExpToken();
        reference->Kind = dbengine::tkColumn;
        // The result name without a table name, which is the form in which FindResultColumn
        // compares result names.
        reference->ColumnName = column->ResultName;
        TResultColumns::BindResultColumn(reference, *column);
        reference->Parent = node->Parent;
        // The old node is unhooked from the tree before it is freed; its parent had to be read
        // before that too.
        slot = reference;
        dbengine::FreeExpTree(node);
        return;
    }
    BindHavingNode(node->Left);
    BindHavingNode(node->Right);
    BindHavingNode(node->Third);
    for (TExpToken*& argument : node->Arguments) BindHavingNode(argument);
}

// Holds when no column depends on a single row, as in SELECT COUNT(*), 1 + 1. PrepareSelect then
// has all rows folded into one result row.
bool TDataQuery::IsAggregateOnly() const {
    return std::all_of(ResultFields.begin(), ResultFields.end(), [](const auto& c) {
        return c->AggregateKind != akNone || (c->IsExpression && !dbengine::ExpTreeHasColumn(c->Expression));
    });
}

// Lets ExecuteAggregateSelect take the cursor's record count instead of walking the rows, which
// works for one table without joins and with no other column to fill.
bool TDataQuery::IsCountStarOnly() const {
    // A sub-select in WHERE is run by this query's evaluator, row by row: no table count.
    return SourceTables.size() == 1 && ResultFields.size() == 1 && ResultFields.front()->CountStar &&
           !HasSubSelect(WhereCondition);
}

// Compares the items by number, so BindOrderBy must have run. Grouping and DISTINCT sort ascending
// and with regard to case, hence a descending item or an order without regard to case is not met
// by them.
bool TDataQuery::OrderBySatisfiedByGrouping() const {
    if (!HasOrderBy || OrderByNoCase) return false;
    auto ascending = [&](size_t i, int16_t column) {
        return OrderByFields[i]->ColumnNumber == column && !OrderByFields[i]->Descending;
    };
    // A query of aggregates alone has HasGroupBy set without any group columns, so it is kept out
    // here. GROUP BY City, Year meets ORDER BY City, Year, but not Year, City, nor City by itself.
    if (HasGroupBy && !AggregateOnly) {
        if (OrderByFields.size() != GroupByFields.size()) return false;
        for (size_t i = 0; i < OrderByFields.size(); ++i)
            if (!ascending(i, GroupByFields[i]->ColumnNumber)) return false;
        return true;
    }
    // DISTINCT sorts by all columns from left to right: with three columns, the order must be
    // exactly 1, 2, 3.
    if (Distinct) {
        if (OrderByFields.size() != ResultFields.size()) return false;
        for (size_t i = 0; i < OrderByFields.size(); ++i)
            if (!ascending(i, static_cast<int16_t>(i + 1))) return false;
        return true;
    }
    return false;
}

}  // namespace dbsql
