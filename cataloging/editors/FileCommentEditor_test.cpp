/*
 * Runs the file comment editor and its criteria dialogs as real forms over small catalogs that the
 * fixture builds. A typical test catalogs a few files, opens the editor on a spec saying which
 * entries to show, acts through click handlers or typed keys, then compares the current entry, the
 * visible names, the messages and the values stored in the catalog table. The editor under test
 * sits in one fixture field, so Open has to run before any helper that reads the form. The tests
 * at the end use the base fixture directly and check how the dialogs fill a spec and what a failed
 * set-up leaves behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cataloging/dialogs/FileNotFoundForm.h"
#include "cataloging/editors/EditFileCommentForm.h"
#include "cataloging/testsupport/EditorFixture.h"
#include "controls/entry/CtlNumericField.h"
#include "controls/grid/CtlDbTable.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Memo.h"
#include "framework/stdctrls/RadioButton.h"
#include "platform/testsupport/UserEnv.h"

namespace cataloging::editortest {
namespace {

using V = std::vector<std::string>;

// Holds at most one editor at a time. The form is freed by the next Open or by TearDown, so a
// reference returned by Open must not be used after another Open.
class FileCommentEditorTest : public EditorTest {
protected:
    TEditFileCommentForm* Form = nullptr;
    // The editor is freed before the base class tears down, so its tables close while the
    // fixture's catalog is still in place.
    void TearDown() override {
        if (Form) Form->Free();
        EditorTest::TearDown();
    }
    // The spec has to be in the form before OpenTables, which opens the catalog under it. With
    // Show false the window stays hidden and no messages are run, which is enough for tests that
    // only read the view or call a method themselves.
    TEditFileCommentForm& Open(const TCommentEditorSpec& Spec, bool Show = true) {
        if (Form) Form->Free();
        Form = TCustomForm::Create<TEditFileCommentForm>(Application);
        Form->Spec() = Spec;
        Form->OpenTables();
        if (Show) {
            Form->Show();
            Driver.RunPending();
        }
        return *Form;
    }
    // Looks the column up by its data field, not by position. A field without a column records a
    // failure naming it and gives 0, so the test goes on instead of stopping here.
    int FileCommentColumnWidth(const std::string& Field) {
        for (int32_t i = 0; i < Form->Table->Columns().Count(); ++i)
            if (Form->Table->Columns().Column(i)->DataField() == Field)
                return Form->Table->Columns().Column(i)->Width();
        ADD_FAILURE() << Field;
        return 0;
    }
    std::string Current() { return Form->CatalogTable->FieldByName("FileName")->AsString(); }
    std::string Field(const char* Name) { return Form->CatalogTable->FieldByName(Name)->AsString(); }
    // Walks the editor's own table from first to last, so the names come through the view's filter
    // and in its order. The walk moves the cursor, and the bookmark puts it back so that a later
    // Current() still tells where the editor was.
    V Visible() {
        V names;
        dbsql::TDbTable& t = *Form->CatalogTable;
        const TBookmark here = t.GetBookmark();
        t.First();
        while (!t.Eof()) {
            names.push_back(t.FieldByName("FileName")->AsString());
            t.Next();
        }
        // An empty bookmark names no entry to return to.
        if (!here.empty()) t.GotoBookmark(here);
        return names;
    }
    // The assertion leaves only this helper: after a failed search the calling test still runs on,
    // with the failure recorded.
    void GoTo(const std::string& Name) {
        ASSERT_TRUE(Form->CatalogTable->Locate("FileName", Variant(Name), 0)) << Name;
    }
    // The stored values of an entry, read past the editor's view.
    std::pair<std::string, std::string> Stored(const std::string& Name) {
        // A second table on the same catalog sees what was posted, not an edit still pending in
        // the editor. The check below is an EXPECT because ASSERT macros work only in functions
        // that return void.
        auto t = OpenTable("Games_CAT");
        EXPECT_TRUE(t->Locate("FileName", Variant(Name), 0)) << Name;
        return {t->FieldByName("Comment")->AsString(), t->FieldByName("CategoryCode")->AsString()};
    }
};

// Fills the parts of a spec that the views have in common. Size, date and keyword count keep their
// defaults, and the lambdas of the first test set them afterwards.
TCommentEditorSpec View(uint8_t Mode, V Criteria = {}, uint8_t Op = 0) {
    TCommentEditorSpec s;
    s.FilterMode = Mode;
    s.Criteria = std::move(Criteria);
    s.CompareOp = Op;
    return s;
}

TEST_F(FileCommentEditorTest, EachViewShowsTheEntriesItsCriteriaSelect) {
    MakeTwoVolumeCatalog();
    auto sized = [](uint8_t Op, int64_t Size) {
        TCommentEditorSpec s = View(cefFileSize, {}, Op);
        s.SizeValue = Size;
        return s;
    };
    // A TDateTime counts days, so 0.75 adds 18 hours. The EQ row for 5 March 2024 must still find
    // README.TXT and SAVE.DAT, and the GT row for the same day must leave them out.
    auto dated = [](uint8_t Op, TDateTime Day) {
        TCommentEditorSpec s = View(cefFileDate, {}, Op);
        s.DateValue = Day + 0.75;  // the time of day does not count
        return s;
    };
    // Both words travel in one criterion string. Operator 0 asks for all of them and ignores the
    // count, operator 1 asks for at least Count of them: with two words, "at least 2" selects the
    // same MANUAL.DOC as "all", while "at least 1" adds two more entries.
    auto keywords = [](uint8_t Op, int Count) {
        TCommentEditorSpec s = View(cefKeywords, {"DISK BACKUP"}, Op);
        s.KeywordCount = Count;
        return s;
    };
    // What is printed with a failing row, and Shown is compared in the order of the view, not as a
    // set.
    struct TCase {
        const char* What;
        TCommentEditorSpec Spec;
        V Shown;
    } cases[] = {
        {"all",
         View(cefAll),
         {"GAME.EXE", "MANUAL.DOC", "README.TXT", "README.TXT <DOCS/>", "SAVE.DAT", "SRC.ARJ"}},
        {"volume mask",
         View(cefVolumeLabel, {"backup*"}),
         {"MANUAL.DOC", "README.TXT", "README.TXT <DOCS/>", "SRC.ARJ"}},
        {"any volume line", View(cefVolumeLabel, {"NONE", "GAMES02"}), {"GAME.EXE", "SAVE.DAT"}},
        {"member suffix cut", View(cefFileName, {"README.TXT"}), {"README.TXT", "README.TXT <DOCS/>"}},
        {"name mask", View(cefFileName, {"*.D??"}), {"MANUAL.DOC", "SAVE.DAT"}},
        {"folder mask", View(cefFolderName, {"*GAMES*"}), {"GAME.EXE", "SAVE.DAT"}},
        {"archive mask", View(cefArchiveID, {"*.ARJ"}), {"README.TXT <DOCS/>"}},
        {"size GE, past 32 bits", sized(ccGreaterEqual, 1000), {"GAME.EXE", "MANUAL.DOC"}},
        {"size LT", sized(ccLess, 10), {"SAVE.DAT"}},
        {"size NE",
         sized(ccNotEqual, 10),
         {"GAME.EXE", "MANUAL.DOC", "README.TXT <DOCS/>", "SAVE.DAT", "SRC.ARJ"}},
        {"date EQ", dated(ccEqual, EncodeDate(2024, 3, 5)), {"README.TXT", "SAVE.DAT"}},
        {"date LT", dated(ccLess, EncodeDate(2024, 1, 1)), {"GAME.EXE"}},
        {"date GT", dated(ccGreater, EncodeDate(2024, 3, 5)), {"README.TXT <DOCS/>"}},
        {"no category", View(cefCategory, {""}), {"GAME.EXE", "README.TXT", "SRC.ARJ"}},
        {"category", View(cefCategory, {"DOCS"}), {"MANUAL.DOC", "README.TXT <DOCS/>"}},
        {"phrase", View(cefCommentText, {"DISK"}), {"MANUAL.DOC", "README.TXT <DOCS/>"}},
        {"phrase over a line break", View(cefCommentText, {"OF SAVED"}), {"SAVE.DAT"}},
        {"all keywords", keywords(0, 0), {"MANUAL.DOC"}},
        {"at least 1 keyword", keywords(1, 1), {"MANUAL.DOC", "README.TXT <DOCS/>", "SAVE.DAT"}},
        {"at least 2 keywords", keywords(1, 2), {"MANUAL.DOC"}},
        {"no keyword at all", View(cefKeywords, {"   "}), {}},
        {"empty comment", View(cefEmptyComment), {"GAME.EXE", "README.TXT", "SRC.ARJ"}},
    };
    for (const TCase& c : cases) {
        // Each row gets a fresh editor, which frees that of the row before. It stays hidden
        // because only the filter is under test.
        Open(c.Spec, false);
        EXPECT_EQ(Visible(), c.Shown) << c.What;
    }
}

TEST_F(FileCommentEditorTest, AVolumesViewTakesItsLabelLiterally) {
    // Labels a user may give a disk as its alias, each beside a volume its wildcards would match.
    const V labels{"DISK*", "DISKETTE", "A?C", "ABC", "V[1]", "V1"};
    // Each volume holds a single file named after its label, so a visible name tells which volume
    // let it through. All six are cataloged before the first view opens, otherwise the neighbour a
    // wildcard could match would not be there yet.
    for (const std::string& label : labels) {
        platform::testsupport::TTempFolder volume;
        volume.WriteFile(label + ".TXT", "x");
        CatalogByRun('F', volume, label);
    }
    for (const std::string& label : labels) {
        // Read as masks, DISK* would also bring in DISKETTE, A?C would bring in ABC, and V[1]
        // would match V1 but not itself. One entry per label shows that the view quotes these
        // characters.
        Open(VolumeEntriesView(label), false);
        EXPECT_EQ(Visible(), V{label + ".TXT"}) << label;
    }
}

TEST_F(FileCommentEditorTest, TheImportViewShowsTheListedTagsAndAsksForEachOnlyOnce) {
    MakeTwoVolumeCatalog();
    // Two of these tags go into the import list and the third stays out as the counter-example.
    const int32_t game = TagOf("GAME.EXE"), save = TagOf("SAVE.DAT"), readme = TagOf("README.TXT");
    {
        // The inner block ends this table object's life before the editor opens its view on the
        // same list.
        dbsql::TDbTable t(nullptr);
        t.SetDatabaseName("P:\\");
        t.SetTableName("ImportCmtPtrs");
        catalog::DefineTable(t, {"ImportCmtPtrs", {{"FTag", ftInteger, 0, true}}, {{"", "FTag", ixPrimary}}});
        t.CreateTable();
        t.Open();
        for (int tag : {game, save}) {
            t.Append();
            t.FieldByName("FTag")->SetAsInteger(tag);
            t.Post();
        }
    }
    Open(View(cefImported), false);
    EXPECT_EQ(Visible(), (V{"GAME.EXE", "SAVE.DAT"}));
    // Walking the view has left the two listed tags in the filter's kept set. README.TXT was
    // turned down and must not be in it, or it would appear from then on.
    EXPECT_TRUE(Form->Filter.IsKept(game));
    EXPECT_TRUE(Form->Filter.IsKept(save));
    EXPECT_FALSE(Form->Filter.IsKept(readme));
}

// Once GAME.EXE has a comment it no longer meets the view's own criterion. It stays visible only
// because the filter keeps the tag of an entry the user has changed, so the list does not shift
// under the user while working through it.
TEST_F(FileCommentEditorTest, APostedCommentKeepsTheEntryInTheEmptyCommentViewAndAdvances) {
    MakeTwoVolumeCatalog();
    Open(View(cefEmptyComment));
    ASSERT_EQ(Current(), "GAME.EXE");
    Form->CatalogTable->Edit();
    Form->CatalogTable->FieldByName("Comment")->SetAsString("Installer");
    Form->CatalogTable->Post();
    EXPECT_EQ(Current(), "README.TXT") << "a user's post advances";
    EXPECT_EQ(Visible(), (V{"GAME.EXE", "README.TXT", "SRC.ARJ"})) << "the commented entry stays in view";
    // The posted text is also remembered as the last comment, which the Grab Last button uses.
    EXPECT_EQ(Form->LastComment(), "Installer");
    EXPECT_EQ(Stored("GAME.EXE").first, "Installer");
}

TEST_F(FileCommentEditorTest, AFullListOfKeptTagsIsAnnouncedOnce) {
    MakeTwoVolumeCatalog();
    Open(View(cefEmptyComment));
    // With room for one tag, the first post fills the list. The editor then advances, so the
    // second post is on another entry whose tag no longer fits; the two posts together must give
    // one message and leave the count at 1.
    Form->Filter.KeptLimit = 1;
    for (int i = 0; i < 2; ++i) {
        Form->CatalogTable->Edit();
        Form->CatalogTable->FieldByName("Comment")->SetAsString("x");
        Form->CatalogTable->Post();
    }
    const V expected{
        "An Internal Buffer Has Completely Filled.\r\n\r\nChanging A Category Or Comment Could Result In "
        "That File "
        "Entry \"Disappearing\" From This List.\r\n\r\nDon't Worry... No Data Loss Has Occurred.  It Might "
        "Be "
        "Better To Exit This Editor And Then Come Back."};
    EXPECT_EQ(Messages(), expected);
    EXPECT_EQ(Form->Filter.KeptCount(), 1u);
}

TEST_F(FileCommentEditorTest, GrabButtonsCopyNonBlankValuesFromTheirNeighbour) {
    using P = std::pair<std::string, std::string>;
    // Four entries in name order: A has only a comment, B and D have nothing, and C has a category
    // and a comment of one blank. Every neighbour case below follows from this layout.
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) Disk.WriteFile(name, "x");
    CatalogByRun('D', Disk, "V");
    Describe("A.TXT", "", "first");
    Describe("C.TXT", "GAME", " ");
    Open(View(cefAll));
    ASSERT_EQ(Current(), "A.TXT");
    // A.TXT has no entry above it, so the click must neither change it nor move the cursor.
    Form->GrabAboveClick();
    EXPECT_EQ(Current(), "A.TXT");
    EXPECT_EQ(Stored("A.TXT"), (P{"first", ""})) << "the first entry: nothing happens";

    GoTo("B.TXT");
    // The neighbour is C.TXT. Its one-blank comment counts as blank and is skipped, so only GAME
    // arrives.
    Form->GrabBelowClick();
    EXPECT_EQ(Stored("B.TXT"), (P{"", "GAME"})) << "a blank comment below: only the category";
    EXPECT_EQ(Current(), "B.TXT") << "Grab Below never advances";

    // A.TXT above has a comment but no category. The comment is copied and the GAME grabbed a
    // moment ago survives, so B.TXT ends up with values from both neighbours.
    Form->GrabAboveClick();
    EXPECT_EQ(Stored("B.TXT"), (P{"first", "GAME"})) << "the blank category above is not copied";
    EXPECT_EQ(Current(), "C.TXT") << "Grab Above advances when the box is checked";
    EXPECT_EQ(Form->LastComment(), "first");

    GoTo("D.TXT");
    Form->AdvanceCheck->SetChecked(false);
    // The last post was the one on B.TXT, holding "first" and GAME, and both go into D.TXT
    // although its neighbour C.TXT has no real comment.
    Form->GrabLastClick();
    EXPECT_EQ(Stored("D.TXT"), (P{"first", "GAME"})) << "the last values are those of the last post";
    EXPECT_EQ(Current(), "D.TXT");
}

TEST_F(FileCommentEditorTest, ZapClearsBothAndUndoRestoresThem) {
    MakeTwoVolumeCatalog();
    Open(View(cefAll));
    GoTo("README.TXT");
    // README.TXT has neither comment nor category, so there is nothing to clear and nothing an
    // undo could bring back.
    Form->ZapClick();
    EXPECT_FALSE(Form->UndoZapBtn->Enabled()) << "nothing to clear";

    GoTo("SAVE.DAT");
    Form->ZapClick();
    EXPECT_EQ(Stored("SAVE.DAT"), (std::pair<std::string, std::string>{"", ""}));
    EXPECT_EQ(Current(), "SAVE.DAT");
    ASSERT_TRUE(Form->UndoZapBtn->Enabled());
    // The undo writes both values back as they were, including the line break inside the comment,
    // and can be used once per zap.
    Form->UndoZapClick();
    EXPECT_EQ(Stored("SAVE.DAT"), (std::pair<std::string, std::string>{"Backup of\r\nsaved game", "GAME"}));
    EXPECT_FALSE(Form->UndoZapBtn->Enabled());

    Form->ZapClick();
    // The saved values belong to the entry that was zapped. If the button stayed enabled after a
    // move, an undo could write them into a different entry.
    Form->CatalogTable->First();
    EXPECT_FALSE(Form->UndoZapBtn->Enabled()) << "moving away ends the undo";
}

TEST_F(FileCommentEditorTest, CopyToBlankFillsOnlyEntriesWithBothFieldsBlankAboveAndBelow) {
    MakeTwoVolumeCatalog();
    Open(View(cefAll));
    // The source has the comment "Disk notes" and the category DOCS. Blank entries lie on both
    // sides of it, GAME.EXE and README.TXT above and SRC.ARJ below, so a run in one direction only
    // would fail.
    GoTo("README.TXT <DOCS/>");
    Form->CopyToBlankClick();
    EXPECT_EQ(Current(), "README.TXT <DOCS/>") << "back where it started";
    // GAME.EXE starts with a comment made only of blanks and a line break, which counts as blank
    // here and is overwritten. MANUAL.DOC and SAVE.DAT have text of their own and must keep it.
    for (const char* blank : {"GAME.EXE", "README.TXT", "SRC.ARJ"})
        EXPECT_EQ(Stored(blank), (std::pair<std::string, std::string>{"Disk notes", "DOCS"}))
            << blank << ": blank, above or below";
    EXPECT_EQ(Stored("MANUAL.DOC").first, "disk backup manual");
    EXPECT_EQ(Stored("SAVE.DAT").first, "Backup of\r\nsaved game");
}

TEST_F(FileCommentEditorTest, ClosingWithAPendingEditAsksFirst) {
    MakeTwoVolumeCatalog();
    Open(View(cefAll));
    Form->CatalogTable->Edit();
    Form->CatalogTable->FieldByName("Comment")->SetAsString("draft");
    // The answer is set before the click because the click does not return until its question has
    // been answered.
    Driver.Answer(mrNo);
    Form->CloseBtnClick();
    EXPECT_EQ(Messages(), V{TEditFileCommentForm::LoseChangesText});
    EXPECT_EQ(Form->CatalogTable->State(), dsEdit) << "No keeps the edit";
    Driver.Answer(mrYes);
    Form->CloseBtnClick();
    EXPECT_EQ(Form->CatalogTable->State(), dsBrowse);
    // After Yes the draft is dropped, not posted: the stored comment is still the blanks and line
    // break the entry had at the start.
    EXPECT_EQ(Stored("GAME.EXE").first, "  \r\n ");
}

TEST_F(FileCommentEditorTest, TheCategoryButtonNeedsAnEntry) {
    // No catalog is filled first, so the view has no current entry for the button to work on.
    Open(View(cefAll));
    Form->CategoryBtnClick();
    EXPECT_EQ(Messages(), V{"No File Entry Selected"});
}

TEST_F(FileCommentEditorTest, OpenFileRefusesMembersLaunchesFoundFilesAndRetriesOnAnotherDrive) {
    MakeTwoVolumeCatalog();
    Open(View(cefAll));
    std::vector<std::string> launched;
    // Replaces the real launcher with a recorder, so no program is started and the exact path
    // handed over can be compared.
    Form->Launch = [&](const std::string& Path) { launched.push_back(Path); };

    GoTo("README.TXT <DOCS/>");
    // This entry lies inside an archive and so has no path of its own to launch. The editor must
    // refuse before it reaches the launcher.
    Form->OpenFile();
    EXPECT_EQ(Messages(),
              V{"Korvane Does Not Presently Have The Ability To Open A File Inside Of An Archive File"});
    EXPECT_TRUE(launched.empty());

    GoTo("README.TXT");
    Form->OpenFile();
    EXPECT_EQ(launched, V{"D:\\README.TXT"});

    // MANUAL.DOC is no longer on D: but on E:.
    std::filesystem::remove(Disk / "DOCS/MANUAL.DOC");
    Other.WriteFile("DOCS/MANUAL.DOC", "m");
    GoTo("MANUAL.DOC");
    // Drops the refusal message recorded above, so that only what the next step shows remains.
    Driver.Shown.clear();
    // Plays the user in the file-not-found dialog: picks drive E: and asks for a retry. The cast
    // also proves that this dialog appeared and not some other window.
    Driver.AnswerWith([](TCustomForm& F) {
        auto* retry = dynamic_cast<TFileNotFoundForm*>(&F);
        ASSERT_NE(retry, nullptr);
        retry->DriveSelect->SetDrive('e');
        F.SetModalResult(mrRetry);
    });
    Form->OpenFile();
    // The retry keeps the folder and the name and changes only the drive, from D:\DOCS\MANUAL.DOC
    // to E:\DOCS\MANUAL.DOC.
    EXPECT_EQ(launched, (V{"D:\\README.TXT", "E:\\DOCS\\MANUAL.DOC"}));
}

TEST_F(FileCommentEditorTest, AFileWithoutAProgramShowsTheLaunchersError) {
    // A private desktop that knows no program, and no program to start: the launcher reports
    // that no program is associated (1155).
    platform::testsupport::ScopedUserEnv desktop;
    desktop.Set("PATH", desktop.Root());
    Disk.WriteFile("DATA.QZX", std::string("\x00\x01\x02binary", 9));
    CatalogByRun('D', Disk, "BACKUP01");
    Open(View(cefAll));
    GoTo("DATA.QZX");
    Form->OpenFile();
    EXPECT_EQ(Messages(), V{"Error #1155 Occurred While Attempting To Open The Selected File: no program is "
                            "associated with D:\\DATA.QZX"});
}

TEST_F(FileCommentEditorTest, TheLayoutFollowsTheWindowWidth) {
    MakeTwoVolumeCatalog();
    Open(View(cefAll));
    // At a width of 800 the navigator takes 346. The three grab buttons share that less 6, which
    // is 340 / 3 = 113 in whole pixels, and the Close button gets 800 - 346 - 347 = 107.
    Form->SetWidth(800);
    Driver.RunPending();
    EXPECT_EQ(Form->FileNameBox->Width(), 401);
    EXPECT_EQ(Form->FolderNameBox->Width(), 401);
    EXPECT_EQ(Form->Navigator->Width(), 346);
    EXPECT_EQ(Form->GrabAboveBtn->Width(), (346 - 6) / 3);
    EXPECT_EQ(Form->CloseBtn->Width(), 800 - 346 - 347);
    EXPECT_TRUE(Form->AttributeBox->Visible());
    // The attribute box and its label fit at 800 but not at 700, and they must disappear together.
    Form->SetWidth(700);
    Driver.RunPending();
    EXPECT_FALSE(Form->AttributeBox->Visible());
    EXPECT_FALSE(Form->AttributeLabel->Visible());

    Form->ShowDateTimeCheck->SetChecked(false);
    // Counts the hidden ones among the date and time columns. Adding the bool gives 2 only if the
    // one check box hides both.
    int hidden = 0;
    for (int32_t i = 0; i < Form->Table->Columns().Count(); ++i) {
        const auto* c = Form->Table->Columns().Column(i);
        if (c->DataField() == "DateModified" || c->DataField() == "TimeModified") hidden += c->Hidden();
    }
    EXPECT_EQ(hidden, 2);
    Form->SetWidth(800);
    Driver.RunPending();
    // Only the success of the grab is asserted; the picture in the temporary folder is not
    // compared with anything.
    ASSERT_TRUE(Driver.Grab(*Form, ::testing::TempDir() + "/file-comment-editor.png"));
}

TEST_F(FileCommentEditorTest, WideNamesWidenTheirColumns) {
    Disk.WriteFile(std::string(40, 'W') + ".TXT", "x");
    CatalogByRun('D', Disk, "BACKUP01");
    Open(View(cefAll), false);
    // The editor was opened without being shown, so the test calls the measuring itself. Both
    // columns start at 70: forty wide letters must push the name column past that, while the
    // folder column has nothing to widen it.
    Form->CalculateColumnWidths();
    EXPECT_GT(FileCommentColumnWidth("FileName"), 70);
    EXPECT_EQ(FileCommentColumnWidth("FolderName"), 70) << "narrow values keep the design width";
}

TEST_F(FileCommentEditorTest, CancelInTheProgressWindowStopsTheMeasuring) {
    // The first entry is narrow; the two after it would widen the name column.
    Disk.WriteFile("A.TXT", "x");
    for (const char* wide : {"W1", "W2"}) Disk.WriteFile(wide + std::string(40, 'W') + ".TXT", "x");
    CatalogByRun('D', Disk, "BACKUP01");
    // The measuring reports to this window and takes the cancel from it, so it has to exist before
    // the columns are measured.
    catalog::TProgressForm& progress = MakeProgressWindow();
    Open(View(cefAll), false);
    // First, then Next after the first entry.
    CancelAfterScrolls(*Form->CatalogTable, 2);
    Form->CalculateColumnWidths();
    EXPECT_EQ(FileCommentColumnWidth("FileName"), 70) << "the wide names were never measured";
    // One of three entries gives 100 / 3, cut to 33. The checks after it make sure that a
    // cancelled run still hides the window and puts the cursor back.
    EXPECT_EQ(progress.ProgressBar->Progress(), 33) << "one entry of three";
    EXPECT_FALSE(progress.ProgressShown);
    EXPECT_EQ(Current(), "A.TXT") << "back on the first entry";
}

// Typing into "Filename Search:" types into the box, moves among the entries the view shows and
// edits nothing.
TEST_F(FileCommentEditorTest, TheFilenameSearchTypesIntoItsBoxAndMovesWithinTheView) {
    MakeTwoVolumeCatalog();
    struct TCase {
        const char* What;
        TCommentEditorSpec Spec;
        std::string Typed;
        std::string Found;
    } cases[] = {
        {"a name of the view", View(cefAll), "sa", "SAVE.DAT"},
        {"the whole word goes in", View(cefAll), "readme.txt <", "README.TXT <DOCS/>"},
        {"past the last name", View(cefAll), "z", "SRC.ARJ"},
        {"an entry the filter hides is passed over", View(cefFileName, {"*.D??"}), "r", "SAVE.DAT"},
        {"the nearest shown entry", View(cefFileName, {"*.D??"}), "g", "MANUAL.DOC"},
    };
    for (const TCase& c : cases) {
        Open(c.Spec);
        Form->SearchBox->SetFocus();
        Driver.RunPending();
        const std::string category = Field("CategoryCode");
        Driver.Type(c.Typed);
        // The box turns what is typed into capitals, so the lower-case input is compared in upper
        // case.
        EXPECT_EQ(Form->SearchBox->Text(), UpperCase(c.Typed)) << c.What;
        EXPECT_TRUE(Form->SearchBox->Focused()) << c.What;
        EXPECT_EQ(Current(), c.Found) << c.What;
        EXPECT_EQ(Form->CatalogTable->State(), dsBrowse) << c.What << ": the search starts no edit";
        // Backspace shortens the text and does not move.
        Driver.Key(VK_BACK);
        EXPECT_EQ(Current(), c.Found) << c.What;
        EXPECT_EQ(Form->CatalogTable->State(), dsBrowse) << c.What;
        (void)category;
    }
    // Closing after a search asks nothing: nothing was changed.
    Form->CloseBtn->Click();
    Driver.RunPending();
    EXPECT_TRUE(Driver.Shown.empty());
}

// From the moment the editor is asked for, the windows below take no keys: measuring its columns
// processes messages, and a key typed meanwhile into the main window reaches nothing there.
TEST_F(FileCommentEditorTest, WindowsBelowTakeNoKeysWhileTheEditorIsSetUp) {
    MakeTwoVolumeCatalog();
    MakeProgressWindow();
    auto* below = TCustomForm::Create<TForm>(Application);
    below->SetClientSize(200, 100);
    auto* edit = NewComponent<TEdit>(below);
    edit->SetParent(below);
    edit->SetBounds(4, 4, 150, 24);
    int keyDowns = 0;
    // With KeyPreview the form sees a key before its focused control does. The counter therefore
    // also catches F5, which would leave no trace in the edit's text.
    below->KeyPreview = true;
    below->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { ++keyDowns; };
    below->Show();
    edit->SetFocus();
    Driver.RunPending();
    // A message number of the test's own. It is posted, not sent, so it waits in the queue until
    // the editor's set-up processes messages, and the handler runs in the middle of that set-up.
    constexpr UINT kTypeNow = WM_USER + 77;
    bool enabledMeanwhile = true, sawSetup = false;
    const auto previous = below->WindowProc;
    below->WindowProc = [&](TMessage& M) {
        if (M.Msg != kTypeNow) return previous(M);
        sawSetup = true;
        // The state is stored here and checked after the editor has closed, when the window is
        // enabled again.
        enabledMeanwhile = IsWindowEnabled(below->Handle());
        SetFocus(edit->Handle());  // the keyboard focus stayed in the window below
        Driver.Type("x");
        Driver.Key(VK_F5);
    };
    PostMessage(below->Handle(), kTypeNow, 0, 0);
    // Closes the editor as soon as it opens, so that the call below returns.
    Driver.Answer(mrCancel);  // the editor, once it opens
    ShowFileCommentEditor(View(cefAll));
    // Without this check the empty text and the zero key count would also pass if the posted
    // message had never been handled.
    ASSERT_TRUE(sawSetup) << "the set-up processed the posted message";
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_EQ(edit->Text(), "");
    EXPECT_EQ(keyDowns, 0);
    EXPECT_TRUE(IsWindowEnabled(below->Handle())) << "enabled again once the editor closed";
    // The replacement handler refers to locals of this test, so the window gets its own handler
    // back before it is freed.
    below->WindowProc = previous;
    below->Free();
}

// ---- Criteria dialogs ----

TEST_F(EditorTest, TheCommentDialogCountsWordsAndRefusesAnEmptyText) {
    auto* f = TCustomForm::Create<TGetCommentForm>(Application);
    f->WordCount->SetText("1");
    EXPECT_EQ(f->WordsLabel->Caption(), "Word)");
    f->WordCount->SetText("2");
    EXPECT_EQ(f->WordsLabel->Caption(), "Words)");

    TCommentEditorSpec spec;
    // Blanks and line breaks alone count as no text: FillSpec returns false and tells the user,
    // and the caller has no spec to open an editor with.
    f->CommentText->Lines().SetText("  \r\n   ");
    EXPECT_FALSE(f->FillSpec(spec));
    EXPECT_EQ(Messages(), V{"No Comment Text Was Specified"});

    // The lines are trimmed, the empty one is dropped, and the rest is joined with one blank in
    // capitals, giving the single criterion "DISK BACKUP". The count of 2 checked below comes from
    // the WordCount box set earlier.
    f->CommentText->Lines().SetText(" disk \r\n\r\n backup ");
    f->SomeKeywordsBtn->SetChecked(true);
    ASSERT_TRUE(f->FillSpec(spec));
    EXPECT_EQ(spec.Criteria, V{"DISK BACKUP"});
    EXPECT_EQ(spec.FilterMode, cefKeywords);
    EXPECT_EQ(spec.CompareOp, 1);
    EXPECT_EQ(spec.KeywordCount, 2);
    f->AnywhereBtn->SetChecked(true);
    ASSERT_TRUE(f->FillSpec(spec));
    EXPECT_EQ(spec.FilterMode, cefCommentText);
    f->Free();
}

TEST_F(EditorTest, TheSizeDialogsButtonsGiveTheComparison) {
    auto* f = TCustomForm::Create<TGetFileSizeDateForm>(Application);
    EXPECT_EQ(f->CompareOp(), 5) << "greater or equal at first";
    const std::pair<TRadioButton*, int> cases[] = {{f->GreaterEqualBtn, 5}, {f->GreaterBtn, 4},
                                                   {f->LessEqualBtn, 3},    {f->LessBtn, 2},
                                                   {f->NotEqualBtn, 1},     {f->EqualsBtn, 0}};
    for (auto [button, op] : cases) {
        // Checking one radio button of the group unchecks the others, so CompareOp has one answer
        // at each step.
        button->SetChecked(true);
        EXPECT_EQ(f->CompareOp(), op) << button->Caption();
    }
    // The size is typed into a number field: letters and blanks are refused, digits are kept up
    // to eleven.
    f->Show();
    Driver.RunPending();
    f->SizeField->SetFocus();
    Driver.RunPending();
    Driver.Type("12a 34");
    EXPECT_EQ(f->SizeValue(), 1234);
    // Four digits are already in the field and ten more are typed, but only seven of them fit into
    // the eleven places.
    Driver.Type("5678901234");
    EXPECT_EQ(f->SizeField->Buffer().size(), 11u);
    // The same dialog also serves the date views: UseDate changes the prompts and hides the size
    // field.
    f->UseDate();
    EXPECT_EQ(f->Prompt->Caption(), "Enter File Date Here");
    EXPECT_EQ(f->CompareGroup->Caption(), "Include File In List If File Date");
    EXPECT_FALSE(f->SizeField->Visible());
    f->Free();
}

TEST_F(EditorTest, AnEditorThatCannotBeSetUpIsReportedAndNotShown) {
    // No table behind the current catalog: the editor's set-up fails. The run and the import go
    // on without it and say so; the editor's own command just stops.
    catalog::CurrentCatalogName = "NoSuchCatalog";
    const std::pair<bool, const char*> cases[] = {
        {false, "An Error Occurred While Trying To Set Up To Edit The File Comments"},
        {true, "An Error Occurred While Trying To Set Up To Edit The File Comments - Continuing"}};
    // Counted before the failures. A form left behind by a failed set-up would raise the number in
    // either round.
    const int forms = Screen->FormCount();
    for (auto [runGoesOn, text] : cases) {
        // Each round must show its own single message, so that of the round before is cleared
        // first.
        Driver.Shown.clear();
        ShowFileCommentEditor(TCommentEditorSpec{}, runGoesOn);
        EXPECT_EQ(Messages(), V{text});
        EXPECT_EQ(Screen->FormCount(), forms) << "the editor is released";
    }
}

}  // namespace
}  // namespace cataloging::editortest
