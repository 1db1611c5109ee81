#pragma once
// A LIKE pattern prepared once for matching many texts: each pattern character's set of equal
// text characters is looked up in a table built from the engine's character comparison, so a
// match compares no characters through the locale. The result is dbengine::MatchLike's for the
// same language, sort, text and pattern.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dbsql {

class TLikePattern {
public:
    TLikePattern(uint16_t languageId, uint16_t sortId, std::string pattern);

    bool Matches(std::string_view text) const;

private:
    std::string Pattern;
    // Per pattern position: the table of the text characters its character equals (unused for
    // "%" and "_").
    std::vector<uint8_t> TableOf;
    std::vector<std::array<bool, 256>> Tables;
    // A pattern of one run of plain characters between runs of "%" matches the texts that hold
    // that run: the pattern positions of the run, Inner false for any other pattern.
    bool Inner = false;
    size_t InnerFrom = 0, InnerLength = 0;
};

}  // namespace dbsql
