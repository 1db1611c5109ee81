/*
 * Builds a new expression tree from a given one, which stays unchanged. On the way down, operands
 * without columns are evaluated and replaced by constants, converted to the type they are compared
 * with where the value survives exactly. An equality or LIKE against a constant text may then
 * become a string comparison over a prefix, or a comparison with NULL. Folding comes first because
 * these rewrites look only at finished constants; parent links come last because the rewrites move
 * and replace children.
 */
#include "dbengine/expr/ExpPrepare.h"

#include <cmath>
#include <string>

#include "dbengine/data/FieldDescriptor.h"
#include "dbengine/expr/ValueTypes.h"
#include "dbengine/os/OSLayer.h"

namespace dbengine {

namespace {

bool IsIntegerType(uint8_t t) {
    return t == fldSmallInt || t == fldInteger || t == fldWord || t == fldLargeInt;
}

// Relies on the codes from ecEqual to ecLessOrEqual being consecutive, with nothing but
// comparisons among them.
bool IsComparison(uint8_t code) {
    return code >= ecEqual && code <= ecLessOrEqual;
}

// A whole number held by a folded value, when it holds one exactly.
bool WholeValue(const TExpToken* v, int64_t& out) {
    if (IsIntegerType(v->DataType)) {
        out = ExpIntegerValue(v);
        return true;
    }
    if (v->DataType == fldFloat) {
        double d = ExpFloatValue(v);
        // The bound lies just below 2^63 (about 9.223e18), so the cast cannot overflow; NaN and
        // infinity are refused first.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18) return false;
        out = static_cast<int64_t>(d);
        return true;
    }
    if (v->DataType == fldBCD) {
        // The amount counts ten-thousandths: 30000 gives 3, while 25000, which is 2.5, is refused.
        int64_t amount = ExpBcdAmount(v);
        if (amount % 10000 != 0) return false;
        out = amount / 10000;
        return true;
    }
    return false;
}

// Does not convert the value itself, so callers read the old value before this call and write the
// converted one after it.
void TakeType(TExpToken* value, const TExpToken* reference) {
    value->DataType = reference->DataType;
    value->SubType = reference->SubType;
    value->DataSize = reference->DataSize;
    value->Scale = reference->Scale;
    value->SetCapacity(value->DataSize);
}

// A string constant of the prepared tree whose text ends in a wildcard run.
bool IsTextConstant(const TExpToken* t) {
    return t != nullptr && t->Kind == tkConstant && t->DataType == fldString && !t->IsNull;
}

void StripTrailing(TExpToken* constant, char wildcard) {
    std::string text = ExpTextValue(constant);
    while (!text.empty() && text.back() == wildcard) text.pop_back();
    SetExpText(constant, text);
}

TExpToken* NullConstant() {
    TExpToken* t = NewExpToken();
    t->Kind = tkConstant;
    t->Text = "NULL";
    t->IsNull = true;
    return t;
}

class TPreparer {
public:
    // PrepareExpTree fills these fields by position, so their order must match its initializer.
    TExpValueSource* Source;
    uint16_t Language, Sort;
    bool CaseInsensitive, NoPartialCompare;

    TExpToken* Prepare(const TExpToken* n);

private:
    TExpToken* PrepareOrFold(const TExpToken* reference, const TExpToken* operand) {
        if (operand == nullptr) return nullptr;
        if (ExpTreeHasColumn(operand) || operand->Kind == tkSubSelect) return Prepare(operand);
        return FoldConstantOperand(reference, operand, Source, Language, Sort);
    }
    void RewriteEquality(TExpToken* node);
    void RewriteLike(TExpToken* node);
};

TExpToken* TPreparer::Prepare(const TExpToken* n) {
    if (n == nullptr) return nullptr;
    TExpTreeHolder holder(NewExpToken());
    TExpToken* node = holder.get();
    node->Assign(*n);
    node->Left = node->Right = nullptr;
    node->Arguments.assign(n->Arguments.size(), nullptr);
    switch (n->Kind) {
        case tkUnary:
            node->Left = Prepare(n->Left);
            break;
        case tkBinary:
            node->Left = Prepare(n->Left);
            // Here the right side is folded towards the type of the left: against an integer
            // column the float 3.0 becomes the integer 3, while 2.5 stays a float.
            if (IsComparison(n->Code) && n->Right != nullptr && !ExpTreeHasColumn(n->Right) &&
                n->Left != nullptr) {
                node->Right = FoldConstantOperand(n->Left, n->Right, Source, Language, Sort);
                RewriteEquality(node);
            } else {
                node->Right = Prepare(n->Right);
            }
            break;
        case tkFunction:
            // Each argument is its own reference, so a folded value returns to the type its node
            // was given, where it fits.
            for (size_t i = 0; i < n->Arguments.size(); ++i)
                node->Arguments[i] = PrepareOrFold(n->Arguments[i], n->Arguments[i]);
            break;
        case tkPredicate: {
            const TExpToken* tested = n->GetArgument(0);
            node->Arguments[0] = Prepare(tested);
            for (size_t i = 1; i < n->Arguments.size(); ++i) {
                const TExpToken* a = n->Arguments[i];
                // A list's entries are compared as whole numbers, whatever the tested type: the
                // folding of a literal changes its type only where its value stays the same.
                if (a != nullptr && a->Kind == tkConstantList) {
                    node->Arguments[i] = CopyExpTree(a);
                    continue;
                }
                node->Arguments[i] = n->Code == ecInSelect || n->Code == ecNotInSelect || tested == nullptr
                                         ? Prepare(a)
                                         : PrepareOrFold(tested, a);
            }
            if (n->Code == ecLike || n->Code == ecNotLike) RewriteLike(node);
            break;
        }
        default:
            break;
    }
    if (node->Left != nullptr) node->Left->Parent = node;
    if (node->Right != nullptr) node->Right->Parent = node;
    for (TExpToken* a : node->Arguments)
        if (a != nullptr) a->Parent = node;
    return holder.release();
}

// Turns = or <> with a text constant into a tkStringCompare. With partial comparison allowed, x =
// 'abc*' becomes a comparison with 'abc' and a CompareLength of 3, counted in bytes. Without a
// trailing star the node changes only for CaseInsensitive, and CompareLength 0 then stands for the
// whole text. Other operators, such as <, keep their constant as written.
void TPreparer::RewriteEquality(TExpToken* node) {
    TExpToken* constant = node->Right;
    if (!IsTextConstant(constant) || (node->Code != ecEqual && node->Code != ecNotEqual)) return;
    const std::string text = ExpTextValue(constant);
    const bool partial = !NoPartialCompare && EndsWithWildcardRun(Language, Sort, text, '*');
    if (!CaseInsensitive && !partial) return;
    if (partial) {
        StripTrailing(constant, '*');
        const int32_t remaining = static_cast<int32_t>(ExpTextValue(constant).size());
        if (remaining == 0) {
            // A prefix of no characters: every value that is not NULL. A compare length of 0
            // would mean the whole (empty) text instead.
            node->Code = node->Code == ecEqual ? ecNotEqual : ecEqual;
            TExpToken* old = node->Right;
            // After this call the local constant points to a released token and must not be used
            // again.
            ReleaseExpToken(old);
            node->Right = NullConstant();
            return;
        }
        node->CompareLength = remaining;
    } else {
        node->CompareLength = 0;
    }
    node->Kind = tkStringCompare;
    node->CaseInsensitive = CaseInsensitive;
}

// Replaces LIKE by a prefix comparison when the pattern is plain text with one or two % at its
// end: x LIKE 'ab%' becomes an equality with 'ab' over 2 bytes, and NOT LIKE the matching
// inequality. Patterns such as 'a%b' or 'a_%', and nodes with a further argument, stay predicates.
void TPreparer::RewriteLike(TExpToken* node) {
    TExpToken* pattern = node->GetArgument(1);
    if (node->ArgumentCount() != 2 || !IsTextConstant(pattern)) return;
    const std::string text = ExpTextValue(pattern);
    if (!EndsWithWildcardRun(Language, Sort, text, '%')) return;
    std::string prefix = text;
    while (!prefix.empty() && prefix.back() == '%') prefix.pop_back();
    // "_" stands for any character in a pattern but only for itself in a prefix comparison.
    if (prefix.find('_') != std::string::npos) return;
    const bool notLike = node->Code == ecNotLike;
    // Both children move from the argument list to Left and Right; clearing the list leaves each
    // with a single owner.
    node->Left = node->Arguments[0];
    node->Right = pattern;
    node->Arguments.clear();
    node->Kind = tkBinary;
    if (prefix.empty()) {
        // LIKE '%' holds for every value that is not NULL.
        node->Code = notLike ? ecEqual : ecNotEqual;
        ReleaseExpToken(node->Right);
        node->Right = NullConstant();
        return;
    }
    SetExpText(pattern, prefix);
    node->Kind = tkStringCompare;
    node->Code = notLike ? ecNotEqual : ecEqual;
    node->CompareLength = static_cast<int32_t>(prefix.size());
    // The pattern matcher compares characters as the language does; where it ignores case
    // (language 0 always), so must the prefix comparison.
    node->CaseInsensitive = CompareLocaleChar(Language, Sort, 'a', 'A') == 0;
}

}  // namespace

// True only when the first wildcard starts a run of one or two that ends the text: 'ab*' and
// 'ab**' pass, 'a*b*' and 'ab***' do not.
bool EndsWithWildcardRun(uint16_t LanguageId, uint16_t SortId, std::string_view Text, char Wildcard) {
    (void)LanguageId;
    (void)SortId;
    if (Text.empty()) return false;
    size_t p = Text.find(Wildcard);
    if (p == std::string_view::npos) return false;
    if (p == Text.size() - 1) return true;
    return p == Text.size() - 2 && Text[p + 1] == Wildcard;
}

// Converts the value in place and returns true, or returns false with the value untouched: each
// case finishes its checks before TakeType. Keep that order in new cases, since
// FoldConstantOperand goes on using the value after a refusal.
bool ConvertFoldedValue(TExpToken* Value, const TExpToken* Reference) {
    const uint8_t to = Reference->DataType, from = Value->DataType;
    if (to == from) return true;
    int64_t whole;
    switch (to) {
        case fldDate: {
            if (from != fldTimestamp) return false;
            double ms = ExpFloatValue(Value);
            // A time of day would be lost, so two whole days of milliseconds give day 2, and one
            // millisecond more is refused.
            if (std::fmod(ms, static_cast<double>(MSecsPerDay)) != 0) return false;
            int64_t day = static_cast<int64_t>(ms / MSecsPerDay);
            TakeType(Value, Reference);
            SetExpInteger(Value, day);
            return true;
        }
        case fldTimestamp: {
            if (from != fldDate) return false;
            double ms = static_cast<double>(ExpIntegerValue(Value)) * MSecsPerDay;
            TakeType(Value, Reference);
            SetExpFloat(Value, ms);
            return true;
        }
        case fldSmallInt:
        case fldWord:
        case fldInteger:
        case fldLargeInt: {
            if (!IsIntegerType(from) && from != fldFloat && from != fldBCD) return false;
            if (!WholeValue(Value, whole)) return false;
            // A constant out of range is refused, for example -1 for fldWord or 40000 for
            // fldSmallInt.
            const int64_t low = to == fldSmallInt  ? INT16_MIN
                                : to == fldWord    ? 0
                                : to == fldInteger ? INT32_MIN
                                                   : INT64_MIN;
            const int64_t high = to == fldSmallInt  ? INT16_MAX
                                 : to == fldWord    ? UINT16_MAX
                                 : to == fldInteger ? INT32_MAX
                                                    : INT64_MAX;
            if (whole < low || whole > high) return false;
            TakeType(Value, Reference);
            SetExpInteger(Value, whole);
            return true;
        }
        case fldFloat: {
            double d;
            if (IsIntegerType(from)) {
                int64_t v = ExpIntegerValue(Value);
                // Up to 2^53 every integer has an exact double; 2^53 + 1 would already be rounded.
                if (v > (int64_t(1) << 53) || v < -(int64_t(1) << 53)) return false;
                d = static_cast<double>(v);
            } else if (from == fldBCD) {
                int64_t amount = ExpBcdAmount(Value);
                d = static_cast<double>(amount) / 10000.0;
                // Checked by going back: an amount of 1000 gives 0.1, which is not exact in binary
                // but still returns to 1000.
                if (std::llround(d * 10000.0) != amount) return false;
            } else {
                return false;
            }
            TakeType(Value, Reference);
            SetExpFloat(Value, d);
            return true;
        }
        case fldBCD: {
            long double amount;
            if (IsIntegerType(from))
                amount = static_cast<long double>(ExpIntegerValue(Value)) * 10000;
            else if (from == fldFloat)
                amount = static_cast<long double>(ExpFloatValue(Value) * 10000.0);
            else
                return false;
            if (!std::isfinite(static_cast<double>(amount)) || amount != std::trunc(amount) ||
                std::fabs(amount) >= 9.2e18L)
                return false;
            int64_t units = static_cast<int64_t>(amount);
            int64_t step = 1;
            // Digits beyond the reference's scale must be zero: at scale 2 the step is 100, so 2.5
            // (25000) passes and 2.125 (21250) is refused.
            for (int i = Reference->Scale; i < 4; ++i) step *= 10;
            if (units % step != 0) return false;
            TakeType(Value, Reference);
            SetExpBcd(Value, units, Reference->Scale);
            return true;
        }
        default:
            return false;
    }
}

TExpToken* FoldConstantOperand(const TExpToken* Reference, const TExpToken* Operand, TExpValueSource* Source,
                               uint16_t LanguageId, uint16_t SortId) {
    TExpToken* value = EvaluateExpToken(Operand, nullptr, Source, LanguageId, SortId);
    // Texts, memos and NULLs keep the type they were evaluated to, whatever the reference is.
    if (value == nullptr || Reference == nullptr || value->IsNull || value->DataType == fldString ||
        (value->DataType == fldBlob && value->SubType == fldstMemo) || value->DataType == Reference->DataType)
        return value;
    // The result can be ignored: a value that does not convert exactly is returned as evaluated,
    // and the caller owns it either way.
    ConvertFoldedValue(value, Reference);
    return value;
}

// A null Node gives nullptr; otherwise the caller owns the returned tree. CaseInsensitive governs
// = and <> only, while a rewritten LIKE takes its case rule from the language.
TExpToken* PrepareExpTree(const TExpToken* Node, TExpValueSource* Source, uint16_t LanguageId,
                          uint16_t SortId, bool CaseInsensitive, bool NoPartialCompare) {
    TPreparer preparer{Source, LanguageId, SortId, CaseInsensitive, NoPartialCompare};
    return preparer.Prepare(Node);
}

}  // namespace dbengine
