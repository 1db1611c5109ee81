// The offload window's copy or move run over disks that are folders with a size and cluster size:
// best fit per disk, re-cataloguing, the checks of the target and the overwrite question.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/testsupport/CatalogTestFixture.h"
#include "cataloging/dialogs/FileNotFoundForm.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "controls/kit/CoolGauge.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/FileCtrl.h"
#include "framework/stdctrls/Label.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/ReadOnlyFolder.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/UserEnv.h"
#include "sysutil/shell/UtShlViews.h"
#include "tools/cleanup/DupCleanForm.h"
#include "tools/offload/DiskFillForm.h"
#include "tools/offload/DiskFillRunForms.h"
#include "tools/shared/testsupport/DiskSnapshot.h"
#include "tools/shared/testsupport/FuseFatDisk.h"
#include "tools/shared/testsupport/NoByDefault.h"
#include "tools/shared/testsupport/ToolRuns.h"

namespace tools {
namespace {

using namespace framework;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

class DiskFillRunTest : public catalog::testsupport::TCatalogFixture {
protected:
    platform::testsupport::ScopedUserEnv Env;
    TTempFolder Disk1, Disk2;
    std::unique_ptr<TScopedDrives> RunDrives;
    TDiskFillForm* Form = nullptr;
    // What the copy window showed while each file was finishing.
    std::vector<std::string> CopyWindowLines;

    void SetUp() override {
        TCatalogFixture::SetUp();
        MapDisks("DISK");
        catalog::CurrentCatalogName = "Games";
        catalog::TCatalogStore Store;
        Store.CreateCatalogConfig(false, {30, 60, 20});
        Store.OpenCatalog(true);
        SetSleepHandler([this](uint32_t Ms) {
            if (Ms == 150 && Form && Form->CopyForm && CopyWindowLines.empty())
                if (const char* Dir = std::getenv("KORVANE_GRABS"))
                    Driver.Grab(*Form->CopyForm, std::string(Dir) + "/offload-copy.png");
            if (Ms == 150 && Form && Form->CopyForm)
                CopyWindowLines.push_back(Form->CopyForm->SerialNumber->Caption() + " " +
                                          Form->CopyForm->FileSize->Caption());
        });
    }
    void TearDown() override {
        if (Form) Form->Free();
        Form = nullptr;
        SetSleepHandler([](uint32_t) {});
        RunDrives.reset();
        TCatalogFixture::TearDown();
    }
    // Two empty disks of 1 MiB in clusters of 512 bytes, labelled Prefix + 1 and Prefix + 2.
    void MapDisks(const std::string& Prefix) {
        RunDrives.reset();
        for (const TTempFolder* Disk : {&Disk1, &Disk2}) {
            std::filesystem::remove_all(Disk->Path());
            std::filesystem::create_directories(Disk->Path());
        }
        RunDrives = std::make_unique<TScopedDrives>(
            "D=" + Root.Path() + ";E=" + Disk1.Path() + "|label=" + Prefix +
            "1|serial=1A2B3C4D|size=1048576|cluster=512" + ";F=" + Disk2.Path() + "|label=" + Prefix +
            "2|serial=00000002|size=1048576|cluster=512");
    }
    void WriteSized(const std::string& Name, size_t Size) {
        Root.WriteFile("FILES/" + Name, std::string(Size, 'x'));
    }
    void Open() {
        Form = TCustomForm::Create<TDiskFillForm>(Application);
        Form->Folder->SetCaption("D:\\FILES");
        Form->Show();
        Driver.RunPending();
        Form->List.TagAll(true);
    }
    // The prompt answered with a drive (and Proceed).
    void Prompt(char Drive, bool CatalogAfter = true) {
        Driver.AnswerWith(
            [Drive, CatalogAfter](TCustomForm& F) {
                auto& P = dynamic_cast<TDiskFillPromptForm&>(F);
                EXPECT_EQ(P.Caption(), "Insert Disk In Target Drive");
                P.TargetDrive->SetDrive(Drive);
                P.CatalogAfter->SetChecked(CatalogAfter);
                EXPECT_EQ(P.DFCatalogSubFolders->Enabled(), CatalogAfter);
                P.SetModalResult(mrOk);
            },
            mrOk);
    }
    static std::vector<std::string> Files(const TTempFolder& Folder) { return Files(Folder.Path()); }
    static std::vector<std::string> Files(const std::string& Folder) {
        std::vector<std::string> Names;
        for (const auto& E : std::filesystem::directory_iterator(Folder))
            Names.push_back(E.path().filename());
        std::sort(Names.begin(), Names.end());
        return Names;
    }
    // D: (the test's folder) as the disk SOURCE and E: (Disk1) as DISK1; D:\\FILES\\ catalogued.
    void CatalogueSourceFiles() {
        RunDrives.reset();
        RunDrives = std::make_unique<TScopedDrives>("D=" + Root.Path() +
                                                    "|label=SOURCE|serial=0000ABCD;E=" + Disk1.Path() +
                                                    "|label=DISK1|serial=00000001|size=1048576|cluster=512");
        ASSERT_TRUE(testsupport::CatalogueFolder('D', "D:\\FILES\\"));
    }
    // The *.BIN files of the source moved to E:, the target catalogued after.
    void MoveBinFiles() {
        Open();
        Form->List.TagAll(false);
        Form->List.TagMatching("*.BIN", true);
        Prompt('E', true);
        Driver.Click(*Form->MoveBtn);
        Driver.RunPending();
    }
    // The catalogued names of a volume.
    std::vector<std::string> Catalogued(const std::string& Volume) {
        auto T = Table("Games_CAT");
        T->Open();
        std::vector<std::string> Names;
        for (T->First(); !T->Eof(); T->Next())
            if (T->FieldByName("VolumeLabel")->AsString() == Volume)
                Names.push_back(T->FieldByName("FileName")->AsString());
        std::sort(Names.begin(), Names.end());
        return Names;
    }
};

TEST_F(DiskFillRunTest, TwoDisksAreFilledByBestFitAndCataloguedAgain) {
    for (const bool Move : {false, true}) {
        SCOPED_TRACE(Move ? "move" : "copy");
        WriteSized("A600.BIN", 600 * 1024);
        WriteSized("B500.BIN", 500 * 1024);
        WriteSized("C400.BIN", 400 * 1024);
        const std::string Prefix = Move ? "MOVE" : "COPY";
        MapDisks(Prefix);
        CopyWindowLines.clear();
        Open();
        Prompt('E');
        Prompt('F');
        Driver.Click(Move ? *Form->MoveBtn : *Form->CopyBtn);
        Driver.RunPending();
        EXPECT_EQ(Files(Disk1), (std::vector<std::string>{"A600.BIN", "C400.BIN"}));
        EXPECT_EQ(Files(Disk2), (std::vector<std::string>{"B500.BIN"}));
        EXPECT_EQ(Catalogued(Prefix + "1"), (std::vector<std::string>{"A600.BIN", "C400.BIN"}));
        EXPECT_EQ(Catalogued(Prefix + "2"), (std::vector<std::string>{"B500.BIN"}));
        ASSERT_FALSE(CopyWindowLines.empty());
        EXPECT_EQ(CopyWindowLines[0], "1A2B-3C4D Filesize Is 614,400 Bytes");
        EXPECT_EQ(Form->List.TaggedFiles, 0);
        // A move deletes the sources and reads the folder again; a copy leaves both alone.
        EXPECT_EQ(Form->List.Count(), Move ? 0 : 3);
        EXPECT_EQ(std::filesystem::exists(Root / "FILES/A600.BIN"), !Move);
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DiskFillRunTest, ATargetWithFilesIsShownAndCanBeErasedOrLeft) {
    WriteSized("ONE.BIN", 1000);
    Disk1.WriteFile("OLD/KEEP.TXT", "old");
    Disk1.WriteFile(".hidden", "h");
    Open();
    // Return To Disk Prompt: nothing copied, the prompt comes back (and is cancelled).
    Prompt('E', false);
    Driver.AnswerWith(
        [this](TCustomForm& F) {
            auto& N = dynamic_cast<TDiskFillNotEmptyForm&>(F);
            EXPECT_EQ(N.Caption(), "Existing Files And Folders Detected On The Target Disk");
            EXPECT_EQ(N.FolderList->RootFolder(), "E:\\");
            if (const char* Dir = std::getenv("KORVANE_GRABS"))
                Driver.Grab(N, std::string(Dir) + "/offload-notempty.png");
            N.SetModalResult(mrCancel);
        },
        mrCancel);
    Driver.Answer(mrCancel);
    Driver.Click(*Form->CopyBtn);
    Driver.RunPending();
    EXPECT_EQ(Files(Disk1), (std::vector<std::string>{".hidden", "OLD"}));
    EXPECT_EQ(Form->List.TaggedFiles, 1);

    // Erase Disk And Continue empties the disk, hidden files too, and the file is copied.
    Prompt('E', false);
    Driver.AnswerWith([](TCustomForm& F) { dynamic_cast<TDiskFillNotEmptyForm&>(F).EraseBtn->Click(); });
    Driver.Answer(mrYes);
    Driver.Click(*Form->CopyBtn);
    Driver.RunPending();
    EXPECT_EQ(Files(Disk1), (std::vector<std::string>{"ONE.BIN"}));
    EXPECT_EQ(Form->List.TaggedFiles, 0);
}

// The window over a target disk that holds files never erases them on a stray key: Return leaves
// them and goes on, and the erase itself asks once, naming the drive and what it takes, with No as
// the default.
TEST_F(DiskFillRunTest, ReturnInTheTargetDiskWindowLeavesEveryFileThere) {
    WriteSized("ONE.BIN", 1000);
    Disk1.WriteFile("OLD/KEEP.TXT", "old");
    Disk1.WriteFile(".hidden", "h");
    Disk1.WriteFile("TWO.TXT", "two");
    Open();
    Prompt('E', false);
    bool LeaveFocused = false, LeaveDefault = false, EraseDefault = true;
    Driver.AnswerWith([&](TCustomForm& F) {
        auto& N = dynamic_cast<TDiskFillNotEmptyForm&>(F);
        LeaveFocused = N.LeaveBtn->Focused();
        LeaveDefault = N.LeaveBtn->Default();
        EraseDefault = N.EraseBtn->Default();
        Driver.Key(VK_RETURN);
    });
    Driver.Click(*Form->CopyBtn);
    Driver.RunPending();
    EXPECT_TRUE(LeaveFocused);
    EXPECT_TRUE(LeaveDefault);
    EXPECT_FALSE(EraseDefault);
    EXPECT_EQ(Files(Disk1), (std::vector<std::string>{".hidden", "OLD", "ONE.BIN", "TWO.TXT"}));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "OLD/KEEP.TXT"), "old");
}

TEST_F(DiskFillRunTest, ErasingTheTargetDiskAsksOnceWithNoAsTheDefault) {
    const std::string Question =
        "Erase Drive E:?\r\n\r\nEvery File And Folder On The Disk In Drive E: (3 Files And 1 Folder) Is "
        "Erased For Good: Nothing Brings Them Back.";
    for (const auto& C : testsupport::NoByDefaultAnswers()) {
        SCOPED_TRACE(C.What);
        const bool Erased = C.Yes;
        MapDisks("DISK");
        Root.WriteFile("FILES/ONE.BIN", std::string(1000, 'x'));
        Disk1.WriteFile("OLD/KEEP.TXT", "old");
        Disk1.WriteFile(".hidden", "h");
        Disk1.WriteFile("TWO.TXT", "two");
        Driver.Shown.clear();
        Open();
        Prompt('E', false);
        Driver.AnswerWith(
            [this](TCustomForm& F) { Driver.Click(*dynamic_cast<TDiskFillNotEmptyForm&>(F).EraseBtn); },
            mrCancel);
        testsupport::TBoxDefaults Seen;
        testsupport::AnswerRecordingDefaults(Driver, C, Seen);
        if (!Erased) Driver.Answer(mrCancel);  // the prompt again: the run ends
        Driver.Click(*Form->CopyBtn);
        Driver.RunPending();
        EXPECT_TRUE(Seen.NoDefault);
        EXPECT_FALSE(Seen.YesDefault);
        EXPECT_TRUE(Seen.NoFocused);
        ASSERT_FALSE(Driver.Shown.empty());
        size_t Asked = 0;
        for (const auto& S : Driver.Shown)
            if (S.Text == Question) ++Asked;
        EXPECT_EQ(Asked, 1u);
        const std::vector<std::string> Left = Erased ? std::vector<std::string>{"ONE.BIN"}
                                                     : std::vector<std::string>{".hidden", "OLD", "TWO.TXT"};
        EXPECT_EQ(Files(Disk1), Left);
        Form->Free();
        Form = nullptr;
    }
}

// Once the disk is erased no question names a file it held: the copy finds the name free.
TEST_F(DiskFillRunTest, AfterTheTargetIsErasedNoQuestionNamesAFileItHeld) {
    WriteSized("A.TXT", 1000);
    WriteSized("B.TXT", 900);
    Disk1.WriteFile("A.TXT", "the disk's own");
    Disk1.WriteFile("b.txt", "the disk's own");
    Open();
    Prompt('E', false);
    Driver.AnswerWith(
        [this](TCustomForm& F) { Driver.Click(*dynamic_cast<TDiskFillNotEmptyForm&>(F).EraseBtn); });
    Driver.Answer(mrYes);  // the erase
    Driver.Click(*Form->MoveBtn);
    Driver.RunPending();
    for (const auto& S : Driver.Shown) EXPECT_EQ(S.Text.find("Already Exists"), std::string::npos) << S.Text;
    EXPECT_EQ(Files(Disk1), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "A.TXT"), std::string(1000, 'x'));
    EXPECT_EQ(Form->List.TaggedFiles, 0);
    EXPECT_EQ(Driver.PendingAnswers(), 0u);
}

// The erase is judged by the disk read again afterwards: a file that is back on it (a driver that
// lost the delete, another program) keeps the window open and is shown, and only then asked about.
TEST_F(DiskFillRunTest, TheTargetsEraseIsJudgedByTheDiskReadAgain) {
    WriteSized("A.TXT", 1000);
    Disk1.WriteFile("A.TXT", "the disk's own");
    Open();
    const std::string DiskRoot = std::filesystem::path(Disk1.Path()).lexically_normal().string();
    bool Deleted = false, Back = false;
    platform::TScopedFileFault Fault(
        [&](platform::TFileOperation Op, const std::string& Path, int64_t, uint32_t) -> platform::TFileFault {
            if (Op == platform::TFileOperation::Delete && Path.size() > 5 &&
                Path.compare(Path.size() - 5, 5, "A.TXT") == 0)
                Deleted = true;
            if (Op == platform::TFileOperation::Search && Deleted && !Back &&
                std::filesystem::path(Path).lexically_normal() == std::filesystem::path(DiskRoot)) {
                Back = true;
                std::ofstream(DiskRoot + "/A.TXT") << "back again";
            }
            return {};
        });
    Prompt('E', false);
    bool StayedOpen = false;
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            Driver.Click(*dynamic_cast<TDiskFillNotEmptyForm&>(F).EraseBtn);
            StayedOpen = F.ModalResult() == mrNone;
        },
        mrOk);             // then Leave Files Alone And Continue
    Driver.Answer(mrYes);  // the erase
    Driver.Answer(mrOk);   // the error
    Driver.Answer(mrNo);   // the question about the file that is there
    Driver.Click(*Form->CopyBtn);
    Driver.RunPending();
    EXPECT_TRUE(Back);
    EXPECT_TRUE(StayedOpen);
    std::vector<std::string> Said;
    for (const auto& S : Driver.Shown)
        if (S.Kind == "message") Said.push_back(S.Text.substr(0, S.Text.find('\r')));
    EXPECT_EQ(Said, (std::vector<std::string>{"Erase Drive E:?",
                                              "Error(s) Were Encountered Erasing Target Drive.", "A.TXT"}));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "A.TXT"), "back again");
}

// The explanation above the disk's tree and list is as high as its wrapped lines at any width of
// the window, so neither covers a line of it.
TEST_F(DiskFillRunTest, TheNotEmptyWindowShowsEveryLineOfItsExplanation) {
    std::unique_ptr<TDiskFillNotEmptyForm> N(new TDiskFillNotEmptyForm(Application));
    N->ShowDrive('E');
    N->Show();
    for (const int Width : {640, 600, 900, 1400}) {
        SCOPED_TRACE(Width);
        N->SetClientWidth(Width);
        Driver.RunPending();
        const int Lines = int(N->Explanation->WrappedLines().size());
        EXPECT_GE(Lines, 3);
        EXPECT_GE(N->Explanation->Height(), Lines * N->Explanation->Canvas().TextHeight("Wg"));
        for (const std::string& Line : N->Explanation->WrappedLines())
            EXPECT_LE(N->Explanation->Canvas().TextWidth(Line), N->Explanation->Width()) << Line;
        EXPECT_GE(N->FolderPanel->Top(), N->Explanation->Top() + N->Explanation->Height());
        EXPECT_GE(N->FileList->Top(), N->Explanation->Top() + N->Explanation->Height());
    }
    if (const char* Dir = std::getenv("KORVANE_GRABS"))
        Driver.Grab(*N, std::string(Dir) + "/offload-notempty-600.png");
}

TEST_F(DiskFillRunTest, ExistingFilesAreOverwrittenOnlyWhenTheUserSaysSo) {
    // Largest first: A, B, C, D. A, B and C exist on both disks, D on neither.
    const std::vector<std::pair<const char*, size_t>> Sized = {
        {"A.BIN", 8000}, {"B.BIN", 7000}, {"C.BIN", 6000}, {"D.BIN", 5000}};
    for (const auto& [Name, Size] : Sized) {
        WriteSized(Name, Size);
        if (std::string(Name) == "D.BIN") continue;
        Disk1.WriteFile(Name, "disk 1");
        Disk2.WriteFile(Name, "disk 2");
    }
    std::filesystem::last_write_time(Root / "FILES/A.BIN", std::chrono::floor<std::chrono::seconds>(
                                                               std::filesystem::file_time_type::clock::now() -
                                                               std::chrono::hours(24 * 30)));
    std::filesystem::permissions(Root / "FILES/A.BIN", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    Open();
    Prompt('E', false);
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });  // leave the files alone
    Driver.Answer(mrYes);                                               // A.BIN
    Driver.Answer(mrNoToAll);                                           // B.BIN, and C.BIN without a question
    Driver.Click(*Form->CopyBtn);
    Driver.RunPending();
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "A.BIN"), std::string(8000, 'x'));
    EXPECT_TRUE(platform::GetFileAttributes("E:\\A.BIN") & platform::FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(std::filesystem::last_write_time(Disk1 / "A.BIN"),
              std::filesystem::last_write_time(Root / "FILES/A.BIN"));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "B.BIN"), "disk 1");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "C.BIN"), "disk 1");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "D.BIN"), std::string(5000, 'x'));
    // Declined files were not offered again, and keep their tags: nothing was done with them.
    EXPECT_EQ(Form->List.TaggedFiles, 2);
    EXPECT_EQ(Form->RunMessage->Caption(),
              "Copy Finished: 2 Files (13,000 Bytes) Copied To 1 Disk.  2 Files Stay Tagged.");
    for (int32_t N = 1; N <= Form->List.Count(); ++N)
        EXPECT_EQ(Form->List.Rec(N).Tagged,
                  Form->List.Rec(N).Name == "B.BIN" || Form->List.Rec(N).Name == "C.BIN")
            << Form->List.Rec(N).Name;

    // The answers hold for one disk only: the next one asks again.
    Form->List.TagAll(true);
    Prompt('F', false);
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });
    Driver.Answer(mrCancel);    // closing the question on A.BIN: not overwritten
    Driver.Answer(mrYesToAll);  // B.BIN, and C.BIN without a question
    Driver.Click(*Form->CopyBtn);
    Driver.RunPending();
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk2 / "A.BIN"), "disk 2");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk2 / "B.BIN"), std::string(7000, 'x'));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk2 / "C.BIN"), std::string(6000, 'x'));
    std::vector<std::string> Asked;
    for (const auto& S : Driver.Shown)
        if (S.Text.find("\r\n\r\nThis File Already Exists In The Target Folder.  Overwrite (Even If Marked "
                        "As \"Read Only\")?") != std::string::npos)
            Asked.push_back(S.Text.substr(0, S.Text.find('\r')));
    EXPECT_EQ(Asked, (std::vector<std::string>{"A.BIN", "B.BIN", "A.BIN", "B.BIN"}));
}

// The file on the disk is gone for good once replaced: Return and Escape at the overwrite question
// keep it, and only Yes itself replaces it.
TEST_F(DiskFillRunTest, TheOverwriteQuestionDefaultsToNo) {
    for (const auto& C : testsupport::NoByDefaultAnswers()) {
        SCOPED_TRACE(C.What);
        const bool Replaced = C.Yes;
        MapDisks("DISK");
        Root.WriteFile("FILES/A.BIN", std::string(1000, 'x'));
        Disk1.WriteFile("A.BIN", "the disk's own");
        Open();
        Prompt('E', false);
        Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });  // leave the files alone
        testsupport::TBoxDefaults Seen;
        testsupport::AnswerRecordingDefaults(Driver, C, Seen);
        Driver.Click(*Form->CopyBtn);
        Driver.RunPending();
        EXPECT_TRUE(Seen.NoDefault && Seen.NoFocused);
        EXPECT_FALSE(Seen.YesDefault);
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "A.BIN"),
                  Replaced ? std::string(1000, 'x') : std::string("the disk's own"));
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DiskFillRunTest, TheOffloadedFolderAsTargetNeverLosesItsFiles) {
    WriteSized("ONLY.BIN", 3000);
    RunDrives.reset();
    RunDrives = std::make_unique<TScopedDrives>("D=" + Root.Path() + ";G=" + (Root / "FILES") +
                                                "|size=1048576|cluster=512");
    Open();
    Prompt('G', false);
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });
    Driver.Click(*Form->MoveBtn);
    Driver.RunPending();
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Root / "FILES/ONLY.BIN"), std::string(3000, 'x'));
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"ONLY.BIN\r\n\r\nThe Source And Destination Are The Same File"}));
    // Nothing was done with it: it stays tagged.
    EXPECT_EQ(Form->List.TaggedFiles, 1);
}

TEST_F(DiskFillRunTest, ErrorsOfTheTargetReturnToThePrompt) {
    WriteSized("ONE.BIN", 1000);
    RunDrives.reset();
    RunDrives = std::make_unique<TScopedDrives>("D=" + Root.Path() + ";Q=" + (Root / "NOT-THERE") +
                                                ";E=" + Disk1.Path() + "|size=1048576|cluster=512");
    Open();
    Prompt('Q', false);
    Driver.Answer(mrCancel);
    Driver.Click(*Form->CopyBtn);
    Driver.RunPending();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Error Determining Disk Size (Drive Q:)"}));

    // A drive that answers for its size and then no longer for its free space.
    Driver.Shown.clear();
    Prompt('E', false);
    Driver.Answer(mrCancel);
    {
        int Queries = 0;
        platform::TScopedFileFault Fault(
            [&](platform::TFileOperation Op, const std::string&, int64_t, uint32_t) {
                platform::TFileFault F;
                if (Op == platform::TFileOperation::SpaceQuery && ++Queries == 2) F.Error = 21;
                return F;
            });
        Driver.Click(*Form->CopyBtn);
        Driver.RunPending();
        EXPECT_EQ(Queries, 2);
    }
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Error Determining Disk Free Space (Drive E:)"}));
    EXPECT_EQ(Form->List.TaggedFiles, 1);

    // A target that cannot be created finishes the disk; the file stays tagged. The message names
    // the file and the reason: a root folder may be full only when there was no room.
    struct TCase {
        uint32_t Error;
        const char* Text;
    };
    const TCase Cases[] = {
        {platform::ERROR_ACCESS_DENIED,
         "E:\\ONE.BIN\r\n\r\nError Opening Destination File For Output\r\n\r\n(access was denied)"},
        {platform::ERROR_DISK_FULL,
         "E:\\ONE.BIN\r\n\r\nError Opening Destination File For Output.\r\n\r\nThe Target Disk's Root "
         "Directory "
         "May Be Full\r\n\r\n(the disk is full)"},
    };
    for (const TCase& C : Cases) {
        Driver.Shown.clear();
        Prompt('E', false);
        Driver.Answer(mrCancel);
        {
            platform::TScopedFileFault Fault(
                [&](platform::TFileOperation Op, const std::string& Path, int64_t, uint32_t) {
                    platform::TFileFault F;
                    if (Op == platform::TFileOperation::Open && Path.rfind(Disk1.Path(), 0) == 0)
                        F.Error = C.Error;
                    return F;
                });
            Driver.Click(*Form->CopyBtn);
            Driver.RunPending();
        }
        EXPECT_EQ(Texts(), (std::vector<std::string>{C.Text}));
        EXPECT_EQ(Form->List.TaggedFiles, 1);
        EXPECT_TRUE(Files(Disk1).empty());
    }
}

TEST_F(DiskFillRunTest, NothingTaggedIsAnError) {
    Open();
    Form->List.TagAll(false);
    Driver.Click(*Form->CopyBtn);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"No Files Have Been Tagged"}));
}

TEST_F(DiskFillRunTest, ARecommendedDiskMustCarryItsLabelAndIsNotChecked) {
    WriteSized("ONE.BIN", 200 * 1024);
    Disk1.WriteFile("OLD.TXT", "a catalogued disk holds files");
    {
        auto Sum = Table("Games_SUM");
        Sum->Open();
        for (const auto& [Label, Free] : std::vector<std::pair<std::string, double>>{
                 {"SMALL", 100 * 1024}, {"DISK1", 500 * 1024}, {"MIDDLE", 300 * 1024}}) {
            Sum->Append();
            Sum->FieldByName("CatalogVolumeLabel")->SetAsString(Label);
            Sum->FieldByName("ActualVolumeLabel")->SetAsString(Label);
            Sum->FieldByName("CatalogedFrom")->SetAsString("E:\\");
            Sum->FieldByName("DiskFree")->SetAsFloat(Free);
            Sum->Post();
        }
    }
    Open();
    std::vector<std::string> Offered;
    Driver.AnswerWith(
        [&](TCustomForm& F) {
            auto& P = dynamic_cast<TDiskFillPromptForm&>(F);
            if (const char* Dir = std::getenv("KORVANE_GRABS"))
                Driver.Grab(P, std::string(Dir) + "/offload-prompt.png");
            // The first offer is the roomiest disk; with the wrong disk in the drive it stays open.
            Driver.AnswerWith([&](TCustomForm& R) {
                auto& Offer = dynamic_cast<TDiskFillRecommendForm&>(R);
                Offered.push_back(Offer.VolumeLabel->Caption() + " " + Offer.FreeSpace->Caption());
                Offer.TargetDrive->SetDrive('F');
                Offer.ProceedBtn->Click();
                EXPECT_EQ(Offer.ModalResult(), mrNone);
                Offer.TargetDrive->SetDrive('E');
                Offer.ProceedBtn->Click();
            });
            P.BitBtn4->Click();
        },
        mrCancel);
    Driver.Click(*Form->CopyBtn);
    Driver.RunPending();
    EXPECT_EQ(Offered, (std::vector<std::string>{"DISK1 ( 512,000 Bytes Free )"}));
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "The Volume Label On This Disk (DISK2) Is Not The Same As That Recommended"}));
    // No not-empty question for a recommended disk: the file went on beside the old one.
    EXPECT_EQ(Files(Disk1), (std::vector<std::string>{"OLD.TXT", "ONE.BIN"}));
}

// ---- A move acts only on the file it means ---------------------------------------------------------

// The bytes of every file below the folders, as hashes (a file's bytes are somewhere when their hash
// is among them).
std::multiset<size_t> ContentHashes(const std::vector<std::string>& Folders) {
    std::multiset<size_t> Out;
    for (const std::string& Folder : Folders)
        for (const auto& E : std::filesystem::recursive_directory_iterator(Folder))
            if (E.is_regular_file())
                Out.insert(std::hash<std::string>{}(platform::testsupport::ReadNativeFile(E.path())));
    return Out;
}

bool AllKept(const std::multiset<size_t>& Before, const std::multiset<size_t>& After) {
    for (size_t H : Before)
        if (After.count(H) == 0) return false;
    return true;
}

TEST_F(DiskFillRunTest, AMoveActsOnlyOnTheFileEachListedNameMeans) {
    struct TCase {
        const char* What;
        std::vector<std::pair<std::string, std::string>> Sources;  // name, bytes
        std::vector<std::string> Target;                           // what the target holds after
        std::vector<std::string> LeftInSource;
        std::vector<std::string> Messages;
        std::vector<std::pair<std::string, std::string>> OnTargetBefore = {};
    };
    const std::string Escaped =
        "\x01"
        "41\x01";
    const std::vector<TCase> Cases = {
        {"case twins: each moves as itself, nothing is overwritten",
         {{"A.TXT", "upper case, the longer one"}, {"a.txt", "lower"}},
         {"A.TXT", "a.txt"},
         {},
         {}},
        {"a name shaped like the escape of another name is never read as that name",
         {{Escaped, "escape-shaped"}, {"A", "plain A"}},
         {"A"},
         {Escaped},
         {Escaped + "\r\n\r\n" + cataloging::kConvertedNameText}},
        {"the target's case twin of a name is not the file to overwrite",
         {{"B.TXT", "the moved one"}},
         {"B.TXT", "b.txt"},
         {},
         {},
         {{"b.txt", "the target's own"}}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        std::filesystem::remove_all(Root / "FILES");
        for (const auto& [Name, Bytes] : C.Sources) Root.WriteFile("FILES/" + Name, Bytes);
        MapDisks("DISK");
        // A file of the target that no listed name means must stay as it is.
        Disk1.WriteFile("OTHER.TXT", "not in the list");
        for (const auto& [Name, Bytes] : C.OnTargetBefore) Disk1.WriteFile(Name, Bytes);
        const auto Before = ContentHashes({Root / "FILES", Disk1.Path()});
        Driver.Shown.clear();
        Open();
        Prompt('E', false);
        Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });  // the target holds a file
        Driver.Click(*Form->MoveBtn);
        Driver.RunPending();
        std::vector<std::string> Target = Files(Disk1);
        Target.erase(std::find(Target.begin(), Target.end(), "OTHER.TXT"));
        EXPECT_EQ(Target, C.Target);
        EXPECT_EQ(Files(Root / "FILES"), C.LeftInSource);
        EXPECT_EQ(Texts(), C.Messages);
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "OTHER.TXT"), "not in the list");
        for (const auto& [Name, Bytes] : C.OnTargetBefore)
            EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / Name), Bytes);
        for (const auto& [Name, Bytes] : C.Sources) {
            const bool Moved = std::find(C.Target.begin(), C.Target.end(), Name) != C.Target.end();
            EXPECT_EQ(platform::testsupport::ReadNativeFile(Moved ? Disk1 / Name : Root / ("FILES/" + Name)),
                      Bytes)
                << Name;
        }
        EXPECT_TRUE(AllKept(Before, ContentHashes({Root / "FILES", Disk1.Path()})));
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DiskFillRunTest, AMoveDeletesOnlyASourceThatIsTheFileItCopiedAndOnItsDisk) {
    const std::string Old(3 * FileCopyBlockSize + 100, 'o');
    const std::string Saved = "the version saved while the copy ran";
    struct TCase {
        const char* What;
        platform::TFileOperation Operation;
        bool OnTarget;
        std::string TargetHolds;  // "" when the target has no copy
        std::string SourceHolds;
        std::vector<std::string> Messages;
    };
    const std::vector<TCase> Cases = {
        {"a new version renamed over the source while it is read",
         platform::TFileOperation::Read,
         false,
         Old,
         Saved,
         {SourceChangedText("BIG.BIN")}},
        {"a copy that cannot be flushed to its disk",
         platform::TFileOperation::Flush,
         true,
         "",
         Old,
         {"E:\\BIG.BIN\r\n\r\nError Writing To Destination File\r\n\r\n(the disk is full)"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        std::filesystem::remove_all(Root / "FILES");
        Root.WriteFile("FILES/BIG.BIN", Old);
        MapDisks("DISK");
        Driver.Shown.clear();
        Open();
        Prompt('E', false);
        bool Done = false;
        const std::string SourceNative = Root / "FILES/BIG.BIN";
        platform::TScopedFileFault Fault([&](platform::TFileOperation Op, const std::string& Native,
                                             int64_t Position, uint32_t) -> platform::TFileFault {
            if (Done || Op != C.Operation) return {};
            if (C.OnTarget && Native.rfind(Disk1.Path(), 0) == 0) {
                Done = true;
                return {platform::ERROR_DISK_FULL, -1};
            }
            if (!C.OnTarget && Native == SourceNative && Position >= int64_t(FileCopyBlockSize)) {
                // Saved the way editors save: a whole new file renamed over the name.
                Done = true;
                Root.WriteFile("FILES/BIG.NEW", Saved);
                std::filesystem::rename(Root / "FILES/BIG.NEW", SourceNative);
            }
            return {};
        });
        Driver.Click(*Form->MoveBtn);
        Driver.RunPending();
        EXPECT_TRUE(Done);
        EXPECT_EQ(std::filesystem::exists(Disk1 / "BIG.BIN"), !C.TargetHolds.empty());
        if (!C.TargetHolds.empty()) {
            EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "BIG.BIN"), C.TargetHolds);
        }
        EXPECT_EQ(platform::testsupport::ReadNativeFile(SourceNative), C.SourceHolds);
        EXPECT_EQ(Texts(), C.Messages);
        Form->Free();
        Form = nullptr;
    }
}

TEST_F(DiskFillRunTest, AfterAMoveCataloguedOnTheTargetNoMovedFileIsItsOwnDuplicate) {
    Root.WriteFile("FILES/ONE.BIN", std::string(3000, '1'));
    Root.WriteFile("FILES/TWO.BIN", std::string(2000, '2'));
    Root.WriteFile("FILES/STAYS.TXT", "not tagged");
    Root.WriteFile("FILES/SUB/ONE.BIN", std::string(3000, '1'));  // a true duplicate elsewhere
    ASSERT_NO_FATAL_FAILURE(CatalogueSourceFiles());
    ASSERT_EQ(Catalogued("SOURCE"), (std::vector<std::string>{"ONE.BIN", "ONE.BIN", "STAYS.TXT", "TWO.BIN"}));
    MoveBinFiles();
    EXPECT_EQ(Files(Disk1), (std::vector<std::string>{"ONE.BIN", "TWO.BIN"}));
    EXPECT_EQ(Catalogued("DISK1"), (std::vector<std::string>{"ONE.BIN", "TWO.BIN"}));
    // The source's entries of the moved files are gone; the file left behind and the copy in
    // the folder below stay.
    EXPECT_EQ(Catalogued("SOURCE"), (std::vector<std::string>{"ONE.BIN", "STAYS.TXT"}));
    Form->Free();
    Form = nullptr;

    // The duplicate cleanup finds ONE.BIN twice (the copy in \FILES\SUB and the moved one), TWO.BIN
    // not at all.
    {
        auto Categories = Table("Categories");
        catalog::DefineTable(*Categories, catalog::CategoriesSchema());
        Categories->CreateTable();
    }
    auto* Cleanup = TCustomForm::Create<TDupCleanForm>(Application);
    Cleanup->Mode = 0;
    Cleanup->PatternEdit->SetText("*");
    Cleanup->Show();
    Driver.RunPending();
    std::vector<std::string> Rows;
    for (Cleanup->ResultTable->First(); !Cleanup->ResultTable->Eof(); Cleanup->ResultTable->Next())
        Rows.push_back(Cleanup->ResultTable->FieldByName("FileName")->AsString() + "|" +
                       Cleanup->ResultTable->FieldByName("VolumeLabel")->AsString());
    std::sort(Rows.begin(), Rows.end());
    EXPECT_EQ(Rows, (std::vector<std::string>{"ONE.BIN|DISK1", "ONE.BIN|SOURCE"}));
    Cleanup->Free();
}

// The catalog's disk fails every write (or every read) with an input/output error from a point of
// a move on (the move catalogues the target after). Whatever is said names the cause in the
// program's words (in the window's own box or the program handler's); no file is lost, each whole
// on its source or on the target; and once the disk works again the next opening leaves the
// source's entries listing what its disk still holds.
TEST_F(DiskFillRunTest, AMoveOnACatalogDiskThatFailsSaysWhyAndLosesNothing) {
    const std::string Catalogs = Root.Path() + "/";
    const std::map<std::string, std::string> Moved{{"ONE.BIN", std::string(3000, '1')},
                                                   {"TWO.BIN", std::string(2000, '2')}};
    const auto Prepare = [&] {
        if (Form) Form->Free();
        Form = nullptr;
        for (const char* Volume : {"SOURCE", "DISK1"})
            if (!Catalogued(Volume).empty()) catalog::RemoveVolume("Games", Volume);
        std::filesystem::remove_all(Root / "FILES");
        for (const auto& E : std::filesystem::directory_iterator(Disk1.Path()))
            std::filesystem::remove_all(E.path());
        for (const auto& [Name, Bytes] : Moved) Root.WriteFile("FILES/" + Name, Bytes);
        Root.WriteFile("FILES/STAYS.TXT", "not tagged");
        ASSERT_NO_FATAL_FAILURE(CatalogueSourceFiles());
        ASSERT_EQ(Catalogued("SOURCE"), (std::vector<std::string>{"ONE.BIN", "STAYS.TXT", "TWO.BIN"}));
        Driver.Shown.clear();
    };
    const auto Move = [&] {
        try {
            MoveBinFiles();
        } catch (...) {
            if (Form) Form->Free();
            Form = nullptr;
            throw;
        }
        if (Form) Form->Free();
        Form = nullptr;
    };
    const auto Check = [&](const std::string& Said) {
        EXPECT_TRUE(catalog::InterruptedOperations("Games").empty()) << Said;
        std::vector<std::string> Expected{"STAYS.TXT"};
        for (const auto& [Name, Bytes] : Moved) {
            const bool OnSource = std::filesystem::exists(Root / ("FILES/" + Name));
            const std::string Whole =
                platform::testsupport::ReadNativeFile(OnSource ? Root / ("FILES/" + Name) : Disk1 / Name);
            EXPECT_EQ(Whole, Bytes) << Name << (OnSource ? " on its source" : " on the target") << "\n"
                                    << Said;
            if (OnSource) Expected.push_back(Name);
        }
        std::sort(Expected.begin(), Expected.end());
        EXPECT_EQ(Catalogued("SOURCE"), Expected) << Said;
    };
    for (const bool Reads : {false, true})
        testsupport::FailCatalogDiskAtPoints(
            Driver, Reads,
            [&](const std::string& Native) {
                return Native.starts_with(Catalogs) && !Native.starts_with(Catalogs + "FILES/");
            },
            Prepare, Move, Check);
}

// ---- Every kind of disk: case-blind targets, links, overwrites, recommendations ------------------

// A suite of its own, so that each suite stays short.
class DiskFillRunEveryDiskTest : public DiskFillRunTest {};

TEST_F(DiskFillRunEveryDiskTest, AMoveOntoACaseBlindDiskNeverTakesOneSpellingForTheOther) {
    // Largest first: OLD.BIN (on the target already, Yes to All), A.TXT, then a.txt.
    Root.WriteFile("FILES/OLD.BIN", std::string(9000, 'n'));
    Root.WriteFile("FILES/A.TXT", "upper case, the longer one");
    Root.WriteFile("FILES/a.txt", "lower");
    Root.WriteFile("FILES/KEEP.TXT", "not tagged");
    RunDrives.reset();
    std::filesystem::remove_all(Disk1.Path());
    std::filesystem::create_directories(Disk1.Path());
    Disk1.WriteFile("OLD.BIN", "the disk's old version");
    Disk1.WriteFile("OTHER.TXT", "the disk's own");
    RunDrives =
        std::make_unique<TScopedDrives>("D=" + Root.Path() + ";E=" + Disk1.Path() +
                                        "|label=FATDISK|serial=0000FA70|size=1048576|cluster=512|case=blind");
    const auto Before = testsupport::SnapshotOf({Root / "FILES", Disk1.Path()});
    Open();
    Form->List.TagAll(false);
    Form->List.TagMatching("*.BIN", true);
    Form->List.TagMatching("A.TXT", true);  // both spellings: masks ignore case
    Prompt('E', false);
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });  // leave the disk's files alone
    Driver.Answer(mrYesToAll);                                          // OLD.BIN
    Driver.Click(*Form->MoveBtn);
    Driver.RunPending();
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  "OLD.BIN\r\n\r\nThis File Already Exists In The Target Folder.  Overwrite (Even If Marked "
                  "As \"Read Only\")?",
                  "E:\\a.txt\r\n\r\nThe Target Disk Already Holds \"A.TXT\", Whose Name Differs Only In "
                  "Letter Case.  That Disk Cannot Tell The Two Names Apart, So This File Was Not Copied "
                  "And \"A.TXT\" Was Left As It Was."}));
    const auto After = testsupport::SnapshotOf({Root / "FILES", Disk1.Path()});
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "A.TXT"), "upper case, the longer one");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "OLD.BIN"), std::string(9000, 'n'));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Root / "FILES/a.txt"), "lower");
    std::vector<std::string> Moved = {Root / "FILES/A.TXT", Root / "FILES/OLD.BIN", Disk1 / "A.TXT",
                                      Disk1 / "OLD.BIN"};
    std::sort(Moved.begin(), Moved.end());
    EXPECT_EQ(testsupport::TouchedEntries(Before, After), Moved);
    // The file not moved is not offered again in this run, and keeps its tag.
    std::vector<std::string> Tagged;
    for (int32_t N = 1; N <= Form->List.Count(); ++N)
        if (Form->List.Rec(N).Tagged) Tagged.push_back(Form->List.Rec(N).Name);
    EXPECT_EQ(Tagged, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(Form->List.TaggedFiles, 1);
    EXPECT_EQ(Form->RunMessage->Caption(),
              "Move Finished: 2 Files (9,026 Bytes) Moved To 1 Disk.  1 File Stays Tagged.");
}

// A FAT disk mounted through its FUSE driver, erased before a move: what the move finds there is
// the disk as it is after the erase. A file the disk held under another spelling of a moved name is
// gone with the erase and is never asked about; of two moved names that differ only in letter case
// the disk can take one, and the other stays where it was, tagged.
TEST_F(DiskFillRunEveryDiskTest, AMoveOntoAnErasedFatDiskAsksAboutNoFileTheEraseTook) {
    struct TCase {
        const char* What;
        std::string Upper, Lower;  // the contents of TWINS\A.TXT and TWINS\a.txt (the longer goes first)
        const char* Attributes;    // added to the drive's entry in the map
    };
    const TCase Cases[] = {
        {"the upper-case name first", std::string(3000, 'U'), std::string(2000, 'l'), ""},
        {"the lower-case name first", std::string(2000, 'U'), std::string(3000, 'l'), ""},
        {"a drive marked case-blind", std::string(3000, 'U'), std::string(2000, 'l'), "|case=blind"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TTempFolder Work;
        // Without a label: the driver shows a label as a file of the root.
        testsupport::TFuseFatDisk Fat(Work.Path(), 8, "", "0000FA70");
        if (!Fat.Mounted()) GTEST_SKIP() << "no FUSE FAT driver here";
        std::filesystem::remove_all(Root / "TWINS");
        Root.WriteFile("TWINS/A.TXT", C.Upper);
        Root.WriteFile("TWINS/a.txt", C.Lower);
        Root.WriteFile("TWINS/other.txt", "other");
        std::ofstream(Fat.Mount() + "/a.txt") << "the disk's own";
        std::ofstream(Fat.Mount() + "/MEM1.TXT") << "memo";
        RunDrives.reset();
        RunDrives = std::make_unique<TScopedDrives>("D=" + Root.Path() + ";E=" + Fat.Mount() + "|image=" +
                                                    Fat.Image() + "|type=removable" + C.Attributes);
        Driver.Shown.clear();
        Form = TCustomForm::Create<TDiskFillForm>(Application);
        Form->Folder->SetCaption("D:\\TWINS");
        Form->Show();
        Driver.RunPending();
        Form->List.TagAll(true);
        Prompt('E', false);
        Driver.AnswerWith(
            [this](TCustomForm& F) { Driver.Click(*dynamic_cast<TDiskFillNotEmptyForm&>(F).EraseBtn); });
        Driver.Answer(mrYes);  // the erase
        Driver.Answer(mrOk);   // the name the disk cannot hold beside its twin
        Driver.Click(*Form->MoveBtn);
        Driver.RunPending();
        const std::string First = C.Upper.size() > C.Lower.size() ? "A.TXT" : "a.txt";
        const std::string Second = First == "A.TXT" ? "a.txt" : "A.TXT";
        std::vector<std::string> Said;
        for (const std::string& T : Texts()) Said.push_back(T.substr(0, T.find('\r')));
        EXPECT_EQ(Said, (std::vector<std::string>{"Erase Drive E:?", "E:\\" + Second}));
        for (const std::string& T : Texts()) EXPECT_EQ(T.find("Already Exists"), std::string::npos) << T;
        // The disk holds the first spelling and other.txt, each the moved file's bytes; the other
        // spelling stays on its disk, tagged.
        EXPECT_EQ(Files(Fat.Mount()), (std::vector<std::string>{First, "other.txt"}));
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Fat.Mount() + "/" + First),
                  First == "A.TXT" ? C.Upper : C.Lower);
        EXPECT_EQ(Files(Root / "TWINS"), std::vector<std::string>{Second});
        EXPECT_EQ(platform::testsupport::ReadNativeFile(Root / ("TWINS/" + Second)),
                  Second == "A.TXT" ? C.Upper : C.Lower);
        EXPECT_EQ(Form->List.TaggedFiles, 1);
        EXPECT_EQ(Driver.PendingAnswers(), 0u);
        Form->Free();
        Form = nullptr;
        RunDrives.reset();
    }
}

TEST_F(DiskFillRunEveryDiskTest, AnOverwriteThatDoesNotFitLeavesTheOldFileAndTheSource) {
    Root.WriteFile("FILES/DATA.BIN", std::string(200000, 'n'));
    Disk1.WriteFile("DATA.BIN", "old");
    const auto Before = testsupport::SnapshotOf({Root / "FILES", Disk1.Path()});
    Open();
    Prompt('E', false);
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });
    Driver.Answer(mrYes);
    Driver.Answer(mrCancel);  // the prompt for the next disk
    {
        // Room for a part of the new copy only, beside the old file.
        platform::TScopedFileFault Fault(
            [this](platform::TFileOperation Op, const std::string& Native, int64_t Position, uint32_t Count) {
                platform::TFileFault F;
                if (Op == platform::TFileOperation::Write && Native.rfind(Disk1.Path(), 0) == 0 &&
                    Position + Count > 100000) {
                    F.Error = platform::ERROR_DISK_FULL;
                    F.Limit = std::max<int64_t>(0, 100000 - Position);
                }
                return F;
            });
        Driver.Click(*Form->MoveBtn);
        Driver.RunPending();
    }
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"DATA.BIN\r\n\r\nThis File Already Exists In The Target Folder.  "
                                        "Overwrite (Even If Marked As \"Read Only\")?",
                                        "E:\\DATA.BIN\r\n\r\nError Writing To Destination File\r\n\r\n(the "
                                        "disk is full)\r\n\r\nThe Existing File Was Left As It Was."}));
    EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Root / "FILES", Disk1.Path()})),
              std::vector<std::string>{});
    EXPECT_EQ(Form->List.TaggedFiles, 1);
}

TEST_F(DiskFillRunEveryDiskTest, NothingIsTakenThroughAFolderReplacedByALink) {
    WriteSized("ONE.BIN", 3000);
    WriteSized("TWO.BIN", 2000);
    // Another disk's folder with files of the same names.
    TTempFolder Elsewhere;
    Elsewhere.WriteFile("ONE.BIN", std::string(3000, 'x'));
    Elsewhere.WriteFile("TWO.BIN", std::string(2000, 'x'));
    Open();
    // The listed folder is moved away and a link to the other folder put in its place.
    std::filesystem::rename(Root / "FILES", Root / "MOVED");
    std::filesystem::create_directory_symlink(Elsewhere.Path(), Root / "FILES");
    const auto Before = testsupport::SnapshotOf({Root.Path(), Elsewhere.Path(), Disk1.Path()});
    Prompt('E', false);
    Driver.Click(*Form->MoveBtn);
    Driver.RunPending();
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  "D:\\FILES\\\r\n\r\nThe Folder Of The Listed Files Can No Longer Be Reached By Its Name "
                  "(It Was Moved, Removed Or Replaced By A Link), So No More Files Are Taken From "
                  "It.\r\n\r\n(the folder was not found)"}));
    std::vector<std::string> Touched = testsupport::TouchedEntries(
        Before, testsupport::SnapshotOf({Root.Path(), Elsewhere.Path(), Disk1.Path()}));
    // Only the program's own tables changed.
    std::erase_if(Touched, [&](const std::string& P) {
        return P.rfind(Root / "FILES", 0) != 0 && P.rfind(Root / "MOVED", 0) != 0 &&
               P.rfind(Root.Path(), 0) == 0;
    });
    EXPECT_EQ(Touched, std::vector<std::string>{});
    EXPECT_TRUE(Files(Disk1).empty());
}

TEST_F(DiskFillRunEveryDiskTest, MovingOrErasingALinkLeavesTheFileItPointsTo) {
    TTempFolder Elsewhere;
    Elsewhere.WriteFile("TARGET.TXT", "the file a link points to");
    ASSERT_EQ(chmod((Elsewhere / "TARGET.TXT").c_str(), 0444), 0);
    Root.WriteFile("FILES/PLAIN.TXT", "plain");
    std::filesystem::create_symlink(Elsewhere / "TARGET.TXT", Root / "FILES/MOVED.TXT");
    std::filesystem::create_symlink(Elsewhere / "TARGET.TXT", Root / "FILES/ERASED.TXT");
    const auto Outside = testsupport::SnapshotOf({Elsewhere.Path()});
    Open();
    Form->List.TagAll(false);
    Form->List.TagMatching("ERASED.TXT", true);
    Driver.Answer(mrYes);  // Are you sure
    Driver.Click(*Form->EraseBtn);
    Driver.Shown.clear();
    EXPECT_FALSE(std::filesystem::is_symlink(Root / "FILES/ERASED.TXT"));
    Form->List.TagAll(false);
    Form->List.TagMatching("MOVED.TXT", true);
    Prompt('E', false);
    Driver.Click(*Form->MoveBtn);
    Driver.RunPending();
    EXPECT_FALSE(std::filesystem::is_symlink(Root / "FILES/MOVED.TXT"));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "MOVED.TXT"), "the file a link points to");
    // The file the links pointed to is as it was: its bytes, and still read-only.
    EXPECT_EQ(testsupport::TouchedEntries(Outside, testsupport::SnapshotOf({Elsewhere.Path()})),
              std::vector<std::string>{});
    EXPECT_EQ(Texts(), std::vector<std::string>{});
}

TEST_F(DiskFillRunEveryDiskTest, ARecommendedDiskWithAnotherSerialNumberIsUsedOnlyAfterYes) {
    WriteSized("ONE.BIN", 2000);
    Disk1.WriteFile("OWN.TXT", "another disk of the same label");
    {
        auto Sum = Table("Games_SUM");
        Sum->Open();
        Sum->Append();
        Sum->FieldByName("CatalogVolumeLabel")->SetAsString("DISK1");
        Sum->FieldByName("ActualVolumeLabel")->SetAsString("DISK1");
        Sum->FieldByName("SerialNumber")->SetAsInteger(0x11112222);
        Sum->FieldByName("CatalogedFrom")->SetAsString("E:\\");
        Sum->FieldByName("DiskFree")->SetAsFloat(500 * 1024);
        Sum->Post();
    }
    const auto Before = testsupport::SnapshotOf({Root / "FILES", Disk1.Path()});
    Open();
    std::vector<TModalResult> Results;
    for (const int Answer : {IDNO, IDYES}) {
        Driver.Shown.clear();
        Driver.AnswerWith(
            [&](TCustomForm& F) {
                auto& P = dynamic_cast<TDiskFillPromptForm&>(F);
                P.CatalogAfter->SetChecked(false);
                Driver.AnswerWith([&](TCustomForm& R) {
                    auto& Offer = dynamic_cast<TDiskFillRecommendForm&>(R);
                    Offer.TargetDrive->SetDrive('E');
                    Driver.Answer(Answer);
                    Offer.ProceedBtn->Click();
                    Results.push_back(Offer.ModalResult());
                    if (Offer.ModalResult() == mrNone) Offer.SetModalResult(mrCancel);
                });
                P.BitBtn4->Click();
                if (P.ModalResult() == mrNone) P.SetModalResult(mrCancel);
            },
            mrCancel);
        Driver.Click(*Form->CopyBtn);
        Driver.RunPending();
        ASSERT_FALSE(Texts().empty());
        EXPECT_EQ(Texts()[0],
                  "The Disk In Drive E: Carries The Label DISK1, But Its Serial Number (1A2B-3C4D) Is Not "
                  "That Of The Disk Cataloged Under DISK1 (1111-2222).  It May Be Another Disk With The "
                  "Same Label, Whose Files Could Be Overwritten.\r\n\r\nUse This Disk Anyway?");
        if (Answer == IDNO) {
            // No: the disk is not used.
            EXPECT_EQ(
                testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Root / "FILES", Disk1.Path()})),
                std::vector<std::string>{});
        }
    }
    EXPECT_EQ(Results, (std::vector<TModalResult>{mrNone, mrOk}));
    EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Root / "FILES", Disk1.Path()})),
              std::vector<std::string>{Disk1 / "ONE.BIN"});
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "OWN.TXT"), "another disk of the same label");
}

TEST_F(DiskFillRunEveryDiskTest, AfterAMoveThatStoppedTheFilesLeftBehindKeepTheirTags) {
    WriteSized("A.BIN", 3000);
    WriteSized("B.BIN", 2000);
    WriteSized("C.BIN", 1000);
    WriteSized("UNTAGGED.BIN", 500);
    Open();
    Form->List.TagAll(false);
    Form->List.TagMatching("?.BIN", true);
    Prompt('E', false);
    Driver.Answer(mrCancel);  // the prompt for the next disk
    {
        // The second file's copy cannot be written: the disk is finished.
        int Opens = 0;
        platform::TScopedFileFault Fault([&](platform::TFileOperation Op, const std::string& Native, int64_t,
                                             uint32_t) {
            platform::TFileFault F;
            if (Op == platform::TFileOperation::Write && Native.rfind(Disk1.Path(), 0) == 0 && ++Opens == 2)
                F.Error = platform::ERROR_IO_DEVICE;
            return F;
        });
        Driver.Click(*Form->MoveBtn);
        Driver.RunPending();
    }
    EXPECT_EQ(Files(Disk1), (std::vector<std::string>{"A.BIN"}));
    ASSERT_EQ(Form->List.Count(), 3);
    std::vector<std::string> Tagged;
    for (int32_t N = 1; N <= Form->List.Count(); ++N)
        if (Form->List.Rec(N).Tagged) Tagged.push_back(Form->List.Rec(N).Name);
    EXPECT_EQ(Tagged, (std::vector<std::string>{"B.BIN", "C.BIN"}));
    EXPECT_EQ(Form->List.TaggedFiles, 2);
    EXPECT_EQ(Form->List.TaggedBytes, 3000);
}

// A copy or a move ends by saying, above the buttons, how many files went to how many disks; it
// writes nothing to the activity log, also when the catalog keeps one (the disks are not re-catalogued
// here, which would write lines of its own).
TEST_F(DiskFillRunTest, ACopyOrMoveSaysWhatItDidAndWritesNoLogLine) {
    {
        auto Configs = Table("CatalogConfigs");
        Configs->Open();
        ASSERT_TRUE(Configs->FindKey({Variant(std::string("Games"))}));
        Configs->Edit();
        Configs->FieldByName("KeepActivityLog")->SetAsString("True");
        Configs->Post();
    }
    const auto Logged = [this] {
        auto Log = Table("Games_LOG");
        Log->Open();
        std::vector<std::string> Lines;
        for (Log->First(); !Log->Eof(); Log->Next())
            Lines.push_back(Log->FieldByName("Operation")->AsString());
        return Lines;
    };
    const std::vector<std::string> LogBefore = Logged();
    WriteSized("A600.BIN", 600 * 1024);
    WriteSized("B500.BIN", 500 * 1024);
    WriteSized("C400.BIN", 400 * 1024);
    MapDisks("MOVE");
    Open();
    Prompt('E', false);
    Prompt('F', false);
    Driver.Click(*Form->MoveBtn);
    Driver.RunPending();
    EXPECT_EQ(Form->RunMessage->Caption(), "Move Finished: 3 Files (1,536,000 Bytes) Moved To 2 Disks.");
    EXPECT_EQ(Logged(), LogBefore);

    // A copy stopped at its first prompt copied nothing, and says so.
    WriteSized("D100.BIN", 100 * 1024);
    Form->UpdateFileList();
    Form->List.TagAll(true);
    Driver.Answer(mrCancel);
    Driver.Click(*Form->CopyBtn);
    Driver.RunPending();
    EXPECT_EQ(Form->RunMessage->Caption(), "Copy Finished: No File Was Copied.  1 File Stays Tagged.");
    EXPECT_EQ(Logged(), LogBefore);
}

// ---- The file agreed to, at the moment of the act -------------------------------------------------

class DiskFillAgreedFileTest : public DiskFillRunTest {
protected:
    // Every file of the test's disks, and of the program's own tables apart.
    testsupport::TDiskSnapshot Disks(const std::vector<std::string>& More = {}) {
        std::vector<std::string> Folders = {Root / "FILES", Disk1.Path(), Disk2.Path()};
        Folders.insert(Folders.end(), More.begin(), More.end());
        return testsupport::SnapshotOf(Folders);
    }
};

TEST_F(DiskFillAgreedFileTest, AnOverwriteLeavesAFileSavedAnewAndTheMoveKeepsItsSource) {
    WriteSized("ONE.BIN", 3000);
    Disk1.WriteFile("ONE.BIN", "the disk's old version");
    Open();
    const auto Before = Disks();
    Prompt('E', false);
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });  // leave the disk's files alone
    Driver.Answer(mrYes);
    {
        platform::TScopedFileFault Fault(
            [this](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                if (Op == platform::TFileOperation::Rename && Native.rfind(Disk1.Path(), 0) == 0)
                    testsupport::SaveAsEditorsDo(Disk1 / "ONE.BIN", "saved anew on the disk");
                return platform::TFileFault{};
            });
        Driver.Click(*Form->MoveBtn);
        Driver.RunPending();
    }
    EXPECT_EQ(
        Texts().back(),
        "E:\\ONE.BIN\r\n\r\nThis File Was Changed After You Agreed To Replace It, So It Was Not Replaced.  "
        "The New Copy Was Kept As E:\\~KV00001.TMP.");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "ONE.BIN"), "saved anew on the disk");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "~KV00001.TMP"), std::string(3000, 'x'));
    EXPECT_EQ(testsupport::TouchedEntries(Before, Disks()),
              (std::vector<std::string>{Disk1 / "ONE.BIN", Disk1 / "~KV00001.TMP"}));
}

// The same for an offload: the file saved anew while the question was up stays, nothing is copied
// beside it, the move keeps its source, and the message says it changed after the user agreed.
TEST_F(DiskFillAgreedFileTest, AnOverwriteOfAFileSavedWhileTheQuestionWasUpSaysItChanged) {
    WriteSized("ONE.BIN", 3000);
    Disk1.WriteFile("ONE.BIN", "the disk's old version");
    Open();
    Prompt('E', false);
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });  // leave the disk's files alone
    Driver.AnswerWith([this](TCustomForm& F) {
        testsupport::SaveAsEditorsDo(Disk1 / "ONE.BIN", "saved anew on the disk");
        F.SetModalResult(mrYes);
    });
    Driver.Click(*Form->MoveBtn);
    Driver.RunPending();
    EXPECT_EQ(
        Texts().back(),
        "E:\\ONE.BIN\r\n\r\nThis File Was Changed After You Agreed To Replace It, So It Was Not Replaced.");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "ONE.BIN"), "saved anew on the disk");
    EXPECT_EQ(Files(Disk1), std::vector<std::string>{"ONE.BIN"});
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Root / "FILES/ONE.BIN"), std::string(3000, 'x'));
    EXPECT_EQ(Form->List.TaggedFiles, 1);
}

TEST_F(DiskFillAgreedFileTest, ATargetRootSwappedForALinkMidRunIsNeverFollowed) {
    WriteSized("ONE.BIN", 3000);
    WriteSized("TWO.BIN", 2000);
    Disk1.WriteFile("TWO.BIN", "the disk's old two");
    TTempFolder Elsewhere;
    Elsewhere.WriteFile("TWO.BIN", "someone else's two");
    const auto Outside = testsupport::SnapshotOf({Elsewhere.Path()});
    const std::string Moved = Disk1.Path() + ".moved";
    Open();
    Prompt('E', false);
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });
    Driver.Answer(mrYesToAll);
    bool Swapped = false;
    {
        // Once the first copy is being put in place the disk's folder is moved away and a link to
        // another folder takes its place.
        platform::TScopedFileFault Fault([&](platform::TFileOperation Op, const std::string& Native, int64_t,
                                             uint32_t) {
            if (Op == platform::TFileOperation::Rename && !Swapped && Native.rfind(Disk1.Path(), 0) == 0) {
                Swapped = true;
                std::filesystem::rename(Disk1.Path(), Moved);
                std::filesystem::create_directory_symlink(Elsewhere.Path(), Disk1.Path());
            }
            return platform::TFileFault{};
        });
        Driver.Click(*Form->MoveBtn);
        Driver.RunPending();
    }
    ASSERT_TRUE(Swapped);
    const std::string One = platform::testsupport::ReadNativeFile(Moved + "/ONE.BIN");
    const std::string Two = platform::testsupport::ReadNativeFile(Moved + "/TWO.BIN");
    std::filesystem::remove(Disk1.Path());
    std::filesystem::rename(Moved, Disk1.Path());
    EXPECT_EQ(One, std::string(3000, 'x'));
    EXPECT_EQ(Two, std::string(2000, 'x'));
    EXPECT_EQ(testsupport::TouchedEntries(Outside, testsupport::SnapshotOf({Elsewhere.Path()})),
              std::vector<std::string>{});
    // Both sources went: each was the file copied.
    EXPECT_TRUE(Files(Root / "FILES").empty());
}

TEST_F(DiskFillAgreedFileTest, TheWindowsEraseTakesOnlyTheFilesAsListedAndNamesThem) {
    for (const char* Name : {"A1.TXT", "A2.TXT", "A3.TXT", "A4.TXT", "A5.TXT", "A6.TXT", "A7.TXT"})
        Root.WriteFile(std::string("FILES/") + Name, "listed");
    Root.WriteFile("FILES/OTHER.TXT", "not tagged");
    Open();
    Form->List.TagAll(false);
    Form->List.TagMatching("A*.TXT", true);
    // Past the clock tick of the reading, so that the system's change times tell later from earlier.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // After the list was read: A1 saved anew with another size; A2 written with its size and date
    // put back; A3 replaced inside the delete call itself.
    testsupport::SaveAsEditorsDo(Root / "FILES/A1.TXT", "saved anew, longer");
    const auto Stamp = std::filesystem::last_write_time(Root / "FILES/A2.TXT");
    testsupport::SaveAsEditorsDo(Root / "FILES/A2.TXT", "LISTED");
    std::filesystem::last_write_time(Root / "FILES/A2.TXT", Stamp);
    const auto Before = testsupport::SnapshotOf({Root / "FILES"});
    Driver.Shown.clear();
    Driver.Answer(mrYes);  // are you sure
    Driver.Answer(IDNO);   // A1: keep
    Driver.Answer(IDYES);  // A2: erase anyway
    {
        platform::TScopedFileFault Fault(
            [this](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                if (Op == platform::TFileOperation::Delete && Native == Root / "FILES/A3.TXT")
                    testsupport::SaveAsEditorsDo(Native, "saved inside the delete");
                return platform::TFileFault{};
            });
        Driver.Click(*Form->EraseBtn);
        Driver.RunPending();
    }
    std::vector<std::string> Shown;
    for (const auto& S : Driver.Shown) Shown.push_back(S.Text);
    EXPECT_EQ(Shown,
              (std::vector<std::string>{
                  "Are You Sure You Want To Delete The 7 Files?\r\n\r\nA1.TXT\r\nA2.TXT\r\nA3.TXT\r\n"
                  "A4.TXT\r\nA5.TXT\r\nAnd 2 More",
                  "D:\\FILES\\A1.TXT\r\n\r\nThis File Is Not The One The List Shows: Its Size Has Changed "
                  "Since The List Was Read.  Erase It Anyway?",
                  "D:\\FILES\\A2.TXT\r\n\r\nThis File Is Not The One The List Shows: It Was Changed (Its "
                  "Size And Date Are As Listed) Since The List Was Read.  Erase It Anyway?",
                  "D:\\FILES\\A3.TXT\r\n\r\nThis File Was Changed After It Was Checked, So It Was Not "
                  "Erased."}));
    EXPECT_EQ(Files(Root / "FILES"), (std::vector<std::string>{"A1.TXT", "A3.TXT", "OTHER.TXT"}));
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Root / "FILES/A1.TXT"), "saved anew, longer");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Root / "FILES/A3.TXT"), "saved inside the delete");
    std::vector<std::string> Gone;
    for (const char* Name : {"A2.TXT", "A3.TXT", "A4.TXT", "A5.TXT", "A6.TXT", "A7.TXT"})
        Gone.push_back(Root / (std::string("FILES/") + Name));
    EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Root / "FILES"})), Gone);
    // The files kept (A1 at "File Changed", A3 changed inside the delete) stay tagged, and the
    // window says what was done.
    std::vector<std::string> Tagged;
    for (int32_t N = 1; N <= Form->List.Count(); ++N)
        if (Form->List.Rec(N).Tagged) Tagged.push_back(Form->List.Rec(N).Name);
    std::sort(Tagged.begin(), Tagged.end());
    EXPECT_EQ(Tagged, (std::vector<std::string>{"A1.TXT", "A3.TXT"}));
    EXPECT_EQ(Form->List.TaggedFiles, 2);
    EXPECT_EQ(Form->RunMessage->Caption(),
              "Erase Finished: 5 Files (30 Bytes) Erased.  2 Files Stay Tagged.");
}

TEST_F(DiskFillAgreedFileTest, TheTargetsEraseRefusesATreeHoldingTheFilesBeingOffloaded) {
    WriteSized("ONE.BIN", 3000);
    Root.WriteFile("OTHER/KEEP.TXT", "kept");
    RunDrives.reset();
    RunDrives = std::make_unique<TScopedDrives>("D=" + Root.Path() + ";G=" + Root.Path() +
                                                "|size=1048576|cluster=512");
    Open();
    const auto Before = testsupport::SnapshotOf({Root / "FILES", Root / "OTHER"});
    Prompt('G', false);
    Driver.AnswerWith([](TCustomForm& F) {
        auto& N = dynamic_cast<TDiskFillNotEmptyForm&>(F);
        N.EraseBtn->Click();
        if (N.ModalResult() == mrNone) N.SetModalResult(mrCancel);  // back to the prompt
    });
    Driver.Answer(mrCancel);
    Driver.Click(*Form->MoveBtn);
    Driver.RunPending();
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  "G:\\FILES\\\r\n\r\nThis Folder Of The Target Disk Holds The Files Being Offloaded, "
                  "So Nothing Was Erased.  Choose Another Target Disk, Or Leave Its Files As They Are."}));
    EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Root / "FILES", Root / "OTHER"})),
              std::vector<std::string>{});
}

TEST_F(DiskFillAgreedFileTest, AFolderOpenedThroughTheUsersOwnLinkCanBeMovedAndErased) {
    Root.WriteFile("real/work/ONE.TXT", "one");
    Root.WriteFile("real/work/TWO.TXT", "two");
    std::filesystem::create_directory_symlink(Root / "real/work", Root / "WORK");
    Form = TCustomForm::Create<TDiskFillForm>(Application);
    Form->Folder->SetCaption("D:\\WORK");
    Form->Show();
    Driver.RunPending();
    ASSERT_EQ(Form->List.Count(), 2);
    Form->List.TagMatching("ONE.TXT", true);
    Prompt('E', false);
    Driver.Click(*Form->MoveBtn);
    Driver.RunPending();
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "ONE.TXT"), "one");
    Form->List.TagAll(false);
    Form->List.TagMatching("TWO.TXT", true);
    Driver.Answer(mrYes);
    Driver.Click(*Form->EraseBtn);
    Driver.RunPending();
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Are You Sure You Want To Delete The 1 Files?\r\n\r\nTWO.TXT"}));
    EXPECT_TRUE(Files(Root / "real/work").empty());
    EXPECT_TRUE(std::filesystem::is_symlink(Root / "WORK"));
}

// ---- The source entries of moved files, and the erase of the target rows after ---------------------

class DiskFillMovedSourcesTest : public DiskFillRunTest {
protected:
    TTempFolder Source;

    void MapSource(const std::string& SourceDisk, const std::string& Attributes = "") {
        RunDrives.reset();
        RunDrives = std::make_unique<TScopedDrives>("D=" + Root.Path() + ";S=" + Source.Path() + "|" +
                                                    SourceDisk + Attributes + ";E=" + Disk1.Path() +
                                                    "|label=DISK1|serial=00000001|size=1048576|cluster=512");
    }
    void CatalogueDrive(char Drive) {
        cataloging::TCatalogRunRequest Request;
        Request.Fields.DriveLetter = Drive;
        Request.Fields.StartFolder = std::string(1, Drive) + ":\\";
        Request.Fields.Recurse = true;
        Request.PauseAfter = false;
        ASSERT_TRUE(cataloging::RunCatalogDisk(Request)) << Drive;
    }
    // "FolderName\FileName" of a volume's rows.
    std::vector<std::string> Listed(const std::string& Volume) {
        auto T = Table("Games_CAT");
        T->Open();
        std::vector<std::string> Out;
        for (T->First(); !T->Eof(); T->Next())
            if (T->FieldByName("VolumeLabel")->AsString() == Volume)
                Out.push_back(T->FieldByName("FolderName")->AsString() + "\\" +
                              T->FieldByName("FileName")->AsString());
        std::sort(Out.begin(), Out.end());
        return Out;
    }
    // The offload window on Folder, Tagged tagged, moved to E: (Answers queues the answers after the
    // prompt's).
    void Move(const std::string& Folder, const std::string& Tagged, bool CatalogAfter,
              const std::function<void()>& Answers = {}) {
        Form = TCustomForm::Create<TDiskFillForm>(Application);
        Form->Folder->SetCaption(Folder);
        Form->Show();
        Driver.RunPending();
        Form->List.TagMatching(Tagged, true);
        Prompt('E', CatalogAfter);
        if (Answers) Answers();
        Driver.Click(*Form->MoveBtn);
        Driver.RunPending();
        Form->Free();
        Form = nullptr;
    }
    // The duplicate cleanup with every row of DISK1 tagged and erased (questions not answered: No).
    void EraseTargetRows() {
        {
            auto Categories = Table("Categories");
            if (!Categories->Exists()) {
                catalog::DefineTable(*Categories, catalog::CategoriesSchema());
                Categories->CreateTable();
            }
        }
        auto* Cleanup = TCustomForm::Create<TDupCleanForm>(Application);
        Cleanup->Mode = 0;
        Cleanup->PatternEdit->SetText("*");
        Cleanup->Show();
        Driver.RunPending();
        bool Any = false;
        dbsql::TDbTable& T = *Cleanup->ResultTable;
        for (T.First(); !T.Eof(); T.Next())
            if (T.FieldByName("VolumeLabel")->AsString() == "DISK1") {
                Cleanup->TagResultRow();
                Any = true;
            }
        if (Any) {
            Cleanup->EraseReCatalog->SetChecked(false);
            Driver.Click(*Cleanup->EraseBtn);
            for (int Disk = 0; Disk < 3 && Cleanup->ErasePanel->Visible(); ++Disk)
                Driver.Click(*Cleanup->StartEraseBtn);
        }
        Cleanup->Free();
        Driver.RunPending();
    }
};

TEST_F(DiskFillMovedSourcesTest, TheMovedFilesLeaveTheSourceVolumeWhateverBecomesOfTheTargetsCataloguing) {
    enum TWay { NotCatalogued, CataloguingCancelled, SourceRelabelled };
    const struct {
        const char* What;
        TWay Way;
    } Cases[] = {
        {"\"Catalog Target Disk After\" unchecked", NotCatalogued},
        {"the target's cataloguing cancelled at \"A Disk With This Name Already Exists\"",
         CataloguingCancelled},
        {"the source disk relabelled since it was catalogued", SourceRelabelled},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        for (const auto& E : std::filesystem::directory_iterator(Source.Path()))
            std::filesystem::remove_all(E.path());
        Source.WriteFile("FILES/ONE.BIN", std::string(3000, '1'));
        Source.WriteFile("FILES/TWO.BIN", std::string(2000, '2'));
        Source.WriteFile("FILES/STAYS.TXT", "not tagged");
        Source.WriteFile("FILES/SUB/ONE.BIN", std::string(3000, '1'));  // a true copy, kept
        MapDisks("DISK");
        MapSource("label=SOURCE|serial=0000ABCD");
        catalog::RemoveVolume("Games", "SOURCE");
        catalog::RemoveVolume("Games", "DISK1");
        CatalogueDrive('S');
        // The target catalogued before, empty: cataloguing it again asks whether to replace it.
        if (C.Way == CataloguingCancelled) {
            Driver.Answer(mrYes);  // catalogued as having no files
            CatalogueDrive('E');
        }
        if (C.Way == SourceRelabelled) MapSource("label=RENAMED|serial=0000ABCD");
        const std::vector<std::string> Folders{Source.Path(), Disk1.Path()};
        const auto Before = testsupport::SnapshotOf(Folders);
        Driver.Shown.clear();
        Move("S:\\FILES", "*.BIN", C.Way != NotCatalogued);
        if (C.Way == CataloguingCancelled) {
            EXPECT_EQ(Catalogued("DISK1"), std::vector<std::string>{});
            // The moved files are listed nowhere now: said once, where they are.
            EXPECT_EQ(Texts(),
                      std::vector<std::string>{
                          "The Cataloging Of The Disk Labeled \"DISK1\" (Serial Number 0000-0001) Was "
                          "Not Finished After 2 Files Were Moved To It Through Drive E: From Volume "
                          "\"SOURCE\" Of Catalog \"Games\":\r\n\r\nONE.BIN\r\nTWO.BIN\r\n\r\nThe "
                          "Catalog Lists Them Nowhere Now: Catalog That Disk To List Them There."});
        } else {
            EXPECT_EQ(Texts(), std::vector<std::string>{});
        }
        EXPECT_EQ(Files(Disk1), (std::vector<std::string>{"ONE.BIN", "TWO.BIN"}));
        // The moved files' source entries are gone; the file left behind and the copy below stay.
        EXPECT_EQ(Listed("SOURCE"),
                  (std::vector<std::string>{"\\FILES\\STAYS.TXT", "\\FILES\\SUB\\ONE.BIN"}));
        EXPECT_TRUE(catalog::InterruptedOperations("Games").empty());
        // Later the user catalogues the target and erases its rows as duplicates: only the moved
        // ONE.BIN goes, its copy in \FILES\SUB being whole; TWO.BIN is listed once.
        catalog::RemoveVolume("Games", "DISK1");
        CatalogueDrive('E');
        EraseTargetRows();
        const auto After = testsupport::SnapshotOf(Folders);
        std::vector<std::string> Touched{Disk1 / "TWO.BIN", Source / "FILES/ONE.BIN",
                                         Source / "FILES/TWO.BIN"};
        std::sort(Touched.begin(), Touched.end());
        EXPECT_EQ(testsupport::TouchedEntries(Before, After), Touched);
        EXPECT_EQ(testsupport::BytesOf(After, Disk1 / "TWO.BIN"),
                  testsupport::BytesOf(Before, Source / "FILES/TWO.BIN"));
        EXPECT_EQ(testsupport::BytesOf(After, Source / "FILES/SUB/ONE.BIN"),
                  testsupport::BytesOf(Before, Source / "FILES/ONE.BIN"));
        EXPECT_FALSE(std::filesystem::exists(Disk1 / "ONE.BIN"));
    }
}

TEST_F(DiskFillMovedSourcesTest, ATargetWithoutASerialNumberCataloguedWholeIsNotSaidToListThemNowhere) {
    for (const auto& E : std::filesystem::directory_iterator(Source.Path()))
        std::filesystem::remove_all(E.path());
    Source.WriteFile("FILES/ONE.BIN", std::string(3000, '1'));
    Source.WriteFile("FILES/STAYS.TXT", "not tagged");
    MapDisks("DISK");
    RunDrives.reset();
    RunDrives = std::make_unique<TScopedDrives>("D=" + Root.Path() + ";S=" + Source.Path() +
                                                "|label=SOURCE|serial=0000ABCD;E=" + Disk1.Path() +
                                                "|label=DISK1|serial=00000000|size=1048576|cluster=512");
    CatalogueDrive('S');
    Driver.Shown.clear();
    Move("S:\\FILES", "*.BIN", true);
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    EXPECT_EQ(Catalogued("DISK1"), std::vector<std::string>{"ONE.BIN"});
    EXPECT_EQ(Listed("SOURCE"), std::vector<std::string>{"\\FILES\\STAYS.TXT"});
    EXPECT_TRUE(catalog::InterruptedOperations("Games").empty());
}

TEST_F(DiskFillMovedSourcesTest, OnlyTheSourcesOwnVolumesAndSpellingsAreMeant) {
    // A source disk without a serial number matches no volume: the message names the volumes that
    // list moved files in that folder, never the target's own, which lists a file of that name too.
    for (const auto& E : std::filesystem::directory_iterator(Source.Path()))
        std::filesystem::remove_all(E.path());
    Source.WriteFile("ONE.BIN", std::string(3000, '1'));
    MapDisks("DISK");
    Disk1.WriteFile("ONE.BIN", "the target's old one");
    MapSource("label=SRC|serial=00000000");
    CatalogueDrive('S');
    CatalogueDrive('E');
    ASSERT_EQ(Listed("DISK1"), std::vector<std::string>{"\\\\ONE.BIN"});
    Driver.Shown.clear();
    Move("S:\\", "ONE.BIN", false, [this] {
        Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });  // leave the target's files
        Driver.Answer(mrYes);                                               // overwrite ONE.BIN
    });
    ASSERT_EQ(Texts().size(), 2u);
    EXPECT_EQ(
        Texts()[1],
        "The Source Disk (Drive S:, Label \"SRC\", Serial Number 0000-0000) Matches No Volume Of Catalog "
        "\"Games\" By Its Serial Number, Yet The Catalog Lists Moved Files In That Folder On Volume "
        "\"SRC\".\r\n\r\nThe Catalog Still Lists The Moved Files On The Source Disk.  Catalog That Disk "
        "Again Before Any Cleanup, Or They Will Show As Duplicates Of Themselves.");

    // A disk that tells letter cases apart: moving \Data's A.BIN leaves \DATA's entry alone; on a
    // disk that does not, \DATA renamed \Data since it was catalogued is the same folder.
    const struct {
        const char* What;
        const char* CaseRule;
        const char* Folder;
        std::vector<std::string> Left;
    } Cases[] = {
        {"case-sensitive", "", "S:\\Data", {"\\DATA\\A.BIN", "\\DATA\\KEEP.TXT"}},
        {"case-blind", "|case=blind", "S:\\Data", {"\\DATA\\KEEP.TXT"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        for (const auto& E : std::filesystem::directory_iterator(Source.Path()))
            std::filesystem::remove_all(E.path());
        MapDisks("DISK");
        Source.WriteFile("DATA/A.BIN", "the file left in \\DATA");
        Source.WriteFile("DATA/KEEP.TXT", "kept");
        MapSource("label=SOURCE|serial=0000ABCD", C.CaseRule);
        catalog::RemoveVolume("Games", "SOURCE");
        catalog::RemoveVolume("Games", "DISK1");
        CatalogueDrive('S');
        // Since then the disk gained \Data\A.BIN beside \DATA\A.BIN, or (where it cannot) \DATA
        // was renamed \Data.
        if (std::string(C.CaseRule).empty())
            Source.WriteFile("Data/A.BIN", "the file moved from \\Data");
        else
            std::filesystem::rename(Source / "DATA", Source / "Data");
        ASSERT_EQ(Listed("SOURCE"), (std::vector<std::string>{"\\DATA\\A.BIN", "\\DATA\\KEEP.TXT"}));
        Driver.Shown.clear();
        Move(C.Folder, "A.BIN", false);
        EXPECT_EQ(Files(Disk1), std::vector<std::string>{"A.BIN"});
        EXPECT_EQ(Listed("SOURCE"), C.Left);
    }
}

TEST_F(DiskFillMovedSourcesTest, FilesErasedFromTheWindowLeaveTheCatalogWithThem) {
    // ONE.BIN and TWO.BIN are erased; THREE.BIN cannot be, and keeps its entry.
    Source.WriteFile("FILES/ONE.BIN", "1");
    Source.WriteFile("FILES/TWO.BIN", "22");
    Source.WriteFile("FILES/THREE.BIN", "333");
    Source.WriteFile("FILES/STAYS.TXT", "not tagged");
    MapDisks("DISK");
    MapSource("label=SOURCE|serial=0000ABCD");
    CatalogueDrive('S');
    const auto Before = testsupport::SnapshotOf({Source.Path()});
    Form = TCustomForm::Create<TDiskFillForm>(Application);
    Form->Folder->SetCaption("S:\\FILES");
    Form->Show();
    Driver.RunPending();
    Form->List.TagMatching("*.BIN", true);
    Driver.Shown.clear();
    Driver.Answer(mrYes);  // are you sure
    Driver.Answer(mrYes);  // THREE.BIN could not be deleted: go on
    {
        const std::string Three = Source / "FILES/THREE.BIN";
        platform::TScopedFileFault Fault(
            [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                return Op == platform::TFileOperation::Delete && Native == Three
                           ? platform::TFileFault{platform::ERROR_ACCESS_DENIED, -1}
                           : platform::TFileFault{};
            });
        Driver.Click(*Form->EraseBtn);
        Driver.RunPending();
    }
    EXPECT_EQ(Texts().size(), 2u);
    std::vector<std::string> Erased{Source / "FILES/ONE.BIN", Source / "FILES/TWO.BIN"};
    std::sort(Erased.begin(), Erased.end());
    EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Source.Path()})), Erased);
    EXPECT_EQ(Listed("SOURCE"), (std::vector<std::string>{"\\FILES\\STAYS.TXT", "\\FILES\\THREE.BIN"}));
    EXPECT_TRUE(catalog::InterruptedOperations("Games").empty());
}

// Korvane's folder read-only: the note each replace leaves there first cannot be written, so a
// file on the target is not overwritten (as a retrieve refuses it), and new files are copied.
TEST_F(DiskFillRunTest, AnOverwriteIsRefusedWhereKorvanesFolderTakesNoNotes) {
    WriteSized("A.BIN", 8000);
    WriteSized("D.BIN", 5000);
    Disk1.WriteFile("A.BIN", "disk 1");
    Open();
    Prompt('E', false);
    Driver.AnswerWith([](TCustomForm& F) { F.SetModalResult(mrOk); });  // leave the files alone
    {
        platform::testsupport::TReadOnlyFolder ReadOnly(Root.Path());
        Driver.Click(*Form->CopyBtn);
        Driver.RunPending();
    }
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "A.BIN"), "disk 1");
    EXPECT_EQ(platform::testsupport::ReadNativeFile(Disk1 / "D.BIN"), std::string(5000, 'x'));
    std::vector<std::string> Said;
    for (const auto& S : Driver.Shown)
        if (S.Kind == "message") {
            Said.push_back(S.Text);
            EXPECT_EQ(S.Text.find("Overwrite (Even If"), std::string::npos) << "no overwrite question";
        }
    EXPECT_NE(std::find(Said.begin(), Said.end(),
                        "E:\\A.BIN\r\n\r\nThis File Already Exists In The Target Folder, And It Was Not "
                        "Overwritten: Korvane Notes Each File It Replaces In Its Own Folder (D:\\) Before It "
                        "Replaces It, And May Not Write There.  Files New To The Target Folder Are Copied."),
              Said.end());
}

}  // namespace
}  // namespace tools
