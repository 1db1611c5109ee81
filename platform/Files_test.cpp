/*
 * Runs the file layer's Windows-style calls against a real temporary folder that stands as drive
 * C:, and compares return values, last-error codes and the bytes and names left on disk. What one
 * handle does to another is tried twice where it matters: inside this process and from a child
 * process that opens the file for itself while the parent's handle is still held. Races and disk
 * errors are brought about through TScopedFileFault, whose callback is asked before an operation
 * and either lets it pass, answers with an error, or changes the file system first. Each fixture
 * test starts with an empty folder, while the steps inside one test build on each other, so their
 * order counts.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/OtherProgramLock.h"
#include "platform/testsupport/TestDrives.h"

namespace platform {
namespace {

using testsupport::ChildResult;
using testsupport::ReadNativeFile;
using testsupport::RunInChildProcess;
using testsupport::TScopedDrives;
using testsupport::TTempFolder;

// R, W and RW go in the access argument and SR, SW and SRW in the share argument. Both sets are
// plain uint32_t, so a swapped pair still compiles.
constexpr uint32_t R = GENERIC_READ;
constexpr uint32_t W = GENERIC_WRITE;
constexpr uint32_t RW = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t SR = FILE_SHARE_READ;
constexpr uint32_t SW = FILE_SHARE_WRITE;
constexpr uint32_t SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

class Files : public ::testing::Test {
protected:
    TTempFolder root;
    // The drive list is built from root.Path(), so root has to be declared first. Members are
    // destroyed in reverse order, which also ends the mapping before the folder it points to.
    TScopedDrives drives{"C=" + root.Path()};

    // With the defaults an open creates nothing: a test that wants a new file has to name a
    // creating disposition.
    HANDLE Open(const char* name, uint32_t access, uint32_t share, uint32_t disposition = OPEN_EXISTING,
                uint32_t flags = 0) {
        return CreateFile(name, access, share, disposition, flags);
    }
    // Reads from the handle's file pointer and cuts the result to the bytes that came. An empty
    // string therefore means a successful read at the end of the file, while a failed read gives
    // "<failed>".
    static std::string Read(HANDLE h, uint32_t count) {
        std::string buffer(count, '\0');
        uint32_t got = 0;
        if (!ReadFile(h, buffer.data(), count, &got)) return "<failed>";
        buffer.resize(got);
        return buffer;
    }
    // True only when the call succeeds and every byte was put; a short write counts as a failure.
    static bool Write(HANDLE h, std::string_view text) {
        uint32_t put = 0;
        return WriteFile(h, text.data(), static_cast<uint32_t>(text.size()), &put) && put == text.size();
    }
};

// Two opens fit together when each one's access is covered by what the other shares, checked in
// both directions. For example {RW, SR} then {R, SR} fails because the second does not share the
// writing the first already has, while {RW, SR} then {R, SRW} passes.
TEST_F(Files, SharingModesDecideASecondOpenInThisAndAnotherProcess) {
    root.WriteFile("DATA.DB", "content");
    struct Case {
        uint32_t firstAccess, firstShare, secondAccess, secondShare;
        bool allowed;
    } cases[] = {
        {R, SRW, R, SRW, true}, {R, SR, R, SR, true},     {R, SR, W, SRW, false},   {R, SR, RW, SRW, false},
        {RW, SR, R, SR, false}, {RW, SR, R, SRW, true},   {RW, 0, R, SRW, false},   {R, SRW, R, 0, false},
        {W, SRW, W, SRW, true}, {W, SW, R, SRW, false},   {W, SW, W, SRW, true},    {R, SW, W, SR, true},
        {R, SW, R, SRW, false}, {RW, SRW, RW, SW, false}, {RW, SRW, RW, SRW, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                        << c.secondAccess << "/" << c.secondShare);
        // The three opens of a row spell the name as data.db, DATA.DB and Data.Db, so the sharing
        // rules must hold for the file and not for the spelling it was opened by.
        const HANDLE first = Open("C:\\data.db", c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        const HANDLE second = Open("C:\\DATA.DB", c.secondAccess, c.secondShare);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.allowed);
        if (second == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        else
            CloseHandle(second);
        // The second handle is closed by now, so the child meets only the first one, and its
        // answer must agree with the one inside this process.
        const int child = RunInChildProcess([&] {
            const HANDLE h = CreateFile("C:\\Data.Db", c.secondAccess, c.secondShare, OPEN_EXISTING, 0);
            return ChildResult(h != INVALID_HANDLE_VALUE);
        });
        // The child's exit status carries its error code: 0 for success, 32 for
        // ERROR_SHARING_VIOLATION.
        EXPECT_EQ(child, c.allowed ? 0 : 32);
        // The second access and share are tried again without the first handle. This shows that
        // the refusals came from that handle and that closing it takes its marks away.
        CloseHandle(first);
        // With the first handle gone, nothing stands in the way.
        EXPECT_EQ(RunInChildProcess([&] {
                      return ChildResult(CreateFile("C:\\DATA.DB", c.secondAccess, c.secondShare,
                                                    OPEN_EXISTING, 0) != INVALID_HANDLE_VALUE);
                  }),
                  0);
    }
}

// The open handle shares reading and writing, so share modes alone would let the second open in.
// The refusals must come from the file being open at all, since replacing, deleting or renaming
// would take it away from under the handle.
TEST_F(Files, AFileOpenElsewhereCannotBeReplacedDeletedOrRenamed) {
    const std::string native = root.WriteFile("KEEP.DAT", "keep me");
    const HANDLE h = Open("C:\\KEEP.DAT", R, SRW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Counts the attempts refused for the sharing reason; another error does not count. A result
    // of 3 thus means all three were refused and for the right cause. It captures nothing, so the
    // same lambda runs here and in the child.
    auto attempts = [] {
        int failures = 0;
        if (CreateFile("C:\\KEEP.DAT", RW, SRW, CREATE_ALWAYS, 0) == INVALID_HANDLE_VALUE &&
            GetLastError() == ERROR_SHARING_VIOLATION)
            ++failures;
        if (!DeleteFile("C:\\keep.dat") && GetLastError() == ERROR_SHARING_VIOLATION) ++failures;
        if (!MoveFile("C:\\KEEP.DAT", "C:\\OTHER.DAT") && GetLastError() == ERROR_SHARING_VIOLATION)
            ++failures;
        return failures;
    };
    EXPECT_EQ(attempts(), 3);
    EXPECT_EQ(RunInChildProcess(attempts), 3);
    EXPECT_EQ(ReadNativeFile(native), "keep me");
    // The refused move must leave the old name in place and must not have made the new one.
    EXPECT_NE(access((root / "KEEP.DAT").c_str(), F_OK), -1);
    EXPECT_EQ(access((root / "OTHER.DAT").c_str(), F_OK), -1);

    // Once closed everywhere, each of them works.
    CloseHandle(h);
    // A CREATE_ALWAYS that replaces a file succeeds and still sets ERROR_ALREADY_EXISTS, so the
    // last error has to be read before any other call. The replaced file is empty, as the check
    // after the close shows.
    const HANDLE replaced = Open("C:\\KEEP.DAT", RW, 0, CREATE_ALWAYS);
    ASSERT_NE(replaced, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(replaced);
    EXPECT_EQ(ReadNativeFile(native), "");
    EXPECT_TRUE(MoveFile("C:\\KEEP.DAT", "C:\\OTHER.DAT"));
    EXPECT_TRUE(DeleteFile("C:\\OTHER.DAT"));
}

// Whose lock holds a file: another program's process lock names its process; this system's handle
// locks and sharing marks, in this process or another, name none.
TEST_F(Files, AnotherProgramsLockNamesItsProcessAndThisSystemsLocksNone) {
    root.WriteFile("HELD.DAT", "content");
    const std::string native = root.Path() + "/HELD.DAT";
    EXPECT_EQ(OtherProgramLockHolder("C:\\HELD.DAT"), 0u) << "no lock";
    const HANDLE own = Open("C:\\HELD.DAT", RW, SRW);
    ASSERT_NE(own, INVALID_HANDLE_VALUE);
    // Locks byte 5 alone: the three-argument form takes a 64-bit offset and length. The locks
    // further down at 9 and at 100 to 103 keep clear of it, so all of them can be held together.
    ASSERT_TRUE(LockFile(own, 5, 1));
    // While the parent's handle and its lock at 5 stay, the child adds a handle and a lock at 9.
    // Asking from there must still give 0, although the parent's lock belongs to another process.
    const int otherHandle = RunInChildProcess([] {
        const HANDLE h = CreateFile("C:\\HELD.DAT", RW, SRW, OPEN_EXISTING, 0);
        return h != INVALID_HANDLE_VALUE && LockFile(h, 9, 1) && OtherProgramLockHolder("C:\\HELD.DAT") == 0
                   ? 0
                   : 1;
    });
    EXPECT_EQ(otherHandle, 0) << "this system's handles, here and in another process";
    EXPECT_EQ(OtherProgramLockHolder("C:\\HELD.DAT"), 0u);
    {
        // Past this system's lock at 5: the walk goes on to the program's lock.
        testsupport::TOtherProgramLock program(native, 100, 4);
        ASSERT_TRUE(program.Holding());
        EXPECT_EQ(OtherProgramLockHolder("C:\\HELD.DAT"), static_cast<uint32_t>(program.Process()));
    }
    EXPECT_EQ(OtherProgramLockHolder("C:\\HELD.DAT"), 0u) << "its lock went with it";
    {
        testsupport::TOtherProgramLock whole(native);
        EXPECT_FALSE(whole.Holding()) << "a lock over the whole file meets this system's";
    }
    // Both the range lock and the handle with its sharing marks have to go before another program
    // can get a lock over the whole file.
    EXPECT_TRUE(UnlockFile(own, 5, 1));
    CloseHandle(own);
    testsupport::TOtherProgramLock whole(native);
    ASSERT_TRUE(whole.Holding());
    EXPECT_EQ(OtherProgramLockHolder("C:\\HELD.DAT"), static_cast<uint32_t>(whole.Process()));
    // A missing file gives 0 just like an unlocked one, so this answer alone does not tell the two
    // apart.
    EXPECT_EQ(OtherProgramLockHolder("C:\\MISSING.DAT"), 0u);
}

// A handle changed to no access stands in no open's way (here or in another process) yet keeps
// its file under its name; asked for access again, it gets it only while no other handle refuses
// it, and is left as it was when refused.
TEST_F(Files, AHandleGivesUpAndTakesBackItsAccessAsAnOpenWould) {
    // The handle goes through exclusive access, no access, shared reading and exclusive access
    // again. Each step relies on the state the last one left, including the changes that were
    // refused.
    const std::string native = root.WriteFile("J.DAT", "");
    const HANDLE h = Open("C:\\J.DAT", RW, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Asks for reading and writing while sharing nothing, the strictest open there is: any other
    // handle with some access makes it fail. It closes what it opened, so it can be repeated.
    auto opensAlone = [] {
        const HANDLE other = CreateFile("C:\\J.DAT", RW, 0, OPEN_EXISTING, 0);
        if (other == INVALID_HANDLE_VALUE) return false;
        CloseHandle(other);
        return true;
    };
    EXPECT_FALSE(opensAlone());
    // The handle stays open but has neither access nor a denial, so even an exclusive open now
    // fits beside it, here and in a child.
    ASSERT_TRUE(ChangeFileAccess(h, 0, SRW));
    EXPECT_TRUE(opensAlone());
    EXPECT_EQ(RunInChildProcess([&] { return ChildResult(opensAlone()); }), 0);
    // Without access it neither reads nor writes, and the file cannot go.
    EXPECT_FALSE(Write(h, "x"));
    // No share mode stands against the delete any more. What refuses it is that the handle still
    // has the file open, and the move below is refused likewise.
    EXPECT_FALSE(DeleteFile("C:\\J.DAT"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFile("C:\\J.DAT", "C:\\K.DAT"));

    // Refused while another handle reads the file; nothing taken meanwhile.
    const HANDLE reader = Open("C:\\J.DAT", R, SRW);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Share 0 would deny the reader what it is already doing, so the change fails and h keeps
    // having no access. That leaves the next change to start from the same state.
    EXPECT_FALSE(ChangeFileAccess(h, RW, 0));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(ChangeFileAccess(h, R, SRW)) << "a sharing access fits beside the reader";
    EXPECT_FALSE(ChangeFileAccess(h, RW, SW)) << "denying the reader its reading";
    CloseHandle(reader);
    // The refused change before left h with shared reading. Once the reader is closed nothing
    // opposes exclusive access, and h gets it back.
    ASSERT_TRUE(ChangeFileAccess(h, RW, 0));
    // The write refused earlier must not have moved the file pointer, since "journal" has to be
    // the file's whole content at the end.
    EXPECT_TRUE(Write(h, "journal"));
    EXPECT_FALSE(opensAlone());
    EXPECT_EQ(RunInChildProcess([&] { return ChildResult(opensAlone()); }), 32);
    CloseHandle(h);
    EXPECT_EQ(ReadNativeFile(native), "journal");
}

// Waits until a handle holds the "is open" mark (the fifth byte of the sharing area, see the
// header) on the file at native: false when none has after ten seconds.
bool OpenMarkTaken(const std::string& native) {
    // A descriptor of its own is needed. The marks are open-file-description locks, which conflict
    // between descriptions and not between processes, so a lock taken by another thread of this
    // process shows up through this one.
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool taken = false;
    while (!taken && std::chrono::steady_clock::now() < until) {
        // Filled in afresh on each pass because F_OFD_GETLK overwrites the structure with its
        // answer. Zeroing matters too: the open-file-description commands require l_pid to be 0.
        struct flock fl {};
        // Asks about a write lock, which conflicts with read and write locks alike, so the mark is
        // seen whichever kind the handle took.
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(kShareAreaStart + 4);
        fl.l_len = 1;
        // The kernel turns l_type into F_UNLCK when nothing stands in the way, so any other type
        // means that another description holds the byte. The query takes no lock itself and so
        // cannot disturb the race it watches.
        taken = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        if (!taken) std::this_thread::yield();
    }
    close(fd);
    return taken;
}

// An open that races a delete, or a move that replaces the file, after the deleting side has
// looked for other handles and before the file leaves its name: the open must not end up on the
// file taken away (writes there would be lost unseen). It waits, then opens what the name holds.
TEST_F(Files, AnOpenRacingADeleteOrAMoveNeverHoldsTheFileTakenAway) {
    // Each row names the operation during which the racing open starts, and what that open must
    // find. After the delete and the move away the name is empty. After the replacing move it
    // holds the other file, so reading "old" is wrong in all three.
    struct Case {
        const char* what;
        TFileOperation operation;
        std::function<bool()> act;
        std::string expected;  // what the racing open reads, or "<none>" when it finds no file
    } cases[] = {
        {"delete", TFileOperation::Delete, [] { return DeleteFile("C:\\RACE.DAT"); }, "<none>"},
        {"replacing move", TFileOperation::Rename,
         [] { return MoveFileEx("C:\\NEW.DAT", "C:\\RACE.DAT", MOVEFILE_REPLACE_EXISTING); }, "new"},
        {"move away", TFileOperation::Rename, [] { return MoveFile("C:\\RACE.DAT", "C:\\AWAY.DAT"); },
         "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root.WriteFile("RACE.DAT", "old");
        root.WriteFile("NEW.DAT", "new");
        // Written by the racing thread and read here only after the join, so it needs no lock. The
        // initial text shows up if the thread never got as far as its result.
        std::string seen = "<not run>";
        std::thread racer;
        {
            // Lets the first matching operation start the thread and later ones pass. Assigning a
            // new thread to one that is still joinable would end the process.
            bool started = false;
            TScopedFileFault race([&](TFileOperation op, const std::string&, int64_t, uint32_t) {
                // The racing open goes through this hook as well, but as another operation than
                // the row's, so it leaves at this test without starting a further race.
                if (op != c.operation || started) return TFileFault{};
                started = true;
                racer = std::thread([&] {
                    const HANDLE h = CreateFile("C:\\RACE.DAT", R, SRW, OPEN_EXISTING, 0);
                    if (h == INVALID_HANDLE_VALUE) {
                        // Only "not found" counts as finding no file. A refusal is kept apart from
                        // it, since the open is meant to wait for the outcome and not to fail with
                        // some other error.
                        seen = GetLastError() == ERROR_FILE_NOT_FOUND ? "<none>" : "<refused>";
                        return;
                    }
                    seen = Read(h, 16);
                    CloseHandle(h);
                });
                // The file leaves its name only once the racing open has its "is open" mark.
                EXPECT_TRUE(OpenMarkTaken(root / "RACE.DAT")) << "the racing open never took its mark";
                return TFileFault{};
            });
            // By the time this returns, the delete or move is complete, although the racing open
            // was already under way when the name changed.
            EXPECT_TRUE(c.act());
        }
        // Joined after the delete or move has returned: the open waits while the file is going, so
        // it can finish only once that hold is over.
        racer.join();
        EXPECT_EQ(seen, c.expected);
        // Clears the three names for the next row. Which of them exist depends on the row, so the
        // results are not looked at.
        DeleteFile("C:\\RACE.DAT");
        DeleteFile("C:\\NEW.DAT");
        DeleteFile("C:\\AWAY.DAT");
    }
}

TEST_F(Files, AReadOnlyViewFollowsOtherWritersAndHoldsNoShareOfTheFile) {
    // The content is 17 bytes long. A view of 18 therefore reaches one byte too far and is
    // refused, while the 12 bytes mapped later cover exactly the counter.
    root.WriteFile("HEAD.DAT", "counter=0001 rest");
    const HANDLE reader = Open("C:\\HEAD.DAT", R, SRW);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const HANDLE mapping = CreateFileMapping(reader, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, 0);
    // Past the file's end, or asked to write: refused.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 18), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateFileMapping(reader, nullptr, 0x04, 0, 0, nullptr), 0);
    const auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 12));
    ASSERT_NE(view, nullptr);
    // The mapping handle goes while the view is still in use: the checks that follow read through
    // the view alone, so it must not depend on that handle.
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_EQ(std::string(view, 12), "counter=0001");

    // A write through another handle, and one from another process, show at once.
    const HANDLE writer = Open("C:\\HEAD.DAT", RW, SRW);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // The new handle's file pointer is at 0, so these 12 bytes overwrite the counter in place and
    // the file keeps its length.
    ASSERT_TRUE(Write(writer, "counter=0002"));
    EXPECT_EQ(std::string(view, 12), "counter=0002");
    CloseHandle(writer);
    EXPECT_EQ(RunInChildProcess([] {
                  const HANDLE h = CreateFile("C:\\HEAD.DAT", RW, SRW, OPEN_EXISTING, 0);
                  uint32_t put = 0;
                  return ChildResult(h != INVALID_HANDLE_VALUE && WriteFile(h, "counter=0003", 12, &put));
              }),
              0);
    EXPECT_EQ(std::string(view, 12), "counter=0003");

    // With its handle closed the view stays, and holds nothing that keeps others out.
    CloseHandle(reader);
    EXPECT_EQ(std::string(view, 12), "counter=0003");
    // Sharing nothing makes this open fail if the closed reader, or the view that outlived it,
    // still held any sharing mark on the file.
    const HANDLE exclusive = Open("C:\\HEAD.DAT", RW, 0);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    CloseHandle(exclusive);
    EXPECT_TRUE(UnmapViewOfFile(view));
    // The address is no longer a view after the first call, so unmapping it again is an error the
    // caller gets to see.
    EXPECT_FALSE(UnmapViewOfFile(view));

    // An empty file cannot be mapped.
    root.WriteFile("EMPTY.DAT", "");
    const HANDLE empty = Open("C:\\EMPTY.DAT", R, SRW);
    ASSERT_NE(empty, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileMapping(empty, nullptr, PAGE_READONLY, 0, 0, nullptr), 0);
    CloseHandle(empty);
}

TEST_F(Files, LockAtTopOfThirtyTwoBitRangeExcludesOtherHandlesAndProcesses) {
    // The file is empty, yet ranges far past its end can be locked: a lock covers offsets, not
    // existing bytes.
    root.WriteFile("EMPTY.DB", "");
    const HANDLE a = Open("C:\\EMPTY.DB", RW, SRW);
    const HANDLE b = Open("C:\\EMPTY.DB", RW, SRW);
    const HANDLE readOnly = Open("C:\\EMPTY.DB", R, SRW);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    // The child locks the same byte through its own handle. When it gets the lock, the lock ends
    // with the child, so a success here does not block the steps after it.
    auto childLocks = [] {
        return RunInChildProcess([] {
            const HANDLE h = CreateFile("C:\\EMPTY.DB", RW, SRW, OPEN_EXISTING, 0);
            return ChildResult(h != INVALID_HANDLE_VALUE && LockFile(h, 0xFFFFFFFFu, 0, 1, 0));
        });
    };

    // The five-argument form takes offset and length as low and high halves: this is offset
    // 0xFFFFFFFF, length 1, the last byte a 32-bit offset can name.
    ASSERT_TRUE(LockFile(a, 0xFFFFFFFFu, 0, 1, 0));
    EXPECT_FALSE(LockFile(b, 0xFFFFFFFFu, 0, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    // The range runs from 0xFFFFFFF0 to 0x10000000F and so contains the locked byte. It also
    // crosses the 32-bit limit, which offsets cut to 32 bits would get wrong.
    EXPECT_FALSE(LockFile(readOnly, 0xFFFFFFF0ull, 0x20));
    // 33 is ERROR_LOCK_VIOLATION, passed on as the child's exit status.
    EXPECT_EQ(childLocks(), 33);

    // Opening and closing another descriptor of the same file does not drop the lock.
    const int unrelated = open((root / "EMPTY.DB").c_str(), O_RDWR);
    ASSERT_GE(unrelated, 0);
    close(unrelated);
    EXPECT_FALSE(LockFile(b, 0xFFFFFFFFu, 0, 1, 0));
    EXPECT_EQ(childLocks(), 33);

    // Released, the range goes to the next asker; a read-only handle's lock excludes writers too.
    ASSERT_TRUE(UnlockFile(a, 0xFFFFFFFFu, 0, 1, 0));
    // A descriptor opened for reading cannot take a write lock, so this handle can have no more
    // than a read lock. It must still keep out the writable handles, here and in the child.
    ASSERT_TRUE(LockFile(readOnly, 0xFFFFFFFFu, 0, 1, 0));
    EXPECT_FALSE(LockFile(a, 0xFFFFFFFFu, 0, 1, 0));
    EXPECT_EQ(childLocks(), 33);
    ASSERT_TRUE(UnlockFile(readOnly, 0xFFFFFFFFu, 0, 1, 0));
    EXPECT_EQ(childLocks(), 0);
    EXPECT_TRUE(LockFile(b, 0xFFFFFFFFu, 0, 1, 0));

    // Closing a handle releases its locks.
    CloseHandle(b);
    // The handle b was closed without unlocking, so a can get the byte only if the close gave it
    // back.
    EXPECT_TRUE(LockFile(a, 0xFFFFFFFFu, 0, 1, 0));
    CloseHandle(a);
    CloseHandle(readOnly);
}

// Several ranges released in one call: exactly those, however the handle's other locks lie
// between them; one not held (or given twice) fails the call with nothing released.
TEST_F(Files, UnlockingSeveralRangesReleasesExactlyThoseOrNone) {
    root.WriteFile("MANY.DB", "");
    const HANDLE a = Open("C:\\MANY.DB", RW, SRW);
    const HANDLE b = Open("C:\\MANY.DB", RW, SRW);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    using TRanges = std::vector<std::pair<uint64_t, uint64_t>>;
    // Offsets and lengths are pairs. The failing rows each break the rule in one way: a range not
    // held, a part of a held range, the same range twice, or one past the last held range.
    struct TCase {
        const char* Name;
        TRanges Held;      // locked through a
        TRanges Released;  // asked to be released
        bool Ok;
    };
    const std::vector<TCase> cases = {
        {"all, in any order", {{10, 1}, {11, 1}, {20, 4}}, {{20, 4}, {10, 1}, {11, 1}}, true},
        {"around held ones",
         {{10, 1}, {12, 1}, {14, 1}, {16, 2}, {30, 1}},
         {{10, 1}, {14, 1}, {30, 1}},
         true},
        {"one not held", {{10, 1}, {12, 1}}, {{10, 1}, {11, 1}}, false},
        {"part of a held range", {{10, 4}}, {{10, 2}}, false},
        {"given twice", {{10, 1}, {12, 1}}, {{10, 1}, {10, 1}}, false},
        {"past the last held one", {{10, 1}}, {{10, 1}, {40, 1}}, false},
    };
    // Each row starts with nothing locked, because the loop at its end gives back every held range
    // through whichever handle has it.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto& [offset, length] : c.Held) ASSERT_TRUE(LockFile(a, offset, length));
        EXPECT_EQ(UnlockFileRanges(a, c.Released), c.Ok);
        if (!c.Ok) {
            EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
        }
        // Another handle gets exactly the released ranges; a's other ranges stay a's.
        for (const auto& [offset, length] : c.Held) {
            // A range counts as released only if the whole call succeeded and the exact pair was
            // asked for. In "one not held", 10 stays locked although it was named, because 11 was
            // not held and the call must release nothing.
            const bool released = c.Ok && std::find(c.Released.begin(), c.Released.end(),
                                                    std::pair(offset, length)) != c.Released.end();
            // In "around held ones", b must get 10, 14 and 30 and be refused at 12 and at 16 to
            // 17. A release done as one span from 10 to 30 would let it in there.
            EXPECT_EQ(LockFile(b, offset, length), released) << offset;
            if (released) {
                EXPECT_TRUE(UnlockFile(b, offset, length));
            } else {
                // Unlocking through a does two jobs: it shows that a's own record still has the
                // range, and it clears the range for the next row.
                EXPECT_TRUE(UnlockFile(a, offset, length)) << offset;
            }
        }
    }
    CloseHandle(a);
    CloseHandle(b);
}

TEST_F(Files, LocksOfOneHandleDoNotOverlapAndUnlockOnlyExactRanges) {
    root.WriteFile("T.DB", "0123456789");
    const HANDLE h = Open("C:\\T.DB", RW, SRW);
    const HANDLE other = Open("C:\\T.DB", RW, SRW);
    ASSERT_TRUE(LockFile(h, 100, 10));
    ASSERT_TRUE(LockFile(h, 200, 1));
    ASSERT_TRUE(LockFile(h, 0xFFFFFFFFull, 1));
    // 105 to 114 meets the held 100 to 109. The kernel would not refuse a description its own
    // overlapping lock, so the layer has to keep the handle's ranges itself to answer as Windows
    // does.
    EXPECT_FALSE(LockFile(h, 105, 10)) << "overlaps a range the same handle holds";
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    // The range covers 0xFFFFFFFE and 0xFFFFFFFF, and the second byte is held since the lock
    // above.
    EXPECT_FALSE(LockFile(h, 0xFFFFFFFEull, 2));
    EXPECT_TRUE(LockFile(h, 110, 5)) << "adjacent is not overlapping";

    // The rows run in order against the same locks. {100, 10} works once and fails the second
    // time. {100, 15} fails although 100 to 109 and 110 to 114 are both held side by side, because
    // neighbouring locks are not merged into one.
    struct Case {
        uint64_t offset, length;
        bool ok;
    } unlocks[] = {
        {100, 5, false},
        {105, 5, false},
        {99, 11, false},
        {100, 11, false},
        {100, 15, false},
        {100, 10, true},
        {100, 10, false},
        {110, 5, true},
        {200, 1, true},
        {200, 1, false},
        {0xFFFFFFFFull, 2, false},
        {0xFFFFFFFFull, 1, true},
        {0, 0xFFFFFFFFull, false},
    };
    for (const auto& c : unlocks) {
        // Cleared on each row so that an ERROR_NOT_LOCKED left by an earlier row cannot pass for
        // this one's.
        SetLastError(0);
        EXPECT_EQ(UnlockFile(h, c.offset, c.length), c.ok) << c.offset << "+" << c.length;
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
        }
    }
    // Covers offsets 0 to 0xFFFFFFFF in one lock, so a single byte still held by h in that range
    // would make it fail.
    EXPECT_TRUE(LockFile(other, 0, 0x100000000ull)) << "every range was given back";

    // The rows are an empty range, one that runs into the first byte of the sharing area, one that
    // starts there, and one whose end overflows: ~0 plus 2 wraps round to 1. Byte ranges must stay
    // below kShareAreaStart, since a lock on the marker bytes would look like a handle's sharing
    // marks.
    struct Bad {
        uint64_t offset, length;
    } bad[] = {{0, 0}, {kShareAreaStart - 1, 2}, {kShareAreaStart, 1}, {~0ull, 2}};
    for (const auto& c : bad) {
        EXPECT_FALSE(LockFile(h, c.offset, c.length));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // A number that no open call returned must be refused as a handle, not looked at as a range.
    EXPECT_FALSE(LockFile(HANDLE{12345}, 0, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(h);
    CloseHandle(other);
}

TEST_F(Files, CreateNewRefusesAFileThatAppearsDuringTheCall) {
    // Another process creates the file after the name was resolved: create-new must fail and
    // leave that file as it is, never open it as its own.
    {
        // The callback makes the file itself and then reports no fault, so the open goes on as if
        // another process had just been quicker.
        TScopedFileFault race([&](TFileOperation op, const std::string& path, int64_t, uint32_t) {
            if (op == TFileOperation::Open) {
                // O_EXCL lets this succeed only while the name is free. If the hook is asked about
                // an open again, the file with "theirs" is left as it is.
                int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
                if (fd >= 0) {
                    EXPECT_EQ(write(fd, "theirs", 6), 6);
                    close(fd);
                }
            }
            return TFileFault{};
        });
        EXPECT_EQ(Open("C:\\RACE.BIN", RW, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    }
    EXPECT_EQ(ReadNativeFile(root / "RACE.BIN"), "theirs");
}

TEST_F(Files, ReadWriteSeekAndEndOfFile) {
    const HANDLE h = Open("C:\\NEW.BIN", RW, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Write(h, "hello world"));
    int64_t position = -1;
    // Position 6 is the start of "world" in the 11 bytes. A read of 100 then gives the 5 that are
    // left, and the next read gives none and still succeeds.
    ASSERT_TRUE(SetFilePointerEx(h, 6, &position, FILE_BEGIN));
    EXPECT_EQ(position, 6);
    EXPECT_EQ(Read(h, 100), "world") << "a short count at the end";
    EXPECT_EQ(Read(h, 100), "");
    // The reads left the pointer at 11, so going back 5 gives 6.
    ASSERT_TRUE(SetFilePointerEx(h, -5, &position, FILE_CURRENT));
    EXPECT_EQ(position, 6);

    // From 6, a step of -7 would end at -1, which is refused.
    EXPECT_FALSE(SetFilePointerEx(h, -7, &position, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // The end is at 11, so adding INT64_MAX goes beyond what a signed 64-bit position can hold. It
    // must fail instead of wrapping round to a negative position.
    EXPECT_FALSE(SetFilePointerEx(h, INT64_MAX, &position, FILE_END));
    // 7 is none of the three seek origins.
    EXPECT_FALSE(SetFilePointerEx(h, 0, &position, 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(SetFilePointerEx(h, 0, &position, FILE_CURRENT));
    EXPECT_EQ(position, 6) << "a failed seek leaves the position";

    // The 32-bit form: the high half goes in and comes back.
    int32_t high = 1;
    // High half 1 and low half 0x10 make position 0x100000010, far past the 11 bytes. Seeking past
    // the end is allowed and does not change the file's length.
    EXPECT_EQ(SetFilePointer(h, 0x10, &high, FILE_BEGIN), 0x10u);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 11u);
    // The pointer is at 11, so -20 would be negative. In this form the failure shows as a special
    // return value, with the reason in the last error.
    EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

    // SetEndOfFile cuts at the file pointer, so this seek decides the new length: "hello world"
    // becomes "hello".
    EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    ASSERT_TRUE(SetEndOfFile(h));
    // Starts at a value that cannot be the right answer, so the check shows that the high half is
    // really written.
    uint32_t sizeHigh = 99;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 5u);
    EXPECT_EQ(sizeHigh, 0u);
    ASSERT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
    EXPECT_EQ(ReadNativeFile(root / "NEW.BIN"), "hello");

    EXPECT_EQ(Open("C:\\NEW.BIN", RW, SRW, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    // One handle only reads and the other only writes, both sharing everything, so each refusal
    // below comes from the handle's own access and not from the sharing rules.
    const HANDLE reader = Open("C:\\NEW.BIN", R, SRW);
    const HANDLE writer = Open("C:\\NEW.BIN", W, SRW);
    char byte = 'x';
    uint32_t count = 0;
    EXPECT_FALSE(WriteFile(reader, &byte, 1, &count));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ReadFile(writer, &byte, 1, &count));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetEndOfFile(reader));
    CloseHandle(reader);
    CloseHandle(writer);
    // The number stopped being a handle with the first close. A second close must report that.
    EXPECT_FALSE(CloseHandle(writer));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Files, PositionedTransfersLeaveThePositionAfterThemAndCheckTheHandle) {
    const HANDLE h = Open("C:\\AT.BIN", RW, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint32_t count = 99;
    // Writing at 4 into an empty file leaves a gap at 0 to 3, which the next write fills. The
    // result is "headtail" although the parts come in the reverse order.
    ASSERT_TRUE(WriteFileAt(h, 4, "tail", 4, &count));
    EXPECT_EQ(count, 4u);
    ASSERT_TRUE(WriteFileAt(h, 0, "head", 4, &count));
    int64_t position = -1;
    ASSERT_TRUE(SetFilePointerEx(h, 0, &position, FILE_CURRENT));
    // The last write covered 0 to 3, so the pointer is at 4. Had the positioned calls left it
    // alone, or kept the furthest point reached, it would be 0 or 8.
    EXPECT_EQ(position, 4) << "after the last transfer, not at the end";
    EXPECT_EQ(Read(h, 100), "tail") << "a plain read goes on from there";

    char bytes[16] = {};
    // Asks for 16 bytes from 2 in a file of 8. It gets the 6 that are there and leaves the pointer
    // at 8.
    ASSERT_TRUE(ReadFileAt(h, 2, bytes, sizeof bytes, &count));
    EXPECT_EQ(std::string(bytes, count), "adtail") << "a short count at the end";
    ASSERT_TRUE(SetFilePointerEx(h, 0, &position, FILE_CURRENT));
    EXPECT_EQ(position, 8);

    EXPECT_FALSE(ReadFileAt(h, -1, bytes, 1, &count));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_FALSE(WriteFileAt(h, -1, "x", 1, &count));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    CloseHandle(h);
    EXPECT_EQ(ReadNativeFile(root / "AT.BIN"), "headtail");

    // The handle is closed by now: positioned calls have to look the handle up just as the plain
    // ones do.
    EXPECT_FALSE(ReadFileAt(h, 0, bytes, 1, &count));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    const HANDLE reader = Open("C:\\AT.BIN", R, SRW);
    EXPECT_FALSE(WriteFileAt(reader, 0, "x", 1, &count));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(reader);
}

TEST_F(Files, OpeningReportsMissingFilesFoldersAndDrives) {
    root.MakeFolder("DIR");
    // Callers tell these cases apart by the code alone. A missing last name gives
    // ERROR_FILE_NOT_FOUND, a missing folder before it ERROR_PATH_NOT_FOUND, a drive without a
    // mapping ERROR_INVALID_DRIVE and a folder opened as a file ERROR_ACCESS_DENIED. 9 is no
    // disposition at all.
    struct Case {
        const char* name;
        uint32_t disposition;
        uint32_t code;
    } cases[] = {
        {"C:\\DIR\\MISSING.DB", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"C:\\NODIR\\NEW.DB", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"C:\\DIR", OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"Z:\\X.DB", OPEN_ALWAYS, ERROR_INVALID_DRIVE},
        {"C:\\DIR\\MISSING.DB", TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
        {"C:\\DIR\\X.DB", 9, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Open(c.name, RW, SRW, c.disposition), INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), c.code) << c.name;
    }
}

// The kernel lets the super-user write a file whatever its permission bits say, so the refusal has
// to come from the file layer's own look at the attribute.
TEST_F(Files, ReadOnlyAttributeRefusesWritingEvenForTheSuperUser) {
    const std::string native = root.WriteFile("RO.DB", "fixed");
    ASSERT_TRUE(SetFileAttributes("C:\\RO.DB", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributes("C:\\ro.db"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // CREATE_ALWAYS and TRUNCATE_EXISTING would empty the file. The refusal must come before that
    // happens, which the check for "fixed" at the end confirms.
    for (uint32_t disposition : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING, OPEN_ALWAYS}) {
        EXPECT_EQ(Open("C:\\RO.DB", RW, SRW, disposition), INVALID_HANDLE_VALUE) << disposition;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_FALSE(DeleteFile("C:\\RO.DB"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    const HANDLE h = Open("C:\\RO.DB", R, SR);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(h, 10), "fixed");
    CloseHandle(h);
    EXPECT_EQ(ReadNativeFile(native), "fixed");

    // FILE_ATTRIBUTE_NORMAL stands for no special attribute, so setting it takes the read-only one
    // away again and an exclusive writable open works.
    ASSERT_TRUE(SetFileAttributes("C:\\RO.DB", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributes("C:\\RO.DB"), FILE_ATTRIBUTE_ARCHIVE);
    const HANDLE w = Open("C:\\RO.DB", RW, 0);
    EXPECT_NE(w, INVALID_HANDLE_VALUE);
    CloseHandle(w);
}

TEST_F(Files, TemporaryFileGoesWithItsLastHandle) {
    const uint32_t temporary = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
    const std::string native = root / "TMP1.$$$";
    // Only this handle asks for deletion on close. The wish has to outlive it: b did not ask, yet
    // the file must go when b, the last handle, is closed.
    const HANDLE a = Open("C:\\TMP1.$$$", RW, SRW, CREATE_ALWAYS, temporary);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    const HANDLE b = Open("C:\\TMP1.$$$", R, SRW);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    CloseHandle(a);
    EXPECT_EQ(access(native.c_str(), F_OK), 0) << "still open through the second handle";
    CloseHandle(b);
    EXPECT_EQ(access(native.c_str(), F_OK), -1);

    // FILE_ATTRIBUTE_TEMPORARY alone is no request to delete, so the file is still there after its
    // only handle closes.
    const HANDLE plain = Open("C:\\PLAIN.DB", RW, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY);
    CloseHandle(plain);
    EXPECT_EQ(access((root / "PLAIN.DB").c_str(), F_OK), 0) << "only delete-on-close deletes";
}

TEST_F(Files, LastWriteTimeAsDosDateAndTimeInLocalTime) {
    const std::string native = root.WriteFile("AGED.DB", "x");
    const char* oldTz = std::getenv("TZ");
    // Copied at once, because the setenv calls below may change or free the text that getenv
    // pointed to.
    const std::string savedTz = oldTz ? oldTz : "";
    for (const char* zone :
         {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        // The same wall-clock time is set up in each zone: 29 February 2024, 13:37:42. tm_year
        // counts from 1900 and tm_mon from 0, so month 1 is February.
        struct tm local {};
        local.tm_year = 2024 - 1900;
        local.tm_mon = 1;
        local.tm_mday = 29;
        local.tm_hour = 13;
        local.tm_min = 37;
        local.tm_sec = 42;
        // Leaves it to mktime whether daylight saving applies. It does in the southern zone of the
        // list, where February is summer.
        local.tm_isdst = -1;
        const timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, native.c_str(), times, 0), 0);

        WIN32_FIND_DATA data;
        const HANDLE find = FindFirstFile("C:\\AGED.DB", data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        FindClose(find);
        FILETIME localTime;
        ASSERT_TRUE(FileTimeToLocalFileTime(data.ftLastWriteTime, localTime));
        uint16_t date = 0, time = 0;
        ASSERT_TRUE(FileTimeToDosDateTime(localTime, date, time));
        // A DOS date keeps the years since 1980 from bit 9 up, the month in bits 5 to 8 and the
        // day in the low 5 bits: 2024 gives 44.
        EXPECT_EQ(date, (44 << 9) | (2 << 5) | 29);
        // Seconds are kept in steps of two, so 42 is stored as 21. The hour and minute must be the
        // local ones in every zone, although the file's time on disk differs from zone to zone.
        EXPECT_EQ(time, (13 << 11) | (37 << 5) | 21);

        const HANDLE h = Open("C:\\AGED.DB", R, SRW);
        FILETIME written;
        ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
        CloseHandle(h);
        // The time from the search and the time from an open handle must be the same moment, or
        // programs comparing the two would see a change where there is none.
        EXPECT_EQ(FileTimeToUInt64(written), FileTimeToUInt64(data.ftLastWriteTime));
        FILETIME back;
        ASSERT_TRUE(LocalFileTimeToFileTime(localTime, back));
        // Going to local time and back must give the starting value in each zone, so the offset
        // has to be found the same way in both directions.
        EXPECT_EQ(FileTimeToUInt64(back), FileTimeToUInt64(written));
    }
    // TZ belongs to the whole process, so it is put back for later tests. An unset variable is
    // removed again and not set to an empty text.
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    FILETIME t;
    // Takes the date and time as they stand, with no zone applied, so the result does not depend
    // on where the test runs.
    ASSERT_TRUE(DosDateTimeToFileTime((44 << 9) | (2 << 5) | 29, (13 << 11) | (37 << 5) | 21, t));
    EXPECT_EQ(FileTimeToUnixTime(t), 1709213862);  // 2024-02-29 13:37:42 as if UTC
    uint16_t date, time;
    // 315532800 is midnight on 1 January 1980, the first moment a DOS date can hold. One second
    // earlier must be refused, not wrapped round.
    EXPECT_FALSE(FileTimeToDosDateTime(UnixTimeToFileTime(315532799), date, time)) << "1979 has no DOS date";
    EXPECT_TRUE(FileTimeToDosDateTime(UnixTimeToFileTime(315532800), date, time));
    EXPECT_EQ(date, (0 << 9) | (1 << 5) | 1);
}

TEST(FileMasks, WindowsWildcards) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"README.TXT", "*", true},
        {"README", "*.*", true},
        {"readme.txt", "*.TXT", true},
        {"README.TXT", "*.DOC", false},
        {"README", "README.*", true},
        {"README", "*.", true},
        {"READ.ME", "*.", false},
        {"FILE1.TXT", "FILE????.TXT", true},
        {"FILE12345.TXT", "FILE????.TXT", false},
        {"A.B.C", "*.C", true},
        {"A.B", "A?B", true},
        {"ABC", "A?C", true},
        {"AC", "A?C", false},
        {"\xE9t\xE9.txt", "\xC9T\xC9.*", true},
        {".", "*", true},
        {"..", "*.*", true},
        {"x", "", false},
        // Masks without wildcards name one file.
        {"Data.Dat", "DATA.DAT", true},
        {"DATA.DATX", "DATA.DAT", false},
        {"DATA.DA", "DATA.DAT", false},
        {"\xFC"
         "ber",
         "\xDC"
         "BER",
         true},
        {"NOEXT", "NOEXT.", true},
        {"NOEXT.", "NOEXT.", true},
        {"NO.EXT", "NO.EXT.", false},
        {"NOEXT", "NOEX.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST_F(Files, AMaskWithoutWildcardsFindsItsFileWhateverTheCaseOrTheBytesOfItsName) {
    root.WriteFile("DIR/Data.Dat", "1");
    root.WriteFile("DIR/DATA.DATX", "2");
    // On disk the name is UTF-8: the two bytes C3 9C are the letter that the calls take and give
    // back as the single byte DC.
    root.WriteFile(
        "DIR/\xC3\x9C"
        "ber.dat",
        "3");
    // A Linux name may contain a backslash, which is the path separator on the calls' side. It is
    // therefore delivered as "a?b", and the mask A?B finds it.
    root.WriteFile("DIR/a\\b", "4");
    root.WriteFile("DIR/NOEXT", "5");
    struct Case {
        const char* path;
        const char* found;  // null: none
    } cases[] = {
        {"C:\\DIR\\DATA.DAT", "Data.Dat"},
        {"C:\\DIR\\data.datx", "DATA.DATX"},
        {"C:\\DIR\\\xDC"
         "BER.DAT",
         "\xDC"
         "ber.dat"},
        {"C:\\DIR\\NOEXT.", "NOEXT"},
        {"C:\\DIR\\A?B", "a?b"},
        {"C:\\DIR\\DATA.DA", nullptr},
        {"C:\\DIR\\BER.DAT", nullptr},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATA data;
        const HANDLE h = FindFirstFile(c.path, data);
        // A name that is merely close must not be found: DATA.DA is a beginning of Data.Dat, and
        // BER.DAT is the end of a longer name.
        if (c.found == nullptr) {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.path;
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << c.path;
            continue;
        }
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(data.cFileName, c.found) << c.path;
        // The first hit has to be the only one, so DATA.DAT must not bring in DATA.DATX as well.
        EXPECT_FALSE(FindNextFile(h, data)) << c.path;
        FindClose(h);
    }
}

TEST_F(Files, AFolderThatCannotBeSearchedFailsWithTheErrorNotAsEmpty) {
    root.WriteFile("DIR/A.TXT", "a");
    root.WriteFile("OTHER/B.TXT", "b");
    // Notes each folder the hook is asked about, so the end of the test can tell that both
    // searches asked once, and in which spelling.
    std::vector<std::string> asked;
    TScopedFileFault denied([&](TFileOperation op, const std::string& path, int64_t, uint32_t) {
        if (op != TFileOperation::Search) return TFileFault{};
        asked.push_back(path);
        // The search names C:\dir, but the hook gets the native path as it is on disk, ending in
        // /DIR. Faults therefore have to be matched against the real spelling.
        return path.ends_with("/DIR") ? TFileFault{ERROR_ACCESS_DENIED} : TFileFault{};
    });
    WIN32_FIND_DATA data;
    EXPECT_EQ(FindFirstFile("C:\\dir\\*.*", data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    const HANDLE h = FindFirstFile("C:\\OTHER\\*.TXT", data);
    // The fault was for one folder only; a search elsewhere under the same hook works as usual.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.cFileName, "B.TXT");
    FindClose(h);
    EXPECT_EQ(asked, (std::vector<std::string>{root / "DIR", root / "OTHER"}));
}

TEST_F(Files, FilesAndSearchesReachBelowTheLongestNativePath) {
    // 25 folders of 200 characters: the native path of the innermost folder is longer than the
    // native calls take, yet every step goes through the folder opened for the one before.
    std::string folder = "C:";
    // Each name has 199 equal letters and an X, 200 bytes in all. One name is within what Linux
    // allows, but 25 of them with separators make 5025 bytes, more than the 4096 of PATH_MAX.
    for (int level = 0; level < 25; ++level) {
        folder += "\\" + std::string(199, char('a' + level % 26)) + "X";
        ASSERT_TRUE(CreateDirectory(folder)) << level << " " << GetLastError();
    }
    std::string native = root.Path();
    for (int level = 0; level < 25; ++level) native += "/" + std::string(199, char('a' + level % 26)) + "X";
    struct stat st {};
    // Checks the premise: if this path could be used directly, the rest of the test would prove
    // nothing about going folder by folder.
    ASSERT_NE(::stat(native.c_str(), &st), 0);
    EXPECT_EQ(errno, ENAMETOOLONG);

    const HANDLE created = Open((folder + "\\Deep.txt").c_str(), RW, 0, CREATE_NEW);
    ASSERT_NE(created, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(Write(created, "at the bottom"));
    CloseHandle(created);
    // Another spelling of the folders and the name still finds the file.
    std::string upper = folder;
    // Makes every folder name differ in case from the one on disk, so each of the 25 levels has to
    // be matched without regard to case, not just the last name.
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    const HANDLE opened = Open((upper + "\\DEEP.TXT").c_str(), R, SR);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(Read(opened, 100), "at the bottom");
    CloseHandle(opened);
    EXPECT_EQ(GetFileAttributes(upper), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes(folder + "\\deep.txt"), FILE_ATTRIBUTE_ARCHIVE);

    WIN32_FIND_DATA data;
    const HANDLE search = FindFirstFile(upper + "\\*.*", data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << GetLastError();
    std::vector<std::string> names{data.cFileName};
    while (FindNextFile(search, data)) names.push_back(data.cFileName);
    FindClose(search);
    // The two dot entries come first, and the file keeps the spelling it was created with,
    // although the search used capitals.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Deep.txt"}));
    // The last FindNextFile failed and must leave the data of the entry before it: Deep.txt with
    // the 13 bytes of "at the bottom".
    EXPECT_EQ(data.nFileSizeLow, 13u);
}

TEST_F(Files, FindDeliversFilesAndFoldersButNoLinksToFolders) {
    root.WriteFile("DIR/b.txt", "bb");
    root.WriteFile("DIR/A.TXT", "aaa");
    root.WriteFile("DIR/.hidden", "");
    root.MakeFolder("DIR/Sub");
    // Four entries test what counts as a file: a link to a folder, a link to a file, a link to
    // nothing, and a pipe. Of these only linkfile may turn up in the lists below.
    ASSERT_EQ(symlink("Sub", (root / "DIR/linkdir").c_str()), 0);
    ASSERT_EQ(symlink("b.txt", (root / "DIR/linkfile").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root / "DIR/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((root / "DIR/pipe").c_str(), 0600), 0);

    // Collects the names of one search in the order delivered. A failed search gives a single
    // "error N" entry, so a wrong error shows in the comparison like a wrong name.
    auto list = [](const char* mask, uint32_t filter = kFindAllAttributes) {
        std::vector<std::string> names;
        WIN32_FIND_DATA data;
        const HANDLE h = FindFirstFile(mask, data, filter);
        if (h == INVALID_HANDLE_VALUE)
            return std::vector<std::string>{"error " + std::to_string(GetLastError())};
        do {
            names.push_back(data.cFileName);
        } while (FindNextFile(h, data));
        // The end of the list and a failure both make FindNextFile return false; the last error is
        // what tells them apart.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        return names;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(list("C:\\dir\\*"), (V{".", "..", ".hidden", "A.TXT", "b.txt", "linkfile", "Sub"}));
    EXPECT_EQ(list("C:\\DIR\\*.txt"), (V{"A.TXT", "b.txt"}));
    // The filter adds kinds to the ordinary files and does not narrow the list. With 0, hidden
    // files and folders are left out; the next two lists let in folders, then hidden files, while
    // the ordinary files stay.
    EXPECT_EQ(list("C:\\DIR\\*.*", 0), (V{"A.TXT", "b.txt", "linkfile"}));
    EXPECT_EQ(list("C:\\DIR\\*", FILE_ATTRIBUTE_DIRECTORY),
              (V{".", "..", "A.TXT", "b.txt", "linkfile", "Sub"}));
    EXPECT_EQ(list("C:\\DIR\\*", FILE_ATTRIBUTE_HIDDEN), (V{".hidden", "A.TXT", "b.txt", "linkfile"}));
    EXPECT_EQ(list("C:\\*"), (V{"DIR"})) << "no dot entries at a drive's root";
    // Error 2 means the folder was searched and nothing matched; error 3, below, means the folder
    // itself is missing.
    EXPECT_EQ(list("C:\\DIR\\*.DOC"), (V{"error 2"}));
    EXPECT_EQ(list("C:\\NODIR\\*"), (V{"error 3"}));

    WIN32_FIND_DATA data;
    const HANDLE h = FindFirstFile("C:\\DIR\\a.txt", data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.cFileName, "A.TXT");
    EXPECT_EQ(data.nFileSizeLow, 3u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    // A number that is no handle must be refused, and the search opened above must be untouched by
    // it: its own close still succeeds once, and fails the second time.
    EXPECT_FALSE(CloseHandle(HANDLE{-2}));
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindClose(h));

    // A leading dot makes a name hidden, a trailing backslash after a folder does no harm, and a
    // link to a file has the attributes of the file it leads to.
    struct Attr {
        const char* name;
        uint32_t attributes;
    } attrs[] = {
        {"C:\\DIR\\.HIDDEN", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {"C:\\DIR\\SUB", FILE_ATTRIBUTE_DIRECTORY},
        {"C:\\DIR\\SUB\\", FILE_ATTRIBUTE_DIRECTORY},
        {"C:\\", FILE_ATTRIBUTE_DIRECTORY},
        {"C:\\DIR\\LINKFILE", FILE_ATTRIBUTE_ARCHIVE},
        {"C:\\DIR\\MISSING", INVALID_FILE_ATTRIBUTES},
    };
    for (const auto& a : attrs) EXPECT_EQ(GetFileAttributes(a.name), a.attributes) << a.name;
}

TEST_F(Files, MoveNeverReplacesAndCopiesAcrossFileSystems) {
    root.WriteFile("ONE.TXT", "one");
    root.WriteFile("TWO.TXT", "two");
    // The target differs from the existing TWO.TXT in case alone, so the clash has to be found by
    // the case-blind lookup. On Linux, a plain rename to the new spelling would succeed and leave
    // two files.
    EXPECT_FALSE(MoveFile("C:\\ONE.TXT", "C:\\two.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadNativeFile(root / "ONE.TXT"), "one");
    EXPECT_EQ(ReadNativeFile(root / "TWO.TXT"), "two");
    EXPECT_FALSE(MoveFile("C:\\NONE.TXT", "C:\\X.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFile("C:\\ONE.TXT", "C:\\NODIR\\X.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // The target name resolves to the source file itself. That must count as a change of spelling
    // and not as a name already taken.
    EXPECT_TRUE(MoveFile("C:\\ONE.TXT", "C:\\One.txt")) << "a new spelling of the same name";
    EXPECT_EQ(ReadNativeFile(root / "One.txt"), "one");
    EXPECT_TRUE(MoveFile("C:\\ONE.TXT", "C:\\THREE.TXT"));
    EXPECT_EQ(ReadNativeFile(root / "THREE.TXT"), "one");

    // Another file system, when there is one: the file is copied, time included, then deleted.
    struct stat here {
    }, there{};
    ASSERT_EQ(stat(root.Path().c_str(), &here), 0);
    // The rest needs a writable folder on another device. If /dev/shm is missing, is not writable
    // or is on the same device as the test folder, the test ends here as skipped.
    if (stat("/dev/shm", &there) != 0 || there.st_dev == here.st_dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to move to";
    char pattern[] = "/dev/shm/korvane-test-XXXXXX";
    // mkdtemp writes the chosen name into the array, which is why the pattern is a char array and
    // not a literal's pointer.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string other = pattern;
    {
        TScopedDrives two("C=" + root.Path() + ";D=" + other);
        // A time long past, so that a copy which merely got the current time is noticed below.
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (root / "THREE.TXT").c_str(), times, 0), 0);
        EXPECT_TRUE(MoveFile("C:\\THREE.TXT", "D:\\MOVED.TXT"));
        EXPECT_EQ(access((root / "THREE.TXT").c_str(), F_OK), -1);
        EXPECT_EQ(ReadNativeFile(other + "/MOVED.TXT"), "one");
        struct stat moved {};
        ASSERT_EQ(stat((other + "/MOVED.TXT").c_str(), &moved), 0);
        EXPECT_EQ(moved.st_mtim.tv_sec, 1000000000);
        root.MakeFolder("FOLDER");
        // The copy that stands in for a move between file systems is made for files. A folder is
        // refused with the device error.
        EXPECT_FALSE(MoveFile("C:\\FOLDER", "D:\\FOLDER"));
        EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    }
    // This folder is outside root, so it is cleared by hand, and rmdir needs it to be empty first.
    unlink((other + "/MOVED.TXT").c_str());
    rmdir(other.c_str());
}

TEST_F(Files, CopyAndFolders) {
    root.WriteFile("SRC.TXT", "source");
    root.WriteFile("DST.TXT", "old");
    // The last argument true means "fail if the target exists"; the old content must then be
    // untouched. With false the target is replaced.
    EXPECT_FALSE(CopyFile("C:\\SRC.TXT", "C:\\DST.TXT", true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadNativeFile(root / "DST.TXT"), "old");
    EXPECT_TRUE(CopyFile("C:\\SRC.TXT", "C:\\DST.TXT", false));
    EXPECT_EQ(ReadNativeFile(root / "DST.TXT"), "source");
    EXPECT_TRUE(CopyFile("C:\\src.txt", "C:\\NEW.TXT", true));
    EXPECT_EQ(ReadNativeFile(root / "NEW.TXT"), "source");

    EXPECT_TRUE(CreateDirectory("C:\\FOLDER"));
    EXPECT_FALSE(CreateDirectory("C:\\folder"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The parent folder is missing, which gives the path error. The last RemoveDirectory below
    // lacks just the final name and gives the file error instead.
    EXPECT_FALSE(CreateDirectory("C:\\NO\\FOLDER"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    root.WriteFile("FOLDER/F.TXT", "");
    EXPECT_FALSE(RemoveDirectory("C:\\FOLDER"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // Each call keeps to its own kind: RemoveDirectory refuses a file and, below, DeleteFile
    // refuses a folder, each with its own code.
    EXPECT_FALSE(RemoveDirectory("C:\\SRC.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(DeleteFile("C:\\FOLDER"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Emptying the folder is what makes the removal refused above possible.
    EXPECT_TRUE(DeleteFile("C:\\FOLDER\\F.TXT"));
    EXPECT_TRUE(RemoveDirectory("C:\\FOLDER"));
    EXPECT_FALSE(RemoveDirectory("C:\\FOLDER"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A write in place of a page written again and again goes through a view of the file: another
// handle reads its bytes at once. One that reaches past the file's end, or lands where the file
// was cut since, is made the usual way: every byte kept, the file as long as the write makes it.
TEST_F(Files, WritesInPlaceReachTheFileAndNeverLoseBytesPastItsEnd) {
    const HANDLE h = Open("C:\\PLACE.BIN", RW, SRW, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string native = NativePathOfHandle(h);
    constexpr int64_t Size = 3 << 20;  // past the first view's length, so that it grows
    // A copy in memory of what the file should hold. Every write, cut and injected fault below is
    // repeated on it, and the end of the test compares the two.
    std::string expected(static_cast<size_t>(Size), 'a');
    uint32_t count = 0;
    ASSERT_TRUE(WriteFileAt(h, 0, expected.data(), static_cast<uint32_t>(Size), &count));
    const HANDLE other = Open("C:\\PLACE.BIN", RW, SRW);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // Looks for the file in the list of this process's memory mappings, where the line of a mapped
    // file ends in its path. This tells from outside whether a view exists.
    auto viewed = [&] {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.ends_with(" " + native)) return true;
        return false;
    };
    // Each write made as often as it takes to go through the view, its bytes differing each time.
    auto put = [&](HANDLE handle, int64_t at, std::string bytes, int64_t inside, int times = 6) {
        // One write would not do: a page goes through the view only after it has been written
        // several times, so the repeats take each place from write calls over to the view.
        for (int k = 0; k < times; ++k) {
            // The first byte counts '0' to '5' over the repeats, so bytes left from the write
            // before cannot be taken for this one's.
            bytes[0] = static_cast<char>('0' + k);
            uint32_t put = 99;
            if (!WriteFileInPlace(handle, at, bytes.data(), static_cast<uint32_t>(bytes.size()), inside,
                                  &put))
                return false;
            EXPECT_EQ(put, bytes.size());
            // A write that starts past the end leaves zeros in between, as the file system does
            // for a gap.
            if (expected.size() < at + bytes.size()) expected.resize(at + bytes.size(), '\0');
            expected.replace(static_cast<size_t>(at), bytes.size(), bytes);
            std::string seen(bytes.size(), '\0');
            // Read back through the second handle after each repeat, so view and write calls must
            // agree at every step and not just at the end.
            EXPECT_TRUE(ReadFileAt(other, at, seen.data(), static_cast<uint32_t>(seen.size()), &put));
            EXPECT_EQ(seen, bytes) << "seen by another handle at " << at << ", write " << k;
        }
        return true;
    };
    EXPECT_FALSE(viewed());
    struct TCase {
        int64_t At;
        const char* Bytes;
        int64_t Inside;  // what the writer holds the file's length at
    };
    // Inside (the first page, the last bytes, past the first view), then reaching past the end.
    const TCase cases[] = {{10, "start", Size},
                           {Size - 4, "last", Size},
                           {(2 << 20) + 7, "grown", Size},
                           {1 << 20, "to be cut", Size},
                           {Size - 2, "over the end", Size + 100}};
    for (const TCase& c : cases) ASSERT_TRUE(put(h, c.At, c.Bytes, c.Inside)) << c.At;
    EXPECT_TRUE(viewed());
    int64_t position = -1;
    ASSERT_TRUE(SetFilePointerEx(h, 0, &position, FILE_CURRENT));
    // The last row put 12 bytes at Size - 2, which leaves the pointer at Size + 10, past the old
    // end. Writes through the view have to move it as write calls do.
    EXPECT_EQ(position, Size - 2 + 12) << "after the last transfer";

    // Cut by another handle far below a page the view wrote: the writer's length is stale.
    ASSERT_TRUE(SetFilePointerEx(other, 5000, nullptr, FILE_BEGIN));
    // The file is now 5000 bytes long, but h was not told. Its next write still passes Size as the
    // length, and storing to a mapped page past the real end would raise a bus error.
    ASSERT_TRUE(SetEndOfFile(other));
    expected.resize(5000);
    // The 14 bytes must still arrive, making the file 1048590 bytes long with zeros between 5000
    // and 1 MiB.
    ASSERT_TRUE(put(h, 1 << 20, "beyond the cut", Size));
    // Cut by the writer's own handle inside a page the view wrote: a write from there on past the
    // end, in the same page.
    ASSERT_TRUE(SetFilePointerEx(h, 100, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    expected.resize(100);
    // The 4 bytes at 98 cross the end at 100, so the file must grow to 102. Bytes put in a mapped
    // page past the end would not lengthen the file and would be lost.
    ASSERT_TRUE(put(h, 98, "tail", Size));

    // The fault hook is asked as for any write, the view's or not.
    {
        TScopedFileFault full([&](TFileOperation op, const std::string& path, int64_t, uint32_t) {
            // The second value is how many bytes get through before the error: "xy" of "xyz" is
            // written, put is 2 and the call fails.
            return op == TFileOperation::Write && path == native ? TFileFault{ERROR_DISK_FULL, 2}
                                                                 : TFileFault{};
        });
        uint32_t put = 99;
        EXPECT_FALSE(WriteFileInPlace(h, 12, "xyz", 3, 100, &put));
        EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
        EXPECT_EQ(put, 2u);
        expected.replace(12, 2, "xy");
    }
    const HANDLE reader = Open("C:\\PLACE.BIN", R, SRW);
    // The handle was opened for reading, so the write is refused before the question of a view
    // arises.
    EXPECT_FALSE(WriteFileInPlace(reader, 0, "x", 1, 100, &count));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(reader);
    CloseHandle(other);
    CloseHandle(h);
    EXPECT_FALSE(viewed()) << "the view goes with its handle";
    EXPECT_TRUE(ReadNativeFile(native) == expected);
}

// A bus error that is not a copy into a view still ends the process as it would have.
TEST_F(Files, ABusErrorOutsideAWriteInPlaceStillEndsTheProcess) {
    const HANDLE h = Open("C:\\BUS.BIN", RW, SRW, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Two pages of 4096 bytes, so that the child can touch the second one after cutting the file.
    const std::string page(8192, 'b');
    uint32_t count = 0;
    ASSERT_TRUE(WriteFileAt(h, 0, page.data(), 8192, &count));
    ASSERT_TRUE(WriteFileInPlace(h, 0, "B", 1, 8192, &count));  // the handler is in place
    const std::string native = NativePathOfHandle(h);
    CloseHandle(h);
    // The child inherits the signal handler set up by the write above, so what it meets is the
    // handler's treatment of a fault that is not its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(native.c_str(), O_RDWR);
        auto* view =
            static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        // The mapping is made while the file has its bytes, and the file is then cut to nothing,
        // which leaves the pages without a file behind them. Exit code 3 means that this set-up
        // failed.
        if (view == MAP_FAILED || ftruncate(fd, 0) != 0) _exit(3);
        const int quiet = open("/dev/null", O_WRONLY);  // a sanitizer's report of it
        if (quiet >= 0) dup2(quiet, 2);
        // The store is volatile so that the compiler has to make it. It should raise SIGBUS;
        // reaching the line after it means the fault was swallowed, and code 2 reports that. _exit
        // keeps the child from running the test program's own clean-up.
        view[4096] = 'x';  // past the end now
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Killed by the signal, or (in a sanitized build) ended by the sanitizer's report of it.
    if (WIFSIGNALED(status))
        EXPECT_EQ(WTERMSIG(status), SIGBUS);
    else
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2 && WEXITSTATUS(status) != 3)
            << "went on after the bus error, or could not make it: " << WEXITSTATUS(status);
}

TEST_F(Files, InjectedFaultsFailWritesAndFlushes) {
    // The handle's file pointer starts at 0, and the numbers in the first hook count on that.
    const HANDLE h = Open("C:\\FULL.DB", RW, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string native = NativePathOfHandle(h);
    {
        // A disk with room for three more bytes.
        TScopedFileFault full([&](TFileOperation op, const std::string& path, int64_t position, uint32_t) {
            // For a write at position p, 3 - p bytes get through before the error. The write at 0
            // therefore puts "abc" of "abcdef" and reports 3 along with the failure.
            if (op == TFileOperation::Write && path == native)
                return TFileFault{ERROR_DISK_FULL, 3 - position};
            if (op == TFileOperation::Flush) return TFileFault{ERROR_IO_DEVICE, -1};
            return TFileFault{};
        });
        uint32_t put = 99;
        EXPECT_FALSE(WriteFile(h, "abcdef", 6, &put));
        EXPECT_EQ(put, 3u);
        EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
        EXPECT_FALSE(FlushFileBuffers(h));
        EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
    }
    // The hook is gone with its scope. The pointer moved by the 3 bytes that were written, so "!"
    // goes to offset 3 and the file reads "abc!".
    EXPECT_TRUE(Write(h, "!"));
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
    EXPECT_EQ(ReadNativeFile(native), "abc!");
    {
        // A fault on the open itself must come back as the given error, with no handle made,
        // although the file is there and free.
        TScopedFileFault refuse([](TFileOperation op, const std::string&, int64_t, uint32_t) {
            return op == TFileOperation::Open ? TFileFault{ERROR_TOO_MANY_OPEN_FILES, -1} : TFileFault{};
        });
        EXPECT_EQ(Open("C:\\FULL.DB", R, SRW), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_OPEN_FILES);
    }
}

}  // namespace
}  // namespace platform
