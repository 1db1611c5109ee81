#include "dbsql/sql/LikePattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/util/EngineUtils.h"

namespace dbsql {
namespace {

// Every string of up to maxLength characters from the alphabet.
std::vector<std::string> AllStrings(const std::string& alphabet, size_t maxLength) {
    std::vector<std::string> out{""};
    for (size_t from = 0, length = 1; length <= maxLength; ++length) {
        const size_t to = out.size();
        for (size_t i = from; i < to; ++i)
            for (char c : alphabet) out.push_back(out[i] + c);
        from = to;
    }
    return out;
}

// The prepared pattern answers as the engine's LIKE for every pattern and text over small
// alphabets: wildcards in every position, letters in both cases (Windows-1252 accents among
// them), a character without a case, backtracking over repeated letters.
TEST(LikePatternTest, MatchesAsTheEnginesLikeForEveryShortPatternAndText) {
    const std::string accentLower = "\xE9", accentUpper = "\xC9";  // e acute
    const auto patterns = AllStrings("a%_B" + accentLower, 4);
    const auto texts = AllStrings("Ab" + accentUpper + "1", 4);
    int mismatches = 0;
    for (const std::string& pattern : patterns) {
        const TLikePattern like(0, 0, pattern);
        for (const std::string& text : texts) {
            const bool expected = dbengine::MatchLike(0, 0, text, pattern);
            if (like.Matches(text) != expected && ++mismatches <= 10)
                ADD_FAILURE() << "pattern '" << pattern << "' text '" << text << "': expected " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(LikePatternTest, LongerTextsAndBytesBeyondAscii) {
    struct Case {
        std::string Pattern, Text;
    };
    const Case cases[] = {
        {"%port%", "REPORT.TXT"},   {"%port%", "rep.ort"},      {"%port%", "portpor"},
        {"%aab", "aaaab"},          {"%aab", "aabaab"},         {"a%b%c", "axbxxc"},
        {"a%b%c", "axcxb"},         {"%%", ""},                 {"_%_", "x"},
        {"%\xFF%", "\xFF\xFE"},     {"%\xDF%", "stra\xDF" "e"}, {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"%\xE0%", "\xC0"},         {"\x9A%", "\x8A\x9A"},      {"", ""},
        {"", "a"},
    };
    for (const Case& c : cases) {
        const TLikePattern like(0, 0, c.Pattern);
        EXPECT_EQ(like.Matches(c.Text), dbengine::MatchLike(0, 0, c.Text, c.Pattern))
            << "pattern '" << c.Pattern << "' text '" << c.Text << "'";
    }
}

}  // namespace
}  // namespace dbsql
