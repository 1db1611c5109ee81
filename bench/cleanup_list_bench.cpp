// The list of the general cleanup and of the retrieve as their window shows it, beside the file
// report's search for the same wildcard: a catalog of generated entries (130,208 by default, about
// 1,000 to a volume, every volume with its record), the window made and shown in its mode (which
// lists the catalog's plain files matching the pattern it opens with, "*"), and the file report of
// the same pattern built as the Reports menu's D command builds it.
//
//   cleanup_list_bench [--entries N] [--runs R] [--spec MASK ...] [--folder DIR]
//   cleanup_list_bench --smoke      (2,000 entries, one run)
//
// Prints, for each pattern (by default "*" and "*.TXT"), the best time of R runs of the list made as
// the general cleanup window shows, as the retrieve window shows, and of the file report's search
// ("Finding Files That Match The Selected Criteria", up to the report's query), with the rows each
// listed; the target is the list within about a second for 130,000 entries. Exit status 0 when the
// lists hold the rows the generated entries give, 1 when not, 2 on an error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CatalogEntries.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Masks.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Edit.h"
#include "framework/ui/Forms.h"
#include "platform/Paths.h"
#include "reports/filereport/FileReportScreenForm.h"
#include "tools/cleanup/DupCleanForm.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace korvane_bench;

struct TOptions {
    int64_t Entries = 130208;
    int Runs = 3;
    std::vector<std::string> Specs;
    std::string Folder = "/tmp";
    bool Smoke = false;
};

double Seconds(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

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
            o.Specs.push_back(next());
        else if (a == "--folder")
            o.Folder = next();
        else if (a == "--smoke")
            o.Smoke = true, o.Entries = 2000, o.Runs = 1;
        else
            throw std::runtime_error("unknown option " + a);
    }
    if (o.Specs.empty()) o.Specs = {"*", "*.TXT"};
    return o;
}

// The catalog BENCH in P:\ with the entries and a record for each of their volumes.
void MakeCatalog(const TOptions& o) {
    for (const catalog::TTableSchema* schema : catalog::ProgramTableSchemas()) {
        dbsql::TDbTable t;
        t.SetDatabaseName("P:\\");
        t.SetTableName(schema->TableName);
        catalog::DefineTable(t, *schema);
        t.CreateTable();
    }
    catalog::CurrentCatalogName = "BENCH";
    catalog::TCatalogStore store;
    store.CreateCatalogConfig(false, {64, 96, 32});
    store.OpenCatalog(true);
    if (catalog::CurrentCatalogName.empty()) throw std::runtime_error("cannot make the catalog");
    dbsql::TDbTable cat;
    cat.SetDatabaseName("P:\\");
    cat.SetTableName("BENCH_CAT");
    cat.Open();
    std::set<std::string> volumes;
    for (int64_t i = 0; i < o.Entries; ++i) {
        const TEntry e = MakeEntry(i);
        volumes.insert(e.VolumeLabel);
        cat.Append();
        cat.FieldByName("FileName")->SetAsString(e.FileName);
        cat.FieldByName("VolumeLabel")->SetAsString(e.VolumeLabel);
        cat.FieldByName("FolderName")->SetAsString(e.FolderName);
        if (!e.ArchiveId.empty()) cat.FieldByName("ArchiveID")->SetAsString(e.ArchiveId);
        cat.FieldByName("FileSize")->SetAsFloat(double(e.FileSize));
        cat.FieldByName("DateModified")->SetAsDateTime(double(e.DateModified - 693594));
        cat.FieldByName("TimeModified")->SetAsDateTime(double(e.TimeModified) / 86400000.0);
        cat.FieldByName("Attribute")->SetAsInteger(e.Attribute);
        if (!e.CategoryCode.empty()) cat.FieldByName("CategoryCode")->SetAsString(e.CategoryCode);
        cat.Post();
    }
    cat.Close();
    dbsql::TDbTable sum;
    sum.SetDatabaseName("P:\\");
    sum.SetTableName("BENCH_SUM");
    sum.Open();
    int n = 0;
    for (const std::string& label : volumes) {
        sum.Append();
        sum.FieldByName("CatalogVolumeLabel")->SetAsString(label);
        sum.FieldByName("ActualVolumeLabel")->SetAsString(label);
        sum.FieldByName("CatalogedFrom")->SetAsString(std::string(1, char('D' + n++ % 20)));
        sum.Post();
    }
    sum.Close();
}

// The plain files (no archive) whose name matches the pattern.
int64_t Expected(const TOptions& o, const std::string& Spec) {
    const framework::TMask mask(Spec);
    int64_t n = 0;
    for (int64_t i = 0; i < o.Entries; ++i) {
        const TEntry e = MakeEntry(i);
        if (e.ArchiveId.empty() && mask.Matches(e.FileName)) ++n;
    }
    return n;
}

struct TTimed {
    double Seconds = 1e30;
    int64_t Rows = 0;
};

// The window in its mode, shown: the list it shows is made as it shows.
TTimed ShowWindow(int Mode, const std::string& Spec) {
    auto* form = framework::TCustomForm::Create<tools::TDupCleanForm>(framework::Application);
    form->Mode = Mode;
    form->PatternEdit->SetText(Spec);
    TTimed t;
    const auto start = Clock::now();
    form->Show();
    t.Seconds = Seconds(start);
    t.Rows = form->FilesInList;
    form->Close();
    form->Free();
    return t;
}

TTimed RunReport(const std::string& Spec) {
    using reports::TFileReportScreenForm;
    auto* form = framework::TCustomForm::Create<TFileReportScreenForm>(framework::Application);
    form->ReportTitle = "Files Matching Wildcard FileName \"" + Spec + "\"";
    form->FileNameSpec = Spec;
    form->Op[0] = reports::rcMatches;
    for (int item = 1; item <= 8; ++item) form->ColumnPos[size_t(item - 1)] = uint8_t(item);
    form->ColumnPos[9] = 9;
    form->ColumnPos[10] = 10;
    for (int item = 1; item <= 4; ++item) form->SortSpec[size_t(item - 1)] = {uint8_t(item), 1};
    TTimed t;
    Clock::time_point searched{};
    form->Query->BeforeOpen = [&](framework::TDataSet*) {
        if (searched == Clock::time_point{}) searched = Clock::now();
    };
    const auto start = Clock::now();
    if (form->CreateReport()) t.Rows = form->Query->RecordCount();
    t.Seconds = std::chrono::duration<double>(searched - start).count();
    form->Free();
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string base;
    int status = 0;
    try {
        const TOptions o = Parse(argc, argv);
        std::string pattern = o.Folder + "/cleanup_list_bench.XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a work folder in " + o.Folder);
        base = pattern;
        const std::string work = base + "/work";
        std::filesystem::create_directories(work);
        setenv("KORVANE_DRIVES", ("P=" + work).c_str(), 1);
        setenv("KORVANE_HOME", work.c_str(), 1);
        platform::ReloadDriveMap();
        catalog::ProgramFolder = "P:\\";
        catalog::CatalogDataFolder = "P:\\";
        EntriesPerVolume = 1000;

        const auto made = Clock::now();
        MakeCatalog(o);
        std::printf("catalog: %lld entries, made in %.2f s\n", static_cast<long long>(o.Entries),
                    Seconds(made));
        std::printf("%-8s | %-28s | %9s | %8s | %8s\n", "pattern", "list", "best s", "rows", "expected");
        for (const std::string& spec : o.Specs) {
            const int64_t expected = Expected(o, spec);
            TTimed general, retrieve, report;
            for (int r = 0; r < o.Runs; ++r) {
                const TTimed g = ShowWindow(1, spec), v = ShowWindow(2, spec), f = RunReport(spec);
                if (g.Seconds < general.Seconds) general = g;
                if (v.Seconds < retrieve.Seconds) retrieve = v;
                if (f.Seconds < report.Seconds) report = f;
            }
            const std::pair<const char*, TTimed> lines[] = {{"general cleanup, shown", general},
                                                            {"retrieve, shown", retrieve},
                                                            {"file report search", report}};
            for (const auto& [what, t] : lines) {
                std::printf("%-8s | %-28s | %9.3f | %8lld | %8lld\n", spec.c_str(), what, t.Seconds,
                            static_cast<long long>(t.Rows), static_cast<long long>(expected));
                // The file report lists archive members too.
                if (t.Rows != expected && std::string(what) != "file report search") status = 1;
            }
            std::fflush(stdout);
        }
        if (status != 0) std::printf("a list does not hold the rows the entries give\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cleanup_list_bench: %s\n", e.what());
        status = 2;
    }
    dbsql::DefaultSession().SetActive(false);
    if (!base.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
    return status;
}
