// The directory window's To Disk button end to end: the dialog, the file it writes from a real
// scan, and the messages and clean-up for a failed open, a failed write and a cancel.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalog/ProgressForm.h"
#include "controls/entry/CtlPictureField.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Menus.h"
#include "framework/stdctrls/RadioButton.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "platform/testsupport/UserEnv.h"
#include "reports/directory/ShowDirectoryForm.h"
#include "reports/directory/testsupport/DirectoryFixture.h"
#include "reports/output/ReportOutputForms.h"

namespace reports {
namespace {

using namespace framework;
using cataloging::runtest::V;
using platform::testsupport::ReadTextFile;

// The tests share a drive D: of 8,000,000 bytes with 2,500,000 free, and a listing of the two
// files in D:\GOLD.
class DirectoryToDiskTest : public testsupport::DirectoryWindowTest {
protected:
    void SetUp() override {
        DirectoryWindowTest::SetUp();
        MapDiskD("8000000", "2500000");
        // This file's 10 bytes and the next one's 1,000 make up the 1,010 that the expected text
        // shows as space used and as bytes on disk.
        const std::string a = Disk.WriteFile("GOLD/README.TXT", "0123456789");
        cataloging::runtest::SetStamp(a, 2024, 3, 5, 10, 20, 30);
        const std::string b = Disk.WriteFile("GOLD/MANUAL.DOC", std::string(1000, 'm'));
        // Fixed stamps make the date and time columns predictable: 23:59:58 has to come out as
        // 11:59:58 PM.
        cataloging::runtest::SetStamp(b, 2023, 12, 31, 23, 59, 58);
        OpenDir();
        ReadFolder("D:\\GOLD");
        // A fatal check in SetUp keeps the test body from running, so no test presses To Disk
        // without a listing.
        ASSERT_TRUE(Dir->ListingShown);
    }
    // Answers the next text-file dialog: the file name, then OK (and whatever Extra does).
    void ChooseFile(const std::string& Name, std::function<void(TGetSummaryToDiskFileNameForm&)> Extra = {}) {
        // The answer is registered before the button is pressed and runs once the dialog is up.
        // Name and Extra are captured by value because the lambda outlives this call.
        Driver.AnswerWith([Name, Extra](TCustomForm& Form) {
            auto& d = dynamic_cast<TGetSummaryToDiskFileNameForm&>(Form);
            EXPECT_EQ(d.Caption(), "Directory Of A Disk Report To Disk File");
            EXPECT_EQ(d.FileName->Text(), platform::UserDocumentsFolder() + "KorvaneDiskDirReport.txt");
            EXPECT_FALSE(d.StartEachDiskOnNewPage->Visible());
            EXPECT_EQ(d.Height(), 293);
            d.FileName->SetText(Name);
            // Zero keeps the listing on a single page. Extra runs after this line, so a test can
            // set another value, as the one with an entry per page does.
            d.Pagination->SetAsInteger(0);
            if (Extra) Extra(d);
            d.OkBtnClick();
        });
    }
    // The native side of kOutName: D: is mapped onto the test disk, so what the program writes as
    // D:\out.txt is read back here.
    std::string OutPath() const { return Disk.Path() + "/out.txt"; }
    static constexpr const char* kOutName = "D:\\out.txt";
};

// The last line gets its CR LF too, and an empty list gives an empty text.
std::string CrLfLines(std::initializer_list<std::string> Lines) {
    std::string text;
    for (const std::string& line : Lines) text += line + "\r\n";
    return text;
}

// README.TXT is created first but MANUAL.DOC is expected first, so the text pins the order of the
// entries as well as the padding after the last column.
TEST_F(DirectoryToDiskTest, WritesTheListingAsShown) {
    ChooseFile(kOutName);
    Dir->ToDiskBtnClick();
    EXPECT_EQ(Messages(), V{});
    EXPECT_EQ(
        ReadTextFile(OutPath()),
        CrLfLines(
            {"            Directory Of Drive D: (Starting At: D:\\GOLD)             Page      1", "",
             "  VolumeLabel      Disk Capacity         Space Used           Free Space", "",
             "  BACKUP01           8,000,000              1,010              2,500,000     ", "",
             "  Files On Disk  Files In Arcs", "", "        2              0      ", "",
             "FileName   Folder Name Archive ID File Size Date Modified Time Modified Attribute Comment", "",
             "MANUAL.DOC \\GOLD                      1,000  12/31/2023    11:59:58 PM      A            ",
             "README.TXT \\GOLD                         10   3/5/2024     10:20:30 AM      A            ", "",
             "   Files On Disk       Bytes On Disk     Files In Archives   Bytes In Archives", "",
             "         2                 1,010                 0                   0         "}));

    // Only the checked columns, no totals, one page per entry.
    for (int i : {1, 2, 4, 5, 6, 7}) Dir->ColumnItems[size_t(i)]->Click();
    // The clicks above leave columns 0 and 3, the file name and the size, as the items start out
    // checked.
    Dir->ShowTotals->SetChecked(false);
    // One entry per page puts a line of 80 hyphens and a second page heading between the two rows.
    ChooseFile(kOutName, [](auto& d) { d.Pagination->SetAsInteger(1); });
    Driver.Answer(mrYes);  // overwrite
    Dir->ToDiskBtnClick();
    const std::string text = ReadTextFile(OutPath());
    EXPECT_NE(
        text.find(
            "\r\nFileName   File Size\r\n\r\nMANUAL.DOC     1,000\r\n" + std::string(80, '-') +
            "\r\n            Directory Of Drive D: (Starting At: D:\\GOLD)             Page      2\r\n"),
        std::string::npos);
    // The final row is 10 characters of name, a space, a size column of 9 and CR LF, 22 in all.
    // Ending there shows that neither totals nor another page heading follow.
    EXPECT_EQ(text.substr(text.size() - 22), "README.TXT        10\r\n");
}

// The names the catalog holds in Windows-1252 reach the text file as UTF-8, whose columns still line
// up character by character.
TEST_F(DirectoryToDiskTest, TheFileIsUtf8) {
    // SetUp has already listed the folder, so the window is closed and the folder read again to
    // take in the added file.
    CloseDir();
    Disk.WriteFile("GOLD/\u00dcn\u00efc\u00f6d\u00e9.TXT", "12345");
    OpenDir();
    ReadFolder("D:\\GOLD");
    ASSERT_TRUE(Dir->ListingShown);
    ChooseFile(kOutName);
    Dir->ToDiskBtnClick();
    EXPECT_EQ(Messages(), V{});
    const std::string bytes = platform::testsupport::ReadNativeFile(OutPath());
    EXPECT_NE(bytes.find("\r\n\u00dcn\u00efc\u00f6d\u00e9.TXT \\GOLD "), std::string::npos) << bytes;
    // The capital U with diaeresis is the byte DC in Windows-1252 but C3 9C in UTF-8, and none of
    // the other letters in this name yields a DC in UTF-8.
    EXPECT_EQ(bytes.find('\xDC'), std::string::npos) << "no Windows-1252 byte";
}

TEST_F(DirectoryToDiskTest, TheCommentColumnIsNarrowedForOneOutputOnly) {
    // The width is set by hand so that the chosen 9 is narrower. The heading must then be the 7
    // letters of Comment plus 2 spaces, while ColumnChars still says 40 afterwards.
    Dir->ColumnChars[kDirectoryCommentColumn] = 40;
    for (int i = 1; i < kDirectoryCommentColumn; ++i) Dir->ColumnItems[size_t(i)]->Click();
    ChooseFile(kOutName, [](auto& d) {
        d.SingleLine->SetChecked(true);
        d.TruncChars->SetAsInteger(9);
    });
    Dir->ToDiskBtnClick();
    EXPECT_NE(ReadTextFile(OutPath()).find("\r\nFileName   Comment  \r\n"), std::string::npos);
    EXPECT_EQ(Dir->ColumnChars[kDirectoryCommentColumn], 40);
}

TEST_F(DirectoryToDiskTest, FailuresAreReportedAndLeaveNoFile) {
    // Standing on the last row gives the later check its value: the output must bring the listing
    // back here instead of leaving it where the walk ended.
    Dir->ReportTable->Last();
    const std::string row = Dir->ReportTable->FieldByName("FileName")->AsString();
    // A folder cannot be opened as an output file, so the open error comes about without an
    // injected fault.
    std::filesystem::create_directories(Disk / "folder");
    ChooseFile("D:\\folder");
    Driver.Answer(mrYes);  // the folder exists: overwrite it
    Dir->ToDiskBtnClick();
    EXPECT_EQ(Messages().back(), "Error Opening Specified File For Output: D:\\folder (access was denied)");
    {
        // The fault object lives in this block alone and answers with an error just for writes to
        // out.txt. The file therefore opens, and the failure comes when a partial file may already
        // exist.
        platform::TScopedFileFault fault(
            [](platform::TFileOperation Op, const std::string& Path, int64_t, uint32_t) {
                platform::TFileFault result;
                if (Op == platform::TFileOperation::Write && Path.find("out.txt") != std::string::npos)
                    result.Error = 112;  // disk full
                return result;
            });
        ChooseFile(kOutName);
        Dir->ToDiskBtnClick();
    }
    EXPECT_EQ(Messages().back(), "Error Writing To Output File: D:\\out.txt (the disk is full)");
    EXPECT_FALSE(std::filesystem::exists(OutPath()));
    // After a failure the old row must be current again and the window must accept input.
    EXPECT_EQ(Dir->ReportTable->FieldByName("FileName")->AsString(), row);
    EXPECT_TRUE(Dir->Enabled());
}

TEST_F(DirectoryToDiskTest, CancelDeletesThePartialFileWithoutAMessage) {
    Dir->ReportTable->Last();
    const std::string row = Dir->ReportTable->FieldByName("FileName")->AsString();
    int scrolls = 0;
    // The handler plays the part of the user: the progress form turns up among the window's
    // components, and setting its flag counts as pressing Cancel.
    Dir->ReportTable->AfterScroll = [this, &scrolls](TDataSet*) {
        if (++scrolls < 2) return;  // the first entry is written, then Cancel is pressed
        for (int i = 0; i < Dir->ComponentCount(); ++i)
            if (auto* progress = dynamic_cast<catalog::TProgressForm*>(Dir->Components(i)))
                progress->CancelPressed = true;
    };
    ChooseFile(kOutName);
    // ChooseFile just registers an answer, so this count does not include the dialog yet. One more
    // form afterwards means that no message box followed.
    const size_t shown = Driver.Shown.size();
    Dir->ToDiskBtnClick();
    // The handler refers to the local scrolls, so it is taken off before that variable goes out of
    // scope.
    Dir->ReportTable->AfterScroll = nullptr;
    EXPECT_EQ(Driver.Shown.size(), shown + 1) << "only the dialog";
    EXPECT_GE(scrolls, 2);
    EXPECT_FALSE(std::filesystem::exists(OutPath()));
    EXPECT_EQ(Dir->ReportTable->FieldByName("FileName")->AsString(), row);
}

TEST_F(DirectoryToDiskTest, AnEmptyListingWritesOnlyTheTotals) {
    std::filesystem::create_directories(Disk / "EMPTY");
    // This window is made by the test and not by the fixture, so the test also frees it at the
    // end.
    auto* empty = TCustomForm::Create<TShowDirectoryForm>(Application);
    empty->Show();
    Driver.RunPending();
    empty->DriveComboBox->SetDrive('D');
    empty->StartDir->SetText("D:\\EMPTY");
    empty->KeepInMemory->SetChecked(true);  // the first window holds the New in P:
    empty->BitBtn1Click();
    Driver.RunPending();
    ASSERT_TRUE(empty->ListingShown);
    // With totals the file begins with a blank line and has no page heading, as no entry was
    // written; without them it is empty. The second pass finds the first one's file and has to
    // confirm the overwrite.
    for (const bool totals : {true, false}) {
        empty->ShowTotals->SetChecked(totals);
        ChooseFile(kOutName);
        if (std::filesystem::exists(OutPath())) Driver.Answer(mrYes);
        empty->ToDiskBtnClick();
        EXPECT_EQ(
            ReadTextFile(OutPath()),
            totals
                ? CrLfLines(
                      {"", "   Files On Disk       Bytes On Disk     Files In Archives   Bytes In Archives",
                       "", "         0                   0                   0                   0         "})
                : "");
    }
    empty->Free();
}

}  // namespace
}  // namespace reports
