// The main window as a launcher: every command's frame switch and refusals, the frames and their
// layout, the menus and their keys, frame buttons against menu items, and the commands whose
// windows belong to this part of the program (folder for catalogs, help, About).

#include <gtest/gtest.h>

#include <filesystem>

#include "app/FrameCatalogingUnit.h"
#include "app/FrameHelpUnit.h"
#include "app/FrameReportsUnit.h"
#include "app/FrameSettingsUnit.h"
#include "app/FrameToolsUnit.h"
#include "app/MainUnit.h"
#include "app/testsupport/MainWindowFixture.h"
#include "catalog/CatalogFolderForm.h"
#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/SelectCatalogForm.h"
#include "controls/entry/CtlState.h"
#include "controls/kit/StyledGrad.h"
#include "controls/kit/StyledMnuBtn.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Menus.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Beep.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"

using namespace app;
using namespace framework;

namespace {

namespace fs = std::filesystem;

// Written out in full a second time so that the tests notice any change to the text in
// ShowCatalogNotSelected. The adjoining literals join into one string, and the comparison is
// exact, down to the line breaks.
const std::string kCatalogMessage =
    "A Catalog Must Be Selected Before This Operation Can Take Place.\r\n\r\nYou May Select A Catalog By "
    "Using "
    "The \"Select/Create/Configure Catalog\"\r\nFeature Found In The \"Settings\" Menu.";
const std::string kReportsMessage = "Please Close All Open Reports First";

using CommandsTest = app::testsupport::TMainWindowFixture;

// Chooses a menu item as the message loop does: an exception of the command goes to the
// application's handler, which shows its message.
void ChooseMenuItem(TMenuItem& Item) {
    // Without this catch, a command that throws would end the test, while in the program the user
    // would see a message box.
    try {
        Item.Click();
    } catch (...) {
        Application->HandleException(&Item);
    }
}

// What the tests expect of one command. The table of these rows is kept by hand, apart from
// kCommands, so that a wrong option or a missing check over there shows up as a difference;
// deriving one from the other would make the comparison worthless.
struct TCommandCase {
    const char* Item;
    int Option;  // 0: the frame stays
    bool NeedsCatalog;
    bool RefusesWithReports;
};

// One row for each menu item that runs a command. The headings of the two submenus,
// AddChangeFileComments1 and NSortedListingsOfAllFiles1, are left out because they only open
// further items. A new command needs a row here, or the count at the end of the first test fails.
const TCommandCase kCommandCases[] = {
    {"CatalogDisks1", 1, true, true},
    {"UnCatalogDisks1", 1, true, true},
    {"TextFileImport1", 1, true, true},
    {"AByFileSpec1", 1, true, true},
    {"BByVolumeID1", 1, true, true},
    {"CByFolderName1", 1, true, true},
    {"DByArchiveID1", 1, true, true},
    {"EByFileSize1", 1, true, true},
    {"FByFileDate1", 1, true, true},
    {"GByCategory1", 1, true, true},
    {"HByEmptyCategory1", 1, true, true},
    {"IByFileComment1", 1, true, true},
    {"JByEmptyFileComment1", 1, true, true},
    {"ModifyDiskComments1", 1, true, true},
    {"ImportFileComments1", 1, true, true},
    {"LabelADisk1", 1, false, true},
    {"DirectoryOfADisk1", 1, false, true},
    {"FileCategories1", 1, false, true},
    {"ViewPurgeCatalogActivityLog1", 1, true, true},
    {"KillSpecificFileEntriesInThisCatalog1", 1, true, true},
    {"ExitProgram1", 0, false, false},
    {"ADiskSummaryAllDisksSortedByVolumeID1", 2, true, false},
    {"BDiskSummaryAllDisksSortedByHighestFreeSpace1", 2, true, false},
    {"CCustomSummaryReports1", 2, true, false},
    {"DFilesForWildcardFilespec1", 2, true, false},
    {"EFilesForWildcardVolumeLabel1", 2, true, false},
    {"FFilesForWildcardFolderName1", 2, true, false},
    {"GFilesForWildcardArchiveID1", 2, true, false},
    {"HFilesForACategory1", 2, true, false},
    {"IFilesByComment1", 2, true, false},
    {"JFilesByFilenameCommentText1", 2, true, false},
    {"KDuplicateFilesInCatalog1", 2, true, false},
    {"LUniqueFilesInCatalog1", 2, true, false},
    {"MVolumeSummaryFileContents1", 2, true, false},
    {"ASortByFileName1", 2, true, false},
    {"BSortByFileExtension1", 2, true, false},
    {"CSortByVolumeLabel1", 2, true, false},
    {"DSortByFolderName1", 2, true, false},
    {"ESortByArchiveID1", 2, true, false},
    {"FSortByFileSize1", 2, true, false},
    {"GSortByFileDateTime1", 2, true, false},
    {"HSortByCategoryCode1", 2, true, false},
    {"OCustomFileReports1", 2, true, false},
    {"ManageCatalogs1", 3, false, true},
    {"CompareCatalogs1", 3, true, true},
    {"OffloadFilesToOfflineMedia1", 3, true, true},
    {"DuplicateRedundantFileCleanup1", 3, true, true},
    {"GeneralFileCleanup1", 3, true, true},
    {"RetrieveCatalogedFiles1", 3, true, true},
    {"SelectCreateCatalog1", 4, false, true},
    {"FolderForCatalogs1", 4, false, true},
    {"MainWindowAppearanceOptions1", 4, false, true},
    {"IncludeExcludeSpecs1", 4, false, true},
    {"ToolsSettings1", 4, false, true},
    {"ConvertOldCatalogs1", 0, false, true},
    {"DiagnoseRepairTables1", 0, false, true},
    {"Contents1", 5, false, false},
    {"Index1", 5, false, false},
    {"HowToUseHelp1", 5, false, false},
    {"TipsTricks1", 0, false, false},
    {"AboutWindows1", 0, false, false},
    {"About1", 5, false, false},
};

// Runs each command twice, without and with a catalog, while one report window counts as open.
// CatalogDisks1, for example, must show the catalog message in the first round and the reports
// message in the second; ManageCatalogs1 shows the reports message in both, and a report command
// gets past the checks in the second.
TEST_F(CommandsTest, EveryCommandSwitchesItsFrameThenChecksTheCatalogThenOpenReports) {
    Driver.Strict = false;  // the windows that do open are closed at once
    for (const TCommandCase& c : kCommandCases) {
        SCOPED_TRACE(c.Item);
        for (const bool withCatalog : {false, true}) {
            // Starting with no frame makes the next check meaningful: a command with option 0 must
            // leave CurrentFrame at 0, and the others must bring up their frame from nothing.
            NoFrame();
            catalog::CurrentCatalogName = withCatalog ? "Games" : "";
            catalog::OpenReportCount = 1;
            // Boxes and beeps are logged across commands, so both logs are emptied just before the
            // choice to make the counts below belong to this command alone.
            Driver.Shown.clear();
            platform::ClearBeepHistory();
            ChooseMenuItem(*Item(c.Item));
            // Checked before looking at the messages because the switch is expected in each case,
            // also when the command is refused.
            EXPECT_EQ(Form->CurrentFrame, c.Option);
            if (c.Option) {
                EXPECT_TRUE(OptionButton(c.Option)->Down());
                EXPECT_NE(Form->Frame, nullptr);
            }
            // An empty text stands for nothing shown, which lets the last branch compare without
            // indexing an empty list.
            const std::string first = Driver.Shown.empty() ? "" : Driver.Shown[0].Text;
            // The branches follow the order of the checks in Prologue: the catalog first, then
            // open reports. Swapping them there would make the first branch fail for commands that
            // have both rules.
            if (!withCatalog && c.NeedsCatalog) {
                // Only the catalog message, also for the commands that refuse with reports open.
                ASSERT_EQ(Driver.Shown.size(), 1u);
                EXPECT_EQ(first, kCatalogMessage);
                EXPECT_EQ(Driver.Shown[0].DlgType, mtInformation);
                // 16 is the value of MB_ICONHAND. Comparing the whole history also proves that the
                // beep sounded exactly once.
                EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
            } else if (c.RefusesWithReports) {
                ASSERT_EQ(Driver.Shown.size(), 1u);
                EXPECT_EQ(first, kReportsMessage);
                EXPECT_EQ(Driver.Shown[0].DlgType, mtError);
                EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
            } else {
                // The command really runs here and may open windows of its own, so just the two
                // refusal texts are ruled out. The empty beep history shows that no refusal
                // sounded.
                EXPECT_NE(first, kCatalogMessage);
                EXPECT_NE(first, kReportsMessage);
                EXPECT_TRUE(platform::BeepHistory().empty());
            }
        }
        // ExitProgram1 is among the commands, so the terminated state is cleared to let the
        // remaining ones run as usual.
        Application->ResetTerminated();
    }
    // Every command of the menus is in the table.
    size_t commands = 0;
    // Counts the commands actually present in the menus. Requiring a parent that itself has a
    // parent leaves out the top-level menus, IsLine leaves out separators, and a nonzero Count
    // leaves out submenu headings. AByFileSpec1 is thus counted, while AddChangeFileComments1 with
    // its ten items is not.
    for (int i = 0; i < Form->ComponentCount(); ++i)
        if (auto* item = dynamic_cast<TMenuItem*>(Form->Components(i));
            item && item->Parent() && item->Parent()->Parent() && !item->IsLine() && item->Count() == 0)
            ++commands;
    EXPECT_EQ(commands, std::size(kCommandCases));
}

// Both refusals apply at once here, and a single answer is prepared for a single box. The test
// pins down that the first failing check ends the command and that the second stays silent.
TEST_F(CommandsTest, UncatalogWithNoCatalogAndAReportOpenShowsOnlyTheCatalogMessage) {
    catalog::OpenReportCount = 1;
    Driver.Answer(IDOK);
    Form->RunCommand("UnCatalogDisks1", nullptr);
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Kind, "message");
    EXPECT_EQ(Driver.Shown[0].Text, kCatalogMessage);
    EXPECT_EQ(Driver.Shown[0].DlgType, mtInformation);
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
}

TEST_F(CommandsTest, ACatalogOpenReadOnlyRefusesTheCommandsThatWouldChangeIt) {
    // Refused in the program's words before any window opens; other commands are not.
    Driver.Strict = false;
    // A selected catalog and no open reports leave the read-only check as the one check that can
    // refuse a command.
    catalog::CurrentCatalogName = "Games";
    catalog::OpenReportCount = 0;
    catalog::CatalogReadOnly = true;
    // A selection from both sides of ChangesCatalog. ManageCatalogs1 and ConvertOldCatalogs1 show
    // that a command may be refused for a read-only catalog although it does not require a catalog
    // to be selected; MainWindowAppearanceOptions1 is the counterexample that must go through.
    const struct {
        const char* Item;
        bool Refused;
    } cases[] = {{"CatalogDisks1", true},       {"UnCatalogDisks1", true},
                 {"TextFileImport1", true},     {"ImportFileComments1", true},
                 {"ManageCatalogs1", true},     {"OffloadFilesToOfflineMedia1", true},
                 {"GeneralFileCleanup1", true}, {"KillSpecificFileEntriesInThisCatalog1", true},
                 {"ConvertOldCatalogs1", true}, {"MainWindowAppearanceOptions1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item);
        Driver.Shown.clear();
        platform::ClearBeepHistory();
        Form->RunCommand(c.Item, nullptr);
        // Messages the command left waiting are handled now, so that what they show is counted for
        // this command and not for the next.
        Driver.RunPending();
        const std::string first = Driver.Shown.empty() ? "" : Driver.Shown[0].Text;
        if (c.Refused) {
            // Exactly one box means the refusal came before any window of the command. The size is
            // asserted first because the following lines read element 0.
            ASSERT_EQ(Driver.Shown.size(), 1u);
            EXPECT_EQ(first, catalog::ReadOnlyText());
            EXPECT_EQ(Driver.Shown[0].DlgType, mtError);
            EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
        } else {
            // This command opens its window, so the check only excludes the read-only text.
            EXPECT_NE(first, catalog::ReadOnlyText());
        }
        Application->ResetTerminated();
    }
    // The flag is global and would otherwise still be set for tests that run later in the same
    // process.
    catalog::CatalogReadOnly = false;
}

// Checks what ActivateFrame sets up for each option: the header, the class of the frame, its
// parent and owner, and the gradient it copies.
TEST_F(CommandsTest, FramesHeadersAndTheirGradient) {
    const char* headers[] = {"Sub-Options",       "Cataloging Sub-Options", "Report Sub-Options",
                             "Tools Sub-Options", "Settings Sub-Options",   "Help Sub-Options"};
    // Indexed by option like the headers. The empty first entry only keeps the numbering, since
    // option 0 leaves the loop before classes is read.
    const char* classes[] = {
        "", "TFrameCataloging", "TFrameReports", "TFrameTools", "TFrameSettings", "TFrameHelp"};
    // Set before the first frame is made, because ActivateFrame copies these values once, when it
    // creates a frame. The unusual colours cannot be mistaken for defaults.
    Form->SubOptGradient->SetFromColor(clRed);
    Form->SubOptGradient->SetToColor(clYellow);
    Form->SubOptGradient->SetDirection(kit::dVertical);
    // The sequence covers the three kinds of change: from one frame to another (1 to 5), to none
    // (0), and from none to a frame (3). It ends on 3, which the check after the loop relies on.
    for (int option : {1, 2, 3, 4, 5, 0, 3}) {
        Form->ActivateFrame(option);
        EXPECT_EQ(Form->CurrentFrame, option);
        EXPECT_EQ(Form->SubOptHeaderPanel->Caption(), headers[option]);
        if (option == 0) {
            EXPECT_EQ(Form->Frame, nullptr);
            continue;
        }
        ASSERT_NE(Form->Frame, nullptr);
        EXPECT_EQ(Form->Frame->ClassName(), classes[option]);
        EXPECT_EQ(Form->Frame->Parent(), static_cast<TWinControl*>(Form->SubOptPanel));
        // Owner and parent differ on purpose: the application owns the frame, while the panel
        // displays it.
        EXPECT_EQ(Form->Frame->Owner(), Application);
        EXPECT_EQ(Form->Frame->Gradient->FromColor(), clRed);
        EXPECT_EQ(Form->Frame->Gradient->ToColor(), clYellow);
        EXPECT_EQ(Form->Frame->Gradient->Direction(), kit::dVertical);
        // ActivateFrame copies two colours and the direction only, so the number of bands and the
        // background colour checked here come from the frame itself.
        EXPECT_EQ(Form->Frame->Gradient->ColorBands(), 256);
        EXPECT_EQ(Form->Frame->Color(), clNavy);
    }
    // The pointer is kept to show that asking again for option 3 returns early and leaves the same
    // object in place, with whatever state it has.
    TOptionFrame* tools = Form->Frame;
    Form->ActivateFrame(3);
    EXPECT_EQ(Form->Frame, tools) << "the same option twice does nothing";

    // The help frame is the one frame whose contents ActivateFrame changes: it writes the caption
    // of the About button after creating it.
    Form->ActivateFrame(5);
    EXPECT_EQ(static_cast<TFrameHelp*>(Form->Frame)->AboutBtn->Caption(), "About Korvane 2003");
}

// Uses real mouse clicks, unlike the tests that call SimulateBtnClick. Pressing the second button
// must release the first, and clicking a pressed button must release it and remove the frame,
// which covers both outcomes of the click handlers.
TEST_F(CommandsTest, OptionButtonsShowAndDestroyTheirFrames) {
    Driver.Click(*Form->CatalogingBtn);
    EXPECT_TRUE(Form->CatalogingBtn->Down());
    EXPECT_EQ(Form->CurrentFrame, 1);
    Driver.Click(*Form->ReportsBtn);
    EXPECT_FALSE(Form->CatalogingBtn->Down());
    EXPECT_EQ(Form->CurrentFrame, 2);
    Driver.Click(*Form->ReportsBtn);  // raising the down button
    EXPECT_FALSE(Form->ReportsBtn->Down());
    EXPECT_EQ(Form->CurrentFrame, 0);
    EXPECT_EQ(Form->Frame, nullptr);
    EXPECT_EQ(Form->SubOptHeaderPanel->Caption(), "Sub-Options");
}

TEST_F(CommandsTest, F2WhileReportsAreShownPutsCatalogingDownFirst) {
    Form->SimulateBtnClick(2);
    ASSERT_EQ(Form->CurrentFrame, 2);
    // This pointer is good only up to the key press: the F2 command replaces the reports frame,
    // and ActivateFrame frees the old one.
    auto* reports = static_cast<TFrameReports*>(Form->Frame);
    // No catalog is selected, so the command ends at the catalog message, and this answer closes
    // it. The frame has changed by then all the same, as the checks after it confirm.
    Driver.Answer(IDOK);
    PressInFrame(*reports->SumAllByVolBtn, VK_F2);
    EXPECT_TRUE(Form->CatalogingBtn->Down());
    EXPECT_FALSE(Form->ReportsBtn->Down());
    EXPECT_EQ(Form->CurrentFrame, 1);
    EXPECT_EQ(Form->SubOptHeaderPanel->Caption(), "Cataloging Sub-Options");
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Text, kCatalogMessage);
}

TEST_F(CommandsTest, FunctionKeysFireFromAnyControl) {
    // Lists the key, the command it belongs to and the frame that must follow. CatalogMessage is
    // false for F8 and F12, whose commands work without a catalog and open a window instead.
    const struct {
        int Key;
        const char* Item;
        int Option;
        bool CatalogMessage;
    } keys[] = {{VK_F2, "CatalogDisks1", 1, true},
                {VK_F3, "UnCatalogDisks1", 1, true},
                {VK_F4, "ADiskSummaryAllDisksSortedByVolumeID1", 2, true},
                {VK_F5, "CCustomSummaryReports1", 2, true},
                {VK_F6, "DFilesForWildcardFilespec1", 2, true},
                {VK_F7, "OCustomFileReports1", 2, true},
                {VK_F8, "ManageCatalogs1", 3, false},
                {VK_F9, "OffloadFilesToOfflineMedia1", 3, true},
                {VK_F10, "DuplicateRedundantFileCleanup1", 3, true},
                {VK_F11, "RetrieveCatalogedFiles1", 3, true},
                {VK_F12, "SelectCreateCatalog1", 4, false}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.Item);
        // F8 opens the catalog manager, so the catalog configurations are made just before it is
        // pressed.
        if (k.Key == VK_F8) MakeCatalogConfigs();
        // Compares the shortcut stored in the menu as well, so that a failure tells a wrong table
        // entry from a key that does not reach its command.
        EXPECT_EQ(Item(k.Item)->ShortCut, ShortCut(uint16_t(k.Key), 0));
        NoFrame();
        // The help frame is the starting point because none of these keys leads to it: each one
        // has to switch the frame, and a key without effect would leave CurrentFrame at 5.
        Form->SimulateBtnClick(5);
        Driver.Shown.clear();
        // Each key calls for exactly one prepared answer, either OK for the catalog message or
        // Cancel for the window, since no row has both.
        if (k.CatalogMessage) Driver.Answer(IDOK);
        // F12 opens the catalog selection, F8 the catalog manager.
        const bool opensWindow = k.Key == VK_F12 || k.Key == VK_F8;
        if (opensWindow) Driver.Answer(mrCancel);
        // The key goes to a button inside the frame, not to the main window, which shows that the
        // menu shortcuts work wherever the focus is. The cast holds because option 5 has just been
        // activated.
        PressInFrame(*static_cast<TFrameHelp*>(Form->Frame)->IndexBtn, k.Key);
        EXPECT_EQ(Form->CurrentFrame, k.Option);
        // The || binds more tightly than the conditional operator, so one entry is expected when
        // either condition is true.
        EXPECT_EQ(Driver.Shown.size(), k.CatalogMessage || opensWindow ? 1u : 0u);
    }
}

TEST_F(CommandsTest, MenusItemsAndSeparators) {
    std::vector<std::string> top;
    // Top-level menus are the direct children of the root item, in the order in which the table
    // lists them.
    for (int i = 0; i < Form->MainMenu1->Items()->Count(); ++i)
        top.push_back(Form->MainMenu1->Items()->Items(i)->Caption);
    EXPECT_EQ(top, (std::vector<std::string>{"&Cataloging", "&Reports", "&Tools", "&Settings", "C&onvert",
                                             "&Diagnose", "&Help"}));
    // Collects the captions of the direct children only. A submenu therefore appears as one
    // heading in its parent's list, and its contents are checked by a separate call.
    auto captions = [](TMenuItem& Menu) {
        std::vector<std::string> out;
        for (int i = 0; i < Menu.Count(); ++i) out.push_back(Menu.Items(i)->Caption);
        return out;
    };
    TMenuItem& items = *Form->MainMenu1->Items();
    EXPECT_EQ(
        captions(*items.Items(0)),
        (std::vector<std::string>{"&Catalog / Re-Catalog Disk(s)", "&UnCatalog Disk(s)", "&Text File Import",
                                  "-", "&Add/Change File Comments", "&Modify Disk Comments",
                                  "&Import File Comments", "-", "&Label A Disk", "&Directory Of A Disk",
                                  "&File Category Maintenance", "-", "&View/Purge Catalog Activity Log",
                                  "&Erase Specific File Entries In This Catalog", "-", "&Exit Program"}));
    EXPECT_EQ(captions(*items.Items(0)->Items(4)),
              (std::vector<std::string>{"&A. By FileSpec", "&B. By Volume ID", "&C. By FolderName",
                                        "&D. By Archive ID", "&E. By File Size", "&F. By File Date",
                                        "&G. By Category", "&H. By Empty Category", " &I. By File Comment",
                                        "&J. By Empty File Comment"}));
    EXPECT_EQ(captions(*items.Items(1)),
              (std::vector<std::string>{
                  "&A. Disk Summary - All Disks Sorted By Volume ID",
                  "&B. Disk Summary - All Disks Sorted By Free Space", "-", "&C. Custom Summary Reports", "-",
                  "&D. Files For Wildcard Filespec", "&E. Files For Wildcard Volume Label",
                  "&F. Files For Wildcard Folder Name", "&G. Files For Wildcard Archive ID",
                  "&H. Files By Category", "&I. Files By Comment Text / Keywords",
                  "&J. Files By Filename / Comment Text", "&K. Duplicate Files In Catalog",
                  "&L. Unique Files In Catalog", "&M. Volume Summary/File Contents",
                  "&N. Sorted Listings Of All Files", "-", "&O. Custom File Reports"}));
    // Position 15 follows from the list just checked: A and B at 0 and 1, a separator, C at 3, a
    // separator, D to M at 5 to 14, and then the sorted listings.
    EXPECT_EQ(captions(*items.Items(1)->Items(15)),
              (std::vector<std::string>{"&A. Sort By FileName", "&B. Sort By File Extension",
                                        "&C. Sort By Volume Label", "&D. Sort By Folder Name",
                                        "&E. Sort By Archive ID", "&F. Sort By File Size",
                                        "&G. Sort By File Date/Time", "&H. Sort By Category Code"}));
    // The blank at the end of the compare caption is part of the comparison.
    EXPECT_EQ(
        captions(*items.Items(2)),
        (std::vector<std::string>{"&Manage Catalogs", "&Compare Catalogs ", "-",
                                  "&Offload Files To Removable Disks", "&Duplicate/Redundant File Cleanup",
                                  "&General File Cleanup", "&Retrieve Cataloged Files"}));
    // In menu captions a double ampersand displays as one, whereas a single one marks the access
    // key. The stored caption keeps both characters, and that is what is compared.
    EXPECT_EQ(captions(*items.Items(3)),
              (std::vector<std::string>{"&Select/Create/Configure Catalog", "&Folder For Catalogs", "-",
                                        "&Main Window Appearance Options", "&Include/Exclude Specs",
                                        "&Offload && Cleanup Tools Settings"}));
    EXPECT_EQ(captions(*items.Items(4)),
              (std::vector<std::string>{"&Convert Korvane For DOS/Win16 Catalogs"}));
    EXPECT_EQ(captions(*items.Items(5)), (std::vector<std::string>{"&Diagnose/Repair Korvane's Tables"}));
    EXPECT_EQ(captions(*items.Items(6)),
              (std::vector<std::string>{"&Contents", "&Index", "&How To Use Help", "-", "&Tips && Tricks",
                                        "-", "&About Windows", "&About"}));
}

// Each frame button against the menu item it stands for, in the same state: the same frame, the
// same boxes and windows, the same help requests.
TEST_F(CommandsTest, FrameButtonsDoWhatTheirMenuItemsDo) {
    // Option says which frame must be visible for the button to exist. Button is the component
    // name looked up in that frame, so renaming a component there means changing it here too.
    const struct {
        int Option;
        const char* Button;
        const char* Item;
    } buttons[] = {
        {1, "CatalogRecatalogBtn", "CatalogDisks1"},
        {1, "UncatalogBtn", "UnCatalogDisks1"},
        {1, "TextFileImportBtn", "TextFileImport1"},
        {1, "ViewPurgeCatalogActivityLogBtn", "ViewPurgeCatalogActivityLog1"},
        {1, "ModifyDiskCommentsBtn", "ModifyDiskComments1"},
        {1, "ImportFileCommentsBtn", "ImportFileComments1"},
        {1, "LabelADiskBtn", "LabelADisk1"},
        {1, "DirectoryOfADiskBtn", "DirectoryOfADisk1"},
        {1, "FileCategoryMaintenanceBtn", "FileCategories1"},
        {1, "EraseFileEntriesBtn", "KillSpecificFileEntriesInThisCatalog1"},
        {1, "CloseBtn", "ExitProgram1"},
        {2, "SumAllByVolBtn", "ADiskSummaryAllDisksSortedByVolumeID1"},
        {2, "SumAllByFreeBtn", "BDiskSummaryAllDisksSortedByHighestFreeSpace1"},
        {2, "CustomSummaryBtn", "CCustomSummaryReports1"},
        {2, "CustomFileBtn", "OCustomFileReports1"},
        {2, "ByFileSpecBtn", "DFilesForWildcardFilespec1"},
        {2, "ByVolumeLabelBtn", "EFilesForWildcardVolumeLabel1"},
        {2, "ByFolderNameBtn", "FFilesForWildcardFolderName1"},
        {2, "ByArchiveIDBtn", "GFilesForWildcardArchiveID1"},
        {2, "ByCategoryBtn", "HFilesForACategory1"},
        {2, "ByCommentTextKeywordsBtn", "IFilesByComment1"},
        {2, "ByFileNameCommentTextBtn", "JFilesByFilenameCommentText1"},
        {2, "DuplicateFilesBtn", "KDuplicateFilesInCatalog1"},
        {2, "UniqueFilesBtn", "LUniqueFilesInCatalog1"},
        {2, "VolSummaryFileContentsBtn", "MVolumeSummaryFileContents1"},
        {3, "ManageBtn", "ManageCatalogs1"},
        {3, "CompareBtn", "CompareCatalogs1"},
        {3, "OffloadBtn", "OffloadFilesToOfflineMedia1"},
        {3, "DuplicateBtn", "DuplicateRedundantFileCleanup1"},
        {3, "GeneralCleanupBtn", "GeneralFileCleanup1"},
        {3, "RetrieveBtn", "RetrieveCatalogedFiles1"},
        {4, "SelectCreateBtn", "SelectCreateCatalog1"},
        {4, "FolderBtn", "FolderForCatalogs1"},
        {4, "MainWinBtn", "MainWindowAppearanceOptions1"},
        {4, "IncludeExcludeBtn", "IncludeExcludeSpecs1"},
        {4, "ToolsSettingsBtn", "ToolsSettings1"},
        {5, "ContentsBtn", "Contents1"},
        {5, "IndexBtn", "Index1"},
        {5, "HowToBtn", "HowToUseHelp1"},
        {5, "TipsBtn", "TipsTricks1"},
        {5, "AboutWindowsBtn", "AboutWindows1"},
        {5, "AboutBtn", "About1"},
    };
    // Some of the commands do open windows, and the driver is told to accept those without a
    // prepared answer.
    Driver.Strict = false;
    // With a report open and no catalog selected, many commands stop at a message box, which gives
    // both ways of starting them a definite text to compare.
    catalog::OpenReportCount = 1;
    // Everything a command visibly does, reduced to values that can be compared: the frame it ends
    // on, the boxes and windows it shows and the help calls it makes.
    struct TEffect {
        int Frame;
        std::vector<std::string> Shown;
        std::vector<std::pair<uint32_t, uintptr_t>> Help;
        // The default comparison goes member by member. It includes the raw data of the help
        // calls; for Index1 that is an address, which is equal in both runs because the string
        // behind it is static.
        bool operator==(const TEffect&) const = default;
    };
    // Brings the window to the same starting point for each run, performs Act and returns what
    // happened. The logs are cleared only after the starting frame is up, so preparing the run
    // leaves no trace in the result. Waiting messages are handled before the result is taken.
    auto effect = [&](int Option, const std::function<void()>& Act) {
        NoFrame();
        Form->SimulateBtnClick(Option);
        Driver.Shown.clear();
        HelpLog.clear();
        Act();
        Driver.RunPending();
        Application->ResetTerminated();
        return TEffect{Form->CurrentFrame, ShownTexts(), HelpLog};
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.Button);
        // The menu run also starts with the frame of the button, so that the two runs differ in
        // nothing but the way the command is started.
        const TEffect byMenu = effect(b.Option, [&] { ChooseMenuItem(*Item(b.Item)); });
        const TEffect byButton = effect(b.Option, [&] {
            // Looked up inside the action because each run destroys the frame and creates a new
            // one; a pointer found earlier would be left dangling.
            auto* button = dynamic_cast<TBitBtn*>(Form->Frame->FindComponent(b.Button));
            // A failed ASSERT leaves just this lambda, which is allowed since it returns nothing.
            // The click is then skipped instead of being made through a null pointer.
            ASSERT_NE(button, nullptr);
            Driver.Click(*button);
        });
        EXPECT_TRUE(byMenu == byButton);
    }
    // The two menu buttons: each item of their menus against the main menu's item.
    const struct {
        // Captions are listed with the command names because the popup menus do not repeat the
        // main menu word for word: the popup says "By Folder Name" where the main menu has "By
        // FolderName".
        int Option;
        const char* Button;
        std::vector<std::pair<std::string, std::string>> Items;
    } menuButtons[] = {
        {1,
         "AddChangeFileCommentsBtn",
         {{"&A. By Filespec", "AByFileSpec1"},
          {"&B. By Volume ID", "BByVolumeID1"},
          {"&C. By Folder Name", "CByFolderName1"},
          {"&D. By Archive ID", "DByArchiveID1"},
          {"&E. By File Size", "EByFileSize1"},
          {"&F. By File Date", "FByFileDate1"},
          {"&G. By Category", "GByCategory1"},
          {"&H. By Empty Category", "HByEmptyCategory1"},
          {" &I. By File Comment", "IByFileComment1"},
          {"&J. By Empty File Comment", "JByEmptyFileComment1"}}},
        {2,
         "SortedListingsBtn",
         {{"&A. Sort By FileName", "ASortByFileName1"},
          {"&B. Sort By File Extension", "BSortByFileExtension1"},
          {"&C. Sort By Volume Label", "CSortByVolumeLabel1"},
          {"&D. Sort By Folder Name", "DSortByFolderName1"},
          {"&E. Sort By Archive ID", "ESortByArchiveID1"},
          {"&F. Sort By File Size", "FSortByFileSize1"},
          {"&G. Sort By File Date/Time", "GSortByFileDateTime1"},
          {"&H. Sort By Category Code", "HSortByCategoryCode1"}}},
    };
    for (const auto& m : menuButtons) {
        // The index i selects the same position in the expected list and in the popup menu, so
        // this also checks the order of the popup items.
        for (size_t i = 0; i < m.Items.size(); ++i) {
            SCOPED_TRACE(m.Items[i].second);
            const TEffect byMenu = effect(m.Option, [&] { ChooseMenuItem(*Item(m.Items[i].second)); });
            // Declared outside the lambda so that the caption read while the popup is open can be
            // checked after the run.
            std::string caption;
            const TEffect byButton = effect(m.Option, [&] {
                auto* button = dynamic_cast<kit::TStyledMenuButton*>(Form->Frame->FindComponent(m.Button));
                ASSERT_NE(button, nullptr);
                // The answer must be registered before the click, since the popup menu opens and
                // waits for a choice while the click is being handled. The callback notes the
                // caption and returns the item to choose.
                Driver.AnswerMenu([&](TMenuItem& Items) {
                    caption = Items.Items(int(i))->Caption;
                    return Items.Items(int(i));
                });
                Driver.Click(*button);
            });
            EXPECT_EQ(caption, m.Items[i].first);
            // The parts are compared one by one, so that a failure names what differs.
            EXPECT_EQ(byMenu.Frame, byButton.Frame);
            EXPECT_EQ(byMenu.Shown, byButton.Shown);
            // All these commands need a catalog and none is selected, so the expected result is
            // known exactly. The entry consists of the kind of box, its class and its text.
            EXPECT_EQ(byMenu.Shown, std::vector<std::string>{"message:TMessageForm:" + kCatalogMessage});
        }
    }
}

// ---- Layout ----

class FrameLayoutTest : public CommandsTest {
protected:
    // Expects one column of equal buttons in a client area W wide: the left edge at a quarter of
    // the width plus 1, half the width for each button, the first top at 6 and gaps of 4. For W =
    // 461 and H = 40 this gives x from 116 to 346 and tops at 6, 50, 94 and so on, with integer
    // division throughout.
    void ExpectColumn(const std::vector<TControl*>& Buttons, int W, int H) {
        int top = 6;
        for (TControl* b : Buttons) {
            EXPECT_EQ(b->BoundsRect(), Rect(W / 4 + 1, top, W / 4 + 1 + W / 2, top + H)) << b->Name();
            top += H + 4;
        }
    }
    // Shows the five frames in turn and compares each button with the position computed here. The
    // heights all derive from the height of the main option panel, read once at the start. The
    // help frame is left showing.
    void ExpectAllFrames() {
        const int p = Form->MainOptPanel->Height();
        Form->ActivateFrame(1);
        {
            auto& f = static_cast<TFrameCataloging&>(*Form->Frame);
            // Six rows with gaps of 4. For a panel height of 300, h is 237 / 6 = 39, so the rows
            // start at 6, 49, 92 and so on, and the last one runs from 221 to 260.
            const int w = f.ClientWidth(), h = (p - 63) / 6;
            // The columns share the width, less 15 for margins and gap, in the proportion 211 to
            // 235. The multiplication must come first, because 211 / 446 alone is 0 in integers. A
            // width of 498 gives 483 * 211 / 446 = 228 and 483 * 235 / 446 = 254, both rounded
            // down.
            const int lw = (w - 15) * 211 / 446, rw = (w - 15) * 235 / 446;
            const std::pair<TControl*, TControl*> rows[] = {
                {f.CatalogRecatalogBtn, f.LabelADiskBtn},
                {f.UncatalogBtn, f.DirectoryOfADiskBtn},
                {f.TextFileImportBtn, f.FileCategoryMaintenanceBtn},
                {f.AddChangeFileCommentsBtn, f.ViewPurgeCatalogActivityLogBtn},
                {f.ModifyDiskCommentsBtn, f.EraseFileEntriesBtn},
                {f.ImportFileCommentsBtn, f.CloseBtn}};
            for (int r = 0; r < 6; ++r) {
                const int top = 6 + r * (h + 4);
                // Rect takes left, top, right and bottom, so sizes are added to the starting
                // edges. The right column begins 5 after the end of the left one.
                EXPECT_EQ(rows[r].first->BoundsRect(), Rect(6, top, 6 + lw, top + h))
                    << rows[r].first->Name();
                EXPECT_EQ(rows[r].second->BoundsRect(), Rect(6 + lw + 5, top, 6 + lw + 5 + rw, top + h))
                    << rows[r].second->Name();
            }
        }
        Form->ActivateFrame(2);
        {
            auto& f = static_cast<TFrameReports&>(*Form->Frame);
            // Eight rows have to fit, so the gaps shrink to 2. For a panel height of 300, h is 243
            // / 8 = 30 and the rows start at 6, 38, 70 and so on.
            const int w = f.ClientWidth(), h = (p - 57) / 8;
            const std::pair<TControl*, TControl*> rows[] = {{f.SumAllByVolBtn, f.CustomSummaryBtn},
                                                            {f.SumAllByFreeBtn, f.CustomFileBtn},
                                                            {f.ByFileSpecBtn, f.ByFileNameCommentTextBtn},
                                                            {f.ByVolumeLabelBtn, f.DuplicateFilesBtn},
                                                            {f.ByFolderNameBtn, f.UniqueFilesBtn},
                                                            {f.ByArchiveIDBtn, f.VolSummaryFileContentsBtn},
                                                            {f.ByCategoryBtn, f.SortedListingsBtn},
                                                            {f.ByCommentTextKeywordsBtn, nullptr}};
            for (int r = 0; r < 8; ++r) {
                // The first two rows are divided 265 to 181 and the remaining ones in halves. At a
                // width of 461 that is 265 and 181, then 223 on each side.
                const int lw = r < 2 ? (w - 15) * 265 / 446 : (w - 15) / 2;
                const int rw = r < 2 ? (w - 15) * 181 / 446 : (w - 15) / 2;
                const int top = 6 + r * (h + 2);
                EXPECT_EQ(rows[r].first->BoundsRect(), Rect(6, top, 6 + lw, top + h))
                    << rows[r].first->Name();
                // The last row has a button on the left only, marked by the null partner in the
                // table.
                if (rows[r].second) {
                    EXPECT_EQ(rows[r].second->BoundsRect(), Rect(6 + lw + 5, top, 6 + lw + 5 + rw, top + h))
                        << rows[r].second->Name();
                }
            }
        }
        Form->ActivateFrame(3);
        {
            auto& f = static_cast<TFrameTools&>(*Form->Frame);
            // Six buttons share the panel height; at 300 each is (300 - 63) / 6 = 39 high.
            ExpectColumn(
                {f.ManageBtn, f.CompareBtn, f.OffloadBtn, f.DuplicateBtn, f.GeneralCleanupBtn, f.RetrieveBtn},
                f.ClientWidth(), (p - 63) / 6);
        }
        Form->ActivateFrame(4);
        {
            auto& f = static_cast<TFrameSettings&>(*Form->Frame);
            // Five buttons here, so they come out taller: (300 - 59) / 5 = 48 at the same panel
            // height.
            ExpectColumn(
                {f.SelectCreateBtn, f.FolderBtn, f.MainWinBtn, f.IncludeExcludeBtn, f.ToolsSettingsBtn},
                f.ClientWidth(), (p - 59) / 5);
        }
        Form->ActivateFrame(5);
        {
            auto& f = static_cast<TFrameHelp&>(*Form->Frame);
            // There are six buttons, but the height is divided by 7, which leaves space free below
            // the last one: at a panel height of 300 each button is 233 / 7 = 33 high and the
            // column ends at 224.
            ExpectColumn({f.ContentsBtn, f.IndexBtn, f.HowToBtn, f.TipsBtn, f.AboutWindowsBtn, f.AboutBtn},
                         f.ClientWidth(), (p - 67) / 7);
        }
    }
};

TEST_F(FrameLayoutTest, ButtonsFollowTheFormulasAtTwoHeights) {
    // Two heights are used so that a fixed button height could not satisfy both.
    for (int height : {375, 560}) {
        SCOPED_TRACE(height);
        Form->SetHeight(height);
        // The resize may still have messages waiting; they are handled before anything is
        // measured.
        Driver.RunPending();
        ExpectAllFrames();
        // Resizing a shown frame lays it out again.
        Form->SetWidth(Form->Width() + 37);
        Driver.RunPending();
        ExpectAllFrames();
    }
}

TEST_F(FrameLayoutTest, A461WideCatalogingFrameHasColumnsOf211And235) {
    Form->ActivateFrame(1);
    Form->Constraints().SetMinWidth(0);  // 461 is a little below the window's smallest width
    // Changes the window by the difference between the wanted and the present client width of the
    // frame. A frame 500 wide, for instance, makes the window 39 narrower. This counts on the
    // frame following the window one to one, which the ASSERT below confirms.
    Form->SetWidth(Form->Width() + 461 - Form->Frame->ClientWidth());
    Driver.RunPending();
    auto& f = static_cast<TFrameCataloging&>(*Form->Frame);
    ASSERT_EQ(f.ClientWidth(), 461);
    EXPECT_EQ(f.CatalogRecatalogBtn->Left(), 6);
    // At this width the proportion comes out without rounding: 461 - 15 is 446, and 211 + 235 is
    // 446 as well.
    EXPECT_EQ(f.CatalogRecatalogBtn->Width(), 211);
    // The left margin of 6, the column of 211 and the gap of 5 add up to 222.
    EXPECT_EQ(f.LabelADiskBtn->Left(), 222);
    EXPECT_EQ(f.LabelADiskBtn->Width(), 235);
    // Saves a picture of each of the two frames in the build directory for viewing. The test
    // checks that the saving succeeded, not what the picture shows.
    EXPECT_TRUE(Driver.Grab(*Form, std::string(KORVANE_BUILD_DIR) + "/CatalogingFrame.png"));
    Form->ActivateFrame(2);
    EXPECT_TRUE(Driver.Grab(*Form, std::string(KORVANE_BUILD_DIR) + "/ReportsFrame.png"));
}

TEST_F(FrameLayoutTest, FramesTakeTheMainOptionPanelsHeightAlsoWhileItIsHidden) {
    Form->SetHeight(500);
    Driver.RunPending();
    // Taken at the first height, while the panel is still visible; the hidden panel is expected to
    // keep this value.
    const int p = Form->MainOptPanel->Height();
    Form->MainOptPanel->SetVisible(false);
    Form->SetHeight(420);
    Driver.RunPending();
    // A hidden panel does not follow the window, so its height still belongs to 500 while the
    // window is now 420 high. The layout has to go on using the height of the panel.
    EXPECT_EQ(Form->MainOptPanel->Height(), p);
    ExpectAllFrames();
    // Proves that the two heights really differ here; if they were equal, the checks above could
    // not tell which one the frames use.
    EXPECT_NE(Form->Frame->Height(), p);
}

// ---- The commands of this part ----

TEST_F(CommandsTest, FolderForCatalogs) {
    MakeCatalogConfigs();
    // Root is the directory behind drive D: of the test, so this folder is the D:\cats chosen
    // below.
    fs::create_directories(Root.Path() + "/cats");
    Form->DDirname->SetCaption("D:\\");
    catalog::CurrentCatalogName = "Games";
    Form->ActiveCatalogName->SetCaption("Games");
    // A made-up number that serves as a marker: it survives as long as the panels are not
    // refreshed, and disappears when they are.
    Form->DisksInCatalog->SetCaption("12");

    // Cancel changes nothing.
    Driver.Answer(mrCancel);
    Form->RunCommand("FolderForCatalogs1", nullptr);
    // Cancel returns before the global folder is assigned, so it still has its earlier value.
    EXPECT_EQ(catalog::CatalogDataFolder, "D:\\");
    EXPECT_EQ(catalog::CurrentCatalogName, "Games");
    EXPECT_EQ(Form->DisksInCatalog->Caption(), "12");

    // OK takes the folder the list shows; with no catalog there, the user is told and offered the
    // picker, and no catalog is open after it.
    std::string start;
    std::vector<std::string> listed;
    // The answers are used in the order in which they are queued: first the folder dialog, then OK
    // for the message, then Cancel for the catalog picker. The callback reads the starting
    // directory before replacing it.
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            auto& dialog = static_cast<catalog::TCatalogFolderForm&>(F);
            start = dialog.DList->Directory();
            dialog.DList->SetDirectory("D:\\cats");
        },
        mrOk);
    Driver.Answer(mrOk);
    Driver.AnswerWith([&](TCustomForm& F) { listed.push_back(F.ClassName()); }, mrCancel);
    Form->RunCommand("FolderForCatalogs1", nullptr);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // that the text begins with this prefix. The message below is tested the same way.
    EXPECT_EQ(start.rfind("D:\\", 0), 0u);
    EXPECT_EQ(Form->DDirname->Caption(), "D:\\cats");
    EXPECT_EQ(catalog::CatalogDataFolder, "D:\\cats");
    EXPECT_EQ(catalog::CurrentCatalogName, "");
    EXPECT_EQ(Form->ActiveCatalogName->Caption(), "");
    // The refresh has removed the marker, as no catalog is open any more.
    EXPECT_EQ(Form->DisksInCatalog->Caption(), "");
    // The list was not cleared after the cancelled run. Entry 0 is the cancelled dialog, 1 the
    // dialog confirmed with OK, 2 the message and 3 the picker.
    ASSERT_EQ(Driver.Shown.size(), 4u);
    EXPECT_EQ(Driver.Shown[2].Text.rfind("The Catalog \"Games\" Is Not In The Folder Chosen For Your Catalog "
                                         "Data\r\n\r\n(D:\\cats)",
                                         0),
              0u)
        << Driver.Shown[2].Text;
    EXPECT_EQ(listed, std::vector<std::string>{"TSelectCatalogForm"});

    // A start folder the list cannot show is passed over; an empty one starts at the program folder.
    for (const char* stored : {"Q:\\Nowhere\\At All", ""}) {
        // The first value makes the directory list fail, which the command swallows; the second
        // takes the branch for an empty folder. In both cases the dialog must still open.
        SCOPED_TRACE(stored);
        Form->DDirname->SetCaption(stored);
        bool opened = false;
        Driver.AnswerWith([&](TCustomForm&) { opened = true; }, mrCancel);
        Form->RunCommand("FolderForCatalogs1", nullptr);
        EXPECT_TRUE(opened);
        // Both runs end with Cancel, so the folder from the successful run above stays in force.
        EXPECT_EQ(catalog::CatalogDataFolder, "D:\\cats");
    }
    // This is left over from the second round: the empty caption was replaced by the program
    // folder before the dialog opened, and Cancel does not take that back.
    EXPECT_EQ(Form->DDirname->Caption(), "D:\\");
}

// A change of the catalog folder from the menu ends as the start-up does: the current catalog opens
// in the new folder when its tables are there, else the catalogs found there are offered.
TEST_F(CommandsTest, AFolderChosenFromTheMenuOpensTheCatalogThereOrOffersThoseFound) {
    // Sets up two catalogs whose tables lie in overlapping folders, so that each case below can
    // find the current catalog, a different one or none at all.
    MakeCatalogConfigs();
    // Games lies in D:\cats and D:\both, Music in D:\music and D:\both.
    for (const auto& [name, folders] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"Games", {"cats", "both"}}, {"Music", {"music", "both"}}}) {
        for (const std::string& folder : folders) {
            fs::create_directories(Root.Path() + "/" + folder);
            // The store is given neither folder nor name; both are taken from these globals, which
            // have to be set first.
            catalog::CatalogDataFolder = "D:\\" + folder;
            catalog::CurrentCatalogName = name;
            catalog::TCatalogStore store;
            // The configuration of a catalog is made once, in its first folder. The second folder
            // gets tables only, through the OpenCatalog call that follows.
            if (folder == folders[0]) store.CreateCatalogConfig(false, {30, 60, 20});
            store.OpenCatalog(true);
        }
    }
    fs::create_directories(Root.Path() + "/empty");
    // The cases depend on their order, as each starts from the catalog the previous one left.
    // Games is found in both. It is missing from music, where Music is offered and picked, and the
    // repeated music then opens without a picker. In cats Music is missing and the picker is
    // closed, leaving none; empty has nothing to offer.
    const struct {
        const char* Folder;
        std::vector<std::string> Offered;  // none: no picker, the catalog opens
        const char* Picked;                // the catalog selected in the picker (none: Close)
        const char* Current;
    } cases[] = {
        {"both", {}, nullptr, "Games"},  {"music", {"Music"}, "Music", "Music"},
        {"music", {}, nullptr, "Music"}, {"cats", {"Games"}, nullptr, ""},
        {"empty", {"-"}, nullptr, ""},
    };
    // The starting state of the first case: Games is current, in a folder that contains its
    // tables.
    catalog::CatalogDataFolder = "D:\\cats";
    catalog::CurrentCatalogName = "Games";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Folder);
        Driver.Shown.clear();
        std::vector<std::string> offered;
        Driver.AnswerWith(
            [&](TCustomForm& F) {
                static_cast<catalog::TCatalogFolderForm&>(F).DList->SetDirectory(std::string("D:\\") +
                                                                                 c.Folder);
            },
            mrOk);
        // Only when the current catalog is not found do a message and then the picker follow the
        // dialog, so these two answers are queued in that order and only for those cases.
        if (!c.Offered.empty()) {
            Driver.Answer(mrOk);
            Driver.AnswerWith([&](TCustomForm& F) {
                auto& picker = dynamic_cast<catalog::TSelectCatalogForm&>(F);
                for (picker.CfgTable2->First(); !picker.CfgTable2->Eof(); picker.CfgTable2->Next())
                    offered.push_back(picker.PickedCatalogName());
                // The dash distinguishes a picker that opened with an empty list from one that did
                // not open, for which offered stays empty.
                if (offered.empty()) offered.push_back("-");
                // Walking through the rows ended behind the last one. The cursor goes back to the
                // first row, which is the one Return will select, and the grid needs the focus to
                // receive the key.
                picker.CfgTable2->First();
                picker.DBGrid1->SetFocus();
                // Return selects; Escape closes the picker.
                Driver.Key(c.Picked ? VK_RETURN : VK_ESCAPE);
            });
        }
        Form->RunCommand("FolderForCatalogs1", nullptr);
        Driver.RunPending();
        EXPECT_EQ(offered, c.Offered);
        EXPECT_EQ(catalog::CurrentCatalogName, c.Current);
        EXPECT_EQ(Form->ActiveCatalogName->Caption(), c.Current);
        // The catalogs were made without any disks, so an open one shows 0, while no catalog at
        // all shows an empty field.
        EXPECT_EQ(Form->DisksInCatalog->Caption(), *c.Current ? "0" : "");
        // Nothing was made anew: each catalog's tables are only where they were.
        for (const char* folder : {"cats", "music", "both", "empty"})
            for (const char* name : {"Games", "Music"}) {
                // Repeats the folder lists from the top of the test: Games in cats and both, Music
                // in music and both. This must hold after each case, so opening or offering a
                // catalog must not have created tables anywhere else.
                const bool made = (std::string(name) == "Games" &&
                                   (std::string(folder) == "cats" || std::string(folder) == "both")) ||
                                  (std::string(name) == "Music" &&
                                   (std::string(folder) == "music" || std::string(folder) == "both"));
                EXPECT_EQ(fs::exists(Root.Path() + "/" + folder + "/" + name + "_SUM.DAT"), made)
                    << folder << " " << name;
            }
        // A box announcing a new catalog would mean that the command had started to make one
        // instead of looking for existing tables.
        for (const auto& shown : Driver.Shown)
            EXPECT_EQ(shown.Text.find("Creating A New One"), std::string::npos) << shown.Text;
    }
}

// F12 opens only a catalog whose tables lie in the catalog folder: for another it says where they
// were looked for and lists the catalogs found there, and makes nothing.
TEST_F(CommandsTest, TheCatalogPickerNeverMakesACatalogWhoseTablesLieElsewhere) {
    // Three catalogs are configured, but the tables of WCat lie in another folder than those of
    // Games and Music.
    MakeCatalogConfigs();
    for (const auto& [name, folder] : std::vector<std::pair<std::string, std::string>>{
             {"Games", "cats"}, {"Music", "cats"}, {"WCat", "w"}}) {
        fs::create_directories(Root.Path() + "/" + folder);
        catalog::CatalogDataFolder = "D:\\" + folder;
        catalog::CurrentCatalogName = name;
        catalog::TCatalogStore store;
        store.CreateCatalogConfig(false, {30, 60, 20});
        store.OpenCatalog(true);
    }
    // Going back to cats makes WCat the one catalog whose tables are not in the current folder.
    catalog::CatalogDataFolder = "D:\\cats";
    catalog::CurrentCatalogName = "Games";
    std::vector<std::string> before, after;
    std::string header;
    // The whole dialogue with the picker happens in this callback, while the window is open. The
    // results are stored in variables outside and compared after the command has returned.
    Driver.AnswerWith([&](TCustomForm& F) {
        auto& picker = dynamic_cast<catalog::TSelectCatalogForm&>(F);
        // Reads the names by moving the cursor through the table and leaves it at the end, so the
        // caller has to place it again before pressing keys.
        const auto rows = [&] {
            std::vector<std::string> names;
            for (picker.CfgTable2->First(); !picker.CfgTable2->Eof(); picker.CfgTable2->Next())
                names.push_back(picker.PickedCatalogName());
            return names;
        };
        before = rows();
        // The last row (WCat) by keyboard, and Return presses Select.
        picker.CfgTable2->First();
        picker.DBGrid1->SetFocus();
        // From the first of three rows, two steps down reach the third; the ASSERT makes sure of
        // the row before Return is pressed.
        Driver.Key(VK_DOWN);
        Driver.Key(VK_DOWN);
        ASSERT_EQ(picker.PickedCatalogName(), "WCat");
        // Queued before the key because the message box opens while Return is still being handled.
        Driver.Answer(mrOk);
        Driver.Key(VK_RETURN);
        EXPECT_EQ(picker.ModalResult(), mrNone) << "the picker stays open";
        // Read again because the refusal has changed the list: it now holds just the catalogs
        // found in the current folder.
        after = rows();
        header = picker.GridHeader->Caption();
        // Then Music, which lies here, is selected.
        picker.CfgTable2->Last();
        // Two rows are left and Music is the last of them, so this Return selects a catalog that
        // can be opened, and the picker closes.
        Driver.Key(VK_RETURN);
    });
    Form->SimulateBtnClick(4);
    Form->RunCommand("SelectCreateCatalog1", nullptr);
    EXPECT_EQ(before, (std::vector<std::string>{"Games", "Music", "WCat"}));
    EXPECT_EQ(after, (std::vector<std::string>{"Games", "Music"}));
    EXPECT_EQ(header, "Catalogs Found In D:\\cats");
    // Entry 0 is the picker and entry 1 the message that appeared over it.
    ASSERT_EQ(Driver.Shown.size(), 2u);
    EXPECT_EQ(
        Driver.Shown[1].Text,
        "The Tables Of The Catalog \"WCat\" Are Not In The Folder Set For Your Catalog Data\r\n\r\n"
        "(D:\\cats)\r\n\r\nThey Are In D:\\w\\: Choose That Folder With \"Folder For Catalogs\" In The "
        "\"Settings\" Menu To Reach Them.\r\n\r\nThe Catalogs Found There Are Listed Now: Select One Of "
        "Them, Or Make A New One With \"New Catalog\".");
    // Neither of the two table files may appear in the current folder: a mere choice in the picker
    // must not create an empty catalog under an existing name.
    EXPECT_FALSE(fs::exists(Root.Path() + "/cats/WCat_SUM.DAT"));
    EXPECT_FALSE(fs::exists(Root.Path() + "/cats/WCat_CAT.DAT"));
    // Both the global and the caption of the main window follow the second choice; the refused one
    // has left no trace.
    EXPECT_EQ(catalog::CurrentCatalogName, "Music");
    EXPECT_EQ(Form->ActiveCatalogName->Caption(), "Music");
}

TEST_F(CommandsTest, SelectCatalogAndConvertOpenTheirWindowsThenRefreshThePanels) {
    MakeCatalogConfigs();
    catalog::CurrentCatalogName = "Games";
    // Two outdated values on purpose. The caption and the count are refreshed by separate
    // statements, and each marker shows whether its own refresh took place.
    Form->ActiveCatalogName->SetCaption("Old");
    Form->DisksInCatalog->SetCaption("12");
    std::vector<std::string> opened;
    // The catalog manager leaves another catalog current (none here); the window shows it.
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            opened.push_back(F.ClassName());
            catalog::CurrentCatalogName.clear();
        },
        mrCancel);
    Form->RunCommand("SelectCreateCatalog1", nullptr);
    // The window was closed with Cancel, yet the caption is updated: the command copies the
    // current name without looking at how the window ended.
    EXPECT_EQ(Form->ActiveCatalogName->Caption(), "");
    EXPECT_EQ(Form->DisksInCatalog->Caption(), "");

    // The first command has already cleared the field, so the marker is set again; otherwise the
    // check after the conversion would pass without any refresh.
    Form->DisksInCatalog->SetCaption("12");
    Driver.AnswerWith([&](TCustomForm& F) { opened.push_back(F.ClassName()); }, mrCancel);
    Form->RunCommand("ConvertOldCatalogs1", nullptr);
    EXPECT_EQ(Form->DisksInCatalog->Caption(), "");
    EXPECT_EQ(opened, (std::vector<std::string>{"TSelectCatalogForm", "TConvertForm"}));
}

TEST_F(CommandsTest, HelpCommandsAndAbout) {
    for (const char* item : {"Contents1", "Index1", "HowToUseHelp1"}) Form->RunCommand(item, nullptr);
    ASSERT_EQ(HelpLog.size(), 3u);
    // The numbers are the WinHelp command values: 11 for HELP_FINDER, 261 for HELP_PARTIALKEY and
    // 4 for HELP_HELPONHELP. Writing them as numbers also guards the constants of the platform
    // header.
    EXPECT_EQ(HelpLog[0], (std::pair<uint32_t, uintptr_t>{11, 0}));
    EXPECT_EQ(HelpLog[1].first, 261u);
    // The data of this call is an address. It is checked for null before being read as a string,
    // and it can still be read after the command has returned because the string is static.
    ASSERT_NE(HelpLog[1].second, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(HelpLog[1].second), "");
    EXPECT_EQ(HelpLog[2], (std::pair<uint32_t, uintptr_t>{4, 0}));
    EXPECT_EQ(Form->CurrentFrame, 5);

    bool modal = false;
    // Whether the window is modal can only be asked while it is open, so the callback notes it for
    // the check below.
    Driver.AnswerWith([&](TCustomForm& F) { modal = F.Modal(); }, mrOk);
    Form->RunCommand("About1", nullptr);
    // The three help commands before it opened no window, so the About form is the first entry.
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].ClassName, "TAboutForm");
    EXPECT_TRUE(modal);

    Driver.Answer(mrOk);
    Form->RunCommand("AboutWindows1", nullptr);
    // The list is not cleared in between, so the system information window is the second entry,
    // and its kind shows that it is a form rather than a message box.
    ASSERT_EQ(Driver.Shown.size(), 2u);
    EXPECT_EQ(Driver.Shown[1].Kind, "form");
}

}  // namespace
