// Replacing and deleting only the file that was agreed to, and folders held open for a run: a hook
// in the file layer changes the file or the folder at the moment between the look and the act.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/AgreedFiles.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestDrives.h"
#include "platform/testsupport/TestMounts.h"

namespace platform {
namespace {

using testsupport::ReadNativeFile;
using testsupport::TScopedDrives;
using testsupport::TTempFolder;

// Every regular file below a folder with a hash of its bytes (links by their targets).
std::map<std::string, uint64_t> HashTree(const std::string& root) {
    std::map<std::string, uint64_t> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_symlink()) {
            out[relative + " -> " + std::filesystem::read_symlink(entry.path()).string()] = 0;
            continue;
        }
        if (!entry.is_regular_file()) continue;
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char c : ReadNativeFile(entry.path().string())) hash = (hash ^ c) * 1099511628211ull;
        out[relative] = hash;
    }
    return out;
}

// A save as editors make it: the new version is written under another name and renamed over.
void EditorSave(const std::string& native, const std::string& text) {
    const std::string side = native + ".new";
    FILE* f = std::fopen(side.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename(side.c_str(), native.c_str());
}

// The notes and settling records in a notes folder (its settling lock aside).
size_t NotesIn(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != "LeftFiles.LCK") ++count;
    return count;
}

TFileIdentity IdentityOfName(const std::string& path) {
    TFileIdentity identity;
    EXPECT_TRUE(GetFileIdentity(path, identity)) << path;
    return identity;
}

class AgreedFileTest : public ::testing::Test {
protected:
    TTempFolder root;
    TScopedDrives drives{"D=" + root.Path()};
};

TEST_F(AgreedFileTest, AReplaceTakesOnlyTheAgreedFileWhateverHappensJustBeforeIt) {
    struct Case {
        const char* what;
        // Done before the call (after the user agreed) or by the hook at the rename.
        std::function<void(const std::string&target)> before, atRename;
        TGuardedResult expected;
        const char* targetAfter;  // what the target name holds afterwards ("" for nothing)
    } cases[] = {
        {"nothing changes", {}, {}, TGuardedResult::Done, "new copy"},
        {"an editor saves at the last moment",
         {},
         [](const std::string& t) { EditorSave(t, "the user's new version"); },
         TGuardedResult::Changed,
         "the user's new version"},
        {"an editor saved while the copy ran",
         [](const std::string& t) { EditorSave(t, "edited"); },
         {},
         TGuardedResult::Changed,
         "edited"},
        {"written in place, same size",
         [](const std::string& t) {
             FILE* f = std::fopen(t.c_str(), "r+b");
             std::fputs("OLD", f);
             std::fclose(f);
         },
         {},
         TGuardedResult::Changed,
         "OLD file"},
        {"removed at the last moment",
         {},
         [](const std::string& t) { ::unlink(t.c_str()); },
         TGuardedResult::Changed,
         ""},
        {"its attributes changed since",
         [](const std::string& t) { ::chmod(t.c_str(), 0444); },
         {},
         TGuardedResult::Changed,
         "old file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = root.WriteFile("DOCS/REPORT.TXT", "old file");
        root.WriteFile("DOCS/~KV00001.TMP", "new copy");
        root.WriteFile("DOCS/OTHER.TXT", "bystander");
        const TFileIdentity agreed = IdentityOfName("D:\\DOCS\\REPORT.TXT");
        if (c.before) c.before(target);
        TScopedFileFault hook([&](TFileOperation op, const std::string&, int64_t, uint32_t) {
            if (op == TFileOperation::Rename && c.atRename) c.atRename(target);
            return TFileFault{};
        });
        EXPECT_EQ(ReplaceFileIfSame("D:\\DOCS\\~KV00001.TMP", "D:\\DOCS\\REPORT.TXT", agreed), c.expected);
        EXPECT_EQ(ReadNativeFile(target), c.targetAfter);
        // A copy that replaced nothing is kept under its temporary name.
        EXPECT_EQ(ReadNativeFile(root / "DOCS/~KV00001.TMP"),
                  c.expected == TGuardedResult::Done ? "" : "new copy");
        EXPECT_EQ(ReadNativeFile(root / "DOCS/OTHER.TXT"), "bystander");
        std::filesystem::remove_all(root / "DOCS");
    }
}

TEST_F(AgreedFileTest, AnAgreedReadOnlyFileIsReplacedAndNothingElseIsTouched) {
    const std::string target = root.WriteFile("REPORT.TXT", "old file");
    ::chmod(target.c_str(), 0444);
    root.WriteFile("~KV00001.TMP", "new copy");
    root.WriteFile("OTHER.TXT", "bystander");
    const TFileIdentity agreed = IdentityOfName("D:\\REPORT.TXT");
    auto before = HashTree(root.Path());
    EXPECT_EQ(ReplaceFileIfSame("D:\\~KV00001.TMP", "D:\\REPORT.TXT", agreed), TGuardedResult::Done);
    const auto after = HashTree(root.Path());
    before["REPORT.TXT"] = before["~KV00001.TMP"];
    before.erase("~KV00001.TMP");
    EXPECT_EQ(after, before);
}

TEST_F(AgreedFileTest, ADeleteTakesOnlyTheAgreedFileEvenOneSwappedInsideTheCall) {
    struct Case {
        const char* what;
        std::function<void(const std::string&file)> before, atDelete;
        TGuardedResult expected;
        const char* fileAfter;
    } cases[] = {
        {"nothing changes", {}, {}, TGuardedResult::Done, ""},
        {"saved anew inside the delete call",
         {},
         [](const std::string& f) { EditorSave(f, "saved anew"); },
         TGuardedResult::Changed,
         "saved anew"},
        {"saved anew with the same size before",
         [](const std::string& f) { EditorSave(f, "ONE FILE"); },
         {},
         TGuardedResult::Changed,
         "ONE FILE"},
        {"read-only, as agreed", {}, {}, TGuardedResult::Done, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = root.WriteFile("WORK/ONE.TXT", "one file");
        root.WriteFile("WORK/TWO.TXT", "two");
        if (std::string(c.what).find("read-only") != std::string::npos) ::chmod(file.c_str(), 0444);
        const TFileIdentity agreed = IdentityOfName("D:\\WORK\\ONE.TXT");
        if (c.before) c.before(file);
        TScopedFileFault hook([&](TFileOperation op, const std::string&, int64_t, uint32_t) {
            if (op == TFileOperation::Delete && c.atDelete) c.atDelete(file);
            return TFileFault{};
        });
        EXPECT_EQ(DeleteFileIfSame("D:\\WORK\\ONE.TXT", agreed), c.expected);
        EXPECT_EQ(ReadNativeFile(file), c.fileAfter);
        // Nothing else in the folder: no private name is left behind.
        std::map<std::string, uint64_t> left = HashTree(root / "WORK");
        EXPECT_EQ(left.size(), c.expected == TGuardedResult::Done ? 1u : 2u);
        EXPECT_EQ(ReadNativeFile(root / "WORK/TWO.TXT"), "two");
        std::filesystem::remove_all(root / "WORK");
    }
}

// A guarded delete or replace in a process killed at each rename and unlink it makes (the hook is
// asked just before each), its notes kept beside: what the kill leaves is settled afterwards, then
// the same operation runs again. No byte the user did not agree to lose is lost, and every file
// found under a private name is put back or named.
TEST_F(AgreedFileTest, AGuardedDeleteOrReplaceKilledAtEveryRenameAndUnlinkLeavesEveryFileBackOrNamed) {
    const std::string notes = root.Path() + "/NOTES";
    std::filesystem::create_directories(notes);
    const std::string work = root.Path() + "/WORK";
    enum TKind { Delete, Replace, ReplaceWithItsNameFreedBeforeTheSettling };
    for (const TKind kind : {Delete, Replace, ReplaceWithItsNameFreedBeforeTheSettling}) {
        bool finished = false;
        int kills = 0;
        std::set<TLeftFileFate> fates;
        for (int kill = 1; kill < 20 && !finished; ++kill) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", killed at rename or unlink " +
                         std::to_string(kill));
            std::filesystem::remove_all(work);
            root.WriteFile("WORK/ONE.TXT", "the user's old file");
            root.WriteFile("WORK/TWO.TXT", "another file");
            if (kind != Delete) root.WriteFile("WORK/~KV00001.TMP", "the new copy");
            const TFileIdentity agreed = IdentityOfName("D:\\WORK\\ONE.TXT");
            TFileIdentity newCopy;
            if (kind != Delete) newCopy = IdentityOfName("D:\\WORK\\~KV00001.TMP");
            testsupport::TChildProcess child([&] {
                const TLeftFileNotes noted(notes);
                int seen = 0;
                SetFileFaultHook([&](TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if ((op == TFileOperation::Rename || op == TFileOperation::Delete) &&
                        path.starts_with(work) && ++seen == kill)
                        ::raise(SIGKILL);
                    return TFileFault{};
                });
                const TGuardedResult result =
                    kind == Delete ? DeleteFileIfSame("D:\\WORK\\ONE.TXT", agreed)
                                   : ReplaceFileIfSame("D:\\WORK\\~KV00001.TMP", "D:\\WORK\\ONE.TXT", agreed);
                return result == TGuardedResult::Done ? 0 : 1;
            });
            const int ended = child.Wait();
            finished = ended != -1;
            if (!finished) ++kills;
            EXPECT_TRUE(ended == -1 || ended == 0) << ended;
            if (kind == ReplaceWithItsNameFreedBeforeTheSettling && !finished &&
                ReadNativeFile(work + "/ONE.TXT") == "the new copy")
                std::filesystem::remove(work + "/ONE.TXT");
            const std::vector<TLeftFile> left = SettleLeftFiles(notes);
            EXPECT_EQ(NotesIn(notes), 0u) << "every note is settled";
            // Every file in the folder besides the two names is one the settling named as kept there.
            std::set<std::string> named;
            for (const TLeftFile& f : left) {
                fates.insert(f.Fate);
                EXPECT_EQ(f.Path, "D:\\WORK\\ONE.TXT");
                EXPECT_TRUE(f.LeftAs.starts_with("D:\\WORK\\~KV")) << f.LeftAs;
                if (f.Fate == TLeftFileFate::Kept)
                    named.insert(f.LeftAs.substr(std::string("D:\\WORK\\").size()));
            }
            for (const auto& [name, hash] : HashTree(work)) {
                if (name != "ONE.TXT" && name != "TWO.TXT" && !(kind != Delete && name == "~KV00001.TMP")) {
                    EXPECT_EQ(named.count(name), 1u) << name << " is left unnamed";
                }
            }
            // The run again: the operation the user agreed to is done.
            if (kind == Delete) {
                TFileIdentity now;
                if (GetFileIdentity("D:\\WORK\\ONE.TXT", now)) {
                    EXPECT_EQ(DeleteFileIfSame("D:\\WORK\\ONE.TXT", now), TGuardedResult::Done);
                }
                EXPECT_FALSE(std::filesystem::exists(work + "/ONE.TXT"));
            } else if (std::filesystem::exists(work + "/~KV00001.TMP") &&
                       ReadNativeFile(work + "/~KV00001.TMP") == "the new copy") {
                const TFileIdentity now = IdentityOfName("D:\\WORK\\ONE.TXT");
                EXPECT_EQ(ReplaceFileIfSame("D:\\WORK\\~KV00001.TMP", "D:\\WORK\\ONE.TXT", now),
                          TGuardedResult::Done);
            }
            std::multiset<std::string> bytes;
            for (const auto& entry : std::filesystem::directory_iterator(work))
                bytes.insert(ReadNativeFile(entry.path().string()));
            EXPECT_EQ(bytes.count("another file"), 1u);
            if (kind != Delete) {
                // The new copy is in place, unless the user took it away and the old file went back.
                EXPECT_EQ(ReadNativeFile(work + "/ONE.TXT"),
                          kind == ReplaceWithItsNameFreedBeforeTheSettling && !left.empty()
                              ? "the user's old file"
                              : "the new copy");
                // The old file is gone only where the replace ended whole (in the child or again).
                if (!left.empty()) {
                    EXPECT_EQ(bytes.count("the user's old file"), 1u) << "named, it is kept";
                }
            } else {
                EXPECT_EQ(bytes.count("the user's old file"), 0u) << "the delete agreed to is done";
            }
        }
        EXPECT_TRUE(finished);
        EXPECT_GE(kills, kind == Delete ? 3 : 2);
        const std::set<TLeftFileFate> expected{kind == Delete    ? TLeftFileFate::Erased
                                               : kind == Replace ? TLeftFileFate::Kept
                                                                 : TLeftFileFate::PutBack};
        EXPECT_EQ(fates, expected);
    }
}

// A file under a delete's private name that is not the one the note was made for (another file
// number: the user's own, saved under that name) is left alone and not told of; a note of a process
// still running is never touched.
TEST_F(AgreedFileTest, ALeftFileThatIsNotTheNotedOneIsLeftAloneAndARunningProcesssNoteStays) {
    const std::string notes = root.Path() + "/NOTES";
    std::filesystem::create_directories(notes);
    const std::string work = root.Path() + "/WORK";
    // What a kill between the move and the put-back leaves: the file, and the note of the file
    // agreed to (another file number).
    root.WriteFile("WORK/~KVD00042.TMP", "saved anew!");
    const TFileIdentity left = IdentityOfName("D:\\WORK\\~KVD00042.TMP");
    const auto note = [&](int pid, const TFileIdentity& id) {
        root.WriteFile("NOTES/" + std::to_string(pid) + "-7.KVN",
                       "D\n" + work + "\nONE.TXT\n~KVD00042.TMP\n" + std::to_string(id.Device) + "\n" +
                           std::to_string(id.Inode + 1) + "\n" + std::to_string(id.Size) + "\n" +
                           std::to_string(FileTimeToUInt64(id.LastWrite)) + "\n");
    };
    note(static_cast<int>(getppid()), left);  // a process that runs
    EXPECT_TRUE(SettleLeftFiles(notes).empty());
    EXPECT_TRUE(std::filesystem::exists(work + "/~KVD00042.TMP"));
    std::filesystem::remove(notes + "/" + std::to_string(getppid()) + "-7.KVN");
    note(999999999, left);  // a process long gone (no such number)
    EXPECT_TRUE(SettleLeftFiles(notes).empty());
    EXPECT_EQ(ReadNativeFile(work + "/~KVD00042.TMP"), "saved anew!");
    EXPECT_FALSE(std::filesystem::exists(work + "/ONE.TXT"));
    EXPECT_EQ(NotesIn(notes), 0u);
}

TEST_F(AgreedFileTest, AFileOpenElsewhereOrGoneIsNeitherReplacedNorDeleted) {
    root.WriteFile("REPORT.TXT", "old file");
    root.WriteFile("~KV00001.TMP", "new copy");
    const TFileIdentity agreed = IdentityOfName("D:\\REPORT.TXT");
    const auto before = HashTree(root.Path());
    const HANDLE held = CreateFile("D:\\REPORT.TXT", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReplaceFileIfSame("D:\\~KV00001.TMP", "D:\\REPORT.TXT", agreed), TGuardedResult::Failed);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(DeleteFileIfSame("D:\\REPORT.TXT", agreed), TGuardedResult::Failed);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(held);
    EXPECT_EQ(HashTree(root.Path()), before);
    ::unlink((root / "REPORT.TXT").c_str());
    EXPECT_EQ(DeleteFileIfSame("D:\\REPORT.TXT", agreed), TGuardedResult::Failed);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReplaceFileIfSame("D:\\~KV00001.TMP", "D:\\REPORT.TXT", agreed), TGuardedResult::Changed);
    EXPECT_EQ(ReadNativeFile(root / "~KV00001.TMP"), "new copy");
}

TEST_F(AgreedFileTest, AFolderHeldOpenIsWrittenWhereItWasWhenItBecomesALink) {
    root.MakeFolder("DEST");
    root.WriteFile("ELSEWHERE/REPORT.TXT", "someone else's report");
    const std::string kept = root.WriteFile("DEST/REPORT.TXT", "old report");
    const TFileIdentity agreed = IdentityOfName("D:\\DEST\\REPORT.TXT");
    const HANDLE folder = OpenFolderHandle("D:\\DEST");
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FolderPathOfHandle(folder), "D:\\DEST\\");
    // The folder is moved away and a link to another folder takes its name, while the run goes on.
    std::filesystem::rename(root / "DEST", root / "MOVED");
    std::filesystem::create_directory_symlink(root / "ELSEWHERE", root / "DEST");
    const auto elsewhere = HashTree(root / "ELSEWHERE");

    const HANDLE copy = CreateFileIn(folder, "~KV00001.TMP", GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(copy, INVALID_HANDLE_VALUE);
    uint32_t put = 0;
    ASSERT_TRUE(WriteFile(copy, "new report", 10, &put));
    ASSERT_TRUE(CloseHandle(copy));
    TFileIdentity there;
    ASSERT_TRUE(GetFileIdentityIn(folder, "REPORT.TXT", there));
    EXPECT_TRUE(there.SameFile(agreed));
    EXPECT_EQ(ReplaceFileInIfSame(folder, "~KV00001.TMP", "REPORT.TXT", agreed), TGuardedResult::Done);
    EXPECT_TRUE(FlushFolder(folder));
    EXPECT_EQ(ReadNativeFile(root / "MOVED/REPORT.TXT"), "new report");
    EXPECT_FALSE(std::filesystem::exists(root / "MOVED/~KV00001.TMP"));
    (void)kept;

    // A new name and a delete go there too.
    const HANDLE other = CreateFileIn(folder, "~KV00002.TMP", GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_TRUE(CloseHandle(other));
    EXPECT_TRUE(MoveFileIn(folder, "~KV00002.TMP", "NOTES.TXT"));
    EXPECT_FALSE(MoveFileIn(folder, "NOTES.TXT", "REPORT.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(std::filesystem::exists(root / "MOVED/NOTES.TXT"));
    const TFileIdentity notes = IdentityOfName("D:\\MOVED\\NOTES.TXT");
    EXPECT_EQ(DeleteFileInIfSame(folder, "NOTES.TXT", notes), TGuardedResult::Done);
    EXPECT_FALSE(std::filesystem::exists(root / "MOVED/NOTES.TXT"));
    EXPECT_EQ(HashTree(root / "ELSEWHERE"), elsewhere);
    CloseHandle(folder);
}

TEST_F(AgreedFileTest, AFolderLinkChosenAtTheStartIsFollowedThenAndNamedAsItReallyLies) {
    root.WriteFile("real/work/ONE.TXT", "one");
    std::filesystem::create_directory_symlink(root / "real/work", root / "WORK");
    {
        TExactNames exact;
        EXPECT_EQ(OpenFolderHandle("D:\\WORK"), INVALID_HANDLE_VALUE);  // links are no folders there
    }
    const HANDLE folder = OpenFolderHandle("D:\\WORK");
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FolderPathOfHandle(folder), "D:\\real\\work\\");
    EXPECT_EQ(PathInFolder(folder, "ONE.TXT"), "D:\\real\\work\\ONE.TXT");
    TExactNames exact;
    TFileIdentity one;
    EXPECT_TRUE(GetFileIdentityIn(folder, "ONE.TXT", one));
    EXPECT_FALSE(GetFileIdentityIn(folder, "one.txt", one));
    CloseHandle(folder);
}

TEST(AgreedFileDrives, AFolderIsNamedThroughTheDriveTheUserChose) {
    TTempFolder root;
    root.MakeFolder("share");
    TScopedDrives drives{"E=" + root.Path() + ";F=" + root.Path() + "/share"};
    for (const char* chosen : {"E:\\share", "F:\\"}) {
        const HANDLE folder = OpenFolderHandle(chosen);
        ASSERT_NE(folder, INVALID_HANDLE_VALUE);
        EXPECT_EQ(FolderPathOfHandle(folder), IncludeTrailingBackslash(chosen));
        CloseHandle(folder);
    }
}

// ---- Settling what a delete cut short left, as a run leaves it ----

// Two disks in a drive map of their own (D: the file's, W: the kept copy's) and the notes folder
// beside them; the disks' places and figures change as the cases need.
class LeftFileSettlingTest : public ::testing::Test {
protected:
    TTempFolder disk, kept, notesRoot;
    std::string notes = notesRoot.Path();
    std::unique_ptr<TScopedDrives> drives;
    const std::string bytes = std::string(100000, 'x') + "the document";

    void Map(const std::string& map) {
        drives.reset();
        drives = std::make_unique<TScopedDrives>(map);
    }
    std::string DiskOf(const std::string& folder, const std::string& figures) const {
        return folder + "|label=" + figures;
    }
    // A duplicate erase of D:\DOC.TXT, its copy kept on W:, in a process of its own killed once the
    // file lies under its private name.
    void EraseKilledAtThePrivateName(const TKeptCopyNote* copy, const std::string& file = "D:\\DOC.TXT") {
        const TFileIdentity agreed = IdentityOfName(file);
        testsupport::TChildProcess child([&] {
            const TLeftFileNotes noted(notes);
            SetFileFaultHook([](TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (op == TFileOperation::Delete && path.find("/~KVD") != std::string::npos) ::raise(SIGKILL);
                return TFileFault{};
            });
            DeleteFileIfSame(file, agreed, {}, copy);
            return 0;
        });
        EXPECT_EQ(child.Wait(), -1) << "killed with the file under its private name";
    }
    TKeptCopyNote KeptCopy(const std::string& label, uint32_t serial) {
        const TFileIdentity compared = IdentityOfName("W:\\DOC.TXT");
        return {"VOL2", label, serial, 'W', "\\DOC.TXT", compared.Size, compared.LastWrite};
    }
    void Fresh() {
        for (const TTempFolder* f : {&disk, &kept, &notesRoot})
            for (const auto& e : std::filesystem::directory_iterator(f->Path()))
                std::filesystem::remove_all(e.path());
        disk.WriteFile("DOC.TXT", bytes);
        kept.WriteFile("DOC.TXT", bytes);
        std::filesystem::last_write_time(kept / "DOC.TXT",
                                         std::filesystem::last_write_time(disk / "DOC.TXT"));
    }
    // The one file of the erased disk with its bytes, by name.
    std::map<std::string, std::string> DiskFiles() const {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(disk.Path()))
            out[e.path().filename()] = ReadNativeFile(e.path().string());
        return out;
    }
};

TEST_F(LeftFileSettlingTest, ADeleteCutShortIsFinishedOnlyWhileTheCopyItRestedOnIsWhole) {
    const std::string vol1 = "|label=VOL1|serial=0000B001", vol2 = "|label=VOL2|serial=0000B002";
    struct TCase {
        const char* what;
        std::string label;  // the kept disk as catalogued
        uint32_t serial;
        std::function<void()> meanwhile;  // after the kill, before the settling
        std::string map;                  // the drives at the settling
        std::string keptCopy;             // what the settling tells of the copy; empty: it is whole
        bool gone = false;                // the copy is known to be gone (its folder read, no name)
    };
    const std::vector<TCase> cases = {
        {"the copy is whole", "VOL2", 0xB002, [] {}, "D=" + disk.Path() + vol1 + ";W=" + kept.Path() + vol2,
         ""},
        {"the copy was deleted", "VOL2", 0xB002, [&] { std::filesystem::remove(kept / "DOC.TXT"); },
         "D=" + disk.Path() + vol1 + ";W=" + kept.Path() + vol2,
         "The Copy On \"VOL2\" (W:\\DOC.TXT) Is Missing", true},
        {"the copy was deleted, its disk now in X:", "VOL2", 0xB002,
         [&] { std::filesystem::remove(kept / "DOC.TXT"); },
         "D=" + disk.Path() + vol1 + ";X=" + kept.Path() + vol2,
         "The Copy On \"VOL2\" (X:\\DOC.TXT) Is Missing", true},
        {"the copy holds other bytes, its size and date kept", "VOL2", 0xB002,
         [&] {
             const auto written = std::filesystem::last_write_time(kept / "DOC.TXT");
             kept.WriteFile("DOC.TXT", std::string(100000, 'y') + "the document");
             std::filesystem::last_write_time(kept / "DOC.TXT", written);
         },
         "D=" + disk.Path() + vol1 + ";W=" + kept.Path() + vol2,
         "The Copy On \"VOL2\" (W:\\DOC.TXT) Holds Other Bytes Than This File"},
        {"the copy's disk is in no drive: the catalog's word", "VOL2", 0xB002, [] {},
         "D=" + disk.Path() + vol1, ""},
        {"a disk of the same label and serial number 0 seen only where the file lies", "SAME", 0,
         [&] { std::filesystem::remove(kept / "DOC.TXT"); },
         "D=" + disk.Path() + "|label=SAME|serial=00000000", "The Copy On \"VOL2\" (W:\\DOC.TXT) Is Missing"},
        {"a disk of the same label and serial number 0 in another drive, whole", "SAME", 0, [] {},
         "D=" + disk.Path() + "|label=SAME|serial=00000000;X=" + kept.Path() + "|label=SAME|serial=00000000",
         ""},
        {"a disk catalogued without label and serial number, in its drive, the copy deleted", "", 0,
         [&] { std::filesystem::remove(kept / "DOC.TXT"); },
         "D=" + disk.Path() + vol1 + ";W=" + kept.Path() + "|label=|serial=00000000",
         "The Copy On \"VOL2\" (W:\\DOC.TXT) Is Missing", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        const std::string figures = c.serial == 0 ? "|label=" + c.label + "|serial=00000000" : vol2;
        Map("D=" + disk.Path() + (c.serial == 0 && !c.label.empty() ? "|label=SAME|serial=00000000" : vol1) +
            ";W=" + kept.Path() + figures);
        const TKeptCopyNote copy = KeptCopy(c.label, c.serial);
        const auto keptBefore = HashTree(kept.Path());
        EraseKilledAtThePrivateName(&copy);
        ASSERT_EQ(DiskFiles().size(), 1u);
        const std::string leftAs = DiskFiles().begin()->first;
        ASSERT_TRUE(leftAs.starts_with("~KVD")) << leftAs;
        c.meanwhile();
        Map(c.map);
        const std::vector<TLeftFile> settled = SettleLeftFiles(notes);
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].Path, "D:\\DOC.TXT");
        EXPECT_EQ(settled[0].LeftAs, "D:\\" + leftAs);
        EXPECT_EQ(settled[0].KeptCopy, c.keptCopy);
        // Known to be gone only where its folder was read: a disk seen only where the file itself
        // lies, or a copy that holds other bytes, is not.
        EXPECT_EQ(settled[0].KeptCopyGone, c.gone);
        if (c.gone) {
            EXPECT_EQ(settled[0].Kept.Volume, "VOL2");
            EXPECT_EQ(settled[0].Kept.Path, "\\DOC.TXT");
            EXPECT_EQ(settled[0].KeptShown, c.keptCopy.substr(c.keptCopy.find('(') + 1, 10));
        }
        if (c.keptCopy.empty()) {
            EXPECT_EQ(settled[0].Fate, TLeftFileFate::Erased);
            EXPECT_EQ(DiskFiles(), (std::map<std::string, std::string>{}));
            EXPECT_EQ(HashTree(kept.Path()), keptBefore) << "the kept copy is as it was";
        } else {
            EXPECT_EQ(settled[0].Fate, TLeftFileFate::PutBack);
            EXPECT_EQ(DiskFiles(), (std::map<std::string, std::string>{{"DOC.TXT", bytes}}));
        }
        EXPECT_EQ(NotesIn(notes), 0u);
    }
}

// A settling that put a file back because the copy its delete rested on is gone, cut short before
// it told of it: the next settling tells the same, the copy known to be gone with it as noted (the
// catalog that listed it included), so that whoever is told can still act on it.
TEST_F(LeftFileSettlingTest, ACopyFoundGoneIsToldByTheSettlingAfterOneCutShort) {
    const std::string map = "D=" + disk.Path() + "|label=VOL1|serial=0000B001;W=" + kept.Path() +
                            "|label=VOL2|serial=0000B002";
    Fresh();
    Map(map);
    TKeptCopyNote copy = KeptCopy("VOL2", 0xB002);
    copy.Catalog = "MAIN";
    EraseKilledAtThePrivateName(&copy);
    std::filesystem::remove(kept / "DOC.TXT");
    testsupport::TChildProcess cutShort([&] {
        SettleLeftFiles(notes, [](const std::vector<TLeftFile>&) { ::raise(SIGKILL); });
        return 0;
    });
    ASSERT_EQ(cutShort.Wait(), -1);
    EXPECT_EQ(DiskFiles(), (std::map<std::string, std::string>{{"DOC.TXT", bytes}})) << "put back before";
    const std::vector<TLeftFile> settled = SettleLeftFiles(notes);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].Fate, TLeftFileFate::PutBack);
    EXPECT_EQ(settled[0].KeptCopy, "The Copy On \"VOL2\" (W:\\DOC.TXT) Is Missing");
    EXPECT_TRUE(settled[0].KeptCopyGone);
    EXPECT_EQ(settled[0].KeptShown, "W:\\DOC.TXT");
    EXPECT_EQ(settled[0].Kept.Catalog, "MAIN");
    EXPECT_EQ(settled[0].Kept.Volume, "VOL2");
    EXPECT_EQ(settled[0].Kept.Label, "VOL2");
    EXPECT_EQ(settled[0].Kept.Serial, 0xB002u);
    EXPECT_EQ(settled[0].Kept.Drive, 'W');
    EXPECT_EQ(settled[0].Kept.Path, "\\DOC.TXT");
    EXPECT_TRUE(SettleLeftFiles(notes).empty()) << "told once";
    EXPECT_EQ(NotesIn(notes), 0u);
}

// The copy a delete cut short rested on, behind a drive that fails to answer at the settling (a
// FUSE pass-through of its folder): not a disk that is out, so the delete is not finished.
TEST_F(LeftFileSettlingTest, ADeleteCutShortRestingOnACopyBehindAFailingDriveIsPutBack) {
    const std::string vol1 = "|label=VOL1|serial=0000B001", vol2 = "|label=VOL2|serial=0000B002";
    TTempFolder seen;
    struct TCase {
        const char* what;
        std::function<void(testsupport::TTestMount&)> fail;
        uint32_t error;
    };
    const std::vector<TCase> cases = {
        {"an I/O error", [](testsupport::TTestMount& m) { m.FailWith(EIO); }, ERROR_IO_DEVICE},
        {"a driver that died", [](testsupport::TTestMount& m) { m.KillDriver(); }, ERROR_IO_DEVICE},
        {"no permission", [](testsupport::TTestMount& m) { m.FailWith(EACCES); }, ERROR_ACCESS_DENIED},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        testsupport::TTestMount mount = testsupport::TTestMount::PassThrough(kept.Path(), seen.Path());
        if (!mount.Mounted()) GTEST_SKIP() << mount.Why();
        Map("D=" + disk.Path() + vol1 + ";W=" + seen.Path() + vol2);
        const TKeptCopyNote copy = KeptCopy("VOL2", 0xB002);
        EraseKilledAtThePrivateName(&copy);
        ASSERT_EQ(DiskFiles().size(), 1u);
        c.fail(mount);
        EXPECT_EQ(DriveFailure('W'), c.error);
        const std::vector<TLeftFile> settled = SettleLeftFiles(notes);
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].KeptCopy,
                  "The Copy On \"VOL2\" (W:\\DOC.TXT) Cannot Be Compared With This File (" +
                      SystemErrorText(c.error) + ")");
        EXPECT_EQ(settled[0].Fate, TLeftFileFate::PutBack);
        EXPECT_FALSE(settled[0].KeptCopyGone) << "a drive that fails to answer never says the copy is gone";
        EXPECT_EQ(DiskFiles(), (std::map<std::string, std::string>{{"DOC.TXT", bytes}}));
        EXPECT_EQ(NotesIn(notes), 0u);
    }
    // A drive whose folder is not there shows no disk; it does not fail.
    Map("D=" + disk.Path() + vol1 + ";W=" + seen.Path() + "/gone" + vol2);
    EXPECT_EQ(DriveFailure('W'), 0u);
}

TEST_F(LeftFileSettlingTest, ANoteWhoseDiskIsOutStaysUntilTheDiskIsBackAndAUsersFileUnderItsNameIsLeftAlone) {
    const std::string home = "D=" + disk.Path() + "|label=VOL1|serial=0000B001";
    Fresh();
    Map(home);
    EraseKilledAtThePrivateName(nullptr);
    const std::string leftAs = DiskFiles().begin()->first;
    // Out: no drive holds its folder, or another disk (an empty mount point) is where it was.
    TTempFolder empty;
    for (const std::string& out :
         {std::string("E=") + empty.Path(), "D=" + empty.Path() + "|label=VOL1|serial=0000B009"}) {
        SCOPED_TRACE(out);
        Map(out);
        EXPECT_TRUE(SettleLeftFiles(notes).empty());
        EXPECT_EQ(NotesIn(notes), 1u) << "the note stays";
        EXPECT_EQ(DiskFiles(), (std::map<std::string, std::string>{{leftAs, bytes}}));
    }
    // In again: the delete agreed to is finished.
    Map(home);
    const std::vector<TLeftFile> settled = SettleLeftFiles(notes);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].Fate, TLeftFileFate::Erased);
    EXPECT_EQ(DiskFiles(), (std::map<std::string, std::string>{}));
    EXPECT_EQ(NotesIn(notes), 0u);

    // A file of the user's saved under a private name before the settling is no file of ours.
    Fresh();
    EraseKilledAtThePrivateName(nullptr);
    const std::string privateName = DiskFiles().begin()->first;
    EditorSave(disk / privateName, "the user's own file");
    EXPECT_TRUE(SettleLeftFiles(notes).empty());
    EXPECT_EQ(DiskFiles(), (std::map<std::string, std::string>{{privateName, "the user's own file"}}));
    EXPECT_EQ(NotesIn(notes), 0u);
}

// Two settlers in processes of their own that meet at a start barrier: each one, the moment
// before it first acts on a file, waits until the other is acting too or has returned, and tells
// whether it saw the other run meanwhile (so the two overlapped). Shared state in a page both see.
struct TSettlerMeeting {
    std::atomic<int> Ready{0};
    std::atomic<int> Acting[2] = {0, 0};
    std::atomic<int> Done[2] = {0, 0};
};

// Waits for a state, with a bound no loaded machine comes near; false when it never came.
bool WaitFor(const std::function<bool()>& state) {
    for (int i = 0; i < 120000; ++i) {
        if (state()) return true;
        ::usleep(500);
    }
    return false;
}

// Runs two settlers of Notes at once (Prepare runs first in each, e.g. to become another user);
// what each told, line by line (LeftAs), in Told. Each child's result: 0, or 2 when it acted
// without seeing the other run meanwhile.
void SettleTwiceAtOnce(const std::string& notes, const std::string& told,
                       const std::function<void()>& prepare, bool& overlapped) {
    void* page =
        ::mmap(nullptr, sizeof(TSettlerMeeting), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    auto* meeting = new (page) TSettlerMeeting;
    std::vector<std::unique_ptr<testsupport::TChildProcess>> settlers;
    for (int n = 0; n < 2; ++n)
        settlers.push_back(std::make_unique<testsupport::TChildProcess>([&, n] {
            prepare();
            ++meeting->Ready;
            if (!WaitFor([&] { return meeting->Ready.load() == 2; })) return 3;
            bool sawOther = true;
            SetSettlingObserver([&, n](const std::string&) {
                if (meeting->Acting[n].exchange(1) != 0) return;
                sawOther = WaitFor(
                    [&] { return meeting->Acting[1 - n].load() != 0 || meeting->Done[1 - n].load() != 0; });
            });
            SettleLeftFiles(notes, [&](const std::vector<TLeftFile>& settled) {
                std::string text;
                for (const TLeftFile& f : settled) text += f.LeftAs + "\n";
                std::ofstream(told + "/" + std::to_string(n) + ".TXT") << text;
            });
            meeting->Done[n] = 1;
            return sawOther ? 0 : 2;
        }));
    for (auto& settler : settlers)
        EXPECT_EQ(settler->Wait(), 0) << "a settler acted while the other did not run";
    overlapped = meeting->Acting[0].load() + meeting->Acting[1].load() > 0;
    meeting->~TSettlerMeeting();
    ::munmap(page, sizeof(TSettlerMeeting));
}

TEST_F(LeftFileSettlingTest, TwoSettlingsAtOnceTellEachFileOnceAndOneCutShortIsToldByTheNext) {
    struct TCase {
        const char* what;
        bool otherUser;  // the settlers run as another user than the one who made the lock file
    };
    for (const TCase& c : {TCase{"the lock file as a run left it", false},
                           TCase{"a lock file left by root (mode 0600), settled by another user", true}}) {
        SCOPED_TRACE(c.what);
        if (c.otherUser && ::geteuid() != 0) {
            std::cout << "[ skipped  ] " << c.what << ": needs root to be another user\n";
            continue;
        }
        Map("D=" + disk.Path() + "|label=VOL1|serial=0000B001");
        Fresh();
        std::set<std::string> left;
        for (int i = 0; i < 4; ++i) {
            const std::string name = "F" + std::to_string(i) + ".TXT";
            disk.WriteFile(name, "file " + std::to_string(i));
            EraseKilledAtThePrivateName(nullptr, "D:\\" + name);
        }
        std::filesystem::remove(disk / "DOC.TXT");
        for (const auto& [name, b] : DiskFiles()) left.insert("D:\\" + name);
        ASSERT_EQ(left.size(), 4u);
        TTempFolder told;
        std::function<void()> prepare = [] {};
        if (c.otherUser) {
            // The lock file root left, which the user cannot open; the notes and the disk the user's.
            const std::string lockFile = notes + "/LeftFiles.LCK";
            std::ofstream(lockFile).close();
            ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);
            for (const std::string& folder : {notes, disk.Path(), told.Path()})
                ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
            for (const auto& e : std::filesystem::directory_iterator(notes)) {
                if (e.path().filename() != "LeftFiles.LCK") {
                    ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
                }
            }
            prepare = [] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(4);
            };
        }
        // Two processes settle at once.
        bool overlapped = false;
        SettleTwiceAtOnce(notes, told.Path(), prepare, overlapped);
        EXPECT_TRUE(overlapped) << "a settler acted";
        std::multiset<std::string> named;
        for (const auto& e : std::filesystem::directory_iterator(told.Path())) {
            const std::string text = ReadNativeFile(e.path().string());
            for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
                named.insert(text.substr(at, end - at));
        }
        EXPECT_EQ(named, std::multiset<std::string>(left.begin(), left.end())) << "each file told once";
        EXPECT_EQ(DiskFiles(), (std::map<std::string, std::string>{}));
        std::filesystem::remove(notes + "/LeftFiles.LCK");
    }

    // A settling killed before it could tell: the next one tells what it settled.
    Fresh();
    EraseKilledAtThePrivateName(nullptr);
    const std::string leftAs = "D:\\" + DiskFiles().begin()->first;
    testsupport::TChildProcess cut([&] {
        SettleLeftFiles(notes, [](const std::vector<TLeftFile>&) { ::raise(SIGKILL); });
        return 0;
    });
    EXPECT_EQ(cut.Wait(), -1);
    EXPECT_EQ(DiskFiles(), (std::map<std::string, std::string>{}));
    const std::vector<TLeftFile> settled = SettleLeftFiles(notes);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].LeftAs, leftAs);
    EXPECT_EQ(settled[0].Fate, TLeftFileFate::Erased);
    EXPECT_TRUE(SettleLeftFiles(notes).empty()) << "told once";
    EXPECT_EQ(NotesIn(notes), 0u);
}

}  // namespace
}  // namespace platform
