// The include/exclude dialog over a real options table: Save stores the 40 specs trimmed, Cancel
// reads them back, a failing store is reported, and closing keeps the edits in memory.

#include "cataloging/specs/IncludeExcludeForm.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <memory>
#include <string>

#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "controls/entry/CtlArrayEditor.h"
#include "dbsql/components/DbTable.h"
#include "framework/stdctrls/Button.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/TestDrives.h"

namespace cataloging {
namespace {

using namespace framework;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// Gives each test a temporary folder as drive D:, an options table in it, and program lists that
// agree with that table. The tests then compare the two places specs can live:
// catalog::IncludeSpecs and ExcludeSpecs in memory, and the record that Stored reads from disk.
class IncludeExcludeFormTest : public ::testing::Test {
protected:
    TFormDriver Driver;
    TTempFolder Disk;
    // Built from Disk.Path(), so Disk has to stay declared above it; members are initialised in
    // the order of their declaration.
    TScopedDrives Drives{"D=" + Disk.Path()};
    // Copied before SetUp changes the lists, which are shared by the whole test program; TearDown
    // puts them back.
    decltype(catalog::IncludeSpecs) SavedInclude = catalog::IncludeSpecs;
    decltype(catalog::ExcludeSpecs) SavedExclude = catalog::ExcludeSpecs;
    std::string SavedFolder = catalog::ProgramFolder;
    TIncludeExcludeForm* Form = nullptr;

    void SetUp() override {
        catalog::ProgramFolder = "D:\\";
        dbsql::TDbTable table(nullptr);
        table.SetDatabaseName("D:\\");
        table.SetTableName(catalog::KorvaneOptionsSchema().TableName);
        catalog::DefineTable(table, catalog::KorvaneOptionsSchema());
        table.CreateTable();
        table.Open();
        catalog::InsertNewOptionsRecord(table);
        // The new record is amended in two places, one for each list and at different numbers, so
        // a mix-up of lists or of slots shows in the tests.
        table.Edit();
        table.FieldByName("IncludeSpec01")->SetAsString("*.TXT");
        table.FieldByName("ExcludeSpec03")->SetAsString("*.BAK");
        table.Post();
        table.Close();
        // Empties all 20 slots first, then sets the two that mirror the record: IncludeSpec01 is
        // slot 0 and ExcludeSpec03 is slot 2.
        catalog::IncludeSpecs = {};
        catalog::ExcludeSpecs = {};
        catalog::IncludeSpecs[0] = "*.TXT";
        catalog::ExcludeSpecs[2] = "*.BAK";
    }
    // The form goes first and pending messages are run out before the lists are restored, because
    // a live form can still call Publish and would write its own texts over the saved ones.
    void TearDown() override {
        if (Form) Form->Free();
        Driver.RunPending();
        catalog::IncludeSpecs = SavedInclude;
        catalog::ExcludeSpecs = SavedExclude;
        catalog::ProgramFolder = SavedFolder;
    }
    // Show returns at once, unlike ShowModal, so the test body can drive the window and call its
    // methods directly.
    void Open() {
        Form = TCustomForm::Create<TIncludeExcludeForm>(Application);
        Form->Show();
        Driver.RunPending();
    }
    // Types into row Row of an editor (the row's text replaced).
    void Type(entry::TCtlPictureArrayEditor* Editor, int Row, const std::string& Text) {
        Editor->SetFocus();
        Driver.RunPending();
        // Aims at the middle of the row: with a row height of 18, row 1 is clicked at 18 + 9 = 27.
        // This counts from the top of the list, so it holds only while the list is not scrolled.
        Driver.Click(*Editor, 20, Row * Editor->RowHeight() + Editor->RowHeight() / 2);
        Driver.RunPending();
        Driver.Key(VK_END);
        // Twelve deletions from the end of the text clear the longest spec these tests find in a
        // row, the five characters of "*.TXT"; a fixture with a spec over 12 characters needs
        // more.
        for (int i = 0; i < 12; ++i) Driver.Key(VK_BACK);  // the rows hold short specs
        Driver.Type(Text);
        Driver.RunPending();
    }
    std::string Stored(const std::string& Field) {
        dbsql::TDbTable table(nullptr);
        table.SetDatabaseName("D:\\");
        table.SetTableName("KorvaneOptions");
        table.Open();
        table.First();
        return table.FieldByName(Field)->AsString();
    }
};

TEST_F(IncludeExcludeFormTest, TheWindowAndItsLists) {
    Open();
    EXPECT_EQ(Form->Caption(), "File Include/Exclude Specs");
    EXPECT_EQ(Form->HelpContext, 9);
    EXPECT_EQ(Form->IncludeLabel->Caption(), "File Include Specs");
    EXPECT_EQ(Form->ExcludeLabel->Caption(), "File Exclude Specs");
    EXPECT_EQ(Form->SaveButton->Caption(), "&Save");
    // The row count and the length below have to match the program's lists, 20 slots of up to 250
    // characters.
    EXPECT_EQ(Form->IncludeEditor->NumItems(), 20);
    EXPECT_EQ(Form->IncludeEditor->MaxLength(), 250);
    Driver.Grab(*Form, "/tmp/include-exclude.png");
}

TEST_F(IncludeExcludeFormTest, SaveStoresTheSpecsTrimmed) {
    Open();
    // The blanks on both sides are what Trim in Publish has to remove; row 1 is stored as
    // IncludeSpec02, while rows left alone keep their stored text.
    Type(Form->IncludeEditor, 1, "  *.DOC  ");
    Type(Form->ExcludeEditor, 0, "SECRET.*");
    // In effect at once, before any saving.
    Form->IncludeEditor->StoreItem();
    Form->SaveSpecs();
    EXPECT_EQ(catalog::IncludeSpecs[1].Text(), "*.DOC");
    EXPECT_EQ(Stored("IncludeSpec01"), "*.TXT");
    EXPECT_EQ(Stored("IncludeSpec02"), "*.DOC");
    EXPECT_EQ(Stored("ExcludeSpec01"), "SECRET.*");
    EXPECT_EQ(Stored("ExcludeSpec03"), "*.BAK");
    // Shown gathers the message boxes, so an empty one means the save reported no error.
    EXPECT_TRUE(Driver.Shown.empty());
}

TEST_F(IncludeExcludeFormTest, CancelReadsTheStoredSpecsBack) {
    Open();
    Type(Form->IncludeEditor, 0, "*.EXE");
    // Ends the row's edit, so the form's strings hold "*.EXE" and the restore has something to
    // undo.
    Form->IncludeEditor->StoreItem();
    Form->RestoreSpecs();
    // Closing runs DoClose, which would publish the form's strings; the checks below show that the
    // stored specs are still in effect after it.
    Form->Close();
    Driver.RunPending();
    EXPECT_EQ(catalog::IncludeSpecs[0].Text(), "*.TXT");
    EXPECT_EQ(catalog::ExcludeSpecs[2].Text(), "*.BAK");
    EXPECT_EQ(Stored("IncludeSpec01"), "*.TXT");
}

// Return in a row ends that row's edit and moves to the next row; it never presses Save, so the
// window stays open and the keys that follow go on into the lists.
TEST_F(IncludeExcludeFormTest, ReturnInARowEndsItsEditAndKeepsTheWindowOpen) {
    // Created without being shown, because ShowModal further down does that and the test needs a
    // real modal result.
    Form = TCustomForm::Create<TIncludeExcludeForm>(Application);
    int saves = 0;
    // The original handler is kept and called from the counter, so a press of Save would really
    // store the specs and the checks on the table would catch it as well.
    const auto save = Form->SaveButton->OnClick;
    Form->SaveButton->OnClick = [&](TObject* Sender) {
        ++saves;
        save(Sender);
    };
    std::string focusedAfter;
    // Registers the steps to run while the window is modal; ShowModal does not return before they
    // have closed it.
    Driver.AnswerWith(
        [&](TCustomForm&) {
            Type(Form->IncludeEditor, 1, "*.DOC");
            Driver.Key(VK_RETURN);
            Driver.RunPending();
            // mrNone means no button has ended the modal loop.
            EXPECT_EQ(Form->ModalResult(), mrNone);
            EXPECT_EQ(catalog::IncludeSpecs[1].Text(), "*.DOC") << "the row's edit ended";
            EXPECT_EQ(Form->IncludeEditor->ActiveRow(), 2);
            // The next keys go on into the list, on the next row.
            Driver.Type("*.XLS");
            Driver.Key(VK_RETURN);
            Driver.RunPending();
            EXPECT_EQ(Form->ModalResult(), mrNone);
            // Escape presses the button whose Cancel flag is set, which gives mrCancel and runs
            // RestoreSpecs.
            Driver.Key(VK_ESCAPE);
            Driver.RunPending();
        },
        mrNone);
    EXPECT_EQ(Form->ShowModal(), mrCancel) << "Escape still cancels";
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(Stored("IncludeSpec02"), "");
    EXPECT_EQ(Stored("IncludeSpec03"), "");
}

TEST_F(IncludeExcludeFormTest, ClosingKeepsTheEditsInMemoryUnstored) {
    Open();
    Type(Form->IncludeEditor, 0, "*.EXE");
    // Neither StoreItem nor SaveSpecs is called first: DoClose itself has to store the row still
    // being edited and publish it.
    Form->Close();
    Driver.RunPending();
    EXPECT_EQ(catalog::IncludeSpecs[0].Text(), "*.EXE");
    EXPECT_EQ(Stored("IncludeSpec01"), "*.TXT");
}

TEST_F(IncludeExcludeFormTest, FailuresToStoreOrReadAreReported) {
    Open();
    // Changed after the window is open, which works because OpenOptions reads ProgramFolder at
    // each call.
    catalog::ProgramFolder = "D:\\MISSING\\";  // no options table there
    Type(Form->IncludeEditor, 0, "*.EXE");
    // The answer is queued before the call, since SaveSpecs does not return until its message box
    // is closed.
    Driver.Answer(mrOk);
    Form->SaveSpecs();
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(
        Driver.Shown[0].Text,
        "Error Saving Include/Exclude Specs\r\n\r\nThe Table KorvaneOptions.DAT Is Not In D:\\MISSING\\.");
    EXPECT_EQ(catalog::IncludeSpecs[0].Text(), "*.EXE");  // in effect, not stored
    Driver.Answer(mrOk);
    Form->RestoreSpecs();
    // Shown keeps the earlier box, so the second report is at index 1.
    ASSERT_EQ(Driver.Shown.size(), 2u);
    EXPECT_EQ(Driver.Shown[1].Text,
              "Error Restoring Original Include/Exclude Specs\r\n\r\nThe Table KorvaneOptions.DAT Is Not In "
              "D:\\MISSING\\.");
}

TEST_F(IncludeExcludeFormTest, AnOptionsTableThatCannotBeWrittenIsReported) {
    Open();
    Type(Form->IncludeEditor, 1, "*.DOC");
    {
        // Refuses only writes and size changes on the options files; opening and reading go
        // through, so the save gets past OpenOptions and fails while writing. The enclosing block
        // ends the fault before Stored reads the table.
        platform::TScopedFileFault readOnly(
            [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                // The search is case-sensitive, so both spellings of the table's name are tried.
                const bool options = path.find("KorvaneOptions") != std::string::npos ||
                                     path.find("KORVANEOPTIONS") != std::string::npos;
                return options && (op == platform::TFileOperation::Write ||
                                   op == platform::TFileOperation::SetEndOfFile)
                           ? platform::TFileFault{platform::ERROR_ACCESS_DENIED}
                           : platform::TFileFault{};
            });
        Driver.Answer(mrOk);
        Form->SaveSpecs();
    }
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Text,
              "Error Saving Include/Exclude Specs\r\n\r\nWriting The Table KorvaneOptions.JNL "
              "In D:\\ Failed: access was denied.");
    EXPECT_EQ(catalog::IncludeSpecs[1].Text(), "*.DOC");  // in effect
    EXPECT_EQ(Stored("IncludeSpec02"), "");               // not stored
}

// Options files that may only be read (their mode) open for reading: the save is refused, and the
// box says why rather than leaving the user to guess.
TEST_F(IncludeExcludeFormTest, OptionsFilesThatMayOnlyBeReadAreSaidToBeSo) {
    Open();
    Type(Form->IncludeEditor, 1, "*.DOC");
    std::vector<std::filesystem::path> files;
    // The dot in the prefix limits the match to the table's own files, whatever their extensions;
    // the assertion below stops the test from passing with none found.
    for (const auto& e : std::filesystem::directory_iterator(Disk.Path()))
        if (e.path().filename().string().starts_with("KorvaneOptions.")) files.push_back(e.path());
    ASSERT_FALSE(files.empty());
    // Without an option, permissions replaces the whole mode, so just the read bits remain.
    for (const auto& file : files)
        std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    Driver.Answer(mrOk);
    Form->SaveSpecs();
    // Write access is given back before the assertions, because a failed ASSERT leaves the test at
    // once.
    for (const auto& file : files)
        std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    ASSERT_EQ(Driver.Shown.size(), 1u);
    EXPECT_EQ(Driver.Shown[0].Text,
              "Error Saving Include/Exclude Specs\r\n\r\nKorvane May Not Change The Tables "
              "In D:\\: Their Files May Only Be Read.");
    EXPECT_EQ(catalog::IncludeSpecs[1].Text(), "*.DOC");  // in effect
    EXPECT_EQ(Stored("IncludeSpec02"), "");               // not stored
}

}  // namespace
}  // namespace cataloging
