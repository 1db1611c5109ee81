#include "dbsql/sql/LikePattern.h"

#include <utility>

#include "dbengine/os/OSLayer.h"

namespace dbsql {

TLikePattern::TLikePattern(uint16_t languageId, uint16_t sortId, std::string pattern)
    : Pattern(std::move(pattern)), TableOf(Pattern.size(), 0) {
    const size_t last = Pattern.find_last_not_of('%');
    TrailingPercents = last == std::string::npos ? 0 : last + 1;
    // One table per distinct character; index 0 stands for a character nothing equals ("\0").
    std::array<int, 256> tableOfChar;
    tableOfChar.fill(-1);
    Tables.emplace_back();
    Tables.front().fill(false);
    tableOfChar[0] = 0;
    for (size_t i = 0; i < Pattern.size(); ++i) {
        const char c = Pattern[i];
        if (c == '%' || c == '_') continue;
        const auto u = static_cast<uint8_t>(c);
        if (tableOfChar[u] < 0) {
            std::array<bool, 256> equal;
            for (int t = 0; t < 256; ++t)
                equal[static_cast<size_t>(t)] =
                    dbengine::CompareLocaleChar(languageId, sortId, static_cast<char>(t), c) == 0;
            tableOfChar[u] = static_cast<int>(Tables.size());
            Tables.push_back(equal);
        }
        TableOf[i] = static_cast<uint8_t>(tableOfChar[u]);
    }
}

// The walk of dbengine::MatchLike: one "%" to go back to, the text one character further on.
bool TLikePattern::Matches(std::string_view text) const {
    const std::string_view pattern = Pattern;
    size_t t = 0, p = 0;
    bool haveBack = false;
    size_t backText = 0, backPattern = 0;
    // The rest of the pattern is one or more "%": it matches any remainder, an empty one too.
    auto restIsPercentRun = [&] { return p < pattern.size() && p >= TrailingPercents; };
    while (!restIsPercentRun()) {
        if (t == text.size() && p == pattern.size()) return true;
        bool matched = false;
        if (t < text.size() || p == pattern.size()) {
            const bool inPattern = p < pattern.size();
            const char c = inPattern ? pattern[p] : '\0';
            if (c == '%') {
                haveBack = true;
                backText = t;
                backPattern = p;
                ++p;
                continue;
            }
            const auto tc = static_cast<uint8_t>(text[t++]);
            if (inPattern && (c == '_' || Tables[TableOf[p]][tc])) {
                ++p;
                matched = true;
            }
        }
        if (matched) continue;
        if (!haveBack) return false;
        p = backPattern;
        t = backText + 1;
        haveBack = false;
    }
    return true;
}

}  // namespace dbsql
