/*
 * Recycles expression nodes through a process-wide pool, manages the value buffer each node
 * carries, and frees, copies, compares and searches whole trees. NewExpToken takes a node from the
 * pool, or from the heap while no pool exists, and ReleaseExpToken gives it back; both adjust one
 * shared counter. A pooled node is cleared when it is taken, not when it is returned, so an idle
 * one still carries its old fields. Long IN lists travel as packed 9-byte entries, which
 * ExpandConstantLists turns back into ordinary literal nodes.
 */
#include "dbengine/expr/ExpToken.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "dbengine/data/FieldDescriptor.h"
#include "dbengine/expr/ExpFunctions.h"
#include "framework/core/SysUtils.h"

namespace dbengine {

namespace {

// The static inside the function is built on the first call, so the order in which static objects
// of other files are set up does not matter. It holds null until CreateExpTokenPool runs.
std::unique_ptr<TExpTokenStack>& PoolInstance() {
    static std::unique_ptr<TExpTokenStack> pool;
    return pool;
}

// Counts pooled and heap tokens alike. It is atomic because it is changed outside the pool's lock.
std::atomic<int64_t> TokensInUse{0};

// The empty parentheses after new[] zero the bytes; without them the buffer would hold arbitrary
// content.
std::unique_ptr<uint8_t[]> ZeroedBuffer(int32_t size) {
    return std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(size)]());
}

}  // namespace

TExpToken::TExpToken() : Capacity(ExpTokenBufferStep), Data(ZeroedBuffer(ExpTokenBufferStep)) {}

// Frees what the token itself owns, which does not include Left, Right or the arguments. Deleting
// a node alone strands its children, so trees go through FreeExpTree.
TExpToken::~TExpToken() {
    FreeInListIndex(InListIndex.exchange(nullptr));
}

// Links are dropped, not freed: whatever the token owned must have been given back or handed over
// before. The values set here have to agree with the member initializers in the class, because a
// token from the pool and a newly allocated one must look the same.
void TExpToken::Clear() {
    Text.clear();
    Kind = Code = 0;
    OptimizeLevel = OptimizeFlag1 = OptimizeFlag2 = 0;
    EstimatedCount = EstimatedCost = -1;
    JoinRole = JoinChecked = 0;
    ColumnName.clear();
    FieldNo = 0;
    TableName.clear();
    Table = nullptr;
    Query = nullptr;
    IsNull = IsParam = false;
    CompareLength = 0;
    CaseInsensitive = false;
    DataType = SubType = 0;
    DataSize = 0;
    Scale = 0;
    FromConstant = false;
    ConstType = ConstSubType = 0;
    ConstSize = 0;
    ConstScale = 0;
    Parent = Left = Right = Third = nullptr;
    Arguments.clear();
    LeftOffset = RightOffset = ThirdOffset = ArgumentsOffset = 0;
    WritePos = ReadPos = 0;
    // The plain load spares the usual token, which has no index, the cost of an atomic exchange.
    if (InListIndex.load(std::memory_order_relaxed) != nullptr)
        FreeInListIndex(InListIndex.exchange(nullptr));
    // A token comes back from the pool for every node of every evaluated record: a buffer of
    // the first size is zeroed where it stands instead of being allocated again.
    if (Data != nullptr && Capacity == ExpTokenBufferStep)
        std::memset(Data.get(), 0, static_cast<size_t>(ExpTokenBufferStep));
    else
        Data = ZeroedBuffer(ExpTokenBufferStep);
    Capacity = ExpTokenBufferStep;
}

// Capacity states the size of Data, so the two change together, and Data is null when Capacity is
// 0.
void TExpToken::SetCapacity(int32_t n) {
    if (n < 1) {
        Data.reset();
        Capacity = 0;
        return;
    }
    // Rounds up to whole steps: 300 gives 555 / 256 = 2 steps, or 512 bytes, while 256 stays 256.
    // The sum is formed in 64 bits because n + 255 can exceed 32.
    int64_t rounded = (int64_t(n) + ExpTokenBufferStep - 1) / ExpTokenBufferStep * ExpTokenBufferStep;
    if (rounded <= Capacity) return;
    auto grown = ZeroedBuffer(static_cast<int32_t>(rounded));
    if (Capacity > 0) std::memcpy(grown.get(), Data.get(), static_cast<size_t>(Capacity));
    Data = std::move(grown);
    Capacity = static_cast<int32_t>(rounded);
}

// Sizes the buffer along with the value. A smaller positive size keeps the buffer and its old
// bytes, but going from a larger size to 0 releases the buffer and leaves Data null.
void TExpToken::SetDataSize(int32_t n) {
    if (n == DataSize) return;
    SetCapacity(n);
    DataSize = n;
}

// DataSize is copied without the bytes it describes, so the caller has to size and fill the buffer
// itself. InListIndex is left out because each token frees its own index, and two owners would
// free it twice.
void TExpToken::CopyValueFields(const TExpToken& Source) {
    Text = Source.Text;
    Kind = Source.Kind;
    Code = Source.Code;
    OptimizeLevel = Source.OptimizeLevel;
    OptimizeFlag1 = Source.OptimizeFlag1;
    OptimizeFlag2 = Source.OptimizeFlag2;
    EstimatedCount = Source.EstimatedCount;
    EstimatedCost = Source.EstimatedCost;
    JoinRole = Source.JoinRole;
    JoinChecked = Source.JoinChecked;
    ColumnName = Source.ColumnName;
    FieldNo = Source.FieldNo;
    TableName = Source.TableName;
    Table = Source.Table;
    Query = Source.Query;
    Parent = Source.Parent;
    Left = Source.Left;
    Right = Source.Right;
    IsNull = Source.IsNull;
    IsParam = Source.IsParam;
    CompareLength = Source.CompareLength;
    CaseInsensitive = Source.CaseInsensitive;
    DataType = Source.DataType;
    SubType = Source.SubType;
    DataSize = Source.DataSize;
    Scale = Source.Scale;
    FromConstant = Source.FromConstant;
    ConstType = Source.ConstType;
    ConstSubType = Source.ConstSubType;
    ConstSize = Source.ConstSize;
    ConstScale = Source.ConstScale;
}

// Afterwards both tokens point to the same children, so only one of them may free them;
// CopyExpTree replaces the links for that reason. Links the target held before are overwritten
// without being freed.
void TExpToken::Assign(const TExpToken& Source, bool withArguments) {
    if (&Source == this) return;
    CopyValueFields(Source);
    // Only grows, or releases when the source has no buffer. A target that was larger keeps its
    // size and its old bytes beyond the copied part.
    SetCapacity(Source.Capacity);
    if (Source.Capacity > 0) std::memcpy(Data.get(), Source.Data.get(), static_cast<size_t>(Source.Capacity));
    if (withArguments)
        Arguments = Source.Arguments;
    else
        Arguments.clear();
}

void TExpToken::ClearAndAssign(const TExpToken& Source, bool withArguments) {
    if (&Source == this) {
        // Assign leaves a token as it is when given itself: only Clear() would take effect.
        Clear();
        return;
    }
    // The buffer: Clear() leaves the first size zeroed, Assign grows it to the source's
    // capacity rounded up and copies the source's bytes over its start.
    if (Source.Capacity < 1) {
        Data.reset();
        Capacity = 0;
    } else {
        // At least one step, as Clear would leave, otherwise the source's capacity rounded up: 300
        // gives 512.
        const int64_t rounded =
            std::max<int64_t>(ExpTokenBufferStep, (int64_t(Source.Capacity) + ExpTokenBufferStep - 1) /
                                                      ExpTokenBufferStep * ExpTokenBufferStep);
        // A buffer of exactly the right size is reused. A larger one is replaced too, since Clear
        // would also have gone back to the first size.
        if (Data == nullptr || Capacity != rounded) {
            Data = ZeroedBuffer(static_cast<int32_t>(rounded));
            Capacity = static_cast<int32_t>(rounded);
        } else if (rounded > Source.Capacity) {
            // Zeroes just the tail that the copy below does not reach, for example bytes 300 to
            // 511 when 300 are copied into 512.
            std::memset(Data.get() + Source.Capacity, 0, static_cast<size_t>(rounded - Source.Capacity));
        }
        std::memcpy(Data.get(), Source.Data.get(), static_cast<size_t>(Source.Capacity));
    }
    CopyValueFields(Source);
    // CopyValueFields leaves Third, the offsets and the positions alone, so they are reset here to
    // what Clear would give.
    Third = nullptr;
    if (withArguments)
        Arguments = Source.Arguments;
    else
        Arguments.clear();
    LeftOffset = RightOffset = ThirdOffset = ArgumentsOffset = 0;
    WritePos = ReadPos = 0;
}

// Null means either an index out of range or an empty slot within the list.
TExpToken* TExpToken::GetArgument(int i) const {
    if (i < 0 || i >= ArgumentCount()) return nullptr;
    return Arguments[static_cast<size_t>(i)];
}

// Grows the list as needed and fills the gap with nulls: setting index 3 in a list of one leaves 1
// and 2 empty. The entry replaced is not freed, t's Parent is not set, and a negative index is
// ignored.
void TExpToken::SetArgument(int i, TExpToken* t) {
    if (i < 0) return;
    if (i >= ArgumentCount()) Arguments.resize(static_cast<size_t>(i) + 1, nullptr);
    Arguments[static_cast<size_t>(i)] = t;
}

TExpTokenStack::TExpTokenStack() : Lock(NewCriticalSection()) {
    // Return never lets the list grow past this capacity, so its push_back needs no allocation.
    Idle.reserve(ExpTokenPoolCapacity);
}

// Deletes idle tokens only. The pool keeps no record of those handed out; they remain with their
// holders.
TExpTokenStack::~TExpTokenStack() {
    while (!Idle.empty()) {
        delete Idle.back();
        Idle.pop_back();
    }
}

// The token returned last is taken first. A newly allocated one needs no Clear, as its constructor
// already gives the same state.
TExpToken* TExpTokenStack::Take() {
    TEngineLockGuard guard(*Lock);
    if (Idle.empty()) return new TExpToken();
    TExpToken* t = Idle.back();
    Idle.pop_back();
    t->Clear();
    return t;
}

// Takes ownership of t, which must not be used or returned again: the pool does not look for
// duplicates. Beyond the limit the token is deleted, so a burst of large trees does not hold its
// memory for good.
void TExpTokenStack::Return(TExpToken* t) {
    TEngineLockGuard guard(*Lock);
    if (static_cast<int>(Idle.size()) >= ExpTokenPoolCapacity) {
        delete t;
        return;
    }
    Idle.push_back(t);
}

int TExpTokenStack::IdleCount() {
    TEngineLockGuard guard(*Lock);
    return static_cast<int>(Idle.size());
}

TExpTokenStack* ExpTokenPool() {
    return PoolInstance().get();
}

// A second call keeps the existing pool. The pointer itself has no lock, so creating and freeing
// belong where no other thread takes or returns tokens.
void CreateExpTokenPool() {
    if (!PoolInstance()) PoolInstance() = std::make_unique<TExpTokenStack>();
}

// Tokens still in use survive this: with the pool gone, ReleaseExpToken deletes them instead.
void FreeExpTokenPool() {
    PoolInstance().reset();
}

TExpToken* NewExpToken() {
    TExpToken* t = ExpTokenPool() != nullptr ? ExpTokenPool()->Take() : new TExpToken();
    // Counted only after the token exists, so a failed allocation leaves the count right.
    ++TokensInUse;
    return t;
}

// Gives back this one node and not its children. The caller's variable is set to null, which makes
// a second release through it harmless, but other pointers to the node become invalid.
void ReleaseExpToken(TExpToken*& t) {
    if (t == nullptr) return;
    --TokensInUse;
    if (ExpTokenPool() != nullptr)
        ExpTokenPool()->Return(t);
    else
        delete t;
    t = nullptr;
}

int64_t ExpTokensInUse() {
    return TokensInUse.load();
}

// Uses the smaller of data size and capacity, so reading stays within the buffer, and ignores an
// incomplete last entry: 20 bytes hold 2 entries of 9. A negative size counts as 0.
int ConstantListCount(const TExpToken* list) {
    if (list == nullptr || list->Data == nullptr) return 0;
    return std::max(0, std::min(list->DataSize, list->Capacity)) / ConstantListEntrySize;
}

// Does not check i, which must lie below ConstantListCount. The value is put together from its
// highest byte, p[8], down to p[1], so the result does not depend on the machine's byte order: 2C
// 01 followed by six zero bytes is 300.
void ConstantListEntry(const uint8_t* bytes, int i, uint8_t& type, int64_t& value) {
    const uint8_t* p = bytes + static_cast<size_t>(i) * ConstantListEntrySize;
    uint64_t v = 0;
    for (int k = 8; k >= 1; --k) v = v << 8 | p[k];
    type = p[0];
    value = static_cast<int64_t>(v);
}

void AppendConstantListEntry(std::string& bytes, uint8_t type, int64_t value) {
    char entry[ConstantListEntrySize];
    entry[0] = static_cast<char>(type);
    // Shifting an unsigned value keeps negative numbers well defined; -1 is written as eight FF
    // bytes.
    uint64_t v = static_cast<uint64_t>(value);
    for (int k = 1; k <= 8; ++k, v >>= 8) entry[k] = static_cast<char>(v & 0xFF);
    bytes.append(entry, sizeof entry);
}

namespace {

// Whether text is value written plainly: an optional minus, then digits without leading zeros.
bool PlainDecimal(const std::string& text, int64_t value) {
    // The longest 64-bit number takes 20 characters with its minus sign, plus the terminating
    // zero.
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    return n > 0 && text.size() == static_cast<size_t>(n) &&
           std::memcmp(text.data(), digits, text.size()) == 0;
}

}  // namespace

// An entry keeps only type and value, so a literal qualifies only if SetConstantListLiteral can
// rebuild it from those two. Parameters, scaled values and spellings such as "007" are refused.
// The outputs may already be written when the answer is false, so use them only after true.
bool ConstantListEntryOf(const TExpToken* literal, uint8_t& type, int64_t& value) {
    const TExpToken* t = literal;
    if (t == nullptr || t->Kind != tkConstant || t->Code != 0 || t->IsParam || t->Left != nullptr ||
        t->Right != nullptr || t->Third != nullptr || !t->Arguments.empty() || !t->ColumnName.empty() ||
        !t->TableName.empty() || t->SubType != 0 || t->Scale != 0 || t->Data == nullptr)
        return false;
    if (t->IsNull) {
        type = 0;
        value = 0;
        return t->DataType == 0 && t->DataSize == 0 && t->Text == "NULL";
    }
    int32_t size;
    if (t->DataType == fldInteger)
        size = 4;
    else if (t->DataType == fldLargeInt)
        size = 8;
    else
        return false;
    if (t->DataSize != size || t->Capacity < size) return false;
    uint64_t v = 0;
    for (int k = size - 1; k >= 0; --k) v = v << 8 | t->Data[static_cast<size_t>(k)];
    // Four bytes are sign-extended through int32_t: FFFFFFFF becomes -1, not 4294967295.
    value = size == 4 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v)))
                      : static_cast<int64_t>(v);
    // A large type only for values outside 32 bits, as the parser gives it.
    const bool fits32 = value >= INT32_MIN && value <= INT32_MAX;
    // Refuses, for example, a fldLargeInt holding 5.
    if ((size == 4) != fits32) return false;
    type = t->DataType;
    return PlainDecimal(t->Text, value);
}

// The reverse of ConstantListEntryOf. Clear comes first because t may still carry the previous
// literal; a NULL then keeps type 0 and size 0.
void SetConstantListLiteral(TExpToken* t, uint8_t type, int64_t value) {
    t->Clear();
    t->Kind = tkConstant;
    if (type == 0) {
        t->Text = "NULL";
        t->IsNull = true;
        return;
    }
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    t->Text = digits;
    t->DataType = type;
    const int size = type == fldInteger ? 4 : 8;
    t->SetDataSize(size);
    uint64_t v = static_cast<uint64_t>(value);
    for (int k = 0; k < size; ++k, v >>= 8) t->Data[static_cast<size_t>(k)] = static_cast<uint8_t>(v);
}

// Walks the tree with its own stack. For each node holding a packed list the new argument list is
// completed first and swapped in afterwards, so a failure while literals are being made leaves
// that node unchanged.
void ExpandConstantLists(TExpToken* t) {
    std::vector<TExpToken*> pending;
    if (t != nullptr) pending.push_back(t);
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        if (node->Left != nullptr) pending.push_back(node->Left);
        if (node->Right != nullptr) pending.push_back(node->Right);
        if (node->Third != nullptr) pending.push_back(node->Third);
        const bool hasList =
            std::any_of(node->Arguments.begin(), node->Arguments.end(),
                        [](const TExpToken* a) { return a != nullptr && a->Kind == tkConstantList; });
        if (hasList) {
            std::vector<TExpToken*> expanded;
            std::vector<TExpToken*> made;
            try {
                for (TExpToken* a : node->Arguments) {
                    if (a == nullptr || a->Kind != tkConstantList) {
                        expanded.push_back(a);
                        continue;
                    }
                    const int count = ConstantListCount(a);
                    expanded.reserve(expanded.size() + static_cast<size_t>(count));
                    // Room is reserved before any literal is made, so recording one in made cannot
                    // fail and lose the token.
                    made.reserve(made.size() + static_cast<size_t>(count));
                    for (int i = 0; i < count; ++i) {
                        uint8_t type;
                        int64_t value;
                        ConstantListEntry(a->Data.get(), i, type, value);
                        TExpToken* literal = NewExpToken();
                        made.push_back(literal);
                        SetConstantListLiteral(literal, type, value);
                        literal->Parent = node;
                        expanded.push_back(literal);
                    }
                }
            } catch (...) {
                // The tree stays as it was; the literals made so far go back.
                for (TExpToken*& m : made) ReleaseExpToken(m);
                throw;
            }
            // Only the packed nodes are freed; the other arguments are already in expanded and
            // move over with it.
            for (TExpToken*& a : node->Arguments)
                if (a != nullptr && a->Kind == tkConstantList) FreeExpTree(a);
            node->Arguments = std::move(expanded);
            // The index was built from the old argument list and must not outlive it.
            if (node->InListIndex.load(std::memory_order_relaxed) != nullptr)
                FreeInListIndex(node->InListIndex.exchange(nullptr));
        }
        for (TExpToken* a : node->Arguments)
            if (a != nullptr) pending.push_back(a);
    }
}

// Each node may be reachable through one owning link only, since a shared node would be released
// twice. The caller's pointer ends up null.
void FreeExpTree(TExpToken*& t) {
    if (t == nullptr) return;
    // A single node (every evaluation result) needs no walk.
    if (t->Left == nullptr && t->Right == nullptr && t->Third == nullptr &&
        std::all_of(t->Arguments.begin(), t->Arguments.end(),
                    [](const TExpToken* a) { return a == nullptr; })) {
        ReleaseExpToken(t);
        return;
    }
    // Post-order over an explicit stack: a node is released once its subtrees are gone.
    std::vector<TExpToken*> pending{t};
    t = nullptr;
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        // Third links only trees rewired for the linked byte layout.
        TExpToken** child = node->Left != nullptr    ? &node->Left
                            : node->Right != nullptr ? &node->Right
                            : node->Third != nullptr ? &node->Third
                                                     : nullptr;
        if (child == nullptr) {
            // From the back, dropping the arguments already gone: a long list is walked once.
            while (!node->Arguments.empty() && node->Arguments.back() == nullptr) node->Arguments.pop_back();
            if (!node->Arguments.empty()) child = &node->Arguments.back();
        }
        if (child != nullptr) {
            // The link is cut as soon as the child is on the stack. When the parent comes to the
            // top again, the search finds its next child, and with none left the parent itself is
            // released.
            pending.push_back(*child);
            *child = nullptr;
            continue;
        }
        pending.pop_back();
        ReleaseExpToken(node);
    }
}

// Each stack entry carries its own depth, starting at 1, so a comparison of a column with a
// constant gives 2. Third is not followed.
int ExpTreeDepth(const TExpToken* t) {
    int deepest = 0;
    std::vector<std::pair<const TExpToken*, int>> pending;
    if (t != nullptr) pending.emplace_back(t, 1);
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (node->Left != nullptr) pending.emplace_back(node->Left, depth + 1);
        if (node->Right != nullptr) pending.emplace_back(node->Right, depth + 1);
        for (const TExpToken* a : node->Arguments)
            if (a != nullptr) pending.emplace_back(a, depth + 1);
    }
    return deepest;
}

// Recursive, one call per level. If a copy further down raises, the holders free the parts made so
// far.
TExpToken* CopyExpTree(const TExpToken* t) {
    if (t == nullptr) return nullptr;
    TExpTreeHolder copy(NewExpToken());
    copy->Assign(*t);
    // The shared links are replaced one by one; until then the copy must not free them.
    copy->Left = copy->Right = nullptr;
    // Starting with empty slots means that a failure at one argument frees only the copies already
    // made, never nodes of the source.
    copy->Arguments.assign(t->Arguments.size(), nullptr);
    copy->Left = CopyExpTree(t->Left);
    copy->Right = CopyExpTree(t->Right);
    for (size_t i = 0; i < t->Arguments.size(); ++i) copy->Arguments[i] = CopyExpTree(t->Arguments[i]);
    return copy.release();
}

// Two nulls are equal, a null and a node are not. Names compare without regard to case. Text takes
// no part, so constants with the same type and bytes are equal however they were written.
bool SameExpTree(const TExpToken* a, const TExpToken* b) {
    if (a == nullptr || b == nullptr) return a == b;
    if (!SameExpTree(a->Left, b->Left) || !SameExpTree(a->Right, b->Right)) return false;
    if (a->Arguments.size() != b->Arguments.size()) return false;
    for (size_t i = 0; i < a->Arguments.size(); ++i)
        if (!SameExpTree(a->Arguments[i], b->Arguments[i])) return false;
    if (a->Kind != b->Kind || a->Code != b->Code || !framework::AnsiSameText(a->ColumnName, b->ColumnName) ||
        !framework::AnsiSameText(a->TableName, b->TableName) || a->IsParam != b->IsParam ||
        a->CompareLength != b->CompareLength || a->CaseInsensitive != b->CaseInsensitive ||
        a->DataType != b->DataType || a->SubType != b->SubType || a->DataSize != b->DataSize ||
        a->Scale != b->Scale)
        return false;
    // Only constants are compared by value; in other nodes the buffer has no say.
    if (a->Kind == tkConstant || a->Kind == tkConstantList) {
        if (a->IsNull != b->IsNull) return false;
        int32_t n = a->DataSize;
        // A size beyond either buffer counts as different, so memcmp cannot read past the end.
        if (n > 0 && (n > a->Capacity || n > b->Capacity)) return false;
        if (n > 0 && std::memcmp(a->Data.get(), b->Data.get(), static_cast<size_t>(n)) != 0) return false;
    }
    return true;
}

// Returns the first column from left to right, as a pointer into the tree that the caller must not
// free. Kinds without a case here, such as tkSubSelect, are not entered.
TExpToken* FindColumnInExpTree(TExpToken* t) {
    if (t == nullptr) return nullptr;
    switch (t->Kind) {
        case tkUnary:
            return FindColumnInExpTree(t->Left);
        case tkBinary:
            if (TExpToken* c = FindColumnInExpTree(t->Left)) return c;
            return FindColumnInExpTree(t->Right);
        case tkColumn:
            return t;
        case tkFunction:
        case tkPredicate:
            for (TExpToken* a : t->Arguments)
                if (TExpToken* c = FindColumnInExpTree(a)) return c;
            return nullptr;
        default:
            return nullptr;
    }
}

// Follows the same links as FindColumnInExpTree, so it is true exactly when that function finds a
// node.
bool ExpTreeHasColumn(const TExpToken* t) {
    if (t == nullptr) return false;
    switch (t->Kind) {
        case tkUnary:
            return ExpTreeHasColumn(t->Left);
        case tkBinary:
            return ExpTreeHasColumn(t->Left) || ExpTreeHasColumn(t->Right);
        case tkColumn:
            return true;
        case tkFunction:
        case tkPredicate:
            for (const TExpToken* a : t->Arguments)
                if (ExpTreeHasColumn(a)) return true;
            return false;
        default:
            return false;
    }
}

bool ExpTreeHasAggregate(const TExpToken* t) {
    if (t == nullptr) return false;
    switch (t->Kind) {
        case tkUnary:
            return ExpTreeHasAggregate(t->Left);
        case tkBinary:
            return ExpTreeHasAggregate(t->Left) || ExpTreeHasAggregate(t->Right);
        case tkFunction:
            // Relies on the aggregate codes being consecutive, 23 to 28. Other functions fall
            // through to their arguments, so ABS(SUM(x)) is found as well.
            if (t->Code >= ecSum && t->Code <= ecAvg) return true;
            [[fallthrough]];
        case tkPredicate:
            for (const TExpToken* a : t->Arguments)
                if (ExpTreeHasAggregate(a)) return true;
            return false;
        default:
            return false;
    }
}

// Looks at the top of the tree only. NOT reverses the answer for its operand: NOT (a OR b) gives
// false, NOT (a AND b) gives true, and so does NOT (a = 1), because a comparison is no OR.
bool ExpTreeIsDisjunction(const TExpToken* t) {
    if (t == nullptr) return false;
    if (t->Kind == tkBinary) return t->Code == ecOr;
    if (t->Kind == tkUnary && t->Code == ecNot) return !ExpTreeIsDisjunction(t->Left);
    return false;
}

// Depends on correct Parent links. In NOT (a = 1 AND b = 2), starting at a = 1 passes the AND and
// ends at the NOT, giving true. Starting at the column a gives false at once, since a column is
// not binary.
bool ExpTreeIsNot(const TExpToken* t) {
    // Walks up through binary operators to the nearest other ancestor.
    while (t != nullptr && t->Kind == tkBinary) t = t->Parent;
    return t != nullptr && t->Kind == tkUnary && t->Code == ecNot;
}

// Goes by the function table, whereas ExpTreeHasAggregate goes by the code range, so a new
// aggregate has to fit both.
uint8_t AggregateCode(const std::string& name) {
    for (const TExpFunction& f : ExpFunctions())
        if (f.Syntax == TExpArgumentSyntax::Aggregate && framework::SameText(name, f.Keyword)) return f.Code;
    return 0;
}

}  // namespace dbengine
