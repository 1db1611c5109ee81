/*
 * Computes the value of an expression tree for one record, and tests simple field-with-constant
 * comparisons directly on the record's bytes. TEvaluator walks the tree from the top, evaluates
 * operands into tokens and hands them to the operator functions, which write into a result token
 * already carrying its node's type. Inner operands use scratch tokens kept by the thread, while
 * EvaluateExpToken returns a new token that the caller owns. Long IN lists get a sorted index that
 * is built on first use and kept in the node for all threads. NULL is a flag beside the value
 * bytes, so both must be kept in step.
 */
#include "dbengine/expr/ExpEvaluate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dbengine/expr/ExpTypeCheck.h"
#include "dbengine/expr/FieldConvert.h"
#include "dbengine/expr/ValueTypes.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"
#include "dbengine/util/QueryHooks.h"

namespace dbengine {

namespace {

// Goes from the highest byte down, so each shift makes room for the next lower one: the bytes 34
// 12 (hex) give 0x1234. The result is unsigned; a caller that wants a sign casts it to the signed
// type of the same width first.
uint64_t GetLE(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Writes the lowest byte first and drops whatever does not fit in n bytes. A negative number
// passed as uint64_t keeps its two's complement form: -1 in two bytes is FF FF.
void PutLE(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// Groups of data types that are compared and calculated alike. fNull has to stay first:
// TInListIndex keeps a Family as a byte, and its starting value 0 means an index without order.
enum Family { fNull, fString, fBlob, fDate, fTime, fStamp, fBool, fInt, fFloat, fBcd, fBytes, fOther };

// Data type 0 is a NULL that has no type yet. A memo counts as a string, so fBlob stands just for
// the blobs that are not memos.
Family FamilyOf(const TExpToken* t) {
    switch (t->DataType) {
        case 0:
            return fNull;
        case fldString:
            return fString;
        case fldBlob:
            return t->SubType == fldstMemo ? fString : fBlob;
        case fldDate:
            return fDate;
        case fldTime:
            return fTime;
        case fldTimestamp:
            return fStamp;
        case fldBoolean:
            return fBool;
        case fldSmallInt:
        case fldInteger:
        case fldWord:
        case fldLargeInt:
            return fInt;
        case fldFloat:
            return fFloat;
        case fldBCD:
            return fBcd;
        case fldBytes:
        case fldVarBytes:
            return fBytes;
        default:
            return fOther;
    }
}

bool IsText(const TExpToken* t) {
    Family f = FamilyOf(t);
    return f == fString || f == fBlob;
}

// Relies on the six comparison codes being numbered without a gap from ecEqual to ecLessOrEqual.
bool IsComparison(uint8_t code) {
    return code >= ecEqual && code <= ecLessOrEqual;
}

// The result of a comparison from an ordering -1, 0, 1.
bool Decide(uint8_t code, int order) {
    switch (code) {
        case ecEqual:
            return order == 0;
        case ecNotEqual:
            return order != 0;
        case ecGreater:
            return order > 0;
        case ecLess:
            return order < 0;
        case ecGreaterOrEqual:
            return order >= 0;
        case ecLessOrEqual:
            return order <= 0;
        default:
            return false;
    }
}

template <typename T>
int Order(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A boolean takes two bytes, low byte first, and is written as 0 or 1. The NULL flag is left
// alone, so callers set it themselves.
void SetBoolean(TExpToken* t, bool v) {
    t->SetCapacity(2);
    t->Data[0] = v ? 1 : 0;
    t->Data[1] = 0;
}

// Returns the raw two bytes, where any value but 0 means true. The NULL flag is not looked at: a
// NULL whose bytes were zeroed reads as false.
uint16_t BooleanValue(const TExpToken* t) {
    return t->Capacity >= 2 ? static_cast<uint16_t>(t->Data[0] | t->Data[1] << 8) : 0;
}

// Turns any non-zero boolean into 1, so that values which are equal as booleans also have equal
// bytes.
void NormalizeIfBoolean(TExpToken* t) {
    if (t->DataType == fldBoolean) SetBoolean(t, BooleanValue(t) != 0);
}

// Rounds halves away from zero on both sides: 2.5 gives floor(3.0) = 3, and -2.5 gives ceil(-3.0)
// = -3.
int64_t RoundToUnit(long double v) {
    return static_cast<int64_t>(v < 0 ? std::ceil(v - 0.5L) : std::floor(v + 0.5L));
}

// A number of any numeric family in the BCD domain (count of 1/10,000).
long double AsAmount(const TExpToken* t) {
    // An integer 3 becomes 30000 and a float 1.25 becomes 12500, the same scale on which
    // ExpBcdAmount reports a BCD value.
    switch (FamilyOf(t)) {
        case fBcd:
            return static_cast<long double>(ExpBcdAmount(t));
        case fFloat:
            return static_cast<long double>(ExpFloatValue(t)) * 10000;
        default:
            return static_cast<long double>(ExpIntegerValue(t)) * 10000;
    }
}

// The opposite scaling to AsAmount: a BCD amount of 12500 becomes 1.25. BCD needs its own case
// here because ExpFloatValue would drop its decimals.
long double AsReal(const TExpToken* t) {
    switch (FamilyOf(t)) {
        case fBcd:
            return static_cast<long double>(ExpBcdAmount(t)) / 10000;
        case fFloat:
            return ExpFloatValue(t);
        default:
            return static_cast<long double>(ExpIntegerValue(t));
    }
}

bool IsLargeInt(const TExpToken* t) {
    return t->DataType == fldLargeInt;
}

// A date as the timestamp of its midnight; a timestamp as it is.
double AsTimestamp(const TExpToken* t) {
    // Dates count days and timestamps count milliseconds, so the day number is multiplied up
    // before the two can be compared.
    if (FamilyOf(t) == fDate) return static_cast<double>(ExpIntegerValue(t)) * MSecsPerDay;
    return ExpFloatValue(t);
}

// A string or memo's text as a zero-terminated run inside its own buffer, when it has its zero
// there (ExpTextValue(t).c_str() would hold the same bytes); null otherwise.
const char* TextInPlace(const TExpToken* t) {
    // A blob that is not a memo ends at its DataSize and may hold zero bytes inside, so it cannot
    // be read as a zero-terminated text and has to take the copying path.
    if (t->Capacity <= 0 || t->Data == nullptr || (t->DataType == fldBlob && t->SubType != fldstMemo))
        return nullptr;
    const char* p = reinterpret_cast<const char*>(t->Data.get());
    // Without a zero inside the buffer, a reader of the pointer would run on past its end.
    return std::memchr(p, 0, static_cast<size_t>(t->Capacity)) != nullptr ? p : nullptr;
}

// Orders two values by their families: below 0, 0 or above 0, where just the sign counts. known
// becomes false when the families have no common order, such as a string and an integer, and the
// returned 0 then means nothing. The NULL flags are not consulted, so callers deal with NULL
// first.
int CompareValues(const TExpToken* l, const TExpToken* r, uint16_t language, uint16_t sort, bool& known) {
    known = true;
    Family lf = FamilyOf(l), rf = FamilyOf(r);
    // An untyped NULL takes the family of the other side. If both are untyped, no branch below
    // fits and known ends up false.
    if (lf == fNull) lf = rf;
    if (rf == fNull) rf = lf;
    if ((lf == fString || lf == fBlob) && (rf == fString || rf == fBlob)) {
        const char* a = TextInPlace(l);
        const char* b = TextInPlace(r);
        // With a zero found in both buffers the texts are compared where they lie, which saves two
        // string copies for each comparison.
        if (a != nullptr && b != nullptr) return CompareLocaleText(language, sort, a, b, 0, false);
        std::string x = ExpTextValue(l), y = ExpTextValue(r);
        return CompareLocaleText(language, sort, x.c_str(), y.c_str(), 0, false);
    }
    if ((lf == fDate && rf == fDate) || (lf == fTime && rf == fTime))
        return Order(ExpIntegerValue(l), ExpIntegerValue(r));
    if ((lf == fStamp || lf == fDate) && (rf == fStamp || rf == fDate))
        return Order(AsTimestamp(l), AsTimestamp(r));
    // Booleans give 0 for equal and 1 for different whichever side is true, so they cannot be
    // sorted by this result; OrderedFamily leaves them out.
    if (lf == fBool && rf == fBool) return (BooleanValue(l) != 0) == (BooleanValue(r) != 0) ? 0 : 1;
    if (lf == fBytes && rf == fBytes) {
        // The left value's DataSize sets how many bytes are compared, held within both buffers so
        // that memcmp stays inside them.
        int32_t n = std::max(0, std::min({l->DataSize, l->Capacity, r->Capacity}));
        if (l->DataSize > r->Capacity) return 1;
        return std::memcmp(l->Data.get(), r->Data.get(), static_cast<size_t>(n)) == 0 ? 0 : 1;
    }
    // Two integers are compared as 64-bit numbers, without a detour through floating point that
    // could round large ones.
    if (lf == fInt && rf == fInt) return Order(ExpIntegerValue(l), ExpIntegerValue(r));
    if ((lf == fFloat && (rf == fInt || rf == fFloat)) || (lf == fInt && rf == fFloat))
        return Order(static_cast<long double>(AsReal(l)), AsReal(r));
    // As soon as one side is BCD, both are brought to counts of 1/10,000: 1.25 against the integer
    // 1 is compared as 12500 against 10000.
    if ((lf == fBcd && (rf == fInt || rf == fFloat || rf == fBcd)) ||
        ((lf == fInt || lf == fFloat) && rf == fBcd))
        return Order(AsAmount(l), AsAmount(r));
    known = false;
    return 0;
}

// Lists at least this long are searched through their sorted constants.
constexpr int SortedInListLength = 16;

// The families whose values CompareValues puts in one order (booleans and bytes it tells only
// equal or unequal), and those a value of each may be compared with in the same order.
bool OrderedFamily(Family f) {
    return f == fString || f == fDate || f == fTime || f == fStamp || f == fInt || f == fFloat || f == fBcd;
}

// Looser than equal families, because CompareValues puts some families in one common order: a list
// of dates can be searched for a timestamp, and a list of integers for a float or a BCD value.
bool ComparableInOrder(Family constants, Family value) {
    switch (constants) {
        case fString:
            return value == fString || value == fBlob;
        case fDate:
        case fStamp:
            return value == fDate || value == fStamp;
        case fTime:
            return value == fTime;
        case fInt:
        case fFloat:
        case fBcd:
            return value == fInt || value == fFloat || value == fBcd;
        default:
            return false;
    }
}

}  // namespace

// The non-NULL constants of an IN list (argument numbers) sorted by CompareValues in one
// language and sort order, all of one family.
struct TInListIndex {
    // The order of texts depends on these two ids, so the index answers just for the pair it was
    // made with; InListIndexOf compares them on each use.
    uint16_t Language = 0;
    uint16_t Sort = 0;
    // The address and length of the node's argument array when the index was made. They are
    // compared and not read through, to notice that the arguments have been replaced since.
    const TExpToken* const* Arguments = nullptr;
    size_t Count = 0;
    uint8_t Kind = 0;  // a Family; fNull when the list is searched one by one
    bool HasNull = false;
    std::vector<int32_t> Order;
    // For a list held in a tkConstantList node: its whole numbers in ascending order (Order
    // stays empty).
    std::vector<int64_t> Wholes;
    // Where the whole numbers lie close together (no more than WholesBitsPerValue numbers of
    // their range to each): a bit for each number from the least, set for those in the list.
    std::vector<uint64_t> WholeBits;
    bool Holds(int64_t v) const {
        // Without the bit table the answer comes from a binary search, which needs Wholes in
        // ascending order. An empty list has no bits, so the calls of front and back further down
        // always have an element to return.
        if (WholeBits.empty()) return std::binary_search(Wholes.begin(), Wholes.end(), v);
        if (v < Wholes.front() || v > Wholes.back()) return false;
        // The subtraction is done on unsigned numbers, since the distance between two int64_t
        // values may not fit in one. With 10, 12 and 75 in the list, 75 gives k = 65, which is bit
        // 1 of word 1.
        const uint64_t k = static_cast<uint64_t>(v) - static_cast<uint64_t>(Wholes.front());
        return (WholeBits[k / 64] >> (k % 64) & 1) != 0;
    }
};

namespace {

// With this limit the bit table has at most as many 64-bit words as Wholes has numbers, so it
// never needs more room than the list itself.
constexpr uint64_t WholesBitsPerValue = 64;

// The bits of Wholes (sorted) where they lie close enough together.
void MakeWholeBits(TInListIndex& index) {
    // For 10, 12 and 75 the span is 65, and 65 / 64 = 1 is below 3 values, so two words are made.
    // For 0 and 1000 the span gives 15, not below 2, and the list keeps its binary search. A
    // number that occurs twice sets the same bit again.
    const std::vector<int64_t>& w = index.Wholes;
    if (w.empty()) return;
    const uint64_t span = static_cast<uint64_t>(w.back()) - static_cast<uint64_t>(w.front());
    if (span / WholesBitsPerValue >= w.size()) return;
    index.WholeBits.assign(span / 64 + 1, 0);
    for (const int64_t v : w) {
        const uint64_t k = static_cast<uint64_t>(v) - static_cast<uint64_t>(w.front());
        index.WholeBits[k / 64] |= uint64_t{1} << (k % 64);
    }
}

}  // namespace

// TInListIndex is defined in this source, so the deletion has to stand here, where its destructor
// is known. Null is allowed.
void FreeInListIndex(TInListIndex* index) {
    delete index;
}

namespace {

// The list node of an IN predicate whose values are held in one, or null.
const TExpToken* ConstantListOf(const TExpToken* node) {
    // Argument 0 is the tested value and argument 1 the list. An ordinary IN with a single item
    // has two arguments as well, so the kind of the second one has to decide.
    const TExpToken* list = node->ArgumentCount() == 2 ? node->Arguments[1] : nullptr;
    return list != nullptr && list->Kind == tkConstantList ? list : nullptr;
}

// The sorted constants of an IN list node, made on first use; null when the list is short or
// holds anything but plain constants of one ordered family.
const TInListIndex* InListIndexOf(const TExpToken* node, uint16_t language, uint16_t sort) {
    // Argument 0 is the tested value, so the list has count - 1 items. A list node gets an index
    // at any length, ordinary lists from SortedInListLength items on.
    const int count = node->ArgumentCount();
    if (count - 1 < SortedInListLength && ConstantListOf(node) == nullptr) return nullptr;
    // Pairs with the release half of the exchange below: a thread that sees the pointer also sees
    // the finished contents of the index.
    const TInListIndex* index = node->InListIndex.load(std::memory_order_acquire);
    if (index == nullptr) {
        // The index is filled while no other thread can see it, and is not changed any more once
        // it has been published in the node.
        auto made = std::make_unique<TInListIndex>();
        made->Language = language;
        made->Sort = sort;
        made->Arguments = node->Arguments.data();
        made->Count = node->Arguments.size();
        if (const TExpToken* list = ConstantListOf(node)) {
            const int entries = ConstantListCount(list);
            made->Wholes.reserve(static_cast<size_t>(entries));
            for (int i = 0; i < entries; ++i) {
                uint8_t type;
                int64_t value;
                // An entry of type 0 is a NULL. It is just noted in HasNull, as it has no place in
                // the order of the numbers.
                ConstantListEntry(list->Data.get(), i, type, value);
                if (type == 0)
                    made->HasNull = true;
                else
                    made->Wholes.push_back(value);
            }
            // Numbers taken from a table in its records' order often come in order already.
            if (!std::is_sorted(made->Wholes.begin(), made->Wholes.end()))
                std::sort(made->Wholes.begin(), made->Wholes.end());
            // Has to follow the sort, because the bit table takes the first and last numbers as
            // the ends of the range.
            MakeWholeBits(*made);
            made->Kind = fInt;
        } else {
            made->Order.reserve(static_cast<size_t>(count - 1));
        }
        // Numbers gathered from a list node settle the matter, and the loop is skipped. A list
        // node without a number enters the loop and fails at once, as its argument is not a
        // tkConstant; it then gets fNull and is searched entry by entry.
        bool usable = made->Wholes.empty();
        for (int i = 1; i < count && usable; ++i) {
            const TExpToken* a = node->GetArgument(i);
            // The order is made once and then kept, so parameters and computed items rule the
            // index out.
            usable = a != nullptr && a->Kind == tkConstant && !a->IsParam;
            if (!usable) break;
            if (a->IsNull) {
                made->HasNull = true;
                continue;
            }
            const Family f = FamilyOf(a);
            // The first item that is not NULL sets the family, and each later one must share it.
            // An integer beside a float therefore leaves the list to be searched one by one.
            if (made->Order.empty()) made->Kind = static_cast<uint8_t>(f);
            usable = f == made->Kind && OrderedFamily(f);
            if (usable) made->Order.push_back(i);
        }
        // Unusable lists keep an index without order: they are searched one by one.
        if (made->Wholes.empty() && (!usable || made->Order.empty())) made->Kind = fNull;
        if (made->Kind != fNull) {
            bool known = true;
            // For a list node Order is empty and this sorts nothing. For the others a comparison
            // that turns out to be unknown is remembered, and the index is then marked as having
            // no order.
            std::stable_sort(made->Order.begin(), made->Order.end(), [&](int32_t x, int32_t y) {
                bool k = true;
                const int order =
                    CompareValues(node->GetArgument(x), node->GetArgument(y), language, sort, k);
                known = known && k;
                return order < 0;
            });
            if (!known) made->Kind = fNull;
        }
        // Several threads may build the index at the same time, and the first to store its pointer
        // wins. For the others the exchange fails and puts the winner's pointer into expected;
        // they delete their own copy and use that one. The cast is needed because the node is
        // const to the evaluation, and the index is a cache inside it.
        TInListIndex* expected = nullptr;
        TInListIndex* raw = made.release();
        if (const_cast<TExpToken*>(node)->InListIndex.compare_exchange_strong(expected, raw,
                                                                              std::memory_order_acq_rel)) {
            index = raw;
        } else {
            delete raw;
            index = expected;
        }
    }
    // Made for another order of texts, or for an argument list since replaced: searched one by one.
    if (index->Kind == fNull || index->Language != language || index->Sort != sort ||
        index->Arguments != node->Arguments.data() || index->Count != node->Arguments.size())
        return nullptr;
    return index;
}

// Whether a number equals one of a list node's whole numbers, as "=" between it and the literal
// would decide.
bool WholesHold(const TInListIndex& index, const TExpToken* value) {
    // Integers are looked up exactly. Floats and BCD values are searched in the scale in which
    // CompareValues would meet them, and the number found is then tested for equality, as
    // lower_bound gives the first one not below: a search for 2.5 may stop at 3, which is not a
    // match.
    const std::vector<int64_t>& w = index.Wholes;
    switch (FamilyOf(value)) {
        case fInt:
            return index.Holds(ExpIntegerValue(value));
        case fFloat: {
            const long double v = AsReal(value);
            const auto at = std::lower_bound(w.begin(), w.end(), v, [](int64_t k, long double x) {
                return Order(static_cast<long double>(k), x) < 0;
            });
            return at != w.end() && Order(v, static_cast<long double>(*at)) == 0;
        }
        case fBcd: {
            const long double v = AsAmount(value);
            // The list numbers are multiplied by 10,000 to meet the BCD amount: 2 in the list is
            // compared as 20000. The scaling keeps their ascending order, which the search needs.
            const auto at = std::lower_bound(w.begin(), w.end(), v, [](int64_t k, long double x) {
                return Order(static_cast<long double>(k) * 10000, x) < 0;
            });
            return at != w.end() && Order(v, static_cast<long double>(*at) * 10000) == 0;
        }
        default:
            return false;
    }
}

// Whether value equals one of the index's constants, as "=" decides (NULL equals NULL).
bool InListHolds(const TExpToken* node, const TInListIndex& index, const TExpToken* value, uint16_t language,
                 uint16_t sort) {
    // NULL items are not in Order, so a NULL value is answered from the flag alone.
    if (value->IsNull) return index.HasNull;
    const auto at =
        std::lower_bound(index.Order.begin(), index.Order.end(), value, [&](int32_t i, const TExpToken* v) {
            bool known = true;
            return CompareValues(node->GetArgument(i), v, language, sort, known) < 0;
        });
    // The end means that every constant is below the value. Otherwise the search stops at the
    // first constant not below it, which still has to be tested for equality.
    if (at == index.Order.end()) return false;
    bool known = true;
    return CompareValues(value, node->GetArgument(*at), language, sort, known) == 0 && known;
}

}  // namespace

// Known tells whether the index could decide. When it is false, the returned false is no answer
// and the caller has to evaluate the list in another way. That happens for short lists, for lists
// without order and for values of a family that cannot be searched in this one.
bool InListContains(const TExpToken* Node, const TExpToken* Value, uint16_t LanguageId, uint16_t SortId,
                    bool& Known) {
    Known = false;
    const TInListIndex* index = InListIndexOf(Node, LanguageId, SortId);
    if (index == nullptr) return false;
    const Family f = FamilyOf(Value);
    if (ConstantListOf(Node) != nullptr) {
        // A list node holds whole numbers, so apart from NULL just the numeric families can be
        // looked up in it.
        Known = Value->IsNull || f == fInt || f == fFloat || f == fBcd;
        return Value->IsNull ? index->HasNull : Known && WholesHold(*index, Value);
    }
    Known = Value->IsNull || ComparableInOrder(static_cast<Family>(index->Kind), f);
    return Known && InListHolds(Node, *index, Value, LanguageId, SortId);
}

namespace {

void Concatenate(const TExpToken* l, const TExpToken* r, TExpToken* result) {
    std::string text = ExpTextValue(l) + ExpTextValue(r);
    // The result gets the size its node declares, or more if the joined text needs it, counting
    // the final zero: 'ab' and 'cde' need 6 bytes, but a declared size of 10 is kept. The rest of
    // the buffer is zeroed, which also ends the text.
    int32_t size = std::max<int32_t>(result->DataSize, static_cast<int32_t>(text.size()) + 1);
    result->SetCapacity(size);
    std::memset(result->Data.get(), 0, static_cast<size_t>(size));
    std::memcpy(result->Data.get(), text.data(), text.size());
    result->DataSize = size;
}

// Adds, subtracts, multiplies or divides two values that are not NULL; EvaluateOperator sorts out
// NULL before the call. The order of the branches matters: dates and times first, then whole
// numbers, then the zero divisor, then floats, and BCD last. The integer setter stores in the
// width of the result's data type, so that type has to be set beforehand.
void Arithmetic(uint8_t code, const TExpToken* l, const TExpToken* r, TExpToken* result) {
    Family lf = FamilyOf(l), rf = FamilyOf(r);
    auto toNull = [&] { SetExpNull(result); };
    // Dates and times.
    if (lf == fDate || lf == fTime || lf == fStamp || rf == fDate || rf == fTime || rf == fStamp) {
        // Two dates give a number of days and two times a number of milliseconds. The unsigned
        // subtraction makes an overflow wrap round instead of being undefined.
        if (code == ecSubtract && lf == rf && (lf == fDate || lf == fTime)) {
            SetExpInteger(result, static_cast<int32_t>(static_cast<uint32_t>(ExpIntegerValue(l)) -
                                                       static_cast<uint32_t>(ExpIntegerValue(r))));
            return;
        }
        if (code == ecSubtract && lf == fStamp && rf == fStamp) {
            SetExpFloat(result, ExpFloatValue(l) - ExpFloatValue(r));
            return;
        }
        // Taking a date from a timestamp compares day numbers, and taking a time from it compares
        // milliseconds of the day, so the other half of the timestamp is left out.
        if (code == ecSubtract && lf == fStamp && (rf == fDate || rf == fTime)) {
            int64_t ms = std::llround(ExpFloatValue(l));
            // Division rounded down, also before day 0: for ms = -1 the day is -1 and the time of
            // day 86399999. Plain division would give day 0 and a negative time.
            int64_t day = ms >= 0 ? ms / MSecsPerDay : -((-ms + MSecsPerDay - 1) / MSecsPerDay);
            int64_t part = rf == fDate ? day : ms - day * MSecsPerDay;
            SetExpInteger(result, static_cast<int32_t>(part - ExpIntegerValue(r)));
            return;
        }
        // One side is the moment and the other a count of days, or of milliseconds for a time; the
        // integer may stand on either side. If the count is not an integer, the result stays as it
        // came in.
        const TExpToken* moment = (lf == fInt) ? r : l;
        const TExpToken* count = (lf == fInt) ? l : r;
        if (FamilyOf(count) != fInt) return;
        int32_t n = static_cast<int32_t>(static_cast<uint32_t>(ExpIntegerValue(count)));
        // Subtraction becomes addition of the negated count, so the code below needs just one
        // form. Negating as unsigned also works for the smallest 32-bit number.
        if (code == ecSubtract) n = static_cast<int32_t>(0u - static_cast<uint32_t>(n));
        if (FamilyOf(moment) == fStamp) {
            // The count moves whole days and the time of day is put back unchanged: noon of day 10
            // plus 2 is noon of day 12.
            int64_t ms = std::llround(ExpFloatValue(moment));
            int64_t day = ms >= 0 ? ms / MSecsPerDay : -((-ms + MSecsPerDay - 1) / MSecsPerDay);
            int64_t time = ms - day * MSecsPerDay;
            SetExpFloat(result, static_cast<double>((day + n) * MSecsPerDay + time));
        } else {
            SetExpInteger(result, static_cast<int32_t>(static_cast<uint32_t>(ExpIntegerValue(moment)) +
                                                       static_cast<uint32_t>(n)));
        }
        return;
    }
    if (lf == fInt && rf == fInt && code != ecDivide) {
        // The operands choose the width: 64 bits if either is a large integer, otherwise 32. The
        // unsigned calculation wraps on overflow, so 2147483647 + 1 in 32 bits gives -2147483648.
        if (IsLargeInt(l) || IsLargeInt(r)) {
            uint64_t a = static_cast<uint64_t>(ExpIntegerValue(l)),
                     b = static_cast<uint64_t>(ExpIntegerValue(r));
            uint64_t v = code == ecAdd ? a + b : code == ecSubtract ? a - b : a * b;
            SetExpInteger(result, static_cast<int64_t>(v));
        } else {
            uint32_t a = static_cast<uint32_t>(ExpIntegerValue(l)),
                     b = static_cast<uint32_t>(ExpIntegerValue(r));
            uint32_t v = code == ecAdd ? a + b : code == ecSubtract ? a - b : a * b;
            SetExpInteger(result, static_cast<int32_t>(v));
        }
        return;
    }
    // Division by zero gives NULL instead of an error. A BCD divisor is judged by its amount in
    // units of 1/10,000.
    const bool zeroDivisor = code == ecDivide && (rf == fBcd ? ExpBcdAmount(r) == 0 : AsReal(r) == 0);
    if (zeroDivisor) {
        toNull();
        return;
    }
    // Whole numbers get here just for division, which therefore keeps its fraction: 7 / 2 is 3.5.
    if (lf != fBcd && rf != fBcd) {
        // Integer division and every float operation are 64-bit float arithmetic.
        double a = static_cast<double>(AsReal(l)), b = static_cast<double>(AsReal(r));
        double v = code == ecAdd ? a + b : code == ecSubtract ? a - b : code == ecMultiply ? a * b : a / b;
        SetExpFloat(result, v);
        return;
    }
    if (lf == fFloat || rf == fFloat) {
        // Left op right over the values themselves, whichever side the float stands on.
        long double a = AsReal(l), b = AsReal(r);
        long double v = code == ecAdd        ? a + b
                        : code == ecSubtract ? a - b
                        : code == ecMultiply ? a * b
                                             : a / b;
        SetExpFloat(result, static_cast<double>(v));
        return;
    }
    // BCD with BCD or an integer, in the currency domain. The result is built at the node's
    // scale, the larger of the operands' scales, so no decimal of either operand is cut.
    long double a = AsAmount(l), b = AsAmount(r);
    long double v;
    // Both operands are scaled by 10,000, so a product is scaled twice and a quotient not at all:
    // 1.5 * 2 is 15000 * 20000 / 10000 = 30000, and 1.5 / 2 is 15000 / 20000 * 10000 = 7500, that
    // is 0.75.
    switch (code) {
        case ecAdd:
            v = a + b;
            break;
        case ecSubtract:
            v = a - b;
            break;
        case ecMultiply:
            v = a * b / 10000;
            break;
        default:
            v = a / b * 10000;
            break;
    }
    SetExpBcd(result, RoundToUnit(v), result->Scale);
}

// Moves the two ends towards each other and stops when they meet, so a text made up of c alone
// becomes empty. With both sides asked for, "xxabx" and 'x' give "ab".
std::string TrimRun(const std::string& s, char c, bool leading, bool trailing) {
    size_t b = 0, e = s.size();
    if (leading)
        while (b < e && s[b] == c) ++b;
    if (trailing)
        while (e > b && s[e - 1] == c) --e;
    return s.substr(b, e - b);
}

// A string result of a function: empty text becomes NULL.
void SetFunctionText(TExpToken* t, const std::string& text) {
    SetExpText(t, text);
    t->IsNull = text.empty();
}

// Copies the value, its size and its NULL flag but leaves the data type of to as it is. At least
// one zero byte follows the copied data, so a text in it is ended even if the source's buffer was
// full.
void CopyValue(TExpToken* to, const TExpToken* from) {
    int32_t n = std::max(0, std::min(from->DataSize, from->Capacity));
    to->SetCapacity(std::max(n + 1, to->DataSize));
    std::memset(to->Data.get(), 0, static_cast<size_t>(to->Capacity));
    if (n > 0) std::memcpy(to->Data.get(), from->Data.get(), static_cast<size_t>(n));
    to->DataSize = from->DataSize;
    to->IsNull = from->IsNull;
}

// Tokens that hold the values of inner nodes while one record is evaluated, kept by the thread
// between records: an operand is set up, read by its operator and given back here, so the
// evaluation of a record takes no token from the shared pool (and no lock) for it.
class TScratchTokens {
public:
    // Runs when the thread ends, as the one instance is thread_local; by then the idle tokens are
    // the ones this object owns.
    ~TScratchTokens() {
        for (TExpToken* t : Idle) delete t;
    }
    // A token as Clear() followed by Assign(node) leaves it, without the argument list (the
    // evaluation starts by dropping it).
    TExpToken* Take(const TExpToken& node) {
        TExpToken* t = nullptr;
        if (Idle.empty()) {
            t = new TExpToken();
        } else {
            t = Idle.back();
            Idle.pop_back();
        }
        t->ClearAndAssign(node, false);
        return t;
    }
    void Return(TExpToken* t) {
        // Takes over the token. At most Keep tokens stay idle, so one deeply nested expression
        // does not leave its thread holding a large store for good.
        if (Idle.size() >= Keep) {
            delete t;
            return;
        }
        Idle.push_back(t);
    }

private:
    static constexpr size_t Keep = 64;
    std::vector<TExpToken*> Idle;
};

// Each thread has its own store, which is why Take and Return need no lock. A token has to go back
// on the thread that took it.
TScratchTokens& ThreadScratch() {
    thread_local TScratchTokens scratch;
    return scratch;
}

// A constant node whose evaluated copy would hold exactly its own value: its buffer already
// has the size a copy would get (a whole number of buffer steps, no less than its data) and
// it needs no normalising as a boolean.
bool StandsForItself(const TExpToken* node) {
    // Besides TOperand, TFieldComparison::Make uses this test to accept a constant whose value it
    // can read once and keep.
    return node->Kind == tkConstant && node->Left == nullptr && node->Right == nullptr &&
           node->Arguments.empty() && node->DataType != fldBoolean && node->Data != nullptr &&
           node->Capacity >= ExpTokenBufferStep && node->Capacity % ExpTokenBufferStep == 0 &&
           node->DataSize <= node->Capacity;
}

// One evaluation of a tree against one record. The object is made with a brace list of Record,
// Source, Language and Sort in that order; the last two have the same type, so swapping them would
// still compile.
class TEvaluator {
public:
    const uint8_t* Record;
    // May be null. Columns that do not carry a constant then raise an error, and functions that
    // ask the source answer 0.
    TExpValueSource* Source;
    uint16_t Language, Sort;

    TExpToken* Eval(const TExpToken* node);
    // The tree's value as a yes or no: NULL is no, otherwise the first two bytes decide. A
    // sub-select test at the top is tried first without making a token for its result, and other
    // nodes go through a scratch token.
    bool Holds(const TExpToken* node) {
        bool answer = false;
        if (AnswersInSelect(node, answer)) return answer;
        TOperand value(*this, node);
        return !value->IsNull && value->Capacity >= 2 && (value->Data[0] | value->Data[1] << 8) != 0;
    }

private:
    // The value of an operator's operand: a constant stands for itself; any other node is
    // evaluated into a scratch token that goes back when the operand ends.
    class TOperand {
    public:
        TOperand(TEvaluator& evaluator, const TExpToken* node) {
            if (StandsForItself(node)) {
                Value = node;
                return;
            }
            // The token is taken before the evaluation, which may throw. The destructor does not
            // run for an object whose constructor throws, so the handler has to give the token
            // back itself.
            Owned = ThreadScratch().Take(*node);
            try {
                evaluator.EvalInto(node, Owned);
            } catch (...) {
                ThreadScratch().Return(Owned);
                throw;
            }
            Value = Owned;
        }
        ~TOperand() {
            if (Owned != nullptr) ThreadScratch().Return(Owned);
        }
        // A copy would give the same scratch token back twice, and two operands would later share
        // it.
        TOperand(const TOperand&) = delete;
        TOperand& operator=(const TOperand&) = delete;
        const TExpToken* get() const { return Value; }
        const TExpToken* operator->() const { return Value; }

    private:
        TExpToken* Owned = nullptr;
        const TExpToken* Value = nullptr;
    };

    // Evaluates node into result, a token already given node's fields (Assign, or ClearAndAssign
    // for a scratch token).
    void EvalInto(const TExpToken* node, TExpToken* result);
    // The value of argument i as a new token that the caller owns. An argument that is not there
    // counts as a NULL constant, so most functions need no test of their own for it.
    TExpToken* Arg(const TExpToken* node, int i) {
        const TExpToken* a = node->GetArgument(i);
        if (a != nullptr) return Eval(a);
        TExpToken* missing = NewExpToken();
        missing->Kind = tkConstant;
        missing->IsNull = true;
        return missing;
    }
    void Function(const TExpToken* node, TExpToken* result);
    void Predicate(const TExpToken* node, TExpToken* result);
    // An IN or NOT IN sub-select that the sub-select answers from the values it holds: answer
    // set, without a token for the predicate's value. False when it is evaluated as any node.
    bool AnswersInSelect(const TExpToken* node, bool& answer) {
        if (node->Kind != tkPredicate || (node->Code != ecInSelect && node->Code != ecNotInSelect))
            return false;
        // Argument 0 is the tested value and argument 1 the sub-select's node, which carries the
        // query. With either missing there is nothing to ask, and the predicate takes the general
        // path.
        const TExpToken* tested = node->GetArgument(0);
        const TExpToken* operand = node->GetArgument(1);
        TDataQuery* query = operand != nullptr ? operand->Query : nullptr;
        if (tested == nullptr || query == nullptr) return false;
        TOperand v(*this, tested);
        bool found = false;
        if (!query->AnswerInSelect(v.get(), *operand, found)) return false;
        answer = node->Code == ecInSelect ? found : !found;
        return true;
    }
    void Extract(uint8_t code, const TExpToken* v, TExpToken* result);
};

TExpToken* TEvaluator::Eval(const TExpToken* node) {
    // The holder frees the token if the evaluation throws; release then hands it to the caller.
    TExpTreeHolder holder(NewExpToken());
    holder->Assign(*node, false);
    EvalInto(node, holder.get());
    return holder.release();
}

// Expects result to hold a copy of the node's fields. Kinds without a case of their own, constants
// among them, keep that copied value, and so does an operator whose operand is missing. Whatever
// the kind, the token ends up as a plain value without operands.
void TEvaluator::EvalInto(const TExpToken* node, TExpToken* result) {
    // The links copied from the node point at operands that belong to the tree, so the value must
    // not keep them.
    result->Left = result->Right = nullptr;
    result->Arguments.clear();
    if (result->DataSize > 0) result->SetCapacity(result->DataSize);

    switch (node->Kind) {
        case tkUnary: {
            if (node->Left == nullptr) break;
            TOperand v(*this, node->Left);
            EvaluateUnaryOperator(node->Code, v.get(), result);
            break;
        }
        case tkBinary: {
            if (node->Left == nullptr || node->Right == nullptr) break;
            if (node->Code == ecAnd || node->Code == ecOr) {
                // The right side is evaluated first, and the left one not at all when the right
                // one decides: false for AND, true for OR. Errors and sub-selects on the left are
                // then not reached either.
                TOperand r(*this, node->Right);
                bool rightDecides =
                    node->Code == ecAnd ? BooleanValue(r.get()) == 0 : BooleanValue(r.get()) != 0;
                if (rightDecides) {
                    SetBoolean(result, BooleanValue(r.get()) != 0);
                    // Here the NULL flag of the right side is taken over, while EvaluateOperator
                    // clears the flag for AND and OR.
                    result->IsNull = r->IsNull;
                } else {
                    TOperand l(*this, node->Left);
                    EvaluateOperator(node->Code, l.get(), r.get(), result, Language, Sort);
                }
                break;
            }
            TOperand l(*this, node->Left);
            TOperand r(*this, node->Right);
            // The type of the result is settled from the operands' actual types, and this has to
            // come before the operator, since the setters store according to it.
            SetBinaryResultType(result, l.get(), r.get());
            EvaluateOperator(node->Code, l.get(), r.get(), result, Language, Sort);
            break;
        }
        case tkStringCompare: {
            if (node->Left == nullptr || node->Right == nullptr) break;
            TOperand l(*this, node->Left);
            TOperand r(*this, node->Right);
            // The compare length and the case option apply to strings and memos. Any other left
            // side is compared as by the ordinary operator.
            if (FamilyOf(l.get()) == fString)
                EvaluateOptionCompare(node->Code, node->CompareLength, node->CaseInsensitive, l.get(),
                                      r.get(), result, Language, Sort);
            else
                EvaluateOperator(node->Code, l.get(), r.get(), result, Language, Sort);
            break;
        }
        case tkColumn:
            // A source that supplies columns overwrites the copied fields with the record's value.
            // Without one, a column marked FromConstant keeps the value it carries, and any other
            // column is an error.
            if (Source != nullptr && Source->SuppliesColumns()) {
                Source->GetColumnValue(Record, result);
            } else if (!node->FromConstant) {
                RaiseEngineError(
                    DBE_SQLPARSE, {}, {}, {}, {}, {}, {},
                    "Internal error: Column '" + node->ColumnName + "'" + " specified illegally");
            }
            break;
        case tkFunction:
            Function(node, result);
            break;
        case tkPredicate:
            Predicate(node, result);
            break;
        default:
            break;
    }
    // Done for every kind of node, so a boolean that came from a record or a constant is also 0 or
    // 1 from here on.
    NormalizeIfBoolean(result);
    // An evaluated sub-select stays a column, because Predicate puts it into a comparison that
    // filters the sub-select's records. Every other result is a constant.
    result->Kind = node->Kind == tkSubSelect ? tkColumn : tkConstant;
    result->Left = result->Right = nullptr;
    result->Arguments.clear();
}

void TEvaluator::Extract(uint8_t code, const TExpToken* v, TExpToken* result) {
    // Day number (1 January of year 1 is day 1) and milliseconds of the day; a time lies on day
    // 30 December 1899 for the week fields and has no date fields.
    int64_t day = DateDelta, ms = 0;
    bool hasDate = false, hasTime = false;
    switch (FamilyOf(v)) {
        case fDate:
            day = ExpIntegerValue(v);
            hasDate = true;
            break;
        case fTime:
            ms = ExpIntegerValue(v);
            hasTime = true;
            break;
        case fStamp: {
            // The timestamp is rounded to whole milliseconds first and then split with division
            // rounded down, so the time of day is never negative.
            int64_t all = std::llround(ExpFloatValue(v));
            day = all >= 0 ? all / MSecsPerDay : -((-all + MSecsPerDay - 1) / MSecsPerDay);
            ms = all - day * MSecsPerDay;
            hasDate = hasTime = true;
            break;
        }
        default:
            break;
    }
    int year = 0, month = 0, dayOfMonth = 0;
    // A day number that cannot be decoded, or a value without a date, gives 0 for year, month and
    // day.
    if (hasDate && !DecodeDayNumber(static_cast<int32_t>(day), year, month, dayOfMonth))
        year = month = dayOfMonth = 0;
    // Moves the count so that day 0 is 30 December 1899, the base the calendar helpers below work
    // from.
    const double libraryDate = static_cast<double>(day - DateDelta);
    int64_t answer = 0;
    switch (code) {
        case ecExtractYear:
            answer = year;
            break;
        case ecExtractMonth:
            answer = month;
            break;
        case ecExtractDay:
            answer = dayOfMonth;
            break;
        case ecExtractWeek:
            answer = IsoWeekNumber(libraryDate);
            break;
        case ecExtractDayOfWeek:
            answer = IsoDayOfWeek(libraryDate);
            break;
        case ecExtractDayOfYear:
            answer = DayOfYear(libraryDate);
            break;
        case ecExtractHour:
            // For 12:34:56 ms is 45296000: 45296000 / 3600000 = 12 hours, / 60000 = 754 and 754 %
            // 60 = 34 minutes, / 1000 = 45296 and 45296 % 60 = 56 seconds. A plain date answers 0
            // for all three.
            answer = hasTime ? ms / 3600000 : 0;
            break;
        case ecExtractMinute:
            answer = hasTime ? ms / 60000 % 60 : 0;
            break;
        case ecExtractSecond:
            answer = hasTime ? ms / 1000 % 60 : 0;
            break;
        default:
            break;
    }
    SetExpInteger(result, answer);
}

// Each case evaluates its arguments through Arg, holds them until the break and writes into
// result, which already has the node's data type. The number setters do not touch the NULL flag,
// so the cases that use them set it as well. A code without a case leaves result as it came in.
void TEvaluator::Function(const TExpToken* node, TExpToken* result) {
    const uint8_t code = node->Code;
    switch (code) {
        case ecSum:
        case ecRunSum:
        case ecCount:
        case ecMin:
        case ecMax:
        // For a single record an aggregate yields the value of its argument; nothing is summed,
        // counted or compared here.
        case ecAvg: {
            TExpTreeHolder v(Arg(node, 0));
            CopyValue(result, v.get());
            break;
        }
        case ecUpper:
        case ecLower: {
            TExpTreeHolder v(Arg(node, 0));
            CopyValue(result, v.get());
            // The text is changed in a copy and written back over the same bytes, so the case
            // change has to keep its length in bytes.
            std::string text = ExpTextValue(result);
            if (code == ecUpper)
                UpperCaseLocale(Language, Sort, text);
            else
                LowerCaseLocale(Language, Sort, text);
            std::memcpy(result->Data.get(), text.data(), text.size());
            break;
        }
        case ecSubstring: {
            TExpTreeHolder t(Arg(node, 0));
            TExpTreeHolder from(Arg(node, 1));
            const std::string text = ExpTextValue(t.get());
            const int64_t length = static_cast<int64_t>(text.size());
            // A start before 1 counts as 1, and without a third argument the rest of the text is
            // taken. For 'abcdef' from 3 for 2, f - 1 = 2 and min(2, 4) = 2 give 'cd'; from 5 for
            // 9 the length is cut to 2 and gives 'ef'. Positions count bytes.
            int64_t f = std::max<int64_t>(1, ExpIntegerValue(from.get()));
            int64_t n = length - f + 1;
            if (node->GetArgument(2) != nullptr) {
                TExpTreeHolder count(Arg(node, 2));
                n = ExpIntegerValue(count.get());
            }
            n = std::max<int64_t>(0, n);
            std::string part;
            // A start beyond the end leaves the part empty, which SetFunctionText turns into NULL.
            if (f <= length)
                part =
                    text.substr(static_cast<size_t>(f - 1), static_cast<size_t>(std::min(n, length - f + 1)));
            SetFunctionText(result, part);
            break;
        }
        case ecReplace: {
            // The arguments stand in the order searched text, replacement, whole text. With an
            // empty search, or a replacement equal to it, there is nothing to replace and the
            // whole text is returned.
            TExpTreeHolder t(Arg(node, 2));
            TExpTreeHolder r(Arg(node, 1));
            TExpTreeHolder s(Arg(node, 0));
            const std::string text = ExpTextValue(t.get()), with = ExpTextValue(r.get()),
                              what = ExpTextValue(s.get());
            SetFunctionText(result, what.empty() || what == with ? text : ReplaceAllText(what, with, text));
            break;
        }
        case ecPos:
        case ecOccurs: {
            // Both the text and the search argument are evaluated: the search may hold columns.
            TExpTreeHolder t(Arg(node, 1));
            TExpTreeHolder s(Arg(node, 0));
            // Just a NULL text makes the result NULL; the search argument is used by its text,
            // whatever its flag says.
            if (t->IsNull) {
                SetExpNull(result);
                break;
            }
            const std::string text = ExpTextValue(t.get()), what = ExpTextValue(s.get());
            SetExpInteger(result, static_cast<int64_t>(code == ecPos ? TextPos(what, text)
                                                                     : TextOccurrences(what, text)));
            result->IsNull = false;
            break;
        }
        case ecTrimLeading:
        case ecTrimTrailing:
        case ecTrimBoth: {
            TExpTreeHolder c(Arg(node, 0));
            TExpTreeHolder t(Arg(node, 1));
            // Just the first byte of the trim argument is used, and an empty argument trims
            // nothing.
            const std::string ch = ExpTextValue(c.get());
            const std::string text = ExpTextValue(t.get());
            std::string trimmed =
                ch.empty() ? text : TrimRun(text, ch[0], code != ecTrimTrailing, code != ecTrimLeading);
            SetFunctionText(result, trimmed);
            break;
        }
        case ecLength: {
            TExpTreeHolder v(Arg(node, 0));
            if (v->IsNull) {
                SetExpNull(result);
                break;
            }
            // Counts bytes up to the ending zero, not the declared size of the field.
            SetExpInteger(result, static_cast<int64_t>(ExpTextValue(v.get()).size()));
            result->IsNull = false;
            break;
        }
        case ecCast: {
            TExpTreeHolder v(Arg(node, 0));
            AssignConverted(result, v.get());
            break;
        }
        case ecExtractYear:
        case ecExtractMonth:
        case ecExtractWeek:
        case ecExtractDay:
        case ecExtractDayOfWeek:
        case ecExtractDayOfYear:
        case ecExtractHour:
        case ecExtractMinute:
        case ecExtractSecond: {
            TExpTreeHolder v(Arg(node, 0));
            if (v->IsNull) {
                SetExpNull(result);
                break;
            }
            Extract(code, v.get(), result);
            result->IsNull = false;
            break;
        }
        case ecIf: {
            TExpTreeHolder c(Arg(node, 0));
            // A NULL condition chooses the else value. Just the chosen argument is evaluated, then
            // converted to the type of the whole expression.
            bool chooseThen = !c->IsNull && BooleanValue(c.get()) != 0;
            TExpTreeHolder v(Arg(node, chooseThen ? 1 : 2));
            AssignConverted(result, v.get());
            break;
        }
        case ecIfNull: {
            TExpTreeHolder x(Arg(node, 0));
            // Takes argument 1 if the tested value is NULL and argument 2 if it is not; the other
            // one is not evaluated.
            TExpTreeHolder v(Arg(node, x->IsNull ? 1 : 2));
            AssignConverted(result, v.get());
            break;
        }
        case ecCoalesce: {
            bool found = false;
            // Stops at the first argument that is not NULL, so later ones are not evaluated. If
            // all are NULL, the result is too.
            for (int i = 0; i < node->ArgumentCount() && !found; ++i) {
                TExpTreeHolder v(Arg(node, i));
                if (!v->IsNull) {
                    AssignConverted(result, v.get());
                    found = true;
                }
            }
            if (!found) SetExpNull(result);
            break;
        }
        case ecAbs: {
            TExpTreeHolder v(Arg(node, 0));
            if (v->IsNull) {
                SetExpNull(result);
                break;
            }
            result->IsNull = false;
            switch (v->DataType) {
                case fldSmallInt:
                case fldInteger:
                case fldLargeInt: {
                    int64_t x = ExpIntegerValue(v.get());
                    // Negated as unsigned: the smallest 64-bit number has no positive counterpart
                    // and comes out unchanged, without undefined overflow.
                    SetExpInteger(result, x < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(x)) : x);
                    break;
                }
                case fldFloat:
                    SetExpFloat(result, std::fabs(ExpFloatValue(v.get())));
                    break;
                case fldBCD: {
                    int64_t a = ExpBcdAmount(v.get());
                    SetExpBcd(result, a < 0 ? -a : a, v->Scale);
                    break;
                }
                default:
                    CopyValue(result, v.get());
                    break;
            }
            break;
        }
        case ecRound: {
            TExpTreeHolder v(Arg(node, 0));
            int places = 0;
            if (node->GetArgument(1) != nullptr) {
                TExpTreeHolder p(Arg(node, 1));
                // Without a second argument the value is rounded to 0 places; a given number is
                // held between 0 and 32 before it is narrowed to int.
                places = static_cast<int>(std::clamp<int64_t>(ExpIntegerValue(p.get()), 0, 32));
            }
            if (v->IsNull) {
                SetExpNull(result);
                break;
            }
            result->IsNull = false;
            if (v->DataType == fldBCD)
                SetExpBcd(result, RoundCurrency(places, ExpBcdAmount(v.get())), node->Scale);
            else
                SetExpFloat(result, RoundFloat(places, ExpFloatValue(v.get())));
            break;
        }
        case ecTextSearch:
        case ecTextOccurs: {
            TExpTreeHolder s(Arg(node, 0));
            TExpTreeHolder c(Arg(node, 1));
            int32_t answer = 0;
            // The second argument is evaluated for its table as well as its text, and the source
            // does the search. Without a source, or when it reports failure, the answer is 0,
            // which the search form shows as false.
            if (Source == nullptr || !Source->TextSearch(c->Table, ExpTextValue(s.get()),
                                                         ExpTextValue(c.get()), code == ecTextOccurs, answer))
                answer = 0;
            if (code == ecTextSearch)
                SetBoolean(result, answer != 0);
            else
                SetExpInteger(result, answer);
            result->IsNull = false;
            break;
        }
        case ecLastAutoInc:
        case ecIdentCurrent:
            SetExpInteger(result, Source != nullptr ? Source->LastAutoIncValue(node->Table) : 0);
            result->IsNull = false;
            break;
        default:
            break;
    }
}

// Evaluates LIKE, IN, BETWEEN and the sub-select tests. The answer is always true or false and not
// NULL, and the NOT forms simply turn it round.
void TEvaluator::Predicate(const TExpToken* node, TExpToken* result) {
    const uint8_t code = node->Code;
    bool answer = false;
    // The type is set first because IN and BETWEEN also use result as the place for their single
    // comparisons; the final answer is written over it at the end.
    result->DataType = fldBoolean;
    result->DataSize = 2;
    switch (code) {
        case ecLike:
        case ecNotLike: {
            TExpTreeHolder t(Arg(node, 0));
            TExpTreeHolder p(Arg(node, 1));
            // A NULL text or pattern matches nothing, so LIKE is false and NOT LIKE is true.
            bool like = !t->IsNull && !p->IsNull &&
                        MatchLike(Language, Sort, ExpTextValue(t.get()), ExpTextValue(p.get()));
            answer = code == ecLike ? like : !like;
            break;
        }
        case ecIn:
        case ecNotIn: {
            TExpTreeHolder v(Arg(node, 0));
            bool found = false;
            const TInListIndex* index = InListIndexOf(node, Language, Sort);
            // A list node is answered wholly in this block: from the index for NULL and numbers,
            // otherwise entry by entry. The second way also serves a list without any number,
            // which has no usable index.
            if (const TExpToken* list = ConstantListOf(node)) {
                const Family f = FamilyOf(v.get());
                if (index != nullptr && v->IsNull) {
                    found = index->HasNull;
                } else if (index != nullptr && (f == fInt || f == fFloat || f == fBcd)) {
                    found = WholesHold(*index, v.get());
                } else {
                    // A value of another kind meets each literal as "=" would.
                    TExpTreeHolder literal(NewExpToken());
                    const int entries = ConstantListCount(list);
                    for (int i = 0; i < entries && !found; ++i) {
                        uint8_t type;
                        int64_t value;
                        ConstantListEntry(list->Data.get(), i, type, value);
                        SetConstantListLiteral(literal.get(), type, value);
                        // One token takes each literal in turn, and result holds the latest
                        // comparison, so found has to be read before the next round.
                        EvaluateOperator(ecEqual, v.get(), literal.get(), result, Language, Sort);
                        found = BooleanValue(result) != 0;
                    }
                }
                answer = code == ecIn ? found : !found;
                break;
            }
            // The index is used just when the value's family shares the order of its constants. In
            // other cases each item is evaluated and compared by "=" until one matches.
            if (index != nullptr &&
                (v->IsNull || ComparableInOrder(static_cast<Family>(index->Kind), FamilyOf(v.get())))) {
                answer = InListHolds(node, *index, v.get(), Language, Sort);
                answer = code == ecIn ? answer : !answer;
                break;
            }
            for (int i = 1; i < node->ArgumentCount() && !found; ++i) {
                TExpTreeHolder w(Arg(node, i));
                EvaluateOperator(ecEqual, v.get(), w.get(), result, Language, Sort);
                found = BooleanValue(result) != 0;
            }
            answer = code == ecIn ? found : !found;
            break;
        }
        case ecBetween:
        case ecNotBetween: {
            TExpTreeHolder v(Arg(node, 0));
            TExpTreeHolder low(Arg(node, 1));
            EvaluateOperator(ecGreaterOrEqual, v.get(), low.get(), result, Language, Sort);
            bool inside = BooleanValue(result) != 0;
            // The upper bound is evaluated just when the lower one holds: 5 BETWEEN 7 AND 9 is
            // settled after the first comparison.
            if (inside) {
                TExpTreeHolder high(Arg(node, 2));
                EvaluateOperator(ecLessOrEqual, v.get(), high.get(), result, Language, Sort);
                inside = BooleanValue(result) != 0;
            }
            answer = code == ecBetween ? inside : !inside;
            break;
        }
        case ecInSelect:
        case ecNotInSelect: {
            // The quick way comes first. If the query cannot answer from the values it holds, the
            // tested value is evaluated again below and the sub-select is filtered by it.
            if (AnswersInSelect(node, answer)) break;
            TExpTreeHolder v(Arg(node, 0));
            const TExpToken* operand = node->GetArgument(1);
            TDataQuery* query = operand != nullptr ? operand->Query : nullptr;
            bool found = false;
            if (query != nullptr && !query->AnswerInSelect(v.get(), *operand, found)) {
                TExpTreeHolder comparison(NewExpToken());
                comparison->Kind = tkBinary;
                comparison->Code = ecEqual;
                comparison->Text = "=";
                comparison->DataType = fldBoolean;
                comparison->DataSize = 2;
                // The comparison reads "value = sub-select column" and takes over both operands.
                // The query is filtered with it, and one remaining record means that the value was
                // found. Without a query, IN is false and NOT IN true.
                comparison->Left = v.release();
                comparison->Right = Arg(node, 1);
                query->ApplySubSelectFilter(comparison.get());
                found = Source != nullptr && Source->SubSelectRecordCount(query) > 0;
            }
            answer = code == ecInSelect ? found : !found;
            break;
        }
        default:
            break;
    }
    SetBoolean(result, answer);
    result->IsNull = false;
}

}  // namespace

// ---- Value access ----

int64_t ExpIntegerValue(const TExpToken* t) {
    // Reads the number from the buffer by the token's data type and does not look at the NULL
    // flag. A missing token, a buffer under 8 bytes or a type that is no number gives 0.
    if (t == nullptr || t->Capacity < 8) return 0;
    const uint8_t* d = t->Data.get();
    switch (t->DataType) {
        case fldSmallInt:
            // The cast to the signed type of the same width brings the sign back: the bytes FF FF
            // are -1 as a small integer but 65535 as a word.
            return static_cast<int16_t>(GetLE(d, 2));
        case fldWord:
        case fldBoolean:
            return static_cast<uint16_t>(GetLE(d, 2));
        case fldInteger:
        case fldDate:
        case fldTime:
            return static_cast<int32_t>(GetLE(d, 4));
        case fldLargeInt:
            return static_cast<int64_t>(GetLE(d, 8));
        case fldFloat:
        case fldTimestamp:
            // The fraction is cut off, -2.7 becoming -2, and the clamp keeps a huge number within
            // int64_t, where the cast would otherwise be undefined.
            return static_cast<int64_t>(std::clamp(std::trunc(ExpFloatValue(t)), -9.2e18, 9.2e18));
        case fldBCD:
            return ExpBcdAmount(t) / 10000;
        default:
            return 0;
    }
}

double ExpFloatValue(const TExpToken* t) {
    if (t == nullptr || t->Capacity < 8) return 0;
    // The two readers call each other but cannot loop: this one passes on every type except float
    // and timestamp, and ExpIntegerValue comes back just for those two. A BCD value arrives
    // without its decimals; AsReal keeps them.
    if (t->DataType != fldFloat && t->DataType != fldTimestamp)
        return static_cast<double>(ExpIntegerValue(t));
    uint64_t bits = GetLE(t->Data.get(), 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// The value as a count of 1/10,000, so 1.25 gives 12500. The buffer holds the precision, then the
// byte of sign and places, then the digits. Any type other than BCD gives 0.
int64_t ExpBcdAmount(const TExpToken* t) {
    if (t == nullptr || t->Capacity < BcdRecordSize || t->DataType != fldBCD) return 0;
    TBcd bcd;
    bcd.Precision = t->Data[0];
    bcd.SignSpecialPlaces = t->Data[1];
    std::memcpy(bcd.Fraction, t->Data.get() + 2, sizeof bcd.Fraction);
    try {
        return BcdToCurrency(bcd);
    } catch (const std::exception&) {
        return 0;  // beyond the currency range
    }
}

std::string ExpTextValue(const TExpToken* t) {
    if (t == nullptr || t->Capacity <= 0) return {};
    const char* p = reinterpret_cast<const char*>(t->Data.get());
    size_t limit = static_cast<size_t>(t->Capacity);
    // Such a blob may contain zero bytes, so its length comes from DataSize. All other texts end
    // at the first zero or, without one, at the end of the buffer.
    if (t->DataType == fldBlob && t->SubType != fldstMemo)
        return std::string(p, std::min(limit, static_cast<size_t>(std::max(0, t->DataSize))));
    return std::string(p, strnlen(p, limit));
}

void SetExpInteger(TExpToken* t, int64_t v) {
    t->SetCapacity(8);
    // All 8 bytes are cleared before the number is written in its own width, as ExpIntegerValue
    // wants a buffer of that size. Bytes beyond the width are dropped: 70000 stored as a small
    // integer leaves 70000 - 65536 = 4464. The NULL flag stays as it is.
    std::memset(t->Data.get(), 0, 8);
    switch (t->DataType) {
        case fldSmallInt:
        case fldWord:
        case fldBoolean:
            PutLE(t->Data.get(), static_cast<uint64_t>(v), 2);
            break;
        case fldLargeInt:
            PutLE(t->Data.get(), static_cast<uint64_t>(v), 8);
            break;
        default:
            PutLE(t->Data.get(), static_cast<uint64_t>(v), 4);
            break;
    }
}

// Writes the 8 bytes of the double whatever the data type says, so the type has to be float or
// timestamp for the value to be read back.
void SetExpFloat(TExpToken* t, double v) {
    t->SetCapacity(8);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    PutLE(t->Data.get(), bits, 8);
}

void SetExpBcd(TExpToken* t, int64_t amount, uint8_t scale) {
    t->SetCapacity(BcdRecordSize);
    TBcd bcd;
    // An amount that cannot be put into BCD at this scale is stored as an empty TBcd.
    if (!CurrencyToBcd(std::min<int>(scale, 32), bcd, amount)) bcd = TBcd{};
    t->Data[0] = bcd.Precision;
    t->Data[1] = bcd.SignSpecialPlaces;
    std::memcpy(t->Data.get() + 2, bcd.Fraction, sizeof bcd.Fraction);
}

// DataSize counts the ending zero, so 'abc' gives 4. As with the number setters, the NULL flag is
// the caller's business.
void SetExpText(TExpToken* t, const std::string& text) {
    int32_t size = static_cast<int32_t>(text.size()) + 1;
    t->SetCapacity(size);
    std::memcpy(t->Data.get(), text.data(), text.size());
    t->Data[text.size()] = 0;
    t->DataSize = size;
}

void SetExpNull(TExpToken* t) {
    // The bytes are cleared along with setting the flag, because several readers look just at the
    // bytes: a NULL then reads as 0, false or an empty text. The amount cleared stays within the
    // buffer.
    if (t->Capacity > 0)
        std::memset(t->Data.get(), 0, static_cast<size_t>(std::min(t->Capacity, std::max(t->DataSize, 8))));
    t->IsNull = true;
}

// ---- Operators ----

void EvaluateUnaryOperator(uint8_t Code, const TExpToken* Operand, TExpToken* Result) {
    switch (Code) {
        case ecIsNull:
        case ecIsNotNull:
            SetBoolean(Result, Code == ecIsNull ? Operand->IsNull : !Operand->IsNull);
            Result->IsNull = false;
            break;
        case ecNot:
            // Works on the bytes alone and gives a definite answer: a NULL with cleared bytes
            // reads as false, so NOT makes it true.
            SetBoolean(Result, BooleanValue(Operand) == 0);
            Result->IsNull = false;
            break;
        case ecNegate:
        case ecPlusSign: {
            if (Operand->IsNull) {
                SetExpNull(Result);
                break;
            }
            Result->IsNull = false;
            const bool negate = Code == ecNegate;
            switch (Operand->DataType) {
                case fldFloat:
                case fldTimestamp:
                    SetExpFloat(Result, negate ? -ExpFloatValue(Operand) : ExpFloatValue(Operand));
                    break;
                case fldBCD:
                    SetExpBcd(Result, negate ? -ExpBcdAmount(Operand) : ExpBcdAmount(Operand),
                              Operand->Scale);
                    break;
                case fldLargeInt:
                case fldSmallInt:
                case fldInteger:
                case fldDate:
                case fldTime:
                case fldWord: {
                    // Negated as unsigned, so the smallest number wraps round to itself instead of
                    // overflowing. SetExpInteger then stores it in the width of the result's type.
                    uint64_t v = static_cast<uint64_t>(ExpIntegerValue(Operand));
                    SetExpInteger(Result, static_cast<int64_t>(negate ? 0 - v : v));
                    break;
                }
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
    NormalizeIfBoolean(Result);
}

// Applies one binary operator to two evaluated operands. Comparisons, AND and OR give a result
// that is not NULL, while arithmetic passes a NULL operand on. Result must already have its data
// type.
void EvaluateOperator(uint8_t Code, const TExpToken* Left, const TExpToken* Right, TExpToken* Result,
                      uint16_t LanguageId, uint16_t SortId) {
    if (IsComparison(Code)) {
        // An untyped NULL on the right counts as text here, so that the ordering operators compare
        // it as one.
        const bool strings = IsText(Left) && (IsText(Right) || FamilyOf(Right) == fNull);
        Result->IsNull = false;
        // For "=" and "<>", and for all operators on other types, a NULL on one side makes just
        // "<>" true. Texts under the ordering operators skip this, so a NULL text with cleared
        // bytes takes the place of the empty one.
        if (Code == ecEqual || Code == ecNotEqual || !strings) {
            if (Left->IsNull != Right->IsNull) {
                SetBoolean(Result, Code == ecNotEqual);
                return;
            }
            if (Left->IsNull && (Code == ecEqual || Code == ecNotEqual)) {
                SetBoolean(Result, Code == ecEqual);
                return;
            }
        }
        bool known;
        int order = CompareValues(Left, Right, LanguageId, SortId, known);
        // When the families have no common order, the boolean already in Result stays, merely
        // brought to 0 or 1.
        if (known) SetBoolean(Result, Decide(Code, order));
        NormalizeIfBoolean(Result);
        return;
    }
    switch (Code) {
        case ecAnd:
            SetBoolean(Result, BooleanValue(Left) != 0 && BooleanValue(Right) != 0);
            Result->IsNull = false;
            return;
        case ecOr:
            SetBoolean(Result, BooleanValue(Left) != 0 || BooleanValue(Right) != 0);
            Result->IsNull = false;
            return;
        case ecAdd:
            // Plus joins texts if at least one side is a text and the other is a text or an
            // untyped NULL. The result is not NULL: 'a' plus a NULL with cleared bytes is 'a'.
            // Anything else goes on to the arithmetic.
            if ((IsText(Left) || FamilyOf(Left) == fNull) && (IsText(Right) || FamilyOf(Right) == fNull) &&
                (IsText(Left) || IsText(Right))) {
                Concatenate(Left, Right, Result);
                Result->IsNull = false;
                return;
            }
            [[fallthrough]];
        case ecSubtract:
        case ecMultiply:
        case ecDivide:
            // Tested before Arithmetic, which reads the bytes and would take a NULL for 0.
            if (Left->IsNull || Right->IsNull) {
                SetExpNull(Result);
                return;
            }
            Result->IsNull = false;
            Arithmetic(Code, Left, Right, Result);
            return;
        default:
            NormalizeIfBoolean(Result);
            return;
    }
}

// Compares two texts for "=" or "<>" with the options of a string compare: a number of leading
// bytes, where 0 or less means the whole text, and whether case counts. Two NULLs are equal, and a
// NULL differs from any text. Other operators or operands leave the boolean in Result, merely
// normalised.
void EvaluateOptionCompare(uint8_t Code, int32_t CompareLength, bool CaseInsensitive, const TExpToken* Left,
                           const TExpToken* Right, TExpToken* Result, uint16_t LanguageId, uint16_t SortId) {
    Result->IsNull = false;
    if (Code != ecEqual && Code != ecNotEqual) {
        NormalizeIfBoolean(Result);
        return;
    }
    if (Left->IsNull != Right->IsNull) {
        SetBoolean(Result, Code == ecNotEqual);
        return;
    }
    if (Left->IsNull) {
        SetBoolean(Result, Code == ecEqual);
        return;
    }
    if (!IsText(Left) || !IsText(Right)) {
        NormalizeIfBoolean(Result);
        return;
    }
    size_t length = CompareLength > 0 ? static_cast<size_t>(CompareLength) : 0;
    // Whole texts can be compared in their own buffers. A prefix cannot, since its comparison may
    // read past the end of a shorter text.
    if (length == 0) {
        const char* x = TextInPlace(Left);
        const char* y = TextInPlace(Right);
        if (x != nullptr && y != nullptr) {
            bool equal = CompareLocaleText(LanguageId, SortId, x, y, 0, CaseInsensitive) == 0;
            SetBoolean(Result, Code == ecEqual ? equal : !equal);
            return;
        }
    }
    std::string a = ExpTextValue(Left), b = ExpTextValue(Right);
    // A prefix comparison reads exactly that many bytes of both texts: pad them with zeros.
    if (length > 0) {
        // With a length of 5, 'ab' grows to 'ab' and three zeros. A longer text keeps its size,
        // and the length passed on limits what is compared.
        a.resize(std::max(a.size(), length), '\0');
        b.resize(std::max(b.size(), length), '\0');
    }
    bool equal = CompareLocaleText(LanguageId, SortId, a.c_str(), b.c_str(), length, CaseInsensitive) == 0;
    SetBoolean(Result, Code == ecEqual ? equal : !equal);
}

// Stores Value in Result in Result's own data type; CAST, IF, IFNULL and COALESCE end here. With a
// blob on either side the bytes are copied as they are, and other types go through
// ConvertFieldValue.
void AssignConverted(TExpToken* Result, const TExpToken* Value) {
    if (Value->IsNull) {
        SetExpNull(Result);
        return;
    }
    Result->IsNull = false;
    // Held within the buffer, as DataSize may be larger than what was allocated.
    const int32_t valueSize = std::max(0, std::min(Value->DataSize, Value->Capacity));
    if (Value->DataType == fldBlob || Result->DataType == fldBlob) {
        if (Result->DataType != fldString) {
            Result->SetCapacity(valueSize + 1);
            std::memset(Result->Data.get(), 0, static_cast<size_t>(Result->Capacity));
            if (valueSize > 0)
                std::memcpy(Result->Data.get(), Value->Data.get(), static_cast<size_t>(valueSize));
            Result->DataSize = Value->DataSize;
        } else if (Result->DataSize > 0) {
            Result->SetCapacity(Result->DataSize);
            std::memset(Result->Data.get(), 0, static_cast<size_t>(Result->Capacity));
            int32_t n = std::min(valueSize, Result->DataSize);
            if (n > 0) std::memcpy(Result->Data.get(), Value->Data.get(), static_cast<size_t>(n));
            Result->Data[static_cast<size_t>(Result->DataSize - 1)] = 0;
        }
        return;
    }
    // The conversion reads its input from this area and leaves its output there, so a longer value
    // is cut to ConvertBufferSize before it starts.
    uint8_t area[ConvertBufferSize + 8] = {};
    std::memcpy(area, Value->Data.get(), static_cast<size_t>(std::min(valueSize, ConvertBufferSize)));
    auto sizeByte = [](const TExpToken* t) -> uint8_t {
        return static_cast<uint8_t>(std::clamp<int32_t>(t->DataSize, 0, ConvertBufferSize));
    };
    // A text cut to the size of the area would have no end, so the last byte is set to zero.
    if (Value->DataType == fldString) area[ConvertBufferSize - 1] = 0;
    ConvertFieldValue(Value->DataType, sizeByte(Value), Value->Scale, Result->DataType, sizeByte(Result),
                      Result->Scale, area);
    const int32_t size = std::max(0, Result->DataSize);
    // At least 8 bytes, because the number readers return 0 for a smaller buffer. Bytes beyond the
    // converted ones are zero.
    Result->SetCapacity(std::max(size, 8));
    std::memset(Result->Data.get(), 0, static_cast<size_t>(Result->Capacity));
    std::memcpy(Result->Data.get(), area, static_cast<size_t>(std::min(size, ConvertBufferSize)));
    if (Result->DataType == fldString && size > 0) Result->Data[static_cast<size_t>(size - 1)] = 0;
}

// Returns a new token that the caller has to free, or null for a null node. The tree keeps its
// structure and values; what may be added to it is the index of an IN list.
TExpToken* EvaluateExpToken(const TExpToken* Node, const uint8_t* RecordBuffer, TExpValueSource* Source,
                            uint16_t LanguageId, uint16_t SortId) {
    if (Node == nullptr) return nullptr;
    TEvaluator evaluator{RecordBuffer, Source, LanguageId, SortId};
    return evaluator.Eval(Node);
}

// Gives the answer for filters without making a result token for the caller. A null node is false,
// so a caller without a condition has to treat that case itself.
bool EvaluateExpCondition(const TExpToken* Node, const uint8_t* RecordBuffer, TExpValueSource* Source,
                          uint16_t LanguageId, uint16_t SortId) {
    if (Node == nullptr) return false;
    TEvaluator evaluator{RecordBuffer, Source, LanguageId, SortId};
    return evaluator.Holds(Node);
}

// ---- Record values ----

const TFieldDescriptor* ValueSourceField(const std::vector<TFieldDescriptor>& Fields, int FieldNo) {
    // The loop runs to the end, so if two descriptors had the same number, the last would be
    // taken.
    const TFieldDescriptor* field = nullptr;
    for (const TFieldDescriptor& d : Fields)
        if (d.FieldNo == FieldNo) field = &d;
    return field;
}

bool TRecordValueSource::GetColumnValue(const uint8_t* RecordBuffer, TExpToken* Column) {
    // The table is filled in for a column that names none; the text search functions read it from
    // the evaluated column.
    if (Column->Table == nullptr) Column->Table = FilterTable;
    const TFieldDescriptor* field = ValueSourceField(Fields, Column->FieldNo);
    // An unknown field number or a missing record reads as NULL instead of failing.
    if (field == nullptr || RecordBuffer == nullptr) {
        SetExpNull(Column);
        return true;
    }
    // A field starts with a flag byte, 0 for NULL, and its value follows one byte on.
    // Auto-increment fields have no such byte: their value lies at the offset itself and is not
    // NULL.
    const bool autoInc = field->IsAutoInc();
    const uint8_t* value = RecordBuffer + field->Offset + (autoInc ? 0 : 1);
    const bool isNull = !autoInc && RecordBuffer[field->Offset] == 0;
    if (field->FieldType == fldBlob) {
        std::string blob = isNull ? std::string() : ReadBlob(RecordBuffer, *field);
        const bool memo = field->SubType == fldstMemo;
        // A memo's size counts an ending zero, other blobs' does not: three bytes give 4 or 3. The
        // buffer gets one byte more, so the data is followed by a zero in both cases.
        int32_t size = static_cast<int32_t>(blob.size()) + (memo ? 1 : 0);
        Column->SetCapacity(size + 1);
        std::memset(Column->Data.get(), 0, static_cast<size_t>(Column->Capacity));
        std::memcpy(Column->Data.get(), blob.data(), blob.size());
        Column->DataSize = size;
        Column->IsNull = isNull;
        return true;
    }
    // The extra byte stays zero, so a text that fills its whole field still has an end.
    Column->SetCapacity(field->ValueSize + 1);
    std::memset(Column->Data.get(), 0, static_cast<size_t>(Column->Capacity));
    // A NULL value reads as zero bytes whatever the record holds behind its flag.
    if (!isNull) std::memcpy(Column->Data.get(), value, field->ValueSize);
    if (field->FieldType == fldString) {
        const char* text = reinterpret_cast<const char*>(Column->Data.get());
        // The size follows the text and not the field: 'abc' in a field of 20 bytes gives 4.
        Column->DataSize = static_cast<int32_t>(strnlen(text, field->ValueSize)) + 1;
    } else {
        Column->DataSize = field->ValueSize;
    }
    Column->IsNull = isNull;
    return true;
}

}  // namespace dbengine

namespace dbengine {

// ---- Comparisons of a field with a constant ----

std::unique_ptr<TFieldComparison> TFieldComparison::Make(const TExpToken* Node,
                                                         const std::vector<TFieldDescriptor>& Fields) {
    // Accepts a comparison between one column and one plain constant, in either order, and keeps
    // what Holds needs to test it on the record's bytes. Null means that the shape does not fit,
    // and the caller has to evaluate the tree as usual.
    if (Node == nullptr || Node->Kind != tkBinary || !IsComparison(Node->Code) || Node->Left == nullptr ||
        Node->Right == nullptr)
        return nullptr;
    const bool columnLeft = Node->Left->Kind == tkColumn;
    // If the left side is no column, the right one is taken for it and checked just below.
    const TExpToken* column = columnLeft ? Node->Left : Node->Right;
    const TExpToken* constant = columnLeft ? Node->Right : Node->Left;
    if (column->Kind != tkColumn || column->Left != nullptr || column->Right != nullptr ||
        !column->Arguments.empty() || !StandsForItself(constant) || constant->IsNull)
        return nullptr;
    const TFieldDescriptor* field = ValueSourceField(Fields, column->FieldNo);
    // Auto-increment fields are refused because they have no flag byte, which Holds always reads.
    // The types must agree, since the bytes are read by the field's type.
    if (field == nullptr || field->IsAutoInc() || field->FieldType != column->DataType) return nullptr;
    std::unique_ptr<TFieldComparison> c(new TFieldComparison());
    c->Code = Node->Code;
    c->ColumnLeft = columnLeft;
    c->FieldType = field->FieldType;
    c->Offset = field->Offset;
    c->ValueSize = field->ValueSize;
    const Family f = FamilyOf(column);
    if (f == fString && field->FieldType == fldString && constant->DataType == fldString) {
        c->Text = true;
        c->ConstantText = ExpTextValue(constant);
        return c;
    }
    // Whole numbers, dates and times become one 64-bit constant, read here once for all records.
    // Both sides must be of the same family; floats, BCD values, booleans and memos are left to
    // the general evaluation.
    if ((f == fInt || f == fDate || f == fTime) && FamilyOf(constant) == f && field->ValueSize <= 8) {
        c->ConstantNumber = ExpIntegerValue(constant);
        return c;
    }
    return nullptr;
}

// Tests the record without a token or a tree walk and must agree with what EvaluateOperator says
// for the same comparison. The record pointer must not be null.
bool TFieldComparison::Holds(const uint8_t* RecordBuffer, uint16_t LanguageId, uint16_t SortId) const {
    const bool isNull = RecordBuffer[Offset] == 0;
    const uint8_t* value = RecordBuffer + Offset + 1;
    if (Text) {
        // "=" and "<>" tell NULL from any text; an order puts a NULL text where the empty one is.
        if (isNull && (Code == ecEqual || Code == ecNotEqual)) return Code == ecNotEqual;
        const size_t length = isNull ? 0 : strnlen(reinterpret_cast<const char*>(value), ValueSize);
        if (LanguageId == 0) {
            // Language 0 orders texts by their bytes up to the end of the shorter, then by length,
            // as CompareLocaleText does for it: the field's bytes are compared where they lie.
            const size_t common = std::min(length, ConstantText.size());
            int order = std::memcmp(value, ConstantText.data(), common);
            if (order == 0)
                order = length < ConstantText.size() ? -1 : (length > ConstantText.size() ? 1 : 0);
            else
                order = order < 0 ? -1 : 1;
            // The order was found with the field on the left, so it is turned round when the
            // constant stands there: 'b' < Name holds when the field compares greater than 'b'.
            return Decide(Code, ColumnLeft ? order : -order);
        }
        // A text that fills its field has no ending zero, so it is copied to get one for
        // CompareLocaleText. The buffer holds at most 255 bytes of text besides that zero.
        char text[256];
        std::memcpy(text, value, length);
        text[length] = 0;
        const char* constant = ConstantText.c_str();
        return Decide(Code, ColumnLeft ? CompareLocaleText(LanguageId, SortId, text, constant, 0, false)
                                       : CompareLocaleText(LanguageId, SortId, constant, text, 0, false));
    }
    // The constant is never NULL, as Make refuses one that is, so a NULL field satisfies just
    // "<>".
    if (isNull) return Code == ecNotEqual;
    const int64_t number = StoredWholeNumber(FieldType, value);
    // Here the operands are put in the order of the expression instead of turning the sign: with 5
    // < Num the constant comes first, and a field value of 7 gives -1, which "<" accepts.
    return Decide(Code, ColumnLeft ? Order(number, ConstantNumber) : Order(ConstantNumber, number));
}

}  // namespace dbengine
