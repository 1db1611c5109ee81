// The Catalog Disk criteria dialog over the fixture disk and catalog: its defaults, the drive and
// start folder, the settings kept between sessions, the catalog's options and runs started from it.

#include "cataloging/dialogs/CatalogDiskSpecForm.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog/CatalogOptionsForm.h"
#include "cataloging/dialogs/SelectDirectoryForm.h"
#include "cataloging/dialogs/testsupport/CatalogDiskFixture.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "cataloging/volume/VolumeForms.h"
#include "dbsql/components/DbTable.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/RadioButton.h"

namespace cataloging {
namespace {

using namespace framework;

// Form is the modeless dialog made by Open and freed in TearDown; Session creates and frees its
// own and leaves Form alone. Refreshes counts the calls to RefreshStatPanels.
struct CatalogDiskSpecTest : testsupport::TCatalogDiskFixture {
    TCatalogDiskSpecForm* Form = nullptr;
    int Refreshes = 0;

    void TearDown() override {
        // The idle handlers set by the tests capture locals by reference, so none may stay
        // installed once the test body has ended. The form goes next, while the fixture it works
        // on still exists.
        Application->OnIdle = nullptr;
        if (Form) Form->Free();
        TCatalogDiskFixture::TearDown();
    }
    TCatalogDiskSpecForm& Open() {
        Form = TCustomForm::Create<TCatalogDiskSpecForm>(Application);
        // Hooked before Show, so that no refresh goes uncounted. The form is shown modelessly,
        // which lets a test work its controls directly.
        Form->RefreshStatPanels = [this] { ++Refreshes; };
        Form->Show();
        Driver.RunPending();
        return *Form;
    }
    // Shows a dialog modally (with the settings kept so far), lets Act work on it and closes it
    // with its Close button.
    void Session(const std::function<void(TCatalogDiskSpecForm&)>& Act) {
        auto* dialog = TCustomForm::Create<TCatalogDiskSpecForm>(Application);
        // The answer is queued before ShowModal, which does not return until the dialog has
        // closed. Leaving through the Close button passes through FormCloseQuery, so the selected
        // drive is recorded for the next session.
        Driver.AnswerWith([&](TCustomForm&) {
            Act(*dialog);
            Driver.Click(*dialog->BitBtn2);
        });
        dialog->ShowModal();
        dialog->Free();
    }
    // The run window open now, or null.
    static TCatalogProgressForm* RunWindow() {
        // The run window is created inside RunCatalogDisk and never handed to the test, so it is
        // looked up among the screen's forms. A null result also serves as proof that the window
        // has been released.
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (auto* f = dynamic_cast<TCatalogProgressForm*>(Screen->Forms(i))) return f;
        return nullptr;
    }
};

// With nothing stored yet, the values are the ones the constructor sets. The empty LastDriveLabel
// makes FormShow leave the drive box alone, so the folder comes from the drive the box starts on.
TEST_F(CatalogDiskSpecTest, ANewDialogShowsTheDefaults) {
    TCatalogDiskSpecForm& f = Open();
    EXPECT_EQ(f.Caption(), "Catalog Disk- Criteria");
    EXPECT_EQ(f.BorderStyle(), bsDialog);
    EXPECT_EQ(f.HelpContext, 25);
    EXPECT_EQ(f.Position, poScreenCenter);
    EXPECT_EQ(f.DriveLetter(), 'D');
    EXPECT_EQ(f.StartDir->Text(), "D:\\");
    EXPECT_TRUE(f.StartDir->ReadOnly());
    EXPECT_EQ(f.StartDir->Color(), clBtnFace);
    EXPECT_EQ(f.SpeedButton1->Hint, "Select Directory From List");
    EXPECT_EQ(f.Recurse->Caption(), "Catalog All Sub-Folders Within This Folder");
    EXPECT_EQ(f.CatalogGroup->Caption(), "Catalog");
    EXPECT_EQ(f.StatsFiles->Caption(), "Disk Stats && Files");
    EXPECT_EQ(f.StatsOnly->Caption(), "Disk Stats Only");
    EXPECT_EQ(f.IgnoreRecycle->Caption(), "Skip Files In The Windows Recycle Bin");
    EXPECT_EQ(f.KeepInMemory->Caption(), "Keep Temporary Database(s) In Memory");
    EXPECT_TRUE(f.Recurse->Checked());
    EXPECT_TRUE(f.StatsFiles->Checked());
    EXPECT_FALSE(f.StatsOnly->Checked());
    EXPECT_TRUE(f.IgnoreRecycle->Checked());
    EXPECT_FALSE(f.KeepInMemory->Checked());
    EXPECT_FALSE(f.LastDriveLabel->Visible());
    EXPECT_EQ(f.LastDriveLabel->Caption(), "");
    EXPECT_EQ(f.BitBtn1->Caption(), "Catalog &Now");
    EXPECT_TRUE(f.BitBtn1->Default());
    EXPECT_EQ(f.OptionsBtn->Caption(), "&Catalog &Options");
    EXPECT_EQ(f.OptionsBtn->Hint, "Set Cataloging And Reporting Options For The Highlighted Catalog");
    EXPECT_EQ(f.BitBtn2->Caption(), "&Close");
    EXPECT_EQ(f.BitBtn3->Caption(), "&Help");
    EXPECT_TRUE(Driver.Grab(f, Grabbed("CatalogDiskCriteria")));
}

TEST_F(CatalogDiskSpecTest, TheStartFolderFollowsTheDriveAndThePicker) {
    TCatalogDiskSpecForm& f = Open();
    // The picker opens on the selected drive's root; OK takes the list's folder.
    Driver.AnswerWith([&](TCustomForm& Form) {
        auto& picker = static_cast<TSelectDirectoryForm&>(Form);
        EXPECT_EQ(picker.DirectoryList->Directory(), "D:\\");
        picker.DirectoryList->SetDirectory("D:\\DOCS");
        picker.SetModalResult(mrOk);
    });
    // The queued answer runs inside this click, while the picker is modal, so its expectations
    // have been checked by the time Click returns.
    Driver.Click(*f.SpeedButton1);
    EXPECT_EQ(f.StartDir->Text(), "D:\\DOCS");
    // Cancel leaves it.
    Driver.Answer(mrCancel);
    Driver.Click(*f.SpeedButton1);
    EXPECT_EQ(f.StartDir->Text(), "D:\\DOCS");
    // Another drive resets a chosen folder to its root.
    f.DriveComboBox->SetDrive('e');
    // The drive was set as a lower-case 'e'; DriveLetter raises it, so the folder shows a capital.
    EXPECT_EQ(f.StartDir->Text(), "E:\\");
    // An error box would have left a beep behind, so an empty history means none appeared.
    EXPECT_TRUE(platform::BeepHistory().empty());
}

TEST_F(CatalogDiskSpecTest, APickerOnADriveWhoseFolderIsMissingIsNotShown) {
    // Released first because a plain assignment would construct the new drive map before
    // destroying the old one.
    Drives.reset();
    Drives = std::make_unique<platform::testsupport::TScopedDrives>(
        "D=" + Disk.Path() + ";P=" + Program.Path() + ";Q=" + Empty.Path() + "/missing");
    // Q is mapped to a folder that does not exist, so the drive can be selected but its folders
    // cannot be read.
    TCatalogDiskSpecForm& f = Open();
    f.DriveComboBox->SetDrive('Q');
    ASSERT_EQ(f.StartDir->Text(), "Q:\\");
    // Cleared so that the count below covers this click alone: one shown form is the message box,
    // which leaves no room for a picker.
    Driver.Shown.clear();
    Driver.Click(*f.SpeedButton1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Error Reading Structure Of Drive Q:"});
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{platform::MB_ICONEXCLAMATION});
    EXPECT_EQ(f.StartDir->Text(), "Q:\\");
}

TEST_F(CatalogDiskSpecTest, SettingsAndTheLastDriveAreKeptForTheNextDialog) {
    // Each value set here is the opposite of its default, so a setting that was not restored would
    // show up as the default in the next session.
    Session([](TCatalogDiskSpecForm& f) {
        f.DriveComboBox->SetDrive('E');
        f.Recurse->SetChecked(false);
        f.StatsOnly->SetChecked(true);
        f.IgnoreRecycle->SetChecked(false);
        f.KeepInMemory->SetChecked(true);
    });
    Session([](TCatalogDiskSpecForm& f) {
        EXPECT_EQ(f.LastDriveLabel->Caption(), "E");
        EXPECT_EQ(f.DriveLetter(), 'E');
        EXPECT_EQ(f.StartDir->Text(), "E:\\");
        EXPECT_FALSE(f.Recurse->Checked());
        // StatsFiles was never set directly; it is off because checking StatsOnly cleared it.
        EXPECT_FALSE(f.StatsFiles->Checked());
        EXPECT_TRUE(f.StatsOnly->Checked());
        EXPECT_FALSE(f.IgnoreRecycle->Checked());
        EXPECT_TRUE(f.KeepInMemory->Checked());
    });
    // A remembered drive the map no longer holds leaves the box on its first drive.
    Drives.reset();
    Drives =
        std::make_unique<platform::testsupport::TScopedDrives>("D=" + Disk.Path() + ";P=" + Program.Path());
    Session([](TCatalogDiskSpecForm& f) {
        EXPECT_EQ(f.DriveLetter(), 'D');
        EXPECT_EQ(f.StartDir->Text(), "D:\\");
        // Only the drive falls back; the other settings are still restored from the first session.
        EXPECT_TRUE(f.StatsOnly->Checked());
    });
    // The session before this one closed with D selected, so D has replaced the remembered E.
    Session([](TCatalogDiskSpecForm& f) { EXPECT_EQ(f.LastDriveLabel->Caption(), "D"); });
}

TEST_F(CatalogDiskSpecTest, CatalogOptionsOpenOnTheCurrentCatalogsRecord) {
    TCatalogDiskSpecForm& f = Open();
    // Found: the options form on the record in edit mode; Save Options keeps a change.
    std::string panel;
    Driver.AnswerWith([&](TCustomForm& Form) {
        auto& options = static_cast<catalog::TCatalogOptionsForm&>(Form);
        // Copied out and compared after the click, because the options form is freed before
        // OptionsBtnClick returns.
        panel = options.CatalogPanel->Caption();
        EXPECT_EQ(options.Table->State(), dsEdit);
        EXPECT_EQ(options.Table->FieldByName("CatalogName")->AsString(), "CAT1");
        Driver.Click(*options.BoxFor("SelectiveCataloging"));
        Driver.Click(*options.BitBtn1);
    });
    Driver.Click(*f.OptionsBtn);
    EXPECT_EQ(panel, "Current Catalog = \"CAT1\"");
    // Reads the record through a second table, so the value seen is the one that was saved and not
    // the form's own edit buffer.
    auto configs = Table("CatalogConfigs");
    configs->Open();
    ASSERT_TRUE(configs->FindKey({Variant(std::string("CAT1"))}));
    EXPECT_TRUE(configs->FieldByName("SelectiveCataloging")->AsBoolean());
    configs->Close();
    EXPECT_TRUE(platform::BeepHistory().empty());

    // The failures: no record for the catalog, no configuration table at all.
    const struct {
        const char* Catalog;
        const char* ProgramFolder;
        const char* Message;
    } failures[] = {
        {"CAT2", "P:\\", "Cannot Find Configuration Data For This Catalog"},
        {"CAT1", "E:\\",
         "Error Retrieving Configuration Data For This Catalog\r\n\r\nThe Table CatalogConfigs.DAT Is Not In "
         "E:\\."},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.Message);
        catalog::CurrentCatalogName = c.Catalog;
        catalog::ProgramFolder = c.ProgramFolder;
        // Shown forms and beeps both accumulate, so they are cleared for each case to be counted
        // on its own.
        Driver.Shown.clear();
        platform::ClearBeepHistory();
        Driver.Click(*f.OptionsBtn);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.Message});
        // The options form has been created by then but not shown; the single entry is the error
        // box.
        EXPECT_EQ(Driver.Shown.size(), 1u) << "no options form";
        EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{platform::MB_ICONHAND});
    }
}

TEST_F(CatalogDiskSpecTest, CatalogNowRunsAndWaitsForCloseAfterASuccessfulRun) {
    TCatalogDiskSpecForm& f = Open();
    // Two runs from the same dialog, with opposite settings each time; the second finds the disk
    // catalogued by the first and is told to replace it.
    const struct {
        bool Recurse, KeepInMemory, IgnoreRecycle, StatsOnly;
        const char* StartDir;
        const char* StartFolder;
        int64_t ToBeCataloged;
        bool AlreadyCataloged;
    } runs[] = {
        {false, true, true, false, "D:\\GAMES", "D:\\GAMES\\", 1, false},
        {true, false, false, true, "D:\\", "D:\\", 0, true},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.StartDir);
        // Written straight into the box, bypassing the picker. The run gives the folder a closing
        // backslash where it lacks one: "D:\GAMES" is expected as "D:\GAMES\", while "D:\" stays
        // as it is.
        f.StartDir->SetText(r.StartDir);
        f.Recurse->SetChecked(r.Recurse);
        f.KeepInMemory->SetChecked(r.KeepInMemory);
        f.IgnoreRecycle->SetChecked(r.IgnoreRecycle);
        (r.StatsOnly ? f.StatsOnly : f.StatsFiles)->SetChecked(true);
        // Filled while the run window is open, since the window is gone when the expectations are
        // checked. The flags start as the opposite of what is expected, so a handler that never
        // fired fails the test.
        struct {
            std::string Caption;
            TCatalogRunSpec Spec;
            bool DialogEnabled = true, CloseReady = false, AbortGone = false;
        } seen;
        int idles = 0;
        // The click on Catalog Now does not return until the run is over, so the idle event is the
        // way to look at the window while it waits for Close.
        Application->OnIdle = [&](TObject*) {
            TCatalogProgressForm* run = RunWindow();
            // The counter is reached only once the window exists and its Close button shows. The
            // first such pass sees 0 and goes on to click Close; later ones return here but still
            // count, so a total of 1 means the wait ended with that click.
            if (!run || !run->CloseBtn->Visible() || idles++) return;
            seen.Caption = run->Caption();
            seen.Spec = run->Spec;
            seen.DialogEnabled = f.Enabled();
            seen.CloseReady = run->CloseBtn->Enabled() && run->ActiveControl() == run->CloseBtn;
            seen.AbortGone = !run->AbortBtn->Visible() && !run->AbortBtn->Enabled();
            Driver.Click(*run->CloseBtn);
        };
        std::string askedAbout;
        // An answer is queued only for the second run. The first must ask nothing, and askedAbout
        // then stays empty.
        if (r.AlreadyCataloged)
            Driver.AnswerWith([&](TCustomForm& F) {
                auto* asked = dynamic_cast<TDiskAlreadyCatalogedForm*>(&F);
                // A failed ASSERT returns from this lambda only; the test body carries on.
                ASSERT_NE(asked, nullptr) << F.Caption();
                askedAbout = asked->MessageLine->Caption();
                Driver.Click(*asked->ReplaceBtn);
            });
        // The count runs on across both runs, so each one is measured from its own starting value.
        const int refreshes = Refreshes;
        Driver.Click(*f.BitBtn1);
        Application->OnIdle = nullptr;
        EXPECT_EQ(askedAbout, r.AlreadyCataloged
                                  ? "A Disk With This Name (\"BACKUP01\") Already Exists In The Catalog."
                                  : "");
        EXPECT_EQ(idles, 1);
        EXPECT_EQ(seen.Caption, "Cataloging Disk In Drive D");
        EXPECT_EQ(seen.Spec.DriveLetter, 'D');
        EXPECT_EQ(seen.Spec.StartFolder, r.StartFolder);
        EXPECT_EQ(seen.Spec.Recurse, r.Recurse);
        EXPECT_EQ(seen.Spec.KeepInMemory, r.KeepInMemory);
        EXPECT_EQ(seen.Spec.IgnoreRecycleBin, r.IgnoreRecycle);
        EXPECT_EQ(seen.Spec.StatsOnly, r.StatsOnly);
        // Both runs are expected to report the same count for the disk, whatever the start folder.
        // ToBeCataloged follows the criteria instead: 1 for D:\GAMES without sub-folders, 0 for
        // stats only.
        EXPECT_EQ(seen.Spec.FilesOnDiskScanned, int64_t(DiskFiles().size()));
        EXPECT_EQ(seen.Spec.ToBeCataloged, r.ToBeCataloged);
        // The dialog is disabled while the run window is open, which prevents a second run from
        // being started, and must be enabled again afterwards.
        EXPECT_FALSE(seen.DialogEnabled);
        EXPECT_TRUE(seen.CloseReady);
        EXPECT_TRUE(seen.AbortGone);
        EXPECT_TRUE(f.Enabled());
        EXPECT_EQ(Refreshes, refreshes + 1);
        // The window goes away while pending messages are handled, so they are run before checking
        // that it is no longer listed.
        Driver.RunPending();
        EXPECT_EQ(RunWindow(), nullptr);
        EXPECT_TRUE(MessageTexts().empty());
    }
}

TEST_F(CatalogDiskSpecTest, AStoppedRunReleasesItsWindowAtOnce) {
    // An empty disk and No to cataloguing it without files: the run stops.
    TCatalogDiskSpecForm& f = Open();
    f.DriveComboBox->SetDrive('E');
    // Becomes true only if the run goes on to wait for Close. The handler then closes the window
    // as well, so a wrong wait fails the expectation instead of hanging the test.
    bool waited = false;
    Application->OnIdle = [&](TObject*) {
        if (TCatalogProgressForm* run = RunWindow(); run && run->CloseBtn->Visible()) {
            waited = true;
            run->CloseBtnClick();
        }
    };
    Driver.Answer(mrNo);
    Driver.Click(*f.BitBtn1);
    Application->OnIdle = nullptr;
    EXPECT_FALSE(waited);
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"There Were No Files Passing Your Include/Exclude Specs Found "
                                       "On This Disk - Catalog It As Having No Files Anyway?"});
    EXPECT_TRUE(f.Enabled());
    // A stopped run ends without an exception, and the panels are still refreshed once.
    EXPECT_EQ(Refreshes, 1);
    Driver.RunPending();
    EXPECT_EQ(RunWindow(), nullptr);
    // The dialog is ready for the next disk.
    Driver.Answer(mrNo);
    Driver.Click(*f.BitBtn1);
    EXPECT_EQ(Refreshes, 2);
}

TEST_F(CatalogDiskSpecTest, AFailureLeavingTheRunStillReleasesItsWindowAndRefreshes) {
    TCatalogDiskSpecForm& f = Open();
    // Something raises while the run window waits for Close.
    Application->OnIdle = [&](TObject*) {
        if (TCatalogProgressForm* run = RunWindow(); run && run->CloseBtn->Visible())
            throw Exception("Window system failure");
    };
    // The exception arises during the wait after a successful run and passes through the handler
    // in BitBtn1Click, which refreshes and rethrows. It ends up in a message box, where the text
    // has gained a full stop.
    Driver.Click(*f.BitBtn1);
    // Removed before the pending messages run, because the handler would throw again for as long
    // as the run window is listed.
    Application->OnIdle = nullptr;
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Window system failure."});
    EXPECT_TRUE(f.Enabled());
    EXPECT_EQ(Refreshes, 1);
    Driver.RunPending();
    EXPECT_EQ(RunWindow(), nullptr);
}

}  // namespace
}  // namespace cataloging
