// After an offload move, the catalog forgets the moved files' entries on the source disk: only on the
// volumes that are that disk by its serial number (and its label, unless it was relabelled), under an
// operation record; a source disk that matches no volume is named, with what to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/testsupport/CatalogTestFixture.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"
#include "tools/offload/DiskFillForm.h"

namespace tools {
namespace {

using namespace framework;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

class MovedSourcesTest : public catalog::testsupport::TCatalogFixture {
protected:
    platform::testsupport::ScopedUserEnv Env;
    TTempFolder Source;
    std::unique_ptr<TScopedDrives> SourceDrives;

    void SetUp() override {
        TCatalogFixture::SetUp();
        catalog::CurrentCatalogName = "Games";
        catalog::TCatalogStore store;
        store.CreateCatalogConfig(false, {30, 60, 20});
        store.OpenCatalog(true);
        Source.WriteFile("FILES/STAYS.TXT", "stays");
        Source.WriteFile("FILES/SUB/ONE.BIN", "1");
        Catalogue();
    }
    // The source disk catalogued anew.
    void Catalogue() {
        Source.WriteFile("FILES/ONE.BIN", "1");
        Source.WriteFile("FILES/TWO.BIN", "22");
        catalog::RemoveVolume("Games", "SOURCE");
        MapSource("SOURCE", "0000ABCD");
        cataloging::TCatalogRunRequest request;
        request.Fields.DriveLetter = 'S';
        request.Fields.StartFolder = "S:\\FILES\\";
        request.Fields.Recurse = true;
        request.PauseAfter = false;
        ASSERT_TRUE(cataloging::RunCatalogDisk(request));
    }
    void TearDown() override {
        SourceDrives.reset();
        TCatalogFixture::TearDown();
    }
    void MapSource(const std::string& Label, const std::string& Serial) {
        SourceDrives.reset();
        SourceDrives = std::make_unique<TScopedDrives>("D=" + Root.Path() + ";S=" + Source.Path() +
                                                       "|label=" + Label + "|serial=" + Serial);
    }
    std::vector<std::string> Catalogued() {
        auto t = Table("Games_CAT");
        t->Open();
        std::vector<std::string> names;
        for (t->First(); !t->Eof(); t->Next())
            names.push_back(t->FieldByName("FolderName")->AsString() + "\\" +
                            t->FieldByName("FileName")->AsString());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The moved files' entries forgotten as the offload window does once they left their folder.
    void Forget() {
        std::filesystem::remove(Source / "FILES/ONE.BIN");
        std::filesystem::remove(Source / "FILES/TWO.BIN");
        auto* form = TCustomForm::Create<TDiskFillForm>(Application);
        form->Folder->SetCaption("S:\\FILES");
        form->MovedNames = {"ONE.BIN", "TWO.BIN"};
        form->ForgetMovedSources();
        form->Free();
    }
};

TEST_F(MovedSourcesTest, TheMovedFilesAreForgottenOnlyOnTheDiskOfTheSameSerialNumber) {
    const std::vector<std::string> all{"\\FILES\\ONE.BIN", "\\FILES\\STAYS.TXT", "\\FILES\\SUB\\ONE.BIN",
                                       "\\FILES\\TWO.BIN"};
    ASSERT_EQ(Catalogued(), all);
    const struct {
        const char* Why;
        const char* Label;
        const char* Serial;
        const char* Named;  // the disk as the message names it; none: no message, the entries go
    } cases[] = {
        {"relabelled since it was catalogued: the same disk", "RENAMED", "0000ABCD", nullptr},
        {"another disk of the same label", "SOURCE", "00001111",
         "The Source Disk (Drive S:, Label \"SOURCE\", Serial Number 0000-1111)"},
        {"a disk without a serial number", "SOURCE", "00000000",
         "The Source Disk (Drive S:, Label \"SOURCE\", Serial Number 0000-0000)"},
        {"the disk itself", "SOURCE", "0000ABCD", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        Catalogue();
        ASSERT_EQ(Catalogued(), all);
        MapSource(c.Label, c.Serial);
        Driver.Shown.clear();
        Forget();
        if (c.Named != nullptr) {
            EXPECT_EQ(Catalogued(), all) << "nothing is forgotten on a disk that is not the source";
            ASSERT_EQ(Driver.Shown.size(), 1u);
            const std::string& text = Driver.Shown[0].Text;
            EXPECT_NE(text.find(c.Named), std::string::npos) << text;
            EXPECT_NE(text.find("Matches No Volume Of Catalog \"Games\" By Its Serial Number"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("Lists Moved Files In That Folder On Volume \"SOURCE\""), std::string::npos)
                << text;
            EXPECT_NE(text.find("Catalog That Disk Again Before Any Cleanup"), std::string::npos) << text;
        } else {
            EXPECT_TRUE(Driver.Shown.empty());
            // The moved files go; the file left behind and the one in the folder below stay.
            EXPECT_EQ(Catalogued(),
                      (std::vector<std::string>{"\\FILES\\STAYS.TXT", "\\FILES\\SUB\\ONE.BIN"}));
        }
        EXPECT_TRUE(catalog::InterruptedOperations("Games").empty());
    }
}

}  // namespace
}  // namespace tools
