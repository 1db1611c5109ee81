#include "platform/PlacedFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/testsupport/TestDrives.h"

namespace platform {
namespace {

using testsupport::ReadNativeFile;
using testsupport::TScopedDrives;
using testsupport::TTempFolder;

class PlacedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Temp.MakeFolder("dest/real/Inner");
        Temp.MakeFolder("outside/folder");
        Temp.WriteFile("outside/secret.txt", "keep");
        Temp.WriteFile("dest/plain.txt", "plain");
        symlink((Temp / "outside/folder").c_str(), (Temp / "dest/folderlink").c_str());
        symlink((Temp / "outside/secret.txt").c_str(), (Temp / "dest/filelink").c_str());
        symlink((Temp / "outside/new.txt").c_str(), (Temp / "dest/dangling").c_str());
        Destination = TPlacedFolder::Open("D:\\dest");
        ASSERT_TRUE(Destination);
    }
    std::string Write(std::string_view folder, std::string_view name, bool replaceReadOnly,
                      std::string_view text = "made") {
        const auto placed = Destination->Enter(folder, true);
        if (!placed) return "no folder " + std::to_string(GetLastError());
        auto file = TPlacedFile::Create(placed, name, replaceReadOnly);
        if (!file) return "no file " + std::to_string(GetLastError());
        uint32_t written = 0;
        EXPECT_TRUE(file->Write(text.data(), uint32_t(text.size()), &written));
        EXPECT_TRUE(file->Close());
        return "written";
    }
    TTempFolder Temp;
    TScopedDrives Drives{"D=" + Temp.Path()};
    std::shared_ptr<const TPlacedFolder> Destination;
};

// Folders are entered only as real folders: found (in any letter case) or made; a link, a file or
// a name no folder can have refuses, and so does a missing folder when none may be made.
TEST_F(PlacedFilesTest, FoldersAreRealFoldersFoundOrMade) {
    const struct {
        const char* Relative;
        bool Create;
        uint32_t Error;  // ERROR_SUCCESS: entered
        const char* Native;
    } cases[] = {
        {"", false, ERROR_SUCCESS, "dest"},
        {"real\\Inner", false, ERROR_SUCCESS, "dest/real/Inner"},
        {"real\\inner", false, ERROR_PATH_NOT_FOUND, nullptr},  // the disk tells cases apart
        {"made\\deeper", true, ERROR_SUCCESS, "dest/made/deeper"},
        {"missing", false, ERROR_PATH_NOT_FOUND, nullptr},
        {"folderlink", true, ERROR_DIRECTORY, nullptr},
        {"folderlink\\x", true, ERROR_DIRECTORY, nullptr},
        {"plain.txt", true, ERROR_DIRECTORY, nullptr},
        {"..", true, ERROR_INVALID_NAME, nullptr},
        {"real\\. .", true, ERROR_INVALID_NAME, nullptr},
        {"a\x01"
         "2e2e\x01",
         true, ERROR_INVALID_NAME, nullptr},
        {"what?", true, ERROR_INVALID_NAME, nullptr},
        {"a/b", true, ERROR_INVALID_NAME, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Relative);
        SetLastError(ERROR_SUCCESS);
        const auto folder = Destination->Enter(c.Relative, c.Create);
        EXPECT_EQ(folder != nullptr, c.Error == ERROR_SUCCESS);
        if (folder) {
            EXPECT_EQ(folder->Native(), Temp / c.Native);
        } else {
            EXPECT_EQ(GetLastError(), c.Error);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(Temp / "outside/folder"));
}

// A file is made anew at its name: a link there gives way (whatever it reaches, nothing is written
// there), a file is replaced (a read-only one only when asked), anything else refuses.
TEST_F(PlacedFilesTest, FilesReplaceLinksAndNeverWriteThroughThem) {
    Temp.WriteFile("dest/locked.txt", "locked");
    chmod((Temp / "dest/locked.txt").c_str(), 0444);
    link((Temp / "outside/secret.txt").c_str(), (Temp / "dest/hardlink.txt").c_str());
    const struct {
        const char* Name;
        bool ReplaceReadOnly;
        const char* Result;
    } cases[] = {
        {"filelink", false, "written"},     {"dangling", false, "written"},
        {"plain.txt", false, "written"},    {"hardlink.txt", false, "written"},
        {"locked.txt", false, "no file 5"}, {"locked.txt", true, "written"},
        {"real", false, "no file 5"},       {"..", false, "no file 123"},
        {"a:b", false, "no file 123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Write("", c.Name, c.ReplaceReadOnly), c.Result);
    }
    for (const char* name : {"filelink", "dangling", "plain.txt", "hardlink.txt", "locked.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = Temp / ("dest/" + std::string(name));
        EXPECT_FALSE(std::filesystem::is_symlink(path));
        EXPECT_EQ(ReadNativeFile(path), "made");
    }
    EXPECT_EQ(ReadNativeFile(Temp / "outside/secret.txt"), "keep");
    EXPECT_FALSE(std::filesystem::exists(Temp / "outside/new.txt"));
}

// Names that differ in letter case alone name files and folders of their own on a disk that tells
// cases apart; on a drive marked case-blind they name the entry there in its own spelling, which
// the last one written fills.
TEST_F(PlacedFilesTest, NamesDifferingInCaseStayApartWhereTheDiskTellsThemApart) {
    const TScopedDrives drives("D=" + Temp.Path() + ";B=" + Temp.Path() + "|case=blind");
    Temp.MakeFolder("apart");
    Temp.MakeFolder("blind");
    const struct {
        const char* Folder;
        const char* Native;
        std::vector<std::string> Files;  // each native file and what it holds, after the writes
    } cases[] = {
        {"D:\\apart",
         "apart",
         {"Docs/Readme.txt=Docs/Readme.txt", "README.TXT=README.TXT", "Readme.txt=Readme.txt",
          "docs/readme.txt=docs/readme.txt", "readme.txt=readme.txt"}},
        {"B:\\blind", "blind", {"Docs/Readme.txt=docs/readme.txt", "Readme.txt=readme.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Folder);
        const auto destination = TPlacedFolder::Open(c.Folder);
        ASSERT_TRUE(destination);
        for (const char* name :
             {"Docs\\Readme.txt", "docs\\readme.txt", "Readme.txt", "README.TXT", "readme.txt"}) {
            const std::string path = name;
            const size_t slash = path.find('\\');
            const auto folder =
                destination->Enter(slash == std::string::npos ? "" : path.substr(0, slash), true);
            ASSERT_TRUE(folder) << name;
            auto file = TPlacedFile::Create(folder, path.substr(slash + 1), false);
            ASSERT_TRUE(file) << name;
            std::string text = path;
            std::replace(text.begin(), text.end(), '\\', '/');
            uint32_t written = 0;
            EXPECT_TRUE(file->Write(text.data(), uint32_t(text.size()), &written));
            EXPECT_TRUE(file->Close());
        }
        const std::string root = Temp / c.Native;
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                found.push_back(std::filesystem::relative(entry.path(), root).string() + "=" +
                                ReadNativeFile(entry.path().string()));
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.Files);
    }
}

// Removing takes away the very file made, not one put at its name since; read-only and times are
// set on the file made.
TEST_F(PlacedFilesTest, RemoveTakesOnlyTheFileMade) {
    auto file = TPlacedFile::Create(Destination, "x.txt", false);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->SetAttributes(FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(file->SetLastWrite(UnixTimeToFileTime(1000000000)));
    EXPECT_TRUE(file->Remove());
    EXPECT_FALSE(std::filesystem::exists(Temp / "dest/x.txt"));

    file = TPlacedFile::Create(Destination, "y.txt", false);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->SetAttributes(FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(file->SetLastWrite(UnixTimeToFileTime(1000000000)));
    EXPECT_TRUE(file->Close());
    struct stat st {};
    ASSERT_EQ(stat((Temp / "dest/y.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(st.st_mtime, 1000000000);
    // Another file put at the name (made before the old one went, so it cannot take its number).
    Temp.WriteFile("dest/other.txt", "another");
    std::filesystem::rename(Temp / "dest/other.txt", Temp / "dest/y.txt");
    EXPECT_FALSE(file->Remove());
    EXPECT_EQ(ReadNativeFile(Temp / "dest/y.txt"), "another");
}

}  // namespace
}  // namespace platform
