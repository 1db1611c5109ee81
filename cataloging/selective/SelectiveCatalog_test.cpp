// Selective cataloguing over the fixture disk: New is filled by the run's own walk (in memory, every
// entry untagged as with automatic tagging off), then the window's commands tag and untag entries,
// by spec and by presence in the catalog; finally the whole step inside a run.

#include "cataloging/selective/SelectiveCatalogForm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cataloging/dialogs/testsupport/CatalogDiskFixture.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "controls/grid/CtlDbTable.h"
#include "controls/grid/CtlTableCells.h"
#include "dbsql/components/DbTable.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/RadioButton.h"

namespace cataloging {
namespace {

using namespace framework;
using V = std::vector<std::string>;

// "folder|name" of every entry of the fixture disk, sorted.
const V kAll = {"\\DOCS|MANUAL.DOC",   "\\GAMES\\DLLS|X.DLL", "\\GAMES|CHESS.EXE",
                "\\SYSTEM|KERNEL.DLL", "\\SYSTEM|SETUP.EXE",  "\\|MAKEFILE",
                "\\|NOTES.TXT",        "\\|README",           "\\|SETUP.EXE"};

// The tests share New, which Walk creates in memory and Form shows. Open calls FillNew first,
// since the window's table can be opened only once New exists. Walk has to outlive Form, so a test
// that replaces Form leaves Walk alone.
struct SelectiveTest : testsupport::TCatalogDiskFixture {
    TCatalogProgressForm* Walk = nullptr;
    TSelectiveCatalogForm* Form = nullptr;
    // While a pass shows its progress: the window's state and the cursor.
    std::vector<std::string> DuringPass;

    void SetUp() override {
        TCatalogDiskFixture::SetUp();
        // Runs when a pass brings up its progress window, so it catches the state in the middle of
        // the pass, after the selection window has been disabled and the cursor set. While Form is
        // still null it records "disabled", which tells nothing about the window.
        Progress->OnShow = [this](TObject*) {
            ProgressCaptions.push_back(Progress->Caption() +
                                       (Progress->CancelBtn->Visible() ? " (cancel)" : ""));
            DuringPass.push_back(std::string(Form && Form->Enabled() ? "enabled" : "disabled") +
                                 (Screen->Cursor() == crHourGlass ? " hourglass" : " arrow"));
        };
    }
    void TearDown() override {
        // The window's NewDataTable may still be open on New, so the window goes before Walk drops
        // that table. The base fixture is torn down last because both forms live on what it set
        // up.
        if (Form) Form->Free();
        if (Walk) {
            Walk->DropNewDataTable();
            Walk->Free();
        }
        TCatalogDiskFixture::TearDown();
    }
    // New in memory with the disk's entries, untagged.
    void FillNew(bool Empty = false) {
        Walk = TCustomForm::Create<TCatalogProgressForm>(Application);
        Walk->Spec.KeepInMemory = true;
        // Drive E: stands for a disk without files, so the walk leaves New in existence but
        // without an entry. That differs from having no table New at all, which the test of the
        // whole step covers.
        Walk->Spec.DriveLetter = Empty ? 'E' : 'D';
        Walk->Spec.StartFolder = Walk->Spec.DriveLetter + std::string(":\\");
        Walk->Spec.Recurse = true;
        Walk->Spec.FoldersScanned = 1;
        Walk->Spec.SelectiveCataloging = true;
        // With automatic tagging off each entry starts untagged, so whatever Tagged() returns
        // later was put there by the commands under test.
        Walk->Spec.SelectiveCatAutotag = false;
        ASSERT_TRUE(Walk->CreateNewDataTable());
        Walk->ScanFolder(Walk->Spec.StartFolder, "*.*");
        // As the run hands New over to the window.
        Walk->ShareNewDataTable();
    }
    TSelectiveCatalogForm& Open(bool Empty = false) {
        FillNew(Empty);
        Form = TCustomForm::Create<TSelectiveCatalogForm>(Application);
        // The window is set up as a run would do it: both tables are pointed before New is opened.
        // CatalogTable is named but left closed, because the presence test opens and closes it
        // itself. The label matches the one the tests give to AddCatalogEntry.
        Form->NewDataTable->SetDatabaseName("Memory");
        Form->NewDataTable->SetTableName("New");
        Form->CatalogTable->SetDatabaseName("P:\\");
        Form->CatalogTable->SetTableName("CAT1_CAT");
        Form->SetCatalogLabel("BACKUP01");
        Form->NewDataTable->Open();
        Form->Show();
        Driver.RunPending();
        return *Form;
    }
    // The tagged entries as a fresh cursor on New reads them ("folder|name", sorted).
    static V Tagged(bool Value = true) {
        // A table object of its own leaves the window's current entry where it is, so tests can
        // compare Current() before and after. It also shows what was really posted to New, not a
        // change still pending in the window.
        dbsql::TDbTable t;
        t.SetDatabaseName("Memory");
        t.SetTableName("New");
        t.Open();
        V out;
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("Tagged")->AsBoolean() == Value)
                out.push_back(t.FieldByName("FolderName")->AsString() + "|" +
                              t.FieldByName("FileName")->AsString());
        // Sorting makes the result independent of the walk's order. In character order "\" comes
        // before "|" and "|" after the letters, so "\GAMES\DLLS|X.DLL" precedes "\GAMES|CHESS.EXE"
        // and the root's entries, starting with "\|", come last. Expected lists must be written in
        // that order.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Answers the next criteria dialog: a spec to type, or (null) the catalog option.
    void Criteria(const char* Spec, std::vector<std::string>* Captions = nullptr) {
        // This queues the answer, so call it before the click that opens the dialog. Spec and
        // Captions are captured as pointers and must stay valid until the dialog has been
        // answered.
        Driver.AnswerWith([this, Spec, Captions](TCustomForm& F) {
            auto* dp = dynamic_cast<TSelectiveCatalogTagCriteriaForm*>(&F);
            ASSERT_NE(dp, nullptr) << "shown instead: " << F.Caption();
            auto& d = *dp;
            if (Captions) *Captions = {d.Caption(), d.FileSpecBtn->Caption(), d.InCatalogBtn->Caption()};
            if (Spec) {
                d.Filespec->SetText(Spec);
            } else {
                Driver.Click(*d.InCatalogBtn);
            }
            Driver.Click(*d.ProceedBtn);
        });
    }
    // The name alone does not identify an entry, since the disk has a SETUP.EXE both in the root
    // and in \SYSTEM. Where that matters, add the folder, as the check box test does.
    std::string Current() { return Form->NewDataTable->FieldByName("FileName")->AsString(); }
};

TEST_F(SelectiveTest, TheWindowShowsEveryEntryUntaggedInItsGrid) {
    TSelectiveCatalogForm& f = Open();
    EXPECT_EQ(f.Caption(), "Selective Cataloging");
    EXPECT_EQ(f.HelpContext, 59);
    EXPECT_EQ(f.Constraints().MinWidth, 600);
    EXPECT_EQ(f.Constraints().MinHeight, 200);
    EXPECT_EQ(Tagged(false), kAll);
    grid::TCtlDbTable& g = *f.SelectionTable;
    const struct {
        const char* Field;
        int Width;
        bool Hidden, Editable;
    } columns[] = {{"Tagged", 46, false, true},        {"FileName", 70, false, false},
                   {"FolderName", 70, false, false},   {"ArchiveID", 70, false, false},
                   {"FileSize", 100, false, false},    {"DateModified", 76, false, false},
                   {"TimeModified", 76, false, false}, {"Attribute", 70, true, false},
                   {"Comment", 70, true, false}};
    // The count is asserted, not just expected, because the loop below uses the grid's count to
    // index the array of expected columns.
    ASSERT_EQ(g.ColumnCount(), int(std::size(columns)));
    for (int i = 0; i < g.ColumnCount(); ++i) {
        SCOPED_TRACE(columns[i].Field);
        EXPECT_EQ(g.Column(i)->DataField(), columns[i].Field);
        EXPECT_NE(g.Column(i)->Field(), nullptr);
        EXPECT_EQ(g.Column(i)->Width(), columns[i].Width);
        EXPECT_EQ(g.Column(i)->Hidden(), columns[i].Hidden);
        ASSERT_NE(g.Column(i)->DefaultCell(), nullptr);
        // Tagged is the one column whose cell accepts input. The others must be read-only, so that
        // the user can change the choice of entries here but not the entries themselves.
        EXPECT_EQ(g.Column(i)->DefaultCell()->Access() != grid::otxReadOnly, columns[i].Editable);
    }
    EXPECT_NE(dynamic_cast<grid::TCtlTCCheckBox*>(g.Column(0)->DefaultCell()), nullptr);
    for (auto option : {grid::dtoAlwaysEditing, grid::dtoHighlightActiveRow, grid::dtoAllowColumnSize})
        EXPECT_TRUE(g.HasOption(option)) << int(option);
    auto* head = dynamic_cast<grid::TCtlTCColHead*>(g.HeaderCell());
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->HeadingText(1, nullptr), "File Name");
    EXPECT_EQ(head->HeadingText(4, nullptr), "File Size");
    EXPECT_EQ(head->HeadingText(6, nullptr), "File Time");

    f.SetClientSize(800, 400);
    Driver.RunPending();
    ASSERT_EQ(f.ButtonPanel->Width(), 800);
    std::vector<int> lefts;
    for (TBitBtn* b : {f.TagAllBtn, f.ClearTagsBtn, f.TagSeveralBtn, f.UntagSeveralBtn, f.InvertTagsBtn,
                       f.ProceedBtn, f.CancelBtn, f.HelpBtn})
        lefts.push_back(b->Left());
    // Each position is a fixed distance from the panel's right edge: Help is at 800 - 58 = 742 and
    // Tag All at 800 - 568 = 232. The narrower window below checks the same two distances, giving
    // 592 and 82.
    EXPECT_EQ(lefts, (std::vector<int>{232, 291, 362, 441, 524, 594, 672, 742}));
    EXPECT_TRUE(Driver.Grab(f, Grabbed("SelectiveCataloging")));
    f.SetClientSize(650, 400);
    Driver.RunPending();
    EXPECT_EQ(f.HelpBtn->Left(), 650 - 58);
    EXPECT_EQ(f.TagAllBtn->Left(), 650 - 568);
}

TEST_F(SelectiveTest, TheWindowKeepsItsPlacement) {
    TSelectiveCatalogForm& f = Open();
    EXPECT_EQ(f.Position, poScreenCenter);
    f.SetBounds(30, 20, 720, 420);
    // Closing is what stores the placement, so it has to come before Free. After Free the
    // reference f is dead, and Form gets the new window at once so that TearDown does not free the
    // old one again.
    f.Close();
    Driver.RunPending();
    f.Free();
    Form = TCustomForm::Create<TSelectiveCatalogForm>(Application);
    Form->Show();
    Driver.RunPending();
    // SetBounds takes a width and a height while TRect takes the right and bottom edges, hence 30
    // + 720 = 750 and 20 + 420 = 440.
    EXPECT_EQ(Form->BoundsRect(), TRect(30, 20, 750, 440));
}

TEST_F(SelectiveTest, NameColumnsAreWidenedOnlyForNamesWiderThan64Pixels) {
    TSelectiveCatalogForm& f = Open();
    // The three arguments go to columns 1 to 3. 64 is not above the limit and leaves the starting
    // width of 70, which equals 64 + 6, so the width grows without a jump: 65 gives 71 and 300
    // gives 306. The zeros that follow show that a column is not narrowed again.
    f.WidenColumns(64, 65, 300);
    EXPECT_EQ(f.SelectionTable->Column(1)->Width(), 70);
    EXPECT_EQ(f.SelectionTable->Column(2)->Width(), 71);
    EXPECT_EQ(f.SelectionTable->Column(3)->Width(), 306);
    f.WidenColumns(0, 0, 0);
    EXPECT_EQ(f.SelectionTable->Column(3)->Width(), 306);
}

TEST_F(SelectiveTest, TheAllEntriesCommandsReachNamesWithoutADotAndKeepTheCurrentEntry) {
    TSelectiveCatalogForm& f = Open();
    f.NewDataTable->First();
    // Moves off the first entry, so that a pass which simply ended on the first or last entry
    // would be noticed when Current() is compared.
    f.NewDataTable->MoveBy(3);
    const std::string current = Current();
    f.TagAllBtnClick();
    EXPECT_EQ(Tagged(), kAll);
    EXPECT_EQ(Current(), current);
    f.ClearTagsBtnClick();
    EXPECT_EQ(Tagged(), V{});
    // Three of the nine entries are EXE files, so inverting must leave the other six tagged.
    // Starting from a mixed state shows that each tag is flipped and not just set.
    f.TagBySpec("*.EXE", true, "Tagging");
    f.InvertTagsBtnClick();
    EXPECT_EQ(Tagged(), (V{"\\DOCS|MANUAL.DOC", "\\GAMES\\DLLS|X.DLL", "\\SYSTEM|KERNEL.DLL", "\\|MAKEFILE",
                           "\\|NOTES.TXT", "\\|README"}));
    EXPECT_EQ(Current(), current);
    EXPECT_EQ(ProgressCaptions, (V{"Tagging All Files", "UnTagging All Files", "Tagging",
                                   "Inverting Tagged Status Of All Files"}));
    // Four passes ran, and each added one line to DuringPass. The window must be disabled during a
    // pass so that the user cannot move or change the current entry while the pass walks the
    // table.
    EXPECT_EQ(DuringPass, V(4, "disabled hourglass"));
    EXPECT_TRUE(f.Enabled());
    EXPECT_FALSE(Progress->Visible());
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(SelectiveTest, SeveralBySpecMatchNamesOrFolderAndName) {
    TSelectiveCatalogForm& f = Open();
    const struct {
        const char* Spec;
        bool Tag;
        V Tagged;
    } cases[] = {
        {"*.EXE", true, {"\\GAMES|CHESS.EXE", "\\SYSTEM|SETUP.EXE", "\\|SETUP.EXE"}},
        {"\\SYSTEM\\*.DLL",
         true,
         {"\\GAMES|CHESS.EXE", "\\SYSTEM|KERNEL.DLL", "\\SYSTEM|SETUP.EXE", "\\|SETUP.EXE"}},
        {"  \\setup.exe ", false, {"\\GAMES|CHESS.EXE", "\\SYSTEM|KERNEL.DLL", "\\SYSTEM|SETUP.EXE"}},
        {"readme", true, {"\\GAMES|CHESS.EXE", "\\SYSTEM|KERNEL.DLL", "\\SYSTEM|SETUP.EXE", "\\|README"}},
        // A spec with a drive and an empty one do nothing.
        {"D:*.*", true, {"\\GAMES|CHESS.EXE", "\\SYSTEM|KERNEL.DLL", "\\SYSTEM|SETUP.EXE", "\\|README"}},
        {"   ", true, {"\\GAMES|CHESS.EXE", "\\SYSTEM|KERNEL.DLL", "\\SYSTEM|SETUP.EXE", "\\|README"}},
        {"*.?LL", false, {"\\GAMES|CHESS.EXE", "\\SYSTEM|SETUP.EXE", "\\|README"}},
    };
    // The cases build on each other: a row's expected list is the previous one plus or minus what
    // its spec matches. "  \setup.exe " loses its outer blanks and removes just the root's
    // SETUP.EXE, because the folder is part of the comparison; the one in \SYSTEM stays. "*.?LL"
    // removes KERNEL.DLL, while X.DLL was untagged already. Inserting or reordering a row changes
    // the lists after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Spec);
        Criteria(c.Spec);
        if (c.Tag)
            Driver.Click(*f.TagSeveralBtn);
        else
            Driver.Click(*f.UntagSeveralBtn);
        EXPECT_EQ(Tagged(), c.Tagged);
    }
    // Seven cases give five captions, because the spec with a drive and the blank one end before a
    // pass begins and so never show the progress window.
    EXPECT_EQ(ProgressCaptions,
              (V{"Tagging Files According To Filespec Given", "Tagging Files According To Filespec Given",
                 "UnTagging Files According To Filespec Given", "Tagging Files According To Filespec Given",
                 "UnTagging Files According To Filespec Given"}));
    // Cancel in the criteria dialog does nothing.
    Driver.Answer(mrCancel);
    Driver.Click(*f.TagSeveralBtn);
    EXPECT_EQ(ProgressCaptions.size(), 5u);
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(SelectiveTest, TheCriteriaDialogNamesItsCommandAndSwitchesTheSpecField) {
    TSelectiveCatalogForm& f = Open();
    std::vector<std::string> tag, untag;
    // The handler presses neither Proceed nor Cancel, so mrCancel is given as the answer that ends
    // the dialog. No pass follows, and the tags stay as they were.
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            auto* dp = dynamic_cast<TSelectiveCatalogTagCriteriaForm*>(&F);
            ASSERT_NE(dp, nullptr) << "shown instead: " << F.Caption();
            auto& d = *dp;
            tag = {d.Caption(), d.FileSpecBtn->Caption(), d.InCatalogBtn->Caption()};
            EXPECT_EQ(d.HelpContext, 60);
            EXPECT_EQ(d.BorderStyle(), bsDialog);
            EXPECT_TRUE(d.FileSpecBtn->Checked());
            EXPECT_EQ(d.ProceedBtn->Caption(), "&Proceed");
            EXPECT_EQ(d.ProceedBtn->ModalResult, mrOk);
            Driver.Click(*d.InCatalogBtn);
            EXPECT_FALSE(d.Filespec->Enabled());
            EXPECT_EQ(d.Filespec->Color(), clBtnFace);
            EXPECT_TRUE(Driver.Grab(d, Grabbed("SelectiveTagCriteria")));
            // Going back to the spec option must undo all that the catalog option did to the
            // field, and also move the focus there, so that the user can type at once.
            Driver.Click(*d.FileSpecBtn);
            EXPECT_TRUE(d.Filespec->Enabled());
            EXPECT_EQ(d.Filespec->Color(), clWindow);
            EXPECT_TRUE(d.Filespec->Focused());
        },
        mrCancel);
    Driver.Click(*f.TagSeveralBtn);
    // The second dialog is ended with Proceed, so a spec is needed. The captions are copied before
    // it is typed and show that the same form is worded for untagging.
    Criteria("x", &untag);
    Driver.Click(*f.UntagSeveralBtn);
    EXPECT_EQ(tag, (V{"Tag Several", "Tag Files Conforming To This Filespec",
                      "Tag Files Presently In Your Catalog"}));
    EXPECT_EQ(untag, (V{"UnTag Several", "UnTag Files Conforming To This Filespec",
                        "UnTag Files Presently In Your Catalog"}));
}

TEST_F(SelectiveTest, AMalformedSpecEndsThePassWithItsError) {
    TSelectiveCatalogForm& f = Open();
    // "[A-" opens a character set that is never closed. MatchesSpecs takes such a spec as matching
    // nothing, but here the error must reach the user, as otherwise a mistyped spec would look
    // like one that found no entries.
    f.TagBySpec("[A-", true, "Tagging Files According To Filespec Given");
    EXPECT_EQ(MessageTexts(), V{"An Error Occurred While Tagging Records - Operation Not Completed"});
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{platform::MB_ICONEXCLAMATION});
    EXPECT_EQ(Tagged(), V{});
    // The window is usable again.
    EXPECT_TRUE(f.Enabled());
    EXPECT_FALSE(Progress->Visible());
    EXPECT_EQ(Screen->Cursor(), crDefault);
    // A second pass shows that the failed one left New in a state that can still be edited, beyond
    // the window merely being enabled.
    f.TagBySpec("*.DOC", true, "Tagging");
    EXPECT_EQ(Tagged(), V{"\\DOCS|MANUAL.DOC"});
}

TEST_F(SelectiveTest, PresenceInTheCatalogIsAKeyLookupUnderTheVolumesLabel) {
    // A long name whose first 30 characters (the catalog's file name size) are catalogued.
    Disk.WriteFile("A_VERY_LONG_FILE_NAME_THAT_GOES_ON.TXT", "x");
    // The entries are added around the key's parts: label, folder, name and archive must all
    // agree, so a difference in one of them is enough to miss. The name cut to 30 characters does
    // not count as present either, since the lookup uses the full name from the disk. The long
    // file must be written before Open, which walks the disk.
    AddCatalogEntry("BACKUP01", "\\", "README");
    AddCatalogEntry("BACKUP01", "\\", "setup.exe");  // case ignored
    AddCatalogEntry("BACKUP01", "\\SYSTEM", "KERNEL.DLL");
    AddCatalogEntry("BACKUP01", "\\GAMES", "SETUP.EXE");         // another folder
    AddCatalogEntry("OTHERDISK", "\\", "MAKEFILE");              // another volume
    AddCatalogEntry("BACKUP01", "\\", "NOTES.TXT", "PACK.ZIP");  // inside an archive
    AddCatalogEntry("BACKUP01", "\\", "A_VERY_LONG_FILE_NAME_THAT_GOE");
    TSelectiveCatalogForm& f = Open();
    const V present = {"\\SYSTEM|KERNEL.DLL", "\\|README", "\\|SETUP.EXE"};

    Criteria(nullptr);
    Driver.Click(*f.TagSeveralBtn);
    EXPECT_EQ(Tagged(), present);
    f.TagAllBtnClick();
    Criteria(nullptr);
    Driver.Click(*f.UntagSeveralBtn);
    // All entries were tagged just before, so the untagged ones are exactly those the lookup
    // found. This checks the found and the missed entries in one comparison.
    EXPECT_EQ(Tagged(false), present);
    EXPECT_FALSE(f.CatalogTable->Active());
    EXPECT_EQ(ProgressCaptions, (V{"Tagging Files Presently In Catalog", "Tagging All Files",
                                   "UnTagging Files Presently In Catalog"}));

    // Without the catalog's table the test is skipped with a warning.
    f.CatalogTable->SetTableName("CAT9_CAT");
    // Cleared so that the check below speaks for the failing pass alone. The catalog is opened
    // before the pass starts, so a failure shows no progress window and leaves the tags of the
    // previous pass in place.
    ProgressCaptions.clear();
    Criteria(nullptr);
    Driver.Click(*f.TagSeveralBtn);
    EXPECT_EQ(MessageTexts(), V{"Unable To Open Current Catalog File For Comparison Purposes"});
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{platform::MB_ICONEXCLAMATION});
    EXPECT_TRUE(ProgressCaptions.empty());
    EXPECT_EQ(Tagged(false), present);
}

TEST_F(SelectiveTest, PassesOnAnEmptyTableDoNothing) {
    TSelectiveCatalogForm& f = Open(true);
    f.CatalogTable->SetTableName("CAT9_CAT");  // not even opened
    // An empty New must be noticed before anything else happens. For the presence test that
    // includes opening the catalog: CAT9_CAT does not exist, so an attempt would leave a warning
    // in MessageTexts().
    f.TagAllBtnClick();
    f.ClearTagsBtnClick();
    f.InvertTagsBtnClick();
    f.TagBySpec("*.*", true, "Tagging");
    f.TagByCatalogPresence(true, "Tagging");
    EXPECT_TRUE(ProgressCaptions.empty());
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_TRUE(f.Enabled());
}

TEST_F(SelectiveTest, TheCheckBoxTagsOneEntryAndProceedPostsIt) {
    TSelectiveCatalogForm& f = Open();
    grid::TCtlDbTable& g = *f.SelectionTable;
    g.SetFocus();
    f.NewDataTable->First();
    Driver.RunPending();
    const auto entry = [&] {
        return f.NewDataTable->FieldByName("FolderName")->AsString() + "|" + Current();
    };
    const std::string first = entry();
    // Space on the check box; a pass that follows keeps the change.
    g.SetActiveCell(0, 0);
    Driver.RunPending();
    Driver.Key(VK_SPACE);
    Driver.RunPending();
    // The pass starts while the key's change may still be pending in the grid, and must not lose
    // it. The expected list holds MANUAL.DOC and the first entry separately, so the first row must
    // be a different file.
    f.TagBySpec("*.DOC", true, "Tagging");
    EXPECT_EQ(Tagged(), (V{"\\DOCS|MANUAL.DOC", first}));
    // A click on another entry's box, then Proceed.
    const TRect cell = g.CellRect(2, 0);
    Driver.Click(g, cell.Left + 10, (cell.Top + cell.Bottom) / 2);
    Driver.RunPending();
    // Read after the click, because the click is what makes the third entry the current one.
    const std::string third = entry();
    // Called directly, with no pass in between, so Proceed itself has to see to it that the
    // clicked tag reaches New.
    f.ProceedBtnClick();
    EXPECT_EQ(f.ModalResult(), mrOk);
    V expected = {"\\DOCS|MANUAL.DOC", first, third};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Tagged(), expected);
}

TEST_F(SelectiveTest, TheStepOpensNewAndStopsTheRunOnCancelOrFailure) {
    // No table New: the step fails.
    TSelectiveRequest request;
    request.NewDatabase = "Memory";
    request.CatalogLabel = "BACKUP01";
    // New has not been created yet, so opening it fails. The step must then also set
    // StopRequested, as a run that went on would merge without the user's choice.
    EXPECT_FALSE(SelectEntriesToCatalog(request));
    EXPECT_TRUE(catalog::StopRequested);
    EXPECT_EQ(MessageTexts(), V{"Error Opening Temporary Database For Selective Cataloging Purposes\r\n\r\n"
                                "The Table New.DAT Is Not In P:\\."});
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{platform::MB_ICONHAND});

    catalog::StopRequested = false;
    FillNew();
    const struct {
        TModalResult Close;
        bool Proceed;
    } cases[] = {{mrOk, true}, {mrCancel, false}, {mrNone, false}};
    // New is filled once for the three cases. mrNone stands for closing the window without a
    // button, which has to count as a cancel and not as consent.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Close));
        catalog::StopRequested = false;
        std::string label;
        int widths[3] = {};
        Driver.AnswerWith([&](TCustomForm& F) {
            auto* sp = dynamic_cast<TSelectiveCatalogForm*>(&F);
            ASSERT_NE(sp, nullptr) << "shown instead: " << F.Caption();
            auto& s = *sp;
            // Copied while the window is up, since the test has no pointer to it once
            // SelectEntriesToCatalog returns.
            label = s.CatalogLabel();
            for (int i = 0; i < 3; ++i) widths[i] = s.SelectionTable->Column(i + 1)->Width();
            s.TagBySpec("MAKEFILE", true, "Tagging");
            if (c.Close == mrOk)
                Driver.Click(*s.ProceedBtn);
            else if (c.Close == mrCancel)
                Driver.Click(*s.CancelBtn);
            else
                s.Close();
        });
        request.CatalogLabel = "LONGERTHANELEVEN";
        request.FileNamePixels = 100;
        request.ArchiveIDPixels = 12;
        EXPECT_EQ(SelectEntriesToCatalog(request), c.Proceed);
        EXPECT_EQ(catalog::StopRequested, !c.Proceed);
        // The label keeps its first 11 characters. The widths follow the rule of WidenColumns: 100
        // gives 106, while the folder's 0 and the archive's 12 are not above 64 and leave 70.
        EXPECT_EQ(label, "LONGERTHANE");
        EXPECT_EQ(widths[0], 106);
        EXPECT_EQ(widths[1], 70);
        EXPECT_EQ(widths[2], 70);
    }
}

// ---- Inside a run ----

// The run (naming the volume BACKUP01 from drive D:'s label) with a look at New where the later
// steps read it.
class TSelectiveRun : public TCatalogProgressForm {
public:
    using TCatalogProgressForm::TCatalogProgressForm;
    V SeenByLongestNames, SeenByUpdate;
    // Both overrides record the tagged entries instead of doing the step's work. As the real merge
    // does not run, the catalog stays as the test filled it, and a test can make several runs
    // against the same entries.
    void RedetermineLongestNames() override { SeenByLongestNames = TaggedOf(*NewDataTable); }
    void UpdateCatalog() override { SeenByUpdate = TaggedOf(*NewDataTable); }
    static V TaggedOf(dbsql::TDbTable& New) {
        V out;
        // Walks the run's own table and leaves it at its end, unlike Tagged(), which opens a table
        // of its own.
        for (New.First(); !New.Eof(); New.Next())
            if (New.FieldByName("Tagged")->AsBoolean())
                out.push_back(New.FieldByName("FolderName")->AsString() + "|" +
                              New.FieldByName("FileName")->AsString());
        std::sort(out.begin(), out.end());
        return out;
    }
};

struct SelectiveRunTest : SelectiveTest {
    TSelectiveRun* Run = nullptr;
    void TearDown() override {
        if (Run) Run->Free();
        SelectiveTest::TearDown();
    }
    bool CatalogDisk(bool KeepInMemory) {
        // Run is overwritten here, so a test that catalogs twice must free the first run and clear
        // the pointer before the next call. Whether the selection is shown is not set in Spec; the
        // tests choose it with SetOption beforehand.
        Run = TCustomForm::Create<TSelectiveRun>(Application);
        Run->SetCaption("Cataloging Disk In Drive D");
        Run->Spec.DriveLetter = 'D';
        Run->Spec.StartFolder = "D:\\";
        Run->Spec.Recurse = true;
        Run->Spec.KeepInMemory = KeepInMemory;
        Run->Show();
        Driver.RunPending();
        return Run->CatalogDisk();
    }
    // Maps each file name to its content, so one comparison finds an added, a missing or a changed
    // file. Subfolders are not descended into.
    std::map<std::string, std::string> ProgramFiles() {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(Program.Path()))
            out[e.path().filename()] = platform::testsupport::ReadNativeFile(e.path());
        return out;
    }
};

TEST_F(SelectiveRunTest, OnlyTheNewFilesGoOnWhenTheCataloguedOnesAreUntagged) {
    SetOption("SelectiveCataloging", true);
    SetOption("SelectiveCatAutotag", false);
    AddCatalogEntry("BACKUP01", "\\", "README");
    AddCatalogEntry("BACKUP01", "\\SYSTEM", "KERNEL.DLL");
    for (bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory);
        V untaggedAtStart;
        Driver.AnswerWith([&](TCustomForm& F) {
            auto* sp = dynamic_cast<TSelectiveCatalogForm*>(&F);
            ASSERT_NE(sp, nullptr) << "shown instead: " << F.Caption();
            auto& s = *sp;
            EXPECT_EQ(s.NewDataTable->DatabaseName(), inMemory ? "Memory" : "P:\\");
            for (s.NewDataTable->First(); !s.NewDataTable->Eof(); s.NewDataTable->Next())
                if (!s.NewDataTable->FieldByName("Tagged")->AsBoolean())
                    untaggedAtStart.push_back(s.NewDataTable->FieldByName("FileName")->AsString());
            s.TagAllBtnClick();
            // Queued from inside the handler for the selection window, because the criteria dialog
            // opens on top of it with the next click.
            Criteria(nullptr);
            Driver.Click(*s.UntagSeveralBtn);
            Driver.Click(*s.ProceedBtn);
        });
        EXPECT_TRUE(CatalogDisk(inMemory));
        EXPECT_EQ(untaggedAtStart.size(), kAll.size());
        const V fresh = {"\\DOCS|MANUAL.DOC",  "\\GAMES\\DLLS|X.DLL", "\\GAMES|CHESS.EXE",
                         "\\SYSTEM|SETUP.EXE", "\\|MAKEFILE",         "\\|NOTES.TXT",
                         "\\|SETUP.EXE"};
        // Nine entries less the two catalogued ones leave seven. Both later steps must see the
        // same list, whether New was kept in memory or in the program folder.
        EXPECT_EQ(Run->SeenByLongestNames, fresh);
        EXPECT_EQ(Run->SeenByUpdate, fresh);
        Run->Free();
        Run = nullptr;
        Driver.RunPending();
    }
}

TEST_F(SelectiveRunTest, ProceedingWithoutTagsLeavesNothingTaggedAndCancelStopsTheRun) {
    SetOption("SelectiveCataloging", true);
    SetOption("SelectiveCatAutotag", false);
    AddCatalogEntry("BACKUP01", "\\", "README");
    Driver.AnswerWith([&](TCustomForm& F) {
        auto* s = dynamic_cast<TSelectiveCatalogForm*>(&F);
        ASSERT_NE(s, nullptr) << "shown instead: " << F.Caption();
        Driver.Click(*s->ProceedBtn);
    });
    // Proceeding with nothing tagged is a valid choice: the run succeeds and the update step is
    // still reached, with an empty list.
    EXPECT_TRUE(CatalogDisk(false));
    EXPECT_EQ(Run->SeenByUpdate, V{});
    Run->Free();
    Run = nullptr;
    Driver.RunPending();

    const auto before = ProgramFiles();
    Driver.AnswerWith([&](TCustomForm& F) {
        auto* sp = dynamic_cast<TSelectiveCatalogForm*>(&F);
        ASSERT_NE(sp, nullptr) << "shown instead: " << F.Caption();
        auto& s = *sp;
        s.TagAllBtnClick();
        Driver.Click(*s.CancelBtn);
    });
    EXPECT_FALSE(CatalogDisk(false));
    EXPECT_TRUE(catalog::StopRequested);
    // All entries were tagged before Cancel, so an empty list here means that UpdateCatalog was
    // not called, not that it found nothing.
    EXPECT_EQ(Run->SeenByUpdate, V{}) << "the catalog is not updated";
    // This run kept New in the program folder, so equality also requires that the table's files
    // are gone again when the cancelled run returns.
    EXPECT_EQ(ProgramFiles(), before);
    EXPECT_EQ(CatalogEntries(), V{"BACKUP01|\\|README|"});
}

}  // namespace
}  // namespace cataloging
