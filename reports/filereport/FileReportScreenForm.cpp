/*
 * Builds and shows a report of the catalog entries that meet a set of criteria. A search reads the
 * catalog, adds up totals and column widths, and writes one short row for each entry found to a
 * work table; a query then joins those rows with the catalog and feeds the grid. Ordinary searches
 * scan the stored records and fall back on a walk through the table's fields, while duplicates and
 * uniques come from comparing neighbours in an ordered query. A comparison report starts from a
 * ready work table and counts the joined rows instead. The report must be built before the window
 * is shown, and the query must be closed before the work table is deleted.
 */
#include "reports/filereport/FileReportScreenForm.h"
#include "reports/filereport/DupUniqueFinder.h"
#include "reports/filereport/ReportCriteria.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogStore.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/ProgressForm.h"
#include "catalog/TextHelpers.h"
#include "cataloging/dialogs/FileNotFoundForm.h"
#include "controls/entry/CtlController.h"
#include "controls/entry/CtlEntryField.h"
#include "controls/entry/CtlState.h"
#include "controls/grid/CtlDbPictureField.h"
#include "controls/kit/CoolGauge.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/Masks.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/dbctrls/DBGrids.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"
#include "platform/Beep.h"
#include "reports/output/ReportButtonRow.h"
#include "reports/output/ReportWindowParts.h"
#include "sysutil/UtSpawn.h"
#include "sysutil/UtStrL.h"

namespace reports {

using namespace framework;

namespace {

// TotalText writes the same picture by hand, so a change here has to be made there too.
constexpr const char* kTotalFormat = "###,###,###,###,##0";
// The number of rows the fallback walk gathers before FlushResults writes them out.
constexpr int kResultBatch = 100;

// Headings the column widths start from: those of the finder, and those of a new font (the grid's
// own headings).
constexpr const char* kFinderHeadings[kColumnItems] = {
    "FileName",      "Volume Label", "Folder Name",   "Archive ID", "File Size", "Date Modified",
    "Time Modified", "Attribute",    "Category Code", "Category",   "Comment"};
// Differs from the finder's headings in the second one alone, so after a change of font the volume
// column starts from the width of "Volume ID".
constexpr const char* kGridHeadings[kColumnItems] = {
    "FileName",      "Volume ID", "Folder Name",   "Archive ID", "File Size", "Date Modified",
    "Time Modified", "Attribute", "Category Code", "Category",   "Comment"};
// The lengths of the finder's headings in characters, 8 for "FileName" and 12 for "Volume Label",
// so no column is counted narrower than its heading.
constexpr int kStartCharWidths[kColumnItems] = {8, 12, 11, 10, 9, 13, 13, 9, 13, 8, 7};

// Item N: its field in the joined rows, its name in the sort clause, and its grid alignments.
struct TItemInfo {
    // Null for an item that has no column in the grid; AddGridColumn must not be called for it.
    const char* GridField;
    // Can differ from the grid's field: attribute and comment are shown through calculated texts
    // but sorted by the stored fields.
    const char* SortName;
    TAlignment Cell;
    TAlignment Heading;
};
// The index is the item number less one. The twelfth item, the extension, can be sorted by but has
// no grid field, since it comes from the work table.
constexpr TItemInfo kItems[kReportItems] = {
    {"FileName", "FileName", taLeftJustify, taLeftJustify},
    {"VolumeLabel", "VolumeLabel", taLeftJustify, taLeftJustify},
    {"FolderName", "FolderName", taLeftJustify, taLeftJustify},
    {"ArchiveID", "ArchiveID", taLeftJustify, taLeftJustify},
    {"FileSize", "FileSize", taRightJustify, taCenter},
    {"DateModified", "DateModified", taCenter, taCenter},
    {"TimeModified", "TimeModified", taCenter, taCenter},
    {"AttributeStr", "Attribute", taCenter, taCenter},
    {"CategoryCode", "CategoryCode", taLeftJustify, taCenter},
    {"CategoryDescription", "CategoryDescription", taLeftJustify, taLeftJustify},
    {"CommentStr", "Comment", taLeftJustify, taLeftJustify},
    {nullptr, "FileExt", taLeftJustify, taLeftJustify},
};

// The stored fields of a catalog entry that the report reads.
constexpr const char* kEntryFields[] = {"FileName",     "VolumeLabel",  "FolderName",   "ArchiveID",
                                        "FileSize",     "DateModified", "TimeModified", "Attribute",
                                        "CategoryCode", "Comment",      "Tag"};

// One component and property to a line. The component names must match those given in the
// constructor, or the setting finds nothing to be kept for.
constexpr const char* kStoredProperties =
    "ShowTotals.Checked\n"
    "ExpandComment.Checked\n"
    "FileReportGrid.Font\n"
    "FileReportGrid.TitleFont\n"
    "DBMemo1.Font\n"
    "ShowArchived.Checked\n";

}  // namespace

// Works for negative values too; 1234567 gives "1,234,567" with a comma as separator.
std::string TotalText(int64_t Value) {
    // FormatFloat's text for the picture, written here for a whole number of at most 15 digits:
    // the digits in groups of three joined by the thousands separator.
    constexpr int64_t kMost = 999'999'999'999'999;
    // The program's setting is read on each call. A zero here means no separator, a case left to
    // FormatFloat together with numbers of more than 15 digits.
    const char separator = ThousandSeparator;
    if (Value < -kMost || Value > kMost || separator == 0)
        return FormatFloat(kTotalFormat, static_cast<double>(Value));
    // Room for 15 digits, 4 separators and a sign, 20 characters in all. The text is built from
    // the end backwards, because the digits come out lowest first.
    char text[32];
    char* const end = text + sizeof text;
    char* at = end;
    uint64_t rest = Value < 0 ? uint64_t(-Value) : uint64_t(Value);
    int digits = 0;
    // The loop runs at least once, so zero is written as "0" and not as an empty text.
    do {
        // A separator goes in just before the fourth, seventh and later third digits. For 1234567
        // the digits 7, 6, 5 are followed by a separator, then 4, 3, 2, a separator and 1, and no
        // separator can end up in front.
        if (digits > 0 && digits % 3 == 0) *--at = separator;
        *--at = static_cast<char>('0' + rest % 10);
        rest /= 10;
        ++digits;
    } while (rest != 0);
    if (Value < 0) *--at = '-';
    return std::string(at, end);
}

namespace {

// A name of an archive member may carry the member's path: "README.TXT <DOCS/>".
std::string NameWithoutArchivePath(const std::string& Name) {
    // Only a name that ends in ">" can carry a path, so most names are returned after this one
    // test. A name like "A>" without " <" stays whole as well.
    if (Name.empty() || Name.back() != '>') return Name;
    const size_t at = Name.find(" <");
    return at == std::string::npos ? Name : Name.substr(0, at);
}

// Persistent fields for the stored entry fields, typed as the catalog table defines them, plus
// the category lookup; the query adds the two calculated texts.
void AddEntryFields(TDataSet& Target, const TFieldDefs& Defs, TDataSet* Categories, bool Calculated,
                    bool Lookup = true) {
    // Starting from an empty list lets the method run again on the same data set without adding
    // each field twice.
    Target.Fields.Clear();
    for (const char* name : kEntryFields) {
        const TFieldDef* def = Defs.Find(name);
        // Stops the report at once when the catalog lacks a field, before anything reads through a
        // missing one.
        if (!def) DatabaseErrorFmt("Field '%s' not found", {name}, &Target);
        // The joined rows hold a copy of the tag, a plain integer.
        const TFieldType type = Calculated && def->DataType == ftAutoInc ? ftInteger : def->DataType;
        auto field = CreateFieldOfType(type);
        field->FieldName = name;
        // A size of zero marks a type that needs none, so it is not set.
        if (def->Size > 0) field->SetSize(def->Size);
        // A decimal field needs its number of digits besides its size, or it would not match the
        // table's definition.
        if (auto* bcd = dynamic_cast<TBCDField*>(field.get())) bcd->Precision = def->Precision;
        TField* added = Target.AddField(std::move(field));
        if (std::string(name) == "FileSize") added->DisplayFormat = kTotalFormat;
    }
    // Tested before Calculated, so without the lookup the calculated texts are left out too. The
    // plain search uses this form and takes descriptions from FCategoryNames.
    if (!Lookup) return;
    auto* category = Target.AddField<TStringField>("CategoryDescription", fkLookup, 30);
    category->SetLookupDataSet(Categories);
    category->KeyFields = "CategoryCode";
    category->LookupKeyFields = "Code";
    category->LookupResultField = "Description";
    if (!Calculated) return;
    // These two are filled by QueryCalcFields, which finds them by these names.
    Target.AddField<TStringField>("AttributeStr", fkCalculated, 4);
    Target.AddField<TStringField>("CommentStr", fkCalculated, 200);
}

}  // namespace

// Turns the sort keys into one clause. If size has priority 1 descending and name priority 2
// ascending, the result is "Order By FileSize DESC, FileName ASC"; with no usable key it is an
// empty text.
std::string FileReportOrderBy(const std::array<TSortKeySpec, kReportItems>& SortSpec, bool DateAlone) {
    std::string clause;
    auto add = [&clause](const char* Name, uint8_t Direction) {
        clause += clause.empty() ? "Order By " : ", ";
        clause += Name;
        clause += Direction == 1 ? " ASC" : " DESC";
    };
    // The outer loop goes by priority, so the clause lists the keys in that order. Two items with
    // the same priority both get in, the lower item number first.
    for (int priority = 1; priority <= kReportItems; ++priority)
        for (int item = 1; item <= kReportItems; ++item) {
            const TSortKeySpec& key = SortSpec[size_t(item - 1)];
            // An item takes no part unless its priority is from 1 up and its direction is 1 or 2.
            if (key.Priority != priority || (key.Direction != 1 && key.Direction != 2)) continue;
            if (item == 6) {
                add("DateModified", key.Direction);
                // Entries of the same day are put in order by their time, unless the caller asks
                // for the date alone, as the comparison report does.
                if (!DateAlone) add("TimeModified", key.Direction);
            } else {
                add(kItems[item - 1].SortName, key.Direction);
            }
        }
    return clause;
}

// Gives the query line by line. The work table's FTag is joined to the catalog's Tag, so each row
// found brings back its full entry.
std::vector<std::string> FileReportSql(const std::string& ResultTableName, const std::string& CatalogName,
                                       bool ShowArchived, const std::string& OrderBy, bool ResultInMemory,
                                       bool Ranked) {
    // A catalog open read-only: the result table and the query's answer are kept in memory.
    std::vector<std::string> lines{
        "Select * " + std::string(ResultInMemory ? "Into MEMORY From MEMORY " : "From ") + "\"" +
        ResultTableName + "\", \"" + catalog::QuoteForSql(CatalogName) + "_CAT\" Where (FTag = Tag)"};
    if (!ShowArchived) lines.push_back("And (FromArc = \"N\")");
    // FSeq exists only in a ranked work table. Alone it restores the order in which the entries
    // were found; after other keys it settles ties.
    const std::string order = !Ranked ? OrderBy : OrderBy.empty() ? "Order By FSeq" : OrderBy + ", FSeq";
    // NOCASE comes last and once, after the whole list of keys, so it is left out when there is no
    // clause to follow.
    if (!order.empty()) lines.push_back(order + " NOCASE");
    return lines;
}

// ---- the window ---------------------------------------------------------------------------------

TFileReportScreenForm::TFileReportScreenForm(TComponent* AOwner) : TForm(AOwner), OpenFlagRef(&FOwnOpenFlag) {
    // The constructor makes tables, queries and controls in code, with the non-visual parts first,
    // since the controls made later are bound to them. It opens the category table but searches
    // nothing; CreateReport or CreateComparisonReport does that.
    SetCaption("File Report");
    Position = poScreenCenter;
    SetBounds(Left(), Top(), 600, 420);
    Constraints().SetMinWidth(600);
    Constraints().SetMinHeight(300);

    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");

    FileTable = NewComponent<dbsql::TDbTable>(this);
    FileTable->SetName("FileTable");
    CategoryTable = NewComponent<dbsql::TDbTable>(this);
    CategoryTable->SetName("CategoryTable");
    ResultTable = NewComponent<dbsql::TDbTable>(this);
    ResultTable->SetName("ResultTable");
    SummaryTable = NewComponent<dbsql::TDbTable>(this);
    SummaryTable->SetName("SummaryTable");
    Query = NewComponent<dbsql::TDbQuery>(this);
    Query->SetName("Query");
    Query2 = NewComponent<dbsql::TDbQuery>(this);
    Query2->SetName("Query2");
    DataSource1 = NewComponent<TDataSource>(this);
    DataSource1->SetName("DataSource1");
    DataSource1->SetDataSet(Query);
    // Keeps typing in the grid or the comment box from putting the query into editing.
    DataSource1->AutoEdit = false;
    CategorySource = NewComponent<TDataSource>(this);
    CategorySource->SetDataSet(CategoryTable);
    Spawn = NewReportSpawn(*this);

    // The window's criteria hang on the table's own filter event, so the search can call whatever
    // handler is set there at the time, this one or another.
    FileTable->SetFilteredValue(true);
    FileTable->SetOnFilterRecordValue(
        [this](TDataSet* D, bool& Accept) { FileTableFilterRecord(D, Accept); });
    // The type of this lambda is its own, so it serves as a mark: ScanMatchingFiles compares it
    // with the handler then in place to learn whether the window's filter has been replaced.
    FOwnFilterType = &FileTable->OnFilterRecord().target_type();
    Query->OnCalcFields = [this](TDataSet* D) { QueryCalcFields(D); };
    Query->OnQueryProgress = [this](TObject*, uint16_t Percent, bool& Abort) {
        QueryQueryProgress(Percent, Abort);
    };
    // The duplicate and unique finders' ordered query moves the finder's gauge and answers Cancel
    // while it runs (over a large catalog, most of the finder's time).
    Query2->OnQueryProgress = [this](TObject*, uint16_t Percent, bool& Abort) {
        QueryQueryProgress(Percent, Abort);
    };

    // ---- bottom row: options and buttons
    Panel2 = NewComponent<TPanel>(this);
    Panel2->SetName("Panel2");
    Panel2->SetParent(this);
    Panel2->SetAlign(alBottom);
    Panel2->SetHeight(52);
    Panel2->SetCaption("");
    auto checkBox = [this](const char* Name, const char* Caption, int Top, bool Checked) {
        return NewReportCheckBox(*this, *Panel2, Name, Caption, Top, Checked);
    };
    ShowTotals = checkBox("ShowTotals", "Show Totals", 2, true);
    ExpandComment = checkBox("ExpandComment", "Expand Comment", 18, false);
    ShowArchived = checkBox("ShowArchived", "Show Archived", 34, true);
    ShowTotals->OnClick = [this](TObject*) { ShowTotalsClick(); };
    ExpandComment->OnClick = [this](TObject*) { ExpandCommentClick(); };
    ShowArchived->OnClick = [this](TObject*) { ShowArchivedClick(); };
    TReportButtonRow buttons(*this, *Panel2, &HelpContext, 128, 12, 64, 66);
    FontBtn = buttons.Add("FontBtn", bkCustom, "&Font");
    ViewBtn = buttons.Add("ViewBtn", bkCustom, "Full &View");
    PrintBtn = buttons.Add("PrintBtn", bkCustom, "&Print");
    ToDiskBtn = buttons.Add("ToDiskBtn", bkCustom, "&To Disk");
    OpenBtn = buttons.Add("OpenBtn", bkCustom, "&Open");
    CloseBtn = buttons.Add("CloseBtn", bkClose);
    HelpBtn = buttons.Add("HelpBtn", bkHelp);
    FontBtn->OnClick = [this](TObject*) { FontBtnClick(); };
    ViewBtn->OnClick = [this](TObject*) { ViewBtnClick(); };
    OpenBtn->OnClick = [this](TObject*) { OpenBtnClick(); };
    ToDiskBtn->OnClick = [this](TObject*) { ToDiskBtnClick(); };
    PrintBtn->OnClick = [this](TObject*) { PrintBtnClick(); };

    // ---- the totals in one row
    const char* headings1[4] = {"Files On Disk", "Bytes On Disk", "Files In Archives", "Bytes In Archives"};
    const char* names1[4] = {"FilesOnDiskLabel1", "BytesOnDiskLabel1", "FilesInArchivesLabel1",
                             "BytesInArchivesLabel1"};
    // Kept as a member because FormResize needs the row's parts again to centre them.
    FTotalsRow = NewReportTotalsRow(*this, *this, headings1, names1, 145);
    TotalPanel = FTotalsRow.Panel;
    TotalPadLeft1Panel = FTotalsRow.PadLeft;
    Bevel0 = FTotalsRow.FirstLine;
    Bevel6 = FTotalsRow.LastLine;
    std::copy_n(FTotalsRow.Headings.begin(), 4, TotalHeadings1.begin());
    FilesOnDiskLabel1 = FTotalsRow.Values[0];
    BytesOnDiskLabel1 = FTotalsRow.Values[1];
    FilesInArchivesLabel1 = FTotalsRow.Values[2];
    BytesInArchivesLabel1 = FTotalsRow.Values[3];

    // ---- the expanded form: category, totals and the whole comment
    const TReportCommentPanel comment = NewReportCommentPanel(*this, *this, "TCPanel", 96);
    TCPanel = comment.Panel;
    TCPanelPadLeft = comment.PadLeft;
    TCTotPanel = comment.Totals;
    TCPanelPadRight = comment.PadRight;
    CategoryHeading = NewReportLabel(*this, *TCTotPanel, "CategoryHeading", {4, 4, 64, 19},
                                     "Category:", taLeftJustify, false);
    CategoryText = NewComponent<TDBText>(this);
    CategoryText->SetName("CategoryText");
    CategoryText->SetParent(TCTotPanel);
    CategoryText->SetBounds(66, 4, 192, 15);
    {
        TFont bold = CategoryText->Font();
        bold.Style = fsBold;
        CategoryText->SetFont(bold);
    }
    CategoryText->SetDataSource(DataSource1);
    CategoryText->SetDataField("CategoryDescription");
    const char* headings2[4] = {
        "Files On Disk:", "Bytes On Disk:", "Files In Archives:", "Bytes In Archives:"};
    const char* names2[4] = {"FilesOnDiskLabel2", "BytesOnDiskLabel2", "FilesInArcsLabel2",
                             "BytesInArcsLabel2"};
    // Collects the four labels in the order of the headings, from which they go into members that
    // FormShow fills by name.
    std::array<TLabel*, 4> values2{};
    AddStackedTotals(*this, *TCTotPanel, 24, 110, 116, 142, headings2, names2, TotalHeadings2, values2);
    FilesOnDiskLabel2 = values2[0];
    BytesOnDiskLabel2 = values2[1];
    FilesInArcsLabel2 = values2[2];
    BytesInArcsLabel2 = values2[3];
    DBMemo1 = NewReportMemo(*this, *TCPanel, "DBMemo1", DataSource1);

    // ---- the grid over the rest
    FileReportGrid = NewReportGrid(*this, *this, "FileReportGrid", DataSource1);
    FileReportGrid->OnDblClick = [this](TObject*) { FileReportGridDblClick(); };
    FileReportGrid->OnMouseMove = [this](TObject*, TShiftState, int X, int Y) {
        FileReportGridMouseMove(X, Y);
    };
    // Made after the grid, the query and the spawner, because it works on references to them. It
    // asks LocateFile for the path only when a file is to be opened.
    FFileOpener.emplace(*FileReportGrid, *Query, *Spawn, [this] { return LocateFile(); });

    // Both state keepers write to the same store, one under the window's section and one for the
    // listed properties, so Store has to exist before either.
    FormState = NewComponent<entry::TCtlFormState>(this);
    FormState->SetName("FormState");
    FormState->SetStorage(Store);
    FormState->SetSection("TFileReportScreenForm");
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TSummaryReportScreenForm");
    ComponentState->StoredProperties().SetText(kStoredProperties);

    OnShow = [this](TObject*) { FormShow(); };
    OnClose = [this](TObject*, TCloseAction& Action) { FormClose(Action); };
    OnResize = [this](TObject*) { FormResize(); };

    // FormCreate: the category names the report looks up.
    CategoryTable->SetDatabaseName(catalog::ProgramFolder);
    CategoryTable->SetTableName("Categories");
    CategoryTable->Open();
    // The resize event has not run for the finished set of panels yet, so they are centred once by
    // hand.
    FormResize();
}

TFileReportScreenForm::~TFileReportScreenForm() {
    // Cleared first, so that a resize during the teardown does not call into panels that are going
    // away.
    OnResize = nullptr;
    CloseProgress();
    CloseReportView(ViewForm, ViewOpen);
}

// ---- building the report -----------------------------------------------------------------------

bool TFileReportScreenForm::CreateReport() {
    // The count of open reports is taken at the start and FCountTaken remembers it, so that it is
    // given back once, either by undo or by FormClose.
    ++catalog::OpenReportCount;
    FCountTaken = true;
    ReportSeq = catalog::OpenReportCount;
    // The random number and the report's place in the count together make the name, for example
    // Results_12345_2 for the second open report, so two windows do not share a work table.
    ResultSeed = framework::Random(2147483647);
    ResultTableName = "Results_" + std::to_string(ResultSeed) + "_" + std::to_string(ReportSeq);
    // Marked as this program's from before the table is made until it is deleted: another
    // program's clean-up of left-over work tables leaves it alone while the query runs.
    FResultMark.Hold(ResultTableName);
    // Used both for a cancelled report and for an error. The catalog is closed and the work table
    // dropped before the count goes back, and clearing FCountTaken keeps FormClose from
    // subtracting a second time.
    auto undo = [this] {
        CloseProgress();
        FileTable->Close();
        DropResultTable();
        CategoryTable->Close();
        --catalog::OpenReportCount;
        FCountTaken = false;
    };
    try {
        ShowProgress("Finding Files That Match The Selected Criteria", true);
        InitReportState();
        // Duplicates win if both flags are set. Each finder returns false when the user cancels
        // and throws on an error.
        const bool found = OnlyDuplicate ? FindDuplicateFiles()
                           : OnlyUnique  ? FindUniqueFiles()
                                         : FindMatchingFiles();
        CloseProgress();
        if (!found) {
            undo();
            return false;
        }
        ShowProgress("Setting Up The Report", true);
        // The duplicate and unique finders share this flag for their own query, so it starts
        // afresh before the report's query.
        QueryCancelled = false;
        OrderByText = FileReportOrderBy(SortSpec);
        // The columns can be made only now, since the search has just settled their widths.
        BuildGridColumns();
        // Uses the field definitions that the finder has read from the catalog table. Fields
        // already there are kept, so a second call does not add them again.
        if (Query->Fields.Count() == 0) AddEntryFields(*Query, FileTable->FieldDefs, CategoryTable, true);
        if (!OpenReportQuery()) {
            undo();
            return false;
        }
        return true;
    } catch (...) {
        undo();
        throw;
    }
}

// Works on a work table that is already filled and named in ResultTableName, so nothing is
// searched. Totals and widths are taken from the rows of the joined query afterwards.
bool TFileReportScreenForm::CreateComparisonReport() {
    ++catalog::OpenReportCount;
    FCountTaken = true;
    ReportSeq = catalog::OpenReportCount;
    auto undo = [this] {
        CloseProgress();
        Query->Close();
        ResultTable->Close();
        // A table that is not this window's to delete is left in place, on failure as on closing.
        if (DeleteResultOnClose) DropResultTable();
        CategoryTable->Close();
        --catalog::OpenReportCount;
        FCountTaken = false;
    };
    try {
        InitReportState();
        ShowProgress("Setting Up The Report", true);
        QueryCancelled = false;
        // The second argument leaves the time out of the date's sort key.
        OrderByText = FileReportOrderBy(SortSpec, true);
        // The grid gets its columns at the heading widths first, and again below once the rows
        // have been measured.
        BuildGridColumns();
        if (Query->Fields.Count() == 0) {
            // No search has read the catalog's definitions here, so they are fetched now for the
            // query's fields; the table is pointed at but not opened for that.
            FileTable->Close();
            FileTable->SetDatabaseName(catalog::CatalogDataFolder);
            FileTable->SetTableName(CatalogName + "_CAT");
            FileTable->FieldDefs.Update();
            AddEntryFields(*Query, FileTable->FieldDefs, CategoryTable, true);
        }
        if (!OpenReportQuery()) {
            undo();
            return false;
        }
        ShowProgress("Calibrating Column Widths", false);
        const int records = Query->RecordCount();
        int processed = 0, shown = 0;
        // Keeps the grid and the comment box from following every row while the query is walked.
        Query->DisableControls();
        for (Query->First(); !Query->Eof(); Query->Next()) {
            // Adds the row to the totals and widens the columns, but lists nothing, as its row is
            // in the work table already.
            CountEntry(ReadEntry(*Query));
            ShowFinderProgress(++processed, records, shown);
            Application->ProcessMessages();
        }
        Query->First();
        Query->EnableControls();
        BuildGridColumns();
        CloseProgress();
        FileReportGrid->Invalidate();
        return true;
    } catch (...) {
        undo();
        throw;
    }
}

// FProgress is simply overwritten, so the callers close the last progress window before they show
// the next.
void TFileReportScreenForm::ShowProgress(const char* Caption, bool CanCancel) {
    FProgress = TCustomForm::Create<catalog::TProgressForm>(this);
    FProgress->ShowForm(Caption, CanCancel);
}

// May be called at any time and more than once; clearing the pointer is what tells the other
// methods that there is no progress window.
void TFileReportScreenForm::CloseProgress() {
    if (FProgress) FProgress->Free();
    FProgress = nullptr;
}

// Returns false when the user cancelled, which can show itself in two ways: an abort exception
// from Open, or a query that ends normally after QueryQueryProgress has set QueryCancelled. Other
// errors pass on to the caller, whose undo closes the progress window.
bool TFileReportScreenForm::OpenReportQuery() {
    SetReportSql();
    try {
        Query->Open();
    } catch (const EAbort&) {
        QueryCancelled = true;
    }
    CloseProgress();
    return !QueryCancelled;
}

// Adds the columns from left to right by going through the positions. An item whose position is 0
// matches none and gets no column; with size at 1 and name at 2, size comes first.
void TFileReportScreenForm::BuildGridColumns() {
    FileReportGrid->Columns().Clear();
    for (int p = 1; p <= kReportItems; ++p)
        for (int item = 1; item <= kColumnItems; ++item)
            if (ColumnPos[size_t(item - 1)] == p) AddGridColumn(item);
}

// Has to run before the first entry is counted, since totals and widths only grow from here. An
// empty catalog name stands for the current catalog.
void TFileReportScreenForm::InitReportState() {
    if (CatalogName.empty()) CatalogName = catalog::CurrentCatalogName;
    StartColumnWidths(kFinderHeadings);
    for (int i = 0; i < kColumnItems; ++i) ColumnCharWidth[size_t(i)] = kStartCharWidths[i];
    AnyInArchives = false;
    FilesOnDiskTotal = FilesInArchivesTotal = BytesOnDiskTotal = BytesInArchivesTotal = 0;
}

// Fills a table with an upper limit for the width of each byte, so that AdjustColumnWidths can
// rule out most texts by adding instead of measuring.
void TFileReportScreenForm::MeasureByteWidths() {
    // Cleared before the measuring, so it is not tried for every text again if the font gives no
    // widths.
    FByteWidthsDue = false;
    // The widest byte: each alone (one not valid in UTF-8 is drawn as a sign of its own), and
    // wide characters of several bytes shared out over their bytes. A printable ASCII character
    // is measured ten in a row for its advance.
    int widest = 0;
    std::string one(1, ' ');
    for (int c = 1; c < 256; ++c) {
        one[0] = static_cast<char>(c);
        widest = std::max(widest, PixelWidth(one));
    }
    for (const char* wide : {"\xE4\xB8\x80", "\xEF\xBC\xB7", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xD0\xA9",
                             "\xC3\x86", "\xE2\x80\x94", "\xEA\xA6\x80"}) {
        const int bytes = int(std::strlen(wide));
        // Rounded up, so that the shares cover the whole character: 16 pixels over 3 bytes give 6
        // each, 18 in all.
        widest = std::max(widest, (PixelWidth(wide) + bytes - 1) / bytes);
    }
    // Control characters and bytes from 0x7F up keep the widest value, as their share depends on
    // the bytes around them.
    FByteWidths.fill(widest);
    for (int c = 0x20; c < 0x7F; ++c) {
        // Ten in a row show fractions of a pixel that one character alone would hide. A run of 73
        // pixels gives 8 a character, rounded up so that the sum does not fall short.
        const int ten = PixelWidth(std::string(10, static_cast<char>(c)));
        FByteWidths[size_t(c)] = std::min(widest, (ten + 9) / 10);
    }
    FWidestByte = widest;
    // If nothing had a width, the limits would be worthless zeros, and each new text is measured
    // in full instead.
    FHaveByteWidths = widest > 0;
}

// Run for a new report and again after a change of font, because the widths, the last texts
// measured and the bytes' widths all belong to one font.
void TFileReportScreenForm::StartColumnWidths(const char* const* Headings) {
    // A heading is measured as any text, so a text equal to it need not be.
    for (int i = 0; i < kColumnItems; ++i) FLastMeasured[size_t(i)] = Headings[i];
    // The bytes' widths in this font are measured when a text first needs them.
    FHaveByteWidths = false;
    // Marks the measuring as still to be done; a report whose texts all equal their headings does
    // without it.
    FByteWidthsDue = true;
    for (int i = 0; i < kColumnItems; ++i) ColumnPixelWidth[size_t(i)] = PixelWidth(Headings[i]);
}

// Measures in the grid's present font, so ApplyFont has to set the font on the grid before it
// starts the widths anew.
int TFileReportScreenForm::PixelWidth(const std::string& Text) {
    return FTextWidths->Width(FileReportGrid->Font(), Text);
}

// Leaves an empty table of the given name, replacing one left over from before. The FSeq column is
// added only for ranked rows, so writers and the query must be told the same.
void MakeResultTable(dbsql::TDbTable& Table, const std::string& Name, bool Open, bool Ranked) {
    catalog::PointAtTemporaryTable(Table, Name);
    if (Table.Exists()) Table.DeleteTable();
    Table.FieldDefs.Clear();
    Table.FieldDefs.Add("FTag", ftInteger, 0, true);
    Table.FieldDefs.Add("FromArc", ftString, 1, true);
    Table.FieldDefs.Add("FileExt", ftString, 6, false);
    if (Ranked) Table.FieldDefs.Add("FSeq", ftInteger, 0, false);
    // With no index, a walk of the table gives the rows in the order they were written.
    Table.IndexDefs.Clear();
    Table.CreateTable();
    if (Open) Table.Open();
}

// Keeps the last six characters, which is what the FileExt field holds; an answer of nine
// characters loses its first three.
std::string ResultFileExt(std::string_view FileName) {
    std::string ext = sysutil::FileExtPartLong(FileName);
    if (ext.size() > 6) ext = ext.substr(ext.size() - 6);
    return ext;
}

// FRanked must be set before this call, because it decides whether the table has the FSeq column
// that FlushResults and the report's SQL count on.
void TFileReportScreenForm::CreateResultTable(bool Open) {
    MakeResultTable(*ResultTable, ResultTableName, Open, FRanked);
}

// Can be called whether or not the table exists, from an undo as well as from closing. The query
// goes first, since it reads the table and would keep it in use.
void TFileReportScreenForm::DropResultTable() {
    Query->Close();
    ResultTable->Close();
    if (ResultTableName.empty()) return;
    try {
        catalog::PointAtTemporaryTable(*ResultTable, ResultTableName);
        if (ResultTable->Exists()) ResultTable->DeleteTable();
    } catch (const std::exception&) {
        // A table that cannot be deleted stays; the report goes on closing.
    }
    // Released last, so the mark covers the table until the attempt to delete it is over.
    FResultMark.Release();
}

namespace {

// The memory of the last search's result rows, kept for the next one (up to a bound): fresh
// memory costs a fault a page, more than the rows take to list.
std::vector<TResultRecord>& SpareResultRows() {
    // One store for all report windows; a search takes it by swapping, so two searches do not fill
    // the same rows.
    static std::vector<TResultRecord> rows;
    return rows;
}

void TakeSpareResultRows(std::vector<TResultRecord>& Rows) {
    std::vector<TResultRecord>& spare = SpareResultRows();
    // Nothing is taken when rows are already in the buffer or when its own memory is at least as
    // large.
    if (!Rows.empty() || Rows.capacity() >= spare.capacity()) return;
    spare.clear();
    std::swap(Rows, spare);
}

// Empties the buffer and hands its memory back if that is larger than what is kept and within the
// bound. Room for 150,000 rows replaces room for 50,000, while room for 300,000 stays with the
// window and goes when it does.
void KeepSpareResultRows(std::vector<TResultRecord>& Rows) {
    constexpr size_t kKeptRows = 200000;
    std::vector<TResultRecord>& spare = SpareResultRows();
    Rows.clear();
    if (Rows.capacity() <= kKeptRows && Rows.capacity() > spare.capacity()) std::swap(Rows, spare);
}

}  // namespace

// The ordinary search. It prepares the catalog table, the masks and an empty work table, tries the
// fast scan of stored records, and walks the table entry by entry if that cannot be used. It
// returns false only when the user cancels; the caller then drops the work table.
bool TFileReportScreenForm::FindMatchingFiles() {
    FileTable->Close();
    FileTable->SetDatabaseName(catalog::CatalogDataFolder);
    FileTable->SetTableName(CatalogName + "_CAT");
    FileTable->FieldDefs.Update();
    // The search reads the entries without the category lookup, which would search the categories
    // for every entry looked at; the entries listed take their description from FCategoryNames.
    AddEntryFields(*FileTable, FileTable->FieldDefs, CategoryTable, false, false);
    // Must come before any entry is listed, because this table has no lookup field for the
    // description.
    LoadCategoryNames();
    const std::string* specs[4] = {&FileNameSpec, &VolumeLabelSpec, &FolderNameSpec, &ArchiveIDSpec};
    for (size_t i = 0; i < FMasks.size(); ++i) {
        // Cleared for each item, so that a mask of an earlier search does not stay behind when its
        // operator has changed. An item without a mask passes every entry.
        FMasks[i].reset();
        if (Op[i] == rcMatches || Op[i] == rcNotMatches) FMasks[i].emplace(*specs[i]);
    }
    // Opened when the results are written: held alone for that, it is written faster.
    FRanked = false;
    CreateResultTable(false);
    // The filter is switched off while the table is read, because the code below calls the filter
    // event itself; left on, each entry would be tested twice.
    FileTable->SetFilteredValue(false);
    FileTable->Open();
    FSearch = TSearchPump{};
    FSearch.Records = FileTable->RecordCount();
    FResultBuffer.clear();
    TakeSpareResultRows(FResultBuffer);
    FileTable->DisableControls();
    // Puts the table back as it was and closes it. Every way out of the search runs it: the end, a
    // cancel and an error.
    const auto finish = [this] {
        FileTable->SetBlockReadSizeValue(0);
        FileTable->EnableControls();
        FileTable->Close();
    };
    try {
        // Shows the first progress and lets messages through before the work starts, also setting
        // the time for the next pass.
        PumpSearch(true);
        // The table's filter event decides, as it would for a filtered walk.
        const auto filter = FileTable->OnFilterRecord();
        bool cancelled = false;
        // A cancel is reported through the second argument, so a false result means just that the
        // scan could not be done and nothing is listed.
        const bool scanned = ScanMatchingFiles(filter, cancelled);
        if (cancelled) {
            finish();
            FResultBuffer.clear();
            return false;
        }
        if (!scanned) {
            // The entries in blocks read through the table in its order, the criteria applied
            // here: a filtered walk would number every record it passes from the table's start.
            if (!ResultTable->Active()) ResultTable->Open();
            // The block size is set after First, once the table stands on its first entry; finish
            // sets it back to 0.
            FileTable->First();
            FileTable->SetBlockReadSizeValue(std::numeric_limits<int>::max());
            for (; !FileTable->Eof(); FileTable->Next()) {
                // The low eight bits are zero once in 256 entries, so the clock is looked at that
                // seldom. The cancel flag below is a plain read and is tested each time.
                if ((++FSearch.Scanned & 255) == 0) PumpSearch(false);
                if (FProgress && FProgress->CancelPressed) {
                    finish();
                    FResultBuffer.clear();
                    return false;
                }
                bool accept = true;
                if (filter) filter(FileTable, accept);
                if (!accept) continue;
                ListEntry(ReadEntry(*FileTable));
                // Writes out each full hundred, so the buffer stays small on this way; what
                // remains goes through WriteResults at the end.
                if (int(FResultBuffer.size()) == kResultBatch) FlushResults();
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    WriteResults();
    return true;
}

namespace {

// The keys of the last search, their memory kept for the next; one search at a time uses them (a
// search started from the messages another one passes on takes keys of its own).
struct TKeptMatchKeys {
    TMatchKeys Keys;
    // Set while a scan holds the keys and cleared by the one that set it.
    bool Busy = false;
};

TKeptMatchKeys& KeptMatchKeys() {
    static TKeptMatchKeys kept;
    return kept;
}

}  // namespace

// Lists the matches straight from the stored records and sorts them into the table's order. It
// returns false, with nothing listed, when there is no cursor, when the criteria or fields cannot
// be read from the records, or when each attempt was voided. A cancel returns true with Cancelled
// set, so the caller must test that first.
bool TFileReportScreenForm::ScanMatchingFiles(const TFilterRecordEvent& Filter, bool& Cancelled) {
    Cancelled = false;
    dbengine::TTableCursor* cursor = FileTable->Cursor();
    if (cursor == nullptr) return false;
    const TStoredEntryTest test(*cursor, Op.data(), Op.size(), FMasks,
                                {FileNameSpec, VolumeLabelSpec, FolderNameSpec, ArchiveIDSpec},
                                CategoryCodeValue);
    // Some criteria or tables cannot be judged from the bytes alone, and the walk through the
    // fields then does the whole search.
    if (!test.Usable()) return false;
    TEntryFields fields;
    if (!FindEntryFields(fields)) return false;
    // The window's own filter tests nothing the stored records' test has not decided.
    const bool decided = test.Decides() && (!Filter || Filter.target_type() == *FOwnFilterType);
    // The matches are listed in the order of the table's index, as a walk of it lists them: each
    // with its key, sorted once the walk is done.
    auto* engine = dynamic_cast<dbengine::TDataCursor*>(cursor);
    // A table read in its natural order is scanned in that order already, so no keys are built and
    // nothing is sorted.
    const bool indexed = engine != nullptr && !engine->IsNaturalOrder();
    const size_t keySize = indexed ? engine->GetKeySize() : 0;
    bool descending = false;
    // If plain byte order gives the index's order, the quick sort of TMatchKeys can be used;
    // otherwise the cursor has to compare each pair.
    const bool asBytes = indexed && engine->KeysOrderAsBytes(keySize, descending);
    std::vector<uint8_t> key(keySize);
    // Keys that compare as bytes: in the kept memory when no other search holds it.
    TKeptMatchKeys& kept = KeptMatchKeys();
    TMatchKeys ownKeys;
    TMatchKeys& byteKeys = kept.Busy ? ownKeys : kept.Keys;
    // Remembered before Busy is set, since a scan started from within this one must neither share
    // the keys nor clear the flag.
    const bool holdsKept = !kept.Busy;
    kept.Busy = true;
    struct TRelease {
        TMatchKeys& Keys;
        bool Kept;
        // A destructor does this so that the keys are given up on each return and on an exception
        // too.
        ~TRelease() {
            Keys.Release();
            if (Kept) KeptMatchKeys().Busy = false;
        }
    } release{byteKeys, holdsKept};
    // Other keys, compared by the cursor, in blocks of their own: no block is copied as more come.
    constexpr size_t kKeyBlockBytes = 64 << 10;
    // With keys of 40 bytes a block holds 1638 of them. A key larger than a block still gets one
    // to itself, so the division below is never by zero.
    const size_t keysPerBlock = keySize > 0 ? std::max<size_t>(1, kKeyBlockBytes / keySize) : 1;
    std::vector<std::unique_ptr<uint8_t[]>> keyBlocks;
    size_t keyCount = 0;
    // Finds key k by block and place; with 1638 keys a block, key 2000 is number 362 in block 1.
    auto keyAt = [&](size_t k) { return keyBlocks[k / keysPerBlock].get() + (k % keysPerBlock) * keySize; };
    // What listing entries changes, put back when another process's change voids a walk.
    const auto pixelWidths = ColumnPixelWidth;
    const auto charWidths = ColumnCharWidth;
    const bool anyInArchives = AnyInArchives;
    const int64_t totals[4] = {FilesOnDiskTotal, FilesInArchivesTotal, BytesOnDiskTotal,
                               BytesInArchivesTotal};
    // Brings the totals, widths, rows and keys back to their state before the scan. Without it,
    // entries listed in a voided walk would be counted again in the next.
    auto startOver = [&] {
        ColumnPixelWidth = pixelWidths;
        ColumnCharWidth = charWidths;
        AnyInArchives = anyInArchives;
        FilesOnDiskTotal = totals[0];
        FilesInArchivesTotal = totals[1];
        BytesOnDiskTotal = totals[2];
        BytesInArchivesTotal = totals[3];
        FResultBuffer.clear();
        byteKeys.Clear();
        keyBlocks.clear();
        keyCount = 0;
        FSearch.Scanned = 0;
    };
    constexpr int kScanAttempts = 3;
    // Each pass starts from a clean state. A voided walk is tried again, and the third one voided
    // gives the search over to the slower walk.
    for (int attempt = 0; attempt < kScanAttempts; ++attempt) {
        startOver();
        // The first function handles one record and stops the walk by returning false; the second,
        // given only when the records decide alone, runs in the walk's pauses. A false result
        // means the walk was not whole.
        const bool whole = FileTable->ScanTableRecords(
            [&](const uint8_t* Record) {
                // A decided entry is listed from its record alone: the messages wait for the walk's
                // pauses, and the next stretch is read meanwhile. The window's filter may look
                // anywhere, and the messages pass between entries.
                if ((++FSearch.Scanned & 255) == 0 && !decided) PumpSearch(false);
                if (FProgress && FProgress->CancelPressed) {
                    Cancelled = true;
                    return false;
                }
                // A quick refusal from the bytes. When the test does not decide alone, an entry
                // that gets past it still has to pass the filter event.
                if (!test.MayPass(Record)) return true;
                if (!decided) {
                    bool accept = true;
                    if (Filter) Filter(FileTable, accept);
                    if (!accept) return true;
                }
                // Adds exactly one row, and the key follows at once, so that row n and key n
                // belong to the same entry. The sorting below depends on that.
                ListStoredEntry(Record, fields);
                if (asBytes) {
                    engine->BuildKey(Record, key.data());
                    byteKeys.Add(key.data(), keySize);
                } else if (indexed) {
                    // A new block is added when the ones there are full; the first key finds no
                    // block and adds the first.
                    if (keyCount == keyBlocks.size() * keysPerBlock)
                        keyBlocks.push_back(
                            std::make_unique_for_overwrite<uint8_t[]>(keysPerBlock * keySize));
                    engine->BuildKey(Record, keyAt(keyCount++));
                }
                return true;
            },
            decided ? std::function<bool()>([this] { return PumpSearch(false); }) : std::function<bool()>{});
        // Tested before the walk's result, because a cancel also stops the walk early and must not
        // be taken for a voided one.
        if (Cancelled) return true;
        if (!whole) continue;
        // Up to this point the rows stand in the order of the scan. One row or none needs no
        // sorting.
        if (indexed && FResultBuffer.size() > 1) {
            std::vector<uint32_t> order;
            if (asBytes) {
                byteKeys.Sort(descending, order);
            } else {
                order.resize(FResultBuffer.size());
                for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
                // Stable, so entries with equal keys stay in the order they were scanned.
                std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                    return engine->CompareKeys(keyAt(a), keyAt(b), keySize) < 0;
                });
            }
            // The rows put in that order where they stand, one cycle of the order at a time.
            for (size_t start = 0; start < order.size(); ++start) {
                if (order[start] == start) continue;
                TResultRow row = std::move(FResultBuffer[start]);
                size_t at = start;
                while (order[at] != start) {
                    const size_t from = order[at];
                    FResultBuffer[at] = std::move(FResultBuffer[from]);
                    order[at] = static_cast<uint32_t>(at);
                    at = from;
                }
                FResultBuffer[at] = std::move(row);
                order[at] = static_cast<uint32_t>(at);
            }
        }
        return true;
    }
    // Leaves no trace of the voided walks, as the caller now lists everything from the start.
    startOver();
    return false;
}

// Puts the rows still in the buffer into the work table and leaves that table open and shared,
// ready for the report's query.
void TFileReportScreenForm::WriteResults() {
    if (FResultBuffer.empty()) {
        if (!ResultTable->Active()) ResultTable->Open();
        return;
    }
    // The report's own new table, written in one go: held exclusively, it takes the records at
    // its end in large writes.
    ResultTable->Close();
    // Set while the table is closed, since the way of holding it takes effect when it is opened.
    ResultTable->SetExclusive(true);
    try {
        ResultTable->Open();
        dbengine::TTableCursor* cursor = ResultTable->Cursor();
        const bool written = cursor != nullptr && AppendResultRecords(*cursor, FResultBuffer);
        ResultTable->Close();
        // Given up before the table is opened again, because the report's query opens the same
        // table by its name.
        ResultTable->SetExclusive(false);
        ResultTable->Open();
        // When the rows could not be appended as records, they are still in the buffer and go
        // through the fields in FlushResults.
        if (written) {
            KeepSpareResultRows(FResultBuffer);
            return;
        }
    } catch (...) {
        ResultTable->Close();
        ResultTable->SetExclusive(false);
        throw;
    }
    FlushResults();
}

// Shows progress and lets the window handle its messages, at most about once in 30 milliseconds
// unless Now is set. The messages may include a press of Cancel, so callers look at CancelPressed
// afterwards. The result tells whether messages were let through.
bool TFileReportScreenForm::PumpSearch(bool Now) {
    const auto now = std::chrono::steady_clock::now();
    if (!Now && now < FSearch.Next) return false;
    // A pass through the messages every few hundredths of a second keeps the window answering
    // without costing the search its speed.
    FSearch.Next = now + std::chrono::milliseconds(30);
    ShowFinderProgress(FSearch.Scanned, FSearch.Records, FSearch.Shown);
    Application->ProcessMessages();
    return true;
}

// Reads an entry through fields, from the catalog table, the finder's query or the report's query
// alike. The texts stand in column order, as AdjustColumnWidths and CountEntry use them by index:
// 0 is the name, 3 the archive and 10 the comment.
TFileReportScreenForm::TListedEntry TFileReportScreenForm::ReadEntry(TDataSet& Entry) {
    TListedEntry e;
    TField& size = *Entry.FieldByName("FileSize");
    e.Size = ReportFieldInt64(size);
    e.Tag = Entry.FieldByName("Tag")->AsInteger();
    e.Texts = {Entry.FieldByName("FileName")->AsString(),
               Entry.FieldByName("VolumeLabel")->AsString(),
               Entry.FieldByName("FolderName")->AsString(),
               Entry.FieldByName("ArchiveID")->AsString(),
               TotalText(e.Size),
               Entry.FieldByName("DateModified")->DisplayText(),
               Entry.FieldByName("TimeModified")->DisplayText(),
               catalog::EntryAttributeLetters(Entry.FieldByName("Attribute")->AsInteger()),
               Entry.FieldByName("CategoryCode")->AsString(),
               CategoryDescriptionOf(Entry),
               Entry.FieldByName("Comment")->AsString()};
    return e;
}

// Looks up once what ListStoredEntry needs for each record: places in the record, field objects
// and date pictures. A false result sends the search to the walk through the fields.
bool TFileReportScreenForm::FindEntryFields(TEntryFields& Fields) {
    dbengine::TTableCursor* cursor = FileTable->Cursor();
    if (cursor == nullptr) return false;
    auto text = [cursor](const char* Name, TStoredText& Out) {
        return FindStoredField(*cursor, Name, dbengine::fldString, Out);
    };
    if (!text("FileName", Fields.Name) || !text("VolumeLabel", Fields.Volume) ||
        !text("FolderName", Fields.Folder) || !text("ArchiveID", Fields.Archive) ||
        !text("CategoryCode", Fields.Category) ||
        !FindStoredField(*cursor, "Comment", dbengine::fldBlob, Fields.Comment) ||
        !FindStoredField(*cursor, "DateModified", dbengine::fldDate, Fields.DatePlace) ||
        !FindStoredField(*cursor, "TimeModified", dbengine::fldTime, Fields.TimePlace))
        return false;
    // The persistent fields of the search, whose texts are those of the stored values.
    for (const char* name : {"FileName", "VolumeLabel", "FolderName", "ArchiveID", "CategoryCode"}) {
        // The stored bytes stand for the shown text only with a plain text field; any other kind
        // could change it on the way.
        TField* field = FileTable->FindField(name);
        if (field == nullptr || field->DataType() != ftString || field->FieldKind != fkData) return false;
    }
    Fields.Size = FileTable->FieldByName("FileSize");
    Fields.Tag = FileTable->FieldByName("Tag");
    Fields.Date = FileTable->FieldByName("DateModified");
    Fields.Time = FileTable->FieldByName("TimeModified");
    Fields.Attribute = FileTable->FieldByName("Attribute");
    Fields.CommentField = FileTable->FieldByName("Comment");
    // A field shows FormatDateTime's text of its display format, or of its kind's default one.
    auto pictureOf = [](TField& Field, TFieldType Type, const char* Default,
                        std::optional<TDateTimePicture>& Out) {
        // Left empty, the picture makes ListStoredEntry ask the field for its text. That happens
        // when a handler makes the text, when the type is another, or when the format cannot be
        // written from the stored value alone.
        Out.reset();
        if (Field.OnGetText || Field.DataType() != Type) return;
        Out.emplace(Field.DisplayFormat.empty() ? std::string_view(Default)
                                                : std::string_view(Field.DisplayFormat));
        if (!Out->Usable()) Out.reset();
    };
    pictureOf(*Fields.Date, ftDate, "ddddd", Fields.DatePicture);
    pictureOf(*Fields.Time, ftTime, "tt", Fields.TimePicture);
    return true;
}

// Does for a stored record what ReadEntry and ListEntry do for a data set: measures the texts,
// counts the entry and adds its row. The two ways must give the same totals, widths and rows, so a
// change in one belongs in the other.
void TFileReportScreenForm::ListStoredEntry(const uint8_t* Record, TEntryFields& Fields) {
    // The size as ReportFieldInt64 reads it: a whole number below 10^15 is the stored value's own.
    int64_t size = 0;
    // A blank size counts as 0.
    if (!Fields.Size->IsNull()) {
        const double value = Fields.Size->AsFloat();
        // A value such as 2048.0 is taken directly. One with a fraction or of 10^15 and more goes
        // through ReportFieldInt64, so that both ways of searching treat it alike.
        size = std::trunc(value) == value && std::fabs(value) < 1e15 ? static_cast<int64_t>(value)
                                                                     : ReportFieldInt64(*Fields.Size);
    }
    const int32_t tag = Fields.Tag->AsInteger();
    // A date written from its picture, the last one's text again for the same stored bytes;
    // without the picture, the text of another with the same stored bytes.
    auto dateText = [Record, &Fields]() -> const std::string& {
        // Five bytes are copied into eight, so the other three must start as zero for equal dates
        // to give equal numbers.
        uint64_t bytes = 0;
        std::memcpy(&bytes, Record + Fields.DatePlace.Offset, 5);
        if (Fields.DatePicture) {
            // Neighbouring entries often share a date, and the text last written is then used as
            // it stands.
            if (Fields.HaveDateText && Fields.DateBytes == bytes) return Fields.DateText;
            // WriteStored can fail; HaveDateText then stays false and the field's own text is
            // looked up or made below.
            Fields.HaveDateText =
                Fields.DatePicture->WriteStored(Record, Fields.DatePlace.Offset, 'D', Fields.DateText);
            Fields.DateBytes = bytes;
            if (Fields.HaveDateText) return Fields.DateText;
        }
        // Formatting through the field is slow, so each different date is formatted once and found
        // by its bytes after that.
        if (const std::string* known = Fields.DateTexts.Find(bytes)) return *known;
        return Fields.DateTexts.Add(bytes, Fields.Date->DisplayText());
    };
    // Views into the record and not copies; they hold as long as the record does, that is, during
    // this call.
    const std::string_view name = StoredText(Record, Fields.Name);
    const std::string_view archive = StoredText(Record, Fields.Archive);
    const std::string_view category = StoredText(Record, Fields.Category);
    std::string_view description;
    // The byte before the text is zero for a blank field, and a blank code has no description.
    if (Record[Fields.Category.Offset] != 0) {
        // The category table's key ignores case, as its lookup does; the last code's description
        // serves the same code again.
        if (!Fields.HaveCategory || category != Fields.LastCategory) {
            const auto found = FCategoryNames.find(UpperCase(std::string(category)));
            // The code is copied, because the record it points into is gone by the next entry. The
            // comparison above minds the case; a code in other letters is merely looked up again.
            Fields.LastCategory = category;
            if (found != FCategoryNames.end())
                Fields.LastDescription = found->second;
            else
                Fields.LastDescription.clear();
            Fields.HaveCategory = true;
        }
        description = Fields.LastDescription;
    }
    const std::string sizeText = TotalText(size);
    // Times seldom repeat: each is formatted, none kept.
    if (!Fields.TimePicture ||
        !Fields.TimePicture->WriteStored(Record, Fields.TimePlace.Offset, 'T', Fields.TimeText))
        Fields.TimeText = Fields.Time->DisplayText();
    const std::string& timeText = Fields.TimeText;
    const std::string attributes = catalog::EntryAttributeLetters(Fields.Attribute->AsInteger());
    // A blank comment has no BLOB to read.
    const std::string comment =
        Record[Fields.Comment.Offset] == 0 ? std::string() : Fields.CommentField->AsString();
    AdjustColumnWidths(std::array<std::string_view, kColumnItems>{
        name, StoredText(Record, Fields.Volume), StoredText(Record, Fields.Folder), archive, sizeText,
        dateText(), timeText, attributes, category, description, comment});
    // As CountEntry: inside an archive when the archive's text is not blank.
    const bool inArchive = std::any_of(archive.begin(), archive.end(),
                                       [](char c) { return static_cast<unsigned char>(c) > ' '; });
    if (inArchive) {
        AnyInArchives = true;
        ++FilesInArchivesTotal;
        BytesInArchivesTotal += size;
    } else {
        ++FilesOnDiskTotal;
        BytesOnDiskTotal += size;
    }
    // Added after the counting; its place in the buffer is what ties it to the key built next.
    FResultBuffer.push_back(TResultRow{tag, inArchive, ResultFileExt(name)});
}

// Reads all categories into memory under their codes in capitals. Without an open category table
// the list stays empty and the descriptions are blank. If two codes differ in case only, the first
// one read is kept.
void TFileReportScreenForm::LoadCategoryNames() {
    FCategoryNames.clear();
    if (!CategoryTable->Active()) return;
    // The walk moves the table that lookups also use, so its place is marked and restored.
    const TBookmark mark = CategoryTable->GetBookmark();
    CategoryTable->DisableControls();
    for (CategoryTable->First(); !CategoryTable->Eof(); CategoryTable->Next())
        FCategoryNames.emplace(UpperCase(CategoryTable->FieldByName("Code")->AsString()),
                               CategoryTable->FieldByName("Description")->AsString());
    CategoryTable->GotoBookmark(mark);
    CategoryTable->EnableControls();
}

// Uses the lookup field where the data set has one, as both queries do, and the list in memory for
// the catalog table. A blank or unknown code gives an empty text.
std::string TFileReportScreenForm::CategoryDescriptionOf(TDataSet& Entry) {
    if (TField* lookup = Entry.FindField("CategoryDescription")) return lookup->AsString();
    TField* code = Entry.FieldByName("CategoryCode");
    if (code->IsNull()) return {};
    // The category table's key ignores case, as its lookup does.
    const auto found = FCategoryNames.find(UpperCase(code->AsString()));
    return found == FCategoryNames.end() ? std::string() : found->second;
}

// Adds one entry to the totals and widths and tells whether it lies in an archive, which is
// whether its archive text holds more than blanks. It must be called once for each entry.
bool TFileReportScreenForm::CountEntry(const TListedEntry& Entry) {
    AdjustColumnWidths(Entry.Texts);
    const bool inArchive = !Trim(Entry.Texts[3]).empty();
    if (inArchive) {
        AnyInArchives = true;
        ++FilesInArchivesTotal;
        BytesInArchivesTotal += Entry.Size;
    } else {
        ++FilesOnDiskTotal;
        BytesOnDiskTotal += Entry.Size;
    }
    return inArchive;
}

// Counting happens inside the row's making, so an entry put in the buffer has always been counted,
// and listing it twice would count it twice.
void TFileReportScreenForm::ListEntry(const TListedEntry& Entry) {
    FResultBuffer.push_back(TResultRow{Entry.Tag, CountEntry(Entry), ResultFileExt(Entry.Texts[0])});
}

// Writes the rows field by field and empties the buffer. The work table must be open.
void TFileReportScreenForm::FlushResults() {
    for (const TResultRow& row : FResultBuffer) {
        ResultTable->Append();
        ResultTable->FieldByName("FTag")->SetAsInteger(row.Tag);
        ResultTable->FieldByName("FromArc")->SetAsString(row.InArchive ? "Y" : "N");
        ResultTable->FieldByName("FileExt")->SetAsString(row.Ext);
        // The column is missing from a table that is not ranked, so it must not be looked up then.
        if (FRanked) ResultTable->FieldByName("FSeq")->SetAsInteger(row.Seq);
        ResultTable->Post();
    }
    FResultBuffer.clear();
}

void TFileReportScreenForm::ShowFinderProgress(int Processed, int Records, int& Shown) {
    // Divided as doubles, since Processed times 100 could overflow an int. 50 of 200 gives 25, and
    // no records at all give 0.
    const int percent = Records > 0 ? int(double(Processed) / Records * 100) : 0;
    // The gauge is touched only when the whole percentage has changed; Shown belongs to the caller
    // and carries the last value between calls.
    if (percent != Shown && FProgress) {
        Shown = percent;
        FProgress->ProgressBar->SetProgress(percent);
    }
}

bool TFileReportScreenForm::FindDuplicateFiles() {
    return FindByKey(false);
}

bool TFileReportScreenForm::FindUniqueFiles() {
    return FindByKey(true);
}

// One pass over the ordered catalog query, each row compared with the one before it. Duplicates:
// every run of two or more equal rows is listed whole. Uniques: a row is listed when it equals
// neither neighbour.
bool TFileReportScreenForm::FindByKey(bool Unique) {
    // The query brings equal names together, so comparing each row with the one before is enough.
    // The catalog table is used for its definitions alone.
    FileTable->Close();
    FileTable->SetDatabaseName(catalog::CatalogDataFolder);
    FileTable->SetTableName(CatalogName + "_CAT");
    FileTable->FieldDefs.Update();
    Query2->Close();
    Query2->SetDatabaseName(catalog::CatalogDataFolder);
    Query2->SQL().Clear();
    for (const std::string& line : DupUniqueSql(CatalogName, UseFileSize, catalog::TemporaryTablesInMemory()))
        Query2->SQL().Add(line);
    // A query's copy of the tag is a plain integer, as in the report query.
    if (Query2->Fields.Count() == 0) AddEntryFields(*Query2, FileTable->FieldDefs, CategoryTable, true);
    // Opened when the results are written: held alone for that, it is written in one go.
    FRanked = true;
    // FRanked is set just before, so this table gets its FSeq column.
    CreateResultTable(false);
    Screen->SetCursor(crSQLWait);
    Application->ProcessMessages();
    // Set by the query's progress handler while Open runs, so it must be cleared before and read
    // after.
    QueryCancelled = false;
    try {
        // Most of the waiting is here, under the wait cursor, which each way out sets back.
        Query2->Open();
    } catch (const EAbort&) {
        // Cancelled while the query ran: no report.
        Screen->SetCursor(crDefault);
        Query2->Close();
        FResultBuffer.clear();
        return false;
    } catch (...) {
        Screen->SetCursor(crDefault);
        throw;
    }
    Screen->SetCursor(crDefault);
    // Stopped by Cancel, the query may have ended with what it had: no report either.
    if (QueryCancelled || (FProgress && FProgress->CancelPressed)) {
        Query2->Close();
        FResultBuffer.clear();
        return false;
    }
    FSearch = TSearchPump{};
    FSearch.Records = Query2->RecordCount();
    FResultBuffer.clear();
    TakeSpareResultRows(FResultBuffer);
    PumpSearch(true);
    // Guards the first row, which has no row before it to compare with or to list.
    bool first = true;
    // Duplicates: the previous row is listed already. Uniques: it equalled its predecessor.
    bool previousFlag = false;
    std::string previousKey;
    TListedEntry previous;
    for (Query2->First(); !Query2->Eof(); Query2->Next()) {
        if (FProgress && FProgress->CancelPressed) {
            Query2->Close();
            FResultBuffer.clear();
            return false;
        }
        // The values are copied out of the query, because a row is listed only after the next one
        // has been read.
        TListedEntry current = ReadEntry(*Query2);
        std::string key = DupUniqueKey(current.Texts[0], UseVersions, Unique);
        // Keys decide first; the sizes have to agree as well only when the user asked for that.
        const bool same = !first && key == previousKey && (!UseFileSize || current.Size == previous.Size);
        if (!Unique) {
            // For rows A, A, A, B the second A lists the first and itself, the third lists only
            // itself because the flag is up, and B lists nothing and lowers the flag.
            if (same) {
                if (!previousFlag) ListEntry(previous);
                ListEntry(current);
            }
            previousFlag = same;
        } else {
            // A row is judged when its successor is known. For A, A, B, C nothing is listed at the
            // first three; at C the B is listed, as it equalled neither the A before nor the C
            // after.
            if (!first && !previousFlag && !same) ListEntry(previous);
            previousFlag = same;
        }
        // Moved and not copied, as current and its key are not used again in this turn.
        previousKey = std::move(key);
        previous = std::move(current);
        first = false;
        ++FSearch.Scanned;
        if ((FSearch.Scanned & 255) == 0) PumpSearch(false);
    }
    // The last row has no successor to bring it in, so it is judged here. An empty query leaves
    // first set and lists nothing.
    if (Unique && !first && !previousFlag) ListEntry(previous);
    Query2->Close();
    PumpSearch(true);
    // The report's query reads the catalog record of each row: the rows go to the table in the
    // order of their tags, which is about the order the records lie in the catalog's file, and
    // keep their place in the list as their rank. Read in name order, the records lie scattered.
    for (size_t i = 0; i < FResultBuffer.size(); ++i) FResultBuffer[i].Seq = static_cast<int32_t>(i);
    // Rows found in the order of tags 40, 7 get ranks 0 and 1 and are written as 7, 40; sorting by
    // FSeq in the report's query puts 40 first again.
    std::sort(FResultBuffer.begin(), FResultBuffer.end(), [](const TResultRow& a, const TResultRow& b) {
        return a.Tag < b.Tag || (a.Tag == b.Tag && a.Seq < b.Seq);
    });
    WriteResults();
    return true;
}

void TFileReportScreenForm::AdjustColumnWidths(const std::array<std::string, kColumnItems>& Texts) {
    std::array<std::string_view, kColumnItems> views;
    for (size_t i = 0; i < size_t(kColumnItems); ++i) views[i] = Texts[i];
    AdjustColumnWidths(views);
}

// Widens each column to fit one entry's texts, in characters and in pixels. Measuring is slow, so
// cheaper tests come first: the length at the widest byte, equality with the last text measured,
// and the sum of the bytes' limits. Each skips only a text that cannot widen its column.
void TFileReportScreenForm::AdjustColumnWidths(const std::array<std::string_view, kColumnItems>& Texts) {
    for (size_t i = 0; i < size_t(kColumnItems); ++i) {
        std::string_view text = Texts[i];
        // A comment's first line (as CommentFirstLine takes it).
        if (i == 10) {
            // Cut at either kind of line end, so "Line one" is what counts of a comment with "Line
            // one", a line break and more.
            text = text.substr(0, text.find('\n'));
            text = text.substr(0, text.find('\r'));
        }
        // Counted in bytes and for every text, before the tests below can skip it.
        ColumnCharWidth[i] = std::max(ColumnCharWidth[i], int(text.size()));
        // Most texts are too short to widen the column even of the widest bytes.
        if (FHaveByteWidths && int64_t(text.size()) * FWidestByte <= ColumnPixelWidth[i]) continue;
        // A text measured before in this font has already had its effect on the width.
        if (text == FLastMeasured[i]) continue;
        // The table of byte widths is made at the first text that is not settled without it.
        if (FByteWidthsDue) MeasureByteWidths();
        if (FHaveByteWidths) {
            // With limits of 8 for each byte, a text of 10 bytes comes to 80 at most and is
            // skipped if the column is already 80 wide.
            int64_t most = 0;
            for (unsigned char c : text) most += FByteWidths[c];
            if (most <= ColumnPixelWidth[i]) continue;
        }
        FLastMeasured[i] = text;
        ColumnPixelWidth[i] = std::max(ColumnPixelWidth[i], PixelWidth(FLastMeasured[i]));
    }
}

// Takes items 1 to 11, those with a grid field. The four extra pixels leave room beside the widest
// text.
void TFileReportScreenForm::AddGridColumn(int Item) {
    const TItemInfo& info = kItems[Item - 1];
    TColumn* column = FileReportGrid->Columns().Add();
    column->SetFieldName(info.GridField);
    column->Title().SetCaption(kGridHeadings[Item - 1]);
    column->Title().SetAlignment(info.Heading);
    column->SetAlignment(info.Cell);
    column->SetWidth(ColumnPixelWidth[size_t(Item - 1)] + 4);
}

// Closes the query before its text is changed and leaves it closed; the caller opens it. The box
// for archived files is read here, so a later click takes effect by running this again.
void TFileReportScreenForm::SetReportSql() {
    Query->Close();
    Query->SetDatabaseName(catalog::CatalogDataFolder);
    TStringList& sql = Query->SQL();
    sql.Clear();
    for (const std::string& line : FileReportSql(ResultTableName, CatalogName, ShowArchived->Checked(),
                                                 OrderByText, catalog::TemporaryTablesInMemory(), FRanked))
        sql.Add(line);
}

// ---- the filter ----------------------------------------------------------------------------------

void TFileReportScreenForm::FileTableFilterRecord(TDataSet* DataSet, bool& Accept) {
    // An entry passes when every item does, and the first one that fails ends the loop. The masks
    // must be compiled before, which FindMatchingFiles does.
    Accept = true;
    for (int item = 1; item <= kColumnItems && Accept; ++item) Accept = ItemPasses(item, *DataSet);
}

// Tests one item. The operators on comments and keywords are looked at before the item number, so
// they work the same for any item that carries them.
bool TFileReportScreenForm::ItemPasses(int Item, TDataSet& Entry) {
    const uint8_t op = Op[size_t(Item - 1)];
    if (op == rcNone) return true;
    auto text = [&Entry](const char* Field) { return Entry.FieldByName(Field)->AsString(); };
    if (op >= rcBlankComment && op <= rcNameOrComment) {
        const std::string comment = text("Comment");
        switch (op) {
            case rcBlankComment:
                return Trim(comment).empty();
            case rcNonBlankComment:
                return !Trim(comment).empty();
            case rcSomeKeywords:
            case rcAllKeywords:
                return KeywordsPass(op, NormalisedReportComment(comment));
            default: {
                // An empty text is found nowhere.
                if (FileNameSpec.empty()) return false;
                // The name is put in capitals but FileNameSpec is used as it stands, so it must
                // hold capitals already: NOTE can be found here, note cannot.
                if (catalog::UpperCaseCopy(text("FileName")).find(FileNameSpec) != std::string::npos)
                    return true;
                return NormalisedReportComment(comment).find(FileNameSpec) != std::string::npos;
            }
        }
    }
    // An operator past the comparisons has no meaning for a single item and lets the entry pass.
    if (op > rcGreaterEqual) return true;
    auto mask = [this, op, Item](const std::string& Value) {
        const std::optional<TMask>& compiled = FMasks[size_t(Item - 1)];
        // No mask was compiled for this operator, so the item does not restrict the search.
        if (!compiled) return true;
        // Comparing the two truths turns the answer round for the operator that asks for no match:
        // a name that fits gives true == false, and the entry is refused.
        return compiled->Matches(Value) == (op == rcMatches);
    };
    switch (Item) {
        case 1:
            // The member's path is cut off first, so *.TXT also finds "README.TXT <DOCS/>".
            return mask(NameWithoutArchivePath(text("FileName")));
        case 2:
            return mask(text("VolumeLabel"));
        case 3:
            return mask(text("FolderName"));
        case 4:
            return mask(text("ArchiveID"));
        case 5:
            return ReportRelation<int64_t>(op, ReportFieldInt64(*Entry.FieldByName("FileSize")),
                                           FileSizeValue);
        case 6: {
            TField* date = Entry.FieldByName("DateModified");
            // The time of day is cut off both dates, so only whole days are compared; a blank date
            // counts as day 0.
            const int64_t day = date->IsNull() ? 0 : static_cast<int64_t>(date->AsDateTime());
            return ReportRelation<int64_t>(op, day, static_cast<int64_t>(DateValue));
        }
        case 9:
            if (op != rcMatches && op != rcNotMatches) return true;
            // Compared with its case, unlike the search for the description.
            return (text("CategoryCode") == CategoryCodeValue) == (op == rcMatches);
        case 11: {
            if (op != rcMatches && op != rcNotMatches) return true;
            // An empty phrase is never contained.
            const bool contains =
                !CommentText.empty() &&
                NormalisedReportComment(text("Comment")).find(CommentText) != std::string::npos;
            return contains == (op == rcMatches);
        }
        default:
            // Time, attribute and category description have no test of their own here.
            return true;
    }
}

void TFileReportScreenForm::SplitKeywords() {
    Keywords = SplitReportKeywords(CommentText);
    KeywordCount = int(Keywords.size());
}

bool TFileReportScreenForm::KeywordsPass(uint8_t Operator, const std::string& Comment) {
    // A count of -1 means the phrase has not been split yet. It is split at the first entry that
    // needs it and kept, so a changed CommentText has an effect only once the count is -1 again.
    if (KeywordCount == -1) SplitKeywords();
    return ReportKeywordsPass(Operator, Keywords, MatchesRequired, Comment);
}

// Fills the two calculated fields that AddEntryFields adds to the queries; the comment is cut to
// its first line for the grid, while the comment box shows the stored one.
void TFileReportScreenForm::QueryCalcFields(TDataSet* DataSet) {
    DataSet->FieldByName("AttributeStr")
        ->SetAsString(catalog::EntryAttributeLetters(DataSet->FieldByName("Attribute")->AsInteger()));
    DataSet->FieldByName("CommentStr")
        ->SetAsString(catalog::CommentFirstLine(DataSet->FieldByName("Comment")->AsString()));
}

void TFileReportScreenForm::QueryQueryProgress(uint16_t PercentDone, bool& AbortQuery) {
    // The messages come first, so a press of Cancel waiting among them is seen in this very call.
    Application->ProcessMessages();
    if (!FProgress) return;
    FProgress->ProgressBar->SetProgress(PercentDone);
    if (FProgress->CancelPressed) {
        // Recorded besides the abort, because the query may end without an exception, and then
        // this flag alone tells the caller.
        QueryCancelled = true;
        AbortQuery = true;
    }
}

// ---- the window ----------------------------------------------------------------------------------

void TFileReportScreenForm::FormShow() {
    // Fills both sets of total labels, the row and the expanded panel, from what the search has
    // counted. The totals must therefore be complete before the window is shown.
    SetCaption(ReportTitle);
    FilesOnDiskLabel1->SetCaption(TotalText(FilesOnDiskTotal));
    FilesOnDiskLabel2->SetCaption(TotalText(FilesOnDiskTotal));
    BytesOnDiskLabel1->SetCaption(TotalText(BytesOnDiskTotal));
    BytesOnDiskLabel2->SetCaption(TotalText(BytesOnDiskTotal));
    FilesInArchivesLabel1->SetCaption(TotalText(FilesInArchivesTotal));
    FilesInArcsLabel2->SetCaption(TotalText(FilesInArchivesTotal));
    BytesInArchivesLabel1->SetCaption(TotalText(BytesInArchivesTotal));
    BytesInArcsLabel2->SetCaption(TotalText(BytesInArchivesTotal));
    ApplyPanelRule();
    if (WindowState() == wsMinimized) SetWindowState(wsNormal);
}

// Brings the panels in line with the two check boxes. Showing the window and clicking either box
// all come here, so the rule stands in one place.
void TFileReportScreenForm::ApplyPanelRule() {
    std::vector<TControl*> expandedTotals(TotalHeadings2.begin(), TotalHeadings2.end());
    expandedTotals.insert(expandedTotals.end(),
                          {FilesOnDiskLabel2, BytesOnDiskLabel2, FilesInArcsLabel2, BytesInArcsLabel2});
    ShowReportPanels(ExpandComment->Checked(), ShowTotals->Checked(), *TotalPanel, *TCPanel, expandedTotals);
}

void TFileReportScreenForm::ShowTotalsClick() {
    ApplyPanelRule();
}

void TFileReportScreenForm::ExpandCommentClick() {
    ApplyPanelRule();
}

void TFileReportScreenForm::FormResize() {
    const std::array<TPanel*, 2> pads{TCPanelPadLeft, TCPanelPadRight};
    CentreReportPanels(Width(), pads, FTotalsRow);
}

// Runs the query again with or without the archived entries. The work table and the totals stay as
// they are, so nothing is searched a second time.
void TFileReportScreenForm::ShowArchivedClick() {
    // Without entries in archives both answers would be the same.
    if (!AnyInArchives) return;
    const TCursor cursor = Screen->Cursor();
    Screen->SetCursor(crSQLWait);
    Application->ProcessMessages();
    ShowProgress("Updating Report", false);
    try {
        SetReportSql();
        Query->Open();
    } catch (...) {
        // The progress window and the cursor are put back on an error too, before it is passed on.
        CloseProgress();
        Screen->SetCursor(cursor);
        throw;
    }
    CloseProgress();
    Screen->SetCursor(cursor);
}

void TFileReportScreenForm::FontBtnClick() {
    TFont chosen;
    if (AskReportFont(FileReportGrid->Font(), chosen)) ApplyFont(chosen);
}

// The present row's texts as the grid shows them, in column order, for measuring. Attribute and
// comment come from the calculated fields.
std::array<std::string, kColumnItems> TFileReportScreenForm::QueryRowTexts() {
    auto text = [this](const char* Field) { return Query->FieldByName(Field)->AsString(); };
    return {text("FileName"),
            text("VolumeLabel"),
            text("FolderName"),
            text("ArchiveID"),
            TotalText(ReportFieldInt64(*Query->FieldByName("FileSize"))),
            Query->FieldByName("DateModified")->DisplayText(),
            Query->FieldByName("TimeModified")->DisplayText(),
            text("AttributeStr"),
            text("CategoryCode"),
            text("CategoryDescription"),
            text("CommentStr")};
}

void TFileReportScreenForm::ApplyFont(const TFont& Font) {
    // Has to come before the widths are started anew, as they are measured in the grid's font.
    FileReportGrid->SetFont(Font);
    FileReportGrid->SetTitleFont(Font);
    DBMemo1->SetFont(Font);
    ShowProgress("Recalibrating Column Widths", false);
    StartColumnWidths(kGridHeadings);
    // A new font changes pixels and not characters, yet the measuring below updates both, so the
    // counts are saved here and put back after it.
    const std::array<int, kColumnItems> charWidths = ColumnCharWidth;
    if (Query->Active()) {
        // The walk visits every row, so the user's place is marked first and returned to
        // afterwards.
        const TBookmark mark = Query->GetBookmark();
        Query->DisableControls();
        const int rows = Query->RecordCount();
        int done = 0;
        for (Query->First(); !Query->Eof(); Query->Next()) {
            AdjustColumnWidths(QueryRowTexts());
            ++done;
            FProgress->ProgressBar->SetProgress(rows > 0 ? int(double(done) / rows * 100) : 100);
            Application->ProcessMessages();
        }
        Query->GotoBookmark(mark);
        Query->EnableControls();
    }
    ColumnCharWidth = charWidths;
    // Columns are found by field name, since their order is the user's choice and some items may
    // have no column.
    for (int i = 0; i < FileReportGrid->Columns().Count(); ++i) {
        TColumn* column = FileReportGrid->Columns()[i];
        for (int item = 1; item <= kColumnItems; ++item)
            if (column->FieldName() == kItems[item - 1].GridField)
                column->SetWidth(ColumnPixelWidth[size_t(item - 1)] + 4);
    }
    CloseProgress();
    FileReportGrid->Invalidate();
}

void TFileReportScreenForm::ViewBtnClick() {
    ShowReportView(ViewForm, ViewOpen, DataSource1, Caption());
}

void TFileReportScreenForm::OpenBtnClick() {
    FFileOpener->OpenCurrent();
}

void TFileReportScreenForm::FileReportGridMouseMove(int X, int Y) {
    FFileOpener->GridMouseMove(X, Y);
}

void TFileReportScreenForm::FileReportGridDblClick() {
    FFileOpener->GridDblClick();
}

void TFileReportScreenForm::OpenFile() {
    FFileOpener->Open();
}

// Finds where the current entry's file can be opened. The volume's summary record gives the drive
// and the label to ask for; without one, drive A and the unknown label are used.
std::string TFileReportScreenForm::LocateFile() {
    const std::string volume = Query->FieldByName("VolumeLabel")->AsString();
    char drive = 'A';
    std::string volumeText = cataloging::kUnknownVolumeLabel;
    try {
        SummaryTable->Close();
        SummaryTable->SetDatabaseName(catalog::CatalogDataFolder);
        SummaryTable->SetTableName(CatalogName + "_SUM");
        SummaryTable->Open();
        if (SummaryTable->FindKey({Variant(volume)})) {
            // A volume made by a text import has no drive ("*"): it is looked for on A.
            const std::string from = SummaryTable->FieldByName("CatalogedFrom")->AsString();
            // Only a letter can be a drive. The cast matters, because std::isalpha is undefined
            // for negative values, which bytes past ASCII can give.
            if (!from.empty() && std::isalpha(static_cast<unsigned char>(from[0])))
                drive = static_cast<char>(std::toupper(static_cast<unsigned char>(from[0])));
            volumeText = SummaryTable->FieldByName("CatalogVolumeLabel")->AsString();
        }
    } catch (const std::exception&) {
        // Both are set back together, as the error may have come after the drive had been changed.
        drive = 'A';
        volumeText = cataloging::kUnknownVolumeLabel;
    }
    SummaryTable->Close();
    const std::string path =
        cataloging::LocateCatalogedFile(drive, Query->FieldByName("FolderName")->AsString(),
                                        Query->FieldByName("FileName")->AsString(), volumeText);
    return path;
}

// The full view goes first, since it shows the same query. The query is closed before the work
// table, which it reads, may be deleted.
void TFileReportScreenForm::FormClose(TCloseAction& Action) {
    CloseReportView(ViewForm, ViewOpen);
    Query->Close();
    ResultTable->Close();
    if (DeleteResultOnClose) DropResultTable();
    CategoryTable->Close();
    // Subtracts only if this window still holds its count; a report that was undone has given it
    // back already.
    if (FCountTaken) --catalog::OpenReportCount;
    FCountTaken = false;
    // Tells whoever opened the window that it is closed; without an outside flag the pointer leads
    // to the window's own.
    if (OpenFlagRef) *OpenFlagRef = false;
    // The window is freed after closing, so it must not be used again by its opener.
    Action = caFree;
}

// ---- the full view -------------------------------------------------------------------------------

namespace {

// Each box names its control, heading and field, an optional number format, and then left, top and
// width. Rows lie 40 apart, and each fills the width from 8 to 512.
const TReportViewRecordForm::TViewBox kFileReportViewBoxes[] = {
    {"FileName", "FileName", "FileName", nullptr, 8, 8, 504},
    {"FolderName", "Folder Name", "FolderName", nullptr, 8, 48, 504},
    {"ArchiveID", "Archive ID", "ArchiveID", nullptr, 8, 88, 504},
    {"VolumeLabel", "Volume ID", "VolumeLabel", nullptr, 8, 128, 120},
    {"FileSize", "File Size", "FileSize", "###,###,###,###,###", 136, 128, 136},
    {"DateModified", "Date Modified", "DateModified", nullptr, 280, 128, 112},
    {"TimeModified", "Time Modified", "TimeModified", nullptr, 400, 128, 112},
    {"AttributeStr", "Attribute", "AttributeStr", nullptr, 8, 168, 120},
    {"CategoryCode", "Category Code", "CategoryCode", nullptr, 136, 168, 136},
    {"CategoryDescription", "Category", "CategoryDescription", nullptr, 280, 168, 232},
};

}  // namespace

TFileReportViewRecordForm::TFileReportViewRecordForm(TComponent* AOwner)
    : TReportViewRecordForm(AOwner, 41, kFileReportViewBoxes, 208, 80) {}

}  // namespace reports
