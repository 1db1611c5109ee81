// An exclusive table writes what its cursors changed at a forced flush or at its close. A
// process killed at any file operation of that flush, or a disk that fills at any write of it
// followed by a kill or a close, leaves every record and every memo with its old value or its
// new one, and a table that verifies clean.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/testsupport/Descriptors.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

using testsupport::Field;
using testsupport::Index;

// A record's Serial and memo, by its name.
using TFlushContents = std::map<std::string, std::pair<int32_t, std::string>>;

class ExclusiveFlushTest : public testsupport::TableFixture {
protected:
    static TTableDefinition Definition() {
        TTableDefinition def;
        def.Fields = {Field(1, "Name", fldString, 20), Field(2, "Serial", fldInteger),
                      Field(3, "Notes", fldBlob, 0, fldstMemo)};
        def.PrimaryIndex = Index("", {1}, true);
        def.SecondaryIndexes = {Index("BySerial", {2}, true)};
        return def;
    }

    // A memo whose bytes tell its record and version.
    static std::string MemoOf(const std::string& name, int version, size_t length) {
        std::string memo;
        const std::string word = name + "/" + std::to_string(version) + " ";
        while (memo.size() < length) memo += word;
        memo.resize(length);
        return memo;
    }

    static void PutName(TDataCursor& c, uint8_t* record, const std::string& name) {
        uint8_t v[32] = {};
        std::memcpy(v, name.data(), name.size());
        c.PutField(1, record, v, false, false);
    }

    static void PutMemo(TDataCursor& c, uint8_t* record, const std::string& memo) {
        int32_t size = 0;
        if (c.OpenBlob(3, record, BlobOpenWrite, false, true, size) != 0 ||
            c.TruncateBlob(3, record, 0, false) != 0)
            throw std::runtime_error("memo");
        if (!memo.empty() && c.PutBlob(3, record, 0, reinterpret_cast<const uint8_t*>(memo.data()),
                                       static_cast<int32_t>(memo.size()), false) != 0)
            throw std::runtime_error("memo");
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

    static std::vector<uint8_t> Find(TDataCursor& c, const std::string& name) {
        std::vector<uint8_t> b(c.GetRecordSize());
        c.InitRecord(b.data());
        PutName(c, b.data(), name);
        c.SetIndexNumber(PrimaryIndex);
        if (!c.FindKey(false, b.data(), 1, false, 0, b.data()))
            throw std::runtime_error("not found: " + name);
        return b;
    }

    static void Modify(TDataCursor& c, const std::string& name, int32_t serial, const std::string& memo) {
        std::vector<uint8_t> b = Find(c, name);
        if (c.GetCurrentRecord(b.data(), true) != 0) throw std::runtime_error("lock");
        uint8_t v[4];
        PutInt32(v, serial);
        c.PutField(2, b.data(), v, false, false);
        PutMemo(c, b.data(), memo);
        c.ModifyRecord(b.data(), true, false);
    }

    static void Delete(TDataCursor& c, const std::string& name) {
        std::vector<uint8_t> b = Find(c, name);
        if (c.GetCurrentRecord(b.data(), false) != 0) throw std::runtime_error("read");
        c.DeleteRecord(b.data(), false);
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
    bool CheckOldOrNew(const TFlushContents& before, const TFlushContents& after) {
        std::string shown;
        const TFlushContents got = Contents(shown);
        EXPECT_EQ(shown, "");
        EXPECT_EQ(VerifyLog("F", true), std::vector<std::string>{});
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
// before each file write of that flush in turn. A's memo must read back whole whenever A is
// there with its old value: the blocks its old memo gave up may not hold B's memo before the
// record that gave them up is written.
TEST_F(ExclusiveFlushTest, TheBlocksARecordGivesUpAreNotOverwrittenBeforeTheRecordIs) {
    const TFlushContents start = {{"A", {1, MemoOf("A", 0, 2000)}}};
    Create(start);
    for (const bool deleteA : {true, false}) {
        SCOPED_TRACE(deleteA ? "A deleted" : "A given a new memo");
        TFlushContents after = {{"B", {2, MemoOf("B", 0, 2000)}}};
        if (!deleteA) after["A"] = {1, MemoOf("A", 1, 2000)};
        bool finished = false;
        for (int n = 1; n <= 60 && !finished; ++n) {
            SCOPED_TRACE("killed before write " + std::to_string(n) + " of the flush");
            Restore();
            const int status = platform::testsupport::RunInChildProcess([&] {
                try {
                    TDataCursor c(Database);
                    c.SetTableName("F");
                    c.SetExclusive(true);
                    c.OpenCursor();
                    if (deleteA)
                        Delete(c, "A");
                    else
                        Modify(c, "A", 1, MemoOf("A", 1, 2000));
                    Insert(c, "B", 2, MemoOf("B", 0, 2000));
                    int writes = 0;
                    platform::SetFileFaultHook(
                        [&writes, n](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                            if (op == platform::TFileOperation::Write && ++writes == n)
                                kill(getpid(), SIGKILL);
                            return platform::TFileFault{};
                        });
                    c.FlushBuffers(true, false, false, false, false);
                    platform::SetFileFaultHook({});
                    return 0;
                } catch (...) {
                    return 1;
                }
            });
            ASSERT_TRUE(status == -1 || status == 0) << status;
            finished = status == 0;
            CheckOldOrNew(start, after);
            if (HasFailure()) return;
        }
        EXPECT_TRUE(finished);
    }
}

}  // namespace
}  // namespace dbengine
