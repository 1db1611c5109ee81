// The main window's commands that open the cataloguing, catalog manager, disk label and offload
// windows: each opens its window modally, frees it, and refreshes the status panels where the
// catalog may have changed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/FrameHelpUnit.h"
#include "app/MainUnit.h"
#include "app/testsupport/MainWindowFixture.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "catalog/SelectCatalogForm.h"
#include "cataloging/dialogs/CatalogDiskSpecForm.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "cataloging/specs/IncludeExcludeForm.h"
#include "cataloging/volume/VolumeForms.h"
#include "controls/entry/CtlArrayEditor.h"
#include "controls/entry/CtlPictureField.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/ui/Messages.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/testsupport/TestDrives.h"
#include "tools/cleanup/DupCleanForm.h"
#include "tools/compare/CompareCatalogsForm.h"
#include "tools/offload/DiskFillForm.h"

using namespace app;
using namespace framework;

namespace {

// The main window over catalog folder D: holding the catalog CAT1, which is current, and drive E:,
// a small disk labelled WORK01 with three files.
class FeatureCommandsTest : public app::testsupport::TMainWindowFixture {
protected:
    // Neither store call takes a catalog name, so CurrentCatalogName is set before the store is
    // used, and the configuration is created before OpenCatalog. The drive mapping comes earlier
    // still, because the catalog folder is reached as D:.
    void SetUp() override {
        TMainWindowFixture::SetUp();
        // Sleeps that go through the seam return at once, so a cataloguing run adds no waiting to
        // the tests.
        SetSleepHandler([](uint32_t) {});
        // Each file holds its own name as text. The one in SUB makes the expected file count 3
        // instead of 2, so a run that skipped subfolders would fail the F2 test.
        for (const char* name : {"A.TXT", "B.TXT", "SUB/C.DAT"}) Disk.WriteFile(name, name);
        BothDrives = std::make_unique<platform::testsupport::TScopedDrives>(
            "D=" + Root.Path() + ";E=" + Disk.Path() + "|label=WORK01|serial=12345678|fs=FAT|type=removable");
        Driver.Strict = false;
        MakeCatalogConfigs();
        catalog::CurrentCatalogName = "CAT1";
        catalog::TCatalogStore store;
        store.CreateCatalogConfig(false, {30, 60, 20});
        store.OpenCatalog(true);
        Progress = TCustomForm::Create<catalog::TProgressForm>(Application);
        // The global only borrows the form; the fixture keeps its own pointer in Progress and
        // frees the form through that.
        catalog::ProgressForm = Progress;
    }
    // Undoes SetUp in an order that matters: the global is cleared before the form it points to is
    // freed, and pending work runs while the main window still exists. The drive mapping goes
    // last, so that the base fixture's teardown can still reach D: and E:.
    void TearDown() override {
        catalog::ProgressForm = nullptr;
        Progress->Free();
        Driver.RunPending();
        SetSleepHandler({});
        TMainWindowFixture::TearDown();
        BothDrives.reset();
    }
    // The categories table, which the tools' windows read, made empty.
    static void MakeCategories() {
        // The table is created on D:, so this works only after SetUp has mapped that drive. Tests
        // call it before opening a window that reads categories.
        dbsql::TDbTable categories;
        categories.SetDatabaseName("D:\\");
        categories.SetTableName("Categories");
        catalog::DefineTable(categories, catalog::CategoriesSchema());
        categories.CreateTable();
    }
    // Finds the first run window among the open forms, or returns null. The F2 test uses it in
    // both ways: polled from the idle handler to find the window, and after the command to show
    // that it has gone.
    static cataloging::TCatalogProgressForm* RunWindow() {
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (auto* f = dynamic_cast<cataloging::TCatalogProgressForm*>(Screen->Forms(i))) return f;
        return nullptr;
    }
    // Counts the open forms that are a T or derive from it. A result of 0 after a modal command
    // has returned is how the tests see that the window was freed and not merely hidden.
    template <class T>
    static int OpenCount() {
        int n = 0;
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (dynamic_cast<T*>(Screen->Forms(i))) ++n;
        return n;
    }

    // Declared before BothDrives and so destroyed after it: the folder behind E: outlives the
    // mapping that names it.
    platform::testsupport::TTempFolder Disk;
    std::unique_ptr<platform::testsupport::TScopedDrives> BothDrives;
    catalog::TProgressForm* Progress = nullptr;
};

TEST_F(FeatureCommandsTest, F2CataloguesADiskAndThePanelsFollowEachRun) {
    // A marker that no refresh would write, so a later "1" can only come from the panels being
    // filled again.
    Form->DisksInCatalog->SetCaption("stale");
    struct {
        bool Modal = false;
        std::string DisksAfterRun, FilesAfterRun;
    } seen;
    // The handler runs inside the dialog's modal loop, while the command is still waiting. It only
    // records what it sees, and the expectations follow once the command has returned.
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            auto& spec = dynamic_cast<cataloging::TCatalogDiskSpecForm&>(F);
            seen.Modal = F.Modal();
            spec.DriveComboBox->SetDrive('E');
            // The click on BitBtn1 returns only after the run window has closed, so nothing after
            // it could press Close. The idle handler does so from within the run, and waits for
            // CloseBtn to become visible because the window exists before the button can be used.
            Application->OnIdle = [&](TObject*) {
                if (auto* run = RunWindow(); run && run->CloseBtn->Visible()) Driver.Click(*run->CloseBtn);
            };
            Driver.Click(*spec.BitBtn1);
            // The handler captures locals by reference, so it must not stay installed after this
            // block.
            Application->OnIdle = nullptr;
            // The run itself refreshed the main window while the dialog stays open.
            seen.DisksAfterRun = Form->DisksInCatalog->Caption();
            seen.FilesAfterRun = Form->FilesInCatalog->Caption();
            // Marked again, so that the "1" checked after the dialog closes proves a second
            // refresh and not what the run left behind.
            Form->DisksInCatalog->SetCaption("stale");
            Driver.Click(*spec.BitBtn2);
        },
        mrCancel);
    // F2 typed on a button of the help frame.
    Form->SimulateBtnClick(5);
    // The cast is unchecked and relies on the simulated click on button 5 having made the help
    // frame current.
    PressInFrame(*static_cast<TFrameHelp*>(Form->Frame)->IndexBtn, VK_F2);
    Driver.RunPending();
    EXPECT_TRUE(seen.Modal);
    // The key was pressed in the help frame, so frame 1 shows that the command also switches to
    // its own frame.
    EXPECT_EQ(Form->CurrentFrame, 1);
    EXPECT_EQ(seen.DisksAfterRun, "1");
    EXPECT_EQ(seen.FilesAfterRun, "3");
    // And once more when the dialog has closed; the dialog is gone.
    EXPECT_EQ(Form->DisksInCatalog->Caption(), "1");
    EXPECT_EQ(Form->ActiveCatalogName->Caption(), "CAT1");
    EXPECT_EQ(OpenCount<cataloging::TCatalogDiskSpecForm>(), 0);
    EXPECT_EQ(RunWindow(), nullptr);
}

// Ctrl+A selects the whole text of a box, so that what is typed next takes its place: a name
// length of a new catalog ("16", Ctrl+A, "80" is 80) and an include spec (".TXT", Ctrl+A, "*.DOC"
// is "*.DOC").
TEST_F(FeatureCommandsTest, CtrlASelectsTheWholeTextOfNumberBoxesAndSpecCells) {
    int length = 0;
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            auto& select = dynamic_cast<catalog::TSelectCatalogForm&>(F);
            // Answers are queued before the click that needs them, in the order the windows
            // appear: the new catalog form first, then the options. The click opens those windows
            // modally, so it would be too late to queue them afterwards.
            Driver.AnswerWith(
                [&](TCustomForm& N) {
                    auto& create = dynamic_cast<catalog::TNewCatalogForm&>(N);
                    create.FileNameLength->SetFocus();
                    Driver.RunPending();
                    // End puts the caret behind the existing text. If Ctrl+A did nothing, typing
                    // would append and "16" would become "1680" instead of 80.
                    Driver.Key(VK_END);
                    Driver.Key('A', ssCtrl);
                    Driver.Type("80");
                    Driver.RunPending();
                    length = create.FileNameLength->GetAsInteger();
                },
                mrCancel);
            Driver.Answer(mrCancel);  // the catalog options that follow
            Driver.Click(*select.NewBtn);
        },
        mrCancel);
    Form->RunCommand("SelectCreateCatalog1", nullptr);
    EXPECT_EQ(length, 80);

    std::string spec;
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            auto& specs = dynamic_cast<cataloging::TIncludeExcludeForm&>(F);
            entry::TCtlPictureArrayEditor& editor = *specs.IncludeEditor;
            editor.SetFocus();
            Driver.RunPending();
            // Half a row height down is the middle of the first row; the click puts that cell into
            // editing, and its text is read through Cell() below.
            Driver.Click(editor, 20, editor.RowHeight() / 2);
            Driver.RunPending();
            Driver.Key(VK_END);
            // Removes up to twelve characters of whatever the cell held, so the test starts from
            // ".TXT" alone. Without a working Ctrl+A the result would be ".TXT*.DOC".
            for (int i = 0; i < 12; ++i) Driver.Key(VK_BACK);
            Driver.Type(".TXT");
            Driver.Key('A', ssCtrl);
            Driver.Type("*.DOC");
            Driver.RunPending();
            spec = Trim(editor.Cell()->GetEditText());
        },
        mrCancel);
    Form->RunCommand("IncludeExcludeSpecs1", nullptr);
    EXPECT_EQ(spec, "*.DOC");
}

TEST_F(FeatureCommandsTest, LabelADiskOpensTheDriveChoosingDialogWithoutACatalog) {
    catalog::CurrentCatalogName.clear();
    // Each flag starts at the opposite of what is expected, so the test also fails if the dialog
    // never opens and the handler never runs.
    bool fromCataloguing = true, driveEnabled = false, modal = false;
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            auto& label = dynamic_cast<cataloging::TDiskLabelForm&>(F);
            fromCataloguing = label.FromCataloguing;
            driveEnabled = label.DriveComboBox->Enabled();
            modal = F.Modal();
        },
        mrCancel);
    Form->RunCommand("LabelADisk1", nullptr);
    EXPECT_TRUE(modal);
    EXPECT_FALSE(fromCataloguing);
    EXPECT_TRUE(driveEnabled);
    EXPECT_EQ(Form->CurrentFrame, 1);
    EXPECT_EQ(OpenCount<cataloging::TDiskLabelForm>(), 0);
    EXPECT_EQ(ShownTexts().size(), 1u) << "no box besides the dialog";
}

TEST_F(FeatureCommandsTest, ManagerAndOffloadOpenTheirWindowsThenRefreshThePanels) {
    const struct {
        const char* Item;
        const char* ClassName;
    } cases[] = {
        {"ManageCatalogs1", "TCatalogManagerForm"},
        {"OffloadFilesToOfflineMedia1", "TDiskFillForm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item);
        // Clears the frame left by the previous case, so the frame number checked below comes from
        // this command.
        NoFrame();
        catalog::CurrentCatalogName = "CAT1";
        // Old values that must both turn empty: the handler clears the current catalog name while
        // the window is open, and only a refresh after it closes can show that.
        Form->ActiveCatalogName->SetCaption("Old");
        Form->DisksInCatalog->SetCaption("12");
        std::string opened;
        bool modal = false;
        // The window leaves another catalog current (none); the main window shows that.
        Driver.AnswerWith(
            [&](TCustomForm& F) {
                opened = F.ClassName();
                modal = F.Modal();
                catalog::CurrentCatalogName.clear();
            },
            mrCancel);
        // Emptied for each case, so the count of shown texts covers this command alone: 1 is the
        // window itself, 2 would mean an extra box.
        Driver.Shown.clear();
        Form->RunCommand(c.Item, nullptr);
        EXPECT_EQ(opened, c.ClassName);
        EXPECT_TRUE(modal);
        EXPECT_EQ(Form->CurrentFrame, 3);
        EXPECT_EQ(Form->ActiveCatalogName->Caption(), "");
        EXPECT_EQ(Form->DisksInCatalog->Caption(), "");
        EXPECT_EQ(ShownTexts().size(), 1u) << "no error box";
    }
    EXPECT_EQ(OpenCount<tools::TDiskFillForm>(), 0);
}

TEST_F(FeatureCommandsTest, CompareCatalogsOpensItsWindowModallyOnTheCurrentCatalog) {
    NoFrame();
    catalog::CurrentCatalogName = "CAT1";
    std::string opened;
    bool modal = false;
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            opened = F.ClassName();
            modal = F.Modal();
        },
        mrCancel);
    Driver.Shown.clear();
    Form->RunCommand("CompareCatalogs1", nullptr);
    EXPECT_EQ(opened, "TCompareCatalogsForm");
    EXPECT_TRUE(modal);
    EXPECT_EQ(Form->CurrentFrame, 3);
    // The handler leaves the catalog name alone here, so this checks that the command itself does
    // not change it.
    EXPECT_EQ(catalog::CurrentCatalogName, "CAT1");
    EXPECT_EQ(OpenCount<tools::TCompareCatalogsForm>(), 0);
}

TEST_F(FeatureCommandsTest, CataloguingToolAndCleanupCommandsOpenTheirWindowsModally) {
    MakeCategories();
    // Two commands share TSelectVolumeIDForm and three share TDupCleanForm, so the class name
    // cannot tell them apart; the caption does so where one is given. Frame is 1 for the
    // cataloguing commands and 3 for the tools.
    const struct {
        const char* Item;
        const char* ClassName;
        const char* Caption;  // null: not checked
        int Frame;
    } cases[] = {
        {"UnCatalogDisks1", "TSelectVolumeIDForm", nullptr, 1},
        {"BByVolumeID1", "TSelectVolumeIDForm", "Select Volume(s) For File Comment Editor", 1},
        {"TextFileImport1", "TImportFilesForm", "Text File Import", 1},
        {"ImportFileComments1", "TImportFileCommentForm", "Import File Comments", 1},
        {"DirectoryOfADisk1", "TShowDirectoryForm", nullptr, 1},
        {"ViewPurgeCatalogActivityLog1", "TViewCatalogActivityLogForm", nullptr, 1},
        {"KillSpecificFileEntriesInThisCatalog1", "TEraseSpecificFileEntriesForm",
         "Erase Specific File Entries In This Catalog", 1},
        {"DuplicateRedundantFileCleanup1", "TDupCleanForm", nullptr, 3},
        {"GeneralFileCleanup1", "TDupCleanForm", "General File Cleanup", 3},
        {"RetrieveCatalogedFiles1", "TDupCleanForm", "Retrieve Cataloged Files", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item);
        NoFrame();
        catalog::CurrentCatalogName = "CAT1";
        std::string opened, caption;
        bool modal = false;
        Driver.AnswerWith(
            [&](TCustomForm& F) {
                opened = F.ClassName();
                caption = F.Caption();
                modal = F.Modal();
            },
            mrCancel);
        Driver.Shown.clear();
        Form->RunCommand(c.Item, nullptr);
        Driver.RunPending();
        EXPECT_EQ(opened, c.ClassName);
        if (c.Caption) {
            EXPECT_EQ(caption, c.Caption);
        }
        EXPECT_TRUE(modal);
        EXPECT_EQ(Form->CurrentFrame, c.Frame);
        // Entries of other kinds, such as the window's own, may be present; only a message box
        // fails the case.
        for (const auto& shown : Driver.Shown) EXPECT_NE(shown.Kind, "message") << shown.Text;
    }
}

// Escape closes each window that has a Cancel or Close button, as that button does, also the box
// for the mask of Tag Several in the cleanup window.
TEST_F(FeatureCommandsTest, EscapeClosesTheWindowsThatHaveACancelOrCloseButton) {
    MakeCategories();
    const struct {
        const char* Item;
        std::vector<const char*> Windows;  // the windows Escape closes
    } cases[] = {
        {"CatalogDisks1", {"TCatalogDiskSpecForm"}},
        {"ViewPurgeCatalogActivityLog1", {"TViewCatalogActivityLogForm"}},
        {"CompareCatalogs1", {"TCompareCatalogsForm"}},
        {"ConvertOldCatalogs1", {"TConvertForm"}},
        {"GeneralFileCleanup1", {"TGetStringForm"}},
        {"DiagnoseRepairTables1", {"TRepairForm"}},
        {"SelectCreateCatalog1", {"TSelectCatalogForm"}},
        {"KillSpecificFileEntriesInThisCatalog1", {"TEraseSpecificFileEntriesForm"}},
        {"OffloadFilesToOfflineMedia1", {"TDiskFillForm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item);
        NoFrame();
        catalog::CurrentCatalogName = "CAT1";
        std::vector<std::string> closed;
        // Records a window only if Escape itself set its modal result. This is tested before the
        // handler returns and the queued mrCancel applies, so a window that ignores Escape is
        // still closed but is missing from the list.
        const auto escape = [&](TCustomForm& F) {
            Driver.Key(VK_ESCAPE);
            Driver.RunPending();
            if (F.ModalResult() != mrNone) closed.push_back(F.ClassName());
        };
        // Only the mask's box is under test in this case. The cleanup window around it is closed
        // by mrCancel and is not recorded, so the list holds TGetStringForm alone.
        if (std::string(c.Item) == "GeneralFileCleanup1") {
            // The cleanup window opens the mask's box with Tag Several.
            Driver.AnswerWith(
                [&](TCustomForm& F) {
                    // Queued before the click, because the click opens the box modally and does
                    // not return until it has been answered.
                    Driver.AnswerWith(escape, mrCancel);
                    Driver.Click(*static_cast<tools::TDupCleanForm&>(F).TagSeveralBtn);
                },
                mrCancel);
        } else {
            Driver.AnswerWith(escape, mrCancel);
        }
        Form->RunCommand(c.Item, nullptr);
        Driver.RunPending();
        EXPECT_EQ(closed, std::vector<std::string>(c.Windows.begin(), c.Windows.end()));
        // A leftover answer would mean that an expected window never opened, and it would go to
        // the next case's window instead.
        EXPECT_EQ(Driver.PendingAnswers(), 0u);
    }
}

}  // namespace
