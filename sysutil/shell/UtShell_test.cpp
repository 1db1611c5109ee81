/*
 * Exercises shell items, item lists, folder enumeration and the context menu against real files in
 * a temporary folder that is mapped as drive D:. Most tests turn a path into an ID list with the
 * controller, build an item or bind a folder from it, and compare the answers with what the
 * fixture wrote to disk. ID lists are freed by hand, while items added to a list belong to that
 * list. The menu test scripts the user's choice through a form driver, then looks at the disk and
 * the trash for the effect.
 */
#include "sysutil/shell/UtShell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/stdctrls/ComCtrls.h"
#include "framework/stdctrls/Menus.h"
#include "framework/ui/Graphics.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Paths.h"
#include "platform/XdgDirs.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"

using namespace sysutil;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

namespace {

// Members are built in declaration order and destroyed in reverse, so disk_ must stay ahead of
// drives_, whose mapping needs its path, and controller_ goes away before the drive and the folder
// do. The constructor body runs after controller_ has been made, so a controller must find files
// that were written later than its own construction.
class UtShellTest : public ::testing::Test {
protected:
    UtShellTest() : drives_("D=" + disk_.Path() + "|label=BACKUP01") {
        // The five bytes of "hello" are counted by the size test and read back from the trash by
        // the menu test.
        disk_.WriteFile("dir/a.txt", "hello");
        disk_.MakeFolder("dir/sub");
        disk_.WriteFile(".hidden", "");
        // The program's own folder is the disk's root, so that the map gains no drive for it.
        home_.Set(disk_.Path());
    }
    TTempFolder disk_;
    TScopedDrives drives_;
    platform::testsupport::TScopedHome home_;
    TUtCustomShellController controller_{nullptr};
};

TEST_F(UtShellTest, ItemsFromParsedPathsKnowTheirPlace) {
    LPITEMIDLIST list = controller_.ParsePath("D:\\dir");
    ASSERT_NE(list, nullptr);
    TUtShellItem item(list, &controller_);
    EXPECT_EQ(item.Path, "D:\\dir");
    EXPECT_EQ(item.DisplayName, "dir");
    EXPECT_TRUE(item.IsFileSystem);
    EXPECT_TRUE(item.IsFolder);
    EXPECT_FALSE(item.IsFile);
    EXPECT_FALSE(item.IsDesktop);
    EXPECT_TRUE(item.CanRename());
    EXPECT_TRUE(item.HasSubFolder());
    EXPECT_TRUE(item.IsShellFolder());
    EXPECT_EQ(item.Size(), 0);

    LPITEMIDLIST parent = ParentIDList(item.AbsoluteIDList());
    LPITEMIDLIST drive = controller_.ParsePath("D:\\");
    EXPECT_TRUE(ILIsEqual(parent, drive));
    TUtShellItem driveItem(drive, &controller_);
    EXPECT_EQ(driveItem.DisplayName, "BACKUP01 (D:)");
    EXPECT_EQ(driveItem.Path, "D:\\");
    ILFree(parent);
    ILFree(drive);
    // The item holds its own copy of the list, so it can still be assigned from and compared
    // below.
    ILFree(list);

    TUtShellFolder copy(&controller_);
    copy.Level = 3;
    TUtShellFolder other(&controller_);
    // Assign must duplicate the ID list: equal contents at a different address let each item free
    // its own.
    other.Assign(item);
    EXPECT_EQ(other.Path, "D:\\dir");
    EXPECT_TRUE(ILIsEqual(other.AbsoluteIDList(), item.AbsoluteIDList()));
    EXPECT_NE(other.AbsoluteIDList(), item.AbsoluteIDList());
    // The source's Level is the default 0, which has to replace the 3 set above.
    copy.Assign(other);
    EXPECT_EQ(copy.Level, 0);
}

TEST_F(UtShellTest, TheDesktopItemIsNeitherRenamedHiddenNorALink) {
    LPITEMIDLIST desktop = platform::SHGetSpecialFolderLocation(platform::CSIDL_DESKTOP);
    TUtShellItem item(desktop, nullptr);  // makes and owns its controller
    ILFree(desktop);
    EXPECT_TRUE(item.IsDesktop);
    EXPECT_FALSE(item.CanRename());
    EXPECT_FALSE(item.IsHidden());
    EXPECT_FALSE(item.IsLink());
    EXPECT_FALSE(item.IsFile);
    EXPECT_FALSE(item.IsFolder);
    EXPECT_EQ(item.DisplayName, "Desktop");
}

TEST_F(UtShellTest, FilesReportDetailsAndSixtyFourBitSizes) {
    const int fd = ::open((disk_ / "dir/big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extends the file to 5 GiB without writing data. The size is above 4294967296, so a value cut
    // to 32 bits would come out as 1073741824 and fail the check.
    ASSERT_EQ(::ftruncate(fd, 5368709120LL), 0);
    ::close(fd);
    // Taking away every write permission is what should put the R in the attribute text.
    ASSERT_EQ(::chmod((disk_ / "dir/a.txt").c_str(), 0444), 0);
    LPITEMIDLIST big = controller_.ParsePath("D:\\dir\\big");
    TUtShellItem item(big, &controller_);
    ILFree(big);
    EXPECT_EQ(item.Size(), 5368709120LL);
    EXPECT_TRUE(item.IsFile);
    EXPECT_NE(item.DosDateTime(), 0);

    LPITEMIDLIST a = controller_.ParsePath("D:\\dir\\a.txt");
    TUtShellItem text(a, &controller_);
    ILFree(a);
    EXPECT_EQ(text.Size(), 5);
    EXPECT_NE(text.AttributeText().find('R'), std::string::npos);
    EXPECT_GE(text.ImageIndex(), 0);
    EXPECT_EQ(text.SelectedIndex(), text.ImageIndex());
    EXPECT_EQ(text.OverlayIndex(), -1);
    // One index serves both icon lists, so they must grow together.
    EXPECT_EQ(controller_.SmallImages()->Count(), controller_.LargeImages()->Count());
    EXPECT_EQ(controller_.LargeImages()->Width, 32);
}

TEST_F(UtShellTest, FoldersFilesAndDrivesHavePicturesEvenWithoutAnIconTheme) {
    // Each kind of item draws something in its small picture: closed and open folders differ, and
    // a file's picture is not a folder's.
    struct Case {
        const char* Path;
        bool Open;
    };
    // The order matters: the comparisons after the loop use positions 0 (closed folder), 1 (open
    // folder) and 2 (file). The drive is only checked for having a picture.
    const Case cases[] = {
        {"D:\\dir\\sub", false}, {"D:\\dir\\sub", true}, {"D:\\dir\\a.txt", false}, {"D:\\", false}};
    std::vector<std::vector<uint32_t>> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Path) + (c.Open ? " open" : ""));
        LPITEMIDLIST id = controller_.ParsePath(c.Path);
        ASSERT_NE(id, nullptr);
        TUtShellItem item(id, &controller_);
        ILFree(id);
        const int index = c.Open ? item.SelectedIndex() : item.ImageIndex();
        ASSERT_GE(index, 0);
        framework::TBitmap bits;
        bits.SetSize(16, 16);
        bits.Canvas().Brush.Color = framework::clWhite;
        // A white ground lets the loop below count as drawn each pixel that is no longer white;
        // more than 40 of the 256 must differ.
        bits.Canvas().FillRect(framework::Rect(0, 0, 16, 16));
        controller_.SmallImages()->Draw(bits.Canvas(), 0, 0, index);
        std::vector<uint32_t> pixels;
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                pixels.push_back(uint32_t(bits.Canvas().Pixel(x, y)));
                drawn += pixels.back() != 0x00FFFFFFu;
            }
        EXPECT_GT(drawn, 40) << "an empty picture";
        pictures.push_back(pixels);
    }
    EXPECT_NE(pictures[0], pictures[1]) << "open and closed folders look alike";
    EXPECT_NE(pictures[0], pictures[2]) << "a file looks like a folder";
}

TEST_F(UtShellTest, EnumerationByMode) {
    auto names = [&](const std::string& path, TUtEnumerateMode mode, uint32_t extra) {
        LPITEMIDLIST folder = path.empty() ? platform::SHComputerIDList() : controller_.ParsePath(path);
        std::vector<std::string> out;
        // Owns the enumerated items and frees them when the lambda returns; the names survive
        // because out holds copies of the strings.
        TUtShellItemList list;
        controller_.Enumerate(folder, mode, extra, [&](TUtShellItem* item) {
            out.push_back(item->DisplayName);
            list.Add(item);
            return item->DisplayName != "refused";
        });
        ILFree(folder);
        return out;
    };
    EXPECT_EQ(names("", emTree, 0), std::vector<std::string>{"BACKUP01 (D:)"});
    EXPECT_EQ(names("D:\\dir", emTree, 0), std::vector<std::string>{"sub"});
    // The file comes before the folder here, so a caller that wants folders first, as CompareIDs
    // orders them, cannot rely on Enumerate for it.
    EXPECT_EQ(names("D:\\dir", emList, 0), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(names("D:\\", emList, 0), std::vector<std::string>{"dir"});
    EXPECT_EQ(names("D:\\", emList, platform::SHCONTF_INCLUDEHIDDEN),
              (std::vector<std::string>{".hidden", "dir"}));
    // The hidden entry is a file, and the combo mode takes folders only, so the extra flag changes
    // nothing.
    EXPECT_EQ(names("D:\\", emCombo, platform::SHCONTF_INCLUDEHIDDEN), std::vector<std::string>{"dir"});

    TUtShellItemList list;
    // The list takes ownership and Add records it in OwnerList; with one item, index 1 is already
    // outside and gives nil.
    list.Add(new TUtShellItem(&controller_));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(1), nullptr);
    EXPECT_EQ(list.Items(0)->OwnerList, &list);
}

TEST_F(UtShellTest, TheContextMenuOpensRenamesAndDeletesToTheTrash) {
    platform::testsupport::ScopedUserEnv env;
    framework::TFormDriver driver;
    LPITEMIDLIST folderList = controller_.ParsePath("D:\\dir");
    IShellFolder folder = controller_.BindFolder(controller_.Desktop(), folderList);
    ASSERT_TRUE(folder);
    LPITEMIDLIST file = controller_.ParsePath("D:\\dir\\a.txt");
    // ILFindLastID returns a pointer into the file's list, not a copy, so that list may be freed
    // only after the last menu call.
    std::vector<LPCITEMIDLIST> items{platform::ILFindLastID(file)};
    std::vector<std::string> captions;
    const auto choose = [&](const std::string& caption) {
        // The handler runs later, inside ShowContextMenu, so it keeps its own copy of the caption.
        // It records the captions afresh for each menu, and returns nil when none matches, which
        // counts as no choice and yields -1.
        driver.AnswerMenu([&captions, caption](framework::TMenuItem& menu) -> framework::TMenuItem* {
            captions.clear();
            framework::TMenuItem* found = nullptr;
            for (int i = 0; i < menu.Count(); ++i) {
                captions.push_back(menu.Items(i)->Caption);
                if (menu.Items(i)->Caption == caption) found = menu.Items(i);
            }
            return found;
        });
    };

    choose("");
    EXPECT_EQ(controller_.ShowContextMenu(nullptr, folder, 10, 10, items, CMF_EXPLORE), -1);
    EXPECT_EQ(captions, (std::vector<std::string>{"&Open", "&Delete"}));
    const uint32_t flags = TUtCustomShellController::ContextMenuFlags(true, true);
    EXPECT_EQ(flags, CMF_EXPLORE | CMF_CANRENAME);  // extended verbs only while Shift is held
    choose("Rena&me");
    // Rename is only reported back, since the view does the label editing; the file must still be
    // there afterwards.
    EXPECT_EQ(controller_.ShowContextMenu(nullptr, folder, 10, 10, items, flags),
              TUtCustomShellController::cmdRename);
    EXPECT_EQ(captions, (std::vector<std::string>{"&Open", "Rena&me", "&Delete"}));
    EXPECT_TRUE(std::filesystem::exists(disk_ / "dir/a.txt"));

    choose("&Delete");
    EXPECT_EQ(controller_.ShowContextMenu(nullptr, folder, 10, 10, items, flags),
              TUtCustomShellController::cmdDelete);
    EXPECT_FALSE(std::filesystem::exists(disk_ / "dir/a.txt"));
    // Finding the old contents under the trash shows that the file was moved there and not just
    // removed.
    EXPECT_EQ(platform::testsupport::ReadNativeFile(platform::XdgDataHome() + "/Trash/files/a.txt"), "hello");
    ILFree(file);
    ILFree(folderList);
}

// The name is cut only if the path starts with two backslashes and the name contains " on ". The
// second case fails the first condition and the third case the second, so both names come back
// whole.
TEST(ShellNames, NetworkDisplayNamesLoseTheServerPart) {
    EXPECT_EQ(ShortNetworkName("\\\\SERVER1\\DATA", "DATA on SERVER1"), "DATA");
    EXPECT_EQ(ShortNetworkName("D:\\DATA on SERVER1", "DATA on SERVER1"), "DATA on SERVER1");
    EXPECT_EQ(ShortNetworkName("\\\\SERVER1\\DATA", "DATA"), "DATA");
}

}  // namespace
