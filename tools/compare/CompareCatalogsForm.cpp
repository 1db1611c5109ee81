/*
 * Compares two catalogs by file name, and by size too when asked, and sorts their files into three
 * sets: only in the first, in both, only in the second. Choosing a catalog totals its summary
 * table and leaves that table's name set, which is how the comparison later knows the side is
 * chosen. The comparison runs one ordered query per catalog and merges them in a single pass,
 * writing each set to a result table of its own and keeping its file and byte totals. Report
 * windows read those tables by name, so they are closed before the tables are made again or
 * deleted.
 */
#include "tools/compare/CompareCatalogsForm.h"

#include <exception>

#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/ProgressForm.h"
#include "catalog/SelectCatalogForm.h"
#include "catalog/TextHelpers.h"
#include "controls/entry/CtlAttachedButton.h"
#include "controls/kit/CoolGauge.h"
#include "dbengine/os/OSLayer.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/GroupBox.h"
#include "framework/stdctrls/Label.h"
#include "reports/filereport/FileReportScreenForm.h"

namespace tools {

using namespace framework;

namespace {

// The closing 0 in each picture makes a zero total show as "0" instead of an empty panel.
constexpr const char* kCatalogCountFormat = "#,###,##0";
constexpr const char* kCatalogBytesFormat = "###,###,###,##0";
constexpr const char* kSetCountFormat = "#,###,###,##0";
constexpr const char* kSetBytesFormat = "###,###,###,###,##0";
constexpr const char* kStatisticsError =
    "Error Determining Disk/File/Byte Statistics For The Selected Catalog";

// A text holding a signed 64-bit number, 0 when it holds none.
int64_t CompareNumberOf(const std::string& Text) {
    return StrToInt64Def(Trim(Text), 0);
}

// The value passes through a double, which holds whole numbers exactly up to 2^53; 1234567 with
// "#,###,##0" becomes "1,234,567".
std::string CompareFormatted(const char* Picture, int64_t Value) {
    return FormatFloat(Picture, static_cast<double>(Value));
}

// Keeps the window's busy cursor for the life of the scope.
struct TCompareCursorScope {
    // The destructor sets the default cursor, not the one that was there before, so these scopes
    // do not nest: the inner one would end the busy cursor early.
    TCompareCursorScope() { Screen->SetCursor(crSQLWait); }
    ~TCompareCursorScope() { Screen->SetCursor(crDefault); }
};

}  // namespace

// Negative when A comes first, 0 when both name and size match, positive when B comes first. The
// merge relies on this order agreeing with the order of the query rows; if the two differed, a
// file held by both catalogs could be counted as unique to each.
int CompareKeys(const TCompareKey& A, const TCompareKey& B) {
    // The catalog tables use the engine's default language, whose case-sensitive order of text is
    // this comparison (the one its ORDER BY sorts with).
    const int byName = dbengine::CompareLocaleText(0, 0, A.Name.c_str(), B.Name.c_str(), 0, false);
    if (byName != 0) return byName;
    // Sizes are compared and not subtracted, because a 64-bit difference may not fit the int
    // result. When size is no criterion both are 0 and this gives 0.
    return A.Size < B.Size ? -1 : (A.Size > B.Size ? 1 : 0);
}

// The Order By begins with the fields of the merge key: the name, then the size when it counts.
// The fields after them decide which of several entries with an equal key comes first, and only
// that one is counted. With one name on volumes A1 and B2 and size not used, the A1 row supplies
// the size and the tag.
std::vector<std::string> CompareCatalogSql(const std::string& CatalogName, bool IncludeFilesInArcs,
                                           bool UseFileSize) {
    std::vector<std::string> lines{"Select FileName,VolumeLabel,FolderName,ArchiveID,FileSize,Tag From \"" +
                                   catalog::QuoteForSql(CatalogName + "_CAT") + "\""};
    // Files inside archives carry an ArchiveID, so this condition keeps only the files that lie
    // directly on a disk.
    if (!IncludeFilesInArcs) lines.push_back("Where ArchiveID = \"\"");
    lines.push_back(UseFileSize ? "Order By FileName,FileSize,VolumeLabel,FolderName,ArchiveID"
                                : "Order By FileName,VolumeLabel,FolderName,ArchiveID");
    return lines;
}

// Builds the whole window in code. The local arrays gather controls made in loops and are then
// copied to the named members, so their order matters: index 0 is catalog #1's set, 1 the common
// set and 2 catalog #2's set, the same numbering the set tables, totals and reports use.
TCompareCatalogsForm::TCompareCatalogsForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("CompareCatalogsForm");
    SetCaption("Compare Catalogs");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientSize(528, 364);

    auto table = [this](const char* Name) {
        auto* t = NewComponent<dbsql::TDbTable>(this);
        t->SetName(Name);
        return t;
    };
    SummaryTable1 = table("SummaryTable1");
    SummaryTable2 = table("SummaryTable2");
    UniqueTable1 = table("UniqueTable1");
    CommonTable = table("CommonTable");
    UniqueTable2 = table("UniqueTable2");
    Query1 = NewComponent<dbsql::TDbQuery>(this);
    Query1->SetName("Query1");
    Query2 = NewComponent<dbsql::TDbQuery>(this);
    Query2->SetName("Query2");

    auto panel = [this](TWinControl& Parent, const char* Name, int Left, int Top, int Width) {
        TPanel* p = catalog::NewPanel(*this, Parent, Name, Left, Top, Width, 21, bvLowered);
        p->SetAlignment(taRightJustify);
        return p;
    };
    // One catalog's half: its name with the select button, and its statistics.
    auto half = [&](int Left, const char* Heading, const char* NameName, const char* BtnName,
                    std::array<const char*, 3> StatNames, TPanel*& Name, entry::TCtlAttachedButton*& Btn,
                    std::array<TPanel*, 3>& Stats) {
        catalog::NewLabel(*this, *this, "", Left, 10, 120, Heading);
        Name = catalog::NewPanel(*this, *this, NameName, Left, 28, 210, 23, bvLowered);
        Name->SetAlignment(taLeftJustify);
        Btn = NewComponent<entry::TCtlAttachedButton>(this);
        Btn->SetName(BtnName);
        Btn->SetParent(this);
        Btn->SetBounds(Left + 212, 28, 23, 23);
        Btn->SetCaption("...");
        Btn->Hint = "Select Catalog From List";
        Btn->SetShowHint(true);
        Btn->SetAttachedControl(Name);
        catalog::NewLabel(*this, *this, "", Left, 60, 160, "Catalog Statistics");
        const char* captions[3] = {"Disks", "Files", "Bytes"};
        // The three statistics rows are 24 pixels apart, with panels at 78, 102 and 126.
        for (int i = 0; i < 3; ++i) {
            catalog::NewLabel(*this, *this, "", Left + 8, 80 + i * 24, 50, captions[i]);
            Stats[size_t(i)] = panel(*this, StatNames[size_t(i)], Left + 80, 78 + i * 24, 130);
        }
    };
    std::array<TPanel*, 3> stats1{}, stats2{};
    half(12, "Catalog #1", "Catalog1", "SelCat1Btn", {"Disks1", "Files1", "Bytes1"}, Catalog1, SelCat1Btn,
         stats1);
    half(276, "Catalog #2", "Catalog2", "SelCat2Btn", {"Disks2", "Files2", "Bytes2"}, Catalog2, SelCat2Btn,
         stats2);
    Disks1 = stats1[0], Files1 = stats1[1], Bytes1 = stats1[2];
    Disks2 = stats2[0], Files2 = stats2[1], Bytes2 = stats2[2];
    SelCat1Btn->OnClick = [this](TObject*) { SelCatBtnClick(0); };
    SelCat2Btn->OnClick = [this](TObject*) { SelCatBtnClick(1); };

    const char* groupCaptions[3] = {"Unique To Catalog #1", "Common To Both Catalogs",
                                    "Unique To Catalog #2"};
    const char* groupNames[3] = {"UC1Group", "CBGroup", "UC2Group"};
    const char* fileNames[3] = {"UC1Files", "CBFiles", "UC2Files"};
    const char* byteNames[3] = {"UC1Bytes", "CBBytes", "UC2Bytes"};
    const char* btnNames[3] = {"UC1Btn", "CBBtn", "UC2Btn"};
    std::array<TPanel*, 3> files{}, bytes{};
    std::array<TBitBtn*, 3> buttons{};
    // The groups start at 12, 184 and 356; the last ends at 516, leaving the same 12 pixel margin
    // on the right of the 528 pixel window.
    for (int i = 0; i < 3; ++i) {
        auto* g = catalog::NewControl<TGroupBox>(*this, *this, groupNames[i], 12 + i * 172, 156, 160, 118);
        g->SetCaption(groupCaptions[i]);
        ResultGroups[size_t(i)] = g;
        catalog::NewLabel(*this, *g, "", 8, 24, 40, "Files");
        files[size_t(i)] = panel(*g, fileNames[i], 48, 20, 104);
        catalog::NewLabel(*this, *g, "", 8, 50, 40, "Bytes");
        bytes[size_t(i)] = panel(*g, byteNames[i], 48, 46, 104);
        auto* b = catalog::NewControl<TBitBtn>(*this, *g, btnNames[i], 20, 80, 120, 25);
        b->SetCaption("View This Report");
        // A report button stays hidden and disabled until a comparison puts at least one file in
        // its set.
        b->SetVisible(false);
        b->SetEnabled(false);
        buttons[size_t(i)] = b;
    }
    UC1Files = files[0], CBFiles = files[1], UC2Files = files[2];
    UC1Bytes = bytes[0], CBBytes = bytes[1], UC2Bytes = bytes[2];
    UC1Btn = buttons[0], CBBtn = buttons[1], UC2Btn = buttons[2];
    UC1Btn->OnClick = [this](TObject*) { UC1BtnClick(); };
    CBBtn->OnClick = [this](TObject*) { CBBtnClick(); };
    UC2Btn->OnClick = [this](TObject*) { UC2BtnClick(); };

    IncludeFilesInArcs = catalog::NewControl<TCheckBox>(*this, *this, "IncludeFilesInArcs", 16, 284, 300, 17);
    IncludeFilesInArcs->SetCaption("Include Files Inside Of Archives");
    UseFileSize = catalog::NewControl<TCheckBox>(*this, *this, "UseFileSize", 16, 304, 300, 17);
    UseFileSize->SetCaption("Use File Size As An Additional Criteria");

    BitBtn1 = catalog::NewControl<TBitBtn>(*this, *this, "BitBtn1", 12, 322, 160, 33);
    BitBtn1->SetCaption("&Perform Comparison");
    BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
    CloseBtn = catalog::NewDialogButton(*this, *this, "CloseBtn", bkClose, 328, 322);
    CloseBtn->Cancel = true;  // Escape closes the window
    HelpBtn = catalog::NewDialogButton(*this, *this, "HelpBtn", bkHelp, 427, 322);

    // Every table and query works in the catalog data folder.
    for (dbsql::TDbTable* t : {SummaryTable1, SummaryTable2, UniqueTable1, CommonTable, UniqueTable2})
        t->SetDatabaseName(catalog::CatalogDataFolder);
    Query1->SetDatabaseName(catalog::CatalogDataFolder);
    Query2->SetDatabaseName(catalog::CatalogDataFolder);

    OnShow = [this](TObject*) { FormShow(); };
    OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

TCompareCatalogsForm::~TCompareCatalogsForm() {
    // A window freed without closing still lets go of its report windows and tables.
    if (!FClosed) {
        // An exception leaving a destructor would end the program, so a failure while closing or
        // deleting tables is dropped here.
        try {
            FormClose();
        } catch (...) {
        }
    }
}

dbsql::TDbTable& TCompareCatalogsForm::Summary(int Side) const {
    return Side == 0 ? *SummaryTable1 : *SummaryTable2;
}

// A set number that is neither csUnique1 nor csCommon gives the third table, so callers must keep
// to 0, 1 and 2.
dbsql::TDbTable& TCompareCatalogsForm::SetTable(int Set) const {
    return Set == csUnique1 ? *UniqueTable1 : Set == csCommon ? *CommonTable : *UniqueTable2;
}

// ---- the two catalogs ---------------------------------------------------------------------------

void TCompareCatalogsForm::ResetSide(int Side) {
    // Puts a side back to "not chosen". The empty table name is the mark BitBtn1Click tests; the
    // totals and panels are cleared with it so that no figures remain for a catalog that is no
    // longer selected.
    Disks[size_t(Side)] = Files[size_t(Side)] = 0;
    Bytes[size_t(Side)] = 0;
    dbsql::TDbTable& summary = Summary(Side);
    summary.Close();
    summary.SetTableName("");
    for (TPanel* p : Side == 0 ? std::array<TPanel*, 4>{Catalog1, Disks1, Files1, Bytes1}
                               : std::array<TPanel*, 4>{Catalog2, Disks2, Files2, Bytes2})
        p->SetCaption("");
}

// Adds up the catalog's summary table, one row per disk, and fills the side's panels only after
// the whole table was read. On failure the side is reset and false returned, leaving it to the
// caller whether to tell the user. On success the table is closed but keeps its name, which marks
// the side as chosen.
bool TCompareCatalogsForm::TakeStatistics(int Side, const std::string& Name) {
    const size_t s = size_t(Side);
    Disks[s] = Files[s] = 0;
    Bytes[s] = 0;
    dbsql::TDbTable& summary = Summary(Side);
    // The scope ends on return, so the normal cursor is back before a caller shows an error box.
    TCompareCursorScope cursor;
    try {
        summary.Close();
        summary.SetDatabaseName(catalog::CatalogDataFolder);
        summary.SetTableName(Name + "_SUM");
        summary.Open();
        for (summary.First(); !summary.Eof(); summary.Next()) {
            ++Disks[s];
            Files[s] += summary.FieldByName("FilesOnDisk")->AsInteger();
            // Read as text and parsed to 64 bits, so a disk with 5000000000 bytes used is added
            // whole.
            Bytes[s] += CompareNumberOf(summary.FieldByName("DiskUsed")->AsString());
            Application->ProcessMessages();
        }
        summary.Close();
    } catch (const std::exception&) {
        ResetSide(Side);
        return false;
    }
    (Side == 0 ? Catalog1 : Catalog2)->SetCaption(Name);
    (Side == 0 ? Disks1 : Disks2)->SetCaption(CompareFormatted(kCatalogCountFormat, Disks[s]));
    (Side == 0 ? Files1 : Files2)->SetCaption(CompareFormatted(kCatalogCountFormat, Files[s]));
    (Side == 0 ? Bytes1 : Bytes2)->SetCaption(CompareFormatted(kCatalogBytesFormat, Bytes[s]));
    return true;
}

void TCompareCatalogsForm::FormShow() {
    Disks = {};
    Files = {};
    Bytes = {};
    // The current catalog is catalog #1 to begin with; one that cannot be read is simply not chosen.
    if (!Trim(catalog::CurrentCatalogName).empty()) TakeStatistics(0, catalog::CurrentCatalogName);
}

// Lets the user pick a catalog for one side. Results of an earlier comparison are cleared whether
// or not the new catalog could be read, since they belong to the former pair; the error box comes
// last, when the window is already consistent.
void TCompareCatalogsForm::SelCatBtnClick(int Side) {
    std::string chosen;
    {
        auto* picker = TCustomForm::Create<catalog::TSelectCatalogForm>(Application);
        try {
            picker->MakeCurrent = false;
            // The name is copied out while the picker still exists; it is freed on the normal path
            // and on an exception alike.
            if (picker->ShowModal() == mrOk) chosen = picker->PickedCatalogName();
        } catch (...) {
            picker->Free();
            throw;
        }
        picker->Free();
    }
    // The report windows show the sets of the catalogs chosen so far: a new choice closes them, also
    // when the user changed nothing.
    CloseReportWindows();
    // After a cancelled choice the catalogs and the results stand, so the report buttons can open
    // their windows again.
    if (chosen.empty()) return;
    ResetSide(Side);
    const bool read = TakeStatistics(Side, chosen);
    ClearResults();
    if (!read) catalog::ErrorBox(kStatisticsError);
}

// ---- the comparison -----------------------------------------------------------------------------

void TCompareCatalogsForm::ClearResults() {
    for (TPanel* p : {UC1Files, UC1Bytes, CBFiles, CBBytes, UC2Files, UC2Bytes}) p->SetCaption("");
    for (TBitBtn* b : {UC1Btn, CBBtn, UC2Btn}) {
        b->SetVisible(false);
        b->SetEnabled(false);
    }
}

void TCompareCatalogsForm::ShowResults() {
    const std::array<TPanel*, 3> files{UC1Files, CBFiles, UC2Files};
    const std::array<TPanel*, 3> bytes{UC1Bytes, CBBytes, UC2Bytes};
    const std::array<TBitBtn*, 3> buttons{UC1Btn, CBBtn, UC2Btn};
    for (size_t i = 0; i < 3; ++i) {
        files[i]->SetCaption(CompareFormatted(kSetCountFormat, SetCount[i]));
        bytes[i]->SetCaption(CompareFormatted(kSetBytesFormat, SetBytes[i]));
        // An empty set shows its zero totals but offers no report.
        buttons[i]->SetEnabled(SetCount[i] > 0);
        buttons[i]->SetVisible(SetCount[i] > 0);
    }
}

void TCompareCatalogsForm::CloseReportWindows() {
    // Nothing here clears Reports[i] when a window goes, so the pointer alone does not tell
    // whether it is open; ReportOpen is tested first.
    for (size_t i = 0; i < 3; ++i)
        if (ReportOpen[i] && Reports[i]) Reports[i]->Close();
}

void TCompareCatalogsForm::MakeComparisonTables() {
    for (int set = 0; set < 3; ++set) reports::MakeResultTable(SetTable(set), kTableNames[size_t(set)]);
}

// Checks that two different catalogs are chosen, makes the result tables anew, runs the merge and
// shows or clears the results. From the moment the window is disabled, exceptions are caught, so
// that it is always enabled again and the progress window hidden.
void TCompareCatalogsForm::BitBtn1Click() {
    if (SummaryTable1->TableName().empty()) {
        catalog::ErrorBox("Please Select A Catalog For Catalog #1 First");
        return;
    }
    if (SummaryTable2->TableName().empty()) {
        catalog::ErrorBox("Please Select A Catalog For Catalog #2 First");
        return;
    }
    if (SummaryTable1->TableName() == SummaryTable2->TableName()) {
        catalog::ErrorBox("Please Select Two Different Catalolgs");
        return;
    }
    CloseReportWindows();
    MakeComparisonTables();
    catalog::TProgressForm* progress = catalog::ProgressForm;
    if (progress) progress->ShowForm("Performing Comparison", true);
    // The merge handles window messages while it runs. Disabling the window keeps the user from
    // starting a second comparison, changing a catalog or switching the size checkbox, which must
    // stay the same for the queries' order and for each key read.
    SetEnabled(false);
    bool done = false;
    try {
        auto setSql = [](dbsql::TDbQuery& Query, const std::vector<std::string>& Lines) {
            Query.Close();
            Query.SetDatabaseName(catalog::CatalogDataFolder);
            Query.SQL().Clear();
            for (const std::string& line : Lines) Query.SQL().Add(line);
        };
        // The caption holds the bare catalog name, set by TakeStatistics; the summary table's name
        // has a suffix and could not be used here.
        setSql(*Query1,
               CompareCatalogSql(Catalog1->Caption(), IncludeFilesInArcs->Checked(), UseFileSize->Checked()));
        setSql(*Query2,
               CompareCatalogSql(Catalog2->Caption(), IncludeFilesInArcs->Checked(), UseFileSize->Checked()));
        done = MergeCompare();
    } catch (...) {
        done = false;
    }
    if (done)
        ShowResults();
    else
        ClearResults();
    // Closed after a failure or cancel too, so that this window does not hold the tables when a
    // report opens them by name or the next run makes them again.
    for (int set = 0; set < 3; ++set) SetTable(set).Close();
    SetEnabled(true);
    if (progress) progress->HideForm();
}

// Without the size criterion Size stays 0 in each key, so entries with the same name match
// whatever their sizes.
TCompareKey TCompareCatalogsForm::CurrentKey(dbsql::TDbQuery& Query) const {
    TCompareKey key{Query.FieldByName("FileName")->AsString(), 0};
    if (UseFileSize->Checked()) key.Size = CompareNumberOf(Query.FieldByName("FileSize")->AsString());
    return key;
}

// Records the query's current row, so it has to be called before the merge moves that query on.
// The result row keeps the Tag number and not the file name, which ties each set to the catalog
// whose query was passed in.
void TCompareCatalogsForm::AddToSet(int Set, dbsql::TDbQuery& Query) {
    const std::string name = Query.FieldByName("FileName")->AsString();
    ++SetCount[size_t(Set)];
    SetBytes[size_t(Set)] += CompareNumberOf(Query.FieldByName("FileSize")->AsString());
    dbsql::TDbTable& t = SetTable(Set);
    t.Append();
    t.FieldByName("FTag")->SetAsInteger(Query.FieldByName("Tag")->AsInteger());
    t.FieldByName("FromArc")->SetAsString(Trim(Query.FieldByName("ArchiveID")->AsString()).empty() ? "N"
                                                                                                   : "Y");
    t.FieldByName("FileExt")->SetAsString(reports::ResultFileExt(name));
    t.Post();
}

// A merge of two streams ordered by key: a key only the first holds, one both hold, one only the
// second holds. Of a run of equal keys in one catalog only the first entry counts.
bool TCompareCatalogsForm::MergeCompare() {
    SetCount = {};
    SetBytes = {};
    struct TSide {
        dbsql::TDbQuery& Query;
        TCompareKey Key;
        bool Ended = false;
    };
    TSide sides[2] = {{*Query1, {}, false}, {*Query2, {}, false}};
    auto closeBoth = [this] {
        Query1->Close();
        Query2->Close();
    };
    try {
        Query1->Open();
        Query2->Open();
        const int64_t total = int64_t(Query1->RecordCount()) + Query2->RecordCount();
        // Two empty catalogs are a finished comparison, not a failure: the totals show as 0.
        if (total == 0) {
            closeBoth();
            return true;
        }
        int64_t read = 0;
        for (TSide& side : sides) {
            side.Query.First();
            side.Ended = side.Query.Eof();
            if (!side.Ended) {
                ++read;
                side.Key = CurrentKey(side.Query);
            }
        }
        // Moves a side past every row whose key equals the one just taken.
        auto skipSameKey = [&](TSide& Side) {
            // A copy is needed, because Side.Key is overwritten as the rows advance.
            const TCompareKey taken = Side.Key;
            while (!Side.Ended && CompareKeys(Side.Key, taken) == 0) {
                Side.Query.Next();
                if (Side.Query.Eof()) {
                    Side.Ended = true;
                } else {
                    ++read;
                    Side.Key = CurrentKey(Side.Query);
                }
            }
        };
        while (!sides[0].Ended || !sides[1].Ended) {
            // Checked once per key taken; the press itself arrives through ProcessMessages at the
            // end of the loop. Rows already written stay in the tables, but the caller clears the
            // results, so no report button leads to them.
            if (catalog::ProgressForm && catalog::ProgressForm->CancelPressed) {
                closeBoth();
                return false;
            }
            // Once a side has ended its key is stale, so the other side is taken as the smaller
            // until it ends too.
            const int order = sides[0].Ended   ? 1
                              : sides[1].Ended ? -1
                                               : CompareKeys(sides[0].Key, sides[1].Key);
            if (order < 0) {
                AddToSet(csUnique1, *Query1);
                skipSameKey(sides[0]);
            } else if (order > 0) {
                AddToSet(csUnique2, *Query2);
                skipSameKey(sides[1]);
            } else {
                // A common file's size and tag come from catalog #1, so with size not used as a
                // criterion the common byte total is that of catalog #1.
                AddToSet(csCommon, *Query1);
                skipSameKey(sides[0]);
                skipSameKey(sides[1]);
            }
            // Counts rows fetched, skipped duplicates included: 50 of 200 gives 25. The total
            // cannot be 0 here because that case returned earlier.
            if (catalog::ProgressForm)
                catalog::ProgressForm->ProgressBar->SetProgress(int(double(read) / double(total) * 100));
            Application->ProcessMessages();
        }
        closeBoth();
        return true;
    } catch (const std::exception&) {
        closeBoth();
        return false;
    }
}

// ---- the report windows -------------------------------------------------------------------------

void TCompareCatalogsForm::ViewReport(int Set) {
    const size_t s = size_t(Set);
    if (ReportOpen[s] && Reports[s]) {
        Reports[s]->BringToFront();
        return;
    }
    const std::string name1 = Catalog1->Caption(), name2 = Catalog2->Caption();
    auto* f = TCustomForm::Create<reports::TFileReportScreenForm>(Application);
    f->ReportTitle = Set == csUnique1  ? "Unique To \"" + name1 + "\""
                     : Set == csCommon ? "Common To \"" + name1 + "\" and \"" + name2 + "\""
                                       : "Unique To \"" + name2 + "\"";
    f->ResultTableName = kTableNames[s];
    // The common set's rows were taken from the first query, so their tags belong to catalog #1;
    // only the last set belongs to catalog #2.
    f->CatalogName = Set == csUnique2 ? name2 : name1;
    // The table outlives the report, so the same set can be viewed again; FormClose deletes it.
    f->DeleteResultOnClose = false;
    // Every column but the category code (item 9), in item order; sorted by name, volume, folder and
    // archive.
    f->ColumnPos = {};
    // The index is the item number less one, the value its place. Items 1 to 8 take places 1 to 8,
    // index 8 (item 9) stays 0, and items 10 and 11 move up to places 9 and 10.
    for (int item = 1; item <= 8; ++item) f->ColumnPos[size_t(item - 1)] = uint8_t(item);
    f->ColumnPos[9] = 9;
    f->ColumnPos[10] = 10;
    f->SortSpec = {};
    for (int item = 1; item <= 4; ++item) f->SortSpec[size_t(item - 1)] = {uint8_t(item), 1};
    bool created = false;
    try {
        created = f->CreateComparisonReport();
    } catch (...) {
        f->Free();
        throw;
    }
    if (!created) {
        f->Free();
        return;
    }
    // The report holds the address of this form's flag, so the form must outlive it; FormClose
    // therefore closes the reports first.
    f->OpenFlagRef = &ReportOpen[s];
    Reports[s] = f;
    f->Show();
    ReportOpen[s] = true;
}

void TCompareCatalogsForm::UC1BtnClick() {
    ViewReport(csUnique1);
}

void TCompareCatalogsForm::CBBtnClick() {
    ViewReport(csCommon);
}

void TCompareCatalogsForm::UC2BtnClick() {
    ViewReport(csUnique2);
}

void TCompareCatalogsForm::FormClose() {
    // Set before the work, so the destructor does not repeat it even if a step below throws.
    FClosed = true;
    CloseReportWindows();
    for (int set = 0; set < 3; ++set) {
        dbsql::TDbTable& t = SetTable(set);
        t.Close();
        // The names are set again because no comparison may have been run, in which case the table
        // objects were never pointed at a result table. Exists then skips tables that were not
        // made.
        t.SetDatabaseName(catalog::CatalogDataFolder);
        t.SetTableName(kTableNames[size_t(set)]);
        if (t.Exists()) t.DeleteTable();
    }
}

}  // namespace tools
