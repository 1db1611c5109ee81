/*
 * Drives TPageTable with a long random sequence and compares it with a std::map that records, for
 * each number, the table holding it and the page's address. Nodes carry pages in and out of the
 * tables, so the address must survive each move. The fixed seed makes a failure repeatable.
 */
#include "dbengine/index/PageTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "dbengine/index/Page.h"

namespace dbengine {
namespace {

// Random inserts, lookups and extractions over two tables, nodes moving between them, against a
// model of which table holds which number.
TEST(PageTableTest, NodesMoveBetweenTablesAndEveryNumberFindsItsPage) {
    TPageTable tables[2];
    std::map<int32_t, std::pair<int, TPage*>> model;
    std::mt19937 random(5);
    // Looks up each modelled number in its own table and in the other one, where it must be
    // absent; the sizes then rule out leftover entries.
    auto check = [&] {
        size_t held[2] = {0, 0};
        for (const auto& [number, where] : model) {
            ++held[where.first];
            auto at = tables[where.first].find(number);
            ASSERT_NE(at, tables[where.first].end());
            EXPECT_EQ(at->first, number);
            EXPECT_EQ(at->second.get(), where.second);
            EXPECT_EQ(tables[1 - where.first].count(number), 0u);
        }
        EXPECT_EQ(tables[0].size(), held[0]);
        EXPECT_EQ(tables[1].size(), held[1]);
    };
    // Plain numbers run from 0 to 2999, chunks 0 to 5 of 512 slots. Every fifth step adds 100000,
    // which starts in chunk 195 and leaves the chunks between unmade.
    for (int step = 0; step < 20000; ++step) {
        // Numbers across several chunks, some far apart.
        const int32_t number = static_cast<int32_t>(random() % 3000) + (step % 5 == 0 ? 100000 : 0);
        const int t = static_cast<int>(random() % 2);
        auto known = model.find(number);
        if (known == model.end()) {
            TPageTable::node_type node = TPageTable::MakeNode(std::make_unique<TPage>());
            TPage* page = node.mapped().get();
            node.key() = number;
            ASSERT_TRUE(tables[t].insert(std::move(node)).inserted);
            // The insert empties a node only when it accepts it, so the moved-from node can still
            // be tested here.
            EXPECT_FALSE(node);
            model[number] = {t, page};
        } else if (random() % 3 == 0) {
            // A second page of the same number is refused and stays with the caller.
            TPageTable::node_type twin = TPageTable::MakeNode(std::make_unique<TPage>());
            twin.key() = number;
            EXPECT_FALSE(tables[known->second.first].insert(std::move(twin)).inserted);
            EXPECT_TRUE(twin);
        } else {
            TPageTable& from = tables[known->second.first];
            TPageTable::node_type node = from.extract(from.find(number));
            ASSERT_TRUE(node);
            EXPECT_EQ(node.key(), number);
            EXPECT_EQ(node.mapped().get(), known->second.second);
            // Table t may be the one the node just left, so reinsertion is covered as well.
            // Otherwise the page dies with the node and its number becomes free again.
            if (random() % 2 == 0) {
                ASSERT_TRUE(tables[t].insert(std::move(node)).inserted);
                known->second.first = t;
            } else {
                model.erase(known);
            }
        }
        if (step % 1000 == 0) check();
    }
    check();
    // Neither lookup may touch a slot: -1 is turned away before the shift, and 1 << 30 lies past
    // the last chunk.
    EXPECT_EQ(tables[0].find(-1), tables[0].end());
    EXPECT_EQ(tables[0].find(1 << 30), tables[0].end());
    tables[0].clear();
    EXPECT_TRUE(tables[0].empty());
    for (const auto& [number, where] : model) {
        if (where.first == 0) {
            EXPECT_EQ(tables[0].count(number), 0u);
        }
    }
}

}  // namespace
}  // namespace dbengine
