// The table engine beside SQLite on the same catalog-shaped records: bulk inserts, key lookups,
// ranges, filtered scans, positioning by record number, updates and delete-then-reinsert.
// Every workload runs on both engines, each in a child process of its own (so that peak
// resident memory belongs to one engine); their result counts and checksums must agree.
//
//   engine_vs_sqlite [--records N] [--lookups L] [--buffers MB] [--csv FILE] [--folder DIR]
//                    [--only WORKLOAD[,WORKLOAD...]]
//   engine_vs_sqlite --smoke        (N = 1,000 and a few lookups: the agreement check of the test run)
//
// Exit status 0 when both engines agree on every workload, 1 when they do not, 2 on an error.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/FieldDescriptor.h"
#include "dbengine/index/IndexFormat.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/session/Engine.h"
#include "dbengine/testsupport/CatalogTable.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"
#include "platform/Paths.h"

// The memo comment of every tenth record is written through the cursor's BLOB access. Building
// with -DKORVANE_BENCH_MEMO=0 leaves comments out on both sides (so both do the same work); that
// is also the default where the cursor has no BLOB access.
#ifndef KORVANE_BENCH_MEMO
#if __has_include("dbengine/cursor/CursorBlob.h")
#define KORVANE_BENCH_MEMO 1
#else
#define KORVANE_BENCH_MEMO 0
#endif
#endif

#include "bench/CatalogEntries.h"
#include "bench/ChildRuns.h"

namespace {

using namespace korvane_bench;

using Clock = std::chrono::steady_clock;

// ---- Options ----

struct TOptions {
    // The other sizes follow from this in SizesFor. ParseOptions accepts 1 to 10,000,000, which
    // also keeps the record numbers of Positions within 32 bits.
    int64_t Records = 100000;
    int64_t Lookups = 100000;
    int64_t BufferMb = 0;  // 0: each engine's default buffer sizes
    std::string Csv;
    std::string Folder = "/tmp";
    bool Smoke = false;
    // The two sides run alternately this often, each from a fresh load; each side's best time counts.
    int Rounds = 1;
    // Workloads to run and report (a name or the start of names, e.g. "filter_prefix"); empty:
    // all. The exclusive insert always runs, as every other workload reads its table.
    std::vector<std::string> Only;
};

// A name selects each workload that starts with it: "update" takes update_nonkey and update_key,
// and "filter_prefix" takes that filter's activate, walk and count.
bool Selected(const std::vector<std::string>& only, const std::string& workload) {
    if (only.empty()) return true;
    for (const std::string& name : only)
        if (workload.rfind(name, 0) == 0) return true;
    return false;
}

// Name lengths of the catalog (FileName, FolderName, ArchiveID).
constexpr uint8_t FileNameLength = 64;
constexpr uint8_t FolderNameLength = 96;
constexpr uint8_t ArchiveIdLength = 32;

// How much each workload does. Both sides receive the same values, without which their counts and
// checksums could not be compared.
struct TSizes {
    int64_t Records, Lookups, Volumes, Ranges, Positions, Updates, Reinserts, MemoReads;
};

// Derives the workload sizes and sets EntriesPerVolume, which is not local. main calls this before
// it starts a child, so both sides generate their entries from the same setting.
TSizes SizesFor(const TOptions& o) {
    TSizes s{};
    s.Records = o.Records;
    s.Lookups = o.Lookups;
    s.Volumes = std::max<int64_t>(5, o.Records / 1000);
    // Both divisions round up. 100,000 records give 100 volumes of 1,000 entries; 3 records start
    // from 5 volumes, get 1 entry per volume, and the volume count is then corrected to 3 so that
    // no volume is left empty.
    EntriesPerVolume = std::min<int64_t>((o.Records + s.Volumes - 1) / s.Volumes, 100000);
    s.Volumes = (o.Records + EntriesPerVolume - 1) / EntriesPerVolume;
    s.Ranges = std::min<int64_t>(s.Volumes, 20);
    s.Positions = std::min<int64_t>(o.Records, o.Smoke ? 200 : 1000);
    // Updates and reinserts each take at most a tenth of the records. Together they stay within
    // one pass of Permuted, so DeleteReinsert can pick entries that the updates did not touch.
    s.Updates = std::min<int64_t>(o.Records / 10, 10000);
    s.Reinserts = std::min<int64_t>(o.Records / 10, 5000);
    // Rounded up because entry 0 carries a comment too: 1,001 records have 101 commented entries,
    // 0 to 1,000 in steps of ten.
    s.MemoReads = KORVANE_BENCH_MEMO ? std::min<int64_t>((o.Records + 9) / 10, 10000) : 0;
    return s;
}

// The key of a lookup: every tenth misses (no such volume); the others search with another case.
TEntry LookupKey(int64_t k, int64_t records) {
    // The key depends on k and the record count alone, so both sides search for the same sequence.
    // Different bits of the hash choose the entry, the letter case and the miss; entries may
    // repeat, and the misses are about one in ten rather than each tenth k.
    uint64_t h = Mix(static_cast<uint64_t>(k) ^ 0x5DEECE66Dull);
    TEntry e = MakeEntry(static_cast<int64_t>(h % static_cast<uint64_t>(records)));
    e.FileName = (h >> 40) % 2 == 0 ? Upper(e.FileName) : Lower(e.FileName);
    if ((h >> 50) % 10 == 0) e.VolumeLabel = "NOSUCH";
    return e;
}

// A permutation of 0..n-1 by a stride prime to n: distinct entries for the update workloads.
int64_t Permuted(int64_t k, int64_t n) {
    // With a stride prime to n, the values k = 0 to n-1 map one to one onto 0 to n-1. For n =
    // 1,000 the stride is 7919, and k = 0, 1, 2 give 17, 936, 855. Callers keep k below n, or
    // entries would repeat.
    for (int64_t stride : {7919, 104729, 1299709, 15485863})
        if (std::gcd(stride, n) == 1) return (k * stride + 17) % n;
    // Reached when n shares a factor with each of the strides; the plain order is still a
    // permutation.
    return k % n;
}

// The k-th entry that carries a comment (every tenth), in a scattered order.
int64_t CommentedEntry(int64_t k, int64_t records) {
    // Permutes the groups of ten and takes the first entry of the chosen group. With 1,000 records
    // there are 100 groups: k = 0 gives entry 170 and k = 1 gives entry 360; the highest possible
    // is 990.
    return 10 * Permuted(k, (records + 9) / 10);
}

// The checksum of a comment: its length and its last character.
int64_t CommentSum(const std::string& text) {
    // For example "abc" gives 3 + 99 = 102. This shows a wrong length or a cut end without
    // comparing whole texts.
    return text.empty() ? 0 : static_cast<int64_t>(text.size()) + static_cast<uint8_t>(text.back());
}

// The renamed folder of a key update: "\Dxx" becomes "\Exx" (still unique, same width).
std::string MovedFolder(std::string folder) {
    // Replaces the character at index 1 whatever it is, so the folder must have at least two
    // characters. The length stays the same and still fits the field.
    folder[1] = 'E';
    return folder;
}

// The filtered scans: one expression in each engine's language, same meaning.
struct TFilterCase {
    // Name becomes the middle of the workload names, such as filter_prefix_walk, and must hold no
    // space because the result lines are split at spaces.
    const char* Name;
    // The two texts must select the same rows: the count and the Tag sum of both sides are
    // compared for each case.
    std::string EngineText;
    std::string SqlWhere;
};

std::vector<TFilterCase> FilterCases(const TSizes& s) {
    // A volume from the middle of the range. The first case searches for it in lower case, which
    // matches in SQLite because VolumeLabel is declared NOCASE; CategoryCode has no such
    // collation, so its value is given in the exact case.
    std::string volume = VolumeLabelOf(s.Volumes / 2);
    return {
        {"indexed_eq", "VolumeLabel = '" + Lower(volume) + "'", "VolumeLabel = '" + Lower(volume) + "'"},
        {"unindexed_eq", "CategoryCode = 'MUSIC'", "CategoryCode = 'MUSIC'"},
        {"prefix", "FileName = 'rep*'", "FileName LIKE 'rep%'"},
        {"and_mixed", "VolumeLabel = '" + volume + "' and CategoryCode = 'MUSIC'",
         "VolumeLabel = '" + volume + "' AND CategoryCode = 'MUSIC'"},
    };
}

// ---- Measuring ----

struct TResult {
    // Travels from the child to the parent as one text line, so a new field has to be added both
    // to the fprintf in RunSide and to the sscanf in RunChild.
    std::string Workload;
    int64_t Count = 0;
    int64_t Checksum = 0;
    double Seconds = 0;
    // The operations timed, or 0 where the number is known only after the run; PerSecond then
    // divides the count instead.
    int64_t Ops = 0;
    double BytesPerRecord = 0;
    int64_t PeakKb = 0;
};

// Adds up the regular files directly in the folder whose names start with the prefix, in any
// letter case. The prefix "bench.db" therefore takes in SQLite's side files such as bench.db-wal
// as well.
int64_t FolderBytes(const std::string& folder, const std::string& prefix) {
    int64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && Upper(entry.path().filename().string()).rfind(Upper(prefix), 0) == 0)
            total += static_cast<int64_t>(entry.file_size());
    return total;
}

// One side of the comparison. Each workload returns its result count and checksum (the sum of
// the Tag values it saw, so that a wrong record shows even when the count is right).
class TSide {
public:
    virtual ~TSide() = default;
    // Bytes the main table occupies on disk.
    virtual int64_t DiskBytes() = 0;
    // Bytes of the table of the shared insert, measured before it is dropped.
    int64_t SharedDiskBytes = 0;

    // The workloads add to count and sum or set them, and rely on both starting at zero, as
    // RunSide's fresh TResult provides. InsertExclusive must come first, as it creates the table
    // that the others use, and OpenForReading must come before the reads and updates.
    virtual void InsertExclusive(int64_t& count, int64_t& sum) = 0;
    virtual void InsertShared(int64_t& count, int64_t& sum) = 0;
    virtual void OpenForReading() = 0;
    virtual void Lookups(int64_t& count, int64_t& sum) = 0;
    virtual void Ranges(int64_t& count, int64_t& sum) = 0;
    // The filter calls form a sequence: activate, then walk or count, then drop. Walk and count
    // depend on state that activate leaves in the side.
    virtual void FilterActivate(const TFilterCase& f, int64_t& count, int64_t& sum) = 0;
    virtual void FilterWalk(const TFilterCase& f, int64_t& count, int64_t& sum) = 0;
    virtual void FilterCount(const TFilterCase& f, int64_t& count, int64_t& sum) = 0;
    virtual void FilterDrop() = 0;
    virtual void Positions(int64_t& count, int64_t& sum) = 0;
    virtual void MemoReads(int64_t& count, int64_t& sum) = 0;
    virtual void UpdateNonKey(int64_t& count, int64_t& sum) = 0;
    virtual void UpdateKey(int64_t& count, int64_t& sum) = 0;
    virtual void DeleteReinsert(int64_t& count, int64_t& sum) = 0;
    virtual void CountAll(int64_t& count, int64_t& sum) = 0;

    // Set by RunChild after construction and before RunSide, so a constructor must not use it.
    TSizes Sizes{};
    std::string Folder;
};

// Runs every workload on one side and writes one line per workload to out.
void RunSide(TSide& side, const TSizes& s, const std::vector<std::string>& only, FILE* out) {
    // Runs one workload if it is chosen: resets the peak memory, times the work, then writes the
    // result line. Disk size and peak are read after the clock has stopped.
    auto run = [&](const std::string& name, int64_t ops, const std::function<void(int64_t&, int64_t&)>& work,
                   bool sharedTable = false) {
        if (name != "insert_exclusive" && !Selected(only, name)) return;
        ResetPeak();
        TResult r;
        r.Workload = name;
        // The table every later workload reads is loaded whether chosen or not; a profile leaves it out then.
        const bool profiled = Selected(only, name);
        // Switched on before the clock starts and off after it has been read, so the switching
        // does not count as time of the workload.
        if (profiled) PerfControl("enable\n");
        auto start = Clock::now();
        work(r.Count, r.Checksum);
        r.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (profiled) PerfControl("disable\n");
        r.PeakKb = PeakKb();
        r.Ops = ops;
        // The shared table is already gone when its workload returns, so its size comes from the
        // value the side noted before dropping it.
        int64_t bytes = sharedTable ? side.SharedDiskBytes : side.DiskBytes();
        r.BytesPerRecord = static_cast<double>(bytes) / static_cast<double>(std::max<int64_t>(s.Records, 1));
        // Seven fields separated by spaces, in the order in which RunChild scans them.
        std::fprintf(out, "%s %" PRId64 " %" PRId64 " %.9f %" PRId64 " %.3f %" PRId64 "\n",
                     r.Workload.c_str(), r.Count, r.Checksum, r.Seconds, r.Ops, r.BytesPerRecord, r.PeakKb);
        std::fflush(out);
    };
    run("insert_exclusive", s.Records, [&](int64_t& c, int64_t& x) { side.InsertExclusive(c, x); });
    run(
        "insert_shared", s.Records, [&](int64_t& c, int64_t& x) { side.InsertShared(c, x); }, true);
    // Runs outside the timing, and also when no read is chosen, because the updates and the final
    // count depend on the state it sets up.
    side.OpenForReading();
    run("lookup", s.Lookups, [&](int64_t& c, int64_t& x) { side.Lookups(c, x); });
    // An operation count of 0 makes the rate rows per second, since the number of rows in the
    // ranges is not known beforehand.
    run("range_walk", 0, [&](int64_t& c, int64_t& x) { side.Ranges(c, x); });
    for (const TFilterCase& f : FilterCases(s)) {
        std::string prefix = std::string("filter_") + f.Name;
        const bool any = Selected(only, prefix + "_activate") || Selected(only, prefix + "_walk") ||
                         Selected(only, prefix + "_count");
        // With none of its three workloads chosen, the filter is not even activated.
        if (!any) continue;
        // A walk or a count needs the filter active, chosen or not.
        if (!Selected(only, prefix + "_activate")) {
            // Activates the filter untimed and throws the result away. The run call below then
            // skips the activation by the same test, so the filter is activated once either way.
            int64_t c = 0, x = 0;
            side.FilterActivate(f, c, x);
        }
        run(prefix + "_activate", 1, [&](int64_t& c, int64_t& x) { side.FilterActivate(f, c, x); });
        run(prefix + "_walk", 0, [&](int64_t& c, int64_t& x) { side.FilterWalk(f, c, x); });
        run(prefix + "_count", 1, [&](int64_t& c, int64_t& x) { side.FilterCount(f, c, x); });
        // Drops the filter before the next case, so one case does not narrow the rows of another.
        side.FilterDrop();
    }
    run("recno", s.Positions, [&](int64_t& c, int64_t& x) { side.Positions(c, x); });
    run("memo_read", s.MemoReads, [&](int64_t& c, int64_t& x) { side.MemoReads(c, x); });
    // The workloads that change records follow the reads. update_nonkey must also stay before
    // update_key: both find the same entries by their generated keys, and update_key changes the
    // folder in that key.
    run("update_nonkey", s.Updates, [&](int64_t& c, int64_t& x) { side.UpdateNonKey(c, x); });
    run("update_key", s.Updates, [&](int64_t& c, int64_t& x) { side.UpdateKey(c, x); });
    // Each entry counts twice, once for the delete and once for the insert, as the sides count it
    // too.
    run("delete_reinsert", 2 * s.Reinserts, [&](int64_t& c, int64_t& x) { side.DeleteReinsert(c, x); });
    run("count_all", 1, [&](int64_t& c, int64_t& x) { side.CountAll(c, x); });
}

// ---- The engine ----

using namespace dbengine;

// The file entries table of a catalog: fields, primary index, "ByTag" and "ByVolumeLabel".
TTableDefinition CatalogEntries() {
    return testsupport::CatalogEntries(FileNameLength, FolderNameLength, ArchiveIdLength);
}

// Field numbers for PutField, GetField and the BLOB calls. They must agree with the table
// definition that CatalogEntries returns.
constexpr uint16_t fnFileName = 1, fnVolumeLabel = 2, fnFolderName = 3, fnArchiveId = 4, fnFileSize = 5,
                   fnDate = 6, fnTime = 7, fnAttribute = 8, fnCategory = 9, fnComment = 10, fnTag = 11;

// The table engine's side. One cursor, Reader, serves everything after the inserts, with Record as
// the buffer for keys and new records and Out as the buffer for records read.
class TEngineSide : public TSide {
public:
    TEngineSide(const std::string& folder, int64_t bufferMb) {
        InitializeEngine();
        Session = GetEngineSession();
        if (bufferMb > 0) {
            // Megabytes become bytes, capped at what 32 bits can hold: 2,048 MB would be
            // 2,147,483,648 and is cut to 2,147,483,647.
            int32_t bytes = static_cast<int32_t>(std::min<int64_t>(bufferMb << 20, INT32_MAX));
            Session->DataBufferSize = bytes;
            // The limits by number of records and blocks are raised to the maximum, so that the
            // size in bytes is what bounds the buffers. Data, index and BLOB buffers each get the
            // full size asked for.
            Session->MaxDataBufferRecords = INT32_MAX;
            Session->IndexBufferSize = bytes;
            Session->BlobBufferSize = bytes;
            Session->MaxBlobBufferBlocks = INT32_MAX;
        }
        Folder = folder;
        Database = Session->OpenDataDirectory("B:\\", "B:\\", false);
    }
    ~TEngineSide() override {
        // The cursor has to go before the engine it works on is finalized; as a member it would
        // otherwise be destroyed only after this body.
        Reader.reset();
        FinalizeEngine();
    }

    int64_t DiskBytes() override { return FolderBytes(Folder, MainTable + "."); }

    void InsertExclusive(int64_t& count, int64_t& sum) override { Insert(MainTable, true, count, sum); }

    void InsertShared(int64_t& count, int64_t& sum) override {
        Insert(SharedTable, false, count, sum);
        // Taken before DeleteTable below, as the files are gone afterwards. Measuring and dropping
        // fall within the timed work, and SQLite's side does both within its time as well.
        SharedDiskBytes = FolderBytes(Folder, SharedTable + ".");
        TDataCursor c(Database);
        c.SetTableName(SharedTable);
        c.SetExclusive(true);
        c.DeleteTable();
    }

    void OpenForReading() override {
        Reader = std::make_unique<TDataCursor>(Database);
        Reader->SetTableName(MainTable);
        Reader->OpenCursor();
        // The primary index. FindKey with four key fields and the record numbers in Positions both
        // depend on it being the active one.
        Reader->SetIndexNumber(0);
        Record.assign(Reader->GetRecordSize(), 0);
        Out.assign(Reader->GetRecordSize(), 0);
    }

    void Lookups(int64_t& count, int64_t& sum) override {
        for (int64_t k = 0; k < Sizes.Lookups; ++k) {
            FillKey(Record.data(), LookupKey(k, Sizes.Records));
            // The 4 is the number of key fields to compare, the four that FillKey sets. A miss
            // adds nothing to the count or the sum, so both sides must miss on the same keys.
            if (Reader->FindKey(false, Record.data(), 4, false, 0, Out.data())) {
                ++count;
                sum += TagOf(Out.data());
            }
        }
    }

    void Ranges(int64_t& count, int64_t& sum) override {
        Reader->SetIndexName("ByVolumeLabel");
        for (int64_t r = 0; r < Sizes.Ranges; ++r) {
            TEntry e;
            e.VolumeLabel = Lower(VolumeLabelOf(Permuted(r, Sizes.Volumes)));
            Fill(Record.data(), e);
            // The same buffer serves as lower and upper bound with one field compared, so the
            // range is all the entries of that volume.
            Reader->SetRange(false, Record.data(), 1, Record.data(), 1);
            Reader->SetToBegin();
            while (Reader->GetNextRecord(Out.data()) == 0) {
                ++count;
                sum += TagOf(Out.data());
            }
        }
        // Restores the state that OpenForReading set up. Without it, the later workloads would
        // search by the wrong index and see just the last volume.
        Reader->ResetRange();
        Reader->SetIndexNumber(0);
    }

    void FilterActivate(const TFilterCase& f, int64_t& count, int64_t&) override {
        // The filter is kept in a member because FilterDrop needs it to remove the same one.
        Filter =
            Reader->AddFilter(nullptr, f.EngineText, nullptr, false, nullptr, false, true, true, true, false);
        Reader->ActivateFilter(Filter);
        // Activation returns no rows; both sides report 1, so that the comparison of counts holds.
        count = 1;
    }
    void FilterWalk(const TFilterCase&, int64_t& count, int64_t& sum) override {
        Reader->SetToBegin();
        while (Reader->GetNextRecord(Out.data()) == 0) {
            ++count;
            sum += TagOf(Out.data());
        }
    }
    void FilterCount(const TFilterCase&, int64_t& count, int64_t&) override {
        count = Reader->GetRecordCount();
    }
    void FilterDrop() override {
        Reader->DropFilter(Filter);
        Filter = nullptr;
    }

    void Positions(int64_t& count, int64_t& sum) override {
        for (int64_t k = 0; k < Sizes.Positions; ++k) {
            // Record numbers count from 1, while the SQLite side passes the same permuted value as
            // an OFFSET that counts from 0.
            int32_t recNo = static_cast<int32_t>(Permuted(k, Sizes.Records) + 1);
            if (Reader->SetToRecNo(recNo) && Reader->GetCurrentRecord(Out.data(), false) == 0) {
                ++count;
                // Weighting by k + 1 ties each record to its position. Tags 5 and 9 give 5 + 18 =
                // 23, but 9 + 10 = 19 when swapped, while a plain sum would be 14 both times.
                sum += TagOf(Out.data()) * (k + 1);
            }
        }
    }

    void MemoReads([[maybe_unused]] int64_t& count, [[maybe_unused]] int64_t& sum) override {
#if KORVANE_BENCH_MEMO
        std::string text;
        for (int64_t k = 0; k < Sizes.MemoReads; ++k) {
            // FindEntry leaves the record in Out, and the BLOB calls below work on that buffer.
            if (!FindEntry(MakeEntry(CommentedEntry(k, Sizes.Records)))) continue;
            int32_t size = 0, read = 0;
            Reader->CheckError(Reader->OpenBlob(fnComment, Out.data(), 1, false, false, size), "Comment");
            text.assign(static_cast<size_t>(size), '\0');
            // The result is held back until FreeBlob has run, so a failed read still releases the
            // BLOB before the error is raised.
            TEngineErrorCode code = Reader->GetBlob(
                fnComment, Out.data(), 0, reinterpret_cast<uint8_t*>(text.data()), size, read, false);
            Reader->CheckError(Reader->FreeBlob(fnComment, Out.data(), false), "Comment");
            Reader->CheckError(code, "Comment");
            // Empty comments are left out here and on the SQLite side, so the counts stay
            // comparable.
            if (size == 0) continue;
            ++count;
            sum += CommentSum(text);
        }
#endif
    }

    void UpdateNonKey(int64_t& count, int64_t& sum) override {
        for (int64_t k = 0; k < Sizes.Updates; ++k) {
            if (!FindEntry(MakeEntry(Permuted(k, Sizes.Records)))) continue;
            // The values 34 and "SEEN" must match the UPDATE statement in
            // TSqliteSide::UpdateNonKey.
            PutInt(Out.data(), fnAttribute, 34);
            PutText(Out.data(), fnCategory, "SEEN");
            Reader->ModifyRecord(Out.data(), true, false);
            ++count;
            sum += TagOf(Out.data());
        }
    }

    void UpdateKey(int64_t& count, int64_t& sum) override {
        for (int64_t k = 0; k < Sizes.Updates; ++k) {
            TEntry e = MakeEntry(Permuted(k, Sizes.Records));
            if (!FindEntry(e)) continue;
            // The folder is part of the primary key, so unlike UpdateNonKey this makes the engine
            // move index entries too. Out keeps the record's other fields as FindEntry read them.
            PutText(Out.data(), fnFolderName, MovedFolder(e.FolderName));
            Reader->ModifyRecord(Out.data(), true, false);
            ++count;
            sum += TagOf(Out.data());
        }
    }

    void DeleteReinsert(int64_t& count, int64_t& sum) override {
        // Starts behind the entries of the two updates. UpdateKey has moved those to other
        // folders, so a search by their generated keys would miss them.
        for (int64_t k = Sizes.Updates; k < Sizes.Updates + Sizes.Reinserts; ++k) {
            TEntry e = MakeEntry(Permuted(k, Sizes.Records));
            if (!FindEntry(e)) continue;
            // Read before the delete: the sum holds the old Tag, and the Tag given to the new
            // record is not part of it.
            sum += TagOf(Out.data());
            Reader->DeleteRecord(Out.data(), false);
            ++count;
            Fill(Record.data(), e);
            WriteComment(*Reader, Record.data(), e);
            Reader->InsertRecord(Record.data(), false);
            ++count;
        }
    }

    void CountAll(int64_t& count, int64_t&) override {
        count = Reader->GetRecordCount();
    }

private:
    void Insert(const std::string& table, bool exclusive, int64_t& count, int64_t& sum) {
        {
            // The creating cursor holds the table exclusively, and the inner block ends its life
            // before the second cursor opens the table, possibly shared.
            TDataCursor creator(Database);
            creator.SetTableName(table);
            creator.SetExclusive(true);
            creator.CreateTable(CatalogEntries(), false, true);
        }
        TDataCursor c(Database);
        c.SetTableName(table);
        c.SetExclusive(exclusive);
        c.OpenCursor();
        std::vector<uint8_t> buffer(c.GetRecordSize(), 0);
        for (int64_t i = 0; i < Sizes.Records; ++i) {
            TEntry e = MakeEntry(i);
            FillWith(c, buffer.data(), e);
            WriteComment(c, buffer.data(), e);
            c.InsertRecord(buffer.data(), false);
            // The sum is computed from the insert order instead of being read back. The SQLite
            // side adds the row ids it was given, so the two agree when both number the records
            // from 1 without gaps.
            ++count;
            sum += i + 1;  // the Tag this entry receives
        }
        // Closing writes what the buffers still hold: part of the work.
        c.CloseCursor(false);
    }

    bool FindEntry(const TEntry& e) {
        // Overwrites Record with the key and, on success, fills Out with the whole record. The
        // callers then modify or delete what is in Out.
        FillKey(Record.data(), e);
        return Reader->FindKey(false, Record.data(), 4, false, 0, Out.data());
    }

    void Fill(uint8_t* buffer, const TEntry& e) {
        FillWith(*Reader, buffer, e);
    }

    // Only the four fields of the primary key, as a search needs them.
    void FillKey(uint8_t* buffer, const TEntry& e) {
        Reader->ClearRecordBuffer(buffer);
        PutText(buffer, fnFileName, e.FileName);
        PutText(buffer, fnVolumeLabel, e.VolumeLabel);
        PutText(buffer, fnFolderName, e.FolderName);
        PutText(buffer, fnArchiveId, e.ArchiveId);
    }

    static void FillWith(TDataCursor& c, uint8_t* buffer, const TEntry& e) {
        // Clearing first matters because Insert uses one buffer for all its records. Tag and
        // Comment stay blank here: no code fills the Tag, and WriteComment adds the comment
        // afterwards. The cursor is a parameter because the inserts run before Reader exists.
        c.ClearRecordBuffer(buffer);
        PutTextWith(c, buffer, fnFileName, e.FileName);
        PutTextWith(c, buffer, fnVolumeLabel, e.VolumeLabel);
        PutTextWith(c, buffer, fnFolderName, e.FolderName);
        PutTextWith(c, buffer, fnArchiveId, e.ArchiveId);
        TBcd bcd;
        // The amount is passed as a whole number with four implied decimals, so a size of 1,234
        // goes in as 12,340,000.
        CurrencyToBcd(0, bcd, e.FileSize * 10000);
        bcd.Precision = 32;
        // The field value is laid out as one byte of precision, one byte for sign and places, and
        // 32 bytes of digits: 34 in all.
        uint8_t value[34];
        value[0] = bcd.Precision;
        value[1] = bcd.SignSpecialPlaces;
        std::memcpy(value + 2, bcd.Fraction, 32);
        c.PutField(fnFileSize, buffer, value, false, false);
        PutIntWith(c, buffer, fnDate, e.DateModified);
        PutIntWith(c, buffer, fnTime, e.TimeModified);
        PutIntWith(c, buffer, fnAttribute, e.Attribute);
        PutTextWith(c, buffer, fnCategory, e.CategoryCode);
    }

    static void WriteComment([[maybe_unused]] TDataCursor& c, [[maybe_unused]] uint8_t* buffer,
                             [[maybe_unused]] const TEntry& e) {
#if KORVANE_BENCH_MEMO
        // Without a comment the field stays blank. Otherwise this has to run after the buffer is
        // filled, since filling clears it, and before the record is inserted.
        if (e.Comment.empty()) return;
        int32_t size = 0;
        c.CheckError(c.OpenBlob(fnComment, buffer, 2, false, true, size, false), "Comment");
        c.CheckError(c.PutBlob(fnComment, buffer, 0, reinterpret_cast<const uint8_t*>(e.Comment.data()),
                               static_cast<int32_t>(e.Comment.size()), false),
                     "Comment");
#endif
    }

    static void PutTextWith(TDataCursor& c, uint8_t* buffer, uint16_t field, const std::string& text) {
        // The buffer is zeroed and at most 255 bytes are copied, so the text stays
        // zero-terminated. The longest key field, 96 characters, fits well within it.
        uint8_t value[256] = {};
        std::memcpy(value, text.data(), std::min<size_t>(text.size(), 255));
        c.PutField(field, buffer, value, false, false);
    }
    static void PutIntWith(TDataCursor& c, uint8_t* buffer, uint16_t field, int32_t n) {
        uint8_t value[4];
        PutInt32(value, n);
        c.PutField(field, buffer, value, false, false);
    }
    void PutText(uint8_t* buffer, uint16_t field, const std::string& text) {
        PutTextWith(*Reader, buffer, field, text);
    }
    void PutInt(uint8_t* buffer, uint16_t field, int32_t n) {
        PutIntWith(*Reader, buffer, field, n);
    }

    // Reads the Tag of a record for the checksums, with GetInt32 as the counterpart of the
    // PutInt32 used when writing numbers.
    int64_t TagOf(const uint8_t* record) {
        uint8_t value[4] = {};
        bool blank = false;
        Reader->GetField(fnTag, record, value, blank);
        return GetInt32(value);
    }

    // The table names also serve as file name prefixes in FolderBytes, so neither may be the
    // beginning of the other.
    const std::string MainTable = "Bench_CAT";
    const std::string SharedTable = "Shared_CAT";
    TDataSession* Session = nullptr;
    TDataDirectory* Database = nullptr;
    // Null until OpenForReading; the workloads from Lookups on use it without a test.
    std::unique_ptr<TDataCursor> Reader;
    TFilter* Filter = nullptr;
    std::vector<uint8_t> Record, Out;
};

// ---- SQLite ----

// Reads return whole records, as the engine's cursor does; Tag comes first for the checksum.
const std::string AllColumns =
    "Tag, FileName, VolumeLabel, FolderName, ArchiveID, FileSize, DateModified, TimeModified, Attribute, "
    "CategoryCode, Comment";

// SQLite's side. Db is the current connection, and Prepare keeps the statements made on it by
// their text; InsertShared swaps both for a second database and puts them back.
class TSqliteSide : public TSide {
public:
    TSqliteSide(const std::string& folder, int64_t bufferMb) : BufferMb(bufferMb) { Folder = folder; }
    ~TSqliteSide() override {
        // The statements must be finalized first, because sqlite3_close refuses to close a
        // connection that still has some.
        for (auto& [text, statement] : Statements) sqlite3_finalize(statement);
        if (Db != nullptr) sqlite3_close(Db);
    }

    int64_t DiskBytes() override { return FolderBytes(Folder, "bench.db"); }

    void InsertExclusive(int64_t& count, int64_t& sum) override {
        Db = Open(Folder + "/bench.db");
        // No waiting for the disk and a single transaction around all the rows: the bulk load set
        // against the engine's exclusive insert.
        Exec("PRAGMA synchronous=OFF");
        CreateSchema();
        Exec("BEGIN");
        InsertAll(count, sum);
        Exec("COMMIT");
    }

    void InsertShared(int64_t& count, int64_t& sum) override {
        // The main connection and its statements are set aside together. Prepare finds statements
        // by text alone, so a cached INSERT of the main database would otherwise be reused and
        // write to the wrong file.
        sqlite3* main = Db;
        std::map<std::string, sqlite3_stmt*> mainStatements;
        mainStatements.swap(Statements);
        std::string path = Folder + "/shared.db";
        Db = Open(path);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        CreateSchema();
        // No transaction is opened here, so each insert commits on its own, in contrast to
        // InsertExclusive.
        InsertAll(count, sum);
        for (auto& [text, statement] : Statements) sqlite3_finalize(statement);
        Statements.clear();
        // Measured before the close, which folds the write-ahead log into the database and removes
        // it; the size thus includes the log.
        SharedDiskBytes = FolderBytes(Folder, "shared.db");
        sqlite3_close(Db);
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
        // Puts the main connection and its statements back, as the later workloads and the
        // destructor work on these members.
        Db = main;
        Statements.swap(mainStatements);
    }

    void OpenForReading() override {
        // From here on every statement commits on its own, as the engine's shared cursor does.
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
    }

    void Lookups(int64_t& count, int64_t& sum) override {
        // Keys in another letter case still match because the four key columns are declared
        // NOCASE.
        sqlite3_stmt* s = Prepare("SELECT " + AllColumns +
                                  " FROM Bench_CAT WHERE FileName = ?1 AND VolumeLabel = ?2 AND FolderName = "
                                  "?3 AND ArchiveID = ?4");
        for (int64_t k = 0; k < Sizes.Lookups; ++k) {
            TEntry e = LookupKey(k, Sizes.Records);
            BindKey(s, e, 1);
            if (sqlite3_step(s) == SQLITE_ROW) {
                ++count;
                sum += sqlite3_column_int64(s, 0);
            }
            // A statement must be reset before new values can be bound to it in the next pass.
            sqlite3_reset(s);
        }
    }

    void Ranges(int64_t& count, int64_t& sum) override {
        // The sort order is that of the ByVolumeLabel index, so SQLite can read the rows from the
        // index without sorting them.
        sqlite3_stmt* s = Prepare(
            "SELECT " + AllColumns +
            " FROM Bench_CAT WHERE VolumeLabel = ?1 ORDER BY VolumeLabel, FileName, FolderName, ArchiveID");
        for (int64_t r = 0; r < Sizes.Ranges; ++r) {
            BindText(s, 1, Lower(VolumeLabelOf(Permuted(r, Sizes.Volumes))));
            Drain(s, count, sum);
        }
    }

    void FilterActivate(const TFilterCase& f, int64_t& count, int64_t&) override {
        FilterStatement = Prepare(WalkText(f));
        // One step does the work up to the first matching row, and no row at all is fine too. The
        // reset below makes FilterWalk begin at the first row again.
        int rc = sqlite3_step(FilterStatement);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(sqlite3_sql(FilterStatement));
        sqlite3_reset(FilterStatement);
        count = 1;
    }
    void FilterWalk(const TFilterCase&, int64_t& count, int64_t& sum) override {
        Drain(FilterStatement, count, sum);
    }
    void FilterCount(const TFilterCase& f, int64_t& count, int64_t&) override {
        sqlite3_stmt* s = Prepare("SELECT COUNT(*) FROM Bench_CAT WHERE " + f.SqlWhere);
        if (sqlite3_step(s) == SQLITE_ROW) count = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
    }
    // Just forgets the pointer: the statement belongs to Statements and is finalized in the
    // destructor.
    void FilterDrop() override { FilterStatement = nullptr; }

    void Positions(int64_t& count, int64_t& sum) override {
        // SQLite has no record numbers, so the position is an offset in key order. It steps over
        // the skipped rows, which makes far positions cost more than near ones.
        sqlite3_stmt* s = Prepare(
            "SELECT " + AllColumns +
            " FROM Bench_CAT ORDER BY FileName, VolumeLabel, FolderName, ArchiveID LIMIT 1 OFFSET ?1");
        for (int64_t k = 0; k < Sizes.Positions; ++k) {
            sqlite3_bind_int64(s, 1, Permuted(k, Sizes.Records));
            if (sqlite3_step(s) == SQLITE_ROW) {
                ++count;
                sum += sqlite3_column_int64(s, 0) * (k + 1);
            }
            sqlite3_reset(s);
        }
    }

    void MemoReads(int64_t& count, int64_t& sum) override {
        sqlite3_stmt* s = Prepare(
            "SELECT Comment FROM Bench_CAT WHERE FileName = ?1 AND VolumeLabel = ?2 AND FolderName = ?3 AND "
            "ArchiveID = ?4");
        for (int64_t k = 0; k < Sizes.MemoReads; ++k) {
            BindKey(s, MakeEntry(CommentedEntry(k, Sizes.Records)), 1);
            // A record without a comment holds NULL, and the type test leaves it out as the
            // engine's side leaves out a size of 0.
            if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_TEXT) {
                std::string text(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                 static_cast<size_t>(sqlite3_column_bytes(s, 0)));
                if (!text.empty()) {
                    ++count;
                    sum += CommentSum(text);
                }
            }
            sqlite3_reset(s);
        }
    }

    void UpdateNonKey(int64_t& count, int64_t& sum) override {
        // Finds the Tag by the key first and then updates by Tag, two steps like the engine's find
        // and modify.
        sqlite3_stmt* find = Prepare(FindText());
        sqlite3_stmt* s =
            Prepare("UPDATE Bench_CAT SET Attribute = 34, CategoryCode = 'SEEN' WHERE Tag = ?1");
        for (int64_t k = 0; k < Sizes.Updates; ++k) {
            int64_t tag = 0;
            if (!FindEntry(find, MakeEntry(Permuted(k, Sizes.Records)), tag)) continue;
            sqlite3_bind_int64(s, 1, tag);
            Step(s);
            // Adds the rows really changed, so an update that hits nothing shows up as a
            // difference in the count.
            count += sqlite3_changes(Db);
            sum += tag;
        }
    }

    void UpdateKey(int64_t& count, int64_t& sum) override {
        sqlite3_stmt* find = Prepare(FindText());
        sqlite3_stmt* s = Prepare("UPDATE Bench_CAT SET FolderName = ?1 WHERE Tag = ?2");
        for (int64_t k = 0; k < Sizes.Updates; ++k) {
            TEntry e = MakeEntry(Permuted(k, Sizes.Records));
            int64_t tag = 0;
            if (!FindEntry(find, e, tag)) continue;
            BindText(s, 1, MovedFolder(e.FolderName));
            sqlite3_bind_int64(s, 2, tag);
            Step(s);
            count += sqlite3_changes(Db);
            sum += tag;
        }
    }

    void DeleteReinsert(int64_t& count, int64_t& sum) override {
        sqlite3_stmt* find = Prepare(FindText());
        sqlite3_stmt* del = Prepare("DELETE FROM Bench_CAT WHERE Tag = ?1");
        for (int64_t k = Sizes.Updates; k < Sizes.Updates + Sizes.Reinserts; ++k) {
            TEntry e = MakeEntry(Permuted(k, Sizes.Records));
            int64_t tag = 0;
            if (!FindEntry(find, e, tag)) continue;
            // The old Tag, as on the engine's side. The row inserted below gets a fresh one, since
            // AUTOINCREMENT does not reuse numbers.
            sum += tag;
            sqlite3_bind_int64(del, 1, tag);
            Step(del);
            count += sqlite3_changes(Db);
            InsertOne(e);
            ++count;
        }
    }

    void CountAll(int64_t& count, int64_t&) override {
        sqlite3_stmt* s = Prepare("SELECT COUNT(*) FROM Bench_CAT");
        if (sqlite3_step(s) == SQLITE_ROW) count = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
    }

private:
    sqlite3* Open(const std::string& path) {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
        if (BufferMb > 0) {
            // A negative cache_size is in KiB rather than pages: 64 MB becomes -65536. With 0 the
            // default cache stays.
            std::string pragma = "PRAGMA cache_size=-" + std::to_string(BufferMb * 1024);
            sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
        }
        return db;
    }

    void CreateSchema() {
        // Tag as INTEGER PRIMARY KEY is the row id itself, which is why InsertAll can take it from
        // sqlite3_last_insert_rowid. The unique index and ByVolumeLabel stand for the engine's
        // primary and volume indexes.
        Exec(
            "CREATE TABLE Bench_CAT(FileName TEXT NOT NULL COLLATE NOCASE, VolumeLabel TEXT COLLATE NOCASE, "
            "FolderName TEXT COLLATE NOCASE, ArchiveID TEXT COLLATE NOCASE, FileSize INTEGER, "
            "DateModified INTEGER, TimeModified INTEGER, Attribute INTEGER, CategoryCode TEXT, Comment TEXT, "
            "Tag INTEGER PRIMARY KEY AUTOINCREMENT)");
        Exec("CREATE UNIQUE INDEX Bench_CAT_Key ON Bench_CAT(FileName, VolumeLabel, FolderName, ArchiveID)");
        Exec("CREATE INDEX ByVolumeLabel ON Bench_CAT(VolumeLabel, FileName, FolderName, ArchiveID)");
    }

    void InsertAll(int64_t& count, int64_t& sum) {
        for (int64_t i = 0; i < Sizes.Records; ++i) {
            InsertOne(MakeEntry(i));
            ++count;
            sum += sqlite3_last_insert_rowid(Db);
        }
    }

    void InsertOne(const TEntry& e) {
        sqlite3_stmt* s = Prepare(
            "INSERT INTO Bench_CAT(FileName, VolumeLabel, FolderName, ArchiveID, FileSize, DateModified, "
            "TimeModified, Attribute, CategoryCode, Comment) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
            "?10)");
        BindKey(s, e, 1);
        sqlite3_bind_int64(s, 5, e.FileSize);
        sqlite3_bind_int(s, 6, e.DateModified);
        sqlite3_bind_int(s, 7, e.TimeModified);
        sqlite3_bind_int(s, 8, e.Attribute);
        BindText(s, 9, e.CategoryCode);
        // An absent comment is stored as NULL, not as empty text; MemoReads tells the two apart by
        // the column type.
        if (e.Comment.empty())
            sqlite3_bind_null(s, 10);
        else
            BindText(s, 10, e.Comment);
        Step(s);
    }

    static std::string FindText() {
        return "SELECT Tag FROM Bench_CAT WHERE FileName = ?1 AND VolumeLabel = ?2 AND FolderName = ?3 AND "
               "ArchiveID = ?4";
    }
    static std::string WalkText(const TFilterCase& f) {
        // Sorted by the key columns, the order of the engine's primary index.
        return "SELECT " + AllColumns + " FROM Bench_CAT WHERE " + f.SqlWhere +
               " ORDER BY FileName, VolumeLabel, FolderName, ArchiveID";
    }

    bool FindEntry(sqlite3_stmt* find, const TEntry& e, int64_t& tag) {
        BindKey(find, e, 1);
        bool found = sqlite3_step(find) == SQLITE_ROW;
        // The tag is left as it was when nothing is found. The reset below also ends the read, so
        // it does not stay open during the update that follows.
        if (found) tag = sqlite3_column_int64(find, 0);
        sqlite3_reset(find);
        return found;
    }

    void BindKey(sqlite3_stmt* s, const TEntry& e, int first) {
        BindText(s, first, e.FileName);
        BindText(s, first + 1, e.VolumeLabel);
        BindText(s, first + 2, e.FolderName);
        BindText(s, first + 3, e.ArchiveId);
    }
    static void BindText(sqlite3_stmt* s, int n, const std::string& text) {
        // SQLite takes its own copy of the text. This is needed because callers pass temporaries,
        // such as the result of Lower or MovedFolder, that are gone before the statement runs.
        sqlite3_bind_text(s, n, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

    void Drain(sqlite3_stmt* s, int64_t& count, int64_t& sum) {
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            ++count;
            sum += sqlite3_column_int64(s, 0);
        }
        // The loop also ends on an error, so the last code is checked; a walk broken off midway
        // must not pass as a shorter result.
        if (rc != SQLITE_DONE) Fail(sqlite3_sql(s));
        sqlite3_reset(s);
    }

    void Step(sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) Fail(sqlite3_sql(s));
        sqlite3_reset(s);
    }

    sqlite3_stmt* Prepare(const std::string& text) {
        // Inserts an empty slot for a new text and compiles into it, so each text is compiled once
        // per connection. The same pointer is handed out again later, so callers must reset a
        // statement when they are done with it.
        auto& statement = Statements[text];
        if (statement == nullptr &&
            sqlite3_prepare_v2(Db, text.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            Fail(text);
        return statement;
    }

    void Exec(const std::string& text) {
        if (sqlite3_exec(Db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(text);
    }

    [[noreturn]] void Fail(const std::string& what) {
        // The message comes from the current connection, so it has to be read before Db is
        // switched or closed.
        throw std::runtime_error("sqlite: " + what + ": " + sqlite3_errmsg(Db));
    }

    int64_t BufferMb;
    sqlite3* Db = nullptr;
    // Borrowed from Statements and null while no filter is active.
    sqlite3_stmt* FilterStatement = nullptr;
    std::map<std::string, sqlite3_stmt*> Statements;
};

// ---- Driver ----

// Runs one side in a child process; its result lines come back through a pipe.
std::vector<TResult> RunChild(const std::string& engine, const TOptions& o, const TSizes& s) {
    std::vector<TResult> results;
    for (const std::string& line : RunInChild(engine, o.Folder, [&](const std::string&folder, FILE*out) {
             // The side is created inside the child, so its buffers and the engine's start-up
             // count toward that process alone. Any name but "engine" selects SQLite.
             std::unique_ptr<TSide> side;
             if (engine == "engine")
                 side = std::make_unique<TEngineSide>(folder, o.BufferMb);
             else
                 side = std::make_unique<TSqliteSide>(folder, o.BufferMb);
             side->Sizes = s;
             RunSide(*side, s, o.Only, out);
         })) {
        // Holds 127 characters and the terminator, matching the width in the scan format.
        char name[128];
        TResult r;
        // A line that does not give all seven values ends the reading, and the results so far are
        // returned. main then compares how many each side delivered.
        if (std::sscanf(line.c_str(), "%127s %" SCNd64 " %" SCNd64 " %lf %" SCNd64 " %lf %" SCNd64, name,
                        &r.Count, &r.Checksum, &r.Seconds, &r.Ops, &r.BytesPerRecord, &r.PeakKb) != 7)
            break;
        r.Workload = name;
        results.push_back(r);
    }
    return results;
}

bool ParseOptions(int argc, char** argv, TOptions& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A missing value reads as empty text, which becomes 0 for a number. For --records and
        // --rounds the range check at the end rejects that.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--records")
            o.Records = std::atoll(next().c_str());
        else if (a == "--lookups")
            o.Lookups = std::atoll(next().c_str());
        else if (a == "--buffers")
            o.BufferMb = std::atoll(next().c_str());
        else if (a == "--csv")
            o.Csv = next();
        else if (a == "--folder")
            o.Folder = next();
        else if (a == "--only") {
            std::string list = next();
            // Splits at commas and skips empty pieces. "a,,b" gives "a" at 0, nothing at 2 and "b"
            // at 3; the start then becomes 5, past the length of 4, and the loop ends.
            for (size_t start = 0; start <= list.size();) {
                size_t comma = std::min(list.find(',', start), list.size());
                if (comma > start) o.Only.push_back(list.substr(start, comma - start));
                start = comma + 1;
            }
            // An empty list would mean all workloads in Selected, so --only without a name is
            // refused.
            if (o.Only.empty()) return false;
        } else if (a == "--rounds") {
            o.Rounds = std::atoi(next().c_str());
        } else if (a == "--smoke") {
            // Options apply in their order: a --records after --smoke replaces the 1,000, one
            // before it is overwritten.
            o.Smoke = true;
            o.Records = 1000;
            o.Lookups = 2000;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--records N] [--lookups L] [--buffers MB] [--csv FILE] [--folder DIR] "
                         "[--only WORKLOAD[,WORKLOAD...]] [--rounds R] [--smoke]\n",
                         argv[0]);
            return false;
        }
    }
    return o.Records > 0 && o.Records <= 10000000 && o.Lookups >= 0 && o.BufferMb >= 0 && o.Rounds >= 1 &&
           o.Rounds <= 100;
}

double PerSecond(const TResult& r) {
    // Falls back to the rows found where no operation count was given: 20,000 rows walked in 0.5 s
    // make 40,000 per second.
    int64_t ops = r.Ops > 0 ? r.Ops : r.Count;
    return r.Seconds > 0 ? static_cast<double>(ops) / r.Seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions o;
    if (!ParseOptions(argc, argv, o)) return 2;
    TSizes s = SizesFor(o);
    std::vector<TResult> engine, sqlite;
    // A round loads both sides afresh and runs every workload once on each; the best time of each
    // side counts (KeepBest).
    try {
        for (int round = 0; round < o.Rounds; ++round) {
            // If the engine's results differ from its earlier round, the SQLite child of this
            // round is not started.
            if (!KeepBest(engine, RunChild("engine", o, s)) || !KeepBest(sqlite, RunChild("sqlite", o, s))) {
                std::fprintf(stderr, "engine_vs_sqlite: round %d gave other results than the first\n",
                             round + 1);
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "engine_vs_sqlite: %s\n", e.what());
        return 2;
    }
    // The table below pairs the results by position, which needs lists of equal length; an empty
    // list would pass as agreement.
    if (engine.size() != sqlite.size() || engine.empty()) {
        std::fprintf(stderr, "engine_vs_sqlite: the runs report %zu and %zu workloads\n", engine.size(),
                     sqlite.size());
        return 2;
    }

    const std::string buffers = o.BufferMb > 0 ? std::to_string(o.BufferMb) + "MB" : "default";
    FILE* csv = stdout;
    bool newFile = true;
    if (!o.Csv.empty()) {
        // The file is opened for appending so that several runs can collect in it, and the header
        // is written just for a new or empty one.
        newFile = !std::filesystem::exists(o.Csv) || std::filesystem::file_size(o.Csv) == 0;
        csv = std::fopen(o.Csv.c_str(), "a");
        if (csv == nullptr) {
            std::fprintf(stderr, "engine_vs_sqlite: cannot write %s\n", o.Csv.c_str());
            return 2;
        }
    }
    if (newFile)
        std::fprintf(csv,
                     "workload,engine,records,buffers,count,seconds,ops_per_s,bytes_per_record,peak_rss_kb,"
                     "ratio\n");
    bool agree = true;
    std::ostringstream table;
    char line[256];
    std::snprintf(line, sizeof line, "%-26s %9s %10s %10s %7s %12s %12s\n", "workload", "count", "engine s",
                  "sqlite s", "ratio", "engine op/s", "sqlite op/s");
    table << line;
    for (size_t i = 0; i < engine.size(); ++i) {
        const TResult& e = engine[i];
        const TResult& q = sqlite[i];
        // Engine time over SQLite time: 0.50 means the engine took half as long. It is 0 when
        // SQLite's time is not above zero.
        double ratio = q.Seconds > 0 ? e.Seconds / q.Seconds : 0;
        for (const TResult* r : {&e, &q})
            std::fprintf(csv, "%s,%s,%" PRId64 ",%s,%" PRId64 ",%.6f,%.1f,%.1f,%" PRId64 ",%.3f\n",
                         r->Workload.c_str(), r == &e ? "engine" : "sqlite", o.Records, buffers.c_str(),
                         r->Count, r->Seconds, PerSecond(*r), r->BytesPerRecord, r->PeakKb, ratio);
        // The names are compared as well, so results that are paired wrongly count as a mismatch.
        bool same = e.Workload == q.Workload && e.Count == q.Count && e.Checksum == q.Checksum;
        if (!same) {
            // Notes the disagreement and goes on, so the remaining workloads are still compared
            // and listed before the exit status becomes 1.
            agree = false;
            std::fprintf(stderr,
                         "MISMATCH %s: engine %" PRId64 " rows (sum %" PRId64 "), sqlite %" PRId64
                         " rows (sum %" PRId64 ")\n",
                         e.Workload.c_str(), e.Count, e.Checksum, q.Count, q.Checksum);
        }
        std::snprintf(line, sizeof line, "%-26s %9" PRId64 " %10.4f %10.4f %7.2f %12.0f %12.0f%s\n",
                      e.Workload.c_str(), e.Count, e.Seconds, q.Seconds, ratio, PerSecond(e), PerSecond(q),
                      same ? "" : "  MISMATCH");
        table << line;
    }
    if (csv != stdout) std::fclose(csv);
    std::printf("\nN = %" PRId64 ", buffers %s, memo comments %s, best of %d round%s\n%s", o.Records,
                buffers.c_str(), KORVANE_BENCH_MEMO ? "on" : "off", o.Rounds, o.Rounds == 1 ? "" : "s",
                table.str().c_str());
    std::printf("%s\n", agree ? "both engines agree on every workload" : "THE ENGINES DISAGREE");
    return agree ? 0 : 1;
}
