/*
 * Joins the framework's dataset model of states, record buffers, bookmarks and fields to an engine
 * table cursor. InternalOpen takes the sizes from the cursor, builds and binds the fields and sets
 * up the filters; GetRecord then fills buffers for browsing, and edits go from the active buffer
 * to the cursor's insert, modify and delete calls. A record buffer holds the engine's record, the
 * calculated fields, the record number with a bookmark flag, and the bookmark. Locate and Lookup
 * share one search, which uses an index where it can and a temporary filter otherwise. The
 * database-bound class at the end holds its session's database open while at least one of its
 * reason flags is set.
 */
#include "dbsql/components/DbDataSet.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/blob/BlobBuffer.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/cursor/TableCursor.h"
#include "dbengine/expr/ExpEvaluate.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbBlobStream.h"
#include "dbsql/components/DbSession.h"
#include "framework/core/Exception.h"
#include "framework/core/SysUtils.h"
#include "framework/ui/Forms.h"

namespace dbsql {

using namespace framework;
using dbengine::TEngineErrorCode;

// ---- Operations of the concrete cursor -----------------------------------------------------------
// The engine's cursor interface lacks these; with TDbDataSet::Engine, CheckCursorError and
// TDbDBDataSet::InstallPasswordCallback they are the only uses of TDataCursor itself.

namespace {

bool CursorReadOnly(const dbengine::TDataCursor& c) {
    return c.GetReadOnly();
}
bool CursorIsQueryResult(const dbengine::TDataCursor& c) {
    return c.GetQueryResult();
}
// In either case IsSequenced answers false.
bool CursorWalksBitmap(const dbengine::TDataCursor& c) {
    return c.HasActiveFilter() || c.IsNaturalOrder();
}
bool CursorIsQueryResultAndSource(const dbengine::TDataCursor& c) {
    return c.GetQueryResult() && c.GetQuerySource();
}
// The SQL engine's internal columns (the counters of AVG columns) are left out of the definitions.
bool CursorIsHidden(const dbengine::TFieldDescriptor& d) {
    return d.Hidden != 0;
}

}  // namespace

// ---- Field types ---------------------------------------------------------------------------------

TEngineFieldType EngineFieldType(TFieldType type) {
    // Several framework types share a pair, so the way back through FrameworkFieldType can give
    // another type: ftGuid becomes {1, 0} and ftWideString {1, 32}, and both come back as
    // ftString.
    switch (type) {
        case ftString:
        case ftGuid:
            return {1, 0};
        case ftSmallint:
            return {5, 0};
        case ftInteger:
            return {6, 0};
        case ftWord:
            return {12, 0};
        case ftBoolean:
            return {4, 0};
        case ftFloat:
            return {7, 0};
        case ftCurrency:
            return {7, 21};
        case ftBCD:
            return {8, 0};
        case ftDate:
            return {2, 0};
        case ftTime:
            return {10, 0};
        case ftDateTime:
            return {11, 0};
        case ftBytes:
            return {9, 0};
        case ftVarBytes:
            return {15, 0};
        case ftAutoInc:
            return {6, 29};
        case ftBlob:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftOraBlob:
        case ftOraClob:
            return {3, 0};
        case ftMemo:
            return {3, 22};
        case ftGraphic:
            return {3, 26};
        case ftFmtMemo:
            return {3, 24};
        case ftTypedBinary:
            return {3, 28};
        case ftCursor:
            return {17, 0};
        case ftFixedChar:
            return {1, 31};
        case ftWideString:
            return {1, 32};
        case ftLargeint:
            return {18, 0};
        case ftADT:
            return {20, 0};
        case ftArray:
            return {21, 0};
        case ftReference:
            return {22, 0};
        case ftDataSet:
            return {23, 0};
        default:
            // No engine type stands for the rest; FrameworkFieldType refuses type 0 in turn.
            return {0, 0};
    }
}

// When the answer is false, result is left unset, so a caller must test the answer before using
// it.
bool FrameworkFieldType(uint8_t type, uint8_t subType, TFieldType& result) {
    switch (type) {
        case 1:
            result = subType == 31 ? ftFixedChar : ftString;
            return true;
        case 2:
            result = ftDate;
            return true;
        case 3:
            switch (subType) {
                case 22:
                    result = ftMemo;
                    break;
                case 24:
                    result = ftFmtMemo;
                    break;
                case 26:
                    result = ftGraphic;
                    break;
                case 28:
                    result = ftTypedBinary;
                    break;
                // A BLOB of an unlisted subtype is still readable as a plain BLOB, so it is not
                // refused.
                default:
                    result = ftBlob;
                    break;
            }
            return true;
        case 4:
            result = ftBoolean;
            return true;
        case 5:
            result = ftSmallint;
            return true;
        case 6:
            result = subType == 29 ? ftAutoInc : ftInteger;
            return true;
        case 7:
            result = subType == 21 ? ftCurrency : ftFloat;
            return true;
        case 8:
            result = ftBCD;
            return true;
        case 9:
            result = ftBytes;
            return true;
        case 10:
            result = ftTime;
            return true;
        case 11:
            result = ftDateTime;
            return true;
        case 12:
            result = ftWord;
            return true;
        // Types 13 and 19 are accepted from the engine but not produced by EngineFieldType, which
        // gives 6 for ftInteger and 18 for ftLargeint.
        case 13:
            result = ftInteger;
            return true;
        case 15:
            result = ftVarBytes;
            return true;
        case 18:
        case 19:
            result = ftLargeint;
            return true;
        case 20:
            result = ftADT;
            return true;
        case 21:
            result = ftArray;
            return true;
        case 22:
            result = ftReference;
            return true;
        case 23:
            result = ftDataSet;
            return true;
        default:
            return false;
    }
}

void AddFieldDefs(TFieldDefs& defs, const std::vector<dbengine::TFieldDescriptor>& descs) {
    for (size_t i = 0; i < descs.size(); ++i) {
        const dbengine::TFieldDescriptor& d = descs[i];
        TFieldType type;
        if (CursorIsHidden(d) || !FrameworkFieldType(d.FieldType, d.SubType, type)) continue;
        std::string name = d.Name;
        // Field names must differ within the definitions, while a query may give two columns one
        // name: two columns named Total become Total and Total_1.
        for (int n = 1; defs.IndexOf(name) >= 0; ++n) name = d.Name + "_" + std::to_string(n);
        int size = 0;
        // Strings and byte types carry their length as size; for type 8 the size holds the number
        // of decimals; the other types leave it 0.
        if (d.FieldType == 1 || d.FieldType == 9 || d.FieldType == 15) size = d.Size;
        if (d.FieldType == 8) size = d.Decimals;
        TFieldDef* def = defs.Add(name, type, size, d.Required != 0);
        // The number is the column's place in the engine's record, counted from 1 and including
        // skipped columns: if column 2 is hidden, the next one still gets 3.
        def->FieldNo = int(i + 1);
        if (d.FieldType == 8) def->Precision = 32;
        def->InternalCalcField = false;
    }
}

size_t BlockBufferSize(int64_t count, int64_t recordSize) {
    // Dividing the limit avoids an overflow in the product: with records of 100 bytes, 21474836 of
    // them pass and one more throws. A record size of 0 is tested first, so there is no division
    // by zero.
    if (count < 0 || recordSize < 0 ||
        (recordSize != 0 && count > int64_t(std::numeric_limits<int32_t>::max()) / recordSize))
        throw EOutOfMemory("Out of memory");
    return size_t(count * recordSize);
}

size_t BlobArrayCapacity(int64_t size) {
    // A quarter is added so that a slightly larger value read next fits without growing the
    // buffer: 1000 bytes ask for 1250. The limit is held against the enlarged size.
    int64_t wanted = size + size / 4;
    if (size < 0 || wanted > int64_t(std::numeric_limits<int32_t>::max()))
        throw EOutOfMemory("Out of memory");
    return size_t(wanted);
}

// The cursor must be open: this dereferences the pointer without a test, so methods that may run
// on a closed dataset check FCursor first.
dbengine::TDataCursor& TDbDataSet::Engine() const {
    return *FCursor;
}

void TDbDataSet::CheckCursorError(uint16_t code, const std::string& message) const {
    Engine().CheckError(code, message);
}

void TDbDBDataSet::InstallPasswordCallback(dbengine::TDataCursor& cursor) const {
    TDbSession* session = FDatabase != nullptr ? FDatabase->Session() : &DefaultSession();
    // The callback keeps the session's pointer and not the dataset, so the session has to live as
    // long as the cursor may ask for a password.
    cursor.SetPasswordCallback([session](dbengine::TDataCursor&) { return session->PasswordCallback(); });
}

// ---- TDbDataSet ----------------------------------------------------------------------------------

TDbDataSet::TDbDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TDbDataSet::~TDbDataSet() {
    try {
        // A derived class whose CloseCursor does more must close in its own destructor, as
        // TDbDBDataSet does: its overrides are no longer reached from here. An exception must not
        // leave a destructor, so it is swallowed.
        Close();
    } catch (...) {
    }
}

dbengine::TTableCursor* TDbDataSet::Cursor() const {
    return FCursor;
}

void TDbDataSet::SetAutoDisplayLabels(bool value) {
    // Switching the setting off leaves labels that were already taken from the descriptions, since
    // SetFieldDisplayLabels then returns at once.
    if (value == FAutoDisplayLabels) return;
    FAutoDisplayLabels = value;
    SetFieldDisplayLabels();
}

void TDbDataSet::FlushBuffers() {
    CheckActive();
    dbengine::TDataCursor& c = Engine();
    // The engine's own buffers are written out just for an exclusive cursor outside a transaction.
    // The system's buffers are flushed after that, so the flush covers what was written here.
    if (c.GetExclusive() && !c.InTransaction()) c.FlushBuffers(true, false, true, true, true);
    c.FlushOSBuffers();
}

void TDbDataSet::OpenCursor() {
    FCursor = CreateCursorHandle();
    if (FCursor == nullptr) DatabaseError(dbdmsg::SHandleError);
    // A query result's cursor is not owned: FreeCursorHandle leaves it alone on close, and this
    // dataset merely drops its pointer.
    FOwnsCursor = !CursorIsQueryResult(*FCursor);
    TDataSet::OpenCursor();
}

void TDbDataSet::CloseCursor() {
    // The base class closes first, while the cursor still exists, because InternalClose has to
    // drop the filters from it.
    TDataSet::CloseCursor();
    if (FCursor == nullptr) return;
    try {
        FreeCursorHandle();
    } catch (...) {
        // The handle is freed even when its close raises (a table that could not write what it
        // held): nothing may go on pointing at it.
        FCursor = nullptr;
        throw;
    }
    FCursor = nullptr;
}

void TDbDataSet::FreeCursorHandle() {
    if (!FOwnsCursor) return;
    // The holder deletes the cursor on leaving the method, also when CloseCursor raises.
    std::unique_ptr<dbengine::TDataCursor> owned(FCursor);
    owned->CloseCursor(false);
}

void TDbDataSet::InternalOpen() {
    dbengine::TTableCursor& c = *FCursor;
    // The sizes come before everything else, since the offsets within a record buffer are worked
    // out from them.
    FRecordSize = c.GetRecordSize();
    BookmarkSize = c.GetBookmarkSize();
    FCanModify = !CursorReadOnly(Engine());
    // Marks definitions left from an earlier open as stale, so that they are read from this
    // cursor.
    FieldDefs.Updated = false;
    InitFieldDefs();
    IndexFieldMap.clear();
    KeyFieldCount = 0;
    if (DefaultFields()) CreateFields();
    // The next steps find engine columns by FieldNo, so they must come after binding. Fields made
    // by the program are kept; default ones were just created.
    BindFields(true);
    MarkCalculatedFieldsReadOnly();
    SetFieldDisplayLabels();
    SetFieldOrigins();
    // As long as an ordinary record buffer, so that code which adds the calculated-field offset to
    // the active buffer stays within it in the dsOldValue state.
    FOldValueBuffer.assign(size_t(BookmarkOffset() + BookmarkSize), 0);
    Engine().ClearRecordBuffer(FOldValueBuffer.data());
    c.SetToBegin();
    ApplyIndexSettings();
    // The filters are built even when Filtered is off, because FindRecord switches them on for the
    // time of its search.
    RebuildFilters();
    if (Filtered()) EnableFilters();
}

void TDbDataSet::MarkCalculatedFieldsReadOnly() {
    // A computed column of a live query result is worked out from the record it stands in:
    // nothing is ever written to it.
    for (int i = 0; i < Fields.Count(); ++i) {
        TField* field = Fields[i];
        // Calculated and lookup fields have no engine column, and GetFieldDesc takes numbers from
        // 1 to the field count.
        if (field->FieldKind != fkData || field->FieldNo() < 1 || field->FieldNo() > FCursor->GetFieldCount())
            continue;
        dbengine::TFieldDescriptor d;
        Engine().GetFieldDesc(uint16_t(field->FieldNo()), d);
        if (d.Calculated != 0) field->ReadOnly = true;
    }
}

void TDbDataSet::IndexChanged() {
    int count = BufferCount();
    bool buffered = !FBuffers.empty();
    // The record buffers are freed before BookmarkSize changes and made again after it, since
    // their length depends on it. Keeping the old ones would let a longer bookmark be written past
    // their end.
    if (buffered) SetBufListSize(0);
    BookmarkSize = FCursor->GetBookmarkSize();
    FOldValueBuffer.assign(size_t(BookmarkOffset() + BookmarkSize), 0);
    Engine().ClearRecordBuffer(FOldValueBuffer.data());
    if (buffered) SetBufListSize(std::max(count, 1));
}

// ---- Filters -------------------------------------------------------------------------------------

void TDbDataSet::DropFilters() {
    if (FCursor != nullptr) {
        if (FFuncFilter != nullptr) FCursor->DropFilter(FFuncFilter);
        if (FExprFilter != nullptr) FCursor->DropFilter(FExprFilter);
    }
    // Cleared even without a cursor, so that no later call works with a filter whose cursor is
    // gone.
    FExprFilter = nullptr;
    FFuncFilter = nullptr;
}

void TDbDataSet::RebuildFilters() {
    DropFilters();
    if (FCursor == nullptr) return;
    // Text of nothing but blanks means no expression filter.
    if (!Trim(FFilterText).empty())
        FExprFilter = FCursor->AddFilter(this, FFilterText, nullptr, false, {}, false, false, false,
                                         (FFilterOptions & foCaseInsensitive) != 0,
                                         (FFilterOptions & foNoPartialCompare) != 0);
    if (FOnFilterRecord) {
        // The callback holds this dataset's pointer, so the filter must be dropped before the
        // dataset goes; InternalClose does so through DropFilters.
        auto callback = [this](void*, dbengine::TDataCursor&, const uint8_t* record, int32_t) {
            return RecordFilterAccepts(const_cast<uint8_t*>(record));
        };
        FFuncFilter =
            FCursor->AddFilter(this, {}, nullptr, false, callback, true, false, false, false, false);
    }
}

void TDbDataSet::EnableFilters() {
    if (FExprFilter != nullptr) FCursor->ActivateFilter(FExprFilter);
    if (FFuncFilter != nullptr) FCursor->ActivateFilter(FFuncFilter);
}

void TDbDataSet::DisableFilters() {
    // Inactive filters stay known to the cursor and can be activated again without parsing the
    // text anew.
    if (FFuncFilter != nullptr) FCursor->DeactivateFilter(FFuncFilter);
    if (FExprFilter != nullptr) FCursor->DeactivateFilter(FExprFilter);
}

void TDbDataSet::InternalHandleException() {
    if (framework::Application != nullptr) framework::Application->HandleException(this);
}

void TDbDataSet::SetFiltered(bool value) {
    if (Active()) {
        CheckBrowseMode();
        if (value != Filtered()) {
            // The lookup cursor was made under the old filter setting, so the next search has to
            // get a new one.
            FreeLookupCursor();
            if (value)
                EnableFilters();
            else
                DisableFilters();
        }
    }
    // The base class stores the flag last, because the comparison above needs the old value. On a
    // closed dataset this is the sole step, and InternalOpen enables the filters later.
    TDataSet::SetFiltered(value);
}

void TDbDataSet::FilterSettingChanged() {
    if (!Active()) return;
    FreeLookupCursor();
    // Rebuilding gives new, inactive filters, so they are enabled again below. The current record
    // may not pass them, hence the move to the first one.
    RebuildFilters();
    if (Filtered()) {
        EnableFilters();
        First();
    }
}

void TDbDataSet::SetFilterText(const std::string& text) {
    // Comes before the text is stored, so that a refusal leaves the old filter in force.
    if (Active()) CheckBrowseMode();
    FFilterText = text;
    FilterSettingChanged();
}

void TDbDataSet::SetFilterOptions(TFilterOptions options) {
    if (Active()) CheckBrowseMode();
    FFilterOptions = options;
    FilterSettingChanged();
}

void TDbDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (Active()) CheckBrowseMode();
    FOnFilterRecord = std::move(handler);
    FilterSettingChanged();
}

bool TDbDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    if (BeforeScroll) BeforeScroll(this);
    FFound = false;
    UpdateCursorPos();
    // Marks the cursor's place as unknown, so that the later UpdateCursorPos really moves it back
    // to the active record.
    CursorPosChanged();
    TRecordBuffer buffer = TempBuffer();
    // A search obeys the filters even when Filtered is off. They are switched off again on both
    // ways out, or browsing would stay narrowed.
    if (!Filtered()) EnableFilters();
    try {
        if (restart) {
            if (goForward)
                InternalFirst();
            else
                InternalLast();
        }
        // After InternalFirst the cursor stands before the first record, so gmNext gives the first
        // match; InternalLast and gmPrior mirror this from the end.
        FFound = GetRecord(buffer, goForward ? gmNext : gmPrior, true) == grOK;
    } catch (...) {
        if (!Filtered()) DisableFilters();
        throw;
    }
    if (!Filtered()) DisableFilters();
    if (FFound) {
        InternalSetToRecord(buffer);
        Resync(rmExact | rmCenter);
        if (AfterScroll) AfterScroll(this);
    } else {
        // Nothing was found: the cursor goes back to the active record, and AfterScroll is not
        // called.
        UpdateCursorPos();
    }
    return FFound;
}

// ---- Locate and Lookup ---------------------------------------------------------------------------

namespace {

// Value i of count key values: a single value may come alone or as an array of one.
const Variant& KeyValue(const Variant& values, size_t i, size_t count) {
    if (count == 1) return values.IsArray() ? values[0] : values;
    return values[int(i)];
}

// A partial-key value: the characters before a trailing "*".
std::string PartialKeyText(std::string text) {
    if (!text.empty() && text.back() == '*') text.pop_back();
    return text;
}

// Wide strings and memos are not counted here, so a case option does not by itself keep them from
// matching the index.
bool IsStringType(TFieldType type) {
    return type == ftString || type == ftFixedChar;
}

// Fields whose value the filter compares as text.
bool ComparesAsText(TFieldType type) {
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftMemo:
        case ftFmtMemo:
        case ftBlob:
        case ftGraphic:
        case ftTypedBinary:
            return true;
        default:
            return false;
    }
}

// The node comes as a bare pointer: the caller must give it to a holder or hang it in a tree that
// has one.
dbengine::TExpToken* NewNode(uint8_t kind, uint8_t code, uint8_t dataType = 0) {
    dbengine::TExpToken* t = dbengine::NewExpToken();
    t->Kind = kind;
    t->Code = code;
    t->DataType = dataType;
    return t;
}

}  // namespace

bool TDbDataSet::MapsToIndex(const std::vector<TField*>& fields, bool caseInsensitive) const {
    // The case option matters just for strings: a search on numbers may use an index of either
    // kind.
    for (TField* f : fields)
        if (IsStringType(f->DataType()) && caseInsensitive != CaseInsIndex) return false;
    if (int(fields.size()) > KeyFieldCount) return false;
    // The fields must be the leading ones of the index, in its order. With an index on A and B, a
    // search for A or for A and B maps to it, while B alone or B and A does not.
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i]->FieldNo() < 1 || IndexFieldMap[i] != uint16_t(fields[i]->FieldNo())) return false;
    return true;
}

// Builds a comparison for each field and joins them with AND, giving for two fields (A = 1) AND (B
// = 'x'). The caller must have set the dsFilter state and a filter buffer, because values that are
// not text are converted by storing them in that buffer. The finished tree is returned without a
// holder, so the caller takes charge of it.
dbengine::TExpToken* TDbDataSet::BuildValueFilter(const std::vector<TField*>& fields,
                                                  const Variant& keyValues, TLocateOptions options) {
    // A comparison of text that the checked tree must then make a prefix or case-blind one.
    struct TTextCompare {
        dbengine::TExpToken* Node;
        int32_t Prefix;
    };
    std::vector<TTextCompare> textCompares;
    const bool partial = (options & loPartialKey) != 0;
    const bool caseIns = (options & loCaseInsensitive) != 0;
    // The holders free what has been built so far if a field is not found or a value cannot be
    // converted.
    dbengine::TExpTreeHolder tree;
    for (size_t i = 0; i < fields.size(); ++i) {
        TField* field = fields[i];
        dbengine::TFieldDescriptor d;
        if (field->FieldNo() < 1 || field->FieldNo() > FCursor->GetFieldCount())
            DatabaseError(FmtMsg(dbmsg::SFieldNotFound, {field->FieldName}), this);
        FCursor->GetFieldDesc(uint16_t(field->FieldNo()), d);
        const Variant& value = KeyValue(keyValues, i, fields.size());

        dbengine::TExpTreeHolder node(NewNode(dbengine::tkBinary, dbengine::ecEqual, dbengine::fldBoolean));
        node->Left = NewNode(dbengine::tkColumn, 0);
        node->Left->Text = node->Left->ColumnName = d.Name;
        node->Right = NewNode(dbengine::tkConstant, 0);
        dbengine::TExpToken* constant = node->Right;
        if (value.IsNull()) {
            constant->Text = "NULL";
            constant->IsNull = true;
        } else if (ComparesAsText(field->DataType())) {
            std::string text = partial ? PartialKeyText(value.AsString()) : value.AsString();
            constant->DataType = dbengine::fldString;
            constant->Text = text;
            dbengine::SetExpText(constant, text);
            // The pointer stays good after the node moves into the tree, as the holder passes on
            // the node itself and makes no copy. For "Sm*" with loPartialKey the text is "Sm" and
            // the length 2.
            if (partial || caseIns) textCompares.push_back({node.get(), partial ? int32_t(text.size()) : 0});
        } else {
            // The field puts the value into the engine's form (day numbers, milliseconds, 0 or 1).
            field->SetValue(value);
            // At least 8 bytes are set aside, even for a field with a shorter value; only
            // ValueSize of them are copied into the constant.
            std::vector<uint8_t> bytes(std::max<size_t>(d.ValueSize, 8), 0);
            bool blank = true;
            FCursor->GetField(uint16_t(field->FieldNo()), GetActiveRecBuf(), bytes.data(), blank);
            constant->DataType = d.FieldType;
            constant->SubType = d.SubType;
            constant->Scale = d.ValueDecimals;
            constant->SetDataSize(d.ValueSize);
            std::copy(bytes.begin(), bytes.begin() + d.ValueSize, constant->Data.get());
            constant->IsNull = blank;
        }
        node->Left->Parent = node->Right->Parent = node.get();
        if (tree.get() == nullptr) {
            tree.reset(node.release());
        } else {
            // The tree so far becomes the left side, so three fields give ((A and B) and C).
            dbengine::TExpToken* both = NewNode(dbengine::tkBinary, dbengine::ecAnd, dbengine::fldBoolean);
            both->Left = tree.release();
            both->Right = node.release();
            both->Left->Parent = both->Right->Parent = both;
            tree.reset(both);
        }
    }
    // The tree is checked while its text comparisons are plain equalities; the loop below changes
    // their kind afterwards, on nodes the check has already passed.
    Engine().CheckFilterExpression(tree.get());
    for (const TTextCompare& t : textCompares) {
        if (partial && t.Prefix == 0) {
            // An empty prefix: every value that is not NULL.
            t.Node->Code = dbengine::ecNotEqual;
            dbengine::SetExpNull(t.Node->Right);
            continue;
        }
        t.Node->Kind = dbengine::tkStringCompare;
        // Without loPartialKey the length is 0 and just the case option changes the comparison.
        t.Node->CompareLength = t.Prefix;
        t.Node->CaseInsensitive = caseIns;
    }
    return tree.release();
}

// Searches into the temporary buffer, where Lookup then reads its result fields. The search runs
// on the current index, on a lookup cursor with a fitting one, or through a temporary filter over
// the table. With move, a record found by the lookup cursor is carried over to the dataset's own
// cursor.
bool TDbDataSet::FindByValues(const std::string& keyFields, const Variant& keyValues, TLocateOptions options,
                              bool move) {
    CheckBrowseMode();
    // The search may move the dataset's cursor even when nothing is found, so its place must count
    // as unknown from here on.
    CursorPosChanged();
    TRecordBuffer buffer = TempBuffer();
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    const bool caseIns = (options & loCaseInsensitive) != 0;
    // With loPartialKey the last string field is searched by its leading characters; a trailing
    // "*" is left out of them, as the value filter does. An empty prefix of the only key field
    // would be a whole-key search for an empty key, so the value filter takes it.
    const size_t n = fields.size();
    const bool partialString = (options & loPartialKey) != 0 && fields.back()->DataType() == ftString;
    Variant last = KeyValue(keyValues, n - 1, n);
    if (partialString && !last.IsNull()) last = Variant(PartialKeyText(last.AsString()));
    const bool emptyPrefixOnly = partialString && n == 1 && (last.IsNull() || last.AsString().empty());
    dbengine::TDataCursor* cursor = nullptr;
    if (!emptyPrefixOnly)
        cursor = MapsToIndex(fields, caseIns) ? FCursor : GetLookupCursor(keyFields, caseIns);

    // In the dsFilter state SetValue writes into FFilterBuffer and passes over read-only marks and
    // change events. In browse state the same calls would raise "not editing".
    TDataSetState saved = SetTempState(dsFilter);
    TRecordBuffer savedFilter = FFilterBuffer;
    FFilterBuffer = buffer;
    bool found = false;
    try {
        Engine().ClearRecordBuffer(buffer);
        if (cursor != nullptr) {
            int fieldCount = int(n);
            int partialLength = 0;
            for (size_t i = 0; i < n; ++i) fields[i]->SetValue(i + 1 == n ? last : KeyValue(keyValues, i, n));
            // The partial field is taken out of the whole-key count. For City and Name with "Sm*",
            // one field must match in full and 2 characters of the next; if the prefix is empty,
            // City alone decides.
            if (partialString) {
                --fieldCount;
                partialLength = int(fields.back()->AsString().size());
            }
            found = cursor->FindKey(false, buffer, fieldCount, partialLength > 0, partialLength, buffer);
        } else {
            dbengine::TExpToken* tree = BuildValueFilter(fields, keyValues, options);
            dbengine::TFilter* filter =
                FCursor->AddFilter(this, {}, tree, true, nullptr, false, false, false, caseIns, false);
            try {
                FCursor->ActivateFilter(filter);
                // Starting before the first record gives the first match in the cursor's present
                // order. Filters that are already active go on applying.
                FCursor->SetToBegin();
                found = FCursor->GetNextRecord(buffer) == 0;
            } catch (...) {
                // The temporary filter is dropped on failure as well, or it would go on narrowing
                // the table.
                FCursor->DropFilter(filter);
                throw;
            }
            FCursor->DropFilter(filter);
        }
    } catch (...) {
        // State and filter buffer are put back before the exception goes on; otherwise later field
        // access would still use the temporary buffer.
        FFilterBuffer = savedFilter;
        RestoreState(saved);
        throw;
    }
    FFilterBuffer = savedFilter;
    RestoreState(saved);
    // In the other two cases the dataset's cursor did the search itself and already stands on the
    // record.
    if (found && move && cursor != nullptr && cursor != FCursor)
        CheckCursorError(FCursor->SetToCursor(*cursor), std::string());
    return found;
}

bool TDbDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
    CheckBrowseMode();
    if (BeforeScroll) BeforeScroll(this);
    bool found = FindByValues(keyFields, keyValues, options, true);
    if (found) {
        // Reloads the buffers around the record found; without it the dataset would go on showing
        // the old one.
        Resync(rmExact | rmCenter);
        if (AfterScroll) AfterScroll(this);
    }
    return found;
}

Variant TDbDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                           const std::string& resultFields) {
    // A search without a match gives an empty Variant. The dataset's buffers are not reloaded, so
    // its active record stays the same.
    if (!FindByValues(keyFields, keyValues, 0, false)) return Variant();
    return TempBufferValues(resultFields);
}

void TDbDataSet::InternalClose() {
    // Comes first, while the cursor that owns the filters is still there.
    DropFilters();
    FreeBlockBuffer();
    FOldValueBuffer.clear();
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    IndexFieldMap.clear();
    KeyFieldCount = 0;
    KeySize = 0;
    CaseInsIndex = false;
    FCanModify = false;
}

void TDbDataSet::InternalInitFieldDefs() {
    FieldDefs.Clear();
    if (FCursor != nullptr) LoadFieldDefs(*FCursor);
}

void TDbDataSet::LoadFieldDefs(dbengine::TTableCursor& cursor) {
    FieldDefs.Clear();
    std::vector<dbengine::TFieldDescriptor> descs(cursor.GetFieldCount());
    // The engine counts fields from 1 and the vector from 0.
    for (uint16_t i = 1; i <= descs.size(); ++i) cursor.GetFieldDesc(i, descs[i - 1u]);
    AddFieldDefs(FieldDefs, descs);
}

void TDbDataSet::SetFieldDisplayLabels() {
    if (FCursor == nullptr || !FAutoDisplayLabels) return;
    for (int i = 0; i < Fields.Count(); ++i) {
        TField* f = Fields[i];
        if (f->FieldNo() < 1 ||
            (f->FieldKind != fkData && f->FieldKind != fkInternalCalc && f->FieldKind != fkAggregate))
            continue;
        dbengine::TFieldDescriptor d;
        FCursor->GetFieldDesc(uint16_t(f->FieldNo()), d);
        // A column without a description keeps the label its field already has.
        if (!d.Description.empty()) f->SetDisplayLabel(d.Description);
    }
}

void TDbDataSet::SetFieldOrigins() {
    if (FCursor == nullptr) return;
    for (int i = 0; i < Fields.Count(); ++i) {
        TField* f = Fields[i];
        // A field number below 1 means that no engine column stands behind the field, so there is
        // no origin to read.
        if (f->FieldNo() < 1 ||
            (f->FieldKind != fkData && f->FieldKind != fkInternalCalc && f->FieldKind != fkAggregate))
            continue;
        dbengine::TFieldDescriptor d;
        FCursor->GetFieldDesc(uint16_t(f->FieldNo()), d);
        f->Origin = d.OriginName;
    }
}

TRecordBuffer TDbDataSet::AllocRecordBuffer() {
    // The bookmark is the last part of the buffer, so its offset plus its size is the whole
    // length. The bytes start as zero, which marks calculated fields as blank.
    return new uint8_t[size_t(BookmarkOffset() + BookmarkSize)]();  // freed by FreeRecordBuffer
}

void TDbDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

void TDbDataSet::ClearCalcFields(TRecordBuffer buffer) {
    // The calculated fields lie directly behind the engine's record. Each begins with a byte that
    // is 0 for blank, so zeroing the area empties them.
    std::memset(buffer + FRecordSize, 0, size_t(CalcFieldsSize()));
}

void TDbDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
    std::memcpy(data, buffer + BookmarkOffset(), size_t(BookmarkSize));
}

void TDbDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
    std::memcpy(buffer + BookmarkOffset(), data, size_t(BookmarkSize));
}

TBookmarkFlag TDbDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    // The record information is a 4-byte record number followed by this flag, hence the 4.
    return TBookmarkFlag(buffer[RecInfoOffset() + 4]);
}

void TDbDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
    buffer[RecInfoOffset() + 4] = uint8_t(flag);
}

// Moves the cursor as the mode asks and completes the buffer behind the engine's record. The two
// ends of the table are ordinary results, whatever doCheck says; with doCheck other failures
// raise, without it they give grError.
TGetResult TDbDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    if (FCursor == nullptr) return grError;
    TEngineErrorCode code = 0;
    std::string message;
    try {
        switch (mode) {
            case gmCurrent:
                code = FCursor->GetCurrentRecord(buffer, false);
                break;
            case gmNext:
                code = FCursor->GetNextRecord(buffer);
                break;
            case gmPrior:
                code = FCursor->GetPriorRecord(buffer);
                break;
        }
    } catch (const std::exception& e) {
        code = dbengine::GetEngineErrorCode(e);
        // The message is kept for engine errors alone; for another exception just the code is
        // passed on.
        if (dynamic_cast<const dbengine::EDbEngineError*>(&e) != nullptr) message = e.what();
    } catch (...) {
        code = dbengine::DBE_OSUNKNOWN;
    }
    if (code == 0) {
        try {
            // The number and bookmark are taken while the cursor still stands on this record. The
            // bookmark stored here is what InternalSetToRecord later uses to come back.
            int32_t recNo = FCursor->GetRecNo();
            std::memcpy(buffer + RecInfoOffset(), &recNo, 4);
            buffer[RecInfoOffset() + 4] = uint8_t(bfCurrent);
            GetCalcFields(buffer);
            FCursor->GetBookmark(buffer + BookmarkOffset());
            return grOK;
        } catch (const std::exception& e) {
            if (doCheck) throw;
            return grError;
        }
    }
    if (code == dbengine::DBE_BOF) return grBOF;
    if (code == dbengine::DBE_EOF) return grEOF;
    if (doCheck) CheckCursorError(code, message);
    return grError;
}

TRecordBuffer TDbDataSet::GetActiveRecBuf() {
    switch (State()) {
        case dsOldValue:
            return FOldValueBuffer.empty() ? nullptr : FOldValueBuffer.data();
        case dsBlockRead:
            if (FBlockHeld == 0) return nullptr;
            // Records lie in the block without gaps: at position 3 with records of 100 bytes, the
            // active one starts at byte 300.
            return FBlockBuffer.data() + size_t(FBlockPosition) * size_t(FRecordSize);
        default:
            return TDataSet::GetActiveRecBuf();
    }
}

bool TDbDataSet::GetFieldData(TField* field, void* buffer) {
    // Numbers above 0 are engine columns. The others live behind the record as one flag byte, 0
    // for blank, followed by the value.
    if (field->FieldNo() > 0) return GetFieldData(field->FieldNo(), buffer);
    TDataSetState st = State();
    if (st != dsBrowse && st != dsEdit && st != dsInsert && st != dsCalcFields && st != dsBlockRead)
        return false;
    // A block holds bare engine records with no room for calculated fields, so BlockReadNext works
    // them out in the temporary buffer and they are read from there.
    TRecordBuffer rec = st == dsBlockRead ? TempBuffer() : GetActiveRecBuf();
    if (rec == nullptr) return false;
    const uint8_t* p = rec + FRecordSize + field->Offset();
    if (p[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, p + 1, size_t(field->DataSize()));
    return true;
}

bool TDbDataSet::GetFieldData(int fieldNo, void* buffer) {
    TRecordBuffer rec = GetActiveRecBuf();
    if (rec == nullptr || FCursor == nullptr) return false;
    // Asked only whether the field is blank, the value goes to a scratch area on the stack (the
    // largest value of a field fits it).
    uint8_t scratch[512];
    uint8_t* out = buffer != nullptr ? static_cast<uint8_t*>(buffer) : scratch;
    bool blank = true;
    FCursor->GetField(uint16_t(fieldNo), rec, out, blank);
    return !blank;
}

void TDbDataSet::SetFieldData(TField* field, const void* buffer) {
    TDataSetState st = State();
    if (st != dsEdit && st != dsInsert && st != dsSetKey && st != dsCalcFields && st != dsFilter &&
        st != dsNewValue && st != dsInternalCalc)
        DatabaseError(dbdmsg::SNotEditing, this);
    if (st == dsSetKey) {
        // A search key can be set just for fields of the index. A KeyFieldCount of 0 lets every
        // engine field through.
        bool inIndex = field->FieldNo() > 0 &&
                       (KeyFieldCount == 0 ||
                        std::find(IndexFieldMap.begin(), IndexFieldMap.begin() + KeyFieldCount,
                                  uint16_t(field->FieldNo())) != IndexFieldMap.begin() + KeyFieldCount);
        if (!inIndex) DatabaseError(FmtMsg(dbdmsg::SNotIndexField, {field->DisplayName()}), this);
    }
    TRecordBuffer rec = GetActiveRecBuf();
    if (field->FieldNo() < 1) {
        uint8_t* p = rec + FRecordSize + field->Offset();
        // A null buffer clears the field: the flag becomes 0 and the old value bytes are left, as
        // nobody reads them then.
        p[0] = buffer != nullptr ? 1 : 0;
        if (buffer != nullptr) std::memcpy(p + 1, buffer, size_t(field->DataSize()));
    } else {
        // While calculated fields are being worked out, the engine's columns may be read but not
        // changed.
        if (st == dsCalcFields) DatabaseError(dbdmsg::SNotEditing, this);
        // Values for a search are not stored in the table, so a read-only field can take them.
        if (field->ReadOnly && st != dsSetKey && st != dsFilter)
            DatabaseError(FmtMsg(dbdmsg::SFieldReadOnly, {field->DisplayName()}), this);
        field->Validate(buffer);
        if (field->FieldKind != fkInternalCalc)
            FCursor->PutField(uint16_t(field->FieldNo()), rec, static_cast<const uint8_t*>(buffer), false,
                              false);
    }
    // In these three states the value goes to a temporary or calculated place and not into an
    // edit, so no field change is reported.
    if (st != dsCalcFields && st != dsFilter && st != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TDbDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
    if (state == dsOldValue) DatabaseError(FmtMsg(dbdmsg::SFieldReadOnly, {field->DisplayName()}), this);
    TDataSet::SetStateFieldValue(state, field, value);
}

// Returns the length of the value. The vector may be longer, since it is enlarged with room to
// spare and not shrunk: for 12 bytes an empty one grows to 15, so callers must go by the result.
int TDbDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
    TRecordBuffer rec = GetActiveRecBuf();
    if (rec == nullptr || FCursor == nullptr) return 0;
    TField* field = nullptr;
    for (int i = 0; i < Fields.Count(); ++i)
        if (Fields[i]->FieldNo() == fieldNo) field = Fields[i];
    std::string fieldName = field != nullptr ? field->FieldName : std::string();
    TEngineErrorCode noted = 0;
    int32_t size = 0;
    for (int attempt = 0;; ++attempt) {
        noted = 0;
        try {
            noted =
                FCursor->OpenBlob(uint16_t(fieldNo), rec, dbengine::BlobOpenRead, false, true, size, false);
        } catch (const std::exception& e) {
            noted = dbengine::GetEngineErrorCode(e);
        }
        if (noted != dbengine::DBE_KEYORRECDELETED || attempt == BlobChangedRetries) break;
        // The record changed since it was read. The refresh may replace the buffers, so the active
        // one is fetched again before the next try.
        Refresh();
        rec = GetActiveRecBuf();
        if (rec == nullptr) return 0;
    }
    if (noted != 0) {
        // In a block read, a BLOB that cannot be opened counts as empty, so that the read of the
        // block goes on.
        if (BlockReadSize() > 0) return 0;
        Engine().CheckFieldError(noted, fieldName);
    }
    if (size > 0) {
        if (buffer.size() < size_t(size)) buffer.resize(BlobArrayCapacity(size));
        int32_t read = 0;
        noted = FCursor->GetBlob(uint16_t(fieldNo), rec, 0, buffer.data(), size, read, false);
    }
    FCursor->FreeBlob(uint16_t(fieldNo), rec, false, false);
    if (noted != 0 && BlockReadSize() == 0) Engine().CheckFieldError(noted, fieldName);
    return size;
}

void TDbDataSet::SetBlobFieldData(TField* field, const std::vector<uint8_t>& data) {
    if (State() != dsEdit && State() != dsInsert) DatabaseError(dbdmsg::SNotEditing, this);
    if (field->ReadOnly) DatabaseError(FmtMsg(dbdmsg::SFieldReadOnly, {field->DisplayName()}), this);
    TRecordBuffer rec = ActiveBuffer();
    auto no = uint16_t(field->FieldNo());
    int32_t size = 0;
    dbengine::TDataCursor& c = Engine();
    c.CheckFieldError(FCursor->OpenBlob(no, rec, dbengine::BlobOpenWrite, false, true, size, false),
                      field->FieldName);
    // The old value is cut off first: writing "new" over "0123456789" without this would leave
    // "new3456789". Empty data stops here, with a BLOB of length 0.
    c.CheckFieldError(FCursor->TruncateBlob(no, rec, 0, false), field->FieldName);
    if (!data.empty())
        c.CheckFieldError(FCursor->PutBlob(no, rec, 0, data.data(), int32_t(data.size()), false),
                          field->FieldName);
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

std::unique_ptr<TStream> TDbDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    auto* blob = dynamic_cast<TBlobField*>(field);
    // The engine's stream needs a BLOB field; other kinds are left to the base class.
    if (blob == nullptr) return TDataSet::CreateBlobStream(field, mode);
    return std::make_unique<TDbBlobStream>(blob, mode);
}

void TDbDataSet::CheckFieldCode(uint16_t code, const std::string& fieldName) const {
    if (code != 0) Engine().CheckFieldError(code, fieldName);
}

void TDbDataSet::CloseBlob(TField* field) {
    TRecordBuffer rec = GetActiveRecBuf();
    if (rec != nullptr && FCursor != nullptr)
        FCursor->FreeBlob(uint16_t(field->FieldNo()), rec, false, false);
}

bool TDbDataSet::GetIsIndexField(TField* field) {
    int no = field->FieldNo();
    if (no < 1) return false;
    for (int i = 0; i < KeyFieldCount && i < int(IndexFieldMap.size()); ++i)
        if (IndexFieldMap[size_t(i)] == no) return true;
    return false;
}

int TDbDataSet::FillWithFetchCount(const std::function<int()>& fill) {
    if (FCursor == nullptr) return 0;
    int saved = RemoteFetchCount;
    // While the buffers are filled, the fetch count matches the number of records they hold. The
    // old count comes back on both ways out.
    RemoteFetchCount = BufferCount();
    try {
        int n = fill();
        RemoteFetchCount = saved;
        return n;
    } catch (...) {
        RemoteFetchCount = saved;
        throw;
    }
}

int TDbDataSet::GetNextRecords() {
    return FillWithFetchCount([this] { return TDataSet::GetNextRecords(); });
}

int TDbDataSet::GetPriorRecords() {
    return FillWithFetchCount([this] { return TDataSet::GetPriorRecords(); });
}

int TDbDataSet::GetRecordCount() {
    CheckActive();
    return FCursor == nullptr ? 0 : FCursor->GetRecordCount();
}

int TDbDataSet::GetRecNo() {
    CheckActive();
    // The number comes from the buffer and not the cursor, which may stand on another record. A
    // record still being inserted gives the -1 that InitRecord stored.
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (buffer == nullptr) return -1;
    int32_t recNo;
    // Copied bytewise, since the offset need not be aligned for an integer.
    std::memcpy(&recNo, buffer + RecInfoOffset(), 4);
    return recNo;
}

void TDbDataSet::SetRecNoImpl(int value) {
    CheckBrowseMode();
    if (value == RecNo()) return;
    if (BeforeScroll) BeforeScroll(this);
    FCursor->SetToRecNo(value);
    // SetToRecNo moves just the cursor; the buffers follow here.
    Resync(rmCenter);
    if (AfterScroll) AfterScroll(this);
}

void TDbDataSet::InitRecord(TRecordBuffer buffer) {
    TDataSet::InitRecord(buffer);
    int32_t recNo = -1;
    std::memcpy(buffer + RecInfoOffset(), &recNo, 4);
    // Marks a record that has no place in the table yet, so GetCurrentRecord refuses it.
    buffer[RecInfoOffset() + 4] = uint8_t(bfInserted);
}

void TDbDataSet::InternalInitRecord(TRecordBuffer buffer) {
    FCursor->InitRecord(buffer);
}

void TDbDataSet::DoOnNewRecord() {
    TRecordBuffer active = ActiveBuffer();
    if (CopyOnAppend && active != nullptr && !IsEmpty()) {
        // The record the new one was started from is the one the cursor stood on.
        Engine().CloneCurrentRecord(active);
        // With CopyOnAppend the old values are those of the copied record; otherwise they are
        // blanked below, so that those of an earlier edit do not show through.
        std::memcpy(FOldValueBuffer.data(), active, size_t(FRecordSize));
    } else if (!FOldValueBuffer.empty()) {
        Engine().ClearRecordBuffer(FOldValueBuffer.data());
    }
    TDataSet::DoOnNewRecord();
}

void TDbDataSet::InternalCancel() {
    // Just an edit began with a GetCurrentRecord that has to be cancelled; an insert has done
    // nothing to the table yet.
    if (State() == dsEdit) FCursor->CancelRecord();
    dbengine::TDataCursor& c = Engine();
    // From version 31100 on, the BLOBs of the active buffer are freed by themselves; below it,
    // those of the whole cursor go.
    if (c.GetServerVersion() >= 31100)
        c.FreeRecordBlobs(ActiveBuffer());
    else
        c.FreeAllBlobs(false, false);
}

void TDbDataSet::InternalEdit() {
    TRecordBuffer active = ActiveBuffer();
    std::string message;
    TEngineErrorCode code = FCursor->GetCurrentRecord(active, true);
    CheckCursorError(code, message);
    // Copied after the record was read again, so the old values are those the edit really starts
    // from. A failed read raises above and leaves the earlier copy alone.
    std::memcpy(FOldValueBuffer.data(), active, size_t(FRecordSize));
}

void TDbDataSet::InternalRefresh() {
    Engine().Refresh();
}

void TDbDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
    FCursor->InsertRecord(buffer, true);
}

void TDbDataSet::InternalDelete() {
    FCursor->DeleteRecord(ActiveBuffer(), true);
}

void TDbDataSet::InternalFirst() {
    FCursor->SetToBegin();
}

void TDbDataSet::InternalLast() {
    FCursor->SetToEnd();
}

void TDbDataSet::InternalGotoBookmark(const void* bookmark) {
    FCursor->SetToBookmark(static_cast<const uint8_t*>(bookmark), false, false);
}

void TDbDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    // Works just for a buffer that GetRecord has completed, as the bookmark is read from the
    // buffer itself.
    InternalGotoBookmark(buffer + BookmarkOffset());
}

void TDbDataSet::InternalPost() {
    TDataSet::InternalPost();
    if (State() == dsEdit)
        FCursor->ModifyRecord(ActiveBuffer(), true, true);
    else
        FCursor->InsertRecord(ActiveBuffer(), RepositionOnPost());
}

void TDbDataSet::Post() {
    TDataSet::Post();
}

void TDbDataSet::Cancel() {
    TDataSet::Cancel();
}

int TDbDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    if (a.empty() && b.empty()) return 0;
    // An empty bookmark sorts behind one that is set, and two empty ones are equal.
    if (b.empty()) return -1;
    if (a.empty()) return 1;
    if (FCursor == nullptr) return 0;
    int r = FCursor->CompareBookmarks(a.data(), b.data());
    // The engine's result 2 also counts as equal here.
    return r == 2 ? 0 : r;
}

bool TDbDataSet::BookmarkValid(const TBookmark& bookmark) {
    // A bookmark taken under another index may have another length; the engine would then read the
    // wrong number of bytes, so it is refused before the call.
    if (FCursor == nullptr || bookmark.size() != size_t(BookmarkSize)) return false;
    // The test is done by really going there, so the cursor's place must count as unknown
    // afterwards.
    CursorPosChanged();
    try {
        return FCursor->SetToBookmark(bookmark.data(), false, false);
    } catch (const EDatabaseError&) {
        return false;
    }
}

bool TDbDataSet::GetCurrentRecord(TRecordBuffer buffer) {
    if (FCursor == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
    // The cursor may stand on another buffered record, so it is first brought to the active one.
    UpdateCursorPos();
    return FCursor->GetCurrentRecord(buffer, false) == 0;
}

bool TDbDataSet::IsSequenced() {
    if (FCursor == nullptr) return false;
    dbengine::TDataCursor& c = Engine();
    return !CursorWalksBitmap(c) && !CursorIsQueryResultAndSource(c);
}

// ---- Block reads ---------------------------------------------------------------------------------

void TDbDataSet::FreeBlockBuffer() {
    FBlockBuffer.clear();
    // Clearing alone would keep the vector's memory.
    FBlockBuffer.shrink_to_fit();
    FBlockCapacity = FBlockHeld = FBlockPosition = 0;
}

void TDbDataSet::ReadBlock() {
    // The count goes in as the room in the block and comes back as the number of records read.
    // Reaching the end is no error; it shows as a count below the capacity.
    int32_t count = FBlockCapacity;
    TEngineErrorCode code = Engine().ReadRecordBlock(count, FBlockBuffer.data());
    if (code != 0 && code != dbengine::DBE_EOF) CheckCursorError(code, std::string());
    FBlockHeld = count;
    FBlockTotal += count;
    FBlockPosition = 0;
}

void TDbDataSet::SetBlockReadSize(int value) {
    if (value == BlockReadSize()) return;
    if (value < 1) {
        TDataSet::SetBlockReadSize(value);
        FreeBlockBuffer();
        return;
    }
    // Block reading starts just from ordinary reading and with fewer than two record buffers;
    // otherwise the request is passed over without an error.
    if (BlockReadSize() > 0 || BufferCount() >= 2) return;
    FreeBlockBuffer();
    UpdateCursorPos();
    // A block read starts with the record after the cursor, so one step back makes the current
    // record the first of the block.
    FCursor->GetPriorRecord(nullptr);
    // The largest int asks for a block of 64 KB instead of a number of records: with records of
    // 100 bytes it holds 655.
    size_t bytes = value == std::numeric_limits<int>::max() ? 65536 : BlockBufferSize(value, FRecordSize);
    FBlockBuffer.assign(bytes, 0);
    FBlockCapacity = FRecordSize == 0 ? 0 : int(bytes / size_t(FRecordSize));
    FBlockHeld = FBlockCapacity;
    FBlockPosition = FBlockCapacity;
    FBlockTotal = 0;
    TDataSet::SetBlockReadSize(value);
    ReadBlock();
}

void TDbDataSet::BlockReadNext() {
    if (FBlockPosition + 1 < FBlockHeld) {
        // With room for 10 records and 7 held, positions 0 to 6 are walked here, and the next call
        // ends the read without asking the engine. With all 10 held, the next block is read.
        ++FBlockPosition;
    } else if (FBlockHeld < FBlockCapacity) {
        FEOF = true;
        return;
    } else {
        ReadBlock();
        // Happens when the number of records is a multiple of the block size: the last full block
        // could not show that it was the last.
        if (FBlockHeld == 0) {
            FEOF = true;
            return;
        }
    }
    if (CalcFieldsSize() > 0 || OnCalcFields) {
        TRecordBuffer temp = TempBuffer();
        // The record is copied out because the calculated fields are written behind it, which
        // within the block would overwrite the next record.
        std::memcpy(temp, GetActiveRecBuf(), size_t(FRecordSize));
        GetCalcFields(temp);
    }
    DataEvent(deDataSetScroll, 0);
}

// ---- TDbDBDataSet --------------------------------------------------------------------------------

TDbDBDataSet::TDbDBDataSet(TComponent* AOwner) : TDbDataSet(AOwner) {}

TDbDBDataSet::~TDbDBDataSet() {
    try {
        Close();
        while (FDBFlags != 0) {
            // Clears the reasons still set from the lowest bit up; the last one lets go of the
            // database.
            unsigned reason = 0;
            while ((FDBFlags & (1u << reason)) == 0) ++reason;
            SetDBFlag(reason, false);
        }
    } catch (...) {
    }
}

// A dataset of a named session whose database component still sits in the default session (as
// a form built with both names leaves it) takes that component into its own session, which starts.
void TDbDBDataSet::AdoptDefaultSessionDatabase(TDbSession& session) {
    if (FSessionName.empty() || FDatabaseName.empty()) return;
    // A database that the session already knows is used as it is.
    if (session.FindDatabase(FDatabaseName, Owner()) != nullptr) return;
    TDbSession& standard = DefaultSession();
    if (&standard == &session) return;
    // Only a component of the program's own; the temporary databases that sessions make for
    // folder names stay with the datasets that opened them.
    TDbDatabase* db = standard.FindDatabase(FDatabaseName, Owner());
    if (db == nullptr || db->Temporary()) return;
    db->SetSessionName(session.SessionName());
    session.SetActive(true);
}

// Counts the reasons for holding the database open, one bit for each. The first opens the database
// and the last closes it: setting 0 and 2 gives flags 5, clearing 0 leaves 4 and the database
// open, clearing 2 closes it.
void TDbDBDataSet::SetDBFlag(unsigned reason, bool value) {
    if (reason > 15) return;
    auto bit = uint16_t(1u << reason);
    if (value) {
        if ((FDBFlags & bit) != 0) return;
        if (FDBFlags == 0) {
            TDbSession* session = Sessions().GetSession(FSessionName);
            AdoptDefaultSessionDatabase(*session);
            TDbDatabase* db = session->OpenDatabase(FDatabaseName, Owner());
            db->AddDataSet(this);
            FDatabase = db;
        }
        // Set after the database has opened, so an exception on the way leaves the flags as they
        // were.
        FDBFlags |= bit;
    } else {
        if ((FDBFlags & bit) == 0) return;
        FDBFlags &= uint16_t(~bit);
        if (FDBFlags == 0 && FDatabase != nullptr) {
            TDbDatabase* db = FDatabase;
            // The pointer is cleared first, so that the dataset no longer refers to a database
            // that CloseDatabase may free.
            FDatabase = nullptr;
            db->RemoveDataSet(this);
            db->Session()->CloseDatabase(db);
        }
    }
}

void TDbDBDataSet::OpenCursor() {
    SetDBFlag(dbfOpened, true);
    try {
        TDbDataSet::OpenCursor();
    } catch (...) {
        // The hold on the database is given back when the cursor cannot be opened; otherwise the
        // database would stay open for a closed dataset.
        SetDBFlag(dbfOpened, false);
        throw;
    }
}

void TDbDBDataSet::CloseCursor() {
    try {
        // The cursor needs the database while it closes, so the hold on it is released afterwards,
        // on both ways out.
        TDbDataSet::CloseCursor();
    } catch (...) {
        SetDBFlag(dbfOpened, false);
        throw;
    }
    SetDBFlag(dbfOpened, false);
}

void TDbDBDataSet::Disconnect() {
    Close();
}

void TDbDBDataSet::SetDatabaseName(const std::string& name) {
    // While a form is being loaded, the name is taken as stored, with no checks and no change
    // event.
    if ((ComponentState() & csLoading) != 0) {
        FDatabaseName = name;
        FInMemory = SameText(name, "Memory");
        return;
    }
    std::string value = name.substr(0, std::min<size_t>(name.size(), 255));
    // Slashes become backslashes before the comparison: "C:/data" equals a stored "C:\data", and
    // setting it again is accepted even while the dataset is open.
    std::replace(value.begin(), value.end(), '/', '\\');
    if (value == FDatabaseName) return;
    CheckInactive();
    if (FDBFlags != 0) DatabaseError(dbsmsg::SDatabaseOpen, this);
    FDatabaseName = value;
    FInMemory = SameText(value, "Memory");
    DataEvent(dePropertyChange, 0);
}

void TDbDBDataSet::SetInMemoryTable(bool value) {
    CheckInactive();
    // A database named Memory keeps the table in memory even when false is passed.
    FInMemory = value || SameText(FDatabaseName, "Memory");
}

void TDbDBDataSet::SetSessionName(const std::string& name) {
    // The session is looked up by name when the database is opened, so the name may change just
    // while the dataset is closed.
    CheckInactive();
    FSessionName = name;
    DataEvent(dePropertyChange, 0);
}

}  // namespace dbsql
