// The window shown over a target disk that already holds files: drawn and answered over a disk with
// many folders and files (its tree and list scrolled to the end and back).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "catalog/testsupport/CatalogTestFixture.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/TreeView.h"
#include "framework/ui/Windows.h"
#include "platform/testsupport/TestDrives.h"
#include "sysutil/shell/UtShlViews.h"
#include "tools/offload/DiskFillRunForms.h"

namespace tools {
namespace {

using namespace framework;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

class TargetDiskWindowTest : public catalog::testsupport::TCatalogFixture {
protected:
    TTempFolder Disk;
    std::unique_ptr<TScopedDrives> Drives;

    void SetUp() override {
        TCatalogFixture::SetUp();
        Drives = std::make_unique<TScopedDrives>("D=" + Root.Path() + ";E=" + Disk.Path() +
                                                 "|label=TARGET|serial=00000001");
    }
    void TearDown() override {
        Drives.reset();
        TCatalogFixture::TearDown();
    }
    // Folders F01 … of Files files each.
    void FillDisk(int Folders, int Files) {
        for (int f = 1; f <= Folders; ++f) {
            char Folder[16];
            std::snprintf(Folder, sizeof Folder, Folders > 99 ? "F%04d" : "F%02d", f % 10000);
            if (Files == 0) std::filesystem::create_directories(Disk / Folder);
            for (int n = 1; n <= Files; ++n) {
                char Name[16];
                std::snprintf(Name, sizeof Name, "FILE%03d.TXT", n % 1000);
                Disk.WriteFile(std::string(Folder) + "/" + Name, "x");
            }
        }
    }
    // The window as drawn (KORVANE_GRABS: a folder), and under a real X server as the server
    // shows it (KORVANE_X_SHOTS: a folder; the window is handed to the server first).
    static void Grab(TFormDriver& Driver, TWinControl& Control, const char* Name) {
        if (const char* Dir = std::getenv("KORVANE_GRABS"))
            Driver.Grab(Control, std::string(Dir) + "/" + Name);
        if (const char* Dir = std::getenv("KORVANE_X_SHOTS");
            Dir && PresentWindowNow(Control.Handle(), 10000)) {
            EXPECT_EQ(std::system(("import -window root '" + std::string(Dir) + "/x-" + Name + "'").c_str()),
                      0);
        }
    }
};

// Many folders: more rows than the tree shows, so that its scroll bar comes as the tree fills at
// its first paint. The window draws whole (also after its tree was scrolled to the end, which shows
// the last folder's files in the list, and back), and each of its buttons answers.
TEST_F(TargetDiskWindowTest, ADiskWithManyFoldersIsDrawnAndAnswered) {
    struct TCase {
        int Folders, Files;
        TModalResult Wanted;
    };
    // Thirty folders of a hundred files (left alone, then returned from); a thousand empty folders.
    for (const TCase C : {TCase{30, 100, mrOk}, TCase{30, 100, mrCancel}, TCase{1000, 0, mrOk}}) {
        const TModalResult Wanted = C.Wanted;
        SCOPED_TRACE(std::to_string(C.Folders) + (Wanted == mrOk ? " leave" : " return"));
        if (!std::filesystem::exists(Disk / "F01") || C.Folders > 30) {
            std::filesystem::remove_all(Disk.Path());
            std::filesystem::create_directories(Disk.Path());
            FillDisk(C.Folders, C.Files);
        }
        std::unique_ptr<TDiskFillNotEmptyForm> Form(new TDiskFillNotEmptyForm(Application));
        Form->ShowDrive('E');
        int Folders = 0, Listed = 0, ListedAtEnd = 0, TopAtEnd = 0, TopAtStart = -1;
        Driver.AnswerWith([&](TCustomForm& F) {
            auto& N = dynamic_cast<TDiskFillNotEmptyForm&>(F);
            Driver.RunPending();
            Grab(Driver, N, "offload-notempty-many.png");
            // The disk's node is chosen, opened on its folders; the list shows them.
            TTreeNode* DiskNode = N.FolderList->Selected();
            ASSERT_NE(DiskNode, nullptr);
            Folders = DiskNode->Count();
            Listed = N.FileList->ItemCount();
            // The last folder (End), then the first node again (Home).
            N.FolderList->SetFocus();
            Driver.Key(VK_END);
            Driver.RunPending();
            TopAtEnd = N.FolderList->TopItem() ? N.FolderList->TopItem()->AbsoluteIndex() : -1;
            ListedAtEnd = N.FileList->ItemCount();
            Grab(Driver, N, "offload-notempty-many-end.png");
            Driver.Key(VK_HOME);
            Driver.RunPending();
            TopAtStart = N.FolderList->TopItem() ? N.FolderList->TopItem()->AbsoluteIndex() : -1;
            Driver.Click(Wanted == mrOk ? *N.LeaveBtn : *N.ReturnBtn);
        });
        EXPECT_EQ(Form->ShowModal(), Wanted);
        EXPECT_EQ(Folders, C.Folders);
        EXPECT_EQ(Listed, C.Folders);
        EXPECT_EQ(ListedAtEnd, C.Files);  // the files of the last folder
        EXPECT_GT(TopAtEnd, 0);
        EXPECT_EQ(TopAtStart, 0);
    }
}

}  // namespace
}  // namespace tools
