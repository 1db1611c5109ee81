// A table whose BLOB file is gone (its data and index files whole): verify says so and changes
// nothing; repair makes an empty BLOB file, keeps every record, empties the BLOB fields that pointed
// into the lost file and logs how many values were lost; the table then opens and verifies sound.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/maint/VerifyRepair.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

class LostBlobFileTest : public testsupport::TableFixture {
protected:
    static constexpr int Rows = 12;

    // Record i is named "R<i>"; every third one has a memo.
    void SetUp() override {
        TableFixture::SetUp();
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 20), Field(2, "Notes", fldBlob, 0, fldstMemo)};
        def.PrimaryIndex = Index("", {1}, true);
        CreateTableFrom("L", def);
        TDataCursor c(Database);
        c.SetTableName("L");
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        for (int i = 1; i <= Rows; ++i) {
            c.ClearRecordBuffer(b.data());
            uint8_t v[32] = {};
            const std::string name = "R" + std::to_string(i);
            std::memcpy(v, name.data(), name.size());
            c.PutField(1, b.data(), v, false, false);
            if (i % 3 == 0) {
                const std::string memo(size_t(700 + i), char('a' + i));
                int32_t size = 0;
                ASSERT_EQ(c.OpenBlob(2, b.data(), BlobOpenWrite, false, true, size), 0);
                ASSERT_EQ(c.PutBlob(2, b.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                                    int32_t(memo.size()), false),
                          0);
            }
            c.InsertRecord(b.data(), false);
        }
        c.CloseCursor(false);
        std::filesystem::remove(Root / "L.BLB");
    }
};

TEST_F(LostBlobFileTest, VerifyTellsItAndRepairKeepsEveryRecordWithItsMemoEmptied) {
    const std::string data = Bytes("L.DAT"), index = Bytes("L.IDX");
    EXPECT_EQ(VerifyLog("L", true), (std::vector<std::string>{"BLOB file is missing"}));
    EXPECT_EQ(Bytes("L.DAT"), data);
    EXPECT_EQ(Bytes("L.IDX"), index);
    EXPECT_FALSE(Exists("L.BLB")) << "verify makes nothing";

    const std::vector<std::string> repaired = VerifyLog("L", false);
    ASSERT_FALSE(repaired.empty());
    EXPECT_EQ(repaired.front(), "BLOB file is missing, error fixed");
    int32_t lost = -1;
    for (const std::string& line : repaired)
        if (BlobValuesLostIn(line) >= 0) lost = BlobValuesLostIn(line);
    EXPECT_EQ(lost, Rows / 3) << testing::PrintToString(repaired);
    EXPECT_EQ(BlobValuesLostIn("BLOB file is missing, error fixed"), -1);
    EXPECT_TRUE(Exists("L.BLB"));

    EXPECT_EQ(VerifyLog("L", true), std::vector<std::string>{});
    std::vector<std::string> names;
    const int32_t count = ForEachRecord("L", [&](TDataCursor& c, uint8_t* record) {
        names.push_back(TextOf(c, 1, record));
        EXPECT_EQ(ReadMemo(c, 2, record), "");
    });
    EXPECT_EQ(count, Rows);
    EXPECT_EQ(names.size(), size_t(Rows));
}

}  // namespace
}  // namespace dbengine
