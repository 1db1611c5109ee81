// The folder of the catalogs and the active catalog reach the settings as soon as the user chooses
// them: a first run killed (SIGKILL) after choosing both leaves a next start that asks nothing and
// opens that catalog.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/MainUnit.h"
#include "app/ProgramEntry.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/SelectCatalogForm.h"
#include "dbsql/components/DbSession.h"
#include "framework/core/Seams.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Edit.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/UserEnv.h"

namespace {

using namespace framework;

// Drive D: over the private home's root, the program folder its "home" folder.
void ChoicesKeptDrives(platform::testsupport::ScopedUserEnv& Env) {
    std::filesystem::create_directories(Env.Root() + "/home");
    Env.Set("KORVANE_HOME", Env.Root() + "/home");
    Env.Set("KORVANE_DRIVES", "D=" + Env.Root());
    platform::ReloadDriveMap();
    platform::TRegIniFile ini("Software\\Korvane");
    ini.WriteString("TMainForm", "Tips.ShowAtStart", "False");
}

// The first run, in a process of its own (the environment its parent set): the folder dialog is
// answered with the program folder, a catalog "Games" is made and selected, and the process is
// killed before anything else happens.
TEST(ChoicesKeptChild, FirstRunChoosesThenIsKilled) {
    if (std::getenv("KORVANE_CHOICES_KEPT_CHILD") == nullptr)
        GTEST_SKIP() << "a child process of the tests of choices kept";
    platform::ReloadDriveMap();
    SetSleepHandler([](uint32_t) {});
    TFormDriver Driver;
    Driver.Strict = false;
    Driver.Answer(mrOk);  // the folder dialog: the folder it offers, the program's
    ProgramEntry([&] {
        ASSERT_NE(MainForm, nullptr);
        catalog::CurrentCatalogName = "Games";
        {
            catalog::TCatalogStore store;
            store.CreateCatalogConfig(false);
            store.OpenCatalog(true);
        }
        catalog::CurrentCatalogName.clear();
        Driver.AnswerWith([&](TCustomForm& F) {
            auto& select = dynamic_cast<catalog::TSelectCatalogForm&>(F);
            Driver.Click(*select.SelectBtn);
        });
        MainForm->SelectCreateCatalog1Click(nullptr);
        if (catalog::CurrentCatalogName != "Games") _exit(5);
        raise(SIGKILL);
    });
    _exit(6);
}

TEST(ChoicesKept, AFirstRunKilledAfterChoosingTheFolderAndTheCatalogIsNotAFirstRunAgain) {
    platform::testsupport::ScopedUserEnv Env;
    ChoicesKeptDrives(Env);
    Env.Set("KORVANE_CHOICES_KEPT_CHILD", "1");
    const int killed = platform::testsupport::RunInChildProcess([] {
        return platform::testsupport::ExecThisTestProgram("ChoicesKeptChild.FirstRunChoosesThenIsKilled",
                                                          true);
    });
    Env.Set("KORVANE_CHOICES_KEPT_CHILD", std::nullopt);
    ASSERT_EQ(killed, -1) << "the first run was killed after its choices";
    // The next start asks nothing (a strict driver fails on any dialog) and opens the catalog.
    SetSleepHandler([](uint32_t) {});
    TFormDriver Driver;
    Driver.Strict = true;
    bool ran = false;
    ProgramEntry([&] {
        ran = true;
        ASSERT_NE(MainForm, nullptr);
        EXPECT_EQ(catalog::CatalogDataFolder.rfind("D:\\home", 0), 0u) << catalog::CatalogDataFolder;
        EXPECT_EQ(catalog::CurrentCatalogName, "Games");
        EXPECT_EQ(MainForm->ActiveCatalogName->Caption(), "Games");
        MainForm->ExitProgram1->Click();
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(Driver.Shown.empty());
    SetSleepHandler({});
    dbsql::DefaultSession().SetActive(false);
    catalog::ProgramFolder.clear();
    catalog::CatalogDataFolder.clear();
    catalog::CurrentCatalogName.clear();
}

}  // namespace
