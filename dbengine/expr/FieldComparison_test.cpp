// A comparison of a field with a constant, answered from the record's bytes, must answer as the
// evaluator does for every row: NULLs, empty and padded texts, case and accents in more than one
// language, the ends of the number ranges, constants on either side.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dbengine/expr/ExpEvaluate.h"
#include "dbengine/expr/ExpPrepare.h"
#include "dbengine/expr/ValueTypes.h"
#include "dbengine/testsupport/ExprTable.h"

namespace dbengine {
namespace {

using testing::ExprRow;

std::vector<ExprRow> ComparedRows() {
    std::vector<ExprRow> rows;
    const std::vector<std::optional<std::string>> names = {
        std::nullopt, "",     "a",  "A",  "abc",       "ABC",       "ab",   "b",
        "Zeta",       "zeta", "a ", " a", "\xE9t\xE9", "\xC9T\xC9", "\x80", "12345678901234567890"};
    const std::vector<std::optional<int32_t>> numbers = {
        std::nullopt, std::numeric_limits<int32_t>::min(), -5, 0, 7, std::numeric_limits<int32_t>::max()};
    const std::vector<std::optional<int>> small = {std::nullopt, -32768, -1, 0, 5, 32767};
    const std::vector<std::optional<int64_t>> big = {std::nullopt, std::numeric_limits<int64_t>::min(), -1,
                                                     9000000000LL, std::numeric_limits<int64_t>::max()};
    const std::vector<std::optional<int32_t>> days = {
        std::nullopt, EncodeDayNumber(2024, 3, 9), EncodeDayNumber(2024, 3, 10), EncodeDayNumber(2025, 1, 1)};
    const size_t count = names.size() * 2;
    for (size_t i = 0; i < count; ++i) {
        ExprRow row;
        row.Name = names[i % names.size()];
        row.Num = numbers[i % numbers.size()];
        row.Qty = small[(i / 2) % small.size()];
        row.Big = big[i % big.size()];
        row.Day = days[i % days.size()];
        row.Clock = i % 3 == 0 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(i) * 3600000);
        rows.push_back(row);
    }
    return rows;
}

TEST(FieldComparisonTest, AnswersAsTheEvaluator) {
    struct Case {
        const char* Condition;
        bool Compiled;  // answered from the record's bytes
    };
    const Case cases[] = {
        {"Name >= 'a'", true},
        {"Name > 'a'", true},
        {"Name < 'b'", true},
        {"Name <= 'ABC'", true},
        {"Name = 'abc'", true},
        {"Name <> 'abc'", true},
        {"Name = ''", false},
        {"Name <> ''", false},
        {"Name < ''", false},
        {"Name >= ''", false},
        {"Name = 'a '", true},
        {"Name > '\xE9t\xE9'", true},
        {"'b' > Name", true},
        {"'abc' = Name", true},
        // A text that fills the field, with and without the constant's last byte; prefixes.
        {"Name = '12345678901234567890'", true},
        {"Name > '1234567890123456789'", true},
        {"Name >= 'ab'", true},
        {"'\x80' > Name", true},
        {"'' <> Name", false},
        {"Num > 0", true},
        {"Num = 7", true},
        {"7 <> Num", true},
        {"Num <= -5", true},
        {"Num >= 2147483647", true},
        {"Num < -2147483647", true},
        {"0 < Num", true},
        {"Qty >= 0", true},
        {"Qty < 5", true},
        {"Qty <> -1", true},
        {"Big > 9000000000", true},
        {"Big = -1", true},
        {"Big < 0", true},
        // Left to the evaluator: other kinds of constant, expressions, NULL (an empty text is one),
        // fields of other types.
        {"Num > 2.5", false},
        {"Num + 1 > 2", false},
        {"Num = NULL", false},
        {"Name = NULL", false},
        {"Rate > 1", false},
        {"Name LIKE 'a%'", false},
        {"Num = Qty", false},
        {"Price > 1", false},
        {"Memo = 'x'", false},
    };
    const std::vector<ExprRow> rows = ComparedRows();
    const uint16_t languages[][2] = {{0, 0}, {0x0407, 0}, {0x040C, 0}, {0x0409, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Condition);
        testing::ExprTable table;
        TExpTreeHolder parsed(table.Parse(c.Condition, true));
        // As a filter holds it: constants folded, numbers in the field's type where nothing is lost.
        TExpTreeHolder tree(PrepareExpTree(parsed.get(), &table, 0, 0, false, false));
        const std::unique_ptr<TFieldComparison> comparison = TFieldComparison::Make(tree.get(), table.Fields);
        EXPECT_EQ(comparison != nullptr, c.Compiled);
        if (comparison == nullptr) continue;
        for (size_t r = 0; r < rows.size(); ++r) {
            const std::vector<uint8_t> record = table.Record(rows[r]);
            for (const auto& language : languages) {
                SCOPED_TRACE("row " + std::to_string(r) + " language " + std::to_string(language[0]));
                EXPECT_EQ(comparison->Holds(record.data(), language[0], language[1]),
                          EvaluateExpCondition(tree.get(), record.data(), &table, language[0], language[1]));
            }
        }
    }
}

// Dates and times compared with constants of their own kind, where the type check makes them so.
TEST(FieldComparisonTest, DatesAndTimesAnswerAsTheEvaluator) {
    const std::vector<ExprRow> rows = ComparedRows();
    int compiled = 0;
    for (const char* condition : {"Day > '2024-03-09'", "Day = '2024-03-10'", "Day < '2024-03-10'",
                                  "Clock > '10:00:00'", "Clock = '03:00:00'"}) {
        SCOPED_TRACE(condition);
        testing::ExprTable table;
        TExpTreeHolder parsed;
        try {
            parsed.reset(table.Parse(condition, true));
        } catch (const std::exception&) {
            continue;  // not a condition the type check takes
        }
        TExpTreeHolder tree(PrepareExpTree(parsed.get(), &table, 0, 0, false, false));
        const std::unique_ptr<TFieldComparison> comparison = TFieldComparison::Make(tree.get(), table.Fields);
        if (comparison == nullptr) continue;
        ++compiled;
        for (const ExprRow& row : rows) {
            const std::vector<uint8_t> record = table.Record(row);
            EXPECT_EQ(comparison->Holds(record.data(), 0, 0),
                      EvaluateExpCondition(tree.get(), record.data(), &table, 0, 0));
        }
    }
    EXPECT_GE(compiled, 3);
}

// A long list of whole numbers is searched through a bit per number where the numbers lie close
// together, and in order otherwise: both answer as a look at each literal would.
TEST(FieldComparisonTest, LongListsOfWholeNumbersHoldTheirNumbersOnly) {
    const std::vector<std::vector<int64_t>> lists = {
        {},  // filled below: 40 numbers close together, with gaps
        {-2147483647, -7, 0, 3, 2147483647},
        {-3, -1, 0, 2, 5, 64, 65, 127, 128, 129},
    };
    std::vector<std::vector<int64_t>> used = lists;
    for (int64_t v = -20; v < 100; v += 3) used[0].push_back(v);
    // Long enough to be held in one list node: the second spread far apart, the third close.
    while (used[1].size() < 40) used[1].push_back(used[1].back() + 1000);
    while (used[2].size() < 40) used[2].push_back(used[2].back() + 2);
    for (const std::vector<int64_t>& list : used) {
        std::string text = "Num IN (";
        for (size_t i = 0; i < list.size(); ++i) text += (i ? ", " : "") + std::to_string(list[i]);
        text += ")";
        SCOPED_TRACE(text);
        testing::ExprTable table;
        TExpTreeHolder tree(table.Parse(text, true));
        std::vector<int32_t> probes = {std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()};
        for (const int64_t v : list)
            for (int64_t d = -1; d <= 1; ++d)
                if (v + d >= std::numeric_limits<int32_t>::min() &&
                    v + d <= std::numeric_limits<int32_t>::max())
                    probes.push_back(static_cast<int32_t>(v + d));
        for (const int32_t probe : probes) {
            ExprRow row;
            row.Num = probe;
            const std::vector<uint8_t> record = table.Record(row);
            const bool listed = std::find(list.begin(), list.end(), probe) != list.end();
            EXPECT_EQ(EvaluateExpCondition(tree.get(), record.data(), &table, 0, 0), listed) << probe;
        }
    }
}

}  // namespace
}  // namespace dbengine
