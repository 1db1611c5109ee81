/*
 * Evaluates expression texts against one-row records and compares each result with an expected
 * value. The fixture's table parses the text, builds the record bytes and then serves as the value
 * source the evaluator reads columns from, so its read counts, forced error and sub-select count
 * steer or observe an evaluation. Most cases go through Value or Matches, which evaluate the tree
 * to a token and then ask EvaluateExpCondition about the same tree and record, so both routes must
 * agree. Tests of single operator routines, raised errors and sub-selects build tokens or call the
 * evaluator directly.
 */
#include "dbengine/expr/ExpEvaluate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/expr/TextForms.h"
#include "dbengine/expr/ValueTypes.h"
#include "dbengine/testsupport/EngineRun.h"
#include "dbengine/testsupport/ExprTable.h"
#include "dbengine/testsupport/FakeQuery.h"
#include "dbengine/testsupport/TokenCountingTest.h"

namespace dbengine {
namespace {

using testing::ExprRow;

// Date fields hold this day count; the timestamps below are the same count times MSecsPerDay plus
// the milliseconds since midnight.
int32_t DayNo(int y, int m, int d) {
    return EncodeDayNumber(y, m, d);
}

// A value as text: NULL, or by type.
std::string Show(const TExpToken* v) {
    // Tested before the type, because the bytes of a NULL column value are zero and would
    // otherwise print as 0 or as an empty text.
    if (v->IsNull) return "NULL";
    switch (v->DataType) {
        case fldString:
            return "'" + ExpTextValue(v) + "'";
        // The prefix keeps a memo result apart from a string: SUBSTRING over the Memo field must
        // stay a memo, while over a quoted constant it gives a plain string.
        case fldBlob:
            return "memo'" + ExpTextValue(v) + "'";
        case fldBoolean:
            return ExpIntegerValue(v) != 0 ? "true" : "false";
        case fldSmallInt:
        case fldWord:
        case fldInteger:
        case fldLargeInt:
            return std::to_string(ExpIntegerValue(v));
        case fldFloat:
            return FloatToText(ExpFloatValue(v));
        // Shows the token's Scale next to the low six bits of the value's second byte, so a result
        // whose token and bytes disagree on decimal places fails. Price + Cost has to give 4 in
        // both.
        case fldBCD:
            return "bcd" + CurrencyToText(ExpBcdAmount(v)) + "/" + std::to_string(v->Scale) + "/" +
                   std::to_string(v->Data[1] & 0x3F);
        case fldDate:
            return DateToText(static_cast<int32_t>(ExpIntegerValue(v)));
        // Printed as raw milliseconds so that a sum past the end of the day stays visible: 23
        // hours plus 3600000 gives 86400000ms, not a wrapped 0.
        case fldTime:
            return std::to_string(ExpIntegerValue(v)) + "ms";
        case fldTimestamp:
            return DateTimeToText(ExpFloatValue(v));
        default:
            return "type" + std::to_string(v->DataType);
    }
}

class EvaluateTest : public testsupport::TokenCountingTest {
protected:
    std::string Value(const std::string& text, const ExprRow& row = {}) {
        TExpTreeHolder tree(Table.Parse(text, false));
        auto record = Table.Record(row);
        TExpTreeHolder v(EvaluateExpToken(tree.get(), record.data(), &Table, 0, 0));
        ExpectSameCondition(text, tree.get(), record, v.get());
        return Show(v.get());
    }
    // Only for expressions with a boolean result, since the answer is read with ExpIntegerValue. A
    // float or text result has to go through Value.
    bool Matches(const std::string& text, const ExprRow& row) {
        TExpTreeHolder tree(Table.Parse(text, true));
        auto record = Table.Record(row);
        TExpTreeHolder v(EvaluateExpToken(tree.get(), record.data(), &Table, 0, 0));
        ExpectSameCondition(text, tree.get(), record, v.get());
        return ExpIntegerValue(v.get()) != 0;
    }
    // Every expression these tests evaluate also answers, as a filter's condition, what its
    // value says (not NULL, first two bytes not both zero).
    void ExpectSameCondition(const std::string& text, const TExpToken* tree, const std::vector<uint8_t>& record,
                             const TExpToken* value) {
        // Looks at the bytes and not at the type, as a filter does; the Capacity test keeps it
        // from reading past a buffer shorter than two bytes. On a little-endian machine the
        // integer 65536 does not hold, because its two low bytes are zero.
        const bool holds = !value->IsNull && value->Capacity >= 2 && (value->Data[0] | value->Data[1] << 8) != 0;
        EXPECT_EQ(EvaluateExpCondition(tree, record.data(), &Table, 0, 0), holds) << text;
    }

    // Each test gets a fresh fixture from the test framework, so read counts, ThrowOn and
    // SubSelectCount do not carry over to the next test. Within one test they persist until
    // cleared or set again.
    testing::ExprTable Table;
};

TEST_F(EvaluateTest, NullRulesOfTheOperators) {
    ExprRow nulls;  // every field NULL
    // Qty stays NULL here, so "Num <> Qty" on this row sets a value against a NULL.
    ExprRow five;
    five.Num = 5;
    five.Name = "b";
    // Two NULLs compare equal, and a NULL differs from any constant tested here. Ordering depends
    // on the type: a NULL number is neither above nor below 5, but a NULL string sorts below 'a'.
    // A NULL string also concatenates as empty text, whereas arithmetic on a NULL number stays
    // NULL. A NULL boolean counts as false under NOT.
    struct {
        const char* Text;
        // A reference, so the rows must be declared before the array and outlive it.
        const ExprRow& Row;
        bool Expected;
    } cases[] = {
        {"Num = Qty", nulls, true},      {"Num <> Qty", nulls, false},     {"Num = 5", nulls, false},
        {"Num <> 5", nulls, true},       {"Num > 5", nulls, false},        {"Num < 5", nulls, false},
        {"Num >= Qty", nulls, true},     {"Num <= Qty", nulls, true},      {"Num > Qty", nulls, false},
        {"Num = Qty", five, false},      {"Num <> Qty", five, true},       {"Name = 'a'", nulls, false},
        {"Name <> 'a'", nulls, true},    {"Name < 'a'", nulls, true},      {"Name + 'a' = 'a'", nulls, true},
        {"Name = Memo", nulls, true},    {"Name IS NULL", nulls, true},    {"Name IS NOT NULL", nulls, false},
        {"Name IS NULL", five, false},   {"Num + 1 IS NULL", nulls, true}, {"Num * 2 = 10", five, true},
        {"Num / 0 IS NULL", five, true}, {"Num / 2 IS NULL", five, false}, {"Price / 0 IS NULL", nulls, true},
        {"NOT Flag", nulls, true},       {"Flag OR Num = 5", five, true},  {"Flag AND Num = 5", five, false},
        {"-Num IS NULL", nulls, true},   {"-Num = -5", five, true},
    };
    for (const auto& c : cases) EXPECT_EQ(Matches(c.Text, c.Row), c.Expected) << c.Text;
}

TEST_F(EvaluateTest, ArithmeticAcrossTypes) {
    ExprRow row;
    row.Qty = 30000;
    row.Num = 7;
    row.Rate = 0.25;
    row.Price = 12500;  // 1.25
    row.Cost = 1;       // 0.0001
    row.Big = 5000000000LL;
    row.Day = DayNo(2024, 3, 10);
    row.Clock = 23 * 3600000;
    // The cast comes before the product so that it is computed in double; a day count in
    // milliseconds is far too large for 32 bits. The added 3600000 makes the time 01:00.
    row.Stamp = static_cast<double>(DayNo(2024, 3, 10)) * MSecsPerDay + 3600000;
    // Whole numbers divide to a float, and dividing by zero gives NULL. A BCD stays BCD with a
    // whole number on either side but turns into a float when combined with one, hence "1" without
    // the prefix for 1.25 - 0.25. Stamp - Day counts whole days, so 01:00 on the same day gives 0.
    // Stamp - Clock uses only the time of day: 3600000 - 82800000 = -79200000.
    struct {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"Qty + Qty", "60000"},
        {"Num / 2", "3.5"},
        {"Num / 0", "NULL"},
        {"Big + 1", "5000000001"},
        {"Price + 1", "bcd2.25/2/2"},
        {"1 + Price", "bcd2.25/2/2"},
        // Both decimals survive: the sum is built at the larger scale.
        {"Price + Cost", "bcd1.2501/4/4"},
        {"Price * 2", "bcd2.5/2/2"},
        {"Price / 0", "NULL"},
        {"Price - Rate", "1"},
        {"Rate - Price", "-1"},
        {"Price * Rate", "0.3125"},
        {"Day - 7", "2024-03-03"},
        {"Day - (Day - 7)", "7"},
        {"Clock + 3600000", "86400000ms"},
        {"Stamp + 1", "2024-03-11 01:00"},
        {"Stamp - Day", "0"},
        {"Stamp - Clock", "-79200000"},
        {"-Price", "bcd-1.25/2/2"},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(c.Text, row), c.Expected) << c.Text;
    // A date compares as its own midnight, whichever side it is on. One millisecond more makes the
    // timestamp greater, so the timestamp is not cut down to its day first.
    ExprRow midnight;
    midnight.Day = DayNo(2024, 3, 10);
    midnight.Stamp = static_cast<double>(DayNo(2024, 3, 10)) * MSecsPerDay;
    EXPECT_TRUE(Matches("Stamp = Day", midnight));
    EXPECT_TRUE(Matches("Day = Stamp", midnight));
    midnight.Stamp = *midnight.Stamp + 1;
    EXPECT_FALSE(Matches("Stamp = Day", midnight));
    EXPECT_TRUE(Matches("Stamp > Day", midnight));
}

TEST_F(EvaluateTest, Functions) {
    ExprRow row;
    row.Name = "abc";
    // ISO weeks start on Monday, so this Sunday is day 7 and still belongs to week 52 of 2022.
    row.Day = DayNo(2023, 1, 1);  // a Sunday
    row.Clock = 13 * 3600000 + 5 * 60000 + 9000;
    row.Rate = -2.5;
    row.Price = -12550;  // -1.255 stored with 2 places is -1.25
    row.Memo = "Some memo text";
    ExprRow nulls;
    // Joined, these make 300 characters, of which 250 are kept: all 150 of the first and 100 of
    // the second.
    const std::string a150(150, 'a'), b150(150, 'b');
    // A SUBSTRING start of 0 acts like 1, and a SUBSTRING, TRIM or REPLACE that leaves no
    // characters gives NULL, not an empty string. OCCURS counts matches that do not overlap, so
    // 'aa' is found twice in 'aaaa'. ROUND takes halves away from zero: -2.5 becomes -3, and -1.25
    // to one place becomes -1.3 while keeping its scale of 2.
    struct {
        // Owns its text because the long COALESCE case is joined at run time; a plain pointer into
        // that temporary string would dangle.
        std::string Text;
        const ExprRow& Row;
        std::string Expected;
    } cases[] = {
        {"SUBSTRING('abcdef' FROM 2 FOR 3)", row, "'bcd'"},
        {"SUBSTRING('abcdef' FROM 0 FOR 2)", row, "'ab'"},
        {"SUBSTRING('abcdef' FROM 10)", row, "NULL"},
        {"SUBSTRING('abcdef' FROM 2 FOR 0)", row, "NULL"},
        {"SUBSTRING('abcdef' FROM 3)", row, "'cdef'"},
        {"SUBSTRING(Memo FROM 6 FOR 4)", row, "memo'memo'"},
        {"REPLACE('a' WITH 'bb' IN 'banana')", row, "'bbbnbbnbb'"},
        {"REPLACE('x' WITH 'y' IN 'abc')", row, "'abc'"},
        {"REPLACE('abc' WITH '' IN Name)", row, "NULL"},
        {"POS('an' IN 'banana')", row, "2"},
        {"OCCURS('an' IN 'banana')", row, "2"},
        {"OCCURS('aa' IN 'aaaa')", row, "2"},
        {"POS('x' IN 'banana')", row, "0"},
        {"POS('an' IN Name)", nulls, "NULL"},
        {"POS(Name IN 'xxabcxx')", row, "3"},
        {"OCCURS(Name IN 'abcabc')", row, "2"},
        {"TRIM(BOTH '*' FROM '**ab**')", row, "'ab'"},
        {"TRIM(LEADING '*' FROM '**ab**')", row, "'ab**'"},
        {"TRIM(TRAILING '*' FROM '**ab**')", row, "'**ab'"},
        {"TRIM(LEADING ' ' FROM '   ')", row, "NULL"},
        {"LENGTH(Name)", row, "3"},
        {"LENGTH(Name)", nulls, "NULL"},
        {"UPPER(Name)", row, "'ABC'"},
        {"LOWER('AbC')", row, "'abc'"},
        {"EXTRACT(DAYOFWEEK FROM Day)", row, "7"},
        {"EXTRACT(WEEK FROM Day)", row, "52"},
        {"EXTRACT(YEAR FROM Clock)", row, "0"},
        {"EXTRACT(HOUR FROM Clock)", row, "13"},
        {"EXTRACT(MINUTE FROM Clock)", row, "5"},
        {"EXTRACT(SECOND FROM Clock)", row, "9"},
        {"EXTRACT(HOUR FROM Day)", row, "0"},
        {"EXTRACT(DAYOFWEEK FROM Clock)", row, "6"},
        {"EXTRACT(YEAR FROM Day)", nulls, "NULL"},
        {"ROUND(2.5)", row, "3"},
        {"ROUND(-2.5)", row, "-3"},
        {"ROUND(Rate)", row, "-3"},
        {"ROUND(2.345 TO 2)", row, "2.35"},
        {"ROUND(Price TO 6)", row, "bcd-1.25/2/2"},
        {"ROUND(Price TO 1)", row, "bcd-1.3/2/2"},
        {"ABS(Price)", row, "bcd1.25/2/2"},
        {"ABS(Rate)", row, "2.5"},
        {"ABS(Num)", nulls, "NULL"},
        {"IF(Flag THEN 'yes' ELSE 'no')", nulls, "'no'"},
        {"IFNULL(Num THEN 1 ELSE 2)", nulls, "1"},
        {"IFNULL(Name THEN 'x' ELSE Name)", row, "'abc'"},
        {"COALESCE(Num, Qty, 3)", nulls, "3"},
        {"COALESCE('" + a150 + "' + '" + b150 + "', 'short')", row, "'" + a150 + std::string(100, 'b') + "'"},
        {"CAST(Qty AS INTEGER)", nulls, "NULL"},
        {"CAST('12' AS INTEGER) + 1", row, "13"},
        {"TEXTSEARCH('memo' IN Memo)", row, "true"},
        {"TEXTOCCURS('e' IN Memo)", row, "3"},
        {"LASTAUTOINC('T')", row, "41"},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(c.Text, c.Row), c.Expected) << c.Text;
}

TEST_F(EvaluateTest, IsoWeekAndDayMatchTheIsoCalendar) {
    // Week, ISO weekday and day of the year of each date, as Python's isocalendar gives them.
    struct {
        // Mostly dates around New Year, where the ISO week can belong to the neighbouring year:
        // 2005-01-01 is a Saturday in week 53 of 2004, and 2008-12-29 is a Monday in week 1 of
        // 2009.
        int Y, M, D, Week, WeekDay, YearDay;
    } cases[] = {
        {2005, 1, 1, 53, 6, 1},    {2004, 12, 31, 53, 5, 366}, {2008, 12, 29, 1, 1, 364},
        {2010, 1, 3, 53, 7, 3},    {2009, 12, 31, 53, 4, 365}, {2012, 2, 29, 9, 3, 60},
        {2015, 6, 15, 25, 1, 166}, {1999, 1, 1, 53, 5, 1},     {2020, 12, 31, 53, 4, 366},
        {2021, 1, 4, 1, 1, 4},     {2026, 12, 10, 50, 4, 344}, {1900, 1, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        ExprRow row;
        row.Day = DayNo(c.Y, c.M, c.D);
        // One second past midnight, so the weekday and month have to come from the day part of a
        // timestamp that is not a whole number of days.
        row.Stamp = static_cast<double>(*row.Day) * MSecsPerDay + 1000;
        EXPECT_EQ(Value("EXTRACT(WEEK FROM Day)", row), std::to_string(c.Week))
            << c.Y << "-" << c.M << "-" << c.D;
        EXPECT_EQ(Value("EXTRACT(DAYOFWEEK FROM Stamp)", row), std::to_string(c.WeekDay));
        EXPECT_EQ(Value("EXTRACT(DAYOFYEAR FROM Day)", row), std::to_string(c.YearDay));
        EXPECT_EQ(Value("EXTRACT(MONTH FROM Stamp)", row), std::to_string(c.M));
    }
}

TEST_F(EvaluateTest, LikeInAndBetween) {
    ExprRow abc;
    abc.Name = "abc";
    // Qty is 0 so that the low test of "Qty BETWEEN 1 AND Num" fails and the high bound must stay
    // unread.
    abc.Qty = 0;
    abc.Num = 2;
    ExprRow nulls;
    // LIKE ignores case and has to match the whole text, so 'ab' does not match "abc". A NULL is
    // not LIKE even '%', but it is found IN a list that contains NULL.
    struct {
        const char* Text;
        const ExprRow& Row;
        bool Expected;
    } cases[] = {
        {"Name LIKE 'AB%'", abc, true},      {"Name LIKE 'a_c'", abc, true},
        {"Name LIKE '%C'", abc, true},       {"Name LIKE 'ab'", abc, false},
        {"Name LIKE '%'", nulls, false},     {"Name NOT LIKE 'x%'", nulls, true},
        {"Name NOT LIKE 'a%'", abc, false},  {"Name LIKE Name", abc, true},
        {"Num IN (1, 2, 3)", abc, true},     {"Num NOT IN (1, 3)", abc, true},
        {"Num IN (1, NULL)", nulls, true},   {"Num IN (1, 3)", nulls, false},
        {"Num BETWEEN 1 AND 3", abc, true},  {"Num NOT BETWEEN 3 AND 4", abc, true},
        {"Name IN ('x', 'abc')", abc, true},
    };
    for (const auto& c : cases) EXPECT_EQ(Matches(c.Text, c.Row), c.Expected) << c.Text;

    // The high bound is read only when the low test holds.
    Table.Reads.clear();
    EXPECT_FALSE(Matches("Qty BETWEEN 1 AND Num", abc));
    // Matches evaluates the text twice, as a value and as a condition, so a count of zero shows
    // that both routes skip the operand.
    EXPECT_EQ(Table.Reads["Num"], 0);
    EXPECT_TRUE(Matches("Num BETWEEN 1 AND Num", abc));
    // AND and OR evaluate their right operand first and skip the left when it decides.
    Table.Reads.clear();
    EXPECT_FALSE(Matches("Name = 'abc' AND Num = 5", abc));
    EXPECT_EQ(Table.Reads["Name"], 0);
    EXPECT_TRUE(Matches("Name = 'x' OR Num = 2", abc));
    // The counts are not cleared after the AND case, so this zero covers both operators.
    EXPECT_EQ(Table.Reads["Name"], 0);
    // IF evaluates only the chosen branch; COALESCE stops at the first value.
    Table.Reads.clear();
    // The returned texts are dropped; only the reads matter. Num is 2, so IF takes THEN and
    // COALESCE stops at its first argument, and neither needs Qty.
    Value("IF(Num = 2 THEN 1 ELSE Qty)", abc);
    Value("COALESCE(Num, Qty)", abc);
    EXPECT_EQ(Table.Reads["Qty"], 0);
}

TEST_F(EvaluateTest, OptionCompareAndCase) {
    // Builds a string constant without the parser, for calling the operator routines directly. The
    // caller owns the token and hands it to a holder.
    auto text = [](const char* s) {
        TExpToken* t = NewExpToken();
        t->Kind = tkConstant;
        t->DataType = fldString;
        SetExpText(t, s);
        return t;
    };
    TExpTreeHolder left(text("Abcd")), right(text("aBc")), result(NewExpToken());
    // The operator routines expect the result's type and size to be set beforehand; a boolean
    // takes two bytes.
    result->DataType = fldBoolean;
    result->DataSize = 2;
    EvaluateOperator(ecEqual, left.get(), right.get(), result.get(), 0, 0);
    EXPECT_EQ(ExpIntegerValue(result.get()), 0);
    // Three characters without regard to case: "Abc" equals "aBc". A length of 0 in the next call
    // compares the whole texts, where "Abcd" and "aBc" differ by the last letter.
    EvaluateOptionCompare(ecEqual, 3, true, left.get(), right.get(), result.get(), 0, 0);
    EXPECT_EQ(ExpIntegerValue(result.get()), 1);
    EvaluateOptionCompare(ecEqual, 0, true, left.get(), right.get(), result.get(), 0, 0);
    EXPECT_EQ(ExpIntegerValue(result.get()), 0);
    EvaluateOptionCompare(ecNotEqual, 3, false, left.get(), right.get(), result.get(), 0, 0);
    EXPECT_EQ(ExpIntegerValue(result.get()), 1);
    // A prefix longer than the column's text compares the text's end too.
    EvaluateOptionCompare(ecEqual, 5, true, right.get(), left.get(), result.get(), 0, 0);
    EXPECT_EQ(ExpIntegerValue(result.get()), 0);
}

TEST_F(EvaluateTest, ColumnWithoutCallbackRaises) {
    TExpTreeHolder tree(Table.Parse("Num + 1", false));
    try {
        TExpToken* v = EvaluateExpToken(tree.get(), nullptr, nullptr, 0, 0);
        // Given back before FAIL, which returns from the test at once and would leave the token
        // unreleased.
        ReleaseExpToken(v);
        FAIL() << "no error";
    } catch (const EDbEngineError& e) {
        EXPECT_EQ(e.ErrorCode, DBE_SQLPARSE);
        EXPECT_EQ(e.ErrorContext, "Internal error: Column 'Num' specified illegally");
    }
    // Constant trees need no callback.
    TExpTreeHolder constant(Table.Parse("UPPER('a') + 'b'", false));
    TExpTreeHolder v(EvaluateExpToken(constant.get(), nullptr, nullptr, 0, 0));
    EXPECT_EQ(Show(v.get()), "'Ab'");
}

TEST_F(EvaluateTest, FailingValueSourceGivesEveryTokenBack) {
    ExprRow row;
    // With Num at 1 each text gets as far as Rate: "Num = 1" holds, so AND goes on to its left
    // operand, and the 2 in the IN list does not match. Another value could let the evaluation
    // finish without raising.
    row.Num = 1;
    Table.ThrowOn = "Rate";
    for (const char* text : {"Num + Rate > 1 AND Num = 1", "COALESCE(Num + Rate, 1) = 2", "Num IN (2, Rate)",
                             "ROUND(Rate TO 2) > 1"}) {
        TExpTreeHolder tree(Table.Parse(text, true));
        auto record = Table.Record(row);
        EXPECT_THROW(EvaluateExpToken(tree.get(), record.data(), &Table, 0, 0), std::runtime_error) << text;
        EXPECT_THROW(EvaluateExpCondition(tree.get(), record.data(), &Table, 0, 0), std::runtime_error) << text;
    }
}

TEST_F(EvaluateTest, SubSelectAsksTheQueryForItsRecords) {
    // Num IN (SELECT ...): the sub-select operand stands for the query's one result column.
    testing::FakeQuery query;
    // Parsed as an ordinary IN list and then rewritten by hand into the sub-select form: a new
    // operator code, and the constant turned into an operand that points at the query.
    TExpTreeHolder tree(Table.Parse("Num IN (1)", false));
    tree->Code = ecInSelect;
    TExpToken* sub = tree->Arguments[1];
    sub->Kind = tkSubSelect;
    // The query is declared before the tree, so it is destroyed after it and this pointer stays
    // valid for the tree's whole life.
    sub->Query = &query;
    ExprRow row;
    row.Num = 3;
    auto record = Table.Record(row);
    for (int32_t count : {0, 2}) {
        Table.SubSelectCount = count;
        TExpTreeHolder v(EvaluateExpToken(tree.get(), record.data(), &Table, 0, 0));
        EXPECT_EQ(ExpIntegerValue(v.get()), count > 0 ? 1 : 0);
    }
    // The count is still 2 from the last pass, so the negated form has to answer false.
    tree->Code = ecNotInSelect;
    TExpTreeHolder v(EvaluateExpToken(tree.get(), record.data(), &Table, 0, 0));
    EXPECT_EQ(ExpIntegerValue(v.get()), 0);
    // One filter for each of the three evaluations. Calling the evaluator directly keeps this
    // number exact; going through Value would evaluate each tree a second time as a condition.
    EXPECT_EQ(std::count(query.Calls.begin(), query.Calls.end(), "filter"), 3);
}

TEST_F(EvaluateTest, AssignConvertedKeepsAtMost250Characters) {
    TExpTreeHolder value(NewExpToken()), result(NewExpToken());
    value->DataType = fldString;
    SetExpText(value.get(), std::string(300, 'x'));
    result->DataType = fldString;
    // Room for all 300 characters and the zero byte, so the cut to 250 comes from the conversion
    // and not from a short buffer.
    result->SetDataSize(301);
    AssignConverted(result.get(), value.get());
    EXPECT_EQ(ExpTextValue(result.get()), std::string(250, 'x'));
    // A memo into a short string: the first bytes, the last one a zero.
    value->DataType = fldBlob;
    value->SubType = fldstMemo;
    // The value still holds the 300 characters and only its type has changed. Four bytes leave
    // room for three of them and the zero.
    result->DataSize = 4;
    AssignConverted(result.get(), value.get());
    EXPECT_EQ(ExpTextValue(result.get()), "xxx");
    // The text bytes stay in place, so the flag alone has to make the result NULL.
    value->IsNull = true;
    AssignConverted(result.get(), value.get());
    EXPECT_TRUE(result->IsNull);
}

}  // namespace
}  // namespace dbengine
