// The import of file entries from a listing: the volume record and entries it makes, re-imports
// (updates, comments and categories), duplicates, excluded entries, Abort, read errors and the
// checks made before anything is read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "catalog/GetStringForm.h"
#include "cataloging/run/RunDialogs.h"
#include "cataloging/selective/SelectiveCatalogForm.h"
#include "controls/grid/CtlDbPictureField.h"
#include "controls/grid/CtlNotebook.h"
#include "dbsql/components/DbTable.h"
#include "framework/data/Fields.h"
#include "framework/graphics/Gdi.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Edit.h"
#include "framework/ui/ExtCtrls.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "tools/import/ImportFilesForm.h"
#include "tools/import/testsupport/ImportFixture.h"

namespace tools::importtest {
namespace {

// A line of the test listings: file name 1-12, folder 14-23, size 25-35, date 37-46, time 48-58,
// attributes 60-63, category 65-70, comment 72-103.
std::string FileListingLine(const std::vector<std::string>& Items) {
    // The widths and the single spaces between them give the columns above: 12 characters fill 1
    // to 12, the space is 13, and the folder starts at 14. The min keeps the unsigned subtraction
    // from wrapping; an item longer than its width is not cut and pushes the rest to the right.
    static const size_t widths[] = {12, 10, 11, 10, 11, 4, 6, 32};
    std::string line;
    for (size_t i = 0; i < Items.size(); ++i) {
        if (i) line += ' ';
        line += Items[i] + std::string(widths[i] - std::min(widths[i], Items[i].size()), ' ');
    }
    return line;
}

// Columns count from 1 and include both ends, so 25 to 35 is the size's 11 characters. No archive
// columns are set, and the volume record is accordingly expected with no files in archives.
const std::map<std::string, int> kFileListingColumns = {
    {"FNStartCol", 1},        {"FNEndCol", 12},       {"FldStartCol", 14},   {"FldEndCol", 23},
    {"FSizeStartCol", 25},    {"FSizeEndCol", 35},    {"FDateStartCol", 37}, {"FDateEndCol", 46},
    {"FTimeStartCol", 48},    {"FTimeEndCol", 58},    {"FAttrStartCol", 60}, {"FAttrEndCol", 63},
    {"FCatCodeStartCol", 65}, {"FCatCodeEndCol", 70}, {"CmtStartCol", 72},   {"CmtEndCol", 103}};

// Imports run to their end inside one call here: the answers to the dialogs are queued beforehand,
// and the sleep handler presses Close when the finished run waits.
class ImportFilesTest : public ImportWindowTest<TImportFilesForm> {
protected:
    // What the progress window showed when the run waited for Close.
    std::map<std::string, std::string> Shown;

    void SetUp() override {
        ImportWindowTest::SetUp();
        // FinishRun sleeps between its looks for a Close click, so this handler runs while the
        // final figures are on screen. Clicking Close ends that wait, which would otherwise go on
        // for good. Shown stays empty if a run ends before the wait, and several tests rely on
        // that.
        SetSleepHandler([this](uint32_t) {
            // Sleep may be called when no run is open, and then there is no progress window to
            // read.
            if (!Window || !Window->Progress) return;
            TTFImportProgressForm& p = *Window->Progress;
            Shown = {{"Added", p.AddedPanel->Caption()},
                     {"Updated", p.UpdatedPanel->Caption()},
                     {"Removed", p.RemovedPanel->Caption()},
                     {"OnDisk", p.FilesOnDiskScannedPanel->Caption()},
                     {"ToBeCataloged", p.ToBeCatalogedScannedPanel->Caption()},
                     {"Folders", p.FoldersScannedPanel->Caption()},
                     {"Operation", p.MainOperationPanel->Caption()}};
            p.CloseBtn->Click();
        });
    }
    // Runs the import, answering the label prompt with Label.
    void Import(const std::string& Label) {
        // Queued before the button is pressed, because BitBtn3Click returns only when the run is
        // over.
        Driver.AnswerWith([Label](TCustomForm& F) {
            auto& prompt = dynamic_cast<catalog::TGetStringForm&>(F);
            prompt.ResultString->SetText(Label);
            prompt.SetModalResult(mrOk);
        });
        Window->BitBtn3Click();
        Driver.RunPending();
    }
    // The table's rows come as fields joined by "|". The bar after the volume name is part of the
    // test, so "VOL" does not pick up rows of a volume such as "VOL2". The result is sorted, so
    // the expected lists do not depend on the table's order.
    static V Entries(const std::string& Volume, const std::vector<std::string>& Fields) {
        std::vector<std::string> all = {"VolumeLabel"};
        all.insert(all.end(), Fields.begin(), Fields.end());
        V out;
        for (const std::string& r : Rows("Games_CAT", all))
            if (r.starts_with(Volume + "|")) out.push_back(r.substr(Volume.size() + 1));
        return Sorted(out);
    }
    // Only the first line of each box is kept, which drops changing details: the duplicate message
    // is reduced to DuplicateText, without its file name, folder and archive ID. A text without a
    // line break is kept whole.
    V Messages() const {
        V out;
        for (const auto& s : Driver.Shown)
            if (s.Kind == "message") out.push_back(s.Text.substr(0, s.Text.find('\r')));
        return out;
    }
};

// Six entries; NOTES.TXT has a size, date and time that do not convert.
std::string SixEntryListing(const std::string& Category, const std::string& Comment) {
    // The good dates and times are written with the program's own formatting, so they read back
    // under whatever format is set.
    const std::string d = DateToStr(EncodeDate(2024, 3, 5)), t = TimeToStr(EncodeTime(10, 20, 30, 0));
    std::string text;
    // An empty Comment gives README.TXT and MANUAL.DOC comments of their own and leaves the others
    // blank; otherwise all six rows carry Comment. X.TXT has no date or time at all, unlike
    // NOTES.TXT, whose texts fail to convert. BIG.ISO is larger than 32 bits can hold.
    const std::vector<std::vector<std::string>> rows = {
        {"README.TXT", "\\", "1,234", d, t, "RA", Category, Comment.empty() ? "Read me first" : Comment},
        {"MAKEFILE", "\\", "3", d, t, "A", Category, Comment},
        {"MANUAL.DOC", "\\DOCS", "1.000", d, t, "rha", Category, Comment.empty() ? "The manual" : Comment},
        {"NOTES.TXT", "\\DOCS\\OLD", "BAD", "NOTADATE", "NOTATIME", "", Category, Comment},
        {"X.TXT", "\\DOCSOLD", "5", "", "", "H", Category, Comment},
        {"BIG.ISO", "\\", "5000000000", d, t, "S", Category, Comment}};
    for (const auto& row : rows) text += FileListingLine(row) + "\r\n";
    return text;
}

// Escape closes the window as its Close button does, wherever the focus is.
TEST_F(ImportFilesTest, EscapeClosesTheWindow) {
    Window = TCustomForm::Create<TImportFilesForm>(Application);
    Driver.AnswerWith(
        [this](TCustomForm& F) {
            // The click puts the focus in an edit field, so the key has to work from there and not
            // just from a button. The queued answer is mrNone, so the mrCancel that is checked
            // comes from the key.
            Driver.Click(*Window->ProfileName);
            Driver.Key(VK_ESCAPE);
            Driver.RunPending();
            EXPECT_EQ(F.ModalResult(), mrCancel) << "closed by Escape";
        },
        mrNone);
    EXPECT_EQ(Window->ShowModal(), mrCancel);
    EXPECT_FALSE(Window->Visible());
}

TEST_F(ImportFilesTest, TheColumnFieldsShowNoStrayLines) {
    // Each starting and ending column box, unfocused, shows its number on a plain window-coloured
    // face: no dotted focus line is left in any of them.
    OpenWindow();
    // The column boxes are on the second page and have to be showing before their pixels can be
    // read.
    Window->Notebook->SetPageIndex(1);
    Driver.RunPending();
    // Moves the focus off the column boxes, since a focused one may rightly draw its focus line.
    Window->CloseBtn->SetFocus();
    Driver.RunPending();
    for (grid::TCtlDbPictureField* Field : Window->ColumnFields) {
        SCOPED_TRACE(Field->Name());
        // Over the whole box, every pixel not of the field's colour belongs to the number: together
        // they fit in the space of the widest number the field takes, one line high. A line along
        // or across the box reaches beyond that.
        const TRect R = Field->ClientRect();
        const uint32_t Face = ColorToRGB(Field->Color());
        // Starts inside out, with left at the right edge and top at the bottom, so the first pixel
        // found sets all four sides. If none is found, Left stays beyond Right and the assertion
        // below fails, so an empty box does not pass.
        TRect Ink = Rect(R.Right, R.Bottom, R.Left, R.Top);
        for (int Y = R.Top; Y < R.Bottom; ++Y)
            for (int X = R.Left; X < R.Right; ++X)
                if (Driver.PixelAt(*Field, X, Y) != Face) {
                    // Right and Bottom lie one past the last pixel, so Width and Height count
                    // pixels: a single one at X = 5 gives 5 to 6, a width of 1.
                    Ink.Left = std::min(Ink.Left, X);
                    Ink.Top = std::min(Ink.Top, Y);
                    Ink.Right = std::max(Ink.Right, X + 1);
                    Ink.Bottom = std::max(Ink.Bottom, Y + 1);
                }
        ASSERT_LT(Ink.Left, Ink.Right) << "the number shows";
        // The canvas has to measure with the field's own font, or the limits would be those of
        // other text.
        Field->Canvas().Font.Assign(Field->Font());
        EXPECT_LE(Ink.Width(), Field->Canvas().TextWidth("99999"));
        EXPECT_LE(Ink.Height(), Field->Canvas().TextHeight("9"));
    }
    // Saves a picture of the window only when the environment variable names a folder; the result
    // of the test does not depend on it.
    if (const char* Dir = std::getenv("KORVANE_GRABS"))
        Driver.Grab(*Window, std::string(Dir) + "/import-files.png");
}

TEST_F(ImportFilesTest, ListingBecomesAnImportedVolume) {
    OpenWindow();
    SetProfile({{"ImportFrom", WriteListing("list.txt", SixEntryListing("DOC", ""))}}, kFileListingColumns);
    // Typed in small letters; the volume is expected under the label in capitals.
    Import("import01");

    // The size is the sum of the six files: 1234 + 3 + 1000 + 0 + 5 + 5000000000 = 5000002242,
    // with BAD taken as 0. Nothing is free, so the used space is the same figure.
    EXPECT_EQ(Rows("Games_SUM",
                   {"CatalogVolumeLabel", "ActualVolumeLabel", "SerialNumber", "CatalogedFrom", "DiskSize",
                    "DiskUsed", "DiskFree", "DiskClusterSize", "FilesOnDisk", "FilesInArchives"}),
              (V{"IMPORT01|IMPORT01|0|*|5000002242|5000002242|0|0|6|0"}));
    // The date and time expected as "now" in the run. NOTES.TXT gets them in place of its
    // unreadable texts, while X.TXT, whose columns are blank, keeps both fields empty.
    const std::string today = DateToStr(EncodeDate(2003, 9, 15)), now = TimeToStr(EncodeTime(10, 30, 0, 0));
    const std::string d = DateToStr(EncodeDate(2024, 3, 5)), t = TimeToStr(EncodeTime(10, 20, 30, 0));
    // The attribute letters add up as bits: RA is 1 + 32 = 33, A is 32, H is 2 and S is 4. Small
    // letters count for nothing, so "rha" gives 0. Both "1,234" and "1.000" lose their separator,
    // giving 1234 and 1000.
    EXPECT_EQ(Entries("IMPORT01", {"FolderName", "FileName", "FileSize", "DateModified", "TimeModified",
                                   "Attribute", "CategoryCode", "Comment"}),
              Sorted({"\\|README.TXT|1234|" + d + "|" + t + "|33|DOC|Read me first",
                      "\\|MAKEFILE|3|" + d + "|" + t + "|32|DOC|",
                      "\\DOCS|MANUAL.DOC|1000|" + d + "|" + t + "|0|DOC|The manual",
                      "\\DOCS\\OLD|NOTES.TXT||" + today + "|" + now + "|0|DOC|", "\\DOCSOLD|X.TXT|5|||2|DOC|",
                      "\\|BIG.ISO|5000000000|" + d + "|" + t + "|4|DOC|"}));
    EXPECT_EQ(Shown["Added"], "6");
    EXPECT_EQ(Shown["Folders"], "N/A");
    EXPECT_EQ(Shown["Operation"], "Catalog Update Completed");
    EXPECT_EQ(Rows("Games_LOG", {"Operation"}), (V{"CATALOGED: Volume ID = \"IMPORT01\" From Text File"}));
    // The run clears up after itself: the scratch table is deleted and the window no longer points
    // to a progress window.
    EXPECT_FALSE(TableExists("New"));
    EXPECT_EQ(Window->Progress, nullptr);
}

TEST_F(ImportFilesTest, ReimportUpdatesEveryEntryAndFollowsTheCommentRule) {
    // The two cases differ in what a second import does to stored comments. With the override on
    // and no comment column, all six are blanked. With it off, the two comments already there stay
    // and only the four blank ones take "second".
    struct Case {
        const char* Name;
        bool Override;
        int CommentStart;  // 0: no comment column in the second import
        V Comments;        // README, MAKEFILE, MANUAL, NOTES, X, BIG in the catalog's order
    } cases[] = {
        {"override, no comment column", true, 0, {"", "", "", "", "", ""}},
        {"no override", false, 72, {"second", "second", "Read me first", "second", "The manual", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (TableExists("Games_CAT")) {
            // A fresh catalog for each case.
            for (const char* table : {"Games_CAT", "Games_SUM", "Games_LOG"}) {
                // Without this the second case would start with the first one's volume and log,
                // and its first import would already count as an update.
                dbsql::TDbTable t(nullptr);
                t.SetDatabaseName("P:\\");
                t.SetTableName(table);
                t.EmptyTable();
            }
        }
        SetCatalogOption("CommentOverrideFromDisk", c.Override ? "True" : "False");
        OpenWindow();
        SetProfile({{"ImportFrom", WriteListing("list.txt", SixEntryListing("DOC", ""))}},
                   kFileListingColumns);
        Import("IMPORT01");
        // Only the comment column is changed; the other columns keep what the first profile set. A
        // start of 0 switches the column off, and 72 is where the listing really has it.
        SetProfile({{"ImportFrom", WriteListing("list2.txt", SixEntryListing("NEW", "second"))}},
                   {{"CmtStartCol", c.CommentStart}});
        Import("IMPORT01");
        EXPECT_EQ(Shown["Updated"], "6");
        EXPECT_EQ(Shown["Added"], "0");
        V categories, comments;
        // The category stands before the first bar and the comment is the rest of the row.
        for (const std::string& r : Rows("Games_CAT", {"CategoryCode", "Comment"})) {
            categories.push_back(r.substr(0, r.find('|')));
            comments.push_back(r.substr(r.find('|') + 1));
        }
        // Categories follow no such rule: all six take the new listing's code in both cases.
        EXPECT_EQ(categories, V(6, "NEW"));
        EXPECT_EQ(Sorted(comments), Sorted(c.Comments));
        const V log = Rows("Games_LOG", {"Operation"});
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1], "RECATALOGED: Volume ID = \"IMPORT01\" From Text File");
        // With a label of eight characters the longer word RECATALOGED gives exactly 50, the
        // length at which the next test expects a line to be cut, so nothing is lost here.
        EXPECT_EQ(log[1].size(), 50u);
        // The next case opens a window of its own.
        Window->Free();
        Window = nullptr;
    }
}

TEST_F(ImportFilesTest, LongLabelLogLineIsCut) {
    OpenWindow();
    SetProfile({{"ImportFrom", WriteListing("list.txt", "A.TXT\r\n")}});
    // The leading space is trimmed, which leaves a label of the full 11 characters.
    Import(" abcdefghijk");
    EXPECT_EQ(Rows("Games_SUM", {"CatalogVolumeLabel"}), (V{"ABCDEFGHIJK"}));
    const V log = Rows("Games_LOG", {"Operation"});
    ASSERT_EQ(log.size(), 1u);
    // The whole line would be 51 characters, so only the last letter of "File" is expected to go.
    EXPECT_EQ(log[0], std::string("CATALOGED: Volume ID = \"ABCDEFGHIJK\" From Text File").substr(0, 50));
}

TEST_F(ImportFilesTest, DuplicateKeysInAnyCaseGiveOneEntryAndOneMessage) {
    OpenWindow();
    // Three spellings of one name and one other name. The first spelling is the one kept, and the
    // two repeats count neither as entries nor as files, hence 2 on disk.
    SetProfile(
        {{"ImportFrom", WriteListing("list.txt", "Readme.txt\r\nREADME.TXT\r\nreadme.TXT\r\nOTHER\r\n")}});
    Import("DUPS");
    EXPECT_EQ(Entries("DUPS", {"FileName"}), (V{"OTHER", "Readme.txt"}));
    V duplicates;
    // Picks out the duplicate message alone, because the run may show other boxes, such as its
    // closing notice.
    for (const std::string& m : Messages())
        if (m == TTFImportProgressForm::DuplicateText) duplicates.push_back(m);
    EXPECT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(Rows("Games_SUM", {"FilesOnDisk"}), (V{"2"}));
}

TEST_F(ImportFilesTest, OnlyExcludedEntriesGiveTheVolumeWithCountsAndNoEntries) {
    OpenWindow();
    SetProfile({{"ImportFrom", WriteListing("list.txt", "A.TXT\r\nB.TXT\r\nKEEP.DOC\r\n")}});
    Import("VOL");
    // The first import runs without a filter, so that the second has three stored entries to take
    // away.
    EXPECT_EQ(Entries("VOL", {"FileName"}), (V{"A.TXT", "B.TXT", "KEEP.DOC"}));
    // Set straight in the program's list, where PassesIncludeExclude looks; it now turns away all
    // three names.
    catalog::ExcludeSpecs = {"*.*"};
    Import("VOL");
    EXPECT_EQ(Entries("VOL", {"FileName"}), V{});
    // Excluded files still count as files on the disk, so the volume record says 3 although no
    // entry is left.
    EXPECT_EQ(Rows("Games_SUM", {"CatalogVolumeLabel", "FilesOnDisk"}), (V{"VOL|3"}));
    EXPECT_EQ(Shown["Removed"], "3");
    EXPECT_EQ(Shown["ToBeCataloged"], "0 ");
}

// A listing in UTF-8 (the text files of a Linux system) gives the names a disk's walk gives; one in
// Windows-1252 is read as it is; CR, LF and CR LF each end a line.
TEST_F(ImportFilesTest, Utf8AndWindows1252ListingsAndEachLineEndImportTheirNames) {
    OpenWindow();
    struct Case {
        const char* Trace;
        std::string Text;
        V Names;
    } cases[] = {
        {"UTF-8",
         "caf\xC3\xA9.txt\r\nna\xC3\xAFve.doc\r\n\xD0\x94\xD0\xB0.txt\r\nplain.txt\r\n",
         {"??.txt", "caf\xE9.txt", "na\xEFve.doc", "plain.txt"}},
        {"UTF-8 with a byte order mark",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9.txt\nplain.txt\n",
         {"caf\xE9.txt", "plain.txt"}},
        {"Windows-1252",
         "caf\xE9.txt\r\nna\xEFve.doc\r\nplain.txt\r\n",
         {"caf\xE9.txt", "na\xEFve.doc", "plain.txt"}},
        {"Windows-1252 that is UTF-8 only in part",
         "caf\xC3\xA9.txt\r\nna\xEFve.doc\r\n",
         {"caf\xC3\xA9.txt", "na\xEFve.doc"}},
        {"CR only", "ONE\rTWO\rTHREE\rFOUR", {"FOUR", "ONE", "THREE", "TWO"}},
        {"every line end", "ONE\rTWO\nTHREE\r\nFOUR\n\rFIVE\r", {"FIVE", "FOUR", "ONE", "THREE", "TWO"}},
    };
    // All cases go into the same volume, so each import also has to clear away the names of the
    // one before. In the last case the LF and CR after FOUR are two line ends with an empty line
    // between them, which gives no entry: five names, not six.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Trace);
        SetProfile({{"ImportFrom", WriteListing("list.txt", c.Text)}}, {{"FNStartCol", 1}, {"FNEndCol", 40}});
        Import("VOL");
        EXPECT_EQ(Entries("VOL", {"FileName"}), c.Names);
        EXPECT_EQ(Rows("Games_SUM", {"CatalogVolumeLabel", "FilesOnDisk"}),
                  (V{"VOL|" + std::to_string(c.Names.size())}));
    }
}

TEST_F(ImportFilesTest, AbortWhileReadingLeavesTheCatalogUntouched) {
    OpenWindow();
    SetProfile({{"ImportFrom", WriteListing("list.txt", SixEntryListing("DOC", ""))}}, kFileListingColumns);
    Import("IMPORT01");
    // The state after a completed import is the reference, so the aborted run has an existing
    // volume that it could have damaged.
    const auto before = Snapshot("Games");
    ASSERT_FALSE(before.empty());
    // The listing comes a line at a time; Abort is pressed while the third line is read.
    const std::string text = SixEntryListing("NEW", "changed");
    // Counted outside the reader, so the click comes at the third read of the run.
    int calls = 0;
    Window->OpenImportFile = [&](const std::string&) {
        return std::make_unique<TImportFile>([&, pos = size_t(0)](char* Buffer, size_t) mutable -> int64_t {
            if (++calls == 3) Window->Progress->AbortBtn->Click();
            // Each read hands over one line with its line end, so the third call is the third
            // line. That leaves entries already posted to New when Abort comes, and more lines
            // still to read.
            const size_t end = std::min(text.size(), text.find('\n', pos) + 1);
            std::copy(text.begin() + long(pos), text.begin() + long(end), Buffer);
            const int64_t n = int64_t(end - pos);
            pos = end;
            return n;
        });
    };
    // Clears the figures of the first import, or the check for an empty Shown would see those.
    Shown.clear();
    Import("IMPORT01");
    EXPECT_TRUE(Shown.empty());  // the window closed at once
    EXPECT_EQ(Snapshot("Games"), before);
    EXPECT_FALSE(TableExists("New"));
}

TEST_F(ImportFilesTest, ReadErrorKeepsTheLinesReadBefore) {
    OpenWindow();
    SetProfile({{"ImportFrom", "P:\\any.txt"}});
    const std::string text = "ONE\r\nTWO\r\nTHREE\r\n";
    // The first read delivers all three lines and the next one fails, so the error comes after
    // good data. The path in the profile is never opened, because this reader takes its place.
    Window->OpenImportFile = [&](const std::string&) {
        return std::make_unique<TImportFile>([&, pos = size_t(0)](char* Buffer, size_t) mutable -> int64_t {
            if (pos >= text.size()) return -1;
            std::copy(text.begin(), text.end(), Buffer);
            pos = text.size();
            return int64_t(text.size());
        });
    };
    Import("VOL");
    // THREE was still pending when the error came: it is dropped.
    EXPECT_EQ(Entries("VOL", {"FileName"}), (V{"ONE", "TWO"}));
    // The read error is the only box: the run then goes on and finishes without a further message.
    EXPECT_EQ(Messages(), (V{TImportProfileForm::ReadErrorText}));
}

TEST_F(ImportFilesTest, SkippedLinesAndChecksBeforeReading) {
    OpenWindow();
    // More lines are skipped than the listing has: the index goes from -3 to -1 and no line
    // reaches the parser. The volume is still made, with 0 files.
    SetProfile({{"ImportFrom", WriteListing("list.txt", "ONE\r\nTWO\r\n")}}, {{"SkipLines", 3}});
    Import("VOL");
    EXPECT_EQ(Entries("VOL", {"FileName"}), V{});
    EXPECT_EQ(Rows("Games_SUM", {"CatalogVolumeLabel", "FilesOnDisk"}), (V{"VOL|0"}));

    // The cases follow the order of the checks in BitBtn3Click: file name, columns, opening.
    // Settings carry over from one case to the next, so the last one sets the category's start
    // back to 0; otherwise the column check would refuse before the missing file was tried.
    ExpectRefused(*Window, [this] { Window->BitBtn3Click(); },
                  {{{{"ImportFrom", "  "}}, {}, TImportFilesForm::NoFileText},
                   {{{"ImportFrom", "P:\\list.txt"}},
                    {{"FNStartCol", 0}, {"FNEndCol", 0}},
                    "The Starting And Ending Columns For The FileName Cannot Be Zero"},
                   {{{"ImportFrom", "P:\\list.txt"}},
                    {{"FNStartCol", 1}, {"FNEndCol", 5}, {"FCatCodeStartCol", 9}, {"FCatCodeEndCol", 8}},
                    "The Ending Column For The File Category Code Cannot Be Less Than The Starting Column"},
                   {{{"ImportFrom", "P:\\missing.txt"}},
                    {{"FCatCodeStartCol", 0}},
                    TImportProfileForm::OpenErrorText}});
    // None of the refused runs added a volume; the only one is from the import above.
    EXPECT_EQ(Rows("Games_SUM", {"CatalogVolumeLabel"}), (V{"VOL"}));
}

TEST_F(ImportFilesTest, BlankLabelIsAskedAgainAndCancelEndsTheRun) {
    OpenWindow();
    SetProfile({{"ImportFrom", WriteListing("list.txt", "ONE\r\n")}});
    // The first answer is all spaces, which trims to nothing. The prompt has to come back after
    // the message, and the second answer, Cancel, ends the run.
    Driver.AnswerWith([](TCustomForm& F) {
        auto& prompt = dynamic_cast<catalog::TGetStringForm&>(F);
        EXPECT_EQ(prompt.Prompt->Caption(), "Enter The Volume Label Under Which To Catalog This Text");
        EXPECT_EQ(prompt.ResultString->MaxLength(), 11);
        prompt.ResultString->SetText("   ");
        prompt.SetModalResult(mrOk);
    });
    Driver.Answer(mrCancel);
    Window->BitBtn3Click();
    Driver.RunPending();
    EXPECT_EQ(Messages(), (V{TImportFilesForm::BlankLabelText}));
    EXPECT_TRUE(Rows("Games_SUM", {"CatalogVolumeLabel"}).empty());
    // The label is asked for before New is created, so a cancelled prompt leaves nothing to
    // delete.
    EXPECT_FALSE(TableExists("New"));
}

TEST_F(ImportFilesTest, ExistingVolumeIsQuestionedWhenTheCatalogAsks) {
    OpenWindow();
    SetProfile({{"ImportFrom", WriteListing("list.txt", "ONE\r\n")}});
    Import("VOL");
    SetCatalogOption("WarnIfExists", "True");
    // Drops the boxes of the first import, so that Messages holds only those of the second run.
    Driver.Shown.clear();
    Driver.AnswerWith([](TCustomForm& F) {
        // Typed in small letters, it still has to be found as the existing VOL.
        dynamic_cast<catalog::TGetStringForm&>(F).ResultString->SetText("vol");
        F.SetModalResult(mrOk);
    });
    Driver.Answer(mrNo);      // the question: the label is asked again
    Driver.Answer(mrCancel);  // and the run ends
    Window->BitBtn3Click();
    Driver.RunPending();
    EXPECT_EQ(Messages(), (V{"A Disk With This Name (\"VOL\") Already Exists In The Catalog.  Continue?"}));
    // The one line is from the first import; the cancelled run logs nothing.
    EXPECT_EQ(Rows("Games_LOG", {"Operation"}).size(), 1u);
}

TEST_F(ImportFilesTest, SelectiveCatalogingDecidesWhatIsImported) {
    // Cancelling the selection stops the run before the catalog is written, so its window closes
    // without waiting and its label gets no volume.
    struct Case {
        const char* Label;
        TModalResult Answer;
        V Entries;
        bool Waited;  // the progress window waited for Close
    } cases[] = {
        {"PROCEEDED", mrOk, {"ONE", "TWO"}, true},
        {"CANCELLED", mrCancel, {}, false},
    };
    SetCatalogOption("TfiSelectiveCataloging", "True");
    // Autotag leaves both entries tagged from the start, so confirming the selection without
    // touching it imports both.
    SetCatalogOption("SelectiveCatAutotag", "True");
    OpenWindow();
    SetProfile({{"ImportFrom", WriteListing("list.txt", "ONE\r\nTWO\r\n")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Shown.clear();
        Driver.AnswerWith([&c](TCustomForm& F) {
            dynamic_cast<catalog::TGetStringForm&>(F).ResultString->SetText(c.Label);
            F.SetModalResult(mrOk);
        });
        // Second in the queue: the label prompt comes first, and the selection only after the
        // listing has been read.
        Driver.AnswerWith([&c](TCustomForm& F) {
            EXPECT_NE(dynamic_cast<cataloging::TSelectiveCatalogForm*>(&F), nullptr);
            F.SetModalResult(c.Answer);
        });
        Window->BitBtn3Click();
        Driver.RunPending();
        EXPECT_EQ(Entries(c.Label, {"FileName"}), c.Entries);
        EXPECT_EQ(!Shown.empty(), c.Waited);
        // One volume after either case: the first makes it, and the cancelled second adds none.
        EXPECT_EQ(Rows("Games_SUM", {"CatalogVolumeLabel"}).size(), 1u);
    }
}

TEST_F(ImportFilesTest, OverlongNamesAreShortenedSkippedOrAbortTheRun) {
    // Ten characters over the 200 the progress window sets as the limit for file names, so fitting
    // the name has to ask the user.
    const std::string longName(210, 'N');
    struct Case {
        const char* Label;
        TModalResult Answer;
        V Entries;
    } cases[] = {
        {"USED", mrOk, {"OK.TXT", "SHORT"}},
        {"SKIPPED", mrNo, {"OK.TXT"}},
        {"ABORTED", mrAbort, {}},
    };
    OpenWindow();
    // The ending column is moved to 250 so that all 210 characters are read; a narrower column
    // would cut the name and no question would come.
    SetProfile({{"ImportFrom", WriteListing("list.txt", "OK.TXT\r\n" + longName + "\r\n")}},
               {{"FNEndCol", 250}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Driver.AnswerWith([&c](TCustomForm& F) {
            dynamic_cast<catalog::TGetStringForm&>(F).ResultString->SetText(c.Label);
            F.SetModalResult(mrOk);
        });
        Driver.AnswerWith([&c](TCustomForm& F) {
            auto& bad = dynamic_cast<cataloging::TCatalogProgressBadEntryForm&>(F);
            // Filled in for all three answers, but only OK may use it: No skips the entry and
            // Abort ends the run, whatever the field says.
            bad.EditFileName->SetText("SHORT");
            F.SetModalResult(c.Answer);
        });
        Window->BitBtn3Click();
        Driver.RunPending();
        EXPECT_EQ(Entries(c.Label, {"FileName"}), c.Entries);
    }
    // Abort ends the run before the catalog is touched.
    EXPECT_EQ(Rows("Games_SUM", {"CatalogVolumeLabel"}), (V{"SKIPPED", "USED"}));
}

TEST_F(ImportFilesTest, FileCommentEditorOpensEvenWithNothingCatalogued) {
    SetCatalogOption("AutoEditFileComments", "True");
    std::vector<std::string> edited;
    // The editor hooks are shared by the whole program, so the old one is kept and put back before
    // the check.
    const auto saved = cataloging::RunCommentEditors.EditFileComments;
    cataloging::RunCommentEditors.EditFileComments = [&](const cataloging::TCatalogRunSpec& Spec) {
        edited.push_back(Spec.CatalogLabel);
    };
    OpenWindow();
    SetProfile({{"ImportFrom", WriteListing("list.txt", "ONE\r\n")}});
    // With all entries filtered out the volume is left empty, yet the editor is expected to be
    // called once with its label.
    catalog::ExcludeSpecs = {"*.*"};
    Import("VOL");
    cataloging::RunCommentEditors.EditFileComments = saved;
    EXPECT_EQ(edited, (V{"VOL"}));
}

}  // namespace
}  // namespace tools::importtest

namespace tools::importtest {
namespace {

TEST_F(ImportFilesTest, AFullDiskWhileTheWindowMakesItsProfilesTableIsSaidAndTheWindowCloses) {
    // The window's first opening makes its table of profiles in the program folder: on a full disk
    // it says so in the program's words (no engine text), leaves no table behind and closes; with
    // room again, it opens and makes the table.
    ASSERT_FALSE(TableExists("FIProfiles"));
    {
        // Fails only writes to the files of this one table; other files and operations work as
        // usual. The fault lasts as long as this block, so the window opened after it finds room
        // again.
        platform::TScopedFileFault full(
            [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (op == platform::TFileOperation::Write && path.find("/FIProfiles.") != std::string::npos)
                    return platform::TFileFault{platform::ERROR_DISK_FULL, 0};
                return platform::TFileFault{};
            });
        Driver.Shown.clear();
        // An exception that gets out of the window is recorded as a failure with its text, and the
        // checks below still run.
        try {
            ShowImportFilesForm();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "raised out of the window: " << e.what();
        }
    }
    // Compares the whole text instead of using Messages, which keeps just the first line, so
    // engine text further down would not go unnoticed.
    V boxes;
    for (const auto& s : Driver.Shown)
        if (s.Kind == "message") boxes.push_back(s.Text);
    EXPECT_EQ(boxes,
              (V{TImportProfileForm::ProfilesUnmadeText(
                  "FIProfiles", "P:\\", "The Disk Holding Korvane's Program Folder Is Full (P:\\).")}));
    EXPECT_FALSE(TableExists("FIProfiles"));
    // Looks for leftover files as well, since a half-written table might not count as existing.
    EXPECT_TRUE(Snapshot("FIProfiles").empty());
    // Drops the full-disk message, so that the next check speaks only for the second opening.
    Driver.Shown.clear();
    OpenWindow();
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(TableExists("FIProfiles"));
}

}  // namespace
}  // namespace tools::importtest
