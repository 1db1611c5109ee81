// What a walk reads from the data file: records scattered over a stretch of the file come from
// the read units it keeps, and those never outlive a change by another process.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/file/FileList.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "framework/core/Seams.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

constexpr int32_t ReadsRecords = 3000;

// Record i (from 0) is named after a number scattered over the table, so that the walk in name
// order visits the records all over the file's stretch; its serial is i.
std::string ReadsNameOf(int32_t i) {
    char text[16];
    std::snprintf(text, sizeof text, "N%07d", static_cast<int>((int64_t{i} * 1709) % ReadsRecords));
    return text;
}

class RecordReadsTest : public testsupport::TableFixture {
protected:
    void Create(const std::string& name) {
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 12), Field(2, "Serial", fldInteger)};
        def.PrimaryIndex = Index("", {1}, true);
        CreateTableFrom(name, def);
        TDataCursor c(Database);
        c.SetTableName(name);
        c.SetExclusive(true);
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        for (int32_t i = 0; i < ReadsRecords; ++i) {
            c.ClearRecordBuffer(b.data());
            uint8_t v[16] = {};
            const std::string text = ReadsNameOf(i);
            std::memcpy(v, text.data(), text.size());
            c.PutField(1, b.data(), v, false, false);
            PutInt32(v, i);
            c.PutField(2, b.data(), v, false, false);
            c.InsertRecord(b.data(), false);
        }
        c.CloseCursor(false);
    }

    // The serial of every record, by name, in one walk in name order.
    static std::vector<int32_t> Walk(TDataCursor& c) {
        std::vector<int32_t> serials;
        std::vector<uint8_t> b(c.GetRecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(b.data()) == 0) {
            uint8_t v[4] = {};
            bool blank = false;
            c.GetField(2, b.data(), v, blank);
            serials.push_back(GetInt32(v));
        }
        return serials;
    }
};

// Between two walks of this process another process changes every third record; the second walk
// shows each change, with strict change detection and without, though its records would come
// from the units the first walk kept.
TEST_F(RecordReadsTest, AWalkAfterAnotherProcessChangedRecordsShowsTheChanges) {
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "plain");
        const std::string name = strict ? "RS" : "RP";
        Create(name);
        Session->StrictChangeDetection = strict;
        TDataCursor c(Database);
        c.SetTableName(name);
        c.OpenCursor();
        const std::vector<int32_t> before = Walk(c);
        ASSERT_EQ(before.size(), static_cast<size_t>(ReadsRecords));
        TDataFile& data = *c.GetTable()->DataFile;
        EXPECT_GT(data.CachedUnitCount(), 0u);
        EXPECT_LT(data.UnitReads(), 40u);  // a dozen units, not a read per record

        const int child = platform::testsupport::RunInChildProcess([&] {
            try {
                framework::SetSleepHandler({});
                FreeEngineFileList();
                CreateEngineFileList();
                auto* session = new TDataSession(false);
                auto* w = new TDataCursor(session->OpenDataDirectory("D:\\", "D:\\", false));
                w->SetTableName(name);
                w->OpenCursor();
                std::vector<uint8_t> b(w->GetRecordSize());
                w->SetToBegin();
                int changed = 0;
                while (w->GetNextRecord(b.data()) == 0) {
                    uint8_t v[4] = {};
                    bool blank = false;
                    w->GetField(2, b.data(), v, blank);
                    const int32_t serial = GetInt32(v);
                    if (serial % 3 != 0) continue;
                    PutInt32(v, -serial - 1);
                    w->PutField(2, b.data(), v, false, false);
                    w->ModifyRecord(b.data(), true, false);
                    ++changed;
                }
                w->CloseCursor(false);
                return changed == ReadsRecords / 3 ? 0 : 3;
            } catch (...) {
                return 2;
            }
        });
        ASSERT_EQ(child, 0);

        const std::vector<int32_t> after = Walk(c);
        ASSERT_EQ(after.size(), before.size());
        int wrong = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            const int32_t want = before[i] % 3 == 0 ? -before[i] - 1 : before[i];
            if (after[i] != want) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        c.CloseCursor(false);
        Session->StrictChangeDetection = false;
    }
}

}  // namespace
}  // namespace dbengine
