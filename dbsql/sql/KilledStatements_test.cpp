// Long statements with the SQL layer's commits in between, on a table opened shared (with a
// primary key and a secondary index, and caches small enough that pages and records are written
// out at every commit), killed before a change to a file of the folder: the table then reads the
// same rows through every index as its record count says, verify finds it clean, and the
// statement runs again. Every change is a kill point with KORVANE_ENGINE_SOAK set; otherwise
// about forty of each statement's are.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dbsql/testsupport/KilledSqlTest.h"
#include "platform/Files.h"

namespace dbsql {
namespace {

class KilledStatementTest : public KilledSqlTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        Session->DataBufferSize = 2048;
        Session->MaxDataBufferRecords = 16;
        Session->IndexBufferSize = 2048;
    }

    void MakeTables() {
        for (const auto& entry : std::filesystem::directory_iterator(Root.Path()))
            std::filesystem::remove(entry.path());
        std::vector<std::vector<TCell>> source, target;
        for (int i = 0; i < 240; ++i) {
            source.push_back({std::to_string(i), "s" + std::to_string(i % 7)});
            if (i % 2 == 0)
                target.push_back({std::to_string(i), "x" + std::to_string(i % 5), std::string(40, 'p')});
        }
        using dbengine::testsupport::Field;
        using dbengine::testsupport::Index;
        MakeTable("S", {Field(1, "A", dbengine::fldInteger), Field(2, "S", dbengine::fldString, 12)},
                  Index("", {1}, true), {}, source);
        MakeTable("N",
                  {Field(1, "A", dbengine::fldInteger), Field(2, "S", dbengine::fldString, 12),
                   Field(3, "Pad", dbengine::fldString, 60)},
                  Index("", {1}, true), {Index("ByS", {2})}, target);
    }

    // The rows of N (A|S) through the index, sorted; the record count beside them.
    std::vector<std::string> Through(const std::string& index, int32_t& count) {
        dbengine::TDataCursor c(Database);
        c.SetTableName("N");
        c.OpenCursor();
        c.SetIndexName(index);
        c.SetToBegin();
        std::vector<uint8_t> b(c.GetRecordSize());
        std::vector<std::string> rows;
        while (c.GetNextRecord(b.data()) == 0) {
            uint8_t a[8] = {}, s[16] = {};
            bool blankA = false, blankS = false;
            c.GetField(1, b.data(), a, blankA);
            c.GetField(2, b.data(), s, blankS);
            rows.push_back(std::to_string(dbengine::GetInt32(a)) + "|" + reinterpret_cast<const char*>(s));
        }
        count = c.GetRecordCount();
        c.CloseCursor(false);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    bool VerifiesClean() {
        dbengine::TDataCursor c(Database);
        c.SetTableName("N");
        c.SetExclusive(true);
        return c.VerifyRepairTable(true, false, false, true, false);
    }
};

TEST_F(KilledStatementTest, AStatementKilledAnywhereLeavesEveryIndexTellingTheTruth) {
    const char* statements[] = {
        "Insert Into \"N\" Select A + 1, S, 'inserted' From \"S\" Where A / 2 * 2 <> A Commit Interval 16",
        "Update \"N\" Set S = 'u', Pad = 'updated' Where A > 30 Commit Interval 16",
        "Delete From \"N\" Where A > 30 Commit Interval 16",
    };
    const bool all = std::getenv("KORVANE_ENGINE_SOAK") != nullptr;
    for (const char* sql : statements) {
        MakeTables();
        const int changes = CountChanges(sql);
        const int step = all ? 1 : std::max(1, changes / 40);
        for (int n = 1; n <= changes; n += step) {
            SCOPED_TRACE(std::string(sql) + ": killed before change " + std::to_string(n) + " of " +
                         std::to_string(changes));
            MakeTables();
            KilledAt(n, sql);
            try {
                int32_t byKey = -1, byS = -1;
                const std::vector<std::string> keyed = Through("", byKey);
                const std::vector<std::string> bySRows = Through("ByS", byS);
                EXPECT_EQ(keyed, bySRows);
                EXPECT_EQ(static_cast<int32_t>(keyed.size()), byKey);
                EXPECT_TRUE(VerifiesClean());
                Execute(sql);
                EXPECT_EQ(Through("", byKey), Through("ByS", byS));
            } catch (const dbengine::EDbEngineError& e) {
                ADD_FAILURE() << e.what();
            }
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace dbsql
