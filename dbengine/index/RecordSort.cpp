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
#include "dbengine/util/EngineError.h"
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

// A sort of at most this many runs' records (and MaxMergeBufferBytes) is done in memory at once.
constexpr int64_t InMemoryRuns = 4;
// Bytes of the record ID at the end of a sort key.
constexpr size_t SortKeyIdSize = 4;

// A byte buffer of the sort, not zeroed: every byte is written before it is read.
class TSortBuffer {
public:
    explicit TSortBuffer(size_t size = 0) { Reserve(size); }
    // Room for size bytes; growing loses the content.
    void Reserve(size_t size) {
        if (size <= Size) return;
        Bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
        Size = size;
    }
    void Release() {
        Bytes.reset();
        Size = 0;
    }
    uint8_t* data() const { return Bytes.get(); }
    size_t size() const { return Size; }

private:
    std::unique_ptr<uint8_t[]> Bytes;
    size_t Size = 0;
};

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
    explicit TKeyedOrder(const TSortKeyOrder& order) : Order(order) {}

    // Room for count keys, forgetting the order of the last set.
    void Reset(size_t count) {
        if (count == 0) {
            Keys.Release();
            Items = {};
            return;
        }
        Keys.Reserve(count * Order.KeySize);
        Items.clear();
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
    TSortBuffer Keys;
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

// Run entries are the record followed by its sort key, written compactly: the padding of texts
// in both makes most of their bytes zeros, so an entry is stored as a sequence of pieces, each a
// control byte and its bytes: 0..127 is a literal of 1..128 bytes that follow, 128..255 stands
// for 1..128 zero bytes. A stored entry is its piece length (4 bytes) and its pieces, scrambled
// as the records of the table are.
constexpr size_t EntryLengthSize = 4;
constexpr size_t MaxPiece = 128;

// The most bytes an entry of entrySize bytes takes stored.
size_t MaxStoredEntrySize(size_t entrySize) {
    return EntryLengthSize + entrySize + (entrySize + MaxPiece - 1) / MaxPiece;
}

// Writes the pieces of bytes[0, size) to out; the number of bytes written.
size_t PackEntry(const uint8_t* bytes, size_t size, uint8_t* out) {
    uint8_t* o = out;
    size_t i = 0;
    while (i < size) {
        if (bytes[i] == 0 && (i + 1 == size || bytes[i + 1] == 0)) {
            // A run of zeros: whole words at a time, then bytes.
            size_t end = i;
            uint64_t word;
            while (end + 8 <= size && end - i + 8 <= MaxPiece &&
                   (std::memcpy(&word, bytes + end, 8), word == 0))
                end += 8;
            while (end < size && end - i < MaxPiece && bytes[end] == 0) ++end;
            *o++ = static_cast<uint8_t>(127 + (end - i));
            i = end;
        } else {
            // A literal up to the next pair of zeros (a lone zero stays inside it).
            size_t limit = std::min(size, i + MaxPiece);
            size_t end = i + 1;
            while (end < limit) {
                const void* zero = std::memchr(bytes + end, 0, limit - end);
                if (zero == nullptr) {
                    end = limit;
                    break;
                }
                end = static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes);
                if (end + 1 == size || bytes[end + 1] == 0) break;
                end += 2;
                if (end > limit) end = limit;
            }
            *o++ = static_cast<uint8_t>(end - i - 1);
            std::memcpy(o, bytes + i, end - i);
            o += end - i;
            i = end;
        }
    }
    return static_cast<size_t>(o - out);
}

// Rebuilds the size bytes of an entry from its pieces; false when they do not make exactly
// that many bytes.
bool UnpackEntry(const uint8_t* pieces, size_t length, uint8_t* bytes, size_t size) {
    size_t o = 0;
    for (size_t i = 0; i < length;) {
        const uint8_t control = pieces[i++];
        if (control < MaxPiece) {
            const size_t n = control + 1u;
            if (n > length - i || n > size - o) return false;
            std::memcpy(bytes + o, pieces + i, n);
            i += n;
            o += n;
        } else {
            const size_t n = control - 127u;
            if (n > size - o) return false;
            std::memset(bytes + o, 0, n);
            o += n;
        }
    }
    return o == size;
}

// Stores an entry (record, then key, both unscrambled) at out; the bytes it takes. A live
// record's header holds its record number, which it no longer has once sorted: it is stored as 0.
// Reads records first..first + count - 1 into input in one transfer, unscrambled, and puts them in
// key order in sorted (by their positions in input).
void ReadAndKey(TDataFile& file, int32_t first, int32_t count, TSortBuffer& input, TKeyedOrder& sorted) {
    const size_t recordSize = file.RecordSize();
    const size_t length = static_cast<size_t>(count) * recordSize;
    input.Reserve(length);
    file.ReadAt(file.RecordOffset(first), input.data(), static_cast<uint32_t>(length));
    sorted.Reset(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = input.data() + static_cast<size_t>(i) * recordSize;
        file.UnscrambleRecord(record, recordSize);
        file.BuildSortKey(record, sorted.Key(static_cast<size_t>(i)));
        sorted.Add(static_cast<size_t>(i));
    }
    sorted.Sort();
}

size_t StoreEntry(const TDataFile& file, const uint8_t* record, const uint8_t* key, uint8_t* scratch,
                  uint8_t* out) {
    const size_t recordSize = file.RecordSize();
    std::memcpy(scratch, record, recordSize);
    if (scratch[0] == 0) PutInt32(scratch + 1, 0);
    std::memcpy(scratch + recordSize, key, file.SortKeySize);
    const size_t length = PackEntry(scratch, recordSize + file.SortKeySize, out + EntryLengthSize);
    PutInt32(out, static_cast<int32_t>(length));
    file.ScrambleRecord(out + EntryLengthSize, length);
    return EntryLengthSize + length;
}

// One sorted run in the run file: Count entries in Bytes bytes from byte Start on.
struct TRun {
    int64_t Start = 0;
    int64_t Bytes = 0;
    int32_t Count = 0;
};

// Reads one run entry by entry, in blocks; the current entry (record and key, unscrambled) is
// held apart and stays valid until the next Advance.
class TRunReader {
public:
    TRunReader(TDataFile& file, TFileHandler& runFile, const TRun& run, size_t entrySize, int64_t blockBytes)
        : File(file),
          RunFile(runFile),
          Run(run),
          Buffer(static_cast<size_t>(
              std::min<int64_t>(run.Bytes, std::max<int64_t>(blockBytes, MaxStoredEntrySize(entrySize))))),
          Current(entrySize) {
        Advance();
    }

    bool AtEnd() const { return Ended; }
    uint8_t* Entry() { return Current.data(); }
    const uint8_t* Key() { return Current.data() + (Current.size() - File.SortKeySize); }
    void Advance() {
        if (Taken == Run.Count) {
            Ended = true;
            return;
        }
        Need(EntryLengthSize);
        const int32_t length = GetInt32(Buffer.data() + Begin);
        if (length <= 0 || static_cast<size_t>(length) > MaxStoredEntrySize(Current.size()) - EntryLengthSize)
            RaiseTableError(DBE_FILECORRUPT, RunFile.FileName);
        Need(EntryLengthSize + static_cast<size_t>(length));
        uint8_t* pieces = Buffer.data() + Begin + EntryLengthSize;
        File.UnscrambleRecord(pieces, static_cast<size_t>(length));
        if (!UnpackEntry(pieces, static_cast<size_t>(length), Current.data(), Current.size()))
            RaiseTableError(DBE_FILECORRUPT, RunFile.FileName);
        Begin += EntryLengthSize + static_cast<size_t>(length);
        ++Taken;
    }

private:
    // At least n unread bytes in the buffer, reading the next block where needed.
    void Need(size_t n) {
        if (End - Begin >= n) return;
        std::memmove(Buffer.data(), Buffer.data() + Begin, End - Begin);
        End -= Begin;
        Begin = 0;
        const auto length = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(Buffer.size() - End), Run.Bytes - Read));
        if (End + length < n) RaiseTableError(DBE_FILECORRUPT, RunFile.FileName);
        RunFile.ReadAt(Run.Start + Read, Buffer.data() + End, static_cast<uint32_t>(length));
        Read += static_cast<int64_t>(length);
        End += length;
    }

    TDataFile& File;
    TFileHandler& RunFile;
    TRun Run;
    TSortBuffer Buffer;
    size_t Begin = 0, End = 0;  // the unread bytes in the buffer
    int64_t Read = 0;           // bytes of the run read so far
    int32_t Taken = 0;          // entries taken so far
    bool Ended = false;
    std::vector<uint8_t> Current;
};

// Merges runs: a tree of losers over the runs' next entries, whose winner is the first of all
// (equal keys go by run order). A merge of k runs costs about log2(k) key comparisons an entry.
class TRunMerge {
public:
    TRunMerge(TDataFile& file, const TSortKeyOrder& order, TFileHandler& runFile,
              const std::vector<TRun>& runs, size_t entrySize, int64_t bufferBytes)
        : Order(order) {
        const int64_t blockBytes = std::min<int64_t>(
            MaxRunBufferBytes, bufferBytes / std::max<int64_t>(1, static_cast<int64_t>(runs.size())));
        Readers.reserve(runs.size());
        for (const TRun& run : runs) Readers.emplace_back(file, runFile, run, entrySize, blockBytes);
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
    TSortBuffer Buffer;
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

size_t RecordSortKeySize(const std::vector<TFieldDescriptor>& fields) {
    size_t size = SortKeyIdSize;
    for (const TFieldDescriptor& f : fields) size += KeyPartSize(f) + 1u;
    return size;
}

void BuildRecordSortKey(const std::vector<TFieldDescriptor>& fields, bool caseInsensitive, int16_t languageId,
                        uint16_t sortId, size_t recordSize, const uint8_t* data, uint8_t* key) {
    std::memset(key, 0, RecordSortKeySize(fields));
    size_t p = 0;
    for (const TFieldDescriptor& field : fields) {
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
        EncodeKeyValue(field, value, key + p, caseInsensitive, field.SortDescending != 0,
                       static_cast<uint16_t>(languageId), sortId);
        p += KeyPartSize(field) + 1u;
    }
    EncodeKeyInteger(GetInt32(data + RecordIdOffset), key + p);
}

void TDataFile::BuildSortKey(const uint8_t* data, uint8_t* key) const {
    BuildRecordSortKey(SortFields, SortCaseInsensitive, Header.LanguageId, Header.SortId, Header.RecordSize,
                       data, key);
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
        TKeyedOrder sorted(order);
        sorted.Reset(list.size());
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
        if (static_cast<int64_t>(total) * static_cast<int64_t>(entrySize) <= MaxMergeBufferBytes &&
            total <= InMemoryRuns * maxRecords) {
            // No more than a merge's buffers hold, and a few runs' records: the records are read
            // in one transfer, sorted in memory and written, without runs.
            TSortBuffer input;
            TKeyedOrder sorted(order);
            ReadAndKey(*this, 1, total, input, sorted);
            TSortOutput output(*this, static_cast<size_t>(total));
            TOutputRule rule(order, output, limit, distinct, grouping, finish, filter, context);
            for (size_t n = 0; n < sorted.Count(); ++n) {
                const size_t i = sorted.At(n);
                if (!rule.Take(input.data() + i * recordSize, sorted.Key(i))) break;
            }
            rule.End();
            output.Flush();
            outputCount = output.OutputCount;
            return FinishSort(distinct || grouping || limit >= 0, outputCount);
        }
        const int32_t runSize = static_cast<int32_t>(std::max<int64_t>(
            1, std::min<int64_t>(maxRecords, MaxRunBytes / static_cast<int64_t>(entrySize))));

        // Sorted runs, one after the other in the run file.
        TRunFile runFile;
        std::vector<TRun> runs;
        int64_t runEnd = 0;
        TSortBuffer input, runBuffer;
        std::vector<uint8_t> scratch(entrySize);
        TKeyedOrder sorted(order);
        for (int32_t first = 1; first <= total; first += runSize) {
            const int32_t count = std::min(runSize, total - first + 1);
            ReadAndKey(*this, first, count, input, sorted);
            runBuffer.Reserve(static_cast<size_t>(count) * MaxStoredEntrySize(entrySize));
            size_t runBytes = 0;
            for (size_t n = 0; n < sorted.Count(); ++n) {
                const size_t i = sorted.At(n);
                runBytes += StoreEntry(*this, input.data() + i * recordSize, sorted.Key(i), scratch.data(),
                                       runBuffer.data() + runBytes);
            }
            runFile.Get(tempDir, InMemory).WriteAt(runEnd, runBuffer.data(), static_cast<uint32_t>(runBytes));
            runs.push_back({runEnd, static_cast<int64_t>(runBytes), count});
            runEnd += static_cast<int64_t>(runBytes);
        }
        input.Release();
        runBuffer.Release();
        sorted.Reset(0);

        // Too many runs for one merge within the buffers' budget: groups of them are merged
        // into longer runs, written after the others, until one merge can take them all.
        while (runs.size() > MaxMergeFanIn) {
            std::vector<TRun> merged;
            TSortBuffer block(static_cast<size_t>(MergeWriteBytes) + MaxStoredEntrySize(entrySize));
            for (size_t group = 0; group < runs.size(); group += MaxMergeFanIn) {
                std::vector<TRun> part(
                    runs.begin() + static_cast<std::ptrdiff_t>(group),
                    runs.begin() + static_cast<std::ptrdiff_t>(std::min(runs.size(), group + MaxMergeFanIn)));
                TFileHandler& file = runFile.Get(tempDir, InMemory);
                TRunMerge merge(*this, order, file, part, entrySize, MaxMergeBufferBytes);
                TRun longer{runEnd, 0, 0};
                size_t filled = 0;
                auto flush = [&] {
                    file.WriteAt(longer.Start + longer.Bytes, block.data(), static_cast<uint32_t>(filled));
                    longer.Bytes += static_cast<int64_t>(filled);
                    filled = 0;
                };
                for (; !merge.AtEnd(); merge.Advance()) {
                    if (filled >= static_cast<size_t>(MergeWriteBytes)) flush();
                    filled +=
                        StoreEntry(*this, merge.Entry(), merge.Key(), scratch.data(), block.data() + filled);
                    ++longer.Count;
                }
                if (filled > 0) flush();
                runEnd += longer.Bytes;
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

    FinishSort(distinct || grouping || limit >= 0, outputCount);
}

void TDataFile::FinishSort(bool cut, int32_t outputCount) {
    if (cut) {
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
