// A text import of a long listing beside the conversion of an old catalog of as many records: both
// turn N outside records into the entries of a fresh catalog. The import runs as the user starts it
// (the Text File Import window's run: the label prompt answered, the listing read line by line into
// New, counters on screen, the merge); the conversion is ImportOldCatalog over an old catalog's
// data and summary files written field by field.
//
//   import_bench [--lines N] [--folder DIR] [--runs R]
//   import_bench --smoke      (2,000 lines: both sides must hold every entry)
//
// Prints each side's best time of R runs and the ratio import / conversion (target: at most 1).
// Exit status 0 when both sides hold every entry, 1 when one does not, 2 on an error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "BenchCatalog.h"
#include "catalog/CatalogStore.h"
#include "catalog/GetStringForm.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/oldformat/ConvertOldCatalog.h"
#include "catalog/testsupport/OldCatalogWriter.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Seams.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Edit.h"
#include "framework/ui/Forms.h"
#include "tools/import/ImportFilesForm.h"

namespace {

using namespace korvane_bench;

struct TOptions {
    int64_t Lines = 200000;
    int Runs = 3;
    std::string Folder = "/tmp";
    bool Smoke = false;
};

TOptions Parse(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
            return argv[++i];
        };
        if (a == "--lines")
            o.Lines = std::stoll(next());
        else if (a == "--runs")
            o.Runs = std::stoi(next());
        else if (a == "--folder")
            o.Folder = next();
        else if (a == "--smoke") {
            o.Smoke = true;
            o.Lines = 2000;
            o.Runs = 1;
        } else
            throw std::runtime_error("unknown option " + a);
    }
    return o;
}

// The names of entry I: F000000.TXT.. in folders \D000.. of 200 entries each.
std::string EntryName(int64_t I) {
    char name[24];
    std::snprintf(name, sizeof name, "F%06lld", static_cast<long long>(I));
    return name;
}
std::string EntryFolder(int64_t I) {
    char folder[24];
    std::snprintf(folder, sizeof folder, "\\D%04lld", static_cast<long long>(I / 200));
    return folder;
}

// A listing: file name in columns 1-12, folder 14-23, size 25-35.
void WriteListing(const std::string& Path, int64_t Lines) {
    std::ofstream out(Path, std::ios::binary);
    std::string line;
    for (int64_t i = 0; i < Lines; ++i) {
        line = EntryName(i) + ".TXT";
        line.resize(13, ' ');
        line += EntryFolder(i);
        line.resize(24, ' ');
        line += std::to_string(i % 100000) + "\r\n";
        out << line;
    }
}

// An old catalog of one volume holding every entry.
void WriteOldCatalog(const std::string& Folder, int64_t Records) {
    using namespace catalog::testsupport;
    std::ofstream data(Folder + "/OLD.DTA", std::ios::binary);
    TOldEntry e;
    e.Label = "DISK1";
    for (int64_t i = 0; i < Records; ++i) {
        e.Name = EntryName(i) + " .TXT";
        e.Folder = EntryFolder(i);
        e.Size = int32_t(i % 100000);
        data << OldDataRecord(e);
    }
    TOldVolume v;
    v.Label = "DISK1";
    std::ofstream(Folder + "/OLD.SUM", std::ios::binary) << OldSummaryRecord(v);
}

void Fresh(const std::string& Work) {
    dbsql::DefaultSession().SetActive(false);
    for (const auto& e : std::filesystem::directory_iterator(Work))
        if (e.path().extension() != ".DTA" && e.path().extension() != ".SUM" &&
            e.path().extension() != ".txt")
            std::filesystem::remove_all(e.path());
    dbsql::TDbTable table(nullptr);
    table.SetDatabaseName("P:\\");
    table.SetTableName("CatalogConfigs");
    catalog::DefineTable(table, catalog::CatalogConfigsSchema());
    table.CreateTable();
    dbsql::TDbTable categories(nullptr);
    categories.SetDatabaseName("P:\\");
    categories.SetTableName("Categories");
    catalog::DefineTable(categories, catalog::CategoriesSchema());
    categories.CreateTable();
}

int64_t CatalogEntries(const std::string& Catalog) {
    dbsql::TDbTable table(nullptr);
    table.SetDatabaseName("P:\\");
    table.SetTableName(Catalog + "_CAT");
    table.Open();
    return table.RecordCount();
}

double ConversionRun(const std::string& Work, int64_t* Entries) {
    Fresh(Work);
    catalog::CurrentCatalogName = "Converted";
    const auto start = Clock::now();
    catalog::TCatalogStore store;
    if (!catalog::oldformat::ImportOldCatalog(store,
                                              catalog::oldformat::TOldCatalogFiles::For("P:\\OLD.DTA")))
        throw std::runtime_error("the conversion made no catalog");
    const double seconds = Seconds(start);
    *Entries = CatalogEntries("Converted");
    return seconds;
}

// Answers the run's label prompt and every message box; the run's wait for Close ends at its first
// pause.
class TAnswers : public framework::TModalAnswerer {
public:
    void FormShownModal(framework::TCustomForm& Form) override {
        if (auto* prompt = dynamic_cast<catalog::TGetStringForm*>(&Form)) {
            prompt->ResultString->SetText("IMPORTED");
            prompt->SetModalResult(framework::mrOk);
        }
    }
    framework::TModalResult ModalIdle(framework::TCustomForm&) override { return framework::mrCancel; }
    int MessageBoxShown(const framework::TMessageBoxRequest&) override { return framework::mrOk; }
};

double ImportRun(const std::string& Work, int64_t* Entries) {
    Fresh(Work);
    catalog::CurrentCatalogName = "Imported";
    catalog::TCatalogStore store;
    store.CreateCatalogConfig(false, {30, 60, 20});
    store.OpenCatalog(true);
    auto* window = framework::TCustomForm::Create<tools::TImportFilesForm>(framework::Application);
    window->Show();
    dbsql::TDbTable& profile = *window->ProfileTable;
    profile.Edit();
    profile.FieldByName("ImportFrom")->SetAsString("P:\\listing.txt");
    const std::pair<const char*, int> columns[] = {{"FNStartCol", 1},     {"FNEndCol", 12},
                                                   {"FldStartCol", 14},   {"FldEndCol", 23},
                                                   {"FSizeStartCol", 25}, {"FSizeEndCol", 35}};
    for (const auto& [name, column] : columns) profile.FieldByName(name)->SetAsInteger(column);
    profile.Post();
    catalog::StopRequested = false;
    const auto start = Clock::now();
    window->BitBtn3Click();
    const double seconds = Seconds(start);
    window->Free();
    *Entries = CatalogEntries("Imported");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TCatalogWorkFolder folder;
    int status = 0;
    try {
        const TOptions o = Parse(argc, argv);
        folder.Make(o.Folder, "import_bench");
        const std::string& work = folder.Work();
        WriteListing(work + "/listing.txt", o.Lines);
        WriteOldCatalog(work, o.Lines);
        TAnswers answers;
        framework::SetModalAnswerer(&answers);
        // The run waits for Close with its figures on screen: the first pause closes it.
        framework::SetSleepHandler([](uint32_t) { catalog::StopRequested = true; });

        double conversion = 1e30, import = 1e30;
        int64_t converted = 0, imported = 0;
        for (int r = 0; r < o.Runs; ++r) {
            conversion = std::min(conversion, ConversionRun(work, &converted));
            import = std::min(import, ImportRun(work, &imported));
        }
        framework::SetModalAnswerer(nullptr);
        std::printf("%-40s %10s %10s %8s\n", "side", "entries", "seconds", "ratio");
        std::printf("%-40s %10lld %10.3f %8s\n", "conversion of an old catalog",
                    static_cast<long long>(converted), conversion, "1.00");
        std::printf("%-40s %10lld %10.3f %8.2f\n", "text import of a listing",
                    static_cast<long long>(imported), import, import / conversion);
        std::printf("target: ratio at most 1.00\n");
        if (converted != o.Lines || imported != o.Lines) {
            std::fprintf(stderr, "entries missing: %lld converted, %lld imported of %lld\n",
                         static_cast<long long>(converted), static_cast<long long>(imported),
                         static_cast<long long>(o.Lines));
            status = 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import_bench: %s\n", e.what());
        status = 2;
    }
    return status;
}
