/*
 * Checks the operand types of an expression tree and fills in the result type, subtype, size and
 * scale of its nodes. CheckExpTokenTypes sets up a TTypeChecker, whose Check walks down by node
 * kind and works out a parent's type after its children's. The rules are in the table functions in
 * the second half, which take bare type codes. The tree is rewritten in place on the way: string
 * constants can become columns or date values, and lone booleans become comparisons with True. A
 * mismatch goes to RaiseEngineError and does not return, so a tree that failed may be left partly
 * rewritten.
 */
#include "dbengine/expr/ExpTypeCheck.h"

#include <algorithm>
#include <cstring>

#include "dbengine/expr/ExpFunctions.h"
#include "dbengine/expr/FieldConvert.h"
#include "dbengine/expr/ValueTypes.h"
#include "dbengine/util/QueryHooks.h"

namespace dbengine {

namespace {

// Type groups of the compatibility tables.
enum Group { gN, gS, gB, gD, gT, gTS, gL, gI, gF, gC, gY, gOther };

// Type 0, an untyped NULL, has its own group, and a memo counts as a string while other BLOBs do
// not. A type without a case here, such as fldVarBytes, falls into gOther, which the operand table
// accepts on neither side.
Group GroupOf(uint8_t type, uint8_t subType) {
    switch (type) {
        case 0:
            return gN;
        case fldString:
            return gS;
        case fldBlob:
            return subType == fldstMemo ? gS : gB;
        case fldDate:
            return gD;
        case fldTime:
            return gT;
        case fldTimestamp:
            return gTS;
        case fldBoolean:
            return gL;
        case fldSmallInt:
        case fldInteger:
        case fldWord:
        case fldLargeInt:
            return gI;
        case fldFloat:
            return gF;
        case fldBCD:
            return gC;
        case fldBytes:
            return gY;
        default:
            return gOther;
    }
}

// A null pointer lands in the same group as an untyped NULL, so a caller that must refuse a
// missing operand but accept NULL has to test the pointer itself.
Group GroupOf(const TExpToken* t) {
    return t == nullptr ? gN : GroupOf(t->DataType, t->SubType);
}

bool In(Group g, std::initializer_list<Group> set) {
    return std::find(set.begin(), set.end(), g) != set.end();
}

bool IsNumeric(Group g) {
    return g == gI || g == gF || g == gC;
}

bool IsDateTime(Group g) {
    return g == gD || g == gT || g == gTS;
}

// Relies on the comparison codes being numbered without a gap from ecEqual to ecLessOrEqual;
// another code placed between them would count as a comparison too.
bool IsComparison(uint8_t code) {
    return code >= ecEqual && code <= ecLessOrEqual;
}

// Kinds without a word here, such as predicates and sub-selects, give an empty string, and the
// message then shows just the quoted text.
const char* KindWord(const TExpToken* t) {
    if (t == nullptr) return "";
    switch (t->Kind) {
        case tkUnary:
        case tkBinary:
            return "expression";
        case tkColumn:
            return "column";
        case tkConstant:
            return "constant";
        case tkFunction:
            return "function";
        default:
            return "";
    }
}

std::string OperatorWord(uint8_t code) {
    switch (code) {
        case ecLike:
            return "LIKE";
        case ecNotLike:
            return "NOT LIKE";
        case ecIn:
        case ecInSelect:
            return "IN";
        case ecNotIn:
        case ecNotInSelect:
            return "NOT IN";
        case ecBetween:
            return "BETWEEN";
        case ecNotBetween:
            return "NOT BETWEEN";
        default:
            return "";
    }
}

// Counts bytes, not characters. Used for error messages and for text tried as a column name.
std::string Cut255(std::string s) {
    if (s.size() > 255) s.resize(255);
    return s;
}

// An integer constant's value; false for anything else.
bool ConstantInteger(const TExpToken* t, int64_t& v) {
    // Asks for 8 bytes of capacity whatever the type, which covers the widest read below. On
    // false, v is left as it was, so callers must test the result before using it.
    if (t == nullptr || t->Kind != tkConstant || t->IsNull || t->Capacity < 8) return false;
    const uint8_t* d = t->Data.get();
    switch (t->DataType) {
        case fldSmallInt:
            // The two low bytes are joined first and the cast gives the sign: FF FF is -1 as
            // fldSmallInt but 65535 as fldWord below.
            v = static_cast<int16_t>(d[0] | d[1] << 8);
            return true;
        case fldWord:
            v = static_cast<uint16_t>(d[0] | d[1] << 8);
            return true;
        case fldInteger:
            v = static_cast<int32_t>(uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 |
                                     uint32_t(d[3]) << 24);
            return true;
        case fldLargeInt: {
            uint64_t u = 0;
            // Goes from the highest byte down, so that d[0] ends up lowest.
            for (int i = 7; i >= 0; --i) u = u << 8 | d[i];
            v = static_cast<int64_t>(u);
            return true;
        }
        default:
            return false;
    }
}

// Gives -1 for types whose size depends on the value, such as strings and bytes; callers then
// leave DataSize alone.
int32_t FixedValueSize(uint8_t type) {
    switch (type) {
        case fldDate:
        case fldInteger:
        case fldTime:
            return 4;
        case fldBlob:
        case fldFloat:
        case fldTimestamp:
        case fldLargeInt:
            return 8;
        case fldBoolean:
        case fldSmallInt:
        case fldWord:
            return 2;
        case fldBCD:
            return BcdRecordSize;
        default:
            return -1;
    }
}

// Carries the settings of one run, so the recursive methods pass just the node, its parent and a
// flag. The functions at the end of the file fill it by position, so the order of the data members
// must match their initializer lists.
class TTypeChecker {
public:
    TEngineErrorCode ErrorCode;
    std::string DatabaseName;
    std::string TableName;
    std::string Context;
    // May be null. Then column names pass unchecked, string constants stay constants, a sub-select
    // counts as having one column, and auto-increment tables are not linked.
    TExpTypeResolver* Resolver;
    bool WrapBooleans;

    // Being noreturn, it lets the checks double as guards: code after a failed null test may use
    // the pointer.
    [[noreturn]] void Fail(const std::string& message) const {
        RaiseEngineError(ErrorCode, {}, {}, DatabaseName, TableName, {}, {}, Cut255(message));
    }
    // The context goes at the end, so it is the first thing lost when a long message is cut to 255
    // bytes.
    [[noreturn]] void FailIn(const std::string& message) const { Fail(message + " in " + Context); }

    // With constantsAsColumns set, a string constant below node may be taken as a column name.
    // Callers clear it where text has to stay text, as in a LIKE pattern or a search string.
    void Check(TExpToken* node, TExpToken* parent, bool constantsAsColumns);

    // Rewrites a boolean value as "value = True" when it stands alone as a condition, that is at
    // the root or right under NOT, AND or OR: Flag AND Num > 1 becomes Flag = True AND Num > 1. It
    // reads node->Parent, so that must be set first. Checking the same tree again adds no second
    // wrapper, because the value then sits under "=".
    void ApplyWrapRule(TExpToken* node) const {
        if (!WrapBooleans || node->DataType != fldBoolean) return;
        const TExpToken* p = node->Parent;
        if (p == nullptr || (p->Kind == tkUnary && p->Code == ecNot) ||
            (p->Kind == tkBinary && (p->Code == ecAnd || p->Code == ecOr)))
            WrapBooleanAsComparison(node);
    }

    // A string constant compared with a date, time or timestamp becomes a typed constant.
    void ConvertDateText(TExpToken* text, const TExpToken* like) const {
        // The conversion works inside the constant's own buffer, so type and size change after it
        // has succeeded. Text keeps the original spelling, which the error message needs.
        if (!TextToDateTimeValue(text->Data.get(), like->DataType))
            FailIn("Date, time, or timestamp expression expected, instead found '" + text->Text + "'");
        text->DataType = like->DataType;
        text->SubType = like->SubType;
        text->SetDataSize(like->DataSize);
        text->Scale = like->Scale;
        text->IsNull = false;
    }

    void CheckUnary(TExpToken* node, bool constantsAsColumns);
    void CheckBinary(TExpToken* node, bool constantsAsColumns);
    void CheckFunction(TExpToken* node, bool constantsAsColumns);
    void CheckPredicate(TExpToken* node, bool constantsAsColumns);
    void CheckConstantList(const std::string& word, const TExpToken* tested, const TExpToken* list);
    void CheckResult(const std::string& word, TExpToken* node, int first);
    void CheckDataType(TExpToken* node);
};

// Undoes the attempt in Check to read a string constant as a column. It restores type, subtype,
// size and scale from the Const fields, so it is meant for nodes for which Check has filled those.
void RevertToConstant(TExpToken* column) {
    column->Kind = tkConstant;
    column->ColumnName.clear();
    column->FieldNo = 0;
    column->FromConstant = false;
    column->DataType = column->ConstType;
    column->SubType = column->ConstSubType;
    column->DataSize = column->ConstSize;
    column->Scale = column->ConstScale;
}

void TTypeChecker::Check(TExpToken* node, TExpToken* parent, bool constantsAsColumns) {
    if (node == nullptr) return;
    // Set before anything else, because ApplyWrapRule looks at the parent to decide.
    node->Parent = parent;

    // Parameters are left out: their text is a value, even if a column has the same name. Empty
    // text and "*" are not tried either.
    if (constantsAsColumns && node->Kind == tkConstant && node->DataType == fldString && !node->IsParam) {
        node->ColumnName = Cut255(node->Text);
        if (!node->ColumnName.empty() && node->ColumnName != "*") {
            // Saved before the resolver sees the node, so that RevertToConstant can put the
            // constant back, either right here or later from CheckBinary.
            node->ConstType = node->DataType;
            node->ConstSubType = node->SubType;
            node->ConstSize = node->DataSize;
            node->ConstScale = node->Scale;
            if (Resolver != nullptr && Resolver->ResolveColumn(node)) {
                node->Kind = tkColumn;
                node->FromConstant = true;
            } else {
                RevertToConstant(node);
            }
        } else {
            node->ColumnName.clear();
        }
    }

    // A constant that was just turned into a column goes on as tkColumn. FromConstant then spares
    // it a second lookup, but the wrap rule still applies to it.
    switch (node->Kind) {
        case tkUnary:
            CheckUnary(node, constantsAsColumns);
            break;
        case tkBinary:
            CheckBinary(node, constantsAsColumns);
            break;
        case tkColumn:
            if (node->ColumnName != "*" && Resolver != nullptr && !node->FromConstant &&
                !Resolver->ResolveColumn(node))
                Fail("Invalid column name '" + node->ColumnName + "'" + " or table correlation name " + "'" +
                     node->TableName + "'" + " specified in " + Context);
            ApplyWrapRule(node);
            break;
        case tkSubSelect:
            // A sub-select used as a value must yield a single column, and binding that column is
            // left to the query object. A node without a query passes unchanged.
            if (node->Query != nullptr) {
                int columns = Resolver != nullptr ? Resolver->SubSelectColumnCount(node->Query) : 1;
                if (columns > 1) Fail("More than 1 column for sub-select  specified in " + Context);
                if (!node->Query->BindSubSelectColumn(node))
                    Fail("Invalid column name '" + node->ColumnName + "'" + " or table correlation name " +
                         "'" + node->TableName + "'" + " specified in " + Context);
            }
            break;
        case tkFunction:
            CheckFunction(node, constantsAsColumns);
            break;
        case tkPredicate:
            CheckPredicate(node, constantsAsColumns);
            break;
        default:
            break;
    }
}

void TTypeChecker::CheckUnary(TExpToken* node, bool constantsAsColumns) {
    // The operand comes first, as its checked type decides the result. Check changes nodes in
    // place, so node->Left is still the right pointer afterwards.
    Check(node->Left, node, constantsAsColumns);
    const TExpToken* operand = node->Left;
    uint8_t type = operand != nullptr ? operand->DataType : 0;
    if (operand == nullptr || !IsUnaryOperandAllowed(node->Code, type))
        FailIn("Type mismatch between '" + node->Text + "'" + " operator and " + "'" +
               (operand != nullptr ? operand->Text : std::string()) + "'");
    // NOT and the NULL tests give a boolean, while a sign keeps the operand's type: -Qty is
    // fldInteger if Qty is.
    node->DataType = UnaryResultType(node->Code, type);
    node->SubType = UnaryResultSubType(node->Code, operand->SubType);
    node->DataSize = operand->DataSize;
    node->Scale = operand->Scale;
}

void TTypeChecker::CheckBinary(TExpToken* node, bool constantsAsColumns) {
    Check(node->Left, node, constantsAsColumns);
    Check(node->Right, node, constantsAsColumns);
    TExpToken* left = node->Left;
    TExpToken* right = node->Right;
    if (left == nullptr || right == nullptr)
        FailIn("Type mismatch between " + std::string(KindWord(left)) + " '" + (left ? left->Text : "") +
               "'" + " and " + KindWord(right) + " '" + (right ? right->Text : "") + "'");

    // Two columns compared, one of them written as a string: that one meant the text.
    auto columnish = [](const TExpToken* t) {
        return t->Kind == tkColumn || (t->Kind == tkFunction && ExpTreeHasColumn(t));
    };
    // JoinChecked other than 0 switches this step off. A function counts as a column here if there
    // is a column somewhere inside it.
    if ((IsComparison(node->Code) || node->Code == ecAdd) && node->JoinChecked == 0 && columnish(left) &&
        columnish(right)) {
        TExpToken* r = FindColumnInExpTree(right);
        TExpToken* l = FindColumnInExpTree(left);
        // In Name = 'City', where City is also a column, the right side goes back to the text
        // 'City'. The right side is looked at first, so if both came from strings, the left one
        // remains a column.
        if (r != nullptr && r->FromConstant)
            RevertToConstant(r);
        else if (l != nullptr && l->FromConstant)
            RevertToConstant(l);
    }

    // Only a constant's text is converted; a string column compared with a date stays a mismatch.
    if (left->Kind == tkConstant || right->Kind == tkConstant) {
        // Comes after the revert, so text that has just become a constant again can still be read
        // as a date. It applies to all operators: a date column minus a date text turns into date
        // minus date, whose result is fldInteger.
        Group lg = GroupOf(left), rg = GroupOf(right);
        if (IsDateTime(lg) && right->Kind == tkConstant && right->DataType == fldString)
            ConvertDateText(right, left);
        else if (IsDateTime(rg) && left->Kind == tkConstant && left->DataType == fldString)
            ConvertDateText(left, right);
    }

    if (!IsOperandTypeAllowed(node->Code, left->DataType, left->SubType, right->DataType, right->SubType))
        FailIn("Type mismatch between " + std::string(KindWord(left)) + " " + "'" + left->Text + "'" +
               " and " + KindWord(right) + " " + "'" + right->Text + "'");
    // Runs last, since the conversions above may have changed the operand types it reads.
    SetBinaryResultType(node, left, right);
}

// The cases follow one pattern: check the arguments, which can change their types, then test those
// types, then set the node's own type. An argument's type must not be read before its checkArg
// call.
void TTypeChecker::CheckFunction(TExpToken* node, bool constantsAsColumns) {
    const uint8_t code = node->Code;
    // The function's keyword, as the messages name it.
    const TExpFunction* function = ExpFunctionOf(code);
    const std::string word = function != nullptr ? function->Keyword : "";
    auto arg = [&](int i) { return node->GetArgument(i); };
    auto checkArg = [&](int i, bool asColumns) { Check(arg(i), node, asColumns); };
    // isString also accepts a memo, isStringType does not. Functions take a memo as the text they
    // work on, but not as a search or replacement string.
    auto isString = [&](const TExpToken* t) { return t != nullptr && GroupOf(t) == gS; };
    auto isStringType = [&](const TExpToken* t) { return t != nullptr && t->DataType == fldString; };
    auto isMemo = [&](const TExpToken* t) { return t != nullptr && t->DataType == fldBlob; };
    auto takeType = [&](const TExpToken* from) {
        node->DataType = from->DataType;
        node->SubType = from->SubType;
        node->DataSize = from->DataSize;
        node->Scale = from->Scale;
    };
    auto setFixed = [&](uint8_t type, int32_t size) {
        node->DataType = type;
        node->SubType = 0;
        node->DataSize = size;
        node->Scale = 0;
    };
    // A memo argument gives a memo result. The size is that of the whole argument, which for
    // SUBSTRING and TRIM is an upper limit.
    auto stringLike = [&](const TExpToken* from) {
        node->DataType = isMemo(from) ? fldBlob : fldString;
        node->SubType = isMemo(from) ? fldstMemo : 0;
        node->DataSize = from->DataSize;
        node->Scale = 0;
    };

    switch (code) {
        case ecSum:
        case ecRunSum:
        case ecMin:
        case ecMax:
        case ecAvg: {
            checkArg(0, constantsAsColumns);
            // An untyped NULL is in none of these groups, so it is refused along with strings and
            // booleans.
            Group g = GroupOf(arg(0));
            if (arg(0) == nullptr || !(IsDateTime(g) || IsNumeric(g)))
                Fail(word + " aggregate function " +
                     "must contain a numeric, date, time, or timestamp expression in " + Context);
            takeType(arg(0));
            break;
        }
        case ecCount:
            // COUNT sets no condition on its argument, and Check simply returns if there is none.
            checkArg(0, constantsAsColumns);
            setFixed(fldInteger, 4);
            break;
        case ecUpper:
        case ecLower:
            checkArg(0, constantsAsColumns);
            if (!isString(arg(0)))
                FailIn("Type mismatch between " + word + " function and function argument");
            stringLike(arg(0));
            break;
        case ecSubstring:
            checkArg(0, constantsAsColumns);
            // The position and length may not turn into columns by way of a string, so the flag is
            // off for them whatever the caller passed.
            checkArg(1, false);
            checkArg(2, false);
            if (!isString(arg(0)))
                FailIn("Expression argument of SUBSTRING function must be a string or memo");
            // Only fldInteger will do: a small or large integer is refused here, even if its value
            // would fit.
            if (arg(1) == nullptr || arg(1)->DataType != fldInteger)
                FailIn("FROM argument of SUBSTRING function must be an integer value");
            if (arg(2) != nullptr && arg(2)->DataType != fldInteger)
                FailIn("FOR argument of SUBSTRING function must be an integer value");
            stringLike(arg(0));
            break;
        case ecReplace:
            checkArg(0, false);
            checkArg(1, false);
            // The text searched is the third argument, as in REPLACE('a' WITH 'b' IN Name), so it
            // alone may be a column written as a string, and it supplies the result type.
            checkArg(2, constantsAsColumns);
            if (!isString(arg(2))) FailIn("IN argument of REPLACE function must be a string or memo");
            if (!isStringType(arg(0)))
                FailIn("Type mismatch between REPLACE function and search string argument");
            if (!isStringType(arg(1)))
                FailIn("Type mismatch between REPLACE function and replacement string argument");
            stringLike(arg(2));
            break;
        case ecPos:
        case ecOccurs:
            checkArg(0, false);
            checkArg(1, constantsAsColumns);
            if (!isString(arg(1))) FailIn("Type mismatch between " + word + " function and IN argument");
            if (!isStringType(arg(0)))
                FailIn("Type mismatch between " + word + " function and search string argument");
            setFixed(fldInteger, 4);
            break;
        case ecTrimLeading:
        case ecTrimTrailing:
        case ecTrimBoth: {
            checkArg(0, false);
            checkArg(1, constantsAsColumns);
            if (!isString(arg(1))) FailIn("FROM argument of TRIM function must be a string or memo");
            const TExpToken* c = arg(0);
            // A string's size counts one byte beyond its text, so 2 means exactly one character.
            if (c == nullptr || c->Kind != tkConstant || c->DataType != fldString || c->DataSize != 2)
                FailIn("Trim character argument of TRIM function must be a single character constant");
            stringLike(arg(1));
            break;
        }
        case ecLength:
            checkArg(0, constantsAsColumns);
            if (!isString(arg(0))) FailIn("Type mismatch between LENGTH function and function argument");
            setFixed(fldInteger, 4);
            break;
        case ecCast: {
            // The value is argument 0; those after it belong to the target type, such as the 5 in
            // CHAR(5), and cannot be columns written as strings.
            for (int i = 0; i < node->ArgumentCount(); ++i) checkArg(i, i == 0 && constantsAsColumns);
            const TExpToken* value = arg(0);
            // An untyped NULL constant casts to whatever the target is, without asking the table.
            // node->DataType already holds the target type at this point.
            bool nullSource =
                value != nullptr && value->Kind == tkConstant && value->IsNull && value->DataType == 0;
            if (!nullSource && (value == nullptr || !IsCastAllowed(node->DataType, value->DataType)))
                FailIn("Type mismatch between " + std::string(KindWord(value)) + " " + "'" +
                       (value ? value->Text : "") + "'" + " and AS argument");
            CheckDataType(node);
            // Has to come last: if it wraps, the node becomes an "=" and its arguments move to a
            // new node below it.
            ApplyWrapRule(node);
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
            checkArg(0, constantsAsColumns);
            TExpToken* value = arg(0);
            // Just constants are converted; a string column falls through to the type test below
            // and is refused.
            if (value != nullptr && value->Kind == tkConstant && value->DataType == fldString) {
                // A date, else a time, else a timestamp; the text is kept until one reads it.
                static const struct {
                    uint8_t Type;
                    int32_t Size;
                } tries[] = {{fldDate, 4}, {fldTime, 4}, {fldTimestamp, 8}};
                for (const auto& t : tries) {
                    // Each try gets its own copy of the text, because a conversion writes its
                    // result over its input. The buffer starts as zeros, the copy is limited by
                    // the constant's capacity, and the last byte is forced to 0 so that the text
                    // ends.
                    uint8_t work[ConvertBufferSize + 5] = {};
                    std::memcpy(work, value->Data.get(),
                                std::min<size_t>(ConvertBufferSize, size_t(value->Capacity)));
                    work[ConvertBufferSize - 1] = 0;
                    if (TextToDateTimeValue(work, t.Type)) {
                        // Makes room first, then copies the value in: 4 bytes for a date or time,
                        // 8 for a timestamp. The first type that reads the text wins, so the order
                        // of the table matters.
                        value->SetDataSize(t.Size);
                        std::memcpy(value->Data.get(), work, size_t(t.Size));
                        value->DataType = t.Type;
                        value->IsNull = false;
                        break;
                    }
                }
            }
            // A missing argument is refused here as well, since GroupOf gives gN for null.
            if (!IsDateTime(GroupOf(value)))
                FailIn("FROM argument of EXTRACT function must be a date, time, or timestamp");
            setFixed(fldInteger, 4);
            break;
        }
        case ecIf:
            checkArg(0, constantsAsColumns);
            // The two results are checked with the flag on, whatever the caller passed, so a
            // string there becomes a column if the resolver knows the name. COALESCE below does
            // the opposite.
            checkArg(1, true);
            checkArg(2, true);
            if (arg(0) == nullptr || arg(0)->DataType != fldBoolean)
                FailIn("First expression argument of IF function must be a boolean type");
            // Starts at 1 to leave out the condition, which does not share the results' type.
            CheckResult("IF", node, 1);
            break;
        case ecIfNull:
            checkArg(0, constantsAsColumns);
            checkArg(1, true);
            checkArg(2, true);
            CheckResult("IFNULL", node, 1);
            break;
        case ecCoalesce:
            // Strings stay text here, even when a column has the same name.
            for (int i = 0; i < node->ArgumentCount(); ++i) checkArg(i, false);
            CheckResult("COALESCE", node, 0);
            break;
        case ecAbs:
            checkArg(0, constantsAsColumns);
            if (arg(0) == nullptr || !IsNumeric(GroupOf(arg(0))))
                FailIn("Expression argument of ABS function must be an integer, floating-point, or BCD type");
            takeType(arg(0));
            break;
        case ecRound: {
            checkArg(0, constantsAsColumns);
            checkArg(1, false);
            // Integers are refused, as is an untyped NULL; ABS above takes the three numeric
            // groups.
            if (arg(0) == nullptr || (arg(0)->DataType != fldFloat && arg(0)->DataType != fldBCD))
                FailIn("Expression argument of ROUND function must be a floating-point or BCD type");
            // The number of places may be left out. If given, it must be a constant, as its range
            // of 0 to 32 is checked here, before any row is read.
            if (arg(1) != nullptr) {
                int64_t places;
                if (!ConstantInteger(arg(1), places))
                    FailIn("Decimal places argument of ROUND function must be an integer constant");
                if (places < 0 || places > 32)
                    FailIn(
                        "Decimal places argument of ROUND function must be an integer constant between 0 and "
                        "32");
            }
            takeType(arg(0));
            break;
        }
        case ecTextSearch:
        case ecTextOccurs: {
            checkArg(0, false);
            // The column may still be written as a string where the flag allows it; by the time
            // its kind is tested, Check has turned it into a column.
            checkArg(1, constantsAsColumns);
            const TExpToken* text = arg(0);
            const TExpToken* column = arg(1);
            if (!isStringType(text))
                FailIn("Type mismatch between " + word + " function and search text function argument");
            if (text->Kind != tkConstant)
                FailIn(word + " search text function argument must be a string constant");
            if (column == nullptr || column->Kind != tkColumn)
                FailIn(word + " function column argument must be a valid column name");
            if (!isString(column))
                FailIn("Type mismatch between " + word + " function and column function argument");
            if (code == ecTextSearch) {
                setFixed(fldBoolean, 2);
                // Under AND, OR or NOT the call is wrapped as a comparison with True. The
                // occurrence count beside it is an integer and needs no such step.
                ApplyWrapRule(node);
            } else {
                setFixed(fldInteger, 4);
            }
            break;
        }
        case ecLastAutoInc:
        case ecIdentCurrent: {
            checkArg(0, false);
            const TExpToken* name = arg(0);
            if (!isStringType(name))
                FailIn("Type mismatch between " + word + " function and " + "table name function argument");
            if (name->Kind != tkConstant)
                FailIn(word + " table name function argument must " + "be a string constant");
            // Ties the node to the table named by the constant, which is why a column or a longer
            // expression is refused above.
            if (Resolver != nullptr) Resolver->LinkAutoIncTable(node, name->Text);
            setFixed(fldInteger, 4);
            break;
        }
        default:
            // For the remaining functions the arguments are checked and the node keeps the type it
            // came with.
            for (int i = 0; i < node->ArgumentCount(); ++i) checkArg(i, constantsAsColumns);
            break;
    }
}

void TTypeChecker::CheckPredicate(TExpToken* node, bool constantsAsColumns) {
    const std::string word = OperatorWord(node->Code);
    auto arg = [&](int i) { return node->GetArgument(i); };
    auto mismatch = [&](const TExpToken* t) {
        FailIn("Type mismatch between " + word + " operator and expression " + "'" + (t ? t->Text : "") +
               "'");
    };
    // The tested expression is settled first, as the other arguments are compared with its type
    // and date texts are converted to it.
    Check(arg(0), node, constantsAsColumns);
    TExpToken* tested = arg(0);
    switch (node->Code) {
        case ecLike:
        case ecNotLike:
            // The pattern is text even if a column bears that name. It must be a plain string,
            // while the tested side may be a memo.
            Check(arg(1), node, false);
            if (tested == nullptr || GroupOf(tested) != gS) mismatch(tested);
            if (arg(1) == nullptr || arg(1)->DataType != fldString) mismatch(arg(1));
            break;
        case ecInSelect:
        case ecNotInSelect:
            Check(arg(1), node, constantsAsColumns);
            // A sub-select's column has to be comparable with "=" to the tested expression, the
            // same rule as for listed values.
            if (tested == nullptr || arg(1) == nullptr ||
                !IsOperandTypeAllowed(ecEqual, tested->DataType, tested->SubType, arg(1)->DataType,
                                      arg(1)->SubType))
                mismatch(arg(1));
            break;
        default:
            for (int i = 1; i < node->ArgumentCount(); ++i) {
                TExpToken* value = arg(i);
                // A list node skips Check, which has no case for it, so its parent is set by hand
                // and its entries are checked as a group.
                if (value != nullptr && value->Kind == tkConstantList && tested != nullptr) {
                    value->Parent = node;
                    CheckConstantList(word, tested, value);
                    continue;
                }
                // The bounds of BETWEEN and the values of IN are judged alike, by the rule for
                // "=". Their strings stay text, so a date text can be converted next.
                Check(value, node, false);
                if (value == nullptr || tested == nullptr) mismatch(value);
                if (IsDateTime(GroupOf(tested)) && value->Kind == tkConstant && value->DataType == fldString)
                    ConvertDateText(value, tested);
                if (!IsOperandTypeAllowed(ecEqual, tested->DataType, tested->SubType, value->DataType,
                                          value->SubType))
                    mismatch(value);
            }
            // With nothing after the tested expression there is no value to compare, and the
            // message quotes an empty text.
            if (node->ArgumentCount() < 2) mismatch(nullptr);
            break;
    }
    // A predicate is a boolean in its own right and is not passed to the wrap rule.
    node->DataType = fldBoolean;
    node->SubType = 0;
    node->DataSize = 2;
    node->Scale = 0;
}

void TTypeChecker::CheckConstantList(const std::string& word, const TExpToken* tested,
                                     const TExpToken* list) {
    // The entries are of three types at most: each is checked once, at its first entry, as
    // the literal it stands for would be.
    bool checked[3] = {false, false, false};
    const int count = ConstantListCount(list);
    for (int i = 0; i < count; ++i) {
        uint8_t type;
        int64_t value;
        ConstantListEntry(list->Data.get(), i, type, value);
        // One slot for NULL, one for fldInteger and one for the remaining type. In a list of 1, 2,
        // NULL, 3 the table is asked at the first and third entries and skipped for the others,
        // which keeps long lists cheap.
        const int slot = type == 0 ? 0 : (type == fldInteger ? 1 : 2);
        if (checked[slot]) continue;
        checked[slot] = true;
        if (!IsOperandTypeAllowed(ecEqual, tested->DataType, tested->SubType, type, 0)) {
            // The literal is built just for its text in the message, since an entry carries a type
            // and a number but no text.
            TExpTreeHolder literal(NewExpToken());
            SetConstantListLiteral(literal.get(), type, value);
            FailIn("Type mismatch between " + word + " operator and expression " + "'" + literal->Text + "'");
        }
    }
}

void TTypeChecker::CheckResult(const std::string& word, TExpToken* node, int first) {
    const int count = node->ArgumentCount();
    // At least one argument has to be something other than a NULL; with NULLs alone there would be
    // no type to give the result.
    bool anyValue = false;
    for (int i = first; i < count; ++i)
        if (node->GetArgument(i) != nullptr && !node->GetArgument(i)->IsNull) anyValue = true;
    if (!anyValue)
        Fail("At least one of the " + word + " expression " + "arguments in " + Context +
             " must be a non-NULL value");
    // Neighbours are compared, so three arguments make two pairs. That is enough because the rule
    // for "=" sorts types into separate families, such as strings, numbers, or dates with
    // timestamps, and a chain of matching pairs stays in one family.
    for (int i = first; i + 1 < count; ++i) {
        const TExpToken* a = node->GetArgument(i);
        const TExpToken* b = node->GetArgument(i + 1);
        if (a == nullptr || b == nullptr ||
            !IsOperandTypeAllowed(ecEqual, a->DataType, a->SubType, b->DataType, b->SubType))
            FailIn("Type mismatch between " + word + " expression arguments");
    }
    const TExpToken* f = node->GetArgument(first);
    if (f == nullptr) FailIn("Type mismatch between " + word + " expression arguments");
    // The first argument decides the type; numbers are not widened to a later argument's type.
    node->DataType = f->DataType;
    node->SubType = f->SubType;
    node->DataSize = f->DataSize;
    node->Scale = f->Scale;
    // A string result must hold the longest argument: sizes 2 and 5 give 5. If one of the others
    // is a memo, the first argument's size stays, as a memo's size is no text length. A BLOB that
    // got this far is a memo, since the pair check refuses other BLOBs beside a string.
    if (f->DataType == fldString) {
        bool anyBlob = false;
        int32_t size = 0;
        uint8_t scale = 0;
        for (int i = first; i < count; ++i) {
            const TExpToken* a = node->GetArgument(i);
            if (a == nullptr) continue;
            anyBlob = anyBlob || a->DataType == fldBlob;
            size = std::max(size, a->DataSize);
            scale = std::max(scale, a->Scale);
        }
        if (!anyBlob) {
            node->DataSize = size;
            node->Scale = scale;
        }
    }
    // Left to the end, because wrapping moves the type just set, along with the arguments, to a
    // new node below this one.
    ApplyWrapRule(node);
}

// Works out size, scale and subtype for the target type already in node->DataType. Argument 0 is
// the value and the next two are the numbers written after the type's name.
void TTypeChecker::CheckDataType(TExpToken* node) {
    const TExpToken* value = node->GetArgument(0);
    const TExpToken* a1 = node->GetArgument(1);
    const TExpToken* a2 = node->GetArgument(2);
    int64_t v;
    node->Scale = 0;
    switch (node->DataType) {
        case fldString:
        case fldBytes:
        case fldVarBytes: {
            const bool text = node->DataType == fldString;
            if (a1 != nullptr) {
                if (!ConstantInteger(a1, v)) FailIn("Length argument must be an integer");
                if (v < 1 || v > 250)
                    FailIn(
                        std::string(
                            "Length argument must be an integer greater than 0 and less than or equal to ") +
                        "250");
                // Strings get one byte more than their stated length, so CHAR(5) has size 6, while
                // five bytes have size 5.
                node->DataSize = static_cast<int32_t>(text ? v + 1 : v);
            } else {
                // Without a length the value's own size is used, or 10 when there is no value
                // either.
                node->DataSize = value != nullptr ? value->DataSize : 10;
            }
            break;
        }
        case fldBCD:
            node->DataSize = BcdRecordSize;
            // A scale is read when two numbers follow the value, and it is the second; otherwise
            // it stays 0 from above.
            if (a1 != nullptr && a2 != nullptr) {
                if (!ConstantInteger(a2, v)) FailIn("Scale argument must be an integer");
                uint8_t scale = static_cast<uint8_t>(v);
                if (scale > 4)
                    Fail(
                        "Scale argument must be an integer less than or equal to 4 but greater than or equal "
                        "to 0 for "
                        "the BCD data type " +
                        Context);
                node->Scale = scale;
            }
            break;
        case fldBlob:
            if (value != nullptr) node->DataSize = value->DataSize;
            // A subtype of 0 means that it still has to be worked out from the arguments. The
            // first number must be an integer constant, but its value is not used; the second
            // selects the subtype.
            if (node->SubType == 0) {
                int64_t first, kind;
                if (!ConstantInteger(a1, first)) FailIn("First BLOB type argument must be an integer");
                if (!ConstantInteger(a2, kind)) FailIn("BLOB type argument must be an integer");
                uint8_t b = static_cast<uint8_t>(kind);
                if (b != 1 && b != 2 && b != 3 && b != 5 && b != 7)
                    FailIn("BLOB type argument must be an integer with a value of 1,2,3,5, or 7");
                // Maps 1 to 22, 2 to 23 and 7 to 28. The result is not 0, so another pass over
                // this node keeps it.
                node->SubType = static_cast<uint8_t>(b + 21);
            }
            break;
        default: {
            // Types without a fixed size keep the DataSize they have.
            int32_t size = FixedValueSize(node->DataType);
            if (size > 0) node->DataSize = size;
            break;
        }
    }
}

}  // namespace

// ---- Type tables ----

bool IsOperandTypeAllowed(uint8_t Operator, uint8_t LeftType, uint8_t LeftSubType, uint8_t RightType,
                          uint8_t RightSubType) {
    // The answer depends on the order of the operands: an integer plus a date is allowed, and so
    // is a date minus an integer, but not an integer minus a date.
    Group l = GroupOf(LeftType, LeftSubType);
    Group r = GroupOf(RightType, RightSubType);
    // An untyped NULL is refused on the left whatever the operator; on the right the cases below
    // accept it through gN.
    if (l == gN) return false;
    switch (Operator) {
        case ecEqual:
        case ecNotEqual:
        case ecGreater:
        case ecLess:
        case ecGreaterOrEqual:
        case ecLessOrEqual: {
            // Booleans and bytes have no order, so they can be tested for equality but not with
            // less or greater.
            const bool equality = Operator == ecEqual || Operator == ecNotEqual;
            switch (l) {
                case gS:
                    // A memo is in gS, so it compares with strings. Other BLOBs, just below, go
                    // with NULL alone.
                    return In(r, {gN, gS});
                case gB:
                    return r == gN;
                case gD:
                case gTS:
                    // Dates and timestamps compare with each other; a time compares with times
                    // alone.
                    return In(r, {gN, gD, gTS});
                case gT:
                    return In(r, {gN, gT});
                case gL:
                    return equality && In(r, {gN, gL});
                case gI:
                case gF:
                case gC:
                    return In(r, {gN, gI, gF, gC});
                case gY:
                    return equality && In(r, {gN, gY});
                default:
                    return false;
            }
        }
        case ecAnd:
        case ecOr:
            return l == gL && In(r, {gN, gL});
        case ecAdd:
            switch (l) {
                case gS:
                    return In(r, {gN, gS});
                case gB:
                    return r == gN;
                case gD:
                case gT:
                case gTS:
                    // A whole number can be added to a date, time or timestamp, from either side,
                    // but two of these cannot be added to each other.
                    return In(r, {gN, gI});
                case gI:
                    return In(r, {gN, gI, gF, gC, gD, gT, gTS});
                case gF:
                case gC:
                    return In(r, {gN, gI, gF, gC});
                default:
                    return false;
            }
        case ecSubtract:
            switch (l) {
                case gD:
                    return In(r, {gN, gD, gI});
                case gT:
                    return In(r, {gN, gT, gI});
                case gTS:
                    // A timestamp accepts dates, times and timestamps on its right; a date or time
                    // accepts its own kind. BinaryResultType must have a result for the pairs
                    // allowed here.
                    return In(r, {gN, gD, gT, gTS, gI});
                case gI:
                case gF:
                case gC:
                    return In(r, {gN, gI, gF, gC});
                default:
                    return false;
            }
        case ecMultiply:
        case ecDivide:
            return IsNumeric(l) && In(r, {gN, gI, gF, gC});
        default:
            return false;
    }
}

// Expects operands that IsOperandTypeAllowed has passed. A result of 0 means that no type follows
// from the two operands.
uint8_t BinaryResultType(uint8_t Operator, uint8_t LeftType, uint8_t RightType) {
    if (IsComparison(Operator) || Operator == ecAnd || Operator == ecOr) return fldBoolean;
    // The subtype does not matter to the groups used below, except that a BLOB reaching "+"
    // with a string is a memo (other BLOBs were refused by the operand check).
    Group l = GroupOf(LeftType, LeftType == fldBlob ? fldstMemo : 0);
    Group r = GroupOf(RightType, RightType == fldBlob ? fldstMemo : 0);
    // Arithmetic with NULL on the right has no type of its own. Comparisons, AND and OR have
    // returned above and stay boolean.
    if (r == gN) return 0;
    if (Operator == ecAdd && l == gS && r == gS)
        return LeftType == fldBlob || RightType == fldBlob ? fldBlob : fldString;
    if (Operator == ecAdd || Operator == ecSubtract) {
        // Covers a date, time or timestamp plus or minus an integer, and an integer plus one of
        // them; the result keeps the date side's type. It returns 0 for no match, so the callers
        // below go on to the next type.
        auto dateWithInt = [&](Group g, uint8_t type) -> uint8_t {
            if ((l == g && r == gI) || (Operator == ecAdd && l == gI && r == g)) return type;
            return 0;
        };
        if (uint8_t t = dateWithInt(gD, fldDate)) return t;
        if (uint8_t t = dateWithInt(gT, fldTime)) return t;
        if (uint8_t t = dateWithInt(gTS, fldTimestamp)) return t;
    }
    if (Operator == ecSubtract) {
        // Two dates, two times, or a timestamp less a date or time give an integer. The difference
        // of two timestamps is a float instead.
        if ((l == gD && r == gD) || (l == gT && r == gT) || (l == gTS && (r == gD || r == gT)))
            return fldInteger;
        if (l == gTS && r == gTS) return fldFloat;
    }
    if (Operator == ecAdd || Operator == ecSubtract || Operator == ecMultiply) {
        // Small types grow to fldInteger: two fldSmallInt operands give fldInteger, and one
        // fldLargeInt operand is enough to make the result fldLargeInt.
        if (l == gI && r == gI)
            return LeftType == fldLargeInt || RightType == fldLargeInt ? fldLargeInt : fldInteger;
        // A float on either side makes the result a float, even beside a BCD; a BCD in turn wins
        // over an integer.
        if ((l == gF && IsNumeric(r)) || ((l == gI || l == gC) && r == gF)) return fldFloat;
        if ((l == gC && (r == gI || r == gC)) || (l == gI && r == gC)) return fldBCD;
    }
    if (Operator == ecDivide) {
        // Dividing two integers gives a float, so 7 / 2 keeps its fraction.
        if ((l == gI && (r == gI || r == gF)) || l == gF) return fldFloat;
        if ((l == gI && r == gC) || (l == gC && (r == gI || r == gC))) return fldBCD;
        if (l == gC && r == gF) return fldFloat;
    }
    return 0;
}

uint8_t BinaryResultSubType(uint8_t Operator, uint8_t LeftType, uint8_t LeftSubType, uint8_t RightType,
                            uint8_t RightSubType) {
    Group l = GroupOf(LeftType, LeftSubType);
    Group r = GroupOf(RightType, RightSubType);
    // Joining a string and a memo gives a memo, in step with the fldBlob that BinaryResultType
    // returns for the same pair.
    if (Operator == ecAdd && l == gS && r == gS)
        return LeftType == fldBlob || RightType == fldBlob ? fldstMemo : 0;
    const bool leftMoney = LeftSubType == fldstMoney;
    const bool rightMoney = RightSubType == fldstMoney;
    if (Operator == ecAdd || Operator == ecMultiply) {
        // Sums and products are money if either side is: 2 * Price is money when Price is. The
        // right side counts only if the left is a number with subtype 0.
        if ((leftMoney && IsNumeric(r)) || (LeftSubType == 0 && IsNumeric(l) && rightMoney))
            return fldstMoney;
    }
    if (Operator == ecSubtract || Operator == ecDivide) {
        // Here the left side alone decides: Price / 2 is money, but 2 / Price is a plain number.
        if (leftMoney && IsNumeric(r)) return fldstMoney;
    }
    return 0;
}

// Node->Code must be set already. The operands are read as they are now, so they have to be
// checked and converted first.
void SetBinaryResultType(TExpToken* Node, const TExpToken* Left, const TExpToken* Right) {
    Node->DataType = BinaryResultType(Node->Code, Left->DataType, Right->DataType);
    Node->SubType =
        BinaryResultSubType(Node->Code, Left->DataType, Left->SubType, Right->DataType, Right->SubType);
    Node->Scale = 0;
    if (Node->Code == ecAdd && GroupOf(Left) == gS && GroupOf(Right) == gS) {
        // Both sizes count an ending byte and the result needs one: 6 and 4 hold 5 and 3
        // characters, and 6 + 4 - 1 = 9 holds 8. The same sum is used when one side is a memo.
        Node->DataSize = Left->DataSize + Right->DataSize - 1;
        return;
    }
    if (Node->DataType == fldBCD) {
        Node->DataSize = BcdRecordSize;
        // The larger of the two scales is kept, for products and quotients too.
        Node->Scale = std::max(Left->Scale, Right->Scale);
        return;
    }
    // A result of type 0 has no fixed size, so DataSize keeps its old value.
    int32_t size = FixedValueSize(Node->DataType);
    if (size > 0) Node->DataSize = size;
}

bool IsUnaryOperandAllowed(uint8_t Operator, uint8_t OperandType) {
    switch (Operator) {
        case ecNot:
        case ecIsNull:
        case ecIsNotNull:
            return OperandType == fldBoolean;
        case ecNegate:
        case ecPlusSign:
            switch (OperandType) {
                // Type 0 is an untyped NULL, which may carry a sign.
                case 0:
                case fldDate:
                case fldSmallInt:
                case fldInteger:
                case fldFloat:
                case fldBCD:
                case fldTime:
                case fldTimestamp:
                case fldLargeInt:
                    return true;
                case fldWord:
                    // The result keeps the operand's type, and an unsigned fldWord cannot hold a
                    // negative number, so just the plus sign is allowed.
                    return Operator == ecPlusSign;
                default:
                    return false;
            }
        default:
            return false;
    }
}

uint8_t UnaryResultType(uint8_t Operator, uint8_t OperandType) {
    if (Operator == ecNot || Operator == ecIsNull || Operator == ecIsNotNull) return fldBoolean;
    // Signs change neither the type nor, in the function below, the subtype, so negated money is
    // still money.
    return OperandType;
}

uint8_t UnaryResultSubType(uint8_t Operator, uint8_t OperandSubType) {
    if (Operator == ecNot || Operator == ecIsNull || Operator == ecIsNotNull) return 0;
    return OperandSubType;
}

// Strings, BLOBs and bytes take a value of whatever type; the other targets list their sources,
// with 0 for an untyped NULL. The lists differ in detail: a boolean casts to fldSmallInt or
// fldWord but not to fldInteger, and a float does not cast to a boolean. A BLOB is in none of the
// lists.
bool IsCastAllowed(uint8_t TargetType, uint8_t SourceType) {
    auto any = [&](std::initializer_list<uint8_t> set) {
        return std::find(set.begin(), set.end(), SourceType) != set.end();
    };
    switch (TargetType) {
        case fldString:
        case fldBlob:
        case fldBytes:
        case fldVarBytes:
            return true;
        case fldDate:
            return any({0, fldString, fldDate, fldBytes, fldTimestamp, fldVarBytes});
        case fldTime:
            return any({0, fldString, fldBytes, fldTime, fldTimestamp, fldVarBytes});
        case fldTimestamp:
            return any({0, fldString, fldDate, fldBytes, fldTime, fldTimestamp, fldVarBytes});
        case fldBoolean:
            return any({0, fldString, fldBoolean, fldSmallInt, fldInteger, fldBCD, fldBytes, fldWord,
                        fldVarBytes, fldLargeInt});
        case fldSmallInt:
        case fldWord:
            return any({0, fldString, fldBoolean, fldSmallInt, fldInteger, fldFloat, fldBCD, fldBytes,
                        fldWord, fldVarBytes, fldLargeInt});
        case fldInteger:
        case fldFloat:
        case fldBCD:
        case fldLargeInt:
            return any({0, fldString, fldSmallInt, fldInteger, fldFloat, fldBCD, fldBytes, fldWord,
                        fldVarBytes, fldLargeInt});
        default:
            return false;
    }
}

// Turns Node itself into the "=" and moves its old content to a new left operand. Whoever points
// at Node, its parent above all, therefore needs no change.
void WrapBooleanAsComparison(TExpToken* Node) {
    TExpTreeHolder copy(NewExpToken());
    TExpTreeHolder truth(NewExpToken());
    copy->Assign(*Node);
    copy->Parent = Node;
    // The copy now owns the node's operands and arguments.
    if (copy->Left != nullptr) copy->Left->Parent = copy.get();
    if (copy->Right != nullptr) copy->Right->Parent = copy.get();
    for (TExpToken* a : copy->Arguments)
        if (a != nullptr) a->Parent = copy.get();
    truth->Kind = tkConstant;
    truth->Text = "True";
    truth->DataType = fldBoolean;
    // A boolean takes two bytes, low byte first, so 1 and 0 mean True. The size is set first to
    // give Data its room.
    truth->SetDataSize(2);
    truth->Data[0] = 1;
    truth->Data[1] = 0;
    truth->Parent = Node;

    // Clears what belonged to the old role. A column name, parameter mark or query left behind
    // would make the "=" look like the value it now contains.
    Node->Kind = tkBinary;
    Node->Code = ecEqual;
    Node->Text = "=";
    Node->DataType = fldBoolean;
    Node->SubType = 0;
    Node->DataSize = 2;
    Node->Scale = 0;
    Node->IsNull = false;
    Node->IsParam = false;
    Node->FromConstant = false;
    Node->ColumnName.clear();
    Node->TableName.clear();
    Node->FieldNo = 0;
    Node->Table = nullptr;
    Node->Query = nullptr;
    // Empties the list without freeing the nodes in it, which belong to the copy now; Left and
    // Right are overwritten for the same reason.
    Node->Arguments.clear();
    // Hands both new nodes over to Node; without release the holders would free them on return.
    Node->Left = copy.release();
    Node->Right = truth.release();
}

// Parent should be the node's real parent when a subtree is checked: with null, the node counts as
// the root, and a boolean there is wrapped if WrapBooleans is set.
void CheckExpTokenTypes(TEngineErrorCode ErrorCode, const std::string& DatabaseName,
                        const std::string& TableName, const std::string& ContextWord, TExpToken* Node,
                        TExpToken* Parent, TExpTypeResolver* Resolver, bool WrapBooleans,
                        bool ConstantsAsColumns) {
    TTypeChecker checker{ErrorCode, DatabaseName, TableName, ContextWord, Resolver, WrapBooleans};
    checker.Check(Node, Parent, ConstantsAsColumns);
}

// Runs just the comparison of result arguments, for a caller that has already checked them: their
// types are read here, not worked out, so no resolver is needed.
void CheckResultArguments(const std::string& FunctionWord, TEngineErrorCode ErrorCode,
                          const std::string& DatabaseName, bool WrapBooleans, TExpToken* Node, int First,
                          const std::string& ContextWord, const std::string& TableName) {
    TTypeChecker checker{ErrorCode, DatabaseName, TableName, ContextWord, nullptr, WrapBooleans};
    checker.CheckResult(FunctionWord, Node, First);
}

// Applies the size, scale and subtype rules alone. Node->DataType must hold the target type
// beforehand, and whether the value may be cast to it is not tested here.
void CheckDataTypeArguments(TEngineErrorCode ErrorCode, const std::string& DatabaseName,
                            const std::string& TableName, TExpToken* Node, const std::string& ContextWord) {
    TTypeChecker checker{ErrorCode, DatabaseName, TableName, ContextWord, nullptr, false};
    checker.CheckDataType(Node);
}

}  // namespace dbengine
