#include "platform/PlacedFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
        {"real\\inner", false, ERROR_SUCCESS, "dest/real/Inner"},
        {"made\\deeper", true, ERROR_SUCCESS, "dest/made/deeper"},
        {"missing", false, ERROR_PATH_NOT_FOUND, nullptr},
        {"folderlink", true, ERROR_DIRECTORY, nullptr},
        {"folderlink\\x", true, ERROR_DIRECTORY, nullptr},
        {"plain.txt", true, ERROR_DIRECTORY, nullptr},
        {"..", true, ERROR_INVALID_NAME, nullptr},
        {"real\\. .", true, ERROR_INVALID_NAME, nullptr},
        {"a\x01" "2e2e\x01", true, ERROR_INVALID_NAME, nullptr},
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
        {"PLAIN.TXT", false, "written"},    {"hardlink.txt", false, "written"},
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
    EXPECT_FALSE(std::filesystem::exists(Temp / "dest/PLAIN.TXT"));  // the file's own spelling kept
    EXPECT_EQ(ReadNativeFile(Temp / "outside/secret.txt"), "keep");
    EXPECT_FALSE(std::filesystem::exists(Temp / "outside/new.txt"));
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
