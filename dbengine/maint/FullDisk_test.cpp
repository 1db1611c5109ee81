// The disk fills up part way through a flush or a commit: from the k-th file write on every
// write fails (the first one having written part of its bytes), for every k until the operation
// goes through. Room then comes back. Nothing accepted before the failure may be lost, the failed
// operation's changes are all there or all gone, and the table opens and verifies clean.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/blob/BlobBuffer.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "platform/Files.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

constexpr uint32_t ErrorDiskFull = 112;
// No operation here needs more writes than this; a loop that reaches it has gone wrong.
constexpr int MaxFailingWrite = 200;

// A record's Serial and memo, by its name.
using TContents = std::map<std::string, std::pair<int32_t, std::string>>;

class FullDiskTest : public testsupport::TableFixture {
protected:
    static TTableDefinition Definition() {
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 20), Field(2, "Serial", fldInteger),
                      Field(3, "Notes", fldBlob, 0, fldstMemo)};
        def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("BySerial", {2}, true)};
        return def;
    }

    static std::string MemoOf(const std::string& name, size_t length) {
        std::string memo;
        while (memo.size() < length) memo += name + " ";
        memo.resize(length);
        return memo;
    }

    // The table F with the records of `contents`, its three files kept to start every run from.
    void Create(const TContents& contents) {
        for (const char* file : {"F.DAT", "F.IDX", "F.BLB"}) std::filesystem::remove(Root / file);
        CreateTableFrom("F", Definition());
        {
            TDataCursor c(Database);
            c.SetTableName("F");
            c.OpenCursor();
            for (const auto& [name, value] : contents) Insert(c, name, value.first, value.second);
        }
        Expected = contents;
        for (const char* file : {"F.DAT", "F.IDX", "F.BLB"}) Saved[file] = Bytes(file);
    }

    void Restore() {
        for (const auto& [file, bytes] : Saved) {
            std::ofstream out(Root / file, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }

    static void PutName(TDataCursor& c, uint8_t* record, const std::string& name) {
        uint8_t v[32] = {};
        std::memcpy(v, name.data(), name.size());
        c.PutField(1, record, v, false, false);
    }

    static void PutMemo(TDataCursor& c, uint8_t* record, const std::string& memo) {
        int32_t size = 0;
        ASSERT_EQ(c.OpenBlob(3, record, BlobOpenWrite, false, true, size), 0);
        ASSERT_EQ(c.TruncateBlob(3, record, 0, false), 0);
        if (memo.empty()) return;
        ASSERT_EQ(c.PutBlob(3, record, 0, reinterpret_cast<const uint8_t*>(memo.data()),
                            static_cast<int32_t>(memo.size()), false),
                  0);
    }

    static void Insert(TDataCursor& c, const std::string& name, int32_t serial, const std::string& memo) {
        std::vector<uint8_t> b(c.GetRecordSize());
        c.InitRecord(b.data());
        PutName(c, b.data(), name);
        uint8_t v[4];
        PutInt32(v, serial);
        c.PutField(2, b.data(), v, false, false);
        PutMemo(c, b.data(), memo);
        c.InsertRecord(b.data(), false);
    }

    static void Find(TDataCursor& c, const std::string& name, std::vector<uint8_t>& b) {
        b.assign(c.GetRecordSize(), 0);
        c.InitRecord(b.data());
        PutName(c, b.data(), name);
        ASSERT_TRUE(c.FindKey(false, b.data(), 1, false, 0, b.data())) << name;
    }

    static void Modify(TDataCursor& c, const std::string& name, int32_t serial, const std::string& memo) {
        std::vector<uint8_t> b;
        Find(c, name, b);
        ASSERT_EQ(c.GetCurrentRecord(b.data(), true), 0);
        uint8_t v[4];
        PutInt32(v, serial);
        c.PutField(2, b.data(), v, false, false);
        PutMemo(c, b.data(), memo);
        c.ModifyRecord(b.data(), true, false);
    }

    static void Delete(TDataCursor& c, const std::string& name) {
        std::vector<uint8_t> b;
        Find(c, name, b);
        ASSERT_EQ(c.GetCurrentRecord(b.data(), false), 0);
        c.DeleteRecord(b.data(), false);
    }

    // Every record with its memo, through an ordinary open (which runs every header check).
    TContents Contents() {
        TContents contents;
        const int32_t count = ForEachRecord("F", [&](TDataCursor& c, uint8_t* b) {
            contents[TextOf(c, 1, b)] = {IntegerOf(c, 2, b), ReadMemo(c, 3, b)};
        });
        EXPECT_EQ(count, static_cast<int32_t>(contents.size()));
        return contents;
    }

    std::vector<std::string> VerifyOrRepair(bool verifyOnly) { return VerifyLog("F", verifyOnly); }

    // From the k-th write on, writes fail as on a full disk until Room() is called; the failing
    // write that finds the disk full lands half of its bytes.
    std::unique_ptr<platform::TScopedFileFault> FullFrom(int k) {
        Writes = 0;
        Full = false;
        return std::make_unique<platform::TScopedFileFault>(
            [this, k](platform::TFileOperation op, const std::string&, int64_t, uint32_t count) {
                platform::TFileFault f;
                if (op != platform::TFileOperation::Write || Roomy) return f;
                if (++Writes < k) return f;
                f.Error = ErrorDiskFull;
                f.Limit = Full ? 0 : count / 2;
                Full = true;
                return f;
            });
    }

    // What the table must hold after the run: the contents before the operation when it raised,
    // else those after it. A table that needs repair must get all of them back from it.
    void CheckTable(const TContents& wanted) {
        TContents got;
        try {
            got = Contents();
        } catch (const EDbEngineError& e) {
            ADD_FAILURE() << "the table does not open: " << e.what();
            VerifyOrRepair(false);
            got = Contents();
        }
        EXPECT_TRUE(got == wanted) << "records or memos differ";
        EXPECT_EQ(VerifyOrRepair(true), std::vector<std::string>{});
    }

    // Runs `operate` with the disk filling from the k-th write, for k = 1, 2, ... until a run
    // sees no failure. `before` and `after` are what the table holds when the operation raised
    // and when it went through; `settle` runs once room is back (a rollback, a flush, a close).
    void Loop(const std::function<void(TDataCursor&)>& prepare,
              const std::function<void(TDataCursor&)>& operate,
              const std::function<void(TDataCursor&, bool failed)>& settle, const TContents& before,
              const TContents& after, bool exclusive) {
        for (int k = 1; k <= MaxFailingWrite; ++k) {
            SCOPED_TRACE("the disk is full from write " + std::to_string(k));
            Restore();
            bool failed = false;
            {
                auto c = std::make_unique<TDataCursor>(Database);
                c->SetTableName("F");
                c->SetExclusive(exclusive);
                c->OpenCursor();
                prepare(*c);
                if (HasFatalFailure()) return;
                Roomy = false;
                auto fault = FullFrom(k);
                try {
                    operate(*c);
                } catch (const EDbEngineError&) {
                    failed = true;
                }
                EXPECT_EQ(failed, Full) << "a failed write went unreported, or an error without one";
                Roomy = true;
                try {
                    settle(*c, failed);
                    c->CloseCursor(false);
                } catch (const EDbEngineError& e) {
                    ADD_FAILURE() << "with room back: " << e.what();
                }
            }
            CheckTable(failed ? before : after);
            if (HasFailure() || !failed) return;
        }
        ADD_FAILURE() << "no run went through";
    }

    std::map<std::string, std::string> Saved;
    TContents Expected;
    int Writes = 0;
    bool Full = false;
    bool Roomy = true;
};

// The memo lengths each case runs with: none, two blocks, six blocks (and the rest to 3,000).
const size_t MemoLengths[] = {0, 1000, 3000};

// An exclusive table writes its changes at a forced flush or at its close. When that flush fails,
// the changes stay in the cache, unwritten, and reach the files at the next flush once there is
// room: the inserts, the modify and the delete made before it, memos included.
TEST_F(FullDiskTest, ExclusiveTableKeepsWhatAFailedFlushDidNotWrite) {
    for (size_t length : MemoLengths) {
        SCOPED_TRACE("memos of " + std::to_string(length) + " bytes");
        Create({{"Kept", {1, MemoOf("Kept", length)}},
                {"Changed", {2, MemoOf("Changed", 3000 - length)}},
                {"Gone", {3, MemoOf("Gone", length)}}});
        TContents after = Expected;
        after["New1"] = {10, MemoOf("New1", length)};
        after["New2"] = {11, MemoOf("New2", 3000 - length)};
        after["Changed"] = {12, MemoOf("Other", length)};
        after.erase("Gone");
        auto prepare = [&](TDataCursor& c) {
            Insert(c, "New1", 10, MemoOf("New1", length));
            Insert(c, "New2", 11, MemoOf("New2", 3000 - length));
            Modify(c, "Changed", 12, MemoOf("Other", length));
            Delete(c, "Gone");
        };
        // The edits were accepted before the flush: whether it raised or not, they are kept.
        Loop(
            prepare, [](TDataCursor& c) { c.FlushBuffers(true, false, false, false, false); },
            [](TDataCursor& c, bool) { c.FlushBuffers(true, false, false, false, false); }, after, after,
            true);
        if (HasFailure()) return;
    }
}

// The smallest case: one insert into an empty exclusive table; the failure is reported again by
// every flush and by the close while the disk stays full, and nothing is lost once room is back.
TEST_F(FullDiskTest, ExclusiveTableReportsUnwrittenDataUntilItIsWritten) {
    Create({});
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE("the disk is full from write " + std::to_string(k));
        Restore();
        TDataCursor c(Database);
        c.SetTableName("F");
        c.SetExclusive(true);
        c.OpenCursor();
        Insert(c, "One", 1, MemoOf("One", 700));
        Roomy = false;
        auto fault = FullFrom(k);
        EXPECT_THROW(c.FlushBuffers(true, false, false, false, false), EDbEngineError);
        EXPECT_THROW(c.FlushBuffers(true, false, false, false, false), EDbEngineError);
        // The writer still reads and changes what it holds.
        Modify(c, "One", 2, MemoOf("Two", 900));
        EXPECT_THROW(c.FlushBuffers(true, false, false, false, false), EDbEngineError);
        Roomy = true;
        c.FlushBuffers(true, false, false, false, false);
        Modify(c, "One", 3, MemoOf("Three", 1100));
        c.CloseCursor(false);
        CheckTable({{"One", {3, MemoOf("Three", 1100)}}});
        if (HasFailure()) return;
    }
}

// A close that cannot write what the table holds says so. What the last flush wrote is still
// there, and what the failed writes left half done is for repair, which keeps it.
TEST_F(FullDiskTest, ExclusiveTableCloseOnAFullDiskRaises) {
    Create({{"Old", {1, MemoOf("Old", 1000)}}});
    for (int k = 1; k <= MaxFailingWrite; ++k) {
        SCOPED_TRACE("the disk is full from write " + std::to_string(k));
        Restore();
        {
            TDataCursor c(Database);
            c.SetTableName("F");
            c.SetExclusive(true);
            c.OpenCursor();
            Insert(c, "New", 2, MemoOf("New", 2000));
            Roomy = false;
            auto fault = FullFrom(k);
            EXPECT_EQ(testsupport::CodeOf([&] { c.CloseCursor(false); }) != 0, Full);
            Roomy = true;
        }
        // The flush of the close may have stopped anywhere: what it left half written is found
        // by verify and mended by repair.
        if (!VerifyOrRepair(true).empty()) VerifyOrRepair(false);
        TContents got = Contents();
        EXPECT_EQ(got.count("Old"), 1u);
        EXPECT_TRUE(got["Old"] == Expected["Old"]);
        EXPECT_EQ(VerifyOrRepair(true), std::vector<std::string>{});
        if (HasFailure() || !Full) return;
    }
    ADD_FAILURE() << "no close went through";
}

// Inserts into an exclusive table through small caches, so that inserts themselves write (the
// records and memos their caches give up), with the disk full from the k-th write on. An insert
// that raises is not in the table; every insert that returned is kept in the caches until room
// is back, and the flush and the close then write it.
TEST_F(FullDiskTest, ExclusiveInsertsThatFailKeepWhatWasAcceptedBefore) {
    Session->DataBufferSize = 8 * 64;
    Session->BlobBufferSize = 4 * 512;
    for (size_t length : {size_t{0}, size_t{1200}}) {
        SCOPED_TRACE("memos of " + std::to_string(length) + " bytes");
        Create({{"Old", {1, MemoOf("Old", length)}}});
        for (int k = 1; k <= MaxFailingWrite; ++k) {
            SCOPED_TRACE("the disk is full from write " + std::to_string(k));
            Restore();
            TContents accepted = Expected;
            bool failed = false;
            {
                TDataCursor c(Database);
                c.SetTableName("F");
                c.SetExclusive(true);
                c.OpenCursor();
                Roomy = false;
                auto fault = FullFrom(k);
                for (int i = 0; i < 24; ++i) {
                    const std::string name = "N" + std::to_string(i);
                    try {
                        Insert(c, name, 100 + i, MemoOf(name, length + static_cast<size_t>(i % 3) * 300));
                        accepted[name] = {100 + i, MemoOf(name, length + static_cast<size_t>(i % 3) * 300)};
                    } catch (const EDbEngineError&) {
                        failed = true;
                    }
                }
                EXPECT_EQ(failed, Full);
                if (Full) {
                    EXPECT_THROW(c.FlushBuffers(true, false, false, false, false), EDbEngineError);
                }
                Roomy = true;
                try {
                    c.FlushBuffers(true, false, false, false, false);
                    c.CloseCursor(false);
                } catch (const EDbEngineError& e) {
                    ADD_FAILURE() << "with room back: " << e.what();
                }
            }
            CheckTable(accepted);
            if (HasFailure() || !failed) break;
        }
        if (HasFailure()) return;
    }
}

// A close of an exclusive table that cannot write what the table holds raises and leaves the
// cursor open with all of it; once there is room the next close writes it.
TEST_F(FullDiskTest, FailedCloseOfAnExclusiveTableCanBeRepeated) {
    for (size_t length : {size_t{0}, size_t{1500}}) {
        SCOPED_TRACE("memos of " + std::to_string(length) + " bytes");
        Create({{"Old", {1, MemoOf("Old", length)}}, {"Gone", {2, MemoOf("Gone", 700)}}});
        TContents after = Expected;
        after.erase("Gone");
        after["Old"] = {5, MemoOf("Changed", length + 600)};
        for (int i = 0; i < 12; ++i) {
            const std::string name = "N" + std::to_string(i);
            after[name] = {10 + i, MemoOf(name, length + static_cast<size_t>(i) * 40)};
        }
        for (int k = 1; k <= MaxFailingWrite; ++k) {
            SCOPED_TRACE("the disk is full from write " + std::to_string(k));
            Restore();
            bool failed = false;
            {
                TDataCursor c(Database);
                c.SetTableName("F");
                c.SetExclusive(true);
                c.OpenCursor();
                for (int i = 0; i < 12; ++i) {
                    const std::string name = "N" + std::to_string(i);
                    Insert(c, name, 10 + i, MemoOf(name, length + static_cast<size_t>(i) * 40));
                }
                Modify(c, "Old", 5, MemoOf("Changed", length + 600));
                Delete(c, "Gone");
                Roomy = false;
                auto fault = FullFrom(k);
                failed = testsupport::CodeOf([&] { c.CloseCursor(false); }) != 0;
                EXPECT_EQ(failed, Full);
                if (failed) {
                    EXPECT_NE(testsupport::CodeOf([&] { c.CloseCursor(false); }), 0);
                }
                Roomy = true;
                try {
                    c.CloseCursor(false);
                } catch (const EDbEngineError& e) {
                    ADD_FAILURE() << "with room back: " << e.what();
                }
            }
            CheckTable(after);
            if (HasFailure() || !failed) break;
        }
        if (HasFailure()) return;
    }
}

// A data header that counts one record fewer than the index holds (damage: the index is written
// after the header) makes a walk raise the engine's error, not append a record of its own. Repair
// keeps every record, memo and all: the one past the count is taken back in, since the index holds
// it at its place (damage to the count costs no record).
TEST_F(FullDiskTest, AnIndexEntryPastTheHeadersCountRaises) {
    Create({{"A", {1, MemoOf("A", 1000)}}, {"B", {2, ""}}, {"C", {3, MemoOf("C", 3000)}}});
    std::string dat = Saved["F.DAT"];
    PutInt32(reinterpret_cast<uint8_t*>(dat.data()) + 13, 3);
    {
        std::ofstream out(Root / "F.DAT", std::ios::binary | std::ios::trunc);
        out.write(dat.data(), static_cast<std::streamsize>(dat.size()));
    }
    for (uint8_t order : {PrimaryIndex, uint8_t{1}}) {
        TDataCursor c(Database);
        c.SetTableName("F");
        c.OpenCursor();
        c.SetIndexNumber(order);
        std::vector<uint8_t> b(c.GetRecordSize());
        c.SetToBegin();
        EXPECT_NE(testsupport::CodeOf([&] {
                      while (c.GetNextRecord(b.data()) == 0) {
                      }
                  }),
                  0);
    }
    EXPECT_FALSE(VerifyOrRepair(true).empty());
    VerifyOrRepair(false);
    EXPECT_EQ(VerifyOrRepair(true), std::vector<std::string>{});
    TContents kept = Expected;
    EXPECT_TRUE(Contents() == kept) << "records or memos differ";
    // The table takes records again, after C.
    {
        TDataCursor c(Database);
        c.SetTableName("F");
        c.OpenCursor();
        Insert(c, "D", 4, MemoOf("D", 1000));
    }
    kept["D"] = {4, MemoOf("D", 1000)};
    EXPECT_TRUE(Contents() == kept) << "records or memos differ";
    EXPECT_EQ(VerifyOrRepair(true), std::vector<std::string>{});
}

// A shared table writes every edit at once; an edit that fails is undone in the files and in
// memory, whatever the put-back itself meets.
TEST_F(FullDiskTest, SharedTableEditIsAllOrNothing) {
    for (size_t length : MemoLengths) {
        SCOPED_TRACE("memos of " + std::to_string(length) + " bytes");
        Create({{"A", {1, MemoOf("A", length)}}, {"B", {2, MemoOf("B", 3000 - length)}}});
        struct TCase {
            const char* What;
            std::function<void(TDataCursor&)> Operate;
            std::function<void(TContents&)> Change;
        };
        const TCase cases[] = {
            {"insert", [&](TDataCursor& c) { Insert(c, "C", 3, MemoOf("C", 3000 - length)); },
             [&](TContents& t) {
                 t["C"] = {3, MemoOf("C", 3000 - length)};
             }},
            {"modify", [&](TDataCursor& c) { Modify(c, "A", 4, MemoOf("Longer", length + 1500)); },
             [&](TContents& t) {
                 t["A"] = {4, MemoOf("Longer", length + 1500)};
             }},
            {"delete", [&](TDataCursor& c) { Delete(c, "B"); }, [&](TContents& t) { t.erase("B"); }},
        };
        for (const TCase& one : cases) {
            SCOPED_TRACE(one.What);
            TContents after = Expected;
            one.Change(after);
            Loop([](TDataCursor&) {}, one.Operate, [](TDataCursor&, bool) {}, Expected, after, false);
            if (HasFailure()) return;
        }
    }
}

// A transaction's commit fails part way and is rolled back: the table is as before the
// transaction, memos included, and the records it deleted or modified are still there.
TEST_F(FullDiskTest, FailedCommitRollsBackWhole) {
    for (size_t length : MemoLengths) {
        SCOPED_TRACE("memos of " + std::to_string(length) + " bytes");
        Create({{"A", {1, MemoOf("A", 1000)}},
                {"B", {2, MemoOf("B", length)}},
                {"C", {3, MemoOf("C", 3000 - length)}}});
        TContents after = Expected;
        after.erase("A");
        after["D"] = {4, MemoOf("D", length)};
        after["B"] = {5, MemoOf("Other", 3000 - length)};
        auto prepare = [&](TDataCursor& c) {
            Database->StartTransaction(false);
            Delete(c, "A");
            Insert(c, "D", 4, MemoOf("D", length));
            Modify(c, "B", 5, MemoOf("Other", 3000 - length));
        };
        Loop(
            prepare, [&](TDataCursor&) { Database->Commit(true, false, false); },
            [&](TDataCursor&, bool failed) {
                if (failed) Database->Rollback(false);
            },
            Expected, after, false);
        if (HasFailure()) return;
    }
}

// A result table: records appended in bulk to an exclusive table of no index of its own, then
// rows inserted singly, each with a memo. Its close meets a full disk (the first failing write
// landing half its bytes) and the process lets the table go: the table left behind, repaired
// where it reports damage, verifies clean and holds the records it had and a leading run of the
// others, every one whole, memo and all.
TEST_F(FullDiskTest, AClosedResultTableOnAFullDiskKeepsEachSingleRowWholeOrNotAtAll) {
    TTableDefinition def;
    def.Fields = {Field(1, "Name", fldString, 20), Field(2, "Serial", fldInteger),
                  Field(3, "Notes", fldBlob, 0, fldstMemo)};
    {
        TDataCursor creator(Database);
        creator.SetTableName("F");
        creator.SetExclusive(true);
        creator.CreateTable(def, true, false);
    }
    auto row = [](TDataCursor& c, int n) {
        std::vector<uint8_t> b(c.GetRecordSize());
        c.InitRecord(b.data());
        PutName(c, b.data(), "R" + std::to_string(n));
        uint8_t v[4];
        PutInt32(v, n * 7);
        c.PutField(2, b.data(), v, false, false);
        return b;
    };
    // Rows 0 to 19 are there before; 20 to 219 are appended in bulk, 220 to 224 inserted singly
    // with memos of one to six blocks.
    auto memoOf = [](int n) {
        return n < 220 ? std::string() : MemoOf("R" + std::to_string(n), 600 * (n - 219));
    };
    auto append = [&](TDataCursor& c, int from, int count) {
        std::vector<std::vector<uint8_t>> rows;
        for (int n = from; n < from + count; ++n) rows.push_back(row(c, n));
        c.AppendRecords(rows.size(), [&](size_t k) { return rows[k].data(); });
    };
    {
        TDataCursor c(Database);
        c.SetTableName("F");
        c.SetExclusive(true);
        c.OpenCursor();
        append(c, 0, 20);
    }
    for (const char* file : {"F.DAT", "F.IDX", "F.BLB"}) Saved[file] = Bytes(file);
    bool wentThrough = false;
    for (int k = 1; k <= MaxFailingWrite && !wentThrough; ++k) {
        SCOPED_TRACE("the disk is full from write " + std::to_string(k) + " of the close");
        Restore();
        bool failed = false;
        {
            auto c = std::make_unique<TDataCursor>(Database);
            c->SetTableName("F");
            c->SetExclusive(true);
            c->OpenCursor();
            append(*c, 20, 200);
            for (int n = 220; n < 225; ++n) {
                std::vector<uint8_t> b = row(*c, n);
                PutMemo(*c, b.data(), memoOf(n));
                c->InsertRecord(b.data(), false);
            }
            Roomy = false;
            auto fault = FullFrom(k);
            try {
                c->CloseCursor(false);
            } catch (const EDbEngineError&) {
                failed = true;
            }
            c.reset();
            Roomy = true;
        }
        wentThrough = !failed;
        // The records in natural order: each must be the next row, whole.
        auto check = [&] {
            int n = 0;
            ForEachRecord("F", [&](TDataCursor& c, uint8_t* b) {
                EXPECT_EQ(TextOf(c, 1, b), "R" + std::to_string(n));
                EXPECT_EQ(IntegerOf(c, 2, b), n * 7) << "R" << n;
                EXPECT_TRUE(ReadMemo(c, 3, b) == memoOf(n)) << "the memo of R" << n;
                ++n;
            });
            EXPECT_GE(n, 20);
            if (!failed) {
                EXPECT_EQ(n, 225);
            }
        };
        bool opens = true;
        try {
            check();
        } catch (const EDbEngineError& e) {
            EXPECT_TRUE(failed) << "the table does not open: " << e.what();
            opens = false;
        }
        if (!opens || !VerifyOrRepair(true).empty()) {
            VerifyOrRepair(false);
            EXPECT_EQ(VerifyOrRepair(true), std::vector<std::string>{});
            check();
        }
        if (HasFailure()) return;
    }
    EXPECT_TRUE(wentThrough);
}

}  // namespace
}  // namespace dbengine
