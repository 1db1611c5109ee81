// A process that edits a shared table under the setting that forces writes to the disk keeps the
// table's locks and its edit's spent journal after the edit; once the process sits idle, its keeper thread
// cuts the journal and lets the locks go, by the keeper's own clock (no test policy: the file-fault hook set
// here only notes what is done). A power loss at any point of that release leaves a table that opens without
// repair, verifies clean and holds the edit whole, and the next writer goes on. A power loss keeps of every
// file what its last flush put on the disk and, of the writes and cuts made since, those in any order the
// disk chose: each point is tried with none of them, all, the first k, all but one and one alone (the
// folder's entries are taken to reach the disk at once).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/file/FileList.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/session/LockKeeper.h"
#include "dbengine/testsupport/NameSerialMemo.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/testsupport/WriteTrace.h"
#include "dbengine/util/Coding.h"
#include "framework/core/Seams.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

class IdleReleasePowerLossTest : public testsupport::TableFixture,
                                 protected testsupport::NameSerialMemoEdits {
protected:
    // The operations on the table's folder ('E' marks the edit's end: the operations after it are
    // the release's).
    using TOperation = testsupport::TTracedOperation;
    using TFolderFiles = std::map<std::string, std::string>;
    // Name -> Count and memo.
    using TContents = std::map<std::string, std::pair<int32_t, std::string>>;

    void SetUp() override {
        TableFixture::SetUp();
        framework::SetSleepHandler({});
        CreateTableFrom("K", Definition(true));
        TDataCursor c(Database);
        c.SetTableName("K");
        c.OpenCursor();
        for (int32_t i = 1; i <= 12; ++i) Insert(c, "R" + std::to_string(i), i, Start);
    }
    void TearDown() override {
        lockkeeper::SetIdleRelease(std::chrono::milliseconds(5));
        TableFixture::TearDown();
    }

    // A record with Count `count` and, every third Count, a memo; noted in `contents`.
    static void Insert(TDataCursor& c, const std::string& name, int32_t count, TContents& contents) {
        const std::string memo =
            count % 3 == 0 ? MemoOf(name, count, 900 + static_cast<size_t>(count) * 50) : "";
        std::vector<uint8_t> b(c.GetRecordSize());
        c.ClearRecordBuffer(b.data());
        PutText(c, 1, b.data(), name);
        uint8_t v[4];
        PutInt32(v, count);
        c.PutField(2, b.data(), v, false, false);
        if (!memo.empty()) PutMemo(c, b.data(), memo);
        c.InsertRecord(b.data(), false);
        contents[name] = {count, memo};
    }

    TFolderFiles Folder() const { return testsupport::ReadTracedFolder(Root.Path()); }
    void PutFolder(const TFolderFiles& files) { testsupport::PutTracedFolder(Root.Path(), files); }

    // In a child with an engine state of its own, its writes forced to the disk: one insert, then
    // idle until the keeper thread has let the kept locks go. The operations of both on the
    // table's folder, in order, with the edit's end marked.
    std::vector<TOperation> Trace() {
        platform::testsupport::TTempFolder traceFolder;
        const std::string tracePath = traceFolder / "trace";
        const std::string folder = Root.Path() + "/";
        const int status = platform::testsupport::RunInChildProcess([&] {
            testsupport::TWriteTraceRecorder recorder(tracePath, folder);
            platform::SetFileFaultHook(std::ref(recorder));
            FreeEngineFileList();
            CreateEngineFileList();
            // Long enough that the look below comes before the keeper's release even when the
            // machine is busy (the suite's 5 ms ran out between the insert and the look).
            lockkeeper::SetIdleRelease(std::chrono::milliseconds(300));
            auto* session = new TDataSession(false);  // the child ends with _exit: nothing is freed
            session->ForceBufferFlush = true;
            TDataDirectory* db = session->OpenDataDirectory("D:\\", "D:\\", false);
            auto* c = new TDataCursor(db);
            c->SetTableName("K");
            c->OpenCursor();
            TContents ignored;
            Insert(*c, "H", 3, ignored);
            const bool kept = c->GetTable()->KeepsLocks();
            recorder.Mark('E', kept ? 1 : 0);
            // The keeper's own release, by its clock: nothing here asks for it.
            while (c->GetTable()->KeepsLocks()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            recorder.Settle();
            return 0;
        });
        EXPECT_EQ(status, 0);
        return testsupport::ReadWriteTrace(tracePath);
    }

    // The table as the folder holds it: opened as any open does (every header check, a journal
    // left played back), every record with its memo walked in the primary order, the walk as
    // long as the record count; what is wrong goes to `shown`.
    TContents Contents(std::string& shown) {
        TContents contents;
        try {
            TDataCursor c(Database);
            c.SetTableName("K");
            c.OpenCursor();
            std::vector<uint8_t> b(c.GetRecordSize());
            c.SetToBegin();
            int32_t walked = 0;
            for (TEngineErrorCode code; (code = c.GetNextRecord(b.data())) != DBE_EOF; ++walked) {
                if (code != 0) {
                    shown += "error " + std::to_string(code) + " walking; ";
                    break;
                }
                contents[TextOf(c, 1, b.data())] = {IntegerOf(c, 2, b.data()), ReadMemo(c, 3, b.data())};
            }
            if (walked != c.GetTableRecordCount())
                shown += std::to_string(walked) + " walked, " + std::to_string(c.GetTableRecordCount()) +
                         " counted; ";
        } catch (const EDbEngineError& e) {
            shown += e.what();
        }
        return contents;
    }

    TContents Start;
};

// The release is the journal's cut and its flush: the points are before either (the journal whole
// on the disk, played back over the edit made), with the cut and without it, and after both.
TEST_F(IdleReleasePowerLossTest, APowerLossAnywhereInTheKeepersIdleReleaseLeavesTheEditWhole) {
    const TFolderFiles startFolder = Folder();
    TContents after = Start;
    after["H"] = {3, MemoOf("H", 3, 900 + 3 * 50)};
    int states = 0;
    const std::vector<TOperation> trace = Trace();
    ASSERT_FALSE(trace.empty());
    size_t edited = trace.size();
    for (size_t i = 0; i < trace.size() && edited == trace.size(); ++i)
        if (trace[i].Kind == 'E') edited = i;
    ASSERT_LT(edited, trace.size()) << "the edit did not end";
    ASSERT_EQ(trace[edited].Position, 1) << "the edit's locks were not kept";
    bool cut = false;
    for (size_t i = edited + 1; i < trace.size(); ++i) {
        EXPECT_NE(trace[i].Kind, 'R') << "a rename in the release";
        cut = cut || (trace[i].Kind == 'T' && trace[i].File.ends_with(".JNL"));
    }
    EXPECT_TRUE(cut) << "the release did not cut the spent journal";
    // Every point from the edit's end on: only the release follows.
    testsupport::ForEachPowerLossState(startFolder, trace, edited + 1, [&](const TFolderFiles& folder, size_t at) {
        SCOPED_TRACE("power lost before operation " + std::to_string(at) + " of " + std::to_string(trace.size()) +
                     " (the release's from " + std::to_string(edited + 1) + ")");
        ++states;
        PutFolder(folder);
        std::string shown;
        const TContents got = Contents(shown);
        EXPECT_EQ(shown, "") << "the table does not open whole without repair";
        EXPECT_TRUE(got == after) << "the edit made under forced writes is not whole";
        EXPECT_EQ(VerifyLog("K", true), std::vector<std::string>{});
        // The next writer goes on.
        TContents more = got;
        try {
            TDataCursor c(Database);
            c.SetTableName("K");
            c.OpenCursor();
            Insert(c, "Z", 6, more);
        } catch (const EDbEngineError& e) {
            ADD_FAILURE() << "an insert after it: " << e.what();
        }
        shown.clear();
        EXPECT_TRUE(Contents(shown) == more);
        EXPECT_EQ(shown, "");
        EXPECT_EQ(VerifyLog("K", true), std::vector<std::string>{}) << "after the next insert";
        return !HasFailure();
    });
    EXPECT_GE(states, 2) << "the journal whole and cut";
    RecordProperty("states", states);
}

}  // namespace
}  // namespace dbengine
