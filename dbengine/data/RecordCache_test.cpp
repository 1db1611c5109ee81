#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "dbengine/data/DataFile.h"
#include "dbengine/data/StretchReadAhead.h"
#include "dbengine/testsupport/EngineRun.h"
#include "dbengine/testsupport/ErrorCode.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/LargePageMemory.h"
#include "dbengine/util/RecordsBitmap.h"
#include "framework/testsupport/FakeTime.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestDrives.h"

namespace dbengine {
namespace {

using dbengine::testsupport::CodeOf;

using platform::testsupport::RunInChildProcess;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// While it lives, the read-ahead thread is scheduled before the walk: each wait begins once the
// thread has taken its read up, so that the thread does every read it is given (for the tests of
// what the thread itself does with a read), through the waits the program makes. A thread that
// has not taken its read up within half a minute fails the test, and the waits after it no longer
// wait for the thread.
struct ThreadDoesItsReads {
    ThreadDoesItsReads() {
        GaveUp = false;
        TStretchReadAhead::WaitHook = &ThreadFirst;
    }
    ~ThreadDoesItsReads() { TStretchReadAhead::WaitHook = nullptr; }
    static constexpr std::chrono::seconds Bound{30};
    static inline std::atomic<bool> GaveUp{false};
    static void ThreadFirst(const TStretchReadAhead& reader) {
        const auto deadline = std::chrono::steady_clock::now() + Bound;
        while (!GaveUp && !reader.ThreadTookUp()) {
            if (std::chrono::steady_clock::now() > deadline) {
                GaveUp = true;
                ADD_FAILURE() << "the read-ahead thread did not take its read up within " << Bound.count()
                              << " s";
                return;
            }
            std::this_thread::yield();
        }
    }
    ThreadDoesItsReads(const ThreadDoesItsReads&) = delete;
    ThreadDoesItsReads& operator=(const ThreadDoesItsReads&) = delete;
};

// Counts the reads and writes that reach the platform's files.
struct CountingFiles {
    std::atomic<int> Reads{0}, Writes{0};
    platform::TScopedFileFault Hook{
        [this](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
            if (op == platform::TFileOperation::Read) ++Reads;
            if (op == platform::TFileOperation::Write) ++Writes;
            return platform::TFileFault{};
        }};
};

class RecordCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeEngine();
        table.TableName = "T";
        table.Session = &session;
    }
    void TearDown() override { FinalizeEngine(); }

    // A table of 26-byte records (a string of 10 and an integer after the header) holding
    // `count` records whose integer is the record number times 10.
    std::unique_ptr<TDataFile> MakeTable(int count) {
        std::vector<TFieldDescriptor> fields(2);
        fields[0].FieldNo = 1;
        fields[0].Name = "Name";
        fields[0].FieldType = fldString;
        fields[0].Size = 10;
        fields[1].FieldNo = 2;
        fields[1].Name = "Count";
        fields[1].FieldType = fldInteger;
        for (auto& f : fields) ComputeValueSize(f);
        AssignFieldOffsets(fields);
        auto f = std::make_unique<TDataFile>(&table);
        f->FileName = "D:\\T.DAT";
        f->CreateDataFile(0, 0, 0, 0, false, "", "", 0, fields);
        if (!AddRecords(*f, 1, count)) return nullptr;
        f->WriteHeader(false);
        f->WriteDescriptors();
        f->CloseFile();
        auto reopened = std::make_unique<TDataFile>(&table);
        reopened->FileName = "D:\\T.DAT";
        reopened->OpenFile();
        reopened->CheckHeader();
        return reopened;
    }
    // Appends records from..to, each counting ten times its number, and writes them.
    static bool AddRecords(TDataFile& f, int32_t from, int32_t to) {
        for (int32_t i = from; i <= to; ++i) {
            TRecord* r = nullptr;
            if (!f.GetRecord(nullptr, i, 1, false, false, r)) return false;
            r->Init(true);
            PutInt32(r->Data() + 22, i * 10);
            r->Data()[21] = 1;
            r->Modified = true;
            f.ReleaseRecord(r);
            if (i % 100 == 0) f.WriteModifiedRecords();
        }
        f.WriteModifiedRecords();
        return true;
    }
    static int32_t CountOf(const TRecord* r) { return GetInt32(r->Data() + 22); }

    TTempFolder root;
    TScopedDrives drives{"D=" + root.Path()};
    TDataSession session{false};
    TDataTable table{nullptr, nullptr};
};

// A record object's number goes into its header only while the record is live (status 0); its
// bytes compare with a buffer over the record size.
TEST(RecordTest, NumberAndComparison) {
    TRecord r(nullptr);
    r.SetBufferSize(12);
    r.Init(false);
    r.SetRecordNo(7);
    EXPECT_EQ(r.RecordNo, 7);
    EXPECT_EQ(GetInt32(r.Data() + 1), 7);
    std::vector<uint8_t> copy(r.Data(), r.Data() + 12);
    EXPECT_TRUE(r.SameAs(copy.data()));
    copy[11] ^= 1;
    EXPECT_FALSE(r.SameAs(copy.data()));
    r.Data()[0] = 1;  // not live: the header keeps what it holds
    r.SetRecordNo(9);
    EXPECT_EQ(r.RecordNo, 9);
    EXPECT_EQ(GetInt32(r.Data() + 1), 7);
}

TEST_F(RecordCacheTest, AppendingNeedsNoRead) {
    auto f = MakeTable(3);
    CountingFiles io;
    TRecord* r = nullptr;
    f->Header.HeaderModified = 0;
    ASSERT_TRUE(f->GetRecord(nullptr, 4, 1, false, true, r));
    EXPECT_EQ(io.Reads, 0);
    EXPECT_EQ(r->RecordNo, 4);
    EXPECT_EQ(r->PinCount, 1);
    EXPECT_EQ(GetInt32(r->Data() + 1), 4);
    for (int i = 5; i < 26; ++i) ASSERT_EQ(r->Data()[i], 0) << i;
    EXPECT_EQ(f->Header.NextRecordNo, 5);
    EXPECT_EQ(f->Header.HeaderModified, 1);
    f->ReleaseRecord(r);
    EXPECT_EQ(r->PinCount, 0);

    EXPECT_EQ(CodeOf([&] { f->GetRecord(nullptr, 0, 1, false, false, r); }), DBE_FILECORRUPT);
    EXPECT_EQ(CodeOf([&] { f->GetRecord(nullptr, 9, 1, false, false, r); }), DBE_FILECORRUPT);
    f->Header.NextRecordNo = 200000001;
    try {
        f->GetRecord(nullptr, 200000001, 1, false, false, r);
        FAIL();
    } catch (const EDbEngineError& e) {
        EXPECT_EQ(e.Message, "Engine Error # 9479 The table 'T' is full and cannot contain any more data");
    }
    f->Header.NextRecordNo = 160000000;  // 4.16 billion bytes with 26-byte records
    EXPECT_EQ(CodeOf([&] { f->GetRecord(nullptr, 160000000, 1, false, false, r); }), DBE_TABLEFULL);
    f->Header.NextRecordNo = 5;
}

TEST_F(RecordCacheTest, ReadAheadReadsOnceAndKeepsChangedRecords) {
    auto f = MakeTable(400);
    ASSERT_EQ(f->RecordsPerRead, 8192 / 26);
    session.DataBufferSize = 1 << 20;  // room for every record
    f->TrimCache();
    CountingFiles io;
    // Record 3, changed and kept pinned, then a read-ahead over it.
    TRecord* three = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 3, 1, false, false, three));
    EXPECT_EQ(io.Reads, 1);
    PutInt32(three->Data() + 22, -1);
    three->Modified = true;
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 1, 1, false, true, r));
    EXPECT_EQ(io.Reads, 2);
    EXPECT_EQ(CountOf(r), 10);
    EXPECT_EQ(f->CachedCount(), 315u);
    EXPECT_EQ(CountOf(three), -1);
    f->ReleaseRecord(r);
    // Every record up to 315 is served from the cache.
    for (int n = 2; n <= 315; ++n) {
        ASSERT_TRUE(f->GetRecord(nullptr, n, 1, false, true, r));
        if (n != 3) {
            ASSERT_EQ(CountOf(r), n * 10);
        }
        f->ReleaseRecord(r);
    }
    EXPECT_EQ(io.Reads, 2);
    // Near the end a read-ahead stops at the last record.
    ASSERT_TRUE(f->GetRecord(nullptr, 390, 1, false, true, r));
    EXPECT_EQ(io.Reads, 3);
    EXPECT_EQ(f->CachedCount(), 315u + 11);
    f->ReleaseRecord(r);
    // Backwards from 350: 350 and the records below it that are not cached yet.
    ASSERT_TRUE(f->GetRecord(nullptr, 350, -1, false, true, r));
    EXPECT_EQ(CountOf(r), 3500);
    f->ReleaseRecord(r);
    f->ReleaseRecord(three);
}

// A cursor that reports a changed table once, and visits records in steps it decides.
class FakeFetchClient : public TRecordFetchClient {
public:
    bool SyncBeforeRead() override {
        ++Syncs;
        return (ChangedOnce && Syncs == 1) || Syncs == ChangedAt;
    }
    int32_t CountConsecutiveRecords(int32_t, int, int32_t max) override { return std::min(Consecutive, max); }
    int32_t WalkLength() const override { return Walk; }
    void ListUpcomingRecords(int32_t, int, int32_t max, std::vector<int32_t>& out) override {
        AskedAtMost = max;
        out.assign(Upcoming.begin(), Upcoming.begin() + std::min<size_t>(Upcoming.size(), max));
    }

    std::vector<int32_t> Upcoming;
    int32_t AskedAtMost = -1;
    bool ChangedOnce = false;
    int ChangedAt = 0;  // the synchronisation (from 1) that finds the table changed
    int Syncs = 0;
    int32_t Consecutive = 1;
    int32_t Walk = std::numeric_limits<int32_t>::max();
};

// A scan hands over the records of the bitmap in order: a cached record as the cache holds it
// (changed and not yet written), the others from reads of large stretches that cache nothing; it
// synchronises only before a read, and stops when the cursor finds the table changed.
TEST_F(RecordCacheTest, AScanReadsStretchesAndPrefersTheCachedRecords) {
    auto f = MakeTable(20000);  // 520,000 bytes of records: two stretches of 256 KB
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 15000, 1, false, false, r));
    PutInt32(r->Data() + 22, -1);  // changed in the cache only
    r->Modified = true;
    f->ReleaseRecord(r);
    const size_t cached = f->CachedCount();
    TRecordsBitmap bitmap;
    bitmap.SetSize(20000);
    bitmap.SetAll();
    for (int32_t n = 2; n <= 20000; n += 2) bitmap.ClearBit(n);  // the odd records
    bitmap.SetBit(15000);
    FakeFetchClient cursor;
    CountingFiles io;
    std::vector<int32_t> seen;
    bool ordered = true;
    ASSERT_TRUE(f->ScanRecords(&cursor, bitmap, [&](int32_t n, const uint8_t* data) {
        ordered = ordered && (seen.empty() || n > seen.back());
        seen.push_back(n);
        const int32_t count = GetInt32(data + 22);
        EXPECT_EQ(count, n == 15000 ? -1 : n * 10) << n;
        EXPECT_EQ(GetInt32(data + 1), n) << "the record's number is in its header";
    }));
    EXPECT_TRUE(ordered);
    EXPECT_EQ(seen.size(), 10001u);
    EXPECT_EQ(io.Reads, 2);
    EXPECT_EQ(cursor.Syncs, 2);
    EXPECT_EQ(f->CachedCount(), cached) << "a scan caches nothing";

    // Only cached records: no read, no synchronisation.
    TRecordsBitmap one;
    one.SetSize(20000);
    one.SetBit(15000);
    ASSERT_TRUE(f->ScanRecords(&cursor, one,
                               [](int32_t, const uint8_t* data) { EXPECT_EQ(GetInt32(data + 22), -1); }));
    EXPECT_EQ(io.Reads, 2);
    EXPECT_EQ(cursor.Syncs, 2);

    // A change by another process found at the first read: nothing is handed over.
    FakeFetchClient changed;
    changed.ChangedOnce = true;
    int visits = 0;
    EXPECT_FALSE(f->ScanRecords(&changed, bitmap, [&](int32_t n, const uint8_t*) { visits += n != 15000; }));
    EXPECT_EQ(visits, 0);
}

// What a scan did: the records handed over with their counts, how it ended (true, false, or the
// engine error's code), and how often its pause came.
struct TScanRun {
    std::vector<std::pair<int32_t, int32_t>> Seen;
    int Result = 0;  // 1 whole, 0 the cursor found a change, else the error code
    int Pauses = 0;
    bool HeaderNumbers = true;
    bool operator==(const TScanRun& o) const { return Seen == o.Seen && Result == o.Result; }
};

// The scan of bitmap, plainly or reading the next stretch ahead while the caller visits; pause
// runs before each stretch is taken into use (the read-ahead scan's `between`).
TScanRun RunScan(TDataFile& f, TRecordFetchClient& cursor, const TRecordsBitmap& bitmap, bool ahead,
                 const std::function<bool(int)>& pause = {}) {
    TScanRun run;
    const std::function<bool()> between = [&] { return pause ? pause(++run.Pauses) : (++run.Pauses, false); };
    try {
        run.Result = f.ScanRecords(
                         &cursor, bitmap,
                         [&](int32_t n, const uint8_t* data) {
                             run.Seen.emplace_back(n, GetInt32(data + 22));
                             run.HeaderNumbers = run.HeaderNumbers && GetInt32(data + 1) == n;
                         },
                         ahead ? &between : nullptr, ahead)
                         ? 1
                         : 0;
    } catch (const EDbEngineError& e) {
        run.Result = e.ErrorCode;
    }
    return run;
}

// Reading ahead, a scan hands over what the plain scan hands over, each record once and in
// order: cached changes, bitmaps with gaps wider than a stretch, a change another process made
// (the scan ends), a file shorter than its header says and a read that fails (the same error,
// after the same records). The reads ahead run on a thread of their own.
TEST_F(RecordCacheTest, AScanReadingAheadHandsOverWhatThePlainScanDoes) {
    const ThreadDoesItsReads onTheThread;
    auto f = MakeTable(40000);  // four stretches of about 256 KB
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 25000, 1, false, false, r));
    PutInt32(r->Data() + 22, -1);  // changed in the cache only
    r->Modified = true;
    f->ReleaseRecord(r);
    TRecordsBitmap all, gaps;
    all.SetSize(40000);
    all.SetAll();
    gaps.SetSize(40000);
    gaps.SetAll();
    for (int32_t n = 12000; n <= 24000; ++n) gaps.ClearBit(n);  // wider than a stretch
    for (int32_t n = 3; n <= 40000; n += 3) gaps.ClearBit(n);
    const std::string path = root.Path() + "/T.DAT";
    const auto size = std::filesystem::file_size(path);
    struct TCase {
        const char* Name;
        const TRecordsBitmap* Bitmap;
        int ChangedAt = 0;
        uintmax_t CutTo = 0;  // the file cut to that many bytes
        int FailRead = 0;     // the data file's read (from 1) that fails
        int Expected = 1;
    };
    const TCase cases[] = {
        {"every record", &all},
        {"gaps", &gaps},
        {"a change found before the third stretch", &all, 3, 0, 0, 0},
        {"a file cut short in the last stretch", &all, 0, size - 200000, 0, DBE_READERR},
        {"a failed read of the second stretch", &gaps, 0, 0, 2, DBE_READERR},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.CutTo != 0) std::filesystem::resize_file(path, c.CutTo);
        TScanRun runs[2];
        std::set<std::thread::id> readers;
        for (const bool ahead : {false, true}) {
            std::mutex m;
            int reads = 0;
            platform::TScopedFileFault hook(
                [&](platform::TFileOperation op, const std::string& native, int64_t, uint32_t count) {
                    platform::TFileFault fault;
                    if (op != platform::TFileOperation::Read || !native.ends_with("T.DAT") || count < 65536)
                        return fault;
                    std::lock_guard lock(m);
                    if (ahead) readers.insert(std::this_thread::get_id());
                    if (++reads == c.FailRead) fault.Error = platform::ERROR_ACCESS_DENIED;
                    return fault;
                });
            FakeFetchClient cursor;
            cursor.ChangedAt = c.ChangedAt;
            runs[ahead] = RunScan(*f, cursor, *c.Bitmap, ahead);
            EXPECT_TRUE(runs[ahead].HeaderNumbers);
        }
        EXPECT_EQ(runs[1].Result, c.Expected);
        EXPECT_TRUE(runs[1] == runs[0]) << runs[1].Seen.size() << " handed over, not " << runs[0].Seen.size();
        EXPECT_FALSE(runs[1].Seen.empty());
        EXPECT_TRUE(std::is_sorted(runs[1].Seen.begin(), runs[1].Seen.end()));
        EXPECT_EQ(std::adjacent_find(runs[1].Seen.begin(), runs[1].Seen.end(),
                                     [](auto& a, auto& b) { return a.first == b.first; }),
                  runs[1].Seen.end());
        if (c.Expected == 1) {
            EXPECT_EQ(runs[1].Seen.size(), static_cast<size_t>(c.Bitmap->Count()));
            EXPECT_EQ(std::count(runs[1].Seen.begin(), runs[1].Seen.end(), std::make_pair(25000, -1)),
                      c.Bitmap->Test(25000) ? 1 : 0);
            EXPECT_GE(runs[1].Pauses, 4);
            EXPECT_TRUE(readers.contains(std::this_thread::get_id()) ? readers.size() > 1 : !readers.empty())
                << "no stretch was read on another thread";
        }
        if (c.CutTo != 0) std::filesystem::resize_file(path, size);
    }
}

// A bitmap that holds few records of each stretch: the scan reads the runs of its records only
// (records close together in one read), plainly and reading ahead, and hands over each record
// as stored. A file cut short among the runs ends the scan with the read error after the records
// before the cut; a record whose bit is set after the runs were worked out is read by itself.
TEST_F(RecordCacheTest, AScanOfFewRecordsReadsTheirRunsOnly) {
    constexpr int32_t Count = 40000;  // four stretches of about 256 KB
    auto f = MakeTable(Count);
    TRecordsBitmap few;
    few.SetSize(Count);
    for (int32_t n = 1; n <= Count; n += 997) few.SetBit(n);
    for (int32_t n = 20500; n < 20530; n += 3) few.SetBit(n);  // close together: one read
    few.SetBit(Count);
    std::vector<int32_t> expected;
    for (int32_t n = 0, seq = 0; few.StepForward(n, 1, seq);) expected.push_back(n);
    const std::string path = root.Path() + "/T.DAT";
    const auto size = std::filesystem::file_size(path);
    const auto recordBytes = static_cast<uintmax_t>(f->Header.RecordSize);
    // Within the records close together, which come in one read.
    const auto cutTo = static_cast<uintmax_t>(f->RecordOffset(20513)) + 10;
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "reading ahead" : "plainly");
        std::mutex m;
        int64_t bytes = 0;
        int reads = 0;
        platform::TScopedFileFault hook(
            [&](platform::TFileOperation op, const std::string& native, int64_t, uint32_t count) {
                if (op == platform::TFileOperation::Read && native.ends_with("T.DAT")) {
                    std::lock_guard lock(m);
                    bytes += count;
                    ++reads;
                }
                return platform::TFileFault{};
            });
        FakeFetchClient cursor;
        TScanRun run = RunScan(*f, cursor, few, ahead);
        ASSERT_EQ(run.Result, 1);
        EXPECT_TRUE(run.HeaderNumbers);
        std::vector<std::pair<int32_t, int32_t>> stored;
        for (int32_t n : expected) stored.emplace_back(n, n * 10);
        EXPECT_EQ(run.Seen, stored);
        EXPECT_LT(bytes, static_cast<int64_t>(size / 20)) << "the stretches were read whole";
        EXPECT_EQ(reads, static_cast<int>(expected.size()) - 9) << "the records close together came apart";
    }

    // A bit set by the visit, of a record between two runs of the stretch under way.
    TRecordsBitmap grown;
    grown.Assign(few);
    std::vector<std::pair<int32_t, int32_t>> seen;
    FakeFetchClient cursor;
    ASSERT_TRUE(f->ScanRecords(&cursor, grown, [&](int32_t n, const uint8_t* data) {
        seen.emplace_back(n, GetInt32(data + 22));
        EXPECT_EQ(GetInt32(data + 1), n);
        if (n == 998) grown.SetBit(1500);
    }));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[2], std::make_pair(1500, 15000));

    // Cut short: the records before the cut, then the read error.
    std::filesystem::resize_file(path, cutTo);
    const auto before = static_cast<size_t>(std::count_if(expected.begin(), expected.end(), [&](int32_t n) {
        return f->RecordOffset(n) + static_cast<int64_t>(recordBytes) <= static_cast<int64_t>(cutTo);
    }));
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "cut short, reading ahead" : "cut short, plainly");
        const TScanRun run = RunScan(*f, cursor, few, ahead);
        EXPECT_EQ(run.Result, DBE_READERR);
        EXPECT_EQ(run.Seen.size(), before);
    }
}

// A spare run of the block pools, kept when the scan begins, holds its stretches: whatever it held
// before (here bytes that look like records), the scan hands over what the file holds, and what a
// read cut short left unread is never handed over; the run is kept spare again after the scan,
// whole or ended by an error, plainly and reading ahead.
TEST_F(RecordCacheTest, AScanKeepsItsStretchesInASpareRunAndGivesItBack) {
    TNoRunReadyAhead settled;
    std::vector<uint8_t*> earlier;
    while (uint8_t* run = TakeSpareRun()) earlier.push_back(run);
    auto f = MakeTable(40000);  // four stretches of about 256 KB
    TRecordsBitmap all;
    all.SetSize(40000);
    all.SetAll();
    const std::string path = root.Path() + "/T.DAT";
    const auto size = std::filesystem::file_size(path);
    const std::pair<const char*, uintmax_t> files[] = {{"whole", size}, {"cut short", size - 200000}};
    for (const auto& [name, length] : files) {
        std::filesystem::resize_file(path, length);
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(std::string(name) + (ahead ? ", reading ahead" : ", plainly"));
            FakeFetchClient plainCursor, keptCursor;
            const TScanRun plain = RunScan(*f, plainCursor, all, ahead);
            // The plain walk may have left a run of its own spare: only the one filled below is.
            while (uint8_t* left = TakeSpareRun()) platform::FreeZeroedPages(left, BlockPoolRunBytes);
            auto* run = static_cast<uint8_t*>(platform::AllocateZeroedPages(BlockPoolRunBytes));
            ASSERT_NE(run, nullptr);
            // Records 1, 2, ... as a stretch would hold them, each counting -7.
            for (size_t at = 0; at + f->Header.RecordSize <= BlockPoolRunBytes; at += f->Header.RecordSize) {
                run[at] = 0;
                PutInt32(run + at + 22, -7);
            }
            GiveSpareRun(run);
            ASSERT_EQ(SpareRunCount(), 1u);
            const TScanRun kept = RunScan(*f, keptCursor, all, ahead);
            EXPECT_EQ(SpareRunCount(), 1u) << "the run was not given back";
            EXPECT_EQ(kept.Result, length == size ? 1 : DBE_READERR);
            EXPECT_TRUE(kept == plain) << kept.Seen.size() << " handed over, not " << plain.Seen.size();
            EXPECT_EQ(
                std::count_if(kept.Seen.begin(), kept.Seen.end(), [](auto& s) { return s.second == -7; }), 0);
            while (uint8_t* left = TakeSpareRun()) platform::FreeZeroedPages(left, BlockPoolRunBytes);
        }
    }
    std::filesystem::resize_file(path, size);
    for (uint8_t* run : earlier) GiveSpareRun(run);
}

// A pause that may have touched the table has the stretch read ahead before it read again: a
// record written and dropped from the cache meanwhile is handed over as written.
TEST_F(RecordCacheTest, AScanReadsAStretchAgainWhenItsPauseActed) {
    auto f = MakeTable(40000);
    TRecordsBitmap all;
    all.SetSize(40000);
    all.SetAll();
    for (const bool acted : {true, false}) {
        FakeFetchClient cursor;
        const TScanRun run = RunScan(*f, cursor, all, true, [&](int pause) {
            if (pause != 2) return false;
            TRecord* r = nullptr;
            EXPECT_TRUE(f->GetRecord(nullptr, 15000, 1, false, false, r));
            PutInt32(r->Data() + 22, acted ? -2 : -3);
            r->Modified = true;
            f->ReleaseRecord(r);
            f->WriteModifiedRecords();
            if (acted) f->DropCachedRecords();
            return acted;
        });
        ASSERT_EQ(run.Result, 1);
        ASSERT_EQ(run.Seen.size(), 40000u);
        EXPECT_EQ(run.Seen[14999], std::make_pair(15000, acted ? -2 : -3));
        f->DropCachedRecords();
    }
}

// A table that grows while it is walked: its first stretch was sized for the 100 records there
// were, and the next one, read from the grown file, is a whole stretch long. Every record comes
// from the file as written, plainly and reading ahead.
TEST_F(RecordCacheTest, AScanOverATableThatGrowsReadsTheLongerStretchesWhole) {
    constexpr int32_t Before = 100, After = 20100;  // a stretch here holds about 10,000 records
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "reading ahead" : "plainly");
        auto f = MakeTable(Before);
        TRecordsBitmap all;
        all.SetSize(After);
        all.SetAll();
        FakeFetchClient cursor;
        std::vector<int32_t> counts;
        const std::function<bool()> between = [] { return false; };
        ASSERT_TRUE(f->ScanRecords(
            &cursor, all,
            [&](int32_t n, const uint8_t* data) {
                counts.push_back(GetInt32(data + 22));
                if (n != Before / 2) return;
                // No stretch is read ahead past the end of the file, so the walk's own file may
                // be written here even when reading ahead.
                ASSERT_TRUE(AddRecords(*f, Before + 1, After));
                f->DropCachedRecords();
            },
            ahead ? &between : nullptr, ahead));
        ASSERT_EQ(counts.size(), static_cast<size_t>(After));
        for (int32_t n = 1; n <= After; ++n) ASSERT_EQ(counts[size_t(n - 1)], n * 10) << n;
    }
}

TEST_F(RecordCacheTest, TheCursorIsAskedBeforeReadingAndForItsOrder) {
    auto f = MakeTable(50);
    FakeFetchClient cursor;
    cursor.ChangedOnce = true;
    cursor.Consecutive = 7;
    TRecord* r = nullptr;
    EXPECT_FALSE(f->GetRecord(&cursor, 10, 1, true, true, r));  // changed: the caller starts over
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(f->CachedCount(), 0u);
    CountingFiles io;
    ASSERT_TRUE(f->GetRecord(&cursor, 10, 1, true, true, r));
    EXPECT_EQ(io.Reads, 1);
    EXPECT_EQ(f->CachedCount(), 7u);  // the cursor's consecutive records, not the read-ahead size
    EXPECT_NE(f->FindCached(16), nullptr);
    EXPECT_EQ(f->FindCached(17), nullptr);
    f->ReleaseRecord(r);
    // Cached records need no synchronisation; strict change detection skips it altogether.
    ASSERT_TRUE(f->GetRecord(&cursor, 12, 1, true, true, r));
    f->ReleaseRecord(r);
    EXPECT_EQ(cursor.Syncs, 2);
    session.StrictChangeDetection = true;
    ASSERT_TRUE(f->GetRecord(&cursor, 30, 1, false, false, r));
    f->ReleaseRecord(r);
    EXPECT_EQ(cursor.Syncs, 2);
}

// A miss in cursor order also reads the records the cursor visits next, within half the cache,
// records less than 8 KB apart on disk in one read (only those asked for are cached), behind the
// one synchronisation of the miss.
TEST_F(RecordCacheTest, AMissReadsTheCursorsNextRecordsBehindOneSynchronisation) {
    auto f = MakeTable(50);
    session.DataBufferSize = 26 * 12;  // twelve records
    f->TrimCache();
    FakeFetchClient cursor;
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 31, 1, false, false, r));
    f->ReleaseRecord(r);
    // 31 is cached, 60 is past the end, 40 and 41 lie together; 10 itself is not listed again.
    cursor.Upcoming = {40, 31, 7, 41, 60, 12, 3, 44, 45};
    CountingFiles io;
    ASSERT_TRUE(f->GetRecord(&cursor, 10, 1, true, true, r));
    EXPECT_EQ(cursor.Syncs, 1);
    EXPECT_EQ(cursor.AskedAtMost, 6);
    EXPECT_EQ(CountOf(r), 100);
    // 10; then 7, 12, 40 and 41 (the first six listed: 40, 31, 7, 41, 60, 12), which lie within
    // 8 KB of each other, in one read.
    EXPECT_EQ(io.Reads, 2);
    for (int32_t n : {7, 12, 40, 41}) {
        ASSERT_NE(f->FindCached(n), nullptr) << n;
        EXPECT_EQ(CountOf(f->FindCached(n)), n * 10);
    }
    for (int32_t n : {3, 8, 20, 39}) EXPECT_EQ(f->FindCached(n), nullptr) << n << " was only read over";
    f->ReleaseRecord(r);
    for (int32_t n : {40, 7, 41, 12}) {
        ASSERT_TRUE(f->GetRecord(&cursor, n, 1, true, true, r));
        f->ReleaseRecord(r);
    }
    EXPECT_EQ(io.Reads, 2) << "the next visits come from the cache";
    EXPECT_EQ(cursor.Syncs, 1);
}

// The record asked for comes back even when what is read ahead cannot be read, and even when the
// cache is too small to read anything ahead.
TEST_F(RecordCacheTest, TheRecordAskedForDoesNotDependOnWhatIsReadAhead) {
    auto f = MakeTable(50);
    FakeFetchClient cursor;
    cursor.Upcoming = {20, 30};
    {
        int reads = 0;
        platform::TScopedFileFault failSecond{
            [&](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                if (op == platform::TFileOperation::Read && ++reads == 2) return platform::TFileFault{5, -1};
                return platform::TFileFault{};
            }};
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(&cursor, 10, 1, true, true, r));
        EXPECT_EQ(CountOf(r), 100);
        f->ReleaseRecord(r);
        // A failed read stops the reading ahead.
        EXPECT_EQ(f->FindCached(20), nullptr);
        EXPECT_EQ(f->FindCached(30), nullptr);
    }
    session.DataBufferSize = 26;  // one record
    f->TrimCache();
    cursor.AskedAtMost = -1;
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(&cursor, 5, 1, true, true, r));
    EXPECT_EQ(CountOf(r), 50);
    EXPECT_EQ(cursor.AskedAtMost, -1) << "no room to read ahead";
    f->ReleaseRecord(r);
}

// A cache many read units large reads the whole unit around a record it misses; a small one reads
// only what the cursor visits.
TEST_F(RecordCacheTest, ALargeCacheReadsWholeUnits) {
    auto f = MakeTable(700);
    ASSERT_EQ(f->RecordsPerRead, 315);
    struct TCase {
        int32_t BufferSize;
        int32_t Record;
        size_t Cached;
    };
    for (TCase k : {TCase{16384, 400, 1}, TCase{26 * 315 * 32, 400, 315}, TCase{26 * 315 * 32, 650, 70}}) {
        SCOPED_TRACE(::testing::Message() << k.BufferSize << " bytes, record " << k.Record);
        session.DataBufferSize = k.BufferSize;
        session.MaxDataBufferRecords = 1 << 20;
        f->DropCachedRecords();
        f->TrimCache();
        FakeFetchClient cursor;
        CountingFiles io;
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(&cursor, k.Record, 1, true, true, r));
        EXPECT_EQ(CountOf(r), k.Record * 10);
        f->ReleaseRecord(r);
        EXPECT_EQ(io.Reads, 1);
        EXPECT_EQ(f->CachedCount(), k.Cached);
        // Every record of the unit is the file's.
        int32_t first = (k.Record - 1) / 315 * 315 + 1;
        for (int32_t n = first; k.Cached > 1 && n < first + static_cast<int32_t>(k.Cached); ++n) {
            ASSERT_NE(f->FindCached(n), nullptr) << n;
            ASSERT_EQ(CountOf(f->FindCached(n)), n * 10) << n;
        }
    }
}

// A cache of whole units also reads the records the cursor visits next with their units, units
// that touch in one read, as long as the units from the first record to the last take at most
// half the cache; else record by record, records less than 8 KB apart in one read.
TEST_F(RecordCacheTest, ALargeCacheReadsTheUnitsOfTheRecordsReadAhead) {
    auto f = MakeTable(6300);                // twenty units of 315
    session.DataBufferSize = 26 * 315 * 32;  // half the cache: 16 units
    session.MaxDataBufferRecords = 1 << 20;
    struct TCase {
        std::vector<int32_t> Upcoming;
        int Reads;
        size_t Cached;
    };
    // One record in each unit but the first: 19 units, read in ten pieces (each odd unit's
    // record lies within 8 KB of the next unit's).
    std::vector<int32_t> spread;
    for (int32_t unit = 1; unit < 20; ++unit) spread.push_back(unit * 315 + 100 + (unit % 2) * 50);
    for (const TCase& k :
         {TCase{{400, 20, 700}, 2, 3 * 315},                               // units 2 and 3 touch
          TCase{{700, 2000}, 3, 3 * 315}, TCase{{400, 6000}, 3, 315 + 2},  // two units, but far apart
          TCase{spread, 1 + 10, 315 + 19}}) {
        SCOPED_TRACE(::testing::Message() << k.Upcoming.size() << " records ahead");
        f->DropCachedRecords();
        f->TrimCache();
        FakeFetchClient cursor;
        cursor.Upcoming = k.Upcoming;
        CountingFiles io;
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(&cursor, 10, 1, true, true, r));
        EXPECT_EQ(CountOf(r), 100);
        f->ReleaseRecord(r);
        EXPECT_EQ(io.Reads, k.Reads);
        EXPECT_EQ(f->CachedCount(), k.Cached);
        for (int32_t n : k.Upcoming) {
            ASSERT_NE(f->FindCached(n), nullptr) << n;
            EXPECT_EQ(CountOf(f->FindCached(n)), n * 10) << n;
        }
    }
}

// Up to the floor a buffer size counts the records' own bytes; past it, the memory cached records
// take (object, buffer, table slot) within the data cache's share of the table's budget.
TEST_F(RecordCacheTest, ALargeBufferCountsTheMemoryOfTheCachedRecords) {
    auto f = MakeTable(1);
    session.MaxDataBufferRecords = 1 << 30;
    struct TCase {
        int32_t Data, Index, Blob;
    };
    for (TCase k : {TCase{1 << 20, 16384, 32768}, TCase{(1 << 20) + 26, 16384, 32768},
                    TCase{64 << 20, 16384, 32768}, TCase{64 << 20, 64 << 20, 64 << 20}}) {
        SCOPED_TRACE(::testing::Message() << k.Data << " " << k.Index << " " << k.Blob);
        session.DataBufferSize = k.Data;
        session.IndexBufferSize = k.Index;
        session.BlobBufferSize = k.Blob;
        const size_t limit = f->CacheLimit();
        const size_t floorRecords = TEngineSettings::CacheShareFloor / 26;
        if (k.Data <= TEngineSettings::CacheShareFloor) {
            EXPECT_EQ(limit, static_cast<size_t>(k.Data / 26));
            continue;
        }
        EXPECT_GE(limit, floorRecords);
        EXPECT_GT(TDataFile::CachedRecordBytes(26), sizeof(TRecord) + 26);
        if (limit > floorRecords) {
            EXPECT_LE(limit * TDataFile::CachedRecordBytes(26),
                      static_cast<size_t>(session.CacheBudget().Records));
        }
    }
}

// A cache of whole read units stops reading them when the records that come with a unit are not
// asked for (a cursor visiting records far apart), and takes them up again once they are.
TEST_F(RecordCacheTest, WholeUnitsAreReadWhileTheirRecordsAreUsed) {
    constexpr int32_t Unit = 315;
    auto f = MakeTable(Unit * 40);
    ASSERT_EQ(f->RecordsPerRead, Unit);
    session.DataBufferSize = 26 * Unit * 64;  // sixty-four units: every record read stays cached
    session.MaxDataBufferRecords = 1 << 20;
    f->DropCachedRecords();
    f->TrimCache();
    FakeFetchClient cursor;
    auto visit = [&](int32_t n) {
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(&cursor, n, 1, true, true, r));
        ASSERT_EQ(CountOf(r), n * 10);
        f->ReleaseRecord(r);
    };
    // One record in each of the first twenty units.
    for (int32_t unit = 0; unit < 20; ++unit) visit(unit * Unit + 100);
    EXPECT_GE(f->CachedCount(), static_cast<size_t>(4 * Unit)) << "whole units at first";
    EXPECT_LT(f->CachedCount(), static_cast<size_t>(20 * Unit / 2)) << "then mostly the records alone";
    // Every record of the last twenty units, in order.
    CountingFiles io;
    for (int32_t n = 20 * Unit + 1; n <= 40 * Unit; ++n) visit(n);
    // Reading whole units again after a few: far fewer reads than by the probes alone (one unit
    // in sixteen misses, about sixteen reads a unit).
    EXPECT_LT(io.Reads, 20 * 10) << "whole units again";
}

// A long run of changed records goes to the file in pieces of at most 1 MB, with the same bytes.
TEST_F(RecordCacheTest, ALongRunIsWrittenInPiecesOfBoundedSize) {
    auto f = MakeTable(0);
    session.DataBufferSize = 512 << 20;  // every record stays cached until the write-back
    session.MaxDataBufferRecords = 1 << 20;
    f->TrimCache();
    constexpr int Count = 100000;  // 2.6 MB of records
    ASSERT_GE(f->CacheCapacity(), size_t{Count});
    for (int i = 1; i <= Count; ++i) {
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(nullptr, i, 1, false, false, r));
        r->Init(true);
        PutInt32(r->Data() + 22, i * 10);
        r->Modified = true;
        f->ReleaseRecord(r);
    }
    std::vector<uint32_t> writes;
    {
        platform::TScopedFileFault hook{
            [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t size) {
                if (op == platform::TFileOperation::Write && path.ends_with("T.DAT")) writes.push_back(size);
                return platform::TFileFault{};
            }};
        EXPECT_TRUE(f->WriteModifiedRecords());
    }
    ASSERT_GE(writes.size(), 3u);
    uint64_t total = 0;
    for (uint32_t size : writes) {
        EXPECT_LE(size, 1u << 20);
        total += size;
    }
    EXPECT_EQ(total, uint64_t{Count} * 26);
    f->DropCachedRecords();
    for (int n : {1, 40329, 40330, 40331, 80661, Count}) {
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(nullptr, n, 1, false, false, r));
        EXPECT_EQ(CountOf(r), n * 10) << n;
        f->ReleaseRecord(r);
    }
}

TEST_F(RecordCacheTest, PinnedRecordsGrowTheCacheAndTrimBringsItBack) {
    auto f = MakeTable(10);
    session.DataBufferSize = 52;  // two records
    f->TrimCache();
    EXPECT_EQ(f->CacheLimit(), 2u);
    EXPECT_EQ(f->CacheCapacity(), 2u);
    TRecord* a = nullptr;
    TRecord* b = nullptr;
    TRecord* c = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 1, 1, false, false, a));
    ASSERT_TRUE(f->GetRecord(nullptr, 2, 1, false, false, b));
    ASSERT_TRUE(f->GetRecord(nullptr, 3, 1, false, false, c));
    EXPECT_EQ(f->CacheCapacity(), 66u);
    EXPECT_EQ(CountOf(c), 30);
    for (TRecord* r : {a, b, c}) f->ReleaseRecord(r);
    f->TrimCache();
    EXPECT_EQ(f->CacheCapacity(), 2u);
    EXPECT_EQ(f->CachedCount(), 2u);
    // The least recently used went: record 1.
    EXPECT_EQ(f->FindCached(1), nullptr);
    EXPECT_NE(f->FindCached(3), nullptr);
    // With every slot taken by an unpinned, unchanged record, a fetch reuses the oldest.
    ASSERT_TRUE(f->GetRecord(nullptr, 7, 1, false, false, a));
    EXPECT_EQ(f->CachedCount(), 2u);
    EXPECT_EQ(CountOf(a), 70);
    f->ReleaseRecord(a);
}

// Each growth of a full cache follows a search of every cached record for one that may go: a long
// run of records that must stay (pinned here, changed inside a transaction in a merge) grows the
// cache a few times in all, not once for every few records, and every record keeps its own bytes.
TEST_F(RecordCacheTest, ALongRunOfRecordsThatMustStayGrowsTheCacheAFewTimesInAll) {
    auto f = MakeTable(6000);
    session.DataBufferSize = 52;  // two records
    f->TrimCache();
    ASSERT_EQ(f->CacheCapacity(), 2u);
    std::vector<TRecord*> held;
    int growths = 0;
    for (int32_t n = 1; n <= 6000; ++n) {
        const size_t before = f->CacheCapacity();
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(nullptr, n, 1, false, false, r));
        held.push_back(r);
        if (f->CacheCapacity() != before) ++growths;
    }
    EXPECT_LE(growths, 20);
    EXPECT_GE(f->CacheCapacity(), held.size());
    for (TRecord* r : held) {
        EXPECT_EQ(CountOf(r), r->RecordNo * 10);
        f->ReleaseRecord(r);
    }
    f->TrimCache();
    EXPECT_EQ(f->CacheCapacity(), 2u);
}

TEST_F(RecordCacheTest, FreeChain) {
    auto f = MakeTable(10);
    table.IndexFile->SetInternalPrimaryIndex(false);
    TRecord* r = nullptr;
    for (int n : {5, 9}) {
        ASSERT_TRUE(f->GetRecord(nullptr, n, 1, false, false, r));
        f->FreeRecord(r);
        f->ReleaseRecord(r);
    }
    EXPECT_EQ(f->Header.FirstFreeRecord, 9);
    EXPECT_EQ(f->FindCached(9)->GetFreeLink(), 5);
    EXPECT_EQ(f->FindCached(5)->GetFreeLink(), 0);
    EXPECT_EQ(f->FindCached(5)->Status(), 1);
    int32_t lastId = f->LastRecordId();
    TRecord* reused = f->GetFreeRecord(nullptr);
    EXPECT_EQ(reused->RecordNo, 9);
    EXPECT_EQ(f->Header.FirstFreeRecord, 5);
    reused->Init(true);
    EXPECT_EQ(reused->RecordId(), lastId + 1);
    EXPECT_EQ(GetInt32(reused->Data() + 1), 9);
    f->ReleaseRecord(reused);

    // A table in internal record order never reuses: it appends and keeps no chain.
    table.IndexFile->SetInternalPrimaryIndex(true);
    ASSERT_TRUE(f->GetRecord(nullptr, 2, 1, false, false, r));
    f->FreeRecord(r);
    EXPECT_EQ(r->GetFreeLink(), 0);
    f->ReleaseRecord(r);
    TRecord* appended = f->GetFreeRecord(nullptr);
    EXPECT_EQ(appended->RecordNo, 11);
    EXPECT_EQ(f->Header.FirstFreeRecord, 0);
    f->ReleaseRecord(appended);
}

TEST_F(RecordCacheTest, ChangedRecordsAreWrittenInRuns) {
    auto f = MakeTable(10);
    TRecord* held = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 8, 1, false, false, held));
    held->SetStatus(1);  // changed but pinned: not written
    for (int n : {2, 3, 4, 7}) {
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(nullptr, n, 1, false, false, r));
        PutInt32(r->Data() + 22, -n);
        r->Modified = true;
        f->ReleaseRecord(r);
    }
    CountingFiles io;
    EXPECT_TRUE(f->WriteModifiedRecords());
    EXPECT_EQ(io.Writes, 2);
    EXPECT_FALSE(f->WriteModifiedRecords());
    EXPECT_TRUE(held->Modified);
    f->ReleaseRecord(held);
    // Read back from the file through a fresh cache.
    f->DropCachedRecords();
    for (int n = 1; n <= 10; ++n) {
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(nullptr, n, 1, false, false, r));
        bool changed = n == 2 || n == 3 || n == 4 || n == 7;
        EXPECT_EQ(CountOf(r), changed ? -n : n * 10) << n;
        EXPECT_EQ(r->Status(), 0) << n;
        f->ReleaseRecord(r);
    }
}

// A write-back looks only at records handed out since the previous one; each changed record
// must still reach the file exactly once, whatever happened to it in between.
TEST_F(RecordCacheTest, EachChangedRecordIsWrittenOnceByTheWriteBackAfterItsRelease) {
    auto f = MakeTable(10);
    session.DataBufferSize = 26 * 3;  // three records
    f->TrimCache();
    std::vector<int64_t> writes;
    platform::TScopedFileFault hook{
        [&](platform::TFileOperation op, const std::string& path, int64_t position, uint32_t) {
            if (op == platform::TFileOperation::Write && path.ends_with("T.DAT")) writes.push_back(position);
            return platform::TFileFault{};
        }};
    auto change = [&](TRecord* r, int32_t value) {
        PutInt32(r->Data() + 22, value);
        r->Modified = true;
    };
    // Changed while held: left for the write-back after its release.
    TRecord* held = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 5, 1, false, false, held));
    change(held, -5);
    EXPECT_FALSE(f->WriteModifiedRecords());
    f->ReleaseRecord(held);
    EXPECT_TRUE(f->WriteModifiedRecords());
    EXPECT_EQ(writes, std::vector<int64_t>{f->RecordOffset(5)});
    EXPECT_FALSE(f->WriteModifiedRecords());
    // Read but unchanged records, and a slot recycled for another record, write nothing; the
    // record now in the recycled slot is written at its own place.
    writes.clear();
    for (int n : {1, 2, 3, 4}) {
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(nullptr, n, 1, false, false, r));
        if (n == 4) change(r, -4);
        f->ReleaseRecord(r);
    }
    EXPECT_EQ(f->FindCached(1), nullptr);
    EXPECT_TRUE(f->WriteModifiedRecords());
    EXPECT_EQ(writes, std::vector<int64_t>{f->RecordOffset(4)});
    // A change dropped with the cache is gone and never written later.
    writes.clear();
    TRecord* dropped = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 9, 1, false, false, dropped));
    change(dropped, -9);
    f->ReleaseRecord(dropped);
    f->DropCachedRecords();
    EXPECT_FALSE(f->WriteModifiedRecords());
    EXPECT_TRUE(writes.empty());
    for (int n = 1; n <= 10; ++n) {
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(nullptr, n, 1, false, false, r));
        EXPECT_EQ(CountOf(r), n == 4 || n == 5 ? -n : n * 10) << n;
        f->ReleaseRecord(r);
    }
}

TEST_F(RecordCacheTest, LockBytesAreSeenByOtherHandlesAndProcesses) {
    auto f = MakeTable(2);
    ASSERT_TRUE(f->LockRecord(1));
    ASSERT_TRUE(f->LockHeader());
    auto probe = [](uint64_t offset) {
        platform::HANDLE h = platform::CreateFile(
            "D:\\T.DAT", platform::GENERIC_READ | platform::GENERIC_WRITE,
            platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, platform::OPEN_EXISTING, 0);
        bool locked = platform::LockFile(h, offset, 1);
        if (locked) platform::UnlockFile(h, offset, 1);
        platform::CloseHandle(h);
        return locked;
    };
    EXPECT_FALSE(probe(0xFFFFFFFD));
    EXPECT_FALSE(probe(0xFFFFFFFF));
    EXPECT_TRUE(probe(0xFFFFFFFC));  // record 2 is free
    EXPECT_EQ(RunInChildProcess([&] { return probe(0xFFFFFFFD) ? 1 : 0; }), 0);
    EXPECT_EQ(RunInChildProcess([&] { return probe(0xFFFFFFFF) ? 1 : 0; }), 0);
    EXPECT_EQ(RunInChildProcess([&] { return probe(0xFFFFFFFC) ? 1 : 0; }), 1);
    EXPECT_FALSE(f->LockRecord(1));  // one holder at a time, also within the process
    EXPECT_TRUE(f->UnlockRecord(1));
    EXPECT_FALSE(f->UnlockRecord(1));
    EXPECT_TRUE(probe(0xFFFFFFFD));

    // A holder that never lets go: the header lock gives up after its budget of tries.
    framework::TFakeTime clock(45000.0);
    auto other = std::make_unique<TDataFile>(&table);
    other->FileName = "D:\\T.DAT";
    int childResult = RunInChildProcess([&] {
        TFileList list;  // the child's own handle on the file
        bool ro = false, roa = false;
        TAbstractFile* file = nullptr;
        int32_t handle = list.OpenFile("D:\\T.DAT", false, false, false, ro, roa, file);
        if (handle < 0) return 2;
        return file->LockRange(HeaderLockOffset, 1) ? 1 : 0;
    });
    EXPECT_EQ(childResult, 0);  // the parent holds it
    f->HeaderLockAttempts = 25;
    EXPECT_FALSE(f->LockHeader());  // already held through this handle: refused every time
    EXPECT_EQ(clock.SleepCalls(), 25);
    EXPECT_EQ(clock.SleptMilliseconds(), 75u);
    EXPECT_TRUE(f->UnlockHeader());
    EXPECT_TRUE(f->LockHeader());
    EXPECT_TRUE(f->UnlockHeader());
}

// ---- Read units ----

// Visits records 1..count in a scattered order (the step is prime with count), as a walk along
// an index does, asking for one record at a time; each record must hold `expected`.
void VisitScattered(TDataFile& f, TRecordFetchClient& cursor, int count,
                    const std::vector<int32_t>& expected) {
    for (int k = 0; k < count; ++k) {
        const int32_t n = static_cast<int32_t>((int64_t{k} * 769) % count + 1);
        TRecord* r = nullptr;
        ASSERT_TRUE(f.GetRecord(&cursor, n, 1, true, true, r));
        ASSERT_EQ(GetInt32(r->Data() + 22), expected[static_cast<size_t>(n)]) << "record " << n;
        f.ReleaseRecord(r);
    }
}

std::vector<int32_t> TenTimes(int count) {
    std::vector<int32_t> v(static_cast<size_t>(count) + 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int32_t>(i * 10);
    return v;
}

// However small the record cache, a walk whose records lie scattered over a stretch of the file
// reads each read unit once: after its first miss the units are kept, and the records come from
// them (the table's 2,000 records take seven units of 315).
TEST_F(RecordCacheTest, AScatteredWalkReadsEachUnitOnce) {
    auto f = MakeTable(2000);
    session.DataBufferSize = 26 * 8;
    f->TrimCache();
    ASSERT_EQ(f->CacheCapacity(), 8u);
    FakeFetchClient cursor;
    const auto expected = TenTimes(2000);
    CountingFiles io;
    VisitScattered(*f, cursor, 2000, expected);
    VisitScattered(*f, cursor, 2000, expected);
    // The first miss reads its record alone: nothing tells yet that the walk stays near.
    EXPECT_EQ(io.Reads, 1 + 7);
    EXPECT_EQ(f->UnitReads(), 7u);
    EXPECT_EQ(f->CachedUnitCount(), 7u);
    // Dropping the cached records drops the units with them.
    f->DropCachedRecords();
    EXPECT_EQ(f->CachedUnitCount(), 0u);
}

// Read units may be kept in a spare run of the block pools, which still holds what its last user
// wrote there: the records come out right all the same, and whatever the file does with the run
// when it closes, every run kept spare afterwards is whole memory of this process.
class UnitMemoryTest : public RecordCacheTest {};

TEST_F(UnitMemoryTest, UnitsInAReusedRunReadRight) {
    TNoRunReadyAhead settled;
    std::vector<uint8_t*> earlier;
    while (uint8_t* run = TakeSpareRun()) earlier.push_back(run);
    auto f = MakeTable(2000);
    session.DataBufferSize = 26 * 8;
    f->TrimCache();
    FakeFetchClient cursor;
    const auto expected = TenTimes(2000);
    // A first handle of the same size takes the block of units an earlier file may have left.
    auto first = std::make_unique<TDataFile>(&table);
    first->FileName = "D:\\T.DAT";
    first->OpenFile();
    first->CheckHeader();
    VisitScattered(*first, cursor, 2000, expected);
    auto* used = static_cast<uint8_t*>(platform::AllocateZeroedPages(BlockPoolRunBytes));
    ASSERT_NE(used, nullptr);
    std::memset(used, 0xA5, BlockPoolRunBytes);
    GiveSpareRun(used);
    VisitScattered(*f, cursor, 2000, expected);
    EXPECT_EQ(SpareRunCount(), 0u) << "the units took the spare run";
    EXPECT_EQ(f->UnitReads(), 7u);
    VisitScattered(*f, cursor, 2000, expected);
    f->CloseFile();
    first->CloseFile();
    f.reset();
    first.reset();
    std::vector<uint8_t*> after;
    while (uint8_t* run = TakeSpareRun()) after.push_back(run);
    for (uint8_t* run : after) std::memset(run, 0x3C, BlockPoolRunBytes);
    for (uint8_t* run : after) GiveSpareRun(run);
    for (uint8_t* run : earlier) GiveSpareRun(run);
}

// With a large data share most of it holds read units, which stand in for cached records: a
// walk scattered over the whole file reads each unit once from its first miss on, a record found
// in a unit needs neither a read nor a synchronisation, a record changed and written back by this
// process comes back changed, and dropping the cached records drops the units. The record objects
// keep the rest of the share.
TEST_F(RecordCacheTest, ALargeShareKeepsUnitsThatStandInForCachedRecords) {
    auto f = MakeTable(20000);  // 64 units of 315 records
    session.DataBufferSize = 8 << 20;
    session.MaxDataBufferRecords = 16;  // a few record objects: the others come from the units
    f->TrimCache();
    const int64_t budget = session.CacheBudget().Records;
    EXPECT_EQ(f->UnitCacheLimit(), static_cast<size_t>(budget / 8 * TDataFile::UnitShareEighths));
    ASSERT_EQ(f->CacheCapacity(), 16u);
    FakeFetchClient cursor;
    auto expected = TenTimes(20000);
    {
        CountingFiles io;
        VisitScattered(*f, cursor, 20000, expected);
        VisitScattered(*f, cursor, 20000, expected);
        EXPECT_EQ(f->UnitReads(), 64u);
        EXPECT_EQ(io.Reads, 64);
        EXPECT_EQ(cursor.Syncs, 64) << "one synchronisation a read, none for what the units hold";
    }
    // Record 5 changed and written back, then pushed out of the record objects.
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(&cursor, 5, 1, true, true, r));
    PutInt32(r->Data() + 22, -5);
    r->Modified = true;
    f->ReleaseRecord(r);
    f->WriteModifiedRecords();
    expected[5] = -5;
    for (int32_t n = 100; n < 200; ++n) {
        ASSERT_TRUE(f->GetRecord(&cursor, n, 1, true, true, r));
        f->ReleaseRecord(r);
    }
    ASSERT_EQ(f->FindCached(5), nullptr);
    CountingFiles io;
    VisitScattered(*f, cursor, 20000, expected);
    EXPECT_EQ(io.Reads, 0);
    f->DropCachedRecords();
    EXPECT_EQ(f->CachedUnitCount(), 0u);
    const int syncs = cursor.Syncs;
    ASSERT_TRUE(f->GetRecord(&cursor, 5, 1, true, true, r));
    EXPECT_EQ(GetInt32(r->Data() + 22), -5);
    f->ReleaseRecord(r);
    EXPECT_EQ(cursor.Syncs, syncs + 1);
    EXPECT_EQ(io.Reads, 1);
}

// The units' memory and the record objects' together keep within the data share, and a small
// table takes no more units than it has.
TEST_F(RecordCacheTest, TheUnitsTakeTheirPartOfTheShareAndNoMoreThanTheFileHas) {
    auto f = MakeTable(700);             // three units
    session.DataBufferSize = 256 << 20;  // a share far past the floor the record objects keep
    session.MaxDataBufferRecords = 1 << 30;
    f->TrimCache();
    const auto budget = static_cast<size_t>(session.CacheBudget().Records);
    EXPECT_LE(f->UnitCacheLimit() + f->CacheCapacity() * TDataFile::CachedRecordBytes(26), budget);
    EXPECT_GE(f->UnitCacheLimit() + f->CacheCapacity() * TDataFile::CachedRecordBytes(26), budget * 9 / 10);
    FakeFetchClient cursor;
    const auto expected = TenTimes(700);
    VisitScattered(*f, cursor, 700, expected);
    EXPECT_EQ(f->CachedUnitCount(), 3u);
    EXPECT_EQ(f->UnitReads(), 3u);
}

// More units than the unit cache holds: the least recently used go, and every record still comes
// whole from the unit it belongs to.
TEST_F(RecordCacheTest, UnitsPastTheCacheAreReplacedLeastRecentlyUsedFirst) {
    auto f = MakeTable(60000);  // 191 units, the cache holds 128
    session.DataBufferSize = 26 * 8;
    f->TrimCache();
    FakeFetchClient cursor;
    const auto expected = TenTimes(60000);
    CountingFiles io;
    // Stretches of 6,000 records one after the other, each walked in a scattered order: every
    // miss stays near the last one, and the units of older stretches give way.
    for (int round = 0; round < 2; ++round)
        for (int base = 0; base < 60000; base += 6000)
            for (int k = 0; k < 6000; ++k) {
                const int32_t n = base + (k * 769) % 6000 + 1;
                TRecord* r = nullptr;
                ASSERT_TRUE(f->GetRecord(&cursor, n, 1, true, true, r));
                ASSERT_EQ(CountOf(r), expected[static_cast<size_t>(n)]) << n;
                f->ReleaseRecord(r);
            }
    EXPECT_LE(f->CachedUnitCount(), TDataFile::UnitCacheBytes / (26 * 315));
    // Each unit is read once a round, a unit two stretches share at most twice.
    EXPECT_LE(f->UnitReads(), 2u * (191 + 10));
    EXPECT_LE(io.Reads, static_cast<int>(f->UnitReads()) + 2);
}

// The units follow this file's own writes: a record written back, a run over the border of two
// units and an appended record all show when the records come from the units again.
TEST_F(RecordCacheTest, UnitsFollowTheWritesOfTheirFile) {
    auto f = MakeTable(400);  // units 1..315 and 316..400 (short)
    session.DataBufferSize = 26 * 8;
    f->TrimCache();
    FakeFetchClient cursor;
    auto expected = TenTimes(401);
    VisitScattered(*f, cursor, 400, expected);
    ASSERT_EQ(f->CachedUnitCount(), 2u);
    for (int32_t n : {5, 315, 316, 398}) {
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(nullptr, n, 1, false, false, r));
        PutInt32(r->Data() + 22, -n);
        expected[static_cast<size_t>(n)] = -n;
        r->Modified = true;
        f->ReleaseRecord(r);
    }
    EXPECT_TRUE(f->WriteModifiedRecords());
    EXPECT_EQ(f->CachedUnitCount(), 2u);  // both took the bytes written
    TRecord* added = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 401, 1, false, false, added));
    added->Init(true);
    PutInt32(added->Data() + 22, 4010);
    added->Data()[21] = 1;
    added->Modified = true;
    f->ReleaseRecord(added);
    EXPECT_TRUE(f->WriteModifiedRecords());
    EXPECT_EQ(f->CachedUnitCount(), 1u);  // the short unit, written past its end, went
    CountingFiles io;
    VisitScattered(*f, cursor, 401, expected);
    VisitScattered(*f, cursor, 401, expected);
    EXPECT_EQ(io.Reads, 1);  // the second unit again, with the new record
}

// A write that fails part way leaves the file's bytes unknown: no unit keeps either the bytes
// from before or those meant to be written. The record keeps its change, unwritten, in the cache
// however many others are fetched meanwhile, and the next write puts it on the file whole.
TEST_F(RecordCacheTest, AFailedWriteLeavesNoUnitBehind) {
    auto f = MakeTable(400);
    session.DataBufferSize = 26 * 8;
    f->TrimCache();
    FakeFetchClient cursor;
    auto expected = TenTimes(400);
    VisitScattered(*f, cursor, 400, expected);
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 7, 1, false, false, r));
    r->Data()[10] = 'Z';           // in the part that reaches the file
    PutInt32(r->Data() + 22, -7);  // in the part that does not
    r->Modified = true;
    f->ReleaseRecord(r);
    {
        platform::TScopedFileFault fault{
            [](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                if (op == platform::TFileOperation::Write && path.ends_with("T.DAT"))
                    return platform::TFileFault{28, 16};
                return platform::TFileFault{};
            }};
        EXPECT_EQ(CodeOf([&] { f->WriteModifiedRecords(); }), DBE_WRITEERR);
    }
    EXPECT_EQ(f->CachedUnitCount(), 0u);
    uint8_t stored[26];
    ASSERT_EQ(f->ReadAt(f->RecordOffset(7), stored, sizeof stored), sizeof stored);
    ASSERT_EQ(stored[10], 'Z');
    ASSERT_EQ(GetInt32(stored + 22), 70);
    for (int32_t n = 200; n < 220; ++n) {
        ASSERT_TRUE(f->GetRecord(&cursor, n, 1, true, true, r));
        f->ReleaseRecord(r);
    }
    ASSERT_NE(f->FindCached(7), nullptr);
    ASSERT_TRUE(f->GetRecord(&cursor, 7, 1, true, true, r));
    EXPECT_TRUE(r->Modified);
    EXPECT_EQ(r->Data()[10], 'Z');
    EXPECT_EQ(GetInt32(r->Data() + 22), -7);
    f->ReleaseRecord(r);
    EXPECT_TRUE(f->WriteModifiedRecords());
    ASSERT_EQ(f->ReadAt(f->RecordOffset(7), stored, sizeof stored), sizeof stored);
    EXPECT_EQ(stored[10], 'Z');
    EXPECT_EQ(GetInt32(stored + 22), -7);
}

// While the file's stored bytes are trusted (its writer holds the write lock), the units stand
// in for them: a journaled write-back of scattered changed records reads no image of them and
// writes them with the gaps between them in one go. Taking the writes back restores the file
// byte for byte, also after that write failed part way. Without units each record is read
// (and known) when changed, and written alone.
TEST_F(RecordCacheTest, TrustedUnitsGiveTheJournalItsImagesAndFillTheGaps) {
    auto f = MakeTable(400);  // units 1..315 and 316..400 (short)
    session.DataBufferSize = 26 * 8;
    f->TrimCache();
    FakeFetchClient cursor;
    const auto expected = TenTimes(400);
    auto stored = [&] {
        std::vector<uint8_t> bytes(26 * 400);
        EXPECT_EQ(f->ReadAt(f->RecordOffset(1), bytes.data(), static_cast<uint32_t>(bytes.size())),
                  bytes.size());
        return bytes;
    };
    const std::vector<uint8_t> before = stored();
    struct TCase {
        bool units;
        bool failing;  // the first write stops after a record, the disk full
        int reads;     // from the changes on
        int writes;    // tried
    };
    // The case without units first: the others leave known ranges behind.
    for (const TCase& c : {TCase{false, false, 4, 4}, TCase{true, false, 0, 1}, TCase{true, true, 0, 1}}) {
        SCOPED_TRACE(::testing::Message() << "units " << c.units << ", failing " << c.failing);
        f->DropCachedRecords();
        if (c.units) VisitScattered(*f, cursor, 400, expected);
        ASSERT_EQ(f->CachedUnitCount(), c.units ? 2u : 0u);
        f->TrustStoredBytes(true);
        f->BeginWriteJournal();
        int reads = 0, writes = 0;
        {
            platform::TScopedFileFault hook{
                [&](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    if (!path.ends_with("T.DAT")) return platform::TFileFault{};
                    if (op == platform::TFileOperation::Read) ++reads;
                    if (op == platform::TFileOperation::Write && ++writes == 1 && c.failing)
                        return platform::TFileFault{28, 26};
                    return platform::TFileFault{};
                }};
            // Far apart in the file, and in both units.
            for (int32_t n : {5, 9, 300, 390}) {
                TRecord* r = nullptr;
                ASSERT_TRUE(f->GetRecord(nullptr, n, 1, false, false, r));
                PutInt32(r->Data() + 22, -n);
                r->Modified = true;
                f->ReleaseRecord(r);
            }
            if (c.failing)
                EXPECT_EQ(CodeOf([&] { f->WriteModifiedRecords(); }), DBE_WRITEERR);
            else
                EXPECT_TRUE(f->WriteModifiedRecords());
        }
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(writes, c.writes);
        EXPECT_TRUE(f->TakeBackWrites());
        f->TrustStoredBytes(false);
        // Read untrusted: the file's bytes do not become known for the next case.
        EXPECT_EQ(stored(), before);
    }
}

// A read-ahead into a cache full of changed records makes room by writing them back; the changed
// records within the span read keep their new contents, in the cache and in the file (the bytes
// read before the write-back are older than theirs).
TEST_F(RecordCacheTest, ARecordChangedWithinAReadAheadKeepsItsChange) {
    auto f = MakeTable(400);
    session.DataBufferSize = 26 * 8;
    f->TrimCache();
    ASSERT_EQ(f->CacheCapacity(), 8u);
    for (int32_t n = 2; n <= 9; ++n) {
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(nullptr, n, 1, false, false, r));
        PutInt32(r->Data() + 22, -n);
        r->Modified = true;
        f->ReleaseRecord(r);
    }
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 1, 1, false, true, r));  // reads 1..315 ahead
    EXPECT_EQ(CountOf(r), 10);
    f->ReleaseRecord(r);
    auto check = [&](const char* when) {
        for (int32_t n = 2; n <= 9; ++n) {
            ASSERT_TRUE(f->GetRecord(nullptr, n, 1, false, false, r));
            EXPECT_EQ(CountOf(r), -n) << when << " record " << n;
            f->ReleaseRecord(r);
        }
    };
    check("cached");
    f->WriteModifiedRecords();
    f->DropCachedRecords();
    check("stored");
}

// A walk near in the file that never comes back to a unit stops reading whole units after a
// trial: one record in each unit, the units read give way to single records, with a unit now
// and then to notice a walk that comes back.
TEST_F(RecordCacheTest, AWalkThatDoesNotComeBackToItsUnitsReadsSingleRecords) {
    auto f = MakeTable(60000);
    session.DataBufferSize = 26 * 8;
    f->TrimCache();
    FakeFetchClient cursor;
    CountingFiles io;
    for (int32_t unit = 0; unit < 190; ++unit) {
        const int32_t n = unit * 315 + 7;
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(&cursor, n, 1, true, true, r));
        ASSERT_EQ(CountOf(r), n * 10);
        f->ReleaseRecord(r);
    }
    EXPECT_EQ(io.Reads, 190);
    EXPECT_GE(f->UnitReads(), 32u);
    EXPECT_LE(f->UnitReads(), 32u + 190 / 16 + 1);
}

// ---- Units read ahead of seeks ----

// A cursor that finds every record by a seek (no walk of steps) and, once told, finds the table
// changed by another process at its next read: it drops what the file keeps, as a cursor
// re-synchronising does.
class SeekingClient : public FakeFetchClient {
public:
    explicit SeekingClient(TDataFile& file) : File(file) { Walk = 0; }
    bool SyncBeforeRead() override {
        if (!ChangedElsewhere) return false;
        ChangedElsewhere = false;
        File.DropCachedRecords();
        return true;
    }
    // The records after r are visited next, up to the end of the file.
    int32_t CountConsecutiveRecords(int32_t r, int, int32_t max) override {
        return std::min(max, File.Header.NextRecordNo - r);
    }
    // Seeks record n and steps to the one after it (the end of a run of equal keys), as a join
    // does unless the index tells where the run ends (Steps false); both must hold ten times their
    // number unless `expect` says otherwise.
    void SeekAndStep(int32_t n, int32_t expect = 0) {
        for (int32_t k : {n, n + 1}) {
            if (k != n && !Steps) return;
            if (k >= File.Header.NextRecordNo) return;
            TRecord* r = nullptr;
            // A read that found the table changed starts over, as the cursor's does.
            if (!File.GetRecord(this, k, 1, true, true, r)) {
                ASSERT_TRUE(File.GetRecord(this, k, 1, true, true, r));
            }
            const int32_t wanted = k == n && expect != 0 ? expect : k * 10;
            EXPECT_EQ(GetInt32(r->Data() + 22), wanted) << "record " << k;
            File.ReleaseRecord(r);
        }
    }
    TDataFile& File;
    bool ChangedElsewhere = false;
    bool Steps = true;
};

// Seeks in ascending record order that use several records of each unit read the units ahead of
// them, twice as many at each read up to a quarter of the units kept, where one read a unit each
// would take 64 or 191: the walk ends right at the short last unit, a file of more units than the
// cache keeps gives up the slots filled longest ago, and a record appended afterwards is read from
// the file, not from the unit that held the old end.
TEST_F(RecordCacheTest, AscendingSeeksReadUnitsAheadInFewReads) {
    struct TCase {
        int32_t Records;
        bool Steps;
        int Reads;  // the first miss alone, then runs of 3, 5, 9, 17 units and so on
    };
    // 64 units in 84 slots take runs up to 22 units and the 8 left; 191 units in 128 slots runs up
    // to 33 units, the slots taken again from the first.
    for (const TCase& c :
         {TCase{20000, true, 1 + 6}, TCase{20000, false, 1 + 6}, TCase{60000, true, 1 + 9}}) {
        SCOPED_TRACE(::testing::Message() << c.Records << (c.Steps ? " with steps" : " seeks alone"));
        auto f = MakeTable(c.Records);
        session.DataBufferSize = 26 * 8;
        f->TrimCache();
        SeekingClient cursor(*f);
        cursor.Steps = c.Steps;
        {
            CountingFiles io;
            for (int32_t n = 1; n <= c.Records; n += 10) cursor.SeekAndStep(n);
            cursor.SeekAndStep(c.Records);
            EXPECT_EQ(io.Reads, c.Reads);
            EXPECT_EQ(f->UnitReads(), static_cast<uint64_t>(c.Reads - 1));
        }
        TRecord* r = nullptr;
        ASSERT_TRUE(f->GetRecord(nullptr, c.Records + 1, 1, false, false, r));
        r->Init(true);
        PutInt32(r->Data() + 22, (c.Records + 1) * 10);
        r->Modified = true;
        f->ReleaseRecord(r);
        ASSERT_TRUE(f->WriteModifiedRecords());
        for (int32_t n = c.Records - 10; n <= c.Records + 1; ++n) cursor.SeekAndStep(n);
        f->CloseFile();
    }
}

// What the units read ahead hold never wins over a change: a record this process changed and
// wrote back comes out changed after it left the record cache, and a record another process
// changed comes out changed once the cursor found the table changed.
TEST_F(RecordCacheTest, UnitsReadAheadGiveWayToChanges) {
    auto f = MakeTable(20000);
    session.DataBufferSize = 26 * 8;
    f->TrimCache();
    SeekingClient cursor(*f);
    for (int32_t n = 1; n <= 3001; n += 10) cursor.SeekAndStep(n);
    ASSERT_GE(f->CachedUnitCount(), 16u) << "units 0 to 16 are kept";
    // Changed here and written back while the units hold the record.
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, 3011, 1, false, false, r));
    PutInt32(r->Data() + 22, -3011);
    r->Modified = true;
    f->ReleaseRecord(r);
    ASSERT_TRUE(f->WriteModifiedRecords());
    for (int32_t n = 1; n <= 80; n += 10) cursor.SeekAndStep(n);  // pushes 3011 out of the cache
    ASSERT_EQ(f->FindCached(3011), nullptr);
    cursor.SeekAndStep(3011, -3011);
    // Changed by another handle of the file.
    {
        TDataFile other(&table);
        other.FileName = "D:\\T.DAT";
        other.OpenFile();
        other.CheckHeader();
        ASSERT_TRUE(other.GetRecord(nullptr, 4001, 1, false, false, r));
        PutInt32(r->Data() + 22, -4001);
        r->Modified = true;
        other.ReleaseRecord(r);
        ASSERT_TRUE(other.WriteModifiedRecords());
        other.CloseFile();
    }
    cursor.ChangedElsewhere = true;
    cursor.SeekAndStep(4001, -4001);
    for (int32_t n = 4011; n <= 6001; n += 10) cursor.SeekAndStep(n);
}

// A read ahead that fails costs only the reading ahead: the record asked for comes from its own
// read, and a fault of that read is the engine's read error.
TEST_F(RecordCacheTest, AFailedReadAheadFallsBackToTheRecordsOwnRead) {
    auto f = MakeTable(20000);
    session.DataBufferSize = 26 * 8;
    f->TrimCache();
    SeekingClient cursor(*f);
    const uint32_t unitBytes = 26 * 315;
    bool failAll = false;
    int failed = 0;
    platform::TScopedFileFault faults{
        [&](platform::TFileOperation op, const std::string&, int64_t, uint32_t count) {
            // The miss's own read takes two units at most.
            if (op == platform::TFileOperation::Read && (failAll || count > 2 * unitBytes)) {
                ++failed;
                return platform::TFileFault{5, -1};
            }
            return platform::TFileFault{};
        }};
    for (int32_t n = 1; n <= 2001; n += 10) cursor.SeekAndStep(n);
    EXPECT_GT(failed, 0) << "reads ahead were tried";
    failAll = true;
    TRecord* r = nullptr;
    EXPECT_EQ(CodeOf([&] { f->GetRecord(&cursor, 9001, 1, true, true, r); }), DBE_READERR);
    EXPECT_EQ(r, nullptr);
    failAll = false;
    cursor.SeekAndStep(9001);
}

// Once a walk of ascending seeks reads the most units at a time, the run after the one it uses
// comes in on a thread of the file's own: the records come out as they are; records this process
// writes back meanwhile and records another process changed come out changed, wherever the run
// on the thread stands; a read of the thread's that fails leaves the walk to read the run itself.
TEST_F(RecordCacheTest, RunsReadOnTheThreadGiveWayToChangesAndFailures) {
    const ThreadDoesItsReads onTheThread;
    auto f = MakeTable(60000);
    session.DataBufferSize = 26 * 8;
    f->TrimCache();
    SeekingClient cursor(*f);
    const std::thread::id walker = std::this_thread::get_id();
    std::atomic<int> threadReads{0}, failed{0};
    std::atomic<bool> failThread{false};
    platform::TScopedFileFault faults{
        [&](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
            if (op != platform::TFileOperation::Read || std::this_thread::get_id() == walker)
                return platform::TFileFault{};
            ++threadReads;
            if (!failThread) return platform::TFileFault{};
            ++failed;
            return platform::TFileFault{5, -1};
        }};
    for (int32_t n = 1; n <= 20001; n += 10) cursor.SeekAndStep(n);
    // A record changed every three units ahead of the walk: by this file, then by another handle.
    auto change = [](TDataFile& file, int32_t from, int32_t to) {
        for (int32_t n = from; n <= to; n += 1000) {
            TRecord* r = nullptr;
            ASSERT_TRUE(file.GetRecord(nullptr, n, 1, false, false, r));
            PutInt32(r->Data() + 22, -n);
            r->Modified = true;
            file.ReleaseRecord(r);
        }
        ASSERT_TRUE(file.WriteModifiedRecords());
    };
    {
        // Under the file's lock, as a cut back after a failed append writes: the run on the
        // thread is settled without a wait on that lock.
        TFileLockScope hold(*f);
        change(*f, 20011, 30001);
    }
    for (int32_t n = 20011; n <= 30001; n += 10) cursor.SeekAndStep(n, (n - 20011) % 1000 == 0 ? -n : 0);
    // Another handle changes a record of the run on the thread while the walk is two units short
    // of it; the walk then finds the table changed in the unit before the run.
    int32_t n = 30011;
    for (; f->FirstUnitReadAhead() < 0; n += 10) cursor.SeekAndStep(n);
    const int32_t run = f->FirstUnitReadAhead();
    const int32_t first = run * 315 + 1;
    cursor.Steps = false;  // no record of the next unit before the change
    for (; (n - 1) / 315 < run - 1; n += 10) cursor.SeekAndStep(n);
    ASSERT_EQ(f->FirstUnitReadAhead(), run) << "the run is still on the thread";
    // (Whether the first walk's runs already went to the thread depends on how it was scheduled
    // on a loaded machine; by now one has.)
    int32_t changed = first + 100;
    while (changed % 10 != n % 10) ++changed;  // a record the walk seeks
    {
        TDataFile other(&table);
        other.FileName = "D:\\T.DAT";
        other.OpenFile();
        other.CheckHeader();
        change(other, changed, changed);
        other.CloseFile();
    }
    cursor.ChangedElsewhere = true;
    for (; n <= first + 700; n += 10) cursor.SeekAndStep(n, n == changed ? -n : 0);
    EXPECT_GT(threadReads, 0) << "runs were read on the thread";
    failThread = true;
    for (; n <= 60000; n += 10) cursor.SeekAndStep(n);
    EXPECT_GT(failed, 0) << "reads on the thread failed";
    f->CloseFile();
}

}  // namespace
}  // namespace dbengine
