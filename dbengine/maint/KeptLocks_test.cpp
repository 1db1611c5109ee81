// A process that edits a shared table keeps the table's locks between its single edits, and lets
// them go when another process waits for one, when it sits idle, before a fork and when it dies.
// Real processes, real lock waits (no sleep seam). The tests wait for states (a pipe, a mark, the
// keeper's looks), never for a time: a process shut out would meet the engine's own lock wait's
// end, which raises.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/file/FileList.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/session/LockKeeper.h"
#include "dbengine/testsupport/NameSerialMemo.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "framework/core/Seams.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using platform::testsupport::RunInChildProcess;
using platform::testsupport::TChildProcess;
class KeptLocksTest : public testsupport::TableFixture, protected testsupport::NameSerialMemoEdits {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        // Every wait here is a real one, between real processes.
        framework::SetSleepHandler({});
        CreateTableFrom("K", Definition(true));
        Cursor = std::make_unique<TDataCursor>(Database);
        Cursor->SetTableName("K");
        Cursor->OpenCursor();
        Table = Cursor->GetTable();
    }
    void TearDown() override {
        Cursor.reset();
        lockkeeper::SetIdleRelease(std::chrono::milliseconds(5));
        lockkeeper::SetReleaseOnlyForWaiters(false);
        TableFixture::TearDown();
    }

    // A record named `name` with Count `count`; every third one with a memo.
    static void InsertNamed(TDataCursor& c, const std::string& name, int32_t count) {
        std::vector<uint8_t> b(c.GetRecordSize());
        c.ClearRecordBuffer(b.data());
        PutText(c, 1, b.data(), name);
        uint8_t v[4];
        PutInt32(v, count);
        c.PutField(2, b.data(), v, false, false);
        if (count % 3 == 0)
            PutMemo(c, b.data(), MemoOf(name, count, 300 + static_cast<size_t>(count % 7) * 100));
        c.InsertRecord(b.data(), false);
    }

    // In a child: an engine state of its own (file list, session), as another process has.
    static TDataCursor* OpenOwnCursor() {
        FreeEngineFileList();
        CreateEngineFileList();
        auto* session = new TDataSession(false);  // the child ends with _exit: nothing is freed
        TDataDirectory* db = session->OpenDataDirectory("D:\\", "D:\\", false);
        auto* c = new TDataCursor(db);
        c->SetTableName("K");
        c->OpenCursor();
        return c;
    }

    // Every record: its name, Count and whether its memo (if any) is the one its name and Count
    // tell; also how often each name occurs.
    std::map<std::string, int> Names(std::string& torn) {
        std::map<std::string, int> names;
        ForEachRecord("K", [&](TDataCursor& c, uint8_t* record) {
            const std::string name = TextOf(c, 1, record);
            const int32_t count = IntegerOf(c, 2, record);
            ++names[name];
            const std::string memo = ReadMemo(c, 3, record);
            const std::string expected =
                count % 3 == 0 ? MemoOf(name, count, 300 + static_cast<size_t>(count % 7) * 100) : "";
            if (memo != expected) torn += name + " ";
        });
        return names;
    }

    // The table file with that extension, by its name on the disk.
    std::string NativeFile(const std::string& extension) const {
        for (const auto& entry : std::filesystem::directory_iterator(Root.Path())) {
            std::string name = entry.path().filename().string();
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char ch) { return std::toupper(ch); });
            if (name == "K" + extension) return entry.path().string();
        }
        return {};
    }

    // Whether any open file description holds a lock on a byte of the range.
    static bool LockedByAnyone(const std::string& native, off_t offset, off_t length) {
        const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return true;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = offset;
        fl.l_len = length;
        const bool held = fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
        close(fd);
        return held;
    }

    // The table verified clean (its cursor closed first: verification holds it alone).
    bool VerifiesClean() {
        Cursor.reset();
        const std::vector<std::string> log = VerifyLog("K", true);
        for (const std::string& line : log) ADD_FAILURE() << line;
        return log.empty();
    }

    static void Send(int fd, int32_t value) { ASSERT_EQ(write(fd, &value, sizeof value), 4); }
    static bool Receive(int fd, int32_t& value) { return read(fd, &value, sizeof value) == 4; }

    std::unique_ptr<TDataCursor> Cursor;
    TDataTable* Table = nullptr;
};

TEST_F(KeptLocksTest, TheNextEditAndReadTakeOverTheKeptLocksAndAnIdleProcessLetsThemGo) {
    lockkeeper::SetIdleRelease(std::chrono::milliseconds(3000));
    TDataCursor& c = *Cursor;
    InsertNamed(c, "A", 1);
    EXPECT_TRUE(Table->KeepsLocks());
    // Inserts (one with a memo), a read, a modify and a delete right after: not one lock of the
    // table's lock bytes (header byte, write ranges, read slots) is taken.
    int tableLocks = 0;
    {
        platform::TScopedFileFault counting(
            [&](platform::TFileOperation op, const std::string& path, int64_t offset, uint32_t) {
                std::string upper = path;
                std::transform(upper.begin(), upper.end(), upper.begin(),
                               [](unsigned char ch) { return std::toupper(ch); });
                const std::string ext = upper.size() >= 4 ? upper.substr(upper.size() - 4) : "";
                if (op == platform::TFileOperation::Lock &&
                    ((ext == ".DAT" && offset == 0xFFFFFFFFLL) ||
                     ((ext == ".IDX" || ext == ".BLB") && offset >= 0xFFFEFFFFLL)))
                    ++tableLocks;
                return platform::TFileFault{};
            });
        InsertNamed(c, "B", 3);
        InsertNamed(c, "C", 4);
        std::vector<uint8_t> b(c.GetRecordSize());
        c.SetToBegin();
        ASSERT_EQ(c.GetNextRecord(b.data()), 0);
        Modify(c, "A", 1, "");
        Delete(c, "C");
    }
    EXPECT_EQ(tableLocks, 0);
    EXPECT_TRUE(Table->KeepsLocks());

    // Another process, open beside this one, asks for a read slot and the write lock while this
    // one holds them kept and then calls the engine no more: the keeper thread lets them go. Idle
    // for 50 ms, not 5: on a loaded machine 5 ms may pass between the insert and the look at it.
    lockkeeper::SetIdleRelease(std::chrono::milliseconds(50));
    int ready[2], go[2], report[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(report), 0);
    TChildProcess other([&] {
        TDataCursor* oc = OpenOwnCursor();
        TDataTable* ot = oc->GetTable();
        int32_t byte = 1;
        if (write(ready[1], &byte, 4) != 4 || read(go[0], &byte, 4) != 4) return 1;
        // Each raises when the holder never lets go (the lock wait's end).
        ot->LockForRead();
        ot->UnlockForRead();
        ot->LockForWrite();
        ot->UnlockForWrite();
        const int32_t both[2] = {1, 1};
        return write(report[1], both, sizeof both) == sizeof both ? 0 : 2;
    });
    int32_t value = 0;
    ASSERT_TRUE(Receive(ready[0], value));
    InsertNamed(c, "D", 5);
    EXPECT_TRUE(Table->KeepsLocks());
    Send(go[1], 1);
    int32_t both[2] = {-1, -1};
    ASSERT_EQ(read(report[0], both, sizeof both), static_cast<ssize_t>(sizeof both));
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_EQ(both[0], 1) << "the read slot";
    EXPECT_EQ(both[1], 1) << "the header byte and the write ranges";
    EXPECT_FALSE(Table->KeepsLocks());
    for (int fd : {ready[0], ready[1], go[0], go[1], report[0], report[1]}) close(fd);

    std::string torn;
    const std::map<std::string, int> names = Names(torn);
    EXPECT_EQ(names, (std::map<std::string, int>{{"A", 1}, {"B", 1}, {"D", 1}}));
    EXPECT_EQ(torn, "");
    EXPECT_TRUE(VerifiesClean());
}

TEST_F(KeptLocksTest, AProcessEditingWithoutPauseLetsAnotherProcesssReadsAndWritesIn) {
    // The writer's count of edits, in memory both processes share: a state to wait for.
    auto* edits = static_cast<std::atomic<int32_t>*>(mmap(
        nullptr, sizeof(std::atomic<int32_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(edits, MAP_FAILED);
    new (edits) std::atomic<int32_t>(0);
    int ready[2], stop[2], report[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(report), 0);
    TChildProcess writer([&] {
        TDataCursor* oc = OpenOwnCursor();
        int32_t n = 0;
        if (write(ready[1], &n, 4) != 4) return 1;
        // Edits one after the other until told to stop.
        for (pollfd told{stop[0], POLLIN, 0}; poll(&told, 1, 0) == 0;) {
            InsertNamed(*oc, "W" + std::to_string(n), n);
            edits->store(++n);
        }
        return write(report[1], &n, 4) == 4 ? 0 : 2;
    });
    int32_t value = 0;
    ASSERT_TRUE(Receive(ready[0], value));
    TDataCursor& c = *Cursor;
    std::vector<uint8_t> b(c.GetRecordSize());
    // Waits until the writer has made a few more edits: it edits on while this process reads and writes.
    auto writerMovesOn = [&] {
        const int32_t from = edits->load();
        while (edits->load() < from + 3) std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    constexpr int Rounds = 6;
    for (int round = 0; round < Rounds; ++round) {
        writerMovesOn();
        // Each raises when the writer shuts it out until the engine's lock wait ends.
        c.SetToBegin();
        c.GetNextRecord(b.data());
        writerMovesOn();
        c.LockTableForRead();
        c.UnlockTableForRead();
        writerMovesOn();
        InsertNamed(c, "P" + std::to_string(round), round);
    }
    writerMovesOn();
    Send(stop[1], 1);
    int32_t written = 0;
    ASSERT_TRUE(Receive(report[0], written));
    EXPECT_EQ(writer.Wait(), 0);
    for (int fd : {ready[0], ready[1], stop[0], stop[1], report[0], report[1]}) close(fd);
    munmap(edits, sizeof(std::atomic<int32_t>));
    EXPECT_GE(written, 3 * (3 * Rounds + 1));

    std::string torn;
    const std::map<std::string, int> names = Names(torn);
    EXPECT_EQ(torn, "");
    EXPECT_EQ(names.size(), static_cast<size_t>(written + Rounds));
    for (int32_t n = 0; n < written; ++n) EXPECT_EQ(names.count("W" + std::to_string(n)), 1u) << n;
    for (int round = 0; round < Rounds; ++round) EXPECT_EQ(names.count("P" + std::to_string(round)), 1u);
    for (const auto& [name, times] : names) EXPECT_EQ(times, 1) << name;
    EXPECT_TRUE(VerifiesClean());
}

TEST_F(KeptLocksTest, AHolderKilledWhileItKeepsTheLocksLeavesAWholeTableToTheNextWriter) {
    for (int kill = 0; kill < 3; ++kill) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const std::string prefix = "X" + std::to_string(kill) + "-";
        TChildProcess writer([&] {
            close(report[0]);
            TDataCursor* oc = OpenOwnCursor();
            for (int32_t n = 0;; ++n) {
                InsertNamed(*oc, prefix + std::to_string(n), n);
                if (write(report[1], &n, 4) != 4) return 1;
            }
        });
        close(report[1]);
        int32_t last = -1, n = 0;
        // Killed after some edits, at a moment that differs from round to round.
        while (last < 40 + kill * 17 && Receive(report[0], n)) last = n;
        writer.Kill();
        EXPECT_EQ(writer.Wait(), -1);
        while (Receive(report[0], n)) last = n;
        close(report[0]);
        InsertNamed(*Cursor, "after" + std::to_string(kill), kill);

        std::string torn;
        const std::map<std::string, int> names = Names(torn);
        EXPECT_EQ(torn, "");
        for (int32_t k = 0; k <= last; ++k) EXPECT_EQ(names.count(prefix + std::to_string(k)), 1u) << k;
        // The edit under way at the kill is there whole, or not at all.
        int32_t beyond = 0;
        for (const auto& [name, times] : names) {
            EXPECT_EQ(times, 1) << name;
            if (name.rfind(prefix, 0) == 0 && std::stoi(name.substr(prefix.size())) > last) ++beyond;
        }
        EXPECT_LE(beyond, 1);
        EXPECT_EQ(names.count("after" + std::to_string(kill)), 1u);
    }
    EXPECT_TRUE(VerifiesClean());
}

// Asked by the keeper's own test hook to let go only for waiters, an idle holder keeps its locks
// and its last edit's spent journal past the idle time (the keeper has looked at it since), and
// lets them go (the journal cut first) when another process waits for them: killed at that cut,
// or let through it, it leaves its edit whole and the other process's insert goes through.
TEST_F(KeptLocksTest, AskedToLetGoOnlyForWaitersAnIdleHolderDoesSoAndAKillAtItsCutLosesNothing) {
    for (const bool killAtCut : {true, false}) {
        SCOPED_TRACE(killAtCut ? "killed at the cut" : "cut made");
        const std::string suffix = killAtCut ? "k" : "c";
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        TChildProcess holder([&] {
            close(report[0]);
            lockkeeper::SetReleaseOnlyForWaiters(true);
            TDataCursor* oc = OpenOwnCursor();
            std::atomic<bool> edited{false};
            std::atomic<int32_t> cuts{0};
            platform::SetFileFaultHook(
                [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (edited && op == platform::TFileOperation::SetEndOfFile && path.ends_with(".JNL")) {
                        if (killAtCut) kill(getpid(), SIGKILL);
                        ++cuts;
                    }
                    return platform::TFileFault{};
                });
            InsertNamed(*oc, "H" + suffix, 3);
            edited = true;
            // Past the idle time: the keeper has looked at the table a few times since, and the
            // locks stay kept (and the journal spent).
            const uint64_t looks = lockkeeper::Looks();
            while (lockkeeper::Looks() < looks + 3)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            int32_t kept = oc->GetTable()->KeepsLocks() ? 1 : 0;
            if (write(report[1], &kept, 4) != 4) return 1;
            // Until the other process waits: then the cut and the locks' release.
            while (oc->GetTable()->KeepsLocks()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            int32_t made = cuts;
            return write(report[1], &made, 4) == 4 ? 0 : 2;
        });
        close(report[1]);
        int32_t kept = -1;
        ASSERT_TRUE(Receive(report[0], kept));
        EXPECT_EQ(kept, 1) << "the idle holder let its locks go by the clock";
        EXPECT_FALSE(Bytes("K.JNL").empty()) << "the holder's last edit leaves its journal spent";
        // Raises when the holder never lets go (the lock wait's end).
        InsertNamed(*Cursor, "P" + suffix, 4);
        int32_t cuts = -1;
        if (killAtCut) {
            EXPECT_EQ(holder.Wait(), -1) << "killed at its cut";
        } else {
            ASSERT_TRUE(Receive(report[0], cuts));
            EXPECT_EQ(cuts, 1);
            EXPECT_EQ(holder.Wait(), 0);
        }
        close(report[0]);
        std::string torn;
        const std::map<std::string, int> names = Names(torn);
        EXPECT_EQ(torn, "");
        EXPECT_EQ(names.count("H" + suffix), 1u);
        EXPECT_EQ(names.count("P" + suffix), 1u);
    }
    EXPECT_TRUE(VerifiesClean());
}

// The program's own idle release, by the keeper's clock with no test policy (a file-fault hook
// set, which changes nothing): an idle holder's keeper thread cuts the spent journal and lets the
// locks go. Killed before each file operation that release makes, and once after it, the holder
// leaves its edit whole, the next writer goes on, and the table verifies clean.
TEST_F(KeptLocksTest, AnIdleHolderKilledAtEveryStepOfItsOwnReleaseLosesNothing) {
    // The holder's run: an insert, then idle until the keeper has let its locks go; the keeper
    // thread's file operations (the release's) are counted, and the run killed before the
    // killAt-th (0: never; past the count: once the locks are gone). Says the count on fd.
    auto holderRun = [this](const std::string& name, int killAt, int fd) {
        return [this, name, killAt, fd] {
            TDataCursor* oc = OpenOwnCursor();
            const std::thread::id editor = std::this_thread::get_id();
            std::atomic<int32_t> steps{0};
            platform::SetFileFaultHook(
                [&](platform::TFileOperation, const std::string&, int64_t, uint32_t) {
                    if (std::this_thread::get_id() != editor && ++steps == killAt) kill(getpid(), SIGKILL);
                    return platform::TFileFault{};
                });
            InsertNamed(*oc, name, 3);
            while (oc->GetTable()->KeepsLocks()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (killAt > 0 && steps < killAt) kill(getpid(), SIGKILL);
            int32_t made = steps;
            return write(fd, &made, 4) == 4 ? 0 : 2;
        };
    };
    // Nothing kept by this process meanwhile: the holder's locks are its own.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    int32_t steps = -1;
    {
        TChildProcess counting(holderRun("count", 0, report[1]));
        ASSERT_EQ(counting.Wait(), 0);
        ASSERT_TRUE(Receive(report[0], steps));
    }
    EXPECT_GE(steps, 1) << "the release made no file operation (the journal's cut)";
    for (int killAt = 1; killAt <= steps + 1; ++killAt) {
        SCOPED_TRACE("killed before the release's step " + std::to_string(killAt));
        const std::string name = "H" + std::to_string(killAt);
        TChildProcess holder(holderRun(name, killAt, report[1]));
        EXPECT_EQ(holder.Wait(), -1);
        InsertNamed(*Cursor, "P" + std::to_string(killAt), 4);
        std::string torn;
        const std::map<std::string, int> names = Names(torn);
        EXPECT_EQ(torn, "");
        EXPECT_EQ(names.count(name), 1u);
        EXPECT_EQ(names.count("P" + std::to_string(killAt)), 1u);
    }
    close(report[0]);
    close(report[1]);
    EXPECT_TRUE(VerifiesClean());
}

TEST_F(KeptLocksTest, AForkLetsTheKeptLocksGoFirstAndTheChildNeitherHoldsNorKeepsThem) {
    lockkeeper::SetIdleRelease(std::chrono::milliseconds(3000));
    InsertNamed(*Cursor, "A", 1);
    ASSERT_TRUE(Table->KeepsLocks());
    const std::string dat = NativeFile(".DAT"), idx = NativeFile(".IDX"), blb = NativeFile(".BLB");
    ASSERT_FALSE(dat.empty());
    const int child = RunInChildProcess([&] {
        try {
            if (Table->KeepsLocks()) return 1;
            // Nobody holds the header byte or the write ranges: the parent let them go for the fork.
            if (LockedByAnyone(dat, 0xFFFFFFFF, 1) || LockedByAnyone(idx, 0xFFFEFFFF, 65536) ||
                LockedByAnyone(blb, 0xFFFEFFFF, 65536))
                return 2;
            // An edit through the parent's own table (its open files shared with the parent) keeps
            // nothing: the child would take the parent's locks with it.
            InsertNamed(*Cursor, "B", 2);
            if (Table->KeepsLocks()) return 3;
            if (LockedByAnyone(dat, 0xFFFFFFFF, 1)) return 4;
            // Through files of its own it keeps, as any process does, until it ends.
            TDataCursor* oc = OpenOwnCursor();
            InsertNamed(*oc, "C", 3);
            return oc->GetTable()->KeepsLocks() ? 0 : 5;
        } catch (...) {
            return 6;
        }
    });
    EXPECT_EQ(child, 0);
    EXPECT_FALSE(Table->KeepsLocks());
    InsertNamed(*Cursor, "D", 4);
    EXPECT_TRUE(Table->KeepsLocks());
    std::string torn;
    EXPECT_EQ(Names(torn), (std::map<std::string, int>{{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}}));
    EXPECT_EQ(torn, "");
    EXPECT_TRUE(VerifiesClean());
}

TEST_F(KeptLocksTest, AnInsertIntoAFreedSlotTakesTheHeaderFromMemoryAndLeavesTheChainToTheNextProcess) {
    for (int32_t n = 0; n < 12; ++n) InsertNamed(*Cursor, "r" + std::to_string(n), n);
    // Two slots freed; the insert below takes one of them off the free chain again.
    std::vector<uint8_t> b(Cursor->GetRecordSize());
    for (int k = 0; k < 2; ++k) {
        Cursor->SetToBegin();
        ASSERT_EQ(Cursor->GetNextRecord(b.data()), 0);
        Cursor->DeleteRecord(b.data(), false);
    }
    auto isData = [](const std::string& path) {
        std::string upper = path;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char ch) { return std::toupper(ch); });
        return upper.size() >= 6 && upper.compare(upper.size() - 6, 6, "/K.DAT") == 0;
    };
    int headerReads = 0;
    {
        platform::TScopedFileFault counting(
            [&](platform::TFileOperation op, const std::string& path, int64_t position, uint32_t count) {
                if (op == platform::TFileOperation::Read && position == 0 && count == DataHeaderSize &&
                    isData(path))
                    ++headerReads;
                return platform::TFileFault{};
            });
        InsertNamed(*Cursor, "again", 3);
    }
    // Under the kept write lock the header's stored bytes are known: neither the journal nor a
    // look for other processes' changes reads the header again.
    EXPECT_EQ(headerReads, 0);

    // Another process finds the chain as the insert left it: its inserts take the slot still
    // free and then new ones, none the slot taken again.
    TChildProcess other([&] {
        TDataCursor* oc = OpenOwnCursor();
        for (int32_t n = 0; n < 3; ++n) InsertNamed(*oc, "other" + std::to_string(n), n);
        return 0;
    });
    EXPECT_EQ(other.Wait(), 0);
    InsertNamed(*Cursor, "last", 4);

    std::string torn;
    const std::map<std::string, int> names = Names(torn);
    EXPECT_EQ(torn, "");
    EXPECT_EQ(names.size(), 10u + 1u + 3u + 1u);
    for (const auto& [name, times] : names) EXPECT_EQ(times, 1) << name;
    for (const char* name : {"again", "other0", "other1", "other2", "last"})
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(Cursor->GetRecordCount(), 15);
    EXPECT_TRUE(VerifiesClean());
}

TEST_F(KeptLocksTest, DeletesAndReinsertsOfTwoProcessesTakingTurnsLeaveEveryRecordAndKeyRight) {
    // Enough records for a few dozen index pages: one edit's writes and the stored bytes they
    // replace lie pages apart, and each process's kept pages go stale at the other's turn.
    constexpr int32_t Records = 1200;
    constexpr int Turns = 24;  // both processes' together, taken in turn
    constexpr int PerTurn = 6;
    auto name = [](int32_t n) {
        std::string digits = std::to_string(n);
        return "entry-" + std::string(6 - digits.size(), '0') + digits;
    };
    for (int32_t n = 0; n < Records; ++n) InsertNamed(*Cursor, name(n), n);
    // A turn deletes records and inserts them again at once (into the slots just freed) with a
    // new Count, and with it a new memo, none or one given up.
    auto editTurn = [&](TDataCursor& c, int turn, std::map<std::string, int32_t>* expected) {
        for (int k = 0; k < PerTurn; ++k) {
            const int32_t n = (turn * 193 + k * 389) % Records;
            const int32_t count = n + Records * (turn + 1) + k;
            Delete(c, name(n));
            InsertNamed(c, name(n), count);
            if (expected != nullptr) (*expected)[name(n)] = count;
        }
    };
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    TChildProcess other([&] {
        TDataCursor* oc = OpenOwnCursor();
        int32_t turn = 0;
        while (read(go[0], &turn, 4) == 4 && turn >= 0) {
            editTurn(*oc, turn, nullptr);
            if (write(done[1], &turn, 4) != 4) return 2;
        }
        return 0;
    });
    std::map<std::string, int32_t> expected;
    for (int32_t n = 0; n < Records; ++n) expected[name(n)] = n;
    for (int turn = 0; turn < Turns; ++turn) {
        if (turn % 2 == 0) {
            editTurn(*Cursor, turn, &expected);
            continue;
        }
        Send(go[1], turn);
        int32_t answer = -1;
        ASSERT_TRUE(Receive(done[0], answer));
        ASSERT_EQ(answer, turn);
        // What the other process did, as this one's turns do it.
        for (int k = 0; k < PerTurn; ++k) {
            const int32_t n = (turn * 193 + k * 389) % Records;
            expected[name(n)] = n + Records * (turn + 1) + k;
        }
    }
    Send(go[1], -1);
    EXPECT_EQ(other.Wait(), 0);
    for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);

    std::map<std::string, int32_t> found;
    std::string torn, twice;
    ForEachRecord("K", [&](TDataCursor& c, uint8_t* record) {
        const std::string n = TextOf(c, 1, record);
        const int32_t count = IntegerOf(c, 2, record);
        if (!found.emplace(n, count).second) twice += n + " ";
        const std::string memo = ReadMemo(c, 3, record);
        if (memo != (count % 3 == 0 ? MemoOf(n, count, 300 + static_cast<size_t>(count % 7) * 100) : ""))
            torn += n + " ";
    });
    EXPECT_EQ(torn, "");
    EXPECT_EQ(twice, "");
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(VerifiesClean());
}

}  // namespace
}  // namespace dbengine
