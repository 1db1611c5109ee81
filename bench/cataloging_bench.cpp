// A whole cataloguing run beside its peer on the same generated tree: CatalogDisk reads the tree
// (mapped as drive D:) into a fresh catalog, with the temporary table New kept in memory and then
// on disk; the peer is a bare find(1) walk of the tree plus a SQLite bulk insert of the same rows
// (same columns, the same unique case-insensitive key) in one transaction.
//
//   cataloging_bench [--files N] [--folders F] [--folder DIR] [--runs R] [--merge-batch B]
//                    [--only peer,memory,disk,again] [--tree DIR] [--keep]
//   cataloging_bench --smoke      (1,000 files in 10 folders: both sides must hold every file)
//
// Prints each side's best time of R runs and the ratio (target: at most 1.5), for CatalogDisk the
// part of it spent updating the catalog after the walk (volume record, merge, last label, log), and
// each side's first run, which pays what a process pays once (fresh memory from the system).
// --merge-batch sets the merge's steps per batch (the run's own by default); --only runs the named
// sides alone (to profile one of them), "again" among them adding a side not run by default: the
// same tree catalogued a second time, unchanged, into the catalog of a first run (New in memory);
// --tree DIR keeps the tree in DIR for later runs, made there only when DIR does not exist yet;
// --keep leaves the work folder with the last run's catalog. Exit status 0 when every side run
// holds all the files, 1 when one does not, 2 on an error.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/data/Fields.h"
#include "framework/ui/Forms.h"
#include "platform/Paths.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TOptions {
    int64_t Files = 100000;
    int64_t Folders = 1000;
    int Runs = 3;
    int MergeBatch = 0;  // 0: the run's own
    std::string Folder = "/tmp";
    std::string Tree;  // kept between runs when given
    bool Smoke = false;
    bool Keep = false;
    bool Peer = true, InMemory = true, OnDisk = true, Again = false;  // the sides run
};

double Seconds(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

// The tree: folders D0000.. each with its share of files F000000.TXT.. of 0 to 99 bytes.
void MakeTree(const std::string& Root, const TOptions& O) {
    const std::string content(100, 'x');
    for (int64_t i = 0; i < O.Files; ++i) {
        char folder[32], name[32];
        std::snprintf(folder, sizeof folder, "D%04lld", static_cast<long long>(i % O.Folders));
        std::snprintf(name, sizeof name, "F%06lld.TXT", static_cast<long long>(i));
        const std::string dir = Root + "/" + folder;
        if (i < O.Folders) std::filesystem::create_directories(dir);
        std::ofstream(dir + "/" + name, std::ios::binary).write(content.data(), i % 100);
    }
}

// ---- Korvane ----

void MakeCatalog(const std::string& Work) {
    for (const auto& e : std::filesystem::directory_iterator(Work)) std::filesystem::remove_all(e.path());
    dbsql::DefaultSession().SetActive(false);
    dbsql::TDbTable table(nullptr);
    table.SetDatabaseName("P:\\");
    table.SetTableName("CatalogConfigs");
    catalog::DefineTable(table, catalog::CatalogConfigsSchema());
    table.CreateTable();
    catalog::CurrentCatalogName = "Bench";
    catalog::TCatalogStore store;
    store.CreateCatalogConfig(false, {30, 60, 20});
    store.OpenCatalog(true);
    table.Open();
    if (!table.FindKey({framework::Variant(std::string("Bench"))}))
        throw std::runtime_error("no catalog record");
    table.Edit();
    table.FieldByName("WarnIfExists")->SetAsString("False");
    table.Post();
}

int64_t CatalogEntries() {
    dbsql::TDbTable table(nullptr);
    table.SetDatabaseName("P:\\");
    table.SetTableName("Bench_CAT");
    table.Open();
    return table.RecordCount();
}

// The run window as the program has it, noting how long its catalog update (volume record,
// merge, last label, log) takes of the whole.
class TTimedRun : public cataloging::TCatalogProgressForm {
public:
    using TCatalogProgressForm::TCatalogProgressForm;
    double UpdateSeconds = 0;
    void UpdateCatalog() override {
        const auto start = Clock::now();
        TCatalogProgressForm::UpdateCatalog();
        UpdateSeconds = Seconds(start);
    }
};

// One run into the catalog as it stands; the seconds of CatalogDisk (of which *Update in the update).
double CatalogOnce(bool InMemory, int MergeBatch, int64_t* Entries, double* Update) {
    auto* form = framework::TCustomForm::Create<TTimedRun>(framework::Application);
    form->Spec.DriveLetter = 'D';
    form->Spec.StartFolder = "D:\\";
    form->Spec.Recurse = true;
    form->Spec.KeepInMemory = InMemory;
    if (MergeBatch > 0) form->MergeBatch = MergeBatch;
    form->Show();
    catalog::StopRequested = false;
    const auto start = Clock::now();
    const bool done = form->CatalogDisk();
    const double seconds = Seconds(start);
    *Update = form->UpdateSeconds;
    form->Free();
    if (!done) throw std::runtime_error("the cataloguing run stopped");
    *Entries = CatalogEntries();
    return seconds;
}

// One run into a fresh catalog, or (Again) the second of two runs over the same tree into one.
double KorvaneRun(const std::string& Work, bool InMemory, bool Again, int MergeBatch, int64_t* Entries,
                  double* Update) {
    MakeCatalog(Work);
    if (Again) CatalogOnce(InMemory, MergeBatch, Entries, Update);
    return CatalogOnce(InMemory, MergeBatch, Entries, Update);
}

// ---- The peer ----

void Check(int rc, sqlite3* Db, const char* What) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(What) + ": " + sqlite3_errmsg(Db));
}

double PeerRun(const std::string& Tree, const std::string& Work, int64_t* Entries) {
    const std::string file = Work + "/peer.db";
    std::filesystem::remove(file);
    const auto start = Clock::now();
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db), db, "open");
    Check(sqlite3_exec(db,
                       "CREATE TABLE cat (FileName TEXT COLLATE NOCASE, VolumeLabel TEXT COLLATE NOCASE, "
                       "FolderName TEXT COLLATE NOCASE, ArchiveID TEXT COLLATE NOCASE, FileSize INTEGER, "
                       "DateModified REAL, Attribute INTEGER, CategoryCode TEXT, Comment TEXT, "
                       "Tag INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "UNIQUE (FileName, VolumeLabel, FolderName, ArchiveID))",
                       nullptr, nullptr, nullptr),
          db, "create");
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO cat (FileName, VolumeLabel, FolderName, ArchiveID, FileSize, "
                             "DateModified, Attribute) VALUES (?, 'BENCH', ?, '', ?, ?, 32)",
                             -1, &insert, nullptr),
          db, "prepare");
    const std::string command = "find '" + Tree + "' -type f -printf '%h\\t%f\\t%s\\t%T@\\n'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("find");
    char line[4096];
    *Entries = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        std::string row(line);
        if (!row.empty() && row.back() == '\n') row.pop_back();
        const size_t a = row.find('\t'), b = row.find('\t', a + 1), c = row.find('\t', b + 1);
        if (c == std::string::npos) continue;
        std::string folder = row.substr(Tree.size(), a - Tree.size());
        std::replace(folder.begin(), folder.end(), '/', '\\');
        sqlite3_bind_text(insert, 1, row.c_str() + a + 1, int(b - a - 1), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, folder.c_str(), int(folder.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, std::atoll(row.c_str() + b + 1));
        sqlite3_bind_double(insert, 4, std::atof(row.c_str() + c + 1));
        Check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
        ++*Entries;
    }
    pclose(pipe);
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    return Seconds(start);
}

TOptions Parse(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] {
            if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
            return std::string(argv[++i]);
        };
        if (a == "--files")
            o.Files = std::max<int64_t>(1, std::atoll(value().c_str()));
        else if (a == "--folders")
            o.Folders = std::max<int64_t>(1, std::atoll(value().c_str()));
        else if (a == "--runs")
            o.Runs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--merge-batch")
            o.MergeBatch = std::max(1, std::atoi(value().c_str()));
        else if (a == "--folder")
            o.Folder = value();
        else if (a == "--tree")
            o.Tree = value();
        else if (a == "--smoke")
            o.Smoke = true;
        else if (a == "--keep")
            o.Keep = true;
        else if (a == "--only") {
            const std::string sides = "," + value() + ",";
            o.Peer = sides.find(",peer,") != std::string::npos;
            o.InMemory = sides.find(",memory,") != std::string::npos;
            o.OnDisk = sides.find(",disk,") != std::string::npos;
            o.Again = sides.find(",again,") != std::string::npos;
            if (!o.Peer && !o.InMemory && !o.OnDisk && !o.Again)
                throw std::runtime_error("--only names none of peer, memory, disk, again");
        } else
            throw std::runtime_error(
                "usage: cataloging_bench [--files N] [--folders F] [--runs R] [--folder DIR] "
                "[--merge-batch B] [--only peer,memory,disk,again] [--tree DIR] [--keep] [--smoke]");
    }
    if (o.Smoke) {
        o.Files = 1000;
        o.Folders = 10;
        o.Runs = 1;
    }
    o.Folders = std::min(o.Folders, o.Files);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string base;
    int status = 0;
    bool keep = false;
    try {
        const TOptions o = Parse(argc, argv);
        keep = o.Keep;
        std::string pattern = o.Folder + "/cataloging_bench.XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a work folder in " + o.Folder);
        base = pattern;
        const std::string tree = o.Tree.empty() ? base + "/tree" : o.Tree, work = base + "/work";
        std::filesystem::create_directories(work);
        // A tree folder given but empty is filled too: a run over no files would stop at the
        // program's question whether to catalog a disk without files, which the bench does not answer.
        if (o.Tree.empty() || !std::filesystem::exists(tree) || std::filesystem::is_empty(tree)) {
            std::filesystem::create_directories(tree);
            const auto start = Clock::now();
            MakeTree(tree, o);
            std::printf("tree: %lld files in %lld folders, made in %.2f s\n", static_cast<long long>(o.Files),
                        static_cast<long long>(o.Folders), Seconds(start));
        } else {
            std::printf("tree: %s as it stands\n", tree.c_str());
        }
        setenv("KORVANE_DRIVES", ("D=" + tree + "|label=BENCH|serial=1A2B3C4D;P=" + work).c_str(), 1);
        platform::ReloadDriveMap();
        catalog::ProgramFolder = "P:\\";
        catalog::CatalogDataFolder = "P:\\";

        double peer = 1e30, inMemory = 1e30, onDisk = 1e30, again = 1e30, memoryUpdate = 0, diskUpdate = 0,
               againUpdate = 0;
        double peerFirst = 0, memoryFirst = 0, diskFirst = 0, againFirst = 0;
        int64_t peerEntries = 0, memoryEntries = 0, diskEntries = 0, againEntries = 0;
        // The best run of each side, with the share of its update.
        const auto keepBest = [](double Seconds, double Update, double& Best, double& BestUpdate,
                                 double& First) {
            if (Best == 1e30) First = Seconds;
            if (Seconds < Best) {
                Best = Seconds;
                BestUpdate = Update;
            }
        };
        for (int r = 0; r < o.Runs; ++r) {
            double update = 0;
            if (o.Peer) {
                const double seconds = PeerRun(tree, work, &peerEntries);
                if (r == 0) peerFirst = seconds;
                peer = std::min(peer, seconds);
            }
            if (o.InMemory) {
                const double memory = KorvaneRun(work, true, false, o.MergeBatch, &memoryEntries, &update);
                keepBest(memory, update, inMemory, memoryUpdate, memoryFirst);
            }
            if (o.OnDisk) {
                const double disk = KorvaneRun(work, false, false, o.MergeBatch, &diskEntries, &update);
                keepBest(disk, update, onDisk, diskUpdate, diskFirst);
            }
            if (o.Again) {
                const double second = KorvaneRun(work, true, true, o.MergeBatch, &againEntries, &update);
                keepBest(second, update, again, againUpdate, againFirst);
            }
        }
        // Without the peer there is no ratio.
        const auto ratio = [&](double Seconds) { return o.Peer ? Seconds / peer : 0.0; };
        std::printf("%-34s %10s %10s %8s %10s %10s\n", "side", "entries", "seconds", "ratio", "(update)",
                    "first run");
        if (o.Peer)
            std::printf("%-34s %10lld %10.3f %8s %10s %10.3f\n", "find + SQLite (one transaction)",
                        static_cast<long long>(peerEntries), peer, "1.00", "", peerFirst);
        if (o.InMemory)
            std::printf("%-34s %10lld %10.3f %8.2f %10.3f %10.3f\n", "CatalogDisk, New in memory",
                        static_cast<long long>(memoryEntries), inMemory, ratio(inMemory), memoryUpdate,
                        memoryFirst);
        if (o.OnDisk)
            std::printf("%-34s %10lld %10.3f %8.2f %10.3f %10.3f\n", "CatalogDisk, New on disk",
                        static_cast<long long>(diskEntries), onDisk, ratio(onDisk), diskUpdate, diskFirst);
        if (o.Again)
            std::printf("%-34s %10lld %10.3f %8.2f %10.3f %10.3f\n", "CatalogDisk again, unchanged",
                        static_cast<long long>(againEntries), again, ratio(again), againUpdate, againFirst);
        std::printf("target: ratio at most 1.50\n");
        if ((o.Peer && peerEntries != o.Files) || (o.InMemory && memoryEntries != o.Files) ||
            (o.OnDisk && diskEntries != o.Files) || (o.Again && againEntries != o.Files)) {
            std::fprintf(stderr, "entry counts differ from the %lld files\n",
                         static_cast<long long>(o.Files));
            status = 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cataloging_bench: %s\n", e.what());
        status = 2;
    }
    dbsql::DefaultSession().SetActive(false);
    if (!base.empty() && keep) {
        // The tree goes (unless it was given); the work folder with the catalog stays.
        std::error_code ec;
        std::filesystem::remove_all(base + "/tree", ec);
        std::printf("kept: %s/work\n", base.c_str());
    } else if (!base.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
    return status;
}
