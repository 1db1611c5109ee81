// An exclusive table writes what its cursors changed at a forced flush or at its close. A
// process killed at any file operation of that flush, or a disk that fills at any write of it
// followed by a kill or a close, leaves every record and every memo with its old value or its
// new one, and a table that verifies clean.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/file/TableJournal.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/NameSerialMemo.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/testsupport/ToldSleeps.h"
#include "dbengine/util/Coding.h"
#include "framework/core/Seams.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

// A record's Serial and memo, by its name.
using TFlushContents = std::map<std::string, std::pair<int32_t, std::string>>;

class ExclusiveFlushTest : public testsupport::TableFixture, protected testsupport::NameSerialMemoEdits {
protected:
    static TTableDefinition Definition() {
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 20), Field(2, "Serial", fldInteger),
                      Field(3, "Notes", fldBlob, 0, fldstMemo)};
        def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("BySerial", {2}, true)};
        return def;
    }

    static void Insert(TDataCursor& c, const std::string& name, int32_t serial, const std::string& memo) {
        std::vector<uint8_t> b(c.GetRecordSize());
        c.InitRecord(b.data());
        PutText(c, 1, b.data(), name);
        uint8_t v[4];
        PutInt32(v, serial);
        c.PutField(2, b.data(), v, false, false);
        PutMemo(c, b.data(), memo);
        c.InsertRecord(b.data(), false);
    }

    // Every record with its memo, through an ordinary open (which runs every header check), in
    // the primary and the secondary order; what either walk shows wrong goes to `shown`.
    TFlushContents Contents(std::string& shown) {
        TFlushContents contents;
        try {
            TDataCursor c(Database);
            c.SetTableName("F");
            c.OpenCursor();
            std::vector<uint8_t> b(c.GetRecordSize());
            c.SetIndexNumber(1);
            c.SetToBegin();
            int32_t bySerial = 0;
            while (c.GetNextRecord(b.data()) == 0) ++bySerial;
            c.SetIndexNumber(PrimaryIndex);
            c.SetToBegin();
            int32_t got = 0;
            for (TEngineErrorCode code; (code = c.GetNextRecord(b.data())) != DBE_EOF;) {
                if (code != 0) {
                    shown = "error " + std::to_string(code) + " walking";
                    break;
                }
                ++got;
                contents[TextOf(c, 1, b.data())] = {IntegerOf(c, 2, b.data()), ReadMemo(c, 3, b.data())};
            }
            if (got != c.GetTableRecordCount() || bySerial != got)
                shown = std::to_string(got) + " records by name, " + std::to_string(bySerial) +
                        " by serial, " + std::to_string(c.GetTableRecordCount()) + " counted";
        } catch (const EDbEngineError& e) {
            shown = e.what();
        }
        return contents;
    }

    // The table F with the records of `contents`; its files are kept to start every run from.
    void Create(const TFlushContents& contents) {
        CreateTableFrom("F", Definition());
        {
            TDataCursor c(Database);
            c.SetTableName("F");
            c.OpenCursor();
            for (const auto& [name, value] : contents) Insert(c, name, value.first, value.second);
        }
        Saved.clear();
        for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
            Saved[e.path().filename().string()] = Bytes(e.path().filename().string());
    }

    void Restore() {
        for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
            std::filesystem::remove(e.path());
        for (const auto& [file, bytes] : Saved) {
            std::ofstream out(Root / file, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }

    // The contents after a kill or a failure: each record at its old value or its new one,
    // never a torn memo, nothing else; the table walks whole and verifies clean. True when the
    // table holds the new contents (the flush went through).
    // uncountedBlocks: blocks written past the BLOB header's count (values too big for the
    // cache, written before a flush that never came) may be reported; they hold no record's value.
    // partRecord: part of a record past the data file's count (an append cut short) may be
    // reported likewise.
    bool CheckOldOrNew(const TFlushContents& before, const TFlushContents& after,
                       bool uncountedBlocks = false, bool partRecord = false) {
        std::string shown;
        const TFlushContents got = Contents(shown);
        EXPECT_EQ(shown, "");
        std::vector<std::string> log = VerifyLog("F", true);
        if (uncountedBlocks && log == std::vector<std::string>{"Physical BLOB block count not correct"})
            log.clear();
        if (partRecord &&
            log == std::vector<std::string>{"Physical records not aligned on even record size boundaries"})
            log.clear();
        EXPECT_EQ(log, std::vector<std::string>{});
        const bool isNew = got == after;
        EXPECT_TRUE(isNew || got == before)
            << "neither the old contents nor the new ones: " << ::testing::PrintToString(Describe(got));
        return isNew;
    }

    static std::vector<std::string> Describe(const TFlushContents& contents) {
        std::vector<std::string> out;
        for (const auto& [name, value] : contents)
            out.push_back(name + "=" + std::to_string(value.first) + "/" +
                          std::to_string(value.second.size()) + ":" + value.second.substr(0, 12));
        return out;
    }

    std::map<std::string, std::string> Saved;
};

// The smallest case: record A holds a memo of 2,000 bytes. An exclusive cursor deletes A (or
// gives it a new memo), inserts B with a memo of 2,000 bytes and forces a flush, and is killed
// before each file operation that changes a file in turn, from the first edit on. A's memo must
// read back whole whenever A is there with its old value: the blocks its old memo gave up may
// not hold B's memo before the record that gave them up is written. With a BLOB cache of four
// blocks, B's memo reaches the file as it is stored, well before the flush: a kill after that
// leaves its blocks past the count the BLOB header keeps, which verify reports and nothing reads.
TEST_F(ExclusiveFlushTest, TheBlocksARecordGivesUpAreNotOverwrittenBeforeTheRecordIs) {
    const TFlushContents start = {{"A", {1, MemoOf("A", 0, 2000)}}};
    Create(start);
    for (const bool smallCache : {false, true})
        for (const bool deleteA : {true, false}) {
            SCOPED_TRACE(std::string(deleteA ? "A deleted" : "A given a new memo") +
                         (smallCache ? ", a BLOB cache of four blocks" : ""));
            TFlushContents after = {{"B", {2, MemoOf("B", 0, 2000)}}};
            if (!deleteA) after["A"] = {1, MemoOf("A", 1, 2000)};
            bool finished = false;
            // Every change of the edits and the start of the flush, then every third unless
            // KORVANE_ENGINE_SOAK is set (the last one always: the loop runs until the child ends).
            const int step = std::getenv("KORVANE_ENGINE_SOAK") != nullptr ? 1 : 3;
            int landed = 0;
            for (int n = 1; n <= 120 && !finished; n += n < 16 ? 1 : step) {
                SCOPED_TRACE("killed before change " + std::to_string(n));
                Restore();
                const int status = platform::testsupport::RunInChildProcess([&] {
                    try {
                        if (smallCache) Session->BlobBufferSize = 4 * 512;
                        TDataCursor c(Database);
                        c.SetTableName("F");
                        c.SetExclusive(true);
                        c.OpenCursor();
                        int changes = 0;
                        platform::SetFileFaultHook([&changes, n](platform::TFileOperation op,
                                                                 const std::string&, int64_t, uint32_t) {
                            using Op = platform::TFileOperation;
                            if ((op == Op::Write || op == Op::SetEndOfFile || op == Op::Rename ||
                                 op == Op::Delete || op == Op::Flush) &&
                                ++changes == n)
                                kill(getpid(), SIGKILL);
                            return platform::TFileFault{};
                        });
                        if (deleteA)
                            Delete(c, "A");
                        else
                            Modify(c, "A", 1, MemoOf("A", 1, 2000));
                        Insert(c, "B", 2, MemoOf("B", 0, 2000));
                        c.FlushBuffers(true, false, false, false, false);
                        platform::SetFileFaultHook({});
                        return 0;
                    } catch (...) {
                        return 1;
                    }
                });
                ASSERT_TRUE(status == -1 || status == 0) << status;
                finished = status == 0;
                landed += status == -1 ? 1 : 0;
                CheckOldOrNew(start, after, smallCache);
                if (HasFailure()) return;
            }
            EXPECT_TRUE(finished);
            EXPECT_GE(landed, 8);
        }
}

// The edits of the flushes below: a record deleted (A, with a memo), one given a new memo (B),
// one inserted with a memo (D), one left alone (C).
class FlushJournalTest : public ExclusiveFlushTest {
protected:
    const TFlushContents Start = {
        {"A", {1, MemoOf("A", 0, 2000)}}, {"B", {2, MemoOf("B", 0, 300)}}, {"C", {3, ""}}};
    const TFlushContents After = {
        {"B", {2, MemoOf("B", 1, 1500)}}, {"C", {3, ""}}, {"D", {4, MemoOf("D", 0, 2500)}}};

    static void Edit(TDataCursor& c) {
        Delete(c, "A");
        Modify(c, "B", 2, MemoOf("B", 1, 1500));
        Insert(c, "D", 4, MemoOf("D", 0, 2500));
    }

    // Runs the edits and a forced flush in a child, the hook of each file operation set once
    // the edits are made; 0 when the flush went through, -1 when the child was killed. A flush
    // that fails is followed by a close (3 when that fails too), or else by a kill.
    int RunFlush(const platform::TFileFaultHook& hook, bool closeAfter = false) {
        return platform::testsupport::RunInChildProcess([&] {
            try {
                TDataCursor c(Database);
                c.SetTableName("F");
                c.SetExclusive(true);
                c.OpenCursor();
                Edit(c);
                platform::SetFileFaultHook(hook);
                try {
                    c.FlushBuffers(true, false, false, false, false);
                } catch (const EDbEngineError&) {
                    if (!closeAfter) kill(getpid(), SIGKILL);
                }
                if (closeAfter) {
                    try {
                        c.CloseCursor(false);
                    } catch (const EDbEngineError&) {
                        return 3;
                    }
                }
                platform::SetFileFaultHook({});
                return 0;
            } catch (...) {
                return 1;
            }
        });
    }

    // The folder as a kill leaves it once the flush's journal is whole and before the first byte
    // it notes reaches the files.
    std::map<std::string, std::string> LeaveJournal() {
        Create(Start);
        bool noted = false;
        const int status =
            RunFlush([&noted](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (op == platform::TFileOperation::Write) {
                    if (path.ends_with(".JNL"))
                        noted = true;
                    else if (noted)
                        kill(getpid(), SIGKILL);
                }
                return platform::TFileFault{};
            });
        EXPECT_EQ(status, -1) << "the flush was not killed";
        EXPECT_TRUE(Exists("F.JNL"));
        return Folder();
    }

    // A flush killed at its third write over the files, its journal then damaged in the middle: a
    // journal that fails its checks over files its writes had begun to change.
    std::map<std::string, std::string> LeaveDamagedJournal() {
        Create(Start);
        bool noted = false;
        int written = 0;
        const int status =
            RunFlush([&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (op == platform::TFileOperation::Write) {
                    if (path.ends_with(".JNL"))
                        noted = true;
                    else if (noted && ++written == 3)
                        kill(getpid(), SIGKILL);
                }
                return platform::TFileFault{};
            });
        EXPECT_EQ(status, -1) << "the flush was not killed";
        auto files = Folder();
        files["F.JNL"][files["F.JNL"].size() / 2] ^= 0x40;
        return files;
    }

    std::map<std::string, std::string> Folder() const {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
            files[e.path().filename().string()] = Bytes(e.path().filename().string());
        return files;
    }
    void PutFolder(const std::map<std::string, std::string>& files) {
        for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
            std::filesystem::remove(e.path());
        for (const auto& [name, bytes] : files) {
            std::ofstream out(Root / name, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }

    // The error an open of F raises (0: none), with the name it gives (and its message item).
    TEngineErrorCode OpenError(std::string* named = nullptr, std::string* context = nullptr) {
        try {
            TDataCursor c(Database);
            c.SetTableName("F");
            c.OpenCursor();
        } catch (const EDbEngineError& e) {
            if (named != nullptr) *named = e.ErrorTable;
            if (context != nullptr) *context = e.ErrorContext;
            return e.ErrorCode;
        }
        return 0;
    }

    // The open is refused with the error of a journal that fails its checks, naming the table
    // and the journal, and no file changes.
    void ExpectJournalRefused() {
        const auto files = Folder();
        std::string named, context;
        EXPECT_EQ(OpenError(&named, &context), DBE_JOURNALCORRUPT);
        EXPECT_EQ(named, "D:\\F.DAT");
        EXPECT_EQ(context, "D:\\F.JNL");
        EXPECT_TRUE(Folder() == files) << "a file changed";
    }

    static bool Soak() { return std::getenv("KORVANE_ENGINE_SOAK") != nullptr; }

    // The file operations that change something on the disk: where a kill can cut a change short.
    static bool ChangesFiles(platform::TFileOperation op) {
        using Op = platform::TFileOperation;
        return op == Op::Write || op == Op::SetEndOfFile || op == Op::Rename || op == Op::Delete ||
               op == Op::Flush;
    }

    // Opens the table in a child killed before the m-th change the open makes (a journal played
    // back or cut back): 0 when the open went through first, -1 when the child was killed.
    int OpenKilledBeforeChange(int m) {
        int done = 0;
        return platform::testsupport::RunInChildProcess([&] {
            platform::SetFileFaultHook(
                [&](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                    if (ChangesFiles(op) && ++done == m) kill(getpid(), SIGKILL);
                    return platform::TFileFault{};
                });
            return OpenError() == 0 ? 0 : 1;
        });
    }

    // Positions of a journal of `size` bytes to try: all of them with KORVANE_ENGINE_SOAK set,
    // else the first and last `ends` (the signature, the salt, the first entries and their
    // checksums, the marks) and every `stride`-th between. (The journal's reader is tried at
    // every byte by its own tests.)
    static std::vector<size_t> Positions(size_t size, size_t ends, size_t stride) {
        std::vector<size_t> at;
        for (size_t p = 0; p < size; ++p)
            if (Soak() || p < ends || p + ends >= size || p % stride == 0) at.push_back(p);
        return at;
    }
    void PutJournal(const std::string& bytes) {
        std::ofstream out(Root / "F.JNL", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

// A flipped byte anywhere in a journal left beside the table: the open raises the engine's
// error naming the journal, and no file changes, whatever the flip hit.
TEST_F(FlushJournalTest, AFlippedByteAnywhereInALeftJournalIsNeverApplied) {
    const auto left = LeaveJournal();
    const std::string journal = left.at("F.JNL");
    ASSERT_GT(journal.size(), 2000u) << "the journal holds the flush's writes";
    for (size_t at : Positions(journal.size(), 64, 211)) {
        SCOPED_TRACE("byte " + std::to_string(at));
        // Refused, the open changes nothing: only the journal is put back each time.
        auto damaged = left;
        damaged["F.JNL"][at] = static_cast<char>(damaged["F.JNL"][at] ^ 0x10);
        PutJournal(damaged["F.JNL"]);
        std::string named;
        EXPECT_EQ(OpenError(&named), DBE_JOURNALCORRUPT);
        EXPECT_EQ(named, "D:\\F.DAT");
        EXPECT_TRUE(Database->TableExists("F", false));
        EXPECT_TRUE(Folder() == damaged) << "a file changed";
        if (HasFailure()) return;
    }
    // Unflipped, it is played back.
    PutFolder(left);
    EXPECT_TRUE(CheckOldOrNew(Start, After));
    EXPECT_FALSE(Exists("F.JNL"));
}

// A journal cut short at any length is one whose flush had not begun to write over the files:
// the table opens as it was before, whole, and the journal goes. Whole, it is played back.
TEST_F(FlushJournalTest, AJournalCutShortAnywhereMeansNothing) {
    const auto left = LeaveJournal();
    const std::string journal = left.at("F.JNL");
    std::vector<size_t> lengths = Positions(journal.size(), 24, 1499);
    lengths.push_back(journal.size());
    for (size_t length : lengths) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(journal.size()));
        auto cut = left;
        cut["F.JNL"].resize(length);
        PutFolder(cut);
        EXPECT_EQ(CheckOldOrNew(Start, After), length == journal.size());
        EXPECT_FALSE(Exists("F.JNL"));
        if (HasFailure()) return;
    }
}

// A journal of an earlier state beside files of a later one (a folder put back from a backup
// without it, a journal copied back): never applied, so no confirmed change is taken back.
TEST_F(FlushJournalTest, AJournalOfAnEarlierStateBesideLaterFilesIsRefused) {
    const auto left = LeaveJournal();
    // Played back, then later edits confirmed by a close.
    std::string shown;
    EXPECT_TRUE(Contents(shown) == After);
    {
        TDataCursor c(Database);
        c.SetTableName("F");
        c.SetExclusive(true);
        c.OpenCursor();
        Delete(c, "B");
        Insert(c, "E", 5, MemoOf("E", 0, 900));
        Modify(c, "D", 4, MemoOf("D", 1, 100));
    }
    TFlushContents later = After;
    later.erase("B");
    later["E"] = {5, MemoOf("E", 0, 900)};
    later["D"] = {4, MemoOf("D", 1, 100)};
    EXPECT_TRUE(Contents(shown) == later);
    auto files = Folder();
    files["F.JNL"] = left.at("F.JNL");
    PutFolder(files);
    std::string named;
    EXPECT_EQ(OpenError(&named), DBE_JOURNALCORRUPT);
    EXPECT_EQ(named, "D:\\F.DAT");
    EXPECT_TRUE(Folder() == files) << "a file changed";
    // Without it, the later table is all there.
    std::filesystem::remove(Root / "F.JNL");
    EXPECT_TRUE(Contents(shown) == later);
    EXPECT_EQ(VerifyLog("F", true), std::vector<std::string>{});
}

// The same table in two sessions: one is killed with its flush's journal whole and no byte of it
// written; the files are put back without the journal, and the same edits with other values are
// made and confirmed (the change counts and the file sizes come out the same). Or the journal is
// another table's of the same layout and name, left at the same point. Put beside these files,
// the journal is never applied and never ignored: the open names it, and no file changes.
TEST_F(FlushJournalTest, AStaleOrForeignJournalWithTheSameCountsIsRefused) {
    const auto left = LeaveJournal();
    std::string shown;
    ASSERT_TRUE(Contents(shown) == After);
    auto applied = Folder();
    const TFlushContents stale = {
        {"B", {2, MemoOf("B", 7, 1500)}}, {"C", {3, ""}}, {"D", {4, MemoOf("D", 7, 2500)}}};
    const TFlushContents foreign = {
        {"A", {1, MemoOf("A", 5, 2000)}}, {"B", {2, MemoOf("B", 5, 300)}}, {"C", {3, ""}}};
    for (const bool other : {false, true}) {
        SCOPED_TRACE(other ? "another table's journal" : "a journal of an earlier state");
        PutFolder({});
        TFlushContents expected = foreign;
        if (other) {
            Create(foreign);
        } else {
            Create(Start);
            TDataCursor c(Database);
            c.SetTableName("F");
            c.SetExclusive(true);
            c.OpenCursor();
            Delete(c, "A");
            Modify(c, "B", 2, MemoOf("B", 7, 1500));
            Insert(c, "D", 4, MemoOf("D", 7, 2500));
            expected = stale;
        }
        // The state the journal ties itself to: its files before the flush, or after it.
        auto files = Folder();
        const auto& tie = other ? left : applied;
        for (const char* name : {"F.DAT", "F.IDX", "F.BLB"}) {
            EXPECT_EQ(files.at(name).size(), tie.at(name).size()) << name;
            EXPECT_EQ(files.at(name).substr(0, 4), tie.at(name).substr(0, 4))
                << name << ": the change counts";
        }
        files["F.JNL"] = left.at("F.JNL");
        PutFolder(files);
        ExpectJournalRefused();
        std::filesystem::remove(Root / "F.JNL");
        EXPECT_TRUE(Contents(shown) == expected) << "the confirmed records";
        EXPECT_EQ(shown, "");
        if (HasFailure()) return;
    }
}

// A journal cut at any length (damage, or a power cut that kept part of it) over files that its
// writes had begun to change: wherever the section's head (the states of the files it writes)
// survives, it is neither applied nor ignored.
TEST_F(FlushJournalTest, AJournalCutOverFilesItsWritesBeganToChangeIsRefused) {
    Create(Start);
    const auto start = Folder();
    // Killed at the second write after the journal's: some of its bytes are in the files.
    bool noted = false;
    int written = 0;
    const int status = RunFlush([&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
        if (op == platform::TFileOperation::Write) {
            if (path.ends_with(".JNL"))
                noted = true;
            else if (noted && ++written == 2)
                kill(getpid(), SIGKILL);
        }
        return platform::TFileFault{};
    });
    ASSERT_EQ(status, -1);
    const auto left = Folder();
    ASSERT_TRUE(left.at("F.DAT") != start.at("F.DAT") || left.at("F.IDX") != start.at("F.IDX") ||
                left.at("F.BLB") != start.at("F.BLB"))
        << "no write reached the files";
    const std::string journal = left.at("F.JNL");
    // From the first length that holds the states of all the files the section writes on.
    const auto* bytes = reinterpret_cast<const uint8_t*>(journal.data());
    const size_t states = DecodeJournal(bytes, journal.size()).Sections.at(0).Files.size();
    ASSERT_EQ(states, 3u);
    size_t first = journal.size();
    for (size_t length = 0; length < journal.size(); ++length) {
        const TJournalImage image = DecodeJournal(bytes, length);
        if (!image.Sections.empty() && image.Sections[0].Files.size() == states) {
            first = length;
            break;
        }
    }
    ASSERT_LT(first, 200u);
    int tried = 0;
    for (size_t length = first; length < journal.size();
         length += Soak() || length < first + 64 || length + 64 >= journal.size() ? 1 : 61) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(journal.size()));
        auto cut = left;
        cut["F.JNL"].resize(length);
        PutFolder(cut);
        ExpectJournalRefused();
        ++tried;
        if (HasFailure()) return;
    }
    // Whole, it is played back.
    PutFolder(left);
    EXPECT_TRUE(CheckOldOrNew(Start, After));
    RecordProperty("lengths", tried);
}

// A journal that fails its checks does not strand the table. Verify reports it and leaves it;
// repair keeps it aside under another name beside the table, then mends the files as they
// stand: the table opens, whole, and verifies clean. Cases: a damaged journal over files its
// writes had begun to change, and a stale one beside files a later session confirmed.
TEST_F(FlushJournalTest, RepairKeepsAJournalThatFailsItsChecksAsideAndMendsTheTable) {
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "a stale journal" : "a damaged journal over begun writes");
        PutFolder({});
        std::map<std::string, std::string> files;
        TFlushContents expected;
        if (stale) {
            files = LeaveJournal();
            const std::string journal = files.at("F.JNL");
            std::filesystem::remove(Root / "F.JNL");
            {
                TDataCursor c(Database);
                c.SetTableName("F");
                c.SetExclusive(true);
                c.OpenCursor();
                Delete(c, "A");
                Modify(c, "B", 2, MemoOf("B", 7, 1500));
                Insert(c, "D", 4, MemoOf("D", 7, 2500));
            }
            expected = {{"B", {2, MemoOf("B", 7, 1500)}}, {"C", {3, ""}}, {"D", {4, MemoOf("D", 7, 2500)}}};
            files = Folder();
            files["F.JNL"] = journal;
        } else {
            files = LeaveDamagedJournal();
        }
        PutFolder(files);
        ExpectJournalRefused();
        // Verify: reported as damage, nothing changes.
        const std::vector<std::string> verified = VerifyLog("F", true);
        ASSERT_FALSE(verified.empty());
        EXPECT_EQ(verified.front(), "Table journal fails its checks");
        EXPECT_TRUE(Folder() == files) << "verify changed a file";
        // Repair: the journal kept aside, byte for byte, and the table mended as it stands.
        const std::vector<std::string> repaired = VerifyLog("F", false);
        ASSERT_FALSE(repaired.empty());
        EXPECT_EQ(repaired.front(), "Table journal fails its checks, error fixed");
        EXPECT_FALSE(Exists("F.JNL"));
        EXPECT_TRUE(Bytes("F.JBK") == files.at("F.JNL")) << "the journal was not kept aside";
        std::string shown;
        const TFlushContents got = Contents(shown);
        EXPECT_EQ(shown, "");
        if (stale) {
            EXPECT_TRUE(got == expected) << "a confirmed record was lost";
        }
        EXPECT_EQ(VerifyLog("F", true), std::vector<std::string>{});
        if (HasFailure()) return;
    }
    // A second journal kept aside takes the next free name.
    auto files = Folder();
    files["F.JNL"] = files.at("F.JBK");
    PutFolder(files);
    EXPECT_EQ(VerifyLog("F", false).front(), "Table journal fails its checks, error fixed");
    EXPECT_TRUE(Exists("F.JBK") && Exists("F.JB1") && !Exists("F.JNL"));
}

// With every name a failing journal is kept under taken (.JBK, .JB1 to .JB9, .J10 to .J99, each
// a journal that failed before), repair leaves the journal where it is and says in its log which
// file to move away, by its name, and mends the files as they stand; the kept journals stay as
// they are. Once the journal is moved away, the table opens, whole, and verifies clean.
TEST_F(FlushJournalTest, RepairWithEveryNameForAFailingJournalTakenNamesTheFileToMoveAway) {
    auto files = LeaveDamagedJournal();
    for (int n = 0; n < 100; ++n) {
        char extension[8];
        std::snprintf(extension, sizeof extension, n == 0 ? ".JBK" : n < 10 ? ".JB%d" : ".J%d", n);
        files[std::string("F") + extension] = files.at("F.JNL");
    }
    PutFolder(files);
    ExpectJournalRefused();
    const std::vector<std::string> repaired = VerifyLog("F", false);
    ASSERT_FALSE(repaired.empty());
    EXPECT_EQ(repaired.front(),
              "Table journal fails its checks and every name to keep it under is taken: move D:\\F.JNL away, "
              "then open the table");
    for (const auto& [name, bytes] : files)
        if (name.starts_with("F.J")) {
            EXPECT_TRUE(Bytes(name) == bytes) << name << " changed";
        }
    // The user moves it away: nothing more is needed.
    std::filesystem::rename(Root / "F.JNL", Root / "kept.jnl");
    std::string shown;
    Contents(shown);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(VerifyLog("F", true), std::vector<std::string>{});
}

// Files that can only be read: a journal that must be applied raises the engine's error naming
// it, and nothing is read through the stale files; one cut short, or whose writes are in the
// files already, does not stop reading.
TEST_F(FlushJournalTest, OnFilesThatCanOnlyBeReadAJournalToApplyIsReportedAndOthersAreNot) {
    const auto left = LeaveJournal();
    const std::string journal = left.at("F.JNL");
    auto readOnly = [&](bool on) {
        for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
            platform::SetFileAttributes(
                "D:\\" + e.path().filename().string(),
                on ? platform::FILE_ATTRIBUTE_READONLY : platform::FILE_ATTRIBUTE_NORMAL);
    };
    std::string named, context;
    readOnly(true);
    EXPECT_EQ(OpenError(&named, &context), DBE_JOURNALPENDING);
    EXPECT_EQ(named, "D:\\F.DAT");
    EXPECT_EQ(context, "D:\\F.JNL");
    EXPECT_TRUE(Folder() == left) << "a file changed";
    readOnly(false);
    // Cut short: read as the files stand.
    auto cut = left;
    cut["F.JNL"].resize(journal.size() - 1);
    PutFolder(cut);
    readOnly(true);
    std::string shown;
    EXPECT_TRUE(Contents(shown) == Start);
    EXPECT_EQ(shown, "");
    EXPECT_TRUE(Folder() == cut) << "a file changed";
    readOnly(false);
    // Applied already (played back, then put back beside the files it was applied to).
    PutFolder(left);
    EXPECT_TRUE(Contents(shown) == After);
    auto applied = Folder();
    applied["F.JNL"] = journal;
    PutFolder(applied);
    readOnly(true);
    EXPECT_TRUE(Contents(shown) == After);
    EXPECT_EQ(shown, "");
    EXPECT_TRUE(Folder() == applied) << "a file changed";
    readOnly(false);
}

// A record an older build of the engine left beside the table cannot prove itself: whole, the
// open is refused naming it and nothing changes; cut short, it meant nothing then either.
TEST_F(FlushJournalTest, AnOlderBuildsRecordIsRefusedAndLeftAsItIs) {
    Create(Start);
    const std::string whole[] = {"KSWAP1\nEND\n", "KSWAP1\nP8:D:\\F.DAT\nO1:0\nB3:abc\nEND\n",
                                 "KSWAP1\nM8:D:\\F.IDX\nT8:D:\\G.IDX\nC\nEND\n"};
    for (const char* extension : {".SWP", ".WRT", ".SWP~"})
        for (const std::string& record : whole) {
            SCOPED_TRACE(std::string(extension) + " " + record);
            std::ofstream(Root / (std::string("F") + extension), std::ios::binary) << record;
            const auto files = Folder();
            std::string named;
            EXPECT_EQ(OpenError(&named), DBE_OLDVERSION);
            EXPECT_EQ(named, std::string("D:\\F") + extension);
            EXPECT_TRUE(Database->TableExists("F", false));
            EXPECT_TRUE(Folder() == files) << "a file changed";
            std::filesystem::remove(Root / (std::string("F") + extension));
        }
    std::ofstream(Root / "F.WRT", std::ios::binary) << "KSWAP1\nP8:D:\\F.DA";
    std::string shown;
    EXPECT_TRUE(Contents(shown) == Start);
    EXPECT_TRUE(Exists("F.WRT"));
}

// A process whose open is refused because another holds the table alone (and its journal, for
// the flushes it makes) touches no file of the holder's, and the holder's flushes go on.
TEST_F(FlushJournalTest, ARefusedOpenTouchesNothingOfTheHolders) {
    Create(Start);
    int toHolder[2], fromHolder[2];
    ASSERT_EQ(pipe(toHolder), 0);
    ASSERT_EQ(pipe(fromHolder), 0);
    platform::testsupport::TChildProcess holder([&] {
        char go = 0;
        try {
            TDataCursor c(Database);
            c.SetTableName("F");
            c.SetExclusive(true);
            c.OpenCursor();
            Edit(c);
            c.FlushBuffers(true, false, false, false, false);
            if (write(fromHolder[1], "1", 1) != 1 || read(toHolder[0], &go, 1) != 1) return 2;
            Modify(c, "C", 3, MemoOf("C", 1, 700));
            c.FlushBuffers(true, false, false, false, false);
            c.CloseCursor(false);
        } catch (...) {
            return 1;
        }
        return 0;
    });
    char ready = 0;
    ASSERT_EQ(read(fromHolder[0], &ready, 1), 1);
    const auto held = Folder();
    EXPECT_TRUE(held.count("F.JNL") == 1) << "the holder keeps its journal while it holds the table";
    for (bool exclusive : {false, true}) {
        TDataCursor c(Database);
        c.SetTableName("F");
        c.SetExclusive(exclusive);
        EXPECT_EQ(testsupport::CodeOf([&] { c.OpenCursor(); }), DBE_OSEACCES);
    }
    EXPECT_TRUE(Database->TableExists("F", false));
    EXPECT_TRUE(Folder() == held) << "the refused opens changed a file";
    ASSERT_EQ(write(toHolder[1], "g", 1), 1);
    EXPECT_EQ(holder.Wait(), 0);
    for (int fd : {toHolder[0], toHolder[1], fromHolder[0], fromHolder[1]}) close(fd);
    TFlushContents last = After;
    last["C"] = {3, MemoOf("C", 1, 700)};
    std::string shown;
    EXPECT_TRUE(Contents(shown) == last);
    EXPECT_FALSE(Exists("F.JNL"));
}

// One process plays back a journal left beside the table, holding the files alone as it writes
// them; another process's plain shared open, meeting it, waits until it is done and then opens
// the table as played back. The recovery stands still at one of its writes (another each round)
// until the open has met it and waited.
TEST_F(FlushJournalTest, ASharedOpenMeetingAnotherProcesssRecoveryWaitsForIt) {
    const auto left = LeaveJournal();
    Session->LockRetryCount = 50;
    Session->LockWaitTime = 20;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        PutFolder(left);
        int started[2], met[2];
        ASSERT_EQ(pipe(started), 0);
        ASSERT_EQ(pipe(met), 0);
        // The open's waits are told to the recovery (the first of them) and taken in earnest.
        const testsupport::TToldSleeps sleeps(met[1], "the recovery was not told");
        platform::testsupport::TChildProcess recovering([&] {
            close(met[1]);
            framework::SetSleepHandler([](uint32_t ms) { usleep(ms * 1000); });
            int writes = 0;
            bool waited = false;
            platform::SetFileFaultHook(
                [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (op == platform::TFileOperation::Write && !path.ends_with(".JNL") && writes++ == round) {
                        char go = 0;
                        if (write(started[1], "1", 1) != 1) _exit(2);
                        waited = read(met[0], &go, 1) == 1;
                    }
                    return platform::TFileFault{};
                });
            if (OpenError() != 0) return 1;
            return waited ? 0 : 3;
        });
        close(started[1]);  // a recovery that ends without standing still ends the read below
        char ready = 0;
        ASSERT_EQ(read(started[0], &ready, 1), 1);
        // The recovery holds the files now, and goes on once the open has waited for it.
        EXPECT_EQ(OpenError(), 0);
        close(met[1]);
        EXPECT_GT(sleeps.Waits(), 0) << "the open did not meet the recovery";
        EXPECT_EQ(recovering.Wait(), 0) << "3: the recovery went on without the open's wait";
        for (int fd : {started[0], met[0]}) close(fd);
        std::string shown;
        EXPECT_TRUE(Contents(shown) == After);
        EXPECT_EQ(shown, "");
        if (HasFailure()) break;
    }
}

// A kill before each file operation of a flush that deletes a record with a memo, gives another
// a new memo and inserts one with a memo; then, for each of those kills that left a journal to
// play back, a kill before each file operation of the open that plays it back. Every record and
// memo has its old value or its new one, and the table verifies clean.
TEST_F(FlushJournalTest, AKillAnywhereInAFlushOrInItsRecoveryLeavesEveryRecordOldOrNew) {
    Create(Start);
    const auto start = Folder();
    int recovered = 0, journals = 0;
    bool finished = false;
    for (int n = 1; n <= 80 && !finished; ++n) {
        SCOPED_TRACE("flush killed before change " + std::to_string(n));
        PutFolder(start);
        int seen = 0;
        const int status = RunFlush([&](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
            if (ChangesFiles(op) && ++seen == n) kill(getpid(), SIGKILL);
            return platform::TFileFault{};
        });
        ASSERT_TRUE(status == -1 || status == 0) << status;
        finished = status == 0;
        const auto left = Folder();
        if (left.count("F.JNL") != 0 && !left.at("F.JNL").empty()) {
            // The open that plays it back, killed before each of its changes in turn (every
            // third of them after all but every third journal, unless KORVANE_ENGINE_SOAK is set).
            const int step = Soak() || journals++ % 3 == 0 ? 1 : 3;
            for (int m = 1; m <= 60; m += step) {
                SCOPED_TRACE("recovery killed before change " + std::to_string(m));
                PutFolder(left);
                const int opened = OpenKilledBeforeChange(m);
                ASSERT_TRUE(opened == -1 || opened == 0) << opened;
                CheckOldOrNew(Start, After);
                ++recovered;
                if (HasFailure() || opened == 0) break;
            }
        } else {
            CheckOldOrNew(Start, After);
        }
        if (HasFailure()) return;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(recovered, 0);
    RecordProperty("recoveries", recovered);
}

// The disk fills at each write of the flush in turn (the first failing write lands half of its
// bytes); then the process is killed, or it closes the table (which tries again and fails). The
// table holds every record old or new, whole, and verifies clean.
TEST_F(FlushJournalTest, AFullDiskAtAnyWriteOfAFlushThenAKillOrACloseLeavesEveryRecordOldOrNew) {
    Create(Start);
    const auto start = Folder();
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "then closed" : "then killed");
        bool finished = false;
        for (int k = 1; k <= 80 && !finished; ++k) {
            SCOPED_TRACE("the disk full from write " + std::to_string(k));
            PutFolder(start);
            int writes = 0;
            bool full = false;
            const int status = RunFlush(
                [&](platform::TFileOperation op, const std::string&, int64_t, uint32_t count) {
                    platform::TFileFault f;
                    if (op != platform::TFileOperation::Write || ++writes < k) return f;
                    f.Error = platform::ERROR_DISK_FULL;
                    f.Limit = full ? 0 : count / 2;
                    full = true;
                    return f;
                },
                close);
            // Killed once the flush has failed: its process dies without another word.
            finished = status == 0;
            EXPECT_TRUE(status == 0 || status == (close ? 3 : -1)) << status;
            CheckOldOrNew(Start, After);
            if (HasFailure()) return;
        }
        EXPECT_TRUE(finished);
    }
}

// A flush that appends (new records past the data file's end, new index pages, memos) meets a
// full disk at each of its writes in turn (the first failing write lands half of its bytes), after
// an earlier flush confirmed other inserts; then the process is killed, or closes the table (which
// fails again). The table opens without repair, every confirmed record is there, and the
// unconfirmed ones are all there or all gone.
TEST_F(FlushJournalTest, AFullDiskAtAnyWriteOfAnAppendingFlushThenAKillOrACloseNeedsNoRepair) {
    Create(Start);
    const auto start = Folder();
    TFlushContents confirmed = Start, after;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "K" + std::to_string(i);
        confirmed[name] = {20 + i, MemoOf(name, 0, 600)};
    }
    after = confirmed;
    // Thirteen records: half of their append is no whole number of records.
    for (int i = 0; i < 13; ++i) {
        const std::string name = "N" + std::to_string(i);
        after[name] = {100 + i, MemoOf(name, 0, i % 3 == 0 ? 1200 : 0)};
    }
    int appendsCut = 0;
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "then closed" : "then killed");
        bool finished = false;
        for (int k = 1; k <= 120 && !finished; ++k) {
            SCOPED_TRACE("the disk full from write " + std::to_string(k));
            PutFolder(start);
            const int status = platform::testsupport::RunInChildProcess([&] {
                try {
                    TDataCursor c(Database);
                    c.SetTableName("F");
                    c.SetExclusive(true);
                    c.OpenCursor();
                    for (int i = 0; i < 3; ++i) {
                        const std::string name = "K" + std::to_string(i);
                        Insert(c, name, 20 + i, MemoOf(name, 0, 600));
                    }
                    c.FlushBuffers(true, false, false, false, false);
                    for (int i = 0; i < 13; ++i) {
                        const std::string name = "N" + std::to_string(i);
                        Insert(c, name, 100 + i, MemoOf(name, 0, i % 3 == 0 ? 1200 : 0));
                    }
                    int writes = 0;
                    bool full = false, atTable = false;
                    platform::SetFileFaultHook(
                        [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t count) {
                            platform::TFileFault f;
                            if (op != platform::TFileOperation::Write || ++writes < k) return f;
                            // Told by the exit status: the first failing write was one of the
                            // table's files' own (an append, before the journal), or not.
                            if (!full && !path.ends_with(".JNL")) atTable = true;
                            f.Error = platform::ERROR_DISK_FULL;
                            f.Limit = full ? 0 : count / 2;
                            full = true;
                            return f;
                        });
                    try {
                        c.FlushBuffers(true, false, false, false, false);
                    } catch (const EDbEngineError&) {
                        if (!close) kill(getpid(), SIGKILL);
                        try {
                            c.CloseCursor(false);
                        } catch (const EDbEngineError&) {
                            return atTable ? 4 : 3;
                        }
                        return 5;
                    }
                    platform::SetFileFaultHook({});
                    return 0;
                } catch (...) {
                    return 1;
                }
            });
            finished = status == 0;
            EXPECT_TRUE(status == 0 || status == (close ? 3 : -1) || (close && status == 4)) << status;
            appendsCut += status == 4 ? 1 : 0;
            // An ordinary open, no repair: Contents reports any error it meets.
            EXPECT_TRUE(Exists("F.DAT"));
            CheckOldOrNew(confirmed, after);
            if (HasFailure()) return;
        }
        EXPECT_TRUE(finished);
    }
    EXPECT_GT(appendsCut, 0) << "no run failed at a file's own write";
}

// A shared table's commit: a record deleted, one given a new memo and 600 inserted (new records
// past the data file's end, new index pages), in a transaction of a shared cursor. The commit
// writes its appends at once, ahead of its journal, which notes them by range and checksum.
class CommitAppendsTest : public FlushJournalTest {
protected:
    static constexpr int Inserted = 600;
    static std::string InsertedMemo(const std::string& name, int i) {
        return MemoOf(name, 0, i % 150 == 0 ? 700 : 0);
    }
    TFlushContents Committed() const {
        TFlushContents after = After;
        for (int i = 0; i < Inserted; ++i) {
            const std::string name = "N" + std::to_string(i);
            after[name] = {100 + i, InsertedMemo(name, i)};
        }
        return after;
    }

    // Runs the commit in a child, `hook` set once the edits are made: 0 when it went through, 2
    // when it reported a write error (the child then ends at once, closing nothing), 3 for any
    // other error, -1 when the child was killed.
    int RunCommit(const platform::TFileFaultHook& hook) {
        return platform::testsupport::RunInChildProcess([&] {
            try {
                TDataCursor c(Database);
                c.SetTableName("F");
                c.OpenCursor();
                Database->StartTransaction(false);
                Edit(c);
                for (int i = 0; i < Inserted; ++i) {
                    const std::string name = "N" + std::to_string(i);
                    Insert(c, name, 100 + i, InsertedMemo(name, i));
                }
                platform::SetFileFaultHook(hook);
                try {
                    Database->Commit(true, true, false);
                } catch (const EDbEngineError& e) {
                    _exit(e.ErrorCode == DBE_WRITEERR ? 2 : 3);
                }
                platform::SetFileFaultHook({});
                return 0;
            } catch (...) {
                return 1;
            }
        });
    }

    // The table's three files.
    std::map<std::string, std::string> TableFiles() const {
        std::map<std::string, std::string> files;
        for (const char* name : {"F.DAT", "F.IDX", "F.BLB"}) files[name] = Bytes(name);
        return files;
    }

    // Whether a write of the commit lands past the end a table file had before it.
    static bool IsAppend(const std::map<std::string, std::string>& before, const std::string& name,
                         int64_t at) {
        return before.count(name) != 0 && at >= static_cast<int64_t>(before.at(name).size());
    }

    // The folder a commit killed right after its journal is whole leaves, before its first
    // write in place (a write of the table's files that is no append of the data or index file);
    // with `inPlace`, after that write.
    std::map<std::string, std::string> LeaveCommitJournal(bool inPlace) {
        const auto before = TableFiles();
        int inPlaceWrites = 0;
        const int status =
            RunCommit([&](platform::TFileOperation op, const std::string& path, int64_t at, uint32_t) {
                const std::string name = path.substr(path.find_last_of('/') + 1);
                if (op == platform::TFileOperation::Write && before.count(name) != 0 &&
                    (name == "F.BLB" || !IsAppend(before, name, at)) && ++inPlaceWrites == (inPlace ? 2 : 1))
                    kill(getpid(), SIGKILL);
                return platform::TFileFault{};
            });
        EXPECT_EQ(status, -1) << "the commit was not killed";
        return Folder();
    }
};

// The journal carries the appended ranges' checksums, not their bytes; the appends reach the disk
// before the journal does, and the journal before any byte in place changes.
TEST_F(CommitAppendsTest, TheJournalNotesAppendsByRangeAfterTheyReachTheDisk) {
    Create(Start);
    const auto before = TableFiles();
    std::vector<std::string> steps;
    std::map<std::string, int64_t> written;
    const int status =
        RunCommit([&](platform::TFileOperation op, const std::string& path, int64_t at, uint32_t count) {
            const std::string name = path.substr(path.find_last_of('/') + 1);
            if (op == platform::TFileOperation::Write || op == platform::TFileOperation::Flush) {
                const bool append = op == platform::TFileOperation::Write && IsAppend(before, name, at);
                steps.push_back(name + (op == platform::TFileOperation::Flush ? " flush"
                                        : append                              ? " append"
                                                                              : " write"));
                if (op == platform::TFileOperation::Write) written[name] += count;
            }
            if (op == platform::TFileOperation::Write && name == "F.JNL" && count > 0) {
                // Known only to this child: what it saw is told through a file.
                std::ofstream out(Root / "steps.txt", std::ios::trunc);
                for (const std::string& step : steps) out << step << "\n";
                out << "JNL bytes " << written["F.JNL"] << "\n";
            }
            return platform::TFileFault{};
        });
    ASSERT_EQ(status, 0);
    CheckOldOrNew(Start, Committed());
    std::ifstream in(Root / "steps.txt");
    std::vector<std::string> seen;
    for (std::string line; std::getline(in, line);) seen.push_back(line);
    ASSERT_FALSE(seen.empty());
    // Each of the files appended to was flushed after its last append and before the journal.
    for (const char* file : {"F.DAT", "F.IDX"}) {
        SCOPED_TRACE(file);
        size_t lastAppend = 0, flushAfter = 0;
        bool appended = false;
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i] == std::string(file) + " append") lastAppend = i, appended = true;
            if (seen[i] == std::string(file) + " flush") flushAfter = i;
            EXPECT_NE(seen[i], std::string(file) + " write") << "a byte in place before the journal";
        }
        EXPECT_TRUE(appended);
        EXPECT_GT(flushAfter, lastAppend);
    }
    // The appends are tens of kilobytes; their notes in the journal take far fewer bytes.
    const std::string last = seen.back();
    ASSERT_TRUE(last.starts_with("JNL bytes ")) << last;
    const int64_t journalBytes = std::stoll(last.substr(10));
    const int64_t appendedBytes = static_cast<int64_t>(Bytes("F.DAT").size() - before.at("F.DAT").size());
    EXPECT_GT(appendedBytes, 10000);
    EXPECT_LT(journalBytes, appendedBytes);
}

// A kill before each file operation of the commit: once the table has been opened again, each of
// its files holds its old bytes or its new ones, byte for byte (but for the time of the last
// write the data file's header keeps), and the table verifies clean. Appends made before the kill
// and before the journal was whole are cut back by the open.
TEST_F(CommitAppendsTest, AKillAnywhereInACommitLeavesEachFileOldOrNew) {
    Create(Start);
    const auto start = Folder();
    const auto before = TableFiles();
    ASSERT_EQ(RunCommit({}), 0);
    const auto after = TableFiles();
    constexpr size_t WriteTimeAt = 27, WriteTimeBytes = 8;
    bool finished = false;
    int cutBack = 0, played = 0, unarmed = 0;
    for (int n = 1; n <= 200 && !finished; ++n) {
        SCOPED_TRACE("commit killed before change " + std::to_string(n));
        PutFolder(start);
        int seen = 0;
        const int status = RunCommit([&](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
            if (ChangesFiles(op) && ++seen == n) kill(getpid(), SIGKILL);
            return platform::TFileFault{};
        });
        ASSERT_TRUE(status == -1 || status == 0) << status;
        finished = status == 0;
        bool grown = false;
        for (const auto& [name, bytes] : TableFiles()) grown = grown || bytes.size() > before.at(name).size();
        if (Exists("F.JNL") && !Bytes("F.JNL").empty()) {
            // The open that plays it back (or cuts the appends back), killed before each of its
            // changes in turn (for every fourth journal not armed, which cuts back, and every
            // sixth armed one unless KORVANE_ENGINE_SOAK is set), then opened whole.
            const auto left = Folder();
            const std::string& noted = left.at("F.JNL");
            const TJournalImage image =
                DecodeJournal(reinterpret_cast<const uint8_t*>(noted.data()), noted.size());
            const bool armed = !image.Sections.empty() && image.Sections.back().Has(jmArmed);
            // Counted whether or not the soak takes every one.
            const bool sampled = armed ? played % 6 == 0 : unarmed % 4 == 0;
            unarmed += armed ? 0 : 1;
            if (Soak() || sampled)
                for (int m = 1; m <= 30; ++m) {
                    SCOPED_TRACE("recovery killed before change " + std::to_string(m));
                    PutFolder(left);
                    const int opened = OpenKilledBeforeChange(m);
                    ASSERT_TRUE(opened == -1 || opened == 0) << opened;
                    if (opened == 0) break;
                    // Byte for byte as before or as after (each of which walks whole and
                    // verifies clean, see below).
                    ASSERT_EQ(OpenError(), 0);
                    auto files = TableFiles();
                    const bool recoveredNew = files != before;
                    std::string& dat = files.at("F.DAT");
                    if (recoveredNew && dat.size() >= WriteTimeAt + WriteTimeBytes)
                        dat.replace(WriteTimeAt, WriteTimeBytes, after.at("F.DAT"), WriteTimeAt,
                                    WriteTimeBytes);
                    EXPECT_TRUE(files == (recoveredNew ? after : before)) << "neither before nor after";
                    if (HasFailure()) return;
                }
            PutFolder(left);
            ++played;
        }
        ASSERT_EQ(OpenError(), 0);
        const bool isNew = CheckOldOrNew(Start, Committed());
        cutBack += grown && !isNew ? 1 : 0;
        for (auto [name, bytes] : TableFiles()) {
            SCOPED_TRACE(name);
            if (isNew && name == "F.DAT")
                bytes.replace(WriteTimeAt, WriteTimeBytes, after.at(name), WriteTimeAt, WriteTimeBytes);
            EXPECT_TRUE(bytes == (isNew ? after : before).at(name))
                << (isNew ? "not as after" : "not as before");
        }
        if (HasFailure()) return;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(played, 0);
    EXPECT_GT(cutBack, 0);
    EXPECT_GT(unarmed, 0);
}

// The disk fills at each write of the commit's appends and of its journal in turn (the first
// failing write lands half of its bytes, every later one nothing): the commit reports the
// failure, and the files are as before, byte for byte. (Writes in place, after the journal, are
// taken back as they are for every commit.)
TEST_F(CommitAppendsTest, AFullDiskAtAnyWriteOfTheAppendsOrTheJournalLeavesTheFilesAsBefore) {
    Create(Start);
    const auto start = Folder();
    const auto before = TableFiles();
    bool finished = false;
    int atAppend = 0, atJournal = 0;
    for (int k = 1; k <= 200 && !finished; ++k) {
        SCOPED_TRACE("the disk full from write " + std::to_string(k));
        PutFolder(start);
        int writes = 0;
        bool full = false;
        const int status =
            RunCommit([&](platform::TFileOperation op, const std::string& path, int64_t at, uint32_t count) {
                platform::TFileFault f;
                if (op != platform::TFileOperation::Write || (!full && ++writes < k)) return f;
                if (!full) {
                    const std::string name = path.substr(path.find_last_of('/') + 1);
                    const bool journal = name == "F.JNL";
                    const bool append = name != "F.BLB" && IsAppend(before, name, at);
                    // From the first write in place on, the commit is left to go through.
                    if (!journal && !append) {
                        k = 1000;
                        return f;
                    }
                    std::ofstream(Root / (journal ? "at-journal" : "at-append"));
                }
                f.Error = platform::ERROR_DISK_FULL;
                f.Limit = full ? 0 : count / 2;
                full = true;
                return f;
            });
        finished = status == 0;
        atAppend += Exists("at-append") ? 1 : 0;
        atJournal += Exists("at-journal") ? 1 : 0;
        for (const char* mark : {"at-append", "at-journal"}) std::filesystem::remove(Root / mark);
        if (finished) break;
        EXPECT_EQ(status, 2);
        EXPECT_FALSE(Exists("F.JNL") && !Bytes("F.JNL").empty()) << "a journal left";
        EXPECT_TRUE(TableFiles() == before) << "a file changed";
        CheckOldOrNew(Start, Start);
        if (HasFailure()) return;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(atAppend, 1);
    EXPECT_GT(atJournal, 0);
}

// A journal whose appended ranges do not hold what it noted. Cut back (a file ends inside them)
// while no byte in place has changed: the appends go, and the files are as before, byte for byte.
// Otherwise (a byte of them changed, or bytes in place changed too) the open raises the engine's
// error naming the journal, and no file changes. A journal cut short (its section not whole)
// beside the appends means nothing: the table opens as it was, the appends past its counts.
TEST_F(CommitAppendsTest, AppendsThatDoNotHoldWhatTheJournalNotedAreNeverBuiltOn) {
    Create(Start);
    const auto start = Folder();
    const auto before = TableFiles();
    const int64_t oldEnd = static_cast<int64_t>(before.at("F.DAT").size());
    enum TDamage { Flipped, Cut, JournalCut };
    struct TCase {
        const char* Name;
        bool InPlace;  // the commit killed after its first write in place
        TDamage Damage;
        bool Refused;
    };
    const TCase cases[] = {
        {"an appended byte flipped", false, Flipped, true},
        {"an appended byte flipped, in place begun", true, Flipped, true},
        {"appends cut", false, Cut, false},
        {"appends cut, in place begun", true, Cut, true},
        {"the journal cut short", false, JournalCut, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        PutFolder(start);
        auto left = LeaveCommitJournal(c.InPlace);
        std::string& dat = left.at("F.DAT");
        ASSERT_GT(static_cast<int64_t>(dat.size()), oldEnd + 100);
        if (c.Damage == Cut)
            dat.resize(static_cast<size_t>(oldEnd + 50));
        else if (c.Damage == Flipped)
            dat[static_cast<size_t>(oldEnd + 50)] ^= 0x20;
        else
            left.at("F.JNL").resize(left.at("F.JNL").size() - 20);
        PutFolder(left);
        if (c.Refused) {
            ExpectJournalRefused();
        } else {
            EXPECT_EQ(OpenError(), 0);
            EXPECT_FALSE(Exists("F.JNL"));
            for (const auto& [name, bytes] : TableFiles()) {
                SCOPED_TRACE(name);
                const std::string& old = before.at(name);
                if (c.Damage == Cut)
                    EXPECT_TRUE(bytes == old) << "not as before";
                else
                    EXPECT_TRUE(bytes.size() >= old.size() && bytes.compare(0, old.size(), old) == 0)
                        << "an old byte changed";
            }
            CheckOldOrNew(Start, Start);
        }
        if (HasFailure()) return;
    }
}

// Between flushes, an exclusive cursor writes the records its cache gives up at the data file's
// end, ahead of the header that counts them. A kill in the middle of such an append (emulated:
// a write cut short, then a kill at the next file operation) leaves part of a record past the
// count: the table opens as it was at its last flush and takes new records. Verification reports
// the bytes past the last whole record (repair cuts them off) and nothing else.
TEST_F(FlushJournalTest, AnAppendCutShortBetweenFlushesLeavesTheTableAsAtItsLastFlush) {
    Create(Start);
    const auto start = Folder();
    const int64_t startSize = static_cast<int64_t>(std::filesystem::file_size(Root / "F.DAT"));
    auto insertMany = [](TDataCursor& c, const std::string& prefix, int count) {
        for (int i = 0; i < count; ++i) Insert(c, prefix + std::to_string(i), 1000 + i, "");
    };
    int cut = 0;
    bool finished = false;
    for (int k = 1; k <= 40 && !finished; ++k) {
        SCOPED_TRACE("the append cut short: " + std::to_string(k));
        PutFolder(start);
        const int status = platform::testsupport::RunInChildProcess([&] {
            TDataCursor c(Database);
            c.SetTableName("F");
            c.SetExclusive(true);
            c.OpenCursor();
            int appends = 0;
            bool cutShort = false;
            platform::SetFileFaultHook(
                [&](platform::TFileOperation op, const std::string& path, int64_t position, uint32_t count) {
                    platform::TFileFault f;
                    if (cutShort) kill(getpid(), SIGKILL);
                    if (op != platform::TFileOperation::Write || !path.ends_with("F.DAT") ||
                        position < startSize || ++appends < k)
                        return f;
                    // Half the write and one byte: never a whole number of records.
                    cutShort = true;
                    f.Error = platform::ERROR_DISK_FULL;
                    f.Limit = count / 2 + 1;
                    return f;
                });
            insertMany(c, "N", 400);
            return 0;
        });
        finished = status == 0;
        if (finished) break;
        ASSERT_EQ(status, -1);
        ++cut;
        const auto size = static_cast<int64_t>(std::filesystem::file_size(Root / "F.DAT"));
        EXPECT_GT(size, startSize);
        CheckOldOrNew(Start, Start, false, true);
        // The next writer appends over what the killed one left.
        TFlushContents more = Start;
        {
            TDataCursor c(Database);
            c.SetTableName("F");
            c.SetExclusive(true);
            c.OpenCursor();
            insertMany(c, "M", 3);
            c.FlushBuffers(true, false, false, false, false);
        }
        for (int i = 0; i < 3; ++i) more["M" + std::to_string(i)] = {1000 + i, ""};
        EXPECT_TRUE(CheckOldOrNew(more, more, false, true));
        if (HasFailure()) return;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(cut, 1);
}

}  // namespace
}  // namespace dbengine
