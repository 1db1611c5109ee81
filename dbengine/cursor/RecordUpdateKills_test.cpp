// Single edits of a shared table (inserts, modifies and deletes outside a transaction, each with
// memos) reach the files as one step: a process killed at any file operation of them, or a power
// loss at any point of them under the setting that forces writes to the disk, leaves a table that
// opens without repair and verifies clean, every record with its memo as before the edit that was
// cut or after it, and no memo's blocks free or given to another record.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/NameSerialMemo.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/testsupport/WriteTrace.h"
#include "dbengine/util/Coding.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

// A record's Serial and memo, by its name.
using TEditContents = std::map<std::string, std::pair<int32_t, std::string>>;
using TFolderFiles = std::map<std::string, std::string>;

class SharedEditKillTest : public testsupport::TableFixture, protected testsupport::NameSerialMemoEdits {
protected:
    // Name (primary), Serial (unique), a memo and Pad, a long text whose index holds few keys a
    // page, so that the edits below split its pages.
    static TTableDefinition Definition() {
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 20), Field(2, "Serial", fldInteger),
                      Field(3, "Notes", fldBlob, 0, fldstMemo), Field(4, "Pad", fldString, 200)};
        def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("BySerial", {2}, true), Index("ByPad", {4}, false)};
        return def;
    }

    // 190 letters that differ from the first one between records, so that keys share no prefix.
    static std::string PadOf(const std::string& name) {
        uint32_t h = 2166136261u;
        for (char ch : name) h = (h ^ static_cast<uint8_t>(ch)) * 16777619u;
        std::string pad;
        for (int i = 0; i < 190; ++i) {
            h = h * 1103515245u + 12345u;
            pad += static_cast<char>('a' + (h >> 16) % 26);
        }
        return pad;
    }

    static void Insert(TDataCursor& c, const std::string& name, int32_t serial, const std::string& memo) {
        std::vector<uint8_t> b(c.GetRecordSize());
        c.InitRecord(b.data());
        PutText(c, 1, b.data(), name);
        PutText(c, 4, b.data(), PadOf(name));
        uint8_t v[4];
        PutInt32(v, serial);
        c.PutField(2, b.data(), v, false, false);
        PutMemo(c, b.data(), memo);
        c.InsertRecord(b.data(), false);
    }

    // One single edit and the contents it leaves.
    struct TEdit {
        std::function<void(TDataCursor&)> Run;
        std::function<void(TEditContents&)> Apply;
    };

    static TEdit Inserting(const std::string& name, int32_t serial, const std::string& memo) {
        return {[=](TDataCursor& c) { Insert(c, name, serial, memo); },
                [=](TEditContents& s) {
                    s[name] = {serial, memo};
                }};
    }
    static TEdit Modifying(const std::string& name, int32_t serial, const std::string& memo) {
        return {[=](TDataCursor& c) { Modify(c, name, serial, memo); },
                [=](TEditContents& s) {
                    s[name] = {serial, memo};
                }};
    }
    static TEdit Deleting(const std::string& name) {
        return {[=](TDataCursor& c) { Delete(c, name); }, [=](TEditContents& s) { s.erase(name); }};
    }

    // The table F: A, B and C, and fillers that leave the Pad index's pages nearly full.
    void Create() {
        Start = {{"A", {1, MemoOf("A", 0, 2000)}}, {"B", {2, MemoOf("B", 0, 300)}}, {"C", {3, ""}}};
        for (int i = 0; i < 15; ++i) {
            const std::string name = "F" + std::to_string(10 + i);
            Start[name] = {100 + i, MemoOf(name, 0, i % 3 == 0 ? 700 : 0)};
        }
        CreateTableFrom("F", Definition());
        {
            TDataCursor c(Database);
            c.SetTableName("F");
            c.OpenCursor();
            for (const auto& [name, value] : Start) Insert(c, name, value.first, value.second);
        }
        StartFolder = Folder();
    }

    // The edits' contents, before the first and after each.
    std::vector<TEditContents> States(const std::vector<TEdit>& edits) const {
        std::vector<TEditContents> states = {Start};
        for (const TEdit& e : edits) {
            states.push_back(states.back());
            e.Apply(states.back());
        }
        return states;
    }

    // Runs the edits through a shared cursor in this process, `hook` set once the cursor is open
    // (and taken away at the end): 0 when all went through, 1 when an edit failed.
    int RunEditsHere(const std::vector<TEdit>& edits, const platform::TFileFaultHook& hook,
                     bool durable = true) {
        try {
            Session->ForceBufferFlush = durable;
            TDataCursor c(Database);
            c.SetTableName("F");
            c.OpenCursor();
            platform::SetFileFaultHook(hook);
            for (const TEdit& e : edits) e.Run(c);
            platform::SetFileFaultHook({});
            return 0;
        } catch (...) {
            platform::SetFileFaultHook({});
            return 1;
        }
    }

    // The same in a child: 0 when all went through, -1 when the child was killed.
    int RunEdits(const std::vector<TEdit>& edits, const platform::TFileFaultHook& hook,
                 bool durable = false) {
        return platform::testsupport::RunInChildProcess([&] { return RunEditsHere(edits, hook, durable); });
    }

    // Every record with its memo through an ordinary open (which runs every header check and
    // plays back a journal left), walked in each index's order and in the natural one; what
    // the walks show wrong goes to `shown`.
    TEditContents Contents(std::string& shown) {
        TEditContents contents;
        try {
            TDataCursor c(Database);
            c.SetTableName("F");
            c.OpenCursor();
            std::vector<uint8_t> b(c.GetRecordSize());
            for (uint8_t order : {uint8_t{1}, uint8_t{2}, NaturalOrderIndex}) {
                c.SetIndexNumber(order);
                c.SetToBegin();
                int32_t n = 0;
                while (c.GetNextRecord(b.data()) == 0) ++n;
                if (n != c.GetTableRecordCount())
                    shown += "order " + std::to_string(order) + " walks " + std::to_string(n) + "; ";
            }
            c.SetIndexNumber(PrimaryIndex);
            c.SetToBegin();
            int32_t got = 0;
            for (TEngineErrorCode code; (code = c.GetNextRecord(b.data())) != DBE_EOF;) {
                if (code != 0) {
                    shown += "error " + std::to_string(code) + " walking; ";
                    break;
                }
                ++got;
                contents[TextOf(c, 1, b.data())] = {IntegerOf(c, 2, b.data()), ReadMemo(c, 3, b.data())};
            }
            if (got != c.GetTableRecordCount())
                shown +=
                    std::to_string(got) + " records, " + std::to_string(c.GetTableRecordCount()) + " counted";
        } catch (const EDbEngineError& e) {
            shown += e.what();
        }
        return contents;
    }

    // The table as the folder holds it now: it opens without repair, verifies clean and holds one
    // of `states`; then a new record with a memo and a new memo for one there take blocks the
    // table has free, and no other memo changes. The index of the state found (-1: none).
    int CheckTable(const std::vector<TEditContents>& states) {
        std::string shown;
        const TEditContents got = Contents(shown);
        EXPECT_EQ(shown, "") << "the table does not open whole without repair";
        EXPECT_EQ(VerifyLog("F", true), std::vector<std::string>{});
        int found = -1;
        for (size_t i = 0; i < states.size() && found < 0; ++i)
            if (got == states[i]) found = static_cast<int>(i);
        EXPECT_GE(found, 0) << "not a state before or after an edit: "
                            << ::testing::PrintToString(Describe(got));
        if (found < 0 || HasFailure()) return found;
        TEditContents more = got;
        try {
            TDataCursor c(Database);
            c.SetTableName("F");
            c.OpenCursor();
            Insert(c, "Z", 999, MemoOf("Z", 0, 3000));
            more["Z"] = {999, MemoOf("Z", 0, 3000)};
            const std::string other = more.count("C") != 0 ? "C" : more.begin()->first;
            Modify(c, other, more[other].first, MemoOf(other, 9, 1700));
            more[other].second = MemoOf(other, 9, 1700);
        } catch (const EDbEngineError& e) {
            ADD_FAILURE() << "an edit after it: " << e.what();
        }
        shown.clear();
        EXPECT_TRUE(Contents(shown) == more) << "a memo changed with another record's edit";
        EXPECT_EQ(shown, "");
        EXPECT_EQ(VerifyLog("F", true), std::vector<std::string>{}) << "after the edits that followed";
        return found;
    }

    static std::vector<std::string> Describe(const TEditContents& contents) {
        std::vector<std::string> out;
        for (const auto& [name, value] : contents)
            out.push_back(name + "=" + std::to_string(value.first) + "/" +
                          std::to_string(value.second.size()) + ":" + value.second.substr(0, 8));
        return out;
    }

    TFolderFiles Folder() const { return testsupport::ReadTracedFolder(Root.Path()); }
    void PutFolder(const TFolderFiles& files) { testsupport::PutTracedFolder(Root.Path(), files); }

    // The file operations that change something on the disk: where a kill can cut a change short.
    static bool ChangesFiles(platform::TFileOperation op) {
        using Op = platform::TFileOperation;
        return op == Op::Write || op == Op::SetEndOfFile || op == Op::Rename || op == Op::Delete ||
               op == Op::Flush;
    }

    // Deletes a record with a memo, gives one a new key and a longer memo, inserts records with
    // and without memos (one of them splits a page of the Pad index), gives a record without a
    // memo one, and deletes another record with a memo.
    std::vector<TEdit> Edits() const {
        return {Deleting("A"),
                Modifying("B", 22, MemoOf("B", 1, 1500)),
                Inserting("D", 4, MemoOf("D", 0, 2500)),
                Inserting("E", 5, ""),
                Inserting("G", 6, MemoOf("G", 0, 900)),
                Modifying("C", 3, MemoOf("C", 1, 600)),
                Deleting("F10")};
    }

    TEditContents Start;
    TFolderFiles StartFolder;
};

// A kill before each file operation that changes the disk, through the whole run of edits.
TEST_F(SharedEditKillTest, AKillAtAnyFileOperationOfASingleEditNeedsNoRepair) {
    Create();
    const std::vector<TEdit> edits = Edits();
    const std::vector<TEditContents> states = States(edits);
    ASSERT_EQ(RunEdits(edits, {}), 0);
    ASSERT_EQ(CheckTable(states), static_cast<int>(edits.size()));
    ASSERT_GT(Bytes("F.IDX").size(), StartFolder.at("F.IDX").size()) << "no index page was added";
    bool finished = false;
    int last = 0, killed = 0;
    for (int n = 1; n <= 400 && !finished; ++n) {
        SCOPED_TRACE("killed before change " + std::to_string(n));
        PutFolder(StartFolder);
        int seen = 0;
        const int status =
            RunEdits(edits, [&](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                if (ChangesFiles(op) && ++seen == n) kill(getpid(), SIGKILL);
                return platform::TFileFault{};
            });
        ASSERT_TRUE(status == -1 || status == 0) << status;
        finished = status == 0;
        killed += status == -1 ? 1 : 0;
        const int found = CheckTable(states);
        // A later kill never leaves fewer edits made.
        EXPECT_GE(found, last);
        last = std::max(last, found);
        if (HasFailure()) return;
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(last, static_cast<int>(edits.size()));
    RecordProperty("kills", killed);
}

// Each single edit (the insert that splits an index page, the memos, the deletes) writes its
// journal in one write, whole, before any byte of the table's files changes: a kill before that
// write leaves the files untouched, and one after it a journal that finishes the edit.
TEST_F(SharedEditKillTest, ASingleEditWritesItsJournalOnceBeforeAnyFileChanges) {
    Create();
    const std::string folder = Root.Path() + "/";
    for (const bool durable : {false, true}) {
        SCOPED_TRACE(durable ? "writes forced to the disk" : "writes left to the system");
        PutFolder(StartFolder);
        int index = 0;
        for (const TEdit& e : Edits()) {
            SCOPED_TRACE("edit " + std::to_string(index++));
            // The changes the edit makes in the table's folder, in order: 'J' for the journal's
            // writes, 'F' for those of the table's files (writes and cuts).
            std::string changes;
            const auto hook = [&](platform::TFileOperation op, const std::string& native, int64_t, uint32_t) {
                using Op = platform::TFileOperation;
                if ((op == Op::Write || op == Op::SetEndOfFile) && native.starts_with(folder)) {
                    const bool journal = native.ends_with(".JNL");
                    if (!journal || op == Op::Write) changes += journal ? 'J' : 'F';
                }
                return platform::TFileFault{};
            };
            ASSERT_EQ(RunEditsHere({e}, hook, durable), 0);
            const size_t firstFile = changes.find('F');
            ASSERT_NE(firstFile, std::string::npos) << "the edit changed no file";
            EXPECT_EQ(changes.substr(0, firstFile), "J") << changes;
            EXPECT_EQ(std::count(changes.begin(), changes.end(), 'J'), 1) << changes;
        }
        EXPECT_EQ(CheckTable(States(Edits())), static_cast<int>(Edits().size()));
    }
}

// The edits under the setting that forces every write to the disk, their file operations noted
// with the bytes each write put down. A power loss keeps of every file what its last flush put on
// the disk and, of the writes and cuts made since, those in any order the disk chose: each point
// between two operations is tried with none of them, all, the first k, all but one and one alone.
// (The folder's entries are taken to reach the disk at once.)
class SharedEditPowerLossTest : public SharedEditKillTest {
protected:
    using TOperation = testsupport::TTracedOperation;

    // The operations of the edits on the table's folder, in order.
    std::vector<TOperation> Trace(const std::vector<TEdit>& edits) {
        platform::testsupport::TTempFolder traceFolder;
        const std::string tracePath = traceFolder / "trace";
        const std::string folder = Root.Path() + "/";
        const int status = platform::testsupport::RunInChildProcess([&] {
            testsupport::TWriteTraceRecorder recorder(tracePath, folder);
            const int result = RunEditsHere(edits, std::ref(recorder));
            recorder.Settle();
            return result;
        });
        EXPECT_EQ(status, 0);
        return testsupport::ReadWriteTrace(tracePath);
    }
};

TEST_F(SharedEditPowerLossTest, APowerLossAnywhereInSingleEditsNeedsNoRepair) {
    Create();
    const std::vector<TEdit> edits = Edits();
    const std::vector<TEditContents> states = States(edits);
    const std::vector<TOperation> trace = Trace(edits);
    ASSERT_FALSE(trace.empty());
    for (const TOperation& o : trace) ASSERT_NE(o.Kind, 'R') << "a rename among single edits";
    int states_ = 0;
    testsupport::ForEachPowerLossState(StartFolder, trace, 0, [&](const TFolderFiles& folder, size_t at) {
        SCOPED_TRACE("power lost before operation " + std::to_string(at) + " of " + std::to_string(trace.size()));
        ++states_;
        PutFolder(folder);
        CheckTable(states);
        return !HasFailure();
    });
    RecordProperty("states", states_);
}

}  // namespace
}  // namespace dbengine
