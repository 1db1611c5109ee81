// Uncataloguing volumes, choosing volumes for the file comment editor and picking one volume, over
// a catalog made by cataloguing runs.

#include "cataloging/editors/SelectVolumeForms.h"

#include <gtest/gtest.h>

#include <functional>

#include "catalog/CatalogOperations.h"

#include "catalog/GetStringForm.h"
#include "cataloging/editors/EditFileCommentForm.h"
#include "cataloging/testsupport/CatalogedVolumes.h"
#include "controls/grid/CtlDbTable.h"
#include "controls/grid/CtlListBox.h"
#include "controls/grid/CtlNotebook.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Masks.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"

namespace cataloging {
namespace {

using namespace framework;
using namespace runtest;

// The labels are picked to be awkward: three start with A in mixed case, one holds a double quote,
// and COMMENT, TAG and FILENAME are also names of catalog fields. Smaller tests take volumes by
// position (0 ALPHA with two files, 4 TAG with two, 6 BETA with one), so new volumes belong at the
// end.
const std::vector<TVolumeFiles> kUncatalogVolumes = {
    {"ALPHA", {{"README.TXT", "0123456789"}, {"DOCS/MANUAL.DOC", "manual"}}},
    {"apex", {{"APEX.TXT", "a"}}},
    {"A\"B", {{"QUOTE.TXT", "q"}, {"SUB/INNER.TXT", "i"}}},
    {"COMMENT", {{"C.TXT", "c"}}},
    {"TAG", {{"T.TXT", "t"}, {"T2.TXT", "tt"}}},
    {"FILENAME", {{"F.TXT", "f"}}},
    {"BETA", {{"B.TXT", "b"}}}};

class SelectVolumeTest : public CatalogedVolumesTest {
protected:
    // The form under test, one at a time. A test that frees it early sets this back to null or
    // opens another, so that TearDown does not free it twice.
    TSelectVolumeIDForm* Form = nullptr;

    // The form goes before the base fixture is torn down, while the catalog it was opened on still
    // stands.
    void TearDown() override {
        if (Form) Form->Free();
        CatalogedVolumesTest::TearDown();
    }
    // ForCommentEditor has to be set before Show, since the form settles its mode as it is shown.
    // Show returns at once, unlike ShowModal, so a test can call the click handlers directly and
    // read ModalResult afterwards.
    TSelectVolumeIDForm& Open(bool ForCommentEditor = false) {
        Form = TCustomForm::Create<TSelectVolumeIDForm>(Application);
        Form->ForCommentEditor = ForCommentEditor;
        Form->Show();
        Driver.RunPending();
        return *Form;
    }
    // Pages count from 0. Turning to page 1 is what makes the form fill its check list.
    void SecondPage() {
        Form->Notebook->SetPageIndex(1);
        Driver.RunPending();
    }
    // The tests count on label order here: A"B, ALPHA, apex, BETA and so on, which puts apex at
    // index 2.
    static V Labels() { return Rows("CAT1_SUM", {"CatalogVolumeLabel"}); }
    // The distinct labels found among the file entries, whether or not a volume record exists for
    // them. The loop drops neighbouring repeats and the sort with unique drops the rest: A, A, B,
    // A becomes A, B, A and then A, B.
    static V EntryVolumes() {
        V out;
        for (const std::string& v : Rows("CAT1_CAT", {"VolumeLabel"}))
            if (out.empty() || out.back() != v) out.push_back(v);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
    // Cataloguing may write lines of its own, so tests note the size beforehand and look at what
    // was added behind it.
    static V Log() { return Rows("CAT1_LOG", {"Operation"}); }
    V Ticks() {
        V out;
        for (int i = 0; i < Form->CheckList->Items().Count(); ++i)
            if (Form->CheckList->GetItemState(i) == cbChecked) out.push_back(Form->CheckList->Items()[i]);
        return out;
    }
    // Has to be called before the click that opens the prompt, because that click does not return
    // until the prompt is answered. The text is captured by value, as the answer runs after this
    // method has returned. Another form in the prompt's place makes the cast throw, which fails
    // the test.
    void AnswerPrompt(const std::string& Text) {
        Driver.AnswerWith([Text](TCustomForm& f) {
            auto& prompt = dynamic_cast<catalog::TGetStringForm&>(f);
            prompt.ResultString->SetText(Text);
            prompt.SetModalResult(mrOk);
        });
    }
};

TEST_F(SelectVolumeTest, ASpecificationRemovesItsVolumesWithTheirEntriesAndLogsEachOne) {
    CatalogVolumes(kUncatalogVolumes);
    const V labels = Labels();
    ASSERT_EQ(labels.size(), 7u);
    const std::string apex = labels[2];  // as the run stored it
    ASSERT_EQ(UpperCase(apex), "APEX");
    // Whole rows of the volumes that should stay are kept from before the run, so a changed field
    // in one of them shows up as well as a lost row.
    const V otherSum = Without(Without(Without(WholeRows("CAT1_SUM"), "ALPHA"), "PEX"), "A\"B");
    const V otherCat = Without(Without(Without(WholeRows("CAT1_CAT"), "ALPHA"), "PEX"), "A\"B");
    const size_t logBefore = Log().size();

    Open();
    EXPECT_EQ(Form->Caption(), "Select Volume(s) To UnCatalog");
    EXPECT_TRUE(Form->KeepLog());
    // Matches ALPHA, apex and A"B, so case and the quote are both put to the test by one pattern.
    Form->VSpec->SetText("A*");
    Grab(*Form, "SelectVolumeIDFormSpec");
    Form->ProceedClick();
    EXPECT_EQ(Form->ModalResult(), mrOk) << "the window closes";
    EXPECT_TRUE(Driver.Shown.empty()) << "a label pattern other than * is not confirmed";

    EXPECT_EQ(Labels(), (V{"BETA", "COMMENT", "FILENAME", "TAG"}));
    EXPECT_EQ(EntryVolumes(), (V{"BETA", "COMMENT", "FILENAME", "TAG"}));
    EXPECT_EQ(WholeRows("CAT1_SUM"), otherSum) << "the other volumes are untouched";
    EXPECT_EQ(WholeRows("CAT1_CAT"), otherCat);
    const V log = Log();
    ASSERT_EQ(log.size(), logBefore + 3);
    // The lines follow label order, and the quote character sorts before letters, so A"B comes
    // first. The label is written as stored, with its inner quote left as it is.
    EXPECT_EQ(V(log.begin() + logBefore, log.end()),
              (V{"UNCATALOGED: Volume ID = \"A\"B\"", "UNCATALOGED: Volume ID = \"ALPHA\"",
                 "UNCATALOGED: Volume ID = \"" + apex + "\""}));
    EXPECT_EQ(ProgressCaptions, V{"UnCataloging Selected Disk(s)"});
    EXPECT_EQ(Form->VolumesToRemove(), 3);
    EXPECT_EQ(Progress->ProgressBar->Progress(), 100);
    EXPECT_FALSE(Progress->Showing());
}

// Entries whose volume record is gone (an operation of an older version cut short) are removed by
// a specification that names their label, and only by one that does.
TEST_F(SelectVolumeTest, EntriesWithoutAVolumeRecordGoWithASpecificationNamingTheirLabel) {
    CatalogVolumes(kUncatalogVolumes);
    {
        // Deleting just the two volume records leaves their file entries behind as orphans. The
        // block ends the table's life before the form opens the same catalog.
        dbsql::TDbTable sum(nullptr);
        sum.SetDatabaseName("P:\\");
        sum.SetTableName("CAT1_SUM");
        sum.Open();
        for (const char* label : {"ALPHA", "BETA"}) {
            ASSERT_TRUE(sum.FindKey({Variant(std::string(label))}));
            sum.Delete();
        }
    }
    EXPECT_EQ(catalog::OrphanVolumeLabels("CAT1"), (V{"ALPHA", "BETA"}));
    Open();
    Form->VSpec->SetText("A*");
    Form->ProceedClick();
    EXPECT_EQ(EntryVolumes(), (V{"BETA", "COMMENT", "FILENAME", "TAG"}));
    // BETA's entries are orphans too, but A* does not name them, so they stay. apex and A"B still
    // had their records and went the ordinary way.
    EXPECT_EQ(catalog::OrphanVolumeLabels("CAT1"), V{"BETA"});
    EXPECT_TRUE(catalog::InterruptedOperations("CAT1").empty());
}

// A label pasted into a statement as text could be read as the column TAG, COMMENT or FILENAME,
// and a quote could end the text early. The rounds build on each other: each starts from the
// volumes the round before has left.
TEST_F(SelectVolumeTest, LabelsThatNameColumnsOrHoldQuotesRemoveOnlyTheirOwnVolume) {
    CatalogVolumes(kUncatalogVolumes);
    // Set before a form is opened, because the expectation on KeepLog is checked straight after
    // opening.
    SetOption("KeepActivityLog", "False");
    const size_t logBefore = Log().size();
    const struct {
        const char* Spec;
        V Left;
    } cases[] = {{"TAG", {"A\"B", "ALPHA", "apex", "BETA", "COMMENT", "FILENAME"}},
                 {"COMMENT", {"A\"B", "ALPHA", "apex", "BETA", "FILENAME"}},
                 {"FILENAME", {"A\"B", "ALPHA", "apex", "BETA"}},
                 {"A\"B", {"ALPHA", "apex", "BETA"}}};
    for (const auto& c : cases) {
        Open();
        EXPECT_FALSE(Form->KeepLog());
        Form->VSpec->SetText(c.Spec);
        Form->ProceedClick();
        Form->Free();
        Form = nullptr;
        V left = Labels(), volumes = EntryVolumes(), expected = c.Left;
        // The three lists are brought to upper case and sorted alike, so the comparison is about
        // which volumes are left and not about stored case or order.
        for (V* v : {&left, &volumes, &expected}) {
            for (std::string& s : *v) s = UpperCase(s);
            std::sort(v->begin(), v->end());
        }
        EXPECT_EQ(left, expected) << c.Spec;
        EXPECT_EQ(volumes, expected) << c.Spec;
    }
    EXPECT_EQ(Log().size(), logBefore) << "no log lines without KeepActivityLog";
}

TEST_F(SelectVolumeTest, ABlankSpecificationBecomesAStarAndAsksFirst) {
    CatalogVolumes({kUncatalogVolumes[0], kUncatalogVolumes[6]});
    // No has to come first: it leaves both volumes for the Yes round to remove. ALPHA's two files
    // and BETA's one make the three entries expected after No.
    for (const int answer : {mrNo, mrYes}) {
        Open();
        Form->VSpec->SetText("   ");
        Driver.Answer(answer);
        Form->ProceedClick();
        EXPECT_EQ(Form->VSpec->Text(), "*");
        ASSERT_FALSE(Driver.Shown.empty());
        EXPECT_EQ(Driver.Shown.back().Text, TSelectVolumeIDForm::UnCatalogAllText);
        EXPECT_EQ(Form->ModalResult(), mrOk) << "the window closes either way";
        EXPECT_EQ(Labels().size(), answer == mrNo ? 2u : 0u);
        EXPECT_EQ(Rows("CAT1_CAT", {"FileName"}).size(), answer == mrNo ? 3u : 0u);
        Form->Free();
        Form = nullptr;
    }
}

// The question before every disk goes has No as its default: Return and Escape keep the disks, and
// only Yes itself removes them.
TEST_F(SelectVolumeTest, TheQuestionBeforeRemovingEveryDiskDefaultsToNo) {
    CatalogVolumes({kUncatalogVolumes[0], kUncatalogVolumes[6]});
    const struct {
        const char* What;
        std::function<void(TFormDriver&, TMessageForm&)> Answer;
        size_t Left;
    } cases[] = {
        {"Return", [](TFormDriver& D, TMessageForm&) { D.Key(VK_RETURN); }, 2},
        {"Escape", [](TFormDriver& D, TMessageForm&) { D.Key(VK_ESCAPE); }, 2},
        {"a click on Yes", [](TFormDriver& D, TMessageForm& M) { D.Click(*M.Button(mbYes)); }, 0},
    };
    // The cases that keep the disks run before the click on Yes, which empties the catalog they
    // share.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Open();
        Form->VSpec->SetText("");
        // Each flag starts at the value that would fail, so a question that never appeared cannot
        // pass unnoticed.
        bool noIsDefault = false, noFocused = false, yesIsDefault = true;
        Driver.AnswerWith([&](TCustomForm& F) {
            auto& box = dynamic_cast<TMessageForm&>(F);
            noIsDefault = box.Button(mbNo)->Default();
            yesIsDefault = box.Button(mbYes)->Default();
            noFocused = box.Button(mbNo)->Focused();
            c.Answer(Driver, box);
        });
        Form->ProceedClick();
        ASSERT_FALSE(Driver.Shown.empty());
        EXPECT_EQ(Driver.Shown.back().Text, TSelectVolumeIDForm::UnCatalogAllText);
        EXPECT_TRUE(noIsDefault);
        EXPECT_FALSE(yesIsDefault);
        EXPECT_TRUE(noFocused);
        EXPECT_EQ(Labels().size(), c.Left);
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(SelectVolumeTest, TheSecondPageRemovesTheTickedVolumesOnly) {
    CatalogVolumes(kUncatalogVolumes);
    Open();
    EXPECT_FALSE(Form->ListLoaded());
    SecondPage();
    ASSERT_TRUE(Form->ListLoaded());
    EXPECT_EQ(Form->CheckList->Items().Count(), 7);
    EXPECT_EQ(Form->CheckList->ItemIndex(), 0);
    Grab(*Form, "SelectVolumeIDForm");

    // The tag buttons.
    Form->TagAllClick();
    EXPECT_EQ(Ticks().size(), 7u);
    Form->ClearTagsClick();
    EXPECT_TRUE(Ticks().empty());
    // The typed masks add up with the tag buttons. a* ticks three labels, AL* then unticks ALPHA,
    // and inverting the remaining apex and A"B leaves the other five ticked.
    AnswerPrompt("a*");
    Form->TagSeveralClick();
    EXPECT_EQ(Ticks().size(), 3u) << "ALPHA, apex and A\"B, in any case";
    AnswerPrompt("AL*");
    Form->UntagSeveralClick();
    Form->InvertTagsClick();
    V ticked = Ticks();
    std::sort(ticked.begin(), ticked.end());
    EXPECT_EQ(ticked, (V{"ALPHA", "BETA", "COMMENT", "FILENAME", "TAG"}));
    Driver.Answer(mrCancel);
    Form->TagSeveralClick();
    EXPECT_EQ(Ticks().size(), 5u) << "a cancelled prompt changes nothing";

    Form->ClearTagsClick();
    // Earlier prompts are cleared away, so an empty list afterwards proves that proceeding itself
    // asked nothing.
    Driver.Shown.clear();
    Form->ProceedClick();
    EXPECT_EQ(Labels().size(), 7u) << "nothing ticked removes nothing";
    EXPECT_TRUE(Driver.Shown.empty()) << "and asks nothing";

    Form->Free();
    Open();
    SecondPage();
    // Tagging adds to what is ticked: the second prompt keeps BETA from the first. BETA is removed
    // after A"B in label order, which makes its line the last in the log.
    AnswerPrompt("B*");
    Form->TagSeveralClick();
    AnswerPrompt("A\"B");
    Form->TagSeveralClick();
    Form->ProceedClick();
    V left = Labels();
    EXPECT_EQ(left.size(), 5u);
    EXPECT_EQ(std::count(left.begin(), left.end(), "BETA"), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), "A\"B"), 0);
    EXPECT_EQ(Log().back(), "UNCATALOGED: Volume ID = \"BETA\"");
}

// A ticked label goes through the same mask matching as typed text, so its wildcard characters
// have to be quoted. Unquoted, A* would also take AB, and [X] would match X but not itself.
TEST(SelectVolumeMask, ATickedLabelStandsForItselfNotForAMask) {
    const struct {
        const char* Label;
        const char* Other;
    } cases[] = {{"A*", "AB"}, {"A?", "AB"}, {"[X]", "X"}, {"PLAIN", "PLAINER"}};
    for (const auto& c : cases) {
        const std::string mask = LiteralMask(c.Label);
        EXPECT_TRUE(MatchesMask(c.Label, mask)) << c.Label;
        EXPECT_FALSE(MatchesMask(c.Other, mask)) << c.Label;
    }
}

TEST_F(SelectVolumeTest, TheCommentEditorModeOpensTheEditorOnTheChosenVolumesWithoutAsking) {
    CatalogVolumes(kUncatalogVolumes);
    const size_t entries = Rows("CAT1_CAT", {"FileName"}).size();
    const struct {
        const char* Spec;
        size_t Shown;
    } cases[] = {{"*", entries}, {"T*", 2}, {"", entries}};
    // "*" and the blank text both show every entry, and T* shows the two files of TAG.
    for (const auto& c : cases) {
        Open(true);
        EXPECT_EQ(Form->Caption(), "Select Volume(s) For File Comment Editor");
        Form->VSpec->SetText(c.Spec);
        size_t shown = 0;
        Driver.AnswerWith([&shown](TCustomForm& f) {
            auto& editor = dynamic_cast<TEditFileCommentForm&>(f);
            for (editor.CatalogTable->First(); !editor.CatalogTable->Eof(); editor.CatalogTable->Next())
                ++shown;
            editor.SetModalResult(mrCancel);
        });
        Form->ProceedClick();
        EXPECT_EQ(shown, c.Shown) << c.Spec;
        // The editor itself is among the shown forms, so the check is for message boxes and not
        // for an empty list.
        for (const auto& s : Driver.Shown) EXPECT_NE(s.Kind, "message") << s.Text;
        EXPECT_EQ(Form->ModalResult(), mrOk);
        Form->Free();
        Form = nullptr;
        Driver.Shown.clear();
    }
    EXPECT_EQ(Labels().size(), 7u) << "nothing is removed";
}

TEST_F(SelectVolumeTest, TheOneVolumePickerListsVolumesInOrderAndSelectsOnlyAVolume) {
    auto* picker = TCustomForm::Create<TSelectOneVolumeForm>(Application);
    picker->Show();
    picker->SelectClick();
    EXPECT_EQ(picker->ModalResult(), mrNone) << "no volume: nothing happens";
    picker->Free();

    // Catalogued as BETA, ALPHA, TAG, so the expected label order cannot come from the order of
    // cataloguing.
    CatalogVolumes({kUncatalogVolumes[6], kUncatalogVolumes[0], kUncatalogVolumes[4]});
    picker = TCustomForm::Create<TSelectOneVolumeForm>(Application);
    picker->Show();
    Driver.RunPending();
    EXPECT_EQ(picker->Caption(), "Volumes Cataloged");
    V shown;
    for (picker->SummaryTable->First(); !picker->SummaryTable->Eof(); picker->SummaryTable->Next())
        shown.push_back(picker->SummaryTable->FieldByName("CatalogVolumeLabel")->AsString());
    EXPECT_EQ(shown, (V{"ALPHA", "BETA", "TAG"}));
    EXPECT_EQ(picker->Grid->Column(0)->Width(), 154);
    Grab(*picker, "SelectOneVolumeForm");
    picker->SummaryTable->Last();
    picker->SelectClick();
    EXPECT_EQ(picker->ModalResult(), mrOk);
    EXPECT_EQ(picker->SummaryTable->FieldByName("CatalogVolumeLabel")->AsString(), "TAG");
    // Cleared so that the double click has to set the result itself. Its height of 52 lies two
    // rows of 21 and 10 more pixels down, which lands on BETA, the second volume.
    picker->SetModalResult(mrNone);
    Driver.DoubleClick(*picker->Grid, 40, 21 + 21 + 10);
    Driver.RunPending();
    EXPECT_EQ(picker->ModalResult(), mrOk) << "a double click inside the grid selects";
    EXPECT_EQ(picker->SummaryTable->FieldByName("CatalogVolumeLabel")->AsString(), "BETA");
    // The picker is a local and not the fixture's Form, so TearDown would not free it.
    picker->Free();
}

// A disk that fails a write of the catalog's entries: the box says which file could not be written
// and why in the program's words (never the engine's numbered message), and that the volume is
// left to be finished at the next opening.
TEST_F(SelectVolumeTest, AWriteTheDiskFailsIsToldInTheProgramsWords) {
    CatalogVolumes({kUncatalogVolumes[0], kUncatalogVolumes[6]});
    Open();
    Form->VSpec->SetText("ALPHA");
    {
        // The fault lasts for this block alone and strikes writes to files whose path holds
        // CAT1_CAT. An empty fault lets an operation through, so the volume table and the other
        // files are still written.
        platform::TScopedFileFault fault(
            [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (op == platform::TFileOperation::Write && path.find("CAT1_CAT") != std::string::npos)
                    return platform::TFileFault{uint32_t(platform::ERROR_IO_DEVICE), 0};
                return platform::TFileFault{};
            });
        Form->ProceedClick();
    }
    ASSERT_EQ(Driver.Shown.size(), 1u);
    const std::string& shown = Driver.Shown[0].Text;
    EXPECT_TRUE(shown.starts_with("Writing The Table CAT1_CAT.")) << shown;
    EXPECT_NE(shown.find(" In P:\\ Failed: the device reported an input/output error."), std::string::npos)
        << shown;
    EXPECT_TRUE(shown.ends_with("Volume \"ALPHA\" Is Incomplete: Korvane Offers To Finish Removing It When The "
                                "Catalog Is Next Opened."))
        << shown;
    EXPECT_EQ(shown.find("Engine Error"), std::string::npos) << shown;
}

}  // namespace
}  // namespace cataloging
