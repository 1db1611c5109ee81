// Filters of a cursor: adding, dropping, activating and deactivating them, testing records one
// by one and combining the filters' bitmaps into the cursor's visible records.

#include <algorithm>
#include <cstring>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/cursor/LeafWalk.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/expr/ExpEvaluate.h"
#include "dbengine/expr/ExpPrepare.h"
#include "dbengine/expr/ExpTypeCheck.h"
#include "dbengine/expr/ExpressionParser.h"
#include "dbengine/index/IndexFile.h"
#include "dbengine/session/DataTable.h"
#include "framework/core/SysUtils.h"

namespace dbengine {

namespace {

// The bitmap comes from the shared pool when there is one and from the heap otherwise. TFilter's
// destructor makes the same check before handing its bitmap back, so the two must change together.
std::unique_ptr<TRecordsBitmap> PooledFilterBitmap() {
    return RecordsBitmapPool() != nullptr ? GetRecordsBitmap() : std::make_unique<TRecordsBitmap>();
}

// Column values of the cursor's records for filter expressions; a column without a table is
// this cursor's.
class TFilterValueSource : public TRecordValueSource {
public:
    // The field descriptions passed to the base class are those of expressions, the same list that
    // TestRecords gives to TFieldComparison, so both ways of testing read a record by one layout.
    explicit TFilterValueSource(TDataCursor& cursor)
        : TRecordValueSource(cursor.GetExpressionFieldDescs(), &cursor), Cursor(cursor) {}
    bool TextSearch(void* table, const std::string& search, const std::string& text, bool count,
                    int32_t& answer) override {
        return Cursor.AnswerTextSearch(table, search, text, count, answer);
    }

protected:
    std::string ReadBlob(const uint8_t* record, const TFieldDescriptor& field) override {
        return Cursor.ReadBlobValue(record, field);
    }

private:
    TDataCursor& Cursor;
};

// The range check relies on the comparison codes being numbered without gaps from ecEqual to
// ecLessOrEqual. A code added between them would count as a comparison here.
bool IsComparison(const TExpToken* t) {
    return (t->Kind == tkBinary || t->Kind == tkStringCompare) && t->Code >= ecEqual &&
           t->Code <= ecLessOrEqual;
}

// Gives the code that keeps a comparison's meaning when its operands change places: 5 < x becomes
// x > 5, and 5 <= x becomes x >= 5. Comparisons that read the same from both sides, such as
// equality, pass through unchanged.
uint8_t MirroredComparison(uint8_t code) {
    switch (code) {
        case ecGreater:
            return ecLess;
        case ecLess:
            return ecGreater;
        case ecGreaterOrEqual:
            return ecLessOrEqual;
        case ecLessOrEqual:
            return ecGreaterOrEqual;
        default:
            return code;
    }
}

}  // namespace

// The first descriptor with a matching name wins, and only the column name is compared. On a match
// the node takes over the field's number, type and size. Without one it is left untouched and
// false is returned.
bool TFieldColumns::ResolveColumn(TExpToken* node) {
    for (const TFieldDescriptor& d : Fields) {
        if (!framework::AnsiSameText(d.Name, node->ColumnName)) continue;
        node->FieldNo = static_cast<uint16_t>(d.FieldNo);
        node->DataType = d.FieldType;
        node->SubType = d.SubType;
        node->DataSize = d.ValueSize;
        node->Scale = d.ValueDecimals;
        // An empty table name marks the column as the cursor's own, which is how the value source
        // recognises it when the expression is evaluated.
        node->TableName.clear();
        return true;
    }
    return false;
}

// ---- TFilter ----

TFilter::TFilter(TDataCursor* cursor, TExpToken* expression, bool ownsExpression, void* owner,
                 TFilterCallback callback, bool evaluateLast, bool estimateCounts, bool costBased)
    : Cursor(cursor),
      OwnsExpression(ownsExpression),
      Expression(expression),
      Owner(owner),
      Callback(std::move(callback)),
      Bitmap(PooledFilterBitmap()),
      IsCallback(expression == nullptr),
      EvaluateLast(evaluateLast),
      EstimateCounts(estimateCounts),
      CostBased(costBased) {
    // A filter made on a closed cursor, or one with a callback, keeps level 0. The cost rule is
    // passed on only for a cursor that has a query source and no query result.
    if (!IsCallback && cursor->IsCursorOpen())
        OptimizeLevel = cursor->RateFilterCondition(
            Expression, EstimateCounts, CostBased && cursor->GetQuerySource() && !cursor->GetQueryResult());
}

TFilter::~TFilter() {
    // A tree the filter does not own stays with whoever passed it in, and that owner must keep it
    // alive as long as the filter exists.
    if (OwnsExpression) FreeExpTree(Expression);
    if (Bitmap && RecordsBitmapPool() != nullptr) ReleaseRecordsBitmap(Bitmap);
    Active = false;
    OptimizeLevel = 0;
}

// Both paths narrow Bitmap in place, so SeedFilterBitmap must have put the candidate records into
// it first. A callback has no tree that an index could answer, so it is asked for each candidate.
void TFilter::Evaluate(bool& restart) {
    if (IsCallback) {
        OptimizeLevel = 0;
        TestRecords(*Bitmap, restart, ecAnd);
        return;
    }
    EvaluateNode(*Bitmap, Expression, restart, ecAnd);
}

// Works by elimination: bits are cleared for records that fail and are not set for those that
// pass. The records are read either in one scan over the file or one at a time, and both ways
// share the check below. If restart comes back set, the bitmap is only partly narrowed and must be
// seeded again.
void TFilter::TestRecords(TRecordsBitmap& bitmap, bool& restart, uint8_t parentOp, const TExpToken* node) {
    TDataFile& file = *Cursor->GetTable()->DataFile;
    // One buffer serves all the records of this call, so a record pointer taken from it holds only
    // until the next record is checked.
    std::vector<uint8_t> buffer(Cursor->GetRecordSize(), 0);
    // A comparison of a field with a constant is answered from the record's bytes.
    const TExpToken* tested =
        node == nullptr || node == Expression ? (IsCallback ? nullptr : Expression) : node;
    // A callback filter hands over null here. Wherever no comparison results, the records go
    // through the general evaluation further down.
    const std::unique_ptr<TFieldComparison> comparison =
        TFieldComparison::Make(tested, Cursor->GetExpressionFieldDescs());
    const uint16_t language = Cursor->GetKeyLanguageId(), sort = Cursor->GetKeySortId();
    // The whole expression decides each record here: the observer learns the outcome.
    const bool observed = Observer && parentOp == ecAnd && (node == nullptr || node == Expression);
    auto check = [&](int32_t r, const uint8_t* data, size_t dataSize) {
        Cursor->CountFilterRecordRead();
        // The first byte of a record is its deletion mark, with 1 for deleted. Outside AND the
        // walk also meets deleted records and leaves their bits set. These do not become visible,
        // because CombineBitmaps starts from the live records.
        const bool deleted = data[0] == 1;
        if (deleted && parentOp != ecAnd) return;
        // A record of the cursor's size, with room for calculated fields, unless the stored one
        // serves as it is.
        const uint8_t* record = data;
        // Copying is avoided when the stored record already has the full size and nothing must be
        // calculated. Calculated fields are written into the copy, so the record held by the data
        // file is not altered.
        if (Cursor->HasCalculated() || dataSize < buffer.size()) {
            // The smaller size bounds the copy on both sides: a stored record of 40 bytes going
            // into a buffer of 60 copies 40, and one of 60 going into a buffer of 40 also copies
            // 40.
            std::memcpy(buffer.data(), data, std::min(buffer.size(), dataSize));
            if (Cursor->HasCalculated()) Cursor->ComputeCalculatedFields(buffer.data());
            record = buffer.data();
        }
        if (comparison != nullptr) {
            const bool holds = comparison->Holds(record, language, sort);
            if (!holds) bitmap.ClearBit(r);
            if (observed) Observer(r, record, holds);
        } else if (node == nullptr || node == Expression) {
            Cursor->TestRecord(*this, record, r, bitmap);
            // Observing happens only under AND, where the record's bit was set on entry.
            // TestRecord clears it on failure, so a bit that is still set means the record passed.
            if (observed) Observer(r, record, bitmap.Test(r));
        } else if (!Cursor->RecordPassesNode(node, record)) {
            bitmap.ClearBit(r);
        }
    };
    auto test = [&](int32_t r) -> bool {
        TRecord* record = nullptr;
        // A failed read means the table changed under the walk. Raising restart makes
        // EvaluateFilters begin again with fresh sizes and seeds instead of using a half-tested
        // bitmap.
        if (!file.GetRecord(Cursor, r, 1, false, true, record)) {
            restart = true;
            return false;
        }
        // A callback or an expression may throw while the record is held, so it is released on
        // that path too before the exception goes on.
        try {
            check(r, record->Data(), record->BufferSize);
        } catch (...) {
            file.ReleaseRecord(record);
            throw;
        }
        file.ReleaseRecord(record);
        return true;
    };
    // Most of the table to be tested: read in large stretches, past the record cache.
    auto scan = [&]() -> bool {
        // Scanning starts when at least a quarter of the records are to be tested. With 1000
        // records, 250 candidates give 1000 < 1000, which is false, so the file is scanned; 249
        // give 996 and are read singly. The count is widened to 64 bits so that multiplying by 4
        // cannot overflow.
        if (static_cast<uint64_t>(bitmap.Count()) * 4 < bitmap.Size) return false;
        const size_t recordSize = file.Header.RecordSize;
        // Nothing to do between the stretches: the tests touch no table.
        const std::function<bool()> between = [] { return false; };
        // Reading ahead needs a test that uses nothing but the record handed to it. Calculated
        // fields are worked out by the cursor during the check, so they rule it out.
        const bool ahead = TestsRecordOnly && !Cursor->HasCalculated();
        if (!file.ScanRecords(
                Cursor, bitmap, [&](int32_t r, const uint8_t* data) { check(r, data, recordSize); },
                ahead ? &between : nullptr, ahead))
            restart = true;
        // True means that the scan has dealt with the bitmap, also when it asked for a restart.
        // The caller must then not go on to single reads.
        return true;
    };
    // Outside AND the result has to hold for the whole table, not just for the candidates passed
    // in. As the tests can only clear bits, all of them must be set first.
    if (parentOp != ecAnd) bitmap.SetAll();
    if (scan()) return;
    if (parentOp == ecAnd) {
        int32_t r = 0, seq = 0;
        while (bitmap.StepForward(r, 1, seq)) {
            if (!test(r)) return;
        }
        return;
    }
    for (int32_t r = 1; r <= static_cast<int32_t>(bitmap.Size); ++r) {
        if (!test(r)) return;
    }
}

void TFilter::RecordAdded(int32_t recordNo, const uint8_t* buffer) {
    // Adding record 101 to a bitmap of 100 bits grows it to 101 before the bit is touched.
    if (Bitmap->Size < static_cast<uint32_t>(recordNo)) Bitmap->SetSize(static_cast<uint32_t>(recordNo));
    // The bit is set before the test because TestRecord only clears. Without this, a record that
    // passes would stay out of the bitmap.
    Bitmap->SetBit(recordNo);
    Cursor->TestRecord(*this, buffer, recordNo, *Bitmap);
}

void TFilter::RecordRemoved(int32_t recordNo) {
    Bitmap->ClearBit(recordNo);
}

void TFilter::ReplaceExpression(TExpToken* tree) {
    FreeExpTree(Expression);
    Expression = tree;
    // The level describes the tree and not the filter, so a new tree must be rated before it is
    // evaluated. SeedFilterBitmap chooses the starting records by this level.
    OptimizeLevel = Cursor->RateFilterCondition(Expression, false, false);
}

// ---- Parsing ----

TExpToken* TDataCursor::ParseFilterExpression(const std::string& text) {
    // The error code and names are set before any text is read, so that errors raised while
    // parsing can refer to this filter's table. The caller owns the returned tree.
    TExpressionParser parser(this);
    parser.ErrorCode = DBE_INVALIDFILTER;
    parser.DatabaseName = GetDatabaseName();
    parser.TableName = TableName;
    parser.ContextText = "filter expression";
    parser.SetExpression(text);
    // The first token is fetched before parsing so that a text with nothing in it, blanks for
    // instance, gets its own message.
    parser.NextToken();
    if (parser.IsTokenKind(etEnd))
        RaiseEngineError(DBE_INVALIDFILTER, {}, {}, GetDatabaseName(), TableName, {}, {},
                         "filter expression is empty");
    // The holder frees the tree if the check for leftover symbols below raises an error.
    TExpTreeHolder tree(parser.ParseExpression(AllowPredicates));
    // Whatever follows the one expression is not part of it and must not be dropped silently.
    if (!parser.IsTokenKind(etEnd))
        RaiseEngineError(DBE_INVALIDFILTER, {}, {}, GetDatabaseName(), TableName, {}, {},
                         "Unknown or unexpected symbol '" + parser.GetTokenText() + "' in filter expression");
    return tree.release();
}

void TDataCursor::CheckFilterExpression(TExpToken* tree) {
    TFieldColumns columns(GetColumnFieldDescs());
    // This call resolves the columns through TFieldColumns and settles the type of the nodes. It
    // must come before the test of the root's DataType below, which turns away an expression such
    // as Price + 1.
    CheckExpTokenTypes(DBE_INVALIDFILTER, GetDatabaseName(), TableName, "filter expression", tree, nullptr,
                       &columns, true, true);
    if (tree->DataType != fldBoolean)
        RaiseEngineError(DBE_INVALIDFILTER, {}, {}, GetDatabaseName(), TableName, {}, {},
                         "filter expression must be a boolean expression");
}

void TDataCursor::NormalizeComparisons(TExpToken* tree) {
    // Every depth, so that a comparison inside AND, OR or NOT reads the same as a whole filter.
    std::vector<TExpToken*> pending{tree};
    while (!pending.empty()) {
        TExpToken* t = pending.back();
        pending.pop_back();
        if (t == nullptr) continue;
        // Only a comparison with its column solely on the right is turned: 5 < Qty becomes Qty >
        // 5. One with columns on both sides, or on neither, stays as written.
        if (IsComparison(t) && t->Left != nullptr && t->Right != nullptr && !ExpTreeHasColumn(t->Left) &&
            ExpTreeHasColumn(t->Right)) {
            std::swap(t->Left, t->Right);
            t->Code = MirroredComparison(t->Code);
        }
        // Missing children are pushed as they are, since null entries are skipped when taken off
        // the stack.
        pending.push_back(t->Left);
        pending.push_back(t->Right);
        for (int i = 0; i < t->ArgumentCount(); ++i) pending.push_back(t->GetArgument(i));
    }
}

// ---- Adding and removing ----

TFilter* TDataCursor::AddFilter(void* owner, const std::string& expressionText, TExpToken* tree,
                                bool ownsTree, TFilterCallback callback, bool evaluateLast,
                                bool estimateCounts, bool costBased, bool caseInsensitive,
                                bool noPartialCompare) {
    // The limit is checked before any parsing or allocation, so a refused filter leaves nothing to
    // undo.
    if (Filters.size() >= MaxFilters) RaiseCursor(DBE_INTERNALLIMIT);
    std::unique_ptr<TFilter> filter;
    // The text takes precedence over a ready tree, and the tree over a callback. Whichever is
    // chosen, the arguments for the others are ignored.
    if (!expressionText.empty()) {
        TExpTreeHolder parsed(ParseFilterExpression(expressionText));
        CheckFilterExpression(parsed.get());
        NormalizeComparisons(parsed.get());
        TFilterValueSource source(*this);
        // Checking and normalizing come first, so preparation sees typed nodes with columns on the
        // left. The filter keeps the prepared tree, while the parsed one is freed at the end of
        // this block.
        TExpTreeHolder prepared(PrepareExpTree(parsed.get(), &source, GetKeyLanguageId(), GetKeySortId(),
                                               caseInsensitive, noPartialCompare));
        filter = std::make_unique<TFilter>(this, prepared.get(), true, owner, nullptr, evaluateLast,
                                           estimateCounts, costBased);
        // The holder lets go only once the filter exists. Had the constructor thrown, the filter's
        // destructor would not have run and the holder would still free the tree.
        prepared.release();
    } else if (tree != nullptr) {
        filter = std::make_unique<TFilter>(this, tree, ownsTree, owner, nullptr, evaluateLast, estimateCounts,
                                           costBased);
    } else if (callback) {
        filter = std::make_unique<TFilter>(this, nullptr, false, owner, std::move(callback), evaluateLast,
                                           estimateCounts, costBased);
    } else {
        RaiseEngineError(DBE_INVALIDFILTER, {}, {}, GetDatabaseName(), TableName, {}, {},
                         "filter expression is invalid");
    }
    TFilter* result = filter.get();
    auto at = Filters.end();
    // Filters to be evaluated last stay behind all the others, and within each group the order of
    // adding is kept. With A, B and a last filter L present, a new C gives A, B, C, L.
    // SeedFilterBitmap relies on this when it narrows by the filters standing ahead.
    if (!result->EvaluateLast)
        at = std::find_if(Filters.begin(), Filters.end(), [](const auto& f) { return f->EvaluateLast; });
    Filters.insert(at, std::move(filter));
    if (IsOpen) Filtering->FilterAdded(*result, ownsTree);
    return result;
}

uint8_t TDataCursor::RateFilterCondition(TExpToken* node, bool estimateCounts, bool costRule) {
    return Filtering->RateCondition(node, estimateCounts, costRule);
}

std::vector<std::unique_ptr<TFilter>>::iterator TDataCursor::FindFilter(TFilter* filter) {
    return std::find_if(Filters.begin(), Filters.end(), [&](const auto& f) { return f.get() == filter; });
}

// Hands the request to Filtering. The work on this cursor's own list and bitmaps is in
// LocalDropFilter; activating, deactivating and replacing are split the same way.
void TDataCursor::DropFilter(TFilter* filter) {
    Filtering->DropFilter(filter);
}

// Null removes all filters and is not an error, even when there are none. The filter is destroyed
// here, so pointers to it are dead afterwards.
void TDataCursor::RemoveFilter(TFilter* filter) {
    bool found = true;
    if (filter == nullptr) {
        Filters.clear();
    } else {
        auto it = FindFilter(filter);
        found = it != Filters.end();
        if (found) Filters.erase(it);
    }
    // Navigation is brought up to date before an unknown filter is reported, so the error leaves
    // the cursor's mode in step with its filters.
    UpdateBitmapNavigation();
    if (!found) RaiseCursor(DBE_NOSUCHFILTER);
}

// Removal comes first because it may end bitmap navigation, in which case CombineBitmaps does
// nothing and only the position is brought into line again.
void TDataCursor::LocalDropFilter(TFilter* filter) {
    RemoveFilter(filter);
    if (!IsOpen) return;
    TReadBracket bracket(*this);
    CombineBitmaps();
    Resync();
}

void TDataCursor::MarkFilterActive(TFilter* filter, bool active) {
    bool found = true;
    if (filter == nullptr) {
        if (active)
            ActivateAllFilters();
        else
            DeactivateAllFilters();
    } else {
        // The pointer is looked up by address and used only after it was found in the list, so an
        // unknown one leads to the error rather than to a read through it.
        auto it = FindFilter(filter);
        found = it != Filters.end();
        if (found && active) filter->Activate();
        if (found && !active) filter->Deactivate();
    }
    UpdateBitmapNavigation();
    if (!found) RaiseCursor(DBE_NOSUCHFILTER);
}

void TDataCursor::ActivateFilter(TFilter* filter) {
    Filtering->ActivateFilter(filter);
}

void TDataCursor::LocalActivateFilter(TFilter* filter) {
    // The filter must be marked active before the evaluation, because EvaluateFilter returns at
    // once for an inactive one. Its old bitmap cannot be reused, since inserts and deletes are
    // passed on only to active filters.
    MarkFilterActive(filter, true);
    if (!IsOpen) return;
    TReadBracket bracket(*this);
    if (filter == nullptr)
        RebuildBitmaps();
    else
        EvaluateFilter(filter);
    CombineBitmaps();
    Resync();
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
    Filtering->DeactivateFilter(filter);
}

void TDataCursor::LocalDeactivateFilter(TFilter* filter) {
    MarkFilterActive(filter, false);
    if (!IsOpen) return;
    TReadBracket bracket(*this);
    // A visible bitmap of size 0 while bitmap navigation is on means that the bitmaps have not
    // been built yet, so there is nothing to combine until they are.
    if (BitmapNavigation && VisibleBitmap->Size == 0) RebuildBitmaps();
    CombineBitmaps();
    Resync();
}

void TDataCursor::ReplaceFilterExpression(TExpToken* tree, TFilter* filter) {
    if (tree != nullptr) Filtering->ReplaceFilterExpression(tree, filter);
}

void TDataCursor::LocalReplaceFilterExpression(TExpToken* tree, TFilter* filter) {
    TReadBracket bracket(*this);
    auto it = FindFilter(filter);
    // The error is raised before the tree is taken over, so on failure the tree still belongs to
    // the caller. Only an active filter with an expression can be given a new one.
    if (it == Filters.end() || !filter->Active || filter->IsCallback) RaiseCursor(DBE_NOSUCHFILTER);
    filter->ReplaceExpression(tree);
    EvaluateFilter(filter);
    CombineBitmaps();
    Resync();
}

void TDataCursor::ActivateAllFilters() {
    for (auto& f : Filters) f->Activate();
}

void TDataCursor::DeactivateAllFilters() {
    for (auto& f : Filters) f->Deactivate();
}

void TDataCursor::FreeAllFilters() {
    while (!Filters.empty()) Filters.erase(Filters.begin());
    UpdateBitmapNavigation();
}

bool TDataCursor::HasActiveFilter() const {
    return std::any_of(Filters.begin(), Filters.end(), [](const auto& f) { return f->Active; });
}

void TDataCursor::UpdateBitmapNavigation() {
    bool was = BitmapNavigation;
    // Natural order has no index to follow and so uses the bitmap even without filters. Index
    // order needs it only while a filter is active.
    BitmapNavigation = IsOpen && (HasActiveFilter() || IsNaturalOrder());
    Filtering->BitmapNavigationChanged(was);
}

void TDataCursor::LocalBitmapNavigationChanged(bool was) {
    // Size 0 is the mark for bitmaps that are not built, and EvaluateFilter, CombineBitmaps and
    // BitmapsRecordDeleted test for it.
    if (!BitmapNavigation) {
        VisibleBitmap->SetSize(0);
        RangeBitmap->SetSize(0);
        LiveBitmap->SetSize(0);
    } else if (!was && IsOpen) {
        // Index order turning to the bitmap: the position moves to its record's bit.
        VisibleBitmap->SetSize(0);
        if (!(AtBeginning && AtEnd) && StandsOnEntry()) PhysRecNo = CurrentPage.Value;
    }
}

// ---- Bitmaps ----

void TDataCursor::BuildRangeBitmap() {
    // An empty range bitmap means that no range applies, and the places that combine bitmaps then
    // leave it out.
    if (!RangeActive || IsNaturalOrder()) {
        RangeBitmap->SetSize(0);
        return;
    }
    RangeBitmap->SetSize(VisibleBitmap->Size);
    RangeBitmap->ClearAll();
    // A range without entries leaves a bitmap of full size with no bit set, so no record
    // qualifies. That differs from size 0, which would admit all of them.
    if (RangeStart == 0 || RangeEnd == 0) return;
    // The leaves are read where the page cache holds them, one at a time.
    TLeafWalk leaf(*this);
    if (!DescendToSeq(RangeStart, leaf)) return;
    int64_t crossings = 0;
    // Both ends belong to the range: from 5 to 7 the entries 5, 6 and 7 set their records' bits.
    // The walk stops at the last entry without stepping beyond it.
    for (int32_t seq = RangeStart; seq <= RangeEnd; ++seq) {
        RangeBitmap->SetBit(leaf.Value());
        if (seq == RangeEnd) break;
        int32_t page = leaf.Page->PageNo;
        if (!StepEntry(leaf, true)) break;
        // A sound chain of leaves cannot cross more pages than the index has. Counting the
        // crossings turns a chain that loops back on itself into an error instead of a long
        // repeated walk.
        if (leaf.Page->PageNo != page && ++crossings > GetIndexFile()->GetPageCount())
            GetIndexFile()->RaiseError(DBE_INDEXCORRUPT);
    }
}

void TDataCursor::SeedFilterBitmap(TFilter& filter) {
    // The live records' bitmap has the visible one's size, and the copy takes its size.
    filter.Bitmap->Assign(*LiveBitmap);
    if (RangeBitmap->Size != 0) filter.Bitmap->AndWith(*RangeBitmap);
    // A filter of level 2 starts from all live records in the range, even if it is marked to be
    // evaluated last.
    if (filter.OptimizeLevel != 2 && filter.EvaluateLast) {
        // Records that failed an earlier filter are not asked again.
        for (auto& f : Filters) {
            // Only filters standing ahead in the list count. If 30 of 100 live records passed the
            // active ones there, a last filter starts with those 30 and is not asked about the
            // other 70.
            if (f.get() == &filter) break;
            if (f->Active) filter.Bitmap->AndWith(*f->Bitmap);
        }
    }
}

void TDataCursor::EvaluateFilters(TFilter* only) {
    std::vector<TFilter*> targets;
    if (only != nullptr)
        targets.push_back(only);
    else
        for (auto& f : Filters)
            if (f->Active) targets.push_back(f.get());
    // While this flag is set, EvaluateFilter, RebuildBitmaps and CombineBitmaps return at once, so
    // a callback that reaches them cannot start a second evaluation inside this one.
    Rebuilding = true;
    try {
        bool restart = true;
        while (restart) {
            restart = false;
            // The record count is read again on each round because a restart means the table
            // changed. The visible bitmap must be sized first, since BuildRangeBitmap takes its
            // size from it. Its contents are filled later, by CombineBitmaps.
            int32_t physical = Table->DataFile->RecordCount();
            VisibleBitmap->SetSize(static_cast<uint32_t>(physical));
            BuildRangeBitmap();
            BuildLiveBitmap();
            if (physical == 0) break;
            for (TFilter* filter : targets) {
                SeedFilterBitmap(*filter);
                filter->Evaluate(restart);
                if (restart) break;
            }
        }
    } catch (...) {
        // Left set after an error, the flag would block all later evaluations of this cursor.
        Rebuilding = false;
        throw;
    }
    Rebuilding = false;
}

void TDataCursor::EvaluateFilter(TFilter* filter) {
    if (Rebuilding || ComputingRange || !filter->Active) return;
    // Without built bitmaps, evaluating one filter is not enough, so all active ones are evaluated
    // and combined.
    if (VisibleBitmap->Size == 0) {
        RebuildBitmaps();
        return;
    }
    EvaluateFilters(filter);
}

void TDataCursor::RebuildBitmaps() {
    if (Rebuilding || ComputingRange) return;
    EvaluateFilters(nullptr);
    CombineBitmaps();
}

void TDataCursor::CombineBitmaps() {
    if (Rebuilding || ComputingRange || !BitmapNavigation) return;
    // The sequence number counts positions in the previous visible bitmap and means nothing once
    // the bits change.
    VisibleSeqNo = 0;
    if (VisibleBitmap->Size == 0) return;
    // Built afresh from the live records each time, since ANDing can only remove bits and a
    // dropped filter must give its records back. With live records 1, 2, 3 and 5, a range of 2, 3
    // and 5 and a filter passing 1, 3 and 5, records 3 and 5 are visible.
    VisibleBitmap->Assign(*LiveBitmap);
    if (RangeBitmap->Size != 0) VisibleBitmap->AndWith(*RangeBitmap);
    for (auto& f : Filters)
        if (f->Active) VisibleBitmap->AndWith(*f->Bitmap);
}

// Clears the bit on failure and does nothing on success, so the caller must have set the bit
// beforehand.
void TDataCursor::TestRecord(TFilter& filter, const uint8_t* buffer, int32_t recordNo,
                             TRecordsBitmap& bitmap) {
    bool passes = true;
    if (filter.IsCallback) {
        passes = filter.Callback(filter.Owner, *this, buffer, recordNo);
    } else {
        TFilterValueSource source(*this);
        passes = EvaluateExpCondition(filter.Expression, buffer, &source, GetKeyLanguageId(), GetKeySortId());
    }
    if (!passes) bitmap.ClearBit(recordNo);
}

bool TDataCursor::ScanVisibleRecords(const std::function<bool(int32_t, const uint8_t*)>& visit,
                                     bool visitTouchesNoTable) {
    // The scan delivers records in file order, which is the cursor's own order only when no index
    // is in use.
    if (!IsOpen || IsRemote() || !IsNaturalOrder()) return false;
    TReadBracket bracket(*this);
    if (!BitmapNavigation) return false;
    if (VisibleBitmap->Size == 0) RebuildBitmaps();
    const std::function<bool()> between = [] { return false; };
    const bool whole =
        ScanBitmapRecords(*VisibleBitmap, visit, visitTouchesNoTable ? between : std::function<bool()>{});
    // An incomplete scan means that the table changed, so the bitmaps are rebuilt before false is
    // returned. The visitor may have been given some records by then, and the caller must discard
    // what it gathered.
    if (!whole) RebuildBitmaps();
    return whole;
}

bool TDataCursor::ScanBitmapRecords(const TRecordsBitmap& bitmap,
                                    const std::function<bool(int32_t, const uint8_t*)>& visit,
                                    const std::function<bool()>& between) {
    TDataFile& file = *Table->DataFile;
    const size_t stored = file.Header.RecordSize;
    std::vector<uint8_t> buffer(RecordSize, 0);
    // Thrown by the visit that stops the walk, caught below. Calculated fields are computed on
    // the way, so a walk with them reads no stretch ahead.
    struct TStopped {};
    try {
        return file.ScanRecords(
            this, bitmap,
            [&](int32_t r, const uint8_t* data) {
                if (data[0] == 1) return;  // deleted since the bitmap was built
                const uint8_t* record = data;
                if (HasCalculated() || stored < buffer.size()) {
                    // The copy is overwritten by the next record, so a visitor that wants to keep
                    // values must copy them during the call.
                    std::memcpy(buffer.data(), data, std::min(buffer.size(), stored));
                    if (HasCalculated()) ComputeCalculatedFields(buffer.data());
                    record = buffer.data();
                }
                if (!visit(r, record)) throw TStopped{};
            },
            between ? &between : nullptr, !HasCalculated());
    } catch (const TStopped&) {
        // A stop asked for by the visitor counts as success, so ScanVisibleRecords does not take
        // it for a changed table.
        return true;
    }
}

bool TDataCursor::ScanReadsLess() const {
    if (!IsOpen || IsRemote() || Table == nullptr) return false;
    // A stretch read costs about as much as this many reads of one record each (a call into the
    // system each, where the stretch's time goes into copying its bytes).
    constexpr int64_t RecordReadsPerStretch = 8;
    // Both factors are widened first, so the size of a large file does not overflow 32 bits.
    const auto fileBytes =
        static_cast<int64_t>(GetPhysicalRecordCount()) * static_cast<int64_t>(Table->DataFile->RecordSize());
    // Rounds up to whole stretches: a file of two and a half stretches counts as 3, and scanning
    // it pays from 24 visible records on.
    const int64_t stretches = (fileBytes + TDataFile::ScanStretchBytes - 1) / TDataFile::ScanStretchBytes;
    return GetRecordCount() >= RecordReadsPerStretch * stretches;
}

bool TDataCursor::RecordPassesNode(const TExpToken* node, const uint8_t* buffer) {
    TFilterValueSource source(*this);
    return EvaluateExpCondition(node, buffer, &source, GetKeyLanguageId(), GetKeySortId());
}

void TDataCursor::BitmapsRecordInserted(int32_t recordNo, const uint8_t* buffer) {
    if (!BitmapNavigation) return;
    int32_t physical = Table->DataFile->RecordCount();
    VisibleBitmap->SetSize(static_cast<uint32_t>(physical));
    if (physical == 0) {
        RangeBitmap->SetSize(0);
        LiveBitmap->SetSize(0);
        return;
    }
    if (RangeActive && !IsNaturalOrder()) {
        RangeBitmap->SetSize(static_cast<uint32_t>(physical));
        // Membership is decided by comparing the new record's key with the range's end keys, both
        // inclusive, so the index need not be walked again. For a range from 10 to 20, a key of 20
        // is inside and 21 is not.
        std::vector<uint8_t> key(MaxKeyFieldPart, 0);
        BuildKey(buffer, key.data());
        bool inside = CompareKeys(key.data(), RangeStartKey.data(), KeySize) >= 0 &&
                      CompareKeys(key.data(), RangeEndKey.data(), KeySize) <= 0;
        if (inside)
            RangeBitmap->SetBit(recordNo);
        else
            RangeBitmap->ClearBit(recordNo);
    } else {
        RangeBitmap->SetSize(0);
    }
    LiveBitmap->SetSize(static_cast<uint32_t>(physical));
    LiveBitmap->SetBit(recordNo);
    for (auto& f : Filters)
        if (f->Active) f->RecordAdded(recordNo, buffer);
}

void TDataCursor::BitmapsRecordDeleted(int32_t recordNo) {
    // A deletion can only take bits away, so clearing the record's bit in each bitmap is enough
    // and nothing has to be evaluated or combined again.
    if (!BitmapNavigation || VisibleBitmap->Size == 0) return;
    // With no range the bitmap has size 0 and holds no bit to clear.
    if (RangeBitmap->Size != 0) RangeBitmap->ClearBit(recordNo);
    LiveBitmap->ClearBit(recordNo);
    VisibleBitmap->ClearBit(recordNo);
    for (auto& f : Filters)
        if (f->Active) f->RecordRemoved(recordNo);
}

}  // namespace dbengine
