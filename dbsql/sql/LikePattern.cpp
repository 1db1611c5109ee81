#include "dbsql/sql/LikePattern.h"

#include <utility>

#include "dbengine/os/OSLayer.h"
#include "dbengine/util/EngineUtils.h"

namespace dbsql {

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
        TableOf[i] = static_cast<uint8_t>(tableOfChar[u]);
    }
}

bool TLikePattern::Matches(std::string_view text) const {
    return dbengine::MatchLikeWalk(text, Pattern, [this](size_t p, uint8_t tc) { return Tables[TableOf[p]][tc]; });
}

}  // namespace dbsql
