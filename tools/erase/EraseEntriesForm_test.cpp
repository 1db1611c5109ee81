// The erase window over a catalog made by cataloguing two disks: the list under a pattern, its
// counters, the tag operations and the erase itself.

#include "tools/erase/EraseEntriesForm.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/GetStringForm.h"
#include "cataloging/testsupport/CatalogedVolumes.h"
#include "controls/grid/CtlDbTable.h"
#include "dbsql/components/DbTable.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"
#include "platform/Beep.h"

namespace tools {
namespace {

using namespace framework;
using namespace cataloging::runtest;

// Fixture for the erase window. A test first makes a catalog with Catalog() or Disk2(), then calls
// Open(), because the window lists and counts the catalog's entries while it opens. Tests drive
// the form through its public handlers and check two independent views of the tags: what the
// window shows (Counters, Listed) and what is stored in ErasePointers (Pointers).
class EraseEntriesTest : public CatalogedVolumesTest {
protected:
    // Null until Open() creates the window; TearDown frees it if it was created.
    TEraseSpecificFileEntriesForm* Form = nullptr;

    void SetUp() override {
        CatalogedVolumesTest::SetUp();
        // The files named .ZIP here hold repeated letters, not archives, and the expected counts
        // take one entry for each of them.
        SetOption("DoZIP", "False");
    }
    void TearDown() override {
        // The window goes before the base class takes down the catalog under it. Closing the form
        // in a test does not free it, so this is needed after Form->Close() too.
        if (Form) Form->Free();
        CatalogedVolumesTest::TearDown();
    }
    // Kept apart from Catalog() so that a test can work on a two-entry catalog of 51 bytes.
    void Disk2() { CatalogVolumes({{"DISK2", {{"GAMES.ZIP", std::string(50, 'g')}, {"NOTES.TXT", "n"}}}}); }
    // DISK1: GAMES.ZIP (100 bytes), ALPHA.ZIP (10), ARCADE.ZIP (20), README.TXT (5), DOCS\ALBUM.TXT (7);
    // DISK2: GAMES.ZIP (50), NOTES.TXT (1).
    void Catalog() {
        // DISK1 gives 5 entries of 142 bytes and DISK2 gives 2 entries of 51, hence the 7 entries
        // and 193 bytes the tests expect under the pattern "*".
        CatalogVolume({"DISK1",
                       {{"GAMES.ZIP", std::string(100, 'g')},
                        {"ALPHA.ZIP", std::string(10, 'a')},
                        {"ARCADE.ZIP", std::string(20, 'r')},
                        {"README.TXT", "12345"},
                        {"DOCS/ALBUM.TXT", "1234567"}}});
        Disk2();
    }
    // Anything that must act during the first count, such as a Progress->OnShow handler, has to be
    // set before this call.
    void Open() {
        Form = TCustomForm::Create<TEraseSpecificFileEntriesForm>(Application);
        Form->Show();
        Driver.RunPending();
    }
    // Calls the enter and exit handlers around the change, in the order a focus move would,
    // without moving the focus. ApplyTakesTheFocusAndSoAppliesThePattern covers the route through
    // the real focus.
    void SetPattern(const std::string& Text) {
        Form->PatternEnter();
        Form->Pattern->SetText(Text);
        Form->PatternExit();
    }
    // The four counters as shown: files, bytes in the list; tagged files, bytes.
    V Counters() {
        return {Form->FilesInListLabel->Caption(), Form->BytesInListLabel->Caption(),
                Form->TaggedFilesLabel->Caption(), Form->BytesInTaggedLabel->Caption()};
    }
    // The listed entries as "FILENAME:tagged".
    V Listed() {
        // An entry reads "DISK1\ALPHA.ZIP", with ":T" added when it is tagged. This walks the
        // window's own table, so the form's current record moves; it ends on the first one.
        V out;
        auto* t = Form->CatalogTable;
        for (t->First(); !t->Eof(); t->Next())
            out.push_back(t->FieldByName("VolumeLabel")->AsString() + "\\" +
                          t->FieldByName("FileName")->AsString() +
                          (t->FieldByName("Tagged")->AsBoolean() ? ":T" : ""));
        t->First();
        return out;
    }
    // Counts the stored rows through a table object of its own, independent of the form's. A
    // missing table gives size_t(-1), which keeps "no table" apart from "table without rows" (0).
    size_t Pointers() {
        dbsql::TDbTable t(nullptr);
        t.SetDatabaseName("P:\\");
        t.SetTableName("ErasePointers");
        if (!t.Exists()) return size_t(-1);
        t.Open();
        return size_t(t.RecordCount());
    }
    // Queues the answer, so call it before the click that opens the prompt. Text is captured by
    // value because the handler runs after this method has returned. The cast to a reference
    // throws if some other form turns up.
    void AnswerPrompt(const std::string& Text) {
        Driver.AnswerWith([Text](TCustomForm& f) {
            auto& prompt = dynamic_cast<catalog::TGetStringForm&>(f);
            prompt.ResultString->SetText(Text);
            prompt.SetModalResult(mrOk);
        });
    }
    // The texts of the message boxes, oldest first; other kinds of window in Driver.Shown are
    // skipped. The list covers the whole test so far, so a size check also proves that no further
    // message came.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& s : Driver.Shown)
            if (s.Kind == "message") out.push_back(s.Text);
        return out;
    }
};

TEST_F(EraseEntriesTest, ShowingListsEveryEntryWithItsCountersAndMeasuredColumns) {
    Catalog();
    // Set after Catalog(), so that it acts on BIGDISK, the disk that has a BIG.DAT. Resizing the
    // empty file gives it a size beyond 32 bits (above 4,294,967,295) without writing that much
    // content.
    AfterWrite = [this] { std::filesystem::resize_file(Disk / "BIG.DAT", 5000000000); };
    CatalogVolumes({{"BIGDISK", {{"BIG.DAT", ""}}}});
    Open();
    EXPECT_EQ(Form->Caption(), "Erase Specific File Entries In This Catalog");
    EXPECT_EQ(Form->ActiveCatalog->Caption(), "CAT1");
    EXPECT_EQ(ProgressCaptions, V{"Calculating Column Sizes For Display And Getting Totals"});
    // 7 entries of 193 bytes from Catalog(), plus one of 5,000,000,000.
    EXPECT_EQ(Counters(), (V{"8", "5,000,000,193", "0", "0"}));
    EXPECT_EQ(Pointers(), 0u) << "ErasePointers is made empty";
    EXPECT_EQ(Form->Table->LockedColumns(), 1);
    EXPECT_EQ(Form->Table->Column(0)->Width(), 46);
    // The measured columns fit their widest text, with 8 pixels to spare.
    EXPECT_GT(Form->Table->Column(5)->Width(), 48) << "the file size column fits 5,000,000,000";
    EXPECT_EQ(Form->Table->Column(4)->Width(), 48 + 8) << "no archive IDs: the starting width";
    for (int c = 12; c < 15; ++c) EXPECT_TRUE(Form->Table->Column(c)->Hidden()) << c;
    EXPECT_EQ(Form->Pattern->Text(), "*");
    Grab(*Form, "EraseSpecificFileEntriesForm");
}

TEST_F(EraseEntriesTest, CancellingTheFirstCountLeavesPartialCountersUntilThePatternChanges) {
    Catalog();
    // Cancels as the progress window appears, before an entry has been counted; hence "0 Of The 7
    // Entries" below.
    Progress->OnShow = [this](TObject*) { Progress->CancelPressed = true; };
    Open();
    EXPECT_EQ(Counters(), (V{"0", "0", "0", "0"}));
    EXPECT_EQ(Listed().size(), 7u) << "the list itself is whole";
    // The cut-short totals are said to be so.
    EXPECT_EQ(Messages(),
              V{"Loading Was Cancelled, So The Totals Of The List Are Not Complete: They Count 0 Of "
                "The 7 Entries.\r\n\r\nApply A Pattern To Count Them All."});
    SetPattern("*.TXT");
    // README.TXT 5, ALBUM.TXT 7 and NOTES.TXT 1 make 13. The cancelling handler is still assigned,
    // and the recount is expected to be whole all the same.
    EXPECT_EQ(Counters(), (V{"3", "13", "0", "0"}));
}

TEST_F(EraseEntriesTest, ThePatternChoosesTheListAndAnyChangeDropsTheTags) {
    Catalog();
    Open();
    SetPattern("*.ZIP");
    EXPECT_EQ(Listed(), (V{"DISK1\\ALPHA.ZIP", "DISK1\\ARCADE.ZIP", "DISK1\\GAMES.ZIP", "DISK2\\GAMES.ZIP"}));
    // 10 + 20 + 100 + 50 bytes.
    EXPECT_EQ(Counters(), (V{"4", "180", "0", "0"}));
    EXPECT_EQ(ProgressCaptions.back(), "Recalculating Totals");

    Form->TagAllClick();
    EXPECT_EQ(Counters(), (V{"4", "180", "4", "180"}));
    EXPECT_EQ(ProgressCaptions.back(), "Tagging All Files");
    // Tags survive here because the text is unchanged; the next step uses a different text that
    // matches the same four entries, which shows that the text decides, not the resulting list.
    SetPattern("*.ZIP");
    EXPECT_EQ(Counters()[2], "4") << "the same text again changes nothing";
    EXPECT_EQ(Pointers(), 4u);

    SetPattern("*.Z*");
    EXPECT_EQ(Listed().size(), 4u) << "the same entries";
    EXPECT_EQ(Counters(), (V{"4", "180", "0", "0"})) << "but the tags are gone";
    EXPECT_EQ(Pointers(), 0u);

    // Tags everything again so that the change to "*" has tags to drop. A pattern of blanks is
    // taken as "*", which brings back all 7 entries.
    Form->TagAllClick();
    SetPattern("   ");
    EXPECT_EQ(Form->Pattern->Text(), "*");
    EXPECT_EQ(Counters(), (V{"7", "193", "0", "0"}));
}

TEST_F(EraseEntriesTest, TheTagOperationsWorkOnTheListedEntriesOnly) {
    Catalog();
    Open();
    SetPattern("*.ZIP");
    // The lower-case spec must match ALPHA.ZIP (10) and ARCADE.ZIP (20), so matching ignores case
    // and 30 bytes are tagged.
    AnswerPrompt("a*");
    Form->TagSeveralClick();
    EXPECT_EQ(Listed(),
              (V{"DISK1\\ALPHA.ZIP:T", "DISK1\\ARCADE.ZIP:T", "DISK1\\GAMES.ZIP", "DISK2\\GAMES.ZIP"}))
        << "ALBUM.TXT begins with A but is not listed";
    EXPECT_EQ(Counters(), (V{"4", "180", "2", "30"}));
    EXPECT_EQ(ProgressCaptions.back(), "Tagging Files Matching The Specified Filespec");

    // The steps form one sequence: each starts from the tags the one before left, so reordering
    // them changes the expected numbers. From all four (180 bytes), untagging GAMES.* takes off
    // 100 + 50 and leaves 30; inverting then tags exactly the two GAMES.ZIP, 150 bytes.
    const struct {
        const char* Step;
        std::function<void()> Act;
        V Tagged;  // tagged files and bytes afterwards
    } steps[] = {
        {"tag all counts each entry once", [this] { Form->TagAllClick(); }, {"4", "180"}},
        {"tag all again", [this] { Form->TagAllClick(); }, {"4", "180"}},
        {"untag several",
         [this] {
             AnswerPrompt("GAMES.*");
             Form->UntagSeveralClick();
         },
         {"2", "30"}},
        {"invert", [this] { Form->InvertTagsClick(); }, {"2", "150"}},
        {"a cancelled prompt",
         [this] {
             // Cancelling the prompt must leave the tags of the previous step as they were.
             Driver.Answer(mrCancel);
             Form->TagSeveralClick();
         },
         {"2", "150"}},
        {"clear", [this] { Form->ClearTagsClick(); }, {"0", "0"}},
    };
    for (const auto& s : steps) {
        s.Act();
        const V counters = Counters();
        EXPECT_EQ(V(counters.begin() + 2, counters.end()), s.Tagged) << s.Step;
        // One stored row for each tagged entry: tagging all twice must not add a second row for an
        // entry already tagged.
        EXPECT_EQ(Pointers(), size_t(std::stoi(s.Tagged[0]))) << s.Step;
    }

    // A click on a row's Tagged cell toggles that entry.
    Form->TaggedCellClick(1);
    EXPECT_EQ(Listed()[1], "DISK1\\ARCADE.ZIP:T");
    Form->TaggedCellClick(1);
    EXPECT_EQ(Listed()[1], "DISK1\\ARCADE.ZIP");
    Form->TaggedCellClick(-1);
    EXPECT_EQ(Counters()[2], "0") << "the heading toggles nothing";

    // The same through the mouse: the second row's check box, then the heading above it.
    Driver.Click(*Form->Table, 23, 21 + 21 + 10);
    Driver.RunPending();
    EXPECT_EQ(Listed()[1], "DISK1\\ARCADE.ZIP:T");
    EXPECT_EQ(Counters()[2], "1");
    Driver.Click(*Form->Table, 23, 10);
    Driver.RunPending();
    EXPECT_EQ(Counters()[2], "1");
}

TEST_F(EraseEntriesTest, ApplyTakesTheFocusAndSoAppliesThePattern) {
    Catalog();
    Open();
    // The pattern box must hold the focus first: clicking Apply then takes it away, and leaving
    // the box is what applies the text. No handler is called directly here.
    Form->Pattern->SetFocus();
    Driver.RunPending();
    Form->Pattern->SetText("*.TXT");
    Driver.Click(*Form->ApplyBtn);
    Driver.RunPending();
    EXPECT_EQ(Counters(), (V{"3", "13", "0", "0"}));
    EXPECT_EQ(Listed().size(), 3u);
}

TEST_F(EraseEntriesTest, ErasingRemovesTheTaggedEntriesFromTheFileTableOnly) {
    Catalog();
    // Snapshots taken before the window opens. The erase must leave the volume and log rows
    // identical, and in the file table exactly the rows not named GAMES.ZIP.
    const V sum = WholeRows("CAT1_SUM"), log = WholeRows("CAT1_LOG");
    const V untouched = Without(WholeRows("CAT1_CAT"), "GAMES.ZIP");
    Open();
    // With nothing tagged the click ends in a message and a beep, and the erase question is not
    // asked.
    Form->EraseTaggedClick();
    EXPECT_EQ(Messages(), V{"No Files Tagged"});
    EXPECT_FALSE(platform::BeepHistory().empty());

    SetPattern("GAMES.ZIP");
    Form->TagAllClick();
    // Only a new cataloguing brings erased entries back: Return on the question keeps them.
    Driver.AnswerWith([this](TCustomForm&) { Driver.Key(VK_RETURN); });
    Form->EraseTaggedClick();
    EXPECT_EQ(Messages().back(), TEraseSpecificFileEntriesForm::EraseQuestion);
    EXPECT_EQ(Driver.Shown.back().Answer, mrNo);
    EXPECT_EQ(WholeRows("CAT1_CAT").size(), 7u) << "Return erases nothing";
    Driver.Answer(mrNo);
    Form->EraseTaggedClick();
    EXPECT_EQ(Messages().back(), TEraseSpecificFileEntriesForm::EraseQuestion);
    EXPECT_EQ(WholeRows("CAT1_CAT").size(), 7u) << "No erases nothing";
    EXPECT_EQ(Counters()[2], "2");

    // After Yes the pattern is still GAMES.ZIP, which no longer matches an entry, so the list and
    // all four counters are empty.
    Driver.Answer(mrYes);
    Form->EraseTaggedClick();
    EXPECT_EQ(WholeRows("CAT1_CAT"), untouched);
    EXPECT_EQ(WholeRows("CAT1_SUM"), sum) << "the volume records keep their counts";
    EXPECT_EQ(WholeRows("CAT1_LOG"), log);
    EXPECT_EQ(Counters(), (V{"0", "0", "0", "0"}));
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(Pointers(), 0u);
    EXPECT_EQ(ProgressCaptions.back(), "Erasing Tagged Files From The Catalog");

    SetPattern("*");
    // 7 entries less the two erased leave 5, and 193 less 150 bytes leave 43.
    EXPECT_EQ(Counters(), (V{"5", "43", "0", "0"}));
    Form->Close();
    EXPECT_EQ(Pointers(), size_t(-1)) << "ErasePointers goes with the window";
}

TEST_F(EraseEntriesTest, AnEntryWithoutASizeCountsAsAFileWithoutBytes) {
    Disk2();
    {
        // The block ends the table object's life before the window opens on the same table.
        // Clear() leaves the size null, which is different from a size of 0.
        dbsql::TDbTable t(nullptr);
        t.SetDatabaseName("P:\\");
        t.SetTableName("CAT1_CAT");
        t.Open();
        // A failed Locate must stop the test; otherwise another record would lose its size.
        ASSERT_TRUE(t.Locate("FileName", Variant(std::string("NOTES.TXT")), {}));
        t.Edit();
        t.FieldByName("FileSize")->Clear();
        t.Post();
    }
    Open();
    // NOTES.TXT still counts as a file, while the bytes are those of GAMES.ZIP alone.
    EXPECT_EQ(Counters(), (V{"2", "50", "0", "0"}));
    SetPattern("NOTES.TXT");
    Form->TagAllClick();
    EXPECT_EQ(Counters(), (V{"1", "0", "1", "0"}));
}

TEST_F(EraseEntriesTest, AMalformedPatternIsReportedOnceAndListsNothingUntilItChanges) {
    Catalog();
    Open();
    SetPattern("[A");
    // An assertion that stops the test, because Messages()[0] is read next.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("is an invalid mask"), std::string::npos) << Messages()[0];
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(Counters(), (V{"0", "0", "0", "0"}));
    // Tagging goes over the list while the malformed pattern is still in place; it must neither
    // tag an entry nor repeat the message.
    Form->TagAllClick();
    EXPECT_EQ(Counters()[2], "0");
    EXPECT_EQ(Messages().size(), 1u) << "shown once";

    SetPattern("*.TXT");
    EXPECT_EQ(Listed().size(), 3u);
    AnswerPrompt("[B");
    // Unlike the list's pattern, which is reported in a message box, a malformed spec from the
    // prompt leaves the handler as an exception.
    EXPECT_THROW(Form->TagSeveralClick(), EMaskException) << "a malformed spec tags nothing";
    EXPECT_EQ(Counters()[2], "0");
}

}  // namespace
}  // namespace tools
