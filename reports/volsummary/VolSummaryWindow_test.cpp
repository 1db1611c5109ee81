// The volume summary window over a catalog made by cataloguing runs: the calculated fields, the
// column menus, the detail following the volume, the font change, the totals, opening files and
// the count of open reports.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "catalog/Globals.h"
#include "cataloging/dialogs/FileNotFoundForm.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Thread.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Menus.h"
#include "platform/Paths.h"
#include "platform/testsupport/UserEnv.h"
#include "reports/filereport/FileReportScreenForm.h"
#include "reports/summary/SummaryReportScreenForm.h"
#include "reports/testsupport/TotalsRowCheck.h"
#include "reports/testsupport/VolSummaryFixture.h"
#include "reports/volsummary/VolSummaryScreenForm.h"

namespace reports {
namespace {

using namespace framework;
using platform::testsupport::ReadTextFile;
using platform::testsupport::WriteTextFile;

// Turns the window's grids and menus into plain vectors, so a test can keep a copy from before an
// action and compare the whole set afterwards. A column that should have been left alone then
// fails the test as well.
class VolSummaryWindowTest : public testsupport::VolSummaryTest {
protected:
    // Moves the window's own FileTable cursor from the first row to Eof, so an entry located
    // earlier is no longer current afterwards. A volume without entries gives an empty vector.
    static std::vector<std::string> Entries(TVolSummaryFileContentsScreenForm& F) {
        std::vector<std::string> names;
        for (F.FileTable->First(); !F.FileTable->Eof(); F.FileTable->Next())
            names.push_back(F.FileTable->FieldByName("FileName")->AsString());
        F.FileTable->First();
        return names;
    }
    static std::vector<bool> Visible(TDBGrid& Grid) {
        std::vector<bool> out;
        for (int i = 0; i < Grid.Columns().Count(); ++i) out.push_back(Grid.Columns()[i]->Visible());
        return out;
    }
    // Keeps the order of the menu items, so the result can be compared with Visible() position by
    // position: mark i belongs to column i.
    static std::vector<bool> Checked(const auto& Items) {
        std::vector<bool> out;
        for (TMenuItem* item : Items) out.push_back(item->Checked);
        return out;
    }
    static std::vector<int> Widths(TDBGrid& Grid) {
        std::vector<int> out;
        for (int i = 0; i < Grid.Columns().Count(); ++i) out.push_back(Grid.Columns()[i]->Width());
        return out;
    }
};

TEST_F(VolSummaryWindowTest, CalculatedFieldsOfVolumesAndEntries) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    struct TVolumeCase {
        const char* Label;
        const char* Serial;
        const char* Slack;
        const char* Comment;
    };
    // BACKUP01's comment has three lines and CommentStr holds just the first, 13 characters. The
    // width checked after the loop counts the whole text: 13 + 2 + 11 + 2 + 25 = 53, line breaks
    // included.
    const TVolumeCase volumes[] = {
        {"BACKUP01", "1A2B-3C4D", "12.50", "Weekly backup"},
        {"EMPTYVOL", "", "0.00", ""},                 // free space not below the size
        {"LETTERS", "0000-0000", "0.00", "Letters"},  // more used than the size
    };
    for (const TVolumeCase& c : volumes) {
        GoToVolume(*f, c.Label);
        EXPECT_EQ(f->SummaryTable->FieldByName("SerialNumberStr")->AsString(), c.Serial) << c.Label;
        EXPECT_EQ(f->SummaryTable->FieldByName("SlackSpace")->DisplayText(), c.Slack) << c.Label;
        EXPECT_EQ(f->SummaryTable->FieldByName("CommentStr")->AsString(), c.Comment) << c.Label;
    }
    // The comment column is sized on the whole three-line comment, not on its first line.
    EXPECT_EQ(f->SummaryCharWidth[kVolComment],
              int(std::string("Weekly backup\r\nSecond line\r\nThird line of the comment").size()));

    struct TEntryCase {
        const char* Volume;
        const char* Name;
        const char* Attributes;
        const char* Category;
    };
    const TEntryCase entries[] = {
        {"BACKUP01", "A.DAT", "RA", "Documents"},
        {"BACKUP01", "README.TXT", "", ""},
    };
    for (const TEntryCase& c : entries) {
        // The volume goes first, since FileTable holds the entries of the highlighted volume and
        // Locate searches those. The ASSERT ends the test on a failed Locate, as the checks below
        // would otherwise read some other row.
        GoToVolume(*f, c.Volume);
        ASSERT_TRUE(f->FileTable->Locate("FileName", Variant(c.Name), {})) << c.Name;
        EXPECT_EQ(f->FileTable->FieldByName("AttributeStr")->AsString(), c.Attributes) << c.Name;
        EXPECT_EQ(f->FileTable->FieldByName("CategoryDescription")->AsString(), c.Category) << c.Name;
    }
}

TEST_F(VolSummaryWindowTest, TheEntriesFollowTheHighlightedVolume) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    f->SummaryTable->First();
    EXPECT_EQ(f->SummaryTable->FieldByName("CatalogVolumeLabel")->AsString(), "BACKUP01");
    EXPECT_EQ(Entries(*f), (std::vector<std::string>{"A.DAT", "README.TXT"}));
    // EMPTYVOL, the middle volume, has no entries. The detail must become empty here and not keep
    // BACKUP01's rows.
    f->SummaryTable->Next();
    EXPECT_TRUE(Entries(*f).empty());
    f->SummaryTable->Next();
    EXPECT_EQ(Entries(*f), (std::vector<std::string>{"X.TXT", "Y.TXT"}));
}

TEST_F(VolSummaryWindowTest, DefaultColumnsAndToggling) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    const std::vector<bool> volumeDefaults{true,  false, true, false, false, true, true,
                                           false, true,  true, true,  true,  true, true};
    const std::vector<bool> fileDefaults{true, true, true, true, true, true, false, true, false, true, true};
    EXPECT_EQ(Visible(*f->SummaryGrid), volumeDefaults);
    // The same vector serves for columns and check marks, so a menu item out of step with its
    // column fails one of the two checks.
    EXPECT_EQ(Checked(f->SummaryItems), volumeDefaults);
    EXPECT_EQ(Visible(*f->FileGrid), fileDefaults);
    EXPECT_EQ(f->SummaryItems[6]->Caption, "&G. Disk Size");
    EXPECT_TRUE(f->ShowTotals1->Checked);
    EXPECT_FALSE(f->ExpandComment1->Checked);
    EXPECT_TRUE(Driver.Grab(*f, std::string(KORVANE_BUILD_DIR) + "/VolSummaryScreenForm.png"));
    // The splitter divides the halves; the entries get the rest above the buttons.
    EXPECT_EQ(f->Splitter1->Height(), 3);
    // The 3 is the splitter's height, so the halves meet it without a gap or overlap. The next
    // line asks the same of the entries and the button panel.
    EXPECT_EQ(f->FilePanel->Top(), f->SummaryPanel->Height() + 3);
    EXPECT_EQ(f->FilePanel->Top() + f->FilePanel->Height(), f->ButtonPanel->Top());

    // "G. Disk Size" flips its own column and check mark only, both ways.
    std::vector<bool> expected = volumeDefaults;
    // The column starts visible, so the first click hides it and the second shows it again. The
    // loop thus ends in the default state, from which the panel cases below start.
    for (bool shown : {false, true}) {
        f->SummaryItems[6]->Click();
        expected[6] = shown;
        EXPECT_EQ(Visible(*f->SummaryGrid), expected);
        EXPECT_EQ(Checked(f->SummaryItems), expected);
        EXPECT_EQ(Visible(*f->FileGrid), fileDefaults);
    }

    // The panel rule: totals row, or the expanded comment with its totals block.
    struct TPanels {
        // Expand and Totals are the menu states to set; the other three are the panels expected
        // for them.
        bool Expand, Totals, TotalRow, CommentPanel, TotalBlock;
    };
    // The window starts with totals on and the comment not expanded. Each case then differs from
    // the state before it in one command: totals off, expand on, totals on, expand off.
    for (const TPanels& c :
         {TPanels{false, false, false, false, true}, TPanels{true, false, false, true, false},
          TPanels{true, true, false, true, true}, TPanels{false, true, true, false, true}}) {
        // Click() toggles, so it is called just where the check mark differs from the wanted
        // state.
        if (f->ExpandComment1->Checked != c.Expand) f->ExpandComment1->Click();
        if (f->ShowTotals1->Checked != c.Totals) f->ShowTotals1->Click();
        EXPECT_EQ(f->TotalPanel->Visible(), c.TotalRow) << c.Expand << c.Totals;
        EXPECT_EQ(f->TCPanel->Visible(), c.CommentPanel) << c.Expand << c.Totals;
        // The totals block is compared only while the comment panel shows, so the TotalBlock value
        // of the first and last case is not looked at.
        if (c.CommentPanel) {
            EXPECT_EQ(f->TCTotPanel->Visible(), c.TotalBlock);
        }
    }
    // The entries' half has its own command and panel; the last case above left ExpandComment1
    // off.
    f->ExpandComment2->Click();
    EXPECT_TRUE(f->TCPanel2->Visible());
    EXPECT_TRUE(Driver.Grab(*f, std::string(KORVANE_BUILD_DIR) + "/VolSummaryScreenFormExpanded.png"));
}

TEST_F(VolSummaryWindowTest, AFontChangeMeasuresOnlyItsGridAndKeepsTheTotals) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    EXPECT_EQ(f->TotDisks1->Caption(), "3");
    // Two entries in BACKUP01, none in EMPTYVOL and two in LETTERS make 4.
    EXPECT_EQ(f->TotFiles2->Caption(), "4");
    EXPECT_EQ(f->TotSize1->Caption(), "6,001,050,000");
    // Both sets of widths are copied before the font changes. The checks below compare against
    // these copies, as pixel widths depend on the fonts of the machine.
    const std::vector<int> volumeWidths = Widths(*f->SummaryGrid);
    const std::vector<int> fileWidths = Widths(*f->FileGrid);
    const std::string slack = f->TotSlack1->Caption();
    // Starts from the grid's current font and changes just its size, so wider columns come from
    // the size alone.
    TFont big = f->FileGrid->Font();
    big.SetSize(16);
    f->SetFileFont(big);
    EXPECT_EQ(Widths(*f->SummaryGrid), volumeWidths);
    EXPECT_GT(Widths(*f->FileGrid)[0], fileWidths[0]);
    EXPECT_EQ(f->DBMemo2->Font().Size(), 16);
    f->SetSummaryFont(big);
    EXPECT_GT(Widths(*f->SummaryGrid)[0], volumeWidths[0]);
    EXPECT_EQ(f->TotDisks1->Caption(), "3");
    EXPECT_EQ(f->TotSlack1->Caption(), slack);
    // The count would read 6 if measuring the columns again had added the three volumes on top of
    // the old totals.
    EXPECT_EQ(f->DiskCount, 3);
}

TEST_F(VolSummaryWindowTest, TheLargestTotalsShowWholeInTheTotalsRow) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    // Totals as large as a catalog's reach in this window, widest digits included.
    const std::vector<std::pair<TLabel*, const char*>> totals = {
        {f->TotDisks1, "99,999"},           {f->TotFiles1, "99,999,999"},
        {f->TotSlack1, "100.00"},           {f->TotSize1, "1,082,319,011,328"},
        {f->TotUsed1, "8,888,888,888,888"}, {f->TotFree1, "4,444,444,444,444"},
    };
    // At the smallest width and at a wider one, where the row stays centred.
    for (int width : {600, 1000}) {
        // RunPending() lets queued layout work finish before anything is measured. The ASSERT on
        // the width guards the rest: had the window refused it, the sizes read would belong to
        // another case.
        f->SetWidth(width);
        Driver.RunPending();
        ASSERT_EQ(f->Width(), width);
        EXPECT_EQ(testsupport::CutTotals(*f->TotalPanel, totals), std::vector<std::string>{}) << width;
        const TControl* last = f->TotFree1->Parent();
        // The space right of the last group is the panel's client width less the group's left edge
        // and its width. In a centred row it matches the left pad, here within 8 pixels.
        const int spareRight = f->TotalPanel->ClientWidth() - last->Left() - last->Width();
        if (width > 600) {
            EXPECT_NEAR(f->TotalPadLeft1Panel->Width(), spareRight, 8);
        } else {
            EXPECT_TRUE(Driver.Grab(*f, std::string(KORVANE_BUILD_DIR) + "/VolSummaryLargeTotals.png"));
        }
    }
}

TEST_F(VolSummaryWindowTest, TheWindowCountsAsAnOpenReportWhileShown) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* a = Window();
    EXPECT_EQ(catalog::OpenReportCount, 1);
    TVolSummaryFileContentsScreenForm* b = Window();
    EXPECT_EQ(catalog::OpenReportCount, 2);
    b->Close();
    // The count is read after RunPending(), so that whatever Close() left queued has been done.
    Driver.RunPending();
    EXPECT_EQ(catalog::OpenReportCount, 1);
    a->Close();
    Driver.RunPending();
    EXPECT_EQ(catalog::OpenReportCount, 0);
    // Both entries in Windows have become null by now, so a and b must not be used below this
    // point.
    EXPECT_EQ(std::count(Windows.begin(), Windows.end(), nullptr), 2);

    // Without a current catalog the window is not made.
    catalog::CurrentCatalogName.clear();
    EXPECT_EQ(ShowVolSummaryFileContents(), nullptr);
    // A refused window must not raise the count, which would then stay at 1 with no window to
    // close.
    EXPECT_EQ(catalog::OpenReportCount, 0);
}

TEST_F(VolSummaryWindowTest, ACatalogWithoutVolumesShowsEmptyGridsAndZeroTotals) {
    testsupport::CreateRunCatalog("NONE");
    TVolSummaryFileContentsScreenForm* f = Window();
    EXPECT_TRUE(f->SummaryTable->IsEmpty());
    EXPECT_TRUE(f->FileTable->IsEmpty());
    for (TLabel* l : {f->TotDisks1, f->TotFiles1, f->TotSize1, f->TotUsed1, f->TotFree2})
        EXPECT_EQ(l->Caption(), "0");
    EXPECT_EQ(f->TotSlack1->Caption(), "0.00");
    EXPECT_EQ(f->TotSlack2->Caption(), "0.00");
    // Drops earlier messages, so anything in Shown comes from the Open command. With no current
    // entry it must do nothing and say nothing.
    Driver.Shown.clear();
    f->OpenBtnClick();
    EXPECT_TRUE(Driver.Shown.empty());
}

TEST_F(VolSummaryWindowTest, OpeningAnEntry) {
    MakeVolSummaryCatalog();
    // A desktop whose opener writes the file it gets to out.txt.
    const std::string root = Env.Root();
    // A globs2 line gives weight, type and pattern. It makes *.txt text/plain, the type
    // viewer.desktop declares below.
    WriteTextFile(root + "/share/mime/globs2", "50:text/plain:*.txt\n");
    WriteTextFile(root + "/share/applications/viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=text/plain;\n");
    // The script writes to a name ending in its process number and then renames that file. The
    // wait loop below only tests whether out.txt exists, so it must not find it half written.
    WriteTextFile(root + "/bin/xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FAKE_OUT.$$\"\nmv \"$FAKE_OUT.$$\" \"$FAKE_OUT\"\n",
                  true);
    // The test's own bin folder leads PATH, so its xdg-open is found before one of the system.
    Env.Set("PATH", root + "/bin:/usr/bin:/bin");
    Env.Set("FAKE_OUT", root + "/out.txt");
    Env.Set("KORVANE_DRIVES", "D=" + Root.Path());
    // The drive map is read again after KORVANE_DRIVES has changed. D: then leads to Root.Path(),
    // where README.TXT is written next.
    platform::ReloadDriveMap();
    WriteTextFile(Root.Path() + "/README.TXT", "x");
    TVolSummaryFileContentsScreenForm* f = Window();

    // Inside an archive: refused.
    GoToVolume(*f, "LETTERS");
    ASSERT_TRUE(f->FileTable->Locate("FileName", Variant("Y.TXT"), {}));
    Driver.Shown.clear();
    f->OpenBtnClick();
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Text,
              "Korvane Does Not Presently Have The Ability To Open A File Inside Of An Archive File");

    // An entry of the root folder opens "D:\README.TXT" (the volume's drive).
    GoToVolume(*f, "BACKUP01");
    ASSERT_TRUE(f->FileTable->Locate("FileName", Variant("README.TXT"), {}));
    EXPECT_EQ(f->FileTable->FieldByName("FolderName")->AsString(), "\\");
    f->OpenBtnClick();
    // The opener is a process of its own, so its result has to be awaited. CheckSynchronize()
    // keeps calls queued for this thread running meanwhile, and the 500 rounds bound the wait: a
    // failed opener ends in the ASSERT, not in a hang.
    for (int i = 0; i < 500 && !std::filesystem::exists(root + "/out.txt"); ++i) CheckSynchronize(10);
    ASSERT_TRUE(std::filesystem::exists(root + "/out.txt"));
    EXPECT_EQ(ReadTextFile(root + "/out.txt"), Root.Path() + "/README.TXT\n");

    // A file not where the catalog says: the retry dialog names the path and the volume.
    ASSERT_TRUE(f->FileTable->Locate("FileName", Variant("A.DAT"), {}));
    std::string asked;
    // Queued before the click, because the dialog is answered while OpenBtnClick() runs. Cancel
    // ends the retrying, as this test writes no A.DAT that could be found.
    Driver.AnswerWith([&asked](TCustomForm& Form) {
        auto& dialog = dynamic_cast<cataloging::TFileNotFoundForm&>(Form);
        asked = std::string(1, dialog.DriveSelect->Drive()) + "|" + dialog.FName->Caption() + "|" +
                dialog.VLabel->Caption();
        Form.SetModalResult(mrCancel);
    });
    f->OpenBtnClick();
    EXPECT_EQ(asked, "D|\\DATA\\A.DAT|BACKUP01");
}

}  // namespace
}  // namespace reports

namespace reports {
namespace {

using namespace framework;

class VolSummaryWindowMoreTest : public testsupport::VolSummaryTest {};

TEST_F(VolSummaryWindowMoreTest, ADoubleClickOpensOnlyOnADataRow) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    GoToVolume(*f, "LETTERS");
    // Y.TXT is the current entry during the first double click too. A handler that ignored where
    // the click fell would show the archive refusal at once, which the empty Shown rules out.
    ASSERT_TRUE(f->FileTable->Locate("FileName", Variant("Y.TXT"), {}));
    Driver.Shown.clear();
    // Row 0 is the title row, X.TXT is row 1 and Y.TXT row 2. The offset of 3 puts the pointer
    // inside the cell, off its border.
    const TRect title = f->FileGrid->CellRect(0, 0);
    Driver.MouseMove(*f->FileGrid, title.Left + 3, title.Top + 3);
    Driver.DoubleClick(*f->FileGrid, title.Left + 3, title.Top + 3);
    EXPECT_TRUE(Driver.Shown.empty());
    // Y.TXT lies inside an archive: the data row reaches OpenFile, which refuses it.
    const TRect row = f->FileGrid->CellRect(0, 2);
    Driver.MouseMove(*f->FileGrid, row.Left + 3, row.Top + 3);
    Driver.DoubleClick(*f->FileGrid, row.Left + 3, row.Top + 3);
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Text,
              "Korvane Does Not Presently Have The Ability To Open A File Inside Of An Archive File");
}

TEST_F(VolSummaryWindowMoreTest, FullViewsFollowTheirGridAndOpenOnce) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    f->ViewFullSummaryRecord1->Click();
    f->ViewFullFileRecord1->Click();
    ASSERT_TRUE(f->SummaryView && f->FileView);
    EXPECT_EQ(f->SummaryView->Caption(), "View Full Record(Volume Summary / File Contents)");
    EXPECT_NE(f->FileView->Caption().find("(Volume Summary / File Contents)"), std::string::npos);
    // Kept to compare addresses after the second command. It must not be used once the view is
    // closed below.
    TSummaryReportViewRecordForm* view = f->SummaryView;
    f->ViewFullSummaryRecord1->Click();
    EXPECT_EQ(f->SummaryView, view) << "brought to the front, not opened again";
    auto shown = [](TFileReportViewRecordForm& V, const char* Name) {
        auto* box = dynamic_cast<TDBEdit*>(V.FindComponent(Name));
        return box ? box->Text() : std::string("<none>");
    };
    // Moving the volume makes X.TXT, the first entry of LETTERS, current. The open entry view must
    // follow without being told.
    GoToVolume(*f, "LETTERS");
    Driver.RunPending();
    EXPECT_EQ(shown(*f->FileView, "FileName"), "X.TXT");
    // A closed view clears its flag; the next command opens a new one.
    f->SummaryView->Close();
    Driver.RunPending();
    EXPECT_FALSE(f->SummaryViewOpen);
    EXPECT_EQ(f->SummaryView, nullptr);
    f->ViewFullSummaryRecord1->Click();
    EXPECT_NE(f->SummaryView, nullptr);
    // Closes the window while the entry view and the new summary view are still open, so the
    // shutdown has to cope with both.
    f->Close();
    Driver.RunPending();
}

TEST_F(VolSummaryWindowMoreTest, ResizingKeepsThePanelsCentred) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    struct TCase {
        int Width, CommentPad, TotalPad;
        bool Bevels;
    };
    // The expected pads fit the width above 600: a third of it plus 1 for the comment, half of it
    // plus 1 for the totals. For 800 that is 66 + 1 = 67 and 100 + 1 = 101. At exactly 600 the
    // bevels are hidden.
    for (const TCase& c : {TCase{800, 67, 101, true}, TCase{604, 2, 3, true}, TCase{600, 1, 1, false}}) {
        // FormResize() is called directly, so the pads are worked out before they are read,
        // whether or not the resize event has come through.
        f->SetWidth(c.Width);
        f->FormResize();
        for (TPanel* pad : {f->TCPanelPadLeft, f->TCPanelPadRight, f->TCPanelPadLeft2, f->TCPanelPadRight2})
            EXPECT_EQ(pad->Width(), c.CommentPad) << c.Width << " " << pad->Name();
        EXPECT_EQ(f->TotalPadLeft1Panel->Width(), c.TotalPad) << c.Width;
        EXPECT_EQ(f->Bevel0->Visible(), c.Bevels) << c.Width;
        EXPECT_EQ(f->Bevel6->Visible(), c.Bevels) << c.Width;
    }
}

TEST_F(VolSummaryWindowMoreTest, ColumnChoicesAndPanelsAreKeptBetweenRuns) {
    MakeVolSummaryCatalog();
    TVolSummaryFileContentsScreenForm* f = Window();
    f->SummaryItems[1]->Click();  // Actual Volume Label on
    f->FileItems[0]->Click();     // File Name off
    f->ExpandComment1->Click();
    // Column 1 is hidden by default and column 0 shown, so both choices differ from the defaults
    // and a window that forgot them would fail below. The first window is closed completely before
    // the second opens.
    f->Close();
    Driver.RunPending();
    f = Window();
    EXPECT_TRUE(f->SummaryItems[1]->Checked);
    EXPECT_TRUE(f->SummaryGrid->Columns()[1]->Visible());
    EXPECT_FALSE(f->FileItems[0]->Checked);
    EXPECT_FALSE(f->FileGrid->Columns()[0]->Visible());
    EXPECT_TRUE(f->TCPanel->Visible());
}

}  // namespace
}  // namespace reports
