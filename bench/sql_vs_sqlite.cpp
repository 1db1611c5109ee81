// The SQL layer beside SQLite on the catalog-shaped table: the statements the reports and the
// catalog tools run, each timed from prepare to the last row read. Both engines hold the same
// records and run in child processes of their own (so that peak resident memory belongs to one
// engine); row counts and checksums (the sum of the Tag values seen, or of the group counts and
// sums) must agree.
//
//   sql_vs_sqlite [--records N] [--csv FILE] [--folder DIR] [--only WORKLOAD[,WORKLOAD...]]
//   sql_vs_sqlite --smoke          (N = 1,000: the agreement check of the test run)
//
// Exit status 0 when both engines agree on every workload, 1 when they do not, 2 on an error.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/session/Engine.h"
#include "dbengine/testsupport/CatalogTable.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"
#include "dbsql/sql/DataQuery.h"
#include "dbsql/sql/QueryStatement.h"

// Both engines are driven through one small interface: load the generated tables, then run a
// workload and return a count and a sum. For each round main starts one child per side; the child
// loads its side, times the workloads one by one and prints a line for each, which the parent
// reads back into results. KeepBest merges the rounds, after which main pairs the two result lists
// by position, compares counts and checksums and writes the CSV rows and the table. The macro has
// to be defined ahead of the includes below to have any effect in them.
#define KORVANE_BENCH_MEMO 0
#include "bench/CatalogEntries.h"
#include "bench/ChildRuns.h"

namespace {

using namespace korvane_bench;
using Clock = std::chrono::steady_clock;

// ParseOptions fills this in and checks the ranges: Records from 10 to 10000000 and Rounds from 1
// to 100.
struct TOptions {
    int64_t Records = 100000;
    std::string Csv;
    std::string Folder = "/tmp";
    std::string Only;  // workloads by name, comma-separated, run in the usual order (for profiling)
    int Rounds = 1;    // the two sides run alternately this often; each side's best time counts
    bool Smoke = false;
};

// The label whose rows the UPDATE renames (about EntriesPerVolume rows), the report table's tag
// count, and the LIKE texts (stems of the generated names).
struct TSizes {
    int64_t Records = 0;
    // The lengths of the two IN lists.
    int64_t ShortList = 20000;
    int64_t LongList = 200000;
    int64_t ReportTags = 0;
    std::string Label;
    // The rows of the two tables of the IN sub-select workloads: A (i, s) and B (a, j, t).
    int64_t SubA = 20000;
    int64_t SubB = 5000;
};

// Besides returning the sizes this sets the global EntriesPerVolume, so it has to run before
// entries are generated; main calls it once, ahead of the first round.
TSizes SizesFor(const TOptions& o) {
    TSizes s;
    s.Records = o.Records;
    if (o.Smoke) {
        s.ShortList = 2000;
        s.LongList = 20000;
        s.SubA = 2000;
        s.SubB = 500;
    }
    // 100000 records make 100 volumes of 1000 entries, and the label of volume 50 is the one
    // renamed. The smoke run's 1000 records would make a single volume, so the minimum of 5
    // applies, with 200 entries each.
    const int64_t volumes = std::max<int64_t>(5, o.Records / 1000);
    // Rounded up, so that the volumes have room for all the records when the division leaves a
    // remainder.
    EntriesPerVolume = std::min<int64_t>((o.Records + volumes - 1) / volumes, 100000);
    // A tenth of the records, up to 100000 tags, a limit reached at 1000000 records.
    s.ReportTags = std::min<int64_t>(100000, o.Records / 10);
    s.Label = VolumeLabelOf(volumes / 2);
    return s;
}

// The report table's tags: every tenth entry's.
int64_t ReportTag(int64_t k) {
    // k = 0, 1, 2 give tags 1, 11, 21. With a tenth as many report rows as records, the largest
    // tag for 100000 records is 99991, so each report row finds its entry as long as tags count up
    // from 1 in the order of insertion.
    return 10 * k + 1;
}

// One workload's outcome on one side. It travels from the child to the parent as a line of text,
// written by RunSide and parsed by RunChild.
struct TResult {
    std::string Workload;
    int64_t Count = 0;
    int64_t Checksum = 0;
    double Seconds = 0;
    int64_t PeakKb = 0;
};

// The workloads, in each engine's dialect.
struct TWorkload {
    const char* Name;
    std::string Ours;
    std::string Theirs;
    // Tells both Run methods what to add up: Rows sums SumColumn, Groups sums the second and third
    // result columns, and Changes reports the number of changed rows as both count and checksum.
    enum { Rows, Groups, Changes } Kind;
    // The column whose values the checksum of a Rows workload adds up.
    const char* SumColumn = "Tag";
};

// A's i values are 0 to SubA - 1 and its s texts lowercase words, every fourth one digits instead
// (below 'a'); B's a values spread over twice A's range (about half of them A's), j its row number.
int64_t SubAOf(int64_t k) {
    return k;
}
std::string SubSOf(int64_t k) {
    // Digits sort below 'a', so the condition s >= 'a' drops these rows: 5000 of 20000.
    if (k % 4 == 0) return std::to_string(k);
    std::string word;
    // Scatters k and writes the remainder in base 26, lowest digit first. For k = 1 the remainder
    // is 427799, which gives v, v, i, y and then 'a' up to eight letters: vviyaaaa. Eight letters
    // fit the Char(12) columns.
    for (int64_t v = k * 2654435761 % 1000003; word.size() < 8; v /= 26) word += char('a' + v % 26);
    return word;
}
int64_t SubBOf(int64_t k, const TSizes& s) {
    // With SubA = 20000 the values for k = 0 to 6 are 0, 7919, 15838, 23757, 31676, 39595 and
    // 7514; those below 20000 occur in A. 7919 shares no factor with 40000, so no value repeats
    // within the 5000 rows.
    return k * 7919 % (2 * s.SubA);
}

// The rows of the small table F (Tag 0 to FewRows - 1) and "Tag In (...)" of count values, every
// third number from 0: a third of F's rows match whatever the count.
constexpr int FewRows = 100;

// InList(3) gives "Tag In (0, 3, 6)". From 34 values on, the list covers all the multiples of 3
// among F's tags 0 to 99, so the two list lengths return the same 34 rows.
std::string InList(int64_t count) {
    std::string text = "Tag In (";
    // Eight bytes an item are enough for the long list: its largest number, 599997, has six
    // digits, and the separator takes two.
    text.reserve(static_cast<size_t>(count) * 8 + 16);
    for (int64_t i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(3 * i);
    }
    return text + ")";
}

// The order matters: update_label is the last statement to touch Bench_CAT, so the ones before it
// read the labels as loaded. The later ones use the small tables only.
std::vector<TWorkload> Workloads(const TSizes& s) {
    // Both clauses must ask for the same order, name ascending without regard to case and then
    // date descending. SQLite takes the case rule on the column, this dialect at the end of the
    // clause.
    const std::string order = " Order By FileName ASC, DateModified DESC NOCASE";
    const std::string liteOrder = " ORDER BY FileName COLLATE NOCASE ASC, DateModified DESC";
    return {
        {"order_by", "Select * From \"Bench_CAT\"" + order, "SELECT * FROM Bench_CAT" + liteOrder,
         TWorkload::Rows},
        {"report_join", "Select * From \"R\", \"Bench_CAT\" Where (FTag = Tag)" + order,
         "SELECT * FROM R, Bench_CAT WHERE (FTag = Tag)" + liteOrder, TWorkload::Rows},
        {"group_by", "Select VolumeLabel, COUNT(*), SUM(FileSize) From \"Bench_CAT\" Group By VolumeLabel",
         "SELECT VolumeLabel, COUNT(*), SUM(FileSize) FROM Bench_CAT GROUP BY VolumeLabel",
         TWorkload::Groups},
        {"like_prefix", "Select * From \"Bench_CAT\" Where FileName LIKE 'rep%'",
         "SELECT * FROM Bench_CAT WHERE FileName LIKE 'rep%'", TWorkload::Rows},
        {"like_inner", "Select * From \"Bench_CAT\" Where FileName LIKE '%port%'",
         "SELECT * FROM Bench_CAT WHERE FileName LIKE '%port%'", TWorkload::Rows},
        {"update_label",
         "Update \"Bench_CAT\" Set VolumeLabel=\"NEWLABEL\" Where (VolumeLabel=\"" + s.Label + "\")",
         "UPDATE Bench_CAT SET VolumeLabel='NEWLABEL' WHERE (VolumeLabel='" + s.Label + "')",
         TWorkload::Changes},
        // A long IN list over a table of FewRows rows: the time goes with the list's length.
        {"in_list_short", "Select Tag From \"F\" Where " + InList(s.ShortList),
         "SELECT Tag FROM F WHERE " + InList(s.ShortList), TWorkload::Rows},
        {"in_list_long", "Select Tag From \"F\" Where " + InList(s.LongList),
         "SELECT Tag FROM F WHERE " + InList(s.LongList), TWorkload::Rows},
        // IN sub-selects over B and A, whose inner field (A.i, B.a) has no index, then one (AX, BX).
        {"in_subselect", "SELECT j, t FROM \"B\" WHERE a IN (SELECT i FROM \"A\" WHERE s >= 'a')",
         "SELECT j, t FROM B WHERE a IN (SELECT i FROM A WHERE s >= 'a')", TWorkload::Rows, "j"},
        {"in_subselect_ix", "SELECT j, t FROM \"B\" WHERE a IN (SELECT i FROM \"AX\" WHERE s >= 'a')",
         "SELECT j, t FROM B WHERE a IN (SELECT i FROM AX WHERE s >= 'a')", TWorkload::Rows, "j"},
        {"in_subselect_2", "SELECT i, s FROM \"A\" WHERE i IN (SELECT a FROM \"B\")",
         "SELECT i, s FROM A WHERE i IN (SELECT a FROM B)", TWorkload::Rows, "i"},
        {"in_subselect_2_ix", "SELECT i, s FROM \"A\" WHERE i IN (SELECT a FROM \"BX\")",
         "SELECT i, s FROM A WHERE i IN (SELECT a FROM BX)", TWorkload::Rows, "i"},
        // Seven rows of A (table A7) tested against AX's texts: few tests for many values of a kind that
        // costs more to hold than to test row by row.
        {"in_subselect_few", "SELECT i, s FROM \"A7\" WHERE s IN (SELECT s FROM \"AX\")",
         "SELECT i, s FROM A7 WHERE s IN (SELECT s FROM AX)", TWorkload::Rows, "i"},
        // B read plainly: what a statement and its result table cost beside the sub-select.
        {"select_where", "SELECT j, t FROM \"B\" WHERE a < " + std::to_string(s.SubA),
         "SELECT j, t FROM B WHERE a < " + std::to_string(s.SubA), TWorkload::Rows, "j"},
        {"select_column", "SELECT a FROM \"B\"", "SELECT a FROM B", TWorkload::Rows, "a"},
        // Three rows of the small table F: what a statement costs whatever its rows.
        {"select_few", "Select Tag From \"F\" Where Tag < 3", "SELECT Tag FROM F WHERE Tag < 3",
         TWorkload::Rows},
    };
}

// What RunSide needs from an engine. Load is called once, before the first Run, and must create
// the same rows on both sides. Run adds to count and sum in the row workloads, so the caller
// passes them in as zero.
class TSide {
public:
    virtual ~TSide() = default;
    virtual void Load(const TSizes& s) = 0;
    virtual void Run(const TWorkload& w, int64_t& count, int64_t& sum) = 0;
};

// ---- This engine ----

constexpr uint16_t fnFileName = 1, fnVolumeLabel = 2, fnFolderName = 3, fnArchiveId = 4, fnFileSize = 5,
                   fnDate = 6, fnTime = 7, fnAttribute = 8, fnCategory = 9;

class TEngineSide : public TSide {
public:
    TEngineSide() {
        // Has to come before GetEngineSession below; the destructor makes the matching
        // FinalizeEngine call.
        dbengine::InitializeEngine();
        // KORVANE_BENCH_IN_ROW_BY_ROW=1: every IN sub-select test filters the sub-select's result
        // for the row, as before its values were read once per statement (for the figures before).
        if (const char* rowByRow = std::getenv("KORVANE_BENCH_IN_ROW_BY_ROW");
            rowByRow != nullptr && *rowByRow == '1')
            dbsql::TDataQuery::KeepSubSelectValues = false;
        Database = dbengine::GetEngineSession()->OpenDataDirectory("B:\\", "B:\\", false);
    }
    ~TEngineSide() override { dbengine::FinalizeEngine(); }

    // Bench_CAT is created through a cursor, the small tables by SQL statements; nearly all rows
    // then go in through cursors, one InsertRecord at a time. The tables, their rows and the two
    // late indexes have to stay in step with TSqliteSide::Load, or the checksums differ.
    void Load(const TSizes& s) override {
        dbengine::TDataCursor c(Database);
        c.SetTableName("Bench_CAT");
        c.SetExclusive(true);
        c.CreateTable(dbengine::testsupport::CatalogEntries(64, 96, 32), true, true);
        c.OpenCursor();
        std::vector<uint8_t> buffer(c.GetRecordSize(), 0);
        // Nothing is put into Tag here. ReportTag depends on the entries being inserted in this
        // order.
        for (int64_t i = 0; i < s.Records; ++i) {
            const TEntry e = MakeEntry(i);
            // One buffer serves all the records, so the previous record's values are cleared
            // first.
            c.ClearRecordBuffer(buffer.data());
            PutText(c, buffer.data(), fnFileName, e.FileName);
            PutText(c, buffer.data(), fnVolumeLabel, e.VolumeLabel);
            PutText(c, buffer.data(), fnFolderName, e.FolderName);
            PutText(c, buffer.data(), fnArchiveId, e.ArchiveId);
            dbengine::TBcd bcd;
            // The currency value counts ten-thousandths: a size of 1234 goes in as 12340000.
            // Currency() divides by the same 10000 on the way back.
            dbengine::CurrencyToBcd(0, bcd, e.FileSize * 10000);
            bcd.Precision = 32;
            uint8_t value[34];
            // The field's bytes are the precision, then the sign and places byte, then 32 bytes of
            // fraction, 34 in all. Currency() takes a value apart in the same layout.
            value[0] = bcd.Precision;
            value[1] = bcd.SignSpecialPlaces;
            std::memcpy(value + 2, bcd.Fraction, 32);
            c.PutField(fnFileSize, buffer.data(), value, false, false);
            PutInt(c, buffer.data(), fnDate, e.DateModified);
            PutInt(c, buffer.data(), fnTime, e.TimeModified);
            PutInt(c, buffer.data(), fnAttribute, e.Attribute);
            PutText(c, buffer.data(), fnCategory, e.CategoryCode);
            c.InsertRecord(buffer.data(), false);
        }
        c.CloseCursor(false);
        Statement("Create Table \"R\" (FTag Integer)");
        dbengine::TDataCursor r(Database);
        r.SetTableName("R");
        r.OpenCursor();
        std::vector<uint8_t> row(r.GetRecordSize(), 0);
        for (int64_t k = 0; k < s.ReportTags; ++k) {
            r.ClearRecordBuffer(row.data());
            PutInt(r, row.data(), 1, static_cast<int32_t>(ReportTag(k)));
            r.InsertRecord(row.data(), false);
        }
        r.CloseCursor(false);
        Statement("Create Table \"F\" (Tag Integer)");
        dbengine::TDataCursor f(Database);
        f.SetTableName("F");
        f.OpenCursor();
        std::vector<uint8_t> few(f.GetRecordSize(), 0);
        for (int k = 0; k < FewRows; ++k) {
            f.ClearRecordBuffer(few.data());
            PutInt(f, few.data(), 1, k);
            f.InsertRecord(few.data(), false);
        }
        f.CloseCursor(false);
        // Both tables get identical rows; only AX is given an index further down, so a pair of
        // workloads differs just in that.
        for (const char* a : {"A", "AX"}) {
            Statement(std::string("Create Table \"") + a + "\" (i Integer, s Char(12))");
            dbengine::TDataCursor c(Database);
            c.SetTableName(a);
            c.OpenCursor();
            std::vector<uint8_t> row(c.GetRecordSize(), 0);
            for (int64_t k = 0; k < s.SubA; ++k) {
                c.ClearRecordBuffer(row.data());
                PutInt(c, row.data(), 1, static_cast<int32_t>(SubAOf(k)));
                PutText(c, row.data(), 2, SubSOf(k));
                c.InsertRecord(row.data(), false);
            }
            c.CloseCursor(false);
        }
        for (const char* b : {"B", "BX"}) {
            Statement(std::string("Create Table \"") + b + "\" (a Integer, j Integer, t Char(12))");
            dbengine::TDataCursor c(Database);
            c.SetTableName(b);
            c.OpenCursor();
            std::vector<uint8_t> row(c.GetRecordSize(), 0);
            for (int64_t k = 0; k < s.SubB; ++k) {
                c.ClearRecordBuffer(row.data());
                // j holds the row number, so the checksum over j shows which rows of B were
                // returned and not only how many.
                PutInt(c, row.data(), 1, static_cast<int32_t>(SubBOf(k, s)));
                PutInt(c, row.data(), 2, static_cast<int32_t>(k));
                PutText(c, row.data(), 3, "t" + std::to_string(k));
                c.InsertRecord(row.data(), false);
            }
            c.CloseCursor(false);
        }
        Statement("Create Table \"A7\" (i Integer, s Char(12))");
        // Rows 0 to 6 of A. Their texts all occur in AX, which holds the same rows as A, so
        // in_subselect_few should return all seven, with a checksum of 0 + 1 + ... + 6 = 21.
        Statement("Insert Into \"A7\" Select i, s From \"A\" Where i < 7");
        // The indexes are created after the rows are in, on this side as on the SQLite side.
        Statement("Create Index ByI On \"AX\" (i)");
        Statement("Create Index ByA On \"BX\" (a)");
    }

    // Prepares and executes the statement and reads its result to the end, all within the caller's
    // timing. The result cursor is used only while the statement object lives and is not freed
    // here.
    void Run(const TWorkload& w, int64_t& count, int64_t& sum) override {
        dbsql::TQueryStatement statement(Database);
        statement.PrepareSQL(w.Ours);
        dbengine::TDataCursor* result = statement.ExecuteSQL();
        // An UPDATE has no rows to read, so the number of changed rows serves as both figures, as
        // it does for SQLite.
        if (w.Kind == TWorkload::Changes) {
            count = statement.RowsAffected;
            sum = count;
            return;
        }
        if (result == nullptr) throw std::runtime_error("no result: " + w.Ours);
        std::vector<uint8_t> record(result->GetRecordSize() + 1u);
        // The descriptors are looked up once, as an application's field objects hold them.
        dbengine::TFieldDescriptor tag, groupCount, groupSum;
        // 0 means that the result has no such column, as in group_by, which selects no Tag; the
        // tag descriptor is then neither filled nor used.
        const uint16_t tagField = FieldNumber(*result, w.SumColumn);
        if (tagField != 0) result->GetFieldDesc(tagField, tag);
        if (w.Kind == TWorkload::Groups) {
            // Fields count from 1 here, so 2 and 3 are COUNT(*) and SUM(FileSize). The SQLite side
            // reads the same two as columns 1 and 2, counted from 0.
            result->GetFieldDesc(2, groupCount);
            result->GetFieldDesc(3, groupSum);
        }
        result->SetToBegin();
        // 0 means that a record was read; any other return value ends the loop.
        while (result->GetNextRecord(record.data()) == 0) {
            ++count;
            if (w.Kind == TWorkload::Rows) {
                if (tagField != 0) sum += Integer(*result, tag, record.data());
            } else {
                sum += Integer(*result, groupCount, record.data());
                sum += Currency(*result, groupSum, record.data());
            }
        }
    }

private:
    // For the statements of Load, whose result is of no interest: it prepares, executes and lets
    // the statement go.
    void Statement(const std::string& sql) {
        dbsql::TQueryStatement statement(Database);
        statement.PrepareSQL(sql);
        statement.ExecuteSQL();
    }
    static void PutText(dbengine::TDataCursor& c, uint8_t* buffer, uint16_t field, const std::string& text) {
        uint8_t value[256] = {};
        // At most 255 bytes are copied into the zeroed 256, so the text is always followed by a
        // terminating zero.
        std::memcpy(value, text.data(), std::min<size_t>(text.size(), 255));
        c.PutField(field, buffer, value, false, false);
    }
    static void PutInt(dbengine::TDataCursor& c, uint8_t* buffer, uint16_t field, int32_t n) {
        uint8_t value[4];
        dbengine::PutInt32(value, n);
        c.PutField(field, buffer, value, false, false);
    }
    static uint16_t FieldNumber(dbengine::TDataCursor& c, const std::string& name) {
        // Field numbers start at 1, which leaves 0 free to mean not found. The comparison is
        // exact, so SumColumn has to match the result's column name in case too.
        for (uint16_t f = 1; f <= c.GetFieldCount(); ++f) {
            dbengine::TFieldDescriptor d;
            c.GetFieldDesc(f, d);
            if (d.Name == name) return f;
        }
        return 0;
    }
    static int64_t Integer(dbengine::TDataCursor& c, const dbengine::TFieldDescriptor& d,
                           const uint8_t* record) {
        uint8_t value[8] = {};
        bool blank = false;
        c.GetFieldValue(d, record, value, blank);
        // A blank adds 0, just as sqlite3_column_int64 returns 0 for NULL, so blanks leave the two
        // checksums equal.
        if (blank) return 0;
        // Large integers are read as eight bytes, every other type as four, so callers must pass
        // integer fields only.
        return d.FieldType == dbengine::fldLargeInt ? static_cast<int64_t>(dbengine::GetUInt64(value))
                                                    : dbengine::GetInt32(value);
    }
    // A currency or BCD sum in whole units.
    static int64_t Currency(dbengine::TDataCursor& c, const dbengine::TFieldDescriptor& d,
                            const uint8_t* record) {
        uint8_t value[64] = {};
        bool blank = false;
        c.GetFieldValue(d, record, value, blank);
        if (blank) return 0;
        // The type of the sum column decides how it is read: a float is rounded to the nearest
        // whole number, a type other than float or BCD goes through Integer, and a BCD value is
        // decoded below.
        if (d.FieldType == dbengine::fldFloat)
            return static_cast<int64_t>(std::llround(dbengine::GetDouble(value)));
        if (d.FieldType != dbengine::fldBCD) return Integer(c, d, record);
        dbengine::TBcd bcd{};
        bcd.Precision = value[0];
        bcd.SignSpecialPlaces = value[1];
        std::memcpy(bcd.Fraction, value + 2, 32);
        // Back from ten-thousandths to whole units: 12340000 becomes 1234, the scale in which
        // SQLite sums its integer column.
        return dbengine::BcdToCurrency(bcd) / 10000;
    }

    dbengine::TDataDirectory* Database = nullptr;
};

// ---- SQLite ----

class TSqliteSide : public TSide {
public:
    explicit TSqliteSide(const std::string& folder) {
        if (sqlite3_open((folder + "/bench.db").c_str(), &Db) != SQLITE_OK)
            throw std::runtime_error("sqlite open");
        // SQLite then does not wait for the disk to confirm its writes. The setting belongs to the
        // connection, so it also holds for the timed UPDATE.
        Exec("PRAGMA synchronous=OFF");
    }
    ~TSqliteSide() override { sqlite3_close(Db); }

    void Load(const TSizes& s) override {
        // The NOCASE collations make comparisons on these columns ignore the case of ASCII
        // letters. Tag as an integer primary key is numbered by SQLite, from 1 upward in insertion
        // order, which is what ReportTag counts on.
        Exec(
            "CREATE TABLE Bench_CAT(FileName TEXT NOT NULL COLLATE NOCASE, VolumeLabel TEXT COLLATE NOCASE, "
            "FolderName TEXT COLLATE NOCASE, ArchiveID TEXT COLLATE NOCASE, FileSize INTEGER, DateModified "
            "INTEGER, TimeModified INTEGER, Attribute INTEGER, CategoryCode TEXT, Comment TEXT, Tag INTEGER "
            "PRIMARY KEY AUTOINCREMENT)");
        // Both indexes exist before the rows arrive, so each insert maintains them.
        Exec("CREATE UNIQUE INDEX Bench_CAT_Key ON Bench_CAT(FileName, VolumeLabel, FolderName, ArchiveID)");
        Exec("CREATE INDEX ByVolumeLabel ON Bench_CAT(VolumeLabel, FileName, FolderName, ArchiveID)");
        Exec("CREATE TABLE R(FTag INTEGER)");
        // One transaction spans the whole load, up to the COMMIT at the end. Without it each
        // insert would be a transaction of its own and loading would take far longer.
        Exec("BEGIN");
        // Comment and Tag are left out: Comment stays NULL and Tag gets its automatic number.
        sqlite3_stmt* insert = Prepare(
            "INSERT INTO Bench_CAT(FileName, VolumeLabel, FolderName, ArchiveID, FileSize, DateModified, "
            "TimeModified, Attribute, CategoryCode) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        for (int64_t i = 0; i < s.Records; ++i) {
            const TEntry e = MakeEntry(i);
            BindText(insert, 1, e.FileName);
            BindText(insert, 2, e.VolumeLabel);
            BindText(insert, 3, e.FolderName);
            // Empty texts are stored as NULL by this engine.
            if (e.ArchiveId.empty())
                sqlite3_bind_null(insert, 4);
            else
                BindText(insert, 4, e.ArchiveId);
            sqlite3_bind_int64(insert, 5, e.FileSize);
            sqlite3_bind_int(insert, 6, e.DateModified);
            sqlite3_bind_int(insert, 7, e.TimeModified);
            sqlite3_bind_int(insert, 8, e.Attribute);
            if (e.CategoryCode.empty())
                sqlite3_bind_null(insert, 9);
            else
                BindText(insert, 9, e.CategoryCode);
            Step(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_stmt* tag = Prepare("INSERT INTO R(FTag) VALUES(?1)");
        for (int64_t k = 0; k < s.ReportTags; ++k) {
            sqlite3_bind_int64(tag, 1, ReportTag(k));
            Step(tag);
        }
        sqlite3_finalize(tag);
        Exec("CREATE TABLE F(Tag INTEGER)");
        sqlite3_stmt* few = Prepare("INSERT INTO F(Tag) VALUES(?1)");
        for (int k = 0; k < FewRows; ++k) {
            sqlite3_bind_int(few, 1, k);
            Step(few);
        }
        sqlite3_finalize(few);
        // The statement is prepared anew for each table, because a table name cannot be bound as a
        // parameter.
        for (const char* a : {"A", "AX"}) {
            Exec(std::string("CREATE TABLE ") + a + "(i INTEGER, s TEXT)");
            sqlite3_stmt* row = Prepare(std::string("INSERT INTO ") + a + "(i, s) VALUES(?1, ?2)");
            for (int64_t k = 0; k < s.SubA; ++k) {
                sqlite3_bind_int64(row, 1, SubAOf(k));
                BindText(row, 2, SubSOf(k));
                Step(row);
            }
            sqlite3_finalize(row);
        }
        for (const char* b : {"B", "BX"}) {
            Exec(std::string("CREATE TABLE ") + b + "(a INTEGER, j INTEGER, t TEXT)");
            sqlite3_stmt* row = Prepare(std::string("INSERT INTO ") + b + "(a, j, t) VALUES(?1, ?2, ?3)");
            for (int64_t k = 0; k < s.SubB; ++k) {
                sqlite3_bind_int64(row, 1, SubBOf(k, s));
                sqlite3_bind_int64(row, 2, k);
                BindText(row, 3, "t" + std::to_string(k));
                Step(row);
            }
            sqlite3_finalize(row);
        }
        Exec("CREATE TABLE A7 AS SELECT i, s FROM A WHERE i < 7");
        Exec("CREATE INDEX ByI ON AX(i)");
        Exec("CREATE INDEX ByA ON BX(a)");
        Exec("COMMIT");
    }

    // Steps through the whole result as the other side does, so that both timings run from
    // preparing the statement to its last row.
    void Run(const TWorkload& w, int64_t& count, int64_t& sum) override {
        sqlite3_stmt* s = Prepare(w.Theirs);
        // Stays -1 when no result column has the name, as in group_by. Column names are compared
        // with regard to case.
        int tagColumn = -1;
        for (int i = 0; i < sqlite3_column_count(s); ++i)
            if (std::strcmp(sqlite3_column_name(s, i), w.SumColumn) == 0) tagColumn = i;
        int rc;
        // An UPDATE gives SQLITE_DONE on the first step without passing through the body; its
        // figures are set after the loop.
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            ++count;
            if (w.Kind == TWorkload::Rows) {
                if (tagColumn >= 0) sum += sqlite3_column_int64(s, tagColumn);
            } else {
                sum += sqlite3_column_int64(s, 1) + sqlite3_column_int64(s, 2);
            }
        }
        // Tested before any further call on the connection, because Fail reports the connection's
        // most recent error.
        if (rc != SQLITE_DONE) Fail(w.Theirs);
        sqlite3_finalize(s);
        // sqlite3_changes gives the rows changed by the last completed INSERT, UPDATE or DELETE,
        // so no other such statement may come in between.
        if (w.Kind == TWorkload::Changes) count = sum = sqlite3_changes(Db);
    }

private:
    static void BindText(sqlite3_stmt* s, int n, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once. Load passes temporaries such as the
        // result of SubSOf, which are gone before the statement is stepped.
        sqlite3_bind_text(s, n, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Step(sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE) Fail(sqlite3_sql(s));
        // A reset makes the statement ready for the next row but keeps its bound values. That is
        // why Load binds NULL explicitly for empty texts: otherwise the text of an earlier row
        // would be inserted again.
        sqlite3_reset(s);
    }
    sqlite3_stmt* Prepare(const std::string& text) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(Db, text.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(text);
        return s;
    }
    void Exec(const std::string& text) {
        if (sqlite3_exec(Db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(text);
    }
    [[noreturn]] void Fail(const std::string& what) {
        throw std::runtime_error("sqlite: " + what + ": " + sqlite3_errmsg(Db));
    }

    sqlite3* Db = nullptr;
};

// Whether the comma-separated list only names the workload (an empty list names every one).
bool Chosen(const std::string& only, const std::string& name) {
    if (only.empty()) return true;
    // The commas around both texts make only whole names match: the list "in_subselect_2" does not
    // select in_subselect.
    return ("," + only + ",").find("," + name + ",") != std::string::npos;
}

// Loads the records, then times every workload; one line per workload to out.
void RunSide(TSide& side, const TSizes& s, const std::string& only, FILE* out) {
    // Loading stays outside the timing; each workload below has its own pair of clock readings.
    side.Load(s);
    for (const TWorkload& w : Workloads(s)) {
        if (!Chosen(only, w.Name)) continue;
        ResetPeak();
        TResult r;
        // Enabled before the first clock reading and disabled after the repeats, so neither call
        // counts in the measured time.
        PerfControl("enable\n");
        const auto start = Clock::now();
        side.Run(w, r.Count, r.Checksum);
        r.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // With KORVANE_BENCH_REPEAT=N the workload runs N times more, untimed, so that a profile
        // of the whole run is mostly the workload's (a change runs again over its own result).
        if (const char* again = std::getenv("KORVANE_BENCH_REPEAT"))
            for (int k = std::atoi(again); k > 0; --k) {
                // The figures of the repeats are dropped; r keeps those of the timed run.
                int64_t count = 0, sum = 0;
                side.Run(w, count, sum);
            }
        PerfControl("disable\n");
        // Five values separated by spaces, in the order in which RunChild scans them, so a
        // workload name must not contain a space. The peak is read here, after any repeats.
        std::fprintf(out, "%s %" PRId64 " %" PRId64 " %.9f %" PRId64 "\n", w.Name, r.Count, r.Checksum,
                     r.Seconds, PeakKb());
        // Pushes the finished line out of the buffer before the next workload starts.
        std::fflush(out);
    }
}

// Runs one side in a child and turns its lines into results. The callback is the child's part: it
// builds the side, loads it and times the workloads.
std::vector<TResult> RunChild(const std::string& engine, const TOptions& o, const TSizes& s) {
    std::vector<TResult> results;
    for (const std::string& line : RunInChild(engine, o.Folder, [&](const std::string&folder, FILE*out) {
             std::unique_ptr<TSide> side;
             // Any name other than "engine" selects SQLite. Only that side uses the folder, for
             // its database file.
             if (engine == "engine")
                 side = std::make_unique<TEngineSide>();
             else
                 side = std::make_unique<TSqliteSide>(folder);
             RunSide(*side, s, o.Only, out);
         })) {
        char name[128];
        TResult r;
        // The width 127 leaves room for the terminator in name. The first line that does not give
        // all five values ends the reading; main then finds the two sides reporting different
        // numbers of workloads.
        if (std::sscanf(line.c_str(), "%127s %" SCNd64 " %" SCNd64 " %lf %" SCNd64, name, &r.Count,
                        &r.Checksum, &r.Seconds, &r.PeakKb) != 5)
            break;
        r.Workload = name;
        results.push_back(r);
    }
    return results;
}

// Returns false for an unknown option and for values out of range; main then exits with status 2.
bool ParseOptions(int argc, char** argv, TOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i past the value. An option at the very end gets an empty text, which converts to
        // 0, so a bare --records or --rounds fails the range check below.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--records") {
            o.Records = std::atoll(next().c_str());
        } else if (a == "--csv") {
            o.Csv = next();
        } else if (a == "--folder") {
            o.Folder = next();
        } else if (a == "--only") {
            o.Only = next();
        } else if (a == "--rounds") {
            o.Rounds = std::atoi(next().c_str());
        } else if (a == "--smoke") {
            o.Smoke = true;
            // Options apply from left to right, so a --records after --smoke replaces this number
            // while the smaller list and table sizes remain.
            o.Records = 1000;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--records N] [--csv FILE] [--folder DIR] [--only "
                         "WORKLOAD[,WORKLOAD...]] [--rounds R] "
                         "[--smoke]\n",
                         argv[0]);
            return false;
        }
    }
    // The lower limit of 10 records gives the report table at least one row.
    return o.Records >= 10 && o.Records <= 10000000 && o.Rounds >= 1 && o.Rounds <= 100;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions o;
    if (!ParseOptions(argc, argv, o)) return 2;
    const TSizes s = SizesFor(o);
    std::vector<TResult> engine, sqlite;
    // A round loads both sides afresh and times every workload once on each; the best time of each
    // side counts (KeepBest).
    try {
        for (int round = 0; round < o.Rounds; ++round) {
            // The engine's child is run before the SQLite one in each round. KeepBest returns
            // false when a round's rows differ from those kept, and the run then stops without a
            // table.
            if (!KeepBest(engine, RunChild("engine", o, s)) || !KeepBest(sqlite, RunChild("sqlite", o, s))) {
                std::fprintf(stderr, "sql_vs_sqlite: round %d gave other rows than the first\n", round + 1);
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sql_vs_sqlite: %s\n", e.what());
        return 2;
    }
    // The lists are paired by position below, so they must be of equal length. Both are empty when
    // --only names no known workload.
    if (engine.size() != sqlite.size() || engine.empty()) {
        std::fprintf(stderr, "sql_vs_sqlite: the runs report %zu and %zu workloads\n", engine.size(),
                     sqlite.size());
        return 2;
    }
    FILE* csv = stdout;
    bool newFile = true;
    if (!o.Csv.empty()) {
        // The file is opened for appending so that several runs can share it; the heading goes in
        // only while it is missing or empty.
        newFile = !std::filesystem::exists(o.Csv) || std::filesystem::file_size(o.Csv) == 0;
        csv = std::fopen(o.Csv.c_str(), "a");
        if (csv == nullptr) {
            std::fprintf(stderr, "sql_vs_sqlite: cannot write %s\n", o.Csv.c_str());
            return 2;
        }
    }
    if (newFile) std::fprintf(csv, "workload,engine,records,count,checksum,seconds,peak_rss_kb,ratio\n");
    bool agree = true;
    std::string table = "workload            count      engine s   sqlite s   ratio\n";
    for (size_t i = 0; i < engine.size(); ++i) {
        const TResult& e = engine[i];
        const TResult& q = sqlite[i];
        // Above 1 the engine is slower: 0.30 s against 0.20 s gives 1.5. The same ratio goes into
        // both CSV rows of the workload.
        const double ratio = q.Seconds > 0 ? e.Seconds / q.Seconds : 0;
        for (const TResult* r : {&e, &q})
            std::fprintf(csv, "%s,%s,%" PRId64 ",%" PRId64 ",%" PRId64 ",%.6f,%" PRId64 ",%.3f\n",
                         r->Workload.c_str(), r == &e ? "engine" : "sqlite", o.Records, r->Count, r->Checksum,
                         r->Seconds, r->PeakKb, ratio);
        // Only the rows decide agreement. Times and peaks are reported but do not affect the exit
        // status.
        const bool same = e.Workload == q.Workload && e.Count == q.Count && e.Checksum == q.Checksum;
        if (!same) {
            agree = false;
            std::fprintf(stderr,
                         "MISMATCH %s: engine %" PRId64 " rows (sum %" PRId64 "), sqlite %" PRId64
                         " rows (sum %" PRId64 ")\n",
                         e.Workload.c_str(), e.Count, e.Checksum, q.Count, q.Checksum);
        }
        char line[160];
        std::snprintf(line, sizeof line, "%-18s %8" PRId64 " %10.4f %10.4f %7.2f%s\n", e.Workload.c_str(),
                      e.Count, e.Seconds, q.Seconds, ratio, same ? "" : "  MISMATCH");
        table += line;
    }
    // Standard output stays open, as the table is still to be printed to it.
    if (csv != stdout) std::fclose(csv);
    std::printf("\nN = %" PRId64 ", best of %d round%s\n%s%s\n", o.Records, o.Rounds,
                o.Rounds == 1 ? "" : "s", table.c_str(),
                agree ? "both engines agree on every workload" : "THE ENGINES DISAGREE");
    return agree ? 0 : 1;
}
