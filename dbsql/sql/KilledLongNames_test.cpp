// SELECT ... INTO a table whose name takes 250 bytes on the disk (125 letters of two bytes each
// there, one byte each here), killed before each change to a file of the folder, over no table
// of that name and over one it replaces: under the name is then, with no repair, exactly the
// table it replaces (or none) or exactly the whole new one, which verifies clean; the next open
// leaves nothing of the killed statement's own beside it, and the statement runs again.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dbsql/testsupport/KilledSqlTest.h"
#include "platform/CodePage.h"
#include "platform/Files.h"

namespace dbsql {
namespace {

using dbengine::testsupport::Field;
using dbengine::testsupport::Index;

class KilledLongNameTest : public KilledSqlTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        std::filesystem::create_directory(Root / "work");
        Session->SetPrivateDir("D:\\work");
    }

    const std::string Long = std::string(125, '\xE9');

    void MakeSource() {
        for (const auto& entry : std::filesystem::directory_iterator(Root.Path()))
            if (entry.is_regular_file()) std::filesystem::remove(entry.path());
        std::vector<std::vector<TCell>> rows;
        for (int i = 0; i < 120; ++i)
            rows.push_back({std::to_string(i), "s" + std::to_string(i % 7), std::string(300 + i, 'm')});
        MakeTable("S",
                  {Field(1, "A", dbengine::fldInteger), Field(2, "S", dbengine::fldString, 12),
                   Field(3, "M", dbengine::fldBlob, 0, dbengine::fldstMemo)},
                  Index("", {1}, true), {}, rows);
    }

    // Verifies the table, repairing nothing; the log is kept in Log.
    bool VerifiesClean(const std::string& name) {
        dbengine::TDataCursor c(Database);
        c.SetTableName(name);
        c.SetExclusive(true);
        Log.clear();
        c.SetLogCallback([&](dbengine::TDataCursor&, const std::string& text) { Log.push_back(text); });
        return c.VerifyRepairTable(true, false, false, true, false);
    }
    std::vector<std::string> Log;

    // The folder's files other than S's: the long name's own, nothing else.
    void ExpectOnlyTheTablesFiles() {
        const std::string own = platform::AnsiToUtf8(Long);
        for (const auto& entry : std::filesystem::directory_iterator(Root.Path())) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            if (name.starts_with("S.")) continue;
            EXPECT_TRUE(name == own + ".DAT" || name == own + ".IDX" || name == own + ".BLB")
                << name << " left behind";
        }
    }
};

TEST_F(KilledLongNameTest, ASelectIntoALongNameKilledAnywhereLeavesAWholeTable) {
    const std::string sql = "Select A, S, M Into \"" + Long + "\" From \"S\" Where A > 3";
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a table" : "a new table");
        auto start = [&] {
            MakeSource();
            if (replacing) Execute("Select A, S Into \"" + Long + "\" From \"S\" Where A < 3");
        };
        start();
        const TRows old = replacing ? TableRows(Long) : TRows{};
        ASSERT_EQ(old.size(), replacing ? 3u : 0u);
        const int changes = CountChanges(sql);
        const TRows whole = TableRows(Long);
        ASSERT_EQ(whole.size(), 116u);
        bool killed = true;
        for (int n = 1; killed && n <= changes + 1; ++n) {
            SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(changes));
            start();
            killed = KilledAt(n, sql);
            EXPECT_EQ(killed, n <= changes);
            try {
                // The first open of the name after the kill settles what the statement left.
                if (Database->TableExists(Long, false)) {
                    const TRows rows = TableRows(Long);
                    EXPECT_TRUE(rows == whole || (replacing && rows == old))
                        << rows.size() << " rows: neither the whole new table nor the one it replaces";
                    EXPECT_TRUE(VerifiesClean(Long)) << ::testing::PrintToString(Log);
                } else {
                    EXPECT_FALSE(replacing) << "the table it replaces is gone";
                    dbengine::TDataCursor c(Database);
                    c.SetTableName(Long);
                    EXPECT_THROW(c.OpenCursor(), dbengine::EDbEngineError);
                }
                ExpectOnlyTheTablesFiles();
                Execute(sql);
                EXPECT_EQ(TableRows(Long), whole);
                EXPECT_TRUE(VerifiesClean(Long)) << ::testing::PrintToString(Log);
                ExpectOnlyTheTablesFiles();
            } catch (const dbengine::EDbEngineError& e) {
                ADD_FAILURE() << e.what();
            }
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace dbsql
