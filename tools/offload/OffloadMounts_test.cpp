// A copy over a file on a disk seen through FUSE (the tests' own pass-through), killed at every
// file operation, the disk then mounted anew (a new driver numbers its files anew, and may give
// a new copy the number the note holds for the old file) before the next opening settles what the
// kill left: every file left is told of for what it is, and the user's old file is never lost
// unless the copy over it, agreed to, took its place.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "platform/AgreedFiles.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/TestMounts.h"
#include "tools/offload/DiskFillTransfer.h"

namespace tools {
namespace {

using platform::testsupport::ReadNativeFile;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;
using platform::testsupport::TTestMount;

TEST(OffloadRemountTest, AReplaceKilledAtEveryPointAndSettledAfterARemountNamesEveryFileTruly) {
    TTempFolder Src, Under, Notes, At;
    std::string New(70000, '\0');
    for (size_t I = 0; I < New.size(); ++I) New[I] = static_cast<char>(I * 13 + 5);
    const std::string Old = "the user's old report, another size";
    TScopedDrives Drives("S=" + Src.Path() + ";F=" + At.Path() + "|label=STICK|serial=0000C001");
    int Kills = 0;
    bool Finished = false;
    for (int Kill = 1; Kill < 80 && !Finished; ++Kill) {
        SCOPED_TRACE(Kill);
        for (const auto& E : std::filesystem::directory_iterator(Under.Path()))
            std::filesystem::remove(E.path());
        Src.WriteFile("REPORT.BIN", New);
        Under.WriteFile("REPORT.BIN", Old);
        int Result = 0;
        {
            TTestMount Mount = TTestMount::PassThrough(Under.Path(), At.Path());
            if (!Mount.Mounted()) GTEST_SKIP() << Mount.Why();
            Result = platform::testsupport::RunInChildProcess([&] {
                const platform::TLeftFileNotes Noted(Notes.Path());
                int Seen = 0;
                platform::SetFileFaultHook(
                    [&](platform::TFileOperation, const std::string&, int64_t, uint32_t) {
                        if (++Seen == Kill) ::raise(SIGKILL);
                        return platform::TFileFault{};
                    });
                platform::TFileIdentity Existing;
                if (!platform::GetFileIdentity("F:\\REPORT.BIN", Existing)) return 2;
                TFileCopyJob Job;
                Job.Replacing = &Existing;
                return CopyFileInBlocks("S:\\REPORT.BIN", "F:\\REPORT.BIN", Job) == TFileCopyResult::Copied
                           ? 0
                           : 1;
            });
        }
        Finished = Result != -1;
        if (Finished)
            EXPECT_EQ(Result, 0);
        else
            ++Kills;
        // Mounted anew (the stick pulled and put back), then settled as the next opening does.
        TTestMount Again = TTestMount::PassThrough(Under.Path(), At.Path());
        ASSERT_TRUE(Again.Mounted()) << Again.Why();
        const auto Native = [&](const std::string& Shown) { return Under / Shown.substr(3); };
        std::map<std::string, std::string> Before;
        for (const auto& E : std::filesystem::directory_iterator(Under.Path()))
            Before[E.path().filename().string()] = ReadNativeFile(E.path().string());
        std::set<std::string> Named;
        for (const platform::TLeftFile& Left : platform::SettleLeftFiles(Notes.Path())) {
            SCOPED_TRACE(Left.LeftAs);
            EXPECT_EQ(Left.Path, "F:\\REPORT.BIN");
            ASSERT_TRUE(Left.LeftAs.starts_with("F:\\~KV")) << Left.LeftAs;
            const std::string Was = Before[Left.LeftAs.substr(3)];
            if (Left.NotAsNoted) {
                // Called neither file: it stays where it lies.
                EXPECT_EQ(Left.Fate, platform::TLeftFileFate::Kept);
                EXPECT_EQ(ReadNativeFile(Native(Left.LeftAs)), Was);
            } else if (Left.NewCopy) {
                EXPECT_NE(Was, Old) << "the old report is never called the new copy";
                if (Left.Fate == platform::TLeftFileFate::Kept) {
                    EXPECT_EQ(ReadNativeFile(Native(Left.LeftAs)), Was);
                }
            } else {
                ASSERT_TRUE(Left.Replaced);
                EXPECT_EQ(Was, Old) << "only the old report is called the file replaced";
                const std::string Where = Left.Fate == platform::TLeftFileFate::PutBack ? Under / "REPORT.BIN"
                                                                                        : Native(Left.LeftAs);
                EXPECT_EQ(ReadNativeFile(Where), Old);
            }
            if (Left.Fate == platform::TLeftFileFate::Kept) Named.insert(Left.LeftAs.substr(3));
        }
        // Every file still under a private name is named; the old report is under its name, or
        // under a name it was told of by, or replaced by the whole new copy.
        bool OldKept = false;
        for (const auto& E : std::filesystem::directory_iterator(Under.Path())) {
            const std::string Name = E.path().filename().string();
            if (Name.starts_with("~KV")) {
                EXPECT_EQ(Named.count(Name), 1u) << Name << " is left unnamed";
            }
            OldKept = OldKept || ReadNativeFile(E.path().string()) == Old;
        }
        const std::string Target = ReadNativeFile(Under / "REPORT.BIN");
        EXPECT_TRUE(Target == Old || Target == New);
        EXPECT_TRUE(OldKept || Target == New) << "the old report is lost";
        EXPECT_EQ(ReadNativeFile(Src / "REPORT.BIN"), New);
        EXPECT_TRUE(platform::SettleLeftFiles(Notes.Path()).empty()) << "each file told once";
    }
    EXPECT_TRUE(Finished);
    EXPECT_GT(Kills, 5);
}

// A disk's folder seen again through a FUSE pass-through (another device, other file numbers):
// a copy or move of its file onto itself there is no copy, and the file stays as it is.
TEST(OffloadRemountTest, AFileCopiedOntoItselfThroughAPassThroughIsTheSameFile) {
    TTempFolder Src, At;
    TTestMount Mount = TTestMount::PassThrough(Src.Path(), At.Path());
    if (!Mount.Mounted()) GTEST_SKIP() << Mount.Why();
    TScopedDrives Drives("S=" + Src.Path() + ";T=" + At.Path());
    Src.WriteFile("ONLY.BIN", "the only copy");
    platform::TFileIdentity Existing, Source;
    ASSERT_TRUE(platform::GetFileIdentity("T:\\ONLY.BIN", Existing));
    ASSERT_TRUE(platform::GetFileIdentity("S:\\ONLY.BIN", Source));
    ASSERT_FALSE(Existing.SameFile(Source)) << "the pass-through gives the file other numbers";
    TFileCopyJob Job;
    Job.Replacing = &Existing;
    EXPECT_EQ(CopyFileInBlocks("S:\\ONLY.BIN", "T:\\ONLY.BIN", Job), TFileCopyResult::SameFile);
    std::set<std::string> Left;
    for (const auto& E : std::filesystem::directory_iterator(Src.Path()))
        Left.insert(E.path().filename().string());
    EXPECT_EQ(Left, std::set<std::string>{"ONLY.BIN"});
    EXPECT_EQ(ReadNativeFile(Src / "ONLY.BIN"), "the only copy");
    // A copy onto another folder's file of that name replaces it as ever.
    TTempFolder Other, OtherAt;
    TTestMount OtherMount = TTestMount::PassThrough(Other.Path(), OtherAt.Path());
    ASSERT_TRUE(OtherMount.Mounted());
    TScopedDrives OtherDrives("S=" + Src.Path() + ";T=" + OtherAt.Path());
    Other.WriteFile("ONLY.BIN", "an older copy");
    ASSERT_TRUE(platform::GetFileIdentity("T:\\ONLY.BIN", Existing));
    EXPECT_EQ(CopyFileInBlocks("S:\\ONLY.BIN", "T:\\ONLY.BIN", Job), TFileCopyResult::Copied);
    EXPECT_EQ(ReadNativeFile(Other / "ONLY.BIN"), "the only copy");
}

}  // namespace
}  // namespace tools
