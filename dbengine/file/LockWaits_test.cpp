#include "dbengine/file/LockWaits.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestDrives.h"

namespace dbengine {
namespace {

TLockPlace ByteOf(uint64_t inode) {
    return {1, inode, 0};
}

// A waiter named `name` that began at `began`, waits for table `waits` and holds `holds`.
TLockWaitNote Waiter(const std::string& name, uint64_t began, uint64_t waits, std::vector<uint64_t> holds) {
    TLockWaitNote note;
    note.Waiter = name;
    note.Began = began;
    note.Waits = ByteOf(waits);
    for (uint64_t h : holds) note.Holds.push_back(ByteOf(h));
    return note;
}

TEST(LockWaitsTest, OnlyTheLastWaiterOfARingGivesUp) {
    struct TCase {
        const char* What;
        std::vector<TLockWaitNote> Notes;
        std::vector<bool> GivesUp;  // per note
    } cases[] = {
        {"two in opposite order: the later one",
         {Waiter("p", 10, 1, {2}), Waiter("q", 20, 2, {1})},
         {false, true}},
        {"a chain that ends at a holder who does not wait",
         {Waiter("p", 10, 1, {2}), Waiter("q", 20, 3, {1})},
         {false, false}},
        {"three around a ring",
         {Waiter("p", 30, 1, {2}), Waiter("q", 10, 2, {3}), Waiter("r", 20, 3, {1})},
         {true, false, false}},
        {"one waiting for a ring it is not part of",
         {Waiter("p", 99, 5, {6}), Waiter("q", 10, 1, {2, 5}), Waiter("r", 20, 2, {1})},
         {false, false, true}},
        {"the same beginning: the greater name",
         {Waiter("p", 10, 1, {2}), Waiter("q", 10, 2, {1})},
         {false, true}},
        {"a waiter that holds what it waits for is no ring by itself", {Waiter("p", 10, 1, {1})}, {false}},
    };
    for (const TCase& c : cases)
        for (size_t i = 0; i < c.Notes.size(); ++i)
            EXPECT_EQ(RingEndsWith(c.Notes, i), c.GivesUp[i]) << c.What << ", waiter " << c.Notes[i].Waiter;
}

// The notes' folder is one for every user of the machine: each may write its notes there, and
// none may change or plant another's.
class LockWaitNotesTest : public ::testing::Test {
protected:
    platform::testsupport::TTempFolder Root, Elsewhere;
    std::unique_ptr<platform::testsupport::TScopedDrives> Drives;
    const TLockPlace Held = ByteOf(11), Wanted = ByteOf(12);

    void SetUp() override {
        Drives = std::make_unique<platform::testsupport::TScopedDrives>("D=" + Root.Path());
        SetLockWaitFolder("D:\\waits");
    }
    void TearDown() override { SetLockWaitFolder({}); }

    std::string Folder() const { return Root / "waits"; }
    static std::string OwnNoteName() {
        return std::to_string(platform::GetCurrentProcessId()) + "-" +
               std::to_string(platform::GetCurrentThreadId()) + ".wait";
    }
    // Waits for `Waits` holding `Holds` past the tries after which a note is left and the others'
    // are looked at once: whether the wait gave up (it closes a ring and began last).
    static bool WaitPastACheck(TLockWait& Wait) {
        for (int32_t tries = 1; tries <= TLockWait::NoteAfterTries + TLockWait::CheckEveryTries; ++tries)
            if (Wait.GiveUp(tries)) return true;
        return false;
    }
    // A note of a waiter that began long ago, waits for what this thread holds and holds what it
    // waits for: with it the waits close a ring in which this thread began last.
    std::string RingNote() const {
        std::ostringstream out;
        out << "waiter other-1\nbegan 1\n";
        out << "waits " << Held.Device << ' ' << Held.Inode << ' ' << Held.Offset << '\n';
        out << "holds " << Wanted.Device << ' ' << Wanted.Inode << ' ' << Wanted.Offset << '\n';
        return out.str();
    }
    // A process that keeps the note `Path` alive (its first byte locked) until released.
    static std::unique_ptr<platform::testsupport::THoldingChild> KeepAlive(const std::string& Path) {
        return std::make_unique<platform::testsupport::THoldingChild>([Path] {
            const int fd = open(Path.c_str(), O_RDWR | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_start = 0;
            lock.l_len = 1;
            return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
        });
    }
};

TEST_F(LockWaitNotesTest, TheFolderIsSharedByEveryUserAndANoteIsTheWaitersOwn) {
    // Made under a mask that keeps everything private, and again over this user's own private
    // folder (as made before it was shared).
    for (const bool madeBefore : {false, true}) {
        SCOPED_TRACE(madeBefore ? "a private folder there before" : "no folder");
        std::filesystem::remove_all(Folder());
        if (madeBefore) {
            ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
        }
        const mode_t mask = umask(077);
        NoteLockHeld(Held);
        {
            TLockWait wait(Wanted);
            EXPECT_FALSE(WaitPastACheck(wait));
            struct stat folder {
            }, note{};
            ASSERT_EQ(lstat(Folder().c_str(), &folder), 0);
            EXPECT_TRUE(S_ISDIR(folder.st_mode));
            EXPECT_EQ(folder.st_mode & 07777, mode_t(S_ISVTX | 0777));
            ASSERT_EQ(lstat((Folder() + "/" + OwnNoteName()).c_str(), &note), 0);
            EXPECT_TRUE(S_ISREG(note.st_mode));
            EXPECT_EQ(note.st_mode & 022, 0u) << "nobody else may change the note";
        }
        NoteLockReleased(Held);
        umask(mask);
        EXPECT_FALSE(std::filesystem::exists(Folder() + "/" + OwnNoteName())) << "the wait's end removes it";
    }
}

TEST_F(LockWaitNotesTest, NoLinkIsFollowedWhereNotesAreWrittenOrRead) {
    struct TCase {
        const char* What;
        bool FolderIsALink;    // the folder's name leads elsewhere
        bool OwnNameIsALink;   // the note's name leads to a file elsewhere
        bool RingNoteIsALink;  // the other waiter's note is a link to a note elsewhere
        bool GivesUp;
    };
    const TCase cases[] = {
        {"a ring closed by a note in the folder", false, false, false, true},
        {"a ring closed only through a link", false, false, true, false},
        {"the folder's name a link", true, false, false, false},
        {"the note's own name a link", false, true, false, true},
    };
    const std::string victim = Elsewhere.WriteFile("victim.txt", "kept");
    const std::string outside = Elsewhere.WriteFile("ring.wait", RingNote());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove_all(Folder());
        std::filesystem::remove_all(Elsewhere / "folder");
        std::unique_ptr<platform::testsupport::THoldingChild> keeper;
        if (c.FolderIsALink) {
            std::filesystem::create_directory(Elsewhere / "folder");
            std::filesystem::create_directory_symlink(Elsewhere / "folder", Folder());
        } else {
            ASSERT_TRUE(platform::CreateSharedFolder("D:\\waits"));
        }
        if (c.RingNoteIsALink) {
            std::filesystem::create_symlink(outside, Folder() + "/other-1.wait");
            keeper = KeepAlive(outside);
        } else if (!c.FolderIsALink) {
            std::ofstream(Folder() + "/other-1.wait") << RingNote();
            keeper = KeepAlive(Folder() + "/other-1.wait");
        }
        if (keeper) {
            ASSERT_TRUE(keeper->Holding());
        }
        if (c.OwnNameIsALink) std::filesystem::create_symlink(victim, Folder() + "/" + OwnNoteName());
        NoteLockHeld(Held);
        bool gaveUp = false;
        {
            TLockWait wait(Wanted);
            gaveUp = WaitPastACheck(wait);
        }
        NoteLockReleased(Held);
        EXPECT_EQ(gaveUp, c.GivesUp);
        std::stringstream kept;
        kept << std::ifstream(victim).rdbuf();
        EXPECT_EQ(kept.str(), "kept") << "written through a link";
        if (c.FolderIsALink) {
            EXPECT_TRUE(std::filesystem::is_empty(Elsewhere / "folder"))
                << "a note written where the link leads";
        }
        if (keeper) keeper->Release();
    }
}

// Another user (the tests run as root) writes its notes in the folder root made, and a ring its
// note closes is found by root's waiter.
TEST_F(LockWaitNotesTest, AnotherUsersWaitClosesARing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a process as another user";
    ASSERT_EQ(chmod(Root.Path().c_str(), 0755), 0);
    ASSERT_TRUE(platform::CreateSharedFolder("D:\\waits"));
    // The other user's waiter: holds what root waits for, waits for what root holds, and stays.
    platform::testsupport::THoldingChild other([this] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return false;
        NoteLockHeld(Wanted);
        auto* wait = new TLockWait(Held);  // kept until the process ends
        for (int32_t tries = 1; tries <= TLockWait::NoteAfterTries; ++tries) wait->GiveUp(tries);
        return std::filesystem::exists(Folder() + "/" + OwnNoteName());
    });
    ASSERT_TRUE(other.Holding()) << "the other user could not leave its note";
    NoteLockHeld(Held);
    {
        TLockWait wait(Wanted);
        EXPECT_TRUE(WaitPastACheck(wait)) << "the ring through the other user's wait is not found";
    }
    NoteLockReleased(Held);
    other.Release();
}

}  // namespace
}  // namespace dbengine
