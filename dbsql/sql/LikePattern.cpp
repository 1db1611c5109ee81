/*
 * Turns a LIKE pattern into lookup tables at construction and answers each match from them. A
 * pattern such as "%port%" is recognised there too and searched for directly; other patterns go
 * through the engine's wildcard walk, which asks the tables whether two characters are equal.
 * Matching changes no member, so one object can serve many texts.
 */
#include "dbsql/sql/LikePattern.h"

#include <string_view>
#include <utility>

#include "dbengine/os/OSLayer.h"
#include "dbengine/util/EngineUtils.h"

namespace dbsql {

// TableOf takes its size from the member, not the moved-from parameter, so Pattern must stay
// declared before it.
TLikePattern::TLikePattern(uint16_t languageId, uint16_t sortId, std::string pattern)
    : Pattern(std::move(pattern)), TableOf(Pattern.size(), 0) {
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
        // The index fits a byte: "%" and "_" get no table and "\0" shares table 0, so there are at
        // most 254.
        TableOf[i] = static_cast<uint8_t>(tableOfChar[u]);
    }
    // For "%port%" first is 1 and last is 4, a run of 4 characters; "port%" has first 0 and "%%"
    // has no run, so both take the general walk.
    const size_t first = Pattern.find_first_not_of('%'), last = Pattern.find_last_not_of('%');
    if (first != std::string::npos && first > 0 && last + 1 < Pattern.size()) {
        const std::string_view run = std::string_view(Pattern).substr(first, last + 1 - first);
        if (run.find_first_of("%_") == std::string_view::npos) {
            Inner = true;
            InnerFrom = first;
            InnerLength = run.size();
        }
    }
}

bool TLikePattern::Matches(std::string_view text) const {
    if (Inner) {
        // The run at each place of the text in turn; most places fail at the run's first
        // character, whose table is looked at alone.
        if (text.size() < InnerLength) return false;
        const uint8_t* tables = TableOf.data() + InnerFrom;
        const std::array<bool, 256>* all = Tables.data();
        const std::array<bool, 256>& first = all[tables[0]];
        const auto* chars = reinterpret_cast<const uint8_t*>(text.data());
        // The size check above keeps this from wrapping; "report" with a run of 4 gives 2, the
        // last place the run still fits.
        const size_t last = text.size() - InnerLength;
        for (size_t at = 0; at <= last; ++at) {
            if (!first[chars[at]]) continue;
            size_t j = 1;
            while (j < InnerLength && all[tables[j]][chars[at + j]]) ++j;
            if (j == InnerLength) return true;
        }
        return false;
    }
    return dbengine::MatchLikeWalk(text, Pattern,
                                   [this](size_t p, uint8_t tc) { return Tables[TableOf[p]][tc]; });
}

}  // namespace dbsql
