// What the opening says of a move cut short names its files in the order of their names, whatever
// order the move took them in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/RemovedEntries.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/testsupport/TestDrives.h"

namespace catalog {
namespace {

using namespace framework;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// Each test gets a program folder mounted as D: and a source disk as S:, both temporary, with one
// new catalog, GAMES, opened on D:. The catalog code finds its tables through process-wide
// globals, so SetUp points them at D: and TearDown empties them again for the next test.
struct ListedNamesOrderTest : ::testing::Test {
    TFormDriver Driver;
    TTempFolder Program, Disk;
    std::unique_ptr<TScopedDrives> Drives;

    void SetUp() override {
        // Waits return at once, so a retry costs the test no time.
        SetSleepHandler([](uint32_t) {});
        Driver.Strict = false;
        Drives = std::make_unique<TScopedDrives>("D=" + Program.Path() + ";S=" + Disk.Path() +
                                                 "|label=SOURCE|serial=0000ABCD");
        ProgramFolder = "D:\\";
        CatalogDataFolder = "D:\\";
        dbsql::TDbTable configs;
        configs.SetDatabaseName("D:\\");
        configs.SetTableName("CatalogConfigs");
        DefineTable(configs, CatalogConfigsSchema());
        configs.CreateTable();
        CurrentCatalogName = "GAMES";
        TCatalogStore store;
        store.CreateCatalogConfig(false, {30, 60, 20});
        store.OpenCatalog(true);
    }
    void TearDown() override {
        // The session's tables lie on D:, so it is closed before the drives are unmapped.
        dbsql::DefaultSession().SetActive(false);
        CurrentCatalogName.clear();
        ProgramFolder.clear();
        CatalogDataFolder.clear();
        Drives.reset();
        SetSleepHandler({});
    }
};

TEST_F(ListedNamesOrderTest, AMoveCutShortListsItsFilesByName) {
    // Neither sorted nor of one case: a plain byte comparison would put f033 after F100, since 'f'
    // (0x66) follows 'F' (0x46).
    const std::vector<std::string> Taken{"F034", "f033", "F032", "F026", "F100"};
    {
        dbsql::TDbTable sum;
        sum.SetDatabaseName("D:\\");
        sum.SetTableName("GAMES_SUM");
        sum.Open();
        sum.Append();
        sum.FieldByName("CatalogVolumeLabel")->SetAsString("SRC1");
        sum.FieldByName("ActualVolumeLabel")->SetAsString("SOURCE");
        // Label and serial match the S: drive mounted in SetUp and the source given to the removal
        // below.
        sum.FieldByName("SerialNumber")->SetAsInteger(0xABCD);
        sum.Post();
        dbsql::TDbTable cat;
        cat.SetDatabaseName("D:\\");
        cat.SetTableName("GAMES_CAT");
        cat.Open();
        for (const std::string& Name : Taken) {
            cat.Append();
            cat.FieldByName("VolumeLabel")->SetAsString("SRC1");
            cat.FieldByName("FolderName")->SetAsString("\\DATA");
            cat.FieldByName("FileName")->SetAsString(Name);
            cat.Post();
        }
    }
    {
        // The block ends with the names given and nothing more called on the removal, which leaves
        // the move cut short. No such files were ever created on S:.
        TRemovedEntries removal("GAMES", {"SRC1"}, true, {'S', "SOURCE", 0xABCD}, {'T', "TARGET1", 0x11});
        for (const std::string& Name : Taken) removal.Name("\\DATA", Name);
    }
    dbsql::DefaultSession().SetActive(false);
    // Only what the second opening shows is searched.
    Driver.Shown.clear();
    TCatalogStore().OpenCatalog(true);
    std::string Told;
    for (const auto& S : Driver.Shown)
        if (S.Text.find("Their Entries Are Now Removed") != std::string::npos) Told = S.Text;
    // One unbroken string fixes the order, and the colon and blank line before F026 leave no room
    // for an earlier name.
    EXPECT_NE(
        Told.find(
            ":\r\n\r\n\\DATA\\F026\r\n\\DATA\\F032\r\n\\DATA\\f033\r\n\\DATA\\F034\r\n\\DATA\\F100\r\n"),
        std::string::npos)
        << Told;
}

}  // namespace
}  // namespace catalog
