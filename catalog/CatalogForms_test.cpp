// The catalog manager and its dialogs over real tables in a temporary drive, driven headless:
// creating, selecting, picking, deleting and renaming catalogs (with injected file failures), the
// options dialog on a catalog's record, and the two dialogs that change a catalog's name sizes.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogOptionsForm.h"
#include "catalog/CatalogSizeForms.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgramTables.h"
#include "catalog/ProgressForm.h"
#include "catalog/SelectCatalogForm.h"
#include "catalog/testsupport/CatalogTestFixture.h"
#include "controls/entry/CtlPictureField.h"
#include "controls/entry/CtlSpinner.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/testsupport/DbTestTable.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/Label.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/testsupport/ReadOnlyFolder.h"

using namespace catalog;
using namespace framework;

namespace {

// Compared as a whole with the confirmation box, line break and quoted name included, so a test
// that uses it must work on a catalog called Games.
const std::string kDeleteQuestion =
    "Warning:  This Operation Cannot Be Undone.\rAre You Sure You Want To Delete The Catalog Named "
    "\"Games\"?";

// Holds the catalog dialog under test and the helpers around it. Tests queue answers on Driver for
// the dialogs a click will open, click, and then compare the texts, windows, beeps, globals and
// table files left behind. Some checks read the grid and others read the tables, so a stale
// display and a wrong record show up separately.
struct CatalogFormsTest : catalog::testsupport::TCatalogFixture {
    // Null until a test creates the dialog. TearDown frees whatever is here, so a test that frees
    // the dialog itself must set this back to null, or it would be freed twice.
    TSelectCatalogForm* Form = nullptr;

    // The dialog goes first, while the base fixture's environment is still standing.
    void TearDown() override {
        if (Form) Form->Free();
        TCatalogFixture::TearDown();
    }
    bool Exists(const std::string& name) { return Table(name)->Exists(); }
    // A catalog with its record and three tables, made as New Catalog makes it.
    void MakeCatalog(const std::string& name, TNameLengths lengths = {30, 60, 20}) {
        // The store takes the catalog to work on from the global CurrentCatalogName, so the name
        // is swapped in for the creation and put back afterwards. Without that every MakeCatalog
        // would also select its catalog, and tests that check who is current would prove nothing.
        const std::string current = CurrentCatalogName;
        CurrentCatalogName = name;
        TCatalogStore store;
        store.CreateCatalogConfig(false, lengths);
        store.OpenCatalog(true);
        // A failed opening empties the global name, so comparing it here tells whether the tables
        // came up. A failing ASSERT leaves just this helper; the calling test goes on, with the
        // old name not restored.
        ASSERT_EQ(CurrentCatalogName, name);
        CurrentCatalogName = current;
    }
    // The catalog's record, for reading or changing.
    std::unique_ptr<dbsql::TDbTable> Config(const std::string& name = "Games") {
        // The caller owns the returned table, which is open and stands on the record. A missing
        // record is reported but the table is still returned, because an ASSERT cannot be used in
        // a function with a return value.
        auto t = Table("CatalogConfigs");
        t->Open();
        EXPECT_TRUE(t->FindKey({Variant(name)})) << name;
        return t;
    }
    std::vector<std::string> ConfigNames() {
        // Names come out in the table's own order, so a list expected by a test must be written in
        // that order too.
        auto t = Table("CatalogConfigs");
        t->Open();
        std::vector<std::string> out;
        for (t->First(); !t->Eof(); t->Next()) out.push_back(t->FieldByName("CatalogName")->AsString());
        return out;
    }
    // Shows the dialog without a modal loop, so control comes back at once and a test reads
    // Form->ModalResult() to learn whether a click would have closed it. With makeCurrent false
    // the dialog is the picker that leaves the program's globals alone.
    void Open(bool makeCurrent = true) {
        Form = TCustomForm::Create<TSelectCatalogForm>(Application);
        Form->MakeCurrent = makeCurrent;
        Form->Show();
        Driver.RunPending();
    }
    // Pending work runs after the click, so the effects a handler posts for later are in place
    // before the test looks.
    void Click(TControl& c) {
        Driver.Click(c);
        Driver.RunPending();
    }
    // The rows of the grid: name and the three lengths, as shown.
    std::vector<std::vector<std::string>> GridRows() {
        std::vector<std::vector<std::string>> rows;
        // Row 0 holds the titles, so data starts at row 1. The number of rows is not asked for:
        // the first row with an empty name ends the list.
        for (int r = 1;; ++r) {
            std::vector<std::string> row;
            for (int c = 1; c <= 4; ++c) row.push_back(Form->DBGrid1->DisplayedText(c, r));
            if (row[0].empty()) break;
            rows.push_back(row);
        }
        return rows;
    }
    // Dialogs, progress windows and beeps are recorded separately, and all three must be emptied
    // for the next expectations to count just what follows.
    void ClearShown() {
        Driver.Shown.clear();
        Windows.clear();
        platform::ClearBeepHistory();
    }
    // Replaces the text of an entry field by typing.
    void TypeInto(TWinControl& field, const std::string& text) {
        field.SetFocus();
        Driver.RunPending();
        // End and four backspaces empty a field of up to four characters, enough for the lengths
        // typed here: "200" is gone after three and the fourth does nothing. A longer text would
        // keep its beginning.
        Driver.Key(VK_END);
        for (int i = 0; i < 4; ++i) Driver.Key(VK_BACK);
        Driver.Type(text);
        Driver.RunPending();
    }
    std::vector<std::string> FilesOf(const std::string& table) const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(Root.Path())) {
            std::string name = e.path().filename().string();
            // The dot belongs to the comparison: "Games_CAT." takes every file of that table
            // whatever its extension, but not those of a table whose name merely begins the same
            // way.
            if (name.starts_with(table + ".")) out.push_back(name);
        }
        return out;
    }
    // Maps each file name to its bytes, so two snapshots differ when a file is changed, added or
    // missing, while the unspecified order of the directory listing has no effect.
    std::map<std::string, std::string> Snapshot(const std::string& table) const {
        std::map<std::string, std::string> out;
        for (const std::string& f : FilesOf(table))
            out[f] = platform::testsupport::ReadNativeFile(Root.Path() + "/" + f);
        return out;
    }
    // Reads the sizes from the table's real structure, as file name, folder name and archive ID.
    // Field 1 lies between them and is not one of the adjustable three, hence the indexes 0, 2 and
    // 3.
    std::vector<int> CatSizes(const std::string& name = "Games") {
        auto t = Table(name + "_CAT");
        t->FieldDefs.Update();
        return {t->FieldDefs[0]->Size, t->FieldDefs[2]->Size, t->FieldDefs[3]->Size};
    }
    // The same three sizes in the same order as CatSizes, but as the configuration record states
    // them. The two can differ, so tests of resizing check both.
    std::vector<int> RecordSizes(const std::string& name = "Games") {
        auto t = Config(name);
        return {t->FieldByName("FileNameFieldLength")->AsInteger(),
                t->FieldByName("FolderNameFieldLength")->AsInteger(),
                t->FieldByName("ArchiveIDFieldLength")->AsInteger()};
    }
    // Saves a picture of the form in the build folder under the given name; what the test checks
    // is the result of the grab.
    void Grab(TWinControl& form, const std::string& name) {
        EXPECT_TRUE(Driver.Grab(form, std::string(KORVANE_BUILD_DIR) + "/" + name + ".png"));
    }
};

// Files whose opening, renaming and writing fail while the fault lives (access denied).
platform::TScopedFileFault FailFilesOf(const std::string& part) {
    // The text is captured by value because the returned fault keeps calling the lambda after this
    // function has ended. Any path containing the text is hit, and deleting is not among the
    // failing operations. The caller must keep the result in a variable, since the fault is lifted
    // when that object goes.
    return platform::TScopedFileFault([part](platform::TFileOperation op, const std::string& path, int64_t,
                                             uint32_t) {
        const bool hit = path.find(part) != std::string::npos &&
                         (op == platform::TFileOperation::Open || op == platform::TFileOperation::Rename ||
                          op == platform::TFileOperation::Write);
        return platform::TFileFault{hit ? 5u : 0u};
    });
}

// ---- Creating and selecting ----

TEST_F(CatalogFormsTest, NewCatalogThenSelectMakesItCurrent) {
    Form = TCustomForm::Create<TSelectCatalogForm>(Application);
    std::vector<std::string> optionsPanel;
    // ShowModal does not return until the dialog closes, so everything done inside it is queued
    // beforehand. This handler serves the catalog dialog and queues, before clicking New, one
    // answer for each dialog that click opens: first the name entry, then the options. The order
    // of the two matters.
    Driver.AnswerWith([&](TCustomForm& f) {
        auto& select = dynamic_cast<TSelectCatalogForm&>(f);
        EXPECT_EQ(select.Caption(), "Select / Create / Configure Catalog");
        Driver.AnswerWith([&](TCustomForm& n) {
            auto& create = dynamic_cast<TNewCatalogForm&>(n);
            Grab(create, "NewCatalogForm");
            create.CatalogName->SetFocus();
            // The blanks around the name are deliberate: the grid, the record and the table names
            // below all expect plain "Games".
            Driver.Type(" Games ");
            TypeInto(*create.FileNameLength, "30");
            TypeInto(*create.FolderNameLength, "60");
            TypeInto(*create.ArchiveIDLength, "20");
            Click(*create.CreateBtn);
        });
        // The options dialog follows the creation and already names the new catalog, although
        // nothing has been selected yet. The handler notes the caption and the mrCancel then
        // closes the dialog.
        Driver.AnswerWith(
            [&](TCustomForm& o) {
                optionsPanel.push_back(dynamic_cast<TCatalogOptionsForm&>(o).CatalogPanel->Caption());
            },
            mrCancel);
        Click(*select.NewBtn);
        EXPECT_EQ(select.GridHeader->Caption(), "Catalogs Currently Defined");
        EXPECT_EQ(GridRows(), (std::vector<std::vector<std::string>>{{"Games", "30", "60", "20"}}));
        Grab(select, "SelectCatalogForm");
        Click(*select.SelectBtn);
    });
    // All the handlers above run inside this call; what follows sees the finished state.
    EXPECT_EQ(Form->ShowModal(), mrOk);
    EXPECT_EQ(optionsPanel, std::vector<std::string>{"Current Catalog = \"Games\""});
    EXPECT_EQ(Texts(), std::vector<std::string>{}) << "the tables are made silently";
    EXPECT_EQ(CurrentCatalogName, "Games");
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{"Games"});
    for (const char* suffix : {"_SUM", "_CAT", "_LOG"}) EXPECT_TRUE(Exists(std::string("Games") + suffix));
    // The sizes typed into the dialog have reached the table's structure; with the typing lost
    // they would be the 16s the fields start with.
    EXPECT_EQ(CatSizes(), (std::vector<int>{30, 60, 20}));
}

// The Settings command's entry: the manager, shown modally and released.
TEST_F(CatalogFormsTest, TheManagersEntryShowsItModally) {
    MakeCatalog("Games");
    bool manager = false;
    Driver.AnswerWith([&](TCustomForm& f) {
        auto& select = dynamic_cast<TSelectCatalogForm&>(f);
        // These two together tell the manager from the picker, which hides its Delete button. The
        // result is kept in a variable because the form no longer exists when it is checked.
        manager = select.MakeCurrent && select.DeleteBtn->Visible();
        Click(*select.SelectBtn);
    });
    ShowSelectCatalogForm();
    EXPECT_TRUE(manager);
    EXPECT_EQ(CurrentCatalogName, "Games");
    // The function creates the dialog itself, so it must also free it; finding no such component
    // left under Application shows that it did. The fixture's Form stays null here.
    EXPECT_EQ(Application->FindComponent("SelectCatalogForm"), nullptr);
}

TEST_F(CatalogFormsTest, TheDialogAndItsGrid) {
    MakeCatalog("Games");
    MakeCatalog("Music", {16, 16, 16});
    Open();
    EXPECT_EQ(Form->HelpContext, 7);
    EXPECT_TRUE(Form->SelectBtn->Default());
    EXPECT_EQ(Form->SelectBtn->Font().Style, fsBold);
    const std::vector<std::pair<TBitBtn*, std::string>> captions = {{Form->NewBtn, "&New Catalog"},
                                                                    {Form->DeleteBtn, "&Delete Catalog"},
                                                                    {Form->RenameBtn, "&Rename Catalog"},
                                                                    {Form->ItemLengthBtn, "&Adjust Sizes"},
                                                                    {Form->OptionsBtn, "&Catalog &Options"},
                                                                    {Form->SelectBtn, "&Select Catalog"},
                                                                    {Form->CloseBtn, "&Close"}};
    for (const auto& [button, caption] : captions) {
        EXPECT_EQ(button->Caption(), caption);
        EXPECT_TRUE(button->Visible()) << caption;
    }
    EXPECT_EQ(Form->CloseBtn->ModalResult, mrCancel);
    EXPECT_EQ(Form->DBGrid1->DisplayedText(1, 0), "Catalog Name");
    EXPECT_EQ(Form->DBGrid1->DisplayedText(2, 0), "FileName Length");
    EXPECT_EQ(Form->DBGrid1->DisplayedText(3, 0), "FolderName Length");
    EXPECT_EQ(Form->DBGrid1->DisplayedText(4, 0), "ArchiveID Length");
    EXPECT_EQ(GridRows(), (std::vector<std::vector<std::string>>{{"Games", "30", "60", "20"},
                                                                 {"Music", "16", "16", "16"}}));
    // Moves to Music, so that the double click on Games further down has to move the row as well
    // as select.
    Form->Navigator->BtnClick(nbLast);
    EXPECT_EQ(Form->PickedCatalogName(), "Music");

    // A double click selects only on a data row; the title row does nothing.
    Driver.MouseMove(*Form->DBGrid1, 60, 5);
    Driver.DoubleClick(*Form->DBGrid1, 60, 5);
    Driver.RunPending();
    EXPECT_EQ(Form->ModalResult(), mrNone);
    // Cell (1, 1) is the name in the first data row. Its rectangle comes from the grid, so the
    // click lands inside the row whatever the row height.
    const TRect games = Form->DBGrid1->CellRect(1, 1);
    Driver.MouseMove(*Form->DBGrid1, games.Left + 5, games.Top + 3);
    Driver.DoubleClick(*Form->DBGrid1, games.Left + 5, games.Top + 3);
    Driver.RunPending();
    EXPECT_EQ(Form->ModalResult(), mrOk);
    // The row clicked counts, not Music, where the navigator had left the grid.
    EXPECT_EQ(CurrentCatalogName, "Games");
}

TEST_F(CatalogFormsTest, SelectTakesTheRecordsLastLabel) {
    MakeCatalog("Games");
    {
        // The inner block releases the configuration table before the dialog opens it. The label
        // is stored with blanks around it to show that selecting trims "  DISK7 " to "DISK7".
        auto cfg = Config();
        cfg->Edit();
        cfg->FieldByName("LastVolumeLabel")->SetAsString("  DISK7 ");
        cfg->Post();
    }
    // Starts from another name, so that Games as the current catalog can only come from the click.
    CurrentCatalogName = "Music";
    Open();
    Click(*Form->SelectBtn);
    EXPECT_EQ(Form->ModalResult(), mrOk);
    EXPECT_EQ(CurrentCatalogName, "Games");
    EXPECT_EQ(LastCatalogedLabel.Text(), "DISK7");
    EXPECT_TRUE(Driver.Shown.empty());
}

TEST_F(CatalogFormsTest, PickerModeChangesNothingOfTheProgram) {
    MakeCatalog("Games");
    // Both globals get values that no catalog here has, so any write by the picker would show at
    // the end.
    CurrentCatalogName = "Other";
    LastCatalogedLabel = "KEEP";
    Open(false);
    EXPECT_FALSE(Form->DeleteBtn->Visible());
    EXPECT_FALSE(Form->RenameBtn->Visible());
    // With Rename hidden, New takes over its place, so both report the same top.
    EXPECT_EQ(Form->NewBtn->Top(), 100);
    EXPECT_EQ(Form->NewBtn->Top(), Form->RenameBtn->Top());
    for (TBitBtn* b : {Form->NewBtn, Form->OptionsBtn, Form->ItemLengthBtn}) EXPECT_TRUE(b->Visible());
    Grab(*Form, "SelectCatalogPicker");
    Click(*Form->SelectBtn);
    EXPECT_EQ(Form->ModalResult(), mrOk);
    EXPECT_EQ(Form->PickedCatalogName(), "Games");
    EXPECT_EQ(CurrentCatalogName, "Other");
    EXPECT_EQ(LastCatalogedLabel.Text(), "KEEP");
}

// Making a catalog leaves the current one and its last label as they were.
TEST_F(CatalogFormsTest, NewCatalogKeepsTheCurrentCatalogAndItsLabel) {
    MakeCatalog("Music");
    CurrentCatalogName = "Music";
    // A label that is not empty is needed here: a creation that cleared or overwrote it could not
    // go unnoticed.
    LastCatalogedLabel = "MUSIC01";
    Open();
    Driver.AnswerWith([&](TCustomForm& n) {
        auto& create = dynamic_cast<TNewCatalogForm&>(n);
        create.CatalogName->SetText("Games");
        Click(*create.CreateBtn);
    });
    Driver.Answer(mrCancel);  // the options dialog
    Click(*Form->NewBtn);
    EXPECT_EQ(CurrentCatalogName, "Music");
    EXPECT_EQ(LastCatalogedLabel.Text(), "MUSIC01");
    EXPECT_EQ(Form->PickedCatalogName(), "Games") << "the grid stands on the new catalog";
    EXPECT_EQ(RecordSizes(), (std::vector<int>{16, 16, 16})) << "the dialog's lengths start at 16";
}

// ---- Refusals ----

TEST_F(CatalogFormsTest, WithNoCatalogsEveryActionSaysSo) {
    Open();
    // Adjust Sizes is left out because it answers an empty list with a message of its own, checked
    // in AdjustSizesWithNoCatalogs.
    for (TBitBtn* b : {Form->SelectBtn, Form->DeleteBtn, Form->RenameBtn, Form->OptionsBtn}) {
        SCOPED_TRACE(b->Caption());
        ClearShown();
        Click(*b);
        EXPECT_EQ(Texts(), std::vector<std::string>{"No Catalogs Have Been Defined Yet"});
        EXPECT_EQ(Driver.Shown.back().DlgType, mtError);
        // Exactly one beep per refusal, of the kind that goes with an error box. The history was
        // cleared before the click, so a second beep would fail the comparison.
        EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
        EXPECT_EQ(Form->ModalResult(), mrNone);
    }
    // New cancelled: the options action runs and says the same.
    ClearShown();
    Driver.Answer(mrCancel);
    Click(*Form->NewBtn);
    // Shown counts forms and message boxes alike, while Texts gives just the messages: here two
    // entries against one text.
    EXPECT_EQ(Driver.Shown.size(), 2u);
    EXPECT_EQ(Driver.Shown[0].ClassName, "TNewCatalogForm");
    EXPECT_EQ(Texts(), std::vector<std::string>{"No Catalogs Have Been Defined Yet"});
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{});
}

TEST_F(CatalogFormsTest, NewCatalogRefusesNamesItCannotTake) {
    MakeCatalog("Games");
    Open();
    struct Case {
        const char* Name;
        const char* Message;
    } cases[] = {
        {"   ", "Please Specify A Catalog Name"},
        {"GAMES", "A Catalog By This Name Already Exists"},
        {" games ", "A Catalog By This Name Already Exists"},
        {"a/b", "Catalog Names Cannot Contain Any Of These Characters:  \\ / : * ? \" < > |"},
        {"x:y", "Catalog Names Cannot Contain Any Of These Characters:  \\ / : * ? \" < > |"},
    };
    // Names are trimmed and compared without regard to letter case: " games " becomes "games" and
    // meets the existing "Games". A name of blanks trims to nothing and is refused as missing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearShown();
        bool stayedOpen = false;
        // The handler runs while the dialog is open; the refused dialog then stays up and the
        // mrCancel closes it. That is why the modal result has to be read inside the handler.
        Driver.AnswerWith(
            [&](TCustomForm& n) {
                auto& create = dynamic_cast<TNewCatalogForm&>(n);
                create.CatalogName->SetText(c.Name);
                Click(*create.CreateBtn);
                stayedOpen = create.ModalResult() == mrNone;
                // A refused name leaves the cursor in the name field, except that nothing is
                // demanded of the focus for a duplicate, the one message that starts with "A
                // Catalog".
                EXPECT_TRUE(create.CatalogName->Focused() || std::string(c.Message).starts_with("A Catalog"));
            },
            mrCancel);
        // Cancelling New still goes on to the options action, and since Games exists that opens a
        // dialog, which needs an answer of its own.
        Driver.Answer(mrCancel);  // the options dialog
        Click(*Form->NewBtn);
        EXPECT_TRUE(stayedOpen);
        ASSERT_GE(Driver.Shown.size(), 2u);
        // Entry 0 is the New Catalog form itself, entry 1 the error box it raised.
        EXPECT_EQ(Driver.Shown[1].Text, c.Message);
        EXPECT_EQ(Driver.Shown[1].DlgType, mtError);
        EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
    }
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{"Games"});
}

TEST_F(CatalogFormsTest, TheLengthFieldsKeepToTheirRanges) {
    // Created outside the fixture's Form, so this test frees it itself at the end.
    auto* create = TCustomForm::Create<TNewCatalogForm>(Application);
    create->Show();
    Driver.RunPending();
    EXPECT_EQ(create->Lengths().FileName, 16);
    EXPECT_EQ(create->Lengths().FolderName, 16);
    EXPECT_EQ(create->Lengths().ArchiveID, 16);
    // The cases stand on both sides of the limits: 200 passes and 201 does not for a file name, 90
    // passes and 91 does not for an archive ID, and 15 is one below the least folder length.
    struct Case {
        entry::TCtlPictureField* Field;
        const char* Typed;
        bool Refused;
    } cases[] = {{create->FileNameLength, "200", false},
                 {create->FileNameLength, "201", true},
                 {create->FolderNameLength, "15", true},
                 {create->ArchiveIDLength, "90", false},
                 {create->ArchiveIDLength, "91", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        ClearShown();
        TypeInto(*c.Field, c.Typed);
        Driver.Key(VK_TAB);
        Driver.RunPending();
        // The range is checked when Tab leaves the field. A refused value keeps the focus where it
        // was, so being focused and being refused must agree.
        EXPECT_EQ(c.Field->Focused(), c.Refused);
        EXPECT_EQ(Texts().size(), c.Refused ? 1u : 0u);
        // 50 lies within all three ranges. Without a valid value the field would go on holding the
        // focus and spoil the next case.
        if (c.Refused) TypeInto(*c.Field, "50");
    }
    // The spinner steps by one.
    create->FileNameLength->SetAsInteger(30);
    auto* spinner = dynamic_cast<entry::TCtlSpinner*>(create->FindComponent("FileNameLengthSpinner"));
    ASSERT_NE(spinner, nullptr);
    // The button is let go after the first step.
    spinner->OnClick = [&](TObject*, entry::TCtlSpinState, double, bool) {
        Driver.MouseUp(*spinner, spinner->Width() / 2, 3);
    };
    // The point lies near the spinner's top edge, where a press counts upward: 30 becomes 31.
    Driver.MouseDown(*spinner, spinner->Width() / 2, 3);
    Driver.RunPending();
    EXPECT_EQ(create->FileNameLength->GetAsInteger(), 31);
    create->Free();
}

// ---- Deleting ----

TEST_F(CatalogFormsTest, DeleteAsksThenRemovesTablesAndRecord) {
    MakeCatalog("Games");
    MakeCatalog("Music");
    CurrentCatalogName = "Games";
    Open();
    // Two rounds on the same catalog: No must change nothing at all, and Yes then does the work
    // without any further message.
    Driver.Answer(mrNo);
    Click(*Form->DeleteBtn);
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Text, kDeleteQuestion);
    EXPECT_EQ(Driver.Shown[0].DlgType, mtConfirmation);
    EXPECT_EQ(Driver.Shown[0].Buttons, (TMsgDlgButtons{mbYes, mbNo}.Bits()));
    EXPECT_EQ(CurrentCatalogName, "Games");
    EXPECT_TRUE(Exists("Games_CAT"));

    ClearShown();
    Driver.Answer(mrYes);
    Click(*Form->DeleteBtn);
    EXPECT_EQ(Texts(), std::vector<std::string>{kDeleteQuestion});
    // Deleting the current catalog leaves none selected; the program does not move on to Music by
    // itself.
    EXPECT_EQ(CurrentCatalogName, "");
    for (const char* suffix : {"_SUM", "_CAT", "_LOG"}) EXPECT_FALSE(Exists(std::string("Games") + suffix));
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{"Music"});
    EXPECT_EQ(GridRows().size(), 1u);
    EXPECT_TRUE(Exists("Music_CAT"));
}

TEST_F(CatalogFormsTest, DeletingAnotherCatalogKeepsTheCurrentOne) {
    MakeCatalog("Games");
    CurrentCatalogName = "GAMES";  // the comparison counts letter case
    Open();
    Driver.Answer(mrYes);
    Click(*Form->DeleteBtn);
    // "GAMES" and "Games" count as different catalogs here, so the global name survives. Compared
    // without letter case it would have been emptied, as in the test before.
    EXPECT_EQ(CurrentCatalogName, "GAMES");
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{});
}

// A missing table counts as deleted; a table that cannot be moved aside keeps the whole catalog
// (those moved before it come back) and its record, so it stays listed and can be deleted again.
TEST_F(CatalogFormsTest, DeleteKeepsTheWholeCatalogWhileATableCannotGo) {
    MakeCatalog("Games");
    // Takes one table away beforehand, so the same delete meets a missing table and, through the
    // fault, one that cannot be moved.
    Table("Games_LOG")->DeleteTable();
    Open();
    const auto before = Snapshot("Games_SUM");
    {
        // Only renaming the _CAT files fails. Deleting moves each table aside by a rename first,
        // so _SUM has already been moved when _CAT refuses, and it has to be brought back.
        auto fault = platform::TScopedFileFault(
            [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                const bool hit =
                    path.find("Games_CAT") != std::string::npos && op == platform::TFileOperation::Rename;
                return platform::TFileFault{hit ? 5u : 0u};
            });
        Driver.Answer(mrYes);
        Click(*Form->DeleteBtn);
    }
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           kDeleteQuestion,
                           "Error Deleting Catalog File.\r\n\r\nAccess Was Denied: The Folder Of The "
                           "Catalogs (D:\\) Is Read-Only, Or You Have No Right To Change Its Files."}));
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{}) << "these boxes come without a beep";
    EXPECT_EQ(Snapshot("Games_SUM"), before) << "moved aside and back";
    EXPECT_TRUE(Exists("Games_CAT"));
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{"Games"});

    // The fault ended with the block above, so the same click now succeeds. This proves that the
    // failed attempt left nothing that blocks a second one.
    ClearShown();
    Driver.Answer(mrYes);
    Click(*Form->DeleteBtn);
    EXPECT_EQ(Texts(), std::vector<std::string>{kDeleteQuestion});
    EXPECT_FALSE(Exists("Games_SUM"));
    EXPECT_FALSE(Exists("Games_CAT"));
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{});
}

// A delete refused says why at the first table that would not go and leaves the current catalog
// selected, every table in place.
TEST_F(CatalogFormsTest, ARefusedDeleteSaysWhyAndKeepsTheCatalogSelected) {
    MakeCatalog("Games");
    CurrentCatalogName = "Games";
    Open();
    const std::string why =
        "\r\n\r\nAccess Was Denied: The Folder Of The Catalogs (D:\\) Is Read-Only, Or You "
        "Have No Right To Change Its Files.";
    {
        // Every rename and delete of the catalog's files fails here, so the first table tried is
        // already refused. The text names the Summary file, and there is one error rather than
        // three.
        auto fault = platform::TScopedFileFault(
            [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                const bool hit =
                    path.find("Games_") != std::string::npos &&
                    (op == platform::TFileOperation::Delete || op == platform::TFileOperation::Rename);
                return platform::TFileFault{hit ? 5u : 0u};
            });
        Driver.Answer(mrYes);
        Click(*Form->DeleteBtn);
    }
    EXPECT_EQ(Texts(), (std::vector<std::string>{kDeleteQuestion, "Error Deleting Summary File." + why}));
    EXPECT_EQ(CurrentCatalogName, "Games");
    for (const char* suffix : {"_SUM", "_CAT", "_LOG"}) EXPECT_TRUE(Exists(std::string("Games") + suffix));
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{"Games"});
}

// While the current catalog is open read-only every command of the dialog that would change a
// catalog says so in the program's words before it asks or opens anything; nothing changes, the
// catalog stays selected, and New Catalog cancelled says nothing about configuration data.
TEST_F(CatalogFormsTest, InAReadOnlyCatalogEveryChangingCommandSaysSoFirst) {
    MakeCatalog("Games");
    MakeCatalog("Music");
    CurrentCatalogName = "Games";
    // The session is closed before the folder becomes read-only, so the opening below starts
    // afresh and finds the folder as it now is. That opening is what sets CatalogReadOnly.
    dbsql::DefaultSession().SetActive(false);
    {
        platform::testsupport::TReadOnlyFolder readOnly(Root.Path());
        TCatalogStore().OpenCatalog(false);
        ASSERT_TRUE(CatalogReadOnly);
        ASSERT_EQ(CurrentCatalogName, "Games");
        // Runs the manager and then the picker. Delete and Rename join the list just for the
        // manager, because the picker hides them.
        for (const bool manager : {true, false}) {
            Open(manager);
            std::vector<TBitBtn*> buttons = {Form->NewBtn, Form->OptionsBtn, Form->ItemLengthBtn};
            if (manager) buttons.insert(buttons.end(), {Form->DeleteBtn, Form->RenameBtn});
            for (TBitBtn* b : buttons) {
                SCOPED_TRACE(b->Caption());
                ClearShown();
                Click(*b);
                EXPECT_EQ(Texts(), std::vector<std::string>{ReadOnlyText()});
                // One entry means that the refusal came before any question or form; a dialog
                // opened first would have been counted too.
                ASSERT_EQ(Driver.Shown.size(), 1u);
                EXPECT_EQ(Driver.Shown[0].Kind, "message");
                EXPECT_EQ(Driver.Shown[0].DlgType, mtError);
                EXPECT_EQ(CurrentCatalogName, "Games");
            }
            Form->Free();
            // Open overwrites Form on the next pass, and TearDown frees whatever it still holds,
            // so the freed dialog must not stay here.
            Form = nullptr;
        }
        // Closes the tables while the folder is still read-only, so that nothing opened in that
        // state lives on when the guard ends.
        dbsql::DefaultSession().SetActive(false);
    }
    // The flag is a global set by the opening above. It is cleared by hand so that the checks
    // below and later tests do not start out read-only.
    CatalogReadOnly = false;
    for (const char* suffix : {"_SUM", "_CAT", "_LOG"}) EXPECT_TRUE(Exists(std::string("Games") + suffix));
    EXPECT_EQ(ConfigNames(), (std::vector<std::string>{"Games", "Music"}));
}

// A folder that may not be written is said before New Catalog asks anything, whatever the picker
// shows: no catalog open yet (the first catalog), or the last one failed to open.
TEST_F(CatalogFormsTest, InAReadOnlyFolderNewCatalogSaysSoFirstWhenNoCatalogIsOpen) {
    MakeCatalog("Games");
    struct TCase {
        const char* What;
        std::string Selected;
    } cases[] = {{"no catalog open", ""}, {"after a failed opening", "Gone"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        CurrentCatalogName = c.Selected;
        dbsql::DefaultSession().SetActive(false);
        platform::testsupport::TReadOnlyFolder readOnly(Root.Path());
        ClearShown();
        if (!c.Selected.empty()) {
            // There is no catalog called Gone, so the opening fails and empties the current name.
            // Both cases therefore reach the dialog with no catalog selected, but by different
            // ways.
            TCatalogStore().OpenCatalog(false);
            ASSERT_TRUE(CurrentCatalogName.empty()) << "the opening failed";
        }
        // With this flag clear, the refusal cannot rest on an open read-only catalog; it has to
        // come from looking at the folder, and so the text expected below is the folder's.
        ASSERT_FALSE(CatalogReadOnly);
        Open(false);
        // Drops whatever the failed opening and the showing of the dialog reported, so the next
        // check sees the answer to New alone.
        ClearShown();
        Click(*Form->NewBtn);
        EXPECT_EQ(Texts(), std::vector<std::string>{FoldersReadOnlyText()});
        ASSERT_EQ(Driver.Shown.size(), 1u) << "the New Catalog dialog was not shown";
        EXPECT_EQ(Driver.Shown[0].DlgType, mtError);
        Form->Free();
        Form = nullptr;
        dbsql::DefaultSession().SetActive(false);
    }
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{"Games"});
}

// ---- Renaming ----

TEST_F(CatalogFormsTest, RenameMovesTablesAndRecordAndKeepsTheCatalogCurrent) {
    MakeCatalog("Games");
    CurrentCatalogName = "Games";
    Open();
    Driver.AnswerWith([&](TCustomForm& r) {
        auto& rename = dynamic_cast<TRenameCatalogForm&>(r);
        EXPECT_EQ(rename.OldCatalogName->Caption(), "Games");
        Grab(rename, "RenameCatalogForm");
        // The outer blanks are trimmed and the inner one stays, so the tables become "Old
        // Games_SUM" and so on.
        rename.NewCatalogName->SetText("  Old Games ");
        Click(*rename.OKBtn);
    });
    Click(*Form->RenameBtn);
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    // The current name follows the rename; left at "Games" it would point to tables that no longer
    // exist.
    EXPECT_EQ(CurrentCatalogName, "Old Games");
    for (const char* suffix : {"_SUM", "_CAT", "_LOG"}) {
        EXPECT_FALSE(Exists(std::string("Games") + suffix));
        EXPECT_TRUE(Exists(std::string("Old Games") + suffix));
    }
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{"Old Games"});
    // The record is found under its new name with its sizes unchanged, so it was renamed and not
    // made anew with the default 16s.
    EXPECT_EQ(RecordSizes("Old Games"), (std::vector<int>{30, 60, 20}));
    EXPECT_EQ(GridRows()[0][0], "Old Games");
}

TEST_F(CatalogFormsTest, RenameRefusesNamesItCannotTake) {
    MakeCatalog("Games");
    MakeCatalog("Music");
    Open();
    struct Case {
        const char* Name;
        const char* Message;
    } cases[] = {
        {"", "Please Specify A New Catalog Name."},
        {" Games ", "New Catalog Name Cannot Be The Same As The Old Catalog Name."},
        {"GAMES", "New Catalog Name Already Exists."},  // finds the catalog itself
        {"music", "New Catalog Name Already Exists."},
        {"a|b", "Catalog Names Cannot Contain Any Of These Characters:  \\ / : * ? \" < > |"},
    };
    // The order of the checks shows in the messages. " Games " trims to exactly the old name and
    // is refused as the same. "GAMES" differs in letter case, passes that check, and is then found
    // by the lookup, which ignores case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearShown();
        bool stayedOpen = false;
        Driver.AnswerWith(
            [&](TCustomForm& r) {
                auto& rename = dynamic_cast<TRenameCatalogForm&>(r);
                rename.NewCatalogName->SetText(c.Name);
                Click(*rename.OKBtn);
                stayedOpen = rename.ModalResult() == mrNone;
            },
            mrCancel);
        Click(*Form->RenameBtn);
        EXPECT_TRUE(stayedOpen);
        // Just the rename form and its error box: unlike New, a cancelled rename opens no options
        // dialog afterwards.
        ASSERT_EQ(Driver.Shown.size(), 2u);
        EXPECT_EQ(Driver.Shown[1].Text, c.Message);
        EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
    }
    EXPECT_EQ(ConfigNames(), (std::vector<std::string>{"Games", "Music"}));
}

// A table that is not there has nothing to rename; the others and the record are renamed.
TEST_F(CatalogFormsTest, RenameGoesOnPastAMissingTable) {
    MakeCatalog("Games");
    // The missing table must neither raise a message nor be created under the new name, while the
    // other two move as usual.
    Table("Games_LOG")->DeleteTable();
    Open();
    Driver.AnswerWith([&](TCustomForm& r) {
        auto& rename = dynamic_cast<TRenameCatalogForm&>(r);
        rename.NewCatalogName->SetText("Other");
        Click(*rename.OKBtn);
    });
    Click(*Form->RenameBtn);
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    EXPECT_TRUE(Exists("Other_SUM"));
    EXPECT_TRUE(Exists("Other_CAT"));
    EXPECT_FALSE(Exists("Other_LOG"));
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{"Other"});
}

// A failing step stops the renaming: what was renamed goes back, the record and the current
// catalog stay as they were.
TEST_F(CatalogFormsTest, ARenameThatFailsPutsEverythingBack) {
    MakeCatalog("Games");
    CurrentCatalogName = "Games";
    const auto sumBefore = Snapshot("Games_SUM");
    Open();
    {
        // The summary table is renamed before the catalog table fails, so this covers the way back
        // and not merely a refusal at the first step.
        auto fault = FailFilesOf("Games_CAT");
        Driver.AnswerWith([&](TCustomForm& r) {
            auto& rename = dynamic_cast<TRenameCatalogForm&>(r);
            rename.NewCatalogName->SetText("Other");
            Click(*rename.OKBtn);
        });
        Click(*Form->RenameBtn);
    }
    EXPECT_EQ(Texts(), std::vector<std::string>{"Error Renaming Catalog File."});
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{});
    // Comparing to a plain bool keeps a failure from printing the whole binary content of the
    // tables.
    EXPECT_TRUE(Snapshot("Games_SUM") == sumBefore) << "files changed";
    for (const char* suffix : {"_SUM", "_CAT", "_LOG"}) {
        EXPECT_TRUE(Exists(std::string("Games") + suffix));
        // Looks for any file with the new name, not just for a usable table, so a single file left
        // behind by the way back is caught too.
        EXPECT_TRUE(FilesOf(std::string("Other") + suffix).empty()) << suffix;
    }
    EXPECT_EQ(ConfigNames(), std::vector<std::string>{"Games"});
    EXPECT_EQ(CurrentCatalogName, "Games");
}

// ---- Catalog options ----

TEST_F(CatalogFormsTest, TheOptionsDialog) {
    MakeCatalog("Games");
    Open();
    Driver.AnswerWith([&](TCustomForm& f) {
        auto& o = dynamic_cast<TCatalogOptionsForm&>(f);
        EXPECT_EQ(o.Caption(), "Catalog Options");
        EXPECT_EQ(o.HelpContext, 15);
        EXPECT_EQ(o.CatalogPanel->Caption(), "Current Catalog = \"Games\"");
        EXPECT_EQ(o.CatalogingGroup->Caption(), "Cataloging Options");
        EXPECT_EQ(o.ArchiveGroup->Caption(), "Archive Processing Options");
        EXPECT_EQ(o.FormatsGroup->Caption(), "Archive Formats To Process If Necessary");
        EXPECT_EQ(o.SelAllBtn->Caption(), "Select &All Archive Formats");
        EXPECT_EQ(o.ClearAllBtn->Caption(), "&Clear All Archive Formats");
        EXPECT_EQ(o.BitBtn1->Caption(), "&Save Options");
        const std::vector<std::pair<std::string, std::string>> boxes = {
            {"Warn If Disk Exists", "WarnIfExists"},
            {"Suggest Volume Label", "SuggestVol"},
            {"Volume Label Aliases", "Aliases"},
            {"Comment Override From Disk", "CommentOverrideFromDisk"},
            {"Auto Edit Disk Comments", "AutoEditDiskComments"},
            {"Auto Edit File Comments", "AutoEditFileComments"},
            {"Selective Cataloging", "SelectiveCataloging"},
            {"TFI Selective Cataloging", "TfiSelectiveCataloging"},
            {"Selective Cataloging Autotag", "SelectiveCatAutotag"},
            {"Maintain Activity Log", "KeepActivityLog"},
            {"Handle ARJ Multi-Disks", "HandleArjMultiDisks"},
            {"Handle SFX Archives", "DoSfxArchives"},
            {"Get Main Archive Comment", "GetMainComment"},
            {"Copy Main Archive Comment", "CopyMainComment"},
            {"Handle FILE_ID.DIZ Comments", "UseDiz"},
            {"Override With FILE_ID.DIZ", "DizOverride"},
            {"ARC", "DoARC"},
            {"ARJ", "DoARJ"},
            {"DWC", "DoDWC"},
            {"Hyper", "DoHYP"},
            {"LBR", "DoLBR"},
            {"LHArc", "DoLZH"},
            {"LARC", "DoLZS"},
            {"PAK", "DoPAK"},
            {"RAR", "DoRAR"},
            {"SQZ", "DoSQZ"},
            {"ZIP", "DoZIP"},
            {"ZOO", "DoZOO"},
            {"Windows CAB", "DoCAB"},
        };
        // The sizes must match before the loop, which indexes both lists together. The loop then
        // checks the order of the boxes as well as each caption and its field.
        ASSERT_EQ(o.Boxes.size(), boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(o.Boxes[i]->Caption(), boxes[i].first);
            EXPECT_EQ(o.Boxes[i]->DataField(), boxes[i].second);
        }
        // A new catalog's defaults, as the boxes show them.
        for (const char* on : {"WarnIfExists", "DoZIP", "DoCAB"}) EXPECT_TRUE(o.BoxFor(on)->Checked()) << on;
        EXPECT_FALSE(o.BoxFor("DoARC")->Checked());
        EXPECT_EQ(o.ExpandArchives->Items().Count(), 3);
        EXPECT_EQ(o.ExpandArchives->Items()[0], "Always");
        EXPECT_EQ(o.ExpandArchives->Items()[1], "Never");
        EXPECT_EQ(o.ExpandArchives->Items()[2], "On Demand");
        EXPECT_EQ(o.ExpandArchives->Style(), csDropDownList);
        EXPECT_EQ(o.ExpandArchives->Text(), "Never");
        Grab(o, "CatalogOptionsForm");
        // A box clicked and a choice made reach the record on Save.
        Click(*o.BoxFor("KeepActivityLog"));
        // Setting the index from code is not the same as a user's choice, so Click follows to
        // stand for it.
        o.ExpandArchives->SetItemIndex(2);
        o.ExpandArchives->Click();
        Click(*o.BitBtn1);
    });
    Click(*Form->OptionsBtn);
    auto cfg = Config();
    EXPECT_EQ(cfg->FieldByName("KeepActivityLog")->AsString(), "True");
    EXPECT_EQ(cfg->FieldByName("ExpandArchives")->AsString(), "On Demand");
    // A box that nobody touched keeps its value through the save.
    EXPECT_EQ(cfg->FieldByName("WarnIfExists")->AsString(), "True");
}

TEST_F(CatalogFormsTest, SelectAllAndClearAllReachTheRecordOnlyWhenSaved) {
    const char* formats[] = {"DoARC", "DoARJ", "DoDWC", "DoHYP", "DoLBR", "DoLZH", "DoLZS",
                             "DoPAK", "DoRAR", "DoSQZ", "DoZIP", "DoZOO", "DoCAB"};
    MakeCatalog("Games");
    // One digit per format, in the order of the list above: "0000000000101" has the 11th and 13th
    // set, DoZIP and DoCAB, the defaults of a new catalog.
    const auto flags = [&] {
        auto cfg = Config();
        std::string s;
        for (const char* f : formats) s += cfg->FieldByName(f)->AsString() == "True" ? '1' : '0';
        return s;
    };
    ASSERT_EQ(flags(), "0000000000101");
    const auto before = Snapshot("CatalogConfigs");
    Open();
    struct Case {
        bool SelectAll;
        bool Save;
        const char* After;
    } cases[] = {
        {true, false, "0000000000101"}, {true, true, "1111111111111"}, {false, true, "0000000000000"}};
    // The cases build on each other: the first cancels and must leave the defaults, the second
    // saves all ones, and the third clears what the second saved. Another order would need other
    // expected values.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.SelectAll) + std::to_string(c.Save));
        Driver.AnswerWith([&](TCustomForm& f) {
            auto& o = dynamic_cast<TCatalogOptionsForm&>(f);
            Click(c.SelectAll ? *o.SelAllBtn : *o.ClearAllBtn);
            for (const char* field : formats) EXPECT_EQ(o.BoxFor(field)->Checked(), c.SelectAll) << field;
            Click(c.Save ? *o.BitBtn1 : *o.CancelBtn);
        });
        Click(*Form->OptionsBtn);
        EXPECT_EQ(flags(), c.After);
        // The snapshot dates from before any save, so it can be compared just for the case that
        // cancels, which comes first.
        if (!c.Save) {
            EXPECT_TRUE(Snapshot("CatalogConfigs") == before) << "files changed";
        }
    }
    EXPECT_TRUE(Driver.Shown.size() == 3u);
}

TEST_F(CatalogFormsTest, OptionsOfARecordDeletedMeanwhile) {
    MakeCatalog("Games");
    Open();
    // Removes the record behind the dialog's back. The grid was filled earlier and still offers
    // Games, so the action gets past the check for an empty list and fails when it looks for the
    // record.
    Config()->Delete();
    Click(*Form->OptionsBtn);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Cannot Find Configuration Data For This Catalog"});
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
}

// ---- Adjust Sizes ----

struct AdjustSizesTest : CatalogFormsTest {
    // Games with a 22-character file name and a 57-character folder name stored; its record says
    // 40 for folders.
    void SetUp() override {
        CatalogFormsTest::SetUp();
        MakeCatalog("Games");
        auto cat = Table("Games_CAT");
        cat->Open();
        const auto entry = [&](const std::string& file, const std::string& folder) {
            cat->Append();
            cat->FieldByName("FileName")->SetAsString(file);
            cat->FieldByName("VolumeLabel")->SetAsString("DISK1");
            cat->FieldByName("FolderName")->SetAsString(folder);
            cat->Post();
        };
        // The backslash and 56 letters make 57 characters. The longest folder sits on the row with
        // a short file name and the longest file name, 22 characters, on the other, so each column
        // has to be measured by itself.
        entry("SHORT.TXT", "\\" + std::string(56, 'F'));
        entry("A_RATHER_LONG_NAME.TXT", "\\DOCS");
        cat->Close();
        auto cfg = Config();
        cfg->Edit();
        // The record now says 40 while the table still has room for 60 and holds a value of 57.
        // The stored names, not the record, must therefore decide the lower bound.
        cfg->FieldByName("FolderNameFieldLength")->SetAsInteger(40);
        cfg->Post();
    }
};

TEST_F(AdjustSizesTest, TheLongestNamesBecomeTheLowerBounds) {
    Open();
    Driver.AnswerWith(
        [&](TCustomForm& f) {
            auto& s = dynamic_cast<TCatalogFSizeForm&>(f);
            EXPECT_EQ(s.Caption(), "Adjust Sizes");
            EXPECT_EQ(s.HelpContext, 14);
            EXPECT_EQ(s.StatPanel->Caption(), "Adjusting Sizes For Catalog \"Games\"");
            EXPECT_EQ(s.FileNameLengthLabel->Caption(), "Maximum Filename Length (Currently 30):");
            EXPECT_EQ(s.FolderNameLengthLabel->Caption(), "Maximum Foldername Length (Currently 40):");
            EXPECT_EQ(s.ArcIDLengthLabel->Caption(), "Maximum Archive ID Length (Currently 20):");
            // The lower bounds are the longest stored values, 22 and 57. No archive ID is stored,
            // so that one stays at the general minimum of 16.
            EXPECT_EQ(s.FileNameRangeLabel->Caption(), "(22 to 200)");
            EXPECT_EQ(s.FolderNameRangeLabel->Caption(), "(57 to 200)");
            EXPECT_EQ(s.ArchiveIDRangeLabel->Caption(), "(16 to 90)");
            EXPECT_EQ(s.FileNameLength->GetAsInteger(), 30);
            EXPECT_EQ(s.FolderNameLength->GetAsInteger(), 57) << "raised to the longest";
            EXPECT_EQ(s.ArchiveIDLength->GetAsInteger(), 20);
            Grab(s, "CatalogFSizeForm");
            // 56 is refused, 57 taken.
            TypeInto(*s.FolderNameLength, "56");
            Driver.Key(VK_TAB);
            Driver.RunPending();
            EXPECT_TRUE(s.FolderNameLength->Focused());
            EXPECT_EQ(Texts(), std::vector<std::string>{"Value is not within required range"});
            TypeInto(*s.FolderNameLength, "57");
            Driver.Key(VK_TAB);
            Driver.RunPending();
            EXPECT_FALSE(s.FolderNameLength->Focused());
        },
        mrCancel);
    Click(*Form->ItemLengthBtn);
    EXPECT_EQ(Windows, std::vector<std::string>{"message Determining Minimum Settings"});
    // The measuring message must be gone again by the time the dialog has closed.
    EXPECT_FALSE(Msg->Visible());
    EXPECT_EQ(CatSizes(), (std::vector<int>{30, 60, 20})) << "Cancel changes nothing";
    EXPECT_EQ(RecordSizes(), (std::vector<int>{30, 40, 20}));
}

TEST_F(AdjustSizesTest, UseMinimumsThenAdjustShrinksTheTableToTheLongestValues) {
    Open();
    Driver.AnswerWith([&](TCustomForm& f) {
        auto& s = dynamic_cast<TCatalogFSizeForm&>(f);
        // This button sets all three fields to their lower bounds at once; nothing is written
        // until the next click applies them.
        Click(*s.BitBtn4);
        EXPECT_EQ(s.FileNameLength->GetAsInteger(), 22);
        EXPECT_EQ(s.FolderNameLength->GetAsInteger(), 57);
        EXPECT_EQ(s.ArchiveIDLength->GetAsInteger(), 16);
        Click(*s.BitBtn1);
    });
    Click(*Form->ItemLengthBtn);
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    EXPECT_EQ(Windows,
              (std::vector<std::string>{"message Determining Minimum Settings",
                                        "progress Adjusting Catalog Table To Accommodate New Settings"}));
    EXPECT_FALSE(Progress->Visible());
    // 57 is exactly the length of the longest folder name, so the table shrinks from 60 without
    // cutting it; the check of the last row below confirms this.
    EXPECT_EQ(CatSizes(), (std::vector<int>{22, 57, 16}));
    EXPECT_EQ(RecordSizes(), (std::vector<int>{22, 57, 16}));
    EXPECT_EQ(GridRows()[0], (std::vector<std::string>{"Games", "22", "57", "16"}));
    // The entries survive the restructure.
    auto cat = Table("Games_CAT");
    cat->Open();
    EXPECT_EQ(cat->RecordCount(), 2);
    // The long folder name was appended first but is expected in the last row, so the rows follow
    // the table's order and not the order of entry.
    cat->Last();
    EXPECT_EQ(cat->FieldByName("FolderName")->AsString(), "\\" + std::string(56, 'F'));
}

TEST_F(AdjustSizesTest, AFailedRestructureKeepsTheDialogOpen) {
    Open();
    bool stayedOpen = false;
    Driver.AnswerWith(
        [&](TCustomForm& f) {
            auto& s = dynamic_cast<TCatalogFSizeForm&>(f);
            // Lives just for the handler: the measuring before the dialog opened worked normally,
            // and the restructure is what meets the denied files.
            auto fault = FailFilesOf("Games_CAT");
            Click(*s.BitBtn1);
            stayedOpen = s.ModalResult() == mrNone;
        },
        mrCancel);
    Click(*Form->ItemLengthBtn);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "Error Restructuring Catalog File - You May Need To Restore A Backup Copy\r\n\r\n"
                           "Korvane May Not Change The Table Games_CAT.DAT In D:\\: access was denied."});
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
    EXPECT_FALSE(Progress->Visible());
    // The record keeps its old sizes, because changing it after a failed restructure would make it
    // disagree with the table.
    EXPECT_EQ(RecordSizes(), (std::vector<int>{30, 40, 20}));
}

TEST_F(CatalogFormsTest, AdjustSizesOfAnEmptyCatalogKeepsTheBounds) {
    MakeCatalog("Games");
    Open();
    Driver.AnswerWith(
        [&](TCustomForm& f) {
            auto& s = dynamic_cast<TCatalogFSizeForm&>(f);
            EXPECT_EQ(s.FileNameRangeLabel->Caption(), "(16 to 200)");
            EXPECT_EQ(s.FolderNameRangeLabel->Caption(), "(16 to 200)");
            EXPECT_EQ(s.ArchiveIDRangeLabel->Caption(), "(16 to 90)");
            // Three times the general minimum of 16: with no entries, no stored name can raise any
            // of the bounds.
            EXPECT_EQ(s.MinFileName + s.MinFolderName + s.MinArchiveID, 48);
        },
        mrCancel);
    Click(*Form->ItemLengthBtn);
    EXPECT_EQ(Windows, std::vector<std::string>{}) << "nothing to walk: no message";
}

TEST_F(CatalogFormsTest, AdjustSizesWithNoCatalogs) {
    Open();
    // The picked name is empty, so the table name is the bare suffix, which explains the
    // "_CAT.DAT" in the message.
    Click(*Form->ItemLengthBtn);
    // With no catalog chosen there is no entries table to measure, and the box says so.
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "Error Determining Minimum Settings\r\n\r\nThe Table _CAT.DAT Is Not In D:\\."});
    EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>{16});
    EXPECT_EQ(Driver.Shown.size(), 1u) << "the dialog is not shown";
}

// ---- Resize warning ----

struct ResizeWarningTest : CatalogFormsTest {
    // Created by SetUp and freed by TearDown. SetUp prepares it as a caller has to: the table to
    // restructure is named, and the six lengths are handed over as panel captions, which the
    // dialog reads back as numbers.
    TResizeWarningForm* Warning = nullptr;
    void SetUp() override {
        CatalogFormsTest::SetUp();
        MakeCatalog("Games", {16, 60, 16});
        CurrentCatalogName = "Games";
        Warning = TCustomForm::Create<TResizeWarningForm>(Application);
        Warning->Table->SetDatabaseName(CatalogDataFolder);
        Warning->Table->SetTableName(CurrentCatalogName + "_CAT");
        // In each pair the catalog's own length stands against the one found: 16 and 30, 60 and
        // 45, 16 and 12. The larger one is on the found side once and on the catalog's side twice,
        // so taking either side as a whole would fail.
        const std::pair<TPanel*, const char*> numbers[] = {
            {Warning->CatalogFileNameLengthPanel, "16"},  {Warning->CatalogFolderNameLengthPanel, "60"},
            {Warning->CatalogArchiveIDLengthPanel, "16"}, {Warning->FoundFileNameLengthPanel, "30"},
            {Warning->FoundFolderNameLengthPanel, "45"},  {Warning->FoundArchiveIDLengthPanel, "12"}};
        for (const auto& [panel, text] : numbers) panel->SetCaption(text);
    }
    void TearDown() override {
        Warning->Free();
        CatalogFormsTest::TearDown();
    }
    // Runs the action while the dialog is open modally. If the action leaves it open, the mrCancel
    // closes it, so a result of mrOk means that the button itself closed it.
    TModalResult Show(std::function<void()> act) {
        Driver.AnswerWith([&](TCustomForm&) { act(); }, mrCancel);
        return Warning->ShowModal();
    }
};

TEST_F(ResizeWarningTest, AdjustSettingsTakesTheLargerOfEachPair) {
    EXPECT_EQ(Warning->Caption(), "Catalog Item Size Re-Adjustment(s) Required");
    EXPECT_EQ(Warning->HelpContext, 57);
    EXPECT_EQ(Warning->BitBtn1->Caption(), "&Adjust Settings");
    EXPECT_EQ(Show([&] {
                  Grab(*Warning, "ResizeWarningForm");
                  Click(*Warning->BitBtn1);
              }),
              mrOk);
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    EXPECT_EQ(Windows,
              std::vector<std::string>{"progress Adjusting Catalog Table To Accommodate New Settings"});
    // The larger of each pair: 30 over 16, 60 over 45, 16 over 12. No column gets smaller, so the
    // entries already stored still fit.
    EXPECT_EQ(CatSizes(), (std::vector<int>{30, 60, 16}));
    EXPECT_EQ(RecordSizes(), (std::vector<int>{30, 60, 16}));
}

TEST_F(ResizeWarningTest, CancelLeavesTableAndRecordByteIdentical) {
    const auto cat = Snapshot("Games_CAT");
    const auto cfg = Snapshot("CatalogConfigs");
    EXPECT_EQ(Show([&] { Click(*Warning->CancelBtn); }), mrCancel);
    EXPECT_TRUE(Snapshot("Games_CAT") == cat) << "files changed";
    EXPECT_TRUE(Snapshot("CatalogConfigs") == cfg) << "files changed";
}

TEST_F(ResizeWarningTest, Failures) {
    struct Case {
        const char* What;
        std::string Current;
        const char* FailOn;
        std::vector<std::string> Messages;
    } cases[] = {
        {"restructure",
         "Games",
         "Games_CAT",
         {"Error Restructuring Catalog File - You May Need To Restore A Backup Copy\r\n\r\n"
          "Korvane May Not Change The Table Games_CAT.DAT In D:\\: access was denied.",
          "Error Updating Catalog Configuration"}},
        {"no record", "Other", "", {"Cannot Find This Catalog's Configuration Record To Modify"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ClearShown();
        // The dialog's table still names Games_CAT from SetUp; what changes is the name under
        // which the record is looked up. "Other" has none, so that case fails at the record.
        CurrentCatalogName = c.Current;
        const auto cfg = Snapshot("CatalogConfigs");
        TModalResult result;
        {
            // An empty text would be found in every path and make every file fail, so the case
            // without a fault passes a text that the paths do not contain.
            auto fault = FailFilesOf(c.FailOn[0] ? c.FailOn : "(none)");
            result = Show([&] { Click(*Warning->BitBtn1); });
        }
        EXPECT_EQ(result, mrCancel);
        EXPECT_EQ(Texts(), c.Messages);
        // One beep for each message: two when the restructure fails and the update reports it as
        // well, one when the record is missing.
        EXPECT_EQ(platform::BeepHistory(), std::vector<uint32_t>(c.Messages.size(), 16));
        EXPECT_TRUE(Snapshot("CatalogConfigs") == cfg) << "files changed";
        EXPECT_FALSE(Progress->Visible());
    }
}

}  // namespace
