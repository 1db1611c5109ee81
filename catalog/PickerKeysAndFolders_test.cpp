// The catalog picker: Escape closes it from whichever of its controls has the focus, and Select on
// a catalog whose tables lie on another drive names the folder that holds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/SelectCatalogForm.h"
#include "catalog/testsupport/CatalogTestFixture.h"
#include "dbsql/components/DbSession.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/testsupport/TestDrives.h"

namespace {

using namespace catalog;
using namespace framework;

struct PickerTest : catalog::testsupport::TCatalogFixture {
    void MakeCatalog(const std::string& Name) {
        const std::string Current = CurrentCatalogName;
        CurrentCatalogName = Name;
        TCatalogStore Store;
        Store.CreateCatalogConfig(false, {30, 60, 20});
        Store.OpenCatalog(true);
        CurrentCatalogName = Current;
    }
};

// Escape closes the picker as its Close button does, shown modally, with the focus on the list, on
// the navigator or on any button.
TEST_F(PickerTest, EscapeClosesThePickerFromEachOfItsControls) {
    MakeCatalog("Games");
    CurrentCatalogName = "Games";
    std::unique_ptr<TSelectCatalogForm, void (*)(TSelectCatalogForm*)> Form(
        TCustomForm::Create<TSelectCatalogForm>(Application), [](TSelectCatalogForm* F) { F->Free(); });
    const std::vector<std::string> Focused{"DBGrid1", "Navigator",     "SelectBtn", "CloseBtn",
                                           "HelpBtn", "ItemLengthBtn", "OptionsBtn"};
    for (const std::string& Name : Focused) {
        SCOPED_TRACE(Name);
        std::string Closed;
        Driver.AnswerWith([&](TCustomForm& F) {
            auto* Control = dynamic_cast<TWinControl*>(F.FindComponent(Name));
            ASSERT_NE(Control, nullptr);
            Control->SetFocus();
            Driver.RunPending();
            Driver.Key(VK_ESCAPE);
            Driver.RunPending();
            if (F.ModalResult() != mrNone) Closed = F.ClassName();
        });
        EXPECT_EQ(Form->ShowModal(), mrCancel);
        EXPECT_EQ(Closed, "TSelectCatalogForm");
        EXPECT_EQ(CurrentCatalogName, "Games");
    }
}

// The tables of a catalog on another drive (W:\CATS), not beside the catalog folder: Select names
// that folder.
TEST_F(PickerTest, SelectNamesTheFolderOnAnotherDriveThatHoldsTheTables) {
    platform::testsupport::TTempFolder Other;
    std::filesystem::create_directories(Other / "CATS");
    std::filesystem::create_directories(Root / "cats");
    const platform::testsupport::TScopedDrives Drives("D=" + Root.Path() + ";W=" + Other.Path());
    CatalogDataFolder = "W:\\CATS";
    MakeCatalog("WCat");
    dbsql::DefaultSession().SetActive(false);
    CatalogDataFolder = "D:\\cats";
    CurrentCatalogName.clear();
    std::unique_ptr<TSelectCatalogForm, void (*)(TSelectCatalogForm*)> Form(
        TCustomForm::Create<TSelectCatalogForm>(Application), [](TSelectCatalogForm* F) { F->Free(); });
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            auto& Picker = dynamic_cast<TSelectCatalogForm&>(F);
            Picker.CfgTable2->First();
            ASSERT_EQ(Picker.PickedCatalogName(), "WCat");
            Driver.Click(*Picker.SelectBtn);
        },
        mrCancel);
    Form->ShowModal();
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("They Are In W:\\CATS\\: Choose That Folder"), std::string::npos) << Texts()[0];
    EXPECT_EQ(CurrentCatalogName, "");
}

}  // namespace
