// The record sort of a data file: records rewritten in place in the order of a few fields, with
// DISTINCT, GROUP BY folding and a limit on the output. A wholly cached table is sorted in
// memory; any other is cut into sorted runs in temporary ".TMP" files which are then merged back.

#include <algorithm>
#include <cstring>

#include "dbengine/data/DataFile.h"
#include "dbengine/file/FileList.h"
#include "dbengine/index/IndexKeys.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineUtils.h"
#include "dbengine/util/QueryHooks.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace dbengine {

namespace {

// A run holds at most this many bytes of entries, so that it is read and written in one transfer.
constexpr int64_t MaxRunBytes = 4 * 1048576;
// The read buffers of a merge together, and the most and the least one run's buffer holds. A
// merge takes at most MaxMergeBufferBytes / MinRunBufferBytes runs at once; more runs are first
// merged in groups of that many into longer runs.
constexpr int64_t MaxMergeBufferBytes = 16 * 1048576;
constexpr int64_t MaxRunBufferBytes = 262144;
constexpr int64_t MinRunBufferBytes = 65536;
constexpr size_t MaxMergeFanIn = static_cast<size_t>(MaxMergeBufferBytes / MinRunBufferBytes);
// The write buffer of a merge into a longer run.
constexpr int64_t MergeWriteBytes = 1048576;

// Bytes of the record ID at the end of a sort key.
constexpr size_t SortKeyIdSize = 4;

// The order of sort keys. Without a language every key is ordered by its bytes (case folding and
// descending fields are already in the encoding), so a key is compared by one memcmp, and its
// first eight bytes, read as a big-endian number, order most pairs without touching the rest.
// With a language, texts are compared through the locale and the data file's own comparison
// decides.
class TSortKeyOrder {
public:
    explicit TSortKeyOrder(const TDataFile& file)
        : KeySize(file.SortKeySize), File(file), ByteOrdered(file.Header.LanguageId == 0) {}

    // -1, 0 or 1, record ID included.
    int Compare(const uint8_t* a, const uint8_t* b) const {
        if (!ByteOrdered) return File.CompareSortKeys(a, b, true);
        int c = std::memcmp(a, b, KeySize);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Whether the keys differ before their record IDs.
    bool DifferentFields(const uint8_t* a, const uint8_t* b) const {
        if (!ByteOrdered) return File.CompareSortKeys(a, b, false) != 0;
        return std::memcmp(a, b, KeySize - SortKeyIdSize) != 0;
    }
    uint64_t Prefix(const uint8_t* key) const {
        if (!ByteOrdered) return 0;
        uint8_t bytes[8] = {};
        std::memcpy(bytes, key, std::min<size_t>(8, KeySize));
        uint64_t value = 0;
        for (uint8_t b : bytes) value = (value << 8) | b;
        return value;
    }

    size_t KeySize;

private:
    const TDataFile& File;
    bool ByteOrdered;
};

// The order of a set of records held in memory: the keys side by side in one array, sorted as
// (prefix, position) pairs.
class TKeyedOrder {
public:
    TKeyedOrder(const TSortKeyOrder& order, size_t count) : Order(order), Keys(count * order.KeySize) {
        Items.reserve(count);
    }

    uint8_t* Key(size_t i) { return Keys.data() + i * Order.KeySize; }
    // Call once for each key, 0, 1, ..., after it is built.
    void Add(size_t i) { Items.push_back({Order.Prefix(Key(i)), static_cast<uint32_t>(i)}); }
    void Sort() {
        std::sort(Items.begin(), Items.end(), [this](const TItem& a, const TItem& b) {
            if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
            return Order.Compare(Key(a.Index), Key(b.Index)) < 0;
        });
    }
    size_t Count() const { return Items.size(); }
    // The position of the nth record in sorted order.
    size_t At(size_t n) const { return Items[n].Index; }

private:
    struct TItem {
        uint64_t Prefix;
        uint32_t Index;
    };
    const TSortKeyOrder& Order;
    std::vector<uint8_t> Keys;
    std::vector<TItem> Items;
};

// The temporary file of one sort, holding every run one after the other; closed and deleted
// when the sort ends, whichever way.
class TRunFile {
public:
    TRunFile() = default;
    TRunFile(const TRunFile&) = delete;
    TRunFile& operator=(const TRunFile&) = delete;
    ~TRunFile() {
        if (File == nullptr) return;
        // A failure here must not hide the one that ended the sort.
        try {
            if (File->IsOpen) File->CloseFile();
        } catch (...) {
        }
        if (!Created) return;
        try {
            File->DeleteFile();
        } catch (...) {
            if (!File->InMemory) platform::DeleteFile(File->FileName);
        }
    }

    // The file, made when first asked for, in dir. On disk its name is first claimed by an
    // exclusive creation, so that neither another sort of this process nor another process can
    // pick the same name between the name check and the creation; a name taken meanwhile moves
    // on to the next one.
    TFileHandler& Get(const std::string& dir, bool inMemory) {
        if (File != nullptr) return *File;
        std::string name;
        bool claimed = false;
        for (int attempt = 0;; ++attempt) {
            name = MakeTempFileName(dir, ".TMP", inMemory);
            if (inMemory) break;
            platform::HANDLE h =
                platform::CreateFile(name, platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                                     platform::CREATE_NEW, platform::FILE_ATTRIBUTE_NORMAL);
            if (h != platform::INVALID_HANDLE_VALUE) {
                platform::CloseHandle(h);
                claimed = true;
                break;
            }
            // Any failure but a name in use is left to the creation below to report.
            if (platform::GetLastError() != platform::ERROR_FILE_EXISTS || attempt >= 1000) break;
        }
        File = std::make_unique<TFileHandler>();
        File->FileName = name;
        File->InMemory = inMemory;
        File->Exclusive = true;
        Created = claimed;
        File->CreateFile();
        Created = true;
        return *File;
    }

private:
    std::unique_ptr<TFileHandler> File;
    bool Created = false;  // the name is ours: delete it at the end
};

// One sorted run in the run file: Count entries from byte Start on. An entry is the record in
// its stored form followed by its sort key, scrambled as the records of the table are.
struct TRun {
    int64_t Start = 0;
    int32_t Count = 0;
};

// Reads one run entry by entry, in blocks; the entries it hands out are unscrambled in its
// buffer and stay valid until the next Advance.
class TRunReader {
public:
    TRunReader(TDataFile& file, TFileHandler& runFile, const TRun& run, size_t entrySize,
               int32_t blockEntries)
        : File(file),
          RunFile(runFile),
          Run(run),
          EntrySize(entrySize),
          BlockEntries(std::max(blockEntries, 1)) {
        Fill();
    }

    bool AtEnd() const { return Position >= Run.Count; }
    uint8_t* Entry() { return Buffer.data() + static_cast<size_t>(Position - BufferFirst) * EntrySize; }
    const uint8_t* Key() { return Entry() + (EntrySize - File.SortKeySize); }
    void Advance() {
        ++Position;
        if (Position >= BufferFirst + Buffered && !AtEnd()) Fill();
    }

private:
    void Fill() {
        if (AtEnd()) return;
        BufferFirst = Position;
        Buffered = std::min(BlockEntries, Run.Count - Position);
        size_t length = static_cast<size_t>(Buffered) * EntrySize;
        if (Buffer.size() < length) Buffer.resize(length);
        RunFile.ReadAt(Run.Start + static_cast<int64_t>(Position) * static_cast<int64_t>(EntrySize),
                       Buffer.data(), static_cast<uint32_t>(length));
        const size_t recordSize = EntrySize - File.SortKeySize;
        for (int32_t i = 0; i < Buffered; ++i) {
            uint8_t* entry = Buffer.data() + static_cast<size_t>(i) * EntrySize;
            File.UnscrambleRecord(entry, recordSize);
            File.UnscrambleRecord(entry + recordSize, File.SortKeySize);
            // A live record's header holds its record number, which it no longer has.
            if (entry[0] == 0) PutInt32(entry + 1, 0);
        }
    }

    TDataFile& File;
    TFileHandler& RunFile;
    TRun Run;
    size_t EntrySize;
    int32_t BlockEntries;
    int32_t Position = 0;
    int32_t BufferFirst = 0;
    int32_t Buffered = 0;
    std::vector<uint8_t> Buffer;
};

// Merges runs: a tree of losers over the runs' next entries, whose winner is the first of all
// (equal keys go by run order). A merge of k runs costs about log2(k) key comparisons an entry.
class TRunMerge {
public:
    TRunMerge(TDataFile& file, const TSortKeyOrder& order, TFileHandler& runFile,
              const std::vector<TRun>& runs, size_t entrySize, int64_t bufferBytes)
        : Order(order) {
        const int32_t blockEntries = static_cast<int32_t>(std::max<int64_t>(
            1, std::min<int64_t>(MaxRunBufferBytes,
                                 bufferBytes / std::max<int64_t>(1, static_cast<int64_t>(runs.size()))) /
                   static_cast<int64_t>(entrySize)));
        Readers.reserve(runs.size());
        for (const TRun& run : runs) Readers.emplace_back(file, runFile, run, entrySize, blockEntries);
        Tree.assign(std::max<size_t>(Readers.size(), 1), 0);
        if (!Readers.empty()) Tree[0] = Build(1);
    }

    bool AtEnd() const { return Readers.empty() || Readers[static_cast<size_t>(Tree[0])].AtEnd(); }
    // The first entry of all, and its key; valid until Advance.
    uint8_t* Entry() { return Readers[static_cast<size_t>(Tree[0])].Entry(); }
    const uint8_t* Key() { return Readers[static_cast<size_t>(Tree[0])].Key(); }
    void Advance() {
        int winner = Tree[0];
        Readers[static_cast<size_t>(winner)].Advance();
        const size_t k = Readers.size();
        for (size_t node = (k + static_cast<size_t>(winner)) / 2; node >= 1; node /= 2)
            if (Before(Tree[node], winner)) std::swap(Tree[node], winner);
        Tree[0] = winner;
    }

private:
    // Whether run a's next entry comes before run b's; a run at its end comes after every other.
    bool Before(int a, int b) {
        TRunReader& ra = Readers[static_cast<size_t>(a)];
        TRunReader& rb = Readers[static_cast<size_t>(b)];
        if (ra.AtEnd()) return false;
        if (rb.AtEnd()) return true;
        int c = Order.Compare(ra.Key(), rb.Key());
        return c < 0 || (c == 0 && a < b);
    }
    // The winner under a node; the nodes 1 .. k-1 keep the losers, k + i stands for run i.
    int Build(size_t node) {
        const size_t k = Readers.size();
        if (node >= k) return static_cast<int>(node - k);
        int left = Build(2 * node), right = Build(2 * node + 1);
        if (Before(left, right)) {
            Tree[node] = right;
            return left;
        }
        Tree[node] = left;
        return right;
    }

    const TSortKeyOrder& Order;
    std::vector<TRunReader> Readers;
    std::vector<int> Tree;
};

// The output of the sort: a buffer of records in their final form (still unscrambled, so that
// the grouping callbacks can work on the last one), written to the data file from the first
// record's position on. The last output record always stays in the buffer: the buffer is written
// only when room is needed for the next record.
class TSortOutput {
public:
    TSortOutput(TDataFile& file, size_t capacity)
        : File(file),
          RecordSize(file.RecordSize()),
          Capacity(std::max<size_t>(capacity, 1)),
          Buffer(Capacity * RecordSize),
          WritePosition(file.RecordOffset(1)) {}

    // Appends a copy of record numbered by its output position (1, 2, ...): record number and
    // record ID both become the position.
    void Append(const uint8_t* record) {
        if (Count == Capacity) Flush();
        uint8_t* slot = Buffer.data() + Count * RecordSize;
        std::memcpy(slot, record, RecordSize);
        ++Count;
        ++OutputCount;
        if (RecordSize >= RecordHeaderSize) {
            if (slot[0] == 0) PutInt32(slot + 1, OutputCount);
            PutInt32(slot + RecordIdOffset, OutputCount);
        }
    }
    void RemoveLast() {
        --Count;
        --OutputCount;
    }
    bool HasLast() const { return Count > 0; }
    uint8_t* Last() { return Buffer.data() + (Count - 1) * RecordSize; }

    void Flush() {
        if (Count == 0) return;
        for (size_t i = 0; i < Count; ++i) File.ScrambleRecord(Buffer.data() + i * RecordSize, RecordSize);
        size_t length = Count * RecordSize;
        File.WriteAt(WritePosition, Buffer.data(), static_cast<uint32_t>(length));
        if (File.Table != nullptr) File.Table->SetFilesWritten();
        WritePosition += static_cast<int64_t>(length);
        Count = 0;
    }

    int32_t OutputCount = 0;

private:
    TDataFile& File;
    size_t RecordSize;
    size_t Capacity;
    std::vector<uint8_t> Buffer;
    size_t Count = 0;
    int64_t WritePosition;
};

// Decides for each record taken in sorted order whether it is output, folded into the last
// output record or dropped, and when the sort stops.
class TOutputRule {
public:
    TOutputRule(const TSortKeyOrder& order, TSortOutput& output, int32_t limit, bool distinct, bool grouping,
                bool finish, bool filter, TDataQuery* context)
        : Order(order),
          Output(output),
          Limit(limit),
          Distinct(distinct),
          Grouping(grouping),
          Finish(finish && context != nullptr),
          Filter(filter && context != nullptr),
          Context(context),
          PreviousKey(order.KeySize) {
        if (Context == nullptr) Grouping = false;
    }

    // False when the sort is to stop. The grouping callbacks may change record.
    bool Take(uint8_t* record, const uint8_t* key) {
        if (Limit == 0) return false;  // no output at all, not one record past the limit
        bool newKey = !Taken || Order.DifferentFields(PreviousKey.data(), key);
        bool stop = false;
        if (Grouping) {
            if (!Taken) {
                Context->AccumulateGroupRecord(true, record, record);
                Put(record);
            } else if (!newKey) {
                Context->AccumulateGroupRecord(false, record, Output.Last());
            } else {
                Context->AccumulateGroupRecord(true, Output.Last(), record);
                Complete();
                // The limit counts complete groups: a group is complete only when the next key
                // shows up, so the check waits for it instead of cutting a group short.
                if (Limit >= 0 && Output.OutputCount >= Limit)
                    stop = true;
                else
                    Put(record);
            }
        } else if (!Distinct || newKey) {
            Put(record);
        }
        Taken = true;
        if (Distinct || Grouping) std::memcpy(PreviousKey.data(), key, PreviousKey.size());
        if (!Grouping && Limit >= 0 && Output.OutputCount >= Limit) {
            if (Filter && Output.HasLast())
                stop = stop || Context->GroupFilter(0, Output.Last(), Output.Last());
            else
                stop = true;
        }
        return !stop;
    }

    // Finishes and filters the last output record.
    void End() { Complete(); }

private:
    void Put(const uint8_t* record) {
        Output.Append(record);
        Pending = true;
    }

    void Complete() {
        if (!Pending || !Output.HasLast()) return;
        Pending = false;
        if (Finish) Context->FinishGroupRecord(0, Output.Last(), Output.Last());
        if (Filter && !Context->GroupFilter(0, Output.Last(), Output.Last())) Output.RemoveLast();
    }

    const TSortKeyOrder& Order;
    TSortOutput& Output;
    int32_t Limit;
    bool Distinct;
    bool Grouping;
    bool Finish;
    bool Filter;
    TDataQuery* Context;
    bool Taken = false;
    bool Pending = false;  // the last output record awaits finish and filter
    std::vector<uint8_t> PreviousKey;
};

}  // namespace

void TDataFile::BuildSortKey(const uint8_t* data, uint8_t* key) const {
    const size_t recordSize = Header.RecordSize;
    std::memset(key, 0, SortKeySize);
    size_t p = 0;
    for (const TFieldDescriptor& field : SortFields) {
        uint8_t value[KeyValueBufferSize];
        // The encoding reads the value's size, or the key part's where that is larger.
        const size_t valueLength =
            std::min<size_t>(std::max<size_t>(field.ValueSize, KeyPartSize(field)), sizeof value);
        std::memset(value, 0, valueLength);
        if (field.IsAutoInc()) {
            // The value is the record ID in the record header; it is never NULL.
            key[p] = 1;
            std::memcpy(value, data + RecordIdOffset, 4);
        } else if (field.Offset < recordSize) {
            // A descriptor reaching past the record reads no further than its end.
            key[p] = data[field.Offset];
            size_t available = recordSize - field.Offset - 1u;
            std::memcpy(value, data + field.Offset + 1,
                        std::min<size_t>({field.ValueSize, available, valueLength}));
        }
        EncodeKeyValue(field, value, key + p, SortCaseInsensitive, field.SortDescending != 0,
                       static_cast<uint16_t>(Header.LanguageId), Header.SortId);
        p += KeyPartSize(field) + 1u;
    }
    EncodeKeyInteger(GetInt32(data + RecordIdOffset), key + p);
}

int TDataFile::CompareSortKeys(const uint8_t* a, const uint8_t* b, bool withRecordId) const {
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    size_t fieldsEnd = SortKeySize - SortKeyIdSize;
    if (Header.LanguageId != 0) {
        size_t p = 0;
        for (const TFieldDescriptor& field : SortFields) {
            if (p >= fieldsEnd) break;
            size_t part = KeyPartSize(field);
            int direction = field.SortDescending != 0 ? -1 : 1;
            int result = 0;
            if (field.FieldType == fldString) {
                result = a[p] < b[p] ? -1 : (a[p] > b[p] ? 1 : 0);
                if (result == 0) {
                    // The texts are zero-padded to the part size; compared as zero-ended copies.
                    size_t length = std::min(part, fieldsEnd - p - 1);
                    std::string ta(reinterpret_cast<const char*>(a + p + 1), length);
                    std::string tb(reinterpret_cast<const char*>(b + p + 1), length);
                    result = sign(CompareLocaleText(static_cast<uint16_t>(Header.LanguageId), Header.SortId,
                                                    ta.c_str(), tb.c_str(), 0, SortCaseInsensitive));
                }
            } else {
                size_t length = std::min(part + 1, fieldsEnd - p);
                result = sign(std::memcmp(a + p, b + p, length));
            }
            if (result != 0) return result * direction;
            p += part + 1;
        }
    } else {
        int result = sign(std::memcmp(a, b, fieldsEnd));
        if (result != 0) return result;
    }
    if (!withRecordId) return 0;
    return sign(std::memcmp(a + fieldsEnd, b + fieldsEnd, SortKeyIdSize));
}

void TDataFile::SortRecords(const std::vector<TFieldDescriptor>& fields, bool caseInsensitive, int32_t limit,
                            bool distinct, bool grouping, bool finish, bool filter, TDataQuery* context) {
    struct TStateScope {
        TDataFile& File;
        ~TStateScope() {
            File.SortFields.clear();
            File.SortFieldCount = 0;
            File.SortCaseInsensitive = false;
            File.SortKeySize = 0;
        }
    } stateScope{*this};
    SortFields = fields;
    SortFieldCount = static_cast<uint16_t>(fields.size());
    SortCaseInsensitive = caseInsensitive;
    SortKeySize = SortKeyIdSize;
    for (const TFieldDescriptor& f : SortFields) SortKeySize += KeyPartSize(f) + 1u;

    const size_t recordSize = Header.RecordSize;
    if (recordSize < RecordHeaderSize) RaiseTable(DBE_FILECORRUPT);
    const int32_t total = Header.NextRecordNo - 1;
    const TSortKeyOrder order(*this);
    int32_t outputCount = 0;

    if (total <= 0 || static_cast<size_t>(total) == CachedRecords.size()) {
        // Every record is cached: sorted in memory, written in one transfer.
        struct TCacheScope {
            TDataFile& File;
            ~TCacheScope() { File.DropCachedRecords(); }
        } cacheScope{*this};
        std::vector<TRecord*> list;
        list.reserve(CachedRecords.size());
        CachedRecords.ForEach([&list](TRecord* r) { list.push_back(r); });
        // Taken in record-number order, so that the outcome never depends on the cache's layout.
        std::sort(list.begin(), list.end(),
                  [](const TRecord* a, const TRecord* b) { return a->RecordNo < b->RecordNo; });
        TKeyedOrder sorted(order, list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            BuildSortKey(list[i]->Data(), sorted.Key(i));
            sorted.Add(i);
        }
        sorted.Sort();
        TSortOutput output(*this, list.size());
        TOutputRule rule(order, output, limit, distinct, grouping, finish, filter, context);
        for (size_t n = 0; n < sorted.Count(); ++n) {
            const size_t i = sorted.At(n);
            if (!rule.Take(list[i]->Data(), sorted.Key(i))) break;
        }
        rule.End();
        output.Flush();
        outputCount = output.OutputCount;
    } else {
        WriteModifiedRecords();
        DropCachedRecords();
        int64_t maxRecords = 8192;
        std::string tempDir;
        if (const TEngineSettings* settings = Table != nullptr ? Table->GetSettings() : nullptr) {
            maxRecords = settings->MaxDataBufferRecords;
            tempDir = settings->GetTempDirectory();
        }
        const size_t entrySize = recordSize + SortKeySize;
        const int32_t runSize = static_cast<int32_t>(std::max<int64_t>(
            1, std::min<int64_t>(maxRecords, MaxRunBytes / static_cast<int64_t>(entrySize))));

        // Sorted runs, one after the other in the run file.
        TRunFile runFile;
        std::vector<TRun> runs;
        int64_t runEnd = 0;
        std::vector<uint8_t> plain(Encrypted() ? recordSize : 0);
        std::vector<uint8_t> input, runBuffer;
        for (int32_t first = 1; first <= total; first += runSize) {
            const int32_t count = std::min(runSize, total - first + 1);
            const size_t length = static_cast<size_t>(count) * recordSize;
            if (input.size() < length) input.resize(length);
            ReadAt(RecordOffset(first), input.data(), static_cast<uint32_t>(length));
            TKeyedOrder sorted(order, static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* stored = input.data() + static_cast<size_t>(i) * recordSize;
                if (!plain.empty()) {
                    std::memcpy(plain.data(), stored, recordSize);
                    UnscrambleRecord(plain.data(), recordSize);
                    stored = plain.data();
                }
                BuildSortKey(stored, sorted.Key(static_cast<size_t>(i)));
                sorted.Add(static_cast<size_t>(i));
            }
            sorted.Sort();
            // The records go to the run as they are stored, each followed by its key.
            const size_t runLength = static_cast<size_t>(count) * entrySize;
            if (runBuffer.size() < runLength) runBuffer.resize(runLength);
            for (size_t n = 0; n < sorted.Count(); ++n) {
                const size_t i = sorted.At(n);
                uint8_t* entry = runBuffer.data() + n * entrySize;
                std::memcpy(entry, input.data() + i * recordSize, recordSize);
                std::memcpy(entry + recordSize, sorted.Key(i), SortKeySize);
                ScrambleRecord(entry + recordSize, SortKeySize);
            }
            runFile.Get(tempDir, InMemory)
                .WriteAt(runEnd, runBuffer.data(), static_cast<uint32_t>(runLength));
            runs.push_back({runEnd, count});
            runEnd += static_cast<int64_t>(runLength);
        }
        input = {};
        runBuffer = {};

        // Too many runs for one merge within the buffers' budget: groups of them are merged
        // into longer runs, written after the others, until one merge can take them all.
        while (runs.size() > MaxMergeFanIn) {
            std::vector<TRun> merged;
            std::vector<uint8_t> block(
                static_cast<size_t>(std::max<int64_t>(1, MergeWriteBytes / static_cast<int64_t>(entrySize))) *
                entrySize);
            for (size_t group = 0; group < runs.size(); group += MaxMergeFanIn) {
                std::vector<TRun> part(
                    runs.begin() + static_cast<std::ptrdiff_t>(group),
                    runs.begin() + static_cast<std::ptrdiff_t>(std::min(runs.size(), group + MaxMergeFanIn)));
                TRunMerge merge(*this, order, runFile.Get(tempDir, InMemory), part, entrySize,
                                MaxMergeBufferBytes);
                TRun longer{runEnd, 0};
                size_t filled = 0;
                auto flush = [&] {
                    runFile.Get(tempDir, InMemory)
                        .WriteAt(runEnd, block.data(), static_cast<uint32_t>(filled));
                    runEnd += static_cast<int64_t>(filled);
                    filled = 0;
                };
                for (; !merge.AtEnd(); merge.Advance()) {
                    if (filled == block.size()) flush();
                    uint8_t* entry = block.data() + filled;
                    std::memcpy(entry, merge.Entry(), entrySize);
                    ScrambleRecord(entry, recordSize);
                    ScrambleRecord(entry + recordSize, SortKeySize);
                    filled += entrySize;
                    ++longer.Count;
                }
                if (filled > 0) flush();
                merged.push_back(longer);
            }
            runs = std::move(merged);
        }

        TRunMerge merge(*this, order, runFile.Get(tempDir, InMemory), runs, entrySize, MaxMergeBufferBytes);
        TSortOutput output(*this, static_cast<size_t>(runSize));
        TOutputRule rule(order, output, limit, distinct, grouping, finish, filter, context);
        for (; !merge.AtEnd(); merge.Advance())
            if (!rule.Take(merge.Entry(), merge.Key())) break;
        rule.End();
        output.Flush();
        outputCount = output.OutputCount;
    }

    if (distinct || grouping || limit >= 0) {
        // The file ends after the last output record.
        {
            TFileLockScope scope(*this);
            int64_t end = RecordOffset(outputCount + 1);
            if (SeekFile(0, end) != end) RaiseTable(DBE_WRITEERR);
            TruncateFile();
        }
        Header.NextRecordNo = outputCount + 1;
        Header.HeaderModified = 1;
        if (Table != nullptr) {
            Table->SetFilesWritten();
            Table->RecordsSorted(outputCount);
        }
    }
}

}  // namespace dbengine
