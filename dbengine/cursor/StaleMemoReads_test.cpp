// A memo read through a record copy that another process's commit has made old: the reader
// gets the value whole (the old one or the current one) or 8708 (record changed or deleted by
// another user), never 8711 or 8709, which say that the memo is damaged. The other process's
// commit comes between the reader's read of the record and its open of the memo, as it does
// when a reader walks records while others commit; a memo that really ends early still gives
// 8711, and a link past the file 8709.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/blob/BlobFile.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/file/FileList.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/testsupport/SharedRuns.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "framework/core/Seams.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

constexpr int32_t StaleMemoRecords = 12;

// A memo of several blocks whose bytes say whose and which version they are.
std::string StaleMemoText(int32_t serial, int32_t version, size_t size) {
    const std::string word = std::to_string(serial) + "." + std::to_string(version) + "|";
    std::string memo;
    while (memo.size() < size) memo += word;
    memo.resize(size);
    return memo;
}

enum class TStaleMemoChange { Delete, DeleteInTransaction, Shorten, Lengthen, ShortenInTransaction };

struct TStaleMemoCase {
    const char* Name;
    TStaleMemoChange Change;
};

class StaleMemoReadsTest : public testsupport::TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        CreateTableFrom("M", Definition(true));
        TDataCursor c(Database);
        c.SetTableName("M");
        c.OpenCursor();
        std::vector<uint8_t> b(c.GetRecordSize());
        for (int32_t serial = 1; serial <= StaleMemoRecords; ++serial) {
            c.ClearRecordBuffer(b.data());
            PutName(c, b, serial);
            PutCount(c, b, 0);
            PutMemo(c, b, StaleMemoText(serial, 0, 3000));
            c.InsertRecord(b.data(), false);
        }
    }

    static void PutName(TDataCursor& c, std::vector<uint8_t>& b, int32_t serial) {
        char name[32] = {};
        std::snprintf(name, sizeof name, "R%04d", serial);
        c.PutField(1, b.data(), reinterpret_cast<const uint8_t*>(name), false, false);
    }
    static void PutCount(TDataCursor& c, std::vector<uint8_t>& b, int32_t count) {
        uint8_t v[4];
        PutInt32(v, count);
        c.PutField(2, b.data(), v, false, false);
    }
    static void PutMemo(TDataCursor& c, std::vector<uint8_t>& b, const std::string& memo) {
        int32_t size = 0;
        if (c.OpenBlob(3, b.data(), BlobOpenWrite, false, true, size) != 0) throw std::runtime_error("open");
        if (c.TruncateBlob(3, b.data(), 0, false) != 0) throw std::runtime_error("truncate");
        if (c.PutBlob(3, b.data(), 0, reinterpret_cast<const uint8_t*>(memo.data()),
                      static_cast<int32_t>(memo.size()), false) != 0)
            throw std::runtime_error("put");
    }
    static bool FindSerial(TDataCursor& c, std::vector<uint8_t>& b, int32_t serial) {
        std::vector<uint8_t> key(c.GetRecordSize());
        c.ClearRecordBuffer(key.data());
        PutName(c, key, serial);
        return c.FindKey(false, key.data(), 1, false, 0, b.data());
    }

    // In another process: the change made to the record of that serial, committed.
    static int ChangeInOtherProcess(int32_t serial, TStaleMemoChange change) {
        try {
            TDataDirectory* db = testsupport::ChildDatabase();
            TDataCursor c(db);
            c.SetTableName("M");
            c.OpenCursor();
            std::vector<uint8_t> b(c.GetRecordSize());
            if (!FindSerial(c, b, serial)) return 2;
            const bool transaction =
                change == TStaleMemoChange::DeleteInTransaction || change == TStaleMemoChange::ShortenInTransaction;
            if (transaction) db->StartTransaction(false);
            if (change == TStaleMemoChange::Delete || change == TStaleMemoChange::DeleteInTransaction) {
                c.DeleteRecord(b.data(), false);
            } else {
                if (c.GetCurrentRecord(b.data(), true) != 0) return 3;
                PutCount(c, b, 1);
                const size_t size = change == TStaleMemoChange::Lengthen ? 5000 : 700;
                PutMemo(c, b, StaleMemoText(serial, 1, size));
                c.ModifyRecord(b.data(), true, false);
            }
            if (transaction) db->Commit(true, false, false);
            c.CloseCursor(false);
            return 0;
        } catch (const EDbEngineError&) {
            return 10;
        } catch (...) {
            return 11;
        }
    }
};

// The reader holds a copy of each record, read before another process's commit changed it, and
// then opens and reads its memo.
TEST_F(StaleMemoReadsTest, AMemoReadThroughARecordAnotherProcessChangedIsWholeOrTheRecordChanged) {
    const TStaleMemoCase cases[] = {
        {"deleted", TStaleMemoChange::Delete},
        {"deleted in a transaction", TStaleMemoChange::DeleteInTransaction},
        {"memo shortened", TStaleMemoChange::Shorten},
        {"memo lengthened", TStaleMemoChange::Lengthen},
        {"memo shortened in a transaction", TStaleMemoChange::ShortenInTransaction},
    };
    TDataCursor c(Database);
    c.SetTableName("M");
    c.OpenCursor();
    int32_t serial = 0;
    int changed = 0;
    for (const TStaleMemoCase& k : cases) {
        // Each case twice: first with no free block in the file, then with the blocks the case
        // before let go.
        for (int round = 0; round < 2; ++round) {
            ++serial;
            SCOPED_TRACE(std::string(k.Name) + ", round " + std::to_string(round));
            std::vector<uint8_t> b(c.GetRecordSize());
            ASSERT_TRUE(FindSerial(c, b, serial));
            // The other process changes the record while this one holds the table open and a
            // copy of the record: its commit ends before the memo is opened.
            ASSERT_EQ(platform::testsupport::RunInChildProcess(
                          [&] { return ChangeInOtherProcess(serial, k.Change); }),
                      0);
            try {
                int32_t size = 0;
                ASSERT_EQ(c.OpenBlob(3, b.data(), BlobOpenRead, false, true, size), 0);
                std::string memo(static_cast<size_t>(size), '\0');
                int32_t got = 0;
                EXPECT_EQ(c.GetBlob(3, b.data(), 0, reinterpret_cast<uint8_t*>(memo.data()), size, got, false),
                          0);
                c.FreeBlob(3, b.data(), false);
                memo.resize(static_cast<size_t>(got));
                const size_t newSize = k.Change == TStaleMemoChange::Lengthen ? 5000 : 700;
                EXPECT_TRUE(memo == StaleMemoText(serial, 0, 3000) || memo == StaleMemoText(serial, 1, newSize))
                    << "a torn memo of " << memo.size() << " bytes";
            } catch (const EDbEngineError& e) {
                EXPECT_EQ(e.ErrorCode, DBE_KEYORRECDELETED) << e.Message;
                ++changed;
            }
        }
    }
    EXPECT_GT(changed, 0);
    c.CloseCursor(false);
    EXPECT_EQ(VerifyLog("M", true), std::vector<std::string>{});
}

// A memo whose chain really is damaged, read through a record that still holds it, is damage:
// the cut chain 8711, a link past the file's blocks 8709.
TEST_F(StaleMemoReadsTest, AMemoWhoseChainIsDamagedUnderACurrentRecordIsStillDamage) {
    struct TDamage {
        const char* Name;
        int32_t Serial;
        bool PastTheFile;  // else the link is cut (0)
        TEngineErrorCode Expected;
    };
    const TDamage cases[] = {
        {"chain cut after its first block", 3, false, DBE_ENDOFBLOB},
        {"link past the file's blocks", 5, true, DBE_MEMOCORRUPT},
    };
    const uint16_t memoOffset = Definition(true).Fields[2].Offset;
    for (const TDamage& k : cases) {
        SCOPED_TRACE(k.Name);
        int32_t first = 0;
        {
            TDataCursor c(Database);
            c.SetTableName("M");
            c.OpenCursor();
            std::vector<uint8_t> b(c.GetRecordSize());
            ASSERT_TRUE(FindSerial(c, b, k.Serial));
            first = GetInt32(b.data() + memoOffset + 1);
            c.CloseCursor(false);
        }
        ASSERT_GT(first, 0);
        {
            std::fstream blb(Root / "M.BLB", std::ios::binary | std::ios::in | std::ios::out);
            ASSERT_TRUE(blb.good());
            uint8_t link[4];
            PutInt32(link, k.PastTheFile ? 0x00FFFFFF : 0);
            blb.seekp(static_cast<std::streamoff>(BlobHeaderSize) +
                      static_cast<std::streamoff>(first - 1) * DefaultBlobBlockSize + 4);
            blb.write(reinterpret_cast<const char*>(link), sizeof link);
            ASSERT_TRUE(blb.good());
        }
        // Read in another process, whose caches hold nothing of the table yet.
        const int code = platform::testsupport::RunInChildProcess([&] {
            try {
                TDataDirectory* db = testsupport::ChildDatabase();
                TDataCursor c(db);
                c.SetTableName("M");
                c.OpenCursor();
                std::vector<uint8_t> b(c.GetRecordSize());
                if (!FindSerial(c, b, k.Serial)) return 2;
                int32_t size = 0;
                c.OpenBlob(3, b.data(), BlobOpenRead, false, true, size);
                return 0;
            } catch (const EDbEngineError& e) {
                return e.ErrorCode == k.Expected ? 1 : e.ErrorCode == DBE_KEYORRECDELETED ? 3 : 4;
            }
        });
        EXPECT_EQ(code, 1) << "0: read whole, 3: 8708, 4: another error";
    }
}

// The memo of a serial at a version: its size changes with the version, from one block to six.
size_t StaleMemoSize(int32_t serial, int32_t version) {
    return 200 + (static_cast<uint32_t>(serial) * 7919u + static_cast<uint32_t>(version) * 104729u) % 2800u;
}

// Another process deletes records and puts them back with memos of other sizes, each in a
// transaction of its own (the delete and the insert apart), as this one walks the table reading every memo: every memo it reads is
// whole and the one of its record's version, or the record changed (8708).
TEST_F(StaleMemoReadsTest, MemosReadWhileAnotherProcessDeletesAndPutsBackTheirRecordsAreWholeOrChanged) {
    const int rounds = 300;
    // The writer starts once the reader's cursor is open (go), and writes on past its rounds until
    // the reader has walked beside it a few times (enough: a byte, or the pipe closed).
    int started[2], done[2], go[2], enough[2];
    ASSERT_EQ(pipe(started), 0);
    ASSERT_EQ(pipe(done), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(enough), 0);
    platform::testsupport::TChildProcess writer([&] {
        close(started[0]);
        close(done[0]);
        close(go[1]);
        close(enough[1]);
        const auto walkedEnough = [&] {
            pollfd said{enough[0], POLLIN, 0};
            return poll(&said, 1, 0) == 1;
        };
        try {
            TDataDirectory* db = testsupport::ChildDatabase();
            TDataCursor c(db);
            c.SetTableName("M");
            c.OpenCursor();
            std::vector<uint8_t> b(c.GetRecordSize());
            const char byte = 1;
            if (write(started[1], &byte, 1) != 1) return 2;
            char word = 0;
            if (read(go[0], &word, 1) != 1) return 2;
            // The bound only keeps a broken run from going on for ever.
            for (int n = 1; (n <= rounds || !walkedEnough()) && n <= 1000000; ++n) {
                const int32_t serial = n % StaleMemoRecords + 1;
                // The delete and the insert commit apart: between them the record's blocks
                // are free, the first the head of the free chain.
                db->StartTransaction(false);
                if (FindSerial(c, b, serial)) c.DeleteRecord(b.data(), false);
                db->Commit(true, false, false);
                db->StartTransaction(false);
                c.ClearRecordBuffer(b.data());
                PutName(c, b, serial);
                PutCount(c, b, n);
                PutMemo(c, b, StaleMemoText(serial, n, StaleMemoSize(serial, n)));
                c.InsertRecord(b.data(), false);
                db->Commit(true, false, false);
            }
            c.CloseCursor(false);
            return 0;
        } catch (...) {
            return 3;
        }
    });
    close(started[1]);
    close(done[1]);
    close(go[0]);
    close(enough[0]);
    char byte = 0;
    ASSERT_EQ(read(started[0], &byte, 1), 1) << "the writer did not start";
    // This process's lock waits really wait too, as the writer's commits hold the table.
    framework::SetSleepHandler({});
    TDataCursor c(Database);
    c.SetTableName("M");
    c.OpenCursor();
    std::vector<uint8_t> b(c.GetRecordSize());
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    close(go[1]);
    int walksWhileWriting = 0, changed = 0, read = 0;
    std::string shown;
    // The done pipe closes when the writer ends: the walks go on until then.
    for (;;) {
        pollfd ended{done[0], POLLIN, 0};
        const bool writing = poll(&ended, 1, 0) == 0;
        c.SetToBegin();
        for (;;) {
            try {
                if (c.GetNextRecord(b.data()) != 0) break;
                char name[32] = {};
                bool blank = false;
                c.GetField(1, b.data(), reinterpret_cast<uint8_t*>(name), blank);
                uint8_t v[8] = {};
                c.GetField(2, b.data(), v, blank);
                const int32_t serial = std::atoi(name + 1), version = GetInt32(v);
                const std::string expected =
                    StaleMemoText(serial, version, version == 0 ? 3000 : StaleMemoSize(serial, version));
                if (ReadMemo(c, 3, b.data()) != expected) shown += "torn memo of " + std::string(name) + "; ";
                ++read;
            } catch (const EDbEngineError& e) {
                if (e.ErrorCode != DBE_KEYORRECDELETED) shown += e.Message + "; ";
                ++changed;
            }
        }
        if (!writing) break;
        ++walksWhileWriting;
        if (walksWhileWriting == 3) {
            close(enough[1]);
            enough[1] = -1;
        }
        if (!shown.empty()) break;
    }
    if (enough[1] >= 0) close(enough[1]);
    c.CloseCursor(false);
    EXPECT_EQ(writer.Wait(), 0);
    close(started[0]);
    close(done[0]);
    EXPECT_EQ(shown, "");
    // The walks met the writer's commits.
    EXPECT_GT(walksWhileWriting, 1);
    EXPECT_GT(read, 0);
    std::printf("walks beside the writer: %d, memos read: %d, records changed meanwhile: %d\n", walksWhileWriting,
                read, changed);
    EXPECT_EQ(VerifyLog("M", true), std::vector<std::string>{});
}

}  // namespace
}  // namespace dbengine
