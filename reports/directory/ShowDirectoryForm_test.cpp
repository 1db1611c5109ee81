// The directory window end to end over a temporary drive D: the scan into New, the listing face
// with its figures and totals, opening files, the settings kept between windows, and New deleted
// when the window closes.

#include "reports/directory/ShowDirectoryForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cataloging/dialogs/FileNotFoundForm.h"
#include "controls/entry/CtlState.h"
#include "dbsql/components/DbTable.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/ComboBox.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Menus.h"
#include "platform/testsupport/UserEnv.h"
#include "reports/directory/testsupport/DirectoryFixture.h"
#include "reports/filereport/FileReportScreenForm.h"

namespace reports {
namespace {

using namespace framework;
using cataloging::runtest::V;

// Drives the window through its own controls and handlers, with dialogs answered or recorded by
// Driver. A test sets the criteria, calls BitBtn1Click, lets RunPending finish the work, and then
// reads captions, panels and the rows of ReportTable. SetUp puts drive D: in place, and the tests
// fill it before they scan. The helpers below build a disk with a ZIP on it, scan with ZIPs
// expanded, and flatten the listing into strings. The tests cover successful scans, settings
// carried from one window to the next, and scans or opens that fail, after which the criteria face
// must still be showing.
class ShowDirectoryTest : public testsupport::DirectoryWindowTest {
protected:
    void SetUp() override {
        DirectoryWindowTest::SetUp();
        // Drive size and free space as decimal text; the listing's summary strip shows them again
        // as "8,000,000,000" and "2,500,000,000".
        MapDiskD("8000000000", "2500000000");
    }
    // The fixture disk and PACK.ZIP holding M1.TXT (3 bytes) and M2.TXT (2 bytes).
    void MakeDiskWithZip() {
        MakeFixtureDisk();
        // M1.TXT and M2.TXT are deleted once zipped, so a row for either can come only from
        // expanding PACK.ZIP. ASSERT_EQ needs a function returning void, which is why this helper
        // returns nothing.
        ASSERT_EQ(platform::testsupport::RunShell("cd '" + Disk.Path() +
                                                  "' && printf abc > M1.TXT && printf de > M2.TXT && "
                                                  "zip -q PACK.ZIP M1.TXT M2.TXT && rm M1.TXT M2.TXT"),
                  0);
    }
    // Reads the directory with ZIP archives always expanded.
    TShowDirectoryForm& ScanWithZip() {
        // No drive is picked here, so the scan reads the drive the window opens on. The form is
        // returned after the scan, so a test that must watch the scan itself has to do these steps
        // on its own.
        TShowDirectoryForm& d = OpenDir();
        d.optExpandArchives->SetItemIndex(0);
        d.doZIP->SetChecked(true);
        d.BitBtn1Click();
        Driver.RunPending();
        return d;
    }
    // Gives a row as "file|archive": "M1.TXT|PACK.ZIP" for a member, "BIG.ISO|" for a file lying
    // on the disk. The rows come in the table's own order, so comparing the result also checks the
    // sorting.
    static V Listed(TShowDirectoryForm& D) {
        V rows;
        for (D.ReportTable->First(); !D.ReportTable->Eof(); D.ReportTable->Next())
            rows.push_back(D.ReportTable->FieldByName("FileName")->AsString() + "|" +
                           D.ReportTable->FieldByName("ArchiveID")->AsString());
        // The walk moves the cursor the grid uses and ends on the first row, so a caller that
        // needs a certain row must Locate it afterwards.
        D.ReportTable->First();
        return rows;
    }
};

TEST_F(ShowDirectoryTest, TheCriteriaFaceStartsOnTheCurrentDrive) {
    TShowDirectoryForm& d = OpenDir();
    EXPECT_EQ(d.Caption(), "Directory Of A Disk - Criteria");
    EXPECT_EQ(d.Width(), 600);
    EXPECT_TRUE(d.SpecPanel->Visible());
    EXPECT_FALSE(d.ResultPanel->Visible());
    // With nothing kept yet, the start folder is the root of the selected drive, and archives are
    // not expanded.
    EXPECT_EQ(d.StartDir->Text(), std::string(1, d.DriveLetter()) + ":\\");
    EXPECT_EQ(d.optExpandArchives->Text(), "Never");
    // A lower-case letter is passed on purpose: the start folder must still come out as "P:\".
    d.DriveComboBox->SetDrive('p');
    d.DriveComboBoxChange();
    EXPECT_EQ(d.StartDir->Text(), "P:\\");
    // Both buttons share this handler, which tells them apart by Sender. Three of the thirteen
    // format boxes stand for the rest.
    d.SelAllBtnClick(d.SelAllBtn);
    EXPECT_TRUE(d.doCAB->Checked() && d.doARC->Checked() && d.doZOO->Checked());
    d.SelAllBtnClick(d.ClearAllBtn);
    // The boxes are joined with "or" inside EXPECT_FALSE, so a single one left checked fails the
    // test.
    EXPECT_FALSE(d.doCAB->Checked() || d.doARC->Checked() || d.doZOO->Checked());
}

// Escape closes the criteria window as its Close button does.
TEST_F(ShowDirectoryTest, EscapeClosesTheCriteria) {
    auto* d = TCustomForm::Create<TShowDirectoryForm>(Application);
    // The answer has to be registered before ShowModal, which does not return until the window has
    // a modal result. The lambda runs while the window is up.
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            // Clicking the edit first sends Escape through a focused input control and not to a
            // bare window.
            Driver.Click(*d->StartDir);
            Driver.Key(VK_ESCAPE);
            Driver.RunPending();
            EXPECT_EQ(F.ModalResult(), mrCancel) << "closed by Escape";
        },
        mrNone);
    EXPECT_EQ(d->ShowModal(), mrCancel);
    EXPECT_FALSE(d->Visible());
    // The test created this form itself, so it releases it too. Visible is read before this, as
    // the pointer is dead afterwards.
    d->Free();
}

TEST_F(ShowDirectoryTest, ReadsTheDiskIntoTheListingWithItsFiguresAndTotals) {
    MakeDiskWithZip();
    // What the screen shows while the scan runs: the run window's caption, and this window disabled.
    std::string runCaption;
    // Stays null until OpenDir returns. The watch below is already active by then, and file
    // operations made while the window opens would otherwise reach through a pointer that is not
    // set.
    bool disabledMeanwhile = false;
    TShowDirectoryForm* dir = nullptr;
    // The fault hook serves as a probe: it is called on file operations, looks at the open forms
    // and returns an empty fault, so the operations go on as usual.
    platform::TScopedFileFault watch([&](platform::TFileOperation, const std::string&, int64_t, uint32_t) {
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (auto* run = dynamic_cast<cataloging::TCatalogProgressForm*>(Screen->Forms(i))) {
                runCaption = run->Caption();
                // Accumulated with "or", so one sighting of the disabled window during the run is
                // enough, and later calls cannot erase it.
                disabledMeanwhile = disabledMeanwhile || (dir && !dir->Enabled());
            }
        return platform::TFileFault{};
    });
    // ScanWithZip is not used here because it hands over the form only after the scan, while the
    // probe needs the pointer during it.
    dir = &OpenDir();
    dir->optExpandArchives->SetItemIndex(0);
    dir->doZIP->SetChecked(true);
    dir->BitBtn1Click();
    Driver.RunPending();
    TShowDirectoryForm& d = *dir;
    EXPECT_EQ(runCaption, "Reading Directory Disk In Drive D");
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(d.Enabled());
    EXPECT_EQ(Messages(), V{});
    EXPECT_EQ(d.Caption(), "Directory Of Drive D: (Starting At: D:\\)");
    EXPECT_FALSE(d.SpecPanel->Visible());
    EXPECT_TRUE(d.ResultPanel->Visible());
    EXPECT_TRUE(d.ListingShown);
    // Sorted by file name with archive members mixed in among the disk files: seven files on disk
    // and two inside PACK.ZIP, matching the counts 7 and 2 below.
    EXPECT_EQ(Listed(d), (V{"BIG.ISO|", "M1.TXT|PACK.ZIP", "M2.TXT|PACK.ZIP", "MAKEFILE|", "MANUAL.DOC|",
                            "NOTES.TXT|", "PACK.ZIP|", "README.TXT|", "X.TXT|"}));
    EXPECT_EQ(d.VolumeLabelText->Caption(), "BACKUP01");
    EXPECT_EQ(d.DiskSizeText->Caption(), "8,000,000,000");
    EXPECT_EQ(d.FreeSpaceText->Caption(), "2,500,000,000");
    EXPECT_EQ(d.FilesOnDiskText->Caption(), "7");
    EXPECT_EQ(d.FilesInArcsText->Caption(), "2");
    // The size of PACK.ZIP depends on the zip tool, so it is measured and added to the
    // 5,000,001,019 bytes of the other six files. The sum is beyond 32 bits, so a total cut to
    // that width would show here.
    const int64_t zip = int64_t(std::filesystem::file_size(Disk / "PACK.ZIP"));
    const std::string onDisk = FormatFloat("###,###,###,###,##0", double(5000001019 + zip));
    EXPECT_EQ(d.SpaceUsedText->Caption(), onDisk);
    EXPECT_EQ(d.Totals1[0]->Caption(), "7");
    EXPECT_EQ(d.Totals1[1]->Caption(), onDisk);
    EXPECT_EQ(d.Totals1[2]->Caption(), "2");
    // M1.TXT with 3 bytes and M2.TXT with 2 make 5.
    EXPECT_EQ(d.Totals1[3]->Caption(), "5");
    // The totals exist twice, once in the totals panel and once beside the comment, and both sets
    // are filled whichever of them is on view.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(d.Totals2[i]->Caption(), d.Totals1[i]->Caption());
    // Each grid column as wide as its widest text (or heading) and 4 pixels more.
    for (int i = 0; i < kDirectoryColumns; ++i) {
        EXPECT_EQ(d.FileGrid->Columns()[i]->Width(), d.ColumnPixels[size_t(i)] + 4);
        // A column of short values still has room for its heading in the text file.
        EXPECT_GE(d.ColumnChars[size_t(i)], std::char_traits<char>::length(kDirectoryHeadings[size_t(i)]));
    }
    EXPECT_EQ(d.ColumnChars[0], 10);  // MANUAL.DOC, README.TXT
    EXPECT_EQ(d.ColumnChars[3], 13);  // "5,000,000,000"
    // The calculated texts.
    ASSERT_TRUE(d.ReportTable->Locate("FileName", Variant(std::string("README.TXT")), {}));
    EXPECT_EQ(d.ReportTable->FieldByName("AttributeStr")->AsString(), "RA");
}

TEST_F(ShowDirectoryTest, TheHeaderAndTheTotalsCountTheSameFilesInArchives) {
    // A ZIP made of a folder tree stores an entry for each folder besides its files: those entries
    // are no files, so neither the drive's figures nor the listing's totals may count them.
    MakeFixtureDisk();
    // Three files of 3, 2 and 1 bytes give the expected 3 files and 6 bytes. Counting the entries
    // for T, T/A and T/A/B as well would give 6 files. The tree is removed after zipping, so the
    // files exist only in the archive.
    ASSERT_EQ(platform::testsupport::RunShell("cd '" + Disk.Path() +
                                              "' && mkdir -p T/A/B && printf abc > T/A/ONE.TXT && "
                                              "printf de > T/A/B/TWO.TXT && printf f > T/THREE.TXT && "
                                              "zip -qr TREE.ZIP T && rm -r T"),
              0);
    TShowDirectoryForm& d = ScanWithZip();
    ASSERT_TRUE(d.ListingShown);
    EXPECT_EQ(d.FilesInArcsText->Caption(), "3");
    EXPECT_EQ(d.Totals1[2]->Caption(), "3");
    EXPECT_EQ(d.Totals1[3]->Caption(), "6");
}

TEST_F(ShowDirectoryTest, TotalsAndCommentPanelsFollowTheirBoxes) {
    MakeDiskWithZip();
    TShowDirectoryForm& d = ScanWithZip();
    // The first two values are the boxes to set, the other three what must be visible. Totals have
    // their own panel only while the comment is collapsed; with the comment expanded they move
    // into its panel, so {true, true} hides TotalPanel and shows Totals2.
    struct Case {
        bool Totals, Expand;
        bool TotalPanel, CommentPanel, CommentTotals;
    };
    const Case cases[] = {{true, false, true, false, false},
                          {false, false, false, false, false},
                          {true, true, false, true, true},
                          {false, true, false, true, false}};
    for (const Case& c : cases) {
        d.ShowTotals->SetChecked(c.Totals);
        d.ExpandComment->SetChecked(c.Expand);
        // Called once after both boxes are set, so the panels are judged on the final combination.
        d.ExpandCommentClick();
        EXPECT_EQ(d.TotalPanel->Visible(), c.TotalPanel);
        EXPECT_EQ(d.TCPanel2->Visible(), c.CommentPanel);
        // With the comment panel hidden, the state of the labels on it does not matter, so
        // CommentTotals is not checked in the first two cases.
        if (!c.Expand) continue;
        EXPECT_EQ(d.Totals2[0]->Visible(), c.CommentTotals);
        EXPECT_EQ(d.TotalHeadings2[3]->Visible(), c.CommentTotals);
    }
}

TEST_F(ShowDirectoryTest, ColumnItemsHideAndShowTheirColumns) {
    MakeDiskWithZip();
    TShowDirectoryForm& d = ScanWithZip();
    // The columns start out shown, so one click on each item hides them all; hiding the last
    // visible column is allowed. A second click on an item, as for column 3 below, brings its
    // column back.
    for (int i = 0; i < kDirectoryColumns; ++i) d.ColumnItems[size_t(i)]->Click();
    for (int i = 0; i < kDirectoryColumns; ++i) {
        EXPECT_FALSE(d.ColumnItems[size_t(i)]->Checked);
        EXPECT_FALSE(d.FileGrid->Columns()[i]->Visible());
    }
    d.ColumnItems[3]->Click();
    EXPECT_TRUE(d.FileGrid->Columns()[3]->Visible());
    // Items are lettered from A, so index 7 gets H; the ampersand marks the letter as the menu's
    // access key.
    EXPECT_EQ(d.ColumnItems[7]->Caption, " &H. Comment");
}

TEST_F(ShowDirectoryTest, AnEmptyFolderGivesAnEmptyGridThatOpensNothing) {
    std::filesystem::create_directories(Disk / "EMPTY");
    // One byte outside the start folder: it must appear in the drive's figures (1 file, 1 byte)
    // but not in the listing or its totals.
    Disk.WriteFile("ELSEWHERE.TXT", "x");
    TShowDirectoryForm& d = OpenDir();
    d.DriveComboBox->SetDrive('D');
    d.StartDir->SetText("D:\\EMPTY");
    d.Recurse->SetChecked(false);
    d.BitBtn1Click();
    Driver.RunPending();
    ASSERT_TRUE(d.ListingShown);
    EXPECT_EQ(d.Caption(), "Directory Of Drive D: (Starting At: D:\\EMPTY)");
    EXPECT_EQ(d.ReportTable->RecordCount(), 0);
    // The drive's figures take in the whole drive; the totals only what is listed.
    EXPECT_EQ(d.FilesOnDiskText->Caption(), "1");
    EXPECT_EQ(d.SpaceUsedText->Caption(), "1");
    EXPECT_EQ(d.Totals1[0]->Caption(), "0");
    EXPECT_EQ(d.Totals1[1]->Caption(), "0");
    d.OpenBtnClick();
    // Moves the pointer below the title row, so that the double click is turned down for want of a
    // record and not because it fell on the titles.
    d.FileGridMouseMove(20, 40);
    d.FileGridDblClick();
    // Shown is not cleared in this test, so zero means that neither the scan nor the three
    // attempts to open something brought up a dialog.
    EXPECT_EQ(Driver.Shown.size(), 0u);
}

TEST_F(ShowDirectoryTest, OpeningFiles) {
    MakeDiskWithZip();
    TShowDirectoryForm& d = ScanWithZip();
    // A member of an archive cannot be opened.
    ASSERT_TRUE(d.ReportTable->Locate("FileName", Variant(std::string("M1.TXT")), {}));
    d.OpenBtnClick();
    EXPECT_EQ(Messages(),
              V{"Korvane Does Not Presently Have The Ability To Open A File Inside Of An Archive File"});
    // A file that has gone: the not-found dialog, preset to the drive, with the path and label.
    ASSERT_TRUE(d.ReportTable->Locate("FileName", Variant(std::string("X.TXT")), {}));
    // Deleted after the scan, so New still lists a file that the disk no longer has.
    std::filesystem::remove(Disk / "DOCSOLD/X.TXT");
    std::string shownPath, shownLabel;
    Driver.AnswerWith([&](TCustomForm& Form) {
        // A cast to a reference throws if some other dialog appears, so the wrong window cannot
        // pass unnoticed.
        auto& nf = dynamic_cast<cataloging::TFileNotFoundForm&>(Form);
        shownPath = nf.FName->Caption();
        shownLabel = nf.VLabel->Caption();
        // Cancelling ends the search; OpenFile goes on asking for another drive as long as the
        // file is not found.
        Form.SetModalResult(mrCancel);
    });
    d.OpenBtnClick();
    // The path is shown without a drive letter, since the dialog lets the user choose the drive.
    EXPECT_EQ(shownPath, "\\DOCSOLD\\X.TXT");
    EXPECT_EQ(shownLabel, "BACKUP01");
    // The title row opens nothing.
    d.FileGridMouseMove(5, 2);
    // The message and the not-found dialog above are already recorded, so the count is compared
    // with its value before the double click and not with zero.
    const size_t before = Driver.Shown.size();
    d.FileGridDblClick();
    EXPECT_EQ(Driver.Shown.size(), before);
}

TEST_F(ShowDirectoryTest, ClosingDeletesNewWhereverItWas) {
    MakeFixtureDisk();
    for (const bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory);
        TShowDirectoryForm& d = OpenDir();
        d.KeepInMemory->SetChecked(inMemory);
        d.BitBtn1Click();
        Driver.RunPending();
        ASSERT_TRUE(d.ListingShown);
        // Checked before closing as well; otherwise the second check would also pass if New had
        // never been made in that place.
        EXPECT_TRUE(NewExists(inMemory));
        CloseDir();
        EXPECT_FALSE(NewExists(inMemory));
    }
}

TEST_F(ShowDirectoryTest, ClosingBeforeAScanDeletesNothingAndKeepsNoPlacement) {
    MakeFixtureDisk();
    // A cataloguing run outside the window creates this New. A directory window that has not
    // scanned does not own it and must leave it alone on closing.
    cataloging::runtest::TRecordingRun& run = NewForm();  // leaves a New of its own in P:
    run.Spec.DriveLetter = 'D';
    run.Spec.StartFolder = "D:\\";
    ASSERT_TRUE(run.ScanDiskOnly());
    run.NewDataTable->Close();
    ASSERT_TRUE(NewExists(false));
    // This size and position belong to the criteria face. They must not be kept as the listing's
    // placement, so the width and top labels of the next window are still empty, while the last
    // drive is kept even without a scan.
    OpenDir().SetBounds(10, 10, 700, 400);
    CloseDir();
    EXPECT_TRUE(NewExists(false));
    TShowDirectoryForm& again = OpenDir();
    EXPECT_EQ(again.ListWidthLabel->Caption(), "");
    EXPECT_EQ(again.ListTopLabel->Caption(), "");
    EXPECT_NE(again.LastDriveLabel->Caption(), "");
}

TEST_F(ShowDirectoryTest, ReopeningRestoresTheSettingsOnTheCriteriaFace) {
    MakeDiskWithZip();
    {
        // The inner block ends the life of this reference along with its window, so the checks
        // below can only refer to the newly opened one.
        TShowDirectoryForm& d = OpenDir();
        d.DriveComboBox->SetDrive('D');
        d.optExpandArchives->SetItemIndex(2);
        d.doZIP->SetChecked(true);
        d.optHandleDIZ->SetChecked(true);
        d.KeepInMemory->SetChecked(true);
        d.Recurse->SetChecked(false);
        d.BitBtn1Click();
        Driver.RunPending();
        ASSERT_TRUE(d.ListingShown);
        d.ColumnItems[2]->Click();
        d.ShowTotals->SetChecked(false);
        TFont font = d.FileGrid->Font();
        font.SetSize(12);
        d.ApplyFont(font);
        // Left, top, width and height of the listing face. The next window opens on the criteria
        // face and takes these bounds only after its own scan, which is why they are checked after
        // the second BitBtn1Click.
        d.SetBounds(30, 40, 820, 510);
        CloseDir();
    }
    TShowDirectoryForm& d = OpenDir();
    EXPECT_TRUE(d.SpecPanel->Visible());
    EXPECT_EQ(d.Caption(), "Directory Of A Disk - Criteria");
    EXPECT_EQ(d.DriveLetter(), 'D');
    EXPECT_EQ(d.optExpandArchives->Text(), "On Demand");
    EXPECT_TRUE(d.doZIP->Checked());
    EXPECT_TRUE(d.optHandleDIZ->Checked());
    EXPECT_TRUE(d.KeepInMemory->Checked());
    EXPECT_FALSE(d.Recurse->Checked());
    // The menu item already has its kept state on the criteria face; the grid column that follows
    // it is checked once the listing is shown.
    EXPECT_FALSE(d.ColumnItems[2]->Checked);
    EXPECT_FALSE(d.ShowTotals->Checked());
    EXPECT_EQ(d.FileGrid->Font().Size(), 12);
    EXPECT_EQ(d.FileGrid->TitleFont().Size(), 12);
    EXPECT_EQ(d.DBMemo1->Font().Size(), 12);
    d.BitBtn1Click();
    Driver.RunPending();
    ASSERT_TRUE(d.ListingShown);
    EXPECT_EQ(d.Width(), 820);
    EXPECT_EQ(d.Height(), 510);
    EXPECT_EQ(d.Left(), 30);
    EXPECT_EQ(d.Top(), 40);
    EXPECT_FALSE(d.FileGrid->Columns()[2]->Visible());
    EXPECT_TRUE(d.FileGrid->Columns()[3]->Visible());
}

TEST_F(ShowDirectoryTest, ANewFontMeasuresTheColumnsAgainAndKeepsTheRow) {
    MakeDiskWithZip();
    TShowDirectoryForm& d = ScanWithZip();
    // A row in the middle of the listing is made current, so a cursor left at either end by the
    // measuring would be noticed.
    ASSERT_TRUE(d.ReportTable->Locate("FileName", Variant(std::string("NOTES.TXT")), {}));
    // A copy of the array, not a reference, so it still holds the old widths after ApplyFont.
    const auto chars = d.ColumnChars;
    const int before = d.FileGrid->Columns()[1]->Width();
    TFont font = d.FileGrid->Font();
    font.SetSize(16);
    d.ApplyFont(font);
    EXPECT_GT(d.FileGrid->Columns()[1]->Width(), before + 10);
    // After a font change the width is exactly the measured pixels, whereas right after a scan it
    // is 4 more.
    EXPECT_EQ(d.FileGrid->Columns()[1]->Width(), d.ColumnPixels[1]);
    EXPECT_EQ(d.ColumnChars, chars);  // the text file's widths stay
    EXPECT_EQ(d.ReportTable->FieldByName("FileName")->AsString(), "NOTES.TXT");
    EXPECT_EQ(d.DBMemo1->Font().Size(), 16);
    EXPECT_EQ(d.FileGrid->TitleFont().Size(), 16);
}

TEST_F(ShowDirectoryTest, TheCatalogDiskCriteriaShareTheKeptValues) {
    TShowDirectoryForm& d = OpenDir();
    d.IgnoreRecycle->SetChecked(false);
    CloseDir();
    // Reads the kept values directly, after CloseDir has saved them. Entries are named by
    // component and property, and a checked state is kept as the text "False" or "True".
    entry::TCtlRegistryStore store(nullptr);
    store.Open();
    // The default "?" makes a missing entry differ from a stored "False".
    EXPECT_EQ(store.ReadString("TCatalogDiskSpecForm", "IgnoreRecycle.Checked", "?"), "False");
    EXPECT_NE(store.ReadString("TCatalogDiskSpecForm", "LastDriveLabel.Caption", ""), "");
    store.Close();
}

TEST_F(ShowDirectoryTest, AFailedScanLeavesTheCriteriaFace) {
    // Points the program folder at a place that does not exist, so the temporary table cannot be
    // created and the scan fails at its start.
    catalog::ProgramFolder = "P:\\MISSING\\";
    TShowDirectoryForm& d = OpenDir();
    d.BitBtn1Click();
    Driver.RunPending();
    EXPECT_EQ(Messages(),
              V{"Error Creating Temporary File For Cataloging Purposes\r\n\r\nThe Table New.DAT Is Not "
                "In P:\\MISSING\\."});
    EXPECT_TRUE(d.SpecPanel->Visible());
    EXPECT_FALSE(d.ListingShown);
    // The window is disabled while the run is up, so the failure path has to enable it again as
    // well.
    EXPECT_TRUE(d.Enabled());
}

// A drive whose folder is missing (or is a file) is named with its folder and the reason, and the
// criteria face stays: no empty listing with figures of -1.
TEST_F(ShowDirectoryTest, ADriveWhoseFolderIsMissingSaysSo) {
    const std::string file = Env.Root() + "/plainfile";
    platform::testsupport::WriteTextFile(file, "x");
    struct Case {
        std::string root;
        const char* why;
    } cases[] = {
        {Env.Root() + "/gone", "Does Not Exist"},
        {file, "Is Not A Folder"},
    };
    for (const Case& c : cases) {
        // The old mapping is ended first. Assigning alone would construct the new one and only
        // then destroy the old, whose clean-up would run last. P: is mapped again because the new
        // mapping replaces the whole set.
        Drives.reset();
        Drives =
            std::make_unique<platform::testsupport::TScopedDrives>("D=" + c.root + ";P=" + Program.Path());
        // Clears the dialogs of the previous case, so Messages holds this case's text alone.
        Driver.Shown.clear();
        TShowDirectoryForm& d = OpenDir();
        d.DriveComboBox->SetDrive('D');
        d.BitBtn1Click();
        Driver.RunPending();
        EXPECT_EQ(Messages(), V{"Cannot Read The Directory Of Drive D:\r\n\r\nThe Folder Of This Drive (" +
                                c.root + ") " + c.why});
        EXPECT_TRUE(d.SpecPanel->Visible());
        EXPECT_FALSE(d.ListingShown);
        EXPECT_TRUE(d.Enabled());
        CloseDir();
    }
}

TEST_F(ShowDirectoryTest, ANewThatCannotBeOpenedLeavesTheCriteriaFace) {
    MakeFixtureDisk();
    // Every open of New's files fails once the run window has gone.
    bool runSeen = false;
    // Works as a latch. During the scan runSeen and running are both true and nothing fails, so
    // New is written normally. Once the run window is gone running is false while runSeen stays
    // true, and from then on opening New fails.
    platform::TScopedFileFault fault(
        [&](platform::TFileOperation Op, const std::string& Path, int64_t, uint32_t) {
            bool running = false;
            for (int i = 0; i < Screen->FormCount(); ++i)
                running = running || dynamic_cast<cataloging::TCatalogProgressForm*>(Screen->Forms(i));
            runSeen = runSeen || running;
            platform::TFileFault result;
            // Only opening is made to fail, and only for New's files; both spellings are matched
            // because the path comparison is case-sensitive.
            if (runSeen && !running && Op == platform::TFileOperation::Open &&
                (Path.find("/NEW.") != std::string::npos || Path.find("/New.") != std::string::npos))
                result.Error = 32;  // sharing violation
            return result;
        });
    TShowDirectoryForm& d = OpenDir();
    d.BitBtn1Click();
    Driver.RunPending();
    EXPECT_EQ(Messages(), V{"Cannot Open Result Table To Display The Directory Of The Selected Disk"});
    EXPECT_TRUE(d.SpecPanel->Visible());
    EXPECT_FALSE(d.ListingShown);
}

TEST_F(ShowDirectoryTest, TheFullViewShowsTheRowWithoutVolumeOrCategory) {
    MakeDiskWithZip();
    TShowDirectoryForm& d = ScanWithZip();
    d.ViewBtnClick();
    ASSERT_NE(d.ViewForm, nullptr);
    EXPECT_EQ(d.ViewForm->Caption(), "View Full Record(Directory Of Drive D: (Starting At: D:\\))");
    V hidden;
    for (int i = 0; i < d.ViewForm->ControlCount(); ++i) {
        TControl* c = d.ViewForm->Controls(i);
        // Controls without a name are recorded by caption, so the list mixes field names such as
        // "CategoryCode" with label texts such as "Category Code".
        if (!c->Visible()) hidden.push_back(c->Name().empty() ? c->Caption() : c->Name());
    }
    // Sorted so that the check does not depend on the order in which the form creates its
    // controls; a space sorts before letters, which puts "Category Code" ahead of "CategoryCode".
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, (V{"Category", "Category Code", "CategoryCode", "CategoryDescription", "Volume ID",
                         "VolumeLabel"}));
    auto* name = dynamic_cast<TDBEdit*>(d.ViewForm->FindComponent("FileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->Text(), d.ReportTable->FieldByName("FileName")->AsString());
    TFileReportViewRecordForm* first = d.ViewForm;
    d.ViewBtnClick();
    // Comparing pointers shows that the second click reused the open view and did not create
    // another.
    EXPECT_EQ(d.ViewForm, first);  // one at a time
}

}  // namespace
}  // namespace reports
