// The offload run's pieces without windows: the block copy with its failures, the squelch rules,
// the memo of filled disks and the recommendation over the catalog's volume table.
#include "tools/offload/DiskFillTransfer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/testsupport/CatalogTestFixture.h"
#include "platform/AgreedFiles.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestDrives.h"
#include "tools/offload/DiskFillList.h"
#include "tools/shared/testsupport/DiskSnapshot.h"

namespace tools {
namespace {

using platform::testsupport::ReadNativeFile;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// Bytes that differ from block to block, so a repeated or dropped block shows.
std::string TransferPattern(size_t Size) {
    std::string S(Size, '\0');
    // Since 65536 * 7 is a multiple of 256, the first term alone would give every block the same
    // bytes. Adding I / 65536 shifts each block by its number: byte 0 is 0, byte 65536 is 1 and
    // byte 131072 is 2.
    for (size_t I = 0; I < Size; ++I) S[I] = static_cast<char>((I * 7 + I / 65536) & 0xFF);
    return S;
}

// Maps S to the source folder, T to the target folder and U to the source folder again, so a test
// can reach one file through two drive letters.
class FileCopyTest : public ::testing::Test {
protected:
    TTempFolder Src, Dst;
    // Must stay below Src and Dst: members are initialised in the order they are declared, and
    // this one builds its drive list from their paths.
    TScopedDrives Drives{"S=" + Src.Path() + ";T=" + Dst.Path() + ";U=" + Src.Path()};
};

TEST_F(FileCopyTest, AFailedDeletePutsBackTheAttributesItCleared) {
    Src.WriteFile("KEPT.TXT", "read-only");
    ASSERT_TRUE(platform::SetFileAttributes("S:\\KEPT.TXT", platform::FILE_ATTRIBUTE_READONLY));
    {
        // The fault refuses deletes alone and lets the attribute changes through. It ends with
        // this block, so the second DeleteUserFile below meets no fault.
        platform::TScopedFileFault Fault(
            [](platform::TFileOperation Op, const std::string&, int64_t, uint32_t) {
                return Op == platform::TFileOperation::Delete
                           ? platform::TFileFault{platform::ERROR_ACCESS_DENIED, -1}
                           : platform::TFileFault{};
            });
        EXPECT_FALSE(DeleteUserFile("S:\\KEPT.TXT"));
        // Putting the attributes back comes after the failed delete and must not replace its
        // error, since a caller reads the last error for its message.
        EXPECT_EQ(platform::GetLastError(), platform::ERROR_ACCESS_DENIED);
    }
    EXPECT_TRUE(platform::GetFileAttributes("S:\\KEPT.TXT") & platform::FILE_ATTRIBUTE_READONLY);
    // The file is read-only again at this point, so this also shows that the mark by itself does
    // not stop the delete.
    EXPECT_TRUE(DeleteUserFile("S:\\KEPT.TXT"));
    EXPECT_FALSE(std::filesystem::exists(Src / "KEPT.TXT"));
}

TEST_F(FileCopyTest, AMovedSourceIsDeletedOnlyWhileItIsTheFileThatWasCopied) {
    struct TCase {
        const char* What;
        // A plain function pointer, so the changes can be lambdas without captures. Null marks the
        // case whose change is made by the fault hook during the delete rather than before it.
        void (*Change)(const TTempFolder& Folder);
        TSourceDeleteResult Expected;
    };
    const TCase Cases[] = {
        {"unchanged", [](const TTempFolder&) {}, TSourceDeleteResult::Deleted},
        {"a new file renamed over it",
         [](const TTempFolder& F) {
             F.WriteFile("NEW.TXT", "0123456789");
             std::filesystem::rename(F / "NEW.TXT", F / "MOVE.TXT");
         },
         TSourceDeleteResult::Changed},
        {"written to in place", [](const TTempFolder& F) { F.WriteFile("MOVE.TXT", "0123456789 and more"); },
         TSourceDeleteResult::Changed},
        {"gone", [](const TTempFolder& F) { std::filesystem::remove(F / "MOVE.TXT"); },
         TSourceDeleteResult::Changed},
        {"written in place, its size and date put back",
         [](const TTempFolder& F) {
             // Both contents are 10 bytes long and the old write time is set again, so size and
             // date match what was copied. Only a further sign of change, such as the file's
             // change time, can tell the two apart.
             const auto Stamp = std::filesystem::last_write_time(F / "MOVE.TXT");
             F.WriteFile("MOVE.TXT", "9876543210");
             std::filesystem::last_write_time(F / "MOVE.TXT", Stamp);
         },
         TSourceDeleteResult::Changed},
        {"saved anew inside the delete itself", nullptr, TSourceDeleteResult::Changed},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Src.WriteFile("MOVE.TXT", "0123456789");
        // A source dated an hour back gets a clearly different write time from any write made
        // during the test. The date is cut to whole seconds so that no fraction can be lost when
        // it is stored and compared.
        std::filesystem::last_write_time(
            Src / "MOVE.TXT", std::chrono::floor<std::chrono::seconds>(
                                  std::filesystem::file_time_type::clock::now() - std::chrono::hours(1)));
        platform::TFileIdentity Copied;
        ASSERT_EQ(CopyFileInBlocks("S:\\MOVE.TXT", "T:\\MOVE.TXT", {}, &Copied), TFileCopyResult::Copied);
        EXPECT_EQ(Copied.Size, 10);
        if (C.Change) C.Change(Src);
        // In the "gone" case there is no source left to compare, so the content check after the
        // delete is skipped for it.
        const bool Existed = std::filesystem::exists(Src / "MOVE.TXT");
        // Not const, because the hook below sets it to the new content when it saves the file
        // anew.
        std::string Before = Existed ? ReadNativeFile(Src / "MOVE.TXT") : "";
        {
            // In the last case the source is replaced at the moment its delete is reported, and
            // the delete is then let through without an error. An identity check made only before
            // the delete would lose the newly saved file here.
            platform::TScopedFileFault Fault(
                [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                    if (!C.Change && Op == platform::TFileOperation::Delete && Native == Src / "MOVE.TXT") {
                        testsupport::SaveAsEditorsDo(Native, "saved anew");
                        Before = "saved anew";
                    }
                    return platform::TFileFault{};
                });
            EXPECT_EQ(DeleteCopiedSource("S:\\MOVE.TXT", Copied), C.Expected);
        }
        if (C.Expected == TSourceDeleteResult::Changed && Existed) {
            EXPECT_EQ(ReadNativeFile(Src / "MOVE.TXT"), Before);
        }
        EXPECT_EQ(ReadNativeFile(Dst / "MOVE.TXT"), "0123456789");
        // Both files go before the next round. A MOVE.TXT left on T would make the next copy end
        // in TargetNameTaken, as no file to replace is named.
        std::filesystem::remove(Dst / "MOVE.TXT");
        std::filesystem::remove(Src / "MOVE.TXT");
    }
}

TEST_F(FileCopyTest, AMoveKilledAtAnyFileOperationLeavesTheWholeFileSomewhere) {
    const std::string Content = TransferPattern(2 * 65536 + 123);
    // The child moves as the offload run does (copy, then delete the source it copied) and is
    // killed at its Kill-th file operation; the last round runs to the end.
    bool Finished = false;
    // Round 1 dies at the first file operation, round 2 at the second, and so on. The first child
    // that exits by itself made fewer operations than Kill, so every operation has then been
    // tried.
    for (int Kill = 1; Kill < 40 && !Finished; ++Kill) {
        SCOPED_TRACE(Kill);
        // The target folder as it was, without the temporary copy a kill may have left.
        std::filesystem::remove_all(Dst.Path());
        // The folder is made again under the same path, which the drive list of the fixture still
        // names for T.
        std::filesystem::create_directories(Dst.Path());
        Src.WriteFile("MOVE.BIN", Content);
        // A forked child takes over the drive list and the content. SIGKILL runs no destructors or
        // cleanup code, so the parent finds on the disk exactly what the child had got done.
        const pid_t Child = ::fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            int Seen = 0;
            // Set without a scope object because the child ends in _exit and does not return into
            // the test. The parent has its own memory and keeps its own hook.
            platform::SetFileFaultHook([&](platform::TFileOperation, const std::string&, int64_t, uint32_t) {
                if (++Seen == Kill) ::raise(SIGKILL);
                return platform::TFileFault{};
            });
            platform::TFileIdentity Copied;
            const bool Ok =
                CopyFileInBlocks("S:\\MOVE.BIN", "T:\\MOVE.BIN", {}, &Copied) == TFileCopyResult::Copied &&
                DeleteCopiedSource("S:\\MOVE.BIN", Copied) == TSourceDeleteResult::Deleted;
            ::_exit(Ok ? 0 : 1);
        }
        int Status = 0;
        ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
        // False for a child ended by a signal, so the rounds go on until one exits. Its exit code
        // is 0 only when the copy and the delete both succeeded.
        Finished = WIFEXITED(Status);
        if (Finished) {
            EXPECT_EQ(WEXITSTATUS(Status), 0);
        }
        const bool SourceWhole = ReadNativeFile(Src / "MOVE.BIN") == Content;
        const bool TargetWhole = ReadNativeFile(Dst / "MOVE.BIN") == Content;
        // Until the source is gone the copy may be partial; once it is gone the copy is whole.
        EXPECT_TRUE(SourceWhole || TargetWhole);
        // The stricter half of the rule: a missing source is allowed only with the complete
        // content already under the target name, which holds the move to copying first and
        // deleting second.
        if (!std::filesystem::exists(Src / "MOVE.BIN")) {
            EXPECT_TRUE(TargetWhole);
        }
    }
    // Without this, a move of 39 or more operations would use up the rounds and pass, although its
    // later operations had not been tried.
    EXPECT_TRUE(Finished) << "the move ran to its end within the rounds";
}

TEST_F(FileCopyTest, ACopyCountsOnlyOnceItsDataAndItsNameAreOnTheDisk) {
    Src.WriteFile("RO.TXT", "read-only source");
    // The copy takes over the read-only mark, so the failing rounds below also have to clear away
    // a read-only copy.
    ASSERT_TRUE(platform::SetFileAttributes("S:\\RO.TXT", platform::FILE_ATTRIBUTE_READONLY));
    // The first round fails the flush of the data, before the rename. The second fails the flush
    // of the folder, when the file already has its final name.
    for (const bool Folder : {false, true}) {
        SCOPED_TRACE(Folder ? "the folder's entry" : "the file's data");
        std::vector<std::string> Flushed;
        platform::TScopedFileFault Fault(
            [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                if (Op != platform::TFileOperation::Flush) return platform::TFileFault{};
                // Recorded before the failure is decided, so the refused flush is in the list too
                // and can be checked as its last entry.
                Flushed.push_back(Native);
                // The data is flushed under the copy's temporary name, the folder once it is renamed.
                const bool Fail = Folder ? Native == Dst.Path() : Native == Dst / "~KV00001.TMP";
                return Fail ? platform::TFileFault{platform::ERROR_DISK_FULL, -1} : platform::TFileFault{};
            });
        EXPECT_EQ(CopyFileInBlocks("S:\\RO.TXT", "T:\\RO.TXT"), TFileCopyResult::WriteFailed);
        // In the folder round the rename had already happened, so the file must be taken away
        // again under its final name. Otherwise a copy reported as WriteFailed would still lie in
        // the target folder.
        EXPECT_TRUE(std::filesystem::is_empty(Dst.Path()));
        EXPECT_EQ(Flushed.back(), Folder ? Dst.Path() : Dst / "~KV00001.TMP");
    }
    std::vector<std::string> Flushed;
    platform::TScopedFileFault Record(
        [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
            if (Op == platform::TFileOperation::Flush) Flushed.push_back(Native);
            return platform::TFileFault{};
        });
    EXPECT_EQ(CopyFileInBlocks("S:\\RO.TXT", "T:\\RO.TXT"), TFileCopyResult::Copied);
    // The order matters as much as the two entries: were the folder flushed first, a power cut
    // could leave the final name on the disk with data that had not reached it.
    EXPECT_EQ(Flushed, (std::vector<std::string>{Dst / "~KV00001.TMP", Dst.Path()}));
    EXPECT_EQ(ReadNativeFile(Dst / "RO.TXT"), "read-only source");
}

TEST_F(FileCopyTest, CopiesInBlocksKeepingDateTimeAndAttributes) {
    // Three full blocks and a rest of 1000 bytes, 197608 in all, so the copy takes four blocks and
    // the last one is short.
    const std::string Content = TransferPattern(3 * 65536 + 1000);
    Src.WriteFile("BIG.BIN", Content);
    // A whole second: the platform keeps times in 100-nanosecond steps.
    std::filesystem::last_write_time(
        Src / "BIG.BIN", std::chrono::floor<std::chrono::seconds>(
                             std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400)));
    ASSERT_TRUE(platform::SetFileAttributes(
        "S:\\BIG.BIN", platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_ARCHIVE));
    std::vector<int> Progress;
    TFileCopyHooks Hooks;
    Hooks.Progress = [&](int P) { Progress.push_back(P); };
    ASSERT_EQ(CopyFileInBlocks("S:\\BIG.BIN", "T:\\BIG.BIN", Hooks), TFileCopyResult::Copied);
    EXPECT_EQ(ReadNativeFile(Dst / "BIG.BIN"), Content);
    // Percentages are cut, not rounded: 65536 of 197608 bytes is 33.2, 131072 is 66.3 and 196608
    // is 99.5, which gives 33, 66 and 99. Only the last block reaches 100.
    EXPECT_EQ(Progress, (std::vector<int>{33, 66, 99, 100}));
    EXPECT_EQ(platform::GetFileAttributes("T:\\BIG.BIN"), platform::GetFileAttributes("S:\\BIG.BIN"));
    EXPECT_TRUE(platform::GetFileAttributes("T:\\BIG.BIN") & platform::FILE_ATTRIBUTE_READONLY);
    // Compared through the native file system and not through the platform layer, so the check
    // does not rest on the code that set the date.
    EXPECT_EQ(std::filesystem::last_write_time(Dst / "BIG.BIN"),
              std::filesystem::last_write_time(Src / "BIG.BIN"));

    // An exact number of blocks, and an empty file.
    Src.WriteFile("TWO.BIN", TransferPattern(2 * 65536));
    // With no bytes to read, no block is ever written, and the target must still come into being.
    // No progress hook is given here, as a percentage of zero bytes has no value.
    Src.WriteFile("EMPTY.BIN", "");
    EXPECT_EQ(CopyFileInBlocks("S:\\TWO.BIN", "T:\\TWO.BIN"), TFileCopyResult::Copied);
    EXPECT_EQ(ReadNativeFile(Dst / "TWO.BIN"), TransferPattern(2 * 65536));
    EXPECT_EQ(CopyFileInBlocks("S:\\EMPTY.BIN", "T:\\EMPTY.BIN"), TFileCopyResult::Copied);
    EXPECT_TRUE(std::filesystem::exists(Dst / "EMPTY.BIN"));
}

TEST_F(FileCopyTest, FailuresLeaveNoPartialTarget) {
    Src.WriteFile("DATA.BIN", TransferPattern(200000));
    // The Search operation stands for "no fault" in this table: the hook below leaves it out.
    // Those two cases fail by the cancel hook and by a folder that does not exist.
    struct Case {
        const char* What;
        platform::TFileOperation Op;  // faulted operation
        int64_t Limit;
        bool CancelAtSecondBlock;
        const char* Target;
        TFileCopyResult Expected;
    } Cases[] = {
        {"disk full", platform::TFileOperation::Write, 70000, false, "T:\\DATA.BIN",
         TFileCopyResult::WriteFailed},
        {"read error", platform::TFileOperation::Read, 0, false, "T:\\DATA.BIN", TFileCopyResult::ReadFailed},
        {"cancelled", platform::TFileOperation::Search, -1, true, "T:\\DATA.BIN", TFileCopyResult::Cancelled},
        {"no such target folder", platform::TFileOperation::Search, -1, false, "T:\\NOPE\\DATA.BIN",
         TFileCopyResult::TargetCreateFailed},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        int Blocks = 0;
        TFileCopyHooks Hooks;
        // The hook is asked before each block, so answering true the second time stops the copy
        // with one block of 65536 bytes already written. There is then a partial file to delete.
        // In the other cases Blocks stays 0, because the test before && is false.
        Hooks.Cancelled = [&] { return C.CancelAtSecondBlock && ++Blocks == 2; };
        platform::TScopedFileFault Fault([&](platform::TFileOperation Op, const std::string& Path,
                                             int64_t Position, uint32_t) {
            platform::TFileFault F;
            // Reads fail only from byte 65536 on, so the first block gets through and the failure
            // again meets a partial copy. Writes carry the fault at any position and leave the
            // rest to the case's Limit.
            const bool Faulted = Op == C.Op && (Op == platform::TFileOperation::Write || Position >= 65536) &&
                                 (Op != platform::TFileOperation::Search);
            // The path must begin with the folder of the side under test, so a write fault stays
            // within the target folder and a read fault within the source folder.
            if (Faulted && Path.find(Op == platform::TFileOperation::Write ? Dst.Path() : Src.Path()) == 0) {
                F.Error = 112;
                F.Limit = C.Limit;
            }
            return F;
        });
        EXPECT_EQ(CopyFileInBlocks("S:\\DATA.BIN", C.Target, Hooks), C.Expected);
        EXPECT_FALSE(std::filesystem::exists(Dst / "DATA.BIN"));
        EXPECT_EQ(ReadNativeFile(Src / "DATA.BIN"), TransferPattern(200000));
    }
    EXPECT_EQ(CopyFileInBlocks("S:\\GONE.BIN", "T:\\GONE.BIN"), TFileCopyResult::SourceMissing);
    // An entry whose name (or folder's name) was converted when its disk was catalogued: said so.
    Src.WriteFile("\xD0\x94\xD0\xB0.txt", "da");
    // Question marks or a tab in the name of the file or of its folder give SourceNameConverted
    // instead of SourceMissing. The question marks are not taken as wildcards either: the file
    // written just above is not copied to x.txt.
    for (const char* converted : {"S:\\??.txt", "S:\\??\\x.txt", "S:\\tab\tname.txt"})
        EXPECT_EQ(CopyFileInBlocks(converted, "T:\\x.txt"), TFileCopyResult::SourceNameConverted)
            << converted;
    EXPECT_FALSE(std::filesystem::exists(Dst / "x.txt"));
    EXPECT_NE(FileCopyErrorText(TFileCopyResult::SourceNameConverted)
                  .find("Cannot Be Opened, Retrieved Or Offloaded By Name"),
              std::string::npos);
    EXPECT_EQ(
        FileCopyErrorText(TFileCopyResult::TargetCreateFailed),
        "Error Opening Destination File For Output.\r\n\r\nThe Target Disk's Root Directory May Be Full");
}

// The program folder's disk full while the target has room: the copy's note cannot be written, no
// copy is made, and the message names the program folder rather than the target disk.
TEST_F(FileCopyTest, ANoteThatCannotBeWrittenNamesTheProgramFolderAndTouchesNoFile) {
    TTempFolder Notes;
    const std::string WasProgramFolder = catalog::ProgramFolder;
    // Only the wording of the message uses this global here. The notes themselves go to the Notes
    // folder, which TLeftFileNotes is given below.
    catalog::ProgramFolder = "P:\\";
    Src.WriteFile("DATA.BIN", TransferPattern(100000));
    Dst.WriteFile("OLD.BIN", "old bytes");
    for (const bool Replacing : {false, true}) {
        SCOPED_TRACE(Replacing ? "replacing" : "new file");
        const std::string Target = Replacing ? "T:\\OLD.BIN" : "T:\\DATA.BIN";
        TFileCopyJob Job;
        platform::TFileIdentity Old;
        // Without Replacing the target name must be free, with it the old file must still be the
        // one named. Both ways have to stop at the note before they touch the target.
        if (Replacing) {
            ASSERT_TRUE(platform::GetFileIdentity(Target, Old));
            Job.Replacing = &Old;
        }
        {
            const platform::TLeftFileNotes Noted(Notes.Path());
            // Only writes below the notes folder fail. Writes to the target would succeed, so a
            // failure can come from nothing but the note.
            platform::TScopedFileFault Fault(
                [&](platform::TFileOperation Op, const std::string& Path, int64_t, uint32_t) {
                    platform::TFileFault F;
                    if (Op == platform::TFileOperation::Write && Path.find(Notes.Path()) == 0)
                        F = {platform::ERROR_DISK_FULL, 0};
                    return F;
                });
            EXPECT_EQ(CopyFileInBlocks("S:\\DATA.BIN", Target, Job), TFileCopyResult::NoteFailed);
        }
        // RootTarget is passed as true on purpose: the target is a root folder and the error is a
        // full disk, yet the hint about a full root directory must stay out, because another disk
        // is the full one.
        const std::string Said = FileCopyFailureText(TFileCopyResult::NoteFailed, "S:\\DATA.BIN", Target,
                                                     Job.Error, true, Replacing);
        EXPECT_NE(Said.find("Its Program Folder (P:\\)"), std::string::npos) << Said;
        EXPECT_NE(Said.find(platform::SystemErrorText(platform::ERROR_DISK_FULL)), std::string::npos) << Said;
        EXPECT_EQ(Said.find("Root Directory May Be Full"), std::string::npos) << Said;
        // Nothing made on the target, the old file and the source whole, no note left.
        std::set<std::string> TargetFiles;
        for (const auto& E : std::filesystem::directory_iterator(Dst.Path()))
            TargetFiles.insert(E.path().filename().string());
        // An exact comparison, so a temporary "~KV" file left beside the old one would fail it as
        // well.
        EXPECT_EQ(TargetFiles, std::set<std::string>{"OLD.BIN"});
        EXPECT_EQ(ReadNativeFile(Dst / "OLD.BIN"), "old bytes");
        EXPECT_EQ(ReadNativeFile(Src / "DATA.BIN"), TransferPattern(100000));
        EXPECT_TRUE(std::filesystem::is_empty(Notes.Path()));
    }
    // The global outlives this test, and later tests in the same process read it.
    catalog::ProgramFolder = WasProgramFolder;
}

TEST_F(FileCopyTest, TheSourceItselfIsNeverTheTarget) {
    Src.WriteFile("ONLY.BIN", "the only copy");
    // The same file through another drive letter and another spelling.
    EXPECT_TRUE(SameFileOnDisk("S:\\ONLY.BIN", "U:\\only.bin"));
    // The names are the same, but T is another folder, so equal file names alone do not make two
    // paths one file.
    EXPECT_FALSE(SameFileOnDisk("S:\\ONLY.BIN", "T:\\ONLY.BIN"));
    EXPECT_EQ(CopyFileInBlocks("S:\\ONLY.BIN", "U:\\only.bin"), TFileCopyResult::SameFile);
    EXPECT_EQ(ReadNativeFile(Src / "ONLY.BIN"), "the only copy");
    EXPECT_EQ(FileCopyErrorText(TFileCopyResult::SameFile), "The Source And Destination Are The Same File");
}

// ---- Overwriting a file ----------------------------------------------------------------------------

// The file of the target name, as the copy found it.
platform::TFileIdentity TargetNow(const std::string& Path) {
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one. After a failure the caller gets an identity that was not
    // filled in.
    platform::TFileIdentity Id;
    EXPECT_TRUE(platform::GetFileIdentity(Path, Id)) << Path;
    return Id;
}

TEST_F(FileCopyTest, AnOverwriteKilledAtEveryFileOperationLeavesTheOldFileOrTheWholeNewOne) {
    const std::string New = TransferPattern(2 * 65536 + 321);
    const std::string Old = "the old version on the target disk";
    // Kept apart from Src and Dst, so the notes written during a round do not show up as changes
    // in the snapshots of those two folders.
    platform::testsupport::TTempFolder Notes;
    for (const bool Move : {false, true}) {
        SCOPED_TRACE(Move ? "a move over an existing file" : "a copy over an existing file");
        // The child overwrites as the tools do, the user having said Yes, and is killed at its
        // Kill-th file operation; the last round runs to its end.
        int Kills = 0;
        bool Finished = false;
        for (int Kill = 1; Kill < 60 && !Finished; ++Kill) {
            SCOPED_TRACE(Kill);
            std::filesystem::remove_all(Dst.Path());
            std::filesystem::create_directories(Dst.Path());
            Src.WriteFile("NEW.BIN", New);
            Dst.WriteFile("NEW.BIN", Old);
            // A bystander in the target folder. Any change to it, or its loss, turns up in the
            // list of touched entries at the end of the round.
            Dst.WriteFile("OTHER.TXT", "not the tool's");
            ASSERT_TRUE(platform::SetFileAttributes("T:\\NEW.BIN", platform::FILE_ATTRIBUTE_READONLY));
            // Taken after the round's files and attributes are set up and before the child starts,
            // so the later difference holds only what the child and the settling did.
            const auto Before = testsupport::SnapshotOf({Src.Path(), Dst.Path()});
            const int Result = platform::testsupport::RunInChildProcess([&] {
                // The private names the overwrite and the source's delete take are noted, as in a
                // tool's run.
                const platform::TLeftFileNotes Noted(Notes.Path());
                int Seen = 0;
                // Counting starts here, after the notes were set up. Kill therefore numbers the
                // file operations of looking at the target, of the copy and, in a move, of the
                // delete.
                platform::SetFileFaultHook(
                    [&](platform::TFileOperation, const std::string&, int64_t, uint32_t) {
                        if (++Seen == Kill) ::raise(SIGKILL);
                        return platform::TFileFault{};
                    });
                platform::TExactNames Exact;
                // Stands for the moment the user says Yes: the identity is taken first, and the
                // copy may then replace that very file and no other.
                const platform::TFileIdentity Existing = TargetNow("T:\\NEW.BIN");
                platform::TFileIdentity Copied;
                TFileCopyJob Job;
                Job.Replacing = &Existing;
                Job.Copied = &Copied;
                bool Ok = CopyFileInBlocks("S:\\NEW.BIN", "T:\\NEW.BIN", Job) == TFileCopyResult::Copied;
                if (Ok && Move)
                    Ok = DeleteCopiedSource("S:\\NEW.BIN", Copied) == TSourceDeleteResult::Deleted;
                return Ok ? 0 : 1;
            });
            // RunInChildProcess answers -1 for a child that was killed. Any other value is the
            // child's own result, where 0 means that all its steps succeeded.
            Finished = Result != -1;
            if (Finished) {
                EXPECT_EQ(Result, 0);
            } else {
                ++Kills;
            }
            // What the kill left under a private name is settled as the next opening or run does: a
            // source whose delete was cut short goes, the old file an overwrite took out is kept, a
            // new copy that never took its place goes; whatever stays is named.
            std::set<std::string> KeptNamed;
            for (const platform::TLeftFile& Left : platform::SettleLeftFiles(Notes.Path())) {
                // The three kinds of file are told apart by NewCopy first and Replaced second.
                // What remains is a source caught in the middle of its delete, which can only
                // arise in a move, hence the test of Move.
                EXPECT_TRUE(Left.NewCopy    ? Left.Fate == platform::TLeftFileFate::Removed
                            : Left.Replaced ? Left.Fate == platform::TLeftFileFate::Kept
                                            : Left.Fate == platform::TLeftFileFate::Erased && Move)
                    << Left.Path;
                if (Left.Fate == platform::TLeftFileFate::Kept) KeptNamed.insert(Left.LeftAs);
            }
            // Checked after the settling: each "~KV" file still on T must be one that was reported
            // as kept. LeftAs holds the Windows form of the path, so the name found gets "T:\\" in
            // front before it is looked up.
            for (const auto& E : std::filesystem::directory_iterator(Dst.Path()))
                if (E.path().filename().string().starts_with("~KV")) {
                    EXPECT_EQ(KeptNamed.count("T:\\" + E.path().filename().string()), 1u)
                        << E.path() << " is left unnamed";
                }
            const std::string Target = ReadNativeFile(Dst / "NEW.BIN");
            EXPECT_TRUE(Target == Old || Target == New) << "the target is the old file or the whole new one";
            // Stricter than the check before it: once a move has removed its source, the old
            // content under the target name is no longer acceptable, for the new content would
            // then be lost.
            if (Move && !std::filesystem::exists(Src / "NEW.BIN")) {
                EXPECT_EQ(Target, New) << "a source goes only once its copy is in place";
            }
            if (std::filesystem::exists(Src / "NEW.BIN")) {
                EXPECT_EQ(ReadNativeFile(Src / "NEW.BIN"), New);
            }
            // Nothing else was touched; a kill may leave the copy's temporary file.
            std::vector<std::string> Touched =
                testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Src.Path(), Dst.Path()}));
            // Takes out the changes a round may make: the target, the source in a move, and names
            // beginning with "~KV" on T in a killed round. What is left must be empty, so a
            // finished round may not leave a temporary file.
            std::erase_if(Touched, [&](const std::string& P) {
                return P == Dst / "NEW.BIN" || (Move && P == Src / "NEW.BIN") ||
                       (!Finished && P.rfind(Dst / "~KV", 0) == 0);
            });
            EXPECT_EQ(Touched, std::vector<std::string>{});
            if (Finished) {
                EXPECT_EQ(Target, New);
                EXPECT_TRUE(platform::GetFileAttributes("T:\\NEW.BIN") != platform::INVALID_FILE_ATTRIBUTES);
                EXPECT_EQ(std::filesystem::exists(Src / "NEW.BIN"), !Move);
            }
        }
        EXPECT_TRUE(Finished) << "the overwrite ran to its end within the rounds";
        // Every round but the last was killed, at each of its file operations in turn.
        EXPECT_GT(Kills, 8);
    }
}

TEST_F(FileCopyTest, AnOverwriteThatFailsLeavesTheOldFileAsItWas) {
    const std::string New = TransferPattern(3 * 65536);
    struct TCase {
        const char* What;
        platform::TFileOperation Operation;
        uint32_t Error;
        int64_t Limit;
        TFileCopyResult Expected;
        const char* Message;  // after the file's path
    };
    // Each case breaks one step of the overwrite: making the new copy, writing it, flushing it, or
    // putting it in the old file's place. The old file must come through all four unchanged.
    const TCase Cases[] = {
        {"too little room for the new copy beside the old one", platform::TFileOperation::Write,
         platform::ERROR_DISK_FULL, 1000, TFileCopyResult::WriteFailed,
         "Error Writing To Destination File\r\n\r\n(the disk is full)\r\n\r\nThe Existing File Was Left As "
         "It Was."},
        {"the copy cannot be made in the folder", platform::TFileOperation::Open,
         platform::ERROR_ACCESS_DENIED, -1, TFileCopyResult::TargetCreateFailed,
         "Error Opening Destination File For Output\r\n\r\n(access was denied)\r\n\r\nThe Existing File Was "
         "Left "
         "As It Was."},
        {"the new copy cannot be put in the old one's place", platform::TFileOperation::Rename,
         platform::ERROR_SHARING_VIOLATION, -1, TFileCopyResult::ReplaceFailed,
         "Unable To Replace The Existing File With The New Copy\r\n\r\n(another program is using the "
         "file)\r\n\r\nThe Existing File Was Left As It Was."},
        {"the new copy cannot be flushed", platform::TFileOperation::Flush, platform::ERROR_IO_DEVICE, -1,
         TFileCopyResult::WriteFailed,
         "Error Writing To Destination File\r\n\r\n(the device reported an input/output error)\r\n\r\nThe "
         "Existing File Was Left As It Was."},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        std::filesystem::remove_all(Dst.Path());
        std::filesystem::create_directories(Dst.Path());
        Src.WriteFile("FILE.BIN", New);
        Dst.WriteFile("FILE.BIN", "old");
        ASSERT_TRUE(platform::SetFileAttributes("T:\\FILE.BIN", platform::FILE_ATTRIBUTE_READONLY));
        const auto Before = testsupport::SnapshotOf({Src.Path(), Dst.Path()});
        TFileCopyJob Job;
        const platform::TFileIdentity Existing = TargetNow("T:\\FILE.BIN");
        Job.Replacing = &Existing;
        {
            // Opens, writes and flushes fail only below the target folder, so the source can still
            // be opened and read. A rename fails whatever path it is reported under.
            platform::TScopedFileFault Fault(
                [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                    const bool OnTarget = Native.rfind(Dst.Path(), 0) == 0;
                    const bool OnSource = Native.rfind(Src.Path(), 0) == 0;
                    return Op == C.Operation &&
                                   (OnTarget || (Op == platform::TFileOperation::Rename && OnSource) ||
                                    (Op == platform::TFileOperation::Rename && !OnSource))
                               ? platform::TFileFault{C.Error, C.Limit}
                               : platform::TFileFault{};
                });
            EXPECT_EQ(CopyFileInBlocks("S:\\FILE.BIN", "T:\\FILE.BIN", Job), C.Expected);
        }
        // The system's error has to arrive unchanged, as the reason in parentheses in the message
        // is worded from it.
        EXPECT_EQ(Job.Error, C.Error);
        // RootTarget is true in each case, yet no text has the hint about a full root directory: a
        // write that found the disk full is no failure to make the file, and access denied is no
        // want of room. Replacing adds the closing sentence about the existing file.
        EXPECT_EQ(FileCopyFailureText(C.Expected, "S:\\FILE.BIN", "T:\\FILE.BIN", Job.Error, true, true),
                  std::string("T:\\FILE.BIN\r\n\r\n") + C.Message);
        // The old file with its read-only mark, the source, and no copy left behind.
        EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Src.Path(), Dst.Path()})),
                  std::vector<std::string>{});
    }
}

TEST(FileCopyMessages, NameTheFileAndSayWhyInWords) {
    struct TCase {
        TFileCopyResult Result;
        uint32_t Error;
        bool Root;
        const char* Expected;
    };
    // The two source failures name S:\A.TXT and the target failures T:\A.TXT. The root directory
    // hint needs three things at once: the file could not be made, the disk is full, and the
    // target is a root folder. Leaving out one of them, as the cases after the third do, leaves
    // out the hint.
    const TCase Cases[] = {
        {TFileCopyResult::ReadFailed, platform::ERROR_IO_DEVICE, true,
         "S:\\A.TXT\r\n\r\nError Reading Source File\r\n\r\n(the device reported an input/output error)"},
        {TFileCopyResult::SourceOpenFailed, platform::ERROR_ACCESS_DENIED, false,
         "S:\\A.TXT\r\n\r\nError Opening Source File For Input\r\n\r\n(access was denied)"},
        // A root folder with no room left may be full; a read-only or write-protected one is not.
        {TFileCopyResult::TargetCreateFailed, platform::ERROR_DISK_FULL, true,
         "T:\\A.TXT\r\n\r\nError Opening Destination File For Output.\r\n\r\nThe Target Disk's Root "
         "Directory May "
         "Be Full\r\n\r\n(the disk is full)"},
        {TFileCopyResult::TargetCreateFailed, platform::ERROR_ACCESS_DENIED, true,
         "T:\\A.TXT\r\n\r\nError Opening Destination File For Output\r\n\r\n(access was denied)"},
        {TFileCopyResult::TargetCreateFailed, platform::ERROR_WRITE_PROTECT, true,
         "T:\\A.TXT\r\n\r\nError Opening Destination File For Output\r\n\r\n(the disk is write-protected)"},
        {TFileCopyResult::TargetCreateFailed, platform::ERROR_DISK_FULL, false,
         "T:\\A.TXT\r\n\r\nError Opening Destination File For Output\r\n\r\n(the disk is full)"},
        {TFileCopyResult::WriteFailed, platform::ERROR_DISK_FULL, true,
         "T:\\A.TXT\r\n\r\nError Writing To Destination File\r\n\r\n(the disk is full)"},
    };
    // Replacing is false throughout, so none of these texts ends with the sentence about the
    // existing file.
    for (const TCase& C : Cases)
        EXPECT_EQ(FileCopyFailureText(C.Result, "S:\\A.TXT", "T:\\A.TXT", C.Error, C.Root, false),
                  C.Expected);
}

TEST_F(FileCopyTest, AnErasedTargetTreeNeverLeadsThroughAFolderSwappedForALink) {
    Dst.WriteFile("A/ONE.TXT", "one");
    Dst.WriteFile("B/TWO.TXT", "two");
    Dst.WriteFile("ROOT.TXT", "root");
    TTempFolder Elsewhere;
    // Has the same name as the file in folder B. A deletion that followed the path B\TWO.TXT after
    // the swap would hit this one.
    Elsewhere.WriteFile("TWO.TXT", "someone else's");
    const auto Outside = testsupport::SnapshotOf({Elsewhere.Path()});
    bool Swapped = false;
    {
        // While the first file goes, folder B is moved off the disk and a link takes its name.
        platform::TScopedFileFault Fault(
            [&](platform::TFileOperation Op, const std::string&, int64_t, uint32_t) {
                // Runs at the first delete only: B is then already part of the tree being erased
                // but is not yet the link. A second run would fail, as the name B is taken by the
                // link.
                if (Op == platform::TFileOperation::Delete && !Swapped) {
                    Swapped = true;
                    // A rename works only within one file system, so the two temporary folders
                    // must lie on the same one.
                    std::filesystem::rename(Dst / "B", Src / "B");
                    std::filesystem::create_directory_symlink(Elsewhere.Path(), Dst / "B");
                }
                return platform::TFileFault{};
            });
        // The result is not checked, since a tree that changes during the erase may rightly be
        // reported as not fully deleted. What counts is what is gone and what stayed.
        EraseTargetTree("T:\\", false);
    }
    // If no delete had been reported, the swap would not have taken place and the checks below
    // would prove nothing about links.
    ASSERT_TRUE(Swapped);
    EXPECT_FALSE(std::filesystem::exists(Dst / "A"));
    EXPECT_FALSE(std::filesystem::exists(Dst / "ROOT.TXT"));
    // The link led to this folder, so an unchanged snapshot shows that the erase did not go
    // through it.
    EXPECT_EQ(testsupport::TouchedEntries(Outside, testsupport::SnapshotOf({Elsewhere.Path()})),
              std::vector<std::string>{});
}

TEST(FileCopyWriteErrors, AWriteRefusedForWantOfRoomIsNamedByItsTrueReason) {
    TTempFolder Fat, Plain, Src;
    // T is a FAT32 disk with 1000 bytes free, U an EXT4 disk with 1000000 free. The pair lets each
    // case differ in room, in file system or in both.
    TScopedDrives Drives("S=" + Src.Path() + ";T=" + Fat.Path() + "|fs=FAT32|size=1048576|free=1000;U=" +
                         Plain.Path() + "|fs=EXT4|size=1048576|free=1000000");
    // Ten bytes past the limit of a FAT file, 4294967306. The 1 is widened before the shift,
    // because a 32-bit value cannot be shifted by 32.
    constexpr int64_t Past4GiB = (int64_t{1} << 32) + 10;
    struct TCase {
        const char* What;
        uint32_t Error;
        const char* Folder;
        int64_t End;
        uint32_t Count;
        uint32_t Expected;
    } Cases[] = {
        {"less room than the write", platform::ERROR_ACCESS_DENIED, "T:\\", 5000, 4096,
         platform::ERROR_DISK_FULL},
        {"room enough", platform::ERROR_ACCESS_DENIED, "U:\\", 5000, 4096, platform::ERROR_ACCESS_DENIED},
        {"past 4 GiB on FAT", platform::ERROR_ACCESS_DENIED, "T:\\", Past4GiB, 500,
         platform::ERROR_FILE_TOO_LARGE},
        {"full past 4 GiB on FAT", platform::ERROR_DISK_FULL, "T:\\", Past4GiB, 10,
         platform::ERROR_FILE_TOO_LARGE},
        {"past 4 GiB elsewhere", platform::ERROR_DISK_FULL, "U:\\", Past4GiB, 10, platform::ERROR_DISK_FULL},
        {"another error", platform::ERROR_SHARING_VIOLATION, "T:\\", 5000, 4096,
         platform::ERROR_SHARING_VIOLATION},
    };
    // Traced with the free space above: a write of 4096 bytes on T finds only 1000, so access
    // denied becomes disk full, while on U it stays as it is. Past 4 GiB on T the 500 bytes would
    // fit, so the size is to blame. The sharing violation is kept although T is short of room.
    for (const TCase& C : Cases)
        EXPECT_EQ(CopyWriteError(C.Error, C.Folder, C.End, C.Count), C.Expected) << C.What;

    // A copy whose write the driver refuses with "access denied" on a full disk says so.
    Src.WriteFile("BIG.BIN", TransferPattern(70000));
    const auto Before = testsupport::SnapshotOf({Src.Path(), Fat.Path()});
    TFileCopyJob Job;
    {
        // Refuses each write below the FAT folder with "access denied". The first block of 65536
        // bytes is more than the 1000 free, so the copy has to translate the error itself.
        platform::TScopedFileFault Fault(
            [&](platform::TFileOperation Op, const std::string& Native, int64_t, uint32_t) {
                return Op == platform::TFileOperation::Write && Native.rfind(Fat.Path(), 0) == 0
                           ? platform::TFileFault{platform::ERROR_ACCESS_DENIED, 0}
                           : platform::TFileFault{};
            });
        EXPECT_EQ(CopyFileInBlocks("S:\\BIG.BIN", "T:\\BIG.BIN", Job), TFileCopyResult::WriteFailed);
    }
    EXPECT_EQ(FileCopyFailureText(TFileCopyResult::WriteFailed, "S:\\BIG.BIN", "T:\\BIG.BIN", Job.Error, true,
                                  false),
              "T:\\BIG.BIN\r\n\r\nError Writing To Destination File\r\n\r\n(the disk is full)");
    EXPECT_EQ(testsupport::TouchedEntries(Before, testsupport::SnapshotOf({Src.Path(), Fat.Path()})),
              std::vector<std::string>{});
}

TEST_F(FileCopyTest, ACopyGoesOnlyWhereTheNameMeantIsFree) {
    TTempFolder Blind;
    // Names S, T and U again beside B, as the test uses all four letters. B is set up as a disk
    // that does not tell upper from lower case.
    TScopedDrives BlindDrives("S=" + Src.Path() + ";T=" + Dst.Path() + ";U=" + Src.Path() +
                              ";B=" + Blind.Path() + "|case=blind");
    Src.WriteFile("A.TXT", "upper");
    Src.WriteFile("SAME.TXT", "same");
    Blind.WriteFile("a.txt", "the disk's own lower-case file");
    Dst.WriteFile("OLD.TXT", "old");
    platform::TExactNames Exact;
    TWrittenFiles Written;
    // A case twin on a disk that cannot tell the names apart is no free name, nor a file to replace.
    TCopyTargetCheck Check = CheckCopyTarget("S:\\A.TXT", "B:\\A.TXT", Written);
    EXPECT_EQ(Check.State, TCopyTarget::CaseTwin);
    EXPECT_EQ(Check.Twin, "a.txt");
    EXPECT_EQ(
        CopyTargetText(Check, "B:\\A.TXT"),
        "B:\\A.TXT\r\n\r\nThe Target Disk Already Holds \"a.txt\", Whose Name Differs Only In Letter Case.  "
        "That Disk Cannot Tell The Two Names Apart, So This File Was Not Copied And \"a.txt\" Was Left As It "
        "Was.");
    // The copy refuses by itself, without relying on a caller that ran CheckCopyTarget first.
    EXPECT_EQ(CopyFileInBlocks("S:\\A.TXT", "B:\\A.TXT"), TFileCopyResult::TargetNameTaken);
    EXPECT_EQ(ReadNativeFile(Blind / "a.txt"), "the disk's own lower-case file");
    // An existing file is replaced only when it is the one named to the copy.
    EXPECT_EQ(CheckCopyTarget("S:\\SAME.TXT", "U:\\SAME.TXT", Written).State, TCopyTarget::SameFile);
    Check = CheckCopyTarget("S:\\A.TXT", "T:\\OLD.TXT", Written);
    EXPECT_EQ(Check.State, TCopyTarget::Exists);
    // No file to replace is named in this call, so finding OLD.TXT there is enough to refuse.
    EXPECT_EQ(CopyFileInBlocks("S:\\A.TXT", "T:\\OLD.TXT"), TFileCopyResult::TargetNameTaken);
    TFileCopyJob Job;
    // Points into Check, so Check must not be assigned again before the copy has run. The next
    // assignment comes after it.
    Job.Replacing = &Check.Existing;
    ASSERT_EQ(CopyFileInBlocks("S:\\A.TXT", "T:\\OLD.TXT", Job), TFileCopyResult::Copied);
    EXPECT_EQ(ReadNativeFile(Dst / "OLD.TXT"), "upper");
    // A file the operation wrote is never replaced by the next file of that name.
    Written.Add(Job.Written);
    Check = CheckCopyTarget("S:\\SAME.TXT", "T:\\OLD.TXT", Written);
    // The file still exists, but WrittenThisRun takes the place of Exists, so a caller gets a
    // refusal to show and no question to ask.
    EXPECT_EQ(Check.State, TCopyTarget::WrittenThisRun);
    EXPECT_EQ(
        CopyTargetText(Check, "T:\\OLD.TXT"),
        "T:\\OLD.TXT\r\n\r\nThis File Was Copied There Earlier In This Operation (From Another File Of The "
        "Same Name), So It Is Not Overwritten.");
    // The file asked about is the one replaced: another one put there since is not.
    Dst.WriteFile("LATER.TXT", "put there after the question");
    const platform::TFileIdentity Asked = TargetNow("T:\\LATER.TXT");
    // Written under another name and then renamed over the first, so the name stays the same while
    // the file behind it is a different one.
    Dst.WriteFile("LATER.NEW", "another file since");
    std::filesystem::rename(Dst / "LATER.NEW", Dst / "LATER.TXT");
    TFileCopyJob Late;
    Late.Replacing = &Asked;
    // It changed after the user agreed: said as such, and no copy is made beside it.
    EXPECT_EQ(CopyFileInBlocks("S:\\A.TXT", "T:\\LATER.TXT", Late), TFileCopyResult::TargetChanged);
    // Empty because the change was seen before the copy began, so there is no new copy whose place
    // could be told.
    EXPECT_EQ(Late.KeptAs, "");
    EXPECT_EQ(ReadNativeFile(Dst / "LATER.TXT"), "another file since");
}

// ---- Squelching -----------------------------------------------------------------------------------

TDiskFillList TaggedSizes(const std::vector<int64_t>& Sizes) {
    TDiskFillList L;
    // Names and positions count from 1, so the first size becomes T1. Every entry starts out
    // tagged, and a test that needs an untagged one clears the mark with SetTagged.
    for (size_t I = 0; I < Sizes.size(); ++I) L.Add("T" + std::to_string(I + 1), Sizes[I], 0, 0x20, true);
    return L;
}

TEST(DiskFillSquelchRules, PatternsDrivesImportsAndTheRetryList) {
    catalog::TSquelchSettings S;
    S.VolumeSpecs[0] = "BACK*";
    S.VolumeSpecs[1] = "   ";  // blank: squelches nothing
    S.DriveFlags['Q' - 'A'] = true;
    TDiskFillSquelch Q;
    Q.AddRetryLabel("RETRIED");
    // Squelched is the answer with all the rules in force, WhenIgnored the one with
    // IgnoreSquelched set, where only the retry list still counts. "retried" shows that this list,
    // unlike the patterns, is matched with its letter case.
    struct Case {
        const char* Label;
        const char* From;
        bool Squelched, WhenIgnored;
    } Cases[] = {
        {"backup01", "D:\\", true, false},  // prefix pattern, any letter case
        {"BACKUP", "D:\\", true, false},   {"DATA", "*import.txt", true, false},  // catalogued by text import
        {"DATA", "Q:\\", true, false},                                            // flagged drive
        {"DATA", "q:\\", false, false},  // only upper-case letters are drives
        {"DATA", "D:\\", false, false},    {"DATA", "", false, false},
        {"RETRIED", "D:\\", true, true},  // the retry list holds even when ignoring
        {"retried", "D:\\", false, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Label) + " from " + C.From);
        EXPECT_EQ(Q.IsDiskSquelched(C.Label, C.From, S, false), C.Squelched);
        EXPECT_EQ(Q.IsDiskSquelched(C.Label, C.From, S, true), C.WhenIgnored);
    }
    // Starts at 1 because "RETRIED" already holds one place: 4999 more labels fill the list to
    // 5000, and the next one is refused without being added.
    for (size_t I = 1; I < TDiskFillSquelch::MaxRetryLabels; ++I)
        EXPECT_TRUE(Q.AddRetryLabel("L" + std::to_string(I)));
    EXPECT_FALSE(Q.AddRetryLabel("ONE TOO MANY"));
    EXPECT_EQ(Q.RetrySquelchList.size(), TDiskFillSquelch::MaxRetryLabels);
}

TEST(DiskFillSquelchRules, RecommendedFreeCountsBytesAndTheFilledDiskMemo) {
    const catalog::TSquelchSettings None;
    TDiskFillSquelch Q;
    TDiskFillList L = TaggedSizes({204800, 300000});
    // Leaves 204800 as the only tagged size. The limit tested below is that size, and the untagged
    // 300000 bytes play no part.
    L.SetTagged(2, false);
    // A disk with exactly 204800 bytes free takes the file. Text that is not a whole number, such
    // as "12.5" or nothing at all, counts as no usable disk and is not cut to 12 or read as 0
    // bytes free.
    struct Case {
        const char* Free;
        int64_t Expected;
    } Cases[] = {
        {"204800", 204800}, {"204799", -1},  // one byte short, whatever the clusters
        {"0", -1},          {"-5", -1},     {"12.5", -1}, {"", -1}, {"9000000", 9000000},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Free);
        EXPECT_EQ(Q.RecommendedFree("DISK", "D:\\", C.Free, None, false, L), C.Expected);
    }
    // A disk filled in this opening is judged by what was left, not by the catalogue.
    Q.RememberDiskFree("DISK", 1000);
    // The memo's 1000 bytes win over the 9000000 of the catalogue, and they are too few for the
    // tagged file.
    EXPECT_EQ(Q.RecommendedFree("DISK", "D:\\", "9000000", None, false, L), -1);
    Q.RememberDiskFree("DISK", 250000);
    // The second call for "DISK" wrote over its entry, so one disk does not use up several places
    // in the ring.
    EXPECT_EQ(Q.FilledCount, 1);
    // The memo also works in the other direction: the catalogue says 0, but the remembered 250000
    // bytes hold the 204800 of the tagged file.
    EXPECT_EQ(Q.RecommendedFree("DISK", "D:\\", "0", None, false, L), 250000);
}

TEST(DiskFillSquelchRules, TheMemoIsARingOfAThousandDisks) {
    TDiskFillSquelch Q;
    for (int I = 1; I <= 1000; ++I) Q.RememberDiskFree("D" + std::to_string(I), I);
    EXPECT_EQ(Q.FilledCount, 1000);
    EXPECT_EQ(Q.LastFilled, 1000);
    ASSERT_NE(Q.FindFilled("D1"), nullptr);
    // All 1000 places are used, so position 1000 is followed by position 1, and the oldest entry,
    // D1, is lost. The count stays at 1000.
    Q.RememberDiskFree("D1001", 1001);
    EXPECT_EQ(Q.FilledCount, 1000);
    EXPECT_EQ(Q.LastFilled, 1);
    EXPECT_EQ(Q.FindFilled("D1"), nullptr);
    // LastFilled counts from 1 and the array from 0, so position 1 is Filled[0].
    EXPECT_EQ(Q.Filled[0].VolumeLabel, "D1001");
    EXPECT_EQ(Q.FindFilled("D2")->FreeBytes, 2);
    Q.RememberDiskFree(std::string(40, 'X'), 7);
    // The label of 40 characters is cut to 32 before it is stored. It goes to position 2, where D2
    // was until now.
    EXPECT_EQ(Q.Filled[1].VolumeLabel, std::string(32, 'X'));
    Q.Clear();
    EXPECT_EQ(Q.FilledCount, 0);
    // The entry must not be found after Clear, even though it was in the first place of the ring.
    EXPECT_EQ(Q.FindFilled("D1001"), nullptr);
}

// ---- Recommendation over the volume table ----------------------------------------------------------

class DiskRecommendTest : public catalog::testsupport::TCatalogFixture {
protected:
    std::unique_ptr<dbsql::TDbTable> Summary;
    void MakeVolumes(const std::vector<std::pair<std::string, double>>& Volumes,
                     const std::string& From = "E:\\") {
        // Set before the store is used, since the catalog created and opened next goes by this
        // name, as does the table "Games_SUM" below.
        catalog::CurrentCatalogName = "Games";
        catalog::TCatalogStore Store;
        Store.CreateCatalogConfig(false, {30, 60, 20});
        Store.OpenCatalog(true);
        // The table stays open in the fixture's member, because FindRecommendedDisk expects an
        // open table and the tests pass it on as it is.
        Summary = Table("Games_SUM");
        Summary->Open();
        for (const auto& [Label, Free] : Volumes) {
            // Append starts a new record and Post stores it; the fields set in between belong to
            // that record.
            Summary->Append();
            Summary->FieldByName("CatalogVolumeLabel")->SetAsString(Label);
            Summary->FieldByName("ActualVolumeLabel")->SetAsString(Label);
            Summary->FieldByName("CatalogedFrom")->SetAsString(From);
            Summary->FieldByName("DiskFree")->SetAsFloat(Free);
            Summary->Post();
        }
        // FindRecommendedDisk takes the first disk that fits and does not compare sizes itself, so
        // without this index it would return the disks in another order.
        Summary->SetIndexName("ByFreeSpace");
    }
};

TEST_F(DiskRecommendTest, TheRoomiestFittingDiskFirstUntilEveryOneIsSquelched) {
    // Entered out of order, so that the order of the offers can only come from the index. The
    // sizes are 102400, 512000 and 307200 bytes.
    MakeVolumes({{"SMALL", 100 * 1024}, {"LARGE", 500 * 1024}, {"MIDDLE", 300 * 1024}});
    const TDiskFillList L = TaggedSizes({200 * 1024});
    const catalog::TSquelchSettings None;
    TDiskFillSquelch Q;
    std::vector<std::string> Offered;
    int Steps = 0;
    // Plays a user who squelches each disk offered. Each round puts one more label on the retry
    // list, which the next search passes over, so the loop ends once no fitting disk is left.
    for (;;) {
        const TDiskRecommendation R = FindRecommendedDisk(*Summary, Q, None, false, L, [&] { ++Steps; });
        if (!R.Found) break;
        Offered.push_back(R.VolumeLabel + " " + std::to_string(R.FreeBytes) + " " + R.Drive);
        Q.AddRetryLabel(R.VolumeLabel);
    }
    // SMALL is missing because its 102400 bytes cannot hold the tagged file of 204800. The E is
    // the first character of the text "E:\\" that MakeVolumes enters for each disk.
    EXPECT_EQ(Offered, (std::vector<std::string>{"LARGE 512000 E", "MIDDLE 307200 E"}));
    EXPECT_GT(Steps, 0);
}
}  // namespace
}  // namespace tools
