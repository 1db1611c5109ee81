#pragma once
// The catalog the catalog-side benchmark programs work on: a work folder that is the program's drive
// P: (its own folder and the catalogs' folder), the catalog BENCH of the generated entries of
// CatalogEntries.h, and the file report's search over it timed as the Reports menu's D command
// builds the report.

#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "CatalogEntries.h"
#include "WorkFolder.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/data/Fields.h"
#include "framework/ui/Forms.h"
#include "reports/filereport/FileReportScreenForm.h"

namespace korvane_bench {

// Parent/Program.XXXXXX with the subfolder "work" as drive P:, the program's own folder
// (KORVANE_HOME) and the folder of the program's tables and catalogs. When it goes, the engine's
// session closes every table first, then the folder goes with all it holds.
class TCatalogWorkFolder {
public:
    ~TCatalogWorkFolder() { dbsql::DefaultSession().SetActive(false); }

    void Make(const std::string& Parent, const std::string& Program) {
        Folder_.Make(Parent, Program);
        Work_ = Folder_.Path() + "/work";
        std::filesystem::create_directories(Work_);
        setenv("KORVANE_HOME", Work_.c_str(), 1);
        MapDrives("P=" + Work_);
        catalog::ProgramFolder = "P:\\";
        catalog::CatalogDataFolder = "P:\\";
    }

    // The folder made, and its subfolder that is drive P:.
    const std::string& Base() const { return Folder_.Path(); }
    const std::string& Work() const { return Work_; }

private:
    TWorkFolder Folder_;  // removed after the session has closed its tables
    std::string Work_;
};

// The program's tables and the catalog BENCH in P:\, opened as the current catalog, with the
// entries 0 .. Entries - 1.
inline void MakeBenchCatalog(int64_t Entries) {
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
    for (int64_t i = 0; i < Entries; ++i) {
        const TEntry e = MakeEntry(i);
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
}

// A record in BENCH_SUM for each volume the entries 0 .. Entries - 1 lie on, in label order, the
// volumes said to be catalogued from drives D: to W: in turn.
inline void AddBenchVolumes(int64_t Entries) {
    std::set<std::string> labels;
    for (int64_t volume = 0; volume * EntriesPerVolume < Entries; ++volume)
        labels.insert(VolumeLabelOf(volume));
    dbsql::TDbTable sum;
    sum.SetDatabaseName("P:\\");
    sum.SetTableName("BENCH_SUM");
    sum.Open();
    int n = 0;
    for (const std::string& label : labels) {
        sum.Append();
        sum.FieldByName("CatalogVolumeLabel")->SetAsString(label);
        sum.FieldByName("ActualVolumeLabel")->SetAsString(label);
        sum.FieldByName("CatalogedFrom")->SetAsString(std::string(1, char('D' + n++ % 20)));
        sum.Post();
    }
    sum.Close();
}

struct TReportTimes {
    double Search = 0;  // up to the report's query: "Finding Files That Match The Selected Criteria"
    double Whole = 0;
    int64_t Matches = 0;  // the rows of the report's query; 0 when no report was built
};

// A file report of the current catalog with every column and sorted by the first four, built and
// timed as the window builds it; Fill says what it reports.
inline TReportTimes TimeReport(const std::function<void(reports::TFileReportScreenForm&)>& Fill) {
    using reports::TFileReportScreenForm;
    auto* form = framework::TCustomForm::Create<TFileReportScreenForm>(framework::Application);
    Fill(*form);
    for (int item = 1; item <= 8; ++item) form->ColumnPos[size_t(item - 1)] = uint8_t(item);
    form->ColumnPos[9] = 9;
    form->ColumnPos[10] = 10;
    for (int item = 1; item <= 4; ++item) form->SortSpec[size_t(item - 1)] = {uint8_t(item), 1};
    TReportTimes t;
    Clock::time_point searched{};
    form->Query->BeforeOpen = [&](framework::TDataSet*) {
        if (searched == Clock::time_point{}) searched = Clock::now();
    };
    const auto start = Clock::now();
    const bool built = form->CreateReport();
    t.Whole = Seconds(start);
    t.Search = std::chrono::duration<double>(searched - start).count();
    if (built) t.Matches = form->Query->RecordCount();
    form->Free();
    return t;
}

// The file report of the files whose name matches the wildcard Spec (the Reports menu's D command).
inline TReportTimes TimeFileReport(const std::string& Spec) {
    return TimeReport([&](reports::TFileReportScreenForm& Form) {
        Form.ReportTitle = "Files Matching Wildcard FileName \"" + Spec + "\"";
        Form.FileNameSpec = Spec;
        Form.Op[0] = reports::rcMatches;
    });
}

// The duplicate or the unique files report, without versions or sizes.
inline TReportTimes TimeFinderReport(bool Unique) {
    return TimeReport([&](reports::TFileReportScreenForm& Form) {
        Form.ReportTitle = Unique ? "Unique Files" : "Duplicate Files";
        (Unique ? Form.OnlyUnique : Form.OnlyDuplicate) = true;
    });
}

}  // namespace korvane_bench
