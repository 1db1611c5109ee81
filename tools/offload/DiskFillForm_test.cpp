// The offload window over a folder of drive D: and a catalog there: reading the list, its counters
// and orders, the tag commands, erasing, inverting the tags of catalogued files and the archive
// comment viewer.
#include "tools/offload/DiskFillForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "catalog/CatalogStore.h"
#include "catalog/GetStringForm.h"
#include "catalog/testsupport/CatalogTestFixture.h"
#include "controls/grid/CtlTable.h"
#include "framework/core/DateTime.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Memo.h"
#include "framework/stdctrls/RadioButton.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/UserEnv.h"
#include "tools/offload/DiskFillDialogs.h"
#include "tools/shared/testsupport/NoByDefault.h"

namespace tools {
namespace {

using namespace framework;
using platform::testsupport::RunShell;

// A test writes its files, calls Open and then works the window through Driver, reading results
// back from the grid and the labels. Open does not free an earlier window, so a test that opens
// twice has to free Form itself first.
class DiskFillFormTest : public catalog::testsupport::TCatalogFixture {
protected:
    platform::testsupport::ScopedUserEnv Env;
    TDiskFillForm* Form = nullptr;

    // The window is freed before the base fixture takes down its own part. A test that frees the
    // window by itself must set Form to nullptr or make a new one, or it would be freed a second
    // time here.
    void TearDown() override {
        if (Form) Form->Free();
        TCatalogFixture::TearDown();
    }
    // Root/FILES is what the window sees as D:\FILES. Name may hold a sub-folder with a forward
    // slash, and the result is the file's path on the host, usable with std::filesystem.
    std::string Write(const std::string& Name, const std::string& Text) {
        return Root.WriteFile("FILES/" + Name, Text);
    }
    // The caption has to be set before Show, because it names the folder that is read when the
    // window appears. Files must be on disk by then to be listed.
    void Open(const std::string& Folder = "D:\\FILES") {
        Form = TCustomForm::Create<TDiskFillForm>(Application);
        Form->Folder->SetCaption(Folder);
        Form->Show();
        Driver.RunPending();
    }
    // What the grid shows in a cell.
    std::string Cell(int32_t Row, int32_t Col) {
        // Asks the grid's own data handler, so the tests see what would be painted rather than the
        // records behind it. Row 0 holds the headings, column 0 the tag and column 1 the name; a
        // tag comes back as its number, "1" when set.
        grid::TCtlCellValue V;
        Form->FileGrid->OnGetCellData(Form->FileGrid, Row, Col, V, grid::cdpForPaint);
        return V.Kind == grid::TCtlCellValue::cvCheck ? std::to_string(V.Check) : V.Text;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> Out;
        for (int32_t R = 1; R <= Form->List.Count(); ++R) Out.push_back(Cell(R, 1));
        return Out;
    }
    // Files, bytes, tagged files, tagged bytes, in that order, as the texts shown, with their
    // thousands separators.
    std::vector<std::string> Counters() {
        return {Form->FilesInListLabel->Caption(), Form->BytesInListLabel->Caption(),
                Form->TaggedFilesLabel->Caption(), Form->TaggedBytesLabel->Caption()};
    }
    void Click(TControl& C) {
        Driver.Click(C);
        Driver.RunPending();
    }
    // The comparison is exact in case, so ONCE.TXT and once.txt are different rows. The row holds
    // good until the next sort or reading; -1 means the name is not listed.
    int32_t RowOf(const std::string& Name) {
        for (int32_t R = 1; R <= Form->List.Count(); ++R)
            if (Cell(R, 1) == Name) return R;
        return -1;
    }
    // Clicks five pixels inside the corner of the tag cell, as a user would, so the grid's own
    // click handling is tested too. A second click takes the tag off again.
    void ClickTag(int32_t Row) {
        const TRect R = Form->FileGrid->CellRect(Row, 0);
        Driver.Click(*Form->FileGrid, R.Left + 5, R.Top + 5);
        Driver.RunPending();
    }
};

TEST_F(DiskFillFormTest, ListsTheFilesOfTheFolderWithCountersAndPattern) {
    for (int I = 1; I <= 10; ++I) Write("F" + std::to_string(I) + ".TXT", std::string(100 * I, 'x'));
    Write("NOTES.DOC", "d");
    Write("sub/INNER.TXT", "inner");
    { std::ofstream(Root / "FILES/BIG.BIN"); }
    // Sets the length without writing the data. 5 << 30 is 5,368,709,120, more than 32 bits can
    // hold, so a size or a sum kept too narrow would show up in the checks below.
    std::filesystem::resize_file(Root / "FILES/BIG.BIN", int64_t{5} << 30);
    Open();
    EXPECT_EQ(Form->Folder->Caption(), "D:\\FILES");
    EXPECT_EQ(Form->List.Count(), 12);  // no sub-folder
    // Twelve files and the heading row.
    EXPECT_EQ(Form->FileGrid->RowLimit(), 13);
    // F1 to F10 take 100 + 200 + ... + 1000 = 5,500 bytes, NOTES.DOC 1 and BIG.BIN 5,368,709,120,
    // together 5,368,714,621.
    EXPECT_EQ(Counters(), (std::vector<std::string>{"12", "5,368,714,621", "0", "0"}));
    const int32_t Big = RowOf("BIG.BIN");
    ASSERT_GT(Big, 0);
    EXPECT_EQ(Cell(Big, 2), "5,368,709,120");
    EXPECT_EQ(Cell(0, 3), "Date Modified");
    EXPECT_EQ(Cell(RowOf("F1.TXT"), 5), "A");
    // Runs when the environment variable names a folder to put the picture in; none of the checks
    // depend on it.
    if (const char* Dir = std::getenv("KORVANE_GRABS")) Driver.Grab(*Form, std::string(Dir) + "/offload.png");

    // A tag survives leaving the pattern field unchanged (no reading), not a new pattern.
    ClickTag(RowOf("F3.TXT"));
    EXPECT_EQ(Counters()[2], "1");
    Form->PatternEdit->SetFocus();
    Driver.RunPending();
    Form->FileGrid->SetFocus();
    Driver.RunPending();
    EXPECT_EQ(Counters()[2], "1");
    Form->PatternEdit->SetFocus();
    Driver.RunPending();
    Form->PatternEdit->SetText("*.TXT");
    // Set before Apply, since the tagging happens while the files are read: all ten then count as
    // tagged, and the second pair of counters equals the first.
    Form->AutoTag->SetChecked(true);
    Click(*Form->ApplyBtn);
    EXPECT_EQ(Form->List.Count(), 10);
    EXPECT_EQ(Counters(), (std::vector<std::string>{"10", "5,500", "10", "5,500"}));
}

TEST_F(DiskFillFormTest, TheFolderTaggingAndSortChoiceComeBackAndTheLayoutFollowsTheWidth) {
    Write("A.TXT", "a");
    Write("OTHER/B.TXT", "b");
    Open();
    Form->FolderSelect->SetDirectory("D:\\FILES\\OTHER");
    Driver.RunPending();
    EXPECT_EQ(Form->Folder->Caption(), "D:\\FILES\\OTHER");
    Form->AutoTag->SetChecked(true);
    Click(*Form->SortSize);
    Form->Close();
    Driver.RunPending();
    Form->Free();
    // Made directly and not through Open, which would set the folder's caption and so hide whether
    // the kept one came back.
    Form = TCustomForm::Create<TDiskFillForm>(Application);
    Form->Show();
    Driver.RunPending();
    EXPECT_EQ(Form->Folder->Caption(), "D:\\FILES\\OTHER");
    EXPECT_TRUE(Form->AutoTag->Checked());
    EXPECT_TRUE(Form->SortSize->Checked());
    // Also shows the order at opening: the automatic tagging has to be restored before the folder
    // is read, or B.TXT would be listed untagged.
    EXPECT_EQ(Form->List.TaggedFiles, 1);  // B.TXT, tagged as it was read

    Form->SetWidth(900);
    Driver.RunPending();
    // One seventh of what the group's width leaves beyond 438 pixels, rounded down. In a group 858
    // wide W is 60, which puts SortFName at 185 and SortReverse at 730.
    const int W = (Form->SortGroup->Width() - 438) / 7;
    EXPECT_EQ(Form->SortFName->Left(), 2 * W + 65);
    EXPECT_EQ(Form->SortReverse->Left(), 6 * W + 370);
    EXPECT_EQ(Form->TaggedBytesPanel->Width(), Form->CounterPanel->Width() / 4 - 4);
}

TEST_F(DiskFillFormTest, WithNoFolderKeptTheFolderListOpensOnTheDriveShown) {
    Open("");
    const char drive = Form->DriveSelect->Drive();
    // The drive goes into the expected path below, so without one there is nothing left to
    // compare.
    ASSERT_NE(drive, 0);
    EXPECT_EQ(Form->FolderSelect->Directory(), std::string(1, drive) + ":\\");
    EXPECT_GT(Form->FolderSelect->Items().Count(), 0);
    EXPECT_EQ(Form->FolderSelect->ItemIndex(), 0);
}

TEST_F(DiskFillFormTest, MoreThanTenThousandFilesAreReportedOnce) {
    Root.MakeFolder("FILES");
    // The loop runs from 0 to 10001 inclusive and makes 10,002 empty files, two past the limit;
    // the message must still come once, not once for each file left out.
    for (int I = 0; I <= 10001; ++I) std::ofstream(Root / ("FILES/N" + std::to_string(I)));
    Open();
    EXPECT_EQ(Texts(),
              std::vector<std::string>{"There Are More Than 10,000 Files In This Folder - Excess Skipped"});
    EXPECT_EQ(Form->List.Count(), 10000);
    EXPECT_EQ(Counters()[0], "10,000");
}

TEST_F(DiskFillFormTest, SortOrdersAndTags) {
    Write("a.txt", "aaa");
    Write("B.TXT", "b");
    Write("c.doc", "cc");
    Write("D.DOC", "dddd");
    Open();
    using V = std::vector<std::string>;
    // The file system decides this order, so it is recorded instead of being written into the
    // test, and compared when SortNone is chosen again.
    const V Search = Names();  // the order of the folder search
    Click(*Form->SortFName);
    // Capitals sort before small letters: B and D come before a and c.
    EXPECT_EQ(Names(), (V{"B.TXT", "D.DOC", "a.txt", "c.doc"}));
    Click(*Form->SortReverse);
    EXPECT_EQ(Names(), (V{"c.doc", "a.txt", "D.DOC", "B.TXT"}));
    Click(*Form->SortSize);
    // Reverse is still on from the click before, so the sizes run 4, 3, 2, 1.
    EXPECT_EQ(Names(), (V{"D.DOC", "a.txt", "c.doc", "B.TXT"}));
    Click(*Form->SortReverse);
    Click(*Form->SortFExt);
    // Extensions are compared by case as well, giving DOC, TXT, doc, txt.
    EXPECT_EQ(Names(), (V{"D.DOC", "B.TXT", "c.doc", "a.txt"}));
    Click(*Form->SortNone);
    EXPECT_EQ(Names(), Search);
    // Ascending sizes put c.doc in row 2, which the tag clicks below rely on.
    Click(*Form->SortSize);

    // A tag cell clicked twice leaves the counters; the grid shows the record of its row.
    ClickTag(2);
    EXPECT_EQ(Cell(2, 0), "1");
    // DisplaySlot of record n holds the number of the record shown in row n. A row therefore has
    // to be translated before its record is used, here to find that the click tagged c.doc and not
    // simply record 2.
    EXPECT_TRUE(Form->List.Rec(Form->List.Rec(2).DisplaySlot).Tagged);
    EXPECT_EQ(Counters(), (V{"4", "10", "1", "2"}));  // row 2 is c.doc (2 bytes)
    ClickTag(2);
    EXPECT_EQ(Counters(), (V{"4", "10", "0", "0"}));

    // The answer is prepared before the click, because the dialog is modal and the click does not
    // return until it has closed.
    Driver.AnswerWith(
        [](TCustomForm& F) {
            auto& Prompt = dynamic_cast<catalog::TGetStringForm&>(F);
            EXPECT_EQ(Prompt.Caption(), "Tag Several");
            EXPECT_EQ(Prompt.Prompt->Caption(), "Tag Files Conforming To This Filespec");
            // The spaces around the pattern must be dropped and case ignored: *.DOC then tags
            // c.doc and D.DOC, 2 + 4 = 6 bytes.
            Prompt.ResultString->SetText(" *.DOC ");
            Prompt.SetModalResult(mrOk);
        },
        mrOk);
    Click(*Form->TagSeveralBtn);
    EXPECT_EQ(Counters(), (V{"4", "10", "2", "6"}));
    Driver.AnswerWith(
        [](TCustomForm& F) {
            auto& Prompt = dynamic_cast<catalog::TGetStringForm&>(F);
            EXPECT_EQ(Prompt.Caption(), "UnTag Several");
            // A set in brackets matches one character, so this unties c.doc alone and leaves D.DOC
            // with its 4 bytes.
            Prompt.ResultString->SetText("[c]*");
        },
        mrOk);
    Click(*Form->UntagSeveralBtn);
    EXPECT_EQ(Counters(), (V{"4", "10", "1", "4"}));
    Driver.Answer(mrCancel);
    Click(*Form->TagSeveralBtn);
    EXPECT_EQ(Counters()[2], "1");
    Click(*Form->InvertTagsBtn);
    // D.DOC loses its tag and the other three gain one: 10 - 4 = 6 bytes.
    EXPECT_EQ(Counters(), (V{"4", "10", "3", "6"}));
    Click(*Form->TagAllBtn);
    EXPECT_EQ(Counters(), (V{"4", "10", "4", "10"}));
    Click(*Form->ClearTagsBtn);
    EXPECT_EQ(Counters(), (V{"4", "10", "0", "0"}));
}

TEST_F(DiskFillFormTest, EraseDeletesTaggedFilesAndAsksOnFailures) {
    Write("KEEP.TXT", "k");
    const std::string Locked = Write("LOCKED.TXT", "r");
    Write("X1.TMP", "1");
    Write("X2.TMP", "2");
    Write("X3.TMP", "3");
    std::filesystem::permissions(Locked,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    Open();
    Click(*Form->EraseBtn);
    EXPECT_EQ(Texts(), std::vector<std::string>{"No Files Have Been Tagged"});

    // A read-only file is deleted; No to the question deletes nothing.
    ClickTag(RowOf("LOCKED.TXT"));
    Driver.Answer(mrNo);
    Click(*Form->EraseBtn);
    EXPECT_TRUE(std::filesystem::exists(Locked));
    Driver.Answer(mrYes);
    // No tag is set again before this click: answering No must have left LOCKED.TXT tagged.
    Click(*Form->EraseBtn);
    EXPECT_FALSE(std::filesystem::exists(Locked));
    EXPECT_EQ(Form->List.Count(), 4);
    EXPECT_EQ(Driver.Shown.back().Text, "Are You Sure You Want To Delete The 1 Files?\r\n\r\nLOCKED.TXT");

    // Deletions that fail: Yes goes on, Yes to All stops asking, No stops.
    platform::TScopedFileFault Fault(
        [](platform::TFileOperation Op, const std::string& Path, int64_t, uint32_t) {
            // X1.TMP and X2.TMP themselves (not the private name a delete moves a file to).
            return Op == platform::TFileOperation::Delete && Path.find("/X") != std::string::npos &&
                           Path.find(".TMP") != std::string::npos
                       ? platform::TFileFault{platform::ERROR_ACCESS_DENIED}
                       : platform::TFileFault{};
        });
    Form->PatternEdit->SetText("*.TMP");
    Click(*Form->ApplyBtn);
    Click(*Form->TagAllBtn);
    // Emptied so that the indexes below count from this erase: 0 is the question, 1 and 2 are the
    // failures.
    Driver.Shown.clear();
    Driver.Answer(mrYes);
    Driver.Answer(mrYes);
    // Given at the failure of X2.TMP. X3.TMP fails too but must not ask, which is why three boxes
    // are expected and not four.
    Driver.Answer(mrYesToAll);
    Click(*Form->EraseBtn);
    ASSERT_EQ(Driver.Shown.size(), 3u);
    EXPECT_EQ(Driver.Shown[1].Text, "Error Deleting File X1.TMP Continue?\r\n\r\n(access was denied)");
    EXPECT_EQ(Driver.Shown[1].Buttons, (TMsgDlgButtons{mbYes, mbNo, mbYesToAll}).Bits());
    EXPECT_EQ(Driver.Shown[2].Text, "Error Deleting File X2.TMP Continue?\r\n\r\n(access was denied)");
    // Read again: the files that could not be erased stay tagged, and the window says what was
    // done (KEEP.TXT, still listed and tagged with the others, went).
    EXPECT_EQ(Form->List.TaggedFiles, 3);
    EXPECT_EQ(Form->RunMessage->Caption(), "Erase Finished: 1 File (1 Byte) Erased.  3 Files Stay Tagged.");
    Click(*Form->TagAllBtn);
    Driver.Shown.clear();
    Driver.Answer(mrYes);
    // No at the first failure ends the erase, so two boxes appear. It also shows that the Yes to
    // All of the erase before is not carried over.
    Driver.Answer(mrNo);
    Click(*Form->EraseBtn);
    EXPECT_EQ(Driver.Shown.size(), 2u);
}

// The tagged files go for good on Yes: Return and Escape at the question keep them all.
TEST_F(DiskFillFormTest, TheEraseQuestionDefaultsToNo) {
    for (const auto& C : testsupport::NoByDefaultAnswers()) {
        SCOPED_TRACE(C.What);
        const bool Erased = C.Yes;
        // Written anew in each round, since a round answered with Yes has erased both files.
        Write("ONE.TXT", "1");
        Write("TWO.TXT", "2");
        Open();
        Click(*Form->TagAllBtn);
        testsupport::TBoxDefaults Seen;
        // Prepared before the click; Seen is filled in while the question is on the screen and
        // read after it has closed.
        testsupport::AnswerRecordingDefaults(Driver, C, Seen);
        Click(*Form->EraseBtn);
        EXPECT_TRUE(Seen.NoDefault && Seen.NoFocused);
        EXPECT_FALSE(Seen.YesDefault);
        EXPECT_EQ(std::filesystem::exists(Root / "FILES/ONE.TXT"), !Erased);
        EXPECT_EQ(std::filesystem::exists(Root / "FILES/TWO.TXT"), !Erased);
        Form->Free();
        Form = nullptr;
    }
}

class DiskFillCatalogTest : public DiskFillFormTest {
protected:
    // Each entry is name, size, day of February 2001 and archive name, empty for a file outside an
    // archive. The catalog becomes the current one, also for a window already open. An empty list
    // gives a catalog that opens but has no records.
    void MakeCatalog(const std::vector<std::vector<std::string>>& Entries) {
        catalog::CurrentCatalogName = "Games";
        catalog::TCatalogStore Store;
        Store.CreateCatalogConfig(false, {30, 60, 20});
        Store.OpenCatalog(true);
        auto T = Table("Games_CAT");
        T->Open();
        int N = 0;
        for (const auto& E : Entries) {
            T->Append();
            T->FieldByName("FileName")->SetAsString(E[0]);
            // A label of its own for each record keeps two entries with the same name and folder
            // apart, as TWICE.TXT needs.
            T->FieldByName("VolumeLabel")->SetAsString("DISK" + std::to_string(++N));
            T->FieldByName("FolderName")->SetAsString("\\");
            T->FieldByName("ArchiveID")->SetAsString(E[3]);
            T->FieldByName("FileSize")->SetAsString(E[1]);
            // The date has no time of day, while Dated gives the files 10:00, so a match shows
            // that days are compared and not moments.
            T->FieldByName("DateModified")->SetAsDateTime(EncodeDate(2001, 2, std::stoi(E[2])));
            T->Post();
        }
        T->Close();
    }
    void Dated(const std::string& Name, const std::string& Text, int Day) {
        Write(Name, Text);
        RunShell("touch -d '2001-02-" + std::to_string(Day) + " 10:00' '" + (Root / ("FILES/" + Name)) + "'");
    }
    // Answers the options dialog.
    void Options(bool UseDate, bool UseSize, bool CheckArcs, TModalResult Result = mrOk) {
        // Has to be called before the click that opens the dialog, and once for each such click.
        Driver.AnswerWith(
            [=](TCustomForm& F) {
                auto& O = dynamic_cast<TDiskFillInvertDuplicateForm&>(F);
                EXPECT_EQ(O.Caption(), "Invert Tags Of Duplicate Files Found In Catalog");
                O.UseDate->SetChecked(UseDate);
                O.UseSize->SetChecked(UseSize);
                O.CheckArcs->SetChecked(CheckArcs);
                O.SetModalResult(Result);
            },
            Result);
    }
    // Reads the records, not the rows, so the display order does not matter. Sorting puts capitals
    // first, hence TWICE.TXT before once.txt.
    std::vector<std::string> Tagged() {
        std::vector<std::string> Out;
        for (int32_t N = 1; N <= Form->List.Count(); ++N)
            if (Form->List.Rec(N).Tagged) Out.push_back(Form->List.Rec(N).Name);
        std::sort(Out.begin(), Out.end());
        return Out;
    }
};

TEST_F(DiskFillCatalogTest, DuplicatesFoundInTheCatalogHaveTheirTagsInverted) {
    Dated("ONCE.TXT", "1234", 3);
    Dated("TWICE.TXT", "22", 3);
    // Differs from ONCE.TXT in case alone and has no entry in the catalog; it must keep its tag
    // whenever ONCE.TXT loses its own.
    Dated("once.txt", "1234", 3);  // another name
    Dated("INARC.TXT", "1", 3);
    Dated("SIZED.TXT", "123", 3);
    Dated("DAY.TXT", "1", 5);
    MakeCatalog({{"ONCE.TXT", "4", "3", ""},
                 {"TWICE.TXT", "2", "3", ""},
                 {"TWICE.TXT", "2", "3", ""},
                 {"INARC.TXT", "1", "3", "STUFF.ZIP"},
                 {"SIZED.TXT", "999", "3", ""},
                 {"DAY.TXT", "1", "4", ""}});
    Open();
    using V = std::vector<std::string>;
    auto All = [&] {
        Click(*Form->TagAllBtn);
        return Tagged();
    };
    const V Everything = All();
    ASSERT_EQ(Everything.size(), 6u);
    // By name alone (archive members too): odd counts are inverted.
    Options(false, false, true);
    Click(*Form->InvertDupBtn);
    // Every matching entry inverts the tag once. ONCE, INARC, SIZED and DAY have one entry each
    // and lose it, TWICE has two and ends as it began, once.txt has none.
    EXPECT_EQ(Tagged(), (V{"TWICE.TXT", "once.txt"}));
    EXPECT_EQ(Windows.back(),
              "progress Scanning For Files In Both The List And The Current Catalog (cancel)");
    EXPECT_EQ(Counters()[2], "2");
    // Sizes and days compared, archive members left out.
    All();
    Options(true, true, false);
    Click(*Form->InvertDupBtn);
    // ONCE.TXT alone is inverted an odd number of times: INARC.TXT is in an archive, SIZED.TXT has
    // 123 bytes against 999, DAY.TXT is of the 5th against the 4th, and TWICE.TXT matches twice.
    EXPECT_EQ(Tagged(), (V{"DAY.TXT", "INARC.TXT", "SIZED.TXT", "TWICE.TXT", "once.txt"}));
    // Cancel in the options changes nothing; Cancel in the progress window stops the walk.
    All();
    Options(false, false, true, mrCancel);
    Click(*Form->InvertDupBtn);
    EXPECT_EQ(Tagged(), Everything);
    // Cancel is already pressed when the progress window appears, so the walk must stop before it
    // inverts the first tag.
    Progress->OnShow = [this](TObject*) { Progress->CancelPressed = true; };
    Options(false, false, true);
    Click(*Form->InvertDupBtn);
    EXPECT_EQ(Tagged(), Everything);
}

TEST_F(DiskFillCatalogTest, CatalogsThatCannotBeReadAreReported) {
    Write("A.TXT", "a");
    catalog::CurrentCatalogName = "Missing";
    Open();
    Click(*Form->InvertDupBtn);
    // Makes Games the current catalog behind the open window, whose caption goes on saying Missing
    // until the catalog panel is used.
    MakeCatalog({});
    Click(*Form->InvertDupBtn);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Unable To Open The Current Catalog\r\n\r\n"
                                                 "The Table Missing_CAT.DAT Is Not In D:\\.",
                                                 "There Are No Records In The Catalog"}));
    // The catalog panel opens the catalog manager and shows the current catalog afterwards.
    EXPECT_EQ(Form->ActiveCatalogName->Caption(), "Missing");
    std::string Opened;
    // The manager is closed with Cancel, and the caption must be brought up to date even so.
    Driver.AnswerWith([&](TCustomForm& F) { Opened = F.ClassName(); }, mrCancel);
    Click(*Form->Panel6);
    EXPECT_EQ(Opened, "TSelectCatalogForm");
    EXPECT_EQ(Form->ActiveCatalogName->Caption(), "Games");
}

TEST_F(DiskFillFormTest, ArchiveCommentsAreShown) {
    Root.MakeFolder("FILES");
    Open();
    Click(*Form->ViewCmtBtn);
    EXPECT_EQ(Texts(), std::vector<std::string>{"There Are No Files In The List"});
    Form->Free();
    Form = nullptr;

    // Blank lines and a line of spaces surround the text: those at both ends must go, while the
    // empty line in the middle stays.
    Root.WriteFile("src/file_id.diz", "\r\n  \r\nCool game\r\n\r\nVersion 2\r\n");
    Root.WriteFile("src/GAME.EXE", "MZ");
    Root.WriteFile("src/README.TXT", "r");
    // A first FILE_ID.DIZ far too large to be a description, a small second one.
    Root.WriteFile("two/FILE_ID.DIZ", std::string(1 << 20, '\0'));
    Root.WriteFile("two/file_id.diz", "The small one\r\n");
    auto Shell = [&](const std::string& C) {
        ASSERT_EQ(RunShell("cd '" + Root.Path() + "' && " + C + " >/dev/null 2>&1"), 0) << C;
    };
    // Run from inside src so that the members are stored without a folder name. BOTH.ZIP has the
    // description in small letters, which must be found too.
    Shell(
        "mkdir -p FILES && cd src && zip -q ../FILES/BOTH.ZIP file_id.diz GAME.EXE && zip -q "
        "../FILES/NONE.ZIP README.TXT");
    // zip -z takes the archive's comment from standard input; the spaces around it are not to be
    // shown.
    Shell("echo '  Archive note  ' | zip -q -z FILES/BOTH.ZIP");
    // The order of the names is the order in the archive: the one of 1,048,576 bytes comes first
    // and has to be passed over.
    Shell("cd two && zip -q ../FILES/TWO.ZIP FILE_ID.DIZ file_id.diz");
    Write("PLAIN.TXT", "text");
    Open();
    // Drops the message of the empty list, so that the texts checked at the end are those of this
    // window.
    Driver.Shown.clear();
    std::vector<std::string> Seen;
    const auto ShownComment = [&](TCustomForm& F) {
        auto& C = dynamic_cast<TDiskFillShowCmtForm&>(F);
        // The texts are copied out here because the dialog is gone by the time the click returns.
        Seen = {C.Caption(), C.FileNamePanel->Caption(), C.ArchiveComment->Text(), C.DizComment->Text()};
    };
    auto Show = [&](const std::string& Name) {
        // The comment command works on the grid's active row, so the archive is selected there
        // first; no tag is needed.
        Form->FileGrid->SetActiveRow(RowOf(Name));
        Driver.RunPending();
        Click(*Form->ViewCmtBtn);
    };
    Driver.AnswerWith(ShownComment, mrOk);
    Show("BOTH.ZIP");
    EXPECT_EQ(Seen, (std::vector<std::string>{"File Comment", "BOTH.ZIP", "Archive note",
                                              "Cool game\r\n\r\nVersion 2"}));
    // The description comes from the first member that fits, read in memory: nothing is written
    // (the program's folder is the drive's root here).
    std::set<std::string> Before;
    // The whole drive is walked, not just FILES, so a description unpacked anywhere on it and left
    // behind would show as an additional path.
    for (const auto& E : std::filesystem::recursive_directory_iterator(Root.Path()))
        Before.insert(E.path().string());
    Driver.AnswerWith(ShownComment, mrOk);
    Show("TWO.ZIP");
    EXPECT_EQ(Seen, (std::vector<std::string>{"File Comment", "TWO.ZIP", "", "The small one"}));
    std::set<std::string> After;
    for (const auto& E : std::filesystem::recursive_directory_iterator(Root.Path()))
        After.insert(E.path().string());
    EXPECT_EQ(After, Before);
    // An archive with neither kind of comment and a file that is no archive get the same message,
    // and no comment window is prepared for them.
    Show("NONE.ZIP");
    Show("PLAIN.TXT");
    const std::string None = "No Main Archive Or \"FILE_ID.DIZ\" Comment Found For This File";
    EXPECT_EQ(Texts(), (std::vector<std::string>{None, None}));
}

}  // namespace
}  // namespace tools
