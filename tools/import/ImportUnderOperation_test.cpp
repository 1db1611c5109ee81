// The import of a listing changes a volume as a cataloguing run does: under an operation record,
// the volume kept until the merge is whole. A full disk in the merge leaves the volume whole or as
// it was and says so; every line left out for a name another line took is named in the closing
// notice and in the activity log.

#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/GetStringForm.h"
#include "framework/stdctrls/Edit.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/SweepPoints.h"
#include "tools/import/ImportFilesForm.h"
#include "tools/import/testsupport/ImportFixture.h"
#include "tools/shared/testsupport/ToolRuns.h"

namespace tools::importoptest {

using namespace framework;
using importtest::V;

class ImportUnderOperationTest : public importtest::ImportWindowTest<TImportFilesForm> {
protected:
    void SetUp() override {
        ImportWindowTest::SetUp();
        SetSleepHandler([this](uint32_t) {
            if (Window && Window->Progress) Window->Progress->CloseBtn->Click();
        });
    }
    void Import(const std::string& Label) {
        Driver.AnswerWith([Label](TCustomForm& F) {
            auto& prompt = dynamic_cast<catalog::TGetStringForm&>(F);
            prompt.ResultString->SetText(Label);
            prompt.SetModalResult(mrOk);
        });
        Window->BitBtn3Click();
        Driver.RunPending();
    }
    // The volume as the rule sees it: its record's counts and its entries with their comments.
    V Volume(const std::string& Label) {
        V out;
        for (const std::string& r : Rows("Games_SUM", {"CatalogVolumeLabel", "FilesOnDisk"}))
            if (r.starts_with(Label + "|")) out.push_back("record " + r);
        for (const std::string& r : Rows("Games_CAT", {"VolumeLabel", "FolderName", "FileName", "Comment"}))
            if (r.starts_with(Label + "|")) out.push_back(r);
        return Sorted(out);
    }
    std::string ShownText() const {
        std::string text;
        for (const auto& s : Driver.Shown) text += s.Text + "\n";
        return text;
    }
    // Back to the state before the import again: a fresh window (the opening of the catalog after
    // a failure closes every table), VOL imported from first.txt alone and found as Before, and the
    // profile set to import again.txt.
    void StartAgainFrom(const V& Before, const std::map<std::string, int>& Columns) {
        Window->Free();
        OpenWindow();
        catalog::RemoveVolume("Games", "VOL");
        SetProfile({{"ImportFrom", "P:\\first.txt"}}, Columns);
        Driver.Shown.clear();
        Import("VOL");
        ASSERT_EQ(Volume("VOL"), Before) << ShownText();
        SetProfile({{"ImportFrom", "P:\\again.txt"}}, Columns);
        Driver.Shown.clear();
    }
};

std::string Listing(int Count, const std::string& Comment) {
    std::string text;
    for (int i = 0; i < Count; ++i) {
        std::string name = "FILE" + std::to_string(i) + ".TXT";
        name += std::string(20 - name.size(), ' ');
        text += name + Comment + std::to_string(i % 3) + "\r\n";
    }
    return text;
}

TEST_F(ImportUnderOperationTest, AFullOrFailingDiskInTheMergeLeavesTheVolumeWholeOrAsItWasAndSaysSo) {
    OpenWindow();
    const std::map<std::string, int> columns = {
        {"FNStartCol", 1}, {"FNEndCol", 20}, {"CmtStartCol", 21}, {"CmtEndCol", 40}};
    SetProfile({{"ImportFrom", WriteListing("first.txt", Listing(40, "first "))}}, columns);
    Import("VOL");
    const V before = Volume("VOL");
    SetProfile({{"ImportFrom", WriteListing("again.txt", Listing(25, "again "))}}, columns);
    // The writes of an import again into the catalog's tables (New is the run's own scratch table).
    const auto catalogWrite = [this](platform::TFileOperation Operation, const std::string& Path) {
        if (Operation != platform::TFileOperation::Write &&
            Operation != platform::TFileOperation::SetEndOfFile)
            return false;
        const std::string name = UpperCase(Path.substr(Program.Path().size() + 1));
        return Path.starts_with(Program.Path() + "/") && !name.starts_with("NEW.");
    };
    int writes = 0;
    {
        platform::TScopedFileFault count(
            [&](platform::TFileOperation Operation, const std::string& Path, int64_t, uint32_t) {
                if (catalogWrite(Operation, Path)) ++writes;
                return platform::TFileFault{};
            });
        Import("VOL");
    }
    const V after = Volume("VOL");
    ASSERT_NE(before, after);
    ASSERT_GT(writes, 4);
    // A full disk, and a disk that fails its writes: either is named in the program's words.
    const struct {
        uint32_t Error;
        const char* Said;
    } failures[] = {{platform::ERROR_DISK_FULL, "The Disk Holding The Catalog Is Full (P:\\)"},
                    {platform::ERROR_IO_DEVICE, "the device reported an input/output error"}};
    for (const auto& failure : failures)
        for (const int k : {1, writes / 3, writes / 2, writes - 2}) {
            SCOPED_TRACE(failure.Said);
            SCOPED_TRACE(k);
            ASSERT_NO_FATAL_FAILURE(StartAgainFrom(before, columns));
            {
                int n = 0;
                platform::TScopedFileFault full(
                    [&](platform::TFileOperation Operation, const std::string& Path, int64_t, uint32_t) {
                        if (catalogWrite(Operation, Path) && ++n >= k)
                            return platform::TFileFault{failure.Error, 0};
                        return platform::TFileFault{};
                    });
                Import("VOL");
            }
            const std::string shown = ShownText();
            EXPECT_NE(shown.find(failure.Said), std::string::npos) << shown;
            EXPECT_EQ(shown.find("Engine Error"), std::string::npos) << shown;
            // What the import could not put back itself, the next opening does.
            testsupport::ReopenAnsweringYes();
            const V now = Volume("VOL");
            EXPECT_TRUE(now == before || now == after) << testing::PrintToString(now) << ShownText();
            EXPECT_TRUE(catalog::InterruptedOperations("Games").empty());
        }
}

TEST_F(ImportUnderOperationTest, ADiskThatFillsUpUnderTheRunsOwnTableIsNamedWithoutAnEngineError) {
    // A real full disk refuses every write, the run's table New (on disk) as well as the catalog's:
    // the run names the full disk, no engine error escapes however far it got, the volume stays
    // whole or as it was, and New is gone once the catalog is opened again.
    OpenWindow();
    const std::map<std::string, int> columns = {
        {"FNStartCol", 1}, {"FNEndCol", 20}, {"CmtStartCol", 21}, {"CmtEndCol", 40}};
    SetProfile({{"ImportFrom", WriteListing("first.txt", Listing(40, "first "))}}, columns);
    Import("VOL");
    const V before = Volume("VOL");
    SetProfile({{"ImportFrom", WriteListing("again.txt", Listing(300, "again "))}}, columns);
    const auto write = [this](platform::TFileOperation Operation, const std::string& Path) {
        return (Operation == platform::TFileOperation::Write ||
                Operation == platform::TFileOperation::SetEndOfFile) &&
               Path.starts_with(Program.Path() + "/");
    };
    int writes = 0;
    // The last write that is not a journal's cut: the cuts after it are those of spent journals
    // as the tables close, which the close deletes instead when the disk refuses them.
    int lastNotCut = 0;
    {
        platform::TScopedFileFault count(
            [&](platform::TFileOperation Operation, const std::string& Path, int64_t, uint32_t) {
                if (!write(Operation, Path)) return platform::TFileFault{};
                ++writes;
                if (Operation != platform::TFileOperation::SetEndOfFile || !UpperCase(Path).ends_with(".JNL"))
                    lastNotCut = writes;
                return platform::TFileFault{};
            });
        Import("VOL");
    }
    const V after = Volume("VOL");
    ASSERT_NE(before, after);
    ASSERT_GT(writes, 8);
    // Six writes spread over all of them (KORVANE_IMPORT_FULL_POINTS sets another number, 0 every one).
    for (const int k : platform::testsupport::SweepPoints("KORVANE_IMPORT_FULL_POINTS", 6, writes)) {
        SCOPED_TRACE(k);
        ASSERT_NO_FATAL_FAILURE(StartAgainFrom(before, columns));
        {
            int n = 0;
            platform::TScopedFileFault full(
                [&](platform::TFileOperation Operation, const std::string& Path, int64_t, uint32_t) {
                    if (write(Operation, Path) && ++n >= k)
                        return platform::TFileFault{platform::ERROR_DISK_FULL, 0};
                    return platform::TFileFault{};
                });
            try {
                Import("VOL");
            } catch (const std::exception& e) {
                ADD_FAILURE() << "escaped: " << e.what();
            }
        }
        const std::string shown = ShownText();
        const bool named = shown.find("The Disk Holding The Catalog Is Full (P:\\)") != std::string::npos;
        // A full disk goes unnamed only where it kept nothing from being done: at those cuts.
        EXPECT_TRUE(named || k > lastNotCut) << shown;
        EXPECT_EQ(shown.find("Engine Error"), std::string::npos) << shown;
        testsupport::ReopenAnsweringYes();
        const V now = Volume("VOL");
        EXPECT_TRUE(now == before || now == after) << testing::PrintToString(now) << shown;
        EXPECT_TRUE(named || now == after) << "the full disk was not named, yet the import was not done";
        EXPECT_TRUE(catalog::InterruptedOperations("Games").empty());
        for (const auto& e : std::filesystem::directory_iterator(Program.Path()))
            EXPECT_FALSE(UpperCase(e.path().filename().string()).starts_with("NEW."))
                << e.path() << " is left over";
    }
}

TEST_F(ImportUnderOperationTest, EveryLineLeftOutForItsNameIsNamedInTheNoticeAndTheLog) {
    // In UTF-8, Cyrillic names of one length become one name in the catalog's code page; names
    // alike but for case are one name too. The first of each is imported, every other one named.
    OpenWindow();
    const std::string text =
        "\xD0\x94\xD0\xB0.txt\r\n\xD0\x9D\xD0\xB5.txt\r\n\xD0\x9E\xD0\xBD.txt\r\nReadme.txt\r\nREADME.TXT\r\n"
        "plain.txt\r\n";
    SetProfile({{"ImportFrom", WriteListing("list.txt", text)}}, {{"FNStartCol", 1}, {"FNEndCol", 40}});
    Import("VOL");
    EXPECT_EQ(Volume("VOL"),
              (V{"VOL|\\|??.txt|", "VOL|\\|Readme.txt|", "VOL|\\|plain.txt|", "record VOL|3"}));
    const std::string shown = ShownText();
    EXPECT_NE(shown.find("Korvane Left Out 3 Entry(s)"), std::string::npos) << shown;
    V logged;
    for (const std::string& line : Rows("Games_LOG", {"Operation"}))
        if (line.starts_with("LEFT OUT: ")) logged.push_back(line);
    EXPECT_EQ(logged, (V{"LEFT OUT: \\??.txt", "LEFT OUT: \\??.txt", "LEFT OUT: \\README.TXT"}));
    const std::string notice = shown.substr(shown.find("Korvane Left Out"));
    EXPECT_NE(notice.find("??.txt\r\n"), std::string::npos) << notice;
    EXPECT_NE(notice.find("README.TXT"), std::string::npos) << notice;
}

}  // namespace tools::importoptest
