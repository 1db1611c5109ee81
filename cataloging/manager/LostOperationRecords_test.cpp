// A volume catalogued by a run, catalogued again and cut short in its merge (the disk of the
// catalog full, so that the run cannot undo it either), after which the table of operations loses
// its files: the next opening names the lost file, keeps the copy of the volume made before the
// run, and puts the volume back as the first run left it when the user says so.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "cataloging/testsupport/CatalogedVolumes.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/Dialogs.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace cataloging {
namespace {

using namespace framework;
using namespace runtest;

class LostOperationRecordsTest : public CatalogedVolumesTest {
protected:
    TVolumeFiles Volume(const std::string& Prefix, int Count) {
        TVolumeFiles v{"BIG", {}};
        for (int i = 1; i <= Count; ++i)
            v.Files.push_back({Prefix + std::to_string(i) + ".TXT", Prefix + " " + std::to_string(i)});
        return v;
    }
    // The rows of a table of the catalog, each without its Tag (a volume put back is numbered anew).
    static V UntaggedRows(const std::string& Table) {
        V rows = WholeRows(Table);
        for (std::string& row : rows) row = row.substr(0, row.find("Tag="));
        return rows;
    }
    std::vector<std::string> KeptFiles() const {
        std::vector<std::string> kept;
        for (const auto& e : std::filesystem::directory_iterator(Program.Path()))
            if (e.path().filename().string().starts_with("Kept"))
                kept.push_back(e.path().filename().string());
        return kept;
    }
};

TEST_F(LostOperationRecordsTest, ARecatalogueCutShortIsPutBackFromItsKeptCopyAfterTheRecordsAreLost) {
    for (const std::vector<std::string>& gone :
         {std::vector<std::string>{"CatalogOperations.DAT"},
          std::vector<std::string>{"CatalogOperations.DAT", "CatalogOperations.IDX"}}) {
        SCOPED_TRACE(gone.size());
        CatalogVolumes({Volume("OLD", 40)});
        const V before = UntaggedRows("CAT1_CAT");
        const V volumeBefore = UntaggedRows("CAT1_SUM");
        {
            // Once the merge has begun, every write to the catalog's tables finds the disk full.
            bool merging = false;
            int writes = 0;
            catalog::OperationPhaseHook = [&](const std::string& Operation, const std::string& Phase) {
                if (Operation == catalog::kOpCatalog && Phase == catalog::kPhaseWrite) merging = true;
            };
            platform::TScopedFileFault full(
                [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                    const std::string name = std::filesystem::path(Native).filename().string();
                    if (merging && Op == platform::TFileOperation::Write && name.starts_with("CAT1_") &&
                        ++writes > 4)
                        return platform::TFileFault{platform::ERROR_DISK_FULL};
                    return platform::TFileFault{};
                });
            for (const auto& e : std::filesystem::directory_iterator(Disk.Path()))
                std::filesystem::remove_all(e.path());
            for (const auto& [path, content] : Volume("NEW", 40).Files) Disk.WriteFile(path, content);
            catalog::StopRequested = false;
            EXPECT_FALSE(CatalogDiskInDriveD(false));
            Driver.RunPending();
            catalog::OperationPhaseHook = nullptr;
        }
        catalog::CurrentCatalogName = "CAT1";
        ASSERT_EQ(catalog::InterruptedOperations("CAT1").size(), 1u) << "the run could not undo itself";
        const std::vector<std::string> kept = KeptFiles();
        ASSERT_FALSE(kept.empty());
        dbsql::DefaultSession().SetActive(false);
        for (const std::string& name : gone)
            for (const auto& e : std::filesystem::directory_iterator(Program.Path()))
                if (SameText(e.path().filename().string(), name)) std::filesystem::remove(e.path());

        Driver.Shown.clear();
        for (int i = 0; i < 3; ++i) Driver.Answer(i == 2 ? IDYES : IDOK);
        catalog::TCatalogStore().OpenCatalog(true);
        EXPECT_EQ(catalog::CurrentCatalogName, "CAT1");
        std::vector<std::string> texts;
        for (const auto& s : Driver.Shown) texts.push_back(s.Text);
        ASSERT_GE(texts.size(), 3u) << testing::PrintToString(texts);
        EXPECT_NE(texts[0].find("CatalogOperations.DAT"), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find("Volume \"BIG\" Of Catalog \"CAT1\""), std::string::npos) << texts[0];
        EXPECT_TRUE(texts[2].ends_with("Undo It Now?")) << texts[2];
        EXPECT_EQ(UntaggedRows("CAT1_CAT"), before);
        EXPECT_EQ(UntaggedRows("CAT1_SUM"), volumeBefore);
        EXPECT_TRUE(KeptFiles().empty());
        EXPECT_TRUE(catalog::InterruptedOperations("CAT1").empty());
        catalog::RemoveVolume("CAT1", "BIG");
    }
}

}  // namespace
}  // namespace cataloging
