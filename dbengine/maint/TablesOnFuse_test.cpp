// A shared table edited on a file system in user space (a folder mounted again by bindfs), which
// need not keep a shared writable view of a file as a local one does (some refuse the file's next
// appends once one exists): its commits write in place by write calls, no view is made, and the
// table verifies clean with every edit in it. The same edits on the local disk do make views, so
// that the test would see one made. Skipped where no such file system can be mounted (no bindfs,
// no /dev/fuse, not allowed).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "platform/Files.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

class TablesOnFuseTest : public testsupport::TableFixture {
protected:
    void TearDown() override {
        TableFixture::TearDown();
        if (Mounted) {
            const std::string unmount = "fusermount -u '" + MountPoint + "' >/dev/null 2>&1";
            EXPECT_EQ(std::system(unmount.c_str()), 0);
        }
    }

    // A folder of the database folder mounted again by bindfs at FUSE; false when it cannot be.
    bool MountFuse() {
        if (access("/dev/fuse", R_OK | W_OK) != 0) return false;
        const std::string source = Root.Path() + "/under";
        MountPoint = Root.Path() + "/FUSE";
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(MountPoint);
        const std::string make = "bindfs '" + source + "' '" + MountPoint + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return false;
        struct statfs fs {};
        Mounted = statfs(MountPoint.c_str(), &fs) == 0 && (fs.f_type == 0x65735546 /* FUSE */);
        return Mounted;
    }

    // Makes table T in the database at `folder` and edits it: inserts with memos, then the same
    // records changed again and again, single edits and transactions. Verify's log of it after.
    std::vector<std::string> EditTable(const std::string& folder) {
        Database = Session->OpenDataDirectory(folder, folder, false);
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 24), Field(2, "Count", fldInteger),
                      Field(3, "Notes", fldBlob, 0, fldstMemo)};
        def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("ByCount", {2}, false)};
        CreateTableFrom("T", def);
        TDataCursor c(Database);
        c.SetTableName("T");
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        // The name is set on insert only; the count and memo change.
        auto fill = [&](int record, int32_t count) {
            if (count == 0) {
                uint8_t v[32] = {};
                const std::string name = "R" + std::to_string(record);
                std::memcpy(v, name.data(), name.size());
                c.PutField(1, b.data(), v, false, false);
            }
            uint8_t n[4];
            PutInt32(n, count);
            c.PutField(2, b.data(), n, false, false);
            const std::string memo(static_cast<size_t>(100 + (record * 37 + count) % 900), 'm');
            int32_t size = 0;
            c.OpenBlob(3, b.data(), BlobOpenWrite, false, true, size);
            c.TruncateBlob(3, b.data(), 0, false);
            c.PutBlob(3, b.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                      static_cast<int32_t>(memo.size()), false);
        };
        constexpr int Records = 40;
        for (int r = 0; r < Records; ++r) {
            c.ClearRecordBuffer(b.data());
            fill(r, 0);
            c.InsertRecord(b.data(), false);
        }
        for (int round = 1; round <= 10; ++round) {
            const bool inTransaction = round % 2 == 0;
            if (inTransaction) Database->StartTransaction(false);
            c.SetToBegin();
            int r = 0;
            while (c.GetNextRecord(b.data()) == 0 && r < Records) {
                c.GetCurrentRecord(b.data(), true);
                fill(r++, round);
                c.ModifyRecord(b.data(), true, false);
            }
            if (inTransaction) Database->Commit(true, false, false);
        }
        c.CloseCursor(false);
        return VerifyLog("T", true);
    }

    std::string MountPoint;
    bool Mounted = false;
};

TEST_F(TablesOnFuseTest, ATableEditedOnAFileSystemInUserSpaceMakesNoViewAndVerifiesClean) {
    {
        SCOPED_TRACE("the local disk");
        const uint64_t before = platform::WriteViewsMade();
        EXPECT_EQ(EditTable("D:\\"), std::vector<std::string>{});
        EXPECT_GT(platform::WriteViewsMade(), before) << "the local disk's edits made no view";
    }
    if (!MountFuse()) GTEST_SKIP() << "no file system in user space can be mounted here";
    SCOPED_TRACE("the file system in user space");
    const uint64_t before = platform::WriteViewsMade();
    EXPECT_EQ(EditTable("D:\\FUSE\\"), std::vector<std::string>{});
    EXPECT_EQ(platform::WriteViewsMade(), before);
}

}  // namespace
}  // namespace dbengine
