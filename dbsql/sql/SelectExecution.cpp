// SELECT preparation and execution: the choice between a live result on the source table and a
// result table, the row loop over the joined source rows, grouping with aggregates and HAVING,
// DISTINCT, ORDER BY, row limits and UNION.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/expr/ExpEvaluate.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/expr/ValueTypes.h"
#include "dbengine/file/TableJournal.h"
#include "dbengine/index/IndexFormat.h"
#include "dbengine/index/IndexKeys.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/session/TableLanguages.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"
#include "dbengine/util/LargePageMemory.h"
#include "dbsql/sql/DataQuery.h"
#include "dbsql/sql/FillReadLocks.h"
#include "dbsql/sql/QueryStatement.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "platform/Memory.h"

namespace dbsql {

using dbengine::TExpToken;

const char* const AvgCountFieldPrefix = "Sys__Avg__Count";

namespace {

[[noreturn]] void ExecError(const std::string& message) {
    dbengine::RaiseEngineError(dbengine::DBE_SQLPARSE, {}, {}, {}, {}, {}, {}, message);
}

constexpr size_t ValueBufferSize = 256;

int64_t GetInt64(const uint8_t* p) {
    return static_cast<int64_t>(dbengine::GetUInt64(p));
}

void PutInt64(uint8_t* p, int64_t v) {
    dbengine::PutUInt64(p, static_cast<uint64_t>(v));
}

// A field value of a record: its bytes and whether it is NULL.
struct TValue {
    uint8_t Bytes[ValueBufferSize] = {};
    bool Null = true;
};

TValue ReadValue(dbengine::TDataCursor& cursor, uint16_t field, const uint8_t* record) {
    TValue v;
    cursor.GetField(field, record, v.Bytes, v.Null);
    return v;
}

void WriteValue(dbengine::TDataCursor& cursor, uint16_t field, uint8_t* record, const TValue& v) {
    cursor.PutField(field, record, v.Null ? nullptr : v.Bytes, false, false);
}

// A new BLOB in a result row's field holding size bytes; failures raise with the result table's name.
void WriteBlob(dbengine::TDataCursor& result, uint16_t field, uint8_t* row, const uint8_t* bytes,
               int32_t size) {
    int32_t opened = 0;
    result.CheckError(result.OpenBlob(field, row, dbengine::BlobOpenWrite, false, true, opened, false),
                      result.GetTableName());
    if (size > 0) result.CheckError(result.PutBlob(field, row, 0, bytes, size, false), result.GetTableName());
}

// BCD values as counts of 1/10,000, as the evaluator takes them (0 beyond the currency range).
int64_t BcdAmount(const uint8_t* bytes, uint8_t) {
    dbengine::TBcd bcd;
    bcd.Precision = bytes[0];
    bcd.SignSpecialPlaces = bytes[1];
    std::memcpy(bcd.Fraction, bytes + 2, sizeof bcd.Fraction);
    try {
        return dbengine::BcdToCurrency(bcd);
    } catch (const std::exception&) {
        return 0;
    }
}

void PutBcdAmount(uint8_t* bytes, int64_t amount, uint8_t scale) {
    dbengine::TBcd bcd;
    if (!dbengine::CurrencyToBcd(std::min<int>(scale, 32), bcd, amount)) bcd = dbengine::TBcd{};
    bytes[0] = bcd.Precision;
    bytes[1] = bcd.SignSpecialPlaces;
    std::memcpy(bytes + 2, bcd.Fraction, sizeof bcd.Fraction);
}

// Orders two non-NULL values of a result type: negative, 0 or positive.
int CompareValues(const TValue& a, const TValue& b, uint8_t type, uint8_t scale, uint16_t language,
                  uint16_t sort) {
    auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    switch (type) {
        case dbengine::fldSmallInt:
            return sign(dbengine::GetInt16(a.Bytes), dbengine::GetInt16(b.Bytes));
        case dbengine::fldWord:
            return sign(static_cast<uint16_t>(dbengine::GetInt16(a.Bytes)),
                        static_cast<uint16_t>(dbengine::GetInt16(b.Bytes)));
        case dbengine::fldBoolean:  // false first
            return sign(dbengine::GetInt16(a.Bytes) != 0, dbengine::GetInt16(b.Bytes) != 0);
        case dbengine::fldInteger:
        case dbengine::fldDate:
        case dbengine::fldTime:
            return sign(dbengine::GetInt32(a.Bytes), dbengine::GetInt32(b.Bytes));
        case dbengine::fldLargeInt:
            return sign(GetInt64(a.Bytes), GetInt64(b.Bytes));
        case dbengine::fldFloat:
        case dbengine::fldTimestamp:
            return sign(dbengine::GetDouble(a.Bytes), dbengine::GetDouble(b.Bytes));
        case dbengine::fldBCD:
            return sign(BcdAmount(a.Bytes, scale), BcdAmount(b.Bytes, scale));
        case dbengine::fldString:
            return dbengine::CompareLocaleText(language, sort, reinterpret_cast<const char*>(a.Bytes),
                                               reinterpret_cast<const char*>(b.Bytes), 0, false);
        default:
            return std::memcmp(a.Bytes, b.Bytes, ValueBufferSize);
    }
}

// Adds value into accumulator (both non-NULL) by the result type.
void AddValues(TValue& accumulator, const TValue& value, uint8_t type, uint8_t scale) {
    switch (type) {
        case dbengine::fldSmallInt:
        case dbengine::fldWord:
            dbengine::PutInt16(accumulator.Bytes, static_cast<int16_t>(dbengine::GetInt16(accumulator.Bytes) +
                                                                       dbengine::GetInt16(value.Bytes)));
            break;
        case dbengine::fldInteger:
        case dbengine::fldDate:
        case dbengine::fldTime:
            dbengine::PutInt32(
                accumulator.Bytes,
                static_cast<int32_t>(static_cast<uint32_t>(dbengine::GetInt32(accumulator.Bytes)) +
                                     static_cast<uint32_t>(dbengine::GetInt32(value.Bytes))));
            break;
        case dbengine::fldLargeInt:
            PutInt64(accumulator.Bytes,
                     static_cast<int64_t>(static_cast<uint64_t>(GetInt64(accumulator.Bytes)) +
                                          static_cast<uint64_t>(GetInt64(value.Bytes))));
            break;
        case dbengine::fldFloat:
        case dbengine::fldTimestamp:
            dbengine::PutDouble(accumulator.Bytes,
                                dbengine::GetDouble(accumulator.Bytes) + dbengine::GetDouble(value.Bytes));
            break;
        case dbengine::fldBCD:
            PutBcdAmount(accumulator.Bytes,
                         BcdAmount(accumulator.Bytes, scale) + BcdAmount(value.Bytes, scale), scale);
            break;
        default:
            break;
    }
}

bool IsIntegerType(uint8_t type) {
    return type == dbengine::fldSmallInt || type == dbengine::fldWord || type == dbengine::fldInteger ||
           type == dbengine::fldLargeInt;
}

int64_t IntegerOf(const uint8_t* bytes, uint8_t type) {
    switch (type) {
        case dbengine::fldSmallInt:
            return dbengine::GetInt16(bytes);
        case dbengine::fldWord:
            return static_cast<uint16_t>(dbengine::GetInt16(bytes));
        case dbengine::fldInteger:
            return dbengine::GetInt32(bytes);
        default:
            return GetInt64(bytes);
    }
}

// The value of an aggregate's argument as the result column holds it.
void ConvertAggregateInput(uint8_t kind, uint8_t type, TValue& value) {
    if (value.Null) return;
    TValue converted;
    converted.Null = false;
    switch (kind) {
        case akSum:
        case akRunSum:
            if (IsIntegerType(type) && type != dbengine::fldLargeInt) {
                PutInt64(converted.Bytes, IntegerOf(value.Bytes, type));
                value = converted;
            }
            break;
        case akAvg:
            if (IsIntegerType(type)) {
                dbengine::PutDouble(converted.Bytes, static_cast<double>(IntegerOf(value.Bytes, type)));
                value = converted;
            }
            break;
        case akCount:
            dbengine::PutInt32(converted.Bytes, 1);
            value = converted;
            break;
        default:
            break;
    }
}

// The groups of a GROUP BY gathered in memory while the rows are read: each row is folded into
// the row of its group at once, so that the result table receives one row per group instead of
// one per source row. Groups are told apart by the key the result table's sort builds from the
// group columns, so a group here is a group of the sort. Once MaxBytes (or the query's
// MaxGatheredGroups) are held, rows of groups not held yet go to the result table as they are;
// the sort groups those as before, and a gathered group reaches it as one finished row.
class TGatheredGroups {
public:
    static constexpr size_t MaxBytes = 32u << 20;

    TGatheredGroups(TDataQuery& query, dbengine::TDataCursor& result) : Query(query), Result(result) {
        for (auto& item : query.GroupByFields) {
            dbengine::TFieldDescriptor desc;
            result.GetFieldDesc(static_cast<uint16_t>(item->ColumnNumber), desc);
            KeySize += dbengine::KeyPartSize(desc) + 1u;
            Fields.push_back(std::move(desc));
        }
        RowSize = result.GetRecordSize() + 1u;
        Limit = query.MaxGatheredGroups != 0 ? query.MaxGatheredGroups : MaxBytes / (RowSize + KeySize);
        PlanFolds();
    }

    // Whether the rows of the query can be gathered: group keys compared as bytes (language 0)
    // and rows without BLOB handles.
    static bool Applies(const TDataQuery& query, dbengine::TDataCursor& result) {
        return query.HasGroupBy && !query.AggregateOnly && !query.HasBlobColumns && query.MaxRowCount < 0 &&
               !query.GroupByFields.empty() && result.GetLanguageId() == 0;
    }

    // Folds the row into its group; false when the group is not held and the row is to be
    // written as it is.
    bool Add(uint8_t* row) {
        BuildKey(row);
        auto found = Index.find(Key);
        if (found != Index.end()) {
            if (Folds.empty())
                Query.AccumulateGroupRecord(false, row, Rows[found->second].data());
            else
                Fold(row, found->second);
            return true;
        }
        if (Rows.size() >= Limit) return false;
        Query.AccumulateGroupRecord(true, row, row);
        Index.emplace(Key, Rows.size());
        Rows.emplace_back(row, row + RowSize);
        if (!Folds.empty()) StartSums(row);
        return true;
    }

    void WriteRows() {
        FinishSums();
        Result.AppendRecords(Rows.size(), [&](size_t k) { return Rows[k].data(); });
    }

private:
    // The aggregates a row is folded into its group's row with here, without the values' round
    // trips through the evaluator's form: counts, and sums of BCD values kept as 64-bit amounts
    // of 1/10,000 beside the rows (cut to the column's places after each addition, as the BCD
    // form of the running sum would cut them). None when another aggregate is asked for: the
    // query folds then.
    struct TFold {
        uint8_t Kind = akNone;
        uint16_t Offset = 0;  // the field's flag byte in the row
        uint16_t Size = 0;    // its value bytes
        int64_t Unit = 1;     // the amount's step at the column's places
        uint8_t Places = 0;
        size_t Sum = 0;  // the sum's place among a group's amounts
    };
    struct TSum {
        int64_t Amount = 0;
        bool Held = false;   // the row holds a value
        bool Added = false;  // the row's bytes lag behind Amount
    };
    void PlanFolds() {
        std::vector<TFold> folds;
        size_t sums = 0;
        for (auto& item : Query.ResultFields) {
            const TResultField& column = *item;
            if (column.AggregateKind == akNone) continue;
            dbengine::TFieldDescriptor desc;
            Result.GetFieldDesc(static_cast<uint16_t>(column.ResultFieldNumber), desc);
            TFold fold;
            fold.Offset = desc.Offset;
            fold.Size = desc.ValueSize;
            if (desc.Calculated != 0 || desc.IsAutoInc()) return;
            if (column.AggregateKind == akCount && column.ResultType == dbengine::fldInteger &&
                desc.FieldType == dbengine::fldInteger) {
                fold.Kind = akCount;
            } else if (column.AggregateKind == akSum && column.ResultType == dbengine::fldBCD &&
                       desc.FieldType == dbengine::fldBCD && column.ResultScale <= 17) {
                fold.Kind = akSum;
                fold.Places = column.ResultScale;
                for (int places = column.ResultScale; places < 4; ++places) fold.Unit *= 10;
                fold.Sum = sums++;
            } else {
                return;
            }
            folds.push_back(fold);
        }
        Folds = std::move(folds);
        SumsPerRow = sums;
    }
    void StartSums(const uint8_t* row) {
        for (const TFold& fold : Folds) {
            if (fold.Kind != akSum) continue;
            TSum sum;
            sum.Held = row[fold.Offset] != 0;
            if (sum.Held) sum.Amount = BcdAmount(row + fold.Offset + 1, 0);
            Sums.push_back(sum);
        }
    }
    void Fold(const uint8_t* row, size_t group) {
        uint8_t* target = Rows[group].data();
        for (const TFold& fold : Folds) {
            const uint8_t* from = row + fold.Offset;
            if (from[0] == 0) continue;  // a NULL adds nothing
            uint8_t* to = target + fold.Offset;
            if (fold.Kind == akCount) {
                const int32_t n = to[0] == 0 ? 0 : dbengine::GetInt32(to + 1);
                to[0] = 1;
                dbengine::PutInt32(to + 1, static_cast<int32_t>(static_cast<uint32_t>(n) + 1u));
                continue;
            }
            TSum& sum = Sums[group * SumsPerRow + fold.Sum];
            const int64_t amount = BcdAmount(from + 1, 0);
            if (!sum.Held) {
                // The first value of the group: taken as it is.
                std::memcpy(to, from, fold.Size + 1u);
                sum = TSum{amount, true, false};
                continue;
            }
            const auto total =
                static_cast<int64_t>(static_cast<uint64_t>(sum.Amount) + static_cast<uint64_t>(amount));
            sum.Amount = total / fold.Unit * fold.Unit;
            sum.Added = true;
            if (sum.Amount == std::numeric_limits<int64_t>::min()) {
                // Stored, this sum reads back as 0 (past the amounts' range): so it goes on.
                PutBcdAmount(to + 1, sum.Amount, fold.Places);
                sum.Amount = 0;
                sum.Added = false;
            }
        }
    }
    void FinishSums() {
        if (SumsPerRow == 0) return;
        for (size_t group = 0; group < Rows.size(); ++group)
            for (const TFold& fold : Folds) {
                if (fold.Kind != akSum) continue;
                TSum& sum = Sums[group * SumsPerRow + fold.Sum];
                if (!sum.Added) continue;
                uint8_t* to = Rows[group].data() + fold.Offset;
                to[0] = 1;
                PutBcdAmount(to + 1, sum.Amount, fold.Places);
                sum.Added = false;
            }
    }

    void BuildKey(const uint8_t* row) {
        Key.assign(KeySize, '\0');
        auto* out = reinterpret_cast<uint8_t*>(Key.data());
        size_t p = 0;
        for (const auto& desc : Fields) {
            uint8_t value[ValueBufferSize] = {};
            bool blank = false;
            Result.GetField(static_cast<uint16_t>(desc.FieldNo), row, value, blank);
            if (blank) std::fill_n(value, sizeof value, uint8_t{0});
            out[p] = blank ? 0 : 1;
            dbengine::EncodeKeyValue(desc, value, out + p, false, false, 0, 0);
            p += dbengine::KeyPartSize(desc) + 1u;
        }
    }

    TDataQuery& Query;
    dbengine::TDataCursor& Result;
    std::vector<dbengine::TFieldDescriptor> Fields;
    size_t KeySize = 0, RowSize = 0, Limit = 0;
    std::string Key;
    std::unordered_map<std::string, size_t> Index;
    std::vector<std::vector<uint8_t>> Rows;
    std::vector<TFold> Folds;
    size_t SumsPerRow = 0;
    std::vector<TSum> Sums;  // SumsPerRow for each row, in the rows' order
};

// From this many entries on, SortedByKey orders them by the first 8 bytes of their keys in radix
// passes before it compares.
constexpr size_t RadixSortEntries = 1024;
// Runs of entries alike in their first 8 bytes up to this long are put in order by insertion.
constexpr size_t ShortRunEntries = 16;

// Entries that begin with a key of keySize bytes, put in the order of their keys as bytes
// (descending: the greatest first); keys alike keep their order. The sort reads the
// first 16 bytes of each key beside the entry: most comparisons end there, without a look at the
// entries, which lie far apart in memory. Many entries are first put in the order of their first
// 8 bytes by stable radix passes of 11 bits, the last bits first (a pass where all have one digit
// is left out): a few moves of each entry, where a comparison sort costs a comparison per halving,
// half of them guessed wrong. Only runs that share those 8 bytes are then sorted by comparison.
std::vector<uint8_t*> SortedByKey(const std::vector<uint8_t*>& entries, size_t keySize, bool descending) {
    struct TSorted {
        uint64_t High, Low;
        uint8_t* Entry;
    };
    const size_t head = std::min<size_t>(keySize, 16);
    std::vector<TSorted> order;
    order.reserve(entries.size());
    for (uint8_t* entry : entries) {
        uint8_t first[16] = {};
        std::memcpy(first, entry, head);
        uint64_t high = 0, low = 0;
        for (size_t i = 0; i < 8; ++i) {
            high = high << 8 | first[i];
            low = low << 8 | first[8 + i];
        }
        order.push_back({high, low, entry});
    }
    auto ascending = [keySize, head](const TSorted& a, const TSorted& b) {
        if (a.High != b.High) return a.High < b.High;
        if (a.Low != b.Low) return a.Low < b.Low;
        return std::memcmp(a.Entry + head, b.Entry + head, keySize - head) < 0;
    };
    auto before = [&](const TSorted& a, const TSorted& b) {
        return descending ? ascending(b, a) : ascending(a, b);
    };
    const size_t count = order.size();
    if (count < RadixSortEntries) {
        std::stable_sort(order.begin(), order.end(), before);
    } else {
        constexpr int DigitBits = 11;
        constexpr size_t Digits = size_t{1} << DigitBits;
        constexpr int Passes = (64 + DigitBits - 1) / DigitBits;
        // Descending: the ascending order of the complements.
        const uint64_t flip = descending ? ~uint64_t{0} : 0;
        auto digit = [flip](const TSorted& s, int pass) {
            return static_cast<size_t>(((s.High ^ flip) >> (pass * DigitBits)) & (Digits - 1));
        };
        std::vector<uint32_t> counts(Passes * Digits, 0);
        for (const TSorted& s : order)
            for (int pass = 0; pass < Passes; ++pass) ++counts[pass * Digits + digit(s, pass)];
        std::vector<TSorted> moved(count);
        for (int pass = 0; pass < Passes; ++pass) {
            uint32_t* at = &counts[pass * Digits];
            if (at[digit(order.front(), pass)] == count) continue;
            uint32_t start = 0;
            for (size_t d = 0; d < Digits; ++d) {
                const uint32_t here = at[d];
                at[d] = start;
                start += here;
            }
            for (const TSorted& s : order) moved[at[digit(s, pass)]++] = s;
            order.swap(moved);
        }
        for (size_t i = 0; i < count;) {
            size_t j = i + 1;
            while (j < count && order[j].High == order[i].High) ++j;
            if (j - i > ShortRunEntries) {
                std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(i),
                                 order.begin() + static_cast<std::ptrdiff_t>(j), before);
            } else {
                // A short run is sorted in place, by insertion (stable, and without the buffer a
                // merge sort takes for every run).
                for (size_t k = i + 1; k < j; ++k) {
                    const TSorted moving = order[k];
                    size_t at = k;
                    for (; at > i && before(moving, order[at - 1]); --at) order[at] = order[at - 1];
                    order[at] = moving;
                }
            }
            i = j;
        }
    }
    std::vector<uint8_t*> sorted(count);
    for (size_t i = 0; i < count; ++i) sorted[i] = order[i].Entry;
    return sorted;
}

// Asks for the cache lines of an entry about to be read.
void PrefetchEntry(const uint8_t* entry, size_t size) {
    for (size_t at = 0; at < size; at += 64) __builtin_prefetch(entry + at);
}

// How many entries ahead of the one read a walk in sorted order prefetches.
constexpr size_t ReplayPrefetch = 4;

// Entries of one size, kept in blocks never moved once written. A block reserved for a count
// known ahead is as large as asked for; blocks taken as entries come are runs of the engine's
// block pools (BlockPoolRunBytes each), a run the process has touched before where one is kept
// spare: the first touch of fresh memory costs far more than the copy into it. Blocks of 1 MB or
// more are pages straight from the system. Runs go back to the spare ones when the entries go.
// A reservation of 1 MB or more for entries a run holds is taken as runs instead, as the entries
// come: spare runs left by an earlier statement are touched already, and the runs this one takes
// are left spare for the next.
class TEntryBlocks {
public:
    explicit TEntryBlocks(size_t entrySize) : EntrySize(entrySize) {}
    TEntryBlocks(const TEntryBlocks&) = delete;
    TEntryBlocks& operator=(const TEntryBlocks&) = delete;

    void Reserve(size_t entries) {
        entries = std::max<size_t>(entries, 1);
        const size_t bytes = entries * EntrySize;
        if (bytes >= PagesFrom && EntrySize <= dbengine::BlockPoolRunBytes) return;
        TBlock block{std::unique_ptr<uint8_t, TRelease>(
                         nullptr, TRelease{bytes, bytes >= PagesFrom ? TRelease::Pages : TRelease::Heap}),
                     entries, 0};
        if (bytes >= PagesFrom) {
            block.Entries.reset(static_cast<uint8_t*>(platform::AllocateZeroedPages(bytes)));
            if (block.Entries == nullptr) throw std::bad_alloc();
        } else {
            block.Entries.reset(new uint8_t[bytes]);
        }
        Blocks.push_back(std::move(block));
    }
    // Room for one more entry.
    uint8_t* Append() {
        if (Blocks.empty() || Blocks.back().Used == Blocks.back().Room) {
            if (EntrySize <= dbengine::BlockPoolRunBytes)
                TakeRun();
            else
                Reserve(1);
        }
        TBlock& block = Blocks.back();
        ++Count;
        return block.Entries.get() + block.Used++ * EntrySize;
    }
    size_t Bytes() const { return Count * EntrySize; }
    void Clear() {
        for (TBlock& block : Blocks) block.Used = 0;
        if (Blocks.size() > 1) Blocks.erase(Blocks.begin() + 1, Blocks.end());
        Count = 0;
    }
    // The entries in the order they were added.
    std::vector<uint8_t*> Entries() const {
        std::vector<uint8_t*> all;
        all.reserve(Count);
        for (const TBlock& block : Blocks)
            for (size_t i = 0; i < block.Used; ++i) all.push_back(block.Entries.get() + i * EntrySize);
        return all;
    }

    const size_t EntrySize;

private:
    static constexpr size_t PagesFrom = 1u << 20;
    struct TRelease {
        enum TKind : uint8_t { Heap, Pages, Run };
        size_t Bytes = 0;
        TKind Kind = Heap;
        void operator()(uint8_t* p) const noexcept {
            if (Kind == Run)
                dbengine::GiveSpareRun(p);
            else if (Kind == Pages)
                platform::FreeZeroedPages(p, Bytes);
            else
                delete[] p;
        }
    };
    struct TBlock {
        std::unique_ptr<uint8_t, TRelease> Entries;
        size_t Room = 0, Used = 0;
    };
    void TakeRun() {
        const size_t bytes = dbengine::BlockPoolRunBytes;
        uint8_t* run = dbengine::TakeSpareRun();
        if (run == nullptr) run = static_cast<uint8_t*>(platform::AllocateZeroedPages(bytes));
        if (run == nullptr) throw std::bad_alloc();
        Blocks.push_back(TBlock{std::unique_ptr<uint8_t, TRelease>(run, TRelease{bytes, TRelease::Run}),
                                bytes / EntrySize, 0});
    }
    std::vector<TBlock> Blocks;
    size_t Count = 0;
};

// The rows of a one-table SELECT without an order asked for come in its primary key's order.
// Reading the table through that index costs a walk of every index page and a record read per
// entry. Instead, the table's cursor stays in its physical order (whole blocks of records, the
// filters' bitmaps skipping the rest); when the rows that pass the conditions fit in MaxBytes
// (or the query's MaxKeyOrderedBytes), each passing record is kept with its primary key, and
// the kept records are put in key order before the result rows are built from them. Otherwise,
// and when a row limit cuts the rows while they are read, the cursor goes over to the primary
// index. Only a key that orders as its bytes (language 0) is built here.
class TKeyOrderedSource {
public:
    static constexpr size_t MaxBytes = 64u << 20;

    // rows: the passing rows the cursor counts, room for which is taken at once (fresh memory
    // costs a page fault per page it touches: growing by doubling touches it about twice).
    // rowRoom: the room each entry has for a result row made of its record (AddBuilt); 0 when
    // only records are kept.
    TKeyOrderedSource(TSourceTable& table, size_t rows, size_t rowRoom = 0)
        : Table(table),
          Cursor(*table.Cursor),
          Index(Cursor.GetIndexDesc(0)),
          Store(EntrySizeFor(Index.KeySize, Cursor.GetRecordSize(), rowRoom)),
          RowRoom(rowRoom) {
        if (rows > 0) Store.Reserve(rows);
    }

    // Whether the one table of a query that wants its primary key's order can be read in
    // physical order for it.
    static bool CanOrder(TSourceTable& table) {
        dbengine::TDataCursor* cursor = table.Cursor;
        return cursor != nullptr && cursor->GetIndexFile() != nullptr && !cursor->HasInternalPrimaryIndex() &&
               cursor->GetLanguageId() == 0 && cursor->GetIndexDesc(0).KeySize > 0;
    }

    // Whether this execution reads the table in physical order: no row limit, the cursor still
    // in physical order (no key range of a condition), and the passing rows, as the cursor
    // counts them, fit in memory.
    // rowRoom: the room of a result row kept in place of the record, when larger.
    static bool Applies(const TDataQuery& query, size_t rowRoom = 0) {
        if (query.TopCount != -1 || query.MaxRowCount >= 0) return false;
        const TSourceTable& table = *query.SourceTables.front();
        dbengine::TDataCursor& cursor = *table.Cursor;
        if (table.KeyRangeSet || table.KeySeek ||
            cursor.GetCurrentIndexNumber() != dbengine::NaturalOrderIndex)
            return false;
        const auto keySize = static_cast<size_t>(cursor.GetIndexDesc(0).KeySize);
        const auto rows = static_cast<size_t>(std::max(0, cursor.GetRecordCount()));
        const size_t limit = query.MaxKeyOrderedBytes != 0 ? query.MaxKeyOrderedBytes : MaxBytes;
        return rows * (EntrySizeFor(keySize, cursor.GetRecordSize(), rowRoom) + sizeof(uint32_t)) <= limit;
    }

    // The passing rows as the cursor counts them.
    static size_t CountedRows(const TDataQuery& query) {
        return static_cast<size_t>(std::max(0, query.SourceTables.front()->Cursor->GetRecordCount()));
    }

    // The key order of the records to come as a walk along the key found them: each record
    // kept with its number goes to its place in that order, and the replay needs no sort.
    // Nothing is taken where the numbers lie too far apart for a table of places.
    void TakeWalkOrder(const std::vector<int32_t>& records) {
        DropWalkOrder();
        int32_t last = 0;
        for (const int32_t r : records) last = std::max(last, r);
        if (records.empty() || static_cast<size_t>(last) > 16 * records.size() + 65536) return;
        PlaceOf.assign(static_cast<size_t>(last) + 1, -1);
        for (size_t i = 0; i < records.size(); ++i) {
            int32_t& place = PlaceOf[static_cast<size_t>(records[i])];
            if (place >= 0 || records[i] <= 0) return DropWalkOrder();
            place = static_cast<int32_t>(i);
        }
        Placed.assign(records.size(), nullptr);
        Places = true;
    }

    // The rows go in the order of their keys as kept.
    void DropWalkOrder() {
        Places = false;
        PlaceOf.clear();
        Placed.clear();
        PlacedCount = 0;
    }

    // Keeps the table's current record with its key; recordNo: its number, 0 when unknown. A
    // record that takes its place in the walk's order needs no key for the replay: its key is
    // left unmade, and should the walk's order be given up afterwards, what was kept goes (see
    // KeysMissing).
    void Add(int32_t recordNo = 0) { Add(Table.RecordBuffer.get(), recordNo); }
    void Add(const uint8_t* record, int32_t recordNo = 0) {
        uint8_t* entry = Store.Append();
        std::memcpy(entry + Index.KeySize, record, Cursor.GetRecordSize());
        if (RowRoom != 0) entry[Store.EntrySize - 1] = 0;
        KeyUnlessPlaced(recordNo, record, entry);
    }
    // Keeps, with the key of the table's current record, the result row build makes of it in
    // the room given (BuiltRowRoom bytes, none when 0): the row is handed over as it is at the
    // replay, with nothing left to make then.
    template <typename TBuild>
    void AddBuilt(int32_t recordNo, TBuild&& build) {
        if (RowRoom == 0) {
            Add(recordNo);
            return;
        }
        const uint8_t* record = Table.RecordBuffer.get();
        uint8_t* entry = Store.Append();
        KeyUnlessPlaced(recordNo, record, entry);
        entry[Store.EntrySize - 1] = 1;
        build(entry + Index.KeySize);
    }
    size_t BuiltRowRoom() const { return RowRoom; }
    size_t Bytes() const { return Store.Bytes(); }
    size_t EntryBytes() const { return Store.EntrySize; }
    void Clear() {
        Store.Clear();
        DropWalkOrder();
        Keyless = 0;
    }
    // Rows kept without their keys, in the places of a walk's order that was given up since: what
    // was kept must be gathered again (after Clear).
    bool KeysMissing() const { return Keyless > 0 && !Places; }
    size_t Rows() const { return Store.Bytes() / Store.EntrySize; }

    // In key order: puts each kept record into the table's record buffer and calls row, and
    // hands each built row to built; the table is left as the walk left it.
    template <typename TRow>
    void Replay(TRow&& row) {
        Replay(std::forward<TRow>(row), [](const uint8_t*) {});
    }
    template <typename TRow, typename TBuilt>
    void Replay(TRow&& row, TBuilt&& built) {
        const size_t keySize = Index.KeySize;
        // Keys alike (an index that is not unique) keep the order the records came in.
        const std::vector<uint8_t*> order = InKeyOrder();
        const bool atEnd = Table.AtEnd;
        const size_t recordSize = Cursor.GetRecordSize();
        const size_t payload = std::max(recordSize, RowRoom);
        std::vector<uint8_t> left(Table.RecordBuffer.get(), Table.RecordBuffer.get() + recordSize);
        Table.AtEnd = false;
        for (size_t i = 0; i < order.size(); ++i) {
            // The entries lie apart in memory in key order: the next ones are asked for ahead.
            if (i + ReplayPrefetch < order.size())
                PrefetchEntry(order[i + ReplayPrefetch] + keySize, payload);
            if (RowRoom != 0 && order[i][Store.EntrySize - 1] != 0) {
                built(order[i] + keySize);
                continue;
            }
            std::memcpy(Table.RecordBuffer.get(), order[i] + keySize, recordSize);
            row();
        }
        std::copy(left.begin(), left.end(), Table.RecordBuffer.get());
        Table.AtEnd = atEnd;
    }

private:
    // Puts the entry at its place in the walk's order, or, where it has none, makes its key.
    void KeyUnlessPlaced(int32_t recordNo, const uint8_t* record, uint8_t* entry) {
        if (Place(recordNo, entry)) {
            ++Keyless;
            return;
        }
        dbengine::BuildKey(*Cursor.GetIndexFile(), 0, Cursor.GetLanguageId(), Cursor.GetSortId(), record,
                           entry, record);
    }
    // Whether the entry took its place in the walk's order.
    bool Place(int32_t recordNo, uint8_t* entry) {
        if (!Places) return false;
        const auto at = static_cast<size_t>(recordNo);
        if (recordNo <= 0 || at >= PlaceOf.size() || PlaceOf[at] < 0) {
            DropWalkOrder();
            return false;
        }
        uint8_t*& place = Placed[static_cast<size_t>(PlaceOf[at])];
        if (place != nullptr) {
            DropWalkOrder();
            return false;
        }
        place = entry;
        ++PlacedCount;
        return true;
    }
    // The entries in key order: by their places where every one of them has one, else sorted.
    std::vector<uint8_t*> InKeyOrder() const {
        std::vector<uint8_t*> entries = Store.Entries();
        if (!Places || PlacedCount != entries.size())
            return SortedByKey(entries, Index.KeySize, Index.Descending != 0);
        entries.clear();
        for (uint8_t* entry : Placed)
            if (entry != nullptr) entries.push_back(entry);
        return entries;
    }

    TSourceTable& Table;
    dbengine::TDataCursor& Cursor;
    const dbengine::TIndexDescriptor Index;
    // Per record: its key, then the record or the row made of it, and where rows are made, a
    // last byte that tells which (1: the row).
    TEntryBlocks Store;
    const size_t RowRoom;
    // With Places: the place in key order of each record number (-1: none), and the entry
    // kept at each place so far (PlacedCount of them).
    bool Places = false;
    std::vector<int32_t> PlaceOf;
    std::vector<uint8_t*> Placed;
    size_t PlacedCount = 0;
    size_t Keyless = 0;  // entries kept by their places, their keys left unmade

    static size_t EntrySizeFor(size_t keySize, size_t recordSize, size_t rowRoom) {
        return keySize + std::max(recordSize, rowRoom) + (rowRoom != 0 ? 1 : 0);
    }
};

// The result rows of a SELECT with ORDER BY, kept in memory with their sort keys and written in
// that order, in place of a sort of the result table afterwards: as long as they fit in MaxBytes
// and no row holds a BLOB (a BLOB is written into the result table with its row, while no other
// row is written). The keys are the table sort's, without
// record IDs: rows that sort alike stay in the order they came, as the IDs would keep them.
class TOrderedRows {
public:
    static constexpr size_t MaxBytes = 64u << 20;

    TOrderedRows(dbengine::TDataCursor& result, std::vector<dbengine::TFieldDescriptor> fields, bool noCase)
        : Result(result),
          Fields(std::move(fields)),
          NoCase(noCase),
          KeySize(dbengine::RecordSortKeySize(Fields)),
          RecordSize(result.GetRecordSize()),
          Store(KeySize + RecordSize) {}

    // Whether the one result table's rows can be kept: keys that order as their bytes.
    static bool Applies(dbengine::TDataCursor& result) { return result.GetLanguageId() == 0; }

    // Room for one more row after the kept ones, for the caller to build the row in (one that
    // holds no BLOB) before KeepBuilt; null when no room is left.
    uint8_t* RowRoom() {
        if (Store.Bytes() + Store.EntrySize > MaxBytes) return nullptr;
        Building = Store.Append();
        return Building + KeySize;
    }
    // Keeps the row built in the room RowRoom gave.
    void KeepBuilt() {
        dbengine::BuildRecordSortKey(Fields, NoCase, 0, Result.GetSortId(), RecordSize, Building + KeySize,
                                     Building);
        std::memset(Building + KeySize - RecordIdKeySize, 0, RecordIdKeySize);
    }

    // The kept rows, in the order they came.
    std::vector<uint8_t*> Rows() const {
        std::vector<uint8_t*> rows = Store.Entries();
        for (uint8_t*& entry : rows) entry += KeySize;
        return rows;
    }

    // The first limit (-1: all) kept rows, in order.
    std::vector<uint8_t*> Sorted(int32_t limit) const {
        std::vector<uint8_t*> rows = SortedByKey(Store.Entries(), KeySize, false);
        if (limit >= 0 && rows.size() > static_cast<size_t>(limit)) rows.resize(static_cast<size_t>(limit));
        for (uint8_t*& row : rows) row += KeySize;
        return rows;
    }

private:
    static constexpr size_t RecordIdKeySize = 4;
    dbengine::TDataCursor& Result;
    const std::vector<dbengine::TFieldDescriptor> Fields;
    const bool NoCase;
    const size_t KeySize, RecordSize;
    TEntryBlocks Store;  // per row: its key, then the row
    uint8_t* Building = nullptr;
};

}  // namespace

bool TDataQuery::KeepsRowsInKeyOrder() const {
    return KeyOrderInMemory && SourceTables.size() == 1 && TKeyOrderedSource::Applies(*this);
}

struct TDataQuery::TRowCapture {
    // rowRoom: the result row's size where the query's rows are made as the records are kept
    // (query), 0 where the records are kept.
    TRowCapture(TSourceTable& table, size_t limit, TDataQuery* query, size_t rowRoom)
        : Rows(std::make_unique<TKeyOrderedSource>(table, 0, rowRoom)),
          Limit(limit),
          Table(table),
          Query(rowRoom != 0 ? query : nullptr) {}
    // A sub-select's values, taken from the bytes at `valueFrom` of each passing record.
    TRowCapture(TSourceTable& table, TDataQuery* query, uint16_t valueFrom)
        : Limit(0), Table(table), Query(query), Values(true), ValueFrom(valueFrom) {}
    std::unique_ptr<TKeyOrderedSource> Rows;  // none once they passed Limit bytes: the table is walked
    size_t Limit;
    TSourceTable& Table;
    TDataQuery* Query;
    int32_t LastRecord = 0;
    bool Taking = true;  // only while the filter is set up
    bool Used = false;   // a filter keeps the rows
    // Keeping a sub-select's values: the live records the last pass of the set-up tested, and
    // whether a pass came after the set-up (the values kept are then not the filter's).
    const bool Values = false;
    const uint16_t ValueFrom = 0;
    int32_t LiveTested = 0;
    bool PassedLater = false;
};

void TDataQuery::PrepareRowCapture() {
    FRowCapture.reset();
    // A sub-select whose values are gathered from its records' bytes keeps them as its filter
    // tests the records (GathersValues has ruled out what would keep a row from passing on to
    // the values: grouping, DISTINCT, an order, a row limit).
    // A progress callback is told of the rows as the walk makes them: the walk gathers them then.
    if (FRowValues != nullptr) {
        if (SourceTables.size() != 1 || !HasWhere ||
            (Statement != nullptr && Statement->HasProgressCallback()))
            return;
        TSourceTable& table = *SourceTables.front();
        if (table.Cursor == nullptr || table.Cursor->HasCalculated()) return;
        ReadSourceFieldDescs();
        const TColumnCopy* copy = StoredValueCopy();
        if (copy == nullptr || copy->Table != &table) return;
        FRowCapture = std::make_shared<TRowCapture>(table, this, copy->From);
        return;
    }
    if (!KeyOrderInMemory || SourceTables.size() != 1 || !HasWhere || TopCount != -1 || MaxRowCount >= 0)
        return;
    TSourceTable& table = *SourceTables.front();
    if (table.Cursor == nullptr || table.Cursor->HasCalculated()) return;
    // Where each result row is made of its record alone and goes to the result table as it is
    // made, the rows are made as the filter keeps the records, while the table is read (as the
    // walk in physical order makes them), and only their order is left to the end.
    const bool buildsRows = FResultCursor != nullptr && FResultCursor == FResultTable.get() &&
                            !HasBlobExpression &&
                            std::all_of(ResultFields.begin(), ResultFields.end(), [](const auto& column) {
                                return !column->IsExpression || ReadsRowOnly(column->Expression);
                            });
    FRowCapture = std::make_shared<TRowCapture>(
        table, MaxKeyOrderedBytes != 0 ? MaxKeyOrderedBytes : TKeyOrderedSource::MaxBytes, this,
        buildsRows ? FResultCursor->GetRecordSize() : 0);
}

void TDataQuery::KeepValuesOf(const TExpToken* node, dbengine::TFilter& filter) {
    if (FRowCapture == nullptr || !FRowCapture->Values || !FRowCapture->Taking || FRowCapture->Used ||
        node != WhereCondition)
        return;
    FRowCapture->Used = true;
    std::shared_ptr<TRowCapture> capture = FRowCapture;
    filter.Observer = [capture](int32_t recordNo, const uint8_t* record, bool passes) {
        TRowCapture& c = *capture;
        // A pass after the set-up (the filter set up again on the way), or after a set-up that
        // failed: the walk gathers them, if any.
        if (!c.Taking || c.Query->FRowValues == nullptr) {
            c.PassedLater = true;
            return;
        }
        // A new pass over the table (the filter set up again after another process's change).
        if (recordNo <= c.LastRecord) {
            c.Query->DropRowValues();
            c.LiveTested = 0;
        }
        c.LastRecord = recordNo;
        if (record[0] != 0) return;
        ++c.LiveTested;
        // Too many to hold: the gatherer says so at its end, and the rows are written then.
        if (passes) c.Query->KeepStoredValue(record, c.ValueFrom);
    };
}

dbengine::TFilterCallback TDataQuery::CapturingRows(const TExpToken* node, dbengine::TFilterCallback test) {
    if (!test || FRowCapture == nullptr || !FRowCapture->Taking || FRowCapture->Used ||
        node != WhereCondition)
        return test;
    FRowCapture->Used = true;
    std::shared_ptr<TRowCapture> capture = FRowCapture;
    return [capture, test = std::move(test)](void* owner, dbengine::TDataCursor& cursor,
                                             const uint8_t* record, int32_t recordNo) {
        const bool passes = test(owner, cursor, record, recordNo);
        TRowCapture& c = *capture;
        if (!c.Taking || !c.Rows) return passes;
        // The records come in ascending order; one that does not is a new pass over the table
        // (the filter set up again after a change by another process).
        if (recordNo <= c.LastRecord) c.Rows->Clear();
        c.LastRecord = recordNo;
        if (!passes || record[0] != 0) return passes;
        if (c.Rows->Bytes() + c.Rows->EntryBytes() > c.Limit) {
            c.Rows.reset();
            return passes;
        }
        if (c.Query == nullptr) {
            c.Rows->Add(record);
            return passes;
        }
        // A row with a BLOB value is made at the replay (its value is copied then, in its turn).
        std::memcpy(c.Table.RecordBuffer.get(), record, c.Table.RecordSize);
        TDataQuery& query = *c.Query;
        if (query.RowHoldsBlob()) {
            c.Rows->Add(record);
            return passes;
        }
        c.Rows->AddBuilt(0, [&query](uint8_t* room) { query.MakeResultRow(room); });
        return passes;
    };
}

TRowProgress::TRowProgress(TDataQuery& query)
    : Query(query),
      Rows(query.DrivingTable != nullptr ? query.DrivingTable->Cursor->GetRecordCount() : 0),
      Increment(std::max<int>(
          1, (query.ResultCursor() != nullptr ? query.ResultCursor() : query.DrivingTable->Cursor)
                 ->GetProgressIncrement())) {}

bool TRowProgress::Step() {
    const uint64_t read = Query.DrivingTable->RowsRead;
    if (read == LastRead) return false;
    LastRead = read;
    ++Done;
    // The percentage is worked out from the row on which it may have grown by the increment since
    // the last report: while Done * 100 < (last + increment - 1) * Rows it rounds below that.
    if (const int last = std::max(Query.LastPercent, 0); last != DueFrom) {
        DueFrom = last;
        const int due = last + Increment;
        DueAt = Rows <= 0 ? 0 : (due > 100 ? std::numeric_limits<int64_t>::max() : int64_t{due - 1} * Rows);
    }
    if (int64_t{Done} * 100 < DueAt) return false;
    // Done * 100 / Rows rounded half up, in integers (no call into the maths library per report).
    const int percent =
        Rows > 0 ? static_cast<int>(std::min<int64_t>(100, (int64_t{Done} * 200 + Rows) / (int64_t{Rows} * 2)))
                 : 100;
    if (percent - std::max(Query.LastPercent, 0) < Increment) return false;
    bool abort = false;
    Query.ReportProgress(percent, abort);
    return abort;
}

struct TSourceReadBlock::THeld {
    // Taken in the order of the source tables, given up in the reverse order.
    std::vector<std::unique_ptr<dbengine::TDataCursor::TReadBracket>> Brackets;
    ~THeld() {
        while (!Brackets.empty()) Brackets.pop_back();
    }
};

TSourceReadBlock::TSourceReadBlock(TDataQuery& query) : Query(query), Held(std::make_unique<THeld>()) {
    Step();
    Query.ReadBlock = this;
}

TSourceReadBlock::~TSourceReadBlock() {
    Query.ReadBlock = nullptr;
}

void TSourceReadBlock::Release() {
    Held = std::make_unique<THeld>();
    Rows = 0;
}

void TSourceReadBlock::Step() {
    if (Rows > 0 && Rows < RowsPerBlock) {
        ++Rows;
        return;
    }
    Held = std::make_unique<THeld>();  // the brackets of the last block given up first
    for (auto& table : Query.SourceTables) {
        // A record kept from the last block may have been changed by another process since.
        table->AheadValid = false;
        if (table->Cursor != nullptr)
            Held->Brackets.push_back(std::make_unique<dbengine::TDataCursor::TReadBracket>(*table->Cursor));
    }
    Rows = 1;
}

void TDataQuery::ReportProgress(int percent, bool& abort) {
    if (ReadBlock != nullptr) ReadBlock->Release();
    LastPercent = percent;
    Statement->ReportProgress(percent, abort);
}

void TDataQuery::OpenFunctionTables() {
    for (auto& table : FunctionTables) table->Open(false);
}

void TDataQuery::PrepareQuery() {
    switch (Kind) {
        case skSelect:
            PrepareSelect();
            break;
        case skInsert:
            PrepareInsert();
            break;
        case skUpdate:
        case skDelete:
            PrepareUpdateOrDelete();
            break;
        case skCreateTable:
        case skDropTable:
        case skAlterTable:
        case skCreateIndex:
        case skDropIndex:
            SetResultTableName();
            break;
        default:
            break;
    }
}

void TDataQuery::PrepareSelect() {
    if (HasGroupBy) Distinct = false;
    for (size_t i = 0; i < SourceTables.size(); ++i)
        SourceTables[i]->JoinLevel = static_cast<uint16_t>(i + 1);
    OpenSourceTables();
    if (!SourceTables.empty()) {
        dbengine::TDataCursor& first = *SourceTables.front()->Cursor;
        if (!LanguageGiven) LanguageId = first.GetLanguageId();
        if (!SortGiven) SortId = first.GetSortId();
    }
    BindResultFields();
    OpenFunctionTables();
    if (!HasGroupBy) {
        if (HasHaving) ExecError("A GROUP BY clause must exist in order to use the HAVING clause");
        if (IsAggregateOnly()) {
            AggregateOnly = true;
            HasGroupBy = true;
        }
        CountStarOnly = IsCountStarOnly();
    }
    if (RequestLive) FindOrderIndex();
    if (CanUseLiveResult()) {
        LiveResult = true;
        if (HasWhere) ExtractJoinConditions();
        SortSourceTablesByLevel();
        DrivingTable = SourceTables.front().get();
        if (!IsNested && !IsUnionPart) {
            // Now both a source and a result: a cursor the user reads, counted among the table's
            // user cursors as one opened so is (its close gives the count back).
            dbengine::TDataCursor& cursor = *DrivingTable->Cursor;
            cursor.SetQueryResult(true);
            if (cursor.GetTable() != nullptr) cursor.GetTable()->IncUserCursorCount();
        }
        PrepareLiveResult();
        return;
    }
    for (auto& table : SourceTables) table->AllocRecordBuffer();
    ChainSourceTables();
    if (HasWhere) ExtractJoinConditions();
    if (HasHaving) {
        // The aggregates become references to their result columns first: the select list's
        // arguments are bound and typed, the HAVING clause's are not yet.
        BindHaving();
        CheckHaving();
    }
    SortSourceTablesByLevel();
    DrivingTable = SourceTables.empty() ? nullptr : SourceTables.front().get();
    CheckJoinTargets();
    if (HasOrderBy) BindOrderBy();
    if (HasGroupBy && !AggregateOnly)
        BindGroupBy();
    else if (Distinct)
        CheckDistinct();
    // Without an order asked for, one table is read in its primary key's order; an order that an
    // index of the one table gives is read through that index instead of sorted after.
    // (ExecuteSelect may get that order in memory from the table read in physical order.)
    KeyOrderInMemory = false;
    if (SourceTables.size() == 1 && !HasOrderBy && !HasGroupBy && !Distinct && !HasUnion && !IsUnionPart &&
        !DrivingTable->Cursor->HasInternalPrimaryIndex()) {
        KeyOrderInMemory = SubSelect == 0 && TKeyOrderedSource::CanOrder(*DrivingTable);
        if (!KeyOrderInMemory) DrivingTable->Cursor->SetIndexNumber(0);
    }
    if (HasOrderBy && !HasUnion && !IsUnionPart && SubSelect == 0) {
        FindOrderIndex();
        if (OrderByIndexFound) {
            DrivingTable->Cursor->SetIndexNumber(ResultIndex);
            OrderBySatisfied = true;
        }
    }
    SetResultTableName();
    CreateResultTable();
}

void TDataQuery::FindOrderIndex() {
    if (!HasOrderBy || SourceTables.size() != 1) return;
    std::vector<uint16_t> fields;
    for (auto& item : OrderByFields) {
        const TResultField* column = nullptr;
        if (item->ColumnNumber != 0) {
            if (item->ColumnNumber < 0 || static_cast<size_t>(item->ColumnNumber) > ResultFields.size())
                ExecError("Invalid column number '" + std::to_string(item->ColumnNumber) + "'" +
                          " specified in ORDER BY clause");
            column = ResultFields[static_cast<size_t>(item->ColumnNumber) - 1].get();
        } else {
            int16_t number = 0;
            column = FindResultColumn(true, item->ColumnName, item->TableName, number);
            if (column == nullptr)
                ExecError("Invalid column name '" + item->ColumnName + "'" + " or table correlation name " +
                          "'" + item->TableName + "'" + " specified in ORDER BY clause");
        }
        if (column->IsExpression || column->AggregateKind != akNone) {
            OrderByOnExpression = true;
            return;
        }
        fields.push_back(static_cast<uint16_t>(column->FieldNumber));
    }
    if (Distinct || HasJoins || HasGroupBy || HasHaving || !TargetTableName.empty()) return;
    dbengine::TDataCursor& cursor = *SourceTables.front()->Cursor;
    const bool allDescending =
        std::all_of(OrderByFields.begin(), OrderByFields.end(), [](const auto& i) { return i->Descending; });
    bool anyString = false;
    for (uint16_t f : fields) {
        dbengine::TFieldDescriptor desc;
        cursor.GetTableFieldDesc(f, desc);
        anyString = anyString || desc.FieldType == dbengine::fldString;
    }
    const int count = cursor.GetSecondaryIndexCount();
    for (int indexNo = 0; indexNo <= count; ++indexNo) {
        if (indexNo == 0 && cursor.HasInternalPrimaryIndex()) continue;
        const dbengine::TIndexDescriptor desc = cursor.GetIndexDesc(static_cast<uint8_t>(indexNo));
        const auto keys = cursor.GetIndexFieldNumbers(static_cast<uint8_t>(indexNo));
        if (fields.size() > keys.size()) continue;
        bool match = true;
        for (size_t k = 0; k < fields.size() && match; ++k) {
            const bool fieldDescending = (desc.FieldDescending[k] != 0) || (desc.Descending != 0);
            match = keys[k] == fields[k] && fieldDescending == OrderByFields[k]->Descending;
        }
        if (!match || (desc.Descending != 0) != allDescending) continue;
        if (anyString && (desc.CaseInsensitive != 0) != OrderByNoCase) continue;
        ResultIndex = static_cast<uint8_t>(indexNo);
        OrderByIndexFound = true;
        return;
    }
}

bool TDataQuery::CanUseLiveResult() const {
    if (!RequestLive || !TargetTableName.empty()) return false;
    if (Distinct || HasJoins || HasGroupBy || HasHaving || SourceTables.size() != 1) return false;
    if (HasOrderBy && !OrderByIndexFound) return false;
    if (HasBlobExpression || TopCount != -1) return false;
    if (Statement->MasterQuery == this) {
        if (Statement->Queries.size() != 1) return false;
    } else if (HasUnion) {
        return false;
    }
    // A live cursor tests its conditions by the table's own filters, which cannot run a
    // sub-select: such a condition is tested by this query's row loop.
    if (HasSubSelect(WhereCondition)) return false;
    // Computed columns become calculated fields of the live cursor, evaluated by the cursor over
    // its own record: one that runs a sub-select or reads another table's last auto-increment
    // value needs this query's evaluation and gets a result table.
    for (auto& column : ResultFields)
        if (column->IsExpression && (HasSubSelect(column->Expression) || !FunctionTables.empty()))
            return false;
    if (SubSelect != 0) return !HasExpressionColumns;
    // An INSERT ... SELECT that reads its own target reads the rows as they were before its first
    // insert: from a result table, not from the growing table.
    if (FInsertSource) {
        const TSourceTable& source = *SourceTables.front();
        const TDataQuery* head = this;
        while (head->UnionMaster != nullptr && head->UnionMaster != head) head = head->UnionMaster;
        for (size_t i = 0; i < Statement->Queries.size(); ++i) {
            const TDataQuery* insert = Statement->Query(i);
            if (insert->InsertSource != head || insert->SourceTables.empty()) continue;
            const TSourceTable& target = *insert->SourceTables.front();
            if (target.InMemory == source.InMemory &&
                framework::AnsiSameText(target.TableName, source.TableName) &&
                SameFolder(target.DatabaseName, source.DatabaseName))
                return false;
        }
    }
    return true;
}

void TDataQuery::PrepareLiveResult() {
    dbengine::TDataCursor& cursor = *DrivingTable->Cursor;
    if (SubSelect == 0) {
        std::vector<dbengine::TFieldDescriptor> fields;
        for (auto& item : ResultFields) {
            dbengine::TFieldDescriptor desc;
            if (item->IsExpression) {
                // Evaluated by the cursor for every record it reads, its columns being the
                // cursor's own table's fields.
                DetachFilterColumns(item->Expression);
                desc.FieldType = item->ResultType;
                desc.SubType = item->ResultSubType;
                desc.Size =
                    item->ResultType == dbengine::fldString
                        ? static_cast<uint8_t>(std::max(1, item->ResultSize - 1))
                    : (item->ResultType == dbengine::fldBytes || item->ResultType == dbengine::fldVarBytes)
                        ? item->ResultSize
                        : 0;
                desc.Decimals = item->ResultType == dbengine::fldBCD ? item->ResultScale : 0;
                desc.Calculated = 1;
                desc.Expression = item->Expression;
            } else {
                // The table field's own descriptor and place in the record: edits write it.
                cursor.GetTableFieldDesc(static_cast<uint16_t>(item->FieldNumber), desc);
                desc.OriginName = (DrivingTable->TableName + "." + item->ColumnName)
                                      .substr(0, dbengine::MaxOriginNameLength);
                desc.OriginFieldNo = item->FieldNumber;
                desc.DatabaseName = cursor.GetDatabaseName().substr(0, dbengine::MaxOriginNameLength);
            }
            desc.Name = item->ResultName.substr(0, MaxResultNameLength);
            desc.FieldNo = item->ResultFieldNumber;
            fields.push_back(desc);
        }
        cursor.SetFieldDescs(std::move(fields));
    }
    // Without ORDER BY a table with a primary key of its own is read in that key's order.
    if (!HasOrderBy && !HasUnion && !IsUnionPart && SubSelect == 0 && !cursor.HasInternalPrimaryIndex()) {
        ResultIndex = 0;
        OrderByIndexFound = false;
    }
    FResultCursor = &cursor;
    if (ResultIndex != 255) cursor.SetIndexNumber(ResultIndex);
}

dbengine::TDataDirectory* TDataQuery::TargetDatabase() const {
    return FResultFolder.Get() != nullptr ? FResultFolder.Get() : Statement->Database;
}

void TDataQuery::SetResultTableName() {
    // A result table of an earlier preparation goes before the database that holds it.
    CloseResultTable();
    dbengine::TDataDirectory* database = Statement->Database;
    ResultInMemory = InMemory;
    // A statement on a table works on the name it gives, an empty one too (the engine refuses
    // it), in the folder the name gives; only a SELECT without INTO gets a name of its own, in
    // the session's work folder (in memory, beside the other tables in memory).
    if (!TargetTableName.empty() || Kind != skSelect) {
        std::string name = TargetTableName;
        std::replace(name.begin(), name.end(), '/', '\\');
        ResultTableName = dbengine::ExtractTableName(name, ".DAT");
        FResultFolder.Take(database, InMemory ? std::string() : TableNameFolder(name));
        return;
    }
    // A result that can hold only a few rows is kept in memory, as INTO MEMORY keeps one: the
    // files of a table on the disk cost far more to make, open and delete than its rows.
    if (!ResultInMemory && ResultFitsInMemory()) ResultInMemory = true;
    if (ResultInMemory)
        FResultFolder.Take(database, {});
    else
        FResultFolder.TakeWorkFolder(database);
    ResultTableName = DrawResultTableName(*TargetDatabase(), ResultInMemory);
}

bool TDataQuery::ResultFitsInMemory() const {
    // A memo's or picture's bytes have no bound, nor has a union's result (its parts fill it).
    if (Kind != skSelect || !TargetTableName.empty() || HasBlobColumns || HasUnion || IsUnionPart ||
        SourceTables.empty())
        return false;
    // A sub-select's result is filtered again for every row tested against it one by one, which
    // costs more in memory than through the system's cache of a file (measured).
    if (SubSelect != 0) return false;
    // No more rows than every pairing of the source tables' records (read when they opened; a
    // few more added meanwhile by another process only grow the table in memory a little).
    uint64_t rows = 1;
    for (const auto& table : SourceTables) {
        if (table->Cursor == nullptr) return false;
        rows *= static_cast<uint64_t>(std::max(1, table->Cursor->GetPhysicalRecordCount()));
        if (rows > MaxResultRowsInMemory) return false;
    }
    uint64_t rowBytes = 16;
    for (const auto& column : ResultFields) rowBytes += column->ResultSize + 8u;
    return rows * rowBytes <= MaxResultBytesInMemory;
}

void TDataQuery::CheckResultNameFits() const {
    if (InMemory || TargetTableName.empty()) return;
    if (dbengine::DiskNameBytes(ResultTableName + ".DAT") <= dbengine::MaxDiskNameBytes) return;
    dbengine::RaiseEngineError(dbengine::DBE_SQLPARSE, {}, {}, TargetDatabase()->GetDatabaseName(), {}, {},
                               {}, "The table name is too long for the disk: '" + TargetTableName + "'");
}

void TDataQuery::CreateResultTable() {
    dbengine::TTableDefinition def;
    std::vector<dbengine::TFieldDescriptor>& fields = def.Fields;
    for (auto& item : ResultFields) {
        const TResultField& column = *item;
        dbengine::TFieldDescriptor desc;
        const bool plain = !column.IsExpression && column.AggregateKind == akNone;
        if (plain && column.SourceTable != nullptr && column.SourceTable->Cursor != nullptr) {
            dbengine::TDataCursor& source = *column.SourceTable->Cursor;
            source.GetTableFieldDesc(static_cast<uint16_t>(column.FieldNumber), desc);
            desc.OriginName = (column.SourceTable->TableName + "." + column.ColumnName)
                                  .substr(0, dbengine::MaxOriginNameLength);
            desc.OriginFieldNo = column.FieldNumber;
            desc.DatabaseName = source.GetDatabaseName().substr(0, dbengine::MaxOriginNameLength);
        } else {
            desc.FieldType = column.ResultType;
            desc.SubType = column.ResultSubType;
            desc.Size =
                column.ResultType == dbengine::fldString
                    ? static_cast<uint8_t>(std::max(1, column.ResultSize - 1))
                : (column.ResultType == dbengine::fldBytes || column.ResultType == dbengine::fldVarBytes)
                    ? column.ResultSize
                    : 0;
            desc.Decimals = column.ResultType == dbengine::fldBCD ? column.ResultScale : 0;
        }
        if (desc.IsAutoInc()) desc.SubType = 0;
        desc.FieldNo = column.ResultFieldNumber;
        desc.Name = column.ResultName.substr(0, MaxResultNameLength);
        desc.Required = 0;
        desc.CharCase = 0;
        desc.MinValue.clear();
        desc.MaxValue.clear();
        desc.DefaultValue.clear();
        desc.Description.clear();
        desc.Calculated = 0;
        desc.Expression = nullptr;
        desc.Offset = 0;
        fields.push_back(desc);
    }
    // A UNION keeps every part's strings and bytes whole: each takes the largest size.
    for (TDataQuery* part = HasUnion ? UnionQuery : nullptr; part != nullptr;
         part = part->HasUnion ? part->UnionQuery : nullptr) {
        if (part->FResultCursor == nullptr) continue;
        for (size_t i = 0; i < fields.size() && i < part->ResultFields.size(); ++i) {
            dbengine::TFieldDescriptor theirs;
            part->FResultCursor->GetFieldDesc(static_cast<uint16_t>(i + 1), theirs);
            const uint8_t type = fields[i].FieldType;
            if ((type == dbengine::fldString || type == dbengine::fldBytes ||
                 type == dbengine::fldVarBytes) &&
                theirs.FieldType == type)
                fields[i].Size = std::max(fields[i].Size, theirs.Size);
        }
    }
    for (auto& item : ResultFields) {
        if (item->AggregateKind != akAvg) continue;
        dbengine::TFieldDescriptor counter;
        counter.FieldNo = static_cast<int16_t>(fields.size() + 1);
        counter.Name = AvgCountFieldPrefix + std::to_string(counter.FieldNo);
        counter.FieldType = dbengine::fldInteger;
        counter.Hidden = 1;
        item->AvgCountField = counter.FieldNo;
        fields.push_back(counter);
    }
    def.LanguageId = static_cast<int16_t>(LanguageId);
    def.SortId = SortId;
    def.BlobBlockSize = BlobBlockSize;
    def.Description = Description;
    def.Encrypted = Encrypted;
    def.Password = Password;
    def.UserMajorVersion = static_cast<int16_t>(UserMajorVersion);
    def.UserMinorVersion = static_cast<int16_t>(UserMinorVersion);

    CloseResultTable();
    CheckResultNameFits();
    auto cursor = std::make_unique<dbengine::TDataCursor>(TargetDatabase());
    cursor->SetTableName(ResultTableName);
    cursor->SetExclusive(true);
    cursor->SetInMemory(ResultInMemory);
    cursor->SetFillsBeforeMoveIn(!TargetTableName.empty());
    // A result of its own is temporary and stays open from its creation: its files are not opened
    // twice, and one in memory lives while this cursor holds it.
    const bool temporary = TargetTableName.empty();
    cursor->SetStaysOpenAfterCreation(temporary);
    cursor->SetTemporary(temporary);
    cursor->SetQueryResult(true);
    dbengine::TDataSession* session = Statement->Database->Session;
    const bool addPassword =
        Encrypted && session != nullptr && !Password.empty() && !session->HasPassword(Password);
    if (addPassword) session->AddPassword(Password);
    try {
        cursor->CreateTable(def, true, !TargetTableName.empty());
        // A table INTO names on the disk is left open by its creation, on its files aside.
        if (!cursor->IsCursorOpen()) cursor->OpenCursor();
    } catch (const dbengine::EDbEngineError& e) {
        if (addPassword) session->RemovePassword(Password);
        RaiseIfIntoDiskFull(e, TargetTableName);
        // A language this machine lacks is the statement's: the name of its result table, made
        // up for it, would mean nothing to the user.
        if (e.ErrorCode != dbengine::DBE_CANNOTLOADLDDRV) throw;
        if (!TargetTableName.empty())
            dbengine::RaiseEngineError(dbengine::DBE_CANNOTLOADLDDRV, {}, {}, e.ErrorDatabase,
                                       TargetTableName);
        std::string language;
        for (const dbengine::TTableLanguage& known : dbengine::TableLanguages())
            if (known.LanguageId == LanguageId) {
                language = known.Name;
                break;
            }
        dbengine::RaiseEngineError(dbengine::DBE_NOLANGUAGEDRIVER, {}, {}, e.ErrorDatabase, {}, {}, {},
                                   language);
    } catch (...) {
        if (addPassword) session->RemovePassword(Password);
        throw;
    }
    if (addPassword) session->RemovePassword(Password);
    FResultTable = std::move(cursor);
    FResultCursor = FResultTable.get();
    FResultTableUnused = true;
}

void TDataQuery::MoveInResultTable() {
    if (TargetTableName.empty() || !FResultTable || FResultCursor != FResultTable.get()) return;
    try {
        FResultTable->FinishCreation();
    } catch (...) {
        CloseResultTable();
        throw;
    }
    FResultTable->Refresh();
    FResultTable->SetToBegin();
}

void TDataQuery::CloseResultTable() {
    FResultTableUnused = false;
    if (!FResultTable) return;
    if (FResultCursor == FResultTable.get()) FResultCursor = nullptr;
    std::unique_ptr<dbengine::TDataCursor> cursor = std::move(FResultTable);
    try {
        cursor->DropFilter(nullptr);
        cursor->CloseCursor(true);
    } catch (...) {
    }
}

dbengine::TDataCursor* TDataQuery::ExecuteQuery() {
    const uint32_t start = framework::GetTickCount();
    LastPercent = -1;
    if (Kind != skSelect) {
        ExecuteStatement();
        Executed = true;
        const uint32_t end = framework::GetTickCount();
        ExecutionTime = end >= start ? (end - start) / 1000.0 : 0;
        return nullptr;
    }
    ResetJoinState();
    for (auto& table : SourceTables) table->AtEnd = false;
    CheckConditions();
    for (auto& table : SourceTables) table->Cursor->Refresh();
    for (auto& table : FunctionTables) {
        if (table->Cursor == nullptr) ExecError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
        table->Cursor->Refresh();
    }
    if (!LiveResult) {
        // Executed again, a SELECT ... INTO makes its table anew: the rows of the last execution
        // stay under the name until the new ones are whole.
        if (!TargetTableName.empty() && !FResultTableUnused) CreateResultTable();
        // The tables read keep other processes' commits out until the rows are written (WITH
        // LOCKS asks for no more): a row that a commit moved past the place read so far would
        // come twice or not at all. The live sub-selects of the statement are read on the way.
        std::vector<dbengine::TDataCursor*> reads;
        AddReadCursors(reads);
        for (size_t i = 0; i < Statement->Queries.size(); ++i) {
            const TDataQuery* query = Statement->Query(i);
            if (query != this && query->SubSelect != 0 && query->LiveResult) query->AddReadCursors(reads);
        }
        TFillReadLocks locks(reads);
        // The one table whose rows are put in key order in memory: a filter's walk along the key
        // keeps the order it finds them in, for the rows to take.
        dbengine::TDataCursor* walked =
            KeyOrderInMemory && SourceTables.size() == 1 ? SourceTables.front()->Cursor : nullptr;
        auto stopWalkOrder = [&] {
            if (walked != nullptr) walked->KeepFilterWalkOrder(false);
        };
        bool valuesHeld = true;
        try {
            locks.Take();
            FResultCursor->DropFilter(nullptr);
            // A result table made by this preparation holds nothing yet; one executed before is
            // emptied of the last execution's rows.
            if (!FResultTableUnused || FResultCursor != FResultTable.get()) FResultCursor->EmptyTable();
            FResultTableUnused = false;
            RowsLeftOut = false;
            auto place = [&] {
                PrepareRowCapture();
                if (walked != nullptr) walked->KeepFilterWalkOrder(true);
                PlaceConditions();
                if (FRowCapture != nullptr) FRowCapture->Taking = false;
            };
            if (HasGroupBy && AggregateOnly) {
                place();
                ExecuteAggregateSelect();
            } else {
                valuesHeld = ExecuteSelectIntoValues(place);
            }
        } catch (...) {
            stopWalkOrder();
            throw;
        }
        stopWalkOrder();
        locks.Release();
        // More values than an IN test keeps: the rows go to the result table after all.
        if (!valuesHeld) {
            WriteLeftOutRows();
            return FResultCursor;
        }
        FResultCursor->Refresh();
        FResultCursor->SetToBegin();
    } else {
        PlaceConditions();
        FResultCursor->SetToBegin();
    }
    RowsAffected = FResultCursor->GetRecordCount();
    Executed = true;
    const uint32_t end = framework::GetTickCount();
    ExecutionTime = end >= start ? (end - start) / 1000.0 : 0;
    return FResultCursor;
}

void TDataQuery::AddReadCursors(std::vector<dbengine::TDataCursor*>& cursors) const {
    for (const auto& table : SourceTables)
        if (table->Cursor != nullptr) cursors.push_back(table->Cursor);
    for (const auto& table : FunctionTables)
        if (table->Cursor != nullptr) cursors.push_back(table->Cursor);
}

void TDataQuery::ReadSourceFieldDescs() {
    SourceFieldDescs.assign(ResultFields.size(), {});
    for (size_t i = 0; i < ResultFields.size(); ++i) {
        const TResultField& column = *ResultFields[i];
        if (column.IsExpression || column.CountStar || column.SourceTable == nullptr ||
            column.SourceTable->Cursor == nullptr)
            continue;
        column.SourceTable->Cursor->GetTableFieldDesc(static_cast<uint16_t>(column.FieldNumber),
                                                      SourceFieldDescs[i]);
    }
    // A plain column whose result field is of its source field's type and size takes the bytes
    // that writing the value would store: a text as far as its end, without trailing blanks.
    // An auto-increment value takes its bytes with a NULL flag set. Booleans (stored as 0 or 1
    // only), BLOBs, auto-increment result fields and texts the result field changes the case of
    // go through the value.
    BlobColumns.clear();
    for (size_t i = 0; i < ResultFields.size(); ++i) {
        const TResultField& column = *ResultFields[i];
        if (!column.IsExpression && !column.CountStar && column.AggregateKind == akNone &&
            SourceFieldDescs[i].FieldType == dbengine::fldBlob)
            BlobColumns.push_back(i);
    }
    ColumnCopies.assign(ResultFields.size(), {});
    ResultRowsStartZeroed = false;
    if (FResultCursor == nullptr) return;
    const std::vector<dbengine::TFieldDescriptor>& results = FResultCursor->GetFieldDescs();
    // Without default values, InitRecord leaves a row all zeros.
    ResultRowsStartZeroed = std::all_of(results.begin(), results.end(),
                                        [](const auto& desc) { return desc.DefaultValue.empty(); });
    for (size_t i = 0; i < ResultFields.size(); ++i) {
        const TResultField& column = *ResultFields[i];
        if (column.IsExpression || column.CountStar || column.AggregateKind != akNone ||
            column.SourceTable == nullptr || column.SourceTable->Cursor == nullptr ||
            column.ResultFieldNumber < 1 || static_cast<size_t>(column.ResultFieldNumber) > results.size())
            continue;
        const dbengine::TFieldDescriptor& from = SourceFieldDescs[i];
        const dbengine::TFieldDescriptor& to = results[static_cast<size_t>(column.ResultFieldNumber) - 1];
        if (from.FieldType != to.FieldType || from.ValueSize != to.ValueSize || to.IsAutoInc() ||
            to.Calculated != 0 || from.FieldType == dbengine::fldBlob ||
            from.FieldType == dbengine::fldBoolean ||
            (from.FieldType == dbengine::fldString && to.CharCase != 0))
            continue;
        const uint8_t kind = from.IsAutoInc() ? 3 : from.FieldType == dbengine::fldString ? 2 : 1;
        ColumnCopies[i] = {kind, to.Offset, from.Offset, static_cast<uint16_t>(from.ValueSize),
                           column.SourceTable};
    }
}

bool TDataQuery::RowHoldsBlob() {
    if (SourceFieldDescs.size() != ResultFields.size()) ReadSourceFieldDescs();
    for (const size_t i : BlobColumns) {
        const TResultField& column = *ResultFields[i];
        if (column.SourceTable->AtEnd) continue;
        bool blank = false;
        column.SourceTable->Cursor->GetFieldValue(SourceFieldDescs[i], column.SourceTable->RecordBuffer.get(),
                                                  nullptr, blank);
        if (!blank) return true;
    }
    return false;
}

void TDataQuery::FillResultRow(uint8_t* row) {
    dbengine::TDataCursor& result = *FResultCursor;
    if (SourceFieldDescs.size() != ResultFields.size()) ReadSourceFieldDescs();
    // Held apart: a store into the row could otherwise be taken for a change of these.
    const size_t columns = ResultFields.size();
    const TColumnCopy* const copies = ColumnCopies.data();
    const bool zeroed = ResultRowsStartZeroed;
    for (size_t i = 0; i < columns; ++i) {
        // A copied column (a plain one: neither computed nor counting) with a source row.
        if (const TColumnCopy copy = copies[i]; copy.Kind != 0 && !copy.Table->AtEnd) {
            const uint8_t* from = copy.Table->RecordBuffer.get() + copy.From;
            uint8_t* to = row + copy.To;
            const size_t room = copy.Room;
            if (copy.Kind == 3) {
                // An auto-increment value, stored without a NULL flag, is never NULL.
                to[0] = 1;
                std::memcpy(to + 1, from, room);
                continue;
            }
            if (from[0] == 0) {
                // A NULL takes nothing.
                if (!zeroed) {
                    to[0] = 0;
                    std::memset(to + 1, 0, room);
                }
                continue;
            }
            if (copy.Kind == 1) {
                to[0] = 1;
                std::memcpy(to + 1, from + 1, room);
                continue;
            }
            size_t length = strnlen(reinterpret_cast<const char*>(from + 1), room - 1);
            while (length > 0 && from[length] == ' ') --length;
            std::memcpy(to + 1, from + 1, length);
            if (!zeroed) std::memset(to + 1 + length, 0, room - length);
            to[0] = length > 0 ? 1 : 0;
            continue;
        }
        const TResultField& column = *ResultFields[i];
        if (column.IsExpression) continue;
        const auto field = static_cast<uint16_t>(column.ResultFieldNumber);
        TSourceTable* table = column.SourceTable;
        if (column.CountStar) {
            TValue one;
            one.Null = false;
            dbengine::PutInt32(one.Bytes, 1);
            WriteValue(result, field, row, one);
            continue;
        }
        dbengine::TDataCursor& source = *table->Cursor;
        const dbengine::TFieldDescriptor& desc = SourceFieldDescs[i];
        if (!table->AtEnd && desc.FieldType == dbengine::fldBlob && column.AggregateKind == akNone) {
            bool blank = false;
            source.GetFieldValue(desc, table->RecordBuffer.get(), nullptr, blank);
            if (blank) continue;
            const std::string content = source.ReadBlobValue(table->RecordBuffer.get(), desc);
            WriteBlob(result, field, row, reinterpret_cast<const uint8_t*>(content.data()),
                      static_cast<int32_t>(content.size()));
            continue;
        }
        TValue value;
        if (table->AtEnd) {
            value.Null = true;  // an outer-join row without partner, its auto-increment field too
        } else {
            source.GetFieldValue(desc, table->RecordBuffer.get(), value.Bytes, value.Null);
        }
        if (column.AggregateKind != akNone)
            ConvertAggregateInput(column.AggregateKind, desc.FieldType, value);
        WriteValue(result, field, row, value);
    }
}

void TDataQuery::MakeResultRow(uint8_t* row) {
    FResultCursor->InitRecord(row);
    FillResultRow(row);
    if (HasExpressionColumns) FillComputedColumns(row);
}

void TDataQuery::FillComputedColumns(uint8_t* row) {
    dbengine::TDataCursor& result = *FResultCursor;
    for (auto& item : ResultFields) {
        const TResultField& column = *item;
        if (!column.IsExpression) continue;
        const auto field = static_cast<uint16_t>(column.ResultFieldNumber);
        dbengine::TExpTreeHolder value(
            dbengine::EvaluateExpToken(column.Expression, nullptr, SourceValues(), LanguageId, SortId));
        if (value->IsNull) continue;
        if (column.ResultType == dbengine::fldBlob) {
            int32_t size = value->DataSize;
            if (value->DataType == dbengine::fldString ||
                (value->DataType == dbengine::fldBlob && value->SubType == dbengine::fldstMemo))
                size = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(value->Data.get()),
                                                    static_cast<size_t>(std::max(0, value->DataSize))));
            WriteBlob(result, field, row, value->Data.get(), size);
            continue;
        }
        TValue v;
        v.Null = false;
        std::memcpy(v.Bytes, value->Data.get(), static_cast<size_t>(std::clamp(value->DataSize, 0, 250)));
        ConvertAggregateInput(column.AggregateKind, value->DataType, v);
        WriteValue(result, field, row, v);
    }
}

void TDataQuery::ExecuteSelect() {
    dbengine::TDataCursor& result = *FResultCursor;
    std::vector<uint8_t> row(result.GetRecordSize() + 1u);
    TRowProgress progress(*this);
    int32_t written = 0;
    bool abort = false;
    auto freeBlobs = [&] {
        if (!HasBlobColumns) return;
        for (auto& table : SourceTables) {
            if (table->RecordBuffer) table->Cursor->PutBlobHandles(table->RecordBuffer.get(), true);
            table->Cursor->FreeAllBlobs(false, false);
        }
    };
    ReadSourceFieldDescs();
    std::unique_ptr<TGatheredGroups> groups;
    if (TGatheredGroups::Applies(*this, result)) groups = std::make_unique<TGatheredGroups>(*this, result);
    std::unique_ptr<TKeyOrderedSource> ordered;
    std::vector<int32_t> walked;  // the records in key order as the filter's walk found them
    // The rows kept while the filter was set up, when nothing else decides which rows pass.
    std::shared_ptr<TRowCapture> capture = std::move(FRowCapture);
    const bool captured = capture != nullptr && capture->Used && capture->Rows != nullptr &&
                          !HasTableResidual && !HasJoinResidual && FTableFilters.size() == 1 &&
                          TKeyOrderedSource::Applies(*this);
    // A sub-select's values kept by its filter's one pass over every live record of the table,
    // the filter deciding alone which rows pass: no record is read again. Otherwise the walk
    // takes them anew.
    const bool valuesKept = [&] {
        if (capture == nullptr || !capture->Values) return false;
        const TSourceTable& table = *SourceTables.front();
        return capture->Used && !capture->PassedLater && !HasTableResidual && !HasJoinResidual &&
               FTableFilters.size() == 1 && !table.KeySeek && !table.KeyRangeSet &&
               capture->LiveTested == table.Cursor->GetTableRecordCount();
    }();
    if (capture != nullptr && capture->Values && !valuesKept) DropRowValues();
    // An order asked for that no index gives: the rows are put in order before they are written,
    // where they can be kept in memory.
    std::unique_ptr<TOrderedRows> inOrder;
    const bool keepsInOrder = HasOrderBy && !OrderBySatisfied && !Distinct && !HasGroupBy && !HasUnion &&
                              !IsUnionPart && MaxRowCount < 0 && !HasBlobExpression && !groups &&
                              FResultTable != nullptr && TOrderedRows::Applies(result);
    if (keepsInOrder) inOrder = std::make_unique<TOrderedRows>(result, OrderByFieldDescs(), OrderByNoCase);
    if (captured) {
        ordered = std::move(capture->Rows);
    } else if (KeyOrderInMemory) {
        TSourceTable& table = *SourceTables.front();
        // Where each result row is made of its record alone and goes to the result table as it
        // is made, the rows are made as the table's records are read (while the next stretch of
        // the file is read), and only their order is left to the end.
        const size_t rowRoom = result.GetRecordSize();
        const bool buildsRows = !inOrder && !groups && !HasBlobExpression && MaxRowCount < 0 &&
                                TopCount == -1 &&
                                std::all_of(ResultFields.begin(), ResultFields.end(), [](const auto& column) {
                                    return !column->IsExpression || ReadsRowOnly(column->Expression);
                                });
        if (TKeyOrderedSource::Applies(*this)) {
            ordered = std::make_unique<TKeyOrderedSource>(
                table, TKeyOrderedSource::CountedRows(*this),
                buildsRows && TKeyOrderedSource::Applies(*this, rowRoom) ? rowRoom : 0);
            // A filter that walked the key's range found the rows in key order already.
            if (table.Cursor->VisibleInKeyOrder(walked)) ordered->TakeWalkOrder(walked);
        } else if (table.Cursor->GetCurrentIndexNumber() == dbengine::NaturalOrderIndex)
            table.Cursor->SetIndexNumber(0);
    }
    TSourceReadBlock block(*this);
    // Rows without BLOB values wait here and go to the result table together, through its bulk
    // append; a row with one is written alone, after those before it.
    const size_t rowSize = result.GetRecordSize();
    const size_t batchRows = std::max<size_t>(1, (48u << 10) / std::max<size_t>(rowSize, 1));
    const bool batches = !HasBlobExpression;
    // Rows without a BLOB column hold no BLOB value.
    const bool mayHoldBlob = !BlobColumns.empty();
    // Room for them, not filled ahead: only the pages the rows are copied into are touched.
    std::unique_ptr<uint8_t[]> pending;
    size_t pendingRows = 0;
    auto writePending = [&] {
        if (pendingRows == 0) return;
        uint8_t* base = pending.get();
        const size_t rows = pendingRows;
        pendingRows = 0;
        result.AppendRecords(rows, [&](size_t k) { return base + k * rowSize; }, false);
    };
    // A row without a BLOB value, made whole, waits to be written; it counts as written.
    // Where the next waiting row goes (a byte to spare past the last, as the row buffer has).
    auto pendingRoom = [&] {
        if (pendingRows == batchRows) writePending();
        if (pending == nullptr) pending = std::make_unique_for_overwrite<uint8_t[]>(batchRows * rowSize + 1);
        return pending.get() + pendingRows * rowSize;
    };
    auto keepPending = [&](const uint8_t* made) {
        std::memcpy(pendingRoom(), made, rowSize);
        ++pendingRows;
        ++written;
    };
    auto writeKept = [&](const std::vector<uint8_t*>& kept) {
        // Sorted rows lie apart in memory: the ones coming next are asked for ahead.
        result.AppendRecords(
            kept.size(),
            [&](size_t k) {
                if (k + ReplayPrefetch < kept.size()) PrefetchEntry(kept[k + ReplayPrefetch], rowSize);
                return kept[k];
            },
            false);
        written += static_cast<int32_t>(kept.size());
        inOrder.reset();
    };
    // Rows no longer kept: those kept so far are written as they came, and sorted with the others
    // in the table afterwards.
    auto stopKeeping = [&] { writeKept(inOrder->Rows()); };
    // Builds the result row of the current source rows and appends it; false when a row limit ends
    // the walk.
    auto writeRow = [&] {
        // A sub-select whose values are gathered: the row is not written, nor made where its
        // value is read from the source record.
        if (bool kept = true; FRowValues != nullptr && !groups && KeepSourceValue(kept)) {
            if (!kept) return false;
            ++written;
            freeBlobs();
            return true;
        }
        const bool holdsBlob = (inOrder || batches) && mayHoldBlob && RowHoldsBlob();
        if (inOrder && holdsBlob) stopKeeping();
        if (holdsBlob) writePending();
        // A row put in order is built where it is kept (there are no groups then).
        if (inOrder) {
            if (uint8_t* room = inOrder->RowRoom()) {
                MakeResultRow(room);
                inOrder->KeepBuilt();
                freeBlobs();
                return true;
            }
            stopKeeping();
        }
        // A row that waits for the bulk append is made where it waits.
        const bool waits = batches && !holdsBlob && !groups && FRowValues == nullptr;
        uint8_t* const made = waits ? pendingRoom() : row.data();
        result.InitRecord(made);
        FillResultRow(made);
        if (HasExpressionColumns) FillComputedColumns(made);
        if (groups && groups->Add(row.data())) return true;
        // A sub-select whose values are gathered: the row is not written.
        if (FRowValues != nullptr) {
            if (!KeepRowValue(row.data())) return false;
            ++written;
            freeBlobs();
            return true;
        }
        if ((MaxRowCount >= 0 && written >= MaxRowCount) ||
            (TopCount != -1 && (!HasOrderBy || OrderBySatisfied) && !HasGroupBy && !Distinct &&
             written >= TopCount)) {
            result.FreeRecordBlobs(made);
            return false;
        }
        if (waits) {
            ++pendingRows;
            ++written;
        } else if (batches && !holdsBlob) {
            keepPending(row.data());
        } else {
            result.InsertRecord(row.data(), false);
            ++written;
        }
        freeBlobs();
        return true;
    };
    TSourceTable* first =
        SourceTables.empty() || captured || valuesKept ? nullptr : SourceTables.front().get();
    // One table read in its physical order gets its records in large stretches of the file
    // instead of a read per few records; so does the driving table of joins, each of its records
    // then matched with the joined tables' rows as the walk below matches them. Should another
    // process change the table on the way, what was gathered goes and the table is walked
    // record by record.
    const bool joined = first != nullptr && !first->Joins.empty();
    if (first != nullptr && (SourceTables.size() == 1 || joined) && !first->KeySeek && !first->KeyRangeSet &&
        first->Cursor->IsNaturalOrder()) {
        if (!first->RecordBuffer) first->AllocRecordBuffer();
        uint8_t* buffer = first->RecordBuffer.get();
        const size_t size = first->RecordSize;
        const int lastJoin = static_cast<int>(first->Joins.size()) - 1;
        bool whole = first->Cursor->ScanVisibleRecords(
            [&](int32_t recordNo, const uint8_t* record) {
                std::memcpy(buffer, record, size);
                first->AtEnd = false;
                ++first->RowsRead;
                if (joined) {
                    for (bool more = first->MatchJoins(); more; more = first->AdvanceJoins(lastJoin)) {
                        block.Step();
                        if (progress.Step()) return false;
                        if (!RowPasses()) {
                            freeBlobs();
                            continue;
                        }
                        if (!writeRow()) return false;
                    }
                    return true;
                }
                if (progress.Step()) return false;
                if (!RowPasses()) {
                    freeBlobs();
                    return true;
                }
                if (ordered) {
                    if (WalkOrderRows != 0 && ordered->Rows() == WalkOrderRows) ordered->DropWalkOrder();
                    // A row with a BLOB value is made at the replay (its value is copied
                    // then, in its turn).
                    if (ordered->BuiltRowRoom() == 0 || RowHoldsBlob())
                        ordered->Add(recordNo);
                    else
                        ordered->AddBuilt(recordNo, [this](uint8_t* room) { MakeResultRow(room); });
                    // Rows kept by the places of a walk's order given up on the way: the table
                    // is walked again, record by record.
                    return !ordered->KeysMissing();
                }
                return writeRow();
            },
            !joined && RowsTouchNoSourceTable() && result.GetTable() != first->Cursor->GetTable());
        first->AtEnd = true;
        std::fill_n(buffer, size, uint8_t{0});
        // Filters set up anew on the way (after another process's change) may have walked the
        // key to another order: the rows are then sorted by the keys they had when read, and
        // those kept by their places alone, without keys, are gathered again.
        std::vector<int32_t> walkedNow;
        if (whole && ordered && !walked.empty() &&
            (!first->Cursor->VisibleInKeyOrder(walkedNow) || walkedNow != walked ||
             (WalkOrderRows != 0 && ordered->Rows() == WalkOrderRows)))
            ordered->DropWalkOrder();
        if (ordered && ordered->KeysMissing()) whole = false;
        if (whole) {
            first = nullptr;
        } else {
            pendingRows = 0;
            if (written > 0 && FRowValues == nullptr) result.EmptyTable();
            if (FRowValues != nullptr) DropRowValues();
            written = 0;
            if (groups) groups = std::make_unique<TGatheredGroups>(*this, result);
            if (ordered) ordered->Clear();
            if (keepsInOrder)
                inOrder = std::make_unique<TOrderedRows>(result, OrderByFieldDescs(), OrderByNoCase);
        }
    }
    for (bool more = first != nullptr && first->FirstMatch(0); more; more = first->NextMatch()) {
        block.Step();
        if (progress.Step()) break;
        if (!RowPasses()) {
            freeBlobs();
            continue;
        }
        if (ordered) {
            ordered->Add();
            continue;
        }
        if (!writeRow()) break;
    }
    if (ordered) {
        // No row limit applies here (the kept rows are all written, also after an abort).
        ordered->Replay(
            [&] {
                block.Step();
                writeRow();
            },
            keepPending);
        ordered.reset();
    }
    writePending();
    if (groups) groups->WriteRows();
    const bool writtenInOrder = inOrder != nullptr;
    if (inOrder) writeKept(inOrder->Sorted(TopCount));
    const int32_t limit = !HasOrderBy || OrderBySatisfied ? TopCount : -1;
    if (Distinct) {
        std::vector<dbengine::TFieldDescriptor> fields(
            result.GetFieldDescs().begin(),
            result.GetFieldDescs().begin() + static_cast<std::ptrdiff_t>(ResultFields.size()));
        for (auto& f : fields) f.SortDescending = 0;
        result.SortRecords(fields, false, limit, true, false, false, false, nullptr);
    } else if (HasGroupBy && !AggregateOnly) {
        GroupRows(limit);
    }
    if (!HasUnion && !IsUnionPart && !writtenInOrder) SortByOrderBy();
    if (LastPercent != 100) ReportProgress(100, abort);
}

bool TDataQuery::RowsTouchNoSourceTable() const {
    // A BLOB column's value is read from the table's BLOB file, apart from its records.
    if (Statement == nullptr || LiveResult || FResultTable == nullptr ||
        FResultCursor != FResultTable.get() || Statement->HasProgressCallback() || !FunctionTables.empty() ||
        HasBlobExpression || !ReadsRowOnly(JoinResidualCondition) || !ReadsRowOnly(TableResidualCondition))
        return false;
    return std::all_of(ResultFields.begin(), ResultFields.end(), [](const auto& column) {
        return !column->IsExpression || ReadsRowOnly(column->Expression);
    });
}

void TDataQuery::GroupRows(int32_t limit) {
    dbengine::TDataCursor& result = *FResultCursor;
    std::vector<dbengine::TFieldDescriptor> fields;
    for (auto& item : GroupByFields) {
        dbengine::TFieldDescriptor desc = result.GetFieldDescs()[static_cast<size_t>(item->ColumnNumber) - 1];
        desc.SortDescending = 0;
        fields.push_back(desc);
    }
    FirstGroup = true;
    result.SortRecords(fields, false, limit, false, true, HasAvg, HasHaving, this);
}

void TDataQuery::ExecuteAggregateSelect() {
    dbengine::TDataCursor& result = *FResultCursor;
    std::vector<uint8_t> accumulator(result.GetRecordSize() + 1u);
    result.InitRecord(accumulator.data());
    bool abort = false;
    if (CountStarOnly) {
        TValue count;
        count.Null = false;
        dbengine::PutInt32(count.Bytes, DrivingTable->Cursor->GetRecordCount());
        WriteValue(result, static_cast<uint16_t>(ResultFields.front()->ResultFieldNumber), accumulator.data(),
                   count);
        result.InsertRecord(accumulator.data(), false);
        ReportProgress(100, abort);
        return;
    }
    std::vector<uint8_t> row(result.GetRecordSize() + 1u);
    TRowProgress progress(*this);
    ReadSourceFieldDescs();
    bool accepted = false;
    FirstGroup = true;
    TSourceReadBlock block(*this);
    TSourceTable* first = SourceTables.empty() ? nullptr : SourceTables.front().get();
    for (bool more = first != nullptr && first->FirstMatch(0); more; more = first->NextMatch()) {
        block.Step();
        if (progress.Step()) break;
        if (!RowPasses()) continue;
        uint8_t* target = accepted ? row.data() : accumulator.data();
        result.InitRecord(target);
        FillResultRow(target);
        if (HasExpressionColumns) FillComputedColumns(target);
        if (!accepted)
            AccumulateGroupRecord(true, accumulator.data(), accumulator.data());
        else
            AccumulateGroupRecord(false, row.data(), accumulator.data());
        accepted = true;
    }
    if (!accepted) {
        // No row: NULL everywhere but the averages and counts, which are 0.
        result.InitRecord(accumulator.data());
        for (auto& item : ResultFields) {
            TValue zero;
            zero.Null = false;
            if (item->AggregateKind == akAvg) {
                if (item->ResultType == dbengine::fldBCD) PutBcdAmount(zero.Bytes, 0, item->ResultScale);
            } else if (item->AggregateKind != akCount) {
                continue;
            }
            WriteValue(result, static_cast<uint16_t>(item->ResultFieldNumber), accumulator.data(), zero);
        }
    } else if (HasAvg) {
        FinishAverages(accumulator.data());
    }
    result.InsertRecord(accumulator.data(), false);
    if (LastPercent != 100) ReportProgress(100, abort);
}

bool TDataQuery::AccumulateGroupRecord(bool newGroup, uint8_t* source, uint8_t* target) {
    dbengine::TDataCursor& result = *FResultCursor;
    for (auto& item : ResultFields) {
        const TResultField& column = *item;
        if (column.AggregateKind == akNone) continue;
        const auto field = static_cast<uint16_t>(column.ResultFieldNumber);
        const uint8_t type = column.ResultType, scale = column.ResultScale;
        TValue mine = ReadValue(result, field, target);
        if (newGroup) {
            if (column.AggregateKind == akCount && mine.Null) {
                mine.Null = false;
                dbengine::PutInt32(mine.Bytes, 0);
                WriteValue(result, field, target, mine);
            }
            if (column.AggregateKind == akRunSum && !FirstGroup && source != target) {
                const TValue previous = ReadValue(result, field, source);
                if (!previous.Null) {
                    if (mine.Null) {
                        mine = previous;
                    } else {
                        AddValues(mine, previous, type, scale);
                    }
                    WriteValue(result, field, target, mine);
                }
            }
            // A row that is already a group's total (gathered in memory) keeps its count.
            const auto counter = static_cast<uint16_t>(column.AvgCountField);
            if (column.AggregateKind == akAvg && ReadValue(result, counter, target).Null) {
                TValue count;
                count.Null = false;
                dbengine::PutInt32(count.Bytes, ReadValue(result, field, target).Null ? 0 : 1);
                WriteValue(result, counter, target, count);
            }
            continue;
        }
        const TValue value = ReadValue(result, field, source);
        if (value.Null) continue;
        switch (column.AggregateKind) {
            case akMin:
            case akMax: {
                const int order = mine.Null ? 0 : CompareValues(value, mine, type, scale, LanguageId, SortId);
                if (mine.Null || (column.AggregateKind == akMin ? order < 0 : order > 0)) mine = value;
                break;
            }
            case akCount: {
                const int32_t n = mine.Null ? 0 : dbengine::GetInt32(mine.Bytes);
                mine.Null = false;
                dbengine::PutInt32(mine.Bytes, static_cast<int32_t>(static_cast<uint32_t>(n) + 1u));
                break;
            }
            default:
                if (mine.Null)
                    mine = value;
                else
                    AddValues(mine, value, type, scale);
                break;
        }
        WriteValue(result, field, target, mine);
        if (column.AggregateKind == akAvg) {
            const auto counter = static_cast<uint16_t>(column.AvgCountField);
            const TValue count = ReadValue(result, counter, target);
            TValue next;
            next.Null = false;
            dbengine::PutInt32(next.Bytes, (count.Null ? 0 : dbengine::GetInt32(count.Bytes)) + 1);
            WriteValue(result, counter, target, next);
        }
    }
    FirstGroup = false;
    return true;
}

void TDataQuery::FinishAverages(uint8_t* row) {
    dbengine::TDataCursor& result = *FResultCursor;
    for (auto& item : ResultFields) {
        const TResultField& column = *item;
        if (column.AggregateKind != akAvg) continue;
        const auto field = static_cast<uint16_t>(column.ResultFieldNumber);
        TValue sum = ReadValue(result, field, row);
        const TValue countValue = ReadValue(result, static_cast<uint16_t>(column.AvgCountField), row);
        const int32_t count = countValue.Null ? 0 : dbengine::GetInt32(countValue.Bytes);
        TValue average;
        average.Null = false;
        switch (column.ResultType) {
            case dbengine::fldDate:
            case dbengine::fldTime:
                dbengine::PutInt32(average.Bytes,
                                   count == 0 || sum.Null
                                       ? 0
                                       : static_cast<int32_t>(std::lround(
                                             static_cast<double>(dbengine::GetInt32(sum.Bytes)) / count)));
                break;
            case dbengine::fldBCD:
                PutBcdAmount(
                    average.Bytes,
                    count == 0 || sum.Null
                        ? 0
                        : static_cast<int64_t>(std::llround(
                              static_cast<double>(BcdAmount(sum.Bytes, column.ResultScale)) / count)),
                    column.ResultScale);
                break;
            case dbengine::fldFloat:
            case dbengine::fldTimestamp:
                dbengine::PutDouble(average.Bytes,
                                    count == 0 || sum.Null ? 0.0 : dbengine::GetDouble(sum.Bytes) / count);
                break;
            default:
                if (IsIntegerType(column.ResultType)) {
                    const int64_t total = sum.Null ? 0 : IntegerOf(sum.Bytes, column.ResultType);
                    average = sum;
                    average.Null = false;
                    const int64_t value = count == 0 ? 0 : total / count;
                    if (column.ResultType == dbengine::fldLargeInt)
                        PutInt64(average.Bytes, value);
                    else if (column.ResultType == dbengine::fldInteger)
                        dbengine::PutInt32(average.Bytes, static_cast<int32_t>(value));
                    else
                        dbengine::PutInt16(average.Bytes, static_cast<int16_t>(value));
                }
                break;
        }
        WriteValue(result, field, row, average);
    }
}

bool TDataQuery::FinishGroupRecord(uint8_t, uint8_t* record, uint8_t*) {
    if (HasAvg) FinishAverages(record);
    return true;
}

bool TDataQuery::TestHaving(const uint8_t* row) {
    if (HavingCondition == nullptr) return true;
    FResultColumns.Record = row;
    TExpToken* value = dbengine::EvaluateExpToken(HavingCondition, row, &FResultColumns, LanguageId, SortId);
    FResultColumns.Record = nullptr;
    const bool holds = !value->IsNull && dbengine::ExpIntegerValue(value) != 0;
    dbengine::ReleaseExpToken(value);
    return holds;
}

bool TDataQuery::GroupFilter(uint8_t, uint8_t* record, uint8_t*) {
    return !HasHaving || TestHaving(record);
}

std::vector<dbengine::TFieldDescriptor> TDataQuery::OrderByFieldDescs() const {
    std::vector<dbengine::TFieldDescriptor> fields;
    for (auto& item : OrderByFields) {
        dbengine::TFieldDescriptor desc =
            FResultCursor->GetFieldDescs()[static_cast<size_t>(item->ColumnNumber) - 1];
        desc.SortDescending = item->Descending ? 1 : 0;
        fields.push_back(desc);
    }
    return fields;
}

void TDataQuery::SortByOrderBy() {
    if (!HasOrderBy || OrderBySatisfied || FResultTable == nullptr) return;
    FResultCursor->SortRecords(OrderByFieldDescs(), OrderByNoCase, TopCount, false, false, false, false,
                               nullptr);
}

void TDataQuery::MergeUnion() {
    if (!HasUnion || UnionQuery == nullptr) return;
    const uint32_t start = framework::GetTickCount();
    UnionQuery->MergeUnion();
    dbengine::TDataCursor& result = *FResultCursor;
    dbengine::TDataCursor& part = *UnionQuery->ResultCursor();
    std::vector<uint8_t> from(part.GetRecordSize() + 1u), row(result.GetRecordSize() + 1u);
    part.SetToBegin();
    while (part.GetNextRecord(from.data()) == 0) {
        result.InitRecord(row.data());
        for (size_t i = 0; i < ResultFields.size() && i < UnionQuery->ResultFields.size(); ++i) {
            const auto field = static_cast<uint16_t>(ResultFields[i]->ResultFieldNumber);
            const auto partField = static_cast<uint16_t>(UnionQuery->ResultFields[i]->ResultFieldNumber);
            dbengine::TFieldDescriptor desc;
            part.GetFieldDesc(partField, desc);
            if (desc.FieldType == dbengine::fldBlob) {
                TValue handle = ReadValue(part, partField, from.data());
                if (handle.Null) continue;
                const std::string content = part.ReadBlobValue(from.data(), desc);
                WriteBlob(result, field, row.data(), reinterpret_cast<const uint8_t*>(content.data()),
                          static_cast<int32_t>(content.size()));
                continue;
            }
            WriteValue(result, field, row.data(), ReadValue(part, partField, from.data()));
        }
        result.InsertRecord(row.data(), false);
    }
    if (!UnionAll) {
        std::vector<dbengine::TFieldDescriptor> fields(
            result.GetFieldDescs().begin(),
            result.GetFieldDescs().begin() + static_cast<std::ptrdiff_t>(ResultFields.size()));
        for (auto& f : fields) f.SortDescending = 0;
        result.SortRecords(fields, false, -1, true, false, false, false, nullptr);
    }
    result.Refresh();
    result.SetToBegin();
    const uint32_t end = framework::GetTickCount();
    ExecutionTime += end >= start ? (end - start) / 1000.0 : 0;
}

}  // namespace dbsql
