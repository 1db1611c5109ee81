#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "dbsql/testsupport/SqlTableTest.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbsql {
namespace {

using dbengine::testsupport::Field;
using dbengine::testsupport::Index;

using ConcurrentJoinTest = SqlTableTest;

// A second process changes a row of a join's driving table, already read, while the join reads
// that table in large stretches of its file: the change gets in before the join ends (and the join
// then starts again) or waits for it to end. Either way every row of the driving table comes once,
// matched with its partner, the changed one as it was or as it is now, and the change is made.
TEST_F(ConcurrentJoinTest, ARowChangedElsewhereWhileTheDrivingTableIsReadLeavesEveryRowOnce) {
    constexpr int Rows = 6000;  // wide rows: the driving table spans several stretches
    std::vector<std::vector<TCell>> driving, partners;
    for (int k = 1; k <= Rows; ++k) {
        driving.push_back({std::to_string(k), std::to_string(k), std::string(150, 'p')});
        partners.push_back({std::to_string(k), std::to_string(10 * k)});
    }
    MakeTable("D",
              {Field(1, "K", dbengine::fldInteger), Field(2, "V", dbengine::fldInteger),
               Field(3, "Pad", dbengine::fldString, 200)},
              {}, {}, driving);
    MakeTable("P", {Field(1, "PK", dbengine::fldInteger), Field(2, "W", dbengine::fldInteger)},
              Index("", {1}, true), {}, partners);

    const std::filesystem::path go = Root / "go", changed = Root / "changed", joined = Root / "joined";
    auto await = [](const std::filesystem::path& flag, int milliseconds) {
        for (int i = 0; i < milliseconds && !std::filesystem::exists(flag); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    platform::testsupport::TChildProcess writer([&] {
        await(go, 20000);
        for (;;) {
            const bool last = std::filesystem::exists(joined);
            if (ExecuteError("Update \"D\" Set V = -5 Where (K = 5)") == "(none)") break;
            if (last) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::filesystem::create_directory(changed);
        return 0;
    });
    ASSERT_TRUE(writer.Started());
    bool midway = false;
    const TRows rows = Run("Select K, V, W From \"D\", \"P\" Where (K = PK)", {}, [&](TQueryStatement& s) {
        s.SetProgressCallback([&](TQueryStatement&, int percent, bool&) {
            if (midway || percent <= 0 || percent >= 50) return;
            midway = true;
            std::filesystem::create_directory(go);
            await(changed, 300);
        });
    });
    std::filesystem::create_directory(joined);
    EXPECT_EQ(writer.Wait(), 0) << "the change was made";
    ASSERT_TRUE(midway) << "the change was asked for while the join was under way";
    ASSERT_EQ(rows.size(), static_cast<size_t>(Rows));
    TRows sorted = rows, expected;
    std::sort(sorted.begin(), sorted.end());
    const bool seen = std::find(sorted.begin(), sorted.end(), "5|-5|50") != sorted.end();
    for (int k = 1; k <= Rows; ++k)
        expected.push_back(std::to_string(k) + "|" + std::to_string(k == 5 && seen ? -5 : k) + "|" +
                           std::to_string(10 * k));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(TableRows("D")[4].substr(0, 5), "5|-5|");
}

}  // namespace
}  // namespace dbsql
