// The file report's search beside SQLite: a catalog of generated entries (130,208 by default), the
// file report of a wildcard file name ("*.TXT", the D command of the Reports menu) built as the
// window builds it, and SQLite running the same LIKE over the same rows into a result table of the
// same three columns in one transaction.
//
//   filereport_bench [--entries N] [--runs R] [--spec MASK] [--folder DIR]
//   filereport_bench --smoke      (2,000 entries: both sides must find the same entries)
//
// Prints the best time of R runs of the report's search ("Finding Files That Match The Selected
// Criteria", up to the report's query), of the whole report, and of SQLite, the matches of each,
// and the ratio search / SQLite (target: at most 2). Exit status 0 when both sides find as many
// entries, 1 when not, 2 on an error.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "BenchCatalog.h"
#include "CatalogEntries.h"

namespace {

using namespace korvane_bench;

struct TOptions {
    int64_t Entries = 130208;
    int Runs = 3;
    std::string Spec = "*.TXT";
    std::string Folder = "/tmp";
    bool Smoke = false;
};

TOptions Parse(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--entries")
            o.Entries = std::stoll(next());
        else if (a == "--runs")
            o.Runs = std::max(1, std::stoi(next()));
        else if (a == "--spec")
            o.Spec = next();
        else if (a == "--folder")
            o.Folder = next();
        else if (a == "--smoke")
            o.Smoke = true, o.Entries = 2000, o.Runs = 1;
        else
            throw std::runtime_error("unknown option " + a);
    }
    return o;
}

void Check(int Rc, sqlite3* Db, const char* What) {
    if (Rc != SQLITE_OK && Rc != SQLITE_DONE && Rc != SQLITE_ROW)
        throw std::runtime_error(std::string(What) + ": " + sqlite3_errmsg(Db));
}

void MakeSqlite(sqlite3* Db, const TOptions& o) {
    Check(sqlite3_exec(Db,
                       "CREATE TABLE cat (FileName TEXT COLLATE NOCASE, VolumeLabel TEXT COLLATE NOCASE, "
                       "FolderName TEXT COLLATE NOCASE, ArchiveID TEXT COLLATE NOCASE, FileSize INTEGER, "
                       "DateModified INTEGER, TimeModified INTEGER, Attribute INTEGER, CategoryCode TEXT, "
                       "Comment TEXT, Tag INTEGER PRIMARY KEY AUTOINCREMENT);"
                       "CREATE UNIQUE INDEX cat_key ON cat (FileName, VolumeLabel, FolderName, ArchiveID);"
                       "BEGIN;",
                       nullptr, nullptr, nullptr),
          Db, "create");
    sqlite3_stmt* ins = nullptr;
    Check(
        sqlite3_prepare_v2(Db,
                           "INSERT INTO cat (FileName, VolumeLabel, FolderName, ArchiveID, FileSize, "
                           "DateModified, TimeModified, Attribute, CategoryCode) VALUES (?,?,?,?,?,?,?,?,?)",
                           -1, &ins, nullptr),
        Db, "prepare");
    for (int64_t i = 0; i < o.Entries; ++i) {
        const TEntry e = MakeEntry(i);
        sqlite3_bind_text(ins, 1, e.FileName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, e.VolumeLabel.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, e.FolderName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 4, e.ArchiveId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins, 5, e.FileSize);
        sqlite3_bind_int(ins, 6, e.DateModified);
        sqlite3_bind_int(ins, 7, e.TimeModified);
        sqlite3_bind_int(ins, 8, e.Attribute);
        sqlite3_bind_text(ins, 9, e.CategoryCode.c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(ins), Db, "insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Check(sqlite3_exec(Db, "COMMIT;", nullptr, nullptr, nullptr), Db, "commit");
}

// The wildcard as a LIKE pattern ("*" any text, "?" one character).
std::string LikeOf(const std::string& Spec) {
    std::string like;
    for (char c : Spec) like += c == '*' ? '%' : c == '?' ? '_' : c;
    return like;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TCatalogWorkFolder folder;
    int status = 0;
    try {
        const TOptions o = Parse(argc, argv);
        folder.Make(o.Folder, "filereport_bench");

        auto made = Clock::now();
        MakeBenchCatalog(o.Entries);
        std::printf("catalog: %lld entries, made in %.2f s\n", static_cast<long long>(o.Entries),
                    Seconds(made));
        std::fflush(stdout);
        sqlite3* db = nullptr;
        Check(sqlite3_open((folder.Base() + "/peer.db").c_str(), &db), db, "open");
        made = Clock::now();
        MakeSqlite(db, o);
        std::printf("sqlite: %lld rows, made in %.2f s\n", static_cast<long long>(o.Entries), Seconds(made));

        TReportTimes best;
        best.Search = best.Whole = 1e30;
        double peer = 1e30;
        int64_t peerMatches = 0;
        const std::string like = LikeOf(o.Spec);
        for (int r = 0; r < o.Runs; ++r) {
            const TReportTimes t = TimeFileReport(o.Spec);
            if (t.Search < best.Search) best = t;
            sqlite3_exec(db, "DROP TABLE IF EXISTS result;", nullptr, nullptr, nullptr);
            const auto start = Clock::now();
            Check(sqlite3_exec(
                      db,
                      ("BEGIN; CREATE TABLE result (FTag INTEGER, FromArc TEXT, FileExt TEXT);"
                       "INSERT INTO result SELECT Tag, CASE WHEN ArchiveID <> '' THEN 'Y' ELSE 'N' END, "
                       "'' FROM cat WHERE FileName LIKE '" +
                       like + "'; COMMIT;")
                          .c_str(),
                      nullptr, nullptr, nullptr),
                  db, "search");
            peer = std::min(peer, Seconds(start));
            sqlite3_stmt* count = nullptr;
            sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM result", -1, &count, nullptr);
            if (sqlite3_step(count) == SQLITE_ROW) peerMatches = sqlite3_column_int64(count, 0);
            sqlite3_finalize(count);
        }
        sqlite3_close(db);
        std::printf("file report search (%s): %.3f s, %lld matches; whole report %.3f s\n", o.Spec.c_str(),
                    best.Search, static_cast<long long>(best.Matches), best.Whole);
        std::printf("sqlite LIKE '%s':         %.3f s, %lld matches\n", like.c_str(), peer,
                    static_cast<long long>(peerMatches));
        std::printf("ratio search / sqlite: %.2f (target: at most 2)\n", best.Search / peer);
        if (best.Matches != peerMatches) {
            std::printf("the two sides found different numbers of entries\n");
            status = 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "filereport_bench: %s\n", e.what());
        status = 2;
    }
    return status;
}
