// The table of catalog configurations restructured by a process of its own, which is killed before
// each change of the swap that puts the new table in the old one's place, in turn: the next opening of a catalog finds the table
// whole under its name, every definition with the options the user set, puts back what the kill
// left moved aside, and never makes the table anew.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/testsupport/TwoCatalogsFixture.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestDrives.h"

namespace catalog {
namespace {

using namespace framework;

struct KilledConfigsRestructure : testsupport::TTwoCatalogsFixture {
    // The files of the catalogs' folder, by name (the temporary folder below it left out).
    std::vector<std::string> FolderFiles() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void PutBack(const std::string& Saved) {
        dbsql::DefaultSession().SetActive(false);
        platform::testsupport::PutFolderContentsBack(Saved, Root.Path());
    }
};

// A restructure that copies every record into a new table which then takes the old one's place
// (one field a character wider): the old files are moved aside and the new ones moved in.
void RestructureConfigs() {
    dbsql::TDbTable cfg;
    cfg.SetDatabaseName("D:\\");
    cfg.SetTableName(CatalogConfigsSchema().TableName);
    cfg.RestructureFieldDefs.Clear();
    cfg.RestructureFieldDefs.Update();
    cfg.RestructureIndexDefs.Clear();
    cfg.RestructureIndexDefs.Update();
    const int wider = cfg.RestructureFieldDefs.IndexOf("ExpandArchives");
    if (wider < 0) throw EDatabaseError("no field ExpandArchives");
    cfg.RestructureFieldDefs.GetItem(wider)->Size = 10;
    cfg.AlterTable(0, 0, cfg.GetUserMajorVersion(), cfg.GetUserMinorVersion(), false, "", "", 512, -1, true);
}

bool ChangesTheFolder(platform::TFileOperation Op, const std::string& Path) {
    using Op_ = platform::TFileOperation;
    return (Op == Op_::Write || Op == Op_::Rename || Op == Op_::Delete || Op == Op_::SetEndOfFile) &&
           Path.find("CatalogConfigs") != std::string::npos;
}

TEST_F(KilledConfigsRestructure, AKillAnywhereLeavesEveryDefinitionAndNothingIsMadeAnew) {
    SetKeepActivityLog("SRC", true);
    {
        auto cfg = Table("CatalogConfigs");
        cfg->Open();
        ASSERT_TRUE(cfg->FindKey({Variant(std::string("DST"))}));
        cfg->Edit();
        cfg->FieldByName("DoZIP")->SetAsString("False");
        cfg->Post();
    }
    dbsql::DefaultSession().SetActive(false);
    platform::testsupport::TTempFolder saved;
    platform::testsupport::CopyFolderContents(Root.Path(), saved.Path());
    // The folder as an opening leaves it untouched by any restructure.
    Open("SRC");
    ASSERT_EQ(CurrentCatalogName, "SRC");
    dbsql::DefaultSession().SetActive(false);
    const std::vector<std::string> files = FolderFiles();
    PutBack(saved.Path());

    // Where the restructure changes the table's files: a kill before each rename and delete (the
    // swap), and before each write next to one.
    std::vector<std::string> trace;
    {
        platform::TScopedFileFault tracing([&](platform::TFileOperation Op, const std::string& Path, int64_t,
                                               uint32_t) {
            if (ChangesTheFolder(Op, Path))
                trace.push_back((Op == platform::TFileOperation::Write ? "W " : "S ") + Path);
            return platform::TFileFault{};
        });
        RestructureConfigs();
    }
    std::vector<int> points;
    for (size_t i = 0; i < trace.size(); ++i) {
        const auto swap = [&](size_t k) { return k < trace.size() && trace[k][0] == 'S'; };
        if (swap(i) || swap(i + 1) || (i > 0 && swap(i - 1))) points.push_back(int(i) + 1);
    }
    ASSERT_FALSE(points.empty()) << testing::PrintToString(trace);

    for (const int n : points) {
        SCOPED_TRACE("killed before change " + std::to_string(n) + ": " + trace[size_t(n) - 1]);
        PutBack(saved.Path());
        platform::testsupport::TChildProcess child([n] {
            int changes = 0;
            platform::SetFileFaultHook(
                [&changes, n](platform::TFileOperation Op, const std::string& Path, int64_t, uint32_t) {
                    if (ChangesTheFolder(Op, Path) && ++changes == n) ::raise(SIGKILL);
                    return platform::TFileFault{};
                });
            RestructureConfigs();
            return 0;
        });
        ASSERT_EQ(child.Wait(), -1);
        Driver.Shown.clear();
        Open("SRC");
        EXPECT_EQ(CurrentCatalogName, "SRC");
        EXPECT_TRUE(Driver.Shown.empty()) << testing::PrintToString(Texts());
        auto cfg = Table("CatalogConfigs");
        cfg->Open();
        ASSERT_TRUE(cfg->FindKey({Variant(std::string("SRC"))}));
        EXPECT_EQ(cfg->FieldByName("KeepActivityLog")->AsString(), "True");
        ASSERT_TRUE(cfg->FindKey({Variant(std::string("DST"))}));
        EXPECT_EQ(cfg->FieldByName("DoZIP")->AsString(), "False");
        cfg->Close();
        dbsql::DefaultSession().SetActive(false);
        EXPECT_TRUE(Table("CatalogConfigs")->VerifyTable());
        EXPECT_EQ(FolderFiles(), files) << "what the swap moved aside is back, nothing of it left";
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace catalog
